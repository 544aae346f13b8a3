/*
 * Draws lens flares in the transparent pass. For each flare model, the traversal projects the
 * light into the window, compares its depth with the depth buffer, and moves the model's
 * visibility up or down over time. That visibility then scales an optional full-window dazzle and
 * a row of sprites laid along the line through the light and the window's centre. All flares share
 * one quad and one material, so both are rewritten right before each draw.
 */
#include "kiv/3d/effect/flare_model.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/effect/flare_shape.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/debug.h"

#include <cmath>
#include <limits>
#include <memory>

namespace KV3D
{

namespace
{

/// What all flares draw with: one quad whose corners each draw rewrites, and an additive material.
struct CFlareStatics
{
	CFlareStatics()
	{
		Quad.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag);
		Quad.setNumVertices(4);
		// The corners run right-top, right-bottom, left-bottom, left-top, and each drawQuad call
		// must pass its points in that order.
		const float uv[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
		for (uint i = 0; i < 4; ++i)
			Quad.setUV(i, 0, uv[i][0], uv[i][1]);
		const CRGBA black(0, 0, 0, 255);
		Material.setLighting(false, black, black, black, black, 10.f);
		Material.setDoubleSided(true);
		Material.setBlend(true);
		Material.setBlendFunc(CMaterial::BlendOne, CMaterial::BlendOne);
		Material.setZFunc(0);
		Material.setZWrite(false);
	}

