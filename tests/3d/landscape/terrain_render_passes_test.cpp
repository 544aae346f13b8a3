#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/texture_cross.h"
#include "kiv/3d/landscape/texture_far.h"
#include "kiv/3d/landscape/texture_near.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/mem_stream.h"

#include "tests/misc/recording_displayer.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace KV3D;

namespace
{

CBankTile bankTile(const std::string &diffuse, const std::string &additive, const std::string &alpha, uint32 flags)
{
	CBankTile tile;
	tile._Flags = flags;
	tile._BitmapName[CBankTile::Diffuse] = diffuse;
	tile._BitmapName[CBankTile::Additive] = additive;
	tile._BitmapName[CBankTile::Alpha] = alpha;
	return tile;
}

/// A landscape whose tile informations and far passes are given back at the end, as its zones' removal would.
struct CPassTerrain
{
	CTerrain Terrain;

	~CPassTerrain()
	{
		for (CTileRenderInfo *&info : Terrain.TileInfos)
		{
			delete info;
			info = nullptr;
		}
		for (TFarPassSet &set : Terrain._FreeFarPasses)
			set.clear();
		while (!Terrain._FarPasses.empty())
			Terrain.dropFarRenderPass(Terrain._FarPasses.begin()->getPtr());
	}
};

/// The debug lines written from its construction on; the recorder stays attached, as the channel lives on.
struct CDebugCapture
{
	KVTEST::CRecordingDisplayer &Recorder = recorder();
	CDebugCapture() { Recorder.Lines.clear(); }

	static KVTEST::CRecordingDisplayer &recorder()
	{
		static KVTEST::CRecordingDisplayer displayer;
		static const bool attached = []
		{
			KVMISC::createDebugLoggers();
			KVMISC::DebugLog->addDisplayer(&displayer, true);
			return true;
		}();
		(void)attached;
		return displayer;
	}
};

std::string fileOf(const ITexture *texture)
{
	const auto *file = dynamic_cast<const CTextureFile *>(texture);
	return file ? file->getFileName() : std::string(texture ? "(not a file)" : "(none)");
}

CTerrainPatch patchOfOrders(uint8 orderS, uint8 orderT)
{
	CTerrainPatch patch;
	patch.OrderS = orderS;
	patch.OrderT = orderT;
	return patch;
}

} // namespace

TEST(TerrainTilePasses, TilesOfTheSameBitmapsShareOnePass)
{
	CPassTerrain land;
	CTerrainTileBank &bank = land.Terrain._TileBank;
	bank._AbsPath = "tiles/";
	bank._TileVector = {bankTile("grass.tga", "", "mask.tga", 0x3), bankTile("grass.tga", "", "mask.tga", 0x12),
	                    bankTile("rock.tga", "glow.tga", "mask.tga", 0)};

	CTerrainRenderPass *first = land.Terrain.renderPassOfTile(0, false);
	CTerrainRenderPass *second = land.Terrain.renderPassOfTile(1, false);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first, second);
	EXPECT_EQ(first->RefCount, 2);
	EXPECT_EQ(fileOf(first->TextureDiffuse), "tiles/grass.tga");
	EXPECT_EQ(fileOf(first->TextureAlpha), "tiles/mask.tga");
	EXPECT_EQ(land.Terrain.renderPassOfTile(0, true), nullptr);

	// Tile 2: an additive pass of its own with the same alpha texture object; the set holds three passes.
	CTerrainRenderPass *additive = land.Terrain.renderPassOfTile(2, true);
	ASSERT_NE(additive, nullptr);
	EXPECT_EQ(fileOf(additive->TextureDiffuse), "tiles/glow.tga");
	EXPECT_EQ(additive->TextureAlpha, first->TextureAlpha);
	EXPECT_EQ(additive->RefCount, 1);
	EXPECT_EQ(land.Terrain._TileRenderPasses.size(), 3u);

	// The uv placements are the identity; the alpha rotation is the low 4 bits of the flags.
	CVector scaleBias(9.f, 9.f, 9.f);
	uint8 rotAlpha = 7;
	land.Terrain.tileUvScaleBias(1, CBankTile::Alpha, scaleBias, rotAlpha);
	EXPECT_EQ(scaleBias, CVector(0.f, 0.f, 1.f));
	EXPECT_EQ(rotAlpha, 2);
	scaleBias = CVector(9.f, 9.f, 9.f);
	land.Terrain.tileUvScaleBias(1, CBankTile::Diffuse, scaleBias, rotAlpha);
	EXPECT_EQ(rotAlpha, 0);
	EXPECT_EQ(scaleBias, CVector(0.f, 0.f, 1.f));
	scaleBias = CVector(9.f, 9.f, 9.f);
	land.Terrain.tileUvScaleBias(1, 5, scaleBias, rotAlpha);
	EXPECT_EQ(scaleBias, CVector(9.f, 9.f, 9.f));
}

