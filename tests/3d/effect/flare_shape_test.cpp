// The flare shape's stream form, its triangle count and its clip test by the light's position alone.
#include "kiv/3d/effect/flare_shape.h"

#include "kiv/3d/material/texture_file.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"
#include "tests/3d/mesh/mesh_fixtures.h"

#include <gtest/gtest.h>

using namespace KV3D;
using namespace KVTEST;

namespace
{

// Which optional items a hand-built flare stream carries. The defaults give a full version 2
// stream, so a test case names only what differs. Distance fade has two flags because the stream
// holds it twice: the first decides whether the view distances follow, the second is the one a
// read shape ends up with.
struct CFlareStream
{
	uint8 Version = 2;
	bool Attenuable = true;
	bool NoDistanceFadeFirst = false;
	bool NoDistanceFadeAgain = false;
	bool Dazzle = true;
};

/// A flare stream without textures whose flare i has size i + 2 and position i / 20.
std::vector<uint8> flareBytes(const CFlareStream &c)
{
	CBytes b;
	b.u8(c.Version);
	b.u8(10).u8(20).u8(30).u8(40); // colour
	b.f32(0.5f).f32(1.5f);         // persistence, spacing
	b.u8(c.Attenuable);
	// The range is present only with its flag, so without it everything that follows sits four
	// bytes earlier.
	if (c.Attenuable)
		b.f32(0.75f);
	b.u8(1); // first flare keeps its size
	// Each flare takes a null texture, its size and its position: flare 3 gives 0, 5 and 0.15.
	for (uint32 i = 0; i < 10; ++i)
		b.u64(0).f32(float(i + 2)).f32(float(i) / 20.f);
	// The flag is inverted: true means no distance fade, and then the two view distances are left
	// out.
	b.u8(c.NoDistanceFadeFirst);
	if (!c.NoDistanceFadeFirst)
		b.f32(400).f32(0.8f);
	b.u8(c.Dazzle);
	if (c.Dazzle)
		b.u8(1).u8(2).u8(3).u8(4).f32(0.25f);
	b.u8(c.NoDistanceFadeAgain);
	// Version 1 ends at the second flag; the maximum distance is then read as -1.
	if (c.Version >= 2)
		b.f32(300);
	return b.Data;
}

} // namespace

TEST(FlareShape, WritesItsVersion2FormAndReadsItBack)
{
	CFlareShape shape;
	shape.setColor(CRGBA(10, 20, 30, 40));
	shape.setPersistence(0.5f);
	shape.setFlareSpacing(1.5f);
	shape.setAttenuable(true);
	shape.setAttenuationRange(0.75f);
	shape.setFirstFlareKeepSize(true);
	for (uint i = 0; i < CFlareShape::MaxFlareNum; ++i)
	{
		shape.setSize(i, float(i + 2));
		shape.setRelativePos(i, float(i) / 20.f);
	}
	shape.setMaxViewDist(400);
	shape.setMaxViewDistRatio(0.8f);
	shape.enableDazzle(true);
	shape.setDazzleColor(CRGBA(1, 2, 3, 4));
	shape.setDazzleAttenuationRange(0.25f);
	shape.setMaxDistance(300);
	// Nothing above turns distance fade on, so the match also relies on a new shape having it.
	EXPECT_EQ(writtenBytes(shape), flareBytes({}));

	CFlareShape read;
	readBytes(read, flareBytes({}));
	EXPECT_EQ(read.getColor(), CRGBA(10, 20, 30, 40));
	EXPECT_FLOAT_EQ(read.getAttenuationRange(), 0.75f);
	EXPECT_FLOAT_EQ(read.getSize(9), 11.f);
	EXPECT_FLOAT_EQ(read.getRelativePos(3), 0.15f);
	EXPECT_FLOAT_EQ(read.getMaxViewDist(), 400.f);
	EXPECT_EQ(read.getDazzleColor(), CRGBA(1, 2, 3, 4));
	EXPECT_FLOAT_EQ(read.getMaxDistance(), 300.f);
	// Writing the read shape again covers the fields not checked one by one, such as persistence
	// and spacing.
	EXPECT_EQ(writtenBytes(read), flareBytes({}));
}

