/*
 * Writes objects to chunks in memory and reads them into fresh objects, which must then show the
 * same state. Helper saved() turns an object into bytes and loadInto() feeds bytes to another
 * object's Load, whose result tells good data from bad. Damaged input is made by writing chunks by
 * hand or by cutting the end off, and must give IO_ERROR. A modifier stack comes back without its
 * modifiers, which have to be linked as references before their state can be read.
 */
#include "platform/max/chunk_io.h"
#include "platform/max/class_desc.h"
#include "platform/max/helper.h"
#include "platform/max/mesh.h"
#include "platform/max/modifier.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"
#include "platform/max/shape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

// Takes whatever type has a Save for an ISave; the bytes are returned by value, so they outlive
// the local writer.
template <class T>
std::vector<std::uint8_t> saved(T &object)
{
	ISave save;
	object.Save(&save);
	return save.bytes();
}

// The loader is given a bare pointer and a size, so the bytes must last until Load returns. A
// temporary from saved() passed straight in does, as it lives to the end of the full expression.
template <class T>
IOResult loadInto(T &object, const std::vector<std::uint8_t> &bytes)
{
	ILoad load(bytes.data(), bytes.size());
	return object.Load(&load);
}

} // namespace

TEST(ObjectFiles, ATriangleMeshLoadsBackWithItsFacesAndChannels)
{
	TriObject tri;
	Mesh &mesh = tri.GetMesh();
	mesh.setNumVerts(3);
	mesh.setVert(1, 1.0f, 2.0f, 3.0f);
	mesh.setNumFaces(1);
	mesh.faces[0].setVerts(0, 1, 2);
	// Uses the highest and the lowest of the 32 bits, so a group cut to fewer bits would show.
	mesh.faces[0].setSmGroup(0x80000001);
	mesh.faces[0].setMatID(7);
	mesh.setMapSupport(0);
	// Channels 0 and 42 are set and 1 is left out, so the file has to record which channels exist
	// and not just how many.
	mesh.setMapSupport(42);
	mesh.mapVerts(42)[2] = Point3(0.5f, 0.25f, 0.0f);

	TriObject loaded;
	ASSERT_EQ(loadInto(loaded, saved(tri)), IO_OK);
	Mesh &back = loaded.GetMesh();
	ASSERT_EQ(back.getNumVerts(), 3);
	ASSERT_EQ(back.getNumFaces(), 1);
	EXPECT_EQ(back.getVert(1), Point3(1.0f, 2.0f, 3.0f));
	EXPECT_EQ(back.faces[0].getSmGroup(), 0x80000001u);
	EXPECT_EQ(back.faces[0].getMatID(), 7);
	EXPECT_TRUE(back.mapSupport(0));
	EXPECT_FALSE(back.mapSupport(1)) << "the mesh had no texture channel";
	ASSERT_TRUE(back.mapSupport(42));
	EXPECT_EQ(back.mapVerts(42)[2], Point3(0.5f, 0.25f, 0.0f));
}

TEST(ObjectFiles, AMeshWhoseFacesNameMissingVerticesIsRefused)
{
	// One vertex, and a face that uses vertex 5.
	ISave save;
	save.BeginChunk(0x0100);
	writeValue(&save, 1);
	writeValue(&save, Point3());
	save.EndChunk();
	save.BeginChunk(0x0110);
	writeValue(&save, 1);
	const DWORD face[5] = {0, 0, 5, 1, 7};
	writeValue(&save, face);
	save.EndChunk();
	TriObject tri;
	EXPECT_EQ(loadInto(tri, save.bytes()), IO_ERROR);

	// A vertex count larger than the chunk allocates nothing and fails.
	ISave huge;
	huge.BeginChunk(0x0100);
	// The chunk holds the count and no points, so the reader has to weigh the count against the
	// bytes left before making room.
	writeValue(&huge, 0x7FFFFFFF);
	huge.EndChunk();
	EXPECT_EQ(loadInto(tri, huge.bytes()), IO_ERROR);
}

