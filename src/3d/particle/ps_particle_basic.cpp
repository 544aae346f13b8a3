/*
 * Holds what the particle kinds have in common: the choice of render pass, the thinning by
 * distance, and mixins for colour, size, angle, plane basis, textures and material. A mixin keeps
 * either a maker, which it owns and which gives a value per element, or a constant used when there
 * is no maker. Makers that follow element events must be told of the located's capacity and count,
 * both when they are set and when the capacity changes. The second texture stage is written to the
 * material by setupMaterial, which does so again only when a flag or the capability setting asks
 * for it.
 */
#include "kiv/3d/particle/ps_particle_basic.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/material/texture_bump.h"
#include "kiv/3d/material/texture_grouped.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/misc/debug.h"
#include "src/3d/particle/ps_kind_util.h"

#include <cmath>
#include <numbers>

namespace KV3D
{

// ---------------------------------------------------------------------------------------------------------------------
// CPSParticle

void CPSParticle::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(2);
	CPSLocatedBindable::serialize(f);
	// Data of version 1 has no such flag, and the object then keeps the value it had.
	if (version >= 2)
		f.serialize(_AutoLodOff);
}

void CPSParticle::step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime)
{
	(void)ellapsedTime;
	(void)realEllapsedTime;
	// The two render passes are tested separately, so a kind that reports both opaque and
	// transparent parts is drawn once in each.
	switch (pass)
	{
	case PassSolidRender:
		if (drawsOpaque())
			draw(true);
		break;
	case PassBlendRender:
		if (drawsTransparent())
			draw(false);
		break;
	case PassToolRender: drawEditorIcons(); break;
	default: break;
	}
}

bool CPSParticle::containsParticles() const
{
	kvassert(_Owner);
	return _Owner && _Owner->elementCount() != 0;
}

void CPSParticle::drawEditorIcons()
{
	// A ten-pointed outline, closed on its first point.
	static const float outline[10][2] = {{0, 2},     {1, 1},   {2, 1},  {1, 0},  {2, -1},
	                                     {0, -0.5f}, {-2, -1}, {-1, 0}, {-2, 1}, {-1, 1}};
	// The icon is a list of separate segments, so each of the ten points is stored twice: point 1
	// ends segment 0 and starts segment 1.
	CVector segments[20];
	for (uint32 i = 0; i < 10; ++i)
	{
		const uint32 next = (i + 1) % 10;
		segments[2 * i] = CVector(outline[i][0], outline[i][1], 0);
		segments[2 * i + 1] = CVector(outline[next][0], outline[next][1], 0);
	}
	drawElementIcons(segments, 10, 0.1f);
}

// Tells the caller how many elements to draw and how far to move through the source for each, as
// 16.16 fixed point.
void CPSParticle::lodSourceStep(uint32 &step, uint32 &numToProcess) const
{
	kvassertAs(_Owner && _Owner->getOwner(), "_Owner && _Owner->getOwner()");
	const uint32 count = _Owner ? _Owner->elementCount() : 0;
	// Set before any return, so that every early exit means all elements, one by one.
	step = 0x10000;
	numToProcess = count;
	if (!_Owner || !_Owner->getOwner())
		return;
	const CParticleSystem &system = *_Owner->getOwner();
	if (_AutoLodOff || !system.autoLodOn() || count == 0)
		return;
	const float r = 1.f - system.oneMinusLodRatio();
	const float s = system.autoLodStartFraction();
	if (!(r > s))
		return;
	// v falls from 1 at the start fraction s to 0 at r = 1. With r = 0.6 and s = 0.2 it is -0.4 /
	// -0.8 = 0.5. As r is greater than s here, the divisor is not zero while r stays at most 1.
	const float v = std::clamp((r - 1.f) / (s - 1.f), 0.f, 1.f);
	float f = v;
	// The result is v to the power exponent + 1, so exponent 0 is a linear fall. With v = 0.5 and
	// exponent 1, f is 0.25 and 100 elements become 25.
	for (uint32 e = 0; e < system.autoLodExponent(); ++e)
		f *= v;
	numToProcess = uint32(float(count) * f);
	// At least one element remains, which also keeps the division below from dividing by zero.
	if (numToProcess == 0)
		numToProcess = 1;
	// The drawn elements are spread over the whole located: 100 elements thinned to 25 give
	// 262144, a step of 4.0. Without this mode the step stays at one and the first numToProcess
	// elements are drawn. The product is taken in 64 bits because it passes 32 bits at 65536
	// elements.
	if (system.autoLodMode())
		step = uint32((uint64(count) * 65536u) / numToProcess);
}

