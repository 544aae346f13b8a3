/// One bicubic patch of a terrain zone: its 16 control points packed against the zone's bias and scale, a grid of
/// OrderS by OrderT tiles with their cells, vertex colours, compressed shadow lumels and point-light influences, a
/// noise rotation and smoothing flags. That is what a `.zone` file stores per patch; the landscape adds the run-time
/// state of its tessellation while the zone is attached.
///
/// Parameter space: s and t run from 0 to 1; corner 0 is (0, 0), 1 is (0, 1), 2 is (1, 1), 3 is (1, 0); edge e runs
/// from corner e to corner (e + 1) mod 4. Edges 1 and 3 hold OrderS tiles, edges 0 and 2 OrderT tiles.
#pragma once

#include "kiv/3d/landscape/cubic_patch.h"
#include "kiv/3d/landscape/patch_block.h"
#include "kiv/3d/landscape/patch_tile_cell.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/bsphere.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/uv.h"

#include <vector>

namespace KVMISC
{
class IStream;
}

namespace KV3D
{

class CTerrain;
class CTerrainZone;
struct CEdgeBindInfo;
struct CLightInfluenceEntry;

/// A control point as three sint16: the world point is packed * PatchScale + PatchBias of the zone.
struct CPackedVector
{
	sint16 x = 0;
	sint16 y = 0;
	sint16 z = 0;

	/// (v - bias) / scale per component, clamped to the sint16 range and truncated toward zero.
	void pack(const CVector &v, const CVector &bias, float scale);
	[[nodiscard]] CVector unpack(const CVector &bias, float scale) const;
	void serialize(IStream &f);
};

class CTerrainPatch
{
public:
	/// The largest OrderS or OrderT a stored patch may have.
	static constexpr uint MaxOrder = 16;
	/// Bits 2..5 of Flags: the smooth flags of edges 0..3.
	static constexpr uint8 SmoothEdgeShift = 2;
	static constexpr uint8 SmoothEdgeMask = 0x3C;

	CTerrainPatch();
	CTerrainPatch(const CTerrainPatch &other);
	CTerrainPatch &operator=(const CTerrainPatch &other);
	~CTerrainPatch();

	// Stored data.
	CPackedVector Vertices[4];
	CPackedVector Tangents[8];
	CPackedVector Interiors[4];
	/// OrderS * OrderT blocks of 8 bytes.
	std::vector<uint8> CompressedLumels;
	std::vector<CPatchTileCell> Tiles;
	/// (OrderS + 1) * (OrderT + 1) 5:6:5 colours.
	std::vector<uint16> TileColors;
	/// (OrderS / 2 + 1) * (OrderT / 2 + 1) records.
	std::vector<CLightInfluenceCell> TileLightInfluences;
	uint8 NoiseRotation = 0;
	/// Bit i: corner i is smoothed by the noise.
	uint8 CornerSmoothFlags = 0;

	// Owner and shape.
	/// The owning zone while attached, null otherwise.
	CTerrainZone *Zone = nullptr;
	uint16 PatchId = 0;
	uint8 OrderS = 0;
	uint8 OrderT = 0;

	// Clipping.
	CBoundingSphere BoundingSphere;
	sint Far0Level = -1;
	sint Far1Level = -1;
	/// Bits 2..5: smooth flags of edges 0..3; the other bits belong to the landscape.
	uint8 Flags = 0;
	bool Clipped = false;
	bool RenderClipped = true;
	bool PreviousRenderClipped = true;
	/// The zone bound across each edge, null when unbound.
	CTerrainZone *EdgeNeighborZones[4] = {};

	/// Version 7. Reading refuses versions below 2 (EOlderStream), and throws EInvalidDataStream for orders of 0 or
	/// above 16 and for fewer tile cells or colours than the orders need.
	void serialize(IStream &f);

	// Geometry.
	/// The control points in world units, against the zone's bias and scale.
	void unpack(CCubicPatch &out) const;
	/// The same from a cache shared by all patches, which holds the last patch unpacked. Valid until the next call.
	const CCubicPatch &unpackToCache() const;
	[[nodiscard]] CVector evalPosition(float s, float t) const;
	[[nodiscard]] static CAxisBox computeBBox(const CCubicPatch &patch);
	[[nodiscard]] CTerrain *getLandscape() const;
	/// OrderS for edges 1 and 3, OrderT for edges 0 and 2.
	[[nodiscard]] uint orderOfEdge(uint edge) const { return (edge & 1) ? OrderS : OrderT; }
	void getEdgeBindInfo(uint edge, CEdgeBindInfo &out) const;

	/// Appends the keys of the patch's blocks of at most 4 by 4 tiles whose control points' box meets box, found by
	/// halving the patch, lower halves first.
	void collectBlocksInBox(sint32 zoneId, uint16 patchId, const CAxisBox &box, std::vector<CPatchBlockKey> &out) const;

