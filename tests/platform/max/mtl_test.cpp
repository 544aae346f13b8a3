/*
 * Puts the bitmap map, its UV generator and the standard and multi materials through their calls
 * and compares the results with values worked out by hand. UV settings go in through the generator
 * and come back out as a matrix, as tiling flags or as the pixel chosen for a shading point. The
 * material tests fill slots, then merge two materials into one list and fit patch material ids to
 * its length. Objects made by the NewDefault functions end with DeleteThis on their holder, so a
 * material or map placed in a slot gets no DeleteThis of its own.
 */
#include "platform/max/attach_mtl.h"
#include "platform/max/mtl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The UV transform by hand: turn about the centre by the angle, scale by the tiling, move back by the offset.
Point3 byHand(Point3 p, float uOffset, float vOffset, float uTiling, float vTiling, float angle)
{
	// With offsets (0.25, -0.5), no turn and tiling 1, the point (0, 0) becomes (-0.5, -0.5) about
	// the centre and ends at (-0.5 + 0.5 - 0.25, -0.5 + 0.5 + 0.5) = (-0.25, 0.5).
	const float x = p.x - 0.5f;
	const float y = p.y - 0.5f;
	const float c = std::cos(angle), s = std::sin(angle);
	const float tx = x * c - y * s;
	const float ty = x * s + y * c;
	return Point3(tx * uTiling + 0.5f - uOffset, ty * vTiling + 0.5f - vOffset, p.z);
}

} // namespace

TEST(UVGen, TransformMatchesTheHandComputation)
{
	// The first four cases take nothing, the offset, the tiling and the angle alone. The last has
	// uneven tiling together with a turn, so it is the one that tells turning before scaling from
	// scaling before turning.
	const struct
	{
		float uOffset, vOffset, uTiling, vTiling, angle;
	} cases[] = {
	    {0.0f, 0.0f, 1.0f, 1.0f, 0.0f},       {0.25f, -0.5f, 1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 2.0f, 3.0f, 0.0f},
	    {0.0f, 0.0f, 1.0f, 1.0f, 1.5707964f}, {0.1f, 0.2f, 4.0f, 0.5f, 0.7f},
	};
	// The last point lies outside the unit square and has a z of 0.5, which the transform must
	// leave as it is.
	const Point3 points[] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.3f, 0.9f, 0.0f}, {2.0f, -1.0f, 0.5f}};
	for (const auto &c : cases)
	{
		BitmapTex *map = NewDefaultBitmapTex();
		StdUVGen *uv = map->GetUVGen();
		uv->SetUOffs(c.uOffset, 0);
		uv->SetVOffs(c.vOffset, 0);
		uv->SetUScl(c.uTiling, 0);
		uv->SetVScl(c.vTiling, 0);
		uv->SetAng(c.angle, 0);
		Matrix3 m;
		map->GetUVTransform(m);
		for (const Point3 &p : points)
		{
			const Point3 got = p * m;
			const Point3 want = byHand(p, c.uOffset, c.vOffset, c.uTiling, c.vTiling, c.angle);
			EXPECT_NEAR(got.x, want.x, 1e-5f) << c.uOffset << " " << c.uTiling << " " << c.angle;
			EXPECT_NEAR(got.y, want.y, 1e-5f) << c.vOffset << " " << c.vTiling << " " << c.angle;
			EXPECT_NEAR(got.z, want.z, 1e-6f);
		}
		map->DeleteThis();
	}
}

TEST(UVGen, QuarterTurnSendsTheUAxisToTheVAxis)
{
	// About the centre the point is (0.5, 0), which a positive quarter turn takes to (0, 0.5). A
	// turn in the opposite sense would end at (0.5, 0) instead of (0.5, 1).
	StdUVGen uv;
	uv.SetAng(1.5707964f, 0);
	Matrix3 m;
	uv.GetUVTransform(m);
	// (1, 0.5) is half a unit right of the centre; turned, it is half a unit above it.
	const Point3 p = Point3(1.0f, 0.5f, 0.0f) * m;
	EXPECT_NEAR(p.x, 0.5f, 1e-6f);
	EXPECT_NEAR(p.y, 1.0f, 1e-6f);
}

