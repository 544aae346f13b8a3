/*
 * Exercises how blend shapes are added to a vertex buffer and taken out again, and how they are
 * streamed. Buffers are bound first, then the targets are applied with a list of factors; the
 * source buffer keeps the unmorphed vertices, so an application puts back what the one before
 * moved and adds its own weighted deltas. Results are read from the drawn buffer, from the arrays
 * of the skinned path and from the copy that the recording driver keeps of its hard buffer. The
 * stream tests work on bytes written by hand.
 */
#include "kiv/3d/mesh/mesh_morpher.h"

#include "kiv/3d/animation/animated_morph.h"
#include "kiv/3d/mesh/morph_base.h"
#include "mesh_fixtures.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// Three vertices of position and primary colour.
CVertexBuffer buffer()
{
	CVertexBuffer vb;
	vb.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag);
	vb.setNumVertices(3);
	for (uint32 v = 0; v < 3; ++v)
	{
		vb.setPosition(v, CVector(float(v), 0, 0));
		// 250 and 10 lie close to the ends of the byte range, so small colour deltas run into both
		// limits.
		vb.setPrimaryColor(v, CRGBA(250, 10, 128, 255));
	}
	return vb;
}

// Gives one morph per percentage, 50 meaning half of a target's deltas. The morphs are built on
// pointers into channels, so the vector gets its full size before the first pointer is taken. The
// caller has to keep it alive while the morphs are in use, and the next call on it resets the
// channels of the one before.
std::vector<CAnimatedMorph> factors(std::vector<CMorphBase> &channels, std::vector<float> percents)
{
	channels.assign(percents.size(), CMorphBase());
	std::vector<CAnimatedMorph> morphs;
	for (size_t i = 0; i < percents.size(); ++i)
	{
		channels[i].DefaultFactor.setDefaultValue(percents[i]);
		morphs.emplace_back(&channels[i]);
	}
	return morphs;
}

// The filled delta lists run parallel to VertexIndices: entry 0 of each belongs to the vertex
// named in entry 0. Lists may stay empty, as those for normals, texture coordinates and tangents
// do here, without the target being skipped.
CMorphTarget moveVertex1(CVector delta)
{
	CMorphTarget t;
	t.PositionDeltas = {delta};
	t.ColorDeltas = {{0.1f, -0.1f, 0.f, 0.f}};
	t.VertexIndices = {1};
	return t;
}

} // namespace

TEST(MeshMorpher, AddsWeightedTargetsAndPutsBackWhatItMoved)
{
	CVertexBuffer source, drawn = buffer();
	CRecordingDriver driver;
	const uint8 types[16] = {7, 7, 4, 4, 4, 4, 4, 4, 4, 4, 12, 12, 10, 12, 1, 1};
	IVertexBufferHard *hard = driver.makeVertexBufferHard(drawn.getVertexFormat(), types, 3, 0);
	CMeshMorpher morpher;
	// Index 3 is one past the three vertices, and its factor of 100 makes the target count, so the
	// morpher itself has to pass over the entry.
	CMorphTarget outOfRange = moveVertex1({9, 9, 9});
	outOfRange.VertexIndices = {3};
	morpher.setBlendShapes({moveVertex1({2, 0, 0}), moveVertex1({0, 4, 0}), outOfRange});
	std::vector<CMorphBase> channels;

	morpher.bindBuffers(source, drawn, hard, false);
	morpher.applyTargets(factors(channels, {50, 100, 100}));
	EXPECT_EQ(source.getNumVertices(), 3u); // the source copy is taken from the drawn buffer
	// Vertex 1 starts at (1, 0, 0) and gets half of (2, 0, 0) and all of (0, 4, 0).
	EXPECT_EQ(positionOf(drawn, 1), CVector(2, 4, 0));
	EXPECT_EQ(positionOf(drawn, 2), CVector(2, 0, 0));
	const uint8 *color = valueOf(drawn, 1, CVertexBuffer::PrimaryColor);
	EXPECT_EQ(color[0], 255); // 250 + 0.15 x 255 clamps
	// 10 - 0.15 x 255 is about -28 and stops at 0.
	EXPECT_EQ(color[1], 0);
	const auto *driverBuffer = driver.hardBuffers()[0].get();
	// The first application uploads all three vertices, not just the one that the targets move;
	// the whole driver copy has to match.
	EXPECT_EQ(0, std::memcmp(driverBuffer->vertex(0), drawn.getVertexData(), 3 * drawn.getVertexSize()));

	// All factors 0: vertex 1 comes back and is uploaded once.
	morpher.applyTargets(factors(channels, {0, 0, 0}));
	EXPECT_EQ(positionOf(drawn, 1), CVector(1, 0, 0));
	CVector uploaded;
	std::memcpy(&uploaded, driverBuffer->vertex(1), sizeof(uploaded));
	EXPECT_EQ(uploaded, CVector(1, 0, 0));
	const uint32 locks = driverBuffer->getLockCount();
	// Locked, but nothing left to copy: a mark put into the driver's copy stays.
	static_cast<uint8 *>(hard->lock())[drawn.getVertexSize()] = 0xAB;
	hard->unlock();
	morpher.applyTargets(factors(channels, {0, 0, 0}));
	EXPECT_EQ(driverBuffer->getLockCount(), locks + 2);
	EXPECT_EQ(driverBuffer->vertex(1)[0], 0xAB);
	driver.dropVertexBufferHard(hard);
}

