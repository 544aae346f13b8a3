/*
 * Pins down how a detail value, a polygon budget or a distance becomes a LOD and a blend, and what
 * is then drawn. chainOf and slidingSlot describe tiny geometries that geomStream turns into a
 * stream and readGeom or shapeOf loads, so the expected values can be worked out by hand. The
 * tests on LOD choice, clipping and blending call the geometry directly; the later ones render an
 * instance and look at the draws and hard buffers the fixture's driver recorded. A geomorph slot
 * is a vertex at the front of the buffer that blending overwrites from two source vertices further
 * on.
 */
#include "kiv/3d/mesh/mesh_mrm_geom.h"

#include "kiv/misc/plane.h"
#include "kiv/misc/rgba.h"
#include "mrm_scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// n LODs over one triangle; every LOD after the first adds nothing.
CGeomDesc chainOf(uint32 n, uint32 coarsestFaces = 1, uint32 finestFaces = 1)
{
	CGeomDesc g;
	addPositions(g, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
	// The face counts are stated, not counted from the passes, so a test can ask for a 100 to 300
	// range over a single triangle.
	g.CoarsestFaces = coarsestFaces;
	g.FinestFaces = finestFaces;
	for (uint32 i = 0; i < n; ++i)
	{
		CLodDesc lod;
		lod.NumVertices = 3;
		lod.Passes = {{0, {0, 1, 2}}};
		g.Lods.push_back(lod);
	}
	return g;
}

// The values are sums of powers of two, so blends by quarters and halves are exact in float and
// can be compared with EXPECT_EQ.
const CVertex8 Coarse = {{1, 2, 3}, {0, 0, 1}, 0.25f, 0.5f};
const CVertex8 Fine = {{5, 6, 7}, {1, 0, 0}, 0.75f, 1.5f};

/// Slot 0 slides from vertex 1 (coarse) to vertex 2 (fine) in LOD 1; LOD 0 draws vertices 1..3.
CGeomDesc slidingSlot(uint32 transparentPasses = 0)
{
	CGeomDesc g;
	addVertices8(g, {{}, Coarse, {{0, 1, 0}, {0, 0, 1}, 0, 0}, {{1, 0, 0}, {0, 0, 1}, 0, 0}, Fine});
	g.CoarsestFaces = 1;
	g.FinestFaces = 2;
	CLodDesc coarse;
	coarse.NumVertices = 4;
	coarse.Passes = {{0, {1, 2, 3}}};
	CLodDesc fine;
	fine.NumVertices = 5;
	// A geomorph names its fine vertex first and its coarse one second: here slot 0 runs from
	// vertex 1, which is Coarse, to vertex 4, which is Fine.
	fine.Geomorphs = {{4, 1}};
	fine.Passes = {{0, {1, 2, 3, 0, 3, 2}}};
	for (uint32 i = 0; i < transparentPasses; ++i)
		fine.Passes.push_back({1, {0, 3, 2}});
	g.Lods = {coarse, fine};
	return g;
}

std::array<float, 8> floatsOf(const uint8 *vertex)
{
	std::array<float, 8> f;
	std::memcpy(f.data(), vertex, sizeof(f));
	return f;
}

// Same order as the 32 bytes of a stored vertex, so both overloads give arrays that compare
// element by element.
std::array<float, 8> floatsOf(const CVertex8 &v)
{
	return {v.Position.x, v.Position.y, v.Position.z, v.Normal.x, v.Normal.y, v.Normal.z, v.U, v.V};
}

using MeshMRMRender = CMrmScene;

} // namespace

TEST(MeshMRMLod, TheDetailValuePicksALodAndItsBlend)
{
	// The detail is scaled by the number of LODs less one, and the LOD above that point is blended
	// in by the fraction. With 11 LODs, 0.55 x 10 = 5.5 gives LOD 6 at 0.5; with 3, 0.75 x 2 = 1.5
	// gives LOD 2 at 0.5. Details outside 0..1 are clamped, and NaN falls to the coarsest LOD.
	const struct
	{
		uint32 Lods;
		float Detail;
		uint32 Lod;
		float Blend;
	} cases[] = {
	    {11, 0.55f, 6, 0.5f}, {11, 1.f, 10, 1.f}, {11, 0.f, 0, 0.f},           {2, 0.25f, 1, 0.25f}, {2, -0.5f, 0, 0.f},
	    {3, 0.75f, 2, 0.5f},  {1, 0.7f, 0, 0.f},  {11, std::nanf(""), 0, 0.f}, {11, 3.f, 10, 1.f},
	};
	for (const auto &c : cases)
	{
		CMeshMRMGeom geom;
		readGeom(geom, geomStream(chainOf(c.Lods)));
		// Starts outside the valid range, so a call that left the blend unset would fail.
		float blend = -1.f;
		EXPECT_EQ(geom.selectLod(c.Detail, blend), c.Lod) << c.Lods << " " << c.Detail;
		EXPECT_NEAR(blend, c.Blend, 1e-6f) << c.Lods << " " << c.Detail;
	}
}