TEST(TerrainTilePasses, ATileWithoutDiffuseBitmapGetsThePlaceholder)
{
	CPassTerrain land;
	land.Terrain._TileBank._TileVector = {bankTile("", "", "", 0x5)};
	CDebugCapture debug;

	// A bank tile without a diffuse name is logged; an id beyond the bank is not.
	CTerrainRenderPass *missing = land.Terrain.renderPassOfTile(0, false);
	CTerrainRenderPass *beyond = land.Terrain.renderPassOfTile(700, false);
	ASSERT_NE(missing, nullptr);
	ASSERT_NE(beyond, nullptr);
	EXPECT_NE(dynamic_cast<CTextureCross *>(missing->TextureDiffuse.getPtr()), nullptr);
	EXPECT_NE(dynamic_cast<CTextureCross *>(beyond->TextureDiffuse.getPtr()), nullptr);
	EXPECT_EQ(land.Terrain.renderPassOfTile(700, true), nullptr);
	EXPECT_EQ(land.Terrain.TileInfos[700]->RotAlpha, 0);
	EXPECT_EQ(land.Terrain.TileInfos[0]->RotAlpha, 5);
	ASSERT_EQ(debug.Recorder.Lines.size(), 1u);
	EXPECT_EQ(debug.Recorder.Lines[0].Text, "Missing Tile diffuse texname: 0\n");
}

TEST(TerrainTilePasses, TileTexturesAreSharedByNameWhileAPassHoldsThem)
{
	CPassTerrain land;
	ITexture *texture = land.Terrain.tileTexture("a.tga");
	EXPECT_EQ(land.Terrain.tileTexture("a.tga"), texture);
	EXPECT_EQ(texture->getWrapS(), ITexture::WrapClamp);
	EXPECT_EQ(texture->getWrapT(), ITexture::WrapClamp);
	EXPECT_EQ(texture->getTransferFormat(), 9);
	{
		// The map does not own it: once its last holder lets it go, the name makes a new texture.
		CCountedPtr<ITexture> holder = texture;
	}
	EXPECT_EQ(land.Terrain._TileTextures["a.tga"].get(), nullptr);
	CCountedPtr<ITexture> again = land.Terrain.tileTexture("a.tga");
	EXPECT_NE(again.getPtr(), nullptr);
	EXPECT_EQ(fileOf(again), "a.tga");
}

TEST(TerrainTilePasses, ThePlaceholderIsAnArrowInAFrame)
{
	CTextureCross cross;
	cross.fillBitmap();
	ASSERT_EQ(cross.getWidth(), 16u);
	const char *rows[16] = {
	    "################", "#..............#", "#......#.......#", "#.....###......#",
	    "#....#####.....#", "#...########...#", "#......#.......#", "#......#.......#",
	    "#......#.......#", "#......#.......#", "#......#.......#", "#......#.......#",
	    "#......#.......#", "#......#.......#", "#..............#", "################",
	};
	const CRGBA *texels = reinterpret_cast<const CRGBA *>(cross.getPixels().data());
	for (uint y = 0; y < 16; ++y)
		for (uint x = 0; x < 16; ++x)
			EXPECT_EQ(texels[y * 16 + x], rows[y][x] == '#' ? CRGBA(255, 255, 255, 255) : CRGBA(0, 0, 0, 0))
			    << x << "," << y;
	KVMISC::CMemStream stream(false);
	cross.serialize(stream);
	KVTEST::expectAssertions(1);
}

TEST(TerrainFarPasses, SizeClassesCombineTheTwoSidesExponents)
{
	const struct
	{
		uint w, h, sizeClass;
	} cases[] = {{64, 64, 42}, {4, 64, 18}, {64, 4, 18}, {1, 1, 0}, {64, 32, 36}, {2, 1, 1}, {16, 16, 28}};
	for (const auto &c : cases)
		EXPECT_EQ(CTerrain::farPassSizeClass(c.w, c.h), c.sizeClass) << c.w << "x" << c.h;
}

