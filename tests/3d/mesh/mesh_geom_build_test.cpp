/*
 * Checks CMeshGeom::build through what the finished geometry gives out: vertex buffer, matrix
 * blocks, render passes, bounds, bone names and the corner links left in the build record. Small
 * hand-made records come first, with results that can be followed on paper, for welding, vertex
 * layout, materials and the sharing out of bones to blocks of at most fifteen matrices. Two tests
 * then use random skins: one traces drawn corners back to their source bones, the other compares
 * the build with a slower algorithm written here. The build rewrites matrix ids in its input, so
 * the original weights must be copied beforehand where they are needed.
 */
#include "kiv/3d/mesh/mesh_geom.h"

#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/3d/mesh/triangle_order.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <set>

using namespace KV3D;
using namespace KVTEST;

namespace
{

constexpr uint32 PosNormal = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag;
constexpr uint32 Skin = CVertexBuffer::PaletteSkinFlag;

// Copies the vertex indexes of one render pass, three per triangle in drawing order, so that a
// whole pass can be compared with a literal list.
std::vector<uint32> triangles(const CMeshGeom &geom, uint32 block, uint32 pass)
{
	const CRenderPrimitiveBlock &p = geom.getRenderPassPrimitiveBlock(block, pass);
	return std::vector<uint32>(p.getTriangleData(), p.getTriangleData() + 3 * p.getNumTriangles());
}

CVertexSkinWeight weights(std::array<uint32, 4> ids, std::array<float, 4> w)
{
	CVertexSkinWeight sw;
	for (uint32 k = 0; k < 4; ++k)
	{
		sw.MatrixId[k] = ids[k];
		sw.Weights[k] = w[k];
	}
	return sw;
}

// Reads the four palette bytes of a vertex. They are slots in the matrix block that draws the
// vertex, not bone ids, so they mean nothing without that block.
std::array<uint8, 4> paletteOf(const CVertexBuffer &vb, uint32 v)
{
	std::array<uint8, 4> p;
	std::memcpy(p.data(), valueOf(vb, v, CVertexBuffer::PaletteSkin), 4);
	return p;
}

} // namespace

// Nine corners must end as five vertices. Face 0 brings vertices 0, 1 and 2, face 1 reuses 2 and 1
// and adds 3, and face 2 adds 4, because its normal at position 3 is one bit off, then reuses 1
// and 2.
TEST(MeshGeomBuild, WeldsEqualCornersExactlyAndNumbersVerticesByFirstUse)
{
	CMeshBuildData build;
	build.FormatFlags = PosNormal;
	build.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
	const CVector n = CVector::K;
	const CVector nextN(0.f, 0.f, std::nextafter(1.f, 2.f)); // differs in the last bit
	// Adding a vector with a negative zero to n gives n again, so the last corner must weld with
	// the earlier one at position 2.
	build.Faces = {face(corner(0, n), corner(1, n), corner(2, n)), face(corner(2, n), corner(1, n), corner(3, n)),
	               face(corner(3, nextN), corner(1, n), corner(2, CVector(0, 0, -0.f) + n))};
	CMeshGeom geom;
	geom.build(build, 1);

	const CVertexBuffer &vb = geom.getVertexBuffer();
	ASSERT_EQ(vb.getNumVertices(), 5u);
	EXPECT_EQ(vb.getVertexFormat(), PosNormal);
	EXPECT_EQ(positionOf(vb, 3), CVector(1, 1, 0));
	EXPECT_EQ(positionOf(vb, 4), CVector(1, 1, 0)); // the corner with the other normal
	std::vector<uint32> links;
	for (const CCornerLink &l : build.CornerLinks)
		links.push_back(l.VertexId);
	EXPECT_EQ(links, (std::vector<uint32>{0, 1, 2, 2, 1, 3, 4, 1, 2}));
	// Links lie at 3 x face + corner, so entry 7 is corner 1 of face 2.
	EXPECT_EQ(build.CornerLinks[7].FaceId, 2u);
	EXPECT_EQ(build.CornerLinks[7].CornerId, 1u);
}

// The two faces differ only in W at their first corner. That must give a fourth vertex even when
// the set stores two coordinates and W never reaches the buffer.
TEST(MeshGeomBuild, TextureSetsOfTwoCompareWAndSetsOfThreeStoreIt)
{
	for (uint8 coords : {uint8(2), uint8(3)})
	{
		CMeshBuildData build;
		build.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag;
		build.CoordCounts[0] = coords;
		build.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
		CBuildFace a = face(corner(0, {}, 0.5f, 0.25f), corner(1), corner(2));
		CBuildFace b = a;
		b.Corners[0].TexCoords[0].W = 1.f;
		build.Faces = {a, b};
		CMeshGeom geom;
		geom.build(build, 1);
		const CVertexBuffer &vb = geom.getVertexBuffer();
		EXPECT_EQ(vb.getNumVertices(), 4u) << int(coords);
		EXPECT_EQ(vb.getValueType(CVertexBuffer::TexCoord0),
		          coords == 2 ? CVertexBuffer::Float2 : CVertexBuffer::Float3);
		// The position takes 12 bytes and the set 4 per coordinate: 20 bytes in all for two, 24
		// for three.
		EXPECT_EQ(vb.getVertexSize(), 12u + 4u * coords);
		float uvw[3] = {};
		// Vertex 3 is the first corner of face b, the one corner that did not weld. Only the
		// stored floats are copied; a third read from a set of two would run past the vertex.
		std::memcpy(uvw, valueOf(vb, 3, CVertexBuffer::TexCoord0), 4u * coords);
		EXPECT_EQ(uvw[0], 0.5f);
		EXPECT_EQ(uvw[1], 0.25f);
		if (coords == 3)
		{
			EXPECT_EQ(uvw[2], 1.f);
		}
	}
}

