// Members of the scene exporter whose own source files have not been written yet. Each one says that it cannot
// do its work and builds nothing, so that no other shape is written in place of the one asked for. A member's
// own file replaces its entry here.

#include "scene_exporter.h"

#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/misc/exception.h"
#include "platform/max/physique.h"
#include "platform/max/skin.h"

using namespace KV3D;

namespace
{

constexpr KVMISC::uint32 MorpherClassIdA = 0x17BB6854;
constexpr KVMISC::uint32 MorpherClassIdB = 0xA5CBA2A3;

} // namespace

IShape *CSceneExporter::makeFlareShape(INode *node, TimeValue)
{
	reportNodeError(node, "The flare %s can't be exported yet");
	return nullptr;
}

IShape *CSceneExporter::makeParticleSystemShape(INode *node, TimeValue)
{
	reportNodeError(node, "The particle system %s can't be exported yet");
	return nullptr;
}

IShape *CSceneExporter::makeWaveMakerShape(INode *node, TimeValue)
{
	reportNodeError(node, "The wave maker %s can't be exported yet");
	return nullptr;
}

IShape *CSceneExporter::makeWaterShape(INode *node, TimeValue)
{
	reportNodeError(node, "The water shape %s can't be exported yet");
	return nullptr;
}

TSkinningResult CSceneExporter::makeSkinWeights(CMeshBuildData &, const TBoneIndexMap &, INode *node)
{
	reportNodeError(node, "The skin weights of %s can't be exported yet");
	return SkinningSkeletonMismatch;
}

void CSceneExporter::makeMorphTargets(CMeshBuildData &, INode *node, TimeValue, bool)
{
	if (getNodeModifier(node, MorpherClassIdA, MorpherClassIdB))
		reportNodeError(node, "The morph targets of %s can't be exported yet");
}

bool CSceneExporter::hasSkinning(INode *node)
{
	return getNodeModifier(node, SKIN_CLASSID.PartA(), SKIN_CLASSID.PartB()) ||
	       getNodeModifier(node, PHYSIQUE_CLASS_ID.PartA(), PHYSIQUE_CLASS_ID.PartB());
}

INode *CSceneExporter::findSkinSkeletonRoot(INode *)
{
	return nullptr;
}

void CSceneExporter::collectSkinBones(INode *, TBindPoseMap &) {}

// No bone is made: the caller writes no skeleton of no bones.
void CSceneExporter::makeSkeletonShape(CSkeletonShape &, INode *root, const TBindPoseMap *, TBoneIndexMap &, TimeValue)
{
	reportNodeError(root, "The skeleton %s can't be exported yet");
}

// Thrown, so that no animation without the node's tracks is written.
void CSceneExporter::addNodeAnimation(CAnimation &, INode *node, const char *, bool)
{
	throw KVMISC::Exception("The animation of " + nodeNameString(node) + " can't be exported yet");
}