TEST(TerrainFarPasses, PatchesOfOneSizeShareAFarTextureUntilItIsFull)
{
	CPassTerrain land;
	std::vector<CTerrainPatch> patches(17, patchOfOrders(16, 8));
	float us = 0, vs = 0, ub = 0, vb = 0;
	bool rotated = true;

	// 16 x 8 tiles at level 1: a 64 x 32 image, class 36; the texture holds 4 x 4 of them.
	CTerrainRenderPass *pass = land.Terrain.acquireFarRenderPass(&patches[0], 1, us, vs, ub, vb, rotated);
	ASSERT_NE(pass, nullptr);
	EXPECT_EQ(land.Terrain._ULTotalFarPixels, 2048);
	EXPECT_FALSE(rotated);
	auto *texture = dynamic_cast<CTextureFar *>(pass->TextureDiffuse.getPtr());
	ASSERT_NE(texture, nullptr);
	EXPECT_EQ(land.Terrain._ULFarRootTexture, texture);
	EXPECT_EQ(land.Terrain._FreeFarPasses[36].size(), 1u);
	EXPECT_FLOAT_EQ(us, 63.f / 256.f);
	EXPECT_FLOAT_EQ(vs, 31.f / 128.f);
	EXPECT_FLOAT_EQ(ub, 0.5f / 256.f);

	for (uint i = 1; i < 16; ++i)
		EXPECT_EQ(land.Terrain.acquireFarRenderPass(&patches[i], 1, us, vs, ub, vb, rotated), pass);
	EXPECT_FLOAT_EQ(ub, (192.f + 0.5f) / 256.f);
	EXPECT_FLOAT_EQ(vb, (96.f + 0.5f) / 128.f);
	EXPECT_TRUE(land.Terrain._FreeFarPasses[36].empty());

	// The 17th opens a second texture, linked before the root of the lighting ring.
	CTerrainRenderPass *other = land.Terrain.acquireFarRenderPass(&patches[16], 1, us, vs, ub, vb, rotated);
	ASSERT_NE(other, pass);
	auto *otherTexture = static_cast<CTextureFar *>(other->TextureDiffuse.getPtr());
	EXPECT_EQ(otherTexture->getNextInRing(), texture);
	EXPECT_EQ(texture->getNextInRing(), otherTexture);
	EXPECT_EQ(land.Terrain._FarPasses.size(), 2u);

	// At level 2 the same patch needs 32 x 16, another class.
	CTerrainRenderPass *level2 = land.Terrain.acquireFarRenderPass(&patches[0], 2, us, vs, ub, vb, rotated);
	EXPECT_NE(level2, pass);
	EXPECT_EQ(land.Terrain._FreeFarPasses[CTerrain::farPassSizeClass(32, 16)].size(), 1u);
	EXPECT_EQ(land.Terrain._ULTotalFarPixels, 17 * 2048 + 512);
}

