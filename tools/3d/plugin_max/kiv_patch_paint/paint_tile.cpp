/*
 * Builds the graph of neighbouring tiles over painted patches and answers questions about routes
 * and rotations in it. initPaintTiles lays out an object's table and the links inside each patch,
 * linkPatchesOfObject then joins patches through linkPaintEdge, and flagPaintTiles comes last
 * because it reads the finished links. Links are raw pointers into the tables, so a table must not
 * be resized or moved once something points into it. Each link carries a rotation in quarter
 * turns, and the rotations are added modulo 4 along a route.
 */
#include "tools/3d/plugin_max/kiv_patch_paint/paint_tile.h"

#include "kiv/misc/debug.h"
#include "platform/max/patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_utilities.h"

#include <algorithm>
#include <functional>

namespace KV3D
{

namespace
{

/// First tile (u, v) of a patch edge walked forward, and the slot step along it.
void edgeStart(sint edge, sint countU, sint countV, sint &first, sint &step)
{
	// The mask lets callers pass edge + 1 without wrapping it. For a patch of 4 by 2 tiles the
	// four edges start at slots 0, 16, 19 and 3, each being the last tile of the edge before it.
	switch (edge & 3)
	{
	case 0:
		first = 0;
		step = 16;
		break;
	case 1:
		first = (countV - 1) * 16;
		step = 1;
		break;
	case 2:
		first = (countV - 1) * 16 + countU - 1;
		step = -16;
		break;
	default:
		first = countU - 1;
		step = -1;
		break;
	}
}

/// Crosses first, then the edge that is second in this tile's frame, brought into the middle tile's frame.
EPM_PaintTile *twoSteps(const EPM_PaintTile &tile, sint first, sint second, uint8 &rotation)
{
	EPM_PaintTile *middle = tile.voisins[first];
	if (!middle)
		return nullptr;
	// Directions change meaning across a rotated link, so the second edge is translated first:
	// edge 2 over a link of rotation 3 is edge (2 + 3) & 3 = 1 in the middle tile.
	const sint edge = (second + tile.voisinRotation[first]) & 3;
	rotation = middle->voisinRotation[edge];
	return middle->voisins[edge];
}

/// The rotation of to relative to from and the links it takes, over the shortest route of at most depth links.
bool searchRotation(const EPM_PaintTile *from, const EPM_PaintTile *to, sint depth, uint8 &rotation, sint &steps)
{
	// Tested before the depth, so a target reached with the last permitted link still counts.
	if (from == to)
	{
		rotation = 0;
		steps = 0;
		return true;
	}
	if (depth <= 0)
		return false;
	bool found = false;
	for (sint e = 0; e < 4; e++)
	{
		const EPM_PaintTile *next = from->voisins[e];
		uint8 nextRotation = 0;
		sint nextSteps = 0;
		// The strict comparison keeps the first of several equally short routes, so the edge order
		// decides ties. Every route within depth is tried, up to four branches a link, so depth
		// should stay small.
		if (next && searchRotation(next, to, depth - 1, nextRotation, nextSteps) && (!found || nextSteps + 1 < steps))
		{
			found = true;
			steps = nextSteps + 1;
			// Rotations add up along the route: 3 across this link and 2 over the rest give 5 & 3
			// = 1.
			rotation = uint8((nextRotation + from->voisinRotation[e]) & 3);
		}
	}
	return found;
}

} // namespace

sint getBindingEdge(CTiledPatchMesh &record, const PatchMesh &patchMesh, sint nPatch, sint nVertInPatch);

namespace
{

/// An open edge whose end vertex is bound onto a bigger patch's edge links to the part of it that the binding names.
/// False when no binding names a neighbour for the edge.
bool linkBoundEdge(TPaintTileTable &tiles, CTiledPatchMesh &record, const PatchMesh &patchMesh, bool symmetric, sint p,
                   sint e)
{
	const Patch &patch = patchMesh.patches[p];
	const sint vertexCount = sint(record.getUIVertexSize());
	auto bound = [&](sint corner)
	{
		const sint vertex = patch.v[corner];
		return vertex >= 0 && vertex < vertexCount && record.getUIVertex(vertex).Binding.bBinded;
	};
	// When both ends of the edge are bound, the end corner (e + 1) & 3 replaces the start corner.
	// Either one serves, since part below is chosen by which corner b is.
	sint b = -1;
	if (bound(e))
		b = e;
	if (bound((e + 1) & 3))
		b = (e + 1) & 3;
	// A bound corner touches two edges of the patch, and only one of them lies on the bigger edge,
	// so the other is turned away here.
	if (b == -1 || getBindingEdge(record, patchMesh, p, b) != e)
		return false;
	const CUIVertex::CBinding &binding = record.getUIVertex(patch.v[b]).Binding;
	if (binding.nPatch >= record.getUIPatchSize() || binding.nPatch >= uint(patchMesh.getNumPatches()))
		return false;
	sint part = 0, shift = 0;
	// shift is how many times the bigger edge is halved to reach the small one's length, and part
	// is counted in quarters back from the bigger edge's end. With BIND_25 and b == e the small
	// edge runs from the 25% point to the start, so part 3 skips the last three quarters.
	switch (binding.nType)
	{
	case BIND_25:
		shift = 2;
		part = b == e ? 3 : 2;
		break;
	case BIND_75:
		shift = 2;
		part = b == e ? 1 : 0;
		break;
	case BIND_50:
		shift = 2;
		part = b == e ? 2 : 1;
		break;
	case BIND_SINGLE:
		shift = 1;
		part = b == e ? 2 : 0;
		break;
	default: break;
	}
	linkPaintEdge({&tiles, &record, symmetric, p, e}, {&tiles, &record, symmetric, binding.nPatch, binding.nEdge & 3},
	              part, shift);
	// The result of linkPaintEdge is not passed on: a valid binding counts as a neighbour even
	// when differing tile counts prevent any link.
	return true;
}

} // namespace

// For corner 0 this crosses edge 1 and then edge 2, from (u, v) over (u, v + 1) to (u + 1, v + 1);
// getDiagonal256 takes edge 2 first.
EPM_PaintTile *EPM_PaintTile::getBottomRight256(sint corner, uint8 &rotation) const
{
	return twoSteps(*this, (corner + 1) & 3, (corner + 2) & 3, rotation);
}

EPM_PaintTile *EPM_PaintTile::getDiagonal256(sint corner, uint8 &rotation) const
{
	return twoSteps(*this, (corner + 2) & 3, (corner + 1) & 3, rotation);
}

bool EPM_PaintTile::isGroup256(sint corner) const
{
	if (!voisins[(corner + 1) & 3] || !voisins[(corner + 2) & 3])
		return false;
	uint8 rotation = 0;
	EPM_PaintTile *first = getBottomRight256(corner, rotation);
	// The two routes can end on different tiles, for instance around a vertex where three patches
	// meet, and four tiles then do not form a square.
	return first && first == getDiagonal256(corner, rotation);
}

uint8 EPM_PaintTile::relativeRotation(const EPM_PaintTile *from, const EPM_PaintTile *to, sint depth)
{
	uint8 rotation = 0;
	sint steps = 0;
	// 255 cannot be mistaken for a result because real rotations are 0 to 3.
	return searchRotation(from, to, depth, rotation, steps) ? rotation : uint8(255);
}

void initPaintTiles(TPaintTileTable &tiles, CTiledPatchMesh &record, sint16 meshIndex)
{
	const sint patchCount = sint(record.getUIPatchSize());
	// Replaces every slot, so links from other objects into this table are stale afterwards. All
	// tables should therefore be initialised before objects are linked to each other. The 256
	// slots allow at most 16 by 16 tiles a patch.
	tiles.assign(size_t(patchCount) * 256, EPM_PaintTile());
	for (sint p = 0; p < patchCount; p++)
	{
		const CUIPatch &uiPatch = record.getUIPatch(p);
		const sint countU = 1 << uiPatch.NbTilesUExp;
		const sint countV = 1 << uiPatch.NbTilesVExp;
		for (sint v = 0; v < countV; v++)
		{
			for (sint u = 0; u < countU; u++)
			{
				// Rows are 16 slots apart whatever the patch's width, so tile (3, 1) of patch 2 is
				// slot 512 + 16 + 3 = 531, and the neighbours across v are 16 slots away.
				EPM_PaintTile &tile = tiles[size_t(p * 256 + v * 16 + u)];
				tile.patch = p;
				tile.tileIndex = p * 256 + v * 16 + u;
				tile.Mesh = meshIndex;
				tile.u = uint8(u);
				tile.v = uint8(v);
				tile.voisins[0] = u > 0 ? &tile - 1 : nullptr;
				tile.voisins[1] = v + 1 < countV ? &tile + 16 : nullptr;
				tile.voisins[2] = u + 1 < countU ? &tile + 1 : nullptr;
				tile.voisins[3] = v > 0 ? &tile - 16 : nullptr;
			}
		}
	}
}

bool linkPaintEdge(const CPaintEdgeSide &a, const CPaintEdgeSide &b, sint part, sint shift)
{
	const CUIPatch &patchA = a.Record->getUIPatch(a.Patch);
	const CUIPatch &patchB = b.Record->getUIPatch(b.Patch);
	const sint countUA = 1 << patchA.NbTilesUExp, countVA = 1 << patchA.NbTilesVExp;
	const sint countUB = 1 << patchB.NbTilesUExp, countVB = 1 << patchB.NbTilesVExp;
	// Edges 0 and 2 run along v and edges 1 and 3 along u, so the parity of the edge picks the
	// tile count.
	const sint lengthA = (a.Edge & 1) ? countUA : countVA;
	const sint lengthB = (b.Edge & 1) ? countUB : countVB;
	// With shift 2, an edge of 16 tiles accepts only a neighbour of 4, so tiles always pair one to
	// one.
	if ((lengthB >> shift) != lengthA)
		return false;

	// Mirroring swaps edges 0 and 2 and keeps 1 and 3, since 2 - 3 = -1 equals 3 modulo 4. The
	// values serve the rotation only; slots and links use the unmirrored edge.
	const sint edgeA = a.Symmetric ? 2 - a.Edge : a.Edge;
	const sint edgeB = b.Symmetric ? 2 - b.Edge : b.Edge;
	// Edge 2 meeting edge 0 gives (0 - 2 - 2) & 3 = 0, the same as inside a patch, while edge 0
	// meeting edge 0 gives 2.
	const uint8 rotation = uint8((edgeB - edgeA - 2) & 3);

	// A mirrored object walks its edge from the other end.
	sint firstA = 0, stepA = 0, firstB = 0, stepB = 0, unused = 0;
	// The start of the next edge is the last tile of this one, so a mirrored side begins there and
	// takes its step with the sign reversed.
	edgeStart(a.Symmetric ? a.Edge + 1 : a.Edge, countUA, countVA, firstA, unused);
	edgeStart(a.Edge, countUA, countVA, unused, stepA);
	if (a.Symmetric)
		stepA = -stepA;
	edgeStart(b.Symmetric ? b.Edge + 1 : b.Edge, countUB, countVB, firstB, unused);
	edgeStart(b.Edge, countUB, countVB, unused, stepB);
	const sint sigma = b.Symmetric ? -1 : 1;
	// Side B is walked against side A, because two adjoining patches run along their common edge
	// in opposite directions. Unmirrored, with lengthB 16, stepB 1 and part 3, it begins at firstB
	// + 15 - 12 = firstB + 3 and goes down to firstB.
	sint slotB = firstB + sigma * (lengthB - 1) * stepB - ((sigma * lengthB * stepB * part) >> 2);
	sint slotA = a.Patch * 256 + firstA;
	slotB += b.Patch * 256;
	for (sint i = 0; i < lengthA; i++, slotA += stepA, slotB -= sigma * stepB)
	{
		EPM_PaintTile *tileA = &(*a.Tiles)[size_t(slotA)];
		EPM_PaintTile *tileB = &(*b.Tiles)[size_t(slotB)];
		tileA->voisins[a.Edge] = tileB;
		tileA->voisinRotation[a.Edge] = rotation;
		// A tile may have one neighbour per edge, but linking the same pair again is fine, which
		// matters because a shared mesh edge is visited from both of its patches.
		kvassertAs((tileB->voisins[b.Edge] == nullptr) || (tileB->voisins[b.Edge] == tileA),
		           "(pTile2->voisins[edgeVoisin]==NULL)||(pTile2->voisins[edgeVoisin]==pTile1)");
		tileB->voisins[b.Edge] = tileA;
		// The way back undoes the rotation: 1 in one direction is stored as 3 in the other.
		tileB->voisinRotation[b.Edge] = uint8((-rotation) & 3);
	}
	return true;
}

sint getBindingEdge(CTiledPatchMesh &record, const PatchMesh &patchMesh, sint nPatch, sint nVertInPatch)
{
	const Patch &patch = patchMesh.patches[nPatch];
	const sint nVertInMesh = patch.v[nVertInPatch];
	const sint nVertexAfter = patch.v[(nVertInPatch + 1) & 3];
	// Masking wraps corner 0 back to corner 3, as -1 & 3 is 3.
	const sint nVertexBefore = patch.v[(nVertInPatch - 1) & 3];
	// A record out of step with its mesh may name vertices or a bigger patch that the other does not hold.
	const sint vertexCount = sint(record.getUIVertexSize());
	for (const sint vertex : {nVertInMesh, nVertexAfter, nVertexBefore})
		if (vertex < 0 || vertex >= vertexCount)
			return -1;
	const CUIVertex::CBinding &binding = record.getUIVertex(nVertInMesh).Binding;
	if (binding.nPatch >= uint(patchMesh.getNumPatches()))
		return -1;
	kvassertAs(binding.bBinded, "tpatch.getUIVertex (nVertInMesh).Binding.bBinded");
	const Patch &big = patchMesh.patches[binding.nPatch];
	// Two vertices lie on the same bigger edge only if patch and edge both agree; the type then
	// tells whether they are adjacent points of it.
	auto boundBeside = [&](sint vertex, uint8 type)
	{
		const CUIVertex::CBinding &other = record.getUIVertex(vertex).Binding;
		return other.bBinded && other.nPatch == binding.nPatch && other.nEdge == binding.nEdge && other.nType == type;
	};
	const sint before = (nVertInPatch - 1) & 3;
	switch (binding.nType)
	{
	case BIND_25:
		// From the 25% point the small edge leads either to the 50% point or to the bigger edge's
		// start. The patch runs against the bigger edge, so a 50% vertex can only be the one
		// before, and otherwise the one after must be the bigger patch's corner.
		if (boundBeside(nVertexBefore, BIND_50))
			return before;
		kvassertAs(big.v[binding.nEdge] == nVertexAfter,
		           "patch.patches[tpatch.getUIVertex (nVertInMesh).Binding.nPatch].v[tpatch.getUIVertex "
		           "(nVertInMesh).Binding.nEdge]==nVertexAfter");
		return nVertInPatch;
	case BIND_75:
		// The opposite end of the edge: the vertex after is the 50% point, or else the one before
		// is the bigger edge's end corner.
		if (boundBeside(nVertexAfter, BIND_50))
			return nVertInPatch;
		kvassertAs(big.v[(binding.nEdge + 1) & 3] == nVertexBefore,
		           "patch.patches[tpatch.getUIVertex (nVertInMesh).Binding.nPatch].v[(tpatch.getUIVertex "
		           "(nVertInMesh).Binding.nEdge+1)&3]==nVertexBefore");
		return before;
	case BIND_50:
	{
		// Both neighbours of the middle point are bound vertices, so if the one before is not the
		// 75% point the one after has to be the 25% point, as the assertions check.
		if (boundBeside(nVertexBefore, BIND_75))
			return before;
		const CUIVertex::CBinding &after = record.getUIVertex(nVertexAfter).Binding;
		kvassertAs(after.bBinded, "tpatch.getUIVertex (nVertexAfter).Binding.bBinded");
		kvassertAs(after.nPatch == binding.nPatch,
		           "tpatch.getUIVertex (nVertexAfter).Binding.nPatch==tpatch.getUIVertex (nVertInMesh).Binding.nPatch");
		kvassertAs(after.nEdge == binding.nEdge,
		           "tpatch.getUIVertex (nVertexAfter).Binding.nEdge==tpatch.getUIVertex (nVertInMesh).Binding.nEdge");
		kvassertAs(after.nType == BIND_25, "tpatch.getUIVertex (nVertexAfter).Binding.nType==BIND_25");
		return nVertInPatch;
	}
	// A single binding splits the edge in two halves, so the test is whether the next vertex is
	// the bigger edge's start corner.
	case BIND_SINGLE: return big.v[binding.nEdge] == nVertexAfter ? nVertInPatch : before;
	default: return 0;
	}
}

void linkPatchesOfObject(TPaintTileTable &tiles, CTiledPatchMesh &record, const PatchMesh &patchMesh, bool symmetric,
                         const std::function<bool(sint patch, sint edge)> &elsewhere)
{
	// Record and mesh may disagree on the number of patches, so only those both hold are linked.
	const sint patchCount = std::min(patchMesh.getNumPatches(), sint(record.getUIPatchSize()));
	if (record._OpenEdges.GetSize() != patchMesh.getNumEdges())
		record._OpenEdges.SetSize(patchMesh.getNumEdges(), 1);
	for (sint p = 0; p < patchCount; p++)
	{
		for (sint e = 0; e < 4; e++)
		{
			const sint meshEdge = patchMesh.patches[p].edge[e];
			if (meshEdge < 0 || meshEdge >= patchMesh.getNumEdges())
				continue;
			const PatchEdge &edge = patchMesh.edges[meshEdge];
			bool found = true;
			if (edge.patches.Count() == 2)
			{
				const sint other = edge.patches[0] == p ? edge.patches[1] : edge.patches[0];
				// Skipping here also leaves the open-edge bit of this mesh edge unchanged.
				if (other < 0 || other >= patchCount)
					continue;
				const sint otherEdge = getEdgeIndexInPatch(other, meshEdge, patchMesh);
				kvassertAs(otherEdge != -1, "edgeVoisin!=-1");
				if (otherEdge == -1)
					continue;
				linkPaintEdge({&tiles, &record, symmetric, p, e}, {&tiles, &record, symmetric, other, otherEdge}, 0, 0);
			}
			else
				found = linkBoundEdge(tiles, record, patchMesh, symmetric, p, e) || (elsewhere && elsewhere(p, e));
			record._OpenEdges.Set(meshEdge, found ? 0 : 1);
		}
	}
}

void flagPaintTiles(TPaintTileTable &tiles, bool frozen, const std::vector<bool> &frozenObjects)
{
	for (EPM_PaintTile &tile : tiles)
	{
		// Unused slots have Mesh -1 and are left as they are.
		if (tile.Mesh < 0)
			continue;
		tile.frozen = frozen ? 1 : 0;
		tile.lockedEdges = 0;
		for (sint e = 0; e < 4; e++)
		{
			const EPM_PaintTile *other = tile.voisins[e];
			// An object number beyond the list counts as not frozen. With nothing across edge 0
			// and a frozen object's tile across edge 2, lockedEdges becomes 1 + 4 = 5.
			if (!other || (size_t(other->Mesh) < frozenObjects.size() && frozenObjects[size_t(other->Mesh)]))
				tile.lockedEdges |= uint8(1 << e);
		}
	}
}

} // namespace KV3D
