/*
 * Transforms a sphere by a matrix; the radius follows the scale, taken from the longest axis when
 * the axes differ.
 */
#include "kiv/misc/bsphere.h"

#include "kiv/misc/matrix.h"

#include <algorithm>
#include <cmath>

namespace KVMISC
{

void CBoundingSphere::applyMatrix(const CMatrix &m, CBoundingSphere &res) const
{
	res.Center = m.transformPoint(Center);
	if (!m.hasScale())
		res.Radius = Radius;
	else if (m.hasUniformScaleOnly())
		res.Radius = Radius * m.getUniformScale();
	else
	{
		// Squared lengths 1, 4 and 9 give a factor of 3.
		const float longest = std::max({m.getAxisI().sqrnorm(), m.getAxisJ().sqrnorm(), m.getAxisK().sqrnorm()});
		res.Radius = Radius * std::sqrt(longest);
	}
}

} // namespace KVMISC
