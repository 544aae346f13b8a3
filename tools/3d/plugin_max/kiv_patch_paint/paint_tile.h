/// The painter's tile graph: one tile of one patch of a painted object, with its neighbours across its four edges.
/// Corner 0 is (u, v), 1 (u, v + 1), 2 (u + 1, v + 1), 3 (u + 1, v); edge e joins corners e and (e + 1) & 3, so the
/// neighbour across edge 0 is (u - 1, v), 1 (u, v + 1), 2 (u + 1, v) and 3 (u, v - 1). Across edge e a direction or a
/// rotation x of this tile's frame is (x + voisinRotation[e]) & 3 in the neighbour's.
#pragma once

#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <functional>
#include <vector>

class PatchMesh;

namespace KV3D
{

using namespace KVMISC;

class CTiledPatchMesh;

struct EPM_PaintTile
{
	sint32 patch = 0;
	/// 256 * patch + 16 * v + u.
	sint32 tileIndex = 0;
	/// The owning object's place in the run's list; -1 for a slot outside its patch's tiles.
	sint16 Mesh = -1;
	uint8 u = 0;
	uint8 v = 0;
	uint8 frozen = 0;
	/// Bit e: no neighbour across edge e, or one of a frozen object.
	uint8 lockedEdges = 0;
	EPM_PaintTile *voisins[4] = {nullptr, nullptr, nullptr, nullptr};
	uint8 voisinRotation[4] = {0, 0, 0, 0};
	CVector centre;
	float radius = 0.f;

	/// The tile diagonal to this one at corner (corner + 2) & 3, crossing edge (corner + 1) & 3 first and then the
	/// other edge; rotation receives the second link's rotation. Null when a step has no neighbour.
	EPM_PaintTile *getBottomRight256(sint corner, uint8 &rotation) const;
	/// The same tile, crossing edge (corner + 2) & 3 first.
	EPM_PaintTile *getDiagonal256(sint corner, uint8 &rotation) const;
	/// Both routes to the diagonal tile exist and reach the same tile.
	[[nodiscard]] bool isGroup256(sint corner) const;
	/// The rotation of to relative to from over the shortest route of at most depth links (the first found among
	/// equals); 0 for the tile itself, 255 when to cannot be reached.
	[[nodiscard]] static uint8 relativeRotation(const EPM_PaintTile *from, const EPM_PaintTile *to, sint depth);
};

/// The tiles of one painted object: slot tileIndex for every tile of every patch, 256 slots per patch.
using TPaintTileTable = std::vector<EPM_PaintTile>;

/// One object's side of an edge link: its table, record and whether it is mirrored.
struct CPaintEdgeSide
{
	TPaintTileTable *Tiles = nullptr;
	CTiledPatchMesh *Record = nullptr;
	bool Symmetric = false;
	sint Patch = 0;
	sint Edge = 0;
};

/// Sizes the table to the record's patches and fills every tile inside the patches' counts with its place and the
/// links inside its patch (rotation 0); slots outside keep Mesh -1 and no links.
void initPaintTiles(TPaintTileTable &tiles, CTiledPatchMesh &record, sint16 meshIndex);

/// Links the tiles along edge a of one patch with those along edge b of another, the bigger edge's part H (in
/// quarters) and size shift s selecting where on it the smaller one lies. Nothing is linked when the counts do not
/// match; false then.
bool linkPaintEdge(const CPaintEdgeSide &a, const CPaintEdgeSide &b, sint part, sint shift);

/// The edge of patch nPatch that lies on the bigger patch's edge its corner nVertInPatch is bound to; -1 when the
/// record does not hold the corner or a vertex beside it, or the binding names a patch the mesh does not have.
sint getBindingEdge(CTiledPatchMesh &record, const PatchMesh &patchMesh, sint nPatch, sint nVertInPatch);

/// Links the tiles of every two patches of an object that share a mesh edge, and of a patch whose open edge is bound
/// onto part of a bigger patch's edge with it, where the tile counts along them match. An edge that finds no
/// neighbour in the object asks elsewhere, when given, to link it to another object (true when it found one). The
/// record's open-edge bit of each mesh edge tells afterwards whether the last patch edge on it found no neighbour.
void linkPatchesOfObject(TPaintTileTable &tiles, CTiledPatchMesh &record, const PatchMesh &patchMesh, bool symmetric,
                         const std::function<bool(sint patch, sint edge)> &elsewhere = {});

/// Sets frozen and lockedEdges of every tile of an object from the frozen state of each object.
void flagPaintTiles(TPaintTileTable &tiles, bool frozen, const std::vector<bool> &frozenObjects);

} // namespace KV3D
