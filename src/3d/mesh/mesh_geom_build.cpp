// Building a mesh geometry from its build record: welding corners into vertices, grouping faces per material and,
// for skinned meshes, into blocks of at most 15 bone matrices, and ordering every pass for the vertex cache.

#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/3d/mesh/triangle_order.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <memory>

namespace KV3D
{

namespace
{

constexpr uint32 TexCoordSetCount = CBuildCorner::MaxTexCoordSets;
constexpr uint32 SkinFlags = CVertexBuffer::PaletteSkinFlag;
/// Matrices a block may hold: one slot of the 16 stays free, as the renderer expects.
constexpr uint32 MaxBlockMatrices = 15;

bool hasTexCoordSet(uint32 flags, uint32 set)
{
	return (flags & (uint32(CVertexBuffer::TexCoord0Flag) << set)) != 0;
}

bool isSkinFormat(uint32 flags)
{
	return (flags & SkinFlags) == SkinFlags;
}

} // namespace

/// A corner during the build: its position index, its palette slots in the face's block and the vertex it became.
/// What else the weld compares of the build record's corner is kept by the weld table; a corner's weights are those
/// of its vertex.
struct CMeshGeom::CWeldCorner
{
	uint32 VertexIndex = 0;
	uint8 PaletteSlots[4] = {0, 0, 0, 0};
	uint32 BufferIndex = 0;
};

struct CMeshGeom::CWeldFace
{
	CWeldCorner Corners[3];
	sint32 MaterialId = 0;
	sint32 BlockIndex = -1;
};

/// Corners that are the same vertex under the weld flags: the same position index and, where the flags say so, the
/// same normal, texture coordinates (W included, even for sets of two), colours and skinning. Comparisons are exact.
/// A hash table over the first corner of every vertex; vertices are numbered in order of first appearance, which is
/// the numbering an ordered set of the corners gives as well. Corners are named by 3 x face + corner.
///
/// Each corner's key, the part of its build record corner that the flags select, is copied into one dense array, so
/// that the weld and the vertex writes read that array instead of the much larger record: first the floats (normal
/// x, y, z, then U, V, W of each present set), then the colour words.
class CMeshGeom::CWeldTable
{
public:
	CWeldTable(uint32 flags, const CMeshBuildData &build, const std::vector<CWeldFace> &faces)
	    : _Flags(flags), _Build(build), _Faces(faces)
	{
		const size_t expectedVertices = build.Vertices.size();
		size_t size = 64;
		while (size < expectedVertices * 2)
			size *= 2;
		_Slots.assign(size, CSlot{});
		Vertices.reserve(expectedVertices);
		if (flags & CVertexBuffer::NormalFlag)
			_FloatWords += 3;
		for (uint32 set = 0; set < TexCoordSetCount; ++set)
			if (hasTexCoordSet(flags, set))
			{
				_Sets[_NumSets++] = uint8(set);
				SetWord[set] = _FloatWords;
				_FloatWords += 3;
			}
		_KeyWords = _FloatWords;
		if (flags & CVertexBuffer::PrimaryColorFlag)
			ColorWord = _KeyWords++;
		if (flags & CVertexBuffer::SecondaryColorFlag)
			SpecularWord = _KeyWords++;
		_Keys = std::make_unique_for_overwrite<uint32[]>(faces.size() * 3 * _KeyWords);
		if (isSkinFormat(flags))
			for (const CVertexSkinWeight &sw : build.VertexWeights)
				for (const float weight : sw.Weights)
					_NaNWeights |= weight != weight;
	}

