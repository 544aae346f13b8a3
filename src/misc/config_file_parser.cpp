#include "kiv/misc/config_file_parser.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace KVMISC
{
namespace
{

constexpr size_t MaxTextLength = 1023;
/// Nesting past this many open parentheses and signs fails the parse, as a full parser stack would: each level
/// costs a few frames of the machine's stack.
constexpr sint32 MaxNesting = 1000;

enum class TToken
{
	End,
	Plus,
	Minus,
	Times,
	Divide,
	CloseParen,
	OpenParen,
	Assign,
	AddAssign,
	Semicolon,
	CloseBrace,
	OpenBrace,
	Comma,
	String,
	Name,
	Real,
	Int,
	/// A text or name over the length limit: no rule takes it, so the parse fails there.
	TooLong,
};

struct CValue
{
	CConfigVar::TVarType Type = CConfigVar::IntVar;
	sint32 Int = 0;
	double Real = 0.0;
	std::string Text;
	/// An array in braces: its elements are in the statement's pending array, not here.
	bool IsArray = false;
};

bool isLetter(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isDigit(char c)
{
	return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
	return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// The decimal conversion of the C library, wrapping at 32 bits instead of overflowing.
sint32 textToInt(const char *text)
{
	while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
		++text;
	bool negative = false;
	if (*text == '+' || *text == '-')
		negative = *text++ == '-';
	uint32 value = 0;
	for (; isDigit(*text); ++text)
		value = value * 10u + uint32(*text - '0');
	return sint32(negative ? 0u - value : value);
}

/// Truncation toward zero, clamped to the integers: a real past their range gives the nearest one.
sint32 truncateReal(double value)
{
	if (std::isnan(value))
		return 0;
	if (value >= 2147483647.0)
		return std::numeric_limits<sint32>::max();
	if (value <= -2147483648.0)
		return std::numeric_limits<sint32>::min();
	return sint32(value);
}

/// Cuts the text into tokens, counting lines and skipping comments.
class CScanner
{
public:
	explicit CScanner(std::string_view text) : _Text(text) {}

	sint32 line() const { return _Line; }

	TToken next(CValue &value)
	{
		for (;;)
		{
			const TToken token = scan(value);
			if (token == Skipped)
				continue;
			if (_InComment && token != TToken::End)
				continue;
			return token;
		}
	}

private:
	/// Blanks, newlines, comments and stray bytes: the parser never sees them.
	static constexpr TToken Skipped = TToken(-1);

	char at(size_t offset) const { return _Pos + offset < _Text.size() ? _Text[_Pos + offset] : '\0'; }
	bool more(size_t offset) const { return _Pos + offset < _Text.size(); }

	/// The length of a real starting here, or 0.
	size_t realLength() const
	{
		size_t n = 0;
		while (more(n) && isDigit(at(n)))
			++n;
		const size_t digitsBefore = n;
		if (!more(n) || at(n) != '.')
			return 0;
		++n;
		size_t digitsAfter = 0;
		while (more(n) && isDigit(at(n)))
			++n, ++digitsAfter;
		if (digitsBefore == 0 && digitsAfter == 0)
			return 0;
		if (more(n) && (at(n) == 'e' || at(n) == 'E'))
		{
			size_t e = n + 1;
			if (more(e) && (at(e) == '+' || at(e) == '-'))
				++e;
			size_t expDigits = 0;
			while (more(e) && isDigit(at(e)))
				++e, ++expDigits;
			if (expDigits)
				n = e;
		}
		return n;
	}

	TToken take(size_t length, TToken token)
	{
		_Pos += length;
		return token;
	}

	TToken text(size_t start, size_t length, TToken token, CValue &value)
	{
		_Pos = start + length;
		if (length - (token == TToken::String ? 2 : 0) > MaxTextLength)
			return TToken::TooLong;
		value.Type = CConfigVar::StringVar;
		value.Text.assign(
		    _Text.substr(token == TToken::String ? start + 1 : start, token == TToken::String ? length - 2 : length));
		return token;
	}

	TToken scan(CValue &value)
	{
		if (_Pos >= _Text.size())
			return TToken::End;
		const char c = at(0);
		const char d = more(1) ? at(1) : '\0';
		switch (c)
		{
		case '+': return d == '=' ? take(2, TToken::AddAssign) : take(1, TToken::Plus);
		case '-': return take(1, TToken::Minus);
		case '*':
			if (d == '/')
			{
				_InComment = false;
				return take(2, Skipped);
			}
			return take(1, TToken::Times);
		case '/':
			if (d == '/')
			{
				skipLineComment();
				return Skipped;
			}
			if (d == '*')
			{
				_InComment = true;
				return take(2, Skipped);
			}
			return take(1, TToken::Divide);
		case ')': return take(1, TToken::CloseParen);
		case '(': return take(1, TToken::OpenParen);
		case '=': return take(1, TToken::Assign);
		case ';': return take(1, TToken::Semicolon);
		case '}': return take(1, TToken::CloseBrace);
		case '{': return take(1, TToken::OpenBrace);
		case ',': return take(1, TToken::Comma);
		case ' ':
		case '\t': return take(1, Skipped);
		case '\n': ++_Line; return take(1, Skipped);
		case '"':
		{
			size_t end = 1;
			while (more(end) && at(end) != '"' && at(end) != '\0')
				++end;
			if (more(end) && at(end) == '"')
				return text(_Pos, end + 1, TToken::String, value);
			return other();
		}
		default: break;
		}
		if (isLetter(c))
		{
			size_t n = 1;
			while (more(n) && (isLetter(at(n)) || isDigit(at(n))))
				++n;
			return text(_Pos, n, TToken::Name, value);
		}
		if (isDigit(c) || c == '.')
		{
			size_t intLength = 0;
			while (more(intLength) && isDigit(at(intLength)))
				++intLength;
			size_t hexLength = 0;
			if (c == '0' && d == 'x')
			{
				size_t n = 2;
				while (more(n) && isHexDigit(at(n)))
					++n;
				if (n > 2)
					hexLength = n;
			}
			const size_t realLen = realLength();
			if (realLen && realLen >= intLength && realLen >= hexLength)
			{
				value.Type = CConfigVar::RealVar;
				value.Real = std::strtod(std::string(_Text.substr(_Pos, realLen)).c_str(), nullptr);
				return take(realLen, TToken::Real);
			}
			if (hexLength > intLength)
			{
				uint32 number = 0;
				for (size_t i = 2; i < hexLength; ++i)
				{
					const char h = at(i);
					const uint32 digit = isDigit(h) ? uint32(h - '0') : uint32((h | 0x20) - 'a' + 10);
					number = number * 16u + digit;
				}
				value.Type = CConfigVar::IntVar;
				value.Int = sint32(number);
				return take(hexLength, TToken::Int);
			}
			if (intLength)
			{
				value.Type = CConfigVar::IntVar;
				value.Int = textToInt(std::string(_Text.substr(_Pos, intLength)).c_str());
				return take(intLength, TToken::Int);
			}
		}
		return other();
	}

	TToken other()
	{
		std::fputc(at(0), stdout);
		return take(1, Skipped);
	}

	void skipLineComment()
	{
		_Pos += 2;
		while (_Pos < _Text.size())
		{
			const char c = _Text[_Pos++];
			if (c == '\n')
			{
				++_Line;
				return;
			}
			if (uint8(c) == 0xFF)
				return;
		}
	}

	std::string_view _Text;
	size_t _Pos = 0;
	sint32 _Line = 1;
	bool _InComment = false;
};

/// Thrown inside the parser to end the parse at the current token.
struct CParseFailure
{
};

class CParser
{
public:
	CParser(std::string_view text, std::vector<CConfigVar> &vars, bool overwrite)
	    : _Scanner(text), _Vars(vars), _Overwrite(overwrite)
	{
		advance();
	}

	CConfigParseResult run()
	{
		try
		{
			while (_Token != TToken::End)
				statement();
			return {true, _Scanner.line()};
		}
		catch (const CParseFailure &)
		{
			return {false, _Scanner.line()};
		}
	}

private:
	void advance() { _Token = _Scanner.next(_Value); }

	[[noreturn]] static void fail() { throw CParseFailure(); }

	void expect(TToken token)
	{
		if (_Token != token)
			fail();
		advance();
	}

	void statement()
	{
		if (_Token != TToken::Name)
			fail();
		std::string name = _Value.Text;
		advance();
		const TToken op = _Token;
		if (op != TToken::Assign && op != TToken::AddAssign)
			fail();
		advance();
		_Pending = CConfigVar();
		const CValue result = value();
		if (_Token != TToken::Semicolon)
			fail();
		// Any array in the value makes the statement's value the array of all the elements written.
		CConfigVar var = _Pending.isArray ? std::move(_Pending) : CConfigVar();
		if (!var.isArray)
			append(var, result);
		var.Name = std::move(name);
		store(std::move(var), op == TToken::AddAssign);
		// The statement takes effect before the next token is read, so a failure there keeps it.
		advance();
	}

	/// An expression, or an array in braces, which may also stand in parentheses as a factor or an element.
	CValue value()
	{
		if (_Token != TToken::OpenBrace)
			return expression();
		advance();
		elements();
		expect(TToken::CloseBrace);
		_Pending.isArray = true;
		CValue array;
		array.IsArray = true;
		return array;
	}

	/// Each element joins the pending array in the order written; an array inside the array has put its own
	/// elements there already.
	void elements()
	{
		while (_Token != TToken::CloseBrace)
		{
			const CValue element = expression();
			if (!element.IsArray)
				append(_Pending, element);
			if (_Token != TToken::Comma)
				break;
			advance();
		}
	}

	/// The value becomes the variable's last element, and its type the variable's.
	static void append(CConfigVar &var, const CValue &value)
	{
		var.Type = value.Type;
		if (value.Type == CConfigVar::IntVar)
			var.IntValues.push_back(value.Int);
		else if (value.Type == CConfigVar::RealVar)
			var.RealValues.push_back(value.Real);
		else
			var.StrValues.push_back(value.Text);
	}

	CConfigVar *find(const std::string &name)
	{
		for (CConfigVar &var : _Vars)
			if (var.Name == name)
				return &var;
		return nullptr;
	}

	void store(CConfigVar var, bool adding)
	{
		CConfigVar *old = find(var.Name);
		if (!old)
		{
			_Vars.push_back(std::move(var));
			return;
		}
		if (!adding && !_Overwrite)
			return;
		var.changeCallback = old->changeCallback;
		// Only the old elements of the common type follow the new ones; what a mixed array left in the other
		// vectors is not carried over.
		if (adding && var.Type == old->Type)
		{
			if (var.Type == CConfigVar::IntVar)
				var.IntValues.insert(var.IntValues.end(), old->IntValues.begin(), old->IntValues.end());
			else if (var.Type == CConfigVar::RealVar)
				var.RealValues.insert(var.RealValues.end(), old->RealValues.begin(), old->RealValues.end());
			else if (var.Type == CConfigVar::StringVar)
				var.StrValues.insert(var.StrValues.end(), old->StrValues.begin(), old->StrValues.end());
		}
		// The callback sees the new value while the file still holds the old one.
		if (!(var == *old) && var.changeCallback)
			var.changeCallback(var);
		*old = std::move(var);
	}

	CValue expression()
	{
		CValue left = term();
		while (_Token == TToken::Plus || _Token == TToken::Minus)
		{
			const TToken op = _Token;
			advance();
			const CValue right = term();
			combine(left, op, right);
		}
		return left;
	}

	CValue term()
	{
		CValue left = factor();
		while (_Token == TToken::Times || _Token == TToken::Divide)
		{
			const TToken op = _Token;
			advance();
			const CValue right = factor();
			combine(left, op, right);
		}
		return left;
	}

	CValue factor()
	{
		// Signs are gathered first, so that a long run of them costs no stack.
		sint32 negations = 0, signs = 0;
		while (_Token == TToken::Plus || _Token == TToken::Minus)
		{
			negations += _Token == TToken::Minus;
			++signs;
			advance();
		}
		if (_Depth + signs > MaxNesting)
			fail();
		CValue value = primary();
		if ((negations & 1) && !value.IsArray)
		{
			if (value.Type == CConfigVar::IntVar)
				value.Int = sint32(0u - uint32(value.Int));
			else if (value.Type == CConfigVar::RealVar)
				value.Real = -value.Real;
		}
		return value;
	}

	CValue primary()
	{
		CValue result;
		switch (_Token)
		{
		case TToken::OpenParen:
		{
			if (++_Depth > MaxNesting)
				fail();
			advance();
			result = value();
			expect(TToken::CloseParen);
			--_Depth;
			return result;
		}
		case TToken::Int:
		case TToken::Real:
		case TToken::String: result = _Value; break;
		case TToken::Name:
			if (const CConfigVar *var = find(_Value.Text))
				result = firstElement(*var);
			else
				result = _Value;
			break;
		default: fail();
		}
		advance();
		return result;
	}

	static CValue firstElement(const CConfigVar &var)
	{
		CValue value;
		value.Type = var.Type;
		if (var.Type == CConfigVar::IntVar && !var.IntValues.empty())
			value.Int = var.IntValues.front();
		else if (var.Type == CConfigVar::RealVar && !var.RealValues.empty())
			value.Real = var.RealValues.front();
		else if (var.Type == CConfigVar::StringVar && !var.StrValues.empty())
			value.Text = var.StrValues.front();
		else
			fail();
		return value;
	}

	static void combine(CValue &left, TToken op, const CValue &right)
	{
		// Nothing computes with an array: it stays the array as written, whichever side it is on.
		if (left.IsArray || right.IsArray)
		{
			if (right.IsArray)
				left = right;
			return;
		}
		switch (left.Type)
		{
		case CConfigVar::IntVar: combineInt(left.Int, op, right); break;
		case CConfigVar::RealVar: combineReal(left.Real, op, right); break;
		default:
			if (op == TToken::Plus)
			{
				if (right.Type == CConfigVar::IntVar)
					left.Text += std::to_string(right.Int);
				else if (right.Type == CConfigVar::RealVar)
				{
					char buffer[400];
					std::snprintf(buffer, sizeof(buffer), "%f", right.Real);
					left.Text += buffer;
				}
				else
					left.Text += right.Text;
				if (left.Text.size() > MaxTextLength)
					fail();
			}
			break;
		}
	}

	static void combineInt(sint32 &left, TToken op, const CValue &right)
	{
		sint32 r = 0;
		if (right.Type == CConfigVar::IntVar)
			r = right.Int;
		else if (right.Type == CConfigVar::RealVar)
			r = truncateReal(right.Real);
		else if (op == TToken::Plus)
			r = textToInt(right.Text.c_str());
		else
			return;
		const uint32 l = uint32(left), u = uint32(r);
		switch (op)
		{
		case TToken::Plus: left = sint32(l + u); break;
		case TToken::Minus: left = sint32(l - u); break;
		case TToken::Times: left = sint32(l * u); break;
		default:
			if (r == 0 || (left == std::numeric_limits<sint32>::min() && r == -1))
				fail();
			left /= r;
			break;
		}
	}

	static void combineReal(double &left, TToken op, const CValue &right)
	{
		double r = 0.0;
		if (right.Type == CConfigVar::IntVar)
			r = right.Int;
		else if (right.Type == CConfigVar::RealVar)
			r = right.Real;
		else if (op == TToken::Plus)
			r = std::strtod(right.Text.c_str(), nullptr);
		else
			return;
		switch (op)
		{
		case TToken::Plus: left += r; break;
		case TToken::Minus: left -= r; break;
		case TToken::Times: left *= r; break;
		default: left /= r; break;
		}
	}

	CScanner _Scanner;
	std::vector<CConfigVar> &_Vars;
	bool _Overwrite;
	TToken _Token = TToken::End;
	CValue _Value;
	/// The elements of the statement's arrays, in the order written.
	CConfigVar _Pending;
	sint32 _Depth = 0;
};

} // namespace

CConfigParseResult parseConfigText(std::string_view text, std::vector<CConfigVar> &vars, bool overwrite)
{
	return CParser(text, vars, overwrite).run();
}

} // namespace KVMISC
