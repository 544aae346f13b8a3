#include "kiv/3d/driver/draw_2d.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/material/texture_mem.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

using namespace KV3D;

namespace
{

/// Also writes down, in order, the state calls that a flat draw makes and the values they pass.
class CStateLog : public KVTEST::CRecordingDriver
{
public:
	std::vector<std::string> Calls;
	/// The buffer and the material of each draw.
	std::vector<const void *> Buffers, Materials;

	using CRecordingDriver::activateVertexBuffer;

	void setViewport(const CViewportRect &v) override
	{
		log() << "viewport " << v.X << ' ' << v.Y << ' ' << v.Width << ' ' << v.Height;
	}
	void setViewMatrix(const CMatrix &m) override
	{
		log() << "view " << matrix(m);
		CRecordingDriver::setViewMatrix(m);
	}
	void setModelMatrix(const CMatrix &m) override
	{
		log() << "model " << matrix(m);
		CRecordingDriver::setModelMatrix(m);
	}
	void setFrustum(float l, float r, float b, float t, float n, float f, bool perspective) override
	{
		log() << "frustum " << l << ' ' << r << ' ' << b << ' ' << t << ' ' << n << ' ' << f << ' '
		      << (perspective ? "perspective" : "ortho");
		CRecordingDriver::setFrustum(l, r, b, t, n, f, perspective);
	}
	bool activateVertexBuffer(CVertexBuffer &buffer) override
	{
		log() << "vertices";
		Buffers.push_back(&buffer);
		return CRecordingDriver::activateVertexBuffer(buffer);
	}
	bool renderPrimitives(CRenderPrimitiveBlock &block, CMaterial &material) override
	{
		log() << "render";
		Materials.push_back(&material);
		return CRecordingDriver::renderPrimitives(block, material);
	}

private:
	struct CLine
	{
		std::vector<std::string> &Calls;
		std::ostringstream Text;
		~CLine() { Calls.push_back(Text.str()); }
		template <class T>
		CLine &operator<<(const T &v)
		{
			Text << v;
			return *this;
		}
	};
	CLine log() { return CLine{Calls, {}}; }
	static const char *matrix(const CMatrix &m)
	{
		const float *a = m.getCoefficients(), *i = CMatrix::Identity.getCoefficients();
		return std::equal(a, a + 16, i) ? "identity" : "other";
	}
};

/// The calls of one flat draw into the viewport (0.5, 0.25, 0.5, 0.5): the whole of it is 0 to 1 in X and Z.
const std::vector<std::string> FlatDrawCalls = {
    "viewport 0.5 0.25 0.5 0.5", "view identity", "model identity", "frustum 0 1 0 1 -1 1 ortho", "vertices", "render",
};
const CViewportRect RightHalf{0.5f, 0.25f, 0.5f, 0.5f};

/// A view and a model matrix that the draw must replace.
void dirtyTransforms(IDriver &driver)
{
	CMatrix moved;
	moved.setTranslation(CVector(7, 8, 9));
	driver.setViewMatrix(moved);
	driver.setModelMatrix(moved);
}

void expectCorners(const KVTEST::CRecordingDriver::CDraw &draw, float x0, float y0, float x1, float y1)
{
	// Window x is engine X, window y engine Z, depth 0.
	const CVector corners[4] = {{x0, 0, y0}, {x1, 0, y0}, {x1, 0, y1}, {x0, 0, y1}};
	ASSERT_EQ(draw.NumVertices, 4u);
	for (uint32 i = 0; i < 4; ++i)
		EXPECT_EQ(draw.position(i), corners[i]) << "vertex " << i;
	EXPECT_EQ(draw.Quads, (std::vector<uint32>{0, 1, 2, 3}));
	EXPECT_TRUE(draw.Triangles.empty());
	EXPECT_TRUE(draw.Lines.empty());
}

/// Unlit, normal shader, no texture beyond stage 0, and the blend factors of a new material.
void expectFlatMaterial(const CMaterial &m, bool blend)
{
	EXPECT_FALSE(m.isLighted());
	EXPECT_EQ(m.getShaderType(), CMaterial::Normal);
	EXPECT_EQ(m.getBlend(), blend);
	EXPECT_EQ(m.getSrcBlend(), CMaterial::BlendSrcAlpha);
	EXPECT_EQ(m.getDstBlend(), CMaterial::BlendInvSrcAlpha);
	for (uint8 stage = 1; stage < IDRV_MAT_MAXTEXTURES; ++stage)
		EXPECT_EQ(m.getStageTexture(stage), nullptr) << "stage " << stage;
}

} // namespace

