// The commands that write skeletons, animations, instance groups and collision data.

#include "kiv_export.h"

#include "kiv/3d/animation/animation.h"
#include "kiv/3d/scene/instance_group.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/collision/collision_mesh_build.h"
#include "kiv/collision/primitive_block.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/o_xml.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/windows/message_box.h"

#include <algorithm>
#include <exception>
#include <memory>

using namespace KVMISC;
using namespace KV3D;

// Builds the skeleton below the root in memory first and opens the file only when there are bones
// to write. An exception while writing goes to the warning log, not to a message box; one thrown
// while the skeleton is built is left to the caller.
bool CKivExport::writeSkeletonFile(const char *path, INode *root, TimeValue time)
{
	CCountedPtr<CSkeletonShape> skeleton = new CSkeletonShape;
	TBoneIndexMap boneIndex;
	// No bind poses are handed in: this export starts from the root alone, while the scene view
	// passes the poses it gathered from the skins. The bone index map is required by the call but
	// not used afterwards.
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
		// Closing belongs inside the try block, so that an error at this last step also answers
		// false.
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

// Gathers the tracks of all the nodes into one animation and writes that as a single file. The
// time is not used.
bool CKivExport::writeAnimationFile(const char *path, const std::vector<INode *> &nodes, TimeValue, bool scene)
{
	if (nodes.empty())
		return false;
	auto animation = std::make_unique<CAnimation>();
	INode *sceneRoot = _Ip ? _Ip->GetRootNode() : nullptr;
	for (INode *node : nodes)
	{
		std::string prefix;
		// In a scene animation, or for a node marked for it, the track names get a prefix that
		// tells the nodes apart. The stored instance name comes first, the node name stands in
		// when that is empty: a node "Door" with no instance name gives "Door.", with "gate" it
		// gives "gate.".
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

// The group is built at the current time, or at time 0 without an interface, before the file is
// opened. The list of instance nodes is filled for callers that match instances to nodes, as the
// scene view does; here it is dropped.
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

namespace
{

/// True when a component of the name, split at either separator, is "..": such a name leads out of its folder.
bool climbsOut(const std::string &name)
{
	size_t start = 0;
	// The bound includes the length itself, so a last component that is empty is looked at too,
	// and the step past the end then stops the loop. "a/../b" is split into "a" and "..", and
	// stops there with true; "a..b" is one component and passes.
	while (start <= name.size())
	{
		const size_t end = std::min(name.find_first_of("/\\", start), name.size());
		if (name.compare(start, end - start, "..") == 0)
			return true;
		start = end + 1;
	}
	return false;
}

} // namespace

// Writes one ".cmb" file for each collision group. A group that fails does not stop the others, so
// false can mean that some of the files were written.
bool CKivExport::writeCollisionFiles(const char *folder, const std::vector<INode *> &nodes, TimeValue time)
{
	TCollisionMeshBuildList builds;
	bool groupFailed = false;
	if (!_ExportKiv->makeCollisionMeshBuilds(nodes, time, builds, &groupFailed))
		return false;
	std::string directory = folder ? folder : "";
	if (directory.empty() || (directory.back() != '\\' && directory.back() != '/'))
		directory += "/";

	// Starts from the outcome of the build step, which can succeed as a whole and still report
	// that a group failed.
	bool allWritten = !groupFailed;
	for (auto &[name, build] : builds)
	{
		if (climbsOut(name))
		{
			const std::string text = "The collision group name \"" + name + "\" leads out of the export folder";
			_ExportKiv->reportError(text.c_str());
			allWritten = false;
		}
		else if (!KVCOLL::writeCollisionMeshBuildFile(directory + name + ".cmb", *build))
			allWritten = false;
		// The builds belong to this function once they are made, so each is deleted whether its
		// file was written or its name refused.
		delete build;
		build = nullptr;
	}
	return allWritten;
}

// Writes the collision primitives of the nodes as one XML document. The block is made before the
// file is opened, so a failure there never touches the path.
bool CKivExport::writePrimitiveFile(const char *path, const std::vector<INode *> &nodes, TimeValue time)
{
	KVCOLL::CPrimitiveBlock block;
	if (!_ExportKiv->makePrimitiveBlock(time, nodes, block))
		return false;
	createDebugLoggers();
	COFile file;
	if (!file.open(path))
	{
		WarningLog->displayLine("Can't open the file %s for writing", path);
		return false;
	}
	COXml xml;
	if (!xml.attachOutput(file, "1.0"))
	{
		WarningLog->displayLine("Can't init XML stream with file %s", path);
		return false;
	}
	block.serialize(xml);
	// The document reaches the file only here; both steps can fail, and then the file is not whole.
	try
	{
		xml.writeDocument();
		file.close();
	}
	catch (const KVMISC::Exception &e)
	{
		WarningLog->displayLine("%s", e.what());
		return false;
	}
	return true;
}
