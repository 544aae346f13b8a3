/// The outline of an interior's exterior faces, with its doors, cut into runs whose start points go one way along x.
/// Built once by the interior build; read by the exterior edge quad of every instance of the interior.
#pragma once

#include "kiv/misc/aabbox.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <vector>

namespace KVCOLL
{

using namespace KVMISC;

/// One edge of the outline, from its start point to the next edge's start point.
struct CExteriorEdge
{
	CVector Start;
	/// The door number, or -1 for a wall.
	sint32 Link = -1;
};

/// A run of outline edges whose start points rise (or fall) strictly in the x, y, z order.
struct COrderedExteriorEdge
{
	uint32 Start = 0;
	uint32 End = 0;
	bool Forward = true;
};

/// The interior side of a door: the border chain behind it and the surface it leads into; 0xFFFF while unset.
struct CDoorLink
{
	static constexpr uint16 Unset = 0xFFFF;
	uint16 BorderChainIndex = Unset;
	uint16 ChainId = Unset;
	uint16 SurfaceId = Unset;

	bool isUnset() const { return BorderChainIndex == Unset && ChainId == Unset && SurfaceId == Unset; }
};

class CExteriorEdgeMesh
{
public:
	/// Copies the outline (its last edge repeats the first start point) and cuts it into runs sharing their ends.
	void assignEdges(const std::vector<CExteriorEdge> &edges);

	std::vector<CExteriorEdge> _OutlineEdges;
	std::vector<COrderedExteriorEdge> _EdgeRuns;
	std::vector<CDoorLink> _DoorLinks;
	CAxisBox _BBox;
};

} // namespace KVCOLL
