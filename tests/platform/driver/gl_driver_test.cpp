#include "kiv/3d/driver/draw_2d.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/driver/vertex_program.h"
#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/light/driver_light.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/material/texture_cube.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/mesh/primitive_block.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/vegetation/vegetable_shape.h"
#include "kiv/3d/vegetation/vegetation_manager.h"
#include "kiv/misc/matrix.h"
#include "tests/platform/driver/gl_window.h"

#include <cmath>
#include <cstring>

namespace KVTEST
{
namespace
{

/// A raw RGBA texture of width x height, read as texels row by row from the top, sampled without filtering.
CCountedPtr<ITexture> rawTexture(uint32 width, uint32 height, const std::vector<CRGBA> &texels)
{
	auto *bytes = new uint8[texels.size() * 4];
	std::memcpy(bytes, texels.data(), texels.size() * 4);
	auto *texture = new CTextureMem(bytes, uint32(texels.size() * 4), true, false, width, height, CBitmap::RGBA);
	texture->setFilters(ITexture::Nearest, ITexture::NearestMipMapOff);
	return CCountedPtr<ITexture>(texture);
}

/// A square of side 1 at distance 2 in front of a camera at the origin that looks along Y, facing it, with the
/// picture's top row at the top: 16 x 16 pixels from (24, 16) in a 64 x 48 window.
struct CFacingSquare
{
	CVertexBuffer Vertices;
	CRenderPrimitiveBlock Triangles;

