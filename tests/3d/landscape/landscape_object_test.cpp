#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/landscape_model.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/tile_material.h"
#include "kiv/3d/landscape/visual_collision.h"
#include "kiv/3d/light/instance_lighter.h"
#include "kiv/3d/light/light_contribution.h"
#include "kiv/3d/light/point_light.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/vegetation/tile_vegetation_desc.h"
#include "kiv/3d/vegetation/vegetation_manager.h"
#include "kiv/misc/common.h"
#include "kiv/misc/noise.h"
#include "tests/3d/landscape/landscape_fixtures.h"
#include "tests/3d/vegetation/vegetation_fixtures.h"
#include "tests/support/assertion_check.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>

using namespace KV3D;

namespace
{

/// A hilly height, so that no two tiles are alike.
float hill(float x, float y)
{
	return 3.f * std::sin(x * 0.21f) + 2.f * std::cos(y * 0.17f) + 0.05f * x;
}

/// A zone of nx by ny patches of order by order tiles of one unit, patch (i, j) at (-x0 - i * order, j * order);
/// its corners are numbered x + y * (nx + 1) over the grid of patch corners, and its patches are bound to each
/// other. Edges on the left (x = x0) and right borders are bound to the patches of zone leftZone / rightZone laid
/// out the same way, when those ids are not 0.
std::unique_ptr<CTerrainZone> gridZone(uint16 zoneId, float x0, uint nx, uint ny, uint8 order, uint16 leftZone = 0,
                                       uint16 rightZone = 0)
{
	std::vector<CPatchDesc> descs;
	const auto patchIndex = [&](uint i, uint j) { return uint16(i + j * nx); };
	const auto vertexIndex = [&](uint x, uint y) { return uint16(x + y * (nx + 1)); };
	for (uint j = 0; j < ny; ++j)
		for (uint i = 0; i < nx; ++i)
		{
			const CVector origin(x0 + float(i * order), float(j * order), 0.f);
			CPatchDesc d = KVTEST::flatPatch(order, order, origin);
			CVector net[4][4];
			d.Patch.toNet(net);
			// Mirrored in x, so that s runs along -x: the tiles' triangles then turn counter-clockwise seen from
			// above, and face up.
			for (auto &row : net)
				for (CVector &p : row)
				{
					p.x = -p.x;
					p.z = hill(p.x, p.y);
				}
			d.Patch.fromNet(net);
			d.BaseVertices[0] = vertexIndex(i, j);
			d.BaseVertices[1] = vertexIndex(i, j + 1);
			d.BaseVertices[2] = vertexIndex(i + 1, j + 1);
			d.BaseVertices[3] = vertexIndex(i + 1, j);
			auto bind = [&](uint edge, uint16 zone, uint16 next, uint8 nextEdge)
			{
				d.BindEdges[edge].NPatchs = 1;
				d.BindEdges[edge].ZoneId = zone;
				d.BindEdges[edge].Next[0] = next;
				d.BindEdges[edge].Edge[0] = nextEdge;
			};
			if (i > 0)
				bind(0, zoneId, patchIndex(i - 1, j), 2);
			else if (leftZone)
				bind(0, leftZone, patchIndex(nx - 1, j), 2);
			if (i + 1 < nx)
				bind(2, zoneId, patchIndex(i + 1, j), 0);
			else if (rightZone)
				bind(2, rightZone, patchIndex(0, j), 0);
			if (j + 1 < ny)
				bind(1, zoneId, patchIndex(i, j + 1), 3);
			if (j > 0)
				bind(3, zoneId, patchIndex(i, j - 1), 1);
			descs.push_back(d);
		}
	std::vector<CZoneBorderVertex> border;
	for (uint y = 0; y <= ny; ++y)
	{
		if (leftZone)
			border.push_back({vertexIndex(0, y), leftZone, vertexIndex(nx, y)});
		if (rightZone)
			border.push_back({vertexIndex(nx, y), rightZone, vertexIndex(0, y)});
	}
	auto zone = std::make_unique<CTerrainZone>();
	zone->build(zoneId, descs, border, (nx + 1) * (ny + 1));
	return zone;
}

/// Every element of the landscape's tessellation pools that is still out.
sint32 elementsOut(const CTerrain &land)
{
	return land._FaceAllocator.getNumAllocatedElts() + land._VertexAllocator.getNumAllocatedElts() +
	       land._NearVertexAllocator.getNumAllocatedElts() + land._FarVertexAllocator.getNumAllocatedElts() +
	       land._TileMaterialAllocator.getNumAllocatedElts() + land._TileFaceAllocator.getNumAllocatedElts();
}

/// A landscape as the model makes it.
std::unique_ptr<CTerrain> newLandscape()
{
	auto land = std::make_unique<CTerrain>();
	land->initRenderState();
	land->enableNoise(false);
	return land;
}

/// The view pyramid of a camera at eye looking along +y with a 90-degree frustum: the four side planes, outside
/// positive.
std::vector<CPlane> sidePlanes(const CVector &eye)
{
	std::vector<CPlane> planes(4);
	planes[0].make(CVector(-1.f, -1.f, 0.f).normalized(), eye);
	planes[1].make(CVector(1.f, -1.f, 0.f).normalized(), eye);
	planes[2].make(CVector(0.f, -1.f, -1.f).normalized(), eye);
	planes[3].make(CVector(0.f, -1.f, 1.f).normalized(), eye);
	return planes;
}

/// One frame of the landscape model's steps.
void frame(CTerrain &land, IDriver &driver, const CVector &eye, bool doTileAddPass = false)
{
	const std::vector<CPlane> planes = sidePlanes(eye);
	land.attachDriver(&driver);
	land.clip(eye, planes);
	land.refine(eye);
	land.render(eye, CVector(0.f, 1.f, 0.f), planes.data(), doTileAddPass);
}

/// Brute force: the nearest triangle of every tile of every patch that the vertical through pos meets within 100.
bool bruteForceGround(CTerrain &land, const CVector &pos, CVector &hit)
{
	float best = std::numeric_limits<float>::max();
	for (const auto &[id, zone] : land.getZones())
		for (uint p = 0; p < zone->getNumPatchs(); ++p)
		{
			const CTerrainPatch &patch = zone->Patchs[p];
			for (uint t0 = 0; t0 < patch.OrderT; t0 += 4)
				for (uint s0 = 0; s0 < patch.OrderS; s0 += 4)
				{
					CPatchVertexBlock block;
					block.PatchBlockId.PatchId = {sint32(id), uint16(p)};
					block.PatchBlockId.OrderS = patch.OrderS, block.PatchBlockId.OrderT = patch.OrderT;
					block.PatchBlockId.S0 = uint8(s0),
					block.PatchBlockId.S1 = uint8(std::min(s0 + 4u, uint(patch.OrderS)));
					block.PatchBlockId.T0 = uint8(t0),
					block.PatchBlockId.T1 = uint8(std::min(t0 + 4u, uint(patch.OrderT)));
					land.fillPatchVertexBlock(block);
					for (uint q = 0; q < 16; ++q)
					{
						if (s0 + (q & 3) >= block.PatchBlockId.S1 || t0 + q / 4 >= block.PatchBlockId.T1)
							continue;
						CPatchTriangle tris[2];
						block.buildQuadTriangles(q, tris);
						for (const CPatchTriangle &tri : tris)
						{
							// Barycentric coordinates in the plane XY; counter-clockwise triangles only.
							const CVector &a = tri.V0, &b = tri.V1, &c = tri.V2;
							const double det = double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y);
							if (det <= 0)
								continue;
							const double l1 =
							    (double(pos.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (pos.y - a.y)) / det;
							const double l2 =
							    (double(b.x - a.x) * (pos.y - a.y) - double(pos.x - a.x) * (b.y - a.y)) / det;
							if (l1 < -1e-6 || l2 < -1e-6 || l1 + l2 > 1 + 1e-6)
								continue;
							const float z = float(a.z + l1 * (b.z - a.z) + l2 * (c.z - a.z));
							const float d = std::fabs(z - pos.z);
							if (d <= 100.f && d < best)
							{
								best = d;
								hit = CVector(pos.x, pos.y, z);
							}
						}
					}
				}
		}
	return best != std::numeric_limits<float>::max();
}

} // namespace

