#include "kiv/3d/mesh/mesh.h"

#include "kiv/3d/animation/animated_morph.h"
#include "kiv/3d/driver/vertex_buffer_heap.h"
#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/3d/mesh/mesh_block_manager.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/mesh/mesh_multi_lod.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"
#include "mesh_fixtures.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

using namespace KV3D;
using namespace KVTEST;

namespace
{

constexpr CClassId TestInstanceId{0x7E57, 0x1D};

CMaterial material(bool blend)
{
	CMaterial m;
	m.setBlend(blend);
	m.setAlphaTest(true);
	m.setAlphaTestThreshold(0.5f);
	return m;
}

struct MeshRender : testing::Test
{
	static void SetUpTestSuite()
	{
		CTransform::registerBasic();
		CTransformShape::registerBasic();
		CMOT::registerModel(TestInstanceId, TransformShapeId,
		                    [] { return static_cast<IModel *>(new CMeshBaseInstance); });
	}

	MeshRender()
	{
		CMeshBaseBuildData base;
		base.Materials = {material(false), material(true)};
		CMeshBuildData build = gridBuild(2, 1);
		build.Faces[1].MaterialId = 1; // pass 0 draws three triangles, pass 1 one
		mesh = new CMesh;
		mesh->build(base, build);
	}
	~MeshRender() override { scene.release(); }

	CMeshBaseInstance *instance()
	{
		auto *mi = static_cast<CMeshBaseInstance *>(scene.createModel(TestInstanceId));
		mi->Shape = mesh.getPtr();
		mesh->setupInstance(mi, &scene);
		return mi;
	}

	// The driver outlives the meshes whose hard buffers it made.
	CRecordingDriver driver;
	CScene scene;
	CCountedPtr<CMesh> mesh;
};

} // namespace

TEST_F(MeshRender, EachPassDrawsOnlyItsKindOfMaterial)
{
	CMeshBaseInstance *mi = instance();
	EXPECT_EQ(mi->getStateFlag(CTransform::IsTransparent | CTransform::IsOpaque),
	          CTransform::IsTransparent | CTransform::IsOpaque);
	mesh->render(&driver, mi, true);
	ASSERT_EQ(driver.Draws.size(), 1u);
	EXPECT_FALSE(driver.Draws[0].Material.getBlend());
	EXPECT_EQ(driver.Draws[0].Triangles.size(), 9u);
	mesh->render(&driver, mi, false);
	ASSERT_EQ(driver.Draws.size(), 2u);
	EXPECT_TRUE(driver.Draws[1].Material.getBlend());
	EXPECT_EQ(driver.Draws[1].Triangles.size(), 3u);
}

TEST_F(MeshRender, DrawsFromAHardCopyWhenTheDriverMakesOne)
{
	CMeshBaseInstance *mi = instance();
	for (bool hard : {false, true})
	{
		CRecordingDriver drv;
		drv.Caps.VertexBufferHard = hard;
		CMesh copy;
		readBytes(copy, writtenBytes(*mesh));
		copy.render(&drv, mi, true);
		ASSERT_EQ(drv.Draws.size(), 1u);
		EXPECT_EQ(drv.Draws[0].FromHardBuffer, hard);
		const CVertexBuffer &vb = copy.getGeomVertexBuffer();
		EXPECT_EQ(drv.Draws[0].position(4), positionOf(vb, 4));
		if (hard)
		{
			ASSERT_EQ(drv.hardBuffers().size(), 1u);
			EXPECT_EQ(0, std::memcmp(drv.hardBuffers()[0]->getMemory().data(), vb.getVertexData(),
			                         size_t(vb.getNumVertices()) * vb.getVertexSize()));
			copy.render(&drv, mi, true); // not stale: the same buffer, not refilled
			EXPECT_EQ(drv.hardBuffers().size(), 1u);
			EXPECT_EQ(drv.hardBuffers()[0]->getLockCount(), 1u);
		}
	}

	// A refused hard buffer: the geometry draws from its own and asks again at the next draw.
	driver.Caps.MaxHardVertices = 2;
	mesh->render(&driver, mi, true);
	EXPECT_FALSE(driver.Draws[0].FromHardBuffer);
	driver.Caps.MaxHardVertices = 1000;
	mesh->render(&driver, mi, true);
	EXPECT_TRUE(driver.Draws[1].FromHardBuffer);
}