	explicit CFacingSquare(uint32 format = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag |
	                                       CVertexBuffer::TexCoord0Flag)
	{
		Vertices.setVertexFormat(format);
		Vertices.setNumVertices(4);
		const float corners[4][4] = {
		    {-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 1, 1}, {0.5f, 0.5f, 1, 0}, {-0.5f, 0.5f, 0, 0}};
		for (uint i = 0; i < 4; ++i)
		{
			Vertices.setPosition(i, corners[i][0], 2.f, corners[i][1]);
			if (format & CVertexBuffer::NormalFlag)
				Vertices.setNormal(i, CVector(0, -1, 0));
			if (format & CVertexBuffer::TexCoord0Flag)
				Vertices.setUV(i, 0, corners[i][2], corners[i][3]);
		}
		Triangles.addTriangle(0, 1, 2);
		Triangles.addTriangle(0, 2, 3);
	}
};

void lookAlongY(IDriver &driver)
{
	// 64 x 48 pixels see 0.2 x 0.15 at the near plane 0.1: 4 by 3, like the window.
	driver.setViewport(CViewportRect());
	driver.setFrustum(-0.1f, 0.1f, -0.075f, 0.075f, 0.1f, 100.f, true);
	driver.setViewMatrix(CMatrix::Identity);
	driver.setModelMatrix(CMatrix::Identity);
}

const CRGBA Blue(0, 0, 255, 255);

using CGLDriver = CGLWindow;

TEST_F(CGLDriver, HalfTransparentQuadChangesExactlyItsOwnPixels)
{
	Driver->clearColorBuffer(Blue);
	Driver->clearDepthBuffer(1.f);
	// Pixels 16 to 47 across and 12 to 29 up; its two triangles meet on the diagonal, which must be blended once.
	drawQuad(0.25f, 0.25f, 0.75f, 0.625f, *Driver, CRGBA(255, 0, 0, 128), CViewportRect());
	const std::vector<CRGBA> pixels = frame();
	savePng(pixels, "half_transparent_quad");

	// Source alpha 128/255: red 255 * 0.502, blue 255 * 0.498, alpha 128 * 0.502 + 255 * 0.498.
	const CRGBA blended(128, 0, 127, 191);
	uint32 wrong = 0;
	for (uint32 y = 0; y < Height; ++y)
		for (uint32 x = 0; x < Width; ++x)
		{
			const bool inside = x >= 16 && x < 48 && y >= 12 && y < 30;
			const ::testing::AssertionResult same = near(at(pixels, x, y), inside ? blended : Blue, 1);
			if (!same && wrong++ < 5)
				ADD_FAILURE() << "pixel " << x << ", " << y << (inside ? " inside" : " outside") << ": "
				              << same.message();
		}
	EXPECT_EQ(wrong, 0u);
}

TEST_F(CGLDriver, ColouredQuadsTakeTheColourOfEachCorner)
{
	Driver->clearColorBuffer(Blue);
	Driver->clearDepthBuffer(1.f);
	// Corners (x0, y0), (x1, y0), (x1, y1), (x0, y1): red, green, black and white, opaque, over the whole window.
	drawQuadColored(0.f, 0.f, 1.f, 1.f, CRGBA(255, 0, 0, 255), CRGBA(0, 255, 0, 255), CRGBA(0, 0, 0, 255),
	                CRGBA(255, 255, 255, 255), *Driver, CViewportRect());
	const std::vector<CRGBA> pixels = frame();
	// A corner pixel's centre lies half a pixel in, a hundredth of the way: a few units of the other corners.
	EXPECT_TRUE(near(at(pixels, 0, 0), CRGBA(255, 0, 0, 255), 8)) << "bottom left";
	EXPECT_TRUE(near(at(pixels, 63, 0), CRGBA(0, 255, 0, 255), 8)) << "bottom right";
	EXPECT_TRUE(near(at(pixels, 63, 47), CRGBA(0, 0, 0, 255), 8)) << "top right";
	EXPECT_TRUE(near(at(pixels, 0, 47), CRGBA(255, 255, 255, 255), 8)) << "top left";
}

TEST_F(CGLDriver, LitTexturedMeshShowsItsTexelsUnderTheLight)
{
	Driver->clearColorBuffer(CRGBA(0, 0, 0, 255));
	Driver->clearDepthBuffer(1.f);
	lookAlongY(*Driver);

	// Global ambient 0.2 on a white ambient, and a light of diffuse 0.5 straight onto the square: 0.7 of each texel.
	Driver->setGlobalAmbient(CRGBA(51, 51, 51, 255));
	CDriverLight light;
	light.initDirectional(CRGBA(0, 0, 0, 255), CRGBA(128, 128, 128, 255), CRGBA(0, 0, 0, 255), CVector(0, 1, 0));
	Driver->setDriverLight(0, light);
	Driver->enableDriverLight(0, true);
	for (uint i = 1; i < Driver->getMaxLightCount(); ++i)
		Driver->enableDriverLight(i, false);

	CMaterial material;
	material.resetToLighted();
	material.setAmbient(CRGBA(255, 255, 255, 255));
	material.setDiffuse(CRGBA(255, 255, 255, 255));
	const CCountedPtr<ITexture> texture =
	    rawTexture(2, 2, {CRGBA(255, 0, 0), CRGBA(0, 255, 0), CRGBA(0, 0, 255), CRGBA(255, 255, 255)});
	material.setStageTexture(0, texture);

	CFacingSquare square;
	ASSERT_TRUE(Driver->activateVertexBuffer(square.Vertices));
	ASSERT_TRUE(Driver->renderPrimitives(square.Triangles, material));
	const std::vector<CRGBA> pixels = frame();
	savePng(pixels, "lit_textured_square");

	// Ambient 51/255 and diffuse 128/255 on a face that looks straight at the light: 0.702 of each texel, 179.
	EXPECT_TRUE(near(at(pixels, 28, 28), CRGBA(179, 0, 0, 255))) << "top left: red";
	EXPECT_TRUE(near(at(pixels, 36, 28), CRGBA(0, 179, 0, 255))) << "top right: green";
	EXPECT_TRUE(near(at(pixels, 28, 20), CRGBA(0, 0, 179, 255))) << "bottom left: blue";
	EXPECT_TRUE(near(at(pixels, 36, 20), CRGBA(179, 179, 179, 255))) << "bottom right: white";
	EXPECT_TRUE(near(at(pixels, 24, 16), CRGBA(0, 0, 179, 255))) << "the square's first pixel";
	EXPECT_TRUE(near(at(pixels, 23, 16), CRGBA(0, 0, 0, 255))) << "left of the square";
	EXPECT_TRUE(near(at(pixels, 39, 31), CRGBA(0, 179, 0, 255))) << "the square's last pixel";
	EXPECT_TRUE(near(at(pixels, 40, 31), CRGBA(0, 0, 0, 255))) << "right of the square";
	EXPECT_TRUE(near(at(pixels, 30, 32), CRGBA(0, 0, 0, 255))) << "above the square";

	// Switched off, the light adds nothing: 0.2 of each texel is left, from the global ambient.
	Driver->enableDriverLight(0, false);
	ASSERT_TRUE(Driver->renderPrimitives(square.Triangles, material));
	EXPECT_TRUE(near(at(frame(), 28, 28), CRGBA(51, 0, 0, 255))) << "top left, by the ambient alone";
	Driver->enableDriverLight(0, true);

	// The same square seen from behind is culled: its back faces the camera.
	CMatrix behind;
	behind.setRotationEuler(CVector(0, 0, 3.14159265f), CMatrix::XYZ);
	behind.setTranslation(CVector(0, 4, 0));
	Driver->clearColorBuffer(CRGBA(0, 0, 0, 255));
	Driver->clearDepthBuffer(1.f);
	Driver->setModelMatrix(behind);
	ASSERT_TRUE(Driver->renderPrimitives(square.Triangles, material));
	EXPECT_TRUE(near(at(frame(), 32, 24), CRGBA(0, 0, 0, 255))) << "a back face";
	// Unless the material is double-sided.
	material.setDoubleSided(true);
	ASSERT_TRUE(Driver->renderPrimitives(square.Triangles, material));
	EXPECT_NE(at(frame(), 32, 24), CRGBA(0, 0, 0, 255)) << "a double-sided back face";
}

TEST_F(CGLDriver, FourStagesCombineAsTheirEnvironmentsSay)
{
	Driver->clearColorBuffer(CRGBA(0, 0, 0, 255));
	Driver->clearDepthBuffer(1.f);
	lookAlongY(*Driver);
	CMaterial material;
	material.resetToUnlit();
	material.setColor(CRGBA(128, 128, 128, 255));
	// Stage 0, the default: texture times the material's colour, (200, 0, 0) x 0.502 = (100, 0, 0).
	material.setStageTexture(0, rawTexture(1, 1, {CRGBA(200, 0, 0, 255)}));
	// Stage 1: texture plus the stage before, (100, 50, 0).
	material.setStageTexture(1, rawTexture(1, 1, {CRGBA(0, 50, 0, 255)}));
	material.setStageColorOperator(1, CMaterial::EnvAdd);
	// Stage 2: the stage's constant and the stage before, mixed by the texture's alpha 128/255:
	// (0, 0, 255) x 0.502 + (100, 50, 0) x 0.498 = (50, 25, 128).
	material.setStageTexture(2, rawTexture(1, 1, {CRGBA(0, 0, 0, 128)}));
	material.setStageColorOperator(2, CMaterial::EnvLerpTexture);
	material.setStageColorArg0(2, CMaterial::StageConstant, CMaterial::SrcColor);
	material.setStageConstantColor(2, CRGBA(0, 0, 255, 255));
	// Stage 3: the inverse of the stage before, (205, 230, 127); the alphas multiply down to 128.
	material.setStageTexture(3, rawTexture(1, 1, {CRGBA(255, 255, 255, 255)}));
	material.setStageColorOperator(3, CMaterial::EnvReplace);
	material.setStageColorArg0(3, CMaterial::PrevStage, CMaterial::InvSrcColor);

	ASSERT_EQ(Driver->getTextureStageCount(), 4u);
	CFacingSquare square;
	Driver->activateVertexBuffer(square.Vertices);
	ASSERT_TRUE(Driver->renderPrimitives(square.Triangles, material));
	EXPECT_TRUE(near(at(frame(), 32, 24), CRGBA(205, 230, 127, 128), 2));
}

TEST_F(CGLDriver, UserColorShowsThroughWhereTheTextureIsTransparent)
{
	Driver->clearColorBuffer(CRGBA(0, 0, 0, 255));
	Driver->clearDepthBuffer(1.f);
	lookAlongY(*Driver);
	CMaterial material;
	material.resetToUnlit();
	material.setShaderType(CMaterial::UserColor);
	// Left texel opaque grey, right one fully transparent: the user colour takes its place.
	material.setStageTexture(0, rawTexture(2, 1, {CRGBA(100, 100, 100, 255), CRGBA(0, 0, 0, 0)}));
	material.setUserColorConstant(CRGBA(0, 200, 0, 255));
	// The result is tinted by the material's colour at the second stage.
	material.setColor(CRGBA(255, 128, 255, 255));
	CFacingSquare square;
	Driver->activateVertexBuffer(square.Vertices);
	ASSERT_TRUE(Driver->renderPrimitives(square.Triangles, material));
	const std::vector<CRGBA> pixels = frame();
	EXPECT_TRUE(near(at(pixels, 28, 24), CRGBA(100, 50, 100, 255), 1)) << "the texture";
	EXPECT_TRUE(near(at(pixels, 36, 24), CRGBA(0, 100, 0, 255), 1)) << "the user colour";
}

TEST_F(CGLDriver, AlphaTestKeepsOnlyTheTexelsAboveItsThreshold)
{
	Driver->clearColorBuffer(Blue);
	Driver->clearDepthBuffer(1.f);
	lookAlongY(*Driver);
	CMaterial material;
	material.resetToUnlit();
	material.setAlphaTest(true);
	material.setAlphaTestThreshold(0.5f);
	// Left texel opaque, right one at 100/255, below the threshold.
	material.setStageTexture(0, rawTexture(2, 1, {CRGBA(255, 0, 0, 255), CRGBA(0, 255, 0, 100)}));
	CFacingSquare square;
	Driver->activateVertexBuffer(square.Vertices);
	ASSERT_TRUE(Driver->renderPrimitives(square.Triangles, material));
	std::vector<CRGBA> pixels = frame();
	EXPECT_TRUE(near(at(pixels, 28, 24), CRGBA(255, 0, 0, 255), 0));
	EXPECT_TRUE(near(at(pixels, 36, 24), Blue, 0));
	// Without the test both halves are drawn.
	material.setAlphaTest(false);
	ASSERT_TRUE(Driver->renderPrimitives(square.Triangles, material));
	pixels = frame();
	EXPECT_TRUE(near(at(pixels, 36, 24), CRGBA(0, 255, 0, 100), 0));
}

TEST_F(CGLDriver, PointLightsFadeWithDistanceFromWhereTheyStandInTheWorld)
{
	CMaterial material;
	material.resetToLighted();
	material.setDiffuse(CRGBA(255, 255, 255, 255));
	material.setStageTexture(0, rawTexture(1, 1, {CRGBA(255, 255, 255, 255)}));
	Driver->setGlobalAmbient(CRGBA(0, 0, 0, 255));
	// One unit in front of the square's centre, fading as 1 / (1 + d).
	CDriverLight light;
	light.initPointLight(CRGBA(0, 0, 0, 255), CRGBA(255, 255, 255, 255), CRGBA(0, 0, 0, 255), CVector(0, 1, 0),
	                     CVector(0, 1, 0), 1.f, 1.f, 0.f);
	// Lit at the corners: each is sqrt(1.5) from the light, at a cosine of 1 / sqrt(1.5), so every pixel between
	// them gets (1 / sqrt(1.5)) / (1 + sqrt(1.5)) = 0.367 of the light.
	const uint8 lit = uint8(255.f * (1.f / std::sqrt(1.5f)) / (1.f + std::sqrt(1.5f)) + 0.5f);
	CFacingSquare square;
	for (const float cameraX : {0.f, -0.5f})
	{
		Driver->clearColorBuffer(CRGBA(0, 0, 0, 255));
		Driver->clearDepthBuffer(1.f);
		lookAlongY(*Driver);
		// The camera moves after the light was set: the light stays where it stands in the world.
		Driver->setDriverLight(0, light);
		Driver->enableDriverLight(0, true);
		CMatrix camera;
		camera.setTranslation(CVector(cameraX, 0, 0));
		Driver->setViewMatrix(camera.inverted());
		Driver->activateVertexBuffer(square.Vertices);
		ASSERT_TRUE(Driver->renderPrimitives(square.Triangles, material));
		// The square's centre is 8 pixels further right for every half unit the camera goes left.
		const uint32 centre = 32 + uint32(-cameraX * 16.f);
		EXPECT_TRUE(near(at(frame(), centre, 24), CRGBA(lit, lit, lit, 255))) << cameraX;
		EXPECT_TRUE(near(at(frame(), centre - 7, 17), CRGBA(lit, lit, lit, 255))) << cameraX;
	}
}

TEST_F(CGLDriver, CompressedTexturesAreSentAsTheyAre)
{
	// One 4 x 4 block of the first compression: colour 0 pure red, colour 1 pure blue, texels of the top two rows
	// from colour 0, the bottom two from colour 1.
	const uint8 block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55};
	auto *bytes = new uint8[8];
	std::memcpy(bytes, block, 8);
	auto *texture = new CTextureMem(bytes, 8, true, false, 4, 4, CBitmap::DXTC1);
	texture->setFilters(ITexture::Nearest, ITexture::NearestMipMapOff);
	const CCountedPtr<ITexture> held(texture);
	Driver->clearColorBuffer(CRGBA(0, 0, 0, 255));
	Driver->clearDepthBuffer(1.f);
	drawBitmap(0.f, 0.f, 1.f, 1.f, *texture, *Driver, CViewportRect(), false);
	const std::vector<CRGBA> pixels = frame();
	EXPECT_TRUE(near(at(pixels, 32, 40), CRGBA(255, 0, 0, 255), 0)) << "top";
	EXPECT_TRUE(near(at(pixels, 32, 8), CRGBA(0, 0, 255, 255), 0)) << "bottom";
}

TEST_F(CGLDriver, TrianglesNamingVerticesOutsideTheBufferAreLeftOut)
{
	Driver->clearColorBuffer(CRGBA(0, 0, 0, 255));
	Driver->clearDepthBuffer(1.f);
	lookAlongY(*Driver);
	CMaterial material;
	material.resetToUnlit();
	CFacingSquare square(CVertexBuffer::PositionFlag);
	Driver->activateVertexBuffer(square.Vertices);
	// The lower right triangle is whole; the upper left one names vertex 4 of a buffer of 4 (as a damaged file may).
	const uint32 indices[6] = {0, 1, 2, 0, 2, 4};
	ASSERT_TRUE(Driver->renderTriangles(material, indices, 2));
	const std::vector<CRGBA> pixels = frame();
	EXPECT_TRUE(near(at(pixels, 38, 18), CRGBA(255, 255, 255, 255), 0)) << "the whole triangle";
	EXPECT_TRUE(near(at(pixels, 26, 30), CRGBA(0, 0, 0, 255), 0)) << "the one left out";
	CPrimitiveCounters counters;
	Driver->readPrimitiveCounters(counters);
	EXPECT_EQ(counters.NTriangles, 1u);
}

TEST_F(CGLDriver, DepthReadBackFollowsThePerspective)
{
	Driver->clearColorBuffer(CRGBA(0, 0, 0, 255));
	Driver->clearDepthBuffer(1.f);
	lookAlongY(*Driver);
	CMaterial material;
	material.resetToUnlit();
	CFacingSquare square(CVertexBuffer::PositionFlag);
	Driver->activateVertexBuffer(square.Vertices);
	Driver->renderPrimitives(square.Triangles, material);

	// Depth 2 between near 0.1 and far 100: 1 - (1/2 - 1/100) / (1/0.1 - 1/100).
	const float expected = 1.f - (0.5f - 0.01f) / (10.f - 0.01f);
	std::vector<float> depths(3, -1.f);
	// Three pixels in a row from the bottom-left corner (23, 24): the background, then the square twice.
	Driver->readZBufferRect(depths, CIntRect(23, 24, 3, 1));
	EXPECT_NEAR(depths[0], 1.f, 1e-6);
	EXPECT_NEAR(depths[1], expected, 1e-4);
	EXPECT_NEAR(depths[2], expected, 1e-4);
	// Rows come from the top; pixels outside the window read 0.
	std::vector<float> column(2, -1.f);
	Driver->readZBufferRect(column, CIntRect(30, 31, 1, 2));
	EXPECT_NEAR(column[0], 1.f, 1e-6) << "row 32, above the square";
	EXPECT_NEAR(column[1], expected, 1e-4) << "row 31, its top row";
	std::vector<float> outside(1, -1.f);
	Driver->readZBufferRect(outside, CIntRect(-1, 0, 1, 1));
	EXPECT_EQ(outside[0], 0.f);
}

TEST_F(CGLDriver, TexturesTakeOnlyTheirTouchedRectangles)
{
	std::vector<CRGBA> white(16, CRGBA(255, 255, 255, 255));
	CCountedPtr<ITexture> texture = rawTexture(4, 4, white);
	// Nothing of it was sent yet, and only texels 1 and 2 of rows 1 and 2 are to be: the rest stays zero.
	texture->clearUploadMarks();
	texture->touchRegion(CIntRect(1, 1, 2, 2));
	Driver->clearColorBuffer(Blue);
	Driver->clearDepthBuffer(1.f);
	drawBitmap(0.f, 0.f, 1.f, 1.f, *texture, *Driver, CViewportRect(), false);
	std::vector<CRGBA> pixels = frame();
	savePng(pixels, "touched_rectangle");
	// Texel (tx, ty) from the top covers pixels 16 tx to 16 tx + 15 across and rows 12 ty to 12 ty + 11 from the top.
	const auto texel = [&](uint32 tx, uint32 ty) { return at(pixels, tx * 16 + 8, Height - 1 - (ty * 12 + 6)); };
	for (uint32 ty = 0; ty < 4; ++ty)
		for (uint32 tx = 0; tx < 4; ++tx)
		{
			const bool touched = tx >= 1 && tx <= 2 && ty >= 1 && ty <= 2;
			EXPECT_TRUE(near(texel(tx, ty), touched ? CRGBA(255, 255, 255, 255) : CRGBA(0, 0, 0, 0), 0))
			    << tx << ", " << ty;
		}

	// A later touch sends that rectangle alone and keeps what was there.
	texture->touchRegion(CIntRect(0, 0, 1, 1));
	drawBitmap(0.f, 0.f, 1.f, 1.f, *texture, *Driver, CViewportRect(), false);
	pixels = frame();
	EXPECT_TRUE(near(texel(0, 0), CRGBA(255, 255, 255, 255), 0));
	EXPECT_TRUE(near(texel(1, 1), CRGBA(255, 255, 255, 255), 0));
	EXPECT_TRUE(near(texel(3, 3), CRGBA(0, 0, 0, 0), 0));
}

TEST_F(CGLDriver, ASharedTextureSurvivesTheTextureThatSentIt)
{
	CCountedPtr<ITexture> first = rawTexture(1, 1, {CRGBA(255, 0, 0, 255)});
	CCountedPtr<ITexture> second = rawTexture(1, 1, {CRGBA(0, 255, 0, 255)});
	static_cast<CTextureMem *>(first.getPtr())->setShareName("shared");
	static_cast<CTextureMem *>(second.getPtr())->setShareName("shared");
	ASSERT_TRUE(Driver->setupTexture(*first));
	ASSERT_TRUE(Driver->setupTexture(*second));
	EXPECT_TRUE(Driver->hasTexture(*second));
	first = nullptr;

	Driver->clearColorBuffer(Blue);
	Driver->clearDepthBuffer(1.f);
	drawBitmap(0.f, 0.f, 1.f, 1.f, *second, *Driver, CViewportRect(), false);
	// The name's picture is the first one's.
	EXPECT_TRUE(near(at(frame(), 32, 24), CRGBA(255, 0, 0, 255), 0));

	// A texture that takes another name and picture leaves the shared one to the others.
	CCountedPtr<ITexture> third = rawTexture(1, 1, {CRGBA(255, 0, 0, 255)});
	auto *renamed = static_cast<CTextureMem *>(third.getPtr());
	renamed->setShareName("shared");
	ASSERT_TRUE(Driver->setupTexture(*renamed));
	auto *green = new uint8[4]{0, 255, 0, 255};
	renamed->setBlock(green, 4, true, false, 1, 1, CBitmap::RGBA);
	renamed->setShareName("other");
	renamed->markDirty();
	drawBitmap(0.f, 0.f, 0.5f, 1.f, *second, *Driver, CViewportRect(), false);
	drawBitmap(0.5f, 0.f, 0.5f, 1.f, *renamed, *Driver, CViewportRect(), false);
	EXPECT_TRUE(near(at(frame(), 16, 24), CRGBA(255, 0, 0, 255), 0));
	EXPECT_TRUE(near(at(frame(), 48, 24), CRGBA(0, 255, 0, 255), 0));
}

TEST_F(CGLDriver, LightmapsAddUpUnderTheDiffuseTexture)
{
	Driver->clearColorBuffer(CRGBA(0, 0, 0, 255));
	Driver->clearDepthBuffer(1.f);
	lookAlongY(*Driver);
	CMaterial material;
	material.resetToUnlit();
	material.setShaderType(CMaterial::LightMap);
	material.setStageTexture(0, rawTexture(1, 1, {CRGBA(255, 128, 64, 255)}));
	// Five lightmaps are more than one pass holds: the light of every one of them counts.
	const CRGBA lights[5] = {CRGBA(40, 0, 0), CRGBA(0, 60, 0), CRGBA(0, 0, 80), CRGBA(20, 20, 20), CRGBA(30, 0, 30)};
	for (uint i = 0; i < 5; ++i)
	{
		material.setLightMapTexture(i, rawTexture(1, 1, {lights[i]}));
		material.setLightMapFactor(i, CRGBA(255, 255, 255, 255));
	}
	// The lightmap halves the last one.
	material.setLightMapFactor(4, CRGBA(128, 128, 128, 255));

	CFacingSquare square(CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag | CVertexBuffer::TexCoord1Flag);
	for (uint i = 0; i < 4; ++i)
		square.Vertices.setUV(i, 1, 0.5f, 0.5f);
	Driver->activateVertexBuffer(square.Vertices);
	ASSERT_TRUE(Driver->renderPrimitives(square.Triangles, material));
	const std::vector<CRGBA> pixels = frame();
	savePng(pixels, "lightmapped_square");
	// Light: red 40 + 20 + 15 = 75, green 60 + 20 = 80, blue 80 + 20 + 15 = 115; times the texel.
	EXPECT_TRUE(near(at(pixels, 32, 24), CRGBA(75, 80 * 128 / 255, 115 * 64 / 255, 255), 3));
	EXPECT_TRUE(near(at(pixels, 10, 10), CRGBA(0, 0, 0, 255), 0));
}

/// The lighting of the engine's programs between a head that takes the normal and a tail that places the vertex.
std::string litProgram(uint pointLights, bool specular, bool normalize)
{
	return "!!VP1.0\n"
	       "MOV R6, v[NRML];\n" +
	       CRenderTrav::buildLightingProgramFragment(pointLights, 24, specular, normalize) +
	       "DP4 o[HPOS].x, c[0], v[OPOS];\n"
	       "DP4 o[HPOS].y, c[1], v[OPOS];\n"
	       "DP4 o[HPOS].z, c[2], v[OPOS];\n"
	       "DP4 o[HPOS].w, c[3], v[OPOS];\n"
	       "MOV o[TEX0], v[TEX0];\n"
	       "END\n";
}

TEST_F(CGLDriver, EveryLightingProgramOfTheEngineCompiles)
{
	ASSERT_TRUE(Driver->isVertexProgramSupported());
	for (uint i = 0; i < 16; ++i)
	{
		CVertexProgram program(litProgram(i >> 2, (i & 2) != 0, (i & 1) != 0).c_str());
		EXPECT_TRUE(Driver->activeVertexProgram(&program)) << i;
		EXPECT_TRUE(Driver->activeVertexProgram(nullptr));
	}
	// A text in another language is refused, and stays refused.
	CVertexProgram wrong("!!VP1.0\nFRC R0, v[0];\nEND\n");
	EXPECT_FALSE(Driver->activeVertexProgram(&wrong));
	EXPECT_FALSE(Driver->activeVertexProgram(&wrong));
}

TEST_F(CGLDriver, EveryVegetationProgramCompiles)
{
	ASSERT_TRUE(Driver->isVertexProgramSupported());
	for (uint pass = 0; pass < KV3D_VEGETABLE_NRDRPASS; ++pass)
	{
		CVertexProgram program(CVegetationManager::vertexProgramText(pass).c_str());
		EXPECT_TRUE(Driver->activeVertexProgram(&program)) << pass;
		EXPECT_TRUE(Driver->activeVertexProgram(nullptr));
	}
	// The kept reciprocals compile too.
	CVertexProgram reciprocal("!!VP1.0\nRCP R0, c[3].w;\nRSQ R1.y, R0.x;\nMOV o[HPOS], R1;\nEND\n");
	EXPECT_TRUE(Driver->activeVertexProgram(&reciprocal));
	EXPECT_TRUE(Driver->activeVertexProgram(nullptr));
}

TEST_F(CGLDriver, VegetationStandsWhereItsInstancePutsIt)
{
	CScene::registerModelClasses();
	CScene scene;
	scene.createDefaultTraversals();
	scene.createDefaultRoots();
	{
		CVegetationManager manager(16000, 16000, 1, 50.f);
		manager.createBlendLayerModels(&scene);
		manager.bindDriver(Driver.get());
		manager.lockAllocators();
		// One two-sided triangle (0, 0, 0), (1, 0, 0), (0, 0, 2), unlit, that no wind bends; its first corner sits on
		// the bend centre, where the programs scale a zero offset by an infinite reciprocal.
		CVegetableShapeBuildData vbuild;
		vbuild.VB.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag);
		vbuild.VB.setNumVertices(3);
		vbuild.VB.setPosition(0, CVector(0.f, 0.f, 0.f));
		vbuild.VB.setPosition(1, CVector(1.f, 0.f, 0.f));
		vbuild.VB.setPosition(2, CVector(0.f, 0.f, 2.f));
		vbuild.PB.addTriangle(0, 1, 2);
		vbuild.DoubleSided = true;
		CVegetableGeometry shape;
		shape.build(vbuild);
		CVegetationClipBlock *clipBlock = manager.newClipBlock();
		CVegetationSortBlock *sortBlock = manager.newSortBlock(clipBlock, CVector(0.f, 2.f, 0.f), 1.f);
		CVegetationGroup *group = manager.newGroup(sortBlock);
		CVegetationGroupReserve reserve;
		manager.countGroupInstances(reserve, shape, AboveSurface, 1);
		manager.allocateGroupArrays(group, reserve);
		CMatrix place;
		place.setTranslation(CVector(-0.5f, 2.f, -0.5f));
		const CRGBAFloat white(1.f, 1.f, 1.f, 1.f);
		manager.appendInstance(group, &shape, place, white, white, 0.f, 0.f, 1.f, 10.f, AboveSurface, {255, 255});
		manager.unlockAllocators();

		Driver->clearColorBuffer(CRGBA(0, 0, 0, 255));
		Driver->clearDepthBuffer(1.f);
		lookAlongY(*Driver);
		manager.renderVegetation(CVector::Null, CVector(0.f, 1.f, 0.f), {}, nullptr, Driver.get());
		const std::vector<CRGBA> pixels = frame();
		savePng(pixels, "vegetation");
		// The view's centre meets the triangle at (0.5, 0, 0.5) of its shape; 1.5 metres to the right is past it.
		EXPECT_FALSE(near(at(pixels, 32, 24), CRGBA(0, 0, 0, 255), 8)) << "inside the triangle";
		EXPECT_TRUE(near(at(pixels, 56, 24), CRGBA(0, 0, 0, 255), 0)) << "beside it";
		EXPECT_TRUE(near(at(pixels, 32, 40), CRGBA(0, 0, 0, 255), 0)) << "above its top";
		manager.freeGroup(group);
		manager.freeSortBlock(sortBlock);
		manager.freeClipBlock(clipBlock);
	}
	scene.release();
}

