/*
 * Draws many animated characters as one batch of triangles. startRender prepares a vertex buffer,
 * addCharacterToRender writes posed and lit vertices into it and appends their indices, and
 * flushRender unlocks the buffer and draws everything with one call. Shapes live in banks and are
 * addressed by an id that holds bank and index. The batch goes into a buffer made by the driver
 * where there is one, and into _VertexBuffer otherwise.
 */
#include "kiv/3d/mesh/lod_character_manager.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/timers.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"

#include <cstring>

namespace KV3D
{

namespace
{

uint8 modulate(uint8 a, uint8 b)
{
	// The shift divides by 256, not 255, so even full light darkens slightly: 255 by 255 gives
	// 254, and 128 by 255 gives 127.
	return uint8((uint32(a) * uint32(b)) >> 8);
}

CRGBA modulate(CRGBA color, CRGBA light)
{
	return CRGBA(modulate(color.R, light.R), modulate(color.G, light.G), modulate(color.B, light.B), color.A);
}

} // namespace

CLodCharacterManager::CLodCharacterManager()
{
	_Material.resetToUnlit();
	_Material.setDoubleSided(true);
	_Material.setAlphaTest(true);
	_VertexBuffer.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag);
}

CLodCharacterManager::~CLodCharacterManager()
{
	releaseDriverBuffers();
}

uint32 CLodCharacterManager::createShapeBank()
{
	_ShapeBanks.push_back(std::make_unique<std::vector<CLodCharacterShape>>());
	return uint32(_ShapeBanks.size() - 1);
}

sint32 CLodCharacterManager::addShape(uint32 bank, const std::string &name, CLodCharacterShape shape)
{
	// The index must fit in the low 16 bits of the id, so a bank takes at most 65536 shapes.
	if (bank >= _ShapeBanks.size() || _ShapeBanks[bank]->size() > 0xffff)
		return -1;
	std::vector<CLodCharacterShape> &shapes = *_ShapeBanks[bank];
	// Bank 1 with two shapes already in it gives 0x00010002.
	const uint32 id = bank << 16 | uint32(shapes.size());
	shapes.push_back(std::move(shape));
	// A repeated name now leads to the newest shape; the earlier one stays reachable by its id.
	_ShapeIdByName[name] = id;
	return sint32(id);
}

// The pointer can dangle after the next addShape to the same bank, which may reallocate the bank's
// vector.
const CLodCharacterShape *CLodCharacterManager::getShapeById(uint32 shapeId) const
{
	const uint32 bank = shapeId >> 16;
	const uint32 index = shapeId & 0xffff;
	if (bank >= _ShapeBanks.size() || index >= _ShapeBanks[bank]->size())
		return nullptr;
	return &(*_ShapeBanks[bank])[index];
}

sint32 CLodCharacterManager::getShapeIdByName(const std::string &name) const
{
	const auto it = _ShapeIdByName.find(name);
	return it == _ShapeIdByName.end() ? -1 : sint32(it->second);
}

void CLodCharacterManager::startRender(IDriver *driver, const CVector &referencePosition)
{
	CHierarchicalTimerGuard timer(TimerCharacterLodRender);
	kvassert(!isRendering());
	kvassert(driver);
	if (!driver || isRendering())
		return;

	_VertexCount = 0;
	_IndexCount = 0;
	if (!_Driver || _Driver != driver)
	{
		// Must come before _Driver changes, because the old buffer has to be dropped by the driver
		// that made it.
		releaseDriverBuffers();
		_Driver = driver;
		_DriverBufferSupported = driver->hasVertexBufferHard();
	}
	// A changed _MaxVertices takes effect on the driver's buffer here, between batches, by making
	// it anew.
	if (_DriverVertexBuffer && _DriverVertexBuffer->getNumVertices() != _MaxVertices)
		releaseDriverBuffers();
	if (_DriverBufferSupported && !_DriverVertexBuffer)
		_DriverVertexBuffer = driver->makeVertexBufferHard(uint16(_VertexBuffer.getVertexFormat()),
		                                                   _VertexBuffer.getValueTypePointer(), _MaxVertices, 0);
	// Also reached when the driver supports hard buffers but returned none.
	if (!_DriverVertexBuffer)
		_VertexBuffer.setNumVertices(_MaxVertices);

	if (_DriverVertexBuffer)
	{
		_LockedVertices = static_cast<uint8 *>(_DriverVertexBuffer->lock());
		_VertexSize = _DriverVertexBuffer->getVertexSize();
	}
	else
	{
		_LockedVertices = static_cast<uint8 *>(_VertexBuffer.getPositionPointer(0));
		_VertexSize = _VertexBuffer.getVertexSize();
	}
	if (_Indices.size() < size_t(2) * _MaxVertices)
		_Indices.resize(size_t(2) * _MaxVertices, 0);

	_ReferencePosition = referencePosition;
	_IsRendering = true;
}

