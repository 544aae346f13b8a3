// The shared rotations that a particle kind should draw, taken from the base library's generator the same way.
#pragma once

#include "kiv/misc/common.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <vector>

namespace KVTEST
{

struct CExpectedRotation
{
	KVMISC::CVector Normal, Axis;
	float Speed = 0.f;
};

/// Per configuration: the normal's three components, the spin axis's three, then the speed between min and max,
/// each component (rand() mod 20000) - 10000 before the vector is made unit.
inline std::vector<CExpectedRotation> expectedSharedRotations(uint32 count, float min, float max)
{
	const auto unit = []
	{
		const float x = float(KVMISC::kvrand() % 20000 - 10000), y = float(KVMISC::kvrand() % 20000 - 10000),
		            z = float(KVMISC::kvrand() % 20000 - 10000);
		const KVMISC::CVector v(x, y, z);
		return v / v.norm();
	};
	std::vector<CExpectedRotation> rotations(count);
	for (CExpectedRotation &r : rotations)
	{
		r.Normal = unit();
		r.Axis = unit();
		r.Speed = min + float(KVMISC::kvrand() % 20000) * (max - min) * 0.00005f;
	}
	return rotations;
}

} // namespace KVTEST
