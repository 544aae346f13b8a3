/*
 * Pins down how a skeleton shape turns bone distances into LOD levels, and the exact bytes in
 * which shapes and bones are stored. The helpers build streams by hand, from integers and strings
 * up to bone records and a whole three-bone skeleton. Tests compare written data with those bytes,
 * and feed the same bytes back through the reading side, including old, newer and inconsistent
 * ones. A bone is known by its index throughout: fathers, the name map and the activity flags of a
 * level all refer to positions in the bone list.
 */
#include "kiv/3d/scene/skeleton_shape.h"

#include "kiv/3d/register_3d.h"
#include "kiv/misc/class_registry.h"
#include "kiv/misc/plane.h"

#include "tests/misc/stream_bytes.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

using namespace KV3D;
using KVTEST::chars;
using KVTEST::hex;
using KVTEST::operator+;

namespace
{

// Runs through the stream's own serialize, so the bytes have the layout that the shape's integers
// get.
std::vector<uint8> i32(sint32 value)
{
	return KVTEST::written([&](IStream &s) { s.serialize(value); });
}

std::vector<uint8> str(const std::string &text)
{
	// The size comes first and counts the characters alone: "arm" is stored as 3 followed by three
	// bytes.
	return i32(sint32(text.size())) + chars(text);
}

/// Version 0, the state of a matrix that holds nothing, and the scale factor 1.
std::vector<uint8> identityMatrix()
{
	// Floats are little-endian here and in the strings below: 0000803f is 1 and 0000a041 is 20.
	return hex("00 00000000 0000803f");
}

// The five default tracks of a bone at rest: pos, roteuler, rotquat, scale, pivot, each version 0.
const std::vector<uint8> RestTracks = hex("00 00000000 00000000 00000000"
                                          "00 00000000 00000000 00000000"
                                          "00 00000000 00000000 00000000 0000803f"
                                          "00 0000803f 0000803f 0000803f"
                                          "00 00000000 00000000 00000000");

/// One bone record of the given version.
std::vector<uint8> boneRecord(uint8 version, const std::string &name, sint32 father, float lodDistance = 0)
{
	// The closing 01 is UnheritScale, which is true in a default bone.
	auto bytes = std::vector<uint8>{version} + str(name) + identityMatrix() + i32(father) + hex("01");
	// Version 0 has no distance between the flag and the tracks, so lodDistance is ignored for it.
	if (version >= 1)
		bytes = bytes + KVTEST::written([&](IStream &s) { s.serialize(lodDistance); });
	return bytes + RestTracks;
}

/// Three bones a <- b <- c, in a stream of the given version; LOD records are the caller's.
std::vector<uint8> threeBones(uint8 version)
{
	// After the bones comes the name map: its size, then pairs of name and bone index. A version 0
	// stream is complete at that point, while version 1 still needs at least a level count from
	// the caller.
	return std::vector<uint8>{version} + i32(3) + boneRecord(version ? 1 : 0, "a", -1) +
	       boneRecord(version ? 1 : 0, "b", 0) + boneRecord(version ? 1 : 0, "c", 1) + i32(3) + str("a") + i32(0) +
	       str("b") + i32(1) + str("c") + i32(2);
}

void read(CSkeletonShape &shape, const std::vector<uint8> &bytes)
{
	// The stream is opened for input, which makes the shape's serialize read instead of write.
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	shape.serialize(stream);
}

CBoneBase bone(const std::string &name, sint32 father, float lodDistance)
{
	CBoneBase b;
	b.Name = name;
	b.FatherId = father;
	b.LodDisableDistance = lodDistance;
	return b;
}

// Gives a flag list a type and wraps it in parentheses; a bare braced list would be split at its
// commas by the EXPECT_EQ macro.
std::vector<uint8> active(std::initializer_list<uint8> flags)
{
	return flags;
}

} // namespace