	/// Copies the key of corner from its build record corner c, and answers its hash; finishHash adds what the build
	/// works out.
	uint32 setKey(uint32 corner, const CBuildCorner &c)
	{
		uint32 *key = _Keys.get() + size_t(corner) * _KeyWords;
		uint32 h = mix(0, c.VertexIndex);
		uint32 word = 0;
		const auto addFloat = [&](float f)
		{
			std::memcpy(&key[word++], &f, sizeof(f));
			h = mix(h, bitsOf(f));
		};
		if (_Flags & CVertexBuffer::NormalFlag)
		{
			addFloat(c.Normal.x);
			addFloat(c.Normal.y);
			addFloat(c.Normal.z);
		}
		for (uint32 i = 0; i < _NumSets; ++i)
		{
			const CTexCoord3 &uvw = c.TexCoords[_Sets[i]];
			addFloat(uvw.U);
			addFloat(uvw.V);
			addFloat(uvw.W);
		}
		static_assert(sizeof(CRGBA) == sizeof(uint32));
		if (_Flags & CVertexBuffer::PrimaryColorFlag)
		{
			std::memcpy(&key[word], &c.Color, sizeof(CRGBA));
			h = mix(h, key[word++]);
		}
		if (_Flags & CVertexBuffer::SecondaryColorFlag)
		{
			std::memcpy(&key[word], &c.Specular, sizeof(CRGBA));
			h = mix(h, key[word++]);
		}
		return h;
	}

	uint32 finishHash(uint32 h, const CWeldCorner &w) const
	{
		if (isSkinFormat(_Flags))
		{
			uint32 slots;
			std::memcpy(&slots, w.PaletteSlots, sizeof(slots));
			h = mix(h, slots);
		}
		// Spread the low bits, which pick the slot.
		h ^= h >> 16;
		h *= 0x7FEB352Du;
		h ^= h >> 15;
		return h;
	}

	/// Starts loading the slot where a lookup of hash begins.
	void prefetch(uint32 hash) const { __builtin_prefetch(&_Slots[hash & (_Slots.size() - 1)]); }

	/// The vertex that corner (whose hash is given) is, or NoVertex after recording corner as a new vertex.
	uint32 findOrInsert(uint32 corner, uint32 hash)
	{
		for (size_t at = hash & (_Slots.size() - 1);; at = (at + 1) & (_Slots.size() - 1))
		{
			CSlot &slot = _Slots[at];
			if (slot.Vertex == 0)
			{
				slot = {hash, uint32(Vertices.size()) + 1};
				Vertices.push_back(corner);
				if (Vertices.size() * 2 > _Slots.size())
					grow();
				return NoVertex;
			}
			if (slot.Hash == hash && same(Vertices[slot.Vertex - 1], corner))
				return slot.Vertex - 1;
		}
	}

	/// The key of corner; its words at SetWord, ColorWord and SpecularWord hold what the flags select.
	[[nodiscard]] const uint32 *key(uint32 corner) const { return _Keys.get() + size_t(corner) * _KeyWords; }
	[[nodiscard]] const CWeldCorner &weldCorner(uint32 corner) const { return _Faces[corner / 3].Corners[corner % 3]; }

	static constexpr uint32 NoVertex = ~uint32(0);
	/// The first corner of each vertex, by vertex index.
	std::vector<uint32> Vertices;
	/// Where the key holds the normal (when present), each present texture set and the colours.
	static constexpr uint32 NormalWord = 0;
	uint32 SetWord[TexCoordSetCount] = {};
	uint32 ColorWord = 0;
	uint32 SpecularWord = 0;

private:
	struct CSlot
	{
		uint32 Hash = 0;
		uint32 Vertex = 0; // vertex index + 1; 0 = empty
	};

	static uint32 mix(uint32 h, uint32 v)
	{
		h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2);
		return h;
	}
	// +0 and -0 compare equal, so they hash alike.
	static uint32 bitsOf(float f) { return std::bit_cast<uint32>(f + 0.f); }

	bool same(uint32 a, uint32 b) const
	{
		const CWeldCorner &wa = weldCorner(a), &wb = weldCorner(b);
		if (wa.VertexIndex != wb.VertexIndex)
			return false;
		if (isSkinFormat(_Flags) && std::memcmp(wa.PaletteSlots, wb.PaletteSlots, sizeof(wa.PaletteSlots)) != 0)
			return false;
		const uint32 *ka = key(a), *kb = key(b);
		for (uint32 i = 0; i < _FloatWords; ++i)
			if (std::bit_cast<float>(ka[i]) != std::bit_cast<float>(kb[i]))
				return false;
		for (uint32 i = _FloatWords; i < _KeyWords; ++i)
			if (ka[i] != kb[i])
				return false;
		// Both corners carry their vertex's weights; only a NaN weight, equal to nothing, keeps them apart.
		if (isSkinFormat(_Flags) && _NaNWeights)
		{
			const float *weights = _Build.VertexWeights[wa.VertexIndex].Weights;
			for (uint32 k = 0; k < 4; ++k)
				if (weights[k] != weights[k])
					return false;
		}
		return true;
	}

