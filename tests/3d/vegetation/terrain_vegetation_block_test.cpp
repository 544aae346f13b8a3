#include "kiv/3d/landscape/dlm_context.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/tile_material.h"
#include "kiv/3d/light/point_light.h"
#include "kiv/3d/vegetation/terrain_vegetation_block.h"
#include "kiv/3d/vegetation/vegetation_manager.h"
#include "kiv/misc/fast_floor.h"

#include "tests/3d/landscape/landscape_fixtures.h"
#include "tests/3d/vegetation/vegetation_fixtures.h"

#include <gtest/gtest.h>

#include <new>

namespace KVTEST
{
namespace
{

/// A landscape with one flat 4 x 4 patch of 2-metre tiles at the origin, whose tile set grows one species of
/// `density` instances per square metre at every distance ring.
class TerrainVegetation : public testing::Test
{
protected:
	void SetUp() override
	{
		if (!Land._VegetationManager)
		{
			Owned = std::make_unique<CVegetationManager>(16000, 16000, 1, 50.f);
			Land._VegetationManager = Owned.get();
		}
		Manager = Land._VegetationManager;
		Manager->bindDriver(&Driver);
		Manager->lockAllocators();

		Shape = makeShape({});
		CVegetationSpecies species;
		species.DensityNoise = CNoisyValue(2.f, 0.f, 1.f);
		species._Manager = Manager;
		species._Shape = Shape.get();
		CTerrainTileBank &bank = Land._TileBank;
		bank._TileVector.resize(1);
		bank._TileSetVector.resize(1);
		bank._TileXRef.resize(1);
		bank._TileXRef[0].TileSet = 0;
		for (uint k = 0; k < KV3D_VEGETABLE_BLOCK_NUMDIST; ++k)
		{
			bank._TileSetVector[0]._TileVegetableDesc._SpeciesLists[k] = {species};
			bank._TileSetVector[0]._TileVegetableDesc._Seeds[k] = 10 * k;
		}

		buildZone({});
	}

	/// The zone of the one patch, with its static point lights.
	void buildZone(std::vector<CNamedPointLight> lights)
	{
		CZoneBuildRecord record;
		record.Patchs = {flatPatch(4, 4, CVector::Null, 2.f)};
		record.PointLights = std::move(lights);
		Zone.buildFromRecord(record);
		Zone.Landscape = &Land;
		Patch = Zone.patchAt(0);
		Patch->Zone = &Zone;
		Patch->TessBlocks.resize(4);
		for (CTessBlock &block : Patch->TessBlocks)
			block.Patch = Patch;
		// The patch's dynamic lightmap place, held by one reference so that the near tiles only count on it: its
		// lifetime belongs to the landscape, so it is only constructed here, never destroyed.
		Context = new (ContextStorage) CTerrainDLMContext;
		Context->UVScaleU = Context->UVScaleV = 0.5f;
		Context->UVBiasU = Context->UVBiasV = 0.25f;
		Context->ByteUMin = Context->ByteVMin = 0;
		Context->ByteUMax = Context->ByteVMax = 100;
		Patch->_DLMContext = Context;
		Patch->_DLMContextRefCount = 1;
	}

	void TearDown() override
	{
		Patch->releaseAllVegetationBlocks();
		Patch->_DLMContext = nullptr;
		Patch->_DLMContextRefCount = 0;
		Manager->unlockAllocators();
		if (Owned)
		{
			Land._VegetationManager = nullptr;
			Owned.reset();
		}
	}

	/// The block of the patch's first 2 x 2 tiles, made as the landscape makes it.
	CTerrainVegetationBlock *firstBlock()
	{
		Patch->createVegetationBlock(0, 0, 0);
		return Patch->TessBlocks[0].VegetationBlock;
	}

	/// Updates the block as the landscape's refine does: with conversions that floor.
	void update(CTerrainVegetationBlock *block, const CVector &refineCenter)
	{
		fastFloorBegin();
		block->update(refineCenter, Manager);
		fastFloorEnd();
	}

	/// The rings whose groups exist, per tile.
	static std::vector<std::vector<uint>> rings(const CTerrainVegetationBlock &block)
	{
		std::vector<std::vector<uint>> out(4);
		for (uint tile = 0; tile < 4; ++tile)
			for (uint k = 0; k < KV3D_VEGETABLE_BLOCK_NUMDIST; ++k)
				if (block._VegetableIG[tile][k])
					out[tile].push_back(k);
		return out;
	}

	/// The position and bend centre of every vertex of a group's unlit one-sided pass, in order.
	std::vector<float> groupVertices(const CVegetationGroup &group)
	{
		const CVegetationPass &pass = group.Passes[2];
		CVegetationVBAllocator &allocator = Manager->selectAllocator(2, pass.UsesHardBuffer);
		std::vector<float> out;
		for (uint32 i = 0; i < pass.NVertices; ++i)
			for (uint c = 0; c < 3; ++c)
			{
				out.push_back(vertexValue<float>(allocator, pass.Vertices[i], CVertexBuffer::Position, c));
				out.push_back(vertexValue<float>(allocator, pass.Vertices[i], CVertexBuffer::TexCoord2, c));
			}
		return out;
	}

