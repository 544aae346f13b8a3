#include "kiv/collision/local_retriever.h"
#include "log_capture.h"

#include <gtest/gtest.h>

using namespace KVCOLL;
using KVTEST::CLogCapture;

namespace
{

sint32 addSurface(CLocalRetriever &r, uint8 characterClass = 0)
{
	return r.addSurface(0, 0, 0, characterClass, 0, false, 0.f, CVector(), CSurfaceQuad());
}

/// The chain ids of a loop, in walking order.
std::vector<sint32> loopChains(const CLocalRetriever &r, sint32 surface, size_t loop)
{
	const auto &s = r.getSurfaces()[static_cast<size_t>(surface)];
	std::vector<sint32> chains;
	for (uint16 entry : s._LoopList[loop].Entries)
		chains.push_back(s._SurfaceChains[entry].Chain);
	return chains;
}

} // namespace

TEST(LoopsAndTips, FourChainsAroundASquareMakeOneLoopAndFourTips)
{
	CLocalRetriever r;
	const sint32 s = addSurface(r);
	// Given out of walking order, each ending within 0.01 m of the next one's start.
	r.addChain({{4, 0, 0}, {4, 4, 0}}, s, -1);
	r.addChain({{0, 4.01f, 0}, {0, 0, 0}}, s, -1);
	r.addChain({{0, 0, 0}, {3.99f, 0, 0}}, s, -1);
	r.addChain({{4, 4, 0}, {0, 4, 0}}, s, -1);
	r.computeLoopsAndTips();

	const auto &surface = r.getSurfaces()[0];
	ASSERT_EQ(surface._LoopList.size(), 1u);
	EXPECT_EQ(loopChains(r, s, 0), (std::vector<sint32>{0, 3, 1, 2}));
	EXPECT_NEAR(surface._LoopList[0].Length, 16.f, 0.05f);
	ASSERT_EQ(r.getTips().size(), 4u);
	// Each tip joins the stop of one chain to the start of the next.
	for (size_t i = 0; i < 4; ++i)
	{
		const sint32 chain = loopChains(r, s, 0)[i], next = loopChains(r, s, 0)[(i + 1) % 4];
		EXPECT_EQ(r.getChain(chain)._StopTipId, r.getChain(next)._StartTipId);
		EXPECT_EQ(r.getNextChainInLoop(chain, s), next);
		EXPECT_EQ(r.getPreviousChainInLoop(next, s), chain);
	}
	for (const CChainTip &tip : r.getTips())
		EXPECT_EQ(tip.Chains.size(), 2u);

	// Snapping puts both ends of each tip on one packed point.
	r.snapChainsToTips();
	for (const CChainTip &tip : r.getTips())
	{
		const CPackedPoint at = CPackedPoint::pack(tip.Point);
		for (const auto &end : tip.Chains)
			EXPECT_EQ(end.Start ? r.getChain(end.Chain).getStartPacked(r) : r.getChain(end.Chain).getStopPacked(r), at);
	}
}

TEST(LoopsAndTips, ATipIsSharedAcrossTheSurfacesThatMeetThere)
{
	// Two unit squares side by side, A west of x = 1 and B east of it: the chain between them and each square's
	// outer chain meet at (1, 0) and at (1, 1).
	CLocalRetriever r;
	const sint32 a = addSurface(r), b = addSurface(r);
	r.addChain({{1, 0, 0}, {1, 1, 0}}, a, b);
	r.addChain({{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}}, a, -1);
	r.addChain({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}, b, -1);
	r.computeLoopsAndTips();

	EXPECT_EQ(loopChains(r, a, 0), (std::vector<sint32>{0, 1}));
	EXPECT_EQ(loopChains(r, b, 0), (std::vector<sint32>{0, 2}));
	// B walks the shared chain backward: before it in B's loop comes the chain that ends where it starts for B.
	EXPECT_EQ(r.getPreviousChainInLoop(0, b), 2);
	EXPECT_EQ(r.getNextChainInLoop(0, a), 1);

	ASSERT_EQ(r.getTips().size(), 2u);
	const auto ends = [&r](size_t tip)
	{
		std::vector<std::pair<uint32, bool>> all;
		for (const auto &end : r.getTips()[tip].Chains)
			all.emplace_back(end.Chain, end.Start);
		return all;
	};
	EXPECT_EQ(r.getTips()[0].Point, CVector(1, 0, 0));
	EXPECT_EQ(ends(0), (std::vector<std::pair<uint32, bool>>{{0, true}, {1, false}, {2, true}}));
	EXPECT_EQ(r.getTips()[1].Point, CVector(1, 1, 0));
	EXPECT_EQ(ends(1), (std::vector<std::pair<uint32, bool>>{{0, false}, {1, true}, {2, false}}));
}

