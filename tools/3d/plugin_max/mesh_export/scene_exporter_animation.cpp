// The animation of a node and of its subtree becomes named tracks of one engine animation. The names are what the
// engine's channels look for: a prefix, the node's name for nodes below the exported one, then the value's name.
// Keyed controllers go through the key conversion; biped parts are sampled (scene_exporter_biped.cpp).

#include "animation_build.h"
#include "scene_exporter.h"

#include "kiv/3d/animation/animation.h"
#include "kiv/3d/animation/track_keyframer.h"
#include "kiv/misc/debug.h"
#include "platform/max/biped.h"
#include "platform/max/control.h"
#include "platform/max/inode.h"
#include "platform/max/modifier.h"
#include "platform/max/morpher.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"
#include "platform/max/param_block.h"
#include "platform/windows/message_box.h"

#include <memory>
#include <string>

using namespace KV3D;
using namespace KVMISC;

namespace
{

// Turns one exported node, and the nodes below it, into tracks of a single animation.
// addNodeAnimation starts it: it gathers and samples the biped nodes into a build context, then
// either walks the bones or adds the node's own transform, camera, material, light, particle and
// morph tracks before walking its children. Controllers found on the way go mostly through
// buildTrack, which picks between converted keys and biped samples, and the result goes to
// addNamedTrack, which keeps the first track of a name. Sampling has to be finished before any
// biped track is built, and the order of the calls decides which of two equally named tracks
// stays.
constexpr KVMISC::uint32 ParticleSystemClassIdA = 0x58CE2893;
// The target of channel 0 is reference 101, that of channel 9 is reference 110.
constexpr int MorpherFirstTargetRef = 101;
constexpr int TextureMatrixSlots = 4;
constexpr int ParamBool = 4;
constexpr int ParamTexmap = 15;

/// The first track of a name wins; a later one of the same name is deleted.
void addNamedTrack(CAnimation &animation, const std::string &name, ITrack *track)
{
	// A null track means there was nothing to animate, so callers can pass the result of
	// buildTrack on unchecked. Ownership passes to this function in every case: the track ends up
	// in the animation or is deleted.
	if (!track)
		return;
	if (animation.getTrackByName(name.c_str()))
	{
		delete track;
		return;
	}
	animation.addTrack(name, track);
}

bool isBipedBody(Control *control)
{
	return control && control->ClassID() == BIPBODY_CONTROL_CLASSID;
}

bool isBipedSlave(Control *control)
{
	return control && control->ClassID() == BIPSLAVE_CONTROL_CLASSID;
}

} // namespace

// Builds the keyed track first and then decides whether samples replace it. A null result means
// that there were neither keys nor samples. The caller owns the returned track. The body flag is
// passed in because the control is often only the scale, rotation or position part of the body's
// transform, whose own class need not show that it belongs to a biped.
ITrack *CSceneExporter::buildTrack(Control &control, TTrackValueKind kind, INode *node, const CKeyValueFactor &factor,
                                   CAnimationBuildCtx *ctx, bool bipedBody)
{
	ITrack *result = nullptr;
	IKeyControl *keys = GetKeyControlInterface(&control);
	if (keys && keys->GetNumKeys() > 0)
		result = buildKeyedTrack(control, *keys, kind, factor);

	// Biped parts have keys that tell only when the figure was posed: their tracks come from the samples.
	if (isBipedSlave(&control) || bipedBody)
	{
		// For a biped part the sampled rotation replaces the keyed one outright, even if sampling
		// returns no track. Without a context there are no samples, and the keyed track stays.
		if (kind == trackRotation && ctx)
		{
			ITrack *sampled = nullptr;
			makeBipedTracks(control, &sampled, nullptr, node, ctx);
			delete result;
			result = sampled;
		}
		// A slave goes on to sampled positions only if the context lists its node as a position
		// node; otherwise it keeps what it has so far. The body always goes on.
		if (!bipedBody && (!ctx || !ctx->isPosNode(node)))
			return result;
	}
	else if (!ctx || !ctx->isPosNode(node))
		return result;

	// Only position is left to replace: scale and roll keep their keyed tracks, and rotation was
	// settled above.
	if (kind != trackPosition)
		return result;
	// Only a biped body can arrive here without a context, as both branches above have returned
	// for other controls. It keeps its keyed track, if it has one.
	if (!ctx)
	{
		MessageBox(nullptr, "Warning: no pos track exported!", "Tmp KIV", MB_OK | MB_ICONWARNING);
		return result;
	}
	ITrack *sampled = nullptr;
	makeBipedTracks(control, nullptr, &sampled, node, ctx);
	delete result;
	return sampled;
}

