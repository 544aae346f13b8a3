#include "kiv/3d/mesh/mesh_geom.h"

#include "kiv/3d/mesh/mesh_morpher.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>

using namespace KV3D;
using namespace KVTEST;

namespace
{

constexpr uint32 PosNormal = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag;
constexpr uint32 Skin = CVertexBuffer::PaletteSkinFlag;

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

std::array<uint8, 4> paletteOf(const CVertexBuffer &vb, uint32 v)
{
	std::array<uint8, 4> p;
	std::memcpy(p.data(), valueOf(vb, v, CVertexBuffer::PaletteSkin), 4);
	return p;
}

} // namespace

TEST(MeshGeomBuild, WeldsEqualCornersExactlyAndNumbersVerticesByFirstUse)
{
	CMeshBuildData build;
	build.FormatFlags = PosNormal;
	build.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
	const CVector n = CVector::K;
	const CVector nextN(0.f, 0.f, std::nextafter(1.f, 2.f)); // differs in the last bit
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
	EXPECT_EQ(build.CornerLinks[7].FaceId, 2u);
	EXPECT_EQ(build.CornerLinks[7].CornerId, 1u);
}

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
		EXPECT_EQ(vb.getVertexSize(), 12u + 4u * coords);
		float uvw[3] = {};
		std::memcpy(uvw, valueOf(vb, 3, CVertexBuffer::TexCoord0), 4u * coords);
		EXPECT_EQ(uvw[0], 0.5f);
		EXPECT_EQ(uvw[1], 0.25f);
		if (coords == 3)
		{
			EXPECT_EQ(uvw[2], 1.f);
		}
	}
}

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
	EXPECT_EQ(0, std::memcmp(valueOf(vb, 0, CVertexBuffer::SecondaryColor), "\5\6\7\10", 4));
	float set1[3];
	std::memcpy(set1, valueOf(vb, 0, CVertexBuffer::TexCoord1), 12);
	EXPECT_EQ(set1[2], 0.5f);
}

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
	EXPECT_EQ(names[second.MatrixId[0]], "bone0");
	EXPECT_EQ(names[second.MatrixId[1]], "bone1");
	EXPECT_EQ(names[second.MatrixId[2]], "bone15");
	EXPECT_EQ(std::set<uint32>(second.MatrixId, second.MatrixId + 3), (std::set<uint32>{15, 16, 17}));

	const CVertexBuffer &vb = geom.getVertexBuffer();
	ASSERT_EQ(vb.getNumVertices(), 7u);
	EXPECT_EQ(paletteOf(vb, 4), (std::array<uint8, 4>{1, 1, 1, 1}));
	EXPECT_EQ(paletteOf(vb, 5), (std::array<uint8, 4>{2, 2, 2, 2}));
	EXPECT_EQ(paletteOf(vb, 6), (std::array<uint8, 4>{0, 0, 0, 0}));
	EXPECT_EQ(paletteOf(vb, 3), (std::array<uint8, 4>{0, 12, 13, 14}));
}

TEST(MeshGeomBuild, RandomSkinsKeepEveryInfluenceInBlocksOfAtMostFifteen)
{
	std::mt19937 random(11);
	for (int round = 0; round < 10; ++round)
	{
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
				const size_t source =
				    size_t(std::find(build.Vertices.begin(), build.Vertices.end(), p) - build.Vertices.begin());
				for (uint32 k = 0; k < 4; ++k)
				{
					ASSERT_LT(palette[k], block.MatrixCount);
					got[geom.getBonesName()[block.MatrixId[palette[k]]]] += w[k];
					const CVertexSkinWeight &sw = original[source];
					expected[build.BonesNames[sw.Weights[k] == 0 ? sw.MatrixId[0] : sw.MatrixId[k]]] += sw.Weights[k];
				}
				EXPECT_EQ(got, expected);
			}
		}
	}
}
