/*
 * Checks the in-memory stream in its binary form and in its string mode, where values are text
 * tokens closed by a blank. Reading tests load bytes with fillReading and pull values out; writing
 * tests compare the bytes that written collects from a lambda, or turn the stream round with
 * reverseDirection and read back. One position serves both directions, so several cases check
 * where it stands after a refused seek or a failed read.
 */
#include "kiv/misc/mem_stream.h"
#include "stream_bytes.h"

#include <gtest/gtest.h>

#include <limits>

using namespace KVMISC;
using KVTEST::chars;
using KVTEST::operator+;
using KVTEST::fillReading;
using KVTEST::hex;
using KVTEST::written;

namespace
{

// Copies the whole getLength() range whatever the position is, so a partly read stream still gives
// all its bytes.
std::vector<uint8> contents(const CMemStream &stream)
{
	return std::vector<uint8>(stream.getBuffer(), stream.getBuffer() + stream.getLength());
}

} // namespace

TEST(MemStream, TheBufferDoublesAndAddsWhatIsMissing)
{
	CMemStream stream(false, false, 0);
	uint32 value = 0;
	for (int i = 0; i < 4; ++i)
		stream.serialize(value);
	EXPECT_EQ(stream.getLength(), 16u);
	// The fifth value needs 20 bytes of a 16-byte buffer: it grows to 16 x 2 + 4.
	stream.serialize(value);
	// The length counts bytes written, 5 x 4 = 20, not the larger allocation, and a seek to the
	// end lands on that same count.
	EXPECT_EQ(stream.getLength(), 20u);
	EXPECT_TRUE(stream.seek(0, IStream::end));
	EXPECT_EQ(stream.getPosition(), 20);
}

TEST(MemStream, ReversingAWritingStreamReadsExactlyWhatWasWritten)
{
	CMemStream stream;
	uint8 bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
	stream.serializeBuffer(bytes, 10);
	// Reversing makes the ten written bytes the readable data and rewinds to 0, so an eleventh
	// byte has nothing to come from and throws.
	stream.reverseDirection();
	EXPECT_TRUE(stream.isReading());
	EXPECT_EQ(stream.getLength(), 10u);
	EXPECT_EQ(stream.getPosition(), 0);
	uint8 read[10] = {};
	stream.serializeBuffer(read, 10);
	EXPECT_EQ(std::vector<uint8>(read, read + 10), std::vector<uint8>(bytes, bytes + 10));
	uint8 more = 0;
	EXPECT_THROW(stream.serialize(more), EStreamOverflow);
	// Reversed again, it appends.
	stream.reverseDirection();
	// The byte goes after the ten already there instead of over them, hence length 11.
	stream.serialize(more);
	EXPECT_EQ(stream.getLength(), 11u);
}

TEST(MemStream, FillReplacesTheBufferUnlessItIsEmpty)
{
	CMemStream stream(true);
	const auto first = hex("01020304");
	stream.fill(first.data(), 4);
	uint8 byte = 0;
	stream.serialize(byte);
	// An empty fill is ignored: the position stays at 1, behind the byte just read, and the four
	// bytes remain.
	stream.fill(nullptr, 0);
	EXPECT_EQ(stream.getPosition(), 1);
	EXPECT_EQ(contents(stream), first);

	CMemStream writing;
	// On a writing stream, fill leaves the position behind the filled bytes, so the next value
	// appends. The appended byte is 01 because byte still holds what was read from the first
	// stream.
	writing.fill(first.data(), 4);
	EXPECT_EQ(writing.getPosition(), 4);
	writing.serialize(byte);
	EXPECT_EQ(contents(writing), hex("0102030401"));

	writing.resetBuffer();
	EXPECT_EQ(writing.getLength(), 0u);
}

TEST(MemStream, ReadingPastTheDataOverflowsAndStaysPut)
{
	CMemStream stream(true);
	fillReading(stream, hex("0102"));
	uint32 value = 0;
	// A four-byte read with two bytes left consumes neither, which is why the two-byte read below
	// still succeeds. It takes the low byte first: 01 02 gives 0x0201.
	EXPECT_THROW(stream.serialize(value), EStreamOverflow);
	EXPECT_EQ(stream.getPosition(), 0);
	uint16 half = 0;
	stream.serialize(half);
	EXPECT_EQ(half, 0x0201);
	try
	{
		stream.serialize(half);
	}
	catch (const EStreamOverflow &e)
	{
		EXPECT_STREQ(e.what(), "Stream Overflow Error");
	}
}

