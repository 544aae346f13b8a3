/*
 * Turns drawing calls into records appended to the window's lists. Markers and polylines copy
 * their points, while mesh and patch drawings keep a pointer to the mesh beside lists of indices,
 * so the mesh must still exist, unchanged, when a record's indices are looked up. What goes into
 * those lists depends on the hide flags, the selection level, the display flags and the component
 * flags together.
 */
#include "platform/max/graphics_window.h"

#include "platform/max/mesh.h"
#include "platform/max/patch_mesh.h"

#include <algorithm>

void GraphicsWindow::setColor(ColorType which, float r, float g, float b)
{
	_Colours[which] = Color(r, g, b);
}

void GraphicsWindow::marker(Point3 *xyz, MarkerType type)
{
	markers.push_back({*xyz, type, _Colours[LINE_COLOR], _Transform});
}

void GraphicsWindow::polyline(int ct, Point3 *xyz, Point3 *, int closed, int *)
{
	// A negative count is raised to 0, which records an empty polyline instead of forming a range
	// that ends before it starts.
	polylines.push_back(
	    {std::vector<Point3>(xyz, xyz + std::max(ct, 0)), closed != 0, _Colours[LINE_COLOR], _Transform});
}

void Mesh::render(GraphicsWindow *gw, Material *ma, RECT *rp, int compFlags, int numMat)
{
	MeshDrawing drawing{this, ma, numMat, rp != nullptr, compFlags, gw->getTransform(), {}, {}, {}, {}, {}};
	const bool showSelected = (compFlags & COMP_OBJSELECTED) != 0;
	for (int f = 0; f < numFaces; ++f)
	{
		if (faces[f].Hidden())
			continue;
		drawing.faces.push_back(f);
		for (int k = 0; k < 3; ++k)
		{
			const int edge = 3 * f + k;
			if (faces[f].getEdgeVis(k))
				drawing.edges.push_back(edge);
			// Tested apart from visibility, so a selected edge is listed here even when its
			// visible flag is off.
			if (selLevel == MESH_EDGE && (dispFlags & DISP_SELEDGES) && showSelected && edgeSel[edge])
				drawing.selectedEdges.push_back(edge);
		}
	}
	if (selLevel == MESH_VERTEX)
		for (int v = 0; v < numVerts; ++v)
		{
			if (vertHide[v])
				continue;
			if (dispFlags & DISP_VERTTICKS)
				drawing.vertexTicks.push_back(v);
			if ((dispFlags & DISP_SELVERTS) && showSelected && vertSel[v])
				drawing.selectedVerts.push_back(v);
		}
	gw->meshes.push_back(std::move(drawing));
}

void PatchMesh::render(GraphicsWindow *gw, Material *ma, RECT *rp, int compFlags, int numMat)
{
	PatchDrawing drawing{this, ma, numMat, rp != nullptr, compFlags, gw->getTransform(), {}, {}, {}, {}};
	for (int p = 0; p < numPatches; ++p)
		if (!patches[p].IsHidden())
			drawing.surfaces.push_back(p);
	if (dispFlags & DISP_LATTICE)
		for (int e = 0; e < numEdges; ++e)
			drawing.latticeEdges.push_back(e);
	if (selLevel == PATCH_VERTEX)
		for (int v = 0; v < numVerts; ++v)
		{
			if (dispFlags & DISP_VERTS)
				drawing.vertexTicks.push_back(v);
			// No display flag is asked here, unlike for a mesh's selected vertices.
			if ((compFlags & COMP_OBJSELECTED) && vertSel[v])
				drawing.selectedVerts.push_back(v);
		}
	gw->patchMeshes.push_back(std::move(drawing));
}
