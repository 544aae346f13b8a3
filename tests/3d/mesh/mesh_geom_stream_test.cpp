/*
 * Checks the binary form of a mesh geometry in both directions, against byte streams that small
 * helpers put together field by field. The helpers nest as the format does: a vertex buffer, a
 * count of matrix blocks, the blocks, the bounds and a closing byte, behind leading fields that
 * depend on the version. A good stream is read into a CMeshGeom and judged by its accessors or by
 * writing it out again. Streams with too new a version, a number out of range or other damage are
 * expected to fail.
 */
#include "kiv/3d/mesh/mesh_geom.h"

#include "kiv/3d/mesh/mesh_morpher.h"
#include "mesh_fixtures.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

using namespace KV3D;
using namespace KVTEST;

namespace
{

constexpr uint8 DefaultTypes[16] = {7, 7, 4, 4, 4, 4, 4, 4, 4, 4, 12, 12, 10, 12, 1, 1};

struct CVertexSpec
{
	CVector Position;
	uint8 Palette[4] = {0, 0, 0, 0};
};

/// A vertex buffer of positions, or of positions, weights (1, 0, 0, 0) and palettes when skinned.
void vertexBuffer(CBytes &b, const std::vector<CVertexSpec> &vertices, bool skinned)
{
	// The head takes 25 bytes and carries three versions: the buffer's 2 at offset 0, the header's
	// 1 at offset 1 and the vertex range's 1 at offset 24, right before the first vertex. The
	// flags have to match what the loop writes: 12 bytes a vertex when plain, 32 (12 + 16 + 4)
	// when skinned.
	b.u8(2).u8(1).u16(skinned ? 0x3001 : 0x0001).raw(DefaultTypes, 16).u32(uint32(vertices.size())).u8(1);
	for (const CVertexSpec &v : vertices)
	{
		b.f32(v.Position.x).f32(v.Position.y).f32(v.Position.z);
		if (skinned)
			b.f32(1).f32(0).f32(0).f32(0).raw(v.Palette, 4);
	}
}

/// One matrix block holding one pass of triangles.
void matrixBlock(CBytes &b, std::vector<uint32> ids, const std::vector<uint32> &tris, uint32 unused = 0xDEADBEEF)
{
	b.u8(0);
	const uint32 count = uint32(ids.size());
	ids.resize(16, unused); // files hold anything in the unused slots
	for (uint32 id : ids)
		b.u32(id);
	b.u32(count);
	b.u32(1).u8(0).u32(0).u8(0);
	// These three zeros are an empty list of lines, and the three after the triangles an empty
	// list of quads. A list is its primitive count, written twice, its index count and then the
	// indices, so two triangles give 2, 2, 6 and six indices.
	b.u32(0).u32(0).u32(0);
	b.u32(uint32(tris.size() / 3)).u32(uint32(tris.size() / 3)).u32(uint32(tris.size()));
	for (uint32 i : tris)
		b.u32(i);
	b.u32(0).u32(0).u32(0);
}

void bounds(CBytes &b, CVector center, CVector half)
{
	b.u8(0).f32(center.x).f32(center.y).f32(center.z).f32(half.x).f32(half.y).f32(half.z);
}

const std::vector<CVertexSpec> Triangle = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};

// The result is compared byte for byte with what CMeshGeom writes, so the 16 matrix slots are
// filled with 0 instead of the helper's default: the writer puts 0 into the slots it does not use.
std::vector<uint8> triangleGeometry()
{
	CBytes b;
	b.u8(4).u32(0).u64(0).u8(0).u32(0);
	vertexBuffer(b, Triangle, false);
	b.u32(1);
	matrixBlock(b, {}, {0, 1, 2}, 0);
	bounds(b, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0});
	b.u8(0);
	return b.Data;
}

} // namespace