TEST_F(CGLDriver, VertexProgramMovesTheVerticesByItsConstants)
{
	Driver->clearColorBuffer(CRGBA(0, 0, 0, 255));
	Driver->clearDepthBuffer(1.f);
	lookAlongY(*Driver);
	// Every vertex moves by c[8] and takes the colour c[9], as a wind program bends by its constants.
	CVertexProgram program("!!VP1.0\n"
	                       "# displaced position\n"
	                       "ADD R0, v[0], c[8];\n"
	                       "DP4 o[HPOS].x, c[0], R0;\n"
	                       "DP4 o[HPOS].y, c[1], R0;\n"
	                       "DP4 o[HPOS].z, c[2], R0;\n"
	                       "DP4 o[HPOS].w, c[3], R0;\n"
	                       "MOV o[COL0], c[9];\n"
	                       "END\n");
	ASSERT_TRUE(Driver->activeVertexProgram(&program));
	Driver->setConstantMatrix(0, 2, 0);
	// Half a unit right at distance 2: a quarter of the half-width 2, 8 pixels.
	Driver->setConstant(8, 0.5f, 0.f, 0.f, 0.f);
	Driver->setConstant(9, 1.f, 1.f, 0.f, 1.f);
	CMaterial material;
	material.resetToUnlit();
	CFacingSquare square(CVertexBuffer::PositionFlag);
	Driver->activateVertexBuffer(square.Vertices);
	ASSERT_TRUE(Driver->renderPrimitives(square.Triangles, material));
	Driver->activeVertexProgram(nullptr);
	const std::vector<CRGBA> pixels = frame();
	savePng(pixels, "vertex_program");
	EXPECT_TRUE(near(at(pixels, 31, 24), CRGBA(0, 0, 0, 255), 0)) << "where the square was";
	EXPECT_TRUE(near(at(pixels, 32, 24), CRGBA(255, 255, 0, 255), 0)) << "its left edge, moved";
	EXPECT_TRUE(near(at(pixels, 47, 24), CRGBA(255, 255, 0, 255), 0)) << "its right edge, moved";
	EXPECT_TRUE(near(at(pixels, 48, 24), CRGBA(0, 0, 0, 255), 0));
}

