#include "kiv/collision/chain.h"
#include "kiv/collision/local_retriever.h"
#include "log_capture.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace KVCOLL;

namespace
{

struct CMade
{
	CChain Chain;
	std::vector<CSubChain> Packed;
	std::vector<CFullSubChain> Full;
};

CMade make(const std::vector<CVector> &points)
{
	CMade m;
	m.Chain.make(points, 0, -1, m.Packed, 7, m.Full);
	return m;
}

} // namespace

TEST(Chain, CutsIntoSubChainsThatRunOneWayAlongX)
{
	// Right, then left, then right: three runs sharing their turning points, each stored in ascending order.
	const CMade m = make({{0, 0, 0}, {2, 0, 0}, {4, 1, 0}, {1, 2, 0}, {3, 3, 0}, {5, 3, 0}});
	ASSERT_EQ(m.Chain._SubChainIds, (std::vector<uint16>{0, 1, 2}));
	ASSERT_EQ(m.Full.size(), 3u);
	EXPECT_TRUE(m.Full[0]._IsForward);
	EXPECT_FALSE(m.Full[1]._IsForward);
	EXPECT_TRUE(m.Full[2]._IsForward);
	EXPECT_EQ(m.Full[0]._Points, (std::vector<CVector>{{0, 0, 0}, {2, 0, 0}, {4, 1, 0}}));
	EXPECT_EQ(m.Full[1]._Points, (std::vector<CVector>{{1, 2, 0}, {4, 1, 0}}));
	EXPECT_EQ(m.Full[2]._Points, (std::vector<CVector>{{1, 2, 0}, {3, 3, 0}, {5, 3, 0}}));
	for (uint16 i = 0; i < 3; ++i)
	{
		EXPECT_EQ(m.Packed[i]._ParentChain, 7);
		EXPECT_EQ(m.Packed[i]._RankInParent, i);
		EXPECT_EQ(m.Packed[i]._Points.size(), m.Full[i]._Points.size());
	}
	EXPECT_EQ(m.Packed[1]._LowCorner, (CPackedPoint{128, 128}));
	EXPECT_EQ(m.Packed[1]._HighCorner, (CPackedPoint{512, 256}));
	// Lengths in packed units: 2 + sqrt(5), sqrt(10), sqrt(5) + 2.
	EXPECT_NEAR(m.Chain._TotalLength, 2 * (2 + std::sqrt(5.f)) + std::sqrt(10.f), 1e-4);
}

TEST(Chain, VerticalStepsGoForwardWhenYGrows)
{
	const struct
	{
		std::vector<CVector> points;
		bool forward;
	} cases[] = {
	    {{{1, 0, 0}, {1, 2, 0}}, true},
	    {{{1, 2, 0}, {1, 0, 0}}, false},
	    {{{0, 0, 0}, {1, 0, 0}}, true},
	};
	for (const auto &[points, forward] : cases)
	{
		const CMade m = make(points);
		ASSERT_EQ(m.Full.size(), 1u);
		EXPECT_EQ(m.Full[0]._IsForward, forward);
		EXPECT_FLOAT_EQ(m.Chain._TotalLength, (points[1] - points[0]).norm());
	}
}

TEST(Chain, TwoEqualPointsMakeASubChainOfLengthZero)
{
	// Points that all pack to one value reach the cut as two equal points; the cut must still end.
	const CMade m = make({{1, 1, 0}, {1, 1, 0}});
	ASSERT_EQ(m.Full.size(), 1u);
	EXPECT_TRUE(m.Full[0]._IsForward);
	EXPECT_EQ(m.Full[0]._Points.size(), 2u);
	EXPECT_EQ(m.Chain._TotalLength, 0.f);

	// A repeat inside a chain stands as a run of its own between the runs around it.
	const CMade inner = make({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}});
	EXPECT_EQ(inner.Full.size(), 3u);
	EXPECT_FLOAT_EQ(inner.Chain._TotalLength, 2.f);
}

