/// The engine's one rendering driver interface. The engine never draws by itself: every mesh, landscape, particle
/// and overlay pass reaches the screen through these calls, and the driver module `kvdriver_opengl_r` implements
/// them (tests use a recording driver instead). The exporter never creates a driver; render paths run only where a
/// caller hands one in.
///
/// Materials, textures and vertex buffers record what changed since the driver last took them over; only the driver
/// clears those marks. A driver may hang a record of its own on a buffer, material, texture or vertex program through
/// the object's weak driver pointer; the object deletes it when it dies.
///
/// A draw call has consumed or copied the vertices it reads when it returns, so a caller may rewrite the same buffer
/// for its next batch at once. Materials are passed by reference and may change after the call.
#pragma once

#include "kiv/misc/types.h"

#include <span>

namespace KVMISC
{
class CMatrix;
class CVector;
class CRGBA;
struct CIntRect;
class IEventSource;
} // namespace KVMISC

namespace KV3D
{
using namespace KVMISC;

class CVertexBuffer;
class CMaterial;
class ITexture;
class CVertexProgram;
class CRenderPrimitiveBlock;
struct CViewportRect;
struct CDriverLight;

/// The window and its buffer, as the engine utility layer asks for them.
struct CDisplayMode
{
	CDisplayMode() = default;
	CDisplayMode(uint16 width, uint16 height, uint8 depth, bool windowed, bool flag)
	    : Width(width), Height(height), Depth(depth), Windowed(windowed), Flag(flag)
	{
	}

	uint16 Width = 800;
	uint16 Height = 600;
	uint8 Depth = 32;
	bool Windowed = true;
	/// Passed through to the driver untouched.
	bool Flag = false;
};

/// Running counts of what the driver drew. A caller reads them before and after a pass and takes the difference.
struct CPrimitiveCounters
{
	uint32 NPoints = 0;
	uint32 NLines = 0;
	uint32 NTriangles = 0;
	uint32 NQuads = 0;
	uint32 NTriangleStrips = 0;
};

/// Vertices that live on the driver's side. The layout is the one it was made with; lock gives the address of
/// vertex 0 and unlock ends the writing.
class IVertexBufferHard
{
public:
	virtual ~IVertexBufferHard() = default;

	[[nodiscard]] virtual void *lock() = 0;
	virtual void unlock() = 0;

	[[nodiscard]] virtual uint16 getVertexFormat() const = 0;
	[[nodiscard]] virtual uint32 getVertexSize() const = 0;
	[[nodiscard]] virtual uint32 getNumVertices() const = 0;
	/// Byte offset of one value (`CVertexBuffer::TValue`) inside a vertex.
	[[nodiscard]] virtual uint32 getValueOffset(uint value) const = 0;
};

class IDriver
{
public:
	/// Blendable model matrices of skinning.
	static constexpr uint MaxModelMatrix = 16;

	virtual ~IDriver() = default;

	// Window and frame.
	virtual bool init() = 0;
	/// A null window asks the driver for a window of its own.
	virtual bool setDisplay(void *window, const CDisplayMode &mode) = 0;
	virtual bool activate() = 0;
	/// The window's input; it stays valid after release, until the driver is deleted.
	virtual IEventSource &getEventSource() = 0;
	/// The engine window's handle, owner of dialogs.
	virtual void *getDisplay() = 0;
	virtual void release() = 0;
	virtual void clearColorBuffer(const CRGBA &color) = 0;
	virtual void clearDepthBuffer(float depth) = 0;
	virtual bool swapBuffers() = 0;
	virtual void getWindowSize(uint32 &width, uint32 &height) = 0;
	/// Depth values of a window rectangle in pixels (origin at the bottom-left corner), row by row from the top;
	/// 0 to 1 from the near plane to the far one, and 0 for pixels outside the window.
	virtual void readZBufferRect(std::span<float> depths, const CIntRect &rect) = 0;
	/// The colours of the frame being drawn (since the last swapBuffers), in the same rectangle and order.
	virtual void readColorBufferRect(std::span<CRGBA> pixels, const CIntRect &rect) = 0;
	virtual void readPrimitiveCounters(CPrimitiveCounters &counters) = 0;

	// Transforms.
	virtual void setFrustum(float left, float right, float bottom, float top, float znear, float zfar,
	                        bool perspective) = 0;
	virtual void setViewMatrix(const CMatrix &view) = 0;
	virtual void setViewMatrixAndPosition(const CMatrix &view, const CVector &eye) = 0;
	/// The world-to-camera matrix last set.
	[[nodiscard]] virtual const CMatrix &getViewTransform() const = 0;
	virtual void setModelMatrix(const CMatrix &model) = 0;
	virtual void setViewport(const CViewportRect &viewport) = 0;
	[[nodiscard]] virtual bool isNormalizationForced() const = 0;
	virtual void forceNormalize(bool force) = 0;

