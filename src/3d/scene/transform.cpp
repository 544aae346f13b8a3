/*
 * Keeps a scene node's matrix, visibility, lighting and animation links, and passes their changes
 * on to the traversals. A change of matrix or visibility sets bits in TouchObs, and the hierarchy
 * observer reads one of them before it copies the local state. Freezing is spread over two calls
 * of update, with a hierarchy pass meant to fall between them. Lighting works by a flag:
 * resetLighting drops the chosen lights and raises it, and the light observer picks new ones and
 * lowers it.
 */
#include "kiv/3d/scene/transform.h"

#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/3d/animation/track_default.h"
#include "kiv/3d/scene/light_trav.h"
#include "kiv/3d/scene/load_balancing_trav.h"
#include "kiv/3d/scene/root_model.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/transform_light_obs.h"
#include "kiv/3d/scene/transform_obs.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

namespace
{

// The values of a transform that no animation drives.
struct CDefaultTracks
{
	CTrackDefaultVector Pos{CVector(0, 0, 0)};
	CTrackDefaultVector RotEuler{CVector(0, 0, 0)};
	CTrackDefaultQuat RotQuat{CQuat::Identity};
	CTrackDefaultVector Scale{CVector(1, 1, 1)};
	CTrackDefaultVector Pivot{CVector(0, 0, 0)};
};

// Built on the first call and shared by all transforms, so a change to one of these tracks would
// reach every model that uses it.
CDefaultTracks &defaultTracks()
{
	static CDefaultTracks tracks;
	return tracks;
}

} // namespace

void CTransform::registerBasic()
{
	CMOT::registerModel(TransformId, CClassId::Null, CTransform::creator);
	CMOT::registerObs(HrcTravId, TransformId, CTransformHrcObs::creator);
	CMOT::registerObs(ClipTravId, TransformId, CTransformClipObs::creator);
	CMOT::registerObs(AnimDetailTravId, TransformId, CTransformAnimDetailObs::creator);
	CMOT::registerObs(LightTravId, TransformId, CTransformLightObs::creator);
	CMOT::registerObs(RenderTravId, TransformId, CTransformRenderObs::creator);
}

CTransform::CTransform()
{
	TouchObs.resize(2);
}

CTransform::~CTransform()
{
	if (_FatherSkeletonModel)
	{
		// Skins are detached by their skeleton before they die. One that was not is detached all the same, or the
		// skeleton would keep a dead skin in its lists.
		if (isSkinned())
			kvstop;
		_FatherSkeletonModel->detachModel(this);
	}
	// Lights keep lists of the models they light, so the model leaves those lists before it dies.
	resetLighting();
	// A default iterator in the first slot stands for a model that was not filed in the grid.
	if (_LightingGridEntry[0] != CLightInfluenceManager::TModelGrid::CIterator())
		if (auto *lightTrav = _LightObs ? dynamic_cast<CLightTrav *>(_LightObs->Trav) : nullptr)
			_LightingGridEntry = lightTrav->LightingManager.eraseModel(_LightingGridEntry);
	// The mixer belongs to the model only under this flag; otherwise it is left to its owner.
	if (getStateFlag(IsAnimDetailableOwnsChanMixer))
		delete _ChannelMixer.get();
	_ChannelMixer = nullptr;
}

void CTransform::initModel()
{
	// Until a traversal has its transform observer, the model may meet a default one there.
	_HrcObs = dynamic_cast<IBaseHrcObs *>(getObs(HrcTravId));
	_ClipObs = dynamic_cast<IBaseClipObs *>(getObs(ClipTravId));
	_LightObs = dynamic_cast<IBaseLightObs *>(getObs(LightTravId));
}

// A plain transform has no extent, so its box is a single point at the local origin.
void CTransform::getAABBox(CAxisBox &box) const
{
	box = CAxisBox(CVector(0, 0, 0), CVector(0, 0, 0));
}

