#include "kiv/3d/scene/event_3d_mouse_listener.h"
#include "kiv/misc/event_server.h"
#include "kiv/misc/events.h"

#include <gtest/gtest.h>

using namespace KV3D;

namespace
{

/// A camera 10 units in front of the pivot at the origin, looking along Y, with a 90-degree square frustum.
struct CMouseCamera
{
	CEventServer Server;
	CEvent3dMouseListener Camera;

	explicit CMouseCamera(sint32 mode)
	{
		CMatrix view;
		view.setIdentity();
		view.setTranslation(CVector(0, -10, 0));
		Camera.setViewMatrix(view);
		CViewFrustum frustum;
		frustum.setCentredSize(2.f, 2.f, 1.f, 100.f);
		Camera.setFrustum(frustum);
		Camera.setMode(mode);
		Camera.attachTo(Server);
	}

	/// Presses at the window's centre and drags to (x, 0.5) with the buttons held.
	void drag(uint32 buttons, float x)
	{
		Server.postEvent(new CEventMouseDown(0.5f, 0.5f, buttons, nullptr));
		Server.postEvent(new CEventMouseMove(x, 0.5f, buttons, nullptr));
		Server.pump();
	}

	CVector position() { return Camera.getViewMatrix().getPos(); }
};

void expectNear(const CVector &actual, const CVector &expected, const char *what)
{
	EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
	EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
	EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

} // namespace

TEST(Event3dMouseListener, DragsPanMoveAndDollyByTheirButtons)
{
	// A quarter window to the right is 5 units on the pivot's plane, 10 units away: the pan keeps the pivot under
	// the cursor, the others move by the sum of that offset, -5.
	const struct
	{
		sint32 mode;
		uint32 buttons;
		CVector position;
		const char *what;
	} cases[] = {
	    {1, MiddleButton, {-5, -10, 0}, "mode 1 middle pans"},
	    {1, LeftButton | CtrlButton, {-5, -10, 0}, "mode 1 left and control pan"},
	    {0, LeftButton | CtrlButton, {-5, -10, 0}, "mode 0 left and control pan"},
	    {0, MiddleButton, {0, -10, 0}, "mode 0 middle does nothing"},
	    {1, MiddleButton | RightButton, {0, -10, 0}, "mode 1 middle and right do nothing"},
	    {1, MiddleButton | CtrlButton, {0, -10, -5}, "mode 1 middle and control move along K"},
	    {0, LeftButton | CtrlButton | ShiftButton, {0, -10, -5}, "mode 0 moves along K"},
	    {1, LeftButton | ShiftButton, {0, -15, 0}, "mode 1 left and shift dolly"},
	    {0, LeftButton | AltButton, {0, -15, 0}, "mode 0 left and alt dolly"},
	    {2, MiddleButton, {0, -10, 0}, "mode 2 only turns"},
	};
	for (const auto &[mode, buttons, position, what] : cases)
	{
		CMouseCamera camera(mode);
		camera.drag(buttons, 0.75f);
		expectNear(camera.position(), position, what);
	}
}

TEST(Event3dMouseListener, HorizontalDragsTurnAboutThePivotAFullWidthAFullTurn)
{
	CMouseCamera quarter(1);
	quarter.drag(MiddleButton | AltButton, 0.75f);
	const CMatrix &view = quarter.Camera.getViewMatrix();
	expectNear(view.getPos(), CVector(-10, 0, 0), "a quarter width turns the view a quarter about Z");
	expectNear(view.getAxisJ(), CVector(1, 0, 0), "and it still faces the pivot");
	expectNear(view.getAxisK(), CVector(0, 0, 1), "upright");

	CMouseCamera full(0);
	full.Server.postEvent(new CEventMouseDown(0.f, 0.5f, 0, nullptr));
	full.Server.postEvent(new CEventMouseMove(1.f, 0.5f, RightButton | CtrlButton, nullptr));
	full.Server.pump();
	expectNear(full.position(), CVector(0, -10, 0), "a full width is a full turn");
	expectNear(full.Camera.getViewMatrix().getAxisJ(), CVector(0, 1, 0), "a full width is a full turn");

	// In mode 2 the view turns about itself.
	CMouseCamera free(2);
	free.drag(LeftButton, 0.75f);
	expectNear(free.position(), CVector(0, -10, 0), "mode 2 stays in place");
	expectNear(free.Camera.getViewMatrix().getAxisJ(), CVector(1, 0, 0), "mode 2 turns");
}

TEST(Event3dMouseListener, TheWheelMovesATenthOfTheWayToOrFromThePivot)
{
	CMouseCamera camera(1);
	camera.Server.postEvent(new CEventMouseWheel(0.5f, 0.5f, 0, true, nullptr));
	camera.Server.pump();
	expectNear(camera.position(), CVector(0, -9, 0), "toward");
	camera.Server.postEvent(new CEventMouseWheel(0.5f, 0.5f, 0, false, nullptr));
	camera.Server.pump();
	expectNear(camera.position(), CVector(0, -9.9f, 0), "away");

	camera.Camera.detachFrom(camera.Server);
	camera.Server.postEvent(new CEventMouseWheel(0.5f, 0.5f, 0, true, nullptr));
	camera.Server.pump();
	expectNear(camera.position(), CVector(0, -9.9f, 0), "detached");
}
