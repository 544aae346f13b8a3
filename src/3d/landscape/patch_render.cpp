// The rendering side of a patch: its far levels, the vertex-buffer slots and index arrays of the layers it draws,
// the vertex fill from the tessellation records, the processor geomorph, and the triangles it appends to its
// render passes.
#include "kiv/3d/landscape/dlm_context.h"
#include "kiv/3d/landscape/face_vector.h"
#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cstring>

namespace KV3D
{

using G = CLandscapeGlobals;

namespace
{

// The values are copied as bytes, so the destination needs no float alignment. The caller
// guarantees the room.
void writeFloats(uint8 *dst, std::initializer_list<float> values)
{
	std::memcpy(dst, values.begin(), values.size() * sizeof(float));
}

void writeVector(uint8 *dst, const CVector &v)
{
	writeFloats(dst, {v.x, v.y, v.z});
}

/// The master block is never clipped by block.
bool visibleFar0(const CTessBlock &block, const CTessBlock &master)
{
	return &block == &master || block.visibleFar0();
}

bool visibleFar1(const CTessBlock &block, const CTessBlock &master)
{
	return &block == &master || block.visibleFar1();
}

// Callers skip the fill when this is false: there is either no allocator or one that reports a
// reallocation.
bool usable(CTerrainVBAllocator *alloc)
{
	return alloc && !alloc->reallocationOccurs();
}

/// The fill's preconditions on an allocator.
bool checkFill(CTerrainVBAllocator *alloc, bool locked, bool reallocating)
{
	return alloc && locked && !reallocating;
}

// Without a context the fixed coordinate (1, 1) is used; with one, s and t are scaled and shifted
// into the context's area of the texture.
CUV dlmUv(const CTerrainPatch &patch, CTerrainParamCoord pc)
{
	const CTerrainDLMContext *ctx = patch._DLMContext;
	if (!ctx)
		return CUV(1.f, 1.f);
	return CUV(pc.getS() * ctx->UVScaleU + ctx->UVBiasU, pc.getT() * ctx->UVScaleV + ctx->UVBiasV);
}

// A rotated picture is read with (s, t) turned to (t, 1 - s) before scale and bias: (0.25, 0.5)
// reads at (0.5, 0.75) of the patch's area.
CUV farUv(const CTerrainFarUvMapping &m, bool rotated, CTerrainParamCoord pc)
{
	const float s = pc.getS();
	const float t = pc.getT();
	if (rotated)
		return CUV(t * m.UScale + m.UBias, (1.f - s) * m.VScale + m.VBias);
	return CUV(s * m.UScale + m.UBias, t * m.VScale + m.VBias);
}

// Writes one far vertex into its slot of the chosen layer. The buffer must be locked and not
// reallocating. A vertex without a slot, or with one beyond the buffer, is skipped.
void fillFarVertex(const CTerrainPatch &patch, const CTerrainFarVertex &fv, bool far1)
{
	CTerrainVBAllocator *alloc = far1 ? G::CurrentFar1VBAllocator : G::CurrentFar0VBAllocator;
	if (far1)
	{
		kvassert(CLandscapeGlobals::CurrentFar1VBAllocator);
		kvassert(CLandscapeGlobals::CurrentFar1VBAllocator->bufferLocked());
		kvassert(!CLandscapeGlobals::CurrentFar1VBAllocator->reallocationOccurs());
	}
	else
	{
		kvassert(CLandscapeGlobals::CurrentFar0VBAllocator);
		kvassert(CLandscapeGlobals::CurrentFar0VBAllocator->bufferLocked());
		kvassert(!CLandscapeGlobals::CurrentFar0VBAllocator->reallocationOccurs());
	}
	if (!checkFill(alloc, alloc && alloc->bufferLocked(), alloc && alloc->reallocationOccurs()))
		return;
	const CTerrainFarVBInfo &info = far1 ? G::Far1BufferInfo : G::Far0BufferInfo;
	const sint32 id = far1 ? fv.Index1 : fv.Index0;
	if (id < 0 || uint32(id) >= info.NumVertices || !info.VertexPointer)
		return;
	uint8 *vertex = info.VertexPointer + size_t(id) * info.VertexSize;
	const CTerrainFarUvMapping &mapping = far1 ? patch.Far1Mapping : patch.Far0Mapping;
	const bool rotated = (patch.Flags & (far1 ? CTerrainPatch::Far1RotatedFlag : CTerrainPatch::Far0RotatedFlag)) != 0;
	const CUV uv0 = farUv(mapping, rotated, fv.Pc);
	const CUV uv1 = dlmUv(patch, fv.Pc);
	writeFloats(vertex + info.TexCoordOff0, {uv0.U, uv0.V});
	writeFloats(vertex + info.TexCoordOff1, {uv1.U, uv1.V});
	const CTerrainVertex &src = *fv.SourceVertex;
	// The buffer has one of two layouts. With geomorph info, the start position and the delta to
	// the end position are stored and the morph is left to the consumer of the vertex. Otherwise
	// the current position is stored, relative to PZBModelPosition, and computeCpuGeomorphAndAlpha
	// rewrites it later. The position sits at offset 0 in both.
	if (info.GeomInfoPointer)
	{
		writeVector(vertex, src.StartPos);
		writeFloats(vertex + info.GeomInfoOff, {G::RefineThresholdInverse * src.MaxSize, src.MaxNearLimit});
		writeVector(vertex + info.DeltaPosOff, src.EndPos - src.StartPos);
		// Only Far1 fades by distance, so only it carries the transition range that chooseFarLevel
		// computed.
		if (far1 && info.AlphaInfoPointer)
			writeFloats(vertex + info.AlphaInfoOff, {patch.TransitionSqrMin, patch.OOTransitionSqrDelta});
	}
	else
	{
		writeVector(vertex, src.Pos - G::PZBModelPosition);
		// White and fully opaque until computeCpuGeomorphAndAlpha puts the distance alpha into the
		// fourth byte.
		if (far1 && info.ColorPointer)
			std::memset(vertex + info.ColorOff, 255, 4);
	}
}

// The tile counterpart of fillFarVertex. Its three texture coordinates come ready from the near
// vertex, so the patch is not needed here.
void fillNearVertex(const CTerrainNearVertex &nv)
{
	CTerrainVBAllocator *alloc = G::CurrentTileVBAllocator;
	kvassert(CLandscapeGlobals::CurrentTileVBAllocator);
	kvassert(CLandscapeGlobals::CurrentTileVBAllocator->bufferLocked());
	kvassert(!CLandscapeGlobals::CurrentTileVBAllocator->reallocationOccurs());
	if (!checkFill(alloc, alloc && alloc->bufferLocked(), alloc && alloc->reallocationOccurs()))
		return;
	const CTerrainNearVBInfo &info = G::TileBufferInfo;
	if (nv.Index < 0 || uint32(nv.Index) >= info.NumVertices || !info.VertexPointer)
		return;
	uint8 *vertex = info.VertexPointer + size_t(nv.Index) * info.VertexSize;
	writeFloats(vertex + info.TexCoordOff0, {nv.TileUv.U, nv.TileUv.V});
	writeFloats(vertex + info.TexCoordOff1, {nv.LightmapUv.U, nv.LightmapUv.V});
	writeFloats(vertex + info.TexCoordOff2, {nv.DlmUv.U, nv.DlmUv.V});
	const CTerrainVertex &src = *nv.SourceVertex;
	// Same choice of layout as for far vertices, but without any alpha data.
	if (info.GeomInfoPointer)
	{
		writeVector(vertex, src.StartPos);
		writeFloats(vertex + info.GeomInfoOff, {G::RefineThresholdInverse * src.MaxSize, src.MaxNearLimit});
		writeVector(vertex + info.DeltaPosOff, src.EndPos - src.StartPos);
	}
	else
		writeVector(vertex, src.Pos - G::PZBModelPosition);
}

// A negative index means that the vertex holds no slot. One that already has a slot keeps it, so
// repeated calls do not allocate twice.
void allocateSlot(sint32 &index, CTerrainVBAllocator *alloc)
{
	if (index < 0 && alloc)
		index = sint32(alloc->allocateVertex());
}

// The index is reset even when there is no allocator to give the slot to, so a later allocateSlot
// starts afresh.
void deleteSlot(sint32 &index, CTerrainVBAllocator *alloc)
{
	if (index >= 0 && alloc)
		alloc->deleteVertex(uint32(index));
	index = -1;
}

// The pointer is taken by reference and cleared, so the same face vector cannot be returned twice
// through it.
void giveBack(CTerrainFaceVector *&fv, CTerrainFaceVectorManager &manager)
{
	if (fv)
		manager.returnFaceVector(fv);
	fv = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// One vertex

void CTerrainPatch::createFarVertexIfVisible(CTerrainFarVertex *farVertex)
{
	kvassertAs(farVertex, "pVert");
	if (!farVertex || RenderClipped)
		return;
	// A far vertex without an owner block belongs to the master block, which passes the visibility
	// tests whatever its own flags.
	const CTessBlock &block = farVertex->OwnerBlock ? *farVertex->OwnerBlock : MasterBlock;
	if (Far0Level > 0 && visibleFar0(block, MasterBlock))
		allocateSlot(farVertex->Index0, G::CurrentFar0VBAllocator);
	// Far0 and Far1 are tested separately, since a vertex can hold a slot in both layers during a
	// transition. A level of 0 or -1 allocates nothing.
	if (Far1Level > 0 && visibleFar1(block, MasterBlock))
		allocateSlot(farVertex->Index1, G::CurrentFar1VBAllocator);
}

// Repeats the tests of createFarVertexIfVisible, so that it fills the layers for which that method
// allocates. An allocator that is reallocating is passed over before fillFarVertex could assert on
// it.
void CTerrainPatch::fillFarVertexIfVisible(CTerrainFarVertex *farVertex)
{
	kvassertAs(farVertex, "pVert");
	if (!farVertex || RenderClipped)
		return;
	const CTessBlock &block = farVertex->OwnerBlock ? *farVertex->OwnerBlock : MasterBlock;
	if (Far0Level > 0 && visibleFar0(block, MasterBlock) && usable(G::CurrentFar0VBAllocator))
		fillFarVertex(*this, *farVertex, false);
	if (Far1Level > 0 && visibleFar1(block, MasterBlock) && usable(G::CurrentFar1VBAllocator))
		fillFarVertex(*this, *farVertex, true);
}

void CTerrainPatch::deleteFarVertexIfVisible(CTerrainFarVertex *farVertex)
{
	kvassertAs(farVertex, "pVert");
	if (!farVertex)
		return;
	// A vertex holds a slot exactly while its layer was visible when it was made: free what it holds.
	deleteSlot(farVertex->Index0, G::CurrentFar0VBAllocator);
	deleteSlot(farVertex->Index1, G::CurrentFar1VBAllocator);
}

void CTerrainPatch::createNearVertexIfVisible(CTerrainNearVertex *nearVertex)
{
	kvassertAs(nearVertex, "pVert");
	// Near vertices are drawn only while Far0Level is 0, the tile level. One without an owner
	// block gets no slot, as there is no block to test for visibility.
	if (!nearVertex || RenderClipped || Far0Level != 0 || !nearVertex->OwnerBlock)
		return;
	if (nearVertex->OwnerBlock->visibleFar0())
		allocateSlot(nearVertex->Index, G::CurrentTileVBAllocator);
}

void CTerrainPatch::fillNearVertexIfVisible(CTerrainNearVertex *nearVertex)
{
	kvassertAs(nearVertex, "pVert");
	if (!nearVertex || RenderClipped || Far0Level != 0 || !nearVertex->OwnerBlock)
		return;
	if (nearVertex->OwnerBlock->visibleFar0() && usable(G::CurrentTileVBAllocator))
		fillNearVertex(*nearVertex);
}

// Visibility and level are deliberately absent from the test: the index alone tells whether a slot
// is held, even after either has changed.
void CTerrainPatch::deleteNearVertexIfVisible(CTerrainNearVertex *nearVertex)
{
	kvassertAs(nearVertex, "pVert");
	if (nearVertex)
		deleteSlot(nearVertex->Index, G::CurrentTileVBAllocator);
}

// ---------------------------------------------------------------------------------------------------------------------
// Slot and index-array families

namespace
{

// Visits the master block first and then the tessellation blocks. The master is not an element of
// TessBlocks, so a plain loop over that array misses it.
template <class TFunc>
void forEachBlock(CTerrainPatch &patch, TFunc &&func)
{
	func(patch.MasterBlock);
	for (CTessBlock &block : patch.TessBlocks)
		func(block);
}

// Layer 0 is Far0, 1 is Far1 and 2 is the tile layer, here and in the functions below. Visibility
// is left to the callers.
void createBlockSlots(CTerrainPatch &patch, CTessBlock &block, uint layer)
{
	if (layer == 2)
	{
		for (CTerrainNearVertex *nv = block.NearVertexList.Root; nv; nv = nv->Next)
			allocateSlot(nv->Index, G::CurrentTileVBAllocator);
		return;
	}
	(void)patch;
	for (CTerrainFarVertex *fv = block.FarVertexList.Root; fv; fv = fv->Next)
		allocateSlot(layer == 0 ? fv->Index0 : fv->Index1,
		             layer == 0 ? G::CurrentFar0VBAllocator : G::CurrentFar1VBAllocator);
}

// Frees whatever slots the block's vertices hold, whether or not the block is visible. For a
// vertex without a slot it changes nothing.
void deleteBlockSlots(CTessBlock &block, uint layer)
{
	if (layer == 2)
	{
		for (CTerrainNearVertex *nv = block.NearVertexList.Root; nv; nv = nv->Next)
			deleteSlot(nv->Index, G::CurrentTileVBAllocator);
		return;
	}
	for (CTerrainFarVertex *fv = block.FarVertexList.Root; fv; fv = fv->Next)
		deleteSlot(layer == 0 ? fv->Index0 : fv->Index1,
		           layer == 0 ? G::CurrentFar0VBAllocator : G::CurrentFar1VBAllocator);
}

void fillBlockSlots(CTerrainPatch &patch, CTessBlock &block, uint layer)
{
	if (layer == 2)
	{
		if (!usable(G::CurrentTileVBAllocator))
			return;
		for (CTerrainNearVertex *nv = block.NearVertexList.Root; nv; nv = nv->Next)
			fillNearVertex(*nv);
		return;
	}
	// The allocator is tested once for the whole list; the checks on the single slot follow in
	// fillFarVertex.
	if (!usable(layer == 0 ? G::CurrentFar0VBAllocator : G::CurrentFar1VBAllocator))
		return;
	for (CTerrainFarVertex *fv = block.FarVertexList.Root; fv; fv = fv->Next)
		fillFarVertex(patch, *fv, layer == 1);
}

// Gives the old index arrays back before building new ones. The tile layer is skipped for the
// master block. Callers choose the layer from the patch's current levels, as nothing here looks at
// them.
void rebuildBlockVectors(CTessBlock &block, uint layer, CTerrainFaceVectorManager &manager, bool master)
{
	if (layer == 0)
	{
		giveBack(block.Far0FaceVector, manager);
		block.buildFar0Indices(manager);
	}
	else if (layer == 1)
	{
		giveBack(block.Far1FaceVector, manager);
		block.buildFar1Indices(manager);
	}
	else if (!master)
	{
		// The tile arrays hang on the materials, one per pass, and the array of materials may have
		// empty entries.
		for (CTerrainTileMaterial *tm : block.TileMaterials)
			if (tm)
				for (CTerrainFaceVector *&fv : tm->PassFaceVectors)
					giveBack(fv, manager);
		block.buildTileIndices(manager);
	}
}

void deleteBlockVectors(CTessBlock &block, uint layer, CTerrainFaceVectorManager &manager)
{
	if (layer == 0)
		giveBack(block.Far0FaceVector, manager);
	else if (layer == 1)
		giveBack(block.Far1FaceVector, manager);
	else
		for (CTerrainTileMaterial *tm : block.TileMaterials)
			if (tm)
				for (CTerrainFaceVector *&fv : tm->PassFaceVectors)
					giveBack(fv, manager);
}

// Tiles and Far0 share one visibility flag, as they replace each other; only Far1 has its own.
bool blockVisible(const CTessBlock &block, const CTessBlock &master, uint layer)
{
	return layer == 1 ? visibleFar1(block, master) : visibleFar0(block, master);
}

} // namespace

void CTerrainPatch::deleteRenderData()
{
	CTerrain *land = getLandscape();
	forEachBlock(*this,
	             [&](CTessBlock &block)
	             {
		             // All three layers are cleared whatever the current levels are, so nothing
		             // stays behind from a level that has just been left.
		             for (uint layer = 0; layer < 3; ++layer)
		             {
			             deleteBlockSlots(block, layer);
			             // The face vector manager belongs to the landscape. Without one only the
			             // vertex slots are released.
			             if (land)
				             deleteBlockVectors(block, layer, land->getFaceVectorManager());
		             }
	             });
}

void CTerrainPatch::createRenderData()
{
	CTerrain *land = getLandscape();
	if (!land)
		return;
	// The levels must be set before the call, as they select the layers: with Far0Level = 0 and
	// Far1Level = 1 the tiles and Far1 are built. With both at -1 nothing is.
	const bool layers[3] = {Far0Level > 0, Far1Level > 0, Far0Level == 0};
	forEachBlock(*this,
	             [&](CTessBlock &block)
	             {
		             const bool master = &block == &MasterBlock;
		             for (uint layer = 0; layer < 3; ++layer)
		             {
			             if (!layers[layer] || (layer == 2 && master))
				             continue;
			             // Only visible blocks take slots, while the index arrays below are
			             // rebuilt for hidden blocks as well.
			             if (blockVisible(block, MasterBlock, layer))
				             createBlockSlots(*this, block, layer);
			             rebuildBlockVectors(block, layer, land->getFaceVectorManager(), master);
		             }
	             });
}

// Writes vertices only and allocates nothing, so createRenderData has to come first; vertices
// still without a slot are skipped.
void CTerrainPatch::fillRenderData()
{
	const bool layers[3] = {Far0Level > 0, Far1Level > 0, Far0Level == 0};
	forEachBlock(*this,
	             [&](CTessBlock &block)
	             {
		             for (uint layer = 0; layer < 3; ++layer)
			             if (layers[layer] && blockVisible(block, MasterBlock, layer))
				             fillBlockSlots(*this, block, layer);
	             });
}

void CTerrainPatch::fillRenderDataIfVisible()
{
	if (!RenderClipped)
		fillRenderData();
}

// Acts only when the clip state has changed since the last call. Entering the view creates slots
// and then fills them, leaving it frees everything.
void CTerrainPatch::updateClipped()
{
	if (RenderClipped == PreviousRenderClipped)
		return;
	PreviousRenderClipped = RenderClipped;
	if (!RenderClipped)
	{
		createRenderData();
		fillRenderData();
		return;
	}
	deleteRenderData();
	// The block flags are brought in line with the slots just freed, since preRender compares the
	// old and new flags to decide what to create or delete.
	for (CTessBlock &block : TessBlocks)
		block.markClipped();
}

// Rewrites only the second texture coordinate of the far vertices that hold slots and leaves
// positions and indices as they are.
void CTerrainPatch::refillDlmUv()
{
	for (uint layer = 0; layer < 2; ++layer)
	{
		const sint level = layer == 0 ? Far0Level : Far1Level;
		CTerrainVBAllocator *alloc = layer == 0 ? G::CurrentFar0VBAllocator : G::CurrentFar1VBAllocator;
		if (level <= 0 || !usable(alloc))
			continue;
		const CTerrainFarVBInfo &info = layer == 0 ? G::Far0BufferInfo : G::Far1BufferInfo;
		forEachBlock(
		    *this,
		    [&](CTessBlock &block)
		    {
			    if (!blockVisible(block, MasterBlock, layer) || !info.VertexPointer)
				    return;
			    for (CTerrainFarVertex *fv = block.FarVertexList.Root; fv; fv = fv->Next)
			    {
				    const sint32 id = layer == 0 ? fv->Index0 : fv->Index1;
				    if (id < 0 || uint32(id) >= info.NumVertices)
					    continue;
				    const CUV uv = dlmUv(*this, fv->Pc);
				    writeFloats(info.VertexPointer + size_t(id) * info.VertexSize + info.TexCoordOff1, {uv.U, uv.V});
			    }
		    });
	}
}

// Rebuilds the index arrays of one block for the layers in use. The block must not be null. Tiles
// and Far0 exclude each other, Far1 can accompany either. A clipped patch is skipped, as
// updateClipped rebuilds its arrays when it comes back.
void CTerrainPatch::refreshBlockFaceVectors(CTessBlock *block)
{
	CTerrain *land = getLandscape();
	if (RenderClipped || !land)
		return;
	const bool master = block == &MasterBlock;
	if (Far0Level > 0)
		rebuildBlockVectors(*block, 0, land->getFaceVectorManager(), master);
	else if (Far0Level == 0 && !master)
		rebuildBlockVectors(*block, 2, land->getFaceVectorManager(), master);
	if (Far1Level > 0)
		rebuildBlockVectors(*block, 1, land->getFaceVectorManager(), master);
}

// ---------------------------------------------------------------------------------------------------------------------
// Far levels and the per-frame pass

void CTerrainPatch::chooseFarLevel(sint &newFar0, sint &newFar1)
{
	// The distance to the nearest point of the bounding sphere, negative when the refine centre is
	// inside it.
	const float d = (G::RefineCenter - BoundingSphere.Center).norm() - BoundingSphere.Radius;
	float g = 0.f;
	if (d < G::TileDistNear)
		newFar0 = 0, g = d - G::TileDistNear;
	else if (d < G::FarLevel1Distance)
		newFar0 = 1, g = d - G::FarLevel1Distance;
	else if (d < G::FarLevel2Distance)
		newFar0 = 2, g = d - G::FarLevel2Distance;
	else
		newFar0 = 3;
	// g is d minus the outer limit of the chosen level. Far1 is used when the far side of the
	// sphere, at d + 2 * Radius, gets within the transition distance of that limit. With a limit
	// of 50, a radius of 10 and a transition of 10, d = 25 gives -25 > -30 and starts the next
	// level, d = 15 gives -35 and does not. Level 3 has no next level.
	newFar1 = (newFar0 < 3 && g > -(2.f * BoundingSphere.Radius + G::FarTransitionDistance)) ? newFar0 + 1 : 0;
	// The new levels are only returned. The passes are switched here, so the caller must store
	// both levels afterwards or the next call would work from stale ones.
	if (newFar0 == Far0Level && newFar1 == Far1Level)
		return;

	kvassertAs(Far0Level <= 0 || Pass0.PatchRdrPass, "Far0<=0");
	kvassertAs(Far1Level <= 0 || Pass1.PatchRdrPass, "Far1<=0");

	// A layer that moves from Far1 to Far0, or back, keeps its picture and mapping: its pass is handed over, not
	// given back to the far textures.
	CTerrain *land = getLandscape();
	// Copies are needed because Pass0 is overwritten before the Far1 part below reads the old
	// values.
	const CTerrainPatchFarPass oldPass0 = Pass0;
	const CTerrainPatchFarPass oldPass1 = Pass1;
	const CTerrainFarUvMapping oldMapping0 = Far0Mapping;
	const CTerrainFarUvMapping oldMapping1 = Far1Mapping;
	const bool oldRotated0 = (Flags & Far0RotatedFlag) != 0;
	const bool oldRotated1 = (Flags & Far1RotatedFlag) != 0;
	// Moving away from levels (0, 1) to (1, 0) hands Pass1 to Pass0; moving back hands it the
	// other way. From (1, 2) to (2, 3), level 1 is released, level 2 handed over and level 3
	// acquired.
	const bool pass0HandedOver = Far0Level > 0 && newFar1 == Far0Level;
	const bool pass1HandedOver = Far1Level > 0 && newFar0 == Far1Level;
	auto setRotated = [&](uint8 flag, bool on) { Flags = uint8(on ? (Flags | flag) : (Flags & ~flag)); };
	auto giveBack = [&](CTerrainRenderPass *pass, sint level)
	{
		if (pass && land && level > 0)
			land->releaseFarRenderPass(this, pass, uint(level));
	};
	// The pass is cleared first, so without a landscape it stays empty. The landscape fills in the
	// mapping and reports whether the picture is rotated.
	auto acquire = [&](CTerrainPatchFarPass &pass, CTerrainFarUvMapping &mapping, uint8 flag, sint level)
	{
		pass = CTerrainPatchFarPass();
		bool rotated = false;
		if (land)
			pass.PatchRdrPass = land->acquireFarRenderPass(this, uint(level), mapping.UScale, mapping.VScale,
			                                               mapping.UBias, mapping.VBias, rotated);
		setRotated(flag, rotated);
	};

	if (newFar0 != Far0Level)
	{
		// A pass handed over is still in use by the other layer, so releasing it here would take
		// it away from there.
		if (!pass0HandedOver)
			giveBack(oldPass0.PatchRdrPass, Far0Level);
		if (newFar0 > 0)
		{
			if (pass1HandedOver)
			{
				Pass0 = oldPass1;
				Far0Mapping = oldMapping1;
				setRotated(Far0RotatedFlag, oldRotated1);
			}
			else
				acquire(Pass0, Far0Mapping, Far0RotatedFlag, newFar0);
		}
		else
			Pass0 = CTerrainPatchFarPass();
	}
	if (newFar1 != Far1Level)
	{
		if (!pass1HandedOver)
			giveBack(oldPass1.PatchRdrPass, Far1Level);
		if (newFar1 > 0)
		{
			if (pass0HandedOver)
			{
				kvassertAs(oldPass0.PatchRdrPass, "Pass1.PatchRdrPass");
				Pass1 = oldPass0;
				Far1Mapping = oldMapping0;
				setRotated(Far1RotatedFlag, oldRotated0);
			}
			else
				acquire(Pass1, Far1Mapping, Far1RotatedFlag, newFar1);
			// c is the outer limit of the level nearer than newFar1, the distance at which Far1
			// has to be fully in.
			float c = 0.f;
			switch (newFar1)
			{
			case 1: c = G::TileDistNear; break;
			case 2: c = G::FarLevel1Distance; break;
			case 3: c = G::FarLevel2Distance; break;
			default: kvstop; break;
			}
			// The fade works on squared distances and so needs no square root per vertex. For c =
			// 50 and a transition of 10 the minimum is 1600 and the factor 1/900, which maps 40
			// units to 0 and 50 to 1.
			const float m = c - G::FarTransitionDistance;
			TransitionSqrMin = m * m;
			OOTransitionSqrDelta = 1.f / (c * c - TransitionSqrMin);
		}
		else
			Pass1 = CTerrainPatchFarPass();
	}
}

// Returns the passes only; slots and index arrays are not touched.
void CTerrainPatch::releaseFarRenderPasses()
{
	CTerrain *land = getLandscape();
	if (land && Far0Level > 0 && Pass0.PatchRdrPass)
		land->releaseFarRenderPass(this, Pass0.PatchRdrPass, uint(Far0Level));
	if (land && Far1Level > 0 && Pass1.PatchRdrPass)
		land->releaseFarRenderPass(this, Pass1.PatchRdrPass, uint(Far1Level));
	Pass0 = CTerrainPatchFarPass();
	Pass1 = CTerrainPatchFarPass();
	// A level of -1 differs from any level chooseFarLevel can pick, so the next call acquires
	// passes again, and preRender then rebuilds all render data.
	Far0Level = -1;
	Far1Level = -1;
}

// Keeps levels and passes current for a clipped patch. No slots or arrays are built here, because
// updateClipped creates them for the stored levels once the patch is visible.
void CTerrainPatch::resetFarWhenClipped()
{
	if (!RenderClipped)
		return;
	sint newFar0 = 0;
	sint newFar1 = 0;
	chooseFarLevel(newFar0, newFar1);
	Far0Level = newFar0;
	Far1Level = newFar1;
}

void CTerrainPatch::preRender()
{
	CTerrain *land = getLandscape();
	if (!land)
		return;
	const sint oldFar0 = Far0Level;
	const sint oldFar1 = Far1Level;
	sint newFar0 = 0;
	sint newFar1 = 0;
	chooseFarLevel(newFar0, newFar1);

	// Switching between tiles and Far0 changes the vertex lists in use, and a negative level means
	// that nothing was chosen yet. Both cases rebuild everything. The levels are stored between
	// the two steps because createRenderData reads them.
	if (((oldFar0 == 0) != (newFar0 == 0)) || oldFar0 < 0 || oldFar1 < 0)
	{
		deleteRenderData();
		Far0Level = newFar0;
		Far1Level = newFar1;
		createRenderData();
		fillRenderData();
	}
	else
	{
		CTerrainFaceVectorManager &manager = land->getFaceVectorManager();
		// Far1 is dropped and built anew on any change of its level, including a change to 0.
		if (newFar1 != oldFar1)
			forEachBlock(*this,
			             [&](CTessBlock &block)
			             {
				             deleteBlockSlots(block, 1);
				             deleteBlockVectors(block, 1, manager);
			             });
		Far0Level = newFar0;
		Far1Level = newFar1;
		// Going from one far level to another keeps the slots and index arrays of Far0. Only the
		// texture mapping differs, so a refill is enough.
		if (newFar0 != oldFar0 && newFar0 > 0)
			forEachBlock(*this,
			             [&](CTessBlock &block)
			             {
				             if (visibleFar0(block, MasterBlock))
					             fillBlockSlots(*this, block, 0);
			             });
		if (newFar1 != oldFar1 && newFar1 > 0)
			forEachBlock(*this,
			             [&](CTessBlock &block)
			             {
				             if (visibleFar1(block, MasterBlock))
				             {
					             createBlockSlots(*this, block, 1);
					             fillBlockSlots(*this, block, 1);
				             }
				             // Hidden blocks get their index arrays too, as in createRenderData.
				             rebuildBlockVectors(block, 1, manager, &block == &MasterBlock);
			             });
	}

	// The render passes collect the patches to draw, together with the patch's face count. A layer
	// whose pass could not be acquired is left out.
	if (Far0Level > 0 && Pass0.PatchRdrPass)
		Pass0.PatchRdrPass->linkFar0Patch(this, uint32(NumRenderableFaces));
	if (Far1Level > 0 && Pass1.PatchRdrPass)
		Pass1.PatchRdrPass->linkFar1Patch(this, uint32(NumRenderableFaces));

	CTerrainFaceVectorManager &manager = land->getFaceVectorManager();
	for (CTessBlock &block : TessBlocks)
	{
		// The old flags must be read before clip() changes them. They describe the blocks that
		// hold slots at this point, as the code above allocated by the same flags.
		const bool wasFar0 = block.visibleFar0();
		const bool wasFar1 = block.visibleFar1();
		if (block.FaceList.size() != 0)
		{
			block.clearClipFlags();
			block.clip();
			// Only the step from tiles to level 1 is tested per block. The distances passed are
			// those of the Far1 fade for that level.
			if (Far0Level == 0 && Far1Level == 1)
				block.testFarTransition(G::RefineCenter, G::TileDistNear, G::FarTransitionDistance);
			if (Far0Level == 0 && block.visibleFar0())
				for (CTerrainTileMaterial *tm : block.TileMaterials)
					if (tm)
						for (uint p = 0; p < KV3D_TILE_PASSES; ++p)
							if (tm->Pass[p].PatchRdrPass)
								tm->Pass[p].PatchRdrPass->linkTileMaterialPass(&tm->Pass[p], p,
								                                               uint32(NumRenderableFaces));
		}
		else
			block.markClipped();

		// One row per layer: whether the current levels use it, and its visibility before and
		// after clipping. Tiles and Far0 read the same flag, but only one of them can be in use.
		const struct
		{
			bool used;
			uint layer;
			bool was;
			bool now;
		} layers[3] = {{Far0Level > 0, 0, wasFar0, block.visibleFar0()},
		               {Far0Level == 0, 2, wasFar0, block.visibleFar0()},
		               {Far1Level > 0, 1, wasFar1, block.visibleFar1()}};
		for (const auto &l : layers)
		{
			if (!l.used || l.was == l.now)
				continue;
			// A block that drops out of view gives up its slots but keeps its index arrays;
			// appendFar0 and appendFar1 skip it by its flag.
			if (!l.now)
				deleteBlockSlots(block, l.layer);
			else
			{
				// The slots have to exist before they can be filled, and the index arrays are
				// rebuilt last, after the new slots have been assigned.
				createBlockSlots(*this, block, l.layer);
				fillBlockSlots(*this, block, l.layer);
				rebuildBlockVectors(block, l.layer, manager, false);
			}
		}
	}
}

void CTerrainPatch::computeCpuGeomorphAndAlpha()
{
	if (RenderClipped)
		return;
	// All source vertices are moved first, since the writes below copy Pos. Near vertices get no
	// update of their own: their loop writes the Pos of the source vertex as it then stands.
	forEachBlock(*this,
	             [&](CTessBlock &block)
	             {
		             if (&block != &MasterBlock && block.Clipped)
			             return;
		             for (CTerrainFarVertex *fv = block.FarVertexList.Root; fv; fv = fv->Next)
			             fv->SourceVertex->updateGeomorph();
	             });

	// Overwrites only the position and returns the vertex, so that the Far1 loop can add its
	// alpha. Null means there is no slot to write to. The generic parameter lets far and near
	// buffers share the code.
	auto writePos = [](const auto &info, sint32 id, const CTerrainVertex &v) -> uint8 *
	{
		if (id < 0 || uint32(id) >= info.NumVertices || !info.VertexPointer)
			return nullptr;
		uint8 *vertex = info.VertexPointer + size_t(id) * info.VertexSize;
		writeVector(vertex, v.Pos - G::PZBModelPosition);
		return vertex;
	};
	if (Far0Level > 0 && usable(G::CurrentFar0VBAllocator))
		forEachBlock(*this,
		             [&](CTessBlock &block)
		             {
			             if (visibleFar0(block, MasterBlock))
				             for (CTerrainFarVertex *fv = block.FarVertexList.Root; fv; fv = fv->Next)
					             writePos(G::Far0BufferInfo, fv->Index0, *fv->SourceVertex);
		             });
	if (Far0Level == 0 && usable(G::CurrentTileVBAllocator))
		for (CTessBlock &block : TessBlocks)
			if (block.visibleFar0())
				for (CTerrainNearVertex *nv = block.NearVertexList.Root; nv; nv = nv->Next)
					writePos(G::TileBufferInfo, nv->Index, *nv->SourceVertex);
	if (Far1Level > 0 && usable(G::CurrentFar1VBAllocator))
		forEachBlock(*this,
		             [&](CTessBlock &block)
		             {
			             if (!visibleFar1(block, MasterBlock))
				             return;
			             for (CTerrainFarVertex *fv = block.FarVertexList.Root; fv; fv = fv->Next)
			             {
				             uint8 *vertex = writePos(G::Far1BufferInfo, fv->Index1, *fv->SourceVertex);
				             if (!vertex || !G::Far1BufferInfo.ColorPointer)
					             continue;
				             // Alpha rises with the squared distance from the refine centre. With
				             // a minimum of 1600 and a factor of 1/900, d2 = 2050 gives 0.5,
				             // stored as 127 because the conversion truncates. The clamp keeps
				             // vertices outside the range at 0 or 255.
				             const float d2 = (fv->SourceVertex->Pos - G::RefineCenter).sqrnorm();
				             const float f = std::clamp((d2 - TransitionSqrMin) * OOTransitionSqrDelta, 0.f, 1.f);
				             uint8 *color = vertex + G::Far1BufferInfo.ColorOff;
				             color[0] = color[1] = color[2] = 255;
				             color[3] = uint8(255.f * f);
			             }
		             });
}

// Adds the indices of every visible block, the master included, to the triangles being collected.
// The patch must be unclipped and have its Far0 pass. A block without an index array adds nothing.
void CTerrainPatch::appendFar0()
{
	kvassertAs(!RenderClipped && Pass0.PatchRdrPass, "!RenderClipped && Pass0.PatchRdrPass");
	if (RenderClipped || !Pass0.PatchRdrPass)
		return;
	forEachBlock(*this,
	             [&](CTessBlock &block)
	             {
		             if (visibleFar0(block, MasterBlock) && block.Far0FaceVector)
			             G::appendTriangles(block.Far0FaceVector->IndexStorage, block.Far0FaceVector->TrianglesAsked);
	             });
}

void CTerrainPatch::appendFar1()
{
	// clang-format off
	kvassert(!RenderClipped && Pass1.PatchRdrPass);
	// clang-format on
	if (RenderClipped || !Pass1.PatchRdrPass)
		return;
	forEachBlock(*this,
	             [&](CTessBlock &block)
	             {
		             // Far1 tests its own visibility flag, so during a transition a block can be
		             // drawn here, in the nearer layer, or in both.
		             if (visibleFar1(block, MasterBlock) && block.Far1FaceVector)
			             G::appendTriangles(block.Far1FaceVector->IndexStorage, block.Far1FaceVector->TrianglesAsked);
	             });
}

} // namespace KV3D
