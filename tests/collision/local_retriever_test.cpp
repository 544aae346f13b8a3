/*
 * Checks how a CLocalRetriever is built up, copied and dumped, working on small hand-made chains.
 * Surfaces come first, since addChain refuses a side whose id is not yet among them. Steps that
 * need the whole set of chains, such as listBorderChains, updateEdgesOnSurfaces and
 * computeLoopsAndTips, then run once the chains are in. Each test starts from its own empty
 * retriever, so ids count from 0 and can be written out in the expectations.
 */
#include "kiv/collision/local_retriever.h"
#include "log_capture.h"

#include <gtest/gtest.h>

using namespace KVCOLL;
using KVTEST::CLogCapture;

namespace
{

// Returns the new surface's id, which is also its index in getSurfaces().
sint32 addFloor(CLocalRetriever &r, uint8 normalCode = 0, uint8 characterClass = 0)
{
	return r.addSurface(normalCode, 0, 3, characterClass, 0, false, 0.f, CVector(), CSurfaceQuad());
}

/// The points of a chain as its full sub-chains hold them, in chain order.
std::vector<CVector> chainPoints(const CLocalRetriever &r, sint32 chain)
{
	std::vector<CVector> points;
	for (uint16 id : r.getChain(chain)._SubChainIds)
	{
		// A copy, so that reversing it leaves the retriever's own points alone. Backward
		// sub-chains hold their points against the chain's direction.
		auto sub = r.getFullSubChains()[id]._Points;
		if (!r.getFullSubChains()[id]._IsForward)
			std::reverse(sub.begin(), sub.end());
		// Neighbouring sub-chains share their joint, so all but the first skip their first point:
		// {p0, p1} and {p1, p2} give p0, p1, p2.
		points.insert(points.end(), sub.begin() + (points.empty() ? 0 : 1), sub.end());
	}
	return points;
}

} // namespace

TEST(LocalRetriever, SurfaceFlagsFollowTheNormalCode)
{
	CLocalRetriever r;
	const struct
	{
		uint8 code;
		uint32 bits;
		bool floor, ceiling;
	} cases[] = {
	    {0, 0xF | 1u << 24, true, false},
	    {2, 0xF | 1u << 25, false, false},
	    {3, 0xF | 1u << 26, false, true},
	};
	for (const auto &c : cases)
	{
		// The reference lasts only for this pass, because the next addFloor may move the surfaces
		// in memory.
		const auto &s = r.getSurfaces()[static_cast<size_t>(addFloor(r, c.code))];
		EXPECT_EQ(s._StateBits, c.bits) << int(c.code);
		EXPECT_EQ(s._FloorLike, c.floor);
		EXPECT_EQ(s._CeilingLike, c.ceiling);
		EXPECT_EQ(s._TopologyIds, (std::array<sint32, 4>{-1, -1, -1, -1}));
	}
	const sint32 wet = r.addSurface(0, 0, 0, 0, 0, true, 2.5f, CVector(), CSurfaceQuad());
	EXPECT_TRUE(r.getSurfaces()[static_cast<size_t>(wet)]._StateBits & CRetrieverSurface::UnderWaterBit);
	EXPECT_EQ(r.getSurfaces()[static_cast<size_t>(wet)]._WaterLevel, 2.5f);
}

TEST(LocalRetriever, AddChainDropsPointsThatPackOntoTheirNeighbour)
{
	CLocalRetriever r;
	const sint32 s = addFloor(r);
	const struct
	{
		// Points pack at 128 units per metre, so 2 and 2.001 (256.128 units) both become 256.
		std::vector<CVector> given, kept;
	} cases[] = {
	    // A repeated last point is kept once.
	    {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2.001f, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {2.001f, 0, 0}}},
	    // Points that all pack to one value keep the first and the last only.
	    {{{1, 1, 0}, {1.001f, 1, 0}, {1.002f, 1, 0}}, {{1, 1, 0}, {1.002f, 1, 0}}},
	    {{{0, 0, 0}, {0, 0, 0}, {3, 0, 0}}, {{0, 0, 0}, {3, 0, 0}}},
	    // Of an inner pair that packs to one value, the first goes: it equals the point after it.
	    {{{0, 0, 0}, {1, 0, 0}, {1.001f, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {1.001f, 0, 0}, {2, 0, 0}}},
	};
	for (const auto &[given, kept] : cases)
	{
		const sint32 id = r.addChain(given, s, -1);
		ASSERT_GE(id, 0);
		EXPECT_EQ(chainPoints(r, id), kept);
	}
	// All packed to one point: a single sub-chain of length 0.
	EXPECT_EQ(r.getChain(1)._SubChainIds.size(), 1u);
	// Chain 1 is the second case. Its kept ends lie 0.002 m apart, yet the length is exactly 0
	// because both pack to the same point.
	EXPECT_EQ(r.getChain(1)._TotalLength, 0.f);
}

