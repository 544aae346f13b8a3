/// A host patch mesh of one flat triangle patch, for the tests of its auxiliary points: corners (0, 0, 0), (3, 0, 0)
/// and (0, 3, 0), straight edges whose vectors lie at the thirds, and the three interiors at (1, 1, 3). The patch is
/// not automatic, so its interiors stay where they are; its linkages and auxiliary points are built.
#pragma once

#include "platform/max/patch_mesh.h"

namespace KVTEST
{

inline bool makeFlatTrianglePatch(PatchMesh &m)
{
	m.setNumVerts(3);
	m.setVert(0, Point3(0, 0, 0));
	m.setVert(1, Point3(3, 0, 0));
	m.setVert(2, Point3(0, 3, 0));
	const Point3 vectors[9] = {{1.f, 0.f, 0.f}, {2.f, 0.f, 0.f}, {2.f, 1.f, 0.f}, {1.f, 2.f, 0.f}, {0.f, 2.f, 0.f},
	                           {0.f, 1.f, 0.f}, {1.f, 1.f, 3.f}, {1.f, 1.f, 3.f}, {1.f, 1.f, 3.f}};
	m.setNumVecs(9);
	for (int i = 0; i < 9; ++i)
		m.setVec(i, vectors[i]);
	m.setNumPatches(1);
	m.MakeTriPatch(0, 0, 0, 1, 1, 2, 3, 2, 4, 5, 6, 7, 8, 1);
	m.patches[0].SetAuto(FALSE);
	if (!m.buildLinkages())
		return false;
	m.computeAux();
	return true;
}

} // namespace KVTEST
