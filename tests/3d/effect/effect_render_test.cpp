#include "kiv/3d/driver/vertex_program.h"
#include "kiv/3d/effect/flare_model.h"
#include "kiv/3d/effect/flare_shape.h"
#include "kiv/3d/effect/seg_remanence.h"
#include "kiv/3d/effect/seg_remanence_shape.h"
#include "kiv/3d/effect/water_height_map.h"
#include "kiv/3d/effect/water_model.h"
#include "kiv/3d/effect/water_pool_manager.h"
#include "kiv/3d/effect/water_shape.h"
#include "kiv/3d/material/texture_file.h"
#include "tests/3d/scene/scene_fixture.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// The scene fixture's camera (origin, looking along +y, frustum +-1 at 1, far 100) drawing into a recording driver
/// of 800 x 600 pixels.
class EffectRender : public SceneFixture
{
protected:
	void SetUp() override
	{
		SceneFixture::SetUp();
		Scene.setDriver(&Driver);
	}

	template <class TModel>
	TModel *instance(IShape *shape, const CVector &pos)
	{
		auto *model = dynamic_cast<TModel *>(shape->createInstance(Scene));
		EXPECT_NE(model, nullptr);
		if (model)
			model->setPos(pos);
		return model;
	}

	std::vector<CRecordingDriver::CDraw> drawsOf(CRecordingDriver::TDrawKind kind) const
	{
		std::vector<CRecordingDriver::CDraw> draws;
		for (const CRecordingDriver::CDraw &d : Driver.Draws)
			if (d.Kind == kind)
				draws.push_back(d);
		return draws;
	}

	CRecordingDriver Driver;
};

void expectNear(const CVector &actual, const CVector &expected, const char *what)
{
	EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
	EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
	EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

} // namespace

TEST_F(EffectRender, FlareShowsInFrontOfDepthAndFadesBehindIt)
{
	CCountedPtr<CFlareShape> shape = new CFlareShape;
	shape->setTexture(0, new CTextureFile("flare.tga"));
	shape->setSize(0, 0.5f);
	shape->setRelativePos(0, 0.f);
	// Any frame time fades fully in or out.
	shape->setPersistence(1e-9f);
	auto *flare = instance<CFlareModel>(shape, CVector(0, 50, 0));

	frame();
	std::vector<CRecordingDriver::CDraw> quads = drawsOf(CRecordingDriver::DrawQuads);
	ASSERT_EQ(quads.size(), 1u);
	EXPECT_FLOAT_EQ(flare->_Visibility, 1.f);
	// The light is at the screen centre: the sprite sits there on the plane midway between near and far.
	const CRecordingDriver::CDraw &sprite = quads[0];
	EXPECT_EQ(sprite.Material.getColor(), CRGBA(254, 254, 254, 254));
	EXPECT_TRUE(sprite.Material.getBlend());
	EXPECT_EQ(sprite.ModelMatrix.getPos(), CVector(0, 0, 0));
	const float e = 0.5f; // size / near
	expectNear(sprite.position(0), CVector(e, 50.5f, e), "corner 0");
	expectNear(sprite.position(1), CVector(e, 50.5f, -e), "corner 1");
	expectNear(sprite.position(2), CVector(-e, 50.5f, -e), "corner 2");
	expectNear(sprite.position(3), CVector(-e, 50.5f, e), "corner 3");

	// Something nearer in the depth buffer hides it.
	Driver.Caps.Depth = 0.f;
	Driver.clearRecords();
	frame();
	EXPECT_TRUE(drawsOf(CRecordingDriver::DrawQuads).empty());
	EXPECT_FLOAT_EQ(flare->_Visibility, 0.f);

	Driver.Caps.Depth = 1.f;
	Driver.clearRecords();
	frame();
	EXPECT_EQ(drawsOf(CRecordingDriver::DrawQuads).size(), 1u);
}

