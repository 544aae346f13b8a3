// Progressive geometry streams put together byte by byte, in any stored version, for the geometry's tests.
#pragma once

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/mesh_mrm_geom.h"
#include "mesh_fixtures.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace KVTEST
{
using namespace KV3D;

/// One LOD record with the vertices its chunk brings.
struct CLodDesc
{
	uint32 NumVertices = 0;
	std::vector<CMRMGeomorph> Geomorphs;
	/// (material, triangle indices) per pass.
	std::vector<std::pair<uint32, std::vector<uint32>>> Passes;
	/// Lines and quads of the first pass.
	std::vector<uint32> Lines;
	std::vector<uint32> Quads;
	std::vector<uint32> Influences;
	std::array<std::vector<uint32>, 4> Lists;
	std::vector<CMRMVertexRange> Ranges;
	uint8 RecordVersion = 2;
	uint8 DataVersion = 1;
};

/// A whole geometry stream. Vertices hold the bytes of every vertex in the layout of Format and Types.
struct CGeomDesc
{
	uint8 Version = 4;
	std::vector<std::string> Bones;
	bool Skinned = false;
	uint16 Format = CVertexBuffer::PositionFlag;
	std::array<uint8, 16> Types = {7, 7, 4, 4, 4, 4, 4, 4, 4, 4, 12, 12, 10, 12, 1, 1};
	uint32 VertexSize = 12;
	std::vector<uint8> Vertices;
	std::vector<CVertexSkinWeight> Weights;
	CVector BoxCenter;
	CVector BoxHalf;
	uint32 FinestFaces = 0;
	uint32 CoarsestFaces = 0;
	float Distances[5] = {5.f, 30.f, 200.f, 1.f / 195.f, 0.f};
	std::vector<CLodDesc> Lods;
	/// The class of a vertex program without data of its own; none when empty.
	std::string ProgramClass;
	/// Overrides the vertex count of the header (both places) when not ~0.
	uint32 VertexCountOverride = ~0u;
};

inline void primitiveList(CBytes &b, const std::vector<uint32> &indices, uint32 perPrimitive)
{
	const uint32 n = uint32(indices.size()) / perPrimitive;
	b.u32(n).u32(n).u32(uint32(indices.size()));
	for (uint32 i : indices)
		b.u32(i);
}

inline void skinWeight(CBytes &b, const CVertexSkinWeight &w)
{
	for (uint32 i = 0; i < 4; ++i)
		b.u32(w.MatrixId[i]).f32(w.Weights[i]);
}

inline std::vector<uint8> lodRecord(const CLodDesc &lod)
{
	CBytes b;
	b.u8(lod.RecordVersion).u32(lod.NumVertices).u32(uint32(lod.Passes.size()));
	for (size_t p = 0; p < lod.Passes.size(); ++p)
	{
		b.u8(0).u32(lod.Passes[p].first).u8(0);
		primitiveList(b, p == 0 ? lod.Lines : std::vector<uint32>{}, 2);
		primitiveList(b, lod.Passes[p].second, 3);
		primitiveList(b, p == 0 ? lod.Quads : std::vector<uint32>{}, 4);
	}
	b.u32(uint32(lod.Geomorphs.size()));
	for (const CMRMGeomorph &g : lod.Geomorphs)
		b.u32(g.FineVertex).u32(g.CoarseVertex);
	b.u32(uint32(lod.Influences.size()));
	for (uint32 i : lod.Influences)
		b.u32(i);
	for (const std::vector<uint32> &list : lod.Lists)
	{
		b.u32(uint32(list.size()));
		for (uint32 v : list)
			b.u32(v);
	}
	if (lod.RecordVersion >= 1)
	{
		b.u32(uint32(lod.Ranges.size()));
		for (const CMRMVertexRange &r : lod.Ranges)
			b.u32(r.First).u32(r.Count);
	}
	return b.Data;
}

inline std::vector<uint8> geomStream(const CGeomDesc &g)
{
	CBytes b;
	b.u8(g.Version);
	if (g.Version >= 3)
	{
		b.u32(uint32(g.Bones.size()));
		for (const std::string &name : g.Bones)
			b.str(name);
	}
	if (g.Version >= 2)
	{
		if (g.ProgramClass.empty())
			b.u64(0);
		else
			b.u64(1).str(g.ProgramClass);
	}
	if (g.Version >= 1)
		b.u8(0).u32(0); // no blend shape
	b.u8(g.Skinned ? 1 : 0);
	b.u8(0).f32(g.BoxCenter.x).f32(g.BoxCenter.y).f32(g.BoxCenter.z);
	b.f32(g.BoxHalf.x).f32(g.BoxHalf.y).f32(g.BoxHalf.z);
	b.u32(g.FinestFaces).u32(g.CoarsestFaces);
	for (float d : g.Distances)
		b.f32(d);
	b.u32(uint32(g.Lods.size()));
	uint32 first = 0;
	for (const CLodDesc &lod : g.Lods)
	{
		b.u8(0).u32(first).u32(lod.NumVertices);
		first = lod.NumVertices;
	}
	const uint32 numVertices =
	    g.VertexCountOverride != ~0u ? g.VertexCountOverride : uint32(g.Vertices.size() / g.VertexSize);
	b.u32(numVertices);
	b.u8(1).u16(g.Format).raw(g.Types.data(), 16).u32(numVertices);
	if (g.Version >= 4)
	{
		b.u32(uint32(g.Weights.size()));
		for (const CVertexSkinWeight &w : g.Weights)
			skinWeight(b, w);
	}

	// The chunks, then the table before them that points at each.
	std::vector<std::vector<uint8>> chunks;
	first = 0;
	for (const CLodDesc &lod : g.Lods)
	{
		CBytes c;
		c.bytes(lodRecord(lod));
		c.u8(lod.DataVersion).u8(1);
		const uint32 end = lod.NumVertices;
		if (end > first)
			c.raw(g.Vertices.data() + size_t(first) * g.VertexSize, (end - first) * g.VertexSize);
		if (lod.DataVersion == 0 && g.Skinned)
			for (uint32 v = first; v < end; ++v)
				skinWeight(c, g.Weights[v]);
		chunks.push_back(c.Data);
		first = end;
	}
	uint32 offset = uint32(4 * chunks.size());
	for (const std::vector<uint8> &chunk : chunks)
	{
		b.u32(offset);
		offset += uint32(chunk.size());
	}
	for (const std::vector<uint8> &chunk : chunks)
		b.bytes(chunk);
	return b.Data;
}

/// Appends positions only.
inline void addPositions(CGeomDesc &g, const std::vector<CVector> &positions)
{
	CBytes b;
	for (const CVector &p : positions)
		b.f32(p.x).f32(p.y).f32(p.z);
	g.Vertices.insert(g.Vertices.end(), b.Data.begin(), b.Data.end());
}

/// Position, normal, UV0: the 32-byte layout.
struct CVertex8
{
	CVector Position;
	CVector Normal;
	float U = 0.f;
	float V = 0.f;
};

inline void addVertices8(CGeomDesc &g, const std::vector<CVertex8> &vertices)
{
	g.Format = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag;
	g.VertexSize = 32;
	for (const CVertex8 &v : vertices)
	{
		CBytes b;
		b.f32(v.Position.x).f32(v.Position.y).f32(v.Position.z);
		b.f32(v.Normal.x).f32(v.Normal.y).f32(v.Normal.z).f32(v.U).f32(v.V);
		g.Vertices.insert(g.Vertices.end(), b.Data.begin(), b.Data.end());
	}
}

/// Where two byte strings first differ, for failure messages.
inline std::string firstDifference(const std::vector<uint8> &a, const std::vector<uint8> &b)
{
	size_t i = 0;
	while (i < a.size() && i < b.size() && a[i] == b[i])
		++i;
	return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
	       std::to_string(i);
}

inline void readGeom(CMeshMRMGeom &geom, const std::vector<uint8> &bytes)
{
	readBytes(geom, bytes);
}

} // namespace KVTEST
