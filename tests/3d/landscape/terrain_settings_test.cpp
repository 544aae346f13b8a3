/*
 * Checks the landscape's settings, lookup tables and height field against numbers worked out by
 * hand. Tests fill fields such as the height field arrays and the tile bank directly, then ask a
 * public method for the answer, so field layout and storage order are part of what is pinned down.
 * The first tests cover light tables and height field evaluation, the middle ones cover bounds,
 * driver checks and answers for empty or out-of-range input, and the last two follow a zone
 * through a height field shift. That shift moves the control points and then refits the zone's
 * box, bias and scale, so points have to be compared after unpacking.
 */
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/visual_collision.h"
#include "kiv/3d/light/light_contribution.h"
#include "kiv/3d/light/named_point_light_array.h"
#include "kiv/3d/vegetation/tile_vegetation_desc.h"
#include "tests/3d/landscape/landscape_fixtures.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace KV3D;
using KVTEST::flatPatch;

namespace
{

bool sameColor(CRGBA a, CRGBA b)
{
	// Alpha counts too, so a table that gets the colour right but the opacity wrong still fails.
	return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A;
}

/// The cubic Bernstein weight k at u.
double bernstein(uint k, double u)
{
	// The four weights add up to 1 for any u, which is why a net of equal heights gives a flat
	// surface. k must stay below 4, since the array is indexed without a check.
	const double v = 1.0 - u;
	const double w[4] = {v * v * v, 3 * u * v * v, 3 * u * u * v, u * u * u};
	return w[k];
}

} // namespace

TEST(TerrainSettings, StaticLightTableDividesAnOverflowOverEveryChannel)
{
	CTerrain land;
	land.buildStaticLightTable(CRGBA::White, CRGBA::Black, 1.f);
	for (uint i = 0; i < 256; ++i)
	{
		// White times lumel i is shifted down by 8 bits rather than divided by 255, so full light
		// stops short of white: 255 * 255 >> 8 is 254, and lumel 128 gives 127. Alpha is not
		// scaled.
		const uint8 grey = uint8((255 * i) >> 8);
		EXPECT_TRUE(sameColor(land.ShadeColors[i], CRGBA(grey, grey, grey, 255))) << i;
	}
	EXPECT_TRUE(sameColor(land.ShadeColors[255], CRGBA(254, 254, 254, 255)));

	// (382, 127, 127) before the division by 382 at lumel 128; pure diffuse at 255.
	land.buildStaticLightTable(CRGBA(255, 0, 0), CRGBA(255, 255, 255), 2.f);
	// Clamping red alone would leave green and blue at 127 and wash the colour out. Scaling all
	// three by 255 / 382 keeps their ratio of about 3 to 1, hence 85.
	EXPECT_TRUE(sameColor(land.ShadeColors[128], CRGBA(255, 85, 85, 255)));
	EXPECT_TRUE(sameColor(land.ShadeColors[255], CRGBA(255, 0, 0, 255)));
	// Lumel 0 takes no diffuse at all, so the ambient colour comes through whole and needs no
	// scaling.
	EXPECT_TRUE(sameColor(land.ShadeColors[0], CRGBA(255, 255, 255, 255)));
}

TEST(TerrainSettings, SunContributionFollowsThePowerOfTheLumel)
{
	CVisualCollisionManager manager;
	// floor(255 * sqrt(2 i / 255)), saturated from 128 on.
	const struct
	{
		uint lumel, sun;
	} defaults[] = {{0, 0}, {1, 22}, {32, 127}, {127, 254}, {128, 255}, {255, 255}};
	// For lumel 32 the root of 64 / 255 is about 0.501, and 255 times that is 127.75, which is cut
	// to 127 and not rounded to 128.
	for (const auto &c : defaults)
		EXPECT_EQ(manager.sunContribution(uint8(c.lumel)), c.sun) << c.lumel;

	// A negative power is power 0: everything is full sun, lumel 0 too.
	manager.buildSunContributionTable(-1.f, 0.5f);
	// Lumel 0 is the telling entry: 0 to the power 0 counts as 1, whereas a negative power of 0
	// would have no finite value.
	for (uint i = 0; i < 256; ++i)
		EXPECT_EQ(manager.sunContribution(uint8(i)), 255) << i;
}