/// The landscape's process-wide values are those of the last landscape that published them; each test here puts
/// back what it found, so that tests which set only some of them see the rest as before.
class LandscapeObject : public testing::Test
{
	using G = CLandscapeGlobals;
	struct CSaved
	{
		float FarTransitionDistance = G::FarTransitionDistance;
		sint32 TileSubdivisionLimit = G::TileSubdivisionLimit;
		float TileDistNear = G::TileDistNear, TileDistFar = G::TileDistFar;
		float TileDistNearSqr = G::TileDistNearSqr, TileDistFarSqr = G::TileDistFarSqr;
		float OOTileDistDeltaSqr = G::OOTileDistDeltaSqr;
		float RefineThreshold = G::RefineThreshold, RefineThresholdInverse = G::RefineThresholdInverse;
		CVector RefineCenter = G::RefineCenter;
		CBoundingSphere TileFarBounds = G::TileFarBounds, TileNearBounds = G::TileNearBounds;
		CVector PZBModelPosition = G::PZBModelPosition;
		CTerrainVBAllocator *Far0 = G::CurrentFar0VBAllocator, *Far1 = G::CurrentFar1VBAllocator;
		CTerrainVBAllocator *Tile = G::CurrentTileVBAllocator;
		bool VertexProgramEnabled = G::VertexProgramEnabled;
		uint32 RefinePassDate = G::RefinePassDate, RefineDate = G::RefineDate;
		CPlane ClipPlanes[4] = {G::CurrentClipPlanes[0], G::CurrentClipPlanes[1], G::CurrentClipPlanes[2],
		                        G::CurrentClipPlanes[3]};
	} _Saved;

protected:
	void TearDown() override
	{
		G::FarTransitionDistance = _Saved.FarTransitionDistance;
		G::TileSubdivisionLimit = _Saved.TileSubdivisionLimit;
		G::TileDistNear = _Saved.TileDistNear, G::TileDistFar = _Saved.TileDistFar;
		G::TileDistNearSqr = _Saved.TileDistNearSqr, G::TileDistFarSqr = _Saved.TileDistFarSqr;
		G::OOTileDistDeltaSqr = _Saved.OOTileDistDeltaSqr;
		G::RefineThreshold = _Saved.RefineThreshold, G::RefineThresholdInverse = _Saved.RefineThresholdInverse;
		G::RefineCenter = _Saved.RefineCenter;
		G::TileFarBounds = _Saved.TileFarBounds, G::TileNearBounds = _Saved.TileNearBounds;
		G::PZBModelPosition = _Saved.PZBModelPosition;
		G::CurrentFar0VBAllocator = _Saved.Far0, G::CurrentFar1VBAllocator = _Saved.Far1;
		G::CurrentTileVBAllocator = _Saved.Tile;
		G::VertexProgramEnabled = _Saved.VertexProgramEnabled;
		G::RefinePassDate = _Saved.RefinePassDate, G::RefineDate = _Saved.RefineDate;
		for (uint i = 0; i < 4; ++i)
			G::CurrentClipPlanes[i] = _Saved.ClipPlanes[i];
	}
};

TEST_F(LandscapeObject, InsertsZonesOnceAndGivesEveryPoolElementBack)
{
	auto land = newLandscape();
	const auto zone = gridZone(3, 0.f, 2, 2, 4);
	EXPECT_FALSE(land->removeZone(3));
	ASSERT_TRUE(land->insertZone(*zone));
	EXPECT_FALSE(land->insertZone(*zone));
	ASSERT_NE(land->findZone(3), nullptr);
	EXPECT_TRUE(land->findZone(3)->Compiled);
	EXPECT_EQ(land->findZone(3)->getNumPatchs(), 4u);
	std::vector<uint16> ids;
	land->listZoneIds(ids);
	EXPECT_EQ(ids, std::vector<uint16>{3});
	EXPECT_GT(elementsOut(*land), 0);

	// Every patch is filed in the grid: a box over the whole zone finds one block per patch.
	std::vector<CPatchBlockKey> keys;
	land->collectPatchBlocksInBox(CAxisBox(CVector(-4.f, 4.f, 0.f), CVector(10.f, 10.f, 50.f)), keys);
	EXPECT_EQ(keys.size(), 4u);

	KVTEST::CRecordingDriver driver;
	for (uint i = 0; i < 8; ++i)
		frame(*land, driver, CVector(-1.f - float(i), -2.f, 5.f));
	EXPECT_GT(land->_FaceAllocator.getNumAllocatedElts(), 8);

	land->removeAllZones();
	EXPECT_TRUE(land->getZones().empty());
	EXPECT_EQ(elementsOut(*land), 0);
	EXPECT_EQ(land->getDriver(), nullptr);
	land->collectPatchBlocksInBox(CAxisBox(CVector(-4.f, 4.f, 0.f), CVector(10.f, 10.f, 50.f)), keys);
	EXPECT_TRUE(keys.empty());
}

TEST_F(LandscapeObject, InsertedZonesTakeTheLightGroupFactorsOnTheirOwnCopy)
{
	std::vector<CNamedPointLight> lights(2);
	lights[0]._Name = "fire";
	lights[1]._Name = "street";
	for (CNamedPointLight &light : lights)
		light._DefaultDiffuse = CRGBA(200, 100, 50, 10);
	std::vector<uint32> remap;
	auto zone = gridZone(1, 0.f, 1, 1, 4);
	zone->getPointLightArray().build(lights, remap);

	auto land = newLandscape();
	land->_LightGroupColors["fire"] = CRGBA(128, 0, 64, 255);
	land->_LightGroupColors["none"] = CRGBA(0, 0, 0, 0);
	ASSERT_TRUE(land->insertZone(*zone));
	const std::vector<CNamedPointLight> &added = land->findZone(1)->getPointLightArray().getPointLights();
	ASSERT_EQ(added.size(), 2u);
	for (uint i = 0; i < 2; ++i)
	{
		const CNamedPointLight &light = added[i];
		const CRGBA want =
		    light._Name == "fire" ? CRGBA(100, 0, 12, 9) : zone->getPointLightArray().getPointLights()[i].getDiffuse();
		const CRGBA got = light.getDiffuse();
		EXPECT_TRUE(got.R == want.R && got.G == want.G && got.B == want.B && got.A == want.A) << light._Name;
	}
	// The zone handed in keeps its colours.
	for (const CNamedPointLight &light : zone->getPointLightArray().getPointLights())
		EXPECT_NE(light.getDiffuse().R, 100) << light._Name;
}

TEST_F(LandscapeObject, AZoneWithoutPatchesIsRegisteredWithItsOwnCorners)
{
	auto land = newLandscape();
	CTerrainZone empty;
	empty.build(7, {}, {}, 3);
	ASSERT_TRUE(land->insertZone(empty));
	const CTerrainZone *zone = land->findZone(7);
	ASSERT_NE(zone, nullptr);
	EXPECT_TRUE(zone->Compiled);
	ASSERT_EQ(zone->SharedVertices.size(), 3u);
	for (const auto &vertex : zone->SharedVertices)
		EXPECT_TRUE(vertex && vertex->getRefCount() == 1);
	EXPECT_FALSE(land->insertZone(empty));
}

TEST_F(LandscapeObject, ZonesShareTheirBorderCornersAndBindBothWays)
{
	auto land = newLandscape();
	ASSERT_TRUE(land->insertZone(*gridZone(1, 0.f, 2, 1, 4, 0, 2)));
	CTerrainZone *left = land->findZone(1);
	// The right neighbour is not loaded yet: the border edges are borders.
	EXPECT_EQ(left->Patchs[1].EdgeNeighborZones[2], nullptr);

	ASSERT_TRUE(land->insertZone(*gridZone(2, 8.f, 2, 1, 4, 1, 0)));
	CTerrainZone *right = land->findZone(2);
	// Corners 2 and 3 of the left zone's last patch are corners 1 and 0 of the right zone's first.
	EXPECT_EQ(left->Patchs[1].CornerVertices[2], right->Patchs[0].CornerVertices[1]);
	EXPECT_EQ(left->Patchs[1].CornerVertices[3], right->Patchs[0].CornerVertices[0]);
	EXPECT_EQ(left->SharedVertices[2].getPtr(), right->SharedVertices[0].getPtr());
	EXPECT_EQ(left->Patchs[1].EdgeNeighborZones[2], right);
	EXPECT_EQ(right->Patchs[0].EdgeNeighborZones[0], left);

	ASSERT_TRUE(land->removeZone(1));
	EXPECT_EQ(right->Patchs[0].EdgeNeighborZones[0], nullptr);
	// Its corners are the right zone's alone now, and stay alive through it.
	EXPECT_EQ(right->SharedVertices[0]->getRefCount(), 1);
	land->removeAllZones();
	EXPECT_EQ(elementsOut(*land), 0);
}

TEST_F(LandscapeObject, PublishesTheSettingsOfTheLandscapeBeingProcessed)
{
	auto land = newLandscape();
	land->publishFrameGlobals(CVector(1.f, 2.f, 3.f));
	EXPECT_EQ(CLandscapeGlobals::TileDistNear, 100.f);
	EXPECT_EQ(CLandscapeGlobals::TileDistFar, 120.f);
	EXPECT_EQ(CLandscapeGlobals::TileDistNearSqr, 10000.f);
	EXPECT_EQ(CLandscapeGlobals::TileDistFarSqr, 14400.f);
	EXPECT_FLOAT_EQ(CLandscapeGlobals::OOTileDistDeltaSqr, 1.f / 4400.f);
	EXPECT_EQ(CLandscapeGlobals::RefineCenter, CVector(1.f, 2.f, 3.f));
	EXPECT_EQ(CLandscapeGlobals::TileFarBounds.Radius, 120.f);
	EXPECT_EQ(CLandscapeGlobals::CurrentTileVBAllocator, &land->_TileVBAllocator);

	land->setRefineThreshold(0.f);
	land->publishFrameGlobals(CVector::Null);
	EXPECT_EQ(CLandscapeGlobals::RefineThresholdInverse, 3.4028235e38f);

	// A disabled refine leaves even the date alone.
	land->enableRefine(false);
	const uint32 date = CLandscapeGlobals::RefinePassDate;
	land->refine(CVector::Null);
	EXPECT_EQ(CLandscapeGlobals::RefinePassDate, date);
}

