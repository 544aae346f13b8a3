/*
 * Tests character shapes on their own, then batches of them drawn through CLodCharacterManager.
 * keyedShape generates shapes whose packed vertices hold their key and vertex number, so a
 * position read back tells which key was used. The batch tests register shapes in a bank during
 * SetUp, then call startRender, add characters and call flushRender; the recording driver keeps
 * the resulting draws for checking. They run once with and once without hard vertex buffers.
 */
#include "kiv/3d/mesh/lod_character_manager.h"
#include "kiv/3d/mesh/lod_character_shape.h"

#include "tests/support/recording_driver.h"

#include "kiv/misc/matrix.h"

#include <gtest/gtest.h>

namespace KVTEST
{
namespace
{

/// A shape of numVertices vertices and one animation of keyCount keys over length seconds; vertex v of key k is
/// packed as (k, v, -v), unpacked by the scale (1, 0.5, 2).
CLodCharacterShape keyedShape(uint32 numVertices, uint32 keyCount, float length, std::vector<uint32> triangles = {})
{
	CLodCharacterAnimation anim;
	anim.KeyCount = keyCount;
	anim.Length = length;
	anim.UnpackScale = CVector(1.f, 0.5f, 2.f);
	// Keys lie one after another, so vertex v of key k is at k * numVertices + v.
	for (uint32 k = 0; k < keyCount; ++k)
		for (uint32 v = 0; v < numVertices; ++v)
			anim.Keys.push_back({sint16(k), sint16(v), sint16(-sint32(v))});
	// Vertex 0 follows bone a alone, vertex 1 is shared 0.25 to 0.75, and vertices from 2 on have
	// no bone. The shape therefore needs at least two vertices.
	CLodCharacterBone a{"a", {{0, 1.f}, {1, 0.25f}}};
	CLodCharacterBone b{"b", {{1, 0.75f}}};
	CLodCharacterShape shape;
	shape.init(numVertices, std::move(triangles), {a, b}, {anim});
	return shape;
}

TEST(LodCharacterShape, PicksTheKeyOfTheTime)
{
	const CLodCharacterShape shape = keyedShape(2, 4, 2.f);
	// Four keys over 2 s last 0.5 s each. At 5 s a loop wraps to 1 s, key 2, while without a loop
	// the last key stays. A negative time gives key 0 even when looping, not the key of 1.5 s.
	const struct
	{
		double time;
		bool loop;
		sint16 key;
	} cases[] = {{0.0, false, 0}, {0.49, false, 0}, {0.5, false, 1}, {5.0, true, 2}, {5.0, false, 3},
	             {2.0, false, 3}, {-1.0, false, 0}, {1.99, true, 3}, {-0.5, true, 0}};
	for (const auto &[time, loop, key] : cases)
	{
		CVector scale;
		const CLodPackedVertex *keys = shape.getAnimationKey(0, time, loop, scale);
		ASSERT_NE(keys, nullptr);
		EXPECT_EQ(keys[0].x, key) << time << " loop " << loop;
		EXPECT_EQ(scale, CVector(1.f, 0.5f, 2.f));
	}
	CVector scale;
	EXPECT_EQ(shape.getAnimationKey(1, 0.0, false, scale), nullptr);
	EXPECT_EQ(keyedShape(2, 0, 1.f).getAnimationKey(0, 0.0, false, scale), nullptr);
	// The temporary shape lives until the end of the full expression, so its key can still be read
	// here.
	EXPECT_EQ(keyedShape(2, 3, 0.f).getAnimationKey(0, 7.0, true, scale)[0].x, 0) << "a zero length shows key 0";
}

TEST(LodCharacterShape, FindsBonesAndAveragesTheirColours)
{
	const CLodCharacterShape shape = keyedShape(3, 1, 1.f);
	EXPECT_EQ(shape.findBoneId("b"), 1);
	EXPECT_EQ(shape.findBoneId("c"), -1);
	EXPECT_EQ(shape.getTriangles(), nullptr);

	std::vector<CLodColorAccumulator> acc;
	shape.startColorAccumulation(acc);
	// The alpha of 7 has no effect: a vertex with a bone ends at 255.
	shape.accumulateBoneColor(0, CRGBA(200, 100, 0, 7), acc);
	shape.accumulateBoneColor(1, CRGBA(0, 100, 40, 7), acc);
	std::vector<CRGBA> colors;
	shape.finishColorAccumulation(acc, colors);
	ASSERT_EQ(colors.size(), 3u);
	EXPECT_EQ(colors[0], CRGBA(200, 100, 0, 255));
	// (200 x 0.25 + 0) / 1, (100 x 0.25 + 100 x 0.75) / 1, 40 x 0.75 / 1.
	EXPECT_EQ(colors[1], CRGBA(50, 100, 30, 255));
	EXPECT_EQ(colors[2], CRGBA(128, 128, 128, 0)) << "no bone influences vertex 2";

	// Averages are rounded to nearest, halves to even: (203 x 0.25, 3 x 0.25 + 1 x 0.75, 14 x 0.75) =
	// (50.75, 1.5, 10.5).
	shape.startColorAccumulation(acc);
	shape.accumulateBoneColor(0, CRGBA(203, 3, 0, 7), acc);
	shape.accumulateBoneColor(1, CRGBA(0, 1, 14, 7), acc);
	shape.finishColorAccumulation(acc, colors);
	// 10.5 becomes 10, where rounding halves up would give 11.
	EXPECT_EQ(colors[1], CRGBA(51, 2, 10, 255));
}

class LodCharacterBatch : public ::testing::TestWithParam<bool>
{
protected:
	void SetUp() override
	{
		driver.Caps.VertexBufferHard = GetParam();
		const uint32 bank = manager.createShapeBank();
		// Only small has triangles; the other two just take up vertices in a batch.
		small = uint32(manager.addShape(bank, "small", keyedShape(3, 2, 1.f, {0, 1, 2})));
		big = uint32(manager.addShape(bank, "big", keyedShape(2001, 1, 1.f)));
		thousand = uint32(manager.addShape(bank, "thousand", keyedShape(1000, 1, 1.f)));
	}

