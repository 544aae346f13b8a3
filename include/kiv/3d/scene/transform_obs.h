/// The observers of `CTransform` in the hierarchy, clip, anim-detail, light and render passes. Models derived from
/// it inherit them unless they register their own.
#pragma once

#include "kiv/3d/scene/obs_bases.h"

namespace KV3D
{

class CSkeletonModel;

/// Keeps the world matrix and visibility from the father's; models under a skeleton are left to the skeleton.
class CTransformHrcObs : public IBaseHrcObs
{
public:
	static IObs *creator() { return new CTransformHrcObs; }

	void update() override;
	void traverse(IObs *caller) override;
	void updateWorld(IBaseHrcObs *caller);

	/// The world matrix is fixed: the hierarchy pass no longer lists the model as moved.
	bool Frozen = false;
	/// The sons of a frozen observer keep their own frozen flag.
	bool DontUnfreezeChildren = false;
	bool _AncestorSkeletonModelLinked = false;
	/// The nearest skeleton above the model, or its father skeleton.
	CSkeletonModel *_AncestorSkeletonModel = nullptr;

private:
	void updateClipTravForAncestorSkeleton();
};

/// Shows the model when its world visibility holds and its clip test passes, and enlists it in the passes that
/// follow.
class CTransformClipObs : public IBaseClipObs
{
public:
	static IObs *creator() { return new CTransformClipObs; }

	bool clip(IBaseClipObs *caller) override
	{
		(void)caller;
		return true;
	}
	void traverse(IObs *caller) override;
};

class CTransformAnimDetailObs : public IBaseAnimDetailObs
{
public:
	static IObs *creator() { return new CTransformAnimDetailObs; }

	void traverse(IObs *caller) override;
	/// A model under a skeleton takes its world matrix from the skeleton's bones.
	void updateSkeletonChildWorldMatrix();
	/// The channel mixer's detail channels, at the pass's date.
	void evalDetailChannels();
};

/// Draws nothing: the models derived from the transform draw.
class CTransformRenderObs : public IBaseRenderObs
{
public:
	static IObs *creator() { return new CTransformRenderObs; }

	void traverse(IObs *caller) override { (void)caller; }
};

} // namespace KV3D
