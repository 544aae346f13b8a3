/*
 * Round-trips data through COFile and CIFile on real files in a scratch directory, comparing the
 * bytes on disk as well as the values read back. Reading has two paths, straight from the file or
 * from a cache filled at open, so several tests repeat the same checks with setCacheFileOnOpen
 * false and true; the switch must be set before open to take effect. The other tests pin down
 * failure: which exception a closed, exhausted or full file raises, what text it carries, and
 * which state survives a failed open or a close.
 */
#include "kiv/misc/file_stream.h"
#include "scratch_dir.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>
#include <numeric>

using namespace KVMISC;
using KVTEST::readFile;
using KVTEST::scratchDir;
using KVTEST::writeFile;

namespace
{

// The counter is a uint8 and wraps after 255, so byte i holds i modulo 256; counting(65537) ends
// in 0 again.
std::vector<uint8> counting(uint32 size)
{
	std::vector<uint8> bytes(size);
	std::iota(bytes.begin(), bytes.end(), uint8(0));
	return bytes;
}

} // namespace

TEST(FileStream, WrittenBytesReadBackThroughEitherPath)
{
	const std::string path = scratchDir() + "values.bin";
	{
		COFile out;
		ASSERT_TRUE(out.open(path));
		uint32 u = 0x01020304;
		std::string text = "kiv";
		bool yes = true;
		std::vector<float> floats = {0.5f, 2.0f};
		out.serialize(u, text, yes);
		out.serializeVector(floats);
		// 4 bytes for the uint32, 7 for the string (a 4-byte length and three characters), 1 for
		// the bool and 12 for the vector (a 4-byte count and two floats), 24 in all.
		EXPECT_EQ(out.getPosition(), 4 + 7 + 1 + 12);
		out.close();
	}
	// Values are stored low byte first: 0x01020304 becomes 4, 3, 2, 1, and 0.5f, whose bits are
	// 0x3f000000, becomes 0, 0, 0, 0x3f.
	EXPECT_EQ(readFile(path),
	          (std::vector<uint8>{4, 3, 2, 1, 3, 0, 0, 0, 'k', 'i', 'v', 1, 2, 0, 0, 0, 0, 0, 0, 0x3f, 0, 0, 0, 0x40}));
	for (bool cache : {false, true})
	{
		CIFile in;
		in.setCacheFileOnOpen(cache);
		ASSERT_TRUE(in.open(path));
		EXPECT_EQ(in.getFileSize(), 24u);
		uint32 u = 0;
		std::string text;
		bool yes = false;
		std::vector<float> floats;
		in.serialize(u, text, yes);
		in.serializeVector(floats);
		EXPECT_EQ(u, 0x01020304u);
		EXPECT_EQ(text, "kiv");
		EXPECT_TRUE(yes);
		EXPECT_EQ(floats, (std::vector<float>{0.5f, 2.0f}));
		// The end is reported as soon as the last byte is consumed, before any read has failed,
		// unlike feof in C.
		EXPECT_TRUE(in.eof());
		EXPECT_THROW(in.serialize(u), EReadError) << cache;
	}
}

TEST(FileStream, AFailedOpenKeepsTheNewNameAndReadsFailNamingIt)
{
	const std::string dir = scratchDir();
	CIFile in;
	EXPECT_FALSE(in.open(dir + "missing.bin"));
	// An empty name fails as well but does not replace the stored one, so the errors below still
	// name the first file.
	EXPECT_FALSE(in.open(""));
	EXPECT_EQ(in.getName(), dir + "missing.bin");
	uint8 byte = 0;
	try
	{
		in.serialize(byte);
		FAIL() << "a closed file was read";
	}
	catch (const EReadError &e)
	{
		EXPECT_EQ(std::string(e.what()), "Read error in file '" + dir + "missing.bin' (End of file?)");
	}
	// Even a length of zero is refused, and with EFileNotOpened, where serialize on the same
	// closed file throws EReadError.
	EXPECT_THROW(in.serializeBuffer(&byte, 0), EFileNotOpened);
	EXPECT_FALSE(in.seek(0, IStream::begin));
}

TEST(FileStream, AnEmptyCachedFileOpensAndRefusesEveryRead)
{
	const std::string path = scratchDir() + "empty.bin";
	writeFile(path, {});
	CIFile in;
	in.setCacheFileOnOpen(true);
	// An empty cache must not pass for a failed load: the open succeeds and only the read is
	// refused.
	ASSERT_TRUE(in.open(path));
	EXPECT_TRUE(in.eof());
	uint8 byte = 0;
	EXPECT_THROW(in.serialize(byte), EReadError);
}

