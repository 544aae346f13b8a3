/*
 * Stores the parameters of plug-in objects, their animation and their file form. A ParamBlockDesc2
 * describes a block's parameters; an IParamBlock2 holds one list of elements per parameter, each a
 * plain value plus an optional reference to a controller or map. Reads and writes pass through one
 * lookup that checks id, kind and table index, then prefer the controller to the plain value. All
 * elements share one flat reference numbering, so whatever changes a table's length must link
 * references again. IParamBlock is the simpler form, addressed by position with one slot per
 * parameter.
 */
#include "platform/max/param_block.h"

#include "platform/max/chunk_io.h"
#include "platform/max/class_desc.h"
#include "platform/max/control.h"
#include "platform/max/host_class_desc.h"
#include "platform/max/mtl.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

// Tells which types may carry a controller; SetController of IParamBlock2 refuses the rest, such
// as texts and maps.
bool is_animatable_type(ParamType2 type)
{
	switch (base_type(type))
	{
	case TYPE_FLOAT:
	case TYPE_ANGLE:
	case TYPE_PCNT_FRAC:
	case TYPE_WORLD:
	case TYPE_INT:
	case TYPE_BOOL:
	case TYPE_RGBA:
	case TYPE_POINT3: return true;
	default: return false;
	}
}

namespace
{

// Groups the types by the member of PB2Value that holds them: f, i, p or s. A map has no member
// there, because it is held as a reference.
enum class Kind
{
	Float,
	Int,
	Point,
	String,
	Map,
};

Kind kindOf(ParamType2 type)
{
	switch (base_type(type))
	{
	case TYPE_INT:
	case TYPE_BOOL: return Kind::Int;
	case TYPE_RGBA:
	case TYPE_POINT3: return Kind::Point;
	case TYPE_STRING:
	case TYPE_FILENAME: return Kind::String;
	case TYPE_TEXMAP: return Kind::Map;
	// Angles, fractions, world distances and any type not listed are stored as floats.
	default: return Kind::Float;
	}
}

// Variadic arguments arrive promoted: floats as doubles, colours and points by value.
void readValue(va_list &ap, ParamType2 type, PB2Value &value)
{
	switch (kindOf(type))
	{
	case Kind::Float: value.f = float(va_arg(ap, double)); break;
	case Kind::Int: value.i = va_arg(ap, int); break;
	case Kind::Point:
		// va_arg must name the very type the caller passed, so colours and points are read apart
		// although both end up in value.p.
		if (base_type(type) == TYPE_RGBA)
		{
			const Color c = va_arg(ap, Color);
			value.p = Point3(c.r, c.g, c.b);
		}
		else
			value.p = va_arg(ap, Point3);
		break;
	case Kind::String:
	{
		const char *text = va_arg(ap, const char *);
		// A std::string cannot be built from a null pointer, so null becomes an empty text.
		value.s = text ? text : "";
		break;
	}
	// The argument is dropped but must still be taken, or the next read would start on it.
	case Kind::Map: (void)va_arg(ap, void *); break;
	}
}

// The control type decides how many arguments follow: a spinner has an edit type, two ids and a
// scale; a radio group has a count and that many ids; any other control has one id. A radio group
// of 3 therefore takes four arguments after its type.
void readUI(va_list &ap, ParamUIDesc &ui)
{
	ui.controlType = va_arg(ap, int);
	switch (ui.controlType)
	{
	case TYPE_SPINNER:
		ui.editType = va_arg(ap, int);
		ui.ids.push_back(va_arg(ap, int));
		ui.ids.push_back(va_arg(ap, int));
		ui.scale = float(va_arg(ap, double));
		break;
	case TYPE_RADIO:
	{
		const int count = va_arg(ap, int);
		for (int i = 0; i < count; ++i)
			ui.ids.push_back(va_arg(ap, int));
		break;
	}
	default: ui.ids.push_back(va_arg(ap, int)); break;
	}
}

} // namespace

// Puts a new block into the owner's reference slot named by each description that asks for
// automatic construction. The owner is also handed to the block, so parameters whose maps the
// owner holds can find it at once.
void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker *owner)
{
	for (int b = 0; b < NumParamBlockDescs(); ++b)
	{
		ParamBlockDesc2 *desc = GetParamBlockDesc(b);
		if (desc && (desc->flags & P_AUTO_CONSTRUCT))
			owner->ReplaceReference(desc->ref_no, CreateParameterBlock2(desc, owner));
	}
}

ParamBlockDesc2 *ClassDesc2::GetParamBlockDescByID(short id)
{
	for (int b = 0; b < NumParamBlockDescs(); ++b)
		if (ParamBlockDesc2 *desc = GetParamBlockDesc(b); desc && desc->ID == id)
			return desc;
	return nullptr;
}

