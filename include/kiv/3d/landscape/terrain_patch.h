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
#include "kiv/3d/landscape/terrain_face.h"
#include "kiv/3d/landscape/terrain_vertex.h"
#include "kiv/3d/landscape/tess_block.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/bsphere.h"
#include "kiv/misc/plane.h"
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
class CTerrainRenderPass;
class CTerrainDLMContext;
class CTerrainDLMPointLight;
class CTerrainVegetationCache;
class CVegetationClipBlock;
class CVegetationGroup;
struct CEdgeBindInfo;
struct CLightInfluenceEntry;

/// A far layer of a patch: the render pass it draws with, and the link of that pass's list of patches.
struct CTerrainPatchFarPass
{
	CTerrainRenderPass *PatchRdrPass = nullptr;
	CTerrainPatch *NextRdrPatch = nullptr;
};

/// Where a far layer finds the patch in its far texture.
struct CTerrainFarUvMapping
{
	float UScale = 0.f;
	float VScale = 0.f;
	float UBias = 0.f;
	float VBias = 0.f;
};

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
	/// Bits 2..5: smooth flags of edges 0..3; bits 0 and 1: the Far0 and Far1 layers' far pictures are rotated.
	uint8 Flags = 0;
	bool Clipped = false;
	bool RenderClipped = true;
	bool PreviousRenderClipped = true;
	/// The zone bound across each edge, null when unbound.
	CTerrainZone *EdgeNeighborZones[4] = {};

	// Tessellation, while the zone is attached. The faces and vertices belong to the landscape's pools.
	static constexpr uint8 Far0RotatedFlag = 0x01;
	static constexpr uint8 Far1RotatedFlag = 0x02;
	float ErrorSize = 0.f;
	/// The level from which every face lies inside one tile: log2(OrderS) + log2(OrderT).
	sint32 TileLimitLevel = 0;
	/// Faces from this level on are kept in tess blocks, not in the master block.
	sint32 BlockLevelLimit = 0;
	/// Below this level faces are halves of rectangles: |log2(OrderS) - log2(OrderT)|.
	sint32 RectLimitLevel = 0;
	CTerrainFace *Son0 = nullptr;
	CTerrainFace *Son1 = nullptr;
	/// The zone's shared vertices of corners 0..3 (owned by the zone's base vertices).
	CTerrainVertex *CornerVertices[4] = {};
	/// The far vertices of the four corners, owned by the patch.
	CTerrainFarVertex CornerFarVertices[4];

	// Rendering.
	CTerrainPatchFarPass Pass0;
	CTerrainPatchFarPass Pass1;
	CTerrainFarUvMapping Far0Mapping;
	CTerrainFarUvMapping Far1Mapping;
	/// The band over which the Far1 layer fades in, as squared distances.
	float TransitionSqrMin = 0.f;
	float OOTransitionSqrDelta = 0.f;
	/// The coarse faces and the far vertices on tess block borders.
	CTessBlock MasterBlock;
	/// One per 2 by 2 tiles, while TessBlockRefCount > 0.
	std::vector<CTessBlock> TessBlocks;
	sint32 TessBlockRefCount = 0;
	sint32 NumRenderableFaces = 0;
	/// The vegetation clip blocks, one per 4 by 4 tiles (rounded up), made with the tess blocks.
	std::vector<CVegetationClipBlock *> VegetationBlocks;

	// Lighting.
	/// Links of the landscape's ring of patches whose near lightmaps are relit; null when in none.
	CTerrainPatch *_ULNearPrec = nullptr;
	CTerrainPatch *_ULNearNext = nullptr;
	/// The dynamic-lightmap context, owned; one reference per near tile material and per light of the pass.
	CTerrainDLMContext *_DLMContext = nullptr;
	sint32 _DLMContextRefCount = 0;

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

	// Compilation into a zone of a landscape.
	void compileInZone(CTerrainZone *zone, uint patchId, uint8 orderS, uint8 orderT, CTerrainVertex *baseVertices[4],
	                   float errorSize);
	void buildRootFaces();
	[[nodiscard]] float defaultErrorSize() const;
	[[nodiscard]] CAxisBox controlPointBox() const;
	/// Drops every run-time state; the stored data stays.
	void release();

	// Surface evaluation with seamless borders.
	/// The end position of a corner's shared vertex at a corner, else evalPosition.
	[[nodiscard]] CVector evalCornerAware(float s, float t, bool &onCorner) const;
	/// Identical on both sides of a bound border.
	[[nodiscard]] CVector evalSeamlessPosition(float s, float t) const;
	/// The displacement of the landscape noise at (s, t).
	[[nodiscard]] CVector noiseDisplacement(float s, float t) const;
	void fillBlockVertices(CPatchVertexBlock &block) const;

	// Binding to the neighbour patches.
	void unbind();
	void bind(CEdgeBindInfo edges[4], bool rebind);
	[[nodiscard]] CTerrainFace *rootFaceOfEdge(uint edge) const;
	[[nodiscard]] CTerrainVertex *rootVertexOfEdge(uint edge) const;
	void setEdgeNeighbor(uint edge, CTerrainFace *face);
	CTerrainFace *linkFaceOnEdge(const CUV &uv0, const CUV &uv1, CTerrainFace *face);

	// Clipping.
	void clip(const std::vector<CPlane> &pyramid);

	// Tess blocks and render lists.
	/// (OrderS / 2) * (tt / 2) + ts / 2.
	[[nodiscard]] uint tessBlockOfTile(uint ts, uint tt) const { return (OrderS / 2) * (tt / 2) + ts / 2; }
	[[nodiscard]] static uint tileSlotInBlock(uint ts, uint tt) { return (tt & 1) * 2 + (ts & 1); }
	[[nodiscard]] uint tessBlockOfFace(const CTerrainFace *face) const;
	[[nodiscard]] uint getNumTessBlocks() const { return static_cast<uint>(TessBlocks.size()); }
	void acquireTessBlocks();
	void releaseTessBlocks();
	void dropTessBlocks();
	void emptyMasterBlock();
	void addFaceToBlocks(CTerrainFace *face);
	void removeFaceFromBlocks(CTerrainFace *face);
	void addTileMaterialToBlock(CTerrainTileMaterial *tileMaterial);
	void removeTileMaterialFromBlock(CTerrainTileMaterial *tileMaterial);
	void addFarVertexToBlock(CTerrainFarVertex *farVertex);
	void removeFarVertexFromBlock(CTerrainFarVertex *farVertex);
	void addNearVertexToBlock(CTerrainTileMaterial *tileMaterial, CTerrainNearVertex *nearVertex);
	void removeNearVertexFromBlock(CTerrainTileMaterial *tileMaterial, CTerrainNearVertex *nearVertex);
	void markBlockModified(CTessBlock *block);
	/// Grows the box of the face's tess block by the exact surface positions of its corners; nothing for a face of
	/// the master block.
	void extendBlockBox(CTerrainFace *face);

	// Render modes and vertex fill.
	/// The far levels for the distance to the refine centre; the far layers' passes follow them.
	void chooseFarLevel(sint &newFar0, sint &newFar1);
	/// Gives the far layers' passes back to the landscape; no far layer is drawn until the levels are chosen again.
	void releaseFarRenderPasses();
	void preRender();
	void updateClipped();
	void resetFarWhenClipped();
	void computeCpuGeomorphAndAlpha();
	void createRenderData();
	void fillRenderData();
	void fillRenderDataIfVisible();
	void deleteRenderData();
	void refillDlmUv();
	void refreshBlockFaceVectors(CTessBlock *block);
	void appendFar0();
	void appendFar1();
	void createFarVertexIfVisible(CTerrainFarVertex *farVertex);
	void fillFarVertexIfVisible(CTerrainFarVertex *farVertex);
	void deleteFarVertexIfVisible(CTerrainFarVertex *farVertex);
	void createNearVertexIfVisible(CTerrainNearVertex *nearVertex);
	void fillNearVertexIfVisible(CTerrainNearVertex *nearVertex);
	void deleteNearVertexIfVisible(CTerrainNearVertex *nearVertex);
	/// The render pass of a tile for pass RGB0, RGB1, RGB2 or ADD, null when the layer has none.
	[[nodiscard]] CTerrainRenderPass *tileRenderPass(uint tileIndex, uint pass) const;
	void tileUvInfo(uint tileIndex, uint pass, bool alpha, uint8 &orient, CVector &uvScaleBias, bool &is256,
	                uint8 &uvOffset) const;

	// Whole-tree refreshes after the painter changed the patch.
	void refineAllFaces();
	void refreshGeometry();
	void deleteTileMaterials();
	void recreateTileMaterials();

	// Dynamic lighting.
	void acquireLightContext();
	void releaseLightContext(sint32 count = 1);
	void startDynamicLighting();
	void addDynamicLight(const CTerrainDLMPointLight &light);
	void finishDynamicLighting();

	// Near tile lightmaps, one per tess block.
	[[nodiscard]] CTerrainRenderPass *acquireBlockLightmap(uint ts, uint tt);
	void blockLightmapUV(uint ts, uint tt, CVector &uvScaleBias) const;
	void releaseBlockLightmap(uint ts, uint tt);
	/// Relights an allocated block lightmap; the texels rewritten (100), or 0.
	uint refreshBlockLightmap(uint numTb);
	void buildBlockLightmap(uint ts, uint tt, CRGBA *dest) const;
	void finalLumelColorAt(const CUV &st, CRGBA &dest, bool followBind) const;
	void insertInLightingRing(CTerrainPatch *patchNext);
	void removeFromLightingRing();

	// Vegetation of the tess blocks.
	void createVegetationBlock(uint numTb, uint ts, uint tt);
	void releaseVegetationBlock(uint numTb);
	void releaseAllVegetationBlocks();
	void generateTileVegetation(CVegetationGroup *group, uint distType, uint ts, uint tt,
	                            CTerrainVegetationCache &cache);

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
