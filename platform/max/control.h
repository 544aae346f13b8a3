/// Controllers: animatables that give a value at any time. Kinds are told by superclass: float, point3,
/// position, rotation, scale and matrix3 (the node transform). The keyed controllers (linear, TCB and Bezier)
/// expose their keys through the key control interface (`I_KEYCONTROL`) and evaluate them as the host does; the
/// PRS controller combines a position, a rotation and a scale controller into a node transform.
///
/// Values passed through the untyped `GetValue`/`SetValue`: float for float controllers, `Point3` for point3 and
/// position, `Quat` for rotation, `ScaleValue` for scale, `Matrix3` for matrix3. With `CTRL_RELATIVE` a position,
/// rotation, scale or matrix3 controller receives the parent's `Matrix3` and applies itself before it
/// (result = own * parent, row vectors); a float or point3 controller adds its value.
#pragma once

#include "platform/max/animatable.h"
#include "platform/max/maths.h"

enum GetSetMethod
{
	CTRL_ABSOLUTE = 0,
	CTRL_RELATIVE = 1,
};

// Out-of-range types, before and after the keys.
constexpr int ORT_BEFORE = 1;
constexpr int ORT_AFTER = 2;
constexpr int ORT_CONSTANT = 1;
constexpr int ORT_CYCLE = 2;
constexpr int ORT_LOOP = 3;
constexpr int ORT_OSCILLATE = 4;
constexpr int ORT_LINEAR = 5;
constexpr int ORT_IDENTITY = 6;
constexpr int ORT_RELATIVE_REPEAT = 7;

// Inheritance flags: a set bit is a part of the parent's transform that the node does not take over.
constexpr DWORD INHERIT_POS_X = 1 << 0;
constexpr DWORD INHERIT_POS_Y = 1 << 1;
constexpr DWORD INHERIT_POS_Z = 1 << 2;
constexpr DWORD INHERIT_ROT_X = 1 << 3;
constexpr DWORD INHERIT_ROT_Y = 1 << 4;
constexpr DWORD INHERIT_ROT_Z = 1 << 5;
constexpr DWORD INHERIT_SCL_X = 1 << 6;
constexpr DWORD INHERIT_SCL_Y = 1 << 7;
constexpr DWORD INHERIT_SCL_Z = 1 << 8;

class Control : public ReferenceTarget
{
public:
	virtual void GetValue(TimeValue t, void *val, Interval &valid, GetSetMethod method = CTRL_ABSOLUTE) = 0;
	virtual void SetValue(TimeValue t, void *val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) = 0;

	// Sub-controllers of a transform controller; null when it has none of that kind.
	virtual Control *GetPositionController() { return nullptr; }
	virtual Control *GetRotationController() { return nullptr; }
	virtual Control *GetScaleController() { return nullptr; }
	virtual Control *GetRollController() { return nullptr; }
	virtual BOOL SetPositionController(Control *) { return FALSE; }
	virtual BOOL SetRotationController(Control *) { return FALSE; }
	virtual BOOL SetScaleController(Control *) { return FALSE; }

	/// The out-of-range type before (`ORT_BEFORE`) or after (`ORT_AFTER`) the keys; constant at first.
	virtual int GetORT(int type) { return type == ORT_BEFORE ? _OrtBefore : _OrtAfter; }
	virtual void SetORT(int ort, int type);
	/// Every transform of this host takes over the whole of its parent's, so no bit is ever set.
	virtual DWORD GetInheritanceFlags() { return 0; }
	virtual BOOL IsLeaf() { return TRUE; }
	virtual BOOL IsKeyable() { return FALSE; }
	/// Takes over from's value (a controller replacing another keeps its look).
	virtual void Copy(Control *) {}

	void *GetInterface(ULONG id) override;

private:
	int _OrtBefore = ORT_CONSTANT;
	int _OrtAfter = ORT_CONSTANT;
};

/// A key as the key control interface hands it out: every family starts with these two fields.
class IKey
{
public:
	TimeValue time = 0;
	DWORD flags = 0;
};

// Key flags. Bezier keys hold their in-tangent type in bits 7 to 9 and their out-tangent type in bits 10 to 12.
constexpr DWORD IKEY_SELECTED = 1 << 0;
constexpr DWORD IKEY_FLAGGED = 1 << 13;
constexpr DWORD IKEY_TIME_LOCK = 1 << 14;
constexpr int BEZKEY_SMOOTH = 0;
constexpr int BEZKEY_LINEAR = 1;
constexpr int BEZKEY_STEP = 2;
constexpr int BEZKEY_FAST = 3;
constexpr int BEZKEY_SLOW = 4;
constexpr int BEZKEY_USER = 5;
constexpr int BEZKEY_FLAT = 6;
constexpr DWORD BEZKEY_INTYPESHIFT = 7;
constexpr DWORD BEZKEY_OUTTYPESHIFT = 10;
constexpr DWORD BEZKEY_TYPEMASK = 7;