// The exported node's own tracks carry the bare prefix, while nodes below it add their name. With
// prefix "a." and a child Arm, the node's position is "a.pos" and the child's is "a.Arm.pos". A
// null prefix counts as empty.
void CSceneExporter::addNodeAnimation(CAnimation &animation, INode *node, const char *prefix, bool rootChild)
{
	if (!node)
		return;
	const std::string base = prefix ? prefix : "";
	CAnimationBuildCtx ctx;
	// The order matters: nodes are collected, then indexed, then sampled, and the track builders
	// below read the finished context. A subtree without biped nodes skips the sampling.
	collectBipedNodes(ctx, node);
	ctx.buildNodeIndex();
	if (!ctx.BipedNodes.empty())
		sampleBipedNodes(ctx, 30);

	// A biped body as the exported node gets only bone and note tracks; the camera, material,
	// light, particle and morph tracks belong to the other branch.
	if (isBipedBody(node->GetTMController()))
		addBoneTracks(animation, *node, base.c_str(), &ctx, rootChild);
	else
	{
		// The null context keeps this node on its converted keys. The children below do get the
		// context, since a biped body may sit further down.
		addPRSTracks(animation, *node, base.c_str(), nullptr, false);
		if (Object *object = node->GetObjectRef())
			addCameraTracks(animation, *object, base.c_str());
		if (Mtl *material = node->GetMtl())
			addMaterialTracks(animation, *material, base.c_str());
		addLightmapTracks(animation, *node);
		addParticleParamTracks(animation, *node, base.c_str());
		addMorphTracks(animation, *node, base.c_str());
		for (int i = 0; i < node->NumberOfChildren(); ++i)
			if (INode *child = node->GetChildNode(i))
				addNodeTransformTracks(animation, *child, base.c_str(), &ctx, false);
	}

	// Without the setting the notes go out too.
	if (readAppDataInt(node, AppDataExportNoteTrack, -1) != 0)
		addNoteTrack(animation, *node);
}

// Adds the transform's parts under the finished prefix, which already holds the node's name and
// dot where one is wanted. A node without a transform controller adds nothing.
void CSceneExporter::addPRSTracks(CAnimation &animation, INode &node, const char *prefix, CAnimationBuildCtx *ctx,
                                  bool bipedBody)
{
	Control *transform = node.GetTMController();
	if (!transform)
		return;
	const std::string base = prefix;
	const CKeyValueFactor noFactor;
	if (Control *scale = transform->GetScaleController())
		addNamedTrack(animation, base + "scale", buildTrack(*scale, trackScale, &node, noFactor, ctx, bipedBody));
	if (Control *rotation = transform->GetRotationController())
		addNamedTrack(animation, base + "rotquat",
		              buildTrack(*rotation, trackRotation, &node, noFactor, ctx, bipedBody));
	// A transform controller that has no separate position part is handed over itself, so that
	// position can still be built from its keys or from samples.
	Control *position = transform->GetPositionController();
	addNamedTrack(animation, base + "pos",
	              buildTrack(position ? *position : *transform, trackPosition, &node, noFactor, ctx, bipedBody));
	if (Control *roll = transform->GetRollController())
		addNamedTrack(animation, base + "roll", buildTrack(*roll, trackFloat, &node, noFactor, ctx, bipedBody));
}

// Walks a chain of biped parts with the context, so that their tracks can come from samples. The
// first node that is neither body nor slave is handed to addNodeTransformTracks, which takes over
// the whole branch below it.
void CSceneExporter::addBoneTracks(CAnimation &animation, INode &node, const char *prefix, CAnimationBuildCtx *ctx,
                                   bool rootChild)
{
	Control *transform = node.GetTMController();
	kvassertAs(transform, "transform");
	if (!isBipedBody(transform) && !isBipedSlave(transform))
	{
		addNodeTransformTracks(animation, node, prefix, ctx, rootChild);
		return;
	}
	// Only a body that is the root child goes without its name. The recursion passes the original
	// prefix and false, so names stay flat: a Hand below an Arm becomes "Hand.rotquat", not
	// "Arm.Hand.rotquat".
	const std::string trackPrefix = rootChild ? std::string(prefix) : prefix + nodeNameString(&node) + ".";
	addPRSTracks(animation, node, trackPrefix.c_str(), ctx, isBipedBody(transform));
	for (int i = 0; i < node.NumberOfChildren(); ++i)
		if (INode *child = node.GetChildNode(i))
			addBoneTracks(animation, *child, prefix, ctx, false);
}

