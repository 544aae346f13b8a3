/*
 * Finds which lights affect a model and how strongly. Dynamic lights are filed by radius into one
 * of several grids of growing cell size, while each model sits in all of them, so a new light need
 * search just one grid for the models it must wake. For a model, the lights around its centre are
 * gathered, joined by static ones unless those are frozen, ranked by influence, and the best are
 * written to the contribution with their fade factors. Each light written also records the model,
 * which ties the two together until one lets go.
 */
#include "kiv/3d/light/light_influence_manager.h"

#include "kiv/3d/scene/transform.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/fast_floor.h"

#include <algorithm>

namespace KV3D
{

namespace
{

// Each further level divides the size by 4 and multiplies the cell size and the radius limit by 4:
// 256 cells of 10 with limit 20, then 64 of 40 with limit 80.
constexpr uint32 FinestGridSize = 256;
constexpr float FinestCellSize = 10.f;
constexpr float FinestRadiusMax = 20.f;
constexpr uint32 DefaultMaxLightContribution = 3;

// The candidates of one computation, kept from call to call so that a frame allocates nothing once it has grown.
std::vector<CLightInfluenceEntry> &scratchInfluences()
{
	static std::vector<CLightInfluenceEntry> list;
	return list;
}

// Clamped before the cast, since a uint8 would wrap: 300 becomes 255 and -4 becomes 0.
uint8 toByte(float value)
{
	return uint8(std::clamp(fastFloor(value), 0, 255));
}

} // namespace

CLightInfluenceManager::CLightInfluenceManager()
{
	uint32 size = FinestGridSize;
	float cellSize = FinestCellSize;
	float radiusMax = FinestRadiusMax;
	for (uint level = 0; level < NumLevels; ++level)
	{
		_ModelGrid[level].create(size, cellSize);
		_LightGrid[level].create(size, cellSize);
		_GridRadiusMax[level] = radiusMax;
		size = std::max(size / 4, 1u);
		cellSize *= 4;
		radiusMax *= 4;
	}
	setMaxLightContribution(DefaultMaxLightContribution);
}

// The bound is the capacity of the contribution arrays, which computeModelLightContributions fills
// up to this count.
void CLightInfluenceManager::setMaxLightContribution(uint32 n)
{
	_MaxLightContribution = std::min(n, uint32(KV3D_MAX_LIGHT_CONTRIBUTION));
}

// The model is filed as a point at its current position, so one that moves has to be erased and
// inserted again. The returned entry holds its place in each level and is what eraseModel needs.
CLightInfluenceManager::TModelGridEntry CLightInfluenceManager::insertModel(CTransform *model)
{
	const CVector pos = model->getWorldMatrix().getPos();
	TModelGridEntry entry;
	for (uint level = 0; level < NumLevels; ++level)
		entry[level] = _ModelGrid[level].insert(pos, pos, model);
	return entry;
}

CLightInfluenceManager::TModelGridEntry CLightInfluenceManager::eraseModel(const TModelGridEntry &entry)
{
	for (uint level = 0; level < NumLevels; ++level)
		(void)_ModelGrid[level].erase(entry[level]);
	// An empty entry for the caller to store over the old one, whose places are no longer valid.
	return TModelGridEntry{};
}

void CLightInfluenceManager::addDynamicLight(CPointLight &light)
{
	float radius = light.getAttenuationEnd();
	// An end of 0 means no attenuation; such a light still needs a finite radius to be put in a
	// grid.
	if (radius == 0.f)
		radius = _UnattenuatedLightRadius;
	const CBoundingSphere sphere(light.getPosition(), radius);
	const CVector reach(radius, radius, radius);
	const CVector bMin = sphere.Center - reach, bMax = sphere.Center + reach;

	uint level = 0;
	// The first level whose limit exceeds the radius: 15 stays in level 0, exactly 20 moves on.
	// The last level takes whatever is left.
	while (level < NumLevels - 1 && !(radius < _GridRadiusMax[level]))
		++level;
	_LightGrid[level].insert(bMin, bMax, CLightEntry{&light, sphere});

	// The frozen models it reaches must take it into account.
	TModelGrid &models = _ModelGrid[level];
	models.select(bMin, bMax);
	for (auto it = models.begin(); it != models.end(); ++it)
		if (sphere.containsPoint((*it)->getWorldMatrix().getPos()))
			(*it)->resetLighting();

	_DynamicLights.push_back(&light);
}

void CLightInfluenceManager::clearDynamicLights()
{
	for (TLightGrid &grid : _LightGrid)
		grid.clear();
	_DynamicLights.clear();
}

// Appends to out without clearing it. The grid yields candidates by cell, so the sphere test
// decides.
void CLightInfluenceManager::getDynamicLightsAt(const CVector &pos, std::vector<CLightInfluenceEntry> &out)
{
	for (TLightGrid &grid : _LightGrid)
	{
		grid.select(pos, pos);
		for (auto it = grid.begin(); it != grid.end(); ++it)
			if (it->Sphere.containsPoint(pos))
				out.push_back(CLightInfluenceEntry{it->Light, 1.f, 0.f, 0.f});
	}
}

void CLightInfluenceManager::computeModelLightContributions(CTransform *model, CModelLightContribution &out,
                                                            IStaticLightProvider *provider)
{
	std::vector<CLightInfluenceEntry> &list = scratchInfluences();
	list.clear();

	// The model as a sphere: a point, unless it asks for attenuation over its extent. The box is not scaled.
	CAxisBox box;
	model->getAABBox(box);
	const CVector centre = model->getWorldMatrix() * box.Center;
	const float radius = model->getStateFlag(CTransform::IsBigLightable) ? box.HalfSize.norm() : 0.f;

	getDynamicLightsAt(centre, list);
	// A frozen setup already holds its static lights in the first slots, so the provider is not
	// asked and the sun and ambient stay as they are.
	if (!out.FrozenStaticLightSetup)
	{
		if (provider)
			provider->getStaticLightSetup(list, out.SunContribution, out.LocalAmbient);
		else
		{
			out.SunContribution = 255;
			out.LocalAmbient = CRGBA(0, 0, 0, 0);
		}
	}

	const float k = _DistanceInfluenceFactor;
	for (CLightInfluenceEntry &entry : list)
	{
		const CPointLight &light = *entry.Light;
		const float d = (light.getPosition() - centre).norm();
		// Distance to the near side of the model's sphere; negative when the light is inside it.
		const float dm = d - radius;
		const float begin = light.getAttenuationBegin();
		const float end = light.getAttenuationEnd();
		const bool spot = light.getKind() == CPointLight::SpotKind;
		float influence;
		if (end == 0.f)
			influence = spot ? light.computeSphereAttenuation(centre, d, radius) : 1.f;
		else if (dm < begin)
		{
			// A light that engulfs the model ranks above one that only reaches it.
			const float boost = (begin - dm) * k + 1.f;
			influence = spot ? boost * light.computeSphereAttenuation(centre, d, radius) : boost;
		}
		else if (dm < end)
			influence = light.computeSphereAttenuation(centre, d, radius);
		else
			// Out of reach: zero or negative, so such lights rank last.
			influence = (end - dm) * k;
		// The influence an entry arrives with becomes its weight, kept apart because the factors
		// below need it without the distance term.
		entry.BaseFactor = entry.Influence;
		entry.Influence = influence * entry.BaseFactor;
		entry.Distance = d;
	}

	std::sort(list.begin(), list.end(),
	          [](const CLightInfluenceEntry &a, const CLightInfluenceEntry &b) { return a.Influence > b.Influence; });

	const uint32 first = out.FrozenStaticLightSetup ? out.NumFrozenStaticLight : 0;
	const uint32 max = _MaxLightContribution;
	uint32 i = first;
	if (first < max)
	{
		// The kept lights fade in over a band above the best light left out, so that the set changes smoothly.
		const size_t n = list.size();
		const size_t free = max - first;
		// With 3 free slots and 5 candidates, list[3] is the best one left out. If its influence
		// is 0.5 and the range 0.25, a kept light at 0.625 and base 1 gets 0.125 * 1020 = 127.5,
		// stored as 127.
		const float minInf = n > free ? std::max(list[free].Influence, 0.f) : 0.f;
		const float high = minInf + _FadeInfluenceRange;
		const float scale = 255.f / _FadeInfluenceRange;
		for (size_t j = 0; j < n && i < max; ++j, ++i)
		{
			const CLightInfluenceEntry &entry = list[j];
			out.PointLight[i] = entry.Light;
			if (entry.Influence >= high)
				out.AttFactor[i] = uint8(fastFloor(entry.BaseFactor * 255.f));
			else
				out.AttFactor[i] = toByte((entry.Influence - minInf) * scale * entry.BaseFactor);
			// Unlike AttFactor, this also includes the distance and cone attenuation at the
			// model's centre.
			out.Factor[i] =
			    toByte(entry.Light->computeSphereAttenuation(centre, entry.Distance, 0.f) * float(out.AttFactor[i]));
			// The iterator allows the model to be taken off the light's list later without a
			// search.
			out.LightIterator[i] = entry.Light->appendLightedModel(model);
		}
	}
	// A null ends the list early; when every slot is used there is none, so readers must also stop
	// at the capacity.
	if (i < KV3D_MAX_LIGHT_CONTRIBUTION)
		out.PointLight[i] = nullptr;
}

} // namespace KV3D
