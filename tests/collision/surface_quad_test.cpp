/*
 * Checks the height tree kept over a surface: how points build it, how lookups walk it, how reduce
 * merges it, and how its nodes are copied and streamed. Each added point descends to a leaf in its
 * quarter and widens the height range of the nodes above, and quarters without points stay null.
 * Most tests build their tree through quadOf and then examine the nodes directly. The last ones
 * make nodes by hand to pin down the byte layout and the error reports.
 */
#include "kiv/collision/surface_quad.h"
#include "kiv/misc/mem_stream.h"
#include "log_capture.h"
#include "tests/misc/stream_bytes.h"

#include <gtest/gtest.h>

using namespace KVCOLL;
using KVTEST::operator+;

namespace
{

/// A quad over [-8, 8] squared with the given levels and a thickness limit of 4.
CSurfaceQuad quadOf(uint8 levels, const std::vector<CVector> &points)
{
	// setup comes first, since it fixes the box and the number of levels the points are sorted
	// into. reduce is left to the caller, so the tree returned is still unmerged.
	CSurfaceQuad quad;
	quad.setup(4.f, levels, CVector(), 8.f);
	for (const CVector &p : points)
		quad.addPoint(p);
	return quad;
}

// An empty quarter counts as 0, so the result tells how many parts of the tree hold data. A node
// that is not a leaf is taken to be a CQuadBranch, which the cast relies on.
sint32 countLeaves(const IQuadNode *node)
{
	if (!node)
		return 0;
	if (node->isLeafNode())
		return 1;
	sint32 n = 0;
	for (const auto &q : static_cast<const CQuadBranch *>(node)->_Quarters)
		n += countLeaves(q.get());
	return n;
}

} // namespace

TEST(SurfaceQuad, OneLevelIsASingleLeafOverTheBox)
{
	// The box ends at 8, so the point at x = 20 is dropped and its height of 100 must not reach
	// the range of 2 to 7.
	const CSurfaceQuad quad = quadOf(1, {{1, 1, 2}, {-3, 5, 7}, {20, 0, 100}});
	ASSERT_NE(quad.getRoot(), nullptr);
	EXPECT_TRUE(quad.getRoot()->isLeafNode());
	// The point outside the box changed nothing.
	EXPECT_EQ(quad.getRoot()->lowestHeight(), 2.f);
	EXPECT_EQ(quad.getRoot()->highestHeight(), 7.f);
	EXPECT_EQ(quad.findLeaf({-7, 7, 0}), quad.getRoot());
}

TEST(SurfaceQuad, PointsGoToTheirQuarterAndCentreLinesToTheLowerSide)
{
	// Quarters run counter-clockwise from the low x, low y corner, and the heights are chosen so
	// that quarter q holds q + 1. The point at (0, 0) lies on both centre lines and goes to
	// quarter 0.
	const CSurfaceQuad quad = quadOf(2, {{0, 0, 1}, {1, -1, 2}, {1, 1, 3}, {-1, 1, 4}});
	const IQuadNode *root = quad.getRoot();
	ASSERT_FALSE(root->isLeafNode());
	for (uint q = 0; q < 4; ++q)
	{
		const IQuadNode *child = root->childAt(q);
		ASSERT_NE(child, nullptr) << q;
		EXPECT_EQ(child->lowestHeight(), float(q + 1)) << q;
		EXPECT_EQ(child->_HalfWidth, 4.f);
		EXPECT_EQ(child->depthLevel(), 1);
	}
	// The root is centred on 0 with half width 8, so quarter 3, low x and high y, is centred at
	// (-4, 4).
	EXPECT_EQ(root->childAt(3)->_CentreX, -4.f);
	EXPECT_EQ(root->childAt(3)->_CentreY, 4.f);
	EXPECT_EQ(quad.findLeaf({0, 0, 50}), root->childAt(0));
	EXPECT_TRUE(root->isConsistent());
}

TEST(SurfaceQuad, FindLeafIsNullWhereNothingWasAdded)
{
	const CSurfaceQuad quad = quadOf(6, {{-7, -7, 0}});
	// The height of the position plays no part in the lookup: the point was added at 0 and is
	// found from 3. The null results below come from an empty quarter, a place outside the box and
	// a quad that was never set up.
	EXPECT_NE(quad.findLeaf({-7, -7, 3}), nullptr);
	EXPECT_EQ(quad.findLeaf({7, 7, 0}), nullptr);
	EXPECT_EQ(quad.findLeaf({9, 0, 0}), nullptr);
	EXPECT_EQ(CSurfaceQuad().findLeaf({0, 0, 0}), nullptr);
	// Six levels: leaves are 1/32 of the root's width.
	EXPECT_EQ(quad.findLeaf({-7, -7, 3})->_HalfWidth, 0.25f);
}

TEST(SurfaceQuad, ReduceCollapsesBranchesWithinTheThicknessLimit)
{
	const struct
	{
		float spread;
		bool leafRoot;
	} cases[] = {{0.f, true}, {3.9f, true}, {4.1f, false}};
	for (const auto &[spread, leafRoot] : cases)
	{
		// The points fall in quarters 0, 2 and 1, and quarter 3 stays empty. Over the whole root
		// the range is 0 to spread: 3.9 is within the limit of 4 and merges into one leaf, while
		// 4.1 keeps the branch with three leaves.
		CSurfaceQuad quad = quadOf(4, {{-5, -5, 0}, {5, 5, spread}, {5, -5, 0}});
		quad.reduce();
		EXPECT_EQ(quad.getRoot()->isLeafNode(), leafRoot) << spread;
		EXPECT_EQ(quad.getRoot()->highestHeight(), spread);
		// Each quarter holds one height only: each became a leaf.
		EXPECT_EQ(countLeaves(quad.getRoot()), leafRoot ? 1 : 3);
	}
}

