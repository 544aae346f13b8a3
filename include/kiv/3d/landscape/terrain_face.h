/// A face of the landscape's tessellation: one triangle of a binary triangle tree over a patch. Each patch starts
/// with two root faces (`CTerrainPatch::Son0`, `Son1`); a face splits into two sons when its error metric passes
/// the refine threshold and merges back below it, and splits propagate across the split edge, also into bound
/// patches of other zones, so that no crack opens. From the patch's TileLimitLevel on a face lies inside one tile
/// and carries the tile's records.
///
/// Faces come from the landscape's face pool (`CTerrain::allocFace`, which also puts the new face on the list of
/// new faces) and go back there (`CTerrain::freeFace`, which first unlinks it from any priority ring). A face owns
/// nothing: its vertices, far vertices and tile records are shared by rule and freed by the split and merge paths.
#pragma once

#include "kiv/3d/landscape/terrain_vertex.h"
#include "kiv/3d/landscape/tile_material.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

namespace KV3D
{

using namespace KVMISC;

class CTerrainPatch;

/// A node of a circular doubly linked ring; an unlinked node points to itself. The roots of the priority lists and
/// of the refine loop's lists are bare nodes; every other node of a ring is a face.
class CTerrainPriorityNode
{
public:
	CTerrainPriorityNode() = default;
	/// A copy is a new, unlinked node.
	CTerrainPriorityNode(const CTerrainPriorityNode &) {}
	CTerrainPriorityNode &operator=(const CTerrainPriorityNode &) { return *this; }
	~CTerrainPriorityNode() { unlinkInPriorityList(); }

	CTerrainPriorityNode *PrioPrec = this;
	CTerrainPriorityNode *PrioNext = this;

	[[nodiscard]] bool isInPriorityList() const { return PrioNext != this; }
	/// Takes the node out of its ring (nothing when in none).
	void unlinkInPriorityList()
	{
		PrioPrec->PrioNext = PrioNext;
		PrioNext->PrioPrec = PrioPrec;
		PrioPrec = this;
		PrioNext = this;
	}
	/// Unlinks the node, then puts it right after root.
	void linkAfter(CTerrainPriorityNode *root)
	{
		unlinkInPriorityList();
		PrioNext = root->PrioNext;
		PrioPrec = root;
		root->PrioNext->PrioPrec = this;
		root->PrioNext = this;
	}
	/// Moves every node of this ring (this being its root) right after root, keeping their order.
	void spliceInto(CTerrainPriorityNode *root)
	{
		if (!isInPriorityList())
			return;
		CTerrainPriorityNode *first = PrioNext;
		CTerrainPriorityNode *last = PrioPrec;
		last->PrioNext = root->PrioNext;
		root->PrioNext->PrioPrec = last;
		root->PrioNext = first;
		first->PrioPrec = root;
		PrioPrec = this;
		PrioNext = this;
	}
	/// Unlinks every node of this ring (this being its root).
	void unlinkAll()
	{
		while (isInPriorityList())
			PrioNext->unlinkInPriorityList();
	}
};

class CTerrainFace : public CTerrainPriorityNode
{
public:
	/// Put into a neighbour slot where the tessellation must never merge.
	static CTerrainFace NoMergeFace;
	/// Stands (Patch null) in the slot of a smaller patch's face toward an edge bound to two or four of them.
	static CTerrainFace MultiBindMarker;

	// Links of the patch's render lists (its tess blocks).
	CTerrainFace *Prec = nullptr;
	CTerrainFace *Next = nullptr;

