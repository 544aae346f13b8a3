/// Blocks of at most 4 by 4 tiles of a terrain patch, which visual collision evaluates one at a time: the key that
/// names a block, the block's surface points, and the two triangles of each of its tiles.
#pragma once

#include "kiv/misc/triangle.h"
#include "kiv/misc/types.h"
#include "kiv/misc/uv.h"

namespace KV3D
{

using namespace KVMISC;

/// The largest side, in tiles, of a patch block.
#define KV_PATCH_BLOCK_MAX_QUAD 4

/// A patch of a landscape: its zone and its index there. Ordered by zone, then patch.
struct CPatchIdent
{
	sint32 ZoneId = 0;
	uint16 PatchId = 0;

	friend bool operator==(const CPatchIdent &a, const CPatchIdent &b) = default;
	friend bool operator<(const CPatchIdent &a, const CPatchIdent &b)
	{
		return a.ZoneId != b.ZoneId ? a.ZoneId < b.ZoneId : a.PatchId < b.PatchId;
	}
};

/// Tiles S0..S1-1 by T0..T1-1 of a patch of OrderS by OrderT tiles. Keys compare without the orders.
struct CPatchBlockKey
{
	CPatchIdent PatchId;
	uint8 OrderS = 0;
	uint8 OrderT = 0;
	uint8 S0 = 0;
	uint8 S1 = 0;
	uint8 T0 = 0;
	uint8 T1 = 0;

	friend bool operator==(const CPatchBlockKey &a, const CPatchBlockKey &b)
	{
		return a.PatchId == b.PatchId && a.S0 == b.S0 && a.S1 == b.S1 && a.T0 == b.T0 && a.T1 == b.T1;
	}
	friend bool operator<(const CPatchBlockKey &a, const CPatchBlockKey &b);
};

/// A triangle of a patch tile, with the patch parameters of its corners.
struct CPatchTriangle : public CTriangle
{
	CUV Uv0;
	CUV Uv1;
	CUV Uv2;
	CPatchIdent PatchId;

	/// The patch parameters at pos, from their gradients over the triangle.
	void uvAtPosition(const CVector &pos, CUV &uv) const;
};

class CPatchVertexBlock
{
public:
	static constexpr uint Stride = KV_PATCH_BLOCK_MAX_QUAD + 1;

	CPatchBlockKey PatchBlockId;
	/// Row r is tile line T0 + r, column k tile line S0 + k.
	CVector Vertices[Stride * Stride];

	/// The two triangles of tile quadId of the block: column quadId & 3, row quadId / 4.
	void buildQuadTriangles(uint quadId, CPatchTriangle triangles[2]) const;
};

} // namespace KV3D
