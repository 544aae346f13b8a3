/// The vegetation a tile set grows: one list of species and one seed per distance ring. Every tile set carries one;
/// nothing in the system fills it, so the lists stay empty until a caller sets them.
#pragma once

#include "kiv/3d/vegetation/vegetation_species.h"
#include "kiv/misc/types.h"

#include <vector>

namespace KV3D
{

using namespace KVMISC;

#define KV3D_VEGETABLE_BLOCK_NUMDIST 5

class CTileVegetationDesc
{
public:
	std::vector<CVegetationSpecies> _SpeciesLists[KV3D_VEGETABLE_BLOCK_NUMDIST];
	uint32 _Seeds[KV3D_VEGETABLE_BLOCK_NUMDIST] = {};

	[[nodiscard]] const std::vector<CVegetationSpecies> &speciesForDistance(uint distType) const;
	[[nodiscard]] uint32 seedForDistance(uint distType) const;
};

} // namespace KV3D
