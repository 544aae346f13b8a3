/*
 * Turns script text into a tree of expressions by recursive descent and wraps it as CompiledCode.
 * Parser::compile_all() tokenises the text and gives the tokens to a ParserImpl that lives for
 * that one parse, and program() reads expressions until the End token. Each precedence level calls
 * the next tighter one, from assignment() down to primary(), which comes back to expression() for
 * whatever stands in brackets. The levels share one position in the token list and one nesting
 * count, and syntax errors leave as CompileError.
 */
#include "platform/max/script_parser.h"

#include "platform/max/script_ast.h"
#include "platform/max/script_errors.h"
#include "platform/max/script_lexer.h"

ValueMetaClass Parser_class("Parser");

namespace
{

// Recursive descent over the tokens. Function calls juxtapose their arguments ("print x", "f a b key:c") and bind
// tighter than the operators; a line end closes whatever is complete, and inside an operator, a bracket or a
// control structure the parser reads past line ends.
class ParserImpl
{
public:
	ParserImpl(std::vector<Token> tokens, std::string source) : _Tokens(std::move(tokens)), _Source(std::move(source))
	{
	}

	// Two expressions need a line end or ";" between them: "x = 5 y" fails with "expected end of
	// line", because a number takes no arguments and y is left over. An empty text gives an empty
	// list.
	std::vector<ExprPtr> program()
	{
		std::vector<ExprPtr> exprs;
		skipSeparators();
		while (current().kind != TokenKind::End)
		{
			exprs.push_back(expression());
			if (current().kind != TokenKind::End)
			{
				if (!isSeparator(current()))
					unexpected("end of line");
				skipSeparators();
			}
		}
		return exprs;
	}

private:
	const Token &current() const { return _Tokens[_Pos]; }
	// At the end of the list this gives the last token again, so looking ahead needs no check by
	// the caller.
	const Token &next() const { return _Tokens[_Pos + 1 < _Tokens.size() ? _Pos + 1 : _Pos]; }
	// Answers the token being left, so that a caller can take its line or text in the same step.
	// The position stops at the last token, which must be End because the loops rely on meeting
	// it. References to earlier tokens stay valid, since only the position moves.
	const Token &advance() { return _Tokens[_Pos < _Tokens.size() - 1 ? _Pos++ : _Pos]; }

	static bool isSeparator(const Token &t) { return t.kind == TokenKind::LineEnd || t.isSymbol(";"); }
	void skipSeparators()
	{
		while (isSeparator(current()))
			advance();
	}
	void skipLineEnds()
	{
		while (current().kind == TokenKind::LineEnd)
			advance();
	}

	static std::string describe(const Token &t)
	{
		switch (t.kind)
		{
		case TokenKind::End: return "end of file";
		case TokenKind::LineEnd: return "end of line";
		case TokenKind::String: return "\"" + t.text + "\"";
		case TokenKind::Name: return "#" + t.text;
		case TokenKind::Path: return "$" + t.text;
		case TokenKind::Integer: return std::to_string(t.integer);
		case TokenKind::Float: return float_text(t.number);
		default: return "\"" + t.text + "\"";
		}
	}

	[[noreturn]] void unexpected(const std::string &wanted) const
	{
		throw CompileError("syntax error: expected " + wanted + ", got " + describe(current()), _Source,
		                   current().line);
	}

	void expectSymbol(const char *symbol)
	{
		if (!current().isSymbol(symbol))
			unexpected(std::string("\"") + symbol + "\"");
		advance();
	}

	// Line ends are skipped on both sides, so "then", "in" and "do" may stand on a line of their
	// own.
	void expectKeyword(const char *keyword)
	{
		skipLineEnds();
		if (!current().isKeyword(keyword))
			unexpected(std::string("\"") + keyword + "\"");
		advance();
		skipLineEnds();
	}

	// Nesting is bounded, so that a hostile or broken text cannot run the parser, the evaluation or the tree's
	// destruction out of stack.
	static constexpr int MaxNesting = 200;

	// Holds one nesting level for the life of a scope. expression(), notExpression() and unary()
	// each take one, so a bracket costs three: a name inside 65 brackets reaches level 198, and
	// one more bracket would need 201 and is refused.
	class NestingGuard
	{
	public:
		explicit NestingGuard(ParserImpl &parser) : _Parser(parser)
		{
			// A throw here skips the destructor and leaves the count raised; that does no harm,
			// because the error ends the parse and the ParserImpl goes with it.
			if (++_Parser._Nesting > MaxNesting)
				throw CompileError("syntax error: expressions nested more than " + std::to_string(MaxNesting) + " deep",
				                   _Parser._Source, _Parser.current().line);
		}
		~NestingGuard() { --_Parser._Nesting; }
		NestingGuard(const NestingGuard &) = delete;
		NestingGuard &operator=(const NestingGuard &) = delete;

