// One node becomes one engine shape: a special shape when its class or settings say so, else a water surface,
// a multi-LOD mesh, a progressive mesh or a plain mesh assembled from the build records; and one LOD node becomes
// one geometry of a multi-LOD mesh.

#include "material_routing.h"
#include "node_guards.h"
#include "scene_exporter.h"

#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/3d/mesh/mesh_mrm.h"
#include "kiv/3d/mesh/mesh_multi_lod.h"
#include "kiv/3d/mesh/mrm_builder.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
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

/// The blend-shape builds of a node, deleted with the holder.
class CBlendShapeBuilds
{
public:
	CBlendShapeBuilds() = default;
	~CBlendShapeBuilds()
	{
		for (CMeshBuildData *build : List)
			delete build;
	}
	CBlendShapeBuilds(const CBlendShapeBuilds &) = delete;
	CBlendShapeBuilds &operator=(const CBlendShapeBuilds &) = delete;

	std::vector<CMeshBuildData *> List;
};

/// The reduction settings the exporter starts from before it reads a node's own.
CMeshMRMParams defaultMrmParams()
{
	CMeshMRMParams params;
	params.NumLods = 11;
	params.Divisor = 20;
	params.SkinReduction = SkinReductionMax;
	params.DistanceFinest = 5.f;
	params.DistanceMiddle = 30.f;
	params.DistanceCoarsest = 200.f;
	return params;
}

/// A count of LODs typed in the node dialog; a negative one is no count at all, which the builder refuses rather
/// than allocate four billion LODs.
KVMISC::uint32 countSetting(int value)
{
	return value < 0 ? 0u : KVMISC::uint32(value);
}

} // namespace

void CSceneExporter::readMrmParams(INode *node, CMeshMRMParams &params)
{
	const int reduction = readAppDataInt(node, AppDataMrmSkinReduction, int(SkinReductionMax));
	kvassert(reduction >= int(SkinReductionMin) && reduction <= int(SkinReductionBest));
	if (reduction >= int(SkinReductionMin) && reduction <= int(SkinReductionBest))
		params.SkinReduction = TSkinReduction(reduction);
	params.NumLods = countSetting(readAppDataInt(node, AppDataMrmStepCount, int(params.NumLods)));
	// A negative divisor becomes a huge one, which only takes the coarsest LOD down to its 4 faces.
	params.Divisor = KVMISC::uint32(readAppDataInt(node, AppDataMrmDivisor, int(params.Divisor)));
	params.DistanceFinest = readAppDataFloat(node, AppDataMrmDistFinest, params.DistanceFinest);
	params.DistanceMiddle = readAppDataFloat(node, AppDataMrmDistMiddle, params.DistanceMiddle);
	params.DistanceCoarsest = readAppDataFloat(node, AppDataMrmDistCoarsest, params.DistanceCoarsest);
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
		// The progressive-mesh builder throws on input it cannot reduce; the node is then left out.
		try
		{
			if (lodCount != 0 && buildLods)
			{
				multiLod = true;
				shape = makeMultiLodMesh(node, time, boneMap, local, lodCount);
			}
			else
				shape = makeSingleMesh(*tri.get(), node, time, boneMap, local);
		}
		catch (const KVMISC::Exception &e)
		{
			reportError(e.what());
			return nullptr;
		}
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

	std::unique_ptr<CMeshBase> shape;
	if (readAppDataInt(node, AppDataActiveMrm, 0) != 0)
	{
		CMeshMRMParams params = defaultMrmParams();
		readMrmParams(node, params);
		auto mrm = std::make_unique<CMeshMRM>();
		CBlendShapeBuilds blendShapes;
		makeBlendShapes(blendShapes.List, node, time, boneMap != nullptr);
		mrm->build(baseBuild, buildMesh, blendShapes.List, params);
		shape = std::move(mrm);
	}
	else
	{
		auto mesh = std::make_unique<CMesh>();
		mesh->build(baseBuild, buildMesh);
		// Morph targets refer to the vertex-buffer vertices, which exist once the mesh is built.
		makeMorphTargets(buildMesh, node, time, boneMap != nullptr);
		mesh->setBlendShapes(buildMesh.MorphTargets);
		shape = std::move(mesh);
	}

	if (readAppDataInt(node, AppDataExportAnimatedMaterials, 0) != 0)
		for (KVMISC::uint32 i = 0; i < maxBaseBuild.NumMaterials; ++i)
			shape->setMaterialAnimation(i, maxBaseBuild.MaterialInfo[i].MaterialName);
	return shape.release();
}