TEST(LocalRetriever, AddChainRefusesWhatItCannotHold)
{
	CLocalRetriever r;
	const sint32 s = addFloor(r);
	CLogCapture log;
	EXPECT_EQ(r.addChain({{0, 0, 0}}, s, -1), -1);
	EXPECT_TRUE(CLogCapture::holds(log.warnings(), "The chain has less than 2 vertices"));

	// A side that is no surface is reported, and nothing is added that would index past the surfaces.
	EXPECT_EQ(r.addChain({{0, 0, 0}, {1, 0, 0}}, 1, -1), -1);
	EXPECT_EQ(r.addChain({{0, 0, 0}, {1, 0, 0}}, s, 5), -1);
	EXPECT_TRUE(CLogCapture::holds(log.errors(), "left surface id MUST be id<1 (id=1)"));
	EXPECT_TRUE(CLogCapture::holds(log.errors(), "right surface id MUST be id<1 (id=5)"));
	// A refused chain leaves no trace: no chain, no sub-chain and no link from the valid left
	// surface.
	EXPECT_TRUE(r.getChains().empty());
	EXPECT_TRUE(r.getSubChains().empty());
	EXPECT_TRUE(r.getSurfaces()[0]._SurfaceChains.empty());
}

TEST(LocalRetriever, ChainsJoinTheSurfacesOnBothSides)
{
	CLocalRetriever r;
	const sint32 a = addFloor(r), b = addFloor(r);
	const sint32 between = r.addChain({{0, 0, 0}, {1, 0, 0}}, a, b);
	const sint32 wall = r.addChain({{1, 0, 0}, {2, 0, 0}}, a, -1);
	const sint32 out1 = r.addChain({{2, 0, 0}, {3, 0, 0}}, b, -300);
	const sint32 out0 = r.addChain({{3, 0, 0}, {4, 0, 0}}, a, -256);
	r.listBorderChains();
	// In chain order, whatever negative values the builder used.
	EXPECT_EQ(r.getBorderChains(), (std::vector<uint16>{uint16(out1), uint16(out0)}));
	// Border chains are renumbered downward from -256 in chain order, so the -300 given becomes
	// -256 and the -256 given becomes -257. The wall's -1 is left out.
	EXPECT_EQ(r.getChain(out1)._RightSurface, -256);
	EXPECT_EQ(r.getChain(out0)._RightSurface, -257);
	EXPECT_FALSE(r.getChain(wall).isBorderChain());

	// Runs after the renumbering, so the neighbours expected below are the new values: -257 for
	// the last chain, not the -256 passed in.
	r.updateEdgesOnSurfaces();
	const auto &ea = r.getSurfaces()[static_cast<size_t>(a)]._SurfaceChains;
	const auto &eb = r.getSurfaces()[static_cast<size_t>(b)]._SurfaceChains;
	ASSERT_EQ(ea.size(), 3u);
	ASSERT_EQ(eb.size(), 2u);
	EXPECT_EQ(ea[0].Chain, between);
	EXPECT_EQ(ea[0].Neighbour, b);
	EXPECT_EQ(ea[1].Neighbour, -1);
	EXPECT_EQ(ea[2].Neighbour, -257);
	EXPECT_EQ(eb[0].Neighbour, a);
	EXPECT_EQ(eb[1].Neighbour, -256);

	// Surface b is on the right, so it sees the chain run backward, from (1, 0) to (0, 0). Surface
	// a, on the left, sees it as given.
	EXPECT_EQ(r.getStartPointFrom(between, b), CVector(1, 0, 0));
	EXPECT_EQ(r.getStopPointFrom(between, b), CVector(0, 0, 0));
	EXPECT_EQ(r.getStartPointFrom(between, a), CVector(0, 0, 0));
}

