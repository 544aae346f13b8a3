/*
 * Animates a hierarchy of bones and draws the skins bound to it, with work that shrinks as the
 * camera moves away. The clip pass decides between full skins and a LOD character and refreshes
 * the skin lists; the anim detail pass picks a bone level, evaluates channels and computes the
 * needed bones; the render pass draws from those results. Per-bone usage counters choose which
 * bones are computed. Binding, sticking and counting just raise dirty flags, and a later pass does
 * the rebuilding, so new code that changes such state must raise the matching flag too.
 */
#include "kiv/3d/scene/skeleton_model.h"

#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/mesh/lod_character_manager.h"
#include "kiv/3d/scene/anim_detail_trav.h"
#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/mesh_skin_manager.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/hierarchical_timer.h"

#include <algorithm>

namespace KV3D
{

namespace
{

CHierarchicalTimer TimerSkeletonRender("KV3D_Skeleton_Render");

} // namespace

// Must run before createInstance can ask the scene for a SkeletonModelId model.
void CSkeletonModel::registerBasic()
{
	CMOT::registerModel(SkeletonModelId, TransformShapeId, CSkeletonModel::creator);
	CMOT::registerObs(ClipTravId, SkeletonModelId, CSkeletonModelClipObs::creator);
	CMOT::registerObs(AnimDetailTravId, SkeletonModelId, CSkeletonModelAnimDetailObs::creator);
	CMOT::registerObs(RenderTravId, SkeletonModelId, CSkeletonModelRenderObs::creator);
}

CSkeletonModel::CSkeletonModel()
{
	// Bones report their changes through BonesOwnerBit, so the touch bits must reach that index
	// before a bone is attached.
	resizeTouchBits(BonesOwnerBit + 1);
	setIsSkeleton(true);
	setStateFlag(IsTransparent, false);
	// The opaque flag stays set even with no opaque skin; updateSkinRenderLists changes the
	// transparent flag alone.
	setStateFlag(IsOpaque, true);
	setIsForceAnimDetail(true);
	setIsLoadBalancable(true);
	setIsLightable(true);
	setIsRenderable(true);
}

CSkeletonModel::~CSkeletonModel()
{
	// detachModel erases its argument from the set, so the loop takes the first element afresh
	// each time instead of iterating. It ends because a model in either set has this skeleton as
	// its _FatherSkeletonModel; detachModel would otherwise return without erasing.
	while (!_Skins.empty())
		detachModel(*_Skins.begin());
	while (!_StickedObjects.empty())
		detachModel(*_StickedObjects.begin());
}

void CSkeletonModel::initModel()
{
	// The two traversals are cached for bindSkin, stickObject and detachModel. A missing observer
	// leaves null, which those methods test before linking.
	IObs *hrcObs = getObs(HrcTravId);
	IObs *clipObs = getObs(ClipTravId);
	HrcTrav = hrcObs ? hrcObs->Trav : nullptr;
	ClipTrav = clipObs ? clipObs->Trav : nullptr;
	CTransformShape::initModel();
}

CSkeletonShape *CSkeletonModel::getSkeletonShape() const
{
	return static_cast<CSkeletonShape *>(Shape.getPtr());
}

// Gives -1 for an unknown name and also when no shape is set.
sint32 CSkeletonModel::getBoneIdByName(const std::string &name) const
{
	const CSkeletonShape *shape = getSkeletonShape();
	return shape ? shape->getBoneIdByName(name) : -1;
}

// Bone tracks are named by prefix, bone name and a dot: prefix "A." and bone "Spine" give
// "A.Spine.".
void CSkeletonModel::registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix)
{
	CTransform::registerToChannelMixer(chanMixer, prefix);
	for (CBone &bone : Bones)
		bone.registerToChannelMixer(chanMixer, prefix + bone.getBoneName() + ".");
}

// ---------------------------------------------------------------------------------------------------------------------
// Bone usage

uint8 &CSkeletonModel::usageCounter(uint32 boneId, TBoneUsageType usageType)
{
	// No range check here: callers must have tested boneId against _BoneUsage.
	CBoneUsage &usage = _BoneUsage[boneId];
	switch (usageType)
	{
	case UsageForced: return usage.ForcedUsage;
	case UsageCLodForced: return usage.CLodForcedUsage;
	default: return usage.Usage;
	}
}

