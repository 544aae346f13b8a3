/*
 * Checks how host materials are turned into engine materials and the routing data that tells a
 * mesh build which texture sets and vertex colours to supply. A test fills in host parameters by
 * name, converts the material through make() and compares the fixture's two results, material and
 * info. The multi-material tests call makeMaterials on a node instead, and the path test calls the
 * static convertTexturePath directly. Slots are numbered from 1 in the host parameter names and
 * stages from 0 in the engine, so slot n is checked as stage n - 1. Parameters have to be set
 * before the conversion, which reads them once.
 */
#include "export_fixture.h"

#include "tools/3d/plugin_max/mesh_export/export_options.h"
#include "tools/3d/plugin_max/mesh_export/material_routing.h"

#include "kiv/3d/material/material.h"
#include "kiv/3d/material/texture_cube.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/material/texture_multi_file.h"
#include "platform/max/mtl.h"
#include "tests/support/assertion_check.h"

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

// Adds material builders to the export fixture and holds the output of the last conversion, so a
// test reads its results from members and not from return values.
class MaterialTest : public ExportTest
{
protected:
	// Each call makes a new host material and a new box to carry it, so a loop over cases starts
	// from default parameters and nothing set for one case leaks into the next.
	Mtl *ownMaterial(int shaderType)
	{
		auto *m = makeHostObject<Mtl>("KivMaterial");
		setParam(m, "iShaderType", shaderType);
		m->SetName("own");
		// On a node, the scene owns it and frees it with the scene.
		addBox("holder")->SetMtl(m);
		return m;
	}

	// The map comes back with its default coordinates; a test that needs another channel or tiling
	// changes them through GetUVGen() before the conversion.
	BitmapTex *bitmap(const char *file)
	{
		BitmapTex *map = NewDefaultBitmapTex();
		map->SetMapName(file);
		return map;
	}

	// Both results are replaced by fresh objects first. Without that, a second conversion in the
	// same test could pass on values left by the first.
	void make(Mtl *mtl)
	{
		material = CMaterial();
		info = CMaxMaterialInfo();
		exporter->makeMaterial(material, info, *mtl, 0);
	}

	CMaterial material;
	CMaxMaterialInfo info;
};

} // namespace

// Type 4 is the lightmap type, but here it falls back to the normal shader and so keeps all four
// of its own stages, where the lighting variant keeps one.
TEST_F(MaterialTest, LightmapMaterialsWithoutLightingExportAsNormalOnes)
{
	Mtl *mtl = ownMaterial(4);
	for (int n = 1; n <= 4; ++n)
	{
		setParam(mtl, ("bEnableSlot_" + std::to_string(n)).c_str(), 1);
		setParam(mtl, ("tTexture_" + std::to_string(n)).c_str(),
		         static_cast<Texmap *>(bitmap(("c:\\maps\\t" + std::to_string(n) + ".tga").c_str())));
	}
	// Only slot 1 has its operators spelled out. Together they must encode to the same word as the
	// engine's default, which is what the last check compares.
	setParam(mtl, "iRgbOperation_1", 2);
	setParam(mtl, "iRgbArg0_1", 1);
	setParam(mtl, "iRgbArg1_1", 1);
	setParam(mtl, "iRgbArg0Operand_1", 1);
	setParam(mtl, "iRgbArg1Operand_1", 1);
	setParam(mtl, "iAlphaOperation_1", 2);
	setParam(mtl, "iAlphaArg0_1", 1);
	setParam(mtl, "iAlphaArg1_1", 1);
	setParam(mtl, "iAlphaArg0Operand_1", 3);
	setParam(mtl, "iAlphaArg1Operand_1", 3);
	make(mtl);
	EXPECT_EQ(material.getShaderType(), CMaterial::Normal);
	ASSERT_EQ(info.RemapChannel.size(), 4u);
	// One bit for each textured stage: 1 + 2 + 4 + 8 = 0xF.
	EXPECT_EQ(info.MappingChannelMask, 0xFu);
	for (uint8 stage = 0; stage < 4; ++stage)
	{
		auto *file = dynamic_cast<CTextureFile *>(material.getStageTexture(stage));
		ASSERT_NE(file, nullptr);
		// Stage 0 holds t1.tga and stage 3 holds t4.tga, with the folder stripped from each.
		EXPECT_EQ(file->getFileName(), "t" + std::to_string(stage + 1) + ".tga");
	}
	// Modulate (operation 2 - 1) of the texture by the previous stage: the default environment word.
	EXPECT_EQ(material.getStageEnvWord(0) & CMaterial::CTexEnvStage::EnvMask, CMaterial::CTexEnvStage::DefaultEnv);
}

