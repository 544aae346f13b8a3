#include "kiv/3d/particle/ps_util.h"

#include "kiv/3d/material/font_generator.h"
#include "kiv/3d/material/font_manager.h"
#include "kiv/3d/particle/ps_force.h"
#include "kiv/misc/class_registry.h"
#include "tests/3d/particle/ps_fixtures.h"
#include "tests/support/assertion_check.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

using namespace KV3D;
using namespace KVTEST;

TEST(PSToolkit, ElementIconsShowTheHighlightedElementInRed)
{
	CSystemFixture f;
	f.fill(3);
	auto *sibling = new CRecorderParticle;
	f.Located->bind(sibling);
	auto *other = new CPSLocated;
	f.System->attach(other);
	CRecordingDriver driver;
	f.System->setDriver(&driver);
	// The element shown in red: the located's, for any bindable or for this one only.
	const struct
	{
		CPSLocated *Located;
		CPSLocatedBindable *Bindable;
		uint32 Index;
		sint32 Red; // -1 for none
	} cases[] = {
	    {f.Located, nullptr, 1, 1}, {f.Located, f.Recorder, 2, 2}, {f.Located, sibling, 1, -1},
	    {other, nullptr, 1, -1},    {nullptr, nullptr, 0, -1},
	};
	// Two segments: along the camera's right axis and along its up axis (world x and z for the default camera).
	const CVector segments[4] = {CVector(-1, 0, 0), CVector(1, 0, 0), CVector(0, -1, 0), CVector(0, 1, 0)};
	for (const auto &c : cases)
	{
		const int row = int(&c - cases);
		driver.clearRecords();
		f.System->setHighlighted(c.Located, c.Bindable, c.Index);
		f.Recorder->drawElementIcons(segments, 2, 0.5f);
		ASSERT_EQ(driver.Draws.size(), 3u) << row;
		for (uint32 e = 0; e < 3; ++e)
		{
			const auto &draw = driver.Draws[e];
			EXPECT_EQ(draw.Material.getColor(), sint32(e) == c.Red ? CRGBA(255, 0, 0, 255) : CRGBA(127, 127, 127, 255))
			    << row << " " << e;
			ASSERT_EQ(draw.Lines.size(), 4u);
			const CVector ends[4] = {
			    {float(e) - 0.5f, 0, 0}, {float(e) + 0.5f, 0, 0}, {float(e), 0, -0.5f}, {float(e), 0, 0.5f}};
			for (uint32 k = 0; k < 4; ++k)
				EXPECT_EQ(draw.position(draw.Lines[k]), ends[k]) << row << " " << e << " " << k;
		}
	}
	// A located without elements draws nothing.
	driver.clearRecords();
	sibling->drawElementIcons(segments, 2, 0.5f);
	f.Located->removeElement(0);
	f.Located->removeElement(0);
	f.Located->removeElement(0);
	f.Recorder->drawElementIcons(segments, 2, 0.5f);
	EXPECT_EQ(driver.Draws.size(), 3u);
}

