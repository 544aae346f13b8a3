#pragma once
// Splits script text into tokens. Line ends are tokens of their own, because a line end closes an expression
// that is complete; comments ("-- to the end of the line" and "/* … */") are dropped.

#include <string>
#include <vector>

enum class TokenKind
{
	End,
	LineEnd,
	Integer, ///< decimal or 0x hexadecimal
	Float,
	String, ///< text holds the string with its escapes resolved
	Name,   ///< #name; text holds the name without the #
	Identifier,
	Keyword, ///< text holds the keyword in lower case
	Path,    ///< $, $Name or $'Any name'; text holds the name, empty for $ alone
	Symbol,  ///< operators and punctuation; text holds it: ( ) [ ] #( , . : ; = == != < <= > >= + - * / += -= *= /=
};

struct Token
{
	TokenKind kind = TokenKind::End;
	std::string text;
	int integer = 0;
	float number = 0.0f;
	int line = 1;
	/// White space (or a line start) stands before the token: "f -1" passes -1, "a-1" subtracts.
	bool spaceBefore = false;

	bool is(TokenKind k, const char *t) const { return kind == k && text == t; }
	bool isSymbol(const char *t) const { return is(TokenKind::Symbol, t); }
	bool isKeyword(const char *t) const { return is(TokenKind::Keyword, t); }
};

/// Tokenises a whole text; a malformed token raises CompileError naming sourceName and the line.
std::vector<Token> tokenize(const std::string &text, const std::string &sourceName);
