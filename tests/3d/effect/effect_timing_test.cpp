#include "kiv/3d/effect/flare_model.h"
#include "kiv/3d/effect/flare_shape.h"
#include "kiv/3d/effect/seg_remanence.h"
#include "kiv/3d/effect/seg_remanence_shape.h"
#include "kiv/3d/effect/water_height_map.h"
#include "kiv/3d/effect/water_model.h"
#include "kiv/3d/effect/water_pool_manager.h"
#include "kiv/3d/effect/water_shape.h"
#include "kiv/3d/material/texture_file.h"
#include "platform/windows/clock.h"
#include "tests/3d/scene/scene_fixture.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// The scene fixture's camera drawing into a recording driver, with the clock held so that each frame lasts
/// exactly what the test says.
class EffectTiming : public SceneFixture
{
protected:
	void SetUp() override
	{
		SceneFixture::SetUp();
		Scene.setDriver(&Driver);
		Clock.emplace();
		// The first held frame measures from whatever frame came before; the timed frames start after it.
		frame();
	}

	void TearDown() override
	{
		Clock.reset();
		SceneFixture::TearDown();
	}

	/// A wave maker of period 1 and radius 3 at (4, 4) on a fresh pool of 16 cells of unit size.
	CWaveMakerModel *waveMakerOn(uint32 pool, CCountedPtr<CWaveMakerShape> &shape)
	{
		CWaterHeightMap &map = CWaterPoolManager::getPoolManager().getPool(pool);
		map.setSize(16);
		map._UnitSize = 1.f;
		shape = new CWaveMakerShape;
		shape->setWaterPoolId(pool);
		shape->setPeriod(1.f);
		shape->setRadius(3.f);
		auto *maker = dynamic_cast<CWaveMakerModel *>(shape->createInstance(Scene));
		EXPECT_NE(maker, nullptr);
		if (maker)
			maker->setPos(CVector(4, 4, 0));
		return maker;
	}

	void frameOf(double seconds)
	{
		Clock->advanceSeconds(seconds);
		Driver.clearRecords();
		frame();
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
	std::optional<KVWIN::CClockHold> Clock;
};

/// The flare's colour channel for a visibility: k = trunc(visibility x 255), then 255 x k >> 8.
uint8 flareChannel(float visibility)
{
	const uint32 k = uint32(visibility * 255.f);
	return uint8((255 * k) >> 8);
}

} // namespace

TEST_F(EffectTiming, FlareFadesInAndOutOverItsPersistenceFrameByFrame)
{
	CCountedPtr<CFlareShape> shape = new CFlareShape;
	shape->setTexture(0, new CTextureFile("flare.tga"));
	shape->setPersistence(1.f);
	auto *flare = dynamic_cast<CFlareModel *>(shape->createInstance(Scene));
	ASSERT_NE(flare, nullptr);
	flare->setPos(CVector(0, 50, 0));

	// Behind depth from the start: it stays at 0 and draws nothing.
	Driver.Caps.Depth = 0.f;
	frameOf(0.25);
	EXPECT_TRUE(drawsOf(CRecordingDriver::DrawQuads).empty());
	EXPECT_FLOAT_EQ(flare->_Visibility, 0.f);

	// Frames of a quarter of its persistence, visible then hidden. Hidden at exactly 0 it still draws (black);
	// only when the fade would go below 0 does it stop drawing.
	const struct
	{
		float Depth;
		float Visibility;
		bool Drawn;
	} frames[] = {
	    {1.f, 0.25f, true}, {1.f, 0.5f, true},  {1.f, 0.75f, true}, {1.f, 1.f, true},
	    {1.f, 1.f, true},   {0.f, 0.75f, true}, {0.f, 0.5f, true},  {0.f, 0.25f, true},
	    {0.f, 0.f, true},   {0.f, 0.f, false},  {1.f, 0.25f, true},
	};
	for (size_t i = 0; i < std::size(frames); ++i)
	{
		Driver.Caps.Depth = frames[i].Depth;
		frameOf(0.25);
		EXPECT_FLOAT_EQ(flare->_Visibility, frames[i].Visibility) << "frame " << i;
		const std::vector<CRecordingDriver::CDraw> quads = drawsOf(CRecordingDriver::DrawQuads);
		ASSERT_EQ(quads.size(), frames[i].Drawn ? 1u : 0u) << "frame " << i;
		if (frames[i].Drawn)
		{
			const uint8 c = flareChannel(frames[i].Visibility);
			EXPECT_EQ(quads[0].Material.getColor(), CRGBA(c, c, c, c)) << "frame " << i;
		}
	}

	// A longer persistence fades more slowly: 0.25 s of 2 s.
	shape->setPersistence(2.f);
	Driver.Caps.Depth = 1.f;
	frameOf(0.25);
	EXPECT_FLOAT_EQ(flare->_Visibility, 0.375f);
}

