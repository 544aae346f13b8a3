/// The model of everything that has a place in the scene: it joins a scene model with an animated transform, and
/// adds visibility, the binding to a father skeleton, the channel mixer binding, the lighting state, the load
/// balancing group, a hierarchy freeze and the flags that tell the clip pass which other passes must visit it.
///
/// The local matrix comes from the transformable values; the world matrix is kept by the hierarchy observer, or,
/// for a model under a skeleton, computed in the anim-detail pass from the skeleton's bones. Created only by the
/// scene's registry (`TransformId` and the classes derived from it); the scene owns it.
#pragma once

#include "kiv/3d/animation/transformable.h"
#include "kiv/3d/light/light_influence_manager.h"
#include "kiv/3d/scene/obs_bases.h"
#include "kiv/misc/rgba.h"

#include <string>
#include <vector>

namespace KVMISC
{
class CAxisBox;
}

namespace KV3D
{

class CChanMixer;
class CInstanceGroup;
class CScene;
class CSkeletonModel;

class CTransform : public IModel, public ITransformable
{
public:
	using TVisibility = IBaseHrcObs::TVisibility;

	/// The state flags.
	enum : uint32
	{
		IsAnimDetailable = 0x1,
		IsLoadBalancable = 0x2,
		IsLightable = 0x4,
		IsRenderable = 0x8,
		IsTransparent = 0x10,
		IsOpaque = 0x20,
		QuadGridClipEnabled = 0x40,
		IsUserLightable = 0x80,
		IsFinalLightable = 0x100,
		IsBigLightable = 0x200,
		IsNeedUpdateLighting = 0x400,
		IsNeedUpdateFrozenStaticLightSetup = 0x800,
		IsSkeleton = 0x1000,
		IsSkinned = 0x2000,
		IsAnimDetailableOwnsChanMixer = 0x4000,
		IsForceAnimDetail = 0x8000,
	};

	/// The hierarchy freeze: requested, pending for one update, then frozen for good.
	enum TFreezeHRCState : sint32
	{
		FreezeHRCStateDisabled = 0,
		FreezeHRCStateRequest,
		FreezeHRCStateReady,
		FreezeHRCStateEnabled,
	};

	static void registerBasic();
	static IModel *creator() { return new CTransform; }

	CTransform();
	~CTransform() override;

	void initModel() override;
	void update() override;

	/// The local bounding box; an empty box at the origin here.
	virtual void getAABBox(CAxisBox &box) const;

	// Skinning, for the models that a skeleton can draw as its skins.
	[[nodiscard]] virtual bool isSkinnable() const { return false; }
	virtual void setIsSkinned(bool skinned) { setStateFlag(IsSkinned, skinned); }
	/// The skeleton bones the skin uses, or null.
	[[nodiscard]] virtual const std::vector<sint32> *getSkinBoneUsage() const { return nullptr; }
	virtual void renderSkin(float alpha) { (void)alpha; }
	[[nodiscard]] virtual bool supportSkinGrouping() const { return false; }
	/// Writes the skin's vertices at dest when they fit in remainingVertices: their count, or -1.
	virtual sint32 renderSkinGroupGeom(float alpha, uint32 remainingVertices, uint8 *dest)
	{
		(void)alpha;
		(void)remainingVertices;
		(void)dest;
		return 0;
	}
	virtual void renderSkinGroupPrimitives(uint32 baseVertex) { (void)baseVertex; }

	ITrack *getDefaultTrack(uint32 valueId) override;
	/// Binds values 1 to 5 under prefix; a mixer the model owned and that differs from the new one is deleted.
	void registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix) override;
	[[nodiscard]] CChanMixer *getChannelMixer() const { return _ChannelMixer; }
	/// The model deletes its mixer (with itself, or when another mixer replaces it).
	void setChannelMixerOwnerShip(bool owns) { setStateFlag(IsAnimDetailableOwnsChanMixer, owns); }

	void hide();
	void show();
	[[nodiscard]] TVisibility getVisibility() const { return _Visibility; }

	[[nodiscard]] const CMatrix &getWorldMatrix() const;
	/// The world matrix from the father's (or the father bone's) and the local one; nothing for a skin.
	void updateWorldMatrix();

	/// Takes the model out of the hierarchy pass for good once its world matrix is known: for static scenery. A
	/// model directly under the hierarchy root moves under the scene's skip root two updates later.
	void freezeHRC();
	[[nodiscard]] TFreezeHRCState getFreezeHRCState() const { return _FreezeHRCState; }

