/*
 * Runs scripts as a tree of expression nodes, each owning its operands and yielding a Value.
 * CompiledCode::eval evaluates the top-level nodes in order within one EvalContext. Nodes run
 * their operands through Expr::evaluate, which calls the virtual eval and gives errors a source
 * and line. Variables are looked up in the context's scopes, innermost first, and then among the
 * globals. Assignment goes through the target node's assign, which throws unless the node
 * overrides it. The node classes are local, so the make functions at the end are how other code
 * builds a tree.
 */
#include "platform/max/script_ast.h"

#include "platform/max/script_errors.h"
#include "platform/max/script_listener.h"
#include "platform/max/script_primitive.h"
#include "platform/max/script_scene.h"

#include <cstdlib>
#include <exception>

namespace
{

// Pops a scope however the block is left.
class ScopeGuard
{
public:
	explicit ScopeGuard(EvalContext &ctx) : _Ctx(ctx) { _Ctx.pushScope(); }
	~ScopeGuard() { _Ctx.popScope(); }
	// A copy would pop the scope a second time.
	ScopeGuard(const ScopeGuard &) = delete;
	ScopeGuard &operator=(const ScopeGuard &) = delete;

private:
	EvalContext &_Ctx;
};

// Counts a running evaluation, so that nothing is collected under it.
class DepthGuard
{
public:
	// Needs init_thread_locals to have run on this thread. It is a count and not a flag, so that a
	// script run from within another does not end the protection of the outer one.
	DepthGuard() { ++thread_locals()->eval_depth; }
	~DepthGuard() { --thread_locals()->eval_depth; }
	DepthGuard(const DepthGuard &) = delete;
	DepthGuard &operator=(const DepthGuard &) = delete;
};

class IntegerExpr : public Expr
{
public:
	IntegerExpr(int line, int value) : Expr(line), _Value(value) {}
	Value *eval(EvalContext &) override { return Integer::intern(_Value); }

private:
	int _Value;
};

// Makes a new Float at each evaluation, unlike integers and names, which are interned.
class FloatExpr : public Expr
{
public:
	FloatExpr(int line, float value) : Expr(line), _Value(value) {}
	Value *eval(EvalContext &) override { return new Float(_Value); }

private:
	float _Value;
};

// Each evaluation gives a fresh String, so a script that changes the result does not change the
// literal.
class StringExpr : public Expr
{
public:
	StringExpr(int line, std::string text) : Expr(line), _Text(std::move(text)) {}
	Value *eval(EvalContext &) override { return new String(_Text); }

private:
	std::string _Text;
};

class NameExpr : public Expr
{
public:
	NameExpr(int line, std::string text) : Expr(line), _Text(std::move(text)) {}
	Value *eval(EvalContext &) override { return Name::intern(_Text); }

private:
	std::string _Text;
};

// Holds a plain pointer and does nothing to keep the value alive, so it must be given a value that
// is never collected.
class ConstantExpr : public Expr
{
public:
	ConstantExpr(int line, Value *value) : Expr(line), _Value(value) {}
	Value *eval(EvalContext &) override { return _Value; }

private:
	Value *_Value;
};

class VariableExpr : public Expr
{
public:
	VariableExpr(int line, std::string name) : Expr(line), _Name(lower_case(name)), _Written(std::move(name)) {}

	// A name that is neither local nor global reads as undefined and is no error; only calling it
	// is, see CallExpr.
	Value *eval(EvalContext &ctx) override
	{
		if (Value **slot = ctx.findLocal(_Name))
			return *slot;
		Value *v = get_global(_Name.c_str());
		return v ? v : undefined;
	}

	bool assignable() const override { return true; }
	// Without a local of that name in any open scope the value goes to a global, so assigning
	// inside a block does not create a local.
	void assign(EvalContext &ctx, Value *value) override
	{
		if (Value **slot = ctx.findLocal(_Name))
			*slot = value;
		else
			set_global(_Name.c_str(), value);
	}

