// One node becomes one engine shape: a special shape when its class or settings say so, else a water surface,
// a multi-LOD mesh, a progressive mesh or a plain mesh assembled from the build records.

#include "material_routing.h"
#include "node_guards.h"
#include "scene_exporter.h"

#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/debug.h"
#include "platform/max/inode.h"
#include "platform/max/modifier.h"
#include "platform/max/object.h"

#include <memory>

using namespace KV3D;
using namespace KVMISC;

namespace
{

constexpr KVMISC::uint32 ParticleSystemClassIdA = 0x58CE2893;
constexpr KVMISC::uint32 WaveMakerClassIdA = 0x77E24828;
constexpr KVMISC::uint32 FlareClassIdA = 0x4E913532;

} // namespace

void CSceneExporter::readMrmParams(INode *, CMeshMRMParams &)
{
	// Progressive meshes come with their own classes; until then no parameters are read.
}

IShape *CSceneExporter::makeShape(INode *node, TimeValue time, const TBoneIndexMap *boneMap, bool buildLods)
{
	if (!node)
		return nullptr;
	const CSkinOffGuard skinOff(node, boneMap != nullptr);

	Object *object = node->EvalWorldState(time).obj;
	if (!object)
		return nullptr;
	const KVMISC::uint32 classA = KVMISC::uint32(object->ClassID().PartA());
	if (classA == ParticleSystemClassIdA)
		return makeParticleSystemShape(node, time);
	if (classA == WaveMakerClassIdA)
		return makeWaveMakerShape(node, time);
	if (readAppDataInt(node, AppDataUseRemanence, 0) != 0)
		return makeRemanenceShape(node, time);
	if (classA == FlareClassIdA)
		return makeFlareShape(node, time);

	if (!object->CanConvertToType(triObjectClassID))
		return nullptr;
	const CTriMeshOf tri(object, time);
	if (!tri.get())
		return nullptr;

	IShape *shape = nullptr;
	bool multiLod = false;
	if (isWaterNode(node, time))
		shape = makeWaterShape(node, time);
	else
	{
		Matrix3 hostLocal;
		nodeLocalMatrix(hostLocal, node, time);
		CMatrix local;
		maxToEngineMatrix(local, hostLocal);
		const int lodCount = readAppDataInt(node, AppDataLodNameCount, 0);
		if (lodCount != 0 && buildLods)
		{
			multiLod = true;
			reportNodeError(node, "The LOD meshes of %s can't be exported yet: the node was not exported");
		}
		else
			shape = makeSingleMesh(*tri.get(), node, time, boneMap, local);
		if (auto *mesh = dynamic_cast<CMeshBase *>(shape))
			if (readAppDataInt(node, AppDataAutomaticAnimation, 0) != 0)
				mesh->setSelfAnimated(true);
	}

	if (shape && !multiLod && buildLods)
		shape->setMaxDistance(readAppDataFloat(node, AppDataLodDistMax, 1000.f));
	return shape;
}

IShape *CSceneExporter::makeSingleMesh(TriObject &tri, INode *node, TimeValue time, const TBoneIndexMap *boneMap,
                                       const CMatrix &local)
{
	CMeshBaseBuildData baseBuild;
	CMaxMeshBaseBuild maxBaseBuild;
	CMeshBuildData buildMesh;
	makeBaseMeshBuild(baseBuild, maxBaseBuild, node, time, local);
	makeMeshBuild(tri, buildMesh, baseBuild, maxBaseBuild, node, time, boneMap, CMatrix(), CMatrix());

	if (needsLightmap(node, time) && _Options.ExportLighting)
		computeLightmaps(buildMesh, baseBuild, node, time, maxBaseBuild.FirstMaterial);

	if (readAppDataInt(node, AppDataActiveMrm, 0) != 0)
	{
		reportNodeError(node, "The progressive mesh of %s can't be exported yet: the node was not exported");
		return nullptr;
	}

	auto mesh = std::make_unique<CMesh>();
	mesh->build(baseBuild, buildMesh);
	// Morph targets refer to the vertex-buffer vertices, which exist once the mesh is built.
	makeMorphTargets(buildMesh, node, time, boneMap != nullptr);
	mesh->setBlendShapes(buildMesh.MorphTargets);

	if (readAppDataInt(node, AppDataExportAnimatedMaterials, 0) != 0)
		for (KVMISC::uint32 i = 0; i < maxBaseBuild.NumMaterials; ++i)
			mesh->setMaterialAnimation(i, maxBaseBuild.MaterialInfo[i].MaterialName);
	return mesh.release();
}

IMeshGeom *CSceneExporter::makeLodGeom(INode *node, TimeValue, const TBoneIndexMap *, CMeshBaseBuildData &,
                                       std::vector<std::string> &, bool &hasTransparent, bool &hasOpaque,
                                       const CMatrix &)
{
	hasTransparent = hasOpaque = false;
	reportNodeError(node, "The LOD geometry of %s can't be exported yet");
	return nullptr;
}

bool CSceneExporter::computeLightmaps(CMeshBuildData &, CMeshBaseBuildData &, INode *node, TimeValue, KVMISC::uint32)
{
	reportNodeError(node, "The lightmaps of %s can't be computed yet");
	return false;
}

void CSceneExporter::removeOldLightmaps(INode *)
{
	// No lightmap is written until the static lighting is built, so there is none to remove.
}
