// Drawing a mesh geometry: one instance, one skinned instance, and the blocks of the mesh block manager.

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/hierarchical_timer.h"
#include "kiv/misc/matrix.h"

#include <cmath>

namespace KV3D
{

namespace
{

CHierarchicalTimer renderNormalTimer("KV3D_MeshGeom_RenderNormal");
CHierarchicalTimer renderSkinnedTimer("KV3D_MeshGeom_RenderSkinned");

/// The viewer's position in world space, as the render traversal keeps it; without one, from the driver's view.
CVector viewerPosition(CScene *scene, IDriver *driver)
{
	if (scene && scene->getRenderTrav())
		return scene->getRenderTrav()->CamPos;
	// The view transform takes world space to camera space, so the position of its inverse is the
	// camera in the world. With no rotation and a view translation of (0, 0, -5), the result is
	// (0, 0, 5).
	return driver->getViewTransform().inverted().getPos();
}

} // namespace

// The branch follows _Skinned, not skinnedPath: render also comes here with a skinned geometry
// that has no skeleton, and passes false. The skinned branch hands the morpher the rest arrays
// that skinVertices reads, which is why renderSkinned calls this before it skins.
void CMeshGeom::applyMorphTargets(CMeshBaseInstance &instance, bool skinnedPath)
{
	const bool tangents = restPoseHasTangents();
	if (_Skinned)
	{
		_Morpher->bindBuffers(_VBufferUnmorphed, _VBuffer, _VertexBufferHard, tangents, &_RestPositions, &_RestNormals,
		                      tangents ? &_OriginalTGSpace : nullptr, skinnedPath);
		_Morpher->applyTargetsSkinned(instance.getMorphFactors());
	}
	else
	{
		_Morpher->bindBuffers(_VBufferUnmorphed, _VBuffer, _VertexBufferHard, tangents);
		_Morpher->applyTargets(instance.getMorphFactors());
	}
}

// Expects the vertex buffer to be active already and, when program is not null, its beginRender to
// have succeeded. The caller also calls endRender.
void CMeshGeom::drawPasses(IDriver *driver, CMeshBaseInstance &instance, IMeshVertexProgram *program,
                           uint32 renderFlags, float globalAlpha)
{
	const bool useGlobalAlpha = (renderFlags & UseGlobalAlpha) != 0;
	const bool noZWrite = (renderFlags & GlobalAlphaNoZWrite) != 0;
	// Clamping keeps the byte conversion in range: 1.5 becomes 1 and gives 255, -0.2 becomes 0. A
	// NaN ends up as 0 because std::fmax returns its other argument. 0.5 gives 127.5, which rounds
	// to the even 128.
	const float alpha = std::fmin(std::fmax(globalAlpha, 0.f), 1.f);
	// Rounded as every float the engine turns into an integer outside a fast-floor bracket: halves go to even.
	const uint8 alphaByte = uint8(std::nearbyint(alpha * 255.f));
	for (CMeshMatrixBlock &block : _MatrixBlocks)
		for (CRenderPass &pass : block.RenderPasses)
		{
			// An instance may carry fewer materials than the passes refer to; such a pass is
			// skipped instead of indexing past the end.
			if (pass.MaterialId >= instance.Materials.size())
				continue;
			CMaterial &material = instance.Materials[pass.MaterialId];
			const uint32 kind = material.getBlend() ? DrawTransparentMaterials : DrawOpaqueMaterials;
			if (!(renderFlags & kind))
				continue;
			// The material belongs to the instance, so this setup is paired with the restore after
			// the draw; a new early exit between the two would leave the material altered.
			if (useGlobalAlpha)
				setupGlobalAlpha(material, driver, globalAlpha, alphaByte, noZWrite);
			if (program)
			{
				if (_VertexBufferHard)
					program->prepareMaterialHardVB(material, driver, instance.getOwnerScene(), _VertexBufferHard);
				else
					program->prepareMaterialVB(material, driver, instance.getOwnerScene(), _VBuffer);
			}
			driver->renderPrimitives(pass.Primitives, material);
			if (useGlobalAlpha)
				restoreGlobalAlpha(material, driver, noZWrite);
		}
}

void CMeshGeom::render(IDriver *drv, CTransformShape *trans, float, uint32 renderFlags, float globalAlpha)
{
	CHierarchicalTimerGuard timer(renderNormalTimer);
	kvassert(drv);
	CMeshBaseInstance *mi = dynamic_cast<CMeshBaseInstance *>(trans);
	if (!drv || !mi)
		return;

	refreshHardBuffer(drv);
	CSkeletonModel *skeleton = mi->getSkeletonModel();
	kvassertAs(!(_Skinned && mi->isSkinned() && skeleton), "!(_Skinned && mi->isSkinned() && skeleton)");

	if (_Morpher->hasBlendShapes())
		applyMorphTargets(*mi, false);
	drv->setModelMatrix(mi->getWorldMatrix());
	// An earlier renderSkinned leaves deformed vertices in _VBuffer and clears the flag. Drawing
	// without a skeleton needs the rest pose back first.
	if (_Skinned && !_RestPoseInBuffer)
		restoreRestPose();

	IMeshVertexProgram *program = nullptr;
	// When beginRender returns false, program stays null: the passes are still drawn, without
	// per-material preparation, and endRender is not called.
	if (_VertexProgram && _VertexProgram->beginRender(drv, mi->getOwnerScene(), mi, mi->getWorldMatrix().inverted(),
	                                                  viewerPosition(mi->getOwnerScene(), drv)))
		program = _VertexProgram;

	if (_VertexBufferHard)
		drv->activateVertexBufferHard(_VertexBufferHard);
	else
		drv->activateVertexBuffer(_VBuffer);

	// The pass choice reads only the two draw bits; the opaque-pass bit is the shape's.
	drawPasses(drv, *mi, program, renderFlags & ~OpaquePass, globalAlpha);
	if (program)
		program->endRender(drv);
}

// Morphs, then skins on the CPU, then draws both opaque and blended passes at full alpha. Block
// matrix ids must already be skeleton bone ids, so bindBonesToSkeleton has to come first. Unlike
// render, it sets no model matrix itself.
void CMeshGeom::renderSkinned(CTransformShape *trans, float)
{
	CHierarchicalTimerGuard timer(renderSkinnedTimer);
	CMeshBaseInstance *mi = dynamic_cast<CMeshBaseInstance *>(trans);
	// A failed cast gives a null scene and so a null driver, so the single driver test below also
	// protects later uses of mi.
	CScene *scene = mi ? mi->getOwnerScene() : nullptr;
	IDriver *drv = scene ? scene->getDriver() : nullptr;
	kvassert(drv);
	if (!drv)
		return;

	refreshHardBuffer(drv);
	CSkeletonModel *skeleton = mi->getSkeletonModel();
	kvassertAs(_Skinned && mi->isSkinned() && skeleton, "_Skinned && mi->isSkinned() && skeleton");
	if (!_Skinned || !skeleton)
		return;

	if (_Morpher->hasBlendShapes())
		applyMorphTargets(*mi, true);
	skinVertices(skeleton);

	IMeshVertexProgram *program = nullptr;
	if (_VertexProgram &&
	    _VertexProgram->beginRender(drv, scene, mi, mi->getWorldMatrix().inverted(), viewerPosition(scene, drv)))
		program = _VertexProgram;
	if (_VertexBufferHard)
		drv->activateVertexBufferHard(_VertexBufferHard);
	else
		drv->activateVertexBuffer(_VBuffer);
	drawPasses(drv, *mi, program, DrawOpaqueMaterials | DrawTransparentMaterials, 1.f);
	if (program)
		program->endRender(drv);
}

void CMeshGeom::beginBlock(CMeshBlockRenderContext &context)
{
	// Heap drawing uses HeapPrimitives in renderBlockPass, so this geometry's own buffer is
	// neither refreshed nor activated.
	if (context.ThroughHeap)
		return;
	refreshHardBuffer(context.TargetDriver);
	if (_VertexBufferHard)
		context.TargetDriver->activateVertexBufferHard(_VertexBufferHard);
	else
		context.TargetDriver->activateVertexBuffer(_VBuffer);
}

// Called for an instance before its passes, since renderBlockPass sets neither matrix nor lights.
void CMeshGeom::activateBlockInstance(CMeshBlockRenderContext &context, CMeshBaseInstance *instance, float)
{
	context.TargetDriver->setModelMatrix(instance->getWorldMatrix());
	if (context.RenderTraversal)
		instance->changeLightSetup(context.RenderTraversal);
}

void CMeshGeom::renderBlockPass(CMeshBlockRenderContext &context, CMeshBaseInstance *instance, float, uint32 pass)
{
	// Block drawing covers the first matrix block only; pass indexes its passes, and an index past
	// the end draws nothing.
	if (_MatrixBlocks.empty() || pass >= _MatrixBlocks[0].RenderPasses.size())
		return;
	CRenderPass &renderPass = _MatrixBlocks[0].RenderPasses[pass];
	if (renderPass.MaterialId >= instance->Materials.size())
		return;
	CMaterial &material = instance->Materials[renderPass.MaterialId];
	// Blended materials are left out here, while drawPasses draws them when
	// DrawTransparentMaterials is set.
	if (material.getBlend())
		return;
	context.TargetDriver->renderPrimitives(context.ThroughHeap ? renderPass.HeapPrimitives : renderPass.Primitives,
	                                       material);
}

} // namespace KV3D