IShape *CSceneExporter::makeMultiLodMesh(INode *node, TimeValue time, const TBoneIndexMap *boneMap,
                                         const CMatrix &local, int lodCount)
{
	CMeshMultiLodBuildData record;
	// The slots own their geometries until the shape takes them over at its build.
	struct CSlotGeoms
	{
		CMeshMultiLodBuildData &Record;
		~CSlotGeoms()
		{
			for (CMeshMultiLodBuildSlot &slot : Record.LodMeshes)
				delete slot.MeshGeom;
		}
	} slotGeoms{record};
	std::vector<std::string> names;
	const auto addSlot = [&](INode *slotNode, const CMatrix &slotMatrix)
	{
		bool transparent = false, opaque = false;
		IMeshGeom *geom = makeLodGeom(slotNode, time, boneMap, record.BaseData, names, transparent, opaque, slotMatrix);
		// A node that cannot become a mesh gives no slot, like a name that finds no node.
		if (!geom)
			return;
		CMeshMultiLodBuildSlot &slot = record.LodMeshes.emplace_back();
		slot.MeshGeom = geom;
		slot.MaxDistance = readAppDataFloat(slotNode, AppDataLodDistMax, 1000.f);
		slot.BlendDistance = readAppDataFloat(slotNode, AppDataLodBlendLength, 5.f);
		if (readAppDataInt(slotNode, AppDataLodBlendIn, 1) != 0)
			slot.Flags |= CMeshMultiLod::CMeshSlot::FadeIn;
		if (readAppDataInt(slotNode, AppDataLodBlendOut, 1) != 0)
			slot.Flags |= CMeshMultiLod::CMeshSlot::FadeOut;
		if (readAppDataInt(slotNode, AppDataLodCoarseMesh, 0) != 0 && !_ViewMode)
			slot.Flags |= CMeshMultiLod::CMeshSlot::CoarseMesh;
		if (opaque)
			slot.Flags |= CMeshMultiLod::CMeshSlot::Opaque;
		if (transparent)
			slot.Flags |= CMeshMultiLod::CMeshSlot::Transparent;
	};

	addSlot(node, local);
	record.IsStatic = readAppDataInt(node, AppDataLodDynamicMesh, 0) == 0;
	// The shape's default transform is the first node's, whatever the LOD nodes' builds leave.
	const CVector scale = record.BaseData.DefaultScaling;
	const CQuat rotation = record.BaseData.DefaultRotation;
	const CVector position = record.BaseData.DefaultPosition;
	INode *skinRoot = findSkinSkeletonRoot(node);
	for (int i = 0; i < lodCount; ++i)
	{
		const std::string name = readAppDataString(node, AppDataLodName + KVMISC::uint32(i), "");
		INode *lodNode = name.empty() || !_Interface ? nullptr : _Interface->GetINodeByName(name.c_str());
		if (!lodNode)
			continue;
		// A skinned LOD lies in world space like its skin; any other is carried into the first node's frame.
		CMatrix slotMatrix;
		if (skinRoot)
			maxToEngineMatrix(slotMatrix, lodNode->GetNodeTM(time));
		else
			composeTransform(slotMatrix, scale, rotation, position);
		addSlot(lodNode, slotMatrix);
	}
	record.BaseData.DefaultScaling = scale;
	record.BaseData.DefaultRotation = rotation;
	record.BaseData.DefaultPosition = position;

	auto mesh = std::make_unique<CMeshMultiLod>();
	mesh->build(record);
	if (readAppDataInt(node, AppDataExportAnimatedMaterials, 0) != 0)
		for (size_t i = 0; i < names.size(); ++i)
			mesh->setMaterialAnimation(KVMISC::uint32(i), names[i]);
	return mesh.release();
}

IMeshGeom *CSceneExporter::makeLodGeom(INode *node, TimeValue time, const TBoneIndexMap *boneMap,
                                       CMeshBaseBuildData &baseBuild, std::vector<std::string> &materialNames,
                                       bool &hasTransparent, bool &hasOpaque, const CMatrix &slotMatrix)
{
	hasTransparent = hasOpaque = false;
	if (!hasSkinning(node))
		boneMap = nullptr;
	const CSkinOffGuard skinOff(node, boneMap != nullptr);

	Object *object = node->EvalWorldState(time).obj;
	if (!object || !object->CanConvertToType(triObjectClassID))
		return nullptr;
	const CTriMeshOf tri(object, time);
	if (!tri.get())
		return nullptr;
	// A coarse mesh is drawn in batches by the coarse mesh manager, which skins nothing.
	const bool coarse = readAppDataInt(node, AppDataLodCoarseMesh, 0) != 0 && !_ViewMode;
	if (coarse)
		boneMap = nullptr;

	CMaxMeshBaseBuild maxBaseBuild;
	makeBaseMeshBuild(baseBuild, maxBaseBuild, node, time, slotMatrix);
	Matrix3 hostLocal;
	nodeLocalMatrix(hostLocal, node, time);
	CMatrix local;
	maxToEngineMatrix(local, hostLocal);
	CMeshBuildData buildMesh;
	makeMeshBuild(*tri.get(), buildMesh, baseBuild, maxBaseBuild, node, time, boneMap, slotMatrix.inverted() * local,
	              CMatrix());

	for (size_t i = 0; i < maxBaseBuild.MaterialInfo.size(); ++i)
	{
		if (baseBuild.Materials[maxBaseBuild.FirstMaterial + i].getBlend())
			hasTransparent = true;
		else
			hasOpaque = true;
		materialNames.push_back(maxBaseBuild.MaterialInfo[i].MaterialName);
	}
	if (needsLightmap(node, time) && _Options.ExportLighting)
		computeLightmaps(buildMesh, baseBuild, node, time, maxBaseBuild.FirstMaterial);

	const KVMISC::uint32 numMaterials = KVMISC::uint32(baseBuild.Materials.size());
	if (readAppDataInt(node, AppDataActiveMrm, 0) == 0 || coarse)
	{
		auto geom = std::make_unique<CMeshGeom>();
		if (coarse)
			buildMesh.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag;
		geom->build(buildMesh, numMaterials);
		return geom.release();
	}

	CMeshMRMParams params = defaultMrmParams();
	readMrmParams(node, params);
	auto geom = std::make_unique<CMeshMRMGeom>();
	CBlendShapeBuilds blendShapes;
	makeBlendShapes(blendShapes.List, node, time, boneMap != nullptr);
	geom->build(buildMesh, blendShapes.List, numMaterials, params);
	return geom.release();
}
