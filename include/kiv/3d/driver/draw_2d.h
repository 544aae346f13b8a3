/// Flat drawing on top of a view: textured and coloured rectangles in window units (0 to 1 across the viewport,
/// y upwards), through the rendering driver. Each function leaves the driver's viewport, matrices and an
/// orthographic projection as it set them. Each keeps one material and one vertex buffer of its own, built on its
/// first call and reused, so that a call allocates nothing after the first.
#pragma once

namespace KVMISC
{
class CRGBA;
}

namespace KV3D
{
using namespace KVMISC;

class IDriver;
class ITexture;
struct CViewportRect;

/// The texture on the rectangle from (x, y) to (x + width, y + height), its top row at the top; opaque unless
/// blend is set.
void drawBitmap(float x, float y, float width, float height, ITexture &texture, IDriver &driver,
                const CViewportRect &viewport, bool blend);
/// The rectangle from (x0, y0) to (x1, y1) in one colour, blended by its alpha.
void drawQuad(float x0, float y0, float x1, float y1, IDriver &driver, CRGBA color, const CViewportRect &viewport);
/// The rectangle with a colour at each corner, (x0, y0), (x1, y0), (x1, y1), (x0, y1) in that order, blended.
void drawQuadColored(float x0, float y0, float x1, float y1, CRGBA color0, CRGBA color1, CRGBA color2, CRGBA color3,
                     IDriver &driver, const CViewportRect &viewport);

} // namespace KV3D