TEST(TerrainSettings, HeightFieldCellsWeighTheirControlsInStorageOrder)
{
	// Where each stored height sits in the 4 x 4 net.
	const uint place[16][2] = {{0, 0}, {0, 3}, {3, 3}, {3, 0}, {0, 1}, {0, 2}, {1, 3}, {2, 3},
	                           {3, 2}, {3, 1}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};
	// s and t differ so that a net read with its axes swapped gives other values. Height 4, for
	// instance, sits at (0, 1) and must yield 8 * 0.4219 * 0.2637, about 0.89; at (1, 0) it would
	// yield about 0.18.
	const float s = 0.25f, t = 0.625f;
	for (uint k = 0; k < 16; ++k)
	{
		CHeightFieldCell cell;
		// The other fifteen heights keep the 0 they are constructed with, so the result is the
		// weight of this one control times 8.
		cell.Heights[k] = 8.f;
		const double expected = 8.0 * bernstein(place[k][0], s) * bernstein(place[k][1], t);
		EXPECT_NEAR(cell.eval(s, t), expected, 1e-5) << k;
	}
}

TEST(TerrainSettings, HeightFieldAnswersOnlyInsideItsCells)
{
	CTerrain land;
	// With no cells there is nothing to index, and the answer is the null vector.
	EXPECT_EQ(land.sampleHeightField(3.f, 4.f), CVector::Null);

	// Two cells of 10 by 10 from (100, 200): the second one lifts its corner (0, 0) only.
	land._HeightField.resize(2);
	land._HeightField[1].Heights[0] = 4.f;
	land._HeightFieldOriginX = 100.f;
	land._HeightFieldOriginY = 200.f;
	// The sizes are stored as reciprocals: x = 110 gives (110 - 100) * 0.1 = 1, the start of the
	// second cell.
	land._HeightFieldOOSizeX = 0.1f;
	land._HeightFieldOOSizeY = 0.1f;
	land._HeightFieldWidth = 2;
	land._HeightFieldHeight = 1;
	EXPECT_NEAR(land.sampleHeightField(110.f, 200.f).z, 4.f, 1e-5);
	// Both local coordinates are 0.25, so control (0, 0) weighs 0.75 cubed along either axis. The
	// product is 0.75 to the sixth, about 0.178, and the height about 0.71.
	EXPECT_NEAR(land.sampleHeightField(112.5f, 202.5f).z, 4.0 * std::pow(0.75, 6), 1e-5);
	// This point is inside the grid but in the first cell, whose heights are all 0, so a null
	// answer alone does not tell inside from outside.
	EXPECT_EQ(land.sampleHeightField(105.f, 205.f), CVector::Null);
	// Low borders belong to the grid and high borders do not: x = 120 gives cell 2 of a width of
	// 2, and y = 210 gives row 1 of a height of 1.
	const CVector outside[] = {{99.f, 205.f, 0.f}, {105.f, 199.f, 0.f}, {120.f, 205.f, 0.f}, {105.f, 210.f, 0.f}};
	for (const CVector &p : outside)
		EXPECT_EQ(land.sampleHeightField(p.x, p.y), CVector::Null) << p.x << " " << p.y;
}

TEST(TerrainSettings, LightSettingsKeepTheirBounds)
{
	CTerrain land;
	// A null direction has no length to divide by and is stored as it is; other directions are
	// normalized, so (0, 3, 4) with length 5 becomes (0, 0.6, 0.8).
	land.setAutomaticLightDir(CVector::Null);
	EXPECT_EQ(land.SunDirection, CVector::Null);
	land.setAutomaticLightDir(CVector(0.f, 3.f, 4.f));
	EXPECT_NEAR(land.SunDirection.y, 0.6f, 1e-6);
	EXPECT_NEAR(land.SunDirection.z, 0.8f, 1e-6);
	land.enableAutomaticLighting(true);
	EXPECT_TRUE(land.LightFromSun);

	// Distances under 1 are raised to 1, while larger ones pass unchanged.
	land.setDynamicLightingMaxDistance(0.5f);
	EXPECT_EQ(land._DynamicLightMaxAttenuationEnd, 1.f);
	land.setDynamicLightingMaxDistance(42.f);
	EXPECT_EQ(land._DynamicLightMaxAttenuationEnd, 42.f);
}

