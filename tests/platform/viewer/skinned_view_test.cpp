/*
 * Exports a skinned model in process and plays it in the viewer's window, comparing whole frames
 * read back at the start, the middle and the end of its animation. The skeleton goes to the viewer
 * first, because the id it gets ties the animation and then the mesh to it. The bone index filled
 * while the skeleton is made is passed on to the making of the mesh.
 */
#include "tests/tools/mesh_export/export_fixture.h"

#include "kiv/3d/animation/animation.h"
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/driver_loader.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "platform/max/scene_import.h"
#include "platform/viewer/viewer.h"
#include "tests/support/pinned_libraries.h"

#include <filesystem>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

// Counts by position, so b must hold at least as many pixels as a.
size_t differingPixels(const std::vector<CRGBA> &a, const std::vector<CRGBA> &b)
{
	size_t count = 0;
	for (size_t i = 0; i < a.size(); ++i)
		count += a[i] != b[i];
	return count;
}

} // namespace

// A skinned model handed to the viewer with its skeleton and the skeleton's animation moves from frame to frame,
// and comes back to its first picture when its animation loops.
TEST_F(ExportTest, TheViewerPlaysASkinnedModelFrameByFrame)
{
	const std::string file = "/usr/share/assimp/models/X/Testwuson.X";
	ASSERT_TRUE(std::filesystem::exists(file)) << file << " is not installed (assimp-testmodels)";
	register3dStreamableClasses();
	CScene::registerModelClasses();
	importFile(file.c_str());
	std::vector<INode *> all;
	exporter->collectObjectNodes(all, 0);
	INode *skinned = nullptr;
	for (INode *node : all)
		if (!skinned && CSceneExporter::canExportAsMesh(node, 0, true) && CSceneExporter::hasSkinning(node))
			skinned = node;
	ASSERT_NE(skinned, nullptr);
	INode *root = CSceneExporter::findSkinSkeletonRoot(skinned);
	ASSERT_NE(root, nullptr);

	CViewer viewer;
	viewer.createUserInterface(nullptr);
	TBindPoseMap poses;
	CSceneExporter::collectSkinBones(skinned, poses);
	auto *skeleton = new CSkeletonShape;
	TBoneIndexMap index;
	// Needs the bind poses collected above, and fills the index that makeShape takes below.
	exporter->makeSkeletonShape(*skeleton, root, &poses, index, 0);
	const uint32 skeletonId = viewer.addSkeletonShape(skeleton, root->GetName());
	auto *animation = new CAnimation;
	exporter->addNodeAnimation(*animation, root, "", true);
	const float end = animation->getEndTime();
	ASSERT_GT(end, 0.f);
	viewer.addAnimationTo(animation, "3dsmax current animation", skeletonId);
	IShape *mesh = exporter->makeShape(skinned, 0, &index, true);
	ASSERT_NE(mesh, nullptr);
	// The mesh's id follows the skeleton's directly: the animation added in between takes none.
	EXPECT_EQ(viewer.addShape(mesh, skinned->GetName(), sint32(skeletonId), nullptr, true), sint32(skeletonId + 1));

	std::unique_ptr<IDriver> driver(createOpenGlDriver());
	ASSERT_TRUE(viewer.openWindow(driver.get()));
	// Pinned once the window is open, so that the libraries loaded by then stay mapped for the
	// leak check.
	pinLoadedLibraries();
	std::vector<std::vector<CRGBA>> frames;
	for (const double seconds : {0.0, double(end) * 0.5, double(end)})
	{
		viewer.renderFrame(seconds);
		frames.push_back(viewer.readFrame());
	}
	const CRGBA background = frames[0][0];
	const size_t shown =
	    size_t(std::count_if(frames[0].begin(), frames[0].end(), [&](const CRGBA &c) { return c != background; }));
	// At least a fiftieth: a frame of 300000 pixels needs more than 6000 that differ from its
	// first one.
	EXPECT_GT(shown, frames[0].size() / 50) << "the model covers some of the window";
	EXPECT_GT(differingPixels(frames[0], frames[1]), shown / 20) << "half-way through, the model has moved";
	EXPECT_EQ(differingPixels(frames[0], frames[2]), 0u) << "the loop starts again at its end";
	// The driver is declared after the viewer and so destroyed before it: the viewer must let go
	// of its resources here.
	viewer.releaseResources();
	driver->release();
}
