// Members of the scene exporter whose own source files have not been written yet. Each one says that it cannot
// do its work and builds nothing, so that no other shape is written in place of the one asked for. A member's
// own file replaces its entry here.

#include "scene_exporter.h"

using namespace KV3D;

IShape *CSceneExporter::makeFlareShape(INode *node, TimeValue)
{
	reportNodeError(node, "The flare %s can't be exported yet");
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
