/// A render pass of the landscape: one texture (or texture pair) and the lists of what draws with it this frame.
/// Tile passes are shared by every tile whose bitmaps resolve to the same textures; far passes carry one far texture
/// with the pictures of up to 16 patches; near passes carry one page of tile lightmaps. The landscape owns them
/// (`CTerrain::_TileRenderPasses`, `_FarPasses`, `_TextureNears`); patches and tile materials only point at them.
/// The per-frame part is emptied at the start of each render and filled while the zones prepare their patches.
#pragma once

#include "kiv/3d/landscape/tile_material.h"
#include "kiv/3d/material/texture.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

namespace KV3D
{

using namespace KVMISC;

class CTerrainPatch;

class CTerrainRenderPass : public CRefCount
{
public:
	/// Tile informations that use the pass (tile passes only).
	sint32 RefCount = 0;
	CCountedPtr<ITexture> TextureDiffuse;
	CCountedPtr<ITexture> TextureAlpha;

	// Per frame. Mutable so that a pass kept in an ordered set by its textures can still collect its lists.
	/// Triangles linked this frame; the index array is sized from it before the pass is drawn.
	mutable uint32 MaxRenderedFaces = 0;
	/// Patches drawn with this pass as their Far0 and as their Far1 layer, linked through their Pass0 and Pass1.
	mutable CTerrainPatch *Far0Patches = nullptr;
	mutable CTerrainPatch *Far1Patches = nullptr;
	/// Tile-material pass entries per tile pass 0..4 (4: the lightmap list of a near page).
	mutable CTerrainTileMaterialPass *TileLists[KV3D_TILE_PASSES] = {};

	/// Empties the seven lists and sets MaxRenderedFaces to 0.
	void resetRenderLists() const;
	void linkFar0Patch(CTerrainPatch *patch, uint32 numFaces) const;
	void linkFar1Patch(CTerrainPatch *patch, uint32 numFaces) const;
	void linkTileMaterialPass(CTerrainTileMaterialPass *entry, uint pass, uint32 numFaces) const;

	/// Tile passes are ordered by the address of TextureAlpha, then of TextureDiffuse.
	friend bool operator<(const CTerrainRenderPass &a, const CTerrainRenderPass &b);
};

/// The render information of one tile id, built on first use from the tile bank. The passes belong to the
/// landscape's set of tile passes; the information only counts itself in their RefCount.
struct CTileRenderInfo
{
	CTerrainRenderPass *DiffuseRdrPass = nullptr;
	CTerrainRenderPass *AdditiveRdrPass = nullptr;
	/// (u bias, v bias, scale) each.
	CVector DiffuseUvScaleBias{0.f, 0.f, 1.f};
	CVector AlphaUvScaleBias{0.f, 0.f, 1.f};
	CVector AdditiveUvScaleBias{0.f, 0.f, 1.f};
	/// Quarter turns of the alpha bitmap.
	uint8 RotAlpha = 0;
};

} // namespace KV3D