TEST_F(EffectTiming, RemanenceTextureUnrollsOverItsLengthAndRollsUpAtItsRatio)
{
	CCountedPtr<CSegRemanenceShape> shape = new CSegRemanenceShape;
	shape->setCorner(1, CVector(0, 0, 1));
	// L = 8 slices x 0.0625 s = 0.5 s: frames of 0.125 s unroll a quarter each.
	shape->setSliceTime(0.0625f);
	shape->setRollupRatio(2.f);
	auto *trail = dynamic_cast<CSegRemanence *>(shape->createInstance(Scene));
	ASSERT_NE(trail, nullptr);
	trail->setPos(CVector(0, 10, 0));
	trail->start();

	// Each draw slides the texture by 1 - the unroll reached before that frame's step.
	const auto drawnShift = [&]() -> std::optional<float>
	{
		const std::vector<CRecordingDriver::CDraw> draws = drawsOf(CRecordingDriver::DrawPrimitives);
		if (draws.size() != 1)
			return std::nullopt;
		EXPECT_TRUE(draws[0].Material.isUserTexMatEnabled(0));
		return draws[0].Material.getUserTexMatrix(0).getPos().x;
	};
	const float unrolling[][2] = {{1.f, 0.25f}, {0.75f, 0.5f}, {0.5f, 0.75f}, {0.25f, 1.f}, {0.f, 1.f}};
	for (size_t i = 0; i < std::size(unrolling); ++i)
	{
		frameOf(0.125);
		EXPECT_EQ(drawnShift(), std::optional<float>(unrolling[i][0])) << "frame " << i;
		EXPECT_FLOAT_EQ(trail->getUnrollRatio(), unrolling[i][1]) << "frame " << i;
	}

	// Rolling up twice as fast: 0.25 s, two frames, then the ribbon is stopped and no longer drawn.
	trail->stop();
	frameOf(0.125);
	EXPECT_EQ(drawnShift(), std::optional<float>(0.f));
	EXPECT_FLOAT_EQ(trail->getUnrollRatio(), 0.5f);
	EXPECT_TRUE(trail->isStarted());
	frameOf(0.125);
	EXPECT_EQ(drawnShift(), std::optional<float>(0.5f));
	EXPECT_FLOAT_EQ(trail->getUnrollRatio(), 0.f);
	EXPECT_FALSE(trail->isStarted());
	frameOf(0.125);
	EXPECT_EQ(drawnShift(), std::nullopt);
}

TEST_F(EffectTiming, WaveMakerSendsItsImpulsesAtItsPeriod)
{
	CCountedPtr<CWaveMakerShape> shape;
	CWaveMakerModel *maker = waveMakerOn(77, shape);
	ASSERT_NE(maker, nullptr);
	const CWaterHeightMap &map = CWaterPoolManager::getPoolManager().getPool(77);

	// Each frame perturbs with its own intensity, so the cell next to the centre (at 1 of radius 3, where the
	// disturbance is half the intensity) tells which frame sent the last impulse.
	std::vector<int> impulses;
	for (int i = 1; i <= 40; ++i)
	{
		shape->setIntensity(float(i));
		frameOf(0.0625);
		if (std::fabs(map.getCell(1, 5, 4) - 0.5f * float(i)) < 1e-3f)
			impulses.push_back(i);
	}
	// 1/16 s frames, period 1: the time passes the period on the 17th frame (17/16 s), then keeps 1/16 s and
	// passes it again 16 frames later.
	EXPECT_EQ(impulses, (std::vector<int>{17, 33}));
	EXPECT_FLOAT_EQ(maker->_Time, 0.5f);

	// A long frame counts for one propagation step of the map only.
	const float before = maker->_Time;
	frameOf(0.5);
	EXPECT_FLOAT_EQ(maker->_Time, before + map.getPropagationTime());
}

TEST_F(EffectTiming, WaveMakerOutOfImpulseModeSwingsWithTheCosineOfItsTime)
{
	CCountedPtr<CWaveMakerShape> shape;
	ASSERT_NE(waveMakerOn(78, shape), nullptr);
	shape->setImpulsionMode(false);
	shape->setIntensity(2.f);
	const CWaterHeightMap &map = CWaterPoolManager::getPoolManager().getPool(78);

	// Every frame disturbs the map by 2 cos(2 pi t) for the time t reached; the cell at 1 of radius 3 gets half.
	const float expected[] = {0.92388f, 0.70711f, 0.38268f, 0.f, -0.38268f, -0.70711f, -0.92388f, -1.f};
	for (float cell : expected)
	{
		frameOf(0.0625);
		EXPECT_NEAR(map.getCell(1, 5, 4), cell, 1e-4f);
	}
}
