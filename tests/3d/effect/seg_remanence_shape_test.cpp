/*
 * Checks the ribbon shape's defaults, the vertex grid and triangles it builds, the material it
 * prepares and its stream form. Setters mark the geometry or material as touched, and
 * buildGeometry or prepareMaterial must run before the result is inspected and the mark is gone.
 * For the stream, shapeBytes lays out by hand the bytes that a shape configured by setUpSmallShape
 * must write, and the same bytes are read back into shapes with other contents. Whole shape files
 * go through CShapeStream instead, after the streamable classes are registered.
 */
#include "kiv/3d/effect/seg_remanence_shape.h"

#include "kiv/3d/material/animated_material.h"
#include "kiv/3d/register_3d.h"
#include "kiv/misc/exception.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// The shape's stream form, version 1 unless told, with a default material and the body of the animated material
/// when one is given.
std::vector<uint8> shapeBytes(uint32 slices, const std::vector<CVector> &corners, uint8 version = 1, float rollup = 2.f,
                              const std::vector<uint8> &animated = {})
{
	// The material's bytes come from its own writer, so only the shape's fields are spelled out by
	// hand here.
	CMaterial material;
	CBytes b;
	b.u8(version).u32(slices).f32(0.25f).u32(uint32(corners.size()));
	for (const CVector &c : corners)
		b.f32(c.x).f32(c.y).f32(c.z);
	b.bytes(writtenBytes(material));
	b.u8(0).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6); // box version, centre, half size
	b.u8(0);                                           // no texture shifting
	if (animated.empty())
		b.u64(0); // no animated material
	else
		b.u64(1).bytes(animated); // the stream's first object, so number 1
	// Version 0 ends before the ratio, and a shape read from it gets 1.
	if (version >= 1)
		b.f32(rollup);
	return b.Data;
}

const std::vector<CVector> corners = {CVector(0, 0, -1), CVector(0, 0, 1.5f)};

/// The shape that shapeBytes (4, corners) describes.
void setUpSmallShape(CSegRemanenceShape &shape)
{
	shape.setNumCorners(2);
	shape.setCorner(0, corners[0]);
	shape.setCorner(1, corners[1]);
	shape.setNumSlices(4);
	shape.setSliceTime(0.25f);
	shape.setRollupRatio(2.f);
	shape.setTextureShifting(false);
	shape.setBBox(CAxisBox(CVector(1, 2, 3), CVector(4, 5, 6)));
}

} // namespace

TEST(SegRemanenceShape, NewShapeHasTwoCornersAndReportsTwoTrianglesPerSlice)
{
	CSegRemanenceShape shape;
	EXPECT_EQ(shape.getNumCorners(), 2u);
	EXPECT_EQ(shape.getCorner(1), CVector(0, 0, 0));
	EXPECT_EQ(shape.getNumSlices(), 8u);
	EXPECT_FLOAT_EQ(shape.getSliceTime(), 0.05f);
	EXPECT_FLOAT_EQ(shape.getRollupRatio(), 1.f);
	EXPECT_TRUE(shape.getTextureShifting());
	CAxisBox box;
	shape.getAABBox(box);
	EXPECT_EQ(box.HalfSize, CVector(3, 3, 3));

	// Eight slices need nine rows of vertices, and each slice has two triangles between
	// neighbouring corners: 3 corners give 8 x 2 x 2 = 32 triangles and 9 x 3 = 27 vertices.
	struct
	{
		uint Corners;
		uint Drawn;
	} cases[] = {{2, 16}, {3, 32}, {5, 64}};
	for (const auto &c : cases)
	{
		shape.setNumCorners(c.Corners);
		shape.buildGeometry();
		EXPECT_EQ(shape.getPrimitiveBlock().getNumTriangles(), c.Drawn) << c.Corners;
		EXPECT_EQ(shape.getVertexBuffer().getNumVertices(), 9 * c.Corners) << c.Corners;
		// The reported count ignores the corners: it stays at 8 x 2 = 16 even when 64 triangles
		// are built.
		EXPECT_FLOAT_EQ(shape.getNumTriangles(100.f), 16.f) << c.Corners;
	}
}

