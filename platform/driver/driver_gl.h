/// The OpenGL rendering driver: a window of its own (or SDL's offscreen one when there is no display) with a
/// compatibility-profile context, drawing the engine's materials with the fixed pipeline and its texture
/// combiners, and its "!!VP1.0" vertex programs as ARB vertex programs.
///
/// Engine space has X right, Y forward and Z up; the driver turns it into OpenGL's eye space (X right, Y up, Z
/// backwards) after the view matrix, so counter-clockwise faces seen from the camera are the front ones.
/// Vertices are drawn from the engine's memory through client arrays, so a draw has taken its vertices when it
/// returns; hard vertex buffers are plain memory of the driver's. Textures, vertex programs and shared textures
/// are kept as driver records on the engine's objects and die with them, also after the driver itself.
#pragma once

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/light/driver_light.h"
#include "kiv/3d/material/material.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/rgba.h"
#include "platform/driver/sdl_event_source.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace KVDRIVER
{

using namespace KV3D;

class CGLTexture;
struct CGLContextState;
class CGLVertexBufferHard;

class CDriverGL : public IDriver
{
public:
	static constexpr uint StageCount = IDRV_MAT_MAXTEXTURES;
	static constexpr uint LightCount = 8;
	/// The program constants c[0] to c[95].
	static constexpr uint ConstantCount = 96;

	CDriverGL();
	~CDriverGL() override;

	// Window and frame.
	bool init() override;
	bool setDisplay(void *window, const CDisplayMode &mode) override;
	bool activate() override;
	IEventSource &getEventSource() override { return _EventSource; }
	void *getDisplay() override { return _Window; }
	void release() override;
	void clearColorBuffer(const CRGBA &color) override;
	void clearDepthBuffer(float depth) override;
	bool swapBuffers() override;
	void getWindowSize(uint32 &width, uint32 &height) override;
	void readZBufferRect(std::span<float> depths, const CIntRect &rect) override;
	void readColorBufferRect(std::span<CRGBA> pixels, const CIntRect &rect) override;
	void readPrimitiveCounters(CPrimitiveCounters &counters) override { counters = _Counters; }

	// Transforms.
	void setFrustum(float left, float right, float bottom, float top, float znear, float zfar,
	                bool perspective) override;
	void setViewMatrix(const CMatrix &view) override;
	void setViewMatrixAndPosition(const CMatrix &view, const CVector &eye) override;
	[[nodiscard]] const CMatrix &getViewTransform() const override { return _ViewMatrix; }
	void setModelMatrix(const CMatrix &model) override;
	void setViewport(const CViewportRect &viewport) override;
	[[nodiscard]] bool isNormalizationForced() const override { return _ForceNormalize; }
	void forceNormalize(bool force) override { _ForceNormalize = force; }

	// Textures and materials.
	[[nodiscard]] uint getTextureStageCount() const override { return _StageCount; }
	bool setupTexture(ITexture &texture) override;
	[[nodiscard]] bool hasTexture(const ITexture &texture) const override;
	bool prepareTexture(ITexture &texture, bool asyncUpload, bool &complete) override;
	bool uploadTextureRect(ITexture &texture, const CIntRect &rect, uint mipLevel) override;
	bool uploadCubeTextureRect(ITexture &texture, const CIntRect &rect, uint mipLevel, uint face) override;
	bool setupMaterial(CMaterial &material) override;
	void setStageUVSource(uint stage, uint uvSet) override;
	void setTextureOffsetMatrix(uint stage, const float matrix[4]) override;
	[[nodiscard]] bool supportsTextureAddressing(uint mode) const override;
	[[nodiscard]] bool hasBlendConstantColor() const override { return true; }
	void setConstantBlendColor(const CRGBA &color) override;
	[[nodiscard]] bool supportsPerPixelLighting(bool specular) const override;
	void setPerPixelLight(const CRGBA &diffuse, const CRGBA &specular, float shininess) override;
	[[nodiscard]] bool isFogOn() const override { return _FogOn; }
	void setFogOn(bool on) override { _FogOn = on; }
	void setTwoSidedVertexColor(bool on) override;

	// Lights.
	[[nodiscard]] uint getMaxLightCount() const override { return LightCount; }
	void enableDriverLight(uint index, bool enable) override;
	void setDriverLight(uint index, const CDriverLight &light) override;
	void setGlobalAmbient(const CRGBA &color) override;

	// Vertex buffers.
	bool activateVertexBuffer(CVertexBuffer &buffer) override;
	bool activateVertexBuffer(CVertexBuffer &buffer, uint32 first, uint32 count) override;
	[[nodiscard]] bool hasVertexBufferHard() const override { return true; }
	[[nodiscard]] uint32 maxHardVertexBufferVertices() const override { return MaxHardVertices; }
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
	[[nodiscard]] bool isVertexProgramSupported() const override { return _HasVertexPrograms; }
	[[nodiscard]] bool hasEmulatedVertexPrograms() const override { return false; }
	bool activeVertexProgram(CVertexProgram *program) override;
	void setConstant(uint index, float x, float y, float z, float w) override;
	void setConstant(uint index, const CVector &value) override;
	void setConstant(uint index, uint count, const float *values) override;
	void setConstantMatrix(uint index, uint matrix, uint transform) override;

private:
	static constexpr uint32 MaxHardVertices = 1u << 20;

	/// Where the next draw takes its vertices from.
	struct CVertexSource
	{
		const uint8 *Data = nullptr;
		uint16 Format = 0;
		uint32 VertexSize = 0;
		uint32 NumVertices = 0;
		std::array<uint8, 16> Types = {};
		std::array<uint32, 16> Offsets = {};
		/// The indexed draws read vertices First .. First + Count - 1.
		uint32 First = 0;
		uint32 Count = 0;
	};

	/// The lightmaps of one pass of the lightmap shader; passes after the first add their light.
	struct CPass
	{
		/// The lightmaps this pass adds, from the list of the lightmap shader.
		uint FirstLightmap = 0;
		uint NumLightmaps = 0;
	};

	bool contextReady() const { return _Context != nullptr; }
	void readExtensions();
	void applyDefaultState();

	// Transforms and lights.
	CMatrix eyeFromEngine() const;
	void loadModelView();
	void applyLights();

	// Textures.
	CGLTexture *textureOf(const ITexture &texture) const;
	CGLTexture *createTexture(ITexture &texture);
	void bindStageTexture(uint stage, ITexture *texture);

	// Materials.
	[[nodiscard]] uint passCount(const CMaterial &material) const;
	void setupPass(const CMaterial &material, uint pass);
	void applyRenderState(const CMaterial &material, bool additivePass);
	void applyLighting(const CMaterial &material);
	void applyNormalStages(const CMaterial &material);
	void applyLightmapStages(const CMaterial &material, const CPass &pass);
	void applyUserTexMatrices(const CMaterial &material);
	void disableStagesFrom(uint stage);

	// Vertices.
	void bindArrays();
	template <class TDraw>
	bool drawPasses(CMaterial &material, TDraw draw);

	// Window.
	SDL_Window *_Window = nullptr;
	void *_Context = nullptr;
	bool _OwnsSdlVideo = false;
	CSdlEventSource _EventSource;
	std::shared_ptr<CGLContextState> _State;

	// Capabilities.
	uint _StageCount = StageCount;
	bool _HasVertexPrograms = false;
	bool _HasCombine3 = false;
	bool _HasS3tc = false;

	// Transforms.
	CMatrix _ViewMatrix;
	CMatrix _ModelMatrix;
	float _Projection[16] = {};
	bool _ForceNormalize = false;

	// Lights.
	std::array<CDriverLight, LightCount> _Lights = {};
	std::array<bool, LightCount> _LightEnabled = {};
	bool _LightsDirty = true;

	// Materials and stages.
	/// What bindArrays needs of the material of the last setupMaterial.
	bool _HasMaterial = false;
	bool _MaterialLit = false;
	bool _MaterialVertexColorLit = false;
	std::array<uint, StageCount> _StageUVSource = {0, 1, 2, 3};
	/// The UV set each stage reads while the current pass is drawn.
	std::array<uint, StageCount> _PassUVSource = {0, 1, 2, 3};
	std::array<bool, StageCount> _StageEnabled = {};
	bool _FogOn = false;

	// Vertices.
	CVertexSource _Source;
	std::vector<std::unique_ptr<CGLVertexBufferHard>> _HardBuffers;

	// Vertex programs.
	CVertexProgram *_Program = nullptr;

	CPrimitiveCounters _Counters;
};

} // namespace KVDRIVER
