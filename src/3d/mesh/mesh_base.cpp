/*
 * Keeps what the instances of a mesh share: materials, their animations, morph channels and the
 * default transform. The data comes from buildFromBaseData or from a stream. setupInstance then
 * copies the materials into an instance, while its morph factors and animated materials are made
 * from pointers into this shape. The shape's lists should therefore not be rebuilt while instances
 * exist.
 */
#include "kiv/3d/mesh/mesh_base.h"

#include "kiv/3d/material/animated_material.h"
#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"

namespace KV3D
{

CMeshBaseBuildData::CMeshBaseBuildData() = default;
CMeshBaseBuildData::~CMeshBaseBuildData() = default;
CMeshBaseBuildData::CMeshBaseBuildData(const CMeshBaseBuildData &) = default;
CMeshBaseBuildData &CMeshBaseBuildData::operator=(const CMeshBaseBuildData &) = default;

CMeshBase::CMeshBase()
{
	_DefaultScaling.setDefaultValue(CVector(1.f, 1.f, 1.f));
	_DefaultRotation.setDefaultValue(CQuat::Identity);
}

CMeshBase::~CMeshBase()
{
	// Instances point into these; the shape outlives them. Released in the documented order.
	_MorphChannels.clear();
	_MaterialAnimations.clear();
	_LightmapUses.clear();
	_MaterialList.clear();
}

void CMeshBase::buildFromBaseData(const CMeshBaseBuildData &baseData)
{
	_LightmapUses = baseData.LightmapUses;
	_MaterialList = baseData.Materials;
	// The old entries were keyed by index into the previous material list, so setMaterialAnimation
	// has to be called after the build.
	_MaterialAnimations.clear();
	_DefaultPosition.setDefaultValue(baseData.DefaultPosition);
	_DefaultPivotPoint.setDefaultValue(baseData.DefaultPivotPoint);
	_DefaultEulerRotation.setDefaultValue(baseData.DefaultEulerRotation);
	_DefaultRotation.setDefaultValue(baseData.DefaultRotation);
	_DefaultScaling.setDefaultValue(baseData.DefaultScaling);
	// The exporter fills the factors and the names together.
	_MorphChannels.assign(baseData.DefaultMorphFactors.size(), CMorphBase());
	for (size_t j = 0; j < _MorphChannels.size(); ++j)
	{
		_MorphChannels[j].DefaultFactor.setDefaultValue(baseData.DefaultMorphFactors[j]);
		// The number of factors decides the number of channels; with three factors and two names,
		// the third channel keeps its default name.
		if (j < baseData.MorphNames.size())
			_MorphChannels[j].Name = baseData.MorphNames[j];
	}
	updateLightable();
	_LocalAttenuation = baseData.UseLocalAttenuation;
}

// One material that is not LightMap is enough; an empty list gives false.
void CMeshBase::updateLightable()
{
	_Lightable = false;
	for (const CMaterial &material : _MaterialList)
		if (material.getShaderType() != CMaterial::LightMap)
			_Lightable = true;
}

void CMeshBase::setMaterialAnimation(uint32 materialIndex, const std::string &matName)
{
	kvassert(!matName.empty());
	if (materialIndex >= _MaterialList.size())
		return;
	// Creates the entry or reuses the one this material already has, so a second call replaces the
	// name.
	CMaterialBase &base = _MaterialAnimations[materialIndex];
	base.MaterialName = matName;
	base.takeDefaultsFrom(_MaterialList[materialIndex]);
}

void CMeshBase::flushTextures(IDriver &driver)
{
	for (CMaterial &material : _MaterialList)
		material.flushTextures(driver);
}

void CMeshBase::setupInstance(CMeshBaseInstance *mi, CScene *scene)
{
	mi->_OwnerScene = scene;

	mi->_AnimatedMorphFactors.clear();
	mi->_AnimatedMorphFactors.reserve(_MorphChannels.size());
	for (CMorphBase &channel : _MorphChannels)
		mi->_AnimatedMorphFactors.emplace_back(&channel);

	// Copied before the animated materials are bound, since those are given pointers to elements
	// of this vector; resizing it later would leave such pointers dangling.
	mi->Materials = _MaterialList;
	mi->selectTextureSet(0);

	mi->_AnimatedMaterials.clear();
	mi->_AnimatedMaterials.reserve(_MaterialAnimations.size());
	for (auto it = _MaterialAnimations.begin(); it != _MaterialAnimations.end(); ++it)
	{
		CAnimatedMaterial animated(&it->second);
		kvassertAs(it->first < mi->Materials.size(), "it->first < mi->Materials.size()");
		if (it->first >= mi->Materials.size())
			continue;
		animated.bindMaterial(&mi->Materials[it->first]);
		animated.setFather(mi, CMeshBaseInstance::AnimatedMaterialBit);
		animated.propagateTouch();
		mi->_AnimatedMaterials.push_back(animated);
	}

	mi->setPos(_DefaultPosition.getDefaultValue());
	mi->setRotQuat(_DefaultRotation.getDefaultValue());
	mi->setScale(_DefaultScaling.getDefaultValue());
	mi->setPivot(_DefaultPivotPoint.getDefaultValue());

	// A mesh with both kinds of materials is drawn in both passes.
	mi->setStateFlag(CTransform::IsTransparent | CTransform::IsOpaque, false);
	// With no materials, neither flag is set.
	for (const CMaterial &material : _MaterialList)
		mi->setStateFlag(material.getBlend() ? CTransform::IsTransparent : CTransform::IsOpaque, true);

	mi->setIsLightable(_Lightable);
	mi->setUseLocalAttenuation(getInstanceFlag());
}

void CMeshBase::serializeMeshBase(IStream &f)
{
	const uint32 version = f.serializeVersion(6);
	// Morph channels lie ahead of the other fields. A version 1 stream has none, so reading clears
	// those left from before.
	if (version >= 2)
		f.serializeVector(_MorphChannels);
	else if (f.isReading())
		_MorphChannels.clear();
	if (version < 1)
		throw EStream(f, "Mesh in Stream is too old (MeshBase version < 1)");

	_DefaultPosition.serialize(f);
	_DefaultPivotPoint.serialize(f);
	_DefaultEulerRotation.serialize(f);
	_DefaultRotation.serialize(f);
	_DefaultScaling.serialize(f);
	f.serializeVector(_MaterialList);
	f.serializeMap(_MaterialAnimations);
	f.serializeMap(_LightmapUses);

	// From here on, a field that an older stream lacks gets a fallback on reading. Version 3
	// carries _Lightable, while attenuation and self animation become false and the distance -1.
	// updateLightable looks at the materials, so they must be read before this point.
	if (version >= 3)
		f.serialize(_Lightable);
	else if (f.isReading())
		updateLightable();
	if (version >= 4)
		f.serialize(_LocalAttenuation);
	else if (f.isReading())
		_LocalAttenuation = false;
	if (version >= 5)
		f.serialize(_SelfAnimated);
	else if (f.isReading())
		_SelfAnimated = false;
	if (version >= 6)
	{
		float distance = getMaxDistance();
		f.serialize(distance);
		if (f.isReading())
			setMaxDistance(distance);
	}
	else if (f.isReading())
		setMaxDistance(-1.f);

	if (f.isReading())
	{
		// Instances index their materials with these.
		const size_t numMaterials = _MaterialList.size();
		// Valid indices run up to numMaterials - 1. The checks need the complete material list and
		// come last, so a throw leaves the object already filled with the stream's data.
		for (const auto &[index, base] : _MaterialAnimations)
			if (index >= numMaterials)
				throw EInvalidDataStream(f);
		for (const auto &[name, slots] : _LightmapUses)
			for (const CLightmapSlot &slot : slots)
				if (slot.MaterialIndex >= numMaterials)
					throw EInvalidDataStream(f);
	}
}

} // namespace KV3D
