// A mesh geometry's life outside building and streaming: the rest pose, clipping, counting, the hard buffer, block
// rendering from a vertex heap and the global-alpha material switch.

#include "kiv/3d/mesh/mesh_geom.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/misc/bsphere.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"

#include <cmath>
#include <cstring>

namespace KV3D
{

namespace
{

// The vertex value that holds the tangents, used both to save and to restore them.
constexpr uint8 TangentValue = uint8(CVertexBuffer::TexCoord0 + CMeshMorpher::TangentSet);

/// What setupGlobalAlpha changed, for restoreGlobalAlpha; one material is switched at a time.
struct CSavedAlphaState
{
	bool ZWrite = true;
	bool Blend = false;
	uint8 DiffuseAlpha = 255;
	CMaterial::TBlendFactor SrcBlend = CMaterial::BlendSrcAlpha;
	CMaterial::TBlendFactor DstBlend = CMaterial::BlendInvSrcAlpha;
	float AlphaTestThreshold = 0.5f;
} savedAlpha;

// Copies a list of N-index primitives and adds first to every index, so a triangle 0, 1, 2 with
// first 100 becomes 100, 101, 102. The count is set before the data pointer is taken, so that the
// pointer has room for all of it.
template <uint32 N>
void copyShifted(const CPrimitiveList<N> &from, uint32 first, void (CRenderPrimitiveBlock::*setNum)(uint32),
                 uint32 *(CRenderPrimitiveBlock::*data)(), CRenderPrimitiveBlock &to)
{
	(to.*setNum)(from.getNum());
	uint32 *dst = (to.*data)();
	const uint32 *src = from.data();
	for (size_t i = 0; i < size_t(from.getNum()) * N; ++i)
		dst[i] = src[i] + first;
}

} // namespace

CMeshGeom::CMeshGeom() : _Morpher(std::make_unique<CMeshMorpher>()) {}

CMeshGeom::~CMeshGeom()
{
	deleteHardBuffer();
}

void CMeshGeom::deleteHardBuffer()
{
	if (!_VertexBufferHard)
		return;
	// _Driver is the driver that made the buffer, recorded by refreshHardBuffer, and the buffer
	// has to go back to that one.
	kvassertAs(_Driver != NULL, "_Driver!=NULL");
	if (_Driver)
		_Driver->dropVertexBufferHard(_VertexBufferHard);
	_VertexBufferHard = nullptr;
}

bool CMeshGeom::restPoseHasTangents() const
{
	return _VertexProgram && _VertexProgram->requiresTangentSpace();
}

// Copies positions, normals and tangents out of the interleaved vertex buffer into arrays of their
// own, from which restoreRestPose can undo skinning. An array whose value the format lacks stays
// empty.
void CMeshGeom::saveRestPose()
{
	kvassert(_Skinned);
	_RestPositions.clear();
	_RestNormals.clear();
	_OriginalTGSpace.clear();
	const uint32 numVertices = _VBuffer.getNumVertices();
	const uint16 format = _VBuffer.getVertexFormat();
	const uint32 size = _VBuffer.getVertexSize();
	const uint8 *data = _VBuffer.getVertexData();
	const auto copyOut = [&](std::vector<CVector> &to, uint8 value)
	{
		to.resize(numVertices);
		const uint8 *src = data + _VBuffer.getValueOffset(value);
		for (uint32 v = 0; v < numVertices; ++v)
			std::memcpy(&to[v], src + size_t(v) * size, sizeof(CVector));
	};
	if (format & CVertexBuffer::PositionFlag)
		copyOut(_RestPositions, CVertexBuffer::Position);
	if (format & CVertexBuffer::NormalFlag)
		copyOut(_RestNormals, CVertexBuffer::Normal);
	if (restPoseHasTangents())
	{
		// Tangents live in texture set 1, as the tangent-space build writes them and the programs read them.
		kvassertAs(_VBuffer.getNumTexCoordUsed() > 0, "_VBuffer.getNumTexCoordUsed() > 0");
		// copyOut reads a whole CVector per vertex, so tangents are saved only when they are
		// stored as three floats.
		if ((format & (1u << TangentValue)) && _VBuffer.getValueType(TangentValue) == CVertexBuffer::Float3)
			copyOut(_OriginalTGSpace, TangentValue);
	}
}

void CMeshGeom::restoreRestPose()
{
	kvassert(_Skinned);
	const uint32 numVertices = _VBuffer.getNumVertices();
	const uint32 size = _VBuffer.getVertexSize();
	uint8 *data = static_cast<uint8 *>(_VBuffer.getPositionPointer(0));
	const auto copyIn = [&](const std::vector<CVector> &from, uint8 value)
	{
		// A saved array of another length than the buffer is left out, since writing it would run
		// past one of the two.
		if (from.size() != numVertices)
			return;
		// Offsets count from the start of a vertex, so this relies on the position being the first
		// value in it.
		uint8 *dst = data + _VBuffer.getValueOffset(value);
		for (uint32 v = 0; v < numVertices; ++v)
			std::memcpy(dst + size_t(v) * size, &from[v], sizeof(CVector));
	};
	if (!_RestPositions.empty())
		copyIn(_RestPositions, CVertexBuffer::Position);
	if (!_RestNormals.empty())
		copyIn(_RestNormals, CVertexBuffer::Normal);
	if (restPoseHasTangents())
	{
		const uint32 numTexCoords = _VBuffer.getNumTexCoordUsed();
		kvassertAs(numTexCoords >= 2, "numTexCoords >= 2");
		kvassertAs(_OriginalTGSpace.size() == numVertices, "_OriginalTGSpace.size() == numVertices");
		if (!_OriginalTGSpace.empty())
			copyIn(_OriginalTGSpace, TangentValue);
	}
	_RestPoseInBuffer = true;
}

void CMeshGeom::prepareInstance(CMeshBaseInstance *instance)
{
	if (_VertexProgram)
		_VertexProgram->compilePrograms(instance);
}

// Answers false when the geometry lies wholly outside one plane of the pyramid. The bounding
// sphere is tested first in world space; the box test follows only for geometries flagged for it.
// True means possibly visible, and an empty pyramid rejects nothing.
bool CMeshGeom::clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix)
{
	CBoundingSphere sphere;
	CBoundingSphere(_Bounds.Center, _Bounds.RadiusMax).applyMatrix(worldMatrix, sphere);
	for (const CPlane &plane : pyramid)
		if (plane * sphere.Center > sphere.Radius)
			return false;
	if (_ClipAgainstBox && !pyramid.empty())
		for (const CPlane &plane : pyramid)
		{
			// The plane is moved into the mesh's space, where the box is aligned to the axes. A
			// scaling matrix changes the length of its normal, hence the normalize.
			CPlane local = transformPlane(plane, worldMatrix);
			local.normalize();
			if (!_Bounds.clipBack(local))
				return false;
		}
	return true;
}

