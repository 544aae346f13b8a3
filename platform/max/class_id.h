/// Class identifiers of the host: a class is named by its superclass (`SClass_ID`) and a two-part `Class_ID`.
#pragma once

#include "platform/max/max_types.h"

using SClass_ID = ulong;

// The class directory keeps one descriptor for each pair of superclass and id, so the same id may
// be used again under another superclass.
class Class_ID
{
public:
	Class_ID() = default;
	Class_ID(ulong a, ulong b) : _A(a), _B(b) {}

	ulong PartA() const { return _A; }
	ulong PartB() const { return _B; }
	void SetPartA(ulong a) { _A = a; }
	void SetPartB(ulong b) { _B = b; }
	bool operator==(const Class_ID &c) const { return _A == c._A && _B == c._B; }
	bool operator!=(const Class_ID &c) const { return !(*this == c); }
	// Orders by the first part and uses the second only on a tie: (1, 9) < (2, 0) and (2, 0) < (2,
	// 5). It agrees with `==`, so ids can serve as keys of ordered containers.
	bool operator<(const Class_ID &c) const { return _A < c._A || (_A == c._A && _B < c._B); }

private:
	// A default id is (0xFFFFFFFF, 0xFFFFFFFF), not (0, 0), so zero parts are an ordinary value;
	// two default ids compare equal.
	ulong _A = 0xFFFFFFFF;
	ulong _B = 0xFFFFFFFF;
};

// Superclasses.
constexpr SClass_ID GEN_DERIVOB_CLASS_ID = 0x0002;
// Same value as `GEN_DERIVOB_CLASS_ID`, so a comparison cannot tell the two apart and a switch
// cannot have a case for both.
constexpr SClass_ID DERIVOB_CLASS_ID = 0x0002;
constexpr SClass_ID WSM_DERIVOB_CLASS_ID = 0x0003;
constexpr SClass_ID BASENODE_CLASS_ID = 0x0001;
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x0010;
// Shared by the free and target cameras, which the directory tells apart by class id.
constexpr SClass_ID CAMERA_CLASS_ID = 0x0020;
constexpr SClass_ID LIGHT_CLASS_ID = 0x0030;
constexpr SClass_ID SHAPE_CLASS_ID = 0x0040;
constexpr SClass_ID HELPER_CLASS_ID = 0x0050;
constexpr SClass_ID SYSTEM_CLASS_ID = 0x0060;
constexpr SClass_ID REF_MAKER_CLASS_ID = 0x0100;
constexpr SClass_ID REF_TARGET_CLASS_ID = 0x0101;
constexpr SClass_ID OSM_CLASS_ID = 0x0810;
constexpr SClass_ID WSM_CLASS_ID = 0x0820;
constexpr SClass_ID WSM_OBJECT_CLASS_ID = 0x0830;
constexpr SClass_ID SCENE_IMPORT_CLASS_ID = 0x0A10;
constexpr SClass_ID SCENE_EXPORT_CLASS_ID = 0x0A20;
constexpr SClass_ID MATERIAL_CLASS_ID = 0x0C00;
constexpr SClass_ID TEXMAP_CLASS_ID = 0x0C10;
constexpr SClass_ID UTILITY_CLASS_ID = 0x1020;
constexpr SClass_ID CTRL_SHORT_CLASS_ID = 0x9000;
constexpr SClass_ID CTRL_INTEGER_CLASS_ID = 0x9001;
constexpr SClass_ID CTRL_FLOAT_CLASS_ID = 0x9003;
constexpr SClass_ID CTRL_POINT2_CLASS_ID = 0x9004;
constexpr SClass_ID CTRL_POINT3_CLASS_ID = 0x9005;
// Superclass of the position/rotation/scale controller, whose value is a whole `Matrix3`.
constexpr SClass_ID CTRL_MATRIX3_CLASS_ID = 0x9008;
// The setters of the transform controller accept only this superclass for position, and the next
// two for rotation and scale.
constexpr SClass_ID CTRL_POSITION_CLASS_ID = 0x900B;
constexpr SClass_ID CTRL_ROTATION_CLASS_ID = 0x900C;
constexpr SClass_ID CTRL_SCALE_CLASS_ID = 0x900D;
constexpr SClass_ID CTRL_MORPH_CLASS_ID = 0x9010;
constexpr SClass_ID PARAMETER_BLOCK_CLASS_ID = 0x0008;
constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x0082;

// Controller classes (second part 0).
constexpr ulong LININTERP_FLOAT_CLASS_ID = 0x2001;
constexpr ulong LININTERP_POSITION_CLASS_ID = 0x2002;
constexpr ulong LININTERP_ROTATION_CLASS_ID = 0x2003;
constexpr ulong LININTERP_SCALE_CLASS_ID = 0x2004;
constexpr ulong PRS_CONTROL_CLASS_ID = 0x2005;
constexpr ulong HYBRIDINTERP_FLOAT_CLASS_ID = 0x2007;
constexpr ulong HYBRIDINTERP_POSITION_CLASS_ID = 0x2008;
constexpr ulong HYBRIDINTERP_ROTATION_CLASS_ID = 0x2009;
constexpr ulong HYBRIDINTERP_POINT3_CLASS_ID = 0x200A;
// Does not follow on from 0x200A, so an id cannot be worked out from its neighbour's.
constexpr ulong HYBRIDINTERP_SCALE_CLASS_ID = 0x2010;
constexpr ulong TCBINTERP_FLOAT_CLASS_ID = 0x442311;
constexpr ulong TCBINTERP_POSITION_CLASS_ID = 0x442312;
constexpr ulong TCBINTERP_ROTATION_CLASS_ID = 0x442313;
constexpr ulong TCBINTERP_POINT3_CLASS_ID = 0x442314;
constexpr ulong TCBINTERP_SCALE_CLASS_ID = 0x442315;
constexpr ulong BIPSLAVE_CONTROL_CLASS_ID = 0x9154;
constexpr ulong BIPBODY_CONTROL_CLASS_ID = 0x9156;
/// The default note track's class, (0xFF, 0).
constexpr ulong NOTETRACK_CLASS_ID = 0x00FF;
