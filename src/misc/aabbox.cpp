#include "kiv/misc/aabbox.h"

#include "kiv/misc/matrix.h"
#include "kiv/misc/stream.h"

#include <cmath>

namespace KVMISC
{

CAxisBox CAxisBox::transformBox(const CMatrix &m, const CAxisBox &box)
{
	// The transformed corners are c +- I.hx +- J.hy +- K.hz; on each world axis the farthest reach is the sum of the
	// absolute contributions of the three axes.
	const CVector i = m.getAxisI() * box.HalfSize.x;
	const CVector j = m.getAxisJ() * box.HalfSize.y;
	const CVector k = m.getAxisK() * box.HalfSize.z;
	const CVector half(std::fabs(i.x) + std::fabs(j.x) + std::fabs(k.x),
	                   std::fabs(i.y) + std::fabs(j.y) + std::fabs(k.y),
	                   std::fabs(i.z) + std::fabs(j.z) + std::fabs(k.z));
	return {m.transformPoint(box.Center), half};
}

void CAxisBox::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(Center, HalfSize);
}

void CAxisBoxExt::serialize(IStream &f)
{
	CAxisBox::serialize(f);
	if (f.isReading())
		updateRadii();
}

} // namespace KVMISC