TEST(SegRemanenceShape, GeometryFollowsCornersAndSlices)
{
	CSegRemanenceShape shape;
	shape.setNumCorners(3);
	shape.setNumSlices(2);
	shape.buildGeometry();
	EXPECT_FALSE(shape.isGeomTouched());

	// Rows of 3 vertices, one per corner: 0 1 2 / 3 4 5 / 6 7 8.
	const std::vector<uint32> expected = {0, 4, 3, 0, 1, 4, 1, 5, 4, 1, 2, 5, 3, 7, 6, 3, 4, 7, 4, 8, 7, 4, 5, 8};
	// The quad at vertex a gives the triangles (a, a + 4, a + 3) and (a, a + 1, a + 4), since the
	// next row starts 3 further. The quads of one slice come before those of the next.
	const CRenderPrimitiveBlock &pb = shape.getPrimitiveBlock();
	ASSERT_EQ(pb.getNumTriangles(), 8u);
	EXPECT_EQ(std::vector<uint32>(pb.getTriangleData(), pb.getTriangleData() + 24), expected);

	CVertexBuffer &vb = shape.getVertexBuffer();
	EXPECT_EQ(vb.getVertexFormat(), 0x0005);
	const float uv[9][2] = {{0, 0}, {0.5f, 0}, {1, 0}, {0, 0.5f}, {0.5f, 0.5f}, {1, 0.5f}, {0, 1}, {0.5f, 1}, {1, 1}};
	// u runs across the corners and v along the slices: vertex 5 is row 1, corner 2, so u = 2 / 2
	// = 1 and v = 1 / 2.
	for (uint i = 0; i < 9; ++i)
	{
		const float *p = static_cast<const float *>(vb.getUVPointer(i, 0));
		EXPECT_FLOAT_EQ(p[0], uv[i][0]) << i;
		EXPECT_FLOAT_EQ(p[1], uv[i][1]) << i;
	}

	// A change of slices rebuilds; a change of slice time does not.
	shape.setSliceTime(0.1f);
	EXPECT_FALSE(shape.isGeomTouched());
	shape.setNumSlices(4);
	EXPECT_TRUE(shape.isGeomTouched());
	shape.buildGeometry();
	EXPECT_EQ(shape.getPrimitiveBlock().getNumTriangles(), 16u);
	// The reference taken before the rebuild still shows the shape's buffer, now with 5 rows of 3
	// vertices.
	EXPECT_EQ(vb.getNumVertices(), 15u);
}

TEST(SegRemanenceShape, PreparedMaterialIsUnlitTwoSidedWithSlidingTexture)
{
	CSegRemanenceShape shape;
	CMaterial material;
	// Lighting is on with colours and a shininess that differ from the expected ones, so the
	// checks below pass only if preparing replaces them.
	material.setLighting(true, CRGBA(9, 9, 9, 9), CRGBA(8, 8, 8, 8), CRGBA(7, 7, 7, 7), CRGBA(6, 6, 6, 6), 3.f);
	// Drops the marks left by setLighting, which could otherwise satisfy the flag check at the
	// end.
	material.clearTouchedFlags();
	shape.setMaterial(material);
	EXPECT_TRUE(shape.isMatTouched());
	shape.prepareMaterial();
	EXPECT_FALSE(shape.isMatTouched());

	const CMaterial &m = shape.getMaterial();
	EXPECT_TRUE(m.isUserTexMatEnabled(0));
	EXPECT_TRUE(m.getDoubleSided());
	EXPECT_FALSE(m.isLighted());
	for (CRGBA c : {m.getEmissive(), m.getAmbient(), m.getDiffuse(), m.getSpecular()})
		EXPECT_EQ(c, CRGBA(0, 0, 0, 255));
	EXPECT_FLOAT_EQ(m.getShininess(), 10.f);
	EXPECT_EQ(m.getTouchedFlags() & 0x240u, 0x240u);
}

TEST(SegRemanenceShape, StreamMatchesHandBuiltBytes)
{
	CSegRemanenceShape shape;
	setUpSmallShape(shape);
	EXPECT_EQ(writtenBytes(shape), shapeBytes(4, corners));

	// Nothing of the shape read before survives: corners, animated material.
	CSegRemanenceShape read;
	read.setNumCorners(5);
	read.setAnimatedMaterial("old");
	// Building clears the geometry mark, so finding it set after the read shows that reading sets
	// it.
	read.buildGeometry();
	readBytes(read, shapeBytes(4, corners));
	EXPECT_EQ(read.getNumCorners(), 2u);
	EXPECT_EQ(read.getAnimatedMaterial(), nullptr);
	EXPECT_EQ(read.getNumSlices(), 4u);
	EXPECT_FLOAT_EQ(read.getSliceTime(), 0.25f);
	EXPECT_FLOAT_EQ(read.getRollupRatio(), 2.f);
	EXPECT_EQ(read.getCorner(1), CVector(0, 0, 1.5f));
	EXPECT_FALSE(read.getTextureShifting());
	EXPECT_TRUE(read.isGeomTouched());
	EXPECT_TRUE(read.isMatTouched());
	CAxisBox box;
	read.getAABBox(box);
	EXPECT_EQ(box.Center, CVector(1, 2, 3));

	CSegRemanenceShape old;
	// A ratio other than the default shows that a version 0 stream resets it to 1 rather than
	// leaving it alone.
	old.setRollupRatio(5.f);
	readBytes(old, shapeBytes(4, corners, 0));
	EXPECT_FLOAT_EQ(old.getRollupRatio(), 1.f);
	EXPECT_THROW(readBytes(old, shapeBytes(4, corners, 2)), ENewerStream);
}

