/*
 * Adapts a patch mesh to the host's object pipeline, so that it can be evaluated, drawn, mapped,
 * converted to triangles and copied channel by channel. Evaluation writes the values of the point
 * controllers into the mesh and then refreshes what depends on the points. Points, controllers and
 * references share one order, vertices first and edge or interior vectors after them. Validity is
 * tracked beside the mesh data: an interval for topology, geometry, mapping and selection, and a
 * single bit for other channels.
 */
#include "platform/max/patch_object.h"

#include "platform/max/command_mode.h"
#include "platform/max/graphics_window.h"
#include "platform/max/host_class_desc.h"
#include "platform/max/inode.h"

namespace
{

HostClassDesc patchObjectDesc("Editable Patch", "Editable_Patch", GEOMOBJECT_CLASS_ID, Class_ID(PATCHOBJ_CLASS_ID, 0),
                              []() -> void * { return new PatchObject; });

} // namespace

PatchObject::PatchObject() = default;

PatchObject::PatchObject(PatchObject &from)
{
	patch.DeepCopy(&from.patch, ALL_CHANNELS);
	copyValidity(&from, ALL_CHANNELS);
}

PatchObject::~PatchObject() = default;

PatchObject *CreateNewPatchObject()
{
	return new PatchObject;
}

ObjectState PatchObject::Eval(TimeValue t)
{
	bool moved = false;
	auto animate = [&](Tab<Control *> &controls, int count, auto &&point)
	{
		// Both limits matter: the tables keep the size they got when first filled, while the mesh
		// may since have gained or lost points.
		for (int i = 0; i < controls.Count() && i < count; ++i)
			if (controls[i])
			{
				Interval valid = FOREVER;
				controls[i]->GetValue(t, &point(i), valid);
				moved = true;
			}
	};
	animate(vertCont, patch.numVerts, [&](int i) -> Point3 & { return patch.verts[i].p; });
	animate(vecCont, patch.numVecs, [&](int i) -> Point3 & { return patch.vecs[i].p; });
	// One refresh after both passes is enough, and interiors must wait for it because they depend
	// on vertices and vectors alike.
	if (moved)
		PointsWereChanged();
	return ObjectState(this);
}

int PatchObject::Display(TimeValue t, INode *inode, ViewExp *vpt, int flags)
{
	GraphicsWindow *gw = vpt->getGW();
	gw->setTransform(inode->GetObjectTM(t));
	Material *materials = inode->Mtls();
	patch.render(gw, materials, (flags & USE_DAMAGE_RECT) ? &vpt->GetDammageRect() : nullptr,
	             COMP_ALL | ((flags & DISP_SHOWSUBOBJECT) ? COMP_OBJSELECTED : 0), inode->NumMtls());
	return 0;
}

void PatchObject::ApplyUVWMap(int type, float utile, float vtile, float wtile, int uflip, int vflip, int wflip, int cap,
                              const Matrix3 &tm, int channel)
{
	patch.ApplyUVWMap(type, utile, vtile, wtile, uflip, vflip, wflip, cap, tm, channel);
}

// Reference 0 is not a point. With 4 vertex controllers, references 1 to 4 are vertices and
// reference 5 gives vecCont[5 - 1 - 4], the first vector.
RefTargetHandle PatchObject::GetReference(int i)
{
	if (i >= 1 && i <= vertCont.Count())
		return vertCont[i - 1];
	if (i > vertCont.Count() && i < NumRefs())
		return vecCont[i - 1 - vertCont.Count()];
	return nullptr;
}

void PatchObject::SetReference(int i, RefTargetHandle target)
{
	if (i < 1)
		return;
	// The tables are sized on the first assignment; from then on vertCont.Count() fixes where the
	// vector references begin.
	if (vertCont.Count() == 0 && vecCont.Count() == 0)
	{
		vertCont.SetCount(patch.getNumVerts());
		vecCont.SetCount(patch.getNumVecs());
	}
	if (i <= vertCont.Count())
		vertCont[i - 1] = static_cast<Control *>(target);
	else if (i < NumRefs())
		vecCont[i - 1 - vertCont.Count()] = static_cast<Control *>(target);
}

void PatchObject::AssignController(Animatable *control, int subAnim)
{
	if (subAnim < 0 || subAnim >= NumPoints())
		return;
	// Sub-animations count from 0 in point order, so the shift by one skips reference 0.
	ReplaceReference(1 + subAnim, static_cast<Control *>(control));
}

Interval PatchObject::ObjectValidity(TimeValue)
{
	Interval valid = FOREVER;
	valid &= _GeomValid;
	valid &= _TopoValid;
	valid &= _TexmapValid;
	valid &= _SelectValid;
	// These two channels have no interval, so a cleared bit for either makes the whole object
	// invalid.
	if (!(_ValidBits & chMask[SUBSEL_TYPE_CHAN_NUM]) || !(_ValidBits & chMask[DISP_ATTRIB_CHAN_NUM]))
		valid = NEVER;
	return valid;
}

int PatchObject::CanConvertToType(Class_ID obtype)
{
	return obtype == ClassID() || obtype == defObjectClassID || obtype == objectClassID || obtype == triObjectClassID
	           ? 1
	           : 0;
}

