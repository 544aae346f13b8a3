#include "kiv/3d/scene/event_3d_mouse_listener.h"
#include "kiv/misc/event_server.h"
#include "kiv/misc/events.h"

#include "platform/windows/clock.h"

#include <gtest/gtest.h>

#include <vector>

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

	/// Looks along +X from 10 units before the pivot (3, 4, 5): X of the view is -Y, Y is +X, Z is +Z.
	void turnAwayFromTheOrigin()
	{
		CMatrix view;
		view.setRotationAxes(CVector(0, -1, 0), CVector(1, 0, 0), CVector(0, 0, 1));
		view.setTranslation(CVector(-7, 4, 5));
		Camera.setViewMatrix(view);
		Camera.setPivot(CVector(3, 4, 5));
	}

	/// Presses at the window's centre and drags to (x, y) with the buttons held.
	void drag(uint32 buttons, float x, float y = 0.5f)
	{
		Server.postEvent(new CEventMouseDown(0.5f, 0.5f, buttons, nullptr));
		Server.postEvent(new CEventMouseMove(x, y, buttons, nullptr));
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

TEST(Event3dMouseListener, DragsOfATurnedViewGoByItsOwnAxesAboutTheCentre)
{
	// A quarter window is a quarter turn: rightward about Z through the centre, upward about the view's X axis
	// through it (the view drops below the pivot, looking up), the vertical turn applied before the horizontal
	// one. The other drags meet the plane facing the view 5 units to the view's left, d = (0, 5, 0), whose sum
	// moves along K and toward the pivot.
	const struct
	{
		sint32 mode;
		uint32 buttons;
		float x, y;
		CVector position, j;
		const char *what;
	} cases[] = {
	    {1, LeftButton | AltButton, 0.75f, 0.5f, {3, 14, 5}, {0, -1, 0}, "mode 1 left and alt turn"},
	    {1, MiddleButton | AltButton, 0.5f, 0.75f, {3, 4, -5}, {0, 0, 1}, "an upward drag turns about the view's X"},
	    {0, RightButton | CtrlButton, 0.75f, 0.75f, {3, 4, -5}, {0, 0, 1}, "a diagonal drag turns up, then right"},
	    {2, LeftButton | RightButton, 0.75f, 0.5f, {-7, 4, 5}, {0, -1, 0}, "mode 2 turns about the view itself"},
	    {1, MiddleButton, 0.75f, 0.5f, {-7, 9, 5}, {1, 0, 0}, "mode 1 middle pans"},
	    {1, LeftButton | CtrlButton | ShiftButton, 0.75f, 0.5f, {-7, 4, 10}, {1, 0, 0}, "mode 1 moves along K"},
	    {1, MiddleButton | CtrlButton | AltButton, 0.75f, 0.5f, {-2, 4, 5}, {1, 0, 0}, "mode 1 dolly"},
	    {0, MiddleButton | AltButton, 0.75f, 0.5f, {-7, 4, 5}, {1, 0, 0}, "mode 0 middle and alt do nothing"},
	};
	for (const auto &[mode, buttons, x, y, position, j, what] : cases)
	{
		CMouseCamera camera(mode);
		camera.turnAwayFromTheOrigin();
		camera.drag(buttons, x, y);
		const CMatrix &view = camera.Camera.getViewMatrix();
		expectNear(view.getPos(), position, what);
		expectNear(view.getAxisJ(), j, what);
	}
}

TEST(Event3dMouseListener, DragsStartWhereTheLastMoveDownOrUpWas)
{
	CMouseCamera camera(1);
	camera.Server.postEvent(new CEventMouseDown(0.5f, 0.5f, MiddleButton, nullptr));
	camera.Server.postEvent(new CEventMouseMove(0.75f, 0.5f, 0, nullptr));
	camera.Server.postEvent(new CEventMouseMove(0.75f, 0.5f, MiddleButton, nullptr));
	camera.Server.postEvent(new CEventMouseUp(0.25f, 0.5f, MiddleButton, nullptr));
	camera.Server.postEvent(new CEventMouseDblClk(0.9f, 0.5f, MiddleButton, nullptr));
	camera.Server.postEvent(new CEventMouseMove(0.5f, 0.5f, MiddleButton, nullptr));
	camera.Server.pump();
	// Only the last move pans, from the release at a quarter window left of the pivot.
	expectNear(camera.position(), CVector(-5, -10, 0), "from the mouse up");
}

TEST(Event3dMouseListener, DefaultsToModeZeroAboutTheOriginWithAFrustumReachingBehind)
{
	CEventServer server;
	CEvent3dMouseListener camera;
	CMatrix view;
	view.setIdentity();
	view.setTranslation(CVector(0, -10, 0));
	camera.setViewMatrix(view);
	camera.attachTo(server);
	// The middle button alone pans only in mode 1; with the near plane at -1 the rays run backwards, so the pan
	// goes the other way.
	for (uint32 buttons : {uint32(MiddleButton), uint32(LeftButton | CtrlButton)})
	{
		server.postEvent(new CEventMouseDown(0.5f, 0.5f, buttons, nullptr));
		server.postEvent(new CEventMouseMove(0.75f, 0.5f, buttons, nullptr));
	}
	server.pump();
	expectNear(camera.getViewMatrix().getPos(), CVector(5, -10, 0), "defaults");
	camera.detachFrom(server);
}

TEST(Event3dMouseListener, InModeTwoTheKeysFlyTheViewAtItsSpeed)
{
	// The view of turnAwayFromTheOrigin: forward is +X, right is -Y. 10 units a second unless set.
	constexpr uint64 Wrap = uint64(1) << 32;
	const float h = 3.5355339f; // 5 / sqrt(2)
	const struct
	{
		uint64 startMs;
		sint32 mode;
		float speed;
		std::vector<uint32> keys;
		uint32 elapsedMs;
		CVector moved;
		const char *what;
	} cases[] = {
	    {1000, 2, 0, {KeyUP, KeyRIGHT}, 500, {h, -h, 0}, "forward and right, normalised"},
	    {1000, 2, 0, {KeyPRIOR, KeyLEFT}, 500, {0, h, h}, "page up and left"},
	    {1000, 2, 0, {KeyNEXT}, 250, {0, 0, -2.5f}, "page down"},
	    {1000, 2, 0, {KeyDOWN}, 500, {-5, 0, 0}, "back"},
	    {1000, 2, 0, {KeyUP, KeyDOWN}, 500, {0, 0, 0}, "opposite keys cancel"},
	    {1000, 2, 2, {KeyUP}, 1000, {2, 0, 0}, "at the speed set"},
	    {Wrap - 100, 2, 0, {KeyUP}, 200, {2, 0, 0}, "the elapsed time across the clock's wrap"},
	    {1000, 1, 0, {KeyUP}, 500, {0, 0, 0}, "mode 1 ignores the keys"},
	};
	for (const auto &[startMs, mode, speed, keys, elapsedMs, moved, what] : cases)
	{
		KVWIN::CClockHold clock(std::int64_t(startMs) * 1000000);
		CMouseCamera camera(mode);
		camera.turnAwayFromTheOrigin();
		if (speed != 0)
			camera.Camera.setKeySpeed(speed);
		for (uint32 key : keys)
			camera.Server.postEvent(new CEventKeyDown(key, 0, true, nullptr));
		camera.Server.pump();
		clock.advanceNanoseconds(std::int64_t(elapsedMs) * 1000000);
		expectNear(camera.position(), CVector(-7, 4, 5) + moved, what);
		expectNear(camera.position(), CVector(-7, 4, 5) + moved, "no time has passed since");
	}

	// Every read restarts the time, in any mode; a detached view hears no keys.
	KVWIN::CClockHold clock;
	CMouseCamera camera(1);
	camera.turnAwayFromTheOrigin();
	clock.advanceSeconds(1);
	(void)camera.Camera.getViewMatrix();
	camera.Camera.setMode(2);
	camera.Server.postEvent(new CEventKeyDown(KeyUP, 0, true, nullptr));
	camera.Server.pump();
	clock.advanceSeconds(0.5);
	expectNear(camera.position(), CVector(-2, 4, 5), "half a second since the last read");
	camera.Server.postEvent(new CEventKeyUp(KeyUP, 0, nullptr));
	camera.Server.pump();
	camera.Camera.detachFrom(camera.Server);
	camera.Server.postEvent(new CEventKeyDown(KeyRIGHT, 0, true, nullptr));
	camera.Server.pump();
	clock.advanceSeconds(0.5);
	expectNear(camera.position(), CVector(-2, 4, 5), "detached");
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
