/// The scene model of every mesh shape: what may differ from one copy of the shape to the next. Its own materials
/// (render pass material ids index them), the animated material values bound to them, and one animated factor per
/// blend-shape channel. The shape fills it in `CMeshBase::setupInstance`; from then on the instance's materials are
/// its own.
#pragma once

#include "kiv/3d/animation/animated_morph.h"
#include "kiv/3d/material/animated_material.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/scene/transform_shape.h"

#include <string>
#include <vector>

namespace KV3D
{

class CLightmapAnimation;

class CMeshBaseInstance : public CTransformShape
{
public:
	/// The touch bit that animated materials set on the instance.
	static constexpr uint32 AnimatedMaterialBit = 6;

	static void registerBasic();
	static IModel *creator() { return new CMeshBaseInstance; }

	CMeshBaseInstance();
	~CMeshBaseInstance() override;

	/// Replaces, in every stage of every material, a shape texture that has variants by its variant of that index.
	void selectTextureSet(uint index);
	/// Gives that factor to every (material, lightmap) pair that the shape lists under the lightmap's name.
	/// The default values of the shape's new instances: position, Euler rotation, rotation, scale, pivot.
	ITrack *getDefaultTrack(uint32 valueId) override;
	/// The transform's values, then each animated material's under prefix + its material name + ".", then each
	/// morph factor under prefix + its channel name.
	void registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix) override;
	void setLightmapFactor(const std::string &lightmapName, CRGBA factor);
	/// Hands the three distances of the LOD curve to a progressive geometry; other meshes ignore them.
	virtual void setMRMDistances(float finest, float middle, float coarsest)
	{
		(void)finest;
		(void)middle;
		(void)coarsest;
	}

	[[nodiscard]] CScene *getOwnerScene() const { return _OwnerScene; }
	[[nodiscard]] const std::vector<CAnimatedMorph> &getMorphFactors() const { return _AnimatedMorphFactors; }
	[[nodiscard]] std::vector<CAnimatedMorph> &getMorphFactors() { return _AnimatedMorphFactors; }
	[[nodiscard]] std::vector<CAnimatedMaterial> &getAnimatedMaterials() { return _AnimatedMaterials; }

	/// Follows one of the scene's lightmap animations, which the scene owns; the instance is then animated in
	/// detail every frame.
	void bindAnimatedLightmap(CLightmapAnimation *animation);
	[[nodiscard]] const std::vector<CLightmapAnimation *> &getAnimatedLightmaps() const { return _AnimatedLightmaps; }

	std::vector<CMaterial> Materials;
	/// The instance's phase of the wind-tree program, in [0, 1]; only that program writes and reads it.
	float _WindTreePhase;

protected:
	friend class CMeshBase;

	std::vector<CAnimatedMaterial> _AnimatedMaterials;
	std::vector<CAnimatedMorph> _AnimatedMorphFactors;
	std::vector<CLightmapAnimation *> _AnimatedLightmaps;
	CScene *_OwnerScene = nullptr;
};

/// Plays a self-animated mesh's animation from the scene's clock, then writes what the mixer changed into the
/// instance's materials and lightmap factors.
class CMeshBaseInstanceAnimDetailObs : public CTransformAnimDetailObs
{
public:
	static IObs *creator() { return new CMeshBaseInstanceAnimDetailObs; }

	void traverse(IObs *caller) override;
};

} // namespace KV3D
