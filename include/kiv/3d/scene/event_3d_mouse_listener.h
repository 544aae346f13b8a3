/// A camera driven by the mouse: drags turn, pan and move the view about a pivot, the wheel moves it toward or
/// away from the pivot, and in the free mode the arrow and page keys fly it at a set speed. Mouse events come from
/// an event server that the listener is attached to; the frame reads the view matrix back from it.
#pragma once

#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/misc/event_listener.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/vector.h"

namespace KV3D
{

/// What a user of the mouse camera sees of it.
class U3dMouseListener
{
public:
	virtual ~U3dMouseListener() = default;

	virtual void setViewMatrix(const CMatrix &matrix) = 0;
	virtual void setFrustum(const CViewFrustum &frustum) = 0;
	virtual void setViewport(const CViewportRect &viewport) = 0;
	virtual void setPivot(const CVector &pivot) = 0;
	/// 0 and 1: drags with modifier combinations about the pivot (1 also takes plain middle and right drags);
	/// 2: the left button turns the view about itself and the keys move it.
	virtual void setMode(sint32 mode) = 0;
	/// Units per second for the keys of mode 2.
	virtual void setKeySpeed(float speed) = 0;
	/// In mode 2 first moves the view by the keys held since the last call.
	virtual const CMatrix &getViewMatrix() = 0;
	virtual CVector getPivot() = 0;
};

class CEvent3dMouseListener : public IEventListener, public U3dMouseListener
{
public:
	CEvent3dMouseListener();

	/// Registers for mouse move, down, up and wheel, and attaches its own key states.
	void attachTo(CEventServer &server);
	void detachFrom(CEventServer &server);

	void setViewMatrix(const CMatrix &matrix) override { _Matrix = matrix; }
	void setFrustum(const CViewFrustum &frustum) override { _Frustum = frustum; }
	void setViewport(const CViewportRect &viewport) override { _Viewport = viewport; }
	void setPivot(const CVector &pivot) override { _Pivot = pivot; }
	void setMode(sint32 mode) override { _Mode = mode; }
	void setKeySpeed(float speed) override { _KeySpeed = speed; }
	const CMatrix &getViewMatrix() override;
	CVector getPivot() override { return _Pivot; }

	void onEvent(const CEvent &event) override;

private:
	enum TAction
	{
		NoAction,
		Turn,
		Pan,
		MoveAlongK,
		Dolly,
	};

	[[nodiscard]] TAction actionOf(uint32 buttons) const;
	void mouseMove(float x, float y, uint32 buttons);
	void turn(const CVector &centre, float x, float y);
	/// Where the ray through the window point meets the plane through the origin facing the view, with the view
	/// placed relative to the centre.
	[[nodiscard]] CVector pointOnViewPlane(const CMatrix &relative, float x, float y) const;

	CMatrix _Matrix;
	CViewFrustum _Frustum;
	CVector _Pivot;
	CViewportRect _Viewport;
	float _X = 0.5f;
	float _Y = 0.5f;
	float _KeySpeed = 10.f;
	uint64 _LastTime = 0;
	sint32 _Mode = 0;
	CEventListenerAsync _Keys;
};

} // namespace KV3D