	/// The name as the script writes it, for messages.
	const std::string &written() const { return _Written; }

private:
	// Must stay declared before _Written: members are initialized in this order, and _Written
	// moves the text away that this one is made from.
	std::string _Name;
	std::string _Written;
};

// Looks the path up at each evaluation, so the same expression can give another result once the
// scene has changed.
class PathExpr : public Expr
{
public:
	PathExpr(int line, std::string name) : Expr(line), _Name(std::move(name)) {}
	Value *eval(EvalContext &) override { return scene_path_value(_Name); }

private:
	std::string _Name;
};

// Property names are lowered once, here. A null from get_property or a false from set_property
// means that the object lacks the property, and becomes an AccessorError.
class PropertyExpr : public Expr
{
public:
	PropertyExpr(int line, ExprPtr object, std::string name)
	    : Expr(line), _Object(std::move(object)), _Name(lower_case(name))
	{
	}

	Value *eval(EvalContext &ctx) override
	{
		Value *object = _Object->evaluate(ctx);
		if (Value *v = object->get_property(_Name.c_str()))
			return v;
		throw AccessorError(object, _Name.c_str());
	}

	bool assignable() const override { return true; }
	void assign(EvalContext &ctx, Value *value) override
	{
		Value *object = _Object->evaluate(ctx);
		if (!object->set_property(_Name.c_str(), value))
			throw AccessorError(object, _Name.c_str());
	}

private:
	ExprPtr _Object;
	std::string _Name;
};

// The object is evaluated before the index, for reading and for writing.
class IndexExpr : public Expr
{
public:
	IndexExpr(int line, ExprPtr object, ExprPtr index)
	    : Expr(line), _Object(std::move(object)), _Index(std::move(index))
	{
	}

	Value *eval(EvalContext &ctx) override
	{
		Value *object = _Object->evaluate(ctx);
		return object->get_index(_Index->evaluate(ctx));
	}

	bool assignable() const override { return true; }
	void assign(EvalContext &ctx, Value *value) override
	{
		Value *object = _Object->evaluate(ctx);
		object->set_index(_Index->evaluate(ctx), value);
	}

private:
	ExprPtr _Object;
	ExprPtr _Index;
};

// Passes the arguments as one flat array: the positional ones, then keyarg_marker, then a name and
// a value for each keyword. Two positional arguments and the keyword a with value 3 give five
// entries: 1st, 2nd, marker, #a, 3. The count handed to apply includes marker and names; without
// keywords there is no marker.
class CallExpr : public Expr
{
public:
	CallExpr(int line, ExprPtr callee, std::vector<ExprPtr> args, std::vector<std::pair<std::string, ExprPtr>> keys)
	    : Expr(line), _Callee(std::move(callee)), _Args(std::move(args)), _Keywords(std::move(keys))
	{
	}

	Value *eval(EvalContext &ctx) override
	{
		Value *callee = _Callee->evaluate(ctx);
		std::vector<Value *> args;
		args.reserve(_Args.size() + 1 + 2 * _Keywords.size());
		for (const ExprPtr &arg : _Args)
			args.push_back(arg->evaluate(ctx));
		if (!_Keywords.empty())
		{
			args.push_back(keyarg_marker);
			for (const auto &[key, arg] : _Keywords)
			{
				args.push_back(Name::intern(key));
				args.push_back(arg->evaluate(ctx));
			}
		}
		// Tested after the arguments have run, so their effects have happened by then. Only a
		// callee written as a plain variable has a name to report; any other undefined callee goes
		// on to apply.
		if (callee == undefined)
		{
			if (auto *variable = dynamic_cast<VariableExpr *>(_Callee.get()))
				throw RuntimeError("call of an undefined function: " + variable->written());
		}
		return callee->apply(args.data(), int(args.size()));
	}

private:
	ExprPtr _Callee;
	std::vector<ExprPtr> _Args;
	std::vector<std::pair<std::string, ExprPtr>> _Keywords;
};

class UnaryExpr : public Expr
{
public:
	UnaryExpr(int line, std::string op, ExprPtr operand) : Expr(line), _Op(std::move(op)), _Operand(std::move(operand))
	{
	}

