/// The animation-detail pass: for the models that the clip pass found visible and animated, runs the detail
/// animation step of their observers. A skeleton is walked before the models under it in the hierarchy, so that a
/// stuck object or a skin sees its bones of this frame; those models are skipped where the clip pass listed them.
#pragma once

#include "kiv/3d/scene/trav_scene.h"

#include <vector>

namespace KV3D
{

class IBaseAnimDetailObs;

class CAnimDetailTrav : public ITravScene
{
public:
	static constexpr sint32 RenderOrder = 2200;

	/// The visible list is reserved for 1024 observers and keeps its capacity between frames.
	CAnimDetailTrav();

	[[nodiscard]] IObs *createDefaultObs() const override;
	[[nodiscard]] CClassId getClassId() const override { return AnimDetailTravId; }
	[[nodiscard]] sint32 getRenderOrder() const override { return RenderOrder; }
	void traverse() override;

	/// 0 before the first pass; counted at the start of each, so the first pass runs at date 1.
	[[nodiscard]] uint64 getPassCounter() const { return PassCounter; }

	/// The clip pass empties the list, then its observers append the visible animated models.
	void clearVisibleList() override { _VisibleList.clear(); }
	void appendVisibleObs(IBaseAnimDetailObs *obs) { _VisibleList.push_back(obs); }
	[[nodiscard]] const std::vector<IBaseAnimDetailObs *> &getVisibleList() const { return _VisibleList; }

private:
	void traverseSkeleton(IBaseAnimDetailObs *obs);

	uint64 PassCounter = 0;
	std::vector<IBaseAnimDetailObs *> _VisibleList;
};

} // namespace KV3D
