#include "kiv/collision/edge_quad.h"
#include "log_capture.h"

#include <gtest/gtest.h>

using namespace KVCOLL;
using KVTEST::CLogCapture;

namespace
{

/// A world of two flat surfaces of instance 1: surface 0 west of x = 5, surface 1 east of it, and nothing south of
/// y = -50. It answers what the edge quad asks of the global retriever.
struct CFlatWorld
{
	struct CInstance
	{
		CVector _Origin;
	};
	struct CPosition
	{
		sint32 InstanceIndex = -1;
		struct
		{
			sint32 SurfaceId = -1;
			CVector Position;
		} LocalSpot;
	};
	struct CContact
	{
		double HitTime = 0.0;
		struct
		{
			sint32 RetrieverInstanceId = -1;
			sint32 SurfaceId = -1;
		} HitSurface;
	};
	struct CWorkspace
	{
		std::vector<CContact> Contacts;
	};

	CInstance Interior{{0, 0, 0}};
	float Border = 5.f;
	float South = -50.f;
	sint32 Probes = 0;

	const CInstance &getInstance(sint32) const { return Interior; }
	CPosition locatePosition(const CVector &world) const
	{
		CPosition p;
		p.LocalSpot.Position = world;
		if (world.y < South)
			return p;
		p.InstanceIndex = 1;
		p.LocalSpot.SurfaceId = world.x < Border ? 0 : 1;
		return p;
	}
	float heightAtPosition(const CPosition &p) const { return p.LocalSpot.Position.z; }
	const std::vector<CContact> *testMovingCylinder(const CPosition &start, const CVector &delta, float,
	                                                CWorkspace &workspace)
	{
		++Probes;
		if (start.InstanceIndex < 0)
			return nullptr;
		workspace.Contacts.clear();
		const float x0 = start.LocalSpot.Position.x, x1 = x0 + delta.x;
		if ((x0 < Border) != (x1 < Border))
			workspace.Contacts.push_back({(Border - x0) / (x1 - x0), {1, x1 < Border ? 0 : 1}});
		return &workspace.Contacts;
	}
};

CExteriorEdgeMesh outlineOf(const std::vector<CVector> &points, const std::vector<sint32> &links = {})
{
	std::vector<CExteriorEdge> edges;
	for (size_t i = 0; i < points.size(); ++i)
		edges.push_back({points[i], i < links.size() ? links[i] : -1});
	edges.push_back({points.front(), -1});
	CExteriorEdgeMesh mesh;
	mesh.assignEdges(edges);
	return mesh;
}

using TEntry = std::tuple<uint16, sint32, sint32>;

std::vector<TEntry> outside(const CEdgeQuad &quad)
{
	std::vector<TEntry> all;
	for (const auto &e : quad.getEntries())
		all.emplace_back(e.ExtEdge, e.ExtInst, e.ExtSurf);
	return all;
}

} // namespace

