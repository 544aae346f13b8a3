/// A portal: a convex planar opening through which two clusters see each other. The instance group holds its portals
/// by value; the clusters point at them.
#pragma once

#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/vector.h"

#include <string>
#include <vector>

namespace KVMISC
{
class IStream;
}

namespace KV3D
{
using namespace KVMISC;

class CCluster;

class CPortal
{
public:
	/// False with fewer than three points or when a point is more than 0.005 off the plane of the first three.
	bool setPoly(const std::vector<CVector> &poly);
	void setWorldMatrix(const CMatrix &wm);
	/// Whether pos is on the side the polygon's winding faces.
	[[nodiscard]] bool isInFront(const CVector &pos) const;
	/// Narrows pyramid to what the observer sees through the portal: the first two planes stay, one plane per edge
	/// of the clipped polygon follows. False, and the pyramid unchanged, when nothing is seen through it.
	bool clipPyramid(const CVector &observer, std::vector<CPlane> &pyramid) const;
	/// The first free link takes the cluster; false when the portal already joins two.
	bool setCluster(CCluster *cluster);
	void resetClusterLinks() { _Clusters[0] = _Clusters[1] = nullptr; }
	[[nodiscard]] CCluster *getCluster(uint index) const { return _Clusters[index]; }

	/// Version 0: the local polygon, then the name. The open state and the links are not stored.
	void serialize(IStream &f);

	void open(bool opened) { _Opened = opened; }
	[[nodiscard]] bool isOpened() const { return _Opened; }
	void setName(const std::string &name) { _Name = name; }
	[[nodiscard]] const std::string &getName() const { return _Name; }
	[[nodiscard]] const std::vector<CVector> &getPoly() const { return _LocalPoly; }
	[[nodiscard]] const std::vector<CVector> &getWorldPoly() const { return _Poly; }

private:
	CCluster *_Clusters[2] = {nullptr, nullptr};
	std::string _Name;
	bool _Opened = true;
	std::vector<CVector> _LocalPoly;
	std::vector<CVector> _Poly;
};

} // namespace KV3D
