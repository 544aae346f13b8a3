/// The input and output file streams through which every engine file is read or written.
///
/// CIFile reads a file from disk, or reads it whole into memory when it is opened (cache on open), or takes a member
/// of an archive named archive@member. COFile writes a file; a write has succeeded only once close() returned, since
/// the final flush may still fail there.
#pragma once

#include "kiv/misc/stream.h"

#include <cstdio>
#include <memory>
#include <string>

namespace KVMISC
{

class CIFile : public IStream
{
public:
	CIFile();
	/// Opens at once; check the result with the reads or with open() itself.
	explicit CIFile(const std::string &path, bool text = false);
	~CIFile() override;

	/// Closes first. False for an empty path (the previous name is kept) or a file that cannot be opened (the new
	/// name is kept, and a later read throws EReadError naming it). Never throws.
	bool open(const std::string &path, bool text = false);
	/// Releases the cache or the handle and forgets the objects met.
	void close();

	/// Both act on the next open; asynchronous loading also paces the reads that follow.
	void setCacheFileOnOpen(bool cache) { _CacheOnOpen = cache; }
	/// Yields the processor for 5 ms after every 64 KB read.
	void setAsyncLoading(bool async) { _AsyncLoading = async; }

	/// True once the read position has reached the size of the file.
	bool eof() const;
	uint32 getFileSize() const { return _FileSize; }

	void serializeBuffer(uint8 *data, uint32 length) override;
	/// One byte; true when it is not 0.
	void serializeBit(bool &bit) override;
	bool seek(sint32 offset, TSeekOrigin origin) override;
	sint32 getPosition() override { return _ReadPosition; }
	std::string getName() const override { return _FileName; }

protected:
	uint64 remainingBytes() const override;
	bool storesRawBytes() const override { return true; }

private:
	bool isOpen() const;

	std::FILE *_File = nullptr;
	std::string _FileName;
	bool _AsyncLoading = false;
	bool _CacheOnOpen = false;
	std::unique_ptr<uint8[]> _Cache;
	sint32 _ReadPosition = 0;
	uint32 _FileSize = 0;
	bool _AlwaysOpened = false;
	bool _IsInArchive = false;
	uint32 _ArchiveOffset = 0;
};

class COFile : public IStream
{
public:
	COFile();
	/// Opens at once and does not throw when that fails: the first write then throws EFileNotOpened.
	explicit COFile(const std::string &path, bool append = false, bool text = false);
	/// Closes the file; a failure of the final flush is only logged here.
	~COFile() override;

	/// Closes first. Mode "a" or "w", with "b" unless text. The name is kept whether or not the file opened; false
	/// for an empty path or a file that cannot be created.
	bool open(const std::string &path, bool append = false, bool text = false);
	/// Closes the file and forgets the objects met. When the final flush failed, the file is closed all the same
	/// and EWriteError is thrown: the file on disk is not whole.
	void close();

	/// Without an open file, EFileNotOpened; a short write, EWriteError.
	void serializeBuffer(uint8 *data, uint32 length) override;
	void serializeBit(bool &bit) override;
	bool seek(sint32 offset, TSeekOrigin origin) override;
	sint32 getPosition() override;
	std::string getName() const override { return _FileName; }

protected:
	bool storesRawBytes() const override { return true; }

private:
	/// Closes the handle; false when the final flush failed.
	bool closeHandle();

	std::FILE *_File = nullptr;
	std::string _FileName;
};

} // namespace KVMISC
