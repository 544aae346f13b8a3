/// The orientation of a plane as two axes, X then Y; its normal is X ^ Y. Particles, emitters and zones keep one per
/// element to orient what they draw or test.
#pragma once

#include "kiv/misc/vector.h"

namespace KVMISC
{
class IStream;
}

namespace KV3D
{

using KVMISC::CVector;

struct CPlaneBasis
{
	CVector X = CVector::I;
	CVector Y = CVector::J;

	CPlaneBasis() = default;
	CPlaneBasis(const CVector &x, const CVector &y) : X(x), Y(y) {}
	/// Unit axes of the plane orthogonal to the normal K: X = K ^ R made orthogonal to K, R being the first of I, J, K
	/// that is not within 0.001 of K's direction; Y = K ^ X.
	explicit CPlaneBasis(const CVector &normal);

	[[nodiscard]] CVector getNormal() const { return X ^ Y; }

	/// Six floats: X.x, X.y, X.z, Y.x, Y.y, Y.z.
	void serialize(KVMISC::IStream &f);

	bool operator==(const CPlaneBasis &other) const = default;
};

} // namespace KV3D
