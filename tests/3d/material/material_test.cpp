/*
 * Checks a material's binary stream against bytes spelled out by hand, for the current version 6
 * and the older ones, and then how setters, resets, shader changes and copies alter its state.
 * Small helpers write a material to bytes, read bytes into a copy of a given material, and build
 * the part shared by old streams. Many expectations concern side effects: which touched bits are
 * set, which fields survive a reset or an old stream, and how many references a texture has. The
 * last tests cover taking a texture matrix apart and the order of texture uploads.
 */
#include "kiv/3d/material/material.h"

#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/register_3d.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/mem_stream.h"
#include "tests/misc/stream_bytes.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace KV3D;
using KVTEST::hex;
using KVTEST::operator+;

namespace
{

// One stage environment in 14 bytes: the colour operator, two pairs of source and operand, the
// same five bytes for alpha, then the constant colour, here opaque white.
const std::vector<uint8> DefaultEnv = hex("01 00 00 01 00 01 00 02 01 02 ffffffff");
// A texture is stored behind an eight-byte number, and zero alone stands for no texture.
const std::vector<uint8> NullTexture = hex("0000000000000000");

std::vector<uint8> written(CMaterial &material)
{
	return KVTEST::written([&](IStream &s) { material.serialize(s); });
}

// The material is taken by value, so the caller's object stays as it was and can serve as the
// starting state of several reads. What the stream does not set shows through from it.
CMaterial read(const std::vector<uint8> &bytes, CMaterial material = CMaterial())
{
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	material.serialize(stream);
	return material;
}

/// Everything of a material up to its stage textures, as version 0 stores it.
std::vector<uint8> headOfVersion(uint8 version, const char *flags = "04000000")
{
	// The digit is glued behind a "0", so this works for versions 0 to 9 only. Integers are stored
	// low byte first: "04000000" is the flag value 4.
	return hex("0" + std::to_string(version)) + hex("00000000") + hex(flags) +
	       hex("02000000 03000000 05000000 00000000") + hex("ffffffff 000000ff 000000ff 000000ff 000000ff");
}

std::vector<float> coefficients(const CMatrix &m)
{
	// Compares all sixteen numbers, so that a matrix equal in position but not in its axes does
	// not pass.
	const float *c = m.getCoefficients();
	return std::vector<float>(c, c + 16);
}

} // namespace

TEST(Material, WritesAnUnlitMaterialFieldByField)
{
	CMaterial material;
	material.resetToUnlit();
	// 00002041 is the float 10, the shininess, and 0000003f is 0.5, the alpha test threshold.
	std::vector<uint8> expected = hex("06 00000000 04000000 02000000 03000000 05000000 00000000") +
	                              hex("ffffffff 000000ff 000000ff 000000ff 000000ff") + hex("00002041 0000003f");
	for (int stage = 0; stage < 4; ++stage)
		expected = expected + NullTexture + DefaultEnv;
	// The lightmap count ends the stream: with neither addressing nor a stage matrix flagged,
	// nothing follows it.
	expected = expected + hex("00000000");
	EXPECT_EQ(written(material), expected);
}

TEST(Material, WritesAddressingModesAndUserMatricesOnlyWhenFlagged)
{
	CMaterial material;
	material.resetToUnlit();
	material.setTexAddressingEnabled(true);
	material.setStageAddressingMode(2, CMaterial::OffsetTexture);
	material.setUserTexMatEnabled(1, true);
	CMatrix m;
	m.setTranslation(CVector(0.25f, 0.5f, 0));
	material.setUserTexMatrix(1, m);
	const auto bytes = written(material);
	const auto matrixBytes = KVTEST::written([&](IStream &s) { m.serialize(s); });
	// The tail is the empty lightmap count, one mode byte for each of the four stages, and a
	// single matrix. Stage 1 alone is flagged, so the other three matrices are not written.
	const size_t tail = 4 + 4 + matrixBytes.size();
	ASSERT_GT(bytes.size(), tail);
	EXPECT_EQ(std::vector<uint8>(bytes.end() - tail, bytes.end()), hex("00000000 01010401") + matrixBytes);

	CMaterial back = read(bytes);
	// 0x4 was there already, 0x400 is texture addressing, and 0x200000 is the matrix bit of stage
	// 1, that is 0x100000 << 1.
	EXPECT_EQ(back.getFlags(), 0x200404u);
	EXPECT_EQ(back.getStageAddressingMode(2), CMaterial::OffsetTexture);
	EXPECT_EQ(back.getUserTexMatrix(1).getPos(), CVector(0.25f, 0.5f, 0));
	EXPECT_EQ(back.getTouchedFlags(), IDRV_TOUCHED_ALL);
}

