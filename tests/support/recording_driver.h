/// A rendering driver for tests: it draws nothing and records everything.
///
///     KVTEST::CRecordingDriver driver;
///     driver.Caps.VertexBufferHard = false;          // take the software branch of a draw path
///     shape->render(&driver, instance, true);
///     ASSERT_EQ(driver.Draws.size(), 1u);
///     EXPECT_EQ(driver.Draws[0].Triangles, expectedIndices);
///
/// Each draw is copied at the call: the material, the indices, the vertices of the current source (a software buffer
/// or a hard buffer), the model matrix and the vertex program, so a caller may rewrite its buffers for the next batch
/// at once, as with a real driver. Every index is checked against the vertices the source offers; an index outside
/// them fails the running test. Hard buffers are real memory that a test can read back. Textures are generated on
/// setup and only what they mark is taken: their whole picture, or only their touched rectangles.
///
/// The capabilities in `Caps` are plain fields, so that a test can switch them and run both branches of a draw path.
#pragma once

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/material.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/vector.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KVTEST
{

using namespace KV3D;

/// A hard vertex buffer over memory of its own, in the layout it was made with.
class CRecordingVertexBufferHard : public IVertexBufferHard
{
public:
	CRecordingVertexBufferHard(uint16 formatFlags, const uint8 valueTypes[16], uint32 numVertices);

	[[nodiscard]] void *lock() override;
	void unlock() override;
	[[nodiscard]] uint16 getVertexFormat() const override { return _Format; }
	[[nodiscard]] uint32 getVertexSize() const override { return _VertexSize; }
	[[nodiscard]] uint32 getNumVertices() const override { return _NumVertices; }
	[[nodiscard]] uint32 getValueOffset(uint value) const override { return _Offsets[value]; }
	[[nodiscard]] uint8 getValueType(uint value) const { return _Types[value]; }

	[[nodiscard]] bool isLocked() const { return _Locked; }
	[[nodiscard]] uint32 getLockCount() const { return _LockCount; }
	[[nodiscard]] const std::vector<uint8> &getMemory() const { return _Memory; }
	/// Vertex i as bytes, for reading a value back.
	[[nodiscard]] const uint8 *vertex(uint32 i) const { return _Memory.data() + size_t(i) * _VertexSize; }

private:
	uint16 _Format = 0;
	uint8 _Types[16] = {};
	uint32 _Offsets[16] = {};
	uint32 _VertexSize = 0;
	uint32 _NumVertices = 0;
	std::vector<uint8> _Memory;
	bool _Locked = false;
	uint32 _LockCount = 0;
};

class CRecordingDriver : public IDriver
{
public:
	/// What the driver says it can do; every answer of the driver comes from here.
	struct CCapabilities
	{
		uint TextureStages = 4;
		bool VertexBufferHard = true;
		uint32 MaxHardVertices = 65535;
		bool VertexPrograms = true;
		bool EmulatedVertexPrograms = false;
		/// False: every program is refused at activation.
		bool AcceptVertexPrograms = true;
		bool BlendConstantColor = true;
		bool PerPixelLighting = true;
		bool PerPixelLightingSpecular = true;
		/// Addressing modes that run; 4 is the bump offset lookup.
		std::vector<uint> TextureAddressingModes = {0, 1, 2, 3, 4};
		uint MaxLights = 8;
		uint32 WindowWidth = 800;
		uint32 WindowHeight = 600;
		/// Answered by readZBufferRect for every pixel.
		float Depth = 1.f;
	};

	enum TDrawKind
	{
		DrawPrimitives,
		DrawTriangles,
		DrawSimpleTriangles,
		DrawQuads,
		DrawPoints,
	};

	/// One draw call, with copies of everything it read.
	struct CDraw
	{
		TDrawKind Kind = DrawPrimitives;
		CMaterial Material;
		std::vector<uint32> Lines;
		std::vector<uint32> Triangles;
		std::vector<uint32> Quads;
		/// DrawQuads: the first quad and the count; DrawPoints: the point count.
		uint32 First = 0;
		uint32 Count = 0;
		/// The vertex source: its layout and a copy of all its vertices.
		uint16 VertexFormat = 0;
		uint32 VertexSize = 0;
		uint32 NumVertices = 0;
		std::vector<uint8> Vertices;
		std::array<uint32, 16> ValueOffsets = {};
		bool FromHardBuffer = false;
		CMatrix ModelMatrix;
		CVertexProgram *Program = nullptr;
		/// The vertex-program constants set when the draw was made.
		std::map<uint, std::array<float, 4>> Constants;

		/// The three floats at that value of vertex i.
		[[nodiscard]] CVector position(uint32 i) const { return vector3(i, 0); }
		[[nodiscard]] CVector vector3(uint32 i, uint value) const;
		[[nodiscard]] std::array<float, 2> uv(uint32 i, uint stage) const;
		[[nodiscard]] CRGBA color(uint32 i, uint value) const;
	};

	/// What setupTexture took over from a texture.
	struct CUpload
	{
		ITexture *Texture = nullptr;
		std::string ShareName;
		bool Whole = false;
		/// The touched rectangles when not Whole.
		std::vector<CIntRect> Rects;
		uint32 Width = 0;
		uint32 Height = 0;
		CBitmap::TPixelFormat Format = CBitmap::RGBA;
		uint32 MipMapCount = 0;
		/// The bytes of level 0 taken: all of it, or the rectangles one after the other, row by row.
		std::vector<uint8> Pixels;
		/// A cube map: level 0 of each face in face order, empty for a face without texture.
		std::vector<std::vector<uint8>> Faces;
	};

	CRecordingDriver() = default;
	~CRecordingDriver() override;

	CCapabilities Caps;
	std::vector<CDraw> Draws;
	std::vector<CUpload> Uploads;
	/// Copies of the materials given to setupMaterial, in order, with the touched word they arrived with.
	std::vector<std::pair<CMaterial, uint32>> MaterialSetups;
	/// Vertex-program constants as they stand.
	std::map<uint, std::array<float, 4>> Constants;
	/// Each setConstantMatrix: index, matrix code, transform code.
	std::vector<std::array<uint, 3>> ConstantMatrices;
	std::vector<CVertexProgram *> ActivatedPrograms;
	/// The rectangle of each readZBufferRect, in the driver's own rows (row 0 at the bottom).
	std::vector<CIntRect> DepthReads;
	CMatrix ModelMatrix;
	CMatrix ViewMatrix;
	CRGBA ConstantBlendColor;
	std::array<float, 4> TextureOffsetMatrix[4] = {};
	std::map<uint, uint> StageUVSources;
	uint32 SwapCount = 0;
	CRGBA ClearColor;
	uint32 ActivateVertexBufferCount = 0;
	/// The event source the window layer hands out; a test that pumps events sets it.
	IEventSource *EventSource = nullptr;

	/// The hard buffers alive, in creation order.
	[[nodiscard]] const std::vector<std::unique_ptr<CRecordingVertexBufferHard>> &hardBuffers() const
	{
		return _HardBuffers;
	}
	[[nodiscard]] CVertexProgram *currentProgram() const { return _Program; }
	void clearRecords();

	// Window and frame.
	bool init() override { return true; }
	bool setDisplay(void *window, const CDisplayMode &mode) override;
	bool activate() override { return true; }
	IEventSource &getEventSource() override;
	void *getDisplay() override { return this; }
	void release() override {}
	void clearColorBuffer(const CRGBA &color) override { ClearColor = color; }
	void clearDepthBuffer(float depth) override { (void)depth; }
	bool swapBuffers() override;
	void getWindowSize(uint32 &width, uint32 &height) override;
	void readZBufferRect(std::span<float> depths, const CIntRect &rect) override;
	/// Answers the clear colour for every pixel: the recording driver draws nothing.
	void readColorBufferRect(std::span<CRGBA> pixels, const CIntRect &rect) override;
	void readPrimitiveCounters(CPrimitiveCounters &counters) override { counters = _Counters; }

	// Transforms.
	void setFrustum(float left, float right, float bottom, float top, float znear, float zfar,
	                bool perspective) override;
	void setViewMatrix(const CMatrix &view) override { ViewMatrix = view; }
	void setViewMatrixAndPosition(const CMatrix &view, const CVector &eye) override;
	[[nodiscard]] const CMatrix &getViewTransform() const override { return ViewMatrix; }
	void setModelMatrix(const CMatrix &model) override { ModelMatrix = model; }
	void setViewport(const CViewportRect &viewport) override { (void)viewport; }
	[[nodiscard]] bool isNormalizationForced() const override { return _ForceNormalize; }
	void forceNormalize(bool force) override { _ForceNormalize = force; }

	// Textures and materials.
	[[nodiscard]] uint getTextureStageCount() const override { return Caps.TextureStages; }
	bool setupTexture(ITexture &texture) override;
	[[nodiscard]] bool hasTexture(const ITexture &texture) const override;
	bool prepareTexture(ITexture &texture, bool asyncUpload, bool &complete) override;
	bool uploadTextureRect(ITexture &texture, const CIntRect &rect, uint mipLevel) override;
	bool uploadCubeTextureRect(ITexture &texture, const CIntRect &rect, uint mipLevel, uint face) override;
	bool setupMaterial(CMaterial &material) override;
	void setStageUVSource(uint stage, uint uvSet) override { StageUVSources[stage] = uvSet; }
	void setTextureOffsetMatrix(uint stage, const float matrix[4]) override;
	[[nodiscard]] bool supportsTextureAddressing(uint mode) const override;
	[[nodiscard]] bool hasBlendConstantColor() const override { return Caps.BlendConstantColor; }
	void setConstantBlendColor(const CRGBA &color) override { ConstantBlendColor = color; }
	[[nodiscard]] bool supportsPerPixelLighting(bool specular) const override;
	void setPerPixelLight(const CRGBA &diffuse, const CRGBA &specular, float shininess) override;
	[[nodiscard]] bool isFogOn() const override { return _Fog; }
	void setFogOn(bool on) override { _Fog = on; }
	void setTwoSidedVertexColor(bool on) override { (void)on; }

	// Lights.
	[[nodiscard]] uint getMaxLightCount() const override { return Caps.MaxLights; }
	void enableDriverLight(uint index, bool enable) override;
	void setDriverLight(uint index, const CDriverLight &light) override;
	void setGlobalAmbient(const CRGBA &color) override { GlobalAmbient = color; }
	std::map<uint, bool> EnabledLights;
	/// How often each light was set.
	std::map<uint, uint32> LightSetups;
	/// Every light call, switching or setting.
	uint32 LightCalls = 0;
	CRGBA GlobalAmbient;

	// Vertex buffers.
	bool activateVertexBuffer(CVertexBuffer &buffer) override;
	bool activateVertexBuffer(CVertexBuffer &buffer, uint32 first, uint32 count) override;
	[[nodiscard]] bool hasVertexBufferHard() const override { return Caps.VertexBufferHard; }
	[[nodiscard]] uint32 maxHardVertexBufferVertices() const override { return Caps.MaxHardVertices; }
	IVertexBufferHard *makeVertexBufferHard(uint16 formatFlags, const uint8 valueTypes[16], uint32 numVertices,
	                                        uint32 hint) override;
	void dropVertexBufferHard(IVertexBufferHard *buffer) override;
	void activateVertexBufferHard(IVertexBufferHard *buffer) override;

	// Drawing.
	bool renderPrimitives(CRenderPrimitiveBlock &block, CMaterial &material) override;
	bool renderTriangles(CMaterial &material, const uint32 *indices, uint32 numTriangles) override;
	bool renderSimpleTriangles(const uint32 *indices, uint32 numTriangles) override;
	bool renderQuads(CMaterial &material, uint32 firstQuad, uint32 numQuads) override;
	bool drawPoints(CMaterial &material, uint32 numPoints) override;

	// Vertex programs.
	[[nodiscard]] bool isVertexProgramSupported() const override { return Caps.VertexPrograms; }
	[[nodiscard]] bool hasEmulatedVertexPrograms() const override { return Caps.EmulatedVertexPrograms; }
	bool activeVertexProgram(CVertexProgram *program) override;
	void setConstant(uint index, float x, float y, float z, float w) override;
	void setConstant(uint index, const CVector &value) override;
	void setConstant(uint index, uint count, const float *values) override;
	void setConstantMatrix(uint index, uint matrix, uint transform) override;

	/// The projection matrix of the last setFrustum, in the usual clip-space convention.
	[[nodiscard]] const CMatrix &getProjectionMatrix() const { return _Projection; }

private:
	struct CSource
	{
		CVertexBuffer *Soft = nullptr;
		CRecordingVertexBufferHard *Hard = nullptr;
		/// Vertices first .. first + count - 1 may be indexed.
		uint32 First = 0;
		uint32 Count = 0;
	};

	/// A new draw with the source's vertices copied; false (and a test failure) when there is no source.
	CDraw *beginDraw(TDrawKind kind, const CMaterial &material);
	/// Fails the running test for every index outside the source's range.
	void checkIndices(const std::vector<uint32> &indices, const char *what) const;
	CRecordingVertexBufferHard *findHard(IVertexBufferHard *buffer) const;

	std::vector<std::unique_ptr<CRecordingVertexBufferHard>> _HardBuffers;
	CSource _Source;
	/// What the last setupMaterial took over, as the driver's state keeps it.
	CMaterial _CurrentMaterial;
	bool _HasMaterial = false;
	CVertexProgram *_Program = nullptr;
	CMatrix _Projection;
	CPrimitiveCounters _Counters;
	bool _ForceNormalize = false;
	bool _Fog = false;
};

} // namespace KVTEST
