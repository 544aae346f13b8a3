/// The per-patch and per-vertex entries of a patch object's record: the tile grid of a patch with its vertex colours
/// and edge flags, and the binding that glues a vertex onto the edge of a larger patch. They are plain data, held in
/// arrays that the shared patch allocator hands out, and indexed in parallel with the host's patch mesh.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/types.h"

namespace KV3D
{

using namespace KVMISC;

/// Tiles per patch side, at most.
constexpr sint MAX_TILE_IN_PATCH = 16;
/// Displacement-map indices run from 0 to 15.
constexpr sint DISPLACE_COUNT = 16;

/// One tile: up to three layers of bank tiles, the 256-tile case and the displacement map.
struct CPatchTileDesc
{
	struct CLayer
	{
		uint16 Tile = 0;
		uint8 Rotate = 0;
	};

	CLayer Layers[3];
	/// 0: an empty tile.
	uint16 LayerCount = 0;
	/// Bits 0 to 2: the 256-tile case; bits 3 to 6: the displacement-map index.
	uint16 Flags = 0;

	void setDisplaceIndex(sint nDisplace)
	{
		kvassertAs((nDisplace >= 0) && (nDisplace < DISPLACE_COUNT), "(nDisplace>=0)&&(nDisplace<DISPLACE_COUNT)");
		Flags = uint16((Flags & ~(0xF << 3)) | ((uint(nDisplace) & 0xF) << 3));
	}
	[[nodiscard]] sint getDisplaceIndex() const { return (Flags >> 3) & 0xF; }
	/// 0: a 128 tile; 1 to 4: the quarter of a 256 tile, its uv offset plus one.
	void setCase(sint nCase)
	{
		kvassertAs((nCase >= 0) && (nCase < 5), "(nCase>=0)&&(nCase<5)");
		Flags = uint16((Flags & ~0x7u) | (uint(nCase) & 0x7));
	}
	[[nodiscard]] sint getCase() const { return Flags & 0x7; }
};

/// The tiles, vertex colours and edge flags of one patch. Tile (u, v) is at u + v * 2^NbTilesUExp, colour (u, v) at
/// u + v * (2^NbTilesUExp + 1); colours are 0x00RRGGBB.
struct CUIPatch
{
	sint32 NbTilesUExp = 0;
	sint32 NbTilesVExp = 0;
	CPatchTileDesc Tiles[MAX_TILE_IN_PATCH * MAX_TILE_IN_PATCH];
	uint32 Colors[(MAX_TILE_IN_PATCH + 1) * (MAX_TILE_IN_PATCH + 1)] = {};
	/// Bit 0 set: the edge is not smoothed in the engine.
	uint32 EdgeFlags[4] = {};

	[[nodiscard]] sint getTileSize() const { return (1 << NbTilesUExp) * (1 << NbTilesVExp); }
	[[nodiscard]] sint getColorSize() const { return ((1 << NbTilesUExp) + 1) * ((1 << NbTilesVExp) + 1); }

	CPatchTileDesc &getTile(sint iD)
	{
		kvassertAs(iD < getTileSize(), "iD<getTileSize ()");
		return Tiles[iD];
	}
	[[nodiscard]] uint32 getColor(sint iD) const
	{
		kvassertAs(iD < getColorSize(), "iD<getColorSize ()");
		return Colors[iD];
	}
	void setColor(sint iD, uint32 color)
	{
		kvassertAs(iD < getColorSize(), "iD<getColorSize ()");
		Colors[iD] = color;
	}
	[[nodiscard]] bool getEdgeFlag(sint edge) const
	{
		kvassertAs((edge >= 0) && (edge < 4), "(edge>=0)&&(edge<4)");
		return (EdgeFlags[edge & 3] & 1) != 0;
	}
	void setEdgeFlag(sint edge, bool set)
	{
		kvassertAs((edge >= 0) && (edge < 4), "(edge>=0)&&(edge<4)");
		EdgeFlags[edge & 3] = (EdgeFlags[edge & 3] & ~1u) | (set ? 1u : 0u);
	}

	/// Stores the exponents, empties the tiles and whitens the colours that they now use. Tile numbers and edge
	/// flags stay.
	void setTileSize(sint u, sint v)
	{
		NbTilesUExp = u;
		NbTilesVExp = v;
		for (sint i = 0; i < getTileSize(); ++i)
		{
			Tiles[i].LayerCount = 0;
			Tiles[i].Flags = 0;
		}
		for (sint i = 0; i < getColorSize(); ++i)
			Colors[i] = 0xFFFFFF;
	}
};

/// Where a bound vertex lies on the edge it is bound to.
enum TBindType : uint8
{
	BIND_25 = 0,
	BIND_75 = 1,
	BIND_50 = 2,
	BIND_SINGLE = 3,
};

/// The binding of one vertex of the patch mesh onto edge `nEdge` of patch `nPatch`. The five vector indices are
/// recomputed from the mesh when the binding information is stale; 0xFFFF means none.
struct CUIVertex
{
	struct CBinding
	{
		uint8 bBinded = 0;
		uint8 nType = 0;
		uint16 nPatch = 0;
		uint16 nEdge = 0;
		/// For BIND_25 and BIND_75: the vertex bound at the middle of the same edge.
		uint16 nMidVert = 0;
		/// The vertex whose binding this one follows.
		uint16 nPrimary = 0;
		uint16 nVecB = 0xFFFF;
		uint16 nVecBFar = 0xFFFF;
		uint16 nVecA = 0xFFFF;
		uint16 nVecAFar = 0xFFFF;
		uint16 nVecT = 0xFFFF;
	};

	CBinding Binding;
};

} // namespace KV3D
