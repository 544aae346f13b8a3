/*
 * Checks how sampled vector and quaternion tracks are read, looked up, refused and written back.
 * CSampledFile turns header fields, time blocks and keys into bytes; read() hands them to a track,
 * which the tests query at chosen dates or serialize again. Some tests compare that output with
 * the builder's own bytes, so its field order has to match the track's serialize exactly.
 */
#include "kiv/3d/animation/track_sampled.h"

#include "tests/misc/stream_bytes.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KV3D;

namespace
{

// Times and TimeOffset are added and count steps of Delta, while KeyOffset is the index of the
// block's first key. With a Delta of 0.5, {3, 2, {0}} puts key 2 at step 3, that is 1.5 s.
struct CBlock
{
	uint16 TimeOffset;
	uint32 KeyOffset;
	std::vector<uint8> Times;
};

/// The fields of a sampled track, put into bytes one by one in their stored order.
struct CSampledFile
{
	bool Loop = false;
	// Nothing derives these from Blocks: End is the last key's step times Delta, here 3 * 0.5, and
	// has to be changed along with them.
	float Begin = 0.f, End = 1.5f, TotalRange = 1.5f, Delta = 0.5f;
	std::vector<CBlock> Blocks{{0, 0, {0, 1, 3}}};

	// withVersion drops only the leading version byte, which version 0 quaternion tracks do not
	// have; each block still carries its own. Constant members are copied because the stream takes
	// variables.
	void common(IStream &s, bool withVersion) const
	{
		uint8 version = 0;
		if (withVersion)
			s.serialize(version);
		bool loop = Loop;
		// The reciprocals are stored beside their values, so neither TotalRange nor Delta may be
		// 0.
		float begin = Begin, end = End, total = TotalRange, ooTotal = 1.f / TotalRange, delta = Delta,
		      ooDelta = 1.f / Delta;
		s.serialize(loop, begin, end, total, ooTotal, delta, ooDelta);
		sint32 count = sint32(Blocks.size());
		s.serialize(count);
		for (CBlock block : Blocks)
		{
			s.serialize(version, block.TimeOffset, block.KeyOffset);
			sint32 times = sint32(block.Times.size());
			s.serialize(times);
			for (uint8 &t : block.Times)
				s.serialize(t);
		}
	}

	std::vector<uint8> vectorTrack(std::vector<CVector> keys) const
	{
		return KVTEST::written(
		    [&](IStream &s)
		    {
			    uint8 version = 0;
			    s.serialize(version);
			    common(s, true);
			    sint32 count = sint32(keys.size());
			    s.serialize(count);
			    for (CVector &k : keys)
				    s.serialize(k.x, k.y, k.z);
		    });
	}

	std::vector<uint8> quatTrack(std::vector<CQuatPack> keys, uint8 version = 1) const
	{
		return KVTEST::written(
		    [&](IStream &s)
		    {
			    s.serialize(version);
			    common(s, version >= 1);
			    sint32 count = sint32(keys.size());
			    s.serialize(count);
			    for (CQuatPack &k : keys)
				    s.serialize(k.x, k.y, k.z, k.w);
		    });
	}
};

template <class TTrack>
void read(TTrack &track, const std::vector<uint8> &bytes)
{
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	track.serialize(stream);
}

float xAt(CTrackSampledVector &track, float date)
{
	// No test expects -1000, so a lookup that left v untouched would fail the comparison too.
	CVector v(-1000, 0, 0);
	EXPECT_TRUE(track.interpolate(date, v));
	return v.x;
}

const std::vector<CVector> ThreeKeys{{0, 0, 0}, {10, 0, 0}, {30, 0, 0}};

} // namespace