TEST(Material, ReadsEveryOlderVersionAndRefusesNewerOnes)
{
	// The version byte alone is enough to refuse the stream, before any field is read. The streams
	// below show what each version added: 1 environments, 2 shininess, 3 lightmaps, 4 addressing
	// modes, 5 the threshold, 6 matrices.
	EXPECT_THROW(read(hex("07")), ENewerStream);

	// Version 0: no shininess, threshold, environments, lightmaps, modes or matrices.
	CMaterial before;
	// These values differ from the defaults, so the checks can tell a field that the read resets
	// from one it leaves alone.
	before.setStageEnvWord(2, 0x12345);
	before.setShininess(33.f);
	// Without this shader the lightmap factor set next would be ignored and the list would stay
	// empty.
	before.setShaderType(CMaterial::LightMap);
	before.setLightMapFactor(0, CRGBA(1, 2, 3, 4)); // a list the file does not hold
	std::vector<uint8> v0 = headOfVersion(0);
	for (int stage = 0; stage < 4; ++stage)
		v0 = v0 + NullTexture;
	CMaterial m0 = read(v0, before);
	for (uint stage = 0; stage < 4; ++stage)
	{
		// The environment word set on stage 2 is gone: a version without environments puts the
		// defaults back in each stage.
		EXPECT_EQ(m0.getStageEnvWord(stage), CMaterial::CTexEnvStage::DefaultEnv) << stage;
		EXPECT_EQ(m0.getStageConstantColor(stage), CRGBA(255, 255, 255, 255)) << stage;
	}
	// Shininess is treated differently from the environments: when the stream lacks it, the
	// earlier value stays.
	EXPECT_EQ(m0.getShininess(), 33.f);
	EXPECT_EQ(m0.getAlphaTestThreshold(), 0.5f);
	EXPECT_TRUE(m0.getLightMaps().empty());

	// Version 1: environments, no shininess. Stage 3 stores operator 7, sources 3 and 2 with operands 1 and 3, alpha
	// operator 5, sources 3 and 2 with operands 3 and 2, and a constant colour.
	std::vector<uint8> v1 = headOfVersion(1);
	for (int stage = 0; stage < 3; ++stage)
		v1 = v1 + NullTexture + DefaultEnv;
	v1 = v1 + NullTexture + hex("07 03 01 02 03 05 03 03 02 02 10203040");
	CMaterial m1 = read(v1, before);
	// The low 22 bits pack the fields from bit 0 up: operator (3 bits), source, operand, source,
	// operand (2 each), then the same for alpha. Here 7 | 3 << 3 | 1 << 5 | 2 << 7 | 3 << 9 gives
	// 0x73f, and 5 << 11 | 3 << 14 | 3 << 16 | 2 << 18 | 2 << 20 gives 0x2be800; together
	// 0x2bef3f.
	EXPECT_EQ(m1.getStageEnvWord(3) & 0x3FFFFF, 0x2bef3fu);
	EXPECT_EQ(m1.getStageConstantColor(3), CRGBA(0x10, 0x20, 0x30, 0x40));
	EXPECT_EQ(m1.getStageEnvWord(2), CMaterial::CTexEnvStage::DefaultEnv);
	EXPECT_EQ(m1.getShininess(), 33.f);

	// Version 5 with a stage-matrix flag: the matrix is not stored, and reads as the identity.
	std::vector<uint8> v5 = headOfVersion(5, "04001000") + hex("00002041 0000803e");
	for (int stage = 0; stage < 4; ++stage)
		v5 = v5 + NullTexture + DefaultEnv;
	v5 = v5 + hex("00000000");
	CMaterial m5 = read(v5);
	EXPECT_TRUE(m5.isUserTexMatEnabled(0));
	// The flag survives the read, so the matrix must hold something usable although the stream had
	// none.
	EXPECT_EQ(coefficients(m5.getUserTexMatrix(0)), coefficients(CMatrix::Identity));
	EXPECT_EQ(m5.getAlphaTestThreshold(), 0.25f);

	// Versions 3 and 4 with addressing on: only version 4 stores the modes, after the lightmaps.
	for (uint8 version : {3, 4})
	{
		std::vector<uint8> bytes = headOfVersion(version, "04040000") + hex("00002041");
		for (int stage = 0; stage < 4; ++stage)
			bytes = bytes + NullTexture + DefaultEnv;
		bytes = bytes + hex("00000000");
		if (version == 4)
			bytes = bytes + hex("04040401");
		CMaterial m = read(bytes);
		// In the version 3 stream addressing is flagged but no modes follow, so stage 0 gets
		// FetchTexture; version 4 stores 04 for it.
		EXPECT_EQ(m.getStageAddressingMode(0), version == 4 ? CMaterial::OffsetTexture : CMaterial::FetchTexture);
	}

	// Version 2: shininess but no threshold.
	std::vector<uint8> v2 = headOfVersion(2) + hex("0000a041");
	for (int stage = 0; stage < 4; ++stage)
		v2 = v2 + NullTexture + DefaultEnv;
	EXPECT_EQ(read(v2).getShininess(), 20.f);
}

