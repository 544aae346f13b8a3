// Drawing a progressive geometry skinned on a skeleton: on its own, or grouped with other skins in one shared
// vertex array, where each skin first writes its skinned LOD and then draws its triangles shifted to where its
// vertices landed.

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/3d/mesh/mesh_mrm_geom.h"
#include "kiv/3d/mesh/mesh_mrm_instance.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_copy.h"
#include "kiv/misc/hierarchical_timer.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/processor_info.h"

#include <algorithm>

namespace KV3D
{

namespace
{

CHierarchicalTimer renderSkinnedTimer("KV3D_MeshMRMGeom_RenderSkinned");

// Triangle indices are prefetched this far before each draw.
constexpr uint32 IndexPrefetchBytes = 4096;

// Prefers the driver of the render traversal and falls back to the scene's own. Returns null for
// an instance without a scene, so callers have to check.
IDriver *renderDriver(const CMeshBaseInstance *mi)
{
	CScene *scene = mi->getOwnerScene();
	if (!scene)
		return nullptr;
	if (CRenderTrav *trav = scene->getRenderTrav(); trav && trav->getDriver())
		return trav->getDriver();
	return scene->getDriver();
}

CVector viewerPosition(CScene *scene)
{
	return scene && scene->getRenderTrav() ? scene->getRenderTrav()->CamPos : CVector::Null;
}

/// The lines or quads of a pass with every index moved by baseVertex.
template <uint32 N>
void shiftInto(const CPrimitiveList<N> &from, uint32 baseVertex, uint32 *to)
{
	// `to` must have room for getNum() * N indices; the caller sizes the block first. With a
	// baseVertex of 1200, a line (7, 9) becomes (1207, 1209).
	const uint32 *src = from.data();
	for (size_t i = 0; i < size_t(from.getNum()) * N; ++i)
		to[i] = src[i] + baseVertex;
}

} // namespace

// Hands the morpher the same source arrays that the skinning loops read, so morphing has to come
// before skinning within a frame.
void CMeshMRMGeom::bindMorpherSkinned(bool tangents, bool skinRenderPath)
{
	_Morpher->bindBuffers(_VBufferMorphSource, _VBufferFinal, nullptr, tangents, &_SkinSourcePositions,
	                      &_SkinSourceNormals, tangents ? &_OriginalTGSpace : nullptr, skinRenderPath);
}

// Draws one skin on its own. The steps build on each other: morphing feeds the skin sources, the
// raw cache is brought up to date or dropped, skinning writes the final buffer, geomorphs are
// blended, and then the passes are drawn.
void CMeshMRMGeom::renderSkinned(CTransformShape *trans, float detail)
{
	if (_Lods.empty() || _NumLodsLoaded == 0)
		return;
	CMeshMRMInstance *mi = dynamic_cast<CMeshMRMInstance *>(trans);
	IDriver *drv = mi ? renderDriver(mi) : nullptr;
	kvassert(drv);
	if (!drv)
		return;

	float blend = 0.f;
	const uint32 lodIndex = selectLod(detail, blend);
	CMRMLod &lod = _Lods[lodIndex];
	if (lod.RenderPasses.empty())
		return;
	CSkeletonModel *skeleton = mi->getSkeletonModel();
	kvassertAs(_Skinned && mi->isSkinned() && skeleton, "_Skinned && mi->isSkinned() && skeleton");
	if (!_Skinned || !skeleton)
		return;
	const bool useNormal = (_VBufferFinal.getVertexFormat() & CVertexBuffer::NormalFlag) != 0;
	const bool useTangentSpace = usesTangentSpace();

	CHierarchicalTimerGuard timer(renderSkinnedTimer);
	// The flattened records hold a position and a normal, so they serve neither a skin without
	// normals nor one with tangents.
	bool rawSkinEnabled = useNormal && !useTangentSpace;
	if (_Morpher->hasBlendShapes())
	{
		bindMorpherSkinned(useTangentSpace, true);
		_Morpher->applyTargetsSkinned(mi->getMorphFactors());
		// Morph factors may change the sources from frame to frame while the records would keep
		// old copies. Disabling them makes updateRawSkinNormal drop the cache, and the choice
		// below then falls through to the loops that read the sources directly.
		rawSkinEnabled = false;
	}
	updateRawSkinNormal(rawSkinEnabled, mi, sint32(lodIndex));

	// Positions alone have no SSE loop, so this case is settled before the processor is asked.
	if (!useNormal)
		applySkin(lod, skeleton);
	else if (CProcessorInfo::hasSSE())
	{
		if (useTangentSpace)
			applySkinWithTangentSpaceSSE(lod, skeleton, tangentSet());
		else if (CRawSkinNormalCache *cache = mi->getRawSkinCache())
			applyRawSkinWithNormalSSE(lod, *cache, skeleton);
		else
			applySkinWithNormalSSE(lod, skeleton);
	}
	else
	{
		if (useTangentSpace)
			applySkinWithTangentSpace(lod, skeleton, tangentSet());
		else if (CRawSkinNormalCache *cache = mi->getRawSkinCache())
			applyRawSkinWithNormal(lod, *cache, skeleton);
		else
			applySkinWithNormal(lod, skeleton);
	}
	markSkinned();
	if (lodIndex > 0)
		blendGeomorphsToHardware(lod.Geomorphs, blend, nullptr);

	CScene *scene = mi->getOwnerScene();
	IMeshVertexProgram *program = nullptr;
	// The program counts as active only if beginRender accepted it. Otherwise the passes are drawn
	// without it and endRender is not called.
	if (_VertexProgram &&
	    _VertexProgram->beginRender(drv, scene, mi, mi->getWorldMatrix().inverted(), viewerPosition(scene)))
		program = _VertexProgram;
	drv->activateVertexBuffer(_VBufferFinal);
	for (CMRMRenderPass &pass : lod.RenderPasses)
	{
		// A pass whose material the instance does not have is skipped, not drawn with another one.
		if (pass.MaterialId >= mi->Materials.size())
			continue;
		CMaterial &material = mi->Materials[pass.MaterialId];
		if (program)
			program->prepareMaterialVB(material, drv, scene, _VBufferFinal);
		drv->renderPrimitives(pass.Primitives, material);
	}
	if (program)
		program->endRender(drv);
}

// Skins the selected LOD into the shared array at dest, where this skin's vertex 0 goes. Returns
// the number of vertices taken, 0 when there is nothing to draw, or GroupRoomTooSmall. Tangents
// are not skinned on this path.
uint32 CMeshMRMGeom::skinIntoGroup(CMeshMRMInstance *mi, float detail, uint32 freeVertices, uint8 *dest)
{
	IDriver *drv = renderDriver(mi);
	kvassert(drv);
	if (_Lods.empty() || _NumLodsLoaded == 0)
		return 0;

	float blend = 0.f;
	const uint32 lodIndex = selectLod(detail, blend);
	// Remembered for renderGroupPrimitives, which gets no detail value and must draw the LOD whose
	// vertices were written. It belongs to the geometry and not to the instance, so the latest
	// call decides.
	_SkinGroupLod = uint8(lodIndex);
	CMRMLod &lod = _Lods[lodIndex];
	if (lod.RenderPasses.empty())
		return 0;
	// Tested before any skinning, so a refusal leaves dest untouched. An exact fit passes: 300
	// vertices go into 300 free ones but not into 299.
	if (lod.NumVertices > freeVertices)
		return GroupRoomTooSmall;

	CSkeletonModel *skeleton = mi->getSkeletonModel();
	const bool useNormal = (_VBufferFinal.getVertexFormat() & CVertexBuffer::NormalFlag) != 0;
	kvassertAs(_Skinned && mi->isSkinned() && skeleton, "_Skinned && mi->isSkinned() && skeleton");
	kvassert(useNormal);
	if (!_Skinned || !skeleton || !useNormal)
		return 0;

	CHierarchicalTimerGuard timer(renderSkinnedTimer);
	bool rawSkinEnabled = true;
	if (_Morpher->hasBlendShapes())
	{
		bindMorpherSkinned(false, true);
		_Morpher->applyTargetsSkinned(mi->getMorphFactors());
		rawSkinEnabled = false;
	}
	updateRawSkinNormal(rawSkinEnabled, mi, sint32(lodIndex));
	CRawSkinNormalCache *cache = mi->getRawSkinCache();
	if (CProcessorInfo::hasSSE())
	{
		if (cache)
			applyRawSkinWithNormalSSE(lod, *cache, skeleton);
		else
			applySkinWithNormalSSE(lod, skeleton);
	}
	else
	{
		if (cache)
			applyRawSkinWithNormal(lod, *cache, skeleton);
		else
			applySkinWithNormal(lod, skeleton);
	}

	// The loops write to the final buffer, and the result is copied from there to dest. This
	// precedes the geomorph blend, which gets dest as its target.
	copySkinnedRanges(lod, dest);
	markSkinned();
	if (lodIndex > 0)
		blendGeomorphs(lod.Geomorphs, blend, dest);
	return lod.NumVertices;
}

// Draws what skinIntoGroup wrote, with baseVertex being the place of the skin's vertex 0 in the
// shared array. It activates no vertex buffer itself, so the shared one must already be active.
void CMeshMRMGeom::renderGroupPrimitives(CMeshMRMInstance *mi, uint32 baseVertex)
{
	IDriver *drv = renderDriver(mi);
	kvassert(drv);
	if (!drv || _SkinGroupLod >= _Lods.size())
		return;
	CHierarchicalTimerGuard timer(renderSkinnedTimer);

	const uint32 lodIndex = _SkinGroupLod;
	refreshShiftedTriangleCache(mi, lodIndex, baseVertex);
	CShiftedTriangleCache *cache = mi->getShiftedTriangleCache();
	kvassert(mi->_ShiftedTriangleCache);
	if (!cache)
		return;
	CMRMLod &lod = _Lods[lodIndex];

	if (cache->HasLinesOrQuads)
	{
		// One block for every such draw of the program: lines and quads are rare, and drawn on the rendering
		// thread only.
		static CRenderPrimitiveBlock shiftedBlock;
		for (CMRMRenderPass &pass : lod.RenderPasses)
		{
			// The block is reused from pass to pass, so both counts are reset. Without this, a
			// pass that has no lines would draw those of the pass before it.
			shiftedBlock.setNumLines(0);
			shiftedBlock.setNumQuads(0);
			if (const uint32 lines = pass.Primitives.getNumLines())
			{
				shiftedBlock.setNumLines(lines);
				shiftInto(pass.Primitives.lines(), baseVertex, shiftedBlock.getLineData());
			}
			if (const uint32 quads = pass.Primitives.getNumQuads())
			{
				shiftedBlock.setNumQuads(quads);
				shiftInto(pass.Primitives.quads(), baseVertex, shiftedBlock.getQuadData());
			}
			if (pass.MaterialId < mi->Materials.size())
				drv->renderPrimitives(shiftedBlock, mi->Materials[pass.MaterialId]);
		}
	}

	for (uint32 i = 0; i < lod.RenderPasses.size() && i < cache->Passes.size(); ++i)
	{
		const CMRMRenderPass &pass = lod.RenderPasses[i];
		if (pass.MaterialId >= mi->Materials.size())
			continue;
		const CShiftedTriangleCache::CPass &shifted = cache->Passes[i];
		// A triangle takes three 4-byte indices, or 12 bytes. So 341 triangles prefetch 4092
		// bytes, while 342 would need 4104 and are capped at 4096.
		CFastCopy::prefetch(shifted.Indices, std::min(shifted.NumTriangles * 12, IndexPrefetchBytes));
		drv->renderTriangles(mi->Materials[pass.MaterialId], shifted.Indices, shifted.NumTriangles);
	}
}

// Keeps the shifted indices for as long as the data, the LOD and the place in the shared array
// stay the same; a change in any of them rebuilds the whole cache. Only triangles are stored,
// while lines and quads are shifted again at each draw.
void CMeshMRMGeom::refreshShiftedTriangleCache(CMeshMRMInstance *mi, uint32 lodIndex, uint32 baseVertex)
{
	const CShiftedTriangleCache *old = mi->getShiftedTriangleCache();
	if (old && (old->DataStamp != _DataStamp || old->LodId != lodIndex || old->BaseVertex != baseVertex))
		mi->clearShiftedTriangleCache();
	if (mi->getShiftedTriangleCache())
		return;

	CShiftedTriangleCache &cache = mi->makeShiftedTriangleCache();
	cache.DataStamp = _DataStamp;
	cache.LodId = lodIndex;
	cache.BaseVertex = baseVertex;
	cache.HasLinesOrQuads = false;
	const CMRMLod &lod = _Lods[lodIndex];
	cache.Passes.resize(uint32(lod.RenderPasses.size()));
	uint32 total = 0;
	for (uint32 i = 0; i < lod.RenderPasses.size(); ++i)
	{
		const CRenderPrimitiveBlock &p = lod.RenderPasses[i].Primitives;
		cache.Passes[i].NumTriangles = p.getNumTriangles();
		total += p.getNumTriangles();
		if (p.getNumQuads() > 0 || p.getNumLines() > 0)
			cache.HasLinesOrQuads = true;
	}
	// Sized once for all passes before any pointer into it is taken. Each pass keeps a raw
	// pointer, which a later resize could leave dangling.
	cache.Indices.resize(3 * total);
	uint32 first = 0;
	for (uint32 i = 0; i < lod.RenderPasses.size(); ++i)
	{
		const CRenderPrimitiveBlock &p = lod.RenderPasses[i].Primitives;
		// The passes lie one after another. With 10 and 6 triangles the array holds 48 indices,
		// and the second pass starts at index 30.
		uint32 *dst = cache.Indices.getPtr() + 3 * first;
		cache.Passes[i].Indices = dst;
		const uint32 *src = p.getTriangleData();
		for (uint32 j = 0; j < 3 * p.getNumTriangles(); ++j)
			dst[j] = src[j] + baseVertex;
		first += p.getNumTriangles();
	}
}

} // namespace KV3D
