#include "kiv/3d/particle/ps_force.h"

#include "kiv/misc/debug.h"

namespace KV3D
{

void CPSForce::integrateClosedForm(float date, CPSLocated *src, uint32 startIndex, uint32 count, CVector *destPos,
                                   CVector *destSpeed, bool accumulate, uint32 posStride, uint32 speedStride)
{
	(void)date, (void)src, (void)startIndex, (void)count, (void)destPos, (void)destSpeed, (void)accumulate;
	(void)posStride, (void)speedStride;
	kvassert(0);
}

void CPSForce::integratePath(float startDate, float deltaT, uint32 numStep, CPSLocated *src, uint32 index,
                             CVector *destPos, bool accumulate, uint32 stride)
{
	(void)startDate, (void)deltaT, (void)numStep, (void)src, (void)index, (void)destPos, (void)accumulate;
	(void)stride;
	kvassert(0);
}

} // namespace KV3D