TEST(MeshGeomBuild, AValueSeparatesCornersOnlyWhenItsFlagIsSet)
{
	// Two faces on the same positions whose first corners differ in one value: four vertices when the weld
	// compares that value, three when it does not.
	using Flags = CVertexBuffer;
	const struct
	{
		const char *Name;
		uint32 Flags;
		// Applied to the first corner of the second face alone, so the other two corners weld in
		// every case and the count can only be 3 or 4.
		void (*Change)(CBuildCorner &);
		uint32 Vertices;
	} cases[] = {
	    {"normal", Flags::NormalFlag, [](CBuildCorner &c) { c.Normal.y = 1.f; }, 4},
	    {"normal, no flag", Flags::TexCoord0Flag, [](CBuildCorner &c) { c.Normal.y = 1.f; }, 3},
	    {"set 2", Flags::TexCoord2Flag, [](CBuildCorner &c) { c.TexCoords[2].U = 1.f; }, 4},
	    {"set 2, only set 0", Flags::TexCoord0Flag, [](CBuildCorner &c) { c.TexCoords[2].U = 1.f; }, 3},
	    {"colour", Flags::PrimaryColorFlag, [](CBuildCorner &c) { c.Color.B = 0; }, 4},
	    {"colour, specular flag", Flags::SecondaryColorFlag, [](CBuildCorner &c) { c.Color.B = 0; }, 3},
	    {"specular", Flags::SecondaryColorFlag, [](CBuildCorner &c) { c.Specular.A = 1; }, 4},
	    {"specular, colour flag", Flags::PrimaryColorFlag, [](CBuildCorner &c) { c.Specular.A = 1; }, 3},
	    {"fog", Flags::FogFlag | Flags::NormalFlag, [](CBuildCorner &c) { c.Color.R = 0; }, 3},
	};
	for (const auto &c : cases)
	{
		CMeshBuildData build;
		build.FormatFlags = CVertexBuffer::PositionFlag | c.Flags;
		build.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
		CBuildFace a = face(corner(0), corner(1), corner(2));
		CBuildFace b = a;
		c.Change(b.Corners[0]);
		build.Faces = {a, b};
		CMeshGeom geom;
		geom.build(build, 1);
		EXPECT_EQ(geom.getVertexBuffer().getNumVertices(), c.Vertices) << c.Name;
	}
}

TEST(MeshGeomBuild, SkinAndFogJoinBothWaysOfDeclaringTheFormat)
{
	// Position 12 bytes, set 0 (8 or 12), weights 16, palette 4, fog 4, packed in value order.
	const struct
	{
		// With two coordinates the weights start at 12 + 8 = 20, the palette at 20 + 16 = 36 and
		// the fog at 40, which ends the vertex at 44. A third coordinate moves each of these by 4.
		uint8 Coords;
		uint32 Weight, Palette, Fog, Size;
	} cases[] = {{2, 20, 36, 40, 44}, {3, 24, 40, 44, 48}};
	for (const auto &c : cases)
	{
		CMeshBuildData build;
		build.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag | Skin | CVertexBuffer::FogFlag;
		build.CoordCounts[0] = c.Coords;
		build.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
		build.VertexWeights = {weights({0, 0, 0, 0}, {1, 0, 0, 0}), weights({1, 0, 0, 0}, {1, 0, 0, 0}),
		                       weights({2, 0, 0, 0}, {.75f, .25f, 0, 0})};
		build.BonesNames = {"a", "b", "c"};
		build.Faces = {face(corner(0), corner(1), corner(2))};
		CMeshGeom geom;
		geom.build(build, 1);
		const CVertexBuffer &vb = geom.getVertexBuffer();
		SCOPED_TRACE(int(c.Coords));
		ASSERT_TRUE(geom.isSkinned());
		EXPECT_EQ(vb.getVertexSize(), c.Size);
		EXPECT_EQ(vb.getValueOffset(CVertexBuffer::Weight), c.Weight);
		EXPECT_EQ(vb.getValueOffset(CVertexBuffer::PaletteSkin), c.Palette);
		EXPECT_EQ(vb.getValueOffset(CVertexBuffer::Fog), c.Fog);
		EXPECT_EQ(vb.getValueType(CVertexBuffer::Weight), CVertexBuffer::Float4);
		EXPECT_EQ(vb.getValueType(CVertexBuffer::PaletteSkin), CVertexBuffer::UChar4);
		EXPECT_EQ(vb.getValueType(CVertexBuffer::Fog), CVertexBuffer::Float1);
		// The block holds a, b, c in the order the corners bring them; weight 0 entries take the first matrix.
		EXPECT_EQ(paletteOf(vb, 1), (std::array<uint8, 4>{1, 1, 1, 1}));
		// Vertex 2 follows bone 2 by .75 and bone 0 by .25, so its first two entries are slots 2
		// and 0; the two unused entries repeat slot 2.
		EXPECT_EQ(paletteOf(vb, 2), (std::array<uint8, 4>{2, 0, 2, 2}));
		float w[4];
		std::memcpy(w, valueOf(vb, 2, CVertexBuffer::Weight), sizeof(w));
		EXPECT_EQ(w[0], .75f);
		EXPECT_EQ(w[1], .25f);
		EXPECT_EQ(w[3], 0.f);
	}
}

