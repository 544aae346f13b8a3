/*
 * Checks the recording driver that other rendering tests draw into, so that a wrong result there
 * can be blamed on the code under test. Each case builds its own driver, activates a vertex
 * source, draws, and then reads back what was stored. Between them they cover the snapshot taken
 * at a draw, the range check on indices, hard buffers, and vertex programs with their constants.
 */
#include "tests/support/recording_driver.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/primitive_block.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace KV3D;

namespace
{

// Vertex i sits at x = i with red i, so a recorded value tells which vertex it came from: vertex 3
// reads back as (3, 0, 0, 255).
CVertexBuffer triangleBuffer(uint32 n)
{
	CVertexBuffer vb;
	vb.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag);
	vb.setNumVertices(n);
	for (uint32 i = 0; i < n; ++i)
	{
		vb.setPosition(i, float(i), 0, 0);
		vb.setPrimaryColor(i, CRGBA(uint8(i), 0, 0, 255));
	}
	return vb;
}

} // namespace

TEST(RecordingDriver, CopiesEachDrawAtTheCall)
{
	KVTEST::CRecordingDriver driver;
	CVertexBuffer vb = triangleBuffer(4);
	CMaterial material;
	material.setColor(CRGBA(1, 2, 3, 4));
	CRenderPrimitiveBlock block;
	block.addTriangle(0, 1, 2);
	block.addQuad(0, 1, 2, 3);
	driver.activateVertexBuffer(vb);
	driver.renderPrimitives(block, material);

	// The caller rewrites its buffer and material for the next batch at once.
	vb.setPosition(1, 9, 9, 9);
	// This marks the colour alone as touched. The check below for exactly that flag therefore also
	// shows that the draw cleared whatever was marked before it.
	material.setColor(CRGBA(5, 5, 5, 5));
	ASSERT_EQ(driver.Draws.size(), 1u);
	const auto &draw = driver.Draws[0];
	EXPECT_EQ(draw.Triangles, (std::vector<uint32>{0, 1, 2}));
	EXPECT_EQ(draw.Quads, (std::vector<uint32>{0, 1, 2, 3}));
	EXPECT_EQ(draw.position(1), CVector(1, 0, 0));
	EXPECT_EQ(draw.color(3, CVertexBuffer::PrimaryColor), CRGBA(3, 0, 0, 255));
	EXPECT_EQ(draw.Material.getColor(), CRGBA(1, 2, 3, 4));
	// The driver took the material over.
	EXPECT_EQ(material.getTouchedFlags(), IDRV_TOUCHED_COLOR);
	CPrimitiveCounters counters;
	driver.readPrimitiveCounters(counters);
	EXPECT_EQ(counters.NTriangles, 1u);
	EXPECT_EQ(counters.NQuads, 1u);
}

TEST(RecordingDriver, FailsTheTestOnIndicesOutsideTheVertices)
{
	KVTEST::CRecordingDriver driver;
	CVertexBuffer vb = triangleBuffer(6);
	CMaterial material;
	const uint32 inside[] = {0, 1, 2, 3, 4, 5};
	// The six vertices are 0 to 5, so 6 is the first index past the end.
	const uint32 past[] = {0, 1, 6};
	driver.activateVertexBuffer(vb);
	driver.renderTriangles(material, inside, 2);
	EXPECT_NONFATAL_FAILURE(driver.renderTriangles(material, past, 1), "outside the vertices");
	// Only the activated range may be read.
	driver.activateVertexBuffer(vb, 2, 3);
	// Triangle 0, 1, 2 passed while the whole buffer was active. Now 0 and 1 both lie before the
	// range, yet the macro accepts exactly one failure, so the driver must report once per draw,
	// not once per index.
	EXPECT_NONFATAL_FAILURE(driver.renderTriangles(material, inside, 1), "outside the vertices");
	EXPECT_NONFATAL_FAILURE(driver.renderQuads(material, 1, 1), "outside the vertices");
}

TEST(RecordingDriver, HardBuffersAreRealMemoryAndCanBeSwitchedOff)
{
	KVTEST::CRecordingDriver driver;
	const uint8 types[16] = {CVertexBuffer::Float3, 0, 0, 0, 0, 0, 0, 0, 0, 0, CVertexBuffer::UChar4};
	IVertexBufferHard *hard =
	    driver.makeVertexBufferHard(CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag, types, 3, 0);
	ASSERT_NE(hard, nullptr);
	// Three 4-byte floats put the colour at offset 12, and its four bytes bring the vertex to 16.
	EXPECT_EQ(hard->getVertexSize(), 16u);
	EXPECT_EQ(hard->getValueOffset(CVertexBuffer::PrimaryColor), 12u);
	auto *bytes = static_cast<uint8 *>(hard->lock());
	const float x = 2.5f;
	// Byte 32 is the x of vertex 2. Its y and z are not written, so the later comparison relies on
	// new buffer memory being zero.
	std::memcpy(bytes + 16 * 2, &x, 4);
	hard->unlock();
	driver.activateVertexBufferHard(hard);
	CMaterial material;
	const uint32 indices[] = {0, 1, 2};
	driver.renderTriangles(material, indices, 1);
	ASSERT_EQ(driver.Draws.size(), 1u);
	EXPECT_TRUE(driver.Draws[0].FromHardBuffer);
	EXPECT_EQ(driver.Draws[0].position(2), CVector(2.5f, 0, 0));
	driver.dropVertexBufferHard(hard);
	EXPECT_TRUE(driver.hardBuffers().empty());

	driver.Caps.VertexBufferHard = false;
	EXPECT_EQ(driver.makeVertexBufferHard(CVertexBuffer::PositionFlag, types, 3, 0), nullptr);
	// Support is back on, so the next null can only come from the limit: 3 vertices asked, 2
	// allowed.
	driver.Caps.VertexBufferHard = true;
	driver.Caps.MaxHardVertices = 2;
	EXPECT_EQ(driver.makeVertexBufferHard(CVertexBuffer::PositionFlag, types, 3, 0), nullptr);
}

TEST(RecordingDriver, RefusesVertexProgramsWhenToldTo)
{
	KVTEST::CRecordingDriver driver;
	auto *program = reinterpret_cast<CVertexProgram *>(&driver); // only its address is recorded
	EXPECT_TRUE(driver.activeVertexProgram(program));
	EXPECT_EQ(driver.currentProgram(), program);
	driver.Caps.AcceptVertexPrograms = false;
	EXPECT_FALSE(driver.activeVertexProgram(program));
	// Null switches programs off, which must work even where programs are refused.
	EXPECT_TRUE(driver.activeVertexProgram(nullptr));

	// Model-view-projection rows: with identity view and projection, the model matrix's rows.
	CMatrix model;
	model.setTranslation(CVector(1, 2, 3));
	driver.setModelMatrix(model);
	// Fills constants 0 to 3, one row each, with the translation in the last column: row 2 ends in
	// 3.
	driver.setConstantMatrix(0, 2, 0);
	EXPECT_EQ(driver.Constants[0], (std::array<float, 4>{1, 0, 0, 1}));
	EXPECT_EQ(driver.Constants[2], (std::array<float, 4>{0, 0, 1, 3}));
	EXPECT_EQ(driver.Constants[3], (std::array<float, 4>{0, 0, 0, 1}));
}
