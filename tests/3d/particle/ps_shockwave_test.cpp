/*
 * Checks the shockwave particle in three respects: the rings it sends to the driver, the material
 * they are drawn with, and its stored form. The drawing tests bind a wave to the located of a
 * CKindFixture, add elements and read the recorded draws, with onCircle giving the expected ring
 * points. They rely on one layout: an outer and an inner vertex per angle step, over n + 1 steps,
 * so a ring of n segments takes 2 * (n + 1) vertices and n quads. The stream test reads input that
 * shockWaveBytes builds by hand.
 */
#include "kiv/3d/particle/ps_shockwave.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/texture_grouped.h"
#include "kiv/3d/material/texture_mem.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_kind_fixtures.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// The point at that angle (in 1/256 of a turn, truncated as the tables take it) on the circle of the basis.
CVector onCircle(const CPlaneBasis &b, float angle, float radius)
{
	// Going through a signed integer keeps a negative angle defined, and the mask wraps whole
	// turns: four steps of 64 reach 256, which becomes 0 and lands on the starting point again.
	const double a = double(uint32(sint32(angle)) & 255) * std::numbers::pi / 128.0;
	return (b.X * float(std::cos(a)) + b.Y * float(std::sin(a))) * radius;
}

CCountedPtr<CTextureGrouped> groupOf(uint32 n, std::vector<std::vector<uint8>> &stores)
{
	// The caller owns the pixel buffers, 64 bytes for 4 by 4 texels of 4 bytes. All are allocated
	// before a pointer into them is handed out, so they stay in place and can outlive this
	// function.
	stores.assign(n, std::vector<uint8>(4 * 4 * 4, 255));
	std::vector<CCountedPtr<ITexture>> parts;
	std::vector<ITexture *> textures;
	for (uint32 i = 0; i < n; ++i)
	{
		parts.emplace_back(new CTextureMem(stores[i].data(), uint32(stores[i].size()), false, false, 4, 4));
		textures.push_back(parts.back());
	}
	CCountedPtr<CTextureGrouped> group = new CTextureGrouped;
	if (n != 0)
		group->setSubTextures(textures.data(), n);
	return group;
}

/// A shockwave without makers: size 0.5, colour (1, 2, 3, 4), no texture, basis (I, J), angle 0, additive, then the
/// segment count, the width 0.25 and, from version 2, the repetition 3.
CBytes shockWaveBytes(uint8 version, uint32 segments)
{
	CBytes b;
	b.u8(version);
	b.u8(2).u8(4).u64(0).u32(0).str("wave").u32(0).u8(0);     // particle
	b.u8(1).u8(0).u8(1).u8(2).u8(3).u8(4);                    // colour
	b.u8(1).u8(0).f32(0.5f);                                  // size
	b.u8(1).u8(0).u64(0);                                     // no texture
	b.u8(1).u64(0).f32(1).f32(0).f32(0).f32(0).f32(1).f32(0); // plane basis
	b.u8(1).u8(0).f32(0.f);                                   // angle
	b.u8(1).u32(CPSMaterial::BlendAdd);                       // material
	b.u32(segments).f32(0.25f);
	// A version 1 stream ends after the width, which lets a test see whether the reader leaves the
	// repetition alone.
	if (version >= 2)
		b.f32(3.f);
	return b;
}

} // namespace