// Through the frustum x in [-1, 3], z in [-1, 2] at the near distance 1, a light at (10.3, 50, 5.2) lands on pixel
// xs = trunc((0.206 - 1) x 800 / 4) + 400 = -158 + 400 = 242 and ys = 300 - trunc((0.104 - 0.5) x 600 / 3) = 379,
// which the driver, counting rows from the bottom, reads as (242, 600 - 379). The light's own depth there is
// 1 - (1/50 - 1/100) / (1/1 - 1/100) = 98/99 = 0.989899.
TEST_F(EffectRender, FlareReadsTheDepthOfOnePixelUnderTheLight)
{
	CViewFrustum frustum;
	frustum.setBounds(-1, 3, -1, 2, 1, 100);
	Camera->setFrustum(frustum);
	CCountedPtr<CFlareShape> shape = new CFlareShape;
	shape->setTexture(0, new CTextureFile("flare.tga"));
	shape->setPersistence(1e-9f);
	auto *flare = instance<CFlareModel>(shape, CVector(10.3f, 50, 5.2f));

	const struct
	{
		float Read;
		bool Shown;
	} cases[] = {{0.9900f, true}, {0.9898f, false}, {0.98991f, true}, {0.98989f, false}};
	for (const auto &c : cases)
	{
		Driver.Caps.Depth = c.Read;
		Driver.clearRecords();
		frame();
		ASSERT_EQ(Driver.DepthReads.size(), 1u) << c.Read;
		const CIntRect &rect = Driver.DepthReads[0];
		EXPECT_EQ(std::make_tuple(rect.X, rect.Y, rect.Width, rect.Height), std::make_tuple(242, 221, 1, 1));
		EXPECT_EQ(drawsOf(CRecordingDriver::DrawQuads).size(), c.Shown ? 1u : 0u) << c.Read;
		EXPECT_FLOAT_EQ(flare->_Visibility, c.Shown ? 1.f : 0.f) << c.Read;
	}
}

// A light at (10, 50, 5) is at pixel (480, 270): 0.2 and 0.1 of the half screen off the centre, so at d =
// sqrt(80^2 + 30^2) / 400 = 0.2136. With the view distance 55 and the ratio 0.5, the depth fade is
// 1 - (50/55 - 0.5) / 0.5 = 0.1818.
TEST_F(EffectRender, FlareOffTheCentreLiesOnItsLineAndFadesWithDepthAndDistance)
{
	CCountedPtr<CFlareShape> shape = new CFlareShape;
	shape->setTexture(0, new CTextureFile("flare.tga"));
	shape->setSize(0, 0.5f);
	shape->setRelativePos(0, 0.f);
	shape->setTexture(2, new CTextureFile("flare.tga"));
	shape->setSize(2, 0.25f);
	shape->setRelativePos(2, 0.5f);
	shape->setFlareSpacing(2.f);
	shape->setPersistence(1e-9f);
	shape->setMaxViewDist(55.f);
	shape->setMaxViewDistRatio(0.5f);
	instance<CFlareModel>(shape, CVector(10, 50, 5));

	const struct
	{
		bool Attenuable;
		float Range;
		uint8 Channel; // 255 x k >> 8
	} cases[] = {
	    {false, 1.f, 45}, // k = trunc(0.1818 x 255) = 46
	    {true, 1.f, 35},  // k = trunc((1 - 0.2136) x 0.1818 x 255) = 36
	    {true, 0.2f, 0},  // beyond the range: no flare
	};
	for (const auto &c : cases)
	{
		shape->setAttenuable(c.Attenuable);
		shape->setAttenuationRange(c.Range);
		Driver.clearRecords();
		frame();
		const std::vector<CRecordingDriver::CDraw> quads = drawsOf(CRecordingDriver::DrawQuads);
		if (c.Channel == 0)
		{
			EXPECT_TRUE(quads.empty());
			continue;
		}
		ASSERT_EQ(quads.size(), 2u);
		EXPECT_EQ(quads[0].Material.getColor(), CRGBA(c.Channel, c.Channel, c.Channel, c.Channel));
		// Flare 0 over the light on the middle plane (50.5), flare 2 halfway along twice the way to the centre:
		// pixel (480 - 80, 270 + 30), the centre itself.
		expectNear(quads[0].position(0), CVector(10.1f + 0.5f, 50.5f, 5.05f + 0.5f), "flare 0");
		expectNear(quads[0].position(2), CVector(10.1f - 0.5f, 50.5f, 5.05f - 0.5f), "flare 0");
		expectNear(quads[1].position(1), CVector(0.25f, 50.5f, -0.25f), "flare 2");
	}
}