inline int GetInTanType(DWORD flags)
{
	return int((flags >> BEZKEY_INTYPESHIFT) & BEZKEY_TYPEMASK);
}
inline int GetOutTanType(DWORD flags)
{
	return int((flags >> BEZKEY_OUTTYPESHIFT) & BEZKEY_TYPEMASK);
}
inline void SetInTanType(DWORD &flags, int type)
{
	flags = (flags & ~(BEZKEY_TYPEMASK << BEZKEY_INTYPESHIFT)) | (DWORD(type) << BEZKEY_INTYPESHIFT);
}
inline void SetOutTanType(DWORD &flags, int type)
{
	flags = (flags & ~(BEZKEY_TYPEMASK << BEZKEY_OUTTYPESHIFT)) | (DWORD(type) << BEZKEY_OUTTYPESHIFT);
}

// Linear keys.
class ILinFloatKey : public IKey
{
public:
	float val = 0.0f;
};
class ILinPoint3Key : public IKey
{
public:
	Point3 val;
};
class ILinRotKey : public IKey
{
public:
	Quat val;
};
class ILinScaleKey : public IKey
{
public:
	ScaleValue val;
};

// Bezier keys. Tangents are in value units per tick; the out tangent leaves the key forward in time, the in
// tangent points from the key back toward the previous one (a straight line through the key has in = -out).
class IBezFloatKey : public IKey
{
public:
	float intan = 0.0f, outtan = 0.0f;
	float val = 0.0f;
};
class IBezPoint3Key : public IKey
{
public:
	Point3 intan, outtan;
	Point3 val;
};
class IBezQuatKey : public IKey
{
public:
	Quat val;
};
class IBezScaleKey : public IKey
{
public:
	Point3 intan, outtan;
	ScaleValue val;
};

// TCB keys: tension, continuity and bias from -1 to 1 (0 is neutral), ease in and out from 0 to 1 (the fraction of
// the segment over which the motion slows). A TCB rotation key holds the turn from the previous key, its axis in
// the parent's frame.
class ITCBKey : public IKey
{
public:
	float tens = 0.0f, cont = 0.0f, bias = 0.0f, easeIn = 0.0f, easeOut = 0.0f;
};
class ITCBFloatKey : public ITCBKey
{
public:
	float val = 0.0f;
};
class ITCBPoint3Key : public ITCBKey
{
public:
	Point3 val;
};
class ITCBRotKey : public ITCBKey
{
public:
	AngAxis val;
};
class ITCBScaleKey : public ITCBKey
{
public:
	ScaleValue val;
};

/// Reads and writes the keys of a keyed controller. The key passed must be of the controller's family.
/// `AppendKey` and `SetKey` leave the order to the caller and `SortKeys` restores it, as the host does; evaluation
/// sorts first. Bezier tangents of every type but custom (`BEZKEY_USER`) and step are computed from the neighbours, and
/// `GetKey` hands out the tangents that evaluation uses.
class IKeyControl
{
public:
	virtual ~IKeyControl() = default;
	virtual int GetNumKeys() = 0;
	virtual void SetNumKeys(int n) = 0;
	virtual void GetKey(int i, IKey *key) = 0;
	virtual void SetKey(int i, IKey *key) = 0;
	/// Returns the new key's index.
	virtual int AppendKey(IKey *key) = 0;
	virtual void SortKeys() = 0;
	virtual int GetKeySize() = 0;
};

inline IKeyControl *GetKeyControlInterface(Animatable *anim)
{
	return anim ? static_cast<IKeyControl *>(anim->GetInterface(I_KEYCONTROL)) : nullptr;
}

/// Creates a controller of one of the keyed classes (linear, Bezier or TCB of any kind) or the PRS controller by
/// its class id; null for other classes.
Control *CreateBuiltinController(SClass_ID superClass, Class_ID classId);

// The host's default controllers: Bezier float, point3, position and scale, TCB rotation, PRS transform.
Control *NewDefaultFloatController();
Control *NewDefaultPoint3Controller();
Control *NewDefaultColorController();
Control *NewDefaultPositionController();
Control *NewDefaultRotationController();
Control *NewDefaultScaleController();
Control *NewDefaultMatrix3Controller();
