/// One depth layer of the alpha-blended micro-vegetation, as a transparent scene model: the vegetation manager fills
/// it each frame with the sort blocks to draw and places it where the render pass sorts it among the other
/// transparent models; when the scene reaches it, it draws those blocks. The blocks belong to the manager.
#pragma once

#include "kiv/3d/scene/transform.h"
#include "kiv/3d/scene/transform_obs.h"

#include <vector>

namespace KV3D
{

class CVegetationManager;
class CVegetationSortBlock;
class IDriver;

class CVegetableBlendLayerModel : public CTransform
{
public:
	static void registerModelClass();
	static IModel *creator() { return new CVegetableBlendLayerModel; }

	CVegetableBlendLayerModel();
	~CVegetableBlendLayerModel() override;
	void initModel() override;

	/// Set by the manager that creates the model.
	CVegetationManager *VegetableManager = nullptr;
	/// This frame's blocks in drawing order; emptied by render.
	std::vector<CVegetationSortBlock *> _ZSortBlocks;
	IBaseHrcObs *_HrcObserver = nullptr;

	void setWorldPosition(const CVector &pos);
	void render(IDriver *driver);
};

class CVegetableBlendLayerClipObs : public CTransformClipObs
{
public:
	static IObs *creator() { return new CVegetableBlendLayerClipObs; }

	bool clip(IBaseClipObs *caller) override;
};

class CVegetableBlendLayerRenderObs : public CTransformRenderObs
{
public:
	static IObs *creator() { return new CVegetableBlendLayerRenderObs; }

	void traverse(IObs *caller) override;
};

} // namespace KV3D
