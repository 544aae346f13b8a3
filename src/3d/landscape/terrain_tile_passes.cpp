// The tile render passes of the landscape and what the patches ask of them: the render information of each tile
// id, built on first use from the tile bank; the textures shared by file name; the passes shared by texture pair;
// and the uv placement of a tile's lightmap inside its tess block's slot.
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/texture_cross.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

// Orders passes by texture address, alpha first and diffuse second. Two passes are the same to the
// set when both pointers match, so sharing depends on tileTexture returning one object per file
// name. The textures of a pass inside the set must not change.
bool operator<(const CTerrainRenderPass &a, const CTerrainRenderPass &b)
{
	const ITexture *aa = a.TextureAlpha.getPtr();
	const ITexture *ba = b.TextureAlpha.getPtr();
	if (aa != ba)
		return aa < ba;
	return a.TextureDiffuse.getPtr() < b.TextureDiffuse.getPtr();
}

// Const because elements of a std::set are const; the list heads and the face count are mutable
// state outside the ordering. Only the heads are cleared: links inside patches and entries keep
// old values until they are linked again.
void CTerrainRenderPass::resetRenderLists() const
{
	MaxRenderedFaces = 0;
	Far0Patches = nullptr;
	Far1Patches = nullptr;
	for (CTerrainTileMaterialPass *&head : TileLists)
		head = nullptr;
}

// Pushes the patch on the front of an intrusive list. The link lives in the patch, so linking it
// twice before a reset would make the list loop or lose entries.
void CTerrainRenderPass::linkFar0Patch(CTerrainPatch *patch, uint32 numFaces) const
{
	patch->Pass0.NextRdrPatch = Far0Patches;
	Far0Patches = patch;
	MaxRenderedFaces += numFaces;
}

// Uses the link in Pass1, which lets one patch stand in a far 0 list and a far 1 list at the same
// time.
void CTerrainRenderPass::linkFar1Patch(CTerrainPatch *patch, uint32 numFaces) const
{
	patch->Pass1.NextRdrPatch = Far1Patches;
	Far1Patches = patch;
	MaxRenderedFaces += numFaces;
}

// The entry has a single link, so it can be in one tile list at a time. A pass number outside the
// lists is ignored and its faces are not counted.
void CTerrainRenderPass::linkTileMaterialPass(CTerrainTileMaterialPass *entry, uint pass, uint32 numFaces) const
{
	if (pass >= KV3D_TILE_PASSES)
		return;
	entry->NextRdrEntry = TileLists[pass];
	TileLists[pass] = entry;
	MaxRenderedFaces += numFaces;
}

// ---------------------------------------------------------------------------------------------------------------------
// The placeholder of a missing diffuse bitmap

void CTextureCross::fillBitmap()
{
	constexpr uint32 Size = 16;
	resizeBuffer(Size, Size, RGBA);
	std::vector<uint8> &pixels = getPixels();
	// All zero means black with zero alpha, so only the white pixels drawn below are opaque.
	std::fill(pixels.begin(), pixels.end(), uint8(0));
	auto white = [&](uint32 x, uint32 y)
	{
		// Four bytes per pixel, row by row: (7, 2) starts at byte (2 * 16 + 7) * 4 = 156.
		// Coordinates must stay below 16.
		for (uint32 c = 0; c < 4; ++c)
			pixels[(y * Size + x) * 4 + c] = 255;
	};
	for (uint32 i = 0; i < Size; ++i)
	{
		white(i, 0);
		white(i, Size - 1);
		white(0, i);
		white(Size - 1, i);
	}
	// An arrow toward row 0.
	for (uint32 y = 2; y <= 13; ++y)
		white(7, y);
	// The head widens away from the tip: 3 pixels on row 3, 5 on row 4 and 8 on row 5.
	for (uint32 x = 6; x <= 8; ++x)
		white(x, 3);
	for (uint32 x = 5; x <= 9; ++x)
		white(x, 4);
	for (uint32 x = 4; x <= 11; ++x)
		white(x, 5);
}

void CTextureCross::serialize(IStream &f)
{
	(void)f;
	kvstop;
}

// ---------------------------------------------------------------------------------------------------------------------
// Tile passes

ITexture *CTerrain::tileTexture(const std::string &fileName)
{
	// The map holds weak references, so it does not keep a texture alive. Once its last owner lets
	// go, the entry reads null and the next request makes a new texture.
	CWeakRefPtr<ITexture> &entry = _TileTextures[fileName];
	if (ITexture *live = entry.get())
		return live;
	// Nothing owns the new texture yet; the caller must store the returned pointer in a counted
	// one, as renderPassOfTile does.
	CTextureFile *texture = new CTextureFile(fileName);
	// Clamping keeps filtering at a tile's border from picking up texels of the opposite side.
	texture->setWrapS(ITexture::WrapClamp);
	texture->setWrapT(ITexture::WrapClamp);
	texture->setTransferFormat(9);
	entry = texture;
	return texture;
}

