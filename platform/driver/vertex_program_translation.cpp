/*
 * Turns a vertex program from one assembly text into another, statement by statement, without
 * building a syntax tree. translateVertexProgram strips comments, checks the header and writes a
 * fixed preamble of declarations and start values; then it takes the text up to each semicolon,
 * has splitOperands cut it and translateOperand check and rename each operand through the tables.
 * The first failure fills error and yields an empty text. Nothing is kept between calls, and error
 * is left untouched on success, so callers must judge by the returned text.
 */
#include "platform/driver/vertex_program_translation.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace KVDRIVER
{

namespace
{

// Serves both as the size of the declared array c and as the limit for direct indexes, so the two
// agree.
constexpr int ConstantCount = 96;
constexpr int TemporaryCount = 12;

/// The largest finite float and its opposite, as literal vectors of the ARB language.
constexpr std::string_view LargestFloat = "{3.40282347e38, 3.40282347e38, 3.40282347e38, 3.40282347e38}";
constexpr std::string_view LowestFloat = "{-3.40282347e38, -3.40282347e38, -3.40282347e38, -3.40282347e38}";

// The views point at string literals, which live as long as the program. From has to be in upper
// case, because it is compared with an upper-cased index.
struct CName
{
	std::string_view From;
	std::string_view To;
};

// Inputs by name; v[n] by number goes through the same table.
constexpr std::array<CName, 16> Inputs = {{
    {"OPOS", "vertex.position"},
    {"WGHT", "vertex.attrib[1]"},
    {"NRML", "vertex.normal"},
    {"COL0", "vertex.color.primary"},
    {"COL1", "vertex.color.secondary"},
    {"FOGC", "vertex.fogcoord"},
    {"6", "vertex.attrib[6]"},
    {"7", "vertex.attrib[7]"},
    {"TEX0", "vertex.texcoord[0]"},
    {"TEX1", "vertex.texcoord[1]"},
    {"TEX2", "vertex.texcoord[2]"},
    {"TEX3", "vertex.texcoord[3]"},
    {"TEX4", "vertex.texcoord[4]"},
    {"TEX5", "vertex.texcoord[5]"},
    {"TEX6", "vertex.texcoord[6]"},
    {"TEX7", "vertex.texcoord[7]"},
}};

// Searched by name alone, so the order of rows is free here, unlike in Inputs, and o[0] is
// refused.
constexpr std::array<CName, 15> Outputs = {{
    {"HPOS", "result.position"},
    {"COL0", "result.color.front.primary"},
    {"COL1", "result.color.front.secondary"},
    {"BFC0", "result.color.back.primary"},
    {"BFC1", "result.color.back.secondary"},
    {"FOGC", "result.fogcoord"},
    {"PSIZ", "result.pointsize"},
    {"TEX0", "result.texcoord[0]"},
    {"TEX1", "result.texcoord[1]"},
    {"TEX2", "result.texcoord[2]"},
    {"TEX3", "result.texcoord[3]"},
    {"TEX4", "result.texcoord[4]"},
    {"TEX5", "result.texcoord[5]"},
    {"TEX6", "result.texcoord[6]"},
    {"TEX7", "result.texcoord[7]"},
}};

constexpr std::array<std::string_view, 21> Opcodes = {"MOV", "MUL", "ADD", "MAD", "RCP", "RSQ", "DP3",
                                                      "DP4", "DST", "LIT", "MIN", "MAX", "SLT", "SGE",
                                                      "EXP", "LOG", "ARL", "SUB", "ABS", "DPH", "RCC"};

std::string trim(std::string_view text)
{
	size_t begin = 0, end = text.size();
	while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
		++begin;
	while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
		--end;
	return std::string(text.substr(begin, end - begin));
}

std::string upper(std::string text)
{
	for (char &c : text)
		c = char(std::toupper(static_cast<unsigned char>(c)));
	return text;
}

/// The text of one operand with its register renamed; false when the register is not one of the language's.
bool translateOperand(const std::string &operand, bool destination, std::string &out, std::string &error)
{
	std::string text = trim(operand);
	std::string sign;
	if (!text.empty() && text[0] == '-')
	{
		sign = "-";
		text = trim(text.substr(1));
	}
	const size_t open = text.find('[');
	if (open == std::string::npos)
	{
		// R0 to R11, A0, with their masks or swizzles.
		const std::string base = upper(text.substr(0, text.find('.')));
		// atoi stops at the first character that is no digit, so R1x would pass as 1 without the
		// test for digits. R11 is accepted, R12 is not.
		const bool temporary = base.size() >= 2 && base[0] == 'R' && std::atoi(base.c_str() + 1) < TemporaryCount &&
		                       base.find_first_not_of("0123456789", 1) == std::string::npos;
		if (!temporary && base != "A0")
		{
			error = "unknown register " + text;
			return false;
		}
		out = sign + text;
		return true;
	}
	const size_t close = text.find(']', open);
	if (close == std::string::npos)
	{
		error = "unclosed register " + text;
		return false;
	}
	// Register file and index are compared without regard to case or surrounding spaces; rest
	// keeps the mask or swizzle as written, so v[opos].xyz becomes vertex.position.xyz.
	const std::string file = upper(trim(text.substr(0, open)));
	const std::string index = upper(trim(text.substr(open + 1, close - open - 1)));
	const std::string rest = text.substr(close + 1);
	auto lookup = [&](const auto &table, std::string &name)
	{
		for (const CName &entry : table)
			if (entry.From == index)
			{
				name = entry.To;
				return true;
			}
		return false;
	};
	std::string name;
	if (file == "V" && !destination)
	{
		// A number picks the table row directly, so the rows of Inputs must stay in attribute
		// order: v[8] is row 8, vertex.texcoord[0], the same as v[TEX0].
		const bool numbered = !index.empty() && index.find_first_not_of("0123456789") == std::string::npos;
		if (numbered && std::atoi(index.c_str()) < 16)
			name = std::string(Inputs[size_t(std::atoi(index.c_str()))].To);
		else if (!lookup(Inputs, name))
		{
			error = "unknown input " + text;
			return false;
		}
	}
	else if (file == "O" && destination)
	{
		if (!lookup(Outputs, name))
		{
			error = "unknown output " + text;
			return false;
		}
	}
	else if (file == "C" && !destination)
	{
		// c[n] and c[A0.x + n] read the environment parameters through the array c.
		std::string inside;
		// The index was upper-cased and may hold spaces: a0.x + 5 arrives as A0.X + 5, is packed
		// to A0.X+5 and leaves as c[A0.x+5], since component letters are lower case in the ARB
		// language.
		for (char ch : index)
			if (!std::isspace(static_cast<unsigned char>(ch)))
				inside += ch;
		const bool relative = inside.rfind("A0.X", 0) == 0;
		// Only a direct index has a value to check here: c[95] passes and c[96] is refused. What
		// A0.x holds is known only when the program runs.
		if (!relative && (inside.empty() || inside.find_first_not_of("0123456789") != std::string::npos ||
		                  std::atoi(inside.c_str()) >= ConstantCount))
		{
			error = "bad constant " + text;
			return false;
		}
		if (relative)
			inside.replace(0, 4, "A0.x");
		name = "c[" + inside + "]";
	}
	else
	{
		// Reached for an unknown register file and also for a known one on the wrong side: v[] and
		// c[] can only be read, o[] only written.
		error = "misplaced register " + text;
		return false;
	}
	out = sign + name + rest;
	return true;
}

/// Splits the operands of an instruction at the commas that are not inside brackets.
std::vector<std::string> splitOperands(const std::string &text)
{
	std::vector<std::string> operands;
	std::string current;
	int depth = 0;
	for (char c : text)
	{
		if (c == '[')
			++depth;
		else if (c == ']')
			--depth;
		if (c == ',' && depth == 0)
		{
			operands.push_back(current);
			current.clear();
		}
		else
			current += c;
	}
	// A blank last piece is dropped, so a trailing comma adds no operand; an empty piece between
	// two commas is kept and later refused as an unknown register.
	if (!trim(current).empty())
		operands.push_back(current);
	return operands;
}

// For these instructions the ARB grammar wants a single source component, so
// translateVertexProgram completes a bare constant or temporary: RCP R1.w, c[4] is written RCP
// R1.w, c[4].x.
bool isScalar(std::string_view opcode)
{
	return opcode == "RCP" || opcode == "RSQ" || opcode == "EXP" || opcode == "LOG" || opcode == "RCC";
}

} // namespace

std::string translateVertexProgram(const std::string &program, std::string &error)
{
	// Comments run to the end of their line.
	std::string text;
	for (size_t pos = 0; pos < program.size();)
	{
		const size_t hash = program.find('#', pos);
		if (hash == std::string::npos)
		{
			text += program.substr(pos);
			break;
		}
		text += program.substr(pos, hash - pos);
		// Resuming at the newline, not after it, keeps it in the text as white space, so words
		// before and after a comment do not run together.
		const size_t line = program.find('\n', hash);
		pos = line == std::string::npos ? program.size() : line;
	}
	text = trim(text);
	const bool header = text.rfind("!!VP1.0", 0) == 0 || text.rfind("!!VP1.1", 0) == 0;
	if (!header)
	{
		error = "no !!VP1.0 header";
		return {};
	}
	// Both accepted headers are 7 characters long.
	text = text.substr(7);

	std::string out = "!!ARBvp1.0\n";
	out += "PARAM c[" + std::to_string(ConstantCount) + "] = { program.env[0.." + std::to_string(ConstantCount - 1) +
	       "] };\n";
	out += "TEMP";
	for (int i = 0; i < TemporaryCount; ++i)
		out += (i ? ", R" : " R") + std::to_string(i);
	out += ";\n";
	// The language starts every temporary at (0, 0, 0, 0) and every colour result at (0, 0, 0, 1); programs read a w
	// they never wrote and leave alphas unwritten, so the translation starts them so too.
	for (int i = 0; i < TemporaryCount; ++i)
		out += "MOV R" + std::to_string(i) + ", {0, 0, 0, 0};\n";
	for (const char *color : {"COL0", "COL1", "BFC0", "BFC1"})
		for (const CName &name : Outputs)
			if (name.From == std::string_view(color))
				out += "MOV " + std::string(name.To) + ", {0, 0, 0, 1};\n";
	// Declared after the first MOVs, which the ARB language allows as long as a name is declared
	// before its use.
	out += "ADDRESS A0;\n";

	bool ended = false;
	for (size_t pos = 0; pos < text.size() && !ended;)
	{
		// Without a semicolon the statement is the rest of the text, which lets a final END stand
		// without one.
		const size_t semicolon = text.find(';', pos);
		const std::string statement =
		    trim(text.substr(pos, semicolon == std::string::npos ? std::string::npos : semicolon - pos));
		pos = semicolon == std::string::npos ? text.size() : semicolon + 1;
		if (statement.empty())
			continue;
		if (upper(statement) == "END")
		{
			ended = true;
			break;
		}
		// An END without its semicolon closes the text.
		if (semicolon == std::string::npos && upper(statement).size() >= 3 &&
		    upper(statement).compare(upper(statement).size() - 3, 3, "END") == 0)
		{
			// MOV R0, R1 END arrives here as one statement, because the semicolon before END is
			// missing.
			error = "END must end the program";
			return {};
		}
		size_t space = 0;
		while (space < statement.size() && !std::isspace(static_cast<unsigned char>(statement[space])))
			++space;
		const std::string opcode = upper(statement.substr(0, space));
		bool known = false;
		for (std::string_view candidate : Opcodes)
			known = known || candidate == opcode;
		if (!known)
		{
			error = "unknown instruction " + opcode;
			return {};
		}
		std::vector<std::string> operands = splitOperands(statement.substr(space));
		if (operands.empty())
		{
			error = opcode + " without operands";
			return {};
		}
		std::string line = opcode == "RCC" ? "RCP" : opcode;
		std::string destination;
		for (size_t i = 0; i < operands.size(); ++i)
		{
			std::string translated;
			if (!translateOperand(operands[i], i == 0, translated, error))
				return {};
			if (i == 0)
				destination = translated;
			// Scalar instructions read one component; a source without one reads x.
			if (i > 0 && isScalar(opcode) &&
			    translated.find('.', translated.rfind(']') == std::string::npos ? 0 : translated.rfind(']')) ==
			        std::string::npos)
				translated += ".x";
			line += (i ? ", " : " ") + translated;
		}
		out += line + ";\n";
		// The language multiplies 0 by an infinity to 0, which OpenGL does not promise: a reciprocal of 0 is kept to
		// the largest finite float, so that a vertex at its bend centre scales its zero offset to 0, not to NaN.
		if ((opcode == "RSQ" || opcode == "RCP") && !destination.empty() && destination[0] == 'R')
		{
			// A temporary is clamped in place: RCP R2.w, R3.w is followed by MIN R2.w, R2 and MAX
			// R2.w, R2, each with its limit vector, and the mask leaves the other components
			// alone. A result destination starts with a small r and is passed over, as results
			// cannot be read back.
			const std::string source = destination.substr(0, destination.find('.'));
			out += "MIN " + destination + ", " + source + ", " + std::string(LargestFloat) + ";\n";
			// A reciprocal square root is not negative, so RSQ needs only the upper limit.
			if (opcode == "RCP")
				out += "MAX " + destination + ", " + source + ", " + std::string(LowestFloat) + ";\n";
		}
	}
	if (!ended)
	{
		error = "no END";
		return {};
	}
	out += "END\n";
	return out;
}

} // namespace KVDRIVER
