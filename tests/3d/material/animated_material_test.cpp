/*
 * Checks how animated values reach a material, and how the defaults behind them are taken from a
 * material and streamed. The fixture ties one set of values to a base and to a material: a test
 * writes values, marks them touched, calls applyToMaterial, then reads both the material and the
 * touched bits that are left. The last two tests leave the fixture aside and work on the base
 * alone, comparing its stream with bytes spelled out by hand.
 */
#include "kiv/3d/material/animated_material.h"

#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/register_3d.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/mem_stream.h"
#include "tests/misc/stream_bytes.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace KV3D;
using KVTEST::hex;
using KVTEST::operator+;

namespace
{

// The cast is unchecked, so T must be the type held under the id: CRGBA for a colour, float for
// opacity and the stage values, sint32 for the texture. Value is assigned as a plain member, so
// the value's bit and OwnerBit are touched by hand afterwards.
template <class T>
void setValue(CAnimatedMaterial &animated, uint32 id, const T &value)
{
	static_cast<CAnimatedValueBlendable<T> *>(animated.getValue(id))->Value = value;
	animated.touch(id, CAnimatedMaterial::OwnerBit);
}

// Member order matters: Base must exist before Animated is made from it, and Animated is destroyed
// before the Material it is bound to.
struct AnimatedMaterial : testing::Test
{
	CCountedPtr<CMaterialBase> Base = new CMaterialBase;
	CMaterial Material;
	CAnimatedMaterial Animated{Base};

	AnimatedMaterial() { Animated.bindMaterial(&Material); }

	void setStage(uint stage, float uTrans, float vTrans, float uScale, float vScale, float wRot)
	{
		// The array follows the order of the ids inside a stage, so k = 0 is UTrans and k = 4 is
		// WRot.
		const float values[5] = {uTrans, vTrans, uScale, vScale, wRot};
		for (uint32 k = 0; k < 5; ++k)
			setValue(Animated, CAnimatedMaterial::stageValueId(stage, k), values[k]);
	}
};

} // namespace

TEST_F(AnimatedMaterial, OpacityBecomesTheAlphaOfAnUnlitColour)
{
	setValue(Animated, CAnimatedMaterial::DiffuseValue, CRGBA(255, 0, 0, 9));
	setValue(Animated, CAnimatedMaterial::OpacityValue, 0.5f);
	Animated.applyToMaterial();
	// 0.5 * 255 = 127.5 is cut to 127, and replaces the alpha of 9 given with the diffuse colour.
	EXPECT_EQ(Material.getColor(), CRGBA(255, 0, 0, 127));
	// Applying uses up the touches, both the value's own bit and the owner's.
	EXPECT_FALSE(Animated.isTouched(CAnimatedMaterial::OwnerBit));
	EXPECT_FALSE(Animated.isTouched(CAnimatedMaterial::DiffuseValue));
}

TEST_F(AnimatedMaterial, LitMaterialsTakeEveryLightingValue)
{
	Material.resetToLighted();
	// The reset touches flags itself; without this the exact comparison below would not show what
	// applyToMaterial alone changed.
	Material.clearTouchedFlags();
	setValue(Animated, CAnimatedMaterial::AmbientValue, CRGBA(1, 2, 3, 4));
	setValue(Animated, CAnimatedMaterial::OpacityValue, 2.f); // clamped to 255
	Animated.applyToMaterial();
	EXPECT_EQ(Material.getAmbient(), CRGBA(1, 2, 3, 4));
	// Neither colour was set here: touching some values also brings over the starting ones, and
	// opacity supplies the diffuse alpha.
	EXPECT_EQ(Material.getEmissive(), CRGBA(128, 128, 128, 255));
	EXPECT_EQ(Material.getDiffuse(), CRGBA(128, 128, 128, 255));
	EXPECT_EQ(Material.getShininess(), 10.f);
	EXPECT_EQ(Material.getTouchedFlags(), IDRV_TOUCHED_LIGHTING);
	// The unlit colour is left alone when the material is lit.
	EXPECT_EQ(Material.getColor(), CRGBA(255, 255, 255, 255));
}

TEST_F(AnimatedMaterial, TextureValuePicksFromTheTable)
{
	CCountedPtr<ITexture> texture = new CTextureFile("frame2.tga");
	Base->setTableTexture(2, texture);
	// Nothing is stored under 7, so the stage ends up without a texture, yet the value counts as
	// applied and its bit is cleared.
	setValue(Animated, CAnimatedMaterial::TextureValue, sint32(7));
	Animated.applyToMaterial();
	EXPECT_EQ(Material.getStageTexture(0), nullptr);
	EXPECT_FALSE(Animated.isTouched(CAnimatedMaterial::TextureValue));
	setValue(Animated, CAnimatedMaterial::TextureValue, sint32(2));
	Animated.applyToMaterial();
	EXPECT_EQ(Material.getStageTexture(0), texture.getPtr());
}