// clang-format off
void CSkeletonModel::incrementBoneUsage(uint32 i, TBoneUsageType usageType)
{
	kvassertAs(i<_BoneUsage.size(), "i<_BoneUsage.size()");
	if (i >= _BoneUsage.size())
		return;
	uint8 *usagePtr = &usageCounter(i, usageType);
	// Only the step from 0 to 1 can add a bone to the computed set; going from 1 to 2 changes
	// nothing there, so the list is not rebuilt.
	if (*usagePtr == 0)
		_BoneToComputeDirty = true;
	kvassertAs(*usagePtr<255, "*usagePtr<255");
	// A counter holds at most 255 users; one more is refused rather than wrapped to none.
	if (*usagePtr < 255)
		++*usagePtr;
}

void CSkeletonModel::decrementBoneUsage(uint32 i, TBoneUsageType usageType)
{
	kvassertAs(i<_BoneUsage.size(), "i<_BoneUsage.size()");
	if (i >= _BoneUsage.size())
		return;
	uint8 *usagePtr = &usageCounter(i, usageType);
	// The last user is leaving, so the bone may drop out of the computed set. Call this once for
	// each earlier increment, with the same usage type.
	if (*usagePtr == 1)
		_BoneToComputeDirty = true;
	kvassertAs(*usagePtr>0, "*usagePtr>0");
	if (*usagePtr > 0)
		--*usagePtr;
}

// Marks a bone and its chain of fathers in a caller-owned array, without touching the counters.
// Marks are added and never cleared, so several bones can be gathered in one array before
// counting, and a shared father is then counted once.
void CSkeletonModel::flagBoneAndParents(uint32 boneId, std::vector<bool> &boneUsage) const
{
	kvassertAs(boneUsage.size()==Bones.size(), "boneUsage.size()==Bones.size()");
	kvassertAs(boneId<Bones.size(), "boneId<Bones.size()");
	sint32 id = sint32(boneId);
	while (id >= 0 && size_t(id) < Bones.size() && size_t(id) < boneUsage.size())
	{
		boneUsage[size_t(id)] = true;
		id = Bones[size_t(id)].getFatherId();
	}
}
// clang-format on

void CSkeletonModel::incForcedBoneUsageAndParents(uint32 boneId, bool forceCLod)
{
	// The whole chain is raised because a bone's matrix is computed from its father's. For a hand
	// under an arm under a root, three counters go up by one. The walk stops at the root's
	// negative father id.
	for (sint32 id = sint32(boneId); id >= 0 && size_t(id) < Bones.size(); id = Bones[size_t(id)].getFatherId())
		incrementBoneUsage(uint32(id), forceCLod ? UsageCLodForced : UsageForced);
}

void CSkeletonModel::decForcedBoneUsageAndParents(uint32 boneId, bool forceCLod)
{
	// Must get the same bone and forceCLod as the matching increment, or one counter stays raised
	// while another is lowered.
	for (sint32 id = sint32(boneId); id >= 0 && size_t(id) < Bones.size(); id = Bones[size_t(id)].getFatherId())
		decrementBoneUsage(uint32(id), forceCLod ? UsageCLodForced : UsageForced);
}

// Call once Bones is filled, since the usage array takes its size. With no user yet, the empty
// compute list is already right, hence the cleared dirty flag. A multiplier of 2 makes bone
// blending span the last 0.5 unit before the next level.
void CSkeletonModel::initBoneUsages()
{
	_BoneUsage.assign(Bones.size(), CBoneUsage());
	_BoneToCompute.clear();
	_BoneToCompute.reserve(Bones.size());
	_BoneToComputeDirty = false;
	_CurLod = 0;
	_CurLodInterp = 1.f;
	_LodInterpMultiplier = 2.f;
}

// Gives the skin matrix a vertex bound to this bone should use: the bone's own if it is computed,
// otherwise that of the nearest computed ancestor recorded by updateBoneToCompute. An index out of
// range gives identity.
const CMatrix &CSkeletonModel::getComputedBoneSkinMatrix(uint32 boneId) const
{
	if (boneId >= _BoneUsage.size())
		return CMatrix::Identity;
	return Bones[_BoneUsage[boneId].ValidBoneSkinMatrix].getBoneSkinMatrix();
}

