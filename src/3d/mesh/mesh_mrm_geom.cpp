// The progressive geometry's life outside drawing: construction, LOD choice, clipping, distances, the derived
// per-LOD data and the binding of its bones to a skeleton.

#include "kiv/3d/mesh/mesh_mrm_geom.h"

#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/3d/mesh/triangle_order.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/misc/bsphere.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

namespace
{

// Meshes at least this large (the norm of the half size) are also tested box against plane when clipped.
constexpr float BoxClipRadius = 5.f;
// Grouped skins share one vertex array of position, normal and UV0, and only small skins are worth grouping.
constexpr uint32 SkinGroupMaxVertices = 10000;
constexpr uint32 SkinGroupFormat =
    CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag;

} // namespace

// Counts in triangles, with a quad as two and a line as one: 10 triangles, 3 quads and 4 lines
// give 20. The build takes the triangle range for load balancing from this.
uint32 CMRMLod::getFaceCount() const
{
	uint32 count = 0;
	for (const CMRMRenderPass &pass : RenderPasses)
		count += pass.Primitives.getNumTriangles() + 2 * pass.Primitives.getNumQuads() + pass.Primitives.getNumLines();
	return count;
}

CMeshMRMGeom::CMeshMRMGeom() : _Morpher(std::make_unique<CMeshMorpher>()) {}

CMeshMRMGeom::~CMeshMRMGeom()
{
	releaseHardwareBuffer();
	_VertexProgram = nullptr;
}

CAxisBoxExt CMeshMRMGeom::makeBoundingBox(const std::vector<CVector> &vertices)
{
	CAxisBoxExt box;
	kvassert(vertices.size());
	if (vertices.empty())
		return box;
	// The box starts as a point on the first vertex, so it grows over the given vertices and
	// nothing else.
	box.Center = vertices[0];
	box.HalfSize = CVector::Null;
	for (const CVector &v : vertices)
		box.extend(v);
	// Has to follow the last extension, because clip and computeRuntimeFlags read the radii.
	box.updateRadii();
	return box;
}

// Both flags are cached results. They must be computed again after a change to the bounding box,
// the LODs, the skinning, the vertex format or the vertex program.
void CMeshMRMGeom::computeRuntimeFlags()
{
	_UseBoxClip = _BoundingBox.RadiusMax >= BoxClipRadius;
	_SkinGroupable = !_Lods.empty() && _Skinned && _VBufferFinal.getVertexFormat() == SkinGroupFormat &&
	                 _VBufferFinal.getNumVertices() < SkinGroupMaxVertices && !_VertexProgram;
}

void CMeshMRMGeom::setDistanceSetup(float finest, float middle, float coarsest)
{
	// The distances must rise strictly. Anything else, NaN included, leaves the previous setup and
	// its curve untouched.
	if (!(finest >= 0.f && finest < middle && middle < coarsest))
		return;
	_LevelDetail.DistanceFinest = finest;
	_LevelDetail.DistanceMiddle = middle;
	_LevelDetail.DistanceCoarsest = coarsest;
	_LevelDetail.compileCurve();
}

// Turns the per-matrix-count vertex lists into runs of neighbouring vertices, each stored as first
// vertex and count. With 8 vertices and the lists {1, 2} and {5, 3}, the runs are {1, 3} and {5,
// 1}. Indices past the LOD's vertex count are ignored.
void CMeshMRMGeom::buildSkinnedRanges(CMRMLod &lod)
{
	lod.SkinnedRanges.clear();
	std::vector<bool> skinned(lod.NumVertices, false);
	for (const std::vector<uint32> &list : lod.VerticesByMatrixCount)
		for (uint32 v : list)
			if (v < lod.NumVertices)
				skinned[v] = true;
	for (uint32 v = 0; v < lod.NumVertices;)
	{
		if (!skinned[v])
		{
			++v;
			continue;
		}
		const uint32 first = v;
		while (v < lod.NumVertices && skinned[v])
			++v;
		lod.SkinnedRanges.push_back({first, v - first});
	}
}

void CMeshMRMGeom::optimizeLodTriangles(CMRMLod &lod)
{
	for (CMRMRenderPass &pass : lod.RenderPasses)
		optimizeTriangleOrder(pass.Primitives, pass.Primitives, TriangleCacheSize);
}

void CMeshMRMGeom::prepareInstance(CMeshBaseInstance *instance)
{
	if (_VertexProgram)
		_VertexProgram->compilePrograms(instance);
}

// Maps a detail to the LOD to draw and to its blend, the share of that LOD against the next
// coarser one. With 5 LODs, detail 0.6 gives a = 2.4, hence LOD 3 at blend 0.4. An exact 2 gives
// LOD 2 at blend 1.
uint32 CMeshMRMGeom::selectLod(float detail, float &blend) const
{
	float a = detail * float(_Lods.empty() ? 0 : _Lods.size() - 1);
	// Clamped before the cast: a detail below 0, or none at all, is the coarsest LOD.
	if (!(a > 0.f))
		a = 0.f;
	sint32 n = sint32(std::ceil(std::min(a, float(_Lods.size()))));
	blend = n == 0 ? 0.f : a - float(n - 1);
	if (_NumLodsLoaded == 0)
		return 0;
	// Only loaded LODs can be drawn. Past them the finest loaded one is used, unblended.
	if (n >= sint32(_NumLodsLoaded))
	{
		n = sint32(_NumLodsLoaded) - 1;
		blend = 1.f;
	}
	return uint32(n);
}