// Reads the description from an untyped argument list, so order and types must match exactly: the
// reference number if P_AUTO_CONSTRUCT is set, five dialog arguments if P_AUTO_UI is set, then the
// parameters. Each parameter ends with p_end, and one more p_end closes the list.
ParamBlockDesc2::ParamBlockDesc2(BlockID id, const MCHAR *name, StringResID localName, ClassDesc2 *classDesc,
                                 int blockFlags, ...)
    : ID(id), int_name(name ? name : ""), local_name(localName), cd(classDesc), flags(blockFlags)
{
	va_list ap;
	va_start(ap, blockFlags);
	if (flags & P_AUTO_CONSTRUCT)
		ref_no = va_arg(ap, int);
	if (flags & P_AUTO_UI)
	{
		// All five arguments are taken, even those not kept, because the first parameter's id
		// comes right after them.
		dlg_template = va_arg(ap, int);
		title = va_arg(ap, int);
		(void)va_arg(ap, int);    // flag mask
		(void)va_arg(ap, int);    // rollup flags
		(void)va_arg(ap, void *); // dialog procedure
	}
	for (int pid = va_arg(ap, int); pid != p_end; pid = va_arg(ap, int))
	{
		ParamDef def;
		def.ID = ParamID(pid);
		const char *paramName = va_arg(ap, const char *);
		def.int_name = paramName ? paramName : "";
		def.type = va_arg(ap, int);
		// Only a table type is followed by a size, so the flags are the next argument for a plain
		// parameter.
		if (is_tab(def.type))
			def.tab_size = va_arg(ap, int);
		def.flags = va_arg(ap, int);
		def.local_name = va_arg(ap, int);
		// Tags may come in any order. A new tag that takes arguments needs its own branch here,
		// since otherwise its arguments would be read as further tags.
		for (int tag = va_arg(ap, int); tag != p_end; tag = va_arg(ap, int))
		{
			if (tag == p_default)
				readValue(ap, def.type, def.def);
			else if (tag == p_range)
			{
				def.has_range = true;
				// Both bounds are read by the parameter's own type, low before high.
				readValue(ap, def.type, def.range_low);
				readValue(ap, def.type, def.range_high);
			}
			else if (tag == p_ui)
				readUI(ap, def.ui);
			else if (tag == p_refno)
				def.refno = va_arg(ap, int);
			else if (tag == p_subtexno)
				def.subtexno = va_arg(ap, int);
			else if (tag == p_accessor)
				(void)va_arg(ap, void *);
		}
		paramdefs.push_back(std::move(def));
	}
	va_end(ap);
	// The class is told last, when the parameter list is complete.
	if (cd)
		cd->AddParamBlockDesc(this);
}

ParamBlockDesc2::ParamBlockDesc2(BlockID id, const MCHAR *name, ClassDesc2 *classDesc, int blockFlags, int refNo,
                                 std::vector<ParamDef> params)
    : ID(id), int_name(name ? name : ""), cd(classDesc), flags(blockFlags), ref_no(refNo), paramdefs(std::move(params))
{
	if (cd)
		cd->AddParamBlockDesc(this);
}

// Ids need not follow positions: with ids 0, 5 and 7, id 5 gives index 1. If an id occurs twice
// the first one wins, and an unknown id gives -1.
int ParamBlockDesc2::IDtoIndex(ParamID id) const
{
	for (size_t i = 0; i < paramdefs.size(); ++i)
		if (paramdefs[i].ID == id)
			return int(i);
	return -1;
}

ParamID ParamBlockDesc2::IndextoID(int index) const
{
	if (index < 0 || index >= Count())
		return -1;
	return paramdefs[size_t(index)].ID;
}

// A null name matches nothing and gives -1, like an unknown one.
int ParamBlockDesc2::NameToIndex(const char *name) const
{
	for (size_t i = 0; i < paramdefs.size(); ++i)
		if (name && paramdefs[i].int_name == name)
			return int(i);
	return -1;
}

// The reference for an unknown id points to one placeholder per thread, which the next such call
// in that thread resets.
ParamDef &ParamBlockDesc2::GetParamDef(ParamID id)
{
	const int index = IDtoIndex(id);
	if (index >= 0)
		return paramdefs[size_t(index)];
	// An unknown id gets a definition of no parameter, rebuilt at each asking so that no caller's change sticks.
	thread_local ParamDef none;
	none = ParamDef();
	return none;
}

namespace
{

// What a block made for loading describes until the file says whose block it is.
ParamBlockDesc2 unboundDesc(-1, "", nullptr, 0, 0, {});

// These factories make blocks without a layout; Load gives them one from the file.
HostClassDesc paramBlock2Desc("ParamBlock2", "ParamBlock2", PARAMETER_BLOCK2_CLASS_ID,
                              Class_ID(PARAMETER_BLOCK2_CLASS_ID, 0),
                              []() -> void * { return new IParamBlock2(nullptr); });
HostClassDesc paramBlockDesc("ParamBlock", "ParamBlock", PARAMETER_BLOCK_CLASS_ID,
                             Class_ID(PARAMETER_BLOCK_CLASS_ID, 0),
                             []() -> void * { return new IParamBlock(nullptr, 0); });

} // namespace

