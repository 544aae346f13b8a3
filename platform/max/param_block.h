/// Parameter blocks: the named, typed parameters of an object, a material or a modifier.
///
/// A `ParamBlockDesc2` describes one block of a class (its parameters, their types, defaults and ranges); an
/// `IParamBlock2` holds the values of one object. Parameters are reached by id, by index or by internal name, at a
/// time: an animated parameter reads its controller, the others their stored value. Tables (`TYPE_TAB`) hold one
/// value per element. The block refers to its controllers and texture maps, so they live as long as it does.
///
/// `IParamBlock` is the older, index-only block that some host objects still carry.
#pragma once

#include "platform/max/animatable.h"
#include "platform/max/edit_type.h"
#include "platform/max/maths.h"

#include <string>
#include <vector>

class ClassDesc2;
class Texmap;

using ParamID = short;
using BlockID = short;
using StringResID = int;
using ParamType2 = int;
using ParamType = int;

// Type codes, as stored files and scripts know them.
constexpr ParamType2 TYPE_FLOAT = 0;
constexpr ParamType2 TYPE_INT = 1;
constexpr ParamType2 TYPE_RGBA = 2;
constexpr ParamType2 TYPE_POINT3 = 3;
constexpr ParamType2 TYPE_BOOL = 4;
constexpr ParamType2 TYPE_ANGLE = 5;
constexpr ParamType2 TYPE_PCNT_FRAC = 6;
constexpr ParamType2 TYPE_WORLD = 7;
constexpr ParamType2 TYPE_STRING = 8;
constexpr ParamType2 TYPE_FILENAME = 9;
constexpr ParamType2 TYPE_TEXMAP = 15;
constexpr ParamType2 TYPE_TAB = 0x800;
constexpr ParamType2 TYPE_FLOAT_TAB = TYPE_FLOAT | TYPE_TAB;
constexpr ParamType2 TYPE_INT_TAB = TYPE_INT | TYPE_TAB;
constexpr ParamType2 TYPE_RGBA_TAB = TYPE_RGBA | TYPE_TAB;
constexpr ParamType2 TYPE_POINT3_TAB = TYPE_POINT3 | TYPE_TAB;
constexpr ParamType2 TYPE_BOOL_TAB = TYPE_BOOL | TYPE_TAB;
constexpr ParamType2 TYPE_STRING_TAB = TYPE_STRING | TYPE_TAB;
constexpr ParamType2 TYPE_TEXMAP_TAB = TYPE_TEXMAP | TYPE_TAB;

inline ParamType2 base_type(ParamType2 type)
{
	return type & ~TYPE_TAB;
}
inline bool is_tab(ParamType2 type)
{
	return (type & TYPE_TAB) != 0;
}
/// Floats, ints, colours and points can be animated; strings and maps cannot.
bool is_animatable_type(ParamType2 type);

// Parameter flags.
constexpr int P_ANIMATABLE = 0x0001;
constexpr int P_TRANSIENT = 0x0002;
constexpr int P_RESET_DEFAULT = 0x0020;
constexpr int P_SUBANIM = 0x0040;
/// A map parameter that is the owner's reference p_refno (plus the table index) rather than the block's.
constexpr int P_OWNERS_REF = 0x0200;
constexpr int P_VARIABLE_SIZE = 0x1000;

// Block flags.
constexpr int P_AUTO_CONSTRUCT = 0x0100;
constexpr int P_AUTO_UI = 0x0200;

// Tags of the descriptor's argument list: each parameter is "id, name, type, [table size,] flags, local name",
// then tagged options, closed by p_end; the whole list is closed by p_end as well.
constexpr int p_default = -0x40000000;
constexpr int p_range = p_default + 1;
constexpr int p_ui = p_default + 2;
constexpr int p_refno = p_default + 3;
constexpr int p_subtexno = p_default + 4;
constexpr int p_accessor = p_default + 5;
constexpr int p_end = p_default + 6;

// Controls that p_ui names, with the number of control ids each takes.
constexpr int TYPE_SPINNER = 1;       // edit type, edit id, spinner id, scale
constexpr int TYPE_SINGLECHEKBOX = 2; // id
constexpr int TYPE_COLORSWATCH = 3;   // id
constexpr int TYPE_TEXMAPBUTTON = 4;  // id
constexpr int TYPE_RADIO = 5;         // count, ids...
constexpr int TYPE_EDITBOX = 6;       // id
/// The spinner scale that follows the value.
constexpr float SPIN_AUTOSCALE = -1.0f;

/// One stored value; which member counts depends on the parameter's type.
struct PB2Value
{
	float f = 0.0f;
	int i = 0;
	Point3 p;
	std::string s;
};