	Value *eval(EvalContext &ctx) override
	{
		Value *v = _Operand->evaluate(ctx);
		// Every operator other than "not" is taken as negation.
		if (_Op == "not")
			return bool_result(!v->to_bool());
		return v->negate();
	}

private:
	std::string _Op;
	ExprPtr _Operand;
};

class BinaryExpr : public Expr
{
public:
	BinaryExpr(int line, std::string op, ExprPtr left, ExprPtr right)
	    : Expr(line), _Op(std::move(op)), _Left(std::move(left)), _Right(std::move(right))
	{
	}

	Value *eval(EvalContext &ctx) override
	{
		Value *left = _Left->evaluate(ctx);
		// The right side runs only if the left has not settled the result, and the result is a
		// boolean, not the operand: with false on the left of "and", a call on the right never
		// happens.
		if (_Op == "and")
			return left->to_bool() ? bool_result(_Right->evaluate(ctx)->to_bool()) : false_value;
		if (_Op == "or")
			return left->to_bool() ? true_value : bool_result(_Right->evaluate(ctx)->to_bool());
		Value *right = _Right->evaluate(ctx);
		return apply(_Op, left, right);
	}

	// Static, because AssignExpr uses it for compound assignment on values it has already
	// evaluated.
	static Value *apply(const std::string &op, Value *left, Value *right)
	{
		if (op == "+")
			return left->plus(right);
		if (op == "-")
			return left->minus(right);
		if (op == "*")
			return left->times(right);
		if (op == "/")
			return left->divide(right);
		if (op == "==")
			return bool_result(left->equals(right));
		if (op == "!=")
			return bool_result(!left->equals(right));
		// Only the ordering operators get this far, so values that are merely tested for equality
		// need no compare. The last return takes whatever operator is left as ">=", so the caller
		// must pass a known one.
		const int order = left->compare(right);
		if (op == "<")
			return bool_result(order < 0);
		if (op == "<=")
			return bool_result(order <= 0);
		if (op == ">")
			return bool_result(order > 0);
		return bool_result(order >= 0);
	}

private:
	std::string _Op;
	ExprPtr _Left;
	ExprPtr _Right;
};

class AssignExpr : public Expr
{
public:
	AssignExpr(int line, std::string op, ExprPtr target, ExprPtr value)
	    : Expr(line), _Op(std::move(op)), _Target(std::move(target)), _Value(std::move(value))
	{
	}

	// The value is evaluated before the target. The result is the value stored, after any
	// arithmetic, so assignments can be chained.
	Value *eval(EvalContext &ctx) override
	{
		Value *value = _Value->evaluate(ctx);
		// The first character of a compound operator is the arithmetic one: "+=" reads the target,
		// adds the value with "+" and stores the sum.
		if (_Op != "=")
			value = BinaryExpr::apply(_Op.substr(0, 1), _Target->evaluate(ctx), value);
		_Target->assign(ctx, value);
		return value;
	}

private:
	std::string _Op;
	ExprPtr _Target;
	ExprPtr _Value;
};

class AsExpr : public Expr
{
public:
	AsExpr(int line, ExprPtr value, std::string className)
	    : Expr(line), _Value(std::move(value)), _Class(lower_case(className))
	{
	}

