#pragma once
// Global functions of the script language written in C++. A primitive is a static object: its constructor
// registers it under its name when the library or plug-in that holds it is loaded, and its destructor takes it
// out again when that module is unloaded.
//
//     def_visible_primitive(MyFunction, "MyFunction");
//     Value *MyFunction_cf(Value **arg_list, int count)
//     {
//         check_arg_count(MyFunction, 1, count);
//         type_check(arg_list[0], MAXNode, "MyFunction [node]");
//         return bool_result(doSomething(arg_list[0]->to_node()));
//     }
//
// A name with a point ("biped.getNode") makes the part before the point a global structure whose member the
// function is.

#include "platform/max/script_errors.h"
#include "platform/max/script_value.h"

#include <string>

using PrimitiveFunction = Value *(*)(Value **arg_list, int count);

/// Stands between the positional arguments and the name: value pairs of a call.
extern Value keyarg_marker_value;
#define keyarg_marker (&keyarg_marker_value)

class Primitive : public Value
{
public:
	Primitive(const char *name, PrimitiveFunction function);
	~Primitive() override;

	ValueMetaClass *tag() const override { return &Primitive_class; }
	Value *apply(Value **args, int count) override { return _Function(args, count); }
	void sprin1(std::string &out) override;

	const char *name() const { return _Name; }

	/// The primitive registered under a name (case ignored), or nullptr.
	static Primitive *find(const std::string &name);

private:
	const char *_Name;
	PrimitiveFunction _Function;
};

/// A global structure of functions, such as biped; made from the primitives whose names start with its name.
class StructDef : public Value
{
public:
	explicit StructDef(std::string name) : _Name(std::move(name)) {}
	ValueMetaClass *tag() const override { return &StructDef_class; }
	Value *get_property(const char *name) override;
	void sprin1(std::string &out) override { out += "#Struct:" + _Name; }

private:
	std::string _Name;
};

/// The structure of that name when any primitive is registered inside it, else nullptr.
StructDef *find_primitive_struct(const std::string &name);

#define def_visible_primitive(fn, name)                                                                                \
	Value *fn##_cf(Value **arg_list, int count);                                                                       \
	static Primitive fn##_pf(name, fn##_cf)

/// The value after a keyword argument in a call's arguments, or nullptr when the call has none of that name.
Value *key_arg(Value **arg_list, int count, const char *name);
/// The number of positional arguments, those before the keyword marker.
int positional_count(Value **arg_list, int count);