TEST_F(EffectRender, FlareAtTheCentreDazzlesAndFarOrNearFlaresDrawNothing)
{
	CCountedPtr<CFlareShape> shape = new CFlareShape;
	shape->setTexture(3, new CTextureFile("flare.tga"));
	shape->setPersistence(1e-9f);
	shape->enableDazzle(true);
	shape->setDazzleColor(CRGBA(200, 100, 50, 255));
	shape->setDazzleAttenuationRange(0.5f);
	auto *flare = instance<CFlareModel>(shape, CVector(0, 50, 0));
	frame();
	std::vector<CRecordingDriver::CDraw> quads = drawsOf(CRecordingDriver::DrawQuads);
	ASSERT_EQ(quads.size(), 2u);
	// d = 0: the full dazzle, covering the view at the middle depth.
	EXPECT_EQ(quads[0].Material.getColor(), CRGBA(199, 99, 49, 254));
	expectNear(quads[0].position(0), CVector(50.5f, 50.5f, 50.5f), "dazzle corner");
	expectNear(quads[0].position(2), CVector(-50.5f, 50.5f, -50.5f), "dazzle corner");

	const struct
	{
		CVector Pos;
		const char *What;
	} silent[] = {{CVector(0, 1, 0), "at the near distance"}, {CVector(0, 0.5f, 0), "before it"}};
	for (const auto &c : silent)
	{
		flare->setPos(c.Pos);
		flare->_Visibility = 0.25f;
		Driver.clearRecords();
		frame();
		EXPECT_TRUE(drawsOf(CRecordingDriver::DrawQuads).empty()) << c.What;
		EXPECT_FLOAT_EQ(flare->_Visibility, 0.25f) << c.What;
	}
	// Beyond the maximum view distance the shape no longer fades it.
	shape->setMaxViewDist(40.f);
	flare->setPos(CVector(0, 50, 0));
	Driver.clearRecords();
	frame();
	EXPECT_TRUE(drawsOf(CRecordingDriver::DrawQuads).empty());
	EXPECT_FLOAT_EQ(flare->_Visibility, 0.25f);

	// Textures on flares 0, 3 and 9 count two triangles each.
	shape->setTexture(0, new CTextureFile("a.tga"));
	shape->setTexture(9, new CTextureFile("b.tga"));
	EXPECT_FLOAT_EQ(shape->getNumTriangles(0.f), 6.f);
}

