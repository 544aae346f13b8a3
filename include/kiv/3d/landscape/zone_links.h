/// How the patches of zones are glued together, as stored in `.zone` files: the corner vertices a zone shares with
/// a neighbour zone, the binding of each patch edge to the edges of its neighbours, and the per-patch link record.
/// `CEdgeBindInfo` is the same binding resolved to patch pointers against the zones that are loaded; it is never
/// stored.
///
/// Edges and corners follow the terrain's parameter space: corner 0 is (s, t) = (0, 0), 1 is (0, 1), 2 is (1, 1),
/// 3 is (1, 0), and edge e runs from corner e to corner (e + 1) mod 4.
#pragma once

#include "kiv/misc/types.h"

namespace KVMISC
{
class IStream;
}

namespace KV3D
{

using namespace KVMISC;

class CTerrainPatch;
class CTerrainZone;

struct CZoneBorderVertex
{
	/// A vertex index of this zone, below its `NumVertices`.
	uint16 CurrentVertex = 0;
	uint16 NeighborZoneId = 0;
	/// The same point's vertex index in the neighbour zone.
	uint16 NeighborVertex = 0;

	/// Version 0, then the three values.
	void serialize(IStream &f);
};

struct CPatchEdgeBind
{
	/// The bind kinds.
	enum : uint8
	{
		/// A border of the landscape.
		Unbound = 0,
		/// One neighbour edge of the same length.
		SameSize = 1,
		/// Two or four smaller neighbours, each covering an equal part of this edge, in order along it.
		TwoSmaller = 2,
		FourSmaller = 4,
		/// This patch covers a part of a longer neighbour edge, which is itself of kind 2 or 4.
		PartOfBigger = 5,
	};

	uint8 NPatchs = Unbound;
	/// Zone of the neighbours; may be this zone's own id.
	uint16 ZoneId = 0;
	/// Patch indices in that zone; only the first NPatchs are used (the first alone for kind 5). The unused slots
	/// are still written, so they start at zero.
	uint16 Next[4] = {};
	/// Edge number of each neighbour that touches this edge.
	uint8 Edge[4] = {};

	/// True for the kinds 0, 1, 2, 4 and 5.
	[[nodiscard]] static bool isKnownKind(uint8 kind) { return kind <= 2 || kind == 4 || kind == 5; }
	/// How many Next and Edge slots the kind uses: 1 for kind 5, 0 for an unknown kind.
	[[nodiscard]] uint usedSlots() const;

	/// Version 0; all four slots of Next and Edge are written whatever the kind.
	void serialize(IStream &f);
};

struct CPatchLinks
{
	/// Read from version-0 records only; never written, never used.
	uint8 LegacyOrderS = 0;
	uint8 LegacyOrderT = 0;
	float ErrorSize = 0.f;
	/// Zone vertex index of each corner.
	uint16 BaseVertices[4] = {};
	CPatchEdgeBind BindEdges[4];

	/// Version 1.
	void serialize(IStream &f);
};

struct CEdgeBindInfo
{
	/// Zone of the neighbours; null when the edge is unbound.
	CTerrainZone *Zone = nullptr;
	/// 0, 1, 2 or 4; a stored kind 5 resolves to 1.
	int NPatchs = 0;
	/// For a stored kind 5: the kind (2 or 4) of the bigger neighbour's edge, and this patch's place along it.
	uint8 MultipleBindCount = 0;
	uint8 MultipleBindId = 0;
	CTerrainPatch *Next[4] = {};
	int Edge[4] = {};
};

} // namespace KV3D