TEST(SegRemanenceShape, AnimatedMaterialSurvivesTheShapeFile)
{
	// The animated material follows its number, between the texture shifting flag and the roll-up ratio.
	CMaterialBase blade;
	blade.MaterialName = "blade";
	const std::vector<uint8> withBlade = shapeBytes(4, corners, 1, 2.f, writtenBytes(blade));
	CSegRemanenceShape small;
	setUpSmallShape(small);
	small.setAnimatedMaterial("blade");
	EXPECT_EQ(writtenBytes(small), withBlade);
	CSegRemanenceShape smallRead;
	readBytes(smallRead, withBlade);
	ASSERT_NE(smallRead.getAnimatedMaterial(), nullptr);
	EXPECT_EQ(smallRead.getAnimatedMaterial()->MaterialName, "blade");
	// The ratio comes right after the nested material, so a correct value means the reader
	// consumed exactly that material's bytes.
	EXPECT_FLOAT_EQ(smallRead.getRollupRatio(), 2.f);

	// The reader below is not told which class to create and has to find it from the stream, so
	// the classes are registered first.
	register3dStreamableClasses();
	CSegRemanenceShape *shape = new CSegRemanenceShape;
	CCountedPtr<IShape> keep = shape;
	shape->setNumCorners(3);
	shape->setAnimatedMaterial("blade");
	CMemStream out(false);
	CShapeStream(shape).serialize(out);

	CMemStream in(true);
	in.fill(out.getBuffer(), out.getLength());
	CShapeStream reader;
	reader.serialize(in);
	CCountedPtr<IShape> back = reader.getShape();
	auto *read = dynamic_cast<CSegRemanenceShape *>(back.getPtr());
	ASSERT_NE(read, nullptr);
	EXPECT_EQ(read->getNumCorners(), 3u);
	ASSERT_NE(read->getAnimatedMaterial(), nullptr);
	EXPECT_EQ(read->getAnimatedMaterial()->MaterialName, "blade");

	// A second animated material, and the other setters' limits, only assert.
	read->setAnimatedMaterial("again");
	// One slice is too few while two are accepted, a slice time must be above 0, and a ratio of -1
	// is out of range. With the second material that makes four assertions.
	read->setNumSlices(1);
	read->setSliceTime(0);
	read->setRollupRatio(-1);
	expectAssertions(4);
}

TEST(SegRemanenceShape, StreamsThatCannotSizeTheGeometryAreRefused)
{
	const std::vector<CVector> two = {CVector(0, 0, 0), CVector(1, 0, 0)};
	// Too few slices, a single corner, which leaves no pair to span a triangle, and a slice count
	// whose extra row would wrap to 0 in 32 bits. The setters assert on bad values, but a stream
	// must throw.
	const std::vector<uint8> refused[] = {
	    shapeBytes(1, two),
	    shapeBytes(0, two),
	    shapeBytes(8, {CVector(0, 0, 0)}),
	    shapeBytes(0xFFFFFFFFu, two),
	};
	for (const std::vector<uint8> &bytes : refused)
	{
		CSegRemanenceShape shape;
		EXPECT_THROW(readBytes(shape, bytes), EInvalidDataStream);
	}

	register3dStreamableClasses();
	CSegRemanenceShape *shape = new CSegRemanenceShape;
	CCountedPtr<IShape> keep = shape;
	shape->setAnimatedMaterial("blade");
	CMemStream out(false);
	CShapeStream(shape).serialize(out);
	expectDamagedDataFails(std::vector<uint8>(out.getBuffer(), out.getBuffer() + out.getLength()),
	                       [](IStream &s)
	                       {
		                       CShapeStream in;
		                       in.serialize(s);
		                       // Takes over the shape that was read, so it is released when the
		                       // lambda returns; the result tells whether there was one.
		                       CCountedPtr<IShape> drop = in.getShape();
		                       return drop != nullptr;
	                       });
}
