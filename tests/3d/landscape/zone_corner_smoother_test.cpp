#include "kiv/3d/landscape/zone_corner_smoother.h"

#include "kiv/3d/landscape/terrain_zone.h"
#include "tests/3d/landscape/landscape_fixtures.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KV3D;
using KVTEST::flatPatch;

namespace
{

/// What a corner of a patch is placed on: a vertex of a grid of points shared by every zone of a test.
struct CCornerGrid
{
	static constexpr uint Size = 8;
	CTerrainVertex Points[Size * Size];

	CTerrainVertex *at(uint x, uint y) { return &Points[x + y * Size]; }
	static uint16 index(uint x, uint y) { return uint16(x + y * Size); }
};

/// One patch to place: corner 0 at (x, y) on the grid, w by h grid steps.
struct CPlacedPatch
{
	uint X = 0, Y = 0, W = 1, H = 1;
	uint8 OrderS = 2, OrderT = 2;
	/// Bits 0..3: edges 0..3 smooth.
	uint8 SmoothEdges = 0xF;
	CPatchEdgeBind Binds[4];
};

CPlacedPatch placedAt(uint x, uint y, uint w, uint h)
{
	CPlacedPatch p;
	p.X = x, p.Y = y, p.W = w, p.H = h;
	return p;
}

/// A zone whose patches point at the grid's vertices the way compiling leaves them, and whose bound edges resolve
/// against the zone itself (every binding of these zones stays inside its zone).
std::unique_ptr<CTerrainZone> placedZone(uint16 zoneId, const std::vector<CPlacedPatch> &placed, CCornerGrid &grid)
{
	std::vector<CPatchDesc> descs;
	for (const CPlacedPatch &p : placed)
	{
		CPatchDesc d = flatPatch(p.OrderS, p.OrderT, CVector(float(p.X), float(p.Y), 0.f));
		d.Flags = p.SmoothEdges;
		const uint cx[4] = {p.X, p.X, p.X + p.W, p.X + p.W};
		const uint cy[4] = {p.Y, p.Y + p.H, p.Y + p.H, p.Y};
		for (uint c = 0; c < 4; ++c)
			d.BaseVertices[c] = CCornerGrid::index(cx[c], cy[c]);
		for (uint e = 0; e < 4; ++e)
		{
			d.BindEdges[e] = p.Binds[e];
			d.BindEdges[e].ZoneId = zoneId;
		}
		descs.push_back(d);
	}
	auto zone = std::make_unique<CTerrainZone>();
	zone->build(zoneId, descs, {}, CCornerGrid::Size * CCornerGrid::Size);
	for (uint i = 0; i < zone->getNumPatchs(); ++i)
	{
		CTerrainPatch &patch = zone->Patchs[i];
		patch.Zone = zone.get();
		patch.PatchId = uint16(i);
		for (uint c = 0; c < 4; ++c)
		{
			const uint v = descs[i].BaseVertices[c];
			patch.CornerVertices[c] = grid.at(v % CCornerGrid::Size, v / CCornerGrid::Size);
		}
		for (uint e = 0; e < 4; ++e)
			patch.EdgeNeighborZones[e] = placed[i].Binds[e].NPatchs ? zone.get() : nullptr;
	}
	return zone;
}

CPatchEdgeBind bind(uint8 kind, std::initializer_list<uint16> next, std::initializer_list<uint8> edge)
{
	CPatchEdgeBind b;
	b.NPatchs = kind;
	uint i = 0;
	for (uint16 n : next)
		b.Next[i++] = n;
	i = 0;
	for (uint8 e : edge)
		b.Edge[i++] = e;
	return b;
}

/// Patches 0..3 of a 2 by 2 block of unit patches at (x, y): (0,0), (1,0), (0,1), (1,1), bound to each other.
std::vector<CPlacedPatch> fourPatches(uint x, uint y)
{
	std::vector<CPlacedPatch> p(4);
	const uint px[4] = {0, 1, 0, 1}, py[4] = {0, 0, 1, 1};
	for (uint i = 0; i < 4; ++i)
		p[i] = placedAt(x + px[i], y + py[i], 1, 1);
	// Edge 0 faces -x, 1 faces +y, 2 faces +x, 3 faces -y.
	p[0].Binds[1] = bind(1, {2}, {3});
	p[0].Binds[2] = bind(1, {1}, {0});
	p[1].Binds[0] = bind(1, {0}, {2});
	p[1].Binds[1] = bind(1, {3}, {3});
	p[2].Binds[3] = bind(1, {0}, {1});
	p[2].Binds[2] = bind(1, {3}, {0});
	p[3].Binds[0] = bind(1, {2}, {2});
	p[3].Binds[3] = bind(1, {1}, {1});
	return p;
}

/// The corner smooth flags of every patch, one nibble per patch.
std::vector<uint8> cornerFlags(const CTerrainZone &zone)
{
	std::vector<uint8> flags;
	for (const CTerrainPatch &patch : zone.Patchs)
		flags.push_back(patch.CornerSmoothFlags & 0xF);
	return flags;
}

/// The inner vertex of the 2 by 2 block is corner 2 of patch 0, 1 of patch 2... by position: (0,0) meets it with
/// corner 2, (1,0) with corner 1, (0,1) with corner 3, (1,1) with corner 0.
const std::vector<uint8> InnerCornerOnly = {1 << 2, 1 << 1, 1 << 3, 1 << 0};

} // namespace

