// Biped figures: their parts are posed by controllers whose keys hold no values the key conversion can read, so
// their local transforms are sampled over the span of all their keys. While sampling, the bodies' in-place modes
// are switched off and the parts' figure sizes left out; both are put back before the sampling returns.

#include "animation_build.h"
#include "scene_exporter.h"

#include "kiv/3d/animation/track_keyframer.h"
#include "kiv/misc/debug.h"
#include "platform/max/biped.h"
#include "platform/max/inode.h"
#include "platform/max/interval.h"
#include "platform/max/matrix3.h"

#include <algorithm>
#include <memory>

using namespace KV3D;
using namespace KVMISC;

namespace
{

// Records the motion of biped parts as rotation and position samples and turns these into linear
// key tracks. collectBipedNodes gathers the parts of a hierarchy and widens the time span to their
// keys, buildNodeIndex makes them findable by node, sampleBipedNodes fills their samples, and
// makeBipedTracks reads the samples of one node back. The steps share the build context and depend
// on that order. Controller flags are read and written through host scripts that address a node by
// its name.
bool isBipedClass(const Class_ID &id)
{
	return id == BIPSLAVE_CONTROL_CLASSID || id == BIPBODY_CONTROL_CLASSID;
}

/// Leaves out or puts back the figure size of one sampled part.
void removeNonUniformScale(INode *node, bool remove)
{
	// The interface is released on the same controller that gave it. A part without a controller
	// or interface is left alone after the assertion.
	Control *transform = node->GetTMController();
	auto *biped = transform ? static_cast<IBipedExport *>(transform->GetInterface(I_BIPINTERFACE)) : nullptr;
	kvassertAs(biped, "BipIface");
	if (biped)
	{
		biped->RemoveNonUniformScale(remove ? TRUE : FALSE);
		transform->ReleaseInterface(I_BIPINTERFACE, biped);
	}
}

/// A failed read counts as false.
bool readFlag(INode *node, const char *property)
{
	bool value = false;
	const bool res = CSceneExporter::getControllerFlag(CSceneExporter::nodeNameString(node).c_str(), property, value);
	kvassertAs(res, "res");
	return res && value;
}

} // namespace

// Escapes a node name for use between the single quotes of a script path. A backslash goes before
// each quote and each backslash, so leg's becomes leg\'s; unescaped, the quote would end the path
// early.
std::string scriptNodePath(const std::string &name)
{
	std::string escaped;
	escaped.reserve(name.size() + 2);
	for (const char c : name)
	{
		if (c == '\'' || c == '\\')
			escaped += '\\';
		escaped += c;
	}
	return escaped;
}

// Needs the complete BipedNodes list: the index stores positions in that vector, so a node added
// later is not found until this runs again. Both containers are cleared first, which makes
// repeated calls harmless.
void CAnimationBuildCtx::buildNodeIndex()
{
	NodeIndex.clear();
	for (size_t i = 0; i < BipedNodes.size(); ++i)
		NodeIndex[BipedNodes[i].Node] = uint32(i);
	PosNodes.clear();
	for (const CBipedNodeInfo &info : BipedNodes)
	{
		Control *transform = info.Node->GetTMController();
		kvassertAs(transform, "transform");
		if (transform && transform->ClassID() == BIPBODY_CONTROL_CLASSID)
		{
			PosNodes.insert(info.Node);
			addBipedLimb(info.Node, "#larm");
			addBipedLimb(info.Node, "#rarm");
		}
	}
}

// For a body named Bip01 and the left arm the script reads biped.getNode $'Bip01' #larm. A script
// that fails or yields no node leaves PosNodes as it is.
void CAnimationBuildCtx::addBipedLimb(INode *body, const char *limb)
{
	const std::string script =
	    "biped.getNode $'" + scriptNodePath(CSceneExporter::nodeNameString(body)) + "' " + std::string(limb);
	INode *node = nullptr;
	if (CSceneExporter::scriptEvaluate(script.c_str(), &node, scriptNodeResult) && node)
		PosNodes.insert(node);
}

// The pointer leads into the BipedNodes vector and is valid only until that vector reallocates. A
// node that was not collected gives null.
CBipedNodeInfo *CAnimationBuildCtx::getBipedNodeInfo(INode *node)
{
	const auto found = NodeIndex.find(node);
	return found == NodeIndex.end() ? nullptr : &BipedNodes[found->second];
}

