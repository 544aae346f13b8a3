// Records of the landscape's files put together field by field, and read back.
#pragma once

#include "kiv/misc/mem_stream.h"
#include "tests/misc/stream_bytes.h"

#include <cstring>
#include <string>
#include <vector>

namespace KVTEST
{

// Appends fields to one growing byte vector, with no padding or tags between them, so the order of
// the chained calls is the record's layout. Data can then go to readFrom, which has an object
// parse it through its own serialize.
class CBytes
{
public:
	std::vector<KVMISC::uint8> Data;

	CBytes &u8(KVMISC::uint32 v) { return raw(KVMISC::uint8(v)); }
	// The cast sets how many bytes are appended and drops higher bits: 0x12345 is stored as
	// 0x2345.
	CBytes &u16(KVMISC::uint32 v) { return raw(KVMISC::uint16(v)); }
	CBytes &s16(KVMISC::sint32 v) { return raw(KVMISC::sint16(v)); }
	CBytes &u32(KVMISC::uint32 v) { return raw(v); }
	CBytes &s32(KVMISC::sint32 v) { return raw(v); }
	CBytes &f32(float v) { return raw(v); }
	CBytes &str(const std::string &s)
	{
		// The length goes first as four bytes and no terminator follows, so an empty string still
		// takes four bytes.
		u32(KVMISC::uint32(s.size()));
		Data.insert(Data.end(), s.begin(), s.end());
		return *this;
	}
	CBytes &bytes(const std::vector<KVMISC::uint8> &b)
	{
		Data.insert(Data.end(), b.begin(), b.end());
		return *this;
	}
	template <class F>
	CBytes &repeat(int n, F &&f)
	{
		// A count of zero or less appends nothing.
		for (int i = 0; i < n; ++i)
			f(*this, i);
		return *this;
	}

private:
	template <class T>
	CBytes &raw(T v)
	{
		KVMISC::uint8 b[sizeof(T)];
		// Copies the value's memory as it stands, so fields take the host's byte order.
		std::memcpy(b, &v, sizeof(T));
		Data.insert(Data.end(), b, b + sizeof(T));
		return *this;
	}
};

/// Reads one object from exactly these bytes.
template <class T>
void readFrom(const std::vector<KVMISC::uint8> &bytes, T &object)
{
	KVMISC::CMemStream stream(true);
	fillReading(stream, bytes);
	object.serialize(stream);
}

} // namespace KVTEST