TEST(Material, DefaultColoursReplaceStoredLighting)
{
	// The flag value 0x54 adds 0x10 and 0x40 to the usual 4. Each stored colour has its own bytes,
	// so one that got through would be recognised.
	std::vector<uint8> bytes = hex("06 00000000 54000000 02000000 03000000 05000000 00000000") +
	                           hex("ffffffff 01020304 05060708 090a0b0c 0d0e0f10 00002041 0000003f");
	for (int stage = 0; stage < 4; ++stage)
		bytes = bytes + NullTexture + DefaultEnv;
	bytes = bytes + hex("00000000");
	CMaterial m = read(bytes);
	EXPECT_EQ(m.getEmissive(), CRGBA(0, 0, 0, 255));
	EXPECT_EQ(m.getAmbient(), CRGBA(255, 255, 255, 255));
	// Only the alpha of the stored diffuse colour, 090a0b0c, is kept.
	EXPECT_EQ(m.getDiffuse(), CRGBA(255, 255, 255, 0x0c));
	EXPECT_EQ(m.getSpecular(), CRGBA(0, 0, 0, 255));
}

TEST(Material, StreamsTexturesAndLightmapsByClassName)
{
	register3dStreamableClasses();
	CMaterial material;
	material.resetToUnlit();
	// The shader comes first because the lightmap setters need it.
	material.setShaderType(CMaterial::LightMap);
	CCountedPtr<ITexture> diffuse = new CTextureFile("rock.tga");
	material.setStageTexture(0, diffuse);
	material.setLightMapTexture(1, new CTextureFile("lm.tga"));
	material.setLightMapFactor(1, CRGBA(10, 20, 30, 40));

	CMaterial back = read(written(material));
	ASSERT_NE(back.getStageTexture(0), nullptr);
	EXPECT_EQ(static_cast<CTextureFile *>(back.getStageTexture(0))->getFileName(), "rock.tga");
	ASSERT_EQ(back.getLightMaps().size(), 2u);
	// Setting lightmap 1 on an empty list also made entry 0, with no texture and a white factor;
	// both entries are streamed.
	EXPECT_EQ(back.getLightMap(0), nullptr);
	EXPECT_EQ(back.getLightMaps()[0].Factor, CRGBA(255, 255, 255, 255));
	EXPECT_EQ(static_cast<CTextureFile *>(back.getLightMap(1))->getFileName(), "lm.tga");
	EXPECT_EQ(back.getLightMaps()[1].Factor, CRGBA(10, 20, 30, 40));

	KVTEST::expectDamagedDataFails(written(material),
	                               [](IStream &s)
	                               {
		                               CMaterial m;
		                               m.serialize(s);
		                               return true;
	                               });
}