// Walks the hierarchy depth first, a parent before its children. A biped part without keys is
// recorded too, so it is sampled over the span that the other parts set.
void CSceneExporter::collectBipedNodes(CAnimationBuildCtx &ctx, INode *node)
{
	if (!node)
		return;
	Control *transform = node->GetTMController();
	if (transform && isBipedClass(transform->ClassID()))
	{
		ctx.BipedNodes.push_back(CBipedNodeInfo{node, {}});
		if (IKeyControl *keys = GetKeyControlInterface(transform); keys && keys->GetNumKeys() > 0)
		{
			IKey first, last;
			keys->GetKey(0, &first);
			keys->GetKey(keys->GetNumKeys() - 1, &last);
			// The span only ever widens, so one common range covers the parts of all hierarchies
			// collected into this context.
			ctx.StartTime = std::min(ctx.StartTime, sint32(first.time));
			ctx.EndTime = std::max(ctx.EndTime, sint32(last.time));
		}
	}
	for (int i = 0; i < node->NumberOfChildren(); ++i)
		collectBipedNodes(ctx, node->GetChildNode(i));
}

// Works in three passes: prepare the nodes, sample them, restore them. The step grows with the
// rate: at 160 ticks per frame and 30 frames per second, a rate of 30 gives 160 ticks and a rate
// of 15 gives 80. Samples are appended to those a record already holds.
void CSceneExporter::sampleBipedNodes(CAnimationBuildCtx &ctx, int rate)
{
	std::vector<CBipedInPlaceModes> savedModes;
	for (const CBipedNodeInfo &info : ctx.BipedNodes)
	{
		Control *transform = info.Node->GetTMController();
		kvassertAs(transform, "transform");
		kvassertAs(transform && isBipedClass(transform->ClassID()),
		           "(transform->ClassID() == BIPSLAVE_CONTROL_CLASS_ID) || (transform->ClassID() == "
		           "BIPBODY_CONTROL_CLASS_ID)");
		if (transform && transform->ClassID() == BIPBODY_CONTROL_CLASSID)
		{
			// A body in place would keep its first key's ground position: the sampled track must carry the motion.
			CBipedInPlaceModes modes;
			modes.Node = info.Node;
			modes.InPlaceYMode = readFlag(info.Node, "inPlaceYMode");
			modes.InPlaceXMode = readFlag(info.Node, "inPlaceXMode");
			modes.InPlaceMode = readFlag(info.Node, "inPlaceMode");
			// Only bodies with a mode switched on are saved and changed, so the restoring loop at
			// the end touches no others.
			if (modes.InPlaceMode || modes.InPlaceXMode || modes.InPlaceYMode)
			{
				savedModes.push_back(modes);
				const std::string name = nodeNameString(info.Node);
				setControllerFlag(name.c_str(), "inPlaceMode", false);
				setControllerFlag(name.c_str(), "inPlaceXMode", false);
				setControllerFlag(name.c_str(), "inPlaceYMode", false);
			}
		}
		removeNonUniformScale(info.Node, true);
	}

	// At very high frame rates the step would round to 0 ticks.
	const sint64 step = std::max<sint64>(1, sint64(rate) * GetTicksPerFrame() / std::max(1, GetFrameRate()));
	// A span that ends before it starts takes no samples, but the restoring below still runs.
	if (ctx.EndTime >= ctx.StartTime)
	{
		// An upper bound for the reservation. A span of 0 to 100 with a step of 30 reserves 5,
		// while the loop takes 4 samples, at 0, 30, 60 and 90.
		const sint64 count = (sint64(ctx.EndTime) - ctx.StartTime + step - 1) / step + 1;
		for (CBipedNodeInfo &info : ctx.BipedNodes)
			info.Samples.reserve(size_t(count));
		// The counter has 64 bits so that the last step past EndTime cannot overflow. The time
		// loop is the outer one, which gives each part a sample at the same times.
		for (sint64 t = ctx.StartTime; t <= ctx.EndTime; t += step)
		{
			const TimeValue time = TimeValue(t);
			for (CBipedNodeInfo &info : ctx.BipedNodes)
			{
				CBipedSample sample;
				sample.Time = time;
				// Position nodes get their transform from getBoneLocalTransform; the others have
				// their local matrix split here. Either way the scale is dropped, as a sample
				// holds only rotation and position.
				if (ctx.isPosNode(info.Node))
				{
					CVector scale;
					getBoneLocalTransform(info.Node, time, scale, sample.Rot, sample.Pos);
				}
				else
				{
					Matrix3 local;
					nodeLocalMatrix(local, info.Node, time);
					CVector scale;
					splitMatrix(scale, sample.Rot, sample.Pos, local);
					sample.Rot.normalize();
				}
				info.Samples.push_back(sample);
			}
		}
	}

	for (const CBipedNodeInfo &info : ctx.BipedNodes)
		removeNonUniformScale(info.Node, false);
	for (const CBipedInPlaceModes &modes : savedModes)
	{
		const std::string name = nodeNameString(modes.Node);
		setControllerFlag(name.c_str(), "inPlaceYMode", modes.InPlaceYMode);
		setControllerFlag(name.c_str(), "inPlaceXMode", modes.InPlaceXMode);
		setControllerFlag(name.c_str(), "inPlaceMode", modes.InPlaceMode);
	}
}