TEST_F(CGLDriver, BitmapsDrawOpaqueWithoutBlendingAfterBlendedOnes)
{
	const CCountedPtr<ITexture> texture = rawTexture(1, 1, {CRGBA(255, 0, 0, 64)});
	Driver->clearColorBuffer(Blue);
	Driver->clearDepthBuffer(1.f);
	// Left half blended, right half opaque, with the same picture.
	drawBitmap(0.f, 0.f, 0.5f, 1.f, *texture, *Driver, CViewportRect(), true);
	drawBitmap(0.5f, 0.f, 0.5f, 1.f, *texture, *Driver, CViewportRect(), false);
	const std::vector<CRGBA> pixels = frame();
	EXPECT_TRUE(near(at(pixels, 10, 24), CRGBA(64, 0, 191, 64 * 64 / 255 + 191), 1));
	EXPECT_TRUE(near(at(pixels, 50, 24), CRGBA(255, 0, 0, 64), 0));
	// A viewport takes its part of the window: the left quarter, bottom half, gets the colour.
	Driver->clearColorBuffer(Blue);
	CViewportRect corner;
	corner.Width = 0.25f;
	corner.Height = 0.5f;
	drawQuad(0.f, 0.f, 1.f, 1.f, *Driver, CRGBA(0, 255, 0, 255), corner);
	const std::vector<CRGBA> parts = frame();
	EXPECT_TRUE(near(at(parts, 15, 23), CRGBA(0, 255, 0, 255), 0));
	EXPECT_TRUE(near(at(parts, 16, 23), Blue, 0));
	EXPECT_TRUE(near(at(parts, 15, 24), Blue, 0));
	// A viewport away from the corner: (0.5, 0.25, 0.5, 0.5) is pixels 32 to 63 across and 12 to 35 up, and the
	// quad from (0.25, 0.5) to (0.75, 1) inside it pixels 40 to 55 across and 24 to 35 up.
	Driver->clearColorBuffer(Blue);
	drawQuad(0.25f, 0.5f, 0.75f, 1.f, *Driver, CRGBA(0, 255, 0, 255), CViewportRect{0.5f, 0.25f, 0.5f, 0.5f});
	const std::vector<CRGBA> inner = frame();
	const struct
	{
		uint32 x, y;
		bool inside;
	} probes[] = {{40, 24, true}, {55, 35, true}, {39, 24, false}, {56, 35, false}, {40, 23, false}, {55, 36, false}};
	for (const auto &p : probes)
		EXPECT_TRUE(near(at(inner, p.x, p.y), p.inside ? CRGBA(0, 255, 0, 255) : Blue, 0)) << p.x << ", " << p.y;
}

