/// The engine scene: a model / observer / traversal container with the six traversals of a frame, the roots of
/// their graphs, the current camera and the managers that the models of a live view share.
///
/// The scene owns its traversals and, through the container, every model it creates (roots, cameras, clusters,
/// instances). It does not own the shape store or the driver. Set up in this order: `registerModelClasses` once,
/// `createDefaultTraversals`, `createDefaultRoots`, `setDriver`, `createRootCluster`, `createCoarseMeshManagers`,
/// `setupQuadGridClipManager`, then a camera made current with `setCam`. `render` runs one frame; `release` takes it
/// all down and may run again.
#pragma once

#include "kiv/3d/animation/anim_set.h"
#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/particle/particle_system_manager.h"
#include "kiv/3d/scene/lightmap_animation.h"
#include "kiv/3d/scene/mot.h"
#include "kiv/3d/scene/quad_grid_clip_manager.h"
#include "kiv/3d/scene/trav_scene.h"
#include "kiv/misc/rgba.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KV3D
{

class CAnimDetailTrav;
class CCamera;
class CClipTrav;
class CCoarseMeshManager;
class CHrcTrav;
class CInstanceGroup;
class CLightTrav;
class CLodCharacterManager;
class CLoadBalancingTrav;
class CRenderTrav;
class CRootModel;
class CShapeStore;
class CSkipModel;
class CTransform;
class CTransformShape;
class IDriver;

class CScene : public CMOT
{
public:
	/// Registers every model class of the 3D library with the container's registries. A second call leaves the
	/// registries as they were.
	static void registerModelClasses();

	CScene();
	~CScene() override;

	/// The hierarchy, clip, light, animation-detail, load-balancing and render traversals, added in that order.
	void createDefaultTraversals();
	/// Adds a traversal to the container; a scene traversal with a render order also joins the frame, unless
	/// another one already holds that order.
	void addTrav(ITrav *v) override;
	/// The root transform, the skip root, the second clip root and the light model root. Needs the traversals.
	void createDefaultRoots();
	/// The global instance group with its one cluster "ClusterRoot", which becomes the clip pass's root cluster.
	void createRootCluster();
	/// Cells of 400 units with levels up to 200, 400 and 600, within 1500 units of the camera.
	void setupQuadGridClipManager();
	/// The two coarse mesh managers, both textured with "kiv_coarse_texture.tga". Needs the traversals.
	void createCoarseMeshManagers();
	/// Null until createCoarseMeshManagers, and after release.
	[[nodiscard]] CCoarseMeshManager *getStaticCoarseMeshManager() const { return _StaticCoarseMeshManager; }
	[[nodiscard]] CCoarseMeshManager *getDynamicCoarseMeshManager() const { return _DynamicCoarseMeshManager; }
	/// Frames between two recolourings of a coarse mesh by the sun.
	[[nodiscard]] uint8 getCoarseMeshLightingUpdate() const { return _CoarseMeshLightingUpdate; }

	/// Draws the skeletons shown as LOD characters in one batch per frame; the scene owns it.
	[[nodiscard]] CLodCharacterManager *getLodCharacterManager() const { return _LodCharacterManager.get(); }

	/// Given to the render pass, which draws with it.
	void setDriver(IDriver *driver);
	[[nodiscard]] IDriver *getDriver() const;

	/// Where instances find their shapes by name; not owned.
	void setShapeStore(CShapeStore *store) { _ShapeBank = store; }
	[[nodiscard]] CShapeStore *getShapeStore() const { return _ShapeBank; }
	/// A model showing the named shape, loaded into the store when it is not there yet; null when it cannot be
	/// found. The scene owns the model. A mesh instance follows every lightmap animation of the scene that drives
	/// one of its lightmaps, and a self-animated mesh plays the automatic animation named after its file.
	virtual CTransform *createInstance(const std::string &shapeName);
	/// Deletes the model and lets its shape go in the store; null does nothing.
	void deleteShapeInstance(CTransformShape *model);

	/// The part of the window the frame is drawn into; the whole window by default.
	void setViewport(const CViewportRect &viewport) { _Viewport = viewport; }
	[[nodiscard]] const CViewportRect &getViewport() const { return _Viewport; }

	void setCam(CCamera *camera);
	[[nodiscard]] CCamera *getCam() const { return _CurrentCameraRaw; }

	/// The sun of the scene's light setup, kept by the render pass; black ambient, white light along (0, 0.5, -0.5)
	/// without one.
	[[nodiscard]] CRGBA getSunAmbient() const;
	[[nodiscard]] CRGBA getSunDiffuse() const;
	[[nodiscard]] CRGBA getSunSpecular() const;
	[[nodiscard]] CVector getSunDirection() const;

	void setLightingEnabled(bool enabled);
	[[nodiscard]] bool isLightingEnabled() const { return _LightingEnabled; }

	/// One frame: the model updates, then every traversal of the frame by increasing render order. Without
	/// doHrcPass the hierarchy is not walked again, and the other passes see the camera where it last was.
	void render(bool doHrcPass = true);

	/// Deletes the models and the traversals; the scene can be set up again afterwards.
	void release() override;

	[[nodiscard]] CHrcTrav *getHrcTrav() const { return HrcTrav; }
	[[nodiscard]] CClipTrav *getClipTrav() const { return ClipTrav; }
	[[nodiscard]] CLightTrav *getLightTrav() const { return LightTrav; }
	[[nodiscard]] CAnimDetailTrav *getAnimDetailTrav() const { return AnimDetailTrav; }
	[[nodiscard]] CLoadBalancingTrav *getLoadBalancingTrav() const { return LoadBalancingTrav; }
	[[nodiscard]] CRenderTrav *getRenderTrav() const { return RenderTrav; }

	[[nodiscard]] CTransform *getRoot() const { return Root; }
	[[nodiscard]] CSkipModel *getSkipModelRoot() const { return SkipRoot; }
	[[nodiscard]] CRootModel *getSecondClipRoot() const { return SecondClipRoot; }
	[[nodiscard]] CRootModel *getLightModelRoot() const { return _LightModelRoot; }
	[[nodiscard]] CInstanceGroup *getGlobalInstanceGroup() const { return _GlobalInstanceGroup.get(); }
	[[nodiscard]] CQuadGridClipManager &getQuadGridClipManager() { return _QuadGridClipManager; }
	/// The models that hold a particle system; each frame checks a few of them for release.
	[[nodiscard]] CParticleSystemManager &getParticleSystemManager() { return _ParticleSystemManager; }

	/// Seconds between the last two frames, the time of the last frame, and the frames rendered.
	[[nodiscard]] double getEllapsedTime() const { return _EllapsedTime; }
	[[nodiscard]] double getCurrentTime() const { return _GlobalTime; }
	[[nodiscard]] uint64 getNumRender() const { return _NumRender; }

	[[nodiscard]] CAnimSet &getAnimSet() { return _AnimSet; }

	/// A new light animation of the scene, named group "." lightmap name; the scene owns it. Only instances
	/// created afterwards follow it.
	CLightmapAnimation *addLightmapAnimation(const std::string &name);
	/// In the order they were added.
	[[nodiscard]] const std::vector<std::unique_ptr<CLightmapAnimation>> &getLightmapAnimations() const
	{
		return _LightmapAnimations;
	}
	/// The animations that new instances of self-animated meshes play by the name of their shape file; null for
	/// none. The scene holds a counted reference.
	void setAutomaticAnimationSet(CAnimSet *animationSet) { _AutomaticAnimationSet = animationSet; }
	[[nodiscard]] CAnimSet *getAutomaticAnimationSet() const { return _AutomaticAnimationSet; }

	/// The wind that bends the trees drawn with the wind-tree vertex program.
	void setGlobalWindPower(float power) { _GlobalWindPower = power; }
	[[nodiscard]] float getGlobalWindPower() const { return _GlobalWindPower; }
	void setGlobalWindDirection(const CVector &direction) { _GlobalWindDirection = direction; }
	[[nodiscard]] const CVector &getGlobalWindDirection() const { return _GlobalWindDirection; }

private:
	void unlinkFromEveryTrav(IModel *model) const;
	/// Gives the store its upload budget for the frame, then completes the instances whose shapes arrived.
	void processPendingInstances(double elapsedSeconds);

	std::map<sint32, ITravScene *> _RenderTravs;

	CWeakRefPtr<CCamera> CurrentCamera;
	CWeakRefPtr<CCoarseMeshManager> _StaticCoarseMeshManager;
	CWeakRefPtr<CCoarseMeshManager> _DynamicCoarseMeshManager;
	CCamera *_CurrentCameraRaw = nullptr;
	CViewportRect _Viewport;
	uint8 _CoarseMeshLightingUpdate = 50;
	std::unique_ptr<CLodCharacterManager> _LodCharacterManager;

	double _EllapsedTime = 0;
	double _GlobalTime = 0;
	uint64 _NumRender = 0;
	float _GlobalWindPower = 0.f;
	CVector _GlobalWindDirection{1.f, 0.f, 0.f};

	// The six traversals, each owned once through _OwnedTravs; the typed pointers are views of them.
	std::vector<std::unique_ptr<ITravScene>> _OwnedTravs;
	CHrcTrav *HrcTrav = nullptr;
	CClipTrav *ClipTrav = nullptr;
	CLightTrav *LightTrav = nullptr;
	CAnimDetailTrav *AnimDetailTrav = nullptr;
	CLoadBalancingTrav *LoadBalancingTrav = nullptr;
	CRenderTrav *RenderTrav = nullptr;

	CTransform *Root = nullptr;
	CSkipModel *SkipRoot = nullptr;
	CRootModel *SecondClipRoot = nullptr;
	CRootModel *_LightModelRoot = nullptr;

	CAnimSet _AnimSet;
	std::vector<std::unique_ptr<CLightmapAnimation>> _LightmapAnimations;
	CCountedPtr<CAnimSet> _AutomaticAnimationSet;

	CShapeStore *_ShapeBank = nullptr;
	/// Instances waiting for a shape that the store loads in the background: the caller's model pointer is written
	/// when the shape is there.
	std::map<std::string, CTransformShape **> _PendingInstances;

	/// The group of the root cluster. Nothing in the scene's life frees it before the scene goes.
	std::unique_ptr<CInstanceGroup> _GlobalInstanceGroup;
	CQuadGridClipManager _QuadGridClipManager;
	CParticleSystemManager _ParticleSystemManager;
	bool _LightingEnabled = false;
	/// Not owned.
	IDriver *_Driver = nullptr;
};

} // namespace KV3D