TEST(EdgeQuad, FilesEveryPieceOfTheOutlineUnderTheWorldSurfaceOutsideIt)
{
	CFlatWorld world;
	CFlatWorld::CWorkspace workspace;
	CEdgeQuad quad;
	quad.build(outlineOf({{1, 1, 0}, {11, 1, 0}, {11, 7, 0}, {1, 7, 0}}), world, workspace, 3);

	// A box of 10 m by 6 m from (1, 1): three cells by two from cell (0, 0).
	EXPECT_EQ(quad.getCellX0(), 0);
	EXPECT_EQ(quad.getCellY0(), 0);
	EXPECT_EQ(quad.getCellsWide(), 3);
	EXPECT_EQ(quad.getCellsHigh(), 2);
	// The south and north walls cross from one world surface to the other; walls are walked backward, so each
	// meets first the surface at the far end of its first step.
	EXPECT_EQ(outside(quad), (std::vector<TEntry>{{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {2, 1, 0}, {3, 1, 0}}));
	for (const auto &e : quad.getEntries())
	{
		EXPECT_EQ(e.IntInst, -1);
		EXPECT_EQ(e.IntChain, 0xFFFF);
	}
	const struct
	{
		sint32 x, y;
		std::vector<uint16> ids;
	} cells[] = {
	    {0, 0, {0, 5}}, {1, 0, {0, 1}}, {2, 0, {1, 2}}, {0, 1, {4, 5}}, {1, 1, {3, 4}}, {2, 1, {2, 3}},
	};
	for (const auto &c : cells)
		EXPECT_EQ(quad.cellEntries(c.x, c.y), c.ids) << c.x << "," << c.y;
	EXPECT_EQ(quad.getCellDataBytes(), 6 * 2 * 3);
	// About ten steps a metre: 101, 61, 101 and 61.
	EXPECT_EQ(world.Probes, 324);

	const CEdgeQuad copy = quad;
	EXPECT_NE(copy.cell(1, 1), quad.cell(1, 1));
	EXPECT_EQ(copy.cellEntries(1, 1), quad.cellEntries(1, 1));

	quad.unlinkInstance(1);
	for (const auto &e : quad.getEntries())
		EXPECT_EQ(std::make_pair(e.ExtInst, e.ExtSurf), std::make_pair(-1, -1));
}

TEST(EdgeQuad, StepsAreAboutATenthOfAMetre)
{
	const struct
	{
		float length;
		sint32 steps;
	} cases[] = {{0.05f, 1}, {2.05f, 21}};
	for (const auto &[length, steps] : cases)
	{
		CFlatWorld world;
		CFlatWorld::CWorkspace workspace;
		CEdgeQuad quad;
		// A thin triangle whose first edge has the length; the other two are measured alike.
		const std::vector<CVector> points = {{0, 0, 0}, {length, 0, 0}, {0, 0.3f, 0}};
		quad.build(outlineOf(points), world, workspace, 0);
		const float second = (points[2] - points[1]).norm();
		EXPECT_EQ(world.Probes, steps + (1 + sint32(10 * second)) + 4) << length;
	}
}

TEST(EdgeQuad, ADoorLeadsFromTheWorldSurfaceToTheInteriorChainBehindIt)
{
	CFlatWorld world;
	world.Border = 100.f;
	CFlatWorld::CWorkspace workspace;
	CExteriorEdgeMesh mesh = outlineOf({{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}}, {-1, 0});
	mesh._DoorLinks = {{0, 7, 2}};
	CLogCapture log;
	CEdgeQuad quad;
	quad.build(mesh, world, workspace, 4);
	const auto &entries = quad.getEntries();
	ASSERT_EQ(entries.size(), 4u);
	EXPECT_EQ(entries[1].ExtEdge, 1);
	EXPECT_EQ(entries[1].IntInst, 4);
	EXPECT_EQ(entries[1].IntSurf, 2);
	EXPECT_EQ(entries[1].IntChain, 7);
	EXPECT_EQ(entries[1].ExtSurf, 0);
	EXPECT_TRUE(CLogCapture::holds(log.infos(), "Inst=4 ExtEdge=1 IntInst=4 IntSurf=2 IntChain=7 ExtInst=1 ExtSurf=0"));
}

TEST(EdgeQuad, AnOutlineWithNothingOutsideOrNoEdgeGivesNoEntry)
{
	CFlatWorld world;
	world.South = 1000.f;
	CFlatWorld::CWorkspace workspace;
	CExteriorEdgeMesh mesh = outlineOf({{1, 1, 0}, {3, 1, 0}, {3, 3, 0}}, {0});
	mesh._DoorLinks = {{0, 7, 2}};
	CLogCapture log;
	CEdgeQuad quad;
	quad.build(mesh, world, workspace, 0);
	EXPECT_TRUE(quad.getEntries().empty());
	EXPECT_EQ(quad.getCellDataBytes(), 0);
	EXPECT_FALSE(CLogCapture::holds(log.warnings(), "corrupted"));

	quad.build(CExteriorEdgeMesh(), world, workspace, 0);
	EXPECT_EQ(quad.getCellsWide(), 0);
	EXPECT_TRUE(quad.cellEntries(0, 0).empty());
}
