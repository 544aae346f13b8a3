/*
 * Ties a particle system to a scene model through creation, culling, animation and release. The
 * clip observer decides whether the model is inside the frustum and hands it to the detail
 * observer, which creates or releases the system, feeds it matrices and parameters, steps it and
 * queues the render observer. The two communicate through _InsideFrustum and _SystemInvalid on the
 * model. While a system exists the model is registered with the scene's manager, whose refresh may
 * also drop the system, so a null system is a normal state.
 */
#include "kiv/3d/particle/particle_system_model.h"

#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/particle_system_shape.h"
#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/load_balancing_trav.h"
#include "kiv/3d/scene/mot.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/hierarchical_timer.h"

#include <algorithm>

namespace KV3D
{

namespace
{

CHierarchicalTimer TimerParticlesClip("KV3D_Particles_Clip");

const char *const PSParamNames[4] = {"PSParam0", "PSParam1", "PSParam2", "PSParam3"};

} // namespace

void CParticleSystemModel::registerModelClass()
{
	CMOT::registerModel(ParticleSystemModelId, TransformShapeId, CParticleSystemModel::creator);
	CMOT::registerObs(AnimDetailTravId, ParticleSystemModelId, CParticleSystemDetailObs::creator);
	CMOT::registerObs(ClipTravId, ParticleSystemModelId, CParticleSystemClipObs::creator);
	CMOT::registerObs(RenderTravId, ParticleSystemModelId, CParticleSystemRenderObs::creator);
}

const char *CParticleSystemModel::getPSParamName(uint32 valueId)
{
	kvassertAs(valueId < AnimValueLast, "valueId < AnimValueLast");
	// Ids outside the four parameters give an empty string, not null.
	return valueId >= PSParam0 && valueId <= PSParam3 ? PSParamNames[valueId - PSParam0] : "";
}

CParticleSystemModel::CParticleSystemModel()
{
	setStateFlag(IsTransparent, true);
	setStateFlag(IsOpaque, false);
	resizeTouchBits(AnimValueLast);
	setIsForceAnimDetail(true);
	// The trigger starts on, so a model whose trigger is never animated can get its system as soon
	// as it comes into view.
	_TriggerValue.Value = true;
}

void CParticleSystemModel::initModel()
{
	CTransformShape::initModel();
	if (!_Scene)
		_Scene = getScene();
}

CParticleSystemModel::~CParticleSystemModel()
{
	kvassert(_Scene);
	// The manager's lists hold plain pointers to this model, so it must leave them before it is
	// gone.
	if (_ParticleSystem)
		leaveManager();
	if (CSkeletonModel *skeleton = getSkeletonModel())
	{
		skeleton->detachModel(this);
		[[maybe_unused]] CSkeletonModel *_FatherSkeletonModel = getSkeletonModel();
		kvassertAs(_FatherSkeletonModel == NULL, "_FatherSkeletonModel==NULL");
	}
	dropSystem();
}

CParticleSystemShape *CParticleSystemModel::getPSShape() const
{
	return dynamic_cast<CParticleSystemShape *>(static_cast<IShape *>(Shape));
}

IAnimatedValue *CParticleSystemModel::getValue(uint32 valueId)
{
	kvassertAs(valueId < AnimValueLast, "valueId < AnimValueLast");
	if (valueId < PSOwnerBit)
		return CTransformShape::getValue(valueId);
	if (valueId >= PSParam0 && valueId <= PSParam3)
		return &_UserParamValue[valueId - PSParam0];
	if (valueId == PSTrigger)
		return &_TriggerValue;
	return nullptr;
}

std::string CParticleSystemModel::getValueName(uint32 valueId) const
{
	kvassertAs(valueId < AnimValueLast, "valueId < AnimValueLast");
	if (valueId < PSOwnerBit)
		return CTransformShape::getValueName(valueId);
	if (valueId >= PSParam0 && valueId <= PSParam3)
		return PSParamNames[valueId - PSParam0];
	if (valueId == PSTrigger)
		return "PSTrigger";
	return "";
}

ITrack *CParticleSystemModel::getDefaultTrack(uint32 valueId)
{
	kvassertAs(valueId < AnimValueLast, "valueId < AnimValueLast");
	CParticleSystemShape *shape = getPSShape();
	kvassert(Shape);
	if (!shape)
		return nullptr;
	switch (valueId)
	{
	// Position, rotation and scale are answered from the shape's own tracks; the remaining
	// transform values fall through to the base class.
	case PosValue: return &shape->getPositionTrack();
	case RotQuatValue: return &shape->getRotationTrack();
	case ScaleValue: return &shape->getScaleTrack();
	case PSParam0:
	case PSParam1:
	case PSParam2:
	case PSParam3: return &shape->getUserParamTrack(valueId - PSParam0);
	case PSTrigger: return &shape->getTriggerTrack();
	default: return valueId < PSOwnerBit ? CTransformShape::getDefaultTrack(valueId) : nullptr;
	}
}

void CParticleSystemModel::registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix)
{
	CTransformShape::registerToChannelMixer(chanMixer, prefix);
	// The loop binds each id from the first parameter up to the trigger, so an id inserted between
	// them would be bound as well.
	for (uint32 id = PSParam0; id <= PSTrigger; ++id)
		addValue(chanMixer, id, PSOwnerBit, prefix, true);
}