	void setCornerSmoothed(uint corner, bool smooth);
	[[nodiscard]] bool isCornerSmoothed(uint corner) const;

	// Shadow lumels: 4 by 4 per tile, stored compressed in 8 bytes per tile.
	/// Compresses a shade map of OrderS * 4 columns by OrderT * 4 rows.
	void compressLumels(const uint8 *shades);
	/// Every lumel decodes to shade 0.
	void clearLumels();
	/// Decodes every tile into a shade map of OrderS * 4 by OrderT * 4 bytes.
	void decompressLumels(uint8 *dest) const;
	/// The 16 shades of one tile as 4 rows of 4 bytes, stride bytes apart.
	void decodeTileShades(uint ts, uint tt, uint8 *dest, uint stride) const;
	/// The shade under patch coordinates uv in [0, 1], clamped into the patch.
	[[nodiscard]] uint8 shadeAt(const CUV &uv) const;

	/// One block: L0, L1, then sixteen 3-bit palette indices, most significant bit first.
	static void encodeLumelBlock(const uint8 shades[16], uint8 l0, uint8 l1, uint8 block[8]);
	/// The whole block through the 8.8 fixed-point palette.
	static void decodeLumelBlock(const uint8 block[8], uint8 shades[16]);
	/// Lumel k of a block through the exact palette, which differs from the block decoder's by one in places.
	static uint8 decodeSingleLumel(const uint8 block[8], uint k);

	// Lumel colours of tile (ts, tt). dest holds CRGBA values; stride counts them. An edge's four lumels run along
	// the edge, or backwards with reverse.
	void shadedTileColors(uint ts, uint tt, CRGBA *dest, uint stride) const;
	void shadedTileEdgeColors(uint ts, uint tt, uint edge, CRGBA *dest, uint stride, bool reverse) const;
	void shadedLumelColor(uint ts, uint tt, uint x, uint y, CRGBA &dest) const;
	void autoLitTileColors(uint ts, uint tt, CRGBA *dest, uint stride) const;
	void autoLitTileEdgeColors(uint ts, uint tt, uint edge, CRGBA *dest, uint stride, bool reverse) const;
	void autoLitLumelColor(uint ts, uint tt, uint x, uint y, CRGBA &dest) const;
	void addTileLights(uint ts, uint tt, CRGBA *dest, uint stride) const;
	void addTileEdgeLights(uint ts, uint tt, uint edge, CRGBA *dest, uint stride, bool reverse) const;
	void addLumelLights(uint ts, uint tt, uint x, uint y, CRGBA &dest) const;
	void modulateTileByColors(uint ts, uint tt, CRGBA *dest, uint stride) const;
	void modulateTileEdgeByColors(uint ts, uint tt, uint edge, CRGBA *dest, uint stride, bool reverse) const;
	void modulateLumelByColors(uint ts, uint tt, uint x, uint y, CRGBA &dest) const;
	/// Shades (or the sun, when the landscape lights from it) plus point lights, times the tile colours.
	void finalTileColors(uint ts, uint tt, CRGBA *dest, uint stride) const;
	void finalTileEdgeColors(uint ts, uint tt, uint edge, CRGBA *dest, uint stride, bool reverse) const;
	void finalLumelColor(uint ts, uint tt, uint x, uint y, CRGBA &dest) const;

	// Point-light influences.
	/// (OrderS / 2 + 1) * (OrderT / 2 + 1) records without lights.
	void clearLightInfluences();
	[[nodiscard]] CRGBA influenceColor(uint x, uint y) const;
	/// Top-left, top-right, bottom-left and bottom-right point-light colours of a tile.
	void tileInfluenceCorners(uint ts, uint tt, CRGBA corners[4]) const;
	/// Point-light colours at the (OrderS + 1) * (OrderT + 1) tile corners.
	void influenceCornerGrid(CRGBA *dest) const;
	/// Appends the zone's point lights that reach uv, each once with the sum of its weights.
	void collectLightInfluences(const CUV &uv, std::vector<CLightInfluenceEntry> &list) const;

private:
	/// The zone's point lights and the landscape's lighting tables, or null when detached.
	[[nodiscard]] const CTerrain *terrain() const;
	void lumelWeightsAt(uint x, uint y, uint weights[4]) const;
	void tileColorCorners(uint ts, uint tt, CRGBA corners[4]) const;
	[[nodiscard]] uint8 shadeOfLumel(uint ts, uint tt, uint x, uint y) const;
	[[nodiscard]] const CLightInfluenceCell &influenceRecord(uint x, uint y) const;
	[[nodiscard]] bool lightOfSlot(const CLightInfluenceCell &cell, uint slot, uint &index) const;
};

} // namespace KV3D
