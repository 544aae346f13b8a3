/*
 * Gives script values their conversions, arithmetic, comparison, printing and indexing, and keeps
 * the garbage-collected heap they live on. The base class answers every operation with an error,
 * nullptr, false or an identity test, and each kind overrides what it supports. A value made with
 * new is enrolled in the heap by cooperation of operator new and the base constructor, while
 * statics and locals stay out of it. Collection marks what the globals reach, using a work list
 * that gc_trace feeds through mark, and then deletes the rest. It does nothing while eval_depth is
 * above zero.
 */
#include "platform/max/script_value.h"

#include "platform/max/script_errors.h"
#include "platform/max/script_host_values.h"
#include "platform/max/script_listener.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

// Kinds are told apart by the address of these objects, not by the name text.
ValueMetaClass Value_class("Value");
ValueMetaClass Integer_class("Integer");
ValueMetaClass Float_class("Float");
ValueMetaClass Boolean_class("BooleanClass");
ValueMetaClass String_class("String");
ValueMetaClass Name_class("Name");
ValueMetaClass Array_class("Array");
ValueMetaClass Point3Value_class("Point3");
ValueMetaClass Undefined_class("UndefinedClass");
ValueMetaClass Ok_class("OkClass");
ValueMetaClass Primitive_class("Primitive");
ValueMetaClass StructDef_class("StructDef");

// These are not made with operator new, so their constructors find no pending address and the
// collector never deletes them.
Undefined undefined_value;
Ok ok_value;
Boolean true_value_object(true);
Boolean false_value_object(false);

namespace
{

// Addresses handed out by Value::operator new whose constructor has not run yet. A constructor that finds its own
// address here belongs to a heap value. (Arguments of one new may allocate further values before the outer
// constructor runs, so this is a list, not a flag.)
thread_local std::vector<void *> t_Allocating;

// The heap frees what it still holds when the process ends.
bool g_HeapClosing = false;

struct Heap
{
	std::unordered_set<Value *> values;
	~Heap()
	{
		// Set before the deletes, so that ~Value leaves the set alone while its former contents
		// are being destroyed.
		g_HeapClosing = true;
		const std::unordered_set<Value *> all = std::move(values);
		for (Value *v : all)
			delete v;
	}
};

std::unordered_set<Value *> &heap()
{
	// Built on first use, so that values created by static initializers elsewhere already find it.
	static Heap h;
	return h.values;
}

bool isNumber(Value *v)
{
	return v->is_kind_of(class_tag(Integer)) || v->is_kind_of(class_tag(Float));
}

// Being noreturn, it lets the operators that end in it go without a return value. Adding "a" to 1
// reads: no "+" for 1 and "a".
[[noreturn]] void noOperator(const char *op, Value *a, Value *b)
{
	throw RuntimeError("no \"" + std::string(op) + "\" for " + a->printed() + " and " + b->printed());
}

// Integers wrap on overflow, as 32-bit host integers do.
int wrap(long long value)
{
	// Only the low 32 bits survive: 2147483647 + 1 is 2147483648 as a long long and comes out as
	// -2147483648.
	return int(static_cast<unsigned int>(static_cast<unsigned long long>(value)));
}

} // namespace

void *Value::operator new(std::size_t size)
{
	void *p = ::operator new(size);
	t_Allocating.push_back(p);
	return p;
}

void Value::operator delete(void *p)
{
	// The constructor has normally removed the address by now. It is still listed when an argument
	// of the new expression threw before the constructor ran, and a stale entry would make a later
	// value built at that address pass for a heap value.
	auto found = std::find(t_Allocating.begin(), t_Allocating.end(), p);
	if (found != t_Allocating.end())
		t_Allocating.erase(found);
	::operator delete(p);
}

Value::Value()
{
	// The search compares this with the address operator new returned, so Value must sit at the
	// very start of the object for it to be enrolled.
	auto found = std::find(t_Allocating.begin(), t_Allocating.end(), static_cast<void *>(this));
	if (found != t_Allocating.end())
	{
		t_Allocating.erase(found);
		_Heap = true;
		heap().insert(this);
	}
}

Value::~Value()
{
	if (_Heap && !g_HeapClosing)
		heap().erase(this);
}

// Takes the value out of the collector's hands: it is no longer swept, and whoever calls this must
// keep and free it.
void Value::make_permanent()
{
	if (_Heap)
		heap().erase(this);
	_Heap = false;
}

