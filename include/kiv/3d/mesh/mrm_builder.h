/// The progressive mesh builder: turns one mesh build record (with its skin weights and blend shapes) into a chain of
/// LODs made by repeated edge collapses, one shared vertex buffer of which every LOD uses a prefix, geomorph slots
/// that slide a vertex from its place in the coarser LOD to its own, per-LOD render passes and skinning lists, and
/// the blend shapes expressed on the shared vertices.
///
/// One generator serves one `generate` call and keeps nothing afterwards. The builder is not re-entrant: its skin
/// functions share one scratch list and the wedge comparison reads process-wide settings, so builds run one at a
/// time. The reduction costs a heap operation per queued edge; a level is always reduced from the previous level's
/// result, so the whole chain costs about one reduction of the base mesh down to its coarsest LOD.
///
/// The steps of the build are public so that each can be driven on its own.
#pragma once

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/mesh/mesh_mrm_geom.h"
#include "kiv/3d/mesh/mrm_builder_mesh.h"

#include <utility>
#include <vector>

namespace KV3D
{
using namespace KVMISC;

/// How many bone influences a vertex keeps when two skinned vertices merge.
enum TSkinReduction : uint32
{
	SkinReductionMin = 0,
	SkinReductionMax = 1,
	SkinReductionBest = 2,
};

class CMeshMRMParams
{
public:
	/// LODs to build, at least 1 (2 and more give geomorphs).
	uint32 NumLods = 11;
	/// The coarsest LOD aims at the base face count divided by this, and never below 4 faces; at least 1.
	uint32 Divisor = 20;
	TSkinReduction SkinReduction = SkinReductionMax;
	/// LOD selection distances, handed to the geometry; 0 <= finest < middle < coarsest.
	float DistanceFinest = 5.f;
	float DistanceMiddle = 30.f;
	float DistanceCoarsest = 200.f;
};

struct CMeshMRMBuildResult
{
	bool Skinned = false;
	/// One per vertex of `VBuffer` when skinned, empty otherwise.
	std::vector<CVertexSkinWeight> SkinWeights;
	/// The vertices of all LODs, geomorph slots first.
	CVertexBuffer VBuffer;
	/// Index 0 is the coarsest LOD, the last one the full mesh.
	std::vector<CMRMLod> Lods;
	/// One per input blend shape.
	std::vector<CMorphTarget> BlendShapes;
	float DistanceFinest = 0.f;
	float DistanceMiddle = 0.f;
	float DistanceCoarsest = 0.f;
};

/// A working vertex of the level being reduced.
struct CMRMTmpVertex
{
	CVector Current;
	/// -1 while alive, else the vertex it was merged into.
	sint32 CollapseTarget = -1;
	/// The working faces that use the vertex. May still hold faces that a collapse elsewhere deleted; those are
	/// dropped when the vertex next takes part in a collapse.
	std::vector<sint32> FaceList;
	/// Index in the coarser level mesh.
	sint32 LevelIndex = -1;
	std::vector<CVector> BlendCurrent;
	CVertexSkinWeight CurrentSkin;
};

/// A working wedge.
struct CMRMTmpAttribute
{
	CMRMAttribute Current;
	std::vector<CMRMAttribute> BlendCurrent;
	/// -1 alive, -2 orphaned (no face uses it), else the wedge it was merged into.
	sint32 CollapseTarget = -1;
	sint32 LevelIndex = -1;
	// Scratch of the collapse being made.
	sint32 SourceFace = -1;
	sint32 SurvivingFaces = 0;
	bool Touched = false;
};

/// The queue position of an edge that is in no queue.
inline constexpr uint32 KV3D_MRM_NO_EDGE = ~0u;

/// A working face. Edge k runs from corner k to corner (k + 1) mod 3.
struct CMRMTmpFace : CMRMLevelFace
{
	CMRMAttribute InterpolatedValue;
	std::vector<CMRMAttribute> BlendInterpolated;
	bool Deleted = false;
	/// The queue entries of the three edges, `KV3D_MRM_NO_EDGE` when not queued.
	uint32 EdgeEntry[3] = {KV3D_MRM_NO_EDGE, KV3D_MRM_NO_EDGE, KV3D_MRM_NO_EDGE};
	bool EdgeValid[3] = {false, false, false};

