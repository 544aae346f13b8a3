/*
 * Builds the text of script errors and puts the file and line in front once they are known. The
 * constructors turn the offending value into text through printed() at once, so the message stays
 * fixed if the value changes later. set_location may be called at any time before full_message,
 * and a later call replaces the earlier place.
 */
#include "platform/max/script_errors.h"

#include "platform/max/script_value.h"

void MAXScriptException::set_location(const std::string &file, int line)
{
	_File = file;
	_Line = line;
}

std::string MAXScriptException::full_message() const
{
	if (!has_location())
		return _Message;
	return (_File.empty() ? std::string("<script>") : _File) + ":" + std::to_string(_Line) + ": " + _Message;
}

CompileError::CompileError(const std::string &message, const std::string &file, int line) : MAXScriptException(message)
{
	set_location(file, line);
}

RuntimeError::RuntimeError(const std::string &message, Value *value)
    : MAXScriptException(message + ": " + value->printed())
{
}

ArgCountError::ArgCountError(const char *function, int wanted, int got)
    : MAXScriptException("wrong number of arguments in call to " + std::string(function) + ": wanted " +
                         std::to_string(wanted) + ", got " + std::to_string(got)),
      _Wanted(wanted), _Got(got)
{
}

// Only where may be null; value and wanted are dereferenced.
TypeError::TypeError(const char *where, Value *value, ValueMetaClass *wanted)
    : MAXScriptException(std::string("type error: ") + (where ? where : "") + " needs " + wanted->name() + ", got " +
                         value->printed()),
      _Value(value)
{
}

ConversionError::ConversionError(Value *value, const char *target)
    : MAXScriptException("cannot convert " + value->printed() + " to " + target)
{
}

AccessorError::AccessorError(Value *value, const char *property)
    : MAXScriptException("unknown property \"" + std::string(property) + "\" in " + value->printed())
{
}