// A null description is replaced by an empty one, so _Desc is never null and the other methods use
// it without a test. The parameter list gets its full length before reset fills each entry.
IParamBlock2::IParamBlock2(ParamBlockDesc2 *desc, ReferenceMaker *owner)
    : _Desc(desc ? desc : &unboundDesc), _Owner(owner)
{
	_Params.resize(size_t(_Desc->Count()));
	for (int p = 0; p < _Desc->Count(); ++p)
		reset(p);
}

IParamBlock2::~IParamBlock2()
{
	// The references must go while this destructor runs: later, _Params is gone and virtual calls
	// no longer reach this class's GetReference and SetReference.
	DeleteAllRefsFromMe();
}

// Gives a parameter its default elements: one for a plain parameter, tab_size for a table, and
// none if that size is negative. References are released first, because assigning the new elements
// would overwrite the pointers without unlinking them.
void IParamBlock2::reset(int p)
{
	const ParamDef &def = _Desc->paramdefs[size_t(p)];
	Param &param = _Params[size_t(p)];
	for (size_t e = 0; e < param.elements.size(); ++e)
		if (param.elements[e].ref)
			ReplaceReference(refIndex(p, int(e)), nullptr);
	const size_t count = is_tab(def.type) ? size_t(std::max(def.tab_size, 0)) : 1;
	param.elements.assign(count, Element{def.def, nullptr});
}

void IParamBlock2::ResetAll()
{
	for (int p = 0; p < NumParams(); ++p)
		reset(p);
}

ParamType2 IParamBlock2::GetParameterType(ParamID id)
{
	const int index = IDtoIndex(id);
	return index < 0 ? -1 : _Desc->paramdefs[size_t(index)].type;
}

// An unknown name passes through as index -1, which IndextoID turns into id -1.
ParamID IParamBlock2::GetParamIDByName(const char *name) const
{
	return _Desc->IndextoID(_Desc->NameToIndex(name));
}

// The common check behind the typed getters and setters. It compares kinds rather than exact
// types, so a float request reaches an angle parameter but not an integer one. A plain parameter
// has only table index 0. The pointer must not be kept across a change of the table's length.
IParamBlock2::Element *IParamBlock2::element(ParamID id, int tabIndex, ParamType2 wanted)
{
	const int index = IDtoIndex(id);
	if (index < 0)
		return nullptr;
	const ParamDef &def = _Desc->paramdefs[size_t(index)];
	if (kindOf(def.type) != kindOf(wanted))
		return nullptr;
	std::vector<Element> &elements = _Params[size_t(index)].elements;
	if (tabIndex < 0 || size_t(tabIndex) >= elements.size())
		return nullptr;
	return &elements[size_t(tabIndex)];
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, float &v, Interval &valid, int tabIndex)
{
	Element *e = element(id, tabIndex, TYPE_FLOAT);
	if (!e)
		return FALSE;
	// The plain value is the starting point and a controller, if there is one, evaluates over it.
	// Without a controller the caller's interval is left as it was, since a constant does not
	// narrow it.
	v = e->value.f;
	if (auto *c = static_cast<Control *>(e->ref))
		c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
	return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, int &v, Interval &valid, int tabIndex)
{
	Element *e = element(id, tabIndex, TYPE_INT);
	if (!e)
		return FALSE;
	v = e->value.i;
	if (auto *c = static_cast<Control *>(e->ref))
	{
		// Integer parameters animate through float controllers.
		float f = float(v);
		c->GetValue(t, &f, valid, CTRL_ABSOLUTE);
		// Rounds to the nearest integer, so 2.6 becomes 3 where a plain cast would give 2.
		v = int(std::lround(f));
	}
	return TRUE;
}

// Serves colours too, as both are of kind Point; the Color overload below relies on this.
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point3 &v, Interval &valid, int tabIndex)
{
	Element *e = element(id, tabIndex, TYPE_POINT3);
	if (!e)
		return FALSE;
	v = e->value.p;
	if (auto *c = static_cast<Control *>(e->ref))
		c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
	return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Color &v, Interval &valid, int tabIndex)
{
	Point3 p;
	if (!GetValue(id, t, p, valid, tabIndex))
		return FALSE;
	v = Color(p.x, p.y, p.z);
	return TRUE;
}

// The text is not copied: the pointer leads into the stored string and holds only until that value
// is changed or its table is resized. Texts do not animate, so time and interval are unused.
BOOL IParamBlock2::GetValue(ParamID id, TimeValue, const MCHAR *&v, Interval &, int tabIndex)
{
	Element *e = element(id, tabIndex, TYPE_STRING);
	if (!e)
		return FALSE;
	v = e->value.s.c_str();
	return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue, Texmap *&v, Interval &, int tabIndex)
{
	Element *e = element(id, tabIndex, TYPE_TEXMAP);
	if (!e)
		return FALSE;
	// The element only proved that id and index are good. A map kept by the owner is read from the
	// owner's slot instead: with refno 4, table index 2 is the owner's reference 6.
	const ParamDef &def = GetParamDef(id);
	if (ReferenceMaker *owner = ownerOf(def))
		v = static_cast<Texmap *>(owner->GetReference(def.refno + tabIndex));
	else
		v = static_cast<Texmap *>(e->ref);
	return TRUE;
}

