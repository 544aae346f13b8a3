/*
 * Models convex cells and the walk from cell to cell that decides what is seen. makeVolume()
 * gathers planes and a box in local space; the hierarchy pass carries them and the cell's portals
 * to world space and files the cell anew in the clip traversal's grid. The clip pass goes on from
 * a cell through its portals, to its father and to its children, narrowing the view pyramid at
 * each portal. Father and Children are raw pointers, so both ends must change together.
 */
#include "kiv/3d/scene/cluster.h"

#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"

#include <algorithm>

namespace KV3D
{

namespace
{

// makeVolume() normalizes its planes, so this is a distance: a point 0.004 outside a face still
// counts as inside.
constexpr float VolumeTolerance = 0.005f;

// The stream form of a plane: a, b, c, d.
struct CStreamedPlane
{
	CPlane Plane;
	void serialize(IStream &f)
	{
		f.serialize(Plane.a);
		f.serialize(Plane.b);
		f.serialize(Plane.c);
		f.serialize(Plane.d);
	}
};

} // namespace

void CCluster::registerModelClass()
{
	// No base model: a cell is not drawn, lit or animated, so the other traversals give it their default observer.
	CMOT::registerModel(ClusterId, CClassId::Null, CCluster::creator);
	CMOT::registerObs(ClipTravId, ClusterId, [] { return static_cast<IObs *>(new CClusterClipObs); });
	CMOT::registerObs(HrcTravId, ClusterId, [] { return static_cast<IObs *>(new CClusterHrcObs); });
}

CCluster::CCluster() = default;

CCluster::~CCluster()
{
	// The grid would otherwise hand a dead cluster to the next selection.
	leaveAccel();
	unlinkFromParent();
	unlinkSons();
}

bool CCluster::makeVolume(const CVector &p1, const CVector &p2, const CVector &p3)
{
	// A face without area has no plane; taking a zero plane would hold every later face and lose the others.
	const CVector normal = (p2 - p1) ^ (p3 - p2);
	if (normal.norm() == 0.f)
		return true;

	for (const CPlane &plane : _LocalVolume)
	{
		// A face on a plane already held, such as the second triangle of a quad, adds no second
		// plane.
		if (std::abs(plane * p1) < VolumeTolerance && std::abs(plane * p2) < VolumeTolerance &&
		    std::abs(plane * p3) < VolumeTolerance)
			return true;
	}
	for (const CPlane &plane : _LocalVolume)
	{
		if (plane * p1 > VolumeTolerance && plane * p2 > VolumeTolerance && plane * p3 > VolumeTolerance)
			return false;
	}

	CPlane plane;
	plane.makeFromPoints(p1, p2, p3);
	plane.normalize();
	_LocalVolume.push_back(plane);

	// The box starts as the single point p1, so that the origin is not drawn into it.
	if (_LocalVolume.size() == 1)
		_LocalBBox = CAxisBox(p1, CVector(0.f, 0.f, 0.f));
	else
		_LocalBBox.extend(p1);
	_LocalBBox.extend(p2);
	_LocalBBox.extend(p3);

	_Volume = _LocalVolume;
	_BBox = _LocalBBox;
	return true;
}

bool CCluster::containsPoint(const CVector &p) const
{
	return containsPointWithin(p, VolumeTolerance);
}

bool CCluster::containsPointWithin(const CVector &p, float margin) const
{
	// Inside is the negative side of the planes. A cell without planes contains every point.
	return std::none_of(_Volume.begin(), _Volume.end(), [&](const CPlane &plane) { return plane * p > margin; });
}

void CCluster::setWorldMatrix(const CMatrix &wm)
{
	// Planes take the inverse so that plane * point stays the same once the point has moved: under
	// a shift of +10 in x, the plane x - 1 = 0 becomes x - 11 = 0. Starting from the local data
	// keeps repeated calls from adding up.
	const CMatrix inverse = wm.inverted();
	_Volume.resize(_LocalVolume.size());
	for (size_t i = 0; i < _LocalVolume.size(); ++i)
		_Volume[i] = _LocalVolume[i] * inverse;
	_BBox = CAxisBox::transformBox(wm, _LocalBBox);
}

void CCluster::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	if (version >= 1)
		f.serialize(Name);

	std::vector<CStreamedPlane> planes;
	if (!f.isReading())
		for (const CPlane &plane : _LocalVolume)
			planes.push_back({plane});
	f.serialize(planes);
	f.serialize(_LocalBBox);
	f.serialize(FatherVisible);
	f.serialize(VisibleFromFather);

