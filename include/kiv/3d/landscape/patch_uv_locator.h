/// Carries a point of one patch's tile space across a bound edge into the tile space of the neighbour patch, or of
/// one of the two or four smaller neighbours that share the edge. Tile units on both sides: s in [0, OrderS], t in
/// [0, OrderT]. Built per edge from its resolved binding; a plain value.
#pragma once

#include "kiv/misc/types.h"
#include "kiv/misc/uv.h"

namespace KV3D
{

using namespace KVMISC;

class CTerrainPatch;
struct CEdgeBindInfo;

class CTerrainUVLocator
{
public:
	/// A 2D affine map: (x, y) goes to x * AxisX + y * AxisY + Origin.
	struct CTransform2D
	{
		CUV AxisX{1.f, 0.f};
		CUV AxisY{0.f, 1.f};
		CUV Origin{0.f, 0.f};

		[[nodiscard]] CUV apply(const CUV &p) const
		{
			return {p.U * AxisX.U + p.V * AxisY.U + Origin.U, p.U * AxisX.V + p.V * AxisY.V + Origin.V};
		}
	};

	/// bindInfo is the patch's binding of that edge, which must name a zone.
	void build(const CTerrainPatch *patch, uint edge, const CEdgeBindInfo &bindInfo);
	/// Which neighbour the point of the edge falls into.
	[[nodiscard]] uint selectPatch(const CUV &uv) const;
	/// The point in the tile space of neighbour `index`.
	void locateUV(const CUV &uvIn, uint index, const CTerrainPatch *&patchOut, CUV &uvOut) const;

	[[nodiscard]] bool sameEdgeOrder() const { return _SameEdgeOrder; }
	[[nodiscard]] sint getNPatchs() const { return _NPatchs; }
	[[nodiscard]] const CTransform2D &getTransform(uint i) const { return _Transform[i]; }

private:
	const CTerrainPatch *_Patch = nullptr;
	uint32 _Edge = 0;
	sint32 _NPatchs = 0;
	bool _SameEdgeOrder = true;
	const CTerrainPatch *_Next[4] = {};
	CTransform2D _Transform[4];
};

} // namespace KV3D
