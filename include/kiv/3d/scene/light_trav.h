/// The light pass: once a frame, when the scene's lighting is on, files the point light models of the scene as this
/// frame's dynamic lights, then lets every visible lightable model whose lighting is pending choose its lights.
///
/// The point light models hang under `LightModelRoot`, so they are walked before any lit model. The lit models are
/// those the clip pass appended to the visible list. The pass owns the light influence manager.
#pragma once

#include "kiv/3d/light/light_influence_manager.h"
#include "kiv/3d/scene/trav_scene.h"

#include <vector>

namespace KV3D
{

class IBaseLightObs;

class CLightTrav : public ITravScene
{
public:
	static constexpr sint32 RenderOrder = 3000;

	/// The visible list is reserved for 1024 observers.
	CLightTrav();

	[[nodiscard]] IObs *createDefaultObs() const override;
	[[nodiscard]] CClassId getClassId() const override { return LightTravId; }
	[[nodiscard]] sint32 getRenderOrder() const override { return RenderOrder; }
	void traverse() override;

	/// The scene sets it once, when it makes its roots.
	void setLightModelRoot(IModel *lightModelRoot);

	/// The clip pass empties the list, then appends the visible lightable models.
	void clearVisibleList() override { _VisibleList.clear(); }
	void appendVisibleObs(IBaseLightObs *obs) { _VisibleList.push_back(obs); }
	[[nodiscard]] const std::vector<IBaseLightObs *> &getVisibleList() const { return _VisibleList; }

	/// Written by the scene.
	bool LightingSystemEnabled = false;
	CLightInfluenceManager LightingManager;
	IModel *LightModelRoot = nullptr;

private:
	std::vector<IBaseLightObs *> _VisibleList;
};

} // namespace KV3D
