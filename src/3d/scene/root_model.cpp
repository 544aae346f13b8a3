/*
 * Registers two model classes with the object factory, each with its creator and one observer type
 * for each of the six scene traversals, so that both can be created by class id.
 */
#include "kiv/3d/scene/root_model.h"

namespace KV3D
{

namespace
{

// The factory is handed a plain function for each observer class; instantiating this template
// gives a separate function per type, all returning the base pointer.
template <class TObs>
IObs *createObs()
{
	return new TObs;
}

} // namespace

void CRootModel::registerModelClass()
{
	CMOT::registerModel(RootModelId, CClassId::Null, CRootModel::creator);
	CMOT::registerObs(HrcTravId, RootModelId, createObs<CRootModelHrcObs>);
	CMOT::registerObs(ClipTravId, RootModelId, createObs<CRootModelClipObs>);
	CMOT::registerObs(AnimDetailTravId, RootModelId, createObs<CRootModelAnimDetailObs>);
	CMOT::registerObs(LoadBalancingTravId, RootModelId, createObs<CRootModelLoadBalancingObs>);
	CMOT::registerObs(LightTravId, RootModelId, createObs<CRootModelLightObs>);
	CMOT::registerObs(RenderTravId, RootModelId, createObs<CRootModelRenderObs>);
}

// Same pattern as the root model: the ids passed to registerObs must pair each observer type with
// its own traversal, as nothing here checks the match.
void CSkipModel::registerModelClass()
{
	CMOT::registerModel(SkipModelId, CClassId::Null, CSkipModel::creator);
	CMOT::registerObs(HrcTravId, SkipModelId, createObs<CSkipModelHrcObs>);
	CMOT::registerObs(ClipTravId, SkipModelId, createObs<CSkipModelClipObs>);
	CMOT::registerObs(AnimDetailTravId, SkipModelId, createObs<CSkipModelAnimDetailObs>);
	CMOT::registerObs(LoadBalancingTravId, SkipModelId, createObs<CSkipModelLoadBalancingObs>);
	CMOT::registerObs(LightTravId, SkipModelId, createObs<CSkipModelLightObs>);
	CMOT::registerObs(RenderTravId, SkipModelId, createObs<CSkipModelRenderObs>);
}

} // namespace KV3D
