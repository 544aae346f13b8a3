/// What one animation export keeps between its steps: the value factor of a track request, and the sampled poses
/// of the biped figures of the exported subtree.
///
/// Biped parts are driven by controllers whose keys the key conversion cannot read, so their local transforms are
/// sampled at a fixed rate over the span of all biped keys, and their rotation (and, for the body and its arms, their
/// position) tracks are made from the samples. The context lives for one `CSceneExporter::addNodeAnimation` call.
#pragma once

#include "scene_exporter.h"

#include "kiv/misc/quat.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"
#include "platform/max/control.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class INode;
class Mtl;

/// Multiplies every key value by a time-dependent factor. Only the specular colour of a material asks for it, with
/// the material's specular level as the factor.
struct CKeyValueFactor
{
	bool Enabled = false;
	Mtl *Source = nullptr;
};

struct CBipedSample
{
	/// Host ticks.
	KVMISC::sint32 Time = 0;
	KVMISC::CVector Pos;
	/// Engine convention, unit length.
	KVMISC::CQuat Rot;
};

struct CBipedNodeInfo
{
	INode *Node = nullptr;
	/// In time order.
	std::vector<CBipedSample> Samples;
};

/// The in-place modes of a biped body, saved while sampling ignores them.
struct CBipedInPlaceModes
{
	INode *Node = nullptr;
	bool InPlaceMode = false;
	bool InPlaceYMode = false;
	bool InPlaceXMode = false;
};

class CAnimationBuildCtx
{
public:
	/// Rebuilds NodeIndex and PosNodes from BipedNodes; the arms are asked of each body through a script.
	void buildNodeIndex();
	/// Adds the first node of the body's limb (a script name such as "#larm") to PosNodes.
	void addBipedLimb(INode *body, const char *limb);
	/// Null for a node that is no biped part of the subtree.
	CBipedNodeInfo *getBipedNodeInfo(INode *node);
	bool isPosNode(INode *node) const { return PosNodes.count(node) != 0; }

	/// Host ticks: the earliest first key and the latest last key over the biped parts.
	KVMISC::sint32 StartTime = 2147483647;
	KVMISC::sint32 EndTime = 0;
	/// In collection order (depth first).
	std::vector<CBipedNodeInfo> BipedNodes;
	std::map<INode *, KVMISC::uint32> NodeIndex;
	/// The parts whose position is exported too: every body and its two arms.
	std::set<INode *> PosNodes;
};

/// The node name inside a script's $'...' path, with the quote and the backslash escaped so that no name can close
/// the path early.
std::string scriptNodePath(const std::string &name);

/// Loop mode from the controller's out-of-range type after its keys, and the explicit range from its own range.
/// False when that range is forever or never: the caller then sets the range from the first and last keys.
template <class Track>
bool setTrackRangeFromControl(Track &track, Control &control)
{
	const Interval range = control.GetTimeRange(TIMERANGE_ALL);
	track.setLoopMode(control.GetORT(ORT_AFTER) == ORT_LOOP);
	if (range == FOREVER || range == NEVER)
		return false;
	track.setExplicitRange(CSceneExporter::convertTime(range.Start()), CSceneExporter::convertTime(range.End()));
	return true;
}