	Value *eval(EvalContext &ctx) override
	{
		Value *v = _Value->evaluate(ctx);
		if (_Class == "string")
		{
			// A string is returned as it is, not copied. Names give their bare text, and other
			// values their printed form.
			if (v->is_kind_of(class_tag(String)))
				return v;
			if (v->is_kind_of(class_tag(Name)))
				return new String(v->to_string());
			return new String(v->printed());
		}
		if (_Class == "name")
			return Name::intern(v->to_string());
		if (_Class == "integer" || _Class == "float")
		{
			if (!v->is_kind_of(class_tag(String)))
				return _Class == "float" ? static_cast<Value *>(new Float(v->to_float()))
				                         : Integer::intern(v->to_int());
			// Text that is not wholly a number converts to undefined.
			const char *text = v->to_string();
			char *end = nullptr;
			const float f = std::strtof(text, &end);
			// The first test catches text without any number, such as an empty string; the second
			// catches a rest, so "12abc" gives undefined and not 12.
			if (end == text || *end != '\0')
				return undefined;
			if (_Class == "float")
				return new Float(f);
			// Whole numbers are read again as integers because a float holds only 24 significant
			// bits: "16777217" would come back as 16777216. Text such as "2.5" or "1e3" stops
			// strtol early and goes through the float below.
			const long n = std::strtol(text, &end, 10);
			if (*end == '\0')
				return Integer::intern(int(n));
			return Integer::intern(Float(f).to_int());
		}
		// An unknown class name shows up only here, when the expression runs and after its value
		// has been evaluated.
		throw RuntimeError("cannot convert " + v->printed() + " to " + _Class);
	}

private:
	ExprPtr _Value;
	std::string _Class;
};

// Evaluates only the branch taken. Without an else part a false condition gives undefined.
class IfExpr : public Expr
{
public:
	IfExpr(int line, ExprPtr condition, ExprPtr then, ExprPtr otherwise)
	    : Expr(line), _Condition(std::move(condition)), _Then(std::move(then)), _Else(std::move(otherwise))
	{
	}

	Value *eval(EvalContext &ctx) override
	{
		if (_Condition->evaluate(ctx)->to_bool())
			return _Then->evaluate(ctx);
		return _Else ? _Else->evaluate(ctx) : undefined;
	}

private:
	ExprPtr _Condition;
	ExprPtr _Then;
	ExprPtr _Else;
};

class ForExpr : public Expr
{
public:
	ForExpr(int line, std::string variable, ExprPtr sequence, ExprPtr body)
	    : Expr(line), _Variable(lower_case(variable)), _Sequence(std::move(sequence)), _Body(std::move(body))
	{
	}

	// The sequence is evaluated outside the loop's scope, so it can use an outer variable with the
	// same name as the loop variable.
	Value *eval(EvalContext &ctx) override
	{
		// The elements are taken first, so a body that changes the collection does not disturb the loop.
		std::vector<Value *> items;
		_Sequence->evaluate(ctx)->elements(items);
		for (Value *item : items)
		{
			// Each round has its own scope: locals of the body do not carry over to the next
			// round, and the loop variable is gone after the loop.
			ScopeGuard scope(ctx);
			ctx.declareLocal(_Variable, item);
			_Body->evaluate(ctx);
		}
		return ok;
	}

private:
	std::string _Variable;
	ExprPtr _Sequence;
	ExprPtr _Body;
};

// The value is that of the last expression, or undefined for an empty block.
class BlockExpr : public Expr
{
public:
	BlockExpr(int line, std::vector<ExprPtr> exprs) : Expr(line), _Exprs(std::move(exprs)) {}

	Value *eval(EvalContext &ctx) override
	{
		ScopeGuard scope(ctx);
		Value *result = undefined;
		for (const ExprPtr &e : _Exprs)
			result = e->evaluate(ctx);
		return result;
	}

private:
	std::vector<ExprPtr> _Exprs;
};

class LocalExpr : public Expr
{
public:
	LocalExpr(int line, std::vector<std::pair<std::string, ExprPtr>> declarations)
	    : Expr(line), _Declarations(std::move(declarations))
	{
	}

