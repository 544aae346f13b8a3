/// A hard vertex buffer of the OpenGL driver: memory of the driver's in the layout it was made with, drawn
/// through client arrays like the engine's own buffers.
#pragma once

#include "kiv/3d/driver/driver.h"

#include <array>
#include <vector>

namespace KVDRIVER
{

using namespace KV3D;

class CGLVertexBufferHard : public IVertexBufferHard
{
public:
	CGLVertexBufferHard(uint16 formatFlags, const uint8 valueTypes[16], uint32 numVertices);

	[[nodiscard]] void *lock() override { return _Memory.data(); }
	void unlock() override {}
	[[nodiscard]] uint16 getVertexFormat() const override { return _Format; }
	[[nodiscard]] uint32 getVertexSize() const override { return _VertexSize; }
	[[nodiscard]] uint32 getNumVertices() const override { return _NumVertices; }
	[[nodiscard]] uint32 getValueOffset(uint value) const override { return value < 16 ? _Offsets[value] : 0; }

	[[nodiscard]] const std::array<uint8, 16> &getValueTypes() const { return _Types; }
	[[nodiscard]] const std::array<uint32, 16> &getValueOffsets() const { return _Offsets; }
	[[nodiscard]] const uint8 *getData() const { return _Memory.data(); }

private:
	uint16 _Format = 0;
	std::array<uint8, 16> _Types = {};
	std::array<uint32, 16> _Offsets = {};
	uint32 _VertexSize = 0;
	uint32 _NumVertices = 0;
	std::vector<uint8> _Memory;
};

} // namespace KVDRIVER
