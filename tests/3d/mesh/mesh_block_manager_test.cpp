#include "kiv/3d/mesh/mesh_block_manager.h"

#include "kiv/3d/driver/vertex_buffer_heap.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "mesh_fixtures.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KV3D;
using namespace KVTEST;

namespace
{

constexpr uint32 GridFormat = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag;

std::unique_ptr<CMeshGeom> gridGeom(uint32 w, uint32 h)
{
	CMeshBuildData build = gridBuild(w, h);
	auto geom = std::make_unique<CMeshGeom>();
	geom->build(build, 1);
	return geom;
}

} // namespace

TEST(MeshBlockManager, GeometriesGoToTheHeapOfTheirFormatAndGiveItBack)
{
	CRecordingDriver driver;
	driver.Caps.VertexBufferHard = false; // the heap works in a plain buffer
	CMeshBlockManager manager;
	auto heap = std::make_unique<CVertexBufferHeap>();
	ASSERT_TRUE(heap->init(&driver, GridFormat, 20));
	CVertexBufferHeap *rawHeap = heap.get();
	EXPECT_EQ(manager.addHeapBlock(GridFormat, std::move(heap)), 1u);

	// 9 vertices each: two fit in the 20 of the heap, the third stays in block 0.
	auto a = gridGeom(2, 2), b = gridGeom(2, 2), c = gridGeom(2, 2);
	auto other = std::make_unique<CMeshGeom>(); // another format: no heap block for it
	CMeshBuildData plain = gridBuild(1, 1);
	plain.FormatFlags = CVertexBuffer::PositionFlag;
	other->build(plain, 1);
	for (IMeshGeom *g : {static_cast<IMeshGeom *>(a.get()), static_cast<IMeshGeom *>(b.get()),
	                     static_cast<IMeshGeom *>(c.get()), static_cast<IMeshGeom *>(other.get())})
		manager.queueInstance(g, nullptr, 0);
	EXPECT_EQ(manager.getHeapBlock(1).QueuedGeoms.size(), 2u);
	EXPECT_EQ(manager.getHeapBlock(0).QueuedGeoms.size(), 2u);
	ASSERT_EQ(manager.getHeapBlock(1).AllocatedMeshGeoms.size(), 2u);

	// b's vertices sit in the heap after a's, and its index lists are shifted by its first vertex.
	const CRenderPrimitiveBlock &shifted = b->getMatrixBlock(0).RenderPasses[0].HeapPrimitives;
	const CRenderPrimitiveBlock &own = b->getRenderPassPrimitiveBlock(0, 0);
	ASSERT_EQ(shifted.getNumTriangles(), own.getNumTriangles());
	EXPECT_EQ(shifted.getTriangleData()[0], own.getTriangleData()[0] + 9);
	const uint8 *heapVertex = rawHeap->lock(9);
	EXPECT_EQ(0,
	          std::memcmp(heapVertex, b->getVertexBuffer().getVertexData(), 9 * b->getVertexBuffer().getVertexSize()));
	rawHeap->unlock();

	// a dies and gives its room and slot back; the next geometry takes both.
	a.reset();
	EXPECT_EQ(manager.getHeapBlock(1).AllocatedMeshGeoms[0], nullptr);
	EXPECT_EQ(manager.getHeapBlock(1).FreeSlots, std::vector<uint32>{0});
	auto d = gridGeom(2, 2);
	manager.allocateHeapSpace(d.get());
	EXPECT_EQ(manager.getHeapBlock(1).AllocatedMeshGeoms[0], d.get());
	EXPECT_TRUE(manager.getHeapBlock(1).FreeSlots.empty());
	EXPECT_EQ(d->getMatrixBlock(0).RenderPasses[0].HeapPrimitives.getTriangleData()[0],
	          d->getRenderPassPrimitiveBlock(0, 0).getTriangleData()[0]);

	manager.releaseHeaps();
	EXPECT_EQ(manager.getNumHeapBlocks(), 1u);
	b.reset();
	d.reset();
}