	Value *eval(EvalContext &ctx) override
	{
		Value *last = undefined;
		for (const auto &[name, init] : _Declarations)
		{
			// The initializer runs before its name is declared, so a local x set from x reads the
			// outer x. Later declarations in the list see the earlier ones.
			last = init ? init->evaluate(ctx) : undefined;
			ctx.declareLocal(lower_case(name), last);
		}
		return last;
	}

private:
	std::vector<std::pair<std::string, ExprPtr>> _Declarations;
};

class ArrayExpr : public Expr
{
public:
	ArrayExpr(int line, std::vector<ExprPtr> items) : Expr(line), _Items(std::move(items)) {}

	Value *eval(EvalContext &ctx) override
	{
		// While the items run, only this local pointer holds the array; the evaluation depth
		// counted in CompiledCode::eval is what keeps it from being collected.
		auto *array = new Array();
		for (const ExprPtr &item : _Items)
			array->append(item->evaluate(ctx));
		return array;
	}

private:
	std::vector<ExprPtr> _Items;
};

class PointExpr : public Expr
{
public:
	PointExpr(int line, ExprPtr x, ExprPtr y, ExprPtr z)
	    : Expr(line), _X(std::move(x)), _Y(std::move(y)), _Z(std::move(z))
	{
	}

	Value *eval(EvalContext &ctx) override
	{
		// Separate statements fix the order x, y, z; as arguments of one call the three could run
		// in any order.
		const float x = _X->evaluate(ctx)->to_float();
		const float y = _Y->evaluate(ctx)->to_float();
		const float z = _Z->evaluate(ctx)->to_float();
		return new Point3Value(Point3(x, y, z));
	}

private:
	ExprPtr _X, _Y, _Z;
};

} // namespace

// The name must already be in lower case, since the comparison is exact. With no scope open the
// value becomes a global. Declaring a name again in the same scope overwrites its slot, while one
// in an outer scope is hidden and keeps its value.
void EvalContext::declareLocal(const std::string &lowerName, Value *value)
{
	if (_Scopes.empty())
	{
		set_global(lowerName.c_str(), value);
		return;
	}
	for (auto &[name, slot] : _Scopes.back())
		if (name == lowerName)
		{
			slot = value;
			return;
		}
	_Scopes.back().emplace_back(lowerName, value);
}

// Searches from the innermost scope outwards, so the nearest declaration wins. The pointer leads
// into the scope's own storage and dies with it, so callers use it at once and do not keep it
// while other code is evaluated.
Value **EvalContext::findLocal(const std::string &lowerName)
{
	for (auto scope = _Scopes.rbegin(); scope != _Scopes.rend(); ++scope)
		for (auto &[name, slot] : *scope)
			if (name == lowerName)
				return &slot;
	return nullptr;
}

Value *Expr::evaluate(EvalContext &ctx)
{
	try
	{
		return eval(ctx);
	}
	catch (MAXScriptException &e)
	{
		if (!e.has_location())
			e.set_location(ctx.source(), _Line);
		// A bare throw keeps the exception's real type; throwing e would cut it down to the base
		// class.
		throw;
	}
	catch (const std::exception &e)
	{
		// Failures of the host and the plug-ins become script errors with the place where they happened.
		RuntimeError error(e.what());
		error.set_location(ctx.source(), _Line);
		throw error;
	}
}

// The answer for nodes that cannot be assigned to, such as literals and calls. A node that
// overrides this also returns true from assignable.
void Expr::assign(EvalContext &, Value *)
{
	throw RuntimeError("cannot assign to this expression");
}

CompiledCode::CompiledCode(std::vector<ExprPtr> exprs, std::string source)
    : _Exprs(std::move(exprs)), _Source(std::move(source))
{
}

CompiledCode::~CompiledCode() = default;

