/// The vertex memory of the landscape's three draw layers: Far0 (patches in far mode), Far1 (the fading layer
/// toward the next far level) and Tile (the tile passes near the refine centre). Each `CTerrainVBAllocator` hands out
/// vertex slots by id, grows its buffer in large steps when it runs out, keeps the vertices in a driver hard buffer
/// when the driver gives one (else in a software `CVertexBuffer`), and owns the vertex programs that run the
/// geomorph and the far fade on the card. `CTerrainFarVBInfo` and `CTerrainNearVBInfo` describe a locked buffer to
/// the code that fills it.
///
/// The landscape owns one allocator per layer; the allocator owns its buffers and programs and holds the driver.
#pragma once

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/driver/vertex_program.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/types.h"

#include <memory>
#include <vector>

namespace KV3D
{

using namespace KVMISC;

/// A locked Far0 or Far1 buffer. The pointers address the values of vertex 0; offsets are in bytes in a vertex.
struct CTerrainFarVBInfo
{
	uint16 VertexFormat = 0;
	uint32 VertexSize = 0;
	uint32 NumVertices = 0;
	uint8 *VertexPointer = nullptr;
	uint8 *TexCoordPointer0 = nullptr;
	uint8 *TexCoordPointer1 = nullptr;
	uint8 *ColorPointer = nullptr;
	uint32 TexCoordOff0 = 0;
	uint32 TexCoordOff1 = 0;
	uint32 ColorOff = 0;
	/// With vertex programs: (GeomFactor, MaxNearLimit), EndPos - StartPos, (TransitionSqrMin, OOTransitionSqrDelta).
	uint8 *GeomInfoPointer = nullptr;
	uint8 *DeltaPosPointer = nullptr;
	uint8 *AlphaInfoPointer = nullptr;
	uint32 GeomInfoOff = 0;
	uint32 DeltaPosOff = 0;
	uint32 AlphaInfoOff = 0;

	void describeBuffer(CVertexBuffer &vb, bool withVertexProgram);
	void describeHardBuffer(IVertexBufferHard &vbHard, uint8 *data, bool withVertexProgram);
};

/// A locked Tile buffer.
struct CTerrainNearVBInfo
{
	uint16 VertexFormat = 0;
	uint32 VertexSize = 0;
	uint32 NumVertices = 0;
	uint8 *VertexPointer = nullptr;
	uint8 *TexCoordPointer0 = nullptr;
	uint8 *TexCoordPointer1 = nullptr;
	uint8 *TexCoordPointer2 = nullptr;
	uint32 TexCoordOff0 = 0;
	uint32 TexCoordOff1 = 0;
	uint32 TexCoordOff2 = 0;
	uint8 *GeomInfoPointer = nullptr;
	uint8 *DeltaPosPointer = nullptr;
	uint32 GeomInfoOff = 0;
	uint32 DeltaPosOff = 0;

	void describeBuffer(CVertexBuffer &vb, bool withVertexProgram);
	void describeHardBuffer(IVertexBufferHard &vbHard, uint8 *data, bool withVertexProgram);
};

class CTerrainVBAllocator
{
public:
	enum TType : uint32
	{
		Far0 = 0,
		Far1 = 1,
		Tile = 2,
	};
	/// The first growth, then every later one.
	static constexpr uint32 FirstGrowth = 4048;
	static constexpr uint32 NextGrowth = 1024;
	/// No hard buffer is asked for above this many vertices.
	static constexpr uint32 MaxHardVertices = 40000;

	explicit CTerrainVBAllocator(TType type);
	~CTerrainVBAllocator();
	CTerrainVBAllocator(const CTerrainVBAllocator &) = delete;
	CTerrainVBAllocator &operator=(const CTerrainVBAllocator &) = delete;

	/// Makes driver current; a new driver drops the buffer and the programs and builds them again for it.
	void setDriver(IDriver *driver);
	/// Forgets everything, the driver too.
	void clear();

	[[nodiscard]] uint32 allocateVertex();
	void deleteVertex(uint32 vid);

	void lockBuffer(CTerrainFarVBInfo &farInfo);
	void lockBuffer(CTerrainNearVBInfo &nearInfo);
	void unlockBuffer();
	[[nodiscard]] bool bufferLocked() const { return _BufferLocked; }

	/// The buffer was re-created since the flag was last cleared: every vertex must be filled again.
	[[nodiscard]] bool reallocationOccurs() const { return _ReallocationOccurs; }
	void clearReallocationFlag() { _ReallocationOccurs = false; }

	/// Activates vertex program vpId (when the allocator has one) and the buffer.
	void activate(uint vpId);

	[[nodiscard]] TType getType() const { return _Type; }
	[[nodiscard]] uint32 getNumVerticesAllocated() const { return _NumVerticesAllocated; }
	[[nodiscard]] bool hasVertexProgram() const { return _VertexProgram[0] != nullptr; }
	[[nodiscard]] bool hasHardBuffer() const { return _VBHard != nullptr; }
	[[nodiscard]] bool isHardAllowed() const { return _HardAllowed; }
	[[nodiscard]] const CVertexBuffer &getSoftwareBuffer() const { return _VB; }
	[[nodiscard]] const CVertexProgram *getVertexProgram(uint i) const { return _VertexProgram[i].get(); }

	/// The texts of the vertex programs: program 0 of a type, and the Tile's program 1, which takes the first
	/// texture coordinates from the third set.
	[[nodiscard]] static std::string vertexProgramText(TType type, uint vpId);

private:
	struct CVertexInfo
	{
		bool Free = true;
	};

	TType _Type;
	bool _ReallocationOccurs = false;
	std::vector<uint32> _FreeIds;
	std::vector<CVertexInfo> _VertexInfos;
	uint32 _NumVerticesAllocated = 0;
	IDriver *_Driver = nullptr;
	bool _HardAllowed = false;
	CVertexBuffer _VB;
	IVertexBufferHard *_VBHard = nullptr;
	bool _BufferLocked = false;
	std::unique_ptr<CVertexProgram> _VertexProgram[2];

	void reallocateBuffer(uint32 numVertices);
	void deleteBuffer();
	void setupVertexFormat(bool withVertexProgram);
};

} // namespace KV3D
