/// The load-balancing pass shares a polygon budget among the visible models.
///
/// Models belong to named groups, each with a number of faces it wants drawn. In pass 0 every visible
/// load-balancable model adds to its group the faces it would like at its distance; the pass then gives each group
/// the ratio of wanted to asked faces, smoothed over frames; in pass 1 every model takes that share of its wish.
/// Balancing is off (mode 0, every ratio 1) unless a caller selects a mode. The group "Default" is never balanced;
/// "Global" (skeletons) is.
#pragma once

#include "kiv/3d/scene/trav_scene.h"
#include "kiv/misc/common.h"

#include <map>
#include <string>
#include <vector>

namespace KV3D
{

class IBaseLoadBalancingObs;

class CLoadBalancingGroup
{
public:
	/// How a group's ratio follows its budget.
	enum TBalancingMode : uint32
	{
		PolygonBalancingOff = 0,
		PolygonBalancingOn,
		PolygonBalancingClamp,
	};

	CLoadBalancingGroup();

	/// The ratio of this frame, from the faces asked in pass 0.
	void updateFaceRatio(uint32 mode);

	std::string Name;
	bool DefaultGroup = false;
	float NbFaceAsked = 0.f;
	uint32 NbFaceWanted = 20000;
	float FaceRatio = 1.f;
	CValueSmoother ValueSmoother;
	uint32 PrevBalancingMode = PolygonBalancingOff;
};

using CPolygonBudgetGroup = CLoadBalancingGroup;

class CLoadBalancingTrav : public ITravCameraScene
{
public:
	static constexpr sint32 RenderOrder = 2300;

	/// The groups "Default" (the default group) and "Global".
	CLoadBalancingTrav();

	[[nodiscard]] IObs *createDefaultObs() const override;
	[[nodiscard]] CClassId getClassId() const override { return LoadBalancingTravId; }
	[[nodiscard]] sint32 getRenderOrder() const override { return RenderOrder; }
	void traverse() override;

	/// The group of that name, made with the default budget when missing. Groups live as long as the pass.
	CLoadBalancingGroup *getOrCreateGroup(const std::string &name);
	CLoadBalancingGroup *getGroup(const std::string &name) { return getOrCreateGroup(name); }
	[[nodiscard]] CLoadBalancingGroup *getDefaultGroup() const { return _DefaultGroup; }

	/// 0 while the models ask, 1 while they take their share.
	[[nodiscard]] uint getLoadPass() const { return _LoadPass; }
	/// The faces asked in the last pass 0, over every group.
	[[nodiscard]] float getNbFaceAsked() const { return _SumNbFacesAsked; }

	/// The clip pass empties the list, then appends the visible load-balancable models.
	void clearVisibleList() override { _VisibleList.clear(); }
	void appendVisibleObs(IBaseLoadBalancingObs *obs) { _VisibleList.push_back(obs); }

	/// A `CLoadBalancingGroup::TBalancingMode`; written by the caller that wants balancing.
	uint32 PolygonBalancingMode = CLoadBalancingGroup::PolygonBalancingOff;

private:
	void traverseVisibleList();

	uint _LoadPass = 0;
	float _SumNbFacesAsked = 0.f;
	CLoadBalancingGroup *_DefaultGroup = nullptr;
	std::map<std::string, CLoadBalancingGroup> _GroupMap;
	std::vector<IBaseLoadBalancingObs *> _VisibleList;
};

} // namespace KV3D
