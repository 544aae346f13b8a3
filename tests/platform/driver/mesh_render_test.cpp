#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/matrix.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/platform/driver/gl_window.h"

#include <cstring>

namespace KVTEST
{
namespace
{

constexpr CClassId DrawnInstanceId{0x7E57, 0xD1};

/// An engine mesh drawn by the real driver as the render pass draws it: a textured square 1 wide at distance 2,
/// facing a camera at the origin that looks along Y.
class CDrawnMesh : public CGLWindow
{
protected:
	static void SetUpTestSuite()
	{
		CTransform::registerBasic();
		CTransformShape::registerBasic();
		CMOT::registerModel(DrawnInstanceId, TransformShapeId,
		                    [] { return static_cast<IModel *>(new CMeshBaseInstance); });
	}

	void SetUp() override
	{
		CGLWindow::SetUp();
		// A 2 x 2 picture, red and green on its top row, blue and white below, drawn without filtering.
		const CRGBA texels[4] = {CRGBA(255, 0, 0), CRGBA(0, 255, 0), CRGBA(0, 0, 255), CRGBA(255, 255, 255)};
		auto *bytes = new uint8[sizeof(texels)];
		std::memcpy(bytes, texels, sizeof(texels));
		auto *texture = new CTextureMem(bytes, sizeof(texels), true, false, 2, 2, CBitmap::RGBA);
		texture->setFilters(ITexture::Nearest, ITexture::NearestMipMapOff);

		CMeshBaseBuildData base;
		base.Materials.resize(1);
		base.Materials[0].resetToUnlit();
		base.Materials[0].setStageTexture(0, texture);

		CMeshBuildData build;
		build.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag;
		build.Vertices = {CVector(-0.5f, 2, -0.5f), CVector(0.5f, 2, -0.5f), CVector(0.5f, 2, 0.5f),
		                  CVector(-0.5f, 2, 0.5f)};
		const CVector towardsCamera(0, -1, 0);
		const auto at = [&](uint32 i, float u, float v) { return corner(i, towardsCamera, u, v); };
		// Counter-clockwise as the camera sees them, v = 0 along the top edge.
		build.Faces.push_back(face(at(0, 0, 1), at(1, 1, 1), at(2, 1, 0)));
		build.Faces.push_back(face(at(0, 0, 1), at(2, 1, 0), at(3, 0, 0)));
		Mesh = new CMesh;
		Mesh->build(base, build);

		Instance = static_cast<CMeshBaseInstance *>(Scene.createModel(DrawnInstanceId));
		Instance->Shape = Mesh.getPtr();
		Mesh->setupInstance(Instance, &Scene);
	}

	void TearDown() override
	{
		Scene.release();
		Mesh = nullptr;
		CGLWindow::TearDown();
	}

	std::vector<CRGBA> draw()
	{
		Driver->clearColorBuffer(CRGBA(0, 0, 0, 255));
		Driver->clearDepthBuffer(1.f);
		Driver->setViewport(CViewportRect());
		Driver->setFrustum(-0.1f, 0.1f, -0.075f, 0.075f, 0.1f, 100.f, true);
		Driver->setViewMatrix(View);
		Mesh->render(Driver.get(), Instance, true);
		return frame();
	}

	CScene Scene;
	CCountedPtr<CMesh> Mesh;
	CMeshBaseInstance *Instance = nullptr;
	CMatrix View;
};

TEST_F(CDrawnMesh, ShowsItsTextureTheRightWayUp)
{
	const std::vector<CRGBA> pixels = draw();
	savePng(pixels, "engine_mesh");
	// The square covers pixels 24 to 39 across and 16 to 31 up; its top half is the picture's top row.
	EXPECT_TRUE(near(at(pixels, 28, 28), CRGBA(255, 0, 0, 255), 0)) << "top left";
	EXPECT_TRUE(near(at(pixels, 36, 28), CRGBA(0, 255, 0, 255), 0)) << "top right";
	EXPECT_TRUE(near(at(pixels, 28, 20), CRGBA(0, 0, 255, 255), 0)) << "bottom left";
	EXPECT_TRUE(near(at(pixels, 36, 20), CRGBA(255, 255, 255, 255), 0)) << "bottom right";
	EXPECT_TRUE(near(at(pixels, 23, 24), CRGBA(0, 0, 0, 255), 0)) << "beside it";
	EXPECT_TRUE(near(at(pixels, 32, 32), CRGBA(0, 0, 0, 255), 0)) << "above it";
}

TEST_F(CDrawnMesh, IsDrawnAgainFromItsBuffersAsTheViewMoves)
{
	const std::vector<CRGBA> before = draw();
	// The camera half a unit to the left: the square moves 8 pixels right.
	CMatrix camera;
	camera.setTranslation(CVector(-0.5f, 0, 0));
	View = camera.inverted();
	const std::vector<CRGBA> after = draw();
	EXPECT_TRUE(near(at(before, 24, 20), CRGBA(0, 0, 255, 255), 0));
	EXPECT_TRUE(near(at(after, 24, 20), CRGBA(0, 0, 0, 255), 0));
	EXPECT_TRUE(near(at(after, 32, 20), CRGBA(0, 0, 255, 255), 0));
	EXPECT_TRUE(near(at(after, 47, 28), CRGBA(0, 255, 0, 255), 0));
}

} // namespace
} // namespace KVTEST