// Gives every value of one corner different numbers, so that a value written at the wrong offset
// or in the wrong order shows up.
TEST(MeshGeomBuild, ColoursAndAllValuesLandAtTheirOffsets)
{
	CMeshBuildData build;
	build.FormatFlags = PosNormal | CVertexBuffer::TexCoord0Flag | CVertexBuffer::TexCoord1Flag |
	                    CVertexBuffer::PrimaryColorFlag | CVertexBuffer::SecondaryColorFlag;
	build.CoordCounts[1] = 3;
	build.Vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
	CBuildCorner c = corner(2, CVector(0, 1, 0), 0.1f, 0.2f);
	c.TexCoords[1] = {0.3f, 0.4f, 0.5f};
	c.Color = CRGBA(1, 2, 3, 4);
	c.Specular = CRGBA(5, 6, 7, 8);
	// The face starts with the corner on position 2, which makes that corner vertex 0 of the
	// buffer; all the reads below rely on this.
	build.Faces = {face(c, corner(0), corner(1))};
	CMeshGeom geom;
	geom.build(build, 1);
	const CVertexBuffer &vb = geom.getVertexBuffer();
	// Value by value: position, normal, colours, then the texture sets.
	EXPECT_EQ(vb.getVertexSize(), 12u + 12u + 4u + 4u + 8u + 12u);
	EXPECT_EQ(positionOf(vb, 0), CVector(7, 8, 9));
	CVector normal;
	std::memcpy(&normal, valueOf(vb, 0, CVertexBuffer::Normal), 12);
	EXPECT_EQ(normal, CVector(0, 1, 0));
	EXPECT_EQ(0, std::memcmp(valueOf(vb, 0, CVertexBuffer::PrimaryColor), "\1\2\3\4", 4));
	// The escapes are octal: \10 is the byte 8, the alpha of the specular colour.
	EXPECT_EQ(0, std::memcmp(valueOf(vb, 0, CVertexBuffer::SecondaryColor), "\5\6\7\10", 4));
	float set1[3];
	std::memcpy(set1, valueOf(vb, 0, CVertexBuffer::TexCoord1), 12);
	EXPECT_EQ(set1[2], 0.5f);
}

// Four materials are declared but only 0 and 2 have faces, so two passes are expected, with
// material 0 first although its face comes second. Vertices are numbered over all faces before the
// split into passes, which is why pass 0 starts at vertex 2.
TEST(MeshGeomBuild, OnePassPerUsedMaterialInMaterialOrder)
{
	CMeshBuildData build;
	build.FormatFlags = PosNormal;
	build.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
	build.Faces = {face(corner(0), corner(1), corner(2), 2), face(corner(2), corner(1), corner(3), 0),
	               face(corner(3), corner(1), corner(0), 2)};
	CMeshGeom geom;
	geom.build(build, 4);
	ASSERT_EQ(geom.getNbMatrixBlock(), 1u);
	// A geometry without a skin still has one block to hold its passes, with no matrices in it.
	EXPECT_EQ(geom.getMatrixBlock(0).MatrixCount, 0u);
	ASSERT_EQ(geom.getNbRenderPass(0), 2u);
	EXPECT_EQ(geom.getRenderPassMaterial(0, 0), 0u);
	EXPECT_EQ(geom.getRenderPassMaterial(0, 1), 2u);
	EXPECT_EQ(triangles(geom, 0, 0), (std::vector<uint32>{2, 1, 3}));
	EXPECT_EQ(triangles(geom, 0, 1), (std::vector<uint32>{0, 1, 2, 3, 1, 0}));
	EXPECT_EQ(geom.getNumTriangles(0), 3.f);
	EXPECT_FALSE(geom.isSkinned());
	EXPECT_TRUE(geom.canRenderInMeshBlock());
}

// Builds twice into the same object: what the first build left, bounds included, must be gone
// after a build without faces.
TEST(MeshGeomBuild, EmptyInputEmptiesTheGeometry)
{
	CMeshBuildData build = gridBuild(2, 2);
	CMeshGeom geom;
	geom.build(build, 1);
	CMeshBuildData empty;
	empty.Vertices = build.Vertices; // vertices but no face
	geom.build(empty, 1);
	EXPECT_EQ(geom.getNbMatrixBlock(), 0u);
	EXPECT_EQ(geom.getVertexBuffer().getNumVertices(), 0u);
	EXPECT_EQ(geom.getBoundingBox().HalfSize, CVector::Null);
	EXPECT_EQ(geom.getNumTriangles(0), 0.f);
}

