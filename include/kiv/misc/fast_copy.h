/// Bulk memory copies that keep the cache for the data in use: the source is read into the cache a run of 4 KiB at a
/// time, then written with stores that bypass the cache. The results equal memcpy for ranges that do not overlap.
#pragma once

#include "kiv/misc/types.h"

namespace KVMISC
{

class CFastCopy
{
public:
	/// The shape of memcpy: (dest, src, size) -> dest.
	using TCopy = void *(*)(void *dest, const void *src, size_t size);

	/// The copy chosen while the program loads (selectCopy), for users with large copies. Written once by a static
	/// initialiser; a caller that runs before it still gets the chosen copy.
	static TCopy Copy;

	static void *copySSE(void *dest, const void *src, uint32 size);
	/// Bring [p, p + size) into the cache in whole 64-byte blocks; a trailing part below 64 bytes is not touched.
	static void prefetchSSE(const void *p, uint32 size);
	static void prefetchMMX(const void *p, uint32 size);
	/// prefetchSSE with SSE, else prefetchMMX with MMX, else nothing.
	static void prefetch(const void *p, uint32 size);
	/// copySSE when the processor has SSE, else memcpy.
	static TCopy selectCopy();
};

} // namespace KVMISC
