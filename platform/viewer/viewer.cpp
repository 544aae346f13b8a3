#include "platform/viewer/viewer.h"

#include "kiv/3d/animation/animation.h"
#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/scene/bone.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/cluster.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/instance_group.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/3d/scene/transform_shape.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/events.h"
#include "kiv/misc/matrix.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace KV3D
{

namespace
{

/// Horizontal field of view of the camera.
constexpr float FieldOfView = 0.9f;
/// The clipping planes, from the first view's distance to the scene's centre.
constexpr float NearFraction = 0.01f;
constexpr float FarFactor = 20.f;
/// The camera looks down on the scene's centre from this far above it, per unit of distance in front.
constexpr float CameraRise = 0.35f;

/// The name under which a shape of an instance group's record was handed to the viewer: ".shape" added to a name
/// with neither ".shape" nor ".ps" in it (a case-sensitive test), then lower-cased.
std::string storedShapeName(std::string name)
{
	if (name.find(".shape") == std::string::npos && name.find(".ps") == std::string::npos)
		name += ".shape";
	std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
	return name;
}

/// Where the vertices of the shape shown stand: a skin's stand where the skeleton has moved its root bone since it
/// was bound.
CMatrix shownWorldMatrix(const CTransformShape &shown)
{
	const CSkeletonModel *skeleton = shown.getSkeletonModel();
	const auto *skeletonShape = skeleton ? dynamic_cast<const CSkeletonShape *>(&*skeleton->Shape) : nullptr;
	if (!skeletonShape || skeletonShape->getBones().empty())
		return shown.getWorldMatrix();
	return skeleton->getWorldMatrix() * skeletonShape->getBones()[0].InvBindPos;
}

} // namespace

/// An object with its own animations: its mixer plays the first in a loop.
struct CViewer::CAnimated
{
	CTransform *Object = nullptr;
	/// Before the mixer, which refers to it.
	CAnimSet Animations;
	CChanMixer Mixer;
	/// The loop: the first animation's time range.
	float Begin = 0;
	float End = 0;
	bool Registered = false;
};

CViewer::CViewer() = default;

CViewer::~CViewer()
{
	releaseResources();
}

void CViewer::createUserInterface(void *)
{
	setupScene();
}

void CViewer::setupScene()
{
	if (_SceneReady)
		return;
	CScene::registerModelClasses();
	_Scene.createDefaultTraversals();
	_Scene.createDefaultRoots();
	_Scene.createRootCluster();
	_Scene.setupQuadGridClipManager();
	_Scene.setShapeStore(_Shapes.get());
	_Camera = static_cast<CCamera *>(_Scene.createModel(CameraId));
	_Camera->setTransformMode(ITransformable::DirectMatrix);
	_Scene.setCam(_Camera);
	_SceneReady = true;
}

void CViewer::destroyUserInterface()
{
	closeWindow();
}

void CViewer::releaseResources()
{
	closeWindow();
	_Animated.clear();
	if (_SceneReady)
	{
		for (const std::unique_ptr<CInstanceGroup> &group : _Groups)
			group->removeFromScene(_Scene);
		_Scene.release();
	}
	_Groups.clear();
	_GroupLighting.clear();
	_Objects.clear();
	_KeptShapes.clear();
	_Shapes = std::make_unique<CShapeStore>();
	if (_OwnedDriver)
		_OwnedDriver->release();
	_OwnedDriver.reset();
	_AutomaticAnimation.reset();
	_Camera = nullptr;
	_Retriever = nullptr;
	_CollisionGroup = nullptr;
	_WaterPools = nullptr;
	_SceneReady = false;
}

sint32 CViewer::addShape(IShape *shape, const std::string &name, sint32 skeletonId, void *, bool createInstance)
{
	setupScene();
	const CCountedPtr<IShape> kept = shape;
	if (!createInstance)
	{
		// The store takes the shape only under a name it does not hold yet; a second one goes with `kept`.
		_Shapes->add(name, shape);
		return -1;
	}
	CTransformShape *instance = shape->createInstance(_Scene);
	if (!instance)
		return -1;
	_KeptShapes.push_back(kept);
	if (skeletonId >= 0)
		if (auto *skeleton = dynamic_cast<CSkeletonModel *>(getObject(uint32(skeletonId))))
			if (!skeleton->bindSkin(instance))
				kvwarning("The viewer cannot bind %s to its skeleton", name.c_str());
	_Objects.push_back(instance);
	return sint32(_Objects.size() - 1);
}

uint32 CViewer::addSkeletonShape(CSkeletonShape *skeleton, const std::string &)
{
	setupScene();
	_KeptShapes.emplace_back(skeleton);
	CTransformShape *model = skeleton->createInstance(_Scene);
	// The root bone stands where the skeleton model is; until an animation of the root moves it, the model stands
	// where the root was bound, so that the skins show their bind pose.
	if (model && !skeleton->getBones().empty())
	{
		const CMatrix bind = skeleton->getBones()[0].InvBindPos.inverted();
		model->setTransformMode(ITransformable::RotQuat);
		model->setPos(bind.getPos());
		model->setRotQuat(bind.getRotationQuat());
	}
	_Objects.push_back(model);
	return uint32(_Objects.size() - 1);
}

void CViewer::addAnimationTo(CAnimation *animation, const std::string &name, uint32 id)
{
	CTransform *object = getObject(id);
	if (!object)
	{
		delete animation;
		return;
	}
	auto found = std::find_if(_Animated.begin(), _Animated.end(),
	                          [object](const std::unique_ptr<CAnimated> &a) { return a->Object == object; });
	if (found == _Animated.end())
	{
		_Animated.push_back(std::make_unique<CAnimated>());
		found = std::prev(_Animated.end());
		(*found)->Object = object;
	}
	CAnimated &animated = **found;
	const bool first = animated.Animations.getNumAnimation() == 0;
	const uint32 slotAnimation = animated.Animations.addAnimation(name, animation);
	if (first)
	{
		animated.Begin = animation->getBeginTime();
		animated.End = animation->getEndTime();
		animated.Mixer.useAnimationSet(&animated.Animations);
		object->setTransformMode(ITransformable::RotQuat);
		object->registerToChannelMixer(&animated.Mixer, "");
		animated.Mixer.playInSlot(0, slotAnimation);
		animated.Mixer.setSlotWeight(0, 1.f);
	}
}

void CViewer::setAutomaticAnimation(CAnimation *animation)
{
	_AutomaticAnimation.reset(animation);
}

uint32 CViewer::addInstanceGroup(CInstanceGroup *group)
{
	setupScene();
	_Groups.emplace_back(group);
	for (uint32 i = 0; i < group->getNumInstance(); ++i)
		group->getInstance(i).ShapeName = storedShapeName(group->getInstance(i).ShapeName);
	group->addToScene(_Scene);
	// The camera looks at the group from outside its cells, from the root cluster: the cells show what they hold
	// to it, however the group lets its cells see out.
	for (CCluster *cluster : group->_ClusterInstances)
		cluster->VisibleFromFather = true;
	setupStaticLighting(*group);
	const auto first = uint32(_Objects.size());
	for (uint32 i = 0; i < group->getNumInstance(); ++i)
		_Objects.push_back(group->getTransform(i));
	return first;
}

void CViewer::CStaticLighting::getStaticLightSetup(std::vector<CLightInfluenceEntry> &list, uint8 &sunContribution,
                                                   CRGBA &localAmbient)
{
	for (CPointLight *light : Lights)
		list.push_back(CLightInfluenceEntry{light, 1.f, 0.f, 0.f});
	sunContribution = SunContribution;
	localAmbient = LocalAmbient;
}

void CViewer::setupStaticLighting(const CInstanceGroup &group)
{
	CGroupLighting &lighting = _GroupLighting.emplace_back();
	const std::vector<CNamedPointLight> &lights = group.getPointLightArray().getPointLights();
	for (const CNamedPointLight &light : lights)
		lighting.Lights.emplace_back(light);
	for (uint32 i = 0; i < group.getNumInstance(); ++i)
	{
		const CInstance &instance = group.getInstance(i);
		CTransform *model = group.getTransform(i);
		if (!model || !instance.StaticLit)
			continue;
		CStaticLighting &setup = lighting.Instances.emplace_back();
		setup.SunContribution = instance.SunContribution;
		for (const uint8 light : instance.Light)
			if (light < lighting.Lights.size())
				setup.Lights.push_back(&lighting.Lights[light]);
		// The local ambient replaces the sun's.
		if (instance.LocalAmbientId < lighting.Lights.size())
		{
			setup.LocalAmbient = lighting.Lights[instance.LocalAmbientId].getAmbient();
			setup.LocalAmbient.A = 255;
		}
		model->setStaticLightProvider(&setup);
	}
}

void CViewer::setupSceneLights(uint32 lightingMode, const CVector &sunDirection, const CRGBA &ambient,
                               const CRGBA &diffuse, const CRGBA &specular)
{
	_Lighting = lightingMode != 0;
	_SunDirection = sunDirection;
	_Ambient = ambient;
	_SunDiffuse = diffuse;
	_SunSpecular = specular;
}

void CViewer::setupCollisionData(KVCOLL::CGlobalRetriever *retriever, CInstanceGroup *group)
{
	_Retriever = retriever;
	_CollisionGroup = group;
}

bool CViewer::openWindow(IDriver *driver)
{
	setupScene();
	CDisplayMode mode;
	mode.Width = WindowWidth;
	mode.Height = WindowHeight;
	if (!driver->init() || !driver->setDisplay(nullptr, mode) || !driver->activate())
	{
		kvwarning("The viewer cannot open its window");
		return false;
	}
	_Driver = driver;
	_Scene.setDriver(driver);
	_Shapes->setDriver(driver);
	_CloseListener.Closed = false;
	_Events.addSource(&driver->getEventSource());
	_Events.addListener(EventDestroyWindowId, &_CloseListener);
	_Mouse.attachTo(_Events);
	return true;
}

bool CViewer::pumpEvents()
{
	if (!_Driver)
		return false;
	_Events.pump();
	return !_CloseListener.Closed;
}

void CViewer::closeWindow()
{
	if (!_Driver)
		return;
	_Mouse.detachFrom(_Events);
	_Events.removeListener(EventDestroyWindowId, &_CloseListener);
	_Events.removeSource(&_Driver->getEventSource());
	_Shapes->setDriver(nullptr);
	_Scene.setDriver(nullptr);
	_Driver = nullptr;
}

void CViewer::playAnimations(double seconds)
{
	for (const std::unique_ptr<CAnimated> &animated : _Animated)
	{
		const float length = animated->End - animated->Begin;
		const float local = length > 0 ? animated->Begin + float(std::fmod(seconds, double(length))) : animated->Begin;
		animated->Mixer.setSlotTime(0, local);
		animated->Mixer.eval(false, _EvalDate);
	}
	++_EvalDate;
}

CAxisBox CViewer::getSceneBox() const
{
	bool any = false;
	CVector lo, hi;
	for (CTransform *object : _Objects)
	{
		// A skeleton's box is that of its bind pose; the skins it draws give the shape shown.
		auto *shown = dynamic_cast<CTransformShape *>(object);
		if (!shown || !shown->Shape || dynamic_cast<CSkeletonModel *>(object))
			continue;
		CAxisBox box;
		shown->Shape->getAABBox(box);
		const CMatrix world = shownWorldMatrix(*shown);
		for (uint corner = 0; corner < 8; ++corner)
		{
			const CVector &h = box.HalfSize;
			const CVector local =
			    box.Center + CVector(corner & 1 ? h.x : -h.x, corner & 2 ? h.y : -h.y, corner & 4 ? h.z : -h.z);
			const CVector p = world * local;
			if (!any)
				lo = hi = p;
			lo.setComponentMin(lo, p);
			hi.setMaxOf(hi, p);
			any = true;
		}
	}
	CAxisBox scene;
	if (any)
		scene.setCorners(lo, hi);
	else
		scene = CAxisBox(CVector(0, 0, 0), CVector(1, 1, 1));
	return scene;
}

void CViewer::frameCamera()
{
	const CAxisBox box = getSceneBox();
	const float radius = std::max(box.HalfSize.norm(), 1e-3f);
	// Far enough that the box's bounding sphere fits the narrower of the two fields of view.
	const float aspect = float(WindowWidth) / float(WindowHeight);
	const float verticalHalfField = std::atan(std::tan(FieldOfView * 0.5f) / aspect);
	const float distance = 1.1f * radius / std::sin(verticalHalfField);
	const CVector eye = box.Center + CVector(0, -1, CameraRise).normalized() * distance;
	const CVector forward = (box.Center - eye).normalized();
	const CVector right = (forward ^ CVector(0, 0, 1)).normalized();
	const CVector up = right ^ forward;
	CMatrix camera;
	camera.setRotationAxes(right, forward, up, true);
	camera.setTranslation(eye);
	_Camera->setMatrix(camera);
	// Room for the mouse to bring the camera close and to take it far away.
	_Camera->setFieldOfView(FieldOfView, aspect, distance * NearFraction, (distance + radius) * FarFactor);
	// The mouse starts from this view and turns it about the scene's centre.
	_Mouse.setViewMatrix(camera);
	_Mouse.setFrustum(_Camera->getFrustum());
	_Mouse.setViewport(CViewportRect());
	_Mouse.setPivot(box.Center);
	_Mouse.setMode(1);
}

void CViewer::renderFrame(double seconds)
{
	if (!_Driver)
		return;
	playAnimations(seconds);
	if (_Scene.getNumRender() == 0)
	{
		// The camera frames what the first frame shows and stays there.
		_Scene.updateModelList();
		_Scene.getHrcTrav()->traverse();
		frameCamera();
	}
	else
		_Camera->setMatrix(_Mouse.getViewMatrix());
	_Scene.setLightingEnabled(_Lighting);
	CRenderTrav *render = _Scene.getRenderTrav();
	render->setSunDirection(_SunDirection.normalized());
	render->SunAmbient = _Ambient;
	render->SunDiffuse = _SunDiffuse;
	render->SunSpecular = _SunSpecular;
	_Driver->clearColorBuffer(_BackgroundColor);
	_Driver->clearDepthBuffer(1.f);
	_Scene.render();
}

std::vector<CRGBA> CViewer::readFrame() const
{
	std::vector<CRGBA> pixels(size_t(WindowWidth) * WindowHeight);
	if (_Driver)
		_Driver->readColorBufferRect(pixels, CIntRect(0, 0, sint32(WindowWidth), sint32(WindowHeight)));
	return pixels;
}

} // namespace KV3D
