#pragma once
// Character streams of the script language: the listener's output, and the text a script is compiled from.

#include "platform/max/script_value.h"

#include <cstdio>
#include <string>

extern ValueMetaClass CharStream_class;

/// A stream of characters. Writing is what the listener and print do; a stream that a script is read from also
/// hands out its whole text and the name that errors give as the file.
class CharStream : public Value
{
public:
	ValueMetaClass *tag() const override { return &CharStream_class; }

	virtual void puts(const char *text) = 0;
	int printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
	virtual void flush() {}
	virtual void close() {}

	/// The text to compile; empty for output streams.
	virtual std::string source_text() const { return {}; }
	virtual std::string source_name() const { return {}; }

	void sprin1(std::string &out) override { out += "<stream>"; }
};

/// A stream over a string: compiled from when made with a text, written into by puts.
class StringStream : public CharStream
{
public:
	StringStream() = default;
	explicit StringStream(const char *text, const char *sourceName = "") : _Text(text), _SourceName(sourceName) {}

	void puts(const char *text) override { _Text += text; }
	std::string source_text() const override { return _Text; }
	std::string source_name() const override { return _SourceName; }

	const std::string &text() const { return _Text; }
	void clear() { _Text.clear(); }

private:
	std::string _Text;
	std::string _SourceName;
};

/// A stream over a C file (stdout, stderr), flushed after each write so that its lines mix with other output
/// in order.
class FileCharStream : public CharStream
{
public:
	explicit FileCharStream(FILE *file) : _File(file) {}
	void puts(const char *text) override;
	void flush() override { std::fflush(_File); }

private:
	FILE *_File;
};
