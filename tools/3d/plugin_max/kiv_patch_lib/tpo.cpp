/*
 * Implements the Max geometry object that pairs a patch mesh with a tile and binding record,
 * tpatch. The record may be null, and then display, conversion and rendering fall back to
 * PatchObject. In the pipeline the record travels with the topology channel: a shallow copy shares
 * the pointer, NewAndCopyChannels gives the object a record of its own, and FreeChannels deletes
 * an owned one. Validity is kept as intervals for four channels and as single bits for the others.
 * Save and Load must keep the same order of record, patch mesh and display mesh.
 */
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

#include "platform/max/chunk_io.h"
#include "platform/max/inode.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"

using KV3D::CTiledPatchMesh;

namespace
{

/// The chunk of the record, before the patch mesh and the display mesh.
constexpr USHORT RecordChunk = 2301;
/// The channels that `Clone` copies from the patch mesh.
constexpr ChannelMask CloneChannels = 0x800027FF;

// Descriptor through which Max creates the object, for instance when loading a scene. IsPublic
// returning 0 keeps the class out of the Create panel.
class TPOClassDesc : public ClassDesc
{
public:
	int IsPublic() override { return 0; }
	void *Create(BOOL) override { return new TPO; }
	const TCHAR *ClassName() override { return "TrePatch"; }
	SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
	Class_ID ClassID() override { return TPO_CLASS_ID; }
	const TCHAR *Category() override { return "Trelk Tools"; }
};

TPOClassDesc tpoDesc;
TPOCreateCallBack createCallBack;

} // namespace

ClassDesc *GetTPODesc()
{
	return &tpoDesc;
}

// The base is constructed first, so patch is already filled when its counts and hooks are read for
// the record.
TPO::TPO(PatchObject &from) : PatchObject(from), tpatch(new CTiledPatchMesh(&patch)) {}

TPO::~TPO()
{
	// After a shallow copy the record may belong to another object.
	if (ownsRecord())
		delete tpatch;
}

IOResult TPO::Save(ISave *save)
{
	// An object made by mouse has no record yet: it saves an empty one, as a load would give it.
	CTiledPatchMesh empty;
	CTiledPatchMesh &record = tpatch ? *tpatch : empty;
	save->BeginChunk(RecordChunk);
	// A kind tag: Load reads the record that follows just when this is 0.
	writeValue(save, uint32_t(0));
	record.save(save);
	save->EndChunk();
	patch.Save(save);
	record._DisplayMesh.Save(save);
	return IO_OK;
}

IOResult TPO::Load(ILoad *load)
{
	// Needed even if the file holds no record, because the display mesh is loaded into it.
	if (!tpatch)
		tpatch = new CTiledPatchMesh;
	IOResult result = IO_OK;
	bool recordRead = false;
	if (load->OpenChunk() == IO_OK)
	{
		if (load->CurChunkID() == RecordChunk)
		{
			uint32_t kind = 1;
			if (!readValue(load, kind))
				result = IO_ERROR;
			else if (kind == 0)
			{
				result = tpatch->load(load);
				// Set even when the record fails to load; the error travels in result.
				recordRead = true;
			}
		}
		// Closing also skips what was left unread, such as a record of another kind.
		load->CloseChunk();
	}
	const IOResult meshResult = patch.Load(load);
	const IOResult displayResult = tpatch->_DisplayMesh.Load(load);
	if (!recordRead)
	{
		// The display indexes the record by patch and vertex: give a record-less mesh default tiles.
		tpatch->setUIPatchCount(patch.getNumPatches());
		tpatch->setUIVertexCount(patch.getNumVerts());
	}
	// Both meshes are read whatever happened before, and the first error in the order record,
	// patch mesh, display mesh is returned.
	if (result == IO_OK)
		result = meshResult;
	if (result == IO_OK)
		result = displayResult;
	return result;
}

RefTargetHandle TPO::Clone(RemapDir &remap)
{
	auto *copy = new TPO;
	// An object made by mouse has no record to copy.
	if (tpatch)
	{
		// The clone gets a record object of its own, unlike ShallowCopy, which shares the pointer.
		copy->tpatch = new CTiledPatchMesh(*tpatch);
		copy->tpatch->_SelLevel = 0;
		copy->tpatch->invalidateChannels(0xFF);
	}
	copy->patch.DeepCopy(&patch, CloneChannels);
	copy->patch.SetShowInterior(patch.GetShowInterior());
	remap.AddEntry(this, copy);
	return copy;
}

