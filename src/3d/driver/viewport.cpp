/*
 * Turns a window point into a ray from the camera: the point becomes a fraction of the viewport,
 * then a spot on the near plane, which the camera matrix carries into world space.
 */
#include "kiv/3d/driver/viewport.h"

#include "kiv/3d/scene/camera.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/vector.h"

namespace KV3D
{

void CViewportRect::getRayWithPoint(float wx, float wy, CVector &start, CVector &direction, const CMatrix &camera,
                                    const CViewFrustum &frustum) const
{
	start = camera.getPos();
	const float u = (wx - X) / Width;
	const float v = (wy - Y) / Height;
	float left, right, bottom, top, znear, zfar;
	frustum.getBounds(left, right, bottom, top, znear, zfar);
	// Camera space: X right, Y forward, Z up.
	const CVector onNearPlane(left + (right - left) * u, znear, bottom + (top - bottom) * v);
	// Not normalized: its length varies with the point.
	direction = camera.transformVector(onNearPlane);
}

} // namespace KV3D
