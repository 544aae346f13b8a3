/*
 * Drives a placed mesh's own materials, default animation tracks and lightmap factors. In each
 * animation pass the observer first runs the channel mixer of a self-animated mesh, then the base
 * traversal, then copies touched animated materials to the real ones, and last writes the lightmap
 * factors. The instance's Materials run parallel to the shape's materials, index for index. The
 * shape is cast to CMeshBase at each use, and a shape of another kind makes the texture and
 * lightmap setters do nothing.
 */
#include "kiv/3d/mesh/mesh_base_instance.h"

#include "kiv/3d/animation/animation.h"
#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/morph_base.h"
#include "kiv/3d/scene/anim_detail_trav.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/lightmap_animation.h"
#include "kiv/3d/scene/mot.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/debug.h"

#include <algorithm>

namespace KV3D
{

void CMeshBaseInstance::registerBasic()
{
	CMOT::registerModel(MeshBaseInstanceId, TransformShapeId, CMeshBaseInstance::creator);
	CMOT::registerObs(AnimDetailTravId, MeshBaseInstanceId, CMeshBaseInstanceAnimDetailObs::creator);
}

CMeshBaseInstance::CMeshBaseInstance()
{
	// Taking the maximum grows both arrays to reach AnimatedMaterialBit without shrinking what the
	// base class already set up.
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
	kvassertAs(numMat == Materials.size(), "numMat == Materials.size()");
	for (uint32 i = 0; i < numMat && i < Materials.size(); ++i)
		for (uint8 stage = 0; stage < IDRV_MAT_MAXTEXTURES; ++stage)
		{
			// The variant comes from the shape's texture, not from the instance's current one, so
			// a second selection does not depend on the first.
			ITexture *texture = shape->getMaterial(i).getStageTexture(stage);
			if (texture && texture->hasVariants())
				Materials[i].setStageTexture(stage, texture->makeVariantCopy(index));
		}
}

void CMeshBaseInstance::bindAnimatedLightmap(CLightmapAnimation *animation)
{
	// The pointer is kept and read again at every traversal, so the animation must stay alive as
	// long as it is bound here.
	_AnimatedLightmaps.push_back(animation);
	setIsForceAnimDetail(true);
}

ITrack *CMeshBaseInstance::getDefaultTrack(uint32 valueId)
{
	// The tracks returned below are members of the shape, so they are shared by its instances and
	// live only as long as it does.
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

void CMeshBaseInstance::registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix)
{
	CTransformShape::registerToChannelMixer(chanMixer, prefix);
	for (CAnimatedMaterial &material : _AnimatedMaterials)
		material.registerToChannelMixer(chanMixer, prefix + material.materialName() + ".");
	// A morph without a base registers under the bare prefix.
	for (CAnimatedMorph &morph : _AnimatedMorphFactors)
		morph.registerToChannelMixer(chanMixer, prefix + (morph.getMorphBase() ? morph.getMorphBase()->Name : ""));
}

void CMeshBaseInstanceAnimDetailObs::traverse(IObs *caller)
{
	auto *mi = static_cast<CMeshBaseInstance *>(Model);
	auto *ts = static_cast<CAnimDetailTrav *>(Trav);
	const auto *shape = dynamic_cast<const CMeshBase *>(mi->Shape.getPtr());

	// A self-animated mesh loops the animation of slot 0 on the scene's clock.
	CChanMixer *mixer = mi->getChannelMixer();
	if (shape && shape->isSelfAnimated() && mixer)
	{
		kvassert(ts->Scene);
		if (ts->Scene)
		{
			if (CAnimation *animation = mixer->getSlotAnimation(0))
			{
				const double begin = animation->getBeginTime();
				const double length = animation->getEndTime() - begin;
				double time = begin;
				if (length > 0)
				{
					const double t = ts->Scene->getCurrentTime();
					// Wraps the clock into the animation: with begin 2, length 4 and t 10, laps is
					// 2.5, n is 2 and time is 2 + (10 - 8) = 4. The cap keeps the conversion to
					// uint32 within range. A length of 0 or less skips this and holds the begin
					// time.
					const double laps = t / length;
					// A clock before 0 counts no lap.
					const uint32 n = laps > 0 ? uint32(std::min(laps, 4294967295.0)) : 0;
					time = begin + (t - length * n);
				}
				mixer->setSlotTime(0, float(time));
			}
			mixer->eval(false, ts->getPassCounter());
		}
	}

	CTransformAnimDetailObs::traverse(caller);

	if (mi->isTouched(CMeshBaseInstance::AnimatedMaterialBit))
	{
		for (CAnimatedMaterial &material : mi->getAnimatedMaterials())
			material.applyToMaterial();
		// Cleared once the materials are applied, so they are not applied again until the bit is
		// next touched.
		mi->clearFlag(CMeshBaseInstance::AnimatedMaterialBit);
	}

	for (const CLightmapAnimation *lightmap : mi->getAnimatedLightmaps())
		mi->setLightmapFactor(lightmap->getLightmapName(), lightmap->Factor);
}

} // namespace KV3D
