/*
 * Collects the mesh instances to draw in a frame and draws them grouped by vertex buffer, then by
 * geometry. Block 0 has no heap and serves geometries that draw from their own buffer; each later
 * block owns a heap for one vertex format. The first time a geometry is queued it is offered room
 * in the heap of its format. Its queued instances form a list linked by index through the block's
 * queue, which drawQueues renders and then empties.
 */
#include "kiv/3d/mesh/mesh_block_manager.h"

#include "kiv/3d/driver/vertex_buffer_heap.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

namespace
{

/// Room reserved for one frame's queues of a block, so that queuing rarely allocates.
constexpr size_t QueueReserve = 100;

} // namespace

CMeshHeapBlock::CMeshHeapBlock()
{
	QueuedInstances.reserve(QueueReserve);
	QueuedGeoms.reserve(QueueReserve);
}

CMeshHeapBlock::~CMeshHeapBlock() = default;

CMeshBlockManager::CMeshBlockManager()
{
	_HeapBlocks.push_back(std::make_unique<CMeshHeapBlock>());
}

CMeshBlockManager::~CMeshBlockManager()
{
	// Also zeroes the heap id of geometries still placed, so that their destructors do not call
	// back into this manager.
	releaseVBHeaps();
}

void CMeshBlockManager::queueInstance(IMeshGeom *geom, CMeshBaseInstance *instance, float polygonCount)
{
	// Room is asked for only here, on the first queuing; a geometry that gets none stays in block
	// 0 afterwards.
	if (!geom->_MeshBlockManager)
	{
		geom->_MeshBlockManager = this;
		allocateHeapSpace(geom);
	}
	const uint32 blockId = geom->_MeshVBHeapId & 0xFF;
	CMeshHeapBlock &block = *_HeapBlocks[blockId < _HeapBlocks.size() ? blockId : 0];
	if (geom->_FirstQueuedInstance == -1)
		block.QueuedGeoms.push_back(geom);
	// The new entry points to the former head, so the list runs from last queued to first. Three
	// instances of one geometry at indices 0, 1 and 2 get Next -1, 0 and 1, and the head ends at
	// 2.
	block.QueuedInstances.push_back({geom, instance, polygonCount, geom->_FirstQueuedInstance});
	geom->_FirstQueuedInstance = sint32(block.QueuedInstances.size() - 1);
}

// The index must fit the low 8 bits of a heap id. Adding a second block for a format sends later
// allocations to the new one.
uint32 CMeshBlockManager::addHeapBlock(uint32 vertexFormat, std::unique_ptr<CVertexBufferHeap> heap)
{
	const uint32 index = uint32(_HeapBlocks.size());
	auto block = std::make_unique<CMeshHeapBlock>();
	block->Heap = std::move(heap);
	_HeapBlocks.push_back(std::move(block));
	_BlockByVertexFormat[vertexFormat] = index;
	return index;
}

void CMeshBlockManager::allocateHeapSpace(IMeshGeom *geom)
{
	uint32 vertexFormat = 0, numVertices = 0;
	if (!geom->getHeapInfo(vertexFormat, numVertices) || numVertices == 0)
		return;
	const auto found = _BlockByVertexFormat.find(vertexFormat);
	if (found == _BlockByVertexFormat.end())
		return;
	const uint32 blockId = found->second;
	CMeshHeapBlock &block = *_HeapBlocks[blockId];
	if (!block.Heap || !block.Heap->enabled())
		return;
	uint32 firstVertex = 0;
	if (!block.Heap->allocate(numVertices, firstVertex))
		return; // a full heap: the geometry stays in block 0 and draws from its own buffer

	uint32 slot;
	if (!block.FreeSlots.empty())
	{
		slot = block.FreeSlots.back();
		block.FreeSlots.pop_back();
		block.AllocatedMeshGeoms[slot] = geom;
	}
	else
	{
		slot = uint32(block.AllocatedMeshGeoms.size());
		block.AllocatedMeshGeoms.push_back(geom);
	}
	geom->_MeshVBHeapFirstVertex = firstVertex;
	// The low byte holds the block and the rest the slot: block 2 and slot 3 give 770, where 770 &
	// 0xFF is 2 and 770 >> 8 is 3. Heap blocks start at 1, so the id of a placed geometry is not
	// 0, the value that means no heap space.
	geom->_MeshVBHeapId = blockId + 256 * slot;

	uint8 *dst = block.Heap->lock(firstVertex);
	geom->fillHeapVertices(dst, firstVertex);
	block.Heap->unlock();
}