// An index outside the skeleton, such as -1 for no bone, falls back to the skeleton's own matrix.
const CMatrix &CSkeletonModel::getBoneWorldMatrix(sint32 boneId) const
{
	if (boneId < 0 || size_t(boneId) >= Bones.size())
		return getWorldMatrix();
	return Bones[size_t(boneId)].getWorldMatrix();
}

// Rebuilds the list of bones to compute from the counters, the current level and the LOD character
// state. It also switches animation channels on or off, so it must run before the mixer is
// evaluated.
void CSkeletonModel::updateBoneToCompute()
{
	if (!_BoneToComputeDirty)
		return;
	const CSkeletonShape *shape = getSkeletonShape();
	// The dirty flag stays raised on this exit, so the rebuild is tried again on the next call.
	if (!shape || shape->getNumLods() == 0 || _BoneUsage.size() != Bones.size())
		return;
	const uint32 lodCount = shape->getNumLods();
	const CSkeletonShape::CLod &lod = shape->getLod(std::min(_CurLod, lodCount - 1));
	const CSkeletonShape::CLod *nextLod = _CurLod + 1 < lodCount ? &shape->getLod(_CurLod + 1) : nullptr;
	CChanMixer *mixer = getChannelMixer();

	_BoneToCompute.clear();
	for (uint32 j = 0; j < Bones.size(); ++j)
	{
		CBoneUsage &usage = _BoneUsage[j];
		// A level masks the normal counter: 0xFF keeps it and 0 removes it. A bone beyond the
		// level's table counts as active.
		const uint8 active = j < lod.ActiveBones.size() ? lod.ActiveBones[j] : 0xFF;
		// Any nonzero result means the bone is computed. With normal usage 3 and a level mask of
		// 0, the result is 0 unless a forced counter is up. Forced usage ignores the level, but
		// not the LOD character state.
		usage.MustCompute = _DisplayedAsLodCharacter ? 0 : uint8((active & usage.Usage) | usage.ForcedUsage);
		// Added after the LOD character test so that objects stuck with forceCLod keep their bones
		// moving even while the skins are not drawn.
		usage.MustCompute |= usage.CLodForcedUsage;

		const sint32 fatherId = Bones[j].getFatherId();
		if (usage.MustCompute)
		{
			if (mixer)
				Bones[j].setChannelsEnabled(mixer, true);
			usage.ValidBoneSkinMatrix = j;
			CBoneCompute entry;
			entry.Bone = &Bones[j];
			entry.Father = fatherId >= 0 ? &Bones[size_t(fatherId)] : nullptr;
			// Blend only bones that the next level drops. Forced bones stay computed there, so
			// they would have no jump to hide, and a root has no father to blend into.
			entry.MustInterpolate = nextLod && _LodInterpMultiplier > 0 && j < nextLod->ActiveBones.size() &&
			                        nextLod->ActiveBones[j] == 0 && usage.ForcedUsage == 0 &&
			                        usage.CLodForcedUsage == 0 && fatherId >= 0;
			_BoneToCompute.push_back(entry);
		}
		else
		{
			if (mixer)
				Bones[j].setChannelsEnabled(mixer, false);
			// Fathers come first, so the father's entry is already final.
			usage.ValidBoneSkinMatrix = fatherId >= 0 ? _BoneUsage[size_t(fatherId)].ValidBoneSkinMatrix : j;
		}
	}
	_BoneToComputeDirty = false;
}

