// The stream form of a progressive geometry, with every older version that reading accepts.
//
// The header comes first (bones, vertex program, blend shapes, box, LOD curve, the vertex range of each LOD, the
// buffer's layout, skin weights), then a table of chunk offsets, then one chunk per LOD, coarsest first: its record
// and the vertices it adds. A reader that stops after k chunks holds a drawable geometry of k LODs.
//
// Geometry versions: 1 adds blend shapes, 2 the vertex program, 3 bone names (weights index them instead of the
// skeleton's bones), 4 the skin weights in the header instead of in each chunk. LOD record versions: 1 adds the
// skinned ranges, 2 triangles already in cache order.

#include "kiv/3d/mesh/mesh_mrm_geom.h"

#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/mem_stream.h"
#include "kiv/misc/stream.h"

#include <algorithm>
#include <set>

namespace KV3D
{

namespace
{

constexpr uint32 GeomVersion = 4;
constexpr uint32 LodVersion = 2;
constexpr uint32 LodVertexDataVersion = 1;

/// Streams a vertex range; an empty one still carries its version, streamed through the range that is always valid.
void serializeRange(IStream &f, CVertexBuffer &buffer, uint32 first, uint32 end)
{
	if (first < end)
		buffer.serializeVertexRange(f, first, end);
	else
		buffer.serializeVertexRange(f, 0, 0);
}

} // namespace

void CMRMRenderPass::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(MaterialId);
	Primitives.serialize(f);
}

void CLodStreamEntry::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(FirstVertex, EndVertex);
}

uint32 CMRMLod::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(LodVersion);
	f.serialize(NumVertices);
	f.serializeVector(RenderPasses);
	f.serializeVector(Geomorphs);
	f.serializeVector(MatrixInfluences);
	for (std::vector<uint32> &list : VerticesByMatrixCount)
		f.serializeVector(list);
	if (version >= 1)
		f.serializeVector(SkinnedRanges);
	else if (f.isReading())
		SkinnedRanges.clear();
	return version;
}

void CMeshMRMGeom::serialize(IStream &f)
{
	if (f.isReading())
		load(f);
	else
		save(f);
}

void CMeshMRMGeom::save(IStream &f)
{
	// The weights of a resolved skin hold one skeleton's bones, which the stored names could no longer find.
	if (_Skinned && _BoneIdComputed)
	{
		kvassertAs(_BoneIdComputed == false, "_BoneIdComputed==false");
		throw EStream(f, "A skinned progressive mesh bound to a skeleton cannot be saved");
	}

	f.serializeVersion(GeomVersion);
	f.serializeVector(_BonesName);
	IMeshVertexProgram *program = _VertexProgram;
	f.serializePolyPointer(program);
	_Morpher->serialize(f);

	// The file holds the undeformed vertices.
	if (_Skinned)
		restoreSkinSources();

	f.serialize(_Skinned);
	_BoundingBox.serialize(f);
	f.serialize(_LevelDetail.MaxTriangles, _LevelDetail.MinTriangles);
	f.serialize(_LevelDetail.DistanceFinest, _LevelDetail.DistanceMiddle, _LevelDetail.DistanceCoarsest);
	f.serialize(_LevelDetail.DistanceScale, _LevelDetail.DistanceExponent);
	f.serializeVector(_LodStreamInfo);
	uint32 numVertices = _VBufferFinal.getNumVertices();
	f.serialize(numVertices);
	_VBufferFinal.serializeHeader(f);
	f.serializeVector(_SkinWeights);

	// The table gives each chunk's distance from the table's start. The chunks are measured before they are
	// written rather than patched in afterwards: a memory stream ends its data at its position, so seeking back
	// into it would cut off what follows.
	std::vector<sint32> offsets(_Lods.size());
	sint32 offset = sint32(4 * _Lods.size());
	for (size_t i = 0; i < _Lods.size(); ++i)
	{
		CMemStream chunk(false);
		writeLodChunk(chunk, uint32(i));
		offsets[i] = offset;
		offset += sint32(chunk.getLength());
	}
	for (sint32 &entry : offsets)
		f.serialize(entry);
	for (size_t i = 0; i < _Lods.size(); ++i)
		writeLodChunk(f, uint32(i));
}

