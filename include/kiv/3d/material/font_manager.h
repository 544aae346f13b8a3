/// Text in the 3D view: a string laid out as one textured quad per glyph from the shared font texture, and the
/// manager that lays strings out and owns that texture and its material.
#pragma once

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/vector.h"

#include <memory>
#include <string>

namespace KVMISC
{
class CMatrix;
}

namespace KV3D
{

class CFontGenerator;
class CMaterial;
class CTextureFont;
class IDriver;

/// A laid-out string: quads in the XZ plane, in units of the window height, with the pen starting at the origin.
class CStringQuads
{
public:
	enum TAnchor
	{
		BottomLeft = 0,
		MiddleLeft,
		TopLeft,
		BottomCentre,
		Centre,
		TopCentre,
		BottomRight,
		MiddleRight,
		TopRight,
	};

	CStringQuads();

	/// The offset that puts the anchor point of the string at the origin.
	[[nodiscard]] CVector anchorOffset(TAnchor anchor) const;
	/// Draws the quads at matrix, moved along its own axes so that the anchor lands on its origin.
	void draw3D(IDriver &driver, CMatrix matrix, TAnchor anchor);

	CVertexBuffer Quads;
	CVertexBuffer Unused;
	/// The font manager's material; not owned.
	CMaterial *Material = nullptr;
	CRGBA Color;
	float Width = 0.f;
	float Height = 0.f;
};

class CFontManager
{
public:
	CFontManager();
	~CFontManager();
	CFontManager(const CFontManager &) = delete;
	CFontManager &operator=(const CFontManager &) = delete;

	/// The material of every string: the font texture on stage 0, blended by its alpha; made on first use.
	CMaterial *getStringMaterial();
	/// Lays s out with that font and size (scaled to a window 600 pixels high when asked) into output.
	void buildString(const std::string &s, CFontGenerator *fontGen, CRGBA color, uint32 fontSize, IDriver *driver,
	                 CStringQuads &output, bool scaleToWindowHeight);

private:
	std::unique_ptr<CMaterial> _FontMaterial;
	CCountedPtr<CTextureFont> _FontTexture;
};

} // namespace KV3D
