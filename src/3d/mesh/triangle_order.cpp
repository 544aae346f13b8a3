#include "kiv/3d/mesh/triangle_order.h"

#include "kiv/3d/mesh/primitive_block.h"

#include <algorithm>
#include <vector>

namespace KV3D
{

namespace
{

constexpr uint32 NotCached = ~uint32(0);

/// The FIFO cache: a ring of exactly cacheLength slots, empty ones holding NotCached, and an in-cache flag per vertex.
class CVertexCacheFifo
{
public:
	CVertexCacheFifo(uint32 cacheLength, uint32 numVertices)
	    : _Queue(std::max<uint32>(cacheLength, 1), NotCached), _InCache(numVertices, 0)
	{
	}

	[[nodiscard]] bool contains(uint32 vertex) const { return _InCache[vertex] != 0; }

	/// Drops the oldest entry and appends vertex as the newest; the caller adds only missing vertices.
	void push(uint32 vertex)
	{
		uint32 &slot = _Queue[_Oldest];
		if (slot != NotCached)
			_InCache[slot] = 0;
		slot = vertex;
		_InCache[vertex] = 1;
		_Oldest = _Oldest + 1 == _Queue.size() ? 0 : _Oldest + 1;
	}

	/// The entry at age position i, 0 being the oldest.
	[[nodiscard]] uint32 entry(size_t i) const
	{
		const size_t at = _Oldest + i;
		return _Queue[at < _Queue.size() ? at : at - _Queue.size()];
	}
	[[nodiscard]] size_t length() const { return _Queue.size(); }

private:
	std::vector<uint32> _Queue;
	std::vector<uint8> _InCache;
	size_t _Oldest = 0;
};

/// For each vertex, the triangles that use it from the last to the first in input order (a triangle is listed once
/// per corner on the vertex). Emitted triangles are dropped from a list lazily, as the list is walked, which keeps
/// the order of the others and so the walk's answers.
struct CVertexTriangles
{
	std::vector<uint32> Begin; // per vertex, first entry in Triangles
	std::vector<uint32> End;   // per vertex, one past the last live entry
	std::vector<uint32> Triangles;

	CVertexTriangles(const uint32 *indices, uint32 numTriangles, uint32 numVertices)
	    : Begin(size_t(numVertices) + 1, 0), End(numVertices, 0), Triangles(size_t(numTriangles) * 3)
	{
		for (size_t i = 0; i < size_t(numTriangles) * 3; ++i)
			++Begin[indices[i] + 1];
		for (uint32 v = 0; v < numVertices; ++v)
			Begin[v + 1] += Begin[v];
		std::copy(Begin.begin(), Begin.end() - 1, End.begin());
		for (uint32 t = numTriangles; t-- > 0;)
			for (uint32 c = 0; c < 3; ++c)
			{
				const uint32 v = indices[size_t(t) * 3 + c];
				Triangles[End[v]++] = t;
			}
	}
};

} // namespace

void optimizeTriangleOrder(const CRenderPrimitiveBlock &src, CRenderPrimitiveBlock &dst, uint32 cacheLength)
{
	const uint32 numTriangles = src.getNumTriangles();
	// Copied first, since src and dst may be one block.
	const std::vector<uint32> tris(src.getTriangleData(), src.getTriangleData() + size_t(numTriangles) * 3);
	const uint32 numVertices = numTriangles == 0 ? 1 : *std::max_element(tris.begin(), tris.end()) + 1;

	dst.setNumTriangles(0);
	dst.reserveTriangles(numTriangles);
	if (numTriangles == 0)
		return;

	CVertexTriangles adjacency(tris.data(), numTriangles, numVertices);
	CVertexCacheFifo cache(cacheLength, numVertices);
	std::vector<uint8> emitted(numTriangles, 0);

	const auto emit = [&](uint32 t)
	{
		const uint32 *corner = &tris[size_t(t) * 3];
		dst.addTriangle(corner[0], corner[1], corner[2]);
		for (uint32 c = 0; c < 3; ++c)
			if (!cache.contains(corner[c]))
				cache.push(corner[c]);
		emitted[t] = 1;
	};
	const auto missing = [&](uint32 t)
	{
		const uint32 *corner = &tris[size_t(t) * 3];
		return uint32(!cache.contains(corner[0])) + !cache.contains(corner[1]) + !cache.contains(corner[2]);
	};

	for (uint32 i = 0; i < numTriangles; ++i)
	{
		if (emitted[i])
			continue;
		uint32 current = i;
		for (;;)
		{
			emit(current);
			// Triangles the cache covers go out at once (they leave the cache as it is); of the others, the one
			// needing the fewest new vertices is next, the first met winning ties. One needing three never is.
			uint32 best = 3;
			uint32 candidate = NotCached;
			for (size_t age = 0; age < cache.length(); ++age)
			{
				const uint32 v = cache.entry(age);
				if (v == NotCached)
					continue;
				uint32 *list = adjacency.Triangles.data();
				uint32 kept = adjacency.Begin[v];
				for (uint32 at = adjacency.Begin[v]; at < adjacency.End[v]; ++at)
				{
					const uint32 t = list[at];
					if (emitted[t])
						continue;
					const uint32 m = missing(t);
					if (m == 0)
					{
						emit(t);
						continue;
					}
					if (m < best)
					{
						best = m;
						candidate = t;
					}
					list[kept++] = t;
				}
				adjacency.End[v] = kept;
			}
			if (candidate == NotCached)
				break;
			current = candidate;
		}
	}
}

} // namespace KV3D
