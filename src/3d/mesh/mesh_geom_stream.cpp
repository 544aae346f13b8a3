// The stream form of a mesh geometry inside a shape, with every older version that reading accepts.
//
// Version 0: vertex buffer, matrix blocks, bounds, skinned flag; matrix ids are skeleton bone ids and triangles are
// reordered on reading. 1: the morpher. 2: triangles stored in cache order. 3: the vertex program. 4: bone names
// first, and matrix ids index them.

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"

#include <algorithm>

namespace KV3D
{

void CRenderPass::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(MaterialId);
	Primitives.serialize(f);
}

void CMeshMatrixBlock::serialize(IStream &f)
{
	f.serializeVersion(0);
	// The whole array is stored whatever MatrixCount says, so changing its size changes the stream
	// format.
	for (uint32 &id : MatrixId)
		f.serialize(id);
	f.serialize(MatrixCount);
	// Later loops use MatrixCount as their bound over MatrixId, so it is checked at once. A count
	// equal to MaxMatrices is valid.
	if (f.isReading() && MatrixCount > MaxMatrices)
		throw EInvalidDataStream(f);
	f.serializeVector(RenderPasses);
}

void CMeshGeom::serialize(IStream &f)
{
	if (!f.isReading())
	{
		// The file holds the undeformed vertices.
		if (_Skinned && !_RestPoseInBuffer)
			restoreRestPose();
		// Version 4 stores ids that index _BonesName. Binding overwrites them with skeleton ids,
		// so a bound geometry must not be written.
		kvassertAs(_BoneIdComputed == false, "_BoneIdComputed==false");
	}

	const uint32 version = f.serializeVersion(4);
	if (f.isReading())
	{
		// Before version 4 the ids are already skeleton bone ids, so the name lookup is marked as
		// done; the used-bone list is still built on binding.
		_BoneIdComputed = version < 4;
		_UsedBonesComputed = false;
		_BonesName.clear();
		_SkeletonBoneIds.clear();
		_UsedSkeletonBones.clear();
		_VertexProgram = nullptr;
		// Version 0 carries no morpher, so shapes from an earlier load would otherwise remain.
		_Morpher->setBlendShapes({});
		_RestPoseInBuffer = true;
	}
	if (version >= 4)
		f.serializeVector(_BonesName);
	if (version >= 3)
	{
		IMeshVertexProgram *program = _VertexProgram;
		try
		{
			f.serializePolyPointer(program);
		}
		catch (...)
		{
			// Keeps a partly read program reachable from the geometry before the exception goes
			// on.
			if (f.isReading())
				_VertexProgram = program;
			throw;
		}
		if (f.isReading())
			_VertexProgram = program;
	}
	if (version >= 1)
		_Morpher->serialize(f);
	_VBuffer.serialize(f);
	f.serializeVector(_MatrixBlocks);
	_Bounds.serialize(f);
	f.serialize(_Skinned);

	if (f.isReading())
	{
		// Runs once everything is read, because it compares blocks, names, program and vertex
		// format with each other, and before the steps below work on the indices.
		checkReadData(f, version);
		_HardBufferStale = true;
		if (version < 2)
			reorderTriangles();
		// Fills _SkeletonBoneIds, which bindBonesToSkeleton will not do for these versions.
		if (version < 4 && _Skinned)
			listUsedMatrixIds();
		compileRuntimeFlags();
	}
}

void CMeshGeom::checkReadData(IStream &f, uint32 version) const
{
	const uint32 numVertices = _VBuffer.getNumVertices();
	for (const CMeshMatrixBlock &block : _MatrixBlocks)
	{
		// With 10 vertices a bound of 10 passes and 11 throws. The palette checks below rely on
		// this, as they use the indices to address vertex data.
		for (const CRenderPass &pass : block.RenderPasses)
			if (pass.Primitives.getIndexBound() > numVertices)
				throw EInvalidDataStream(f);
		if (version >= 4)
			for (uint32 j = 0; j < block.MatrixCount; ++j)
				if (block.MatrixId[j] >= _BonesName.size())
					throw EInvalidDataStream(f);
	}
	if (!_Skinned)
		return;

	// Skinning reads these values with their built types, and a palette entry picks one of 16 matrix slots.
	const uint16 format = _VBuffer.getVertexFormat();
	// The format bit says the value is present; its type must match too, since skinVertices copies
	// fixed sizes.
	const auto hasType = [&](uint8 value, uint8 type)
	{ return (format & (1u << value)) && _VBuffer.getValueType(value) == type; };
	if (!hasType(CVertexBuffer::Position, CVertexBuffer::Float3) ||
	    !hasType(CVertexBuffer::Weight, CVertexBuffer::Float4) ||
	    !hasType(CVertexBuffer::PaletteSkin, CVertexBuffer::UChar4) ||
	    ((format & CVertexBuffer::NormalFlag) && !hasType(CVertexBuffer::Normal, CVertexBuffer::Float3)))
		throw EInvalidDataStream(f);
	if (_VertexProgram && _VertexProgram->requiresTangentSpace() &&
	    !hasType(uint8(CVertexBuffer::TexCoord0 + CMeshMorpher::TangentSet), CVertexBuffer::Float3))
		throw EInvalidDataStream(f);

	const uint8 *palettes = _VBuffer.getVertexData() + _VBuffer.getValueOffset(CVertexBuffer::PaletteSkin);
	const uint32 size = _VBuffer.getVertexSize();
	// Only vertices reached by an index are checked, the same ones that skinVertices deforms.
	const auto checkVertex = [&](uint32 v)
	{
		const uint8 *palette = palettes + size_t(v) * size;
		for (uint32 k = 0; k < 4; ++k)
			if (palette[k] >= IDriver::MaxModelMatrix)
				throw EInvalidDataStream(f);
	};
	const auto checkList = [&](const uint32 *indices, size_t count)
	{
		for (size_t i = 0; i < count; ++i)
			checkVertex(indices[i]);
	};
	for (const CMeshMatrixBlock &block : _MatrixBlocks)
		for (const CRenderPass &pass : block.RenderPasses)
		{
			const CRenderPrimitiveBlock &p = pass.Primitives;
			checkList(p.getLineData(), size_t(p.getNumLines()) * 2);
			checkList(p.getTriangleData(), size_t(p.getNumTriangles()) * 3);
			checkList(p.getQuadData(), size_t(p.getNumQuads()) * 4);
		}
}

void CMeshGeom::listUsedMatrixIds()
{
	std::vector<uint32> used;
	for (const CMeshMatrixBlock &block : _MatrixBlocks)
		used.insert(used.end(), block.MatrixId, block.MatrixId + block.MatrixCount);
	// std::unique removes only neighbouring duplicates, so the sort must come first: blocks with
	// {3, 1} and {1, 7} give {1, 3, 7}.
	std::sort(used.begin(), used.end());
	used.erase(std::unique(used.begin(), used.end()), used.end());
	_SkeletonBoneIds.assign(used.begin(), used.end());
}

} // namespace KV3D