TEST(PSToolkit, TheRegistryCreatesEveryParticleClassByItsName)
{
	registerTestParticleClasses();
	const char *const names[] = {
	    "CPSLocated", "CParticleSystemShape", "CPSSound",
	    // particle kinds
	    "CPSFanLight", "CPSTailDot", "CPSRibbon", "CPSRibbonLookAt", "CPSShockWave", "CPSFace", "CPSMesh",
	    "CPSConstraintMesh", "CPSDot", "CPSFaceLookAt",
	    // forces
	    "CPSSpring", "CPSDirectionnalForce", "CPSGravity", "CPSBrownianForce", "CPSCentralGravity", "CPSFluidFriction",
	    "CPSTurbul", "CPSCylindricVortex", "CPSMagneticForce",
	    // emitters
	    "CPSEmitterOmni", "CPSEmitterDirectionnal", "CPSEmitterRectangle", "CPSEmitterConic", "CPSSphericalEmitter",
	    "CPSRadialEmitter",
	    // zones
	    "CPSZonePlane", "CPSZoneSphere", "CPSZoneDisc", "CPSZoneRectangle", "CPSZoneCylinder",
	    // attribute makers
	    "CPSIntBlender", "CPSIntMemory", "CPSIntBinOp", "CPSIntGradient", "CPSUIntBlender", "CPSUIntMemory",
	    "CPSUIntBinOp", "CPSUIntGradient", "CPSFloatBlender", "CPSFloatGradient", "CPSFloatMemory", "CPSFloatBinOp",
	    "CPSFloatCurve", "CPSColorBlender", "CPSColorMemory", "CPSColorBinOp", "CPSColorBlenderExact",
	    "CPSColorGradient", "CPSPlaneBasisBlender", "CPSPlaneBasisGradient", "CPSPlaneBasisMemory",
	    "CPSPlaneBasisBinOp", "CPSPlaneBasisFollowSpeed", "CPSBasisSpinner"};
	for (const char *name : names)
	{
		std::unique_ptr<IClassable> object(CClassRegistry::createObject(name));
		ASSERT_NE(object, nullptr) << name;
		EXPECT_EQ(object->getClassName(), name);
	}
}

TEST(PSToolkit, TheTurnTablesAreComputedInExtendedPrecision)
{
	registerTestParticleClasses();
	// Angles in 1/256 of a turn, wrapping.
	EXPECT_EQ(CPSToolkit::tableCos(0), 1.f);
	EXPECT_EQ(CPSToolkit::tableSin(0), 0.f);
	EXPECT_EQ(CPSToolkit::tableSin(64), 1.f);
	EXPECT_EQ(CPSToolkit::tableCos(128), -1.f);
	EXPECT_EQ(CPSToolkit::tableSin(192), -1.f);
	EXPECT_EQ(CPSToolkit::tableSin(256 + 64), 1.f);
	EXPECT_EQ(CPSToolkit::tableCos(256 + 128), -1.f);
	// The angle's own error is below 1e-18 in extended precision; in double it would be near 1e-16.
	EXPECT_LT(std::fabs(CPSToolkit::tableCos(64)), 1e-18f);
	EXPECT_LT(std::fabs(CPSToolkit::tableSin(128)), 1e-18f);
	EXPECT_LT(std::fabs(CPSToolkit::tableCos(192)), 1e-18f);
	for (uint32 i = 0; i < 256; ++i)
	{
		const double a = double(i) * 3.14159265358979323846 / 128;
		EXPECT_NEAR(CPSToolkit::tableCos(i), std::cos(a), 6e-8) << i;
		EXPECT_NEAR(CPSToolkit::tableSin(i), std::sin(a), 6e-8) << i;
	}
}

TEST(PSToolkit, ABasisTakesItsIAxisFromTheFirstAxisThatIsNotAlongK)
{
	const float a = std::sqrt(0.5f);
	const float b = 1.f / std::sqrt(1.0001f), c = 0.01f / std::sqrt(1.0001f); // (1, 0.01, 0) normalised
	const float d = 1.f / std::sqrt(1.01f), e = 0.1f / std::sqrt(1.01f);      // (1, 0.1, 0) normalised
	const struct
	{
		CVector In, I, J, K;
	} cases[] = {
	    {{0, 3, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},    // K x X
	    {{1, 1, 0}, {0, 0, -1}, {-a, a, 0}, {a, a, 0}},    //
	    {{1, 0.1f, 0}, {0, 0, -1}, {-e, d, 0}, {d, e, 0}}, // 1 - K . X = 0.005: still K x X
	    {{1, 0.01f, 0}, {0, 0, 1}, {c, -b, 0}, {b, c, 0}}, // 1 - K . X = 0.00005: K x Y
	    {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}},  //
	    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},      // nothing to normalise
	};
	for (const auto &t : cases)
	{
		CMatrix basis;
		basis.setTranslation(CVector(4, 5, 6));
		CPSToolkit::buildBasis(t.In, basis);
		EXPECT_NEAR((basis.getAxisI() - t.I).norm(), 0.f, 1e-6f) << t.In.x << " " << t.In.y;
		EXPECT_NEAR((basis.getAxisJ() - t.J).norm(), 0.f, 1e-6f) << t.In.x << " " << t.In.y;
		EXPECT_NEAR((basis.getAxisK() - t.K).norm(), 0.f, 1e-6f) << t.In.x << " " << t.In.y;
		EXPECT_EQ(basis.getPos(), CVector(4, 5, 6));
	}
}

