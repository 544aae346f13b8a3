/*
 * Checks the binary form of CLodCharacterShapeBuildData in both directions against one byte
 * sequence written by hand. The same small character is the record to write and the result
 * expected from reading, so smallCharacter and smallCharacterBytes have to change together.
 * Damaged copies of those bytes must end in an exception.
 */
#include "kiv/3d/mesh/lod_character_build.h"

#include "mesh_fixtures.h"

#include "kiv/misc/stream.h"

#include <gtest/gtest.h>

namespace KVTEST
{
namespace
{

CLodCharacterShapeBuildData smallCharacter()
{
	CLodCharacterShapeBuildData build;
	build.Vertices = {CVector(1, 2, 3), CVector(-4, 5.5f, 0)};
	CVertexSkinWeight w;
	w.MatrixId[0] = 1;
	w.Weights[0] = 0.75f;
	w.MatrixId[1] = 0;
	w.Weights[1] = 0.25f;
	// The second vertex keeps the default weights, which come out as zeros in the file.
	build.SkinWeights = {w, CVertexSkinWeight()};
	build.BoneNames = {"root", "arm"};
	build.Triangles = {0, 1, 1};
	return build;
}

CBytes smallCharacterBytes()
{
	CBytes b;
	b.raw("KIV_CLODBULD", 12).u8(0);
	b.u32(2).f32(1).f32(2).f32(3).f32(-4).f32(5.5f).f32(0);
	// Four (matrix, weight) pairs per vertex, unused ones included; the loop below adds the second
	// vertex's.
	b.u32(2).u32(1).f32(0.75f).u32(0).f32(0.25f).u32(0).f32(0).u32(0).f32(0);
	for (int i = 0; i < 4; ++i)
		b.u32(0).f32(0);
	b.u32(2).str("root").str("arm");
	// The leading 3 counts indices, not triangles.
	b.u32(3).u32(0).u32(1).u32(1);
	return b;
}

TEST(LodCharacterBuild, WritesTheClodLayout)
{
	CLodCharacterShapeBuildData build = smallCharacter();
	EXPECT_EQ(writtenBytes(build), smallCharacterBytes().Data);
}

TEST(LodCharacterBuild, ReadsTheClodLayoutBack)
{
	// A record that held a bigger character keeps nothing of it.
	CLodCharacterShapeBuildData read;
	read.Vertices.resize(5);
	read.SkinWeights.resize(5);
	read.BoneNames = {"old", "older", "oldest"};
	read.Triangles = {4, 3, 2, 1, 0, 4};
	readBytes(read, smallCharacterBytes().Data);
	const CLodCharacterShapeBuildData expected = smallCharacter();
	EXPECT_EQ(read.Vertices, expected.Vertices);
	EXPECT_EQ(read.BoneNames, expected.BoneNames);
	EXPECT_EQ(read.Triangles, expected.Triangles);
	ASSERT_EQ(read.SkinWeights.size(), 2u);
	EXPECT_EQ(read.SkinWeights[0].MatrixId[0], 1u);
	EXPECT_EQ(read.SkinWeights[0].Weights[1], 0.25f);
}

TEST(LodCharacterBuild, RefusesDamagedFiles)
{
	std::vector<uint8> wrongTag = smallCharacterBytes().Data;
	wrongTag[4] = 'X'; // "CLOD" -> "XLOD"
	CLodCharacterShapeBuildData read;
	EXPECT_THROW(readBytes(read, wrongTag), EInvalidDataStream);

	std::vector<uint8> newer = smallCharacterBytes().Data;
	// Byte 12 is the version, right after the 12 tag bytes.
	newer[12] = 1;
	EXPECT_THROW(readBytes(read, newer), ENewerStream);

	// A vertex count that the rest of the file cannot hold.
	CBytes huge;
	// 0x10000000 vertices of 12 bytes would need 3 GiB, yet the data ends at the count.
	huge.raw("KIV_CLODBULD", 12).u8(0).u32(0x10000000);
	EXPECT_THROW(readBytes(read, huge.Data), EInvalidDataStream);
}

} // namespace
} // namespace KVTEST
