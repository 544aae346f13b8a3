/// Portal culling: a cluster is a convex cell of an indoor scene, a portal a convex planar opening through which two
/// clusters see each other.
///
/// Clusters form a tree (a cell may sit inside a father cell) and belong, with their portals, to an instance group.
/// In the clip pass a cluster traverses the models placed in it, then narrows the view pyramid through each open
/// portal and hands the narrowed pyramid to the cluster on the other side. The clusters of the loaded groups are
/// filed by world box in the clip pass's cluster grid, so that a moving model finds its cells quickly.
#pragma once

#include "kiv/3d/scene/portal.h"
#include "kiv/3d/scene/transform.h"
#include "kiv/3d/scene/transform_obs.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/quad_grid.h"

#include <string>
#include <vector>

namespace KVMISC
{
class IStream;
}

namespace KV3D
{

class CInstanceGroup;

class CCluster : public CTransform
{
public:
	static void registerModelClass();
	static IModel *creator() { return new CCluster; }

	CCluster();
	/// Leaves the cluster grid and the cluster tree.
	~CCluster() override;

	/// Adds the plane of one face of the cell. True when the plane was already there or was added; false when the
	/// three points all lie beyond a plane of the cell, which would then not be convex. A face without area adds
	/// nothing.
	bool makeVolume(const CVector &p1, const CVector &p2, const CVector &p3);
	/// Within 0.005 of the world volume; an empty volume holds everything.
	[[nodiscard]] bool containsPoint(const CVector &p) const;
	/// No plane of the world volume farther than margin from p.
	[[nodiscard]] bool containsPointWithin(const CVector &p, float margin) const;
	void setWorldMatrix(const CMatrix &wm);

	/// Version 1: the name, the local volume, the local box, the two visibility flags.
	void serialize(IStream &f);

	void linkPortal(CPortal *portal) { _Portals.push_back(portal); }
	void resetPortalLinks() { _Portals.clear(); }
	[[nodiscard]] const std::vector<CPortal *> &getPortals() const { return _Portals; }

	/// Places this cluster inside father; a cluster has one father at most.
	void setFatherCluster(CCluster *father);
	void unlinkFromParent();
	void unlinkSons();

	/// The observer in the clip pass, looked up once.
	IBaseClipObs *getClipObs();

	/// Takes the cluster out of the clip pass's grid, and files it again under its world box.
	void updateAccel();

	[[nodiscard]] const std::vector<CPlane> &getLocalVolume() const { return _LocalVolume; }
	[[nodiscard]] const std::vector<CPlane> &getVolume() const { return _Volume; }
	[[nodiscard]] const CAxisBox &getLocalBBox() const { return _LocalBBox; }
	[[nodiscard]] const CAxisBox &getBBox() const { return _BBox; }

	/// Where the cluster is filed in the clip pass's grid; the end when it is not.
	CQuadGrid<CCluster *>::CIterator AccelIt;

	std::string Name;
	/// The father cluster can be seen from this one.
	bool FatherVisible = false;
	/// This cluster can be seen from its father.
	bool VisibleFromFather = false;
	CCluster *Father = nullptr;
	std::vector<CCluster *> Children;
	CInstanceGroup *Group = nullptr;

private:
	void leaveAccel();

	IBaseClipObs *_ClipObs = nullptr;
	std::vector<CPortal *> _Portals;
	CAxisBox _LocalBBox;
	std::vector<CPlane> _LocalVolume;
	CAxisBox _BBox;
	std::vector<CPlane> _Volume;
};

/// The hierarchy step of a transform, then the cluster's volume, box and portals follow its world matrix and the
/// cluster is filed again in the clip pass's grid.
class CClusterHrcObs : public CTransformHrcObs
{
public:
	void traverse(IObs *caller) override;
};

/// Traverses the models placed in the cluster, then the clusters seen through its open portals, its father and
/// its children, each with the pyramid narrowed on the way.
class CClusterClipObs : public IBaseClipObs
{
public:
	bool clip(IBaseClipObs *caller) override
	{
		(void)caller;
		return true;
	}
	void traverse(IObs *caller) override;

private:
	/// Stops the walk from coming back into a cluster whose own walk is still running.
	bool _Visited = false;
};

} // namespace KV3D
