/// The render pass: draws the visible models of a frame through the driver, opaque ones front to back, then
/// transparent ones back to front in three layers.
///
/// It sets the driver's frustum, view and viewport from the camera, bucket-sorts the render observers that the clip
/// pass listed, draws the opaque table, flushes the batched mesh blocks, then draws the transparent table. It also
/// owns the light setup given to the driver: the sun as light 0 and up to six point lights per model, programmed
/// from the model's light contribution only when they differ from the last model's, and the lighting constants of
/// vertex programs. The scene owns it and gives it its driver; without a driver the pass draws nothing.
#pragma once

#include "kiv/3d/driver/viewport.h"
#include "kiv/3d/light/driver_light.h"
#include "kiv/3d/light/light_contribution.h"
#include "kiv/3d/mesh/mesh_block_manager.h"
#include "kiv/3d/scene/ordering_table.h"
#include "kiv/3d/scene/trav_scene.h"

#include <string>
#include <vector>

namespace KV3D
{

class CMaterial;
class CMeshSkinManager;
class IBaseRenderObs;
class IDriver;

class CRenderTrav : public ITravCameraScene
{
public:
	static constexpr sint32 RenderOrder = 4000;
	/// The sun and three point lights.
	static constexpr uint MaxVPLight = 4;

	/// Tables of 1024 buckets; the render list is reserved for 1024 observers.
	CRenderTrav();

	[[nodiscard]] IObs *createDefaultObs() const override;
	[[nodiscard]] CClassId getClassId() const override { return RenderTravId; }
	[[nodiscard]] sint32 getRenderOrder() const override { return RenderOrder; }
	void traverse() override;

	void setDriver(IDriver *driver) { _Driver = driver; }
	[[nodiscard]] IDriver *getDriver() const { return _Driver; }
	void setViewport(const CViewportRect &viewport) { _Viewport = viewport; }
	[[nodiscard]] const CViewportRect &getViewport() const { return _Viewport; }

	/// The clip pass empties the list, then appends the visible renderable models.
	void clearVisibleList() override { _RenderList.clear(); }
	void appendVisibleObs(IBaseRenderObs *obs) { _RenderList.push_back(obs); }
	[[nodiscard]] const std::vector<IBaseRenderObs *> &getRenderList() const { return _RenderList; }

	/// True while the opaque table is drawn, false during the transparent one.
	[[nodiscard]] bool isCurrentPassOpaque() const { return _CurrentPassOpaque; }
	[[nodiscard]] CMeshBlockManager &getMeshBlockManager() { return _MeshBlockManager; }
	/// The pair of vertex buffers that skeletons skin their grouped skins into; not owned, null for none. Each
	/// frame moves it onto the render driver when it lives on another one.
	void setMeshSkinManager(CMeshSkinManager *manager) { _MeshSkinManager = manager; }
	[[nodiscard]] CMeshSkinManager *getMeshSkinManager() const { return _MeshSkinManager; }

	// The scene's lights.
	void setSunDirection(const CVector &direction);
	[[nodiscard]] const CVector &getSunDirection() const { return _SunDirection; }
	[[nodiscard]] CRGBA getSunAmbient() const { return SunAmbient; }
	[[nodiscard]] CRGBA getSunDiffuse() const { return SunDiffuse; }
	[[nodiscard]] CRGBA getSunSpecular() const { return SunSpecular; }

	/// Forgets the last setup: with lighting, every driver light off, the sun black as light 0 and the global
	/// ambient sent; without, a fixed sun in the record, nothing sent.
	void resetDriverLights();
	/// Programs the driver lights for a model: null switches them all off. local: the driver attenuates the point
	/// lights, weighed by their influence; otherwise their attenuation at the model is folded into their colours.
	void changeLightSetup(const CModelLightContribution *contribution, bool useLocalAttenuation);
	/// Driver light 0 (the sun) to 6 as last programmed.
	[[nodiscard]] const CDriverLight &getDriverLight(sint index) const;
	/// Lights the last setup switched on, the sun included.
	[[nodiscard]] uint getNumLightEnabled() const { return _NumLightEnabled; }

