// The commands that write skeletons, animations, instance groups and collision data.

#include "kiv_export.h"

#include "kiv/3d/animation/animation.h"
#include "kiv/3d/scene/instance_group.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/file_stream.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/windows/message_box.h"

#include <exception>
#include <memory>

using namespace KVMISC;
using namespace KV3D;

bool CKivExport::writeSkeletonFile(const char *path, INode *root, TimeValue time)
{
	CCountedPtr<CSkeletonShape> skeleton = new CSkeletonShape;
	TBoneIndexMap boneIndex;
	_ExportKiv->makeSkeletonShape(*skeleton, root, nullptr, boneIndex, time);
	// A root always makes a bone: without one the skeleton could not be built, and was reported.
	if (skeleton->getBones().empty())
		return false;
	try
	{
		COFile file;
		if (!file.open(path))
			return false;
		CShapeStream stream(skeleton);
		stream.serialize(file);
		file.close();
		return true;
	}
	catch (const KVMISC::Exception &e)
	{
		createDebugLoggers();
		WarningLog->displayLine("%s", e.what());
		return false;
	}
}

bool CKivExport::writeAnimationFile(const char *path, const std::vector<INode *> &nodes, TimeValue, bool scene)
{
	if (nodes.empty())
		return false;
	auto animation = std::make_unique<CAnimation>();
	INode *sceneRoot = _Ip ? _Ip->GetRootNode() : nullptr;
	for (INode *node : nodes)
	{
		std::string prefix;
		if (scene || CSceneExporter::readAppDataInt(node, AppDataExportAnimationPrefixName, 0))
		{
			prefix = CSceneExporter::readAppDataString(node, AppDataInstanceName, "");
			if (prefix.empty())
				prefix = node->GetName();
			prefix += ".";
		}
		const bool rootChild = node->GetParentNode() == sceneRoot;
		_ExportKiv->addNodeAnimation(*animation, node, prefix.c_str(), rootChild);
	}

	try
	{
		COFile file;
		if (!file.open(path))
		{
			MessageBox(nullptr, "Can't open the file for writing.", ExportCaption, MB_OK | MB_ICONEXCLAMATION);
			return false;
		}
		animation->serialize(file);
		file.close();
		return true;
	}
	catch (const KVMISC::Exception &e)
	{
		MessageBox(nullptr, e.what(), ExportCaption, MB_OK | MB_ICONEXCLAMATION);
		return false;
	}
}

bool CKivExport::writeInstanceGroupFile(const std::string &path, const std::vector<INode *> &nodes)
{
	const TimeValue time = _Ip ? _Ip->GetTime() : 0;
	std::vector<INode *> instanceNodes;
	const std::unique_ptr<CInstanceGroup> group(_ExportKiv->makeInstanceGroup(nodes, instanceNodes, time));
	try
	{
		COFile file;
		if (!file.open(path))
			return false;
		group->serialize(file);
		file.close();
		return true;
	}
	catch (const KVMISC::Exception &e)
	{
		MessageBox(nullptr, e.what(), ExportCaption, MB_OK | MB_ICONEXCLAMATION);
		return false;
	}
}

bool CKivExport::writeCollisionFiles(const char *, const std::vector<INode *> &, TimeValue)
{
	_ExportKiv->reportError("Collision meshes can't be exported yet");
	return false;
}

bool CKivExport::writePrimitiveFile(const char *, const std::vector<INode *> &, TimeValue)
{
	_ExportKiv->reportError("Collision primitives can't be exported yet");
	return false;
}
