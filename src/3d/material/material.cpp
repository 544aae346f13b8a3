/*
 * Holds the render state of a surface: shader kind, textures, blending, depth, colours, texture
 * environments and matrices, and lightmaps. Many setters store a value and raise a bit in
 * _ChangedBits to record which group of state has changed; copying and loading raise the whole
 * set. Environment settings are packed into one word per stage and raise no bit. The shader kind
 * decides which calls are valid, so it should be set first: changing it also drops stage textures.
 */
#include "kiv/3d/material/material.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/stream.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace KV3D
{

namespace
{

// Fields of the environment word: shift and width.
struct CEnvField
{
	// Shift is the lowest bit of the field and Width its number of bits. The ten fields lie end to
	// end: AlphaOp starts at 11, where ColorArg1Op ends (9 + 2), and the last one ends at bit 21.
	uint Shift;
	uint Width;
};
constexpr CEnvField ColorOp{0, 3};
constexpr CEnvField ColorArg0Src{3, 2};
constexpr CEnvField ColorArg0Op{5, 2};
constexpr CEnvField ColorArg1Src{7, 2};
constexpr CEnvField ColorArg1Op{9, 2};
constexpr CEnvField AlphaOp{11, 3};
constexpr CEnvField AlphaArg0Src{14, 2};
constexpr CEnvField AlphaArg0Op{16, 2};
constexpr CEnvField AlphaArg1Src{18, 2};
constexpr CEnvField AlphaArg1Op{20, 2};
/// The stream order of the ten fields.
constexpr CEnvField StreamedFields[] = {ColorOp, ColorArg0Src, ColorArg0Op, ColorArg1Src, ColorArg1Op,
                                        AlphaOp, AlphaArg0Src, AlphaArg0Op, AlphaArg1Src, AlphaArg1Op};

constexpr CRGBA OpaqueBlack(0, 0, 0, 255);
constexpr CRGBA OpaqueWhite(255, 255, 255, 255);

} // namespace

void CMaterial::CLightmapEntry::serialize(IStream &f)
{
	f.serialize(Factor);
	ITexture::serializeTexturePointer(f, Texture);
}

CMaterial::CMaterial() = default;

// The base is built fresh, so the copy does not inherit the other object's reference count.
CMaterial::CMaterial(const CMaterial &other) : CRefCount()
{
	*this = other;
}

// The driver's part belongs to this material and goes with it; operator= does not copy it.
CMaterial::~CMaterial()
{
	_DriverMaterial.deletePointee();
}

// Textures are shared with the source, while the user matrices get an array of their own, so
// editing one material's matrix leaves the other's alone.
CMaterial &CMaterial::operator=(const CMaterial &other)
{
	if (this != &other)
	{
		_ShaderType = other._ShaderType;
		_Flags = other._Flags;
		_BlendSrcFactor = other._BlendSrcFactor;
		_BlendDstFactor = other._BlendDstFactor;
		_DepthFunc = other._DepthFunc;
		_DepthBias = other._DepthBias;
		_BaseColor = other._BaseColor;
		_EmissiveColor = other._EmissiveColor;
		_AmbientColor = other._AmbientColor;
		_DiffuseColor = other._DiffuseColor;
		_SpecularColor = other._SpecularColor;
		_SpecularPower = other._SpecularPower;
		_AlphaTestRef = other._AlphaTestRef;
		for (uint stage = 0; stage < IDRV_MAT_MAXTEXTURES; ++stage)
		{
			_StageTextures[stage] = other._StageTextures[stage];
			_StageEnvs[stage] = other._StageEnvs[stage];
			_AddressingModes[stage] = other._AddressingModes[stage];
		}
		_LightmapList = other._LightmapList;
		if (other._TexUserMat)
		{
			auto matrices = std::make_unique<CMatrix[]>(IDRV_MAT_MAXTEXTURES);
			for (uint stage = 0; stage < IDRV_MAT_MAXTEXTURES; ++stage)
				matrices[stage] = other._TexUserMat[stage];
			_TexUserMat = std::move(matrices);
		}
		else
		{
			// Drops an array left from before, so that the matrices again agree with the copied
			// flags.
			_TexUserMat.reset();
		}
	}
	// The driver state now matches nothing known, so the full set of bits is raised, even after
	// self-assignment.
	_ChangedBits = IDRV_TOUCHED_ALL;
	return *this;
}

// ---------------------------------------------------------------------------------------------------------------------
// Shader and textures

void CMaterial::setShaderType(TShaderKind type)
{
	// The old textures are removed under the old shader's rules. Both of these kinds accept stage
	// 0 only, and for UserColor that one call clears stage 1 as well.
	if (_ShaderType == UserColor || _ShaderType == LightMap)
	{
		setStageTexture(0, nullptr);
	}
	else
	{
		for (uint8 stage = 0; stage < IDRV_MAT_MAXTEXTURES; ++stage)
			setStageTexture(stage, nullptr);
	}

	if (type == UserColor)
	{
		// The environments are the normal shader's to set: program them as one for the while.
		_ShaderType = Normal;
		// Stage 0 mixes the texture with the stage constant, and stage 1 multiplies the result by
		// the lit diffuse colour. Both pass alpha on from the previous stage.
		setStageColorOperator(0, EnvLerpTexture);
		setStageColorArg0(0, Texture, SrcColor);
		setStageColorArg1(0, StageConstant, SrcColor);
		setStageAlphaOperator(0, EnvReplace);
		setStageAlphaArg0(0, PrevStage, SrcAlpha);
		setStageColorOperator(1, EnvModulate);
		setStageColorArg0(1, PrevStage, SrcColor);
		setStageColorArg1(1, LitDiffuse, SrcColor);
		setStageAlphaOperator(1, EnvReplace);
		setStageAlphaArg0(1, PrevStage, SrcAlpha);
	}
	_ShaderType = type;
	_ChangedBits |= IDRV_TOUCHED_SHADER;
}

void CMaterial::setStageTexture(uint8 n, ITexture *texture)
{
	kvassertAs(n < IDRV_MAT_MAXTEXTURES, "n<IDRV_MAT_MAXTEXTURES");
	// This kind reads the same texture in two stages, so one call fills both and raises both bits.
	// The second bit is the first shifted left by one.
	if (_ShaderType == UserColor)
	{
		kvassertAs(n == 0, "n==0");
		_StageTextures[0] = texture;
		_StageTextures[1] = texture;
		_ChangedBits |= IDRV_TOUCHED_TEX_0 | (IDRV_TOUCHED_TEX_0 << 1);
		return;
	}
	if (_ShaderType == LightMap)
		kvassertAs(n == 0, "n==0");
	// A stage out of range is dropped here, before it can index the array or shift the bit.
	if (n >= IDRV_MAT_MAXTEXTURES)
		return;
	_StageTextures[n] = texture;
	_ChangedBits |= IDRV_TOUCHED_TEX_0 << n;
}

ITexture *CMaterial::getStageTexture(uint8 n) const
{
	kvassertAs(n < IDRV_MAT_MAXTEXTURES, "n<IDRV_MAT_MAXTEXTURES");
	return n < IDRV_MAT_MAXTEXTURES ? _StageTextures[n].getPtr() : nullptr;
}

// Hands over the textures that are set, skipping empty stages. Lightmap textures count only under
// the LightMap shader, even if the list still holds some.
void CMaterial::flushTextures(IDriver &driver)
{
	for (const auto &texture : _StageTextures)
		if (texture)
			driver.setupTexture(*texture);
	if (_ShaderType == LightMap)
		for (const CLightmapEntry &lightmap : _LightmapList)
			if (lightmap.Texture)
				driver.setupTexture(*lightmap.Texture);
}

// ---------------------------------------------------------------------------------------------------------------------
// Flags, blending and depth

namespace
{
// Sets or clears the given bits and leaves the rest of the word as it was.
void setFlag(uint32 &flags, uint32 flag, bool on)
{
	flags = on ? flags | flag : flags & ~flag;
}
} // namespace

void CMaterial::setBlend(bool on)
{
	setFlag(_Flags, IDRV_MAT_BLENDING, on);
	_ChangedBits |= IDRV_TOUCHED_BLEND;
}

void CMaterial::setBlendFunc(TBlendFactor src, TBlendFactor dst)
{
	_BlendSrcFactor = src;
	_BlendDstFactor = dst;
	_ChangedBits |= IDRV_TOUCHED_BLENDFUNC;
}

void CMaterial::setSrcBlend(TBlendFactor factor)
{
	_BlendSrcFactor = factor;
	_ChangedBits |= IDRV_TOUCHED_BLENDFUNC;
}

void CMaterial::setDstBlend(TBlendFactor factor)
{
	_BlendDstFactor = factor;
	_ChangedBits |= IDRV_TOUCHED_BLENDFUNC;
}

void CMaterial::setZFunc(sint32 func)
{
	_DepthFunc = func;
	_ChangedBits |= IDRV_TOUCHED_DEPTH_FUNC;
}

void CMaterial::setZWrite(bool on)
{
	setFlag(_Flags, IDRV_MAT_DEPTH_WRITE, on);
	_ChangedBits |= IDRV_TOUCHED_DEPTH_WRITE;
}

void CMaterial::setZBias(float bias)
{
	_DepthBias = bias;
	_ChangedBits |= IDRV_TOUCHED_DEPTH_BIAS;
}

void CMaterial::setDoubleSided(bool on)
{
	setFlag(_Flags, IDRV_MAT_TWO_SIDED, on);
	_ChangedBits |= IDRV_TOUCHED_TWO_SIDED;
}

void CMaterial::setAlphaTest(bool on)
{
	setFlag(_Flags, IDRV_MAT_ALPHA_TESTING, on);
	_ChangedBits |= IDRV_TOUCHED_ALPHA_TEST;
}

void CMaterial::setAlphaTestThreshold(float threshold)
{
	_AlphaTestRef = threshold;
	_ChangedBits |= IDRV_TOUCHED_ALPHA_TEST_THRE;
}

// The stage flags are consecutive bits from IDRV_MAT_GEN_TEX_0. No changed bit is raised, unlike
// with the other flag setters above.
void CMaterial::setTexCoordGen(uint stage, bool generate)
{
	kvassertAs(stage < IDRV_MAT_MAXTEXTURES, "stage < IDRV_MAT_MAXTEXTURES");
	setFlag(_Flags, IDRV_MAT_GEN_TEX_0 << stage, generate);
}

// ---------------------------------------------------------------------------------------------------------------------
// Colours and lighting

void CMaterial::setColor(CRGBA color)
{
	// An equal colour raises no bit, which spares the driver an update when the same colour is set
	// on each draw.
	if (color == _BaseColor)
		return;
	_BaseColor = color;
	_ChangedBits |= IDRV_TOUCHED_COLOR;
}

void CMaterial::setLighting(bool on)
{
	setFlag(_Flags, IDRV_MAT_LIT, on);
	_ChangedBits |= IDRV_TOUCHED_LIGHTING;
}

// Sets the flag and the five lighting values together; the form above changes the flag and keeps
// the stored colours.
void CMaterial::setLighting(bool on, CRGBA emissive, CRGBA ambient, CRGBA diffuse, CRGBA specular, float shininess)
{
	setFlag(_Flags, IDRV_MAT_LIT, on);
	_EmissiveColor = emissive;
	_AmbientColor = ambient;
	_DiffuseColor = diffuse;
	_SpecularColor = specular;
	_SpecularPower = shininess;
	_ChangedBits |= IDRV_TOUCHED_LIGHTING;
}

void CMaterial::setEmissive(CRGBA color)
{
	_EmissiveColor = color;
	_ChangedBits |= IDRV_TOUCHED_LIGHTING;
}

void CMaterial::setAmbient(CRGBA color)
{
	_AmbientColor = color;
	_ChangedBits |= IDRV_TOUCHED_LIGHTING;
}

void CMaterial::setDiffuse(CRGBA color)
{
	_DiffuseColor = color;
	_ChangedBits |= IDRV_TOUCHED_LIGHTING;
}

// Changes only the diffuse alpha. The unlit _BaseColor has its own alpha, set through setColor.
void CMaterial::setOpacity(uint8 opacity)
{
	_DiffuseColor.A = opacity;
	_ChangedBits |= IDRV_TOUCHED_LIGHTING;
}

void CMaterial::setSpecular(CRGBA color)
{
	_SpecularColor = color;
	_ChangedBits |= IDRV_TOUCHED_LIGHTING;
}

void CMaterial::setShininess(float power)
{
	_SpecularPower = power;
	_ChangedBits |= IDRV_TOUCHED_LIGHTING;
}

void CMaterial::setLightedVertexColor(bool on)
{
	setFlag(_Flags, IDRV_MAT_VERTEX_COLOR_LIGHTING, on);
	_ChangedBits |= IDRV_TOUCHED_LIGHTING;
}

// Gives a plain opaque white surface with depth writing on and blending off. Blend factors, alpha
// testing, two-sided drawing, texture environments and user matrices are left as they were, so
// callers that reuse a material must set those themselves.
void CMaterial::resetToUnlit()
{
	// First, because the texture loop below needs the Normal shader: under UserColor or LightMap,
	// setStageTexture accepts stage 0 only.
	setShaderType(Normal);
	_Flags &= ~IDRV_MAT_LIT;
	_EmissiveColor = _AmbientColor = _DiffuseColor = _SpecularColor = OpaqueBlack;
	_SpecularPower = 10.f;
	_ChangedBits |= IDRV_TOUCHED_LIGHTING;
	setColor(OpaqueWhite);
	for (uint8 stage = 0; stage < IDRV_MAT_MAXTEXTURES; ++stage)
		setStageTexture(stage, nullptr);
	_DepthBias = 0.f;
	_DepthFunc = DepthLessEqual;
	_Flags |= IDRV_MAT_DEPTH_WRITE;
	_Flags &= ~IDRV_MAT_BLENDING;
	_AlphaTestRef = 0.5f;
	_ChangedBits |= IDRV_TOUCHED_BLEND | IDRV_TOUCHED_DEPTH_FUNC | IDRV_TOUCHED_DEPTH_BIAS | IDRV_TOUCHED_DEPTH_WRITE |
	                IDRV_TOUCHED_ALPHA_TEST_THRE;
}

void CMaterial::resetToLighted()
{
	// The unlit reset clears the lit flag, so it has to run before the flag is set.
	resetToUnlit();
	_Flags |= IDRV_MAT_LIT;
	_EmissiveColor = _AmbientColor = _DiffuseColor = _SpecularColor = OpaqueBlack;
	_SpecularPower = 10.f;
	_ChangedBits |= IDRV_TOUCHED_LIGHTING;
}

// ---------------------------------------------------------------------------------------------------------------------
// Texture environments

bool CMaterial::checkEnvStage(uint stageIndex) const
{
	// The shader kind is asserted but does not affect the result; the return value depends on the
	// range alone.
	kvassertAs(_ShaderType == CMaterial::Normal, "_ShaderType==CMaterial::Normal");
	// Signed, so that a negative index passed through an unsigned argument is reported as such.
	const sint32 stage = sint32(stageIndex);
	// A signed local of the same name keeps both comparisons signed. An argument of 0xFFFFFFFF
	// becomes -1 and fails the first test.
	constexpr sint32 IDRV_MAT_MAXTEXTURES = sint32(KV3D::IDRV_MAT_MAXTEXTURES);
	kvassertAs(stage >= 0 && stage < IDRV_MAT_MAXTEXTURES, "stage>=0 && stage<IDRV_MAT_MAXTEXTURES");
	return stage >= 0 && stage < IDRV_MAT_MAXTEXTURES;
}

void CMaterial::setStageColorOperator(uint stage, TEnvOperator op)
{
	if (checkEnvStage(stage))
		_StageEnvs[stage].setField(ColorOp.Shift, ColorOp.Width, op);
}

// Source and operand are separate fields of the word, so both are written and the other eight stay
// unchanged.
void CMaterial::setStageColorArg0(uint stage, TEnvSource src, TEnvOperand oper)
{
	if (!checkEnvStage(stage))
		return;
	_StageEnvs[stage].setField(ColorArg0Src.Shift, ColorArg0Src.Width, src);
	_StageEnvs[stage].setField(ColorArg0Op.Shift, ColorArg0Op.Width, oper);
}

// Texture is accepted as a source for argument 0 but not for argument 1, in colour and in alpha
// alike.
void CMaterial::setStageColorArg1(uint stage, TEnvSource src, TEnvOperand oper)
{
	kvassertAs(src != Texture, "src!=Texture");
	if (!checkEnvStage(stage))
		return;
	_StageEnvs[stage].setField(ColorArg1Src.Shift, ColorArg1Src.Width, src);
	_StageEnvs[stage].setField(ColorArg1Op.Shift, ColorArg1Op.Width, oper);
}

void CMaterial::setStageAlphaOperator(uint stage, TEnvOperator op)
{
	if (checkEnvStage(stage))
		_StageEnvs[stage].setField(AlphaOp.Shift, AlphaOp.Width, op);
}

// Alpha arguments must read an alpha operand, straight or inverted; a colour operand is refused by
// the assertion.
void CMaterial::setStageAlphaArg0(uint stage, TEnvSource src, TEnvOperand oper)
{
	kvassertAs(oper == SrcAlpha || oper == InvSrcAlpha, "oper==SrcAlpha || oper==InvSrcAlpha");
	if (!checkEnvStage(stage))
		return;
	_StageEnvs[stage].setField(AlphaArg0Src.Shift, AlphaArg0Src.Width, src);
	_StageEnvs[stage].setField(AlphaArg0Op.Shift, AlphaArg0Op.Width, oper);
}

void CMaterial::setStageAlphaArg1(uint stage, TEnvSource src, TEnvOperand oper)
{
	kvassertAs(src != Texture, "src!=Texture");
	kvassertAs(oper == SrcAlpha || oper == InvSrcAlpha, "oper==SrcAlpha || oper==InvSrcAlpha");
	if (!checkEnvStage(stage))
		return;
	_StageEnvs[stage].setField(AlphaArg1Src.Shift, AlphaArg1Src.Width, src);
	_StageEnvs[stage].setField(AlphaArg1Op.Shift, AlphaArg1Op.Width, oper);
}

// Returns the ten fields packed as one value, or 0 for a stage out of range. The constant colour
// is not part of it and has its own accessors.
uint32 CMaterial::getStageEnvWord(uint stage) const
{
	return checkEnvStage(stage) ? _StageEnvs[stage].EnvWord : 0;
}

void CMaterial::setStageEnvWord(uint stage, uint32 word)
{
	if (checkEnvStage(stage))
		_StageEnvs[stage].EnvWord = word;
}

void CMaterial::setStageConstantColor(uint stage, CRGBA color)
{
	if (checkEnvStage(stage))
		_StageEnvs[stage].ConstantColor = color;
}

// Checks only the range, not the shader kind, so the constant kept in stage 0 by the UserColor
// shader can be read here too.
CRGBA CMaterial::getStageConstantColor(uint stage) const
{
	return stage < IDRV_MAT_MAXTEXTURES ? _StageEnvs[stage].ConstantColor : OpaqueWhite;
}

// Writes stage 0's constant directly, since setStageConstantColor expects the Normal shader. It is
// the colour that setShaderType made argument 1 of that stage.
void CMaterial::setUserColorConstant(CRGBA color)
{
	kvassertAs(_ShaderType == CMaterial::UserColor, "_ShaderType==CMaterial::UserColor");
	_StageEnvs[0].ConstantColor = color;
}

// ---------------------------------------------------------------------------------------------------------------------
// Texture addressing

void CMaterial::setTexAddressingEnabled(bool on)
{
	if (!on)
	{
		_Flags &= ~IDRV_MAT_TEX_ADDR;
		return;
	}
	// Enabling twice keeps the chosen modes. Turning addressing off and on again resets each stage
	// to FetchTexture.
	if (_Flags & IDRV_MAT_TEX_ADDR)
		return;
	_Flags |= IDRV_MAT_TEX_ADDR;
	for (uint8 &mode : _AddressingModes)
		mode = FetchTexture;
}

// Addressing must be enabled first, because enabling it overwrites the modes.
void CMaterial::setStageAddressingMode(uint8 stage, TAddressingMode mode)
{
	kvassertAs(_Flags & IDRV_MAT_TEX_ADDR, "_Flags & IDRV_MAT_TEX_ADDR");
	kvassertAs(stage < IDRV_MAT_MAXTEXTURES, "stage < IDRV_MAT_MAXTEXTURES");
	kvassertAs(mode < TexAddrCount, "mode < TexAddrCount");
	if (stage < IDRV_MAT_MAXTEXTURES)
		_AddressingModes[stage] = mode;
}

// ---------------------------------------------------------------------------------------------------------------------
// User texture matrices

void CMaterial::allocateTexMatrices()
{
	// Replaces the whole array, so matrices held before are lost.
	_TexUserMat = std::make_unique<CMatrix[]>(IDRV_MAT_MAXTEXTURES);
}

// Keeps the rule that the matrix array exists only while at least one stage uses it. Enabling a
// stage, even one already enabled, resets its matrix to identity.
void CMaterial::setUserTexMatEnabled(uint stage, bool enabled)
{
	kvassertAs(stage < IDRV_MAT_MAXTEXTURES, "stage < IDRV_MAT_MAXTEXTURES");
	if (stage >= IDRV_MAT_MAXTEXTURES)
		return;
	const uint32 flag = IDRV_MAT_STAGE_MATRIX_0 << stage;
	if (enabled)
	{
		// Tested before the new flag is set, since no bit in the mask means that no array exists
		// yet.
		if (!(_Flags & IDRV_MAT_STAGE_MATRIX_MASK))
		{
			kvassertAs(_TexUserMat.get() == NULL, "_TexUserMat.get() == NULL");
			allocateTexMatrices();
		}
		_Flags |= flag;
		_TexUserMat[stage].setIdentity();
		return;
	}
	if (!(_Flags & IDRV_MAT_STAGE_MATRIX_MASK))
		return;
	_Flags &= ~flag;
	// The last enabled stage takes the array with it.
	if (!(_Flags & IDRV_MAT_STAGE_MATRIX_MASK))
		_TexUserMat.reset();
}

bool CMaterial::isUserTexMatEnabled(uint stage) const
{
	kvassertAs(stage < IDRV_MAT_MAXTEXTURES, "stage < IDRV_MAT_MAXTEXTURES");
	return stage < IDRV_MAT_MAXTEXTURES && (_Flags & (IDRV_MAT_STAGE_MATRIX_0 << stage)) != 0;
}

// The stage must be enabled beforehand, and enabling it later would replace this matrix with the
// identity.
void CMaterial::setUserTexMatrix(uint stage, const CMatrix &matrix)
{
	kvassertAs(isUserTexMatEnabled(stage), "isUserTexMatEnabled(stage)");
	kvassertAs(_TexUserMat.get() != NULL, "_TexUserMat.get() != NULL");
	if (_TexUserMat && stage < IDRV_MAT_MAXTEXTURES)
		_TexUserMat[stage] = matrix;
}

// Falls back to the identity when there is no array or the stage is out of range. A reference into
// the array is valid only until the array is freed or replaced.
const CMatrix &CMaterial::getUserTexMatrix(uint stage) const
{
	if (_TexUserMat && stage < IDRV_MAT_MAXTEXTURES)
		return _TexUserMat[stage];
	return CMatrix::Identity;
}

// Reads translation, scale and angle back from the matrix axes. The scales are lengths, so a
// mirrored axis comes back as a positive scale.
void CMaterial::decomposeUserTexMatrix(uint stage, float &uTrans, float &vTrans, float &wRot, float &uScale,
                                       float &vScale) const
{
	kvassertAs(stage < IDRV_MAT_MAXTEXTURES, "stage < IDRV_MAT_MAXTEXTURES");
	kvassertAs(isUserTexMatEnabled(stage), "isUserTexMatEnabled(stage)");
	const CMatrix &m = getUserTexMatrix(stage);
	const CVector pos = m.getPos();
	uTrans = pos.x;
	vTrans = pos.y;
	const CVector i = m.getAxisI();
	const CVector j = m.getAxisJ();
	uScale = i.norm();
	vScale = j.norm();
	// The test avoids dividing by zero when the U axis has no length.
	const CVector unitI = uScale != 0.f ? i / uScale : i;
	// Rounding can push x slightly past 1, where acos would give NaN, hence the clamp.
	wRot = std::acos(std::clamp(unitI.x, -1.f, 1.f));
	// acos covers only 0 to pi, so the sign of y picks the other half turn. An axis of (0, -1)
	// gives pi / 2 from acos and 3 pi / 2 as the result.
	if (unitI.y < 0)
		wRot = 2.f * std::numbers::pi_v<float> - wRot;
}

// ---------------------------------------------------------------------------------------------------------------------
// Lightmaps

void CMaterial::setLightMapTexture(uint index, ITexture *texture)
{
	kvassertAs(_ShaderType == CMaterial::LightMap, "_ShaderType==CMaterial::LightMap");
	// The list grows to reach the index: setting index 3 on an empty list makes four entries, the
	// first three left at their defaults.
	if (index >= _LightmapList.size())
		_LightmapList.resize(index + 1);
	_LightmapList[index].Texture = texture;
	_ChangedBits |= IDRV_TOUCHED_LIGHTMAP;
}

void CMaterial::setLightMapFactor(uint index, CRGBA factor)
{
	// Under another shader the factor is silently ignored, whereas setLightMapTexture asserts.
	if (_ShaderType != CMaterial::LightMap)
		return;
	if (index >= _LightmapList.size())
		_LightmapList.resize(index + 1);
	_LightmapList[index].Factor = factor;
	_ChangedBits |= IDRV_TOUCHED_LIGHTMAP;
}

ITexture *CMaterial::getLightMap(uint index) const
{
	kvassertAs(_ShaderType == CMaterial::LightMap, "_ShaderType==CMaterial::LightMap");
	return index < _LightmapList.size() ? _LightmapList[index].Texture.getPtr() : nullptr;
}

// ---------------------------------------------------------------------------------------------------------------------
// Stream

void CMaterial::serialize(IStream &f)
{
	// One routine reads and writes, so the order of these calls is the file layout. New fields go
	// behind a higher version number, and fields missing from an older stream mostly keep the
	// value the object already had.
	const uint32 version = f.serializeVersion(6);
	// The flags have to come early, as they decide further down whether addressing modes and
	// matrices are present.
	f.serialize(_ShaderType, _Flags, _BlendSrcFactor, _BlendDstFactor, _DepthFunc, _DepthBias);
	f.serialize(_BaseColor, _EmissiveColor, _AmbientColor, _DiffuseColor, _SpecularColor);
	if (version >= 2)
		f.serialize(_SpecularPower);
	if (version >= 5)
		f.serialize(_AlphaTestRef);

	for (uint stage = 0; stage < IDRV_MAT_MAXTEXTURES; ++stage)
	{
		ITexture::serializeTexturePointer(f, _StageTextures[stage]);

		CTexEnvStage &env = _StageEnvs[stage];
		if (version >= 1)
		{
			for (const CEnvField &field : StreamedFields)
			{
				// Each field travels as its own byte, so the stream does not depend on the bit
				// positions in the word. The widest field has 3 bits and fits easily.
				uint8 value = uint8(env.field(field.Shift, field.Width));
				f.serialize(value);
				if (f.isReading())
					env.setField(field.Shift, field.Width, value);
			}
			f.serialize(env.ConstantColor);
		}
		else
		{
			// Version 0 streams carry no environments, so the stage gets the defaults and a white
			// constant.
			env.setDefault();
			env.ConstantColor = OpaqueWhite;
		}
	}

	if (version >= 3)
		f.serializeVector(_LightmapList);
	else if (f.isReading())
		_LightmapList.clear(); // older files hold no lightmaps
	// The modes are stored only when addressing is enabled, which the flags read above tell.
	if (version >= 4 && (_Flags & IDRV_MAT_TEX_ADDR))
		for (uint8 &mode : _AddressingModes)
			f.serialize(mode);

	if (f.isReading())
	{
		// This flag overrides the lighting colours just read. The diffuse alpha is kept, because
		// it holds the opacity.
		if (_Flags & IDRV_MAT_DEFAULT_COLORS)
		{
			_EmissiveColor = OpaqueBlack;
			_AmbientColor = OpaqueWhite;
			_DiffuseColor.R = _DiffuseColor.G = _DiffuseColor.B = 255;
			_SpecularColor = OpaqueBlack;
		}
		_ChangedBits = IDRV_TOUCHED_ALL;
		// The array is matched to the loaded flags here, so it exists even for streams older than
		// version 6, which hold flags but no matrices.
		if (_Flags & IDRV_MAT_STAGE_MATRIX_MASK)
			allocateTexMatrices();
		else
			_TexUserMat.reset();
	}

	if (version >= 6)
	{
		if ((_Flags & IDRV_MAT_STAGE_MATRIX_MASK) && !_TexUserMat)
			allocateTexMatrices();
		// Only enabled stages have a matrix in the stream. With the flags of stages 0 and 2 set,
		// two matrices follow, in stage order.
		for (uint stage = 0; stage < IDRV_MAT_MAXTEXTURES; ++stage)
			if (_Flags & (IDRV_MAT_STAGE_MATRIX_0 << stage))
				f.serialize(_TexUserMat[stage]);
	}
}

} // namespace KV3D
