/*
 * Checks progressive meshes at the level of shapes: streams that name their class, instances, and
 * slots of a multi-LOD mesh. A one-triangle geometry is wrapped in a shape stream, read back
 * through CShapeStream and compared byte for byte, or handed to a scene instance or a multi-LOD
 * build. The LOD distances are set through the instance or the multi-LOD mesh and read back from
 * the geometry beneath, which shows where they are really kept.
 */
#include "kiv/3d/mesh/mesh_mrm.h"

#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/3d/mesh/mesh_multi_lod.h"
#include "kiv/3d/register_3d.h"
#include "kiv/misc/class_registry.h"
#include "mrm_scene_fixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KV3D;
using namespace KVTEST;

namespace
{

CGeomDesc oneTriangle(uint32 material)
{
	CGeomDesc g;
	addPositions(g, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
	g.BoxCenter = {1, 1, 0};
	g.BoxHalf = {1, 1, 0};
	g.CoarsestFaces = g.FinestFaces = 1;
	CLodDesc lod;
	lod.NumVertices = 3;
	lod.Passes = {{material, {0, 1, 2}}};
	g.Lods = {lod};
	return g;
}

/// The shape stream of a progressive mesh with two materials.
std::vector<uint8> shapeStream(const CGeomDesc &geometry)
{
	CMeshMRM base;
	CMeshBaseBuildData build;
	// Two materials make 0 and 1 the valid pass indices, the limit that the refusal test below
	// crosses with 2.
	build.Materials.resize(2);
	base.buildFromBaseData(build);
	CMemStream baseBytes(false);
	base.serializeMeshBase(baseBytes);

	CBytes b;
	// The class name precedes the object's data because the reader must create the object before
	// it can load the mesh base and then the geometry.
	b.raw("SHAP", 4).u64(1).str("CMeshMRM").u8(0);
	b.raw(baseBytes.getBuffer(), baseBytes.getLength());
	b.bytes(geomStream(geometry));
	return b.Data;
}

IShape *readShape(const std::vector<uint8> &bytes)
{
	CMemStream in(true);
	in.fill(bytes.data(), uint32(bytes.size()));
	CShapeStream stream;
	stream.serialize(in);
	return stream.getShape();
}

using MeshMRM = CMrmScene;

} // namespace

TEST_F(MeshMRM, ShapeStreamsReadByClassNameAndWriteBack)
{
	// Objects are created by class name, so the classes must be registered before createObject or
	// any shape stream is used.
	register3dStreamableClasses();
	for (const char *name : {"CMeshMRM", "CMeshMRMGeom"})
	{
		std::unique_ptr<IClassable> object(CClassRegistry::createObject(name));
		ASSERT_NE(object, nullptr) << name;
		EXPECT_EQ(object->getClassName(), name);
	}

	const std::vector<uint8> bytes = shapeStream(oneTriangle(1));
	CCountedPtr<IShape> shape = readShape(bytes);
	// The stream yields a plain IShape; the cast proves that the name in it produced the right
	// class.
	auto *mrm = dynamic_cast<CMeshMRM *>(shape.getPtr());
	ASSERT_NE(mrm, nullptr);
	EXPECT_EQ(mrm->getNbMaterial(), 2u);
	EXPECT_EQ(mrm->getMRMGeom().getNbLod(), 1u);
	CAxisBox box;
	mrm->getAABBox(box);
	EXPECT_EQ(box.Center, CVector(1, 1, 0));
	EXPECT_EQ(box.HalfSize, CVector(1, 1, 0));

	CMemStream out(false);
	CShapeStream(mrm).serialize(out);
	EXPECT_EQ(std::vector<uint8>(out.getBuffer(), out.getBuffer() + out.getLength()), bytes);
}

TEST_F(MeshMRM, APassOfAMaterialTheShapeLacksIsRefused)
{
	register3dStreamableClasses();
	EXPECT_THROW(readShape(shapeStream(oneTriangle(2))), EInvalidDataStream);
}

TEST_F(MeshMRM, InstancesForwardTheirLodOperationsToTheShape)
{
	CCountedPtr<CMeshMRM> shape = shapeOf(geomStream(oneTriangle(0)));
	CMeshMRMInstance *mi = instanceOf(shape);
	ASSERT_NE(mi, nullptr);
	EXPECT_EQ(mi->Shape.getPtr(), shape.getPtr());
	EXPECT_EQ(mi->Materials.size(), 1u);
	EXPECT_FALSE(mi->isSkinnable());
	EXPECT_FALSE(mi->supportSkinGrouping());
	// Comparing addresses shows that the instance hands out the shape's own level detail, not a
	// copy. Distances set through one instance therefore change the shape itself.
	EXPECT_EQ(mi->getLevelDetail(), &shape->getMRMGeom().getLevelDetail());

	mi->setMRMDistances(1, 2, 3);
	EXPECT_EQ(shape->getMRMGeom().getLevelDetail().DistanceMiddle, 2.f);
	mi->setMRMDistances(3, 2, 1);
	EXPECT_EQ(shape->getMRMGeom().getLevelDetail().DistanceMiddle, 2.f);
	// Coarsest and finest counts are both 1, so the count at distance 0 is 1 as well.
	EXPECT_EQ(shape->getNumTriangles(0.f), 1.f);

	// Drawn with the polygon count that load balancing granted.
	shape->render(&driver, mi, true);
	ASSERT_EQ(driver.Draws.size(), 1u);
	EXPECT_EQ(driver.Draws[0].Triangles, (std::vector<uint32>{0, 1, 2}));
}

TEST(MeshMRMMultiLod, AProgressiveFirstSlotTakesTheDistances)
{
	auto *geom = new CMeshMRMGeom;
	readGeom(*geom, geomStream(oneTriangle(0)));
	CMeshMultiLodBuildData build;
	build.BaseData.Materials.resize(1);
	// The slot keeps this very geometry, so the pointer held here sees the distances set through
	// the mesh.
	build.LodMeshes.push_back({geom, 100.f, 0.f, CMeshMultiLod::CMeshSlot::Opaque});
	CMeshMultiLod multi;
	multi.build(build);
	multi.setMRMDistances(1, 2, 3);
	EXPECT_EQ(geom->getLevelDetail().DistanceFinest, 1.f);
	EXPECT_EQ(geom->getLevelDetail().DistanceCoarsest, 3.f);
	multi.setMRMDistances(1, 1, 3);
	// A middle distance equal to the finest is refused: the call with 1, 1, 3 leaves the earlier
	// middle of 2 in place instead of storing 1.
	EXPECT_EQ(geom->getLevelDetail().DistanceMiddle, 2.f);

	// A plain first slot ignores them.
	CMeshMultiLodBuildData plainBuild;
	plainBuild.BaseData.Materials.resize(1);
	plainBuild.LodMeshes.push_back({new CMeshGeom, 100.f, 0.f, CMeshMultiLod::CMeshSlot::Opaque});
	CMeshMultiLod plain;
	plain.build(plainBuild);
	EXPECT_NO_THROW(plain.setMRMDistances(1, 2, 3));
}