	/// Whether the edge of that queue entry is still queued; a face asked about an entry it does not own stops.
	[[nodiscard]] bool validEdgeIt(uint32 entry) const;
	/// Takes the edge of that queue entry out of the face's bookkeeping.
	void invalidateEdge(uint32 entry);
};

/// The collapse of vertex R into vertex K, proposed by one edge of one face.
struct CMRMEdgeEntry
{
	sint32 K = 0;
	sint32 R = 0;
	sint32 Face = 0;
	uint8 Edge = 0;
};

/// The edges of a level ordered by cost, equal costs in the order they were queued. Entries are never moved: an
/// entry removed from the queue is only marked, and the heap drops it when it comes to the top.
class CMRMEdgeQueue
{
public:
	void clear();
	/// Room for n entries; the entries inserted until finishBulk are ordered all at once by it.
	void reserve(size_t n);
	void finishBulk();
	/// Queues the entry after every entry of equal cost and answers its position.
	uint32 insert(float cost, const CMRMEdgeEntry &entry);
	void erase(uint32 position);
	[[nodiscard]] bool empty() const { return _Live == 0; }
	/// The cost and the position of the cheapest entry; the queue must not be empty.
	[[nodiscard]] const std::pair<float, uint32> &top();
	/// The position of the cheapest entry; the queue must not be empty.
	[[nodiscard]] uint32 front() { return top().second; }
	[[nodiscard]] const CMRMEdgeEntry &entry(uint32 position) const { return _Entries[position]; }
	/// Whether the entry is still in the queue.
	[[nodiscard]] bool queued(uint32 position) const { return _Queued[position] != 0; }

private:
	/// A cost and an entry's position.
	using CHeapItem = std::pair<float, uint32>;
	/// The heap's order: cheaper first, and among equal costs the earlier entry.
	static bool before(const CHeapItem &a, const CHeapItem &b)
	{
		return a.first < b.first || (a.first == b.first && a.second < b.second);
	}
	static constexpr size_t HeapArity = 4;
	void siftUp(size_t i);
	void siftDown(size_t i);
	/// Takes the cheapest item out.
	void popTop();
	void makeHeap();

	std::vector<CMRMEdgeEntry> _Entries;
	/// Per entry, whether it is still queued: apart from the entries, since the heap asks it of every item it drops.
	std::vector<uint8> _Queued;
	std::vector<CHeapItem> _Heap;
	uint32 _Live = 0;
	bool _Bulk = false;
};

class CMRMGenerator
{
public:
	/// Builds the result from the mesh, its blend shapes (each with the mesh's vertex count and faces) and the
	/// parameters. Every material id of the mesh must lie below numMaxMaterial. Throws Exception for a `NumLods` or
	/// `Divisor` of 0, a blend shape shorter than the mesh, a skinned vertex without weight or a material id out of
	/// range.
	void generate(const CMeshBuildData &mesh, const std::vector<CMeshBuildData *> &blendShapes,
	              const CMeshMRMParams &params, CMeshMRMBuildResult &result, uint32 numMaxMaterial);

	// Loading the base level.
	/// Answers the attribute flag word: the position flag and every channel flag present.
	uint32 loadBaseMesh(CMRMLevelMesh &baseMesh, const CMeshBuildData &mesh);
	/// The wedge of that value for that vertex, added when new.
	sint32 addAttribute(CMRMLevelMesh &baseMesh, uint32 channel, sint32 vertex, const CMRMAttribute &value);
	void loadBlendShapes(CMRMLevelMesh &baseMesh, const std::vector<CMeshBuildData *> &blendShapes, uint32 flags);
	void normaliseBaseSkin(CMRMLevelMesh &baseMesh);
	/// Weights above 0 in decreasing order (stable), scaled to sum to 1; the other slots are zero.
	static CVertexSkinWeight normaliseSkin(const CVertexSkinWeight &sw);

	// The chain.
	void makeLodChain(CMRMLevelMesh baseMesh, std::vector<CMRMLodSource> &chain, uint32 numLods, uint32 divisor);
	void makeOneLod(CMRMLevelMesh src, CMRMLodSource &lodSource, CMRMLevelMesh &coarser, sint32 target);

	// Reducing one level.
	void prepareLevel(const CMRMLevelMesh &level);
	void reduceToTarget(sint32 target);
	/// Merges R into K and answers how many faces that removed.
	sint32 collapse(sint32 k, sint32 r);
	[[nodiscard]] float edgeCost(sint32 k, sint32 r);
	void queueFaceEdges(sint32 face);
	void unqueueFaceEdges(sint32 face);
	[[nodiscard]] CVertexSkinWeight mergeSkin(const CVertexSkinWeight &sk, const CVertexSkinWeight &sr,
	                                          float weightR) const;

