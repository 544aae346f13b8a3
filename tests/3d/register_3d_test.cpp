/*
 * Checks that the class registry can build the 3D classes from their names alone once
 * register3dStreamableClasses has run. The first test creates an object for each listed name and
 * asks it for its own class name, which catches a name tied to the wrong creator. The second looks
 * at the state of fresh objects: the bytes they write, their share names and whether their size
 * may be reduced. Both tests register for themselves, so either can run alone.
 */
#include "kiv/3d/register_3d.h"

#include "kiv/3d/animation/animated_value.h"
#include "kiv/3d/animation/track.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/misc/class_registry.h"

#include "tests/misc/stream_bytes.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KV3D;

TEST(Register3d, EveryClassIsCreatedByItsOwnName)
{
	register3dStreamableClasses();
	// Repeated calls register nothing again, so nothing throws or asserts.
	EXPECT_NO_THROW(register3dStreamableClasses());
	EXPECT_NO_THROW(register3dStreamableClasses());

	// The tracks have a list of their own because their loop also checks that each object is an
	// ITrack.
	const char *names[] = {
	    "CTrackKeyFramerTCBFloat",     "CTrackKeyFramerTCBVector",   "CTrackKeyFramerTCBQuat",
	    "CTrackKeyFramerTCBInt",       "CTrackKeyFramerTCBRGBA",     "CTrackKeyFramerBezierFloat",
	    "CTrackKeyFramerBezierVector", "CTrackKeyFramerBezierQuat",  "CTrackKeyFramerBezierInt",
	    "CTrackKeyFramerBezierRGBA",   "CTrackKeyFramerLinearFloat", "CTrackKeyFramerLinearVector",
	    "CTrackKeyFramerLinearQuat",   "CTrackKeyFramerLinearInt",   "CTrackKeyFramerLinearRGBA",
	    "CTrackKeyFramerConstFloat",   "CTrackKeyFramerConstVector", "CTrackKeyFramerConstQuat",
	    "CTrackKeyFramerConstInt",     "CTrackKeyFramerConstString", "CTrackKeyFramerConstBool",
	    "CTrackKeyFramerConstRGBA",    "CTrackDefaultFloat",         "CTrackDefaultVector",
	    "CTrackDefaultQuat",           "CTrackDefaultInt",           "CTrackDefaultString",
	    "CTrackDefaultBool",           "CTrackDefaultRGBA",          "CTrackSampledQuat",
	    "CTrackSampledVector",
	};
	for (const char *name : names)
	{
		// The registry returns a raw pointer, and the unique_ptr frees the object at the end of
		// each round.
		std::unique_ptr<IClassable> object(CClassRegistry::createObject(name));
		// A missing class ends the test here, since the next line dereferences the pointer. The
		// streamed name tells which round failed.
		ASSERT_NE(object, nullptr) << name;
		EXPECT_EQ(object->getClassName(), name);
		EXPECT_NE(dynamic_cast<ITrack *>(object.get()), nullptr) << name;
	}

	// The textures, the shapes with their geometries, and the mesh vertex programs.
	const char *others[] = {
	    "CTextureFile",
	    "CTextureBlank",
	    "CTextureMem",
	    "CTextureFont",
	    "CTextureGrouped",
	    "CTextureCube",
	    "CTextureBump",
	    "CTextureBlend",
	    "CTextureMultiFile",
	    "CMesh",
	    "CMeshGeom",
	    "CSkeletonShape",
	    "CMeshMRM",
	    "CMeshMRMGeom",
	    "CMeshMultiLod",
	    "CFlareShape",
	    "CWaterShape",
	    "CWaveMakerShape",
	    "CSegRemanenceShape",
	    "CMeshVPWindTree",
	    "CMeshVPPerPixelLight",
	};
	for (const char *name : others)
	{
		std::unique_ptr<IClassable> object(CClassRegistry::createObject(name));
		ASSERT_NE(object, nullptr) << name;
		EXPECT_EQ(object->getClassName(), name);
	}

	std::unique_ptr<IClassable> quat(CClassRegistry::createObject("CTrackDefaultQuat"));
	// Casts to references throw std::bad_cast on a wrong type, so no null check is needed. The
	// value must have length one, as (0, 0, 0, 1) has; four zeros would be no rotation at all.
	auto &value = dynamic_cast<CAnimatedValueBlendable<CQuat> &>(dynamic_cast<ITrack &>(*quat).getValue());
	EXPECT_EQ(value.Value, CQuat(0, 0, 0, 1));
}

TEST(Register3d, CreatorsBuildTheDefaultsThatStreamsAndSharingRelyOn)
{
	register3dStreamableClasses();
	const auto create = [](const char *name)
	{ return std::unique_ptr<IClassable>(CClassRegistry::createObject(name)); };

	// The per-pixel program lights specular by default: version 0, then that flag.
	auto program = create("CMeshVPPerPixelLight");
	EXPECT_EQ(KVTEST::written([&](IStream &s) { dynamic_cast<IStreamable &>(*program).serialize(s); }),
	          KVTEST::hex("00 01"));

	// A file texture needs no separate share name: setting the file name is enough for
	// makeShareName to return it.
	auto file = create("CTextureFile");
	auto &fileTexture = dynamic_cast<CTextureFile &>(*file);
	EXPECT_TRUE(fileTexture.allowsSizeReduction());
	fileTexture.setFileName("rock.tga");
	EXPECT_EQ(fileTexture.makeShareName(), "rock.tga");

	auto mem = create("CTextureMem");
	auto &memTexture = dynamic_cast<CTextureMem &>(*mem);
	// The order matters here: sharing is refused while no share name is set, and allowed once
	// setShareName has given one.
	EXPECT_FALSE(memTexture.allowsSizeReduction());
	EXPECT_FALSE(memTexture.supportSharing());
	memTexture.setShareName("#shared");
	EXPECT_TRUE(memTexture.supportSharing());
	EXPECT_EQ(memTexture.makeShareName(), "#shared");

	auto blank = create("CTextureBlank");
	auto &blankTexture = dynamic_cast<ITexture &>(*blank);
	EXPECT_EQ(blankTexture.makeShareName(), "");
	// Asking for variant 3 returns the very same object, not a new one, so nothing further has to
	// be freed here.
	EXPECT_EQ(blankTexture.makeVariantCopy(3), &blankTexture);
}