int TPO::Display(TimeValue t, INode *inode, ViewExp *vpt, int flags)
{
	// Tile display replaces the base drawing. Otherwise the base draws first and, on a selected
	// node, the bound vertices are marked over it.
	if (tpatch && tpatch->_TileDisplay)
		return tpatch->display(t, inode, vpt, flags, patch);
	const int result = PatchObject::Display(t, inode, vpt, flags);
	if (tpatch && inode->Selected())
		tpatch->markBoundVertices(vpt->getGW(), patch);
	return result;
}

CreateMouseCallBack *TPO::GetCreateMouseCallBack()
{
	// One callback object serves all instances, so it is pointed at the object now being created.
	createCallBack.ob = this;
	return &createCallBack;
}

int TPOCreateCallBack::proc(ViewExp *vpt, int msg, int point, int, IPoint2 m, Matrix3 &mat)
{
	if (msg == MOUSE_ABORT)
		return CREATE_ABORT;
	// While point is 0, moves and clicks alike snap the position in 3D and make it the translation
	// of mat.
	if ((msg == MOUSE_POINT || msg == MOUSE_MOVE) && point == 0)
	{
		sp0 = m;
		p0 = vpt->SnapPoint(m, m, nullptr, SNAP_IN_3D);
		mat.SetTrans(p0);
	}
	return CREATE_CONTINUE;
}

void TPO::PointsWereChanged()
{
	PatchObject::PointsWereChanged();
	// Moved points change where bound vertices belong but not which edges meet there, so the
	// vector indices stay valid.
	if (tpatch)
		tpatch->ValidBindingPos = NEVER;
}

int TPO::CanConvertToType(Class_ID obtype)
{
	return obtype == TPO_CLASS_ID || obtype == defObjectClassID || obtype == triObjectClassID ? 1 : 0;
}

// Gives this object for its own and the generic type, a new one for the triangle type and null for
// others. A caller that receives a different object has to dispose of it.
Object *TPO::ConvertToType(TimeValue t, Class_ID obtype)
{
	if (obtype == TPO_CLASS_ID || obtype == defObjectClassID)
		return this;
	if (obtype != triObjectClassID)
		return nullptr;
	if (!tpatch)
		return PatchObject::ConvertToType(t, obtype);
	TriObject *tri = CreateNewTriObject();
	tpatch->invalidateChannels(0x57);
	tpatch->buildDisplayMesh(t, patch, &tri->GetMesh());
	// Intersects the channels that are valid at t; one that is not would make the result empty and
	// is left out. With topology and mapping FOREVER, geometry 0 to 100, selection NEVER and t =
	// 50, the mesh is valid from 0 to 100.
	Interval valid = FOREVER;
	for (const Interval &channel : {_TopoValidity, _GeomValidity, _TexmapValidity, _SelectValidity})
		if (channel.InInterval(t))
			valid &= channel;
	tri->SetChannelValidity(TOPO_CHAN_NUM, valid);
	tri->SetChannelValidity(GEOM_CHAN_NUM, valid);
	return tri;
}

Mesh *TPO::GetRenderMesh(TimeValue t, INode *node, BOOL &needDelete)
{
	if (!tpatch)
		return PatchObject::GetRenderMesh(t, node, needDelete);
	auto *mesh = new Mesh;
	tpatch->buildDisplayMesh(t, patch, mesh);
	// The mesh was built for this call alone, so its ownership passes to the caller.
	needDelete = TRUE;
	return mesh;
}

void TPO::GetCollapseTypes(Tab<Class_ID> &clist, Tab<TSTR *> &nlist)
{
	Object::GetCollapseTypes(clist, nlist);
	Class_ID id = TPO_CLASS_ID;
	// The table stores the pointer, so the string has to outlive this function.
	auto *name = new TSTR("Trelk Patch Mesh");
	clist.Append(1, &id);
	nlist.Append(1, &name);
}

