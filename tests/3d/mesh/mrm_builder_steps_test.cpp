// The steps of the progressive mesh builder one by one: wedges while loading, skin weights, where a collapse puts the
// kept vertex, edge costs, shared geomorph slots and the skinning lists of a LOD.

#include "kiv/3d/mesh/mrm_builder.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>

using namespace KV3D;
using namespace KVTEST;

namespace
{

CVertexSkinWeight skin(std::initializer_list<std::pair<uint32, float>> slots)
{
	CVertexSkinWeight sw;
	uint32 s = 0;
	for (const auto &[bone, weight] : slots)
	{
		sw.MatrixId[s] = bone;
		sw.Weights[s] = weight;
		++s;
	}
	return sw;
}

void expectSkin(const CVertexSkinWeight &got, const CVertexSkinWeight &expected, const char *what)
{
	for (uint32 s = 0; s < 4; ++s)
	{
		EXPECT_EQ(got.MatrixId[s], expected.MatrixId[s]) << what << " slot " << s;
		EXPECT_FLOAT_EQ(got.Weights[s], expected.Weights[s]) << what << " slot " << s;
	}
}

/// A generator whose skin reduction is the given one: a small skinned build sets it.
CMRMGenerator generatorWithReduction(TSkinReduction reduction)
{
	CMeshBuildData build = gridBuild(1, 1);
	build.FormatFlags |= CVertexBuffer::PaletteSkinFlag;
	build.VertexWeights.assign(build.Vertices.size(), skin({{0, 1.f}}));
	build.BonesNames = {"root"};
	CMeshMRMParams params;
	params.SkinReduction = reduction;
	CMRMGenerator g;
	CMeshMRMBuildResult result;
	g.generate(build, {}, params, result, 1);
	return g;
}

/// A generator with the level of the build prepared for reduction.
CMRMGenerator prepared(const CMeshBuildData &build)
{
	CMRMGenerator g;
	CMRMLevelMesh level;
	g.loadBaseMesh(level, build);
	g.prepareLevel(level);
	return g;
}

} // namespace

TEST(MRMBuilderLoad, CornersOfOneVertexAgreeingOnAValueShareItsWedge)
{
	// Only the primary colour and texture set 3: channel 0 is the colour, channel 1 the set.
	CMeshBuildData build;
	build.FormatFlags =
	    CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag | (CVertexBuffer::TexCoord0Flag << 3);
	build.Vertices = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 1, 0), CVector(0, 1, 0)};
	const auto at = [](uint32 v, CRGBA color)
	{
		CBuildCorner c = corner(v);
		c.Color = color;
		c.TexCoords[3] = {0.5f, 0.25f, 0.75f};
		return c;
	};
	const CRGBA orange(255, 128, 0, 255), blue(0, 0, 255, 255);
	build.Faces = {face(at(0, orange), at(1, orange), at(2, orange)), face(at(0, orange), at(2, blue), at(3, orange))};

	CMRMGenerator g;
	CMRMLevelMesh level;
	EXPECT_EQ(g.loadBaseMesh(level, build), uint32(CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag |
	                                               (CVertexBuffer::TexCoord0Flag << 3)));
	ASSERT_EQ(level.NumAttributes, 2u);

	// Wedges in order of first use: vertex 0 shares one, vertex 2 has two colours, and vertices 1 and 3 get their
	// own although their colour is vertex 0's.
	const sint32 colorWedges[2][3] = {{0, 1, 2}, {0, 3, 4}};
	for (uint32 f = 0; f < 2; ++f)
		for (uint32 k = 0; k < 3; ++k)
			EXPECT_EQ(level.Faces[f].Corner[k].Attributes[0], colorWedges[f][k]) << f << " " << k;
	ASSERT_EQ(level.AttributeValues[0].size(), 5u);
	EXPECT_EQ(level.AttributeValues[0][0], CMRMAttribute(255.f, 128.f, 0.f, 255.f));
	EXPECT_EQ(level.AttributeValues[0][3], CMRMAttribute(0.f, 0.f, 255.f, 255.f));
	ASSERT_EQ(level.AttributeValues[1].size(), 4u);
	EXPECT_EQ(level.AttributeValues[1][0], CMRMAttribute(0.5f, 0.25f, 0.75f, 0.f));
}

