/// A skeleton in the scene: one animated bone per description of its `CSkeletonShape`, and the models bound to it,
/// skins (mesh instances it deforms and draws) and stuck objects (models that follow one bone).
///
/// Skins and stuck objects declare the bones they need through usage counters; only those bones are computed, at
/// the bone level of detail that the camera distance selects, with a short blend into the father for a bone that
/// the next level drops. The skeleton runs the anim-detail step of its skins itself.
#pragma once

#include "kiv/3d/mesh/level_detail.h"
#include "kiv/3d/scene/bone.h"
#include "kiv/3d/scene/transform_obs.h"
#include "kiv/3d/scene/transform_shape.h"

#include <set>
#include <vector>

namespace KV3D
{

class CLodCharacterManager;
class CSkeletonShape;

class CSkeletonModel : public CTransformShape
{
public:
	/// What a usage counter counts.
	enum TBoneUsageType : uint32
	{
		UsageNormal = 0,
		UsageForced,
		UsageCLodForced,
	};

	/// The touch bit under which every bone propagates its changes.
	static constexpr uint32 BonesOwnerBit = ITransformable::AnimValueLast;

	static void registerBasic();
	static IModel *creator() { return new CSkeletonModel; }

	CSkeletonModel();
	/// Detaches every skin, then every stuck object.
	~CSkeletonModel() override;

	void initModel() override;
	/// The summed triangles of the skins' progressive levels at that distance.
	float getNumTriangles(float distance) override;
	/// The skeleton's own values, then every bone's under prefix + bone name + ".".
	void registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix) override;

	[[nodiscard]] sint32 getBoneIdByName(const std::string &name) const;
	[[nodiscard]] CSkeletonShape *getSkeletonShape() const;

	/// Binds a skinnable model: the skeleton now deforms it, draws it and runs its anim-detail step.
	bool bindSkin(CTransform *skin);
	/// Makes the model follow one bone; forceCLod keeps it drawn while the skeleton is a LOD character.
	void stickObject(CTransform *model, uint32 boneId, bool forceCLod = false);
	/// The inverse of both: the model goes back under the hierarchy root.
	void detachModel(CTransform *model);

	void incrementBoneUsage(uint32 boneId, TBoneUsageType usageType);
	void decrementBoneUsage(uint32 boneId, TBoneUsageType usageType);
	/// The bone and each of its fathers.
	void incForcedBoneUsageAndParents(uint32 boneId, bool forceCLod);
	void decForcedBoneUsageAndParents(uint32 boneId, bool forceCLod);
	/// Sets the flag of the bone and of all its fathers; flags has one entry per bone.
	void flagBoneAndParents(uint32 boneId, std::vector<bool> &flags) const;
	/// The skin matrix of the nearest computed bone at or above boneId.
	[[nodiscard]] const CMatrix &getComputedBoneSkinMatrix(uint32 boneId) const;
	[[nodiscard]] const CMatrix &getBoneWorldMatrix(sint32 boneId) const;

	/// Sizes the usage counters to the bones, all zero; called once the bones exist.
	void initBoneUsages();
	/// Rebuilds the list of bones to compute when a counter, the level or the LOD character decision changed.
	void updateBoneToCompute();
	/// Rebuilds the opaque, transparent and anim-detail skin lists and the summed level detail.
	void updateSkinRenderLists();
	/// When false, the level detail's distances are the caller's and only its face counts follow the skins.
	void setComputeLevelDetail(bool compute) { _ComputeLevelDetail = compute; }
	[[nodiscard]] const CLevelDetail &getSkinsLevelDetail() const { return _LevelDetail; }
	void dirtSkinRenderLists() { _SkinToRenderDirty = true; }
	/// Draws the skins of the render pass's current pass (opaque or transparent) with the skeleton's light setup.
	void renderSkins(CRenderTrav *renderTrav);
	/// Draws the skins with that alpha (their share of the triangles that load balancing granted). With the render
	/// pass's skin buffers, the skins that can be grouped are skinned into them and drawn in batches; the others,
	/// and a skin too large for an empty buffer, draw themselves.
	void renderSkinList(const std::vector<CTransform *> &skins, float alpha, CRenderTrav *renderTrav);

	/// The anim-detail step of the skeleton, at that camera distance: chooses the bone level and the blend toward
	/// the next one, evaluates the detail channels of the mixer at evalDate, and computes the bones of the list
	/// when a bone value, the list or the blend changed.
	void animateBones(float cameraDistance, uint64 evalDate);

	/// The level of the skeleton shape in use, and the blend toward the next one.
	[[nodiscard]] uint32 getCurrentLod() const { return _CurLod; }
	[[nodiscard]] float getLodInterpolation() const { return _CurLodInterp; }
	void setLodInterpolationMultiplier(float multiplier) { _LodInterpMultiplier = multiplier; }

