/// The index lists of one render pass: lines, triangles and quads, each with a count of primitives in use and a
/// capacity. The index vector of a kind always holds exactly capacity x (indices per primitive) entries, and the
/// stream writes it whole, so what lies past the count reaches the file too.
///
/// Adding a primitive grows the capacity by exactly one when it is full; callers that know the final size reserve it
/// first. The data accessors give the first index, or null when the vector is empty.
#pragma once

#include "kiv/misc/types.h"

#include <vector>

namespace KVMISC
{
class IStream;
}

namespace KV3D
{
using namespace KVMISC;

/// One kind of primitive of N indices each.
template <uint32 N>
class CPrimitiveList
{
public:
	static constexpr uint32 IndicesPerPrimitive = N;

	[[nodiscard]] uint32 getNum() const { return _Count; }
	[[nodiscard]] uint32 getCapacity() const { return _Capacity; }

	/// Room for n primitives: the index vector becomes n x N long (it may shrink; the count is cut to n).
	void reserve(uint32 n)
	{
		_Indices.resize(size_t(n) * N);
		_Capacity = n;
		if (_Count > n)
			_Count = n;
	}
	/// A count above the capacity reserves that count first.
	void setNum(uint32 n)
	{
		if (n > _Capacity)
			reserve(n);
		_Count = n;
	}
	/// Appends one primitive, growing the capacity when it is full.
	void add(const uint32 (&indices)[N])
	{
		if (_Count >= _Capacity)
			reserve(_Count + 1);
		uint32 *dst = _Indices.data() + size_t(_Count) * N;
		for (uint32 i = 0; i < N; ++i)
			dst[i] = indices[i];
		++_Count;
	}

	[[nodiscard]] uint32 *data() { return _Indices.empty() ? nullptr : _Indices.data(); }
	[[nodiscard]] const uint32 *data() const { return _Indices.empty() ? nullptr : _Indices.data(); }
	[[nodiscard]] const std::vector<uint32> &indices() const { return _Indices; }

	/// Count, capacity, then the whole index vector. Reading refuses a capacity that disagrees with the vector's
	/// length or a count above the capacity (EInvalidDataStream).
	void serialize(IStream &f);

	bool operator==(const CPrimitiveList &other) const = default;

private:
	uint32 _Count = 0;
	uint32 _Capacity = 0;
	std::vector<uint32> _Indices;
};

class CRenderPrimitiveBlock
{
public:
	// Triangles.
	[[nodiscard]] uint32 getNumTriangles() const { return _Triangles.getNum(); }
	[[nodiscard]] uint32 getTriangleCapacity() const { return _Triangles.getCapacity(); }
	void reserveTriangles(uint32 n) { _Triangles.reserve(n); }
	void setNumTriangles(uint32 n) { _Triangles.setNum(n); }
	void addTriangle(uint32 i0, uint32 i1, uint32 i2) { _Triangles.add({i0, i1, i2}); }
	[[nodiscard]] uint32 *getTriangleData() { return _Triangles.data(); }
	[[nodiscard]] const uint32 *getTriangleData() const { return _Triangles.data(); }

	// Quads.
	[[nodiscard]] uint32 getNumQuads() const { return _Quads.getNum(); }
	[[nodiscard]] uint32 getQuadCapacity() const { return _Quads.getCapacity(); }
	void reserveQuads(uint32 n) { _Quads.reserve(n); }
	void setNumQuads(uint32 n) { _Quads.setNum(n); }
	void addQuad(uint32 i0, uint32 i1, uint32 i2, uint32 i3) { _Quads.add({i0, i1, i2, i3}); }
	[[nodiscard]] uint32 *getQuadData() { return _Quads.data(); }
	[[nodiscard]] const uint32 *getQuadData() const { return _Quads.data(); }

	// Lines.
	[[nodiscard]] uint32 getNumLines() const { return _Lines.getNum(); }
	[[nodiscard]] uint32 getLineCapacity() const { return _Lines.getCapacity(); }
	void reserveLines(uint32 n) { _Lines.reserve(n); }
	void setNumLines(uint32 n) { _Lines.setNum(n); }
	void addLine(uint32 i0, uint32 i1) { _Lines.add({i0, i1}); }
	[[nodiscard]] uint32 *getLineData() { return _Lines.data(); }
	[[nodiscard]] const uint32 *getLineData() const { return _Lines.data(); }

	[[nodiscard]] const CPrimitiveList<3> &triangles() const { return _Triangles; }
	[[nodiscard]] const CPrimitiveList<4> &quads() const { return _Quads; }
	[[nodiscard]] const CPrimitiveList<2> &lines() const { return _Lines; }

	/// The largest index in use plus one, 0 when no primitive is in use.
	[[nodiscard]] uint64 getIndexBound() const;

	/// Version 0, then lines, triangles and quads in that order (unlike the memory order).
	void serialize(IStream &f);

	bool operator==(const CRenderPrimitiveBlock &other) const = default;

private:
	CPrimitiveList<3> _Triangles;
	CPrimitiveList<4> _Quads;
	CPrimitiveList<2> _Lines;
};

} // namespace KV3D