// Walks ordinary nodes and switches to addBoneTracks where a biped body begins. The rootChild flag
// matters only for such a body; other nodes always carry their name.
void CSceneExporter::addNodeTransformTracks(CAnimation &animation, INode &node, const char *prefix,
                                            CAnimationBuildCtx *ctx, bool rootChild)
{
	if (isBipedBody(node.GetTMController()))
		addBoneTracks(animation, node, prefix, ctx, rootChild);
	else
	{
		const std::string trackPrefix = prefix + nodeNameString(&node) + ".";
		addPRSTracks(animation, node, trackPrefix.c_str(), nullptr, false);
	}
	// This loop also runs after addBoneTracks, which has already covered the body's children. The
	// second visit builds the same names without samples, and addNamedTrack drops those already
	// taken, so the bone walk has to come first.
	for (int i = 0; i < node.NumberOfChildren(); ++i)
		if (INode *child = node.GetChildNode(i))
			addNodeTransformTracks(animation, *child, prefix, ctx, false);
}

// Any object may be passed: without a controller named FOV nothing is added.
void CSceneExporter::addCameraTracks(CAnimation &animation, Object &object, const char *prefix)
{
	if (Control *fov = findNamedController(&object, "FOV"))
		addNamedTrack(animation, std::string(prefix) + "fov",
		              buildTrack(*fov, trackFloat, nullptr, CKeyValueFactor(), nullptr, false));
}

// Tracks are named by material, not by node: the diffuse colour of a material Bark becomes
// "Bark.diffuse" after the prefix.
void CSceneExporter::addMaterialTracks(CAnimation &animation, Mtl &material, const char *prefix)
{
	const std::string materialPrefix = prefix + toStdString(material.GetName()) + ".";
	// The specular colour is scaled by the material's specular level, as the engine has no level of its own.
	const struct
	{
		const char *Parameter;
		const char *Track;
		TTrackValueKind Kind;
		bool ScaledByLevel;
	} values[] = {
	    {"ambient", "ambient", trackColor, false},  {"diffuse", "diffuse", trackColor, false},
	    {"specular", "specular", trackColor, true}, {"selfIllumColor", "emissive", trackColor, false},
	    {"opacity", "opacity", trackFloat, false},
	};
	for (const auto &[parameter, trackName, kind, scaled] : values)
		if (Control *control = findNamedController(&material, parameter))
			addNamedTrack(animation, materialPrefix + trackName,
			              buildTrack(*control, kind, nullptr, CKeyValueFactor{scaled, scaled ? &material : nullptr},
			                         nullptr, false));

	// Sub-materials get the caller's prefix, not this material's, so their names are flat too. If
	// a sub-material shares its parent's name, the parent's tracks win because they were added
	// first. The recursion also has to stand before the early return below, which concerns only
	// this material's texture matrices.
	for (int i = 0; i < material.NumSubMtls(); ++i)
		if (Mtl *sub = material.GetSubMtl(i))
			addMaterialTracks(animation, *sub, prefix);

	int exportMatrix = 0;
	if (!getParamByName(&material, "bExportTextureMatrix", ParamBool, &exportMatrix, 0) || !exportMatrix)
		return;
	// Slots count from 1 in the parameter names but from 0 in the tracks: bEnableSlot_2 and
	// tTexture_2 of material Bark lead to tracks such as "Bark.UScale1". A slot needs both its
	// switch on and a map set.
	for (int slot = 1; slot <= TextureMatrixSlots; ++slot)
	{
		const std::string n = std::to_string(slot);
		int enabled = 0;
		Texmap *map = nullptr;
		if (getParamByName(&material, ("bEnableSlot_" + n).c_str(), ParamBool, &enabled, 0) && enabled &&
		    getParamByName(&material, ("tTexture_" + n).c_str(), ParamTexmap, &map, 0) && map)
			addTextureMatrixTracks(animation, *map, slot - 1, materialPrefix.c_str());
	}
}

void CSceneExporter::addTextureMatrixTracks(CAnimation &animation, Texmap &map, int stage, const char *prefix)
{
	const struct
	{
		const char *Parameter;
		const char *Track;
	} values[] = {
	    {"U Offset", "UTrans"}, {"V Offset", "VTrans"}, {"U Tiling", "UScale"},
	    {"V Tiling", "VScale"}, {"W Angle", "WRot"},
	};
	for (const auto &[parameter, trackName] : values)
		if (Control *control = findNamedController(&map, parameter))
			addNamedTrack(animation, prefix + std::string(trackName) + std::to_string(stage),
			              buildTrack(*control, trackFloat, nullptr, CKeyValueFactor(), nullptr, false));
}

