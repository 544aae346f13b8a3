/// The render material of every shape: how a primitive is lit, coloured, textured on up to four stages, blended and
/// depth-tested. It is a plain record with setters and draws nothing itself; the driver reads its fields and keeps a
/// record of its own for it.
///
/// Every setter ORs what it changed into the touched word (`getTouchedFlags`); assignment and reading a stream touch
/// everything, and only the driver clears it. Stage textures are counted references. Materials live by value in their
/// shapes, or shared through counted pointers.
///
/// The texture-environment setters belong to the `Normal` shader; the other shaders program the stages themselves.
#pragma once

#include "kiv/3d/driver/driver_record.h"
#include "kiv/3d/material/texture.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/smart_ptr.h"

#include <memory>
#include <vector>

namespace KVMISC
{
class CMatrix;
class IStream;
} // namespace KVMISC

namespace KV3D
{
using namespace KVMISC;

class IDriver;

constexpr uint IDRV_MAT_MAXTEXTURES = 4;

// Flag word bits.
constexpr uint32 IDRV_MAT_DEPTH_WRITE = 0x4;
constexpr uint32 IDRV_MAT_LIT = 0x10;
constexpr uint32 IDRV_MAT_DEFAULT_COLORS = 0x40;
constexpr uint32 IDRV_MAT_BLENDING = 0x80;
constexpr uint32 IDRV_MAT_TWO_SIDED = 0x100;
constexpr uint32 IDRV_MAT_ALPHA_TESTING = 0x200;
constexpr uint32 IDRV_MAT_TEX_ADDR = 0x400;
constexpr uint32 IDRV_MAT_VERTEX_COLOR_LIGHTING = 0x800;
/// Texture coordinates of stage 0 are generated; the next stages take the next bits.
constexpr uint32 IDRV_MAT_GEN_TEX_0 = 0x1000;
constexpr uint32 IDRV_MAT_STAGE_MATRIX_0 = 0x100000;
constexpr uint32 IDRV_MAT_STAGE_MATRIX_1 = 0x200000;
constexpr uint32 IDRV_MAT_STAGE_MATRIX_2 = 0x400000;
constexpr uint32 IDRV_MAT_STAGE_MATRIX_3 = 0x800000;
constexpr uint32 IDRV_MAT_STAGE_MATRIX_MASK = 0x0FF00000;

// Touched word bits.
constexpr uint32 IDRV_TOUCHED_BLENDFUNC = 0x1;
constexpr uint32 IDRV_TOUCHED_BLEND = 0x2;
constexpr uint32 IDRV_TOUCHED_SHADER = 0x4;
constexpr uint32 IDRV_TOUCHED_DEPTH_FUNC = 0x8;
constexpr uint32 IDRV_TOUCHED_DEPTH_BIAS = 0x10;
constexpr uint32 IDRV_TOUCHED_COLOR = 0x20;
constexpr uint32 IDRV_TOUCHED_LIGHTING = 0x40;
constexpr uint32 IDRV_TOUCHED_DEPTH_WRITE = 0x100;
constexpr uint32 IDRV_TOUCHED_TWO_SIDED = 0x200;
constexpr uint32 IDRV_TOUCHED_LIGHTMAP = 0x400;
constexpr uint32 IDRV_TOUCHED_ALPHA_TEST = 0x800;
constexpr uint32 IDRV_TOUCHED_ALPHA_TEST_THRE = 0x1000;
constexpr uint32 IDRV_TOUCHED_TEX_0 = 0x10000;
constexpr uint32 IDRV_TOUCHED_ALL = 0xFFFFFFFF;

class CMaterial : public CRefCount
{
public:
	enum TShaderKind : sint32
	{
		/// Codes 1, 4 and 5 are stored, copied and streamed without behaviour of their own.
		Normal = 0,
		/// Stage 0's texture tinted by a user colour; takes stages 0 and 1.
		UserColor = 2,
		/// Stage 0's texture and the lightmap list.
		LightMap = 3,
		PixelLit = 6,
		PixelLitNoSpecular = 7,
		shaderCount = 8
	};
	/// Codes the driver interprets; the system itself names these.
	enum TBlendFactor : sint32
	{
		BlendOne = 0,
		BlendZero,
		BlendSrcAlpha,
		BlendInvSrcAlpha,
		BlendSrcColor,
		BlendConstantAlpha = 8,
		BlendInvConstantAlpha = 9,
	};
	enum TDepthFunc : sint32
	{
		DepthLessEqual = 5,
	};
	enum TEnvOperator : uint32
	{
		EnvReplace = 0,
		EnvModulate,
		EnvAdd,
		/// Code 3 is a further two-argument operator of the driver's.
		/// Blends argument 0 and argument 1 by the alpha of source (this - EnvLerpTexture).
		EnvLerpTexture = 4,
		EnvLerpPrevious,
		EnvLerpDiffuse,
		EnvLerpConstant,
	};
	enum TEnvSource : uint32
	{
		Texture = 0,
		PrevStage,
		LitDiffuse,
		StageConstant,
	};
	enum TEnvOperand : uint32
	{
		SrcColor = 0,
		InvSrcColor,
		SrcAlpha,
		InvSrcAlpha,
	};
	enum TAddressingMode : uint8
	{
		/// What every stage gets when addressing is switched on: a plain fetch.
		FetchTexture = 1,
		/// A fetch offset by the previous stage's bump values.
		OffsetTexture = 4,
		TexAddrCount = 15,
	};