// With a controller the value is set there at time t and the plain value stays as it was; without
// one t has no effect.
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tabIndex)
{
	Element *e = element(id, tabIndex, TYPE_FLOAT);
	if (!e)
		return FALSE;
	if (auto *c = static_cast<Control *>(e->ref))
		c->SetValue(t, &v, 1, CTRL_ABSOLUTE);
	else
		e->value.f = v;
	// Recorded before the message goes out, so that it is already set while dependents handle the
	// change.
	_LastNotify = id;
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	return TRUE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, int v, int tabIndex)
{
	Element *e = element(id, tabIndex, TYPE_INT);
	if (!e)
		return FALSE;
	if (auto *c = static_cast<Control *>(e->ref))
	{
		// The controller works in floats, as in the matching getter, which rounds back.
		float f = float(v);
		c->SetValue(t, &f, 1, CTRL_ABSOLUTE);
	}
	else
		e->value.i = v;
	_LastNotify = id;
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	return TRUE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point3 &v, int tabIndex)
{
	Element *e = element(id, tabIndex, TYPE_POINT3);
	if (!e)
		return FALSE;
	if (auto *c = static_cast<Control *>(e->ref))
	{
		// The controller is given a local copy because v is const.
		Point3 p = v;
		c->SetValue(t, &p, 1, CTRL_ABSOLUTE);
	}
	else
		e->value.p = v;
	_LastNotify = id;
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	return TRUE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Color &v, int tabIndex)
{
	return SetValue(id, t, Point3(v.r, v.g, v.b), tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue, const MCHAR *v, int tabIndex)
{
	Element *e = element(id, tabIndex, TYPE_STRING);
	if (!e)
		return FALSE;
	// Null is stored as an empty text, so a null from GetStr means that there is no such text
	// parameter or element.
	e->value.s = v ? v : "";
	_LastNotify = id;
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	return TRUE;
}

// The map goes to the owner's slot when the owner keeps it, else to this block's own element.
// GetValue makes the same choice, so the two must stay in step.
BOOL IParamBlock2::SetValue(ParamID id, TimeValue, Texmap *v, int tabIndex)
{
	if (!element(id, tabIndex, TYPE_TEXMAP))
		return FALSE;
	const ParamDef &def = GetParamDef(id);
	if (ReferenceMaker *owner = ownerOf(def))
		owner->ReplaceReference(def.refno + tabIndex, v);
	else
		ReplaceReference(refIndex(IDtoIndex(id), tabIndex), v);
	_LastNotify = id;
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	return TRUE;
}

// Like the other short getters, this turns a failed lookup into a default. A caller that must tell
// a missing parameter from a stored zero has to use GetValue.
float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex)
{
	float v = 0.0f;
	Interval valid = FOREVER;
	return GetValue(id, t, v, valid, tabIndex) ? v : 0.0f;
}

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex)
{
	int v = 0;
	Interval valid = FOREVER;
	return GetValue(id, t, v, valid, tabIndex) ? v : 0;
}

Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t, int tabIndex)
{
	Point3 v;
	Interval valid = FOREVER;
	return GetValue(id, t, v, valid, tabIndex) ? v : Point3();
}

Color IParamBlock2::GetColor(ParamID id, TimeValue t, int tabIndex)
{
	Color v;
	Interval valid = FOREVER;
	return GetValue(id, t, v, valid, tabIndex) ? v : Color();
}

const MCHAR *IParamBlock2::GetStr(ParamID id, TimeValue t, int tabIndex)
{
	const MCHAR *v = nullptr;
	Interval valid = FOREVER;
	return GetValue(id, t, v, valid, tabIndex) ? v : nullptr;
}

Texmap *IParamBlock2::GetTexmap(ParamID id, TimeValue t, int tabIndex)
{
	Texmap *v = nullptr;
	Interval valid = FOREVER;
	return GetValue(id, t, v, valid, tabIndex) ? v : nullptr;
}

// A plain parameter counts 1, an empty table 0 and an unknown id -1.
int IParamBlock2::Count(ParamID id)
{
	const int index = IDtoIndex(id);
	return index < 0 ? -1 : int(_Params[size_t(index)].elements.size());
}

// Resizes a table and returns its new length, or -1 for an unknown id or a plain parameter. A
// negative length is taken as 0, and added elements start with the parameter's default.
int IParamBlock2::SetCount(ParamID id, int n)
{
	const int index = IDtoIndex(id);
	if (index < 0 || !is_tab(_Desc->paramdefs[size_t(index)].type))
		return -1;
	n = std::max(n, 0);
	std::vector<Element> &elements = _Params[size_t(index)].elements;
	// The elements cut off drop their controllers and maps first, while their numbers still hold.
	for (size_t e = size_t(n); e < elements.size(); ++e)
		if (elements[e].ref)
			ReplaceReference(refIndex(index, int(e)), nullptr);
	// Taken before the resize, so that the last loop knows which reference numbers have fallen off
	// the end.
	const int oldRefs = NumRefs();
	elements.resize(size_t(n), Element{_Desc->paramdefs[size_t(index)].def, nullptr});
	// This table's and later parameters' references moved to other numbers: link each in its new place. None is deleted
	// on the way, since each stays referenced from its new slot.
	for (int r = refIndex(index, 0); r < NumRefs(); ++r)
		ReplaceReference(r, GetReference(r), FALSE);
	// Clears the numbers past the new end. For a table of 3 followed by one plain parameter,
	// numbers run from 0 to 3; cutting the table to 1 moves the plain one from 3 to 1, and 2 and 3
	// are cleared here.
	for (int r = NumRefs(); r < oldRefs; ++r)
		ReplaceReference(r, nullptr, FALSE);
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	return n;
}