	void grow()
	{
		std::vector<CSlot> old(_Slots.size() * 2, CSlot{});
		old.swap(_Slots);
		for (const CSlot &slot : old)
			if (slot.Vertex != 0)
				for (size_t at = slot.Hash & (_Slots.size() - 1);; at = (at + 1) & (_Slots.size() - 1))
					if (_Slots[at].Vertex == 0)
					{
						_Slots[at] = slot;
						break;
					}
	}

	uint32 _Flags;
	const CMeshBuildData &_Build;
	const std::vector<CWeldFace> &_Faces;
	uint8 _Sets[TexCoordSetCount] = {};
	uint32 _NumSets = 0;
	uint32 _FloatWords = 0;
	uint32 _KeyWords = 0;
	std::unique_ptr<uint32[]> _Keys;
	bool _NaNWeights = false;
	std::vector<CSlot> _Slots;
};

CAxisBoxExt CMeshGeom::computeBounds(const std::vector<CVector> &vertices)
{
	CAxisBox box;
	if (!vertices.empty())
	{
		box.Center = vertices[0];
		box.HalfSize = CVector::Null;
		for (const CVector &v : vertices)
			box.extend(v);
	}
	return CAxisBoxExt(box);
}

void CMeshGeom::declareVertexFormat(uint32 flags, const uint8 coordCounts[8])
{
	bool allPairs = true;
	for (uint32 set = 0; set < TexCoordSetCount; ++set)
		if (hasTexCoordSet(flags, set) && coordCounts[set] != 2)
			allPairs = false;
	if (allPairs)
	{
		_VBuffer.setVertexFormat(flags);
		return;
	}
	_VBuffer.clearValues();
	_VBuffer.addValue(CVertexBuffer::Position, CVertexBuffer::Float3);
	if (flags & CVertexBuffer::NormalFlag)
		_VBuffer.addValue(CVertexBuffer::Normal, CVertexBuffer::Float3);
	if (flags & CVertexBuffer::PrimaryColorFlag)
		_VBuffer.addValue(CVertexBuffer::PrimaryColor, CVertexBuffer::UChar4);
	if (flags & CVertexBuffer::SecondaryColorFlag)
		_VBuffer.addValue(CVertexBuffer::SecondaryColor, CVertexBuffer::UChar4);
	if (flags & CVertexBuffer::WeightFlag)
		_VBuffer.addValue(CVertexBuffer::Weight, CVertexBuffer::Float4);
	if (flags & SkinFlags)
		_VBuffer.addValue(CVertexBuffer::PaletteSkin, CVertexBuffer::UChar4);
	if (flags & CVertexBuffer::FogFlag)
		_VBuffer.addValue(CVertexBuffer::Fog, CVertexBuffer::Float1);
	for (uint32 set = 0; set < TexCoordSetCount; ++set)
	{
		if (!hasTexCoordSet(flags, set))
			continue;
		if (coordCounts[set] == 2)
			_VBuffer.addValue(uint8(CVertexBuffer::TexCoord0 + set), CVertexBuffer::Float2);
		else if (coordCounts[set] == 3)
			_VBuffer.addValue(uint8(CVertexBuffer::TexCoord0 + set), CVertexBuffer::Float3);
		else
			kvassert(0);
	}
	_VBuffer.finishValueLayout();
}

void CMeshGeom::findOrAddVertex(CWeldTable &table, CWeldCorner &corner, uint32 cornerIndex, uint32 hash)
{
	const uint32 found = table.findOrInsert(cornerIndex, hash);
	corner.BufferIndex = found != CWeldTable::NoVertex ? found : uint32(table.Vertices.size() - 1);
}

