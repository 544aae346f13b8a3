#pragma once
// The values of the script language: the base class every value derives from, the class tags that type checks
// compare, and the plain values (numbers, booleans, strings, names, arrays, points, undefined and ok).
//
// Values live on a collected heap. A value made with new is owned by the heap and freed by collect_garbage() once
// nothing reaches it any more: not a global variable, not a value frame, not a value that is itself reached.
// Collection only runs between top-level evaluations, so C++ code that is called from a script may hold values in
// plain locals for the length of its call; code that runs scripts itself keeps its values in a value frame.
// Values are made and used on the one thread that runs scripts (the host's user-interface thread). Values that
// are static objects (true_value, the primitives) are never collected.

#include "platform/max/point3.h"

#include <cstddef>
#include <string>
#include <vector>

class INode;
class Texmap;
class Mtl;
class Modifier;
class CharStream;

/// The class of a value, as type checks and error messages name it. One static instance per value class.
class ValueMetaClass
{
public:
	explicit ValueMetaClass(const char *name) : _Name(name) {}
	const char *name() const { return _Name; }

private:
	const char *_Name;
};

/// The tag of a value class: class_tag(Integer), class_tag(MAXNode)…
#define class_tag(cls) (&cls##_class)

extern ValueMetaClass Value_class;
extern ValueMetaClass Integer_class;
extern ValueMetaClass Float_class;
extern ValueMetaClass Boolean_class;
extern ValueMetaClass String_class;
extern ValueMetaClass Name_class;
extern ValueMetaClass Array_class;
extern ValueMetaClass Point3Value_class;
extern ValueMetaClass Undefined_class;
extern ValueMetaClass Ok_class;
extern ValueMetaClass Primitive_class;
extern ValueMetaClass StructDef_class;

class Value
{
public:
	Value();
	Value(const Value &) = delete;
	Value &operator=(const Value &) = delete;
	virtual ~Value();

	/// Heap values register themselves with the collector; static ones do not.
	static void *operator new(std::size_t size);
	static void operator delete(void *p);

	virtual ValueMetaClass *tag() const { return &Value_class; }
	bool is_kind_of(const ValueMetaClass *cls) const;

	/// Conversions that scripts and primitives ask for; each throws ConversionError when the value has none.
	virtual int to_int();
	virtual float to_float();
	virtual bool to_bool();
	virtual const char *to_string();
	virtual INode *to_node();
	virtual Texmap *to_texmap();
	virtual Mtl *to_mtl();
	virtual Modifier *to_modifier();
	virtual Point3 to_point3();
	/// The node of a node value; null for any other value, where to_node() would raise a ConversionError.
	INode *get_node();

	/// Calls the value as a function. Keyword arguments follow keyarg_marker as name, value pairs.
	virtual Value *apply(Value **args, int count);
	/// Runs compiled code; any other value is its own result.
	virtual Value *eval() { return this; }

	/// The text that print shows, and the text that the listener shows in messages.
	virtual void sprin1(std::string &out);
	std::string printed();

	/// Arithmetic and comparison for the operators of the language; the defaults throw a type error.
	virtual Value *plus(Value *other);
	virtual Value *minus(Value *other);
	virtual Value *times(Value *other);
	virtual Value *divide(Value *other);
	virtual Value *negate();
	virtual bool equals(Value *other);
	virtual int compare(Value *other);

	/// Properties and indexing. get_property returns nullptr when the value has no such property.
	virtual Value *get_property(const char *name);
	virtual bool set_property(const char *name, Value *value);
	virtual Value *get_index(Value *index);
	virtual void set_index(Value *index, Value *value);

	/// Iteration by for … in: the values in order. The default throws a type error.
	virtual void elements(std::vector<Value *> &out);

	/// Marks the values this one holds; each container overrides it.
	virtual void gc_trace() {}
	void mark();

	bool is_heap() const { return _Heap; }
	/// Takes a heap value out of collection for good (interned values).
	void make_permanent();

private:
	friend size_t collect_garbage();
	bool _Heap = false;
	bool _Marked = false;
};

/// Frees every heap value that nothing reaches. Returns the number freed. Does nothing while a script runs.
size_t collect_garbage();
/// Number of values the heap holds, for tests.
size_t heap_value_count();

/// A value frame: slots of values that C++ code keeps reachable across a collection, linked in front of the
/// thread's current frame for the life of the frame object.
class ValueFrame
{
public:
	ValueFrame(Value **slots, int count);
	~ValueFrame();
	ValueFrame(const ValueFrame &) = delete;
	ValueFrame &operator=(const ValueFrame &) = delete;

	Value **slots() const { return _Slots; }
	int count() const { return _Count; }
	ValueFrame *next() const { return _Next; }

private:
	Value **_Slots;
	int _Count;
	ValueFrame *_Next;
};

/// N value slots, null at first, reachable while the object lives.
template <int N>
struct ValueLocals
{
	Value *slot[N] = {};
	ValueFrame frame{slot, N};
};