TEST(SkeletonShape, BuildsOneLevelPerDistanceAndNeverAnimatesASonFartherThanItsFather)
{
	CSkeletonShape shape;
	// A distance of 0 means no limit, and the negative one is raised to 0. The distinct values 0,
	// 20 and 50 therefore give three levels. The hand may stop at 20 because its father, the
	// spine, lasts longer, until 50.
	shape.build({bone("root", -1, 0), bone("spine", 0, 50), bone("hand", 1, 20), bone("tail", 0, -5)});
	ASSERT_EQ(shape.getNumLods(), 3u);
	EXPECT_EQ(shape.getBones()[3].LodDisableDistance, 0.f);
	EXPECT_EQ(shape.getBones()[2].LodDisableDistance, 20.f);
	EXPECT_EQ(shape.getLod(0).Distance, 0.f);
	EXPECT_EQ(shape.getLod(0).ActiveBones, active({0xFF, 0xFF, 0xFF, 0xFF}));
	EXPECT_EQ(shape.getLod(1).Distance, 20.f);
	// Flags follow bone order, so the third one is the hand, which goes off at exactly 20.
	EXPECT_EQ(shape.getLod(1).ActiveBones, active({0xFF, 0xFF, 0, 0xFF}));
	EXPECT_EQ(shape.getLod(2).Distance, 50.f);
	EXPECT_EQ(shape.getLod(2).ActiveBones, active({0xFF, 0, 0, 0xFF}));

	// A level starts at its own distance inclusive: 19.9 is still level 0 and 20 is level 1. Past
	// the last distance the last level stays in force.
	const struct
	{
		float distance;
		uint32 lod;
	} cases[] = {{0, 0}, {19.9f, 0}, {20, 1}, {49, 1}, {50, 2}, {1000, 2}};
	for (const auto &[distance, lod] : cases)
		EXPECT_EQ(shape.getLodForDistance(distance), lod) << distance;

	EXPECT_EQ(shape.getBoneIdByName("hand"), 2);
	EXPECT_EQ(shape.getBoneIdByName("nose"), -1);

	CSkeletonShape inherit;
	// The son asks for no limit, but its father stops at 30, so it is cut to 30 and both share the
	// second level.
	inherit.build({bone("root", -1, 30), bone("son", 0, 0)});
	EXPECT_EQ(inherit.getBones()[1].LodDisableDistance, 30.f);
	ASSERT_EQ(inherit.getNumLods(), 2u);

	CSkeletonShape flat;
	flat.build({bone("root", -1, 0), bone("son", 0, 0)});
	ASSERT_EQ(flat.getNumLods(), 1u);
	EXPECT_EQ(flat.getLod(0).ActiveBones, active({0xFF, 0xFF}));
}

TEST(SkeletonShape, WritesVersionOneWithItsLevels)
{
	CSkeletonShape shape;
	shape.build({bone("a", -1, 0), bone("b", 0, 0), bone("c", 1, 0)});
	const auto bytes = KVTEST::written([&](IStream &s) { shape.serialize(s); });
	// A level is its version, its distance, a flag count and one byte per bone.
	EXPECT_EQ(bytes, threeBones(1) + i32(1) + hex("00 00000000") + i32(3) + hex("ffffff"));
}

TEST(SkeletonShape, StoresItsMapInNameOrderAndEachLevelWithItsDistance)
{
	// The map lists "hand" (bone 1) before "root" (bone 0); the second level switches the hand off from 20 on.
	const auto bytes = std::vector<uint8>{1} + i32(2) + boneRecord(1, "root", -1) + boneRecord(1, "hand", 0, 20) +
	                   i32(2) + str("hand") + i32(1) + str("root") + i32(0) + i32(2) + hex("00 00000000") + i32(2) +
	                   hex("ffff") + hex("00 0000a041") + i32(2) + hex("ff00");
	CSkeletonShape built;
	built.build({bone("root", -1, 0), bone("hand", 0, 20)});
	EXPECT_EQ(KVTEST::written([&](IStream &s) { built.serialize(s); }), bytes);

	// Read over a shape that held other bones and levels.
	CSkeletonShape shape;
	shape.build({bone("a", -1, 5), bone("b", 0, 0), bone("c", 1, 2)});
	read(shape, bytes);
	ASSERT_EQ(shape.getBones().size(), 2u);
	EXPECT_EQ(shape.getBones()[1].Name, "hand");
	EXPECT_EQ(shape.getBones()[1].FatherId, 0);
	EXPECT_EQ(shape.getBones()[1].LodDisableDistance, 20.f);
	EXPECT_EQ(shape.getBoneIdByName("root"), 0);
	EXPECT_EQ(shape.getBoneIdByName("hand"), 1);
	// The name map is replaced, not merged, so names from the earlier build must be gone.
	EXPECT_EQ(shape.getBoneIdByName("a"), -1);
	// The earlier build had three levels, at 0, 2 and 5, since b takes the 5 of its father. Two
	// levels show that reading drops the old ones.
	ASSERT_EQ(shape.getNumLods(), 2u);
	EXPECT_EQ(shape.getLod(0).Distance, 0.f);
	EXPECT_EQ(shape.getLod(0).ActiveBones, active({0xFF, 0xFF}));
	EXPECT_EQ(shape.getLod(1).Distance, 20.f);
	EXPECT_EQ(shape.getLod(1).ActiveBones, active({0xFF, 0}));
	EXPECT_EQ(shape.getLodForDistance(25), 1u);
}

