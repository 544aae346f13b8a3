/// Command modes and viewports. A command mode is what the mouse does in the viewports: the host keeps a stack of
/// them, whose top is the current one, under the standard modes (move, rotate, ...) that `SetStdCommandMode`
/// returns to. A mode gives the viewports a mouse procedure and may ask for the foreground to be redrawn when it
/// is entered. Nothing is drawn here: a viewport is its view transform, as a plug-in reads it.
#pragma once

#include "platform/max/interval.h"
#include "platform/max/matrix3.h"
#include "platform/max/max_types.h"

class Interface;

// Command classes of `CommandMode::Class`.
constexpr int SELECT_COMMAND = 1;
constexpr int MOVE_COMMAND = 2;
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

/// One viewport: the transform from world space to its view space (x right, y up, looking down -z).
class ViewExp
{
public:
	void GetAffineTM(Matrix3 &tm) const { tm = _Affine; }
	void SetAffineTM(const Matrix3 &tm) { _Affine = tm; }
	/// The window the viewport draws in.
	HWND GetHWnd() const { return _Window; }

private:
	friend class Interface;
	Matrix3 _Affine;
	HWND _Window = nullptr;
};

class MouseCallBack
{
public:
	virtual ~MouseCallBack() = default;
	/// One mouse event in a viewport window; point is the click's point index, m the window position.
	virtual int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) = 0;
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