	private:
		ParserImpl &_Parser;
	};

	// The control structures are recognised only at this level, so as an operand they need
	// brackets: "1 + if a then b" fails, while "1 + (if a then b else c)" parses.
	ExprPtr expression()
	{
		NestingGuard nesting(*this);
		const Token &t = current();
		if (t.isKeyword("if"))
			return ifExpression();
		if (t.isKeyword("for"))
			return forExpression();
		if (t.isKeyword("local"))
			return localDeclaration();
		return assignment();
	}

	// An "else" goes to the nearest "if": in "if a then if b then c else d" the inner call takes
	// it.
	ExprPtr ifExpression()
	{
		const int line = advance().line;
		skipLineEnds();
		ExprPtr condition = expression();
		skipLineEnds();
		if (current().isKeyword("do"))
		{
			advance();
			skipLineEnds();
			return makeIf(line, std::move(condition), expression(), nullptr);
		}
		expectKeyword("then");
		ExprPtr then = expression();
		// "else" may stand on the next line; anything else there starts a new expression.
		size_t mark = _Pos;
		// Without an "else" the position goes back to the mark, because program() and block() must
		// still see the line end as their separator.
		skipLineEnds();
		ExprPtr otherwise;
		if (current().isKeyword("else"))
		{
			advance();
			skipLineEnds();
			otherwise = expression();
		}
		else
			_Pos = mark;
		return makeIf(line, std::move(condition), std::move(then), std::move(otherwise));
	}

	ExprPtr forExpression()
	{
		const int line = advance().line;
		if (current().kind != TokenKind::Identifier)
			unexpected("a variable name after \"for\"");
		std::string variable = advance().text;
		expectKeyword("in");
		ExprPtr sequence = expression();
		expectKeyword("do");
		return makeFor(line, std::move(variable), std::move(sequence), expression());
	}

	// Collects pairs of a name and its value expression; the pointer stays empty when no "="
	// follows. "local a, b = 2" gives a an empty pointer and b the 2.
	ExprPtr localDeclaration()
	{
		const int line = advance().line;
		std::vector<std::pair<std::string, ExprPtr>> declarations;
		while (true)
		{
			if (current().kind != TokenKind::Identifier)
				unexpected("a variable name after \"local\"");
			std::string name = advance().text;
			ExprPtr value;
			if (current().isSymbol("="))
			{
				advance();
				skipLineEnds();
				value = expression();
			}
			declarations.emplace_back(std::move(name), std::move(value));
			if (!current().isSymbol(","))
				break;
			advance();
		}
		return makeLocal(line, std::move(declarations));
	}

	// The right side is a whole expression, so assignments group from the right: "a = b = 3" first
	// sets b and then a. It also lets "x = if a then 1 else 2" stand without brackets.
	ExprPtr assignment()
	{
		ExprPtr target = orExpression();
		const Token &t = current();
		if (t.kind == TokenKind::Symbol &&
		    (t.text == "=" || t.text == "+=" || t.text == "-=" || t.text == "*=" || t.text == "/="))
		{
			// The target is parsed before the operator is seen, so the finished node has to say
			// whether it can be assigned.
			if (!target->assignable())
				throw CompileError("syntax error: cannot assign to this expression", _Source, t.line);
			const std::string op = t.text;
			const int line = advance().line;
			skipLineEnds();
			return makeAssign(line, op, std::move(target), expression());
		}
		return target;
	}

	// A line end before "or" closes the expression, while one after it is skipped, so a long
	// condition has to be broken after the operator. The same holds for "and", the comparisons and
	// the arithmetic below.
	ExprPtr orExpression()
	{
		ExprPtr left = andExpression();
		while (current().isKeyword("or"))
		{
			const int line = advance().line;
			skipLineEnds();
			left = makeBinary(line, "or", std::move(left), andExpression());
		}
		return left;
	}

	ExprPtr andExpression()
	{
		ExprPtr left = notExpression();
		while (current().isKeyword("and"))
		{
			const int line = advance().line;
			skipLineEnds();
			left = makeBinary(line, "and", std::move(left), notExpression());
		}
		return left;
	}

	// Binds looser than a comparison, so "not a == b" negates the result of "a == b".
	ExprPtr notExpression()
	{
		NestingGuard nesting(*this);
		if (current().isKeyword("not"))
		{
			const int line = advance().line;
			return makeUnary(line, "not", notExpression());
		}
		return comparison();
	}