namespace
{

/// The set's pass for the pair of textures of local.
CTerrainRenderPass *sharedPass(std::set<CTerrainRenderPass> &passes, const CTerrainRenderPass &local)
{
	// When an equal pass is already there, insert returns that one with its RefCount intact and
	// local is discarded. The cast is for changing the count and the lists, not the textures that
	// order the set.
	return const_cast<CTerrainRenderPass *>(&*passes.insert(local).first);
}

} // namespace

// Builds the information of a tile on first use and then answers from TileInfos. The additive
// result is null for a tile without an additive bitmap; the diffuse one falls back to a
// placeholder.
CTerrainRenderPass *CTerrain::renderPassOfTile(uint16 tileId, bool additive)
{
	if (!TileInfos[tileId])
	{
		// An id past the end of the bank gives a null tile, which the code below treats as a tile
		// with no bitmaps.
		const CBankTile *tile = tileId < uint(_TileBank.getTileCount()) ? &_TileBank._TileVector[tileId] : nullptr;
		CTileRenderInfo *info = new CTileRenderInfo;
		TileInfos[tileId] = info;
		const std::string &path = _TileBank._AbsPath;
		const std::string alphaName = tile ? tile->_BitmapName[CBankTile::Alpha] : std::string();

		const std::string additiveName = tile ? tile->_BitmapName[CBankTile::Additive] : std::string();
		if (!additiveName.empty())
		{
			CTerrainRenderPass local;
			local.TextureDiffuse = tileTexture(path + additiveName);
			if (!alphaName.empty())
				local.TextureAlpha = tileTexture(path + alphaName);
			info->AdditiveRdrPass = sharedPass(_TileRenderPasses, local);
		}

		CTerrainRenderPass local;
		if (tile && !tile->_BitmapName[CBankTile::Diffuse].empty())
			local.TextureDiffuse = tileTexture(path + tile->_BitmapName[CBankTile::Diffuse]);
		else
		{
			// Each placeholder is a new object and passes compare by address, so tiles without a
			// diffuse bitmap do not share a pass through it.
			local.TextureDiffuse = new CTextureCross;
			if (tile)
				kvdebug("Missing Tile diffuse texname: %d", sint(tileId));
		}
		if (tile && !alphaName.empty())
			local.TextureAlpha = tileTexture(path + alphaName);
		info->DiffuseRdrPass = sharedPass(_TileRenderPasses, local);
		info->RotAlpha = tile ? uint8(tile->_Flags & CBankTile::AlphaRotationMask) : 0;

		// One reference per pointer held. If both pointers name the same pass it is counted twice,
		// matching the two decrements in releaseTileInfo.
		if (info->AdditiveRdrPass)
			++info->AdditiveRdrPass->RefCount;
		++info->DiffuseRdrPass->RefCount;
	}
	const CTileRenderInfo *tile = TileInfos[tileId];
	kvassertAs(tile != NULL, "tile!=NULL");
	return additive ? tile->AdditiveRdrPass : tile->DiffuseRdrPass;
}

// The tile's information must already exist, so renderPassOfTile has to be called first. Without
// it, or with an unknown kind, uvScaleBias is left as the caller set it. Only the alpha kind gives
// a rotation.
void CTerrain::tileUvScaleBias(uint16 tileId, uint kind, CVector &uvScaleBias, uint8 &rotAlpha)
{
	const CTileRenderInfo *tile = TileInfos[tileId];
	kvassert(tile);
	rotAlpha = 0;
	if (!tile)
		return;
	switch (kind)
	{
	case CBankTile::Diffuse: uvScaleBias = tile->DiffuseUvScaleBias; break;
	case CBankTile::Additive: uvScaleBias = tile->AdditiveUvScaleBias; break;
	case CBankTile::Alpha:
		uvScaleBias = tile->AlphaUvScaleBias;
		rotAlpha = tile->RotAlpha;
		break;
	default: break;
	}
}

void CTerrain::tileLightmapUvInfo(uint32 id, CVector &uvScaleBias) const
{
	// 2601 is 51 * 51, the slots per page used by acquireTileLightmap, so the remainder drops the
	// page number.
	const uint32 slot = id % 2601;
	// Slots are 10 texels apart, and the extra texel skips the border. Id 2700 is slot 99, column
	// 48 and row 1, giving x = 481/512 and y = 11/512. The scale of 4 texels covers one tile, two
	// of which fit between the borders.
	uvScaleBias.x = float(slot % 51) * 10.f / 512.f + 1.f / 512.f;
	uvScaleBias.y = float(slot / 51) * 10.f / 512.f + 1.f / 512.f;
	uvScaleBias.z = 4.f / 512.f;
}