// ---------------------------------------------------------------------------------------------------------------------
// The maker-or-constant mixins

namespace
{

// Stores either the maker or the constant, never both. When a maker is read, the constant keeps
// the value it had before.
template <class T, class TConstant>
void serializeSchemeOrConstant(IStream &f, CPSAttribMaker<T> *&maker, TConstant &constant)
{
	f.serializeVersion(1);
	if (f.isReading())
	{
		// The old maker is owned here and must go before the read; the null pointer also lets
		// serializeAttribMaker start from nothing.
		delete maker;
		maker = nullptr;
	}
	bool hasMaker = maker != nullptr;
	f.serialize(hasMaker);
	if (hasMaker)
		serializeAttribMaker(f, maker);
	else
		f.serialize(constant);
}

template <class T>
void replaceMaker(CPSAttribMaker<T> *&maker, CPSAttribMaker<T> *replacement)
{
	// Setting the maker already held must not delete it, as the same pointer is stored again
	// below.
	if (maker != replacement)
		delete maker;
	maker = replacement;
}

} // namespace

CPSColoredParticle::~CPSColoredParticle()
{
	delete _ColorScheme;
}

void CPSColoredParticle::setColor(CRGBA color)
{
	replaceMaker<CRGBA>(_ColorScheme, nullptr);
	_ConstantColor = color;
	refreshForColorChange();
}

// Takes ownership of the maker. Null is accepted and brings back the constant colour, which a
// scheme does not overwrite.
void CPSColoredParticle::setColorScheme(CPSAttribMaker<CRGBA> *maker)
{
	replaceMaker(_ColorScheme, maker);
	// The located may already hold elements whose creation this maker never saw, so it is brought
	// to their number at once. Without a located this waits for resizeColorMaker.
	if (_ColorScheme && _ColorScheme->needsElementEvents() && colorOwner())
		_ColorScheme->onResize(colorOwner()->maxElementCount(), colorOwner()->elementCount());
	refreshForColorChange();
}

void CPSColoredParticle::resizeColorMaker(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	// size is the new capacity, while the maker also needs the number of live elements, taken as 0
	// when there is no located yet.
	makerCapacityChanged(_ColorScheme, size, colorOwner() ? colorOwner()->elementCount() : 0);
}

void CPSColoredParticle::serializeColorScheme(IStream &f)
{
	serializeSchemeOrConstant(f, _ColorScheme, _ConstantColor);
}

CPSSizedParticle::~CPSSizedParticle()
{
	delete _SizeMaker;
}

void CPSSizedParticle::setSize(float size)
{
	replaceMaker<float>(_SizeMaker, nullptr);
	_ConstantSize = size;
}

// Owns and sizes the maker as setColorScheme does, but calls no refresh.
void CPSSizedParticle::setSizeScheme(CPSAttribMaker<float> *maker)
{
	replaceMaker(_SizeMaker, maker);
	if (_SizeMaker && _SizeMaker->needsElementEvents() && sizeOwner())
		_SizeMaker->onResize(sizeOwner()->maxElementCount(), sizeOwner()->elementCount());
}

void CPSSizedParticle::resizeSizeMaker(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	makerCapacityChanged(_SizeMaker, size, sizeOwner() ? sizeOwner()->elementCount() : 0);
}

void CPSSizedParticle::serializeSizeScheme(IStream &f)
{
	serializeSchemeOrConstant(f, _SizeMaker, _ConstantSize);
}

CPSRotated2DParticle::~CPSRotated2DParticle()
{
	delete _AngleMaker;
}

void CPSRotated2DParticle::setAngle(float angle)
{
	replaceMaker<float>(_AngleMaker, nullptr);
	_ConstantAngle = angle;
}

void CPSRotated2DParticle::setAngleScheme(CPSAttribMaker<float> *maker)
{
	replaceMaker(_AngleMaker, maker);
	if (_AngleMaker && _AngleMaker->needsElementEvents() && angleOwner())
		_AngleMaker->onResize(angleOwner()->maxElementCount(), angleOwner()->elementCount());
}