	// Takes at most one operator, so comparisons do not chain: in "a < b < c" the second "<" is
	// left for the caller, and program() reports it as a missing line end.
	ExprPtr comparison()
	{
		ExprPtr left = sum();
		static const char *const ops[] = {"==", "!=", "<", "<=", ">", ">="};
		for (const char *op : ops)
			if (current().isSymbol(op))
			{
				const int line = advance().line;
				skipLineEnds();
				return makeBinary(line, op, std::move(left), sum());
			}
		return left;
	}

	// The loop folds each new term into left, so equal operators group from the left: "10 - 3 - 2"
	// is (10 - 3) - 2 = 5. Recursion on the right side would give 9.
	ExprPtr sum()
	{
		ExprPtr left = term();
		while (current().isSymbol("+") || current().isSymbol("-"))
		{
			const std::string op = current().text;
			const int line = advance().line;
			skipLineEnds();
			left = makeBinary(line, op, std::move(left), term());
		}
		return left;
	}

	ExprPtr term()
	{
		ExprPtr left = asExpression();
		while (current().isSymbol("*") || current().isSymbol("/"))
		{
			const std::string op = current().text;
			const int line = advance().line;
			skipLineEnds();
			left = makeBinary(line, op, std::move(left), asExpression());
		}
		return left;
	}

	// Binds tighter than "*" but looser than the minus sign: "2 * 3 as string" converts only the
	// 3, and "-5 as string" converts -5. Repeated conversions run from left to right.
	ExprPtr asExpression()
	{
		ExprPtr value = unary();
		while (current().isKeyword("as"))
		{
			const int line = advance().line;
			if (current().kind != TokenKind::Identifier)
				unexpected("a class name after \"as\"");
			value = makeAs(line, std::move(value), advance().text);
		}
		return value;
	}

	// The minus takes in a whole call, so "-f x" negates the result of "f x".
	ExprPtr unary()
	{
		NestingGuard nesting(*this);
		if (current().isSymbol("-"))
		{
			const int line = advance().line;
			return makeUnary(line, "-", unary());
		}
		return call();
	}

	// A negative number written as one word ("-1") where an argument may stand; after a keyword's colon
	// ("height:-5") no space is needed before it.
	bool negativeLiteralAhead(bool afterColon = false) const
	{
		// Space on the left side only marks a literal: "f -1" is a call, "f - 1" subtracts, and so
		// does "f -x", because only a number counts here.
		const Token &t = current();
		return t.isSymbol("-") && (t.spaceBefore || afterColon) && !next().spaceBefore &&
		       (next().kind == TokenKind::Integer || next().kind == TokenKind::Float);
	}

	// Decides where an argument list ends, as call() reads on while this answers true. An operator
	// ends it, so "print a + b" is "(print a) + b".
	bool argumentAhead() const
	{
		const Token &t = current();
		switch (t.kind)
		{
		case TokenKind::Integer:
		case TokenKind::Float:
		case TokenKind::String:
		case TokenKind::Name:
		case TokenKind::Identifier:
		case TokenKind::Path: return true;
		case TokenKind::Keyword:
			return t.text == "true" || t.text == "false" || t.text == "undefined" || t.text == "ok";
		case TokenKind::Symbol:
			// The space tells a point from an index: "f [1,2,3]" passes a point, and "f[1]" takes
			// an element of f.
			return t.text == "(" || t.text == "#(" || (t.text == "[" && t.spaceBefore) || negativeLiteralAhead();
		default: return false;
		}
	}

	ExprPtr call()
	{
		// Only a name or a bracketed expression can stand for a function: "5 -1" subtracts.
		const bool mayCall = current().kind == TokenKind::Identifier || current().isSymbol("(");
		ExprPtr callee = operand();
		if (!mayCall)
			return callee;
		const int line = callee->line();
		// This is the form for a call without arguments, as a bare name stays a plain value. With
		// a space, "f ()" passes one argument, the empty block.
		if (current().isSymbol("(") && !current().spaceBefore && next().isSymbol(")"))
		{
			advance();
			advance();
			return makeCall(line, std::move(callee), {}, {});
		}
		std::vector<ExprPtr> args;
		std::vector<std::pair<std::string, ExprPtr>> keywords;
		while (argumentAhead())
		{
			// Has to be tested first, because the name before the colon would also pass as a
			// positional argument.
			if (current().kind == TokenKind::Identifier && next().isSymbol(":"))
			{
				std::string key = advance().text;
				advance();
				keywords.emplace_back(std::move(key), argumentOperand(true));
			}
			else
			{
				if (!keywords.empty())
					throw CompileError("syntax error: positional argument after keyword arguments", _Source,
					                   current().line);
				args.push_back(argumentOperand());
			}
		}
		if (args.empty() && keywords.empty())
			return callee;
		return makeCall(line, std::move(callee), std::move(args), std::move(keywords));
	}