TEST_F(MaterialTest, LightmapMaterialsWithLightingAddTheLightmapSetAfterStageZero)
{
	ExportOptions options;
	options.ExportLighting = true;
	// The options are handed over at construction, so the exporter must be replaced before make()
	// runs.
	exporter = std::make_unique<CSceneExporter>(false, false, false, ip, "Kiv Export", &options);
	Mtl *mtl = ownMaterial(4);
	BitmapTex *floor = bitmap("c:\\maps\\floor.tga");
	// The channel and the clip values belong to the floor map, yet they are expected on the
	// lightmap's entry below, as its alternate channel and clipping.
	floor->GetUVGen()->SetMapChannel(3);
	setParam(floor, "apply", 1);
	setParam(floor, "clipu", 0.25f);
	setParam(floor, "clipw", 0.5f);
	setParam(mtl, "bEnableSlot_1", 1);
	setParam(mtl, "tTexture_1", static_cast<Texmap *>(floor));
	// A lightmap material has one stage of its own.
	setParam(mtl, "bEnableSlot_2", 1);
	setParam(mtl, "tTexture_2", static_cast<Texmap *>(bitmap("second.tga")));
	setParam(mtl, "iLightMapChannel", 2);
	setParam(mtl, "bAlphaBlend", 1);
	setParam(mtl, "bAlphaVertex", 1);
	// These choices and the vertex alpha must be overridden. Taken as they are, 5 and 7 would give
	// 4 and 6, as for the ordinary shader types; a lightmap material gets 2 and 3 instead.
	setParam(mtl, "iBlendSrcFunc", 5);
	setParam(mtl, "iBlendDestFunc", 7);
	make(mtl);

	EXPECT_EQ(material.getShaderType(), CMaterial::LightMap);
	// Nothing here asks for an unlit material: the lightmap shader alone turns the lighting off.
	EXPECT_FALSE(material.isLighted());
	EXPECT_EQ(int(material.getSrcBlend()), 2);
	EXPECT_EQ(int(material.getDstBlend()), 3);
	EXPECT_FALSE(info.AlphaVertex);
	EXPECT_EQ(material.getStageTexture(1), nullptr);
	// The mask covers only the stage with a texture of its own. The lightmap set is present as a
	// second remap entry but has no bit, so the mask and the number of entries differ on purpose.
	EXPECT_EQ(info.MappingChannelMask, 1u);
	ASSERT_EQ(info.RemapChannel.size(), 2u);
	const CMaxRemapChannel &lightmap = info.RemapChannel[1];
	// Channel is the material's iLightMapChannel, and AltChannel is the channel of the floor map
	// on stage 0.
	EXPECT_EQ(lightmap.Channel, 2);
	EXPECT_EQ(lightmap.AltChannel, 3);
	EXPECT_EQ(lightmap.ClipU, 0.25f);
	EXPECT_EQ(lightmap.ClipW, 0.5f);
}