TEST(LoopsAndTips, AClosedChainIsALoopOfItsOwnWithOneTip)
{
	CLocalRetriever r;
	const sint32 floor = addSurface(r), island = addSurface(r);
	r.addChain({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, floor, island);
	r.computeLoopsAndTips();
	EXPECT_EQ(r.getSurfaces()[0]._LoopList.size(), 1u);
	EXPECT_EQ(r.getSurfaces()[1]._LoopList.size(), 1u);
	ASSERT_EQ(r.getTips().size(), 1u);
	EXPECT_EQ(r.getChain(0)._StartTipId, 0);
	EXPECT_EQ(r.getChain(0)._StopTipId, 0);
}

TEST(LoopsAndTips, ALoopGoesOnWithAChainStartingNearbyRatherThanClose)
{
	CLocalRetriever r;
	const sint32 s = addSurface(r);
	// After chain 0 the loop's end is 0.02 m from its start, but chain 1 starts 0.01 m away: the loop takes it.
	r.addChain({{0, 0, 0}, {0.5f, 0, 0}, {0.02f, 0.f, 0}}, s, -1);
	r.addChain({{0.02f, 0.01f, 0}, {0.3f, 0.3f, 0}, {0.f, 0.01f, 0}}, s, -1);
	r.computeLoopsAndTips();
	ASSERT_EQ(r.getSurfaces()[0]._LoopList.size(), 1u);
	EXPECT_EQ(loopChains(r, s, 0), (std::vector<sint32>{0, 1}));
}

TEST(LoopsAndTips, ALoopClosesNearItsStartOnlyWhenNoOtherChainBeginsWithinAMetre)
{
	const struct
	{
		std::vector<CVector> first, second;
		std::vector<sint32> loop0;
	} cases[] = {
	    // Back 0.02 m from the start, the next chain 0.5 m away: it is taken, and the loop closes after it.
	    {{{0, 0, 0}, {0.5f, 0, 0}, {0.02f, 0, 0}}, {{0.02f, 0.5f, 0}, {0.3f, 0.8f, 0}, {0, 0.01f, 0}}, {0, 1}},
	    // The same, the next chain 1.5 m away: the loop closes.
	    {{{0, 0, 0}, {0.5f, 0, 0}, {0.02f, 0, 0}},
	     {{0.02f, 1.5f, 0}, {0.5f, 1.8f, 0}, {0.1f, 1.9f, 0}, {0.02f, 1.5f, 0}},
	     {0}},
	    // Back within 0.001 m: it closes although the next chain starts 0.01 m away.
	    {{{0, 0, 0}, {0.5f, 0, 0}, {0.0005f, 0, 0}}, {{0.0005f, 0.01f, 0}, {0.3f, 0.3f, 0}, {0.0005f, 0.01f, 0}}, {0}},
	};
	for (const auto &c : cases)
	{
		CLocalRetriever r;
		const sint32 s = addSurface(r);
		r.addChain(c.first, s, -1);
		r.addChain(c.second, s, -1);
		CLogCapture log;
		r.computeLoopsAndTips();
		EXPECT_EQ(loopChains(r, s, 0), c.loop0) << c.second[0].y;
		EXPECT_EQ(r.getSurfaces()[0]._LoopList.size(), c.loop0.size() == 2 ? 1u : 2u) << c.second[0].y;
		EXPECT_TRUE(log.errors().empty()) << c.second[0].y;
	}
}

TEST(LoopsAndTips, ALoopThatCannotCloseIsReportedAndEndsWhenNoChainIsLeft)
{
	CLocalRetriever r;
	const sint32 s = addSurface(r);
	r.addChain({{0, 0, 0}, {5, 0, 0}}, s, -1);
	CLogCapture log;
	r.computeLoopsAndTips();
	EXPECT_TRUE(CLogCapture::holds(log.errors(), "Couldn't close loop on surface=0"));
	ASSERT_EQ(r.getSurfaces()[0]._LoopList.size(), 1u);
	EXPECT_EQ(r.getSurfaces()[0]._LoopList[0].Entries, (std::vector<uint16>{0}));
}

TEST(LoopsAndTips, TopologiesGroupConnectedSurfacesOfEachClass)
{
	CLocalRetriever r;
	const sint32 a = addSurface(r), b = addSurface(r), c = addSurface(r), d = addSurface(r, 1);
	r.addChain({{0, 0, 0}, {1, 0, 0}}, a, b);
	r.addChain({{5, 0, 0}, {6, 0, 0}}, c, -1);
	r.addChain({{7, 0, 0}, {8, 0, 0}}, c, -256);
	r.addChain({{2, 0, 0}, {3, 0, 0}}, b, d);
	r.listBorderChains();
	r.computeTopologies();
	// Class 0: {a, b, d} reach each other (d's class is above 0), c stands alone; class 1: d only.
	EXPECT_EQ(r.getTopologies(0), (std::vector<std::vector<sint32>>{{a, b, d}, {c}}));
	EXPECT_EQ(r.getTopologies(1), (std::vector<std::vector<sint32>>{{d}}));
	EXPECT_TRUE(r.getTopologies(2).empty());
	EXPECT_EQ(r.getSurfaces()[static_cast<size_t>(d)]._TopologyIds, (std::array<sint32, 4>{0, 0, -1, -1}));
}

TEST(LoopsAndTips, LoopNumbersGoPast256)
{
	// 300 islands in one floor: 300 loops, each of one closed chain whose two ends share one tip.
	CLocalRetriever r;
	const sint32 floor = addSurface(r), island = addSurface(r);
	for (int i = 0; i < 300; ++i)
	{
		const float x = float(i % 20) * 2.f - 20.f, y = float(i / 20) * 2.f - 20.f;
		r.addChain({{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}, {x, y, 0}}, floor, island);
	}
	r.computeLoopsAndTips();
	ASSERT_EQ(r.getSurfaces()[0]._LoopList.size(), 300u);
	EXPECT_EQ(r.getTips().size(), 300u);
	EXPECT_EQ(r.getChain(299)._LeftLoopId, 299);
	EXPECT_EQ(r.getChain(299)._RightLoopId, 299);
	for (sint32 i = 0; i < 300; ++i)
	{
		EXPECT_EQ(r.getNextChainInLoop(i, floor), i);
		EXPECT_EQ(r.getChain(i)._StartTipId, r.getChain(i)._StopTipId);
	}
}

TEST(LoopsAndTips, LoopRanksGoPast256)
{
	// One floor walled in by 300 chains of one segment each, around a circle.
	CLocalRetriever r;
	const sint32 floor = addSurface(r);
	const auto at = [](int i)
	{
		const float a = 2.f * 3.14159265f * float(i % 300) / 300.f;
		return CVector(50.f * std::cos(a), 50.f * std::sin(a), 0);
	};
	for (int i = 0; i < 300; ++i)
		r.addChain({at(i), at(i + 1)}, floor, -1);
	r.computeLoopsAndTips();
	ASSERT_EQ(r.getSurfaces()[0]._LoopList.size(), 1u);
	EXPECT_EQ(r.getChain(299)._LeftLoopRank, 299);
	EXPECT_EQ(r.getNextChainInLoop(299, floor), 0);
	EXPECT_EQ(r.getPreviousChainInLoop(0, floor), 299);
	EXPECT_EQ(r.getTips().size(), 300u);
	EXPECT_EQ(r.getChain(299)._StopTipId, r.getChain(0)._StartTipId);
}
