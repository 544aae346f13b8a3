#include "kiv/3d/mesh/mesh_base_instance.h"

#include "kiv/3d/material/texture.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/mot.h"
#include "kiv/misc/debug.h"

#include <algorithm>

namespace KV3D
{

void CMeshBaseInstance::registerBasic()
{
	CMOT::registerModel(MeshBaseInstanceId, TransformShapeId, CMeshBaseInstance::creator);
}

CMeshBaseInstance::CMeshBaseInstance()
{
	TouchObs.resize(std::max<uint32>(TouchObs.size(), AnimatedMaterialBit + 1));
	resizeTouchBits(std::max<uint32>(getNumTouchBits(), AnimatedMaterialBit + 1));
}

CMeshBaseInstance::~CMeshBaseInstance() = default;

void CMeshBaseInstance::selectTextureSet(uint index)
{
	kvassert(Shape);
	const CMeshBase *shape = dynamic_cast<const CMeshBase *>(Shape.getPtr());
	if (!shape)
		return;
	const uint32 numMat = shape->getNbMaterial();
	kvassert(numMat == Materials.size());
	for (uint32 i = 0; i < numMat && i < Materials.size(); ++i)
		for (uint8 stage = 0; stage < IDRV_MAT_MAXTEXTURES; ++stage)
		{
			ITexture *texture = shape->getMaterial(i).getStageTexture(stage);
			if (texture && texture->hasVariants())
				Materials[i].setStageTexture(stage, texture->makeVariantCopy(index));
		}
}

void CMeshBaseInstance::bindAnimatedLightmap(CLightmapAnimation *animation)
{
	_AnimatedLightmaps.push_back(animation);
	setIsForceAnimDetail(true);
}

ITrack *CMeshBaseInstance::getDefaultTrack(uint32 valueId)
{
	auto *shape = dynamic_cast<CMeshBase *>(Shape.getPtr());
	if (!shape)
		return CTransformShape::getDefaultTrack(valueId);
	switch (valueId)
	{
	case PosValue: return &shape->_DefaultPosition;
	case RotEulerValue: return &shape->_DefaultEulerRotation;
	case RotQuatValue: return &shape->_DefaultRotation;
	case ScaleValue: return &shape->_DefaultScaling;
	case PivotValue: return &shape->_DefaultPivotPoint;
	default: kvstop; return nullptr;
	}
}

void CMeshBaseInstance::setLightmapFactor(const std::string &lightmapName, CRGBA factor)
{
	const CMeshBase *shape = dynamic_cast<const CMeshBase *>(Shape.getPtr());
	if (!shape)
		return;
	const auto it = shape->getLightmapUses().find(lightmapName);
	if (it == shape->getLightmapUses().end())
		return;
	for (const CLightmapSlot &slot : it->second)
		if (slot.MaterialIndex < Materials.size())
			Materials[slot.MaterialIndex].setLightMapFactor(slot.LightmapIndex, factor);
}

} // namespace KV3D