TEST_F(MaterialTest, StagesTakeTheirConstantsAddressingAndWrapping)
{
	Mtl *mtl = ownMaterial(1);
	setParam(mtl, "bUnlighted", 1);
	setParam(mtl, "diffuse", Color(1.f, 0.5f, 0.f));
	setParam(mtl, "opacity", 0.5f);
	setParam(mtl, "cConstant_1", Color(0.f, 0.5f, 1.f));
	setParam(mtl, "iConstantAlpha_1", 64);
	// Slot 2 gets no texture in this test; its addressing mode is still expected on stage 1, and
	// it switches addressing on for the whole material.
	setParam(mtl, "iTextureShader_2", 6);
	BitmapTex *rows = bitmap("rows.tga");
	// Tiling is set for V alone, so the two directions must come out differently: S clamps and T
	// repeats. Swapped axes would fail.
	rows->GetUVGen()->SetTextureTiling(V_WRAP);
	setParam(mtl, "bEnableSlot_1", 1);
	setParam(mtl, "tTexture_1", static_cast<Texmap *>(rows));
	make(mtl);

	// Unlit: the colour and opacity become the material's colour, and the diffuse takes its red, green and blue.
	EXPECT_FALSE(material.isLighted());
	// A half becomes 0.5 * 255 + 0.5 = 128 after truncation, for the green and for the opacity in
	// the alpha.
	EXPECT_EQ(material.getColor(), CRGBA(255, 128, 0, 128));
	const CRGBA diffuse = material.getDiffuse();
	// Alpha is set to zero on both sides to keep it out of the comparison.
	EXPECT_EQ(CRGBA(diffuse.R, diffuse.G, diffuse.B, 0), CRGBA(255, 128, 0, 0));
	EXPECT_EQ(material.getStageConstantColor(0), CRGBA(0, 128, 255, 64));
	// A stage whose constant was not set gets opaque black.
	EXPECT_EQ(material.getStageConstantColor(1), CRGBA(0, 0, 0, 255));
	EXPECT_TRUE(material.getTexAddressingEnabled());
	EXPECT_EQ(int(material.getStageAddressingMode(1)), 4);
	ITexture *texture = material.getStageTexture(0);
	ASSERT_NE(texture, nullptr);
	EXPECT_EQ(texture->getWrapS(), ITexture::WrapClamp);
	EXPECT_EQ(texture->getWrapT(), ITexture::WrapRepeat);
}

TEST_F(MaterialTest, CubeMapsPutTheirSixFilesOnTheirFacesAndTheSpecularStageMakesOne)
{
	// File i of a cube map goes to face {4, 5, 1, 0, 3, 2}[i].
	const int faceOfFile[6] = {4, 5, 1, 0, 3, 2};
	Mtl *mtl = ownMaterial(5);
	auto *cubeMap = makeHostObject<Texmap>("CubeMap");
	// The trailing i is the index within bitmapName, a parameter that holds a list of six names.
	for (int i = 0; i < 6; ++i)
		setParam(cubeMap, "bitmapName", ("c:\\sky\\f" + std::to_string(i) + ".tga").c_str(), i);
	setParam(mtl, "bEnableSlot_1", 1);
	setParam(mtl, "tTexture_1", cubeMap);
	// On the second stage of the specular shader a plain bitmap becomes a cube of six copies.
	setParam(mtl, "bEnableSlot_2", 1);
	setParam(mtl, "tTexture_2", static_cast<Texmap *>(bitmap("c:\\maps\\shine.tga")));
	make(mtl);

	EXPECT_EQ(int(material.getShaderType()), 4);
	const auto *first = dynamic_cast<CTextureCube *>(material.getStageTexture(0));
	const auto *second = dynamic_cast<CTextureCube *>(material.getStageTexture(1));
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	for (int i = 0; i < 6; ++i)
	{
		// For i = 2 the table gives face 1, so getFace(1) must hold f2.tga.
		const auto *face = dynamic_cast<CTextureFile *>(first->getFace(uint(faceOfFile[i])));
		ASSERT_NE(face, nullptr) << i;
		EXPECT_EQ(face->getFileName(), "f" + std::to_string(i) + ".tga") << i;
		const auto *copy = dynamic_cast<CTextureFile *>(second->getFace(uint(i)));
		ASSERT_NE(copy, nullptr) << i;
		EXPECT_EQ(copy->getFileName(), "shine.tga") << i;
	}
	// The cube's coordinates are generated: no texture set is read for it.
	ASSERT_EQ(info.RemapChannel.size(), 2u);
	// -2 marks generated coordinates and is distinct from the -1 of a set that is merely empty, so
	// code that reads the entries has to tell the two apart.
	EXPECT_EQ(info.RemapChannel[1].Channel, -2);
	EXPECT_TRUE(material.getTexCoordGen(1));
	EXPECT_EQ(info.MappingChannelMask & 2u, 0u);
}

