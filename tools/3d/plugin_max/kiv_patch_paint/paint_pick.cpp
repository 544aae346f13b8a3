// The ray pick over the painted tiles.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_pick.h"

#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/scene/camera.h"
#include "platform/max/inode.h"
#include "platform/max/patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_tile.h"

namespace KV3D
{

namespace
{

CVector toVector(const Point3 &p)
{
	return CVector(p.x, p.y, p.z);
}

/// Counter-clockwise seen from the origin's side, or missed.
bool hitTriangle(const CVector &p0, const CVector &p1, const CVector &p2, const CVector &origin,
                 const CVector &direction, CVector &hit)
{
	CPlane plane;
	plane.makeFromPoints(p0, p1, p2);
	// Drops triangles seen from behind, which is why the caller must pass the corners in the right
	// turning order.
	if (plane * origin < 0.f)
		return false;
	// The plane is hit by the whole line, so triangles whose centre lies behind the origin are
	// dropped here.
	const CVector centroid = (p0 + p1 + p2) * 0.33333334f;
	if ((centroid - origin) * direction < 0.f)
		return false;
	const CVector point = plane.intersectSegment(origin, origin + direction);
	const CVector normal = plane.getNormal();
	// Each value tells on which side of one edge the point lies; equal signs all round mean
	// inside. Zero counts as inside, so a ray through the edge shared by a tile's two triangles is
	// not lost between them.
	const float e0 = ((p1 - p0) ^ (point - p0)) * normal;
	const float e1 = ((p2 - p1) ^ (point - p1)) * normal;
	const float e2 = ((p0 - p2) ^ (point - p2)) * normal;
	if (!((e0 >= 0.f && e1 >= 0.f && e2 >= 0.f) || (e0 <= 0.f && e1 <= 0.f && e2 <= 0.f)))
		return false;
	hit = point;
	return true;
}

} // namespace

CMatrix paintQuadTreeBase()
{
	CMatrix base;
	// The arguments are the images of the x, y and z axes: (1, 2, 3) becomes (1, 3, -2). Height
	// thus falls on the tree's y, which is never divided.
	base.setRotationAxes(CVector(1.f, 0.f, 0.f), CVector(0.f, 0.f, -1.f), CVector(0.f, 1.f, 0.f));
	return base;
}

bool intersect(const EPM_PaintTile &tile, const CVector &origin, const CVector &direction,
               const std::vector<PaintedObject> &objects, TimeValue t, CVector &hit, CVector &normal)
{
	if (tile.Mesh < 0 || size_t(tile.Mesh) >= objects.size())
		return false;
	const PaintedObject &object = objects[size_t(tile.Mesh)];
	if (!object.mesh || !object.tpatch || !object.node || tile.patch >= object.mesh->getNumPatches())
		return false;
	const CUIPatch &uiPatch = object.tpatch->getUIPatch(tile.patch);
	// The exponents are powers of two: 3 gives 8 tiles along u, and tile u = 2 then spans 0.25 to
	// 0.375 of the patch.
	const float countU = float(1 << uiPatch.NbTilesUExp), countV = float(1 << uiPatch.NbTilesVExp);
	const Matrix3 tm = object.node->GetObjectTM(t);
	const Patch &patch = object.mesh->patches[tile.patch];
	auto at = [&](sint u, sint v)
	{ return toVector(patch.interp(object.mesh, float(u) / countU, float(v) / countV) * tm); };
	CVector c[4] = {at(tile.u, tile.v), at(tile.u, tile.v + 1), at(tile.u + 1, tile.v + 1), at(tile.u + 1, tile.v)};
	// A mirrored object's corners turn the other way round in the world.
	if (object.zoneSymmetry)
	{
		// The two swaps reverse the corner order; without them hitTriangle would reject the
		// visible side of a mirrored tile.
		std::swap(c[0], c[3]);
		std::swap(c[1], c[2]);
	}
	// Written even when the ray then misses. A tile collapsed to no area keeps a null normal, as
	// it cannot be normalised.
	normal = (c[1] - c[0]) ^ (c[2] - c[0]);
	if (!normal.isNull())
		normal.normalize();
	const CVector dir = direction.normalized();
	return hitTriangle(c[0], c[1], c[3], origin, dir, hit) || hitTriangle(c[1], c[2], c[3], origin, dir, hit);
}

bool pickTile(const CViewportRect &viewport, float mouseX, float mouseY, CCamera &camera,
              const std::vector<PaintedObject> &objects, TimeValue t, CPaintQuadTree &quadTree, sint &tileIndex,
              sint &objectIndex, CVector &hit, CVector &normal)
{
	// Must precede getMatrix, so that the ray and the eye position come from the camera's current
	// placement.
	camera.updateMatrix();
	const CMatrix &cameraMatrix = camera.getMatrix();
	CVector start, direction;
	viewport.getRayWithPoint(mouseX, mouseY, start, direction, cameraMatrix, camera.getFrustum());
	quadTree.clearSelection();
	// Selects by whole cells, so many of these tiles are not on the ray; intersect below makes the
	// exact test.
	quadTree.selectRay(start, direction);

	const CVector eye = cameraMatrix.getPos();
	bool found = false;
	float nearest = 0.f;
	for (auto it = quadTree.begin(); it != quadTree.end(); ++it)
	{
		const EPM_PaintTile *tile = *it;
		// Locals, because intersect may write a normal for a tile it misses. The caller's outputs
		// change only on a hit.
		CVector tileHit, tileNormal;
		if (!intersect(*tile, start, direction, objects, t, tileHit, tileNormal))
			continue;
		const float distance = (tileHit - eye).norm();
		// The selection is not sorted by distance, so every tile must be tried. On equal distances
		// the tile met first stays.
		if (!found || distance < nearest)
		{
			found = true;
			nearest = distance;
			tileIndex = tile->tileIndex;
			objectIndex = tile->Mesh;
			hit = tileHit;
			normal = tileNormal;
		}
	}
	return found;
}

} // namespace KV3D
