/// Renders single glyphs of one font face with FreeType, as 8-bit coverage bitmaps.
///
/// The generator owns its FreeType library handle and face; the bitmap a call returns stays valid until the next
/// call on the same generator.
#pragma once

#include "kiv/misc/types.h"

#include <memory>
#include <string>

namespace KV3D
{
using namespace KVMISC;

class CFontGenerator
{
public:
	/// Opens the face of a font file; throws `Exception` with FreeType's message when it cannot.
	explicit CFontGenerator(const std::string &fontFileName);
	~CFontGenerator();
	CFontGenerator(const CFontGenerator &) = delete;
	CFontGenerator &operator=(const CFontGenerator &) = delete;

	/// The glyph of character c at size pixels and its metrics: bitmap size and row pitch, bearings (left, top),
	/// horizontal advance in pixels and FreeType's glyph index. Null for size 0, where only the index is set.
	/// FreeType failures are reported and the glyph is used as far as FreeType filled it.
	const uint8 *renderGlyph(uint16 c, uint32 size, uint32 &width, uint32 &height, uint32 &pitch, sint32 &left,
	                         sint32 &top, sint32 &advX, uint32 &glyphIndex);

	/// FreeType's message for an error code, or "Unknown freetype2 error, errcode: 0x%x".
	static const char *describeError(sint32 error);

private:
	struct CFace;
	std::unique_ptr<CFace> _Face;
};

} // namespace KV3D