TEST_F(MaterialTest, ShaderTypesMapOntoEngineShadersAndForcedBlending)
{
	const struct
	{
		int type;
		CMaterial::TShaderKind shader;
	} cases[] = {{1, CMaterial::Normal},
	             {3, CMaterial::UserColor},
	             {6, CMaterial::Normal},
	             {7, CMaterial::PixelLit},
	             {8, CMaterial::PixelLitNoSpecular}};
	for (const auto &c : cases)
	{
		Mtl *mtl = ownMaterial(c.type);
		setParam(mtl, "bAlphaBlend", 1);
		setParam(mtl, "bAlphaVertex", 1);
		setParam(mtl, "iBlendSrcFunc", 5);
		setParam(mtl, "iBlendDestFunc", 7);
		make(mtl);
		EXPECT_EQ(material.getShaderType(), c.shader) << c.type;
		// Type 6 shares the normal shader but ignores the requested blend and drops the vertex
		// alpha. The other types take the host's choice less one: 5 becomes 4 and 7 becomes 6.
		const bool forced = c.type == 6;
		EXPECT_EQ(int(material.getSrcBlend()), forced ? 2 : 4) << c.type;
		EXPECT_EQ(int(material.getDstBlend()), forced ? 3 : 6) << c.type;
		EXPECT_EQ(info.AlphaVertex, !forced) << c.type;
	}
}

// Remap entries are found by stage index, so unused stages before a textured one need
// placeholders; closing the gap would give stage 2 the wrong coordinates.
TEST_F(MaterialTest, ASkippedStageKeepsItsTextureSetEmpty)
{
	Mtl *mtl = ownMaterial(2);
	setParam(mtl, "bEnableSlot_3", 1);
	BitmapTex *map = bitmap("wood.tga");
	map->GetUVGen()->SetMapChannel(3);
	setParam(mtl, "tTexture_3", static_cast<Texmap *>(map));
	make(mtl);
	EXPECT_NE(material.getStageTexture(2), nullptr);
	EXPECT_EQ(material.getStageTexture(0), nullptr);
	// Bit 2 alone, 1 << 2 = 4: the placeholders ask for no texture set.
	EXPECT_EQ(info.MappingChannelMask, 4u);
	// The stage declares texture set 2, so its coordinates are entry 2, after two empty ones.
	ASSERT_EQ(info.RemapChannel.size(), 3u);
	EXPECT_EQ(info.RemapChannel[0].Channel, -1);
	EXPECT_EQ(info.RemapChannel[1].Channel, -1);
	// This 3 is the host's map channel, taken from the map and unrelated to the stage number.
	EXPECT_EQ(info.RemapChannel[2].Channel, 3);
	EXPECT_FALSE(material.getTexCoordGen(2));
}

TEST_F(MaterialTest, ColoursOpacityAndGlossinessOfALitMaterial)
{
	Mtl *mtl = ownMaterial(1);
	setParam(mtl, "diffuse", Color(1.f, 0.5f, 0.f));
	setParam(mtl, "opacity", 0.5f);
	setParam(mtl, "glossiness", 0.5f);
	setParam(mtl, "specular", Color(1.f, 1.f, 1.f));
	setParam(mtl, "specularLevel", 2.f);
	setParam(mtl, "selfIllumAmount", 0.5f);
	setParam(mtl, "twoSided", 1);
	make(mtl);
	EXPECT_TRUE(material.isLighted());
	EXPECT_EQ(material.getDiffuse(), CRGBA(255, 128, 0, 128));
	// Without a self-illumination colour the emissive is the diffuse scaled by the amount: 255 *
	// 0.5 = 127.5 gives 128, and half of that again gives 64. Alpha stays 255, whatever the
	// opacity.
	EXPECT_EQ(material.getEmissive(), CRGBA(128, 64, 0, 255));
	// A level of 2 doubles white, and the result stops at 255 instead of wrapping round.
	EXPECT_EQ(material.getSpecular(), CRGBA(255, 255, 255, 255));
	EXPECT_FLOAT_EQ(material.getShininess(), 128.f);
	EXPECT_TRUE(material.getDoubleSided());
	EXPECT_EQ(info.MaterialName, "own");
}

