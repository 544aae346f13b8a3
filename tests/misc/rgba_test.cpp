/*
 * Pins down the integer colour arithmetic, byte layout, ordering and float conversion of CRGBA,
 * mostly with values worked out by hand. The single-colour operations are checked first, and the
 * last test then uses them as the reference for the strided array versions. A mistake in a channel
 * operation should therefore be looked for in the first test before the array tests are trusted.
 * No state is shared between the tests.
 */
#include "kiv/misc/rgba.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

using namespace KVMISC;

namespace
{

struct TChannels
{
	// Plain ints take the literals of a brace list without narrowing, and the uint8 channels are
	// promoted to int when compared.
	int r, g, b, a;
};

void expectColor(CRGBA c, TChannels e)
{
	EXPECT_EQ(c.R, e.r);
	EXPECT_EQ(c.G, e.g);
	EXPECT_EQ(c.B, e.b);
	EXPECT_EQ(c.A, e.a);
}

} // namespace

TEST(Rgba, ChannelArithmeticShiftsAndSaturates)
{
	CRGBA c;
	// A product is shifted down by 8, not divided by 255, so full times full loses one: 255 * 255
	// = 65025, and 65025 >> 8 = 254.
	c.setModulated({255, 255, 255, 255}, {255, 255, 255, 255});
	expectColor(c, {254, 254, 254, 254});
	c.setModulated({255, 128, 0, 1}, {128, 128, 128, 128});
	expectColor(c, {127, 64, 0, 0});
	c.setSumClamped({200, 100, 0, 255}, {100, 100, 0, 1});
	expectColor(c, {255, 200, 0, 255});
	c.setDifferenceClamped({10, 200, 0, 0}, {20, 100, 0, 0});
	expectColor(c, {0, 100, 0, 0});
	// The factor runs from 0 to 256, not 255: 0 gives exactly the first colour and 256 exactly the
	// second, while 128 gives 255 * 128 >> 8 = 127.
	c.blend({0, 0, 0, 0}, {255, 255, 255, 255}, 128);
	expectColor(c, {127, 127, 127, 127});
	c.blend({10, 20, 30, 40}, {200, 210, 220, 230}, 0);
	expectColor(c, {10, 20, 30, 40});
	c.blend({10, 20, 30, 40}, {200, 210, 220, 230}, 256);
	expectColor(c, {200, 210, 220, 230});

	// The RGB forms leave alpha alone.
	c.set(1, 2, 3, 77);
	c.setModulatedRGB({255, 255, 255, 0}, {128, 128, 128, 0});
	// The destination is also the first source. Red saturates at 127 + 200 = 327 -> 255, and alpha
	// is still 77 from the set above.
	c.setSumClampedRGB(c, {200, 0, 0, 0});
	expectColor(c, {255, 127, 127, 77});
	c.setScaledRGB({100, 200, 255, 0}, 128);
	expectColor(c, {50, 100, 127, 77});
}

TEST(Rgba, OrderIsTheBigEndianWord)
{
	// Red weighs most: 0x01000000 against 0x00ffffff, however large the other channels are.
	EXPECT_FALSE(CRGBA(1, 0, 0, 0) < CRGBA(0, 255, 255, 255));
	EXPECT_TRUE(CRGBA(0, 255, 255, 255) < CRGBA(1, 0, 0, 0));
	EXPECT_TRUE(CRGBA(5, 5, 5, 1) < CRGBA(5, 5, 5, 2));
	EXPECT_EQ(CRGBA(0x12, 0x34, 0x56, 0x78).getRGBAWord(), 0x12345678u);
	EXPECT_NE(CRGBA(1, 2, 3, 4), CRGBA(1, 2, 3, 5));
	EXPECT_EQ(CRGBA::Black, CRGBA(0, 0, 0, 255));
	EXPECT_EQ(CRGBA::White, CRGBA(255, 255, 255, 255));
}

TEST(Rgba, MemoryOrder)
{
	const CRGBA rgba(1, 2, 3, 4);
	const CBGRA bgra(rgba);
	uint8 bytes[4];
	std::memcpy(bytes, &rgba, 4);
	EXPECT_EQ((std::array<uint8, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::array<uint8, 4>{1, 2, 3, 4}));
	std::memcpy(bytes, &bgra, 4);
	EXPECT_EQ((std::array<uint8, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::array<uint8, 4>{3, 2, 1, 4}));
	EXPECT_EQ(CRGBA(bgra), rgba);
}

