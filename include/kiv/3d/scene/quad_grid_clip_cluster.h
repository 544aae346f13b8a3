/// A box of the ground plane in the clip graph that culls all its sons at once: by distance from the camera, and
/// by the view pyramid. Created and filled by the scene's quad-grid clip manager, one per cell and distance level.
#pragma once

#include "kiv/3d/scene/obs_bases.h"
#include "kiv/misc/aabbox.h"

namespace KV3D
{

class CQuadGridClipCluster : public IModel
{
public:
	static void registerModelClass();
	static IModel *creator() { return new CQuadGridClipCluster; }

	/// Nothing changes per frame: the cluster leaves the update list at its first update.
	void update() override { unlinkFromUpdateList(); }

	/// The first box is taken as it is; later ones grow the box. The radius follows the box.
	void extendBox(const CAxisBox &box);
	[[nodiscard]] const CAxisBox &getBBox() const { return _BBox; }
	[[nodiscard]] bool isEmpty() const { return _Empty; }
	[[nodiscard]] float getRadius() const { return _Radius; }

	/// -1: no distance limit.
	void setMaxDist(float maxDist) { _MaxDist = maxDist; }
	[[nodiscard]] float getMaxDist() const { return _MaxDist; }

private:
	CAxisBox _BBox;
	bool _Empty = true;
	float _MaxDist = -1.f;
	float _Radius = 0.f;
};

class CQuadGridClipClusterClipObs : public IBaseClipObs
{
public:
	bool clip(IBaseClipObs *caller) override
	{
		(void)caller;
		return true;
	}
	/// The sons hear once when the whole cluster starts being culled; leaving that state tells them nothing.
	void traverse(IObs *caller) override;

	[[nodiscard]] bool isClippedByDistance() const { return _ClippedByDistance; }
	[[nodiscard]] bool isClippedByPyramid() const { return _ClippedByPyramid; }

private:
	bool _ClippedByDistance = false;
	bool _ClippedByPyramid = false;
};

} // namespace KV3D