void CTransform::update()
{
	// Recomputes when the matrix is newer than the last one seen, say date 8 against a stored 5,
	// or when needCompute asks for it. Storing the date after updateMatrix keeps the same change
	// from being handled twice.
	if (sint64(getMatrixDate()) > _LastTransformableMatrixDate || needCompute())
	{
		updateMatrix();
		_LastTransformableMatrixDate = sint64(getMatrixDate());
		TouchObs.set(0, true);
		TouchObs.set(1, true);
	}

	// Freezing advances by one state per call: Request becomes Ready in this call, and Ready
	// becomes Enabled in the next. The else keeps both steps from happening at once.
	if (_FreezeHRCState == FreezeHRCStateRequest)
	{
		_FreezeHRCState = FreezeHRCStateReady;
	}
	else if (_FreezeHRCState == FreezeHRCStateReady)
	{
		// The world matrix was computed in the pass between: the hierarchy pass need not reach the model again.
		CScene *scene = getScene();
		ITrav *hrcTrav = _HrcObs ? _HrcObs->Trav : nullptr;
		// Only a model that hangs directly from the hierarchy root moves under the skipped root; a
		// child stays with its father.
		if (scene && hrcTrav && scene->getSkipModelRoot() && hrcTrav->getFirstFather(this) == hrcTrav->getRoot())
			hrcTrav->link(scene->getSkipModelRoot(), this);
		unlinkFromUpdateList();
		// A frozen lit model is filed where it stands, for the dynamic lights that will reach it.
		if (getStateFlag(IsFinalLightable))
			if (auto *lightTrav = _LightObs ? dynamic_cast<CLightTrav *>(_LightObs->Trav) : nullptr)
			{
				// An old entry is erased first, so that the model is not filed twice.
				if (_LightingGridEntry[0] != CLightInfluenceManager::TModelGrid::CIterator())
					_LightingGridEntry = lightTrav->LightingManager.eraseModel(_LightingGridEntry);
				_LightingGridEntry = lightTrav->LightingManager.insertModel(this);
			}
		_FreezeHRCState = FreezeHRCStateEnabled;
	}
}

// Only a model in the Disabled state can start, so repeated calls have no effect. The model goes
// on the update list because update is what carries the request through to Enabled.
void CTransform::freezeHRC()
{
	if (_FreezeHRCState != FreezeHRCStateDisabled)
		return;
	_FreezeHRCState = FreezeHRCStateRequest;
	if (auto *hrcObs = dynamic_cast<CTransformHrcObs *>(_HrcObs))
	{
		hrcObs->Frozen = true;
		// Without this flag the hierarchy pass would clear Frozen in the children whenever this
		// observer is itself not frozen.
		hrcObs->DontUnfreezeChildren = true;
	}
	linkToUpdateList();
}

void CTransform::touchVisibility()
{
	TouchObs.set(0, true);
	TouchObs.set(1, true);
}

void CTransform::hide()
{
	if (_Visibility == IBaseHrcObs::Hide)
		return;
	touchVisibility();
	_Visibility = IBaseHrcObs::Hide;
}

void CTransform::show()
{
	if (_Visibility == IBaseHrcObs::Show)
		return;
	touchVisibility();
	_Visibility = IBaseHrcObs::Show;
}

const CMatrix &CTransform::getWorldMatrix() const
{
	return _HrcObs ? _HrcObs->WorldMatrix : CMatrix::Identity;
}

// Takes the model off the lists of its lights and asks for a new choice. PointLight ends at its
// first null entry, and frozen static lights sit at the front and stay: with 2 of them, the slots
// from 2 on are unregistered and slot 2 becomes the new end. While the flag is up there is nothing
// more to drop, so a second call returns at once.
void CTransform::resetLighting()
{
	if (getStateFlag(IsNeedUpdateLighting))
		return;
	CModelLightContribution &contribution = _LightContribution;
	const uint first = contribution.FrozenStaticLightSetup ? contribution.NumFrozenStaticLight : 0;
	for (uint i = first; i < KV3D_MAX_LIGHT_CONTRIBUTION && contribution.PointLight[i]; ++i)
		contribution.PointLight[i]->removeLightedModel(contribution.LightIterator[i]);
	if (first < KV3D_MAX_LIGHT_CONTRIBUTION)
		contribution.PointLight[first] = nullptr;
	setStateFlag(IsNeedUpdateLighting, true);
}

