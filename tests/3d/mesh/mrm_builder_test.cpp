// The progressive mesh builder: LOD targets, closed surfaces at every LOD, geomorphs that start on the coarser LOD,
// skinning lists, blend shapes, and the inputs that it refuses.

#include "kiv/3d/mesh/mrm_builder.h"
#include "kiv/misc/exception.h"
#include "mesh_fixtures.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>

using namespace KV3D;
using namespace KVTEST;

namespace
{

constexpr uint32 SphereSegments = 16;
constexpr uint32 SphereRings = 12;

/// A unit UV sphere: one vertex per position, so the meridian where u wraps from 1 to 0 and the poles are UV seams.
/// With skinned set, the upper half follows bone 1 and the lower half bone 0, blended across the equator.
CMeshBuildData uvSphere(bool skinned = false)
{
	CMeshBuildData build;
	build.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag;
	if (skinned)
		build.FormatFlags |= CVertexBuffer::PaletteSkinFlag;
	const float pi = std::numbers::pi_v<float>;
	const auto ringPoint = [&](uint32 r, uint32 s)
	{
		const float theta = pi * float(r) / float(SphereRings);
		const float phi = 2.f * pi * float(s % SphereSegments) / float(SphereSegments);
		return CVector(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
	};
	build.Vertices.push_back(CVector(0.f, 0.f, 1.f));
	for (uint32 r = 1; r < SphereRings; ++r)
		for (uint32 s = 0; s < SphereSegments; ++s)
			build.Vertices.push_back(ringPoint(r, s));
	build.Vertices.push_back(CVector(0.f, 0.f, -1.f));
	const uint32 south = uint32(build.Vertices.size()) - 1;
	const auto index = [&](uint32 r, uint32 s) -> uint32
	{
		if (r == 0)
			return 0;
		if (r == SphereRings)
			return south;
		return 1 + (r - 1) * SphereSegments + s % SphereSegments;
	};
	const auto at = [&](uint32 r, uint32 s)
	{
		const uint32 i = index(r, s);
		return corner(i, build.Vertices[i], float(s) / float(SphereSegments), float(r) / float(SphereRings));
	};
	for (uint32 r = 0; r < SphereRings; ++r)
		for (uint32 s = 0; s < SphereSegments; ++s)
		{
			if (r != 0)
				build.Faces.push_back(face(at(r, s), at(r + 1, s), at(r, s + 1)));
			if (r != SphereRings - 1)
				build.Faces.push_back(face(at(r, s + 1), at(r + 1, s), at(r + 1, s + 1)));
		}
	if (skinned)
	{
		build.BonesNames = {"low", "high"};
		for (const CVector &p : build.Vertices)
		{
			CVertexSkinWeight sw;
			const float high = std::clamp(0.5f + p.z, 0.f, 1.f);
			sw.MatrixId[0] = 1;
			sw.Weights[0] = high;
			sw.MatrixId[1] = 0;
			sw.Weights[1] = 1.f - high;
			build.VertexWeights.push_back(sw);
		}
	}
	return build;
}

CMeshMRMBuildResult generate(const CMeshBuildData &build, const CMeshMRMParams &params = CMeshMRMParams(),
                             const std::vector<CMeshBuildData *> &blendShapes = {}, uint32 numMaterials = 1)
{
	CMeshMRMBuildResult result;
	CMRMGenerator().generate(build, blendShapes, params, result, numMaterials);
	return result;
}

uint32 faceCount(const CMRMLod &lod)
{
	uint32 n = 0;
	for (const CMRMRenderPass &pass : lod.RenderPasses)
		n += pass.Primitives.getNumTriangles();
	return n;
}

/// The face targets, from coarsest to finest, for a base face count.
std::vector<uint32> faceTargets(uint32 nBase, uint32 numLods, uint32 divisor)
{
	const uint32 nLimit = std::max(4u, nBase / divisor);
	std::vector<uint32> targets;
	for (uint32 k = 0; k < numLods; ++k)
		targets.push_back(std::max(4u, nLimit + k * (nBase - nLimit) / (numLods - 1)));
	return targets;
}

/// The LOD's triangles as buffer vertices, with each geomorph slot replaced by the vertex it shows at blend 1
/// (fine) or at blend 0 (coarse).
std::vector<std::array<uint32, 3>> lodTriangles(const CMRMLod &lod, bool coarse)
{
	std::vector<std::array<uint32, 3>> tris;
	for (const CMRMRenderPass &pass : lod.RenderPasses)
		for (uint32 t = 0; t < pass.Primitives.getNumTriangles(); ++t)
		{
			std::array<uint32, 3> tri;
			for (uint32 k = 0; k < 3; ++k)
			{
				uint32 v = pass.Primitives.getTriangleData()[3 * t + k];
				if (v < lod.Geomorphs.size())
					v = coarse ? lod.Geomorphs[v].CoarseVertex : lod.Geomorphs[v].FineVertex;
				tri[k] = v;
			}
			tris.push_back(tri);
		}
	return tris;
}

/// Everything a vertex of the sphere's buffer holds: position, normal and UV.
using TVertexData = std::array<float, 8>;

TVertexData vertexData(const CVertexBuffer &vb, uint32 v)
{
	TVertexData d;
	std::memcpy(d.data(), valueOf(vb, v, CVertexBuffer::Position), 12);
	std::memcpy(d.data() + 3, valueOf(vb, v, CVertexBuffer::Normal), 12);
	std::memcpy(d.data() + 6, valueOf(vb, v, CVertexBuffer::TexCoord0), 8);
	return d;
}

using TTriangleData = std::array<TVertexData, 3>;

/// The LOD's non-degenerate triangles by their vertices' data, each turned to start at its smallest corner.
std::multiset<TTriangleData> drawnTriangles(const CMeshMRMBuildResult &result, uint32 lod, bool coarse)
{
	std::multiset<TTriangleData> out;
	for (const auto &tri : lodTriangles(result.Lods[lod], coarse))
	{
		TTriangleData t{vertexData(result.VBuffer, tri[0]), vertexData(result.VBuffer, tri[1]),
		                vertexData(result.VBuffer, tri[2])};
		const auto samePlace = [](const TVertexData &a, const TVertexData &b)
		{ return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; };
		if (samePlace(t[0], t[1]) || samePlace(t[1], t[2]) || samePlace(t[2], t[0]))
			continue;
		std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
		out.insert(t);
	}
	return out;
}

} // namespace

TEST(MRMBuilder, FaceTargetsGrowLinearlyFromTheCoarsestLod)
{
	EXPECT_EQ(faceTargets(1000, 11, 20), (std::vector<uint32>{50, 145, 240, 335, 430, 525, 620, 715, 810, 905, 1000}));
	EXPECT_EQ(faceTargets(100, 3, 20), (std::vector<uint32>{5, 52, 100}));

	// A 25 x 20 grid has 1000 faces; an open grid loses one or two faces per collapse.
	const CMeshMRMBuildResult result = generate(gridBuild(25, 20));
	const std::vector<uint32> targets = faceTargets(1000, 11, 20);
	ASSERT_EQ(result.Lods.size(), 11u);
	for (uint32 k = 0; k < 11; ++k)
	{
		EXPECT_LE(faceCount(result.Lods[k]), targets[k]) << k;
		EXPECT_GE(faceCount(result.Lods[k]) + 2, targets[k]) << k;
	}
	EXPECT_EQ(result.DistanceMiddle, 30.f);

	// 100 faces in 3 LODs: nLimit = 100 / 20 = 5, then 5 + 95 / 2 = 52, then the full 100.
	CMeshMRMParams three;
	three.NumLods = 3;
	const CMeshMRMBuildResult small = generate(gridBuild(10, 5), three);
	ASSERT_EQ(small.Lods.size(), 3u);
	EXPECT_EQ(faceCount(small.Lods[2]), 100u);
	EXPECT_LE(faceCount(small.Lods[1]), 52u);
	EXPECT_GE(faceCount(small.Lods[1]), 50u);
	EXPECT_LE(faceCount(small.Lods[0]), 5u);
	EXPECT_GE(faceCount(small.Lods[0]), 3u);
}

TEST(MRMBuilder, AResultIsEmptiedBeforeItIsFilled)
{
	const CMeshBuildData sphere = uvSphere(true);
	CMeshBuildData lifted = sphere;
	lifted.Vertices[0].z += 1.f;
	CMeshMRMBuildResult result;
	CMRMGenerator().generate(sphere, {&lifted}, CMeshMRMParams(), result, 1);
	ASSERT_EQ(result.BlendShapes.size(), 1u);
	ASSERT_TRUE(result.Skinned);

	// An unskinned grid of 3 LODs, without blend shapes and with other distances, into the same result.
	CMeshMRMParams params;
	params.NumLods = 3;
	params.DistanceFinest = 1.f;
	params.DistanceMiddle = 2.f;
	params.DistanceCoarsest = 4.f;
	CMRMGenerator().generate(gridBuild(10, 5), {}, params, result, 1);
	EXPECT_FALSE(result.Skinned);
	EXPECT_TRUE(result.SkinWeights.empty());
	EXPECT_TRUE(result.BlendShapes.empty());
	EXPECT_EQ(result.Lods.size(), 3u);
	EXPECT_EQ(result.VBuffer.getNumVertices(), result.Lods.back().NumVertices);
	EXPECT_EQ(result.DistanceFinest, 1.f);
	EXPECT_EQ(result.DistanceMiddle, 2.f);
	EXPECT_EQ(result.DistanceCoarsest, 4.f);

	// A middle distance equal to the finest one is reported, and the build goes on.
	params.DistanceMiddle = 1.f;
	CMRMGenerator().generate(gridBuild(10, 5), {}, params, result, 1);
	expectAssertions(1);
	EXPECT_EQ(result.Lods.size(), 3u);
}

TEST(MRMBuilder, SphereWithSeamsStaysClosedAndMeetsEveryTarget)
{
	const CMeshBuildData sphere = uvSphere();
	const CMeshMRMBuildResult result = generate(sphere);
	const std::vector<uint32> targets = faceTargets(uint32(sphere.Faces.size()), 11, 20);
	ASSERT_EQ(result.Lods.size(), 11u);
	uint32 previousVertices = 0;
	for (uint32 k = 0; k < 11; ++k)
	{
		const CMRMLod &lod = result.Lods[k];
		// A closed surface loses two faces per collapse.
		EXPECT_LE(faceCount(lod), targets[k]) << k;
		EXPECT_GE(faceCount(lod) + 1, targets[k]) << k;
		EXPECT_GE(lod.NumVertices, previousVertices);
		previousVertices = lod.NumVertices;

		// Closed: welded by position, every edge of the drawn surface is met once in each direction as often,
		// whatever the UV seams split in the buffer. (The coarsest LODs may fold a patch into two faces back to
		// back; that keeps the surface closed.)
		using TPoint = std::array<float, 3>;
		std::map<std::pair<TPoint, TPoint>, sint32> edges;
		for (const auto &tri : lodTriangles(lod, false))
		{
			std::array<TPoint, 3> p;
			for (uint32 c = 0; c < 3; ++c)
			{
				ASSERT_LT(tri[c], lod.NumVertices);
				const CVector v = positionOf(result.VBuffer, tri[c]);
				p[c] = {v.x, v.y, v.z};
			}
			for (uint32 e = 0; e < 3; ++e)
			{
				const TPoint &a = p[e], &b = p[(e + 1) % 3];
				ASSERT_NE(a, b) << "degenerate face in LOD " << k;
				edges[std::minmax(a, b)] += a < b ? 1 : -1;
			}
		}
		for (const auto &[edge, balance] : edges)
			ASSERT_EQ(balance, 0) << "open edge in LOD " << k;
	}
	EXPECT_TRUE(result.Lods[0].Geomorphs.empty());
}

TEST(MRMBuilder, BlendZeroOfALodLiesExactlyOnTheLodBeforeIt)
{
	const CMeshMRMBuildResult result = generate(uvSphere());
	for (uint32 k = 1; k < result.Lods.size(); ++k)
	{
		EXPECT_FALSE(result.Lods[k].Geomorphs.empty()) << k;
		EXPECT_EQ(drawnTriangles(result, k, true), drawnTriangles(result, k - 1, false)) << k;
	}
	// The slots themselves hold nothing until the renderer blends them.
	size_t slots = 0;
	for (const CMRMLod &lod : result.Lods)
		slots = std::max(slots, lod.Geomorphs.size());
	for (uint32 v = 0; v < slots; ++v)
		EXPECT_EQ(vertexData(result.VBuffer, v), TVertexData{}) << v;
}

TEST(MRMBuilder, SkinListsHoldEveryVertexALodDrawsOrBlends)
{
	const CMeshMRMBuildResult result = generate(uvSphere(true));
	ASSERT_TRUE(result.Skinned);
	ASSERT_EQ(result.SkinWeights.size(), result.VBuffer.getNumVertices());
	for (const CMRMLod &lod : result.Lods)
	{
		std::set<uint32> drawn;
		for (const auto &tri : lodTriangles(lod, false))
			drawn.insert(tri.begin(), tri.end());
		for (const auto &tri : lodTriangles(lod, true))
			drawn.insert(tri.begin(), tri.end());

		std::set<uint32> listed, bones;
		for (uint32 l = 0; l < 4; ++l)
		{
			const std::vector<uint32> &list = lod.VerticesByMatrixCount[l];
			EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
			for (uint32 v : list)
			{
				EXPECT_TRUE(listed.insert(v).second) << v;
				const CVertexSkinWeight &sw = result.SkinWeights[v];
				for (uint32 s = 0; s < 4; ++s)
				{
					EXPECT_EQ(sw.Weights[s] > 0.f, s <= l) << v;
					if (sw.Weights[s] > 0.f)
						bones.insert(sw.MatrixId[s]);
				}
			}
		}
		EXPECT_EQ(listed, drawn);
		EXPECT_EQ(std::set<uint32>(lod.MatrixInfluences.begin(), lod.MatrixInfluences.end()), bones);
		EXPECT_EQ(lod.MatrixInfluences.size(), bones.size());
	}
}

TEST(MRMBuilder, BlendShapeSurvivesTheReduction)
{
	const CMeshBuildData sphere = uvSphere();
	// The shape lifts the upper half by 0.5.
	CMeshBuildData lifted = sphere;
	for (CVector &p : lifted.Vertices)
		if (p.z > 0.f)
			p.z += 0.5f;
	const CMeshMRMBuildResult result = generate(sphere, CMeshMRMParams(), {&lifted});
	ASSERT_EQ(result.BlendShapes.size(), 1u);
	const CMorphTarget &target = result.BlendShapes[0];
	ASSERT_FALSE(target.VertexIndices.empty());
	EXPECT_EQ(target.PositionDeltas.size(), target.VertexIndices.size());
	EXPECT_TRUE(target.NormalDeltas.empty());
	EXPECT_TRUE(target.UVDeltas.empty());
	EXPECT_TRUE(std::is_sorted(target.VertexIndices.begin(), target.VertexIndices.end()));

	std::set<uint32> moved(target.VertexIndices.begin(), target.VertexIndices.end());
	for (size_t e = 0; e < target.VertexIndices.size(); ++e)
	{
		const CVector &d = target.PositionDeltas[e];
		EXPECT_EQ(d.x, 0.f);
		EXPECT_EQ(d.y, 0.f);
		EXPECT_GT(d.z, 0.f);
		EXPECT_LE(d.z, 0.5f + 1e-5f);
	}
	// The full mesh's own upper vertices move by the whole lift, its lower ones not at all.
	const CMRMLod &finest = result.Lods.back();
	for (const auto &tri : lodTriangles(finest, false))
		for (uint32 v : tri)
		{
			const CVector p = positionOf(result.VBuffer, v);
			const auto base = std::find_if(sphere.Vertices.begin(), sphere.Vertices.end(),
			                               [&](const CVector &q) { return q.x == p.x && q.y == p.y && q.z == p.z; });
			ASSERT_NE(base, sphere.Vertices.end());
			EXPECT_EQ(moved.count(v) == 1, p.z > 0.f) << v;
			if (p.z > 0.f)
			{
				const auto entry = std::find(target.VertexIndices.begin(), target.VertexIndices.end(), v);
				EXPECT_NEAR(target.PositionDeltas[entry - target.VertexIndices.begin()].z, 0.5f, 1e-6f);
			}
		}
}

TEST(MRMBuilder, SmallOrSingleLodMeshesKeepTheirFaces)
{
	// Fewer than four faces: nothing is removed and nothing morphs.
	CMeshBuildData square = gridBuild(1, 1);
	CMeshMRMBuildResult result = generate(square);
	ASSERT_EQ(result.Lods.size(), 11u);
	for (const CMRMLod &lod : result.Lods)
	{
		EXPECT_EQ(faceCount(lod), 2u);
		EXPECT_TRUE(lod.Geomorphs.empty());
		EXPECT_EQ(lod.NumVertices, 4u);
	}

	// A single LOD is allowed after its report: the unreduced mesh.
	CMeshMRMParams single;
	single.NumLods = 1;
	result = generate(uvSphere(), single);
	expectAssertions(1);
	ASSERT_EQ(result.Lods.size(), 1u);
	EXPECT_EQ(faceCount(result.Lods[0]), uvSphere().Faces.size());
	EXPECT_TRUE(result.Lods[0].Geomorphs.empty());
}

TEST(MRMBuilder, SkinWeightsOfAnotherCountLeaveTheMeshUnskinned)
{
	CMeshBuildData sphere = uvSphere(true);
	sphere.VertexWeights.pop_back();
	const CMeshMRMBuildResult result = generate(sphere);
	EXPECT_FALSE(result.Skinned);
	EXPECT_TRUE(result.SkinWeights.empty());
	for (const CMRMLod &lod : result.Lods)
		EXPECT_TRUE(lod.MatrixInfluences.empty());
}

TEST(MRMBuilder, RefusesWhatItCannotBuild)
{
	const CMeshBuildData sphere = uvSphere();
	CMeshMRMParams noLods, noDivisor;
	noLods.NumLods = 0;
	noDivisor.Divisor = 0;
	EXPECT_THROW(generate(sphere, noLods), KVMISC::Exception);
	EXPECT_THROW(generate(sphere, noDivisor), KVMISC::Exception);

	CMeshBuildData fewerVertices = sphere, fewerFaces = sphere;
	fewerVertices.Vertices.pop_back();
	fewerFaces.Faces.pop_back();
	EXPECT_THROW(generate(sphere, CMeshMRMParams(), {&fewerVertices}), KVMISC::Exception);
	EXPECT_THROW(generate(sphere, CMeshMRMParams(), {&fewerFaces}), KVMISC::Exception);

	CMeshBuildData weightless = uvSphere(true);
	weightless.VertexWeights[5] = CVertexSkinWeight();
	EXPECT_THROW(generate(weightless), KVMISC::Exception);

	CMeshBuildData badMaterial = sphere;
	// A weightless vertex and a material id out of range are reported, then refused.
	badMaterial.Faces[7].MaterialId = 1;
	EXPECT_THROW(generate(badMaterial, CMeshMRMParams(), {}, 1), KVMISC::Exception);
	badMaterial.Faces[7].MaterialId = -1;
	EXPECT_THROW(generate(badMaterial, CMeshMRMParams(), {}, 1), KVMISC::Exception);
	expectAssertions(3);
}

namespace
{

/// The bend of a vertex evaluated afresh from the working records, as the reduction defines it.
float freshBend(const CMRMGenerator &g, sint32 v)
{
	const std::vector<sint32> &faces = g.TmpVertices[v].FaceList;
	if (faces.size() < 2)
		return 0.f;
	const auto normal = [&](sint32 f)
	{
		const CMRMTmpFace &face = g.TmpFaces[f];
		const CVector &p0 = g.TmpVertices[face.Corner[0].Vertex].Current;
		CVector n =
		    (g.TmpVertices[face.Corner[1].Vertex].Current - p0) ^ (g.TmpVertices[face.Corner[2].Vertex].Current - p0);
		const float len = n.norm();
		return len != 0.f ? n / len : n;
	};
	const CVector n0 = normal(faces[0]);
	float bend = 0.f;
	for (size_t i = 1; i < faces.size(); ++i)
		bend += 1.f - n0 * normal(faces[i]);
	return bend / float(faces.size() - 1);
}

bool freshSeamless(const CMRMGenerator &g, sint32 v)
{
	const std::vector<sint32> &faces = g.TmpVertices[v].FaceList;
	const auto cornerOn = [&](sint32 f)
	{
		for (const CMRMLevelCorner &c : g.TmpFaces[f].Corner)
			if (c.Vertex == v)
				return &c;
		return static_cast<const CMRMLevelCorner *>(nullptr);
	};
	for (sint32 f : faces)
	{
		if (g.TmpFaces[f].MaterialId != g.TmpFaces[faces[0]].MaterialId)
			return false;
		for (uint32 c = 0; c < g.NumAttributes; ++c)
			if (cornerOn(f)->Attributes[c] != cornerOn(faces[0])->Attributes[c])
				return false;
	}
	return true;
}

} // namespace

// The reduction keeps the per-vertex tests between collapses; after every collapse they must agree with a fresh
// evaluation, on a mesh with UV seams and two materials.
TEST(MRMBuilder, KeptVertexTestsAgreeWithAFreshEvaluation)
{
	CMeshBuildData sphere = uvSphere();
	for (size_t f = 0; f < sphere.Faces.size(); f += 7)
		sphere.Faces[f].MaterialId = 1;
	CMRMGenerator g;
	CMRMLevelMesh base;
	g.loadBaseMesh(base, sphere);
	g.prepareLevel(base);

	uint32 collapses = 0;
	while (!g.EdgeQueue.empty() && collapses < 300)
	{
		const uint32 position = g.EdgeQueue.front();
		const CMRMEdgeEntry entry = g.EdgeQueue.entry(position);
		if (g.TmpVertices[entry.K].CollapseTarget >= 0 || g.TmpVertices[entry.R].CollapseTarget >= 0 ||
		    entry.K == entry.R)
		{
			g.TmpFaces[entry.Face].invalidateEdge(position);
			g.EdgeQueue.erase(position);
			continue;
		}
		g.collapse(entry.K, entry.R);
		for (sint32 f : g.TmpVertices[entry.K].FaceList)
		{
			g.unqueueFaceEdges(f);
			g.queueFaceEdges(f);
		}
		++collapses;
		for (sint32 v = 0; v < sint32(g.TmpVertices.size()); ++v)
			if (g.TmpVertices[v].CollapseTarget < 0)
			{
				ASSERT_EQ(g.vertexBend(v), freshBend(g, v)) << "vertex " << v << " after " << collapses;
				ASSERT_EQ(g.vertexIsSeamless(v), freshSeamless(g, v)) << "vertex " << v << " after " << collapses;
			}
	}
	EXPECT_GT(collapses, 100u);
}

// The collapse order is the queue's: cheapest first, equal costs in the order they were queued, erased entries never.
// Checked against a brute-force list over costs drawn from a few values, so that ties are common.
TEST(MRMEdgeQueue, HandsOutTheCheapestLiveEntryAndEqualCostsInQueueOrder)
{
	CMRMEdgeQueue queue;
	std::vector<std::pair<float, uint32>> live;
	uint32 seed = 12345;
	const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
	const auto add = [&]
	{
		const float cost = float(next() % 7) * 0.5f;
		const uint32 position = queue.insert(cost, CMRMEdgeEntry{});
		live.emplace_back(cost, position);
	};
	// A level's first edges are queued in bulk, the later ones one by one.
	queue.reserve(64);
	for (uint32 i = 0; i < 64; ++i)
		add();
	queue.finishBulk();
	for (uint32 step = 0; step < 400 && !live.empty(); ++step)
	{
		const uint32 what = next() % 4;
		if (what == 0)
			add();
		else if (what == 1)
		{
			const size_t victim = next() % live.size();
			queue.erase(live[victim].second);
			live.erase(live.begin() + std::ptrdiff_t(victim));
		}
		else
		{
			const auto expected = std::min_element(live.begin(), live.end());
			ASSERT_FALSE(queue.empty());
			ASSERT_EQ(queue.front(), expected->second) << step;
			queue.erase(expected->second);
			live.erase(expected);
		}
	}
	EXPECT_EQ(queue.empty(), live.empty());
}

// The last step on a final mesh put together by hand: passes in material order keeping the face order, and a blend
// shape that keeps only the entries that move, with nothing but what was stored in the deltas of a kept entry.
TEST(MRMBuilder, EmitsPassesByMaterialAndOnlyTheDeltasThatCount)
{
	CMRMFinalMesh finalMesh;
	finalMesh.NumAttributes = 2;
	finalMesh.Wedges.resize(5);
	for (uint32 j = 0; j < 5; ++j)
	{
		finalMesh.Wedges[j].Vertex = CVector(float(j), 0.f, 0.f);
		finalMesh.Wedges[j].Attributes[0] = CMRMAttribute(0.f, 0.f, 1.f, 0.f);
		finalMesh.Wedges[j].Attributes[1] = CMRMAttribute(255.f, 0.f, 0.f, 255.f);
	}
	CMRMFinalLod &lod = finalMesh.Lods.emplace_back();
	lod.WedgeCount = 5;
	const sint32 faces[3][4] = {{0, 1, 2, 2}, {1, 2, 3, 0}, {2, 3, 4, 2}};
	for (const auto &f : faces)
		lod.Faces.push_back(CMRMFinalFace{{f[0], f[1], f[2]}, f[3]});

	std::vector<CMRMFinalWedge> blend = finalMesh.Wedges;
	blend[0].Vertex.x += 1.f;
	blend[0].Attributes[0].x += 0.0005f; // below the threshold: not stored
	blend[2].Attributes[0].y += 0.5f;
	blend[3].Attributes[1].x = 250.f; // 5 units: (5/255)^2 is above the threshold
	blend[4].Attributes[1].x = 253.f; // 2 units are not
	finalMesh.BlendShapeWedges.push_back(blend);

	CMeshBuildData mesh;
	CMeshMRMBuildResult result;
	const uint32 flags = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::PrimaryColorFlag;
	CMRMGenerator().emitGeometry(finalMesh, result, flags, 3, mesh);

	ASSERT_EQ(result.Lods.size(), 1u);
	const std::vector<CMRMRenderPass> &passes = result.Lods[0].RenderPasses;
	ASSERT_EQ(passes.size(), 2u);
	EXPECT_EQ(passes[0].MaterialId, 0u);
	EXPECT_EQ(std::vector<uint32>(passes[0].Primitives.getTriangleData(), passes[0].Primitives.getTriangleData() + 3),
	          (std::vector<uint32>{1, 2, 3}));
	EXPECT_EQ(passes[1].MaterialId, 2u);
	EXPECT_EQ(std::vector<uint32>(passes[1].Primitives.getTriangleData(), passes[1].Primitives.getTriangleData() + 6),
	          (std::vector<uint32>{0, 1, 2, 2, 3, 4}));
	const uint8 *color = valueOf(result.VBuffer, 3, CVertexBuffer::PrimaryColor);
	EXPECT_EQ(std::vector<uint8>(color, color + 4), (std::vector<uint8>{255, 0, 0, 255}));

	ASSERT_EQ(result.BlendShapes.size(), 1u);
	const CMorphTarget &target = result.BlendShapes[0];
	EXPECT_EQ(target.VertexIndices, (std::vector<uint32>{0, 2, 3}));
	ASSERT_EQ(target.PositionDeltas.size(), 3u);
	ASSERT_EQ(target.NormalDeltas.size(), 3u);
	ASSERT_EQ(target.ColorDeltas.size(), 3u);
	EXPECT_TRUE(target.UVDeltas.empty());
	EXPECT_TRUE(target.TangentDeltas.empty());
	EXPECT_EQ(target.PositionDeltas[0], CVector(1.f, 0.f, 0.f));
	EXPECT_EQ(target.NormalDeltas[0], CVector(0.f, 0.f, 0.f));
	EXPECT_EQ(target.NormalDeltas[1], CVector(0.f, 0.5f, 0.f));
	EXPECT_EQ(target.PositionDeltas[2], CVector(0.f, 0.f, 0.f));
	EXPECT_FLOAT_EQ(target.ColorDeltas[2].R, -5.f / 255.f);
	EXPECT_EQ(target.ColorDeltas[0].R, 0.f);
}

TEST(MRMBuilder, EmitsThreeCoordinateSetsValueByValueAndSkipsTheSecondaryColourOfAShape)
{
	// Channels: secondary colour, texture set 0 (2 coordinates), texture set 1 (3 coordinates).
	const uint32 flags = CVertexBuffer::PositionFlag | CVertexBuffer::SecondaryColorFlag |
	                     CVertexBuffer::TexCoord0Flag | CVertexBuffer::TexCoord1Flag;
	CMRMFinalMesh finalMesh;
	finalMesh.NumAttributes = 3;
	finalMesh.Wedges.resize(2);
	for (CMRMFinalWedge &w : finalMesh.Wedges)
	{
		w.Attributes[0] = CMRMAttribute(300.f, -4.f, 127.9f, 40.f);
		w.Attributes[1] = CMRMAttribute(0.5f, 0.25f, 9.f, 0.f);
		w.Attributes[2] = CMRMAttribute(1.f, 2.f, 3.f, 0.f);
	}
	finalMesh.Wedges[1].Vertex = CVector(1, 0, 0);
	CMRMFinalLod &lod = finalMesh.Lods.emplace_back();
	lod.WedgeCount = 2;
	lod.Faces.push_back(CMRMFinalFace{{0, 1, 1}, 0});
	// Only the secondary colour and the second coordinate of set 0 change, on wedge 1.
	std::vector<CMRMFinalWedge> blend = finalMesh.Wedges;
	blend[1].Attributes[0].x = 0.f;
	blend[1].Attributes[1].y = 0.5f;
	finalMesh.BlendShapeWedges.push_back(blend);

	CMeshBuildData mesh;
	mesh.CoordCounts[1] = 3;
	CMeshMRMBuildResult result;
	CMRMGenerator().emitGeometry(finalMesh, result, flags, 1, mesh);

	const CVertexBuffer &vb = result.VBuffer;
	EXPECT_EQ(vb.getValueType(CVertexBuffer::TexCoord0), CVertexBuffer::Float2);
	EXPECT_EQ(vb.getValueType(CVertexBuffer::TexCoord1), CVertexBuffer::Float3);
	EXPECT_EQ(vb.getValueType(CVertexBuffer::SecondaryColor), CVertexBuffer::UChar4);
	// The colour is clamped to 0..255 and truncated.
	const uint8 *specular = valueOf(vb, 1, CVertexBuffer::SecondaryColor);
	EXPECT_EQ(std::vector<uint8>(specular, specular + 4), (std::vector<uint8>{255, 0, 127, 40}));
	float uv[2], uvw[3];
	std::memcpy(uv, valueOf(vb, 1, CVertexBuffer::TexCoord0), sizeof(uv));
	std::memcpy(uvw, valueOf(vb, 1, CVertexBuffer::TexCoord1), sizeof(uvw));
	EXPECT_EQ(std::vector<float>(uv, uv + 2), (std::vector<float>{0.5f, 0.25f}));
	EXPECT_EQ(std::vector<float>(uvw, uvw + 3), (std::vector<float>{1.f, 2.f, 3.f}));

	// The texture delta is read past the secondary colour, which has none of its own.
	ASSERT_EQ(result.BlendShapes.size(), 1u);
	const CMorphTarget &target = result.BlendShapes[0];
	EXPECT_EQ(target.VertexIndices, (std::vector<uint32>{1}));
	ASSERT_EQ(target.UVDeltas.size(), 1u);
	EXPECT_EQ(target.UVDeltas[0].U, 0.f);
	EXPECT_EQ(target.UVDeltas[0].V, 0.25f);
	EXPECT_TRUE(target.ColorDeltas.empty());
	EXPECT_TRUE(target.PositionDeltas.empty());
}
