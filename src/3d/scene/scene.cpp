/*
 * Builds a 3D scene, runs its frames and takes it down again. The setup methods create the
 * traversals first, then the root models that are handed to them, so createDefaultRoots and
 * createRootCluster need createDefaultTraversals to have run for their roots to be set. Each
 * render call updates the models, passes the camera to the passes that look through it, runs the
 * ordered traversals and then spends a time-based budget on shapes still loading. Instances come
 * from shapes in the shape bank, at once through createInstance or later through the pending list.
 * Traversals are owned here, while the driver and the shape bank are only pointed to.
 */
#include "kiv/3d/scene/scene.h"

#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/3d/effect/flare_model.h"
#include "kiv/3d/effect/seg_remanence.h"
#include "kiv/3d/effect/water_model.h"
#include "kiv/3d/landscape/landscape_model.h"
#include "kiv/3d/mesh/coarse_mesh_manager.h"
#include "kiv/3d/mesh/lod_character_manager.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/3d/mesh/mesh_instance.h"
#include "kiv/3d/mesh/mesh_mrm_instance.h"
#include "kiv/3d/mesh/mesh_multi_lod_instance.h"
#include "kiv/3d/particle/particle_system_model.h"

#include "kiv/3d/light/point_light_model.h"
#include "kiv/3d/scene/anim_detail_trav.h"
#include "kiv/3d/scene/async_file_manager.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/cluster.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/instance_group.h"
#include "kiv/3d/scene/light_trav.h"
#include "kiv/3d/scene/load_balancing_trav.h"
#include "kiv/3d/scene/quad_grid_clip_cluster.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/root_model.h"
#include "kiv/3d/scene/shape_store.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/transform_obs.h"
#include "kiv/3d/scene/transform_shape.h"
#include "kiv/3d/vegetation/vegetable_blend_layer_model.h"
#include "kiv/misc/clock.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/file.h"

#include <algorithm>

