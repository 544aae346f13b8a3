// The landscape's lifetime and zones, its driver, the static light table, and the queries that patches, visual
// collision and the instance lighter make.
#include "kiv/3d/landscape/terrain.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/landscape/dlm_context.h"
#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/texture_dlm.h"
#include "kiv/3d/light/light_influence_manager.h"
#include "kiv/3d/vegetation/vegetation_manager.h"
#include "kiv/misc/debug.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// The vegetation manager's budget: unlit and lit hard vertices, blend layers and the layers' depth.
constexpr uint32 VegetationUnlitVertices = 60000;
constexpr uint32 VegetationLitVertices = 15000;
constexpr uint32 VegetationBlendLayers = 20;
constexpr float VegetationBlendLayerDistance = 60.f;
constexpr uint32 DynamicLightmapWidth = 512;
constexpr uint32 DynamicLightmapHeight = 256;
/// The shared index array is never smaller.
constexpr size_t MinPassTriangles = 1000;
/// The patch grid: 128 by 128 cells of 16 metres.
constexpr uint32 PatchGridSize = 128;
constexpr float PatchGridCellSize = 16.f;
/// The zone box grows by this much before its patches are looked up, as when they were filed.
constexpr float ZoneBoxMargin = 1.1f;

} // namespace

CTerrain::CTerrain()
{
	buildStaticLightTable(CRGBA::White, CRGBA::Black, 1.f);
	_SplitPriorityList.init(0.0625f, 2048, 0.7f, 16);
	_MergePriorityList.init(0.0625f, 2048, 0.7f, 0);
	_VegetationManager = new CVegetationManager(VegetationUnlitVertices, VegetationLitVertices, VegetationBlendLayers,
	                                            VegetationBlendLayerDistance);
	_DynamicLightmapTexture = new CTextureDLM(DynamicLightmapWidth, DynamicLightmapHeight);
	if (CLandscapeGlobals::PassTriangles.size() < MinPassTriangles)
		CLandscapeGlobals::PassTriangles.resize(MinPassTriangles);
}

CTerrain::~CTerrain()
{
	removeAllZones();
	// The tile records are the landscape's; tiles still loaded would be lost otherwise.
	for (uint id = 0; id < TileInfos.size(); ++id)
		if (TileInfos[id])
			releaseTileInfo(uint16(id));
	delete _VegetationManager;
	_VegetationManager = nullptr;
	_DynamicLightmapTexture = nullptr;
	// The contexts die with their patches; any left over are the landscape's to delete.
	while (CTerrainDLMContext *context = _DynamicLightingContexts.Root)
	{
		_DynamicLightingContexts.remove(context);
		context->OwnerList = nullptr;
		delete context;
	}
}

void CTerrain::initRenderState()
{
	_FarDrawMaterial.resetToUnlit();
	_FarDrawMaterial.setSrcBlend(CMaterial::BlendSrcAlpha);
	_FarDrawMaterial.setDstBlend(CMaterial::BlendInvSrcAlpha);
	for (uint stage = 0; stage < 2; ++stage)
	{
		_FarDrawMaterial.setStageAlphaOperator(stage, CMaterial::EnvReplace);
		_FarDrawMaterial.setStageAlphaArg0(stage, CMaterial::LitDiffuse, CMaterial::SrcAlpha);
	}
	// The far picture plus the dynamic light; the alpha of the fading layer comes from the vertex colour.
	_FarDrawMaterial.setStageColorOperator(0, CMaterial::EnvReplace);
	_FarDrawMaterial.setStageColorArg0(0, CMaterial::Texture, CMaterial::SrcColor);
	_FarDrawMaterial.setStageColorOperator(1, CMaterial::EnvAdd);
	_FarDrawMaterial.setStageColorArg0(1, CMaterial::Texture, CMaterial::SrcColor);
	_FarDrawMaterial.setStageColorArg1(1, CMaterial::PrevStage, CMaterial::SrcColor);

	_TileDrawMaterial.resetToUnlit();
	_PatchGrid.create(PatchGridSize, PatchGridCellSize);
}

// ---------------------------------------------------------------------------------------------------------------------
// Zones

bool CTerrain::removeZone(uint16 zoneId)
{
	// Releasing the patches merges faces of visible neighbours, whose vertices are rewritten.
	publishFrameGlobals(CVector::Null);
	const auto it = _Zones.find(zoneId);
	if (it == _Zones.end())
	{
		unlockVertexBuffers();
		return false;
	}
	CTerrainZone *zone = it->second;

	CAxisBox box = zone->BoundingBox;
	box.HalfSize *= ZoneBoxMargin;
	_PatchGrid.select(box.getMin(), box.getMax());
	uint nPatchRemoved = 0;
	for (auto entry = _PatchGrid.begin(); entry != _PatchGrid.end();)
	{
		if (entry->PatchId.ZoneId == sint32(zoneId))
		{
			entry = _PatchGrid.erase(entry);
			++nPatchRemoved;
		}
		else
			++entry;
	}
	kvassertAs(nPatchRemoved == zone->getNumPatchs(), "nPatchRemoved==zone->getNumPatchs()");

	zone->detachFromTerrain(_Zones);
	delete zone;

	unlockVertexBuffers();
	flushModifiedTessBlocks();
	return true;
}

void CTerrain::removeAllZones()
{
	std::vector<uint16> zoneIds;
	listZoneIds(zoneIds);
	for (size_t i = 0; i < zoneIds.size(); ++i)
	{
		const bool removed = removeZone(zoneIds[i]);
		kvassertAs(removed, "removeZone(zoneIds[i])");
	}
	_PatchGrid.clear();
	_Far0VBAllocator.clear();
	_Far1VBAllocator.clear();
	_TileVBAllocator.clear();
	for (TFarPassSet &passes : _FreeFarPasses)
		passes.clear();
	while (!_FarPasses.empty())
		dropFarRenderPass(_FarPasses.begin()->getPtr());
	_Driver = nullptr;
}

void CTerrain::fillPatchVertexBlock(CPatchVertexBlock &block) const
{
	const auto it = _Zones.find(uint16(block.PatchBlockId.PatchId.ZoneId & 0xFFFF));
	if (it == _Zones.end())
		return;
	const sint32 patchId = block.PatchBlockId.PatchId.PatchId;
	const sint32 N = sint32(it->second->getNumPatchs());
	kvassertAs(patchId >= 0, "patchId>=0");
	kvassertAs(patchId < N, "patchId<N");
	if (patchId < 0 || patchId >= N)
		return;
	it->second->patchAt(patchId)->fillBlockVertices(block);
}

} // namespace KV3D