TEST(FileStream, CachedFilesAcrossTheChunkSizeReadWhole)
{
	const std::string dir = scratchDir();
	// The sizes lie just below, at and just above 65536; 200000 takes three full chunks and 3392
	// bytes more.
	for (uint32 size : {65535u, 65536u, 65537u, 200000u})
	{
		const std::string path = dir + std::to_string(size) + ".bin";
		const auto bytes = counting(size);
		writeFile(path, bytes);
		CIFile in;
		in.setCacheFileOnOpen(true);
		in.setAsyncLoading(true);
		ASSERT_TRUE(in.open(path));
		std::vector<uint8> read(size);
		in.serializeBuffer(read.data(), size);
		EXPECT_EQ(read, bytes) << size;
	}
}

TEST(FileStream, SeekingMovesTheReadPositionWithoutARangeCheck)
{
	const std::string path = scratchDir() + "hundred.bin";
	writeFile(path, counting(100));
	for (bool cache : {false, true})
	{
		CIFile in;
		in.setCacheFileOnOpen(cache);
		ASSERT_TRUE(in.open(path));
		ASSERT_TRUE(in.seek(-26, IStream::end));
		EXPECT_EQ(in.getPosition(), 74);
		uint32 value = 0;
		in.serialize(value);
		// Bytes 74 to 77 hold their own index and are put together low byte first. The read leaves
		// the position at 78, so the seek by 10 below gives 88.
		EXPECT_EQ(value, 74u | 75u << 8 | 76u << 16 | 77u << 24);
		in.seek(10, IStream::current);
		EXPECT_EQ(in.getPosition(), 88);
		in.seek(200, IStream::begin);
		EXPECT_TRUE(in.eof());
		EXPECT_THROW(in.serialize(value), EReadError);
		// The position is already past the end, and adding the largest sint32 leaves the signed
		// 32-bit range; the read must still fail rather than wrap round to an offset inside the
		// file.
		in.seek(std::numeric_limits<sint32>::max(), IStream::current);
		EXPECT_THROW(in.serialize(value), EReadError);
	}
}

TEST(FileStream, ABoolByteOtherThanZeroReadsTrue)
{
	const std::string path = scratchDir() + "bools.bin";
	writeFile(path, {2, 0, 1});
	CIFile in(path);
	// Each variable starts with the opposite of its expected value, so a read that stored nothing
	// would show.
	bool a = false, b = true, c = false;
	in.serialize(a, b, c);
	EXPECT_TRUE(a);
	EXPECT_FALSE(b);
	EXPECT_TRUE(c);
}

TEST(FileStream, OpenModesAppendAndTruncate)
{
	const std::string path = scratchDir() + "modes.txt";
	writeFile(path, {'a', 'b'});
	{
		// This block and the next end before the file is read back, because the destructor has to
		// flush and close it first.
		COFile out(path, true, true);
		uint8 c = 'c';
		out.serialize(c);
	}
	EXPECT_EQ(readFile(path), (std::vector<uint8>{'a', 'b', 'c'}));
	{
		COFile out(path);
		uint8 d = 'd';
		out.serialize(d);
	}
	EXPECT_EQ(readFile(path), (std::vector<uint8>{'d'}));
}

TEST(FileStream, WritingWithoutAFileThrowsNotOpened)
{
	const std::string dir = scratchDir();
	// The constructor does not report the failed open; the object stays closed, keeps the name,
	// and the first write throws.
	COFile out(dir + "no/such/dir/file.bin");
	uint8 byte = 0;
	try
	{
		out.serialize(byte);
		FAIL() << "a write without a file passed";
	}
	catch (const EFileNotOpened &e)
	{
		EXPECT_EQ(std::string(e.what()), "File '" + dir + "no/such/dir/file.bin' not opened");
	}
	EXPECT_FALSE(out.seek(0, IStream::begin));
	EXPECT_EQ(out.getPosition(), 0);
}

TEST(FileStream, AFailedFinalFlushIsAWriteErrorOnClose)
{
	// Every write to this device fails with "no space left", but only when the buffer is flushed.
	COFile out;
	ASSERT_TRUE(out.open("/dev/full"));
	uint32 value = 7;
	// The four bytes fit in the buffer, so this write succeeds and the failure surfaces only when
	// close flushes them.
	out.serialize(value);
	EXPECT_THROW(out.close(), EWriteError);
	// Although close threw, the file counts as closed afterwards.
	EXPECT_THROW(out.serialize(value), EFileNotOpened);
	// The destructor only logs the same failure.
	EXPECT_NO_THROW({
		COFile quiet("/dev/full");
		quiet.serialize(value);
	});
}

TEST(FileStream, StoredNamesOpenWithBackslashesAndAnotherCase)
{
	const std::string dir = scratchDir();
	std::filesystem::create_directories(dir + "Textures/Sky");
	writeFile(dir + "Textures/Sky/Clouds.TGA", {42});
	CIFile in;
	ASSERT_TRUE(in.open(dir + "textures\\SKY\\clouds.tga"));
	uint8 byte = 0;
	in.serialize(byte);
	EXPECT_EQ(byte, 42);
	// The name stays as the caller wrote it, not as it was found on disk.
	EXPECT_EQ(in.getName(), dir + "textures\\SKY\\clouds.tga");

	// A new file keeps its name as written, inside the directory that differs by case.
	COFile out;
	ASSERT_TRUE(out.open(dir + "TEXTURES\\sky\\New.bin"));
	out.serialize(byte);
	out.close();
	EXPECT_EQ(readFile(dir + "Textures/Sky/New.bin"), (std::vector<uint8>{42}));
}

