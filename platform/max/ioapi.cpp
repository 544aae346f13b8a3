/*
 * Writes and reads a tree of chunks in memory. A chunk is a six-byte header, a 16-bit id and a
 * 32-bit word with the low byte first, followed by its body; the word holds the length with the
 * header included, and its top bit marks a chunk that holds chunks. Saving fills in the length
 * when the chunk is closed, and loading keeps a stack of open chunks that bounds each read.
 */
#include "platform/max/ioapi.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr std::uint32_t CONTAINER_BIT = 0x80000000u;
constexpr size_t HEADER_SIZE = 6;

std::uint32_t readU32(const std::uint8_t *p)
{
	return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
} // namespace

void ISave::BeginChunk(USHORT id)
{
	// An enclosing chunk now holds chunks rather than bytes.
	if (!_Open.empty())
		_Bytes[_Open.back() + 5] |= 0x80;
	// An offset is kept rather than a pointer, because the buffer may move as it grows.
	_Open.push_back(_Bytes.size());
	const std::uint8_t header[HEADER_SIZE] = {std::uint8_t(id), std::uint8_t(id >> 8), 0, 0, 0, 0};
	_Bytes.insert(_Bytes.end(), header, header + HEADER_SIZE);
}

void ISave::EndChunk()
{
	if (_Open.empty())
		return;
	const size_t begin = _Open.back();
	_Open.pop_back();
	const std::uint32_t length = std::uint32_t(_Bytes.size() - begin);
	// Read before the length overwrites this byte. A data chunk with 4 bytes in it gets the length
	// 10.
	const bool container = (_Bytes[begin + 5] & 0x80) != 0;
	const std::uint32_t word = length | (container ? CONTAINER_BIT : 0);
	for (int i = 0; i < 4; ++i)
		_Bytes[begin + 2 + size_t(i)] = std::uint8_t(word >> (8 * i));
}

IOResult ISave::Write(const void *buf, ULONG nbytes, ULONG *nwrit)
{
	const auto *bytes = static_cast<const std::uint8_t *>(buf);
	_Bytes.insert(_Bytes.end(), bytes, bytes + nbytes);
	if (nwrit)
		*nwrit = nbytes;
	return IO_OK;
}

// The terminating zero is written too, as ReadCString needs it to find the end; null is saved as
// an empty string.
IOResult ISave::WriteCString(const char *text)
{
	const char *s = text ? text : "";
	ULONG written = 0;
	return Write(s, ULONG(std::strlen(s) + 1), &written);
}

int ISave::GetRefID(void *target)
{
	for (const auto &[object, id] : _RefIds)
		if (object == target)
			return id;
	return -1;
}

ILoad::ILoad(const std::uint8_t *data, size_t size) : _Data(data), _Size(size) {}

// IO_END means no further chunk at this level, which includes being inside a data chunk; IO_ERROR
// means a header that does not fit.
IOResult ILoad::OpenChunk()
{
	if (!_Stack.empty() && !_Stack.back().container)
		return IO_END;
	const size_t end = levelEnd();
	if (_Pos >= end)
		return IO_END;
	if (end - _Pos < HEADER_SIZE)
		return IO_ERROR;
	const std::uint32_t word = readU32(_Data + _Pos + 2);
	const size_t length = word & ~CONTAINER_BIT;
	// A length below the header size would put the chunk's end before its body, and zero would
	// never advance.
	if (length < HEADER_SIZE || length > end - _Pos)
		return IO_ERROR;
	Frame frame;
	frame.begin = _Pos;
	frame.bodyBegin = _Pos + HEADER_SIZE;
	frame.end = _Pos + length;
	frame.id = USHORT(_Data[_Pos] | _Data[_Pos + 1] << 8);
	frame.container = (word & CONTAINER_BIT) != 0;
	_Stack.push_back(frame);
	_Pos = frame.bodyBegin;
	return IO_OK;
}

USHORT ILoad::CurChunkID() const
{
	return _Stack.empty() ? 0 : _Stack.back().id;
}

ChunkType ILoad::CurChunkType() const
{
	if (_Stack.empty())
		return UNKNOWN_CHUNK;
	return _Stack.back().container ? NEW_CHUNK_CONTAINER : NEW_CHUNK_DATA;
}

ULONG ILoad::CurChunkLength() const
{
	return _Stack.empty() ? 0 : ULONG(_Stack.back().end - _Stack.back().bodyBegin);
}

IOResult ILoad::CloseChunk()
{
	if (_Stack.empty())
		return IO_ERROR;
	// Jumps to the end whatever was read, so a loader may skip contents it does not know.
	_Pos = _Stack.back().end;
	_Stack.pop_back();
	return IO_OK;
}

// A request past the end still copies what is there and reports the count, but returns IO_ERROR.
IOResult ILoad::Read(void *buf, ULONG nbytes, ULONG *nread)
{
	const size_t end = levelEnd();
	const size_t available = _Pos < end ? end - _Pos : 0;
	const size_t count = nbytes <= available ? nbytes : available;
	if (count)
		std::memcpy(buf, _Data + _Pos, count);
	_Pos += count;
	if (nread)
		*nread = ULONG(count);
	return count == nbytes ? IO_OK : IO_ERROR;
}

IOResult ILoad::ReadCString(std::string &out)
{
	const size_t end = levelEnd();
	const void *zero = _Pos < end ? std::memchr(_Data + _Pos, 0, end - _Pos) : nullptr;
	if (!zero)
		return IO_ERROR;
	const size_t length = size_t(static_cast<const std::uint8_t *>(zero) - (_Data + _Pos));
	out.assign(reinterpret_cast<const char *>(_Data + _Pos), length);
	_Pos += length + 1;
	return IO_OK;
}

// The text lives in _String, so the pointer is good only until the next call.
IOResult ILoad::ReadCStringChunk(char **buf)
{
	if (ReadCString(_String) != IO_OK)
		return IO_ERROR;
	*buf = _String.data();
	return IO_OK;
}

void *ILoad::GetObject(int id) const
{
	return id >= 0 && size_t(id) < _Objects.size() ? _Objects[size_t(id)] : nullptr;
}

void ILoad::runPostLoadCallbacks()
{
	std::vector<PostLoadCallback *> callbacks;
	// Swapped out first, so a callback that registers another does not disturb the loop; the new
	// one waits for a later run. Equal priorities keep their order of registration.
	callbacks.swap(_PostLoad);
	std::stable_sort(callbacks.begin(), callbacks.end(),
	                 [](PostLoadCallback *a, PostLoadCallback *b) { return a->Priority() < b->Priority(); });
	for (PostLoadCallback *callback : callbacks)
		callback->proc(this);
}
