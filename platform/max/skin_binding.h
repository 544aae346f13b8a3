/// What the skinning modifiers (Skin and Physique) share: bones held as references, each with the transforms it had
/// when the skin was bound to it; one context per node that the modifier is applied to, with that node's own bind
/// transform and the influences of each of its points; and the deformation that carries every point from where it
/// lay at binding along with the motion of its bones since then.
///
/// At t a point p of the object (in its own space) goes to
///     sum over its influences (weight * p * skinBind * inverse(boneBind) * boneNodeTM(t)) / sum of weights,
/// then back into the object's space at t: times inverse(node's object TM at t). A point without influences, or
/// whose weights sum to zero, stays where it is. A switched-off modifier leaves every point alone.
#pragma once

#include "platform/max/modifier.h"

#include <vector>

class INode;

/// The assignments of one node's points, as the skin interface hands them out.
class ISkinContextData
{
public:
	virtual ~ISkinContextData() = default;
	virtual int GetNumPoints() = 0;
	virtual int GetNumAssignedBones(int vertexIdx) = 0;
	/// The skin's index of the point's boneIdx-th bone (`ISkin::GetBone` gives its node).
	virtual int GetAssignedBone(int vertexIdx, int boneIdx) = 0;
	virtual float GetBoneWeight(int vertexIdx, int boneIdx) = 0;
};

class SkinBinding : public OSModifier
{
public:
	struct Influence
	{
		int bone = 0;
		float weight = 0.0f;
	};

	/// The data of one application of the modifier, kept in the node's modifier context.
	class Context : public LocalModData, public ISkinContextData
	{
	public:
		LocalModData *Clone() override { return new Context(*this); }

		int GetNumPoints() override { return int(points.size()); }
		int GetNumAssignedBones(int v) override { return valid(v) ? int(points[size_t(v)].size()) : 0; }
		int GetAssignedBone(int v, int b) override { return valid(v, b) ? points[size_t(v)][size_t(b)].bone : -1; }
		float GetBoneWeight(int v, int b) override { return valid(v, b) ? points[size_t(v)][size_t(b)].weight : 0.0f; }

		Matrix3 initObjectTM;
		Matrix3 initNodeTM;
		std::vector<std::vector<Influence>> points;

	private:
		bool valid(int v) const { return v >= 0 && size_t(v) < points.size(); }
		bool valid(int v, int b) const { return valid(v) && b >= 0 && size_t(b) < points[size_t(v)].size(); }
	};

	SkinBinding() = default;
	~SkinBinding() override;

	int boneCount() const { return int(_Bones.size()); }
	INode *bone(int i) const;
	/// The index of the bone, or -1.
	int findBone(INode *node) const;
	/// Adds the bone when it is not bound yet, with its transforms at time 0 as its bind pose; its index. -1 for a
	/// node that depends on the modifier, such as the skinned node itself, which the reference protocol refuses.
	int addBone(INode *node);
	void setBoneInitTM(int i, const Matrix3 &objectTM, const Matrix3 &nodeTM);
	const Matrix3 &boneInitTM(int i, bool objectTM) const;

	/// The context of the node, or null when the modifier is not on its stack. With create, a node that has none
	/// gets one: a point per point of its base object, no influences, and its transforms at time 0 as bind pose.
	Context *context(INode *node, bool create);

	void ModifyObject(TimeValue t, ModContext &mc, ObjectState *os, INode *node) override;
	Interval LocalValidity(TimeValue t) override { return Interval(t, t); }

	int NumRefs() override { return boneCount(); }
	RefTargetHandle GetReference(int i) override;
	RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle target, PartID &partID, RefMessage message) override;
	/// The bind transforms of the bones; the bones themselves are references.
	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;
	IOResult SaveLocalData(ISave *save, LocalModData *data) override;
	IOResult LoadLocalData(ILoad *load, LocalModData **data) override;

protected:
	void SetReference(int i, RefTargetHandle target) override;
	/// Copies the bones and their bind transforms into copy.
	void cloneInto(SkinBinding *copy, RemapDir &remap);

private:
	struct Bone
	{
		INode *node = nullptr;
		Matrix3 initObjectTM;
		Matrix3 initNodeTM;
	};

	std::vector<Bone> _Bones;
};
