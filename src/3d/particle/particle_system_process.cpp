/*
 * Holds the base behaviour of processes that belong to a particle system, reaching fonts through
 * the owner, and a helper that counts time steps.
 */
#include "kiv/3d/particle/particle_system_process.h"

#include "kiv/3d/particle/particle_system.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

void CParticleSystemProcess::serialize(IStream &f)
{
	f.serializeVersion(1);
	f.serializePtr(_Owner);
	f.serialize(_SystemBasisEnabled);
}

void CParticleSystemProcess::stepParametricMotion(float date, float ellapsedTime, float realEllapsedTime)
{
	(void)date;
	(void)ellapsedTime;
	(void)realEllapsedTime;
	kvassert(0);
}

CFontGenerator *CParticleSystemProcess::getFontGenerator() const
{
	kvassert(_Owner);
	return _Owner ? _Owner->getFontGenerator() : nullptr;
}

CFontManager *CParticleSystemProcess::getFontManager() const
{
	kvassert(_Owner);
	return _Owner ? _Owner->getFontManager() : nullptr;
}

// Counts the dates startDate, startDate + step and so on that fall before endDate, up to maxCount.
// From 0 by 1 to 3.5 with a maximum of 10, last is 10, after is 6.5, and 10 - 6 gives 4: dates 0,
// 1, 2 and 3.
uint32 numStepsBefore(float startDate, float step, float endDate, uint32 maxCount)
{
	if (startDate >= endDate)
		return 0;
	const float last = startDate + step * float(maxCount);
	if (last < endDate)
		return maxCount;
	const float after = (last - endDate) / step;
	return after >= float(maxCount) ? 0 : maxCount - uint32(after);
}

} // namespace KV3D