// The thread's state has to exist before DepthGuard counts in it. Each run gets a new context, so
// locals do not outlive it, while globals do. Code without expressions gives ok.
Value *CompiledCode::eval()
{
	init_thread_locals();
	DepthGuard depth;
	EvalContext ctx(_Source);
	Value *result = ok;
	for (const ExprPtr &e : _Exprs)
		result = e->evaluate(ctx);
	return result;
}

// The line given to each of these functions is the one that evaluate reports in errors.
ExprPtr makeInteger(int line, int value)
{
	return std::make_unique<IntegerExpr>(line, value);
}
ExprPtr makeFloat(int line, float value)
{
	return std::make_unique<FloatExpr>(line, value);
}
ExprPtr makeString(int line, std::string text)
{
	return std::make_unique<StringExpr>(line, std::move(text));
}
ExprPtr makeName(int line, std::string text)
{
	return std::make_unique<NameExpr>(line, std::move(text));
}
ExprPtr makeConstant(int line, Value *permanent)
{
	return std::make_unique<ConstantExpr>(line, permanent);
}
ExprPtr makeVariable(int line, std::string name)
{
	return std::make_unique<VariableExpr>(line, std::move(name));
}
ExprPtr makePath(int line, std::string name)
{
	return std::make_unique<PathExpr>(line, std::move(name));
}
ExprPtr makeProperty(int line, ExprPtr object, std::string name)
{
	return std::make_unique<PropertyExpr>(line, std::move(object), std::move(name));
}
ExprPtr makeIndex(int line, ExprPtr object, ExprPtr index)
{
	return std::make_unique<IndexExpr>(line, std::move(object), std::move(index));
}
ExprPtr makeCall(int line, ExprPtr callee, std::vector<ExprPtr> args,
                 std::vector<std::pair<std::string, ExprPtr>> keywords)
{
	return std::make_unique<CallExpr>(line, std::move(callee), std::move(args), std::move(keywords));
}
ExprPtr makeUnary(int line, std::string op, ExprPtr operand)
{
	return std::make_unique<UnaryExpr>(line, std::move(op), std::move(operand));
}
// The operator text is not checked here; see BinaryExpr::apply for what it accepts.
ExprPtr makeBinary(int line, std::string op, ExprPtr left, ExprPtr right)
{
	return std::make_unique<BinaryExpr>(line, std::move(op), std::move(left), std::move(right));
}
ExprPtr makeAssign(int line, std::string op, ExprPtr target, ExprPtr value)
{
	return std::make_unique<AssignExpr>(line, std::move(op), std::move(target), std::move(value));
}
ExprPtr makeAs(int line, ExprPtr value, std::string className)
{
	return std::make_unique<AsExpr>(line, std::move(value), std::move(className));
}
// otherwise may be null, for an if without an else.
ExprPtr makeIf(int line, ExprPtr condition, ExprPtr then, ExprPtr otherwise)
{
	return std::make_unique<IfExpr>(line, std::move(condition), std::move(then), std::move(otherwise));
}
ExprPtr makeFor(int line, std::string variable, ExprPtr sequence, ExprPtr body)
{
	return std::make_unique<ForExpr>(line, std::move(variable), std::move(sequence), std::move(body));
}
ExprPtr makeBlock(int line, std::vector<ExprPtr> exprs)
{
	return std::make_unique<BlockExpr>(line, std::move(exprs));
}
// A null initializer declares its name as undefined.
ExprPtr makeLocal(int line, std::vector<std::pair<std::string, ExprPtr>> declarations)
{
	return std::make_unique<LocalExpr>(line, std::move(declarations));
}
ExprPtr makeArray(int line, std::vector<ExprPtr> items)
{
	return std::make_unique<ArrayExpr>(line, std::move(items));
}
ExprPtr makePoint(int line, ExprPtr x, ExprPtr y, ExprPtr z)
{
	return std::make_unique<PointExpr>(line, std::move(x), std::move(y), std::move(z));
}
