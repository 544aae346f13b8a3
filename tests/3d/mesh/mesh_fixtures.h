// Small build records and a byte builder for the mesh tests.
#pragma once

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/misc/mem_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace KVTEST
{
using namespace KV3D;

/// Little-endian bytes put together by hand, as the stream forms lay them out.
class CBytes
{
public:
	CBytes &u8(uint8 v)
	{
		Data.push_back(v);
		return *this;
	}
	CBytes &u16(uint16 v) { return raw(&v, 2); }
	CBytes &u32(uint32 v) { return raw(&v, 4); }
	CBytes &u64(uint64 v) { return raw(&v, 8); }
	CBytes &f32(float v) { return raw(&v, 4); }
	CBytes &str(const std::string &s)
	{
		u32(uint32(s.size()));
		return raw(s.data(), uint32(s.size()));
	}
	CBytes &raw(const void *p, uint32 n)
	{
		const uint8 *b = static_cast<const uint8 *>(p);
		Data.insert(Data.end(), b, b + n);
		return *this;
	}
	CBytes &bytes(const std::vector<uint8> &more)
	{
		Data.insert(Data.end(), more.begin(), more.end());
		return *this;
	}
	std::vector<uint8> Data;
};

template <class T>
std::vector<uint8> writtenBytes(T &object)
{
	CMemStream out(false);
	object.serialize(out);
	return std::vector<uint8>(out.getBuffer(), out.getBuffer() + out.getLength());
}

template <class T>
void readBytes(T &object, const std::vector<uint8> &bytes)
{
	CMemStream in(true);
	in.fill(bytes.data(), uint32(bytes.size()));
	object.serialize(in);
}

inline CBuildCorner corner(uint32 vertex, CVector normal = CVector::K, float u = 0.f, float v = 0.f)
{
	CBuildCorner c;
	c.VertexIndex = vertex;
	c.Normal = normal;
	c.TexCoords[0] = {u, v, 0.f};
	return c;
}

inline CBuildFace face(const CBuildCorner &a, const CBuildCorner &b, const CBuildCorner &c, sint32 material = 0)
{
	CBuildFace f;
	f.Corners[0] = a;
	f.Corners[1] = b;
	f.Corners[2] = c;
	f.MaterialId = material;
	return f;
}

/// A w x h grid of quads in the z = 0 plane, two triangles each, with normals along z and UVs from the position.
inline CMeshBuildData gridBuild(uint32 w, uint32 h, float spacing = 1.f)
{
	CMeshBuildData build;
	build.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag;
	for (uint32 y = 0; y <= h; ++y)
		for (uint32 x = 0; x <= w; ++x)
			build.Vertices.emplace_back(float(x) * spacing, float(y) * spacing, 0.f);
	const auto at = [&](uint32 x, uint32 y)
	{
		const uint32 i = y * (w + 1) + x;
		return corner(i, CVector::K, float(x) / float(w), float(y) / float(h));
	};
	for (uint32 y = 0; y < h; ++y)
		for (uint32 x = 0; x < w; ++x)
		{
			build.Faces.push_back(face(at(x, y), at(x + 1, y), at(x + 1, y + 1)));
			build.Faces.push_back(face(at(x, y), at(x + 1, y + 1), at(x, y + 1)));
		}
	return build;
}

/// The 1 x 1 grid skinned on two bones, each vertex following each of them by half.
inline CMeshBuildData halfAndHalfSkinBuild(const std::string &first, const std::string &second)
{
	CMeshBuildData build = gridBuild(1, 1);
	build.FormatFlags |= CVertexBuffer::PaletteSkinFlag;
	build.BonesNames = {first, second};
	CVertexSkinWeight weight;
	weight.MatrixId[0] = 0;
	weight.MatrixId[1] = 1;
	weight.Weights[0] = 0.5f;
	weight.Weights[1] = 0.5f;
	build.VertexWeights.assign(build.Vertices.size(), weight);
	return build;
}

inline CVector positionOf(const CVertexBuffer &vb, uint32 v)
{
	CVector p;
	std::memcpy(&p, vb.getVertexData() + size_t(v) * vb.getVertexSize(), sizeof(p));
	return p;
}

inline const uint8 *valueOf(const CVertexBuffer &vb, uint32 v, uint8 value)
{
	return vb.getVertexData() + size_t(v) * vb.getVertexSize() + vb.getValueOffset(value);
}

/// Triangles put in a comparable form: each starts at its least corner, keeping its turn, and the list is sorted, so
/// that two lists compare equal whatever order a build put the triangles and their corners in.
template <class TCorner>
std::vector<std::array<TCorner, 3>> comparableTriangles(std::vector<std::array<TCorner, 3>> triangles)
{
	for (auto &tri : triangles)
		std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end()), tri.end());
	std::sort(triangles.begin(), triangles.end());
	return triangles;
}

} // namespace KVTEST