void CMeshGeom::buildMatrixBlocks(CMeshBuildData &meshBuild, std::vector<CWeldFace> &faces)
{
	std::vector<CVertexSkinWeight> &skinWeights = meshBuild.VertexWeights;
	// An entry of weight 0 takes the first matrix, so that it never brings a matrix of its own.
	uint32 maxId = 0;
	for (CVertexSkinWeight &sw : skinWeights)
	{
		kvassertAs(sw.Weights[0] != 0, "sw.Weights[0]!=0");
		for (uint32 k = 1; k < 4; ++k)
			if (sw.Weights[k] == 0)
				sw.MatrixId[k] = sw.MatrixId[0];
		for (uint32 k = 0; k < 4; ++k)
			maxId = std::max(maxId, sw.MatrixId[k]);
	}

	// The matrix ids, ascending, renumbered densely so that the per-bone state lives in flat arrays. Ids of vertices
	// that no face uses get no uses and are passed over like a bone whose uses are all taken.
	std::vector<uint32> ids;
	// Per vertex, its four dense ids.
	std::vector<std::array<uint32, 4>> denseIds(skinWeights.size());
	if (size_t(maxId) <= 4 * (skinWeights.size() + meshBuild.BonesNames.size()))
	{
		// Ids index the bone names, so a table over them numbers them in one pass.
		constexpr uint32 Unused = ~uint32(0);
		std::vector<uint32> denseOf(size_t(maxId) + 1, Unused);
		for (const CVertexSkinWeight &sw : skinWeights)
			for (uint32 k = 0; k < 4; ++k)
				denseOf[sw.MatrixId[k]] = 0;
		for (uint32 id = 0; id <= maxId; ++id)
			if (denseOf[id] != Unused)
			{
				denseOf[id] = uint32(ids.size());
				ids.push_back(id);
			}
		for (size_t v = 0; v < denseIds.size(); ++v)
			for (uint32 k = 0; k < 4; ++k)
				denseIds[v][k] = denseOf[skinWeights[v].MatrixId[k]];
	}
	else
	{
		ids.reserve(skinWeights.size() * 4);
		for (const CVertexSkinWeight &sw : skinWeights)
			ids.insert(ids.end(), sw.MatrixId, sw.MatrixId + 4);
		std::sort(ids.begin(), ids.end());
		ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
		for (size_t v = 0; v < denseIds.size(); ++v)
			for (uint32 k = 0; k < 4; ++k)
				denseIds[v][k] =
				    uint32(std::lower_bound(ids.begin(), ids.end(), skinWeights[v].MatrixId[k]) - ids.begin());
	}

	struct CSkinBoneInfo
	{
		/// Remaining faces that use the matrix (counted once per face: only whether it reaches 0 matters).
		uint32 PendingUses = 0;
		bool InBlock = false;
		uint32 SlotInBlock = 0;
	};
	std::vector<CSkinBoneInfo> bones(ids.size());

	// Per face, its vertices and which of its twelve matrices (corner c, entry k at bit 4c + k) are the first of their
	// kind: its distinct matrices.
	struct CFaceBones
	{
		uint32 Vertex[3];
		uint32 Distinct;
	};
	std::vector<CFaceBones> faceBones(faces.size());
	const auto matrixOf = [&](const CFaceBones &fb, uint32 entry)
	{ return denseIds[fb.Vertex[entry >> 2]][entry & 3]; };
	// Per face, one bit per distinct matrix (dense id mod 64): the scans below reject most faces from these alone.
	std::vector<uint64> faceMasks(faces.size(), 0);
	const auto bitOf = [](uint32 dense) { return uint64(1) << (dense & 63); };
	// With at most 64 matrices every matrix has a bit of its own, and the masks answer exactly.
	const bool exactMasks = bones.size() <= 64;
	for (size_t f = 0; f < faces.size(); ++f)
	{
		CFaceBones &fb = faceBones[f];
		for (uint32 c = 0; c < 3; ++c)
			fb.Vertex[c] = faces[f].Corners[c].VertexIndex;
		uint32 matrices[12];
		for (uint32 c = 0; c < 3; ++c)
			std::copy(denseIds[fb.Vertex[c]].begin(), denseIds[fb.Vertex[c]].end(), matrices + 4 * c);
		uint64 mask = 0;
		uint32 distinct = 0;
		for (uint32 entry = 0; entry < 12; ++entry)
		{
			const uint32 dense = matrices[entry];
			const bool first = (mask & bitOf(dense)) == 0 ||
			                   (!exactMasks && std::find(matrices, matrices + entry, dense) == matrices + entry);
			if (first)
			{
				distinct |= 1u << entry;
				++bones[dense].PendingUses;
			}
			mask |= bitOf(dense);
		}
		fb.Distinct = distinct;
		faceMasks[f] = mask;
	}

	std::vector<uint32> remaining(faces.size());
	for (uint32 f = 0; f < remaining.size(); ++f)
		remaining[f] = f;
	// The faces in the order the blocks took them: those of block b from blockFirst[b] on.
	std::vector<uint32> taken;
	taken.reserve(faces.size());
	std::vector<uint32> blockFirst;
	// Per block, the dense id of each of its matrices.
	std::vector<std::array<uint32, CMeshMatrixBlock::MaxMatrices>> blockDense;

	_MatrixBlocks.clear();
	uint32 firstPending = 0; // the smallest dense id whose uses are not all taken; uses only decrease
	while (!remaining.empty())
	{
		const sint32 blockIndex = sint32(_MatrixBlocks.size());
		CMeshMatrixBlock &block = _MatrixBlocks.emplace_back();
		std::array<uint32, CMeshMatrixBlock::MaxMatrices> &dense = blockDense.emplace_back();
		blockFirst.push_back(uint32(taken.size()));
		uint64 blockMask = 0; // the bits of the matrices in the block
		for (;;)
		{
			while (firstPending < bones.size() && bones[firstPending].PendingUses == 0)
				++firstPending;
			if (firstPending == bones.size())
				break;
			const uint32 current = firstPending;
			bool added = false;
			size_t kept = 0;
			for (size_t r = 0; r < remaining.size(); ++r)
			{
				const uint32 f = remaining[r];
				// A bit missing from the block's is a matrix missing from it; without the current bit the face does
				// not use the current matrix. Such a face waits, as the exact test below would decide.
				const uint64 mask = faceMasks[f];
				if (!(mask & bitOf(current)) && (mask & ~blockMask))
				{
					remaining[kept++] = f;
					continue;
				}
				const CFaceBones &fb = faceBones[f];
				uint32 missing = 0;
				bool usesCurrent = false;
				if (exactMasks)
				{
					missing = uint32(std::popcount(mask & ~blockMask));
					usesCurrent = (mask & bitOf(current)) != 0;
				}
				else
					for (uint32 bits = fb.Distinct; bits != 0; bits &= bits - 1)
					{
						const uint32 matrix = matrixOf(fb, uint32(std::countr_zero(bits)));
						missing += !bones[matrix].InBlock;
						usesCurrent |= matrix == current;
					}
				if (missing > 0 && (!usesCurrent || block.MatrixCount + missing > MaxBlockMatrices))
				{
					remaining[kept++] = f;
					continue;
				}
				// Matrices join in the order of the face's corners and entries.
				for (uint32 bits = fb.Distinct; bits != 0; bits &= bits - 1)
				{
					const uint32 matrix = matrixOf(fb, uint32(std::countr_zero(bits)));
					CSkinBoneInfo &bone = bones[matrix];
					--bone.PendingUses;
					if (!bone.InBlock)
					{
						bone.InBlock = true;
						blockMask |= bitOf(matrix);
						dense[block.MatrixCount] = matrix;
						block.MatrixId[block.MatrixCount++] = ids[matrix];
					}
				}
				faces[f].BlockIndex = blockIndex;
				taken.push_back(f);
				added = true;
			}
			remaining.resize(kept);
			if (!added)
				break;
		}
		for (uint32 j = 0; j < block.MatrixCount; ++j)
			bones[dense[j]].InBlock = false;
	}
	blockFirst.push_back(uint32(taken.size()));

	// A matrix shared with the previous block goes to the slot it had there, so that the renderer does not load it
	// again.
	for (size_t b = 1; b < _MatrixBlocks.size(); ++b)
	{
		const CMeshMatrixBlock &previous = _MatrixBlocks[b - 1];
		CMeshMatrixBlock &block = _MatrixBlocks[b];
		for (uint32 j = 0; j < block.MatrixCount;)
		{
			const uint32 *at =
			    std::find(previous.MatrixId, previous.MatrixId + previous.MatrixCount, block.MatrixId[j]);
			const uint32 k = uint32(at - previous.MatrixId);
			if (k < previous.MatrixCount && k < block.MatrixCount && k != j)
			{
				std::swap(block.MatrixId[j], block.MatrixId[k]);
				std::swap(blockDense[b][j], blockDense[b][k]);
			}
			else
				++j;
		}
	}

	// A corner's palette gives the slot of each of its matrices in its face's block, where the matrix now sits.
	for (size_t b = 0; b < _MatrixBlocks.size(); ++b)
	{
		for (uint32 j = 0; j < _MatrixBlocks[b].MatrixCount; ++j)
			bones[blockDense[b][j]].SlotInBlock = j;
		for (uint32 t = blockFirst[b]; t < blockFirst[b + 1]; ++t)
		{
			const CFaceBones &fb = faceBones[taken[t]];
			CWeldFace &face = faces[taken[t]];
			for (uint32 c = 0; c < 3; ++c)
				for (uint32 k = 0; k < 4; ++k)
					face.Corners[c].PaletteSlots[k] = uint8(bones[denseIds[fb.Vertex[c]][k]].SlotInBlock);
		}
	}
}

