// Finding modifiers, controllers and parameters of host objects by class and by name.

#include "scene_exporter.h"

#include "platform/max/control.h"
#include "platform/max/inode.h"
#include "platform/max/modifier.h"
#include "platform/max/object.h"
#include "platform/max/param_block.h"

#include <cstring>
#include <string>
#include <vector>

// Searches the host's objects by class or by name and stops at the first match. Modifiers come
// from walking the chain of derived objects under a node. Controllers and parameter values come
// from a depth-first search: an object's own parameter blocks, then its sub-animations, each
// searched the same way. A value is read through one type switch that decides how the caller's
// untyped pointer is written, so the type code and the pointer must agree. Nothing is kept between
// calls.
Modifier *CSceneExporter::getNodeModifier(INode *node, KVMISC::uint32 classIdA, KVMISC::uint32 classIdB)
{
	if (!node)
		return nullptr;
	Object *object = node->GetObjectRef();
	if (!object)
		return nullptr;
	// Only geometry and lights carry the modifiers looked for here.
	if (Object *evaluated = node->EvalWorldState(0).obj)
	{
		const SClass_ID superClass = evaluated->SuperClassID();
		if (superClass != GEOMOBJECT_CLASS_ID && superClass != LIGHT_CLASS_ID)
			return nullptr;
	}
	const Class_ID wanted(classIdA, classIdB);
	// Derived objects can be stacked, one referring to the next. The walk ends at the base object,
	// whose super class is no longer the derived one.
	while (object && object->SuperClassID() == GEN_DERIVOB_CLASS_ID)
	{
		auto *derived = static_cast<IDerivedObject *>(object);
		for (int i = 0; i < derived->NumModifiers(); ++i)
		{
			Modifier *modifier = derived->GetModifier(i);
			if (modifier && modifier->ClassID() == wanted)
				return modifier;
		}
		object = derived->GetObjRef();
	}
	return nullptr;
}

Control *CSceneExporter::findNamedController(Animatable *animatable, const char *name)
{
	if (!animatable || !name)
		return nullptr;
	// The first parameter of this name decides the result: its controller is returned as it is,
	// even null, and the sub-animations are then not searched.
	for (int b = 0; b < animatable->NumParamBlocks(); ++b)
	{
		IParamBlock2 *block = animatable->GetParamBlock(b);
		if (!block)
			continue;
		for (int p = 0; p < block->NumParams(); ++p)
			if (block->GetParamDefByIndex(p).int_name == name)
				return block->GetControllerByIndex(p, 0);
	}
	for (int i = 0; i < animatable->NumSubs(); ++i)
	{
		Animatable *sub = animatable->SubAnim(i);
		if (!sub)
			continue;
		// A sub-animation with the right name that is not a controller is not the end: the search
		// goes down into it.
		if (animatable->SubAnimName(i) == name)
			if (auto *control = static_cast<Control *>(sub->GetInterface(I_CONTROL)))
				return control;
		if (Control *found = findNamedController(sub, name))
			return found;
	}
	return nullptr;
}

namespace
{

// Host parameter type codes as the exporter asks for them.
constexpr int ParamFloat = 0;
constexpr int ParamInt = 1;
constexpr int ParamColor = 2;
constexpr int ParamPoint = 3;
constexpr int ParamBool = 4;
constexpr int ParamPercent = 6;
constexpr int ParamString = 8;
constexpr int ParamTexmap = 15;
// The table codes lie 2048 above those of their elements: 4 + 2048 = 2052 and 8 + 2048 = 2056.
constexpr int ParamBoolTable = 2052;
constexpr int ParamStringTable = 2056;

/// Reads parameter id of block into value by the type table; false sends the search on.
bool readParam(IParamBlock2 &block, ParamID id, int type, void *value, TimeValue time)
{
	// GetValue needs an interval to narrow; the result is not used here.
	Interval valid = FOREVER;
	switch (type)
	{
	case ParamFloat:
	case ParamPercent: return block.GetValue(id, time, *static_cast<float *>(value), valid) != FALSE;
	case ParamInt:
	// A boolean is written as a whole int, so the caller must not pass the address of a bool.
	case ParamBool: return block.GetValue(id, time, *static_cast<int *>(value), valid) != FALSE;
	case ParamColor:
	case ParamPoint:
	{
		Point3 p;
		if (!block.GetValue(id, time, p, valid))
			return false;
		std::memcpy(value, &p.x, 3 * sizeof(float));
		return true;
	}
	case ParamString:
	{
		const MCHAR *text = nullptr;
		// The result is not checked: a failed read leaves text null, which gives an empty string
		// and still ends the search.
		block.GetValue(id, time, text, valid);
		*static_cast<std::string *>(value) = text ? text : "";
		return true;
	}
	case ParamTexmap: return block.GetValue(id, time, *static_cast<Texmap **>(value), valid) != FALSE;
	case ParamBoolTable:
	{
		auto &table = *static_cast<std::vector<bool> *>(value);
		// A negative count would become a huge size_t, so it is taken as an empty table.
		const int count = std::max(0, block.Count(id));
		table.assign(size_t(count), false);
		for (int i = 0; i < count; ++i)
		{
			// The elements of a vector<bool> have no address of their own, so the value goes
			// through an int, which stays 0 if the read fails.
			int v = 0;
			block.GetValue(id, time, v, valid, i);
			table[size_t(i)] = v != 0;
		}
		return true;
	}
	case ParamStringTable:
	{
		auto &table = *static_cast<std::vector<std::string> *>(value);
		const int count = std::max(0, block.Count(id));
		table.assign(size_t(count), std::string());
		for (int i = 0; i < count; ++i)
		{
			const MCHAR *text = nullptr;
			block.GetValue(id, time, text, valid, i);
			table[size_t(i)] = text ? text : "";
		}
		return true;
	}
	default: return false;
	}
}

} // namespace

bool CSceneExporter::getParamByName(Animatable *animatable, const char *name, int type, void *value, TimeValue time)
{
	if (!animatable || !name)
		return false;
	for (int b = 0; b < animatable->NumParamBlocks(); ++b)
	{
		IParamBlock2 *block = animatable->GetParamBlock(b);
		if (!block)
			continue;
		for (int p = 0; p < block->NumParams(); ++p)
		{
			const ParamDef &def = block->GetParamDefByIndex(p);
			// Name and type must both match and the read must succeed. A parameter of the right
			// name but of type 0, when 3 is asked for, is passed over and the search goes on.
			if (def.int_name == name && def.type == type && readParam(*block, def.ID, type, value, time))
				return true;
		}
	}
	for (int i = 0; i < animatable->NumSubs(); ++i)
		if (getParamByName(animatable->SubAnim(i), name, type, value, time))
			return true;
	return false;
}

// A plain forward: the type is still the caller's choice, and the value is not converted to a
// bool.
bool CSceneExporter::getParamByNameBool(Animatable *animatable, const char *name, int type, void *value, TimeValue time)
{
	return getParamByName(animatable, name, type, value, time);
}

bool CSceneExporter::isClassIdCompatible(Animatable *animatable, const Class_ID &id)
{
	if (!animatable)
		return false;
	if (animatable->ClassID() == id)
		return true;
	// An id whose second part is zero also stands for a whole super class:
	// Class_ID(LIGHT_CLASS_ID, 0) accepts every light.
	return id.PartB() == 0 && animatable->SuperClassID() == id.PartA();
}
