/*
 * These tests check fan lights, discs of triangles around each element, against recorded draw
 * calls, stored bytes and a second computation of the rim. Most of them bind a light to a fixture,
 * add elements, draw, and then read vertices, triangles and material stages back from the
 * recording driver. A fan of n triangles takes n + 2 vertices: the centre, n rim points and a
 * repeat of the first rim point. Vertex and index offsets in the tests rest on that layout. The
 * flicker test takes its expected points from expectedRim, and the stream test takes its input
 * from fanLightBytes.
 */
#include "kiv/3d/particle/ps_fan_light.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/particle/ps_util.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_kind_fixtures.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// The rim of a fan light as its rules give it: n + 1 points around center, for an element of that size, first
/// angle and time, with the default phase speed.
std::vector<CVector> expectedRim(const CVector &center, uint32 n, uint32 smoothing, float amplitude, float size,
                                 float firstAngle, float time)
{
	// Only the row choice is capped at 31. The uncapped smoothing still sets the length of the
	// closing walk below.
	const uint8 *row = CPSFanLight::randomPhaseRow(std::min(smoothing, 31u));
	// Going through a signed integer truncates the time before the mask keeps it within one turn
	// of 256 steps.
	const uint32 phase = uint32(sint32(time * 256.f)) & 255;
	const float half = size / 2, amp = half * amplitude;
	std::vector<float> radii;
	// The phases repeat after 128 rim points, so with 200 fans point 128 reads entry 0 again.
	for (uint32 k = 0; k < n; ++k)
		radii.push_back(half + amp * CPSToolkit::tableCos(row[k % 128] + phase));
	// Over the last steps the radius walks back to the first one.
	if (smoothing != 0)
	{
		// The comparison keeps the unsigned subtraction from wrapping when smoothing covers the
		// whole rim. With n = 7 and smoothing 2, free is 4: point 5 repeats radius 4, point 6 lies
		// halfway to radius 0, and the closing point completes the walk. With smoothing 6 or 40,
		// free is 0 and every radius equals the first.
		const uint32 free = smoothing + 1 < n ? n - smoothing - 1 : 0;
		float current = free == 0 ? radii[0] : radii[free];
		const float increment = (radii[0] - current) / float(smoothing);
		for (uint32 k = free + 1; k < n; ++k, current += increment)
			radii[k] = current;
	}
	std::vector<CVector> rim;
	float angle = firstAngle;
	// Angles count 256 to the turn. The step is summed as a float and truncated only for the table
	// lookup: 7 fans from angle 10 give 10, then 46.57, which reads entry 46.
	for (uint32 k = 0; k < n; ++k, angle += 256.f / float(n))
	{
		const uint32 a = uint32(sint32(angle));
		rim.push_back(center + CVector(radii[k] * CPSToolkit::tableCos(a), 0, radii[k] * CPSToolkit::tableSin(a)));
	}
	rim.push_back(rim.front());
	return rim;
}

/// A fan light without makers: colour (1, 2, 3, 4), size 0.5, angle 0, fanCount fans, additive, then (version 2)
/// the smoothing 3, the amplitude 0.5 and no texture.
CBytes fanLightBytes(uint8 version, uint32 fanCount)
{
	CBytes b;
	b.u8(version);
	b.u8(2).u8(4).u64(0).u32(0).str("glow").u32(0).u8(0); // particle
	b.u8(1).u8(0).u8(1).u8(2).u8(3).u8(4);                // colour
	b.u8(1).u8(0).f32(0.5f);                              // size
	b.u8(1).u8(0).f32(0.f);                               // angle
	b.u32(fanCount);
	b.u8(1).u32(CPSMaterial::BlendAdd);
	// A version 1 stream ends after the blend mode.
	if (version >= 2)
		b.u32(3).f32(0.5f).u64(0);
	return b;
}

} // namespace