	/// Camera distance beyond which the skeleton is shown as its LOD character; 0 never.
	void setLodCharacterDistance(float distance) { _LodCharacterDistance = distance; }
	/// The LOD character in the scene's manager: bank index << 16 | shape index, -1 for none.
	void setLodCharacterShape(sint32 shapeId) { _CLodShapeId = shapeId; }
	/// The animation of the LOD character, the time in it and whether it loops.
	void setLodCharacterAnimId(uint32 animId) { _CLodAnimId = animId; }
	void setLodCharacterAnimTime(double time) { _CLodAnimTime = time; }
	void setLodCharacterWrapMode(bool loop) { _CLodWrapMode = loop; }
	[[nodiscard]] bool isDisplayedAsLodCharacter() const { return _DisplayedAsLodCharacter; }
	/// Paints the LOD character's vertices from the mean colours of the skins and stuck objects on its bones.
	void computeLodTexture(const CLodCharacterManager &manager);
	[[nodiscard]] const std::vector<CRGBA> &getLodCharacterVertexColors() const { return _CLodVertexColors; }
	/// Adds the skeleton, posed as its LOD character and lit by the sun, to the manager's open batch.
	void renderCLod(CRenderTrav *renderTrav);
	/// Once per clip date: whether the skeleton (or the skeleton it hangs from) is far enough to be shown as its
	/// LOD character.
	void computeDisplayLodCharacterPriority(const CVector &cameraPos, sint64 clipDate);

	[[nodiscard]] bool isBoneComputed(uint32 boneId) const
	{
		return boneId < _BoneUsage.size() && _BoneUsage[boneId].MustCompute != 0;
	}
	[[nodiscard]] const std::set<CTransform *, IModel::CByCreation> &getSkins() const { return _Skins; }
	[[nodiscard]] const std::set<CTransform *, IModel::CByCreation> &getStickedObjects() const
	{
		return _StickedObjects;
	}
	[[nodiscard]] const std::vector<CTransform *> &getOpaqueSkins() const { return _OpaqueSkins; }
	[[nodiscard]] const std::vector<CTransform *> &getTransparentSkins() const { return _TransparentSkins; }
	[[nodiscard]] const std::vector<CTransform *> &getAnimDetailSkins() const { return _AnimDetailSkins; }

	std::vector<CBone> Bones;

private:
	struct CBoneUsage
	{
		uint8 Usage = 0;
		uint8 ForcedUsage = 0;
		uint8 CLodForcedUsage = 0;
		uint8 MustCompute = 0;
		uint32 ValidBoneSkinMatrix = 0;
	};

	struct CBoneCompute
	{
		CBone *Bone = nullptr;
		CBone *Father = nullptr;
		bool MustInterpolate = false;
	};

	uint8 &usageCounter(uint32 boneId, TBoneUsageType usageType);

	std::set<CTransform *, IModel::CByCreation> _Skins;
	std::set<CTransform *, IModel::CByCreation> _StickedObjects;
	bool _SkinToRenderDirty = false;
	bool _ComputeLevelDetail = true;
	CLevelDetail _LevelDetail;
	std::vector<CTransform *> _OpaqueSkins;
	std::vector<CTransform *> _TransparentSkins;
	std::vector<CTransform *> _AnimDetailSkins;
	std::vector<CBoneUsage> _BoneUsage;
	std::vector<CBoneCompute> _BoneToCompute;
	bool _BoneToComputeDirty = false;
	uint32 _CurLod = 0;
	float _CurLodInterp = 1.f;
	float _LodInterpMultiplier = 2.f;
	bool _DisplayedAsLodCharacter = false;
	float _LodCharacterDistance = 0.f;
	sint64 _LastLodCharacterCheckDate = -1;
	sint32 _CLodShapeId = -1;
	uint32 _CLodAnimId = 0;
	double _CLodAnimTime = 0;
	bool _CLodWrapMode = true;
	std::vector<CRGBA> _CLodVertexColors;
	bool _CLodVertexColorDirty = true;
	/// The grouped skins of one renderSkinList and the first vertex of each in its batch, kept between frames.
	std::vector<CTransform *> _GroupedSkins;
	std::vector<uint32> _GroupedSkinBases;
	ITrav *HrcTrav = nullptr;
	ITrav *ClipTrav = nullptr;
};

/// Decides, once the skeleton is visible, whether it is a LOD character, and rebuilds its skin lists.
class CSkeletonModelClipObs : public CTransformShapeClipObs
{
public:
	static IObs *creator() { return new CSkeletonModelClipObs; }

	void traverse(IObs *caller) override;
};

/// Draws the skeleton's skins.
class CSkeletonModelRenderObs : public CTransformShapeRenderObs
{
public:
	static IObs *creator() { return new CSkeletonModelRenderObs; }

	void traverse(IObs *caller) override;
};

/// Chooses the bone level by the camera distance, computes the bones, then runs the anim-detail step of the skins.
class CSkeletonModelAnimDetailObs : public CTransformAnimDetailObs
{
public:
	static IObs *creator() { return new CSkeletonModelAnimDetailObs; }

	void traverse(IObs *caller) override;
};

} // namespace KV3D
