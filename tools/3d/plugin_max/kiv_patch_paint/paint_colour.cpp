/*
 * Paints, picks and previews the vertex colours of tiled patches, and loads the image that can
 * modulate the brush. A paint event enters through paintVertexColor, which derives the brush axes
 * from the surface normal and walks the tile graph outwards from the hit tile. Each vertex in
 * reach is weighted by its distance and blended by setVertexColor, which updates both the patch
 * record and the 16-bit colours of every object sharing that record. Vertices on a border with a
 * frozen tile are listed during the walk and settled in two passes after it, and only then does
 * the change set apply the result. Radius, opacity, hardness, colour and brush image are
 * module-wide settings.
 */
#include "tools/3d/plugin_max/kiv_patch_paint/paint_colour.h"

#include "kiv/3d/driver/draw_2d.h"
#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/landscape/patch_tile_cell.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/file_stream.h"
#include "platform/windows/message_box.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_frame.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_preview.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_transition.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_undo.h"

#include <algorithm>
#include <cstdio>

namespace KV3D
{

// Module-wide, so all painters share it. The entries point into the tile tables, which must
// therefore not be resized while the list is in use; paintVertexColor empties it before each walk.
std::vector<FrozenVertex> FrozenVertices;

namespace
{

/// The tile corner of a colour vertex of the tile, from its place (s - u) + 2 (t - v); -1 off the tile.
sint vertexCorner(const EPM_PaintTile &tile, sint s, sint t)
{
	// Corners run (0,0), (0,1), (1,1), (1,0) in (s - u, t - v), and edge e joins corner e to
	// corner e + 1, so edge 0 is the side s = u and edge 2 the side s = u + 1. The place (1,0)
	// gives vertexId 1 and thus corner 3. Both differences must be 0 or 1. The neighbour
	// arithmetic below depends on this numbering.
	const sint vertexId = (t - tile.v) * 2 + (s - tile.u);
	kvassertAs(vertexId < 4, "vertexId<4");
	static constexpr sint corner[4] = {0, 3, 1, 2};
	return (vertexId >= 0 && vertexId < 4) ? corner[vertexId] : -1;
}

/// The record's colour word: alpha, red, green, blue from the top byte down.
CRGBA fromRecord(uint32 color)
{
	return CRGBA(uint8(color >> 16), uint8(color >> 8), uint8(color), uint8(color >> 24));
}

// Inverse of fromRecord: alpha 255, red 128, green 64, blue 32 gives 0xFF804020 and reads back
// unchanged.
uint32 toRecord(CRGBA color)
{
	return (uint32(color.A) << 24) | (uint32(color.R) << 16) | (uint32(color.G) << 8) | uint32(color.B);
}

// Keeps the top 5 bits of red, 6 of green and 5 of blue, and drops alpha: (255, 128, 0) becomes
// 0xF800 | 0x0400 = 0xFC00.
uint16 to565(CRGBA color)
{
	return uint16(((color.R & 0xF8) << 8) | ((color.G & 0xFC) << 3) | (color.B >> 3));
}

// A patch of N tiles has N + 1 vertices along that side, hence the inclusive upper bounds. countU
// receives the number of tiles along s, not of vertices, and is set only once the object and patch
// have been found valid; callers use countU + 1 as the row length.
bool vertexInPatch(const std::vector<PaintedObject> &objects, sint objectIndex, sint patch, sint s, sint t,
                   sint &countU)
{
	if (objectIndex < 0 || size_t(objectIndex) >= objects.size() || !objects[size_t(objectIndex)].tpatch)
		return false;
	CTiledPatchMesh &record = *objects[size_t(objectIndex)].tpatch;
	if (patch < 0 || uint(patch) >= record.getUIPatchSize())
		return false;
	const CUIPatch &uiPatch = record.getUIPatch(patch);
	countU = 1 << uiPatch.NbTilesUExp;
	return s >= 0 && s <= countU && t >= 0 && t <= (1 << uiPatch.NbTilesVExp);
}

} // namespace

VertexColorPainter::VertexColorPainter(CTerrain *landscape, PaintUndoStack *undo, std::vector<TPaintTileTable> *tables)
    : _Landscape(landscape), _Undo(undo), _Tables(tables)
{
	FrozenVertices.reserve(100);
}

VertexColorPainter::~VertexColorPainter() = default;

// The reach in world units, the same scale as the vertex positions: size 0 gives 2, size 2 gives
// 8.
float VertexColorPainter::brushRadius()
{
	return float(colorBrushSize) * 3.0f + 2.0f;
}

// A vertex outside the patch yields transparent black, which a caller cannot tell from a stored
// colour of zero.
CRGBA VertexColorPainter::getVertexColor(sint objectIndex, sint patch, sint s, sint t,
                                         const std::vector<PaintedObject> &objects) const
{
	sint countU = 0;
	if (!vertexInPatch(objects, objectIndex, patch, s, t, countU))
		return CRGBA(0, 0, 0, 0);
	return fromRecord(objects[size_t(objectIndex)].tpatch->getUIPatch(patch).getColor(s + t * (countU + 1)));
}

// The position comes from the engine zone whose id is the object index, the colour from the patch
// record. Only the position is mirrored: with 4 tiles along s, vertex 1 of a mirrored object is
// evaluated at 0.75 instead of 0.25, while its colour is still read at s = 1. An order of 0 is
// refused because it would be a divisor.
bool VertexColorPainter::getVertexPosition(sint objectIndex, sint patch, sint s, sint t,
                                           const std::vector<PaintedObject> &objects, CVector &position,
                                           CRGBA &color) const
{
	const CTerrainZone *zone = _Landscape ? _Landscape->findZone(uint16(objectIndex)) : nullptr;
	kvassertAs(zone, "zone");
	if (!zone)
		return false;
	const CTerrainPatch *enginePatch = zone->patchAt(patch);
	if (!enginePatch || enginePatch->OrderS == 0 || enginePatch->OrderT == 0)
		return false;
	// The zone of a mirrored object runs the other way along s.
	const bool mirrored =
	    objectIndex >= 0 && size_t(objectIndex) < objects.size() && objects[size_t(objectIndex)].zoneSymmetry;
	const float orderS = float(enginePatch->OrderS);
	const float sPos = mirrored ? (orderS - float(s)) / orderS : float(s) / orderS;
	position = enginePatch->evalPosition(sPos, float(t) / float(enginePatch->OrderT));
	color = getVertexColor(objectIndex, patch, s, t, objects);
	return true;
}

// Blends color over the stored colour by factor / 256 and writes the result wherever the record is
// displayed. Coordinates outside the patch are ignored and leave no undo entry.
void VertexColorPainter::setVertexColor(sint objectIndex, sint patch, sint s, sint t, CRGBA color, sint factor,
                                        std::vector<PaintedObject> &objects, ModifiedPatchSet &changeSet,
                                        bool recordUndo)
{
	sint countU = 0;
	if (!vertexInPatch(objects, objectIndex, patch, s, t, countU))
		return;
	CTiledPatchMesh *record = objects[size_t(objectIndex)].tpatch;
	CUIPatch &uiPatch = record->getUIPatch(patch);
	const sint slot = s + t * (countU + 1);
	const CRGBA old = fromRecord(uiPatch.getColor(slot));
	if (recordUndo)
	{
		// The entry keeps the colour before the blend, and the brush colour with its factor rather
		// than the blended result. It is queued on the undo stack's pending list when the painter
		// has one, else handed to recordPaintChange.
		PaintChangeRecord change;
		change.Kind = PaintChangeRecord::ColorChange;
		change.Object = objectIndex;
		change.Element = slot;
		change.Patch = patch;
		change.S = s;
		change.T = t;
		change.OldColor = old;
		change.NewColor = color;
		change.NewFactor = factor;
		if (_Undo)
			_Undo->Pending.push_back(change);
		else
			recordPaintChange(change);
	}
	// The scale is 256, not 255, so that the shift by 8 is exact: factor 256 gives the new colour,
	// 0 keeps the old one, and 128 between 100 and 200 gives 150. Clamping keeps 256 - f from
	// wrapping below zero.
	const uint f = uint(std::clamp<sint>(factor, 0, 256));
	auto blend = [f](uint8 from, uint8 to) { return uint8((uint(from) * (256 - f) + uint(to) * f) >> 8); };
	const CRGBA blended(blend(old.R, color.R), blend(old.G, color.G), blend(old.B, color.B), blend(old.A, color.A));
	// Objects with the same tpatch are instances of one record, so an edit through one of them
	// must reach the zone colours of them all.
	for (size_t j = 0; j < objects.size(); j++)
	{
		if (objects[j].tpatch != record)
			continue;
		std::vector<uint16> *colors = changeSet.getColors(uint16(j), patch);
		if (!colors)
			continue;
		// A mirrored zone stores each row backwards. With 4 tiles along s, vertex (1, 2) is slot
		// 11 in the record and index 5 * 3 - 1 - 1 = 13 in the zone, which is place 3 of the row
		// that spans 10 to 14.
		const size_t index = objects[j].zoneSymmetry ? size_t((countU + 1) * (t + 1) - s - 1) : size_t(slot);
		if (index < colors->size())
			(*colors)[index] = to565(blended);
	}
	uiPatch.setColor(slot, toRecord(blended));
}

// Finds the same vertex as seen from the tile across edge, in that tile's own object, patch and
// coordinates. The vertex must be one of the two ends of edge; false means that there is no
// neighbour there.
bool VertexColorPainter::getVertexInNeighbor(const EPM_PaintTile &tile, sint s, sint t, sint edge, sint &mesh,
                                             sint &patch, sint &sOut, sint &tOut)
{
	const sint corner = vertexCorner(tile, s, t);
	edge &= 3;
	kvassertAs((corner == edge) || (corner == ((edge + 1) & 3)),
	           "( vertexId == neighbor ) || ( vertexId == ((neighbor+1)&3) )");
	if (corner < 0)
		return false;
	const EPM_PaintTile *neighbor = tile.voisins[edge];
	if (!neighbor)
		return false;
	// Neighbouring tiles traverse a shared edge in opposite directions, so its two ends swap
	// roles. Across edge 2 with voisinRotation 0, corner 2 becomes (2 + 0 - 2 + 1) & 3 = 1 and
	// corner 3 becomes (3 + 0 + 1) & 3 = 0: the far column of this tile meets the near column of
	// the next.
	const sint other = (corner + tile.voisinRotation[edge] - (corner == edge ? 2 : 0) + 1) & 3;
	mesh = neighbor->Mesh;
	patch = neighbor->patch;
	sOut = neighbor->u + ((other == 2 || other == 3) ? 1 : 0);
	tOut = neighbor->v + ((other == 1 || other == 2) ? 1 : 0);
	return true;
}

void VertexColorPainter::paintVertex(sint objectIndex, sint patch, sint s, sint t, const CVector &hit,
                                     std::vector<PaintedObject> &objects, ModifiedPatchSet &changeSet)
{
	CVector position;
	CRGBA color;
	if (!getVertexPosition(objectIndex, patch, s, t, objects, position, color))
		return;
	const float distance = (position - hit).norm();
	const float radius = brushRadius();
	if (distance > radius)
		return;
	// The weight falls linearly from opacity at the hit point to opacity times hardness at the
	// rim. With radius 8, distance 4, hardness 0.5 and opacity 1 it is (0.5 * 0.5 + 0.5) * 256 =
	// 192.
	const float weight = ((radius - distance) / radius * (1.f - hardness1) + hardness1) * opacity1 * 256.f;
	sint factor = sint(std::clamp(weight, 0.f, 256.f));
	if (brushMode)
	{
		// Projects the offset on the brush axes and maps -radius..radius to 0..1 across the image.
		// The mean of the sampled channels then scales the factor: 192 under a mean of 128 becomes
		// 96.
		const CVector offset = position - hit;
		const float u = ((offset * brushAxisU) / radius + 1.f) * 0.5f;
		const float v = ((offset * brushAxisV) / radius + 1.f) * 0.5f;
		const CRGBAFloat sample = brushImage.getColor(u, v);
		const sint luminance = (sint(sample.R) + sint(sample.G) + sint(sample.B)) / 3;
		factor = (factor * luminance) / 255;
	}
	setVertexColor(objectIndex, patch, s, t, colorRefToRGBA(color1), factor, objects, changeSet, true);
}

// Depth-first walk over the tile graph. It stops at tiles already visited, outside the patch
// selection, or whose bounding sphere the brush does not reach. A frozen tile is not painted, but
// the walk still continues through it to its neighbours.
void VertexColorPainter::paintTile(EPM_PaintTile &tile, const CVector &hit, std::vector<PaintedObject> &objects,
                                   ModifiedPatchSet &changeSet, TPaintTileVisited &visited)
{
	kvassertAs(brushSize >= 0, "_PObj->brushSize>=0");
	kvassertAs(brushSize < 3, "_PObj->brushSize<3");
	if (visited.count(&tile))
		return;
	if (isOutsidePatchSelection(objects, tile.Mesh, tile.patch))
		return;
	if (brushRadius() + tile.radius < (tile.centre - hit).norm())
		return;
	if (!tile.frozen)
	{
		const CUIPatch &uiPatch = objects[size_t(tile.Mesh)].tpatch->getUIPatch(tile.patch);
		const sint lastU = (1 << uiPatch.NbTilesUExp) - 1, lastV = (1 << uiPatch.NbTilesVExp) - 1;
		// With lockBorders a vertex is left alone when either tile edge meeting at it is open or
		// leads to a frozen tile. Without it, a vertex beside a frozen tile is painted but also
		// listed, for paintVertexColor to settle afterwards.
		auto blocked = [&](sint e) { return lockBorders && (!tile.voisins[e] || tile.voisins[e]->frozen); };
		auto frozenNeighbor = [&](sint e) { return tile.voisins[e] && tile.voisins[e]->frozen; };
		// Each tile paints its (u, v) vertex; the last column and row of a patch also paint the far ones.
		auto vertex = [&](sint s, sint t, sint edgeA, sint edgeB)
		{
			if (blocked(edgeA) || blocked(edgeB))
				return;
			if (frozenNeighbor(edgeA) || frozenNeighbor(edgeB))
				FrozenVertices.push_back({&tile, s, t});
			paintVertex(tile.Mesh, tile.patch, s, t, hit, objects, changeSet);
		};
		// Giving each vertex of a patch to a single tile matters because a second blend in the
		// same event would strengthen the colour. The last two arguments are the edges that meet
		// at the vertex.
		vertex(tile.u, tile.v, 0, 3);
		if (tile.u == lastU)
			vertex(tile.u + 1, tile.v, 2, 3);
		if (tile.v == lastV)
			vertex(tile.u, tile.v + 1, 0, 1);
		if (tile.u == lastU && tile.v == lastV)
			vertex(tile.u + 1, tile.v + 1, 2, 1);
	}
	// Must precede the recursion: the neighbours link back to this tile, and the walk would not
	// end otherwise.
	visited.insert(&tile);
	for (sint e = 0; e < 4; e++)
		if (tile.voisins[e])
			paintTile(*tile.voisins[e], hit, objects, changeSet, visited);
}

void VertexColorPainter::paintVertexColor(sint tileIndex, sint objectIndex, const CVector &hit, const CVector &normal,
                                          std::vector<PaintedObject> &objects)
{
	if (!_Tables || objectIndex < 0 || size_t(objectIndex) >= _Tables->size())
		return;
	TPaintTileTable &tiles = (*_Tables)[size_t(objectIndex)];
	if (tileIndex < 0 || size_t(tileIndex) >= tiles.size() || tiles[size_t(tileIndex)].Mesh < 0)
		return;

	// Crosses the normal with the Y or the Z axis, whichever it leans on less, so that the product
	// does not vanish. A normal of (0, 0, 1) gives U = X and V = Y.
	if (std::fabs(normal.y) < std::fabs(normal.z))
		brushAxisU = (CVector(0, 1, 0) ^ normal).normalized();
	else
		brushAxisU = (normal ^ CVector(0, 0, 1)).normalized();
	brushAxisV = (normal ^ brushAxisU).normalized();

	ModifiedPatchSet changeSet(_Landscape);
	TPaintTileVisited visited;
	FrozenVertices.clear();
	paintTile(tiles[size_t(tileIndex)], hit, objects, changeSet, visited);

	// The other instances' welded neighbours take what the record now holds at a frozen border.
	for (const FrozenVertex &frozen : FrozenVertices)
	{
		const PaintedObject &owner = objects[size_t(frozen.Tile->Mesh)];
		for (size_t j = 0; j < objects.size(); j++)
		{
			if (sint(j) == frozen.Tile->Mesh || objects[j].tpatch != owner.tpatch || j >= _Tables->size())
				continue;
			TPaintTileTable &instanceTiles = (*_Tables)[j];
			if (size_t(frozen.Tile->tileIndex) >= instanceTiles.size())
				continue;
			const EPM_PaintTile &refTile = instanceTiles[size_t(frozen.Tile->tileIndex)];
			kvassertAs(&refTile != frozen.Tile, "refTile != vertexFrozen.Tile");
			const sint corner = vertexCorner(refTile, frozen.S, frozen.T);
			if (corner < 0)
				continue;
			auto open = [&](sint e) { return refTile.voisins[e] && !refTile.voisins[e]->frozen; };
			// The two edges meeting at a corner are the one with its number and the one before it.
			// Either will do if it leads to an unfrozen tile; if neither does, this instance has
			// no neighbour to update.
			const sint edge = open(corner) ? corner : (open((corner - 1) & 3) ? ((corner - 1) & 3) : -1);
			if (edge < 0)
				continue;
			sint mesh = 0, patch = 0, s = 0, t = 0;
			const bool found = getVertexInNeighbor(refTile, frozen.S, frozen.T, edge, mesh, patch, s, t);
			kvassertAs(found, "getVertexInNeighbor (refTile, vertexFrozen.S, vertexFrozen.T, neighbor, finalMesh, "
			                  "finalPatch, finalS, finalT)");
			if (found)
				setVertexColor(mesh, patch, s, t,
				               getVertexColor(frozen.Tile->Mesh, frozen.Tile->patch, frozen.S, frozen.T, objects), 255,
				               objects, changeSet, true);
		}
	}
	// A vertex shared with a frozen object keeps the frozen side's colour.
	for (const FrozenVertex &frozen : FrozenVertices)
	{
		const sint corner = vertexCorner(*frozen.Tile, frozen.S, frozen.T);
		if (corner < 0)
			continue;
		// The vertex was listed because one of its two edges leads to a frozen tile, so when the
		// edge numbered like the corner does not, the previous one must.
		sint edge = corner;
		if (!frozen.Tile->voisins[edge] || !frozen.Tile->voisins[edge]->frozen)
		{
			edge = (corner - 1) & 3;
			kvassertAs(frozen.Tile->voisins[edge] && frozen.Tile->voisins[edge]->frozen,
			           "neighborFrozen[(vertexId-1)&3]");
		}
		sint mesh = 0, patch = 0, s = 0, t = 0;
		const bool found = getVertexInNeighbor(*frozen.Tile, frozen.S, frozen.T, edge, mesh, patch, s, t);
		kvassertAs(found, "getVertexInNeighbor (vertexFrozen.Tile, vertexFrozen.S, vertexFrozen.T, neighbor, "
		                  "sourceMesh, sourcePatch, sourceS, sourceT)");
		if (found)
			setVertexColor(frozen.Tile->Mesh, frozen.Tile->patch, frozen.S, frozen.T,
			               getVertexColor(mesh, patch, s, t, objects), 255, objects, changeSet, true);
	}
	changeSet.applyChanges();
}

// Returns false after telling the user, whether the file could not be opened or its image could
// not be decoded. brushUnloaded is cleared only once the image is loaded and converted.
bool VertexColorPainter::loadBrush(const std::string &path, HWND owner)
{
	CIFile file;
	if (!file.open(path))
	{
		char text[512];
		std::snprintf(text, sizeof(text), "Can't open the file %s.", path.c_str());
		MessageBox(owner, text, "Kiv Painter", MB_OK | MB_ICONWARNING);
		return false;
	}
	try
	{
		if (!brushTexture)
			brushTexture = new CTextureFile();
		brushTexture->setFileName(path);
		brushTexture->markDirty();
		brushImage.loadImage(file);
		brushImage.convertToRGBA();
	}
	catch (const Exception &e)
	{
		MessageBox(owner, e.what(), "Kiv Painter", MB_OK | MB_ICONWARNING);
		return false;
	}
	brushUnloaded = false;
	return true;
}

// Eyedropper: takes the current setting of the given mode from the tile under the cursor. A slot
// with a negative Mesh holds no tile and leaves the settings untouched.
void VertexColorPainter::pickState(sint objectIndex, sint tileIndex, const CVector &hit, sint mode,
                                   const std::vector<PaintedObject> &objects, const std::vector<sint> &offeredTileSets)
{
	if (!_Tables || objectIndex < 0 || size_t(objectIndex) >= _Tables->size())
		return;
	const TPaintTileTable &tiles = (*_Tables)[size_t(objectIndex)];
	if (tileIndex < 0 || size_t(tileIndex) >= tiles.size() || tiles[size_t(tileIndex)].Mesh < 0)
		return;
	const EPM_PaintTile &tile = tiles[size_t(tileIndex)];
	if (mode == PaintModeColor)
	{
		const sint corners[4][2] = {
		    {tile.u, tile.v}, {tile.u, tile.v + 1}, {tile.u + 1, tile.v + 1}, {tile.u + 1, tile.v}};
		float best = 0.f;
		bool found = false;
		for (const auto &corner : corners)
		{
			CVector position;
			CRGBA color;
			if (!getVertexPosition(objectIndex, tile.patch, corner[0], corner[1], objects, position, color))
				continue;
			const float distance = (position - hit).norm();
			if (!found || distance < best)
			{
				found = true;
				best = distance;
				// Windows colour layout, with red in the lowest byte, unlike the record's word:
				// (255, 128, 0) becomes 0x0080FF. Alpha is not picked.
				color1 = uint32(color.R) | (uint32(color.G) << 8) | (uint32(color.B) << 16);
			}
		}
		return;
	}
	if (!_Landscape)
		return;
	CPatchTileDesc desc;
	// Zeroed first so that a descriptor left unfilled reads as an empty tile and is rejected
	// below.
	desc.LayerCount = 0;
	getTileDesc(objectIndex, tileIndex, desc, objects, _Landscape);
	const CTerrainTileBank &bank = _Landscape->getTileBank();
	if (desc.LayerCount == 0 || !isBankTile(bank, desc.Layers[0].Tile))
		return;
	const sint tileSet = bank._TileXRef[desc.Layers[0].Tile].TileSet;
	if (mode == PaintModeTile)
	{
		// A tile set that the caller does not offer is not selected; the previous one stays
		// current.
		if (std::find(offeredTileSets.begin(), offeredTileSets.end(), tileSet) != offeredTileSets.end())
			currentTileSet = tileSet;
	}
	else if (mode == PaintModeDisplace)
	{
		displaceTileSet = tileSet;
		currentDisplace = desc.getDisplaceIndex();
	}
}

void VertexColorPainter::drawColorSwatch(float x0, float y0, float x1, float y1, IDriver &driver, CRGBA color,
                                         float opacity, float hardness)
{
	const CViewportRect viewport;
	drawQuad(x0, y0, x1, y1, driver, CRGBA(64, 64, 64, 255), viewport);
	const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
	// The falloff at 0, 1 and the square root of 2 radii: the centre, the middles of the sides, the corners.
	const uint8 centre = uint8(opacity * 255.f);
	const uint8 side = uint8(opacity * hardness * 255.f);
	// Linear falloff extended past the rim to the corners: hardness 0.5 and opacity 1 give 0.293,
	// hence alpha 74. Below a hardness of about 0.293 the value turns negative, so it is clamped
	// before the cast to a byte.
	const uint8 corner = uint8(std::clamp(((hardness - 1.f) * 1.414213f + 1.f) * opacity, 0.f, 1.f) * 255.f);
	auto at = [&](float x, float y)
	{
		// The exact float comparison works because the quads below are given these same cx and cy
		// values, not recomputed ones.
		const bool midX = x == cx, midY = y == cy;
		return CRGBA(color.R, color.G, color.B, (midX && midY) ? centre : ((midX || midY) ? side : corner));
	};
	// Four quads meeting at the centre are needed because the colour is set per quad corner: a
	// single quad would have no vertex in the middle to carry the peak alpha.
	const float xs[2][2] = {{x0, cx}, {cx, x1}};
	const float ys[2][2] = {{y0, cy}, {cy, y1}};
	for (sint j = 0; j < 2; j++)
		for (sint i = 0; i < 2; i++)
		{
			const float qx0 = xs[i][0], qx1 = xs[i][1], qy0 = ys[j][0], qy1 = ys[j][1];
			drawQuadColored(qx0, qy0, qx1, qy1, at(qx0, qy0), at(qx1, qy0), at(qx1, qy1), at(qx0, qy1), driver,
			                viewport);
		}
}

} // namespace KV3D
