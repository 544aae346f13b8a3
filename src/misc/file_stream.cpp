#include "kiv/misc/file_stream.h"

#include "kiv/misc/big_file.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/file.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace KVMISC
{

namespace
{

constexpr uint32 CacheChunkSize = 65536;
constexpr uint32 AsyncPacingBytes = 65536;
constexpr uint32 AsyncPauseMs = 5;

// Bytes read by every input file since the last pause of asynchronous loading. The file streams run on the host's
// user-interface thread only.
uint32 AsyncReadBytes = 0;

void asyncPause()
{
	sleepMs(AsyncPauseMs);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// CIFile

CIFile::CIFile() : IStream(true) {}

CIFile::CIFile(const std::string &path, bool text) : IStream(true)
{
	open(path, text);
}

CIFile::~CIFile()
{
	close();
}

bool CIFile::open(const std::string &path, bool text)
{
	close();
	if (path.empty())
		return false;

	const char *mode = text ? "r" : "rb";
	_FileName = path;
	_ReadPosition = 0;
	_FileSize = 0;

	if (path.find('@') == std::string::npos)
	{
		_IsInArchive = false;
		_ArchiveOffset = 0;
		_AlwaysOpened = false;
		_File = CFile::openFile(path, mode);
		if (_File)
		{
			long size = -1;
			if (std::fseek(_File, 0, SEEK_END) == 0)
				size = std::ftell(_File);
			std::fseek(_File, 0, SEEK_SET);
			_FileSize = size > 0 ? static_cast<uint32>(size) : 0;
		}
	}
	else
	{
		_IsInArchive = true;
		uint32 size = 0;
		_File = CBigFileManager::getInstance().findMember(path, size, _ArchiveOffset, _CacheOnOpen, _AlwaysOpened);
		if (_File)
		{
			_FileSize = size;
			std::fseek(_File, static_cast<long>(_ArchiveOffset), SEEK_SET);
		}
	}

	if (!_File)
	{
		_FileSize = 0;
		return false;
	}
	if (!_CacheOnOpen)
		return true;

	_Cache.reset(new (std::nothrow) uint8[_FileSize == 0 ? 1 : _FileSize]);
	bool complete = _Cache != nullptr && std::fseek(_File, static_cast<long>(_ArchiveOffset), SEEK_SET) == 0;
	for (uint32 done = 0; complete && done < _FileSize;)
	{
		const uint32 chunk = std::min(CacheChunkSize, _FileSize - done);
		complete = std::fread(_Cache.get() + done, 1, chunk, _File) == chunk;
		done += chunk;
		if (_AsyncLoading)
			asyncPause();
	}
	// The archive keeps its handle for its other members; a plain file's handle is not needed any more.
	if (!_IsInArchive)
		std::fclose(_File);
	_File = nullptr;
	if (!complete)
	{
		// A file that shrank while it was read, or that cannot be read at all, is not open.
		_Cache.reset();
		_FileSize = 0;
		return false;
	}
	return true;
}

void CIFile::close()
{
	_Cache.reset();
	// An archive member's handle belongs to the archive, which shares it with its other members.
	if (_File && !_IsInArchive)
		std::fclose(_File);
	_File = nullptr;
	resetPointerTable();
}

// Whether the file was cached is what its open did, whatever the flag says since.
bool CIFile::isOpen() const
{
	return _Cache != nullptr || _File != nullptr;
}

bool CIFile::eof() const
{
	return _ReadPosition < 0 || static_cast<uint32>(_ReadPosition) >= _FileSize;
}

uint64 CIFile::remainingBytes() const
{
	return eof() ? 0 : _FileSize - static_cast<uint32>(_ReadPosition);
}

void CIFile::serializeBuffer(uint8 *data, uint32 length)
{
	if (_ReadPosition < 0 || static_cast<uint64>(static_cast<uint32>(_ReadPosition)) + length > _FileSize)
		throw EReadError(_FileName);
	if (!isOpen())
		throw EFileNotOpened(_FileName);

	if (_AsyncLoading)
	{
		AsyncReadBytes += length;
		if (AsyncReadBytes > AsyncPacingBytes)
		{
			asyncPause();
			AsyncReadBytes = 0;
		}
	}

	if (_Cache)
	{
		if (length > 0)
			std::memcpy(data, _Cache.get() + _ReadPosition, length);
	}
	else
	{
		// Other members of the same archive move the shared handle between our reads.
		if (_IsInArchive && std::fseek(_File, static_cast<long>(_ArchiveOffset) + _ReadPosition, SEEK_SET) != 0)
			throw EReadError(_FileName);
		if (std::fread(data, 1, length, _File) != length)
			throw EReadError(_FileName);
	}
	_ReadPosition += static_cast<sint32>(length);
}

void CIFile::serializeBit(bool &bit)
{
	uint8 byte = 0;
	serializeBuffer(&byte, 1);
	bit = byte != 0;
}

bool CIFile::seek(sint32 offset, TSeekOrigin origin)
{
	if (!isOpen())
		return false;
	sint64 position = 0;
	switch (origin)
	{
	case begin: position = offset; break;
	case current: position = sint64(_ReadPosition) + offset; break;
	case end: position = sint64(_FileSize) + offset; break;
	default:
		// A caller's error: reported, and the position stays where it was.
		kvstop;
		position = _ReadPosition;
		break;
	}
	// No range check: a position outside the file makes the next read fail.
	_ReadPosition = position < 0 || position > std::numeric_limits<sint32>::max() ? -1 : static_cast<sint32>(position);
	if (_Cache)
		return true;
	return std::fseek(_File, static_cast<long>(_ArchiveOffset) + _ReadPosition, SEEK_SET) == 0;
}

// ---------------------------------------------------------------------------------------------------------------------
// COFile

COFile::COFile() : IStream(false) {}

COFile::COFile(const std::string &path, bool append, bool text) : IStream(false)
{
	open(path, append, text);
}

COFile::~COFile()
{
	if (!closeHandle())
		kvwarning("Write Error in file '%s' while closing it", _FileName.c_str());
}

bool COFile::open(const std::string &path, bool append, bool text)
{
	// Opening never throws; a failed flush of the previous file can only be logged here.
	if (!closeHandle())
		kvwarning("Write Error in file '%s' while closing it", _FileName.c_str());
	if (path.empty())
		return false;
	std::string mode = append ? "a" : "w";
	if (!text)
		mode += 'b';
	_FileName = path;
	_File = CFile::openFile(path, mode.c_str());
	return _File != nullptr;
}

bool COFile::closeHandle()
{
	bool flushed = true;
	if (_File)
	{
		flushed = std::fclose(_File) == 0;
		_File = nullptr;
	}
	resetPointerTable();
	return flushed;
}

void COFile::close()
{
	if (!closeHandle())
		throw EWriteError(_FileName);
}

void COFile::serializeBuffer(uint8 *data, uint32 length)
{
	if (!_File)
		throw EFileNotOpened(_FileName);
	if (length > 0 && std::fwrite(data, 1, length, _File) != length)
		throw EWriteError(_FileName);
}

void COFile::serializeBit(bool &bit)
{
	uint8 byte = bit ? 1 : 0;
	serializeBuffer(&byte, 1);
}

bool COFile::seek(sint32 offset, TSeekOrigin origin)
{
	if (!_File)
		return false;
	int whence = SEEK_SET;
	switch (origin)
	{
	case begin: whence = SEEK_SET; break;
	case current: whence = SEEK_CUR; break;
	case end: whence = SEEK_END; break;
	default: kvstop; break;
	}
	return std::fseek(_File, offset, whence) == 0;
}

sint32 COFile::getPosition()
{
	if (!_File)
		return 0;
	return static_cast<sint32>(std::ftell(_File));
}

} // namespace KVMISC
