// A zone entering a landscape is first copied into a zone the landscape owns, then shifted by the landscape's
// height field; both run before the zone is compiled, while its patches know no zone yet.
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

void CTerrainZone::assignFrom(const CTerrainZone &source)
{
	kvassert(!Compiled);
	ZoneId = source.ZoneId;
	BorderVertices = source.BorderVertices;
	BoundingBox = source.BoundingBox;
	PatchScale = source.PatchScale;
	PatchBias = source.PatchBias;
	Patchs = source.Patchs;
	PatchLinks = source.PatchLinks;
	_PointLightArray = source._PointLightArray;
	NumVertices = source.NumVertices;
}

void CTerrainZone::addTerrainHeightField(const CTerrain &terrain)
{
	if (Patchs.empty())
		return;

	// Unpacked by hand: the patches of a zone that is not compiled do not know their zone yet.
	std::vector<CCubicPatch> unpacked(Patchs.size());
	for (size_t i = 0; i < Patchs.size(); ++i)
	{
		const CTerrainPatch &pa = Patchs[i];
		CCubicPatch &cp = unpacked[i];
		for (uint k = 0; k < 4; ++k)
			cp.Vertices[k] = pa.Vertices[k].unpack(PatchBias, PatchScale);
		for (uint k = 0; k < 8; ++k)
			cp.Tangents[k] = pa.Tangents[k].unpack(PatchBias, PatchScale);
		for (uint k = 0; k < 4; ++k)
			cp.Interiors[k] = pa.Interiors[k].unpack(PatchBias, PatchScale);
		for (CVector &v : cp.Vertices)
			v += terrain.sampleHeightField(v.x, v.y);
		for (CVector &v : cp.Tangents)
			v += terrain.sampleHeightField(v.x, v.y);
		for (CVector &v : cp.Interiors)
			v += terrain.sampleHeightField(v.x, v.y);
	}

	CAxisBox box(unpacked[0].Vertices[0], CVector::Null);
	for (const CCubicPatch &cp : unpacked)
	{
		for (const CVector &v : cp.Vertices)
			box.extend(v);
		for (const CVector &v : cp.Tangents)
			box.extend(v);
		for (const CVector &v : cp.Interiors)
			box.extend(v);
	}
	computeBiasScale(box);

	for (size_t i = 0; i < Patchs.size(); ++i)
	{
		CTerrainPatch &pa = Patchs[i];
		const CCubicPatch &cp = unpacked[i];
		for (uint k = 0; k < 4; ++k)
			pa.Vertices[k].pack(cp.Vertices[k], PatchBias, PatchScale);
		for (uint k = 0; k < 8; ++k)
			pa.Tangents[k].pack(cp.Tangents[k], PatchBias, PatchScale);
		for (uint k = 0; k < 4; ++k)
			pa.Interiors[k].pack(cp.Interiors[k], PatchBias, PatchScale);
	}
}

const std::vector<CPatchTileCell> *CTerrainZone::patchTiles(sint numPatch) const
{
	kvassertAs(numPatch >= 0, "numPatch>=0");
	kvassertAs(numPatch < sint(getNumPatchs()), "numPatch<getNumPatchs()");
	if (numPatch < 0 || numPatch >= sint(getNumPatchs()))
		return nullptr;
	return &Patchs[size_t(numPatch)].Tiles;
}

const std::vector<uint16> *CTerrainZone::patchTileColors(sint numPatch) const
{
	kvassertAs(numPatch >= 0, "numPatch>=0");
	kvassertAs(numPatch < sint(getNumPatchs()), "numPatch<getNumPatchs()");
	if (numPatch < 0 || numPatch >= sint(getNumPatchs()))
		return nullptr;
	return &Patchs[size_t(numPatch)].TileColors;
}

} // namespace KV3D