TEST(FlareShape, ReadsOptionalItemsOnlyWhenFlaggedAndKeepsTheSecondDistanceFadeFlag)
{
	const struct
	{
		CFlareStream Stream;
		bool DistanceFade;
		float MaxViewDist;
		float MaxDistance;
	} cases[] = {
	    {{.Version = 1, .Attenuable = false, .Dazzle = false}, true, 400.f, -1.f},
	    // Without distance fade the view distances are absent and keep a new shape's values.
	    {{.NoDistanceFadeFirst = true, .NoDistanceFadeAgain = true}, false, 1000.f, 300.f},
	    {{.NoDistanceFadeFirst = true, .NoDistanceFadeAgain = false}, true, 1000.f, 300.f},
	    {{.NoDistanceFadeFirst = false, .NoDistanceFadeAgain = true}, false, 400.f, 300.f},
	};
	for (const auto &c : cases)
	{
		// A fresh shape, and one that held every optional item and a texture: both end the same.
		CFlareShape fresh;
		// It starts with a view distance of 400, so the 1000 expected by the second and third
		// cases shows that reading resets absent items instead of keeping the old ones.
		CFlareShape used;
		readBytes(used, flareBytes({}));
		used.setTexture(0, new CTextureFile("flare.tga"));
		for (CFlareShape *shape : {&fresh, &used})
		{
			readBytes(*shape, flareBytes(c.Stream));
			const int v = c.Stream.Version;
			EXPECT_EQ(shape->hasDistanceFade(), c.DistanceFade) << v;
			EXPECT_FLOAT_EQ(shape->getMaxViewDist(), c.MaxViewDist) << v;
			EXPECT_FLOAT_EQ(shape->getMaxDistance(), c.MaxDistance) << v;
			EXPECT_EQ(shape->getAttenuable(), c.Stream.Attenuable);
			EXPECT_FLOAT_EQ(shape->getAttenuationRange(), c.Stream.Attenuable ? 0.75f : 1.f);
			EXPECT_EQ(shape->hasDazzle(), c.Stream.Dazzle);
			EXPECT_EQ(shape->getDazzleColor(), c.Stream.Dazzle ? CRGBA(1, 2, 3, 4) : CRGBA(0, 0, 0, 0));
			EXPECT_FLOAT_EQ(shape->getRelativePos(9), 0.45f) << "the flare table follows the optional range";
			EXPECT_EQ(shape->getTexture(0), nullptr);
		}
	}
	CFlareShape newer;
	EXPECT_THROW(readBytes(newer, flareBytes({.Version = 3})), ENewerStream);
}

TEST(FlareShape, CountsTwoTrianglesPerTexturedFlareAndClipsByTheLightAlone)
{
	CFlareShape shape;
	EXPECT_EQ(shape.getNumTriangles(0), 0.f);
	for (uint i : {0u, 3u, 9u})
		shape.setTexture(i, new CTextureFile("flare.tga"));
	// Three textured slots of two triangles each; the empty ones add nothing.
	EXPECT_EQ(shape.getNumTriangles(10), 6.f);
	EXPECT_FLOAT_EQ(shape.getRelativePos(7), 0.7f);
	EXPECT_FLOAT_EQ(shape.getSize(7), 1.f);

	// Planes x <= 5 and y >= 0: a point is inside when no plane gives a positive value.
	const std::vector<CPlane> pyramid = {CPlane(1, 0, 0, -5), CPlane(0, -1, 0, 0)};
	// (5, 0, 0) gives 5 - 5 = 0 on the first plane and 0 on the second, so a point on both counts
	// as inside; (5.5, 1, 0) gives 0.5 on the first and is clipped.
	const struct
	{
		CVector Pos;
		bool Inside;
	} cases[] = {{{0, 1, 0}, true}, {{5, 0, 0}, true}, {{5.5f, 1, 0}, false}, {{0, -0.5f, 0}, false}};
	for (const auto &c : cases)
	{
		CMatrix world;
		world.setTranslation(c.Pos);
		EXPECT_EQ(shape.clip(pyramid, world), c.Inside) << c.Pos.x << " " << c.Pos.y;
	}
}