	// Reads an operand and not a call, so "f g x" passes both g and x to f; a nested call needs
	// brackets, as in "f (g x)".
	ExprPtr argumentOperand(bool afterColon = false)
	{
		if (negativeLiteralAhead(afterColon))
		{
			const int line = advance().line;
			return makeUnary(line, "-", operand());
		}
		return operand();
	}

	// Reads properties and indices from the left, each wrapping the value so far. They bind
	// tighter than a call, so "f a.b" passes a.b.
	ExprPtr operand()
	{
		ExprPtr value = primary();
		while (true)
		{
			if (current().isSymbol("."))
			{
				const int line = advance().line;
				// Keywords are accepted too, because after the point a reserved word can only be a
				// property name.
				if (current().kind != TokenKind::Identifier && current().kind != TokenKind::Keyword)
					unexpected("a property name after \".\"");
				value = makeProperty(line, std::move(value), advance().text);
			}
			else if (current().isSymbol("[") && !current().spaceBefore)
			{
				const int line = advance().line;
				skipLineEnds();
				ExprPtr index = expression();
				skipLineEnds();
				expectSymbol("]");
				value = makeIndex(line, std::move(value), std::move(index));
			}
			else
				return value;
		}
	}

	ExprPtr primary()
	{
		const Token &t = current();
		const int line = t.line;
		switch (t.kind)
		{
		case TokenKind::Integer: return makeInteger(line, advance().integer);
		case TokenKind::Float: return makeFloat(line, advance().number);
		case TokenKind::String: return makeString(line, advance().text);
		case TokenKind::Name: return makeName(line, advance().text);
		case TokenKind::Path: return makePath(line, advance().text);
		case TokenKind::Identifier: return makeVariable(line, advance().text);
		case TokenKind::Keyword:
			if (t.text == "true" || t.text == "false" || t.text == "undefined" || t.text == "ok")
			{
				const std::string word = advance().text;
				// These words become shared constant values at compile time and are not looked up
				// by name, so no variable can hide them.
				Value *v = word == "true" ? true_value : word == "false" ? false_value : word == "ok" ? ok : undefined;
				return makeConstant(line, v);
			}
			break;
		case TokenKind::Symbol:
			if (t.text == "(")
				return block();
			if (t.text == "#(")
				return arrayLiteral();
			if (t.text == "[")
				return pointLiteral();
			break;
		default: break;
		}
		unexpected("an expression");
	}

	ExprPtr block()
	{
		const int line = advance().line;
		std::vector<ExprPtr> exprs;
		skipSeparators();
		while (!current().isSymbol(")"))
		{
			// Without this test the end of the text would be reported as a missing expression and
			// not as a missing bracket.
			if (current().kind == TokenKind::End)
				unexpected("\")\"");
			exprs.push_back(expression());
			if (!current().isSymbol(")"))
			{
				if (!isSeparator(current()))
					unexpected("\")\"");
				skipSeparators();
			}
		}
		advance();
		return makeBlock(line, std::move(exprs));
	}

	ExprPtr arrayLiteral()
	{
		const int line = advance().line;
		std::vector<ExprPtr> items;
		skipLineEnds();
		if (current().isSymbol(")"))
		{
			advance();
			return makeArray(line, std::move(items));
		}
		// Each comma must be followed by an item, so "#(1, )" fails in primary() at the closing
		// bracket.
		while (true)
		{
			skipLineEnds();
			items.push_back(expression());
			skipLineEnds();
			if (current().isSymbol(")"))
				break;
			expectSymbol(",");
		}
		advance();
		return makeArray(line, std::move(items));
	}

	ExprPtr pointLiteral()
	{
		const int line = advance().line;
		ExprPtr coordinates[3];
		for (int i = 0; i < 3; ++i)
		{
			skipLineEnds();
			coordinates[i] = expression();
			skipLineEnds();
			// Exactly three coordinates are needed: "[1, 2]" fails because a comma is expected
			// where "]" stands.
			expectSymbol(i < 2 ? "," : "]");
		}
		return makePoint(line, std::move(coordinates[0]), std::move(coordinates[1]), std::move(coordinates[2]));
	}

	std::vector<Token> _Tokens;
	std::string _Source;
	// Index of the current token; ifExpression() is the one place that sets it back.
	size_t _Pos = 0;
	int _Nesting = 0;
};

} // namespace

// One source name goes to the lexer, the parser and the compiled code, so that errors from each
// stage can name the same source.
Value *Parser::compile_all(CharStream *source)
{
	const std::string name = source->source_name();
	std::vector<Token> tokens = tokenize(source->source_text(), name);
	return new CompiledCode(ParserImpl(std::move(tokens), name).program(), name);
}
