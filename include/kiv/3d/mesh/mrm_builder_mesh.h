/// The records through which the progressive mesh builder passes a mesh: the level mesh that each step of the LOD
/// chain reads and writes, and the final mesh in which all LODs share one list of unique wedges.
///
/// A level mesh keeps positions per vertex and every other corner value per channel, as wedges: one value of one
/// channel belonging to one vertex, shared by the corners of that vertex that agree on it. All records are plain
/// values; copying one copies every list.
#pragma once

#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/mesh/mesh_mrm_geom.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <memory>
#include <vector>

namespace KV3D
{
using namespace KVMISC;

/// Channels a corner can carry: normal, two colours and eight texture sets use at most 11 of them.
inline constexpr uint32 KV3D_MRM_MAX_ATTRIB = 12;
/// The most bone influences a vertex can carry.
inline constexpr uint32 KV3D_MESH_SKINNING_MAX_MATRIX = 4;

/// The value of one wedge in any channel: a normal (x, y, z, 0), a colour with bytes as floats in 0..255, or a
/// texture set (u, v, w, 0).
struct CMRMAttribute
{
	float x = 0.f;
	float y = 0.f;
	float z = 0.f;
	float w = 0.f;

	CMRMAttribute() = default;
	CMRMAttribute(float vx, float vy, float vz, float vw) : x(vx), y(vy), z(vz), w(vw) {}

	CMRMAttribute operator+(const CMRMAttribute &o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
	CMRMAttribute operator-(const CMRMAttribute &o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
	CMRMAttribute operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
	/// Component by component, as floats compare: 0 and -0 are equal.
	bool operator==(const CMRMAttribute &o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

struct CMRMLevelCorner
{
	/// Index into the level's `Vertices`.
	sint32 Vertex = 0;
	/// The wedge of each channel, an index into that channel's `AttributeValues`.
	sint32 Attributes[KV3D_MRM_MAX_ATTRIB] = {};
	/// Set while the final mesh is made: the corner's wedge in its own LOD, in the next coarser LOD, and the
	/// geomorph slot that blends the two.
	sint32 WedgeFineId = 0;
	sint32 WedgeCoarseId = 0;
	sint32 WedgeGeomId = 0;
};

struct CMRMLevelFace
{
	CMRMLevelCorner Corner[3];
	sint32 MaterialId = 0;
};

/// One blend shape carried along a level: lists parallel to the level's vertices and wedges.
struct CMRMLevelBlendShape
{
	std::vector<CVector> Vertices;
	std::vector<CMRMAttribute> AttributeValues[KV3D_MRM_MAX_ATTRIB];
	uint32 NumAttributes = 0;
};

/// The mesh of one level of detail.
struct CMRMLevelMesh
{
	std::vector<CVector> Vertices;
	/// One per vertex when the mesh is skinned, empty otherwise.
	std::vector<CVertexSkinWeight> SkinWeights;
	/// Entry i of channel c is wedge i of that channel. Only the first `NumAttributes` channels are used.
	std::vector<CMRMAttribute> AttributeValues[KV3D_MRM_MAX_ATTRIB];
	uint32 NumAttributes = 0;
	std::vector<CMRMLevelFace> Faces;
	std::vector<CMRMLevelBlendShape> BlendShapes;
};

/// One LOD of the chain: its mesh, and where its vertices and wedges went in the next coarser LOD, which rewrites
/// each of its faces into the coarser LOD's indices. A face that the reduction removed lands, degenerate, on the
/// vertex it collapsed into. The maps stand for the rewritten faces, at a fraction of their size.
struct CMRMLodSource : CMRMLevelMesh
{
	/// The coarser LOD's vertex of each vertex, and per channel its wedge of each wedge. Empty for the coarsest LOD,
	/// which morphs onto itself.
	std::vector<sint32> CoarseVertex;
	std::vector<sint32> CoarseWedge[KV3D_MRM_MAX_ATTRIB];

	/// The corner of face `face`, corner `corner`, in the coarser LOD's indices.
	[[nodiscard]] CMRMLevelCorner coarseCorner(size_t face, uint32 corner) const
	{
		const CMRMLevelCorner &fine = Faces[face].Corner[corner];
		if (CoarseVertex.empty())
			return fine;
		CMRMLevelCorner coarse = fine;
		coarse.Vertex = CoarseVertex[size_t(fine.Vertex)];
		for (uint32 c = 0; c < NumAttributes; ++c)
			coarse.Attributes[c] = CoarseWedge[c][size_t(fine.Attributes[c])];
		return coarse;
	}
};

/// One future vertex of the shared buffer.
struct CMRMFinalWedge
{
	CVertexSkinWeight Skin;
	/// Bone influences in use; set for skinned meshes only.
	sint32 InfluenceCount = 0;
	CVector Vertex;
	CMRMAttribute Attributes[KV3D_MRM_MAX_ATTRIB];

	/// What two wedges compare on besides the position; set before a final mesh is built and kept until the next.
	static inline uint32 NumAttributesToCompare = 0;
	static inline bool CompareSkinning = false;

	/// Equal position, equal compared attributes and, when compared, equal skin slots (bone id and weight); floats
	/// compare as floats. The influence count takes no part.
	bool operator==(const CMRMFinalWedge &o) const;
};

struct CMRMFinalFace
{
	/// A wedge index, or a geomorph slot index.
	sint32 WedgeId[3] = {0, 0, 0};
	sint32 MaterialId = 0;
};

struct CMRMFinalLod
{
	/// The LOD uses `Wedges`[0 .. WedgeCount - 1].
	sint32 WedgeCount = 0;
	std::vector<CMRMFinalFace> Faces;
	std::vector<CMRMGeomorph> Geomorphs;
};

/// All LODs over one list of wedges: geomorph slots first, then the wedges of the coarsest LOD, then those that each
/// finer LOD adds, so that every LOD's vertices are a prefix of the list.
class CMRMFinalMesh
{
public:
	CMRMFinalMesh();
	~CMRMFinalMesh();

	std::vector<CMRMFinalWedge> Wedges;
	sint32 GeomorphSlots = 0;
	sint32 NumAttributes = 0;
	bool Skinned = false;
	/// Index 0 is the coarsest.
	std::vector<CMRMFinalLod> Lods;
	/// One list per blend shape, as long as `Wedges` and with the same indices.
	std::vector<std::vector<CMRMFinalWedge>> BlendShapeWedges;

	/// Empties the wedges, their lookup and the LODs, keeping room for about that many wedges.
	void reset(size_t expectedWedges = 0);
	/// The index of an equal wedge, or of this one appended.
	sint32 findOrAddWedge(const CMRMFinalWedge &wedge);

private:
	class CWedgeTable;
	std::unique_ptr<CWedgeTable> _Lookup;
};

} // namespace KV3D
