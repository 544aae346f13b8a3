/// The plain types of the host SDK: its character and string types and the integer names it uses.
#pragma once

#include "platform/windows/types.h"

#include <cstdarg>
#include <string>

using TCHAR = char;
using MCHAR = char;
using ulong = unsigned long;
using ushort = unsigned short;
using uchar = unsigned char;
using USHORT = unsigned short;

#ifndef _T
#define _T(x) x
#endif

/// The host's string: a value that converts to a C string where the SDK hands one out.
class MSTR
{
public:
	MSTR() = default;
	MSTR(const char *text) : _Text(text ? text : "") {}
	MSTR(std::string text) : _Text(std::move(text)) {}

	const char *data() const { return _Text.c_str(); }
	char *dataForWrite() { return _Text.data(); }
	operator const char *() const { return _Text.c_str(); }
	int Length() const { return int(_Text.size()); }
	int length() const { return int(_Text.size()); }
	bool isNull() const { return _Text.empty(); }
	void Resize(int length) { _Text.resize(length > 0 ? size_t(length) : 0); }
	const std::string &str() const { return _Text; }

	MSTR &operator=(const char *text)
	{
		_Text = text ? text : "";
		return *this;
	}
	MSTR &operator+=(const MSTR &other)
	{
		_Text += other._Text;
		return *this;
	}
	friend MSTR operator+(const MSTR &a, const MSTR &b) { return MSTR(a._Text + b._Text); }
	friend bool operator==(const MSTR &a, const MSTR &b) { return a._Text == b._Text; }
	friend bool operator==(const MSTR &a, const char *b) { return a._Text == (b ? b : ""); }

	/// Formats like the C library's printf and replaces the text.
	int printf(const char *format, ...) __attribute__((format(printf, 2, 3)));

private:
	std::string _Text;
};

using TSTR = MSTR;
