#include "kiv/3d/mesh/coarse_mesh_manager.h"

#include "mesh_fixtures.h"

#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/misc/matrix.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <cmath>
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
	const auto at = [&](uint32 i) { return corner(i % n, CVector::K, float(i % n), 0.5f); };
	for (uint32 i = 0; i < t; ++i)
		build.Faces.push_back(face(at(i), at(i + 1), at(i + 2)));
	auto geom = std::make_unique<CMeshGeom>();
	geom->build(build, 1);
	return geom;
}

uint32 blockOf(uint64 id)
{
	return uint32(id >> 48);
}
uint32 primitiveBlockOf(uint64 id)
{
	return uint32(id >> 32) & 0xffff;
}

TEST(CoarseMeshManager, KeysAreEighthsOfTheVertexCountRoundedUp)
{
	const struct
	{
		uint32 vertices, key;
	} cases[] = {{3, 1}, {5, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
	for (const auto &[vertices, key] : cases)
	{
		CCoarseMeshManager manager;
		auto geom = coarseGeom(vertices, vertices);
		ASSERT_EQ(geom->getVertexBuffer().getNumVertices(), vertices);
		const uint64 id = manager.addCoarseMesh(*geom);
		EXPECT_EQ(uint32(id), key) << vertices;
		EXPECT_EQ(id >> 32, 0u) << "the first mesh takes vertex block 0 of primitive block 0";
		EXPECT_EQ(manager.getRenderPasses().at(key).VBlockSize, key * 8);
	}
}

TEST(CoarseMeshManager, CopiesPositionsAndUVsInWhiteThenPlacesAndColoursThem)
{
	CCoarseMeshManager manager;
	auto first = coarseGeom(5, 3);
	auto second = coarseGeom(8, 6);
	manager.addCoarseMesh(*first);
	const uint64 id = manager.addCoarseMesh(*second);
	EXPECT_EQ(blockOf(id), 1u);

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
	ASSERT_EQ(primitives.Primitives.getNumTriangles(), 9u);
	const uint32 *src = second->getRenderPassPrimitiveBlock(0, 0).getTriangleData();
	for (uint32 i = 0; i < 18; ++i)
		EXPECT_EQ(primitives.Primitives.getTriangleData()[9 + i], src[i] + 8) << i;
}

TEST(CoarseMeshManager, RemovingReusesTheBlockAndClosesTheTriangleGap)
{
	CCoarseMeshManager manager;
	auto a = coarseGeom(6, 2);
	auto b = coarseGeom(6, 4);
	const uint64 idA = manager.addCoarseMesh(*a);
	const uint64 idB = manager.addCoarseMesh(*b);
	const CCoarseRenderPass &pass = manager.getRenderPasses().at(1);
	const std::vector<uint32> bTriangles(pass.PrimitiveBlockInfoList.front().Primitives.getTriangleData() + 6,
	                                     pass.PrimitiveBlockInfoList.front().Primitives.getTriangleData() + 18);

	manager.removeCoarseMesh(idA);
	const CCoarsePrimitiveBlock &primitives = pass.PrimitiveBlockInfoList.front();
	ASSERT_EQ(primitives.Primitives.getNumTriangles(), 4u);
	EXPECT_EQ(
	    std::vector<uint32>(primitives.Primitives.getTriangleData(), primitives.Primitives.getTriangleData() + 12),
	    bTriangles);
	ASSERT_EQ(primitives.MeshIdList.size(), 1u);
	EXPECT_EQ(primitives.MeshIdList.front().Offset, 0u);
	EXPECT_EQ(primitives.MeshIdList.front().MeshId, blockOf(idB));

	const uint64 again = manager.addCoarseMesh(*a);
	EXPECT_EQ(blockOf(again), blockOf(idA)) << "the freed vertex block is reused";
	EXPECT_EQ(pass.VBuffer.getNumVertices(), 16u);
}

TEST(CoarseMeshManager, FullPrimitiveBlocksOpenANewOne)
{
	CCoarseMeshManager manager;
	auto a = coarseGeom(8, 60);
	auto b = coarseGeom(8, 60);
	EXPECT_EQ(primitiveBlockOf(manager.addCoarseMesh(*a)), 0u);
	const uint64 id = manager.addCoarseMesh(*b);
	EXPECT_EQ(primitiveBlockOf(id), 1u);
	EXPECT_EQ(blockOf(id), 1u);
}

TEST(CoarseMeshManager, MeshesThatCannotBePlacedGetAllOnesAndCostNothing)
{
	CCoarseMeshManager manager;
	auto big = coarseGeom(8, 101);
	for (int attempt = 0; attempt < 3; ++attempt)
		EXPECT_EQ(manager.addCoarseMesh(*big), CCoarseMeshManager::InvalidId);
	const CCoarseRenderPass &pass = manager.getRenderPasses().at(1);
	EXPECT_EQ(pass.VBuffer.getNumVertices(), 0u);
	EXPECT_TRUE(pass.PrimitiveBlockInfoList.empty());

	CMeshGeom empty;
	EXPECT_EQ(manager.addCoarseMesh(empty), CCoarseMeshManager::InvalidId);
}

TEST(CoarseMeshManager, DrawsEachVertexBlockWithItsPrimitiveBlocksAtTheOrigin)
{
	CCoarseMeshManager manager;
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
	moved.setTranslation(CVector(1, 2, 3));
	driver.setModelMatrix(moved);
	manager.render(driver);
	// Keys 1 and 2, in that order: the 5-vertex mesh's 3 triangles, then the 12-vertex mesh's 10.
	ASSERT_EQ(driver.Draws.size(), 2u);
	EXPECT_EQ(driver.Draws[0].Triangles.size(), 9u);
	EXPECT_EQ(driver.Draws[0].NumVertices, manager.getRenderPasses().at(1).VBuffer.getNumVertices());
	EXPECT_EQ(driver.Draws[1].Triangles.size(), 30u);
	EXPECT_EQ(driver.Draws[1].NumVertices, manager.getRenderPasses().at(2).VBuffer.getNumVertices());
	EXPECT_EQ(driver.Draws[1].Material.getStageTexture(0), manager.getTexture());
	for (const auto &draw : driver.Draws)
		EXPECT_EQ(draw.ModelMatrix.getPos(), CVector::Null);
}

} // namespace
} // namespace KVTEST
