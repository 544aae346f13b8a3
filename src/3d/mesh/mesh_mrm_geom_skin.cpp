// Software skinning of a progressive geometry: its skin sources, the bone matrix tables and the family of skinning
// loops (positions; positions and normals; with tangents; from an instance's flattened records), each in a plain
// form and an SSE form that gives the same floats.
//
// The matrix tables are shared by every geometry of the program and grow to the largest bone in use: skinning runs
// on one thread and allocates nothing in steady state.

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/mesh/mesh_mrm_geom.h"
#include "kiv/3d/mesh/mesh_mrm_instance.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/fast_copy.h"
#include "kiv/misc/hierarchical_timer.h"
#include "kiv/misc/matrix3x4.h"
#include "kiv/misc/processor_info.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace KV3D
{

namespace
{

CHierarchicalTimer updateRawSkinTimer("KV3D_CMeshMRMGeom_updateRawSkinNormal");

// The flattened records are skinned in runs that fit one 4 KiB prefetch.
constexpr uint32 PrefetchBytes = 4096;

// Returned by CSkinPlain::matrix for a bone id past the end of the table, so that lookup has
// something to refer to.
const CMatrix3x4 IdentityMatrix3x4;

/// A skin matrix as four columns of four floats (I, J, K, translation), 16-byte aligned for packed loads.
struct alignas(16) CSkinMatrixSSE
{
	// Column c starts at M[4 * c], which puts the translation in M[12] to M[14]. The 16-byte
	// alignment of the type puts every column on a 16-byte boundary, as _mm_load_ps requires.
	float M[16];

	/// The top three rows of each column; the fourth row is never read.
	void set(const CMatrix &m)
	{
		const float *c = m.getCoefficients();
		// Three floats of each column are copied and the fourth keeps what it held. It does travel
		// through the packed arithmetic, but CSkinSSE::store drops that lane, so its value cannot
		// reach a vertex.
		for (uint32 column = 0; column < 4; ++column)
			std::memcpy(M + 4 * column, c + 4 * column, 3 * sizeof(float));
	}
};

/// The SSE matrices in one aligned block that only grows: by doubling, or to the bone asked for when that is more.
class CSkinMatrixSSETable
{
public:
	// The block is freed through the pointer malloc returned. _Data may lie up to 15 bytes further
	// on and must not be passed to free.
	~CSkinMatrixSSETable() { std::free(_Allocation); }

	// Makes `bone` a valid index. From an empty table, bone 5 gives a capacity of max(0, 6) = 6;
	// bone 6 then gives max(12, 7) = 12 with a size of 7; bone 40 gives max(24, 41) = 41. Growing
	// moves the block, so a reference taken from operator[] before the call may dangle after it.
	void growTo(uint32 bone)
	{
		if (bone < _Capacity)
		{
			// The size is the highest bone asked for plus one and does not shrink. Slots skipped
			// on the way up already hold the identity, because a growth fills its whole spare
			// capacity.
			_Size = std::max(_Size, bone + 1);
			return;
		}
		const uint32 capacity = std::max(2 * _Capacity, bone + 1);
		void *allocation = std::malloc(size_t(capacity) * sizeof(CSkinMatrixSSE) + 15);
		// Thrown before any member changes, so after a failed allocation the table still owns its
		// old block and its contents.
		if (!allocation)
			throw Exception("SSE Allocation Failed");
		// malloc may return less than the 16-byte alignment the matrices need, so the address is
		// rounded up: one ending in 0x08 becomes 0x17 after the addition and 0x10 after the mask.
		// The 15 extra bytes requested above keep the last matrix inside the block.
		auto *aligned =
		    reinterpret_cast<CSkinMatrixSSE *>((reinterpret_cast<uintptr_t>(allocation) + 15) & ~uintptr_t(15));
		// On the first growth there is no old block, and _Data is still null, so the copy is
		// skipped.
		if (_Size)
			std::memcpy(static_cast<void *>(aligned), _Data, size_t(_Size) * sizeof(CSkinMatrixSSE));
		// Everything from the old size to the new capacity is constructed here, not just the slot
		// asked for. The early return above relies on it when it raises the size without touching
		// the slots.
		for (uint32 i = _Size; i < capacity; ++i)
			new (aligned + i) CSkinMatrixSSE{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
		// The old block can go only now, since the copy above read from it.
		std::free(_Allocation);
		_Allocation = allocation;
		_Data = aligned;
		_Capacity = capacity;
		_Size = bone + 1;
	}
	[[nodiscard]] uint32 size() const { return _Size; }
	[[nodiscard]] uint32 capacity() const { return _Capacity; }
	CSkinMatrixSSE &operator[](uint32 i) { return _Data[i]; }

private:
	void *_Allocation = nullptr;
	CSkinMatrixSSE *_Data = nullptr;
	uint32 _Size = 0;
	uint32 _Capacity = 0;
};

// Both tables are scratch space: each apply method writes the matrices of its LOD's bones before
// its loop reads them. Two skinning calls must therefore not overlap.
std::vector<CMatrix3x4> boneMatrices3x4;
CSkinMatrixSSETable boneMatricesSSE;
const CSkinMatrixSSE IdentitySSE = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

/// The skin matrices of the listed bones. A bone the skeleton does not have keeps no matrix: vertices that name it
/// get the identity.
void computeBoneMatrixes3x4(std::vector<CMatrix3x4> &table, const std::vector<uint32> &bones,
                            const CSkeletonModel *skeleton)
{
	for (uint32 bone : bones)
	{
		if (bone >= skeleton->Bones.size())
			continue;
		// The table is extended only as far as the bone at hand, so its size follows the highest
		// bone used and not the number of bones in the skeleton.
		if (bone >= table.size())
			table.resize(bone + 1);
		table[bone].set(skeleton->getComputedBoneSkinMatrix(bone));
	}
}

// The same walk for the packed table. growTo has to come before the indexing, because operator[]
// does no bounds check and the block may move.
void computeBoneMatrixesSSE(CSkinMatrixSSETable &table, const std::vector<uint32> &bones,
                            const CSkeletonModel *skeleton)
{
	for (uint32 bone : bones)
	{
		if (bone >= skeleton->Bones.size())
			continue;
		table.growTo(bone);
		table[bone].set(skeleton->getComputedBoneSkinMatrix(bone));
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// The arithmetic of one vertex, in both forms. A one-bone vertex takes its matrix with weight 1.

/// The plain form.
struct CSkinPlain
{
	// Refers to the vector itself and not to its elements. The form is built after the matrices
	// are computed, and the table must not be resized while a loop runs.
	const std::vector<CMatrix3x4> &Table;

	[[nodiscard]] const CMatrix3x4 &matrix(uint32 bone) const
	{
		return bone < Table.size() ? Table[bone] : IdentityMatrix3x4;
	}
	// Writes three floats at dest, which needs no alignment because the result is copied bytewise.
	// The count must be at least 1, as the first bone is read unconditionally.
	void point(const uint32 *bones, const float *weights, uint32 count, const CVector &p, uint8 *dest) const
	{
		// With one bone the weights are not touched at all. skinRawCache depends on this: it
		// passes a null weight pointer for the one-bone records.
		CVector out;
		if (count == 1)
			matrix(bones[0]).mulSetPoint(p, out);
		else
		{
			// The first bone sets the output and the others add to it, so `out` needs no clearing.
			// With weights 0.75 and 0.25 the result is 0.75 * (M0 * p) + 0.25 * (M1 * p).
			matrix(bones[0]).mulSetPoint(p, weights[0], out);
			for (uint32 i = 1; i < count; ++i)
				matrix(bones[i]).mulAddPoint(p, weights[i], out);
		}
		std::memcpy(dest, &out, sizeof(out));
	}
	// Same scheme as point(), but through the vector functions of the matrix: a normal or tangent
	// is a direction and must not pick up the bone's translation.
	void vector(const uint32 *bones, const float *weights, uint32 count, const CVector &v, uint8 *dest) const
	{
		CVector out;
		if (count == 1)
			matrix(bones[0]).mulSetVector(v, out);
		else
		{
			matrix(bones[0]).mulSetVector(v, weights[0], out);
			for (uint32 i = 1; i < count; ++i)
				matrix(bones[i]).mulAddVector(v, weights[i], out);
		}
		std::memcpy(dest, &out, sizeof(out));
	}
	static void prefetch(const void *p, uint32 size)
	{
		if (CProcessorInfo::hasMMX())
			CFastCopy::prefetchMMX(p, size);
	}
};

/// The packed form: the columns times the broadcast coordinates, summed in a register. Each product and sum is the
/// plain form's, in the same order.
struct CSkinSSE
{
	CSkinMatrixSSETable &Table;

	[[nodiscard]] const CSkinMatrixSSE &matrix(uint32 bone) const
	{
		return bone < Table.size() ? Table[bone] : IdentitySSE;
	}
	// Computes I * x + J * y + K * z, then adds the translation for points. The order of the
	// additions matters: floating-point sums depend on it, and regrouping them could make the
	// result differ from the plain form in the last bits.
	static __m128 transform(const CSkinMatrixSSE &m, const CVector &p, bool translate)
	{
		__m128 r = _mm_add_ps(_mm_mul_ps(_mm_load_ps(m.M), _mm_set1_ps(p.x)),
		                      _mm_mul_ps(_mm_load_ps(m.M + 4), _mm_set1_ps(p.y)));
		r = _mm_add_ps(r, _mm_mul_ps(_mm_load_ps(m.M + 8), _mm_set1_ps(p.z)));
		if (translate)
			r = _mm_add_ps(r, _mm_load_ps(m.M + 12));
		return r;
	}
	static void store(__m128 r, uint8 *dest)
	{
		// The register goes through an aligned temporary, because dest may have any alignment and
		// only 12 bytes belong to the attribute. Storing all 16 bytes straight to dest would
		// overwrite the four bytes that follow it in the vertex.
		alignas(16) float out[4];
		_mm_store_ps(out, r);
		std::memcpy(dest, out, 3 * sizeof(float));
	}
	// Common body of point() and vector(), which differ only in `translate`. Each bone's
	// transformed point is scaled by its weight after the translation is added, so the translation
	// is weighted too.
	void sum(const uint32 *bones, const float *weights, uint32 count, const CVector &p, bool translate,
	         uint8 *dest) const
	{
		__m128 r = transform(matrix(bones[0]), p, translate);
		// A single bone skips the multiplication, so weights may be null for a count of 1, as in
		// the plain form.
		if (count > 1)
		{
			r = _mm_mul_ps(r, _mm_set1_ps(weights[0]));
			for (uint32 i = 1; i < count; ++i)
				r = _mm_add_ps(r, _mm_mul_ps(transform(matrix(bones[i]), p, translate), _mm_set1_ps(weights[i])));
		}
		store(r, dest);
	}
	void point(const uint32 *bones, const float *weights, uint32 count, const CVector &p, uint8 *dest) const
	{
		sum(bones, weights, count, p, true, dest);
	}
	void vector(const uint32 *bones, const float *weights, uint32 count, const CVector &v, uint8 *dest) const
	{
		sum(bones, weights, count, v, false, dest);
	}
	static void prefetch(const void *p, uint32 size) { CFastCopy::prefetchSSE(p, size); }
};

/// What one skinning loop writes.
struct CSkinTargets
{
	uint8 *Vertices = nullptr;
	uint32 VertexSize = 0;
	// Byte offsets from the start of a vertex, with -1 for an attribute that is not written.
	// skinLists adds an offset only when the matching source array was passed, so the -1 is not
	// used as an address.
	sint32 NormalOffset = -1;
	sint32 TangentOffset = -1;
};

// Skins a LOD from the per-vertex arrays into the interleaved buffer. Null normals or tangents
// leave those attributes as they are. The arrays are indexed by vertex number without a check, so
// each of them must cover every vertex in the LOD's lists.
template <class TForm>
void skinLists(const TForm &form, const CMRMLod &lod, const std::vector<CVertexSkinWeight> &weights,
               const std::vector<CVector> &positions, const std::vector<CVector> *normals,
               const std::vector<CVector> *tangents, const CSkinTargets &out)
{
	for (uint32 list = 0; list < 4; ++list)
	{
		// List 0 holds the vertices with one matrix and list 3 those with four. Sorting them
		// beforehand gives a whole list the same count, so slots of a vertex's weight entry beyond
		// that count are not read.
		const uint32 count = list + 1;
		// The forms with normals walk the list once ahead to bring what they read into the cache.
		if (normals)
			for (uint32 v : lod.VerticesByMatrixCount[list])
			{
				__builtin_prefetch(&weights[v]);
				__builtin_prefetch(&positions[v]);
				__builtin_prefetch(&(*normals)[v]);
			}
		for (uint32 v : lod.VerticesByMatrixCount[list])
		{
			const CVertexSkinWeight &w = weights[v];
			// The vertex number is widened to size_t before the multiplication, so the byte offset
			// is not computed in 32 bits.
			uint8 *vertex = out.Vertices + size_t(v) * out.VertexSize;
			form.point(w.MatrixId, w.Weights, count, positions[v], vertex);
			if (normals)
				form.vector(w.MatrixId, w.Weights, count, (*normals)[v], vertex + out.NormalOffset);
			if (tangents)
				form.vector(w.MatrixId, w.Weights, count, (*tangents)[v], vertex + out.TangentOffset);
		}
	}
}

/// Skins a run of flattened records of one kind, prefetching each block of at most 4 KiB first.
template <class TForm, class TRecord, class TSkin>
void skinRecords(const CPodArray<TRecord> &records, const CSkinTargets &out, TSkin &&skin)
{
	// Whole records only: if a record took 60 bytes, a block would be 4096 / 60 = 68 records, or
	// 4080 bytes. A record larger than 4 KiB would make this 0 and the loop below would not
	// advance.
	constexpr uint32 blockLength = PrefetchBytes / sizeof(TRecord);
	for (uint32 first = 0; first < records.size(); first += blockLength)
	{
		// The last block may be shorter, and the prefetch size below follows it, so the hint does
		// not run past the records.
		const uint32 end = std::min(records.size(), first + blockLength);
		TForm::prefetch(records.getPtr() + first, uint32((end - first) * sizeof(TRecord)));
		for (uint32 i = first; i < end; ++i)
		{
			const TRecord &r = records[i];
			uint8 *vertex = out.Vertices + size_t(r.VertexIndex) * out.VertexSize;
			skin(r, vertex);
		}
	}
}

// Skins an instance's flattened records, one array per bone count. The normal goes to a fixed
// offset and not to out.NormalOffset, so the callers must first check that the buffer really has
// its normal there.
template <class TForm>
void skinRawCache(const TForm &form, const CRawSkinNormalCache &cache, const CSkinTargets &out)
{
	constexpr uint32 normalAt = KV3D_RAWSKIN_NORMAL_OFF;
	skinRecords<TForm>(cache.Vertices1, out,
	                   [&](const CRawSkinRecord1 &r, uint8 *vertex)
	                   {
		                   // The one-bone record holds a single matrix id and no weight, so the
		                   // address of the id stands in for a one-element array.
		                   form.point(&r.MatrixId, nullptr, 1, r.Position, vertex);
		                   form.vector(&r.MatrixId, nullptr, 1, r.Normal, vertex + normalAt);
	                   });
	skinRecords<TForm>(cache.Vertices2, out,
	                   [&](const CRawSkinRecord2 &r, uint8 *vertex)
	                   {
		                   form.point(r.MatrixId, r.Weights, 2, r.Position, vertex);
		                   form.vector(r.MatrixId, r.Weights, 2, r.Normal, vertex + normalAt);
	                   });
	// Three-bone and four-bone vertices share one record type, and the count decides how many of
	// its slots are read. It is captured by value because it is a parameter of the outer lambda,
	// which has returned by the time the inner one runs.
	const auto skin4 = [&](uint32 count)
	{
		return [&form, count](const CRawSkinRecord4 &r, uint8 *vertex)
		{
			form.point(r.SkinWeight.MatrixId, r.SkinWeight.Weights, count, r.Position, vertex);
			form.vector(r.SkinWeight.MatrixId, r.SkinWeight.Weights, count, r.Normal, vertex + normalAt);
		};
	};
	skinRecords<TForm>(cache.Vertices3, out, skin4(3));
	skinRecords<TForm>(cache.Vertices4, out, skin4(4));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Skin sources

void CMeshMRMGeom::backupSkinSources(uint32 firstVertex, uint32 endVertex)
{
	// Copies the unskinned attributes of vertices firstVertex up to, but not including, endVertex
	// out of the final buffer. It must run before those vertices are skinned, since skinning
	// overwrites them there and a later backup would take a posed shape as the source.
	kvassert(_Skinned);
	if (!_Skinned)
		return;
	const uint32 numVertices = _VBufferFinal.getNumVertices();
	// A range reaching past the buffer is cut: with 500 vertices, a range of 480 to 520 copies 480
	// to 499.
	endVertex = std::min(endVertex, numVertices);
	const uint16 flags = _VBufferFinal.getVertexFormat();
	const uint32 size = _VBufferFinal.getVertexSize();
	const uint8 *vertices = static_cast<const uint8 *>(_VBufferFinal.getPositionPointer(0));
	const auto backup = [&](std::vector<CVector> &sources, uint32 offset)
	{
		// One entry per vertex from the first range on, so that a geometry read only up to some LOD keeps the
		// invariant of the whole buffer.
		sources.resize(numVertices);
		for (uint32 v = firstVertex; v < endVertex; ++v)
			std::memcpy(&sources[v], vertices + size_t(v) * size + offset, sizeof(CVector));
	};
	if (flags & CVertexBuffer::PositionFlag)
		backup(_SkinSourcePositions, 0);
	if (flags & CVertexBuffer::NormalFlag)
		backup(_SkinSourceNormals, _VBufferFinal.getNormalOffset());
	if (usesTangentSpace())
	{
		kvassertAs(_VBufferFinal.getNumTexCoordUsed() > 0, "_VBufferFinal.getNumTexCoordUsed() > 0");
		const uint8 value = uint8(CVertexBuffer::TexCoord0 + tangentSet());
		// The tangent is kept only if its texture coordinate set exists and holds three floats,
		// because the copy reads a whole CVector from it.
		if ((flags & (1u << value)) && _VBufferFinal.getValueType(value) == CVertexBuffer::Float3)
			backup(_OriginalTGSpace, _VBufferFinal.getValueOffset(value));
	}
}

// Undoes skinning for the whole buffer: positions, normals and, where used, tangents. The LODs'
// SkinRestored flags are not changed here.
void CMeshMRMGeom::restoreSkinSources()
{
	kvassert(_Skinned);
	if (!_Skinned)
		return;
	const uint32 numVertices = _VBufferFinal.getNumVertices();
	const uint16 flags = _VBufferFinal.getVertexFormat();
	const uint32 size = _VBufferFinal.getVertexSize();
	uint8 *vertices = static_cast<uint8 *>(_VBufferFinal.getPositionPointer(0));
	const auto restore = [&](const std::vector<CVector> &sources, uint32 offset)
	{
		// The smaller count wins, so vertices without a saved source keep what the buffer holds,
		// and an empty source array restores nothing.
		const uint32 count = std::min<uint32>(numVertices, uint32(sources.size()));
		for (uint32 v = 0; v < count; ++v)
			std::memcpy(vertices + size_t(v) * size + offset, &sources[v], sizeof(CVector));
	};
	if (flags & CVertexBuffer::PositionFlag)
		restore(_SkinSourcePositions, 0);
	if (flags & CVertexBuffer::NormalFlag)
		restore(_SkinSourceNormals, _VBufferFinal.getNormalOffset());
	if (usesTangentSpace())
	{
		const uint32 numTexCoords = _VBufferFinal.getNumTexCoordUsed();
		kvassertAs(numTexCoords >= 2, "numTexCoords >= 2");
		kvassertAs(_OriginalTGSpace.size() == _VBufferFinal.getNumVertices(),
		           "_OriginalTGSpace.size() == _VBufferFinal.getNumVertices()");
		const uint8 value = uint8(CVertexBuffer::TexCoord0 + tangentSet());
		if (numTexCoords >= 2 && (flags & (1u << value)) && _VBufferFinal.getValueType(value) == CVertexBuffer::Float3)
			restore(_OriginalTGSpace, _VBufferFinal.getValueOffset(value));
	}
}

// Undoes skinning for the vertices of one LOD only, in the final buffer and, if given, in the
// hardware buffer. It covers positions and normals; tangents stay as they are.
void CMeshMRMGeom::restoreLodSkinSources(CMRMLod &lod, IVertexBufferHard *hardBuffer)
{
	kvassert(_Skinned);
	const uint16 flags = _VBufferFinal.getVertexFormat();
	kvassertAs(flags & CVertexBuffer::PositionFlag, "flags & CVertexBuffer::PositionFlag");
	if (!_Skinned || !(flags & CVertexBuffer::PositionFlag))
		return;
	const uint32 size = _VBufferFinal.getVertexSize();
	const bool normals = (flags & CVertexBuffer::NormalFlag) != 0;
	const uint32 normalAt = normals ? _VBufferFinal.getNormalOffset() : 0;
	uint8 *vertices = static_cast<uint8 *>(_VBufferFinal.getPositionPointer(0));
	for (const std::vector<uint32> &list : lod.VerticesByMatrixCount)
		for (uint32 v : list)
		{
			if (v >= _SkinSourcePositions.size())
				continue;
			uint8 *vertex = vertices + size_t(v) * size;
			std::memcpy(vertex, &_SkinSourcePositions[v], sizeof(CVector));
			if (normals && v < _SkinSourceNormals.size())
				std::memcpy(vertex + normalAt, &_SkinSourceNormals[v], sizeof(CVector));
		}
	if (hardBuffer)
	{
		uint8 *dest = static_cast<uint8 *>(hardBuffer->lock());
		// Whole vertices are copied bytewise, so the hardware buffer must have the same vertex
		// size and room for the LOD. Otherwise nothing is written to it.
		if (dest && hardBuffer->getVertexSize() == size && hardBuffer->getNumVertices() >= lod.NumVertices)
			copySkinnedRanges(lod, dest);
		hardBuffer->unlock();
	}
	// Holds until markSkinned clears it, which the rendering methods do after each skinning.
	lod.SkinRestored = true;
}

// Each range lands at the same vertex number in dest as in the final buffer. With 32-byte
// vertices, a range with First 10 and Count 4 copies 128 bytes from offset 320 to offset 320. What
// lies outside the ranges is not written, so dest must point at vertex 0 of this geometry's copy.
void CMeshMRMGeom::copySkinnedRanges(const CMRMLod &lod, uint8 *dest) const
{
	const uint32 size = _VBufferFinal.getVertexSize();
	const uint8 *vertices = static_cast<const uint8 *>(_VBufferFinal.getPositionPointer(0));
	for (const CMRMVertexRange &range : lod.SkinnedRanges)
		std::memcpy(dest + size_t(range.First) * size, vertices + size_t(range.First) * size,
		            size_t(range.Count) * size);
}

void CMeshMRMGeom::markSkinned()
{
	// The LODs share their vertices: skinning one changes what every other would draw.
	for (CMRMLod &lod : _Lods)
		lod.SkinRestored = false;
}

// ---------------------------------------------------------------------------------------------------------------------
// The skinning family

namespace
{

/// What the loops of a geometry may write, or false when its skin is not ready for them.
bool skinTargets(CVertexBuffer &buffer, bool withNormals, sint32 tangentValue, CSkinTargets &out)
{
	// Fills `out` step by step, so after a false return it may be partly set and must not be used.
	// A negative tangentValue means that no tangent is wanted.
	const uint16 flags = buffer.getVertexFormat();
	if (!(flags & CVertexBuffer::PositionFlag) || (withNormals && !(flags & CVertexBuffer::NormalFlag)))
		return false;
	out.Vertices = static_cast<uint8 *>(buffer.getPositionPointer(0));
	out.VertexSize = buffer.getVertexSize();
	out.NormalOffset = withNormals ? sint32(buffer.getNormalOffset()) : -1;
	if (tangentValue >= 0)
	{
		// The loops write three floats for a tangent, so any narrower value type is refused: the
		// write would run into the next attribute.
		if (!(flags & (1u << tangentValue)) || buffer.getValueType(uint(tangentValue)) != CVertexBuffer::Float3)
			return false;
		out.TangentOffset = sint32(buffer.getValueOffset(uint8(tangentValue)));
	}
	return true;
}

} // namespace

// Positions only, in the plain form; the null arrays make skinLists skip the other attributes.
// Like the methods below, it reads the skin sources and writes the final buffer, so repeating it
// does not pile one pose on top of another.
void CMeshMRMGeom::applySkin(CMRMLod &lod, const CSkeletonModel *skeleton)
{
	kvassert(_Skinned);
	const uint16 flags = _VBufferFinal.getVertexFormat();
	kvassertAs(flags & CVertexBuffer::PositionFlag, "flags & CVertexBuffer::PositionFlag");
	CSkinTargets out;
	if (!_Skinned || _SkinWeights.empty() || !skinTargets(_VBufferFinal, false, -1, out))
		return;
	computeBoneMatrixes3x4(boneMatrices3x4, lod.MatrixInfluences, skeleton);
	skinLists(CSkinPlain{boneMatrices3x4}, lod, _SkinWeights, _SkinSourcePositions, nullptr, nullptr, out);
}

void CMeshMRMGeom::applySkinWithNormal(CMRMLod &lod, const CSkeletonModel *skeleton)
{
	kvassert(_Skinned);
	const uint16 flags = _VBufferFinal.getVertexFormat();
	kvassertAs((flags & CVertexBuffer::PositionFlag) && (flags & CVertexBuffer::NormalFlag),
	           "(flags & CVertexBuffer::PositionFlag) && (flags & CVertexBuffer::NormalFlag)");
	CSkinTargets out;
	if (!_Skinned || _SkinWeights.empty() || !skinTargets(_VBufferFinal, true, -1, out))
		return;
	computeBoneMatrixes3x4(boneMatrices3x4, lod.MatrixInfluences, skeleton);
	skinLists(CSkinPlain{boneMatrices3x4}, lod, _SkinWeights, _SkinSourcePositions, &_SkinSourceNormals, nullptr, out);
}

// Differs from applySkinWithNormal only in the table it fills and the form it passes. The two must
// stay paired, as each form reads its own table.
void CMeshMRMGeom::applySkinWithNormalSSE(CMRMLod &lod, const CSkeletonModel *skeleton)
{
	kvassert(_Skinned);
	const uint16 flags = _VBufferFinal.getVertexFormat();
	kvassertAs((flags & CVertexBuffer::PositionFlag) && (flags & CVertexBuffer::NormalFlag),
	           "(flags & CVertexBuffer::PositionFlag) && (flags & CVertexBuffer::NormalFlag)");
	CSkinTargets out;
	if (!_Skinned || _SkinWeights.empty() || !skinTargets(_VBufferFinal, true, -1, out))
		return;
	computeBoneMatrixesSSE(boneMatricesSSE, lod.MatrixInfluences, skeleton);
	skinLists(CSkinSSE{boneMatricesSSE}, lod, _SkinWeights, _SkinSourcePositions, &_SkinSourceNormals, nullptr, out);
}

void CMeshMRMGeom::applySkinWithTangentSpace(CMRMLod &lod, const CSkeletonModel *skeleton, uint32 tangentSet)
{
	kvassert(_Skinned);
	const uint16 flags = _VBufferFinal.getVertexFormat();
	kvassertAs((flags & CVertexBuffer::PositionFlag) && (flags & CVertexBuffer::NormalFlag),
	           "(flags & CVertexBuffer::PositionFlag) && (flags & CVertexBuffer::NormalFlag)");
	CSkinTargets out;
	// The tangents are indexed with the same vertex numbers as the positions, so an array shorter
	// than the positions would be read past its end.
	if (!_Skinned || _SkinWeights.empty() || _OriginalTGSpace.size() < _SkinSourcePositions.size() ||
	    !skinTargets(_VBufferFinal, true, sint32(CVertexBuffer::TexCoord0 + tangentSet), out))
		return;
	computeBoneMatrixes3x4(boneMatrices3x4, lod.MatrixInfluences, skeleton);
	skinLists(CSkinPlain{boneMatrices3x4}, lod, _SkinWeights, _SkinSourcePositions, &_SkinSourceNormals,
	          &_OriginalTGSpace, out);
}

void CMeshMRMGeom::applySkinWithTangentSpaceSSE(CMRMLod &lod, const CSkeletonModel *skeleton, uint32 tangentSet)
{
	kvassert(_Skinned);
	const uint16 flags = _VBufferFinal.getVertexFormat();
	kvassertAs((flags & CVertexBuffer::PositionFlag) && (flags & CVertexBuffer::NormalFlag),
	           "(flags & CVertexBuffer::PositionFlag) && (flags & CVertexBuffer::NormalFlag)");
	CSkinTargets out;
	if (!_Skinned || _SkinWeights.empty() || _OriginalTGSpace.size() < _SkinSourcePositions.size() ||
	    !skinTargets(_VBufferFinal, true, sint32(CVertexBuffer::TexCoord0 + tangentSet), out))
		return;
	computeBoneMatrixesSSE(boneMatricesSSE, lod.MatrixInfluences, skeleton);
	skinLists(CSkinSSE{boneMatricesSSE}, lod, _SkinWeights, _SkinSourcePositions, &_SkinSourceNormals,
	          &_OriginalTGSpace, out);
}

// Skins from the cache instead of the vertex lists; the LOD only supplies the bones whose matrices
// are computed. The cache must have been filled for this same LOD by updateRawSkinNormal, or its
// records could name bones that were not refreshed.
void CMeshMRMGeom::applyRawSkinWithNormal(CMRMLod &lod, CRawSkinNormalCache &cache, const CSkeletonModel *skeleton)
{
	kvassert(_Skinned);
	const uint32 normalOff = _VBufferFinal.getNormalOffset();
	kvassertAs(normalOff == KV3D_RAWSKIN_NORMAL_OFF, "normalOff==KV3D_RAWSKIN_NORMAL_OFF");
	CSkinTargets out;
	if (!_Skinned || _SkinWeights.empty() || normalOff != KV3D_RAWSKIN_NORMAL_OFF ||
	    !skinTargets(_VBufferFinal, true, -1, out))
		return;
	computeBoneMatrixes3x4(boneMatrices3x4, lod.MatrixInfluences, skeleton);
	skinRawCache(CSkinPlain{boneMatrices3x4}, cache, out);
}

void CMeshMRMGeom::applyRawSkinWithNormalSSE(CMRMLod &lod, CRawSkinNormalCache &cache, const CSkeletonModel *skeleton)
{
	kvassert(_Skinned);
	const uint32 normalOff = _VBufferFinal.getNormalOffset();
	kvassertAs(normalOff == KV3D_RAWSKIN_NORMAL_OFF, "normalOff==KV3D_RAWSKIN_NORMAL_OFF");
	CSkinTargets out;
	if (!_Skinned || _SkinWeights.empty() || normalOff != KV3D_RAWSKIN_NORMAL_OFF ||
	    !skinTargets(_VBufferFinal, true, -1, out))
		return;
	computeBoneMatrixesSSE(boneMatricesSSE, lod.MatrixInfluences, skeleton);
	skinRawCache(CSkinSSE{boneMatricesSSE}, cache, out);
}

// Leaves the instance either without a cache, when disabled, or with one that matches this
// geometry's data and the given LOD. The callers then choose their loop by whether a cache exists.
// Since the records are copies, a caller whose skin sources change between frames has to disable
// it.
void CMeshMRMGeom::updateRawSkinNormal(bool enabled, CMeshMRMInstance *instance, sint32 lodIndex)
{
	if (!enabled)
	{
		instance->clearRawSkinCache();
		return;
	}
	CRawSkinNormalCache *cache = instance->getRawSkinCache();
	// A different stamp means the records were copied from other data, so the cache is dropped
	// even if the LOD number is the same.
	if (cache && cache->DataStamp != _DataStamp)
	{
		instance->clearRawSkinCache();
		cache = nullptr;
	}
	if (!cache)
	{
		cache = &instance->makeRawSkinCache();
		// No LOD has the index -1, so the comparison below fails for a new cache and it gets
		// filled.
		cache->LodId = -1;
		cache->DataStamp = _DataStamp;
	}
	if (cache->LodId == lodIndex)
		return;

	// Started after the early returns, so the timer measures only real refills and not the usual
	// frame in which the LOD stays the same.
	CHierarchicalTimerGuard timer(updateRawSkinTimer);
	cache->Vertices1.clear();
	cache->Vertices2.clear();
	cache->Vertices3.clear();
	cache->Vertices4.clear();
	cache->LodId = lodIndex;
	const CMRMLod &lod = _Lods[uint32(lodIndex)];
	const auto vertexData = [this](uint32 v, CVector &position, CVector &normal, uint32 &index)
	{
		// A vertex with no saved source gets a null vector instead of a read past the end of the
		// array.
		position = v < _SkinSourcePositions.size() ? _SkinSourcePositions[v] : CVector::Null;
		normal = v < _SkinSourceNormals.size() ? _SkinSourceNormals[v] : CVector::Null;
		index = v;
	};

	const std::vector<uint32> &list1 = lod.VerticesByMatrixCount[0];
	cache->Vertices1.resize(uint32(list1.size()));
	for (uint32 j = 0; j < list1.size(); ++j)
	{
		CRawSkinRecord1 &r = cache->Vertices1[j];
		// The weight is not stored, because a one-bone vertex is skinned without one.
		r.MatrixId = _SkinWeights[list1[j]].MatrixId[0];
		vertexData(list1[j], r.Position, r.Normal, r.VertexIndex);
	}
	const std::vector<uint32> &list2 = lod.VerticesByMatrixCount[1];
	cache->Vertices2.resize(uint32(list2.size()));
	for (uint32 j = 0; j < list2.size(); ++j)
	{
		CRawSkinRecord2 &r = cache->Vertices2[j];
		const CVertexSkinWeight &w = _SkinWeights[list2[j]];
		r.MatrixId[0] = w.MatrixId[0];
		r.MatrixId[1] = w.MatrixId[1];
		r.Weights[0] = w.Weights[0];
		r.Weights[1] = w.Weights[1];
		vertexData(list2[j], r.Position, r.Normal, r.VertexIndex);
	}
	// Copies the complete weight entry even for three-bone vertices; skinRawCache passes the count
	// that keeps the fourth slot out of the sum.
	const auto fill4 = [&](CPodArray<CRawSkinRecord4> &records, const std::vector<uint32> &list)
	{
		records.resize(uint32(list.size()));
		for (uint32 j = 0; j < list.size(); ++j)
		{
			CRawSkinRecord4 &r = records[j];
			r.SkinWeight = _SkinWeights[list[j]];
			vertexData(list[j], r.Position, r.Normal, r.VertexIndex);
		}
	};
	fill4(cache->Vertices3, lod.VerticesByMatrixCount[2]);
	fill4(cache->Vertices4, lod.VerticesByMatrixCount[3]);
}

} // namespace KV3D