void CParticleSystemModel::getAABBox(CAxisBox &box) const
{
	// The live system gives the real extent; before one exists the shape's box stands in, and
	// without a shape the box is reset, so the caller gets a defined result in each case.
	if (_ParticleSystem)
		_ParticleSystem->computeBBox(box);
	else if (Shape)
		Shape->getAABBox(box);
	else
		box = CAxisBox();
}

float CParticleSystemModel::getNumTriangles(float distance)
{
	return _ParticleSystem ? _ParticleSystem->wantedFaceCount(distance) : 0.f;
}

// ---------------------------------------------------------------------------------------------------------------------
// The system's life

void CParticleSystemModel::createSystem()
{
	kvassertAs(_ParticleSystem == NULL, "_ParticleSystem == NULL");
	CParticleSystemShape *shape = getPSShape();
	if (_ParticleSystem || !shape || !_Scene)
		return;
	// Nothing is stored on the model yet, so an exception or a null result leaves it without a
	// system and unregistered.
	CParticleSystem *system = shape->createSystemInstance(_Scene);
	kvassert(system);
	if (!system)
		return;
	_ParticleSystem = system;
	// A permanent system enters both lists: this one for the release checks, the second one to be
	// stepped by the manager.
	_ManagerHandle = _Scene->getParticleSystemManager().addModel(this);
	if (system->getAnimationMode() == CParticleSystem::AnimatePermanently)
		_PermanentHandle = _Scene->getParticleSystemManager().addPermanentModel(this);
	_OpacityFlagsDirty = true;
}

// Each handle is marked invalid once it is given back, so a second call, or one after the
// permanent handle was already removed, erases nothing twice.
void CParticleSystemModel::leaveManager()
{
	kvassert(_Scene);
	if (!_Scene)
		return;
	CParticleSystemManager &manager = _Scene->getParticleSystemManager();
	if (_PermanentHandle.Valid)
	{
		manager.removePermanentModel(_PermanentHandle);
		_PermanentHandle.Valid = false;
	}
	if (_ManagerHandle.Valid)
	{
		manager.removeModel(_ManagerHandle);
		_ManagerHandle.Valid = false;
	}
}

void CParticleSystemModel::dropSystem()
{
	_ParticleSystem = nullptr;
}

// Drops the system but leaves _SystemInvalid as it is and tells no observer, so the detail
// observer can create a system again on a later pass.
void CParticleSystemModel::releaseSystem()
{
	if (!_ParticleSystem)
		return;
	if (_PermanentHandle.Valid && _Scene)
	{
		_Scene->getParticleSystemManager().removePermanentModel(_PermanentHandle);
		_PermanentHandle.Valid = false;
	}
	dropSystem();
	leaveManager();
}

// Unlike releaseSystem, this marks the model invalid, after which the clip and detail observers
// return early. The flag is set and the manager left before the observers are called, so they find
// the model in its final state. Without a system nothing happens and nobody is told.
void CParticleSystemModel::invalidate()
{
	if (!_ParticleSystem)
		return;
	if (_PermanentHandle.Valid && _Scene)
	{
		_Scene->getParticleSystemManager().removePermanentModel(_PermanentHandle);
		_PermanentHandle.Valid = false;
	}
	dropSystem();
	_SystemInvalid = true;
	leaveManager();
	// An observer may leave the list while it is told.
	const std::vector<IPSModelObserver *> observers = _Observers;
	for (IPSModelObserver *observer : observers)
		observer->invalidPS(this);
}

