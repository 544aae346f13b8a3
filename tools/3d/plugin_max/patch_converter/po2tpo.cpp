#include "tools/3d/plugin_max/patch_converter/po2tpo.h"

#include "kiv/misc/debug.h"
#include "platform/max/patch_object.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

namespace
{

constexpr int IDS_CLASS_NAME = 3;

class PO2TPOClassDesc : public ClassDesc2
{
public:
	int IsPublic() override { return TRUE; }
	void *Create(BOOL) override { return new PO2TPO; }
	const TCHAR *ClassName() override { return "KivConvert"; }
	SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
	Class_ID ClassID() override { return PO2TPO_CLASS_ID; }
	const TCHAR *Category() override { return "Kiv Tools"; }
	const TCHAR *InternalName() override { return "PatchObject To KivPatchObject"; }
};

PO2TPOClassDesc po2tpoDesc;

} // namespace

ClassDesc *GetPO2TPODesc()
{
	return &po2tpoDesc;
}

void PO2TPO::GetClassName(MSTR &s)
{
	s = loadResourceString(IDS_CLASS_NAME);
}

const TCHAR *PO2TPO::GetObjectName()
{
	return loadResourceString(IDS_CLASS_NAME);
}

Class_ID PO2TPO::InputType()
{
	return Class_ID(PATCHOBJ_CLASS_ID, 0);
}

void PO2TPO::ModifyObject(TimeValue t, ModContext &, ObjectState *os, INode *)
{
	kvassertMessage(os->obj->ClassID() == Class_ID(PATCHOBJ_CLASS_ID, 0),
	                "os->obj->ClassID() == Class_ID(PATCHOBJ_CLASS_ID, 0)");
	if (os->obj->ClassID() != Class_ID(PATCHOBJ_CLASS_ID, 0))
		return;
	auto *object = new TPO(*static_cast<PatchObject *>(os->obj));
	os->obj = object;
	object->tpatch->validateBindings(object->patch, t);
}

RefTargetHandle PO2TPO::Clone(RemapDir &remap)
{
	auto *copy = new PO2TPO;
	remap.AddEntry(this, copy);
	return copy;
}
