// The skeleton weight template export: the rotation, position and scale channels of every marked bone, with the
// bone's weight.

#include "kiv_export.h"
#include "skeleton_weight_template.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/file_stream.h"
#include "platform/max/inode.h"

using namespace KVMISC;

bool CKivExport::writeSkeletonWeightFile(const char *path, const std::vector<INode *> &nodes)
{
	std::vector<CSkeletonWeightTemplate::CElement> elements;
	for (INode *node : nodes)
	{
		if (CSceneExporter::readAppDataInt(node, AppDataSkeletonWeightEnable, 0) == 0)
			continue;
		const float weight = CSceneExporter::readAppDataFloat(node, AppDataSkeletonWeight, 0.f);
		const std::string name = CSceneExporter::nodeNameString(node);
		for (const char *value : {"rotquat", "pos", "scale"})
			elements.push_back({name + "." + value, weight});
	}
	createDebugLoggers();
	if (elements.empty())
	{
		WarningLog->displayLine("No node found with a SWT Modifier");
		return false;
	}
	CSkeletonWeightTemplate weights;
	weights.build(elements);

	try
	{
		COFile file;
		if (!file.open(path))
			return false;
		weights.serialize(file);
		// A write has succeeded only once the file is closed whole.
		file.close();
		return true;
	}
	catch (const KVMISC::Exception &e)
	{
		WarningLog->displayLine("%s", e.what());
		return false;
	}
}