Interval TPO::ChannelValidity(TimeValue, int nchan)
{
	switch (nchan)
	{
	case TOPO_CHAN_NUM: return _TopoValidity;
	case GEOM_CHAN_NUM: return _GeomValidity;
	case TEXMAP_CHAN_NUM: return _TexmapValidity;
	case SELECT_CHAN_NUM: return _SelectValidity;
	// The other channels have one bit each, meaning valid at any time or not at all; an index out
	// of range gives NEVER.
	default: return nchan >= 0 && nchan < NUM_OBJ_CHANS && (_ValidBits & chMask[nchan]) ? FOREVER : NEVER;
	}
}

void TPO::SetChannelValidity(int nchan, Interval v)
{
	switch (nchan)
	{
	case TOPO_CHAN_NUM: _TopoValidity = v; break;
	case GEOM_CHAN_NUM: _GeomValidity = v; break;
	case TEXMAP_CHAN_NUM: _TexmapValidity = v; break;
	case SELECT_CHAN_NUM: _SelectValidity = v; break;
	default:
		// A bit cannot hold an interval: setting 0 to 10 reads back as FOREVER, and an empty
		// interval clears the bit.
		if (nchan >= 0 && nchan < NUM_OBJ_CHANS)
			_ValidBits = v.Empty() ? _ValidBits & ~chMask[nchan] : _ValidBits | chMask[nchan];
	}
}

void TPO::InvalidateChannels(ChannelMask channels)
{
	if (tpatch)
		tpatch->invalidateChannels(channels);
	for (int n = 0; n < NUM_OBJ_CHANS; ++n)
		if (channels & chMask[n])
			SetChannelValidity(n, NEVER);
}

Interval TPO::ObjectValidity(TimeValue)
{
	Interval valid = FOREVER;
	valid &= _GeomValidity;
	valid &= _TopoValidity;
	valid &= _TexmapValidity;
	valid &= _SelectValidity;
	// These two channels have no interval, so a cleared bit in either makes the whole object
	// invalid.
	if (!(_ValidBits & chMask[SUBSEL_TYPE_CHAN_NUM]) || !(_ValidBits & chMask[DISP_ATTRIB_CHAN_NUM]))
		valid = NEVER;
	return valid;
}

Object *TPO::MakeShallowCopy(ChannelMask channels)
{
	auto *copy = static_cast<TPO *>(tpoDesc.Create(FALSE));
	copy->ShallowCopy(this, channels);
	return copy;
}

void TPO::ShallowCopy(Object *fromOb, ChannelMask channels)
{
	// fromOb must be a TPO, as the cast does not check it.
	auto *from = static_cast<TPO *>(fromOb);
	if (channels & TOPO_CHANNEL)
	{
		// A record of our own would be lost once we share the other's.
		if (tpatch != from->tpatch && ownsRecord())
			delete tpatch;
		tpatch = from->tpatch;
	}
	patch.ShallowCopy(&from->patch, channels);
	copyValidity(from, channels);
}

void TPO::copyValidity(TPO *from, ChannelMask channels)
{
	if (channels & GEOM_CHANNEL)
		_GeomValidity = from->_GeomValidity;
	if (channels & TOPO_CHANNEL)
		_TopoValidity = from->_TopoValidity;
	if (channels & TEXMAP_CHANNEL)
		_TexmapValidity = from->_TexmapValidity;
	if (channels & SELECT_CHANNEL)
		_SelectValidity = from->_SelectValidity;
	// Bits inside channels come from the source, the others stay. With own bits 0110, source bits
	// 1011 and channels 0011 the result is 0111.
	_ValidBits = (from->_ValidBits & channels) | (_ValidBits & ~channels);
}

void TPO::FreeChannels(ChannelMask channels, int zeroOthers)
{
	if ((channels & TOPO_CHANNEL) && ownsRecord())
	{
		delete tpatch;
		// Keeps the destructor from deleting the record again and sends later calls down the path
		// without one.
		tpatch = nullptr;
	}
	PatchObject::FreeChannels(channels, zeroOthers);
}

void TPO::NewAndCopyChannels(ChannelMask channels)
{
	// The old record is replaced without being deleted, since after a shallow copy it still
	// belongs to the object it came from.
	if ((channels & TOPO_CHANNEL) && tpatch)
		tpatch = new CTiledPatchMesh(*tpatch);
	PatchObject::NewAndCopyChannels(channels);
}