TEST(Chain, LengthOfASegmentLongerThan256MetresDoesNotWrap)
{
	// Packed x from -250 m to 250 m: the difference of the packed values does not fit 16 bits.
	const CMade m = make({{-250, 0, 0}, {250, 0, 0}});
	EXPECT_NEAR(m.Chain._TotalLength, 500.f, 0.01f);
}

TEST(Chain, PackingTruncatesTowardZeroAndClampsToTheRange)
{
	EXPECT_EQ(CPackedPoint::pack({1.999f, -1.999f, 0}), (CPackedPoint{255, -255}));
	EXPECT_EQ(CPackedPoint::pack({300.f, -300.f, 0}), (CPackedPoint{32767, -32768}));
}

TEST(Chain, UnpackingKeepsTheHeightsItHad)
{
	CSubChain packed;
	packed._Points = {{128, 256}, {384, 0}, {512, 0}};
	CFullSubChain full;
	full._Points = {{0, 0, 5}, {0, 0, 6}};
	full.unpackFrom(packed);
	EXPECT_EQ(full._Points, (std::vector<CVector>{{1, 2, 5}, {3, 0, 6}, {4, 0, 0}}));
}

TEST(Chain, DistanceToASubChainTakesTheNearestSegment)
{
	CSubChain sub;
	EXPECT_EQ(sub.distanceTo(0, 0), 1e10f);
	sub._Points = {{0, 0}, {256, 0}, {256, 256}};
	EXPECT_FLOAT_EQ(sub.distanceTo(1, 1), 1.f);
	EXPECT_FLOAT_EQ(sub.distanceTo(-3, -4), 5.f);
	EXPECT_FLOAT_EQ(sub.distanceTo(3, 1), 1.f);
}

TEST(Chain, PackedEndsFollowTheDirectionOfTheirSubChains)
{
	CLocalRetriever r;
	r.addSurface(0, 0, 0, 0, 0, false, 0.f, CVector(), CSurfaceQuad());
	// One backward sub-chain: stored from (0, 0) up to (2, 0), the chain starts at its last point.
	const sint32 id = r.addChain({{2, 0, 0}, {0, 0, 0}}, 0, -1);
	CChain &chain = const_cast<CChain &>(r.getChain(id));
	EXPECT_EQ(chain.getStartPacked(r), (CPackedPoint{256, 0}));
	EXPECT_EQ(chain.getStopPacked(r), (CPackedPoint{0, 0}));
	chain.setStopPoint({3, 4}, r);
	chain.setStartPoint({250, 5}, r);
	EXPECT_EQ(r.getSubChains()[0]._Points, (std::vector<CPackedPoint>{{3, 4}, {250, 5}}));
}

TEST(Chain, UnifyingWeldsEachSubChainOntoTheEndOfThePreviousOne)
{
	CLocalRetriever r;
	r.addSurface(0, 0, 0, 0, 0, false, 0.f, CVector(), CSurfaceQuad());
	// Forward to (2, 0), then backward to (1, 1), then forward to (3, 2): junctions (256, 0) and (128, 128).
	const sint32 id = r.addChain({{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3, 2, 0}}, 0, -1);
	auto &subs = const_cast<std::vector<CSubChain> &>(r.getSubChains());
	ASSERT_EQ(subs.size(), 3u);
	subs[1]._Points.back() = {250, 3}; // the backward one begins at its last point
	subs[2]._Points.front() = {120, 130};
	KVTEST::CLogCapture log;
	const_cast<CChain &>(r.getChain(id)).unifySubChains(r);
	EXPECT_EQ(log.warnings(), (std::vector<std::string>{"ochain 0 and 1 are not stuck together\n",
	                                                    "ochain 1 and 2 are not stuck together\n"}));
	EXPECT_EQ(subs[1]._Points, (std::vector<CPackedPoint>{{128, 128}, {256, 0}}));
	EXPECT_EQ(subs[2]._Points.front(), (CPackedPoint{128, 128}));

	KVTEST::CLogCapture again;
	const_cast<CChain &>(r.getChain(id)).unifySubChains(r);
	EXPECT_TRUE(again.warnings().empty());
}
