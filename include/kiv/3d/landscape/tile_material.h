/// The tile records of the tessellation. From its patch's `TileLimitLevel` on, a face lies inside one tile and is
/// drawn by the tile passes: the faces of one tile share one `CTerrainTileMaterial` (which render pass draws each
/// layer, and the tile faces of each pass), and each face has one `CTerrainTileFace` per pass its tile has. All come
/// from the landscape's pools; the tile material is linked into the tess block of its tile.
#pragma once

#include "kiv/3d/landscape/tess_list.h"
#include "kiv/misc/types.h"

namespace KV3D
{

using namespace KVMISC;

class CTerrainNearVertex;
class CTerrainRenderPass;
class CTerrainTileMaterial;
class CTerrainFaceVector;

/// The tile passes, in the numbering that every table of the landscape uses. The render draws them in the order
/// RGB0, RGB1, RGB2, LIGHTMAP, ADD.
enum : uint
{
	KV3D_TILE_PASS_RGB0 = 0,
	KV3D_TILE_PASS_RGB1 = 1,
	KV3D_TILE_PASS_RGB2 = 2,
	KV3D_TILE_PASS_ADD = 3,
	KV3D_TILE_PASS_LIGHTMAP = 4,
	/// Passes 0..3 have tile faces; the lightmap pass draws the RGB0 faces.
	KV3D_TILE_FACE_PASSES = 4,
	KV3D_TILE_PASSES = 5,
};

/// One triangle of one tile pass. V[i] are indexed like the face's VBase, VLeft, VRight.
class CTerrainTileFace
{
public:
	enum : uint
	{
		IdUvBase = 0,
		IdUvLeft = 1,
		IdUvRight = 2,
	};

	CTerrainTileFace *Prec = nullptr;
	CTerrainTileFace *Next = nullptr;
	CTerrainNearVertex *V[3] = {};
};

/// One pass of a tile material as a render pass sees it: an entry of that pass's per-frame list.
struct CTerrainTileMaterialPass
{
	/// Draws this tile in this pass; null when the tile has no such layer.
	CTerrainRenderPass *PatchRdrPass = nullptr;
	CTerrainTileMaterial *TileMaterial = nullptr;
	/// Link of the render pass's list for this pass, rebuilt each frame.
	CTerrainTileMaterialPass *NextRdrEntry = nullptr;
};

class CTerrainTileMaterial
{
public:
	/// No render pass, empty lists, no index arrays; every pass entry points back here.
	CTerrainTileMaterial()
	{
		for (CTerrainTileMaterialPass &pass : Pass)
			pass.TileMaterial = this;
	}
	CTerrainTileMaterial(const CTerrainTileMaterial &) = delete;
	CTerrainTileMaterial &operator=(const CTerrainTileMaterial &) = delete;

	uint8 TileColumn = 0;
	uint8 TileRow = 0;
	/// Indexed by KV3D_TILE_PASS_RGB0 .. KV3D_TILE_PASS_LIGHTMAP; every entry points back to this material.
	CTerrainTileMaterialPass Pass[KV3D_TILE_PASSES];
	/// The tile faces of passes 0..3, for the index arrays.
	CTerrainNodeList<CTerrainTileFace> PassFaceLists[KV3D_TILE_FACE_PASSES];
	/// The index arrays of passes 0..3, built for drawing; the lightmap pass draws with the RGB0 array. Owned by
	/// the landscape's face vector manager, null until built.
	CTerrainFaceVector *PassFaceVectors[KV3D_TILE_FACE_PASSES] = {};

	/// Appends the RGB0 indices to the landscape's index cursor; the pass's render pass must exist.
	void renderTilePass0();
	/// Appends the RGB0 indices for the lightmap pass.
	void renderTileLightmap();
	/// Appends the indices of pass 0..3 (the lightmap pass takes the RGB0 array).
	void appendPassIndices(uint pass);
};

} // namespace KV3D