TEST_F(CGLDriver, ClearsFillTheBuffersAndFlatDrawsLieHalfWayInDepth)
{
	// A material that writes no depth was the last one drawn: the clear writes the depth all the same.
	lookAlongY(*Driver);
	CMaterial noDepth;
	noDepth.resetToUnlit();
	noDepth.setZWrite(false);
	CFacingSquare square(CVertexBuffer::PositionFlag);
	Driver->activateVertexBuffer(square.Vertices);
	ASSERT_TRUE(Driver->renderPrimitives(square.Triangles, noDepth));

	Driver->clearColorBuffer(CRGBA(10, 20, 30, 40));
	Driver->clearDepthBuffer(0.25f);
	std::vector<float> depths(2, -1.f);
	Driver->readZBufferRect(depths, CIntRect(0, 0, 2, 1));
	EXPECT_NEAR(depths[0], 0.25f, 1e-6);
	EXPECT_NEAR(depths[1], 0.25f, 1e-6);
	// The flat projection puts depth Y = 0 half way from -1 to 1, at 0.5: behind the cleared depth, it is hidden.
	drawQuad(0.f, 0.f, 1.f, 1.f, *Driver, CRGBA(0, 255, 0, 255), CViewportRect());
	std::vector<CRGBA> pixels = frame();
	EXPECT_TRUE(near(at(pixels, 0, 0), CRGBA(10, 20, 30, 40), 0));
	EXPECT_TRUE(near(at(pixels, 63, 47), CRGBA(10, 20, 30, 40), 0));
	Driver->clearDepthBuffer(1.f);
	drawQuad(0.f, 0.f, 1.f, 1.f, *Driver, CRGBA(0, 255, 0, 255), CViewportRect());
	EXPECT_TRUE(near(at(frame(), 32, 24), CRGBA(0, 255, 0, 255), 0));
	Driver->readZBufferRect(depths, CIntRect(32, 24, 2, 1));
	EXPECT_NEAR(depths[0], 0.5f, 1e-6);
}

