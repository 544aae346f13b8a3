/*
 * Checks a quad particle that turns to the viewer by comparing recorded draws and streamed bytes
 * with values worked out beforehand. A drawing test binds the quad to a fixture, sets its sizes,
 * angle, colours or textures, adds elements and draws, then reads vertices, formats and materials
 * back from the fixture's recording driver. Vertices come four to a quad, and the helpers for
 * corners and texture coordinates rest on that layout. One test recomputes the corners with every
 * step rounded down, and the last one builds streams by hand to check reading, writing and damaged
 * data.
 */
#include "kiv/3d/particle/ps_face_look_at.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/texture_grouped.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/misc/aabbox.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_kind_fixtures.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

using namespace KV3D;
using namespace KVTEST;

namespace
{

using TCorners = std::array<CVector, 4>;

// The index counts quads within this one draw, not elements of the located: quad 2 is vertices 8
// to 11. In a later batch, or when elements are skipped, the caller has to map quads to elements
// itself.
TCorners cornersOf(const CRecordingDriver::CDraw &draw, uint32 quad)
{
	return {draw.position(4 * quad), draw.position(4 * quad + 1), draw.position(4 * quad + 2),
	        draw.position(4 * quad + 3)};
}

// Compares in the order the vertices were written, so the same quad started from another corner
// fails.
void expectCorners(const TCorners &got, const TCorners &expected, const std::string &what, float tolerance = 1e-5f)
{
	for (uint32 c = 0; c < 4; ++c)
		expectNear(got[c], expected[c], what + " corner " + std::to_string(c), tolerance);
}

using TUVs = std::array<std::array<float, 2>, 4>;

TUVs uvsOf(const CRecordingDriver::CDraw &draw, uint32 quad, uint stage)
{
	return {draw.uv(4 * quad, stage), draw.uv(4 * quad + 1, stage), draw.uv(4 * quad + 2, stage),
	        draw.uv(4 * quad + 3, stage)};
}

// Coordinates of an unscrolled stage that shows the whole picture, in the order of the quad's
// vertices.
constexpr TUVs StaticCorners = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

/// A group of n textures of 4 x 4 pixels; the stores keep their pixels.
CCountedPtr<CTextureGrouped> groupOf(uint32 n, std::vector<std::vector<uint8>> &stores)
{
	// Sized in full before the loop takes data pointers, since growing the outer vector later
	// could move things under the textures. 4 x 4 pixels of 4 bytes make 64 bytes per texture.
	// Calling again with the same stores replaces the bytes handed to earlier textures.
	stores.assign(n, std::vector<uint8>(4 * 4 * 4, 255));
	// Holds a reference to each texture while the raw pointers beside it are passed to the group.
	std::vector<CCountedPtr<ITexture>> parts;
	std::vector<ITexture *> textures;
	for (uint32 i = 0; i < n; ++i)
	{
		parts.emplace_back(new CTextureMem(stores[i].data(), uint32(stores[i].size()), false, false, 4, 4));
		textures.push_back(parts.back());
	}
	CCountedPtr<CTextureGrouped> group = new CTextureGrouped;
	// With n = 0 the group is returned without sub-textures, a case the index test relies on.
	if (n != 0)
		group->setSubTextures(textures.data(), n);
	return group;
}

CCountedPtr<ITexture> whiteTexture()
{
	return CTextureMem::createWhitePix1x1();
}

/// The bytes of a face look-at particle of that version over a quad part of quadVersion, without makers: size 0.5,
/// colour (1, 2, 3, 4), no texture, additive blending, angle 3, blur strength 2 with threshold 0.25, and (version 2) a
/// separate height of 0.75. From quad version 2 the second stage is stored: off, or an additive one that scrolls
/// stage 0 by (0.5, 0).
CBytes lookAtBytes(uint8 version, uint8 quadVersion = 2, bool secondStage = false)
{
	// The order of these writes is the stream layout, so a block can't be moved without breaking
	// the reader's match. Blocks open with their own version byte, which is why so many of them
	// start with 1.
	CBytes b;
	b.u8(version).u8(quadVersion);                          // face look-at, quad
	b.u8(2).u8(4).u64(0).u32(0).str("LookAt").u32(0).u8(0); // particle
	b.u8(1).u8(0).f32(0.5f);                                // size
	b.u8(1).u8(0).u8(1).u8(2).u8(3).u8(4);                  // colour
	b.u8(1).u8(0).u64(0);                                   // a single texture, none
	b.u8(1).u32(CPSMaterial::BlendAdd);                     // material
	// Quad version 1 has no second stage block whatsoever, so for it neither branch writes a byte
	// and secondStage has no effect.
	if (quadVersion >= 2 && !secondStage)
		b.u8(1).u8(CPSMultiTexturedParticle::NeedsSetup);
	if (quadVersion >= 2 && secondStage)
		b.u8(1)
		    .u8(CPSMultiTexturedParticle::NeedsSetup | CPSMultiTexturedParticle::MultiTextureOn)
		    .u32(CPSMultiTexturedParticle::StageAdd)
		    .u64(0)
		    .f32(0.5f)
		    .f32(0)
		    .f32(0)
		    .f32(0);
	b.u8(1).u8(0).f32(3.f); // angle
	b.f32(2.f).f32(0.25f);  // blur
	// Seven bytes: the flag that turns the separate height on, then a size block of a version
	// byte, a byte for "no maker" and the float. The size check in ReadsBothVersions counts on
	// this split of 1 + 6.
	if (version >= 2)
		b.u8(1).u8(1).u8(0).f32(0.75f); // separate height
	return b;
}

/// x rounded down to a float.
float floatBelow(long double x)
{
	// The conversion may land on either side of x; if it lands above, one step towards minus
	// infinity gives the float just below. For 1 + 0.1f the nearest float is 0x1.19999ap+0, which
	// is too high, so the result is 0x1.199998p+0.
	const float f = float(x);
	return static_cast<long double>(f) > x ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

/// Float arithmetic with every operation rounded down, worked out in long double: a product of two floats is exact
/// there, and so is a sum of two floats that are zero or between 2^-30 and 2^10 in magnitude (multiples of 2^-53
/// below 2^11 fit its 64 bits), which the sums check.
struct CRoundedDown
{
	// Where long double has fewer bits, sums could already be rounded before floatBelow sees them,
	// and the expected values would be wrong without notice. Such a platform stops at compile time
	// instead.
	static_assert(std::numeric_limits<long double>::digits >= 64);

	static float add(float a, float b)
	{
		// An operand outside the exact range fails the test here, so new positions, sizes or
		// angles that break the assumption are reported rather than giving a slightly wrong
		// expectation.
		for (const float t : {a, b})
			EXPECT_TRUE(t == 0.f || (std::fabs(t) >= 0x1p-30f && std::fabs(t) < 0x1p10f)) << t;
		return floatBelow(static_cast<long double>(a) + b);
	}
	static CVector add(const CVector &a, const CVector &b) { return {add(a.x, b.x), add(a.y, b.y), add(a.z, b.z)}; }
	// Negating a float is exact, so adding -b rounds just once, downwards, as a real subtraction
	// would in that mode.
	static CVector sub(const CVector &a, const CVector &b) { return add(a, -b); }
	// No range check as in add: two 24-bit significands multiply to at most 48 bits, which fit.
	static CVector mul(const CVector &v, float f)
	{
		const auto mul = [f](float c) { return floatBelow(static_cast<long double>(c) * f); };
		return {mul(v.x), mul(v.y), mul(v.z)};
	}
};

} // namespace

// The expected keys are sums of bits: 1 for a colour per vertex, 2 for stage 0 coordinates, 4 when
// those change per quad or frame (a group or scrolling), 8 for stage 1 coordinates and 16 when
// stage 1 scrolls. "Both scrolled" is 2 + 4 + 8 + 16 = 30; the decal drops the 16 and keeps 2 + 8
// = 10. "Scrolled stage 0" has a speed for stage 1 but no second texture, so it stays at 6.
TEST(PSQuad, ChoosesTheBufferOfItsAttributes)
{
	registerKindTestClasses();
	std::vector<std::vector<uint8>> stores;
	const CPSMultiTexturedParticle::CScrollSpeed still{0, 0}, moving{0.5f, 0};
	const struct
	{
		const char *What;
		bool ColorMaker, Group, Texture, MultiTexture;
		CPSMultiTexturedParticle::TTextureOp Op;
		bool Second;
		CPSMultiTexturedParticle::CScrollSpeed Speed0, Speed1;
		uint32 Key;
	} cases[] = {
	    {"nothing", false, false, false, false, CPSMultiTexturedParticle::StageModulate, false, still, still, 0},
	    {"colour, texture", true, false, true, false, CPSMultiTexturedParticle::StageModulate, false, still, still, 3},
	    {"colour, group", true, true, false, false, CPSMultiTexturedParticle::StageModulate, false, still, still, 7},
	    {"scrolled stage 1", false, false, true, true, CPSMultiTexturedParticle::StageModulate, true, still, moving,
	     26},
	    {"and colour", true, false, true, true, CPSMultiTexturedParticle::StageModulate, true, still, moving, 27},
	    {"decal ignores the speed", false, false, true, true, CPSMultiTexturedParticle::StageDecal, true, still, moving,
	     10},
	    {"scrolled stage 0", false, false, true, true, CPSMultiTexturedParticle::StageAdd, false, moving, moving, 6},
	    {"both scrolled", false, false, true, true, CPSMultiTexturedParticle::StageAdd, true, moving, moving, 30},
	};
	for (const auto &c : cases)
	{
		CPSFaceLookAt quad;
		if (c.ColorMaker)
			quad.setColorScheme(new CElementMaker<CRGBA>(elementColor));
		if (c.Texture)
			quad.setTexture(whiteTexture());
		if (c.Group)
			quad.setTextureGroup(groupOf(2, stores));
		if (c.MultiTexture)
		{
			quad.enableMultiTexture(true);
			quad.setMainTexOp(c.Op);
			if (c.Second)
				quad.setTexture2(whiteTexture());
			quad.setScrollSpeed(0, c.Speed0);
			quad.setScrollSpeed(1, c.Speed1);
		}
		EXPECT_EQ(quad.vertexBufferKey(), c.Key) << c.What;
		const CVertexBuffer *vb = quad.selectVertexBuffer();
		ASSERT_NE(vb, nullptr) << c.What;
		// 800 quads of four vertices, the batch size that DrawsInBatchesOf800Quads checks.
		EXPECT_EQ(vb->getNumVertices(), 3200u);
		// Either bit of a stage's pair asks for its coordinates, because the scrolling bit changes
		// how they are filled and not the vertex layout. Key 26 has 2 from the mask 6 and both
		// bits of 0x18, so it carries two sets and no colour.
		const uint16 format = CVertexBuffer::PositionFlag | (c.Key & 1 ? CVertexBuffer::PrimaryColorFlag : 0) |
		                      (c.Key & 6 ? CVertexBuffer::TexCoord0Flag : 0) |
		                      (c.Key & 0x18 ? CVertexBuffer::TexCoord1Flag : 0);
		EXPECT_EQ(vb->getVertexFormat(), format) << c.What;
	}
}

TEST(PSQuad, ATextureIndexWrapsRoundTheGroup)
{
	std::vector<std::vector<uint8>> stores;
	const struct
	{
		uint32 Textures;
		sint32 Index;
		// The sub-texture expected on the quads: 6 wraps to 6 - 4 = 2, and -1 to 3, not to a
		// negative remainder. In the row without textures there is nothing to wrap by, and this
		// field goes unread.
		uint32 Shown;
	} cases[] = {{4, 6, 2}, {4, -1, 3}, {4, 1, 1}, {0, 5, 0}};
	for (const auto &c : cases)
	{
		CKindFixture f;
		auto *quad = f.bind(new CPSFaceLookAt);
		CCountedPtr<CTextureGrouped> group = groupOf(c.Textures, stores);
		quad->setTextureGroup(group);
		quad->setTextureIndex(c.Index);
		f.addRow(2);
		quad->draw(false);
		ASSERT_EQ(f.Driver.Draws.size(), 1u);
		TUVs expected = StaticCorners;
		if (c.Textures != 0)
		{
			// A group without sub-textures shows its whole picture.
			const auto &r = group->getSubTexRects()[c.Shown];
			expected = {{{r.uv0.U, r.uv0.V}, {r.uv1.U, r.uv1.V}, {r.uv2.U, r.uv2.V}, {r.uv3.U, r.uv3.V}}};
		}
		// The index is a constant of the particle, so both elements must show the same part.
		for (uint32 q = 0; q < 2; ++q)
			EXPECT_EQ(uvsOf(f.Driver.Draws[0], q, 0), expected) << c.Index << " quad " << q;
	}
}

TEST(PSQuad, ScrollingShiftsTheCoordinatesByTheDateOrTheElementsTime)
{
	CKindFixture f;
	auto *quad = f.bind(new CPSFaceLookAt(whiteTexture()));
	quad->enableMultiTexture(true);
	quad->setMainTexOp(CPSMultiTexturedParticle::StageModulate);
	quad->setTexture2(whiteTexture());
	quad->setScrollSpeed(0, {0.25f, 0});
	quad->setScrollSpeed(1, {0, 0.5f});
	f.addRow(2);
	// Sub-stepping is turned off so that the pass advances by 2 in one go; the assertion on the
	// system time below guards the date that the expected shifts are built on.
	f.System->enableSubStepping(false);
	f.System->step(SystemPassAnim, 2.f);
	ASSERT_EQ(f.System->systemTime(), 2.f);
	quad->draw(false);
	ASSERT_EQ(f.Driver.Draws.size(), 1u);
	for (uint32 q = 0; q < 2; ++q)
	{
		// The shift is speed times date: 0.25 x 2 = 0.5 along U here, and 0.5 x 2 = 1 along V for
		// stage 1. The sums aren't wrapped back into 0 to 1, so the corners of stage 1 run from 1
		// to 2.
		EXPECT_EQ(uvsOf(f.Driver.Draws[0], q, 0), (TUVs{{{0.5f, 0}, {1.5f, 0}, {1.5f, 1}, {0.5f, 1}}})) << q;
		EXPECT_EQ(uvsOf(f.Driver.Draws[0], q, 1), (TUVs{{{0, 1}, {1, 1}, {1, 2}, {0, 2}}})) << q;
	}

	// With local time, each quad scrolls by its own element's time.
	quad->setScrollLocalTime(false, true);
	// Ages 4 and 8 at speed 0.25 shift the quads by 1 and 2. Both differ from the 0.5 that the
	// date would give, so a quad still using the date fails.
	f.Located->getAges()[0] = 4.f;
	f.Located->getAges()[1] = 8.f;
	quad->draw(false);
	ASSERT_EQ(f.Driver.Draws.size(), 2u);
	EXPECT_EQ(uvsOf(f.Driver.Draws[1], 0, 0), (TUVs{{{1, 0}, {2, 0}, {2, 1}, {1, 1}}}));
	EXPECT_EQ(uvsOf(f.Driver.Draws[1], 1, 0), (TUVs{{{2, 0}, {3, 0}, {3, 1}, {2, 1}}}));
}

TEST(PSQuad, ADriverThatCannotBumpMapDrawsAndScrollsWithTheAlternateSet)
{
	CKindFixture f;
	// These modes leave out the one bump mapping needs, which is what pushes the quad to its
	// alternate set.
	f.Driver.Caps.TextureAddressingModes = {0, 1, 2, 3};
	auto *quad = f.bind(new CPSFaceLookAt(whiteTexture()));
	quad->enableMultiTexture(true);
	quad->setMainTexOp(CPSMultiTexturedParticle::StageBumpMap);
	// The main speed is zero while the alternate one is 0.25, so any shift in the result can only
	// come from the alternate set.
	quad->setScrollSpeed(0, {0, 0});
	quad->setScrollLocalTime(false, true);
	quad->enableFallbackTexture(true);
	quad->setAlternateTexOp(CPSMultiTexturedParticle::StageAdd);
	quad->setTexture2Alternate(whiteTexture());
	quad->setAlternateScrollSpeed(0, {0.25f, 0});
	f.addRow(2);
	// Unequal ages would shift the two quads by different amounts if local time were applied,
	// which is what the loop at the end rules out.
	f.Located->getAges()[0] = 4.f;
	f.Located->getAges()[1] = 8.f;
	f.System->enableSubStepping(false);
	f.System->step(SystemPassAnim, 2.f);
	quad->draw(false);
	ASSERT_TRUE(quad->fallbackTextureInUse());
	ASSERT_EQ(f.Driver.Draws.size(), 1u);
	const auto &draw = f.Driver.Draws[0];
	// Stage 0 scrolled by the alternate speed and stage 1 static: key 2 | 4 | 8.
	EXPECT_EQ(draw.VertexFormat,
	          CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag | CVertexBuffer::TexCoord1Flag);
	EXPECT_EQ(quad->vertexBufferKey(), 14u);
	// The local-time bit of the main set does not apply to the alternate one: both quads scroll by the date 2.
	for (uint32 q = 0; q < 2; ++q)
	{
		EXPECT_EQ(uvsOf(draw, q, 0), (TUVs{{{0.5f, 0}, {1.5f, 0}, {1.5f, 1}, {0.5f, 1}}})) << q;
		EXPECT_EQ(uvsOf(draw, q, 1), StaticCorners) << q;
	}
}

TEST(PSQuad, ScrollingNeverWritesIntoABufferWithoutPerFrameCoordinates)
{
	std::vector<std::vector<uint8>> stores;
	// A decal second stage takes the shared buffer of static stage 1 corners; a group takes one without stage 1.
	for (const bool group : {false, true})
	{
		CKindFixture f;
		auto *quad = f.bind(new CPSFaceLookAt(whiteTexture()));
		if (group)
			quad->setTextureGroup(groupOf(2, stores));
		quad->enableMultiTexture(true);
		quad->setMainTexOp(CPSMultiTexturedParticle::StageDecal);
		quad->setTexture2(whiteTexture());
		// At date 2 this speed would move the stage 1 corners by (1, 1), so a stray write into the
		// buffer would show in the comparison below.
		quad->setScrollSpeed(1, {0.5f, 0.5f});
		f.addRow(3);
		f.System->enableSubStepping(false);
		f.System->step(SystemPassAnim, 2.f);
		quad->draw(false);
		ASSERT_EQ(f.Driver.Draws.size(), 1u);
		const auto &draw = f.Driver.Draws[0];
		if (group)
		{
			// Without stage 1 in the format there are no coordinates to compare, so the group case
			// ends here.
			EXPECT_EQ(draw.VertexFormat & CVertexBuffer::TexCoord1Flag, 0);
			continue;
		}
		ASSERT_NE(draw.VertexFormat & CVertexBuffer::TexCoord1Flag, 0);
		for (uint32 q = 0; q < 3; ++q)
			EXPECT_EQ(uvsOf(draw, q, 1), StaticCorners) << q;
	}
}

TEST(PSQuad, TheMaterialColourTakesTheSystemsGlobalColour)
{
	// Grey halves the constant: (10, 20, 30, 40) becomes (5, 10, 15, 20). With a colour maker the
	// vertices carry the colour and the material stays white, so grey has to come in through stage
	// 1. With multitexturing on, the material holds grey itself.
	const CRGBA grey(128, 128, 128, 128), constant(10, 20, 30, 40);
	const struct
	{
		const char *What;
		bool Global, ColorMaker, MultiTexture;
		CRGBA MaterialColor;
		bool Stage1Modulates;
	} cases[] = {
	    {"constant", false, false, false, constant, false},
	    {"constant, global colour", true, false, false, CRGBA(5, 10, 15, 20), false},
	    {"maker, global colour", true, true, false, CRGBA(255, 255, 255, 255), true},
	    {"second stage", true, false, true, grey, false},
	};
	for (const auto &c : cases)
	{
		CKindFixture f;
		auto *quad = f.bind(new CPSFaceLookAt(whiteTexture()));
		quad->setColor(constant);
		if (c.ColorMaker)
			quad->setColorScheme(new CElementMaker<CRGBA>(elementColor));
		if (c.MultiTexture)
			quad->enableMultiTexture(true);
		// Blending from grey to grey yields grey whatever the time, so the expected colours don't
		// depend on the system's date.
		if (c.Global)
			f.System->setGlobalColorMaker(new CPSColorBlender(grey, grey));
		f.add(CVector::Null);
		// The pass runs through the system, which holds the global colour maker, and not through
		// the quad's own draw as in the other tests.
		f.System->step(SystemPassBlendRender, 0.f);
		ASSERT_EQ(f.Driver.Draws.size(), 1u) << c.What;
		const CMaterial &m = f.Driver.Draws[0].Material;
		EXPECT_EQ(m.getColor(), c.MaterialColor) << c.What;
		EXPECT_NE(m.getStageTexture(0), nullptr) << c.What;
		// Stage 1 is used for the modulation alone here; the second stage case sets no second
		// texture, so it must stay empty there too.
		EXPECT_EQ(m.getStageTexture(1) != nullptr, c.Stage1Modulates) << c.What;
		if (c.Stage1Modulates)
		{
			// Stage 1 multiplies the vertex colours by the global colour.
			EXPECT_EQ(m.getStageConstantColor(1), grey);
			EXPECT_EQ(m.getStageEnvWord(1), constantModulationEnvWord());
		}
	}
}

TEST(PSQuad, TheBoxGrowsByTheLargestSize)
{
	CPSFaceLookAt quad;
	// The half size accumulates over both calls: 1 + 0.3, the default size, is 1.3, and the
	// maker's largest size 2 then gives 3.3. The centre must not move.
	CAxisBox box(CVector(1, 2, 3), CVector(1, 1, 1));
	EXPECT_TRUE(quad.extendBBox(box));
	expectNear(box.HalfSize, CVector(1.3f, 1.3f, 1.3f), "constant");
	expectNear(box.Center, CVector(1, 2, 3), "centre");
	quad.setSizeScheme(new CElementMaker<float>(elementSize, 2.f));
	EXPECT_TRUE(quad.extendBBox(box));
	expectNear(box.HalfSize, CVector(3.3f, 3.3f, 3.3f), "maker");
}

// With u = cos I + sin K and v = cos K - sin I, the corners are p - u + v, p + u + v, p + u - v
// and p - u - v, with u scaled by the size and v by the height. A quarter turn makes u = K and v =
// -I, so with sizes 2 and 1 the first corner is (5 - 1, 0, -2) = (4, 0, -2).
TEST(PSFaceLookAt, CornersFollowTheViewAxesTheAngleAndTheSizes)
{
	const float turn = 64.f; // a quarter turn
	const struct
	{
		const char *What;
		float Angle;
		bool AngleMaker;
		bool Separate;
		bool TurnedCamera;
		TCorners Expected;
	} cases[] = {
	    {"angle 0", 0, false, false, false, {{{4, 0, 1}, {6, 0, 1}, {6, 0, -1}, {4, 0, -1}}}},
	    {"quarter turn", turn, false, false, false, {{{4, 0, -1}, {4, 0, 1}, {6, 0, 1}, {6, 0, -1}}}},
	    {"quarter turn, maker", turn, true, false, false, {{{4, 0, -1}, {4, 0, 1}, {6, 0, 1}, {6, 0, -1}}}},
	    {"separate sizes", 0, false, true, false, {{{3, 0, 1}, {7, 0, 1}, {7, 0, -1}, {3, 0, -1}}}},
	    {"separate, quarter turn", turn, true, true, false, {{{4, 0, -2}, {4, 0, 2}, {6, 0, 2}, {6, 0, -2}}}},
	    // The camera turned a quarter round z: its right axis is +y.
	    {"turned camera", 0, false, false, true, {{{5, -1, 1}, {5, 1, 1}, {5, 1, -1}, {5, -1, -1}}}},
	};
	for (const auto &c : cases)
	{
		CKindFixture f;
		auto *quad = f.bind(new CPSFaceLookAt);
		quad->setSize(c.Separate ? 2.f : 1.f);
		quad->setSeparateSecondSize(c.Separate);
		// Set in every case, but it has to matter only when the separate flag is on.
		quad->getSecondSize().setSize(1.f);
		// Constant and maker angles are both covered because they must agree here on the same
		// corners for a whole table entry.
		if (c.AngleMaker)
			quad->setAngleScheme(new CElementMaker<float>([&](uint32) { return c.Angle; }));
		else
			quad->setAngle(c.Angle);
		if (c.TurnedCamera)
		{
			CMatrix camera;
			camera.setRotationAxes(CVector(0, 1, 0), CVector(-1, 0, 0), CVector(0, 0, 1));
			// The system takes the view matrix, the inverse of the matrix that places the camera,
			// so the axes are set on the camera first and then inverted.
			f.System->setViewMatrix(camera.inverted());
		}
		f.add(CVector(5, 0, 0));
		quad->draw(false);
		ASSERT_EQ(f.Driver.Draws.size(), 1u) << c.What;
		EXPECT_EQ(f.Driver.Draws[0].Kind, CRecordingDriver::DrawQuads);
		expectCorners(cornersOf(f.Driver.Draws[0], 0), c.Expected, c.What);
	}
}

TEST(PSFaceLookAt, AMakersNegativeAngleIsFlooredWithOneSizeAndTruncatedWithTwo)
{
	// -0.5 is entry 255 with one size (floored) and entry 0 with two sizes (truncated). At the origin with sizes 1
	// the corners are the table's values, exact in either rounding mode.
	for (const bool separate : {false, true})
	{
		CKindFixture f;
		// Two particles share one located and thus one element. They are drawn in this order, so
		// the first record belongs to the maker and the second to the constant angle it must
		// equal.
		auto *byMaker = f.bind(new CPSFaceLookAt);
		auto *byConstant = f.bind(new CPSFaceLookAt);
		for (CPSFaceLookAt *quad : {byMaker, byConstant})
		{
			quad->setSize(1.f);
			quad->setSeparateSecondSize(separate);
			quad->getSecondSize().setSize(1.f);
		}
		byMaker->setAngleScheme(new CElementMaker<float>([](uint32) { return -0.5f; }));
		byConstant->setAngle(separate ? 0.f : 255.f);
		f.add(CVector::Null);
		byMaker->draw(false);
		byConstant->draw(false);
		ASSERT_EQ(f.Driver.Draws.size(), 2u);
		expectCorners(cornersOf(f.Driver.Draws[0], 0), cornersOf(f.Driver.Draws[1], 0),
		              separate ? "two sizes" : "one size", 0.f);
	}
}

TEST(PSFaceLookAt, AMakersAngleRoundsEveryStepOfTheCornersDown)
{
	using R = CRoundedDown;
	ASSERT_EQ(R::add(1.f, 0.1f), 0x1.199998p+0f); // 1 + 0.1f = 0x1.1999999ap+0, whose nearest float is above it

	const CVector positions[] = {
	    {5.3f, -2.7f, 1.1f}, {-0.37f, 12.9f, 3.3f}, {100.1f, 0.7f, -33.3f}, {0.9f, 1.9f, -7.7f}};
	const float sizes[] = {0.37f, 1.9f, 0.1f, 2.3f};
	const float heights[] = {0.61f, 0.3f, 1.7f, 0.45f};
	// Floored: entries 37, 255, 44 and 55; truncated: 37, 0, 44 and 56.
	const float angles[] = {37.6f, -0.5f, 300.2f, -200.7f};
	for (const bool separate : {false, true})
	{
		CKindFixture f;
		auto *quad = f.bind(new CPSFaceLookAt);
		// The makers look up the arrays by element index, so sizes, heights and angles need an
		// entry for each position, and the loop over k must cover the same count.
		quad->setSizeScheme(new CElementMaker<float>([&](uint32 i) { return sizes[i]; }));
		quad->setAngleScheme(new CElementMaker<float>([&](uint32 i) { return angles[i]; }));
		quad->setSeparateSecondSize(separate);
		quad->getSecondSize().setSizeScheme(new CElementMaker<float>([&](uint32 i) { return heights[i]; }));
		CMatrix camera;
		// Two turns by odd angles give the view axes components that are neither 0 nor 1, so the
		// products really have bits to round off.
		camera.rotateAroundZ(0.4f);
		camera.rotateAroundX(0.3f);
		f.System->setViewMatrix(camera.inverted());
		for (const CVector &p : positions)
			f.add(p);
		quad->draw(false);
		ASSERT_EQ(f.Driver.Draws.size(), 1u);

		// Both axes are taken from the located itself, which keeps the comparison to the
		// arithmetic of the corners.
		const CVector I = f.Located->computeViewI(), K = f.Located->computeViewK();
		uint32 belowNearest = 0;
		for (uint32 k = 0; k < 4; ++k)
		{
			const CVector &pos = positions[k];
			// The first set holds the exact expectation. The second runs the same formula in the
			// ordinary rounding mode and serves only to show that the two modes differ on this
			// data.
			TCorners down, nearest;
			if (!separate)
			{
				const float *e = CPSRotated2DParticle::angleTable() + 4 * (uint32(std::floor(angles[k])) & 0xff);
				const CVector p0 = R::mul(R::add(R::mul(I, e[0]), R::mul(K, e[1])), sizes[k]);
				const CVector p1 = R::mul(R::add(R::mul(I, e[2]), R::mul(K, e[3])), sizes[k]);
				// Corners 2 and 3 lie opposite 0 and 1, but their subtraction is rounded down as
				// well, so they needn't be exact mirror images.
				down = {R::add(pos, p0), R::add(pos, p1), R::sub(pos, p0), R::sub(pos, p1)};
				const CVector n0 = (I * e[0] + K * e[1]) * sizes[k], n1 = (I * e[2] + K * e[3]) * sizes[k];
				nearest = {pos + n0, pos + n1, pos - n0, pos - n1};
			}
			else
			{
				// The signed conversion cuts towards zero before the mask wraps: -200.7 becomes
				// -200, and -200 + 256 = 56.
				const uint32 index = uint32(sint32(angles[k])) & 0xff;
				const float co = CPSToolkit::tableCos(index), si = CPSToolkit::tableSin(index);
				const CVector u = R::add(R::mul(I, co), R::mul(K, si));
				const CVector v = R::sub(R::mul(K, co), R::mul(I, si));
				const CVector us = R::mul(u, sizes[k]), vs = R::mul(v, heights[k]);
				// The width is applied to the position first and the height to that result.
				// Grouping us and vs together would be the same in exact arithmetic but could
				// change the last bit here.
				down = {R::add(R::sub(pos, us), vs), R::add(R::add(pos, us), vs), R::sub(R::add(pos, us), vs),
				        R::sub(R::sub(pos, us), vs)};
				const CVector nu = (co * I + si * K) * sizes[k], nv = (co * K - si * I) * heights[k];
				nearest = {pos - nu + nv, pos + nu + nv, pos + nu - nv, pos - nu - nv};
			}
			const TCorners got = cornersOf(f.Driver.Draws[0], k);
			for (uint32 c = 0; c < 4; ++c)
			{
				const std::string what = std::string(separate ? "two sizes" : "one size") + ", quad " +
				                         std::to_string(k) + ", corner " + std::to_string(c);
				// Compared for equality, since a tolerance would hide a difference of one rounding
				// step.
				EXPECT_EQ(got[c].x, down[c].x) << what;
				EXPECT_EQ(got[c].y, down[c].y) << what;
				EXPECT_EQ(got[c].z, down[c].z) << what;
				belowNearest += (down[c].x < nearest[c].x) + (down[c].y < nearest[c].y) + (down[c].z < nearest[c].z);
			}
		}
		// The batch shows the mode: rounding to nearest would put some coordinates higher.
		EXPECT_GT(belowNearest, 0u) << separate;
	}
}

TEST(PSFaceLookAt, DrawsInBatchesOf800Quads)
{
	// The capacity has to exceed the 1700 elements added below.
	CKindFixture f(2000);
	auto *quad = f.bind(new CPSFaceLookAt);
	quad->setSizeScheme(new CElementMaker<float>(elementSize));
	f.addRow(1700);
	quad->draw(false);
	ASSERT_EQ(f.Driver.Draws.size(), 3u);
	const uint32 counts[] = {800, 800, 100};
	for (uint32 b = 0; b < 3; ++b)
	{
		const auto &draw = f.Driver.Draws[b];
		// Batches restart at the beginning of the buffer, so quad numbers begin at 0 again in
		// every draw.
		EXPECT_EQ(draw.First, 0u);
		EXPECT_EQ(draw.Count, counts[b]);
		// The last quad of the batch: its element's position and size.
		const uint32 e = 800 * b + counts[b] - 1;
		const float s = elementSize(e);
		// Near x = 1699 neighbouring floats are about 0.00012 apart, so the default tolerance of
		// 1e-5 would be too strict.
		expectCorners(cornersOf(draw, counts[b] - 1),
		              {CVector(float(e) - s, 0, s), CVector(float(e) + s, 0, s), CVector(float(e) + s, 0, -s),
		               CVector(float(e) - s, 0, -s)},
		              "batch " + std::to_string(b), 1e-3f);
	}
}

TEST(PSFaceLookAt, MotionBlurStretchesTheQuadAlongItsMotionOnTheScreen)
{
	const CVector I(1, 0, 0), K(0, 0, 1);
	// The unstretched quad of the blur path. It starts at the lower right corner, unlike the quad
	// without blur, which starts at the upper left.
	const auto plain = [&](const CVector &p) { return TCorners{p - (K - I), p + (K + I), p + (K - I), p - (K + I)}; };
	const struct
	{
		const char *What;
		CVector Position, Speed;
		// The front corner moves out by the strength times the square of the screen motion. Speed
		// 1 at depth 10 is a motion of 0.1, so it grows by 2 x 0.01 = 0.02, from -1 to -1.02; the
		// rear corner and the two side corners stay at distance 1.
		TCorners Expected;
	} cases[] = {
	    {"behind the viewer", {0, -5, 0}, {1, 0, 0}, plain({0, -5, 0})},
	    {"still", {0, 10, 0}, {0, 0, 0}, plain({0, 10, 0})},
	    // Moving right: the screen motion points left, u = -I, the side is J ^ u = K.
	    {"sideways", {0, 10, 0}, {1, 0, 0}, {{{0, 10, -1}, {-1.02f, 10, 0}, {0, 10, 1}, {1, 10, 0}}}},
	    // A motion longer than the threshold 0.5 counts as 0.5: the front grows by 0.25 x 2.
	    {"fast", {0, 10, 0}, {10, 0, 0}, {{{0, 10, -1}, {-1.5f, 10, 0}, {0, 10, 1}, {1, 10, 0}}}},
	    // Behind now, in front a second later: the near end is clipped to the near depth.
	    {"crossing", {0, -1, 0}, {1, 2, 0}, {{{0, -1, 1}, {1.5f, -1, 0}, {0, -1, -1}, {-1, -1, 0}}}},
	};
	for (const auto &c : cases)
	{
		CKindFixture f;
		auto *quad = f.bind(new CPSFaceLookAt);
		quad->setSize(1.f);
		quad->setBlurStrength(2.f);
		quad->setAngle(64.f); // blur does not turn the quad
		f.add(c.Position, c.Speed);
		quad->draw(false);
		ASSERT_EQ(f.Driver.Draws.size(), 1u) << c.What;
		expectCorners(cornersOf(f.Driver.Draws[0], 0), c.Expected, c.What, 1e-4f);
	}
}

TEST(PSFaceLookAt, ADistantSystemDrawsFewerQuadsEachInItsOwnElementsColour)
{
	for (const bool spread : {false, true})
	{
		CKindFixture f;
		auto *emitter = new CPSLocated;
		f.System->attach(emitter);
		emitter->setCapacity(16);
		// The emitter's elements must exist before the loop below names them by index.
		for (uint32 i = 0; i < 10; ++i)
			emitter->createElement(CVector::Null, CVector::Null, nullptr, 0);
		auto *quad = f.bind(new CPSFaceLookAt);
		quad->setColorScheme(memoryOfEmitters<CPSColorMemory, CRGBA>(elementColor));
		// Element i is emitted by emitter element 9 - i.
		for (uint32 i = 0; i < 10; ++i)
			f.Located->createElement(CVector(float(i), 0, 0), CVector::Null, emitter, 9 - i);
		f.setLodDistance(0.75f, 0.5f, 0, spread);
		// Drops whatever was recorded so far, so that the count of one draw refers to the call
		// that follows.
		f.Driver.clearRecords();
		quad->draw(false);
		ASSERT_EQ(f.Driver.Draws.size(), 1u);
		const auto &draw = f.Driver.Draws[0];
		ASSERT_EQ(draw.Count, 5u) << spread;
		for (uint32 k = 0; k < 5; ++k)
		{
			// Half of the ten elements are drawn. Spread takes every second one (0, 2, 4, 6, 8),
			// otherwise the first five are taken. With spread, quad 3 shows element 6 and so the
			// colour of emitter element 9 - 6 = 3.
			const uint32 element = spread ? 2 * k : k;
			for (uint32 v = 4 * k; v < 4 * k + 4; ++v)
				EXPECT_EQ(draw.color(v, CVertexBuffer::PrimaryColor), elementColor(9 - element)) << spread << k;
			// The first corner lies to the left of the centre by the default size 0.3, which
			// proves which element was drawn independently of its colour.
			EXPECT_NEAR(draw.position(4 * k).x, float(element) - 0.3f, 1e-5f) << spread << k;
		}
	}
}

TEST(PSFaceLookAt, SurvivorsKeepTheirRememberedColourAndHeightWhenAMiddleElementDies)
{
	CKindFixture f;
	auto *emitter = new CPSLocated;
	f.System->attach(emitter);
	emitter->setCapacity(8);
	for (uint32 i = 0; i < 5; ++i)
		emitter->createElement(CVector::Null, CVector::Null, nullptr, 0);
	auto *quad = f.bind(new CPSFaceLookAt);
	quad->setColorScheme(memoryOfEmitters<CPSColorMemory, CRGBA>(elementColor));
	quad->setSeparateSecondSize(true);
	// Colour and height sit in two separate memories, and both have to follow the removal; the
	// size stays a constant.
	quad->getSecondSize().setSizeScheme(memoryOfEmitters<CPSFloatMemory, float>(elementSize));
	quad->setSize(0.5f);
	for (uint32 i = 0; i < 5; ++i)
		f.Located->createElement(CVector(float(10 * i), 0, 0), CVector::Null, emitter, i);
	f.Located->removeElement(2);
	quad->draw(false);

	ASSERT_EQ(f.Driver.Draws.size(), 1u);
	const auto &draw = f.Driver.Draws[0];
	ASSERT_EQ(draw.Count, 4u);
	// The last element took the place of the removed one, and its remembered values came along.
	const uint32 emitted[] = {0, 1, 4, 3};
	for (uint32 k = 0; k < 4; ++k)
	{
		const uint32 e = emitted[k];
		EXPECT_EQ(draw.color(4 * k, CVertexBuffer::PrimaryColor), elementColor(e)) << k;
		// Position, colour and height are all derived from the emitter index, so a value left
		// behind in the wrong slot shows up as a mismatch within one quad.
		const float x = float(10 * e), h = elementSize(e);
		expectCorners(
		    cornersOf(draw, k),
		    {CVector(x - 0.5f, 0, h), CVector(x + 0.5f, 0, h), CVector(x + 0.5f, 0, -h), CVector(x - 0.5f, 0, -h)},
		    "quad " + std::to_string(k));
	}
}

TEST(PSFaceLookAt, ReadsBothVersions)
{
	registerKindTestClasses();
	const struct
	{
		uint8 Version, QuadVersion;
		bool SecondStage;
	} cases[] = {{1, 2, false}, {2, 2, false}, {2, 1, false}, {2, 2, true}};
	for (const auto &c : cases)
	{
		const CBytes b = lookAtBytes(c.Version, c.QuadVersion, c.SecondStage);
		CPSFaceLookAt quad;
		readFrom(quad, b.Data);
		EXPECT_EQ(quad.getSize(), 0.5f);
		EXPECT_EQ(quad.getColor(), CRGBA(1, 2, 3, 4));
		EXPECT_EQ(quad.getAngle(), 3.f);
		EXPECT_EQ(quad.getBlurStrength(), 2.f);
		EXPECT_EQ(quad.getBlurThreshold(), 0.25f);
		EXPECT_EQ(quad.hasSeparateSecondSize(), c.Version >= 2);
		// Version 1 carries no height, so a freshly built quad keeps its default of 0.3.
		EXPECT_EQ(quad.getSecondSize().getSize(), c.Version >= 2 ? 0.75f : 0.3f);
		EXPECT_EQ(quad.multiTextureOn(), c.SecondStage);
		if (c.SecondStage)
		{
			EXPECT_EQ(quad.getMainTexOp(), CPSMultiTexturedParticle::StageAdd);
			EXPECT_EQ(quad.getScrollSpeed(0).U, 0.5f);
		}
		// The material block in the stream holds just a version and the blend mode, so these two
		// states can't come from the bytes and must be in place after reading regardless.
		EXPECT_TRUE(quad.getMaterial().getDoubleSided());
		EXPECT_EQ(quad.getMaterial().getZFunc(), 4);
		// Writing uses the newest layout, so older input isn't expected to come back byte for
		// byte.
		if (c.Version == 2 && c.QuadVersion == 2)
		{
			EXPECT_EQ(streamed(quad), b.Data);
		}
	}
	// Without blur and with one size, the stream ends on the strength 0 and the flag: no threshold, no height.
	CPSFaceLookAt still;
	const auto bytes = streamed(still);
	// The 4 bytes are the threshold, the 6 are the height's size block without the flag before it.
	ASSERT_EQ(bytes.size(), lookAtBytes(2).Data.size() - 4 - 6);
	// Four zero bytes of the strength as a float, then the zero flag for the separate height.
	EXPECT_EQ(std::vector<uint8>(bytes.end() - 5, bytes.end()), std::vector<uint8>(5, 0));

	// Damaged, inside the system that owns the particle.
	auto *kind = new CPSFaceLookAt;
	// The maker, the blur and the height switch on the optional parts of the stream, so that
	// damage can fall into those as well.
	kind->setAngleScheme(new CPSFloatBlender(0.f, 64.f));
	kind->setBlurStrength(1.f);
	kind->setSeparateSecondSize(true);
	expectDamagedDataFails(systemBytesAround(kind), readSystemAndDelete);
	// Damaged links may raise the assertions of the teardown on their way out.
	KVMISC::resetFailedAssertionCount();
}