TEST(MRMBuilderLoad, ChannelsFollowTheFlagOrderAndBlendShapesKeepTheLastCornerOfAWedge)
{
	// Normal, specular and texture set 1: channels 0, 1 and 2; the primary colour is absent and takes no number.
	CMeshBuildData build;
	build.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::SecondaryColorFlag |
	                    (CVertexBuffer::TexCoord0Flag << 1);
	build.Vertices = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 1, 0), CVector(0, 1, 0)};
	const auto at = [](uint32 v)
	{
		CBuildCorner c = corner(v, CVector::K);
		c.Specular = CRGBA(1, 2, 3, 4);
		c.TexCoords[1] = {0.5f, 0.25f, 0.75f};
		return c;
	};
	// Vertex 0 is a corner of both faces with one value in every channel: one wedge each.
	build.Faces = {face(at(0), at(1), at(2)), face(at(0), at(2), at(3))};

	CMeshBuildData shape = build;
	shape.Faces[0].Corners[0].Normal = CVector(1, 0, 0);
	shape.Faces[1].Corners[0].Normal = CVector(0, 1, 0);
	shape.Faces[1].Corners[0].Specular = CRGBA(9, 8, 7, 6);

	CMRMGenerator g;
	CMRMLevelMesh level;
	const uint32 flags = g.loadBaseMesh(level, build);
	ASSERT_EQ(level.NumAttributes, 3u);
	EXPECT_EQ(level.AttributeValues[1][0], CMRMAttribute(1.f, 2.f, 3.f, 4.f));
	EXPECT_EQ(level.AttributeValues[2][0], CMRMAttribute(0.5f, 0.25f, 0.75f, 0.f));
	EXPECT_EQ(level.Faces[1].Corner[0].Attributes[0], 0);
	EXPECT_EQ(level.Faces[1].Corner[1].Attributes[0], 2);

	g.loadBlendShapes(level, {&shape}, flags);
	ASSERT_EQ(level.BlendShapes.size(), 1u);
	EXPECT_EQ(level.BlendShapes[0].NumAttributes, 3u);
	ASSERT_EQ(level.BlendShapes[0].AttributeValues[0].size(), level.AttributeValues[0].size());
	EXPECT_EQ(level.BlendShapes[0].AttributeValues[0][0], CMRMAttribute(0.f, 1.f, 0.f, 0.f));
	EXPECT_EQ(level.BlendShapes[0].AttributeValues[1][0], CMRMAttribute(9.f, 8.f, 7.f, 6.f));
	EXPECT_EQ(level.BlendShapes[0].AttributeValues[0][1], CMRMAttribute(0.f, 0.f, 1.f, 0.f));

	// Positions only: no channel and no wedge.
	CMeshBuildData bare = build;
	bare.FormatFlags = CVertexBuffer::PositionFlag;
	EXPECT_EQ(g.loadBaseMesh(level, bare), uint32(CVertexBuffer::PositionFlag));
	EXPECT_EQ(level.NumAttributes, 0u);
	EXPECT_TRUE(level.AttributeValues[0].empty());
}

TEST(MRMBuilderSkin, WeightsAreSortedAndMergedByTheSkinReduction)
{
	expectSkin(CMRMGenerator::normaliseSkin(skin({{5, 0.2f}, {7, 0.f}, {9, 0.6f}, {2, 0.2f}})),
	           skin({{9, 0.6f}, {5, 0.2f}, {2, 0.2f}}), "normalised");
	expectSkin(CMRMGenerator::normaliseSkin(skin({{5, 0.f}, {7, 0.f}})), CVertexSkinWeight(), "weightless");
	expectSkin(CMRMGenerator::normaliseSkin(skin({{4, 1.f}, {6, 3.f}})), skin({{6, 0.75f}, {4, 0.25f}}), "scaled");

	const CVertexSkinWeight one = skin({{1, 1.f}}), two = skin({{2, 1.f}});
	const struct
	{
		TSkinReduction reduction;
		CVertexSkinWeight k, r;
		float d;
		CVertexSkinWeight merged;
		const char *what;
	} cases[] = {
	    {SkinReductionMin, one, two, 0.5f, skin({{1, 1.f}}), "min keeps the fewer"},
	    {SkinReductionMax, one, two, 0.5f, skin({{1, 1.f}}), "max keeps the more"},
	    {SkinReductionBest, one, two, 0.5f, skin({{1, 0.5f}, {2, 0.5f}}), "best keeps all"},
	    {SkinReductionBest, skin({{3, 1.f}}), skin({{3, 1.f}}), 0.3f, skin({{3, 1.f}}), "one bone"},
	    {SkinReductionBest, one, two, 0.f, one, "stays on K"},
	    {SkinReductionBest, one, two, 1.f, two, "moves onto R"},
	    {SkinReductionMax, skin({{1, 0.5f}, {2, 0.5f}}), two, 0.5f, skin({{2, 0.75f}, {1, 0.25f}}), "same bone adds"},
	};
	for (const auto &c : cases)
		expectSkin(generatorWithReduction(c.reduction).mergeSkin(c.k, c.r, c.d), c.merged, c.what);

	// To the last bit: a merge divides by the kept sum, where the base skin multiplies by its inverse. Halving 0.2
	// and 0.4 is exact, and 0.2 / 0.3 differs from 0.2 x (1 / 0.3) in floats.
	const float sum = 0.1f + 0.2f;
	ASSERT_NE(0.2f / sum, 0.2f * (1.f / sum));
	const CVertexSkinWeight merged =
	    generatorWithReduction(SkinReductionBest).mergeSkin(skin({{1, 0.2f}}), skin({{2, 0.4f}}), 0.5f);
	EXPECT_EQ(merged.MatrixId[0], 2u);
	EXPECT_EQ(merged.Weights[0], 0.2f / sum);
	EXPECT_EQ(merged.Weights[1], 0.1f / sum);
	const CVertexSkinWeight normalised = CMRMGenerator::normaliseSkin(skin({{1, 0.1f}, {2, 0.2f}}));
	EXPECT_EQ(normalised.Weights[0], 0.2f * (1.f / sum));
	EXPECT_EQ(normalised.Weights[1], 0.1f * (1.f / sum));
}