TEST(MeshGeomStream, WritesTheHandBuiltForm)
{
	CMeshBuildData build;
	build.FormatFlags = CVertexBuffer::PositionFlag;
	build.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
	build.Faces = {face(corner(0), corner(1), corner(2))};
	CMeshGeom geom;
	geom.build(build, 1);
	EXPECT_EQ(writtenBytes(geom), triangleGeometry());

	CMeshGeom back;
	readBytes(back, triangleGeometry());
	EXPECT_EQ(writtenBytes(back), triangleGeometry());
	EXPECT_EQ(back.getBoundingBox().RadiusMax, geom.getBoundingBox().RadiusMax);
	EXPECT_TRUE(back.canRenderInMeshBlock());
	EXPECT_FALSE(back.isBoneIdComputed());
}

TEST(MeshGeomStream, RefusesEveryPartNewerThanItWrites)
{
	// Where each version sits in the one-triangle geometry: the geometry's own, then, after 13 bytes of names,
	// program and morpher, the vertex buffer's three, then the block, its pass, the pass's primitives and the bounds.
	const struct
	{
		const char *What;
		size_t At;
		uint8 Version;
	} cases[] = {
	    {"geometry", 0, 5},      {"vertex buffer", 18, 3}, {"vertex header", 19, 2},    {"vertex range", 42, 2},
	    {"matrix block", 83, 1}, {"render pass", 156, 1},  {"primitive block", 161, 1}, {"bounds", 210, 1},
	};
	const std::vector<uint8> good = triangleGeometry();
	// The offsets in the table hold for this exact layout, so a change of size stops the test
	// here. The bounds, for example, start at 210 and take 1 + 24 bytes, and the closing byte at
	// 235 makes 236.
	ASSERT_EQ(good.size(), 236u);
	for (const auto &c : cases)
	{
		std::vector<uint8> bytes = good;
		// The offset must hold the version one below the refused one; otherwise the raised byte
		// would belong to some other field and the exception would prove nothing.
		ASSERT_EQ(bytes[c.At], c.Version - 1) << c.What;
		bytes[c.At] = c.Version;
		CMeshGeom geom;
		EXPECT_THROW(readBytes(geom, bytes), ENewerStream) << c.What;
	}
}

TEST(MeshGeomStream, BuiltGridsComeBackEqual)
{
	CMeshBuildData build = gridBuild(6, 5);
	build.FormatFlags |= CVertexBuffer::PrimaryColorFlag;
	CMeshGeom geom;
	geom.build(build, 1);
	const std::vector<uint8> bytes = writtenBytes(geom);
	CMeshGeom back;
	readBytes(back, bytes);
	EXPECT_EQ(writtenBytes(back), bytes);
	EXPECT_EQ(back.getRenderPassPrimitiveBlock(0, 0), geom.getRenderPassPrimitiveBlock(0, 0));
	EXPECT_EQ(back.clipsAgainstBox(), geom.clipsAgainstBox());
	EXPECT_EQ(back.canRenderInMeshBlock(), geom.canRenderInMeshBlock());
}

TEST(MeshGeomStream, ReadsEveryOlderVersion)
{
	// Version 0 and 1 store triangles out of cache order and are reordered on reading; 2 keeps them.
	const std::vector<CVertexSpec> eight = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{1, 1, 0}},
	                                        {{2, 0, 0}}, {{3, 0, 0}}, {{4, 0, 0}}, {{5, 0, 0}}};
	// The first and last triangles share the vertices 1 and 2, so reordering brings 2, 1, 3 up
	// behind 0, 1, 2 and leaves the unconnected 5, 6, 7 for the end. The corner order inside a
	// triangle is kept.
	const std::vector<uint32> stored = {0, 1, 2, 5, 6, 7, 2, 1, 3};
	for (uint8 version : {0, 1, 2, 3})
	{
		CBytes b;
		b.u8(version);
		// From version 3 on, a 64-bit field stands in front of the morpher, which is stored from
		// version 1 on; version 0 goes straight to the vertex buffer.
		if (version >= 3)
			b.u64(0);
		if (version >= 1)
			b.u8(0).u32(0);
		vertexBuffer(b, eight, false);
		b.u32(1);
		matrixBlock(b, {}, stored);
		bounds(b, {2.5f, 0.5f, 0}, {2.5f, 0.5f, 0});
		b.u8(0);
		CMeshGeom geom;
		readBytes(geom, b.Data);
		const CRenderPrimitiveBlock &p = geom.getRenderPassPrimitiveBlock(0, 0);
		const std::vector<uint32> tris(p.getTriangleData(), p.getTriangleData() + 9);
		const std::vector<uint32> expected = version < 2 ? std::vector<uint32>{0, 1, 2, 2, 1, 3, 5, 6, 7} : stored;
		EXPECT_EQ(tris, expected) << int(version);
		EXPECT_EQ(geom.isBoneIdComputed(), true) << int(version); // before version 4, ids are bone ids
	}
}

