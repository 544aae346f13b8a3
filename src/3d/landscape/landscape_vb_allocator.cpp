#include "kiv/3d/landscape/landscape_vb_allocator.h"

#include "kiv/misc/debug.h"

namespace KV3D
{

CTerrainVBAllocator::CTerrainVBAllocator(TType type) : _Type(type)
{
	_FreeIds.reserve(1024);
}

CTerrainVBAllocator::~CTerrainVBAllocator()
{
	clear();
}

void CTerrainVBAllocator::clear()
{
	_FreeIds.clear();
	_VertexInfos.clear();
	_NumVerticesAllocated = 0;
	deleteBuffer();
	_VertexProgram[0].reset();
	_VertexProgram[1].reset();
	_ReallocationOccurs = false;
	_Driver = nullptr;
	_HardAllowed = false;
}

void CTerrainVBAllocator::unlockBuffer()
{
	if (!_BufferLocked)
		return;
	if (_VBHard)
		_VBHard->unlock();
	_BufferLocked = false;
}

void CTerrainVBAllocator::deleteBuffer()
{
	unlockBuffer();
	if (_VBHard)
	{
		// clang-format off
		kvassert(_Driver!=NULL);
		// clang-format on
		if (_Driver)
			_Driver->dropVertexBufferHard(_VBHard);
		_VBHard = nullptr;
	}
	_VB.setNumVertices(0);
}

} // namespace KV3D
