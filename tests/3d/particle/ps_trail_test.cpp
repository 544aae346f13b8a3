#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/particle/ps_attrib_makers.h"
#include "kiv/3d/particle/ps_ribbon.h"
#include "kiv/3d/particle/ps_ribbon_look_at.h"
#include "kiv/3d/particle/ps_tail_dot.h"
#include "kiv/3d/particle/ps_zone.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/mem_stream.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_trail_fixtures.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

using namespace KV3D;
using namespace KVTEST;

namespace
{

using TDraw = CRecordingDriver::CDraw;

void expectNear(const CVector &a, const CVector &b, const std::string &what, float tolerance = 1e-4f)
{
	EXPECT_NEAR(a.x, b.x, tolerance) << what;
	EXPECT_NEAR(a.y, b.y, tolerance) << what;
	EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

/// The particle part of an unowned kind, the head of every hand-built kind stream below: version 2, the bindable
/// part (version 4, no owner, every LOD, the name, no external id), automatic LOD on.
std::vector<uint8> particlePart(const std::string &name = "TailDot")
{
	return CBytes().u8(2).u8(4).u64(0).u32(0).str(name).u32(0).u8(0).Data;
}

/// Version 1, no maker, the constant colour.
CBytes &colorPart(CBytes &b, CRGBA c)
{
	return b.u8(1).u8(0).u8(c.R).u8(c.G).u8(c.B).u8(c.A);
}

/// Version 1, no maker, the constant.
CBytes &floatPart(CBytes &b, float v)
{
	return b.u8(1).u8(0).f32(v);
}

/// Version 1, the blending mode.
CBytes &materialPart(CBytes &b, CPSMaterial::TBlendMode mode)
{
	return b.u8(1).u32(uint32(mode));
}

/// Version 1, the modes, the segment count and duration, (fixed length) the total length, the LOD ratio.
CBytes &ribbonPart(CBytes &b, uint32 segments)
{
	return b.bytes(particlePart()).u8(1).u32(0).u32(0).u32(segments).f32(0.06f).f32(1.f);
}

/// A ribbon of version 2 up to its outline: 6 segments, colour (1, 1, 1, 1), size 0.7, additive.
CBytes ribbonHead(const std::vector<CVector> &outline)
{
	CBytes b;
	b.u8(2);
	ribbonPart(b, 6);
	colorPart(b, CRGBA(1, 1, 1, 1));
	floatPart(b, 0.7f);
	materialPart(b, CPSMaterial::BlendAdd).u32(uint32(outline.size()));
	for (const CVector &p : outline)
		b.f32(p.x).f32(p.y).f32(p.z);
	return b;
}

/// A texture as a pointer: the first object of the stream, of the file texture class, with that texture's own record.
std::vector<uint8> fileTexturePointer(const std::string &name)
{
	CTextureFile file(name);
	CMemStream out(false);
	file.serialize(out);
	return CBytes().u64(1).str("CTextureFile").raw(out.getBuffer(), out.getLength()).Data;
}

} // namespace

TEST(PSRibbonBase, SampledTrailsFollowTheElementInEveryMode)
{
	// One element moving along x at 1 m/s. The located moves before the trail samples, so the trail is exact
	// along the line: point k lies k drawn segments (in time or in length) behind the element.
	const struct
	{
		const char *Name;
		CPSRibbonBase::TInterpMode Interp;
		CPSRibbonBase::TLengthMode Length;
		float Dt, Duration, TotalLength, MinRatio;
		uint32 Points;
		float Spacing;
	} cases[] = {
	    // Samples every 0.25 s, drawn every 0.125 s: the newest segment is shorter than the others.
	    {"linear by time", CPSRibbonBase::Linear, CPSRibbonBase::VariableLength, 0.125f, 0.25f, 1.f, 1.f, 9, 0.25f},
	    {"linear by length", CPSRibbonBase::Linear, CPSRibbonBase::FixedLength, 0.125f, 0.25f, 1.f, 1.f, 9, 0.125f},
	    // Evenly spaced samples on a line: the cubic is the line itself, between samples too (0.75 of the
	    // segments, each 1 / 0.75 as long).
	    {"hermite by time", CPSRibbonBase::Hermite, CPSRibbonBase::VariableLength, 0.125f, 0.125f, 1.f, 0.75f, 7,
	     0.125f / 0.75f},
	    {"hermite by length", CPSRibbonBase::Hermite, CPSRibbonBase::FixedLength, 0.125f, 0.125f, 0.75f, 1.f, 9,
	     0.09375f},
	};
	for (const auto &c : cases)
	{
		CDrawnSystem s;
		s.setCameraDistance(1000.f);
		auto *tail = new CPSTailDot;
		tail->setInterpMode(c.Interp);
		tail->setRibbonMode(c.Length);
		tail->setRibbonLength(c.TotalLength);
		tail->setSegmentDuration(c.Duration);
		tail->setLODDegradation(c.MinRatio);
		s.Located->bind(tail);
		s.add(CVector::Null, CVector(1, 0, 0));
		const uint32 steps = 40;
		s.animate(c.Dt, steps);
		s.drawBlend();
		ASSERT_EQ(s.Driver.Draws.size(), 1u) << c.Name;
		const TDraw &d = s.Driver.Draws[0];
		EXPECT_EQ(d.Lines.size(), 2 * (c.Points - 1)) << c.Name;
		const float head = float(steps) * c.Dt;
		for (uint32 k = 0; k < c.Points; ++k)
			expectNear(d.position(k), CVector(head - float(k) * c.Spacing, 0, 0),
			           std::string(c.Name) + " point " + std::to_string(k));
	}
}

TEST(PSRibbonBase, TrailsStartCollapsedOnTheirElement)
{
	for (auto interp : {CPSRibbonBase::Linear, CPSRibbonBase::Hermite})
	{
		for (auto length : {CPSRibbonBase::VariableLength, CPSRibbonBase::FixedLength})
		{
			CDrawnSystem s;
			auto *tail = new CPSTailDot;
			tail->setInterpMode(interp);
			tail->setRibbonMode(length);
			s.Located->bind(tail);
			s.add(CVector(1, 2, 3));
			// The first pass, at date 0, gives the newest and the frozen sample the same date.
			s.animate(0.02f);
			s.drawBlend();
			ASSERT_EQ(s.Driver.Draws.size(), 1u);
			for (uint32 k = 0; k < 9; ++k)
				EXPECT_EQ(s.Driver.Draws[0].position(k), CVector(1, 2, 3)) << interp << " " << length << " " << k;
		}
	}
}

TEST(PSRibbonBase, AFirstPassAfterTheStartRunsBackToTheBirthPosition)
{
	CDrawnSystem s;
	auto *tail = new CPSTailDot;
	tail->setSegmentDuration(10.f);
	s.Located->bind(tail);
	s.animate(1.f); // no element yet: the system's date is now 1
	s.add(CVector::Null, CVector(1, 0, 0));
	s.animate(0.5f);
	tail->setSegmentDuration(0.25f);
	s.drawBlend();
	// The only segment spans date 1 (the element at 0.5) back to the unwritten date 0 (its birth position).
	ASSERT_EQ(s.Driver.Draws.size(), 1u);
	for (uint32 k = 0; k < 9; ++k)
		expectNear(s.Driver.Draws[0].position(k), CVector(std::max(0.f, 0.5f - 0.125f * float(k)), 0, 0),
		           std::to_string(k));
}

TEST(PSRibbonBase, TheWalkOverTimeEndsAtTheOldestSample)
{
	CDrawnSystem s;
	auto *tail = new CPSTailDot;
	tail->setTrailSegments(2);
	tail->setSegmentDuration(0.125f);
	s.Located->bind(tail);
	s.add(CVector::Null, CVector(1, 0, 0));
	s.animate(0.125f, 10);
	// Every date of the ring is written and the drawn segments now span far more than it holds.
	tail->setSegmentDuration(10.f);
	s.drawBlend();
	ASSERT_EQ(s.Driver.Draws.size(), 1u);
	const TDraw &d = s.Driver.Draws[0];
	expectNear(d.position(0), CVector(1.25f, 0, 0), "head");
	// The ring keeps the newest position and three frozen samples, the oldest from three steps ago.
	expectNear(d.position(1), CVector(0.875f, 0, 0), "oldest");
	expectNear(d.position(2), CVector(0.875f, 0, 0), "oldest");
}

TEST(PSRibbonBase, TheLevelOfDetailDrawsFewerLongerSegments)
{
	const struct
	{
		float MinRatio, Distance;
		uint32 Segments;
		float Duration, Length;
	} cases[] = {
	    {1.f, 1000.f, 8, 0.06f, 0.125f}, // no reduction at any distance
	    {0.5f, 1000.f, 4, 0.12f, 0.25f}, // beyond the LOD distance: the minimum ratio
	    {0.5f, 0.f, 8, 0.06f, 0.125f},   // at the viewer: every segment
	    {0.f, 1000.f, 0, 60.f, 125.f},   // a ratio of 0 divides by 0.001
	    {1e20f, 1000.f, 8, 0.f, 0.f},    // a ratio far past the integers keeps every segment
	};
	for (const auto &c : cases)
	{
		CDrawnSystem s;
		s.setCameraDistance(c.Distance);
		auto *tail = new CPSTailDot;
		tail->setLODDegradation(c.MinRatio);
		s.Located->bind(tail);
		s.add(CVector::Null);
		s.animate(0.01f);
		tail->updateLod();
		EXPECT_EQ(tail->lodSegmentCount(), c.Segments) << c.MinRatio << " " << c.Distance;
		EXPECT_NEAR(tail->lodSegmentDuration(), c.Duration, 1e-4f) << c.MinRatio << " " << c.Distance;
		EXPECT_NEAR(tail->lodSegmentLength(), c.Length, 1e-3f) << c.MinRatio << " " << c.Distance;
		s.drawBlend();
		EXPECT_EQ(s.Driver.Draws.size(), c.Segments >= 2 ? 1u : 0u);
	}
}

TEST(PSRibbonBase, SurvivorsKeepTheirTrailsWhenAMiddleElementDies)
{
	CDrawnSystem s;
	auto *tail = new CPSTailDot;
	tail->setColorScheme(new CPositionMaker<CRGBA>([](const CVector &p) { return CRGBA(uint8(p.y * 50), 0, 0); }));
	s.Located->bind(tail);
	for (uint32 i = 0; i < 3; ++i)
		s.add(CVector(0, float(i), 0), CVector(float(i + 1), 0, 0));
	s.animate(0.02f, 20);
	s.drawBlend();
	ASSERT_EQ(s.Driver.Draws.size(), 1u);
	const TDraw before = s.Driver.Draws[0];
	s.Located->removeElement(1);
	s.drawBlend();
	ASSERT_EQ(s.Driver.Draws.size(), 1u);
	const TDraw &after = s.Driver.Draws[0];
	EXPECT_EQ(after.Lines.size(), 2u * 2 * 8);
	for (uint32 k = 0; k < 9; ++k)
	{
		EXPECT_EQ(after.position(k), before.position(k)) << k;
		EXPECT_EQ(after.position(9 + k), before.position(18 + k)) << k;
		EXPECT_EQ(after.color(9 + k, CVertexBuffer::PrimaryColor), CRGBA(100, 0, 0)) << k;
	}
}

TEST(PSTailDot, BatchesLinkEachTrailAndFadeItsColour)
{
	CDrawnSystem s;
	auto *tail = new CPSTailDot;
	tail->setTrailFading(true);
	s.Located->bind(tail);
	for (uint32 i = 0; i < 30; ++i)
		s.add(CVector(float(i), 0, 0));
	EXPECT_EQ(tail->maxFaceCount(), 64u * 8);
	s.drawBlend();
	// 9 points a trail, 28 trails a batch (256 / 9).
	ASSERT_EQ(s.Driver.Draws.size(), 2u);
	const TDraw &first = s.Driver.Draws[0];
	EXPECT_EQ(first.VertexFormat, CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag);
	EXPECT_EQ(first.NumVertices, 28u * 9);
	EXPECT_EQ(first.Lines.size(), 2u * 28 * 8);
	EXPECT_EQ(s.Driver.Draws[1].Lines.size(), 2u * 2 * 8);
	const uint8 fade[9] = {255, 223, 191, 159, 127, 95, 63, 31, 0};
	for (uint32 t : {0u, 27u})
	{
		for (uint32 k = 0; k < 9; ++k)
		{
			const uint32 v = t * 9 + k;
			EXPECT_EQ(first.color(v, CVertexBuffer::PrimaryColor), CRGBA(fade[k], fade[k], fade[k], fade[k])) << v;
			EXPECT_EQ(first.position(v), CVector(float(t), 0, 0)) << v;
			if (k < 8)
			{
				EXPECT_EQ(first.Lines[2 * (t * 8 + k)], v);
				EXPECT_EQ(first.Lines[2 * (t * 8 + k) + 1], v + 1);
			}
		}
	}
	EXPECT_EQ(s.Driver.Draws[1].position(9), CVector(29, 0, 0));
	// The constant colour rides on a constant stage that multiplies the fade.
	EXPECT_EQ(first.Material.getStageConstantColor(0), CRGBA(255, 255, 255, 255));

	// With a colour maker the fade moves into a gradient texture along u.
	tail->setColorScheme(new CPositionMaker<CRGBA>([](const CVector &p) { return CRGBA(uint8(p.x), 7, 9); }));
	s.drawBlend();
	ASSERT_EQ(s.Driver.Draws.size(), 2u);
	const TDraw &tinted = s.Driver.Draws[0];
	EXPECT_EQ(tinted.VertexFormat,
	          CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag | CVertexBuffer::TexCoord0Flag);
	for (uint32 k = 0; k < 9; ++k)
	{
		EXPECT_FLOAT_EQ(tinted.uv(9 + k, 0)[0], 0.5f - 0.5f * float(k) / 8.f) << k;
		EXPECT_EQ(tinted.color(9 + k, CVertexBuffer::PrimaryColor), CRGBA(1, 7, 9)) << k;
	}
	ASSERT_NE(tinted.Material.getStageTexture(0), nullptr);
	EXPECT_EQ(tinted.Material.getStageTexture(0)->getWrapS(), ITexture::WrapClamp);
	EXPECT_EQ(tinted.Material.getStageTexture(0)->makeShareName(), "#GradBW");

	// One segment is not drawn at all.
	tail->setTrailSegments(1);
	s.drawBlend();
	EXPECT_TRUE(s.Driver.Draws.empty());
}

TEST(PSRibbon, SectionsTaperAlongTheTrailFromEachElementsSize)
{
	CDrawnSystem s;
	auto *ribbon = new CPSRibbon;
	ribbon->setTrailFading(false);
	ribbon->setSizeScheme(new CPositionMaker<float>([](const CVector &p) { return p.y == 0 ? 0.3f : 0.6f; }));
	s.Located->bind(ribbon);
	s.add(CVector(0, 0, 0), CVector(1, 0, 0));
	s.add(CVector(0, 5, 0), CVector(1, 0, 0));
	s.animate(0.02f, 40);
	s.drawBlend();
	ASSERT_EQ(s.Driver.Draws.size(), 1u);
	const TDraw &d = s.Driver.Draws[0];
	EXPECT_EQ(ribbon->getTrailsPerBatch(), 18u); // 512 / 27
	EXPECT_EQ(d.Triangles.size(), 3u * 2 * 48);
	// The first section's quads, and the edge closing the triangle outline.
	const std::vector<uint32> firstSection = {0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2, 2, 5, 3, 2, 3, 0};
	EXPECT_EQ(std::vector<uint32>(d.Triangles.begin(), d.Triangles.begin() + 18), firstSection);
	const CVector outline[3] = {CVector(0, 1, 0), CVector(1, -1, 0), CVector(-1, -1, 0)};
	for (uint32 t = 0; t < 2; ++t)
	{
		const float size = t == 0 ? 0.3f : 0.6f;
		const float head = 0.8f;
		for (uint32 k = 0; k < 9; ++k)
		{
			// Linear by time: the trail points lie 0.06 s apart along the path.
			const CVector p(head - 0.06f * float(k), 5.f * float(t), 0);
			const float scale = size - float(k) * size / 8.f;
			for (uint32 e = 0; e < 3; ++e)
			{
				const CVector offset = d.position(27 * t + 3 * k + e) - p;
				EXPECT_NEAR(offset.x, 0.f, 1e-4f) << t << " " << k << " " << e; // across the trail
				EXPECT_NEAR(offset.norm(), scale * outline[e].norm(), 1e-4f) << t << " " << k << " " << e;
			}
		}
	}
}

TEST(PSRibbon, TexturedTubesWrapTheirCoordinatesAroundTheOutline)
{
	CDrawnSystem s;
	auto *ribbon = new CPSRibbon;
	ribbon->setTrailFading(false);
	ribbon->setTexture(new CTextureMem);
	s.Located->bind(ribbon);
	s.add(CVector::Null, CVector(1, 0, 0));
	s.animate(0.02f, 40);
	s.drawBlend();
	ASSERT_EQ(s.Driver.Draws.size(), 1u);
	const TDraw &d = s.Driver.Draws[0];
	EXPECT_EQ(ribbon->getTrailsPerBatch(), 14u); // 512 / 36
	EXPECT_EQ(d.NumVertices, 14u * 36);
	EXPECT_EQ(d.VertexFormat, CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag);
	for (uint32 k = 0; k < 9; ++k)
	{
		for (uint32 e = 0; e < 4; ++e)
		{
			const auto uv = d.uv(4 * k + e, 0);
			EXPECT_FLOAT_EQ(uv[0], float(k) / 8.f) << k << " " << e;
			EXPECT_FLOAT_EQ(uv[1], e == 3 ? 0.f : 1.f - float(e) / 3.f) << k << " " << e;
		}
		// The copy of the first outline point closes the seam.
		EXPECT_EQ(d.position(4 * k + 3), d.position(4 * k)) << k;
	}
	EXPECT_FALSE(d.Material.isUserTexMatEnabled(0));
	// The first section's triangles: two per outline edge, the last edge closing on the copy (vertex 3).
	const std::vector<uint32> firstSection = {0, 4, 5, 0, 5, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3};
	ASSERT_GE(d.Triangles.size(), firstSection.size());
	EXPECT_EQ(std::vector<uint32>(d.Triangles.begin(), d.Triangles.begin() + 18), firstSection);

	ribbon->setTexUScale(2.f);
	s.drawBlend();
	ASSERT_EQ(s.Driver.Draws.size(), 1u);
	const CMaterial &scaled = s.Driver.Draws[0].Material;
	EXPECT_TRUE(scaled.isUserTexMatEnabled(0));
	EXPECT_EQ(scaled.getUserTexMatrix(0) * CVector(0.25f, 0.5f, 0), CVector(0.5f, 0.5f, 0));
}

TEST(PSRibbonLookAt, StripsFaceTheCamera)
{
	CDrawnSystem s;
	auto *strip = new CPSRibbonLookAt;
	strip->setSize(0.5f);
	s.Located->bind(strip);
	// In front of the camera, moving across the view.
	s.add(CVector(0, 10, 0), CVector(1, 0, 0));
	s.animate(0.02f, 20);
	s.drawBlend();
	ASSERT_EQ(s.Driver.Draws.size(), 1u);
	const TDraw &d = s.Driver.Draws[0];
	EXPECT_EQ(d.NumVertices, 2u * 28 * 9);
	EXPECT_EQ(d.Triangles.size(), 3u * 16);
	const std::vector<uint32> firstPoint = {1, 2, 0, 1, 3, 2};
	EXPECT_EQ(std::vector<uint32>(d.Triangles.begin(), d.Triangles.begin() + 6), firstPoint);
	for (uint32 k = 0; k < 9; ++k)
	{
		const CVector a = d.position(2 * k), b = d.position(2 * k + 1);
		// Across the screen direction of the trail, which runs from the element back along -x: by the size on
		// either side along the camera's up axis.
		expectNear(a - b, CVector(0, 0, -1), std::to_string(k));
		EXPECT_NEAR(a.y, 10.f, 1e-5f);
		EXPECT_FLOAT_EQ(d.uv(2 * k, 0)[0], 1.f - float(k) / 8.f);
		EXPECT_FLOAT_EQ(d.uv(2 * k, 0)[1], 0.f);
		EXPECT_FLOAT_EQ(d.uv(2 * k + 1, 0)[1], 1.f);
	}

	// Seen end-on, a trail has no screen direction: both vertices stay on the point.
	CDrawnSystem endOn;
	auto *ahead = new CPSRibbonLookAt;
	endOn.Located->bind(ahead);
	endOn.add(CVector(0, 10, 0), CVector(0, 1, 0));
	endOn.animate(0.02f, 20);
	endOn.drawBlend();
	ASSERT_EQ(endOn.Driver.Draws.size(), 1u);
	for (uint32 k = 0; k < 9; ++k)
		EXPECT_EQ(endOn.Driver.Draws[0].position(2 * k), endOn.Driver.Draws[0].position(2 * k + 1)) << k;
}

TEST(PSRibbonLookAt, BatchesOf28StripsTakeEachElementsColourAndSize)
{
	CDrawnSystem s;
	auto *strip = new CPSRibbonLookAt;
	strip->setColorScheme(new CPositionMaker<CRGBA>([](const CVector &p) { return CRGBA(uint8(p.x), 7, 9); }));
	strip->setSizeScheme(new CPositionMaker<float>([](const CVector &p) { return p.x < 15 ? 0.25f : 0.5f; }));
	s.Located->bind(strip);
	// 30 elements in a row in front of the camera, moving across the view by 0.4 in all.
	for (uint32 e = 0; e < 30; ++e)
		s.add(CVector(float(e), 10, 0), CVector(1, 0, 0));
	s.animate(0.02f, 20);
	s.drawBlend();
	// 256 / 9 = 28 strips a batch: 28, then 2, each strip 16 triangles.
	ASSERT_EQ(s.Driver.Draws.size(), 2u);
	EXPECT_EQ(s.Driver.Draws[0].Triangles.size(), 3u * 16 * 28);
	EXPECT_EQ(s.Driver.Draws[1].Triangles.size(), 3u * 16 * 2);
	for (uint32 e = 0; e < 30; ++e)
	{
		const TDraw &d = s.Driver.Draws[e / 28];
		EXPECT_EQ(d.VertexFormat,
		          CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag | CVertexBuffer::TexCoord0Flag);
		const uint32 first = 18 * (e % 28);
		for (uint32 v = first; v < first + 18; ++v)
			EXPECT_EQ(d.color(v, CVertexBuffer::PrimaryColor), CRGBA(uint8(e), 7, 9)) << e << " " << v;
		// The newest pair lies across the trail, by the element's size on either side.
		const float size = e < 15 ? 0.25f : 0.5f;
		EXPECT_NEAR(d.position(first).z - d.position(first + 1).z, -2 * size, 1e-4f) << e;
		EXPECT_NEAR(d.position(first).x, float(e) + 0.4f, 1e-4f) << e;
	}
	// Without a colour maker the material alone colours the strips, with the system's global colour.
	strip->setColorScheme(nullptr);
	strip->setColor(CRGBA(1, 2, 3, 4));
	s.drawBlend();
	ASSERT_EQ(s.Driver.Draws.size(), 2u);
	EXPECT_EQ(s.Driver.Draws[0].VertexFormat, CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag);
	EXPECT_EQ(s.Driver.Draws[0].Material.getColor(), CRGBA(255, 255, 255, 255));
}

TEST(PSRibbonLookAt, APointNextToTheNearDepthUsesTheCrossing)
{
	using CRecord = CPSRibbonLookAt::CPointRecord;
	const auto record = [](const CVector &p)
	{
		CRecord r{p, CVector::Null};
		CPSRibbonLookAt::projectPoint(p, r.Projected);
		return r;
	};
	const CRecord behind = record(CVector(1, -1, 0));
	const CRecord front = record(CVector(1, 1, 1));
	const CRecord current = record(CVector(0, 0.5f, 0));
	CVector out[2];
	CPSRibbonLookAt::buildStripPair(front, current, behind, reinterpret_cast<uint8 *>(out), sizeof(CVector), CVector::I,
	                                CVector::K, 2.f, CMatrix::Identity);
	// The segment reaches depth 0.01 at (1, 0.01, 0.505), seen at (100, 50.5); the tangent runs from there to
	// the point in front, seen at (1, 1).
	const float dx = 1.f - 100.f, dz = 1.f - 50.5f;
	const CVector offset = (2.f / std::sqrt(dx * dx + dz * dz)) * CVector(-dz, 0, dx);
	expectNear(out[0], current.Position + offset, "first", 1e-3f);
	expectNear(out[1], current.Position - offset, "second", 1e-3f);

	// The other way round the tangent runs from the point in front to the crossing: the offset turns over.
	CPSRibbonLookAt::buildStripPair(behind, current, front, reinterpret_cast<uint8 *>(out), sizeof(CVector), CVector::I,
	                                CVector::K, 2.f, CMatrix::Identity);
	expectNear(out[0], current.Position - offset, "first, reversed", 1e-3f);
	expectNear(out[1], current.Position + offset, "second, reversed", 1e-3f);

	// Both neighbours behind the near depth: the pair collapses on the point.
	CPSRibbonLookAt::buildStripPair(behind, current, behind, reinterpret_cast<uint8 *>(out), sizeof(CVector),
	                                CVector::I, CVector::K, 2.f, CMatrix::Identity);
	EXPECT_EQ(out[0], current.Position);
	EXPECT_EQ(out[1], current.Position);
}

TEST(PSRibbonLookAt, AStoredParametricFlagThatTheForcesForbidIsTakenAsOffAndNoStripIsDrawnFromOldPoints)
{
	// A ribbon look-at particle on an element at rest, in a located that a zone of its own makes unfit for the
	// closed form. The located's death trigger marks the end of its record in the stream: the parametric flag, then
	// the death flag and the trigger id.
	const uint32 marker = 0x7A5E11D0;
	const auto stored = [&](bool locatedFlag)
	{
		CDrawnSystem s;
		auto *strip = new CPSRibbonLookAt;
		s.Located->bind(strip);
		auto *zone = new CPSZonePlane;
		s.Located->bind(zone);
		zone->addTarget(s.Located);
		s.Located->setEmitOnDeath(true, marker);
		s.add(CVector(0, 10, 0));
		// As a writer would store a trail that takes itself for parametric.
		strip->parametricMotionChanged(true);
		std::vector<uint8> bytes = writeSystem(s.System);
		const uint8 tail[] = {0, 1, 0xD0, 0x11, 0x5E, 0x7A};
		const auto at = std::search(bytes.begin(), bytes.end(), std::begin(tail), std::end(tail));
		EXPECT_NE(at, bytes.end());
		EXPECT_EQ(std::search(at + 1, bytes.end(), std::begin(tail), std::end(tail)), bytes.end());
		if (at != bytes.end())
			*at = locatedFlag ? 1 : 0;
		return bytes;
	};
	for (const bool locatedFlag : {true, false})
	{
		// Another trail far from the element fills the points that every ribbon look-at particle draws through.
		CDrawnSystem other;
		other.Located->bind(new CPSRibbonLookAt);
		other.add(CVector(5, 20, 3), CVector(1, 0, 0));
		other.animate(0.02f, 20);
		other.drawBlend();
		ASSERT_EQ(other.Driver.Draws.size(), 1u);

		CCountedPtr<CParticleSystem> read = readSystemBytes(stored(locatedFlag));
		auto *located = dynamic_cast<CPSLocated *>(read->getProcess(0));
		ASSERT_NE(located, nullptr);
		EXPECT_FALSE(located->isParametricMotionEnabled()) << locatedFlag;
		CRecordingDriver driver;
		read->setDriver(&driver);
		read->step(SystemPassBlendRender, 0.f);
		ASSERT_EQ(driver.Draws.size(), 1u) << locatedFlag;
		// The trail of an element that never moved lies on the element: every vertex of its strip is there.
		for (uint32 v = 0; v < 2 * 9; ++v)
			EXPECT_EQ(driver.Draws[0].position(v), CVector(0, 10, 0)) << locatedFlag << " " << v;
	}
}

TEST(PSRibbonBase, ABoundTrailTakesItsLocatedsMotionAndDrawsNoPointOfAnEarlierTrail)
{
	// Each trail kind, with a parametric flag of its own that its located does not share. A ribbon look-at particle
	// is read alone from a stream that carries the flag (8 segments of 0.02 s); the others are told it by hand. The
	// sizes are 0 so that every vertex lies on its trail point.
	struct CKind
	{
		const char *Name;
		std::function<CPSRibbonBase *(bool parametric)> Make;
		/// Vertices per trail point: a tail dot's point, a strip's pair, a ribbon's section of the default outline.
		uint32 VerticesPerPoint;
		/// The drawn segment's duration: 0.06 s for tail dots and ribbons, the stored 0.02 s for the strip.
		float SegmentDuration;
	};
	const auto told = [](CPSRibbonBase *kind, bool parametric)
	{
		if (parametric)
			kind->parametricMotionChanged(true);
		return kind;
	};
	const CKind kinds[] = {
	    {"tail dot", [&](bool parametric) { return told(new CPSTailDot, parametric); }, 1, 0.06f},
	    {"ribbon",
	     [&](bool parametric)
	     {
		     auto *ribbon = new CPSRibbon;
		     ribbon->setSize(0.f);
		     return told(ribbon, parametric);
	     },
	     3, 0.06f},
	    {"ribbon look-at",
	     [](bool parametric)
	     {
		     CBytes b;
		     b.u8(4).bytes(particlePart("")).u8(1).u32(0).u32(1).u32(8).f32(0.02f).f32(1.f);
		     colorPart(b, CRGBA(255, 255, 255, 255));
		     floatPart(b, 0.f);
		     materialPart(b, CPSMaterial::BlendAdd).u8(parametric ? 1 : 0).u64(0);
		     auto *strip = new CPSRibbonLookAt;
		     readBytes(*strip, b.Data);
		     return strip;
	     },
	     2, 0.02f},
	};
	const CVector starts[2] = {CVector(0, 10, 0), CVector(2, 10, 1)};
	const CVector speeds[2] = {CVector(1, 0, 0), CVector(0, 0, 1)};
	for (const CKind &kind : kinds)
	{
		for (const bool locatedParametric : {false, true})
		{
			const std::string what = std::string(kind.Name) + (locatedParametric ? ", parametric" : ", stepped");
			// A first trail far from the elements fills the points and vertices that the kind draws through.
			CDrawnSystem other;
			other.Located->bind(kind.Make(false));
			other.add(CVector(5, 20, 3), CVector(1, 0, 0));
			other.animate(0.02f, 20);
			other.drawBlend();
			ASSERT_EQ(other.Driver.Draws.size(), 1u) << what;

			// One element before the binding and one after. Stepped, they stay at rest; parametric, they leave
			// their start at date 0 and are drawn at date 1.
			const uint32 assertionsBefore = KVMISC::failedAssertionCount();
			CDrawnSystem s;
			if (locatedParametric)
				s.Located->startParametricMotion();
			const CVector speed[2] = {locatedParametric ? speeds[0] : CVector::Null,
			                          locatedParametric ? speeds[1] : CVector::Null};
			s.add(starts[0], speed[0]);
			s.Located->bind(kind.Make(!locatedParametric));
			s.add(starts[1], speed[1]);
			s.animate(0.25f, 4);
			s.drawBlend();
			EXPECT_EQ(KVMISC::failedAssertionCount(), assertionsBefore) << what;
			ASSERT_EQ(s.Driver.Draws.size(), 1u) << what;
			// A parametric trail runs forward in time: point k is the element at date 1 - d (8 - k). A stepped one
			// at rest lies on its element.
			const TDraw &d = s.Driver.Draws[0];
			const uint32 perTrail = 9 * kind.VerticesPerPoint;
			for (uint32 t = 0; t < 2; ++t)
			{
				for (uint32 v = 0; v < perTrail; ++v)
				{
					const uint32 k = v / kind.VerticesPerPoint;
					const float date = 1.f - kind.SegmentDuration * float(8 - k);
					expectNear(d.position(perTrail * t + v), starts[t] + date * speed[t],
					           what + " trail " + std::to_string(t) + " vertex " + std::to_string(v));
				}
			}
		}
	}
}

TEST(PSTrailStreams, OldTailDotsDeriveTheirSegmentsFromThePointCount)
{
	const struct
	{
		uint32 Points, Segments;
	} cases[] = {{7, 3}, {3, 2}, {2, 2}, {40, 20}};
	for (const auto &c : cases)
	{
		CBytes b;
		b.u8(1).bytes(particlePart());
		colorPart(b, CRGBA(1, 2, 3, 4)).u32(c.Points).u8(1).u8(0);
		materialPart(b, CPSMaterial::BlendAlpha);
		CPSTailDot tail;
		tail.setInterpMode(CPSRibbonBase::Hermite);
		readBytes(tail, b.Data);
		EXPECT_EQ(tail.trailSegments(), c.Segments) << c.Points;
		EXPECT_TRUE(tail.trailFading());
		EXPECT_EQ(tail.getColor(), CRGBA(1, 2, 3, 4));
		EXPECT_EQ(tail.blendMode(), CPSMaterial::BlendAlpha);
		EXPECT_EQ(tail.getInterpMode(), CPSRibbonBase::Linear);
	}
	// An unowned tail dot cannot size its rings.
	expectAssertions(uint32(std::size(cases)));
}

TEST(PSTrailStreams, TheCurrentFormsReadTheRibbonPart)
{
	// A tail dot of version 3 whose trailing copy of the segment count disagrees: the ribbon part decides.
	CBytes tail;
	tail.u8(3);
	ribbonPart(tail, 5);
	colorPart(tail, CRGBA(9, 9, 9, 9));
	materialPart(tail, CPSMaterial::BlendAdd).u8(1).u32(99);
	CPSTailDot t;
	readBytes(t, tail.Data);
	EXPECT_EQ(t.trailSegments(), 5u);
	EXPECT_EQ(t.getSegmentDuration(), 0.06f);
	EXPECT_EQ(writtenBytes(t).size(), tail.Data.size());

	// A ribbon of version 2 with a square outline and a texture that is absent.
	CBytes ribbon = ribbonHead({CVector(1, 1, 0), CVector(-1, 1, 0), CVector(-1, -1, 0), CVector(1, -1, 0)});
	ribbon.u8(0).u32(6).u64(0); // no texture
	CPSRibbon r;
	readBytes(r, ribbon.Data);
	EXPECT_EQ(r.trailSegments(), 6u);
	EXPECT_EQ(r.getShapePoints().size(), 4u);
	EXPECT_EQ(r.getSize(), 0.7f);
	EXPECT_FALSE(r.trailFading());
	EXPECT_EQ(writtenBytes(r), ribbon.Data);

	// A ribbon look-at particle of version 2: the segments come after the material part, with no parametric flag.
	CBytes lookAt;
	lookAt.u8(2).bytes(particlePart());
	colorPart(lookAt, CRGBA(1, 1, 1, 1));
	floatPart(lookAt, 0.2f);
	materialPart(lookAt, CPSMaterial::BlendAdd).f32(0.5f).u32(12).u32(77).u64(0);
	CPSRibbonLookAt l;
	readBytes(l, lookAt.Data);
	EXPECT_EQ(l.trailSegments(), 12u);
	EXPECT_EQ(l.getSegmentDuration(), 0.5f);
	EXPECT_EQ(l.getSize(), 0.2f);
}

TEST(PSTrailStreams, TheRibbonPartStoresTheTotalLengthOnlyInFixedLengthAndTheLodRatioFromVersionOne)
{
	// A tail dot of version 3 around each ribbon part: a white colour, additive, fading, the trailing count.
	const auto tailDot = [](const CBytes &ribbon, uint32 segments)
	{
		CBytes b;
		b.u8(3).bytes(particlePart()).bytes(ribbon.Data);
		colorPart(b, CRGBA(255, 255, 255, 255));
		materialPart(b, CPSMaterial::BlendAdd).u8(1).u32(segments);
		return b.Data;
	};
	// Fixed length, Hermite, 4 segments of 0.1 s over 2 units, LOD ratio 0.25.
	const std::vector<uint8> fixed = tailDot(CBytes().u8(1).u32(1).u32(1).u32(4).f32(0.1f).f32(2.f).f32(0.25f), 4);
	CDrawnSystem s;
	auto *t = new CPSTailDot;
	readBytes(*t, fixed);
	EXPECT_EQ(t->getRibbonMode(), CPSRibbonBase::FixedLength);
	EXPECT_EQ(t->getInterpMode(), CPSRibbonBase::Hermite);
	EXPECT_EQ(t->trailSegments(), 4u);
	EXPECT_EQ(t->getSegmentDuration(), 0.1f);
	EXPECT_EQ(t->getRibbonLength(), 2.f);
	EXPECT_EQ(t->getLODDegradation(), 0.25f);
	EXPECT_EQ(writtenBytes(*t), fixed);
	// Near the viewer the LOD keeps every segment, each of 2 / 4 units.
	s.Located->bind(t);
	s.add(CVector::Null);
	s.animate(0.f);
	t->updateLod();
	EXPECT_EQ(t->lodSegmentCount(), 4u);
	EXPECT_EQ(t->lodSegmentLength(), 0.5f);

	// Version 0, variable length: no total length and no LOD ratio; both keep the values they had.
	CPSTailDot old;
	const std::vector<uint8> zero = tailDot(CBytes().u8(0).u32(0).u32(0).u32(3).f32(0.5f), 3);
	readBytes(old, zero);
	EXPECT_EQ(old.getRibbonMode(), CPSRibbonBase::VariableLength);
	EXPECT_EQ(old.getInterpMode(), CPSRibbonBase::Linear);
	EXPECT_EQ(old.trailSegments(), 3u);
	EXPECT_EQ(old.getSegmentDuration(), 0.5f);
	EXPECT_EQ(old.getRibbonLength(), 1.f);
	EXPECT_EQ(old.getLODDegradation(), 1.f);
	EXPECT_EQ(old.getColor(), CRGBA(255, 255, 255, 255));
	EXPECT_TRUE(old.trailFading());

	CPSTailDot newer;
	EXPECT_THROW(readBytes(newer, tailDot(CBytes().u8(2).u32(0).u32(0).u32(3).f32(0.5f).f32(1.f), 3)), ENewerStream);
}

TEST(PSTrailStreams, TailDotsOfVersionTwoHaveNoTrailingCountAndVersionZeroHoldsNothing)
{
	const auto body = [](uint8 version)
	{
		CBytes b;
		b.u8(version);
		ribbonPart(b, 5);
		colorPart(b, CRGBA(7, 6, 5, 4));
		materialPart(b, CPSMaterial::BlendAlpha).u8(0);
		return b;
	};
	CPSTailDot two;
	readBytes(two, body(2).Data);
	EXPECT_EQ(two.trailSegments(), 5u);
	EXPECT_FALSE(two.trailFading());
	EXPECT_EQ(two.getColor(), CRGBA(7, 6, 5, 4));
	EXPECT_EQ(two.blendMode(), CPSMaterial::BlendAlpha);
	// Written again as version 3, with the copy of the segment count at the end.
	EXPECT_EQ(writtenBytes(two), body(3).u32(5).Data);

	CPSTailDot zero;
	zero.setTrailFading(false);
	zero.setColor(CRGBA(1, 2, 3, 4));
	readBytes(zero, CBytes().u8(0).Data);
	EXPECT_FALSE(zero.trailFading());
	EXPECT_EQ(zero.getColor(), CRGBA(1, 2, 3, 4));
	EXPECT_EQ(zero.trailSegments(), 8u);
	CPSTailDot newer;
	EXPECT_THROW(readBytes(newer, body(4).u32(5).Data), ENewerStream);
}

TEST(PSTrailStreams, RibbonLookAtWritesVersionFourAndReadsItsParametricFlagFromVersionThree)
{
	// The ribbon part with the base's own defaults: variable length, Hermite, 8 segments of 0.02 s, LOD ratio 1.
	const auto tail = [](CBytes &b, uint32 interp, uint32 segments, float duration, bool parametric)
	{
		b.u8(1).u32(0).u32(interp).u32(segments).f32(duration).f32(1.f);
		colorPart(b, CRGBA(1, 2, 3, 4));
		floatPart(b, 0.2f);
		materialPart(b, CPSMaterial::BlendAdd).u8(parametric ? 1 : 0).u64(0);
		return b.Data;
	};
	// A ribbon look-at particle has no name of its own: its particle part is not that of a tail dot.
	const auto lookAtParticlePart = [] { return particlePart(""); };
	CPSRibbonLookAt fresh;
	fresh.setColor(CRGBA(1, 2, 3, 4));
	fresh.setSize(0.2f);
	fresh.setBlendMode(CPSMaterial::BlendAdd);
	CBytes current;
	current.u8(4).bytes(lookAtParticlePart());
	EXPECT_EQ(writtenBytes(fresh), tail(current, 1, 8, 0.02f, false));

	// Version 3: the segments after the material part, then the flag; the modes keep the values they had.
	CBytes three;
	three.u8(3).bytes(lookAtParticlePart());
	colorPart(three, CRGBA(1, 2, 3, 4));
	floatPart(three, 0.2f);
	materialPart(three, CPSMaterial::BlendAdd).f32(0.5f).u32(12).u32(77).u8(1).u64(0);
	CPSRibbonLookAt read;
	read.setInterpMode(CPSRibbonBase::Linear);
	readBytes(read, three.Data);
	CBytes rewritten;
	rewritten.u8(4).bytes(lookAtParticlePart());
	EXPECT_EQ(writtenBytes(read), tail(rewritten, 0, 12, 0.5f, true));

	// Version 1 is read as version 2; the texture read goes to stage 0 of the material.
	CBytes one;
	one.u8(1).bytes(lookAtParticlePart());
	colorPart(one, CRGBA(1, 2, 3, 4));
	floatPart(one, 0.2f);
	materialPart(one, CPSMaterial::BlendAdd).f32(0.25f).u32(3).u32(0).bytes(fileTexturePointer("strip.tga"));
	CPSRibbonLookAt textured;
	readBytes(textured, one.Data);
	EXPECT_EQ(textured.trailSegments(), 3u);
	EXPECT_EQ(textured.getSegmentDuration(), 0.25f);
	ASSERT_NE(textured.getTexture(), nullptr);
	EXPECT_EQ(textured.getMaterial().getStageTexture(0), textured.getTexture());
}

TEST(PSTrailStreams, ARibbonStoresItsTextureScalesOnlyWithATexture)
{
	CBytes current = ribbonHead({CVector(1, 0, 0), CVector(0, 1, 0), CVector(-1, 0, 0)});
	current.u8(1).u32(6).bytes(fileTexturePointer("trail.tga")).f32(2.f).f32(3.f);
	CPSRibbon r;
	readBytes(r, current.Data);
	ASSERT_NE(r.getTexture(), nullptr);
	EXPECT_EQ(r.getTexUScale(), 2.f);
	EXPECT_EQ(r.getTexVScale(), 3.f);
	EXPECT_TRUE(r.trailFading());
	EXPECT_EQ(r.getShapePoints()[1], CVector(0, 1, 0));
	EXPECT_EQ(writtenBytes(r), current.Data);

	// Version 0 holds nothing after its version; a newer one is refused.
	CPSRibbon empty;
	readBytes(empty, CBytes().u8(0).Data);
	EXPECT_EQ(empty.trailSegments(), 8u);
	EXPECT_EQ(empty.getShapePoints().size(), 3u);
	CPSRibbon newer;
	EXPECT_THROW(readBytes(newer, CBytes().u8(3).bytes(current.Data).Data), ENewerStream);
}

TEST(PSTrailStreams, OldRibbonsDeriveTheirSegmentsFromThePointCount)
{
	const struct
	{
		uint32 Points, Segments;
		bool Textured = false;
	} cases[] = {{0, 2}, {1, 2}, {2, 1}, {9, 4}, {8, 4, true}};
	for (const auto &c : cases)
	{
		CBytes b;
		b.u8(1).bytes(particlePart());
		colorPart(b, CRGBA(1, 1, 1, 1));
		floatPart(b, 0.5f);
		floatPart(b, 3.f); // the old 2D angle, read and dropped
		b.u8(0).u8(0);
		materialPart(b, CPSMaterial::BlendAdd).u8(0).u32(c.Points);
		// A texture has its scales after it, before the outline.
		if (c.Textured)
			b.bytes(fileTexturePointer("trail.tga")).f32(0.5f).f32(4.f);
		else
			b.u64(0);
		b.u32(3);
		for (int i = 0; i < 9; ++i)
			b.f32(float(i));
		CPSRibbon r;
		readBytes(r, b.Data);
		EXPECT_EQ(r.trailSegments(), c.Segments) << c.Points;
		EXPECT_EQ(r.getShapePoints()[2], CVector(6, 7, 8));
		EXPECT_TRUE(r.trailFading()); // the stored bools are not the fading switch
		EXPECT_EQ(r.getTexture() != nullptr, c.Textured) << c.Points;
		EXPECT_EQ(r.getTexUScale(), c.Textured ? 0.5f : 1.f) << c.Points;
		EXPECT_EQ(r.getTexVScale(), c.Textured ? 4.f : 1.f) << c.Points;
	}
	expectAssertions(uint32(std::size(cases)));
}

TEST(PSTrailStreams, UnusableCountsAreRefused)
{
	const auto refuses = [](auto &&kind, const CBytes &b)
	{ EXPECT_THROW(readBytes(kind, b.Data), EInvalidDataStream); };
	for (uint32 segments : {0u, 65535u, 0xFFFFFFFFu})
	{
		CBytes b;
		b.u8(3);
		ribbonPart(b, segments);
		refuses(CPSTailDot(), b);
	}
	// An old tail dot whose point count halves to more than the rings can hold.
	CBytes old;
	old.u8(1).bytes(particlePart());
	colorPart(old, CRGBA(1, 1, 1, 1)).u32(0xFFFFFFFFu).u8(0).u8(0);
	materialPart(old, CPSMaterial::BlendAdd);
	refuses(CPSTailDot(), old);
	// An outline without points cannot be drawn.
	CBytes empty;
	empty.u8(2);
	ribbonPart(empty, 8);
	colorPart(empty, CRGBA(1, 1, 1, 1));
	floatPart(empty, 0.5f);
	materialPart(empty, CPSMaterial::BlendAdd).u32(0).u8(0).u32(8).u64(0);
	refuses(CPSRibbon(), empty);
	// An old ribbon look-at particle with no segment.
	CBytes lookAt;
	lookAt.u8(3).bytes(particlePart());
	colorPart(lookAt, CRGBA(1, 1, 1, 1));
	floatPart(lookAt, 0.2f);
	materialPart(lookAt, CPSMaterial::BlendAdd).f32(0.5f).u32(0).u32(0).u8(0).u64(0);
	refuses(CPSRibbonLookAt(), lookAt);
}

TEST(PSTailDot, AutomaticLodDrawsFewerTrailsEachInItsOwnElementsColour)
{
	CDrawnSystem s;
	// 0.65 of the LOD distance with the start at 0.3 and exponent 1: 1/4 of the elements, spread over the array.
	s.System->setAutoLod(true, 0.3f, 1, true);
	s.setCameraDistance(0.65f * 300.f);
	auto *tail = new CPSTailDot;
	tail->setColorScheme(new CPositionMaker<CRGBA>([](const CVector &p) { return CRGBA(uint8(p.x * 10), 0, 0); }));
	s.Located->bind(tail);
	for (uint32 i = 0; i < 10; ++i)
		s.add(CVector(float(i), 0, 0));
	s.animate(0.f);
	s.drawBlend();
	ASSERT_EQ(s.Driver.Draws.size(), 1u);
	const TDraw &d = s.Driver.Draws[0];
	ASSERT_EQ(d.Lines.size(), 2u * 2 * 8);
	for (uint32 t = 0; t < 2; ++t)
	{
		EXPECT_EQ(d.position(9 * t), CVector(5.f * float(t), 0, 0)) << t;
		EXPECT_EQ(d.color(9 * t + 8, CVertexBuffer::PrimaryColor), CRGBA(uint8(50 * t), 0, 0)) << t;
	}
}

TEST(PSTrailStreams, TheRegistryCreatesTheTrailAndMeshKindsWithTheirDefaults)
{
	const struct
	{
		const char *Class, *Name;
		uint32 MaxFaces; // for a capacity of 10
	} cases[] = {
	    {"CPSTailDot", "TailDot", 80},
	    {"CPSRibbon", "Ribbon", 80},
	    {"CPSRibbonLookAt", "", 160},
	    {"CPSMesh", "Mesh", 0},
	    {"CPSConstraintMesh", "ConstraintMesh", 0},
	};
	for (const auto &c : cases)
	{
		CDrawnSystem s(10);
		auto *particle = dynamic_cast<CPSParticle *>(CClassRegistry::createObject(c.Class));
		ASSERT_NE(particle, nullptr) << c.Class;
		EXPECT_EQ(particle->getClassName(), c.Class);
		EXPECT_EQ(particle->getName(), c.Name);
		s.Located->bind(particle);
		EXPECT_EQ(particle->maxFaceCount(), c.MaxFaces) << c.Class;
		if (auto *trail = dynamic_cast<CPSRibbonBase *>(particle))
		{
			EXPECT_EQ(trail->trailSegments(), 8u);
			EXPECT_TRUE(trail->drawsTransparent()) << c.Class;
			const bool lookAt = c.Name[0] == 0;
			EXPECT_EQ(trail->getInterpMode(), lookAt ? CPSRibbonBase::Hermite : CPSRibbonBase::Linear) << c.Class;
			EXPECT_EQ(trail->getSegmentDuration(), lookAt ? 0.02f : 0.06f) << c.Class;
		}
	}
}

TEST(PSRibbonBase, AParametricTrailRunsForwardInTimeAndEndsAtItsElement)
{
	// Born at the origin at date 0 moving along x at 1 m/s; drawn at date 1 with 8 segments of 0.06 s: point k is
	// the position at date 1 - 0.06 (8 - k), the oldest first, so the last point is the element at x = 1.
	CDrawnSystem s;
	s.setCameraDistance(1000.f);
	auto *tail = new CPSTailDot;
	tail->setTrailFading(true);
	s.Located->bind(tail);
	s.Located->startParametricMotion();
	ASSERT_TRUE(s.Located->isParametricMotionEnabled());
	s.add(CVector::Null, CVector(1, 0, 0));
	s.animate(0.25f, 4);
	s.drawBlend();
	ASSERT_EQ(s.Driver.Draws.size(), 1u);
	const TDraw &d = s.Driver.Draws[0];
	ASSERT_EQ(d.Lines.size(), 16u);
	for (uint32 k = 0; k < 9; ++k)
	{
		expectNear(d.position(k), CVector(1.f - 0.06f * float(8 - k), 0, 0), "point " + std::to_string(k));
		// The fading runs from the first point, here the oldest.
		EXPECT_EQ(d.color(k, CVertexBuffer::PrimaryColor).R, uint8((1.f - float(k) / 8.f) * 255.f)) << k;
	}
}

namespace
{

/// One element of a trail kind drawn once in the blend pass, with or without a colour maker, a global colour and
/// fading; true when it made the one draw.
template <class TKind>
bool drawOneTrail(CDrawnSystem &s, TKind *kind, bool maker, bool global, bool fade, CRGBA constant, CRGBA globalColor)
{
	kind->setTrailFading(fade);
	kind->setColor(constant);
	if (maker)
		kind->setColorScheme(new CPositionMaker<CRGBA>([](const CVector &) { return CRGBA(1, 2, 3, 4); }));
	if (global)
		s.System->setGlobalColorMaker(new CPSColorBlender(globalColor, globalColor));
	s.Located->bind(kind);
	s.add(CVector::Null);
	s.drawBlend();
	return s.Driver.Draws.size() == 1;
}

} // namespace

TEST(PSTailDot, TheStagesAndColourFollowTheColourSourcesAndTheFading)
{
	const CRGBA grey(128, 128, 128, 128), constant(10, 20, 30, 40), modulated(5, 10, 15, 20);
	using E = CMaterial::TEnvSource;
	const struct
	{
		const char *What;
		bool Maker, Global, Fade;
		// Stage 0: 'g' gradient, 'w' white, '-' none; stage 1 likewise.
		char Tex0, Tex1;
		int Src00, Src01, Src10, Src11; // -1: the stage is left as constructed
		CRGBA Constant0, Color;
	} cases[] = {
	    {"maker, global, fade", true, true, true, 'g', 'w', E::Texture, E::StageConstant, E::PrevStage, E::LitDiffuse,
	     grey, grey},
	    {"maker, global", true, true, false, 'w', '-', E::LitDiffuse, E::StageConstant, -1, -1, grey, grey},
	    {"maker, fade", true, false, true, 'g', '-', E::Texture, E::LitDiffuse, -1, -1, CRGBA(255, 255, 255, 255),
	     CRGBA(255, 255, 255, 255)},
	    {"maker", true, false, false, '-', '-', -1, -1, -1, -1, CRGBA(255, 255, 255, 255), CRGBA(255, 255, 255, 255)},
	    {"global, fade", false, true, true, 'w', '-', E::LitDiffuse, E::StageConstant, -1, -1, modulated, grey},
	    {"global", false, true, false, '-', '-', -1, -1, -1, -1, CRGBA(255, 255, 255, 255), modulated},
	    {"fade", false, false, true, 'w', '-', E::LitDiffuse, E::StageConstant, -1, -1, constant,
	     CRGBA(255, 255, 255, 255)},
	    {"plain", false, false, false, '-', '-', -1, -1, -1, -1, CRGBA(255, 255, 255, 255), constant},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.What);
		CDrawnSystem s;
		ASSERT_TRUE(drawOneTrail(s, new CPSTailDot, c.Maker, c.Global, c.Fade, constant, grey));
		const CMaterial &m = s.Driver.Draws[0].Material;
		const auto expectTexture = [&](uint8 stage, char kind)
		{
			ITexture *t = m.getStageTexture(stage);
			if (kind == '-')
			{
				EXPECT_EQ(t, nullptr) << int(stage);
				return;
			}
			ASSERT_NE(t, nullptr) << int(stage);
			EXPECT_EQ(t->makeShareName(), kind == 'g' ? "#GradBW" : "#WhitePix1x1") << int(stage);
		};
		expectTexture(0, c.Tex0);
		expectTexture(1, c.Tex1);
		CMaterial expected;
		if (c.Src00 >= 0)
			setModulateStage(expected, 0, E(c.Src00), E(c.Src01));
		if (c.Src10 >= 0)
			setModulateStage(expected, 1, E(c.Src10), E(c.Src11));
		EXPECT_EQ(m.getStageEnvWord(0), expected.getStageEnvWord(0));
		EXPECT_EQ(m.getStageEnvWord(1), expected.getStageEnvWord(1));
		EXPECT_EQ(m.getStageConstantColor(0), c.Constant0);
		EXPECT_EQ(m.getColor(), c.Color);
	}
}