TEST(UVGen, TilingFlagsAndMapChannel)
{
	BitmapTex *map = NewDefaultBitmapTex();
	EXPECT_EQ(map->GetTextureTiling(), U_WRAP | V_WRAP);
	EXPECT_EQ(map->GetMapChannel(), 1);
	// Setting the tiling replaces the whole set of flags: the default U_WRAP must be gone
	// afterwards, or the equality below fails.
	map->GetUVGen()->SetTextureTiling(V_WRAP | U_MIRROR);
	map->GetUVGen()->SetMapChannel(3);
	EXPECT_EQ(map->GetTextureTiling(), V_WRAP | U_MIRROR);
	EXPECT_EQ(map->GetMapChannel(), 3);
	map->SetMapName("c:\\maps\\wood.tga");
	EXPECT_STREQ(map->GetMapName(), "c:\\maps\\wood.tga");
	map->DeleteThis();
}

TEST(Materials, MultiMaterialHoldsItsSubMaterialsAndTheStandardOneItsMaps)
{
	MultiMtl *multi = NewDefaultMultiMtl();
	StdMat2 *a = NewDefaultStdMat();
	a->SetName("wood");
	multi->SetSubMtl(1, a);
	// Filling slot 1 alone gives a count of 2 with a null in slot 0, so code that walks the
	// sub-materials has to expect empty slots.
	ASSERT_EQ(multi->NumSubMtls(), 2);
	EXPECT_EQ(multi->GetSubMtl(0), nullptr);
	EXPECT_EQ(multi->GetSubMtl(1), a);
	EXPECT_EQ(multi->GetSubMtlSlotName(1), "wood");

	BitmapTex *map = NewDefaultBitmapTex();
	a->SetSubTexmap(ID_DI, map);
	EXPECT_EQ(a->GetSubTexmap(ID_DI), map);
	EXPECT_TRUE(a->MapEnabled(ID_DI));
	a->EnableMap(ID_DI, FALSE);
	EXPECT_FALSE(a->MapEnabled(ID_DI));
	a->SetOpacity(0.25f, 0);
	// Transparency is one minus opacity: 1 - 0.25 = 0.75.
	EXPECT_FLOAT_EQ(a->GetXParency(0, FALSE), 0.75f);

	// Dropping the sub-material drops what only it held.
	multi->SetNumSubMtls(1);
	EXPECT_EQ(multi->NumSubMtls(), 1);
	multi->DeleteThis();
}

TEST(AttachMaterials, CombinedMaterialsListTheFirstThenTheSecondWithTheirOffset)
{
	MultiMtl *multi = NewDefaultMultiMtl();
	// Three slots with one filled: the offset of 3 below shows that empty slots count too.
	multi->SetNumSubMtls(3);
	StdMat2 *a = NewDefaultStdMat(), *b = NewDefaultStdMat(), *c = NewDefaultStdMat();
	multi->SetSubMtl(1, a);
	int offset = -1;
	Mtl *combined = CombineMaterials(multi, b, offset);
	EXPECT_EQ(offset, 3);
	ASSERT_EQ(combined->NumSubMtls(), 4);
	EXPECT_EQ(combined->GetSubMtl(1), a);
	EXPECT_EQ(combined->GetSubMtl(3), b);
	// A material without sub-materials counts as one entry, so the four slots of the combined one
	// start at 1 and b moves from 3 to 4.
	Mtl *plain = CombineMaterials(c, combined, offset);
	EXPECT_EQ(offset, 1);
	ASSERT_EQ(plain->NumSubMtls(), 5);
	EXPECT_EQ(plain->GetSubMtl(0), c);
	EXPECT_EQ(plain->GetSubMtl(4), b);

	PatchMesh patch;
	patch.setNumPatches(3);
	for (int i = 0; i < 3; ++i)
		patch.setPatchMtlIndex(i, MtlID(2 + 3 * i));
	// Ids wrap round the number of sub-materials, here 4: 2 stays 2, 5 becomes 1 and 8 becomes 0.
	FitPatchMtlIDsToMaterial(patch, combined);
	EXPECT_EQ(patch.getPatchMtlIndex(0), 2);
	EXPECT_EQ(patch.getPatchMtlIndex(1), 1);
	EXPECT_EQ(patch.getPatchMtlIndex(2), 0);
	// A standard material leaves a single id to use, so 2 becomes 0.
	FitPatchMtlIDsToMaterial(patch, a);
	EXPECT_EQ(patch.getPatchMtlIndex(0), 0);
	// Each combined material holds the sub-materials, not the material they came from.
	plain->DeleteThis();
	combined->DeleteThis();
	multi->DeleteThis();
}