TEST(SampledTrack, FindsTheKeysAroundADateThroughTheBlocks)
{
	// Keys at steps 0, 1 and 3 of 0.5 s.
	CTrackSampledVector track;
	read(track, CSampledFile{}.vectorTrack(ThreeKeys));
	const struct
	{
		float date, x;
	} cases[] = {
	    {0.25f, 5},  // keys 0 and 1, factor 0.5
	    {0.75f, 15}, // keys 1 and 2, factor (0.75 - 0.5) / (1.5 - 0.5)
	    {5, 30},     // past the end: the last key alone
	    {-1, 0},     // before the start: key 0, factor 0
	    {0.5f, 10},
	};
	for (const auto &c : cases)
		EXPECT_FLOAT_EQ(xAt(track, c.date), c.x) << c.date;
	EXPECT_FALSE(track.getLoopMode());
	EXPECT_EQ(track.getBeginTime(), 0.f);
	EXPECT_EQ(track.getEndTime(), 1.5f);

	// The same keys split over two blocks, the second starting at step 3.
	CSampledFile split;
	split.Blocks = {{0, 0, {0, 1}}, {3, 2, {0}}};
	CTrackSampledVector twoBlocks;
	read(twoBlocks, split.vectorTrack(ThreeKeys));
	// 0.75 s is step 1.5, after the first block's last time (1) and before the second block's
	// first (3), so this lookup interpolates across the blocks.
	for (const auto &c : cases)
		EXPECT_FLOAT_EQ(xAt(twoBlocks, c.date), c.x) << c.date;
}

TEST(SampledTrack, LoopsOverTheTotalRange)
{
	CSampledFile file;
	file.Loop = true;
	// The cycle outlasts the last key at 1.5 s. 5 s wraps to 5 - 2 * 2 = 1 s, halfway from 10 to
	// 30.
	file.TotalRange = 2.f;
	CTrackSampledVector track;
	read(track, file.vectorTrack(ThreeKeys));
	EXPECT_FLOAT_EQ(xAt(track, 5.f), xAt(track, 1.f));
	EXPECT_FLOAT_EQ(xAt(track, 1.f), 20.f);
	EXPECT_FLOAT_EQ(xAt(track, -0.5f), 30.f); // 1.5 s: the last key
}

TEST(SampledTrack, OneKeyOrNone)
{
	CSampledFile file;
	file.Blocks = {{0, 0, {0}}};
	CTrackSampledVector one;
	read(one, file.vectorTrack({{4, 5, 6}}));
	for (float date : {-3.f, 0.f, 9.f})
		EXPECT_FLOAT_EQ(xAt(one, date), 4.f);

	file.Blocks.clear();
	CTrackSampledQuat none;
	read(none, file.quatTrack({}));
	// Starts away from the identity, to show that an empty track writes a result instead of
	// leaving the argument alone.
	CQuat q(1, 2, 3, 4);
	EXPECT_TRUE(none.interpolate(1.f, q));
	EXPECT_EQ(q, CQuat(0, 0, 0, 1));
}

TEST(SampledTrack, QuaternionsUnpackNormalised)
{
	// Only the ratio of the components counts: -16000 alone becomes -1. All zeros have no
	// direction and give the identity.
	const struct
	{
		CQuatPack pack;
		CQuat expected;
	} cases[] = {
	    {{0, 0, 0, 0}, {0, 0, 0, 1}},
	    {{32767, 0, 0, 32767}, {0.7071068f, 0, 0, 0.7071068f}},
	    {{0, -16000, 0, 0}, {0, -1, 0, 0}},
	};
	for (const auto &c : cases)
	{
		const CQuat q = c.pack.unpack();
		EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
		EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
		EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
		EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
	}
}

TEST(SampledTrack, RotationsSlerpBetweenKeysAndVersion0ReadsAlike)
{
	// Identity, a quarter turn about x, and the same again: at 0.25 s half way through the first segment.
	const std::vector<CQuatPack> keys{{0, 0, 0, 32767}, {23170, 0, 0, 23170}, {23170, 0, 0, 23170}};
	CSampledFile file;
	for (uint8 version : {uint8(0), uint8(1)})
	{
		CTrackSampledQuat track;
		read(track, file.quatTrack(keys, version));
		CQuat q;
		EXPECT_TRUE(track.interpolate(0.25f, q));
		// Half of a 90 degree turn is 45 degrees, and a quaternion holds half the angle, hence pi
		// / 8.
		EXPECT_NEAR(q.x, std::sin(M_PI / 8), 1e-5) << int(version);
		EXPECT_NEAR(q.w, std::cos(M_PI / 8), 1e-5) << int(version);
		EXPECT_TRUE(track.interpolate(1.f, q));
		EXPECT_NEAR(q.x, std::sqrt(0.5), 1e-5) << int(version);

		// What is read is written back as version 1.
		const auto written = KVTEST::written([&](IStream &s) { track.serialize(s); });
		EXPECT_EQ(written, file.quatTrack(keys, 1));
	}
}