// Order matters: level choice, then bone list, then channels, then matrices. Bones are recomputed
// when one was touched, the list changed or the blend factor moved; otherwise the previous
// matrices are kept.
void CSkeletonModel::animateBones(float cameraDistance, uint64 evalDate)
{
	const CSkeletonShape *shape = getSkeletonShape();
	if (!shape || shape->getNumLods() == 0)
		return;
	const uint32 lod = shape->getLodForDistance(cameraDistance);
	if (lod != _CurLod)
	{
		_CurLod = lod;
		_BoneToComputeDirty = true;
	}

	// Read before updateBoneToCompute, which clears the flag.
	bool recompute = _BoneToComputeDirty;
	updateBoneToCompute();
	if (CChanMixer *mixer = getChannelMixer())
		mixer->eval(true, evalDate);

	// Near the next level's distance, the bones it drops are blended into their fathers.
	float interpolation = 1.f;
	bool blend = false;
	if (_CurLod + 1 < shape->getNumLods() && _LodInterpMultiplier > 0)
	{
		// With the next level at 20 and a multiplier of 2, a camera at 19.8 gives 0.4, one at 19.5
		// or nearer gives 1 and no blend. The factor nears 0 as the level changes, so the bone
		// already matches its father when it is dropped.
		interpolation = std::max(0.f, (shape->getLod(_CurLod + 1).Distance - cameraDistance) * _LodInterpMultiplier);
		blend = interpolation < 1.f;
		if (!blend)
			interpolation = 1.f;
	}
	// Leaving the blend zone also counts as a change, so the last blended matrices are replaced by
	// unblended ones.
	if (interpolation != _CurLodInterp)
	{
		_CurLodInterp = interpolation;
		recompute = true;
	}

	if (isTouched(BonesOwnerBit) || recompute)
	{
		const CMatrix &world = getWorldMatrix();
		// The list follows bone order, so a father is computed and blended before its sons. In a
		// chain of dropped bones, each blends into a father that has itself been blended.
		for (const CBoneCompute &entry : _BoneToCompute)
		{
			entry.Bone->compute(entry.Father, world);
			if (blend && entry.MustInterpolate)
				entry.Bone->interpolateBoneSkinMatrix(entry.Father->getBoneSkinMatrix(), interpolation);
		}
		clearFlag(BonesOwnerBit);
	}
}

// Chooses between skins and LOD character, at most once per clip date, so repeated visits in one
// pass agree. A zero _LodCharacterDistance or a negative shape id turns the character off, and a
// distance exactly at the limit still shows the skins.
void CSkeletonModel::computeDisplayLodCharacterPriority(const CVector &cameraPos, sint64 clipDate)
{
	if (_LastLodCharacterCheckDate >= clipDate)
		return;
	const bool wasDisplayed = _DisplayedAsLodCharacter;
	_DisplayedAsLodCharacter = false;
	if (_LodCharacterDistance != 0.f && _CLodShapeId >= 0)
	{
		const auto *hrcObs = dynamic_cast<const CTransformHrcObs *>(getHrcObs());
		// A skeleton carried by another is measured from the ancestor's position, so skeletons
		// with equal switch distances change together, such as a rider and its mount.
		const CSkeletonModel *ancestor =
		    hrcObs && hrcObs->_AncestorSkeletonModel ? hrcObs->_AncestorSkeletonModel : this;
		const CVector position = ancestor->getWorldMatrix().getPos();
		_DisplayedAsLodCharacter = (position - cameraPos).norm() > _LodCharacterDistance;
	}
	// The switch changes which bones need computing, so the list has to be rebuilt.
	if (_DisplayedAsLodCharacter != wasDisplayed)
		_BoneToComputeDirty = true;
	_LastLodCharacterCheckDate = clipDate;
}

// ---------------------------------------------------------------------------------------------------------------------
// Skins and stuck objects

