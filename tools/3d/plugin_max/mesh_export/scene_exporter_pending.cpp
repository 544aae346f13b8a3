// Members of the scene exporter whose own source files have not been written yet. Each one says that it cannot
// do its work and builds nothing, so that no other shape is written in place of the one asked for. A member's
// own file replaces its entry here.

#include "scene_exporter.h"

#include "kiv/3d/mesh/mesh_build.h"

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

IShape *CSceneExporter::makeRemanenceShape(INode *node, TimeValue)
{
	reportNodeError(node, "The remanence shape %s can't be exported yet");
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
