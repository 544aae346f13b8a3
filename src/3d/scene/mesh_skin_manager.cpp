/*
 * Holds a set of hard vertex buffers of one format and size, made by the driver. init() gets all
 * of them or none; lock(), unlock() and activate() act on the one at _CurrentIndex.
 */
#include "kiv/3d/scene/mesh_skin_manager.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

void CMeshSkinManager::init(IDriver *driver, uint32 vertexFormat, uint32 maxVertices)
{
	kvassert(driver);
	release();
	if (!driver)
		return;
	// Set before the loop, so that release() can drop the buffers already made when a later one
	// fails.
	_Driver = driver;

	CVertexBuffer layout;
	layout.setVertexFormat(vertexFormat);
	for (IVertexBufferHard *&buffer : _Buffers)
	{
		buffer = driver->makeVertexBufferHard(uint16(vertexFormat), layout.getValueTypePointer(), maxVertices, 0);
		if (!buffer)
		{
			release();
			return;
		}
	}
	_Enabled = true;
	_VertexFormat = vertexFormat;
	_VertexSize = layout.getVertexSize();
	_MaxVertices = maxVertices;
	_CurrentIndex = 0;
}

void CMeshSkinManager::release()
{
	if (_Driver)
		for (IVertexBufferHard *&buffer : _Buffers)
			if (buffer)
				_Driver->dropVertexBufferHard(buffer);
	// Cleared pointers make a second release() harmless, and init() relies on that by calling it
	// first.
	for (IVertexBufferHard *&buffer : _Buffers)
		buffer = nullptr;
	_Driver = nullptr;
	_Enabled = false;
	_VertexFormat = _VertexSize = _MaxVertices = _CurrentIndex = 0;
}

uint8 *CMeshSkinManager::lock()
{
	kvassert(enabled());
	return enabled() ? static_cast<uint8 *>(_Buffers[_CurrentIndex]->lock()) : nullptr;
}

void CMeshSkinManager::unlock()
{
	if (enabled())
		_Buffers[_CurrentIndex]->unlock();
}

void CMeshSkinManager::activate()
{
	kvassert(enabled());
	if (enabled())
		_Driver->activateVertexBufferHard(_Buffers[_CurrentIndex]);
}

} // namespace KV3D