TEST(PSFanLight, FansShareBuffersThatHoldAbout512Vertices)
{
	const struct
	{
		// PerBuffer is 512 / (Fans + 2) rounded down, but at least 1: 512 / 9 gives 56, 512 / 5
		// gives 102, and a fan of 602 vertices gets a buffer to itself. The 102 elements fill one
		// buffer exactly, so no empty second draw may follow.
		uint32 Fans, Elements, PerBuffer;
		std::vector<uint32> Batches;
	} cases[] = {{7, 100, 56, {56, 44}}, {3, 102, 102, {102}}, {600, 2, 1, {1, 1}}};
	for (const auto &c : cases)
	{
		CKindFixture f(128);
		auto *light = f.bind(new CPSFanLight(c.Fans));
		EXPECT_EQ(light->getNumFansInBuffer(), c.PerBuffer);
		// The face count follows the capacity of 128, not the elements present.
		EXPECT_EQ(light->maxFaceCount(), 128 * c.Fans);
		f.addRow(c.Elements);
		light->draw(false);
		ASSERT_EQ(f.Driver.Draws.size(), c.Batches.size()) << c.Fans;
		const uint32 n = c.Fans;
		for (size_t b = 0; b < c.Batches.size(); ++b)
		{
			const auto &draw = f.Driver.Draws[b];
			EXPECT_EQ(draw.Kind, CRecordingDriver::DrawTriangles);
			// The whole buffer is bound even for a partial batch: the 44 fans left over still
			// report 56 * 9 = 504 vertices, and only the triangle count shrinks.
			EXPECT_EQ(draw.NumVertices, c.PerBuffer * (n + 2)) << c.Fans;
			ASSERT_EQ(draw.Triangles.size(), 3 * size_t(n) * c.Batches[b]) << c.Fans;
			// Fan j, triangle t: its centre and two neighbours on the rim.
			const uint32 j = c.Batches[b] - 1, t = n - 1, base = j * (n + 2);
			// This picks the last triangle of the batch's last fan. For 44 fans of 7, j = 43 and t
			// = 6 give base 387, index offset 921 and the vertices 387, 394 and 395.
			const size_t at = 3 * (size_t(j) * n + t);
			EXPECT_EQ(std::vector<uint32>(draw.Triangles.begin() + at, draw.Triangles.begin() + at + 3),
			          (std::vector<uint32>{base, base + t + 1, base + t + 2}))
			    << c.Fans;
			EXPECT_EQ(draw.position(base), CVector(float(c.PerBuffer * b + j), 0, 0)) << c.Fans;
		}
	}
}

TEST(PSFanLight, WithoutAmplitudeAFanIsASteadyDiscFadingToTheRim)
{
	std::vector<uint8> pixels(4 * 4 * 4, 255);
	for (const bool textured : {false, true})
	{
		CKindFixture f;
		auto *light = f.bind(new CPSFanLight(4));
		// Without amplitude the phase drops out, so the radius is half the size, here 1, whatever
		// the element's age.
		light->setFlickerAmplitude(0.f);
		light->setSize(2.f);
		light->setColor(CRGBA(200, 100, 50, 255));
		if (textured)
			light->setTexture(new CTextureMem(pixels.data(), uint32(pixels.size()), false, false, 4, 4));
		f.add(CVector(1, 2, 3));
		light->draw(false);
		ASSERT_EQ(f.Driver.Draws.size(), 1u);
		const auto &draw = f.Driver.Draws[0];
		EXPECT_EQ(draw.VertexFormat, CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag |
		                                 (textured ? CVertexBuffer::TexCoord0Flag : 0));
		const CVector c(1, 2, 3);
		// Four fans step by 64, a quarter turn, from +x to +z in the plane of constant y.
		const CVector rim[] = {c + CVector(1, 0, 0), c + CVector(0, 0, 1), c + CVector(-1, 0, 0), c + CVector(0, 0, -1),
		                       c + CVector(1, 0, 0)};
		EXPECT_EQ(draw.position(0), c);
		EXPECT_EQ(draw.color(0, CVertexBuffer::PrimaryColor), CRGBA(255, 255, 255, 255));
		for (uint32 r = 1; r <= 5; ++r)
		{
			expectNear(draw.position(r), rim[r - 1], "rim " + std::to_string(r));
			EXPECT_EQ(draw.color(r, CVertexBuffer::PrimaryColor), CRGBA(0, 0, 0, 255)) << r;
			if (textured)
			{
				// The last rim point shares its position with the first but has u = 1 instead of
				// 0, so the two cannot be merged into one vertex.
				EXPECT_EQ(draw.uv(r, 0), (std::array<float, 2>{float(r - 1) / 4.f, 1.f})) << r;
			}
		}
		if (textured)
		{
			EXPECT_EQ(draw.uv(0, 0), (std::array<float, 2>{0, 0}));
		}
		// The centre's white times the constant colour, times the texture when there is one.
		EXPECT_EQ(draw.Material.getStageConstantColor(0), CRGBA(200, 100, 50, 255));
		CMaterial expected;
		setModulateStage(expected, 0, textured ? CMaterial::Texture : CMaterial::LitDiffuse, CMaterial::StageConstant);
		if (textured)
			setModulateStage(expected, 1, CMaterial::PrevStage, CMaterial::LitDiffuse);
		for (uint stage = 0; stage < (textured ? 2u : 1u); ++stage)
			EXPECT_EQ(draw.Material.getStageEnvWord(stage), expected.getStageEnvWord(stage)) << stage;
	}
}

