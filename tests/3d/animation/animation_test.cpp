/*
 * Checks CAnimation, its time queries and its stream form, and the name and channel tables of
 * CAnimSet. The stream tests spell out a whole file by hand: the header word, a version byte, the
 * animation's name, a map from track names to indices, the tracks as polymorphic pointers, and
 * from version 1 on the minimum end time. Such bytes go in through read() and are compared with
 * what serialize() writes, so a change to the format shows up here. Tracks are created from the
 * class names in the stream, which is why the fixture registers the classes first.
 */
#include "kiv/3d/animation/anim_set.h"
#include "kiv/3d/animation/animation.h"
#include "kiv/3d/animation/track_default.h"
#include "kiv/3d/animation/track_keyframer.h"
#include "kiv/3d/register_3d.h"

#include "tests/misc/stream_bytes.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

using namespace KV3D;
using KVTEST::chars;
using KVTEST::hex;
using KVTEST::operator+;

namespace
{

/// A linear float track over [begin, end], looping or not.
ITrack *span(float begin, float end, bool loop = false)
{
	// The track is handed over to the animation it is added to, which deletes it; a caller must
	// not delete it or add it to a second animation.
	auto *track = new CTrackKeyFramerLinearFloat;
	track->addKey({0.f}, begin);
	track->addKey({1.f}, end);
	track->setLoopMode(loop);
	return track;
}

std::vector<uint8> str(const std::string &s)
{
	// A string is its length in four bytes, then its characters with no terminator: "fov" becomes
	// 03000000 666f76.
	return KVTEST::written(
	           [&](IStream &stream)
	           {
		           sint32 n = sint32(s.size());
		           stream.serialize(n);
	           }) +
	       chars(s);
}

const auto Header = chars("KIV_ANIM");

/// A constant float track of value 2.5 as a polymorphic pointer of the given id.
std::vector<uint8> defaultFloat(uint8 id)
{
	// The id takes eight bytes, lowest first, and the class name follows it. A zero byte and the
	// value come last: 00002040 is 0x40200000, which is 2.5.
	return std::vector<uint8>{id, 0, 0, 0, 0, 0, 0, 0} + str("CTrackDefaultFloat") + hex("00 00002040");
}

void read(CAnimation &animation, const std::vector<uint8> &bytes)
{
	// Each call reads from a stream of its own, and whatever serialize() throws reaches the
	// caller, which the tests of broken files rely on.
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	animation.serialize(stream);
}

struct Animation : testing::Test
{
	static void SetUpTestSuite() { register3dStreamableClasses(); }
};

} // namespace

TEST_F(Animation, AnEmptyAnimationSpansNothingAndLoops)
{
	CAnimation animation;
	EXPECT_EQ(animation.getBeginTime(), 0.f);
	EXPECT_EQ(animation.getEndTime(), 0.f);
	EXPECT_TRUE(animation.allTrackLoop());
	EXPECT_EQ(animation.getTrackByName("pos"), nullptr);

	const auto bytes = KVTEST::written([&](IStream &s) { animation.serialize(s); });
	// 8 bytes of header, 1 of version, then 4 each for the name's length, the name count, the
	// track count and the minimum end time. ffff7fff is the lowest float, -3.40282347e+38, which
	// raises no end time.
	EXPECT_EQ(bytes, Header + hex("01 00000000 00000000 00000000 ffff7fff"));
	EXPECT_EQ(bytes.size(), 25u);

	// A minimum end time read from a file does not apply without tracks.
	CAnimation read10;
	read(read10, Header + hex("01 00000000 00000000 00000000 00002041"));
	EXPECT_EQ(read10.getMinEndTime(), 10.f);
	EXPECT_EQ(read10.getEndTime(), 0.f);
}

