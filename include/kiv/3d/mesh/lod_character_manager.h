/// The scene's batch renderer of LOD characters. Between startRender and flushRender it appends the vertices of many
/// characters, each posed by one key frame and coloured, into one stream of 3000 vertices and one index list, and
/// draws them with a single material in one call. Vertices go straight into locked driver memory when the driver
/// offers driver-side buffers, and are stored relative to the position given to startRender.
///
/// The manager owns its shape banks and its buffers; the driver-side buffer lives between batches on one driver.
#pragma once

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/lod_character_shape.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/vector.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KVMISC
{
class CMatrix;
}

namespace KV3D
{

class IDriver;
class IVertexBufferHard;

/// The stride of a batched vertex: three floats of position, then the colour's four bytes.
constexpr uint32 KV3D_CLOD_VERTEX_SIZE = 16;

class CLodCharacterManager
{
public:
	CLodCharacterManager();
	~CLodCharacterManager();
	CLodCharacterManager(const CLodCharacterManager &) = delete;
	CLodCharacterManager &operator=(const CLodCharacterManager &) = delete;

	/// Adds an empty bank; its number is the high half of the ids of its shapes.
	uint32 createShapeBank();
	/// Takes the shape into the bank under that name and answers its id, or -1 for an unknown bank.
	sint32 addShape(uint32 bank, const std::string &name, CLodCharacterShape shape);
	/// Null when no bank or no shape in it has that number.
	[[nodiscard]] const CLodCharacterShape *getShapeById(uint32 shapeId) const;
	/// -1 when no shape has that name.
	[[nodiscard]] sint32 getShapeIdByName(const std::string &name) const;

	void startRender(IDriver *driver, const CVector &referencePosition);
	/// Appends one posed character; false only when the batch has no room for its vertices, and then nothing is
	/// written. Unknown shapes and animations draw nothing.
	bool addCharacterToRender(uint32 shapeId, uint32 animId, double time, bool loop, const CMatrix &worldMatrix,
	                          const std::vector<CRGBA> &colors, CRGBA lightColor);
	void flushRender();
	void releaseDriverBuffers();
	/// Forgets every shape and bank, gives the buffers back to the driver and forgets the driver.
	void reset();

	[[nodiscard]] bool isRendering() const { return _IsRendering; }
	[[nodiscard]] uint32 getMaxVertices() const { return _MaxVertices; }
	[[nodiscard]] const CMaterial &getMaterial() const { return _Material; }

private:
	std::vector<std::unique_ptr<std::vector<CLodCharacterShape>>> _ShapeBanks;
	std::map<std::string, uint32> _ShapeIdByName;
	CVector _ReferencePosition;
	CMaterial _Material;
	uint32 _VertexCount = 0;
	uint32 _MaxVertices = 3000;
	CVertexBuffer _VertexBuffer;
	IDriver *_Driver = nullptr;
	IVertexBufferHard *_DriverVertexBuffer = nullptr;
	bool _DriverBufferSupported = false;
	uint8 *_LockedVertices = nullptr;
	uint32 _VertexSize = 0;
	bool _IsRendering = false;
	uint32 _IndexCount = 0;
	std::vector<uint32> _Indices;
};

} // namespace KV3D
