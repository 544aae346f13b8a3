/// The schedule of the landscape's refine: faces filed under the distance the refine centre must travel before they
/// can need a split or a merge. When the centre moves, the tables roll by the distance travelled and only the faces
/// whose distance ran out come back to the refine loop. With quadrants a face can instead be filed under the
/// distance to travel along one of a fixed set of horizontal directions.
///
/// The list owns its ring roots and no face; faces are linked through their own priority node, so inserting,
/// removing and shifting never allocate after `init`.
#pragma once

#include "kiv/3d/landscape/terrain_face.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <memory>
#include <vector>

namespace KV3D
{

using namespace KVMISC;

/// One table of the list: entry i is Roots[(i + Head) & Mask].
class CTerrainRollingTable
{
public:
	/// The quadrant's unit direction; null for table 0, which takes plain distances.
	CVector Direction;
	/// The part of an entry travelled but not applied yet, in [0, 1).
	float Remainder = 0.f;
	std::unique_ptr<CTerrainPriorityNode[]> Roots;
	uint32 Head = 0;
	uint32 Count = 0;
	uint32 Mask = 0;

	void init(uint32 numEntries);
	[[nodiscard]] CTerrainPriorityNode &entry(uint32 i) { return Roots[(i + Head) & Mask]; }
	/// Moves the faces of entries 0 .. n-1 to the front of out, in order, and rolls the table by n.
	void collect(uint32 n, CTerrainPriorityNode &out);
	/// Unlinks every face; Head and Remainder 0.
	void clear();
};

class CTerrainFacePriorityList
{
public:
	CTerrainFacePriorityList() = default;
	CTerrainFacePriorityList(const CTerrainFacePriorityList &) = delete;
	CTerrainFacePriorityList &operator=(const CTerrainFacePriorityList &) = delete;

	/// numEntries a power of two; distMaxMod < 1: distances beyond a table wrap into its last (1 - distMaxMod)
	/// part; numQuadrant 0 or a power of two of at least 4.
	void init(float distStep, uint32 numEntries, float distMaxMod, uint32 numQuadrant);
	/// Unlinks every face and drops the tables.
	void clear();

	/// Files face in table quadrantId under distance (unlinking it from the ring it is in).
	void insert(uint32 quadrantId, float distance, CTerrainFace *face);
	/// The table whose direction best follows rel; 0 without quadrants.
	[[nodiscard]] uint32 selectQuadrant(const CVector &rel) const;
	/// Rolls every table by the move delta; the faces that came due go to out, which starts empty.
	void shift(const CVector &delta, CTerrainPriorityNode &out);
	/// Every face goes to out (the first refine).
	void shiftAll(CTerrainPriorityNode &out);

	[[nodiscard]] uint32 getNumEntries() const { return _NEntries; }
	[[nodiscard]] uint32 getNumQuadrants() const { return _NumQuadrant; }
	[[nodiscard]] const CVector &getDirection(uint32 table) const { return _RollingTables[table].Direction; }

private:
	float _OODistStep = 1.f;
	uint32 _NEntries = 0;
	uint32 _MaxEntry = 0;
	uint32 _EntryModStart = 0;
	uint32 _NumQuadrant = 0;
	/// Per sign case of a direction, the half-open range of candidate tables.
	uint32 _QuadrantStart[4] = {};
	uint32 _QuadrantEnd[4] = {};
	/// _NumQuadrant + 1 tables.
	std::vector<CTerrainRollingTable> _RollingTables;
};

} // namespace KV3D
