#include "kiv/3d/mesh/triangle_order.h"

#include "kiv/3d/mesh/primitive_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <random>
#include <vector>

using namespace KV3D;

namespace
{

using TTriangles = std::vector<std::array<uint32, 3>>;

CRenderPrimitiveBlock blockOf(const TTriangles &tris)
{
	CRenderPrimitiveBlock block;
	for (const auto &t : tris)
		block.addTriangle(t[0], t[1], t[2]);
	return block;
}

TTriangles trianglesOf(const CRenderPrimitiveBlock &block)
{
	TTriangles tris;
	for (uint32 i = 0; i < block.getNumTriangles(); ++i)
	{
		const uint32 *t = block.getTriangleData() + 3 * i;
		tris.push_back({t[0], t[1], t[2]});
	}
	return tris;
}

// The walk as the format's description puts it, with head-inserted linked lists and a deque for the cache, kept as
// plain as possible so that it can judge the optimiser.
TTriangles referenceOrder(const TTriangles &tris, uint32 cacheLength)
{
	struct CNode
	{
		sint32 Next;
		uint32 Triangle;
	};
	uint32 numVertices = 1;
	for (const auto &t : tris)
		for (uint32 v : t)
			numVertices = std::max(numVertices, v + 1);
	std::vector<sint32> head(numVertices, -1);
	std::vector<CNode> nodes;
	for (uint32 i = 0; i < tris.size(); ++i)
		for (uint32 v : tris[i])
		{
			nodes.push_back({head[v], i});
			head[v] = sint32(nodes.size() - 1);
		}
	std::deque<sint64> queue(cacheLength, -1);
	std::vector<bool> inCache(numVertices, false), emitted(tris.size(), false);
	TTriangles out;
	auto emit = [&](uint32 t)
	{
		out.push_back(tris[t]);
		for (uint32 v : tris[t])
			if (!inCache[v])
			{
				if (queue.front() >= 0)
					inCache[size_t(queue.front())] = false;
				queue.pop_front();
				queue.push_back(v);
				inCache[v] = true;
			}
		emitted[t] = true;
	};
	for (uint32 i = 0; i < tris.size(); ++i)
	{
		if (emitted[i])
			continue;
		sint64 current = i;
		while (current >= 0)
		{
			emit(uint32(current));
			uint32 best = 3;
			sint64 candidate = -1;
			const std::vector<sint64> snapshot(queue.begin(), queue.end());
			for (sint64 v : snapshot)
			{
				if (v < 0)
					continue;
				for (sint32 n = head[size_t(v)]; n >= 0; n = nodes[size_t(n)].Next)
				{
					const uint32 t = nodes[size_t(n)].Triangle;
					if (emitted[t])
						continue;
					uint32 m = 0;
					for (uint32 w : tris[t])
						m += !inCache[w];
					if (m == 0)
						emit(t);
					else if (m < best)
					{
						best = m;
						candidate = t;
					}
				}
			}
			current = candidate;
		}
	}
	return out;
}

// Two triangles per cell of a w x h grid of quads, row by row.
TTriangles grid(uint32 w, uint32 h)
{
	TTriangles tris;
	for (uint32 y = 0; y < h; ++y)
		for (uint32 x = 0; x < w; ++x)
		{
			const uint32 a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
			tris.push_back({a, b, d});
			tris.push_back({a, d, c});
		}
	return tris;
}

TTriangles optimized(const TTriangles &tris, uint32 cacheLength = 10)
{
	CRenderPrimitiveBlock block = blockOf(tris);
	optimizeTriangleOrder(block, block, cacheLength);
	EXPECT_EQ(block.getTriangleCapacity(), tris.size());
	return trianglesOf(block);
}

} // namespace