	// Father, children and portals are not in the stream. A cell just read has its world volume
	// equal to the local one until setWorldMatrix() runs.
	if (f.isReading())
	{
		_LocalVolume.clear();
		for (const CStreamedPlane &plane : planes)
			_LocalVolume.push_back(plane.Plane);
		_Volume = _LocalVolume;
		_BBox = _LocalBBox;
	}
}

void CCluster::setFatherCluster(CCluster *father)
{
	// Leaving the old father first keeps the cell in one Children list, and in it once, even when
	// the same father is set again.
	unlinkFromParent();
	Father = father;
	if (father)
		father->Children.push_back(this);
}

void CCluster::unlinkFromParent()
{
	if (!Father)
		return;
	std::erase(Father->Children, this);
	Father = nullptr;
}

void CCluster::unlinkSons()
{
	// Father is cleared directly, since unlinkFromParent() would erase from the list this loop
	// walks.
	for (CCluster *child : Children)
		if (child->Father == this)
			child->Father = nullptr;
	Children.clear();
}

IBaseClipObs *CCluster::getClipObs()
{
	if (!_ClipObs)
		_ClipObs = dynamic_cast<IBaseClipObs *>(getObs(ClipTravId));
	return _ClipObs;
}

void CCluster::leaveAccel()
{
	// A default iterator means that the cell is not in the grid; putting it back after the erase
	// prevents a second erase.
	if (AccelIt == CQuadGrid<CCluster *>::CIterator())
		return;
	if (CScene *scene = getScene(); scene && scene->getClipTrav())
		scene->getClipTrav()->Accel.erase(AccelIt);
	AccelIt = CQuadGrid<CCluster *>::CIterator();
}

void CCluster::updateAccel()
{
	if (_LocalVolume.empty())
		return;
	CScene *scene = getScene();
	if (!scene || !scene->getClipTrav())
		return;
	leaveAccel();
	AccelIt = scene->getClipTrav()->Accel.insert(_BBox.getMin(), _BBox.getMax(), this);
}

// CClusterHrcObs --------------------------------------------------------------------------------------------------

void CClusterHrcObs::traverse(IObs *caller)
{
	CTransformHrcObs::traverse(caller);
	auto *cluster = static_cast<CCluster *>(Model);
	cluster->setWorldMatrix(WorldMatrix);
	for (CPortal *portal : cluster->getPortals())
		portal->setWorldMatrix(WorldMatrix);
	// Comes last because the grid entry is made from the _BBox that setWorldMatrix() has just
	// placed.
	cluster->updateAccel();
}

// CClusterClipObs -------------------------------------------------------------------------------------------------

void CClusterClipObs::traverse(IObs *caller)
{
	kvassertAs(!caller || dynamic_cast<IBaseClipObs *>(caller), "!caller || dynamic_cast<IBaseClipObs*>(caller)");
	// Portals can lead back to a cell still being walked, so the flag ends that recursion. It is
	// cleared on the way out, because another portal may reach the same cell with a different
	// pyramid.
	if (_Visited)
		return;
	_Visited = true;

	traverseSons();

	auto *cluster = static_cast<CCluster *>(Model);
	auto *clipTrav = static_cast<CClipTrav *>(Trav);
	IBaseClipObs *fatherObs = cluster->Father ? cluster->Father->getClipObs() : nullptr;
	for (CPortal *portal : cluster->getPortals())
	{
		CCluster *other = portal->getCluster(0) == cluster ? portal->getCluster(1) : portal->getCluster(0);
		// A portal that leads nowhere, or has no polygon, shows nothing; the exporter lets both through.
		if (!other || portal->getWorldPoly().size() < 3)
			continue;
		if (fatherObs && caller == fatherObs && cluster->VisibleFromFather && !portal->isInFront(clipTrav->CamPos))
			continue;
		// clipPyramid() works on the shared pyramid, so it is put back before the next portal, the
		// father and the children are tried.
		const std::vector<CPlane> saved = clipTrav->WorldPyramid;
		if (portal->clipPyramid(clipTrav->CamPos, clipTrav->WorldPyramid))
			if (IBaseClipObs *otherObs = other->getClipObs())
				otherObs->traverse(this);
		clipTrav->WorldPyramid = saved;
	}

	if (cluster->FatherVisible && fatherObs)
		fatherObs->traverse(this);

	for (CCluster *child : cluster->Children)
		if (child->VisibleFromFather)
			if (IBaseClipObs *childObs = child->getClipObs())
				childObs->traverse(this);

	_Visited = false;
}

} // namespace KV3D