TEST(Rgba, FloatConversionTruncatesAndKeepsTheLowByte)
{
	const CRGBAFloat f(1.f, 0.5f, 0.f, 1.f);
	expectColor(f.toRGBA(), {255, 127, 0, 255});
	// Nothing saturates here: 1.1 * 255 truncates to 280, whose low byte is 280 - 256 = 24.
	expectColor(CRGBAFloat(1.1f, 0.f, 0.f, 0.f).toRGBA(), {24, 0, 0, 0});
	// Far outside the range: defined, the low byte of the clamped integer.
	expectColor(CRGBAFloat(1e30f, -1e30f, 0.f, 0.f).toRGBA(), {0x80, 0x80, 0, 0});
	const CRGBAFloat back(CRGBA(255, 51, 0, 128));
	// The expected values multiply by the rounded reciprocal, since dividing by 255 could differ
	// in the last bit and these comparisons are exact.
	EXPECT_EQ(back.R, 255 * (1.f / 255.f));
	EXPECT_EQ(back.G, 51 * (1.f / 255.f));
	EXPECT_EQ(back.A, 128 * (1.f / 255.f));
}

TEST(Rgba, ArraysWriteEachResultDupTimesAtTheStrides)
{
	const CRGBA src0[2] = {{255, 128, 0, 1}, {10, 20, 30, 40}};
	const CRGBA src1[2] = {{128, 128, 128, 128}, {255, 255, 255, 255}};
	// Two results, four copies each, 8 bytes apart, take 64 bytes, which is 16 colours.
	std::vector<CRGBA> dest(16, CRGBA(9, 9, 9, 9));
	// destStride 8 bytes: every other colour; dup 4: each result four times.
	CRGBA::multiplyColorArrays(dest.data(), src0, src1, 2, 4, 8, 4);
	for (int i = 0; i < 16; ++i)
	{
		if (i % 2)
			expectColor(dest[i], {9, 9, 9, 9});
		else if (i < 8)
			expectColor(dest[i], {127, 64, 0, 0});
		else
			expectColor(dest[i], {9, 19, 29, 39});
	}

	// A count of zero must write nothing.
	std::vector<CRGBA> untouched(4, CRGBA(9, 9, 9, 9));
	CRGBA::addColorArrays(untouched.data(), src0, src1, 0, 4, 4, 1);
	for (CRGBA c : untouched)
		expectColor(c, {9, 9, 9, 9});
}

// Every operation on random colours, through every loop (dup 1, 4 and others) and strided sources, against the
// single-colour operations.
TEST(Rgba, ArraysAgreeWithTheChannelOperations)
{
	std::mt19937 rng(1);
	// The distribution draws ints because the standard does not allow it a byte type.
	std::uniform_int_distribution<int> byte(0, 255);
	using TArrayOp = void (*)(CRGBA *, const CRGBA *, const CRGBA *, uint32, uint32, uint32, uint32);
	const struct
	{
		TArrayOp array;
		void (CRGBA::*single)(CRGBA, CRGBA);
	} ops[] = {{&CRGBA::multiplyColorArrays, &CRGBA::setModulated},
	           {&CRGBA::addColorArrays, &CRGBA::setSumClamped},
	           {&CRGBA::subtractColorArrays, &CRGBA::setDifferenceClamped}};
	for (const auto &[array, single] : ops)
		for (uint32 dup : {1u, 2u, 4u, 5u})
		{
			// Both strides are multiples of 4 but wider than a colour, leaving gaps of 8 and 16
			// bytes.
			const uint32 count = 37, srcStride = 12, destStride = 20;
			std::vector<uint8> s0(count * srcStride), s1(count * srcStride);
			for (auto *s : {&s0, &s1})
				for (uint8 &b : *s)
					b = uint8(byte(rng));
			std::vector<uint8> dest(count * dup * destStride, 0xAB);
			array(reinterpret_cast<CRGBA *>(dest.data()), reinterpret_cast<const CRGBA *>(s0.data()),
			      reinterpret_cast<const CRGBA *>(s1.data()), count, srcStride, destStride, dup);
			for (uint32 i = 0; i < count; ++i)
			{
				CRGBA c0, c1, expected;
				std::memcpy(&c0, &s0[i * srcStride], 4);
				std::memcpy(&c1, &s1[i * srcStride], 4);
				(expected.*single)(c0, c1);
				for (uint32 k = 0; k < dup; ++k)
				{
					CRGBA got;
					// Copy k of element i is at slot i * dup + k: with dup 4, copy 2 of element 3
					// is slot 14, byte 280.
					std::memcpy(&got, &dest[(i * dup + k) * destStride], 4);
					ASSERT_EQ(got, expected) << "element " << i << " copy " << k;
					// The bytes between the colours stay.
					ASSERT_EQ(dest[(i * dup + k) * destStride + 4], 0xAB);
				}
			}
		}
}
