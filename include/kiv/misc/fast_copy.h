/// Bulk memory copies that keep the cache for the data in use. A copy that fits in the last-level cache is memcpy's;
/// a larger one is fetched a run of 4 KiB at a time and written with stores that bypass the cache. The results equal
/// memcpy for ranges that do not overlap.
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

	/// Up to this size a copy fits in the last-level cache, and memcpy's ordinary stores leave the copy there for its
	/// reader; stores that bypass the cache would only send it out to memory (5 times slower at 1 MiB). Above it the
	/// copy cannot stay in the cache anyway, and streaming it out takes about three quarters of memcpy's time.
	static constexpr uint32 StreamingThreshold = 32u << 20;

	/// memcpy up to StreamingThreshold, streaming stores above it.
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