// Counts a quad as two triangles and a line as one: 10 triangles, 4 quads and 3 lines give 21. The
// argument is ignored.
float CMeshGeom::getNumTriangles(float)
{
	float count = 0.f;
	for (const CMeshMatrixBlock &block : _MatrixBlocks)
		for (const CRenderPass &pass : block.RenderPasses)
			count += float(pass.Primitives.getNumTriangles()) + 2.f * float(pass.Primitives.getNumQuads()) +
			         float(pass.Primitives.getNumLines());
	return count;
}

void CMeshGeom::refreshHardBuffer(IDriver *driver)
{
	if (!driver->hasVertexBufferHard())
		return;
	if (_Skinned && _HardBufferStale)
	{
		// A skinned geometry draws from _VBuffer, which it rewrites at every draw.
		deleteHardBuffer();
		// The stale flag stays set, so the next call on a skinned geometry comes through here
		// again and makes no buffer.
		return;
	}
	if (!_HardBufferStale && _VertexBufferHard)
		return;
	_HardBufferStale = false;
	// Must come before _Driver is replaced, because the old buffer is handed back to the driver
	// stored there.
	deleteHardBuffer();
	_Driver = driver;
	_VertexBufferHard = driver->makeVertexBufferHard(_VBuffer.getVertexFormat(), _VBuffer.getValueTypePointer(),
	                                                 _VBuffer.getNumVertices(), 0);
	if (!_VertexBufferHard)
	{
		_HardBufferStale = true; // tried again at the next draw
		return;
	}
	uint8 *dst = static_cast<uint8 *>(_VertexBufferHard->lock());
	kvassertAs(_VBuffer.getVertexFormat() == _VertexBufferHard->getVertexFormat(),
	           "_VBuffer.getVertexFormat() == _VertexBufferHard->getVertexFormat()");
	kvassertAs(_VBuffer.getNumVertices() == _VertexBufferHard->getNumVertices(),
	           "_VBuffer.getNumVertices() == _VertexBufferHard->getNumVertices()");
	kvassertAs(_VBuffer.getVertexSize() == _VertexBufferHard->getVertexSize(),
	           "_VBuffer.getVertexSize() == _VertexBufferHard->getVertexSize()");
	// The vertices are copied as one run of bytes, which fits only if both buffers agree on vertex
	// count and size.
	if (dst && _VBuffer.getNumVertices() == _VertexBufferHard->getNumVertices() &&
	    _VBuffer.getVertexSize() == _VertexBufferHard->getVertexSize())
		std::memcpy(dst, _VBuffer.getVertexData(), size_t(_VBuffer.getNumVertices()) * _VBuffer.getVertexSize());
	_VertexBufferHard->unlock();
}

