#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/vector.h"

#include <gtest/gtest.h>

using namespace KV3D;

namespace
{

TEST(ViewportRect, RayThroughAWindowPointMeetsTheNearPlaneThere)
{
	CViewFrustum centred;
	centred.setCentredSize(0.4f, 0.3f, 0.5f, 100.f);
	// Off the view axis: the near plane spans -0.1 to 0.3 across and 0 to 0.2 up.
	CViewFrustum offAxis;
	offAxis.setBounds(-0.1f, 0.3f, 0.f, 0.2f, 0.5f, 100.f);
	// A camera at (1, 2, 3) turned a quarter about Z: its forward axis J is world -X, its right axis I world +Y.
	CMatrix camera;
	camera.setRotationAxes(CVector(0, 1, 0), CVector(-1, 0, 0), CVector(0, 0, 1));
	camera.setTranslation(CVector(1, 2, 3));
	CViewportRect viewport;
	viewport.X = 0.5f;
	viewport.Y = 0.25f;
	viewport.Width = 0.5f;
	viewport.Height = 0.5f;

	// A point (x, y, z) of camera space is x I + y J + z K = (-y, x, z) in the world.
	const struct
	{
		const CViewFrustum &frustum;
		float wx, wy;
		CVector direction;
	} cases[] = {
	    // The viewport's centre: along J, scaled by near.
	    {centred, 0.75f, 0.5f, CVector(-0.5f, 0.f, 0.f)},
	    // Its bottom-left corner: left and bottom of the near plane, (-0.2, 0.5, -0.15) in camera space.
	    {centred, 0.5f, 0.25f, CVector(-0.5f, -0.2f, -0.15f)},
	    // Its top-right corner.
	    {centred, 1.f, 0.75f, CVector(-0.5f, 0.2f, 0.15f)},
	    // The centre of an off-axis frustum: (0.1, 0.5, 0.1) in camera space.
	    {offAxis, 0.75f, 0.5f, CVector(-0.5f, 0.1f, 0.1f)},
	    {offAxis, 0.5f, 0.25f, CVector(-0.5f, -0.1f, 0.f)},
	    // Three quarters across and up: (0.2, 0.5, 0.15).
	    {offAxis, 0.875f, 0.625f, CVector(-0.5f, 0.2f, 0.15f)},
	    // Outside the viewport the plane goes on: u = -0.5, v = 1.5 give (-0.3, 0.5, 0.3).
	    {offAxis, 0.25f, 1.f, CVector(-0.5f, -0.3f, 0.3f)},
	};
	for (const auto &c : cases)
	{
		CVector start, direction;
		viewport.getRayWithPoint(c.wx, c.wy, start, direction, camera, c.frustum);
		EXPECT_EQ(start, CVector(1, 2, 3));
		EXPECT_NEAR(direction.x, c.direction.x, 1e-6) << c.wx << ", " << c.wy;
		EXPECT_NEAR(direction.y, c.direction.y, 1e-6) << c.wx << ", " << c.wy;
		EXPECT_NEAR(direction.z, c.direction.z, 1e-6) << c.wx << ", " << c.wy;
	}
}

} // namespace