TEST(MeshMRMLod, ThePolygonBudgetMapsOntoTheFaceCounts)
{
	CMeshMRMGeom geom;
	readGeom(geom, geomStream(chainOf(3, 100, 300)));
	const CLevelDetail &detail = geom.getLevelDetail();
	// A budget is placed linearly between 100 and 300 faces: (200 - 100) / 200 = 0.5, while 50 and
	// 1000 fall outside and are clamped.
	EXPECT_EQ(detail.getLevelFromFaceCount(50.f), 0.f);
	EXPECT_EQ(detail.getLevelFromFaceCount(200.f), 0.5f);
	EXPECT_EQ(detail.getLevelFromFaceCount(1000.f), 1.f);

	CMeshMRMGeom flat;
	readGeom(flat, geomStream(chainOf(3, 300, 300)));
	// Equal face counts leave no range to divide by; the level is then 1, even for a budget of
	// nothing.
	EXPECT_EQ(flat.getLevelDetail().getLevelFromFaceCount(0.f), 1.f);
}

TEST(MeshMRMLod, WantedPolygonsFollowTheDistanceCurve)
{
	CMeshMRMGeom geom;
	readGeom(geom, geomStream(chainOf(3, 100, 1100)));
	geom.setDistanceSetup(5.f, 30.f, 200.f);
	EXPECT_EQ(geom.getNumTriangles(2.f), 1100.f);
	EXPECT_EQ(geom.getNumTriangles(200.f), 100.f);
	EXPECT_NEAR(geom.getNumTriangles(30.f), 600.f, 1e-3f);
	// The exponent is the one that gives half the range at the middle distance: (170 / 195) to
	// that power is 0.5, hence the 600 polygons at 30. At 100 the base is 100 / 195 and the level
	// about 0.034, which makes some 134 polygons.
	const float level = std::pow((200.f - 100.f) / 195.f, std::log(0.5f) / std::log(170.f / 195.f));
	EXPECT_NEAR(geom.getNumTriangles(100.f), 100.f + 1000.f * level, 1e-2f);
}

TEST(MeshMRMLod, DistancesAreTakenOnlyInOrder)
{
	for (const auto &[finest, middle, coarsest] : std::vector<std::array<float, 3>>{{5, 5, 10}, {-1, 2, 3}, {1, 3, 2}})
	{
		CMeshMRMGeom geom;
		readGeom(geom, geomStream(chainOf(2)));
		// Taken as a copy, since a reference would follow any change and compare equal to itself.
		const CLevelDetail before = geom.getLevelDetail();
		geom.setDistanceSetup(finest, middle, coarsest);
		EXPECT_EQ(geom.getLevelDetail().DistanceFinest, before.DistanceFinest);
		EXPECT_EQ(geom.getLevelDetail().DistanceMiddle, before.DistanceMiddle);
		EXPECT_EQ(geom.getLevelDetail().DistanceCoarsest, before.DistanceCoarsest);
		EXPECT_EQ(geom.getLevelDetail().DistanceScale, before.DistanceScale);
		EXPECT_EQ(geom.getLevelDetail().DistanceExponent, before.DistanceExponent);
	}
	CMeshMRMGeom geom;
	readGeom(geom, geomStream(chainOf(2)));
	geom.setDistanceSetup(1, 2, 3);
	// The scale is 1 / (3 - 1). The middle distance lies half way, so the exponent is 1 and the
	// curve a straight line.
	EXPECT_EQ(geom.getLevelDetail().DistanceScale, 0.5f);
	EXPECT_NEAR(geom.getLevelDetail().DistanceExponent, 1.f, 1e-6f);
}

