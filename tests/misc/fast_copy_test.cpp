#include "kiv/misc/fast_copy.h"
#include "kiv/misc/processor_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

using namespace KVMISC;

TEST(FastCopy, EqualsMemcpyAtEverySize)
{
	// Copies that fit in the cache: below one block, three blocks and a tail, one run, 64 blocks then 1, unaligned.
	for (uint32 size : {0u, 1u, 63u, 64u, 200u, 4096u, 4160u, 10000u, 70001u})
		for (uint32 offset : {0u, 3u})
		{
			std::vector<uint8> src(size + offset + 1), dest(size + offset + 8, 0xEE);
			for (size_t i = 0; i < src.size(); ++i)
				src[i] = uint8(i * 131 + 7);
			void *result = CFastCopy::copySSE(dest.data() + offset, src.data() + offset, size);
			EXPECT_EQ(result, dest.data() + offset);
			EXPECT_EQ(std::memcmp(dest.data() + offset, src.data() + offset, size), 0) << size;
			for (size_t i = size + offset; i < dest.size(); ++i)
				ASSERT_EQ(dest[i], 0xEE) << "wrote past the end at size " << size;

			std::vector<uint8> viaSelected(size + 1, 0);
			CFastCopy::Copy(viaSelected.data(), src.data(), size);
			EXPECT_EQ(std::memcmp(viaSelected.data(), src.data(), size), 0);
		}
	EXPECT_EQ(CFastCopy::selectCopy(), CFastCopy::Copy);
}

TEST(FastCopy, CopiesPastTheStreamingThresholdEqualMemcpy)
{
	// Streamed copies: a destination on and off the 16-byte boundary, a last run shorter than the others, and a tail.
	// No two words of the source are alike, so a block written to the wrong place shows.
	const uint32 size = CFastCopy::StreamingThreshold + 4096 + 128 + 7;
	std::vector<uint8> src(size + 16), dest(size + 32);
	for (size_t i = 0; i + 4 <= src.size(); i += 4)
	{
		const uint32 word = uint32(i) * 2654435761u;
		std::memcpy(&src[i], &word, 4);
	}
	for (const auto &[destOffset, srcOffset] : {std::pair{5u, 11u}, std::pair{16u, 3u}})
	{
		std::fill(dest.begin(), dest.end(), 0xEE);
		uint8 *to = dest.data() + destOffset;
		EXPECT_EQ(CFastCopy::copySSE(to, src.data() + srcOffset, size), to);
		EXPECT_EQ(std::memcmp(to, src.data() + srcOffset, size), 0) << destOffset;
		for (size_t i = 0; i < destOffset; ++i)
			ASSERT_EQ(dest[i], 0xEE) << "wrote before the start at offset " << destOffset;
		for (size_t i = destOffset + size; i < dest.size(); ++i)
			ASSERT_EQ(dest[i], 0xEE) << "wrote past the end at offset " << destOffset;
	}
}

TEST(FastCopy, PrefetchLeavesMemoryAlone)
{
	std::vector<uint8> data(1000);
	for (size_t i = 0; i < data.size(); ++i)
		data[i] = uint8(i);
	const std::vector<uint8> before = data;
	CFastCopy::prefetch(data.data(), uint32(data.size()));
	CFastCopy::prefetchSSE(data.data(), 63);
	CFastCopy::prefetchMMX(data.data(), uint32(data.size()));
	EXPECT_EQ(data, before);
}

#if defined(__x86_64__)
TEST(ProcessorInfo, EveryX86_64HasMmxAndSse)
{
	EXPECT_TRUE(CProcessorInfo::hasMMX());
	EXPECT_TRUE(CProcessorInfo::hasSSE());
}
#endif