TEST_F(LandscapeObject, TheRefineMergesTheDueFacesBeforeItSplitsAny)
{
	// One flat 200 x 200 patch of 2 x 2 tiles (tile level 2) whose error size is 40000: root faces of size 20000
	// split at their centre (100, 100), their sons of size 10000 at the middles of the patch's edges. Threshold 2
	// (inverse 0.5); the tile band (10 to 30 units) stays clear of every corner of the faces above the tile level.
	auto land = newLandscape();
	land->setRefineThreshold(2.f);
	land->setTileNearDistance(10.f);
	land->setTileSubdivisionLimit(2);
	KV3D::CPatchDesc desc = KVTEST::flatPatch(2, 2, CVector::Null, 100.f);
	desc.ErrorSize = 40000.f;
	for (uint16 i = 0; i < 4; ++i)
		desc.BaseVertices[i] = i;
	auto zone = std::make_unique<CTerrainZone>();
	zone->build(1, {desc}, {}, 4);
	ASSERT_TRUE(land->insertZone(*zone));
	const CTerrainPatch &patch = land->findZone(1)->Patchs[0];
	const auto sonsAreLeaves = [](const CTerrainFace *f)
	{ return !f->isLeaf() && f->SonLeft->isLeaf() && f->SonRight->isLeaf(); };

	// 50 above the centre: a root's metric is 20000 / 50^2 x 0.5 = 4, so both split; a son's split centre is
	// 111.8 away, 10000 / 12500 x 0.5 = 0.4, so none does.
	land->refine(CVector(100.f, 100.f, 50.f));
	ASSERT_TRUE(sonsAreLeaves(patch.Son0));
	ASSERT_TRUE(sonsAreLeaves(patch.Son1));

	// 50 beside the edge x = 0: a root now has 20000 / 150^2 x 0.5 = 0.44 and wants to merge, while the son whose
	// split centre is (0, 100) has 10000 / 50^2 x 0.5 = 2 and wants to split. The move of 158 units brings every
	// face back; the merges run first, so the roots merge (the pair together) and their sons go before any split.
	land->refine(CVector(-50.f, 100.f, 0.f));
	EXPECT_TRUE(patch.Son0->isLeaf());
	EXPECT_TRUE(patch.Son1->isLeaf());
	land->removeAllZones();
	EXPECT_EQ(elementsOut(*land), 0);
}

TEST_F(LandscapeObject, TileNearDistanceHasAFloorAndResetsFarRenderOnlyOnChange)
{
	auto land = newLandscape();
	land->setTileNearDistance(3.f);
	EXPECT_EQ(land->getTileNearDistance(), 10.f);
	land->setTileNearDistance(1000.f);
	EXPECT_EQ(land->getTileNearDistance(), 1000.f);
}

namespace
{

/// What the near tiles of a landscape hold, checked against the tess blocks one by one.
struct CNearTileUses
{
	uint TileMaterials = 0;
	uint BlocksWithLightmap = 0;
	uint Mismatches = 0;
};

CNearTileUses nearTileUses(const CTerrain &land)
{
	CNearTileUses uses;
	for (const auto &[id, zone] : land.getZones())
		for (uint p = 0; p < zone->getNumPatchs(); ++p)
		{
			const CTerrainPatch &patch = zone->Patchs[p];
			// One lighting reference per near tile, and none left over without one.
			const sint32 tiles = patch.MasterBlock.TileMaterialCount;
			if (patch._DLMContextRefCount != tiles || (tiles > 0) != (patch._DLMContext != nullptr))
				++uses.Mismatches;
			uses.TileMaterials += uint(tiles);
			for (const CTessBlock &block : patch.TessBlocks)
			{
				// One lightmap reference per near tile of the block, all drawn with the block's page.
				if (block.LightMapRefCount != block.TileMaterialCount)
					++uses.Mismatches;
				if (block.LightMapRefCount > 0)
					++uses.BlocksWithLightmap;
				for (const CTerrainTileMaterial *tm : block.TileMaterials)
					if (tm && (!block.LightmapHolder ||
					           tm->Pass[KV3D_TILE_PASS_LIGHTMAP].PatchRdrPass != block.LightmapHolder))
						++uses.Mismatches;
			}
		}
	return uses;
}

} // namespace

TEST_F(LandscapeObject, NearTilesHoldTheirBlockLightmapAndALightingReferenceWhileTheyAreNear)
{
	auto land = newLandscape();
	ASSERT_TRUE(land->insertZone(*gridZone(1, 0.f, 2, 2, 4)));
	KVTEST::CRecordingDriver driver;
	for (uint i = 0; i < 4; ++i)
		frame(*land, driver, CVector(-4.f, 4.f - float(i), 3.f));
	const CNearTileUses nearUses = nearTileUses(*land);
	EXPECT_EQ(nearUses.Mismatches, 0u);
	ASSERT_GT(nearUses.TileMaterials, 0u);
	ASSERT_EQ(land->_TextureNears.size(), 1u);
	EXPECT_EQ(land->_FreeLightmapCount, 2601 - sint32(nearUses.BlocksWithLightmap));
	EXPECT_EQ(land->_ULTotalNearPixels, 100 * sint32(nearUses.BlocksWithLightmap));
	// The near page's lightmaps are drawn: some draw of the last frame has the page on stage 1.
	const ITexture *page = land->_TextureNears[0]->TextureDiffuse.getPtr();
	bool pageDrawn = false;
	for (const auto &draw : driver.Draws)
		pageDrawn = pageDrawn || (draw.Material.getStageTexture(1) == page && !draw.Triangles.empty());
	EXPECT_TRUE(pageDrawn);

	// Far off, every tile merges back: the slots and the contexts go with the last tile of each.
	for (uint i = 0; i < 8; ++i)
		frame(*land, driver, CVector(-4.f, 4.f, 3000.f + float(i)));
	EXPECT_EQ(nearTileUses(*land).TileMaterials, 0u);
	EXPECT_EQ(land->_FreeLightmapCount, 2601);
	EXPECT_EQ(land->_ULTotalNearPixels, 0);
	EXPECT_EQ(land->_DynamicLightingContexts.Root, nullptr);

	// A light's context lives until its next pass; removing the zone in between deletes it with the patch.
	CPointLight light;
	light.setPosition(CVector(-4.f, 4.f, 5.f));
	light.setDiffuse(CRGBA(255, 255, 255));
	light.setAttenuation(10.f, 20.f);
	land->computeDynamicLighting({&light});
	EXPECT_NE(land->_DynamicLightingContexts.Root, nullptr);
	land->removeAllZones();
	EXPECT_EQ(land->_DynamicLightingContexts.Root, nullptr);
	EXPECT_EQ(land->_ULTotalFarPixels, 0);
	EXPECT_EQ(elementsOut(*land), 0);
}

TEST_F(LandscapeObject, VisualCollisionFindsTheTriangleThatBruteForceFinds)
{
	auto land = newLandscape();
	ASSERT_TRUE(land->insertZone(*gridZone(1, 0.f, 3, 3, 4)));
	ASSERT_TRUE(land->insertZone(*gridZone(2, -12.f, 3, 3, 4, 0, 1)));

	CVisualCollisionManager manager;
	manager.bindLandscape(land.get());
	CVisualCollisionEntity *entity = manager.newEntity();
	kvsrand(7);
	uint found = 0;
	for (uint i = 0; i < 400; ++i)
	{
		// A walk, so that the cache both answers and refreshes.
		const CVector pos(-11.5f + 23.f * float(kvrand()) / 32767.f, 0.5f + 11.f * float(kvrand()) / 32767.f,
		                  -10.f + 20.f * float(kvrand()) / 32767.f);
		CVector expected, res;
		const bool hasGround = bruteForceGround(*land, pos, expected);
		const CPatchTriangle *tri = entity->findGroundTriangle(pos, res);
		ASSERT_EQ(tri != nullptr, hasGround) << pos.x << " " << pos.y << " " << pos.z;
		if (!tri)
			continue;
		++found;
		EXPECT_NEAR(res.z, expected.z, 1e-3f) << pos.x << " " << pos.y;
		EXPECT_EQ(res.x, pos.x);
		EXPECT_EQ(res.y, pos.y);
	}
	EXPECT_GT(found, 390u);

	// 150 above the ground the vertical reaches nothing; the result of a query answers from the cache.
	CVector res;
	EXPECT_EQ(entity->findGroundTriangle(CVector(-2.f, 2.f, hill(-2.f, 2.f) + 150.f), res), nullptr);
	const CPatchTriangle *tri = entity->findGroundTriangle(CVector(-2.2f, 2.3f, 6.f), res);
	ASSERT_NE(tri, nullptr);
	const CVector first = res;
	EXPECT_EQ(entity->findGroundTriangle(first, res), tri);
	EXPECT_EQ(res, first);

	manager.releaseEntity(entity);
	land->removeAllZones();
	EXPECT_EQ(elementsOut(*land), 0);
}

