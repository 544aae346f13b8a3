/*
 * Keeps global memory blocks and a clipboard inside the process, behind the Windows calls for
 * them. A block handle is looked up in the set of allocated blocks before use, and the clipboard
 * maps each format to one such handle. Reading, setting or emptying the contents requires that the
 * calling thread has opened the clipboard. Where both mutexes are needed, the clipboard's is taken
 * first and the blocks' second; keep that order.
 */
#include "platform/windows/clipboard.h"

#include "platform/windows/thread.h"

#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{

// The handle is the address of this object, not of its bytes, so a pointer from `GlobalLock` is no
// valid handle.
struct CGlobalBlock
{
	std::vector<BYTE> Bytes;
	UINT Locks = 0;
};

// The blocks that are allocated and what the clipboard holds, in one object so that they end together: whatever
// is still allocated when the process ends is freed then.
struct CGlobalMemory
{
	std::mutex BlocksMutex;
	std::set<CGlobalBlock *> Blocks;
	~CGlobalMemory()
	{
		for (CGlobalBlock *block : Blocks)
			delete block;
	}
};

CGlobalMemory &globalMemory()
{
	static CGlobalMemory memory;
	return memory;
}

// Anything that is not an allocated block, a freed block included, is refused without being read.
CGlobalBlock *blockOf(HGLOBAL memory)
{
	CGlobalMemory &global = globalMemory();
	std::lock_guard lock(global.BlocksMutex);
	auto *block = static_cast<CGlobalBlock *>(memory);
	return global.Blocks.count(block) ? block : nullptr;
}

struct CClipboard
{
	std::mutex Mutex;
	bool Open = false;
	// Meaningful only while `Open` is true; closing leaves the old value behind.
	std::thread::id Opener;
	std::map<UINT, HGLOBAL> Contents;
};

CClipboard &clipboard()
{
	static CClipboard board;
	return board;
}

// The caller holds `board.Mutex`.
bool openedByCaller(CClipboard &board)
{
	return board.Open && board.Opener == std::this_thread::get_id();
}

} // namespace

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes)
{
	// Blocks are always zeroed: a reader of unwritten bytes sees the same thing every time.
	auto *block = new CGlobalBlock;
	block->Bytes.assign(bytes, 0);
	CGlobalMemory &global = globalMemory();
	std::lock_guard lock(global.BlocksMutex);
	global.Blocks.insert(block);
	return block;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
	CGlobalBlock *block = blockOf(memory);
	if (!block)
	{
		SetLastError(ERROR_INVALID_HANDLE);
		return memory;
	}
	{
		CGlobalMemory &global = globalMemory();
		std::lock_guard lock(global.BlocksMutex);
		// Leaves the set before it is deleted, so that the set holds no dangling address. The lock
		// count is not consulted: a locked block is freed too.
		global.Blocks.erase(block);
	}
	delete block;
	return nullptr;
}

LPVOID GlobalLock(HGLOBAL memory)
{
	CGlobalBlock *block = blockOf(memory);
	if (!block)
	{
		SetLastError(ERROR_INVALID_HANDLE);
		return nullptr;
	}
	++block->Locks;
	// The address stays the same until the block is freed, because `Bytes` is not resized after
	// `GlobalAlloc`.
	return block->Bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory)
{
	CGlobalBlock *block = blockOf(memory);
	if (!block || block->Locks == 0)
		return FALSE;
	// After two locks the first unlock answers TRUE and the second FALSE, so FALSE means either
	// fully unlocked or refused.
	return --block->Locks != 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory)
{
	CGlobalBlock *block = blockOf(memory);
	return block ? block->Bytes.size() : 0;
}

BOOL OpenClipboard(HWND)
{
	CClipboard &board = clipboard();
	std::lock_guard lock(board.Mutex);
	// The thread that has it open may open it again, but openings are not counted: one
	// `CloseClipboard` ends them all.
	if (board.Open && board.Opener != std::this_thread::get_id())
		return FALSE;
	board.Open = true;
	board.Opener = std::this_thread::get_id();
	return TRUE;
}

BOOL CloseClipboard()
{
	CClipboard &board = clipboard();
	std::lock_guard lock(board.Mutex);
	if (!openedByCaller(board))
		return FALSE;
	board.Open = false;
	return TRUE;
}

BOOL EmptyClipboard()
{
	CClipboard &board = clipboard();
	std::lock_guard lock(board.Mutex);
	if (!openedByCaller(board))
		return FALSE;
	// `GlobalFree` takes only the blocks' mutex, so calling it with the clipboard's held does not
	// deadlock. Handles got earlier from `GetClipboardData` end here.
	for (auto &[format, memory] : board.Contents)
		GlobalFree(memory);
	board.Contents.clear();
	return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE memory)
{
	CClipboard &board = clipboard();
	std::lock_guard lock(board.Mutex);
	if (!openedByCaller(board) || !blockOf(memory))
		return nullptr;
	// From here the clipboard owns the block and the caller must not free it. A new format starts
	// with a null slot; setting the same block again must not free it, hence the comparison.
	HGLOBAL &slot = board.Contents[format];
	if (slot && slot != memory)
		GlobalFree(slot);
	slot = memory;
	return memory;
}

HANDLE GetClipboardData(UINT format)
{
	CClipboard &board = clipboard();
	std::lock_guard lock(board.Mutex);
	if (!openedByCaller(board))
		return nullptr;
	auto found = board.Contents.find(format);
	// The handle remains the clipboard's, good until its format is replaced or the clipboard
	// emptied.
	return found == board.Contents.end() ? nullptr : found->second;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
	CClipboard &board = clipboard();
	std::lock_guard lock(board.Mutex);
	// Needs no opening, unlike the calls that reach the contents.
	return board.Contents.count(format) != 0 ? TRUE : FALSE;
}