TEST(SkeletonShape, ReadsVersionZeroWithOneLevelWhereEveryBoneIsAnimated)
{
	CSkeletonShape shape;
	read(shape, threeBones(0));
	ASSERT_EQ(shape.getBones().size(), 3u);
	EXPECT_EQ(shape.getBones()[2].Name, "c");
	EXPECT_EQ(shape.getBones()[2].FatherId, 1);
	EXPECT_EQ(shape.getBones()[2].LodDisableDistance, 0.f);
	EXPECT_EQ(shape.getBones()[2].DefaultScale.getDefaultValue(), CVector(1, 1, 1));
	ASSERT_EQ(shape.getNumLods(), 1u);
	EXPECT_EQ(shape.getLod(0).ActiveBones, active({0xFF, 0xFF, 0xFF}));

	// The box is no part of the file.
	CAxisBox box;
	shape.getAABBox(box);
	// The box spans z from 0 to 3 and x and y from -1.5 to 1.5, although all three bones rest at
	// the origin.
	EXPECT_EQ(box.Center, CVector(0, 0, 1.5f));
	EXPECT_EQ(box.HalfSize, CVector(1.5f, 1.5f, 1.5f));
}

TEST(SkeletonShape, AVersionOneFileWithoutLevelsGetsTheLevelOfDistanceZero)
{
	CSkeletonShape shape;
	// A level count of zero is accepted, and the shape then supplies a level itself, so a distance
	// lookup has something to return.
	read(shape, threeBones(1) + i32(0));
	ASSERT_EQ(shape.getNumLods(), 1u);
	EXPECT_EQ(shape.getLod(0).Distance, 0.f);
	EXPECT_EQ(shape.getLod(0).ActiveBones, active({0xFF, 0xFF, 0xFF}));
	EXPECT_EQ(shape.getLodForDistance(100), 0u);
}

TEST(SkeletonShape, RefusesIndicesOutsideItsBones)
{
	const auto lodOf = [](uint32 n)
	{ return i32(1) + hex("00 00000000") + i32(sint32(n)) + std::vector<uint8>(n, 0xFF); };
	// The name map is left empty, so the father index is the only thing that can be wrong in these
	// streams.
	const auto withFather = [](sint32 father)
	{ return std::vector<uint8>{1} + i32(2) + boneRecord(1, "a", -1) + boneRecord(1, "b", father) + i32(0); };
	// In order: a bone that is its own father, a father index 5 among two bones, a name mapped to
	// bone 1 when only bone 0 exists, and a level with two flags for three bones.
	const std::vector<uint8> cases[] = {
	    withFather(1) + lodOf(2),
	    withFather(5) + lodOf(2),
	    std::vector<uint8>{1} + i32(1) + boneRecord(1, "a", -1) + i32(1) + str("a") + i32(1) + lodOf(1),
	    threeBones(1) + lodOf(2),
	};
	for (const auto &bytes : cases)
	{
		CSkeletonShape shape;
		EXPECT_THROW(read(shape, bytes), EInvalidDataStream);
	}
	CSkeletonShape newer;
	// The single byte is the version, so the refusal has to come before anything else is read.
	EXPECT_THROW(read(newer, hex("02")), ENewerStream);
	CSkeletonShape newerLevel;
	// Levels carry a version of their own. Here the shape's version is fine and only the level's 1
	// is too new.
	EXPECT_THROW(read(newerLevel, threeBones(1) + i32(1) + hex("01 00000000") + i32(3) + hex("ffffff")), ENewerStream);
}

TEST(SkeletonShape, DamagedFilesEndInStreamErrors)
{
	CSkeletonShape shape;
	// Distances 0, 30 and 10 make several levels, so the damaged data covers bones, name map and
	// level records alike.
	shape.build({bone("a", -1, 0), bone("b", 0, 30), bone("c", 1, 10)});
	const auto valid = KVTEST::written([&](IStream &s) { shape.serialize(s); });
	KVTEST::expectDamagedDataFails(valid,
	                               [](IStream &s)
	                               {
		                               // A fresh shape for each call keeps what a failed read left
		                               // behind out of the next one.
		                               CSkeletonShape read;
		                               read.serialize(s);
		                               return true;
	                               });
}