TEST(MemStream, OnlyTheByteOneIsABinaryTrue)
{
	CMemStream stream(true);
	fillReading(stream, hex("01 02 02"));
	// b starts as true, so its false must come from the stream. The same byte 02 is false to
	// serialize and true to serializeBit.
	bool a = false, b = true, c = false;
	stream.serialize(a);
	stream.serialize(b);
	stream.serializeBit(c);
	EXPECT_TRUE(a);
	EXPECT_FALSE(b);
	EXPECT_TRUE(c);
}

TEST(MemStream, SeekingStaysInsideTheData)
{
	// Each case starts at position 4 of ten bytes. From begin or current the last reachable
	// position is 9, while an offset of 0 from end reaches 10. A refused seek leaves the position
	// at 4, and an unknown origin answers true without moving.
	const struct
	{
		sint32 offset;
		IStream::TSeekOrigin origin;
		bool accepted;
		sint32 position;
	} cases[] = {
	    {0, IStream::begin, true, 0},          {9, IStream::begin, true, 9},     {10, IStream::begin, false, 4},
	    {-1, IStream::begin, false, 4},        {5, IStream::current, true, 9},   {6, IStream::current, false, 4},
	    {-4, IStream::current, true, 0},       {-5, IStream::current, false, 4}, {0, IStream::end, true, 10},
	    {-10, IStream::end, true, 0},          {-11, IStream::end, false, 4},    {1, IStream::end, false, 4},
	    {3, IStream::TSeekOrigin(3), true, 4},
	};
	const std::vector<uint8> ten(10, 0);
	for (const auto &[offset, origin, accepted, position] : cases)
	{
		CMemStream stream(true);
		fillReading(stream, ten);
		stream.seek(4, IStream::begin);
		EXPECT_EQ(stream.seek(offset, origin), accepted) << offset << " from " << origin;
		EXPECT_EQ(stream.getPosition(), position) << offset << " from " << origin;
	}
}

TEST(MemStream, StringModeWritesTokensEndedByABlank)
{
	uint32 seven = 7;
	sint32 minus = -12;
	float half = 0.5f;
	bool yes = true;
	char c = 'q';
	std::string ab = "ab";
	ucstring wide = u"w";
	uint64 big = 18446744073709551615ull;
	uint32 hexValue = 0xbeef;
	EXPECT_EQ(written([&](IStream &s) { s.serialize(seven); }, true), chars("7 "));
	EXPECT_EQ(written([&](IStream &s) { s.serialize(ab); }, true), chars("2 ab "));
	const auto all = written(
	    [&](IStream &s)
	    {
		    s.serialize(seven, minus, half, yes, c, ab, wide, big);
		    static_cast<CMemStream &>(s).serializeHex(hexValue);
	    },
	    true);
	// A string is its count, a blank, its characters and a blank. The wide text counts code units,
	// 1 here, but its characters are raw two-byte units, low byte first: 77 00.
	EXPECT_EQ(all, chars("7 -12 0.500000 1 q 2 ab 1 ") + hex("7700") + chars(" 18446744073709551615 beef "));

	CMemStream stream(true, true);
	fillReading(stream, all);
	uint32 a = 0, h = 0;
	sint32 b = 0;
	float f = 0;
	bool y = false;
	char d = 0;
	std::string s;
	ucstring w;
	uint64 g = 0;
	stream.serialize(a, b, f, y, d, s, w, g);
	stream.serializeHex(h);
	EXPECT_EQ(a, seven);
	EXPECT_EQ(b, minus);
	EXPECT_EQ(f, half);
	EXPECT_TRUE(y);
	EXPECT_EQ(d, c);
	EXPECT_EQ(s, ab);
	EXPECT_EQ(w, wide);
	EXPECT_EQ(g, big);
	EXPECT_EQ(h, hexValue);
	// Outside string mode the same value is its four bytes.
	EXPECT_EQ(written([&](IStream &s) { static_cast<CMemStream &>(s).serializeHex(hexValue); }), hex("efbe0000"));
}