TEST(TerrainFarPasses, KeepsOneEmptyPassPerClassAndDropsTheOthers)
{
	CPassTerrain land;
	std::vector<CTerrainPatch> patches(17, patchOfOrders(4, 4));
	float us = 0, vs = 0, ub = 0, vb = 0;
	bool rotated = false;
	std::vector<CTerrainRenderPass *> passes;
	for (CTerrainPatch &patch : patches)
		passes.push_back(land.Terrain.acquireFarRenderPass(&patch, 1, us, vs, ub, vb, rotated));
	CTerrainRenderPass *full = passes[0], *second = passes[16];
	auto *fullTexture = static_cast<CTextureFar *>(full->TextureDiffuse.getPtr());
	auto *secondTexture = static_cast<CTextureFar *>(second->TextureDiffuse.getPtr());
	const uint k = CTerrain::farPassSizeClass(16, 16);

	// One patch leaves the full texture: it has room again.
	land.Terrain.releaseFarRenderPass(&patches[3], full, 1);
	EXPECT_EQ(land.Terrain._FreeFarPasses[k].size(), 2u);
	// The second texture empties while the first has room: it is dropped and leaves the lighting ring.
	land.Terrain.releaseFarRenderPass(&patches[16], second, 1);
	EXPECT_EQ(land.Terrain._FarPasses.size(), 1u);
	EXPECT_EQ(land.Terrain._FreeFarPasses[k].size(), 1u);
	EXPECT_EQ(fullTexture->getNextInRing(), fullTexture);
	EXPECT_EQ(land.Terrain._ULFarRootTexture, fullTexture);
	(void)secondTexture;

	// The first empties as the only free pass of its class: it stays for the next patch.
	for (uint i = 0; i < 16; ++i)
		if (i != 3)
			land.Terrain.releaseFarRenderPass(&patches[i], full, 1);
	EXPECT_EQ(land.Terrain._FarPasses.size(), 1u);
	EXPECT_EQ(land.Terrain._FreeFarPasses[k].size(), 1u);
	EXPECT_EQ(fullTexture->getPatchCount(), 0u);
	EXPECT_EQ(land.Terrain._ULTotalFarPixels, 0);
	EXPECT_EQ(land.Terrain.acquireFarRenderPass(&patches[0], 1, us, vs, ub, vb, rotated), full);

	// Dropping the root of the ring hands the root on; the last one leaves it empty.
	land.Terrain._ULFarSlotIndex = 5;
	land.Terrain.releaseFarRenderPass(&patches[0], full, 1);
	for (TFarPassSet &set : land.Terrain._FreeFarPasses)
		set.clear();
	land.Terrain.dropFarRenderPass(full);
	EXPECT_EQ(land.Terrain._ULFarRootTexture, nullptr);
	EXPECT_EQ(land.Terrain._ULFarSlotIndex, 0);
	EXPECT_TRUE(land.Terrain._FarPasses.empty());
}

TEST(TerrainNearPasses, TileLightmapsFillPagesOfSlots)
{
	CPassTerrain land;
	std::array<CRGBA, 100> map{};
	map[0] = CRGBA(1, 2, 3, 4);
	CTerrainRenderPass *pass = nullptr;
	const uint32 first = land.Terrain.acquireTileLightmap(map.data(), pass);
	ASSERT_EQ(land.Terrain._TextureNears.size(), 1u);
	EXPECT_EQ(pass, land.Terrain._TextureNears[0]);
	EXPECT_EQ(first, 2600u);
	EXPECT_EQ(land.Terrain._FreeLightmapCount, 2600);
	EXPECT_EQ(land.Terrain._ULTotalNearPixels, 100);
	auto *page = static_cast<CTextureNear *>(pass->TextureDiffuse.getPtr());
	EXPECT_EQ(reinterpret_cast<const CRGBA *>(page->getPixels().data())[500 * 512 + 500], map[0]);

	CVector uv;
	land.Terrain.tileLightmapUvInfo(first, uv);
	EXPECT_EQ(uv, CVector(50.f * 10.f / 512.f + 1.f / 512.f, 50.f * 10.f / 512.f + 1.f / 512.f, 0.0078125f));
	land.Terrain.tileLightmapUvInfo(2601, uv);
	EXPECT_EQ(uv, CVector(0.001953125f, 0.001953125f, 0.0078125f));
	land.Terrain.tileLightmapUvInfo(2601 + 52, uv);
	EXPECT_EQ(uv, CVector(0.01953125f + 0.001953125f, 0.01953125f + 0.001953125f, 0.0078125f));

	// Filling the page opens a second one; ids there count from 2601.
	for (uint i = 1; i < 2601; ++i)
		(void)land.Terrain.acquireTileLightmap(map.data(), pass);
	EXPECT_EQ(land.Terrain._FreeLightmapCount, 0);
	const uint32 next = land.Terrain.acquireTileLightmap(map.data(), pass);
	EXPECT_EQ(next, 2601u + 2600u);
	EXPECT_EQ(pass, land.Terrain._TextureNears[1]);

	// A slot freed on the first page is taken before the second page's.
	land.Terrain.releaseTileLightmap(7);
	EXPECT_EQ(land.Terrain._ULTotalNearPixels, 2601 * 100);
	EXPECT_EQ(land.Terrain.acquireTileLightmap(map.data(), pass), 7u);
	EXPECT_EQ(pass, land.Terrain._TextureNears[0]);

	map[0] = CRGBA(9, 9, 9, 9);
	land.Terrain.refillTileLightmap(2600, map.data());
	EXPECT_EQ(reinterpret_cast<const CRGBA *>(page->getPixels().data())[500 * 512 + 500], map[0]);
}