TEST(PSToolkit, QuadsAndSpheresAreDrawnAsOutlines)
{
	CRecordingDriver driver;
	const auto ends = [&](uint32 k)
	{
		const auto &draw = driver.Draws[k];
		EXPECT_EQ(draw.Lines.size(), 2u) << k;
		return std::pair(draw.position(draw.Lines[0]), draw.position(draw.Lines[1]));
	};
	const CVector p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
	CPSToolkit::drawQuad(driver, p[0], p[1], p[2], p[3], CRGBA(1, 2, 3, 255));
	ASSERT_EQ(driver.Draws.size(), 4u);
	for (uint32 k = 0; k < 4; ++k)
	{
		EXPECT_EQ(ends(k), std::pair(p[k], p[(k + 1) % 4])) << k;
		EXPECT_EQ(driver.Draws[k].Material.getColor(), CRGBA(1, 2, 3, 255));
	}

	// One cell a face: its corner R and the corners one cell along U and along V, pushed onto the sphere. With a
	// radius of 2 sqrt(3) they are the corners of the cube of half size 2.
	driver.clearRecords();
	CPSToolkit::drawSphere(driver, 2.f * std::sqrt(3.f), CVector(0, 0, 5), 1, CRGBA(4, 5, 6, 255));
	const CVector corners[6][3] = {
	    // R, S, T of the faces +X, -X, +Y, -Y, +Z, -Z
	    {{1, -1, -1}, {1, 1, -1}, {1, -1, 1}}, {{-1, 1, -1}, {-1, -1, -1}, {-1, 1, 1}},
	    {{-1, 1, -1}, {-1, 1, 1}, {1, 1, -1}}, {{-1, -1, 1}, {-1, -1, -1}, {1, -1, 1}},
	    {{-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}}, {{1, -1, -1}, {-1, -1, -1}, {1, 1, -1}},
	};
	ASSERT_EQ(driver.Draws.size(), 12u);
	for (uint32 face = 0; face < 6; ++face)
	{
		const CVector r = CVector(0, 0, 5) + 2.f * corners[face][0];
		for (uint32 k = 0; k < 2; ++k)
		{
			const auto [from, to] = ends(2 * face + k);
			EXPECT_NEAR((from - r).norm(), 0.f, 1e-5f) << face << " " << k;
			EXPECT_NEAR((to - CVector(0, 0, 5) - 2.f * corners[face][k + 1]).norm(), 0.f, 1e-5f) << face << " " << k;
			EXPECT_EQ(driver.Draws[2 * face + k].Material.getColor(), CRGBA(4, 5, 6, 255));
		}
	}
	driver.clearRecords();
	CPSToolkit::drawSphere(driver, 1.f, CVector::Null, 3, CRGBA(4, 5, 6, 255));
	EXPECT_EQ(driver.Draws.size(), 6u * 3 * 3 * 2);
}