TEST(Material, StreamsLightmapsAsFactorThenTextureAndATextureSeenBeforeByItsNumberAlone)
{
	// A lightmap material whose stage 0 shows rock.tga, with two lightmaps: none with factor (1, 2, 3, 4), then
	// rock.tga again with factor (10, 20, 30, 40), which the stream names by its number 1 only.
	register3dStreamableClasses();
	const auto rock = hex("0100000000000000 0c000000") + KVTEST::chars("CTextureFile") +
	                  hex("01 00 00000000 00000000 00000000 05000000 01000000 08000000") + KVTEST::chars("rock.tga") +
	                  hex("01");
	std::vector<uint8> bytes = hex("06 03000000 04000000 02000000 03000000 05000000 00000000") +
	                           hex("ffffffff 000000ff 000000ff 000000ff 000000ff 00002041 0000003f") + rock +
	                           DefaultEnv;
	for (int stage = 1; stage < 4; ++stage)
		bytes = bytes + NullTexture + DefaultEnv;
	bytes = bytes + hex("02000000 01020304") + NullTexture + hex("0a141e28 0100000000000000");

	CMaterial m = read(bytes);
	EXPECT_EQ(m.getShaderType(), CMaterial::LightMap);
	ASSERT_NE(m.getStageTexture(0), nullptr);
	EXPECT_EQ(static_cast<CTextureFile *>(m.getStageTexture(0))->getFileName(), "rock.tga");
	ASSERT_EQ(m.getLightMaps().size(), 2u);
	EXPECT_EQ(m.getLightMaps()[0].Factor, CRGBA(1, 2, 3, 4));
	EXPECT_EQ(m.getLightMap(0), nullptr);
	EXPECT_EQ(m.getLightMaps()[1].Factor, CRGBA(10, 20, 30, 40));
	// Both places hold the same object: the number leads back to the texture already read instead
	// of making a second one.
	EXPECT_EQ(m.getLightMap(1), m.getStageTexture(0));
	// Writing must again give the second use of the texture as a bare number, or the bytes would
	// differ.
	EXPECT_EQ(written(m), bytes);
}

TEST(Material, UserColorShaderSharesItsTextureBetweenTwoStages)
{
	CMaterial material;
	material.setShaderType(CMaterial::UserColor);
	// Changing the shader touches flags too; they are cleared so that only the texture's own bits
	// show below.
	material.clearTouchedFlags();
	CCountedPtr<ITexture> texture = new CTextureFile("a.tga");
	material.setStageTexture(0, texture);
	EXPECT_EQ(material.getStageTexture(0), texture.getPtr());
	EXPECT_EQ(material.getStageTexture(1), texture.getPtr());
	// Bit 0x10000 belongs to stage 0 and 0x20000 to stage 1, as one call filled both.
	EXPECT_EQ(material.getTouchedFlags(), 0x30000u);
	// One reference is the local pointer, the other two are the stages.
	EXPECT_EQ(texture->getRefCount(), 3);
	// Stage 0: lerp texture and constant by the texture's alpha; stage 1: modulate by the lit colour.
	EXPECT_EQ(material.getStageEnvWord(0) & 0x3FFFFF,
	          4u | (0u << 3) | (3u << 7) | (0u << 11) | (1u << 14) | (2u << 16) | (1u << 18) | (2u << 20));
	KVTEST::expectAssertions(1); // the environment word is the normal shader's to read
	// Leaving the shader clears stage 0, which for this shader is stages 0 and 1.
	material.setShaderType(CMaterial::Normal);
	EXPECT_EQ(material.getStageTexture(1), nullptr);
	// Only the local pointer is left, so both stages released the texture.
	EXPECT_EQ(texture->getRefCount(), 1);
}