TEST_F(Animation, TimesSpanTheTracksAndTheMinimumEndTime)
{
	const struct
	{
		// The tracks added below cover [1, 2] and [-1, 5], so they end at 5 by themselves: a
		// minimum of 8 raises that to 8, while 3 and the lowest float leave it.
		float minEnd, end;
	} cases[] = {{8, 8}, {3, 5}, {-3.40282347e+38f, 5}};
	for (const auto &c : cases)
	{
		CAnimation animation;
		animation.addTrack("a", span(1, 2));
		animation.addTrack("b", span(-1, 5));
		animation.setMinEndTime(c.minEnd);
		EXPECT_EQ(animation.getEndTime(), c.end) << c.minEnd;
		EXPECT_EQ(animation.getBeginTime(), -1.f);
	}

	// A track added after the caches were filled is taken into account.
	CAnimation animation;
	animation.addTrack("a", span(1, 2, true));
	// These two queries fill the caches. Without them, the checks after the second addTrack would
	// not notice a cache that was left stale.
	EXPECT_EQ(animation.getEndTime(), 2.f);
	EXPECT_TRUE(animation.allTrackLoop());
	animation.addTrack("b", span(0, 7));
	EXPECT_EQ(animation.getEndTime(), 7.f);
	EXPECT_EQ(animation.getBeginTime(), 0.f);
	EXPECT_FALSE(animation.allTrackLoop());
}

TEST_F(Animation, TheFirstTrackAddedUnderANameIsTheOneFound)
{
	CAnimation animation;
	ITrack *a = span(0, 1);
	ITrack *b = span(0, 2);
	animation.addTrack("pos", a);
	animation.addTrack("pos", b);
	EXPECT_EQ(animation.getTrackByName("pos"), static_cast<UTrack *>(a));
	EXPECT_EQ(animation.getIdTrackByName("pos"), 0u);
	EXPECT_EQ(animation.getIdTrackByName("rotquat"), CAnimation::NotFound);
	EXPECT_EQ(animation.getTrack(1), b);
	// Releasing does not take the track out of the animation: it is still written below.
	animation.releaseTrack(a);

	// Both tracks are written (and both are deleted with the animation).
	const auto bytes = KVTEST::written([&](IStream &s) { animation.serialize(s); });
	CAnimation copy;
	read(copy, bytes);
	// The name map holds "pos" once, for index 0. The end time of 2 comes from the second track,
	// which no name leads to.
	EXPECT_EQ(copy.getNumTrack(), 2u);
	EXPECT_EQ(copy.getEndTime(), 2.f);
}

TEST_F(Animation, HandBuiltFilesOfBothVersionsLoad)
{
	// Version 0 stops after the tracks; version 1 adds the minimum end time.
	const auto body = str("walk") + hex("01000000") + str("fov") + hex("00000000") + hex("01000000") + defaultFloat(1);
	for (uint8 version : {uint8(0), uint8(1)})
	{
		auto bytes = Header + std::vector<uint8>{version} + body;
		if (version == 1)
			bytes = bytes + hex("00004040");
		// The four bytes added for version 1 are 3.0. Version 0 leaves the minimum at the lowest
		// float, so the end time is the constant track's own 0.
		CAnimation animation;
		read(animation, bytes);
		EXPECT_EQ(animation.getName(), "walk");
		UTrack *fov = animation.getTrackByName("fov");
		ASSERT_NE(fov, nullptr);
		float value = 0;
		EXPECT_TRUE(fov->interpolate(3.f, value));
		EXPECT_EQ(value, 2.5f);
		EXPECT_EQ(animation.getEndTime(), version == 1 ? 3.f : 0.f);
		EXPECT_TRUE(animation.allTrackLoop());

		// Whatever version was read, the animation writes version 1.
		const auto written = KVTEST::written([&](IStream &s) { animation.serialize(s); });
		// The body comes back byte for byte because the first pointer written gets id 1, the id
		// used in the hand-built file.
		EXPECT_EQ(written, Header + hex("01") + body + (version == 1 ? hex("00004040") : hex("ffff7fff")));
	}
}

