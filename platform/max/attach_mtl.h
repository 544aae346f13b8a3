/// What the host does with materials when one object is attached to another: the material ids of the attached
/// patches are fitted to its material, and the two materials become one multi-material with an offset for the ids
/// of the attached object.
#pragma once

#include "platform/max/mtl.h"
#include "platform/max/patch_mesh.h"

/// Each patch's material id taken modulo the number of materials mat shows: its sub-materials when it is a
/// multi-material, else 1.
void FitPatchMtlIDsToMaterial(PatchMesh &patch, Mtl *mat);

/// A new multi-material (the caller's to assign) with the sub-materials of m1 (or m1 itself), then those of m2 (or
/// m2 itself); mat2Offset is the number that came from m1, by which the ids of m2's faces or patches must rise.
Mtl *CombineMaterials(Mtl *m1, Mtl *m2, int &mat2Offset);