void CParticleSystemModel::removeObserver(IPSModelObserver *observer)
{
	std::erase(_Observers, observer);
}

void CParticleSystemModel::stepSystem()
{
	if (!_ParticleSystem)
		return;
	// Scene time replaces the stored step; otherwise the value already held is used again. An
	// elapsed time of 0.04 at a time scale of 0.5 gives a step of 0.02.
	if (_UseSceneTime && _Scene)
		_StepTime = float(_Scene->getEllapsedTime()) * _TimeScale;
	_ParticleSystem->step(SystemPassAnim, _StepTime);
}

void CParticleSystemModel::updateOpacityFlags()
{
	kvassert(_ParticleSystem);
	if (!_ParticleSystem || !_OpacityFlagsDirty)
		return;
	// Tool marks make the model count as opaque even if the system itself has nothing opaque. The
	// system is asked again only after _OpacityFlagsDirty is raised, as createSystem does.
	setStateFlag(IsOpaque, _ParticleSystem->containsOpaque() || _ShowToolMarks);
	setStateFlag(IsTransparent, _ParticleSystem->containsTransparent());
	_OpacityFlagsDirty = false;
}

bool CParticleSystemModel::testAgainstPyramid(const std::vector<CPlane> &pyramid) const
{
	kvassert(_ParticleSystem);
	if (!_ParticleSystem)
		return false;
	CAxisBox box;
	_ParticleSystem->computeBBox(box);
	// The box is in the system's basis, which is the model's world matrix: a parented effect is culled where it is.
	const CMatrix &world = getWorldMatrix();
	// One plane that rejects the whole box is enough to call it outside. A box near a corner of
	// the pyramid can pass each plane and still be out of view, which only costs some extra work.
	for (const CPlane &plane : pyramid)
	{
		if (!box.clipBack(transformPlane(plane, world)))
			return false;
	}
	return true;
}

bool CParticleSystemModel::testEndCondition() const
{
	const CParticleSystem *ps = _ParticleSystem;
	[[maybe_unused]] const CParticleSystemModel *m = this;
	kvassertAs(ps && m, "ps && m");
	if (!ps || _EditingMode || ps->getAnimationMode() == CParticleSystem::AnimatePermanently)
		return false;
	// The delay must be exceeded, not just reached: with a delay of 2, a system at time 2 goes on.
	// It gives a new system, which may hold no particles yet, time to emit before the tests below
	// can end it.
	if (ps->getEndCondition() == CParticleSystem::EndNever || !(ps->systemTime() > ps->getEndTestDelay()))
		return false;
	switch (ps->getEndCondition())
	{
	case CParticleSystem::EndWhenNoParticles: return !ps->containsParticles();
	case CParticleSystem::EndWhenNoParticlesNorEmitters: return !ps->containsParticles() && !ps->containsEmitters();
	default: return false;
	}
}

// A true result means that the model has just left the manager's lists, and refreshModels relies
// on this to leave its cursor alone. Distance alone is enough to drop the system, while being out
// of the frustum counts only if the shape asks for it.
bool CParticleSystemModel::checkDestroyCondition(const std::vector<CPlane> &pyramid, const CVector &viewerPos)
{
	if (_SystemInvalid)
		return false;
	kvassert(_ParticleSystem);
	CParticleSystemShape *shape = getPSShape();
	if (!_ParticleSystem || !shape)
		return false;
	const CVector position = getHrcObs() ? getHrcObs()->WorldMatrix.getPos() : getWorldMatrix().getPos();
	// Squared lengths are compared: with a maximum of 100 the system goes once d2 is above 10000,
	// and at exactly 100 it stays.
	const float d2 = (viewerPos - position).sqrnorm();
	const float maxDistance = shape->getMaxInstanceDist();
	const bool outOfRange = d2 > maxDistance * maxDistance;
	if (!outOfRange && !(shape->getReleaseWhenOutOfFrustum() && !testAgainstPyramid(pyramid)))
		return false;
	if (_PermanentHandle.Valid && _Scene)
	{
		_Scene->getParticleSystemManager().removePermanentModel(_PermanentHandle);
		_PermanentHandle.Valid = false;
	}
	leaveManager();
	// If the shape does not ask for this, the model stays valid and the detail observer can create
	// a new system when it is in view again.
	if (shape->getDestroyModelWhenReleased())
		_SystemInvalid = true;
	dropSystem();
	return true;
}

// ---------------------------------------------------------------------------------------------------------------------
// Observers

