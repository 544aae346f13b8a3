// Drawing a progressive geometry that is not skinned on a skeleton, the geomorph blend that hides the step between
// two LODs, and the driver copy of the vertex buffer.

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/3d/mesh/mesh_mrm_geom.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/hierarchical_timer.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/rgba.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KV3D
{

namespace
{

CHierarchicalTimer renderNormalTimer("KV3D_MeshMRMGeom_RenderNormal");

/// The viewer position that vertex programs are given: the render traversal's camera.
CVector viewerPosition(CScene *scene, IDriver *driver)
{
	if (scene && scene->getRenderTrav())
		return scene->getRenderTrav()->CamPos;
	// With no traversal the camera is found from the driver: the inverse of the view matrix has
	// the viewer's world position as its translation.
	return driver->getViewTransform().inverted().getPos();
}

/// A run of floats of one value inside a vertex.
struct CFloatRun
{
	// Offset is in bytes from the start of the vertex, Count in floats.
	uint32 Offset = 0;
	uint32 Count = 0;
};

// Computes a * fine + a1 * coarse for at most 4 floats, the size of the local arrays. Both inputs
// are read in full before the result is written, so dest may overlap them.
void blendFloats(const uint8 *fine, const uint8 *coarse, uint8 *dest, uint32 count, float a, float a1)
{
	float f[4], c[4], d[4];
	std::memcpy(f, fine, count * sizeof(float));
	std::memcpy(c, coarse, count * sizeof(float));
	for (uint32 i = 0; i < count; ++i)
		d[i] = a * f[i] + a1 * c[i];
	std::memcpy(dest, d, count * sizeof(float));
}

} // namespace

bool CMeshMRMGeom::usesTangentSpace() const
{
	return _VertexProgram && _VertexProgram->requiresTangentSpace();
}

uint32 CMeshMRMGeom::tangentSet() const
{
	// Tangents live in texture set 1, where the tangent-space build puts them.
	return CMeshMorpher::TangentSet;
}

// Draws the one LOD that the triangle budget allows. The vertex data is prepared in a fixed order:
// driver buffer, morph targets, skin sources, then geomorphs, each step working on what the former
// left. Drawing from the driver buffer or from _VBufferFinal is decided once, by whether
// refreshHardwareBuffer left a buffer.
void CMeshMRMGeom::render(IDriver *drv, CTransformShape *trans, float polygonCount, uint32 renderFlags,
                          float globalAlpha)
{
	kvassert(drv);
	if (!drv || _Lods.empty() || _NumLodsLoaded == 0)
		return;
	CMeshBaseInstance *mi = dynamic_cast<CMeshBaseInstance *>(trans);
	if (!mi)
		return;

	float blend = 0.f;
	const uint32 lodIndex = selectLod(_LevelDetail.getLevelFromFaceCount(polygonCount), blend);
	CMRMLod &lod = _Lods[lodIndex];
	if (lod.RenderPasses.empty())
		return;

	// Must precede the morph and the geomorph blend, since both are handed this buffer to write
	// to.
	refreshHardwareBuffer(drv, _VBufferFinal.getNumVertices());
	IVertexBufferHard *hard = _VBHard;
	CSkeletonModel *skeleton = mi->getSkeletonModel();
	// A skinned mesh bound to a skeleton must not be drawn through this method.
	kvassertAs(!(_Skinned && mi->isSkinned() && skeleton), "!(_Skinned && mi->isSkinned() && skeleton)");
	const bool tangents = usesTangentSpace();

	CHierarchicalTimerGuard timer(renderNormalTimer);
	if (_Morpher->hasBlendShapes())
	{
		if (_Skinned)
		{
			// The final false lets the morpher copy changed vertices to the driver buffer, which
			// it otherwise leaves out for a skinned morph.
			_Morpher->bindBuffers(_VBufferMorphSource, _VBufferFinal, hard, tangents, &_SkinSourcePositions,
			                      &_SkinSourceNormals, tangents ? &_OriginalTGSpace : nullptr, false);
			_Morpher->applyTargetsSkinned(mi->getMorphFactors());
		}
		else
		{
			_Morpher->bindBuffers(_VBufferMorphSource, _VBufferFinal, hard, tangents);
			_Morpher->applyTargets(mi->getMorphFactors());
		}
	}
	// Placed after the morph, which may just have changed the skin source arrays.
	if (_Skinned && !lod.SkinRestored)
		restoreLodSkinSources(lod, hard);

	drv->setModelMatrix(mi->getWorldMatrix());
	// LOD 0 has no coarser neighbour to blend with. For the others the blend reads _VBufferFinal,
	// so it has to see the morphed vertices.
	if (lodIndex > 0)
		blendGeomorphsToHardware(lod.Geomorphs, blend, hard);

	// Blended normals and scaled world matrices give normals that are not of unit length. The
	// driver's former setting is put back at the end.
	const bool wasNormalized = drv->isNormalizationForced();
	drv->forceNormalize(true);
	CScene *scene = mi->getOwnerScene();
	IMeshVertexProgram *program = nullptr;
	// A program that declines in beginRender stays null here, so it prepares no material and gets
	// no endRender, and the passes are drawn without it.
	if (_VertexProgram &&
	    _VertexProgram->beginRender(drv, scene, mi, mi->getWorldMatrix().inverted(), viewerPosition(scene, drv)))
		program = _VertexProgram;
	if (hard)
		drv->activateVertexBufferHard(hard);
	else
		drv->activateVertexBuffer(_VBufferFinal);

	const bool useGlobalAlpha = (renderFlags & UseGlobalAlpha) != 0;
	const bool noZWrite = (renderFlags & GlobalAlphaNoZWrite) != 0;
	// Rounded as every float the engine turns into an integer outside a fast-floor bracket: halves go to even.
	const uint8 alphaByte = uint8(std::nearbyint(std::clamp(globalAlpha, 0.f, 1.f) * 255.f));
	for (CMRMRenderPass &pass : lod.RenderPasses)
	{
		// Materials come from the instance, whose list may be shorter than the one the passes were
		// built for.
		if (pass.MaterialId >= mi->Materials.size())
			continue;
		CMaterial &material = mi->Materials[pass.MaterialId];
		// A blended material is drawn only in the transparent pass and any other only in the
		// opaque pass, so calling render once for each draws no pass twice.
		const uint32 kind = material.getBlend() ? DrawTransparentMaterials : DrawOpaqueMaterials;
		if (!(renderFlags & kind))
			continue;
		// The global alpha is applied to the instance's own material, so it is undone right after
		// the draw, before the material is used again.
		if (useGlobalAlpha)
			CMeshGeom::setupGlobalAlpha(material, drv, globalAlpha, alphaByte, noZWrite);
		if (program)
		{
			if (hard)
				program->prepareMaterialHardVB(material, drv, scene, hard);
			else
				program->prepareMaterialVB(material, drv, scene, _VBufferFinal);
		}
		drv->renderPrimitives(pass.Primitives, material);
		if (useGlobalAlpha)
			CMeshGeom::restoreGlobalAlpha(material, drv, noZWrite);
	}
	if (program)
		program->endRender(drv);
	drv->forceNormalize(wasNormalized);
}

// Handles vertices of exactly 8 floats: 3 for position, 3 for normal and 2 for UV. At blend 0.25,
// a fine x of 8 and a coarse x of 4 give 0.25 * 8 + 0.75 * 4 = 5.
void CMeshMRMGeom::blendGeomorphsPosNormalUV0(const std::vector<CMRMGeomorph> &geomorphs, const uint8 *source,
                                              uint8 *dest, uint32 vertexSize, float blend, float blendInverse)
{
	for (size_t k = 0; k < geomorphs.size(); ++k)
	{
		float fine[8], coarse[8], out[8];
		std::memcpy(fine, source + size_t(geomorphs[k].FineVertex) * vertexSize, sizeof(fine));
		std::memcpy(coarse, source + size_t(geomorphs[k].CoarseVertex) * vertexSize, sizeof(coarse));
		for (uint32 i = 0; i < 8; ++i)
			out[i] = blend * fine[i] + blendInverse * coarse[i];
		std::memcpy(dest + k * vertexSize, out, sizeof(out));
	}
}

// Writes the blend of pair k to vertex k, so the first geomorphs.size() vertices are output slots
// that the LOD's primitives can index. When source and dest are the same buffer, the fine and
// coarse vertices have to lie past those slots, or a later blend would read earlier results.
void CMeshMRMGeom::blendGeomorphs(const std::vector<CMRMGeomorph> &geomorphs, float blend, uint8 *dest)
{
	if (geomorphs.empty())
		return;
	const float a = std::clamp(blend, 0.f, 1.f);
	const float a1 = 1.f - a;
	// The blend in 256ths, for the colours: 0.25 gives 64, and the colour blend below is handed
	// 256 - 64 = 192.
	const uint32 u = std::min<uint32>(uint32(a * 256.f), 256);

	const uint16 flags = _VBufferFinal.getVertexFormat();
	kvassertAs(flags & CVertexBuffer::PositionFlag, "flags & CVertexBuffer::PositionFlag");
	const uint8 *source = static_cast<const uint8 *>(_VBufferFinal.getPositionPointer(0));
	// A null dest means blending in place, inside _VBufferFinal.
	if (!dest)
		dest = static_cast<uint8 *>(_VBufferFinal.getPositionPointer(0));
	const uint32 vertexSize = _VBufferFinal.getVertexSize();

	// The flags alone do not tell how many floats UV0 has, so its type is tested too before the
	// vertex is treated as 8 floats.
	if (flags == (CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag) &&
	    _VBufferFinal.getValueType(CVertexBuffer::TexCoord0) == CVertexBuffer::Float2)
	{
		kvassertAs(vertexSize == 32, "vertexSize==32");
		if (vertexSize == 32)
			blendGeomorphsPosNormalUV0(geomorphs, source, dest, vertexSize, a, a1);
		return;
	}

	// Every float value the layout holds, then the colours, which blend by bytes.
	CFloatRun runs[2 + CVertexBuffer::MaxStage];
	// The array has room for position, normal and one run per texture stage, the most that can be
	// added below.
	uint32 numRuns = 0;
	runs[numRuns++] = {_VBufferFinal.getValueOffset(CVertexBuffer::Position), 3};
	if (flags & CVertexBuffer::NormalFlag)
		runs[numRuns++] = {_VBufferFinal.getNormalOffset(), 3};
	for (uint8 stage = 0; stage < CVertexBuffer::MaxStage; ++stage)
		if (flags & (CVertexBuffer::TexCoord0Flag << stage))
		{
			const bool three =
			    _VBufferFinal.getValueType(uint8(CVertexBuffer::TexCoord0 + stage)) == CVertexBuffer::Float3;
			runs[numRuns++] = {_VBufferFinal.getUVOffset(stage), three ? 3u : 2u};
		}
	uint32 colorOffsets[2];
	uint32 numColors = 0;
	if (flags & CVertexBuffer::PrimaryColorFlag)
		colorOffsets[numColors++] = _VBufferFinal.getPrimaryColorOffset();
	if (flags & CVertexBuffer::SecondaryColorFlag)
		colorOffsets[numColors++] = _VBufferFinal.getSecondaryColorOffset();

	for (size_t k = 0; k < geomorphs.size(); ++k)
	{
		const uint8 *fine = source + size_t(geomorphs[k].FineVertex) * vertexSize;
		const uint8 *coarse = source + size_t(geomorphs[k].CoarseVertex) * vertexSize;
		uint8 *out = dest + k * vertexSize;
		for (uint32 r = 0; r < numRuns; ++r)
			blendFloats(fine + runs[r].Offset, coarse + runs[r].Offset, out + runs[r].Offset, runs[r].Count, a, a1);
		for (uint32 c = 0; c < numColors; ++c)
		{
			CRGBA fineColor, coarseColor, color;
			std::memcpy(&fineColor, fine + colorOffsets[c], 4);
			std::memcpy(&coarseColor, coarse + colorOffsets[c], 4);
			color.blend(fineColor, coarseColor, 256 - u);
			std::memcpy(out + colorOffsets[c], &color, 4);
		}
	}
}

void CMeshMRMGeom::blendGeomorphsToHardware(const std::vector<CMRMGeomorph> &geomorphs, float blend,
                                            IVertexBufferHard *currentVBHard)
{
	// With no driver buffer the draw reads _VBufferFinal, so the result has to go there.
	if (!currentVBHard)
	{
		blendGeomorphs(geomorphs, blend, nullptr);
		return;
	}
	uint8 *dest = static_cast<uint8 *>(currentVBHard->lock());
	kvassertAs(_VBufferFinal.getVertexSize() == currentVBHard->getVertexSize(),
	           "_VBufferFinal.getVertexSize() == currentVBHard->getVertexSize()");
	// The blend writes with the stride of _VBufferFinal, so both vertex sizes must agree and the
	// buffer must hold one vertex per geomorph. Otherwise nothing is written, and the unlock still
	// follows.
	if (dest && _VBufferFinal.getVertexSize() == currentVBHard->getVertexSize() &&
	    currentVBHard->getNumVertices() >= geomorphs.size())
		blendGeomorphs(geomorphs, blend, dest);
	currentVBHard->unlock();
}

// Keeps a driver copy of the first numVertices vertices. An existing buffer is kept while it is
// not dirty and is large enough; otherwise it is dropped and a new one is made and filled.
void CMeshMRMGeom::refreshHardwareBuffer(IDriver *driver, uint32 numVertices)
{
	if (!driver->hasVertexBufferHard() || numVertices == 0)
		return;
	// The dirty flag is left set, so the next draw takes this exit again and finds no driver
	// buffer.
	if (_VBHardDirty && _Skinned)
	{
		// A skinned geometry is rewritten at every draw: it draws from _VBufferFinal.
		releaseHardwareBuffer();
		return;
	}
	if (_VBHard && !_VBHardDirty && _VBHard->getNumVertices() >= numVertices)
		return;

	_VBHardDirty = false;
	// The old buffer has to go before _Driver changes, because it is dropped through the driver
	// stored there.
	releaseHardwareBuffer();
	_Driver = driver;
	_VBHard = driver->makeVertexBufferHard(_VBufferFinal.getVertexFormat(), _VBufferFinal.getValueTypePointer(),
	                                       numVertices, 0);
	// Without a buffer render falls back to _VBufferFinal, and the next call tries again because
	// _VBHard is null.
	if (!_VBHard)
		return;
	uint8 *dest = static_cast<uint8 *>(_VBHard->lock());
	kvassertAs(_VBufferFinal.getVertexFormat() == _VBHard->getVertexFormat(),
	           "_VBufferFinal.getVertexFormat() == _VBHard->getVertexFormat()");
	kvassertAs(_VBufferFinal.getNumVertices() >= numVertices, "_VBufferFinal.getNumVertices() >= numVertices");
	kvassertAs(_VBufferFinal.getVertexSize() == _VBHard->getVertexSize(),
	           "_VBufferFinal.getVertexSize() == _VBHard->getVertexSize()");
	// The single copy relies on both buffers having the same vertex size and at least numVertices
	// vertices.
	if (dest && _VBufferFinal.getNumVertices() >= numVertices &&
	    _VBufferFinal.getVertexSize() == _VBHard->getVertexSize() && _VBHard->getNumVertices() >= numVertices)
		std::memcpy(dest, _VBufferFinal.getPositionPointer(0), size_t(numVertices) * _VBufferFinal.getVertexSize());
	_VBHard->unlock();
}

void CMeshMRMGeom::releaseHardwareBuffer()
{
	if (!_VBHard)
		return;
	kvassertAs(_Driver != NULL, "_Driver!=NULL");
	if (_Driver)
		_Driver->dropVertexBufferHard(_VBHard);
	// Cleared so that a second call, such as the one from the destructor, does nothing.
	_VBHard = nullptr;
}

} // namespace KV3D