TEST(MeshMRMLod, SmallMeshesClipOnTheirSphereAndLargeOnesOnTheirBoxToo)
{
	// Outside is x > 1.2. Both boxes, moved to x = 2.3, lie wholly outside; the small one's sphere does not.
	const std::vector<CPlane> planes = {CPlane(1, 0, 0, -1.2f)};
	CMatrix moved;
	moved.setTranslation(CVector(2.3f, 0, 0));
	const struct
	{
		CVector HalfSize;
		bool BoxClip;
	} cases[] = {{{1, 1, 1}, false}, {{1, 4.9f, 0}, true}};
	// The small half size has a sphere of radius 1.73, which at x = 2.3 still reaches down to
	// 0.57, inside the plane. The large one, of radius about 5, reaches even further in, but its
	// box starts at 1.3 and is rejected. At x = 9 both spheres are outside, at 7.27 and about 4.
	for (const auto &c : cases)
	{
		CGeomDesc desc = chainOf(1);
		desc.BoxHalf = c.HalfSize;
		CMeshMRMGeom geom;
		readGeom(geom, geomStream(desc));
		EXPECT_EQ(geom.clipsAgainstBox(), c.BoxClip);
		EXPECT_TRUE(geom.clip(planes, CMatrix::Identity));
		EXPECT_EQ(geom.clip(planes, moved), !c.BoxClip);
		CMatrix farAway;
		farAway.setTranslation(CVector(9, 0, 0));
		EXPECT_FALSE(geom.clip(planes, farAway));
	}
}

TEST(MeshMRMGeomorph, BlendZeroAndOneGiveTheCoarseAndTheFineVertex)
{
	CMeshMRMGeom geom;
	readGeom(geom, geomStream(slidingSlot()));
	const std::vector<CMRMGeomorph> &geomorphs = geom.getLod(1).Geomorphs;
	const uint8 *slot = geom.getVertexBuffer().getVertexData();
	// Blends outside 0..1 are clamped to the ends. At 0.25 each float moves a quarter of the way:
	// x is 1 + 0.25 x 4 = 2 and U is 0.25 + 0.25 x 0.5 = 0.375. The normal (0.25, 0, 0.75) is left
	// as blended, not brought back to unit length.
	const struct
	{
		float Blend;
		std::array<float, 8> Expected;
	} cases[] = {
	    {0.f, floatsOf(Coarse)},
	    {1.f, floatsOf(Fine)},
	    {-2.f, floatsOf(Coarse)},
	    {7.f, floatsOf(Fine)},
	    {0.25f, {2, 3, 4, 0.25f, 0, 0.75f, 0.375f, 0.75f}},
	};
	for (const auto &c : cases)
	{
		geom.blendGeomorphs(geomorphs, c.Blend, nullptr);
		EXPECT_EQ(floatsOf(slot), c.Expected) << c.Blend;
	}

	// Into other memory, the sources untouched.
	std::vector<uint8> out(32, 0xCD);
	geom.blendGeomorphs(geomorphs, 1.f, out.data());
	EXPECT_EQ(floatsOf(out.data()), floatsOf(Fine));
	EXPECT_EQ(floatsOf(slot + 32), floatsOf(Coarse));
}