void CTransform::setLoadBalancingGroup(const std::string &name)
{
	auto *obs = dynamic_cast<IBaseLoadBalancingObs *>(getObs(LoadBalancingTravId));
	kvassert(obs);
	auto *trav = obs ? dynamic_cast<CLoadBalancingTrav *>(obs->Trav) : nullptr;
	kvassert(trav);
	if (trav)
		obs->LoadBalancingGroup = trav->getOrCreateGroup(name);
}

void CTransform::setIsLightable(bool lightable)
{
	setStateFlag(IsLightable, lightable);
	// Both flags must be up; the observers test only this combined one.
	setStateFlag(IsFinalLightable, getStateFlag(IsLightable) && getStateFlag(IsUserLightable));
}

void CTransform::updateAnimDetailable()
{
	setStateFlag(IsAnimDetailable, _ChannelMixer.get() || getStateFlag(IsForceAnimDetail));
}

void CTransform::markFatherSkinListsDirty()
{
	if (!isSkinned())
		return;
	kvassert(_FatherSkeletonModel);
	if (_FatherSkeletonModel)
		_FatherSkeletonModel->dirtSkinRenderLists();
}

void CTransform::setIsForceAnimDetail(bool force)
{
	setStateFlag(IsForceAnimDetail, force);
	updateAnimDetailable();
	markFatherSkinListsDirty();
}

void CTransform::registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix)
{
	CChanMixer *current = _ChannelMixer;
	// An owned mixer is deleted only when a different one replaces it. Registering the same one
	// again keeps both the mixer and its ownership.
	if (getStateFlag(IsAnimDetailableOwnsChanMixer) && current != chanMixer)
	{
		delete current;
		setStateFlag(IsAnimDetailableOwnsChanMixer, false);
	}
	_ChannelMixer = chanMixer;
	updateAnimDetailable();
	markFatherSkinListsDirty();
	// The ids from PosValue to PivotValue are registered as one run, so a new value must lie
	// between them and get its own case in getDefaultTrack.
	for (uint32 valueId = PosValue; valueId <= PivotValue; ++valueId)
		addValue(chanMixer, valueId, OwnerBit, prefix, false);
}

ITrack *CTransform::getDefaultTrack(uint32 valueId)
{
	CDefaultTracks &tracks = defaultTracks();
	switch (valueId)
	{
	case PosValue: return &tracks.Pos;
	case RotEulerValue: return &tracks.RotEuler;
	case RotQuatValue: return &tracks.RotQuat;
	case ScaleValue: return &tracks.Scale;
	case PivotValue: return &tracks.Pivot;
	default: kvstop; return nullptr;
	}
}

// Composes the world matrix outside the hierarchy pass. A skin is left alone, a model stuck to a
// bone follows that bone, and another model follows its first father, whose own world matrix must
// already be current.
void CTransform::updateWorldMatrix()
{
	if (isSkinned() || !_HrcObs)
		return;
	if (_FatherSkeletonModel)
	{
		_HrcObs->WorldMatrix = _FatherSkeletonModel->getBoneWorldMatrix(_FatherBoneId) * _HrcObs->LocalMatrix;
		return;
	}
	IObs *father = _HrcObs->getFirstFather();
	auto *fatherTransform = father ? dynamic_cast<CTransform *>(father->Model) : nullptr;
	if (fatherTransform)
		_HrcObs->WorldMatrix = fatherTransform->getWorldMatrix() * _HrcObs->LocalMatrix;
	else
		_HrcObs->WorldMatrix = _HrcObs->LocalMatrix;
}

CScene *CTransform::getScene() const
{
	return dynamic_cast<CScene *>(getOwner());
}

} // namespace KV3D
