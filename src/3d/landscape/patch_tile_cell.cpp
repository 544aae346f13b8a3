/*
 * Packs the small settings of a tile cell into one 16-bit word and expands packed light factors.
 * Bits 0 to 5 hold three two-bit orientations, 6 and 7 the UV offset, 8 the 256 flag, 9 to 12 the
 * noise index, 13 and 14 the vegetation state. Setters clear their own bits before adding the
 * value, so a value above its asserted range would spill into the next field.
 */
#include "kiv/3d/landscape/patch_tile_cell.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"

namespace KV3D
{

void CPatchTileCell::setLayerOrientation(sint i, uint8 orient)
{
	kvassertAs(i >= 0 && i <= 2, "i>=0 && i<=2");
	kvassertAs(orient <= 3, "orient<=3");
	const uint shift = 2 * uint(i);
	Flags = static_cast<uint16>((Flags & ~(0x3u << shift)) | (uint(orient) << shift));
}

uint8 CPatchTileCell::getLayerOrientation(sint i) const
{
	kvassertAs(i >= 0 && i <= 2, "i>=0 && i<=2");
	return static_cast<uint8>((Flags >> (2 * i)) & 0x3);
}

void CPatchTileCell::setLargeTileInfo(bool is256, uint8 uvOff)
{
	kvassertAs(uvOff <= 3, "uvOff<=3");
	Flags = static_cast<uint16>((Flags & ~0x1C0u) | (uint(uvOff) << 6) | (is256 ? 0x100u : 0u));
}

void CPatchTileCell::getLargeTileInfo(bool &is256, uint8 &uvOff) const
{
	is256 = (Flags & 0x100) != 0;
	uvOff = static_cast<uint8>((Flags >> 6) & 0x3);
}

void CPatchTileCell::setNoiseSubIndex(uint8 subNoise)
{
	kvassertAs(subNoise <= 15, "subNoise<=15");
	Flags = static_cast<uint16>((Flags & ~0x1E00u) | (uint(subNoise) << 9));
}

void CPatchTileCell::setVegetState(uint8 state)
{
	kvassertAs(state < VegetInfoLast, "state < VegetInfoLast");
	Flags = static_cast<uint16>((Flags & ~0x6000u) | (uint(state) << 13));
}

void CPatchTileCell::serialize(IStream &f)
{
	f.xmlPushNode("FLAGS");
	f.serialize(Flags);
	f.xmlPop();
	f.xmlPushNode("TILES_ID");
	f.serialize(TilesId[0], TilesId[1], TilesId[2]);
	f.xmlPop();
}

uint8 CLightInfluenceCell::lightFactor(uint i) const
{
	kvassertAs(i == 0 || i == 1, "i == 0 || i == 1");
	// Multiplying by 17 spreads four bits over the full byte: 0 stays 0, 8 becomes 136 and 15
	// becomes 255.
	return static_cast<uint8>(((Factors >> (4 * (i & 1))) & 0xF) * 17);
}

void CLightInfluenceCell::serialize(IStream &f)
{
	f.serialize(LightIds[0], LightIds[1], Factors);
}

} // namespace KV3D