TEST_F(Animation, DamagedNamesAndTracksAreNeverFound)
{
	// "bad" points past the tracks and "null" at a null track: neither is found, and the queries skip the null.
	const auto bytes = Header + hex("01") + str("") + hex("03000000") + str("bad") + hex("05000000") + str("fov") +
	                   hex("00000000") + str("null") + hex("01000000") + hex("02000000") + defaultFloat(1) +
	                   hex("00000000 00000000") + hex("ffff7fff");
	CAnimation animation;
	read(animation, bytes);
	// Index 5 lies beyond the two tracks. Index 1 is in range, but its pointer has id 0, which
	// reads as null.
	EXPECT_EQ(animation.getTrackByName("bad"), nullptr);
	EXPECT_EQ(animation.getTrackByName("null"), nullptr);
	EXPECT_EQ(animation.getIdTrackByName("bad"), CAnimation::NotFound);
	EXPECT_EQ(animation.getIdTrackByName("null"), CAnimation::NotFound);
	EXPECT_NE(animation.getTrackByName("fov"), nullptr);
	EXPECT_EQ(animation.getBeginTime(), 0.f);
	EXPECT_EQ(animation.getEndTime(), 0.f);
	EXPECT_TRUE(animation.allTrackLoop());
}

TEST_F(Animation, BrokenFilesEndInTheirErrors)
{
	const auto valid = Header + hex("01") + str("") + hex("01000000") + str("fov") + hex("00000000") + hex("01000000") +
	                   defaultFloat(1) + hex("ffff7fff");
	CAnimation ok;
	// The untouched bytes must load, so that the errors below can be put down to the one byte
	// changed in each copy.
	read(ok, valid);

	auto wrongWord = valid;
	// Byte 5 is the N of the header word.
	wrongWord[5] = 'X';
	CAnimation a;
	EXPECT_THROW(read(a, wrongWord), EInvalidDataStream);

	auto newer = valid;
	// Byte 8 is the version, right after the header word; 2 is one more than the version written.
	newer[8] = 2;
	CAnimation b;
	EXPECT_THROW(read(b, newer), ENewerStream);

	const auto unknown = Header + hex("01") + str("") + hex("00000000") + hex("02000000") + defaultFloat(1) +
	                     hex("0200000000000000") + str("CTrackNobodyKnows");
	CAnimation c;
	try
	{
		read(c, unknown);
		ADD_FAILURE() << "an unknown class was read";
	}
	catch (const EUnregisteredClass &e)
	{
		EXPECT_STREQ(e.what(), "Class not registered");
	}
	// The count is the 2 stored in the file, although only one track could be created.
	EXPECT_EQ(c.getNumTrack(), 2u); // the track read before stays, and is deleted with the animation

	// One track named twice would be owned, and deleted, twice: the second is dropped and the file refused.
	const auto shared = Header + hex("01") + str("") + hex("00000000") + hex("02000000") + defaultFloat(1) +
	                    hex("0100000000000000") + hex("ffff7fff");
	// The second pointer is just id 1 again, with no class name: a reference back to the object
	// already read.
	CAnimation d;
	EXPECT_THROW(read(d, shared), EInvalidDataStream);
	ASSERT_EQ(d.getNumTrack(), 2u);
	EXPECT_NE(d.getTrack(0), nullptr);
	EXPECT_EQ(d.getTrack(1), nullptr);

	KVTEST::expectDamagedDataFails(valid,
	                               [](IStream &s)
	                               {
		                               // The queries run as well, so damage that still loads has
		                               // to get through them too.
		                               CAnimation animation;
		                               animation.serialize(s);
		                               animation.getBeginTime();
		                               animation.getEndTime();
		                               animation.allTrackLoop();
		                               return animation.getTrackByName("fov") != nullptr;
	                               });
}

