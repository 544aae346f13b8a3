// The landscape's settings, its static light table, its height field, and the queries that patches, visual
// collision and the instance lighter make of its zones and tiles.
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/light/light_contribution.h"
#include "kiv/3d/vegetation/tile_vegetation_desc.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

namespace
{

/// A driver qualifies for the vegetation when one hard buffer holds this many vertices.
constexpr uint32 VegetationMinHardVertices = 60000;

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Zones and driver

void CTerrain::listZoneIds(std::vector<uint16> &ids) const
{
	// The list is emptied first, so ids left by an earlier call do not mix with the current ones.
	ids.clear();
	ids.reserve(_Zones.size());
	for (const auto &[id, zone] : _Zones)
		ids.push_back(id);
}

// Attaching the same driver again returns early. The capability flags are worked out here and
// stored, so they describe the driver as it was when attached.
void CTerrain::attachDriver(IDriver *driver)
{
	kvassertAs(driver, "drv");
	if (!driver || driver == _Driver)
		return;
	_Driver = driver;
	// Emulated vertex programs count as unsupported. The vegetation flag builds on this one, so it
	// must be computed second.
	_VertexProgramOk = driver->isVertexProgramSupported() && !driver->hasEmulatedVertexPrograms();
	_VegetationDriverOk = _VertexProgramOk && driver->maxHardVertexBufferVertices() >= VegetationMinHardVertices;
}

// Returns null for a zone that is not in the map, so callers must test the result.
CTerrainZone *CTerrain::findZone(uint16 zoneId) const
{
	const auto it = _Zones.find(zoneId);
	return it == _Zones.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------------------------------
// Static light table

void CTerrain::buildStaticLightTable(CRGBA diffuse, CRGBA ambient, float multiply)
{
	// The multiplier becomes 8.8 fixed point: 1.0 gives 256 and 0.5 gives 128.
	const sint32 m = sint32(multiply * 256.f);
	const sint32 dif[3] = {diffuse.R, diffuse.G, diffuse.B};
	const sint32 amb[3] = {ambient.R, ambient.G, ambient.B};
	for (sint32 i = 0; i < 256; ++i)
	{
		sint32 v[3];
		sint32 largest = 0;
		for (uint c = 0; c < 3; ++c)
		{
			// Blends from ambient at i = 0 to nearly full diffuse at i = 255. The inner shift
			// removes the fixed point of m, the outer one the 256 steps of the blend. With
			// multiply 1, diffuse 255 and ambient 0, entry 255 is 65025 >> 8 = 254.
			v[c] = (((m * dif[c] * i) >> 8) + amb[c] * (256 - i)) >> 8;
			largest = std::max(largest, v[c]);
		}
		// Dividing every channel by the same overflow keeps the hue.
		const sint32 divisor = largest >= 256 ? largest : 256;
		// With multiply 2 and diffuse 255 over zero ambient, the last entry reaches 508. The
		// divisor is then 508, the result is 256, and the clamp brings it to 255. Without overflow
		// the divisor is 256 and the value stays as it is.
		uint8 out[3];
		for (uint c = 0; c < 3; ++c)
			out[c] = uint8(std::clamp((v[c] * 256) / divisor, 0, 255));
		ShadeColors[i] = CRGBA(out[0], out[1], out[2], 255);
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Queries

namespace
{

/// The patch named by id, or null when its zone is not loaded.
template <class TZones>
CTerrainPatch *findPatch(const TZones &zones, sint32 zoneId, sint32 patchId)
{
	// Only the low 16 bits of the zone id are looked up, so -1 would search for zone 65535.
	const auto it = zones.find(uint16(zoneId & 0xFFFF));
	if (it == zones.end())
		return nullptr;
	CTerrainZone *zone = it->second;
	const sint32 N = sint32(zone->getNumPatchs());
	kvassertAs(patchId < N, "patchId.PatchId<N");
	if (patchId < 0 || patchId >= N)
		return nullptr;
	return zone->patchAt(patchId);
}

} // namespace

void CTerrain::collectPatchBlocksInBox(const CAxisBox &box, std::vector<CPatchBlockKey> &keys)
{
	// The blocks of all selected patches are appended to one list, so it is emptied once here and
	// not per patch. The grid iterates over its latest selection, which is why select comes before
	// the loop.
	keys.clear();
	_PatchGrid.select(box.Center - box.HalfSize, box.Center + box.HalfSize);
	for (auto entry = _PatchGrid.begin(); entry != _PatchGrid.end(); ++entry)
		entry->Patch->collectBlocksInBox(entry->PatchId.ZoneId, entry->PatchId.PatchId, box, keys);
}

// A zone or patch that cannot be found reads as 255, the top of the range, so the caller gets full
// light and not black.
uint8 CTerrain::sampleLumel(const CPatchIdent &id, const CUV &uv) const
{
	const CTerrainPatch *patch = findPatch(_Zones, id.ZoneId, id.PatchId);
	return patch ? patch->shadeAt(uv) : 255;
}

// Entries are left to the patch to add; when the patch is not found, out keeps whatever the caller
// had in it.
void CTerrain::collectTileLightInfluences(const CPatchIdent &id, const CUV &uv,
                                          std::vector<CLightInfluenceEntry> &out) const
{
	if (const CTerrainPatch *patch = findPatch(_Zones, id.ZoneId, id.PatchId))
		patch->collectLightInfluences(uv, out);
}

// ---------------------------------------------------------------------------------------------------------------------
// Height field

float CHeightFieldCell::eval(float s, float t) const
{
	// (i, j) of each stored height: the corners, the edge controls turning from (0, 0) along t, the inner ones.
	static const uint8 Place[16][2] = {{0, 0}, {0, 3}, {3, 3}, {3, 0}, {0, 1}, {0, 2}, {1, 3}, {2, 3},
	                                   {3, 2}, {3, 1}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};
	// The four cubic Bernstein weights of u. They sum to 1, so sixteen equal heights give that
	// same height everywhere in the cell.
	auto bernstein = [](float u, float b[4])
	{
		const float v = 1.f - u;
		b[0] = v * v * v;
		b[1] = 3.f * u * v * v;
		b[2] = 3.f * u * u * v;
		b[3] = u * u * u;
	};
	float bs[4], bt[4];
	bernstein(s, bs);
	bernstein(t, bt);
	float h = 0.f;
	// Place pairs each stored height with its row and column of weights. At s = 0, t = 1 only
	// bs[0] and bt[3] are nonzero, so the result is Heights[1], a corner.
	for (uint k = 0; k < 16; ++k)
		h += bs[Place[k][0]] * bt[Place[k][1]] * Heights[k];
	return h;
}

// Returns an offset along z only. Without a field, or outside it, the offset is zero.
CVector CTerrain::sampleHeightField(float x, float y) const
{
	if (_HeightField.empty())
		return CVector::Null;
	const float fx = (x - _HeightFieldOriginX) * _HeightFieldOOSizeX;
	const float fy = (y - _HeightFieldOriginY) * _HeightFieldOOSizeY;
	const float ix = std::floor(fx);
	const float iy = std::floor(fy);
	// Written as a negated test so that a NaN coordinate also fails it. It must come before the
	// casts to size_t, which are undefined for negative values.
	if (!(ix >= 0.f && ix < float(_HeightFieldWidth) && iy >= 0.f && iy < float(_HeightFieldHeight)))
		return CVector::Null;
	// Cells are stored row by row along x. With a width of 10, fx = 2.5 and fy = 3.25 give cell
	// 32, evaluated at (0.5, 0.25).
	const size_t cell = size_t(ix) + size_t(iy) * size_t(_HeightFieldWidth);
	if (cell >= _HeightField.size())
		return CVector::Null;
	return CVector(0.f, 0.f, _HeightField[cell].eval(fx - ix, fy - iy));
}

// ---------------------------------------------------------------------------------------------------------------------
// Settings

void CTerrain::enableAutomaticLighting(bool enabled)
{
	LightFromSun = enabled;
}

void CTerrain::setAutomaticLightDir(const CVector &direction)
{
	// A zero vector has no direction and is stored unchanged, which avoids a division by zero.
	const float length = direction.norm();
	SunDirection = length != 0.f ? direction / length : direction;
}

void CTerrain::setDynamicLightingMaxDistance(float distance)
{
	// Distances below 1 are raised to 1, so the attenuation end stays positive.
	_DynamicLightMaxAttenuationEnd = std::max(distance, 1.f);
}

// ---------------------------------------------------------------------------------------------------------------------
// Tiles

const CTileVegetationDesc &CTerrain::tileVegetableDescription(uint16 tileId) const
{
	return _TileBank.getTileVegetableDesc(tileId);
}

// Gives back the counts renderPassOfTile took and clears the slot, so the next request rebuilds
// the information. The passes stay in the set even at zero; releaseTileRange removes them.
void CTerrain::releaseTileInfo(uint16 tileId)
{
	CTileRenderInfo *tileInfo = TileInfos[tileId];
	kvassertAs(tileInfo != NULL, "tileInfo!=NULL");
	if (!tileInfo)
		return;
	if (tileInfo->DiffuseRdrPass)
		--tileInfo->DiffuseRdrPass->RefCount;
	if (tileInfo->AdditiveRdrPass)
		--tileInfo->AdditiveRdrPass->RefCount;
	delete tileInfo;
	TileInfos[tileId] = nullptr;
}

void CTerrain::releaseTileRange(uint16 firstTileId, uint16 count)
{
	// The loop counts in uint so that a range reaching past 65535 cannot wrap to tile 0.
	for (uint id = firstTileId; id < uint(firstTileId) + count && id < NumTileIds; ++id)
		if (TileInfos[id])
			releaseTileInfo(uint16(id));
	// Swept after the whole range is released, because several tiles can share one pass and its
	// count is final only then.
	for (auto it = _TileRenderPasses.begin(); it != _TileRenderPasses.end();)
	{
		if (it->RefCount == 0)
			it = _TileRenderPasses.erase(it);
		else
			++it;
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// The tile bank's queries

const std::string &CTerrainTileBank::displacementMapFileName(uint index) const
{
	// An index from a damaged bank must not read past the maps.
	static const std::string emptyName = CTileDisplacementMap::EmptyName;
	// The result is a reference, so the fallback name has to be a static that outlives the call.
	if (index >= _DisplacementMap.size())
		return emptyName;
	return _DisplacementMap[index]._FileName;
}

} // namespace KV3D
