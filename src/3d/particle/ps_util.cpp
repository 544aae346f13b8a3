/*
 * Fills the sine and cosine tables, builds a basis around a single axis and draws the tool shapes.
 * The outlines are cut into segments that pass through drawLine to drawLines, which uploads them
 * to one shared buffer and issues a draw call each time. They appear under whatever model matrix
 * the driver has, except in drawBasis, which sets its own. Buffers and materials are static and
 * rewritten by each call, so their contents last only until the next drawing.
 */
#include "kiv/3d/particle/ps_util.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/font_manager.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/primitive_block.h"

#include <cmath>
#include <numbers>

namespace KV3D
{

namespace CPSToolkit
{

void initCosSinTables()
{
	// Extended precision: the entries at a quarter, a half and three quarters of a turn come within 1e-18 of zero.
	for (uint32 i = 0; i < 256; ++i)
	{
		// 256 entries cover one full turn, so entry 64 is a quarter turn, with cosine 0 and sine
		// 1.
		const long double a = (long double)(i)*2 * std::numbers::pi_v<long double> / 256;
		CosTable[i] = float(std::cos(a));
		SinTable[i] = float(std::sin(a));
	}
	_CosTableInitialized = true;
}

void buildBasis(const CVector &k, CMatrix &dest)
{
	// A null k skips the division and ends as a matrix with three null axes.
	CVector kk = k;
	if (kk.norm() != 0.f)
		kk.normalize();
	CVector i0 = kk ^ CVector::I;
	// Close to I, in either direction, the cross product is too short to give a reliable axis, so
	// J is tried instead. For k = K the test fails and the basis is i = J, j = -I.
	if (1.f - std::fabs(kk * CVector::I) <= 0.001f)
	{
		i0 = kk ^ CVector::J;
		if (1.f - std::fabs(kk * CVector::J) <= 0.001f)
			i0 = kk ^ CVector::K;
	}
	CVector i = i0 - (i0 * kk) * kk;
	if (i.norm() != 0.f)
		i.normalize();
	// Already of unit length, as kk and i are perpendicular unit vectors.
	const CVector j = kk ^ i;
	dest.setRotationAxes(i, j, kk, true);
}

namespace
{

// The tool drawings share one position buffer and one line block, rewritten for each call.
CVertexBuffer &lineBuffer()
{
	static CVertexBuffer buffer = []
	{
		CVertexBuffer vb;
		vb.setVertexFormat(CVertexBuffer::PositionFlag);
		return vb;
	}();
	return buffer;
}

CRenderPrimitiveBlock &lineBlock()
{
	static CRenderPrimitiveBlock block;
	return block;
}

CMaterial &unlitMaterial(CRGBA color)
{
	static CMaterial material = []
	{
		CMaterial m;
		m.resetToUnlit();
		return m;
	}();
	// The next request for a colour changes this same material, so a caller has to draw with it
	// before asking again.
	material.setColor(color);
	return material;
}

} // namespace

void drawLines(const CVector *points, uint32 count, CMaterial &material, IDriver &driver)
{
	if (count == 0)
		return;
	CVertexBuffer &vb = lineBuffer();
	CRenderPrimitiveBlock &pb = lineBlock();
	// The caller supplies two points for each line; lines share no vertices, so line i uses points
	// 2i and 2i + 1.
	vb.setNumVertices(2 * count);
	pb.setNumLines(count);
	uint32 *lines = pb.getLineData();
	for (uint32 i = 0; i < 2 * count; ++i)
	{
		vb.setPosition(i, points[i]);
		lines[i] = i;
	}
	driver.activateVertexBuffer(vb);
	driver.renderPrimitives(pb, material);
}

void drawSegments(const std::vector<TSegment> &segments, CMaterial &material, IDriver &driver)
{
	// Also protects the call to front below, which is undefined on an empty vector.
	if (segments.empty())
		return;
	// A pair of vectors is laid out as its two points.
	static_assert(sizeof(TSegment) == 2 * sizeof(CVector));
	drawLines(&segments.front().first, uint32(segments.size()), material, driver);
}

void drawLine(const CVector &start, const CVector &end, CRGBA color, IDriver &driver)
{
	const CVector points[2] = {start, end};
	drawLines(points, 1, unlitMaterial(color), driver);
}

void drawQuad(IDriver &driver, const CVector &p1, const CVector &p2, const CVector &p3, const CVector &p4, CRGBA color)
{
	drawLine(p1, p2, color, driver);
	drawLine(p2, p3, color, driver);
	drawLine(p3, p4, color, driver);
	drawLine(p4, p1, color, driver);
}

void drawDisc(IDriver &driver, float radius, const CVector &center, const CMatrix &basis, uint32 count, CRGBA color)
{
	const CVector i = basis.getAxisI();
	const CVector j = basis.getAxisJ();
	const float step = 2.f * std::numbers::pi_v<float> / float(count);
	float a = 0.f;
	for (uint32 k = 0; k < count; ++k, a += step)
	{
		// The same sum becomes the next a, so neighbouring segments meet.
		const float b = a + step;
		drawLine(center + radius * (std::cos(a) * i + std::sin(a) * j),
		         center + radius * (std::cos(b) * i + std::sin(b) * j), color, driver);
	}
}

void drawCylinder(IDriver &driver, const CVector &center, const CMatrix &basis, const CVector &dimensions, uint32 count,
                  CRGBA color)
{
	const CVector i = basis.getAxisI(), j = basis.getAxisJ(), k = basis.getAxisK();
	// x and y are the two radii and z is half the height, as h runs from -1 to 1: a z of 5 gives a
	// cylinder 10 high.
	const auto at = [&](float t, float h)
	{ return center + std::cos(t) * dimensions.x * i + std::sin(t) * dimensions.y * j + h * dimensions.z * k; };
	const float step = 2.f * std::numbers::pi_v<float> / float(count);
	float a = 0.f;
	for (uint32 n = 0; n < count; ++n, a += step)
	{
		const float b = a + step;
		drawLine(at(a, 1.f), at(b, 1.f), color, driver);
		drawLine(at(a, -1.f), at(b, -1.f), color, driver);
		drawLine(at(a, 1.f), at(a, -1.f), color, driver);
	}
}

void drawSphere(IDriver &driver, float radius, const CVector &center, uint32 count, CRGBA color)
{
	static const CVector faces[6] = {CVector::I, -CVector::I, CVector::J, -CVector::J, CVector::K, -CVector::K};
	// The sphere is a cube with faces from -1 to 1 whose grid points are pushed out to the radius.
	// A count of 4 gives cells of 0.5, and with two lines per cell the six faces take 192 draw
	// calls.
	const float cell = 2.f / float(count);
	for (uint32 n = 0; n < 6; ++n)
	{
		const CVector &normal = faces[n];
		// Two places further on in the table is always an axis perpendicular to the normal.
		const CVector &u = faces[(n + 2) % 6];
		const CVector v = normal ^ u;
		for (uint32 i = 0; i < count; ++i)
		{
			for (uint32 j = 0; j < count; ++j)
			{
				const float g = 2.f * float(i) / float(count) - 1.f;
				const float h = 2.f * float(j) / float(count) - 1.f;
				const CVector r = normal + h * v + g * u;
				const CVector s = r + cell * u;
				const CVector t = r + cell * v;
				const CVector pr = center + radius * r.normalized();
				drawLine(pr, center + radius * s.normalized(), color, driver);
				drawLine(pr, center + radius * t.normalized(), color, driver);
			}
		}
	}
}

void drawArrow(IDriver &driver, const CVector &start, const CVector &direction, float size, CRGBA lineColor,
               CRGBA headColor)
{
	// With size 10 and a unit direction the shaft is 10 long, the base of the head is 2 wide and
	// the tip lies at 13.
	const float s = 0.1f * size;
	const CVector end = start + size * direction;
	drawLine(start, end, lineColor, driver);

	CMatrix m;
	buildBasis(direction, m);
	static CVertexBuffer head = []
	{
		CVertexBuffer vb;
		vb.setVertexFormat(CVertexBuffer::PositionFlag);
		vb.setNumVertices(5);
		return vb;
	}();
	head.setPosition(0, end + m.transformVector(CVector(0, 0, 3.f * s)));
	head.setPosition(1, end + m.transformVector(CVector(-s, -s, 0)));
	head.setPosition(2, end + m.transformVector(CVector(s, -s, 0)));
	head.setPosition(3, end + m.transformVector(CVector(s, s, 0)));
	head.setPosition(4, end + m.transformVector(CVector(-s, s, 0)));
	// The first two triangles form the square base; the other four join its sides to the tip,
	// vertex 0.
	static const uint32 triangles[18] = {1, 2, 4, 4, 2, 3, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 0};
	driver.activateVertexBuffer(head, 0, 5);
	driver.renderTriangles(unlitMaterial(headColor), triangles, 6);
}

void print3DText(IDriver &driver, const std::string &text, CFontGenerator *fontGenerator, CFontManager *fontManager,
                 const CVector &position, float scale)
{
	static bool siteIgnored = false;
	const bool given = fontGenerator && fontManager;
	if (!siteIgnored && !given && assertFailed(siteIgnored, __FILE__, __LINE__, "(&fg) && (&fm)"))
		debugBreak();
	// Applies even when the assertion above has been ignored, since both objects are needed below.
	if (!given)
		return;
	CStringQuads quads;
	fontManager->buildString(text, fontGenerator, CRGBA(255, 255, 255, 255), 16, &driver, quads, false);
	// The view's rotation undone, so that the string lies in the screen plane.
	CMatrix matrix = driver.getViewTransform();
	// Transposing inverts a rotation, and a uniform scale survives it, but a translation would
	// not; so it is cleared here and the real position is set last.
	matrix.setTranslation(CVector::Null);
	matrix.scaleUniform(scale);
	matrix.transpose();
	matrix.setTranslation(position);
	quads.draw3D(driver, matrix, CStringQuads::Centre);
}

void drawBasis(IDriver &driver, const CMatrix &modelMatrix, const CMatrix &basis, float size,
               CFontGenerator *fontGenerator, CFontManager *fontManager)
{
	driver.setModelMatrix(modelMatrix);
	const CVector origin = basis.getPos();
	const CRGBA shaft(127, 127, 127, 255);
	drawArrow(driver, origin, basis.getAxisI(), size, shaft, CRGBA(0, 0, 80, 255));
	drawArrow(driver, origin, basis.getAxisJ(), size, shaft, CRGBA(0, 0, 80, 255));
	drawArrow(driver, origin, basis.getAxisK(), size, shaft, CRGBA(200, 0, 80, 255));
	const CMatrix toWorld = modelMatrix * basis;
	// Past the arrow tips, which reach 1.3 times the size for unit axes.
	const float along = 1.4f * size;
	print3DText(driver, "x", fontGenerator, fontManager, toWorld * CVector(along, 0, 0), 15.f * size);
	print3DText(driver, "y", fontGenerator, fontManager, toWorld * CVector(0, along, 0), 15.f * size);
	print3DText(driver, "z", fontGenerator, fontManager, toWorld * CVector(0, 0, along), 15.f * size);
}

} // namespace CPSToolkit

} // namespace KV3D
