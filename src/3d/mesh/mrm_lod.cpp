// The LODs of the progressive mesh builder: the coarser level mesh taken from a reduced level, the finer level's
// faces rewritten into its indices, and the final mesh in which all LODs share one list of unique wedges, geomorph
// slots first, so that every LOD's vertices are a prefix of it.

#include "kiv/3d/mesh/mrm_builder.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"

#include <algorithm>
#include <bit>

namespace KV3D
{

namespace
{

uint64 mixHash(uint64 h, uint32 v)
{
	return (h ^ v) * 0x100000001B3ull + (h >> 29);
}

/// Bits of a float that equal floats share: -0 hashes as 0.
uint32 floatKey(float f)
{
	return std::bit_cast<uint32>(f + 0.f);
}

/// The final wedge of a corner of a level mesh.
CMRMFinalWedge wedgeOf(const CMRMLevelMesh &level, const CMRMLevelCorner &corner, bool skinned, uint32 numAttributes)
{
	CMRMFinalWedge w;
	w.Vertex = level.Vertices[corner.Vertex];
	if (skinned)
		w.Skin = level.SkinWeights[corner.Vertex];
	for (uint32 c = 0; c < numAttributes; ++c)
		w.Attributes[c] = level.AttributeValues[c][corner.Attributes[c]];
	return w;
}

/// A blend shape's values at a corner of a level mesh, written into its wedge.
void setBlendWedge(CMRMFinalWedge &dst, const CMRMLevelBlendShape &shape, const CMRMLevelCorner &corner,
                   uint32 numAttributes)
{
	dst.Vertex = shape.Vertices[corner.Vertex];
	for (uint32 c = 0; c < numAttributes; ++c)
		dst.Attributes[c] = shape.AttributeValues[c][corner.Attributes[c]];
}

/// The final wedges already found for a (vertex, wedge per channel) of one level mesh, so that the corners sharing
/// them ask the final mesh once: the corner's own, and the one it had in the next coarser level, which depends on
/// the same indices.
class CCornerWedges
{
public:
	struct CFound
	{
		sint32 Wedge;
		sint32 Coarse;
	};

	void reset(size_t numVertices, uint32 numAttributes)
	{
		_First.assign(numVertices, -1);
		_Entries.clear();
		_Attributes.clear();
		_NumAttributes = numAttributes;
	}

	/// Null when the corner's indices are new.
	[[nodiscard]] const CFound *find(const CMRMLevelCorner &corner) const
	{
		for (sint32 e = _First[corner.Vertex]; e >= 0; e = _Entries[e].Next)
		{
			const sint32 *known = _Attributes.data() + size_t(e) * _NumAttributes;
			uint32 c = 0;
			while (c < _NumAttributes && known[c] == corner.Attributes[c])
				++c;
			if (c == _NumAttributes)
				return &_Entries[e].Found;
		}
		return nullptr;
	}

	void add(const CMRMLevelCorner &corner, sint32 wedge, sint32 coarse)
	{
		_Entries.push_back({{wedge, coarse}, _First[corner.Vertex]});
		_First[corner.Vertex] = sint32(_Entries.size() - 1);
		_Attributes.insert(_Attributes.end(), corner.Attributes, corner.Attributes + _NumAttributes);
	}

private:
	struct CEntry
	{
		CFound Found;
		sint32 Next;
	};
	std::vector<sint32> _First;
	std::vector<CEntry> _Entries;
	std::vector<sint32> _Attributes;
	uint32 _NumAttributes = 0;
};

/// The geomorph slot of each (fine wedge, coarse wedge) pair met in one LOD, listed per fine wedge.
class CSlotPairs
{
public:
	void reset(size_t numWedges)
	{
		_First.assign(numWedges, -1);
		_Entries.clear();
	}

