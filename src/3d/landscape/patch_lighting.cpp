// The static lighting of a patch: compressed shadow lumels, the lumel colour pipeline (shade or sun, point lights,
// tile colours) and the point-light influence grid.
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/light/light_contribution.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_floor.h"

#include <algorithm>
#include <cstdlib>

namespace KV3D
{

namespace
{

constexpr uint LumelsPerTileSide = 4;
constexpr uint LumelsPerTile = 16;
// Two endpoint bytes, then sixteen 3-bit palette indices in six bytes.
constexpr uint BlockSize = 8;

/// The palette the encoder and the single-lumel decoder use: integer divisions of the endpoints.
void exactPalette(uint8 l0, uint8 l1, uint8 palette[8])
{
	palette[0] = l0;
	palette[1] = l1;
	// The order of the endpoints selects the form, so no flag is stored. Equal endpoints take the
	// six-level form.
	if (l0 > l1)
	{
		// With endpoints 70 and 0 the first step gives (6 * 70 + 0) / 7 = 60, and the following
		// ones 50, 40, 30, 20 and 10.
		for (uint i = 1; i <= 6; ++i)
			palette[i + 1] = static_cast<uint8>(((7 - i) * l0 + i * l1) / 7);
	}
	else
	{
		for (uint i = 1; i <= 4; ++i)
			palette[i + 1] = static_cast<uint8>(((5 - i) * l0 + i * l1) / 5);
		palette[6] = 0;
		palette[7] = 255;
	}
}

/// The palette of the block decoder, in 8.8 fixed point. It differs from the exact one by one in places, and each
/// decoder keeps its own: the stored files were made with both.
void fixedPalette(uint8 l0, uint8 l1, uint8 palette[8])
{
	// Each pair of weights sums to 256, so the shift by 8 keeps the result between the endpoints.
	// Truncation makes the difference: endpoints 70 and 0 give 219 * 70 >> 8 = 59 where the exact
	// palette has 60.
	static constexpr uint weights8[6][2] = {{219, 37}, {183, 73}, {146, 110}, {110, 146}, {73, 183}, {37, 219}};
	static constexpr uint weights6[4][2] = {{205, 51}, {154, 102}, {102, 154}, {51, 205}};
	palette[0] = l0;
	palette[1] = l1;
	if (l0 > l1)
	{
		for (uint i = 0; i < 6; ++i)
			palette[i + 2] = static_cast<uint8>((weights8[i][0] * l0 + weights8[i][1] * l1) >> 8);
	}
	else
	{
		for (uint i = 0; i < 4; ++i)
			palette[i + 2] = static_cast<uint8>((weights6[i][0] * l0 + weights6[i][1] * l1) >> 8);
		palette[6] = 0;
		palette[7] = 255;
	}
}

CRGBA expand565(uint16 c)
{
	// The top bits are repeated in the low ones so that full intensity stays full: a red of 31
	// becomes 248 | 7 = 255, and 0 stays 0.
	const uint r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
	return {uint8((r << 3) | (r >> 2)), uint8((g << 2) | (g >> 4)), uint8((b << 3) | (b >> 2)), 255};
}

/// Per-channel average of R, G and B; alpha 0.
CRGBA average(CRGBA a, CRGBA b)
{
	return {uint8((a.R + b.R) >> 1), uint8((a.G + b.G) >> 1), uint8((a.B + b.B) >> 1), 0};
}

/// Lumel i of a tile edge.
void edgeLumel(uint edge, uint i, uint &x, uint &y)
{
	// Edges 0 to 3 are the column x = 0, the row y = 3, the column x = 3 and the row y = 0. Lumels
	// run towards increasing x or y on all four, so opposite edges run the same way.
	switch (edge & 3)
	{
	case 0: x = 0, y = i; break;
	case 1: x = i, y = 3; break;
	case 2: x = 3, y = i; break;
	default: x = i, y = 0; break;
	}
}

// Destination of lumel i along an edge. With reverse set, lumel 0 lands in the last of the four
// slots, for a strip that runs against this edge.
CRGBA *edgeSlot(CRGBA *dest, uint i, uint stride, bool reverse)
{
	return dest + (reverse ? 3 - i : i) * stride;
}

const CTerrain &detachedTerrain()
{
	static const CTerrain terrain;
	return terrain;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Lumel blocks

void CTerrainPatch::encodeLumelBlock(const uint8 shades[16], uint8 l0, uint8 l1, uint8 block[8])
{
	// Picks the nearest entry of the exact palette for each lumel. The caller chooses the palette
	// form through the order of l0 and l1.
	uint8 palette[8];
	exactPalette(l0, l1, palette);
	uint64 bits = 0;
	for (uint k = 0; k < LumelsPerTile; ++k)
	{
		uint best = 0;
		// One more than the largest possible difference, so the first entry is always accepted. On
		// equal errors the lower index stays.
		sint bestError = 256;
		for (uint i = 0; i < 8; ++i)
		{
			const sint error = std::abs(sint(palette[i]) - sint(shades[k]));
			if (error < bestError)
				best = i, bestError = error;
			if (error == 0)
				break;
		}
		// Lumel 0 takes the top three of the 48 bits and lumel 15 the lowest three. Both decoders
		// rely on this order, and on the bytes being stored from the highest down.
		bits |= uint64(best) << (45 - 3 * k);
	}
	block[0] = l0;
	block[1] = l1;
	for (uint j = 0; j < 6; ++j)
		block[2 + j] = static_cast<uint8>(bits >> (40 - 8 * j));
}

void CTerrainPatch::decodeLumelBlock(const uint8 block[8], uint8 shades[16])
{
	uint8 palette[8];
	fixedPalette(block[0], block[1], palette);
	// Eight indices fill exactly three bytes, so each half can be unpacked on its own without an
	// index crossing into the other.
	for (uint half = 0; half < 2; ++half)
	{
		const uint8 *b = block + 2 + 3 * half;
		const uint32 bits = (uint32(b[0]) << 16) | (uint32(b[1]) << 8) | b[2];
		for (uint i = 0; i < 8; ++i)
			shades[half * 8 + i] = palette[(bits >> (21 - 3 * i)) & 7];
	}
}

uint8 CTerrainPatch::decodeSingleLumel(const uint8 block[8], uint k)
{
	uint8 palette[8];
	exactPalette(block[0], block[1], palette);
	// Lumel 2 starts at bit 6, in byte 2 with a shift of 6: its index joins the low two bits of
	// that byte to the top bit of byte 3. Lumel 15 starts at bit 45 and ends with byte 7, so
	// reading block[n + 1] stays inside the block.
	const uint bit = 3 * (k & 15);
	const uint n = 2 + bit / 8;
	const uint shift = bit % 8;
	const uint index = shift <= 5 ? (block[n] >> (5 - shift)) & 7
	                              : ((uint(block[n]) << (shift - 5)) | (block[n + 1] >> (13 - shift))) & 7;
	return palette[index];
}

// Takes one shade per lumel, row by row over the whole patch, OrderS * 4 to a line, and replaces
// the stored blocks with one per tile, also row by row.
void CTerrainPatch::compressLumels(const uint8 *shades)
{
	const uint lumelCount = OrderS * LumelsPerTileSide;
	const uint lineCount = OrderT * LumelsPerTileSide;
	kvassertAs((lumelCount & 0x3) == 0, "(lumelCount&0x3)==0");
	kvassertAs((lineCount & 0x3) == 0, "(lineCount&0x3)==0");
	CompressedLumels.assign(size_t(OrderS) * OrderT * BlockSize, 0);
	for (uint tt = 0; tt < OrderT; ++tt)
		for (uint ts = 0; ts < OrderS; ++ts)
		{
			uint8 tile[LumelsPerTile];
			for (uint y = 0; y < 4; ++y)
				for (uint x = 0; x < 4; ++x)
					tile[x + 4 * y] = shades[(tt * 4 + y) * lumelCount + ts * 4 + x];
			const auto [lo, hi] = std::minmax_element(tile, tile + LumelsPerTile);

			// Both palette forms are tried: the six-level one holds 0 and 255 exactly, the eight-level one spreads
			// its levels over the range.
			uint8 blocks[2][BlockSize];
			uint error[2] = {0, 0};
			// Smallest value first gives the six-level form, largest first the eight-level one. In
			// a tile of one shade both calls produce the same block.
			encodeLumelBlock(tile, *lo, *hi, blocks[0]);
			encodeLumelBlock(tile, *hi, *lo, blocks[1]);
			for (uint b = 0; b < 2; ++b)
			{
				uint8 decoded[LumelsPerTile];
				// The error is measured through the block decoder's palette, although the indices
				// were chosen with the exact one, so it reflects what whole-tile decoding will
				// show.
				decodeLumelBlock(blocks[b], decoded);
				for (uint k = 0; k < LumelsPerTile; ++k)
					error[b] += uint(std::abs(sint(decoded[k]) - sint(tile[k])));
			}
			// A tie keeps the six-level block.
			const uint8 *chosen = error[1] < error[0] ? blocks[1] : blocks[0];
			std::copy(chosen, chosen + BlockSize, CompressedLumels.begin() + (ts + tt * OrderS) * BlockSize);
		}
}

void CTerrainPatch::clearLumels()
{
	// A zero block has equal endpoints of 0 and index 0 throughout, so it decodes to shade 0 with
	// either decoder.
	CompressedLumels.assign(size_t(OrderS) * OrderT * BlockSize, 0);
}

void CTerrainPatch::decodeTileShades(uint ts, uint tt, uint8 *dest, uint stride) const
{
	uint8 shades[LumelsPerTile];
	decodeLumelBlock(&CompressedLumels[(ts + tt * OrderS) * BlockSize], shades);
	for (uint y = 0; y < 4; ++y)
		std::copy(shades + 4 * y, shades + 4 * y + 4, dest + y * stride);
}

// The destination must hold OrderS * 4 by OrderT * 4 bytes, the layout compressLumels() reads.
void CTerrainPatch::decompressLumels(uint8 *dest) const
{
	const uint width = OrderS * LumelsPerTileSide;
	for (uint tt = 0; tt < OrderT; ++tt)
		for (uint ts = 0; ts < OrderS; ++ts)
			decodeTileShades(ts, tt, dest + tt * 4 * width + ts * 4, width);
}

uint8 CTerrainPatch::shadeOfLumel(uint ts, uint tt, uint x, uint y) const
{
	return decodeSingleLumel(&CompressedLumels[(ts + tt * OrderS) * BlockSize], x + 4 * y);
}

uint8 CTerrainPatch::shadeAt(const CUV &uv) const
{
	const sint w = OrderS * 4, h = OrderT * 4;
	// Lumel centres sit half a lumel in from the tile corners, so this is shifted by half a lumel; the near
	// lightmaps were made with the same shift.
	const sint x = std::clamp(fastFloor(float(w * 256) * uv.U + 128.f) >> 8, 0, w - 1);
	const sint y = std::clamp(fastFloor(float(h * 256) * uv.V + 128.f) >> 8, 0, h - 1);
	return shadeOfLumel(uint(x) / 4, uint(y) / 4, uint(x) % 4, uint(y) % 4);
}

// ---------------------------------------------------------------------------------------------------------------------
// Lumel colours

const CTerrain *CTerrainPatch::terrain() const
{
	return Zone ? Zone->Landscape : nullptr;
}

// Goes through the single-lumel decoder, so its shade can differ slightly from the one
// shadedTileColors() finds for the same lumel.
void CTerrainPatch::shadedLumelColor(uint ts, uint tt, uint x, uint y, CRGBA &dest) const
{
	const CTerrain &land = terrain() ? *terrain() : detachedTerrain();
	dest = land.ShadeColors[shadeOfLumel(ts, tt, x, y)];
}

void CTerrainPatch::shadedTileColors(uint ts, uint tt, CRGBA *dest, uint stride) const
{
	const CTerrain &land = terrain() ? *terrain() : detachedTerrain();
	uint8 shades[LumelsPerTile];
	decodeLumelBlock(&CompressedLumels[(ts + tt * OrderS) * BlockSize], shades);
	for (uint y = 0; y < 4; ++y)
		for (uint x = 0; x < 4; ++x)
			dest[y * stride + x] = land.ShadeColors[shades[x + 4 * y]];
}

void CTerrainPatch::shadedTileEdgeColors(uint ts, uint tt, uint edge, CRGBA *dest, uint stride, bool reverse) const
{
	for (uint i = 0; i < 4; ++i)
	{
		uint x, y;
		edgeLumel(edge, i, x, y);
		shadedLumelColor(ts, tt, x, y, *edgeSlot(dest, i, stride, reverse));
	}
}

void CTerrainPatch::autoLitLumelColor(uint ts, uint tt, uint x, uint y, CRGBA &dest) const
{
	const CTerrain &land = terrain() ? *terrain() : detachedTerrain();
	const float s = float(ts) + float(x) / 4.f, t = float(tt) + float(y) / 4.f;
	const float os = OrderS, ot = OrderT;
	// The normal comes from a small triangle on the surface: the lumel's corner, the point one
	// lumel further in t, and the point one lumel further in s at half a lumel in t. No stored
	// shade is used.
	const CVector p0 = evalPosition(s / os, t / ot);
	const CVector p1 = evalPosition(s / os, (float(tt) + float(y + 1) / 4.f) / ot);
	const CVector p2 = evalPosition((float(ts) + float(x + 1) / 4.f) / os, (float(tt) + (float(y) + 0.5f) / 4.f) / ot);
	CVector n = (p1 - p0) ^ (p2 - p0);
	n.normalize();
	// The sign is turned because the sun direction points from the light to the ground. Surfaces
	// facing away get 0 instead of a negative index.
	const float light = std::max(-(n * land.SunDirection), 0.f);
	// Full light gives 256, one past the last shade, hence the clamp.
	dest = land.ShadeColors[std::clamp(fastFloor(256.f * light), 0, 255)];
}

void CTerrainPatch::autoLitTileColors(uint ts, uint tt, CRGBA *dest, uint stride) const
{
	for (uint y = 0; y < 4; ++y)
		for (uint x = 0; x < 4; ++x)
			autoLitLumelColor(ts, tt, x, y, dest[y * stride + x]);
}

void CTerrainPatch::autoLitTileEdgeColors(uint ts, uint tt, uint edge, CRGBA *dest, uint stride, bool reverse) const
{
	for (uint i = 0; i < 4; ++i)
	{
		uint x, y;
		edgeLumel(edge, i, x, y);
		autoLitLumelColor(ts, tt, x, y, *edgeSlot(dest, i, stride, reverse));
	}
}

void CTerrainPatch::lumelWeightsAt(uint x, uint y, uint weights[4]) const
{
	// The lumel's centre in eighths of a tile. The bilinear weights sum to 64: lumel (0, 0) has
	// 49, 7, 7 and 1. Corner arrays must follow the same order: (0, 0), (1, 0), (0, 1), (1, 1) in
	// s and t.
	const uint a = 2 * x + 1, b = 2 * y + 1;
	weights[0] = (8 - a) * (8 - b);
	weights[1] = a * (8 - b);
	weights[2] = (8 - a) * b;
	weights[3] = a * b;
}

void CTerrainPatch::addLumelLights(uint ts, uint tt, uint x, uint y, CRGBA &dest) const
{
	CRGBA corners[4];
	tileInfluenceCorners(ts, tt, corners);
	uint w[4];
	lumelWeightsAt(x, y, w);
	const auto add = [&](uint8 &channel, uint8 CRGBA::*member)
	{
		uint sum = 0;
		for (uint c = 0; c < 4; ++c)
			sum += w[c] * (corners[c].*member);
		// The shift by 6 removes the weights' total of 64. The sum saturates, as several lights
		// over a bright shade can pass 255; alpha is left alone.
		channel = static_cast<uint8>(std::min(255u, channel + (sum >> 6)));
	};
	add(dest.R, &CRGBA::R);
	add(dest.G, &CRGBA::G);
	add(dest.B, &CRGBA::B);
}

void CTerrainPatch::addTileLights(uint ts, uint tt, CRGBA *dest, uint stride) const
{
	// Adds to what is already there, so the destination must hold the shaded colours first.
	for (uint y = 0; y < 4; ++y)
		for (uint x = 0; x < 4; ++x)
			addLumelLights(ts, tt, x, y, dest[y * stride + x]);
}

void CTerrainPatch::addTileEdgeLights(uint ts, uint tt, uint edge, CRGBA *dest, uint stride, bool reverse) const
{
	for (uint i = 0; i < 4; ++i)
	{
		uint x, y;
		edgeLumel(edge, i, x, y);
		addLumelLights(ts, tt, x, y, *edgeSlot(dest, i, stride, reverse));
	}
}

void CTerrainPatch::tileColorCorners(uint ts, uint tt, CRGBA corners[4]) const
{
	// Colours sit on tile corners, one more per row than there are tiles, so adjacent tiles share
	// them and blend without a seam.
	const uint row = OrderS + 1u;
	corners[0] = expand565(TileColors[ts + tt * row]);
	corners[1] = expand565(TileColors[ts + 1 + tt * row]);
	corners[2] = expand565(TileColors[ts + (tt + 1) * row]);
	corners[3] = expand565(TileColors[ts + 1 + (tt + 1) * row]);
}

void CTerrainPatch::modulateLumelByColors(uint ts, uint tt, uint x, uint y, CRGBA &dest) const
{
	CRGBA corners[4];
	tileColorCorners(ts, tt, corners);
	uint w[4];
	lumelWeightsAt(x, y, w);
	const auto modulate = [&](uint8 &channel, uint8 CRGBA::*member)
	{
		uint sum = 0;
		for (uint c = 0; c < 4; ++c)
			sum += w[c] * (corners[c].*member);
		// Six bits for the weights and eight for the colour. The result cannot exceed the incoming
		// channel, so no clamp is needed; white corners still take one off, 255 becoming 16320 *
		// 255 >> 14 = 254.
		channel = static_cast<uint8>((sum * channel) >> 14);
	};
	modulate(dest.R, &CRGBA::R);
	modulate(dest.G, &CRGBA::G);
	modulate(dest.B, &CRGBA::B);
}

void CTerrainPatch::modulateTileByColors(uint ts, uint tt, CRGBA *dest, uint stride) const
{
	for (uint y = 0; y < 4; ++y)
		for (uint x = 0; x < 4; ++x)
			modulateLumelByColors(ts, tt, x, y, dest[y * stride + x]);
}

void CTerrainPatch::modulateTileEdgeByColors(uint ts, uint tt, uint edge, CRGBA *dest, uint stride, bool reverse) const
{
	for (uint i = 0; i < 4; ++i)
	{
		uint x, y;
		edgeLumel(edge, i, x, y);
		modulateLumelByColors(ts, tt, x, y, *edgeSlot(dest, i, stride, reverse));
	}
}

void CTerrainPatch::finalLumelColor(uint ts, uint tt, uint x, uint y, CRGBA &dest) const
{
	const CTerrain *land = terrain();
	// Sunlight replaces both the stored shades and the point lights. Tile colours multiply
	// whichever result comes out, so they must come last.
	if (land && land->LightFromSun)
		autoLitLumelColor(ts, tt, x, y, dest);
	else
	{
		shadedLumelColor(ts, tt, x, y, dest);
		addLumelLights(ts, tt, x, y, dest);
	}
	modulateLumelByColors(ts, tt, x, y, dest);
}

void CTerrainPatch::finalTileColors(uint ts, uint tt, CRGBA *dest, uint stride) const
{
	// Makes the same choice as finalLumelColor(), but decodes each shaded tile once as a block.
	// Change the two together, or tile interiors and the edges copied beside them will no longer
	// match.
	const CTerrain *land = terrain();
	if (land && land->LightFromSun)
		autoLitTileColors(ts, tt, dest, stride);
	else
	{
		shadedTileColors(ts, tt, dest, stride);
		addTileLights(ts, tt, dest, stride);
	}
	modulateTileByColors(ts, tt, dest, stride);
}

void CTerrainPatch::finalTileEdgeColors(uint ts, uint tt, uint edge, CRGBA *dest, uint stride, bool reverse) const
{
	for (uint i = 0; i < 4; ++i)
	{
		uint x, y;
		edgeLumel(edge, i, x, y);
		finalLumelColor(ts, tt, x, y, *edgeSlot(dest, i, stride, reverse));
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Point-light influences

void CTerrainPatch::clearLightInfluences()
{
	// Whole records: every byte of them reaches the files.
	TileLightInfluences.assign(size_t(OrderS / 2 + 1) * (OrderT / 2 + 1), CLightInfluenceCell());
}

const CLightInfluenceCell &CTerrainPatch::influenceRecord(uint x, uint y) const
{
	// Records sit at every other tile corner; with an odd order the last corner has none of its own and takes the
	// record before it.
	const uint records = OrderS / 2 + 1u;
	// With OrderS = 3 there are two records per row, at corners 0 and 2, and a request for record
	// 2 returns record 1. Callers can therefore ask for x + 1 and y + 1 without a check.
	return TileLightInfluences[std::min(x, records - 1) + std::min(y, uint(OrderT / 2)) * records];
}

bool CTerrainPatch::lightOfSlot(const CLightInfluenceCell &cell, uint slot, uint &index) const
{
	// The first NoLight ends the list, so a later slot is ignored even if it holds an id.
	for (uint i = 0; i <= slot; ++i)
		if (cell.LightIds[i] == CLightInfluenceCell::NoLight)
			return false;
	// Written before the range check: the caller may use index only when the result is true.
	index = cell.LightIds[slot];
	return Zone && index < Zone->getPointLights().size();
}

CRGBA CTerrainPatch::influenceColor(uint x, uint y) const
{
	CRGBA color = CRGBA::Black;
	if (!Zone || Zone->getPointLights().empty())
		return color;
	const CTerrain &land = terrain() ? *terrain() : detachedTerrain();
	const CLightInfluenceCell &cell = influenceRecord(x, y);
	const CRGBA tint = land.PointLightTint;
	for (uint slot = 0; slot < 2; ++slot)
	{
		// An empty slot ends the loop, while an id beyond the zone's lights only skips its own
		// slot.
		if (cell.LightIds[slot] == CLightInfluenceCell::NoLight)
			break;
		uint index;
		if (!lightOfSlot(cell, slot, index))
			continue;
		const CRGBA diffuse = Zone->getPointLights()[index].getDiffuse();
		const uint factor = cell.lightFactor(slot);
		// Diffuse is scaled by the tint, then by the slot's factor. 255 with a tint of 255 and a
		// factor of 128 gives 254, then 254 * 128 >> 8 = 127. The lights add up and saturate at
		// 255.
		const auto add = [factor](uint8 &channel, uint c, uint d)
		{ channel = static_cast<uint8>(std::min(255u, channel + (((c * d) / 256 * factor) >> 8))); };
		add(color.R, diffuse.R, tint.R);
		add(color.G, diffuse.G, tint.G);
		add(color.B, diffuse.B, tint.B);
	}
	return color;
}

void CTerrainPatch::tileInfluenceCorners(uint ts, uint tt, CRGBA corners[4]) const
{
	if (!Zone || Zone->getPointLights().empty())
	{
		std::fill(corners, corners + 4, CRGBA::Black);
		return;
	}
	// Four records surround a square of two by two tiles. The points between them are averaged,
	// and the parity of ts and tt tells which quarter belongs to this tile: tile (3, 2) uses
	// records from (1, 1) and is the quarter at the right of the top row.
	const uint x = ts / 2, y = tt / 2;
	const CRGBA c00 = influenceColor(x, y), c10 = influenceColor(x + 1, y);
	const CRGBA c01 = influenceColor(x, y + 1), c11 = influenceColor(x + 1, y + 1);
	const CRGBA top = average(c00, c10), bottom = average(c01, c11);
	const CRGBA left = average(c00, c01), right = average(c10, c11);
	const CRGBA centre = average(left, right);
	switch ((ts & 1) + 2 * (tt & 1))
	{
	case 0: corners[0] = c00, corners[1] = top, corners[2] = left, corners[3] = centre; break;
	case 1: corners[0] = top, corners[1] = c10, corners[2] = centre, corners[3] = right; break;
	case 2: corners[0] = left, corners[1] = centre, corners[2] = c01, corners[3] = bottom; break;
	default: corners[0] = centre, corners[1] = right, corners[2] = bottom, corners[3] = c11; break;
	}
}

// Fills OrderS + 1 by OrderT + 1 colours, one per tile corner, with the same values
// tileInfluenceCorners() finds tile by tile.
void CTerrainPatch::influenceCornerGrid(CRGBA *dest) const
{
	const uint stride = OrderS + 1u;
	const uint records = OrderS / 2 + 1u, recordRows = OrderT / 2 + 1u;
	const auto at = [dest, stride](uint x, uint y) -> CRGBA & { return dest[x + y * stride]; };
	const auto blend = [](CRGBA &out, CRGBA a, CRGBA b)
	{
		out.R = uint8((a.R + b.R) >> 1);
		out.G = uint8((a.G + b.G) >> 1);
		out.B = uint8((a.B + b.B) >> 1);
	};
	for (uint y = 0; y < recordRows; ++y)
		for (uint x = 0; x < records; ++x)
			at(2 * x, 2 * y) = influenceColor(x, y);
	// An odd order leaves a last line without a record beyond it, which takes the line before.
	const uint lastRow = 2 * (recordRows - 1), lastColumn = 2 * (records - 1);
	// Odd rows are filled only at the even columns. The next pass needs them, since it averages
	// along complete rows; swapping the passes would read unset corners.
	for (uint y = 0; 2 * y + 1 <= OrderT; ++y)
		for (uint x = 0; x < records; ++x)
			blend(at(2 * x, 2 * y + 1), at(2 * x, 2 * y), at(2 * x, std::min(2 * y + 2, lastRow)));
	// With OrderS = 3 the last record column is 2, so column 3 averages column 2 with itself.
	for (uint row = 0; row <= OrderT; ++row)
		for (uint x = 0; 2 * x + 1 <= OrderS; ++x)
			blend(at(2 * x + 1, row), at(2 * x, row), at(std::min(2 * x + 2, lastColumn), row));
}

void CTerrainPatch::collectLightInfluences(const CUV &uv, std::vector<CLightInfluenceEntry> &list) const
{
	if (!Zone)
		return;
	const sint n = OrderS / 2, m = OrderT / 2;
	// Position in record cells with eight fractional bits. For OrderS = 4 there are two cells, and
	// U = 0.75 gives 384: cell 1, halfway across.
	const sint x = std::clamp(fastFloor(float(n * 256) * uv.U), 0, 256 * n);
	const sint y = std::clamp(fastFloor(float(m * 256) * uv.V), 0, 256 * m);
	// U = 1 stays in the last cell with a fraction of 1, rather than opening a cell past the end.
	// An order of 1 has no cells: cx becomes -1 and fx 1, and the clamps below lead both columns
	// to record 0, so the weights still sum to 1.
	const sint cx = std::min(x >> 8, n - 1), cy = std::min(y >> 8, m - 1);
	const float fx = float(x - 256 * cx) / 256.f, fy = float(y - 256 * cy) / 256.f;
	const uint ux = uint(std::max(cx, 0)), uy = uint(std::max(cy, 0));
	const CLightInfluenceCell *cells[4] = {&influenceRecord(ux, uy), &influenceRecord(ux + 1, uy),
	                                       &influenceRecord(ux, uy + 1), &influenceRecord(ux + 1, uy + 1)};
	const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};

	// Each light is listed once, with the sum of its weights, in the order it is first met.
	const std::vector<CNamedPointLight> &lights = Zone->getPointLights();
	// Maps a light's index to its position in the list, -1 while it has not been met. Entries the
	// caller already had in the list are kept and not merged with.
	std::vector<sint> place(lights.size(), -1);
	for (uint r = 0; r < 4; ++r)
		for (uint slot = 0; slot < 2; ++slot)
		{
			uint index;
			if (!lightOfSlot(*cells[r], slot, index))
				continue;
			if (place[index] < 0)
			{
				place[index] = sint(list.size());
				CLightInfluenceEntry entry;
				// Points into the zone's own vector, so the entry is valid only as long as that
				// vector is not resized or destroyed.
				entry.Light = const_cast<CNamedPointLight *>(&lights[index]);
				// The bilinear weight alone; the record's light factor does not enter here.
				entry.Influence = weights[r];
				list.push_back(entry);
			}
			else
				list[size_t(place[index])].Influence += weights[r];
		}
}

} // namespace KV3D