	// Vertex and edge tests on the working records.
	[[nodiscard]] float vertexBend(sint32 v);
	[[nodiscard]] bool vertexIsSeamless(sint32 v);
	[[nodiscard]] bool vertexIsInner(sint32 v) const;
	[[nodiscard]] bool edgeIsSeamless(sint32 k, sint32 r) const;
	[[nodiscard]] bool edgeTouchesIsland(sint32 k, sint32 r) const;
	[[nodiscard]] bool wedgesMerge(sint32 face, uint32 channel, sint32 k, sint32 r) const;

	// Output.
	void emitCoarserMesh(CMRMLevelMesh &dst);
	void emitCoarserBlendShapes(std::vector<CMRMLevelBlendShape> &dst, const CMRMLevelMesh &coarser);
	/// Fills the LOD's maps into the level just emitted, which rewrite its faces into that level's indices.
	void mapFacesToCoarser(CMRMLodSource &lodSource);
	/// Also fills in the chain's corners: `WedgeFineId` and `WedgeCoarseId` as indices into the final mesh's
	/// `Wedges`, past the geomorph slots, and for a corner that moves, `WedgeGeomId` as its slot.
	void makeFinalMesh(std::vector<CMRMLodSource> &chain, CMRMFinalMesh &finalMesh);
	void emitGeometry(const CMRMFinalMesh &finalMesh, CMeshMRMBuildResult &result, uint32 flags, uint32 numMaxMaterial,
	                  const CMeshBuildData &mesh);
	static CRGBA toRGBA(const CMRMAttribute &a);

	// The level being reduced.
	std::vector<CMRMTmpVertex> TmpVertices;
	std::vector<CMRMTmpAttribute> TmpAttributes[KV3D_MRM_MAX_ATTRIB];
	uint32 NumAttributes = 0;
	std::vector<CMRMTmpFace> TmpFaces;
	CMRMEdgeQueue EdgeQueue;

private:
	/// The cached per-vertex tests, valid until a collapse changes the faces around the vertex.
	struct CVertexCache
	{
		float Bend = 0.f;
		bool BendKnown = false;
		bool Seamless = false;
		bool SeamlessKnown = false;
	};

	/// The unit normal of a working face, cached like the vertex tests.
	const CVector &faceNormal(sint32 face);
	/// The first corner of the working face on v, -1 when none is.
	[[nodiscard]] sint32 cornerOf(sint32 face, sint32 v) const;
	void forgetVertexTests(sint32 face);
	/// The bend and seam test of every vertex of a level just prepared, in one walk over its faces.
	void computeVertexTests();
	void removeDeletedFaces(std::vector<sint32> &faceList) const;

	bool _Skinned = false;
	TSkinReduction _SkinReduction = SkinReductionMax;
	uint32 _NumBlendShapes = 0;
	/// The working vertices' `Current`, side by side for the normals and lengths that every cost reads.
	std::vector<CVector> _Positions;
	std::vector<CVertexCache> _VertexCache;
	/// The corner vertices, the material, the deleted flag and the cached unit normal of every working face, beside
	/// the faces so that the tests walk a small array, and find a face's normal with its corners.
	struct CFaceVertices
	{
		sint32 V[3];
		sint32 MaterialId;
		CVector Normal;
		bool Deleted;
		bool NormalKnown;
	};
	std::vector<CFaceVertices> _FaceVertices;
	// Scratch of computeVertexTests.
	std::vector<CVector> _FirstNormal;
	std::vector<sint32> _FirstWedges;
	std::vector<sint32> _FirstMaterial;
	/// The last collapse that listed each face as a neighbour.
	std::vector<uint32> _FaceStamps;
	uint32 _CollapseStamp = 0;
	/// Per channel, the wedges of each vertex met while loading, as a list through the wedges: the lookup from
	/// (vertex, value) to wedge.
	struct CWedgeLists
	{
		std::vector<sint32> First;
		std::vector<sint32> Next;
	};
	CWedgeLists _AttributeMaps[KV3D_MRM_MAX_ATTRIB];
	// Scratch of one collapse.
	std::vector<sint32> _Neighbours;
	std::vector<sint32> _DeletedFaces;
	std::vector<sint32> _Wedges;
	mutable std::vector<sint32> _InnerFaces;
	mutable std::vector<sint32> _EdgeEnds;
};

} // namespace KV3D