// Draws every pass with the given material instead of the pass's own, always from _VBuffer and not
// from the hard buffer.
void CMeshGeom::renderWithMaterial(IDriver *driver, const CMatrix &worldMatrix, CMaterial &material)
{
	kvassert(driver);
	if (!driver)
		return;
	driver->setModelMatrix(worldMatrix);
	driver->activateVertexBuffer(_VBuffer);
	for (CMeshMatrixBlock &block : _MatrixBlocks)
		for (CRenderPass &pass : block.RenderPasses)
			driver->renderPrimitives(pass.Primitives, material);
}

// Switches a material to fade by a global alpha and records its state in savedAlpha. There is a
// single record, so restoreGlobalAlpha must follow, with the same material, driver and noZWrite,
// before another material is set up.
void CMeshGeom::setupGlobalAlpha(CMaterial &material, IDriver *driver, float globalAlpha, uint8 alphaByte,
                                 bool noZWrite)
{
	if (noZWrite)
	{
		savedAlpha.ZWrite = material.getZWrite();
		material.setZWrite(false);
	}
	savedAlpha.Blend = material.getBlend();
	material.setBlend(true);
	savedAlpha.DiffuseAlpha = material.getOpacity();
	savedAlpha.SrcBlend = material.getSrcBlend();
	savedAlpha.DstBlend = material.getDstBlend();
	if (driver->hasBlendConstantColor())
	{
		// The fade comes from the constant blend colour here, so the material's opacity is made
		// full and plays no part in it.
		material.setOpacity(255);
		driver->setConstantBlendColor(CRGBA(0, 0, 0, alphaByte));
		material.setBlendFunc(CMaterial::BlendConstantAlpha, CMaterial::BlendInvConstantAlpha);
	}
	else
	{
		material.setOpacity(alphaByte);
		material.setBlendFunc(CMaterial::BlendSrcAlpha, CMaterial::BlendInvSrcAlpha);
		if (material.getAlphaTest())
		{
			savedAlpha.AlphaTestThreshold = material.getAlphaTestThreshold();
			// The test has to follow the fade, or faded pixels would drop out: threshold 0.5 with
			// globalAlpha 0.4 becomes 0.2, and a pixel of alpha 0.6, faded to 0.24, still passes.
			material.setAlphaTestThreshold(savedAlpha.AlphaTestThreshold * globalAlpha);
		}
	}
}

void CMeshGeom::restoreGlobalAlpha(CMaterial &material, IDriver *driver, bool noZWrite)
{
	if (noZWrite)
		material.setZWrite(savedAlpha.ZWrite);
	material.setBlend(savedAlpha.Blend);
	material.setOpacity(savedAlpha.DiffuseAlpha);
	material.setBlendFunc(savedAlpha.SrcBlend, savedAlpha.DstBlend);
	// Repeats the conditions under which setupGlobalAlpha saved the threshold; in other cases
	// savedAlpha may hold the value of an earlier material.
	if (!driver->hasBlendConstantColor() && material.getAlphaTest())
		material.setAlphaTestThreshold(savedAlpha.AlphaTestThreshold);
}

uint32 CMeshGeom::getBlockPassCount() const
{
	// Reading the first block is enough, because a geometry counts as block renderable only with
	// exactly one matrix block.
	return _MatrixBlocks.empty() ? 0 : uint32(_MatrixBlocks[0].RenderPasses.size());
}

// Both outputs are filled in whatever the answer; false keeps the geometry out of the vertex
// heaps.
bool CMeshGeom::getHeapInfo(uint32 &vertexFormat, uint32 &numVertices)
{
	vertexFormat = _VBuffer.getVertexFormat();
	numVertices = _VBuffer.getNumVertices();
	return _BlockRenderable;
}

// Writes the vertices to dst, which needs room for all of them in this buffer's own format, and
// rebuilds HeapPrimitives with indices counted from the start of the heap. Primitives keeps its
// indices, so the geometry can still be drawn from its own buffer.
void CMeshGeom::fillHeapVertices(uint8 *dst, uint32 firstVertex)
{
	std::memcpy(dst, _VBuffer.getVertexData(), size_t(_VBuffer.getNumVertices()) * _VBuffer.getVertexSize());
	kvassertAs(_MatrixBlocks.size() == 1, "_MatrixBlocks.size()==1");
	for (CMeshMatrixBlock &block : _MatrixBlocks)
		for (CRenderPass &pass : block.RenderPasses)
		{
			const CRenderPrimitiveBlock &from = pass.Primitives;
			CRenderPrimitiveBlock &to = pass.HeapPrimitives;
			copyShifted(from.lines(), firstVertex, &CRenderPrimitiveBlock::setNumLines,
			            &CRenderPrimitiveBlock::getLineData, to);
			copyShifted(from.triangles(), firstVertex, &CRenderPrimitiveBlock::setNumTriangles,
			            &CRenderPrimitiveBlock::getTriangleData, to);
			copyShifted(from.quads(), firstVertex, &CRenderPrimitiveBlock::setNumQuads,
			            &CRenderPrimitiveBlock::getQuadData, to);
		}
}

} // namespace KV3D