TEST(TriangleOrder, HandCases)
{
	// A strip, each triangle sharing an edge with the one before, keeps its order; two isolated triangles keep theirs.
	const TTriangles strip = {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {3, 5, 4}, {4, 5, 6}};
	EXPECT_EQ(optimized(strip), strip);
	const TTriangles apart = {{0, 1, 2}, {3, 4, 5}};
	EXPECT_EQ(optimized(apart), apart);
	EXPECT_TRUE(optimized({}).empty());

	// A triangle the cache covers goes out as soon as a scan meets it, before the candidate that needs a vertex:
	// after {0,1,2} and {0,2,3} (cached 0 1 2 3), {1,3,2} is covered and leaves ahead of {2,3,4}.
	EXPECT_EQ(optimized({{0, 1, 2}, {0, 2, 3}, {2, 3, 4}, {1, 3, 2}}),
	          (TTriangles{{0, 1, 2}, {0, 2, 3}, {1, 3, 2}, {2, 3, 4}}));

	// Two candidates needing one vertex each: the one met first in the scan (around the older cached vertex) wins.
	// After {0,1,2} the cache is 0 1 2; {1,2,4} hangs on 1, {0,1,3} on 0, the older.
	EXPECT_EQ(optimized({{0, 1, 2}, {1, 2, 4}, {0, 1, 3}}), (TTriangles{{0, 1, 2}, {0, 1, 3}, {1, 2, 4}}));
	// Around one cached vertex, the list runs from the last triangle to the first: the higher input index wins.
	EXPECT_EQ(optimized({{0, 5, 6}, {0, 7, 8}, {0, 9, 10}}), (TTriangles{{0, 5, 6}, {0, 9, 10}, {0, 7, 8}}));
}

TEST(TriangleOrder, SmallGridFollowsTheWalkExactly)
{
	// Worked by hand on a 2 x 1 grid (vertices 0 1 2 / 3 4 5):
	// input t0 {0,1,4} t1 {0,4,3} t2 {1,2,5} t3 {1,5,4}. Emit t0 (cache 0 1 4); scanning 0 meets t1 (needs 3), the
	// first candidate of cost 1; 1 meets t3 (needs 5) and t2 (needs 2 and 5): no better. Emit t1 (cache 0 1 4 3);
	// scanning finds t3 (needs 5). Emit t3, then t2 is covered but for 2: it follows.
	const TTriangles g = grid(2, 1);
	EXPECT_EQ(optimized(g), (TTriangles{{0, 1, 4}, {0, 4, 3}, {1, 5, 4}, {1, 2, 5}}));

	for (const auto &[w, h, cache] : {std::array<uint32, 3>{4, 4, 10}, {8, 5, 10}, {16, 16, 10}, {7, 9, 3}})
		EXPECT_EQ(optimized(grid(w, h), cache), referenceOrder(grid(w, h), cache)) << w << "x" << h;
}

TEST(TriangleOrder, RandomMeshesMatchTheWalkAndKeepEveryTriangle)
{
	std::mt19937 random(7);
	for (int round = 0; round < 40; ++round)
	{
		const uint32 numVertices = 3 + random() % 60;
		TTriangles tris(random() % 200);
		for (auto &t : tris)
			for (uint32 &v : t)
				v = random() % numVertices; // degenerate triangles included
		// A short cache evicts vertices whose triangles were fully covered.
		EXPECT_EQ(optimized(tris, 3), referenceOrder(tris, 3)) << round;
		const TTriangles out = optimized(tris);
		EXPECT_EQ(out, referenceOrder(tris, 10)) << round;
		TTriangles a = tris, b = out;
		std::sort(a.begin(), a.end());
		std::sort(b.begin(), b.end());
		EXPECT_EQ(a, b) << round;
	}
}

TEST(TriangleOrder, LeavesLinesAndQuadsAndWritesIntoAnotherBlock)
{
	CRenderPrimitiveBlock src = blockOf({{0, 1, 2}, {5, 6, 7}, {2, 1, 3}});
	src.addLine(4, 5);
	CRenderPrimitiveBlock dst;
	dst.addQuad(1, 2, 3, 4);
	dst.addTriangle(9, 9, 9);
	optimizeTriangleOrder(src, dst, 10);
	EXPECT_EQ(trianglesOf(dst), (TTriangles{{0, 1, 2}, {2, 1, 3}, {5, 6, 7}}));
	EXPECT_EQ(dst.getNumQuads(), 1u);
	EXPECT_EQ(dst.getNumLines(), 0u);
	EXPECT_EQ(src.getNumLines(), 1u);
}