// bitmap2FileName is left unset. The count runs to the highest name in use, so the gap still takes
// a place and three.dds stays variant 2.
TEST_F(MaterialTest, MultiBitmapsKeepTheirNamesUpToTheLastOne)
{
	Mtl *mtl = ownMaterial(1);
	auto *multi = makeHostObject<Texmap>("KivMultiBitmap");
	setParam(multi, "bitmap1FileName", "c:\\a\\one.tga");
	setParam(multi, "bitmap3FileName", "three.dds");
	setParam(mtl, "bEnableSlot_1", 1);
	setParam(mtl, "tTexture_1", static_cast<Texmap *>(multi));
	make(mtl);
	auto *texture = dynamic_cast<CTextureMultiFile *>(material.getStageTexture(0));
	ASSERT_NE(texture, nullptr);
	ASSERT_EQ(texture->getNumFileName(), 3u);
	EXPECT_EQ(texture->getVariantName(0), "one.tga");
	EXPECT_EQ(texture->getVariantName(2), "three.dds");
}

TEST_F(MaterialTest, AMultiMaterialWithAnEmptySlotGivesItTheDefaultMaterial)
{
	auto *multi = new MultiMtl;
	multi->SetNumSubMtls(2);
	// Slot 0 is left empty on purpose; it must still yield a material, or the index of slot 1
	// would shift.
	multi->SetSubMtl(1, ownMaterial(1));
	INode *node = addBox("multi");
	node->SetMtl(multi);
	// One material is already in the list, as if an earlier mesh had put it there. New ones must
	// be appended after it: first index 1, two added, three in total.
	std::vector<CMaterial> materials(1);
	CMaxMeshBaseBuild routing;
	exporter->makeMaterials(materials, routing, node, 0);
	EXPECT_EQ(routing.FirstMaterial, 1u);
	EXPECT_EQ(routing.NumMaterials, 2u);
	ASSERT_EQ(materials.size(), 3u);
	ASSERT_EQ(routing.MaterialInfo.size(), 2u);
	// MaterialInfo counts from the node's own first material while the shared list counts from
	// FirstMaterial, so MaterialInfo[0] describes materials[1].
	EXPECT_EQ(routing.MaterialInfo[0].MaterialName, "Default");
	EXPECT_EQ(routing.MaterialInfo[1].MaterialName, "own");
	EXPECT_EQ(materials[1].getAmbient(), CRGBA(255, 255, 255, 255));
	EXPECT_FLOAT_EQ(materials[1].getShininess(), 10.f);
	int shader = -1;
	// Neither the empty slot nor a material of type 1 counts as lit per pixel.
	EXPECT_FALSE(CSceneExporter::hasPerPixelLightingMaterial(node, 0, shader));
	expectAssertions(1);
}

TEST_F(MaterialTest, TexturePathsKeepTheirFolderOnlyWhenAsked)
{
	// One string serves for all the calls, so each must replace the old content and not append to
	// it.
	std::string out;
	CSceneExporter::convertTexturePath(out, "c:\\maps\\wood.tga", false);
	EXPECT_EQ(out, "wood.tga");
	CSceneExporter::convertTexturePath(out, "c:\\maps\\wood.tga", true);
	EXPECT_EQ(out, "c:\\maps\\wood.tga");
	CSceneExporter::convertTexturePath(out, "/data/maps/stone.png", false);
	EXPECT_EQ(out, "stone.png");
	// Drive and folder go whichever separators they use; the name keeps what is no separator on the host.
	const struct
	{
		const char *path, *name;
	} cases[] = {{"c:/maps\\wood.tga", "wood.tga"}, {"d:rock.tga", "rock.tga"}, {"wood@2x.tga", "wood@2x.tga"}};
	for (const auto &c : cases)
	{
		CSceneExporter::convertTexturePath(out, c.path, false);
		EXPECT_EQ(out, c.name) << c.path;
	}
}