TEST_F(MeshRender, GlobalAlphaSwitchesTheMaterialAndPutsItBack)
{
	CMeshBaseInstance *mi = instance();
	const uint32 flags = CMeshGeom::DrawOpaqueMaterials | CMeshGeom::UseGlobalAlpha | CMeshGeom::GlobalAlphaNoZWrite;
	for (bool constantColor : {true, false})
	{
		CRecordingDriver drv;
		drv.Caps.VertexBufferHard = false;
		drv.Caps.BlendConstantColor = constantColor;
		mesh->getGeometry().render(&drv, mi, 0, flags, 0.5f);
		ASSERT_EQ(drv.Draws.size(), 1u);
		const CMaterial &drawn = drv.Draws[0].Material;
		EXPECT_TRUE(drawn.getBlend());
		EXPECT_FALSE(drawn.getZWrite());
		if (constantColor)
		{
			EXPECT_EQ(drawn.getSrcBlend(), CMaterial::BlendConstantAlpha);
			EXPECT_EQ(drawn.getDstBlend(), CMaterial::BlendInvConstantAlpha);
			EXPECT_EQ(drawn.getOpacity(), 255);
			EXPECT_EQ(drv.ConstantBlendColor, CRGBA(0, 0, 0, 128));
			EXPECT_EQ(drawn.getAlphaTestThreshold(), 0.5f);
		}
		else
		{
			EXPECT_EQ(drawn.getSrcBlend(), CMaterial::BlendSrcAlpha);
			EXPECT_EQ(drawn.getOpacity(), 128);
			EXPECT_EQ(drawn.getAlphaTestThreshold(), 0.25f);
		}
		const CMaterial &after = mi->Materials[0];
		EXPECT_FALSE(after.getBlend());
		EXPECT_TRUE(after.getZWrite());
		EXPECT_EQ(after.getOpacity(), 255);
		EXPECT_EQ(after.getAlphaTestThreshold(), 0.5f);
		EXPECT_EQ(after.getSrcBlend(), CMaterial::BlendSrcAlpha);
	}
}

TEST_F(MeshRender, GlobalAlphaBytesRoundHalvesToEven)
{
	// Each alpha times 255 is a float half way between two integers: 0x1010102 x 255 = 2^32 + 254, so
	// 0x1.010102p-9 x 255 is 0.5 plus less than half a unit of its last place, 0.5 exactly; likewise 1.5, 2.5 and
	// 127.5. The geometry's global alpha and a coarse slot's blend give the same byte.
	const struct
	{
		float Alpha;
		uint8 Byte;
	} cases[] = {{0x1.010102p-9f, 0}, {0x1.818182p-8f, 2}, {0x1.414142p-7f, 2}, {0.5f, 128}, {1.f, 255}};
	CMeshBaseInstance *mi = instance();
	for (const auto &c : cases)
	{
		CRecordingDriver drv;
		drv.Caps.VertexBufferHard = false;
		drv.Caps.BlendConstantColor = true;
		mesh->getGeometry().render(&drv, mi, 0, CMeshGeom::DrawOpaqueMaterials | CMeshGeom::UseGlobalAlpha, c.Alpha);
		EXPECT_EQ(drv.ConstantBlendColor, CRGBA(0, 0, 0, c.Byte)) << c.Alpha;

		CRecordingDriver coarse;
		coarse.Caps.BlendConstantColor = true;
		CMaterial material;
		CMeshMultiLod::setupCoarseBlend(material, &coarse, CRGBA(1, 2, 3, 99), c.Alpha, false);
		EXPECT_EQ(coarse.ConstantBlendColor, CRGBA(0, 0, 0, c.Byte)) << c.Alpha;
	}
}