TEST(MeshMRMGeomorph, OtherLayoutsBlendEveryValueAndTheirColours)
{
	// Position, primary and secondary colour, UV0 of two floats, UV1 of three, UV5 of two.
	const uint16 format = CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag |
	                      CVertexBuffer::SecondaryColorFlag | CVertexBuffer::TexCoord0Flag |
	                      CVertexBuffer::TexCoord1Flag | CVertexBuffer::TexCoord5Flag;
	for (bool uv1HasThree : {false, true})
	{
		CGeomDesc g;
		g.Format = format;
		g.Types[CVertexBuffer::TexCoord1] = uv1HasThree ? CVertexBuffer::Float3 : CVertexBuffer::Float2;
		// In value order: position, uv0, uv1, uv5, primary, secondary.
		g.VertexSize = 12 + 8 + (uv1HasThree ? 12 : 8) + 8 + 4 + 4;
		// Consecutive floats make a value blended from the wrong offset show up. There are 3 + 2 +
		// 2 + 2 = 9 of them, or 10 when UV1 has three, and the two colours follow.
		const auto vertex = [&](float base, CRGBA primary, CRGBA secondary)
		{
			CBytes b;
			for (int i = 0; i < (uv1HasThree ? 10 : 9); ++i)
				b.f32(base + float(i));
			b.raw(&primary, 4).raw(&secondary, 4);
			g.Vertices.insert(g.Vertices.end(), b.Data.begin(), b.Data.end());
		};
		vertex(0, CRGBA(0, 0, 0, 0), CRGBA(0, 0, 0, 0));               // slot
		vertex(100, CRGBA(0, 0, 255, 255), CRGBA(10, 20, 30, 40));     // coarse
		vertex(200, CRGBA(255, 0, 0, 255), CRGBA(110, 120, 130, 140)); // fine
		CLodDesc coarse, fine;
		coarse.NumVertices = 2;
		// A degenerate triangle is enough here: nothing is drawn, and index 1 stays below the
		// LOD's two vertices.
		coarse.Passes = {{0, {1, 1, 1}}};
		fine.NumVertices = 3;
		fine.Geomorphs = {{2, 1}};
		fine.Passes = {{0, {0, 1, 2}}};
		g.Lods = {coarse, fine};
		CMeshMRMGeom geom;
		readGeom(geom, geomStream(g));
		const CVertexBuffer &vb = geom.getVertexBuffer();
		const uint32 floats = uv1HasThree ? 10 : 9;
		const auto slotFloat = [&](uint32 i)
		{
			float f;
			std::memcpy(&f, vb.getVertexData() + 4 * i, 4);
			return f;
		};
		const auto slotColor = [&](uint8 value)
		{
			CRGBA c;
			std::memcpy(&c, valueOf(vb, 0, value), 4);
			return c;
		};

		for (float blend : {0.f, 1.f})
		{
			geom.blendGeomorphs(geom.getLod(1).Geomorphs, blend, nullptr);
			for (uint32 i = 0; i < floats; ++i)
				EXPECT_EQ(slotFloat(i), (blend == 0.f ? 100.f : 200.f) + float(i)) << i;
			// Colours follow the blend with two-float sets too: the slot never keeps the zero it starts with.
			EXPECT_EQ(slotColor(CVertexBuffer::PrimaryColor),
			          blend == 0.f ? CRGBA(0, 0, 255, 255) : CRGBA(255, 0, 0, 255));
			EXPECT_EQ(slotColor(CVertexBuffer::SecondaryColor),
			          blend == 0.f ? CRGBA(10, 20, 30, 40) : CRGBA(110, 120, 130, 140));
		}
		// Half way: u = 128, and the shift truncates.
		geom.blendGeomorphs(geom.getLod(1).Geomorphs, 0.5f, nullptr);
		// Red is (255 x 128) >> 8 = 127, and so is blue. Alpha is 255 on both sides, whose weights
		// add up to 256, so it stays 255.
		EXPECT_EQ(slotColor(CVertexBuffer::PrimaryColor), CRGBA(127, 0, 127, 255));
		// The last float belongs to UV5, so the blend has run through to the end of the texture
		// coordinates.
		EXPECT_EQ(slotFloat(floats - 1), 150.f + float(floats - 1));
		// 0.3 x 256 = 76.8 truncates to u = 76: red (255 x 76) >> 8 = 75, blue (255 x 180) >> 8 = 179; the
		// secondary colour gives (110 x 76 + 10 x 180) >> 8 = 39 and so on.
		geom.blendGeomorphs(geom.getLod(1).Geomorphs, 0.3f, nullptr);
		EXPECT_EQ(slotColor(CVertexBuffer::PrimaryColor), CRGBA(75, 0, 179, 255));
		EXPECT_EQ(slotColor(CVertexBuffer::SecondaryColor), CRGBA(39, 49, 59, 69));
	}
}

TEST_F(MeshMRMRender, DrawsTheBudgetedLodWithItsGeomorphsInTheDriverCopy)
{
	CCountedPtr<CMeshMRM> shape = shapeOf(geomStream(slidingSlot()));
	CMeshMRMInstance *mi = instanceOf(shape);
	CMeshMRMGeom &geom = shape->getMRMGeom();

	// One polygon: the coarsest LOD, drawn from the driver copy, with normalisation forced only during the draw.
	geom.render(&driver, mi, 1.f, CMeshMRMGeom::DrawOpaqueMaterials, 1.f);
	ASSERT_EQ(driver.Draws.size(), 1u);
	EXPECT_EQ(driver.Draws[0].Triangles, (std::vector<uint32>{1, 2, 3}));
	EXPECT_TRUE(driver.Draws[0].FromHardBuffer);
	EXPECT_FALSE(driver.isNormalizationForced());
	ASSERT_EQ(driver.hardBuffers().size(), 1u);

	// 1.5 polygons: LOD 1 half blended, written into the same driver copy.
	geom.render(&driver, mi, 1.5f, CMeshMRMGeom::DrawOpaqueMaterials, 1.f);
	ASSERT_EQ(driver.Draws.size(), 2u);
	EXPECT_EQ(driver.Draws[1].Triangles.size(), 6u);
	// A budget of 1.5 between 1 and 2 faces is level 0.5, and half way from (1, 2, 3) to (5, 6, 7)
	// is (3, 4, 5).
	EXPECT_EQ(driver.Draws[1].position(0), CVector(3, 4, 5));
	EXPECT_EQ(driver.hardBuffers().size(), 1u);
	EXPECT_EQ(geom.getVertexBuffer().getNumVertices(), 5u);

	// Without driver copies the blend goes into the geometry's own buffer.
	driver.Caps.VertexBufferHard = false;
	// A second shape is loaded because the first already has its driver copy.
	CCountedPtr<CMeshMRM> soft = shapeOf(geomStream(slidingSlot()));
	CMeshMRMInstance *softInstance = instanceOf(soft);
	soft->getMRMGeom().render(&driver, softInstance, 2.f, CMeshMRMGeom::DrawOpaqueMaterials, 1.f);
	ASSERT_EQ(driver.Draws.size(), 3u);
	EXPECT_FALSE(driver.Draws[2].FromHardBuffer);
	EXPECT_EQ(driver.Draws[2].position(0), Fine.Position);
	EXPECT_EQ(positionOf(soft->getMRMGeom().getVertexBuffer(), 0), Fine.Position);
}

