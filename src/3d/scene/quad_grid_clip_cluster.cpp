/*
 * Groups models under one world-space box so that the clip pass can reject them all with a single
 * test. extendBox() grows the box as models are added, and traverse() visits the sons only if the
 * box passes the distance and pyramid tests.
 */
#include "kiv/3d/scene/quad_grid_clip_cluster.h"

#include "kiv/3d/scene/clip_trav.h"

namespace KV3D
{

void CQuadGridClipCluster::registerModelClass()
{
	CMOT::registerModel(QuadGridClipClusterId, CClassId::Null, CQuadGridClipCluster::creator);
	CMOT::registerObs(ClipTravId, QuadGridClipClusterId,
	                  [] { return static_cast<IObs *>(new CQuadGridClipClusterClipObs); });
}

void CQuadGridClipCluster::extendBox(const CAxisBox &box)
{
	if (_Empty)
	{
		_BBox = box;
		_Empty = false;
	}
	else
	{
		_BBox.extend(box.getMax());
		_BBox.extend(box.getMin());
	}
	// Radius of the sphere round the box: half sizes 3, 4, 0 give 5.
	_Radius = _BBox.HalfSize.norm();
}

void CQuadGridClipClusterClipObs::traverse(IObs *caller)
{
	(void)caller;
	const auto *cluster = static_cast<const CQuadGridClipCluster *>(Model);
	auto *clipTrav = static_cast<CClipTrav *>(Trav);

	if (cluster->isEmpty())
	{
		_ClippedByDistance = false;
		_ClippedByPyramid = false;
		return;
	}

	const CAxisBox &box = cluster->getBBox();
	if (cluster->getMaxDist() != -1.f)
	{
		// Measured to the sphere: centre 120 away, radius 30 gives 90, which passes a limit of
		// 100.
		const float distance = (box.Center - clipTrav->CamPos).norm() - cluster->getRadius();
		if (distance > cluster->getMaxDist())
		{
			// Sons are told once, on the change to clipped, not on each pass.
			if (!_ClippedByDistance)
			{
				forceClipNotify(true);
				_ClippedByDistance = true;
			}
			return;
		}
		_ClippedByDistance = false;
	}

	// The planes point out: a box with no corner behind one of them is wholly outside.
	bool straddles = false;
	for (const CPlane &plane : clipTrav->WorldPyramid)
	{
		if (!box.clipBack(plane))
		{
			if (!_ClippedByPyramid)
			{
				forceClipNotify(false);
				_ClippedByPyramid = true;
			}
			return;
		}
		if (!straddles && box.clipFront(plane))
			straddles = true;
	}
	_ClippedByPyramid = false;

	if (straddles)
	{
		traverseSons();
		return;
	}
	// Wholly inside: the sons need not test the pyramid themselves.
	clipTrav->ForceNoFrustumClip = true;
	traverseSons();
	clipTrav->ForceNoFrustumClip = false;
}

} // namespace KV3D
