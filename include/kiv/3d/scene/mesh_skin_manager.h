/// The render pass's pair of hardware vertex buffers for skinned meshes: one is written while the other may still
/// be drawn from. Both live on one driver, which deletes them; `init` on another driver moves them there.
#pragma once

#include "kiv/misc/types.h"

namespace KV3D
{
using namespace KVMISC;

class IDriver;
class IVertexBufferHard;

class CMeshSkinManager
{
public:
	static constexpr uint32 NumBuffers = 2;

	CMeshSkinManager() = default;
	~CMeshSkinManager() { release(); }
	CMeshSkinManager(const CMeshSkinManager &) = delete;
	CMeshSkinManager &operator=(const CMeshSkinManager &) = delete;

	/// Two buffers of that format and room on the driver; when it refuses either, the manager stays disabled.
	void init(IDriver *driver, uint32 vertexFormat, uint32 maxVertices);
	/// Gives the buffers back to their driver and disables the manager.
	void release();

	[[nodiscard]] bool enabled() const { return _Enabled; }
	[[nodiscard]] IDriver *getDriver() const { return _Driver; }
	[[nodiscard]] uint32 getVertexFormat() const { return _VertexFormat; }
	[[nodiscard]] uint32 getVertexSize() const { return _VertexSize; }
	[[nodiscard]] uint32 getMaxVertices() const { return _MaxVertices; }
	[[nodiscard]] uint32 getCurrentIndex() const { return _CurrentIndex; }
	[[nodiscard]] IVertexBufferHard *getBuffer(uint32 index) const { return _Buffers[index]; }

	/// The vertices of the buffer in use, to write one batch of skins into; null while disabled.
	[[nodiscard]] uint8 *lock();
	void unlock();
	/// Makes the buffer in use the driver's vertex source.
	void activate();
	/// The next batch goes into the other buffer, while the driver may still draw from this one.
	void swapBuffer() { _CurrentIndex = (_CurrentIndex + 1) % NumBuffers; }

private:
	IDriver *_Driver = nullptr;
	IVertexBufferHard *_Buffers[NumBuffers] = {nullptr, nullptr};
	bool _Enabled = false;
	uint32 _VertexFormat = 0;
	uint32 _VertexSize = 0;
	uint32 _MaxVertices = 0;
	uint32 _CurrentIndex = 0;
};

} // namespace KV3D