	CRecordingDriver driver;
	CLodCharacterManager manager;
	uint32 small = 0, big = 0, thousand = 0;
};

TEST_P(LodCharacterBatch, DrawsEveryCharacterOfABatchInOneCall)
{
	const CVector reference(100, 0, 0);
	CMatrix turned; // a quarter turn about z, then a move
	turned.setRotationAxes(CVector(0, 1, 0), CVector(-1, 0, 0), CVector(0, 0, 1));
	turned.setTranslation(CVector(110, 5, 1));
	CMatrix still;

	manager.startRender(&driver, reference);
	EXPECT_TRUE(
	    manager.addCharacterToRender(small, 0, 0.75, false, turned, {CRGBA(255, 0, 128, 9)}, CRGBA(128, 255, 255)));
	const std::vector<CRGBA> own = {CRGBA(10, 20, 30, 40), CRGBA(50, 60, 70, 80), CRGBA(255, 255, 255, 1)};
	EXPECT_TRUE(manager.addCharacterToRender(small, 0, 0.25, false, still, own, CRGBA(255, 128, 0)));
	// An unknown shape is skipped and still gives true, unlike a full batch; the six indices below
	// show that it added nothing.
	EXPECT_TRUE(manager.addCharacterToRender(small + 7, 0, 0.0, false, still, own, CRGBA())) << "unknown shape";
	manager.flushRender();
	EXPECT_FALSE(manager.isRendering());

	ASSERT_EQ(driver.Draws.size(), 1u);
	const CRecordingDriver::CDraw &draw = driver.Draws[0];
	EXPECT_EQ(draw.FromHardBuffer, GetParam());
	EXPECT_EQ(draw.VertexSize, KV3D_CLOD_VERTEX_SIZE);
	// Vertices are stored relative to the reference point and the model matrix adds it back, so
	// the move to x = 110 is stored as 10.
	EXPECT_EQ(draw.ModelMatrix.getPos(), reference);
	// The second character's indices are raised by the 3 vertices before it.
	EXPECT_EQ(draw.Triangles, (std::vector<uint32>{0, 1, 2, 3, 4, 5}));
	EXPECT_TRUE(draw.Material.getDoubleSided());

	for (uint32 v = 0; v < 3; ++v)
	{
		// Key 1 at 0.75 s: packed (1, v, -v), unpacked (1, v / 2, -2 v); turned: (-y, x, z), then moved.
		const CVector local(1.f, float(v) * 0.5f, -2.f * float(v));
		// For v = 1 the local (1, 0.5, -2) turns into (-0.5, 1, -2) and ends at (9.5, 6, -1).
		EXPECT_EQ(draw.position(v), CVector(-local.y, local.x, local.z) + CVector(10, 5, 1)) << v;
		// One colour for three vertices: mid grey modulated by the light, opaque.
		EXPECT_EQ(draw.color(v, CVertexBuffer::PrimaryColor), CRGBA(64, 127, 127, 255)) << v;
		// Key 0 at 0.25 s, not moved.
		EXPECT_EQ(draw.position(3 + v), CVector(0.f, float(v) * 0.5f, -2.f * float(v)) - reference) << v;
	}
	// Channel times light over 256, rounded down: 10 x 255 / 256 gives 9 and 20 x 128 / 256 gives
	// 10. The alpha is kept.
	EXPECT_EQ(draw.color(3, CVertexBuffer::PrimaryColor), CRGBA(9, 10, 0, 40));
	EXPECT_EQ(draw.color(5, CVertexBuffer::PrimaryColor), CRGBA(254, 127, 0, 1));
}

TEST_P(LodCharacterBatch, AFullBatchRefusesTheCharacterAndKeepsWhatItHas)
{
	CMatrix still;
	manager.startRender(&driver, CVector());
	EXPECT_TRUE(manager.addCharacterToRender(thousand, 0, 0.0, false, still, {}, CRGBA()));
	// 1000 + 2001 vertices are too many for one batch, 1000 + 3 are not.
	EXPECT_FALSE(manager.addCharacterToRender(big, 0, 0.0, false, still, {}, CRGBA()));
	EXPECT_TRUE(manager.addCharacterToRender(small, 0, 0.0, false, still, {}, CRGBA()));
	manager.flushRender();
	// The refused character wrote nothing: the small one follows the first straight away.
	ASSERT_EQ(driver.Draws.size(), 1u);
	// The first character has no triangles, so these are the small one's, raised by 1000.
	EXPECT_EQ(driver.Draws[0].Triangles, (std::vector<uint32>{1000, 1001, 1002}));
	EXPECT_EQ(driver.Draws[0].position(1001), CVector(0.f, 0.5f, -2.f));
}

INSTANTIATE_TEST_SUITE_P(HardAndSoft, LodCharacterBatch, ::testing::Bool());

} // namespace
} // namespace KVTEST
