/// The chunked streams through which scene files save and load objects. A chunk is a 16-bit id, a 32-bit length
/// (of the whole chunk, header included, with the top bit set when the chunk holds chunks rather than bytes) and
/// its body. `ISave` builds the file in memory and backpatches lengths as chunks close; `ILoad` checks every length
/// against the chunk that holds it, so a cut or damaged file reads as `IO_ERROR`, never past its end.
#pragma once

#include "platform/max/animatable.h"
#include "platform/max/max_types.h"

#include <cstdint>
#include <string>
#include <vector>

enum ChunkType
{
	NEW_CHUNK_CONTAINER = 0,
	NEW_CHUNK_DATA = 1,
	UNKNOWN_CHUNK = 2,
};

class ISave
{
public:
	void BeginChunk(USHORT id);
	void EndChunk();
	IOResult Write(const void *buf, ULONG nbytes, ULONG *nwrit);
	/// A zero-terminated string, terminator included.
	IOResult WriteCString(const char *text);
	IOResult WriteWString(const char *text) { return WriteCString(text); }
	/// The number under which the file stores target; -1 for null or for a target not being saved.
	int GetRefID(void *target);

	/// The bytes written so far; whole once every chunk has ended.
	const std::vector<std::uint8_t> &bytes() const { return _Bytes; }
	int openChunks() const { return int(_Open.size()); }
	/// Set by the scene writer: the number of each object it saves.
	void setRefIds(std::vector<std::pair<const void *, int>> ids) { _RefIds = std::move(ids); }

private:
	std::vector<std::uint8_t> _Bytes;
	std::vector<size_t> _Open;
	std::vector<std::pair<const void *, int>> _RefIds;
};

class ILoad;

/// Work an object asks to run once the whole file is read and every object is linked to its references.
class PostLoadCallback
{
public:
	virtual ~PostLoadCallback() = default;
	virtual void proc(ILoad *iload) = 0;
	/// Lower runs first; equal priorities run in the order they registered.
	virtual int Priority() { return 5; }
};

class ILoad
{
public:
	ILoad(const std::uint8_t *data, size_t size);

	/// Enters the next chunk of the current level: `IO_END` when the level has no more, `IO_ERROR` when the
	/// header does not fit.
	IOResult OpenChunk();
	USHORT CurChunkID() const;
	ChunkType CurChunkType() const;
	/// The body's length.
	ULONG CurChunkLength() const;
	/// Leaves the current chunk, skipping what was not read.
	IOResult CloseChunk();
	/// Reads from the current chunk's body; reading past its end reads what is left and answers `IO_ERROR`.
	IOResult Read(void *buf, ULONG nbytes, ULONG *nread);
	/// Reads a zero-terminated string that fills the rest of the chunk; buf stays valid until the next call.
	IOResult ReadCStringChunk(char **buf);
	IOResult ReadWStringChunk(char **buf) { return ReadCStringChunk(buf); }
	/// Reads a zero-terminated string from the current position.
	IOResult ReadCString(std::string &out);
	/// The object numbered id in the file, once the scene reader has made it; null otherwise.
	void *GetObject(int id) const;

	/// The callback stays the caller's; it may delete itself in proc.
	void RegisterPostLoadCallback(PostLoadCallback *cb) { _PostLoad.push_back(cb); }
	/// Run by the scene reader once the scene is linked; each callback runs once.
	void runPostLoadCallbacks();

	/// Set by the scene reader.
	void setObjects(std::vector<void *> objects) { _Objects = std::move(objects); }
	/// The depth of open chunks.
	int depth() const { return int(_Stack.size()); }

private:
	struct Frame
	{
		size_t begin = 0;
		size_t bodyBegin = 0;
		size_t end = 0;
		USHORT id = 0;
		bool container = false;
	};

	size_t levelEnd() const { return _Stack.empty() ? _Size : _Stack.back().end; }

	const std::uint8_t *_Data;
	size_t _Size;
	size_t _Pos = 0;
	std::vector<Frame> _Stack;
	std::string _String;
	std::vector<void *> _Objects;
	std::vector<PostLoadCallback *> _PostLoad;
};