TEST(SurfaceQuad, CopiesCloneTheTreeAndShiftMovesIt)
{
	CSurfaceQuad quad = quadOf(3, {{-5, -5, 0}, {5, 5, 9}});
	const CSurfaceQuad copy = quad;
	// Resetting the source shows that the copy owns its nodes.
	quad.reset();
	ASSERT_NE(copy.getRoot(), nullptr);
	EXPECT_EQ(countLeaves(copy.getRoot()), 2);
	EXPECT_NE(copy.findLeaf({5, 5, 0}), nullptr);

	auto moved = copy.getRoot()->clone();
	// The shift reaches the children and the heights too: quarter 2 moves from y = 4 to 6, and the
	// top from 9 to 12.
	moved->shift({1, 2, 3});
	EXPECT_EQ(moved->_CentreX, 1.f);
	EXPECT_EQ(moved->childAt(2)->_CentreY, 6.f);
	EXPECT_EQ(moved->highestHeight(), 12.f);
}

TEST(SurfaceQuad, StreamsNodesWithTheirChildTypes)
{
	CSurfaceQuad quad = quadOf(2, {{-1, -1, 1}, {1, 1, 2}});
	auto root = quad.getRoot()->clone();
	KVMISC::CMemStream out;
	root->serialize(out);
	// Seven values of the root (4 + 4 + 1 + 4 * 4 bytes), then per quarter a type and, for a leaf, its 25 bytes.
	EXPECT_EQ(out.getLength(), 25u + 4u + 2u * 25u);

	KVMISC::CMemStream in(true);
	in.fill(out.getBuffer(), out.getLength());
	// The root's own type is not in the stream, so the reader has to know that it is a branch.
	// Only the children are preceded by a type.
	CQuadBranch read;
	read.serialize(in);
	ASSERT_NE(read.childAt(0), nullptr);
	EXPECT_TRUE(read.childAt(0)->isLeafNode());
	EXPECT_EQ(read.childAt(1), nullptr);
	EXPECT_EQ(read.childAt(2)->highestHeight(), 2.f);
	EXPECT_EQ(read._HalfWidth, 8.f);
}

TEST(SurfaceQuad, ChildrenOutOfRangeAreReported)
{
	// The capture clears its lines when constructed, so it has to exist before the calls whose
	// reports are checked.
	KVTEST::CLogCapture log;
	CQuadLeaf leaf;
	EXPECT_EQ(leaf.childAt(0), nullptr);
	CQuadBranch branch;
	EXPECT_EQ(branch.childAt(4), nullptr);
	EXPECT_TRUE(KVTEST::CLogCapture::holds(log.errors(), "Can't access child 0 on the leaf!"));
	EXPECT_TRUE(KVTEST::CLogCapture::holds(log.errors(), "Can't access child 4 on the branch"));
}

TEST(SurfaceQuad, NodeBytesAreTheHeightsTheDepthThenTheSquare)
{
	CQuadLeaf leaf;
	leaf._LowHeight = 1.f;
	leaf._HighHeight = 2.f;
	leaf._Depth = 1;
	leaf._ThicknessLimit = 4.f;
	leaf._CentreX = -2.f;
	leaf._CentreY = 0.5f;
	leaf._HalfWidth = 8.f;
	// Floats are little-endian and the depth takes a single byte, which makes 25 bytes for a
	// node's own values.
	const auto leafBytes = KVTEST::hex("0000803f 00000040 01 00008040 000000c0 0000003f 00000041");
	EXPECT_EQ(KVTEST::written([&](KVMISC::IStream &s) { leaf.serialize(s); }), leafBytes);

	// A branch with a leaf in quarter 2 only.
	CQuadBranch branch;
	// Assigning through the base copies the node values and leaves the quarters empty.
	static_cast<IQuadNode &>(branch) = leaf;
	branch._Depth = 2;
	branch._Quarters[2] = leaf.clone();
	const auto branchBytes = KVTEST::hex("0000803f 00000040 02 00008040 000000c0 0000003f 00000041 00 00 01") +
	                         leafBytes + KVTEST::hex("00");
	EXPECT_EQ(KVTEST::written([&](KVMISC::IStream &s) { branch.serialize(s); }), branchBytes);

	// An unknown child type leaves its quarter empty after the report; the next quarters still read.
	auto damaged = branchBytes;
	// Bytes 0 to 24 are the branch's own values, so byte 25 is the type of quarter 0. It was 0
	// with no data after it, so the reader is still in step when it comes to the leaf in quarter
	// 2.
	damaged[25] = 3;
	KVMISC::CMemStream in(true);
	KVTEST::fillReading(in, damaged);
	KVTEST::CLogCapture log;
	CQuadBranch read;
	read.serialize(in);
	EXPECT_TRUE(KVTEST::CLogCapture::holds(log.errors(), "While serializing (read) CQuadBranch: unknown child type"));
	EXPECT_EQ(read.childAt(0), nullptr);
	ASSERT_NE(read.childAt(2), nullptr);
	// The child's centre comes back as stored, not worked out from its parent's square.
	EXPECT_EQ(read.childAt(2)->_CentreY, 0.5f);
	EXPECT_EQ(read._Depth, 2);
}
