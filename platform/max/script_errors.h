#pragma once
// The errors of the script language. Every error is a MAXScriptException; the evaluator adds the file and the line
// of the expression that raised it as the error travels out, so that the listener can name both.

#include <string>

class Value;
class ValueMetaClass;

class MAXScriptException
{
public:
	explicit MAXScriptException(std::string message) : _Message(std::move(message)) {}
	virtual ~MAXScriptException() = default;

	/// The text of the error, without its place.
	const std::string &message() const { return _Message; }

	bool has_location() const { return _Line > 0; }
	void set_location(const std::string &file, int line);
	const std::string &file() const { return _File; }
	int line() const { return _Line; }

	/// "file:line: message", or the message alone when the place is not known.
	std::string full_message() const;

private:
	std::string _Message;
	std::string _File;
	int _Line = 0;
};

/// A syntax error, raised by Parser::compile_all; it always knows its line.
class CompileError : public MAXScriptException
{
public:
	CompileError(const std::string &message, const std::string &file, int line);
};

/// Any error while a script runs that is not one of the kinds below.
class RuntimeError : public MAXScriptException
{
public:
	explicit RuntimeError(const std::string &message) : MAXScriptException(message) {}
	RuntimeError(const std::string &message, Value *value);
};

/// A function called with the wrong number of arguments.
class ArgCountError : public MAXScriptException
{
public:
	ArgCountError(const char *function, int wanted, int got);
	int wanted() const { return _Wanted; }
	int got() const { return _Got; }

private:
	int _Wanted;
	int _Got;
};

/// An argument of the wrong class; where is the usage text of the function.
class TypeError : public MAXScriptException
{
public:
	TypeError(const char *where, Value *value, ValueMetaClass *wanted);
	Value *value() const { return _Value; }

private:
	Value *_Value;
};

/// A value that cannot become what it was asked to become.
class ConversionError : public MAXScriptException
{
public:
	ConversionError(Value *value, const char *target);
};

/// Reading or writing a property that the value does not have.
class AccessorError : public MAXScriptException
{
public:
	AccessorError(Value *value, const char *property);
};

/// Raises ArgCountError(#name, wanted, count) unless count == wanted.
#define check_arg_count(name, wanted, count)                                                                           \
	do                                                                                                                 \
	{                                                                                                                  \
		if ((count) != (wanted))                                                                                       \
			throw ArgCountError(#name, (wanted), (count));                                                             \
	} while (false)

/// Raises TypeError(where, value, class_tag(cls)) unless value is of class cls.
#define type_check(value, cls, where)                                                                                  \
	do                                                                                                                 \
	{                                                                                                                  \
		if (!(value)->is_kind_of(class_tag(cls)))                                                                      \
			throw TypeError((where), (value), class_tag(cls));                                                         \
	} while (false)
