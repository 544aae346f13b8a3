/// The model of an instance of a shape: mesh instances, skeletons, water, flares, remanence and particle systems
/// derive from it. It holds a counted reference to its shape, which decides its box, its clipping against the
/// view, its triangle count at a distance and its drawing, and the state the clip, load-balancing and render
/// passes keep for it.
#pragma once

#include "kiv/3d/scene/shape.h"
#include "kiv/3d/scene/transform.h"
#include "kiv/3d/scene/transform_obs.h"

namespace KV3D
{

class CLevelDetail;
struct CModelLightContribution;
class CRenderTrav;

class CTransformShape : public CTransform
{
public:
	static void registerBasic();
	static IModel *creator() { return new CTransformShape; }

	CTransformShape();

	/// The shape's box; a box of centre and half size 0 without shape.
	void getAABBox(CAxisBox &box) const override;
	/// The shape's triangles at that distance.
	virtual float getNumTriangles(float distance);
	/// The level detail of a progressive skin, or null.
	virtual const CLevelDetail *getLevelDetail() const { return nullptr; }
	/// Models with a running effect can be started and stopped.
	[[nodiscard]] virtual bool canStartStop() { return false; }
	virtual void start() {}
	virtual void stop() {}
	[[nodiscard]] virtual bool isStarted() const { return false; }

	/// Programs the driver's lights for the model from the contribution in use.
	void changeLightSetup(CRenderTrav *renderTrav);

	CCountedPtr<IShape> Shape;
	/// Triangles granted by the load-balancing pass.
	float _NumTrianglesAfterLoadBalancing = 100.f;
	/// The contribution the light setup applies (the model's own, or its ancestor skeleton's), and whether the
	/// shape wants local attenuation.
	const CModelLightContribution *_LightContribution = nullptr;
	bool _LightUseLocalAttenuation = false;
};

/// Culls by the shape's maximum distance, then by the shape's own test against the view pyramid.
class CTransformShapeClipObs : public CTransformClipObs
{
public:
	static IObs *creator() { return new CTransformShapeClipObs; }

	bool clip(IBaseClipObs *caller) override;

	bool ClippedByDistance = false;
};

/// Hands the model to the grouped renderer when its shape offers that, else lets the shape draw it.
class CTransformShapeRenderObs : public CTransformRenderObs
{
public:
	static IObs *creator() { return new CTransformShapeRenderObs; }

	void traverse(IObs *caller) override;
};

} // namespace KV3D
