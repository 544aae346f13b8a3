/// The viewer behind IPrismo: an engine scene holding what it was handed, drawn through the OpenGL driver.
///
/// The scene owns the models; the viewer owns the shapes (through the shape store and counted pointers), the
/// instance groups, the animations (through its animation set) and one channel mixer per animated object. A frame
/// at time t plays every animation in a loop at t and draws. The first frame frames the camera on what is shown;
/// from then on the mouse moves it about the centre of that view (the mouse camera's mode 1: a middle drag pans,
/// alt with the left or middle button turns, shift with the left button or middle with control and alt dollies,
/// middle with control moves the view up and down, the wheel moves toward the centre). The window's events arrive
/// at each pumpEvents, until the window is closed.
#pragma once

#include "platform/viewer/prismo.h"

#include "kiv/3d/light/light_contribution.h"
#include "kiv/3d/scene/event_3d_mouse_listener.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/shape_store.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/event_server.h"
#include "kiv/misc/smart_ptr.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace KV3D
{

class CCamera;
class CChanMixer;
class CTransform;

class CViewer : public IPrismo
{
public:
	/// The window's size in pixels.
	static constexpr uint32 WindowWidth = 640;
	static constexpr uint32 WindowHeight = 480;

	CViewer();
	~CViewer() override;

	void createUserInterface(void *parentWindow) override;
	[[nodiscard]] bool isAlreadyRunning() const override { return _Running; }
	void destroyUserInterface() override;
	void releaseResources() override;
	sint32 addShape(IShape *shape, const std::string &name, sint32 skeletonId, void *reserved,
	                bool createInstance) override;
	uint32 addSkeletonShape(CSkeletonShape *skeleton, const std::string &name) override;
	void runViewer() override;
	void addAnimationTo(CAnimation *animation, const std::string &name, uint32 id) override;
	void setAutomaticAnimation(CAnimation *animation) override;
	void setLightingColor(const CRGBA &color) override { _LightingColor = color; }
	void setBackgroundColor(const CRGBA &color) override { _BackgroundColor = color; }
	void shareWaterPools(CWaterPoolManager &pools) override { _WaterPools = &pools; }
	uint32 addInstanceGroup(CInstanceGroup *group) override;
	void setupSceneLights(uint32 lightingMode, const CVector &sunDirection, const CRGBA &ambient, const CRGBA &diffuse,
	                      const CRGBA &specular) override;
	void setupCollisionData(KVCOLL::CGlobalRetriever *retriever, CInstanceGroup *group) override;

	/// Opens the window through the driver and listens to its events; false when it cannot (the reason is logged).
	bool openWindow(IDriver *driver);
	/// Draws the scene as it stands at t seconds of its animations into the window; needs openWindow.
	void renderFrame(double seconds);
	/// Takes the window's events since the last call: the mouse moves the camera. False once the window has been
	/// closed.
	bool pumpEvents();
	/// The last frame, top row first, as the driver reads it back.
	[[nodiscard]] std::vector<CRGBA> readFrame() const;
	/// Deletes the scene's models and closes the window; the driver stays the caller's.
	void closeWindow();

	/// The model of an id, or null.
	[[nodiscard]] CTransform *getObject(uint32 id) const { return id < _Objects.size() ? _Objects[id] : nullptr; }
	/// The box that the camera frames: every shape shown, where it stands.
	[[nodiscard]] CAxisBox getSceneBox() const;
	[[nodiscard]] CCamera *getCamera() const { return _Camera; }
	[[nodiscard]] CScene &getScene() { return _Scene; }

private:
	struct CAnimated;

	/// Notes that the window was closed.
	class CCloseListener : public IEventListener
	{
	public:
		void onEvent(const CEvent &) override { Closed = true; }
		bool Closed = false;
	};

	/// What the instance lighter gave one instance of a group: its sun weight, its local ambient and its static
	/// lights, handed to the light pass in place of the full sun.
	class CStaticLighting : public IStaticLightProvider
	{
	public:
		void getStaticLightSetup(std::vector<CLightInfluenceEntry> &list, uint8 &sunContribution,
		                         CRGBA &localAmbient) override;

		std::vector<CPointLight *> Lights;
		uint8 SunContribution = 255;
		CRGBA LocalAmbient = CRGBA(0, 0, 0, 0);
	};
	/// A group's lights, as the lights of the scene, and the static lighting of its instances.
	struct CGroupLighting
	{
		std::deque<CPointLight> Lights;
		std::deque<CStaticLighting> Instances;
	};

	/// Gives the instances of the group that the instance lighter lit their static lighting.
	void setupStaticLighting(const CInstanceGroup &group);

	void setupScene();
	void frameCamera();
	void playAnimations(double seconds);

	CScene _Scene;
	/// Holds the shapes that instance groups find by name; made again after every release.
	std::unique_ptr<CShapeStore> _Shapes = std::make_unique<CShapeStore>();
	/// Counted references to the shapes of the instances made here, so that they outlive their models.
	std::vector<CCountedPtr<IShape>> _KeptShapes;
	std::vector<std::unique_ptr<CInstanceGroup>> _Groups;
	/// Referred to by the models of the groups; cleared once they are gone.
	std::deque<CGroupLighting> _GroupLighting;
	/// Skeletons, instances and group instances, by id; null where a group record made no model.
	std::vector<CTransform *> _Objects;
	std::vector<std::unique_ptr<CAnimated>> _Animated;
	std::unique_ptr<CAnimation> _AutomaticAnimation;
	CCamera *_Camera = nullptr;
	/// The window's driver while it is open.
	IDriver *_Driver = nullptr;
	/// The driver that runViewer made; it outlives the shapes, which hold its buffers, until releaseResources.
	std::unique_ptr<IDriver> _OwnedDriver;
	/// The window's events, while it is open, and what listens to them.
	CEventServer _Events;
	CEvent3dMouseListener _Mouse;
	CCloseListener _CloseListener;
	CWaterPoolManager *_WaterPools = nullptr;
	KVCOLL::CGlobalRetriever *_Retriever = nullptr;
	CInstanceGroup *_CollisionGroup = nullptr;
	CRGBA _BackgroundColor = CRGBA(64, 64, 64, 255);
	CRGBA _LightingColor = CRGBA::Black;
	CRGBA _Ambient = CRGBA(64, 64, 64, 255);
	CRGBA _SunDiffuse = CRGBA::White;
	CRGBA _SunSpecular = CRGBA::White;
	CVector _SunDirection = CVector(0, 1, -1);
	bool _Lighting = true;
	bool _Running = false;
	bool _SceneReady = false;
	uint64 _EvalDate = 1;
};

} // namespace KV3D