void CSkeletonModel::updateSkinRenderLists()
{
	if (!_SkinToRenderDirty)
		return;
	_SkinToRenderDirty = false;

	_LevelDetail.MinTriangles = 0;
	_LevelDetail.MaxTriangles = 0;
	// With _ComputeLevelDetail off, the distances already set are kept while the triangle counts
	// are still summed.
	if (_ComputeLevelDetail)
		_LevelDetail.DistanceFinest = _LevelDetail.DistanceMiddle = _LevelDetail.DistanceCoarsest = 0.f;
	_OpaqueSkins.clear();
	_TransparentSkins.clear();
	_AnimDetailSkins.clear();
	for (CTransform *skin : _Skins)
	{
		const auto *shapeSkin = dynamic_cast<const CTransformShape *>(skin);
		if (const CLevelDetail *detail = shapeSkin ? shapeSkin->getLevelDetail() : nullptr)
		{
			// Two skins with ranges 100 to 1000 and 200 to 1500 give the skeleton 300 to 2500. The
			// distances take the largest value among the skins instead of a sum.
			_LevelDetail.MinTriangles += detail->MinTriangles;
			_LevelDetail.MaxTriangles += detail->MaxTriangles;
			if (_ComputeLevelDetail)
			{
				_LevelDetail.DistanceFinest = std::max(_LevelDetail.DistanceFinest, detail->DistanceFinest);
				_LevelDetail.DistanceMiddle = std::max(_LevelDetail.DistanceMiddle, detail->DistanceMiddle);
				_LevelDetail.DistanceCoarsest = std::max(_LevelDetail.DistanceCoarsest, detail->DistanceCoarsest);
			}
		}
		// Transparent is tested first, so a skin with both flags is drawn once by this skeleton,
		// in the transparent pass.
		if (skin->getStateFlag(IsTransparent))
			_TransparentSkins.push_back(skin);
		else if (skin->getStateFlag(IsOpaque))
			_OpaqueSkins.push_back(skin);
		if (skin->getStateFlag(IsAnimDetailable))
			_AnimDetailSkins.push_back(skin);
	}
	setStateFlag(IsTransparent, !_TransparentSkins.empty());
	if (_ComputeLevelDetail)
	{
		if (_LevelDetail.MaxTriangles > 0)
			_LevelDetail.compileCurve();
		else
			_LevelDetail = CLevelDetail();
	}
}

// Interpolates linearly between the summed limits: with 300 and 2500, a level of 0.5 gives 1400.
// Needs the totals from updateSkinRenderLists.
float CSkeletonModel::getNumTriangles(float distance)
{
	const float minFaces = float(_LevelDetail.MinTriangles);
	const float maxFaces = float(_LevelDetail.MaxTriangles);
	return minFaces + (maxFaces - minFaces) * _LevelDetail.getLevelFromDistance(distance);
}

bool CSkeletonModel::bindSkin(CTransform *skin)
{
	kvassert(skin);
	if (!skin || skin == this || !skin->isSkinnable())
		return false;
	// A model has one father skeleton at a time; leaving the old one first returns its bone usage
	// and links.
	if (skin->_FatherSkeletonModel)
		skin->_FatherSkeletonModel->detachModel(skin);
	// The skin binds its bones to this skeleton when it is told it is skinned.
	skin->_FatherSkeletonModel = this;
	skin->setIsSkinned(true);
	_Skins.insert(skin);

	// The skin follows the skeleton; the skeleton runs its passes, so the clip pass and the update list leave it.
	if (HrcTrav)
		HrcTrav->link(this, skin);
	if (ClipTrav)
		while (IModel *father = ClipTrav->getFirstFather(skin))
			ClipTrav->unlink(father, skin);
	skin->unlinkFromUpdateList();

	_SkinToRenderDirty = true;
	_CLodVertexColorDirty = true;
	return true;
}

// Attaches a model to one bone. Unlike a skin, it keeps its own place in the clip traversal and
// the update list; just its hierarchy link moves here.
void CSkeletonModel::stickObject(CTransform *model, uint32 boneId, bool forceCLod)
{
	kvassert(model);
	if (!model || model == this || boneId >= Bones.size())
		return;
	if (model->_FatherSkeletonModel)
		model->_FatherSkeletonModel->detachModel(model);
	model->_FatherSkeletonModel = this;
	// Bone and forceCLod are stored on the model because detachModel needs both to lower the same
	// counters.
	model->_FatherBoneId = sint32(boneId);
	model->_ForceCLodSticked = forceCLod;
	_StickedObjects.insert(model);
	incForcedBoneUsageAndParents(boneId, forceCLod);
	if (HrcTrav)
		HrcTrav->link(this, model);
	_CLodVertexColorDirty = true;
}