	/// The pair's slot, or the given one for a pair met for the first time; added tells which. The wedges may have
	/// grown since the reset.
	sint32 findOrAdd(sint32 fine, sint32 coarse, sint32 slot, bool &added)
	{
		if (size_t(fine) >= _First.size())
			_First.resize(std::max(size_t(fine) + 1, 2 * _First.size()), -1);
		for (sint32 e = _First[fine]; e >= 0; e = _Entries[e].Next)
			if (_Entries[e].Coarse == coarse)
			{
				added = false;
				return _Entries[e].Slot;
			}
		_Entries.push_back({coarse, slot, _First[fine]});
		_First[fine] = sint32(_Entries.size() - 1);
		added = true;
		return slot;
	}

private:
	struct CEntry
	{
		sint32 Coarse;
		sint32 Slot;
		sint32 Next;
	};
	std::vector<sint32> _First;
	std::vector<CEntry> _Entries;
};

} // namespace

// Wedges and their lookup.

bool CMRMFinalWedge::operator==(const CMRMFinalWedge &o) const
{
	if (!(Vertex.x == o.Vertex.x && Vertex.y == o.Vertex.y && Vertex.z == o.Vertex.z))
		return false;
	for (uint32 c = 0; c < NumAttributesToCompare; ++c)
		if (!(Attributes[c] == o.Attributes[c]))
			return false;
	if (CompareSkinning)
		for (uint32 s = 0; s < 4; ++s)
			if (Skin.MatrixId[s] != o.Skin.MatrixId[s] || !(Skin.Weights[s] == o.Skin.Weights[s]))
				return false;
	return true;
}

/// Open addressing over indices into the wedge list, hashed on what the wedge comparison reads.
class CMRMFinalMesh::CWedgeTable
{
public:
	/// Empty, with room for about n wedges.
	void clear(size_t n)
	{
		_Slots.assign(std::bit_ceil(std::max<size_t>(1024, 2 * n)), -1);
		_Used = 0;
	}

	sint32 findOrAdd(std::vector<CMRMFinalWedge> &wedges, const CMRMFinalWedge &wedge)
	{
		if (2 * (_Used + 1) > _Slots.size())
			grow(wedges);
		const size_t mask = _Slots.size() - 1;
		for (size_t i = hash(wedge) & mask;; i = (i + 1) & mask)
		{
			const sint32 index = _Slots[i];
			if (index < 0)
			{
				_Slots[i] = sint32(wedges.size());
				++_Used;
				wedges.push_back(wedge);
				return _Slots[i];
			}
			if (wedges[index] == wedge)
				return index;
		}
	}

private:
	static size_t hash(const CMRMFinalWedge &w)
	{
		uint64 h = 0xCBF29CE484222325ull;
		h = mixHash(mixHash(mixHash(h, floatKey(w.Vertex.x)), floatKey(w.Vertex.y)), floatKey(w.Vertex.z));
		for (uint32 c = 0; c < CMRMFinalWedge::NumAttributesToCompare; ++c)
		{
			const CMRMAttribute &a = w.Attributes[c];
			h = mixHash(mixHash(mixHash(mixHash(h, floatKey(a.x)), floatKey(a.y)), floatKey(a.z)), floatKey(a.w));
		}
		if (CMRMFinalWedge::CompareSkinning)
			for (uint32 s = 0; s < 4; ++s)
				h = mixHash(mixHash(h, w.Skin.MatrixId[s]), floatKey(w.Skin.Weights[s]));
		// The table takes the low bits, which the multiplications fill only from the inputs' low bits: the mantissas
		// of round positions are zero there, so the high bits are folded down first.
		h ^= h >> 33;
		h *= 0xFF51AFD7ED558CCDull;
		h ^= h >> 33;
		return size_t(h);
	}

	void grow(const std::vector<CMRMFinalWedge> &wedges)
	{
		_Slots.assign(_Slots.size() * 2, -1);
		const size_t mask = _Slots.size() - 1;
		for (sint32 index = 0; index < sint32(wedges.size()); ++index)
		{
			size_t i = hash(wedges[index]) & mask;
			while (_Slots[i] >= 0)
				i = (i + 1) & mask;
			_Slots[i] = index;
		}
	}