TEST_F(MaterialTest, InterpolatingOperatorsTakeTheirBlendSource)
{
	Mtl *mtl = ownMaterial(1);
	setParam(mtl, "iRgbOperation_2", 5);
	setParam(mtl, "iRgbBlendSource_2", 2);
	make(mtl);
	// The expected word is built with the engine's own setter, which keeps the test independent of
	// how the bits are packed. Stage 0 is left untouched in both and must still match.
	CMaterial expected;
	expected.setStageColorOperator(1, CMaterial::EnvLerpPrevious);
	EXPECT_EQ(material.getStageEnvWord(1), expected.getStageEnvWord(1));
	EXPECT_EQ(material.getStageEnvWord(0), expected.getStageEnvWord(0));
}

TEST_F(MaterialTest, StandardMaterialsUseTheirDiffuseMapAndOpacity)
{
	StdMat2 *paint = NewDefaultStdMat();
	paint->SetName("paint");
	paint->SetOpacity(0.5f, 0);
	BitmapTex *wood = bitmap("c:\\maps\\wood.tga");
	wood->GetUVGen()->SetMapChannel(2);
	paint->SetSubTexmap(ID_DI, wood);
	addBox("painted")->SetMtl(paint);
	make(paint);
	auto *file = dynamic_cast<CTextureFile *>(material.getStageTexture(0));
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(file->getFileName(), "wood.tga");
	ASSERT_EQ(info.RemapChannel.size(), 1u);
	// The map's channel 2 lands in entry 0, because the diffuse map is drawn on stage 0.
	EXPECT_EQ(info.RemapChannel[0].Channel, 2);
	EXPECT_EQ(info.MappingChannelMask, 1u);
	// Transparency of a material that does not say otherwise is an alpha test.
	EXPECT_TRUE(material.getAlphaTest());
	EXPECT_FALSE(material.getBlend());
	EXPECT_TRUE(material.getZWrite());
	EXPECT_EQ(material.getDiffuse().A, 128);
	EXPECT_TRUE(material.isLighted());
	EXPECT_EQ(info.MaterialName, "paint");
}

TEST_F(MaterialTest, OwnMaterialsWriteDepthByTheirBlendAndLightVertexColoursOnlyWhenLit)
{
	// With blend the depth is written only when forced on; without, unless forced off. The vertex colours take
	// part in the lighting only of a lit material, but the routing asks for them either way.
	const struct
	{
		// Rows 0 and 2 set the force flag that has no say in their blend mode. Row 1 is the unlit
		// one: the vertex colours are asked for but stay out of the lighting.
		int blend, forceZWrite, forceNoZWrite, unlighted, colorVertex;
		bool zWrite, lightedVertexColor;
	} cases[] = {
	    {1, 0, 1, 0, 1, false, true},
	    {1, 1, 0, 1, 1, true, false},
	    {0, 1, 0, 0, 0, true, false},
	    {0, 0, 1, 0, 1, false, true},
	};
	for (const auto &c : cases)
	{
		// The distance from the start of the table gives the row number, which names the failing
		// case.
		const int row = int(&c - cases);
		Mtl *mtl = ownMaterial(1);
		setParam(mtl, "bAlphaBlend", c.blend);
		setParam(mtl, "bForceZWrite", c.forceZWrite);
		setParam(mtl, "bForceNoZWrite", c.forceNoZWrite);
		setParam(mtl, "bUnlighted", c.unlighted);
		setParam(mtl, "bColorVertex", c.colorVertex);
		make(mtl);
		EXPECT_EQ(material.getBlend(), c.blend != 0) << row;
		EXPECT_EQ(material.getZWrite(), c.zWrite) << row;
		EXPECT_EQ(material.isLighted(), c.unlighted == 0) << row;
		EXPECT_EQ(material.getLightedVertexColor(), c.lightedVertexColor) << row;
		EXPECT_EQ(info.ColorVertex, c.colorVertex != 0) << row;
	}
}

