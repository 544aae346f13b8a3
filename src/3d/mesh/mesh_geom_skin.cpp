// Software skinning of a mesh geometry and the binding of its bone names to a skeleton.

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"

#include <cstring>

namespace KV3D
{

namespace
{

/// The 3 x 4 upper part of a bone's skin matrix, row by row.
struct CSkinMatrix
{
	float M[3][4] = {};

	void set(const CMatrix &m)
	{
		// Element (row, col) is at 4 * col + row, so the y translation, row 1 and column 3, comes
		// from c[13].
		const float *c = m.getCoefficients(); // column-major
		for (uint32 row = 0; row < 3; ++row)
			for (uint32 col = 0; col < 4; ++col)
				M[row][col] = c[4 * col + row];
	}
	// Adds one bone's weighted share to out, so the caller starts from zero and calls it once per
	// influence. If two bones put x at 1 and 5 with weights 0.75 and 0.25, x becomes 0.75 + 1.25 =
	// 2. Weights are not normalized here.
	void addPoint(const CVector &p, float w, CVector &out) const
	{
		out.x += w * (M[0][0] * p.x + M[0][1] * p.y + M[0][2] * p.z + M[0][3]);
		out.y += w * (M[1][0] * p.x + M[1][1] * p.y + M[1][2] * p.z + M[1][3]);
		out.z += w * (M[2][0] * p.x + M[2][1] * p.y + M[2][2] * p.z + M[2][3]);
	}
	// Leaves out column 3, because a direction must not move with the bone's translation. The sum
	// is not brought back to unit length.
	void addVector(const CVector &v, float w, CVector &out) const
	{
		out.x += w * (M[0][0] * v.x + M[0][1] * v.y + M[0][2] * v.z);
		out.y += w * (M[1][0] * v.x + M[1][1] * v.y + M[1][2] * v.z);
		out.z += w * (M[2][0] * v.x + M[2][1] * v.y + M[2][2] * v.z);
	}
};

// Working state shared by every geometry of the program: skinning is not re-entrant.
CSkinMatrix boneMatrices[IDriver::MaxModelMatrix];
std::vector<uint8> vertexStates;

/// The four palette bytes of a vertex: slots into its block's matrices.
struct CPaletteSkin
{
	uint8 MatrixId[4];
};

// The values are chosen for the mask in skinVertices, state &= UsedByBlock: Untouched 3 & 1 gives
// 1, so the vertex is picked up, while Deformed 0 & 1 stays 0, so a vertex is not skinned twice.
enum : uint8
{
	Deformed = 0,
	UsedByBlock = 1,
	Untouched = 3,
};

// Visits line, triangle and quad indices in that order. Two triangles give six visits, and a
// shared vertex is visited repeatedly, so the visitor must tolerate repeats.
template <class TVisit>
void forEachIndex(const CRenderPrimitiveBlock &p, TVisit &&visit)
{
	const auto walk = [&](const uint32 *indices, size_t count)
	{
		for (size_t i = 0; i < count; ++i)
			visit(indices[i]);
	};
	walk(p.getLineData(), size_t(p.getNumLines()) * 2);
	walk(p.getTriangleData(), size_t(p.getNumTriangles()) * 3);
	walk(p.getQuadData(), size_t(p.getNumQuads()) * 4);
}

} // namespace

// Recomputes positions from the rest arrays, never from the previous result, so deformation does
// not build up over frames. Only vertices that some pass refers to are written; the rest keep
// their contents.
void CMeshGeom::skinVertices(CSkeletonModel *skeleton)
{
	if (_RestPositions.empty())
		return;
	const bool withNormals = !_RestNormals.empty();
	// Tangents are skinned only along with normals.
	const bool withTangents = withNormals && !_OriginalTGSpace.empty();
	const uint32 numVertices = _VBuffer.getNumVertices();
	const uint32 size = _VBuffer.getVertexSize();
	uint8 *data = static_cast<uint8 *>(_VBuffer.getPositionPointer(0));
	const uint32 positionAt = _VBuffer.getValueOffset(CVertexBuffer::Position);
	const uint32 normalAt = withNormals ? _VBuffer.getNormalOffset() : 0;
	const uint32 weightAt = _VBuffer.getValueOffset(CVertexBuffer::Weight);
	const uint32 paletteAt = _VBuffer.getValueOffset(CVertexBuffer::PaletteSkin);
	uint32 tangentAt = 0;
	if (withTangents)
	{
		kvassertAs(_VBuffer.getNumTexCoordUsed() > 0, "_VBuffer.getNumTexCoordUsed() > 0");
		// Tangents live in texture set 1, as the tangent-space build writes them.
		tangentAt = _VBuffer.getUVOffset(CMeshMorpher::TangentSet);
	}

	// The states must be reset on each call, or vertices marked Deformed last time would be
	// skipped.
	vertexStates.assign(numVertices, Untouched);
	for (size_t b = 0; b < _MatrixBlocks.size(); ++b)
	{
		// Palette bytes are slots of this block, so its matrices must be loaded before its
		// vertices are processed. A vertex shared by several blocks is skinned with the first one
		// that uses it.
		const CMeshMatrixBlock &block = _MatrixBlocks[b];
		// A slot that holds the same bone as in the previous block keeps its matrix.
		for (uint32 j = 0; j < block.MatrixCount; ++j)
			if (b == 0 || j >= _MatrixBlocks[b - 1].MatrixCount ||
			    _MatrixBlocks[b - 1].MatrixId[j] != block.MatrixId[j])
				boneMatrices[j].set(skeleton->getComputedBoneSkinMatrix(block.MatrixId[j]));

		for (const CRenderPass &pass : block.RenderPasses)
			forEachIndex(pass.Primitives, [](uint32 v) { vertexStates[v] &= UsedByBlock; });

		for (uint32 v = 0; v < numVertices; ++v)
		{
			if (vertexStates[v] != UsedByBlock)
				continue;
			vertexStates[v] = Deformed;
			uint8 *vertex = data + size_t(v) * size;
			CPaletteSkin palette;
			// Copying bytes avoids any alignment demand on the offsets inside the vertex.
			std::memcpy(palette.MatrixId, vertex + paletteAt, 4);
			const CPaletteSkin *psPal = &palette;
			float weights[4];
			std::memcpy(weights, vertex + weightAt, sizeof(weights));
			kvassertAs(psPal->MatrixId[0] < IDriver::MaxModelMatrix, "psPal->MatrixId[0]<IDriver::MaxModelMatrix");
			kvassertAs(psPal->MatrixId[1] < IDriver::MaxModelMatrix, "psPal->MatrixId[1]<IDriver::MaxModelMatrix");
			kvassertAs(psPal->MatrixId[2] < IDriver::MaxModelMatrix, "psPal->MatrixId[2]<IDriver::MaxModelMatrix");
			kvassertAs(psPal->MatrixId[3] < IDriver::MaxModelMatrix, "psPal->MatrixId[3]<IDriver::MaxModelMatrix");

			CVector position = CVector::Null, normal = CVector::Null, tangent = CVector::Null;
			for (uint32 k = 0; k < 4; ++k)
			{
				// All four influences are evaluated, even at zero weight, so an unused palette
				// byte still has to be valid. The modulo keeps the index inside the array if an
				// assertion lets a bad value through.
				const CSkinMatrix &m = boneMatrices[psPal->MatrixId[k] % IDriver::MaxModelMatrix];
				m.addPoint(_RestPositions[v], weights[k], position);
				if (withNormals)
					m.addVector(_RestNormals[v], weights[k], normal);
				if (withTangents)
					m.addVector(_OriginalTGSpace[v], weights[k], tangent);
			}
			std::memcpy(vertex + positionAt, &position, sizeof(CVector));
			if (withNormals)
				std::memcpy(vertex + normalAt, &normal, sizeof(CVector));
			if (withTangents)
				std::memcpy(vertex + tangentAt, &tangent, sizeof(CVector));
		}
	}
	// Tells render and serialize to restore the rest pose before they use the buffer.
	_RestPoseInBuffer = false;
}

// Works in two cached stages: names to bone ids, then the list of used bones. A null skeleton
// leaves the pending stage unmarked, so a later call can finish it.
void CMeshGeom::bindBonesToSkeleton(CSkeletonModel *skeleton)
{
	if (!_BoneIdComputed)
	{
		kvassert(skeleton);
		if (!skeleton)
			return;
		// -1 stands for a name that no block refers to or that the skeleton lacks; the second
		// stage skips it.
		_SkeletonBoneIds.assign(_BonesName.size(), -1);
		for (CMeshMatrixBlock &mb : _MatrixBlocks)
			for (uint32 matrix = 0; matrix < mb.MatrixCount; ++matrix)
			{
				const uint32 id = mb.MatrixId[matrix];
				kvassertAs(mb.MatrixId[matrix] < _BonesName.size(), "mb.MatrixId[matrix]<_BonesName.size()");
				if (id >= _BonesName.size())
					continue;
				const sint32 boneId = skeleton->getBoneIdByName(_BonesName[id]);
				_SkeletonBoneIds[id] = boneId;
				if (boneId == -1)
				{
					// A missing bone falls back to skeleton bone 0, so that the slot still holds
					// an index.
					mb.MatrixId[matrix] = 0;
					kvwarning("Bone %s not found in the skeleton.", _BonesName[id].c_str());
				}
				else
					mb.MatrixId[matrix] = uint32(boneId);
			}
		// The ids were replaced in place, so the first stage must not run again: if name index 1
		// became bone 12, a second run would take 12 as a name index.
		_BoneIdComputed = true;
	}
	if (!_UsedBonesComputed)
	{
		kvassert(skeleton);
		if (!skeleton)
			return;
		std::vector<bool> flags(skeleton->Bones.size(), false);
		for (sint32 boneId : _SkeletonBoneIds)
			if (boneId >= 0 && size_t(boneId) < flags.size())
				skeleton->flagBoneAndParents(uint32(boneId), flags);
		// Scanning the flags upwards gives a sorted list without duplicates, even where bones
		// share parents.
		_UsedSkeletonBones.clear();
		for (uint32 bone = 0; bone < flags.size(); ++bone)
			if (flags[bone])
				_UsedSkeletonBones.push_back(bone);
		_UsedBonesComputed = true;
	}
}

// Uses the list built by bindBonesToSkeleton; before binding it is empty and nothing happens. Each
// increment needs a matching decrement while the list is unchanged.
void CMeshGeom::updateSkeletonBoneUsage(CSkeletonModel *skeleton, bool increment)
{
	for (uint32 bone : _UsedSkeletonBones)
		if (increment)
			skeleton->incrementBoneUsage(bone, CSkeletonModel::UsageNormal);
		else
			skeleton->decrementBoneUsage(bone, CSkeletonModel::UsageNormal);
}

} // namespace KV3D
