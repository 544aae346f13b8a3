/// Batches, for one frame, the instances of small static geometries so that each geometry is set up once and drawn
/// pass by pass for all its instances. Geometries of one vertex format may share a vertex heap, so that one buffer
/// activation serves them all; block 0 holds the geometries without heap room and has no heap.
///
/// Queuing costs two vector appends per instance: the instances of one geometry are threaded through `Next` indexes,
/// from the last queued to the first.
#pragma once

#include "kiv/3d/mesh/mesh_geom_base.h"

#include <map>
#include <memory>
#include <vector>

namespace KV3D
{

class CVertexBufferHeap;

struct CQueuedInstance
{
	IMeshGeom *Geom = nullptr;
	CMeshBaseInstance *Instance = nullptr;
	float Polygons = 0.f;
	/// The previous record of the same geometry; -1 at the end of its list.
	sint32 Next = -1;
};

struct CMeshHeapBlock
{
	CMeshHeapBlock();
	~CMeshHeapBlock();

	std::vector<CQueuedInstance> QueuedInstances;
	std::vector<IMeshGeom *> QueuedGeoms;
	/// Null for block 0.
	std::unique_ptr<CVertexBufferHeap> Heap;
	/// Geometries holding room in the heap, by slot; null marks a free slot.
	std::vector<IMeshGeom *> AllocatedMeshGeoms;
	std::vector<uint32> FreeSlots;
};

class CMeshBlockManager
{
public:
	/// Starts with block 0 only.
	CMeshBlockManager();
	/// Gives every geometry's heap room back first.
	~CMeshBlockManager();
	CMeshBlockManager(const CMeshBlockManager &) = delete;
	CMeshBlockManager &operator=(const CMeshBlockManager &) = delete;

	/// Called by the render observer for a model whose shape offers a geometry for block rendering.
	void queueInstance(IMeshGeom *geom, CMeshBaseInstance *instance, float polygonCount);
	/// Draws every queue, block 0 first, and empties them.
	void drawQueues(IDriver *driver, CScene *scene, CRenderTrav *renderTrav);

	/// Makes a heap block for the geometries of one vertex format; the manager owns the heap. Answers its index.
	uint32 addHeapBlock(uint32 vertexFormat, std::unique_ptr<CVertexBufferHeap> heap);
	/// Every geometry still holding heap room gives it back; only block 0 remains.
	void releaseVBHeaps();

	void allocateHeapSpace(IMeshGeom *geom);
	void releaseHeapSpace(IMeshGeom *geom);

	[[nodiscard]] uint32 getNumHeapBlocks() const { return uint32(_HeapBlocks.size()); }
	[[nodiscard]] const CMeshHeapBlock &getHeapBlock(uint32 index) const { return *_HeapBlocks[index]; }

private:
	/// Draws every queued instance of one geometry, all its passes, in queue order.
	void renderGeomInstances(IMeshGeom *geom, CMeshHeapBlock &block);

	std::map<uint32, uint32> _BlockByVertexFormat;
	std::vector<std::unique_ptr<CMeshHeapBlock>> _HeapBlocks;
	CMeshBlockRenderContext _RenderContext;
};

} // namespace KV3D