TEST_F(Animation, ReadingReplacesTheTracksHeld)
{
	CAnimation animation;
	animation.addTrack("pos", span(0, 9, false));
	// Caches the end time of 9; the 0 expected after reading shows that the cache is dropped along
	// with the old tracks.
	EXPECT_EQ(animation.getEndTime(), 9.f);
	read(animation, Header + hex("01") + str("") + hex("01000000") + str("fov") + hex("00000000") + hex("01000000") +
	                    defaultFloat(1) + hex("ffff7fff"));
	EXPECT_EQ(animation.getNumTrack(), 1u);
	EXPECT_EQ(animation.getEndTime(), 0.f);
	EXPECT_TRUE(animation.allTrackLoop());
}

TEST(AnimSet, NamesAnimationsAndTheirChannels)
{
	CAnimSet set;
	auto *walk = new CAnimation;
	walk->addTrack("pos", span(0, 1));
	walk->addTrack("rotquat", span(0, 1));
	auto *run = new CAnimation;
	run->addTrack("scale", span(0, 1));
	run->addTrack("pos", span(0, 1));
	EXPECT_EQ(set.addAnimation("walk", walk), 0u);
	EXPECT_EQ(set.addAnimation("run", run), 1u);

	EXPECT_EQ(set.getNumAnimation(), 2u);
	EXPECT_EQ(set.getAnimation(1), run);
	EXPECT_EQ(set.getAnimation(2), nullptr);
	EXPECT_EQ(set.getAnimationName(0), "walk");
	EXPECT_EQ(set.getAnimationIdByName("run"), 1);
	EXPECT_EQ(set.getAnimationIdByName("jump"), -1);

	// Four tracks give three channels, since both animations share the id of "pos".
	EXPECT_EQ(set.getNumChannelId(), 3u);
	EXPECT_EQ(set.getChannelIdByName("pos"), 0);
	EXPECT_EQ(set.getChannelIdByName("rotquat"), 1);
	EXPECT_EQ(set.getChannelIdByName("scale"), 2);
	EXPECT_EQ(set.getChannelIdByName("roteuler"), -1);
}

TEST_F(Animation, WritesTheNamesInByteOrderWithTheIndicesOfTheirTracks)
{
	CAnimation animation;
	animation.addTrack("rotquat", new CTrackDefaultFloat(1.f));
	animation.addTrack("pos", new CTrackDefaultFloat(2.f));
	animation.addTrack("Pos", new CTrackDefaultFloat(3.f));
	// The same layout as defaultFloat, with the value's bytes chosen by the caller.
	const auto track = [](uint8 id, const char *value)
	{ return std::vector<uint8>{id, 0, 0, 0, 0, 0, 0, 0} + str("CTrackDefaultFloat") + hex("00") + hex(value); };
	// The tracks keep the order they were added in, with ids from 1, while the names are sorted:
	// 'P' (0x50) comes before 'p' (0x70) and 'r' (0x72). So "Pos" is written first, with index 2.
	const auto expected = Header + hex("01") + str("") + hex("03000000") + str("Pos") + hex("02000000") + str("pos") +
	                      hex("01000000") + str("rotquat") + hex("00000000") + hex("03000000") + track(1, "0000803f") +
	                      track(2, "00000040") + track(3, "00004040") + hex("ffff7fff");
	EXPECT_EQ(KVTEST::written([&](IStream &s) { animation.serialize(s); }), expected);

	// A name stored twice keeps the index read last.
	CAnimation twice;
	// "fov" is stored with index 0 and then 1, so the track of value 2 is found and not the one of
	// 2.5. With addTrack it is the other way round: the first track under a name stays.
	read(twice, Header + hex("01") + str("") + hex("02000000") + str("fov") + hex("00000000") + str("fov") +
	                hex("01000000") + hex("02000000") + defaultFloat(1) + track(2, "00000040") + hex("ffff7fff"));
	float value = 0;
	ASSERT_NE(twice.getTrackByName("fov"), nullptr);
	EXPECT_TRUE(twice.getTrackByName("fov")->interpolate(0, value));
	EXPECT_EQ(value, 2.f);
}