void CPSRotated2DParticle::resizeAngleMaker(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	makerCapacityChanged(_AngleMaker, size, angleOwner() ? angleOwner()->elementCount() : 0);
}

void CPSRotated2DParticle::serializeAngle2DScheme(IStream &f)
{
	serializeSchemeOrConstant(f, _AngleMaker, _ConstantAngle);
}

// buildAngleTable must have run before; the assertion checks its flag.
const float *CPSRotated2DParticle::angleTable()
{
	kvassert(_InitializedRotTab);
	return _AngleTable;
}

// Each entry holds two neighbouring corners of a square from -1 to 1, (-1,1) and (1,1), turned by
// the entry's angle. The other two corners are their negatives. Entry 0 is (-1,1),(1,1) and entry
// 64, a quarter turn, is (-1,-1),(-1,1).
void CPSRotated2DParticle::buildAngleTable()
{
	for (uint32 i = 0; i < 256; ++i)
	{
		// 256 steps make a full turn: i = 64 gives pi / 2.
		const double a = double(i) * (1.0 / 128.0) * std::numbers::pi;
		const float ca = float(std::cos(a));
		const float sa = float(std::sin(a));
		float *entry = _AngleTable + 4 * i;
		entry[0] = -ca - sa;
		entry[1] = ca - sa;
		entry[2] = ca - sa;
		entry[3] = ca + sa;
	}
	_InitializedRotTab = true;
}

CPSRotated3DPlaneParticle::~CPSRotated3DPlaneParticle()
{
	delete _BasisMaker;
}

void CPSRotated3DPlaneParticle::setPlaneBasis(const CPlaneBasis &basis)
{
	replaceMaker<CPlaneBasis>(_BasisMaker, nullptr);
	_ConstantBasis = basis;
}

void CPSRotated3DPlaneParticle::setPlaneBasisScheme(CPSAttribMaker<CPlaneBasis> *maker)
{
	replaceMaker(_BasisMaker, maker);
	if (_BasisMaker && _BasisMaker->needsElementEvents() && basisOwner())
		_BasisMaker->onResize(basisOwner()->maxElementCount(), basisOwner()->elementCount());
}

void CPSRotated3DPlaneParticle::resizeBasisMaker(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	makerCapacityChanged(_BasisMaker, size, basisOwner() ? basisOwner()->elementCount() : 0);
}

void CPSRotated3DPlaneParticle::serializePlaneBasisScheme(IStream &f)
{
	f.serializeVersion(1);
	if (f.isReading())
	{
		delete _BasisMaker;
		_BasisMaker = nullptr;
	}
	// Unlike the other schemes, no bool is written first: the maker pointer itself, null or not,
	// tells a read whether the constant follows. Sharing serializeSchemeOrConstant would change
	// the stored format.
	serializeAttribMaker(f, _BasisMaker);
	if (!_BasisMaker)
		f.serialize(_ConstantBasis);
}

// ---------------------------------------------------------------------------------------------------------------------
// Textures

CPSTexturedParticle::CPSTexturedParticle() = default;

CPSTexturedParticle::~CPSTexturedParticle()
{
	delete _TextureIndexMaker;
}

// A texture and a group exclude each other. The index maker only picks pictures within a group, so
// it goes as well.
void CPSTexturedParticle::setTexture(ITexture *texture)
{
	delete _TextureIndexMaker;
	_TextureIndexMaker = nullptr;
	_Texture = texture;
	_TextureGroup = nullptr;
	refreshForTextureChange();
}

ITexture *CPSTexturedParticle::getTexture() const
{
	return _Texture;
}

// The index maker and the constant index are kept, so a group can be changed without setting its
// index scheme again.
void CPSTexturedParticle::setTextureGroup(CTextureGrouped *group)
{
	_Texture = nullptr;
	_TextureGroup = group;
	refreshForTextureChange();
}

CTextureGrouped *CPSTexturedParticle::getTextureGroup() const
{
	return _TextureGroup;
}

void CPSTexturedParticle::setTextureIndex(sint32 index)
{
	delete _TextureIndexMaker;
	_TextureIndexMaker = nullptr;
	_ConstantTextureIndex = index;
}