	CVertexBuffer Quad;
	CMaterial Material;
	float Depth[1] = {0.f};
};

CFlareStatics &statics()
{
	static CFlareStatics s;
	return s;
}

/// c scaled by k / 256 on every channel.
CRGBA scaled(CRGBA c, uint k)
{
	return CRGBA(uint8((c.R * k) >> 8), uint8((c.G * k) >> 8), uint8((c.B * k) >> 8), uint8((c.A * k) >> 8));
}

// Clamps to 0..1 and maps to 0..255. As scaled divides by 256, full strength turns a channel of
// 255 into 254.
uint colorFactor(float f)
{
	return uint(std::clamp(f, 0.f, 1.f) * 255.f);
}

} // namespace

void CFlareModel::registerModelClass()
{
	CMOT::registerModel(FlareModelId, TransformShapeId, CFlareModel::creator);
	CMOT::registerObs(RenderTravId, FlareModelId, CFlareRenderObs::creator);
}

CFlareModel::CFlareModel()
{
	setStateFlag(IsOpaque, false);
	setStateFlag(IsTransparent, true);
}

void CFlareRenderObs::traverse(IObs *caller)
{
	(void)caller;
	auto *trav = static_cast<CRenderTrav *>(Trav);
	auto *model = static_cast<CFlareModel *>(Model);
	IDriver *driver = trav->getDriver();
	if (trav->isCurrentPassOpaque() || driver == nullptr)
		return;

	const CVector lightPos = model->getWorldMatrix().getPos();
	const CVector v = trav->ViewMatrix * lightPos;
	const float depth = v.y;
	// Skips lights behind the near plane and keeps depth positive for the divisions below.
	if (depth <= trav->Near)
		return;
	const CFlareModel *m = model;
	kvassert(m->Shape);
	auto *shape = dynamic_cast<CFlareShape *>(model->Shape.getPtr());
	if (!shape || depth > shape->getMaxViewDist())
		return;

	float distanceFade = 1.f;
	if (shape->hasDistanceFade())
	{
		const float ratio = shape->getMaxViewDistRatio();
		const float a = depth / shape->getMaxViewDist();
		// Full strength up to the ratio, then linear down to 0 at the maximum distance: with ratio
		// 0.8, maximum 100 and depth 90, the fade is 1 - 0.1 / 0.2 = 0.5.
		if (a > ratio)
			distanceFade = 1.f - (a - ratio) / (1.f - ratio);
	}

	uint32 width = 0, height = 0;
	driver->getWindowSize(width, height);
	const sint32 w = sint32(width), h = sint32(height);
	const float left = trav->Left, right = trav->Right, bottom = trav->Bottom, top = trav->Top;
	const float znear = trav->Near, zfar = trav->Far;
	// Projects onto the near plane and converts to pixels. ys counts down from the top, so the
	// depth read below uses h - ys.
	const sint32 xs = sint32((v.x * znear / depth - (left + right) * 0.5f) * float(w) / (right - left)) + w / 2;
	const sint32 ys = h / 2 - sint32((v.z * znear / depth - (bottom + top) * 0.5f) * float(h) / (top - bottom));

	// The light is hidden when the depth buffer holds something nearer, or could not be read under it.
	CFlareStatics &s = statics();
	// NaN marks the pixel as unread: if the driver writes nothing, it is still there and counts as
	// hidden.
	s.Depth[0] = std::numeric_limits<float>::quiet_NaN();
	driver->readZBufferRect(std::span<float>(s.Depth, 1), CIntRect{xs, h - ys, 1, 1});
	// The light's depth on the buffer's scale: 0 at the near plane, 1 at the far plane, and linear
	// in 1 / depth in between.
	const float z = 1.f - (1.f / depth - 1.f / zfar) / (1.f / znear - 1.f / zfar);
	const bool hidden = std::isnan(s.Depth[0]) || z > s.Depth[0];

	const float dt = model->_Scene ? float(model->_Scene->getEllapsedTime()) : 0.f;
	if (hidden)
	{
		// A hidden light fades instead of vanishing: an elapsed time of 0.1 with persistence 0.5
		// takes off 0.2. It is still drawn until this falls below 0.
		model->_Visibility -= dt / shape->getPersistence();
		if (model->_Visibility < 0.f)
		{
			model->_Visibility = 0.f;
			return;
		}
	}
	else
	{
		model->_Visibility = std::min(1.f, model->_Visibility + dt / shape->getPersistence());
	}

	driver->activeVertexProgram(nullptr);
	driver->setModelMatrix(CMatrix::Identity);
	driver->activateVertexBuffer(s.Quad);

	const CMatrix &cam = trav->CamMatrix;
	const CVector eye = cam.getPos();
	const CVector axisI = cam.getAxisI(), axisJ = cam.getAxisJ(), axisK = cam.getAxisK();
	// The sprites lie on a plane halfway between near and far; o scales near-plane extents to that
	// distance.
	const float l = (znear + zfar) * 0.5f;
	const float o = l / znear;
	// Maps window pixels to world points on that plane: (0, 0) is the top left and (w, h) the
	// bottom right.
	const auto spritePoint = [&](float px, float py)
	{
		return eye + axisJ * l + axisI * (o * left + px * o * (right - left) / float(w)) +
		       axisK * (o * top - py * o * (top - bottom) / float(h));
	};
	const auto drawQuad = [&](const CVector &c0, const CVector &c1, const CVector &c2, const CVector &c3)
	{
		s.Quad.setPosition(0, c0);
		s.Quad.setPosition(1, c1);
		s.Quad.setPosition(2, c2);
		s.Quad.setPosition(3, c3);
		driver->renderQuads(s.Material, 0, 1);
	};

	const sint32 cx = xs - w / 2, cy = ys - h / 2;
	// Distance from the window's centre in half widths, so 1 is the left or right edge.
	const float d = std::sqrt(float(cx) * float(cx) + float(cy) * float(cy)) / float(w / 2);

	if (shape->hasDazzle() && d < shape->getDazzleAttenuationRange())
	{
		const uint k = colorFactor((1.f - d / shape->getDazzleAttenuationRange()) * model->_Visibility);
		s.Material.setColor(scaled(shape->getDazzleColor(), k));
		s.Material.setStageTexture(0, nullptr);
		drawQuad(spritePoint(float(w), 0), spritePoint(float(w), float(h)), spritePoint(0, float(h)),
		         spritePoint(0, 0));
	}

	uint k = 0;
	if (shape->getAttenuable())
	{
		const float range = shape->getAttenuationRange();
		// Also keeps a zero range out of the division below. A dazzle already drawn stays.
		if (d > range || range == 0.f)
			return;
		k = colorFactor((1.f - d / range) * distanceFade * model->_Visibility);
	}
	else
	{
		k = colorFactor(distanceFade * model->_Visibility);
	}
	s.Material.setColor(scaled(shape->getColor(), k));

	// The step from the light towards the centre. With spacing 1, w = 800 and xs = 600, dx is
	// -200: position 0 is the light, 1 the centre and 2 the mirrored point at 200.
	const float dx = float(w / 2 - xs) * shape->getFlareSpacing();
	const float dy = float(h / 2 - ys) * shape->getFlareSpacing();
	uint first = 0;
	if (shape->getFirstFlareKeepSize() && shape->getTexture(0))
	{
		// Placed at the light itself in world units, so it shrinks with distance, unlike the
		// sprites below, which sit on the fixed plane.
		const float s0 = shape->getSize(0);
		s.Material.setStageTexture(0, shape->getTexture(0));
		drawQuad(lightPos + (axisI + axisK) * s0, lightPos + (axisI - axisK) * s0, lightPos + (-axisI - axisK) * s0,
		         lightPos + (axisK - axisI) * s0);
		first = 1;
	}
	for (uint i = first; i < CFlareShape::MaxFlareNum; ++i)
	{
		ITexture *texture = shape->getTexture(i);
		if (!texture)
			continue;
		const float pos = shape->getRelativePos(i);
		const CVector centre = spritePoint(float(xs) + pos * dx, float(ys) + pos * dy);
		const float e = shape->getSize(i) / znear;
		s.Material.setStageTexture(0, texture);
		drawQuad(centre + (axisI + axisK) * e, centre + (axisI - axisK) * e, centre + (-axisI - axisK) * e,
		         centre + (axisK - axisI) * e);
	}
	// The shared material must not keep a flare's texture alive after its shape.
	s.Material.setStageTexture(0, nullptr);
}

} // namespace KV3D