TEST(TerrainSettings, AttachDriverQualifiesTheDriverOnce)
{
	// Vertex programs count when the driver has them and does not emulate them. Vegetation needs
	// that and also enough hard vertices: 59999 is too few, 65535 is enough.
	const struct
	{
		bool programs, emulated;
		uint32 hardVertices;
		bool programOk, vegetationOk;
	} cases[] = {
	    {true, false, 65535, true, true},
	    {true, false, 59999, true, false},
	    {true, true, 65535, false, false},
	    {false, false, 65535, false, false},
	};
	for (const auto &c : cases)
	{
		// The driver is declared before the landscape, which keeps a pointer to it, so it is
		// destroyed after the landscape.
		KVTEST::CRecordingDriver driver;
		driver.Caps.VertexPrograms = c.programs;
		driver.Caps.EmulatedVertexPrograms = c.emulated;
		driver.Caps.MaxHardVertices = c.hardVertices;
		CTerrain land;
		land.attachDriver(&driver);
		EXPECT_EQ(land.getDriver(), &driver);
		EXPECT_EQ(land._VertexProgramOk, c.programOk);
		EXPECT_EQ(land._VegetationDriverOk, c.vegetationOk);

		// The same driver again is not asked again.
		driver.Caps.VertexPrograms = !c.programs;
		// The capability has just been flipped, so an unchanged verdict shows that attaching the
		// same pointer skips the check.
		land.attachDriver(&driver);
		EXPECT_EQ(land._VertexProgramOk, c.programOk);
	}
}

TEST(TerrainSettings, AnEmptyLandscapeAnswersItsNeutralValues)
{
	CTerrain land;
	// The list starts with an entry to show that the call replaces the contents instead of
	// appending to them; the block keys below start with two for the same reason.
	std::vector<uint16> ids = {7};
	land.listZoneIds(ids);
	EXPECT_TRUE(ids.empty());
	EXPECT_EQ(land.findZone(3), nullptr);
	// A patch of an unknown zone counts as fully lit, so missing data does not darken what stands
	// on it.
	EXPECT_EQ(land.sampleLumel(CPatchIdent{3, 0}, CUV(0.5f, 0.5f)), 255);
	std::vector<CLightInfluenceEntry> lights;
	land.collectTileLightInfluences(CPatchIdent{3, 0}, CUV(0.5f, 0.5f), lights);
	EXPECT_TRUE(lights.empty());
	std::vector<CPatchBlockKey> keys(2);
	land.collectPatchBlocksInBox(CAxisBox(CVector::Null, CVector(100.f, 100.f, 100.f)), keys);
	EXPECT_TRUE(keys.empty());
}

TEST(TerrainSettings, TileVegetationAndDisplacementNamesStayInsideTheBank)
{
	CTerrain land;
	CTerrainTileBank &bank = land.getTileBank();
	bank._TileVector.resize(3);
	bank._TileSetVector.resize(1);
	// The seed marks the description of set 0, so it cannot be mistaken for the empty one.
	bank._TileSetVector[0]._TileVegetableDesc._Seeds[0] = 77;
	// One entry more in the cross reference than the bank has tiles: tile 3 does not exist though it names set 0.
	bank._TileXRef.resize(4);
	bank._TileXRef[0].TileSet = 4; // a set the bank does not hold
	bank._TileXRef[1].TileSet = 0;
	bank._TileXRef[2].TileSet = -1;
	bank._TileXRef[3].TileSet = 0;
	// The reference is kept because the checks below compare addresses: a failed lookup has to
	// give this very object, not an equal copy.
	const CTileVegetationDesc &empty = land.tileVegetableDescription(65535);
	EXPECT_EQ(empty._Seeds[0], 0u);
	EXPECT_EQ(&land.tileVegetableDescription(1), &bank._TileSetVector[0]._TileVegetableDesc);
	// Four ways to miss: a set past the end, a negative set, a tile past the tile vector, and a
	// tile past the cross reference.
	for (uint16 tile : {uint16(0), uint16(2), uint16(3), uint16(4)})
		EXPECT_EQ(&land.tileVegetableDescription(tile), &empty) << tile;
	// The landscape's answer and the bank's share the one empty description.
	EXPECT_EQ(&bank.getTileVegetableDesc(2), &empty);

	bank._DisplacementMap.resize(2);
	bank._DisplacementMap[1]._FileName = "rock.gtx";
	EXPECT_EQ(bank.displacementMapFileName(1), "rock.gtx");
	EXPECT_EQ(bank.displacementMapFileName(2), CTileDisplacementMap::EmptyName);
	// The largest 32-bit index must also be caught by the range check; read as a signed number it
	// would be -1 and pass a test against the size alone.
	EXPECT_EQ(bank.displacementMapFileName(0xFFFFFFFF), CTileDisplacementMap::EmptyName);
}