	/// Program text that lights the vertex from the normal in R6, the sun and numActivePointLights point lights
	/// (at most 3), its constants from ctStart on.
	[[nodiscard]] static std::string buildLightingProgramFragment(uint numActivePointLights, uint ctStart,
	                                                              bool supportSpecular, bool normalize);
	/// Writes the light constants of the last setup, in object space through invObjectMatrix.
	void setupVPLights(uint ctStart, bool supportSpecular, const CMatrix &invObjectMatrix);
	/// Writes the material-dependent light colours; the strongest light may be left out, for the caller to draw it
	/// another way with `getStrongestLightColors`.
	void setupVPLightMaterial(const CMaterial &material, bool excludeStrongest);
	/// -1 without light, 0 for the sun, 1 when the first point light is at least as strong.
	[[nodiscard]] sint32 getStrongestLightIndex() const;
	/// The lights the last setupVPLights gave to vertex programs, the sun included.
	[[nodiscard]] uint getNumVPLights() const { return _VPNumLights; }
	void getStrongestLightColors(CRGBA &diffuse, CRGBA &specular) const;

	/// Every occurrence of what in text replaced by by.
	static void replaceAll(std::string &text, const std::string &what, const std::string &by);

	/// Written by the scene.
	bool LightingSystemEnabled = false;
	CRGBA AmbientGlobal{50, 50, 50, 255};
	CRGBA SunAmbient = CRGBA::Black;
	CRGBA SunDiffuse = CRGBA::White;
	CRGBA SunSpecular = CRGBA::White;
	/// Direction of the transparent pass: layer 0 first when true. Nothing changes it.
	bool LayersRenderingOrder = true;

private:
	void sortRenderList();

	CMeshBlockManager _MeshBlockManager;
	CMeshSkinManager *_MeshSkinManager = nullptr;
	std::vector<IBaseRenderObs *> _RenderList;
	COrderingTable<IBaseRenderObs> _OrderOpaqueList;
	CLayeredOrderingTable<IBaseRenderObs> _OrderTransparentList;
	IDriver *_Driver = nullptr;
	CViewportRect _Viewport;
	bool _CurrentPassOpaque = true;
	CVector _SunDirection;

	// The light setup of the last model.
	const CModelLightContribution *_CacheLightContribution = nullptr;
	bool _LastLocalAttenuation = false;
	uint _NumLightEnabled = 0;
	bool _SunCacheValid = false;
	uint8 _LastSunFactor = 0;
	CRGBA _LastFinalAmbient{0, 0, 0, 255};
	const CPointLight *_LastPointLight[KV3D_MAX_LIGHT_CONTRIBUTION] = {};
	uint8 _LastPointLightFactor[KV3D_MAX_LIGHT_CONTRIBUTION] = {};
	bool _LastPointLightLocalAttenuation[KV3D_MAX_LIGHT_CONTRIBUTION] = {};
	/// 0 is the sun.
	CDriverLight _DriverLight[KV3D_MAX_LIGHT_CONTRIBUTION + 1] = {};

	// The lighting of vertex programs.
	struct CFloatColor
	{
		float R = 0, G = 0, B = 0, A = 1;
	};
	uint _VPCurrentCtStart = 0;
	bool _VPSupportSpecular = false;
	uint _VPNumLights = 0;
	CFloatColor _VPFinalAmbient;
	CFloatColor _VPLightDiffuse[MaxVPLight];
	CFloatColor _VPLightSpecular[MaxVPLight];
	CRGBA _VPMaterialCacheEmissive, _VPMaterialCacheAmbient, _VPMaterialCacheDiffuse, _VPMaterialCacheSpecular;
	float _VPMaterialCacheShininess = 0.f;
	bool _VPMaterialCacheDirty = true;
	CRGBA _StrongestLightDiffuse = CRGBA::Black;
	CRGBA _StrongestLightSpecular = CRGBA::Black;
};

} // namespace KV3D