void CMeshMRMGeom::writeLodChunk(IStream &f, uint32 lod)
{
	_Lods[lod].serialize(f);
	serializeLodVertexData(f, _LodStreamInfo[lod].FirstVertex, _LodStreamInfo[lod].EndVertex);
}

uint32 CMeshMRMGeom::loadHeader(IStream &f)
{
	const uint32 version = f.serializeVersion(GeomVersion);

	_BonesName.clear();
	_SkeletonBoneIds.clear();
	_UsedBoneIds.clear();
	_SkinSourcePositions.clear();
	_SkinSourceNormals.clear();
	_OriginalTGSpace.clear();
	_SkinGroupLod = 0;
	if (version >= 3)
		f.serializeVector(_BonesName);
	// Older files stored the skeleton's bone indices in the weights.
	_BoneIdComputed = version < 3;
	_UsedBoneIdsComputed = false;

	if (version >= 2)
	{
		IMeshVertexProgram *program = nullptr;
		try
		{
			f.serializePolyPointer(program);
		}
		catch (...)
		{
			_VertexProgram = program;
			throw;
		}
		_VertexProgram = program;
	}
	else
		_VertexProgram = nullptr;

	if (version >= 1)
		_Morpher->serialize(f);
	else
		_Morpher->setBlendShapes({});

	f.serialize(_Skinned);
	_BoundingBox.serialize(f);
	f.serialize(_LevelDetail.MaxTriangles, _LevelDetail.MinTriangles);
	f.serialize(_LevelDetail.DistanceFinest, _LevelDetail.DistanceMiddle, _LevelDetail.DistanceCoarsest);
	f.serialize(_LevelDetail.DistanceScale, _LevelDetail.DistanceExponent);
	f.serializeVector(_LodStreamInfo);
	uint32 numVertices = 0;
	f.serialize(numVertices);
	_VBufferFinal.serializeHeader(f);
	if (numVertices != _VBufferFinal.getNumVertices())
		throw EInvalidDataStream(f);
	checkLayout(f);

	// The chunks bring every vertex once, LOD after LOD; anything else leaves vertices without bytes.
	uint32 expectedFirst = 0;
	for (const CLodStreamEntry &entry : _LodStreamInfo)
	{
		if (entry.FirstVertex != expectedFirst || entry.EndVertex < entry.FirstVertex)
			throw EInvalidDataStream(f);
		expectedFirst = entry.EndVertex;
	}
	if (expectedFirst != numVertices)
		throw EInvalidDataStream(f);

	// Older skinned files get zeroed weights, which vertex data of version 0 fill in.
	_SkinWeights.clear();
	if (_Skinned)
		_SkinWeights.resize(numVertices);
	if (version >= 4)
	{
		f.serializeVector(_SkinWeights);
		if (_Skinned && _SkinWeights.size() != numVertices)
			throw EInvalidDataStream(f);
	}

	const sint32 tableStart = f.getPosition();
	for (CLodStreamEntry &entry : _LodStreamInfo)
	{
		sint32 offset = 0;
		f.serialize(offset);
		entry.StreamPos = offset + tableStart;
	}

	_Lods.assign(_LodStreamInfo.size(), CMRMLod());
	_NumLodsLoaded = 0;
	++_DataStamp;
	computeRuntimeFlags();
	return version;
}

void CMeshMRMGeom::load(IStream &f)
{
	_VBHardDirty = true;
	const uint32 version = loadHeader(f);
	for (uint32 i = 0; i < _Lods.size(); ++i)
	{
		CMRMLod &lod = _Lods[i];
		const uint32 lodVersion = lod.serialize(f);
		checkLod(f, lod, i);
		if (lodVersion < 1)
			buildSkinnedRanges(lod);
		if (lodVersion < 2)
			optimizeLodTriangles(lod);
		serializeLodVertexData(f, _LodStreamInfo[i].FirstVertex, _LodStreamInfo[i].EndVertex);
	}
	_NumLodsLoaded = uint32(_Lods.size());

	if (version <= 2)
		buildBoneUsageVer2();
	else if (_Skinned)
		// Resolution looks every used bone up by name.
		for (const CVertexSkinWeight &weight : _SkinWeights)
			for (uint32 slot = 0; slot < 4; ++slot)
				if ((slot == 0 || weight.Weights[slot] > 0.f) && weight.MatrixId[slot] >= _BonesName.size())
					throw EInvalidDataStream(f);
}