TEST(PSRibbon, TexturedStagesAndColourFollowTheColourSourcesAndTheFading)
{
	const CRGBA grey(128, 128, 128, 128), constant(10, 20, 30, 40), modulated(5, 10, 15, 20), white(255, 255, 255, 255);
	using E = CMaterial::TEnvSource;
	constexpr int None = -1;
	const struct
	{
		const char *What;
		bool Maker, Global, Fade;
		// 'T' the ribbon's texture, 'G' the gradient, 'W' white, '-' none.
		const char *Textures;
		int Sources[3][2];
		uint32 ConstantStage;
		CRGBA Constant, Color;
	} cases[] = {
	    {"maker, global, fade",
	     true,
	     true,
	     true,
	     "GTW",
	     {{E::Texture, E::LitDiffuse}, {E::Texture, E::PrevStage}, {E::PrevStage, E::StageConstant}},
	     2,
	     grey,
	     grey},
	    {"maker, global",
	     true,
	     true,
	     false,
	     "TW-",
	     {{E::Texture, E::LitDiffuse}, {E::PrevStage, E::StageConstant}, {None, None}},
	     1,
	     grey,
	     grey},
	    {"maker, fade",
	     true,
	     false,
	     true,
	     "GT-",
	     {{E::Texture, E::LitDiffuse}, {E::Texture, E::PrevStage}, {None, None}},
	     1,
	     white,
	     white},
	    {"maker",
	     true,
	     false,
	     false,
	     "T--",
	     {{E::Texture, E::LitDiffuse}, {None, None}, {None, None}},
	     1,
	     white,
	     white},
	    {"global, fade",
	     false,
	     true,
	     true,
	     "TW-",
	     {{E::Texture, E::LitDiffuse}, {E::PrevStage, E::StageConstant}, {None, None}},
	     1,
	     modulated,
	     grey},
	    {"global",
	     false,
	     true,
	     false,
	     "T--",
	     {{E::Texture, E::LitDiffuse}, {None, None}, {None, None}},
	     1,
	     white,
	     modulated},
	    {"fade",
	     false,
	     false,
	     true,
	     "TW-",
	     {{E::Texture, E::LitDiffuse}, {E::PrevStage, E::StageConstant}, {None, None}},
	     1,
	     constant,
	     white},
	    {"plain",
	     false,
	     false,
	     false,
	     "T--",
	     {{E::Texture, E::LitDiffuse}, {None, None}, {None, None}},
	     1,
	     white,
	     constant},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.What);
		CDrawnSystem s;
		auto *ribbon = new CPSRibbon;
		CCountedPtr<ITexture> texture = new CTextureMem;
		ribbon->setTexture(texture);
		ASSERT_TRUE(drawOneTrail(s, ribbon, c.Maker, c.Global, c.Fade, constant, grey));
		const CMaterial &m = s.Driver.Draws[0].Material;
		CMaterial expected;
		for (uint8 stage = 0; stage < 3; ++stage)
		{
			ITexture *t = m.getStageTexture(stage);
			switch (c.Textures[stage])
			{
			case '-': EXPECT_EQ(t, nullptr) << int(stage); break;
			case 'T': EXPECT_EQ(t, texture.getPtr()) << int(stage); break;
			default:
				ASSERT_NE(t, nullptr) << int(stage);
				EXPECT_EQ(t->makeShareName(), c.Textures[stage] == 'G' ? "#GradBW" : "#WhitePix1x1") << int(stage);
			}
			if (c.Sources[stage][0] != None)
				setModulateStage(expected, stage, E(c.Sources[stage][0]), E(c.Sources[stage][1]));
			EXPECT_EQ(m.getStageEnvWord(stage), expected.getStageEnvWord(stage)) << int(stage);
		}
		EXPECT_EQ(m.getStageConstantColor(c.ConstantStage), c.Constant);
		EXPECT_EQ(m.getColor(), c.Color);
	}
}