namespace KV3D
{

namespace
{

// The grid of quad-grid clip clusters: cell side, distance levels and reach around the camera.
constexpr float QuadGridClusterSize = 400.f;
constexpr float QuadGridRadius = 1500.f;
// The manager gets these three levels together with the reach of 1500, which lies beyond the last
// level.
const std::vector<float> QuadGridMaxDists = {200.f, 400.f, 600.f};

// The frame time that sets the texture upload budget is kept within these bounds, so that a long pause does not
// flood the driver and a fast frame still uploads something.
constexpr double MinFrameSeconds = 0.01;
constexpr double MaxFrameSeconds = 0.1;
constexpr double UploadBytesPerSecond = 6553600.0;

} // namespace

void CScene::registerModelClasses()
{
	// In the library's registration order.
	CTransform::registerBasic();
	CCamera::registerBasic();
	CMeshBaseInstance::registerBasic();
	CMeshInstance::registerBasic();
	CMeshMRMInstance::registerBasic();
	CLandscapeModel::registerModelClass();
	CTransformShape::registerBasic();
	CSkeletonModel::registerBasic();
	CParticleSystemModel::registerModelClass();
	CMeshMultiLodInstance::registerBasic();
	CCoarseMeshManager::registerBasic();
	CCluster::registerModelClass();
	CFlareModel::registerModelClass();
	CSkipModel::registerModelClass();
	CQuadGridClipCluster::registerModelClass();
	CWaterModel::registerModelClass();
	CWaveMakerModel::registerModelClass();
	CVegetableBlendLayerModel::registerModelClass();
	CRootModel::registerModelClass();
	CPointLightModel::registerModelClass();
	CSegRemanence::registerModelClass();
}

CScene::CScene() : _LodCharacterManager(std::make_unique<CLodCharacterManager>()) {}

CScene::~CScene()
{
	release();
}

// Lighting flag and driver are copied in from the scene's own members, because setLightingEnabled
// and setDriver may have been called before the traversals existed.
void CScene::createDefaultTraversals()
{
	auto own = [this](auto trav)
	{
		// The raw pointer is taken before the move, which leaves the unique pointer empty.
		auto *raw = trav.get();
		_OwnedTravs.push_back(std::move(trav));
		return raw;
	};
	HrcTrav = own(std::make_unique<CHrcTrav>());
	ClipTrav = own(std::make_unique<CClipTrav>());
	LightTrav = own(std::make_unique<CLightTrav>());
	AnimDetailTrav = own(std::make_unique<CAnimDetailTrav>());
	LoadBalancingTrav = own(std::make_unique<CLoadBalancingTrav>());
	RenderTrav = own(std::make_unique<CRenderTrav>());
	LightTrav->LightingSystemEnabled = _LightingEnabled;
	RenderTrav->LightingSystemEnabled = _LightingEnabled;
	RenderTrav->setDriver(_Driver);
	// The casts give the list a single element type. Registration comes last, when all six
	// traversals are owned and configured.
	for (ITravScene *trav : {static_cast<ITravScene *>(HrcTrav), static_cast<ITravScene *>(ClipTrav),
	                         static_cast<ITravScene *>(LightTrav), static_cast<ITravScene *>(AnimDetailTrav),
	                         static_cast<ITravScene *>(LoadBalancingTrav), static_cast<ITravScene *>(RenderTrav)})
		addTrav(trav);
}

// A traversal whose render order is 0, or that is no ITravScene, is still registered with the base
// class but is not put in _RenderTravs, so render() does not run it.
void CScene::addTrav(ITrav *v)
{
	kvassert(v);
	if (!v)
		return;
	if (auto *sceneTrav = dynamic_cast<ITravScene *>(v))
		if (const sint32 order = sceneTrav->getRenderOrder(); order != 0)
			_RenderTravs.emplace(order, sceneTrav);
	CMOT::addTrav(v);
}

void CScene::unlinkFromEveryTrav(IModel *model) const
{
	for (const CTravEntry &entry : Traversals)
		entry.Trav->unlink(nullptr, model);
}

void CScene::createDefaultRoots()
{
	Root = static_cast<CTransform *>(createModel(TransformId));
	if (HrcTrav)
		HrcTrav->setRoot(Root);
	if (ClipTrav)
		ClipTrav->setRoot(Root);
	if (Root)
	{
		// The root never moves: validate it once, as the frame's update would.
		Root->update();
		// The observers are updated in ascending class id, whatever order the traversals were
		// registered in, and the touch flags are cleared only after all of them have seen the
		// change.
		if (Root->TouchObs.get(0))
		{
			std::vector<CClassId> ids;
			for (const CTravEntry &entry : Traversals)
				ids.push_back(entry.ClassId);
			std::sort(ids.begin(), ids.end());
			for (const CClassId &id : ids)
				if (IObs *obs = Root->getObs(id))
					obs->update();
			Root->cleanTouch();
		}
		// Set after the one validation above, so that the observer has been brought up to date
		// before it is frozen.
		if (auto *hrcObs = dynamic_cast<CTransformHrcObs *>(Root->getHrcObs()))
			hrcObs->Frozen = true;
	}

	// Both link under Root where the traversals have it as their root, and are taken out again.
	SkipRoot = static_cast<CSkipModel *>(createModel(SkipModelId));

	// This root is handed to the clip traversal separately, so it must not also hang below the
	// normal root, or it would be reached by both ways.
	SecondClipRoot = static_cast<CRootModel *>(createModel(RootModelId));
	unlinkFromEveryTrav(SecondClipRoot);
	if (ClipTrav)
		ClipTrav->setSecondClipRoot(SecondClipRoot);

	_LightModelRoot = static_cast<CRootModel *>(createModel(RootModelId));
	unlinkFromEveryTrav(_LightModelRoot);
	if (LightTrav && _LightModelRoot)
		LightTrav->setLightModelRoot(_LightModelRoot);
}

// The cluster is taken out of the clip traversal only and then given back to it as its root
// cluster; its links in the other traversals stay. If the model cannot be created, the global
// group still exists but holds no cluster.
void CScene::createRootCluster()
{
	_GlobalInstanceGroup = std::make_unique<CInstanceGroup>();
	auto *cluster = static_cast<CCluster *>(createModel(ClusterId));
	if (!cluster)
		return;
	if (ClipTrav)
		ClipTrav->unlink(nullptr, cluster);
	cluster->Name = "ClusterRoot";
	cluster->Group = _GlobalInstanceGroup.get();
	_GlobalInstanceGroup->_ClusterInstances.push_back(cluster);
	if (ClipTrav)
		ClipTrav->setRootCluster(_GlobalInstanceGroup->_ClusterInstances.front());
}

void CScene::setupQuadGridClipManager()
{
	_QuadGridClipManager.init(this, QuadGridClusterSize, QuadGridMaxDists, QuadGridRadius);
}

void CScene::createCoarseMeshManagers()
{
	_StaticCoarseMeshManager = static_cast<CCoarseMeshManager *>(createModel(CoarseMeshManagerId));
	_DynamicCoarseMeshManager = static_cast<CCoarseMeshManager *>(createModel(CoarseMeshManagerId));
	for (CCoarseMeshManager *manager : {getStaticCoarseMeshManager(), getDynamicCoarseMeshManager()})
		if (manager)
			manager->setTextureFile("kiv_coarse_texture.tga");
}

// The pointer is kept here as well, so that a render traversal created later still receives it.
void CScene::setDriver(IDriver *driver)
{
	_Driver = driver;
	if (RenderTrav)
		RenderTrav->setDriver(driver);
}

IDriver *CScene::getDriver() const
{
	return _Driver;
}

void CScene::setCam(CCamera *camera)
{
	CurrentCamera = camera;
	_CurrentCameraRaw = camera;
}

// The sun's colours and direction live in the render traversal. Without one, these getters answer
// with fixed defaults: black ambient, white diffuse and specular.
CRGBA CScene::getSunAmbient() const
{
	return RenderTrav ? RenderTrav->getSunAmbient() : CRGBA::Black;
}

CRGBA CScene::getSunDiffuse() const
{
	return RenderTrav ? RenderTrav->getSunDiffuse() : CRGBA::White;
}

CRGBA CScene::getSunSpecular() const
{
	return RenderTrav ? RenderTrav->getSunSpecular() : CRGBA::White;
}

// The default is made unit length, about (0, 0.707, -0.707).
CVector CScene::getSunDirection() const
{
	return RenderTrav ? RenderTrav->getSunDirection() : CVector(0.f, 0.5f, -0.5f).normalized();
}

void CScene::setLightingEnabled(bool enabled)
{
	_LightingEnabled = enabled;
	if (LightTrav)
		LightTrav->LightingSystemEnabled = enabled;
	if (RenderTrav)
		RenderTrav->LightingSystemEnabled = enabled;
}

// Runs one frame. With doHrcPass false the hierarchy is not traversed again and the camera keeps
// the world matrix of the last pass. Without a camera the clock and the render counter still
// advance, but the call ends before models, traversals or pending shapes are touched.
void CScene::render(bool doHrcPass)
{
	const double now = CClock::ticksToSeconds(CClock::getPerformanceTicks());
	_EllapsedTime = now - _GlobalTime;
	_GlobalTime = now;
	++_NumRender;

	_CurrentCameraRaw = CurrentCamera;
	kvassert(CurrentCamera);
	if (!_CurrentCameraRaw)
		return;

	// Model changes are brought up to date before any traversal reads them.
	updateModelList();

	const CViewFrustum &frustum = _CurrentCameraRaw->getFrustum();
	// The passes that look through the camera.
	ITravCameraScene *const cameraTravs[] = {ClipTrav, LoadBalancingTrav, RenderTrav};
	for (ITravCameraScene *trav : cameraTravs)
		if (trav)
			trav->setFrustum(frustum.Left, frustum.Right, frustum.Bottom, frustum.Top, frustum.Near, frustum.Far,
			                 frustum.Perspective);
	if (RenderTrav)
		RenderTrav->setViewport(_Viewport);
	if (ClipTrav)
	{
		// The links to the other passes are set anew each frame, so a traversal pointer changed
		// between frames is picked up here.
		ClipTrav->setHrcTrav(HrcTrav);
		ClipTrav->setLightTrav(LightTrav);
		ClipTrav->setAnimDetailTrav(AnimDetailTrav);
		ClipTrav->setLoadBalancingTrav(LoadBalancingTrav);
		ClipTrav->setRenderTrav(RenderTrav);
		ClipTrav->setCamera(_CurrentCameraRaw);
		ClipTrav->setQuadGridClipManager(&_QuadGridClipManager);
	}

	// The hierarchy pass has to come before the camera passes in this order: their camera matrix
	// is set right after it, and a pass run earlier would work with the previous one.
	for (const auto &[order, trav] : _RenderTravs)
	{
		const bool isHrc = trav == static_cast<ITravScene *>(HrcTrav);
		if (!isHrc || doHrcPass)
			trav->traverse();
		// The camera's world matrix is the hierarchy's, of this frame or of the last one.
		if (isHrc)
			for (ITravCameraScene *cameraTrav : cameraTravs)
				if (cameraTrav)
					cameraTrav->setCamMatrix(_CurrentCameraRaw->getWorldMatrix());
	}

	// Effects animated permanently move on whether or not the traversals reached their models.
	_ParticleSystemManager.animatePermanentModels();
	// The refresh uses the frustum and camera position held by the clip traversal, so it belongs
	// after the loop that ran it.
	if (ClipTrav)
		_ParticleSystemManager.refreshModels(ClipTrav->WorldFrustumPyramid, ClipTrav->CamPos);
	processPendingInstances(std::clamp(_EllapsedTime, MinFrameSeconds, MaxFrameSeconds));
}

// Advances the loading shapes first and looks at the waiting instances second, so a shape added to
// the bank in this call gets its instances in the same frame.
void CScene::processPendingInstances(double elapsedSeconds)
{
	if (!_ShapeBank)
		return;
	_ShapeBank->setUploadBudget(uint32(elapsedSeconds * UploadBytesPerSecond));
	_ShapeBank->advancePendingShapes();
	for (auto it = _PendingInstances.begin(); it != _PendingInstances.end();)
	{
		const sint32 state = _ShapeBank->getPresentState(it->first);
		if (state == CShapeStore::Present)
		{
			// The new model is written through the address stored with the request, so that
			// address must stay valid until the entry is erased. Entries whose shape is still on
			// its way are kept for the next frame.
			if (IShape *shape = _ShapeBank->addRef(it->first))
				*it->second = shape->createInstance(*this);
			it = _PendingInstances.erase(it);
		}
		else if (state == sint32(CPendingShape::Failed))
			it = _PendingInstances.erase(it);
		else
			++it;
	}
}

// Loads the shape on the spot if the bank does not have it. A shape already in the asynchronous
// queue is not loaded a second time: load() returns at once, the state is still not Present, and
// the result is null.
CTransform *CScene::createInstance(const std::string &shapeName)
{
	kvassertAs(_ShapeBank != NULL, "_ShapeBank != NULL");
	if (!_ShapeBank)
		return nullptr;
	if (_ShapeBank->getPresentState(shapeName) != CShapeStore::Present)
	{
		_ShapeBank->load(shapeName);
		if (_ShapeBank->getPresentState(shapeName) != CShapeStore::Present)
			return nullptr;
	}
	IShape *shape = _ShapeBank->addRef(shapeName);
	CTransform *model = shape ? shape->createInstance(*this) : nullptr;
	auto *mesh = dynamic_cast<CMeshBase *>(shape);
	auto *instance = dynamic_cast<CMeshBaseInstance *>(model);
	// Shapes or models of other kinds have neither lightmaps nor animation to bind here, and are
	// returned as created.
	if (!mesh || !instance)
		return model;

	// Every animation with a matching lightmap name is bound. Only those in the list at this
	// moment are considered, so an animation has to be added before the instances that should use
	// it are created here.
	for (const auto &[lightmapName, uses] : mesh->getLightmapUses())
		for (const auto &animation : _LightmapAnimations)
			if (animation->getLightmapName() == lightmapName)
				instance->bindAnimatedLightmap(animation.get());

	// The animation is found by the shape's file name without extension: "door.shape" plays the
	// animation "door". If the set has none of that name, the lookup gives -1 and the instance
	// goes without a mixer.
	if (_AutomaticAnimationSet && mesh->isSelfAnimated())
	{
		const sint32 animationId =
		    _AutomaticAnimationSet->getAnimationIdByName(CFile::getFilenameWithoutExtension(shapeName));
		if (animationId != -1)
		{
			auto *mixer = new CChanMixer;
			mixer->useAnimationSet(_AutomaticAnimationSet);
			mixer->playInSlot(0, uint32(animationId));
			instance->registerToChannelMixer(mixer, "");
			// Passes ownership of the mixer to the instance; no pointer to it is kept here.
			instance->setChannelMixerOwnerShip(true);
		}
	}
	return model;
}

// Each animation has its own heap block, so the returned pointer, and those bound to instances,
// stay valid when the list grows.
CLightmapAnimation *CScene::addLightmapAnimation(const std::string &name)
{
	auto animation = std::make_unique<CLightmapAnimation>();
	animation->Name = name;
	_LightmapAnimations.push_back(std::move(animation));
	return _LightmapAnimations.back().get();
}

void CScene::deleteShapeInstance(CTransformShape *model)
{
	if (!model)
		return;
	// A weak reference: the store reads the shape's count to see whether this was its last user.
	CWeakRefPtr<IShape> shape = model->Shape.getPtr();
	// Deleting the model drops its reference to the shape, which must happen before release()
	// compares the count with 1. If the model held the last reference, the weak pointer is null by
	// then and there is nothing to give back.
	deleteModel(model);
	if (IShape *released = shape.get(); released && _ShapeBank)
		_ShapeBank->release(released);
}

// Takes things down from users to used: file loading and the clip manager first, then the models
// while the traversals still exist, then the traversals themselves. The pointers are cleared last,
// because they refer to objects destroyed above.
void CScene::release()
{
	CAsyncFileManager::terminate();
	_QuadGridClipManager.reset();
	CMOT::release();
	_RenderTravs.clear();

	// The back pointers are cut before any traversal is destroyed, so none of them holds a scene
	// pointer during its destruction.
	for (auto &trav : _OwnedTravs)
		trav->Scene = nullptr;
	_OwnedTravs.clear();
	HrcTrav = nullptr;
	ClipTrav = nullptr;
	LightTrav = nullptr;
	AnimDetailTrav = nullptr;
	LoadBalancingTrav = nullptr;
	RenderTrav = nullptr;

	Root = nullptr;
	SkipRoot = nullptr;
	SecondClipRoot = nullptr;
	_LightModelRoot = nullptr;
	CurrentCamera = nullptr;
	_CurrentCameraRaw = nullptr;
	_StaticCoarseMeshManager = nullptr;
	_DynamicCoarseMeshManager = nullptr;
	_GlobalInstanceGroup.reset();
	// The bank is only forgotten here, not deleted.
	_ShapeBank = nullptr;
	// Dropping the requests means their stored addresses are no longer written to.
	_PendingInstances.clear();
	_LodCharacterManager->reset();
}

} // namespace KV3D
