/*
 * Checks the translation of "!!VP1.0" vertex programs into ARB ones: the exact text for single
 * statements, the refusal of faulty programs, and the acceptance of the landscape's own programs.
 * A refusal shows as an empty text together with a filled error message, and the tests rely on
 * both.
 */
#include "platform/driver/vertex_program_translation.h"

#include "kiv/3d/landscape/landscape_vb_allocator.h"

#include <gtest/gtest.h>

namespace
{

using KVDRIVER::translateVertexProgram;

/// The instruction lines of the translation of one statement: what follows the declarations, without END.
std::string translated(const std::string &statement, std::string &error)
{
	const std::string text = translateVertexProgram("!!VP1.0\n" + statement + "\nEND\n", error);
	// The error stays with the caller, which prints it when the comparison fails.
	if (text.empty())
		return {};
	// The address register is the last declaration, and 12 is the length of that line with its
	// line break. The instructions start right after it.
	const size_t begin = text.find("ADDRESS A0;\n") + 12;
	return text.substr(begin, text.rfind("END\n") - begin);
}

TEST(VertexProgramTranslation, RenamesRegistersAndKeepsInstructions)
{
	// Inputs may be named or numbered: v[9] and v[TEX1] are the same register. 3.40282347e38 is
	// the largest finite float, so the added MIN and MAX lines turn an infinity into a finite
	// number. RSQ needs only MIN, as its result is not negative. Written to an output it gets no
	// such line, because an ARB program cannot read its results back.
	const struct
	{
		const char *from, *to;
	} cases[] = {
	    {"MOV o[HPOS], v[OPOS];", "MOV result.position, vertex.position;\n"},
	    {"DP4 o[HPOS].x, c[0], v[0];", "DP4 result.position.x, c[0], vertex.position;\n"},
	    {"MAD o[COL0], -R1.y, c[2], v[COL0];", "MAD result.color.front.primary, -R1.y, c[2], vertex.color.primary;\n"},
	    {"MOV o[TEX1], v[9];", "MOV result.texcoord[1], vertex.texcoord[1];\n"},
	    {"MOV o[BFC1].xyz, v[4];", "MOV result.color.back.secondary.xyz, vertex.color.secondary;\n"},
	    {"ADD R0, c[95], v[NRML].xxyy;", "ADD R0, c[95], vertex.normal.xxyy;\n"},
	    {"ARL A0.x, R1.x; MOV R0, c[A0.x + 5];", "ARL A0.x, R1.x;\nMOV R0, c[A0.x+5];\n"},
	    // Scalar instructions read one component, x when none is named.
	    {"RSQ R0.w, R0;",
	     "RSQ R0.w, R0.x;\nMIN R0.w, R0, {3.40282347e38, 3.40282347e38, 3.40282347e38, 3.40282347e38};\n"},
	    // A reciprocal of 0 stays finite, as the language's 0 x infinity = 0 needs.
	    {"RCP R1, c[3].w;",
	     "RCP R1, c[3].w;\nMIN R1, R1, {3.40282347e38, 3.40282347e38, 3.40282347e38, 3.40282347e38};\n"
	     "MAX R1, R1, {-3.40282347e38, -3.40282347e38, -3.40282347e38, -3.40282347e38};\n"},
	    {"RSQ o[TEX0].x, R2.y;", "RSQ result.texcoord[0].x, R2.y;\n"},
	    {"MUL R11, R0, v[WGHT]; # a comment; with a semicolon", "MUL R11, R0, vertex.attrib[1];\n"},
	};
	for (const auto &c : cases)
	{
		std::string error;
		EXPECT_EQ(translated(c.from, error), c.to) << c.from << ": " << error;
	}
}

TEST(VertexProgramTranslation, RefusesWhatTheLanguageDoesNotHave)
{
	// R11 and c[95] pass in the test above, so R12 and c[96] are the first numbers out of range.
	// The last three programs name an unknown input, start with another language's header and lack
	// END.
	const char *const programs[] = {
	    "!!VP1.0\nMOV v[0], R0;\nEND\n",    // an input written
	    "!!VP1.0\nMOV R0, o[HPOS];\nEND\n", // an output read
	    "!!VP1.0\nMOV R12, R0;\nEND\n",     // past the temporaries
	    "!!VP1.0\nMOV R0, c[96];\nEND\n",   // past the constants
	    "!!VP1.0\nFRC R0, R1;\nEND\n",      // not an instruction of the language
	    "!!VP1.0\nMOV R0, v[TEX9];\nEND\n", "!!ARBvp1.0\nMOV R0, R1;\nEND\n", "!!VP1.0\nMOV R0, R1;\n",
	};
	for (const char *program : programs)
	{
		std::string error;
		EXPECT_EQ(translateVertexProgram(program, error), "") << program;
		EXPECT_FALSE(error.empty()) << program;
	}
}

} // namespace

TEST(VertexProgramTranslation, TakesTheLandscapePrograms)
{
	using KV3D::CTerrainVBAllocator;
	// Each pair is a vertex buffer type and the number of a program for it; Tile is tried with
	// two.
	const std::pair<CTerrainVBAllocator::TType, KVMISC::uint> programs[] = {{CTerrainVBAllocator::Far0, 0},
	                                                                        {CTerrainVBAllocator::Far1, 0},
	                                                                        {CTerrainVBAllocator::Tile, 0},
	                                                                        {CTerrainVBAllocator::Tile, 1}};
	for (const auto &[type, vpId] : programs)
	{
		std::string error;
		// Only acceptance is checked here, not the translated text.
		EXPECT_NE(translateVertexProgram(CTerrainVBAllocator::vertexProgramText(type, vpId), error), "")
		    << type << " " << vpId << ": " << error;
	}
}