TEST_F(CGLDriver, HardVertexBuffersDrawWhatIsWrittenIntoThemUntilDropped)
{
	const uint16 format = CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag;
	uint8 types[16] = {};
	types[CVertexBuffer::Position] = CVertexBuffer::Float3;
	types[CVertexBuffer::PrimaryColor] = CVertexBuffer::UChar4;
	EXPECT_EQ(Driver->makeVertexBufferHard(format, types, Driver->maxHardVertexBufferVertices() + 1, 0), nullptr);
	IVertexBufferHard *hard = Driver->makeVertexBufferHard(format, types, 4, 0);
	ASSERT_NE(hard, nullptr);
	EXPECT_EQ(hard->getVertexFormat(), format);
	EXPECT_EQ(hard->getNumVertices(), 4u);
	ASSERT_GE(hard->getVertexSize(), 16u);

	// The quad from (0.25, 0.25) to (0.75, 0.75) of the window, red, in the flat projection of overlays.
	auto *bytes = static_cast<uint8 *>(hard->lock());
	const float corners[4][2] = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f}};
	for (uint32 i = 0; i < 4; ++i)
	{
		uint8 *vertex = bytes + i * hard->getVertexSize();
		const float position[3] = {corners[i][0], 0.f, corners[i][1]};
		std::memcpy(vertex + hard->getValueOffset(CVertexBuffer::Position), position, sizeof(position));
		const uint8 red[4] = {255, 0, 0, 255};
		std::memcpy(vertex + hard->getValueOffset(CVertexBuffer::PrimaryColor), red, sizeof(red));
	}
	hard->unlock();
	Driver->clearColorBuffer(Blue);
	Driver->clearDepthBuffer(1.f);
	Driver->setViewport(CViewportRect());
	Driver->setViewMatrix(CMatrix::Identity);
	Driver->setModelMatrix(CMatrix::Identity);
	Driver->setFrustum(0.f, 1.f, 0.f, 1.f, -1.f, 1.f, false);
	CMaterial material;
	material.resetToUnlit();
	CRenderPrimitiveBlock quad;
	quad.addQuad(0, 1, 2, 3);
	Driver->activateVertexBufferHard(hard);
	ASSERT_TRUE(Driver->renderPrimitives(quad, material));
	std::vector<CRGBA> pixels = frame();
	// Pixels 16 to 47 across and 12 to 35 up.
	EXPECT_TRUE(near(at(pixels, 16, 12), CRGBA(255, 0, 0, 255), 0));
	EXPECT_TRUE(near(at(pixels, 47, 35), CRGBA(255, 0, 0, 255), 0));
	EXPECT_TRUE(near(at(pixels, 15, 12), Blue, 0));
	EXPECT_TRUE(near(at(pixels, 48, 35), Blue, 0));

	// Dropped while it is the vertex source: nothing is left to draw from.
	Driver->dropVertexBufferHard(hard);
	Driver->clearColorBuffer(Blue);
	EXPECT_FALSE(Driver->renderPrimitives(quad, material));
	EXPECT_TRUE(near(at(frame(), 32, 24), Blue, 0));
}

