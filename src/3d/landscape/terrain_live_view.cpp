// What only the painter's live view asks of the landscape: zones inserted into a running landscape, the height field
// they are shifted by, the settings the painter changes, whole-landscape refreshes after a stroke, ranges of tiles
// loaded and released, and the zone operations that follow a change of tiles, colours or geometry.
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/vegetation/tile_vegetation_desc.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

// ---------------------------------------------------------------------------------------------------------------------
// Zones

bool CTerrain::insertZone(const CTerrainZone &zone)
{
	// Compiling binds the new patches to visible neighbours, whose vertices may be rewritten.
	publishFrameGlobals(CVector::Null);
	if (_Zones.find(zone.ZoneId) != _Zones.end())
	{
		unlockVertexBuffers();
		return false;
	}

	CTerrainZone *added = new CTerrainZone;
	added->assignFrom(zone);
	for (const auto &[groupName, factor] : _LightGroupColors)
		added->getPointLightArray().setLightGroupFactor(groupName, factor);
	added->addTerrainHeightField(*this);
	added->compileInto(this, _Zones);

	CAxisBox zoneBBForErase = added->BoundingBox;
	zoneBBForErase.HalfSize *= 1.1f;
	for (uint i = 0; i < added->getNumPatchs(); ++i)
	{
		CTerrainPatch &pa = added->Patchs[i];
		const CAxisBox bb = pa.controlPointBox();
		CPatchGridEntry entry;
		entry.PatchId.ZoneId = added->ZoneId;
		entry.PatchId.PatchId = uint16(i);
		entry.Patch = &pa;
		_PatchGrid.insert(bb.getMin(), bb.getMax(), entry);
		kvassertAs(zoneBBForErase.contains(bb), "zoneBBForErase.include(bb)");
	}

	unlockVertexBuffers();
	flushModifiedTessBlocks();
	return true;
}

// ---------------------------------------------------------------------------------------------------------------------
// Settings and whole-landscape refreshes

void CTerrain::setTileNearDistance(float distance)
{
	distance = std::max(distance, _TileNearMinimum);
	if (distance == _TileNearDistance)
		return;
	_TileNearDistance = distance;
	resetFarRenderAllZones();
}

void CTerrain::resetFarRenderAllZones()
{
	for (auto &[id, zone] : _Zones)
		zone->resetPatchFarRender();
}

void CTerrain::refineAllZones(const CVector &center)
{
	publishFrameGlobals(center);
	// A new date makes every face compute its error metric again.
	++CLandscapeGlobals::RefinePassDate;
	for (auto &[id, zone] : _Zones)
		zone->refineAllFaces();
	unlockVertexBuffers();
	flushModifiedTessBlocks();
}

// ---------------------------------------------------------------------------------------------------------------------
// Tiles

void CTerrain::uploadTileRange(IDriver *driver, uint16 firstTileId, uint16 count)
{
	for (uint id = firstTileId; id < uint(firstTileId) + count && id < NumTileIds; ++id)
		if (!TileInfos[id])
			(void)renderPassOfTile(uint16(id), false);
	if (!driver)
		return;
	for (const CTerrainRenderPass &pass : _TileRenderPasses)
		for (ITexture *texture : {pass.TextureDiffuse.getPtr(), pass.TextureAlpha.getPtr()})
			if (texture && !texture->getDriverTexture())
				driver->setupTexture(*texture);
}

// ---------------------------------------------------------------------------------------------------------------------
// Zone operations after a stroke

void CTerrainZone::refineAllFaces()
{
	kvassert(Compiled);
	// Every patch counts as in view, so that faces out of sight are refined too.
	for (CTerrainPatch &pa : Patchs)
		pa.Clipped = false;
	for (CTerrainPatch &pa : Patchs)
		pa.refineAllFaces();
}

void CTerrainZone::resetPatchFarRender()
{
	for (CTerrainPatch &pa : Patchs)
	{
		if (!pa.RenderClipped)
		{
			pa.deleteRenderData();
			pa.RenderClipped = true;
		}
		pa.releaseFarRenderPasses();
	}
}

void CTerrainZone::refreshPatchGeometry(sint numPatch)
{
	kvassertAs(numPatch >= 0, "numPatch>=0");
	kvassertAs(numPatch < sint(getNumPatchs()), "numPatch<getNumPatchs()");
	kvassert(Compiled);
	if (numPatch < 0 || numPatch >= sint(getNumPatchs()) || !Compiled)
		return;
	Landscape->_MustRefillBuffers = true;
	Patchs[size_t(numPatch)].refreshGeometry();
}

void CTerrainZone::changePatchTilesAndColors(sint numPatch, const std::vector<CPatchTileCell> *tiles,
                                             const std::vector<uint16> *colors)
{
	kvassertAs(numPatch >= 0, "numPatch>=0");
	kvassertAs(numPatch < sint(getNumPatchs()), "numPatch<getNumPatchs()");
	if (numPatch < 0 || numPatch >= sint(getNumPatchs()))
		return;
	CTerrainPatch &pa = Patchs[size_t(numPatch)];
	// A vector of another size would leave the patch with too few cells for its tiles; it is refused.
	if (tiles)
	{
		kvassertAs(Patchs[numPatch].Tiles.size() == tiles->size(), "Patchs[numPatch].Tiles.size() == tiles->size()");
		if (pa.Tiles.size() == tiles->size())
			pa.Tiles = *tiles;
	}
	if (colors)
	{
		kvassertAs(Patchs[numPatch].TileColors.size() == colors->size(),
		           "Patchs[numPatch].TileColors.size() == colors->size()");
		if (pa.TileColors.size() == colors->size())
			pa.TileColors = *colors;
	}
	if (!Compiled)
		return;

	const bool visible = !pa.RenderClipped;
	if (visible)
		Landscape->publishFrameGlobals(CVector::Null);
	pa.deleteTileMaterials();
	pa.recreateTileMaterials();
	if (visible)
	{
		Landscape->unlockVertexBuffers();
		Landscape->flushModifiedTessBlocks();
	}
}

} // namespace KV3D