TEST(MeshGeomBuild, BoundsAndBoxClippingFollowTheVertices)
{
	// The grid is two quads by one, so it spans 0 to 2 x spacing in x and 0 to spacing in y. The
	// centre and the half size are therefore the same vector.
	for (const auto &[spacing, clipsBox] : {std::pair{1.f, false}, std::pair{5.f, true}})
	{
		CMeshBuildData build = gridBuild(2, 1, spacing);
		CMeshGeom geom;
		geom.build(build, 1);
		EXPECT_EQ(geom.getBoundingBox().Center, CVector(spacing, spacing * 0.5f, 0));
		EXPECT_EQ(geom.getBoundingBox().HalfSize, CVector(spacing, spacing * 0.5f, 0));
		EXPECT_EQ(geom.clipsAgainstBox(), clipsBox) << spacing; // radius 1.118, or 5.59 from 5 on
	}
}

// A skin needs both the palette flag and the weights. Each case offers only one of the two, and
// the build must fall back to a plain geometry instead of failing.
TEST(MeshGeomBuild, WeightFlagAloneOrMissingWeightsBuildAPlainGeometry)
{
	for (const auto &[flags, withWeights] :
	     {std::pair{PosNormal | CVertexBuffer::WeightFlag, true}, std::pair{PosNormal | Skin, false}})
	{
		CMeshBuildData build = gridBuild(1, 1);
		build.FormatFlags = flags;
		if (withWeights)
			build.VertexWeights.assign(build.Vertices.size(), weights({0, 0, 0, 0}, {1, 0, 0, 0}));
		CMeshGeom geom;
		geom.build(build, 1);
		EXPECT_FALSE(geom.isSkinned());
		EXPECT_EQ(geom.getVertexBuffer().getVertexFormat() & Skin, 0);
		EXPECT_EQ(geom.getNbMatrixBlock(), 1u);
	}
}