TEST(PSFanLight, TheRimFlickersWithThePhaseRowAndTheElementsTime)
{
	const struct
	{
		// The smoothing values cover no walk, a partial walk, exactly the whole rim, and one
		// beyond both the rim and the last row. The 200 fans also run past the 128 phases of a
		// row.
		uint32 Fans, Smoothing;
	} cases[] = {{7, 0}, {7, 2}, {7, 6}, {7, 40}, {200, 0}, {200, 150}};
	for (const auto &c : cases)
	{
		CKindFixture f;
		auto *light = f.bind(new CPSFanLight(c.Fans));
		light->setFlickerSmoothing(c.Smoothing);
		light->setSize(2.f);
		light->setAngle(10.f);
		f.add(CVector(0, 5, 0));
		f.add(CVector(3, 5, 0));
		// Time 1 gives the phase 0 (256 & 255); time 0.25 the phase 64.
		f.Located->getAges()[0] = 1.f;
		f.Located->getAges()[1] = 0.25f;
		light->draw(false);
		// At 200 fans a buffer holds 512 / 202 = 2 fans, so two elements just fit one draw; a
		// third would split it.
		ASSERT_EQ(f.Driver.Draws.size(), 1u);
		const auto &draw = f.Driver.Draws[0];
		const float times[] = {1.f, 0.25f};
		for (uint32 e = 0; e < 2; ++e)
		{
			const CVector center(3.f * float(e), 5, 0);
			// The amplitude 1.5 is the light's default, which this test leaves unset. With half
			// the size at 1 the radius can drop to -0.5, which puts a rim point on the far side of
			// the centre.
			const auto rim = expectedRim(center, c.Fans, c.Smoothing, 1.5f, 2.f, 10.f, times[e]);
			const uint32 base = e * (c.Fans + 2);
			EXPECT_EQ(draw.position(base), center);
			for (uint32 r = 0; r <= c.Fans; ++r)
				expectNear(draw.position(base + 1 + r), rim[r],
				           std::to_string(c.Fans) + "/" + std::to_string(c.Smoothing) + " rim " + std::to_string(r),
				           1e-4f);
		}
	}
}

TEST(PSFanLight, PhaseRowsGetSmootherDownTheTable)
{
	registerKindTestClasses();
	const auto largestStep = [](const uint8 *row)
	{
		int largest = 0;
		for (uint32 i = 1; i < 128; ++i)
			largest = std::max(largest, std::abs(int(row[i]) - int(row[i - 1])));
		return largest;
	};
	// Row 0 is raw random bytes; row 31 has slopes of 32 entries, smoothed 62 times.
	EXPECT_GT(largestStep(CPSFanLight::randomPhaseRow(0)), 32);
	EXPECT_LE(largestStep(CPSFanLight::randomPhaseRow(31)), 8);
}

