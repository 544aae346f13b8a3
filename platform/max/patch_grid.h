/// A flat grid of quad patches that a script can make ("QuadPatch"): "length" along y, "width" along x, centred on
/// the origin at z = 0, with "lengthsegs" by "widthsegs" patches. Each patch faces +z: its edge 0 runs along +x.
/// Every vector sits a third of the way along its edge, so the grid is flat; the interiors are automatic. It
/// converts to a patch object and to a triangle mesh, both new objects.
#pragma once

#include "platform/max/patch_object.h"
#include "platform/max/primitives.h"

class QuadPatchObject : public SimpleObject
{
public:
	QuadPatchObject();
	Class_ID ClassID() override { return Class_ID(PATCHGRID_CLASS_ID, 0); }
	void GetClassName(MSTR &s) override { s = "Quadpatch"; }
	const TCHAR *GetObjectName() override { return "QuadPatch"; }

	/// The grid of the parameters at t.
	void BuildPatch(TimeValue t, PatchMesh &patch);
	void BuildMesh(TimeValue t, Mesh &mesh) override;
	int CanConvertToType(Class_ID obtype) override;
	Object *ConvertToType(TimeValue t, Class_ID obtype) override;
	RefTargetHandle Clone(RemapDir &remap) override;
};

/// A grid of segsX by segsY quad patches over width (x) by length (y); both counts are at least 1.
void BuildPatchGrid(PatchMesh &patch, float width, float length, int segsX, int segsY);