// Either output pointer may be null when that track is not wanted. The control serves only to find
// the track range; the keys come from the samples.
void CSceneExporter::makeBipedTracks(Control &control, ITrack **rotation, ITrack **position, INode *node,
                                     CAnimationBuildCtx *ctx)
{
	// Cleared before any check, so a caller sees null tracks when the node has no record or no
	// samples.
	if (rotation)
		*rotation = nullptr;
	if (position)
		*position = nullptr;
	kvassertAs(ctx, "animBuildCtx");
	CBipedNodeInfo *info = ctx ? ctx->getBipedNodeInfo(node) : nullptr;
	kvassertAs(info, "bipedNodeInfo");
	if (!info || info->Samples.empty())
		return;

	std::unique_ptr<CTrackKeyFramerLinearQuat> rotTrack;
	std::unique_ptr<CTrackKeyFramerLinearVector> posTrack;
	if (rotation)
		rotTrack = std::make_unique<CTrackKeyFramerLinearQuat>();
	if (position)
		posTrack = std::make_unique<CTrackKeyFramerLinearVector>();
	const float first = convertTime(info->Samples.front().Time);
	const float last = convertTime(info->Samples.back().Time);
	// The first and last sample times are the fallback for a control that gives no range of its
	// own.
	auto setRange = [&](auto &track)
	{
		if (!setTrackRangeFromControl(track, control))
			track.setExplicitRange(first, last);
	};
	if (rotTrack)
		setRange(*rotTrack);
	if (posTrack)
		setRange(*posTrack);

	CQuat previous;
	for (size_t i = 0; i < info->Samples.size(); ++i)
	{
		const CBipedSample &sample = info->Samples[i];
		const float time = convertTime(sample.Time);
		if (rotTrack)
		{
			// Each key on the same side as the one before it, so that the interpolation takes the short way.
			CQuat q = sample.Rot.normalized();
			// A quaternion and its negative are the same rotation. If the previous key is (0, 0,
			// 0, 1) and this one is near (0, 0, 0, -1), the dot product is about -1 and the key is
			// negated. The first key has no predecessor and is kept as it is.
			if (i > 0 && q.dot(previous) < 0.f)
				q = -q;
			previous = q;
			rotTrack->addKey(CKey<CQuat>{q}, time);
		}
		if (posTrack)
			posTrack->addKey(CKey<CVector>{sample.Pos}, time);
	}
	// Ownership passes to the caller here; until then the unique pointers hold the tracks.
	if (rotation)
		*rotation = rotTrack.release();
	if (position)
		*position = posTrack.release();
}

// Builds a script such as $'Bip01'.controller.inPlaceMode and returns whether it could be
// evaluated, which is separate from the flag itself in value. A null name is treated as an empty
// one.
bool CSceneExporter::getControllerFlag(const char *nodeName, const char *property, bool &value)
{
	const std::string script = "$'" + scriptNodePath(nodeName ? nodeName : "") + "'.controller." + property;
	return scriptEvaluate(script.c_str(), &value, scriptBoolean);
}

bool CSceneExporter::setControllerFlag(const char *nodeName, const char *property, bool value)
{
	const std::string script = "$'" + scriptNodePath(nodeName ? nodeName : "") + "'.controller." + property + " = " +
	                           (value ? "true" : "false");
	return scriptEvaluate(script.c_str(), nullptr, scriptNoResult);
}
