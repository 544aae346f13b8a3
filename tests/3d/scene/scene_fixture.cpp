/*
 * Registers the probe model beside the scene's own classes, then gives each test a scene of its
 * own, set up in the order traversals, roots, root cluster, clip manager, camera, and released at
 * the end.
 */
#include "tests/3d/scene/scene_fixture.h"

#include "kiv/misc/debug.h"

namespace KVTEST
{

using namespace KV3D;

void CProbeClipObs::traverse(IObs *caller)
{
	(void)caller;
	++Visits;
	SawNoFrustumClip = static_cast<CClipTrav *>(Trav)->ForceNoFrustumClip;
	// Without this call the visit would end here and models below the probe would not be reached.
	traverseSons();
}

void SceneFixture::SetUpTestSuite()
{
	CScene::registerModelClasses();
	CMOT::registerModel(ProbeModelId, CClassId::Null, [] { return static_cast<IModel *>(new CProbeModel); });
	CMOT::registerObs(ClipTravId, ProbeModelId, [] { return static_cast<IObs *>(new CProbeClipObs); });
}

void SceneFixture::SetUp()
{
	Scene.createDefaultTraversals();
	Scene.createDefaultRoots();
	Scene.createRootCluster();
	Scene.setupQuadGridClipManager();
	Camera = static_cast<CCamera *>(Scene.createModel(CameraId));
	CViewFrustum frustum;
	frustum.setBounds(-1, 1, -1, 1, 1, 100);
	Camera->setFrustum(frustum);
	Scene.setCam(Camera);
}

void SceneFixture::TearDown()
{
	Scene.release();
}

void SceneFixture::frame(bool doHrcPass)
{
	Scene.render(doHrcPass);
}

CProbeModel *SceneFixture::createProbe()
{
	return static_cast<CProbeModel *>(Scene.createModel(ProbeModelId));
}

} // namespace KVTEST