TEST(MemStream, ATokenLongerThanItsTypeOverflows)
{
	// The longest uint8 token is three digits and a blank, so the blank must turn up within four
	// bytes. "1234 " has none there, and "12" ends before one.
	const struct
	{
		const char *text;
		bool overflows;
		uint8 value;
	} cases[] = {
	    {"123 ", false, 123},
	    {"1234 ", true, 0},
	    {"12", true, 0},
	    {"", true, 0},
	    // A number too large for the type keeps its low 8 bits.
	    {"300 ", false, 44},
	    // Fewer bytes left than the longest token, and the buffer ends in a raw byte: the token is whole.
	    {"1 2", false, 1},
	    {"12"
	     "\x05",
	     true, 0},
	    {"1 23 ", false, 1},
	};
	for (const auto &[text, overflows, expected] : cases)
	{
		CMemStream stream(true, true);
		fillReading(stream, chars(text));
		uint8 value = 0;
		if (overflows)
			EXPECT_THROW(stream.serialize(value), EStreamOverflow) << text;
		else
		{
			stream.serialize(value);
			EXPECT_EQ(value, expected) << text;
		}
	}
}

TEST(MemStream, StringModeVectorsAreACountTokenAndTheirRawBytes)
{
	std::vector<bool> bits = {true, false, true};
	// 0x20 is the code of a blank. It sits in the data to show that vector bytes are taken by
	// count and not cut into tokens; no blank follows them either. The three flags share one byte,
	// 1 + 4 = 05.
	std::vector<uint8> bytes = {0x20, 0x41};
	uint8 last = 9;
	const auto expected = chars("3 ") + hex("05") + chars("2 ") + hex("2041") + chars("9 ");
	EXPECT_EQ(written([&](IStream &s) { s.serialize(bits, bytes, last); }, true), expected);
	CMemStream stream(true, true);
	fillReading(stream, expected);
	std::vector<bool> readBits;
	std::vector<uint8> readBytes;
	uint8 readLast = 0;
	stream.serialize(readBits, readBytes, readLast);
	EXPECT_EQ(readBits, bits);
	EXPECT_EQ(readBytes, bytes);
	EXPECT_EQ(readLast, last);

	// A stream that ends in raw bytes, shorter than the longest count token, reads back.
	CMemStream shortStream(true, true);
	fillReading(shortStream, chars("1 ") + hex("05"));
	std::vector<uint8> one;
	shortStream.serialize(one);
	EXPECT_EQ(one, std::vector<uint8>{5});
}

TEST(MemStream, StringModeFloatTokensReadAsCNumbers)
{
	const struct
	{
		const char *text;
		double value;
	} cases[] = {
	    {"+2.5 ", 2.5},
	    {"-0.25 ", -0.25},
	    {"3 ", 3.0},
	    {"1e999 ", std::numeric_limits<double>::infinity()},
	    {"-1e999 ", -std::numeric_limits<double>::infinity()},
	    {"1e-999 ", 0.0},
	    {"x ", 0.0},
	};
	for (const auto &[text, expected] : cases)
	{
		CMemStream stream(true, true);
		// The text is there twice because the double and the float each consume one token, blank
		// included, even when it is no number.
		fillReading(stream, chars(text) + chars(text));
		double d = 0;
		float f = 0;
		stream.serialize(d);
		stream.serialize(f);
		EXPECT_EQ(d, expected) << text;
		EXPECT_EQ(f, float(expected)) << text;
	}
}

TEST(MemStream, StringModeLengthsAreChecked)
{
	// The three lengths are negative, far beyond the data, and 9 with only four bytes left. They
	// count as invalid data, not as an overflow.
	for (const char *text : {"-1 ", "1000000 ", "9 abc "})
	{
		CMemStream stream(true, true);
		fillReading(stream, chars(text));
		std::string value;
		EXPECT_THROW(stream.serialize(value), EInvalidDataStream) << text;
	}
}

TEST(MemStream, CopiesKeepTheirOwnBytes)
{
	CMemStream original;
	uint32 value = 5;
	original.serialize(value);
	CMemStream copy(original);
	// Written after the copy was made: the original grows to eight bytes while the copy keeps its
	// four.
	original.serialize(value);
	EXPECT_EQ(copy.getLength(), 4u);
	copy.reverseDirection();
	uint32 read = 0;
	copy.serialize(read);
	EXPECT_EQ(read, 5u);
}
