/*
 * Keeps two lists of particle models: one is walked a few models at a time to release systems that
 * are too far away or out of view, the other is stepped in full on each call. Models enter and
 * leave through handles that hold list iterators, so a handle must not be used again once its
 * entry is removed. Removal and refresh share a cursor that remembers where the walk stopped.
 */
#include "kiv/3d/particle/particle_system_manager.h"

#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/particle_system_model.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/vector.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// Models checked per refresh, so that a scene of many effects spreads the cost over frames.
constexpr uint32 ModelsPerRefresh = 3;

} // namespace

CParticleSystemManager::CParticleSystemManager() : _VisitCursor(_Models.end()) {}

TPSModelHandle CParticleSystemManager::addModel(CParticleSystemModel *model)
{
	_Models.push_front(model);
	++_NumModels;
	return {_Models.begin(), true};
}

void CParticleSystemManager::removeModel(const TPSModelHandle &handle)
{
	kvassert(handle.Valid);
	kvassertAs(_NumModels != 0, "_NumModels != 0");
	if (!handle.Valid || _NumModels == 0)
		return;
	// The cursor has to step off the entry before it is erased, or the next refresh would
	// dereference a dead iterator.
	if (_VisitCursor == handle.Iter)
		++_VisitCursor;
	_Models.erase(handle.Iter);
	--_NumModels;
}

TPSModelHandle CParticleSystemManager::addPermanentModel(CParticleSystemModel *model)
{
	_PermanentModels.push_front(model);
	return {_PermanentModels.begin(), true};
}

void CParticleSystemManager::removePermanentModel(const TPSModelHandle &handle)
{
	kvassert(handle.Valid);
	if (handle.Valid)
		_PermanentModels.erase(handle.Iter);
}

void CParticleSystemManager::refreshModels(const std::vector<CPlane> &worldFrustumPyramid, const CVector &viewerPos)
{
	if (_Models.empty())
		return;
	for (uint32 k = 0; k < ModelsPerRefresh && !_Models.empty(); ++k)
	{
		if (_VisitCursor == _Models.end())
			_VisitCursor = _Models.begin();
		// The model leaves the list itself when its system goes, which moves the cursor past it.
		CParticleSystemModel *model = *_VisitCursor;
		const auto current = _VisitCursor;
		// The result is tested first: when it is true the entry has been erased, and current may
		// no longer be compared.
		if (!model->checkDestroyCondition(worldFrustumPyramid, viewerPos) && _VisitCursor == current)
			++_VisitCursor;
	}
}

void CParticleSystemManager::animatePermanentModels()
{
	_SteppedSystems.clear();
	for (CParticleSystemModel *model : _PermanentModels)
	{
		CParticleSystem *ps = model->getPS();
		if (!ps || model->isInvalid())
			continue;
		// Models that share one system step it once per call, with the matrix of the first valid
		// model in the list, the latest added.
		if (std::find(_SteppedSystems.begin(), _SteppedSystems.end(), ps) != _SteppedSystems.end())
			continue;
		_SteppedSystems.push_back(ps);
		ps->setSystemMatrix(model->getWorldMatrix());
		model->stepSystem();
	}
}

} // namespace KV3D