/// Where a parameter shows in its rollup: the control type and its ids.
struct ParamUIDesc
{
	int controlType = 0;
	int editType = 0;
	std::vector<int> ids;
	float scale = 0.0f;
};

class ParamDef
{
public:
	ParamID ID = -1;
	std::string int_name;
	ParamType2 type = TYPE_FLOAT;
	int flags = 0;
	StringResID local_name = 0;
	int tab_size = 0;
	PB2Value def;
	bool has_range = false;
	PB2Value range_low;
	PB2Value range_high;
	ParamUIDesc ui;
	int refno = -1;
	int subtexno = -1;
};

class ParamBlockDesc2
{
public:
	/// The argument list of the host: (id, name, local name, class, flags, [reference number,] [dialog id, title
	/// id, flag mask, rollup flags, dialog procedure,] parameters..., p_end). The reference number follows
	/// P_AUTO_CONSTRUCT, the dialog part P_AUTO_UI. The descriptor registers itself with its class.
	ParamBlockDesc2(BlockID id, const MCHAR *int_name, StringResID local_name, ClassDesc2 *cd, int flags, ...);
	/// A descriptor from a table, for the classes whose parameters this host defines itself.
	ParamBlockDesc2(BlockID id, const MCHAR *int_name, ClassDesc2 *cd, int flags, int ref_no,
	                std::vector<ParamDef> params);

	int Count() const { return int(paramdefs.size()); }
	/// The index of the parameter of that id, or -1.
	int IDtoIndex(ParamID id) const;
	ParamID IndextoID(int index) const;
	/// The index of the parameter of that internal name (exact, case-sensitive), or -1.
	int NameToIndex(const char *name) const;
	/// The definition of the parameter; for an unknown id, one with id -1 and no name.
	ParamDef &GetParamDef(ParamID id);
	/// Shows the parameter's value again in every open automatic page of a block of this description; -1 shows
	/// every parameter again (param_dlg.h).
	void InvalidateUI(ParamID id = -1);

	BlockID ID = 0;
	std::string int_name;
	StringResID local_name = 0;
	ClassDesc2 *cd = nullptr;
	int flags = 0;
	int ref_no = 0;
	int dlg_template = 0;
	StringResID title = 0;
	std::vector<ParamDef> paramdefs;
};

/// The values of one block. Made by `CreateParameterBlock2` (or a class's automatic blocks); the block refers to
/// the controllers and texture maps set in it.
class IParamBlock2 : public ReferenceTarget
{
public:
	explicit IParamBlock2(ParamBlockDesc2 *desc, ReferenceMaker *owner = nullptr);
	~IParamBlock2() override;

	Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK2_CLASS_ID, 0); }
	SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
	void GetClassName(MSTR &s) override { s = "ParamBlock2"; }

	ParamBlockDesc2 *GetDesc() { return _Desc; }
	BlockID ID() const { return _Desc->ID; }
	MSTR GetLocalName() { return MSTR(_Desc->int_name); }
	ReferenceMaker *GetOwner() { return _Owner; }
	void SetOwner(ReferenceMaker *owner) { _Owner = owner; }

	int NumParams() const { return _Desc->Count(); }
	ParamID IndextoID(int index) const { return _Desc->IndextoID(index); }
	int IDtoIndex(ParamID id) const { return _Desc->IDtoIndex(id); }
	ParamDef &GetParamDef(ParamID id) { return _Desc->GetParamDef(id); }
	ParamDef &GetParamDefByIndex(int index) { return _Desc->GetParamDef(_Desc->IndextoID(index)); }
	ParamType2 GetParameterType(ParamID id);
	/// The id of the parameter of that internal name, or -1.
	ParamID GetParamIDByName(const char *name) const;
	/// The parameter that the last SetValue changed, or -1.
	ParamID GetLastNotifyParamID() const { return _LastNotify; }

	// Values by id. A read fails (FALSE) for an unknown id, a type that does not match or an element outside the
	// table; an animated value narrows valid by its controller.
	BOOL GetValue(ParamID id, TimeValue t, float &v, Interval &valid, int tabIndex = 0);
	BOOL GetValue(ParamID id, TimeValue t, int &v, Interval &valid, int tabIndex = 0);
	BOOL GetValue(ParamID id, TimeValue t, Point3 &v, Interval &valid, int tabIndex = 0);
	BOOL GetValue(ParamID id, TimeValue t, Color &v, Interval &valid, int tabIndex = 0);
	BOOL GetValue(ParamID id, TimeValue t, const MCHAR *&v, Interval &valid, int tabIndex = 0);
	BOOL GetValue(ParamID id, TimeValue t, Texmap *&v, Interval &valid, int tabIndex = 0);
	/// Sets the value; an animated parameter sets it on its controller at t.
	BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0);
	BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0);
	BOOL SetValue(ParamID id, TimeValue t, const Point3 &v, int tabIndex = 0);
	BOOL SetValue(ParamID id, TimeValue t, const Color &v, int tabIndex = 0);
	BOOL SetValue(ParamID id, TimeValue t, const MCHAR *v, int tabIndex = 0);
	BOOL SetValue(ParamID id, TimeValue t, Texmap *v, int tabIndex = 0);

	// Convenience reads at a time, which give the type's zero when the read fails.
	float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0);
	int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0);
	Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0);
	Color GetColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
	const MCHAR *GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0);
	Texmap *GetTexmap(ParamID id, TimeValue t = 0, int tabIndex = 0);

	/// The number of elements: the table size, or 1 for a plain parameter; -1 for an unknown id.
	int Count(ParamID id);
	/// Resizes a table; new elements take the default.
	int SetCount(ParamID id, int n);
	int Append(ParamID id, int n);

	/// The controller of an element, or null when it is not animated.
	Control *GetController(ParamID id, int tabIndex = 0);
	Control *GetControllerByIndex(int index, int tabIndex = 0);
	/// Animates the element through c (or stops animating it when c is null). When preserve is set, c is first given
	/// the element's current value.
	void SetController(ParamID id, int tabIndex, Control *c, BOOL preserve = TRUE);

	/// Every element back to its default; controllers are dropped.
	void ResetAll();

	// References: the controllers and texture maps of the elements, in parameter and element order.
	int NumRefs() override;
	RefTargetHandle GetReference(int i) override;
	// Sub-anims: one per parameter.
	int NumSubs() override { return NumParams(); }
	Animatable *SubAnim(int i) override;
	MSTR SubAnimName(int i) override { return MSTR(GetParamDefByIndex(i).int_name); }

	RefTargetHandle Clone(RemapDir &remap) override;
	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;