TEST(SampledTrack, BlocksThatDoNotFitTheKeysAreRefused)
{
	// Blocks must cover each key exactly once, and none may be empty. In the overlap case the
	// first block has keys 0 and 1 and the second keys 1 and 2: every index fits, but key 1 comes
	// twice.
	const struct
	{
		const char *what;
		std::vector<CBlock> blocks;
		size_t keys;
	} cases[] = {
	    {"a block without times", {{0, 0, {0, 1}}, {3, 2, {}}}, 2},
	    {"keys past the key array", {{0, 0, {0, 1, 3}}}, 2},
	    {"a block past the key array", {{0, 5, {0}}}, 1},
	    {"keys not covered", {{0, 0, {0, 1}}}, 3},
	    {"no blocks for two keys", {}, 2},
	    {"blocks that overlap", {{0, 0, {0, 1}}, {3, 1, {0, 1}}}, 3},
	};
	for (const auto &c : cases)
	{
		CSampledFile file;
		file.Blocks = c.blocks;
		const std::vector<CVector> keys(c.keys);
		CTrackSampledVector vector;
		EXPECT_THROW(read(vector, file.vectorTrack(keys)), EInvalidDataStream) << c.what;
		CTrackSampledQuat quat;
		EXPECT_THROW(read(quat, file.quatTrack(std::vector<CQuatPack>(c.keys))), EInvalidDataStream) << c.what;
	}
}

TEST(SampledTrack, DamagedTracksEndInStreamErrors)
{
	CSampledFile file;
	file.Loop = true;
	file.Blocks = {{0, 0, {0, 1}}, {3, 2, {0}}};
	// The argument only supplies the type: each call of the inner lambda reads into a fresh track,
	// so nothing carries over.
	const auto reader = [](auto track)
	{
		return [](IStream &s)
		{
			decltype(track) read;
			read.serialize(s);
			// Damage may still leave a readable track, so lookups at dates inside and outside the
			// range are tried too.
			for (float date : {-1.f, 0.3f, 0.9f, 7.f})
				read.eval(date);
			return true;
		};
	};
	KVTEST::expectDamagedDataFails(file.vectorTrack(ThreeKeys), reader(CTrackSampledVector{}));
	KVTEST::expectDamagedDataFails(file.quatTrack({{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}}),
	                               reader(CTrackSampledQuat{}));
	// A flipped loop range asserts; nothing else may go wrong.
	KVMISC::resetFailedAssertionCount();
}

TEST(SampledTrack, ADateOnAStepTakesThatStepsKeyExactly)
{
	// Ten keys a tenth of a second apart, alternately 0 and 1000. 0.7f and 0.9f lie just below 0.7 and 0.9, but
	// times 10 they round to 7 and 9 in single precision, so those dates land on keys 7 and 9 themselves, not at the
	// very end of the segments from keys 6 and 8.
	CSampledFile file;
	file.Delta = 0.1f;
	file.End = file.TotalRange = 0.9f;
	file.Blocks = {{0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}};
	std::vector<CVector> keys;
	for (int i = 0; i < 10; ++i)
		keys.emplace_back(float(i % 2 * 1000), 0.f, 0.f);
	CTrackSampledVector track;
	read(track, file.vectorTrack(keys));
	const struct
	{
		float date, x;
	} cases[] = {{0.3f, 1000}, {0.6f, 0}, {0.7f, 1000}, {0.9f, 1000}};
	// Compared without a tolerance: a factor just short of 1 in the segment before would give
	// slightly less than 1000.
	for (const auto &[date, x] : cases)
		EXPECT_EQ(xAt(track, date), x) << date;
	// Written after the lookups, so it also shows that they leave the stored fields as they were
	// read.
	EXPECT_EQ(KVTEST::written([&](IStream &s) { track.serialize(s); }), file.vectorTrack(keys));
}
