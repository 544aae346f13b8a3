// Bytes put together by hand, and the bytes a serialiser writes into a memory stream.
#pragma once

#include "kiv/misc/mem_stream.h"

#include <cctype>
#include <string>
#include <vector>

namespace KVTEST
{

/// "ff 00010000" -> the bytes ff 00 01 00 00; blanks only separate.
inline std::vector<KVMISC::uint8> hex(const std::string &text)
{
	std::vector<KVMISC::uint8> bytes;
	std::string digits;
	for (char c : text)
		if (std::isxdigit(static_cast<unsigned char>(c)))
			digits += c;
	for (size_t i = 0; i + 1 < digits.size(); i += 2)
		bytes.push_back(static_cast<KVMISC::uint8>(std::stoul(digits.substr(i, 2), nullptr, 16)));
	return bytes;
}

/// The characters of text as bytes.
inline std::vector<KVMISC::uint8> chars(const std::string &text)
{
	return std::vector<KVMISC::uint8>(text.begin(), text.end());
}

inline std::vector<KVMISC::uint8> operator+(std::vector<KVMISC::uint8> a, const std::vector<KVMISC::uint8> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

template <class F>
std::vector<KVMISC::uint8> written(F &&serialiser, bool stringMode = false)
{
	KVMISC::CMemStream stream(false, stringMode);
	serialiser(stream);
	return std::vector<KVMISC::uint8>(stream.getBuffer(), stream.getBuffer() + stream.getLength());
}

/// A reading memory stream over exactly these bytes.
inline void fillReading(KVMISC::CMemStream &stream, const std::vector<KVMISC::uint8> &bytes)
{
	if (bytes.empty())
		stream.resetBuffer();
	else
		stream.fill(bytes.data(), static_cast<KVMISC::uint32>(bytes.size()));
}

} // namespace KVTEST