TEST(TerrainSettings, LightGroupFactorsScaleTheDefaultColoursOfOneGroup)
{
	std::vector<CNamedPointLight> lights(3);
	lights[0]._Name = "street";
	lights[1]._Name = "fire";
	lights[2]._Name = "street";
	for (CNamedPointLight &light : lights)
	{
		light._DefaultAmbient = CRGBA(255, 128, 0, 255);
		light._DefaultDiffuse = CRGBA(200, 100, 50, 10);
		light._DefaultSpecular = CRGBA(1, 2, 3, 4);
	}
	CNamedPointLightArray array;
	std::vector<uint32> remap;
	array.build(lights, remap);
	array.setLightGroupFactor("street", CRGBA(255, 255, 255, 255));
	// No light carries this name, so its zero factor must leave both real groups alone.
	array.setLightGroupFactor("nothing", CRGBA(0, 0, 0, 0));
	array.setLightGroupFactor("fire", CRGBA(128, 0, 64, 255));
	// Building may change the order of the lights, so they are told apart by name. For the fire
	// group, 200 * 128 >> 8 is 100, 100 * 0 is 0, 50 * 64 >> 8 is 12 and alpha 10 * 255 >> 8 is 9.
	for (const CNamedPointLight &light : array.getPointLights())
	{
		if (light._Name == "street")
		{
			// Times 255 then >> 8: 255 becomes 254.
			EXPECT_TRUE(sameColor(light.getAmbient(), CRGBA(254, 127, 0, 254)));
			EXPECT_TRUE(sameColor(light.getDiffuse(), CRGBA(199, 99, 49, 9)));
			EXPECT_TRUE(sameColor(light.getSpecular(), CRGBA(0, 1, 2, 3)));
		}
		else
			EXPECT_TRUE(sameColor(light.getDiffuse(), CRGBA(100, 0, 12, 9)));
	}
}

TEST(TerrainSettings, HeightFieldShiftsTheCopiedZoneAndRefitsItsPacking)
{
	CTerrainZone source;
	source.build(5, {flatPatch(2, 2, CVector(0.f, 0.f, 10.f), 4.f), flatPatch(2, 2, CVector(8.f, 0.f, 10.f), 4.f)},
	             {CZoneBorderVertex()}, 6);

	CTerrain land;
	CTerrainZone copy;
	// The shift is applied to the copy, so the source stays as the reference for the positions
	// before it.
	copy.assignFrom(source);
	EXPECT_EQ(copy.ZoneId, 5);
	EXPECT_EQ(copy.NumVertices, source.NumVertices);
	ASSERT_EQ(copy.getNumPatchs(), 2u);
	EXPECT_EQ(copy.BorderVertices.size(), 1u);
	EXPECT_EQ(copy.PatchBias, source.PatchBias);

	// An empty height field moves nothing.
	copy.addTerrainHeightField(land);
	const CVector before = source.Patchs[1].Vertices[2].unpack(source.PatchBias, source.PatchScale);
	EXPECT_NEAR((copy.Patchs[1].Vertices[2].unpack(copy.PatchBias, copy.PatchScale) - before).norm(), 0.f, 1e-3f);

	// One cell over the whole zone, 6 units high everywhere.
	land._HeightField.resize(1);
	// Sixteen equal controls make a constant surface, so the lift is 6 wherever a point falls
	// inside the cell. The cell runs from -10 to 30 on both axes and covers both patches.
	for (float &h : land._HeightField[0].Heights)
		h = 6.f;
	land._HeightFieldOriginX = -10.f;
	land._HeightFieldOriginY = -10.f;
	land._HeightFieldOOSizeX = 1.f / 40.f;
	land._HeightFieldOOSizeY = 1.f / 40.f;
	land._HeightFieldWidth = 1;
	land._HeightFieldHeight = 1;
	copy.addTerrainHeightField(land);
	for (uint p = 0; p < 2; ++p)
		for (uint k = 0; k < 4; ++k)
		{
			// Each side is unpacked with its own zone's bias and scale, because the shift refits
			// them and the raw 16-bit values of the two zones no longer compare.
			const CVector a = source.Patchs[p].Vertices[k].unpack(source.PatchBias, source.PatchScale);
			const CVector b = copy.Patchs[p].Vertices[k].unpack(copy.PatchBias, copy.PatchScale);
			EXPECT_NEAR(b.z - a.z, 6.f, 1e-3f) << p << " " << k;
			EXPECT_NEAR(b.x, a.x, 1e-3f);
		}
	EXPECT_NEAR(copy.BoundingBox.Center.z, source.BoundingBox.Center.z + 6.f, 1e-3f);

	// A zone without patches keeps its box.
	CTerrainZone none;
	none.BoundingBox.Center = CVector(1.f, 2.f, 3.f);
	// Without patches there are no points to fit a box around, and refitting would lose the stored
	// one.
	none.addTerrainHeightField(land);
	EXPECT_EQ(none.BoundingBox.Center, CVector(1.f, 2.f, 3.f));
}