TEST(PSToolkit, ADiscIsDrawnInThePlaneOfItsBasis)
{
	CRecordingDriver driver;
	CMatrix basis;
	CPSToolkit::buildBasis(CVector(0, 0, 1), basis);
	CPSToolkit::drawDisc(driver, 2.f, CVector(1, 1, 1), basis, 8, CRGBA(1, 2, 3, 255));
	ASSERT_EQ(driver.Draws.size(), 8u);
	for (const auto &draw : driver.Draws)
	{
		for (uint32 v : draw.Lines)
		{
			const CVector p = draw.position(v);
			EXPECT_NEAR(p.z, 1.f, 1e-6);
			EXPECT_NEAR((p - CVector(1, 1, 1)).norm(), 2.f, 1e-5);
		}
		EXPECT_EQ(draw.Material.getColor(), CRGBA(1, 2, 3, 255));
	}
	// The basis on z has I = (0, 1, 0) and J = (-1, 0, 0): the first segment goes from the end of I an eighth of a
	// turn towards J.
	const auto &first = driver.Draws[0];
	const float r = 2.f * std::sqrt(0.5f);
	EXPECT_NEAR((first.position(first.Lines[0]) - CVector(1, 3, 1)).norm(), 0.f, 1e-6f);
	EXPECT_NEAR((first.position(first.Lines[1]) - CVector(1 - r, 1 + r, 1)).norm(), 0.f, 1e-6f);
}

TEST(PSToolkit, AnArrowEndsInAPyramidOnItsBasis)
{
	// From (1, 0, 0) along z, size 2: s = 0.2, the end at (1, 0, 2). The basis on z has I = z x x = (0, 1, 0) and
	// J = K x I = (-1, 0, 0), so M(x, y, z) = x I + y J + z K.
	CRecordingDriver driver;
	CPSToolkit::drawArrow(driver, CVector(1, 0, 0), CVector(0, 0, 1), 2.f, CRGBA(1, 2, 3, 255), CRGBA(4, 5, 6, 255));
	ASSERT_EQ(driver.Draws.size(), 2u);
	const auto &shaft = driver.Draws[0];
	ASSERT_EQ(shaft.Lines.size(), 2u);
	EXPECT_EQ(shaft.position(shaft.Lines[0]), CVector(1, 0, 0));
	EXPECT_EQ(shaft.position(shaft.Lines[1]), CVector(1, 0, 2));
	EXPECT_EQ(shaft.Material.getColor(), CRGBA(1, 2, 3, 255));
	const auto &head = driver.Draws[1];
	EXPECT_EQ(head.Kind, CRecordingDriver::DrawTriangles);
	EXPECT_EQ(head.Material.getColor(), CRGBA(4, 5, 6, 255));
	EXPECT_EQ(head.Triangles, (std::vector<uint32>{1, 2, 4, 4, 2, 3, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 0}));
	const CVector corners[5] = {{1, 0, 2.6f}, {1.2f, -0.2f, 2}, {1.2f, 0.2f, 2}, {0.8f, 0.2f, 2}, {0.8f, -0.2f, 2}};
	for (uint32 v = 0; v < 5; ++v)
		EXPECT_NEAR((head.position(v) - corners[v]).norm(), 0.f, 1e-6f) << v;
}

TEST(PSToolkit, ACylinderDrawsTwoRimsAndItsSides)
{
	// Four steps of a quarter turn, half sizes (1, 2, 3) on the identity basis: the first step joins angle 0 to a
	// quarter turn at the top and at the bottom, then runs down the side at angle 0.
	CRecordingDriver driver;
	CPSToolkit::drawCylinder(driver, CVector(0, 0, 1), CMatrix(), CVector(1, 2, 3), 4, CRGBA(9, 9, 9, 255));
	ASSERT_EQ(driver.Draws.size(), 12u);
	const CVector ends[3][2] = {{{1, 0, 4}, {0, 2, 4}}, {{1, 0, -2}, {0, 2, -2}}, {{1, 0, 4}, {1, 0, -2}}};
	for (uint32 d = 0; d < 3; ++d)
		for (uint32 k = 0; k < 2; ++k)
			EXPECT_NEAR((driver.Draws[d].position(driver.Draws[d].Lines[k]) - ends[d][k]).norm(), 0.f, 1e-6f) << d;
}

