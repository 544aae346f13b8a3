// The landscape as a scene model: its class registration, and the two observers that clip, relight, refine and draw
// it every frame.
#include "kiv/3d/landscape/landscape_model.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/cluster.h"
#include "kiv/3d/scene/light_trav.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/hierarchical_timer.h"
#include "kiv/misc/matrix.h"

namespace KV3D
{

void CLandscapeModel::registerModelClass()
{
	CMOT::registerModel(LandscapeModelId, TransformId, CLandscapeModel::creator);
	CMOT::registerObs(ClipTravId, LandscapeModelId, CLandscapeClipObs::creator);
	CMOT::registerObs(RenderTravId, LandscapeModelId, CLandscapeRenderObs::creator);
}

CLandscapeModel::CLandscapeModel()
{
	Landscape.initRenderState();
	// The clip pass hands the model to the render pass.
	setIsRenderable(true);
}

CLandscapeModel::~CLandscapeModel() = default;

void CLandscapeModel::initModel()
{
	CTransform::initModel();
	Landscape.createVegetableLayerModels(getScene());
}

void CLandscapeClipObs::init()
{
	CTransformClipObs::init();
	// The landscape is considered with the root cluster wherever the camera is; its patches clip themselves.
	auto *clipTrav = dynamic_cast<CClipTrav *>(Trav);
	if (!clipTrav)
		return;
	clipTrav->unlink(nullptr, Model);
	if (CCluster *rootCluster = clipTrav->getRootCluster())
		clipTrav->link(rootCluster, Model);
}

bool CLandscapeClipObs::clip(IBaseClipObs *caller)
{
	(void)caller;
	static CHierarchicalTimer timer("KV3D_Landscape_Clip");
	CHierarchicalTimerGuard guard(timer);
	auto *model = static_cast<CLandscapeModel *>(Model);
	auto *clipTrav = static_cast<CClipTrav *>(Trav);
	CScene *scene = clipTrav->Scene;
	IDriver *driver = scene && scene->getRenderTrav() ? scene->getRenderTrav()->getDriver() : nullptr;
	if (!driver)
		return true;
	model->Landscape.attachDriver(driver);
	model->Landscape.clip(clipTrav->CamPos, clipTrav->WorldPyramid);
	// The four side planes of the pyramid, for the render.
	static const uint SidePlanes[4] = {2, 4, 3, 5};
	const std::vector<CPlane> &pyramid = clipTrav->WorldPyramid;
	for (uint i = 0; i < 4; ++i)
		if (SidePlanes[i] < pyramid.size())
			model->_ClipPlanes[i] = pyramid[SidePlanes[i]];
	return true;
}

void CLandscapeRenderObs::traverse(IObs *caller)
{
	(void)caller;
	auto *model = static_cast<CLandscapeModel *>(Model);
	auto *renderTrav = static_cast<CRenderTrav *>(Trav);
	IDriver *driver = renderTrav->getDriver();
	// Without a driver the clip bound none, and nothing can be drawn.
	if (!driver || model->Landscape.getDriver() != driver)
		return;
	CTerrain &landscape = model->Landscape;
	const CVector camPos = renderTrav->CamPos;

	// The vertices are stored relative to the camera, which keeps depth precision near it.
	landscape.setPZBModelPosition(camPos);
	CMatrix modelMatrix;
	modelMatrix.setTranslation(camPos);
	driver->setModelMatrix(modelMatrix);

	if (CScene *scene = dynamic_cast<CScene *>(model->getOwner()))
	{
		landscape.setVegetableTime(scene->getCurrentTime());
		landscape.setVegetableLightingTime(scene->getCurrentTime());
		{
			static CHierarchicalTimer timer("KV3D_Landscape_UpdateLighting");
			CHierarchicalTimerGuard guard(timer);
			landscape.updateLighting(scene->getCurrentTime());
		}
		if (scene->isLightingEnabled() && scene->getLightTrav())
		{
			static CHierarchicalTimer timer("KV3D_Landscape_DynamicLighting");
			CHierarchicalTimerGuard guard(timer);
			landscape.setVegetableLight(scene->getSunAmbient(), scene->getSunDiffuse(), scene->getSunDirection());
			landscape.computeDynamicLighting(scene->getLightTrav()->LightingManager.getDynamicLights());
		}
	}

	{
		static CHierarchicalTimer timer("KV3D_Landscape_Refine");
		CHierarchicalTimerGuard guard(timer);
		landscape.refine(camPos);
	}
	{
		static CHierarchicalTimer timer("KV3D_Landscape_Render");
		CHierarchicalTimerGuard guard(timer);
		landscape.render(camPos, renderTrav->CamLook, model->_ClipPlanes, model->_AdditiveEnabled);
	}
}

} // namespace KV3D