bool Value::is_kind_of(const ValueMetaClass *cls) const
{
	// There is no inheritance between kinds: a value matches its own tag or Value, nothing else.
	return cls == &Value_class || tag() == cls;
}

// The base conversions all throw with the wanted type's name, so a kind overrides just those it
// can deliver.
int Value::to_int()
{
	throw ConversionError(this, "Integer");
}
float Value::to_float()
{
	throw ConversionError(this, "Float");
}
bool Value::to_bool()
{
	throw ConversionError(this, "BooleanClass");
}
const char *Value::to_string()
{
	throw ConversionError(this, "String");
}
INode *Value::to_node()
{
	throw ConversionError(this, "node");
}
Texmap *Value::to_texmap()
{
	throw ConversionError(this, "TextureMap");
}
Mtl *Value::to_mtl()
{
	throw ConversionError(this, "Material");
}
Modifier *Value::to_modifier()
{
	throw ConversionError(this, "Modifier");
}
Point3 Value::to_point3()
{
	throw ConversionError(this, "Point3");
}
// Unlike to_node, this answers nullptr for a value of another kind instead of throwing.
INode *Value::get_node()
{
	// A node that was deleted still raises its error.
	return is_kind_of(class_tag(MAXNode)) ? to_node() : nullptr;
}

Value *Value::apply(Value **, int)
{
	throw RuntimeError("call needs a function or class", this);
}

void Value::sprin1(std::string &out)
{
	out += "<";
	out += tag()->name();
	out += ">";
}

std::string Value::printed()
{
	std::string out;
	sprin1(out);
	return out;
}

Value *Value::plus(Value *other)
{
	noOperator("+", this, other);
}
Value *Value::minus(Value *other)
{
	noOperator("-", this, other);
}
Value *Value::times(Value *other)
{
	noOperator("*", this, other);
}
Value *Value::divide(Value *other)
{
	noOperator("/", this, other);
}
Value *Value::negate()
{
	throw RuntimeError("no unary \"-\" for", this);
}
bool Value::equals(Value *other)
{
	return other == this;
}
int Value::compare(Value *other)
{
	noOperator("<", this, other);
}

// nullptr means that there is no such property, which differs from a property holding undefined.
// set_property reports the same with false, leaving the error to the caller.
Value *Value::get_property(const char *)
{
	return nullptr;
}
bool Value::set_property(const char *, Value *)
{
	return false;
}
Value *Value::get_index(Value *)
{
	throw RuntimeError("cannot index", this);
}
void Value::set_index(Value *, Value *)
{
	throw RuntimeError("cannot index", this);
}
void Value::elements(std::vector<Value *> &)
{
	throw RuntimeError("cannot loop over", this);
}

// Values still to be traced; a list rather than recursion, so that deeply nested arrays cannot exhaust the stack.
thread_local std::vector<Value *> t_ToTrace;

void Value::mark()
{
	// The mark is set before the value is listed, so cycles end and a heap value is traced once
	// per collection. Values outside the heap carry no mark, but are still listed so that what
	// they hold stays alive.
	if (_Heap)
	{
		if (_Marked)
			return;
		_Marked = true;
	}
	t_ToTrace.push_back(this);
}

size_t collect_garbage()
{
	MAXScriptThreadLocals *locals = thread_locals();
	// During evaluation, values may be held only by C++ locals, which marking cannot see, so
	// nothing is freed then.
	if (locals->eval_depth > 0)
		return 0;
	for_each_global([](Value *v) { v->mark(); });
	// gc_trace calls mark on what a value holds, which may lengthen this list while it is being
	// drained.
	while (!t_ToTrace.empty())
	{
		Value *v = t_ToTrace.back();
		t_ToTrace.pop_back();
		v->gc_trace();
	}
	// Gathered first because each delete erases from the heap set, which would break a loop
	// running over it.
	std::vector<Value *> dead;
	for (Value *v : heap())
		if (!v->_Marked)
			dead.push_back(v);
	// A mark left over would make the next mark() return early, leaving that value's contents
	// untraced and open to deletion.
	for (Value *v : heap())
		v->_Marked = false;
	for (Value *v : dead)
		delete v;
	return dead.size();
}

size_t heap_value_count()
{
	return heap().size();
}

