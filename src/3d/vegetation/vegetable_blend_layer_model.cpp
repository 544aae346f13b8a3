/*
 * Draws one layer of sorted, blended vegetation as a model of the scene. Registration ties the
 * model to a render and a clip observer, and the render observer passes the traversal's driver on
 * to render. The blocks queued in _ZSortBlocks are drawn in queue order and the queue is then
 * emptied, so it has to be filled again before the next draw.
 */
#include "kiv/3d/vegetation/vegetable_blend_layer_model.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/mot.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/vegetation/vegetation_manager.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/hierarchical_timer.h"

namespace KV3D
{

void CVegetableBlendLayerModel::registerModelClass()
{
	CMOT::registerModel(VegetableBlendLayerModelId, TransformId, CVegetableBlendLayerModel::creator);
	CMOT::registerObs(RenderTravId, VegetableBlendLayerModelId, CVegetableBlendLayerRenderObs::creator);
	CMOT::registerObs(ClipTravId, VegetableBlendLayerModelId, CVegetableBlendLayerClipObs::creator);
}

CVegetableBlendLayerModel::CVegetableBlendLayerModel()
{
	setStateFlag(IsTransparent, true);
	setStateFlag(IsOpaque, false);
	setIsRenderable(true);
}

CVegetableBlendLayerModel::~CVegetableBlendLayerModel()
{
	// The blocks belong to the manager.
	_ZSortBlocks.clear();
	_ZSortBlocks.shrink_to_fit();
}

void CVegetableBlendLayerModel::initModel()
{
	CTransform::initModel();
	_HrcObserver = static_cast<IBaseHrcObs *>(getObs(HrcTravId));
}

void CVegetableBlendLayerModel::setWorldPosition(const CVector &pos)
{
	// The observer is fetched in initModel, so a call before that does nothing. Both matrices get
	// the same translation, which agrees only under a parent that adds no transform of its own.
	if (!_HrcObserver)
		return;
	_HrcObserver->LocalMatrix.setTranslation(pos);
	_HrcObserver->WorldMatrix.setTranslation(pos);
}

void CVegetableBlendLayerModel::render(IDriver *driver)
{
	static CHierarchicalTimer timer("KV3D_Vegetable_Render");
	CHierarchicalTimerGuard guard(timer);
	kvassert(VegetableManager);
	if (!VegetableManager || !driver || _ZSortBlocks.empty())
		return;

	VegetableManager->beginBlendLayerRender(driver);
	bool currentHard = true;
	VegetableManager->selectAllocator(4, currentHard).activate();
	CPrimitiveCounters counters;
	driver->readPrimitiveCounters(counters);
	const uint32 trianglesBefore = counters.NTriangles;
	for (CVegetationSortBlock *sortBlock : _ZSortBlocks)
	{
		// Hard and software blocks index different buffers, so the matching allocator must be
		// active before a block is drawn. A run of blocks of one kind causes no switch.
		if (sortBlock->ZSortHardMode != currentHard)
		{
			currentHard = sortBlock->ZSortHardMode;
			VegetableManager->selectAllocator(4, currentHard).activate();
		}
		driver->renderSimpleTriangles(sortBlock->_QuadrantTriangles[sortBlock->_ViewQuadrant], sortBlock->_NTriangles);
	}
	driver->readPrimitiveCounters(counters);
	// The driver's counter may already hold triangles of other draws, so only the growth since
	// trianglesBefore is reported.
	VegetableManager->addRenderedFaces(counters.NTriangles - trianglesBefore);
	_ZSortBlocks.clear();
	VegetableManager->endBlendLayerRender(driver);
}

bool CVegetableBlendLayerClipObs::clip(IBaseClipObs *caller)
{
	(void)caller;
	// The manager decides what a layer shows: it gives it no block when nothing is to be drawn.
	return true;
}

void CVegetableBlendLayerRenderObs::traverse(IObs *caller)
{
	(void)caller;
	auto *trav = static_cast<CRenderTrav *>(Trav);
	static_cast<CVegetableBlendLayerModel *>(Model)->render(trav->getDriver());
}

} // namespace KV3D
