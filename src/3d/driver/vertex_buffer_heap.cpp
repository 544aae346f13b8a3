/*
 * Hands out ranges of vertices from one large buffer, so that many users can share a single
 * activation. The buffer is a hard one made by the driver if it can supply it, otherwise the soft
 * buffer in memory. After init, allocate gives the index of a range's first vertex; that index is
 * then used to lock the range for writing and to free it. release returns to the disabled state,
 * in which the other calls do nothing or fail.
 */
#include "kiv/3d/driver/vertex_buffer_heap.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

bool CVertexBufferHeap::init(IDriver *driver, uint32 vertexFormat, uint32 maxVertices)
{
	// Releasing first means that a failed init leaves the heap disabled.
	release();
	kvassert(driver);
	if (!driver)
		return false;
	// Needed in hard mode too: the soft buffer supplies the vertex size and the value types.
	_SoftBuffer.setVertexFormat(vertexFormat);
	const uint32 vertexSize = _SoftBuffer.getVertexSize();
	if (vertexSize == 0 || maxVertices == 0 || uint64(vertexSize) * maxVertices > 0xFFFFFFFFu)
		return false;

	_Driver = driver;
	_VertexFormat = vertexFormat;
	_VertexSize = vertexSize;
	_MaxVertices = maxVertices;
	if (driver->hasVertexBufferHard())
		_HardBuffer =
		    driver->makeVertexBufferHard(uint16(vertexFormat), _SoftBuffer.getValueTypePointer(), maxVertices, 0);
	if (_HardBuffer)
	{
		// The heap places ranges by address: the buffer must come back at this one on every lock.
		_HardMode = true;
		_HeapStart = static_cast<uint8 *>(_HardBuffer->lock());
		_HardBuffer->unlock();
		_SoftBuffer.releaseVertices();
	}
	else
	{
		// The full size is allocated once, because _HeapStart must stay valid; resizing the soft
		// buffer later could move it.
		_SoftBuffer.setNumVertices(maxVertices);
		_HeapStart = static_cast<uint8 *>(_SoftBuffer.getPositionPointer(0));
	}
	// The layouts of a flag word are made of whole words, so rounding sizes to 4 bytes never moves a range off a
	// vertex boundary.
	_HeapManager.initHeap(_HeapStart, vertexSize * maxVertices, 4);
	_Enabled = true;
	return true;
}

void CVertexBufferHeap::release()
{
	// The buffer goes back to its driver before either pointer is cleared.
	if (_HardBuffer)
	{
		kvassert(_Driver);
		if (_Driver)
			_Driver->dropVertexBufferHard(_HardBuffer);
	}
	_HardBuffer = nullptr;
	_Driver = nullptr;
	_SoftBuffer.releaseVertices();
	_HeapManager.reset();
	_HeapStart = nullptr;
	_Enabled = false;
	_HardMode = false;
	_VertexFormat = _VertexSize = _MaxVertices = 0;
}

void CVertexBufferHeap::activate()
{
	kvassert(enabled());
	if (!_Enabled)
		return;
	if (_HardMode)
		_Driver->activateVertexBufferHard(_HardBuffer);
	else
		_Driver->activateVertexBuffer(_SoftBuffer);
}

bool CVertexBufferHeap::allocate(uint32 numVertices, uint32 &indexStart)
{
	kvassert(enabled());
	if (!_Enabled || uint64(numVertices) * _VertexSize > 0xFFFFFFFFu)
		return false;
	auto *ptr = static_cast<uint8 *>(_HeapManager.allocate(numVertices * _VertexSize));
	if (!ptr)
		return false;
	// Turns the address into a vertex index: 400 bytes from the start with 20-byte vertices is
	// index 20.
	indexStart = uint32((ptr - _HeapStart) / _VertexSize);
	return true;
}

// Needs the index that allocate returned, since the range's address is rebuilt from it.
void CVertexBufferHeap::free(uint32 indexStart)
{
	kvassert(enabled());
	if (_Enabled)
		_HeapManager.free(_HeapStart + size_t(indexStart) * _VertexSize);
}

uint8 *CVertexBufferHeap::lock(uint32 indexStart)
{
	kvassert(enabled());
	if (!_Enabled)
		return nullptr;
	if (!_HardMode)
		return _HeapStart + size_t(indexStart) * _VertexSize;
	// Hard mode locks the whole buffer, not just the range, and needs a matching unlock.
	auto *ptr = static_cast<uint8 *>(_HardBuffer->lock());
	kvassertAs(ptr == _HeapStart, "ptr==_HeapStart");
	return ptr + size_t(indexStart) * _VertexSize;
}

void CVertexBufferHeap::unlock()
{
	kvassert(enabled());
	if (_Enabled && _HardMode)
		_HardBuffer->unlock();
}

} // namespace KV3D
