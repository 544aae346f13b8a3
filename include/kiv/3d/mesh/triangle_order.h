/// Reorders the triangles of a render pass for a small first-in, first-out post-transform vertex cache.
///
/// A greedy walk: emit a triangle, then every triangle that the cache already covers, and go on with the neighbour
/// that needs the fewest new vertices; when no neighbour is left, restart at the next triangle of the input. Only the
/// triangle list is rewritten, each triangle keeping its corner order; lines and quads are untouched. Memory is linear
/// in the triangle and vertex counts, and each step costs the triangles around the cached vertices.
#pragma once

#include "kiv/misc/types.h"

namespace KV3D
{
using namespace KVMISC;

class CRenderPrimitiveBlock;

/// dst's triangles become a permutation of src's; dst's triangle capacity becomes src's triangle count. src and dst
/// may be the same block. Every caller uses a cache of 10 entries.
void optimizeTriangleOrder(const CRenderPrimitiveBlock &src, CRenderPrimitiveBlock &dst, uint32 cacheLength);

} // namespace KV3D
