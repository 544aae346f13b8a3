/// The scene's list of the particle system models that hold a system, and of those whose system is animated every
/// frame whatever its visibility. Models enter and leave through handles they keep; a walk over the model list keeps
/// its position valid when the model under it goes.
#pragma once

#include "kiv/misc/types.h"

#include <list>
#include <vector>

namespace KVMISC
{
class CPlane;
class CVector;
} // namespace KVMISC

namespace KV3D
{

using namespace KVMISC;

class CParticleSystem;
class CParticleSystemModel;

class CParticleSystemManager
{
public:
	using TModelList = std::list<CParticleSystemModel *>;

	/// A position in one of the two lists.
	struct TModelHandle
	{
		TModelList::iterator Iter;
		bool Valid = false;
	};

	CParticleSystemManager();

	/// The model joins the front of the model list.
	TModelHandle addModel(CParticleSystemModel *model);
	void removeModel(const TModelHandle &handle);
	TModelHandle addPermanentModel(CParticleSystemModel *model);
	void removePermanentModel(const TModelHandle &handle);

	/// Checks at most three models, from where the last call stopped, and lets go of those whose system was released.
	void refreshModels(const std::vector<CPlane> &worldFrustumPyramid, const CVector &viewerPos);
	/// Steps, once a frame, the system of every model animated permanently, at the model's place, whether or not a
	/// traversal reached the model; a system shared by several such models is stepped once.
	void animatePermanentModels();

	[[nodiscard]] uint32 getNumModels() const { return _NumModels; }
	[[nodiscard]] const TModelList &getModels() const { return _Models; }
	[[nodiscard]] const TModelList &getPermanentModels() const { return _PermanentModels; }

private:
	TModelList _Models;
	/// The walk's position; kept valid when its model leaves.
	TModelList::iterator _VisitCursor;
	TModelList _PermanentModels;
	uint32 _NumModels = 0;
	/// The systems stepped by the current animatePermanentModels; kept to reuse its storage.
	std::vector<CParticleSystem *> _SteppedSystems;
};

using TPSModelHandle = CParticleSystemManager::TModelHandle;

} // namespace KV3D