namespace
{

const char *const ToolFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/// The quad draws of a tool drawing: the strings.
std::vector<const CRecordingDriver::CDraw *> textDraws(const CRecordingDriver &driver)
{
	std::vector<const CRecordingDriver::CDraw *> texts;
	for (const auto &draw : driver.Draws)
		if (draw.Kind == CRecordingDriver::DrawQuads)
			texts.push_back(&draw);
	return texts;
}

/// Checks that every vertex of a drawn string sits, in view space, where the layout puts it: at the anchor's view
/// position plus scale times the laid-out vertex less half the string's width and height.
void expectTextAt(const CRecordingDriver::CDraw &draw, const CStringQuads &layout, const CMatrix &view,
                  const CVector &anchor, float scale, const std::string &what)
{
	ASSERT_EQ(draw.Count * 4, layout.Quads.getNumVertices()) << what;
	EXPECT_EQ(draw.Material.getColor(), CRGBA(255, 255, 255, 255)) << what;
	const CVector centre(0.5f * layout.Width, 0.f, 0.5f * layout.Height);
	for (uint32 v = 0; v < layout.Quads.getNumVertices(); ++v)
	{
		const CVector local = *static_cast<const CVector *>(layout.Quads.getPositionPointer(v));
		const CVector expected = view * anchor + scale * (local - centre);
		const CVector seen = view * (draw.ModelMatrix * draw.position(v));
		EXPECT_NEAR(seen.x, expected.x, 1e-4f) << what << ", vertex " << v;
		EXPECT_NEAR(seen.y, expected.y, 1e-4f) << what << ", vertex " << v;
		EXPECT_NEAR(seen.z, expected.z, 1e-4f) << what << ", vertex " << v;
	}
}

/// The tool display's text output: a font, the manager that lays strings out, and a driver to draw into.
class ToolText : public testing::Test
{
protected:
	void SetUp() override
	{
		// The font comes with the project's packages: without it the text cannot be judged, which is a failure.
		ASSERT_TRUE(std::filesystem::exists(ToolFontFile)) << "no font at " << ToolFontFile;
		generator = std::make_unique<CFontGenerator>(ToolFontFile);
	}

	std::unique_ptr<CFontGenerator> generator;
	CFontManager manager;
	CRecordingDriver driver;
};

} // namespace

TEST_F(ToolText, TextIsCentredOnItsPositionAndFacesTheCamera)
{
	CMatrix camera;
	camera.setTranslation(CVector(1, 2, 3));
	camera.rotateAroundZ(0.7f);
	camera.rotateAroundX(0.3f);
	const CMatrix view = camera.inverted();
	driver.setViewMatrix(view);

	CStringQuads layout;
	manager.buildString("Gv", generator.get(), CRGBA(255, 255, 255, 255), 16, &driver, layout, false);
	ASSERT_GT(layout.Width, 0.f);
	CPSToolkit::print3DText(driver, "Gv", generator.get(), &manager, CVector(4, 5, -6), 3.f);
	const auto texts = textDraws(driver);
	ASSERT_EQ(texts.size(), 1u);
	expectTextAt(*texts[0], layout, view, CVector(4, 5, -6), 3.f, "Gv");

	// Without a font there is nothing to draw with.
	driver.clearRecords();
	CPSToolkit::print3DText(driver, "Gv", generator.get(), nullptr, CVector::Null, 1.f);
	CPSToolkit::print3DText(driver, "Gv", nullptr, &manager, CVector::Null, 1.f);
	EXPECT_TRUE(textDraws(driver).empty());
	KVTEST::expectAssertions(2);
}

