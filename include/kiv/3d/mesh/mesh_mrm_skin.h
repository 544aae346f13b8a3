/// The two per-instance caches of a skinned progressive mesh. The instance owns them and deletes them when its skin
/// is removed; the geometry fills them and rebuilds them when the geometry, the LOD or the place in a shared vertex
/// array changes.
#pragma once

#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/misc/pod_array.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

namespace KV3D
{
using namespace KVMISC;

/// The byte offset of the normal in the vertices that the flattened skinning writes: right after the position.
inline constexpr uint32 KV3D_RAWSKIN_NORMAL_OFF = 12;

/// A vertex of one bone: the weight is 1.
struct CRawSkinRecord1
{
	uint32 MatrixId = 0;
	CVector Position;
	CVector Normal;
	uint32 VertexIndex = 0;
};

struct CRawSkinRecord2
{
	uint32 MatrixId[2] = {0, 0};
	float Weights[2] = {0.f, 0.f};
	CVector Position;
	CVector Normal;
	uint32 VertexIndex = 0;
};

/// A vertex of three or four bones.
struct CRawSkinRecord4
{
	CVertexSkinWeight SkinWeight;
	CVector Position;
	CVector Normal;
	uint32 VertexIndex = 0;
};

/// One LOD's skinned vertices with what skinning reads of them, in the order of the LOD's four vertex lists, so
/// that an instance that stays on one LOD skins from sequential memory.
struct CRawSkinNormalCache
{
	CPodArray<CRawSkinRecord1> Vertices1;
	CPodArray<CRawSkinRecord2> Vertices2;
	CPodArray<CRawSkinRecord4> Vertices3;
	CPodArray<CRawSkinRecord4> Vertices4;
	/// -1 while the arrays are not filled.
	sint32 LodId = -1;
	/// The geometry's data stamp when the cache was made.
	uint32 DataStamp = 0;
};

/// The triangles of one LOD with every index moved by the LOD's first vertex in a shared vertex array.
struct CShiftedTriangleCache
{
	struct CPass
	{
		/// Into Indices.
		const uint32 *Indices = nullptr;
		uint32 NumTriangles = 0;
	};

	CPodArray<uint32> Indices;
	CPodArray<CPass> Passes;
	/// Some pass of the LOD also has lines or quads.
	bool HasLinesOrQuads = false;
	uint32 LodId = 0;
	uint32 DataStamp = 0;
	uint32 BaseVertex = 0;
};

} // namespace KV3D