TEST(Draw2D, QuadsSendTheirCornersColoursAndAnOrthographicSetUp)
{
	CStateLog driver;
	dirtyTransforms(driver);
	driver.Calls.clear();

	drawQuad(0.25f, 0.125f, 0.75f, 0.5f, driver, CRGBA(10, 20, 30, 40), RightHalf);
	drawQuad(0.5f, 0.5f, 1.f, 1.f, driver, CRGBA(1, 2, 3, 4), RightHalf);
	drawQuadColored(0.f, 0.25f, 0.5f, 1.f, CRGBA(255, 0, 0, 255), CRGBA(0, 255, 0, 128), CRGBA(0, 0, 255, 64),
	                CRGBA(9, 8, 7, 6), driver, RightHalf);

	std::vector<std::string> calls;
	for (int i = 0; i < 3; ++i)
		calls.insert(calls.end(), FlatDrawCalls.begin(), FlatDrawCalls.end());
	EXPECT_EQ(driver.Calls, calls);
	ASSERT_EQ(driver.Draws.size(), 3u);

	const auto &one = driver.Draws[0];
	EXPECT_EQ(one.VertexFormat, CVertexBuffer::PositionFlag);
	expectCorners(one, 0.25f, 0.125f, 0.75f, 0.5f);
	expectFlatMaterial(one.Material, true);
	EXPECT_EQ(one.Material.getColor(), CRGBA(10, 20, 30, 40));
	EXPECT_EQ(one.Material.getStageTexture(0), nullptr);
	EXPECT_EQ(driver.Draws[1].Material.getColor(), CRGBA(1, 2, 3, 4));
	// The driver took the first call's state over; the second call's unlit reset marks the lighting, depth and
	// alpha-test state again, so that the driver sets it anew.
	ASSERT_EQ(driver.MaterialSetups.size(), 3u);
	const uint32 reset = IDRV_TOUCHED_LIGHTING | IDRV_TOUCHED_BLEND | IDRV_TOUCHED_DEPTH_FUNC |
	                     IDRV_TOUCHED_DEPTH_BIAS | IDRV_TOUCHED_DEPTH_WRITE | IDRV_TOUCHED_ALPHA_TEST_THRE;
	EXPECT_EQ(driver.MaterialSetups[1].second & reset, reset);
	expectCorners(driver.Draws[1], 0.5f, 0.5f, 1.f, 1.f);

	const auto &colored = driver.Draws[2];
	EXPECT_EQ(colored.VertexFormat, CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag);
	expectCorners(colored, 0.f, 0.25f, 0.5f, 1.f);
	const CRGBA colors[4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 64}, {9, 8, 7, 6}};
	for (uint32 i = 0; i < 4; ++i)
		EXPECT_EQ(colored.color(i, CVertexBuffer::PrimaryColor), colors[i]) << "corner " << i;
	expectFlatMaterial(colored.Material, true);
	// Its own material, white whatever drawQuad was given.
	EXPECT_EQ(colored.Material.getColor(), CRGBA(255, 255, 255, 255));

	// Each function has a buffer and a material of its own.
	EXPECT_NE(driver.Buffers[1], driver.Buffers[2]);
	EXPECT_NE(driver.Materials[1], driver.Materials[2]);
}

TEST(Draw2D, BitmapsMapThePictureUprightAndBlendOnlyWhenAsked)
{
	CStateLog driver;
	CCountedPtr<ITexture> first(new CTextureMem(new uint8[4](), 4, true, false, 1, 1, CBitmap::RGBA));
	CCountedPtr<ITexture> second(new CTextureMem(new uint8[4](), 4, true, false, 1, 1, CBitmap::RGBA));
	// A flat quad between two bitmaps leaves the bitmap's material alone.
	drawBitmap(0.25f, 0.5f, 0.125f, 0.25f, *first, driver, RightHalf, true);
	drawQuad(0.f, 0.f, 1.f, 1.f, driver, CRGBA(1, 2, 3, 4), RightHalf);
	dirtyTransforms(driver);
	drawBitmap(0.5f, 0.f, 0.5f, 0.75f, *second, driver, RightHalf, false);

	ASSERT_EQ(driver.Draws.size(), 3u);
	const std::vector<std::string> last(driver.Calls.end() - 6, driver.Calls.end());
	EXPECT_EQ(last, FlatDrawCalls);
	const struct
	{
		const KVTEST::CRecordingDriver::CDraw &draw;
		ITexture *texture;
		bool blend;
		float x0, y0, x1, y1;
	} cases[] = {
	    {driver.Draws[0], first, true, 0.25f, 0.5f, 0.375f, 0.75f},
	    {driver.Draws[2], second, false, 0.5f, 0.f, 1.f, 0.75f},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.blend ? "blended" : "opaque");
		EXPECT_EQ(c.draw.VertexFormat, CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag);
		expectCorners(c.draw, c.x0, c.y0, c.x1, c.y1);
		// The picture's top row (v = 0) at the top edge.
		const std::array<float, 2> uvs[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
		for (uint32 i = 0; i < 4; ++i)
			EXPECT_EQ(c.draw.uv(i, 0), uvs[i]) << "vertex " << i;
		expectFlatMaterial(c.draw.Material, c.blend);
		EXPECT_EQ(c.draw.Material.getStageTexture(0), c.texture);
		EXPECT_EQ(c.draw.Material.getColor(), CRGBA(255, 255, 255, 255));
	}
	EXPECT_NE(driver.Buffers[0], driver.Buffers[1]);
	EXPECT_NE(driver.Materials[0], driver.Materials[1]);
}
