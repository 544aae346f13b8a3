#include "kiv/3d/particle/ps_plane_basis.h"

#include "kiv/misc/stream.h"

#include <cmath>

namespace KV3D
{

CPlaneBasis::CPlaneBasis(const CVector &normal)
{
	CVector k = normal;
	if (k.norm() != 0.f)
		k.normalize();
	// A reference axis too close to the normal would give a degenerate cross product.
	CVector reference = CVector::I;
	if (1.f - std::fabs(k * reference) <= 0.001f)
	{
		reference = CVector::J;
		if (1.f - std::fabs(k * reference) <= 0.001f)
			reference = CVector::K;
	}
	const CVector t = k ^ reference;
	X = t - (t * k) * k;
	if (X.norm() != 0.f)
		X.normalize();
	Y = k ^ X;
}

void CPlaneBasis::serialize(KVMISC::IStream &f)
{
	f.serializeCVector(X);
	f.serializeCVector(Y);
}

} // namespace KV3D
