/*
 * Checks how a vegetable shape is built from a build record and how it passes through a stream.
 * The build tests fill a small record, call build, and read the resulting flags, vertices, indices
 * and bend weights back from the shape. The stream tests compose the expected bytes by hand around
 * one small built shape, then compare them with what the shape writes, or read them back and
 * inspect the result. Damaged variants are made by altering single bytes of that hand-made layout,
 * so their offsets depend on its field order.
 */
#include "kiv/3d/vegetation/vegetable_shape.h"

#include "../mesh/mesh_fixtures.h"

#include "kiv/misc/rgba.h"
#include "kiv/misc/stream.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace KVTEST
{
namespace
{

constexpr uint16 PosUV = CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag;

/// A record whose vertex i stands at heights[i], with texture coordinates (i, 2i) and a normal along y.
CVegetableShapeBuildData record(uint16 format, std::initializer_list<float> heights)
{
	// With a bend factor of 1, a weight taken from height is simply the vertex's share of the
	// greatest height. Tests that need another factor overwrite it before building.
	CVegetableShapeBuildData vbuild;
	vbuild.VB.setVertexFormat(format);
	vbuild.VB.setNumVertices(uint32(heights.size()));
	uint32 i = 0;
	for (const float z : heights)
	{
		vbuild.VB.setPosition(i, CVector(float(i), 0.f, z));
		// Normals are written only when the format has room for them.
		if (format & CVertexBuffer::NormalFlag)
			vbuild.VB.setNormal(i, CVector::J);
		vbuild.VB.setUV(i, 0, float(i), 2.f * float(i));
		++i;
	}
	// The triangle names vertices 0, 1 and 2, so a shorter record gets none rather than indices
	// past its end.
	if (heights.size() >= 3)
		vbuild.PB.addTriangle(0, 1, 2);
	vbuild.BendFactor = 1.f;
	return vbuild;
}

// Reads one texture coordinate of vertex v; coordinate must be 0 or 1. Stage 1 is where the built
// shape keeps its bend weight, so the bend tests read it through here as well.
float uvOf(const CVertexBuffer &vb, uint32 v, uint8 stage, int coordinate)
{
	float uv[2];
	std::memcpy(uv, valueOf(vb, v, CVertexBuffer::TexCoord0 + stage), sizeof(uv));
	return uv[coordinate];
}

TEST(VegetableShape, LightingFlagsFollowTheRecordAndTheNormals)
{
	const uint16 lit = PosUV | CVertexBuffer::NormalFlag;
	// Record flags, then what the shape keeps.
	const struct
	{
		uint16 format;
		bool lighted, precompute, doubleSided, alphaBlend, bestSided;
		bool outLighted, outPrecomputed, outAlpha, outVariant;
	} cases[] = {
	    // Without normals nothing is lit, whatever the record asks.
	    {PosUV, true, true, true, true, true, false, false, true, false},
	    {lit, true, true, true, true, true, true, true, true, true},
	    // A blended vegetable needs both faces.
	    {lit, true, true, false, true, false, true, true, false, false},
	    // Dynamic lighting and blending do not go together.
	    {lit, true, false, true, true, true, true, false, false, false},
	    {lit, false, true, true, true, true, false, false, true, false},
	};
	// Iterating by reference matters: the row number printed on failure is the distance of c from
	// the start of the array, which a copy would not give.
	for (const auto &c : cases)
	{
		CVegetableShapeBuildData vbuild = record(c.format, {0.f, 1.f, 2.f});
		vbuild.Lighted = c.lighted;
		vbuild.PrecomputeLighting = c.precompute;
		vbuild.DoubleSided = c.doubleSided;
		vbuild.AlphaBlend = c.alphaBlend;
		vbuild.BestSidedLighting = c.bestSided;
		vbuild.BendCenterMode = 1;
		CVegetableGeometry shape;
		shape.build(vbuild);
		const int row = int(&c - cases);
		EXPECT_EQ(shape.isLighted(), c.outLighted) << row;
		EXPECT_EQ(shape.hasPrecomputedLighting(), c.outPrecomputed) << row;
		EXPECT_EQ(shape.isAlphaBlended(), c.outAlpha) << row;
		EXPECT_EQ(shape.hasPrecomputedLightingVariant(), c.outVariant) << row;
		EXPECT_EQ(shape.isDoubleSided(), c.doubleSided) << row;
		EXPECT_EQ(shape.getCenterMode(), 1) << row;
		// The two formats differ only in the bit of value 2, expected only when the shape stays
		// lit. The last row supplies normals but asks for no lighting, and still expects 13, like
		// the row without normals.
		EXPECT_EQ(shape.VB.getVertexFormat(), c.outLighted ? 15 : 13) << row;
	}
}

TEST(VegetableShape, CopiesVerticesAndTriangles)
{
	// Heights equal the vertex indices, so vertex v must come back at (v, 0, v). The second
	// triangle runs 3, 2, 1 to show that index order is kept and not sorted.
	CVegetableShapeBuildData vbuild = record(PosUV | CVertexBuffer::NormalFlag, {0.f, 1.f, 2.f, 3.f});
	vbuild.PB.addTriangle(3, 2, 1);
	vbuild.Lighted = true;
	CVegetableGeometry shape;
	shape.build(vbuild);
	ASSERT_EQ(shape.VB.getNumVertices(), 4u);
	EXPECT_EQ(shape.getTriangleIndices(), (std::vector<uint32>{0, 1, 2, 3, 2, 1}));
	// One zeroed entry per vertex is expected right after a build.
	EXPECT_EQ(shape.getInstanceVertices(), std::vector<uint32>(4, 0));
	for (uint32 v = 0; v < 4; ++v)
	{
		EXPECT_EQ(positionOf(shape.VB, v), CVector(float(v), 0.f, float(v))) << v;
		CVector normal;
		std::memcpy(&normal, valueOf(shape.VB, v, CVertexBuffer::Normal), sizeof(normal));
		EXPECT_EQ(normal, CVector::J) << v;
		EXPECT_EQ(uvOf(shape.VB, v, 0, 0), float(v)) << v;
		EXPECT_EQ(uvOf(shape.VB, v, 0, 1), 2.f * float(v)) << v;
	}
}

// By height, a weight is the factor times height over the greatest height, with heights below the
// ground counting as 0. For heights 0, 1, 2 and factor 0.5, the middle vertex gets 0.5 x 1 / 2 =
// 0.25. For -1, 2, 4 and factor 1, the weights are 0, 0.5 and 1.
TEST(VegetableShape, BendWeightsGrowWithHeightOrRed)
{
	const struct
	{
		std::initializer_list<float> heights;
		float factor;
		std::vector<float> weights;
	} byHeight[] = {
	    {{0.f, 1.f, 2.f}, 0.5f, {0.f, 0.25f, 0.5f}},
	    {{0.f, 0.f, 0.f}, 0.5f, {0.f, 0.f, 0.f}},
	    {{-1.f, 2.f, 4.f}, 1.f, {0.f, 0.5f, 1.f}},
	    // Wholly below the ground the largest height stays 0, taken as 1.
	    {{-1.f, -2.f, -3.f}, 1.f, {0.f, 0.f, 0.f}},
	};
	for (const auto &c : byHeight)
	{
		CVegetableShapeBuildData vbuild = record(PosUV, c.heights);
		vbuild.BendFactor = c.factor;
		CVegetableGeometry shape;
		shape.build(vbuild);
		for (uint32 v = 0; v < 3; ++v)
		{
			EXPECT_FLOAT_EQ(uvOf(shape.VB, v, 1, 0), c.weights[v]) << int(&c - byHeight) << " vertex " << v;
			EXPECT_EQ(uvOf(shape.VB, v, 1, 1), 0.f);
		}
	}

	// Heights and colours disagree on purpose: the tallest vertex has no red and must get 0, while
	// the one on the ground has full red and gets the whole factor, 2. Red 51 gives 51 / 255 x 2 =
	// 0.4. The other channels of vertex 0 are full and must not count.
	CVegetableShapeBuildData coloured = record(PosUV | CVertexBuffer::PrimaryColorFlag, {5.f, 0.f, 1.f});
	coloured.VB.setPrimaryColor(0, CRGBA(0, 255, 255, 255));
	coloured.VB.setPrimaryColor(1, CRGBA(255, 0, 0, 0));
	coloured.VB.setPrimaryColor(2, CRGBA(51, 0, 0, 0));
	coloured.BendFactor = 2.f;
	CVegetableGeometry shape;
	shape.build(coloured);
	EXPECT_FLOAT_EQ(uvOf(shape.VB, 0, 1, 0), 0.f);
	EXPECT_FLOAT_EQ(uvOf(shape.VB, 1, 1, 0), 2.f);
	EXPECT_FLOAT_EQ(uvOf(shape.VB, 2, 1, 0), 0.4f);
}

TEST(VegetableShape, RecordWithoutTextureCoordinatesIsAsserted)
{
	CVegetableShapeBuildData vbuild;
	vbuild.VB.setVertexFormat(CVertexBuffer::PositionFlag);
	vbuild.VB.setNumVertices(1);
	vbuild.VB.setPosition(0, CVector(0, 0, 1));
	CVegetableGeometry shape;
	// Has to come before the build, which is the call expected to assert. The build must still
	// finish afterwards, keeping the vertex and leaving its texture coordinates at 0.
	expectAssertions(1);
	shape.build(vbuild);
	EXPECT_EQ(shape.VB.getNumVertices(), 1u);
	EXPECT_EQ(uvOf(shape.VB, 0, 0, 0), 0.f);
}

/// A lit, double-sided, blended vegetable of three vertices; its bytes in the `.veget` layout, with the vertex
/// buffer's own record in the middle.
struct CSmallVegetable
{
	CSmallVegetable()
	{
		CVegetableShapeBuildData vbuild = record(PosUV | CVertexBuffer::NormalFlag, {0.f, 1.f, 2.f});
		vbuild.Lighted = vbuild.PrecomputeLighting = vbuild.DoubleSided = vbuild.AlphaBlend = true;
		vbuild.BestSidedLighting = true;
		// A negative mode shows that the sign survives the unsigned 32-bit field it is stored in.
		vbuild.BendCenterMode = -2;
		shape.build(vbuild);
	}
	/// flags: lighted, double-sided, precomputed lighting, alpha blend, and the lighting variant of version 1.
	std::vector<uint8> bytes(uint8 version, const std::array<uint8, 5> &flags = {1, 1, 1, 1, 1})
	{
		CBytes b;
		b.u8(version).raw("KIV__VEGETABLE__", 16);
		b.u8(flags[0]).u8(flags[1]).u8(flags[2]).u8(flags[3]).u32(uint32(-2));
		b.bytes(writtenBytes(shape.VB));
		b.u32(3).u32(0).u32(1).u32(2);
		// The variant flag comes last, so a version 0 file simply ends after the triangle indices.
		if (version >= 1)
			b.u8(flags[4]);
		return b.Data;
	}
	CVegetableGeometry shape;
};

TEST(VegetableShape, WritesTheVegetLayoutAndReadsBothVersions)
{
	CSmallVegetable small;
	EXPECT_EQ(writtenBytes(small.shape), small.bytes(1));

	CVegetableGeometry read;
	readBytes(read, small.bytes(1));
	EXPECT_TRUE(read.isLighted() && read.isDoubleSided() && read.hasPrecomputedLighting() && read.isAlphaBlended());
	EXPECT_TRUE(read.hasPrecomputedLightingVariant());
	EXPECT_EQ(read.getCenterMode(), -2);
	EXPECT_EQ(read.getTriangleIndices(), (std::vector<uint32>{0, 1, 2}));
	// The layout has no field for these, so reading must size them from the vertex count.
	EXPECT_EQ(read.getInstanceVertices(), std::vector<uint32>(3, 0));
	EXPECT_EQ(writtenBytes(read.VB), writtenBytes(small.shape.VB));

	// Read over a shape that has the variant, a version-0 file still leaves it off.
	CVegetableGeometry old = small.shape;
	ASSERT_TRUE(old.hasPrecomputedLightingVariant());
	readBytes(old, small.bytes(0));
	EXPECT_FALSE(old.hasPrecomputedLightingVariant());
	EXPECT_TRUE(old.isLighted());
}

// Exactly one flag is set per row, so two swapped bytes would show. Reading must also keep the
// flags as stored: the last row has the variant without lighting, and must be written back
// unchanged.
TEST(VegetableShape, ReadsEachFlagFromItsOwnByteAndWritesItBack)
{
	CSmallVegetable small;
	const std::array<uint8, 5> cases[] = {
	    {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1},
	};
	for (const auto &flags : cases)
	{
		const std::vector<uint8> file = small.bytes(1, flags);
		CVegetableGeometry read;
		readBytes(read, file);
		const int row = int(&flags - cases);
		EXPECT_EQ(read.isLighted(), flags[0] == 1) << row;
		EXPECT_EQ(read.isDoubleSided(), flags[1] == 1) << row;
		EXPECT_EQ(read.hasPrecomputedLighting(), flags[2] == 1) << row;
		EXPECT_EQ(read.isAlphaBlended(), flags[3] == 1) << row;
		EXPECT_EQ(read.hasPrecomputedLightingVariant(), flags[4] == 1) << row;
		EXPECT_EQ(writtenBytes(read), file) << row;
	}
}

TEST(VegetableShape, RefusesForeignNewerAndOutOfRangeFiles)
{
	CSmallVegetable small;
	std::vector<uint8> foreign = small.bytes(1);
	// Byte 0 is the version and the 16-byte tag follows, so this changes the tag's fifth
	// character.
	foreign[5] = 'X';
	CVegetableGeometry read;
	EXPECT_THROW(readBytes(read, foreign), EInvalidDataStream);

	std::vector<uint8> newer = small.bytes(1);
	newer[0] = 2;
	EXPECT_THROW(readBytes(read, newer), ENewerStream);

	// The last triangle index names vertex 3 of three.
	std::vector<uint8> beyond = small.bytes(1);
	// The last byte is the variant flag and the four before it are the final index, so this offset
	// is that index's low byte, changed from 2 to 3.
	beyond[beyond.size() - 5] = 3;
	EXPECT_THROW(readBytes(read, beyond), EInvalidDataStream);

	expectDamagedDataFails(small.bytes(1),
	                       [](IStream &s)
	                       {
		                       // A new shape for each call keeps a failed read from affecting the
		                       // next.
		                       CVegetableGeometry shape;
		                       shape.serialize(s);
		                       return true;
	                       });
}

} // namespace
} // namespace KVTEST