// Adds n default elements and returns the new length, or -1 where SetCount would.
int IParamBlock2::Append(ParamID id, int n)
{
	const int count = Count(id);
	return count < 0 ? -1 : SetCount(id, count + n);
}

// Finds who holds a parameter's map. Null means the block keeps it in its own element, which is so
// for parameters without P_OWNERS_REF or without a reference number, and while nothing refers to a
// block that was given no owner.
ReferenceMaker *IParamBlock2::ownerOf(const ParamDef &def)
{
	if (!(def.flags & P_OWNERS_REF) || def.refno < 0)
		return nullptr;
	if (_Owner)
		return _Owner;
	// A block read from a file learns its owner from the reference that links it.
	const std::vector<ReferenceMaker *> &makers = GetReferringMakers();
	return makers.empty() ? nullptr : makers.front();
}

// Turns parameter and table index into the flat reference number by adding up the lengths of the
// parameters before it. With lengths 1, 3 and 1, element 2 of parameter 1 is number 3, and
// parameter 2 starts at 4. Elements count even when they hold no reference.
int IParamBlock2::refIndex(int param, int tabIndex) const
{
	int index = 0;
	for (int p = 0; p < param; ++p)
		index += int(_Params[size_t(p)].elements.size());
	return index + tabIndex;
}

Control *IParamBlock2::GetController(ParamID id, int tabIndex)
{
	const int index = IDtoIndex(id);
	// A map parameter's reference is a texture map, so it must not be cast to a controller.
	if (index < 0 || kindOf(_Desc->paramdefs[size_t(index)].type) == Kind::Map)
		return nullptr;
	const std::vector<Element> &elements = _Params[size_t(index)].elements;
	if (tabIndex < 0 || size_t(tabIndex) >= elements.size())
		return nullptr;
	return static_cast<Control *>(elements[size_t(tabIndex)].ref);
}

Control *IParamBlock2::GetControllerByIndex(int index, int tabIndex)
{
	// A position out of range becomes id -1, for which GetController finds nothing unless a
	// parameter really has that id.
	return GetController(IndextoID(index), tabIndex);
}

// Attaches a controller, or detaches it when c is null, after which the stored plain value counts
// again. Unknown ids, types that do not animate and bad table indices are ignored.
void IParamBlock2::SetController(ParamID id, int tabIndex, Control *c, BOOL preserve)
{
	const int index = IDtoIndex(id);
	if (index < 0)
		return;
	const ParamDef &def = _Desc->paramdefs[size_t(index)];
	std::vector<Element> &elements = _Params[size_t(index)].elements;
	if (!is_animatable_type(def.type) || tabIndex < 0 || size_t(tabIndex) >= elements.size())
		return;
	Element &e = elements[size_t(tabIndex)];
	// A first controller takes over the plain value at time 0, so the parameter does not jump.
	// When one is already there the plain value may be stale and is not passed on.
	if (c && preserve && !e.ref)
	{
		switch (kindOf(def.type))
		{
		case Kind::Float: c->SetValue(0, &e.value.f, 1, CTRL_ABSOLUTE); break;
		case Kind::Int:
		{
			float f = float(e.value.i);
			c->SetValue(0, &f, 1, CTRL_ABSOLUTE);
			break;
		}
		// Only points and colours get here, since texts and maps were turned away above.
		default: c->SetValue(0, &e.value.p, 1, CTRL_ABSOLUTE); break;
		}
	}
	ReplaceReference(refIndex(index, tabIndex), c);
}

int IParamBlock2::NumRefs()
{
	// Asking for the number just past the last parameter gives the sum of all lengths.
	return refIndex(NumParams(), 0);
}

// The reverse of refIndex: the length of each parameter passed is taken off i. With lengths 1 and
// 3, number 2 becomes 1 in the second parameter. A number past the end gives null.
RefTargetHandle IParamBlock2::GetReference(int i)
{
	for (Param &param : _Params)
	{
		if (i < int(param.elements.size()))
			return param.elements[size_t(i)].ref;
		i -= int(param.elements.size());
	}
	return nullptr;
}

// Only stores the pointer; the linking is done by ReplaceReference. A number past the end is
// ignored, which SetCount needs when it clears numbers that no longer have an element.
void IParamBlock2::SetReference(int i, RefTargetHandle target)
{
	for (Param &param : _Params)
	{
		if (i < int(param.elements.size()))
		{
			param.elements[size_t(i)].ref = target;
			return;
		}
		i -= int(param.elements.size());
	}
}

