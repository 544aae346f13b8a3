/*
 * Feeds small generated geometries to a CCoarseMeshManager and reads back the state they share:
 * for each key, one vertex buffer cut into equal blocks and lists of triangles that point into it.
 * A successful add returns a 64-bit id with the key in its low 32 bits, the primitive block in the
 * next 16 and the vertex block in the top 16; later calls for that mesh take this id. The tests
 * follow meshes through adding, placing, colouring, drawing and removal, and end with the
 * assertion texts for ids and geometries that do not match.
 */
#include "kiv/3d/mesh/coarse_mesh_manager.h"

#include "mesh_fixtures.h"

#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/misc/matrix.h"
#include "tests/misc/recording_displayer.h"
#include "tests/support/assertion_check.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <list>
#include <memory>

namespace KVTEST
{
namespace
{

/// A coarse geometry of n vertices on a circle (position then texture coordinate) and t triangles (i, i+1, i+2).
std::unique_ptr<CMeshGeom> coarseGeom(uint32 n, uint32 t)
{
	CMeshBuildData build;
	build.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag;
	for (uint32 i = 0; i < n; ++i)
	{
		const float a = 6.2831853f * float(i) / float(n);
		build.Vertices.emplace_back(std::cos(a), std::sin(a), float(i));
	}
	// Indices wrap, so t may exceed n: in coarseGeom(8, 60) face 7 is (7, 0, 1). A vertex has the
	// same normal and texture coordinate in each face that uses it, which lets the built geometry
	// keep one vertex per position.
	const auto at = [&](uint32 i) { return corner(i % n, CVector::K, float(i % n), 0.5f); };
	// The faces reach up to vertex t + 1 before wrapping, so t must be at least n - 2 to use all n
	// vertices: coarseGeom(5, 3) does, coarseGeom(6, 2) stops at vertex 3.
	for (uint32 i = 0; i < t; ++i)
		build.Faces.push_back(face(at(i), at(i + 1), at(i + 2)));
	auto geom = std::make_unique<CMeshGeom>();
	geom->build(build, 1);
	return geom;
}

// Vertex block number from the top 16 bits: 0x000a000000000001 gives 10. Multiplied by the pass's
// VBlockSize it is the mesh's first vertex.
uint32 blockOf(uint64 id)
{
	return uint32(id >> 48);
}
// The mask is needed because the shift leaves the vertex block above bit 15: 0x0001000100000001
// gives 0x00010001, masked to primitive block 1.
uint32 primitiveBlockOf(uint64 id)
{
	return uint32(id >> 32) & 0xffff;
}

/// Overwrites the geometry's vertices (position then texture coordinate 0) with values given by hand.
void setVertices(CMeshGeom &geom, const std::vector<std::array<float, 5>> &vertices)
{
	// ASSERT_EQ returns from this helper alone, so after a mismatch the calling test goes on with
	// the vertices that were built.
	CVertexBuffer &vb = geom.getVertexBuffer();
	ASSERT_EQ(vb.getNumVertices(), vertices.size());
	// Five packed floats, 12 bytes of position and 8 of texture coordinate, so one copy from the
	// position pointer fills the whole vertex.
	ASSERT_EQ(vb.getVertexSize(), 20u);
	for (uint32 i = 0; i < vertices.size(); ++i)
		std::memcpy(vb.getPositionPointer(i), vertices[i].data(), 20);
}

// Both first and count are in vertices, not bytes or blocks: with 24-byte vertices (8, 3) gives
// bytes 192 to 263. The range is not checked, so the caller has to stay inside the buffer.
std::vector<uint8> vertexBytes(const CVertexBuffer &vb, uint32 first, uint32 count)
{
	const uint8 *data = vb.getVertexData() + size_t(first) * vb.getVertexSize();
	return std::vector<uint8>(data, data + size_t(count) * vb.getVertexSize());
}

/// {MeshId, Offset, Count} of every mesh of the block, in order.
std::vector<std::array<uint32, 3>> entriesOf(const CCoarsePrimitiveBlock &block)
{
	std::vector<std::array<uint32, 3>> entries;
	for (const auto &e : block.MeshIdList)
		entries.push_back({e.MeshId, e.Offset, e.Count});
	return entries;
}

TEST(CoarseMeshManager, KeysAreEighthsOfTheVertexCountRoundedUp)
{
	// Both sides of a step are covered: (8 + 7) / 8 = 1 but (9 + 7) / 8 = 2.
	const struct
	{
		uint32 vertices, key;
	} cases[] = {{3, 1}, {5, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
	for (const auto &[vertices, key] : cases)
	{
		// A new manager per case, since a second mesh of the same key would get vertex block 1.
		CCoarseMeshManager manager;
		auto geom = coarseGeom(vertices, vertices);
		ASSERT_EQ(geom->getVertexBuffer().getNumVertices(), vertices);
		const uint64 id = manager.addCoarseMesh(*geom);
		EXPECT_EQ(uint32(id), key) << vertices;
		EXPECT_EQ(id >> 32, 0u) << "the first mesh takes vertex block 0 of primitive block 0";
		// The block has the rounded-up size: the 9-vertex mesh occupies 16 vertices.
		EXPECT_EQ(manager.getRenderPasses().at(key).VBlockSize, key * 8);
	}
}

TEST(CoarseMeshManager, CopiesPositionsAndUVsInWhiteThenPlacesAndColoursThem)
{
	CCoarseMeshManager manager;
	// Five vertices still take a block of eight, so the second mesh, also of key 1, starts at
	// vertex 8 and not at 5.
	auto first = coarseGeom(5, 3);
	auto second = coarseGeom(8, 6);
	manager.addCoarseMesh(*first);
	const uint64 id = manager.addCoarseMesh(*second);
	EXPECT_EQ(blockOf(id), 1u);

	// A reference, so the checks after the move and the recolouring see the changed buffer.
	const CVertexBuffer &shared = manager.getRenderPasses().at(1).VBuffer;
	const CVertexBuffer &source = second->getVertexBuffer();
	ASSERT_EQ(shared.getNumVertices(), 16u);
	for (uint32 i = 0; i < 8; ++i)
	{
		EXPECT_EQ(positionOf(shared, 8 + i), positionOf(source, i)) << i;
		EXPECT_EQ(0, std::memcmp(valueOf(shared, 8 + i, CVertexBuffer::TexCoord0),
		                         valueOf(source, i, CVertexBuffer::TexCoord0), 8));
		EXPECT_EQ(*reinterpret_cast<const CRGBA *>(valueOf(shared, 8 + i, CVertexBuffer::PrimaryColor)),
		          CRGBA(255, 255, 255, 255));
	}

	CMatrix m;
	m.setTranslation(CVector(10, 20, 30));
	manager.setCoarseMeshMatrix(id, *second, m);
	manager.setCoarseMeshColor(id, *second, CRGBA(1, 2, 3, 4));
	for (uint32 i = 0; i < 8; ++i)
	{
		EXPECT_EQ(positionOf(shared, 8 + i), positionOf(source, i) + CVector(10, 20, 30)) << i;
		EXPECT_EQ(*reinterpret_cast<const CRGBA *>(valueOf(shared, 8 + i, CVertexBuffer::PrimaryColor)),
		          CRGBA(1, 2, 3, 4));
	}
	// The first mesh's block is untouched.
	EXPECT_EQ(positionOf(shared, 0), positionOf(first->getVertexBuffer(), 0));

	const CCoarsePrimitiveBlock &primitives = manager.getRenderPasses().at(1).PrimitiveBlockInfoList.front();
	// 3 + 6 triangles: the first mesh owns indices 0 to 8, the second 9 to 26, the latter raised
	// by 8, its first vertex.
	ASSERT_EQ(primitives.Primitives.getNumTriangles(), 9u);
	const uint32 *src = second->getRenderPassPrimitiveBlock(0, 0).getTriangleData();
	for (uint32 i = 0; i < 18; ++i)
		EXPECT_EQ(primitives.Primitives.getTriangleData()[9 + i], src[i] + 8) << i;
}

TEST(CoarseMeshManager, RemovingReusesTheBlockAndClosesTheTriangleGap)
{
	CCoarseMeshManager manager;
	// Different triangle counts make a wrong offset visible: a fills indices 0 to 5, b 6 to 17.
	auto a = coarseGeom(6, 2);
	auto b = coarseGeom(6, 4);
	const uint64 idA = manager.addCoarseMesh(*a);
	const uint64 idB = manager.addCoarseMesh(*b);
	const CCoarseRenderPass &pass = manager.getRenderPasses().at(1);
	// Copied before the removal, which moves these indices to the front of the list.
	const std::vector<uint32> bTriangles(pass.PrimitiveBlockInfoList.front().Primitives.getTriangleData() + 6,
	                                     pass.PrimitiveBlockInfoList.front().Primitives.getTriangleData() + 18);

	manager.removeCoarseMesh(idA);
	const CCoarsePrimitiveBlock &primitives = pass.PrimitiveBlockInfoList.front();
	ASSERT_EQ(primitives.Primitives.getNumTriangles(), 4u);
	// Only the place of b's indices changes, not their values, because its vertices stay in vertex
	// block 1.
	EXPECT_EQ(
	    std::vector<uint32>(primitives.Primitives.getTriangleData(), primitives.Primitives.getTriangleData() + 12),
	    bTriangles);
	ASSERT_EQ(primitives.MeshIdList.size(), 1u);
	EXPECT_EQ(primitives.MeshIdList.front().Offset, 0u);
	EXPECT_EQ(primitives.MeshIdList.front().MeshId, blockOf(idB));

	const uint64 again = manager.addCoarseMesh(*a);
	EXPECT_EQ(blockOf(again), blockOf(idA)) << "the freed vertex block is reused";
	// Still two blocks of eight: the reuse did not lengthen the buffer.
	EXPECT_EQ(pass.VBuffer.getNumVertices(), 16u);
}

TEST(CoarseMeshManager, FullPrimitiveBlocksOpenANewOne)
{
	CCoarseMeshManager manager;
	// Both meshes have key 1, and a list that holds 60 triangles has no room for 60 more.
	auto a = coarseGeom(8, 60);
	auto b = coarseGeom(8, 60);
	EXPECT_EQ(primitiveBlockOf(manager.addCoarseMesh(*a)), 0u);
	const uint64 id = manager.addCoarseMesh(*b);
	EXPECT_EQ(primitiveBlockOf(id), 1u);
	// Vertex blocks are numbered across the whole pass, not per primitive block, so this is 1 and
	// not 0.
	EXPECT_EQ(blockOf(id), 1u);

	// The id's low half-word finds the second list again.
	manager.removeCoarseMesh(id);
	const auto &lists = manager.getRenderPasses().at(1).PrimitiveBlockInfoList;
	EXPECT_EQ(lists.front().Primitives.getNumTriangles(), 60u);
	// The emptied list stays in the pass instead of being erased.
	EXPECT_EQ(lists.back().Primitives.getNumTriangles(), 0u);
	EXPECT_TRUE(lists.back().MeshIdList.empty());
}

TEST(CoarseMeshManager, MeshesThatCannotBePlacedGetAllOnesAndCostNothing)
{
	CCoarseMeshManager manager;
	// Eight vertices fit a block of key 1; the 101 triangles are what gets the mesh refused.
	auto big = coarseGeom(8, 101);
	// Repeated so that a vertex block or list left behind by a refusal would show in the counts
	// below.
	for (int attempt = 0; attempt < 3; ++attempt)
		EXPECT_EQ(manager.addCoarseMesh(*big), CCoarseMeshManager::InvalidId);
	// The pass itself exists after the refusals; at() would throw otherwise.
	const CCoarseRenderPass &pass = manager.getRenderPasses().at(1);
	EXPECT_EQ(pass.VBuffer.getNumVertices(), 0u);
	EXPECT_TRUE(pass.PrimitiveBlockInfoList.empty());

	CMeshGeom empty;
	EXPECT_EQ(manager.addCoarseMesh(empty), CCoarseMeshManager::InvalidId);
}

TEST(CoarseMeshManager, DrawsEachVertexBlockWithItsPrimitiveBlocksAtTheOrigin)
{
	CCoarseMeshManager manager;
	// Five vertices give key 1 and twelve give key 2, hence two passes and two draws.
	auto small = coarseGeom(5, 3), large = coarseGeom(12, 10);
	manager.addCoarseMesh(*small);
	ASSERT_NE(manager.addCoarseMesh(*large), CCoarseMeshManager::InvalidId);
	ASSERT_EQ(manager.getRenderPasses().size(), 2u);
	for (const auto &[key, pass] : manager.getRenderPasses())
		ASSERT_EQ(pass.PrimitiveBlockInfoList.size(), 1u) << key;
	manager.setTextureFile("kiv_coarse_texture.tga");
	EXPECT_EQ(manager.getTexture()->getFileName(), "kiv_coarse_texture.tga");
	EXPECT_TRUE(manager.getTexture()->needsUpload());

	CRecordingDriver driver;
	CMatrix moved;
	// Stands for a matrix left by earlier drawing. The render has to replace it, because
	// setCoarseMeshMatrix already writes placed positions into the buffer.
	moved.setTranslation(CVector(1, 2, 3));
	driver.setModelMatrix(moved);
	manager.render(driver);
	// Keys 1 and 2, in that order: the 5-vertex mesh's 3 triangles, then the 12-vertex mesh's 10.
	ASSERT_EQ(driver.Draws.size(), 2u);
	EXPECT_EQ(driver.Draws[0].Triangles.size(), 9u);
	// The draw covers the pass's whole vertex buffer, 8 vertices here although the mesh has 5.
	EXPECT_EQ(driver.Draws[0].NumVertices, manager.getRenderPasses().at(1).VBuffer.getNumVertices());
	EXPECT_EQ(driver.Draws[1].Triangles.size(), 30u);
	EXPECT_EQ(driver.Draws[1].NumVertices, manager.getRenderPasses().at(2).VBuffer.getNumVertices());
	EXPECT_EQ(driver.Draws[1].Material.getStageTexture(0), manager.getTexture());
	for (const auto &draw : driver.Draws)
		EXPECT_EQ(draw.ModelMatrix.getPos(), CVector::Null);
}

TEST(CoarseMeshManager, SharedBufferHoldsPositionUVAndWhiteInBlocksOfEight)
{
	CCoarseMeshManager manager;
	auto a = coarseGeom(3, 1), b = coarseGeom(3, 1);
	// Values that a float holds exactly, so the buffers can be compared byte for byte.
	setVertices(*a, {{{1, 2, 3, 0.5f, 0.25f}}, {{4, 5, 6, 0.75f, 1}}, {{7, 8, 9, 0, -1}}});
	setVertices(*b, {{{-1, -2, -3, 2, 3}}, {{10, 20, 30, 4, 5}}, {{0.5f, 0, 0, 6, 7}}});
	EXPECT_EQ(manager.addCoarseMesh(*a), 0x0000000000000001ull);
	EXPECT_EQ(manager.addCoarseMesh(*b), 0x0001000000000001ull);

	const CVertexBuffer &shared = manager.getRenderPasses().at(1).VBuffer;
	EXPECT_EQ(shared.getVertexFormat(), 0x0405u);
	// 12 bytes of position, 8 of texture coordinate and 4 of colour.
	ASSERT_EQ(shared.getVertexSize(), 24u);
	EXPECT_EQ(shared.getNumVertices(), 16u);
	EXPECT_EQ(shared.getCapacity(), 80u) << "room for ten blocks";
	const auto white = [](CBytes &bytes) -> CBytes & { return bytes.u8(255).u8(255).u8(255).u8(255); };
	CBytes first, second;
	white(first.f32(1).f32(2).f32(3).f32(0.5f).f32(0.25f));
	white(first.f32(4).f32(5).f32(6).f32(0.75f).f32(1));
	white(first.f32(7).f32(8).f32(9).f32(0).f32(-1));
	white(second.f32(-1).f32(-2).f32(-3).f32(2).f32(3));
	white(second.f32(10).f32(20).f32(30).f32(4).f32(5));
	white(second.f32(0.5f).f32(0).f32(0).f32(6).f32(7));
	EXPECT_EQ(vertexBytes(shared, 0, 3), first.Data);
	EXPECT_EQ(vertexBytes(shared, 8, 3), second.Data);

	// A scale and a move, applied to the positions as points; the colour reaches the block's three vertices only.
	CMatrix m;
	// Each position p becomes 2p + (100, 0, -100): (-1, -2, -3) gives (98, -4, -106). The texture
	// coordinates keep their values.
	m.setRotationAxes(CVector(2, 0, 0), CVector(0, 2, 0), CVector(0, 0, 2));
	m.setTranslation(CVector(100, 0, -100));
	manager.setCoarseMeshMatrix(0x0001000000000001ull, *b, m);
	manager.setCoarseMeshColor(0x0001000000000001ull, *b, CRGBA(1, 2, 3, 4));
	CBytes placed;
	placed.f32(98).f32(-4).f32(-106).f32(2).f32(3).u8(1).u8(2).u8(3).u8(4);
	placed.f32(120).f32(40).f32(-40).f32(4).f32(5).u8(1).u8(2).u8(3).u8(4);
	placed.f32(101).f32(0).f32(-100).f32(6).f32(7).u8(1).u8(2).u8(3).u8(4);
	EXPECT_EQ(vertexBytes(shared, 8, 3), placed.Data);
	EXPECT_EQ(vertexBytes(shared, 0, 3), first.Data);
}

TEST(CoarseMeshManager, AFullVertexBufferDoublesAndKeepsItsBlocks)
{
	CCoarseMeshManager manager;
	auto geom = coarseGeom(3, 1);
	setVertices(*geom, {{{1, 2, 3, 0.5f, 0.25f}}, {{4, 5, 6, 0.75f, 1}}, {{7, 8, 9, 0, -1}}});
	// Ten blocks of eight fill the initial capacity of 80 exactly, so the next add has to grow the
	// buffer.
	for (uint32 i = 0; i < 10; ++i)
		EXPECT_EQ(blockOf(manager.addCoarseMesh(*geom)), i);
	const CCoarseRenderPass &pass = manager.getRenderPasses().at(1);
	EXPECT_EQ(pass.VBuffer.getNumVertices(), 80u);
	EXPECT_EQ(pass.VBuffer.getCapacity(), 80u);
	// A copy of the bytes, as growing may move the buffer's storage.
	const std::vector<uint8> block0 = vertexBytes(pass.VBuffer, 0, 3);

	// Block 10 is 0x000a in the top 16 bits and covers vertices 80 to 87.
	EXPECT_EQ(manager.addCoarseMesh(*geom), 0x000a000000000001ull);
	EXPECT_EQ(pass.VBuffer.getNumVertices(), 88u);
	EXPECT_EQ(pass.VBuffer.getCapacity(), 160u);
	EXPECT_EQ(vertexBytes(pass.VBuffer, 0, 3), block0);
	EXPECT_EQ(vertexBytes(pass.VBuffer, 80, 3), block0);
}

TEST(CoarseMeshManager, FreedBlocksAreReusedInTheOrderFreedAndLaterMeshesMoveDown)
{
	CCoarseMeshManager manager;
	std::vector<std::unique_ptr<CMeshGeom>> geoms;
	std::vector<uint64> ids;
	// One to four triangles, so each entry has its own count and offset: 0, 1, 3 and 6.
	for (uint32 t = 1; t <= 4; ++t)
	{
		geoms.push_back(coarseGeom(7, t));
		ids.push_back(manager.addCoarseMesh(*geoms.back()));
	}
	const CCoarseRenderPass &pass = manager.getRenderPasses().at(1);
	const CCoarsePrimitiveBlock &primitives = pass.PrimitiveBlockInfoList.front();
	using E = std::array<uint32, 3>;
	EXPECT_EQ(entriesOf(primitives), (std::vector<E>{{0, 0, 1}, {1, 1, 2}, {2, 3, 3}, {3, 6, 4}}));

	// Three triangles leave from offset 3, so mesh 3 moves from 6 to 3 while the entries before
	// the gap stay.
	manager.removeCoarseMesh(ids[2]);
	EXPECT_EQ(entriesOf(primitives), (std::vector<E>{{0, 0, 1}, {1, 1, 2}, {3, 3, 4}}));
	// One triangle leaves from the front, so both remaining offsets drop by one.
	manager.removeCoarseMesh(ids[0]);
	EXPECT_EQ(entriesOf(primitives), (std::vector<E>{{1, 0, 2}, {3, 2, 4}}));
	EXPECT_EQ(pass.FreeVertexBlocks, (std::list<uint16>{2, 0}));

	// What is left: mesh 1's two triangles on block 1 (vertices 8..), then mesh 3's four on block 3 (vertices 24..).
	ASSERT_EQ(primitives.Primitives.getNumTriangles(), 6u);
	std::vector<uint32> expected;
	for (const auto &[mesh, first] : {std::pair{1u, 8u}, std::pair{3u, 24u}})
	{
		const CRenderPrimitiveBlock &src = geoms[mesh]->getRenderPassPrimitiveBlock(0, 0);
		for (uint32 i = 0; i < src.getNumTriangles() * 3; ++i)
			expected.push_back(src.getTriangleData()[i] + first);
	}
	EXPECT_EQ(
	    std::vector<uint32>(primitives.Primitives.getTriangleData(), primitives.Primitives.getTriangleData() + 18),
	    expected);

	// The free list is used from its front, block 2 and then block 0; once it is empty the pass
	// appends block 4.
	EXPECT_EQ(manager.addCoarseMesh(*geoms[0]), 0x0002000000000001ull);
	EXPECT_EQ(manager.addCoarseMesh(*geoms[0]), 0x0000000000000001ull);
	EXPECT_EQ(manager.addCoarseMesh(*geoms[0]), 0x0004000000000001ull);
	// New triangles go to the end whatever block the mesh got, so the list is in order of Offset
	// and not of MeshId.
	EXPECT_EQ(entriesOf(primitives), (std::vector<E>{{1, 0, 2}, {3, 2, 4}, {2, 6, 1}, {0, 7, 1}, {4, 8, 1}}));
	EXPECT_EQ(pass.VBuffer.getNumVertices(), 40u);
}

TEST(CoarseMeshManager, DrawsWithOneTwoSidedAlphaTestedUnlitMaterial)
{
	CCoarseMeshManager manager;
	CMaterial &material = manager.getMaterial();
	// Depth write from the unlit reset, two-sided, alpha test; no lighting, no blending.
	EXPECT_EQ(material.getFlags(), 0x0304u);
	EXPECT_EQ(material.getSrcBlend(), 2);
	EXPECT_EQ(material.getDstBlend(), 3);
	EXPECT_EQ(material.getColor(), CRGBA(255, 255, 255, 255));
	// The texture is bound to stage 0 from the start, before setTextureFile is called.
	EXPECT_EQ(material.getStageTexture(0), manager.getTexture());
	EXPECT_EQ(material.getStageTexture(1), nullptr);
	EXPECT_EQ(manager.getTexture()->getFileName(), "");
	EXPECT_EQ(manager.getStateFlag(CTransform::IsOpaque | CTransform::IsTransparent), 0x20u);
}

TEST(CoarseMeshManager, ReportsMisuseWithItsTexts)
{
	CRecordingDisplayer &asserts = linesShown(KVMISC::AssertLog);
	CCoarseMeshManager manager;
	// Eight vertices fill a block of key 1; nine exceed it by one.
	auto small = coarseGeom(8, 8), large = coarseGeom(9, 9);
	const uint64 id = manager.addCoarseMesh(*small);
	// After two geometries too big for the block, each id is wrong in one part: the low bits 7 and
	// 2 name keys without a pass, and primitive block 5 and vertex block 3 are not in use. The
	// small mesh has to stay in place throughout, so that the last cases still find pass 1.
	const struct
	{
		std::function<void()> misuse;
		const char *text;
	} cases[] = {
	    {[&] { manager.setCoarseMeshColor(id, *large, CRGBA(1, 2, 3, 4)); }, "nbVSrc<=VBlockSize"},
	    {[&] { manager.setCoarseMeshMatrix(id, *large, CMatrix::Identity); }, "nbVSrc<=VBlockSize"},
	    {[&] { manager.removeCoarseMesh(id | 0x7); }, "ite!=_RenderPass.end()"},
	    {[&] { manager.setCoarseMeshColor(2, *small, CRGBA(1, 2, 3, 4)); }, "ite!=_RenderPass.end()"},
	    {[&] { manager.removeCoarseMesh(id | 0x0000000500000000ull); }, "ite!=PrimitiveBlockInfoList.end()"},
	    {[&] { manager.removeCoarseMesh(0x0003000000000001ull); }, "ite!=MeshIdList.end()"},
	};
	for (const auto &c : cases)
	{
		// Cleared per case, so the line checked below comes from this call.
		asserts.Lines.clear();
		c.misuse();
		// Exactly one line also shows that no second check failed in the same call.
		ASSERT_EQ(asserts.Lines.size(), 1u) << c.text;
		EXPECT_EQ(asserts.Lines[0].Text, std::string("\"") + c.text + "\" \n");
	}
	// The count comes from the table, so a new case needs no change here.
	expectAssertions(sizeof(cases) / sizeof(cases[0]));
}

} // namespace
} // namespace KVTEST
