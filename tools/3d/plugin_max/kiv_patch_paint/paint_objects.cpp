// The painted objects of a run and the tile graph over them.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"

#include "kiv/misc/debug.h"
#include "platform/max/inode.h"
#include "platform/max/patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_pick.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_utilities.h"
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include <algorithm>
#include <limits>

namespace KV3D
{

namespace
{

/// Open edges of two objects are welded when both pairs of their end points lie closer than this.
constexpr float WeldDistance = 1.f;
// Passed to create() as the depth of the picking tree, whose square is fitted to the painted
// objects.
constexpr sint QuadTreeDepth = 8;

CVector toVector(const Point3 &p)
{
	return CVector(p.x, p.y, p.z);
}

// Widens the box to take in p. The box may start inverted, at +max and -max, in which case the
// first point sets both corners.
void grow(CVector &boxMin, CVector &boxMax, const CVector &p)
{
	boxMin = CVector(std::min(boxMin.x, p.x), std::min(boxMin.y, p.y), std::min(boxMin.z, p.z));
	boxMax = CVector(std::max(boxMax.x, p.x), std::max(boxMax.y, p.y), std::max(boxMax.z, p.z));
}

// An object needs its mesh, its patch record and its node to take part. Others keep their place in
// the lists, so object numbers still match table numbers, but get no tiles.
bool usable(const PaintedObject &object)
{
	return object.mesh && object.tpatch && object.node;
}

/// Patches of the mesh that the record describes as well.
sint patchCount(const PaintedObject &object)
{
	// The mesh and the record can disagree on the number of patches; the smaller count keeps
	// indexing valid in both.
	return std::min(object.mesh->getNumPatches(), sint(object.tpatch->getUIPatchSize()));
}

// Walks the node tree parent first and adds each visible node that refers to the context's object,
// so one modified object yields an entry per instance. These entries share the same mesh and
// record pointers and differ in node, zone settings and index.
void collectFrom(INode *node, const PaintContext &context, Object *reference, sint32 &counter,
                 std::vector<PaintedObject> &objects)
{
	if (!node)
		return;
	if (node->GetObjectRef() == reference && !node->IsHidden())
	{
		PaintedObject object;
		object.mesh = context.mesh;
		object.tpatch = context.tpatch;
		object.node = node;
		object.modContext = context.modContext;
		readPaintZoneSettings(node, object.zoneRotation, object.zoneSymmetry);
		object.isSourceNode = node == context.node;
		// The counter is passed by reference through the recursion and across contexts, so the
		// numbers run on over the whole run.
		object.instanceIndex = counter++;
		object.paintData = context.paintData;
		objects.push_back(std::move(object));
	}
	// Children are visited even when the node itself is hidden or does not match.
	for (int i = 0; i < node->NumberOfChildren(); i++)
		collectFrom(node->GetChildNode(i), context, reference, counter, objects);
}

/// The world end points of edge e of a patch, from v[e] to v[(e + 1) & 3], swapped for a mirrored object.
void edgeEnds(const PaintedObject &object, const Matrix3 &tm, sint patch, sint e, CVector &start, CVector &end)
{
	// The mask wraps the corner number round: edge 3 runs from v[3] to v[0].
	const Patch &p = object.mesh->patches[patch];
	start = toVector(object.mesh->verts[p.v[e]].p * tm);
	end = toVector(object.mesh->verts[p.v[(e + 1) & 3]].p * tm);
	// Mirroring reverses the direction in which a patch's corners run; the swap undoes this, so
	// that weldEdge can compare all objects alike.
	if (object.zoneSymmetry)
		std::swap(start, end);
}

/// Links an edge that found no neighbour in its own object to the first open edge of another object that lies on it
/// end to end. False when there is none.
bool weldEdge(std::vector<PaintedObject> &objects, std::vector<TPaintTileTable> &tables,
              const std::vector<Matrix3> &matrices, size_t i, sint p, sint e)
{
	CVector pointP, pointQ;
	edgeEnds(objects[i], matrices[i], p, e, pointP, pointQ);
	// Objects are tried in order and the first match wins. The object itself is left out, because
	// its inner edges are linked by linkPatchesOfObject.
	for (size_t o = 0; o < objects.size(); o++)
	{
		if (o == i || !usable(objects[o]) || tables[o].empty())
			continue;
		const PatchMesh &mesh = *objects[o].mesh;
		const sint count = patchCount(objects[o]);
		for (sint k = 0; k < mesh.getNumEdges(); k++)
		{
			const PatchEdge &edge = mesh.edges[k];
			// An edge with one patch is open. One shared by two patches already has its neighbour.
			if (edge.patches.Count() != 1)
				continue;
			const sint pp = edge.patches[0];
			kvassertAs(pp != -1, "pp!=-1");
			if (pp < 0 || pp >= count)
				continue;
			// Turns the mesh-wide edge number k into the edge's place within patch pp; a negative
			// result means it was not found there.
			const sint h = getEdgeIndexInPatch(pp, k, mesh);
			if (h < 0)
				continue;
			CVector start, end;
			edgeEnds(objects[o], matrices[o], pp, h, start, end);
			// Adjoining patches run along a common edge in opposite directions, so start is
			// compared with the far end. An edge from (0,0,0) to (10,0,0) matches one from
			// (10.3,0,0) to (0.2,0,0), the gaps being 0.3 and 0.2.
			if ((start - pointQ).norm() < WeldDistance && (end - pointP).norm() < WeldDistance)
			{
				linkPaintEdge({&tables[i], objects[i].tpatch, objects[i].zoneSymmetry, p, e},
				              {&tables[o], objects[o].tpatch, objects[o].zoneSymmetry, pp, h}, 0, 0);
				return true;
			}
		}
	}
	return false;
}

} // namespace

// Both settings are read from the node's app data, so instances of one object can differ; a node
// without them gets no rotation and no mirroring.
void readPaintZoneSettings(INode *node, sint32 &zoneRotation, bool &zoneSymmetry)
{
	zoneRotation = CSceneExporter::readAppDataInt(node, AppDataPaintZoneRotate, 0);
	zoneSymmetry = CSceneExporter::readAppDataInt(node, AppDataPaintZoneSymmetry, 0) != 0;
}

std::vector<PaintedObject> collectPaintedObjects(std::span<const PaintContext> contexts, INode *root)
{
	std::vector<PaintedObject> objects;
	sint32 counter = 0;
	for (const PaintContext &context : contexts)
	{
		if (!context.node)
			continue;
		// Instances are recognised by their object reference, so the whole scene is searched from
		// root for each context.
		Object *reference = context.node->GetObjectRef();
		if (reference)
			collectFrom(root, context, reference, counter, objects);
	}
	return objects;
}

// Works in passes whose order matters: measure all tiles to size the tree, then fill the tables
// and the tree, then link edges, then set flags. Linking needs the tables of all objects, since an
// edge may be welded to an object that comes later. The tree stores pointers into tables, so these
// must not be resized while the tree is in use. Returns the centre of the box round all tiles.
CVector buildPaintTiles(std::vector<PaintedObject> &objects, TimeValue t, std::vector<TPaintTileTable> &tables,
                        CQuadTree<EPM_PaintTile *> &quadTree, std::vector<BitArray> &savedSelections)
{
	tables.assign(objects.size(), TPaintTileTable());
	savedSelections.resize(objects.size());
	std::vector<Matrix3> matrices(objects.size());
	for (size_t i = 0; i < objects.size(); i++)
		if (objects[i].node)
			matrices[i] = objects[i].node->GetObjectTM(t);

	// The tree spans a square round every tile corner of every object.
	const float huge = std::numeric_limits<float>::max();
	CVector boxMin(huge, huge, huge), boxMax(-huge, -huge, -huge);
	for (size_t i = 0; i < objects.size(); i++)
	{
		const PaintedObject &object = objects[i];
		if (!usable(object))
			continue;
		for (sint p = 0; p < patchCount(object); p++)
		{
			const CUIPatch &uiPatch = object.tpatch->getUIPatch(p);
			// The record stores tile counts as powers of two: an exponent of 3 gives 8 tiles along
			// that side.
			const sint countU = 1 << uiPatch.NbTilesUExp, countV = 1 << uiPatch.NbTilesVExp;
			// The bounds are inclusive because corners are visited, not tiles: 8 tiles have 9
			// corners.
			for (sint j = 0; j <= countV; j++)
			{
				for (sint k = 0; k <= countU; k++)
				{
					const CVector point = toVector(object.mesh->patches[p].interp(object.mesh, float(k) / float(countU),
					                                                              float(j) / float(countV)) *
					                               matrices[i]);
					grow(boxMin, boxMax, point);
				}
			}
		}
	}
	// The box is still inverted when no usable object gave a point; it then collapses to the
	// origin instead of producing a huge, meaningless centre.
	if (boxMin.x > boxMax.x)
		boxMin = boxMax = CVector(0.f, 0.f, 0.f);
	const CVector centre = (boxMin + boxMax) / 2.f;
	const CVector extent = boxMax - boxMin;
	// The largest of the three extents is used, so the square covers the box whichever way it is
	// longest.
	quadTree.create(QuadTreeDepth, centre, std::max({extent.x, extent.y, extent.z}));

	for (size_t i = 0; i < objects.size(); i++)
	{
		PaintedObject &object = objects[i];
		if (!usable(object))
			continue;
		object.tpatch->_BeingPainted = 1;
		object.tpatch->validateBindings(*object.mesh, t);
		object.tpatch->buildDisplayMesh(t, *object.mesh);
		savedSelections[i] = object.mesh->patchSel;
		TPaintTileTable &tiles = tables[i];
		// Fills the table before pointers to its tiles are taken below; i is the number by which
		// the tiles know their object.
		initPaintTiles(tiles, *object.tpatch, sint16(i));
		for (sint p = 0; p < patchCount(object); p++)
		{
			const CUIPatch &uiPatch = object.tpatch->getUIPatch(p);
			const float countU = float(1 << uiPatch.NbTilesUExp), countV = float(1 << uiPatch.NbTilesVExp);
			const Patch &patch = object.mesh->patches[p];
			for (sint v = 0; v < sint(countV); v++)
			{
				for (sint u = 0; u < sint(countU); u++)
				{
					// Rows are 16 apart whatever the patch's real tile count: patch 2, v = 3, u =
					// 5 is entry 512 + 48 + 5 = 565.
					EPM_PaintTile &tile = tiles[size_t(p * 256 + v * 16 + u)];
					auto at = [&](sint s, sint r)
					{ return toVector(patch.interp(object.mesh, float(s) / countU, float(r) / countV) * matrices[i]); };
					const CVector corners[4] = {at(u, v), at(u + 1, v), at(u + 1, v + 1), at(u, v + 1)};
					// The sphere round the mean of the four corners reaches the farthest of them,
					// so it encloses all four; a curved surface between the corners is not
					// measured.
					tile.centre = (corners[0] + corners[1] + corners[2] + corners[3]) / 4.f;
					tile.radius = 0.f;
					CVector tileMin = corners[0], tileMax = corners[0];
					for (const CVector &corner : corners)
					{
						tile.radius = std::max(tile.radius, (corner - tile.centre).norm());
						grow(tileMin, tileMax, corner);
					}
					quadTree.insert(tileMin, tileMax, &tile);
				}
			}
		}
	}

	// Object by object, patch by patch, edge by edge: a link found later overwrites one that an earlier edge made
	// from the other side. Only an edge left open in its own object looks for another object.
	for (size_t i = 0; i < objects.size(); i++)
		if (usable(objects[i]))
			linkPatchesOfObject(tables[i], *objects[i].tpatch, *objects[i].mesh, objects[i].zoneSymmetry,
			                    [&](sint p, sint e) { return weldEdge(objects, tables, matrices, i, p, e); });

	// The list is completed before any table is flagged, because flagPaintTiles takes the state of
	// all objects and not only that of its own. An object without a node counts as not frozen.
	std::vector<bool> frozen(objects.size(), false);
	for (size_t i = 0; i < objects.size(); i++)
		frozen[i] = objects[i].node && objects[i].node->IsFrozen();
	for (size_t i = 0; i < objects.size(); i++)
		flagPaintTiles(tables[i], frozen[i], frozen);
	return centre;
}

} // namespace KV3D