TEST(MeshMorpher, TheSkinnedPathMorphsTheSkinArraysAndUploadsOnlyOutsideTheSkinRender)
{
	CVertexBuffer source, drawn;
	drawn.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::PrimaryColorFlag);
	drawn.setNumVertices(3);
	for (uint32 v = 0; v < 3; ++v)
	{
		drawn.setPosition(v, CVector(float(v), 0, 0));
		drawn.setNormal(v, CVector(0, 0, 1));
		drawn.setPrimaryColor(v, CRGBA(128, 128, 128, 255));
	}
	CRecordingDriver driver;
	const uint8 types[16] = {7, 7, 4, 4, 4, 4, 4, 4, 4, 4, 12, 12, 10, 12, 1, 1};
	IVertexBufferHard *hard = driver.makeVertexBufferHard(drawn.getVertexFormat(), types, 3, 0);
	const auto *driverBuffer = driver.hardBuffers()[0].get();
	const auto uploadedRed = [&](uint32 v) { return driverBuffer->vertex(v)[drawn.getPrimaryColorOffset()]; };

	CMorphTarget target;
	target.PositionDeltas = {{2, 0, 0}};
	target.NormalDeltas = {{0, 2, 0}};
	target.ColorDeltas = {{0.1f, 0.f, 0.f, 0.f}};
	target.VertexIndices = {1};
	CMeshMorpher morpher;
	morpher.setBlendShapes({target});
	std::vector<CMorphBase> channels;
	// The 9s are a filler that no expected result contains, so an entry the morpher did not write
	// would stand out.
	std::vector<CVector> positions(3, CVector(9, 9, 9)), normals(3, CVector(9, 9, 9));
	const auto apply = [&](float percent, bool skinRenderPath)
	{
		morpher.bindBuffers(source, drawn, hard, false, &positions, &normals, nullptr, skinRenderPath);
		morpher.applyTargetsSkinned(factors(channels, {percent}));
	};

	// Every vertex starts moved: all are put back into the skin arrays, then vertex 1 takes half the deltas there.
	// The colour is morphed in the drawn buffer: 128 / 255 + 0.05 = 0.552, times 255 is 140.75, truncated.
	apply(50, false);
	// Vertex 1 gets (1, 0, 0) + 0.5 x (2, 0, 0) as position and (0, 0, 1) + 0.5 x (0, 2, 0) as
	// normal, which is not scaled back to length 1. The drawn buffer keeps its position, because
	// positions move in the arrays on this path.
	EXPECT_EQ(positions, (std::vector<CVector>{{0, 0, 0}, {2, 0, 0}, {2, 0, 0}}));
	EXPECT_EQ(normals, (std::vector<CVector>{{0, 0, 1}, {0, 1, 1}, {0, 0, 1}}));
	EXPECT_EQ(positionOf(drawn, 1), CVector(1, 0, 0));
	EXPECT_EQ(valueOf(drawn, 1, CVertexBuffer::PrimaryColor)[0], 140);
	EXPECT_EQ(uploadedRed(1), 140);

	// In the skin render the driver buffer is locked but left alone; the put-back vertex waits for the next upload.
	const uint32 locks = driverBuffer->getLockCount();
	apply(0, true);
	EXPECT_EQ(positions[1], CVector(1, 0, 0));
	EXPECT_EQ(valueOf(drawn, 1, CVertexBuffer::PrimaryColor)[0], 128);
	EXPECT_EQ(uploadedRed(1), 140);
	EXPECT_EQ(driverBuffer->getLockCount(), locks + 1);
	// No target has any weight in this run or the last one, yet vertex 1 must still be uploaded:
	// the driver holds 140 while the drawn buffer is back at 128. Forgetting the vertex during the
	// skin render would leave the old colour with the driver.
	apply(0, false);
	EXPECT_EQ(uploadedRed(1), 128);
	driver.dropVertexBufferHard(hard);
}