TEST_F(MaterialTest, OwnMaterialsScaleTheWholeSpecularAndTakeTheirOwnEmissiveAndUserColour)
{
	Mtl *mtl = ownMaterial(3);
	setParam(mtl, "ambient", Color(1.f, 0.f, 0.f));
	// With this switch on, the emissive is selfIllumColor itself and not a share of the diffuse.
	setParam(mtl, "useSelfIllumColor", 1);
	setParam(mtl, "selfIllumColor", Color(0.2f, 0.4f, 0.6f));
	setParam(mtl, "specular", Color(1.f, 0.f, 0.5f));
	setParam(mtl, "specularLevel", 0.25f);
	setParam(mtl, "cUserColor", Color(0.f, 1.f, 0.5f));
	make(mtl);
	EXPECT_EQ(material.getShaderType(), CMaterial::UserColor);
	// 0.2, 0.4 and 0.6 of 255, plus a half, truncated.
	EXPECT_EQ(material.getEmissive(), CRGBA(51, 102, 153, 255));
	EXPECT_EQ(material.getAmbient(), CRGBA(255, 0, 0, 255));
	// Bytes (255, 0, 128, 255), each a quarter, truncated: alpha too.
	EXPECT_EQ(material.getSpecular(), CRGBA(63, 0, 32, 63));
	// The user colour travels in the constant colour of stage 0.
	EXPECT_EQ(material.getStageConstantColor(0), CRGBA(0, 255, 128, 255));
}

TEST_F(MaterialTest, StandardMaterialsKeepTheSpecularAlphaAndMakeAClampedCubeOfTheirSpecularMap)
{
	StdMat2 *paint = NewDefaultStdMat();
	paint->SetName("chrome");
	setParam(paint, "diffuse", Color(0.2f, 0.4f, 0.6f));
	setParam(paint, "specular", Color(0.25f, 0.5f, 1.f));
	// Not clamped here: each product is clamped to a byte on its own.
	setParam(paint, "specularLevel", 2.f);
	setParam(paint, "opacityType", 1);
	paint->SetSubTexmap(ID_SP, bitmap("c:\\env\\shine.tga"));
	addBox("chromed")->SetMtl(paint);
	make(paint);

	EXPECT_EQ(int(material.getShaderType()), 4);
	// 0.25 * 2 is a half, so 128; 0.5 * 2 is exactly 255; 1 * 2 is cut to 255. The alpha is not
	// scaled here, whereas the own material scales it with the rest.
	EXPECT_EQ(material.getSpecular(), CRGBA(128, 255, 255, 255));
	// A lit material that takes the diffuse as its colour as well.
	EXPECT_EQ(material.getDiffuse(), CRGBA(51, 102, 153, 255));
	EXPECT_EQ(material.getColor(), CRGBA(51, 102, 153, 255));
	EXPECT_EQ(int(material.getSrcBlend()), 2);
	EXPECT_EQ(int(material.getDstBlend()), 0);
	EXPECT_EQ(material.getZFunc(), 5);
	const auto *cube = dynamic_cast<CTextureCube *>(material.getStageTexture(1));
	ASSERT_NE(cube, nullptr);
	EXPECT_EQ(cube->getWrapS(), ITexture::WrapClamp);
	EXPECT_EQ(cube->getWrapT(), ITexture::WrapClamp);
	EXPECT_EQ(cube->getMagFilter(), 1);
	EXPECT_EQ(cube->getMinFilter(), 3);
	const auto *face = dynamic_cast<CTextureFile *>(cube->getFace(0));
	ASSERT_NE(face, nullptr);
	EXPECT_EQ(face->getFileName(), "shine.tga");
	// A standard material fills face 0 only, unlike the specular shader of an own material, which
	// puts a copy on all six.
	for (uint f = 1; f < CTextureCube::NumFaces; ++f)
		EXPECT_EQ(cube->getFace(f), nullptr) << f;
	// There is no diffuse map, and the cube on stage 1 adds no entry either, not even one marked
	// as generated.
	EXPECT_TRUE(info.RemapChannel.empty());
}