// Frames form a linked stack per thread. They must end in the reverse order of their making, since
// the destructor simply restores the frame that was current before.
ValueFrame::ValueFrame(Value **slots, int count) : _Slots(slots), _Count(count)
{
	init_thread_locals();
	_Next = thread_locals()->current_frame;
	thread_locals()->current_frame = this;
}

ValueFrame::~ValueFrame()
{
	thread_locals()->current_frame = _Next;
}

std::string float_text(float f)
{
	char buffer[64];
	std::snprintf(buffer, sizeof buffer, "%g", double(f));
	std::string text = buffer;
	// A whole number gets ".0" so that it reads as a float: 3 becomes 3.0. The letters catch
	// exponents, inf and nan, which stay as they are: 1e+10.
	if (text.find_first_of(".ein") == std::string::npos)
		text += ".0";
	return text;
}

std::string lower_case(const std::string &text)
{
	std::string out = text;
	for (char &c : out)
		c = char(std::tolower(static_cast<unsigned char>(c)));
	return out;
}

// Integer

Value *Integer::intern(int value)
{
	// Integers in this range are shared objects, so -128 sits at index 0 and 5 at index 133. They
	// are built in place inside the deque, not by Value::operator new, and thus stay out of the
	// heap. A deque also keeps its elements where they are as it grows.
	constexpr int Lowest = -128, Highest = 1024;
	static std::deque<Integer> cache;
	if (value < Lowest || value > Highest)
		return new Integer(value);
	if (cache.empty())
		for (int i = Lowest; i <= Highest; ++i)
			cache.emplace_back(i);
	return &cache[size_t(value - Lowest)];
}

void Integer::sprin1(std::string &out)
{
	out += std::to_string(_Value);
}

// Two integers give an integer, computed in 64 bits and then wrapped; a float on the right makes
// the result a float.
Value *Integer::plus(Value *other)
{
	if (other->is_kind_of(class_tag(Integer)))
		return intern(wrap((long long)_Value + other->to_int()));
	if (other->is_kind_of(class_tag(Float)))
		return new Float(float(_Value) + other->to_float());
	noOperator("+", this, other);
}

Value *Integer::minus(Value *other)
{
	if (other->is_kind_of(class_tag(Integer)))
		return intern(wrap((long long)_Value - other->to_int()));
	if (other->is_kind_of(class_tag(Float)))
		return new Float(float(_Value) - other->to_float());
	noOperator("-", this, other);
}

Value *Integer::times(Value *other)
{
	// The 64-bit product cannot overflow before it is wrapped: 65536 * 65536 is 4294967296, whose
	// low 32 bits give 0.
	if (other->is_kind_of(class_tag(Integer)))
		return intern(wrap((long long)_Value * other->to_int()));
	if (other->is_kind_of(class_tag(Float)))
		return new Float(float(_Value) * other->to_float());
	noOperator("*", this, other);
}

// -7 / 2 gives -3, and -2147483648 / -1 gives 2147483648, which wraps back to -2147483648.
Value *Integer::divide(Value *other)
{
	if (other->is_kind_of(class_tag(Integer)))
	{
		const int d = other->to_int();
		if (d == 0)
			throw RuntimeError("division by zero");
		// Integer division truncates, as in the host; the one overflowing case wraps.
		return intern(wrap((long long)_Value / d));
	}
	// The temporary lives on the stack, so it never enters the heap, and Float::divide supplies
	// the check for zero.
	if (other->is_kind_of(class_tag(Float)))
		return Float(float(_Value)).divide(other);
	noOperator("/", this, other);
}

bool Integer::equals(Value *other)
{
	if (other->is_kind_of(class_tag(Integer)))
		return other->to_int() == _Value;
	// The integer is rounded to float precision first, so 16777217 equals 16777216.0.
	if (other->is_kind_of(class_tag(Float)))
		return float(_Value) == other->to_float();
	return false;
}

int Integer::compare(Value *other)
{
	if (other->is_kind_of(class_tag(Integer)))
		return _Value < other->to_int() ? -1 : _Value > other->to_int() ? 1 : 0;
	if (isNumber(other))
		return Float(float(_Value)).compare(other);
	noOperator("<", this, other);
}

// Float