// A 3 x 3 grid: vertex y * 4 + x, so 5, 6, 9 and 10 are inner and the others lie on the border.
TEST(MRMBuilderCollapse, TheKeptVertexMovesOntoTheBorderThenTheSeamThenTheMiddle)
{
	const CMeshBuildData grid = gridBuild(3, 3);
	// Vertex 6 on a UV seam: its corners in the two faces of the quad at (2, 1) have another UV.
	CMeshBuildData seam = grid;
	for (uint32 f : {10u, 11u})
		for (CBuildCorner &c : seam.Faces[f].Corners)
			if (c.VertexIndex == 6)
				c.TexCoords[0].U += 0.5f;

	const struct
	{
		const CMeshBuildData &build;
		sint32 k, r;
		CVector kept;
		const char *what;
	} cases[] = {
	    {grid, 5, 1, CVector(1.f, 0.f, 0.f), "inner onto border"},
	    {grid, 1, 5, CVector(1.f, 0.f, 0.f), "border stays"},
	    {grid, 5, 6, CVector(1.5f, 1.f, 0.f), "two inner seamless meet halfway"},
	    {seam, 5, 6, CVector(2.f, 1.f, 0.f), "seamless onto seam"},
	    {seam, 6, 5, CVector(2.f, 1.f, 0.f), "seam stays"},
	};
	for (const auto &c : cases)
	{
		CMRMGenerator g = prepared(c.build);
		ASSERT_FALSE(g.vertexIsInner(1)) << c.what;
		ASSERT_TRUE(g.vertexIsInner(5)) << c.what;
		// The edge is held by two faces, both removed.
		EXPECT_EQ(g.collapse(c.k, c.r), 2) << c.what;
		EXPECT_EQ(g.TmpVertices[c.k].Current, c.kept) << c.what;
		EXPECT_EQ(g.TmpVertices[c.r].CollapseTarget, c.k) << c.what;
		for (sint32 f : g.TmpVertices[c.k].FaceList)
			EXPECT_FALSE(g.TmpFaces[f].Deleted) << c.what;
	}
}

