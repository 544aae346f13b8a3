#include "kiv/3d/mesh/primitive_block.h"

#include "kiv/misc/mem_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace KV3D;

namespace
{

std::vector<uint8> written(CRenderPrimitiveBlock &block)
{
	CMemStream out(false);
	block.serialize(out);
	return std::vector<uint8>(out.getBuffer(), out.getBuffer() + out.getLength());
}

// Little-endian words, as the stream writes uint32s.
std::vector<uint8> words(std::initializer_list<uint32> values, std::vector<uint8> prefix = {})
{
	for (uint32 v : values)
		for (int b = 0; b < 4; ++b)
			prefix.push_back(uint8(v >> (8 * b)));
	return prefix;
}

} // namespace

TEST(RenderPrimitiveBlock, CountsCapacitiesAndAccessors)
{
	CRenderPrimitiveBlock block;
	EXPECT_EQ(block.getTriangleData(), nullptr);
	block.addTriangle(1, 2, 3);
	block.addTriangle(4, 5, 6);
	EXPECT_EQ(block.getNumTriangles(), 2u);
	EXPECT_EQ(block.getTriangleCapacity(), 2u);
	EXPECT_EQ(block.getTriangleData()[5], 6u);

	// A count above the capacity reserves it; a count below keeps the capacity and the indices.
	block.setNumQuads(3);
	EXPECT_EQ(block.getQuadCapacity(), 3u);
	EXPECT_EQ(block.quads().indices().size(), 12u);
	block.setNumTriangles(1);
	EXPECT_EQ(block.getTriangleCapacity(), 2u);
	block.reserveLines(4);
	EXPECT_EQ(block.getNumLines(), 0u);
	EXPECT_EQ(block.lines().indices().size(), 8u);
	EXPECT_EQ(block.getIndexBound(), 4u); // the quads in use hold zeros; triangle 1 is past the count

	CRenderPrimitiveBlock copy = block;
	EXPECT_EQ(copy, block);
}

TEST(RenderPrimitiveBlock, StreamsLinesTrianglesQuadsWithWholeVectors)
{
	CRenderPrimitiveBlock block;
	block.addTriangle(7, 8, 9);
	block.reserveTriangles(2); // one unused triangle of zeros still reaches the file
	block.addLine(1, 2);

	const std::vector<uint8> expected =
	    words({/*lines*/ 1, 1, 2, 1, 2, /*triangles*/ 1, 2, 6, 7, 8, 9, 0, 0, 0, /*quads*/ 0, 0, 0}, {0});
	EXPECT_EQ(written(block), expected);

	CMemStream in(true);
	in.fill(expected.data(), uint32(expected.size()));
	CRenderPrimitiveBlock back;
	back.serialize(in);
	EXPECT_EQ(back, block);
}

TEST(RenderPrimitiveBlock, RefusesCountsItsVectorsCannotHold)
{
	const std::vector<std::vector<uint8>> damaged = {
	    words({1, 1, 0, 0, 0, 0, 0, 0, 0}, {0}),          // one line, an empty vector
	    words({2, 1, 2, 1, 2, 0, 0, 0, 0, 0, 0}, {0}),    // count above capacity
	    words({0, 0, 0, 0, 0, 0, 0, 1, 3, 0, 0, 0}, {0}), // capacity 1 quad, 3 indices
	};
	for (const auto &bytes : damaged)
	{
		CMemStream in(true);
		in.fill(bytes.data(), uint32(bytes.size()));
		CRenderPrimitiveBlock block;
		EXPECT_THROW(block.serialize(in), EInvalidDataStream);
	}
}
