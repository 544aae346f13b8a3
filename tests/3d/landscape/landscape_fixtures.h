// Patch descriptions and zones for the landscape tests.
#pragma once

#include "kiv/3d/landscape/patch_desc.h"

namespace KVTEST
{

/// A flat patch of orderS by orderT tiles of `tile` units, its corner 0 at origin, s along +x and t along +y; the
/// control net is evenly spread, so the surface is exactly the plane's parameterisation. Every tile holds tile id
/// `tile0` on layer 0 and colour 0xFFFF.
inline KV3D::CPatchDesc flatPatch(KVMISC::uint8 orderS, KVMISC::uint8 orderT, const KVMISC::CVector &origin,
                                  float tile = 1.f, KVMISC::uint16 tile0 = 0)
{
	using namespace KVMISC;
	KV3D::CPatchDesc desc;
	desc.OrderS = orderS;
	desc.OrderT = orderT;
	CVector net[4][4];
	for (uint i = 0; i < 4; ++i)
		for (uint j = 0; j < 4; ++j)
			net[i][j] = origin + CVector(float(i) / 3.f * orderS * tile, float(j) / 3.f * orderT * tile, 0.f);
	desc.Patch.fromNet(net);
	desc.Tiles.resize(size_t(orderS) * orderT);
	for (KV3D::CPatchTileCell &cell : desc.Tiles)
		cell.TilesId[0] = tile0;
	desc.TileColors.assign(size_t(orderS + 1) * (orderT + 1), 0xFFFF);
	return desc;
}

} // namespace KVTEST