TEST(Material, ResetsAndSettersTouchWhatTheyChange)
{
	CMaterial material;
	material.setColor(CRGBA(255, 255, 255, 255));
	// Setting a colour the material already has touches nothing.
	EXPECT_EQ(material.getTouchedFlags(), 0u);
	material.setColor(CRGBA(1, 2, 3, 4));
	material.setBlend(true);
	material.setDoubleSided(true);
	material.setAlphaTest(true);
	EXPECT_EQ(material.getTouchedFlags(), 0x20u | 0x2 | 0x200 | 0x800);

	material.clearTouchedFlags();
	material.setBlendFunc(CMaterial::BlendOne, CMaterial::BlendSrcColor);
	material.resetToUnlit();
	// The shader reset clears the four stage textures, which touches them too.
	EXPECT_EQ(material.getTouchedFlags(), 0x1u | 0x4 | 0x20 | 0x40 | 0x111A | 0xF0000);
	// The reset turns blending off but leaves the two-sided and alpha test switches on. The blend
	// function set before it survives as well, while the colour returns to white.
	EXPECT_EQ(material.getFlags(), IDRV_MAT_DEPTH_WRITE | IDRV_MAT_TWO_SIDED | IDRV_MAT_ALPHA_TESTING);
	EXPECT_EQ(material.getSrcBlend(), CMaterial::BlendOne);
	EXPECT_EQ(material.getColor(), CRGBA(255, 255, 255, 255));

	material.resetToLighted();
	EXPECT_TRUE(material.isLighted());
	EXPECT_EQ(material.getDiffuse(), CRGBA(0, 0, 0, 255));
	EXPECT_EQ(material.getShininess(), 10.f);

	material.setTexCoordGen(2, true);
	// Each stage has its own bit from 0x1000 up: stage 2 is 0x1000 << 2 = 0x4000.
	EXPECT_EQ(material.getFlags() & 0xF000, 0x4000u);
	material.setTexCoordGen(2, false);
	EXPECT_EQ(material.getFlags() & 0xF000, 0u);
}

TEST(Material, AddressingModesAndLightmapLists)
{
	CMaterial material;
	material.setTexAddressingEnabled(true);
	material.setStageAddressingMode(3, CMaterial::OffsetTexture);
	// Enabling what is already enabled must not reset the modes. Disabling drops them, so after
	// the next enabling stage 3 is back at FetchTexture.
	material.setTexAddressingEnabled(true);
	EXPECT_EQ(material.getStageAddressingMode(3), CMaterial::OffsetTexture);
	material.setTexAddressingEnabled(false);
	EXPECT_FALSE(material.getTexAddressingEnabled());
	material.setTexAddressingEnabled(true);
	EXPECT_EQ(material.getStageAddressingMode(3), CMaterial::FetchTexture);

	// The material does not have the lightmap shader yet, so the call leaves the list empty.
	material.setLightMapFactor(0, CRGBA(1, 1, 1, 1));
	EXPECT_TRUE(material.getLightMaps().empty());
	material.setShaderType(CMaterial::LightMap);
	CCountedPtr<ITexture> t = new CTextureFile("lm.tga");
	material.setLightMapTexture(5, t);
	// Index 5 grows the list to six entries; the five before it have no texture and a white
	// factor.
	ASSERT_EQ(material.getLightMaps().size(), 6u);
	for (uint i = 0; i < 5; ++i)
	{
		EXPECT_EQ(material.getLightMap(i), nullptr);
		EXPECT_EQ(material.getLightMaps()[i].Factor, CRGBA(255, 255, 255, 255));
	}
	EXPECT_EQ(material.getLightMap(5), t.getPtr());
	// Asking one past the end gives null and does not grow the list.
	EXPECT_EQ(material.getLightMap(6), nullptr);
}