TEST(MeshAlphaBlend, SwitchesTouchWhatTheyChangeAndPutBackWhatTheySaved)
{
	// A blended, alpha-tested material of opacity 200, colour (10, 20, 30, 40) and factors 0 and 1, drawn with a
	// global alpha of 0.6 (byte 153). The global-alpha pair restores the blend flag; the coarse pair switches it off.
	enum TPair
	{
		GlobalAlpha,
		Coarse
	};
	const struct
	{
		TPair Pair;
		bool ConstantColor, NoZWrite;
		bool ZWrite;
		CRGBA Color;
		uint8 Opacity;
		sint32 Src, Dst;
		float Threshold;
		uint32 SetupTouched;
		bool BlendAfter;
		uint32 RestoreTouched;
	} cases[] = {
	    {GlobalAlpha, true, true, false, CRGBA(10, 20, 30, 40), 255, 8, 9, 0.5f, 0x143, true, 0x143},
	    {GlobalAlpha, false, false, true, CRGBA(10, 20, 30, 40), 153, 2, 3, 0.3f, 0x1043, true, 0x1043},
	    {Coarse, true, true, false, CRGBA(1, 2, 3, 255), 200, 8, 9, 0.5f, 0x123, false, 0x123},
	    {Coarse, false, false, true, CRGBA(1, 2, 3, 153), 200, 2, 3, 0.3f, 0x1023, false, 0x1023},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.Pair << c.ConstantColor);
		CRecordingDriver driver;
		driver.Caps.BlendConstantColor = c.ConstantColor;
		CMaterial material;
		material.resetToUnlit();
		material.setBlend(true);
		material.setAlphaTest(true);
		material.setOpacity(200);
		material.setColor(CRGBA(10, 20, 30, 40));
		material.setBlendFunc(CMaterial::BlendOne, CMaterial::BlendZero);
		material.clearTouchedFlags();

		if (c.Pair == GlobalAlpha)
			CMeshGeom::setupGlobalAlpha(material, &driver, 0.6f, 153, c.NoZWrite);
		else
			CMeshMultiLod::setupCoarseBlend(material, &driver, CRGBA(1, 2, 3, 99), 0.6f, c.NoZWrite);
		EXPECT_EQ(material.getTouchedFlags(), c.SetupTouched);
		EXPECT_TRUE(material.getBlend());
		EXPECT_EQ(material.getZWrite(), c.ZWrite);
		EXPECT_EQ(material.getColor(), c.Color);
		EXPECT_EQ(material.getOpacity(), c.Opacity);
		EXPECT_EQ(material.getSrcBlend(), c.Src);
		EXPECT_EQ(material.getDstBlend(), c.Dst);
		EXPECT_EQ(material.getAlphaTestThreshold(), c.Threshold);
		if (c.ConstantColor)
		{
			EXPECT_EQ(driver.ConstantBlendColor, CRGBA(0, 0, 0, 153));
		}

		material.clearTouchedFlags();
		if (c.Pair == GlobalAlpha)
			CMeshGeom::restoreGlobalAlpha(material, &driver, c.NoZWrite);
		else
			CMeshMultiLod::restoreCoarseBlend(material, &driver, c.NoZWrite);
		EXPECT_EQ(material.getTouchedFlags(), c.RestoreTouched);
		EXPECT_EQ(material.getBlend(), c.BlendAfter);
		EXPECT_TRUE(material.getZWrite());
		EXPECT_EQ(material.getColor(), CRGBA(10, 20, 30, 40));
		EXPECT_EQ(material.getOpacity(), 200);
		EXPECT_EQ(material.getSrcBlend(), CMaterial::BlendOne);
		EXPECT_EQ(material.getDstBlend(), CMaterial::BlendZero);
		EXPECT_EQ(material.getAlphaTestThreshold(), 0.5f);
	}
}

