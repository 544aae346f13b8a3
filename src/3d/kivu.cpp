/*
 * Sets up and tears down one static set of 3D objects: an OpenGL driver, a shape store, a scene
 * with its camera, and the events coming from the driver. init() makes the driver first because
 * the scene and the event server both use it, and stops there if the driver fails. release() goes
 * in the reverse order. The buffer calls go straight to Driver, so they need a successful init()
 * first.
 */
#include "kiv/3d/kivu.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/driver_loader.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/shape_store.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

IDriver *CKIVU::Driver = nullptr;
CShapeStore *CKIVU::ShapeStore = nullptr;
CScene CKIVU::Scene;
// Weak, so this reference alone doesn't keep the camera alive; the scene creates it.
CWeakRefPtr<CCamera> CKIVU::Camera;
CEventServer CKIVU::EventServer;
CEventListenerAsync CKIVU::AsyncListener;

bool CKIVU::init(uint16 width, uint16 height, const CViewportRect &viewport, uint8 depth, bool windowed, void *window,
                 bool flag)
{
	register3dStreamableClasses();
	if (!initDriver(width, height, depth, windowed, window, flag))
		return false;
	initScene(viewport);
	initEventServer();
	return true;
}

// Both pointers are set before the first step that can fail, so after a false return they still
// hold objects, which releaseDriver() frees.
bool CKIVU::initDriver(uint16 width, uint16 height, uint8 depth, bool windowed, void *window, bool flag)
{
	ShapeStore = new CShapeStore;
	Driver = createOpenGlDriver();
	if (!Driver->init())
	{
		kvwarning("CKIVU::initDriver: init() failed");
		return false;
	}
	if (!Driver->setDisplay(window, CDisplayMode(width, height, depth, windowed, flag)))
	{
		kvwarning("CKIVU::initDriver: setDisplay() failed");
		return false;
	}
	if (!Driver->activate())
	{
		kvwarning("CKIVU::initDriver: activate() failed");
		return false;
	}
	return true;
}

void CKIVU::initScene(const CViewportRect &viewport)
{
	CScene::registerModelClasses();
	Scene.createDefaultTraversals();
	Scene.createDefaultRoots();
	Scene.setDriver(Driver);
	// The viewport comes before the managers that are sized from it.
	Scene.setViewport(viewport);
	Scene.createRootCluster();
	Scene.createCoarseMeshManagers();
	Scene.setupQuadGridClipManager();
	// The camera takes one observer per traversal, so it comes after them.
	auto *camera = static_cast<CCamera *>(Scene.createModel(CameraId));
	Camera = camera;
	Scene.setCam(camera);
	camera->setFrustumSize(0.26f, 0.2f, 0.15f, 1000.f, true);
	Scene.setShapeStore(ShapeStore);
}

void CKIVU::initEventServer()
{
	// Cleared before attaching, so no key state is carried over from before.
	AsyncListener.clearKeyStates();
	EventServer.addSource(&Driver->getEventSource());
	AsyncListener.attachTo(EventServer);
}

void CKIVU::clearBuffers(CRGBA colour)
{
	Driver->clearColorBuffer(colour);
	Driver->clearDepthBuffer(1.f);
}

bool CKIVU::swapBuffers()
{
	return Driver->swapBuffers();
}

// Must run before releaseDriver(), since the event source is reached through Driver.
void CKIVU::releaseEventServer()
{
	AsyncListener.detachFrom(EventServer);
	if (Driver)
		EventServer.removeSource(&Driver->getEventSource());
}

void CKIVU::releaseScene()
{
	Camera = nullptr;
	Scene.setDriver(nullptr);
	Scene.release();
}

void CKIVU::releaseDriver()
{
	// The shapes go first: a mesh drawn from a hard vertex buffer gives it back to the driver as it dies.
	if (ShapeStore)
	{
		delete ShapeStore;
		ShapeStore = nullptr;
	}
	if (Driver)
	{
		Driver->release();
		delete Driver;
		Driver = nullptr;
	}
}

void CKIVU::release()
{
	releaseEventServer();
	releaseScene();
	releaseDriver();
}

} // namespace KV3D