void CMeshBlockManager::releaseHeapSpace(IMeshGeom *mesh)
{
	kvassert(mesh->_MeshVBHeapId);
	if (!mesh->_MeshVBHeapId)
		return;
	const uint32 blockId = mesh->_MeshVBHeapId & 0xFF;
	if (blockId >= _HeapBlocks.size())
		return;
	CMeshHeapBlock *vbHeapBlock = _HeapBlocks[blockId].get();
	if (vbHeapBlock->Heap)
		vbHeapBlock->Heap->free(mesh->_MeshVBHeapFirstVertex);
	const uint32 meshId = mesh->_MeshVBHeapId >> 8;
	kvassertAs(meshId < vbHeapBlock->AllocatedMeshGeoms.size(), "meshId<vbHeapBlock->AllocatedMeshGeoms.size()");
	if (meshId < vbHeapBlock->AllocatedMeshGeoms.size())
	{
		// The slot is emptied rather than erased, because the ids of other geometries hold their
		// slot numbers. allocateHeapSpace hands it out again from FreeSlots.
		vbHeapBlock->AllocatedMeshGeoms[meshId] = nullptr;
		vbHeapBlock->FreeSlots.push_back(meshId);
	}
	mesh->_MeshVBHeapId = 0;
	mesh->_MeshVBHeapFirstVertex = 0;
}

void CMeshBlockManager::releaseVBHeaps()
{
	for (size_t b = 1; b < _HeapBlocks.size(); ++b)
	{
		CMeshHeapBlock *hb = _HeapBlocks[b].get();
		for (size_t i = 0; i < hb->AllocatedMeshGeoms.size(); ++i)
		{
			if (hb->AllocatedMeshGeoms[i])
				releaseHeapSpace(hb->AllocatedMeshGeoms[i]);
			kvassertAs(hb->AllocatedMeshGeoms[i] == NULL, "hb->AllocatedMeshGeoms[i] == NULL");
		}
	}
	// Drops the heaps only after the loop, since releasing a geometry gives its range back to its
	// heap.
	_HeapBlocks.resize(1);
	_BlockByVertexFormat.clear();
}

void CMeshBlockManager::renderGeomInstances(IMeshGeom *geom, CMeshHeapBlock &block)
{
	geom->beginBlock(_RenderContext);
	const uint32 passes = geom->getBlockPassCount();
	// Sorted per material, a pass is drawn for all instances before the next pass starts, which
	// activates every instance once per pass. Otherwise an instance is activated once and draws
	// all its passes: 3 instances with 2 passes take 3 activations instead of 6.
	if (geom->isSortedPerMaterial())
	{
		for (uint32 pass = 0; pass < passes; ++pass)
			for (sint32 i = geom->_FirstQueuedInstance; i != -1; i = block.QueuedInstances[size_t(i)].Next)
			{
				const CQueuedInstance &queued = block.QueuedInstances[size_t(i)];
				geom->activateBlockInstance(_RenderContext, queued.Instance, queued.Polygons);
				geom->renderBlockPass(_RenderContext, queued.Instance, queued.Polygons, pass);
			}
	}
	else
	{
		for (sint32 i = geom->_FirstQueuedInstance; i != -1; i = block.QueuedInstances[size_t(i)].Next)
		{
			const CQueuedInstance &queued = block.QueuedInstances[size_t(i)];
			geom->activateBlockInstance(_RenderContext, queued.Instance, queued.Polygons);
			for (uint32 pass = 0; pass < passes; ++pass)
				geom->renderBlockPass(_RenderContext, queued.Instance, queued.Polygons, pass);
		}
	}
	geom->endBlock(_RenderContext);
}

void CMeshBlockManager::drawQueues(IDriver *drv, CScene *scene, CRenderTrav *renderTrav)
{
	kvassertAs(drv && scene && renderTrav, "drv && scene && renderTrav");
	_RenderContext.TargetDriver = drv;
	_RenderContext.OwnerScene = scene;
	_RenderContext.RenderTraversal = renderTrav;
	for (size_t b = 0; b < _HeapBlocks.size(); ++b)
	{
		CMeshHeapBlock &block = *_HeapBlocks[b];
		if (b > 0 && block.Heap && block.Heap->enabled())
			block.Heap->activate();
		_RenderContext.ThroughHeap = b > 0;
		for (IMeshGeom *geom : block.QueuedGeoms)
			renderGeomInstances(geom, block);
	}
	// The heads must go back to -1 along with the queues: a head left over would index a cleared
	// queue and keep its geometry out of QueuedGeoms.
	for (auto &block : _HeapBlocks)
	{
		for (IMeshGeom *geom : block->QueuedGeoms)
			geom->_FirstQueuedInstance = -1;
		block->QueuedGeoms.clear();
		block->QueuedInstances.clear();
	}
}

} // namespace KV3D
