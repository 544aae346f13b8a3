/// Parametric objects: the box and the cylinder, whose sizes are parameters and whose triangle mesh is built from
/// them at the time asked. Both convert to triangle meshes as new objects.
#pragma once

#include "platform/max/object.h"
#include "platform/max/param_block.h"

constexpr ulong BOXOBJ_CLASS_ID = 0x00000010;
constexpr ulong CYLINDER_CLASS_ID = 0x00000012;

/// A primitive: one block of parameters and a mesh built from them.
class SimpleObject : public GeomObject
{
public:
	~SimpleObject() override;

	/// Builds the mesh of the parameters at t.
	virtual void BuildMesh(TimeValue t, Mesh &mesh) = 0;

	int CanConvertToType(Class_ID obtype) override;
	Object *ConvertToType(TimeValue t, Class_ID obtype) override;
	Interval ObjectValidity(TimeValue t) override;
	int IsDeformable() override { return 0; }

	int NumParamBlocks() override { return 1; }
	IParamBlock2 *GetParamBlock(int) override { return pblock2; }
	IParamBlock2 *GetParamBlockByID(short id) override { return pblock2 && pblock2->ID() == id ? pblock2 : nullptr; }
	int NumRefs() override { return 1; }
	RefTargetHandle GetReference(int) override { return pblock2; }
	int NumSubs() override { return 1; }
	Animatable *SubAnim(int) override { return pblock2; }
	MSTR SubAnimName(int) override { return MSTR("Parameters"); }

	IParamBlock2 *pblock2 = nullptr;

protected:
	void SetReference(int, RefTargetHandle target) override { pblock2 = static_cast<IParamBlock2 *>(target); }
};

/// A box of "length" (along y), "width" (along x) and "height" (along z, upwards from the base at z = 0), one
/// segment each way: 8 vertices and 12 faces, each side in a smoothing group of its own and with its own material
/// id (bottom 1, top 2, front 3, right 4, back 5, left 6, stored as 0 to 5); the diagonals are hidden edges.
class BoxObject : public SimpleObject
{
public:
	BoxObject();
	Class_ID ClassID() override { return Class_ID(BOXOBJ_CLASS_ID, 0); }
	void GetClassName(MSTR &s) override { s = "Box"; }
	const TCHAR *GetObjectName() override { return "Box"; }
	void BuildMesh(TimeValue t, Mesh &mesh) override;
	RefTargetHandle Clone(RemapDir &remap) override;
};

/// A cylinder of "radius" and "height" around the z axis, standing on z = 0, with "sides" sides: the side faces
/// share smoothing group 1, the caps group 2.
class CylinderObject : public SimpleObject
{
public:
	CylinderObject();
	Class_ID ClassID() override { return Class_ID(CYLINDER_CLASS_ID, 0); }
	void GetClassName(MSTR &s) override { s = "Cylinder"; }
	const TCHAR *GetObjectName() override { return "Cylinder"; }
	void BuildMesh(TimeValue t, Mesh &mesh) override;
	RefTargetHandle Clone(RemapDir &remap) override;
};
