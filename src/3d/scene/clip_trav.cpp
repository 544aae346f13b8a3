/*
 * Finds what the camera can see, by linking the camera and the moved models into the cluster graph
 * and walking it from the root. A traversal builds the clip planes, empties the visible lists,
 * makes the links, walks, and then cuts the camera's links again. The moving models come from the
 * hierarchy pass, whose list must be up to date by then. The visible list and the index stored in
 * each of its observers describe each other and have to change together.
 */
#include "kiv/3d/scene/clip_trav.h"

#include "kiv/3d/scene/anim_detail_trav.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/cluster.h"
#include "kiv/3d/scene/default_obs.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/instance_group.h"
#include "kiv/3d/scene/quad_grid_clip_cluster.h"
#include "kiv/3d/scene/quad_grid_clip_manager.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/transform_shape.h"
#include "kiv/misc/hierarchical_timer.h"

namespace KV3D
{

namespace
{

constexpr size_t VisibleListCapacity = 1024;
constexpr uint32 ClusterGridSize = 64;
constexpr float ClusterGridCellSize = 16.f;
constexpr uint32 ClusterGridBlockSize = 16;

// The passes whose visible lists the clip pass fills, and so empties first, in this order.
constexpr CClassId FollowingPasses[] = {AnimDetailTravId, LoadBalancingTravId, LightTravId, RenderTravId};

} // namespace

CClipTrav::CClipTrav() : ViewPyramid(6), WorldPyramid(6), Accel(ClusterGridBlockSize)
{
	Accel.create(ClusterGridSize, ClusterGridCellSize);
	_VisibleList.reserve(VisibleListCapacity);
}

IObs *CClipTrav::createDefaultObs() const
{
	return new CDefaultClipObs;
}

void CClipTrav::addVisibleObs(IBaseClipObs *obs)
{
	// Taken before the push, so it is the slot the observer is about to fill.
	obs->_IndexInVisibleList = sint32(_VisibleList.size());
	_VisibleList.push_back(obs);
}

void CClipTrav::removeVisibleObs(IBaseClipObs *obs)
{
	const sint32 index = obs->_IndexInVisibleList;
	// The slot is nulled and not erased, so later observers keep valid indexes: removing slot 1 of
	// three leaves slot 2 where it was. Loops over the list must therefore skip nulls. The
	// comparison with obs keeps a stale index from clearing another observer's slot.
	if (index >= 0 && index < sint32(_VisibleList.size()) && _VisibleList[size_t(index)] == obs)
		_VisibleList[size_t(index)] = nullptr;
	obs->_IndexInVisibleList = -1;
}

void CClipTrav::buildPyramids()
{
	const CVector o(0.f, 0.f, 0.f);
	const CVector nlt(Left, Near, Top), nlb(Left, Near, Bottom), nrt(Right, Near, Top), nrb(Right, Near, Bottom);
	const CVector flb(Left, Far, Bottom), flt(Left, Far, Top), frt(Right, Far, Top);

	// Each plane's points turn so that its normal points out of the frustum. An orthographic camera uses the same
	// planes.
	ViewPyramid[0].makeFromPoints(nlt, nlb, nrt);
	ViewPyramid[1].makeFromPoints(flb, flt, frt);
	ViewPyramid[2].makeFromPoints(o, nlt, nlb);
	ViewPyramid[3].makeFromPoints(o, nrt, nlt);
	ViewPyramid[4].makeFromPoints(o, nrb, nrt);
	ViewPyramid[5].makeFromPoints(o, nlb, nrb);

	WorldPyramid.resize(ViewPyramid.size());
	// A plane multiplied on the right by the view matrix moves from view space to world space,
	// with no need to invert the matrix.
	for (size_t i = 0; i < ViewPyramid.size(); ++i)
		WorldPyramid[i] = ViewPyramid[i] * ViewMatrix;
	WorldFrustumPyramid = WorldPyramid;
}

// The result must come in empty, because the answer is whether it holds anything at the end. The
// first child group that contains the point ends the search, so its sibling groups are not looked
// at.
bool CClipTrav::findClustersContaining(std::vector<CCluster *> &result, CInstanceGroup *group, const CVector &pos)
{
	if (!group)
		return false;
	// A child group that holds the point hides the clusters of its parent group.
	for (CCluster *cluster : group->_ClusterInstances)
		for (CCluster *child : cluster->Children)
		{
			// A child in the same group is searched below; following it would never end.
			if (child->Group != group && findClustersContaining(result, child->Group, pos))
				return true;
		}
	for (CCluster *cluster : group->_ClusterInstances)
		if (cluster->containsPoint(pos))
			result.push_back(cluster);
	return !result.empty();
}

void CClipTrav::linkCameraClusters()
{
	_CameraClusters.clear();
	CInstanceGroup *system = Camera ? Camera->getClusterSystem() : nullptr;
	if (isAnyClusterSystem(system))
	{
		findClustersContaining(_CameraClusters, RootCluster ? RootCluster->Group : nullptr, CamPos);
		for (CCluster *cluster : _CameraClusters)
			link(nullptr, cluster);
	}
	else
	{
		// The grid yields candidates near the point; the cluster system and containsPoint then
		// decide.
		Accel.select(CamPos, CamPos);
		for (auto it = Accel.begin(); it != Accel.end(); ++it)
		{
			CCluster *cluster = *it;
			if (cluster->Group == system && cluster->containsPoint(CamPos))
			{
				link(nullptr, cluster);
				_CameraClusters.push_back(cluster);
			}
		}
	}
	// A camera outside the clusters found above starts from the root cluster, so the walk still
	// has somewhere to begin.
	if (_CameraClusters.empty() && RootCluster)
	{
		link(nullptr, RootCluster);
		_CameraClusters.push_back(RootCluster);
	}
}

void CClipTrav::placeMovingModels()
{
	if (!HrcTrav)
		return;
	const std::vector<IModel *> &moving = HrcTrav->getMovingModels();

	// First take every moved shape out of its cells, so that placing one cannot meet another's stale links.
	for (IModel *model : moving)
	{
		if (!dynamic_cast<CTransformShape *>(model))
			continue;
		// The fathers are gathered before any is unlinked, because unlinking changes the very list
		// that getNextFather steps through.
		_ClusterFathers.clear();
		for (IModel *father = getFirstFather(model); father; father = getNextFather(model))
			if (dynamic_cast<CCluster *>(father) || dynamic_cast<CQuadGridClipCluster *>(father))
				_ClusterFathers.push_back(father);
		for (IModel *father : _ClusterFathers)
			unlink(father, model);
		unlink(nullptr, model);
	}

	for (IModel *model : moving)
	{
		auto *shape = dynamic_cast<CTransformShape *>(model);
		if (!shape)
			continue;
		CAxisBox box;
		shape->getAABBox(box);
		const CMatrix &worldMatrix = shape->getWorldMatrix();
		const CVector centre = worldMatrix * box.Center;
		// The bounding sphere reaches from the centre to one transformed corner: an unscaled half
		// size of (1, 2, 2) gives a radius of 3.
		const float radius = (worldMatrix * (box.Center + box.HalfSize) - centre).norm();

		bool placed = false;
		const CVector extent(radius, radius, radius);
		Accel.select(centre - extent, centre + extent);
		for (auto it = Accel.begin(); it != Accel.end(); ++it)
		{
			CCluster *cluster = *it;
			if (cluster->Group == shape->getClusterSystem() && cluster->containsPointWithin(centre, radius))
			{
				// There is no break, since a shape that straddles several clusters has to be
				// reachable from each of them.
				link(cluster, shape);
				placed = true;
			}
		}
		if (placed)
			continue;
		// The grid is tried only for a shape that no cluster took and that allows it. If there is
		// no manager or placeModel declines, the root cluster takes the shape, so it does not drop
		// out of the walk.
		const bool byGrid = QuadGridClipManager && shape->getStateFlag(CTransform::QuadGridClipEnabled) &&
		                    QuadGridClipManager->placeModel(shape, this);
		if (!byGrid)
			link(RootCluster, shape);
	}
}

void CClipTrav::traverse()
{
	static CHierarchicalTimer timer("KV3D_TravClip");
	CHierarchicalTimerGuard guard(timer);

	++PassCounter;
	update();
	buildPyramids();

	if (QuadGridClipManager)
		QuadGridClipManager->followCamera(this, CamPos);

	kvassertAs(AnimDetailTrav && LoadBalancingTrav && LightTrav && RenderTrav,
	           "AnimDetailTrav && LoadBalancingTrav && LightTrav && RenderTrav");
	if (Scene)
		for (const CClassId &id : FollowingPasses)
			if (auto *pass = dynamic_cast<ITravScene *>(Scene->getTrav(id)))
				pass->clearVisibleList();

	// Last pass's observers are reached through this list, so their flags must be reset before it
	// is cleared. Null slots come from removeVisibleObs.
	for (IBaseClipObs *obs : _VisibleList)
		if (obs)
		{
			obs->Visible = false;
			obs->_IndexInVisibleList = -1;
		}
	_VisibleList.clear();

	linkCameraClusters();
	placeMovingModels();

	if (IObs *root = refreshRoot())
		root->traverse(nullptr);

	// These links hold for this camera position alone; left in place, they would still start the
	// next walk from the old clusters.
	for (CCluster *cluster : _CameraClusters)
		unlink(nullptr, cluster);

	if (SecondClipRoot)
		if (IObs *obs = SecondClipRoot->getObs(ClipTravId))
			obs->traverse(nullptr);
}

} // namespace KV3D