class Undefined : public Value
{
public:
	ValueMetaClass *tag() const override { return &Undefined_class; }
	void sprin1(std::string &out) override { out += "undefined"; }
	bool equals(Value *other) override { return other == this; }
};

class Ok : public Value
{
public:
	ValueMetaClass *tag() const override { return &Ok_class; }
	void sprin1(std::string &out) override { out += "OK"; }
	bool equals(Value *other) override { return other == this; }
};

class Boolean : public Value
{
public:
	explicit Boolean(bool value) : _Value(value) {}
	ValueMetaClass *tag() const override { return &Boolean_class; }
	bool to_bool() override { return _Value; }
	void sprin1(std::string &out) override { out += _Value ? "true" : "false"; }
	bool equals(Value *other) override { return other == this; }

private:
	bool _Value;
};

extern Undefined undefined_value;
extern Ok ok_value;
extern Boolean true_value_object;
extern Boolean false_value_object;

// The shared values; plain names, so that a local of the same name elsewhere simply shadows them.
inline Value *const undefined = &undefined_value;
inline Value *const ok = &ok_value;
inline Value *const true_value = &true_value_object;
inline Value *const false_value = &false_value_object;

inline Value *bool_result(bool b)
{
	return b ? true_value : false_value;
}

class Integer : public Value
{
public:
	explicit Integer(int value) : _Value(value) {}
	/// A shared value: small integers are made once and never collected.
	static Value *intern(int value);

	ValueMetaClass *tag() const override { return &Integer_class; }
	int to_int() override { return _Value; }
	float to_float() override { return float(_Value); }
	void sprin1(std::string &out) override;
	Value *plus(Value *other) override;
	Value *minus(Value *other) override;
	Value *times(Value *other) override;
	Value *divide(Value *other) override;
	Value *negate() override { return intern(-_Value); }
	bool equals(Value *other) override;
	int compare(Value *other) override;

	int value() const { return _Value; }

private:
	int _Value;
};

class Float : public Value
{
public:
	explicit Float(float value) : _Value(value) {}
	ValueMetaClass *tag() const override { return &Float_class; }
	int to_int() override;
	float to_float() override { return _Value; }
	void sprin1(std::string &out) override;
	Value *plus(Value *other) override;
	Value *minus(Value *other) override;
	Value *times(Value *other) override;
	Value *divide(Value *other) override;
	Value *negate() override { return new Float(-_Value); }
	bool equals(Value *other) override;
	int compare(Value *other) override;

	float value() const { return _Value; }

private:
	float _Value;
};

class String : public Value
{
public:
	explicit String(std::string text) : _Text(std::move(text)) {}
	ValueMetaClass *tag() const override { return &String_class; }
	const char *to_string() override { return _Text.c_str(); }
	void sprin1(std::string &out) override;
	Value *plus(Value *other) override;
	bool equals(Value *other) override;
	int compare(Value *other) override;
	Value *get_property(const char *name) override;
	Value *get_index(Value *index) override;

	const std::string &text() const { return _Text; }

private:
	std::string _Text;
};

/// A name literal such as #noRedraw. Names are interned and compare without regard to case.
class Name : public Value
{
public:
	static Value *intern(const std::string &name);
	ValueMetaClass *tag() const override { return &Name_class; }
	const char *to_string() override { return _Text.c_str(); }
	void sprin1(std::string &out) override;
	bool equals(Value *other) override { return other == this; }

	const std::string &text() const { return _Text; }

private:
	explicit Name(std::string text) : _Text(std::move(text)) {}
	std::string _Text;
};

/// An array, indexed from 1 in scripts. Reading past the end gives undefined; writing past it grows the array.
class Array : public Value
{
public:
	Array() = default;
	ValueMetaClass *tag() const override { return &Array_class; }
	void sprin1(std::string &out) override;
	bool equals(Value *other) override;
	Value *get_property(const char *name) override;
	Value *get_index(Value *index) override;
	void set_index(Value *index, Value *value) override;
	void elements(std::vector<Value *> &out) override { out.insert(out.end(), _Items.begin(), _Items.end()); }
	void gc_trace() override;

	Value *append(Value *value);
	int size() const { return int(_Items.size()); }
	Value *operator[](int zeroBased) const { return _Items[size_t(zeroBased)]; }

private:
	std::vector<Value *> _Items;
};

/// A point literal [x, y, z], with .x, .y and .z.
class Point3Value : public Value
{
public:
	explicit Point3Value(const Point3 &p) : _Value(p) {}
	ValueMetaClass *tag() const override { return &Point3Value_class; }
	Point3 to_point3() override { return _Value; }
	void sprin1(std::string &out) override;
	Value *plus(Value *other) override;
	Value *minus(Value *other) override;
	Value *times(Value *other) override;
	Value *negate() override;
	bool equals(Value *other) override;
	Value *get_property(const char *name) override;
	bool set_property(const char *name, Value *value) override;

private:
	Point3 _Value;
};

/// Formats a float as the language prints it: at least one digit after the point.
std::string float_text(float f);
/// Lower-case copy, for the names of the language, which ignore case.
std::string lower_case(const std::string &text);