	CRecordingDriver Driver;
	CTerrain Land;
	std::unique_ptr<CVegetationManager> Owned;
	CVegetationManager *Manager = nullptr;
	std::unique_ptr<CVegetableGeometry> Shape;
	CTerrainZone Zone;
	CTerrainPatch *Patch = nullptr;
	alignas(CTerrainDLMContext) unsigned char ContextStorage[sizeof(CTerrainDLMContext)];
	CTerrainDLMContext *Context = nullptr;
};

TEST_F(TerrainVegetation, GroupsComeAndGoByDistanceRingAndRepeatExactlyOnReturn)
{
	// The last tile grows nothing.
	Patch->Tiles[1 + 1 * 4].setVegetState(3);
	CTerrainVegetationBlock *block = firstBlock();
	ASSERT_NE(block, nullptr);
	EXPECT_LT((block->_CenterPos - CVector(2.f, 2.f, 0.f)).norm(), 1e-3f);
	EXPECT_EQ(Land.getVegetationBlocks().Root, block);
	EXPECT_EQ(block->_ActiveDistance, KV3D_VEGETABLE_BLOCK_NUMDIST);

	const CVector centre = block->_CenterPos;
	const std::vector<uint> near = {2, 3, 4};
	update(block, centre + CVector(25.f, 0.f, 0.f));
	EXPECT_EQ(block->_ActiveDistance, 2);
	EXPECT_EQ(rings(*block), (std::vector<std::vector<uint>>{near, near, near, {}}));
	ASSERT_NE(block->_VegetableIG[0][2], nullptr);
	const std::vector<float> first = groupVertices(*block->_VegetableIG[0][2]);
	ASSERT_FALSE(first.empty());
	// Every instance of the tile stands on the tile: bend centres inside 0..2 by 0..2 metres.
	for (size_t i = 0; i < first.size(); i += 6)
	{
		EXPECT_GE(first[i + 1], 0.f);
		EXPECT_LE(first[i + 1], 2.f);
		EXPECT_GE(first[i + 3], 0.f);
		EXPECT_LE(first[i + 3], 2.f);
	}
	// Each ring draws with a seed of its own.
	EXPECT_NE(groupVertices(*block->_VegetableIG[0][3]), first);
	EXPECT_TRUE(Manager->getActiveClipBlocks().Root == block->_ClipBlock);

	update(block, centre + CVector(45.f, 0.f, 0.f));
	EXPECT_EQ(block->_ActiveDistance, 4);
	EXPECT_EQ(rings(*block), (std::vector<std::vector<uint>>{{4}, {4}, {4}, {}}));

	update(block, centre + CVector(0.f, 25.f, 0.f));
	EXPECT_EQ(rings(*block), (std::vector<std::vector<uint>>{near, near, near, {}}));
	EXPECT_EQ(groupVertices(*block->_VegetableIG[0][2]), first);

	// On a ring's border a block keeps its ring, from either side.
	update(block, centre + CVector(20.f, 0.f, 0.f));
	EXPECT_EQ(block->_ActiveDistance, 2);
	update(block, centre + CVector(15.f, 0.f, 0.f));
	EXPECT_EQ(block->_ActiveDistance, 1);
	update(block, centre + CVector(20.f, 0.f, 0.f));
	EXPECT_EQ(block->_ActiveDistance, 1);

	update(block, centre + CVector(60.f, 0.f, 0.f));
	EXPECT_EQ(block->_ActiveDistance, KV3D_VEGETABLE_BLOCK_NUMDIST);
	EXPECT_EQ(rings(*block), (std::vector<std::vector<uint>>(4)));
	EXPECT_TRUE(Manager->getActiveClipBlocks().empty());
	EXPECT_EQ(
	    Manager->selectAllocator(2, true).usedVertexCount() + Manager->selectAllocator(2, false).usedVertexCount(), 0u);
}

TEST_F(TerrainVegetation, ATileTakesItsLightmapTexelAndItsShadesFromThePatch)
{
	// Shades of 64 and of 200: half and full diffuse.
	std::vector<uint8> shades(16 * 16, 64);
	for (uint y = 0; y < 4; ++y)
		for (uint x = 2; x < 4; ++x)
			shades[y * 16 + x] = 200;
	Patch->compressLumels(shades.data());
	CTerrainVegetationBlock *block = firstBlock();
	update(block, block->_CenterPos);
	const CVegetationGroup *group = block->_VegetableIG[0][0];
	ASSERT_NE(group, nullptr);
	const CVegetationPass &pass = group->Passes[2];
	CVegetationVBAllocator &allocator = Manager->selectAllocator(2, pass.UsesHardBuffer);
	ASSERT_GT(pass.NVertices, 0u);
	for (uint32 i = 0; i < pass.NVertices; i += 3)
	{
		const float u = vertexValue<float>(allocator, pass.Vertices[i], CVertexBuffer::TexCoord2, 0) / 2.f;
		// Tile (0, 0) at s = t = 1/8: (1/8 x 0.5 + 0.25) x 255 + 0.5 = 80.
		const CRGBA color = vertexColor(allocator, pass.Vertices[i], CVertexBuffer::PrimaryColor);
		EXPECT_EQ(color.A, 80);
		// Diffuse 255 x modulation x 150 >> 8 plus the ambient 63: lumel columns 0, 1 at half, 2, 3 at full.
		const uint8 expected = u < 0.5f ? uint8(((128 * 150) >> 8) + 63) : uint8(149 + 63);
		EXPECT_NEAR(color.R, expected, 1) << u;
	}
	EXPECT_EQ(vertexColor(allocator, pass.Vertices[0], CVertexBuffer::SecondaryColor).A, 0);
}

TEST_F(TerrainVegetation, TheFirstNearTileOfATessBlockBringsItsVegetationAndTheLastTakesItAway)
{
	// The blocks as the tessellation makes them, with vegetation switched on.
	Patch->TessBlocks.clear();
	Land._VegetationEnabled = true;
	Land._VegetationDriverOk = true;
	CTerrainTileMaterial first, second;
	first.TileColumn = 1;
	second.TileRow = 1;
	Patch->addTileMaterialToBlock(&first);
	ASSERT_EQ(Patch->VegetationBlocks.size(), 1u);
	ASSERT_NE(Patch->VegetationBlocks[0], nullptr);
	CTerrainVegetationBlock *block = Patch->TessBlocks[0].VegetationBlock;
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(block->_ClipBlock, Patch->VegetationBlocks[0]);
	EXPECT_EQ(Land.getVegetationBlocks().Root, block);
	Patch->addTileMaterialToBlock(&second);
	EXPECT_EQ(Patch->TessBlocks[0].VegetationBlock, block);

	update(block, block->_CenterPos);
	EXPECT_FALSE(Manager->getActiveClipBlocks().empty());
	Patch->removeTileMaterialFromBlock(&second);
	EXPECT_EQ(Patch->TessBlocks[0].VegetationBlock, block);
	Patch->removeTileMaterialFromBlock(&first);
	// The last tile released the tess blocks: vegetation, groups and clip blocks are gone.
	EXPECT_TRUE(Patch->TessBlocks.empty());
	EXPECT_TRUE(Land.getVegetationBlocks().empty());
	EXPECT_TRUE(Manager->getActiveClipBlocks().empty());
	EXPECT_TRUE(Manager->getIdleClipBlocks().empty());
	EXPECT_EQ(
	    Manager->selectAllocator(2, true).usedVertexCount() + Manager->selectAllocator(2, false).usedVertexCount(), 0u);
}

TEST_F(TerrainVegetation, ATileKeepsTheTwoStaticLightsStrongestByWeightTimesAttenuation)
{
	// Light 0 weighs most at tile (0, 0) but is attenuated to a fifth there; light 1 weighs 0.625 and light 2
	// 0.375, both unattenuated.
	std::vector<CNamedPointLight> lights(3);
	lights[0].setPosition(CVector(1.f, 1.f, 5.f));
	lights[0].setAttenuation(1.f, 6.f);
	lights[1].setPosition(CVector(5.f, 1.f, 0.f));
	lights[2].setPosition(CVector(1.f, -2.f, 0.f));
	lights[1].setDiffuse(CRGBA(200, 100, 50, 255));
	buildZone(lights);
	// Records at every other tile corner, 3 x 3; tile (0, 0) reads the four at its block's corners, weighed
	// 0.5625, 0.1875, 0.1875 and 0.0625 at the tile centre (s = t = 1/8).
	Patch->TileLightInfluences.assign(9, CLightInfluenceCell{{0xFF, 0xFF}, 0});
	Patch->TileLightInfluences[0] = {{0, 1}, 0};
	Patch->TileLightInfluences[1] = {{2, 0xFF}, 0};
	Patch->TileLightInfluences[3] = {{2, 0xFF}, 0};
	Patch->TileLightInfluences[4] = {{1, 0xFF}, 0};

	CTerrainVegetationBlock *block = firstBlock();
	update(block, block->_CenterPos);
	const CVegetationGroup *group = block->_VegetableIG[0][0];
	ASSERT_NE(group, nullptr);
	const CVegetationPointLights &kept = group->PointLights;
	ASSERT_EQ(kept.LightCount, 2u);
	const std::vector<CNamedPointLight> &zoneLights = Zone.getPointLights();
	EXPECT_EQ(kept.Lights[0], &zoneLights[1]);
	EXPECT_EQ(kept.Lights[1], &zoneLights[2]);
	EXPECT_EQ(kept.LightWeights[0], 160u);
	EXPECT_EQ(kept.LightWeights[1], 96u);
	// From each light to the tile centre (1, 1, 0), normalised.
	EXPECT_LT((kept.LightDirections[0] - CVector(-1.f, 0.f, 0.f)).norm(), 1e-3f);
	EXPECT_LT((kept.LightDirections[1] - CVector(0.f, 1.f, 0.f)).norm(), 1e-3f);
	EXPECT_EQ(kept.LightColors[0], CRGBA(125, 62, 31, 159));
}

} // namespace
} // namespace KVTEST
