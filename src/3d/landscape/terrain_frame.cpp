// The landscape's frame: the globals it publishes for its tessellation and vertex fill, the locking of its vertex
// buffers, the clip against the view pyramid, the refine around the viewer and the render of the tile, lightmap,
// additive and far passes.
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/landscape/dlm_context.h"
#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/tess_block.h"
#include "kiv/3d/vegetation/terrain_vegetation_block.h"
#include "kiv/3d/vegetation/vegetation_manager.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_floor.h"
#include "kiv/misc/hierarchical_timer.h"

#include <algorithm>
#include <limits>

namespace KV3D
{

using G = CLandscapeGlobals;

namespace
{

/// The split and merge tests convert floats to integers that must floor.
class CFastFloorGuard
{
public:
	CFastFloorGuard() { fastFloorBegin(); }
	~CFastFloorGuard() { fastFloorEnd(); }
	// Copying is barred so that each fastFloorBegin is matched by exactly one fastFloorEnd.
	CFastFloorGuard(const CFastFloorGuard &) = delete;
	CFastFloorGuard &operator=(const CFastFloorGuard &) = delete;
};

/// The vertex programs' fixed constants (c[4]).
constexpr float ProgramConstant4[4] = {0.f, 1.f, 0.5f, 0.f};
/// The model-view-projection and the model-view matrix codes of the driver, with the identity transform.
constexpr uint MatrixModelViewProjection = 2;
constexpr uint MatrixModelView = 0;
constexpr uint TransformIdentity = 0;

/// Sizes the shared index array for one pass and puts the cursor at its start.
void preparePass(const CTerrainRenderPass &pass)
{
	// Three indices per face, so a pass of 1000 faces needs 3000 entries. The array only grows
	// here; a smaller pass leaves the extra room in place.
	const size_t needed = size_t(pass.MaxRenderedFaces) * 3;
	if (G::PassTriangles.size() < needed)
		G::PassTriangles.resize(needed);
	// Taken after the resize, which may move the storage and leave an earlier cursor dangling.
	G::PassTriangleCursor = G::PassTriangles.data();
	G::PassTriangleCount = 0;
}

/// Draws what the pass appended, with material; nothing when it appended nothing.
void drawPass(IDriver *driver, CMaterial &material)
{
	if (G::PassTriangleCount == 0)
		return;
	driver->setupMaterial(material);
	driver->renderSimpleTriangles(G::PassTriangles.data(), G::PassTriangleCount);
	// Cleared after the draw, so that a second call without new faces draws nothing.
	G::PassTriangleCount = 0;
}

/// Runs step on every face of the ring. A step files its face elsewhere; one that does not is taken out, so that
/// the loop always ends.
void runSteps(CTerrainPriorityNode &root, void (CTerrainFace::*step)())
{
	// The head is read afresh on each turn, because a step relinks its face and a saved successor
	// could by then belong to another ring.
	while (root.isInPriorityList())
	{
		// The cast holds only while nothing but faces is linked into this ring.
		CTerrainFace *face = static_cast<CTerrainFace *>(root.PrioNext);
		(face->*step)();
		if (root.PrioNext == face)
			face->unlinkInPriorityList();
	}
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Globals and buffers

void CTerrain::publishFrameGlobals(const CVector &refineCenter)
{
	// Copies the landscape's settings into the globals and, when there is a driver, leaves the
	// vertex buffers locked. A caller therefore has to call unlockVertexBuffers once its vertex
	// writes are done.
	G::FarTransitionDistance = _FarTransitionDistance;
	G::TileSubdivisionLimit = _TileSubdivisionLimit;
	G::TileDistNear = _TileNearDistance;
	G::TileDistFar = G::TileDistNear + G::TileDistFarOffset;
	G::TileDistNearSqr = G::TileDistNear * G::TileDistNear;
	G::TileDistFarSqr = G::TileDistFar * G::TileDistFar;
	// Needs the two squared distances to differ. With near 50 and far 70 this is 1 / (4900 - 2500)
	// = 1 / 2400.
	G::OOTileDistDeltaSqr = 1.f / (G::TileDistFarSqr - G::TileDistNearSqr);
	G::TilePixelSize = 128.f;
	// Used as uv * scale + bias, the pair maps 0 to 0.5/128 and 1 to 127.5/128, the centres of the
	// first and last texel, which keeps filtering off the neighbouring tile. The 256 pair does the
	// same for the larger size.
	G::TileUvBias128 = 0.5f / 128.f;
	G::TileUvScale128 = 1.f - 1.f / 128.f;
	G::TileUvBias256 = 0.5f / 256.f;
	G::TileUvScale256 = 1.f - 1.f / 256.f;
	G::RefineThreshold = _RefineThreshold;
	// A threshold of zero gets the largest float instead of a division by zero.
	G::RefineThresholdInverse = _RefineThreshold == 0.f ? std::numeric_limits<float>::max() : 1.f / _RefineThreshold;
	G::RefineCenter = refineCenter;
	G::TileFarBounds = CBoundingSphere(refineCenter, G::TileDistFar);
	G::TileNearBounds = CBoundingSphere(refineCenter, G::TileDistNear);
	G::PZBModelPosition = _PZBModelPosition;
	G::CurrentFar0VBAllocator = &_Far0VBAllocator;
	G::CurrentFar1VBAllocator = &_Far1VBAllocator;
	G::CurrentTileVBAllocator = &_TileVBAllocator;

	// Without a driver the values above are still published, but no buffer is locked.
	if (!_Driver)
		return;
	// The allocators learn the driver before lockVertexBuffers asks them for their buffers.
	_Far0VBAllocator.setDriver(_Driver);
	_Far1VBAllocator.setDriver(_Driver);
	_TileVBAllocator.setDriver(_Driver);
	if (_VegetationDriverOk && _VegetationManager)
		_VegetationManager->bindDriver(_Driver);
	lockVertexBuffers();
}

// Each lock fills the matching buffer description in the globals. A description belongs to the
// current lock, which is why render locks again after a reallocation.
void CTerrain::lockVertexBuffers()
{
	_Far0VBAllocator.lockBuffer(G::Far0BufferInfo);
	_Far1VBAllocator.lockBuffer(G::Far1BufferInfo);
	_TileVBAllocator.lockBuffer(G::TileBufferInfo);
	if (_VegetationManager)
		_VegetationManager->lockAllocators();
	G::VertexProgramEnabled = _VertexProgramOk;
}

void CTerrain::unlockVertexBuffers()
{
	_Far0VBAllocator.unlockBuffer();
	_Far1VBAllocator.unlockBuffer();
	_TileVBAllocator.unlockBuffer();
	if (_VegetationManager)
		_VegetationManager->unlockAllocators();
}

void CTerrain::flushModifiedTessBlocks()
{
	// Takes the first modified block until none is left. The unlink below is what lets the loop
	// end, so it is done for blocks without a patch as well.
	while (CTessBlock *block = _TessBlockModificationRoot.getNextToModify())
	{
		if (block->Patch)
			block->Patch->refreshBlockFaceVectors(block);
		block->unlinkModified();
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Clip and refine

void CTerrain::clip(const CVector &refineCenter, const std::vector<CPlane> &pyramid)
{
	// Locks the buffers, since a zone that changes its visibility may have vertices to write; the
	// unlock follows once the zones are done.
	publishFrameGlobals(refineCenter);
	for (auto &[id, zone] : _Zones)
		zone->clip(pyramid);
	unlockVertexBuffers();
	// Clipping is expected to leave no block modified. The flush below empties the list all the
	// same.
	kvassertAs(_TessBlockModificationRoot.getNextToModify() == NULL,
	           "_TessBlockModificationRoot.getNextToModify()==NULL");
	flushModifiedTessBlocks();
}

// Collects the faces that are due for a test into two local rings, runs merges and then splits on
// them, updates the vegetation, and only then unlocks the buffers and refreshes the changed
// blocks.
void CTerrain::refine(const CVector &refineCenter)
{
	if (!_RefineEnabled)
		return;

	CTerrainPriorityNode splitRoot;
	CTerrainPriorityNode mergeRoot;
	// The first call has no earlier centre to measure a movement from, so it takes all listed
	// faces as due.
	if (!_PreviousRefineCenterValid)
	{
		_PreviousRefineCenterValid = true;
		_PreviousRefineCenter = refineCenter;
		_SplitPriorityList.shiftAll(splitRoot);
		_MergePriorityList.shiftAll(mergeRoot);
	}
	else
	{
		// Only the movement since the last call drives the lists: going from (10, 0, 0) to (13, 4,
		// 0) shifts them by (3, 4, 0).
		const CVector delta = refineCenter - _PreviousRefineCenter;
		_PreviousRefineCenter = refineCenter;
		_SplitPriorityList.shift(delta, splitRoot);
		_MergePriorityList.shift(delta, mergeRoot);
	}

	publishFrameGlobals(refineCenter);
	// Advanced before the steps run, so that they do not reuse error metrics of an earlier pass.
	++G::RefinePassDate;

	{
		CFastFloorGuard floorGuard;
		// Merges first; then the due split candidates and every face a split creates, until no new face is left.
		runSteps(mergeRoot, &CTerrainFace::refineMergeStep);
		// The body has to run at least once, because splitRoot may hold candidates while the ring
		// of new leaves is still empty.
		do
		{
			// Moves the faces made by earlier merges or splits into the ring, so that they are
			// tested in this same call. A face that splits twice is thus handled in two turns.
			_NewLeavesRoot.spliceInto(&splitRoot);
			runSteps(splitRoot, &CTerrainFace::refineSplitStep);
		} while (_NewLeavesRoot.isInPriorityList());
	}

	{
		static CHierarchicalTimer timer("KV3D_Vegetable_Update");
		CHierarchicalTimerGuard guard(timer);
		CFastFloorGuard floorGuard;
		if (_VegetationManager)
		{
			// The blocks are updated before the lighting refresh and while the vegetation
			// allocators are still locked by publishFrameGlobals.
			for (CTerrainVegetationBlock *block = _VegetationBlocks.Root; block; block = block->Next)
				block->update(refineCenter, _VegetationManager);
			_VegetationManager->refreshLighting();
		}
	}

	unlockVertexBuffers();
	flushModifiedTessBlocks();
	// Both roots live on the stack. A node still linked to one of them after the return would
	// point into dead memory.
	splitRoot.unlinkAll();
	mergeRoot.unlinkAll();
}

// ---------------------------------------------------------------------------------------------------------------------
// Render

void CTerrain::render(const CVector &refineCenter, const CVector &frontVector, const CPlane pyramid[4],
                      bool doTileAddPass)
{
	IDriver *driver = _Driver;
	kvassert(driver);
	if (!driver)
		return;
	// A separate counter from RefinePassDate, which only the refine passes advance.
	++G::RefineDate;
	publishFrameGlobals(refineCenter);

	// The lists are emptied before the zones run; otherwise renderTilePasses and renderFarPasses
	// would walk the entries of the previous frame.
	for (const CCountedPtr<CTerrainRenderPass> &pass : _FarPasses)
		pass->resetRenderLists();
	for (const CTerrainRenderPass &pass : _TileRenderPasses)
		pass.resetRenderLists();
	for (const CCountedPtr<CTerrainRenderPass> &pass : _TextureNears)
		pass->resetRenderLists();

	// Reads exactly four planes, so the caller's array must hold at least four.
	for (uint i = 0; i < 4; ++i)
		G::CurrentClipPlanes[i] = pyramid[i];

	for (auto &[id, zone] : _Zones)
		zone->refine();

	// Checked after the zones have run, since their work can make an allocator grow. A new buffer
	// lacks the old vertices, so the visible patches have to write theirs again.
	if (_Far0VBAllocator.reallocationOccurs() || _Far1VBAllocator.reallocationOccurs() ||
	    _TileVBAllocator.reallocationOccurs() || _MustRefillBuffers)
		_RefillVertexBuffers = true;
	if (_RefillVertexBuffers)
	{
		// The request and the allocators' flags are cleared together, so that one reallocation
		// causes one refill and not one in each later frame.
		_RefillVertexBuffers = false;
		_MustRefillBuffers = false;
		_Far0VBAllocator.clearReallocationFlag();
		_Far1VBAllocator.clearReallocationFlag();
		_TileVBAllocator.clearReallocationFlag();
		// Locked again, so that the buffer descriptions are those of the new buffers.
		unlockVertexBuffers();
		lockVertexBuffers();
		// Zones wholly outside the view are skipped.
		for (auto &[id, zone] : _Zones)
			if (zone->ClipResult != CTerrainZone::ClipOutside)
				for (CTerrainPatch &pa : zone->Patchs)
					pa.fillRenderDataIfVisible();
	}

	// Without vertex programs the processor works out the geomorph and alpha values. This must
	// come after a refill, which rewrites the vertices, and before the unlock below.
	if (!_VertexProgramOk)
		for (auto &[id, zone] : _Zones)
			if (zone->ClipResult != CTerrainZone::ClipOutside)
				for (CTerrainPatch &pa : zone->Patchs)
					pa.computeCpuGeomorphAndAlpha();

	// Vertex writing ends here; the buffers are unlocked before anything is drawn from them.
	unlockVertexBuffers();

	if (_VertexProgramOk)
	{
		// A matrix takes four constants, so this one fills 0 to 3 and the model-view matrix 8 to
		// 11, around the single constants 4, 5, 6 and 12.
		driver->setConstantMatrix(0, MatrixModelViewProjection, TransformIdentity);
		driver->setConstant(4, 1, ProgramConstant4);
		driver->setConstant(5, refineCenter);
		// With these two values, (far squared - d squared) * c[6].y is 1 at the near distance and
		// 0 at the far one. For 50 and 70, a squared distance of 3700 gives 1200 / 2400 = 0.5.
		driver->setConstant(6, G::TileDistFarSqr, G::OOTileDistDeltaSqr, 0.f, 0.f);
		driver->setConstantMatrix(8, MatrixModelView, TransformIdentity);
		driver->setConstant(12, _PZBModelPosition);
	}

	// The lights of near patches are uploaded before the tile passes that sample the dynamic
	// lightmap.
	for (CTerrainDLMContext *ctx = _DynamicLightingContexts.Root; ctx; ctx = ctx->Next)
		if (ctx->LitPatch && ctx->LitPatch->Far0Level == 0 && !ctx->LitPatch->RenderClipped)
			ctx->uploadLights(0, CRGBA::White);

	renderTilePasses(doTileAddPass);

	// Uploaded again for the far passes, with another mode. A patch with Far0Level 0 and Far1Level
	// above 0 meets both conditions and is uploaded for each.
	for (CTerrainDLMContext *ctx = _DynamicLightingContexts.Root; ctx; ctx = ctx->Next)
		if (ctx->LitPatch && (ctx->LitPatch->Far0Level > 0 || ctx->LitPatch->Far1Level > 0) &&
		    !ctx->LitPatch->RenderClipped)
			ctx->uploadLights(1, CRGBA::White);

	renderFarPasses();

	// The draw materials outlive the frame; unbinding their stages keeps them from referring to
	// its textures afterwards.
	for (uint stage = 0; stage < 4; ++stage)
		_FarDrawMaterial.setStageTexture(uint8(stage), nullptr);
	for (uint stage = 0; stage < 4; ++stage)
		_TileDrawMaterial.setStageTexture(uint8(stage), nullptr);
	G::CurrentDriver = nullptr;
	// Turned off so that later drawing does not run through the landscape's program.
	if (_VertexProgramOk)
		driver->activeVertexProgram(nullptr);

	if (isVegetationActive())
	{
		// The vegetation's lightmap colour undoes the diffuse factor the dynamic lights were multiplied by.
		CRGBA v;
		// The 1 added to the divisor rules out a division by zero. A light of 100 with a diffuse
		// of 127 gives 100 * 256 / 128 = 200; with a diffuse of 63 it would give 400 and is cut to
		// 255, as a plain cast to uint8 would wrap.
		v.R = uint8(
		    std::min<uint>(255, (uint(_VegetableDynamicLightColor.R) * 256) / (_DynamicLightDiffuseMaterial.R + 1)));
		v.G = uint8(
		    std::min<uint>(255, (uint(_VegetableDynamicLightColor.G) * 256) / (_DynamicLightDiffuseMaterial.G + 1)));
		v.B = uint8(
		    std::min<uint>(255, (uint(_VegetableDynamicLightColor.B) * 256) / (_DynamicLightDiffuseMaterial.B + 1)));
		// Only visible patches that have tile materials are uploaded again with the vegetation
		// colour, after the tile and far passes have used the other values.
		for (CTerrainDLMContext *ctx = _DynamicLightingContexts.Root; ctx; ctx = ctx->Next)
			if (ctx->LitPatch && ctx->LitPatch->MasterBlock.TileMaterialCount > 0 && !ctx->LitPatch->RenderClipped)
				ctx->uploadLights(2, v);
	}

	// Reset even when the vegetation is inactive, so that the count does not keep the figure of an
	// earlier frame.
	if (_VegetationManager)
		_VegetationManager->resetRenderedFaceCount();

	if (isVegetationActive())
	{
		const std::vector<CPlane> planes(pyramid, pyramid + 4);
		_VegetationManager->renderVegetation(refineCenter, frontVector, planes, _DynamicLightmapTexture, driver);
	}
}

// Draws the tiles layer by layer. For each layer it sets the blending, gathers the triangles of
// each render pass into the shared index array and draws them in one call per texture set.
void CTerrain::renderTilePasses(bool doTileAddPass)
{
	IDriver *driver = _Driver;
	_TileVBAllocator.activate(0);
	G::CurrentDriver = driver;

	CMaterial &mat = _TileDrawMaterial;
	// The order matters because the passes blend into one another: the opaque base comes first,
	// two layers are blended over it, the lightmap multiplies the sum, and the additive pass comes
	// last so that the lightmap does not darken it.
	static const uint PassOrder[] = {KV3D_TILE_PASS_RGB0, KV3D_TILE_PASS_RGB1, KV3D_TILE_PASS_RGB2,
	                                 KV3D_TILE_PASS_LIGHTMAP, KV3D_TILE_PASS_ADD};
	for (const uint passOrder : PassOrder)
	{
		if (_VertexProgramOk)
		{
			// Program 1 takes the lightmap pass's first texture coordinates from the third set.
			if (passOrder == KV3D_TILE_PASS_LIGHTMAP)
				_TileVBAllocator.activate(1);
			else if (passOrder == KV3D_TILE_PASS_ADD)
			{
				if (!doTileAddPass)
					continue;
				// Goes back to program 0, since the lightmap pass before it switched to program 1.
				_TileVBAllocator.activate(0);
			}
		}
		else if (passOrder == KV3D_TILE_PASS_ADD && !doTileAddPass)
			continue;

		// Both stages start each pass from a plain texture replace. The material persists, and the
		// additive pass changes the alpha of stage 0, which would otherwise carry over into the
		// next frame.
		mat.setStageColorOperator(0, CMaterial::EnvReplace);
		mat.setStageColorArg0(0, CMaterial::Texture, CMaterial::SrcColor);
		mat.setStageAlphaOperator(0, CMaterial::EnvReplace);
		mat.setStageAlphaArg0(0, CMaterial::Texture, CMaterial::SrcAlpha);
		mat.setStageEnvWord(1, mat.getStageEnvWord(0));

		if (passOrder == KV3D_TILE_PASS_RGB0)
			mat.setBlend(false);
		else
		{
			mat.setBlend(true);
			switch (passOrder)
			{
			case KV3D_TILE_PASS_RGB1:
			case KV3D_TILE_PASS_RGB2:
				// The colour comes from the diffuse texture of stage 0 and the alpha from the
				// texture of stage 1. An alpha of 0.25 gives a quarter of the new layer and three
				// quarters of what is already drawn.
				mat.setBlendFunc(CMaterial::BlendSrcAlpha, CMaterial::BlendInvSrcAlpha);
				mat.setStageColorOperator(1, CMaterial::EnvReplace);
				mat.setStageColorArg0(1, CMaterial::PrevStage, CMaterial::SrcColor);
				mat.setStageAlphaOperator(1, CMaterial::EnvReplace);
				mat.setStageAlphaArg0(1, CMaterial::Texture, CMaterial::SrcAlpha);
				break;
			case KV3D_TILE_PASS_LIGHTMAP:
				// The frame buffer is multiplied by the lightmap.
				mat.setBlendFunc(CMaterial::BlendZero, CMaterial::BlendSrcColor);
				// The dynamic light of stage 0 and the near lightmap of stage 1 are added before
				// the multiply: 0.2 + 0.5 = 0.7, which turns a pixel of 0.6 into 0.42.
				mat.setStageColorOperator(1, CMaterial::EnvAdd);
				mat.setStageColorArg0(1, CMaterial::Texture, CMaterial::SrcColor);
				mat.setStageColorArg1(1, CMaterial::PrevStage, CMaterial::SrcColor);
				break;
			case KV3D_TILE_PASS_ADD:
				// Adds the tile colour, weighted by alpha, to the frame buffer without dimming it.
				// The alpha is the stage constant times the alpha texture of stage 1.
				mat.setBlendFunc(CMaterial::BlendSrcAlpha, CMaterial::BlendOne);
				mat.setStageAlphaOperator(0, CMaterial::EnvReplace);
				mat.setStageAlphaArg0(0, CMaterial::StageConstant, CMaterial::SrcAlpha);
				mat.setStageConstantColor(0, CRGBA::White);
				mat.setStageColorOperator(1, CMaterial::EnvReplace);
				mat.setStageColorArg0(1, CMaterial::PrevStage, CMaterial::SrcColor);
				mat.setStageAlphaOperator(1, CMaterial::EnvModulate);
				mat.setStageAlphaArg0(1, CMaterial::Texture, CMaterial::SrcAlpha);
				mat.setStageAlphaArg1(1, CMaterial::PrevStage, CMaterial::SrcAlpha);
				break;
			// Not reached with the entries of PassOrder; a pass added there needs its own case.
			default: kvstop; break;
			}
		}

		// Clears what the previous pass bound. RGB0, for example, sets only stage 0 and must not
		// keep a texture in stage 1.
		for (uint8 stage = 0; stage < 3; ++stage)
			mat.setStageTexture(stage, nullptr);

		if (passOrder == KV3D_TILE_PASS_RGB0)
		{
			for (const CTerrainRenderPass &pass : _TileRenderPasses)
			{
				preparePass(pass);
				mat.setStageTexture(0, pass.TextureDiffuse);
				for (CTerrainTileMaterialPass *entry = pass.TileLists[KV3D_TILE_PASS_RGB0]; entry;
				     entry = entry->NextRdrEntry)
					entry->TileMaterial->renderTilePass0();
				drawPass(driver, mat);
			}
		}
		else if (passOrder == KV3D_TILE_PASS_LIGHTMAP)
		{
			// Stage 0 keeps the one dynamic lightmap for the whole pass; only stage 1 changes from
			// page to page.
			mat.setStageTexture(0, _DynamicLightmapTexture);
			// Without vertex programs the driver itself feeds stage 0 from the third coordinate
			// set. The matching call after the loop restores the first set for the passes that
			// follow.
			if (!_VertexProgramOk)
				driver->setStageUVSource(0, 2);
			// Grouped by near lightmap page and not by tile texture, since the page is the texture
			// that changes here.
			for (const CCountedPtr<CTerrainRenderPass> &page : _TextureNears)
			{
				preparePass(*page);
				mat.setStageTexture(1, page->TextureDiffuse);
				for (CTerrainTileMaterialPass *entry = page->TileLists[KV3D_TILE_PASS_LIGHTMAP]; entry;
				     entry = entry->NextRdrEntry)
					entry->TileMaterial->renderTileLightmap();
				drawPass(driver, mat);
			}
			if (!_VertexProgramOk)
				driver->setStageUVSource(0, 0);
		}
		else
		{
			for (const CTerrainRenderPass &pass : _TileRenderPasses)
			{
				preparePass(pass);
				for (CTerrainTileMaterialPass *entry = pass.TileLists[passOrder]; entry; entry = entry->NextRdrEntry)
					CTessBlock::copyTileIndices(entry->TileMaterial, passOrder);
				// Textures are bound only if something was appended; otherwise drawPass returns
				// without using the material.
				if (G::PassTriangleCount > 0)
				{
					mat.setStageTexture(0, pass.TextureDiffuse);
					mat.setStageTexture(1, pass.TextureAlpha);
				}
				drawPass(driver, mat);
			}
		}
	}
}

// Draws the far patches in two layers, first Far0 and then Far1 blended over it, with one draw per
// far texture.
void CTerrain::renderFarPasses()
{
	IDriver *driver = _Driver;
	for (uint layer = 0; layer < 2; ++layer)
	{
		CTerrainVBAllocator &allocator = layer == 0 ? _Far0VBAllocator : _Far1VBAllocator;
		allocator.activate(0);
		// The Far1 layer fades in over the Far0 one.
		_FarDrawMaterial.setBlend(layer == 1);
		_FarDrawMaterial.setStageTexture(1, _DynamicLightmapTexture);
		for (const CCountedPtr<CTerrainRenderPass> &pass : _FarPasses)
		{
			preparePass(*pass);
			ITexture *texture = pass->TextureDiffuse;
			_FarDrawMaterial.setStageTexture(0, texture);
			// A texture with pending changes is uploaded before the draw that samples it, even if
			// no patch is appended below.
			if (texture && texture->needsUpload())
				driver->setupTexture(*texture);
			// Each layer follows its own link in the patch, so one patch can be in a Far0 list and
			// a Far1 list at the same time.
			if (layer == 0)
				for (CTerrainPatch *patch = pass->Far0Patches; patch; patch = patch->Pass0.NextRdrPatch)
					patch->appendFar0();
			else
				for (CTerrainPatch *patch = pass->Far1Patches; patch; patch = patch->Pass1.NextRdrPatch)
					patch->appendFar1();
			drawPass(driver, _FarDrawMaterial);
		}
	}
}

} // namespace KV3D