TEST(ZoneCornerSmoother, SmoothsOnlyAVertexThatFourAgreeingPatchesShare)
{
	const struct
	{
		const char *name;
		uint patch;
		uint8 smoothEdges;
		std::vector<uint8> expected;
	} cases[] = {
	    {"all edges smooth", 0, 0xF, InnerCornerOnly},
	    // Edges 1 and 2 of patch (0,0) meet at the inner vertex; edges 0 and 3 do not touch it.
	    {"edge 1 rough", 0, 0xD, {0, 0, 0, 0}},
	    {"edge 2 rough", 0, 0xB, {0, 0, 0, 0}},
	    {"edges away from it rough", 0, 0x6, InnerCornerOnly},
	    {"the far patch rough", 3, 0xE, {0, 0, 0, 0}},
	};
	for (const auto &c : cases)
	{
		CCornerGrid grid;
		std::vector<CPlacedPatch> placed = fourPatches(0, 0);
		placed[c.patch].SmoothEdges = c.smoothEdges;
		auto zone = placedZone(1, placed, grid);
		for (CTerrainPatch &patch : zone->Patchs)
			patch.CornerSmoothFlags = 0xF;
		CZoneCornerSmoother().smoothZoneCorners(zone.get(), {});
		EXPECT_EQ(cornerFlags(*zone), c.expected) << c.name;
	}
}

TEST(ZoneCornerSmoother, SmoothsAVertexOfExactlyFourPatches)
{
	// The inner vertex (1, 1) of the 2 by 2 block, with one patch fewer, or with a fifth patch of a neighbour zone
	// whose corner 0 sits on it; a neighbour patch that shares no corner changes nothing.
	const struct
	{
		const char *name;
		bool dropLast;
		bool neighbour;
		uint neighbourX, neighbourY;
		std::vector<uint8> expected;
	} cases[] = {
	    {"three patches", true, false, 0, 0, {0, 0, 0}},
	    {"five patches", false, true, 1, 1, {0, 0, 0, 0}},
	    {"a neighbour sharing nothing", false, true, 3, 3, InnerCornerOnly},
	};
	for (const auto &c : cases)
	{
		CCornerGrid grid;
		std::vector<CPlacedPatch> placed = fourPatches(0, 0);
		if (c.dropLast)
		{
			placed.pop_back();
			placed[1].Binds[1] = CPatchEdgeBind();
			placed[2].Binds[2] = CPatchEdgeBind();
		}
		auto zone = placedZone(1, placed, grid);
		auto other = placedZone(2, {placedAt(c.neighbourX, c.neighbourY, 1, 1)}, grid);
		std::vector<CTerrainZone *> neighbours;
		if (c.neighbour)
			neighbours.push_back(other.get());
		CZoneCornerSmoother().smoothZoneCorners(zone.get(), neighbours);
		EXPECT_EQ(cornerFlags(*zone), c.expected) << c.name;
	}
}

