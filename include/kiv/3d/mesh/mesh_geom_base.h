/// The interface shared by the plain and the progressive mesh geometries. Shapes draw, clip and count triangles
/// through it, and the mesh block manager batches the instances of small static geometries through its block
/// operations: begin once per geometry, then per instance an activation and the passes, then end.
///
/// A geometry enters a block manager at its first queued instance and may get room in one of its vertex heaps; it
/// keeps that room until it dies, when the destructor gives it back.
#pragma once

#include "kiv/misc/aabbox.h"
#include "kiv/misc/stream.h"
#include "kiv/misc/types.h"

#include <vector>

namespace KVMISC
{
class CMatrix;
class CPlane;
} // namespace KVMISC

namespace KV3D
{
using namespace KVMISC;

class CMeshBaseInstance;
class CMeshBlockManager;
class CRenderTrav;
class CScene;
class CTransformShape;
class IDriver;

/// What the block operations draw with.
struct CMeshBlockRenderContext
{
	IDriver *TargetDriver = nullptr;
	CScene *OwnerScene = nullptr;
	CRenderTrav *RenderTraversal = nullptr;
	/// The geometry's vertices are in the active vertex heap.
	bool ThroughHeap = false;
};

class IMeshGeom : public IStreamable
{
public:
	IMeshGeom() = default;
	IMeshGeom(const IMeshGeom &) = delete;
	IMeshGeom &operator=(const IMeshGeom &) = delete;
	/// Gives back the heap room the geometry holds.
	~IMeshGeom() override;

	virtual void prepareInstance(CMeshBaseInstance *instance) = 0;
	/// False when the geometry is surely outside the planes (world space) once moved by worldMatrix.
	virtual bool clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix);
	virtual void render(IDriver *driver, CTransformShape *instance, float polygonCount, uint32 renderFlags,
	                    float globalAlpha) = 0;
	virtual void renderSkinned(CTransformShape *instance, float alpha) = 0;
	virtual float getNumTriangles(float distance) = 0;
	[[nodiscard]] virtual const CAxisBoxExt &getBoundingBox() const = 0;

	// Block rendering.
	[[nodiscard]] virtual bool canRenderInMeshBlock() const = 0;
	[[nodiscard]] virtual bool isSortedPerMaterial() const = 0;
	[[nodiscard]] virtual uint32 getBlockPassCount() const = 0;
	virtual void beginBlock(CMeshBlockRenderContext &context) = 0;
	virtual void activateBlockInstance(CMeshBlockRenderContext &context, CMeshBaseInstance *instance,
	                                   float polygonCount) = 0;
	virtual void renderBlockPass(CMeshBlockRenderContext &context, CMeshBaseInstance *instance, float polygonCount,
	                             uint32 pass) = 0;
	virtual void endBlock(CMeshBlockRenderContext &context) = 0;
	/// The vertex format and count to place in a heap; false when the geometry does not go into heaps.
	virtual bool getHeapInfo(uint32 &vertexFormat, uint32 &numVertices);
	/// Copies the vertices to dst and makes the index lists shifted by firstVertex.
	virtual void fillHeapVertices(uint8 *dst, uint32 firstVertex);

private:
	friend class CMeshBlockManager;

	/// The last instance record queued for this geometry, head of its list; -1 when not queued.
	sint32 _FirstQueuedInstance = -1;
	CMeshBlockManager *_MeshBlockManager = nullptr;
	/// Heap block in the low 8 bits, slot in that block's geometries above; 0 = no heap room.
	uint32 _MeshVBHeapId = 0;
	uint32 _MeshVBHeapFirstVertex = 0;
};

} // namespace KV3D
