/// The hierarchy pass: walks the transform hierarchy from the scene's root once a frame, so that every hierarchy
/// observer brings its world matrix and visibility up to date. The observers list the models they moved, and the
/// clip pass places only those into clusters again.
#pragma once

#include "kiv/3d/scene/trav_scene.h"

#include <vector>

namespace KV3D
{

class CHrcTrav : public ITravScene
{
public:
	static constexpr sint32 RenderOrder = 1000;

	CHrcTrav();

	[[nodiscard]] IObs *createDefaultObs() const override;
	[[nodiscard]] CClassId getClassId() const override { return HrcTravId; }
	[[nodiscard]] sint32 getRenderOrder() const override { return RenderOrder; }
	void traverse() override;

	/// 1 before the first pass, one more after each: the date of the world matrices computed in the next pass.
	[[nodiscard]] uint64 getPassCounter() const { return PassCounter; }

	/// A hierarchy observer that recomputed its world matrix, and is not frozen, lists its model here.
	void addMovingModel(IModel *model) { _MovingModels.push_back(model); }
	/// The models moved in the last pass, in the order the observers listed them.
	[[nodiscard]] const std::vector<IModel *> &getMovingModels() const { return _MovingModels; }

private:
	std::vector<IModel *> _MovingModels;
	uint64 PassCounter = 1;
};

} // namespace KV3D