TEST(ZoneCornerSmoother, CountsThePatchesOfNeighbourZonesThroughSharedCorners)
{
	// Two columns of two patches each, one column per zone: the middle vertex of the shared border has two
	// patches in each zone.
	CCornerGrid grid;
	std::vector<CPlacedPatch> left = {placedAt(0, 0, 1, 1), placedAt(0, 1, 1, 1)};
	left[0].Binds[1] = bind(1, {1}, {3});
	left[1].Binds[3] = bind(1, {0}, {1});
	std::vector<CPlacedPatch> right = left;
	for (CPlacedPatch &p : right)
		p.X = 1;
	auto zoneA = placedZone(1, left, grid);
	auto zoneB = placedZone(2, right, grid);

	CZoneCornerSmoother smoother;
	smoother.smoothZoneCorners(zoneA.get(), {});
	EXPECT_EQ(cornerFlags(*zoneA), (std::vector<uint8>{0, 0}));

	smoother.smoothZoneCorners(zoneA.get(), {zoneB.get()});
	// The border vertex (1, 1) is corner 2 of the lower patch and corner 3 of the upper one.
	EXPECT_EQ(cornerFlags(*zoneA), (std::vector<uint8>{1 << 2, 1 << 3}));

	// One rough edge at that vertex in the neighbour zone undoes it for every patch.
	zoneB->Patchs[0].Flags &= uint8(~(1u << (CTerrainPatch::SmoothEdgeShift + 0)));
	smoother.smoothZoneCorners(zoneA.get(), {zoneB.get()});
	EXPECT_EQ(cornerFlags(*zoneA), (std::vector<uint8>{0, 0}));
}

TEST(ZoneCornerSmoother, ABoundEdgeWithAnotherTileCountIsRough)
{
	CCornerGrid grid;
	std::vector<CPlacedPatch> placed = fourPatches(0, 0);
	// Patch (1,0) has four tiles along its edge 0, bound one to one to the two tiles of patch (0,0)'s edge 2.
	placed[1].OrderT = 4;
	auto zone = placedZone(1, placed, grid);
	CZoneCornerSmoother().smoothZoneCorners(zone.get(), {});
	EXPECT_EQ(cornerFlags(*zone), (std::vector<uint8>{0, 0, 0, 0}));
}

TEST(ZoneCornerSmoother, SmoothsTheVertexInsideAMultipleBinding)
{
	// A big patch of 1 by 2 grid steps whose edge 2 is bound to two small patches: the vertex at (1, 1), in the
	// middle of the big edge, is shared by two patches only, yet lies on the multiple binding.
	CCornerGrid grid;
	std::vector<CPlacedPatch> placed = {placedAt(0, 0, 1, 2), placedAt(1, 1, 1, 1), placedAt(1, 0, 1, 1)};
	placed[0].OrderT = 4;
	// Edge 2 of the big patch runs from (1, 2) down to (1, 0): first the upper small patch, then the lower one.
	placed[0].Binds[2] = bind(2, {1, 2}, {0, 0});
	placed[1].Binds[0] = bind(5, {0}, {2});
	placed[1].Binds[3] = bind(1, {2}, {1});
	placed[2].Binds[0] = bind(5, {0}, {2});
	placed[2].Binds[1] = bind(1, {1}, {3});
	auto zone = placedZone(1, placed, grid);
	CZoneCornerSmoother().smoothZoneCorners(zone.get(), {});
	EXPECT_EQ(cornerFlags(*zone), (std::vector<uint8>{0, 1 << 0, 1 << 1}));

	// A rough edge of the big patch meeting nowhere near that vertex changes nothing; a rough bound edge does.
	placed[0].SmoothEdges = 0xB;
	zone = placedZone(1, placed, grid);
	CZoneCornerSmoother().smoothZoneCorners(zone.get(), {});
	EXPECT_EQ(cornerFlags(*zone), (std::vector<uint8>{0, 1 << 0, 1 << 1}));
	placed[1].SmoothEdges = 0xE;
	zone = placedZone(1, placed, grid);
	CZoneCornerSmoother().smoothZoneCorners(zone.get(), {});
	EXPECT_EQ(cornerFlags(*zone), (std::vector<uint8>{0, 0, 0}));
}
