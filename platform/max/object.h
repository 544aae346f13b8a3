/// The objects a node can hold, and what evaluating one gives.
///
/// An `Object` is the thing at the bottom of a node's modifier stack (a mesh, a shape, a light, a camera, a helper)
/// or the derived object that carries the stack itself. Evaluating an object at a time gives an `ObjectState`,
/// whose object is the result at the top of the stack; it belongs to the object evaluated and stays valid until that
/// object is changed or deleted. Objects convert to other kinds (`CanConvertToType`, `ConvertToType`): when the
/// conversion makes a new object, the caller owns it and deletes it with `DeleteThis`.
#pragma once

#include "platform/max/animatable.h"
#include "platform/max/maths.h"
#include "platform/max/mesh.h"

class INode;
class IObjParam;
class TriObject;
class ViewExp;
class CreateMouseCallBack;

// Mapping kinds of `Object::ApplyUVWMap`.
constexpr int MAP_PLANAR = 0;
constexpr int MAP_CYLINDRICAL = 1;
constexpr int MAP_SPHERICAL = 2;
constexpr int MAP_BALL = 3;
constexpr int MAP_BOX = 4;
constexpr int MAP_FACE = 5;

/// What an object holds, in channels: a modifier names the channels it reads and changes, and the stack shares the
/// channels that nothing changes between the objects that flow up it. Channel n has the bit `chMask[n]`.
using ChannelMask = ULONG;
constexpr ChannelMask TOPO_CHANNEL = 1 << 0;
constexpr ChannelMask GEOM_CHANNEL = 1 << 1;
constexpr ChannelMask TEXMAP_CHANNEL = 1 << 2;
constexpr ChannelMask MTL_CHANNEL = 1 << 3;
constexpr ChannelMask SELECT_CHANNEL = 1 << 4;
constexpr ChannelMask SUBSEL_TYPE_CHANNEL = 1 << 5;
constexpr ChannelMask DISP_ATTRIB_CHANNEL = 1 << 6;
constexpr ChannelMask VERTCOLOR_CHANNEL = 1 << 7;
constexpr ChannelMask GFX_DATA_CHANNEL = 1 << 8;
constexpr ChannelMask DISP_APPROX_CHANNEL = 1 << 9;
constexpr ChannelMask EXTENSION_CHANNEL = 1 << 10;
constexpr ChannelMask ALL_CHANNELS = 0x7FF;
constexpr int NUM_OBJ_CHANS = 11;
constexpr int TOPO_CHAN_NUM = 0;
constexpr int GEOM_CHAN_NUM = 1;
constexpr int TEXMAP_CHAN_NUM = 2;
constexpr int MTL_CHAN_NUM = 3;
constexpr int SELECT_CHAN_NUM = 4;
constexpr int SUBSEL_TYPE_CHAN_NUM = 5;
constexpr int DISP_ATTRIB_CHAN_NUM = 6;
constexpr int VERT_COLOR_CHAN_NUM = 7;
/// The bit of each channel number.
inline constexpr ChannelMask chMask[NUM_OBJ_CHANS] = {
    TOPO_CHANNEL,     GEOM_CHANNEL,        TEXMAP_CHANNEL,      MTL_CHANNEL,
    SELECT_CHANNEL,   SUBSEL_TYPE_CHANNEL, DISP_ATTRIB_CHANNEL, VERTCOLOR_CHANNEL,
    GFX_DATA_CHANNEL, DISP_APPROX_CHANNEL, EXTENSION_CHANNEL,
};
/// Set in the lock bits of an object that a stack holds as its evaluated result.
constexpr ChannelMask OBJECT_LOCKED = 0x08000000;

/// The host's triangle-mesh object class.
inline const Class_ID triObjectClassID(9, 0);
/// Any object whose points a modifier may move.
inline const Class_ID defObjectClassID(0x0AAAA, 0);
/// Any object at all: what a modifier takes that changes nothing but the object's data.
inline const Class_ID objectClassID(0x0BBBB, 0);
/// The derived object that holds a modifier stack.
inline const Class_ID derivObjClassID(0x0D3D5F0A, 0x7E9A4B21);

class Object;

class ObjectState
{
public:
	ObjectState() = default;
	explicit ObjectState(Object *object) : obj(object) {}

	Object *obj = nullptr;
	/// Narrowed by every step of the evaluation.
	Interval validity = FOREVER;

	Interval Validity(TimeValue) const { return validity; }
};

/// Moves points: a modifier hands one to `Object::Deform`, which passes every point of the object through it.
class Deformer
{
public:
	virtual ~Deformer() = default;
	virtual Point3 Map(int i, Point3 p) = 0;
};

class BaseObject : public ReferenceTarget
{
public:
	/// The name the object gives new nodes and lists.
	virtual const TCHAR *GetObjectName() { return ""; }
	virtual void InitNodeName(MSTR &s) { s = GetObjectName(); }

	/// The command panel opens on the object or modifier: it adds its rollup pages here, prev being the one whose
	/// panel was open before, and takes them away in EndEditParams.
	virtual void BeginEditParams(IObjParam *, ULONG, Animatable *) {}
	virtual void EndEditParams(IObjParam *, ULONG, Animatable *) {}

	/// Draws the object of the node at t into the viewport's graphics window; flags are `USE_DAMAGE_RECT` and
	/// `DISP_SHOWSUBOBJECT`. An object that shows nothing draws nothing.
	virtual int Display(TimeValue, INode *, ViewExp *, int) { return 0; }
	/// What the mouse does while an object of this class is created; null for objects not made by mouse.
	virtual CreateMouseCallBack *GetCreateMouseCallBack() { return nullptr; }
};