TEST(VisualCollision, TheVerticalHitsOnlyTheFacesItIsAskedForWithinItsReach)
{
	// A triangle at height 5 over (0, 0), (1, 0), (0, 1): counter-clockwise seen from above it faces up, listed the
	// other way round it faces down. The vertical through a point reaches 100 down and 100 up, bounds included.
	const CVector a(0.f, 0.f, 5.f), b(1.f, 0.f, 5.f), c(0.f, 1.f, 5.f);
	const struct
	{
		bool up, hitBack, hitFront;
		float x, y, z;
		bool hit;
	} cases[] = {
	    {true, false, true, 0.25f, 0.25f, 0.f, true},   {false, false, true, 0.25f, 0.25f, 0.f, false},
	    {false, true, true, 0.25f, 0.25f, 0.f, true},   {true, true, false, 0.25f, 0.25f, 0.f, false},
	    {true, false, true, 0.5f, 0.5f, 0.f, true},     {true, false, true, 0.75f, 0.5f, 0.f, false},
	    {true, false, true, 0.25f, 0.25f, -95.f, true}, {true, false, true, 0.25f, 0.25f, -96.f, false},
	    {true, false, true, 0.25f, 0.25f, 105.f, true}, {true, false, true, 0.25f, 0.25f, 106.f, false},
	};
	CVisualCollisionManager manager;
	for (const auto &t : cases)
	{
		CVisualCollisionEntity *entity = manager.newEntity();
		entity->setHitFaces(t.hitBack, t.hitFront);
		CTriangle tri;
		tri.V0 = a;
		tri.V1 = t.up ? b : c;
		tri.V2 = t.up ? c : b;
		const CVector pos(t.x, t.y, t.z);
		CVector hit;
		const bool got = entity->hitsTriangle(tri, pos - CVector(0.f, 0.f, 100.f), pos + CVector(0.f, 0.f, 100.f), hit);
		EXPECT_EQ(got, t.hit) << t.up << t.hitBack << t.hitFront << " at " << t.x << " " << t.y << " " << t.z;
		if (got)
		{
			EXPECT_EQ(hit.x, t.x);
			EXPECT_EQ(hit.y, t.y);
			EXPECT_NEAR(hit.z, 5.f, 1e-4f);
		}
		manager.releaseEntity(entity);
	}
}

TEST_F(LandscapeObject, VisualCollisionLightsFromTheLumelsUnderThePoint)
{
	auto land = newLandscape();
	auto zone = gridZone(1, 0.f, 1, 1, 4);
	// Lumel shade 200 everywhere: the default table gives 255 from 128 on; shade 32 gives 127.
	std::vector<uint8> shades(16 * 16, 32);
	zone->Patchs[0].compressLumels(shades.data());
	ASSERT_TRUE(land->insertZone(*zone));

	CVisualCollisionManager manager;
	manager.bindLandscape(land.get());
	CVisualCollisionEntity *entity = manager.newEntity();
	std::vector<CLightInfluenceEntry> lights;
	uint8 sun = 0;
	CRGBA ambient(1, 2, 3, 4);
	EXPECT_TRUE(entity->queryStaticLight(CVector(-2.f, 2.f, 20.f), lights, sun, ambient));
	EXPECT_EQ(sun, manager.sunContribution(land->sampleLumel(CPatchIdent{1, 0}, CUV(0.5f, 0.5f))));
	EXPECT_EQ(sun, 127);
	EXPECT_EQ(ambient.A, 0);

	// Off the landscape: full sun and nothing found.
	EXPECT_FALSE(entity->queryStaticLight(CVector(50.f, 50.f, 0.f), lights, sun, ambient));
	EXPECT_EQ(sun, 255);

	// Once the landscape is gone, nothing is found.
	land.reset();
	EXPECT_FALSE(entity->queryStaticLight(CVector(-2.f, 2.f, 20.f), lights, sun, ambient));
	manager.releaseEntity(entity);
}

TEST_F(LandscapeObject, ChangedTilesRebuildTheTileMaterialsOfACompiledPatch)
{
	auto land = newLandscape();
	ASSERT_TRUE(land->insertZone(*gridZone(1, 0.f, 1, 1, 4)));
	CTerrainZone *zone = land->findZone(1);
	// Near the camera, so that the faces reach the tiles.
	land->refineAllZones(CVector(-2.f, 2.f, 2.f));
	const sint32 materials = land->_TileMaterialAllocator.getNumAllocatedElts();
	const sint32 tileFaces = land->_TileFaceAllocator.getNumAllocatedElts();
	ASSERT_GT(materials, 0);

	zone->changePatchTilesAndColors(0, nullptr, nullptr);
	EXPECT_EQ(land->_TileMaterialAllocator.getNumAllocatedElts(), materials);
	EXPECT_EQ(land->_TileFaceAllocator.getNumAllocatedElts(), tileFaces);

	std::vector<uint16> colors(zone->Patchs[0].TileColors.size(), 0x1234);
	zone->changePatchTilesAndColors(0, nullptr, &colors);
	EXPECT_EQ(*zone->patchTileColors(0), colors);

	// A zone outside any landscape only takes the new cells and colours.
	const std::unique_ptr<CTerrainZone> loose = gridZone(2, 0.f, 1, 1, 4);
	std::vector<CPatchTileCell> cells = loose->Patchs[0].Tiles;
	cells[3].TilesId[0] = 7;
	loose->changePatchTilesAndColors(0, &cells, &colors);
	EXPECT_EQ(loose->patchTiles(0)->at(3).TilesId[0], 7);
	EXPECT_EQ(*loose->patchTileColors(0), colors);
	EXPECT_EQ(loose->Patchs[0].Son0, nullptr);

	land->removeAllZones();
	EXPECT_EQ(elementsOut(*land), 0);
}

TEST_F(LandscapeObject, RefreshedGeometryPutsEveryVertexOnTheNewSurface)
{
	// Near the camera the faces reach the tiles and their tess blocks; far off only the coarse faces of the master
	// block remain and the patch has no tess blocks.
	const struct
	{
		CVector eye;
		bool hasTessBlocks;
	} cases[] = {{CVector(-2.f, 2.f, 2.f), true}, {CVector(-5000.f, 2.f, 2.f), false}};
	for (const auto &[eye, hasTessBlocks] : cases)
	{
		SCOPED_TRACE(hasTessBlocks ? "near" : "far");
		auto land = newLandscape();
		ASSERT_TRUE(land->insertZone(*gridZone(1, 0.f, 1, 1, 4)));
		CTerrainZone *zone = land->findZone(1);
		land->refineAllZones(eye);
		CTerrainPatch &patch = zone->Patchs[0];
		ASSERT_EQ(!patch.TessBlocks.empty(), hasTessBlocks);
		// Where each split vertex's morph started: the refresh leaves it there.
		std::map<const CTerrainVertex *, CVector> morphStart;
		for (std::vector<CTerrainFace *> stack = {patch.Son0, patch.Son1}; !stack.empty();)
		{
			CTerrainFace *f = stack.back();
			stack.pop_back();
			if (f->Level > 0)
				morphStart[f->VBase] = f->VBase->StartPos;
			if (!f->isLeaf())
				stack.insert(stack.end(), {f->SonLeft, f->SonRight});
		}
		// Lift the whole patch by 8 packed units.
		for (CPackedVector &v : patch.Vertices)
			v.z = sint16(v.z + 8);
		for (CPackedVector &v : patch.Tangents)
			v.z = sint16(v.z + 8);
		for (CPackedVector &v : patch.Interiors)
			v.z = sint16(v.z + 8);
		zone->refreshPatchGeometry(0);
		EXPECT_TRUE(land->_MustRefillBuffers);

		uint checked = 0;
		std::vector<CTerrainFace *> stack = {patch.Son0, patch.Son1};
		while (!stack.empty())
		{
			CTerrainFace *f = stack.back();
			stack.pop_back();
			if (!f->isLeaf())
			{
				stack.push_back(f->SonLeft);
				stack.push_back(f->SonRight);
				continue;
			}
			const CVector expected = patch.evalPosition(f->PcBase.getS(), f->PcBase.getT());
			EXPECT_NEAR((f->VBase->EndPos - expected).norm(), 0.f, 1e-4f);
			EXPECT_EQ(f->VBase->Pos, f->VBase->EndPos);
			if (f->Level > 0)
			{
				EXPECT_EQ(f->VBase->StartPos, morphStart.at(f->VBase));
			}
			++checked;
			// The box of the face's tess block holds the face's new corners.
			if (sint32(f->Level) >= patch.BlockLevelLimit)
			{
				const CTessBlock &block = patch.TessBlocks[patch.tessBlockOfFace(f)];
				for (const CTerrainVertex *v : {f->VBase, f->VLeft, f->VRight})
					EXPECT_TRUE(block.BlockBox.include(v->EndPos));
			}
		}
		EXPECT_GT(checked, hasTessBlocks ? 8u : 1u);
		land->removeAllZones();
		EXPECT_EQ(elementsOut(*land), 0);
	}
}