TEST_F(CGLDriver, APreparedTextureHasNoPixelsUntilItsRectanglesAreSent)
{
	CCountedPtr<ITexture> texture = rawTexture(4, 4, std::vector<CRGBA>(16, CRGBA(255, 255, 255, 255)));
	const CIntRect topRows(0, 0, 4, 2);
	EXPECT_FALSE(Driver->hasTexture(*texture));
	EXPECT_FALSE(Driver->uploadTextureRect(*texture, topRows, 0)) << "not on the driver yet";
	bool complete = true;
	ASSERT_TRUE(Driver->prepareTexture(*texture, false, complete));
	EXPECT_FALSE(complete);
	EXPECT_TRUE(Driver->hasTexture(*texture));
	EXPECT_FALSE(Driver->uploadCubeTextureRect(*texture, topRows, 0, 0)) << "a flat texture has no faces";

	Driver->clearColorBuffer(Blue);
	Driver->clearDepthBuffer(1.f);
	drawBitmap(0.f, 0.f, 1.f, 1.f, *texture, *Driver, CViewportRect(), false);
	EXPECT_TRUE(near(at(frame(), 32, 36), CRGBA(0, 0, 0, 0), 0)) << "created without its pixels";

	// The texture's two top rows fill the window's upper half.
	EXPECT_TRUE(Driver->uploadTextureRect(*texture, topRows, 0));
	EXPECT_FALSE(Driver->uploadTextureRect(*texture, topRows, 1)) << "a level it does not have";
	drawBitmap(0.f, 0.f, 1.f, 1.f, *texture, *Driver, CViewportRect(), false);
	const std::vector<CRGBA> pixels = frame();
	EXPECT_TRUE(near(at(pixels, 32, 36), CRGBA(255, 255, 255, 255), 0)) << "the rows sent";
	EXPECT_TRUE(near(at(pixels, 32, 12), CRGBA(0, 0, 0, 0), 0)) << "the rows not sent";
	// Nothing has changed since: preparing it again finds it complete.
	complete = false;
	ASSERT_TRUE(Driver->prepareTexture(*texture, false, complete));
	EXPECT_TRUE(complete);

	// A cube of one level takes rectangles of that level on each of its six faces, and of nothing else.
	CCountedPtr<CTextureCube> cube(new CTextureCube);
	for (uint face = 0; face < CTextureCube::NumFaces; ++face)
	{
		CCountedPtr<ITexture> picture = rawTexture(4, 4, std::vector<CRGBA>(16, CRGBA(0, 0, 255, 255)));
		static_cast<CTextureMem *>(picture.getPtr())->setShareName("face" + std::to_string(face));
		cube->setFace(face, picture);
	}
	EXPECT_FALSE(Driver->uploadCubeTextureRect(*cube, topRows, 0, 0)) << "not on the driver yet";
	ASSERT_TRUE(Driver->prepareTexture(*cube, false, complete));
	EXPECT_FALSE(complete);
	const struct
	{
		uint mip, face;
		bool sent;
	} rects[] = {{0, 0, true}, {0, 5, true}, {0, 6, false}, {1, 0, false}, {CBitmap::MaxMipMap, 0, false}};
	for (const auto &r : rects)
		EXPECT_EQ(Driver->uploadCubeTextureRect(*cube, topRows, r.mip, r.face), r.sent) << r.mip << ", " << r.face;
	EXPECT_FALSE(Driver->uploadTextureRect(*cube, topRows, 0)) << "a cube has no flat picture";
}