TEST_F(ToolText, ABasisIsLabelledBeyondTheHeadsOfItsArrows)
{
	CMatrix model;
	model.setTranslation(CVector(10, 0, 0));
	CMatrix basis;
	basis.setTranslation(CVector(0, 1, 0));
	basis.rotateAroundZ(1.f);
	CPSToolkit::drawBasis(driver, model, basis, 2.f, generator.get(), &manager);
	const auto texts = textDraws(driver);
	ASSERT_EQ(texts.size(), 3u);
	// The label sits 1.4 sizes along its axis from the basis's origin, in world space.
	const CMatrix toWorld = model * basis;
	const struct
	{
		const char *Label;
		CVector Axis;
	} labels[] = {{"x", CVector::I}, {"y", CVector::J}, {"z", CVector::K}};
	for (uint32 k = 0; k < 3; ++k)
	{
		CStringQuads layout;
		manager.buildString(labels[k].Label, generator.get(), CRGBA(255, 255, 255, 255), 16, &driver, layout, false);
		expectTextAt(*texts[k], layout, driver.getViewTransform(), toWorld * (2.8f * labels[k].Axis), 30.f,
		             labels[k].Label);
	}
	// Before them, with the model matrix, an arrow along each axis: grey shafts, heads of their own colours.
	std::vector<const CRecordingDriver::CDraw *> arrows;
	for (const auto &draw : driver.Draws)
		if (draw.Kind != CRecordingDriver::DrawQuads)
			arrows.push_back(&draw);
	ASSERT_EQ(arrows.size(), 6u);
	const CVector axes[3] = {basis.getAxisI(), basis.getAxisJ(), basis.getAxisK()};
	const CRGBA heads[3] = {CRGBA(0, 0, 80, 255), CRGBA(0, 0, 80, 255), CRGBA(200, 0, 80, 255)};
	for (uint32 k = 0; k < 3; ++k)
	{
		const auto &shaft = *arrows[2 * k];
		EXPECT_EQ(shaft.Material.getColor(), CRGBA(127, 127, 127, 255)) << k;
		EXPECT_EQ(shaft.ModelMatrix.getPos(), CVector(10, 0, 0)) << k;
		ASSERT_EQ(shaft.Lines.size(), 2u);
		EXPECT_EQ(shaft.position(shaft.Lines[0]), CVector(0, 1, 0)) << k;
		EXPECT_NEAR((shaft.position(shaft.Lines[1]) - CVector(0, 1, 0) - 2.f * axes[k]).norm(), 0.f, 1e-6f) << k;
		EXPECT_EQ(arrows[2 * k + 1]->Kind, CRecordingDriver::DrawTriangles) << k;
		EXPECT_EQ(arrows[2 * k + 1]->Material.getColor(), heads[k]) << k;
	}
}

TEST_F(ToolText, ForcesLabelEachElementInTheToolView)
{
	const struct
	{
		const char *Label;
		CPSForce *Force;
		CVector Offset;
		float Scale;
	} cases[] = {
	    {"G", new CPSGravity, CVector(0.3f, 0.f, -0.24f), 16.f},
	    {"v", new CPSCylindricVortex, CVector::Null, 80.f},
	};
	for (const auto &c : cases)
	{
		CSystemFixture f;
		f.System->setDriver(&driver);
		f.System->setFontGenerator(generator.get());
		f.System->setFontManager(&manager);
		f.Located->bind(c.Force);
		f.fill(2);
		driver.clearRecords();
		c.Force->step(PassToolRender, 0.f, 0.f);
		CStringQuads layout;
		manager.buildString(c.Label, generator.get(), CRGBA(255, 255, 255, 255), 16, &driver, layout, false);
		const auto texts = textDraws(driver);
		ASSERT_EQ(texts.size(), 2u) << c.Label;
		for (uint32 e = 0; e < 2; ++e)
			expectTextAt(*texts[e], layout, driver.getViewTransform(), CVector(float(e), 0, 0) + c.Offset, c.Scale,
			             c.Label + std::to_string(e));
		// Each element's marks are drawn in the located's basis (the gravity's moved onto the element), not in the
		// matrix that the previous text left on the driver.
		uint32 marks = 0;
		for (const auto &draw : driver.Draws)
		{
			if (draw.Kind == CRecordingDriver::DrawQuads)
				continue;
			const CVector expected = c.Offset == CVector::Null ? CVector::Null : CVector(float(marks), 0, 0);
			EXPECT_EQ(draw.ModelMatrix.getPos(), expected) << c.Label << ", mark " << marks;
			EXPECT_EQ(draw.ModelMatrix.getAxisI(), CVector::I) << c.Label << ", mark " << marks;
			++marks;
		}
		EXPECT_GE(marks, 2u) << c.Label;
	}
}