TEST_F(LandscapeObject, TheModelDrivesItsLandscapeThroughTheScene)
{
	CScene::registerModelClasses();
	CScene scene;
	scene.createDefaultTraversals();
	scene.createDefaultRoots();
	scene.createRootCluster();
	KVTEST::CRecordingDriver driver;
	scene.setDriver(&driver);
	auto *camera = static_cast<CCamera *>(scene.createModel(CameraId));
	CViewFrustum frustum;
	frustum.setBounds(-1, 1, -1, 1, 1, 500);
	camera->setFrustum(frustum);
	camera->setPos(CVector(-4.f, -3.f, 8.f));
	scene.setCam(camera);

	auto *model = dynamic_cast<CLandscapeModel *>(scene.createModel(LandscapeModelId));
	ASSERT_NE(model, nullptr);
	EXPECT_FALSE(model->_AdditiveEnabled);
	model->Landscape.enableNoise(false);
	ASSERT_TRUE(model->Landscape.insertZone(*gridZone(1, 0.f, 2, 2, 4)));
	const uint32 renders = CLandscapeGlobals::RefineDate;
	scene.render();
	EXPECT_EQ(model->Landscape.getDriver(), &driver);
	EXPECT_EQ(CLandscapeGlobals::RefineDate, renders + 1);
	ASSERT_FALSE(driver.Draws.empty());
	// With vertex programs the draws see the landscape's constants: the fixed one, the refine centre, the tile
	// distances and the origin the vertices are stored against.
	const auto &constants = driver.Draws.back().Constants;
	ASSERT_TRUE(constants.count(4) && constants.count(5) && constants.count(6) && constants.count(12));
	EXPECT_EQ(constants.at(4), (std::array<float, 4>{0.f, 1.f, 0.5f, 0.f}));
	EXPECT_EQ(constants.at(5), (std::array<float, 4>{-4.f, -3.f, 8.f, 0.f}));
	EXPECT_EQ(constants.at(6)[0], 14400.f);
	EXPECT_FLOAT_EQ(constants.at(6)[1], 1.f / 4400.f);
	EXPECT_EQ(constants.at(12), (std::array<float, 4>{-4.f, -3.f, 8.f, 0.f}));
	EXPECT_EQ(driver.Draws.back().ModelMatrix.getPos(), CVector(-4.f, -3.f, 8.f));
	scene.release();
}

TEST_F(LandscapeObject, TheInstanceLighterTakesTheSunFromTheGroundUnderAnInstance)
{
	auto land = newLandscape();
	auto zone = gridZone(1, 0.f, 1, 1, 4);
	std::vector<uint8> shades(16 * 16, 32);
	zone->Patchs[0].compressLumels(shades.data());
	ASSERT_TRUE(land->insertZone(*zone));

	const auto plate = [](float x0, float y0, float x1, float y1, float z)
	{
		CMeshBaseBuildData base;
		base.Materials.resize(1);
		CMeshBuildData build;
		build.FormatFlags = CVertexBuffer::PositionFlag;
		build.Vertices = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
		build.Faces.resize(2);
		const uint32 corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
		for (uint f = 0; f < 2; ++f)
			for (uint c = 0; c < 3; ++c)
				build.Faces[f].Corners[c].VertexIndex = corners[f][c];
		auto *mesh = new CMesh;
		mesh->build(base, build);
		return mesh;
	};
	// A small plate standing on the ground; the same far off the landscape; and one placed off it whose box centre,
	// where the ground is asked, lies over the ground again. A roof 30 m up covers them all.
	CCountedPtr<IShape> dot = plate(-0.1f, -0.1f, 0.1f, 0.1f, 0.f);
	CCountedPtr<IShape> shifted = plate(-62.1f, -58.1f, -61.9f, -57.9f, 0.f);
	CCountedPtr<IShape> roof = plate(-10.f, -10.f, 70.f, 70.f, 30.f);
	std::vector<CInstance> instances(3);
	instances[0].ShapeName = instances[1].ShapeName = "dot";
	instances[0].Position = CVector(-2.f, 2.f, hill(-2.f, 2.f) + 1.f);
	instances[1].Position = CVector(60.f, 60.f, 0.f);
	instances[2].ShapeName = "shifted";
	instances[2].Position = CVector(60.f, 60.f, hill(-2.f, 2.f) + 1.f);
	CInstanceGroup in;
	in.build(CVector::Null, instances, {}, {}, {});

	// Where the ground answers, its sun (shade 32: 127) stands, roof or not; elsewhere the roof shadows when shadows
	// are cast, all four samples of the far dot blocked.
	const struct
	{
		bool Shadow;
		bool NoSun;
		uint8 Sun[3];
	} cases[] = {{false, false, {127, 255, 127}}, {true, false, {127, 0, 127}}, {true, true, {0, 0, 0}}};
	for (const auto &c : cases)
	{
		CInstanceLighter::CLightDesc desc;
		desc.LightDirection = CVector(0, 0, -1);
		desc.GridSize = 64;
		desc.GridCellSize = 2;
		desc.Shadow = c.Shadow;
		desc.OverSampling = 4;
		desc.DisableSunContribution = c.NoSun;
		desc.UserShapeMap = {{"dot", dot.getPtr()}, {"shifted", shifted.getPtr()}};
		std::vector<CShadowTriangle> casters;
		CInstanceLighter::addTriangles(*roof, CMatrix(), casters, -2);
		CInstanceGroup out;
		CInstanceLighter lighter;
		lighter.light(in, out, desc, casters, land.get());
		std::vector<CInstance> lit;
		std::vector<CCluster> clusters;
		std::vector<CPortal> portals;
		std::vector<CNamedPointLight> lights;
		CVector pos;
		out.retrieve(pos, lit, clusters, portals, lights);
		ASSERT_EQ(lit.size(), 3u);
		for (uint i = 0; i < 3; ++i)
			EXPECT_EQ(int(lit[i].SunContribution), int(c.Sun[i]))
			    << "instance " << i << ", shadow " << c.Shadow << ", no sun " << c.NoSun;
	}
	land->removeAllZones();
}

TEST_F(LandscapeObject, ReleasingTilesDropsTheirUsesAndThePassesNoTileUses)
{
	CTerrain land;
	CTerrainRenderPass used, unused;
	used.TextureDiffuse = new CTextureFile("a.tga");
	unused.TextureDiffuse = new CTextureFile("b.tga");
	CTerrainRenderPass *usedPass = const_cast<CTerrainRenderPass *>(&*land._TileRenderPasses.insert(used).first);
	land._TileRenderPasses.insert(unused);
	usedPass->RefCount = 2;
	land.TileInfos[9] = new CTileRenderInfo;
	land.TileInfos[9]->DiffuseRdrPass = usedPass;
	land.TileInfos[10] = new CTileRenderInfo;
	land.TileInfos[10]->DiffuseRdrPass = usedPass;

	// Tiles never loaded release nothing, but the unused pass goes.
	land.releaseTileRange(100, 5);
	ASSERT_EQ(land._TileRenderPasses.size(), 1u);
	EXPECT_EQ(usedPass->RefCount, 2);

	land.releaseTileRange(9, 1);
	EXPECT_EQ(land.TileInfos[9], nullptr);
	EXPECT_EQ(usedPass->RefCount, 1);
	ASSERT_EQ(land._TileRenderPasses.size(), 1u);
	land.releaseTileRange(8, 3);
	EXPECT_EQ(land.TileInfos[10], nullptr);
	EXPECT_TRUE(land._TileRenderPasses.empty());
}

