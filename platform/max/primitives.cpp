/*
 * Describes the box and the cylinder to the host and builds their triangle meshes from their
 * parameter blocks. The constructors ask the class descriptors for the blocks, `BuildMesh` reads
 * the sizes at the given time, and `ConvertToType` wraps the result in a new triangle object.
 * Vertices and face counts are set before faces are filled, since the faces are written in place
 * by index.
 */
#include "platform/max/primitives.h"

#include "platform/max/host_class_desc.h"
#include "platform/max/mesh.h"

#include <algorithm>
#include <cmath>

namespace
{

// These ids tie the block's definitions below to the reads in `BuildMesh`, so both must use the
// same ones.
enum BoxParam : ParamID
{
	box_length,
	box_width,
	box_height,
};

enum CylinderParam : ParamID
{
	cyl_radius,
	cyl_height,
	cyl_sides,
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

HostClassDesc boxDesc("Box", "Box", GEOMOBJECT_CLASS_ID, Class_ID(BOXOBJ_CLASS_ID, 0),
                      []() -> void * { return new BoxObject; });
ParamBlockDesc2 boxBlock(0, "parameters", &boxDesc, P_AUTO_CONSTRUCT, 0,
                         {
                             param(box_length, "length", TYPE_FLOAT, 25.0f),
                             param(box_width, "width", TYPE_FLOAT, 25.0f),
                             param(box_height, "height", TYPE_FLOAT, 25.0f),
                         });

HostClassDesc cylinderDesc("Cylinder", "Cylinder", GEOMOBJECT_CLASS_ID, Class_ID(CYLINDER_CLASS_ID, 0),
                           []() -> void * { return new CylinderObject; });
ParamBlockDesc2 cylinderBlock(0, "parameters", &cylinderDesc, P_AUTO_CONSTRUCT, 0,
                              {
                                  param(cyl_radius, "radius", TYPE_FLOAT, 15.0f),
                                  param(cyl_height, "height", TYPE_FLOAT, 25.0f),
                                  param(cyl_sides, "sides", TYPE_INT, 0.0f, 18),
                              });

// Two triangles of a quad a b c d (anticlockwise seen from outside), whose shared diagonal a-c stays hidden.
void quad(Mesh &mesh, int face, DWORD a, DWORD b, DWORD c, DWORD d, DWORD group, MtlID mtl)
{
	// Fills the faces `face` and `face + 1` and their texture faces; both arrays must already be
	// large enough.
	Face &f0 = mesh.faces[face];
	Face &f1 = mesh.faces[face + 1];
	f0.setVerts(a, b, c);
	f1.setVerts(c, d, a);
	for (Face *f : {&f0, &f1})
	{
		f->setSmGroup(group);
		f->setMatID(mtl);
		// Edges run from each corner to the next, so the third edge is c-a in the first triangle
		// and a-c in the second: the diagonal.
		f->setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
	}
	// Corners map to (0, 0), (1, 0), (1, 1), (0, 1) of the side.
	mesh.tvFace[face].setTVerts(0, 1, 3);
	mesh.tvFace[face + 1].setTVerts(3, 2, 0);
}

} // namespace

SimpleObject::~SimpleObject()
{
	// Must happen in this destructor, while `pblock2` and this class's `SetReference` still exist;
	// a base destructor would no longer reach them.
	DeleteAllRefsFromMe();
}

int SimpleObject::CanConvertToType(Class_ID obtype)
{
	return obtype == ClassID() || obtype == triObjectClassID || obtype == defObjectClassID ? 1 : 0;
}

Object *SimpleObject::ConvertToType(TimeValue t, Class_ID obtype)
{
	// Here the result is the object itself, not a new one, so a caller must compare before
	// deleting it.
	if (obtype == ClassID())
		return this;
	if (obtype != triObjectClassID && obtype != defObjectClassID)
		return nullptr;
	TriObject *tri = CreateNewTriObject();
	BuildMesh(t, tri->GetMesh());
	return tri;
}

Interval SimpleObject::ObjectValidity(TimeValue t)
{
	// Animated sizes make the mesh good for this instant only.
	for (int i = 0; pblock2 && i < pblock2->NumParams(); ++i)
		if (pblock2->GetControllerByIndex(i))
			return Interval(t, t);
	// Without a controller, or without a block, the mesh doesn't depend on time.
	return FOREVER;
}

BoxObject::BoxObject()
{
	boxDesc.MakeAutoParamBlocks(this);
}

void BoxObject::BuildMesh(TimeValue t, Mesh &mesh)
{
	const float l = pblock2->GetFloat(box_length, t);
	const float w = pblock2->GetFloat(box_width, t);
	const float h = pblock2->GetFloat(box_height, t);
	mesh.setNumVerts(8);
	// The bits of the index choose the corner: bit 0 the +x side, bit 1 the +y side, bit 2 the
	// top. Vertex 5 (binary 101) lies at (w/2, -l/2, h).
	for (int i = 0; i < 8; ++i)
		mesh.setVert(i, (i & 1) ? w * 0.5f : -w * 0.5f, (i & 2) ? l * 0.5f : -l * 0.5f, (i & 4) ? h : 0.0f);
	mesh.setNumFaces(12);
	// Four texture corners serve all six sides, so each side shows the whole map.
	mesh.setNumTVerts(4);
	mesh.setTVert(0, 0.0f, 0.0f, 0.0f);
	mesh.setTVert(1, 1.0f, 0.0f, 0.0f);
	mesh.setTVert(2, 0.0f, 1.0f, 0.0f);
	mesh.setTVert(3, 1.0f, 1.0f, 0.0f);
	mesh.setNumTVFaces(12);
	// The corner order turns each side outwards: 0, 2, 3, 1 is anticlockwise seen from below, so
	// the bottom faces down.
	quad(mesh, 0, 0, 2, 3, 1, 1 << 1, 0);  // bottom
	quad(mesh, 2, 4, 5, 7, 6, 1 << 2, 1);  // top
	quad(mesh, 4, 0, 1, 5, 4, 1 << 3, 2);  // front
	quad(mesh, 6, 1, 3, 7, 5, 1 << 4, 3);  // right
	quad(mesh, 8, 3, 2, 6, 7, 1 << 5, 4);  // back
	quad(mesh, 10, 2, 0, 4, 6, 1 << 6, 5); // left
	mesh.InvalidateGeomCache();
}

RefTargetHandle BoxObject::Clone(RemapDir &remap)
{
	auto *copy = new BoxObject;
	// The constructor has already asked for a default block; the cloned one takes its place.
	copy->ReplaceReference(0, remap.CloneRef(pblock2));
	remap.AddEntry(this, copy);
	return copy;
}

CylinderObject::CylinderObject()
{
	cylinderDesc.MakeAutoParamBlocks(this);
}

void CylinderObject::BuildMesh(TimeValue t, Mesh &mesh)
{
	const float r = pblock2->GetFloat(cyl_radius, t);
	const float h = pblock2->GetFloat(cyl_height, t);
	// Keeps the cylinder closed and its size bounded: 0 sides become 3, 500 become 200.
	const int n = std::clamp(pblock2->GetInt(cyl_sides, t), 3, 200);
	// 0 and 1 are the centres of the bottom and top caps; the bottom ring starts at 2, the top ring at 2 + n.
	mesh.setNumVerts(2 + 2 * n);
	mesh.setVert(0, 0.0f, 0.0f, 0.0f);
	mesh.setVert(1, 0.0f, 0.0f, h);
	for (int i = 0; i < n; ++i)
	{
		// Divides the full turn by n, so the last step stops short of the first vertex instead of
		// doubling it.
		const float a = 2.0f * 3.14159265358979f * float(i) / float(n);
		mesh.setVert(2 + i, r * std::cos(a), r * std::sin(a), 0.0f);
		mesh.setVert(2 + n + i, r * std::cos(a), r * std::sin(a), h);
	}
	mesh.setNumFaces(4 * n);
	for (int i = 0; i < n; ++i)
	{
		// The modulo closes the ring: with n = 18, side 17 has b0 = 19, b1 = 2, t0 = 37 and t1 =
		// 20.
		const DWORD b0 = DWORD(2 + i), b1 = DWORD(2 + (i + 1) % n);
		const DWORD t0 = b0 + DWORD(n), t1 = b1 + DWORD(n);
		Face *f = &mesh.faces[4 * i];
		// Two triangles for the side, then one for the bottom cap and one for the top, wound so
		// that they face outwards.
		f[0].setVerts(b0, b1, t1);
		f[1].setVerts(t1, t0, b0);
		f[2].setVerts(0, b1, b0);
		f[3].setVerts(1, t0, t1);
		for (int k = 0; k < 4; ++k)
		{
			f[k].setSmGroup(k < 2 ? 1 : 2);
			// Material ids are stored as 0 for the bottom, 1 for the top and 2 for the side.
			f[k].setMatID(MtlID(k < 2 ? 2 : k - 2));
		}
		f[0].setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
		f[1].setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
		// Of a cap triangle just the rim edge shows; the two spokes to the centre stay hidden.
		f[2].setEdgeVisFlags(EDGE_INVIS, EDGE_VIS, EDGE_INVIS);
		f[3].setEdgeVisFlags(EDGE_INVIS, EDGE_VIS, EDGE_INVIS);
	}
	mesh.InvalidateGeomCache();
}

RefTargetHandle CylinderObject::Clone(RemapDir &remap)
{
	auto *copy = new CylinderObject;
	copy->ReplaceReference(0, remap.CloneRef(pblock2));
	remap.AddEntry(this, copy);
	return copy;
}