// ---------------------------------------------------------------------------------------------------------------------
// What a patch asks of its tiles

namespace
{

/// The layer a pass draws: RGB0..RGB2 their own, ADD the last used one. False for a pass outside them.
bool passLayer(const CPatchTileCell &cell, uint pass, uint &layer)
{
	kvassertAs(pass == KV3D_TILE_PASS_RGB0 || pass == KV3D_TILE_PASS_RGB1 || pass == KV3D_TILE_PASS_RGB2 ||
	               pass == KV3D_TILE_PASS_ADD,
	           "pass==KV3D_TILE_PASS_RGB0 || pass==KV3D_TILE_PASS_RGB1 || pass==KV3D_TILE_PASS_RGB2 || "
	           "pass==KV3D_TILE_PASS_ADD");
	// The test relies on ADD being the highest pass number, and the direct assignment below on
	// RGB0 to RGB2 being 0 to 2.
	if (pass > KV3D_TILE_PASS_ADD)
		return false;
	// Layers are taken to be filled from 0 up. With tiles 12 and 40 and an empty third layer, ADD
	// selects layer 1.
	if (pass != KV3D_TILE_PASS_ADD)
		layer = pass;
	else
		layer = cell.TilesId[1] == CPatchTileCell::NoTile ? 0 : cell.TilesId[2] == CPatchTileCell::NoTile ? 1 : 2;
	return true;
}

} // namespace

CTerrainRenderPass *CTerrainPatch::tileRenderPass(uint tileIndex, uint pass) const
{
	CTerrain *land = getLandscape();
	uint layer = 0;
	if (!land || tileIndex >= Tiles.size() || !passLayer(Tiles[tileIndex], pass, layer))
		return nullptr;
	const uint16 tileId = Tiles[tileIndex].TilesId[layer];
	if (tileId != CPatchTileCell::NoTile)
		return land->renderPassOfTile(tileId, pass == KV3D_TILE_PASS_ADD);
	// An empty first layer still gets a pass, the one kept under the NoTile id; other empty layers
	// have nothing to draw and return null.
	return pass == KV3D_TILE_PASS_RGB0 ? land->renderPassOfTile(CPatchTileCell::NoTile, false) : nullptr;
}

void CTerrainPatch::tileUvInfo(uint tileIndex, uint pass, bool alpha, uint8 &orient, CVector &uvScaleBias, bool &is256,
                               uint8 &uvOffset) const
{
	// Neutral values are set first, so each early return leaves no rotation, zero bias and a scale
	// of 1.
	orient = 0;
	uvScaleBias = CVector(0.f, 0.f, 1.f);
	is256 = false;
	uvOffset = 0;
	CTerrain *land = getLandscape();
	uint layer = 0;
	if (!land || tileIndex >= Tiles.size() || !passLayer(Tiles[tileIndex], pass, layer))
		return;
	const CPatchTileCell &cell = Tiles[tileIndex];
	const uint16 tileId = cell.TilesId[layer];
	if (tileId == CPatchTileCell::NoTile)
		return;
	orient = cell.getLayerOrientation(sint(layer));
	cell.getLargeTileInfo(is256, uvOffset);
	const uint kind = alpha ? CBankTile::Alpha : pass == KV3D_TILE_PASS_ADD ? CBankTile::Additive : CBankTile::Diffuse;
	uint8 rotAlpha = 0;
	// The information exists once the tile's pass was asked for; ask so that it does.
	(void)land->renderPassOfTile(tileId, false);
	land->tileUvScaleBias(tileId, kind, uvScaleBias, rotAlpha);
	// The tile's own alpha rotation is added to the layer's, wrapping after four: 3 and 2 give 1.
	if (alpha)
		orient = uint8((orient + rotAlpha) & 3);
}

void CTerrainPatch::blockLightmapUV(uint ts, uint tt, CVector &uvScaleBias) const
{
	kvassertAs(TessBlocks.size() != 0, "TessBlocks.size()!=0");
	uvScaleBias = CVector(0.f, 0.f, 0.f);
	CTerrain *land = getLandscape();
	const uint numtb = tessBlockOfTile(ts, tt);
	if (!land || numtb >= TessBlocks.size())
		return;
	land->tileLightmapUvInfo(TessBlocks[numtb].LightmapSlot, uvScaleBias);
	// A block's lightmap covers two by two tiles, so an odd tile starts one tile scale further on:
	// from 1/512 to 5/512 in the first slot.
	if (ts & 1)
		uvScaleBias.x += uvScaleBias.z;
	if (tt & 1)
		uvScaleBias.y += uvScaleBias.z;
}

} // namespace KV3D