	// Textures and materials.
	[[nodiscard]] virtual uint getTextureStageCount() const = 0;
	/// Prepares the texture and sends its pixels now: the touched rectangles, or all when none is listed; fills the
	/// picture first when it has none, and may drop the pixels of a releasable texture afterwards.
	virtual bool setupTexture(ITexture &texture) = 0;
	[[nodiscard]] virtual bool hasTexture(const ITexture &texture) const = 0;
	/// Creates the texture on the driver without pixels; complete tells whether nothing more needs sending.
	virtual bool prepareTexture(ITexture &texture, bool asyncUpload, bool &complete) = 0;
	virtual bool uploadTextureRect(ITexture &texture, const CIntRect &rect, uint mipLevel) = 0;
	virtual bool uploadCubeTextureRect(ITexture &texture, const CIntRect &rect, uint mipLevel, uint face) = 0;
	virtual bool setupMaterial(CMaterial &material) = 0;
	/// Maps texture coordinate set uvSet to a stage, for drawing without vertex programs.
	virtual void setStageUVSource(uint stage, uint uvSet) = 0;
	/// The 2 x 2 matrix, row by row, that scales the bump offsets of a stage.
	virtual void setTextureOffsetMatrix(uint stage, const float matrix[4]) = 0;
	/// Whether a texture-addressing mode can run; 4 is the offset lookup of bump mapping.
	[[nodiscard]] virtual bool supportsTextureAddressing(uint mode) const = 0;
	[[nodiscard]] virtual bool hasBlendConstantColor() const = 0;
	virtual void setConstantBlendColor(const CRGBA &color) = 0;
	[[nodiscard]] virtual bool supportsPerPixelLighting(bool specular) const = 0;
	virtual void setPerPixelLight(const CRGBA &diffuse, const CRGBA &specular, float shininess) = 0;
	[[nodiscard]] virtual bool isFogOn() const = 0;
	virtual void setFogOn(bool on) = 0;
	/// Back faces take the back colour.
	virtual void setTwoSidedVertexColor(bool on) = 0;

	// Lights.
	[[nodiscard]] virtual uint getMaxLightCount() const = 0;
	virtual void enableDriverLight(uint index, bool enable) = 0;
	virtual void setDriverLight(uint index, const CDriverLight &light) = 0;
	virtual void setGlobalAmbient(const CRGBA &color) = 0;

	// Vertex buffers.
	virtual bool activateVertexBuffer(CVertexBuffer &buffer) = 0;
	/// The next indexed draw reads only vertices first .. first + count - 1.
	virtual bool activateVertexBuffer(CVertexBuffer &buffer, uint32 first, uint32 count) = 0;
	[[nodiscard]] virtual bool hasVertexBufferHard() const = 0;
	[[nodiscard]] virtual uint32 maxHardVertexBufferVertices() const = 0;
	/// That layout and room, or null when refused: the caller then keeps its software buffer.
	virtual IVertexBufferHard *makeVertexBufferHard(uint16 formatFlags, const uint8 valueTypes[16], uint32 numVertices,
	                                                uint32 hint) = 0;
	virtual void dropVertexBufferHard(IVertexBufferHard *buffer) = 0;
	virtual void activateVertexBufferHard(IVertexBufferHard *buffer) = 0;

	// Drawing, from the current vertex source.
	virtual bool renderPrimitives(CRenderPrimitiveBlock &block, CMaterial &material) = 0;
	/// Three indices a triangle.
	virtual bool renderTriangles(CMaterial &material, const uint32 *indices, uint32 numTriangles) = 0;
	/// With the material of the last setupMaterial and the current vertex program.
	virtual bool renderSimpleTriangles(const uint32 *indices, uint32 numTriangles) = 0;
	/// Quads of four consecutive vertices, from quad firstQuad.
	virtual bool renderQuads(CMaterial &material, uint32 firstQuad, uint32 numQuads) = 0;
	/// Points from vertex 0.
	virtual bool drawPoints(CMaterial &material, uint32 numPoints) = 0;

	// Vertex programs. Constants c[0] to c[3] hold the model-view-projection matrix while a program runs.
	[[nodiscard]] virtual bool isVertexProgramSupported() const = 0;
	[[nodiscard]] virtual bool hasEmulatedVertexPrograms() const = 0;
	/// Binds the program (null unbinds); false when the driver refuses it.
	virtual bool activeVertexProgram(CVertexProgram *program) = 0;
	virtual void setConstant(uint index, float x, float y, float z, float w) = 0;
	/// Register = (x, y, z, 0).
	virtual void setConstant(uint index, const CVector &value) = 0;
	virtual void setConstant(uint index, uint count, const float *values) = 0;
	/// Four rows of a matrix: matrix code 2 model-view-projection, 0 model-view; transform code 0 identity.
	virtual void setConstantMatrix(uint index, uint matrix, uint transform) = 0;
};

} // namespace KV3D