TEST_F(EffectRender, RemanenceTrailCollapsesOnStartThenFollowsItsCorners)
{
	CCountedPtr<CSegRemanenceShape> shape = new CSegRemanenceShape;
	shape->setNumSlices(4);
	shape->setCorner(0, CVector(0, 0, 0));
	shape->setCorner(1, CVector(0, 0, 1));
	shape->setSliceTime(0.25f);
	auto *trail = instance<CSegRemanence>(shape, CVector(0, 10, 0));
	EXPECT_TRUE(trail->canStartStop());
	// The samples are taken at chosen dates and world matrices, as the detail pass would take them.
	CMatrix &world = trail->getHrcObs()->WorldMatrix;
	const auto sampleAt = [&](const CVector &pos, float date)
	{
		world.setTranslation(pos);
		trail->samplePos(date);
		Driver.clearRecords();
		shape->render(&Driver, trail, true);
		return drawsOf(CRecordingDriver::DrawPrimitives);
	};

	// Stopped: nothing.
	EXPECT_TRUE(sampleAt(CVector(0, 10, 0), 1.f).empty());

	trail->start();
	trail->updateFromShape();
	std::vector<CRecordingDriver::CDraw> draws = sampleAt(CVector(0, 10, 0), 1.f);
	ASSERT_EQ(draws.size(), 1u);
	ASSERT_EQ(draws[0].NumVertices, 10u);
	EXPECT_EQ(draws[0].Triangles.size(), 3u * 8u);
	EXPECT_EQ(draws[0].ModelMatrix.getPos(), CVector(0, 0, 0));
	for (uint j = 0; j <= 4; ++j)
	{
		expectNear(draws[0].position(j), CVector(0, 10, 0), "corner 0 collapsed");
		expectNear(draws[0].position(5 + j), CVector(0, 10, 1), "corner 1 collapsed");
	}

	// Half a second later, two slice times: one vertex per slice time back along the Hermite curve from the new
	// front (tangents (-2, 0, 0) and (-1, 0, 0)), then the trail rests on the older sample.
	draws = sampleAt(CVector(2, 10, 0), 1.5f);
	ASSERT_EQ(draws.size(), 1u);
	const float xs[5] = {2.f, 0.875f, 0.f, 0.f, 0.f};
	for (uint j = 0; j <= 4; ++j)
	{
		expectNear(draws[0].position(j), CVector(xs[j], 10, 0), "corner 0 trail");
		expectNear(draws[0].position(5 + j), CVector(xs[j], 10, 1), "corner 1 trail");
	}

	// A blending material draws in the transparent pass only.
	CMaterial blended = shape->getMaterial();
	blended.setBlend(true);
	shape->setMaterial(blended);
	Driver.clearRecords();
	shape->render(&Driver, trail, true);
	EXPECT_TRUE(Driver.Draws.empty());
	shape->render(&Driver, trail, false);
	EXPECT_EQ(Driver.Draws.size(), 1u);

	trail->stopImmediately();
	Driver.clearRecords();
	shape->render(&Driver, trail, false);
	EXPECT_TRUE(Driver.Draws.empty());
}

TEST_F(EffectRender, RemanenceStartsStopsAndRestartsWhileStopping)
{
	CCountedPtr<CSegRemanenceShape> shape = new CSegRemanenceShape;
	auto *trail = instance<CSegRemanence>(shape, CVector(0, 10, 0));
	trail->start();
	EXPECT_TRUE(trail->isStarted());
	EXPECT_FLOAT_EQ(trail->getUnrollRatio(), 0.f);
	frame();
	frame();
	// The detail pass sampled it in both frames: a started, running ribbon.
	EXPECT_TRUE(trail->isStarted());
	trail->stop();
	EXPECT_TRUE(trail->isStopping());
	// Starting again while stopping keeps the unroll where it was.
	trail->start();
	EXPECT_FALSE(trail->isStopping());

	shape->setTextureShifting(false);
	trail->stopImmediately();
	trail->start();
	EXPECT_FLOAT_EQ(trail->getUnrollRatio(), 1.f);
}