TEST(PSShockWave, EachRingIsAnAnnulusOfQuadsInItsBasis)
{
	const struct
	{
		const char *What;
		uint32 Segments;
		// InnerRatio is the inner radius as a share of the size, (Size - Width) / Size: (2 - 0.5)
		// / 2 = 0.75. A width of 1.5 on a size of 1 gives -0.5, which puts the inner vertices on
		// the opposite side of the centre. At size 0 there is nothing to divide by, and both
		// vertices stay on the centre.
		float Size, Width, Angle, InnerRatio;
	} cases[] = {
	    {"registry default", 9, 1.f, 0.8f, 0.f, 0.2f},
	    {"four segments", 4, 2.f, 0.5f, 0.f, 0.75f},
	    {"turned", 4, 2.f, 0.5f, 32.f, 0.75f},
	    {"width of the size", 5, 1.f, 1.f, 0.f, 0.f},
	    {"width beyond the size", 5, 1.f, 1.5f, 0.f, -0.5f},
	    {"no size", 5, 0.f, 0.8f, 0.f, 0.f},
	};
	const CPlaneBasis basis(CVector(0, 1, 0), CVector(0, 0, 1));
	const CVector center(1, 2, 3);
	for (const auto &c : cases)
	{
		CKindFixture f;
		auto *wave = f.bind(new CPSShockWave(c.Segments, c.Width));
		wave->setSize(c.Size);
		wave->setAngle(c.Angle);
		wave->setPlaneBasis(basis);
		f.add(center);
		wave->draw(false);
		ASSERT_EQ(f.Driver.Draws.size(), 1u) << c.What;
		const auto &draw = f.Driver.Draws[0];
		EXPECT_EQ(draw.Kind, CRecordingDriver::DrawPrimitives);
		EXPECT_EQ(draw.VertexFormat, CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag);
		const uint32 n = c.Segments;
		ASSERT_EQ(draw.Quads.size(), 4 * size_t(n)) << c.What;
		// The angle adds up with its fraction and is truncated only for the lookup. With 5
		// segments the steps 51.2, 102.4 and 153.6 use 51, 102 and 153; adding a truncated 51 each
		// time would end at 255 and leave the ring open.
		float angle = c.Angle;
		for (uint32 j = 0; j <= n; ++j, angle += 256.f / float(n))
		{
			const CVector offset = onCircle(basis, angle, c.Size);
			const std::string what = std::string(c.What) + " pair " + std::to_string(j);
			expectNear(draw.position(2 * j), center + offset, what);
			expectNear(draw.position(2 * j + 1), center + offset * c.InnerRatio, what);
			EXPECT_EQ(draw.uv(2 * j, 0), (std::array<float, 2>{float(j), 0})) << what;
			EXPECT_EQ(draw.uv(2 * j + 1, 0), (std::array<float, 2>{float(j), 1})) << what;
			if (j < n)
			{
				// Each quad goes along the outer edge and back along the inner one: outer j, outer
				// j + 1, inner j + 1, inner j. Quad 1 is therefore 2, 4, 5, 3.
				EXPECT_EQ(std::vector<uint32>(draw.Quads.begin() + 4 * j, draw.Quads.begin() + 4 * j + 4),
				          (std::vector<uint32>{2 * j, 2 * j + 2, 2 * j + 3, 2 * j + 1}))
				    << what;
			}
		}
		// The ring closes: the last pair lies on the first.
		expectNear(draw.position(2 * n), draw.position(0), c.What);
	}
}

TEST(PSShockWave, RingsAreDrawnInBatchesThatFill1024Vertices)
{
	const struct
	{
		// PerBatch is 1024 / (2 * (Segments + 1)) rounded down: 1024 / 20 = 51, 1024 / 8 = 128 and
		// 1024 / 130 = 7. The element counts lie just above that, so there are two draws, the
		// second with 9, 2 and 1 rings.
		uint32 Segments, PerBatch, Elements;
	} cases[] = {{9, 51, 60}, {3, 128, 130}, {64, 7, 8}};
	for (const auto &c : cases)
	{
		CKindFixture f(200);
		auto *wave = f.bind(new CPSShockWave(c.Segments, 0.8f));
		EXPECT_EQ(wave->getMaxWavesPerBatch(), c.PerBatch);
		EXPECT_EQ(wave->maxFaceCount(), 2 * 200 * c.Segments);
		wave->setColorScheme(new CElementMaker<CRGBA>(elementColor));
		f.addRow(c.Elements);
		wave->draw(false);
		ASSERT_EQ(f.Driver.Draws.size(), 2u) << c.Segments;
		// Runs on across both batches, so the first ring of the second draw must show element
		// PerBatch and not start over at 0.
		uint32 element = 0;
		for (uint32 b = 0; b < 2; ++b)
		{
			const auto &draw = f.Driver.Draws[b];
			const uint32 rings = b == 0 ? c.PerBatch : c.Elements - c.PerBatch;
			EXPECT_EQ(draw.Quads.size(), 4 * size_t(rings) * c.Segments) << c.Segments;
			// The vertex count is that of a full batch even for the short second draw; the number
			// of quads limits what is drawn.
			EXPECT_EQ(draw.NumVertices, 2 * c.PerBatch * (c.Segments + 1)) << c.Segments;
			// Every vertex of a ring takes its element's colour; each ring sits on its element.
			for (uint32 r = 0; r < rings; ++r, ++element)
			{
				const uint32 first = 2 * r * (c.Segments + 1);
				for (uint32 v = first; v < first + 2 * (c.Segments + 1); ++v)
					ASSERT_EQ(draw.color(v, CVertexBuffer::PrimaryColor), elementColor(element)) << c.Segments;
				EXPECT_NEAR(draw.position(first).x, float(element) + 0.3f, 1e-5f) << c.Segments;
			}
		}
	}
}