protected:
	void SetReference(int i, RefTargetHandle target) override;

private:
	struct Element
	{
		PB2Value value;
		RefTargetHandle ref = nullptr; // the controller, or the texture map of a map parameter
	};
	struct Param
	{
		std::vector<Element> elements;
	};

	Element *element(ParamID id, int tabIndex, ParamType2 wanted);
	/// For a map kept in its owner's reference (P_OWNERS_REF, at its p_refno), the owner; null otherwise.
	ReferenceMaker *ownerOf(const ParamDef &def);
	int refIndex(int param, int tabIndex) const;
	void reset(int param);

	ParamBlockDesc2 *_Desc = nullptr;
	ReferenceMaker *_Owner = nullptr;
	std::vector<Param> _Params;
	ParamID _LastNotify = -1;
};

IParamBlock2 *CreateParameterBlock2(ParamBlockDesc2 *desc, ReferenceMaker *owner);

/// One parameter of an index-only block.
struct ParamBlockDesc
{
	ParamType type = TYPE_FLOAT;
	void *user = nullptr;
	BOOL animatable = TRUE;
};

/// The older block: parameters by index only, each of a type, animated through a controller when asked.
class IParamBlock : public ReferenceTarget
{
public:
	IParamBlock(const ParamBlockDesc *desc, int count);
	~IParamBlock() override;

	Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK_CLASS_ID, 0); }
	SClass_ID SuperClassID() override { return PARAMETER_BLOCK_CLASS_ID; }

	int NumParams() const { return int(_Types.size()); }
	ParamType GetParameterType(int i) const { return _Types[size_t(i)]; }

	BOOL GetValue(int i, TimeValue t, float &v, Interval &valid);
	BOOL GetValue(int i, TimeValue t, int &v, Interval &valid);
	BOOL GetValue(int i, TimeValue t, Point3 &v, Interval &valid);
	BOOL GetValue(int i, TimeValue t, Color &v, Interval &valid);
	BOOL SetValue(int i, TimeValue t, float v);
	BOOL SetValue(int i, TimeValue t, int v);
	BOOL SetValue(int i, TimeValue t, const Point3 &v);
	BOOL SetValue(int i, TimeValue t, const Color &v);

	Control *GetController(int i);
	void SetController(int i, Control *c, BOOL preserve = TRUE);

	int NumRefs() override { return NumParams(); }
	RefTargetHandle GetReference(int i) override;
	int NumSubs() override { return NumParams(); }
	Animatable *SubAnim(int i) override;
	RefTargetHandle Clone(RemapDir &remap) override;
	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;

protected:
	void SetReference(int i, RefTargetHandle target) override;

private:
	std::vector<ParamType> _Types;
	std::vector<PB2Value> _Values;
	std::vector<Control *> _Controls;
};

IParamBlock *CreateParameterBlock(const ParamBlockDesc *desc, int count, DWORD version = 0);
