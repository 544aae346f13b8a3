/// Vertex slots of micro-vegetation in one vertex buffer of one layout (lit: type 0, for render passes 0 and 1;
/// unlit: type 1, for passes 2, 3 and 4). A software `CVertexBuffer` holds the authoritative copy; when the driver
/// offers hard buffers and the allocator has a non-zero hard maximum, a hard buffer mirrors it and written vertices
/// are flushed into the mirror while it is locked. The vegetation manager owns four: hard and software per layout.
#pragma once

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/misc/types.h"

#include <vector>

namespace KV3D
{

using namespace KVMISC;

class CVegetationVBAllocator
{
public:
	enum TLayout : uint32
	{
		Lit = 0,
		Unlit = 1,
	};

	CVegetationVBAllocator();
	~CVegetationVBAllocator();
	CVegetationVBAllocator(const CVegetationVBAllocator &) = delete;
	CVegetationVBAllocator &operator=(const CVegetationVBAllocator &) = delete;

	void setType(uint32 type, uint32 hardMaximum);
	void setupFormat();
	void bindDriver(IDriver *driver);
	[[nodiscard]] uint32 allocVertex();
	void freeVertex(uint32 id);
	[[nodiscard]] uint8 *vertexPointer(uint32 id);
	void flushVertex(uint32 id);
	void lockBuffer();
	void unlockBuffer();
	[[nodiscard]] bool bufferLocked() const { return _BufferLocked; }
	void activate();
	[[nodiscard]] uint32 usedVertexCount() const;
	[[nodiscard]] bool wouldExceedHardCapacity(uint32 n) const;
	[[nodiscard]] CVertexBuffer &getSoftwareVertexBuffer() { return _VB; }
	/// The hard mirror, null when the software buffer is drawn.
	[[nodiscard]] IVertexBufferHard *getHardBuffer() const { return _VBHard; }
	[[nodiscard]] uint32 getNumVerticesAllocated() const { return _NumVerticesAllocated; }
	void reset();

private:
	/// Sets both buffers to n vertices; the hard one is recreated from the software copy.
	void resizeBuffers(uint32 n);
	void releaseHardBuffer();

	struct CVertexInfo
	{
		bool Free = true;
	};

	uint32 _Type = Unlit;
	std::vector<uint32> _FreeIds;
	std::vector<CVertexInfo> _VertexInfos;
	uint32 _NumVerticesAllocated = 0;
	CVertexBuffer _VB;
	IDriver *_Driver = nullptr;
	bool _HardUsable = false;
	IVertexBufferHard *_VBHard = nullptr;
	bool _BufferLocked = false;
	uint8 *_LockedAddress = nullptr;
	uint32 _HardMaximum = 0;
};

} // namespace KV3D