// Returns false only when the batch has no room left, so the caller can flush, start again and
// retry. A character with nothing to draw, such as one with an unknown shape or animation, returns
// true, since a retry would not help.
bool CLodCharacterManager::addCharacterToRender(uint32 shapeId, uint32 animId, double time, bool loop,
                                                const CMatrix &worldMatrix, const std::vector<CRGBA> &colors,
                                                CRGBA lightColor)
{
	CHierarchicalTimerGuard timer(TimerCharacterLodRender);
	kvassert(_Driver);
	kvassert(isRendering());
	if (!_Driver || !isRendering() || !_LockedVertices)
		return true;

	const CLodCharacterShape *shape = getShapeById(shapeId);
	if (!shape)
		return true;
	CVector unpackScale;
	const CLodPackedVertex *key = shape->getAnimationKey(animId, time, loop, unpackScale);
	const uint32 numVertices = shape->getNumVertices();
	if (!key || numVertices == 0)
		return true;
	if (_VertexCount + numVertices > _MaxVertices)
		return false;

	kvassertAs(_VertexSize == KV3D_CLOD_VERTEX_SIZE, "_VertexSize == KV3D_CLOD_VERTEX_SIZE");
	if (_VertexSize < KV3D_CLOD_VERTEX_SIZE)
		return true;

	// The packed key is unscaled by the matrix columns, so that one 3 x 3 product poses a vertex.
	const CVector i = worldMatrix.getAxisI() * unpackScale.x;
	const CVector j = worldMatrix.getAxisJ() * unpackScale.y;
	const CVector k = worldMatrix.getAxisK() * unpackScale.z;
	// Positions are written relative to the reference position, which flushRender puts back
	// through the model matrix. This keeps the floats small, and so more precise, far from the
	// world origin.
	const CVector t = worldMatrix.getPos() - _ReferencePosition;
	// The colors apply only when there is exactly one per vertex, as finishColorAccumulation
	// produces; otherwise the whole character gets a lit mid-grey.
	const bool perVertexColors = colors.size() == numVertices;
	const CRGBA uniform = modulate(CRGBA(128, 128, 128, 255), lightColor);

	uint8 *dst = _LockedVertices + size_t(_VertexCount) * _VertexSize;
	for (uint32 v = 0; v < numVertices; ++v, dst += _VertexSize)
	{
		const CLodPackedVertex &p = key[v];
		const CVector position = i * float(p.x) + j * float(p.y) + k * float(p.z) + t;
		std::memcpy(dst, &position, sizeof(CVector));
		const CRGBA color = perVertexColors ? modulate(colors[v], lightColor) : uniform;
		std::memcpy(dst + sizeof(CVector), &color, sizeof(CRGBA));
	}

	const uint32 numIndices = 3 * shape->getNumTriangles();
	if (_Indices.size() < size_t(_IndexCount) + numIndices)
		_Indices.resize(size_t(_IndexCount) + numIndices);
	// Shape indices start at 0, so they are shifted by the vertices already in the batch;
	// _VertexCount may therefore be raised only afterwards.
	if (const uint32 *triangles = shape->getTriangles())
		for (uint32 n = 0; n < numIndices; ++n)
			_Indices[_IndexCount + n] = triangles[n] + _VertexCount;

	_VertexCount += numVertices;
	_IndexCount += numIndices;
	return true;
}

void CLodCharacterManager::flushRender()
{
	CHierarchicalTimerGuard timer(TimerCharacterLodRender);
	kvassert(_Driver);
	kvassert(isRendering());
	if (!_Driver || !isRendering())
		return;

	if (_DriverVertexBuffer)
		_DriverVertexBuffer->unlock();
	// Cleared so that releaseDriverBuffers does not unlock a second time.
	_LockedVertices = nullptr;
	if (_IndexCount > 0)
	{
		CMatrix model;
		model.setTranslation(_ReferencePosition);
		_Driver->setModelMatrix(model);
		if (_DriverVertexBuffer)
			_Driver->activateVertexBufferHard(_DriverVertexBuffer);
		else
			_Driver->activateVertexBuffer(_VertexBuffer);
		_Driver->renderTriangles(_Material, _Indices.data(), _IndexCount / 3);
	}
	_IsRendering = false;
}

void CLodCharacterManager::releaseDriverBuffers()
{
	if (_DriverVertexBuffer)
	{
		kvassertAs(_Driver != NULL, "_Driver!=NULL");
		// Only an open batch holds the buffer locked.
		if (_LockedVertices)
			_DriverVertexBuffer->unlock();
		_LockedVertices = nullptr;
		if (_Driver)
			_Driver->dropVertexBufferHard(_DriverVertexBuffer);
		_DriverVertexBuffer = nullptr;
	}
	_VertexBuffer.releaseVertices();
}

void CLodCharacterManager::reset()
{
	_ShapeBanks.clear();
	_ShapeIdByName.clear();
	// Needs _Driver to drop the hard buffer, so that pointer is cleared afterwards.
	releaseDriverBuffers();
	_Driver = nullptr;
	_DriverBufferSupported = false;
	_IsRendering = false;
}

} // namespace KV3D