TEST(PSShockWave, AGroupWrapsItsIndexAndRepeatsTheTextureAlongTheRing)
{
	// Declared outside the loop so that the buffers outlive the group and the fixture of a pass;
	// the next call to groupOf replaces them only after both are gone.
	std::vector<std::vector<uint8>> stores;
	for (const uint32 textures : {3u, 0u})
	{
		CKindFixture f;
		auto *wave = f.bind(new CPSShockWave(4, 0.8f));
		CCountedPtr<CTextureGrouped> group = groupOf(textures, stores);
		wave->setTextureGroup(group);
		wave->setTextureIndex(4); // texture 1 of 3
		wave->setTexUScale(2.f);
		f.add(CVector::Null);
		wave->draw(false);
		ASSERT_EQ(f.Driver.Draws.size(), 1u);
		const auto &draw = f.Driver.Draws[0];
		// An empty group has no count to wrap the index 4 by and no rectangle to look up, so the
		// corners of a whole texture are expected.
		CUV uv0(0, 0), uv3(0, 1);
		if (textures != 0)
		{
			uv0 = group->getSubTexRects()[1].uv0;
			uv3 = group->getSubTexRects()[1].uv3;
		}
		for (uint32 j = 0; j <= 4; ++j)
		{
			EXPECT_EQ(draw.uv(2 * j, 0), (std::array<float, 2>{uv0.U + 2.f * float(j), uv0.V})) << j;
			EXPECT_EQ(draw.uv(2 * j + 1, 0), (std::array<float, 2>{uv3.U + 2.f * float(j), uv3.V})) << j;
		}
		// The texture matrix repeats u once more when the ring is rendered.
		EXPECT_TRUE(draw.Material.isUserTexMatEnabled(0));
		EXPECT_EQ(draw.Material.getUserTexMatrix(0).getAxisI(), CVector(2, 0, 0));
		EXPECT_EQ(draw.Material.getStageTexture(0), group.getPtr());
	}
	CKindFixture f;
	auto *plain = f.bind(new CPSShockWave);
	// Going to 2 and back to 1 shows that a scale of 1 switches the texture matrix off again,
	// which a wave left at its default could not show.
	plain->setTexUScale(2.f);
	plain->setTexUScale(1.f);
	f.add(CVector::Null);
	plain->draw(false);
	ASSERT_EQ(f.Driver.Draws.size(), 1u);
	EXPECT_FALSE(f.Driver.Draws[0].Material.isUserTexMatEnabled(0));
}

TEST(PSShockWave, TheGlobalColourModulatesTheConstantOrTheMakersColours)
{
	// Modulating rounds down: 200 * 128 >> 8 is 100, while the full alpha gives 255 * 128 >> 8 =
	// 127 and not 128.
	const CRGBA constant(200, 100, 50, 255), global(128, 128, 128, 128);
	const struct
	{
		bool Maker, Global;
		CRGBA MaterialColor;
		bool SecondStage;
	} cases[] = {
	    {false, false, constant, false},
	    // Each channel (a b) >> 8.
	    {false, true, CRGBA(100, 50, 25, 127), false},
	    {true, false, constant, false},
	    // The vertex colours times the global colour in a second stage; the material colour is left alone.
	    {true, true, CRGBA(255, 255, 255, 255), true},
	};
	for (const auto &c : cases)
	{
		CKindFixture f;
		auto *wave = f.bind(new CPSShockWave(4, 0.5f));
		wave->setColor(constant);
		if (c.Maker)
			wave->setColorScheme(new CElementMaker<CRGBA>(elementColor));
		if (c.Global)
			f.System->setGlobalColorMaker(new CPSColorBlender(global, global));
		f.add(CVector::Null);
		f.System->step(SystemPassBlendRender, 0.f);
		ASSERT_EQ(f.Driver.Draws.size(), 1u);
		const CMaterial &m = f.Driver.Draws[0].Material;
		EXPECT_EQ(m.getColor(), c.MaterialColor) << c.Maker << c.Global;
		EXPECT_EQ(m.getStageTexture(1) != nullptr, c.SecondStage) << c.Maker << c.Global;
		if (c.SecondStage)
		{
			EXPECT_EQ(m.getStageConstantColor(1), global);
		}
	}
}