// There is one sub-animation per parameter, not per element: a table shows only its first
// element's reference, and an empty table none.
Animatable *IParamBlock2::SubAnim(int i)
{
	if (i < 0 || i >= NumParams() || _Params[size_t(i)].elements.empty())
		return nullptr;
	return _Params[size_t(i)].elements.front().ref;
}

// The copy has no owner of its own and finds one later through whatever refers to it. Maps held by
// the owner are not cloned here.
RefTargetHandle IParamBlock2::Clone(RemapDir &remap)
{
	auto *copy = new IParamBlock2(_Desc, nullptr);
	for (size_t p = 0; p < _Params.size(); ++p)
	{
		// Lengths and values are copied for all parameters before any reference is linked, because
		// the reference numbers depend on those lengths.
		copy->_Params[p].elements.resize(_Params[p].elements.size());
		for (size_t e = 0; e < _Params[p].elements.size(); ++e)
			copy->_Params[p].elements[e].value = _Params[p].elements[e].value;
	}
	for (size_t p = 0; p < _Params.size(); ++p)
		for (size_t e = 0; e < _Params[p].elements.size(); ++e)
			if (RefTargetHandle ref = _Params[p].elements[e].ref)
				copy->ReplaceReference(copy->refIndex(int(p), int(e)), remap.CloneRef(ref));
	remap.AddEntry(this, copy);
	return copy;
}

IParamBlock2 *CreateParameterBlock2(ParamBlockDesc2 *desc, ReferenceMaker *owner)
{
	// Without a description there is no block at all, unlike the constructor, which accepts null
	// for blocks about to be loaded.
	return desc ? new IParamBlock2(desc, owner) : nullptr;
}

// Keeps only the types from the description, so the array need not outlive the call. Types, values
// and controllers are parallel lists of equal length, and a null description makes all three
// empty.
IParamBlock::IParamBlock(const ParamBlockDesc *desc, int count)
{
	count = desc ? count : 0;
	for (int i = 0; i < count; ++i)
		_Types.push_back(desc[i].type);
	_Values.resize(size_t(count));
	_Controls.assign(size_t(count), nullptr);
}

IParamBlock::~IParamBlock()
{
	// Done here for the same reason as in IParamBlock2: _Controls and the reference methods must
	// still be in place.
	DeleteAllRefsFromMe();
}

namespace
{

bool inRange(int i, size_t size)
{
	return i >= 0 && size_t(i) < size;
}

} // namespace

// The position is checked against the list and the type against the wanted kind; v is left alone
// if either fails. Otherwise the plain value is the base and a controller may replace it.
BOOL IParamBlock::GetValue(int i, TimeValue t, float &v, Interval &valid)
{
	if (!inRange(i, _Types.size()) || kindOf(_Types[size_t(i)]) != Kind::Float)
		return FALSE;
	v = _Values[size_t(i)].f;
	if (Control *c = _Controls[size_t(i)])
		c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
	return TRUE;
}

BOOL IParamBlock::GetValue(int i, TimeValue t, int &v, Interval &valid)
{
	if (!inRange(i, _Types.size()) || kindOf(_Types[size_t(i)]) != Kind::Int)
		return FALSE;
	v = _Values[size_t(i)].i;
	if (Control *c = _Controls[size_t(i)])
	{
		float f = float(v);
		c->GetValue(t, &f, valid, CTRL_ABSOLUTE);
		v = int(std::lround(f));
	}
	return TRUE;
}

BOOL IParamBlock::GetValue(int i, TimeValue t, Point3 &v, Interval &valid)
{
	if (!inRange(i, _Types.size()) || kindOf(_Types[size_t(i)]) != Kind::Point)
		return FALSE;
	v = _Values[size_t(i)].p;
	if (Control *c = _Controls[size_t(i)])
		c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
	return TRUE;
}

BOOL IParamBlock::GetValue(int i, TimeValue t, Color &v, Interval &valid)
{
	// Goes through the point overload, as both types store their value in p.
	Point3 p;
	if (!GetValue(i, t, p, valid))
		return FALSE;
	v = Color(p.x, p.y, p.z);
	return TRUE;
}

// As in IParamBlock2, a controller takes the value in place of the plain one, and dependents are
// told either way.
BOOL IParamBlock::SetValue(int i, TimeValue t, float v)
{
	if (!inRange(i, _Types.size()) || kindOf(_Types[size_t(i)]) != Kind::Float)
		return FALSE;
	if (Control *c = _Controls[size_t(i)])
		c->SetValue(t, &v, 1, CTRL_ABSOLUTE);
	else
		_Values[size_t(i)].f = v;
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	return TRUE;
}

BOOL IParamBlock::SetValue(int i, TimeValue t, int v)
{
	if (!inRange(i, _Types.size()) || kindOf(_Types[size_t(i)]) != Kind::Int)
		return FALSE;
	if (Control *c = _Controls[size_t(i)])
	{
		float f = float(v);
		c->SetValue(t, &f, 1, CTRL_ABSOLUTE);
	}
	else
		_Values[size_t(i)].i = v;
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	return TRUE;
}