// Undoes bindSkin or stickObject. A model that belongs to another skeleton, or to none, is left
// alone.
void CSkeletonModel::detachModel(CTransform *tr)
{
	kvassert(tr);
	if (!tr || tr->_FatherSkeletonModel != this)
		return;
	_StickedObjects.erase(tr);
	_Skins.erase(tr);
	// Remembered now because setIsSkinned(false) clears the state that the relinking below depends
	// on.
	const bool skinned = tr->isSkinned();
	if (skinned)
		tr->setIsSkinned(false);
	else
		decForcedBoneUsageAndParents(uint32(tr->_FatherBoneId), tr->_ForceCLodSticked);
	// Cleared after the skin is told it is no longer skinned, so it can still reach this skeleton
	// during that call.
	tr->_FatherSkeletonModel = nullptr;
	tr->_ForceCLodSticked = false;

	kvassertAs(HrcTrav && ClipTrav, "HrcTrav && ClipTrav");
	if (HrcTrav)
		HrcTrav->link(nullptr, tr);
	// A stuck object never lost its clip and update links, so only a skin gets them back.
	if (skinned)
	{
		if (ClipTrav)
			ClipTrav->link(nullptr, tr);
		tr->linkToUpdateList();
		_SkinToRenderDirty = true;
	}
	_CLodVertexColorDirty = true;
}

void CSkeletonModel::renderSkins(CRenderTrav *renderTrav)
{
	IDriver *drv = renderTrav->getDriver();
	kvassert(drv);
	if (!drv)
		return;

	float alpha = 1.f;
	const float minFaces = float(_LevelDetail.MinTriangles);
	const float maxFaces = float(_LevelDetail.MaxTriangles);
	// Turns the balanced triangle count into a detail factor: 1400 in a range of 300 to 2500 gives
	// 0.5. Equal limits keep 1 and avoid a division by zero.
	if (minFaces < maxFaces)
		alpha = std::clamp((_NumTrianglesAfterLoadBalancing - minFaces) / (maxFaces - minFaces), 0.f, 1.f);

	// Skinned normals are blended, not renormalised: the driver renormalises them while the skins are drawn.
	struct CForceNormalizeGuard
	{
		explicit CForceNormalizeGuard(IDriver *driver) : Driver(driver), Was(driver->isNormalizationForced())
		{
			Driver->forceNormalize(true);
		}
		~CForceNormalizeGuard() { Driver->forceNormalize(Was); }
		IDriver *Driver;
		bool Was;
	} normalize(drv);

	const bool opaquePass = renderTrav->isCurrentPassOpaque();
	// Lighting is chosen in the opaque pass and reused as it stands in the transparent one. A
	// carried skeleton takes its ancestor's light, so both are lit alike.
	if (opaquePass)
	{
		const auto *hrcObs = dynamic_cast<const CTransformHrcObs *>(getHrcObs());
		const CSkeletonModel *ancestor = hrcObs ? hrcObs->_AncestorSkeletonModel : nullptr;
		_LightContribution = ancestor ? &ancestor->getLightContribution() : &getLightContribution();
		_LightUseLocalAttenuation = false;
	}
	changeLightSetup(renderTrav);
	drv->setModelMatrix(getWorldMatrix());
	renderSkinList(opaquePass ? _OpaqueSkins : _TransparentSkins, alpha, renderTrav);
}