TEST(MeshGeomStream, OldSkinnedFilesListTheirBoneIds)
{
	// The same two blocks in version 3, whose ids are skeleton bone ids, and in version 4, whose ids index the names
	// stored first: only the older one lists the ids that its blocks use.
	const std::vector<std::string> names = {"b0", "b1", "b2", "b3",  "b4",  "b5", "b6",
	                                        "b7", "b8", "b9", "b10", "b11", "b12"};
	for (uint8 version : {3, 4})
	{
		CBytes b;
		b.u8(version);
		if (version >= 4)
		{
			b.u32(uint32(names.size()));
			for (const std::string &name : names)
				b.str(name);
		}
		b.u64(0).u8(0).u32(0);
		vertexBuffer(b, {{{0, 0, 0}, {0, 0, 0, 0}}, {{1, 0, 0}, {1, 1, 1, 1}}, {{0, 1, 0}, {0, 0, 0, 0}}}, true);
		b.u32(2);
		// The blocks share id 3 and the first gives its ids in descending order, so the expected
		// 3, 7, 12 also shows that the list is sorted and free of duplicates. With 13 names, 12 is
		// the last valid index in version 4.
		matrixBlock(b, {7, 3}, {0, 1, 2});
		matrixBlock(b, {3, 12}, {0, 1, 2});
		bounds(b, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0});
		b.u8(1);
		CMeshGeom geom;
		readBytes(geom, b.Data);
		EXPECT_TRUE(geom.isSkinned()) << int(version);
		EXPECT_EQ(geom.isBoneIdComputed(), version < 4) << int(version);
		const std::vector<sint32> listed = version < 4 ? std::vector<sint32>{3, 7, 12} : std::vector<sint32>{};
		EXPECT_EQ(geom.getSkinBoneIds(), listed) << int(version);
		EXPECT_EQ(geom.getBonesName(), version < 4 ? std::vector<std::string>{} : names) << int(version);
		EXPECT_EQ(geom.getMatrixBlock(1).MatrixId[1], 12u) << int(version);
		EXPECT_FALSE(geom.canRenderInMeshBlock()) << int(version);
	}
}

TEST(MeshGeomStream, AReadKeepsNothingOfWhatTheGeometryHeldBefore)
{
	// A skinned geometry with bone names and a blend shape, then a version-0 file of one plain triangle.
	CMeshBuildData build = gridBuild(1, 1);
	build.FormatFlags |= CVertexBuffer::PaletteSkinFlag;
	CVertexSkinWeight sw;
	sw.MatrixId[0] = 1;
	sw.Weights[0] = 1.f;
	build.VertexWeights.assign(build.Vertices.size(), sw);
	build.BonesNames = {"root", "arm"};
	CMorphTarget target;
	target.Name = "smile";
	target.VertexIndices = {0};
	target.PositionDeltas = {{0, 0, 1}};
	build.MorphTargets = {target};
	CMeshGeom geom;
	geom.build(build, 1);
	ASSERT_TRUE(geom.isSkinned());
	ASSERT_TRUE(geom.getMorpher().hasBlendShapes());

	CBytes b;
	// Version 0 stores no bone names, program or morpher, so a read that overwrote just the stored
	// fields would leave "arm" and "smile" in place.
	b.u8(0);
	vertexBuffer(b, Triangle, false);
	b.u32(1);
	matrixBlock(b, {}, {0, 1, 2}, 0);
	bounds(b, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0});
	b.u8(0);
	readBytes(geom, b.Data);
	EXPECT_FALSE(geom.isSkinned());
	EXPECT_TRUE(geom.getBonesName().empty());
	EXPECT_TRUE(geom.getSkinBoneIds().empty());
	EXPECT_FALSE(geom.getMorpher().hasBlendShapes());
	EXPECT_EQ(geom.getVertexProgram(), nullptr);
	EXPECT_EQ(geom.getVertexBuffer().getNumVertices(), 3u);
	EXPECT_TRUE(geom.canRenderInMeshBlock());
}

