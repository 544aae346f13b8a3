/// Lets many small meshes of one vertex format share one large vertex buffer: each mesh gets a contiguous range of
/// vertices, named by the index of its first vertex and carved out by a best-fit heap allocator. The buffer is the
/// driver's hard buffer when the driver makes one, else an in-memory `CVertexBuffer`.
///
/// Calling order for one mesh: allocate, lock(indexStart), write the vertices, unlock; later free(indexStart).
/// The heap drops its hard buffer through the driver it was set up with, which must outlive the heap (or the heap
/// must be released first). Every operation but init, release and enabled needs an enabled heap.
#pragma once

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/misc/heap_memory.h"
#include "kiv/misc/types.h"

namespace KV3D
{

class IDriver;
class IVertexBufferHard;

class CVertexBufferHeap
{
public:
	CVertexBufferHeap() = default;
	CVertexBufferHeap(const CVertexBufferHeap &) = delete;
	CVertexBufferHeap &operator=(const CVertexBufferHeap &) = delete;
	~CVertexBufferHeap() { release(); }

	/// Binds the heap to a driver with room for maxVertices vertices of that format, in a hard buffer when the
	/// driver gives one. False, and the heap stays disabled, when the format or the room is empty.
	bool init(IDriver *driver, uint32 vertexFormat, uint32 maxVertices);
	/// Drops the buffer and disables the heap; every range is forgotten.
	void release();

	[[nodiscard]] bool enabled() const { return _Enabled; }
	[[nodiscard]] IDriver *getDriver() const { return _Driver; }
	[[nodiscard]] uint32 getVertexFormat() const { return _VertexFormat; }
	[[nodiscard]] uint32 getVertexSize() const { return _VertexSize; }
	[[nodiscard]] uint32 getMaxVertices() const { return _MaxVertices; }
	[[nodiscard]] bool isHardMode() const { return _HardMode; }
	/// The heap's buffer becomes the driver's vertex source.
	void activate();

	/// False when no free range is large enough; indexStart is then left alone.
	bool allocate(uint32 numVertices, uint32 &indexStart);
	void free(uint32 indexStart);
	/// The address of vertex indexStart, ready to be written until unlock.
	[[nodiscard]] uint8 *lock(uint32 indexStart);
	void unlock();

private:
	IDriver *_Driver = nullptr;
	IVertexBufferHard *_HardBuffer = nullptr;
	CVertexBuffer _SoftBuffer;
	CHeapMemory _HeapManager;
	uint8 *_HeapStart = nullptr;
	bool _Enabled = false;
	bool _HardMode = false;
	uint32 _VertexFormat = 0;
	uint32 _VertexSize = 0;
	uint32 _MaxVertices = 0;
};

} // namespace KV3D