TEST(TerrainSettings, HeightFieldRepacksTheShiftedPointsTruncatingTowardZero)
{
	// One patch, packed at scale 1 around (100, 200, 50): corners spanning 15 by 15 units at z 50, tangents at
	// (107, 207, 51), interior points at (108, 208, 53). The refit box grows every half size by 1, so x and y get
	// half size 8.5 and the scale is 8.5 / 32760: a point 7.5 units off the centre packs to 28905.88, half a unit
	// to 1927.06, and the negative ones truncate toward zero.
	const sint16 cornerXY[4][2] = {{0, 0}, {0, 15}, {15, 15}, {15, 0}};
	const sint16 packedCornerXY[4][2] = {{-28905, -28905}, {-28905, 28905}, {28905, 28905}, {28905, -28905}};
	// One scale serves all three axes, so z is packed in steps of 8.5 / 32760 as well. With the
	// cell, corner 0 lies 3 above the centre and packs to 11562.35, cut to 11562; the tangents lie
	// 2 below it and pack to -7708.
	const struct
	{
		const char *name;
		bool heightField;
		float biasZ, halfZ;
		sint16 corner0Z, cornerZ, tangentZ, interiorZ;
	} cases[] = {
	    // z from 50 to 53: centre 51.5, half size 1.5 + 1.
	    {"no height field", false, 51.5f, 2.5f, -5781, -5781, -1927, 5781},
	    // Only corner 0 lies on the cell and rises by 6: z from 50 to 56, centre 53, half size 3 + 1.
	    {"a cell under corner 0 only", true, 53.f, 4.f, 11562, -11562, -7708, 0},
	};
	for (const auto &c : cases)
	{
		CTerrain land;
		if (c.heightField)
		{
			land._HeightField.resize(1);
			for (float &h : land._HeightField[0].Heights)
				h = 6.f;
			// The cell ends at (105, 205). Corner 0 at (100, 200) is inside it, while the tangents
			// at 107 and the interior points at 108 are past its edge and stay put.
			land._HeightFieldOriginX = 90.f;
			land._HeightFieldOriginY = 190.f;
			land._HeightFieldOOSizeX = 1.f / 15.f;
			land._HeightFieldOOSizeY = 1.f / 15.f;
			land._HeightFieldWidth = 1;
			land._HeightFieldHeight = 1;
		}
		CTerrainZone zone;
		// With scale 1 the packed integers set below are plain offsets in world units from the
		// bias.
		zone.PatchBias = CVector(100.f, 200.f, 50.f);
		zone.PatchScale = 1.f;
		zone.Patchs.resize(1);
		CTerrainPatch &pa = zone.Patchs[0];
		for (uint k = 0; k < 4; ++k)
			pa.Vertices[k] = {cornerXY[k][0], cornerXY[k][1], 0};
		for (CPackedVector &t : pa.Tangents)
			t = {7, 7, 1};
		for (CPackedVector &i : pa.Interiors)
			i = {8, 8, 3};

		zone.addTerrainHeightField(land);

		// The bias becomes the centre of the refitted box: x runs from 100 to 115, so 107.5.
		EXPECT_EQ(zone.PatchBias, CVector(107.5f, 207.5f, c.biasZ)) << c.name;
		EXPECT_EQ(zone.BoundingBox.HalfSize, CVector(8.5f, 8.5f, c.halfZ)) << c.name;
		EXPECT_FLOAT_EQ(zone.PatchScale, 8.5f / 32760.f) << c.name;
		for (uint k = 0; k < 4; ++k)
		{
			EXPECT_EQ(pa.Vertices[k].x, packedCornerXY[k][0]) << c.name << " corner " << k;
			EXPECT_EQ(pa.Vertices[k].y, packedCornerXY[k][1]) << c.name << " corner " << k;
			EXPECT_EQ(pa.Vertices[k].z, k == 0 ? c.corner0Z : c.cornerZ) << c.name << " corner " << k;
		}
		for (const CPackedVector &t : pa.Tangents)
			EXPECT_TRUE(t.x == -1927 && t.y == -1927 && t.z == c.tangentZ) << c.name << " " << t.x << " " << t.z;
		for (const CPackedVector &i : pa.Interiors)
			EXPECT_TRUE(i.x == 1927 && i.y == 1927 && i.z == c.interiorZ) << c.name << " " << i.x << " " << i.z;
	}
}