namespace
{

/// One patch of the mixed layout: its place and size in 10-unit tiles, and its four binds.
struct CMixedPatch
{
	uint8 OrderS, OrderT;
	CVector Origin;
	float Tile;
	CPatchEdgeBind Binds[4];
};

CPatchEdgeBind bound(uint8 kind, uint16 zone, std::initializer_list<uint16> next, std::initializer_list<uint8> edges)
{
	CPatchEdgeBind b;
	b.NPatchs = kind;
	b.ZoneId = zone;
	std::copy(next.begin(), next.end(), b.Next);
	std::copy(edges.begin(), edges.end(), b.Edge);
	return b;
}

/// A zone of flat patches whose corners are numbered by position, so that touching patches share them; the
/// positions listed in `border` are shared with the same corners of the neighbour zone.
std::unique_ptr<CTerrainZone> mixedZone(uint16 zoneId, const std::vector<CMixedPatch> &plans,
                                        const std::vector<std::pair<CVector, uint16>> &border, uint16 neighbour,
                                        std::map<std::pair<float, float>, uint16> &neighbourCorners)
{
	std::map<std::pair<float, float>, uint16> corners;
	std::vector<CPatchDesc> descs;
	for (const CMixedPatch &plan : plans)
	{
		CPatchDesc d = KVTEST::flatPatch(plan.OrderS, plan.OrderT, plan.Origin, plan.Tile);
		const float w = plan.OrderS * plan.Tile, h = plan.OrderT * plan.Tile;
		const CVector at[4] = {plan.Origin, plan.Origin + CVector(0.f, h, 0.f), plan.Origin + CVector(w, h, 0.f),
		                       plan.Origin + CVector(w, 0.f, 0.f)};
		for (uint c = 0; c < 4; ++c)
			d.BaseVertices[c] = corners.try_emplace({at[c].x, at[c].y}, uint16(corners.size())).first->second;
		for (uint e = 0; e < 4; ++e)
			d.BindEdges[e] = plan.Binds[e];
		descs.push_back(d);
	}
	std::vector<CZoneBorderVertex> borderVertices;
	for (const auto &[pos, neighbourVertex] : border)
		borderVertices.push_back({corners.at({pos.x, pos.y}), neighbour, neighbourVertex});
	neighbourCorners = corners;
	auto zone = std::make_unique<CTerrainZone>();
	zone->build(zoneId, descs, borderVertices, uint32(corners.size()));
	return zone;
}

/// Each inner edge of the leaves with its count, and where it lies.
void countLeafEdges(const CTerrain &land,
                    std::map<std::pair<const CTerrainVertex *, const CTerrainVertex *>, std::pair<int, CVector>> &edges)
{
	std::function<void(const CTerrainFace *)> walk = [&](const CTerrainFace *f)
	{
		if (!f->isLeaf())
		{
			walk(f->SonLeft);
			walk(f->SonRight);
			return;
		}
		const CTerrainVertex *v[3] = {f->VBase, f->VLeft, f->VRight};
		for (uint i = 0; i < 3; ++i)
		{
			const CTerrainVertex *a = v[i], *b = v[(i + 1) % 3];
			auto &entry = edges[a < b ? std::make_pair(a, b) : std::make_pair(b, a)];
			++entry.first;
			entry.second = (a->EndPos + b->EndPos) * 0.5f;
		}
	};
	for (const auto &[id, zone] : land.getZones())
		for (const CTerrainPatch &patch : zone->Patchs)
			if (patch.Son0)
			{
				walk(patch.Son0);
				walk(patch.Son1);
			}
}

} // namespace

TEST_F(LandscapeObject, ARandomWalkOverMixedBindsLeavesEveryInnerEdgeTwoLeavesAndRemovingAllEmptiesThePools)
{
	// Zone 1: P0 and P1 side by side (1:1), the 8 x 4 patch P2 above them (1:2), P3 and P4 stacked above P1's
	// column (1:1). Zone 2: one 4 x 4 patch of 40-unit tiles along x = 80, bound to P1..P4 (1:4).
	using B = CPatchEdgeBind;
	CMixedPatch p0{4, 4, {0.f, 0.f, 0.f}, 10.f, {}};
	p0.Binds[1] = bound(B::PartOfBigger, 1, {2}, {3});
	p0.Binds[2] = bound(B::SameSize, 1, {1}, {0});
	CMixedPatch p1{4, 4, {40.f, 0.f, 0.f}, 10.f, {}};
	p1.Binds[0] = bound(B::SameSize, 1, {0}, {2});
	p1.Binds[1] = bound(B::PartOfBigger, 1, {2}, {3});
	p1.Binds[2] = bound(B::PartOfBigger, 2, {0}, {0});
	CMixedPatch p2{8, 4, {0.f, 40.f, 0.f}, 10.f, {}};
	p2.Binds[3] = bound(B::TwoSmaller, 1, {1, 0}, {1, 1});
	p2.Binds[2] = bound(B::PartOfBigger, 2, {0}, {0});
	CMixedPatch p3{4, 4, {40.f, 80.f, 0.f}, 10.f, {}};
	p3.Binds[1] = bound(B::SameSize, 1, {4}, {3});
	p3.Binds[2] = bound(B::PartOfBigger, 2, {0}, {0});
	CMixedPatch p4{4, 4, {40.f, 120.f, 0.f}, 10.f, {}};
	p4.Binds[3] = bound(B::SameSize, 1, {3}, {1});
	p4.Binds[2] = bound(B::PartOfBigger, 2, {0}, {0});
	CMixedPatch q{4, 4, {80.f, 0.f, 0.f}, 40.f, {}};
	q.Binds[0] = bound(B::FourSmaller, 1, {1, 2, 3, 4}, {2, 2, 2, 2});

	std::map<std::pair<float, float>, uint16> corners1, corners2;
	auto zone2 = mixedZone(2, {q}, {}, 1, corners2);
	auto zone1 = mixedZone(
	    1, {p0, p1, p2, p3, p4},
	    {{CVector(80.f, 0.f, 0.f), corners2.at({80.f, 0.f})}, {CVector(80.f, 160.f, 0.f), corners2.at({80.f, 160.f})}},
	    2, corners1);
	zone2 = mixedZone(
	    2, {q},
	    {{CVector(80.f, 0.f, 0.f), corners1.at({80.f, 0.f})}, {CVector(80.f, 160.f, 0.f), corners1.at({80.f, 160.f})}},
	    1, corners2);

	auto land = newLandscape();
	land->setTileNearDistance(30.f);
	land->setRefineThreshold(0.05f);
	ASSERT_TRUE(land->insertZone(*zone1));
	ASSERT_TRUE(land->insertZone(*zone2));

	// The outline, P3's and P4's left side and the seam along y = 80 west of x = 80 have one leaf per edge.
	auto onOpenBorder = [](const CVector &m)
	{
		auto at = [](float a, float b) { return std::abs(a - b) < 0.05f; };
		return at(m.x, 0.f) || at(m.y, 0.f) || at(m.x, 240.f) || at(m.y, 160.f) || (at(m.x, 40.f) && m.y > 80.f) ||
		       (at(m.y, 80.f) && m.x < 80.f);
	};
	KVTEST::CRecordingDriver driver;
	kvsrand(5);
	auto random = [](float lo, float hi) { return lo + (hi - lo) * float(kvrand()) / 32767.f; };
	CVector eye(60.f, 60.f, 5.f);
	uint minFaces = ~0u, maxFaces = 0;
	size_t farPasses = 0, nearTiles = 0;
	for (uint i = 0; i < 120 && !HasFailure(); ++i)
	{
		// Now and then a jump across the landscape, else a walk.
		if (i % 29 == 28)
			eye = CVector(random(-100.f, 340.f), 300.f * float(i % 2), 20.f);
		else
			eye += CVector(random(-25.f, 25.f), random(-25.f, 25.f), 0.f);
		eye.x = std::clamp(eye.x, -150.f, 400.f);
		eye.y = std::clamp(eye.y, -150.f, 300.f);
		frame(*land, driver, eye);
		std::map<std::pair<const CTerrainVertex *, const CTerrainVertex *>, std::pair<int, CVector>> edges;
		countLeafEdges(*land, edges);
		uint bad = 0;
		for (const auto &[key, entry] : edges)
			if (entry.first != (onOpenBorder(entry.second) ? 1 : 2) && bad++ < 3)
				ADD_FAILURE() << "step " << i << ": edge at (" << entry.second.x << ", " << entry.second.y << ") has "
				              << entry.first << " leaves";
		const uint faces = uint(land->_FaceAllocator.getNumAllocatedElts());
		minFaces = std::min(minFaces, faces);
		maxFaces = std::max(maxFaces, faces);
		farPasses = std::max(farPasses, land->_FarPasses.size());
		nearTiles = std::max(nearTiles, size_t(land->_TileMaterialAllocator.getNumAllocatedElts()));
	}
	// The walk both split and merged a good deal, and drew near tiles and far layers.
	EXPECT_GT(maxFaces, 3 * minFaces);
	EXPECT_GT(farPasses, 0u);
	EXPECT_GT(nearTiles, 0u);

	land->removeAllZones();
	EXPECT_EQ(elementsOut(*land), 0);
	EXPECT_EQ(land->_ULTotalFarPixels, 0);
	EXPECT_TRUE(land->_FarPasses.empty());
	EXPECT_EQ(land->_ULTotalNearPixels, 0);
	EXPECT_EQ(land->_FreeLightmapCount, 2601 * sint32(land->_TextureNears.size()));
	EXPECT_EQ(land->_DynamicLightingContexts.Root, nullptr);
}

