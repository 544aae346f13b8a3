/// The host's patch object: a geometric object that holds a patch mesh and tells, channel by channel, how long its
/// data holds. It evaluates to itself, deforms through its vertices and vectors, and converts to a triangle mesh
/// of its patches tessellated by its mesh steps (a new object, the caller's).
///
/// Animated points have controllers: once one is assigned, `vertCont` and `vecCont` hold a point3 controller or
/// null for every vertex and vector, and evaluating the object moves each animated point to its controller's
/// value. The references are the master point controller (0, which this host never makes, so the slot stays
/// empty), then the vertex controllers, then the vector controllers.
#pragma once

#include "platform/max/control.h"
#include "platform/max/object.h"
#include "platform/max/patch_mesh.h"

constexpr ulong PATCHOBJ_CLASS_ID = 0x00001030;
/// Parametric flat grids of quad patches.
constexpr ulong PATCHGRID_CLASS_ID = 0x00001070;

// The editing interfaces that a patch object offers beside its data; this host holds no editing panel that
// reaches them, so they carry nothing of their own.
class IPatchOps
{
public:
	virtual ~IPatchOps() = default;
};
class IPatchSelect
{
public:
	virtual ~IPatchSelect() = default;
};
class IPatchSelectData
{
public:
	virtual ~IPatchSelectData() = default;
};
class ISubMtlAPI
{
public:
	virtual ~ISubMtlAPI() = default;
};

/// The settings of the dialog that asks how materials combine when objects are attached.
class AttachMatDlgUser
{
public:
	virtual ~AttachMatDlgUser() = default;
	virtual int GetAttachMat() = 0;
	virtual BOOL GetCondenseMat() = 0;
	virtual void SetAttachMat(int value) = 0;
	virtual void SetCondenseMat(BOOL sw) = 0;
};

class PatchObject : public GeomObject
{
public:
	PatchObject();
	/// A copy with patch data of its own.
	PatchObject(PatchObject &from);
	~PatchObject() override;

	Class_ID ClassID() override { return Class_ID(PATCHOBJ_CLASS_ID, 0); }
	void GetClassName(MSTR &s) override { s = "Editable Patch"; }
	const TCHAR *GetObjectName() override { return "Patch"; }

	/// Moves the animated points to their controllers' values at t.
	ObjectState Eval(TimeValue t) override;
	Interval ObjectValidity(TimeValue t) override;
	/// Draws the patch mesh in the node's object space with the node's materials.
	int Display(TimeValue t, INode *inode, ViewExp *vpt, int flags) override;
	void ApplyUVWMap(int type, float utile, float vtile, float wtile, int uflip, int vflip, int wflip, int cap,
	                 const Matrix3 &tm, int channel = 1) override;
	int CanConvertToType(Class_ID obtype) override;
	Object *ConvertToType(TimeValue t, Class_ID obtype) override;
	Mesh *GetRenderMesh(TimeValue t, INode *node, BOOL &needDelete) override;

	// The channels: topology, geometry, texture map and selection hold intervals, the others a bit each.
	Interval ChannelValidity(TimeValue t, int nchan) override;
	void SetChannelValidity(int nchan, Interval v) override;
	void InvalidateChannels(ChannelMask channels) override;
	Object *MakeShallowCopy(ChannelMask channels) override;
	void ShallowCopy(Object *fromOb, ChannelMask channels) override;
	void NewAndCopyChannels(ChannelMask channels) override;
	void FreeChannels(ChannelMask channels, int zeroOthers = 1) override;

	// Points: the vertices, then the vectors.
	int IsDeformable() override { return 1; }
	int NumPoints() override;
	Point3 GetPoint(int i) override;
	void SetPoint(int i, const Point3 &p) override;
	void PointsWereChanged() override;
	void GetDeformBBox(TimeValue t, Box3 &box, Matrix3 *tm = nullptr, BOOL useSel = FALSE) override;

	void SetMeshSteps(int steps) { patch.SetMeshSteps(steps); }
	int GetMeshSteps() const { return patch.GetMeshSteps(); }

	RefTargetHandle Clone(RemapDir &remap) override;
	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;

	int NumRefs() override { return 1 + vertCont.Count() + vecCont.Count(); }
	RefTargetHandle GetReference(int i) override;
	/// Animates point subAnim (the vertices, then the vectors, as `GetPoint` numbers them) by a point3
	/// controller, or stops animating it when control is null.
	void AssignController(Animatable *control, int subAnim);

	PatchMesh patch;
	Tab<Control *> vertCont;
	Tab<Control *> vecCont;

protected:
	void SetReference(int i, RefTargetHandle target) override;

	/// Takes over the validity of the given channels from another patch object.
	void copyValidity(PatchObject *from, ChannelMask channels);

	Interval _TopoValid = FOREVER;
	Interval _GeomValid = FOREVER;
	Interval _TexmapValid = FOREVER;
	Interval _SelectValid = FOREVER;
	DWORD _ValidBits = 0xFFFFFFFF;
};

PatchObject *CreateNewPatchObject();