TEST(PSShockWave, APlaneBasisMemoryFollowsTheElements)
{
	CKindFixture f;
	auto *emitter = new CPSLocated;
	f.System->attach(emitter);
	emitter->setCapacity(8);
	for (uint32 i = 0; i < 5; ++i)
		emitter->createElement(CVector::Null, CVector::Null, nullptr, 0);
	auto *wave = f.bind(new CPSShockWave(4, 0.5f));
	wave->setPlaneBasisScheme(memoryOfEmitters<CPSPlaneBasisMemory, CPlaneBasis>(elementBasis));
	wave->setSize(1.f);
	for (uint32 i = 0; i < 5; ++i)
		f.Located->createElement(CVector(float(10 * i), 0, 0), CVector::Null, emitter, i);
	// The last element moves into the freed slot, which gives the order 0, 4, 2, 3. The stored
	// bases have to make the same move and then survive the growth to 20.
	f.Located->removeElement(1);
	f.Located->setCapacity(20);
	wave->draw(false);
	ASSERT_EQ(f.Driver.Draws.size(), 1u);
	const uint32 emitted[] = {0, 4, 2, 3};
	for (uint32 r = 0; r < 4; ++r)
	{
		const uint32 e = emitted[r];
		// A ring of 4 segments has 2 * 5 vertices, and its first one lies at the centre plus the
		// basis X, because the size is 1.
		expectNear(f.Driver.Draws[0].position(2 * r * 5), CVector(float(10 * e), 0, 0) + elementBasis(e).X,
		           "ring " + std::to_string(r));
	}
}

TEST(PSShockWave, ReadsBothVersionsAndRefusesACountThatCannotBeDrawn)
{
	registerKindTestClasses();
	for (const uint8 version : {1, 2})
	{
		CPSShockWave wave;
		// A value found in neither stream, so that version 1 can be seen to keep it and version 2
		// to overwrite it with 3.
		wave.setTexUScale(7.f);
		readFrom(wave, shockWaveBytes(version, 12).Data);
		EXPECT_EQ(wave.getName(), "wave");
		EXPECT_EQ(wave.getNbSegs(), 12u);
		EXPECT_EQ(wave.getRingWidth(), 0.25f);
		EXPECT_EQ(wave.getTexUScale(), version >= 2 ? 3.f : 7.f);
		EXPECT_EQ(wave.getColor(), CRGBA(1, 2, 3, 4));
		EXPECT_EQ(wave.getSize(), 0.5f);
		EXPECT_TRUE(wave.getMaterial().getDoubleSided());
		if (version == 2)
		{
			EXPECT_EQ(streamed(wave), shockWaveBytes(2, 12).Data);
		}
	}
	// Counts outside 3 to 64 load as long as the buffers can be sized.
	for (const uint32 segments : {1u, 100u, 1000000u})
	{
		CPSShockWave wave;
		readFrom(wave, shockWaveBytes(2, segments).Data);
		EXPECT_EQ(wave.getNbSegs(), segments);
	}
	// With 0 segments there is no angle step. The other two break the vertex count in 32 bits:
	// 0xffffffff + 1 wraps to 0, and 2 * (0x7fffffff + 1) is 2 to the 32nd, which wraps to 0 as
	// well.
	for (const uint32 segments : {0u, 0x7fffffffu, 0xffffffffu})
	{
		CPSShockWave wave;
		EXPECT_THROW(readFrom(wave, shockWaveBytes(2, segments).Data), EInvalidDataStream) << segments;
	}
	// Damaged, inside the system that owns the particle.
	auto *kind = new CPSShockWave(7, 0.5f);
	// A maker adds a nested object to the stream, so the damage can fall inside that too.
	kind->setSizeScheme(new CPSFloatBlender(1.f, 2.f));
	expectDamagedDataFails(systemBytesAround(kind), readSystemAndDelete);
	// Damaged links may raise the assertions of the teardown on their way out.
	KVMISC::resetFailedAssertionCount();
}
