/*
 * Shifts the points of the object in a modifier stack towards those of target nodes. Weight blocks
 * and targets sit in two parallel arrays that are also the modifier's references, so setters and
 * Clone change them through ReplaceReference, which ends in SetReference. ModifyObject reads both
 * at one time, sums the offsets in a side buffer and writes the points back only if a channel
 * contributed.
 */
#include "platform/max/morpher.h"

#include "platform/max/host_class_desc.h"
#include "platform/max/inode.h"
#include "platform/max/param_block.h"

#include <string>
#include <vector>

namespace
{

constexpr int FirstBlockRef = 1;
constexpr int FirstTargetRef = 1 + MORPHER_CHANNELS;

HostClassDesc morpherDesc("Morpher", "Morpher", OSM_CLASS_ID, MORPHER_CLASS_ID,
                          []() -> void * { return new MorpherMod; });

const ParamBlockDesc weightDesc{TYPE_FLOAT, nullptr, TRUE};

bool validChannel(int channel)
{
	return channel >= 0 && channel < MORPHER_CHANNELS;
}

} // namespace

MorpherMod::MorpherMod()
{
	for (int c = 0; c < MORPHER_CHANNELS; ++c)
		ReplaceReference(FirstBlockRef + c, CreateParameterBlock(&weightDesc, 1));
}

MorpherMod::~MorpherMod()
{
	// Done here because virtual calls made from a base destructor would no longer reach this
	// class's SetReference.
	DeleteAllRefsFromMe();
}

INode *MorpherMod::GetTarget(int channel)
{
	return validChannel(channel) ? _Targets[channel] : nullptr;
}

void MorpherMod::SetTarget(int channel, INode *target)
{
	if (validChannel(channel))
		ReplaceReference(FirstTargetRef + channel, target);
}

float MorpherMod::GetWeight(int channel, TimeValue t)
{
	float percent = 0.0f;
	Interval valid;
	if (IParamBlock *block = GetChannelBlock(channel))
		block->GetValue(0, t, percent, valid);
	return percent;
}

void MorpherMod::SetWeight(int channel, TimeValue t, float percent)
{
	if (IParamBlock *block = GetChannelBlock(channel))
		block->SetValue(0, t, percent);
}

IParamBlock *MorpherMod::GetChannelBlock(int channel)
{
	return validChannel(channel) ? _Blocks[channel] : nullptr;
}

void MorpherMod::ModifyObject(TimeValue t, ModContext &, ObjectState *os, INode *)
{
	Object *object = os ? os->obj : nullptr;
	if (!object)
		return;
	// Targets may be animated and their validity is not gathered, so the result holds for t alone.
	os->validity &= Interval(t, t);
	const int count = object->NumPoints();
	std::vector<Point3> base(size_t(count > 0 ? count : 0));
	for (int i = 0; i < count; ++i)
		base[size_t(i)] = object->GetPoint(i);
	// Offsets are measured from base, not from the running sum, so channel order does not matter:
	// base 0 with targets 10 at 50 percent and 4 at 25 percent gives 0 + 5 + 1 = 6.
	std::vector<Point3> moved = base;
	bool changed = false;
	for (int c = 0; c < MORPHER_CHANNELS; ++c)
	{
		if (!_Targets[c])
			continue;
		const float weight = GetWeight(c, t) / 100.0f;
		if (weight == 0.0f)
			continue;
		Object *target = _Targets[c]->EvalWorldState(t).obj;
		// Points pair up by index, so a target with another count is passed over.
		if (!target || target->NumPoints() != count)
			continue;
		for (int i = 0; i < count; ++i)
			moved[size_t(i)] += (target->GetPoint(i) - base[size_t(i)]) * weight;
		changed = true;
	}
	if (!changed)
		return;
	for (int i = 0; i < count; ++i)
		object->SetPoint(i, moved[size_t(i)]);
	object->PointsWereChanged();
}

RefTargetHandle MorpherMod::GetReference(int i)
{
	if (i >= FirstBlockRef && i < FirstTargetRef)
		return _Blocks[i - FirstBlockRef];
	if (i >= FirstTargetRef && i < FirstTargetRef + MORPHER_CHANNELS)
		return _Targets[i - FirstTargetRef];
	return nullptr;
}

void MorpherMod::SetReference(int i, RefTargetHandle target)
{
	// A target of another superclass is stored as null, so the casts only see the expected kind.
	if (i >= FirstBlockRef && i < FirstTargetRef)
		_Blocks[i - FirstBlockRef] =
		    target && target->SuperClassID() == PARAMETER_BLOCK_CLASS_ID ? static_cast<IParamBlock *>(target) : nullptr;
	else if (i >= FirstTargetRef && i < FirstTargetRef + MORPHER_CHANNELS)
		_Targets[i - FirstTargetRef] =
		    target && target->SuperClassID() == BASENODE_CLASS_ID ? static_cast<INode *>(target) : nullptr;
}

Animatable *MorpherMod::SubAnim(int i)
{
	return i >= 1 && i <= MORPHER_CHANNELS ? _Blocks[i - 1] : nullptr;
}

MSTR MorpherMod::SubAnimName(int i)
{
	if (i < 1 || i > MORPHER_CHANNELS)
		return MSTR();
	INode *target = _Targets[i - 1];
	return MSTR(target ? std::string(target->GetName()) : "- empty -");
}

RefTargetHandle MorpherMod::Clone(RemapDir &remap)
{
	auto *copy = new MorpherMod;
	for (int c = 0; c < MORPHER_CHANNELS; ++c)
	{
		// The copy gets its own weights, replacing the blocks its constructor made, but shares the
		// target nodes.
		copy->ReplaceReference(FirstBlockRef + c, remap.CloneRef(_Blocks[c]));
		copy->ReplaceReference(FirstTargetRef + c, _Targets[c]);
	}
	if (!IsEnabled())
		copy->DisableMod();
	remap.AddEntry(this, copy);
	return copy;
}
