/*
 * Renders single characters of a font file to grey bitmaps through FreeType. The constructor opens
 * the library and then the face, throwing if either fails, and renderGlyph sizes, loads and
 * renders one glyph in the face's slot. Error codes become text through a table built from
 * FreeType's own header.
 */
#include "kiv/3d/material/font_generator.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>

namespace KV3D
{

namespace
{

struct CErrorText
{
	int Code;
	const char *Message;
};

// FreeType's own list of error codes and messages.
#undef FTERRORS_H_
// The header has already been included once, so its guard is undefined above to let it expand
// again. These macros turn each entry into a CErrorText initialiser, ended by a null message.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST                                                                                              \
	{                                                                                                                  \
		0, nullptr                                                                                                     \
	}                                                                                                                  \
	}                                                                                                                  \
	;
const CErrorText ErrorTexts[] =
#include FT_ERRORS_H

} // namespace

struct CFontGenerator::CFace
{
	FT_Library Library = nullptr;
	FT_Face Face = nullptr;

	// The face belongs to the library, so it must be released first. The null tests cover a
	// constructor that threw halfway: _Face is already built by then, so this still runs.
	~CFace()
	{
		if (Face)
			FT_Done_Face(Face);
		if (Library)
			FT_Done_FreeType(Library);
	}
};

CFontGenerator::CFontGenerator(const std::string &fontFileName) : _Face(std::make_unique<CFace>())
{
	if (const FT_Error error = FT_Init_FreeType(&_Face->Library))
		throw Exception(std::string("FT_Init_FreeType() failed: ") + describeError(error));
	if (const FT_Error error = FT_New_Face(_Face->Library, fontFileName.c_str(), 0, &_Face->Face))
		throw Exception("FT_New_Face() failed with file '" + fontFileName + "': " + describeError(error));
}

CFontGenerator::~CFontGenerator() = default;

// The returned pixels belong to the face's glyph slot and last only until the next glyph is
// loaded, so the caller must copy them before calling again.
const uint8 *CFontGenerator::renderGlyph(uint16 c, uint32 size, uint32 &width, uint32 &height, uint32 &pitch,
                                         sint32 &left, sint32 &top, sint32 &advX, uint32 &glyphIndex)
{
	FT_Face face = _Face->Face;
	if (const FT_Error error = FT_Set_Pixel_Sizes(face, size, size))
		kverror("FT_Set_Pixel_Sizes() failed: %s", describeError(error));
	glyphIndex = FT_Get_Char_Index(face, c);
	if (const FT_Error error = FT_Load_Glyph(face, glyphIndex, FT_LOAD_DEFAULT))
		kverror("FT_Load_Glyph() failed: %s", describeError(error));
	// Size 0 yields an empty glyph with null pixels, but glyphIndex is still filled in.
	if (size == 0)
	{
		width = height = pitch = 0;
		left = top = advX = 0;
		return nullptr;
	}
	if (const FT_Error error = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
		kverror("FT_Render_Glyph() failed: %s", describeError(error));
	const FT_GlyphSlot slot = face->glyph;
	width = slot->bitmap.width;
	height = slot->bitmap.rows;
	pitch = uint32(slot->bitmap.pitch);
	left = slot->bitmap_left;
	top = slot->bitmap_top;
	// FreeType gives the advance in 1/64 pixel, so 640 becomes 10 pixels.
	advX = sint32(slot->advance.x >> 6);
	return slot->bitmap.buffer;
}

const char *CFontGenerator::describeError(sint32 error)
{
	for (const CErrorText &e : ErrorTexts)
		if (e.Message && e.Code == error)
			return e.Message;
	// The static buffer outlives the call but is shared: the next unknown code overwrites the
	// earlier text.
	static char unknown[1024];
	std::snprintf(unknown, sizeof(unknown), "Unknown freetype2 error, errcode: 0x%x", uint32(error));
	return unknown;
}

} // namespace KV3D