int Float::to_int()
{
	// Truncates toward zero; values beyond the integer range are clamped before the cast.
	if (std::isnan(_Value))
		throw ConversionError(this, "Integer");
	// A double holds both integer limits exactly, which a float cannot. So 3e9 gives 2147483647,
	// and -2.7 gives -2.
	const double limit = double(std::numeric_limits<int>::max());
	const double v = std::clamp(double(_Value), -limit - 1.0, limit);
	return int(v);
}

void Float::sprin1(std::string &out)
{
	out += float_text(_Value);
}

Value *Float::plus(Value *other)
{
	if (isNumber(other))
		return new Float(_Value + other->to_float());
	noOperator("+", this, other);
}

Value *Float::minus(Value *other)
{
	if (isNumber(other))
		return new Float(_Value - other->to_float());
	noOperator("-", this, other);
}

Value *Float::times(Value *other)
{
	if (isNumber(other))
		return new Float(_Value * other->to_float());
	noOperator("*", this, other);
}

Value *Float::divide(Value *other)
{
	if (!isNumber(other))
		noOperator("/", this, other);
	const float d = other->to_float();
	// Catches -0.0 and an integer 0 as well, so division raises an error instead of giving
	// infinity.
	if (d == 0.0f)
		throw RuntimeError("division by zero");
	return new Float(_Value / d);
}

bool Float::equals(Value *other)
{
	return isNumber(other) && other->to_float() == _Value;
}

int Float::compare(Value *other)
{
	if (!isNumber(other))
		noOperator("<", this, other);
	const float o = other->to_float();
	// With NaN on either side both tests fail and the answer is 0, although equals says false.
	return _Value < o ? -1 : _Value > o ? 1 : 0;
}

// String

void String::sprin1(std::string &out)
{
	out += '"';
	for (char c : _Text)
	{
		// Quotes, backslashes and these control characters are escaped, so a"b shows as "a\"b";
		// other bytes pass unchanged.
		switch (c)
		{
		case '"': out += "\\\""; break;
		case '\\': out += "\\\\"; break;
		case '\n': out += "\\n"; break;
		case '\t': out += "\\t"; break;
		case '\r': out += "\\r"; break;
		default: out += c;
		}
	}
	out += '"';
}

Value *String::plus(Value *other)
{
	// Nothing is converted to text here: a number on the right is an error.
	if (!other->is_kind_of(class_tag(String)))
		noOperator("+", this, other);
	return new String(_Text + other->to_string());
}

bool String::equals(Value *other)
{
	return other->is_kind_of(class_tag(String)) && static_cast<String *>(other)->_Text == _Text;
}

int String::compare(Value *other)
{
	if (!other->is_kind_of(class_tag(String)))
		noOperator("<", this, other);
	// The order is by character code, so case counts; the result is reduced to -1, 0 or 1.
	const int c = _Text.compare(static_cast<String *>(other)->_Text);
	return c < 0 ? -1 : c > 0 ? 1 : 0;
}

Value *String::get_property(const char *name)
{
	if (std::strcmp(name, "count") == 0)
		return Integer::intern(int(_Text.size()));
	return nullptr;
}

Value *String::get_index(Value *index)
{
	// Indexes count from 1, so index 2 of "abc" takes one character at offset 1, "b". Past the end
	// is an error, unlike in arrays.
	const int i = index->to_int();
	if (i < 1 || i > int(_Text.size()))
		throw RuntimeError("string index out of range", index);
	return new String(_Text.substr(size_t(i - 1), 1));
}

// Name

Value *Name::intern(const std::string &name)
{
	static std::unordered_map<std::string, std::unique_ptr<Name>> names;
	// Spellings that differ only in case share one object, which keeps the text of its first use:
	// after Foo, foo answers the Name made for Foo.
	std::unique_ptr<Name> &n = names[lower_case(name)];
	if (!n)
	{
		n.reset(new Name(name));
		// The constructor enrolled the name in the heap. Without this step the collector could
		// delete an object that the table's unique_ptr also owns.
		n->make_permanent();
	}
	return n.get();
}

void Name::sprin1(std::string &out)
{
	out += "#" + _Text;
}

// Array