TEST(ObjectFiles, ACutMeshFails)
{
	TriObject tri;
	tri.GetMesh().setNumVerts(4);
	std::vector<std::uint8_t> bytes = saved(tri);
	// The chunk headers still state the full sizes, so the data ends before they say it does.
	bytes.resize(bytes.size() - 5);
	TriObject loaded;
	EXPECT_EQ(loadInto(loaded, bytes), IO_ERROR);
}

TEST(ObjectFiles, SplinesDummiesAndMaterialNamesLoadBack)
{
	SplineShape shape;
	Spline3D *spline = shape.NewSpline();
	// The tangent points differ from the knot's own point, so losing them in the file would change
	// GetOutVec(0) from (2, 2, 3).
	spline->AddKnot(SplineKnot(KTYPE_BEZIER, 0, Point3(1, 2, 3), Point3(0, 2, 3), Point3(2, 2, 3)));
	spline->AddKnot(SplineKnot(KTYPE_CORNER, 0, Point3(5, 0, 0), Point3(5, 0, 0), Point3(5, 0, 0)));
	spline->SetClosed();
	SplineShape shapeBack;
	ASSERT_EQ(loadInto(shapeBack, saved(shape)), IO_OK);
	ASSERT_EQ(shapeBack.SplineCount(), 1);
	EXPECT_TRUE(shapeBack.GetSpline(0)->Closed());
	EXPECT_EQ(shapeBack.GetSpline(0)->GetOutVec(0), Point3(2, 2, 3));
	EXPECT_EQ(shapeBack.GetSpline(0)->GetKnot(1).Ktype(), KTYPE_CORNER);

	DummyObject dummy;
	dummy.SetBox(Box3(Point3(-1, -2, -3), Point3(1, 2, 3)));
	DummyObject dummyBack;
	ASSERT_EQ(loadInto(dummyBack, saved(dummy)), IO_OK);
	EXPECT_EQ(dummyBack.GetBox().pmin, Point3(-1, -2, -3));

	MultiMtl multi;
	multi.SetName("walls");
	// All three slots are empty; the count has to be stored for itself.
	multi.SetNumSubMtls(3);
	MultiMtl multiBack;
	ASSERT_EQ(loadInto(multiBack, saved(multi)), IO_OK);
	EXPECT_EQ(multiBack.GetName(), "walls");
	EXPECT_EQ(multiBack.NumSubMtls(), 3);
}

TEST(ObjectFiles, AStackKeepsWhichModifiersAreSwitchedOff)
{
	IDerivedObject derived;
	auto *on = static_cast<Modifier *>(ClassDirectory::instance().FindClassByName("KivLight")->Create());
	auto *off = static_cast<Modifier *>(ClassDirectory::instance().FindClassByName("KivLight")->Create());
	derived.AddModifier(on);
	// The modifier added last takes index 0, so the disabled one is expected first and the enabled
	// one second.
	derived.AddModifier(off);
	off->DisableMod();

	IDerivedObject back;
	ASSERT_EQ(loadInto(back, saved(derived)), IO_OK);
	// The number of modifiers is known from the stack's own bytes, before a single one is linked.
	ASSERT_EQ(back.NumModifiers(), 2);
	// The file's reader links the modifiers afterwards, as references 1 and 2.
	auto *first = static_cast<Modifier *>(ClassDirectory::instance().FindClassByName("KivLight")->Create());
	auto *second = static_cast<Modifier *>(ClassDirectory::instance().FindClassByName("KivLight")->Create());
	// Neither new modifier was disabled here, so the off state found below comes from the loaded
	// stack, which passes it on when the reference is set. Reference 1 is modifier 0 and reference
	// 2 is modifier 1.
	back.ReplaceReference(1, first);
	back.ReplaceReference(2, second);
	EXPECT_FALSE(back.GetModifier(0)->IsEnabled());
	EXPECT_TRUE(back.GetModifier(1)->IsEnabled());
}