BOOL IParamBlock::SetValue(int i, TimeValue t, const Point3 &v)
{
	if (!inRange(i, _Types.size()) || kindOf(_Types[size_t(i)]) != Kind::Point)
		return FALSE;
	if (Control *c = _Controls[size_t(i)])
	{
		Point3 p = v;
		c->SetValue(t, &p, 1, CTRL_ABSOLUTE);
	}
	else
		_Values[size_t(i)].p = v;
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	return TRUE;
}

BOOL IParamBlock::SetValue(int i, TimeValue t, const Color &v)
{
	return SetValue(i, t, Point3(v.r, v.g, v.b));
}

Control *IParamBlock::GetController(int i)
{
	return inRange(i, _Controls.size()) ? _Controls[size_t(i)] : nullptr;
}

// A first controller is given the plain value at time 0 if preserve is set; one that replaces
// another is linked as it is.
void IParamBlock::SetController(int i, Control *c, BOOL preserve)
{
	if (!inRange(i, _Controls.size()) || kindOf(_Types[size_t(i)]) == Kind::String)
		return;
	if (c && preserve && !_Controls[size_t(i)])
	{
		PB2Value &v = _Values[size_t(i)];
		if (kindOf(_Types[size_t(i)]) == Kind::Float)
			c->SetValue(0, &v.f, 1, CTRL_ABSOLUTE);
		else if (kindOf(_Types[size_t(i)]) == Kind::Int)
		{
			float f = float(v.i);
			c->SetValue(0, &f, 1, CTRL_ABSOLUTE);
		}
		else
			c->SetValue(0, &v.p, 1, CTRL_ABSOLUTE);
	}
	// Each parameter has exactly one slot, so its position is also its reference number.
	ReplaceReference(i, c);
}

RefTargetHandle IParamBlock::GetReference(int i)
{
	return inRange(i, _Controls.size()) ? _Controls[size_t(i)] : nullptr;
}

void IParamBlock::SetReference(int i, RefTargetHandle target)
{
	if (inRange(i, _Controls.size()))
		_Controls[size_t(i)] = static_cast<Control *>(target);
}

Animatable *IParamBlock::SubAnim(int i)
{
	return GetController(i);
}

RefTargetHandle IParamBlock::Clone(RemapDir &remap)
{
	// The constructor reads only the type of each entry, so the rest of this temporary description
	// is filler.
	std::vector<ParamBlockDesc> desc;
	for (ParamType type : _Types)
		desc.push_back({type, nullptr, TRUE});
	auto *copy = new IParamBlock(desc.data(), int(desc.size()));
	copy->_Values = _Values;
	// Controllers are linked one by one through ReplaceReference rather than copied as pointers,
	// so that the copy is registered as their user.
	for (size_t i = 0; i < _Controls.size(); ++i)
		if (_Controls[i])
			copy->ReplaceReference(int(i), remap.CloneRef(_Controls[i]));
	remap.AddEntry(this, copy);
	return copy;
}

IParamBlock *CreateParameterBlock(const ParamBlockDesc *desc, int count, DWORD)
{
	return new IParamBlock(desc, count);
}

// In a scene file each parameter is one chunk: its id, its element count, then per element the number, the
// integer, the point and the text. Controllers and maps are references, which the scene file stores itself.
namespace
{

// These ids are written to scene files, so changing them would make stored blocks unreadable. Both
// block classes use ParamChunk, but with different contents.
constexpr USHORT OwnerChunk = 0x0010;
constexpr USHORT ParamChunk = 0x0100;

// The description of a block is found again through the class that owns it and the block's id.
ParamBlockDesc2 *findDesc(SClass_ID superClass, Class_ID classId, BlockID id)
{
	ClassDesc *cd = ClassDirectory::instance().FindClass(superClass, classId);
	// The test of cd is in the loop condition, so a class that is not found ends in null like a
	// block id that is not found.
	for (int b = 0; cd && b < cd->NumParamBlockDescs(); ++b)
		if (ParamBlockDesc2 *desc = cd->GetParamBlockDesc(b); desc && desc->ID == id)
			return desc;
	return nullptr;
}

// All four members are written whatever the type, so a value can be read back without knowing its
// type. loadValue must keep the same order.
IOResult saveValue(ISave *save, const PB2Value &value)
{
	writeValue(save, value.f);
	writeValue(save, value.i);
	writeValue(save, value.p);
	return writeString(save, value.s);
}

bool loadValue(ILoad *load, PB2Value &value)
{
	// The && chain reads from left to right and stops at the first failure.
	return readValue(load, value.f) && readValue(load, value.i) && readValue(load, value.p) &&
	       load->ReadCString(value.s) == IO_OK;
}

// The smallest stored element: three numbers and an empty text.
constexpr size_t StoredValueSize = sizeof(float) + sizeof(int) + sizeof(Point3) + 1;

} // namespace