TEST_F(MeshRender, AGivenMaterialDrawsEveryPassFromTheGeometrysOwnBuffer)
{
	// Both passes, the blended one too, with the one material, from _VBuffer even where a hard copy could be made.
	CMeshGeom &geom = mesh->getGeometry();
	CMatrix world;
	world.setTranslation(CVector(4, 5, 6));
	CMaterial given;
	given.setColor(CRGBA(9, 8, 7, 6));
	geom.renderWithMaterial(&driver, world, given);
	ASSERT_EQ(driver.Draws.size(), 2u);
	EXPECT_EQ(driver.Draws[0].Triangles.size(), 9u);
	EXPECT_EQ(driver.Draws[1].Triangles.size(), 3u);
	for (const auto &draw : driver.Draws)
	{
		EXPECT_FALSE(draw.FromHardBuffer);
		EXPECT_EQ(draw.Material.getColor(), CRGBA(9, 8, 7, 6));
		EXPECT_EQ(draw.ModelMatrix.getPos(), CVector(4, 5, 6));
	}
	EXPECT_TRUE(driver.hardBuffers().empty());
}

TEST_F(MeshRender, ClipsBySphereThenByBox)
{
	// A 10 x 1 strip: radius 5.02, so the box test runs too.
	CMeshBuildData build = gridBuild(10, 1);
	CMeshGeom geom;
	geom.build(build, 1);
	ASSERT_TRUE(geom.clipsAgainstBox());
	CMatrix world;
	world.setIdentity();
	// Planes face outward. Everything above x = -20 is outside: the sphere test alone culls. y < 3 is outside: it
	// holds the box but not the whole sphere, so only the box test culls.
	EXPECT_FALSE(geom.clip({CPlane(1, 0, 0, 20)}, world));
	EXPECT_TRUE(geom.clip({CPlane(1, 0, 0, -8)}, world));
	EXPECT_FALSE(geom.clip({CPlane(0, -1, 0, 3)}, world));
	world.setTranslation(CVector(0, 5, 0)); // moved up, the same plane now meets the box
	EXPECT_TRUE(geom.clip({CPlane(0, -1, 0, 3)}, world));

	CMeshGeom small;
	CMeshBuildData one = gridBuild(1, 1);
	small.build(one, 1);
	ASSERT_FALSE(small.clipsAgainstBox());
	world.setIdentity();
	EXPECT_TRUE(small.clip({CPlane(0, -1, 0, 1.1f)}, world)); // the box is outside, the sphere is not
}

TEST_F(MeshRender, TheBlockManagerDrawsEveryInstanceOfAGeometryPassByPass)
{
	CMeshBlockManager manager;
	CMeshBaseInstance *a = instance(), *b = instance(), *c = instance();
	a->setPos({1, 0, 0});
	b->setPos({2, 0, 0});
	c->setPos({3, 0, 0});
	float factor = -1;
	IMeshGeom *geom = mesh->getGroupRenderGeom(a, factor);
	ASSERT_NE(geom, nullptr);
	for (CMeshBaseInstance *mi : {a, b, c})
		manager.queueInstance(geom, mi, 0);
	ASSERT_EQ(manager.getHeapBlock(0).QueuedGeoms.size(), 1u);
	ASSERT_EQ(manager.getHeapBlock(0).QueuedInstances.size(), 3u);
	EXPECT_EQ(manager.getHeapBlock(0).QueuedInstances[2].Next, 1);

	driver.Caps.VertexBufferHard = false;
	// The flush hands the traversal on to each instance's light set-up; with lighting off it sets nothing.
	CRenderTrav renderTrav;
	manager.drawQueues(&driver, &scene, &renderTrav);
	// Pass 1 is blended: only pass 0 is drawn, for the third, second and first instance.
	ASSERT_EQ(driver.Draws.size(), 3u);
	for (const auto &draw : driver.Draws)
	{
		EXPECT_FALSE(draw.Material.getBlend());
		EXPECT_EQ(draw.Triangles.size(), 9u);
	}
	EXPECT_TRUE(manager.getHeapBlock(0).QueuedGeoms.empty());
	EXPECT_TRUE(manager.getHeapBlock(0).QueuedInstances.empty());
	manager.queueInstance(geom, a, 0); // the geometry's list starts again
	EXPECT_EQ(manager.getHeapBlock(0).QueuedInstances[0].Next, -1);
}