void CMeshGeom::collectBoneNames(const CMeshBuildData &m)
{
	_BonesName.clear();
	_BonesName.reserve(m.BonesNames.size());
	uint32 counter = 0;
	for (CMeshMatrixBlock &mb : _MatrixBlocks)
	{
		// A fresh map per block: a bone used by several blocks gets one name entry per block.
		std::map<uint32, uint32> newIndex;
		for (uint32 matrix = 0; matrix < mb.MatrixCount; ++matrix)
		{
			const auto [it, added] = newIndex.try_emplace(mb.MatrixId[matrix], counter);
			if (added)
			{
				kvassertAs(mb.MatrixId[matrix] < m.BonesNames.size(), "mb.MatrixId[matrix] < m.BonesNames.size()");
				_BonesName.push_back(mb.MatrixId[matrix] < m.BonesNames.size() ? m.BonesNames[mb.MatrixId[matrix]]
				                                                               : std::string());
				++counter;
			}
			mb.MatrixId[matrix] = it->second;
		}
	}
}

void CMeshGeom::buildBlocksAndVertices(CMeshBuildData &meshBuild, std::vector<CWeldFace> &faces, uint32 flags)
{
	// The build's faces, and each corner's key and its hash, in one pass over the record; the weld then reads the
	// keys instead of the record. The keys and the weld's table are freed on return.
	CWeldTable table(flags, meshBuild, faces);
	const uint32 numCorners = uint32(faces.size() * 3);
	std::vector<uint32> hashes(numCorners);
	for (uint32 f = 0; f < faces.size(); ++f)
	{
		const CBuildFace &built = meshBuild.Faces[f];
		faces[f].MaterialId = built.MaterialId;
		for (uint32 c = 0; c < 3; ++c)
		{
			faces[f].Corners[c].VertexIndex = built.Corners[c].VertexIndex;
			hashes[3 * f + c] = table.setKey(3 * f + c, built.Corners[c]);
		}
	}

	if (_Skinned)
		buildMatrixBlocks(meshBuild, faces);
	else
	{
		_MatrixBlocks.assign(1, CMeshMatrixBlock());
		for (CWeldFace &face : faces)
			face.BlockIndex = 0;
	}

	_VBuffer.setNumVertices(0);
	_VBuffer.reserve(0);
	declareVertexFormat(flags, meshBuild.CoordCounts);

	// Weld, numbering vertices in order of first appearance. Each hash is finished a few corners ahead of its lookup,
	// so that the lookup's slot is loaded by then.
	constexpr uint32 LookAhead = 16;
	const auto finishHash = [&](uint32 at)
	{
		hashes[at] = table.finishHash(hashes[at], faces[at / 3].Corners[at % 3]);
		table.prefetch(hashes[at]);
	};
	for (uint32 at = 0; at < std::min(LookAhead, numCorners); ++at)
		finishHash(at);
	meshBuild.CornerLinks.clear();
	meshBuild.CornerLinks.reserve(numCorners);
	for (uint32 f = 0; f < faces.size(); ++f)
	{
		for (uint32 c = 0; c < 3; ++c)
		{
			const uint32 at = 3 * f + c;
			if (at + LookAhead < numCorners)
				finishHash(at + LookAhead);
			findOrAddVertex(table, faces[f].Corners[c], at, hashes[at]);
		}
		for (uint32 c = 0; c < 3; ++c)
			meshBuild.CornerLinks.push_back({f, c, faces[f].Corners[c].BufferIndex});
	}
	writeVertices(meshBuild, table, flags);
}