void CParticleSystemClipObs::enlist(bool insideFrustum)
{
	auto *clipTrav = static_cast<CClipTrav *>(Trav);
	auto *model = static_cast<CParticleSystemModel *>(Model);
	// Visible is set even for a model outside the frustum, because the detail observer must still
	// run to release its system or to animate one that moves whenever it is traversed.
	// _InsideFrustum is what tells the two cases apart.
	Visible = true;
	clipTrav->addVisibleObs(this);
	if (AnimDetailObs && clipTrav->AnimDetailTrav)
		clipTrav->AnimDetailTrav->appendVisibleObs(AnimDetailObs);
	if (model->getStateFlag(CTransform::IsLoadBalancable) && LoadBalancingObs && clipTrav->LoadBalancingTrav)
		clipTrav->LoadBalancingTrav->appendVisibleObs(LoadBalancingObs);
	if (insideFrustum)
		model->_InsideFrustum = true;
}

void CParticleSystemClipObs::traverse(IObs *caller)
{
	CHierarchicalTimerGuard guard(TimerParticlesClip);
	for (IObs *son : SonList)
		son->traverse(this);
	kvassertAs(!caller || dynamic_cast<IBaseClipObs *>(caller), "!caller || dynamic_cast<IBaseClipObs*>(caller)");
	auto *clipTrav = static_cast<CClipTrav *>(Trav);
	auto *model = static_cast<CParticleSystemModel *>(Model);
	if (model->_SystemInvalid)
		return;
	// The first visit of a pass clears the state. A model reached again in the same pass is
	// skipped only if it was already found inside, so a second cluster can still bring it into
	// view.
	if (clipTrav->PassCounter != _LastClipDate)
	{
		model->_ClipDateReset = false;
		model->_InsideFrustum = false;
		Visible = false;
		_LastClipDate = clipTrav->PassCounter;
	}
	else if (model->_InsideFrustum)
	{
		return;
	}
	if (HrcObs && !HrcObs->WorldVis)
		return;

	// A finished system ends here whether or not it lies in the frustum, but not while the
	// hierarchy hides the model, since that case has already returned.
	if (model->_ParticleSystem && model->testEndCondition())
	{
		model->invalidate();
		return;
	}

	CParticleSystemShape *shape = model->getPSShape();
	const auto outOfRange = [&]
	{
		// The matrix is brought up to date first, since this distance and the plane tests further
		// down both read it. Without a shape the limit is 0.
		model->updateMatrix();
		const float maxDistance = shape ? shape->getMaxInstanceDist() : 0.f;
		return (model->getWorldMatrix().getPos() - clipTrav->CamPos).sqrnorm() > maxDistance * maxDistance;
	};
	// Out of range without a system: the model dies quietly when its shape asks for it.
	const auto dropOutOfRange = [&]
	{
		Visible = false;
		if (shape && shape->getDestroyModelWhenReleased())
			model->_SystemInvalid = true;
	};

	if (model->getClusterSystem())
	{
		// Inside a cluster system the cluster that leads here decides, unless the model follows a skeleton drawn as
		// a distant character.
		const auto *cluster = dynamic_cast<const IBaseClipObs *>(caller);
		CSkeletonModel *skeleton = model->getSkeletonModel();
		// The skeleton's distance test runs once a frame, whoever asks first.
		if (skeleton && cluster && cluster->Visible)
			skeleton->computeDisplayLodCharacterPriority(clipTrav->CamPos, sint64(clipTrav->PassCounter));
		const bool hiddenWithSkeleton =
		    skeleton && skeleton->isDisplayedAsLodCharacter() && !model->getForceCLodSticked();
		// A model that is not shown but owns a system is still enlisted, as outside, so that the
		// detail observer can release the system or keep it moving. Without a system only the
		// distance matters.
		if (cluster && cluster->Visible && !hiddenWithSkeleton)
			enlist(true);
		else if (model->_ParticleSystem && !model->_EditingMode)
			enlist(false);
		else if (!model->_ParticleSystem && outOfRange())
			dropOutOfRange();
		return;
	}

	if (model->_ParticleSystem)
	{
		if (model->testAgainstPyramid(clipTrav->WorldPyramid))
			enlist(true);
		else if (!model->_EditingMode)
			enlist(false);
		return;
	}

	kvassert(model->Shape);
	if (!shape)
		return;
	if (outOfRange())
	{
		dropOutOfRange();
		return;
	}
	const CMatrix &world = model->getWorldMatrix();
	bool inside = true;
	if (!shape->getUseStoredBBox())
	{
		for (const CPlane &plane : clipTrav->WorldPyramid)
		{
			// With no stored box only the model's position is tested: at the local origin the
			// plane equation reduces to d, so a d above 0 puts that point in front of the plane
			// and out of view.
			if (transformPlane(plane, world).d > 0.f)
			{
				inside = false;
				break;
			}
		}
	}
	else
	{
		CAxisBox box;
		shape->getAABBox(box);
		for (const CPlane &plane : clipTrav->WorldPyramid)
		{
			if (!box.clipBack(transformPlane(plane, world)))
			{
				inside = false;
				break;
			}
		}
	}
	// When inside, this leads the detail observer to create the system; when outside, that
	// observer finds no system and returns, unless the model is being edited.
	enlist(inside);
}

