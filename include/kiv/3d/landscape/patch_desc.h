/// The build description of one terrain patch, in world units: what the conversion of a patch object fills and what
/// a zone is built from (`CTerrainZone::build`). A description can be mirrored and turned with the rest of its zone
/// before the build, so that a zone placed as a mirrored or quarter-turned copy of another still lines its tiles up
/// with its neighbours.
#pragma once

#include "kiv/3d/landscape/cubic_patch.h"
#include "kiv/3d/landscape/patch_tile_cell.h"
#include "kiv/3d/landscape/zone_links.h"

#include <vector>

namespace KVMISC
{
class CMatrix;
}

namespace KV3D
{

class CTerrainTileBank;
class CZoneSymmetrisation;

class CPatchDesc
{
public:
	CCubicPatch Patch;
	/// Tiles along s and t.
	uint8 OrderS = 0;
	uint8 OrderT = 0;
	float ErrorSize = 0.f;
	/// Zone vertex index of each corner.
	uint16 BaseVertices[4] = {};
	/// Bits 0..3: smooth flag of edges 0..3. The other bits reach the patch, so they start at zero.
	uint8 Flags = 0;
	uint8 NoiseRotation = 0;
	/// OrderS * OrderT cells, tile (s, t) at s + t * OrderS.
	std::vector<CPatchTileCell> Tiles;
	/// (OrderS + 1) * (OrderT + 1) 5:6:5 colours, colour (s, t) at s + t * (OrderS + 1).
	std::vector<uint16> TileColors;
	/// Uncompressed shadow map, 16 lumels per tile, or empty.
	std::vector<uint8> Lumels;
	/// (OrderS / 2 + 1) * (OrderT / 2 + 1) records, or empty.
	std::vector<CLightInfluenceCell> TileLightInfluences;
	CPatchEdgeBind BindEdges[4];
	/// Bit i: corner i is smoothed by the noise.
	uint8 CornerSmoothFlags = 0;

	[[nodiscard]] bool cornerSmoothFlag(uint corner) const { return (CornerSmoothFlags >> (corner & 3)) & 1; }
	void setCornerSmoothFlag(uint corner, bool smooth);

	/// The tile on the other side of edge `edge` of description `patch`, `position` tiles from the edge's first
	/// corner, found through the descriptions' bindings. False when the edge is unbound or the neighbour's edge does
	/// not hold the same number of tiles.
	static bool tileAcrossEdge(uint patch, uint edge, sint position, uint &patchOut, sint &sOut, sint &tOut,
	                           const std::vector<CPatchDesc> &patchInfo);

	/// Mirrors (s becomes 1 - s) and turns by `rotate` quarter turns the vertex order, colours, bindings and tiles of
	/// a zone's descriptions; the control points already hold their placed positions and do not move. Builds
	/// zoneSymmetry first, with toOriginalSpace taking the descriptions back to the zone's unplaced space; when that
	/// fails nothing is changed. False also for a tile that has no mirrored or turned counterpart in the bank, which
	/// leaves the descriptions partly changed: the caller must give up the zone.
	static bool applySymmetryRotation(std::vector<CPatchDesc> &patches, CZoneSymmetrisation &zoneSymmetry,
	                                  const CTerrainTileBank &bank, bool symmetry, uint rotate, float snapCell,
	                                  float weldThreshold, const CMatrix &toOriginalSpace);
};

} // namespace KV3D
