/*
 * Turns a bone's animated position, rotation, scale and pivot into its skeleton, world and
 * skinning matrices. A CBoneBase holds the streamed defaults and bind data, and a CBone takes its
 * starting values and default tracks from one. A father must be computed before its sons, because
 * compute reads the father's skeleton matrix. Blending with interpolateBoneSkinMatrix comes after
 * compute, which overwrites the skinning matrix.
 */
#include "kiv/3d/scene/bone.h"

#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

CBoneBase::CBoneBase() : DefaultRotQuat(CQuat::Identity), DefaultScale(CVector(1, 1, 1)) {}

void CBoneBase::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	f.serialize(Name);
	f.serialize(InvBindPos);
	f.serialize(FatherId);
	f.serialize(UnheritScale);
	// The order of these calls is the stream format. Version 0 data has no distance here, so it
	// gets 0; another field needs a new version and a branch like this one.
	if (version >= 1)
		f.serialize(LodDisableDistance);
	else
		LodDisableDistance = 0.f;
	f.serialize(DefaultPos);
	f.serialize(DefaultRotEuler);
	f.serialize(DefaultRotQuat);
	f.serialize(DefaultScale);
	f.serialize(DefaultPivot);
}

CBone::CBone(CBoneBase *boneBase)
{
	kvassert(boneBase);
	_BoneBase = boneBase;
	setTransformMode(RotQuat, CMatrix::ZXY);
	touch(PosValue);
	touch(OwnerBit);
	propagateTouch();
	if (!boneBase)
		return;
	setPos(boneBase->DefaultPos.getDefaultValue());
	setRotQuat(boneBase->DefaultRotQuat.getDefaultValue());
	setScale(boneBase->DefaultScale.getDefaultValue());
	setPivot(boneBase->DefaultPivot.getDefaultValue());
}

ITrack *CBone::getDefaultTrack(uint32 valueId)
{
	CBoneBase *base = _BoneBase;
	kvassert(_BoneBase);
	if (!base)
		return nullptr;
	switch (valueId)
	{
	case PosValue: return &base->DefaultPos;
	case RotEulerValue: return &base->DefaultRotEuler;
	case RotQuatValue: return &base->DefaultRotQuat;
	case ScaleValue: return &base->DefaultScale;
	case PivotValue: return &base->DefaultPivot;
	default: kvstop; return nullptr;
	}
}

void CBone::registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix)
{
	// Relies on the ids from PosValue to PivotValue being consecutive: PosValue lands in slot 0
	// and the rest follow.
	for (uint32 valueId = PosValue; valueId <= PivotValue; ++valueId)
		_PosChannelId[valueId - PosValue] = addValue(chanMixer, valueId, OwnerBit, prefix, true);
}

void CBone::setChannelsEnabled(CChanMixer *chanMixer, bool enable)
{
	kvassert(chanMixer);
	if (!chanMixer)
		return;
	for (const sint32 id : _PosChannelId)
		if (id >= 0)
			chanMixer->lodEnableChannel(id, enable);
}

void CBone::compute(CBone *father, const CMatrix &rootMatrix)
{
	const CBoneBase *base = _BoneBase;
	kvassert(_BoneBase);
	updateMatrix();
	if (father && base)
	{
		if (base->UnheritScale)
		{
			// Undo the father's scale around the bone's own position, so that the bone keeps its size and place.
			const CVector p = getTransformMode() == DirectMatrix ? getMatrix().getPos() : getPos();
			const CVector s = father->getScale();
			CMatrix compensation;
			compensation.scaleAxes(CVector(1.f / s.x, 1.f / s.y, 1.f / s.z));
			// With p.x = 10 and s.x = 2, x is halved and shifted by 10 - 5 = 5, so 10 maps back to
			// 10 while lengths halve. The father's scale must not be zero on any axis.
			compensation.setTranslation(CVector(p.x - p.x / s.x, p.y - p.y / s.y, p.z - p.z / s.z));
			_LocalSkeletonMatrix = father->_LocalSkeletonMatrix * compensation * getMatrix();
		}
		else
		{
			_LocalSkeletonMatrix = father->_LocalSkeletonMatrix * getMatrix();
		}
	}
	else
	{
		_LocalSkeletonMatrix = getMatrix();
	}
	_WorldMatrix = rootMatrix * _LocalSkeletonMatrix;
	// The inverse bind matrix applies first, taking a bind pose vertex into the bone's space
	// before the current pose moves it.
	_BoneSkinMatrix = _LocalSkeletonMatrix * (base ? base->InvBindPos : CMatrix::Identity);
}

// The weight belongs to this bone's own matrix: 1 keeps it and 0 gives the other. At 0.25,
// positions 8 and 4 blend to 2 + 3 = 5. The axes are blended linearly and not normalised again.
void CBone::interpolateBoneSkinMatrix(const CMatrix &other, float interp)
{
	const float rest = 1.f - interp;
	const CVector i = _BoneSkinMatrix.getAxisI() * interp + other.getAxisI() * rest;
	const CVector j = _BoneSkinMatrix.getAxisJ() * interp + other.getAxisJ() * rest;
	const CVector k = _BoneSkinMatrix.getAxisK() * interp + other.getAxisK() * rest;
	const CVector t = _BoneSkinMatrix.getPos() * interp + other.getPos() * rest;
	_BoneSkinMatrix.setRotationAxes(i, j, k);
	_BoneSkinMatrix.setTranslation(t);
}

const std::string &CBone::getBoneName() const
{
	static const std::string none;
	const CBoneBase *base = _BoneBase;
	return base ? base->Name : none;
}

sint32 CBone::getFatherId() const
{
	const CBoneBase *base = _BoneBase;
	return base ? base->FatherId : -1;
}

} // namespace KV3D