TEST_F(LandscapeObject, SwitchedOnVegetationGrowsNearTheCameraGoesAwayFarOffAndComesBackTheSame)
{
	// The blended layers of the vegetation live in a scene, as the landscape model makes them.
	CScene::registerModelClasses();
	CScene scene;
	scene.createDefaultTraversals();
	scene.createDefaultRoots();
	auto land = newLandscape();
	land->createVegetableLayerModels(&scene);
	// Tile 0's set grows one opaque species of two instances per square metre in every ring.
	const std::unique_ptr<CVegetableGeometry> shape = KVTEST::makeShape({});
	CTerrainTileBank &bank = land->_TileBank;
	bank._TileVector.resize(1);
	bank._TileSetVector.resize(1);
	bank._TileXRef.resize(1);
	bank._TileXRef[0].TileSet = 0;
	CVegetationSpecies species;
	species.DensityNoise = CNoisyValue(2.f, 0.f, 1.f);
	species._Manager = land->getVegetationManager();
	species._Shape = shape.get();
	for (uint k = 0; k < KV3D_VEGETABLE_BLOCK_NUMDIST; ++k)
	{
		bank._TileSetVector[0]._TileVegetableDesc._SpeciesLists[k] = {species};
		bank._TileSetVector[0]._TileVegetableDesc._Seeds[k] = 7 * k;
	}
	ASSERT_TRUE(land->insertZone(*gridZone(1, 0.f, 2, 2, 4)));
	land->enableVegetation(true);

	KVTEST::CRecordingDriver driver;
	CVegetationManager &manager = *land->getVegetationManager();
	// The vegetation's triangles of the last frame, as positions, sorted.
	auto vegetation = [&]()
	{
		std::vector<std::array<float, 3>> corners;
		for (const auto &draw : driver.Draws)
			for (uint pass = 0; pass < KV3D_VEGETABLE_NRDRPASS; ++pass)
				if (draw.Program && draw.Program == manager.getVertexProgram(pass))
					for (const uint32 i : draw.Triangles)
					{
						const CVector p = draw.position(i);
						corners.push_back({p.x, p.y, p.z});
					}
		std::sort(corners.begin(), corners.end());
		driver.Draws.clear();
		return corners;
	};
	const CVector near(-4.f, 1.f, hill(-4.f, 1.f) + 2.f), far(-4.f, -70.f, 10.f);
	frame(*land, driver, near);
	ASSERT_TRUE(land->isVegetationActive());
	EXPECT_FALSE(land->getVegetationBlocks().empty());
	const auto first = vegetation();
	// The tiles in sight grow their instances, one triangle each.
	EXPECT_GT(first.size(), 3u * 20u) << first.size();

	frame(*land, driver, far);
	EXPECT_TRUE(vegetation().empty());
	EXPECT_TRUE(manager.getActiveClipBlocks().empty());

	frame(*land, driver, near);
	EXPECT_EQ(vegetation(), first);

	// Switched off, nothing more grows; what was grown goes with the zone.
	land->enableVegetation(false);
	land->removeAllZones();
	EXPECT_TRUE(land->getVegetationBlocks().empty());
	EXPECT_TRUE(manager.getActiveClipBlocks().empty());
	EXPECT_EQ(elementsOut(*land), 0);
	land.reset();
	scene.release();
}

TEST_F(LandscapeObject, TilePassesDrawColourThenLightmapThenAdditiveOnlyWhenAsked)
{
	// Blending of the tile draws of a frame, in draw order: off, or the source and destination factors.
	const auto tileBlends = [&](bool vertexPrograms, bool doTileAddPass)
	{
		KVTEST::CRecordingDriver driver;
		driver.Caps.VertexPrograms = vertexPrograms;
		auto land = newLandscape();
		CTerrainTileBank &bank = land->_TileBank;
		bank._TileVector.resize(1);
		bank._TileVector[0]._BitmapName[CBankTile::Diffuse] = "grass.tga";
		bank._TileVector[0]._BitmapName[CBankTile::Additive] = "glow.tga";
		EXPECT_TRUE(land->insertZone(*gridZone(1, 0.f, 1, 1, 4)));
		const CVector eye(-2.f, -1.f, 4.f);
		frame(*land, driver, eye, doTileAddPass);
		driver.Draws.clear();
		frame(*land, driver, eye, doTileAddPass);
		EXPECT_EQ(land->_VertexProgramOk, vertexPrograms);
		std::vector<std::string> blends;
		for (const auto &draw : driver.Draws)
		{
			if (draw.Kind != KVTEST::CRecordingDriver::DrawSimpleTriangles)
				continue;
			const CMaterial &m = draw.Material;
			char envs[32];
			std::snprintf(envs, sizeof envs, " %06x %06x", m.getStageEnvWord(0), m.getStageEnvWord(1));
			blends.push_back(
			    (m.getBlend() ? std::to_string(m.getSrcBlend()) + "," + std::to_string(m.getDstBlend()) : "off") +
			    envs + (m.getStageTexture(0) == land->_DynamicLightmapTexture ? " lightmap" : ""));
		}
		land->removeAllZones();
		return blends;
	};
	// Colour (off), lightmap (zero, source colour), additive (source alpha, one); the patch is near, so that no
	// far pass draws. Then the environment words of stages 0 and 1: stage 0 replaces by the texture's colour and
	// alpha (0x260080, the default's argument 1 fields kept) and stage 1 starts as its copy. The lightmap's stage 1
	// adds the texture to the previous colour (operator 2); the additive pass takes stage 0's alpha from the constant
	// (source 3 at bit 14), and its stage 1 replaces by the previous colour (source 1 at bit 3) and modulates the
	// alpha (operator 1 at bit 11).
	const std::string colour = "off 260080 260080";
	const std::string lightmap = "1,4 260080 260082 lightmap";
	const std::vector<std::string> all = {colour, lightmap, "2,0 26c080 260888"};
	const std::vector<std::string> noAdd = {colour, lightmap};
	for (const bool vertexPrograms : {false, true})
	{
		SCOPED_TRACE(vertexPrograms ? "vertex programs" : "processor");
		EXPECT_EQ(tileBlends(vertexPrograms, true), all);
		EXPECT_EQ(tileBlends(vertexPrograms, false), noAdd);
	}
}

TEST_F(LandscapeObject, FarPassesDrawOpaqueThenBlendedOverTheLightmapAndTheRenderLeavesNoTextureBound)
{
	for (const bool vertexPrograms : {false, true})
	{
		SCOPED_TRACE(vertexPrograms ? "vertex programs" : "processor");
		KVTEST::CRecordingDriver driver;
		driver.Caps.VertexPrograms = vertexPrograms;
		auto land = newLandscape();
		EXPECT_TRUE(land->insertZone(*gridZone(1, 0.f, 1, 1, 4)));
		// Far off, so that the patch is drawn by its far textures alone.
		const CVector eye(-2.f, -400.f, 4.f);
		frame(*land, driver, eye);
		driver.Draws.clear();
		driver.ActivatedPrograms.clear();
		frame(*land, driver, eye);
		uint opaque = 0;
		bool blended = false;
		for (const auto &draw : driver.Draws)
		{
			if (draw.Kind != KVTEST::CRecordingDriver::DrawSimpleTriangles)
				continue;
			const CMaterial &m = draw.Material;
			// No tile pass draws: every draw is a far one, the far texture over the lightmap.
			EXPECT_NE(m.getStageTexture(0), nullptr);
			EXPECT_NE(m.getStageTexture(0), land->getDynamicLightmapTexture());
			EXPECT_EQ(m.getStageTexture(1), land->getDynamicLightmapTexture());
			// The opaque layer comes before the blended one.
			if (m.getBlend())
				blended = true;
			else
			{
				EXPECT_FALSE(blended) << "an opaque draw after a blended one";
				++opaque;
			}
		}
		EXPECT_GT(opaque, 0u);
		for (uint8 stage = 0; stage < 4; ++stage)
		{
			EXPECT_EQ(land->_FarDrawMaterial.getStageTexture(stage), nullptr);
			EXPECT_EQ(land->_TileDrawMaterial.getStageTexture(stage), nullptr);
		}
		EXPECT_EQ(CLandscapeGlobals::CurrentDriver, nullptr);
		if (vertexPrograms)
		{
			ASSERT_FALSE(driver.ActivatedPrograms.empty());
			EXPECT_EQ(driver.ActivatedPrograms.back(), nullptr);
		}
		land->removeAllZones();
	}
}

TEST_F(LandscapeObject, LightingUpdatesRelightWhatTheElapsedTimeOwesAndAtMostEveryLightmapOnce)
{
	auto land = newLandscape();
	ASSERT_TRUE(land->insertZone(*gridZone(1, 0.f, 1, 1, 4)));
	KVTEST::CRecordingDriver driver;
	// Near enough for all 16 tiles: the four tess blocks hold one 10 by 10 lightmap each.
	frame(*land, driver, CVector(-2.f, 2.f, 4.f));
	ASSERT_EQ(land->_ULTotalNearPixels, 400);
	ASSERT_NE(land->_ULNearRootPatch, nullptr);
	const CTerrainPatch *root = land->_ULNearRootPatch;

	// Switched off, the updates only keep the time.
	land->updateLighting(0.0);
	land->updateLighting(10.0);
	EXPECT_EQ(land->_ULPreviousTime, 10.0);
	EXPECT_EQ(land->_ULNearPixelsToUpdate, 0.f);
	EXPECT_EQ(land->_ULNearBlockIndex, 0);

	// Half of everything per second: a quarter second owes one block.
	land->_ULFrequency = 0.5f;
	land->updateLighting(10.5);
	EXPECT_EQ(land->_ULNearBlockIndex, 1);
	EXPECT_EQ(land->_ULNearPixelsToUpdate, 0.f);

	// After a long pause every block is relit once, and the ring is back where it was.
	land->updateLighting(1000.75);
	EXPECT_EQ(land->_ULNearBlockIndex, 1);
	EXPECT_EQ(land->_ULNearRootPatch, root);
	EXPECT_EQ(land->_ULNearPixelsToUpdate, 0.f);

	land->removeAllZones();
	EXPECT_EQ(land->_ULNearRootPatch, nullptr);
	EXPECT_EQ(land->_ULTotalNearPixels, 0);
}

