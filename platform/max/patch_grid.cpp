/*
 * Makes a flat grid of quad patches from four animatable parameters and turns it into a triangle
 * mesh or a patch object. The descriptor gives each object its parameter block; BuildPatch reads
 * that block at one time and hands the numbers to BuildPatchGrid, which lays out vertices, edge
 * vectors, patches and links in that order. The mesh and the patch object both start from
 * BuildPatch, so they agree on the grid.
 */
#include "platform/max/patch_grid.h"

#include "platform/max/host_class_desc.h"

#include <algorithm>

namespace
{

enum QuadPatchParam : ParamID
{
	qp_length,
	qp_width,
	qp_lengthsegs,
	qp_widthsegs,
};

ParamDef param(ParamID id, const char *name, ParamType2 type, float f, int i = 0)
{
	ParamDef d;
	d.ID = id;
	d.int_name = name;
	d.type = type;
	d.def.f = f;
	d.def.i = i;
	d.flags = P_ANIMATABLE;
	return d;
}

// Stands before the block, which takes its address and is initialised after it.
HostClassDesc quadPatchDesc("Quadpatch", "QuadPatch", GEOMOBJECT_CLASS_ID, Class_ID(PATCHGRID_CLASS_ID, 0),
                            []() -> void * { return new QuadPatchObject; });
ParamBlockDesc2 quadPatchBlock(0, "parameters", &quadPatchDesc, P_AUTO_CONSTRUCT, 0,
                               {
                                   param(qp_length, "length", TYPE_FLOAT, 100.0f),
                                   param(qp_width, "width", TYPE_FLOAT, 100.0f),
                                   param(qp_lengthsegs, "lengthsegs", TYPE_INT, 0.0f, 1),
                                   param(qp_widthsegs, "widthsegs", TYPE_INT, 0.0f, 1),
                               });

} // namespace

void BuildPatchGrid(PatchMesh &patch, float width, float length, int segsX, int segsY)
{
	// Counts below 1 become 1, which also keeps the divisions in at() off zero.
	const int nx = std::max(segsX, 1), ny = std::max(segsY, 1);
	const int px = nx + 1, py = ny + 1;
	auto at = [&](float gx, float gy)
	{ return Point3(-0.5f * width + width * gx / float(nx), -0.5f * length + length * gy / float(ny), 0.0f); };
	patch.setNumVerts(px * py);
	for (int j = 0; j < py; ++j)
		for (int i = 0; i < px; ++i)
			patch.setVert(i + j * px, at(float(i), float(j)));
	// Vectors: two per edge along x, two per edge along y, then four interiors per patch.
	const int xEdges = nx * py, yEdges = ny * px, patchCount = nx * ny;
	// For 2 by 1 patches there are 4 x edges and 3 y edges, so vectors 0 to 7 lie along x, 8 to 13
	// along y and 14 to 21 are interiors.
	patch.setNumVecs(2 * xEdges + 2 * yEdges + 4 * patchCount);
	auto xEdge = [&](int i, int j) { return 2 * (i + j * nx); };              // from (i, j) to (i + 1, j)
	auto yEdge = [&](int i, int j) { return 2 * xEdges + 2 * (i + j * px); }; // from (i, j) to (i, j + 1)
	const float third = 1.0f / 3.0f;
	for (int j = 0; j < py; ++j)
		for (int i = 0; i < nx; ++i)
		{
			patch.setVec(xEdge(i, j), at(float(i) + third, float(j)));
			patch.setVec(xEdge(i, j) + 1, at(float(i) + 2.0f * third, float(j)));
		}
	for (int j = 0; j < ny; ++j)
		for (int i = 0; i < px; ++i)
		{
			patch.setVec(yEdge(i, j), at(float(i), float(j) + third));
			patch.setVec(yEdge(i, j) + 1, at(float(i), float(j) + 2.0f * third));
		}
	patch.setNumPatches(patchCount);
	for (int j = 0; j < ny; ++j)
		for (int i = 0; i < nx; ++i)
		{
			// Sides c -> d and d -> a run against the stored direction, so their two vectors are
			// passed swapped. In the 2 by 1 grid both patches name vectors 10 and 11 on their
			// common side, from opposite ends.
			const int a = i + j * px, b = a + 1, c = b + px, d = a + px;
			const int inner = 2 * xEdges + 2 * yEdges + 4 * (i + j * nx);
			// a -> b along +x, b -> c along +y, c -> d back along x, d -> a back along y.
			patch.MakeQuadPatch(i + j * nx, a, xEdge(i, j), xEdge(i, j) + 1, b, yEdge(i + 1, j), yEdge(i + 1, j) + 1, c,
			                    xEdge(i, j + 1) + 1, xEdge(i, j + 1), d, yEdge(i, j) + 1, yEdge(i, j), inner, inner + 1,
			                    inner + 2, inner + 3, 1);
		}
	patch.buildLinkages();
	// Places the interior vectors, which have had no position so far.
	patch.computeInteriors();
}

QuadPatchObject::QuadPatchObject()
{
	quadPatchDesc.MakeAutoParamBlocks(this);
}

void QuadPatchObject::BuildPatch(TimeValue t, PatchMesh &patch)
{
	BuildPatchGrid(patch, pblock2->GetFloat(qp_width, t), pblock2->GetFloat(qp_length, t),
	               pblock2->GetInt(qp_widthsegs, t), pblock2->GetInt(qp_lengthsegs, t));
}

void QuadPatchObject::BuildMesh(TimeValue t, Mesh &mesh)
{
	PatchMesh patch;
	BuildPatch(t, patch);
	patch.BuildMesh(mesh, patch.GetMeshSteps());
}

int QuadPatchObject::CanConvertToType(Class_ID obtype)
{
	return obtype == Class_ID(PATCHOBJ_CLASS_ID, 0) || SimpleObject::CanConvertToType(obtype) ? 1 : 0;
}

Object *QuadPatchObject::ConvertToType(TimeValue t, Class_ID obtype)
{
	if (obtype != Class_ID(PATCHOBJ_CLASS_ID, 0))
		return SimpleObject::ConvertToType(t, obtype);
	PatchObject *object = CreateNewPatchObject();
	BuildPatch(t, object->patch);
	// The parameters shape only topology and geometry, so those two channels last as long as the
	// object's validity at t and the others forever.
	const Interval valid = ObjectValidity(t);
	for (int n = 0; n < NUM_OBJ_CHANS; ++n)
		object->SetChannelValidity(n, n == TOPO_CHAN_NUM || n == GEOM_CHAN_NUM ? valid : FOREVER);
	return object;
}

RefTargetHandle QuadPatchObject::Clone(RemapDir &remap)
{
	auto *copy = new QuadPatchObject;
	// The clone of this object's block replaces the one the constructor made.
	copy->ReplaceReference(0, remap.CloneRef(pblock2));
	remap.AddEntry(this, copy);
	return copy;
}