void CParticleSystemDetailObs::traverse(IObs *caller)
{
	CTransformAnimDetailObs::traverse(caller);
	auto *model = static_cast<CParticleSystemModel *>(Model);
	if (model->_SystemInvalid)
		return;
	CParticleSystemShape *shape = model->getPSShape();
	// Editing mode skips the release and trigger tests, so an edited model gets and keeps its
	// system even out of view or with the trigger off.
	if (!model->_EditingMode)
	{
		if (!model->_InsideFrustum && shape && shape->getReleaseWhenOutOfFrustum())
		{
			if (shape->getDestroyModelWhenReleased())
				model->invalidate();
			else
				model->releaseSystem();
			return;
		}
		if (!model->_InsideFrustum && !model->_ParticleSystem)
			return;
		// Switching the trigger off removes the system but not the model; once it is on again, a
		// later pass in view goes through createSystem.
		if (!model->_TriggerValue.Value)
		{
			model->releaseSystem();
			return;
		}
	}
	if (!model->_ParticleSystem)
	{
		[[maybe_unused]] CParticleSystemModel *psm = model;
		kvassert(psm->_Scene);
		kvassert(psm->Shape);
		if (!model->_Scene || !shape)
			return;
		model->createSystem();
		if (!model->_ParticleSystem)
			return;
	}
	CParticleSystem *ps = model->_ParticleSystem;
	auto *clipObs = model->getClipObs();
	auto *clipTrav = clipObs ? static_cast<CClipTrav *>(clipObs->Trav) : nullptr;
	if (model->_InsideFrustum || ps->getAnimationMode() == CParticleSystem::AnimateWhenTraversed)
	{
		const uint64 date = clipTrav ? clipTrav->PassCounter : 0;
		// A shared system is advanced by the first of its models to get here in a pass: with three
		// models in view it still steps once. Systems that are not shared ignore the recorded
		// frame.
		const bool alreadyAnimated = ps->isShared() && ps->getLastAnimatedFrame() == date;
		if (!alreadyAnimated)
		{
			ps->setLastAnimatedFrame(date);
			ps->setSystemMatrix(model->getWorldMatrix());
			if (clipTrav)
				ps->setViewMatrix(clipTrav->ViewMatrix);
			model->updateOpacityFlags();
			kvassert(ps->getScene());
			// Clamping comes before the conversion, because a negative float has no defined
			// unsigned value; 120.7 becomes 120.
			ps->setFaceBudget(uint32(std::max(0.f, model->_NumTrianglesAfterLoadBalancing)));
			for (uint32 k = 0; k < MaxPSUserParam; ++k)
			{
				const uint32 id = CParticleSystemModel::PSParam0 + k;
				// A parameter is sent only when touched, and its flag is cleared with the sending.
				// A model skipped because its shared system was already animated keeps its flags
				// for a later pass.
				if (model->isTouched(id))
				{
					ps->setUserParamValue(k, model->_UserParamValue[k].Value);
					model->clearFlag(id);
				}
			}
			// The scene's manager steps the systems that are animated permanently, once a frame.
			if (ps->getAnimationMode() != CParticleSystem::AnimatePermanently)
				model->stepSystem();
		}
	}
	// Queued after creation and stepping, so a system created in this pass can be drawn in the
	// same pass. A shared system that was already animated still gets each of its visible models
	// queued.
	if (model->_InsideFrustum && clipTrav && clipTrav->RenderTrav && clipObs->RenderObs)
		clipTrav->RenderTrav->appendVisibleObs(clipObs->RenderObs);
}

} // namespace KV3D