class Object : public BaseObject
{
public:
	/// The object at t. A plain object answers itself, brought up to date for t.
	virtual ObjectState Eval(TimeValue t);
	virtual Interval ObjectValidity(TimeValue t) { return Interval(t, t); }

	/// 1 when ConvertToType can make an object of that class; every object converts to its own class.
	virtual int CanConvertToType(Class_ID obtype);
	/// This object when it is already of that class, else a new object (the caller's) or null.
	virtual Object *ConvertToType(TimeValue t, Class_ID obtype);

	// Points, for modifiers that deform.
	virtual int IsDeformable() { return 0; }
	virtual int NumPoints() { return 0; }
	virtual Point3 GetPoint(int) { return Point3(); }
	virtual void SetPoint(int, const Point3 &) {}
	virtual void PointsWereChanged() {}
	/// Passes every point through the deformer.
	virtual void Deform(Deformer *deformer, int useSel = 0);
	/// Gives map channel `channel` the coordinates of a mapping kind (`MAP_PLANAR`, ...) through the gizmo
	/// transform tm; objects without map channels take none.
	virtual void ApplyUVWMap(int, float, float, float, int, int, int, int, const Matrix3 &, int = 1) {}

	/// The box of the object in its own space at t.
	virtual void GetDeformBBox(TimeValue t, Box3 &box, Matrix3 *tm = nullptr, BOOL useSel = FALSE);

	/// The object at the bottom of a modifier stack: itself, unless it is a derived object.
	virtual Object *FindBaseObject() { return this; }

	// The channel pipeline. A shallow copy shares the data of the channels it was made with; the stack locks the
	// channels it shares, so that only their owner frees them, and gives a copy data of its own (NewAndCopyChannels)
	// before a modifier changes a channel. Objects without channels of their own copy whole and ignore the rest.
	virtual Interval ChannelValidity(TimeValue, int) { return FOREVER; }
	virtual void SetChannelValidity(int, Interval) {}
	virtual void InvalidateChannels(ChannelMask) {}
	/// A new object (the caller's) that shares the channels with this one; by default a whole copy.
	virtual Object *MakeShallowCopy(ChannelMask channels);
	/// Makes the channels of this object share those of from.
	virtual void ShallowCopy(Object *, ChannelMask) {}
	/// Gives the channels data of their own, copied from what they share.
	virtual void NewAndCopyChannels(ChannelMask) {}
	/// Frees the data of the channels that are not locked.
	virtual void FreeChannels(ChannelMask, int = 1) {}
	ChannelMask GetChannelLocks() const { return _ChannelLocks; }
	void SetChannelLocks(ChannelMask locks) { _ChannelLocks = locks; }
	void LockChannels(ChannelMask channels) { _ChannelLocks |= channels; }
	void UnlockChannels(ChannelMask channels) { _ChannelLocks &= ~channels; }
	void LockObject() { _ChannelLocks |= OBJECT_LOCKED; }
	void UnlockObject() { _ChannelLocks &= ~OBJECT_LOCKED; }
	BOOL IsObjectLocked() const { return (_ChannelLocks & OBJECT_LOCKED) != 0; }

	/// The classes a stack may collapse this object to, with their names: a triangle mesh when it converts to one.
	virtual void GetCollapseTypes(Tab<Class_ID> &clist, Tab<TSTR *> &nlist);
	virtual BOOL IsParticleSystem() { return FALSE; }
	virtual BOOL IsShapeObject() { return FALSE; }

private:
	ChannelMask _ChannelLocks = 0;
};

class GeomObject : public Object
{
public:
	SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
	/// The mesh to render at t; needDelete tells whether the caller must delete it.
	virtual Mesh *GetRenderMesh(TimeValue t, INode *node, BOOL &needDelete);
};

/// A geometric object that holds its mesh.
class TriObject : public GeomObject
{
public:
	TriObject();
	~TriObject() override;

	Class_ID ClassID() override { return triObjectClassID; }
	void GetClassName(MSTR &s) override { s = "TriObject"; }
	const TCHAR *GetObjectName() override { return "Mesh"; }

	Mesh &GetMesh() { return mesh; }

	ObjectState Eval(TimeValue t) override;
	Interval ObjectValidity(TimeValue) override { return FOREVER; }
	/// The topology and geometry channels hold the interval they were given (forever at first); the others are
	/// always valid.
	Interval ChannelValidity(TimeValue t, int nchan) override;
	void SetChannelValidity(int nchan, Interval v) override;
	int CanConvertToType(Class_ID obtype) override;
	Object *ConvertToType(TimeValue t, Class_ID obtype) override;

	int IsDeformable() override { return 1; }
	int NumPoints() override;
	Point3 GetPoint(int i) override;
	void SetPoint(int i, const Point3 &p) override;
	void PointsWereChanged() override;
	void GetDeformBBox(TimeValue t, Box3 &box, Matrix3 *tm = nullptr, BOOL useSel = FALSE) override;
	Mesh *GetRenderMesh(TimeValue t, INode *node, BOOL &needDelete) override;

	RefTargetHandle Clone(RemapDir &remap) override;
	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;

	Mesh mesh;

private:
	Interval _TopoValid = FOREVER;
	Interval _GeomValid = FOREVER;
};

/// A new, empty triangle object; the caller owns it.
TriObject *CreateNewTriObject();

/// The triangle mesh of an object at t: the object itself when it is one, or a converted copy; copy tells which.
/// Null when the object cannot become a triangle mesh.
TriObject *GetTriObjectFromObject(Object *object, TimeValue t, bool &copy);
