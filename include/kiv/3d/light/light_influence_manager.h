/// Chooses, for each lit model, the few point lights that influence it most.
///
/// Dynamic lights (the point light models of the scene) are filed each frame in four toroidal quad grids by reach, so
/// that a point query only meets lights of comparable radius. Frozen models are filed too, in four model grids, so
/// that a dynamic light arriving near them makes exactly those models compute their lighting again; moving models
/// recompute every time anyway. Owned by the light traversal; single-threaded: one scratch candidate list serves every
/// call in the process.
#pragma once

#include "kiv/3d/light/light_contribution.h"
#include "kiv/misc/bsphere.h"
#include "kiv/misc/quad_grid.h"

#include <array>
#include <vector>

namespace KV3D
{

class CTransform;

class CLightInfluenceManager
{
public:
	static constexpr uint NumLevels = 4;
	using TModelGrid = CQuadGrid<CTransform *>;
	/// A frozen model's entries, one in each model grid; the model keeps them to leave the grids.
	using TModelGridEntry = std::array<TModelGrid::CIterator, NumLevels>;

	/// Levels of 256, 64, 16 and 4 cells per side, of 10, 40, 160 and 640 units: each covers 2560 units, repeated
	/// over the plane.
	CLightInfluenceManager();
	CLightInfluenceManager(const CLightInfluenceManager &) = delete;
	CLightInfluenceManager &operator=(const CLightInfluenceManager &) = delete;

	/// The lights one model takes, at most 6.
	void setMaxLightContribution(uint32 n);
	[[nodiscard]] uint32 getMaxLightContribution() const { return _MaxLightContribution; }

	/// Files a frozen model in every model grid at the translation of its world matrix.
	[[nodiscard]] TModelGridEntry insertModel(CTransform *model);
	/// Answers null entries.
	[[nodiscard]] TModelGridEntry eraseModel(const TModelGridEntry &entry);

	/// Files the light by its reach (its end distance, or 1000 when it does not attenuate) for this frame, and makes
	/// the frozen models inside that reach compute their lighting again.
	void addDynamicLight(CPointLight &light);
	/// Forgets this frame's lights; their lists of lighted models are left alone.
	void clearDynamicLights();
	/// Appends, level by level, an entry of influence 1 for every dynamic light whose reach holds pos.
	void getDynamicLightsAt(const CVector &pos, std::vector<CLightInfluenceEntry> &out);
	[[nodiscard]] const std::vector<CPointLight *> &getDynamicLights() const { return _DynamicLights; }

	/// The model's setup: its dynamic lights and the provider's static ones, weighed by distance, sorted, cut to
	/// the maximum, the weakest kept one faded as it nears the first left out. Frozen static lights in front are kept.
	void computeModelLightContributions(CTransform *model, CModelLightContribution &out,
	                                    IStaticLightProvider *provider);

private:
	struct CLightEntry
	{
		CPointLight *Light = nullptr;
		CBoundingSphere Sphere;
	};
	using TLightGrid = CQuadGrid<CLightEntry>;

	std::array<TModelGrid, NumLevels> _ModelGrid;
	std::array<TLightGrid, NumLevels> _LightGrid;
	/// The largest light radius (exclusive) of levels 0 to 2; larger ones go to level 3.
	float _GridRadiusMax[NumLevels] = {};
	std::vector<CPointLight *> _DynamicLights;
	uint32 _MaxLightContribution = 3;
	/// The reach of a light that does not attenuate.
	float _UnattenuatedLightRadius = 1000.f;
	/// Slope of the influence outside the attenuation range.
	float _DistanceInfluenceFactor = 0.1f;
	/// Influence band over which the weakest kept light fades in.
	float _FadeInfluenceRange = 0.1f;
};

} // namespace KV3D