TEST(LocalRetriever, CopiesAreDeep)
{
	CLocalRetriever r;
	CSurfaceQuad quad;
	quad.setup(4.f, 2, CVector(), 10.f);
	quad.addPoint({1, 1, 1});
	r.addSurface(0, 0, 0, 0, 0, false, 0.f, CVector(), quad);
	r.addChain({{0, 0, 0}, {8, 0, 0}}, 0, -1);
	r.buildChainGrid();
	const CLocalRetriever copy = r;
	// Checked first because a null root in the copy would also differ from the original's and pass
	// the next line.
	ASSERT_NE(copy.getSurfaces()[0]._HeightQuad.getRoot(), nullptr);
	EXPECT_NE(copy.getSurfaces()[0]._HeightQuad.getRoot(), r.getSurfaces()[0]._HeightQuad.getRoot());
	ASSERT_NE(copy.getChainGrid().cell(0, 0), nullptr);
	EXPECT_NE(copy.getChainGrid().cell(0, 0), r.getChainGrid().cell(0, 0));
	EXPECT_EQ(copy.getChainGrid().cellRecords(1, 0).size(), 1u);
}

TEST(LocalRetriever, ChainIdsStopAtTheLast16BitId)
{
	CLocalRetriever r;
	const sint32 s = addFloor(r);
	// Identical chains are accepted and each gets its own id, here 0 to 65535.
	for (int i = 0; i < 65536; ++i)
		ASSERT_EQ(r.addChain({{0, 0, 0}, {1, 0, 0}}, s, -1), i);
	CLogCapture log;
	EXPECT_EQ(r.addChain({{0, 0, 0}, {1, 0, 0}}, s, -1), -1);
	EXPECT_TRUE(CLogCapture::holds(log.errors(), "reached the maximum number of chains"));
	EXPECT_EQ(r.getChains().size(), 65536u);
	// The last id must read back as 65535, which a signed 16-bit field could not hold.
	EXPECT_EQ(r.getSubChains().back()._ParentChain, 65535);
}

TEST(LocalRetriever, DumpsASurfaceOnTheInfoChannel)
{
	CLocalRetriever r;
	const sint32 s = addFloor(r);
	// A closed triangle: x rises on the first segment and falls on the other two, which gives one
	// forward and one backward sub-chain. Its length is 1.118 + 0.707 + 1.118 = 2.94.
	r.addChain({{0, 0, 0}, {1, 0.5f, 0}, {0.5f, 1, 0}, {0, 0, 0}}, s, -1);
	r.computeLoopsAndTips();
	CLogCapture log;
	// The offset moves only the coordinates in metres. The packed pairs after them stay local, so
	// (11, 0.5) is still shown with (128,64).
	r.dumpSurface(s, CVector(10, 0, 0));
	const auto lines = log.infos();
	const std::vector<std::string> expected = {
	    "dump surf 0\n",
	    "1 chains, 1 loops\n",
	    "-- chain 0[0]: 2 sub left=0 right=-1 start=0 stop=0\n",
	    "     subchain 0[0]: fwd=1 parent=0 idx=0\n",
	    "       v[0]=(10.000,0.000,0.000) (0,0)\n",
	    "       v[1]=(11.000,0.500,0.000) (128,64)\n",
	    "     subchain 1[1]: fwd=0 parent=0 idx=1\n",
	    "       v[0]=(10.000,0.000,0.000) (0,0)\n",
	    "       v[1]=(10.500,1.000,0.000) (64,128)\n",
	    "       v[2]=(11.000,0.500,0.000) (128,64)\n",
	    "-- loop 0: 1 chains length=2.94\n",
	    "    chains: 0[0]\n",
	};
	EXPECT_EQ(lines, expected);
}
