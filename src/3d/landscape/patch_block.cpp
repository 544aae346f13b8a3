/*
 * Finds the blocks of a patch that may touch a box, and turns the quads of a block into triangles.
 * The search starts with the whole patch and halves surface and key together until a piece is
 * small enough to be a block, dropping pieces whose bounds miss the box.
 */
#include "kiv/3d/landscape/patch_block.h"

#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <tuple>

namespace KV3D
{

// OrderS and OrderT take no part, so keys that differ only in them count as the same block.
bool operator<(const CPatchBlockKey &a, const CPatchBlockKey &b)
{
	return std::tie(a.PatchId.ZoneId, a.PatchId.PatchId, a.S0, a.S1, a.T0, a.T1) <
	       std::tie(b.PatchId.ZoneId, b.PatchId.PatchId, b.S0, b.S1, b.T0, b.T1);
}

// The low two bits of quadId are the column and the rest the row: quad 6 is column 2, row 1. Both
// triangles share the diagonal from (s, t) to (s+1, t+1) and have the same winding.
void CPatchVertexBlock::buildQuadTriangles(uint quadId, CPatchTriangle triangles[2]) const
{
	const uint s = PatchBlockId.S0 + (quadId & 3), t = PatchBlockId.T0 + quadId / 4;
	kvassertAs(s < PatchBlockId.S1, "s<PatchBlockId.S1");
	kvassertAs(t < PatchBlockId.T1, "t<PatchBlockId.T1");
	const auto vertex = [this](uint a, uint b) {
		return Vertices[std::min(b - PatchBlockId.T0, Stride - 1) * Stride + std::min(a - PatchBlockId.S0, Stride - 1)];
	};
	// Relative to the whole patch, not the block: column 3 with OrderS 8 gives 0.375.
	const auto uv = [this](uint a, uint b)
	{ return CUV(float(a) / PatchBlockId.OrderS, float(b) / PatchBlockId.OrderT); };

	CPatchTriangle &first = triangles[0];
	first.V0 = vertex(s, t), first.V1 = vertex(s, t + 1), first.V2 = vertex(s + 1, t + 1);
	first.Uv0 = uv(s, t), first.Uv1 = uv(s, t + 1), first.Uv2 = uv(s + 1, t + 1);
	first.PatchId = PatchBlockId.PatchId;
	CPatchTriangle &second = triangles[1];
	second.V0 = vertex(s + 1, t + 1), second.V1 = vertex(s + 1, t), second.V2 = vertex(s, t);
	second.Uv0 = uv(s + 1, t + 1), second.Uv1 = uv(s + 1, t), second.Uv2 = uv(s, t);
	second.PatchId = PatchBlockId.PatchId;
}

namespace
{

void collectBlocks(const CCubicPatch &points, CPatchBlockKey key, const CAxisBox &box, std::vector<CPatchBlockKey> &out)
{
	const uint lenS = uint(key.S1 - key.S0), lenT = uint(key.T1 - key.T0);
	kvassertAs(lenS > 0, "lenS>0");
	kvassertAs(lenT > 0, "lenT>0");
	if (lenS == 0 || lenT == 0 || !CTerrainPatch::computeBBox(points).intersect(box))
		return;
	if (lenS <= KV_PATCH_BLOCK_MAX_QUAD && lenT <= KV_PATCH_BLOCK_MAX_QUAD)
	{
		out.push_back(key);
		return;
	}
	CCubicPatch lower, upper;
	CPatchBlockKey lowerKey = key, upperKey = key;
	// The longer side is cut, T on a tie. Surface and key must be cut at the same middle: S0 0 and
	// S1 16 give 0 to 8 and 8 to 16.
	if (lenT < lenS)
	{
		points.splitAlongS(0.5f, lower, upper);
		lowerKey.S1 = upperKey.S0 = uint8((key.S0 + key.S1) / 2);
	}
	else
	{
		points.splitAlongT(0.5f, lower, upper);
		lowerKey.T1 = upperKey.T0 = uint8((key.T0 + key.T1) / 2);
	}
	collectBlocks(lower, lowerKey, box, out);
	collectBlocks(upper, upperKey, box, out);
}

} // namespace

void CTerrainPatch::collectBlocksInBox(sint32 zoneId, uint16 patchId, const CAxisBox &box,
                                       std::vector<CPatchBlockKey> &out) const
{
	CPatchBlockKey key;
	key.PatchId = {zoneId, patchId};
	key.OrderS = OrderS;
	key.OrderT = OrderT;
	key.S1 = OrderS;
	key.T1 = OrderT;
	CCubicPatch points;
	unpack(points);
	collectBlocks(points, key, box, out);
}

} // namespace KV3D