// The result is either this object or a new one that the caller must dispose of, so callers
// compare the pointer with the source before deleting.
Object *PatchObject::ConvertToType(TimeValue t, Class_ID obtype)
{
	if (obtype == ClassID() || obtype == defObjectClassID || obtype == objectClassID)
		return this;
	if (obtype != triObjectClassID)
		return nullptr;
	TriObject *tri = CreateNewTriObject();
	patch.BuildMesh(tri->GetMesh(), patch.GetMeshSteps());
	(void)t;
	return tri;
}

Mesh *PatchObject::GetRenderMesh(TimeValue, INode *, BOOL &needDelete)
{
	auto *mesh = new Mesh;
	patch.BuildMesh(*mesh, patch.GetMeshSteps());
	// Hands ownership of the new mesh to the caller.
	needDelete = TRUE;
	return mesh;
}

Interval PatchObject::ChannelValidity(TimeValue, int nchan)
{
	switch (nchan)
	{
	case TOPO_CHAN_NUM: return _TopoValid;
	case GEOM_CHAN_NUM: return _GeomValid;
	case TEXMAP_CHAN_NUM: return _TexmapValid;
	case SELECT_CHAN_NUM: return _SelectValid;
	default: return nchan >= 0 && nchan < NUM_OBJ_CHANS && (_ValidBits & chMask[nchan]) ? FOREVER : NEVER;
	}
}

void PatchObject::SetChannelValidity(int nchan, Interval v)
{
	switch (nchan)
	{
	case TOPO_CHAN_NUM: _TopoValid = v; break;
	case GEOM_CHAN_NUM: _GeomValid = v; break;
	case TEXMAP_CHAN_NUM: _TexmapValid = v; break;
	case SELECT_CHAN_NUM: _SelectValid = v; break;
	default:
		// Only emptiness survives here: a range of 0 to 100 sets the bit and reads back from
		// ChannelValidity as FOREVER.
		if (nchan >= 0 && nchan < NUM_OBJ_CHANS)
			_ValidBits = v.Empty() ? _ValidBits & ~chMask[nchan] : _ValidBits | chMask[nchan];
	}
}

void PatchObject::InvalidateChannels(ChannelMask channels)
{
	for (int n = 0; n < NUM_OBJ_CHANS; ++n)
		if (channels & chMask[n])
			SetChannelValidity(n, NEVER);
}

Object *PatchObject::MakeShallowCopy(ChannelMask channels)
{
	auto *copy = new PatchObject;
	copy->ShallowCopy(this, channels);
	return copy;
}

// The source must be a PatchObject, as the cast is unchecked. Mesh data stays shared until
// NewAndCopyChannels separates it.
void PatchObject::ShallowCopy(Object *fromOb, ChannelMask channels)
{
	auto *from = static_cast<PatchObject *>(fromOb);
	patch.ShallowCopy(&from->patch, channels);
	copyValidity(from, channels);
}

void PatchObject::copyValidity(PatchObject *from, ChannelMask channels)
{
	if (channels & GEOM_CHANNEL)
		_GeomValid = from->_GeomValid;
	if (channels & TOPO_CHANNEL)
		_TopoValid = from->_TopoValid;
	if (channels & TEXMAP_CHANNEL)
		_TexmapValid = from->_TexmapValid;
	if (channels & SELECT_CHANNEL)
		_SelectValid = from->_SelectValid;
	// Copied channels take the source's bits and the rest keep their own: source 0110, channels
	// 0011 and own 1000 give 0010 | 1000 = 1010.
	_ValidBits = (from->_ValidBits & channels) | (_ValidBits & ~channels);
}

void PatchObject::NewAndCopyChannels(ChannelMask channels)
{
	patch.NewAndCopyChannels(channels);
}

void PatchObject::FreeChannels(ChannelMask channels, int zeroOthers)
{
	// A locked channel belongs to the object it was shared from.
	patch.FreeChannels(channels & ~GetChannelLocks(), zeroOthers);
}

int PatchObject::NumPoints()
{
	return patch.getNumVerts() + patch.getNumVecs();
}

Point3 PatchObject::GetPoint(int i)
{
	return i < patch.numVerts ? patch.verts[i].p : patch.vecs[i - patch.numVerts].p;
}

// Moves the point alone; call PointsWereChanged after the last one. The index is not
// range-checked.
void PatchObject::SetPoint(int i, const Point3 &p)
{
	if (i < patch.numVerts)
		patch.verts[i].p = p;
	else
		patch.vecs[i - patch.numVerts].p = p;
}

// Interiors of automatic patches are overwritten here, even if set through SetPoint. The cache is
// dropped last, so the next box is built from the final points.
void PatchObject::PointsWereChanged()
{
	patch.computeInteriors();
	patch.InvalidateGeomCache();
}

void PatchObject::GetDeformBBox(TimeValue, Box3 &box, Matrix3 *tm, BOOL)
{
	box = patch.getBoundingBox(tm);
}

RefTargetHandle PatchObject::Clone(RemapDir &remap)
{
	auto *copy = new PatchObject(*this);
	// Records the pair so that references to the original can be redirected to the copy.
	remap.AddEntry(this, copy);
	return copy;
}

IOResult PatchObject::Save(ISave *save)
{
	return patch.Save(save);
}

IOResult PatchObject::Load(ILoad *load)
{
	return patch.Load(load);
}
