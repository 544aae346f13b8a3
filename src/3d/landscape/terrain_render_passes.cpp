// The landscape's far and near render passes: far passes handed out by image size class, each with a far texture
// on the landscape's lighting ring, and the near pages of tile lightmaps handed out by slot.
#include "kiv/3d/landscape/render_pass.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/texture_far.h"
#include "kiv/3d/landscape/texture_near.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <bit>

namespace KV3D
{

namespace
{

/// Slots of a near page: 51 x 51 lightmaps of 10 x 10 texels on 512 x 512.
constexpr uint32 NearPageSize = 512;
constexpr uint32 NearSlotsPerRow = NearPageSize / KV_TILE_LIGHTMAP_SIZE;
constexpr uint32 NearSlotsPerPage = NearSlotsPerRow * NearSlotsPerRow;
constexpr sint32 LightmapTexels = KV_TILE_LIGHTMAP_SIZE * KV_TILE_LIGHTMAP_SIZE;

CTextureFar *farTextureOf(const CTerrainRenderPass *pass)
{
	return static_cast<CTextureFar *>(pass->TextureDiffuse.getPtr());
}

CTextureNear *nearTextureOf(const CTerrainRenderPass *pass)
{
	return static_cast<CTextureNear *>(pass->TextureDiffuse.getPtr());
}

/// Far pixels of a patch's image at far level farIndex: 4 per tile edge at level 1, halved at each further level.
void farImageSize(const CTerrainPatch *patch, uint farIndex, uint &width, uint &height)
{
	width = (uint(patch->OrderS) * 4) >> (farIndex - 1);
	height = (uint(patch->OrderT) * 4) >> (farIndex - 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Far passes

uint CTerrain::farPassSizeClass(uint width, uint height)
{
	kvassert(width);
	kvassert(height);
	if (!width || !height)
		return 0;
	const uint a = uint(std::countr_zero(width));
	const uint b = uint(std::countr_zero(height));
	return std::max(a, b) + 6 * std::min(a, b);
}

CTerrainRenderPass *CTerrain::acquireFarRenderPass(CTerrainPatch *patch, uint farIndex, float &uScale, float &vScale,
                                                   float &uBias, float &vBias, bool &rotated)
{
	kvassertAs(farIndex > 0, "farIndex>0");
	if (farIndex == 0)
		farIndex = 1;
	uint width = 0, height = 0;
	farImageSize(patch, farIndex, width, height);
	_ULTotalFarPixels += sint32(width * height);

	const uint k = farPassSizeClass(width, height);
	if (k >= _FreeFarPasses.size())
		return nullptr;
	TFarPassSet &freePasses = _FreeFarPasses[k];
	if (freePasses.empty())
	{
		CCountedPtr<CTerrainRenderPass> pass = new CTerrainRenderPass;
		CTextureFar *texture = new CTextureFar;
		if (!_ULFarRootTexture)
			_ULFarRootTexture = texture;
		else
			texture->insertInFarRing(_ULFarRootTexture);
		texture->setFarBank(&_FarBank);
		pass->TextureDiffuse = texture;
		texture->configure(std::max(width, height), std::min(width, height));
		freePasses.insert(pass);
		_FarPasses.insert(pass);
	}

	CTerrainRenderPass *pass = freePasses.begin()->getPtr();
	if (farTextureOf(pass)->placePatch(patch, uScale, vScale, uBias, vBias, rotated))
		freePasses.erase(freePasses.begin());
	return pass;
}

void CTerrain::releaseFarRenderPass(CTerrainPatch *patch, CTerrainRenderPass *pass, uint farIndex)
{
	if (farIndex == 0)
	{
		kvassertAs(farIndex > 0, "farIndex>0");
		farIndex = 1;
	}
	uint width = 0, height = 0;
	farImageSize(patch, farIndex, width, height);
	_ULTotalFarPixels -= sint32(width * height);
	kvassertAs(_ULTotalFarPixels >= 0, "_ULTotalFarPixels>=0");
	const uint k = farPassSizeClass(width, height);
	if (k >= _FreeFarPasses.size() || !pass)
		return;
	TFarPassSet &freePasses = _FreeFarPasses[k];

	// The free set orders by address, so a temporary counted pointer finds the pass in it.
	CCountedPtr<CTerrainRenderPass> key = pass;
	if (farTextureOf(pass)->freePatchSlot(patch))
	{
		// One empty pass of each class is kept for reuse; any other empty one is dropped.
		const bool othersFree = freePasses.size() > (freePasses.count(key) ? 1u : 0u);
		if (othersFree)
		{
			freePasses.erase(key);
			dropFarRenderPass(pass);
		}
		else
			freePasses.insert(key);
	}
	else
		freePasses.insert(key);
}

void CTerrain::dropFarRenderPass(CTerrainRenderPass *pass)
{
	CTextureFar *texture = farTextureOf(pass);
	if (texture)
	{
		if (texture == _ULFarRootTexture)
		{
			_ULFarRootTexture = texture->getNextInRing() == texture ? nullptr : texture->getNextInRing();
			_ULFarSlotIndex = 0;
		}
		texture->removeFromFarRing();
	}
	// Held while it leaves the set, so that it dies here when that was the last reference.
	CCountedPtr<CTerrainRenderPass> keep = pass;
	_FarPasses.erase(keep);
}

// ---------------------------------------------------------------------------------------------------------------------
// Near lightmaps

uint32 CTerrain::acquireTileLightmap(const CRGBA map[100], CTerrainRenderPass *&pass)
{
	if (_FreeLightmapCount == 0)
	{
		CTerrainRenderPass *page = new CTerrainRenderPass;
		CTextureNear *texture = new CTextureNear(NearPageSize);
		page->TextureDiffuse = texture;
		_TextureNears.emplace_back(page);
		_FreeLightmapCount += sint32(texture->getNbAvailableTiles());
	}

	sint textNum = 0;
	while (textNum < sint(_TextureNears.size()) &&
	       nearTextureOf(_TextureNears[size_t(textNum)])->getNbAvailableTiles() == 0)
		++textNum;
	kvassertAs(textNum < (sint)_TextureNears.size(), "textNum<(sint)_TextureNears.size()");
	if (textNum >= sint(_TextureNears.size()))
	{
		pass = nullptr;
		return 0;
	}

	--_FreeLightmapCount;
	const uint32 slot = nearTextureOf(_TextureNears[size_t(textNum)])->takeSlot(map);
	_ULTotalNearPixels += LightmapTexels;
	pass = _TextureNears[size_t(textNum)];
	return uint32(textNum) * NearSlotsPerPage + slot;
}

void CTerrain::releaseTileLightmap(uint32 id)
{
	const sint textNum = sint(id / NearSlotsPerPage);
	kvassertAs(textNum >= 0 && textNum < sint(_TextureNears.size()), "textNum>=0 && textNum<_TextureNears.size()");
	if (textNum >= sint(_TextureNears.size()))
		return;
	nearTextureOf(_TextureNears[size_t(textNum)])->giveBackSlot(id % NearSlotsPerPage);
	++_FreeLightmapCount;
	_ULTotalNearPixels -= LightmapTexels;
}

void CTerrain::refillTileLightmap(uint32 id, const CRGBA map[100])
{
	const sint textNum = sint(id / NearSlotsPerPage);
	kvassertAs(textNum >= 0 && textNum < sint(_TextureNears.size()), "textNum>=0 && textNum<_TextureNears.size()");
	if (textNum >= sint(_TextureNears.size()))
		return;
	nearTextureOf(_TextureNears[size_t(textNum)])->writeSlot(id % NearSlotsPerPage, map);
}

} // namespace KV3D
