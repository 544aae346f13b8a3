/*
 * Fits patch material ids by modulo and joins two materials slot by slot; a material that isn't a
 * multi-material, null included, takes one slot.
 */
#include "platform/max/attach_mtl.h"

#include <vector>

namespace
{

bool isMulti(Mtl *mat)
{
	return mat && mat->ClassID() == Class_ID(MULTI_CLASS_ID, 0);
}

/// The materials that ids 0, 1, ... show on an object of mat.
std::vector<Mtl *> shown(Mtl *mat)
{
	if (!isMulti(mat))
		return {mat};
	std::vector<Mtl *> subs;
	for (int i = 0; i < mat->NumSubMtls(); ++i)
		subs.push_back(mat->GetSubMtl(i));
	return subs;
}

} // namespace

void FitPatchMtlIDsToMaterial(PatchMesh &patch, Mtl *mat)
{
	const int count = isMulti(mat) ? mat->NumSubMtls() : 1;
	// A multi-material without sub-materials would make the modulo divide by zero.
	if (count <= 0)
		return;
	for (int i = 0; i < patch.getNumPatches(); ++i)
		patch.setPatchMtlIndex(i, MtlID(patch.getPatchMtlIndex(i) % count));
}

Mtl *CombineMaterials(Mtl *m1, Mtl *m2, int &mat2Offset)
{
	const std::vector<Mtl *> first = shown(m1), second = shown(m2);
	MultiMtl *combined = NewDefaultMultiMtl();
	combined->SetNumSubMtls(int(first.size() + second.size()));
	int slot = 0;
	for (Mtl *sub : first)
		combined->SetSubMtl(slot++, sub);
	for (Mtl *sub : second)
		combined->SetSubMtl(slot++, sub);
	// With three sub-materials in m1, m2's first lands in slot 3, so its id 0 must become 3.
	mat2Offset = int(first.size());
	return combined;
}