// The two materials need different things, so the node's totals must combine them: vertex colours
// from the first and texture set 1 (1 << 1 = 2) from the second. A result taken from just one of
// them would fail.
TEST_F(MaterialTest, AMultiMaterialAsksForWhatAnyOfItsMaterialsNeeds)
{
	Mtl *coloured = ownMaterial(1);
	setParam(coloured, "bColorVertex", 1);
	Mtl *mapped = ownMaterial(1);
	setParam(mapped, "bEnableSlot_2", 1);
	setParam(mapped, "tTexture_2", static_cast<Texmap *>(bitmap("rock.tga")));
	auto *multi = new MultiMtl;
	multi->SetNumSubMtls(2);
	multi->SetSubMtl(0, coloured);
	multi->SetSubMtl(1, mapped);
	INode *node = addBox("multi");
	node->SetMtl(multi);
	std::vector<CMaterial> materials;
	CMaxMeshBaseBuild routing;
	exporter->makeMaterials(materials, routing, node, 0);
	EXPECT_TRUE(routing.NeedVertexColor);
	EXPECT_EQ(routing.MappingChannelMask, 2u);
	EXPECT_EQ(routing.MaterialInfo[1].MappingChannelMask, 2u);

	// Without a material: one lit white default.
	std::vector<CMaterial> defaults;
	CMaxMeshBaseBuild none;
	exporter->makeMaterials(defaults, none, addBox("bare"), 0);
	ASSERT_EQ(defaults.size(), 1u);
	EXPECT_TRUE(defaults[0].isLighted());
	EXPECT_EQ(defaults[0].getEmissive(), CRGBA(0, 0, 0, 255));
	EXPECT_EQ(defaults[0].getDiffuse(), CRGBA(255, 255, 255, 255));
	EXPECT_EQ(defaults[0].getSpecular(), CRGBA(0, 0, 0, 255));
	EXPECT_FALSE(none.NeedVertexColor);
	EXPECT_EQ(none.MappingChannelMask, 0u);
	EXPECT_EQ(none.NumMaterials, 1u);
}

TEST_F(MaterialTest, EachShaderReadsOnlyTheStagesItDraws)
{
	// The user-colour shader reads one stage (and draws its texture on the second stage too), the specular shader
	// two (the second a generated cube), the normal shader four.
	const struct
	{
		// mask is the expected routing mask, sets the number of remap entries, and textured the
		// number of leading stages that end up with a texture.
		int type;
		uint32 mask;
		size_t sets;
		uint8 textured;
	} cases[] = {{3, 0x1u, 1, 2}, {5, 0x1u, 2, 2}, {1, 0xFu, 4, 4}};
	for (const auto &c : cases)
	{
		Mtl *mtl = ownMaterial(c.type);
		// All four slots are filled for every type, so whatever is missing afterwards was left out
		// by the shader and not by the host material.
		for (int n = 1; n <= 4; ++n)
		{
			setParam(mtl, ("bEnableSlot_" + std::to_string(n)).c_str(), 1);
			setParam(mtl, ("tTexture_" + std::to_string(n)).c_str(), static_cast<Texmap *>(bitmap("t.tga")));
		}
		make(mtl);
		// Type 5 shows why mask and sets are checked apart: its generated cube adds a second entry
		// but no bit, giving 0x1 with two entries. Type 3 has one entry for two textured stages.
		EXPECT_EQ(info.MappingChannelMask, c.mask) << c.type;
		EXPECT_EQ(info.RemapChannel.size(), c.sets) << c.type;
		for (uint8 stage = 0; stage < 4; ++stage)
			EXPECT_EQ(material.getStageTexture(stage) != nullptr, stage < c.textured) << c.type << " " << int(stage);
	}
}
