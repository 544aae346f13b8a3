/*
 * Turns animated colours, opacity, texture choice and texture transforms into settings on a render
 * material. CMaterialBase holds the default tracks and a table of textures by id, filled from an
 * existing material or from a stream. CAnimatedMaterial copies its starting values from that base,
 * offers them to a channel mixer, and applyToMaterial later pushes them to the target material
 * once the owner bit is touched. Values, names and default tracks share one numbering, so a new
 * value must be added to each of them.
 */
#include "kiv/3d/material/animated_material.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/stream.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

namespace
{

// Stage values are numbered in runs of five. An offset of 7 past FirstStageValue is stage 7 / 5 =
// 1, value 7 % 5 = 2, which is named UScale1.
constexpr uint32 ValuesPerStage = 5;
const char *const StageValueFormats[ValuesPerStage] = {"UTrans%d", "VTrans%d", "UScale%d", "VScale%d", "WRot%d"};
// Indexed directly by value id; the empty slot 0 keeps ambient at index 1.
const char *const ValueNames[CAnimatedMaterial::FirstStageValue] = {"",          "ambient",  "diffuse", "specular",
                                                                    "shininess", "emissive", "opacity", "texture"};

// The order of this list must match StageValueFormats and the values[0] to values[4] reads in
// applyToMaterial. k must be below ValuesPerStage.
CTrackDefaultFloat &stageTrack(CMaterialBase::CTexAnimTracks &tracks, uint32 k)
{
	CTrackDefaultFloat *all[ValuesPerStage] = {&tracks.UTransDefault, &tracks.VTransDefault, &tracks.UScaleDefault,
	                                           &tracks.VScaleDefault, &tracks.WRotDefault};
	return *all[k];
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Material base

CMaterialBase::CMaterialBase()
    : AmbientDefault(CRGBA(64, 64, 64, 255)), DiffuseDefault(CRGBA(128, 128, 128, 255)),
      SpecularDefault(CRGBA(0, 0, 0, 255)), ShininessDefault(10.f), EmissiveDefault(CRGBA(128, 128, 128, 255)),
      OpacityDefault(1.f), TextureDefault(0x7FFFFFFF)
{
}

void CMaterialBase::takeDefaultsFrom(CMaterial &material)
{
	AmbientDefault.setDefaultValue(material.getAmbient());
	DiffuseDefault.setDefaultValue(material.getDiffuse());
	SpecularDefault.setDefaultValue(material.getSpecular());
	ShininessDefault.setDefaultValue(material.getShininess());
	EmissiveDefault.setDefaultValue(material.getEmissive());
	// Opacity has no field of its own in the material: it is the diffuse alpha scaled to 0..1, so
	// an alpha of 51 gives 0.2.
	OpacityDefault.setDefaultValue(material.getDiffuse().A / 255.f);
	for (uint stage = 0; stage < IDRV_MAT_MAXTEXTURES; ++stage)
	{
		// A stage without a user matrix has nothing to decompose, so its tracks keep the defaults
		// they had.
		if (!material.isUserTexMatEnabled(stage))
			continue;
		float uTrans, vTrans, wRot, uScale, vScale;
		material.decomposeUserTexMatrix(stage, uTrans, vTrans, wRot, uScale, vScale);
		CTexAnimTracks &tracks = StageDefaults[stage];
		tracks.UTransDefault.setDefaultValue(uTrans);
		tracks.VTransDefault.setDefaultValue(vTrans);
		tracks.UScaleDefault.setDefaultValue(uScale);
		tracks.VScaleDefault.setDefaultValue(vScale);
		tracks.WRotDefault.setDefaultValue(wRot);
	}
}

void CMaterialBase::setTableTexture(uint32 id, ITexture *texture)
{
	_TextureTable[id] = texture;
}

// Null means either an unknown id or an entry that holds no texture, which is why applyToMaterial
// asks hasTableTexture first.
ITexture *CMaterialBase::getTableTexture(uint32 id) const
{
	auto it = _TextureTable.find(id);
	return it == _TextureTable.end() ? nullptr : it->second.getPtr();
}

void CMaterialBase::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	f.serialize(MaterialName);
	f.serialize(AmbientDefault, DiffuseDefault, SpecularDefault, ShininessDefault, EmissiveDefault, OpacityDefault,
	            TextureDefault);

	// The map form: a count, then each id and its texture.
	sint32 count = sint32(_TextureTable.size());
	f.serialize(count);
	if (f.isReading())
	{
		// Checked before the table is cleared, so a bad count leaves the old textures in place,
		// though the default tracks above have already been read.
		if (count < 0)
			throw EInvalidDataStream(f);
		_TextureTable.clear();
		for (sint32 i = 0; i < count; ++i)
		{
			uint32 id = 0;
			f.serialize(id);
			ITexture::serializeTexturePointer(f, _TextureTable[id]);
		}
	}
	else
	{
		for (auto &[id, texture] : _TextureTable)
		{
			// Map keys are const, while serialize takes a variable it could also read into, hence
			// the copy.
			uint32 key = id;
			f.serialize(key);
			ITexture::serializeTexturePointer(f, texture);
		}
	}

	// Version 0 streams end before the stage tracks, so reading one leaves StageDefaults as they
	// were.
	if (version >= 1)
	{
		for (CTexAnimTracks &tracks : StageDefaults)
		{
			f.serializeVersion(0);
			f.serialize(tracks.UTransDefault, tracks.VTransDefault, tracks.UScaleDefault, tracks.VScaleDefault);
		}
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Animated material

CAnimatedMaterial::CAnimatedMaterial(CMaterialBase *baseMat)
{
	kvassert(baseMat);
	resizeTouchBits(AnimValueLast);
	_MaterialBase = baseMat;
	// With no base the values keep their own initial state, and the other methods test the pointer
	// again before they use it.
	if (!baseMat)
		return;
	_AmbientValue.Value = baseMat->AmbientDefault.getDefaultValue();
	_DiffuseValue.Value = baseMat->DiffuseDefault.getDefaultValue();
	_SpecularValue.Value = baseMat->SpecularDefault.getDefaultValue();
	_ShininessValue.Value = baseMat->ShininessDefault.getDefaultValue();
	_EmissiveValue.Value = baseMat->EmissiveDefault.getDefaultValue();
	_OpacityValue.Value = baseMat->OpacityDefault.getDefaultValue();
	for (uint stage = 0; stage < IDRV_MAT_MAXTEXTURES; ++stage)
		for (uint32 k = 0; k < ValuesPerStage; ++k)
			_StageValues[stage].Values[k].Value = stageTrack(baseMat->StageDefaults[stage], k).getDefaultValue();
}

std::string CAnimatedMaterial::materialName() const
{
	kvassert(_MaterialBase);
	return _MaterialBase ? _MaterialBase->MaterialName : std::string();
}

IAnimatedValue *CAnimatedMaterial::getValue(uint32 valueId)
{
	switch (valueId)
	{
	case AmbientValue: return &_AmbientValue;
	case DiffuseValue: return &_DiffuseValue;
	case SpecularValue: return &_SpecularValue;
	case ShininessValue: return &_ShininessValue;
	case EmissiveValue: return &_EmissiveValue;
	case OpacityValue: return &_OpacityValue;
	case TextureValue: return &_TextureValue;
	default: break;
	}
	if (valueId >= FirstStageValue && valueId < AnimValueLast)
	{
		// The offset splits into stage and value by division and remainder, the same way as in
		// getValueName and getDefaultTrack.
		const uint32 index = valueId - FirstStageValue;
		return &_StageValues[index / ValuesPerStage].Values[index % ValuesPerStage];
	}
	kvstop;
	return nullptr;
}

std::string CAnimatedMaterial::getValueName(uint32 valueId) const
{
	if (valueId >= AmbientValue && valueId < FirstStageValue)
		return ValueNames[valueId];
	if (valueId >= FirstStageValue && valueId < AnimValueLast)
	{
		const uint32 index = valueId - FirstStageValue;
		return formatToString(StageValueFormats[index % ValuesPerStage], int(index / ValuesPerStage));
	}
	kvstop;
	return {};
}

// The returned track lives in the base material, so changing it changes the defaults of whatever
// else uses that base. Null comes back for a missing base or an id out of range.
ITrack *CAnimatedMaterial::getDefaultTrack(uint32 valueId)
{
	kvassert(_MaterialBase);
	CMaterialBase *base = _MaterialBase;
	if (!base)
		return nullptr;
	switch (valueId)
	{
	case AmbientValue: return &base->AmbientDefault;
	case DiffuseValue: return &base->DiffuseDefault;
	case SpecularValue: return &base->SpecularDefault;
	case ShininessValue: return &base->ShininessDefault;
	case EmissiveValue: return &base->EmissiveDefault;
	case OpacityValue: return &base->OpacityDefault;
	case TextureValue: return &base->TextureDefault;
	default: break;
	}
	if (valueId >= FirstStageValue && valueId < AnimValueLast)
	{
		const uint32 index = valueId - FirstStageValue;
		return &stageTrack(base->StageDefaults[index / ValuesPerStage], index % ValuesPerStage);
	}
	kvstop;
	return nullptr;
}

void CAnimatedMaterial::registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix)
{
	// OwnerBit goes along with each value because it is the bit applyToMaterial tests before doing
	// any work.
	for (uint32 id = AmbientValue; id < AnimValueLast; ++id)
		addValue(chanMixer, id, OwnerBit, prefix, true);
}

void CAnimatedMaterial::applyToMaterial()
{
	if (!isTouched(OwnerBit))
		return;
	CMaterial *material = _TargetMaterial;
	// Returning here leaves the touched bits set, so the pending values are still applied once a
	// target exists.
	if (!material)
		return;

	CRGBA diffuse = _DiffuseValue.Value;
	// Opacity replaces whatever alpha the animated diffuse carried. The clamp keeps the cast in
	// range: 0.5 gives 127.5, cut to 127, and 1.2 gives 255.
	diffuse.A = uint8(std::clamp(_OpacityValue.Value * 255.f, 0.f, 255.f));
	if (material->isLighted())
	{
		material->setEmissive(_EmissiveValue.Value);
		material->setAmbient(_AmbientValue.Value);
		material->setSpecular(_SpecularValue.Value);
		material->setShininess(_ShininessValue.Value);
		material->setDiffuse(diffuse);
	}
	else
	{
		// An unlit material takes just the one colour; the emissive, ambient, specular and
		// shininess values are dropped for this pass.
		material->setColor(diffuse);
	}
	for (uint32 id = AmbientValue; id <= OpacityValue; ++id)
		clearFlag(id);

	if (isTouched(TextureValue))
	{
		CMaterialBase *base = _MaterialBase;
		// An id that is not in the table leaves the current texture alone, and the flag is cleared
		// either way.
		const uint32 id = uint32(_TextureValue.Value);
		if (base && base->hasTableTexture(id))
			material->setStageTexture(0, base->getTableTexture(id));
		clearFlag(TextureValue);
	}

	for (uint stage = 0; stage < IDRV_MAT_MAXTEXTURES; ++stage)
	{
		// Only stages whose user matrix is already enabled are driven; this method does not enable
		// one. A skipped stage also keeps its touched bits.
		if (!material->isUserTexMatEnabled(stage))
			continue;
		const auto &values = _StageValues[stage].Values;
		const float uTrans = values[0].Value, vTrans = values[1].Value;
		const float uScale = values[2].Value, vScale = values[3].Value, wRot = values[4].Value;
		float sinTheta = 0.f, cosTheta = 1.f;
		if (wRot != 0.f)
		{
			sinTheta = std::sin(-wRot);
			cosTheta = std::cos(-wRot);
		}
		// The axes are the rotated unit vectors times their scale, so scaling happens along the
		// texture's own U and V before the turn.
		const CVector i(cosTheta * uScale, sinTheta * uScale, 0.f);
		const CVector j(-sinTheta * vScale, cosTheta * vScale, 0.f);
		CMatrix matrix;
		matrix.setRotationAxes(i, j, CVector(0.f, 0.f, 1.f));
		// Rotation and scale turn about the texture's centre (0.5, 0.5).
		const CVector p = i * -0.5f + j * -0.5f;
		// U is subtracted and V is added. With a U scale of 2, no rotation and no translation, p.x
		// is -1 and the offset is -0.5, so u = 0.5 maps to 2 * 0.5 - 0.5 = 0.5 and the centre
		// stays put.
		matrix.setTranslation(CVector(0.5f - uTrans + p.x, 0.5f + vTrans + p.y, p.z));
		material->setUserTexMatrix(stage, matrix);
		for (uint32 k = 0; k < ValuesPerStage; ++k)
			clearFlag(stageValueId(stage, k));
	}
	// Cleared last, which closes the test at the top until a value is touched again.
	clearFlag(OwnerBit);
}

} // namespace KV3D