TEST(SkeletonShape, ClipsItsBoundingSphere)
{
	CSkeletonShape shape;
	// The plane is z = 0 with its normal pointing up, and the positive side is outside. Raised by
	// 11 the sphere lies wholly outside; raised by 1 it still reaches the plane, and at -20 it is
	// inside.
	const std::vector<CPlane> above{CPlane(0, 0, 1, 0)};
	const struct
	{
		float z;
		bool visible;
	} cases[] = {{11, false}, {1, true}, {-20, true}};
	for (const auto &[z, visible] : cases)
	{
		CMatrix world;
		world.setTranslation(CVector(0, 0, z));
		EXPECT_EQ(shape.clip(above, world), visible) << z;
	}
}

TEST(SkeletonShape, IsCreatedByItsClassName)
{
	// Registration must come first, because the registry creates objects by name from what was
	// registered.
	register3dStreamableClasses();
	IClassable *object = CClassRegistry::createObject("CSkeletonShape");
	auto *shape = dynamic_cast<CSkeletonShape *>(object);
	ASSERT_NE(shape, nullptr);
	EXPECT_EQ(shape->getClassName(), "CSkeletonShape");
	// A shape has no level until it is built or read.
	EXPECT_EQ(shape->getNumLods(), 0u);
	delete object;
}

TEST(BoneBase, ReadsVersionZeroWithoutItsLodDistance)
{
	CBoneBase b;
	// A value other than 0 shows that reading version 0 resets the distance instead of leaving it
	// alone.
	b.LodDisableDistance = 7;
	CMemStream stream(true);
	KVTEST::fillReading(stream, boneRecord(0, "spine", 3));
	b.serialize(stream);
	EXPECT_EQ(b.Name, "spine");
	EXPECT_EQ(b.FatherId, 3);
	EXPECT_TRUE(b.UnheritScale);
	EXPECT_EQ(b.LodDisableDistance, 0.f);
	EXPECT_EQ(b.DefaultRotQuat.getDefaultValue(), CQuat(0, 0, 0, 1));

	CBoneBase written;
	written.Name = "spine";
	written.FatherId = 3;
	written.LodDisableDistance = 2.5f;
	// Writing uses version 1, so the distance is stored this time.
	EXPECT_EQ(KVTEST::written([&](IStream &s) { written.serialize(s); }), boneRecord(1, "spine", 3, 2.5f));
}

TEST(BoneBase, StoresEveryFieldInItsPlace)
{
	// A translation-only inverse bind pose (state 1, scale factor 1, the translation), no inherited scale, and a
	// different value in every default track: pos, roteuler, rotquat, scale, pivot.
	const auto bytes = hex("01") + str("arm") + hex("00 01000000 0000803f") + hex("0000803f 00000040 00004040") +
	                   i32(2) + hex("00") + hex("0000c842") + hex("00 00008040 00000000 00000000") +
	                   hex("00 00000000 0000a040 00000000") + hex("00 00000000 00000000 0000003f 0000803f") +
	                   hex("00 00000040 00000040 00000040") + hex("00 00000000 00000000 0000c040");
	CBoneBase b;
	b.Name = "arm";
	b.InvBindPos.setTranslation(CVector(1, 2, 3));
	b.FatherId = 2;
	// False differs from the default, so a flag that is skipped on reading would show in the
	// second bone.
	b.UnheritScale = false;
	b.LodDisableDistance = 100;
	b.DefaultPos.setDefaultValue(CVector(4, 0, 0));
	b.DefaultRotEuler.setDefaultValue(CVector(0, 5, 0));
	b.DefaultRotQuat.setDefaultValue(CQuat(0, 0, 0.5f, 1));
	b.DefaultScale.setDefaultValue(CVector(2, 2, 2));
	b.DefaultPivot.setDefaultValue(CVector(0, 0, 6));
	EXPECT_EQ(KVTEST::written([&](IStream &s) { b.serialize(s); }), bytes);

	// The second bone starts from defaults, so each value checked below must have come from the
	// bytes.
	CBoneBase r;
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	r.serialize(stream);
	EXPECT_EQ(r.Name, "arm");
	EXPECT_EQ(r.InvBindPos.getPos(), CVector(1, 2, 3));
	EXPECT_EQ(r.FatherId, 2);
	EXPECT_FALSE(r.UnheritScale);
	EXPECT_EQ(r.LodDisableDistance, 100.f);
	EXPECT_EQ(r.DefaultPos.getDefaultValue(), CVector(4, 0, 0));
	EXPECT_EQ(r.DefaultRotEuler.getDefaultValue(), CVector(0, 5, 0));
	EXPECT_EQ(r.DefaultRotQuat.getDefaultValue(), CQuat(0, 0, 0.5f, 1));
	EXPECT_EQ(r.DefaultScale.getDefaultValue(), CVector(2, 2, 2));
	EXPECT_EQ(r.DefaultPivot.getDefaultValue(), CVector(0, 0, 6));
}
