/*
 * Keeps the table of primitives, keyed by lower-case name, in step with the Primitive objects that
 * exist, and answers lookups for functions and the structures formed by their prefixes. It also
 * reads a call's flat argument array: positional values, the marker, then names and values in
 * turn.
 */
#include "platform/max/script_primitive.h"

#include <cstring>
#include <map>
#include <memory>

Value keyarg_marker_value;

namespace
{

std::map<std::string, Primitive *> &primitives()
{
	static std::map<std::string, Primitive *> table;
	return table;
}

std::map<std::string, std::unique_ptr<StructDef>> &structs()
{
	static std::map<std::string, std::unique_ptr<StructDef>> table;
	return table;
}

} // namespace

Primitive::Primitive(const char *name, PrimitiveFunction function) : _Name(name), _Function(function)
{
	primitives()[lower_case(name)] = this;
}

Primitive::~Primitive()
{
	// A later primitive of the same name takes over the entry, so only an entry that still points
	// here is removed.
	auto found = primitives().find(lower_case(_Name));
	if (found != primitives().end() && found->second == this)
		primitives().erase(found);
}

void Primitive::sprin1(std::string &out)
{
	out += _Name;
	out += "()";
}

Primitive *Primitive::find(const std::string &name)
{
	auto found = primitives().find(lower_case(name));
	return found == primitives().end() ? nullptr : found->second;
}

Value *StructDef::get_property(const char *name)
{
	return Primitive::find(_Name + "." + name);
}

StructDef *find_primitive_struct(const std::string &name)
{
	const std::string prefix = lower_case(name) + ".";
	// The keys are sorted, so the first one not below "biped." shows whether any name has that
	// prefix.
	auto candidate = primitives().lower_bound(prefix);
	if (candidate == primitives().end() || candidate->first.compare(0, prefix.size(), prefix) != 0)
		return nullptr;
	std::unique_ptr<StructDef> &def = structs()[lower_case(name)];
	if (!def)
	{
		def.reset(new StructDef(lower_case(name)));
		def->make_permanent();
	}
	return def.get();
}

Value *key_arg(Value **arg_list, int count, const char *name)
{
	// For "f 1 2 key:3" the array is 1, 2, marker, key, 3: first is 2 + 1 = 3 and the value is at
	// 4. Without a marker the loop does not run.
	const int first = positional_count(arg_list, count) + 1;
	for (int i = first; i + 1 < count; i += 2)
		if (lower_case(arg_list[i]->to_string()) == lower_case(name))
			return arg_list[i + 1];
	return nullptr;
}

int positional_count(Value **arg_list, int count)
{
	for (int i = 0; i < count; ++i)
		if (arg_list[i] == keyarg_marker)
			return i;
	return count;
}