// Draws skins one by one, or packs those that support grouping into a shared vertex buffer and
// draws them in batches. Other skins are drawn straight away, ahead of the groups.
void CSkeletonModel::renderSkinList(const std::vector<CTransform *> &skins, float alpha, CRenderTrav *renderTrav)
{
	CMeshSkinManager *stream = renderTrav ? renderTrav->getMeshSkinManager() : nullptr;
	if (!stream || !stream->enabled())
	{
		for (CTransform *skin : skins)
			skin->renderSkin(alpha);
		return;
	}

	_GroupedSkins.clear();
	for (CTransform *skin : skins)
		if (skin->supportSkinGrouping())
			_GroupedSkins.push_back(skin);
		else
			skin->renderSkin(alpha);
	// Runs parallel to _GroupedSkins: each entry is the first vertex of that skin within its
	// batch.
	_GroupedSkinBases.resize(_GroupedSkins.size());

	const uint32 vertexSize = stream->getVertexSize();
	const uint32 maxVertices = stream->getMaxVertices();
	size_t first = 0;
	while (first < _GroupedSkins.size())
	{
		uint8 *vertices = stream->lock();
		if (!vertices)
			return;
		uint32 used = 0;
		size_t end = first;
		for (; end < _GroupedSkins.size(); ++end)
		{
			// With room for 1000 vertices and skins of 400, 500 and 300, the first two get bases 0
			// and 400. The third finds 100 left, returns a negative count and opens the next batch
			// at base 0.
			const sint32 written = _GroupedSkins[end]->renderSkinGroupGeom(alpha, maxVertices - used,
			                                                               vertices + size_t(used) * vertexSize);
			if (written < 0)
				break;
			_GroupedSkinBases[end] = used;
			used += uint32(written);
		}
		stream->unlock();

		// A skin that does not fit even into an empty buffer is drawn alone, from its own vertices.
		if (end == first)
		{
			_GroupedSkins[first++]->renderSkin(alpha);
			continue;
		}
		// Primitives are issued after the buffer is unlocked and activated, and the swap waits
		// until the whole batch has been drawn.
		stream->activate();
		for (size_t k = first; k < end; ++k)
			_GroupedSkins[k]->renderSkinGroupPrimitives(_GroupedSkinBases[k]);
		stream->swapBuffer();
		first = end;
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// LOD character

namespace
{

/// The sun's light on a model that receives that share of it (255 all), over the sun's ambient.
CRGBA sunLitColor(const CScene &scene, uint8 sunContribution)
{
	const CRGBA diffuse = scene.getSunDiffuse();
	const CRGBA ambient = scene.getSunAmbient();
	// A share of 255 becomes 127, so a diffuse byte of 200 gives (200 * 127) >> 8 = 99, and an
	// ambient of 40 brings it to 139. The sum is capped at 255 before narrowing, which would
	// otherwise wrap it.
	const uint32 sun = sunContribution / 2;
	const auto lit = [sun](uint8 diffuseByte, uint8 ambientByte)
	{ return uint8(std::min<uint32>(255, ((diffuseByte * sun) >> 8) + ambientByte)); };
	return CRGBA(lit(diffuse.R, ambient.R), lit(diffuse.G, ambient.G), lit(diffuse.B, ambient.B), 255);
}

} // namespace

// Rebuilds the LOD character's vertex colors from the mean colors of the skins and stuck objects,
// spread over the bones they use. Without a usable shape the old colors stay.
void CSkeletonModel::computeLodTexture(const CLodCharacterManager &manager)
{
	if (_CLodShapeId < 0)
		return;
	const CLodCharacterShape *shape = manager.getShapeById(uint32(_CLodShapeId));
	if (!shape)
		return;

	std::vector<CLodColorAccumulator> accumulators;
	shape->startColorAccumulation(accumulators);
	// Maps skeleton bones to LOD shape bones by name, once, so skins sharing a bone do not repeat
	// the lookup. Bones with no match contribute nothing.
	std::vector<sint32> lodBoneOf(Bones.size());
	for (size_t j = 0; j < Bones.size(); ++j)
		lodBoneOf[j] = shape->findBoneId(Bones[j].getBoneName());
	const auto accumulate = [&](sint32 boneId, CRGBA color)
	{
		if (boneId >= 0 && size_t(boneId) < lodBoneOf.size() && lodBoneOf[size_t(boneId)] >= 0)
			shape->accumulateBoneColor(uint32(lodBoneOf[size_t(boneId)]), color, accumulators);
	};

	for (CTransform *skin : _Skins)
		if (const std::vector<sint32> *bones = skin->getSkinBoneUsage())
			for (const sint32 boneId : *bones)
				accumulate(boneId, skin->getMeanColor());
	for (CTransform *stuck : _StickedObjects)
		accumulate(stuck->getFatherBoneId(), stuck->getMeanColor());
	shape->finishColorAccumulation(accumulators, _CLodVertexColors);
}

// Adds this skeleton to the open batch of LOD characters instead of drawing it directly. The shape
// id was found non-negative when the clip pass chose this display.
void CSkeletonModel::renderCLod(CRenderTrav *renderTrav)
{
	CScene *scene = getScene();
	IDriver *drv = renderTrav->getDriver();
	if (!scene || !drv)
		return;
	const auto *hrcObs = dynamic_cast<const CTransformHrcObs *>(getHrcObs());
	const CSkeletonModel *ancestor = hrcObs ? hrcObs->_AncestorSkeletonModel : nullptr;
	const CModelLightContribution &contribution = ancestor ? ancestor->getLightContribution() : getLightContribution();
	const CRGBA color = sunLitColor(*scene, contribution.SunContribution);

	CLodCharacterManager *mngr = scene->getLodCharacterManager();
	if (_CLodVertexColorDirty)
	{
		// Colors are refreshed here, on first use after a change, so a skeleton shown with its
		// skins does not pay for them.
		computeLodTexture(*mngr);
		_CLodVertexColorDirty = false;
	}

	kvassert(mngr->isRendering());
	if (!mngr->isRendering())
		return;
	const uint32 shapeId = uint32(_CLodShapeId);
	if (!mngr->addCharacterToRender(shapeId, _CLodAnimId, _CLodAnimTime, _CLodWrapMode, getWorldMatrix(),
	                                _CLodVertexColors, color))
	{
		// The batch is full: draw it and start the next one with this character.
		mngr->flushRender();
		mngr->startRender(drv, renderTrav->CamPos);
		mngr->addCharacterToRender(shapeId, _CLodAnimId, _CLodAnimTime, _CLodWrapMode, getWorldMatrix(),
		                           _CLodVertexColors, color);
	}
}

void CSkeletonModelClipObs::traverse(IObs *caller)
{
	CTransformShapeClipObs::traverse(caller);
	// A hidden skeleton skips this work; its dirty flag stays raised until it is seen again.
	if (!Visible)
		return;
	auto *skeleton = static_cast<CSkeletonModel *>(Model);
	auto *clipTrav = static_cast<CClipTrav *>(Trav);
	skeleton->computeDisplayLodCharacterPriority(clipTrav->CamPos, sint64(clipTrav->PassCounter));
	skeleton->updateSkinRenderLists();
}

void CSkeletonModelRenderObs::traverse(IObs *caller)
{
	(void)caller;
	CHierarchicalTimerGuard guard(TimerSkeletonRender);
	auto *skeleton = static_cast<CSkeletonModel *>(Model);
	auto *renderTrav = static_cast<CRenderTrav *>(Trav);
	// The LOD character batch is open during the opaque pass only; a skeleton with transparent skins is also
	// visited in the transparent pass, where its character is already drawn.
	if (!skeleton->isDisplayedAsLodCharacter())
		skeleton->renderSkins(renderTrav);
	else if (renderTrav->isCurrentPassOpaque())
		skeleton->renderCLod(renderTrav);
}

void CSkeletonModelAnimDetailObs::traverse(IObs *caller)
{
	(void)caller;
	// The distance below is taken from the world matrix, so a skeleton stuck to another must
	// update its own first.
	updateSkeletonChildWorldMatrix();
	auto *skeleton = static_cast<CSkeletonModel *>(Model);
	const auto *clipTrav = static_cast<const CClipTrav *>(ClipObs ? ClipObs->Trav : nullptr);
	const CVector cameraPos = clipTrav ? clipTrav->CamPos : CVector(0, 0, 0);
	const float distance = (cameraPos - skeleton->getWorldMatrix().getPos()).norm();
	skeleton->animateBones(distance, static_cast<CAnimDetailTrav *>(Trav)->getPassCounter());
	// Skins go after the bones, so their own detail step sees this pass's matrices.
	for (CTransform *skin : skeleton->getAnimDetailSkins())
		if (IObs *obs = skin->getObs(AnimDetailTravId))
			obs->traverse(nullptr);
}

// ---------------------------------------------------------------------------------------------------------------------
// The skeleton shape's instance

CTransformShape *CSkeletonShape::createInstance(CScene &scene)
{
	auto *skeleton = static_cast<CSkeletonModel *>(scene.createModel(SkeletonModelId));
	if (!skeleton)
		return nullptr;
	skeleton->Shape = this;
	// Compute entries hold pointers into Bones, so the array must not grow or move once bone lists
	// have been built.
	skeleton->Bones.reserve(_Bones.size());
	for (CBoneBase &boneBase : _Bones)
	{
		skeleton->Bones.push_back(CBone(&boneBase));
		skeleton->Bones.back().setFather(skeleton, CSkeletonModel::BonesOwnerBit);
	}
	// Has to follow the loop, because the usage array is sized from Bones.
	skeleton->initBoneUsages();
	skeleton->setLoadBalancingGroup("Global");
	return skeleton;
}

} // namespace KV3D
