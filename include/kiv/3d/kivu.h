/// The live engine view: the one driver, shape store, scene with its camera, and event server with its key states
/// that a plug-in opens for its window. Everything is static, as there is never more than one view at a time.
///
///     if (!CKIVU::init(800, 600, CViewportRect(), 32, true, nullptr, false)) ...   // may throw the driver's EDru
///     CKIVU::EventServer.pump();  CKIVU::clearBuffers(colour);  CKIVU::Scene.render();  CKIVU::swapBuffers();
///     CKIVU::release();
///
/// Shutdown runs in the reverse order of start-up; a failed init leaves what it made for releaseDriver.
#pragma once

#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/event_listener.h"
#include "kiv/misc/event_server.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/smart_ptr.h"

namespace KV3D
{

class CCamera;
class CShapeStore;
class IDriver;

class CKIVU
{
public:
	CKIVU() = delete;

	/// Registers the classes, opens the driver's window of width x height at depth bits, sets up the scene
	/// drawing into viewport, and listens to the window's events. False when the driver refuses its window.
	static bool init(uint16 width, uint16 height, const CViewportRect &viewport, uint8 depth, bool windowed,
	                 void *window, bool flag);
	static bool initDriver(uint16 width, uint16 height, uint8 depth, bool windowed, void *window, bool flag);
	static void initScene(const CViewportRect &viewport);
	static void initEventServer();

	static void clearBuffers(CRGBA colour);
	static bool swapBuffers();

	static void releaseEventServer();
	static void releaseScene();
	/// Deletes the shape store, then releases and deletes the driver, whichever exists.
	static void releaseDriver();
	static void release();

	static IDriver *Driver;
	static CShapeStore *ShapeStore;
	static CScene Scene;
	/// The scene's camera, which the scene owns.
	static CWeakRefPtr<CCamera> Camera;
	static CEventServer EventServer;
	/// The key states the frame reads.
	static CEventListenerAsync AsyncListener;
};

} // namespace KV3D