TEST_F(MeshRender, HeapGeometriesDrawFromTheSharedBufferWithShiftedIndices)
{
	const auto built = [](uint32 width)
	{
		auto geom = std::make_unique<CMeshGeom>();
		CMeshBuildData build = gridBuild(width, 1); // (width + 1) x 2 vertices
		geom->build(build, 2);
		return geom;
	};
	const auto triangles = [](const CMeshGeom &geom, uint32 shift)
	{
		const CRenderPrimitiveBlock &p = geom.getRenderPassPrimitiveBlock(0, 0);
		std::vector<uint32> out(p.getTriangleData(), p.getTriangleData() + 3 * p.getNumTriangles());
		for (uint32 &index : out)
			index += shift;
		return out;
	};
	CRenderTrav renderTrav;
	for (bool hard : {false, true})
	{
		SCOPED_TRACE(hard);
		driver.Caps.VertexBufferHard = hard;
		driver.Draws.clear();
		CMeshBaseInstance *mi = instance();
		std::unique_ptr<CMeshGeom> a = built(2), b = built(3);
		const uint32 format = a->getVertexBuffer().getVertexFormat();
		CMeshBlockManager manager;
		auto heap = std::make_unique<CVertexBufferHeap>();
		ASSERT_TRUE(heap->init(&driver, format, 64));
		const uint32 blockId = manager.addHeapBlock(format, std::move(heap));

		manager.queueInstance(a.get(), mi, 0);
		manager.queueInstance(b.get(), mi, 0);
		EXPECT_TRUE(manager.getHeapBlock(0).QueuedGeoms.empty());
		ASSERT_EQ(manager.getHeapBlock(blockId).QueuedGeoms.size(), 2u);
		manager.drawQueues(&driver, &scene, &renderTrav);

		// a holds vertices 0..5 of the shared buffer, b the eight after them.
		ASSERT_EQ(driver.Draws.size(), 2u);
		const CMeshGeom *geoms[] = {a.get(), b.get()};
		const uint32 firsts[] = {0, 6};
		for (uint32 g = 0; g < 2; ++g)
		{
			const CRecordingDriver::CDraw &draw = driver.Draws[g];
			EXPECT_EQ(draw.FromHardBuffer, hard);
			EXPECT_EQ(draw.NumVertices, 64u);
			EXPECT_EQ(draw.Triangles, triangles(*geoms[g], firsts[g]));
			const CVertexBuffer &vb = geoms[g]->getVertexBuffer();
			for (uint32 v = 0; v < vb.getNumVertices(); ++v)
				EXPECT_EQ(draw.position(firsts[g] + v), positionOf(vb, v)) << g << " " << v;
		}

		// A dying geometry gives its slot and its range back; the next one of that size takes both.
		b.reset();
		EXPECT_EQ(manager.getHeapBlock(blockId).FreeSlots, std::vector<uint32>{1});
		EXPECT_EQ(manager.getHeapBlock(blockId).AllocatedMeshGeoms[1], nullptr);
		std::unique_ptr<CMeshGeom> c = built(3);
		manager.queueInstance(c.get(), mi, 0);
		EXPECT_TRUE(manager.getHeapBlock(blockId).FreeSlots.empty());
		EXPECT_EQ(manager.getHeapBlock(blockId).AllocatedMeshGeoms[1], c.get());
		driver.Draws.clear();
		manager.drawQueues(&driver, &scene, &renderTrav);
		ASSERT_EQ(driver.Draws.size(), 1u);
		EXPECT_EQ(driver.Draws[0].Triangles, triangles(*c, 6));

		// A full heap leaves the geometry in block 0, drawn from its own buffer.
		std::unique_ptr<CMeshGeom> big = built(40);
		manager.queueInstance(big.get(), mi, 0);
		ASSERT_EQ(manager.getHeapBlock(0).QueuedGeoms.size(), 1u);
		driver.Draws.clear();
		manager.drawQueues(&driver, &scene, &renderTrav);
		ASSERT_EQ(driver.Draws.size(), 1u);
		EXPECT_EQ(driver.Draws[0].Triangles, triangles(*big, 0));
		EXPECT_EQ(driver.Draws[0].NumVertices, 82u);
	}
}