// The owner chunk comes first because Load needs the description before it can place any
// parameter. A block whose description has no class writes none.
IOResult IParamBlock2::Save(ISave *save)
{
	if (_Desc->cd)
	{
		save->BeginChunk(OwnerChunk);
		writeValue(save, ULONG(_Desc->cd->SuperClassID()));
		writeValue(save, ULONG(_Desc->cd->ClassID().PartA()));
		writeValue(save, ULONG(_Desc->cd->ClassID().PartB()));
		writeValue(save, _Desc->ID);
		save->EndChunk();
	}
	for (int p = 0; p < NumParams(); ++p)
	{
		save->BeginChunk(ParamChunk);
		// The id is stored rather than the position, so parameters can be reordered in the
		// description and old files still load.
		writeValue(save, IndextoID(p));
		writeValue(save, int(_Params[size_t(p)].elements.size()));
		for (const Element &e : _Params[size_t(p)].elements)
			saveValue(save, e.value);
		save->EndChunk();
	}
	return IO_OK;
}

IOResult IParamBlock2::Load(ILoad *load)
{
	IOResult result;
	while ((result = load->OpenChunk()) == IO_OK)
	{
		if (load->CurChunkID() == OwnerChunk)
		{
			ULONG superClass = 0, a = 0, b = 0;
			BlockID id = 0;
			ParamBlockDesc2 *desc = nullptr;
			if (readValue(load, superClass) && readValue(load, a) && readValue(load, b) && readValue(load, id))
				desc = findDesc(superClass, Class_ID(a, b), id);
			load->CloseChunk();
			// A block whose class or description cannot be found has no layout, so loading stops
			// with an error.
			if (!desc)
				return IO_ERROR;
			// The references are dropped while the old elements still hold them; the new layout
			// then starts from its defaults, which remain for any parameter the file does not
			// mention.
			DeleteAllRefsFromMe();
			_Desc = desc;
			_Params.assign(size_t(_Desc->Count()), Param());
			for (int p = 0; p < _Desc->Count(); ++p)
				reset(p);
			continue;
		}
		if (load->CurChunkID() == ParamChunk)
		{
			ParamID id = -1;
			int count = 0;
			if (!readValue(load, id) || !readCount(load, sizeof(ParamID), StoredValueSize, count))
			{
				load->CloseChunk();
				return IO_ERROR;
			}
			const int index = IDtoIndex(id);
			// A parameter that this version no longer has is skipped; a plain one keeps one element.
			if (index >= 0)
			{
				std::vector<Element> &elements = _Params[size_t(index)].elements;
				// The table is resized before its values are read. The elements reference stays
				// good, since SetCount resizes the same vector in place.
				if (is_tab(_Desc->paramdefs[size_t(index)].type))
					SetCount(id, count);
				for (int e = 0; e < count; ++e)
				{
					// Every stored value is read, even one with no element to go to, because the
					// next value starts where this one ends. An element changes only once its
					// value has been read whole.
					PB2Value value;
					if (!loadValue(load, value))
					{
						load->CloseChunk();
						return IO_ERROR;
					}
					if (size_t(e) < elements.size())
						elements[size_t(e)].value = std::move(value);
				}
			}
		}
		load->CloseChunk();
	}
	// The loop ends on any result but IO_OK, and only IO_ERROR is a failure; anything else is the
	// normal end of the chunks.
	return result == IO_ERROR ? IO_ERROR : IO_OK;
}

// Writes the whole block as one chunk: the count, then a type and a value for each parameter. The
// type lets Load rebuild the layout without a description.
IOResult IParamBlock::Save(ISave *save)
{
	save->BeginChunk(ParamChunk);
	writeValue(save, int(_Values.size()));
	for (size_t i = 0; i < _Values.size(); ++i)
	{
		writeValue(save, _Types[i]);
		saveValue(save, _Values[i]);
	}
	save->EndChunk();
	return IO_OK;
}

IOResult IParamBlock::Load(ILoad *load)
{
	IOResult result;
	while ((result = load->OpenChunk()) == IO_OK)
	{
		if (load->CurChunkID() == ParamChunk)
		{
			int count = 0;
			if (!readCount(load, 0, sizeof(ParamType) + StoredValueSize, count))
			{
				load->CloseChunk();
				return IO_ERROR;
			}
			for (int i = 0; i < count; ++i)
			{
				ParamType type = 0;
				PB2Value value;
				if (!readValue(load, type) || !loadValue(load, value))
				{
					load->CloseChunk();
					return IO_ERROR;
				}
				// A block made for loading takes its layout from the file.
				if (size_t(i) >= _Types.size() && _Types.size() == size_t(i))
				{
					// The three lists grow together, so position i means the same parameter in
					// each.
					_Types.push_back(type);
					_Values.push_back(PB2Value());
					_Controls.push_back(nullptr);
				}
				// In a block that already has a layout, a stored value whose type differs from
				// that position's type is dropped and the present value stays.
				if (size_t(i) < _Values.size() && type == _Types[size_t(i)])
					_Values[size_t(i)] = std::move(value);
			}
		}
		load->CloseChunk();
	}
	return result == IO_ERROR ? IO_ERROR : IO_OK;
}