TEST_F(CGLDriver, ReleaseMayBeCalledTwiceAndTheEventSourceOutlivesIt)
{
	// A texture and a program that the driver took over, which outlive it.
	CCountedPtr<ITexture> texture = rawTexture(1, 1, {CRGBA(1, 2, 3, 4)});
	ASSERT_TRUE(Driver->setupTexture(*texture));
	CCountedPtr<CVertexProgram> program(new CVertexProgram(litProgram(1, false, false).c_str()));
	ASSERT_TRUE(Driver->activeVertexProgram(program));
	ASSERT_NE(program->getDriverInfo(), nullptr);

	IEventSource &source = Driver->getEventSource();
	Driver->release();
	Driver->release();
	EXPECT_EQ(&Driver->getEventSource(), &source);
	EXPECT_EQ(Driver->getDisplay(), nullptr);
	EXPECT_FALSE(Driver->activate());
	EXPECT_FALSE(Driver->swapBuffers());
	EXPECT_FALSE(Driver->hasTexture(*texture));
	EXPECT_FALSE(Driver->setupTexture(*texture));
	EXPECT_FALSE(Driver->activeVertexProgram(program));
	// Their records die with them after the driver, touching no context.
	Driver.reset();
	texture = nullptr;
	program = nullptr;
}

} // namespace
} // namespace KVTEST
