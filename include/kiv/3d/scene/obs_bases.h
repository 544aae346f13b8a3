/// The observer bases that every model of a place in the scene specialises, one per traversal. Each caches the
/// sibling observers of its model that its pass consults, looked up once in init.
///
/// The hierarchy observer keeps the local and world matrices and visibilities with their dates; the clip observer
/// the visible flag and its place in the clip traversal's visible list; the others only their siblings (and, for
/// load balancing, the model's group).
#pragma once

#include "kiv/3d/scene/mot.h"
#include "kiv/misc/matrix.h"

namespace KV3D
{

class CLoadBalancingGroup;
class IBaseAnimDetailObs;
class IBaseClipObs;
class IBaseLightObs;
class IBaseLoadBalancingObs;
class IBaseRenderObs;

class IBaseHrcObs : public IObs
{
public:
	enum TVisibility : sint32
	{
		Show = 0,
		Hide,
		Herit,
	};

	void init() override;
	bool isTreeNode() const override { return true; }
	/// A new first father invalidates the world matrix, so the next pass recomputes it.
	void addFather(IObs *father) override;

	IBaseClipObs *ClipObs = nullptr;
	IBaseAnimDetailObs *AnimDetailObs = nullptr;

	CMatrix LocalMatrix;
	TVisibility LocalVis = Herit;
	sint64 LocalDate = 0;
	CMatrix WorldMatrix;
	bool WorldVis = true;
	sint64 WorldDate = -1;
};

class IBaseClipObs : public IObs
{
public:
	/// Leaves the clip traversal's visible list, so that the list never holds a dead observer.
	~IBaseClipObs() override;

	void init() override;
	bool isTreeNode() const override { return false; }

	/// Whether the model may be seen from the traversal's camera; caller is the father that leads here.
	virtual bool clip(IBaseClipObs *caller) = 0;
	/// Tells the sons that the model was clipped (reason 0 outside the view, 1 beyond its maximum distance).
	virtual void forceClipNotify(bool reason);

	IBaseHrcObs *HrcObs = nullptr;
	IBaseRenderObs *RenderObs = nullptr;
	IBaseAnimDetailObs *AnimDetailObs = nullptr;
	IBaseLoadBalancingObs *LoadBalancingObs = nullptr;

	bool Visible = false;
	sint32 _IndexInVisibleList = -1;
	sint64 Date = 0;
};

class IBaseAnimDetailObs : public IObs
{
public:
	void init() override;

	IBaseHrcObs *HrcObs = nullptr;
	IBaseClipObs *ClipObs = nullptr;
};

class IBaseLightObs : public IObs
{
public:
	void init() override;

	IBaseHrcObs *HrcObs = nullptr;
	IBaseClipObs *ClipObs = nullptr;
};

class IBaseRenderObs : public IObs
{
public:
	void init() override;

	IBaseHrcObs *HrcObs = nullptr;
	IBaseClipObs *ClipObs = nullptr;
	IBaseLightObs *LightObs = nullptr;
};

class IBaseLoadBalancingObs : public IObs
{
public:
	void init() override;

	IBaseHrcObs *HrcObs = nullptr;
	IBaseClipObs *ClipObs = nullptr;
	CLoadBalancingGroup *LoadBalancingGroup = nullptr;
};

} // namespace KV3D
