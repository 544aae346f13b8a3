/// Puts a landscape into a scene. `CLandscapeModel` is a transform model that owns one `CTerrain` by value; its clip
/// observer binds the driver and clips the landscape, its render observer updates the lighting, refines and draws it.
/// Any scene creates one by `LandscapeModelId` once `registerModelClass` has run.
#pragma once

#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/scene/transform.h"
#include "kiv/3d/scene/transform_obs.h"
#include "kiv/misc/plane.h"

namespace KV3D
{

class CLandscapeModel : public CTransform
{
public:
	static void registerModelClass();
	static IModel *creator() { return new CLandscapeModel; }

	CLandscapeModel();
	~CLandscapeModel() override;
	void initModel() override;

	CTerrain Landscape;
	/// Draw the additive tile pass.
	bool _AdditiveEnabled = false;
	/// The four side planes of the view pyramid, kept from the clip for the render.
	CPlane _ClipPlanes[4];
};

class CLandscapeClipObs : public CTransformClipObs
{
public:
	static IObs *creator() { return new CLandscapeClipObs; }

	void init() override;
	bool clip(IBaseClipObs *caller) override;
};

class CLandscapeRenderObs : public CTransformRenderObs
{
public:
	static IObs *creator() { return new CLandscapeRenderObs; }

	void traverse(IObs *caller) override;
};

} // namespace KV3D
