/// Command modes and viewports. A command mode is what the mouse does in the viewports: the host keeps a stack of
/// them, whose top is the current one, under the standard modes (move, rotate, ...) that `SetStdCommandMode`
/// returns to. A mode gives the viewports a mouse procedure and may ask for the foreground to be redrawn when it
/// is entered. Nothing reaches a screen here: a viewport is its view transform and projection, as a plug-in reads
/// them, and a graphics window that keeps what objects draw into it.
#pragma once

#include "platform/max/interval.h"
#include "platform/max/matrix3.h"
#include "platform/max/max_types.h"

#include <memory>

class Interface;
class GraphicsWindow;

// Command classes of `CommandMode::Class`.
constexpr int SELECT_COMMAND = 1;
constexpr int MOVE_COMMAND = 2;
constexpr int CREATE_COMMAND = 3;
constexpr int MODIFY_COMMAND = 10;

// Standard modes of `SetStdCommandMode`, and their ids.
constexpr int CID_OBJMOVE = 1;
constexpr int CID_OBJROTATE = 2;
constexpr int CID_OBJSCALE = 3;
constexpr int CID_OBJSELECT = 710;

// Messages of `MouseCallBack::proc`.
constexpr int MOUSE_ABORT = 0;
constexpr int MOUSE_POINT = 1;
constexpr int MOUSE_MOVE = 2;
constexpr int MOUSE_DBLCLICK = 3;
constexpr int MOUSE_INIT = 4;
constexpr int MOUSE_UNINIT = 5;
constexpr int MOUSE_FREEMOVE = 6;
constexpr int MOUSE_KEYBOARD = 7;
constexpr int MOUSE_PROPCLICK = 8;

struct IPoint2
{
	int x = 0;
	int y = 0;
};

// Flags of `ViewExp::SnapPoint`.
/// The point snaps to the nearest grid point in all three axes of the construction plane.
constexpr DWORD SNAP_IN_3D = 0;

/// One viewport: the transform from world space to its view space (x right, y up, looking down -z), a projection
/// of view space onto its window, and the graphics window that objects draw into. The window's pixels run from
/// (0, 0) at the top left to (width, height); a perspective view looks from the view-space origin with the
/// horizontal field of view given, an orthographic one along -z over the width of view space given. The
/// construction plane is the world's XY plane, with a grid that points snap to when snapping is on.
class ViewExp
{
public:
	ViewExp();
	~ViewExp();

	void GetAffineTM(Matrix3 &tm) const { tm = _Affine; }
	void SetAffineTM(const Matrix3 &tm) { _Affine = tm; }
	/// The window the viewport draws in.
	HWND GetHWnd() const { return _Window; }

	/// fovOrWidth: the horizontal field of view in radians for a perspective view, else the width of view space
	/// that the window shows.
	void setProjection(int width, int height, BOOL perspective, float fovOrWidth);
	/// Snapping to the grid of the construction plane, whose lines are spacing apart.
	void setSnap(BOOL on, float spacing);

	/// The point of the construction plane under the window point in: in the space of plane2d when given (its XY
	/// plane is then the construction plane), else in world space; snapped to the grid when snapping is on. out
	/// becomes the window point of the result. A ray that runs along the plane meets it at its own origin, dropped
	/// onto the plane.
	Point3 SnapPoint(IPoint2 &in, IPoint2 &out, Matrix3 *plane2d = nullptr, DWORD flags = SNAP_IN_3D);

	GraphicsWindow *getGW() { return _GW.get(); }
	/// The part of the window to draw again.
	RECT &GetDammageRect() { return _Damage; }

private:
	friend class Interface;
	/// The ray under a window point, in world space.
	void screenRay(float sx, float sy, Point3 &origin, Point3 &direction) const;
	/// The window point of a world point, rounded to the nearest pixel.
	IPoint2 mapWorldToScreen(const Point3 &p) const;

	Matrix3 _Affine;
	HWND _Window = nullptr;
	int _Width = 640;
	int _Height = 480;
	BOOL _Perspective = FALSE;
	float _FovOrWidth = 400.0f;
	BOOL _Snap = FALSE;
	float _GridSpacing = 10.0f;
	std::unique_ptr<GraphicsWindow> _GW;
	RECT _Damage;
};

class MouseCallBack
{
public:
	virtual ~MouseCallBack() = default;
	/// One mouse event in a viewport window; point is the click's point index, m the window position.
	virtual int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) = 0;
};

// Results of `CreateMouseCallBack::proc`.
constexpr int CREATE_CONTINUE = 1;
constexpr int CREATE_STOP = 0;
constexpr int CREATE_ABORT = -1;

/// How an object takes shape under the mouse while it is created: the host hands it each mouse event of the
/// creation with the matrix of the new node, relative to the construction plane, for the object to set.
class CreateMouseCallBack
{
public:
	virtual ~CreateMouseCallBack() = default;
	/// CREATE_CONTINUE for more events, CREATE_STOP when the object is done, CREATE_ABORT to drop it.
	virtual int proc(ViewExp *vpt, int msg, int point, int flags, IPoint2 m, Matrix3 &mat) = 0;
};

class ChangeForegroundCallback
{
public:
	virtual ~ChangeForegroundCallback() = default;
	virtual BOOL IsValid() = 0;
	virtual void Invalidate() = 0;
	virtual void Validate() = 0;
	/// Called when the foreground is to be built again.
	virtual void callback(TimeValue t, Interface *ip) = 0;
};

class CommandMode
{
public:
	virtual ~CommandMode() = default;
	virtual int Class() = 0;
	virtual int ID() { return 0; }
	/// The mouse procedure and how many points one click of it takes.
	virtual MouseCallBack *MouseProc(int *numPoints) = 0;
	virtual ChangeForegroundCallback *ChangeFGProc() = 0;
	/// Whether the foreground must be rebuilt when this mode follows oldMode.
	virtual BOOL ChangeFG(CommandMode *oldMode) = 0;
	virtual void EnterMode() = 0;
	virtual void ExitMode() = 0;
};
