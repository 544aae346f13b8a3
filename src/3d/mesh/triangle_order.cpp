#include "kiv/3d/mesh/triangle_order.h"

#include "kiv/3d/mesh/primitive_block.h"

#include <algorithm>
#include <vector>

namespace KV3D
{

namespace
{

constexpr uint32 NotCached = ~uint32(0);

/// For each vertex, the triangles not yet emitted that use it, from the last to the first in input order (a triangle
/// is listed once per corner on the vertex). An emitted triangle leaves its lists at once and the others keep their
/// order, so a walk meets exactly the triangles a full walk that skips the emitted ones would, in the same order.
class CVertexTriangles
{
public:
	CVertexTriangles(const uint32 *indices, uint32 numTriangles, uint32 numVertices)
	    : _Ranges(numVertices), _Triangles(size_t(numTriangles) * 3)
	{
		for (size_t i = 0; i < size_t(numTriangles) * 3; ++i)
			++_Ranges[indices[i]].End;
		uint32 start = 0;
		for (CRange &range : _Ranges)
		{
			range.Begin = start;
			start += range.End;
			range.End = range.Begin;
		}
		for (uint32 t = numTriangles; t-- > 0;)
			for (uint32 c = 0; c < 3; ++c)
				_Triangles[_Ranges[indices[size_t(t) * 3 + c]].End++] = t;
	}

	[[nodiscard]] const uint32 *begin(uint32 v) const { return _Triangles.data() + _Ranges[v].Begin; }
	[[nodiscard]] const uint32 *end(uint32 v) const { return _Triangles.data() + _Ranges[v].End; }

	/// Drops the first entry of t from v's list; the lists are short, so the rest moves down one by one.
	void remove(uint32 v, uint32 t)
	{
		CRange &range = _Ranges[v];
		uint32 *list = _Triangles.data();
		const uint32 end = range.End;
		uint32 at = range.Begin;
		while (at < end && list[at] != t)
			++at;
		if (at == end)
			return;
		for (; at + 1 < end; ++at)
			list[at] = list[at + 1];
		range.End = end - 1;
	}

private:
	struct CRange
	{
		uint32 Begin = 0;
		uint32 End = 0;
	};

	std::vector<CRange> _Ranges;
	std::vector<uint32> _Triangles;
};

/// The FIFO cache: a ring of exactly cacheLength slots, empty ones holding NotCached, and an in-cache flag per vertex.
/// It keeps, for every triangle still in the lists, how many of its corners are not cached.
class CVertexCacheFifo
{
public:
	CVertexCacheFifo(uint32 cacheLength, uint32 numVertices, uint32 numTriangles, const CVertexTriangles &lists)
	    : _Queue(std::max<uint32>(cacheLength, 1), NotCached), _InCache(numVertices, 0), Missing(numTriangles, 3),
	      _Lists(lists)
	{
	}

	[[nodiscard]] bool contains(uint32 vertex) const { return _InCache[vertex] != 0; }

	/// Drops the oldest entry and appends vertex as the newest; the caller adds only missing vertices.
	void push(uint32 vertex)
	{
		uint32 &slot = _Queue[_Oldest];
		// The bounds are read once: the byte stores below could alias anything.
		if (slot != NotCached)
		{
			_InCache[slot] = 0;
			for (const uint32 *t = _Lists.begin(slot), *end = _Lists.end(slot); t != end; ++t)
				Covered -= Missing[*t]++ == 0;
		}
		slot = vertex;
		_InCache[vertex] = 1;
		for (const uint32 *t = _Lists.begin(vertex), *end = _Lists.end(vertex); t != end; ++t)
			Covered += --Missing[*t] == 0;
		_Oldest = _Oldest + 1 == _Queue.size() ? 0 : _Oldest + 1;
	}

	/// Calls visit for every cached vertex from the oldest to the newest, until it answers false.
	template <class TVisit>
	void forEachOldestFirst(TVisit &&visit) const
	{
		const size_t oldest = _Oldest; // the visit may not change the cache
		for (size_t i = oldest; i < _Queue.size(); ++i)
			if (_Queue[i] != NotCached && !visit(_Queue[i]))
				return;
		for (size_t i = 0; i < oldest; ++i)
			if (_Queue[i] != NotCached && !visit(_Queue[i]))
				return;
	}

private:
	std::vector<uint32> _Queue;
	std::vector<uint8> _InCache;

public:
	/// Corners not in the cache, per triangle still listed; Emitted for the others.
	std::vector<uint8> Missing;
	static constexpr uint8 Emitted = 0xFF;
	/// Listed triangles whose corners are all cached: each has all three corners in the cache, so a scan meets it.
	uint32 Covered = 0;

private:
	size_t _Oldest = 0;
	const CVertexTriangles &_Lists;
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

	CVertexTriangles lists(tris.data(), numTriangles, numVertices);
	CVertexCacheFifo cache(cacheLength, numVertices, numTriangles, lists);
	uint32 *out = dst.getTriangleData();
	uint32 numOut = 0;

	const auto emit = [&](uint32 t)
	{
		const uint32 *corner = &tris[size_t(t) * 3];
		out[3 * numOut] = corner[0];
		out[3 * numOut + 1] = corner[1];
		out[3 * numOut + 2] = corner[2];
		++numOut;
		cache.Covered -= cache.Missing[t] == 0;
		cache.Missing[t] = CVertexCacheFifo::Emitted;
		for (uint32 c = 0; c < 3; ++c)
			lists.remove(corner[c], t);
		for (uint32 c = 0; c < 3; ++c)
			if (!cache.contains(corner[c]))
				cache.push(corner[c]);
	};

	for (uint32 i = 0; i < numTriangles; ++i)
	{
		if (cache.Missing[i] == CVertexCacheFifo::Emitted)
			continue;
		uint32 current = i;
		for (;;)
		{
			emit(current);
			// Triangles the cache covers go out at once (they leave the cache as it is); of the others, the one
			// needing the fewest new vertices is next, the first met winning ties. One needing three never is.
			uint32 best = 3;
			uint32 candidate = NotCached;
			cache.forEachOldestFirst(
			    [&](uint32 v)
			    {
				    const uint32 *at = lists.begin(v);
				    const uint32 *end = lists.end(v);
				    while (at != end)
				    {
					    const uint32 t = *at;
					    const uint32 m = cache.Missing[t];
					    if (m == 0)
					    {
						    emit(t); // leaves this list: the next entry moves to at
						    end = lists.end(v);
						    continue;
					    }
					    // Branch-free: the comparison is as likely one way as the other.
					    const bool better = m < best;
					    best = better ? m : best;
					    candidate = better ? t : candidate;
					    ++at;
				    }
				    // Past the first candidate needing one vertex, only covered triangles could still change the
				    // outcome; with none left the rest of the scan would do nothing.
				    return best > 1 || cache.Covered != 0;
			    });
			if (candidate == NotCached)
				break;
			current = candidate;
		}
	}
	dst.setNumTriangles(numOut);
}

} // namespace KV3D
