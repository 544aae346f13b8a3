/// The observers a traversal gives to models that register none of their own in it. In the hierarchy, clip and
/// light passes they lead the pass on to their sons; in the others they do nothing.
#pragma once

#include "kiv/3d/scene/obs_bases.h"

namespace KV3D
{

class CDefaultHrcObs : public IBaseHrcObs
{
public:
	void traverse(IObs *caller) override
	{
		(void)caller;
		traverseSons();
	}
};

class CDefaultClipObs : public IBaseClipObs
{
public:
	bool clip(IBaseClipObs *caller) override
	{
		(void)caller;
		return true;
	}
	void traverse(IObs *caller) override
	{
		(void)caller;
		traverseSons();
	}
};

class CDefaultLightObs : public IBaseLightObs
{
public:
	void traverse(IObs *caller) override
	{
		(void)caller;
		traverseSons();
	}
};

class CDefaultAnimDetailObs : public IBaseAnimDetailObs
{
public:
	void traverse(IObs *caller) override { (void)caller; }
};

class CDefaultLoadBalancingObs : public IBaseLoadBalancingObs
{
public:
	void traverse(IObs *caller) override { (void)caller; }
};

class CDefaultRenderObs : public IBaseRenderObs
{
public:
	void traverse(IObs *caller) override { (void)caller; }
};

} // namespace KV3D