void CMeshGeom::build(CMeshBuildData &meshBuild, uint32 numMaxMaterial)
{
	_HardBufferStale = true;
	if (meshBuild.Vertices.empty() || meshBuild.Faces.empty())
	{
		_VBuffer.setNumVertices(0);
		_VBuffer.reserve(0);
		_MatrixBlocks.clear();
		_Bounds = CAxisBoxExt(CAxisBox(CVector::Null, CVector::Null));
		return;
	}
	kvassertAs(numMaxMaterial > 0, "numMaxMaterial>0");

	_Bounds = computeBounds(meshBuild.Vertices);

	_Skinned = isSkinFormat(meshBuild.FormatFlags) && meshBuild.VertexWeights.size() == meshBuild.Vertices.size();
	uint32 flags = meshBuild.FormatFlags;
	if (!_Skinned)
		flags &= ~SkinFlags;
	flags |= CVertexBuffer::PositionFlag;

	std::vector<CWeldFace> faces(meshBuild.Faces.size());
	buildBlocksAndVertices(meshBuild, faces, flags);

	for (CMeshMatrixBlock &block : _MatrixBlocks)
	{
		block.RenderPasses.assign(numMaxMaterial, CRenderPass());
		for (uint32 j = 0; j < numMaxMaterial; ++j)
			block.RenderPasses[j].MaterialId = j;
	}
	// Each pass is sized once for its triangles; growing one at a time would end at the same capacity.
	std::vector<uint32> passTriangles(_MatrixBlocks.size() * numMaxMaterial, 0);
	for (const CWeldFace &face : faces)
		if (face.BlockIndex >= 0 && face.BlockIndex < sint32(_MatrixBlocks.size()) && face.MaterialId >= 0 &&
		    uint32(face.MaterialId) < numMaxMaterial)
			++passTriangles[size_t(face.BlockIndex) * numMaxMaterial + size_t(face.MaterialId)];
	for (size_t b = 0; b < _MatrixBlocks.size(); ++b)
		for (uint32 j = 0; j < numMaxMaterial; ++j)
			_MatrixBlocks[b].RenderPasses[j].Primitives.reserveTriangles(passTriangles[b * numMaxMaterial + j]);
	for (const CWeldFace &face : faces)
	{
		const sint32 mbId = face.BlockIndex;
		kvassertAs(mbId >= 0 && mbId < (sint)_MatrixBlocks.size(), "mbId>=0 && mbId<(sint)_MatrixBlocks.size()");
		if (mbId < 0 || mbId >= sint32(_MatrixBlocks.size()))
			continue;
		_MatrixBlocks[size_t(mbId)].RenderPasses[size_t(face.MaterialId)].Primitives.addTriangle(
		    face.Corners[0].BufferIndex, face.Corners[1].BufferIndex, face.Corners[2].BufferIndex);
	}
	for (CMeshMatrixBlock &block : _MatrixBlocks)
		std::erase_if(block.RenderPasses,
		              [](const CRenderPass &pass) { return pass.Primitives.getNumTriangles() == 0; });
	// The faces are done with: give their memory to the reordering.
	std::vector<CWeldFace>().swap(faces);

	_Morpher->setBlendShapes(meshBuild.MorphTargets);
	reorderTriangles();
	_VertexProgram = meshBuild.VertexProgram;
	if (_Skinned)
	{
		collectBoneNames(meshBuild);
		_BoneIdComputed = false;
		_UsedBonesComputed = false;
	}
	compileRuntimeFlags();
}

