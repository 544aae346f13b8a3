/// The Morpher modifier: a hundred channels, each a target node and a weight in percent. At t every point of the
/// object moves by the sum, over the channels whose target has as many points, of weight / 100 times the target's
/// point (in the target's own space) minus the object's own. A switched-off morpher leaves the points alone.
///
/// References: 1 to 100 are the channels' parameter blocks (one float, the weight, animated through a controller
/// once one is set), 101 to 200 the targets. Sub-anim n (1 to 100) is channel n's block; sub-anim 0 is empty.
#pragma once

#include "platform/max/modifier.h"

class INode;
class IParamBlock;

inline const Class_ID MORPHER_CLASS_ID(0x17BB6854, 0xA5CBA2A3);
constexpr int MORPHER_CHANNELS = 100;

class MorpherMod : public OSModifier
{
public:
	MorpherMod();
	~MorpherMod() override;

	Class_ID ClassID() override { return MORPHER_CLASS_ID; }
	void GetClassName(MSTR &s) override { s = "Morpher"; }
	const TCHAR *GetObjectName() override { return "Morpher"; }

	/// Channels count from 0 here; channel c is reference 101 + c and sub-anim c + 1.
	INode *GetTarget(int channel);
	void SetTarget(int channel, INode *target);
	/// The weight in percent at t.
	float GetWeight(int channel, TimeValue t);
	void SetWeight(int channel, TimeValue t, float percent);
	IParamBlock *GetChannelBlock(int channel);

	void ModifyObject(TimeValue t, ModContext &mc, ObjectState *os, INode *node) override;
	Interval LocalValidity(TimeValue t) override { return Interval(t, t); }

	int NumRefs() override { return 1 + 2 * MORPHER_CHANNELS; }
	RefTargetHandle GetReference(int i) override;
	int NumSubs() override { return 1 + MORPHER_CHANNELS; }
	Animatable *SubAnim(int i) override;
	MSTR SubAnimName(int i) override;
	RefTargetHandle Clone(RemapDir &remap) override;

protected:
	void SetReference(int i, RefTargetHandle target) override;

private:
	IParamBlock *_Blocks[MORPHER_CHANNELS] = {};
	INode *_Targets[MORPHER_CHANNELS] = {};
};