	/// One stage's texture environment: the packed word and the stage's constant colour.
	struct CTexEnvStage
	{
		/// The default pattern of bits 0-21 (modulate texture by the previous stage); bits 22-31 are kept.
		static constexpr uint32 DefaultEnv = 0x260881;
		static constexpr uint32 EnvMask = 0x3FFFFF;

		uint32 EnvWord = DefaultEnv;
		CRGBA ConstantColor = CRGBA(255, 255, 255, 255);

		void setDefault() { EnvWord = (EnvWord & ~EnvMask) | DefaultEnv; }
		/// Bits [shift, shift + width) of the word.
		[[nodiscard]] uint32 field(uint shift, uint width) const { return (EnvWord >> shift) & ((1u << width) - 1); }
		void setField(uint shift, uint width, uint32 value)
		{
			const uint32 mask = ((1u << width) - 1) << shift;
			EnvWord = (EnvWord & ~mask) | ((value << shift) & mask);
		}
	};

	struct CLightmapEntry
	{
		CCountedPtr<ITexture> Texture;
		CRGBA Factor = CRGBA(255, 255, 255, 255);

		void serialize(IStream &f);
	};

	CMaterial();
	/// Every value of the other but its reference count, driver record and stained-glass flag.
	CMaterial(const CMaterial &other);
	CMaterial &operator=(const CMaterial &other);
	~CMaterial();

	// Shader and textures.
	void setShaderType(TShaderKind type);
	[[nodiscard]] TShaderKind getShaderType() const { return TShaderKind(_ShaderType); }
	void setStageTexture(uint8 stage, ITexture *texture);
	[[nodiscard]] ITexture *getStageTexture(uint8 stage) const;
	/// Uploads the stage textures, then for the lightmap shader the lightmaps.
	void flushTextures(IDriver &driver);

	// Flags, blending and depth.
	[[nodiscard]] uint32 getFlags() const { return _Flags; }
	void setBlend(bool on);
	[[nodiscard]] bool getBlend() const { return (_Flags & IDRV_MAT_BLENDING) != 0; }
	void setBlendFunc(TBlendFactor src, TBlendFactor dst);
	void setSrcBlend(TBlendFactor factor);
	void setDstBlend(TBlendFactor factor);
	[[nodiscard]] TBlendFactor getSrcBlend() const { return TBlendFactor(_BlendSrcFactor); }
	[[nodiscard]] TBlendFactor getDstBlend() const { return TBlendFactor(_BlendDstFactor); }
	void setZFunc(sint32 func);
	[[nodiscard]] sint32 getZFunc() const { return _DepthFunc; }
	void setZWrite(bool on);
	[[nodiscard]] bool getZWrite() const { return (_Flags & IDRV_MAT_DEPTH_WRITE) != 0; }
	void setZBias(float bias);
	[[nodiscard]] float getZBias() const { return _DepthBias; }
	void setDoubleSided(bool on);
	[[nodiscard]] bool getDoubleSided() const { return (_Flags & IDRV_MAT_TWO_SIDED) != 0; }
	void setAlphaTest(bool on);
	[[nodiscard]] bool getAlphaTest() const { return (_Flags & IDRV_MAT_ALPHA_TESTING) != 0; }
	void setAlphaTestThreshold(float threshold);
	[[nodiscard]] float getAlphaTestThreshold() const { return _AlphaTestRef; }
	/// Texture coordinates of the stage are generated (the flag IDRV_MAT_GEN_TEX_0 << stage).
	void setTexCoordGen(uint stage, bool generate);
	[[nodiscard]] bool getTexCoordGen(uint stage) const { return (_Flags & (IDRV_MAT_GEN_TEX_0 << stage)) != 0; }
	void setStainedGlassWindow(bool on) { _StainedGlassWindow = on; }
	[[nodiscard]] bool getStainedGlassWindow() const { return _StainedGlassWindow; }

	// Colours and lighting.
	/// The colour of unlit materials; touched only when it differs.
	void setColor(CRGBA color);
	[[nodiscard]] CRGBA getColor() const { return _BaseColor; }
	void setLighting(bool on);
	void setLighting(bool on, CRGBA emissive, CRGBA ambient, CRGBA diffuse, CRGBA specular, float shininess);
	[[nodiscard]] bool isLighted() const { return (_Flags & IDRV_MAT_LIT) != 0; }
	void setEmissive(CRGBA color);
	void setAmbient(CRGBA color);
	void setDiffuse(CRGBA color);
	/// The alpha of the diffuse colour: the opacity of a lit material.
	void setOpacity(uint8 opacity);
	void setSpecular(CRGBA color);
	void setShininess(float power);
	void setLightedVertexColor(bool on);
	[[nodiscard]] bool getLightedVertexColor() const { return (_Flags & IDRV_MAT_VERTEX_COLOR_LIGHTING) != 0; }
	[[nodiscard]] CRGBA getEmissive() const { return _EmissiveColor; }
	[[nodiscard]] CRGBA getAmbient() const { return _AmbientColor; }
	[[nodiscard]] CRGBA getDiffuse() const { return _DiffuseColor; }
	[[nodiscard]] CRGBA getSpecular() const { return _SpecularColor; }
	[[nodiscard]] float getShininess() const { return _SpecularPower; }
	[[nodiscard]] uint8 getOpacity() const { return _DiffuseColor.A; }