// Linear between the coarsest and finest counts: level 0.25 between 100 and 500 triangles gives
// 200.
float CMeshMRMGeom::getNumTriangles(float distance)
{
	const float level = _LevelDetail.getLevelFromDistance(distance);
	// The difference is unsigned, as stored counts are.
	return level * float(_LevelDetail.MaxTriangles - _LevelDetail.MinTriangles) + float(_LevelDetail.MinTriangles);
}

bool CMeshMRMGeom::clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix)
{
	CBoundingSphere sphere;
	CBoundingSphere(_BoundingBox.Center, _BoundingBox.RadiusMax).applyMatrix(worldMatrix, sphere);
	// A plane's positive side is outside, so a sphere lying wholly beyond one plane is enough to
	// reject the mesh.
	for (const CPlane &plane : pyramid)
		if (plane * sphere.Center > sphere.Radius)
			return false;
	if (_UseBoxClip)
		for (const CPlane &plane : pyramid)
		{
			// The plane is brought into mesh space, where the box is axis aligned. A scaling
			// matrix changes the length of its normal, hence the normalisation.
			CPlane local = transformPlane(plane, worldMatrix);
			local.normalize();
			if (!_BoundingBox.clipBack(local))
				return false;
		}
	return true;
}

// Replaces local bone indices by skeleton ids in place: if local bone 1 is bone 3 of the skeleton,
// each used index 1 becomes 3. The flag stops a second pass, which would take skeleton ids for
// local ones. A bone the skeleton lacks maps to bone 0 in the weights but stays -1 in
// _SkeletonBoneIds.
void CMeshMRMGeom::resolveBoneIds(CSkeletonModel *skeleton)
{
	kvassert(skeleton);
	if (!_BoneIdComputed && skeleton)
	{
		std::vector<uint32> remap(_BonesName.size(), 0);
		_SkeletonBoneIds.assign(_BonesName.size(), -1);
		for (size_t bone = 0; bone < _BonesName.size(); ++bone)
		{
			const sint32 id = skeleton->getBoneIdByName(_BonesName[bone]);
			_SkeletonBoneIds[bone] = id;
			if (id == -1)
				kvwarning("Bone %s not found in the skeleton.", _BonesName[bone].c_str());
			else
				remap[bone] = uint32(id);
		}

		for (size_t vert = 0; vert < _SkinWeights.size(); ++vert)
			for (uint32 weight = 0; weight < 4; ++weight)
			{
				// Slots past the first with no weight may hold a meaningless index, so they are
				// neither checked nor remapped.
				if (weight > 0 && !(_SkinWeights[vert].Weights[weight] > 0.f))
					continue;
				uint32 &id = _SkinWeights[vert].MatrixId[weight];
				kvassertAs(_SkinWeights[vert].MatrixId[weight] < remap.size(),
				           "_SkinWeights[vert].MatrixId[weight] < remap.size()");
				id = id < remap.size() ? remap[id] : 0;
			}
		for (size_t lod = 0; lod < _Lods.size(); ++lod)
			for (size_t matrix = 0; matrix < _Lods[lod].MatrixInfluences.size(); ++matrix)
			{
				uint32 &id = _Lods[lod].MatrixInfluences[matrix];
				kvassertAs(_Lods[lod].MatrixInfluences[matrix] < remap.size(),
				           "_Lods[lod].MatrixInfluences[matrix]<remap.size()");
				id = id < remap.size() ? remap[id] : 0;
			}
		_BoneIdComputed = true;
	}

	if (!_UsedBoneIdsComputed)
	{
		_UsedBoneIds.clear();
		if (skeleton)
		{
			std::vector<bool> used(skeleton->Bones.size(), false);
			// Parents are flagged too, so the list covers the whole chain above each bone. Missing
			// bones, at -1, add nothing.
			for (sint32 id : _SkeletonBoneIds)
				if (id >= 0 && size_t(id) < used.size())
					skeleton->flagBoneAndParents(uint32(id), used);
			for (uint32 bone = 0; bone < used.size(); ++bone)
				if (used[bone])
					_UsedBoneIds.push_back(bone);
		}
		_UsedBoneIdsComputed = true;
	}
}

// Walks the list made by resolveBoneIds, which therefore has to run first. Each increment needs a
// matching decrement on the same skeleton.
void CMeshMRMGeom::changeSkeletonUsage(CSkeletonModel *skeleton, bool increment)
{
	if (!skeleton)
		return;
	for (uint32 bone : _UsedBoneIds)
		if (increment)
			skeleton->incrementBoneUsage(bone, CSkeletonModel::UsageNormal);
		else
			skeleton->decrementBoneUsage(bone, CSkeletonModel::UsageNormal);
}

} // namespace KV3D
