// A zone file back into an editable patch object: the inverse of the zone build, limited to geometry, tiles,
// vertex colours and edge flags.

#include "kiv/3d/landscape/patch_desc.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "platform/max/patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"

#include <algorithm>

namespace KV3D
{

namespace
{

constexpr sint VectorsPerPatch = 12;

/// A 5:6:5 colour widened so that full 5 and 6 bit values become 255.
uint32 colorFrom565(uint16 color)
{
	const uint32 r = (color >> 11) & 0x1F, g = (color >> 5) & 0x3F, b = color & 0x1F;
	const uint32 red = r * 8 + r / 4, green = g * 4 + g / 16, blue = b * 8 + b / 4;
	return (red << 16) | (green << 8) | blue;
}

void importTile(const CPatchTileCell &cell, CPatchTileDesc &tile)
{
	if (cell.TilesId[0] == CPatchTileCell::NoTile)
		tile.LayerCount = 0;
	else if (cell.TilesId[1] == CPatchTileCell::NoTile)
		tile.LayerCount = 1;
	else if (cell.TilesId[2] == CPatchTileCell::NoTile)
		tile.LayerCount = 2;
	else
		tile.LayerCount = 3;
	bool is256 = false;
	uint8 uvOff = 0;
	cell.getLargeTileInfo(is256, uvOff);
	tile.setCase(is256 ? sint(uvOff) + 1 : 0);
	for (sint k = 0; k < 3; ++k)
	{
		tile.Layers[k].Tile = cell.TilesId[k];
		tile.Layers[k].Rotate = cell.getLayerOrientation(k);
	}
	tile.setDisplaceIndex(cell.getNoiseSubIndex());
}

/// The patch's tiles and colours go to the same (s, t) of the UI patch, whose grid is the order rounded up to a
/// power of two; what lies beyond the zone's order keeps the values that sizing the UI patch gave it.
void importTiles(const CPatchDesc &desc, CUIPatch &uiPatch)
{
	uiPatch.setTileSize(sint(ceilLog2(desc.OrderS)), sint(ceilLog2(desc.OrderT)));
	const sint width = 1 << uiPatch.NbTilesUExp;
	for (sint t = 0; t < desc.OrderT; ++t)
		for (sint s = 0; s < desc.OrderS; ++s)
		{
			const size_t cell = size_t(s + t * desc.OrderS);
			if (cell < desc.Tiles.size())
				importTile(desc.Tiles[cell], uiPatch.getTile(s + t * width));
		}
	for (sint t = 0; t <= desc.OrderT; ++t)
		for (sint s = 0; s <= desc.OrderS; ++s)
		{
			const size_t color = size_t(s + t * (desc.OrderS + 1));
			if (color < desc.TileColors.size())
				uiPatch.setColor(s + t * (width + 1), colorFrom565(desc.TileColors[color]));
		}
	for (sint e = 0; e < 4; ++e)
		uiPatch.setEdgeFlag(e, ((desc.Flags >> e) & 1) == 0);
}

void importGeometry(const CPatchDesc &desc, sint p, PatchMesh &mesh)
{
	const sint v0 = 4 * p, w0 = VectorsPerPatch * p;
	for (sint k = 0; k < 4; ++k)
	{
		const CVector &corner = desc.Patch.Vertices[k];
		mesh.setVert(v0 + k, Point3(corner.x, corner.y, corner.z));
		mesh.verts[v0 + k].flags = 0;
		const CVector &interior = desc.Patch.Interiors[k];
		mesh.setVec(w0 + k, Point3(interior.x, interior.y, interior.z));
		mesh.vecs[w0 + k].flags = PVEC_INTERIOR;
	}
	for (sint j = 0; j < 8; ++j)
	{
		const CVector &tangent = desc.Patch.Tangents[j];
		mesh.setVec(w0 + 4 + j, Point3(tangent.x, tangent.y, tangent.z));
		mesh.vecs[w0 + 4 + j].flags = 0;
	}
	const sint e = w0 + 4;
	mesh.MakeQuadPatch(p, v0, e, e + 1, v0 + 1, e + 2, e + 3, v0 + 2, e + 4, e + 5, v0 + 3, e + 6, e + 7, w0, w0 + 1,
	                   w0 + 2, w0 + 3, 1);
	Patch &patch = mesh.patches[p];
	for (sint k = 0; k < 4; ++k)
		patch.edge[k] = 4 * p + k;
	patch.flags = 0;
}

} // namespace

void CTiledPatchMesh::importZone(PatchMesh &patchMesh, const CTerrainZone &zone, sint &zoneId)
{
	zoneId = zone.ZoneId;
	std::vector<CPatchDesc> descs;
	std::vector<CZoneBorderVertex> borderVertices;
	zone.retrieve(descs, borderVertices);
	const sint count = sint(descs.size());

	patchMesh.setNumVerts(4 * count);
	patchMesh.setNumPatches(count);
	patchMesh.setNumVecs(VectorsPerPatch * count);
	patchMesh.setNumEdges(4 * count);
	setUIPatchCount(0);
	setUIVertexCount(0);
	setUIVertexCount(4 * count);
	setUIPatchCount(count);

	for (sint p = 0; p < count; ++p)
	{
		importGeometry(descs[size_t(p)], p, patchMesh);
		importTiles(descs[size_t(p)], getUIPatch(p));
	}

	patchMesh.InvalidateGeomCache();
	const BOOL linked = patchMesh.buildLinkages();
	kvassertAs(linked == TRUE, "pPM->buildLinkages ()==TRUE");
	patchMesh.computeInteriors();
	patchMesh.ApplyConstraints(FALSE);

	ValidBindingInfo = NEVER;
	ValidBindingPos = NEVER;
	validateBindings(patchMesh, 0);
}

} // namespace KV3D