TEST(MeshGeomStream, AQuadCountsAsTwoTrianglesAndALineAsOne)
{
	CBytes b;
	b.u8(4).u32(0).u64(0).u8(0).u32(0);
	vertexBuffer(b, Triangle, false);
	b.u32(1).u8(0);
	for (int i = 0; i < 16; ++i)
		b.u32(0);
	b.u32(0).u32(1).u8(0).u32(0).u8(0);
	b.u32(1).u32(1).u32(2).u32(0).u32(1);               // a line
	b.u32(1).u32(1).u32(3).u32(0).u32(1).u32(2);        // a triangle
	// The buffer has three vertices, so the quad repeats index 0 to stay in range. Counting gives
	// 1 + 1 + 2 = 4, the same for the arguments 0 and 1000.
	b.u32(1).u32(1).u32(4).u32(0).u32(1).u32(2).u32(0); // a quad
	bounds(b, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0});
	b.u8(0);
	CMeshGeom geom;
	readBytes(geom, b.Data);
	EXPECT_EQ(geom.getNumTriangles(0), 4.f);
	EXPECT_EQ(geom.getNumTriangles(1000), 4.f);
}

TEST(MeshGeomStream, RefusesCountsAndIndicesOutOfRange)
{
	struct CCase
	{
		const char *What;
		std::vector<uint32> Ids;
		std::vector<uint32> Tris;
		uint8 Palette;
		uint32 BoneNames;
		uint32 MatrixCount;
	};
	// Each row breaks one rule and keeps the others, so the exception can be traced to that rule.
	// With three vertices the valid indices are 0 to 2, and with one bone name the only valid id
	// is 0.
	const CCase cases[] = {
	    {"a vertex index past the buffer", {0}, {0, 1, 3}, 0, 1, 1},
	    {"a bone-name index past the names", {0, 1}, {0, 1, 2}, 0, 1, 2},
	    {"a palette slot past the 16 matrices", {0}, {0, 1, 2}, 16, 1, 1},
	    {"a matrix count above 16", {0}, {0, 1, 2}, 0, 1, 17},
	};
	for (const CCase &c : cases)
	{
		CBytes b;
		b.u8(4).u32(c.BoneNames);
		for (uint32 i = 0; i < c.BoneNames; ++i)
			b.str("bone");
		b.u64(0).u8(0).u32(0);
		vertexBuffer(b, {{{0, 0, 0}, {0, 0, 0, 0}}, {{1, 0, 0}, {c.Palette, 0, 0, 0}}, {{0, 1, 0}, {0, 0, 0, 0}}},
		             true);
		b.u32(1);
		CBytes block;
		matrixBlock(block, c.Ids, c.Tris);
		// The helper derives the count from the ids, so the wanted one is patched in behind the
		// version byte and the 16 ids of 4 bytes. Building the block apart keeps that offset at
		// 65, whatever the bone names take up. In the first three rows the patch writes the value
		// already there.
		std::memcpy(block.Data.data() + 1 + 64, &c.MatrixCount, 4);
		b.bytes(block.Data);
		bounds(b, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0});
		b.u8(1);
		CMeshGeom geom;
		EXPECT_THROW(readBytes(geom, b.Data), EInvalidDataStream) << c.What;
	}
}

TEST(MeshGeomStream, DamagedGeometriesEndInStreamErrors)
{
	CMeshBuildData build = gridBuild(3, 2);
	CMeshGeom geom;
	geom.build(build, 1);
	expectDamagedDataFails(writtenBytes(geom),
	                       [](IStream &s)
	                       {
		                       // A new geometry for each attempt, so nothing read from one damaged
		                       // stream can carry over to the next.
		                       CMeshGeom read;
		                       read.serialize(s);
		                       return true;
	                       });
}
