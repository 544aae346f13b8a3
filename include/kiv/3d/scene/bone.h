/// The bones of a skeleton: `CBoneBase` is one bone's description in a skeleton shape (and its record in a `.skel`
/// file); `CBone` is its animated instance in a skeleton model.
///
/// A bone's local skeleton matrix is relative to the skeleton root: its father's, times its own local matrix. Skins
/// use the bone skin matrix, which also undoes the bind pose.
#pragma once

#include "kiv/3d/animation/track_default.h"
#include "kiv/3d/animation/transformable.h"
#include "kiv/misc/smart_ptr.h"

#include <string>

namespace KV3D
{

class CBoneBase : public CRefCount
{
public:
	CBoneBase();

	/// Version 1; versions 0 (without the lod-disable distance) and 1 are read. The five default tracks follow in
	/// their own forms, without class names.
	void serialize(IStream &f);

	std::string Name;
	/// The inverse of the bone's skeleton-space matrix in the bind pose.
	CMatrix InvBindPos;
	/// The father's index in the skeleton's bone list, -1 for a root; fathers come before their sons.
	sint32 FatherId = -1;
	/// The bone does not inherit its father's scale.
	bool UnheritScale = true;
	/// Camera distance beyond which the bone is not computed; 0 means never.
	float LodDisableDistance = 0.f;

	CTrackDefaultVector DefaultPos;
	CTrackDefaultVector DefaultRotEuler;
	CTrackDefaultQuat DefaultRotQuat;
	CTrackDefaultVector DefaultScale;
	CTrackDefaultVector DefaultPivot;
};

class CBone : public ITransformable
{
public:
	/// Starts at the description's default values, touched, in quaternion mode with the Euler order ZXY.
	explicit CBone(CBoneBase *boneBase);

	ITrack *getDefaultTrack(uint32 valueId) override;
	/// The five values, as detail channels named prefix + value name.
	void registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix) override;
	/// Switches the level-of-detail enable of the bone's channels.
	void setChannelsEnabled(CChanMixer *chanMixer, bool enable);

	/// Rebuilds the local matrix, then the skeleton, world and skin matrices; father is null for a root.
	void compute(CBone *father, const CMatrix &rootMatrix);
	/// Blends the skin matrix toward other: own x t + other x (1 - t), axes left unnormalised.
	void interpolateBoneSkinMatrix(const CMatrix &other, float interp);

	[[nodiscard]] const std::string &getBoneName() const;
	[[nodiscard]] sint32 getFatherId() const;
	[[nodiscard]] const CMatrix &getLocalSkeletonMatrix() const { return _LocalSkeletonMatrix; }
	[[nodiscard]] const CMatrix &getWorldMatrix() const { return _WorldMatrix; }
	[[nodiscard]] const CMatrix &getBoneSkinMatrix() const { return _BoneSkinMatrix; }
	[[nodiscard]] sint32 getChannelId(uint32 valueId) const { return _PosChannelId[valueId - PosValue]; }

private:
	CWeakRefPtr<CBoneBase> _BoneBase;
	CMatrix _LocalSkeletonMatrix;
	CMatrix _WorldMatrix;
	CMatrix _BoneSkinMatrix;
	sint32 _PosChannelId[5] = {-1, -1, -1, -1, -1};
};

} // namespace KV3D