TEST(MeshMorpher, TangentsMoveInTheSecondTextureSetOnlyWithTangentSpace)
{
	// Three texture sets: UVs in set 0, tangents in set 1, another UV set after them.
	CVertexBuffer source, drawn;
	drawn.clearValues();
	drawn.addValue(CVertexBuffer::Position, CVertexBuffer::Float3);
	drawn.addValue(CVertexBuffer::TexCoord0, CVertexBuffer::Float2);
	drawn.addValue(CVertexBuffer::TexCoord1, CVertexBuffer::Float3);
	drawn.addValue(CVertexBuffer::TexCoord2, CVertexBuffer::Float2);
	drawn.finishValueLayout();
	drawn.setNumVertices(2);
	const float tangent[3] = {1, 0, 0}, other[2] = {7, 7};
	for (uint32 v = 0; v < 2; ++v)
	{
		drawn.setUV(v, 0, 0.25f, 0.5f);
		// Set 1 holds three floats, more than the pair that setUV takes, so the tangent is copied
		// in as raw bytes.
		std::memcpy(drawn.getUVPointer(v, 1), tangent, sizeof(tangent));
		std::memcpy(drawn.getUVPointer(v, 2), other, sizeof(other));
	}
	CMorphTarget target;
	target.UVDeltas = {{0.5f, 1.f}};
	target.TangentDeltas = {{0, 2, 0}};
	target.VertexIndices = {1};
	CMeshMorpher morpher;
	morpher.setBlendShapes({target});
	std::vector<CMorphBase> channels;
	const auto floatsAt = [&](uint8 stage, int n)
	{
		std::vector<float> out(static_cast<size_t>(n));
		std::memcpy(out.data(), drawn.getUVPointer(1, stage), sizeof(float) * size_t(n));
		return out;
	};

	const struct
	{
		bool tangentSpace;
		std::vector<float> tangent;
	} cases[] = {{true, {1, 1, 0}}, {false, {1, 0, 0}}};
	// Both rows share the buffers, and the put-back keeps them apart: the UV is 0.25 + 0.25 and
	// 0.5 + 0.5 both times, where adding up would give 0.75 and 1.5 in the second row. That row
	// also needs the tangent restored, from (1, 1, 0) to (1, 0, 0), although tangent space is now
	// off.
	for (const auto &c : cases)
	{
		morpher.bindBuffers(source, drawn, nullptr, c.tangentSpace);
		morpher.applyTargets(factors(channels, {50}));
		EXPECT_EQ(floatsAt(0, 2), (std::vector<float>{0.5f, 1.f})) << c.tangentSpace;
		EXPECT_EQ(floatsAt(1, 3), c.tangent) << c.tangentSpace;
		EXPECT_EQ(floatsAt(2, 2), (std::vector<float>{7, 7})) << c.tangentSpace;
	}
}

