/// The terrain patch object: a host patch object that carries a tiled patch mesh record beside its patch mesh. The
/// converter makes them, the painter paints their tiles and colours, and the exporter turns them into zones.
///
/// The record follows the topology channel: shallow copies share it, `NewAndCopyChannels` gives the object its own
/// copy, and `FreeChannels` of the topology channel and the destructor destroy it, unless the topology channel is
/// locked, in which case another object holds it.
#pragma once

#include "platform/max/class_desc.h"
#include "platform/max/command_mode.h"
#include "platform/max/patch_object.h"

namespace KV3D
{
class CTiledPatchMesh;
}

/// The terrain patch object's class id.
inline const Class_ID TPO_CLASS_ID(0x368C679F, 0x711C22EE);

class TPO : public PatchObject,
            public IPatchOps,
            public IPatchSelect,
            public IPatchSelectData,
            public ISubMtlAPI,
            public AttachMatDlgUser
{
public:
	/// An object with no record: the converter or `Load` attaches one.
	TPO() = default;
	/// A copy of a host patch object, with a new record built from its patch mesh.
	explicit TPO(PatchObject &from);
	~TPO() override;

	void GetClassName(MSTR &s) override { s = "Trelk Patch Object"; }
	Class_ID ClassID() override { return TPO_CLASS_ID; }
	SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
	const TCHAR *GetObjectName() override { return "Trelk Patch Object"; }
	void InitNodeName(MSTR &s) override { s = "Trelk Patch Object"; }

	void FreeCaches() { patch.InvalidateGeomCache(); }
	/// The object adds no panel of its own; it keeps the host's interface while it is edited.
	void BeginEditParams(IObjParam *ip, ULONG, Animatable *) override { editInterface = ip; }
	void EndEditParams(IObjParam *, ULONG, Animatable *) override { editInterface = nullptr; }
	IOResult Save(ISave *save) override;
	/// Reads the record chunk, then the patch mesh and the display mesh; the first error met is the result.
	IOResult Load(ILoad *load) override;
	RefTargetHandle Clone(RemapDir &remap) override;
	int NumRefs() override { return 1 + vertCont.Count() + vecCont.Count(); }

	/// The tiled display mesh when the record asks for it, else the host's patch display with the bound vertices
	/// of a selected node marked in black. An object without a record draws as a host patch object.
	int Display(TimeValue t, INode *inode, ViewExp *vpt, int flags) override;
	/// The creation callback, taking this object.
	CreateMouseCallBack *GetCreateMouseCallBack() override;

	ObjectState Eval(TimeValue) override { return ObjectState(this); }
	/// The bound vertices are moved again at the next use.
	void PointsWereChanged() override;
	void ApplyUVWMap(int type, float utile, float vtile, float wtile, int uflip, int vflip, int wflip, int cap,
	                 const Matrix3 &tm, int channel = 1) override
	{
		patch.ApplyUVWMap(type, utile, vtile, wtile, uflip, vflip, wflip, cap, tm, channel);
	}

	int CanConvertToType(Class_ID obtype) override;
	/// Itself for its own class and the default object class; for the triangle object class a new object (the
	/// caller's) holding the display mesh; null otherwise.
	Object *ConvertToType(TimeValue t, Class_ID obtype) override;
	/// A new mesh, the caller's, built as the display mesh at t.
	Mesh *GetRenderMesh(TimeValue t, INode *node, BOOL &needDelete) override;
	void GetCollapseTypes(Tab<Class_ID> &clist, Tab<TSTR *> &nlist) override;

	Interval ChannelValidity(TimeValue t, int nchan) override;
	void SetChannelValidity(int nchan, Interval v) override;
	void InvalidateChannels(ChannelMask channels) override;
	Interval ObjectValidity(TimeValue t) override;
	Object *MakeShallowCopy(ChannelMask channels) override;
	void ShallowCopy(Object *fromOb, ChannelMask channels) override;
	void FreeChannels(ChannelMask channels, int zeroOthers = 1) override;
	void NewAndCopyChannels(ChannelMask channels) override;

	// The settings of the attach-material dialog, shared by every terrain patch object.
	int GetAttachMat() override { return attachMat; }
	BOOL GetCondenseMat() override { return condenseMat; }
	void SetAttachMat(int value) override { attachMat = value; }
	void SetCondenseMat(BOOL sw) override { condenseMat = sw; }

	/// The record; owned by this object unless its topology channel is locked.
	KV3D::CTiledPatchMesh *tpatch = nullptr;

	/// The host's interface while a terrain patch object is being edited.
	static inline IObjParam *editInterface = nullptr;
	static inline int attachMat = 0;
	static inline BOOL condenseMat = 0;

private:
	/// Takes over the validity of the given channel bits from another terrain patch object.
	void copyValidity(TPO *from, ChannelMask channels);
	[[nodiscard]] bool ownsRecord() const { return !(GetChannelLocks() & TOPO_CHANNEL); }

	Interval _TopoValidity = FOREVER;
	Interval _GeomValidity = FOREVER;
	Interval _SelectValidity = FOREVER;
	Interval _TexmapValidity = FOREVER;
	uint32_t _ValidBits = 0xFFFFFFFF;
};

/// The descriptor of the terrain patch object class: not public, made with no record.
ClassDesc *GetTPODesc();

/// Creation by mouse: the first point, snapped, places the object; the callback never ends the creation itself.
class TPOCreateCallBack : public CreateMouseCallBack
{
public:
	int proc(ViewExp *vpt, int msg, int point, int flags, IPoint2 m, Matrix3 &mat) override;

	TPO *ob = nullptr;
	/// The first point in the window, as clicked, and in the construction plane, snapped.
	IPoint2 sp0;
	Point3 p0;
};
