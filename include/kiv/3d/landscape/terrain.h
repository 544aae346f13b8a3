/// The landscape: the run-time owner of every loaded terrain zone, of the tile bank their tiles refer to, of the
/// pools the patches' tessellation is built from, of the render passes, textures, vertex buffers and materials the
/// terrain is drawn with, of the patch search grid that collision and dynamic lighting query, and of the
/// micro-vegetation. A landscape model owns it by value and drives it every frame: clip, lighting, refine, render.
///
/// The landscape owns its zones (deleted when removed), the pool elements of the tessellation, the far passes and
/// the near pages, the vegetation manager and the dynamic-lighting contexts; the patches only point into them.
/// The source files are one per concern: lifetime and zones, frame (clip, refine, render), render passes and
/// textures, lighting, the live-view operations.
#pragma once

#include "kiv/3d/landscape/face_priority_list.h"
#include "kiv/3d/landscape/face_vector.h"
#include "kiv/3d/landscape/far_bank.h"
#include "kiv/3d/landscape/landscape_vb_allocator.h"
#include "kiv/3d/landscape/patch_block.h"
#include "kiv/3d/landscape/render_pass.h"
#include "kiv/3d/landscape/terrain_face.h"
#include "kiv/3d/landscape/terrain_vertex.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/tess_block.h"
#include "kiv/3d/landscape/tess_list.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/3d/landscape/tile_material.h"
#include "kiv/3d/material/material.h"
#include "kiv/misc/block_memory.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/quad_grid.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/uv.h"
#include "kiv/misc/vector.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace KV3D
{

class CTerrainDLMContext;
class CTerrainVegetationBlock;
class CTextureFar;
class CTileVegetationDesc;
class CVegetationManager;
class CPointLight;
class CScene;
class IDriver;
class ITexture;
struct CLightInfluenceEntry;

/// An element of the landscape's patch grid.
struct CPatchGridEntry
{
	CPatchIdent PatchId;
	/// Not owned.
	CTerrainPatch *Patch = nullptr;
};

/// The 16 control heights of one bicubic cell of the landscape's height field.
struct CHeightFieldCell
{
	float Heights[16] = {};

	[[nodiscard]] float eval(float s, float t) const;
};

/// Far passes by object address.
struct CRenderPassAddressOrder
{
	bool operator()(const CCountedPtr<CTerrainRenderPass> &a, const CCountedPtr<CTerrainRenderPass> &b) const
	{
		return a.getPtr() < b.getPtr();
	}
};
using TFarPassSet = std::set<CCountedPtr<CTerrainRenderPass>, CRenderPassAddressOrder>;

class CTerrain : public CRefCount
{
public:
	/// Tile ids run over 16 bits.
	static constexpr uint NumTileIds = 0x10000;
	/// Size classes of far images up to 64 x 64.
	static constexpr uint NumFarSizeClasses = 43;

	// -----------------------------------------------------------------------------------------------------------
	// Lifetime and zones

	/// Empty: no zone, no driver, no pass; the vegetation manager and the dynamic lightmap are made here.
	CTerrain();
	/// Removes every zone first, so that every pool element is back before the pools die.
	~CTerrain();
	CTerrain(const CTerrain &) = delete;
	CTerrain &operator=(const CTerrain &) = delete;

	/// Sets up the draw materials and the patch grid; called once by the landscape model after construction.
	void initRenderState();

	/// False when no zone of that id is loaded.
	bool removeZone(uint16 zoneId);
	/// Removes every zone, empties the grid, clears the allocators, drops every far pass and forgets the driver.
	void removeAllZones();
	/// The loaded zone ids in ascending order.
	void listZoneIds(std::vector<uint16> &ids) const;
	/// Copies zone into the landscape, compiles it and files its patches; false when its id is loaded already.
	bool insertZone(const CTerrainZone &zone);
	[[nodiscard]] CTerrainZone *findZone(uint16 zoneId) const;
	[[nodiscard]] const TZoneMap &getZones() const { return _Zones; }

	void attachDriver(IDriver *driver);
	[[nodiscard]] IDriver *getDriver() const { return _Driver; }

	// -----------------------------------------------------------------------------------------------------------
	// Pools of the tessellation. A new face is also put at the front of the new-face list; a released face leaves
	// any priority ring first. Releasing null does nothing.

	[[nodiscard]] CTerrainFace *allocFace();
	void freeFace(CTerrainFace *face);
	[[nodiscard]] CTerrainVertex *allocVertex();
	void freeVertex(CTerrainVertex *vertex);
	[[nodiscard]] CTerrainNearVertex *allocNearVertex();
	void freeNearVertex(CTerrainNearVertex *vertex);
	[[nodiscard]] CTerrainFarVertex *allocFarVertex();
	void freeFarVertex(CTerrainFarVertex *vertex);
	[[nodiscard]] CTerrainTileMaterial *allocTileMaterial();
	void freeTileMaterial(CTerrainTileMaterial *tileMaterial);
	[[nodiscard]] CTerrainTileFace *allocTileFace();
	void freeTileFace(CTerrainTileFace *tileFace);

	[[nodiscard]] CTerrainFacePriorityList &getSplitPriorityList() { return _SplitPriorityList; }
	[[nodiscard]] CTerrainFacePriorityList &getMergePriorityList() { return _MergePriorityList; }
	[[nodiscard]] CTerrainPriorityNode &getNewFacesRoot() { return _NewLeavesRoot; }
	[[nodiscard]] CTerrainFaceVectorManager &getFaceVectorManager() { return _FaceVectorManager; }
	[[nodiscard]] CTessBlock &getTessBlockModificationRoot() { return _TessBlockModificationRoot; }

	// -----------------------------------------------------------------------------------------------------------
	// Frame: clip, refine, render

	/// Writes CLandscapeGlobals for this landscape; with a driver, gives it to the allocators and locks them.
	void publishFrameGlobals(const CVector &refineCenter);
	void lockVertexBuffers();
	void unlockVertexBuffers();
	/// Rebuilds the index arrays of every tess block in the modified list.
	void flushModifiedTessBlocks();
	void clip(const CVector &refineCenter, const std::vector<CPlane> &pyramid);
	void refine(const CVector &refineCenter);
	void render(const CVector &refineCenter, const CVector &frontVector, const CPlane pyramid[4], bool doTileAddPass);
	/// The tile passes in the order RGB0, RGB1, RGB2, lightmap, additive (skipped unless doTileAddPass), then the
	/// Far0 and Far1 passes; parts of render.
	void renderTilePasses(bool doTileAddPass);
	void renderFarPasses();
	/// Every face of every zone refines around center until nothing changes.
	void refineAllZones(const CVector &center);
	void resetFarRenderAllZones();

	// -----------------------------------------------------------------------------------------------------------
	// Settings

	void setTileNearDistance(float distance);
	[[nodiscard]] float getTileNearDistance() const { return _TileNearDistance; }
	void setRefineThreshold(float threshold) { _RefineThreshold = threshold; }
	void setTileSubdivisionLimit(sint32 limit) { _TileSubdivisionLimit = limit; }
	void enableRefine(bool enabled) { _RefineEnabled = enabled; }
	[[nodiscard]] bool isNoiseEnabled() const { return _NoiseEnabled; }
	void enableNoise(bool enabled) { _NoiseEnabled = enabled; }
	void setPZBModelPosition(const CVector &pos) { _PZBModelPosition = pos; }

	// -----------------------------------------------------------------------------------------------------------
	// Tile, far and near render passes

	[[nodiscard]] CTerrainRenderPass *renderPassOfTile(uint16 tileId, bool additive);
	/// kind 0 diffuse, 1 additive, 2 alpha (with the alpha rotation).
	void tileUvScaleBias(uint16 tileId, uint kind, CVector &uvScaleBias, uint8 &rotAlpha);
	[[nodiscard]] ITexture *tileTexture(const std::string &fileName);
	void releaseTileInfo(uint16 tileId);
	void releaseTileRange(uint16 firstTileId, uint16 count);
	void uploadTileRange(IDriver *driver, uint16 firstTileId, uint16 count);

	[[nodiscard]] static uint farPassSizeClass(uint width, uint height);
	[[nodiscard]] CTerrainRenderPass *acquireFarRenderPass(CTerrainPatch *patch, uint farIndex, float &uScale,
	                                                       float &vScale, float &uBias, float &vBias, bool &rotated);
	void releaseFarRenderPass(CTerrainPatch *patch, CTerrainRenderPass *pass, uint farIndex);
	void dropFarRenderPass(CTerrainRenderPass *pass);

	/// A 10 x 10 tile lightmap into a free slot of a near page; returns its id and the page's pass.
	uint32 acquireTileLightmap(const CRGBA map[100], CTerrainRenderPass *&pass);
	void releaseTileLightmap(uint32 id);
	void refillTileLightmap(uint32 id, const CRGBA map[100]);
	void tileLightmapUvInfo(uint32 id, CVector &uvScaleBias) const;

	// -----------------------------------------------------------------------------------------------------------
	// Lighting

	/// The static light table ShadeColors.
	void buildStaticLightTable(CRGBA diffuse, CRGBA ambient, float multiply);
	void enableAutomaticLighting(bool enabled);
	void setAutomaticLightDir(const CVector &direction);
	/// At least 1.
	void setDynamicLightingMaxDistance(float distance);
	/// Progressive relighting of far textures and near lightmaps.
	void updateLighting(double time);
	/// Relight the far textures and the near lightmaps for ratio of all their pixels, at most all of them once.
	void updateFarLighting(float ratio);
	void updateNearLighting(float ratio);
	void computeDynamicLighting(const std::vector<CPointLight *> &lights);
	void linkNearLightingPatch(CTerrainPatch *patch);
	void unlinkNearLightingPatch(CTerrainPatch *patch);
	[[nodiscard]] ITexture *getDynamicLightmapTexture() const { return _DynamicLightmapTexture; }
	[[nodiscard]] CTerrainNodeList<CTerrainDLMContext> &getDynamicLightingContexts()
	{
		return _DynamicLightingContexts;
	}

	// -----------------------------------------------------------------------------------------------------------
	// Vegetation

	/// The vegetation switch and the driver's qualification.
	[[nodiscard]] bool isVegetationActive() const { return _VegetationEnabled && _VegetationDriverOk; }
	void enableVegetation(bool enabled) { _VegetationEnabled = enabled; }
	[[nodiscard]] CVegetationManager *getVegetationManager() const { return _VegetationManager; }
	[[nodiscard]] CTerrainNodeList<CTerrainVegetationBlock> &getVegetationBlocks() { return _VegetationBlocks; }
	void setVegetableTime(double time);
	void setVegetableLightingTime(double time);
	void setVegetableLight(CRGBA ambient, CRGBA diffuse, const CVector &direction);
	void createVegetableLayerModels(CScene *scene);
	/// The vegetation of the tile set that holds the tile; a shared empty description for a tile outside it.
	[[nodiscard]] const CTileVegetationDesc &tileVegetableDescription(uint16 tileId) const;

	// -----------------------------------------------------------------------------------------------------------
	// Queries of patches, collision and the instance lighter

	void fillPatchVertexBlock(CPatchVertexBlock &block) const;
	void collectPatchBlocksInBox(const CAxisBox &box, std::vector<CPatchBlockKey> &keys);
	/// 255 (full sun) when the zone is not loaded.
	[[nodiscard]] uint8 sampleLumel(const CPatchIdent &id, const CUV &uv) const;
	void collectTileLightInfluences(const CPatchIdent &id, const CUV &uv, std::vector<CLightInfluenceEntry> &out) const;
	/// (0, 0, dz) of the height field at (x, y).
	[[nodiscard]] CVector sampleHeightField(float x, float y) const;

	[[nodiscard]] CTerrainTileBank &getTileBank() { return _TileBank; }
	[[nodiscard]] const CTerrainTileBank &getTileBank() const { return _TileBank; }
	[[nodiscard]] CTerrainFarBank &getFarBank() { return _FarBank; }

	// ===========================================================================================================
	// Lumel lighting, read by the patches' lumel colours.

	/// The colour of each shade value of the lumels (the static light table).
	CRGBA ShadeColors[256];
	/// When set, lumels are lit from the surface normal and SunDirection instead of their stored shades.
	bool LightFromSun = false;
	CVector SunDirection{0.f, 0.f, -1.f};
	/// Scales every point light's colour.
	CRGBA PointLightTint = CRGBA::White;

	// Tiles, textures and passes.
	CTerrainTileBank _TileBank;
	CTerrainFarBank _FarBank;
	/// Tile textures by absolute file name; the passes hold the strong references.
	std::map<std::string, CWeakRefPtr<ITexture>> _TileTextures;
	/// One pass per distinct (diffuse, alpha) texture pair of the tiles.
	std::set<CTerrainRenderPass> _TileRenderPasses;
	/// Per tile id, built on first use; owned.
	std::vector<CTileRenderInfo *> TileInfos = std::vector<CTileRenderInfo *>(NumTileIds, nullptr);
	/// The near lightmap pages.
	std::vector<CCountedPtr<CTerrainRenderPass>> _TextureNears;
	sint32 _FreeLightmapCount = 0;
	CMaterial _TileDrawMaterial;
	CMaterial _FarDrawMaterial;
	TFarPassSet _FarPasses;
	/// Far passes that still have room, by size class.
	std::vector<TFarPassSet> _FreeFarPasses = std::vector<TFarPassSet>(NumFarSizeClasses);

	// Pools of the tessellation.
	CBlockPool<CTerrainFace> _FaceAllocator{16000};
	CBlockPool<CTerrainVertex> _VertexAllocator{16000};
	CBlockPool<CTerrainNearVertex> _NearVertexAllocator{8000};
	CBlockPool<CTerrainFarVertex> _FarVertexAllocator{8000};
	CBlockPool<CTerrainTileMaterial> _TileMaterialAllocator{8000};
	CBlockPool<CTerrainTileFace> _TileFaceAllocator{8000};
	CTerrainFaceVectorManager _FaceVectorManager;
	/// The blocks whose index arrays must be rebuilt before the next draw follow it.
	CTessBlock _TessBlockModificationRoot;

	// Zones.
	TZoneMap _Zones;
	/// Every patch of every loaded zone, filed by its box.
	CQuadGrid<CPatchGridEntry> _PatchGrid;
	std::map<std::string, CRGBA> _LightGroupColors;
	std::vector<CHeightFieldCell> _HeightField;
	float _HeightFieldOriginX = 0.f;
	float _HeightFieldOriginY = 0.f;
	float _HeightFieldOOSizeX = 1.f;
	float _HeightFieldOOSizeY = 1.f;
	sint32 _HeightFieldWidth = 0;
	sint32 _HeightFieldHeight = 0;

	// Settings.
	float _TileNearDistance = 100.f;
	float _TileNearMinimum = 10.f;
	float _RefineThreshold = 0.001f;
	bool _RefineEnabled = true;
	/// Raised by the live view after a change: the next frame refines every zone around the camera.
	bool _RefineNeeded = false;
	float _FarTransitionDistance = 10.f;
	sint32 _TileSubdivisionLimit = 0;
	bool _NoiseEnabled = true;

	// Driver and vertex buffers.
	IDriver *_Driver = nullptr;
	CTerrainVBAllocator _Far0VBAllocator{CTerrainVBAllocator::Far0};
	CTerrainVBAllocator _Far1VBAllocator{CTerrainVBAllocator::Far1};
	CTerrainVBAllocator _TileVBAllocator{CTerrainVBAllocator::Tile};
	/// The driver runs vertex programs in hardware.
	bool _VertexProgramOk = false;
	/// An allocator was reallocated: every visible patch rewrites its vertices before the next draw.
	bool _RefillVertexBuffers = false;
	/// The next render clears the three allocators and refills every visible patch.
	bool _MustRefillBuffers = false;
	CVector _PZBModelPosition;

	// Refine.
	CTerrainFacePriorityList _SplitPriorityList;
	CTerrainFacePriorityList _MergePriorityList;
	CVector _PreviousRefineCenter;
	bool _PreviousRefineCenterValid = false;
	/// Faces created since they were last tested.
	CTerrainPriorityNode _NewLeavesRoot;

	// Vegetation.
	/// Owned.
	CVegetationManager *_VegetationManager = nullptr;
	bool _VegetationEnabled = false;
	bool _VegetationDriverOk = false;
	CTerrainNodeList<CTerrainVegetationBlock> _VegetationBlocks;

	// Progressive lighting of far textures and near lightmaps.
	bool _ULPreviousTimeValid = false;
	double _ULPreviousTime = 0.0;
	double _ULTime = 0.0;
	/// Share of all lighting pixels refreshed per second; 0 disables.
	float _ULFrequency = 0.f;
	sint32 _ULTotalFarPixels = 0;
	float _ULFarPixelsToUpdate = 0.f;
	CTextureFar *_ULFarRootTexture = nullptr;
	sint32 _ULFarSlotIndex = 0;
	sint32 _ULTotalNearPixels = 0;
	float _ULNearPixelsToUpdate = 0.f;
	CTerrainPatch *_ULNearRootPatch = nullptr;
	sint32 _ULNearBlockIndex = 0;

	// Dynamic lighting.
	CCountedPtr<ITexture> _DynamicLightmapTexture;
	/// Owned contexts.
	CTerrainNodeList<CTerrainDLMContext> _DynamicLightingContexts;
	float _DynamicLightMaxAttenuationEnd = 30.f;
	CRGBA _VegetableDynamicLightColor{180, 180, 180, 255};
	CRGBA _DynamicLightDiffuseMaterial = CRGBA::White;
};

} // namespace KV3D
