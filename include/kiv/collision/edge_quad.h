/// The exterior edge quad of an interior instance: a grid of 4-metre cells over the interior's outline, each cell
/// listing the entries of the outline pieces that pass through it. An entry tells which world surface lies outside
/// the piece and, for a door, which interior chain and surface lie behind it. The finished lists lie in one block of
/// 16-bit ids and an empty cell is a null pointer. The quad owns its block; it belongs to the instance that built it.
#pragma once

#include "kiv/collision/exterior_mesh.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <memory>
#include <vector>

namespace KVCOLL
{

using namespace KVMISC;

class CCollisionWorkspace;
class CGlobalRetriever;

struct CExteriorEdgeEntry
{
	uint16 ExtEdge = 0;
	/// The interior chain behind a door; 0xFFFF for a wall.
	uint16 IntChain = 0xFFFF;
	sint32 IntInst = -1;
	sint32 IntSurf = -1;
	/// The world surface outside this piece of the edge; -1 when none.
	sint32 ExtInst = -1;
	sint32 ExtSurf = -1;
};

class CEdgeQuad
{
public:
	static constexpr float CellSize = 4.f;
	/// Outline edges are walked in steps of about a tenth of a metre.
	static constexpr float StepsPerMetre = 10.f;
	/// The radius of the probe moved along each step.
	static constexpr float ProbeRadius = 0.01f;

	struct CRange
	{
		sint32 X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
	};

	CEdgeQuad() = default;
	CEdgeQuad(const CEdgeQuad &other);
	CEdgeQuad &operator=(const CEdgeQuad &other);
	~CEdgeQuad() = default;

	/// Rebuilds the quad for an instance of the interior whose outline is given: walks every outline edge in steps
	/// of about a tenth of a metre and asks the world which of its surfaces each step crosses. An empty outline
	/// gives an empty quad.
	void build(const CExteriorEdgeMesh &mesh, CGlobalRetriever &world, CCollisionWorkspace &workspace, sint32 instance);

	/// The cells a box covers, clamped to the grid; columns [X0, X1), rows [Y0, Y1).
	CRange getCellRange(const CVector &min, const CVector &max) const;
	/// Replaces the workspace's edge entry selection by the entries listed in the box's cells, each once, and
	/// answers their count. The look-up table is left at rest.
	uint32 select(const CAxisBox &box, CCollisionWorkspace &workspace) const;

	void clear();
	/// Forgets the world surfaces outside the pieces of one instance, or of every instance.
	void unlinkInstance(sint32 instance);
	void clearLinks();

	const std::vector<CExteriorEdgeEntry> &getEntries() const { return _Entries; }
	sint32 getCellsWide() const { return _CellsWide; }
	sint32 getCellsHigh() const { return _CellsHigh; }
	sint32 getCellX0() const { return _CellX0; }
	sint32 getCellY0() const { return _CellY0; }
	sint32 getCellDataBytes() const { return _CellDataBytes; }
	/// The ids listed in cell (x, y), empty outside the grid.
	std::vector<uint16> cellEntries(sint32 x, sint32 y) const;
	/// The raw cell list (a count, then the ids), null for an empty cell or outside the grid.
	const uint16 *cell(sint32 x, sint32 y) const
	{
		if (x < 0 || y < 0 || x >= _CellsWide || y >= _CellsHigh)
			return nullptr;
		return _Cells[static_cast<size_t>(x + y * _CellsWide)];
	}

private:
	/// The per-cell lists while the quad is being built.
	using TBuildLists = std::vector<std::vector<uint16>>;
	/// The surface that a piece of a step lies in, and where the piece starts along the step.
	struct CCrossing
	{
		double Time = 0.0;
		sint32 Instance = -1;
		sint32 Surface = -1;
	};

	TBuildLists beginBuild(const CExteriorEdgeMesh &mesh);
	static void reportDoorCrossing(uint32 edge);
	CExteriorEdgeEntry interiorSideOf(const CExteriorEdgeMesh &mesh, uint32 edge, sint32 instance) const;
	/// Files the pieces of one step, from la to lb in local coordinates, between consecutive crossings.
	void addPieces(TBuildLists &lists, const CExteriorEdgeEntry &interior, uint32 edge, const CVector &la,
	               const CVector &lb, const std::vector<CCrossing> &crossings);
	void endBuild(TBuildLists &lists, sint32 instance);
	void copyFrom(const CEdgeQuad &other);

	std::vector<const uint16 *> _Cells;
	std::vector<CExteriorEdgeEntry> _Entries;
	sint32 _CellsWide = 0;
	sint32 _CellsHigh = 0;
	sint32 _CellX0 = 0;
	sint32 _CellY0 = 0;
	std::unique_ptr<uint16[]> _CellData;
	sint32 _CellDataBytes = 0;
};

} // namespace KVCOLL