// Applies to lights whose setting is present and not zero. The track name leaves out the prefix
// and is built from the light group instead.
void CSceneExporter::addLightmapTracks(CAnimation &animation, INode &node)
{
	Object *object = node.EvalWorldState(0).obj;
	if (!object || object->SuperClassID() != LIGHT_CLASS_ID)
		return;
	if (readAppDataInt(&node, AppDataAnimatedDynamicLight, 0) == 0)
		return;
	if (Control *color = findNamedController(&node, "Color"))
		addNamedTrack(animation, "LightmapController." + resolveLightGroup(&node),
		              buildTrack(*color, trackColor, &node, CKeyValueFactor(), nullptr, false));
}

// The controllers are looked up on the node, while the object's class decides whether to look at
// all.
void CSceneExporter::addParticleParamTracks(CAnimation &animation, INode &node, const char *prefix)
{
	Object *object = node.GetObjectRef();
	if (!object || KVMISC::uint32(object->ClassID().PartA()) != ParticleSystemClassIdA)
		return;
	for (int i = 0; i < 4; ++i)
	{
		const std::string name = "PSParam" + std::to_string(i);
		if (Control *control = findNamedController(&node, name.c_str()))
			addNamedTrack(animation, prefix + name,
			              buildTrack(*control, trackFloat, &node, CKeyValueFactor(), nullptr, false));
	}
	if (Control *trigger = findNamedController(&node, "PSTrigger"))
		addNamedTrack(animation, prefix + std::string("PSTrigger"), buildTriggerTrack(*trigger));
}

// Reduces a float controller to on and off at its key times: a key of 0 gives false, 0.5 gives
// true. It returns a track even when there are no keys.
CTrackKeyFramerConstBool *CSceneExporter::buildTriggerTrack(Control &control)
{
	auto track = std::make_unique<CTrackKeyFramerConstBool>();
	const bool definedRange = setTrackRangeFromControl(*track, control);
	float first = 0.f, last = 0.f;
	const int count = control.NumKeys();
	for (int i = 0; i < count; ++i)
	{
		const TimeValue time = control.GetKeyTime(i);
		float value = 0.f;
		// GetValue narrows the interval it is given, so each key starts again from FOREVER.
		Interval valid = FOREVER;
		control.GetValue(time, &value, valid, CTRL_ABSOLUTE);
		const float seconds = convertTime(time);
		track->addKey(CKey<bool>{value > 0.f}, seconds);
		if (i == 0)
			first = seconds;
		last = seconds;
	}
	// Without keys the range is 0 to 0.
	if (!definedRange)
		track->setExplicitRange(first, last);
	return track.release();
}

// One weight track per morph channel that has a target node, named after the target: a target
// Smile gives "SmileMorphFactor", with no dot between. If two channels share a target name, the
// lower channel wins.
void CSceneExporter::addMorphTracks(CAnimation &animation, INode &node, const char *prefix)
{
	Modifier *morpher = getNodeModifier(&node, MORPHER_CLASS_ID.PartA(), MORPHER_CLASS_ID.PartB());
	if (!morpher)
		return;
	for (int channel = 0; channel < MORPHER_CHANNELS; ++channel)
	{
		auto *target = dynamic_cast<INode *>(morpher->GetReference(MorpherFirstTargetRef + channel));
		if (!target)
			continue;
		// The weights' sub-animations are shifted by one against the channels: channel 0 is
		// sub-animation 1. A null or differently typed entry fails the cast and the channel is
		// skipped.
		auto *block = dynamic_cast<IParamBlock *>(morpher->SubAnim(channel + 1));
		Control *weight = block ? block->GetController(0) : nullptr;
		if (weight)
			addNamedTrack(animation, prefix + nodeNameString(target) + "MorphFactor",
			              buildTrack(*weight, trackFloat, &node, CKeyValueFactor(), nullptr, false));
	}
}

// Reads the first note track only. The name has no prefix, and the track is added without the
// check for an equal name.
void CSceneExporter::addNoteTrack(CAnimation &animation, INode &node)
{
	auto *notes = dynamic_cast<DefNoteTrack *>(node.GetNoteTrack(0));
	if (!notes || notes->ClassID() != Class_ID(NOTETRACK_CLASS_ID, 0))
		return;
	auto track = std::make_unique<CTrackKeyFramerConstString>();
	bool any = false;
	float first = 0.f, last = 0.f;
	for (int i = 0; i < notes->keys.Count(); ++i)
	{
		const NoteKey *key = notes->keys[i];
		if (!key)
			continue;
		const float time = convertTime(key->time);
		track->addKey(CKey<std::string>{toStdString(key->note)}, time);
		// The flag is needed because null entries are skipped, so the first usable key need not be
		// at index 0.
		if (!any)
			first = time;
		any = true;
		last = time;
	}
	// A note track without usable keys is still added, with the range 0 to 0.
	track->setExplicitRange(first, last);
	animation.addTrack("NoteTrack", track.release());
}
