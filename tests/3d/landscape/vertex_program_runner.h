// Runs the "!!VP1.0" programs of the landscape and the vegetation on the processor, one vertex at a time, for the few
// instructions they use, so that a test can compare what the card would draw with what the processor path writes.
#pragma once

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace KVTEST
{

class CVertexProgramRunner
{
public:
	using Vec4 = std::array<float, 4>;

	std::map<int, Vec4> Inputs;
	std::map<int, Vec4> Constants;
	std::map<std::string, Vec4> Outputs;

	/// False, with the line in Error, on an instruction or operand it does not know.
	bool run(const std::string &program)
	{
		std::istringstream in(program);
		std::string line;
		while (std::getline(in, line))
		{
			// Comments run from '#' to the end of the line.
			line = trim(line.substr(0, line.find('#')));
			if (line.empty() || line.rfind("!!VP", 0) == 0 || line == "END")
				continue;
			if (!step(line))
			{
				Error = line;
				return false;
			}
		}
		return true;
	}

	std::string Error;

private:
	std::map<std::string, Vec4> _Temps;
	/// The address register.
	int _A0 = 0;

	static std::string trim(const std::string &s)
	{
		const size_t a = s.find_first_not_of(" \t");
		const size_t b = s.find_last_not_of(" \t;");
		return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
	}

	/// Splits "name.swz" and returns the register's name.
	static std::string splitSwizzle(const std::string &operand, std::string &swizzle)
	{
		const size_t dot = operand.rfind('.');
		const size_t bracket = operand.rfind(']');
		if (dot != std::string::npos && (bracket == std::string::npos || dot > bracket))
		{
			swizzle = operand.substr(dot + 1);
			return operand.substr(0, dot);
		}
		swizzle = "xyzw";
		return operand;
	}

	static float times(float x, float y) { return x == 0.f || y == 0.f ? 0.f : x * y; }

	static int component(char c) { return c == 'x' ? 0 : c == 'y' ? 1 : c == 'z' ? 2 : 3; }

	bool read(const std::string &text, Vec4 &out)
	{
		std::string op = trim(text);
		const bool negate = !op.empty() && op[0] == '-';
		if (negate)
			op = op.substr(1);
		std::string swz;
		const std::string reg = splitSwizzle(op, swz);
		Vec4 value{};
		if (reg[0] == 'R')
			value = _Temps[reg];
		else if (reg.rfind("v[", 0) == 0)
			value = Inputs[std::atoi(reg.c_str() + 2)];
		else if (reg.rfind("c[A0.x", 0) == 0)
			value = Constants[_A0 + std::atoi(reg.c_str() + 6)];
		else if (reg.rfind("c[", 0) == 0)
			value = Constants[std::atoi(reg.c_str() + 2)];
		else
			return false;
		for (int i = 0; i < 4; ++i)
		{
			const char c = swz.size() == 1 ? swz[0] : swz[size_t(i) < swz.size() ? size_t(i) : swz.size() - 1];
			out[size_t(i)] = negate ? -value[size_t(component(c))] : value[size_t(component(c))];
		}
		return true;
	}

	bool write(const std::string &text, const Vec4 &value)
	{
		std::string mask;
		const std::string reg = splitSwizzle(trim(text), mask);
		if (reg == "A0")
		{
			_A0 = int(std::floor(value[0]));
			return true;
		}
		Vec4 *dst = nullptr;
		if (reg[0] == 'R')
			dst = &_Temps[reg];
		else if (reg.rfind("o[", 0) == 0)
			dst = &Outputs[reg.substr(2, reg.size() - 3)];
		else
			return false;
		for (char c : mask)
			(*dst)[size_t(component(c))] = value[size_t(component(c))];
		return true;
	}

	bool step(const std::string &line)
	{
		const std::string body = trim(line);
		const size_t space = body.find_first_of(" \t");
		const std::string op = body.substr(0, space);
		std::vector<std::string> args;
		std::string rest = body.substr(space + 1);
		size_t start = 0;
		for (size_t i = 0; i <= rest.size(); ++i)
			if (i == rest.size() || rest[i] == ',')
			{
				args.push_back(rest.substr(start, i - start));
				start = i + 1;
			}
		Vec4 a{}, b{}, c{}, r{};
		if (args.size() >= 2 && !read(args[1], a))
			return false;
		if (args.size() >= 3 && !read(args[2], b))
			return false;
		if (args.size() >= 4 && !read(args[3], c))
			return false;
		auto each = [&](auto f)
		{
			for (size_t i = 0; i < 4; ++i)
				r[i] = f(a[i], b[i], c[i]);
		};
		if (op == "MOV")
			r = a;
		else if (op == "ADD")
			each([](float x, float y, float) { return x + y; });
		// The programs' multiplications take 0 times anything, infinity too, as 0: a vertex at its bend centre
		// has no length to renormalise to.
		else if (op == "MUL")
			each([](float x, float y, float) { return times(x, y); });
		else if (op == "MAD")
			each([](float x, float y, float z) { return times(x, y) + z; });
		else if (op == "MAX")
			each([](float x, float y, float) { return x > y ? x : y; });
		else if (op == "MIN")
			each([](float x, float y, float) { return x < y ? x : y; });
		else if (op == "RCP")
			r.fill(1.f / a[0]);
		else if (op == "RSQ")
			r.fill(1.f / std::sqrt(std::fabs(a[0])));
		else if (op == "ARL")
			r = a;
		else if (op == "EXP")
			r = {std::exp2(std::floor(a[0])), a[0] - std::floor(a[0]), std::exp2(a[0]), 1.f};
		else if (op == "DST")
			r = {1.f, a[1] * b[1], a[2], b[3]};
		else if (op == "DP3")
			r.fill(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
		else if (op == "DP4")
			r.fill(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
		else
			return false;
		return write(args[0], r);
	}
};

} // namespace KVTEST
