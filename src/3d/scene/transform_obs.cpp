/*
 * Carries transforms through the hierarchy, clip and animation detail passes. The hierarchy pass
 * turns local matrices and visibilities into world ones, finds the skeleton above each model, and
 * moves models under a skeleton to a separate clip group. The clip pass then reads those results
 * and queues the visible observers for the passes that follow. For models under a skeleton, the
 * world matrix is composed in the animation detail pass instead, from the bone or father they
 * follow.
 */
#include "kiv/3d/scene/transform_obs.h"

#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/3d/scene/anim_detail_trav.h"
#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/light_trav.h"
#include "kiv/3d/scene/load_balancing_trav.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

// ---------------------------------------------------------------------------------------------------------------------
// Hierarchy

void CTransformHrcObs::update()
{
	auto *model = static_cast<CTransform *>(Model);
	// CTransform raises bit 1 on a change of matrix or visibility; an untouched model keeps its
	// local state and date.
	if (!model->TouchObs.get(1))
		return;
	model->updateMatrix();
	LocalMatrix = model->getMatrix();
	LocalVis = model->getVisibility();
	// Dating the local state lets updateWorld see that it is newer than the world matrix.
	LocalDate = sint64(static_cast<CHrcTrav *>(Trav)->getPassCounter());
	Frozen = false;
}

void CTransformHrcObs::traverse(IObs *caller)
{
	kvassertAs(!caller || dynamic_cast<IBaseHrcObs *>(caller), "!caller || dynamic_cast<IBaseHrcObs*>(caller)");
	updateWorld(dynamic_cast<IBaseHrcObs *>(caller));
	for (IObs *son : SonList)
		son->traverse(this);
}

// Derives the world state from the father's, so the father must be done first. Dates decide
// whether the matrix is stale: once the father's WorldDate is 12, a child still at 9 recomputes
// and takes the current pass as its own date, so the change runs down the branch.
void CTransformHrcObs::updateWorld(IBaseHrcObs *caller)
{
	auto *model = static_cast<CTransform *>(Model);
	const CMatrix *parentWorld = &CMatrix::Identity;
	bool parentVis = true;
	sint64 parentDate = -1;
	if (caller)
	{
		parentWorld = &caller->WorldMatrix;
		parentVis = caller->WorldVis;
		parentDate = caller->WorldDate;
		if (auto *transformCaller = dynamic_cast<CTransformHrcObs *>(caller))
		{
			// A father that is not frozen sets its children in motion too, unless freezeHRC told
			// it to leave them.
			if (!transformCaller->Frozen && !transformCaller->DontUnfreezeChildren)
				Frozen = false;
			// The father's ancestor takes precedence, so a model nested under several skeletons
			// gets the outermost one.
			_AncestorSkeletonModel = transformCaller->_AncestorSkeletonModel ? transformCaller->_AncestorSkeletonModel
			                                                                 : model->getSkeletonModel();
		}
		else
		{
			_AncestorSkeletonModel = model->getSkeletonModel();
		}
	}
	else
	{
		_AncestorSkeletonModel = nullptr;
	}

	// Models under a skeleton take their world matrix from the anim-detail pass.
	if ((LocalDate > WorldDate || parentDate > WorldDate) && !_AncestorSkeletonModel)
	{
		WorldMatrix = *parentWorld * LocalMatrix;
		auto *hrcTrav = static_cast<CHrcTrav *>(Trav);
		WorldDate = sint64(hrcTrav->getPassCounter());
		// A frozen model may still be recomputed, but it is not reported as moving.
		if (!Frozen)
			hrcTrav->addMovingModel(model);
		// A model that moved chooses its lights again.
		if (model->getStateFlag(CTransform::IsFinalLightable))
			model->resetLighting();
	}

	// An explicit Show wins over a hidden father; only a model set to neither Show nor Hide
	// inherits.
	switch (LocalVis)
	{
	case Show: WorldVis = true; break;
	case Hide: WorldVis = false; break;
	default: WorldVis = parentVis; break;
	}
	updateClipTravForAncestorSkeleton();
}