	/// Leaves the lists of the lights that light the model, frozen static lights excepted, and marks its lighting
	/// to be chosen again in the next light pass. Nothing when it is marked already.
	void resetLighting();
	[[nodiscard]] CModelLightContribution &getLightContribution() { return _LightContribution; }
	[[nodiscard]] const CModelLightContribution &getLightContribution() const { return _LightContribution; }
	/// The static lights around the model; not owned, null for none.
	void setStaticLightProvider(IStaticLightProvider *provider) { _StaticLightProvider = provider; }
	[[nodiscard]] IStaticLightProvider *getStaticLightProvider() const { return _StaticLightProvider; }

	/// The load-balancing group of that name, made when missing.
	void setLoadBalancingGroup(const std::string &name);

	void setIsLightable(bool lightable);
	void setIsRenderable(bool renderable) { setStateFlag(IsRenderable, renderable); }
	void setIsLoadBalancable(bool balancable) { setStateFlag(IsLoadBalancable, balancable); }
	void setUseLocalAttenuation(bool use) { setStateFlag(IsBigLightable, use); }
	void setIsSkeleton(bool skeleton) { setStateFlag(IsSkeleton, skeleton); }
	void setIsForceAnimDetail(bool force);
	[[nodiscard]] uint32 getStateFlag(uint32 mask) const { return _StateFlags & mask; }
	[[nodiscard]] bool isSkinned() const { return getStateFlag(IsSkinned) != 0; }
	[[nodiscard]] bool isSkeleton() const { return getStateFlag(IsSkeleton) != 0; }

	[[nodiscard]] CSkeletonModel *getSkeletonModel() const { return _FatherSkeletonModel; }
	[[nodiscard]] sint32 getFatherBoneId() const { return _FatherBoneId; }
	/// Stuck objects kept with their skeleton while it is shown as a LOD character.
	void setForceCLodSticked(bool force) { _ForceCLodSticked = force; }
	[[nodiscard]] bool getForceCLodSticked() const { return _ForceCLodSticked; }
	void setMeanColor(CRGBA color) { _MeanColor = color; }
	[[nodiscard]] CRGBA getMeanColor() const { return _MeanColor; }

	void setOrderingLayer(uint8 layer) { _OrderingLayer = layer; }
	[[nodiscard]] uint8 getOrderingLayer() const { return _OrderingLayer; }
	/// For the camera: the instance group whose clusters the view starts in; -1 searches all groups.
	void setClusterSystem(CInstanceGroup *clusterSystem) { _ClusterSystem = clusterSystem; }
	[[nodiscard]] CInstanceGroup *getClusterSystem() const { return _ClusterSystem; }

	/// The scene that owns the model, or null outside a scene.
	[[nodiscard]] CScene *getScene() const;

	[[nodiscard]] IBaseHrcObs *getHrcObs() const { return _HrcObs; }
	[[nodiscard]] IBaseClipObs *getClipObs() const { return _ClipObs; }
	[[nodiscard]] IBaseLightObs *getLightObs() const { return _LightObs; }

protected:
	void setStateFlag(uint32 mask, bool value)
	{
		if (value)
			_StateFlags |= mask;
		else
			_StateFlags &= ~mask;
	}

private:
	friend class CSkeletonModel;
	friend class CTransformLightObs;

	void touchVisibility();
	void updateAnimDetailable();
	void markFatherSkinListsDirty();

	TVisibility _Visibility = IBaseHrcObs::Herit;
	CSkeletonModel *_FatherSkeletonModel = nullptr;
	sint32 _FatherBoneId = -1;
	CModelLightContribution _LightContribution;
	/// The model's entry among the frozen models of the light pass's manager; null while it has none.
	CLightInfluenceManager::TModelGridEntry _LightingGridEntry{};
	IStaticLightProvider *_StaticLightProvider = nullptr;
	CWeakRefPtr<CChanMixer> _ChannelMixer;
	sint64 _LastTransformableMatrixDate = 0;
	CInstanceGroup *_ClusterSystem = nullptr;
	TFreezeHRCState _FreezeHRCState = FreezeHRCStateDisabled;
	uint8 _OrderingLayer = 0;
	bool _ForceCLodSticked = false;
	CRGBA _MeanColor = CRGBA(80, 80, 80, 255);
	uint32 _StateFlags = IsOpaque | IsUserLightable;
	IBaseHrcObs *_HrcObs = nullptr;
	IBaseClipObs *_ClipObs = nullptr;
	IBaseLightObs *_LightObs = nullptr;
};

} // namespace KV3D