	CTerrainPatch *Patch = nullptr;
	/// VBase is the apex opposite the base edge VLeft-VRight.
	CTerrainVertex *VBase = nullptr;
	CTerrainVertex *VLeft = nullptr;
	CTerrainVertex *VRight = nullptr;
	/// Neighbours across the base edge (VLeft-VRight), the left edge (VBase-VLeft) and the right edge (VBase-VRight);
	/// null on an unbound border, or a sentinel.
	CTerrainFace *FBase = nullptr;
	CTerrainFace *FLeft = nullptr;
	CTerrainFace *FRight = nullptr;
	CTerrainFace *Father = nullptr;
	/// Both null on a leaf, both set on a split face.
	CTerrainFace *SonLeft = nullptr;
	CTerrainFace *SonRight = nullptr;
	CTerrainParamCoord PcBase;
	CTerrainParamCoord PcLeft;
	CTerrainParamCoord PcRight;
	/// 0 for the root faces.
	uint8 Level = 0;
	/// Recursion marks of testMerge and forceMergeAll; 0 outside those walks.
	uint8 MergeMark = 0;
	uint8 ForceMergeMark = 0;
	/// The patch tile the face lies in, from TileLimitLevel on.
	uint8 TileId = 0;
	/// Shared by the faces of one tile; null above TileLimitLevel.
	CTerrainTileMaterial *TileMaterial = nullptr;
	/// One per tile pass RGB0, RGB1, RGB2, ADD; null where the tile has no such layer.
	CTerrainTileFace *TileFaces[KV3D_TILE_FACE_PASSES] = {};
	/// The refine date of the last error metric update.
	uint32 MetricDate = 0;
	/// Roots get the patch's error size; each son half its father's.
	float FaceSize = 0.f;
	/// The middle of the split edge, and the radius around it that holds the three corners.
	CVector SplitCenter;
	float SplitRadius = 0.f;
	float ErrorMetric = 0.f;
	CTerrainFarVertex *FVBase = nullptr;
	CTerrainFarVertex *FVLeft = nullptr;
	CTerrainFarVertex *FVRight = nullptr;

	// Queries.
	[[nodiscard]] bool isLeaf() const { return SonLeft == nullptr; }
	/// Below the patch's RectLimitLevel a face is half of a rectangle split together with its FBase.
	[[nodiscard]] bool isRectLevel() const;
	[[nodiscard]] static bool sameTile(const CTerrainFace *a, const CTerrainFace *b);
	/// 2^(TileLimitLevel - Level).
	[[nodiscard]] float tileNearLimit() const;

	// Error metric.
	void refreshErrorMetric();
	void applyTileErrorMetric();
	[[nodiscard]] float errorMetricAt(float dSplit, float dCorner, float target) const;
	void updateSplitCenter();

	// Refine steps, run by the landscape's refine loop.
	void refineSplitStep();
	void refineMergeStep();

	// Split and merge.
	void splitFace(bool propagate);
	/// Splits this face, at rectangle level, together with its FBase.
	void splitRectPair(bool propagate);
	[[nodiscard]] bool testMerge(bool useErrorMetric);
	bool tryMerge();
	void mergeFace();
	void forceMergeAll();
	/// Each of FBase, FLeft, FRight that equals oldFace becomes newFace.
	void replaceNeighbour(CTerrainFace *oldFace, CTerrainFace *newFace);

	// Binding across patch borders.
	/// Finds the leaf of this tree with an edge from uv0 to uv1 (either order), stores face into its matching
	/// neighbour slot and returns it; null when none.
	CTerrainFace *linkEdgeNeighbour(const CUV &uv0, const CUV &uv1, CTerrainFace *face);
	void splitBoundLeaves();
	void forceSplitOnBind();
	/// Follows the neighbour in slot down to the face that touches this one; true when done.
	bool descendBindEdge(CTerrainFace *&slot, bool &splitWanted);
	void unbindForeignPatches();
	void refreshVertexSources();

	// Tile records.
	void buildTileMaterial();
	void dropTileMaterial();
	void inheritTileMaterial();
	void createTileFaces();
	void deleteTileFaces();
	void createTileCorner(uint corner);
	void fillTileCorner(uint corner);
	void refillTileCorner(uint corner);
	void deleteTileCorner(uint corner);
	void shareTileCorner(uint corner, CTerrainFace *srcFace, uint srcCorner);
	void inheritTileCornerUv(CTerrainFace *father);
	[[nodiscard]] CUV computeTileUv(uint pass, uint alphaStage, CTerrainParamCoord pc, CTerrainParamCoord centre) const;
	[[nodiscard]] CUV computeLightmapUv(CTerrainParamCoord pc, CTerrainParamCoord centre) const;
	[[nodiscard]] CUV computeDlmUv(CTerrainParamCoord pc) const;
	[[nodiscard]] bool hasNoTileFaces() const;

	// Whole-tree walks after the painter changed a patch.
	void refineAllTree();
	void refreshGeometryTree();
	void deleteTileMaterialTree();
	void recreateTileMaterialTree();
};

} // namespace KV3D
