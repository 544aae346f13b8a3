#include "kiv/misc/vector.h"

#include "kiv/misc/stream.h"
#include "kiv/misc/vector_xy.h"

namespace KVMISC
{

void CVector::serialize(IStream &f)
{
	f.serialize(x, y, z);
}

void CVectorXY::serialize(IStream &f)
{
	f.serialize(x, y);
}

} // namespace KVMISC
