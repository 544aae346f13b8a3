/*
 * Turns mouse and key events into changes of a camera matrix. Mouse events act at once, by the
 * action that the mode and the button mask select; keys are only polled when getViewMatrix() is
 * called, and only in mode 2. The last mouse position is shared state: each move is measured
 * against it before it is replaced.
 */
#include "kiv/3d/scene/event_3d_mouse_listener.h"

#include "kiv/misc/clock.h"
#include "kiv/misc/event_server.h"
#include "kiv/misc/events.h"

namespace KV3D
{
namespace
{

constexpr float Pi = 3.141592653589793f;
constexpr float WheelStep = 0.1f;

CMatrix translation(const CVector &v)
{
	CMatrix m;
	m.setIdentity();
	m.setTranslation(v);
	return m;
}

} // namespace

CEvent3dMouseListener::CEvent3dMouseListener()
{
	_Matrix.setIdentity();
	_Frustum.setCentredSize(2.f, 2.f, -1.f, 1.f, true);
	_Pivot = CVector(0, 0, 0);
	_LastTime = CClock::getMilliseconds();
}

void CEvent3dMouseListener::attachTo(CEventServer &server)
{
	server.addListener(EventMouseMoveId, this);
	server.addListener(EventMouseDownId, this);
	server.addListener(EventMouseUpId, this);
	server.addListener(EventMouseWheelId, this);
	_Keys.attachTo(server);
}

void CEvent3dMouseListener::detachFrom(CEventServer &server)
{
	server.removeListener(EventMouseMoveId, this);
	server.removeListener(EventMouseDownId, this);
	server.removeListener(EventMouseUpId, this);
	server.removeListener(EventMouseWheelId, this);
	_Keys.detachFrom(server);
}

void CEvent3dMouseListener::onEvent(const CEvent &event)
{
	if (event.Kind == EventMouseDownId || event.Kind == EventMouseUpId)
	{
		// A press stores its position, so the first move of a drag is measured from there.
		const auto &mouse = static_cast<const CEventMouse &>(event);
		_X = mouse.X;
		_Y = mouse.Y;
	}
	else if (event.Kind == EventMouseWheelId)
	{
		// Each step covers a tenth of the distance to the pivot: from 10 units away, one step
		// leads to 9 or to 11. Stepping in slows down near the pivot and does not pass it.
		const CVector toPivot = _Pivot - _Matrix.getPos();
		const float step = static_cast<const CEventMouseWheel &>(event).Direction ? WheelStep : -WheelStep;
		_Matrix.setTranslation(_Matrix.getPos() + toPivot * step);
	}
	else if (event.Kind == EventMouseMoveId)
	{
		const auto &mouse = static_cast<const CEventMouse &>(event);
		// Must run before _X and _Y are replaced, as it needs the old position.
		mouseMove(mouse.X, mouse.Y, mouse.Buttons);
		_X = mouse.X;
		_Y = mouse.Y;
	}
}

CEvent3dMouseListener::TAction CEvent3dMouseListener::actionOf(uint32 buttons) const
{
	// Modes 0 and 1 compare the whole mask, so one more button or key bit gives another action or
	// none. Mode 2 tests a single bit and ignores the rest.
	switch (_Mode)
	{
	case 0:
		return buttons == 12   ? Turn
		       : buttons == 9  ? Pan
		       : buttons == 25 ? MoveAlongK
		       : buttons == 33 ? Dolly
		                       : NoAction;
	case 1:
		if (buttons == 34 || buttons == 33)
			return Turn;
		if (buttons == 9 || buttons == 2)
			return Pan;
		if (buttons == 25 || buttons == 10)
			return MoveAlongK;
		if (buttons == 17 || buttons == 42)
			return Dolly;
		return NoAction;
	case 2: return (buttons & LeftButton) ? Turn : NoAction;
	default: return NoAction;
	}
}

void CEvent3dMouseListener::mouseMove(float x, float y, uint32 buttons)
{
	const TAction action = actionOf(buttons);
	if (action == NoAction)
		return;
	const CVector centre = _Mode == 2 ? _Matrix.getPos() : _Pivot;
	if (action == Turn)
	{
		turn(centre, x, y);
		return;
	}
	CMatrix relative = _Matrix;
	// Puts the centre at the origin, because pointOnViewPlane() cuts rays with a plane through the
	// origin.
	relative.setTranslation(_Matrix.getPos() - centre);
	// Old point minus new point: the camera moves against the mouse, so that the scene follows it.
	const CVector d = pointOnViewPlane(relative, _X, _Y) - pointOnViewPlane(relative, x, y);
	const float q = d.x + d.y + d.z;
	if (action == Pan)
		_Matrix.setTranslation(_Matrix.getPos() + d);
	else if (action == MoveAlongK)
		_Matrix.setTranslation(_Matrix.getPos() + _Matrix.getAxisK() * q);
	else
		_Matrix.setTranslation(_Matrix.getPos() + (centre - _Matrix.getPos()).normalized() * q);
}

void CEvent3dMouseListener::turn(const CVector &centre, float x, float y)
{
	CMatrix about = _Matrix;
	about.setTranslation(centre);
	CMatrix aroundZ, aroundX;
	aroundZ.setIdentity();
	// A change of 0.25 in x gives a quarter turn.
	aroundZ.rotateAroundZ((_X - x) * 2.f * Pi);
	aroundX.setIdentity();
	aroundX.rotateAroundX((y - _Y) * 2.f * Pi);
	// The rightmost factor acts first: the camera is tilted about its own X axis through the
	// centre, then turned about the world's Z axis through the same centre. In mode 2 the centre
	// is the camera's position, so it turns on the spot.
	_Matrix = translation(centre) * aroundZ * translation(-centre) * about * aroundX * about.inverted() * _Matrix;
	// Repeated products gather rounding errors that would slowly skew the axes.
	_Matrix.orthonormalize(CMatrix::XYZ);
}

CVector CEvent3dMouseListener::pointOnViewPlane(const CMatrix &relative, float x, float y) const
{
	CVector start, direction;
	_Viewport.getRayWithPoint(x, y, start, direction, relative, _Frustum);
	const CVector normal = relative.getAxisJ();
	const float along = direction * normal;
	// The ray runs parallel to the plane and never meets it; the division below would be by zero.
	if (along == 0.f)
		return start;
	return start + direction * (-(start * normal) / along);
}

const CMatrix &CEvent3dMouseListener::getViewMatrix()
{
	const uint64 now = CClock::getMilliseconds();
	if (_Mode == 2)
	{
		CVector v(0, 0, 0);
		bool held = false;
		const struct
		{
			uint32 key;
			CVector step;
		} keys[] = {{KeyUP, {0, 1, 0}},    {KeyDOWN, {0, -1, 0}}, {KeyRIGHT, {1, 0, 0}},
		            {KeyLEFT, {-1, 0, 0}}, {KeyNEXT, {0, 0, -1}}, {KeyPRIOR, {0, 0, 1}}};
		for (const auto &[key, step] : keys)
			if (_Keys.isKeyDown(key))
			{
				v += step;
				held = true;
			}
		if (held)
		{
			const uint32 elapsed = uint32(now - _LastTime);
			// Makes two keys held together no faster than one.
			v.normalize();
			// _KeySpeed is in units per second: at speed 2, 500 ms give a step of 1.
			v *= _KeySpeed * float(elapsed) * 0.001f;
			_Matrix.setTranslation(_Matrix.getPos() + _Matrix.transformVector(v));
		}
	}
	// Updated in all modes and without keys held, so that the next key press does not cover the
	// idle time in one jump.
	_LastTime = now;
	return _Matrix;
}

} // namespace KV3D
