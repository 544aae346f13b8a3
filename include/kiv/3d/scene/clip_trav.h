/// The clip pass: decides each frame which models are visible.
///
/// It builds the camera's view pyramid, puts the clusters the camera is in under the clip root, re-places every
/// model that moved in the hierarchy pass into the clusters that hold it (or a quad-grid clip cluster, or the root
/// cluster), then walks the clip graph. The clip observers test their model against `WorldPyramid` (narrowed by the
/// portals on the way) and, when it is visible, list it here and in the passes that follow, whose visible lists this
/// pass empties first.
#pragma once

#include "kiv/3d/scene/trav_scene.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/quad_grid.h"

#include <cstdint>
#include <vector>

namespace KV3D
{

class CAnimDetailTrav;
class CCamera;
class CCluster;
class CHrcTrav;
class CInstanceGroup;
class CLightTrav;
class CLoadBalancingTrav;
class CQuadGridClipManager;
class CRenderTrav;
class IBaseClipObs;

class CClipTrav : public ITravCameraScene
{
public:
	static constexpr sint32 RenderOrder = 2000;

	CClipTrav();

	[[nodiscard]] IObs *createDefaultObs() const override;
	[[nodiscard]] CClassId getClassId() const override { return ClipTravId; }
	[[nodiscard]] sint32 getRenderOrder() const override { return RenderOrder; }
	void traverse() override;

	/// The scene gives the links before each pass.
	void setHrcTrav(CHrcTrav *trav) { HrcTrav = trav; }
	void setAnimDetailTrav(CAnimDetailTrav *trav) { AnimDetailTrav = trav; }
	void setLoadBalancingTrav(CLoadBalancingTrav *trav) { LoadBalancingTrav = trav; }
	void setLightTrav(CLightTrav *trav) { LightTrav = trav; }
	void setRenderTrav(CRenderTrav *trav) { RenderTrav = trav; }
	void setCamera(CCamera *camera) { Camera = camera; }
	void setQuadGridClipManager(CQuadGridClipManager *manager) { QuadGridClipManager = manager; }
	/// Set once, when the scene is built.
	void setRootCluster(CCluster *cluster) { RootCluster = cluster; }
	[[nodiscard]] CCluster *getRootCluster() const { return RootCluster; }
	/// The group of the models that depend on an ancestor skeleton; walked after the root.
	void setSecondClipRoot(IModel *model) { SecondClipRoot = model; }
	[[nodiscard]] IModel *getSecondClipRoot() const { return SecondClipRoot; }

	/// A visible observer keeps its index, so that it can clear its slot when it dies during the frame.
	void addVisibleObs(IBaseClipObs *obs);
	/// Clears the observer's slot; the slot stays, so the other indices hold.
	void removeVisibleObs(IBaseClipObs *obs);

	/// A cluster system of -1 asks for a search of every group, from the root cluster's group down.
	[[nodiscard]] static bool isAnyClusterSystem(const CInstanceGroup *system)
	{
		return reinterpret_cast<intptr_t>(system) == -1;
	}

	/// Appends the clusters of group that contain pos; when a child group of one of them holds pos, only that child
	/// group's clusters are taken. Answers whether any cluster was found.
	bool findClustersContaining(std::vector<CCluster *> &result, CInstanceGroup *group, const CVector &pos);

	/// The view pyramid in camera space (x right, y forward, z up), planes pointing out.
	std::vector<CPlane> ViewPyramid;
	/// The same planes in world space; the clip observers test against it and the portals narrow it.
	std::vector<CPlane> WorldPyramid;
	/// A copy of the whole frustum in world space, made each pass (the particle systems are checked against it).
	std::vector<CPlane> WorldFrustumPyramid;

	CHrcTrav *HrcTrav = nullptr;
	CAnimDetailTrav *AnimDetailTrav = nullptr;
	CLoadBalancingTrav *LoadBalancingTrav = nullptr;
	CLightTrav *LightTrav = nullptr;
	CRenderTrav *RenderTrav = nullptr;

	/// The date of the current pass: 0 before the first, counted at the start of each.
	uint64 PassCounter = 0;

	CCluster *RootCluster = nullptr;
	CCamera *Camera = nullptr;
	/// The clusters of the loaded instance groups by world box; the clusters keep their own entries up to date.
	CQuadGrid<CCluster *> Accel;
	/// While set, the clip observers of shapes skip the pyramid test (their whole group is known to be inside).
	bool ForceNoFrustumClip = false;
	IModel *SecondClipRoot = nullptr;
	/// The observers found visible in this pass; a slot whose observer died is null.
	std::vector<IBaseClipObs *> _VisibleList;
	CQuadGridClipManager *QuadGridClipManager = nullptr;

private:
	void buildPyramids();
	void linkCameraClusters();
	void placeMovingModels();

	std::vector<CCluster *> _CameraClusters;
	std::vector<CCluster *> _SelectedClusters;
	std::vector<IModel *> _ClusterFathers;
};

} // namespace KV3D
