/*
 * Holds and serializes the light data of surface cells, kept as grids in a map with one entry per
 * retriever. build copies the caller's map and moves the light numbers in the copy to a new
 * numbering; serialize stores the map together with the cell size and its inverse.
 */
#include "kiv/3d/light/ig_surface_light.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"

namespace KV3D
{

void CSurfaceLightCell::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	// Version 0 data holds no local ambient light, so reading it sets NoLight instead.
	if (version >= 1)
		f.serialize(LocalAmbientId);
	else if (f.isReading())
		LocalAmbientId = NoLight;
	f.serialize(SunContribution, Light[0], Light[1]);
}

void CSurfaceLightGrid::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(Origin[0], Origin[1]);
	f.serialize(Width, Height);
	f.serialize(Cells);
}

void CRetrieverLightGrid::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(Grids);
}

void CIGSurfaceLight::setOwner(CInstanceGroup *owner)
{
	kvassertAs(owner != NULL, "owner!=NULL");
	_Owner = owner;
}

void CIGSurfaceLight::clear()
{
	_RetrieverGridMap.clear();
	_CellSize = 1.f;
	_OOCellSize = 1.f;
}

namespace
{

void remapLight(uint8 &light, const std::vector<uint32> &remap)
{
	// The remapping comes from the same group's lights, so it covers every number its cells hold.
	kvassert(light < remap.size());
	// A number past the table stays as it is. The new numbers must fit in eight bits.
	if (light < remap.size())
		light = uint8(remap[light]);
}

} // namespace

void CIGSurfaceLight::build(const TRetrieverGridMap &retrieverGridMap, float cellSize,
                            const std::vector<uint32> &pointLightRemap)
{
	_RetrieverGridMap = retrieverGridMap;
	kvassertAs(cellSize > 0, "cellSize>0");
	_CellSize = cellSize;
	_OOCellSize = 1.f / cellSize;

	for (auto &[name, retriever] : _RetrieverGridMap)
		for (CSurfaceLightGrid &grid : retriever.Grids)
			for (CSurfaceLightCell &cell : grid.Cells)
			{
				for (uint8 &light : cell.Light)
				{
					// NoLight ends the list, so the slots after it are not remapped.
					if (light == CSurfaceLightCell::NoLight)
						break;
					remapLight(light, pointLightRemap);
				}
				if (cell.LocalAmbientId != CSurfaceLightCell::NoLight)
					remapLight(cell.LocalAmbientId, pointLightRemap);
			}
}

void CIGSurfaceLight::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(_CellSize, _OOCellSize);
	f.serialize(_RetrieverGridMap);
}

} // namespace KV3D