TEST_F(EffectRender, WaterIsProjectedOntoItsPlaneThroughTheScreenGrid)
{
	CWaterPoolManager::getPoolManager().getPool(31);
	CCountedPtr<CWaterShape> shape = new CWaterShape;
	shape->setShape(CPolygonXY({{-300, -300}, {300, -300}, {300, 300}, {-300, 300}}));
	shape->setWaterPoolId(31);
	auto *water = instance<CWaterModel>(shape, CVector(0, 0, -5));
	Driver.Caps.VertexPrograms = false;

	const uint64 animatedBefore = CWaterPoolManager::getPoolManager().getPool(31)._LastAnimationDate;
	frame();
	std::vector<CRecordingDriver::CDraw> draws = drawsOf(CRecordingDriver::DrawTriangles);
	ASSERT_FALSE(draws.empty());
	EXPECT_NE(CWaterPoolManager::getPoolManager().getPool(31)._LastAnimationDate, animatedBefore);
	for (const CRecordingDriver::CDraw &d : draws)
	{
		// Without vertex programs: the plain colour.
		EXPECT_EQ(d.Material.getColor(), CRGBA(0, 32, 190, 128));
		EXPECT_EQ(d.ModelMatrix.getPos(), CVector(0, 0, -5));
		for (uint32 index : d.Triangles)
		{
			// Calm water: every vertex lies on the plane, in front of the eye, inside the widened view.
			const CVector p = d.ModelMatrix * d.position(index);
			EXPECT_FLOAT_EQ(p.z, -5.f);
			EXPECT_GT(p.y, 0.f);
			EXPECT_LE(std::fabs(p.x), p.y * 1.2f + 1e-3f);
		}
	}
	EXPECT_FLOAT_EQ(water->getHeight(CVectorXY(1, 1)), -5.f);
	EXPECT_FLOAT_EQ(water->getAttenuatedHeight(CVectorXY(1000, 0), CVector(0, 0, 0)), -5.f);

	// Turned away from the water: nothing is drawn and the pool is not animated again.
	Camera->setPos(CVector(0, 0, 0));
	Camera->setRotQuat(CQuat(CVector(0, 0, 1), 3.14159265f));
	water->setPos(CVector(0, 400, -5));
	shape->setShape(CPolygonXY({{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}));
	Driver.clearRecords();
	const uint64 lastDate = CWaterPoolManager::getPoolManager().getPool(31)._LastAnimationDate;
	frame();
	EXPECT_TRUE(drawsOf(CRecordingDriver::DrawTriangles).empty());
	EXPECT_EQ(CWaterPoolManager::getPoolManager().getPool(31)._LastAnimationDate, lastDate);
}

// A new pool has 256 cells of 0.3: the heights fade out at D = 0.3 x 128 = 38.4 from the eye, which is 5 above the
// water here.
TEST_F(EffectRender, WaterProgramConstantsCarryTheFadeAndTheEyeHeight)
{
	CWaterPoolManager::getPoolManager().getPool(33);
	CCountedPtr<CWaterShape> shape = new CWaterShape;
	shape->setShape(CPolygonXY({{-300, -300}, {300, -300}, {300, 300}, {-300, 300}}));
	shape->setWaterPoolId(33);
	shape->setHeightFactor(2.f);
	instance<CWaterModel>(shape, CVector(0, 0, -5));
	frame();
	ASSERT_FALSE(drawsOf(CRecordingDriver::DrawTriangles).empty());
	const std::array<float, 4> expected[] = {
	    {1, 1, 1, 1}, {0, 0, 0, 0}, {2 / 38.4f, 2 / 38.4f, 2 / 38.4f, 2 / 38.4f}, {0, 0, 5, 0}, {0.5f, 0.5f, 0, 0},
	};
	for (uint c = 4; c <= 8; ++c)
		for (uint i = 0; i < 4; ++i)
			EXPECT_FLOAT_EQ(Driver.Constants[c][i], expected[c - 4][i]) << "c[" << c << "]." << i;
	EXPECT_EQ(Driver.Constants[15], (std::array<float, 4>{2, 2, 2, 2}));
	EXPECT_FLOAT_EQ(Driver.Constants[16][0], 0.1f);
}

// The surface reflects its environment map through the bump stages only on a driver that can offset a lookup by
// them; on any other the environment map alone, on stage 0 with the environment program, gives the surface its
// colour, where the bump maps fetched as colours would make it all but transparent.
TEST_F(EffectRender, WaterReflectsItsEnvironmentMapWhereTheDriverCannotOffsetALookup)
{
	CWaterPoolManager::getPoolManager().getPool(32);
	CCountedPtr<CWaterShape> shape = new CWaterShape;
	shape->setShape(CPolygonXY({{-300, -300}, {300, -300}, {300, 300}, {-300, 300}}));
	shape->setWaterPoolId(32);
	CCountedPtr<ITexture> sky = new CTextureFile("sky.tga");
	shape->setEnvMap(0, sky);
	instance<CWaterModel>(shape, CVector(0, 0, -5));

	const struct
	{
		std::vector<uint> modes;
		uint envStage;
		bool addressing;
		const char *reflection;
	} cases[] = {
	    {{0, 1, 2, 3, 4}, 2, true, "MAD o[TEX2], R9"},
	    {{0, 1}, 0, false, "MAD o[TEX0], R9"},
	};
	for (const auto &c : cases)
	{
		Driver.Caps.TextureAddressingModes = c.modes;
		Driver.clearRecords();
		frame();
		const std::vector<CRecordingDriver::CDraw> draws = drawsOf(CRecordingDriver::DrawTriangles);
		ASSERT_FALSE(draws.empty()) << c.envStage;
		for (const CRecordingDriver::CDraw &d : draws)
		{
			EXPECT_EQ(d.Material.getStageTexture(uint8(c.envStage)), sky.getPtr()) << c.envStage;
			EXPECT_EQ(d.Material.getTexAddressingEnabled(), c.addressing) << c.envStage;
			ASSERT_NE(d.Program, nullptr);
			EXPECT_NE(d.Program->getProgram().find(c.reflection), std::string::npos) << c.envStage;
		}
		if (!c.addressing)
		{
			for (uint8 stage = 1; stage < 4; ++stage)
				EXPECT_EQ(draws.front().Material.getStageTexture(stage), nullptr) << int(stage);
		}
	}
}

// With the level camera (J along +y, K up) the rays of vertex row 20 have z = top + (20 - 0.5 above) x (bottom - top)
// / 40 at distance 1 along J, and the eye is 1 from the water: unmoved, such a ray meets the water at y = 1 / |z|.
// A ray that points away from the water, or along it, is turned to z = 0.001 toward it and meets it at 1000; one
// that points toward it however slightly is left alone, unless it meets the water beyond the transition distance
// (0.6 x far). The water ends at y = 1000, so no far part is drawn and the farthest vertex is on the horizon row.
TEST_F(EffectRender, WaterHorizonRowTurnsOnlyRaysThatMissThePlane)
{
	CWaterPoolManager::getPoolManager().getPool(34);
	CCountedPtr<CWaterShape> shape = new CWaterShape;
	shape->setShape(CPolygonXY({{-10000, -10000}, {10000, -10000}, {10000, 1000}, {-10000, 1000}}));
	shape->setWaterPoolId(34);
	CWaterModel *water = instance<CWaterModel>(shape, CVector(0, 0, 0));
	Driver.Caps.VertexPrograms = false;

	const struct
	{
		float top, bottom, waterZ, far;
		float horizonY;
	} cases[] = {
	    {1.f, -1.f, -1.f, 10000.f, 1000.f},         // above, z +0.025: turned to -0.001
	    {0.9745f, -1.0255f, -1.f, 10000.f, 2000.f}, // above, z -0.0005: left alone
	    {0.973f, -1.027f, -1.f, 10000.f, 500.f},    // above, z -0.002
	    {0.9745f, -1.0255f, -1.f, 2000.f, 1200.f},  // z -0.0005, but 2000 lies beyond 0.6 x 2000
	    {1.0005f, -0.9995f, 1.f, 10000.f, 2000.f},  // below, z +0.0005: left alone
	    {1.f, -1.f, 1.f, 10000.f, 1000.f},          // below, z 0: turned to +0.001
	};
	for (const auto &c : cases)
	{
		CViewFrustum frustum;
		frustum.setBounds(-1, 1, c.bottom, c.top, 1, c.far);
		Camera->setFrustum(frustum);
		water->setPos(CVector(0, 0, c.waterZ));
		Driver.clearRecords();
		frame();
		const std::vector<CRecordingDriver::CDraw> draws = drawsOf(CRecordingDriver::DrawTriangles);
		ASSERT_FALSE(draws.empty()) << c.top;
		float farthest = 0.f;
		for (const CRecordingDriver::CDraw &d : draws)
			for (uint32 index : d.Triangles)
				farthest = std::max(farthest, d.position(index).y);
		EXPECT_NEAR(farthest, c.horizonY, c.horizonY * 1e-3f) << c.top << " " << c.bottom << " " << c.waterZ;
	}
}
