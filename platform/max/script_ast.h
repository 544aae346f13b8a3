#pragma once
// The compiled form of a script: a tree of expressions that evaluate to values. Only the parser builds it.

#include "platform/max/script_value.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

/// What an evaluation carries besides the tree: the source name for errors and the local variables.
class EvalContext
{
public:
	explicit EvalContext(std::string source) : _Source(std::move(source)) {}

	const std::string &source() const { return _Source; }

	void pushScope() { _Scopes.emplace_back(); }
	void popScope() { _Scopes.pop_back(); }
	/// Declares a local of the innermost scope (at top level a local is a global).
	void declareLocal(const std::string &lowerName, Value *value);
	/// The slot of a local, searched from the innermost scope out; nullptr when it is not a local.
	Value **findLocal(const std::string &lowerName);

private:
	std::string _Source;
	std::vector<std::vector<std::pair<std::string, Value *>>> _Scopes;
};

class Expr
{
public:
	explicit Expr(int line) : _Line(line) {}
	virtual ~Expr() = default;

	/// Evaluates; an error that leaves without a place gets this expression's file and line.
	Value *evaluate(EvalContext &ctx);
	/// Stores a value where the expression names (variables, properties, array elements).
	virtual void assign(EvalContext &ctx, Value *value);
	virtual bool assignable() const { return false; }

	int line() const { return _Line; }

protected:
	virtual Value *eval(EvalContext &ctx) = 0;

private:
	int _Line;
};

using ExprPtr = std::unique_ptr<Expr>;

/// The result of Parser::compile_all: the expressions of a text, run in order by eval().
class CompiledCode : public Value
{
public:
	CompiledCode(std::vector<ExprPtr> exprs, std::string source);
	~CompiledCode() override;
	Value *eval() override;
	void sprin1(std::string &out) override { out += "<code>"; }

private:
	std::vector<ExprPtr> _Exprs;
	std::string _Source;
};

// Expression kinds, made by the parser.
ExprPtr makeInteger(int line, int value);
ExprPtr makeFloat(int line, float value);
ExprPtr makeString(int line, std::string text);
ExprPtr makeName(int line, std::string text);
ExprPtr makeConstant(int line, Value *permanent);
ExprPtr makeVariable(int line, std::string name);
ExprPtr makePath(int line, std::string name);
ExprPtr makeProperty(int line, ExprPtr object, std::string name);
ExprPtr makeIndex(int line, ExprPtr object, ExprPtr index);
ExprPtr makeCall(int line, ExprPtr callee, std::vector<ExprPtr> args,
                 std::vector<std::pair<std::string, ExprPtr>> keywords);
ExprPtr makeUnary(int line, std::string op, ExprPtr operand);
ExprPtr makeBinary(int line, std::string op, ExprPtr left, ExprPtr right);
ExprPtr makeAssign(int line, std::string op, ExprPtr target, ExprPtr value);
ExprPtr makeAs(int line, ExprPtr value, std::string className);
ExprPtr makeIf(int line, ExprPtr condition, ExprPtr then, ExprPtr otherwise);
ExprPtr makeFor(int line, std::string variable, ExprPtr sequence, ExprPtr body);
ExprPtr makeBlock(int line, std::vector<ExprPtr> exprs);
ExprPtr makeLocal(int line, std::vector<std::pair<std::string, ExprPtr>> declarations);
ExprPtr makeArray(int line, std::vector<ExprPtr> items);
ExprPtr makePoint(int line, ExprPtr x, ExprPtr y, ExprPtr z);
