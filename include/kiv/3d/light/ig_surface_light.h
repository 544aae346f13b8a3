/// The surface lighting of an instance group: for each collision retriever of the group (by name) and each of its
/// surfaces, a grid of cells that gives, on the walkable surfaces, the sun's weight, up to two static point lights
/// and a local ambient light. The instance lighter computes the grids; the group stores them in its file. Light
/// numbers in the cells index the group's named point light array.
#pragma once

#include "kiv/misc/types.h"

#include <map>
#include <string>
#include <vector>

namespace KVMISC
{
class IStream;
}

namespace KV3D
{
using namespace KVMISC;

class CInstanceGroup;

struct CSurfaceLightCell
{
	/// No light, in the light and ambient numbers.
	static constexpr uint8 NoLight = 255;

	uint8 SunContribution = 0;
	/// The second is ignored when the first is NoLight.
	uint8 Light[2] = {NoLight, NoLight};
	uint8 LocalAmbientId = NoLight;

	/// Version 1; version 0 has no ambient and reads as NoLight.
	void serialize(IStream &f);
};

struct CSurfaceLightGrid
{
	/// The corner of cell (0, 0), x then y.
	float Origin[2] = {0, 0};
	uint32 Width = 0;
	uint32 Height = 0;
	/// Width x Height cells, row by row.
	std::vector<CSurfaceLightCell> Cells;

	void serialize(IStream &f);
};

/// One grid per surface of the retriever, indexed by surface number.
struct CRetrieverLightGrid
{
	std::vector<CSurfaceLightGrid> Grids;

	void serialize(IStream &f);
};

class CIGSurfaceLight
{
public:
	using TRetrieverGridMap = std::map<std::string, CRetrieverLightGrid>;

	/// The group calls it from its constructor; the group is not owned.
	void setOwner(CInstanceGroup *owner);
	[[nodiscard]] CInstanceGroup *getOwner() const { return _Owner; }

	/// Empties the grids; the cell size goes back to 1, the owner stays.
	void clear();
	/// A copy of the grids with every light number renumbered through pointLightRemap, the remapping that the
	/// group's named point light array returned when it sorted the lights.
	void build(const TRetrieverGridMap &retrieverGridMap, float cellSize, const std::vector<uint32> &pointLightRemap);

	[[nodiscard]] float getCellSize() const { return _CellSize; }
	[[nodiscard]] const TRetrieverGridMap &getRetrieverGridMap() const { return _RetrieverGridMap; }

	/// Version 0: cell size, its inverse, then the grids by retriever name.
	void serialize(IStream &f);

private:
	CInstanceGroup *_Owner = nullptr;
	float _CellSize = 1.f;
	float _OOCellSize = 1.f;
	TRetrieverGridMap _RetrieverGridMap;
};

} // namespace KV3D
