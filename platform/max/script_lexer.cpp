/*
 * Splits the text of a script into tokens for a parser, in one pass from left to right. run()
 * skips blanks and comments, picks a reader by the next character or two, and that reader fills
 * the token and leaves the shared position just behind it. The line counter moves along with every
 * newline consumed, so tokens and errors carry the right line. Line ends are tokens of their own,
 * and bad input leaves as a CompileError instead of a partial list.
 */
#include "platform/max/script_lexer.h"

#include "platform/max/script_errors.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace
{

const char *const Keywords[] = {"if",  "then", "else",  "for",       "in", "do",    "and", "or",
                                "not", "true", "false", "undefined", "ok", "local", "as"};

bool isIdentifierStart(char c)
{
	return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool isIdentifierChar(char c)
{
	return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string lowered(std::string text)
{
	for (char &c : text)
		c = char(std::tolower(static_cast<unsigned char>(c)));
	return text;
}

class Lexer
{
public:
	Lexer(const std::string &text, const std::string &sourceName) : _Text(text), _Source(sourceName) {}

	std::vector<Token> run()
	{
		// Stays set until a token takes it, so a gap made of several comments or joined lines
		// still counts as one space. The start of the text counts as a space too.
		bool space = true;
		while (true)
		{
			space |= skipBlanksAndComments();
			if (_Pos >= _Text.size())
				break;
			Token token;
			token.line = _Line;
			token.spaceBefore = space;
			space = false;
			const char c = _Text[_Pos];
			if (c == '\n')
			{
				token.kind = TokenKind::LineEnd;
				++_Pos;
				++_Line;
				space = true;
			}
			else if (c == '\\' && lineContinues())
			{
				// No token comes out of a joined line end; it acts as a blank, and the token begun
				// here is dropped.
				space = true;
				continue;
			}
			else if (std::isdigit(static_cast<unsigned char>(c)) ||
			         (c == '.' && token.spaceBefore && std::isdigit(static_cast<unsigned char>(peek(1)))))
				number(token);
			else if (c == '"')
				string(token);
			else if (c == '#' && peek(1) == '(')
			{
				token.kind = TokenKind::Symbol;
				token.text = "#(";
				_Pos += 2;
			}
			else if (c == '#')
				name(token);
			else if (c == '$')
				path(token);
			else if (isIdentifierStart(c))
				identifier(token);
			else
				symbol(token);
			_Tokens.push_back(std::move(token));
		}
		// The closing token keeps the kind a fresh Token has, and its line is the last one
		// reached.
		Token end;
		end.line = _Line;
		end.spaceBefore = true;
		_Tokens.push_back(end);
		return std::move(_Tokens);
	}

private:
	char peek(size_t ahead) const { return _Pos + ahead < _Text.size() ? _Text[_Pos + ahead] : '\0'; }

	[[noreturn]] void fail(const std::string &message) const { throw CompileError(message, _Source, _Line); }

	// Returns true when anything was skipped.
	bool skipBlanksAndComments()
	{
		const size_t start = _Pos;
		while (_Pos < _Text.size())
		{
			const char c = _Text[_Pos];
			if (c == ' ' || c == '\t' || c == '\r')
				++_Pos;
			else if (c == '-' && peek(1) == '-')
			{
				// Stops before the newline, so a line that ends in a comment still yields its
				// LineEnd token.
				while (_Pos < _Text.size() && _Text[_Pos] != '\n')
					++_Pos;
			}
			else if (c == '/' && peek(1) == '*')
			{
				const int startLine = _Line;
				_Pos += 2;
				while (_Pos < _Text.size() && !(_Text[_Pos] == '*' && peek(1) == '/'))
					_Line += _Text[_Pos++] == '\n';
				if (_Pos >= _Text.size())
					throw CompileError("comment not closed: \"/*\" has no \"*/\"", _Source, startLine);
				_Pos += 2;
			}
			else
				break;
		}
		return _Pos != start;
	}

	// A backslash that ends a line joins it with the next one.
	bool lineContinues()
	{
		size_t p = _Pos + 1;
		while (p < _Text.size() && (_Text[p] == ' ' || _Text[p] == '\t' || _Text[p] == '\r'))
			++p;
		// Nothing has moved yet when this fails, so the backslash goes on to symbol(), which
		// rejects it. The end of the text is accepted like a line end.
		if (p < _Text.size() && _Text[p] != '\n')
			return false;
		_Pos = p + 1;
		++_Line;
		return true;
	}

	void number(Token &token)
	{
		const size_t start = _Pos;
		if (_Text[_Pos] == '0' && (peek(1) == 'x' || peek(1) == 'X'))
		{
			_Pos += 2;
			const size_t digits = _Pos;
			while (_Pos < _Text.size() && std::isxdigit(static_cast<unsigned char>(_Text[_Pos])))
				++_Pos;
			if (_Pos == digits)
				fail("hexadecimal number without digits");
			// Hexadecimal literals give the 32-bit pattern, so 0xFFFFFFFF is -1 as in the host.
			const unsigned long long value = std::strtoull(_Text.substr(digits, _Pos - digits).c_str(), nullptr, 16);
			// The limit is on digits, not on the value, so leading zeros count: 0x000000001 has
			// nine digits and is refused.
			if (_Pos - digits > 8)
				fail("hexadecimal number too large: " + _Text.substr(start, _Pos - start));
			token.kind = TokenKind::Integer;
			token.integer = int(static_cast<unsigned int>(value));
		}
		else
		{
			bool isFloat = false;
			while (_Pos < _Text.size() && std::isdigit(static_cast<unsigned char>(_Text[_Pos])))
				++_Pos;
			// A point followed by a letter or underscore is left for the next token: "1.x" gives
			// 1, "." and x, while "1.5" and "1." are floats.
			if (_Pos < _Text.size() && _Text[_Pos] == '.' && !isIdentifierStart(peek(1)))
			{
				isFloat = true;
				++_Pos;
				while (_Pos < _Text.size() && std::isdigit(static_cast<unsigned char>(_Text[_Pos])))
					++_Pos;
			}
			// The e counts as an exponent only when a digit follows, with or without a sign. "2e5"
			// is a float; "2e" stops at 2 and then fails below as a bad number.
			if (_Pos < _Text.size() && (_Text[_Pos] == 'e' || _Text[_Pos] == 'E') &&
			    (std::isdigit(static_cast<unsigned char>(peek(1))) ||
			     ((peek(1) == '-' || peek(1) == '+') && std::isdigit(static_cast<unsigned char>(peek(2))))))
			{
				isFloat = true;
				_Pos += 2;
				while (_Pos < _Text.size() && std::isdigit(static_cast<unsigned char>(_Text[_Pos])))
					++_Pos;
			}
			const std::string text = _Text.substr(start, _Pos - start);
			if (isFloat)
			{
				token.kind = TokenKind::Float;
				token.number = std::strtof(text.c_str(), nullptr);
			}
			else
			{
				errno = 0;
				const long long value = std::strtoll(text.c_str(), nullptr, 10);
				// A minus sign is a separate symbol, so the value is never negative here and only
				// the upper bound needs a test: 2147483647 passes, 2147483648 fails.
				if (errno != 0 || value > std::numeric_limits<int>::max())
					fail("integer too large: " + text);
				token.kind = TokenKind::Integer;
				token.integer = int(value);
			}
		}
		if (_Pos < _Text.size() && isIdentifierChar(_Text[_Pos]))
		{
			// The message shows the whole word that the number runs into.
			std::size_t end = _Pos;
			while (end < _Text.size() && isIdentifierChar(_Text[end]))
				++end;
			fail("bad number: " + _Text.substr(start, end - start));
		}
	}

	void string(Token &token)
	{
		// Strings may span lines, so an unclosed one is reported where it opened, not at the end
		// of the text.
		const int startLine = _Line;
		++_Pos;
		token.kind = TokenKind::String;
		while (true)
		{
			if (_Pos >= _Text.size())
				throw CompileError("string not closed", _Source, startLine);
			const char c = _Text[_Pos++];
			if (c == '"')
				break;
			if (c == '\n')
				++_Line;
			if (c != '\\')
			{
				token.text += c;
				continue;
			}
			if (_Pos >= _Text.size())
				throw CompileError("string not closed", _Source, startLine);
			const char e = _Text[_Pos++];
			switch (e)
			{
			case 'n': token.text += '\n'; break;
			case 't': token.text += '\t'; break;
			case 'r': token.text += '\r'; break;
			case '"': token.text += '"'; break;
			case '\\': token.text += '\\'; break;
			case '%': token.text += '%'; break;
			default: fail(std::string("unknown escape in string: \\") + e);
			}
		}
	}

	void name(Token &token)
	{
		++_Pos;
		const size_t start = _Pos;
		while (_Pos < _Text.size() && isIdentifierChar(_Text[_Pos]))
			++_Pos;
		if (_Pos == start)
			fail("\"#\" must be followed by a name or \"(\"");
		token.kind = TokenKind::Name;
		token.text = _Text.substr(start, _Pos - start);
	}

	void path(Token &token)
	{
		++_Pos;
		token.kind = TokenKind::Path;
		// An unquoted path may be empty: "$" alone gives a Path token without text. The quoted
		// form allows any character except a newline, but not an empty name.
		if (peek(0) == '\'')
		{
			++_Pos;
			// A backslash takes the character after it as it stands, so that a name can hold a quote (\').
			token.text.clear();
			while (_Pos < _Text.size() && _Text[_Pos] != '\'' && _Text[_Pos] != '\n')
			{
				// Skips the backslash so that the next character is copied without being tested as
				// the closing quote: $'a\'b' gives a'b.
				if (_Text[_Pos] == '\\' && _Pos + 1 < _Text.size() && _Text[_Pos + 1] != '\n')
					++_Pos;
				token.text += _Text[_Pos++];
			}
			if (_Pos >= _Text.size() || _Text[_Pos] != '\'')
				fail("name after \"$'\" not closed by \"'\"");
			++_Pos;
			if (token.text.empty())
				fail("empty name after \"$\"");
			return;
		}
		const size_t start = _Pos;
		while (_Pos < _Text.size() && isIdentifierChar(_Text[_Pos]))
			++_Pos;
		token.text = _Text.substr(start, _Pos - start);
	}

	void identifier(Token &token)
	{
		const size_t start = _Pos;
		while (_Pos < _Text.size() && isIdentifierChar(_Text[_Pos]))
			++_Pos;
		token.text = _Text.substr(start, _Pos - start);
		const std::string lower = lowered(token.text);
		token.kind = TokenKind::Identifier;
		// Keywords match in any case and are stored in lower case, so "THEN" becomes "then"; other
		// identifiers keep their spelling.
		for (const char *keyword : Keywords)
			if (lower == keyword)
			{
				token.kind = TokenKind::Keyword;
				token.text = lower;
			}
	}

	void symbol(Token &token)
	{
		static const char *const twoChars[] = {"==", "!=", "<=", ">=", "+=", "-=", "*=", "/="};
		token.kind = TokenKind::Symbol;
		// Pairs are tried before single characters; otherwise "<=" would come out as "<" and "=".
		for (const char *s : twoChars)
			if (_Text.compare(_Pos, 2, s) == 0)
			{
				token.text = s;
				_Pos += 2;
				return;
			}
		const char c = _Text[_Pos];
		if (std::string("()[],.:;=<>+-*/").find(c) == std::string::npos)
			fail(std::string("unexpected character \"") + c + "\"");
		token.text = std::string(1, c);
		++_Pos;
	}

	const std::string &_Text;
	const std::string &_Source;
	size_t _Pos = 0;
	int _Line = 1;
	std::vector<Token> _Tokens;
};

} // namespace

std::vector<Token> tokenize(const std::string &text, const std::string &sourceName)
{
	return Lexer(text, sourceName).run();
}