	void resetToUnlit();
	void resetToLighted();

	// Texture environments of the normal shader.
	void setStageColorOperator(uint stage, TEnvOperator op);
	void setStageColorArg0(uint stage, TEnvSource src, TEnvOperand oper);
	void setStageColorArg1(uint stage, TEnvSource src, TEnvOperand oper);
	void setStageAlphaOperator(uint stage, TEnvOperator op);
	void setStageAlphaArg0(uint stage, TEnvSource src, TEnvOperand oper);
	void setStageAlphaArg1(uint stage, TEnvSource src, TEnvOperand oper);
	[[nodiscard]] uint32 getStageEnvWord(uint stage) const;
	void setStageEnvWord(uint stage, uint32 word);
	void setStageConstantColor(uint stage, CRGBA color);
	[[nodiscard]] CRGBA getStageConstantColor(uint stage) const;
	/// The tint of the user-colour shader (stage 0's constant colour).
	void setUserColorConstant(CRGBA color);
	[[nodiscard]] const CTexEnvStage &getStageEnv(uint stage) const { return _StageEnvs[stage]; }

	// Texture addressing.
	void setTexAddressingEnabled(bool on);
	[[nodiscard]] bool getTexAddressingEnabled() const { return (_Flags & IDRV_MAT_TEX_ADDR) != 0; }
	void setStageAddressingMode(uint8 stage, TAddressingMode mode);
	[[nodiscard]] TAddressingMode getStageAddressingMode(uint8 stage) const
	{
		return TAddressingMode(_AddressingModes[stage]);
	}

	// User texture matrices.
	void setUserTexMatEnabled(uint stage, bool enabled);
	[[nodiscard]] bool isUserTexMatEnabled(uint stage) const;
	void setUserTexMatrix(uint stage, const CMatrix &matrix);
	/// The identity when the stage has no matrix.
	[[nodiscard]] const CMatrix &getUserTexMatrix(uint stage) const;
	void decomposeUserTexMatrix(uint stage, float &uTrans, float &vTrans, float &wRot, float &uScale,
	                            float &vScale) const;

	// Lightmaps of the lightmap shader.
	void setLightMapTexture(uint index, ITexture *texture);
	void setLightMapFactor(uint index, CRGBA factor);
	/// Null past the end of the list.
	[[nodiscard]] ITexture *getLightMap(uint index) const;
	[[nodiscard]] const std::vector<CLightmapEntry> &getLightMaps() const { return _LightmapList; }

	// What changed since the driver last looked.
	[[nodiscard]] uint32 getTouchedFlags() const { return _ChangedBits; }
	void clearTouchedFlags(uint32 bits = IDRV_TOUCHED_ALL) { _ChangedBits &= ~bits; }

	[[nodiscard]] IDriverRecord *getDriverMaterial() const { return _DriverMaterial.get(); }
	void setDriverMaterial(IDriverRecord *record) { _DriverMaterial = record; }

	void serialize(IStream &f);

private:
	/// The environment setters' common checks.
	bool checkEnvStage(uint stage) const;
	void allocateTexMatrices();

	sint32 _ShaderType = Normal;
	uint32 _Flags = IDRV_MAT_DEPTH_WRITE;
	sint32 _BlendSrcFactor = BlendSrcAlpha;
	sint32 _BlendDstFactor = BlendInvSrcAlpha;
	sint32 _DepthFunc = DepthLessEqual;
	float _DepthBias = 0.f;
	CRGBA _BaseColor = CRGBA(255, 255, 255, 255);
	CRGBA _EmissiveColor = CRGBA(0, 0, 0, 255);
	CRGBA _AmbientColor = CRGBA(0, 0, 0, 255);
	CRGBA _DiffuseColor = CRGBA(0, 0, 0, 255);
	CRGBA _SpecularColor = CRGBA(0, 0, 0, 255);
	float _SpecularPower = 10.f;
	float _AlphaTestRef = 0.5f;
	uint32 _ChangedBits = 0;
	bool _StainedGlassWindow = false;
	std::unique_ptr<CMatrix[]> _TexUserMat;
	CCountedPtr<ITexture> _StageTextures[IDRV_MAT_MAXTEXTURES];
	uint8 _AddressingModes[IDRV_MAT_MAXTEXTURES] = {FetchTexture, FetchTexture, FetchTexture, FetchTexture};
	CTexEnvStage _StageEnvs[IDRV_MAT_MAXTEXTURES];
	CWeakRefPtr<IDriverRecord> _DriverMaterial;
	std::vector<CLightmapEntry> _LightmapList;
};

} // namespace KV3D