void CMeshGeom::writeVertices(const CMeshBuildData &meshBuild, const CWeldTable &table, uint32 flags)
{
	const std::vector<uint32> &vertices = table.Vertices;
	const uint32 count = uint32(vertices.size());
	_VBuffer.reserve(count);
	_VBuffer.setNumVertices(count);
	const uint32 size = _VBuffer.getVertexSize();
	uint8 *base = static_cast<uint8 *>(_VBuffer.getPositionPointer(0));
	const bool skinned = isSkinFormat(flags);
	const uint32 normalAt = (flags & CVertexBuffer::NormalFlag) ? _VBuffer.getNormalOffset() : 0;
	const uint32 colorAt = (flags & CVertexBuffer::PrimaryColorFlag) ? _VBuffer.getPrimaryColorOffset() : 0;
	const uint32 specularAt = (flags & CVertexBuffer::SecondaryColorFlag) ? _VBuffer.getSecondaryColorOffset() : 0;
	const uint32 weightAt = skinned ? _VBuffer.getValueOffset(CVertexBuffer::Weight) : 0;
	const uint32 paletteAt = skinned ? _VBuffer.getValueOffset(CVertexBuffer::PaletteSkin) : 0;
	uint32 setAt[TexCoordSetCount] = {};
	uint32 setFloats[TexCoordSetCount] = {};
	for (uint32 set = 0; set < TexCoordSetCount; ++set)
		if (hasTexCoordSet(flags, set))
		{
			const uint8 coords = meshBuild.CoordCounts[set];
			setFloats[set] = coords == 2 || coords == 3 ? coords : 0;
			if (setFloats[set] == 0)
				kvassert(0);
			else
				setAt[set] = _VBuffer.getUVOffset(uint8(set));
		}

	for (uint32 v = 0; v < count; ++v)
	{
		const CWeldCorner &weld = table.weldCorner(vertices[v]);
		const uint32 *key = table.key(vertices[v]);
		uint8 *vertex = base + size_t(v) * size;
		std::memcpy(vertex, &meshBuild.Vertices[weld.VertexIndex], sizeof(CVector));
		if (flags & CVertexBuffer::NormalFlag)
			std::memcpy(vertex + normalAt, key + CWeldTable::NormalWord, sizeof(CVector));
		for (uint32 set = 0; set < TexCoordSetCount; ++set)
			if (setFloats[set] != 0)
				std::memcpy(vertex + setAt[set], key + table.SetWord[set], setFloats[set] * sizeof(float));
		if (flags & CVertexBuffer::PrimaryColorFlag)
			std::memcpy(vertex + colorAt, key + table.ColorWord, sizeof(CRGBA));
		if (flags & CVertexBuffer::SecondaryColorFlag)
			std::memcpy(vertex + specularAt, key + table.SpecularWord, sizeof(CRGBA));
		if (skinned)
		{
			std::memcpy(vertex + paletteAt, weld.PaletteSlots, 4);
			std::memcpy(vertex + weightAt, meshBuild.VertexWeights[weld.VertexIndex].Weights, 4 * sizeof(float));
		}
	}
}

void CMeshGeom::reorderTriangles()
{
	for (CMeshMatrixBlock &block : _MatrixBlocks)
		for (CRenderPass &pass : block.RenderPasses)
			optimizeTriangleOrder(pass.Primitives, pass.Primitives, TriangleCacheSize);
}

void CMeshGeom::compileRuntimeFlags()
{
	if (_Skinned)
		saveRestPose();
	_ClipAgainstBox = _Bounds.RadiusMax >= 5.f;
	updateBlockRenderable();
}

void CMeshGeom::updateBlockRenderable()
{
	_BlockRenderable = !_Skinned && !_Morpher->hasBlendShapes() && _MatrixBlocks.size() == 1 &&
	                   !_MatrixBlocks[0].RenderPasses.empty() && !_VertexProgram;
}

void CMeshGeom::setBlendShapes(const std::vector<CMorphTarget> &targets)
{
	_Morpher->setBlendShapes(targets);
	updateBlockRenderable();
}

} // namespace KV3D