TEST_F(MeshRender, EachInstanceDrawsItsOwnBlendOfTheTargets)
{
	// A 1 x 1 grid whose corner (1, 1) is vertex 2 of the buffer: normal along z, UV (1, 1), colour (100, 200, 0,
	// 255). One target moves it; instance a holds it at 50 %, instance b at 0 %.
	CMeshBuildData build = gridBuild(1, 1);
	build.FormatFlags |= CVertexBuffer::PrimaryColorFlag;
	for (CBuildFace &f : build.Faces)
		for (CBuildCorner &c : f.Corners)
			c.Color = CRGBA(100, 200, 0, 255);
	CMorphTarget target;
	target.PositionDeltas = {{2, -4, 6}};
	target.NormalDeltas = {{0, 2, -2}};
	target.UVDeltas = {{0.5f, -1.f}};
	target.ColorDeltas = {{0.5f, -0.5f, 0.25f, -1.f}};
	target.VertexIndices = {2};
	build.MorphTargets = {target};
	CMeshBaseBuildData base;
	base.Materials = {material(false)};
	base.MorphNames = {"smile"};
	base.DefaultMorphFactors = {0.f};
	mesh = new CMesh;
	mesh->build(base, build);
	ASSERT_EQ(positionOf(mesh->getGeomVertexBuffer(), 2), CVector(1, 1, 0));

	CMeshBaseInstance *a = instance(), *b = instance();
	static_cast<CAnimatedValueBlendable<float> *>(a->getMorphFactors()[0].getValue(CAnimatedMorph::FactorValue))
	    ->Value = 50.f;
	// Half of each delta. Colour channels: 100 / 255 + 0.25 is 163.75 / 255, 200 / 255 - 0.25 is 136.25 / 255,
	// 0 + 0.125 is 31.875 / 255 and 1 - 0.5 is 127.5 / 255, each cut to the byte below.
	const struct
	{
		CMeshBaseInstance *Instance;
		CVector Position, Normal;
		std::array<float, 2> UV;
		CRGBA Color;
	} draws[] = {
	    {a, {2, -1, 3}, {0, 1, 0}, {1.25f, 0.5f}, CRGBA(163, 136, 31, 127)},
	    {b, {1, 1, 0}, {0, 0, 1}, {1, 1}, CRGBA(100, 200, 0, 255)},
	    {a, {2, -1, 3}, {0, 1, 0}, {1.25f, 0.5f}, CRGBA(163, 136, 31, 127)},
	};
	for (const auto &d : draws)
	{
		driver.Draws.clear();
		mesh->render(&driver, d.Instance, true);
		ASSERT_EQ(driver.Draws.size(), 1u);
		const CRecordingDriver::CDraw &draw = driver.Draws[0];
		SCOPED_TRACE(d.Instance == a ? "a" : "b");
		EXPECT_TRUE(draw.FromHardBuffer);
		EXPECT_EQ(draw.position(2), d.Position);
		EXPECT_EQ(draw.vector3(2, CVertexBuffer::Normal), d.Normal);
		EXPECT_EQ(draw.uv(2, 0), d.UV);
		EXPECT_EQ(draw.color(2, CVertexBuffer::PrimaryColor), d.Color);
		// The other vertices are not moved.
		EXPECT_EQ(draw.position(3), CVector(0, 1, 0));
		EXPECT_EQ(draw.color(3, CVertexBuffer::PrimaryColor), CRGBA(100, 200, 0, 255));
	}
}