void Array::sprin1(std::string &out)
{
	// An array that holds itself shows as #(...) there, and so does any array nested beyond what a reader wants.
	constexpr size_t MaxShownNesting = 100;
	static thread_local std::vector<const Array *> printing;
	// An array holding 1 and itself prints as #(1, #(...)).
	if (printing.size() >= MaxShownNesting || std::find(printing.begin(), printing.end(), this) != printing.end())
	{
		out += "#(...)";
		return;
	}
	printing.push_back(this);
	// Popping in a destructor keeps the list right even when printing an element throws.
	struct Pop
	{
		~Pop() { printing.pop_back(); }
	} pop;
	out += "#(";
	for (size_t i = 0; i < _Items.size(); ++i)
	{
		if (i)
			out += ", ";
		_Items[i]->sprin1(out);
	}
	out += ")";
}

bool Array::equals(Value *other)
{
	// Arrays that hold themselves compare equal only when they are the same array.
	static thread_local int depth = 0;
	// Must come before the depth test, so that an array holding itself still equals itself.
	if (other == this)
		return true;
	// Ends the recursion between distinct arrays that hold themselves; distinct arrays nested
	// deeper than this count as different too.
	if (depth > 100)
		return false;
	struct Depth
	{
		Depth() { ++depth; }
		~Depth() { --depth; }
	} nested;
	if (!other->is_kind_of(class_tag(Array)))
		return false;
	auto *o = static_cast<Array *>(other);
	if (o->_Items.size() != _Items.size())
		return false;
	for (size_t i = 0; i < _Items.size(); ++i)
		if (!_Items[i]->equals(o->_Items[i]))
			return false;
	return true;
}

Value *Array::get_property(const char *name)
{
	if (std::strcmp(name, "count") == 0)
		return Integer::intern(size());
	return nullptr;
}

Value *Array::get_index(Value *index)
{
	const int i = index->to_int();
	if (i < 1)
		throw RuntimeError("array index out of range", index);
	// Reading past the end gives undefined and leaves the size alone.
	return i <= size() ? _Items[size_t(i - 1)] : undefined;
}

void Array::set_index(Value *index, Value *value)
{
	const int i = index->to_int();
	if (i < 1)
		throw RuntimeError("array index out of range", index);
	// Writing past the end grows the array: setting index 5 of a two-item array leaves items 3 and
	// 4 undefined.
	if (i > size())
		_Items.resize(size_t(i), undefined);
	_Items[size_t(i - 1)] = value;
}

void Array::gc_trace()
{
	for (Value *v : _Items)
		v->mark();
}

// Changes this array in place and answers it, not a copy.
Value *Array::append(Value *value)
{
	_Items.push_back(value);
	return this;
}

// Point3Value

void Point3Value::sprin1(std::string &out)
{
	out += "[" + float_text(_Value.x) + "," + float_text(_Value.y) + "," + float_text(_Value.z) + "]";
}

Value *Point3Value::plus(Value *other)
{
	if (!other->is_kind_of(class_tag(Point3Value)))
		noOperator("+", this, other);
	return new Point3Value(_Value + other->to_point3());
}

Value *Point3Value::minus(Value *other)
{
	if (!other->is_kind_of(class_tag(Point3Value)))
		noOperator("-", this, other);
	return new Point3Value(_Value - other->to_point3());
}

// The point must stand on the left: Integer and Float refuse a point as their right operand.
Value *Point3Value::times(Value *other)
{
	if (!isNumber(other))
		noOperator("*", this, other);
	return new Point3Value(_Value * other->to_float());
}

Value *Point3Value::negate()
{
	return new Point3Value(-_Value);
}

bool Point3Value::equals(Value *other)
{
	if (!other->is_kind_of(class_tag(Point3Value)))
		return false;
	const Point3 o = other->to_point3();
	return o.x == _Value.x && o.y == _Value.y && o.z == _Value.z;
}

Value *Point3Value::get_property(const char *name)
{
	// Accepts exactly one lower-case letter, x, y or z, turned into the component 0, 1 or 2.
	// Testing the first character before the second keeps an empty name from being read past its
	// end.
	if (name[0] != '\0' && name[1] == '\0' && name[0] >= 'x' && name[0] <= 'z')
		return new Float(_Value[name[0] - 'x']);
	return nullptr;
}

bool Point3Value::set_property(const char *name, Value *value)
{
	if (name[0] != '\0' && name[1] == '\0' && name[0] >= 'x' && name[0] <= 'z')
	{
		// The point itself changes, so everyone holding this value sees the new component. A value
		// that cannot become a float throws before anything is stored.
		_Value[name[0] - 'x'] = value->to_float();
		return true;
	}
	return false;
}
