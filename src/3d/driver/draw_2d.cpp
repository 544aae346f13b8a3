/*
 * Draws flat pictures and colored rectangles over a viewport, one quad per call. Each drawing
 * function owns a static CFlatDraw, so its vertex buffer and material outlive the call and are
 * filled again by the next one. The steps have an order: begin sets up the driver, resets the
 * material and lays out four vertices; the function then sets its material, corners and per-corner
 * values; draw submits the quad. Material settings made before begin would be undone by its reset.
 */
#include "kiv/3d/driver/draw_2d.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/primitive_block.h"
#include "kiv/misc/matrix.h"

namespace KV3D
{

namespace
{

/// The material and the four corners that one drawing function reuses from call to call.
struct CFlatDraw
{
	CMaterial Material;
	CVertexBuffer Vertices;
	CRenderPrimitiveBlock Quad;

	CFlatDraw() { Quad.addQuad(0, 1, 2, 3); }

	/// Window x is engine X and window y engine Z; Y is depth.
	void begin(IDriver &driver, const CViewportRect &viewport, uint32 format)
	{
		driver.setViewport(viewport);
		driver.setViewMatrix(CMatrix::Identity);
		driver.setModelMatrix(CMatrix::Identity);
		// Both window axes run from 0 to 1, so coordinates are fractions of the viewport: x = 0.25
		// is a quarter of the way across. The depth range of -1 to 1 holds the Y = 0 that corners
		// writes.
		driver.setFrustum(0.f, 1.f, 0.f, 1.f, -1.f, 1.f, false);
		Material.resetToUnlit();
		Vertices.setVertexFormat(format);
		// Must follow setVertexFormat, which sets the count to 0 but keeps the storage, so later
		// calls with the same format allocate nothing.
		Vertices.setNumVertices(4);
	}

	// Corners go round the edge: (x0, y0), (x1, y0), (x1, y1), (x0, y1). Texture coordinates and
	// colors must be given in this order.
	void corners(float x0, float y0, float x1, float y1)
	{
		Vertices.setPosition(0, x0, 0.f, y0);
		Vertices.setPosition(1, x1, 0.f, y0);
		Vertices.setPosition(2, x1, 0.f, y1);
		Vertices.setPosition(3, x0, 0.f, y1);
	}

	void draw(IDriver &driver)
	{
		driver.activateVertexBuffer(Vertices);
		driver.renderPrimitives(Quad, Material);
	}
};

} // namespace

void drawBitmap(float x, float y, float width, float height, ITexture &texture, IDriver &driver,
                const CViewportRect &viewport, bool blend)
{
	static CFlatDraw flat;
	flat.begin(driver, viewport, CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag);
	flat.Material.setStageTexture(0, &texture);
	flat.Material.setBlend(blend);
	flat.corners(x, y, x + width, y + height);
	// v = 0 is the picture's top row, which goes to the top edge.
	flat.Vertices.setUV(0, 0, 0.f, 1.f);
	flat.Vertices.setUV(1, 0, 1.f, 1.f);
	flat.Vertices.setUV(2, 0, 1.f, 0.f);
	flat.Vertices.setUV(3, 0, 0.f, 0.f);
	flat.draw(driver);
}

void drawQuad(float x0, float y0, float x1, float y1, IDriver &driver, CRGBA color, const CViewportRect &viewport)
{
	static CFlatDraw flat;
	flat.begin(driver, viewport, CVertexBuffer::PositionFlag);
	flat.Material.setBlend(true);
	flat.Material.setBlendFunc(CMaterial::BlendSrcAlpha, CMaterial::BlendInvSrcAlpha);
	flat.Material.setColor(color);
	flat.corners(x0, y0, x1, y1);
	flat.draw(driver);
}

void drawQuadColored(float x0, float y0, float x1, float y1, CRGBA color0, CRGBA color1, CRGBA color2, CRGBA color3,
                     IDriver &driver, const CViewportRect &viewport)
{
	static CFlatDraw flat;
	flat.begin(driver, viewport, CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag);
	flat.Material.setBlend(true);
	flat.Material.setBlendFunc(CMaterial::BlendSrcAlpha, CMaterial::BlendInvSrcAlpha);
	flat.corners(x0, y0, x1, y1);
	flat.Vertices.setPrimaryColor(0, color0);
	flat.Vertices.setPrimaryColor(1, color1);
	flat.Vertices.setPrimaryColor(2, color2);
	flat.Vertices.setPrimaryColor(3, color3);
	flat.draw(driver);
}

} // namespace KV3D
