/// Two models without geometry that shape the traversal graphs. The observers of a `CRootModel` pass every
/// traversal on to their sons: the scene uses one as the clip pass's group of models under an ancestor skeleton and
/// one as the root of the light models. The observers of a `CSkipModel` never pass a traversal on, so the models
/// linked under it are left out of that pass: frozen models in the hierarchy, skins in the clip pass.
#pragma once

#include "kiv/3d/scene/obs_bases.h"

namespace KV3D
{

class CRootModel : public IModel
{
public:
	static void registerModelClass();
	static IModel *creator() { return new CRootModel; }
};

class CSkipModel : public IModel
{
public:
	static void registerModelClass();
	static IModel *creator() { return new CSkipModel; }
};

/// The observer of a root model in the traversal of TBase.
template <class TBase>
class CRootModelObs : public TBase
{
public:
	void traverse(IObs *caller) override
	{
		(void)caller;
		this->traverseSons();
	}
};

/// The observer of a skip model in the traversal of TBase.
template <class TBase>
class CSkipModelObs : public TBase
{
public:
	void traverse(IObs *caller) override { (void)caller; }
};

/// In the clip pass both are always visible, so that their sons decide for themselves.
template <template <class> class TObs>
class CAlwaysClipObs : public TObs<IBaseClipObs>
{
public:
	bool clip(IBaseClipObs *caller) override
	{
		(void)caller;
		return true;
	}
};

using CRootModelHrcObs = CRootModelObs<IBaseHrcObs>;
using CRootModelClipObs = CAlwaysClipObs<CRootModelObs>;
using CRootModelAnimDetailObs = CRootModelObs<IBaseAnimDetailObs>;
using CRootModelLoadBalancingObs = CRootModelObs<IBaseLoadBalancingObs>;
using CRootModelLightObs = CRootModelObs<IBaseLightObs>;
using CRootModelRenderObs = CRootModelObs<IBaseRenderObs>;

using CSkipModelHrcObs = CSkipModelObs<IBaseHrcObs>;
using CSkipModelClipObs = CAlwaysClipObs<CSkipModelObs>;
using CSkipModelAnimDetailObs = CSkipModelObs<IBaseAnimDetailObs>;
using CSkipModelLoadBalancingObs = CSkipModelObs<IBaseLoadBalancingObs>;
using CSkipModelLightObs = CSkipModelObs<IBaseLightObs>;
using CSkipModelRenderObs = CSkipModelObs<IBaseRenderObs>;

} // namespace KV3D
