/*
 * Hands out vertex ids from a pool that grows on demand and keeps the vertices in a software
 * buffer, mirrored into a driver's hard buffer when one can be used. The software copy is the
 * master: callers write through vertexPointer, then flushVertex copies that vertex across while
 * the buffer is locked. Set the type first, then bind a driver, then allocate; unlock before
 * activating or rebinding. If no hard buffer can be had, drawing falls back to the software one.
 */
#include "kiv/3d/vegetation/vegetation_vb_allocator.h"

#include "kiv/misc/debug.h"

#include <cstring>

namespace KV3D
{

namespace
{

/// The first growth of an empty allocator, and every later one.
constexpr uint32 FirstGrowth = 4048;
constexpr uint32 LaterGrowth = 1024;
constexpr uint32 ReservedFreeIds = 1024;

} // namespace

CVegetationVBAllocator::CVegetationVBAllocator()
{
	_FreeIds.reserve(ReservedFreeIds);
	setupFormat();
}

// Dropping a hard buffer goes through the driver, which must therefore still exist here.
CVegetationVBAllocator::~CVegetationVBAllocator()
{
	reset();
}

// Belongs before bindDriver, which works out from the maximum whether hard buffers are usable, and
// does so only when the driver changes.
void CVegetationVBAllocator::setType(uint32 type, uint32 hardMaximum)
{
	_Type = type;
	_HardMaximum = hardMaximum;
	setupFormat();
}

void CVegetationVBAllocator::setupFormat()
{
	_VB.clearValues();
	if (_Type == Lit)
	{
		_VB.addValue(CVertexBuffer::Position, CVertexBuffer::Float3);
		_VB.addValue(CVertexBuffer::Normal, CVertexBuffer::Float3);
		_VB.addValue(CVertexBuffer::TexCoord0, CVertexBuffer::Float2);
		_VB.addValue(CVertexBuffer::TexCoord1, CVertexBuffer::Float3);
	}
	else
	{
		// The position's w carries the bend amount, and TexCoord1's w the blend distance of faded vegetation.
		_VB.addValue(CVertexBuffer::Position, CVertexBuffer::Float4);
		_VB.addValue(CVertexBuffer::TexCoord0, CVertexBuffer::Float2);
		_VB.addValue(CVertexBuffer::TexCoord1, CVertexBuffer::Float4);
	}
	_VB.addValue(CVertexBuffer::TexCoord2, CVertexBuffer::Float3);
	_VB.addValue(CVertexBuffer::PrimaryColor, CVertexBuffer::UChar4);
	_VB.addValue(CVertexBuffer::SecondaryColor, CVertexBuffer::UChar4);
	_VB.finishValueLayout();
}

void CVegetationVBAllocator::releaseHardBuffer()
{
	if (!_VBHard)
		return;
	if (_LockedAddress)
		_VBHard->unlock();
	_LockedAddress = nullptr;
	kvassertAs(_Driver != NULL, "_Driver!=NULL");
	if (_Driver)
		_Driver->dropVertexBufferHard(_VBHard);
	_VBHard = nullptr;
}

void CVegetationVBAllocator::resizeBuffers(uint32 numVertices)
{
	// Resized first because the new hard buffer is filled from it below.
	_VB.setNumVertices(numVertices);
	kvassert(_Driver);
	const bool wasLocked = _BufferLocked;
	unlockBuffer();
	if (!_HardUsable || !_Driver)
		return;

	// The old hard buffer goes before the new one is requested, so the two never take up memory
	// together.
	releaseHardBuffer();
	if (numVertices <= _HardMaximum)
		_VBHard = _Driver->makeVertexBufferHard(_VB.getVertexFormat(), _VB.getValueTypePointer(), numVertices, 0);
	if (!_VBHard)
	{
		// Too many vertices, or the driver refused: the software buffer serves until the next driver change.
		_HardUsable = false;
		return;
	}
	lockBuffer();
	// New hard memory holds none of the earlier vertices, so the whole software copy is written
	// again.
	if (_LockedAddress && numVertices)
		std::memcpy(_LockedAddress, _VB.getVertexData(), size_t(numVertices) * _VB.getVertexSize());
	// A caller that held the lock keeps it, though the locked address may have changed.
	if (!wasLocked)
		unlockBuffer();
}

void CVegetationVBAllocator::bindDriver(IDriver *driver)
{
	kvassertAs(driver && !_BufferLocked, "driver && !_BufferLocked");
	if (!driver || _BufferLocked)
		return;
	// Rebinding the same driver only matters when a hard buffer is usable but has not been made
	// yet.
	if (driver == _Driver)
	{
		if (!_HardUsable || _VBHard)
			return;
	}
	else
	{
		// Must come before _Driver is replaced, since the buffer has to be dropped by the driver
		// that made it.
		releaseHardBuffer();
		_Driver = driver;
		_HardUsable = _HardMaximum != 0 && driver->hasVertexBufferHard();
		kvassert(_Driver->isVertexProgramSupported());
	}
	// Vertices allocated under an earlier driver keep their ids and contents.
	if (_NumVerticesAllocated)
		resizeBuffers(_NumVerticesAllocated);
}

uint32 CVegetationVBAllocator::allocVertex()
{
	if (_FreeIds.empty())
	{
		uint32 step = _NumVerticesAllocated == 0 ? FirstGrowth : LaterGrowth;
		// Growth stops exactly at the hard maximum before passing it: with 5000, the steps are
		// 4048, then 952 instead of 1024. The next growth reaches 6024 and moves to software.
		if (_NumVerticesAllocated < _HardMaximum && _NumVerticesAllocated + step > _HardMaximum)
			step = _HardMaximum - _NumVerticesAllocated;
		const uint32 first = _NumVerticesAllocated;
		_NumVerticesAllocated += step;
		resizeBuffers(_NumVerticesAllocated);
		_VertexInfos.resize(_NumVerticesAllocated);
		// Pushed from high to low, so that taking from the back hands out the lowest new id first.
		for (uint32 id = _NumVerticesAllocated; id-- > first;)
		{
			_FreeIds.push_back(id);
			_VertexInfos[id].Free = true;
		}
	}
	const uint32 id = _FreeIds.back();
	_FreeIds.pop_back();
	kvassertAs(id < _NumVerticesAllocated, "id<_NumVerticesAllocated");
	kvassert(_VertexInfos[id].Free);
	_VertexInfos[id].Free = false;
	return id;
}

void CVegetationVBAllocator::freeVertex(uint32 vid)
{
	kvassertAs(vid < _NumVerticesAllocated, "vid<_NumVerticesAllocated");
	if (vid >= _NumVerticesAllocated)
		return;
	kvassert(!_VertexInfos[vid].Free);
	// A second free of one id would hand it out twice.
	if (_VertexInfos[vid].Free)
		return;
	_VertexInfos[vid].Free = true;
	_FreeIds.push_back(vid);
}

// Take the pointer again after allocVertex, whose growth resizes this buffer. flushVertex copies a
// whole vertex from here, which relies on Position being the first value of the format.
uint8 *CVegetationVBAllocator::vertexPointer(uint32 id)
{
	return static_cast<uint8 *>(_VB.getPositionPointer(id));
}

void CVegetationVBAllocator::flushVertex(uint32 id)
{
	// Without a hard buffer, activate draws from the software copy and there is nothing to
	// transfer.
	if (!_HardUsable)
		return;
	kvassertAs(_VBHard && _BufferLocked, "_VBHard && _BufferLocked");
	if (!_VBHard || !_LockedAddress || id >= _NumVerticesAllocated)
		return;
	const uint32 size = _VB.getVertexSize();
	std::memcpy(_LockedAddress + size_t(id) * size, vertexPointer(id), size);
}

void CVegetationVBAllocator::lockBuffer()
{
	// Makes a repeated lock release the earlier one instead of nesting.
	unlockBuffer();
	if (_VBHard)
		_LockedAddress = static_cast<uint8 *>(_VBHard->lock());
	// Set even with no hard buffer, so the lock rules hold the same in both modes.
	_BufferLocked = true;
}

void CVegetationVBAllocator::unlockBuffer()
{
	if (!_BufferLocked)
		return;
	if (_VBHard)
		_VBHard->unlock();
	_BufferLocked = false;
	_LockedAddress = nullptr;
}

void CVegetationVBAllocator::activate()
{
	kvassert(_Driver);
	kvassert(!_BufferLocked);
	if (!_Driver)
		return;
	if (_VBHard)
		_Driver->activateVertexBufferHard(_VBHard);
	else
		_Driver->activateVertexBuffer(_VB);
}

uint32 CVegetationVBAllocator::usedVertexCount() const
{
	return _NumVerticesAllocated - uint32(_FreeIds.size());
}

bool CVegetationVBAllocator::wouldExceedHardCapacity(uint32 n) const
{
	// Filling the maximum exactly is allowed: with 5000 and 4990 in use, 10 more fit and 11 do
	// not.
	return usedVertexCount() + n > _HardMaximum;
}

// Invalidates the ids handed out so far but keeps the type and hard maximum; a driver must be
// bound again before allocating. The unlock and release need _Driver, so it is cleared after them.
void CVegetationVBAllocator::reset()
{
	_FreeIds.clear();
	_VertexInfos.clear();
	_NumVerticesAllocated = 0;
	unlockBuffer();
	releaseHardBuffer();
	_VB.releaseVertices();
	_Driver = nullptr;
	_HardUsable = false;
}

} // namespace KV3D
