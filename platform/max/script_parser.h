#pragma once
// The parser of the script language: turns the text of a stream into compiled code.

#include "platform/max/script_stream.h"

extern ValueMetaClass Parser_class;

class Parser : public Value
{
public:
	ValueMetaClass *tag() const override { return &Parser_class; }

	/// Compiles the whole text of the stream. A syntax error raises CompileError with the stream's source
	/// name and the line. The result is a value whose eval() runs the text and answers its last value.
	Value *compile_all(CharStream *source);
};