TEST_F(MeshMRMRender, TheRenderFlagsChooseOpaqueOrTransparentPasses)
{
	// The added pass draws with material 1, the blended one. The opaque pass comes back with six
	// indices, which only the fine LOD has.
	CCountedPtr<CMeshMRM> shape = shapeOf(geomStream(slidingSlot(1)), 1, 1);
	CMeshMRMInstance *mi = instanceOf(shape);
	shape->render(&driver, mi, true);
	ASSERT_EQ(driver.Draws.size(), 1u);
	EXPECT_EQ(driver.Draws[0].Triangles.size(), 6u);
	shape->render(&driver, mi, false);
	ASSERT_EQ(driver.Draws.size(), 2u);
	EXPECT_EQ(driver.Draws[1].Triangles, (std::vector<uint32>{0, 3, 2}));
	EXPECT_TRUE(driver.Draws[1].Material.getBlend());
}

TEST_F(MeshMRMRender, TheGlobalAlphaByteRoundsHalvesToEven)
{
	// Each global alpha times 255 is a float half way between two integers: 0x1010102 x 255 = 2^32 + 254, so
	// 0x1.010102p-9 x 255 is 0.5 plus less than half a unit of its last place, 0.5 exactly; likewise 1.5, 2.5 and
	// 127.5.
	const struct
	{
		float Alpha;
		uint8 Byte;
	} cases[] = {{0x1.010102p-9f, 0}, {0x1.818182p-8f, 2}, {0x1.414142p-7f, 2}, {0.5f, 128}, {1.f, 255}};
	CCountedPtr<CMeshMRM> shape = shapeOf(geomStream(slidingSlot()));
	CMeshMRMInstance *mi = instanceOf(shape);
	for (const auto &c : cases)
	{
		// A colour that no case expects, so that every render has to write all four components,
		// red, green and blue as zero.
		driver.ConstantBlendColor = CRGBA(1, 2, 3, 4);
		shape->getMRMGeom().render(&driver, mi, 1.f, CMeshMRMGeom::DrawOpaqueMaterials | CMeshMRMGeom::UseGlobalAlpha,
		                           c.Alpha);
		EXPECT_EQ(driver.ConstantBlendColor, CRGBA(0, 0, 0, c.Byte)) << c.Alpha;
	}
}

TEST_F(MeshMRMRender, AGeometryWithoutLodDrawsNothing)
{
	// A default description has no LOD and so no vertices; render must neither draw nor create a
	// hard buffer for it.
	CCountedPtr<CMeshMRM> shape = shapeOf(geomStream(CGeomDesc()));
	CMeshMRMInstance *mi = instanceOf(shape);
	shape->render(&driver, mi, true);
	EXPECT_TRUE(driver.Draws.empty());
	EXPECT_TRUE(driver.hardBuffers().empty());
}

TEST_F(MeshMRMRender, TheDriverCopyIsGivenBackWithTheGeometry)
{
	{
		CCountedPtr<CMeshMRM> shape = shapeOf(geomStream(slidingSlot()));
		shape->render(&driver, instanceOf(shape), true);
		EXPECT_EQ(driver.hardBuffers().size(), 1u);
		// The scene lets go of the instance first; the end of the block then drops the counted
		// pointer, and the geometry goes with its hard buffer.
		scene.release();
	}
	EXPECT_TRUE(driver.hardBuffers().empty());
}
