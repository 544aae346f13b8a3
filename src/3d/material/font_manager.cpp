/*
 * Lays out a string as textured quads and draws them in 3D. CFontManager looks up each character
 * in a font texture and writes four vertices per glyph into a CStringQuads, in units of the window
 * height. The strings share one lazily made material, so draw3D sets its colour and depth state
 * again for each draw.
 */
#include "kiv/3d/material/font_manager.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/material/texture_font.h"
#include "kiv/misc/matrix.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

namespace
{

constexpr uint16 QuadFormat = CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag;
// Font sizes are given for a window of this height when they scale with the window.
constexpr float ReferenceWindowHeight = 600.f;
// Keeps scaling in a very low window from reducing a font to size 0 or 1.
constexpr uint32 SmallestScaledFontSize = 2;

} // namespace

CStringQuads::CStringQuads()
{
	Quads.setVertexFormat(QuadFormat);
	Unused.setVertexFormat(QuadFormat);
}

// Quads are built from the bottom left, so the offset moves the chosen anchor point to the origin.
// Anchors count up a column before moving right: value 5 is column 5 / 3 = 1, row 5 % 3 = 2,
// giving (-Width / 2, 0, -Height).
CVector CStringQuads::anchorOffset(TAnchor anchor) const
{
	if (anchor < BottomLeft || anchor > TopRight)
		return CVector(0, 0, 0);
	const uint column = uint(anchor) / 3, row = uint(anchor) % 3;
	const float dx = column == 0 ? 0.f : (column == 1 ? -Width / 2 : -Width);
	const float dz = row == 0 ? 0.f : (row == 1 ? -Height / 2 : -Height);
	return CVector(dx, 0, dz);
}

// The matrix is taken by value, so the anchor shift does not reach the caller's copy.
void CStringQuads::draw3D(IDriver &driver, CMatrix matrix, TAnchor anchor)
{
	const uint32 vertices = Quads.getNumVertices();
	if (vertices == 0 || !Material)
		return;
	matrix.translate(anchorOffset(anchor));
	driver.setModelMatrix(matrix);
	driver.activateVertexBuffer(Quads);
	Material->setZFunc(CMaterial::DepthLessEqual);
	Material->setZWrite(true);
	Material->setColor(Color);
	driver.renderQuads(*Material, 0, vertices / 4);
}

CFontManager::CFontManager() = default;
CFontManager::~CFontManager() = default;

CMaterial *CFontManager::getStringMaterial()
{
	if (!_FontMaterial)
	{
		_FontTexture = new CTextureFont;
		_FontMaterial = std::make_unique<CMaterial>();
		CMaterial &material = *_FontMaterial;
		// Must come before the other settings, because it turns blending off and removes the stage
		// textures.
		material.resetToUnlit();
		material.setBlendFunc(CMaterial::TBlendFactor(2), CMaterial::TBlendFactor(3));
		material.setBlend(true);
		material.setStageTexture(0, _FontTexture);
		material.setStageColorOperator(0, CMaterial::EnvReplace);
		material.setStageColorArg0(0, CMaterial::LitDiffuse, CMaterial::SrcColor);
	}
	return _FontMaterial.get();
}

void CFontManager::buildString(const std::string &s, CFontGenerator *fontGen, CRGBA color, uint32 fontSize,
                               IDriver *driver, CStringQuads &output, bool scaleToWindowHeight)
{
	output.Color = color;
	uint32 windowWidth = 0, windowHeight = 0;
	if (driver)
		driver->getWindowSize(windowWidth, windowHeight);
	const float h = float(windowHeight);
	const float invH = windowHeight != 0 ? 1.f / h : 1.f;
	// A size of 12 becomes 24 in a window 1200 high. Without a driver the height is 0, so the
	// result is the smallest size.
	if (scaleToWindowHeight)
		fontSize = std::max(SmallestScaledFontSize, uint32(std::floor(float(fontSize) * h / ReferenceWindowHeight)));

	// This call also creates _FontTexture, so it has to precede the dereference below.
	CMaterial *material = getStringMaterial();
	CTextureFont &texture = *_FontTexture;
	CVertexBuffer &quads = output.Quads;
	quads.setVertexFormat(QuadFormat);
	// Room for the largest case, one quad per byte; the count is cut to the vertices really
	// written at the end.
	quads.setNumVertices(uint32(4 * s.size()));
	const float texWidth = float(texture.getWidth()), texHeight = float(texture.getHeight());
	const float tu = 0.5f / texWidth, tv = 0.5f / texHeight;
	// Half a pixel in window units, matching the half texel in tu and tv. A cell 9 wide has gw =
	// 8, and the half added on each side brings both the quad and its texture span back to 9.
	const float hp = windowHeight != 0 ? 0.5f / h : 0.5f;
	output.Height = 0.f;
	float pen = 0.f;
	uint32 n = 0;
	for (const char ch : s)
	{
		// Bytes above 0x7F are characters 0x80 to 0xFF, not negative codes.
		const uint16 code = uint16(uint8(ch));
		const CTextureFont::CGlyphCell *cell = texture.findGlyph({code, fontGen, fontSize});
		// A character without a glyph takes no quad and does not move the pen.
		if (!cell)
			continue;
		const float gw = float(cell->CellWidth - 1), gh = float(cell->CellHeight - 1);
		const float left = pen + float(cell->BearingLeft);
		const float x0 = invH * left - hp, x1 = invH * (left + gw) + hp;
		const float z0 = invH * (float(cell->BearingTop) - gh) - hp, z1 = invH * float(cell->BearingTop) + hp;
		const float u0 = cell->U - tu, u1 = cell->U + gw / texWidth + tu;
		const float vTop = cell->V - tv, vBottom = cell->V + gh / texHeight + tv;
		quads.setPosition(n, x0, 0, z0);
		quads.setUV(n, 0, u0, vBottom);
		quads.setPosition(n + 1, x1, 0, z0);
		quads.setUV(n + 1, 0, u1, vBottom);
		quads.setPosition(n + 2, x1, 0, z1);
		quads.setUV(n + 2, 0, u1, vTop);
		quads.setPosition(n + 3, x0, 0, z1);
		quads.setUV(n + 3, 0, u0, vTop);
		n += 4;
		// Height is that of the tallest single quad, not the span from the lowest to the highest
		// edge.
		output.Height = std::max(output.Height, std::fabs(z0 - z1));
		pen += float(cell->Advance);
	}
	output.Material = material;
	quads.setNumVertices(n);
	output.Width = pen * invH;
}

} // namespace KV3D
