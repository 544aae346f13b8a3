#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/mesh/mesh_vp_wind_tree.h"
#include "kiv/3d/scene/camera.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/transform_shape.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/platform/driver/gl_window.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace KVTEST
{
namespace
{

/// A square 1 wide at distance 2 in front of the camera, bent sideways by the wind-tree program: its vertices sit at
/// the top of the tree's hierarchy, and the trunk's level sways by up to half a unit along the wind.
class CWindTreeDrawn : public CGLWindow
{
protected:
	static void SetUpTestSuite() { CScene::registerModelClasses(); }

	void SetUp() override
	{
		CGLWindow::SetUp();
		Scene.createDefaultTraversals();
		Scene.createDefaultRoots();
		Scene.createRootCluster();
		auto *camera = static_cast<CCamera *>(Scene.createModel(CameraId));
		CViewFrustum frustum;
		frustum.setBounds(-0.1f, 0.1f, -0.075f, 0.075f, 0.1f, 100.f);
		camera->setFrustum(frustum);
		Scene.setCam(camera);
		Scene.setDriver(Driver.get());
		// The sun shines on the square's face from behind the camera.
		Scene.setLightingEnabled(true);
		Scene.getRenderTrav()->setSunDirection(CVector(0, 1, 0));
		Scene.getRenderTrav()->SunAmbient = CRGBA(0, 0, 0, 255);
		Scene.getRenderTrav()->SunDiffuse = CRGBA(255, 255, 255, 255);
		Scene.setGlobalWindPower(1.f);
		Scene.setGlobalWindDirection(CVector(1, 0, 0));

		auto *tree = new CMeshVPWindTree;
		tree->_Frequency[0] = 1.f;
		tree->_PowerXY[0] = 0.5f;
		CMeshBaseBuildData base;
		base.Materials.resize(1);
		base.Materials[0].setLighting(true, CRGBA(0, 0, 0, 255), CRGBA(0, 0, 0, 255), CRGBA(255, 255, 255, 255),
		                              CRGBA(0, 0, 0, 255), 10.f);
		CMeshBuildData build;
		build.VertexProgram = tree;
		build.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::PrimaryColorFlag;
		build.Vertices = {CVector(-0.5f, 2, -0.5f), CVector(0.5f, 2, -0.5f), CVector(0.5f, 2, 0.5f),
		                  CVector(-0.5f, 2, 0.5f)};
		const auto at = [](uint32 i)
		{
			CBuildCorner c = corner(i, CVector(0, -1, 0));
			c.Color = CRGBA(255, 0, 0, 255);
			return c;
		};
		build.Faces.push_back(face(at(0), at(1), at(2)));
		build.Faces.push_back(face(at(0), at(2), at(3)));
		Mesh = new CMesh;
		Mesh->build(base, build);
		ASSERT_NE(Mesh->createInstance(Scene), nullptr);
	}

	void TearDown() override
	{
		Scene.release();
		Mesh = nullptr;
		CGLWindow::TearDown();
	}

	std::vector<CRGBA> draw()
	{
		Driver->clearColorBuffer(Background);
		Driver->clearDepthBuffer(1.f);
		Scene.render();
		return frame();
	}

	/// Grey, so that a square drawn black shows too.
	static constexpr CRGBA Background = CRGBA(64, 64, 64, 255);
	CScene Scene;
	CCountedPtr<CMesh> Mesh;
};

/// The leftmost drawn column of the middle row, or -1.
int leftEdge(const std::vector<CRGBA> &frame, uint32 width, uint32 height)
{
	for (uint32 x = 0; x < width; ++x)
	{
		if (frame[size_t(height / 2) * width + x] != CRGBA(64, 64, 64, 255))
			return int(x);
	}
	return -1;
}

// The wind bends the tree through its vertex program on the driver: frame after frame, as the scene's time goes on,
// the lit square sways sideways, never further than the half unit (8 pixels) that the wind gives it.
TEST_F(CWindTreeDrawn, TheWindMovesTheTreeFromFrameToFrame)
{
	ASSERT_TRUE(Driver->isVertexProgramSupported());
	std::vector<int> edges;
	for (int i = 0; i < 6; ++i)
	{
		// A frame's time is the clock's: the frames must be apart for the wind to move on.
		std::this_thread::sleep_for(std::chrono::milliseconds(90));
		const std::vector<CRGBA> pixels = draw();
		if (i == 0)
			savePng(pixels, "wind_tree");
		edges.push_back(leftEdge(pixels, Width, Height));
		// The program lights the square too: the sun shines on it.
		EXPECT_GT(at(pixels, uint32(std::max(edges.back(), 0)) + 8, Height / 2).G, 200) << i;
	}
	int lowest = edges[0], highest = edges[0];
	for (const int edge : edges)
	{
		// Unbent, the square's left edge is at column 24.
		EXPECT_GE(edge, 24 - 9);
		EXPECT_LE(edge, 24 + 9);
		lowest = std::min(lowest, edge);
		highest = std::max(highest, edge);
	}
	EXPECT_GE(highest - lowest, 2) << "the tree stood still";
}

} // namespace
} // namespace KVTEST