TEST(PSFanLight, ColoursComeFromTheMakerOrTheConstantTimesTheGlobalColour)
{
	CKindFixture f;
	auto *light = f.bind(new CPSFanLight(5));
	light->setColorScheme(new CElementMaker<CRGBA>(elementColor));
	f.addRow(3);
	light->draw(false);
	ASSERT_EQ(f.Driver.Draws.size(), 1u);
	for (uint32 e = 0; e < 3; ++e)
	{
		// Five fans take 7 vertices per element, so 7 * e is a centre and 7 * e + 1 its first rim
		// point.
		EXPECT_EQ(f.Driver.Draws[0].color(7 * e, CVertexBuffer::PrimaryColor), elementColor(e)) << e;
		EXPECT_EQ(f.Driver.Draws[0].color(7 * e + 1, CVertexBuffer::PrimaryColor), CRGBA(0, 0, 0, 255)) << e;
	}
	// With a maker the colours are in the vertices, and the white constant leaves them unchanged.
	EXPECT_EQ(f.Driver.Draws[0].Material.getStageConstantColor(0), CRGBA(255, 255, 255, 255));

	// Back to a constant: another shared buffer, whose centres are white.
	light->setColor(CRGBA(200, 100, 50, 255));
	light->draw(false);
	ASSERT_EQ(f.Driver.Draws.size(), 2u);
	for (uint32 e = 0; e < 3; ++e)
		EXPECT_EQ(f.Driver.Draws[1].color(7 * e, CVertexBuffer::PrimaryColor), CRGBA(255, 255, 255, 255)) << e;
	EXPECT_EQ(f.Driver.Draws[1].Material.getStageConstantColor(0), CRGBA(200, 100, 50, 255));

	// A global colour modulates the constant, channel by channel.
	f.System->setGlobalColorMaker(new CPSColorBlender(CRGBA(128, 128, 128, 128), CRGBA(128, 128, 128, 128)));
	f.System->step(SystemPassBlendRender, 0.f);
	ASSERT_EQ(f.Driver.Draws.size(), 3u);
	// Each product is divided by 256 and truncated: 200 * 128 / 256 = 100, and the alpha 255 * 128
	// / 256 = 127.5 becomes 127.
	EXPECT_EQ(f.Driver.Draws[2].Material.getStageConstantColor(0), CRGBA(100, 50, 25, 127));
	light->setColorScheme(new CElementMaker<CRGBA>(elementColor));
	f.System->step(SystemPassBlendRender, 0.f);
	ASSERT_EQ(f.Driver.Draws.size(), 4u);
	// The global colour now stands alone in the constant. An alpha of 128, not 127, shows that it
	// was not multiplied by white first.
	EXPECT_EQ(f.Driver.Draws[3].Material.getStageConstantColor(0), CRGBA(128, 128, 128, 128));
}

TEST(PSFanLight, ReadsBothVersionsAndRefusesAFanCountThatCannotBeDrawn)
{
	registerKindTestClasses();
	for (const uint8 version : {1, 2})
	{
		CPSFanLight light;
		// These values differ from the stored ones, so a version 1 read shows that it leaves both
		// fields as they were.
		light.setFlickerSmoothing(9);
		light.setFlickerAmplitude(4.f);
		readFrom(light, fanLightBytes(version, 11).Data);
		EXPECT_EQ(light.getName(), "glow");
		EXPECT_EQ(light.getNbFans(), 11u);
		EXPECT_EQ(light.getColor(), CRGBA(1, 2, 3, 4));
		EXPECT_EQ(light.getSize(), 0.5f);
		EXPECT_EQ(light.getFlickerSmoothing(), version >= 2 ? 3u : 9u);
		EXPECT_EQ(light.getFlickerAmplitude(), version >= 2 ? 0.5f : 4.f);
		EXPECT_EQ(light.getTexture(), nullptr);
		EXPECT_TRUE(light.getMaterial().getDoubleSided());
		EXPECT_EQ(light.getMaterial().getColor(), CRGBA(255, 255, 255, 255));
		// Only version 2 can be compared byte for byte, because writing produces the current form.
		if (version == 2)
		{
			EXPECT_EQ(streamed(light), fanLightBytes(2, 11).Data);
		}
	}
	for (const uint32 fans : {1u, 1000u})
	{
		CPSFanLight light;
		readFrom(light, fanLightBytes(2, fans).Data);
		EXPECT_EQ(light.getNbFans(), fans);
	}
	// Zero fans draw nothing, and the large counts overflow 32-bit sizes: 0xfffffffe + 2 wraps to
	// 0 vertices per fan, and three indices per triangle no longer fit for 0x7fffffff.
	for (const uint32 fans : {0u, 0x7fffffffu, 0xfffffffeu})
	{
		CPSFanLight light;
		EXPECT_THROW(readFrom(light, fanLightBytes(2, fans).Data), EInvalidDataStream) << fans;
	}
	// Damaged, inside the system that owns the particle.
	auto *kind = new CPSFanLight(5);
	// The angle maker puts a nested object into the stream, so the damage reaches its bytes as
	// well.
	kind->setAngleScheme(new CPSFloatBlender(0.f, 64.f));
	expectDamagedDataFails(systemBytesAround(kind), readSystemAndDelete);
	// Damaged links may raise the assertions of the teardown on their way out.
	KVMISC::resetFailedAssertionCount();
}