TEST(MeshMorpher, VersionZeroTargetsHaveNoTangents)
{
	CBytes b;
	b.u8(0).str("smile").u32(1).f32(1).f32(2).f32(3).u32(0).u32(0).u32(0).u32(1).u32(7);
	CMorphTarget t;
	// Set beforehand so that the read has to clear it; a version-0 stream has no field that would
	// overwrite it.
	t.TangentDeltas = {{1, 1, 1}};
	readBytes(t, b.Data);
	EXPECT_EQ(t.Name, "smile");
	EXPECT_EQ(t.PositionDeltas, std::vector<CVector>{CVector(1, 2, 3)});
	EXPECT_TRUE(t.TangentDeltas.empty());
	EXPECT_EQ(t.VertexIndices, std::vector<uint32>{7});

	CBytes v1;
	// Writing uses version 1 although version 0 was read. The one difference in layout is the
	// tangent count, here 0, between the colours and the vertex list.
	v1.u8(1).str("smile").u32(1).f32(1).f32(2).f32(3).u32(0).u32(0).u32(0).u32(0).u32(1).u32(7);
	EXPECT_EQ(writtenBytes(t), v1.Data);
}

TEST(MeshMorpher, StreamsItsTargetsWithEveryDeltaInOrder)
{
	CMorphTarget blink;
	blink.Name = "blink";
	blink.PositionDeltas = {{1, 2, 3}};
	blink.NormalDeltas = {{0, 0, 1}};
	blink.UVDeltas = {{0.5f, -0.5f}};
	blink.ColorDeltas = {{0.25f, 0.5f, 0.75f, 1.f}};
	blink.TangentDeltas = {{1, 0, 0}};
	blink.VertexIndices = {4};
	CMeshMorpher morpher;
	morpher.setBlendShapes({blink});
	CBytes b;
	b.u8(0).u32(1);                                  // morpher version, one target
	b.u8(1).str("blink");                            // target version, name
	b.u32(1).f32(1).f32(2).f32(3);                   // positions
	b.u32(1).f32(0).f32(0).f32(1);                   // normals
	b.u32(1).f32(0.5f).f32(-0.5f);                   // texture coordinates
	b.u32(1).f32(0.25f).f32(0.5f).f32(0.75f).f32(1); // colours
	b.u32(1).f32(1).f32(0).f32(0);                   // tangents
	b.u32(1).u32(4);                                 // vertices
	EXPECT_EQ(writtenBytes(morpher), b.Data);

	// Reading replaces the targets held before.
	CMeshMorpher read;
	read.setBlendShapes({CMorphTarget(), blink});
	readBytes(read, b.Data);
	// Two targets were held before the read, so a count of 1 shows that it neither appended nor
	// kept a slot.
	ASSERT_EQ(read.getBlendShapes().size(), 1u);
	const CMorphTarget &t = read.getBlendShapes()[0];
	EXPECT_EQ(t.Name, "blink");
	EXPECT_EQ(t.NormalDeltas, std::vector<CVector>{CVector(0, 0, 1)});
	ASSERT_EQ(t.UVDeltas.size(), 1u);
	EXPECT_EQ(t.UVDeltas[0].V, -0.5f);
	ASSERT_EQ(t.ColorDeltas.size(), 1u);
	EXPECT_EQ(t.ColorDeltas[0].B, 0.75f);
	EXPECT_EQ(t.TangentDeltas, std::vector<CVector>{CVector(1, 0, 0)});
	EXPECT_EQ(t.VertexIndices, std::vector<uint32>{4});

	b.Data[1 + 4] = 2; // the target's version, after the morpher's and the count: newer than the reader
	EXPECT_THROW(readBytes(read, b.Data), ENewerStream);
}