	std::vector<sint32> _Slots = std::vector<sint32>(1024, -1);
	size_t _Used = 0;
};

CMRMFinalMesh::CMRMFinalMesh() : _Lookup(std::make_unique<CWedgeTable>()) {}

CMRMFinalMesh::~CMRMFinalMesh() = default;

void CMRMFinalMesh::reset(size_t expectedWedges)
{
	Wedges.clear();
	Wedges.reserve(expectedWedges);
	_Lookup->clear(expectedWedges);
	Lods.clear();
	NumAttributes = 0;
}

sint32 CMRMFinalMesh::findOrAddWedge(const CMRMFinalWedge &wedge)
{
	return _Lookup->findOrAdd(Wedges, wedge);
}

// One LOD of the chain.

void CMRMGenerator::makeOneLod(CMRMLevelMesh src, CMRMLodSource &lodSource, CMRMLevelMesh &coarser, sint32 target)
{
	prepareLevel(src);
	reduceToTarget(target);
	emitCoarserMesh(coarser);
	coarser.BlendShapes.resize(src.BlendShapes.size());
	emitCoarserBlendShapes(coarser.BlendShapes, coarser);

	static_cast<CMRMLevelMesh &>(lodSource) = std::move(src);
	mapFacesToCoarser(lodSource);
}

void CMRMGenerator::emitCoarserMesh(CMRMLevelMesh &dst)
{
	dst.Vertices.clear();
	dst.SkinWeights.clear();
	for (auto &values : dst.AttributeValues)
		values.clear();
	dst.Faces.clear();
	dst.Faces.reserve(TmpFaces.size());
	dst.NumAttributes = NumAttributes;

	for (CMRMTmpVertex &v : TmpVertices)
		if (v.CollapseTarget == -1)
		{
			v.LevelIndex = sint32(dst.Vertices.size());
			dst.Vertices.push_back(v.Current);
			if (_Skinned)
				dst.SkinWeights.push_back(v.CurrentSkin);
		}
		else
			v.LevelIndex = -1;

	// Orphaned wedges stay: the finer level's faces may still map onto them.
	for (uint32 c = 0; c < NumAttributes; ++c)
		for (CMRMTmpAttribute &w : TmpAttributes[c])
			if (w.CollapseTarget == -1 || w.CollapseTarget == -2)
			{
				w.LevelIndex = sint32(dst.AttributeValues[c].size());
				dst.AttributeValues[c].push_back(w.Current);
			}
			else
				w.LevelIndex = -1;

	for (const CMRMTmpFace &face : TmpFaces)
	{
		if (face.Deleted)
			continue;
		CMRMLevelFace &newFace = dst.Faces.emplace_back(face);
		for (uint32 j = 0; j < 3; ++j)
		{
			newFace.Corner[j].Vertex = TmpVertices[face.Corner[j].Vertex].LevelIndex;
			kvassertAs(newFace.Corner[j].Vertex >= 0, "newFace.Corner[j].Vertex>=0");
			for (uint32 attId = 0; attId < NumAttributes; ++attId)
			{
				newFace.Corner[j].Attributes[attId] = TmpAttributes[attId][face.Corner[j].Attributes[attId]].LevelIndex;
				kvassertAs(newFace.Corner[j].Attributes[attId] >= 0, "newFace.Corner[j].Attributes[attId]>=0");
			}
		}
	}
}

void CMRMGenerator::emitCoarserBlendShapes(std::vector<CMRMLevelBlendShape> &dst, const CMRMLevelMesh &coarser)
{
	for (uint32 b = 0; b < dst.size(); ++b)
	{
		CMRMLevelBlendShape &shape = dst[b];
		shape.Vertices.resize(coarser.Vertices.size());
		shape.NumAttributes = NumAttributes;
		for (uint32 c = 0; c < NumAttributes; ++c)
			shape.AttributeValues[c].resize(coarser.AttributeValues[c].size());
		for (const CMRMTmpVertex &v : TmpVertices)
			if (v.LevelIndex >= 0)
				shape.Vertices[v.LevelIndex] = v.BlendCurrent[b];
		for (uint32 c = 0; c < NumAttributes; ++c)
			for (const CMRMTmpAttribute &w : TmpAttributes[c])
				if (w.LevelIndex >= 0)
					shape.AttributeValues[c][w.LevelIndex] = w.BlendCurrent[b];
	}
}

void CMRMGenerator::mapFacesToCoarser(CMRMLodSource &lodSource)
{
	// Resolved once per vertex and wedge, so that each corner costs one look-up per index.
	lodSource.CoarseVertex.resize(TmpVertices.size());
	for (size_t i = 0; i < TmpVertices.size(); ++i)
	{
		sint32 v = sint32(i);
		while (TmpVertices[v].LevelIndex < 0 && TmpVertices[v].CollapseTarget >= 0)
			v = TmpVertices[v].CollapseTarget;
		const sint32 coidx = TmpVertices[v].LevelIndex;
		kvassertAs(coidx >= 0, "coidx>=0");
		lodSource.CoarseVertex[i] = coidx;
	}
	for (uint32 c = 0; c < KV3D_MRM_MAX_ATTRIB; ++c)
	{
		const std::vector<CMRMTmpAttribute> &wedges = TmpAttributes[c];
		std::vector<sint32> &coarse = lodSource.CoarseWedge[c];
		coarse.resize(c < NumAttributes ? wedges.size() : 0);
		for (size_t i = 0; i < coarse.size(); ++i)
		{
			sint32 w = sint32(i);
			while (wedges[w].LevelIndex < 0 && wedges[w].CollapseTarget >= 0)
				w = wedges[w].CollapseTarget;
			const sint32 coidx = wedges[w].LevelIndex;
			kvassertAs(coidx >= 0, "coidx>=0");
			coarse[i] = coidx;
		}
	}
}

// The final mesh.

void CMRMGenerator::makeFinalMesh(std::vector<CMRMLodSource> &chain, CMRMFinalMesh &finalMesh)
{
	const uint32 numLods = uint32(chain.size());
	// About one wedge per vertex of each LOD, with a few more where seams split vertices.
	size_t expectedWedges = 0;
	for (const CMRMLodSource &lod : chain)
		expectedWedges += lod.Vertices.size();
	finalMesh.reset(expectedWedges + expectedWedges / 4);
	finalMesh.NumAttributes = sint32(NumAttributes);
	finalMesh.Skinned = _Skinned;
	CMRMFinalWedge::NumAttributesToCompare = NumAttributes;
	const uint32 NumAttributesToCompare = CMRMFinalWedge::NumAttributesToCompare;
	kvassertAs(NumAttributesToCompare <= KV3D_MRM_MAX_ATTRIB, "NumAttributesToCompare<=KV3D_MRM_MAX_ATTRIB");
	CMRMFinalWedge::CompareSkinning = _Skinned;
	finalMesh.Lods.resize(numLods);

	// One walk over each LOD's faces finds the wedges of its corners and gives each moving corner its geomorph slot.
	// Each LOD adds the wedges it uses first, so its vertices follow those of the coarser LODs. Slots are numbered
	// per LOD and shared by all, so the buffer holds as many as the LOD that needs most; until that number is known
	// a final face names a slot s as -1 - s and a wedge by its index before the slots are put in front.
	CCornerWedges fineWedges, coarseWedges;
	// A corner's wedge in the coarser level, looked up among that level's own corners.
	const auto coarseWedgeId = [&](const CMRMLevelMesh &coarse, const CMRMLevelCorner &corner)
	{
		if (const CCornerWedges::CFound *found = coarseWedges.find(corner))
			return found->Wedge;
		const sint32 id = finalMesh.findOrAddWedge(wedgeOf(coarse, corner, _Skinned, NumAttributes));
		coarseWedges.add(corner, id, id);
		return id;
	};
	// The fine wedge of a corner, then its coarse one. Most corners did not move between two LODs: when the coarse
	// wedge is known already and the fine one equals it, the fine lookup would find that same wedge, so it is
	// skipped. Nothing is added either way, so the wedges keep the order of a fine lookup followed by a coarse one.
	const auto cornerWedges = [&](uint32 i, size_t face, uint32 k) -> CCornerWedges::CFound
	{
		const CMRMLodSource &lod = chain[i];
		const CMRMLevelCorner &corner = lod.Faces[face].Corner[k];
		if (const CCornerWedges::CFound *found = fineWedges.find(corner))
			return *found;
		const CMRMFinalWedge wedge = wedgeOf(lod, corner, _Skinned, NumAttributes);
		CCornerWedges::CFound ids;
		if (i == 0)
			ids.Coarse = ids.Wedge = finalMesh.findOrAddWedge(wedge);
		else
		{
			const CMRMLevelMesh &coarse = chain[i - 1];
			const CMRMLevelCorner coarseCorner = lod.coarseCorner(face, k);
			const CCornerWedges::CFound *knownCoarse = coarseWedges.find(coarseCorner);
			if (knownCoarse && wedge == wedgeOf(coarse, coarseCorner, _Skinned, NumAttributes))
				ids.Wedge = knownCoarse->Wedge;
			else
				ids.Wedge = finalMesh.findOrAddWedge(wedge);
			ids.Coarse = knownCoarse ? knownCoarse->Wedge : coarseWedgeId(coarse, coarseCorner);
		}
		fineWedges.add(corner, ids.Wedge, ids.Coarse);
		return ids;
	};
	CSlotPairs pairs;
	sint32 slots = 0;
	for (uint32 i = 0; i < numLods; ++i)
	{
		CMRMLodSource &lod = chain[i];
		CMRMFinalLod &lodDest = finalMesh.Lods[i];
		std::swap(fineWedges, coarseWedges);
		fineWedges.reset(lod.Vertices.size(), NumAttributes);
		pairs.reset(finalMesh.Wedges.size());
		lodDest.Faces.resize(lod.Faces.size());
		lodDest.Geomorphs.clear();
		for (size_t j = 0; j < lod.Faces.size(); ++j)
		{
			lodDest.Faces[j].MaterialId = lod.Faces[j].MaterialId;
			for (uint32 k = 0; k < 3; ++k)
			{
				CMRMLevelCorner &corner = lod.Faces[j].Corner[k];
				const CCornerWedges::CFound ids = cornerWedges(i, j, k);
				corner.WedgeFineId = ids.Wedge;
				corner.WedgeCoarseId = ids.Coarse;
				if (corner.WedgeFineId == corner.WedgeCoarseId)
				{
					lodDest.Faces[j].WedgeId[k] = corner.WedgeFineId;
					continue;
				}
				bool added = false;
				corner.WedgeGeomId =
				    pairs.findOrAdd(corner.WedgeFineId, corner.WedgeCoarseId, sint32(lodDest.Geomorphs.size()), added);
				lodDest.Faces[j].WedgeId[k] = -1 - corner.WedgeGeomId;
				if (added)
				{
					kvassertAs(corner.WedgeGeomId == (sint)lodDest.Geomorphs.size(),
					           "corner.WedgeGeomId==(sint)lodDest.Geomorphs.size()");
					CMRMGeomorph geomorph;
					geomorph.FineVertex = uint32(corner.WedgeFineId);
					geomorph.CoarseVertex = uint32(corner.WedgeCoarseId);
					lodDest.Geomorphs.push_back(geomorph);
				}
			}
		}
		lodDest.WedgeCount = sint32(finalMesh.Wedges.size());
		slots = std::max(slots, sint32(lodDest.Geomorphs.size()));
	}
	finalMesh.GeomorphSlots = slots;

	// The slots go in front of the wedges, and every wedge index moves past them: the final faces' and the
	// geomorphs', and the chain's corners', which the blend shapes below read.
	finalMesh.Wedges.insert(finalMesh.Wedges.begin(), size_t(slots), CMRMFinalWedge());
	for (uint32 i = 0; i < numLods; ++i)
	{
		CMRMFinalLod &lodDest = finalMesh.Lods[i];
		std::vector<CMRMLevelFace> &faces = chain[i].Faces;
		lodDest.WedgeCount += slots;
		for (size_t j = 0; j < faces.size(); ++j)
			for (uint32 k = 0; k < 3; ++k)
			{
				sint32 &id = lodDest.Faces[j].WedgeId[k];
				id = id >= 0 ? id + slots : -1 - id;
				faces[j].Corner[k].WedgeFineId += slots;
				faces[j].Corner[k].WedgeCoarseId += slots;
			}
		for (CMRMGeomorph &geomorph : lodDest.Geomorphs)
		{
			geomorph.FineVertex += uint32(slots);
			geomorph.CoarseVertex += uint32(slots);
		}
	}

	if (_Skinned)
		for (size_t w = size_t(slots); w < finalMesh.Wedges.size(); ++w)
		{
			CMRMFinalWedge &wedge = finalMesh.Wedges[w];
			sint32 j = 0;
			while (j < sint32(KV3D_MESH_SKINNING_MAX_MATRIX) && wedge.Skin.Weights[j] != 0.f)
				++j;
			// A vertex that no bone moves would be put in no skinning list and read from list -1.
			kvassertAs(j > 0, "j>0");
			if (j == 0)
				throw Exception("A skinned vertex at (%g, %g, %g) has no bone weight", wedge.Vertex.x, wedge.Vertex.y,
				                wedge.Vertex.z);
			wedge.InfluenceCount = j;
		}

	const size_t numBlendShapes = numLods ? chain[0].BlendShapes.size() : 0;
	finalMesh.BlendShapeWedges.assign(numBlendShapes, std::vector<CMRMFinalWedge>(finalMesh.Wedges.size()));
	for (uint32 i = 0; i < numLods && numBlendShapes > 0; ++i)
	{
		const CMRMLodSource &lod = chain[i];
		for (size_t j = 0; j < lod.Faces.size(); ++j)
			for (uint32 k = 0; k < 3; ++k)
			{
				const CMRMLevelCorner &corner = lod.Faces[j].Corner[k];
				for (size_t b = 0; b < numBlendShapes; ++b)
				{
					std::vector<CMRMFinalWedge> &wedges = finalMesh.BlendShapeWedges[b];
					setBlendWedge(wedges[corner.WedgeFineId], lod.BlendShapes[b], corner, NumAttributes);
					if (i > 0 && corner.WedgeCoarseId != corner.WedgeFineId)
						setBlendWedge(wedges[corner.WedgeCoarseId], chain[i - 1].BlendShapes[b], lod.coarseCorner(j, k),
						              NumAttributes);
				}
			}
	}
}

} // namespace KV3D