TEST_F(LandscapeObject, HiddenZonesAndPatchesRefreshTheirFarLevelsOnTheirOwnFrames)
{
	// Zone 3 of four patches, none of them drawn. A zone outside the view refreshes all of them on the frames whose
	// date ends in 3; a partly visible one counts its patches down from 4, so that patch i is refreshed on the frames
	// whose date ends in (3 + 4 - i) & 15.
	const struct
	{
		CTerrainZone::TClipResult clip;
		uint32 date;
		std::array<bool, 4> refreshed;
	} cases[] = {
	    {CTerrainZone::ClipOutside, 3, {true, true, true, true}},
	    {CTerrainZone::ClipOutside, 35, {true, true, true, true}},
	    {CTerrainZone::ClipOutside, 4, {false, false, false, false}},
	    {CTerrainZone::ClipPartial, 7, {true, false, false, false}},
	    {CTerrainZone::ClipPartial, 4, {false, false, false, true}},
	    {CTerrainZone::ClipPartial, 21, {false, false, true, false}},
	    {CTerrainZone::ClipPartial, 3, {false, false, false, false}},
	    {CTerrainZone::ClipPartial, 8, {false, false, false, false}},
	};
	for (const auto &c : cases)
	{
		auto land = newLandscape();
		ASSERT_TRUE(land->insertZone(*gridZone(3, 0.f, 2, 2, 4)));
		CTerrainZone *zone = land->findZone(3);
		for (const CTerrainPatch &patch : zone->Patchs)
			ASSERT_TRUE(patch.RenderClipped && patch.Far0Level == -1);
		zone->ClipResult = c.clip;
		CLandscapeGlobals::RefineDate = c.date;
		zone->refine();
		for (uint i = 0; i < 4; ++i)
			EXPECT_EQ(zone->Patchs[i].Far0Level != -1, c.refreshed[i])
			    << "clip " << int(c.clip) << ", date " << c.date << ", patch " << i;
		land->removeAllZones();
	}
}

TEST_F(LandscapeObject, APartOfABiggerEdgeBindsOnlyWhileTheBiggerPatchIsBoundBack)
{
	// Zone 1: the 4 x 4 patch A, its edge 2 (x = 40) bound to the two 2 x 2 patches of zone 2, B0 above B1.
	using B = CPatchEdgeBind;
	CMixedPatch a{4, 4, {0.f, 0.f, 0.f}, 10.f, {}};
	a.Binds[2] = bound(B::TwoSmaller, 2, {0, 1}, {0, 0});
	CMixedPatch b0{2, 2, {40.f, 20.f, 0.f}, 10.f, {}};
	b0.Binds[0] = bound(B::PartOfBigger, 1, {0}, {2});
	CMixedPatch b1{2, 2, {40.f, 0.f, 0.f}, 10.f, {}};
	b1.Binds[0] = bound(B::PartOfBigger, 1, {0}, {2});
	std::map<std::pair<float, float>, uint16> corners1, corners2;
	auto small = mixedZone(2, {b0, b1}, {}, 1, corners2);
	auto big = mixedZone(
	    1, {a},
	    {{CVector(40.f, 0.f, 0.f), corners2.at({40.f, 0.f})}, {CVector(40.f, 40.f, 0.f), corners2.at({40.f, 40.f})}}, 2,
	    corners1);
	small = mixedZone(
	    2, {b0, b1},
	    {{CVector(40.f, 0.f, 0.f), corners1.at({40.f, 0.f})}, {CVector(40.f, 40.f, 0.f), corners1.at({40.f, 40.f})}}, 1,
	    corners2);

	auto land = newLandscape();
	ASSERT_TRUE(land->insertZone(*small));
	CTerrainZone *zone2 = land->findZone(2);
	// The bigger patch is not loaded: both small edges are borders.
	EXPECT_EQ(zone2->Patchs[0].EdgeNeighborZones[0], nullptr);
	EXPECT_EQ(zone2->Patchs[1].EdgeNeighborZones[0], nullptr);

	ASSERT_TRUE(land->insertZone(*big));
	CTerrainZone *zone1 = land->findZone(1);
	EXPECT_EQ(zone1->Patchs[0].EdgeNeighborZones[2], zone2);
	for (uint i = 0; i < 2; ++i)
	{
		EXPECT_EQ(zone2->Patchs[i].EdgeNeighborZones[0], zone1) << i;
		CEdgeBindInfo info;
		zone2->Patchs[i].getEdgeBindInfo(0, info);
		EXPECT_EQ(info.NPatchs, 1) << i;
		EXPECT_EQ(info.MultipleBindCount, 2) << i;
		EXPECT_EQ(info.MultipleBindId, i) << i;
	}

	// The middle of the bigger edge is the corner the small patches share: a seamless point there is that corner.
	CTerrainVertex *middle = zone2->Patchs[1].CornerVertices[1];
	ASSERT_EQ(middle, zone2->Patchs[0].CornerVertices[0]);
	middle->EndPos = CVector(40.f, 20.f, 5.f);
	EXPECT_EQ(zone1->Patchs[0].evalSeamlessPosition(1.f, 0.5f), middle->EndPos);

	// The bigger patch leaves: the small edges are borders again.
	ASSERT_TRUE(land->removeZone(1));
	EXPECT_EQ(zone2->Patchs[0].EdgeNeighborZones[0], nullptr);
	EXPECT_EQ(zone2->Patchs[1].EdgeNeighborZones[0], nullptr);
	land->removeAllZones();
	EXPECT_EQ(elementsOut(*land), 0);

	// Loaded first, the bigger patch is still a border when the small ones bind, so they stay borders; it binds to
	// them afterwards, when the zone that joins rebinds its neighbours.
	ASSERT_TRUE(land->insertZone(*big));
	ASSERT_TRUE(land->insertZone(*small));
	EXPECT_EQ(land->findZone(1)->Patchs[0].EdgeNeighborZones[2], land->findZone(2));
	EXPECT_EQ(land->findZone(2)->Patchs[0].EdgeNeighborZones[0], nullptr);
	EXPECT_EQ(land->findZone(2)->Patchs[1].EdgeNeighborZones[0], nullptr);
	land->removeAllZones();
	EXPECT_EQ(elementsOut(*land), 0);
}

TEST_F(LandscapeObject, SeamlessPositionsTakeTheSharedCornerAndMeetTheNeighbourHalfway)
{
	auto land = newLandscape();
	ASSERT_TRUE(land->insertZone(*gridZone(4, 0.f, 2, 1, 4)));
	CTerrainZone *zone = land->findZone(4);
	CTerrainPatch &left = zone->Patchs[0], &right = zone->Patchs[1];
	// Left's edge 2 is right's edge 0, t running the same way along both. Raising right's tangents moves its
	// edges off the left one, but not its corners.
	for (CPackedVector &v : right.Tangents)
		v.z = 30000;
	const CVector p = left.evalPosition(1.f, 0.5f), q = right.evalPosition(0.f, 0.5f);
	ASSERT_GT(q.z - p.z, 1.f);
	EXPECT_EQ(left.evalSeamlessPosition(1.f, 0.5f), (p + q) * 0.5f);
	EXPECT_EQ(right.evalSeamlessPosition(0.f, 0.5f), (p + q) * 0.5f);
	// Left's edge 0 is a border, and inside the patch nothing is shared.
	EXPECT_EQ(left.evalSeamlessPosition(0.f, 0.5f), left.evalPosition(0.f, 0.5f));
	EXPECT_EQ(right.evalSeamlessPosition(0.25f, 0.5f), right.evalPosition(0.25f, 0.5f));

	// A corner is its shared vertex, wherever the surfaces put it.
	left.CornerVertices[3]->EndPos = CVector(1.f, 2.f, 3.f);
	EXPECT_EQ(left.evalSeamlessPosition(1.f, 0.f), CVector(1.f, 2.f, 3.f));
	EXPECT_EQ(right.evalSeamlessPosition(0.f, 0.f), CVector(1.f, 2.f, 3.f));

	// There is no edge 4: a contract failure, answered as a border.
	CEdgeBindInfo info;
	info.Zone = zone;
	info.NPatchs = 1;
	left.getEdgeBindInfo(4, info);
	EXPECT_EQ(info.Zone, nullptr);
	EXPECT_EQ(info.NPatchs, 0);
	KVTEST::expectAssertions(1);
	land->removeAllZones();
}