TEST(Materials, ABitmapMapShowsThePixelUnderTheShadingPoint)
{
	// Row 0 is the image's top: (0, 1) in map coordinates.
	BitmapTex *map = NewDefaultBitmapTex();
	auto *image = new Bitmap(2, 2);
	const BMM_Color_64 pixels[4] = {
	    {65535, 0, 0, 65535}, {0, 65535, 0, 32768}, {0, 0, 65535, 0}, {13107, 26214, 39321, 65535}};
	image->PutPixels(0, 0, 2, pixels);
	image->PutPixels(0, 1, 2, pixels + 2);
	map->SetBitmap(image);
	const auto colourAt = [&](float u, float v)
	{
		// Channel 1 is the map's default channel, so the coordinates go into entry 1.
		ShadeContext sc;
		sc.uvw[1] = Point3(u, v, 0.0f);
		return map->EvalColor(sc);
	};
	const struct
	{
		// Each point is the middle of a pixel. For (0.75, 0.25) the column is 1 and the row,
		// counted from the top, is 1, which gives pixel 2 * 1 + 1 = 3. Wrapping takes (-0.25,
		// -0.75) to that same point.
		float u, v;
		int pixel;
	} cases[] = {
	    {0.25f, 0.75f, 0},
	    {0.75f, 0.75f, 1},
	    {0.25f, 0.25f, 2},
	    {0.75f, 0.25f, 3},
	    // Wrapped both ways by default.
	    {1.25f, 0.75f, 0},
	    {-0.25f, -0.75f, 3},
	};
	for (const auto &[u, v, pixel] : cases)
	{
		const BMM_Color_64 &p = pixels[pixel];
		EXPECT_EQ(colourAt(u, v), AColor(p.r / 65535.0f, p.g / 65535.0f, p.b / 65535.0f, p.a / 65535.0f))
		    << u << ", " << v;
	}

	// A mirrored axis runs backwards every other repeat; an axis that neither wraps nor mirrors is empty outside.
	map->GetUVGen()->SetTextureTiling(U_MIRROR | V_WRAP);
	// 1.25 lies a quarter into the second repeat, which runs backwards: 2 - 1.25 = 0.75. Plain
	// wrapping would give 0.25 and the red pixel instead of the green one.
	EXPECT_EQ(colourAt(1.25f, 0.75f), colourAt(0.75f, 0.75f));
	map->GetUVGen()->SetTextureTiling(V_WRAP);
	EXPECT_EQ(colourAt(1.25f, 0.75f), AColor(0.0f, 0.0f, 0.0f, 0.0f));
	map->GetUVGen()->SetTextureTiling(U_WRAP | V_WRAP);

	// The alpha of the image, of the colour's intensity, or none; and the alpha shown as the colour or the mono.
	const float r = 13107 / 65535.0f, g = 26214 / 65535.0f, b = 39321 / 65535.0f;
	map->SetAlphaSource(ALPHA_RGB);
	// Pixel 3 is (0.2, 0.4, 0.6), so its intensity of 0.4 differs from the alpha of 1 stored in
	// the image.
	EXPECT_FLOAT_EQ(colourAt(0.75f, 0.25f).a, (r + g + b) / 3.0f);
	map->SetAlphaSource(ALPHA_NONE);
	// Pixel 2 has a stored alpha of 0, so a 1 here cannot come from the image.
	EXPECT_EQ(colourAt(0.25f, 0.25f).a, 1.0f);
	map->SetAlphaSource(ALPHA_FILE);
	map->SetAlphaAsRGB(TRUE);
	EXPECT_EQ(colourAt(0.75f, 0.75f), AColor(32768 / 65535.0f, 32768 / 65535.0f, 32768 / 65535.0f, 32768 / 65535.0f));
	map->SetAlphaAsRGB(FALSE);
	ShadeContext sc;
	sc.uvw[1] = Point3(0.75f, 0.75f, 0.0f);
	// The mono value is the mean of the channels; pixel 1 is pure green, hence a third.
	EXPECT_FLOAT_EQ(map->EvalMono(sc), 1.0f / 3.0f);
	map->SetAlphaAsMono(TRUE);
	EXPECT_FLOAT_EQ(map->EvalMono(sc), 32768 / 65535.0f);
	map->DeleteThis();

	// Without an image the map is transparent black.
	BitmapTex *empty = NewDefaultBitmapTex();
	ShadeContext anywhere;
	EXPECT_EQ(empty->EvalColor(anywhere), AColor(0.0f, 0.0f, 0.0f, 0.0f));
	empty->DeleteThis();
}