TEST_F(AnimatedMaterial, StageTransformsTurnAboutTheTextureCentre)
{
	// The expected position is (0.5 - uTrans, 0.5 + vTrans) - I/2 - J/2. With both scales at 2
	// that is 0.5 - 1 = -0.5 on each axis; uTrans = 0.25 alone gives -0.25, so u moves against the
	// sign of its value and v with it. These numbers are exact in binary, so plain equality holds.
	const struct
	{
		float uTrans, vTrans, uScale, vScale, wRot;
		CVector i, pos;
	} cases[] = {
	    {0.25f, 0, 1, 1, 0, CVector(1, 0, 0), CVector(-0.25f, 0, 0)},
	    {0, 0, 2, 2, 0, CVector(2, 0, 0), CVector(-0.5f, -0.5f, 0)},
	    {0, 0.5f, 1, 1, 0, CVector(1, 0, 0), CVector(0, 0.5f, 0)},
	};
	for (const auto &c : cases)
	{
		Material.setUserTexMatEnabled(2, true);
		setStage(2, c.uTrans, c.vTrans, c.uScale, c.vScale, c.wRot);
		setStage(1, 9, 9, 9, 9, 9);
		Animated.applyToMaterial();
		const CMatrix &m = Material.getUserTexMatrix(2);
		EXPECT_EQ(m.getAxisI(), c.i);
		EXPECT_EQ(m.getPos(), c.pos);
		for (uint32 k = 0; k < 5; ++k)
		{
			EXPECT_FALSE(Animated.isTouched(CAnimatedMaterial::stageValueId(2, k)));
			// Stage 1 has no matrix: its bits stay for a later use.
			EXPECT_TRUE(Animated.isTouched(CAnimatedMaterial::stageValueId(1, k)));
		}
	}

	// A quarter turn is taken clockwise (the angle is -WRot): I = (0, -UScale), J = (VScale, 0). The centre only
	// moves by the translation: p = -I/2 - J/2 = (-1.5, 1), so the translation is (0.5 - 0.25 - 1.5, 0.5 + 0.125 + 1).
	setStage(2, 0.25f, 0.125f, 2, 3, std::numbers::pi_v<float> / 2);
	Animated.applyToMaterial();
	const CMatrix &turned = Material.getUserTexMatrix(2);
	// The last row maps the texture centre: I/2 + J/2 + position = (1.5 - 1.25, -1 + 1.625) =
	// (0.25, 0.625), which is (0.5, 0.5) moved by the translation alone.
	const struct
	{
		CVector got, expected;
	} turns[] = {{turned.getAxisI(), CVector(0, -2, 0)},
	             {turned.getAxisJ(), CVector(3, 0, 0)},
	             {turned.getPos(), CVector(-1.25f, 1.625f, 0)},
	             {turned * CVector(0.5f, 0.5f, 0), CVector(0.25f, 0.625f, 0)}};
	for (const auto &[got, expected] : turns)
	{
		// The float nearest to a quarter turn has a cosine that is not quite zero, so x and y need
		// a tolerance; z takes no part in the turn.
		EXPECT_NEAR(got.x, expected.x, 1e-6);
		EXPECT_NEAR(got.y, expected.y, 1e-6);
		EXPECT_EQ(got.z, expected.z);
	}
}

TEST_F(AnimatedMaterial, NamesAndDefaultTracksFollowTheIdTable)
{
	// Stage ids start at 8 with five to a stage: VScale2 is 8 + 5 * 2 + 3 = 21, and WRot3, the
	// last, is 27.
	const struct
	{
		uint32 id;
		const char *name;
	} names[] = {{1, "ambient"},  {6, "opacity"}, {7, "texture"}, {8, "UTrans0"},
	             {23, "UTrans3"}, {27, "WRot3"},  {21, "VScale2"}};
	for (const auto &n : names)
		EXPECT_EQ(Animated.getValueName(n.id), n.name) << n.id;
	EXPECT_EQ(Animated.getValueName(28), "");
	EXPECT_EQ(Animated.getValue(0), nullptr);
	// Accounts for the two lookups just above, whose ids lie on either side of the range 1 to 27.
	KVTEST::expectAssertions(2);

	// The addresses are compared: the track handed out is the base's own, not a copy.
	EXPECT_EQ(Animated.getDefaultTrack(CAnimatedMaterial::stageValueId(3, 2)), &Base->StageDefaults[3].UScaleDefault);
	auto *vScale = static_cast<CTrackDefaultFloat *>(Animated.getDefaultTrack(CAnimatedMaterial::stageValueId(3, 3)));
	EXPECT_EQ(vScale->getDefaultValue(), 1.f);
	EXPECT_EQ(Animated.getDefaultTrack(CAnimatedMaterial::TextureValue), &Base->TextureDefault);
}

