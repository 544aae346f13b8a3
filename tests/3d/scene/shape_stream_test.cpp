/*
 * Checks the stream form of a shape: four check characters, an eight-byte identifier and, unless
 * that is 0, the class name behind its length and the object's own data. Expected bytes are
 * spelled out in full, compared with what CShapeStream writes and fed back through a memory
 * stream. Tests that read or write a named class call register3dStreamableClasses() first, since
 * reading finds the class by its name. The last test covers a shape's distance limit and needs no
 * stream.
 */
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/3d/scene/skeleton_shape.h"

#include "tests/misc/stream_bytes.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KV3D;
using KVTEST::chars;
using KVTEST::hex;
using KVTEST::operator+;

namespace
{

// The caller takes ownership of the result, as the unique_ptr below does; a failed read leaves by
// exception.
IShape *read(const std::vector<uint8> &bytes)
{
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	CShapeStream shapeStream;
	shapeStream.serialize(stream);
	return shapeStream.getShape();
}

} // namespace

TEST(ShapeStream, ANullShapeIsTheCheckWordAndAZeroIdentifier)
{
	CShapeStream empty;
	const auto bytes = KVTEST::written([&](IStream &s) { empty.serialize(s); });
	EXPECT_EQ(bytes, chars("SHAP") + hex("0000000000000000"));
	EXPECT_EQ(read(bytes), nullptr);
}

TEST(ShapeStream, RefusesAnotherCheckWordBeforeReadingOn)
{
	CMemStream stream(true);
	KVTEST::fillReading(stream, chars("SHAQ") + hex("0000000000000000"));
	CShapeStream shapeStream;
	EXPECT_THROW(shapeStream.serialize(stream), EInvalidDataStream);
	EXPECT_EQ(shapeStream.getShape(), nullptr);
	// The check word fills bytes 0 to 3, so the eight identifier bytes are still unread.
	EXPECT_EQ(stream.getPosition(), 4);
}

TEST(ShapeStream, WritesAndReadsAShapeByItsClassName)
{
	register3dStreamableClasses();
	// A skeleton of no bones, no map entries and one level of distance 0 over no bones.
	const auto body =
	    hex("0e000000") + chars("CSkeletonShape") + hex("01 00000000 00000000 01000000 00 00000000 00000000");
	CSkeletonShape empty;
	empty.build({});
	CShapeStream writer(&empty);
	EXPECT_EQ(KVTEST::written([&](IStream &s) { writer.serialize(s); }),
	          chars("SHAP") + hex("0100000000000000") + body);

	// Any identifier but 0 names an object, all eight bytes of it.
	for (const char *id : {"0100000000000000", "efcdab8967452301"})
	{
		std::unique_ptr<IShape> shape(read(chars("SHAP") + hex(id) + body));
		ASSERT_NE(shape, nullptr) << id;
		EXPECT_EQ(shape->getClassName(), "CSkeletonShape") << id;
	}

	EXPECT_THROW(read(chars("SHAP") + hex("0100000000000000") + hex("05000000") + chars("CNone")), EUnregisteredClass);
}

TEST(ShapeStream, AFailedReadLeavesTheShapePointerAsItWas)
{
	register3dStreamableClasses();
	CSkeletonShape kept;
	const std::vector<uint8> damaged[] = {
	    chars("SHAQ") + hex("0100000000000000"),
	    chars("SHAP") + hex("0100000000000000") + hex("05000000") + chars("CNone"),
	    // A skeleton cut short after its version.
	    chars("SHAP") + hex("0100000000000000") + hex("0e000000") + chars("CSkeletonShape") + hex("01"),
	};
	for (const auto &bytes : damaged)
	{
		CMemStream stream(true);
		KVTEST::fillReading(stream, bytes);
		// Starting from a real shape instead of null shows whether a failed read clears or
		// replaces the pointer.
		CShapeStream shapeStream(&kept);
		EXPECT_ANY_THROW(shapeStream.serialize(stream)) << bytes.size();
		EXPECT_EQ(shapeStream.getShape(), &kept) << bytes.size();
	}
}

TEST(Shape, StoresAnyNegativeMaximumDistanceAsNoLimit)
{
	CSkeletonShape shape;
	EXPECT_EQ(shape.getMaxDistance(), -1.f);
	const struct
	{
		float given, stored;
	} cases[] = {{-5, -1}, {0, 0}, {250, 250}};
	// Zero is stored as given, so it stays distinct from -1, while -5 becomes -1.
	for (const auto &[given, stored] : cases)
	{
		shape.setMaxDistance(given);
		EXPECT_EQ(shape.getMaxDistance(), stored) << given;
	}
}
