/*
 * Checks the byte layout that ISave writes and how ILoad walks it back, using one 23-byte file
 * with an outer chunk and two children. Files with damaged lengths then go to ILoad, which must
 * answer IO_ERROR.
 */
#include "platform/max/ioapi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
std::vector<std::uint8_t> bytes(std::initializer_list<int> values)
{
	std::vector<std::uint8_t> out;
	for (int v : values)
		out.push_back(std::uint8_t(v));
	return out;
}
} // namespace

TEST(HostChunks, ChunksAreAnIdALengthAndTheirBody)
{
	ISave save;
	save.BeginChunk(0x1234);
	save.BeginChunk(0x0001);
	const std::uint8_t body[2] = {0xAA, 0xBB};
	ULONG written = 0;
	save.Write(body, 2, &written);
	save.EndChunk();
	save.BeginChunk(0x0002);
	save.WriteCString("hi");
	save.EndChunk();
	// Lengths include the 6-byte header: 6 + 2 = 8 for the first child, 6 + 3 = 9 for the string
	// with its terminator, and 6 + 8 + 9 = 23 = 0x17 for the outer chunk.
	save.EndChunk();
	EXPECT_EQ(save.openChunks(), 0);
	// The outer chunk holds chunks: the top bit of its length says so.
	EXPECT_EQ(save.bytes(), bytes({0x34, 0x12, 0x17, 0x00, 0x00, 0x80, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00,
	                               0xAA, 0xBB, 0x02, 0x00, 0x09, 0x00, 0x00, 0x00, 'h',  'i',  0x00}));
}

TEST(HostChunks, ReadingStaysInsideEachChunk)
{
	const std::vector<std::uint8_t> file =
	    bytes({0x34, 0x12, 0x17, 0x00, 0x00, 0x80, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00,
	           0xAA, 0xBB, 0x02, 0x00, 0x09, 0x00, 0x00, 0x00, 'h',  'i',  0x00});
	ILoad load(file.data(), file.size());
	ASSERT_EQ(load.OpenChunk(), IO_OK);
	EXPECT_EQ(load.CurChunkID(), 0x1234);
	EXPECT_EQ(load.CurChunkType(), NEW_CHUNK_CONTAINER);
	ASSERT_EQ(load.OpenChunk(), IO_OK);
	EXPECT_EQ(load.CurChunkType(), NEW_CHUNK_DATA);
	EXPECT_EQ(load.CurChunkLength(), 2u);
	// A data chunk has no children, so this is IO_END even though its two body bytes are still
	// unread.
	EXPECT_EQ(load.OpenChunk(), IO_END);
	std::uint8_t read[4] = {};
	ULONG count = 0;
	// Asking for 4 bytes where 2 remain is an error, yet those 2 are delivered and counted.
	EXPECT_EQ(load.Read(read, 4, &count), IO_ERROR);
	EXPECT_EQ(count, 2u);
	EXPECT_EQ(read[1], 0xBB);
	ASSERT_EQ(load.CloseChunk(), IO_OK);
	ASSERT_EQ(load.OpenChunk(), IO_OK);
	char *text = nullptr;
	ASSERT_EQ(load.ReadCStringChunk(&text), IO_OK);
	EXPECT_STREQ(text, "hi");
	ASSERT_EQ(load.CloseChunk(), IO_OK);
	EXPECT_EQ(load.OpenChunk(), IO_END);
	ASSERT_EQ(load.CloseChunk(), IO_OK);
	EXPECT_EQ(load.OpenChunk(), IO_END);
}

TEST(HostChunks, ALengthPastItsParentIsAnError)
{
	const struct
	{
		const char *what;
		std::vector<std::uint8_t> file;
	} cases[] = {
	    {"cut header", bytes({0x01, 0x00, 0x08})},
	    {"past the end", bytes({0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0xAA, 0xBB})},
	    {"shorter than its header", bytes({0x01, 0x00, 0x05, 0x00, 0x00, 0x00})},
	    {"child past its parent", bytes({0x01, 0x00, 0x0C, 0x00, 0x00, 0x80, 0x02, 0x00, 0x07, 0x00, 0x00, 0x00})},
	};
	for (const auto &[what, file] : cases)
	{
		ILoad load(file.data(), file.size());
		IOResult result = load.OpenChunk();
		// Only the last case gets past the first open: its length of 12 leaves 6 bytes for a child
		// that claims 7.
		if (result == IO_OK)
			result = load.OpenChunk();
		EXPECT_EQ(result, IO_ERROR) << what;
	}
}
