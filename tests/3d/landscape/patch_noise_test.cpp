#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"

#include "tests/3d/landscape/landscape_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KV3D;

namespace
{

/// A lone flat 4 x 4 patch of 10-unit tiles in a landscape whose tile 0 reads displacement map 1.
struct CNoisyPatch
{
	CTerrain Land;
	CTerrainZone Zone;

	explicit CNoisyPatch(const std::vector<sint8> &map)
	{
		CTerrainTileBank &bank = Land._TileBank;
		bank._TileSetVector.resize(1);
		bank._TileVector.resize(1);
		bank._TileXRef.resize(1);
		bank._TileXRef[0].TileSet = 0;
		bank._DisplacementMap.resize(2);
		bank._DisplacementMap[1]._TileNoiseMap = map;
		for (uint32 &m : bank._TileSetVector[0]._DisplacementBitmap)
			m = 1;
		Zone.build(1, {KVTEST::flatPatch(4, 4, CVector(0.f, 0.f, 0.f), 10.f, 0)}, {});
		Zone.Landscape = &Land;
		patch().Zone = &Zone;
	}
	~CNoisyPatch() { patch().Zone = nullptr; }

	CTerrainPatch &patch() { return Zone.Patchs[0]; }
	/// The displacement along the patch normal.
	float along(float s, float t)
	{
		const CVector n = patch().unpackToCache().evalNormal(0.5f, 0.5f);
		return patch().noiseDisplacement(s, t) * n;
	}
};

} // namespace

TEST(PatchNoise, FadesToZeroOnTheBorderOfALonePatch)
{
	CNoisyPatch p(std::vector<sint8>(1024, 127));
	// Flat patch: the surface normal is a unit vector, so the displacement along it is the value times the fade.
	const struct
	{
		float x, y, expected;
	} cases[] = {
	    {2.f, 2.f, 1.f},
	    {1.f, 2.5f, 1.f},
	    {0.5f, 2.f, 0.5f},
	    {0.f, 2.f, 0.f},
	    {4.f, 1.5f, 0.f},
	    {3.75f, 2.f, 0.25f},
	    {2.f, 0.25f, 0.25f},
	    {0.f, 0.f, 0.f},
	    {4.f, 4.f, 0.f},
	    // Near a corner with its flag clear the edge fades (0.5 each) mix by distance and fade again by the larger.
	    {0.5f, 0.5f, 0.25f},
	    {0.25f, 0.75f, 0.28125f},
	};
	for (const auto &c : cases)
		EXPECT_NEAR(p.along(c.x / 4.f, c.y / 4.f), c.expected, 1e-5f) << c.x << ", " << c.y;

	// With every smooth flag set and no neighbour, the border keeps the patch's own normal.
	p.patch().Flags |= CTerrainPatch::SmoothEdgeMask;
	p.patch().CornerSmoothFlags = 0xF;
	EXPECT_NEAR(p.along(0.f, 0.5f), 1.f, 1e-5f);
	EXPECT_NEAR(p.along(0.f, 0.f), 1.f, 1e-5f);
}

TEST(PatchNoise, TurnsTheMapWithTheNoiseRotation)
{
	// The sample at tile units (1.25, 2.5) has map coordinates (5, 10).
	const struct
	{
		uint8 rotation;
		uint ms, mt;
	} cases[] = {{0, 5, 10}, {1, 22, 5}, {2, 27, 22}, {3, 10, 27}};
	for (const auto &c : cases)
	{
		std::vector<sint8> map(1024, 0);
		map[c.mt * 32 + c.ms] = 127;
		CNoisyPatch p(map);
		p.patch().NoiseRotation = c.rotation;
		EXPECT_NEAR(p.along(1.25f / 4.f, 2.5f / 4.f), 1.f, 1e-5f) << int(c.rotation);
		p.patch().NoiseRotation = uint8((c.rotation + 1) & 3);
		EXPECT_NEAR(p.along(1.25f / 4.f, 2.5f / 4.f), 0.f, 1e-5f) << int(c.rotation);
	}
}

TEST(PatchNoise, MovesTheEvaluatedSurfaceOnlyWhileTheLandscapeHasNoise)
{
	CNoisyPatch p(std::vector<sint8>(1024, 127));
	const CVector plain = p.patch().unpackToCache().eval(0.5f, 0.5f);
	EXPECT_NEAR((p.patch().evalPosition(0.5f, 0.5f) - plain).norm(), 1.f, 1e-5f);
	p.Land.enableNoise(false);
	EXPECT_NEAR((p.patch().evalPosition(0.5f, 0.5f) - plain).norm(), 0.f, 1e-6f);
}