TEST(MaterialBase, TakesDefaultsFromAMaterial)
{
	CMaterial material;
	material.resetToLighted();
	material.setDiffuse(CRGBA(10, 20, 30, 51));
	material.setUserTexMatEnabled(1, true);
	CMatrix m;
	m.setRotationAxes(CVector(2, 0, 0), CVector(0, 3, 0), CVector(0, 0, 1));
	m.setTranslation(CVector(0.25f, 0.5f, 0));
	material.setUserTexMatrix(1, m);
	CMaterialBase base;
	base.takeDefaultsFrom(material);
	EXPECT_EQ(base.DiffuseDefault.getDefaultValue(), CRGBA(10, 20, 30, 51));
	// The diffuse alpha gives the opacity: 51 / 255 = 0.2. The diffuse default keeps that alpha as
	// well.
	EXPECT_FLOAT_EQ(base.OpacityDefault.getDefaultValue(), 0.2f);
	// The scales are the lengths of the matrix axes, 2 and 3. Stage 0 has no matrix enabled and
	// keeps its scale of 1.
	EXPECT_EQ(base.StageDefaults[1].UScaleDefault.getDefaultValue(), 2.f);
	EXPECT_EQ(base.StageDefaults[1].VScaleDefault.getDefaultValue(), 3.f);
	EXPECT_EQ(base.StageDefaults[1].VTransDefault.getDefaultValue(), 0.5f);
	EXPECT_EQ(base.StageDefaults[0].UScaleDefault.getDefaultValue(), 1.f);
}

TEST(MaterialBase, StreamsDefaultsAndTextureTable)
{
	// Textures are stored by class name, so the classes must be registered before one can be read
	// back.
	register3dStreamableClasses();
	CMaterialBase base;
	base.MaterialName = "mat";
	base.setTableTexture(3, new CTextureFile("t.tga"));
	base.StageDefaults[0].UTransDefault.setDefaultValue(0.5f);
	// Set to something other than 0 so that its loss in the stream shows when reading back.
	base.StageDefaults[0].WRotDefault.setDefaultValue(1.f);
	const auto bytes = KVTEST::written([&](IStream &s) { base.serialize(s); });
	const auto head = hex("01 03000000") + KVTEST::chars("mat") +
	                  hex("00 404040ff 00 808080ff 00 000000ff 00 00002041") +
	                  hex("00 808080ff 00 0000803f 00 ffffff7f");
	ASSERT_GT(bytes.size(), head.size());
	EXPECT_EQ(std::vector<uint8>(bytes.begin(), bytes.begin() + head.size()), head);
	// Each stage: version 0, then four tracks of version 0 and a float.
	const auto stage0 = hex("00 00 0000003f 00 00000000 00 0000803f 00 0000803f");
	// A stage takes 1 + 4 * (1 + 4) = 21 bytes, and the four stages end the stream, so stage 0
	// lies between 84 and 63 bytes from the end.
	EXPECT_EQ(std::vector<uint8>(bytes.end() - 4 * stage0.size(), bytes.end() - 3 * stage0.size()), stage0);

	CMaterialBase back;
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	back.serialize(stream);
	EXPECT_EQ(back.MaterialName, "mat");
	ASSERT_TRUE(back.hasTableTexture(3));
	EXPECT_EQ(static_cast<CTextureFile *>(back.getTableTexture(3))->getFileName(), "t.tga");
	EXPECT_EQ(back.StageDefaults[0].UTransDefault.getDefaultValue(), 0.5f);
	EXPECT_EQ(back.StageDefaults[0].WRotDefault.getDefaultValue(), 0.f); // not stored

	// Version 0 stops after the table: the stage defaults stay as constructed.
	const auto v0 = hex("00") + std::vector<uint8>(head.begin() + 1, head.end()) + hex("00000000");
	CMaterialBase old;
	CMemStream oldStream(true);
	KVTEST::fillReading(oldStream, v0);
	old.serialize(oldStream);
	EXPECT_EQ(old.StageDefaults[2].UScaleDefault.getDefaultValue(), 1.f);
	EXPECT_EQ(old.StageDefaults[2].UTransDefault.getDefaultValue(), 0.f);

	// An id stored twice replaces its first texture, which dies while the stream still knows its number: naming
	// that number afterwards is refused.
	const auto file = [](char id, const char *name)
	{
		// The id digit completes an eight-byte number, low byte first. The name's length is fixed
		// at 5 in the bytes, so only names of five characters fit.
		return hex(std::string("0") + id + "00000000000000 0c000000") + KVTEST::chars("CTextureFile") +
		       hex("01 00 00000000 00000000 00000000 05000000 01000000 05000000") + KVTEST::chars(name) + hex("01");
	};
	// Three table entries: slot 5 gets a.tga as number 1, slot 5 again gets b.tga as number 2,
	// then slot 6 asks for number 1.
	const auto twice = head + hex("03000000") + hex("05000000") + file('1', "a.tga") + hex("05000000") +
	                   file('2', "b.tga") + hex("06000000 0100000000000000");
	CMaterialBase replaced;
	CMemStream twiceStream(true);
	KVTEST::fillReading(twiceStream, twice);
	EXPECT_THROW(replaced.serialize(twiceStream), EInvalidDataStream);

	KVTEST::expectDamagedDataFails(bytes,
	                               [](IStream &s)
	                               {
		                               // A new object for each call keeps what one failed read
		                               // left behind out of the next.
		                               CMaterialBase b;
		                               b.serialize(s);
		                               return true;
	                               });
}