TEST(MeshMorpher, TargetsThatDoNotFitTheirFactorsOrTheirVerticesAreSkipped)
{
	// Whole targets are passed over: one without a factor, and ones with a delta vector shorter than their vertex
	// list, whichever value it holds.
	CMorphTarget noFactor = moveVertex1({2, 0, 0});
	CMorphTarget shortPositions = moveVertex1({2, 0, 0});
	// Two colours and two vertices now face a single position delta. The next target starts as a
	// copy of this one and is turned round: two positions, one colour.
	shortPositions.ColorDeltas.push_back({0.1f, 0.1f, 0.1f, 0.1f});
	shortPositions.VertexIndices = {1, 2};
	CMorphTarget shortColors = shortPositions;
	shortColors.PositionDeltas.push_back({2, 0, 0});
	shortColors.ColorDeltas.pop_back();
	const struct
	{
		const char *Name;
		std::vector<CMorphTarget> Targets;
		std::vector<float> Percents;
	} cases[] = {
	    {"no factor", {moveVertex1({0, 4, 0}), noFactor}, {100}},
	    {"short positions", {moveVertex1({0, 4, 0}), shortPositions}, {100, 100}},
	    {"short colours", {moveVertex1({0, 4, 0}), shortColors}, {100, 100}},
	};
	// In each row the second target would push vertex 1 to x = 3 if it were applied, so the
	// expected x of 1 shows that it was passed over.
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.Name);
		CVertexBuffer source, drawn = buffer();
		CMeshMorpher morpher;
		morpher.setBlendShapes(c.Targets);
		std::vector<CMorphBase> channels;
		morpher.bindBuffers(source, drawn, nullptr, false);
		morpher.applyTargets(factors(channels, c.Percents));
		// Only the first target moves vertex 1; vertex 2 stays.
		EXPECT_EQ(positionOf(drawn, 1), CVector(1, 4, 0));
		// Vertex 2 is the entry that the short list lacks. Its position and colour together show
		// that the list which does reach it was not applied either.
		EXPECT_EQ(positionOf(drawn, 2), CVector(2, 0, 0));
		const uint8 *color = valueOf(drawn, 2, CVertexBuffer::PrimaryColor);
		EXPECT_EQ(CRGBA(color[0], color[1], color[2], color[3]), CRGBA(250, 10, 128, 255));
	}
}

TEST(MeshMorpher, LeavesAValueOfAnotherTypeAsItIs)
{
	// A stored layout may give a morphed value fewer bytes than the morph writes. Such a value is not morphed; the
	// others of the same target are.
	const struct
	{
		// OddSize is the size in bytes of OddType. It stays below what a morph writes: 12 bytes
		// for a position or normal, 8 for a UV pair, 4 for a colour.
		uint8 Odd, OddType, OddSize;
		uint8 Other;
	} cases[] = {
	    {CVertexBuffer::Position, CVertexBuffer::Float1, 4, CVertexBuffer::Normal},
	    {CVertexBuffer::Normal, CVertexBuffer::Short1, 2, CVertexBuffer::Position},
	    {CVertexBuffer::TexCoord0, CVertexBuffer::Float1, 4, CVertexBuffer::Position},
	    {CVertexBuffer::PrimaryColor, CVertexBuffer::Short1, 2, CVertexBuffer::Position},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(int(c.Odd));
		// Past the position, the odd value comes last: in the last vertex nothing follows it.
		CVertexBuffer source, drawn;
		drawn.clearValues();
		// Position and normal are three floats unless one of them is the odd value, so the value
		// named by Other can always be morphed.
		for (uint8 value : {CVertexBuffer::Position, CVertexBuffer::Normal})
			if (value != c.Odd)
				drawn.addValue(value, CVertexBuffer::Float3);
		drawn.addValue(c.Odd, c.OddType);
		drawn.finishValueLayout();
		drawn.setNumVertices(2);
		// Both vertices start at zero, so a single byte written into the odd value shows.
		std::memset(drawn.getPositionPointer(0), 0, 2 * drawn.getVertexSize());
		CMorphTarget target;
		// Deltas whose halves have no zero low bytes: 1.1 is 0x3f8ccccd.
		target.PositionDeltas = {{2.2f, 0, 0}};
		target.NormalDeltas = {{2.2f, 0, 0}};
		target.UVDeltas = {{2.2f, 0}};
		target.ColorDeltas = {{1, 1, 1, 1}};
		target.VertexIndices = {1};
		CMeshMorpher morpher;
		morpher.setBlendShapes({target});
		std::vector<CMorphBase> channels;
		morpher.bindBuffers(source, drawn, nullptr, false);
		morpher.applyTargets(factors(channels, {50}));
		const uint8 *odd = valueOf(drawn, 1, c.Odd);
		EXPECT_EQ(std::vector<uint8>(odd, odd + c.OddSize), std::vector<uint8>(c.OddSize, 0));
		CVector other;
		std::memcpy(&other, valueOf(drawn, 1, c.Other), sizeof(other));
		// Halving 2.2f changes just its exponent and gives exactly 1.1f, so the comparison needs
		// no tolerance.
		EXPECT_EQ(other, CVector(1.1f, 0, 0));
	}
}
