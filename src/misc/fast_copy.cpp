#include "kiv/misc/fast_copy.h"

#include "kiv/misc/processor_info.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace KVMISC
{

namespace
{

constexpr uint32 BlockSize = 64;
// 64 blocks: 4 KiB asked for before any of it is written.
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

#if defined(__SSE2__)
// Asks for a run's source ahead of its copy. Only the hint: loading a word of every block first, as touchBlocks does,
// makes a streamed copy slower than memcpy.
void prefetchRun(const uint8 *p, uint32 blocks)
{
	for (uint32 b = 0; b < blocks; ++b, p += BlockSize)
	{
		_mm_prefetch(reinterpret_cast<const char *>(p + 64), _MM_HINT_NTA);
		_mm_prefetch(reinterpret_cast<const char *>(p + 96), _MM_HINT_NTA);
	}
}

// Copies whole blocks in runs: a run's source is fetched first, then written with streaming stores, which need a
// destination on a 16-byte boundary; the bytes before that boundary and the tail go through memcpy.
void streamBlocks(uint8 *d, const uint8 *s, uint32 size)
{
	const uint32 head = std::min<uint32>(uint32(-reinterpret_cast<uintptr_t>(d) & 15u), size);
	std::memcpy(d, s, head);
	d += head;
	s += head;
	size -= head;
	uint32 blocks = size / BlockSize;
	const uint32 trailing = size % BlockSize;
	while (blocks > 0)
	{
		const uint32 run = std::min(blocks, BlocksPerRun);
		prefetchRun(s, run);
		for (uint32 b = 0; b < run; ++b, s += BlockSize, d += BlockSize)
			for (uint32 w = 0; w < BlockSize; w += 16)
				_mm_stream_si128(reinterpret_cast<__m128i *>(d + w),
				                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + w)));
		blocks -= run;
	}
	// The streaming stores are weakly ordered: make them visible before anything that follows.
	_mm_sfence();
	std::memcpy(d, s, trailing);
}
#endif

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
#if defined(__SSE2__)
	if (size > CFastCopy::StreamingThreshold)
	{
		streamBlocks(static_cast<uint8 *>(dest), static_cast<const uint8 *>(src), size);
		return dest;
	}
#endif
	return std::memcpy(dest, src, size);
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