void CMeshMRMGeom::serializeLodVertexData(IStream &f, uint32 firstVertex, uint32 endVertex)
{
	const uint32 version = f.serializeVersion(LodVertexDataVersion);
	serializeRange(f, _VBufferFinal, firstVertex, endVertex);
	if (!f.isReading())
		return;
	if (_Skinned)
	{
		if (_SkinWeights.size() < endVertex)
			_SkinWeights.resize(endVertex);
		if (version == 0)
			for (uint32 v = firstVertex; v < endVertex; ++v)
				_SkinWeights[v].serialize(f);
		backupSkinSources(firstVertex, endVertex);
	}
}

void CMeshMRMGeom::checkLayout(IStream &f) const
{
	// Geomorphs and skinning write these values with these types.
	const uint16 format = _VBufferFinal.getVertexFormat();
	const auto has = [&](uint8 value) { return (format & (1u << value)) != 0; };
	const auto typeIs = [&](uint8 value, uint8 type) { return _VBufferFinal.getValueType(value) == type; };
	if (_VBufferFinal.getNumVertices() == 0)
		return;
	if (!has(CVertexBuffer::Position) || !typeIs(CVertexBuffer::Position, CVertexBuffer::Float3))
		throw EInvalidDataStream(f);
	if (has(CVertexBuffer::Normal) && !typeIs(CVertexBuffer::Normal, CVertexBuffer::Float3))
		throw EInvalidDataStream(f);
	for (uint8 color : {uint8(CVertexBuffer::PrimaryColor), uint8(CVertexBuffer::SecondaryColor)})
		if (has(color) && !typeIs(color, CVertexBuffer::UChar4))
			throw EInvalidDataStream(f);
	for (uint8 stage = 0; stage < CVertexBuffer::MaxStage; ++stage)
	{
		const uint8 value = uint8(CVertexBuffer::TexCoord0 + stage);
		if (has(value) && !typeIs(value, CVertexBuffer::Float2) && !typeIs(value, CVertexBuffer::Float3))
			throw EInvalidDataStream(f);
	}
	if (usesTangentSpace())
	{
		const uint8 value = uint8(CVertexBuffer::TexCoord0 + CMeshMorpher::TangentSet);
		if (!has(value) || !typeIs(value, CVertexBuffer::Float3))
			throw EInvalidDataStream(f);
	}
}

void CMeshMRMGeom::checkLod(IStream &f, const CMRMLod &lod, uint32 lodIndex) const
{
	const uint32 numVertices = lod.NumVertices;
	if (numVertices != _LodStreamInfo[lodIndex].EndVertex)
		throw EInvalidDataStream(f);
	for (const CMRMRenderPass &pass : lod.RenderPasses)
		if (pass.Primitives.getIndexBound() > numVertices)
			throw EInvalidDataStream(f);
	if (lod.Geomorphs.size() > numVertices)
		throw EInvalidDataStream(f);
	for (const CMRMGeomorph &g : lod.Geomorphs)
		if (g.FineVertex >= numVertices || g.CoarseVertex >= numVertices)
			throw EInvalidDataStream(f);
	for (const std::vector<uint32> &list : lod.VerticesByMatrixCount)
		for (uint32 v : list)
			if (v >= numVertices)
				throw EInvalidDataStream(f);
	for (const CMRMVertexRange &range : lod.SkinnedRanges)
		if (uint64(range.First) + range.Count > numVertices)
			throw EInvalidDataStream(f);
	if (_Skinned && !_BoneIdComputed)
		for (uint32 bone : lod.MatrixInfluences)
			if (bone >= _BonesName.size())
				throw EInvalidDataStream(f);
}

void CMeshMRMGeom::buildBoneUsageVer2()
{
	if (!_Skinned)
		return;
	std::set<uint32> used;
	for (const CVertexSkinWeight &weight : _SkinWeights)
	{
		used.insert(weight.MatrixId[0]);
		for (uint32 slot = 1; slot < 4; ++slot)
			if (weight.Weights[slot] > 0.f)
				used.insert(weight.MatrixId[slot]);
	}
	_SkeletonBoneIds.assign(used.begin(), used.end());
}

} // namespace KV3D