void CPSTexturedParticle::setTextureIndexScheme(CPSAttribMaker<sint32> *maker)
{
	// As in replaceMaker, the maker already held is not deleted when it is set again.
	if (maker != _TextureIndexMaker)
		delete _TextureIndexMaker;
	_TextureIndexMaker = maker;
	if (_TextureIndexMaker && _TextureIndexMaker->needsElementEvents() && textureOwner())
		_TextureIndexMaker->onResize(textureOwner()->maxElementCount(), textureOwner()->elementCount());
}

void CPSTexturedParticle::resizeTextureIndexMaker(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	makerCapacityChanged(_TextureIndexMaker, size, textureOwner() ? textureOwner()->elementCount() : 0);
}

void CPSTexturedParticle::serializeTextureScheme(IStream &f)
{
	f.serializeVersion(1);
	// A read replaces the whole source: a group kept from before would be written back in place of the texture read.
	if (f.isReading())
	{
		delete _TextureIndexMaker;
		_TextureIndexMaker = nullptr;
		_Texture = nullptr;
		_TextureGroup = nullptr;
	}
	// The group decides the form. A particle with neither group nor texture takes the second
	// branch and stores a null texture.
	bool hasGroup = _TextureGroup != nullptr;
	f.serialize(hasGroup);
	if (hasGroup)
	{
		serializeCounted(f, _TextureGroup);
		bool hasIndexMaker = _TextureIndexMaker != nullptr;
		f.serialize(hasIndexMaker);
		if (hasIndexMaker)
		{
			// No constant is stored beside an index maker, so a read sets it to 0 instead of
			// leaving one from the earlier state.
			serializeAttribMaker(f, _TextureIndexMaker);
			if (f.isReading())
				_ConstantTextureIndex = 0;
		}
		else
		{
			f.serialize(_ConstantTextureIndex);
		}
	}
	else
	{
		serializeCounted(f, _Texture);
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// The second texture stage

CPSMultiTexturedParticle::CPSMultiTexturedParticle() = default;

void CPSMultiTexturedParticle::enableMultiTexture(bool on)
{
	// Asking for the state already held changes nothing and causes no new setup of the material.
	if (multiTextureOn() == on)
		return;
	_MultiTextureFlags = uint8(on ? _MultiTextureFlags | MultiTextureOn : _MultiTextureFlags & ~MultiTextureOn);
	if (!on)
	{
		// Turning the stage off lets go of both second textures, but the operators, the scroll
		// speeds and the fallback flag stay for the next time it is turned on.
		_SecondTexture = nullptr;
		_FallbackSecondTexture = nullptr;
	}
	touchMultiTexture();
}

void CPSMultiTexturedParticle::enableFallbackTexture(bool on)
{
	_MultiTextureFlags = uint8(on ? _MultiTextureFlags | FallbackTextureOn : _MultiTextureFlags & ~FallbackTextureOn);
	if (!on)
		_FallbackSecondTexture = nullptr;
	touchMultiTexture();
}

void CPSMultiTexturedParticle::setScrollLocalTime(bool fallback, bool on)
{
	const uint8 bit = fallback ? FallbackScrollLocalTime : ScrollLocalTime;
	// setupMaterial does not read the scroll bits, so the material needs no new setup here.
	_MultiTextureFlags = uint8(on ? _MultiTextureFlags | bit : _MultiTextureFlags & ~bit);
}

void CPSMultiTexturedParticle::setMainTexOp(TTextureOp op)
{
	_PrimaryOperator = op;
	touchMultiTexture();
}

void CPSMultiTexturedParticle::setAlternateTexOp(TTextureOp op)
{
	_FallbackOperator = op;
	touchMultiTexture();
}

void CPSMultiTexturedParticle::setTexture2(ITexture *texture)
{
	_SecondTexture = texture;
	touchMultiTexture();
}

ITexture *CPSMultiTexturedParticle::getTexture2() const
{
	return _SecondTexture;
}

void CPSMultiTexturedParticle::setTexture2Alternate(ITexture *texture)
{
	_FallbackSecondTexture = texture;
	touchMultiTexture();
}

ITexture *CPSMultiTexturedParticle::getTexture2Alternate() const
{
	return _FallbackSecondTexture;
}

void CPSMultiTexturedParticle::setScrollSpeed(uint stage, const CScrollSpeed &speed)
{
	// The mask keeps the index within the two entries: stage 2 writes to entry 0.
	_ScrollSpeeds[stage & 1] = speed;
}

void CPSMultiTexturedParticle::setAlternateScrollSpeed(uint stage, const CScrollSpeed &speed)
{
	_FallbackScrollSpeeds[stage & 1] = speed;
}

namespace
{

/// The factor that brings a bump map's stored differences back to their size. A map that is not stretched holds them
/// as they are.
float bumpFactor(CTextureBump &bump)
{
	if (!bump.getForceNormalize())
		return 1.f;
	float f = bump.getStretchFactor();
	if (f == 0.f)
	{
		// A factor of 0 means that it is not known until the picture is built. It is read before
		// the picture is released again.
		bump.ensurePicture();
		f = bump.getStretchFactor();
		bump.releasePicture();
	}
	return f;
}

} // namespace

// Chooses between one texture, a plain two-texture operator, a bump map, the fallback and the
// primary texture alone, in that order, and records the choice in the flags.
void CPSMultiTexturedParticle::setupMaterial(ITexture *primary, IDriver *driver, CMaterial &mat)
{
	const bool canBump = driver && driver->supportsTextureAddressing(CMaterial::OffsetTexture);
	auto *bump = dynamic_cast<CTextureBump *>(static_cast<ITexture *>(_SecondTexture));
	if (multiTextureOn() && _PrimaryOperator == StageBumpMap && canBump && bump)
	{
		// The offset matrix is set on the driver, not in the material, so it must be given on each
		// call, ahead of the early return below. A stretch factor of 2 with a bump scale of 0.5
		// gives k = 1, the identity.
		const float k = bumpFactor(*bump) * _BumpScale;
		const float matrix[4] = {k, 0.f, 0.f, k};
		driver->setTextureOffsetMatrix(1, matrix);
	}
	const bool basicCaps = (_MultiTextureFlags & BasicCapsOnly) != 0;
	// _BasicCapsOnly takes part in the choice between bump map and fallback, so a particle whose
	// own bit differs from it is set up even when nothing else has changed.
	if (!(_MultiTextureFlags & NeedsSetup) && basicCaps == _BasicCapsOnly)
		return;
	const auto clear = [this](uint8 bits) { _MultiTextureFlags = uint8(_MultiTextureFlags & ~bits); };
	if (!multiTextureOn())
	{
		mat.setStageTexture(0, primary);
		mat.setStageColorOperator(0, CMaterial::EnvModulate);
		mat.setStageTexture(1, nullptr);
		clear(NeedsSetup);
		return;
	}
	// Operators other than the bump map need no texture addressing from the driver and can be used
	// directly.
	if (_PrimaryOperator != StageBumpMap)
	{
		setupTextureStages(_PrimaryOperator, primary, _SecondTexture, mat);
		clear(FallbackTextureInUse | BumpMapInUse | NeedsSetup);
		return;
	}
	if (!_BasicCapsOnly && canBump)
	{
		if (bump)
		{
			bumpFactor(*bump);
			setupTextureStages(StageBumpMap, primary, _SecondTexture, mat);
		}
		_MultiTextureFlags |= BumpMapInUse;
		clear(FallbackTextureInUse | NeedsSetup);
		return;
	}
	// Reached only when a bump map is wanted but cannot be used, either for want of driver support
	// or because basic capabilities are forced.
	if (fallbackTextureOn())
	{
		_MultiTextureFlags |= FallbackTextureInUse;
		setupTextureStages(_FallbackOperator, primary, _FallbackSecondTexture, mat);
		clear(BumpMapInUse | NeedsSetup);
		return;
	}
	// With no fallback either, the primary texture is shown alone.
	setupTextureStages(StageDecal, primary, nullptr, mat);
	clear(FallbackTextureInUse | BumpMapInUse | NeedsSetup);
}

void CPSMultiTexturedParticle::setupTextureStages(TTextureOp op, ITexture *tex1, ITexture *tex2, CMaterial &mat)
{
	switch (op)
	{
	case StageAdd:
	case StageModulate:
		mat.setStageTexture(0, tex1);
		mat.setStageTexture(1, tex2);
		mat.setStageColorOperator(0, CMaterial::EnvModulate);
		mat.setStageColorOperator(1, op == StageAdd ? CMaterial::EnvAdd : CMaterial::EnvModulate);
		// Switched off explicitly, as an earlier bump setup may have left addressing on in the
		// same material.
		mat.setTexAddressingEnabled(false);
		break;
	case StageDecal:
		mat.setStageTexture(0, tex1);
		mat.setStageColorOperator(0, CMaterial::EnvReplace);
		mat.setStageTexture(1, nullptr);
		mat.setTexAddressingEnabled(false);
		break;
	case StageBumpMap:
		// The order is reversed here: the bump map goes to stage 0 because stage 1 shifts its
		// lookup by the result of the stage before it. This is also why setupMaterial gives the
		// offset matrix to stage 1.
		mat.setStageTexture(0, tex2);
		mat.setStageTexture(1, tex1);
		mat.setStageColorOperator(0, CMaterial::EnvReplace);
		mat.setStageColorOperator(1, CMaterial::EnvModulate);
		mat.setTexAddressingEnabled(true);
		mat.setStageAddressingMode(0, CMaterial::FetchTexture);
		mat.setStageAddressingMode(1, CMaterial::OffsetTexture);
		break;
	}
}

void CPSMultiTexturedParticle::serializeMultiTex(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	// The flags come first because they decide which of the fields below are present. With the
	// second stage off nothing else is stored.
	f.serialize(_MultiTextureFlags);
	if (f.isReading() && !multiTextureOn())
	{
		_SecondTexture = nullptr;
		_FallbackSecondTexture = nullptr;
	}
	if (!multiTextureOn())
		return;
	f.serializeEnum(_PrimaryOperator);
	// The test uses the operator just serialized, so on a read it follows the stored one. The
	// scale is present only for a bump map.
	if (_PrimaryOperator == StageBumpMap && version >= 1)
		f.serialize(_BumpScale);
	serializeCounted(f, _SecondTexture);
	f.serialize(_ScrollSpeeds[0].U, _ScrollSpeeds[0].V, _ScrollSpeeds[1].U, _ScrollSpeeds[1].V);
	if (fallbackTextureOn())
	{
		f.serializeEnum(_FallbackOperator);
		serializeCounted(f, _FallbackSecondTexture);
		f.serialize(_FallbackScrollSpeeds[0].U, _FallbackScrollSpeeds[0].V, _FallbackScrollSpeeds[1].U,
		            _FallbackScrollSpeeds[1].V);
	}
	else if (f.isReading())
	{
		// A fallback texture held before the read must not outlive data that has none.
		_FallbackSecondTexture = nullptr;
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// The material

CPSMaterial::CPSMaterial()
{
	// The same blend state as BlendAdd, so blendMode answers BlendAdd for a new material.
	_Material.setBlendFunc(CMaterial::BlendOne, CMaterial::BlendOne);
	_Material.setZWrite(false);
	_Material.setBlend(true);
}

void CPSMaterial::setBlendMode(TBlendMode mode)
{
	switch (mode)
	{
	case BlendAdd:
		// The three blended modes leave depth unwritten, so that a particle does not hide others
		// drawn after it that lie behind it.
		_Material.setBlend(true);
		_Material.setBlendFunc(CMaterial::BlendOne, CMaterial::BlendOne);
		_Material.setZWrite(false);
		_Material.setAlphaTest(false);
		break;
	case BlendModulate:
		_Material.setBlend(true);
		_Material.setBlendFunc(CMaterial::BlendZero, CMaterial::BlendSrcColor);
		_Material.setZWrite(false);
		_Material.setAlphaTest(false);
		break;
	case BlendAlpha:
		_Material.setBlend(true);
		_Material.setBlendFunc(CMaterial::BlendSrcAlpha, CMaterial::BlendInvSrcAlpha);
		_Material.setZWrite(false);
		_Material.setAlphaTest(false);
		break;
	case BlendAlphaTest:
		// Here a pixel is either kept or dropped, with no mixing, so depth can be written. The
		// blend factors of the earlier mode are left as they were.
		_Material.setBlend(false);
		_Material.setZWrite(true);
		_Material.setAlphaTest(true);
		break;
	}
}

CPSMaterial::TBlendMode CPSMaterial::blendMode() const
{
	// Must be tested before the factors: a change from BlendAdd to BlendAlphaTest leaves One and
	// One in place, which would otherwise read as BlendAdd.
	if (!_Material.getBlend())
		return BlendAlphaTest;
	const CMaterial::TBlendFactor src = _Material.getSrcBlend();
	const CMaterial::TBlendFactor dst = _Material.getDstBlend();
	if (src == CMaterial::BlendOne && dst == CMaterial::BlendOne)
		return BlendAdd;
	if (src == CMaterial::BlendZero && dst == CMaterial::BlendSrcColor)
		return BlendModulate;
	if (src == CMaterial::BlendSrcAlpha && dst == CMaterial::BlendInvSrcAlpha)
		return BlendAlpha;
	// The factors match none of the modes of setBlendMode. Where assertions are off, the answer is
	// BlendAlphaTest.
	kvassert(0);
	return BlendAlphaTest;
}

// Uses stage 1 to multiply the result of stage 0, colour and alpha alike, by one constant colour.
void CPSMaterial::useConstantColorModulation(bool force, const CRGBA &color)
{
	if (!force)
	{
		// Taking the texture away is what puts the stage out of use; its operators and arguments
		// stay set.
		if (_Material.getStageTexture(1))
			_Material.setStageTexture(1, nullptr);
		return;
	}
	_Material.setStageConstantColor(1, color);
	_Material.setStageColorOperator(1, CMaterial::EnvModulate);
	_Material.setStageAlphaOperator(1, CMaterial::EnvModulate);
	_Material.setStageColorArg0(1, CMaterial::PrevStage, CMaterial::SrcColor);
	_Material.setStageColorArg1(1, CMaterial::StageConstant, CMaterial::SrcColor);
	_Material.setStageAlphaArg0(1, CMaterial::PrevStage, CMaterial::SrcAlpha);
	_Material.setStageAlphaArg1(1, CMaterial::StageConstant, CMaterial::SrcAlpha);
	// The constant needs no picture, but the stage needs a texture to take part. This puts white
	// in stages 0 and 1 where they are empty, and also empties stages 2 and 3.
	forceTextureStages(2);
}

// Leaves exactly the first count stages with a texture, at most 4. With count = 2, stages 0 and 1
// keep theirs or get white, and stages 2 and 3 are emptied.
void CPSMaterial::forceTextureStages(uint count)
{
	CCountedPtr<ITexture> white;
	for (uint stage = 0; stage < count && stage < 4; ++stage)
	{
		if (_Material.getStageTexture(uint8(stage)))
			continue;
		// Made only when some stage needs it, then shared by the other empty stages. White leaves
		// a product unchanged.
		if (!white)
			white = CTextureMem::createWhitePix1x1();
		_Material.setStageTexture(uint8(stage), white);
	}
	for (uint stage = count; stage < 4; ++stage)
	{
		if (_Material.getStageTexture(uint8(stage)))
			_Material.setStageTexture(uint8(stage), nullptr);
	}
}

void CPSMaterial::serializeMaterial(IStream &f)
{
	f.serializeVersion(1);
	// Only the blend mode is stored; depth writing and the alpha test come back through
	// setBlendMode. On a read the starting value is a placeholder for the stored one.
	TBlendMode mode = f.isReading() ? BlendAdd : blendMode();
	f.serializeEnum(mode);
	// A stored mode outside the four leaves the material as the constructor made it.
	if (mode >= BlendAdd && mode <= BlendAlphaTest)
		setBlendMode(mode);
}

// ---------------------------------------------------------------------------------------------------------------------
// Interfaces and stages

void CPSHintParticleRotateTheSame::clearSharedRotations()
{
	setSharedRotations(0, std::numbers::pi_v<float>, std::numbers::pi_v<float>);
}

// Makes the stage give source0 times source1, for colour and alpha alike. Only operators and
// arguments are set; the stage's texture is left to the caller.
void setModulateStage(CMaterial &mat, uint stage, CMaterial::TEnvSource source0, CMaterial::TEnvSource source1)
{
	mat.setStageColorOperator(stage, CMaterial::EnvModulate);
	mat.setStageAlphaOperator(stage, CMaterial::EnvModulate);
	mat.setStageColorArg0(stage, source0, CMaterial::SrcColor);
	mat.setStageColorArg1(stage, source1, CMaterial::SrcColor);
	mat.setStageAlphaArg0(stage, source0, CMaterial::SrcAlpha);
	mat.setStageAlphaArg1(stage, source1, CMaterial::SrcAlpha);
}

} // namespace KV3D