void CTransformHrcObs::updateClipTravForAncestorSkeleton()
{
	auto *clipTrav = static_cast<CClipTrav *>(ClipObs ? ClipObs->Trav : nullptr);
	IModel *group = clipTrav ? clipTrav->getSecondClipRoot() : nullptr;
	// A skin stays out of the clip graph: its skeleton clips, animates and draws it.
	if (!group || static_cast<CTransform *>(Model)->isSkinned())
		return;
	if (_AncestorSkeletonModel && !_AncestorSkeletonModelLinked)
	{
		// All fathers are removed, so that the group is the only path by which the clip pass
		// reaches the model.
		while (IModel *father = clipTrav->getFirstFather(Model))
			clipTrav->unlink(father, Model);
		clipTrav->link(group, Model);
		// Remembering the move limits the relinking to the pass in which the skeleton appears or
		// goes.
		_AncestorSkeletonModelLinked = true;
	}
	else if (!_AncestorSkeletonModel && _AncestorSkeletonModelLinked)
	{
		// A model that has since been linked elsewhere keeps its links.
		if (clipTrav->getNumFathers(Model) == 1 && clipTrav->getFirstFather(Model) == group)
		{
			clipTrav->unlink(group, Model);
			clipTrav->link(nullptr, Model);
		}
		_AncestorSkeletonModelLinked = false;
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Clip

void CTransformClipObs::traverse(IObs *caller)
{
	kvassertAs(!caller || dynamic_cast<IBaseClipObs *>(caller), "!caller || dynamic_cast<IBaseClipObs*>(caller)");
	auto *clipTrav = static_cast<CClipTrav *>(Trav);
	auto *model = static_cast<CTransform *>(Model);
	const sint64 date = sint64(clipTrav->PassCounter);
	// A model under several fathers is tested once a pass, but may still be found visible through a later one.
	if (date == Date && Visible)
		return;
	Date = date;
	Visible = false;

	auto *hrcObs = dynamic_cast<CTransformHrcObs *>(HrcObs);
	CSkeletonModel *ancestor = hrcObs ? hrcObs->_AncestorSkeletonModel : nullptr;
	if (HrcObs && HrcObs->WorldVis)
	{
		if (ancestor)
		{
			// The skeleton must have been clipped earlier in this pass, or its flag would still be
			// that of a previous one.
			IBaseClipObs *skeletonClip = ancestor->getClipObs();
			Visible = skeletonClip && skeletonClip->Visible;
			if (!Visible)
			{
				// Sons are visited even when this model is hidden, since each makes its own test.
				for (IObs *son : SonList)
					son->traverse(this);
				return;
			}
			// While the skeleton is displayed as a LOD character, a model attached to it is left
			// out unless it is forced to stay.
			if (CSkeletonModel *father = model->getSkeletonModel())
				if (father->isDisplayedAsLodCharacter() && !model->getForceCLodSticked())
					Visible = false;
		}
		else
		{
			Visible = clip(static_cast<IBaseClipObs *>(caller));
		}
	}

	if (Visible)
	{
		clipTrav->addVisibleObs(this);
		// A model under a skeleton is not queued for lighting here: a shape there is rendered with
		// the skeleton's light contribution.
		if (!ancestor)
		{
			auto *lightObs = dynamic_cast<IBaseLightObs *>(getObs(LightTravId));
			if (model->getStateFlag(CTransform::IsFinalLightable) && lightObs && clipTrav->LightTrav)
				clipTrav->LightTrav->appendVisibleObs(lightObs);
			if (model->getStateFlag(CTransform::IsAnimDetailable) && AnimDetailObs && clipTrav->AnimDetailTrav)
				clipTrav->AnimDetailTrav->appendVisibleObs(AnimDetailObs);
		}
		if (model->getStateFlag(CTransform::IsLoadBalancable) && LoadBalancingObs && clipTrav->LoadBalancingTrav)
			clipTrav->LoadBalancingTrav->appendVisibleObs(LoadBalancingObs);
		if (model->getStateFlag(CTransform::IsRenderable) && RenderObs && clipTrav->RenderTrav)
			clipTrav->RenderTrav->appendVisibleObs(RenderObs);
	}
	for (IObs *son : SonList)
		son->traverse(this);
}

// ---------------------------------------------------------------------------------------------------------------------
// Animation detail

void CTransformAnimDetailObs::traverse(IObs *caller)
{
	(void)caller;
	updateSkeletonChildWorldMatrix();
	evalDetailChannels();
}

void CTransformAnimDetailObs::updateSkeletonChildWorldMatrix()
{
	auto *hrcObs = dynamic_cast<CTransformHrcObs *>(HrcObs);
	if (hrcObs && hrcObs->_AncestorSkeletonModel)
		static_cast<CTransform *>(Model)->updateWorldMatrix();
}

void CTransformAnimDetailObs::evalDetailChannels()
{
	if (CChanMixer *mixer = static_cast<CTransform *>(Model)->getChannelMixer())
		mixer->eval(true, static_cast<CAnimDetailTrav *>(Trav)->getPassCounter());
}

} // namespace KV3D
