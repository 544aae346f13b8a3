#include "kiv/misc/fast_copy.h"

#include "kiv/misc/processor_info.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace KVMISC
{

namespace
{

constexpr uint32 BlockSize = 64;
// 64 blocks: 4 KiB read into the cache before any of it is written.
constexpr uint32 BlocksPerRun = 64;

// Reads one word of every 64-byte block; the cache line comes with it.
void touchBlocks(const uint8 *p, uint32 blocks, bool hint)
{
	for (uint32 b = 0; b < blocks; ++b, p += BlockSize)
	{
#if defined(__SSE2__)
		if (hint)
		{
			_mm_prefetch(reinterpret_cast<const char *>(p + 64), _MM_HINT_NTA);
			_mm_prefetch(reinterpret_cast<const char *>(p + 96), _MM_HINT_NTA);
		}
#else
		(void)hint;
#endif
		uint64 word;
		std::memcpy(&word, p, sizeof(word));
		asm volatile("" : : "r"(word));
	}
}

void *copyBytes(void *dest, const void *src, size_t size)
{
	return std::memcpy(dest, src, size);
}

void *copyWithSSE(void *dest, const void *src, size_t size)
{
	// copySSE counts in 32 bits; a larger copy goes in pieces of whole blocks.
	constexpr size_t Piece = size_t(1) << 31;
	auto *d = static_cast<uint8 *>(dest);
	const auto *s = static_cast<const uint8 *>(src);
	for (; size > Piece; size -= Piece, d += Piece, s += Piece)
		CFastCopy::copySSE(d, s, uint32(Piece));
	CFastCopy::copySSE(d, s, uint32(size));
	return dest;
}

} // namespace

void *CFastCopy::copySSE(void *dest, const void *src, uint32 size)
{
	auto *d = static_cast<uint8 *>(dest);
	const auto *s = static_cast<const uint8 *>(src);
	uint32 blocks = size / BlockSize;
	const uint32 trailing = size % BlockSize;
	while (blocks > 0)
	{
		const uint32 run = blocks < BlocksPerRun ? blocks : BlocksPerRun;
		touchBlocks(s, run, true);
		for (uint32 b = 0; b < run; ++b, s += BlockSize, d += BlockSize)
		{
#if defined(__SSE2__) && defined(__x86_64__)
			for (uint32 w = 0; w < BlockSize; w += 8)
			{
				long long word;
				std::memcpy(&word, s + w, sizeof(word));
				_mm_stream_si64(reinterpret_cast<long long *>(d + w), word);
			}
#else
			std::memcpy(d, s, BlockSize);
#endif
		}
		blocks -= run;
	}
#if defined(__SSE2__)
	// The streaming stores are weakly ordered: make them visible before anything that follows.
	if (size >= BlockSize)
		_mm_sfence();
#endif
	for (uint32 i = 0; i < trailing; ++i)
		d[i] = s[i];
	return dest;
}

void CFastCopy::prefetchSSE(const void *p, uint32 size)
{
	touchBlocks(static_cast<const uint8 *>(p), size / BlockSize, true);
}

void CFastCopy::prefetchMMX(const void *p, uint32 size)
{
	touchBlocks(static_cast<const uint8 *>(p), size / BlockSize, false);
}

void CFastCopy::prefetch(const void *p, uint32 size)
{
	if (CProcessorInfo::hasSSE())
		prefetchSSE(p, size);
	else if (CProcessorInfo::hasMMX())
		prefetchMMX(p, size);
}

CFastCopy::TCopy CFastCopy::selectCopy()
{
	return CProcessorInfo::hasSSE() ? &copyWithSSE : &copyBytes;
}

namespace
{

// What Copy holds until the static initialiser below has run: a static initialiser of another file may copy first.
void *copyBeforeSelection(void *dest, const void *src, size_t size)
{
	static const CFastCopy::TCopy selected = CFastCopy::selectCopy();
	return selected(dest, src, size);
}

} // namespace

constinit CFastCopy::TCopy CFastCopy::Copy = &copyBeforeSelection;

namespace
{

[[maybe_unused]] const bool Selected = []
{
	CFastCopy::Copy = CFastCopy::selectCopy();
	return true;
}();

} // namespace

} // namespace KVMISC
