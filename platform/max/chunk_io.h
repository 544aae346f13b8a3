/// Small helpers over the scene file's chunk streams for the objects of this library: plain values written as
/// their bytes, and reads that fail on a short chunk.
#pragma once

#include "platform/max/ioapi.h"

#include <string>
#include <type_traits>
#include <vector>

template <typename T>
IOResult writeValue(ISave *save, const T &value)
{
	static_assert(std::is_trivially_copyable_v<T>);
	ULONG written = 0;
	return save->Write(&value, sizeof(T), &written);
}

template <typename T>
bool readValue(ILoad *load, T &value)
{
	static_assert(std::is_trivially_copyable_v<T>);
	ULONG read = 0;
	return load->Read(&value, sizeof(T), &read) == IO_OK && read == sizeof(T);
}

/// A count read from a file is checked against what is left of the chunk before anything is allocated for it.
inline bool readCount(ILoad *load, ULONG consumed, size_t elementSize, int &count)
{
	if (!readValue(load, count) || count < 0)
		return false;
	const ULONG length = load->CurChunkLength();
	const ULONG left = length > consumed + sizeof(int) ? length - consumed - ULONG(sizeof(int)) : 0;
	return size_t(count) <= left / (elementSize ? elementSize : 1);
}

inline IOResult writeString(ISave *save, const std::string &text)
{
	return save->WriteCString(text.c_str());
}
