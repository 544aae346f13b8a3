/*
 * Runs the hierarchy pass from the refreshed root, with the list of moving models emptied first
 * and the pass counter advanced last.
 */
#include "kiv/3d/scene/hrc_trav.h"

#include "kiv/3d/scene/default_obs.h"
#include "kiv/misc/hierarchical_timer.h"

namespace KV3D
{

CHrcTrav::CHrcTrav() = default;

IObs *CHrcTrav::createDefaultObs() const
{
	return new CDefaultHrcObs;
}

void CHrcTrav::traverse()
{
	static CHierarchicalTimer timer("KV3D_TravHRC");
	CHierarchicalTimerGuard guard(timer);

	_MovingModels.clear();
	if (IObs *root = refreshRoot())
		root->traverse(nullptr);
	++PassCounter;
}

} // namespace KV3D
