// Building a progressive shape and its geometry from a mesh build record through the MRM builder.

#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/3d/mesh/mesh_mrm.h"
#include "kiv/3d/mesh/mesh_mrm_geom.h"
#include "kiv/3d/mesh/mrm_builder.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"

#include <map>

namespace KV3D
{

void CMeshMRM::build(CMeshBaseBuildData &baseBuild, CMeshBuildData &meshBuild,
                     const std::vector<CMeshBuildData *> &blendShapes, const CMeshMRMParams &params)
{
	// The material count handed to the geometry is the limit that the generator works with.
	buildFromBaseData(baseBuild);
	_MeshMRMGeom.build(meshBuild, blendShapes, uint32(baseBuild.Materials.size()), params);
}

void CMeshMRMGeom::build(CMeshBuildData &m, const std::vector<CMeshBuildData *> &blendShapes, uint32 numMaxMaterial,
                         const CMeshMRMParams &params)
{
	// Makes the next refreshHardwareBuffer discard a driver buffer filled from the old vertices.
	_VBHardDirty = true;
	// An empty mesh becomes a geometry without LODs, which render and selectLod both accept.
	if (m.Vertices.empty() || m.Faces.empty())
	{
		_VBufferFinal.setNumVertices(0);
		_VBufferFinal.releaseVertices();
		_Lods.clear();
		_LodStreamInfo.clear();
		_NumLodsLoaded = 0;
		_BoundingBox.Center = CVector::Null;
		_BoundingBox.HalfSize = CVector::Null;
		_BoundingBox.updateRadii();
		return;
	}
	kvassertAs(numMaxMaterial > 0, "numMaxMaterial>0");

	_VertexProgram = m.VertexProgram;
	_BoundingBox = makeBoundingBox(m.Vertices);
	CMeshMRMBuildResult result;
	CMRMGenerator().generate(m, blendShapes, params, result, numMaxMaterial);
	_VBufferFinal = result.VBuffer;
	_Lods = result.Lods;
	_Skinned = result.Skinned;
	_SkinWeights = result.SkinWeights;
	_LevelDetail.DistanceFinest = result.DistanceFinest;
	_LevelDetail.DistanceMiddle = result.DistanceMiddle;
	_LevelDetail.DistanceCoarsest = result.DistanceCoarsest;
	kvassertAs(_LevelDetail.DistanceFinest >= 0, "_LevelDetail.DistanceFinest>=0");
	kvassertAs(_LevelDetail.DistanceMiddle > _LevelDetail.DistanceFinest,
	           "_LevelDetail.DistanceMiddle > _LevelDetail.DistanceFinest");
	kvassertAs(_LevelDetail.DistanceCoarsest > _LevelDetail.DistanceMiddle,
	           "_LevelDetail.DistanceCoarsest > _LevelDetail.DistanceMiddle");
	_LevelDetail.compileCurve();

	_LodStreamInfo.resize(_Lods.size());
	for (size_t i = 0; i < _Lods.size(); ++i)
	{
		// LODs share one vertex buffer and each uses it from the start up to its own NumVertices.
		// The stream info holds just what a LOD adds: counts of 100, 250 and 600 give the ranges 0
		// to 100, 100 to 250 and 250 to 600, ends excluded.
		_LodStreamInfo[i].FirstVertex = i == 0 ? 0 : _Lods[i - 1].NumVertices;
		_LodStreamInfo[i].EndVertex = _Lods[i].NumVertices;
	}
	_NumLodsLoaded = uint32(_Lods.size());
	// LODs run from coarsest to finest, so the first gives the minimum and the last the maximum.
	_LevelDetail.MinTriangles = _Lods.empty() ? 0 : _Lods.front().getFaceCount();
	_LevelDetail.MaxTriangles = _Lods.empty() ? 0 : _Lods.back().getFaceCount();

	if (_Skinned)
		backupSkinSources(0, _VBufferFinal.getNumVertices());
	++_DataStamp;
	for (CMRMLod &lod : _Lods)
	{
		buildSkinnedRanges(lod);
		optimizeLodTriangles(lod);
	}
	_Morpher->setBlendShapes(result.BlendShapes);
	if (_Skinned)
		renumberBones(m);
	// Comes last because it reads the LODs, the skinning, the vertex format, the bounding box and
	// the vertex program set above.
	computeRuntimeFlags();
}

// Reduces the bone names to those the mesh uses and rewrites weights and matrix influences to
// match. Starting from an empty _BonesName, weights that use bones 5, 2 and 5 become 0, 1 and 0,
// and the kept names are those of bones 5 and 2. These local numbers are what resolveBoneIds later
// translates to skeleton ids.
void CMeshMRMGeom::renumberBones(const CMeshBuildData &m)
{
	// Local bones in order of first use; a weight of zero past slot 0 names no bone.
	std::map<uint32, uint32> remap;
	for (size_t vert = 0; vert < _SkinWeights.size(); ++vert)
		for (uint32 weight = 0; weight < 4; ++weight)
		{
			// The same test as in resolveBoneIds: slots skipped here keep their old number, so
			// they have to be skipped there as well.
			if (weight > 0 && !(_SkinWeights[vert].Weights[weight] > 0.f))
				continue;
			uint32 &bone = _SkinWeights[vert].MatrixId[weight];
			auto it = remap.find(bone);
			if (it == remap.end())
			{
				kvassertAs(_SkinWeights[vert].MatrixId[weight] < m.BonesNames.size(),
				           "_SkinWeights[vert].MatrixId[weight]<m.BonesNames.size()");
				// Without a name the bone could never be looked up in a skeleton, so the build
				// stops here.
				if (bone >= m.BonesNames.size())
					throw Exception("The skin weight of vertex " + std::to_string(vert) + " uses bone " +
					                std::to_string(bone) + " of a mesh with " + std::to_string(m.BonesNames.size()) +
					                " bone names");
				// The new number is the position that the name takes in _BonesName on the next
				// line, so the size must be read before the push.
				it = remap.emplace(bone, uint32(_BonesName.size())).first;
				_BonesName.push_back(m.BonesNames[bone]);
			}
			bone = it->second;
		}
	for (CMRMLod &lod : _Lods)
		for (uint32 &bone : lod.MatrixInfluences)
		{
			// Influences add no bones of their own. One that no weight uses trips the assertion
			// and keeps its number.
			const auto ite = remap.find(bone);
			kvassertAs(ite != remap.end(), "ite != remap.end()");
			if (ite != remap.end())
				bone = ite->second;
		}
}

} // namespace KV3D