TEST(FileStream, ClosingForgetsTheObjectsMet)
{
	struct CLeaf
	{
		uint8 Value = 0;
		void serialize(IStream &s) { s.serialize(Value); }
	};
	const std::string dir = scratchDir();
	CLeaf leaf{9};
	CLeaf *p = &leaf;
	COFile out(dir + "a.bin");
	out.serializePtr(p);
	out.close();
	ASSERT_TRUE(out.open(dir + "b.bin"));
	out.serializePtr(p);
	out.close();
	EXPECT_EQ(readFile(dir + "a.bin"), readFile(dir + "b.bin"));
	// An 8-byte number, 1, comes before the leaf's single byte. Had close kept its record of
	// objects, the second file would not repeat both the number and the contents.
	EXPECT_EQ(readFile(dir + "b.bin"), (std::vector<uint8>{1, 0, 0, 0, 0, 0, 0, 0, 9}));
}

TEST(FileStream, TheCacheSwitchActsOnTheNextOpen)
{
	const std::string path = scratchDir() + "switch.bin";
	writeFile(path, {1, 2});
	CIFile in(path);
	// The file is already open without a cache; turning the switch on now must not divert the
	// reads below to a cache that was not filled.
	in.setCacheFileOnOpen(true);
	uint8 byte = 0;
	in.serialize(byte);
	EXPECT_EQ(byte, 1);
	EXPECT_TRUE(in.seek(1, IStream::begin));
	in.serialize(byte);
	EXPECT_EQ(byte, 2);
	// Reopened, the file comes from the cache; the first handle is closed on the way.
	ASSERT_TRUE(in.open(path));
	in.serialize(byte);
	EXPECT_EQ(byte, 1);
}

TEST(FileStream, AnUnknownSeekOriginAssertsAndKeepsThePosition)
{
	const std::string path = scratchDir() + "origin.bin";
	writeFile(path, counting(20));
	const auto unknown = static_cast<IStream::TSeekOrigin>(3);
	for (bool cache : {false, true})
	{
		CIFile in;
		in.setCacheFileOnOpen(cache);
		ASSERT_TRUE(in.open(path));
		ASSERT_TRUE(in.seek(10, IStream::begin));
		// The seek returns true although nothing moves; the assertion is the only sign of the bad
		// origin.
		EXPECT_TRUE(in.seek(5, unknown)) << cache;
		EXPECT_EQ(in.getPosition(), 10) << cache;
		uint8 byte = 0;
		in.serialize(byte);
		EXPECT_EQ(byte, 10) << cache;
	}
	// The output file takes an unknown origin as the start.
	COFile out(scratchDir() + "origin_out.bin");
	uint32 value = 0;
	out.serialize(value);
	// Four bytes are written, so an offset of 1 gives 1 from the start, where it would give 5 from
	// the current position.
	EXPECT_TRUE(out.seek(1, unknown));
	EXPECT_EQ(out.getPosition(), 1);
	// One assertion for each of the two input passes and one for the output file.
	KVTEST::expectAssertions(3);
}

TEST(FileStream, FileErrorsNameTheFileAloneAndDataErrorsAfterTheStreamPrefix)
{
	const struct
	{
		// Holding the errors as EFile by value slices the derived classes, so what() gives the
		// right text only if their constructors stored it in the base.
		EFile error;
		const char *reason;
	} cases[] = {
	    {EFile("a.bin"), "Unknown file error in 'a.bin'"},
	    {EFileNotOpened("b.bin"), "File 'b.bin' not opened"},
	    {EReadError("c.bin"), "Read error in file 'c.bin' (End of file?)"},
	    {EWriteError("d.bin"), "Write Error in file 'd.bin'"},
	};
	for (const auto &[error, reason] : cases)
		EXPECT_STREQ(error.what(), reason);
	EXPECT_EQ(cases[3].error.StreamName, "d.bin");

	// Errors of the data read name the file after the stream prefix.
	const std::string path = scratchDir() + "newer.bin";
	writeFile(path, {4});
	CIFile in(path);
	try
	{
		// The file's single byte is version 4, above the 3 that the reader knows.
		in.serializeVersion(3);
		ADD_FAILURE() << "a newer version was accepted";
	}
	catch (const ENewerStream &e)
	{
		EXPECT_EQ(std::string(e.what()), "In Stream: " + path + ": The version in stream is newer than the class");
		EXPECT_EQ(e.StreamName, path);
	}
}