TEST(Material, CopiesKeepTheirOwnStainedGlassFlagAndMatrixBlock)
{
	CMaterial source;
	source.setStainedGlassWindow(true);
	source.setUserTexMatEnabled(0, true);
	CMatrix m;
	m.setTranslation(CVector(1, 2, 3));
	source.setUserTexMatrix(0, m);

	CMaterial copy(source);
	// The flag is left out of copying in both directions: a new copy starts without it, and
	// assignment further down keeps the target's own.
	EXPECT_FALSE(copy.getStainedGlassWindow());
	EXPECT_EQ(copy.getUserTexMatrix(0).getPos(), CVector(1, 2, 3));
	EXPECT_EQ(copy.getTouchedFlags(), IDRV_TOUCHED_ALL);

	CMaterial assigned;
	assigned.setStainedGlassWindow(true);
	assigned = CMaterial();
	EXPECT_TRUE(assigned.getStainedGlassWindow());
	// Assigning from a material without a matrix leaves no trace of one; the getter then answers
	// with the identity.
	EXPECT_EQ(coefficients(assigned.getUserTexMatrix(0)), coefficients(CMatrix::Identity));

	// The copy owns its block: changing the source's matrix leaves it alone.
	source.setUserTexMatrix(0, CMatrix::Identity);
	EXPECT_EQ(copy.getUserTexMatrix(0).getPos(), CVector(1, 2, 3));
	// Stage 0 was the only stage with a matrix, so the whole mask must be empty afterwards.
	source.setUserTexMatEnabled(0, false);
	EXPECT_FALSE(source.isUserTexMatEnabled(0));
	EXPECT_EQ(source.getFlags() & IDRV_MAT_STAGE_MATRIX_MASK, 0u);
}

TEST(Material, DecomposesUserTextureMatrices)
{
	const float pi = std::numbers::pi_v<float>;
	const struct
	{
		CVector i, j, pos;
		float uTrans, vTrans, wRot, uScale, vScale;
	} cases[] = {
	    {CVector(0, 1, 0), CVector(-1, 0, 0), CVector(0.25f, 0.5f, 0), 0.25f, 0.5f, pi / 2, 1, 1},
	    {CVector(2, 0, 0), CVector(0, 3, 0), CVector(0, 0, 0), 0, 0, 0, 2, 3},
	    {CVector(0, -1, 0), CVector(1, 0, 0), CVector(0, 0, 0), 0, 0, 3 * pi / 2, 1, 1},
	};
	for (const auto &c : cases)
	{
		CMaterial material;
		material.setUserTexMatEnabled(2, true);
		CMatrix m;
		m.setRotationAxes(c.i, c.j, CVector(0, 0, 1));
		m.setTranslation(c.pos);
		material.setUserTexMatrix(2, m);
		float uTrans, vTrans, wRot, uScale, vScale;
		material.decomposeUserTexMatrix(2, uTrans, vTrans, wRot, uScale, vScale);
		EXPECT_FLOAT_EQ(uTrans, c.uTrans);
		EXPECT_FLOAT_EQ(vTrans, c.vTrans);
		EXPECT_NEAR(wRot, c.wRot, 1e-6);
		EXPECT_FLOAT_EQ(uScale, c.uScale);
		EXPECT_FLOAT_EQ(vScale, c.vScale);
	}
}

TEST(Material, FlushesStageTexturesThenLightmaps)
{
	CMaterial material;
	material.setShaderType(CMaterial::LightMap);
	CCountedPtr<ITexture> stage0 = new CTextureFile("missing0.tga");
	CCountedPtr<ITexture> lightmap = new CTextureFile("missing1.tga");
	material.setStageTexture(0, stage0);
	material.setLightMapTexture(1, lightmap);
	KVTEST::CRecordingDriver driver;
	material.flushTextures(driver);
	// Exactly two uploads: the stages without a texture and the empty lightmap entry 0, made by
	// setting entry 1, are passed over.
	ASSERT_EQ(driver.Uploads.size(), 2u);
	EXPECT_EQ(driver.Uploads[0].Texture, stage0.getPtr());
	EXPECT_EQ(driver.Uploads[1].Texture, lightmap.getPtr());
}
