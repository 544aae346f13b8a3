/*
 * Records what lies outside each stretch of an exterior mesh's outline, and which interior surface
 * a door edge leads to. build walks the outline in short steps, probes the world with a moving
 * cylinder and splits a step wherever a contact changes the surface. The stretches become entries,
 * and their ids are gathered per grid cell until endBuild packs them into one block that _Cells
 * points into. select later collects the ids of the entries near a box. The grid works in the
 * mesh's own coordinates; the probes work in world coordinates.
 */
#include "kiv/collision/edge_quad.h"

#include "kiv/collision/collision_workspace.h"
#include "kiv/collision/global_retriever.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KVCOLL
{

namespace
{

constexpr float Widening = 0.001f;

/// A cell coordinate held within +-1e9 before the cast, so that a box past the integers still spans the grid.
sint32 toCell(float cells)
{
	constexpr float Limit = 1e9f;
	// NaN becomes cell 0, since casting it to an integer would be undefined.
	return cells != cells ? 0 : static_cast<sint32>(std::clamp(cells, -Limit, Limit));
}

sint32 floorCell(float metres)
{
	return toCell(std::floor(metres / CEdgeQuad::CellSize));
}

sint32 ceilCell(float metres)
{
	return toCell(std::ceil(metres / CEdgeQuad::CellSize));
}

} // namespace

CEdgeQuad::CEdgeQuad(const CEdgeQuad &other)
{
	copyFrom(other);
}

CEdgeQuad &CEdgeQuad::operator=(const CEdgeQuad &other)
{
	// Copying onto itself would replace the cell data before it was read.
	if (this != &other)
		copyFrom(other);
	return *this;
}

void CEdgeQuad::copyFrom(const CEdgeQuad &other)
{
	_Entries = other._Entries;
	_CellsWide = other._CellsWide;
	_CellsHigh = other._CellsHigh;
	_CellX0 = other._CellX0;
	_CellY0 = other._CellY0;
	_CellDataBytes = other._CellDataBytes;
	const size_t values = static_cast<size_t>(_CellDataBytes) / sizeof(uint16);
	_CellData = values ? std::make_unique<uint16[]>(values) : nullptr;
	std::copy_n(other._CellData.get(), values, _CellData.get());
	_Cells.assign(other._Cells.size(), nullptr);
	// Pointers into the other block are rebased by their offset; null stays the mark of an empty
	// cell.
	for (size_t c = 0; c < _Cells.size(); ++c)
		if (other._Cells[c])
			_Cells[c] = _CellData.get() + (other._Cells[c] - other._CellData.get());
}

void CEdgeQuad::clear()
{
	_CellData.reset();
	_CellDataBytes = 0;
	_Cells.clear();
	_Entries.clear();
	_CellsWide = _CellsHigh = _CellX0 = _CellY0 = 0;
}

// The entries stay in place with just their outside link removed, so the ids held in the cells
// remain valid.
void CEdgeQuad::unlinkInstance(sint32 instance)
{
	for (CExteriorEdgeEntry &entry : _Entries)
		if (entry.ExtInst == instance)
			entry.ExtInst = entry.ExtSurf = -1;
}

void CEdgeQuad::clearLinks()
{
	for (CExteriorEdgeEntry &entry : _Entries)
		entry.ExtInst = entry.ExtSurf = -1;
}

CEdgeQuad::CRange CEdgeQuad::getCellRange(const CVector &min, const CVector &max) const
{
	CRange r{floorCell(min.x) - _CellX0, floorCell(min.y) - _CellY0, ceilCell(max.x) - _CellX0,
	         ceilCell(max.y) - _CellY0};
	// Both ends are clamped, so a box off the grid collapses to nothing: cells 12 to 15 on a grid
	// 10 wide become 10 to 10. A flat box lying exactly on a cell line also gives an empty range,
	// which is why addPieces widens its boxes first.
	r.X0 = std::clamp(r.X0, 0, _CellsWide);
	r.X1 = std::clamp(r.X1, 0, _CellsWide);
	r.Y0 = std::clamp(r.Y0, 0, _CellsHigh);
	r.Y1 = std::clamp(r.Y1, 0, _CellsHigh);
	return r;
}

uint32 CEdgeQuad::select(const CAxisBox &box, CCollisionWorkspace &workspace) const
{
	auto &selection = workspace.EdgeEntrySelection;
	auto &lookUp = workspace.LookUp;
	selection.clear();
	const CRange r = getCellRange(box.getMin(), box.getMax());
	for (sint32 y = r.Y0; y < r.Y1; ++y)
		for (sint32 x = r.X0; x < r.X1; ++x)
		{
			const uint16 *list = _Cells[static_cast<size_t>(x + y * _CellsWide)];
			if (!list)
				continue;
			// An entry can be listed in several cells; LookUp lets it into the selection once.
			for (const uint16 *id = list + 1, *end = list + 1 + list[0]; id != end; ++id)
				if (lookUp[*id] == CCollisionWorkspace::Free)
				{
					lookUp[*id] = static_cast<uint16>(selection.size());
					selection.push_back(*id);
				}
		}
	// The table is shared with the chain grid's query, so the used slots go back to Free before
	// returning.
	for (uint16 id : selection)
		lookUp[id] = CCollisionWorkspace::Free;
	return static_cast<uint32>(selection.size());
}

void CEdgeQuad::build(const CExteriorEdgeMesh &mesh, CGlobalRetriever &world, CCollisionWorkspace &workspace,
                      sint32 instance)
{
	// Comes before the size test, so an outline too short to have edges leaves an empty quad and
	// not the previous one.
	TBuildLists lists = beginBuild(mesh);
	const auto &edges = mesh._OutlineEdges;
	if (edges.size() < 2)
		return;
	const CVector origin = world.getInstance(instance).getOrigin();
	// The last point just ends edge last - 1 and starts none of its own.
	const size_t last = edges.size() - 1;

	for (size_t k = 0; k < last; ++k)
	{
		const CVector p0 = edges[k].Start, p1 = edges[k + 1].Start;
		// There is at least one step, so the divisions below hold even for an edge of zero length.
		// A product of 2.7 gives 3 steps.
		const sint32 steps = 1 + static_cast<sint32>(std::trunc(StepsPerMetre * (p1 - p0).norm()));
		const bool door = edges[k].Link != -1;
		// Edge 0 has edge last - 1 before it, as the outline is taken as closed. A door and the
		// edge right after it are walked forward.
		const bool doorSide = door || edges[k == 0 ? last - 1 : k - 1].Link != -1;
		const CExteriorEdgeEntry interior = interiorSideOf(mesh, static_cast<uint32>(k), instance);

		for (sint32 s = 0; s < steps; ++s)
		{
			CVector la = p0 + (p1 - p0) * (static_cast<float>(s) / static_cast<float>(steps));
			CVector lb = p0 + (p1 - p0) * (static_cast<float>(s + 1) / static_cast<float>(steps));
			CVector wa = origin + la, wb = origin + lb;
			CGlobalPosition pa = world.locatePosition(wa);
			CGlobalPosition pb = world.locatePosition(wb);
			// The probe's start height is that of the world surface, not that of the outline.
			pa.LocalSpot.Position.z = world.heightAtPosition(pa);
			pb.LocalSpot.Position.z = world.heightAtPosition(pb);
			// Walls are walked backward, so that the world surface outside is met from the side it faces.
			if (!doorSide)
				std::swap(pa, pb), std::swap(la, lb), std::swap(wa, wb);
			// The probe has to start inside some instance, so a step that begins in none is walked
			// from its other end. Local and world ends are swapped together, which keeps crossing
			// times measured from la.
			if (pa.InstanceIndex == -1)
			{
				std::swap(pa, pb), std::swap(la, lb), std::swap(wa, wb);
				pb.InstanceIndex = -1;
			}
			const std::vector<CCollisionContact> *contacts =
			    world.testMovingCylinder(pa, wb - wa, ProbeRadius, workspace);
			// A probe without a result leaves this step without entries.
			if (!contacts)
				continue;

			// A crossing names the surface entered at its time, starting with the one under the
			// probe. With one contact at 0.4, the start surface gets 0 to 0.4 and the touched
			// surface 0.4 to 1. A door that meets contacts is reported and keeps its start surface
			// for the whole step.
			std::vector<CCrossing> crossings = {{0.0, pa.InstanceIndex, pa.LocalSpot.SurfaceId}};
			if (door && !contacts->empty())
				reportDoorCrossing(static_cast<uint32>(k));
			else
				for (const CCollisionContact &contact : *contacts)
					crossings.push_back(
					    {contact.HitTime, contact.HitSurface.RetrieverInstanceId, contact.HitSurface.SurfaceId});
			// Closes the last stretch; addPieces does not file it as a stretch of its own.
			crossings.push_back({1.0, -1, -1});
			addPieces(lists, interior, static_cast<uint32>(k), la, lb, crossings);
		}
	}
	endBuild(lists, instance);
}

std::vector<uint16> CEdgeQuad::cellEntries(sint32 x, sint32 y) const
{
	const uint16 *list = cell(x, y);
	if (!list)
		return {};
	return std::vector<uint16>(list + 1, list + 1 + list[0]);
}

CEdgeQuad::TBuildLists CEdgeQuad::beginBuild(const CExteriorEdgeMesh &mesh)
{
	clear();
	const auto &edges = mesh._OutlineEdges;
	if (edges.size() < 2)
		return {};
	// Seeded with an outline point, so that the box does not stretch to the origin.
	CAxisBox box(edges.front().Start, CVector());
	for (size_t k = 0; k + 1 < edges.size(); ++k)
		box.extend(edges[k].Start);
	const CVector lo = box.getMin(), hi = box.getMax();
	_CellX0 = floorCell(lo.x);
	_CellY0 = floorCell(lo.y);
	_CellsWide = ceilCell(hi.x) - _CellX0;
	_CellsHigh = ceilCell(hi.y) - _CellY0;
	const size_t cells = static_cast<size_t>(_CellsWide) * static_cast<size_t>(_CellsHigh);
	_Cells.assign(cells, nullptr);
	return TBuildLists(cells);
}

void CEdgeQuad::reportDoorCrossing(uint32 edge)
{
	kvwarning("In KVCOLL::CEdgeQuad::build()");
	kvwarning("ERROR: exterior edge %d with interior link crosses some surfaces", static_cast<sint32>(edge));
}

CExteriorEdgeEntry CEdgeQuad::interiorSideOf(const CExteriorEdgeMesh &mesh, uint32 edge, sint32 instance) const
{
	CExteriorEdgeEntry side;
	side.ExtEdge = static_cast<uint16>(edge);
	const sint32 link = mesh._OutlineEdges[edge].Link;
	if (link == -1)
		return side;
	// Set even when the link index is outside _DoorLinks, so endBuild still looks at the entry as
	// a door.
	side.IntInst = instance;
	if (link >= 0 && static_cast<size_t>(link) < mesh._DoorLinks.size())
	{
		const CDoorLink &door = mesh._DoorLinks[static_cast<size_t>(link)];
		side.IntSurf = door.SurfaceId == CDoorLink::Unset ? -1 : door.SurfaceId;
		side.IntChain = door.ChainId;
	}
	return side;
}

void CEdgeQuad::addPieces(TBuildLists &lists, const CExteriorEdgeEntry &interior, uint32 edge, const CVector &la,
                          const CVector &lb, const std::vector<CCrossing> &crossings)
{
	for (size_t r = 0; r + 1 < crossings.size(); ++r)
	{
		const CVector a = la + (lb - la) * static_cast<float>(crossings[r].Time);
		const CVector b = la + (lb - la) * static_cast<float>(crossings[r + 1].Time);
		CVector lo(std::min(a.x, b.x), std::min(a.y, b.y), 0.f);
		CVector hi(std::max(a.x, b.x), std::max(a.y, b.y), 0.f);
		// An edge along an axis may lie on a cell line, where its range would be empty. Widening
		// files it in the cells on both sides.
		if (lo.x == hi.x)
			lo.x -= Widening, hi.x += Widening;
		if (lo.y == hi.y)
			lo.y -= Widening, hi.y += Widening;
		const CRange range = getCellRange(lo, hi);

		const sint32 outsideInst = crossings[r].Instance, outsideSurf = crossings[r].Surface;
		// Stretches of one edge that face the same outside surface share an entry, whichever step
		// they come from. Two steps of edge 3 along one surface give one id, filed in the cells of
		// both.
		auto found = std::find_if(_Entries.begin(), _Entries.end(),
		                          [&](const CExteriorEdgeEntry &e) {
			                          return e.ExtEdge == edge && e.ExtInst == outsideInst && e.ExtSurf == outsideSurf;
		                          });
		size_t id;
		if (found != _Entries.end())
		{
			id = static_cast<size_t>(found - _Entries.begin());
			// The inside of an edge does not depend on the step, so a shared entry must agree with
			// it.
			if (found->IntChain != interior.IntChain || found->IntInst != interior.IntInst ||
			    found->IntSurf != interior.IntSurf)
			{
				kvwarning("In KVCOLL::CEdgeQuad::build()");
				reportError("exterior edge %d has different interior linkage", static_cast<sint32>(edge));
			}
		}
		else
		{
			id = _Entries.size();
			CExteriorEdgeEntry entry = interior;
			entry.ExtInst = outsideInst;
			entry.ExtSurf = outsideSurf;
			_Entries.push_back(entry);
		}
		for (sint32 y = range.Y0; y < range.Y1; ++y)
			for (sint32 x = range.X0; x < range.X1; ++x)
			{
				auto &list = lists[static_cast<size_t>(x + y * _CellsWide)];
				// Neighbouring stretches often touch the same cell, and the id should be listed
				// there once.
				if (std::find(list.begin(), list.end(), static_cast<uint16>(id)) == list.end())
					list.push_back(static_cast<uint16>(id));
			}
	}
}

void CEdgeQuad::endBuild(TBuildLists &lists, sint32 instance)
{
	kvinfo("Built ExteriorEdgeQuad, linked following doors:");
	for (size_t j = 0; j < _Entries.size(); ++j)
	{
		const CExteriorEdgeEntry &e = _Entries[j];
		// Entries without an interior instance are plain walls and have no door link to check.
		if (e.IntInst == -1)
			continue;
		if (e.IntSurf != -1 && e.ExtInst != -1 && e.ExtSurf != -1)
			kvinfo("Inst=%d ExtEdge=%d IntInst=%d IntSurf=%d IntChain=%d ExtInst=%d ExtSurf=%d", instance, e.ExtEdge,
			       e.IntInst, e.IntSurf, e.IntChain, e.ExtInst, e.ExtSurf);
		else
			kvwarning("In KVCOLL::CEdgeQuad::build(): exterior door %d has corrupted link", static_cast<sint32>(j));
	}

	// A used cell takes its count followed by its ids: four ids need 5 values.
	size_t values = 0;
	for (const auto &list : lists)
		if (!list.empty())
			values += 1 + list.size();
	_CellDataBytes = static_cast<sint32>(values * sizeof(uint16));
	_CellData = values ? std::make_unique<uint16[]>(values) : nullptr;
	// The block is sized by the sum above, so this loop must skip the same empty lists. Their
	// cells keep the null from beginBuild.
	uint16 *place = _CellData.get();
	for (size_t c = 0; c < lists.size(); ++c)
	{
		if (lists[c].empty())
			continue;
		_Cells[c] = place;
		*place++ = static_cast<uint16>(lists[c].size());
		place = std::copy(lists[c].begin(), lists[c].end(), place);
	}
}

} // namespace KVCOLL
