#include "kiv/3d/particle/ps_mesh.h"

#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/particle/ps_ribbon.h"
#include "kiv/3d/particle/ps_ribbon_look_at.h"
#include "kiv/3d/particle/ps_tail_dot.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/3d/scene/shape_store.h"
#include "kiv/3d/scene/transform_shape.h"
#include "kiv/misc/quat.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_rotation_fixtures.h"
#include "tests/3d/particle/ps_trail_fixtures.h"
#include "tests/3d/scene/scene_fixture.h"
#include "tests/collision/log_capture.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

using namespace KV3D;
using namespace KVTEST;

namespace
{

using TDraw = CRecordingDriver::CDraw;

void expectNear(const CVector &a, const CVector &b, const std::string &what, float tolerance = 1e-4f)
{
	EXPECT_NEAR(a.x, b.x, tolerance) << what;
	EXPECT_NEAR(a.y, b.y, tolerance) << what;
	EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

struct CGridMeshOptions
{
	uint32 W = 1, H = 1;
	float Spacing = 1.f;
	/// Face 1 takes a second material without z-write.
	bool TransparentSecondFace = false;
	/// Every corner gets this colour when its alpha is not 0.
	CRGBA Color = CRGBA(0, 0, 0, 0);
};

/// A grid of quads in the z = 0 plane (see gridBuild), one opaque material.
CMesh *gridMesh(const CGridMeshOptions &options = {})
{
	CMeshBaseBuildData base;
	base.Materials.resize(options.TransparentSecondFace ? 2 : 1);
	if (options.TransparentSecondFace)
		base.Materials[1].setZWrite(false);
	CMeshBuildData build = gridBuild(options.W, options.H, options.Spacing);
	if (options.TransparentSecondFace)
		build.Faces[1].MaterialId = 1;
	if (options.Color.A != 0)
	{
		build.FormatFlags |= CVertexBuffer::PrimaryColorFlag;
		for (CBuildFace &f : build.Faces)
			for (CBuildCorner &c : f.Corners)
				c.Color = options.Color;
	}
	auto *mesh = new CMesh;
	mesh->build(base, build);
	return mesh;
}

/// Element positions along x, 10 apart.
CVector slot(uint32 i)
{
	return CVector(10.f * float(i), 5.f, 0.f);
}

/// The rotation by angle about a unit axis (Rodrigues).
CVector rotated(const CVector &v, const CVector &axis, float angle)
{
	return v * std::cos(angle) + (axis ^ v) * std::sin(angle) + axis * ((axis * v) * (1.f - std::cos(angle)));
}

class PSMeshScene : public SceneFixture
{
protected:
	void SetUp() override
	{
		SceneFixture::SetUp();
		Scene.setShapeStore(&Store);
		Sys = std::make_unique<CDrawnSystem>(200);
		Sys->System->setScene(&Scene);
	}
	void TearDown() override
	{
		// The particles give their instances and shapes back while the scene and the store are there.
		Sys.reset();
		SceneFixture::TearDown();
	}
	/// A constraint mesh of that size on the shape, stored as "tile.shape", bound to the located.
	CPSConstraintMesh *bindTileMesh(CMesh *shape, float size)
	{
		Store.add("tile.shape", shape);
		auto *mesh = new CPSConstraintMesh;
		mesh->setShape("tile.shape");
		mesh->setSize(size);
		Sys->Located->bind(mesh);
		return mesh;
	}
	CShapeStore Store;
	std::unique_ptr<CDrawnSystem> Sys;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Scene instances

TEST_F(PSMeshScene, InstancesFollowTheirElements)
{
	Store.add("rock.shape", gridMesh());
	auto *mesh = new CPSMesh("rock.shape");
	mesh->setAngle(64.f); // a quarter turn
	mesh->setSize(2.f);
	Sys->Located->bind(mesh);
	for (uint32 i = 0; i < 5; ++i)
		Sys->add(slot(i));
	ASSERT_EQ(mesh->getNumInstances(), 5u);
	for (uint32 i = 0; i < 5; ++i)
	{
		EXPECT_EQ(mesh->getInstance(i)->getVisibility(), CTransform::TVisibility::Hide) << i;
		EXPECT_EQ(mesh->getInstance(i)->Shape.getPtr(), Store.addRef("rock.shape")) << i;
	}
	// Placed in the solid pass even though no other particle draws anything opaque.
	EXPECT_TRUE(Sys->System->containsOpaque());
	Sys->System->step(SystemPassSolidRender, 0.f);
	for (uint32 i = 0; i < 5; ++i)
	{
		CTransformShape *instance = mesh->getInstance(i);
		EXPECT_EQ(instance->getVisibility(), CTransform::TVisibility::Show) << i;
		const CMatrix &m = instance->getMatrix();
		expectNear(m * CVector::Null, slot(i), "position");
		// I' = (0, 1, 0), J' = (-1, 0, 0), scaled by the size.
		expectNear(m.transformVector(CVector::I), CVector(0, 2, 0), "I");
		expectNear(m.transformVector(CVector::J), CVector(-2, 0, 0), "J");
		expectNear(m.transformVector(CVector::K), CVector(0, 0, 2), "K");
	}

	// The middle element dies: its instance leaves the scene and the last one moves into its place, as the
	// located moves its last element.
	CTransformShape *last = mesh->getInstance(4);
	Sys->Located->removeElement(2);
	ASSERT_EQ(mesh->getNumInstances(), 4u);
	EXPECT_EQ(mesh->getInstance(2), last);
	Sys->System->step(SystemPassSolidRender, 0.f);
	expectNear(mesh->getInstance(2)->getMatrix() * CVector::Null, slot(4), "moved");
}

TEST_F(PSMeshScene, InstancesTurnInTheirBasisAndFollowTheSystemMatrix)
{
	// The system turns a quarter about z and moves by (100, 0, 0): (x, y, z) goes to (100 - y, x, z).
	CMatrix system;
	system.setRotationAxes(CVector(0, 1, 0), CVector(-1, 0, 0), CVector::K);
	system.setTranslation(CVector(100, 0, 0));
	Sys->System->setSystemMatrix(system);
	// Basis X = (0, 1, 0), Y = (0, 0, 1): normal (1, 0, 0). An eighth turn in it and size 3 give the axes
	// I' = 3 (0, c, c) and J' = 3 (0, -c, c) with c = cos 45 degrees.
	const float c3 = 3.f * std::sqrt(0.5f);
	const struct
	{
		bool SystemBasis;
		CVector Origin, I, J, K;
	} cases[] = {
	    {false, CVector(1, 2, 3), CVector(0, c3, c3), CVector(0, -c3, c3), CVector(3, 0, 0)},
	    {true, CVector(98, 1, 3), CVector(-c3, 0, c3), CVector(c3, 0, c3), CVector(0, 3, 0)},
	};
	Store.add("rock.shape", gridMesh());
	for (const auto &c : cases)
	{
		CDrawnSystem s(8);
		s.System->setScene(&Scene);
		s.System->setSystemMatrix(system);
		s.Located->setSystemBasis(c.SystemBasis);
		auto *mesh = new CPSMesh("rock.shape");
		mesh->setPlaneBasis(CPlaneBasis(CVector(0, 1, 0), CVector(0, 0, 1)));
		mesh->setAngle(32.f);
		mesh->setSize(3.f);
		s.Located->bind(mesh);
		s.add(CVector(1, 2, 3));
		s.System->step(SystemPassSolidRender, 0.f);
		ASSERT_EQ(mesh->getNumInstances(), 1u);
		const CMatrix &m = mesh->getInstance(0)->getMatrix();
		const std::string what = c.SystemBasis ? "system basis" : "world";
		expectNear(m * CVector::Null, c.Origin, what);
		expectNear(m.transformVector(CVector::I), c.I, what);
		expectNear(m.transformVector(CVector::J), c.J, what);
		expectNear(m.transformVector(CVector::K), c.K, what);
	}
}

TEST_F(PSMeshScene, AMissingShapeGetsTheSharedCube)
{
	auto *a = new CPSMesh("missing.shape");
	auto *b = new CPSMesh("lost.shape");
	Sys->Located->bind(a);
	Sys->Located->bind(b);
	Sys->add(slot(0));
	ASSERT_EQ(a->getNumInstances(), 1u);
	ASSERT_EQ(b->getNumInstances(), 1u);
	IShape *cube = Store.addRef(CPSMesh::dummyMeshShapeName);
	ASSERT_NE(cube, nullptr);
	EXPECT_EQ(a->getInstance(0)->Shape.getPtr(), cube);
	EXPECT_EQ(b->getInstance(0)->Shape.getPtr(), cube);

	// A unit cube of 12 faces with the placeholder texture, unlit.
	auto *mesh = dynamic_cast<CMesh *>(cube);
	ASSERT_NE(mesh, nullptr);
	CAxisBox box;
	mesh->getAABBox(box);
	EXPECT_EQ(box.getMin(), CVector(-0.5f, -0.5f, -0.5f));
	EXPECT_EQ(box.getMax(), CVector(0.5f, 0.5f, 0.5f));
	ASSERT_EQ(mesh->getNbMatrixBlock(), 1u);
	EXPECT_EQ(mesh->getRenderPassPrimitives(0, 0).getNumTriangles(), 12u);
	EXPECT_NE(mesh->getMaterial(0).getStageTexture(0), nullptr);
	EXPECT_FALSE(mesh->getMaterial(0).isLighted());

	// Side by side, (a, b, c) with the corners (0, 0), (1, 1), (0, 1), then (d, e, f) with (0, 0), (1, 0), (1, 1); the
	// build may order the triangles its own way, but each keeps its corners and their order.
	const CVector corners[8] = {CVector(-.5f, -.5f, -.5f), CVector(.5f, -.5f, -.5f), CVector(.5f, -.5f, .5f),
	                            CVector(-.5f, -.5f, .5f),  CVector(-.5f, .5f, -.5f), CVector(.5f, .5f, -.5f),
	                            CVector(.5f, .5f, .5f),    CVector(-.5f, .5f, .5f)};
	const uint32 sides[6][6] = {{4, 1, 0, 4, 5, 1}, {5, 2, 1, 5, 6, 2}, {6, 3, 2, 6, 7, 3},
	                            {7, 0, 3, 7, 4, 0}, {7, 5, 4, 7, 6, 5}, {2, 0, 1, 2, 3, 0}};
	const float uvs[2][3][2] = {{{0, 0}, {1, 1}, {0, 1}}, {{0, 0}, {1, 0}, {1, 1}}};
	using TCorner = std::array<float, 5>; // x, y, z, u, v
	using TTriangle = std::array<TCorner, 3>;
	std::vector<TTriangle> expected, actual;
	for (uint32 t = 0; t < 12; ++t)
	{
		TTriangle tri;
		for (uint32 c = 0; c < 3; ++c)
		{
			const CVector &p = corners[sides[t / 2][3 * (t % 2) + c]];
			tri[c] = {p.x, p.y, p.z, uvs[t % 2][c][0], uvs[t % 2][c][1]};
		}
		expected.push_back(tri);
	}
	const CVertexBuffer &vb = mesh->getGeomVertexBuffer();
	EXPECT_EQ(vb.getVertexFormat(), CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag);
	const uint32 *triangles = mesh->getRenderPassPrimitives(0, 0).getTriangleData();
	for (uint32 t = 0; t < 12; ++t)
	{
		TTriangle tri;
		for (uint32 c = 0; c < 3; ++c)
		{
			const uint32 v = triangles[3 * t + c];
			const CVector p = positionOf(vb, v);
			float uv[2];
			std::memcpy(uv, valueOf(vb, v, CVertexBuffer::TexCoord0), 8);
			tri[c] = {p.x, p.y, p.z, uv[0], uv[1]};
		}
		actual.push_back(tri);
	}
	// Any corner may come first; the turn of the triangle stays.
	EXPECT_EQ(KVTEST::comparableTriangles(actual), KVTEST::comparableTriangles(expected));
	EXPECT_EQ(mesh->getMaterial(0).getColor(), CRGBA(255, 255, 255, 255));
}

TEST_F(PSMeshScene, AReadMeshMakesEveryInstanceOnceAtTheFirstSolidPass)
{
	Store.add("rock.shape", gridMesh());
	Sys->Located->bind(new CPSMesh("rock.shape"));
	for (uint32 i = 0; i < 5; ++i)
		Sys->add(slot(i));
	const std::vector<uint8> bytes = writeSystem(Sys->System);

	CCountedPtr<CParticleSystem> read = readSystemBytes(bytes);
	read->setScene(&Scene);
	auto *located = dynamic_cast<CPSLocated *>(read->getProcess(0));
	ASSERT_NE(located, nullptr);
	auto *mesh = dynamic_cast<CPSMesh *>(located->getBoundObject(0));
	ASSERT_NE(mesh, nullptr);
	EXPECT_EQ(mesh->getShape(), "rock.shape");
	EXPECT_EQ(mesh->getNumInstances(), 0u);
	// An element born before the first pass is made with the others, not twice.
	located->createElement(slot(5), CVector::Null, nullptr, 0);
	EXPECT_EQ(mesh->getNumInstances(), 0u);
	read->step(SystemPassSolidRender, 0.f);
	ASSERT_EQ(mesh->getNumInstances(), 6u);
	for (uint32 i = 0; i < 6; ++i)
	{
		EXPECT_EQ(mesh->getInstance(i)->getVisibility(), CTransform::TVisibility::Show);
		expectNear(mesh->getInstance(i)->getMatrix() * CVector::Null, slot(i), std::to_string(i));
	}
	located->removeElement(0);
	EXPECT_EQ(mesh->getNumInstances(), 5u);
	read = nullptr;
}

// ---------------------------------------------------------------------------------------------------------------------
// Batched copies

TEST_F(PSMeshScene, CopiesAreDrawnSixtyFourABatch)
{
	CMesh *shape = gridMesh();
	CPSConstraintMesh *mesh = bindTileMesh(shape, 0.5f);
	EXPECT_EQ(mesh->maxFaceCount(), 0u); // nothing bound yet
	for (uint32 i = 0; i < 130; ++i)
		Sys->add(slot(i));
	Sys->Driver.clearRecords();
	Sys->System->step(SystemPassSolidRender, 0.f);
	EXPECT_EQ(mesh->maxFaceCount(), 200u * 2);
	ASSERT_EQ(Sys->Driver.Draws.size(), 3u);
	const CVertexBuffer &meshVb = shape->getGeomVertexBuffer();
	const uint32 n = meshVb.getNumVertices();
	ASSERT_EQ(n, 4u);
	const uint32 expected[3] = {64, 64, 2};
	for (uint32 batch = 0; batch < 3; ++batch)
	{
		const TDraw &d = Sys->Driver.Draws[batch];
		ASSERT_EQ(d.Triangles.size(), 3u * 2 * expected[batch]) << batch;
		EXPECT_EQ(d.NumVertices, 64u * n);
		// Copy k uses the vertices of copy k.
		EXPECT_EQ(d.Triangles[6 * (expected[batch] - 1)], d.Triangles[0] + n * (expected[batch] - 1));
		for (uint32 k = 0; k < expected[batch]; ++k)
			for (uint32 v = 0; v < n; ++v)
				EXPECT_EQ(d.position(k * n + v), 0.5f * positionOf(meshVb, v) + slot(64 * batch + k));
	}
	// Nothing writes depth off: the blend pass draws nothing.
	Sys->Driver.clearRecords();
	Sys->System->step(SystemPassBlendRender, 0.f);
	EXPECT_TRUE(Sys->Driver.Draws.empty());
}

TEST_F(PSMeshScene, AutomaticLodDrawsFewerCopiesEachOfItsOwnElement)
{
	CMesh *shape = gridMesh();
	Store.add("tile.shape", shape);
	Sys->System->setAutoLod(true, 0.3f, 1, true);
	Sys->setCameraDistance(0.65f * 300.f);
	for (uint32 i = 0; i < 10; ++i)
		Sys->add(slot(i));
	// A second particle joins with the shared rotations: the first goes on drawing before it.
	for (bool shared : {false, true})
	{
		auto *mesh = new CPSConstraintMesh;
		mesh->setShape("tile.shape");
		mesh->setColorScheme(new CPositionMaker<CRGBA>([](const CVector &p) { return CRGBA(uint8(p.x), 0, 0); }));
		Sys->Located->bind(mesh);
		if (shared)
			mesh->setSharedRotations(1, 0.f, 0.f);
		Sys->animate(0.f);
		Sys->Driver.clearRecords();
		Sys->System->step(SystemPassSolidRender, 0.f);
		// One quarter of the elements, spread over the array: elements 0 and 5, each with its own colour.
		ASSERT_EQ(Sys->Driver.Draws.size(), shared ? 2u : 1u);
		const TDraw &d = Sys->Driver.Draws.back();
		ASSERT_EQ(d.Triangles.size(), 3u * 2 * 2);
		const CVertexBuffer &meshVb = shape->getGeomVertexBuffer();
		for (uint32 k = 0; k < 2; ++k)
		{
			EXPECT_EQ(d.color(4 * k, CVertexBuffer::PrimaryColor), CRGBA(uint8(50 * k), 0, 0)) << shared;
			if (shared)
			{
				// One shared orientation: the copies differ by their elements' positions only.
				expectNear(d.position(4 * k) - d.position(0), slot(5 * k) - slot(0), std::to_string(k));
			}
			else
			{
				EXPECT_EQ(d.position(4 * k + 1), 0.3f * positionOf(meshVb, 1) + slot(5 * k)) << k;
			}
		}
	}
}

TEST_F(PSMeshScene, EachPassIsDrawnInItsOwnRenderPass)
{
	Store.add("half.shape", gridMesh({.TransparentSecondFace = true}));
	auto *mesh = new CPSConstraintMesh;
	mesh->setShape("half.shape");
	Sys->Located->bind(mesh);
	Sys->add(slot(0));
	Sys->add(slot(1));
	EXPECT_TRUE(mesh->drawsOpaque());
	EXPECT_TRUE(mesh->drawsTransparent());
	for (bool opaque : {true, false})
	{
		Sys->Driver.clearRecords();
		Sys->System->step(opaque ? SystemPassSolidRender : SystemPassBlendRender, 0.f);
		ASSERT_EQ(Sys->Driver.Draws.size(), 1u);
		// Two elements: 2 / 64 of the 64 copies of the pass's one triangle.
		EXPECT_EQ(Sys->Driver.Draws[0].Triangles.size(), 3u * 2);
		EXPECT_EQ(Sys->Driver.Draws[0].Material.getZWrite(), opaque);
	}
}

TEST_F(PSMeshScene, MorphingBlendsNeighbouringShapes)
{
	const float spacings[3] = {1.f, 2.f, 3.f};
	std::vector<std::string> names;
	std::vector<CMesh *> shapes;
	for (uint32 i = 0; i < 3; ++i)
	{
		names.push_back("morph" + std::to_string(i) + ".shape");
		shapes.push_back(gridMesh({.Spacing = spacings[i]}));
		Store.add(names.back(), shapes.back());
	}
	auto *mesh = new CPSConstraintMesh;
	mesh->setShapes(names);
	// The morph position of each element is its y.
	mesh->setMorphScheme(new CPositionMaker<float>([](const CVector &p) { return p.y; }));
	Sys->Located->bind(mesh);
	const struct
	{
		float Morph;
		uint32 A, B;
		float Weight;
	} cases[] = {{0.25f, 0, 1, 0.25f}, {1.5f, 1, 2, 0.5f}, {2.f, 2, 2, 0.f}, {7.f, 2, 2, 0.f}, {-1.f, 0, 0, 0.f}};
	for (const auto &c : cases)
		Sys->add(CVector(0, c.Morph, 0));
	Sys->Driver.clearRecords();
	Sys->System->step(SystemPassSolidRender, 0.f);
	ASSERT_EQ(Sys->Driver.Draws.size(), 1u);
	EXPECT_EQ(mesh->getNumShapes(), 3u);
	const TDraw &d = Sys->Driver.Draws[0];
	for (uint32 k = 0; k < std::size(cases); ++k)
	{
		const auto &c = cases[k];
		for (uint32 v = 0; v < 4; ++v)
		{
			const CVector blend = (1.f - c.Weight) * positionOf(shapes[c.A]->getGeomVertexBuffer(), v) +
			                      c.Weight * positionOf(shapes[c.B]->getGeomVertexBuffer(), v);
			expectNear(d.position(4 * k + v), 0.3f * blend + CVector(0, c.Morph, 0),
			           std::to_string(c.Morph) + " " + std::to_string(v));
		}
	}
}

TEST_F(PSMeshScene, UnusableShapesAreAllReplacedByTheSubstitute)
{
	CLogCapture log;
	Store.add("small.shape", gridMesh({.W = 9, .H = 9}));  // 100 vertices
	Store.add("other.shape", gridMesh({.W = 11, .H = 9})); // 120 vertices
	Store.add("full.shape", gridMesh({.W = 15, .H = 31})); // 512 vertices
	Store.add("over.shape", gridMesh({.W = 26, .H = 18})); // 513 vertices
	{
		CMeshBaseBuildData base;
		CMeshBuildData empty;
		auto *nothing = new CMesh;
		nothing->build(base, empty);
		Store.add("empty.shape", nothing);
	}
	const struct
	{
		std::vector<std::string> Names;
		bool Bound;
		const char *Warning;
	} cases[] = {
	    {{"full.shape"}, true, nullptr},
	    {{"over.shape"}, false, "Tried to bind a mesh that has more than 512 vertices to a particle mesh: over.shape"},
	    {{"small.shape", "other.shape"}, false, nullptr},
	    {{"empty.shape"}, false, nullptr},
	    {{"nowhere.shape"}, false, nullptr},
	    {{}, false, nullptr}, // "dummy mesh shape", which no mesh particle added to this store
	};
	for (const auto &c : cases)
	{
		auto *mesh = new CPSConstraintMesh;
		mesh->setShapes(c.Names);
		Sys->Located->bind(mesh);
		EXPECT_EQ(mesh->update(), c.Bound) << c.Names.size();
		ASSERT_EQ(mesh->getNumShapes(), 1u);
		IShape *expected =
		    c.Bound ? Store.addRef(c.Names[0]) : Store.addRef(CPSConstraintMesh::dummyConstraintMeshShapeName);
		EXPECT_EQ(mesh->getBoundShape(0), expected);
		if (c.Warning)
		{
			EXPECT_TRUE(CLogCapture::holds(log.warnings(), c.Warning)) << c.Warning;
		}
	}
	// The substitute draws like any mesh.
	Sys->add(slot(0));
	Sys->Driver.clearRecords();
	Sys->System->step(SystemPassSolidRender, 0.f);
	EXPECT_EQ(Sys->Driver.Draws.size(), std::size(cases));
}

TEST_F(PSMeshScene, SharedRotationsTurnOncePerDrawCall)
{
	CMesh *shape = gridMesh();
	CPSConstraintMesh *mesh = bindTileMesh(shape, 2.f);
	for (uint32 i = 0; i < 130; ++i)
		Sys->add(slot(i));
	mesh->setSharedRotations(1, 2.f, 2.f);
	ASSERT_EQ(mesh->getConfigurations().size(), 1u);
	const CPSConstraintMesh::CPrerotatedConfiguration before = mesh->getConfigurations()[0];
	EXPECT_EQ(before.SpinSpeed, 2.f);

	Sys->Driver.clearRecords();
	Sys->System->step(SystemPassSolidRender, 0.25f);
	ASSERT_EQ(Sys->Driver.Draws.size(), 3u);
	// Turned by 2 rad/s x 0.25 s once, whatever the number of batches.
	const CPlaneBasis &after = mesh->getConfigurations()[0].Orientation;
	expectNear(after.getNormal(), rotated(before.Orientation.getNormal(), before.SpinAxis, 0.5f), "normal");
	const CVertexBuffer &meshVb = shape->getGeomVertexBuffer();
	for (uint32 batch = 0; batch < 3; ++batch)
	{
		const uint32 element = batch == 2 ? 129 : 64 * batch;
		const uint32 copy = batch == 2 ? 1 : 0;
		for (uint32 v = 0; v < 4; ++v)
		{
			const CVector p = positionOf(meshVb, v);
			const CVector turned = p.x * after.X + p.y * after.Y + p.z * after.getNormal();
			expectNear(Sys->Driver.Draws[batch].position(copy * 4 + v), 2.f * turned + slot(element),
			           std::to_string(element));
		}
	}
	float low = 0, high = 0;
	EXPECT_EQ(mesh->querySharedRotations(low, high), 1u);
	EXPECT_EQ(low, 2.f);
	mesh->clearSharedRotations();
	EXPECT_EQ(mesh->querySharedRotations(low, high), 0u);
	EXPECT_FLOAT_EQ(low, std::numbers::pi_v<float>);
}

TEST_F(PSMeshScene, SharedRotationsTakeTheirDrawsInOrder)
{
	CMesh *shape = gridMesh();
	CPSConstraintMesh *mesh = bindTileMesh(shape, 2.f);
	// Per configuration: the normal's three components, the spin axis's three, the speed; then one draw for each of
	// the located's 200 slots; then one for each element born.
	kvsrand(5);
	const std::vector<CExpectedRotation> expected = expectedSharedRotations(2, 1.f, 3.f);
	for (uint32 i = 0; i < 200; ++i)
		kvrand();
	uint32 born[3];
	for (uint32 &b : born)
		b = uint32(kvrand()) % 2;

	kvsrand(5);
	mesh->setSharedRotations(2, 1.f, 3.f);
	ASSERT_EQ(mesh->getConfigurations().size(), 2u);
	for (uint32 k = 0; k < 2; ++k)
	{
		const auto &c = mesh->getConfigurations()[k];
		SCOPED_TRACE(k);
		EXPECT_EQ(c.Orientation, CPlaneBasis(expected[k].Normal));
		expectNear(c.SpinAxis, expected[k].Axis, "axis");
		EXPECT_EQ(c.SpinSpeed, expected[k].Speed);
	}
	for (uint32 i = 0; i < 3; ++i)
		Sys->add(slot(i));
	// No time passes: each element shows its own configuration's basis, scaled by 2.
	Sys->Driver.clearRecords();
	Sys->System->step(SystemPassSolidRender, 0.f);
	ASSERT_EQ(Sys->Driver.Draws.size(), 1u);
	const CVertexBuffer &meshVb = shape->getGeomVertexBuffer();
	for (uint32 e = 0; e < 3; ++e)
	{
		const CPlaneBasis b(expected[born[e]].Normal);
		for (uint32 v = 0; v < 4; ++v)
		{
			const CVector p = positionOf(meshVb, v);
			expectNear(Sys->Driver.Draws[0].position(4 * e + v),
			           2.f * (p.x * b.X + p.y * b.Y + p.z * b.getNormal()) + slot(e), "element " + std::to_string(e),
			           1e-4f);
		}
	}
}

TEST_F(PSMeshScene, ColourMakersTintTheirOwnCopiesOnly)
{
	const CRGBA meshColor(200, 100, 50, 255);
	CMesh *shape = gridMesh({.Color = meshColor});
	Store.add("painted.shape", shape);
	auto *tinted = new CPSConstraintMesh;
	tinted->setShape("painted.shape");
	tinted->setColorScheme(new CPositionMaker<CRGBA>([](const CVector &) { return CRGBA(128, 255, 0, 255); }));
	auto *plain = new CPSConstraintMesh;
	plain->setShape("painted.shape");
	Sys->Located->bind(tinted);
	Sys->Located->bind(plain);
	Sys->add(slot(0));
	Sys->Driver.clearRecords();
	Sys->System->step(SystemPassSolidRender, 0.f);
	ASSERT_EQ(Sys->Driver.Draws.size(), 2u);
	// Both share one display: the mesh already has colours.
	EXPECT_EQ(Sys->Driver.Draws[0].VertexFormat, Sys->Driver.Draws[1].VertexFormat);
	for (uint32 v = 0; v < 4; ++v)
	{
		// (a x b) >> 8 per channel.
		EXPECT_EQ(Sys->Driver.Draws[0].color(v, CVertexBuffer::PrimaryColor), CRGBA(100, 99, 0, 254)) << v;
		EXPECT_EQ(Sys->Driver.Draws[1].color(v, CVertexBuffer::PrimaryColor), meshColor) << v;
	}

	// A mesh without colours gets a colour slot, and the element's colour unchanged.
	Store.add("bare.shape", gridMesh());
	tinted->setShape("bare.shape");
	Sys->Driver.clearRecords();
	Sys->System->step(SystemPassSolidRender, 0.f);
	ASSERT_EQ(Sys->Driver.Draws.size(), 2u);
	EXPECT_TRUE(Sys->Driver.Draws[0].VertexFormat & CVertexBuffer::PrimaryColorFlag);
	for (uint32 v = 0; v < 4; ++v)
		EXPECT_EQ(Sys->Driver.Draws[0].color(v, CVertexBuffer::PrimaryColor), CRGBA(128, 255, 0, 255)) << v;
}

TEST_F(PSMeshScene, TextureAnimationsStayWithTheirParticle)
{
	CMesh *shape = gridMesh();
	shape->getMaterial(0).setStageTexture(0, new CTextureMem);
	Store.add("tile.shape", shape);
	auto *animated = new CPSConstraintMesh;
	animated->setShape("tile.shape");
	animated->setTexAnimation(true);
	animated->getTexAnimStage(0)->TranslationSpeed[0] = 1.f;
	auto *still = new CPSConstraintMesh;
	still->setShape("tile.shape");
	Sys->Located->bind(animated);
	Sys->Located->bind(still);
	Sys->add(slot(0));
	Sys->animate(0.5f); // the animations count from the binding, at the first draw
	Sys->Driver.clearRecords();
	Sys->System->step(SystemPassSolidRender, 0.f);
	Sys->animate(0.5f);
	Sys->Driver.clearRecords();
	Sys->System->step(SystemPassSolidRender, 0.f);
	ASSERT_EQ(Sys->Driver.Draws.size(), 2u);
	const CMaterial &moving = Sys->Driver.Draws[0].Material;
	ASSERT_TRUE(moving.isUserTexMatEnabled(0));
	expectNear(moving.getUserTexMatrix(0) * CVector::Null, CVector(0.5f, 0, 0), "translation");
	// The second particle shares the display and shows the mesh's own stage.
	EXPECT_FALSE(Sys->Driver.Draws[1].Material.isUserTexMatEnabled(0));
}

TEST_F(PSMeshScene, ModulatedStagesAndVertexLightingStayWithTheirParticle)
{
	Store.add("tile.shape", gridMesh());
	auto *modulated = new CPSConstraintMesh;
	modulated->setShape("tile.shape");
	modulated->setColorModulatedStages(0x2);
	modulated->setVertexColorLighted(true);
	auto *plain = new CPSConstraintMesh;
	plain->setShape("tile.shape");
	Sys->Located->bind(modulated);
	Sys->Located->bind(plain);
	Sys->add(slot(0));
	Sys->Driver.clearRecords();
	Sys->System->step(SystemPassSolidRender, 0.f);
	ASSERT_EQ(Sys->Driver.Draws.size(), 2u);

	// Stage 1 multiplies the previous result by its constant colour; the other stages keep the mesh's set-up.
	CMaterial expected;
	expected.setStageColorArg0(1, CMaterial::PrevStage, CMaterial::SrcColor);
	expected.setStageAlphaArg0(1, CMaterial::PrevStage, CMaterial::SrcAlpha);
	expected.setStageColorArg1(1, CMaterial::StageConstant, CMaterial::SrcColor);
	expected.setStageAlphaArg1(1, CMaterial::StageConstant, CMaterial::SrcAlpha);
	expected.setStageColorOperator(1, CMaterial::EnvModulate);
	expected.setStageAlphaOperator(1, CMaterial::EnvModulate);
	const CMaterial source;
	ASSERT_NE(expected.getStageEnvWord(1), source.getStageEnvWord(1));
	const CMaterial &first = Sys->Driver.Draws[0].Material;
	const CMaterial &second = Sys->Driver.Draws[1].Material;
	EXPECT_TRUE(first.getLightedVertexColor());
	for (uint stage = 0; stage < 4; ++stage)
		EXPECT_EQ(first.getStageEnvWord(stage), (stage == 1 ? expected : source).getStageEnvWord(stage)) << stage;
	// The second particle shares the display and gets the mesh's own stages and lighting back.
	EXPECT_FALSE(second.getLightedVertexColor());
	for (uint stage = 0; stage < 4; ++stage)
		EXPECT_EQ(second.getStageEnvWord(stage), source.getStageEnvWord(stage)) << stage;
}

TEST_F(PSMeshScene, TextureAnimationsRestartAtEachBirthWhenAsked)
{
	CMesh *shape = gridMesh();
	shape->getMaterial(0).setStageTexture(0, new CTextureMem);
	Store.add("tile.shape", shape);
	for (const bool restart : {false, true})
	{
		Sys = std::make_unique<CDrawnSystem>(200);
		Sys->System->setScene(&Scene);
		auto *mesh = new CPSConstraintMesh;
		mesh->setShape("tile.shape");
		mesh->setTexAnimation(true);
		mesh->restartTexAnimationOnBirth(restart);
		mesh->getTexAnimStage(0)->TranslationSpeed[0] = 1.f;
		Sys->Located->bind(mesh);
		Sys->add(slot(0));
		Sys->animate(0.5f);
		Sys->System->step(SystemPassSolidRender, 0.f); // binds the shape: the animation counts from here
		Sys->animate(1.f);
		Sys->add(slot(1));
		Sys->animate(0.25f);
		Sys->Driver.clearRecords();
		Sys->System->step(SystemPassSolidRender, 0.f);
		ASSERT_EQ(Sys->Driver.Draws.size(), 1u) << restart;
		const CMaterial &m = Sys->Driver.Draws[0].Material;
		ASSERT_TRUE(m.isUserTexMatEnabled(0)) << restart;
		// 0.25 s since the second birth, or 1.25 s since the binding.
		expectNear(m.getUserTexMatrix(0) * CVector::Null, CVector(restart ? 0.25f : 1.25f, 0, 0),
		           restart ? "restarted" : "from the binding");
	}
}

TEST(PSTexAnim, MatricesActAboutTheTextureCentre)
{
	CTexAnimStage stage;
	CMatrix m;
	stage.buildMatrix(0.f, m);
	expectNear(m * CVector(0.3f, 0.7f, 0), CVector(0.3f, 0.7f, 0), "identity");
	stage.RotationSpeed = std::numbers::pi_v<float> / 2.f;
	stage.buildMatrix(1.f, m);
	expectNear(m * CVector(1, 0.5f, 0), CVector(0.5f, 0, 0), "turned");
	expectNear(m * CVector(0.5f, 0.5f, 0), CVector(0.5f, 0.5f, 0), "centre");
	stage = CTexAnimStage();
	stage.ScaleSpeed[1] = 1.f;
	stage.TranslationCubic[0] = 2.f;
	stage.buildMatrix(1.f, m);
	// Scale 2 along v about the centre; a translation of 2 x 1^3 / 2 along u.
	expectNear(m * CVector(0.5f, 1, 0), CVector(1.5f, 1.5f, 0), "scaled");
}

// ---------------------------------------------------------------------------------------------------------------------
// Display cache

TEST(PSMeshDisplayCache, TheOldestBuiltDisplayGoesFirst)
{
	CMeshDisplayCache &cache = CMeshDisplayCache::instance();
	std::vector<CCountedPtr<CMesh>> meshes;
	for (uint32 i = 0; i < 17; ++i)
		meshes.push_back(gridMesh());
	const uint32 format = meshes[0]->getGeomVertexBuffer().getVertexFormat();
	for (uint32 i = 0; i < 16; ++i)
		cache.findOrBuildDisplay(meshes[i], format);
	EXPECT_EQ(cache.size(), 16u);
	CMeshDisplay &first = cache.findOrBuildDisplay(meshes[0], format);
	EXPECT_EQ(&cache.findOrBuildDisplay(meshes[0], format), &first); // a hit builds nothing
	cache.findOrBuildDisplay(meshes[16], format);
	EXPECT_FALSE(cache.holds(meshes[0], format));
	EXPECT_TRUE(cache.holds(meshes[1], format));
	EXPECT_EQ(cache.size(), 16u);
	// With a colour slot the same mesh has a display of its own: 64 copies of both triangles, 4 bytes wider.
	CMeshDisplay &colored = cache.findOrBuildDisplay(meshes[16], format | CVertexBuffer::PrimaryColorFlag);
	CMeshDisplay &plain = cache.findOrBuildDisplay(meshes[16], format);
	EXPECT_NE(&colored, &plain);
	EXPECT_EQ(colored.VB.getVertexSize(), plain.VB.getVertexSize() + 4);
	ASSERT_EQ(colored.DrawPasses.size(), 1u);
	EXPECT_EQ(colored.DrawPasses[0].Pb.getTriangleCapacity(), 128u);
	for (uint32 v = 0; v < colored.VB.getNumVertices(); ++v)
	{
		EXPECT_EQ(positionOf(colored.VB, v), positionOf(meshes[16]->getGeomVertexBuffer(), v % 4)) << v;
		std::array<float, 2> a{}, b{};
		std::memcpy(a.data(), valueOf(colored.VB, v, CVertexBuffer::TexCoord0), 8);
		std::memcpy(b.data(), valueOf(plain.VB, v, CVertexBuffer::TexCoord0), 8);
		EXPECT_EQ(a, b) << v;
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Stored forms

TEST_F(PSMeshScene, ReadingBindsTheShapesAgain)
{
	Store.add("tile.shape", gridMesh());
	auto *mesh = new CPSConstraintMesh;
	mesh->setShape("tile.shape");
	Sys->Located->bind(mesh);
	Sys->add(slot(0));
	ASSERT_TRUE(mesh->update());
	ASSERT_EQ(mesh->getNumShapes(), 1u);

	CPSConstraintMesh unowned;
	unowned.setShapes({"tile.shape", "tile.shape"});
	unowned.setMorphValue(0.5f);
	const std::vector<uint8> bytes = writtenBytes(unowned);
	readBytes(*mesh, bytes);
	// The stored particle had no located; this one stays in its own.
	mesh->setOwner(Sys->Located);
	EXPECT_EQ(mesh->getNumShapes(), 0u);
	EXPECT_EQ(mesh->getShapes().size(), 2u);
	EXPECT_EQ(mesh->getMorphValue(), 0.5f);
	Sys->Driver.clearRecords();
	Sys->System->step(SystemPassSolidRender, 0.f);
	EXPECT_EQ(mesh->getNumShapes(), 2u);
	EXPECT_EQ(Sys->Driver.Draws.size(), 1u);
}

TEST(PSMeshStream, EveryVersionReadsTheSameFieldsAndTheCurrentOneIsWritten)
{
	// The particle part (LOD setting 3, named "Rock", automatic LOD off), size 2, the basis ((0, 0, 1), (1, 0, 0))
	// with no maker, the angle 16, the shape.
	const auto bytes = [](uint8 version)
	{
		CBytes b;
		b.u8(version).u8(2).u8(4).u64(0).u32(3).str("Rock").u32(0).u8(1);
		b.u8(1).u8(0).f32(2.f);
		b.u8(1).u64(0).f32(0).f32(0).f32(1).f32(1).f32(0).f32(0);
		b.u8(1).u8(0).f32(16.f);
		b.str("rock.shape");
		return b.Data;
	};
	for (uint8 version : {0, 1, 2, 3})
	{
		CPSMesh mesh;
		readBytes(mesh, bytes(version));
		EXPECT_EQ(mesh.getName(), "Rock") << int(version);
		EXPECT_TRUE(mesh.isAutoLodDisabled()) << int(version);
		EXPECT_EQ(mesh.getSize(), 2.f) << int(version);
		EXPECT_EQ(mesh.getPlaneBasis(), CPlaneBasis(CVector(0, 0, 1), CVector(1, 0, 0))) << int(version);
		EXPECT_EQ(mesh.getAngle(), 16.f) << int(version);
		EXPECT_EQ(mesh.getShape(), "rock.shape") << int(version);
		EXPECT_EQ(writtenBytes(mesh), bytes(3)) << int(version);
	}
	CPSMesh newer;
	EXPECT_THROW(readBytes(newer, bytes(4)), ENewerStream);
}

TEST(PSConstraintMeshStream, OlderVersionsAndBadConfigurationCounts)
{
	CPSConstraintMesh source;
	source.setShape("a.shape");
	source.setColor(CRGBA(1, 2, 3, 4));
	source.setSharedRotations(3, 0.5f, 1.5f);
	std::vector<uint8> current = writtenBytes(source);
	// The particle part: version 2, the bindable part (version 4, no owner, every LOD, the name, no external id),
	// automatic LOD on.
	const std::vector<uint8> particle = CBytes().u8(2).u8(4).u64(0).u32(0).str("ConstraintMesh").u32(0).u8(0).Data;
	// Version 1: the particle, size and basis parts, the configurations and one shape name; no colour.
	CBytes v1;
	v1.u8(1).bytes(particle).u8(1).u8(0).f32(0.7f).u8(1).u64(0);
	for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
		v1.f32(f);
	v1.u32(2).f32(1.f).f32(3.f).str("old.shape");
	CPSConstraintMesh old;
	readBytes(old, v1.Data);
	EXPECT_EQ(old.getShape(), "old.shape");
	EXPECT_EQ(old.getSize(), 0.7f);
	EXPECT_EQ(old.getColor(), CRGBA(255, 255, 255, 255));
	float low = 0, high = 0;
	EXPECT_EQ(old.querySharedRotations(low, high), 2u);
	EXPECT_EQ(high, 3.f);

	// The configuration count follows the three parts; 33 is more than the prerotation buffers hold.
	const size_t countAt = 1 + particle.size() + 6 + 1 + 8 + 24;
	ASSERT_EQ(current[countAt], 3u);
	current[countAt] = 33;
	CPSConstraintMesh refused;
	EXPECT_THROW(readBytes(refused, current), EInvalidDataStream);
}

TEST(PSConstraintMeshStream, EachVersionReadsItsOwnFieldsInOrder)
{
	// The particle part: version 2, the bindable part (version 4, no owner, every LOD, the name, no external id),
	// automatic LOD on.
	const std::vector<uint8> particle = CBytes().u8(2).u8(4).u64(0).u32(0).str("ConstraintMesh").u32(0).u8(0).Data;
	auto head = [&](uint8 version)
	{
		CBytes b;
		b.u8(version).bytes(particle).u8(1).u8(0).f32(0.7f).u8(1).u64(0); // size 0.7, then the basis part
		for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
			b.f32(f);
		b.u32(0); // no shared rotation
		return b;
	};

	// Version 2: the one shape name, then the colour (1, 2, 3, 4), the modulated stages 3 and vertex lighting.
	CBytes v2 = head(2);
	v2.str("old.shape").u8(1).u8(0).u8(1).u8(2).u8(3).u8(4).u8(3).u8(0);
	CPSConstraintMesh old;
	readBytes(old, v2.Data);
	EXPECT_EQ(old.getShapes(), std::vector<std::string>{"old.shape"});
	EXPECT_EQ(old.getColor(), CRGBA(1, 2, 3, 4));
	EXPECT_EQ(old.getColorModulatedStages(), 3u);
	EXPECT_FALSE(old.isTexAnimated());

	// Version 3: as version 2, then the texture animations off and the restart on birth; no names, no morph.
	CBytes v3 = head(3);
	v3.str("mid.shape").u8(1).u8(0).u8(5).u8(6).u8(7).u8(8).u8(2).u8(1).u8(0).u8(1);
	CPSConstraintMesh mid;
	mid.setMorphValue(0.75f);
	readBytes(mid, v3.Data);
	EXPECT_EQ(mid.getShapes(), std::vector<std::string>{"mid.shape"});
	EXPECT_EQ(mid.getColor(), CRGBA(5, 6, 7, 8));
	EXPECT_EQ(mid.getColorModulatedStages(), 2u);
	EXPECT_FALSE(mid.isTexAnimated());
	EXPECT_EQ(mid.getMorphValue(), 0.75f);
	// Written as version 4: the lighting and the restart flags are kept, the one name follows them, a constant morph.
	CBytes rewritten = head(4);
	rewritten.u8(1).u8(0).u8(5).u8(6).u8(7).u8(8).u8(2).u8(1).u8(0).u8(1).u32(1).str("mid.shape").u8(0).f32(0.75f);
	EXPECT_EQ(writtenBytes(mid), rewritten.Data);

	// Version 4: no single name; texture animations on, with stage 2 set apart from the defaults; restart on
	// birth; two names; no morph maker and the constant morph 1.5.
	CBytes v4 = head(4);
	v4.u8(1).u8(0).u8(9).u8(8).u8(7).u8(6).u8(5).u8(1).u8(1).u8(0);
	for (uint32 stage = 0; stage < 4; ++stage)
	{
		v4.u8(0);
		const float values[12] = {0, 0, 0, 0, stage == 2 ? 2.f : 1.f,   3.f - 2.f * float(stage != 2),
		                          0, 0, 0, 0, stage == 2 ? 0.25f : 0.f, 0};
		for (float f : values)
			v4.f32(f);
	}
	v4.u8(1).u32(2).str("a.shape").str("b.shape").u8(0).f32(1.5f);
	CPSConstraintMesh current;
	readBytes(current, v4.Data);
	EXPECT_EQ(current.getShapes(), (std::vector<std::string>{"a.shape", "b.shape"}));
	EXPECT_EQ(current.getColor(), CRGBA(9, 8, 7, 6));
	EXPECT_EQ(current.getColorModulatedStages(), 5u);
	EXPECT_TRUE(current.isTexAnimated());
	ASSERT_NE(current.getTexAnimStage(2), nullptr);
	EXPECT_EQ(current.getTexAnimStage(2)->ScaleOrigin[0], 2.f);
	EXPECT_EQ(current.getTexAnimStage(2)->ScaleOrigin[1], 3.f);
	EXPECT_EQ(current.getTexAnimStage(2)->RotationSpeed, 0.25f);
	EXPECT_EQ(current.getTexAnimStage(1)->RotationSpeed, 0.f);
	EXPECT_EQ(current.getMorphScheme(), nullptr);
	EXPECT_EQ(current.getMorphValue(), 1.5f);
	// The vertex lighting and the restart flag come back in their places.
	EXPECT_EQ(writtenBytes(current), v4.Data);
}

TEST_F(PSMeshScene, DamagedSystemsOfEveryKindEndInStreamErrors)
{
	Store.add("tile.shape", gridMesh());
	auto *ribbon = new CPSRibbon;
	ribbon->setTexture(new CTextureFile("stone.tga"));
	ribbon->setSizeScheme(new CTestMaker<float>(0.5f, true));
	Sys->Located->bind(new CPSTailDot);
	Sys->Located->bind(ribbon);
	Sys->Located->bind(new CPSRibbonLookAt);
	auto *constraint = new CPSConstraintMesh;
	constraint->setShapes({"tile.shape", "tile.shape"});
	constraint->setTexAnimation(true);
	constraint->setSharedRotations(2, 0.f, 1.f);
	Sys->Located->bind(constraint);
	for (uint32 i = 0; i < 3; ++i)
		Sys->add(slot(i), CVector(1, 0, 0));
	Sys->animate(0.1f, 3);
	// Mesh instances need the scene; their located holds no element.
	auto *meshes = new CPSLocated;
	Sys->System->attach(meshes);
	meshes->bind(new CPSMesh("tile.shape"));
	const std::vector<uint8> bytes = writeSystem(Sys->System);
	CCountedPtr<CParticleSystem> read = readSystemBytes(bytes);
	EXPECT_EQ(writeSystem(read), bytes);
	read = nullptr;
	expectDamagedDataFails(bytes, readsAndDeletes);
}