// Only bone 3 has a weight here; 7, 8 and 9 are named with weight 0. They must neither take a slot
// nor appear among the bone names.
TEST(MeshGeomBuild, ZeroWeightsBringNoMatrix)
{
	CMeshBuildData build;
	build.FormatFlags = PosNormal | Skin;
	build.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
	build.VertexWeights.assign(3, weights({3, 7, 8, 9}, {1, 0, 0, 0}));
	build.BonesNames = {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8", "b9"};
	build.Faces = {face(corner(0), corner(1), corner(2))};
	CMeshGeom geom;
	geom.build(build, 1);
	ASSERT_TRUE(geom.isSkinned());
	ASSERT_EQ(geom.getNbMatrixBlock(), 1u);
	EXPECT_EQ(geom.getMatrixBlock(0).MatrixCount, 1u);
	EXPECT_EQ(geom.getBonesName(), (std::vector<std::string>{"b3"}));
	// The build changes the caller's record: ids with weight 0 are overwritten with the vertex's
	// first id.
	EXPECT_EQ(build.VertexWeights[0].MatrixId[2], 3u); // rewritten in the record
	EXPECT_EQ(paletteOf(geom.getVertexBuffer(), 0), (std::array<uint8, 4>{0, 0, 0, 0}));
}

TEST(MeshGeomBuild, AFaceOfTwelveNewBonesFitsOnlyABlockOfAtMostThree)
{
	// Face 0 brings bones 0..n-1; face 1 brings twelve others. With three held, 3 + 12 fits in 15 slots; with
	// four, face 1 opens a second block.
	for (const auto &[held, blocks] : {std::pair{3u, 1u}, std::pair{4u, 2u}})
	{
		CMeshBuildData build;
		build.FormatFlags = PosNormal | Skin;
		for (uint32 v = 0; v < 6; ++v)
			build.Vertices.emplace_back(float(v), 0.f, 0.f);
		build.VertexWeights = {weights({0, 0, 0, 0}, {1, 0, 0, 0}), weights({1, 0, 0, 0}, {1, 0, 0, 0}),
		                       held == 3 ? weights({2, 0, 0, 0}, {1, 0, 0, 0})
		                                 : weights({2, 3, 0, 0}, {.5f, .5f, 0, 0})};
		for (uint32 v = 0; v < 3; ++v)
		{
			// Vertices 3, 4 and 5 take bones 4 to 7, 8 to 11 and 12 to 15, twelve different ones
			// in all. Bone 3 is left for the case where face 0 holds four.
			const uint32 b = 4 + 4 * v;
			build.VertexWeights.push_back(weights({b, b + 1, b + 2, b + 3}, {.25f, .25f, .25f, .25f}));
		}
		for (uint32 b = 0; b < 16; ++b)
			build.BonesNames.push_back("bone" + std::to_string(b));
		build.Faces = {face(corner(0), corner(1), corner(2)), face(corner(3), corner(4), corner(5))};
		CMeshGeom geom;
		geom.build(build, 1);
		ASSERT_EQ(geom.getNbMatrixBlock(), blocks) << held;
		EXPECT_EQ(geom.getMatrixBlock(0).MatrixCount, held == 3 ? 15u : 4u);
	}
}

TEST(MeshGeomBuild, ASharedBoneKeepsItsSlotOfThePreviousBlock)
{
	// Block 0 takes bones 0..14 (A = 0 in slot 0, B = 1 in slot 1); the last face needs bone 15 (X) and opens
	// block 1, filled as B, X, A. Slot keeping makes it A, B, X and moves the palettes 0, 1, 2 to 1, 2, 0.
	CMeshBuildData build;
	build.FormatFlags = PosNormal | Skin;
	for (uint32 v = 0; v < 7; ++v)
		build.Vertices.emplace_back(float(v), float(v * v), 0.f);
	build.VertexWeights = {weights({0, 1, 2, 3}, {.25f, .25f, .25f, .25f}),
	                       weights({4, 5, 6, 7}, {.25f, .25f, .25f, .25f}),
	                       weights({8, 9, 10, 11}, {.25f, .25f, .25f, .25f}),
	                       weights({0, 12, 13, 14}, {.25f, .25f, .25f, .25f}),
	                       weights({1, 0, 0, 0}, {1, 0, 0, 0}),
	                       weights({15, 0, 0, 0}, {1, 0, 0, 0}),
	                       weights({0, 0, 0, 0}, {1, 0, 0, 0})};
	for (uint32 b = 0; b < 16; ++b)
		build.BonesNames.push_back("bone" + std::to_string(b));
	// Faces 0 and 1 fill block 0: twelve bones from the first, then 12, 13 and 14 from vertex 3.
	// The corners first use the positions in ascending order, so vertex v of the buffer is
	// position v.
	build.Faces = {face(corner(0), corner(1), corner(2)), face(corner(3), corner(0), corner(1)),
	               face(corner(4), corner(5), corner(6))};
	CMeshGeom geom;
	geom.build(build, 1);

	ASSERT_EQ(geom.getNbMatrixBlock(), 2u);
	EXPECT_EQ(geom.getMatrixBlock(0).MatrixCount, 15u);
	const CMeshMatrixBlock &second = geom.getMatrixBlock(1);
	ASSERT_EQ(second.MatrixCount, 3u);
	const std::vector<std::string> &names = geom.getBonesName();
	ASSERT_EQ(names.size(), 18u); // bones 0 and 1 are listed once per block
	// MatrixId holds indexes into the geometry's own bone list, not the ids of the build record,
	// so bones are compared by name.
	EXPECT_EQ(names[second.MatrixId[0]], "bone0");
	EXPECT_EQ(names[second.MatrixId[1]], "bone1");
	EXPECT_EQ(names[second.MatrixId[2]], "bone15");
	EXPECT_EQ(std::set<uint32>(second.MatrixId, second.MatrixId + 3), (std::set<uint32>{15, 16, 17}));

	const CVertexBuffer &vb = geom.getVertexBuffer();
	ASSERT_EQ(vb.getNumVertices(), 7u);
	EXPECT_EQ(paletteOf(vb, 4), (std::array<uint8, 4>{1, 1, 1, 1}));
	EXPECT_EQ(paletteOf(vb, 5), (std::array<uint8, 4>{2, 2, 2, 2}));
	EXPECT_EQ(paletteOf(vb, 6), (std::array<uint8, 4>{0, 0, 0, 0}));
	// Vertex 3 belongs to block 0, whose palettes must not be touched when the slots of block 1
	// are reordered.
	EXPECT_EQ(paletteOf(vb, 3), (std::array<uint8, 4>{0, 12, 13, 14}));
}

TEST(MeshGeomBuild, RandomSkinsKeepEveryInfluenceInBlocksOfAtMostFifteen)
{
	std::mt19937 random(11);
	for (int round = 0; round < 10; ++round)
	{
		// There are 16 to 45 bones, always more than the fifteen one block can hold, which is why
		// at least two blocks are expected below.
		const uint32 numBones = 16 + random() % 30;
		CMeshBuildData build = gridBuild(8, 6);
		build.FormatFlags |= Skin;
		for (uint32 b = 0; b < numBones; ++b)
			build.BonesNames.push_back("bone" + std::to_string(b));
		for (size_t v = 0; v < build.Vertices.size(); ++v)
		{
			// Neighbouring vertices share bones, as a real skin does.
			const uint32 first = (uint32(v) * 3 + random() % 4) % numBones;
			build.VertexWeights.push_back(
			    weights({first, (first + 1) % numBones, (first + 2) % numBones, uint32(random() % numBones)},
			            {0.4f, 0.3f, random() % 2 ? 0.2f : 0.f, 0.1f}));
		}
		// Copied before the build, which overwrites the ids of zero weights in the record.
		const std::vector<CVertexSkinWeight> original = build.VertexWeights;
		CMeshGeom geom;
		geom.build(build, 1);
		ASSERT_TRUE(geom.isSkinned());
		EXPECT_GE(geom.getNbMatrixBlock(), 2u);

		const CVertexBuffer &vb = geom.getVertexBuffer();
		for (uint32 b = 0; b < geom.getNbMatrixBlock(); ++b)
		{
			const CMeshMatrixBlock &block = geom.getMatrixBlock(b);
			EXPECT_LE(block.MatrixCount, 15u);
			// The same bone in both blocks sits in the same slot whenever that slot exists in this one.
			if (b > 0)
			{
				// Each block lists its bones anew, so the same bone has different indexes in two
				// blocks and only the names can be matched. A slot beyond this block's count
				// cannot be kept and is not checked.
				const CMeshMatrixBlock &prev = geom.getMatrixBlock(b - 1);
				for (uint32 j = 0; j < block.MatrixCount; ++j)
					for (uint32 k = 0; k < prev.MatrixCount; ++k)
						if (geom.getBonesName()[prev.MatrixId[k]] == geom.getBonesName()[block.MatrixId[j]] &&
						    k < block.MatrixCount)
						{
							EXPECT_EQ(j, k) << round << " block " << b;
						}
			}
			// Every corner keeps its bones and weights through its palette.
			for (uint32 t : triangles(geom, b, 0))
			{
				const auto palette = paletteOf(vb, t);
				float w[4];
				std::memcpy(w, valueOf(vb, t, CVertexBuffer::Weight), sizeof(w));
				std::map<std::string, float> got, expected;
				const CVector p = positionOf(vb, t);
				// Positions in the grid are all different, so the position alone tells which
				// source vertex a buffer vertex came from.
				const size_t source =
				    size_t(std::find(build.Vertices.begin(), build.Vertices.end(), p) - build.Vertices.begin());
				for (uint32 k = 0; k < 4; ++k)
				{
					// Stops the test before a bad slot is used as an index into MatrixId.
					ASSERT_LT(palette[k], block.MatrixCount);
					got[geom.getBonesName()[block.MatrixId[palette[k]]]] += w[k];
					const CVertexSkinWeight &sw = original[source];
					// An entry of weight 0 is booked on the first bone, as the build does. Under
					// its own id it would leave a key with value 0 in the expected map, and the
					// maps would differ in their keys. Both sides add in the same order, so the
					// float sums can be compared exactly.
					expected[build.BonesNames[sw.Weights[k] == 0 ? sw.MatrixId[0] : sw.MatrixId[k]]] += sw.Weights[k];
				}
				EXPECT_EQ(got, expected);
			}
		}
	}
}

namespace
{

/// The geometry a skinned build must give, worked out the plain way: a table ordered by matrix id, every remaining
/// face examined on every walk, a remap of the slots after reordering, corners welded through an ordered set.
struct CReferenceGeom
{
	struct CBlock
	{
		std::vector<uint32> Matrices;                               // indexes into Names
		std::vector<std::pair<uint32, std::vector<uint32>>> Passes; // material, triangles as ordered for the cache
	};
	std::vector<CBlock> Blocks;
	std::vector<std::string> Names;
	/// Per vertex: its corner's position index, palette and weights (the rest is the corner's).
	std::vector<std::tuple<uint32, std::array<uint8, 4>, std::array<float, 4>>> Vertices;
	std::vector<uint32> CornerVertex; // 3 x face + corner
};

// Takes the record by value, since it rewrites ids of its own while the caller still has to pass
// the record to the real build. The steps depend on each other: share faces out to blocks, reorder
// slots, weld, then number bones and make passes. Welding must follow the reordering because
// palettes are part of the weld key.
CReferenceGeom referenceSkinnedBuild(CMeshBuildData m, uint32 numMaterials)
{
	for (CVertexSkinWeight &sw : m.VertexWeights)
		for (uint32 k = 1; k < 4; ++k)
			if (sw.Weights[k] == 0)
				sw.MatrixId[k] = sw.MatrixId[0];
	struct CInfo
	{
		// Counts the corner entries naming this matrix in faces not yet placed. At 0 no remaining
		// face needs the matrix.
		uint32 PendingUses = 0;
		bool InBlock = false;
		// Holds a meaning only while InBlock is set; it is assigned afresh when a later block
		// takes the matrix.
		uint32 Slot = 0;
	};
	std::map<uint32, CInfo> table;
	const auto matrixOf = [&](size_t f, uint32 c, uint32 k)
	{ return m.VertexWeights[m.Faces[f].Corners[c].VertexIndex].MatrixId[k]; };
	for (size_t f = 0; f < m.Faces.size(); ++f)
		for (uint32 c = 0; c < 3; ++c)
			for (uint32 k = 0; k < 4; ++k)
				++table[matrixOf(f, c, k)].PendingUses;
	std::vector<size_t> remaining(m.Faces.size());
	std::iota(remaining.begin(), remaining.end(), 0);
	std::vector<uint32> blockOf(m.Faces.size());
	std::vector<std::array<std::array<uint8, 4>, 3>> palettes(m.Faces.size());
	std::vector<std::vector<uint32>> blockIds;
	while (!remaining.empty())
	{
		// The reference stays valid for the whole round, because blockIds grows only here.
		std::vector<uint32> &ids = blockIds.emplace_back();
		for (auto &[id, info] : table)
			info.InBlock = false;
		// Walks the remaining faces until a walk places none, which closes the block. An empty
		// block always takes at least one face, since some face uses the current matrix and a face
		// has at most twelve, so the outer loop comes to an end.
		for (bool added = true; added;)
		{
			// Only finished matrices at the front are dropped; others wait until they get there.
			// An erased id is not looked up again, because a remaining face using it would have
			// kept its count above 0.
			while (!table.empty() && table.begin()->second.PendingUses == 0)
				table.erase(table.begin());
			if (table.empty())
				break;
			// The lowest unfinished id steers the walk: a face that brings new matrices is taken
			// only if it uses this one.
			const uint32 current = table.begin()->first;
			added = false;
			for (auto it = remaining.begin(); it != remaining.end();)
			{
				std::set<uint32> distinct;
				for (uint32 c = 0; c < 3; ++c)
					for (uint32 k = 0; k < 4; ++k)
						distinct.insert(matrixOf(*it, c, k));
				const auto missing =
				    std::count_if(distinct.begin(), distinct.end(), [&](uint32 id) { return !table[id].InBlock; });
				// A face whose matrices are all in the block is taken without further conditions.
				// Otherwise it must use the current matrix and fit: 3 held + 12 missing = 15
				// passes, 4 + 12 = 16 does not.
				if (missing > 0 && (!distinct.contains(current) || ids.size() + missing >= 16))
				{
					++it;
					continue;
				}
				for (uint32 c = 0; c < 3; ++c)
					for (uint32 k = 0; k < 4; ++k)
					{
						// The use is counted off for each of the twelve entries, just as it was
						// counted in, while a slot is given only at the first meeting. Slots thus
						// follow the order of corners and entries.
						CInfo &info = table[matrixOf(*it, c, k)];
						--info.PendingUses;
						if (!info.InBlock)
						{
							info.InBlock = true;
							info.Slot = uint32(ids.size());
							ids.push_back(matrixOf(*it, c, k));
						}
						palettes[*it][c][k] = uint8(info.Slot);
					}
				blockOf[*it] = uint32(blockIds.size() - 1);
				it = remaining.erase(it);
				added = true;
			}
		}
	}
	for (size_t b = 1; b < blockIds.size(); ++b)
	{
		std::vector<uint32> &ids = blockIds[b];
		// The old order is kept to translate the palettes afterwards. The previous block has
		// already had its own slots reordered, so a bone can keep its slot through a run of
		// blocks.
		const std::vector<uint32> old = ids, &previous = blockIds[b - 1];
		for (size_t j = 0; j < ids.size();)
		{
			const size_t k = size_t(std::find(previous.begin(), previous.end(), ids[j]) - previous.begin());
			// After a swap j stays, because the id just moved in needs its own check. With A and B
			// in slots 0 and 1 before, B, X, A becomes X, B, A and then A, B, X. Each swap puts
			// one id in its final slot, so the loop ends.
			if (k < previous.size() && k < ids.size() && k != j)
				std::swap(ids[j], ids[k]);
			else
				++j;
		}
		for (size_t f = 0; f < m.Faces.size(); ++f)
			if (blockOf[f] == b)
				for (auto &palette : palettes[f])
					for (uint8 &slot : palette)
						slot = uint8(std::find(ids.begin(), ids.end(), old[slot]) - ids.begin());
	}

	// The weld's order: position index, normal, the set's U, V, W, then palette and weights.
	using CKey =
	    std::tuple<sint32, float, float, float, float, float, float, std::array<uint8, 4>, std::array<float, 4>>;
	// With the palette in the key, corners equal in all else stay apart when their blocks hold the
	// bones in different slots.
	std::map<CKey, uint32> welded;
	CReferenceGeom ref;
	for (size_t f = 0; f < m.Faces.size(); ++f)
		for (uint32 c = 0; c < 3; ++c)
		{
			const CBuildCorner &bc = m.Faces[f].Corners[c];
			std::array<float, 4> w;
			std::copy(m.VertexWeights[bc.VertexIndex].Weights, m.VertexWeights[bc.VertexIndex].Weights + 4, w.begin());
			const CKey key{sint32(bc.VertexIndex),
			               bc.Normal.x,
			               bc.Normal.y,
			               bc.Normal.z,
			               bc.TexCoords[0].U,
			               bc.TexCoords[0].V,
			               bc.TexCoords[0].W,
			               palettes[f][c],
			               w};
			// The number offered is the current vertex count and is used only for a new key, so
			// vertices are numbered by first use.
			const auto [it, added] = welded.try_emplace(key, uint32(ref.Vertices.size()));
			if (added)
				ref.Vertices.emplace_back(bc.VertexIndex, palettes[f][c], w);
			ref.CornerVertex.push_back(it->second);
		}

	uint32 counter = 0;
	for (size_t b = 0; b < blockIds.size(); ++b)
	{
		CReferenceGeom::CBlock &block = ref.Blocks.emplace_back();
		// Starts empty for each block while the counter runs on, so a bone used by two blocks is
		// named twice, under two indexes.
		std::map<uint32, uint32> index;
		for (uint32 id : blockIds[b])
		{
			const auto [it, added] = index.try_emplace(id, counter);
			if (added)
			{
				ref.Names.push_back(m.BonesNames[id]);
				++counter;
			}
			block.Matrices.push_back(it->second);
		}
		for (uint32 material = 0; material < numMaterials; ++material)
		{
			CRenderPrimitiveBlock triangles;
			for (size_t f = 0; f < m.Faces.size(); ++f)
				if (blockOf[f] == b && m.Faces[f].MaterialId == sint32(material))
					triangles.addTriangle(ref.CornerVertex[3 * f], ref.CornerVertex[3 * f + 1],
					                      ref.CornerVertex[3 * f + 2]);
			if (triangles.getNumTriangles() == 0)
				continue;
			// The order within a pass comes from the library's own function, so the comparison
			// covers which triangles go in and in what order, not the quality of the ordering.
			optimizeTriangleOrder(triangles, triangles, CMeshGeom::TriangleCacheSize);
			block.Passes.emplace_back(
			    material, std::vector<uint32>(triangles.getTriangleData(),
			                                  triangles.getTriangleData() + 3 * triangles.getNumTriangles()));
		}
	}
	return ref;
}

} // namespace

TEST(MeshGeomBuild, SkinnedBuildsGiveTheBlocksPalettesAndVerticesOfThePlainAlgorithm)
{
	// Few bones and many (above 64), local skins and scattered ones, shared and repeated corners, two materials.
	struct CCase
	{
		uint32 Bones, Spread, Vertices, Faces;
	};
	for (const CCase &test :
	     {CCase{12, 4, 40, 150}, CCase{40, 6, 300, 900}, CCase{150, 10, 400, 1200}, CCase{300, 300, 200, 400}})
	{
		std::mt19937 random(test.Bones);
		CMeshBuildData build;
		build.FormatFlags = PosNormal | CVertexBuffer::TexCoord0Flag | Skin;
		for (uint32 b = 0; b < test.Bones; ++b)
			build.BonesNames.push_back("bone" + std::to_string(b));
		for (uint32 v = 0; v < test.Vertices; ++v)
		{
			build.Vertices.emplace_back(float(v % 17), float(v / 17), 0.f);
			// Rises from 0 to just below the bone count along the vertices, so neighbours share
			// bones. With 40 bones, 300 vertices and a spread of 6, vertex 150 has base 20 and
			// picks from 20 to 25.
			const uint32 base = v * test.Bones / test.Vertices;
			const auto bone = [&] { return (base + uint32(random() % test.Spread)) % test.Bones; };
			// The four picks may repeat a bone, and the second and fourth weights are sometimes 0,
			// which brings in the rewriting of unused ids.
			build.VertexWeights.push_back(
			    weights({bone(), bone(), bone(), bone()},
			            {0.5f, random() % 3 ? 0.25f : 0.f, 0.125f, random() % 2 ? 0.125f : 0.f}));
		}
		for (uint32 f = 0; f < test.Faces; ++f)
		{
			const uint32 near = uint32(random() % test.Vertices);
			const auto pick = [&]
			{
				// Picks among six vertices in a row, so a face can use one vertex twice. U and W
				// are 0 or 1, which gives up to four variants of a vertex for the weld to keep
				// apart.
				CBuildCorner c =
				    corner((near + uint32(random() % 6)) % test.Vertices, CVector::K, float(random() % 2), 0.f);
				c.TexCoords[0].W = float(random() % 2);
				return c;
			};
			build.Faces.push_back(face(pick(), pick(), pick(), sint32(random() % 2)));
		}
		const CReferenceGeom ref = referenceSkinnedBuild(build, 2);

		CMeshGeom geom;
		geom.build(build, 2);
		SCOPED_TRACE(test.Bones);
		// The counts are asserted, not just expected, because the loops below use the same indexes
		// on the reference.
		ASSERT_EQ(geom.getNbMatrixBlock(), ref.Blocks.size());
		EXPECT_EQ(geom.getBonesName(), ref.Names);
		for (uint32 b = 0; b < geom.getNbMatrixBlock(); ++b)
		{
			const CMeshMatrixBlock &block = geom.getMatrixBlock(b);
			EXPECT_EQ(std::vector<uint32>(block.MatrixId, block.MatrixId + block.MatrixCount), ref.Blocks[b].Matrices);
			ASSERT_EQ(geom.getNbRenderPass(b), ref.Blocks[b].Passes.size());
			for (uint32 p = 0; p < geom.getNbRenderPass(b); ++p)
			{
				EXPECT_EQ(geom.getRenderPassMaterial(b, p), ref.Blocks[b].Passes[p].first);
				EXPECT_EQ(triangles(geom, b, p), ref.Blocks[b].Passes[p].second);
			}
		}
		const CVertexBuffer &vb = geom.getVertexBuffer();
		ASSERT_EQ(vb.getNumVertices(), ref.Vertices.size());
		for (uint32 v = 0; v < vb.getNumVertices(); ++v)
		{
			const auto &[position, palette, w] = ref.Vertices[v];
			EXPECT_EQ(positionOf(vb, v), build.Vertices[position]);
			EXPECT_EQ(paletteOf(vb, v), palette);
			std::array<float, 4> got;
			std::memcpy(got.data(), valueOf(vb, v, CVertexBuffer::Weight), sizeof(got));
			EXPECT_EQ(got, w);
		}
		ASSERT_EQ(build.CornerLinks.size(), ref.CornerVertex.size());
		for (size_t i = 0; i < ref.CornerVertex.size(); ++i)
			EXPECT_EQ(build.CornerLinks[i].VertexId, ref.CornerVertex[i]);
	}
}