// A face with two corners on one vertex stands twice in that vertex's face list, yet it is one face: the edge of the
// vertex onto itself is held by that face alone, so the vertex lies on an open border.
TEST(MRMBuilderCollapse, AFaceCountsOnceForEachEdgeItHoldsHoweverOftenItIsListed)
{
	const auto with = [](std::initializer_list<std::array<uint32, 3>> extra)
	{
		CMeshBuildData build = gridBuild(3, 3);
		build.Vertices.emplace_back(5.f, 5.f, 0.f); // vertex 16, in no face
		for (const auto &v : extra)
			build.Faces.push_back(face(corner(v[0]), corner(v[1]), corner(v[2])));
		return build;
	};
	const struct
	{
		CMeshBuildData build;
		sint32 v;
		bool inner;
		const char *what;
	} cases[] = {
	    {with({}), 5, true, "inner grid vertex"},
	    {with({}), 2, false, "border grid vertex"},
	    {with({}), 16, true, "vertex without faces"},
	    {with({{5, 5, 6}}), 5, false, "degenerate face on 5: edge 5-5 held once"},
	    {with({{5, 5, 6}}), 6, true, "degenerate face on 5 seen from 6: edge 5-6 held three times"},
	    {with({{5, 6, 6}}), 6, false, "degenerate face on 6: edge 6-6 held once"},
	    {with({{5, 6, 6}}), 5, true, "degenerate face on 6 seen from 5"},
	    {with({{5, 5, 5}}), 5, false, "face on one vertex"},
	    {with({{5, 5, 6}, {6, 5, 5}}), 5, true, "two degenerate faces hold edge 5-5"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(prepared(c.build).vertexIsInner(c.v), c.inner) << c.what;
}

// Two quads side by side, vertices 0 1 2 below and 3 4 5 above, with a UV seam along 1-4: the right quad's corners
// there have u + 10. UV wedges in order of first use: 0 (v0), 1 (v1 left), 2 (v4 left), 3 (v3), 4 (v1 right),
// 5 (v2), 6 (v5), 7 (v4 right); one normal wedge per vertex, 1 for v1 and 2 for v4.
TEST(MRMBuilderCollapse, ACollapseAlongASeamInterpolatesMergesAndOrphansItsWedges)
{
	CMeshBuildData build = gridBuild(2, 1);
	for (uint32 f : {2u, 3u})
		for (CBuildCorner &c : build.Faces[f].Corners)
			if (c.VertexIndex == 1 || c.VertexIndex == 4)
				c.TexCoords[0].U += 10.f;
	CMRMGenerator g = prepared(build);
	ASSERT_EQ(g.TmpAttributes[1].size(), 8u);

	// Both ends lie on the border and on the seam: K goes half way. Faces 0 and 3 hold the edge.
	EXPECT_EQ(g.collapse(1, 4), 2);
	EXPECT_EQ(g.TmpVertices[1].Current, CVector(1.f, 0.5f, 0.f));
	EXPECT_TRUE(g.TmpFaces[0].Deleted);
	EXPECT_TRUE(g.TmpFaces[3].Deleted);
	EXPECT_EQ(g.TmpVertices[1].FaceList, (std::vector<sint32>{2, 1}));

	const struct
	{
		uint32 Channel;
		sint32 Wedge;
		CMRMAttribute Value;
		sint32 Target;
	} wedges[] = {
	    // Left of the seam: v1's wedge loses its only face; v4's keeps face 1 and takes face 0's mix.
	    {1, 1, {0.5f, 0.f, 0.f, 0.f}, -2},
	    {1, 2, {0.5f, 0.5f, 0.f, 0.f}, -1},
	    // Right of the seam: v1's keeps face 2 and takes face 3's mix; v4's loses its only face.
	    {1, 4, {10.5f, 0.5f, 0.f, 0.f}, -1},
	    {1, 7, {10.5f, 1.f, 0.f, 0.f}, -2},
	    // The normals: both wedges survive beside face 3, so v4's joins v1's.
	    {0, 1, {0.f, 0.f, 1.f, 0.f}, -1},
	    {0, 2, {0.f, 0.f, 1.f, 0.f}, 1},
	};
	for (const auto &w : wedges)
	{
		EXPECT_EQ(g.TmpAttributes[w.Channel][w.Wedge].Current, w.Value) << w.Channel << " " << w.Wedge;
		EXPECT_EQ(g.TmpAttributes[w.Channel][w.Wedge].CollapseTarget, w.Target) << w.Channel << " " << w.Wedge;
	}

	// Face 1 (0, 4, 3) now runs (0, 1, 3), with v1's normal and v4's surviving UV wedge.
	const CMRMTmpFace &moved = g.TmpFaces[1];
	EXPECT_EQ(moved.Corner[1].Vertex, 1);
	EXPECT_EQ(moved.Corner[1].Attributes[0], 1);
	EXPECT_EQ(moved.Corner[1].Attributes[1], 2);
	EXPECT_EQ(g.TmpFaces[2].Corner[0].Attributes[1], 4);
}

TEST(MRMBuilderCollapse, AFlatSquareCostsItsEdgeLengthsAndTheFirstShortestGoesFirst)
{
	CMRMGenerator g = prepared(gridBuild(1, 1, 2.f));
	// Every vertex lies on the border and nothing bends: a cost is the length times 0.01.
	EXPECT_EQ(g.edgeCost(0, 1), 2.f * 0.01f);
	EXPECT_EQ(g.edgeCost(3, 1), 2.f * 0.01f);
	EXPECT_EQ(g.edgeCost(0, 3), std::sqrt(8.f) * 0.01f);
	// Four edges tie; the first queued is face 0's edge from corner 0 to corner 1.
	const CMRMEdgeEntry &first = g.EdgeQueue.entry(g.EdgeQueue.front());
	EXPECT_EQ(first.K, 0);
	EXPECT_EQ(first.R, 1);
	EXPECT_EQ(first.Face, 0);
}

TEST(MRMBuilderCollapse, ADegenerateEdgeAtTheFrontIsDroppedWithoutACollapse)
{
	// The unit square (0, 0) (1, 0) (0, 1) (1, 1) and a third face (0, 0, 1) with two corners on vertex 0: its edge
	// 0-0 costs 0 and comes first. Next is the top border 3-2, of cost 1 x 0.01, since vertices 3 and 2 do not bend.
	CMeshBuildData build = gridBuild(1, 1);
	build.Faces.push_back(face(corner(0), corner(0), corner(1)));
	CMRMGenerator g = prepared(build);
	EXPECT_EQ(g.edgeCost(0, 0), 0.f);
	EXPECT_EQ(g.edgeCost(3, 2), 0.01f);

	g.reduceToTarget(2);
	// The degenerate entry went without a collapse; 3-2 then removed face 1 and met the target.
	EXPECT_FALSE(g.TmpFaces[2].EdgeValid[0]);
	EXPECT_TRUE(g.TmpFaces[2].EdgeValid[1]);
	EXPECT_FALSE(g.TmpFaces[2].Deleted);
	EXPECT_TRUE(g.TmpFaces[1].Deleted);
	EXPECT_FALSE(g.TmpFaces[0].Deleted);
	EXPECT_EQ(g.TmpVertices[0].CollapseTarget, -1);
	EXPECT_EQ(g.TmpVertices[2].CollapseTarget, 3);
	EXPECT_EQ(g.TmpVertices[3].Current, CVector(0.5f, 1.f, 0.f));

	// A target at or above the face count changes nothing.
	CMRMGenerator untouched = prepared(build);
	untouched.reduceToTarget(3);
	for (const CMRMTmpVertex &v : untouched.TmpVertices)
		EXPECT_EQ(v.CollapseTarget, -1);
}

TEST(MRMBuilderCollapse, AnEdgeBetweenTwoSeamsCostsFourTimesUnlessItRunsAlongOne)
{
	// Three flat quads in a row, vertices 0 1 2 3 below and 4 5 6 7 above; the middle quad has its own UVs, so 1, 5,
	// 2 and 6 lie on seams and 0 does not. Nothing bends: a cost is the length times 0.01.
	CMeshBuildData build = gridBuild(3, 1);
	for (uint32 f : {2u, 3u})
		for (CBuildCorner &c : build.Faces[f].Corners)
			c.TexCoords[0].U += 10.f;
	CMRMGenerator g = prepared(build);
	const struct
	{
		sint32 K, R;
		float Cost;
		const char *What;
	} cases[] = {
	    {1, 2, 0.01f * 4.f, "border edge from seam to seam"},
	    {1, 6, std::sqrt(2.f) * 0.01f * 4.f, "across the middle quad"},
	    {1, 5, 0.01f, "along the left seam"},
	    {0, 1, 0.01f, "from a seamless vertex"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(g.edgeCost(c.K, c.R), c.Cost) << c.What;
}

// The geomorph slots are numbered per LOD and shared by all LODs: the buffer starts with as many as the LOD that
// needs most, and then holds real vertices.
TEST(MRMBuilderFinal, GeomorphSlotsAreSharedByEveryLod)
{
	CMeshMRMBuildResult result;
	CMRMGenerator().generate(gridBuild(12, 10), {}, CMeshMRMParams(), result, 1);
	size_t slots = 0, totalGeomorphs = 0;
	for (const CMRMLod &lod : result.Lods)
	{
		slots = std::max(slots, lod.Geomorphs.size());
		totalGeomorphs += lod.Geomorphs.size();
		// A pair met twice in a LOD has one slot.
		std::set<std::pair<uint32, uint32>> pairs;
		for (const CMRMGeomorph &g : lod.Geomorphs)
			EXPECT_TRUE(pairs.insert({g.FineVertex, g.CoarseVertex}).second);
	}
	ASSERT_GT(totalGeomorphs, slots);
	for (const CMRMLod &lod : result.Lods)
		for (const CMRMGeomorph &g : lod.Geomorphs)
		{
			EXPECT_GE(g.FineVertex, slots);
			EXPECT_GE(g.CoarseVertex, slots);
		}
	// The grid has no vertex at the origin with a null normal: the first vertex past the slots is a real one.
	const uint8 *normal = valueOf(result.VBuffer, uint32(slots), CVertexBuffer::Normal);
	EXPECT_NE(std::vector<uint8>(normal, normal + 12), std::vector<uint8>(12, 0));
	const uint8 *lastSlot = valueOf(result.VBuffer, uint32(slots - 1), CVertexBuffer::Normal);
	EXPECT_EQ(std::vector<uint8>(lastSlot, lastSlot + 12), std::vector<uint8>(12, 0));
}

// A unit square (0, 0) (1, 0) (0, 1) (1, 1) reduced to one face: the first cheapest edge, 0-1 of face 0, goes, and
// vertex 0 moves half way. The coarse LOD is the triangle (0.5, 0), (1, 1), (0, 1); vertex 1's UV wedge (1, 0) is
// orphaned and kept.
TEST(MRMBuilderFinal, TwoLodsOfASquareShareTheirWedgesAndBlendTheMovedCorners)
{
	CMRMGenerator g;
	CMRMLevelMesh base, coarser;
	g.loadBaseMesh(base, gridBuild(1, 1));
	std::vector<CMRMLodSource> chain(2);
	g.makeOneLod(base, chain[1], coarser, 1);
	ASSERT_EQ(coarser.Faces.size(), 1u);
	EXPECT_EQ(coarser.Vertices, (std::vector<CVector>{{0.5f, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
	ASSERT_EQ(coarser.AttributeValues[1].size(), 4u);
	EXPECT_EQ(coarser.AttributeValues[1][1], CMRMAttribute(1.f, 0.f, 0.f, 0.f));
	static_cast<CMRMLevelMesh &>(chain[0]) = coarser;

	CMRMFinalMesh final;
	g.makeFinalMesh(chain, final);
	// LOD 0 adds (0.5, 0), (1, 1), (0, 1); LOD 1 adds (0, 0), (1, 0) and the coarse place of (1, 0): (0.5, 0) with
	// the UV (1, 0). Two slots go in front.
	EXPECT_EQ(final.GeomorphSlots, 2);
	ASSERT_EQ(final.Wedges.size(), 8u);
	ASSERT_EQ(final.Lods.size(), 2u);
	EXPECT_EQ(final.Lods[0].WedgeCount, 5);
	EXPECT_EQ(final.Lods[1].WedgeCount, 8);
	const struct
	{
		uint32 Wedge;
		CVector Position;
		CMRMAttribute UV;
	} wedges[] = {
	    {2, {0.5f, 0, 0}, {0.5f, 0, 0, 0}}, {3, {1, 1, 0}, {1, 1, 0, 0}}, {4, {0, 1, 0}, {0, 1, 0, 0}},
	    {5, {0, 0, 0}, {0, 0, 0, 0}},       {6, {1, 0, 0}, {1, 0, 0, 0}}, {7, {0.5f, 0, 0}, {1, 0, 0, 0}},
	};
	for (const auto &w : wedges)
	{
		EXPECT_EQ(final.Wedges[w.Wedge].Vertex, w.Position) << w.Wedge;
		EXPECT_EQ(final.Wedges[w.Wedge].Attributes[1], w.UV) << w.Wedge;
		EXPECT_EQ(final.Wedges[w.Wedge].Attributes[0], CMRMAttribute(0, 0, 1, 0)) << w.Wedge;
	}
	const auto ids = [](const CMRMFinalFace &f) {
		return std::vector<sint32>{f.WedgeId[0], f.WedgeId[1], f.WedgeId[2]};
	};
	ASSERT_EQ(final.Lods[0].Faces.size(), 1u);
	EXPECT_EQ(ids(final.Lods[0].Faces[0]), (std::vector<sint32>{2, 3, 4}));
	EXPECT_TRUE(final.Lods[0].Geomorphs.empty());
	// Corner (0, 0) of both faces shares slot 0; (1, 0) takes slot 1; (1, 1) and (0, 1) did not move.
	ASSERT_EQ(final.Lods[1].Faces.size(), 2u);
	EXPECT_EQ(ids(final.Lods[1].Faces[0]), (std::vector<sint32>{0, 1, 3}));
	EXPECT_EQ(ids(final.Lods[1].Faces[1]), (std::vector<sint32>{0, 3, 4}));
	EXPECT_EQ(final.Lods[1].Geomorphs, (std::vector<CMRMGeomorph>{{5, 2}, {6, 7}}));
}

// The square above with a blend shape that lifts vertex v to z = v + 1 and moves every UV by (0, 0.5). The moved
// vertex lands at (0.5, 0, 1.5) in the blend shape, and its UV at (0.5, 0.5); the orphaned UV of vertex 1 keeps
// (1, 0.5). The chain's corners name the same final wedges as the final faces, past the two slots, and the blend
// shape's wedges stand at those indices.
TEST(MRMBuilderFinal, TheChainsCornersAndTheBlendShapesNameWedgesPastTheGeomorphSlots)
{
	const CMeshBuildData build = gridBuild(1, 1);
	CMeshBuildData lifted = build;
	for (size_t v = 0; v < lifted.Vertices.size(); ++v)
		lifted.Vertices[v].z = float(v + 1);
	for (CBuildFace &f : lifted.Faces)
		for (CBuildCorner &c : f.Corners)
			c.TexCoords[0].V += 0.5f;
	CMRMGenerator g;
	CMRMLevelMesh base, coarser;
	const uint32 flags = g.loadBaseMesh(base, build);
	g.loadBlendShapes(base, {&lifted}, flags);
	std::vector<CMRMLodSource> chain(2);
	g.makeOneLod(base, chain[1], coarser, 1);
	static_cast<CMRMLevelMesh &>(chain[0]) = coarser;

	CMRMFinalMesh final;
	g.makeFinalMesh(chain, final);
	ASSERT_EQ(final.GeomorphSlots, 2);
	const struct
	{
		uint32 Lod, Face, Corner;
		sint32 Fine, Coarse, Slot;
	} corners[] = {
	    {0, 0, 0, 2, 2, -1}, {0, 0, 1, 3, 3, -1}, {0, 0, 2, 4, 4, -1}, {1, 0, 0, 5, 2, 0},  {1, 0, 1, 6, 7, 1},
	    {1, 0, 2, 3, 3, -1}, {1, 1, 0, 5, 2, 0},  {1, 1, 1, 3, 3, -1}, {1, 1, 2, 4, 4, -1},
	};
	for (const auto &c : corners)
	{
		const CMRMLevelCorner &got = chain[c.Lod].Faces[c.Face].Corner[c.Corner];
		EXPECT_EQ(got.WedgeFineId, c.Fine) << c.Lod << " " << c.Face << " " << c.Corner;
		EXPECT_EQ(got.WedgeCoarseId, c.Coarse) << c.Lod << " " << c.Face << " " << c.Corner;
		if (c.Slot >= 0)
		{
			EXPECT_EQ(got.WedgeGeomId, c.Slot) << c.Lod << " " << c.Face << " " << c.Corner;
		}
	}

	ASSERT_EQ(final.BlendShapeWedges.size(), 1u);
	const std::vector<CMRMFinalWedge> &blended = final.BlendShapeWedges[0];
	ASSERT_EQ(blended.size(), 8u);
	const struct
	{
		uint32 Wedge;
		CVector Position;
		CMRMAttribute Normal, UV;
	} wedges[] = {
	    {0, {0, 0, 0}, {}, {}},
	    {1, {0, 0, 0}, {}, {}},
	    {2, {0.5f, 0, 1.5f}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 0}},
	    {3, {1, 1, 4}, {0, 0, 1, 0}, {1, 1.5f, 0, 0}},
	    {4, {0, 1, 3}, {0, 0, 1, 0}, {0, 1.5f, 0, 0}},
	    {5, {0, 0, 1}, {0, 0, 1, 0}, {0, 0.5f, 0, 0}},
	    {6, {1, 0, 2}, {0, 0, 1, 0}, {1, 0.5f, 0, 0}},
	    {7, {0.5f, 0, 1.5f}, {0, 0, 1, 0}, {1, 0.5f, 0, 0}},
	};
	for (const auto &w : wedges)
	{
		EXPECT_EQ(blended[w.Wedge].Vertex, w.Position) << w.Wedge;
		EXPECT_EQ(blended[w.Wedge].Attributes[0], w.Normal) << w.Wedge;
		EXPECT_EQ(blended[w.Wedge].Attributes[1], w.UV) << w.Wedge;
	}
}

// Vertices 0 and 3 share position, normal and UV, so only their skins tell them apart.
TEST(MRMBuilderFinal, SkinsSplitWedgesOnlyInSkinnedMeshesAndCountTheirLeadingWeights)
{
	CMeshBuildData build;
	build.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag |
	                    CVertexBuffer::PaletteSkinFlag;
	build.Vertices = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 0)};
	build.VertexWeights = {skin({{1, 0.5f}, {2, 0.f}, {3, 0.5f}}), skin({{1, 0.7f}, {2, 0.3f}}), skin({{5, 1.f}}),
	                       skin({{4, 1.f}})};
	build.Faces = {face(corner(0), corner(1), corner(2)), face(corner(3), corner(2), corner(1))};

	const struct
	{
		bool Skinned;
		std::vector<sint32> Influences;
	} cases[] = {{true, {1, 2, 1, 1}}, {false, {0, 0, 0}}};
	for (const auto &c : cases)
	{
		CMRMGenerator g = c.Skinned ? generatorWithReduction(SkinReductionMax) : CMRMGenerator();
		std::vector<CMRMLodSource> chain(1);
		g.loadBaseMesh(chain[0], build);
		CMRMFinalMesh final;
		g.makeFinalMesh(chain, final);
		EXPECT_EQ(final.GeomorphSlots, 0);
		std::vector<sint32> influences;
		for (const CMRMFinalWedge &w : final.Wedges)
			influences.push_back(w.InfluenceCount);
		EXPECT_EQ(influences, c.Influences) << c.Skinned;
		ASSERT_EQ(final.Lods.size(), 1u);
		EXPECT_EQ(final.Lods[0].Faces[1].WedgeId[0], c.Skinned ? 3 : 0) << c.Skinned;
	}
}

// A final mesh put together by hand: one geomorph slot blending wedge 1 into wedge 3.
TEST(MRMBuilderFinal, ALodListsTheVerticesItDrawsOrBlendsByInfluenceAndTheirBonesInListOrder)
{
	CMRMFinalMesh finalMesh;
	finalMesh.Skinned = true;
	finalMesh.GeomorphSlots = 1;
	finalMesh.Wedges.resize(5);
	const CVertexSkinWeight weights[5] = {
	    {}, skin({{4, 0.75f}, {9, 0.25f}}), skin({{7, 1.f}}), skin({{9, 1.f}}), skin({{2, 1.f}})};
	for (uint32 w = 1; w < 5; ++w)
	{
		finalMesh.Wedges[w].Vertex = CVector(float(w), 0.f, 0.f);
		finalMesh.Wedges[w].Skin = weights[w];
		finalMesh.Wedges[w].InfluenceCount = w == 1 ? 2 : 1;
	}
	CMRMFinalLod &lod = finalMesh.Lods.emplace_back();
	lod.WedgeCount = 4;
	lod.Geomorphs.push_back({1, 3});
	lod.Faces.push_back(CMRMFinalFace{{2, 0, 3}, 0});

	// Only the skinned build's flag matters to the lists.
	CMeshBuildData mesh;
	mesh.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::WeightFlag | CVertexBuffer::PaletteSkinFlag;
	mesh.Vertices.resize(1);
	mesh.VertexWeights = {skin({{0, 1.f}})};
	mesh.Faces.push_back(face(corner(0), corner(0), corner(0)));
	CMRMGenerator g;
	CMeshMRMBuildResult unused;
	g.generate(mesh, {}, CMeshMRMParams(), unused, 1);

	CMeshMRMBuildResult result;
	g.emitGeometry(finalMesh, result, CVertexBuffer::PositionFlag, 1, mesh);
	ASSERT_EQ(result.Lods.size(), 1u);
	const CMRMLod &out = result.Lods[0];
	// The slot stands for wedges 1 and 3, never for itself; wedge 4 is drawn by no face.
	EXPECT_EQ(out.VerticesByMatrixCount[0], (std::vector<uint32>{2, 3}));
	EXPECT_EQ(out.VerticesByMatrixCount[1], (std::vector<uint32>{1}));
	EXPECT_TRUE(out.VerticesByMatrixCount[2].empty());
	EXPECT_TRUE(out.VerticesByMatrixCount[3].empty());
	EXPECT_EQ(out.MatrixInfluences, (std::vector<uint32>{7, 9, 4}));
	ASSERT_EQ(result.SkinWeights.size(), 5u);
	expectSkin(result.SkinWeights[1], weights[1], "copied weight");
}
