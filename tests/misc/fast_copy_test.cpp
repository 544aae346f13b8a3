#include "kiv/misc/fast_copy.h"
#include "kiv/misc/processor_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace KVMISC;

TEST(FastCopy, EqualsMemcpyAtEverySize)
{
	// Below one block, three blocks and a tail, one run exactly, two runs (64 blocks, then 1), and unaligned ends.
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
