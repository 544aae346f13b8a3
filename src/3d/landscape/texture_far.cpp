// Far textures: the lit, low-resolution pictures of up to 16 patches in a 4 x 4 grid of slots, made on demand from
// the far bank's tile pictures, the patches' tiles and their static lighting.
#include "kiv/3d/landscape/texture_far.h"

#include "kiv/3d/landscape/far_bank.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/rgba.h"

#include <algorithm>
#include <vector>

namespace KV3D
{

namespace
{

CRGBA expand565(uint16 c)
{
	const uint r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
	return {uint8((r << 3) | (r >> 2)), uint8((g << 2) | (g >> 4)), uint8((b << 3) | (b >> 2)), 255};
}

CRGBA blend256(CRGBA a, CRGBA b, uint f)
{
	const uint g = 256 - f;
	return {uint8((a.R * g + b.R * f) >> 8), uint8((a.G * g + b.G * f) >> 8), uint8((a.B * g + b.B * f) >> 8),
	        uint8((a.A * g + b.A * f) >> 8)};
}

/// Spreads corners+1 colours (stride apart) over count texels (stride apart): the ends take the end corners, the
/// texels between blend the two corners around them in 8.8 fixed point.
void expandLine(const CRGBA *corners, uint cornerStride, uint intervals, CRGBA *dest, uint destStride, uint count)
{
	dest[0] = corners[0];
	// A line of one texel (a side of one tile at one texel per tile) has no far end.
	if (count < 2)
		return;
	dest[(count - 1) * destStride] = corners[intervals * cornerStride];
	const uint step = (intervals * 256) / (count - 1);
	for (uint i = 1; i + 1 < count; ++i)
	{
		const uint q = i * step;
		const uint srcIndex = q >> 8;
		// The corner row holds intervals + 1 colours: the blend reads the one after srcIndex too.
		kvassertAs(srcIndex < intervals, "srcIndex<pLightmap->Width-1");
		dest[i * destStride] =
		    blend256(corners[srcIndex * cornerStride], corners[(srcIndex + 1) * cornerStride], q & 255);
	}
}

/// Expands a grid of (orderS + 1) x (orderT + 1) corner colours to n x r texels.
void expandCornerGrid(const CRGBA *corners, uint orderS, uint orderT, uint n, uint r, std::vector<CRGBA> &rows,
                      CRGBA *dest)
{
	rows.resize(size_t(orderT + 1) * n);
	for (uint y = 0; y <= orderT; ++y)
		expandLine(corners + y * (orderS + 1), 1, orderS, rows.data() + y * n, 1, n);
	for (uint x = 0; x < n; ++x)
		expandLine(rows.data() + x, n, orderT, dest + x, n, r);
}

/// Scratch pictures shared by every far texture; generation runs on the rendering thread only.
struct CFarScratch
{
	std::vector<CRGBA> Corners;
	std::vector<CRGBA> ExpandedRows;
	std::vector<CRGBA> UserColors;
	std::vector<CRGBA> PointLights;
	std::vector<uint8> Shades;
	std::vector<CRGBA> Lightmap;
};

CFarScratch &farScratch()
{
	static CFarScratch scratch;
	return scratch;
}

/// The patch's static lighting at m texels per tile, (m * OrderS) x (m * OrderT) in the patch's own axes.
void computePatchLightmap(const CTerrainPatch &patch, const CTerrain &terrain, uint m, CFarScratch &scratch)
{
	const uint orderS = patch.OrderS, orderT = patch.OrderT;
	const uint n = m * orderS, r = m * orderT;
	const size_t corners = size_t(orderS + 1) * (orderT + 1);

	scratch.Corners.resize(corners);
	for (size_t i = 0; i < corners; ++i)
		scratch.Corners[i] = i < patch.TileColors.size() ? expand565(patch.TileColors[i]) : CRGBA::White;
	scratch.UserColors.resize(size_t(n) * r);
	expandCornerGrid(scratch.Corners.data(), orderS, orderT, n, r, scratch.ExpandedRows, scratch.UserColors.data());

	scratch.Corners.assign(corners, CRGBA(0, 0, 0, 255));
	patch.influenceCornerGrid(scratch.Corners.data());
	scratch.PointLights.resize(size_t(n) * r);
	expandCornerGrid(scratch.Corners.data(), orderS, orderT, n, r, scratch.ExpandedRows, scratch.PointLights.data());

	const uint lumelWidth = orderS * 4;
	scratch.Shades.resize(size_t(lumelWidth) * orderT * 4);
	patch.decompressLumels(scratch.Shades.data());

	// Lumels under one texel: 4 x 4 at one texel per tile, 2 x 2 at two, one at four.
	const uint side = 4 / m;
	const uint shift = side == 4 ? 4 : side == 2 ? 2 : 0;
	scratch.Lightmap.resize(size_t(n) * r);
	for (uint y = 0; y < r; ++y)
		for (uint x = 0; x < n; ++x)
		{
			uint sum = 0;
			for (uint j = 0; j < side; ++j)
				for (uint i = 0; i < side; ++i)
					sum += scratch.Shades[(y * side + j) * lumelWidth + x * side + i];
			const CRGBA shade = terrain.ShadeColors[(sum >> shift) & 255];
			const CRGBA light = scratch.PointLights[y * n + x];
			const CRGBA user = scratch.UserColors[y * n + x];
			CRGBA &out = scratch.Lightmap[y * n + x];
			out.R = uint8((user.R * std::min(255u, uint(shade.R) + light.R)) >> 8);
			out.G = uint8((user.G * std::min(255u, uint(shade.G) + light.G)) >> 8);
			out.B = uint8((user.B * std::min(255u, uint(shade.B) + light.B)) >> 8);
		}
}

/// One tile picture as read for a layer: m x m texels row stride apart, turned by the layer's orientation.
struct CTileSource
{
	const CRGBA *Texels = nullptr;
	uint Stride = 0;
	uint Size = 0;
	uint Orientation = 0;

	/// Texel (i, j) (column, row) of the turned picture.
	[[nodiscard]] const CRGBA &at(uint i, uint j) const
	{
		const uint last = Size - 1;
		switch (Orientation & 3)
		{
		case 1: return Texels[i * Stride + (last - j)];
		case 2: return Texels[(last - j) * Stride + (last - i)];
		case 3: return Texels[(last - i) * Stride + j];
		default: return Texels[j * Stride + i];
		}
	}
};

/// Where picture points the source of a tile of m texels, or false when the picture is too small for it.
bool tileSource(const std::vector<CRGBA> &picture, uint m, bool is256, uint8 uvOffset, uint orientation,
                CTileSource &out)
{
	const uint side = is256 ? 2 * m : m;
	if (picture.size() < size_t(side) * side)
		return false;
	out.Texels = picture.data();
	out.Stride = side;
	out.Size = m;
	out.Orientation = orientation;
	if (is256)
	{
		if (uvOffset == 2 || uvOffset == 3)
			out.Texels += m;
		if (uvOffset == 1 || uvOffset == 2)
			out.Texels += size_t(m) * side;
	}
	return true;
}

} // namespace

CTextureFar::CTextureFar() = default;

CTextureFar::~CTextureFar()
{
	kvassertAs(_ULPrec == this && _ULNext == this, "_ULPrec==this && _ULNext==this");
}

void CTextureFar::configure(uint32 slotWidth, uint32 slotHeight)
{
	_FullWidth = KV_NUM_FAR_PATCHES_BY_EDGE * slotWidth;
	_FullHeight = KV_NUM_FAR_PATCHES_BY_EDGE * slotHeight;
	std::fill(_Slots.begin(), _Slots.end(), nullptr);
	_PatchCount = 0;
	setTransferFormat(5);
	setFilters(Linear, LinearMipMapOff);
	setWrapS(WrapClamp);
	setWrapT(WrapClamp);
}

namespace
{

CIntRect slotRect(uint32 fullWidth, uint32 fullHeight, uint slot)
{
	const uint32 x = slot % KV_NUM_FAR_PATCHES_BY_EDGE, y = slot / KV_NUM_FAR_PATCHES_BY_EDGE;
	return {sint32(fullWidth * x / KV_NUM_FAR_PATCHES_BY_EDGE), sint32(fullHeight * y / KV_NUM_FAR_PATCHES_BY_EDGE),
	        sint32(fullWidth / KV_NUM_FAR_PATCHES_BY_EDGE), sint32(fullHeight / KV_NUM_FAR_PATCHES_BY_EDGE)};
}

} // namespace

bool CTextureFar::placePatch(CTerrainPatch *patch, float &farUVScaleX, float &farUVScaleY, float &farUBias,
                             float &farVBias, bool &rotated)
{
	kvassertAs(_PatchCount < KV_NUM_FAR_PATCHES_BY_TEXTURE, "_PatchCount<KV_NUM_FAR_PATCHES_BY_TEXTURE");
	uint p = 0;
	while (p < KV_NUM_FAR_PATCHES_BY_TEXTURE && _Slots[p])
		++p;
	kvassertAs(p < KV_NUM_FAR_PATCHES_BY_TEXTURE, "p<KV_NUM_FAR_PATCHES_BY_TEXTURE");
	if (p >= KV_NUM_FAR_PATCHES_BY_TEXTURE)
		return true;
	_Slots[p] = patch;
	const CIntRect rect = slotRect(_FullWidth, _FullHeight, p);
	touchRegion(rect);

	rotated = patch->OrderS < patch->OrderT;
	// The uv run from the centre of the slot's first texel to the centre of its last.
	farUVScaleX = float(rect.Width - 1) / float(_FullWidth);
	farUVScaleY = float(rect.Height - 1) / float(_FullHeight);
	farUBias = (float(rect.X) + 0.5f) / float(_FullWidth);
	farVBias = (float(rect.Y) + 0.5f) / float(_FullHeight);
	++_PatchCount;
	return _PatchCount == KV_NUM_FAR_PATCHES_BY_TEXTURE;
}

bool CTextureFar::freePatchSlot(CTerrainPatch *patch)
{
	kvassertAs(_PatchCount > 0, "_PatchCount>0");
	uint p = 0;
	while (p < KV_NUM_FAR_PATCHES_BY_TEXTURE && _Slots[p] != patch)
		++p;
	kvassertAs(p < KV_NUM_FAR_PATCHES_BY_TEXTURE, "p<KV_NUM_FAR_PATCHES_BY_TEXTURE");
	if (p >= KV_NUM_FAR_PATCHES_BY_TEXTURE || !patch)
		return _PatchCount == 0;
	// The texels stay: the slot is not drawn until a patch takes it and touches it.
	_Slots[p] = nullptr;
	--_PatchCount;
	return _PatchCount == 0;
}

uint32 CTextureFar::markSlotDirty(uint slot)
{
	if (slot >= KV_NUM_FAR_PATCHES_BY_TEXTURE || !_Slots[slot])
		return 0;
	const CIntRect rect = slotRect(_FullWidth, _FullHeight, slot);
	touchRegion(rect);
	return uint32(rect.Width) * uint32(rect.Height);
}

void CTextureFar::fillBitmap()
{
	resizeBuffer(_FullWidth, _FullHeight, RGBA);
	if (getDirtyRects().empty())
	{
		for (uint y = 0; y < KV_NUM_FAR_PATCHES_BY_EDGE; ++y)
			for (uint x = 0; x < KV_NUM_FAR_PATCHES_BY_EDGE; ++x)
				if (_Slots[x + y * KV_NUM_FAR_PATCHES_BY_EDGE])
					drawSlot(x, y);
		return;
	}
	for (const CIntRect &rect : getDirtyRects())
	{
		const sint x = _FullWidth ? sint(KV_NUM_FAR_PATCHES_BY_EDGE * sint64(rect.X) / sint64(_FullWidth)) : -1;
		const sint y = _FullHeight ? sint(KV_NUM_FAR_PATCHES_BY_EDGE * sint64(rect.Y) / sint64(_FullHeight)) : -1;
		kvassertAs(x >= 0, "x>=0");
		kvassertAs(x < KV_NUM_FAR_PATCHES_BY_EDGE, "x<KV_NUM_FAR_PATCHES_BY_EDGE");
		kvassertAs(y >= 0, "y>=0");
		kvassertAs(y < KV_NUM_FAR_PATCHES_BY_EDGE, "y<KV_NUM_FAR_PATCHES_BY_EDGE");
		if (x < 0 || x >= KV_NUM_FAR_PATCHES_BY_EDGE || y < 0 || y >= KV_NUM_FAR_PATCHES_BY_EDGE)
			continue;
		if (_Slots[uint(x + y * KV_NUM_FAR_PATCHES_BY_EDGE)])
			drawSlot(uint(x), uint(y));
	}
}

void CTextureFar::drawSlot(uint x, uint y)
{
	const uint p = x + KV_NUM_FAR_PATCHES_BY_EDGE * y;
	const CTerrainPatch *patch = p < KV_NUM_FAR_PATCHES_BY_TEXTURE ? _Slots[p] : nullptr;
	kvassert(patch);
	kvassertAs(getPixelFormat() == RGBA, "getPixelFormat()==RGBA");
	kvassertAs(getPixels().size() != 0, "getPixels().size()!=0");
	kvassert(_Bank);
	const CTerrain *terrain = patch ? patch->getLandscape() : nullptr;
	kvassert(terrain);
	if (!patch || !terrain || !_Bank || getPixelFormat() != RGBA || getPixels().empty())
		return;

	// Placement: a patch longer along t lies on its side, its s axis climbing from the slot's bottom row.
	const uint32 width = getWidth();
	const CIntRect rect = slotRect(_FullWidth, _FullHeight, p);
	const bool rotated = patch->OrderS < patch->OrderT;
	const uint longSide = rotated ? patch->OrderT : patch->OrderS;
	const sint64 start = rotated ? sint64(rect.Y + rect.Height - 1) * width + rect.X : sint64(rect.Y) * width + rect.X;
	const sint64 stepS = rotated ? -sint64(width) : 1;
	const sint64 stepT = rotated ? 1 : sint64(width);

	// Resolution: texels per tile and the far bank level that holds pictures of that size.
	uint m = 0, level = 0;
	switch (longSide * 16 / width)
	{
	case 1: m = 4, level = 0; break;
	case 2: m = 2, level = 1; break;
	case 4: m = 1, level = 2; break;
	default: kvassert(0); return;
	}
	const uint pictureWidth = m * (rotated ? patch->OrderT : patch->OrderS);
	const uint pictureHeight = m * (rotated ? patch->OrderS : patch->OrderT);
	kvassert(pictureWidth <= uint(rect.Width) && pictureHeight <= uint(rect.Height));
	if (pictureWidth > uint(rect.Width) || pictureHeight > uint(rect.Height))
		return;

	CFarScratch &scratch = farScratch();
	computePatchLightmap(*patch, *terrain, m, scratch);
	const uint lightmapWidth = m * patch->OrderS;
	CRGBA *texels = reinterpret_cast<CRGBA *>(getPixels().data());

	for (uint tt = 0; tt < patch->OrderT; ++tt)
		for (uint ts = 0; ts < patch->OrderS; ++ts)
		{
			const size_t cellIndex = size_t(ts) + size_t(tt) * patch->OrderS;
			if (cellIndex >= patch->Tiles.size())
				continue;
			const CPatchTileCell &cell = patch->Tiles[cellIndex];
			bool is256 = false;
			uint8 uvOffset = 0;
			cell.getLargeTileInfo(is256, uvOffset);
			const sint64 tileStart = start + sint64(ts * m) * stepS + sint64(tt * m) * stepT;
			const CRGBA *tileLight = scratch.Lightmap.data() + size_t(tt * m) * lightmapWidth + ts * m;

			for (uint j = 0; j < 3; ++j)
			{
				const uint16 tileId = cell.TilesId[j];
				if (tileId == CPatchTileCell::NoTile)
					break;
				const CTerrainFarTile *farTile = _Bank->getTile(tileId);
				if (!farTile)
				{
					kvwarning("FarBank is not valid!");
					continue;
				}
				if (farTile->Diffuse[0].empty())
					continue;
				const uint orientation = cell.getLayerOrientation(sint(j));
				CTileSource diffuse, additive;
				if (!tileSource(farTile->Diffuse[level], m, is256, uvOffset, orientation, diffuse))
				{
					kvwarning("FarBank is not valid!");
					continue;
				}
				const bool hasAdditive = !farTile->Additive[0].empty() && tileSource(farTile->Additive[level], m, is256,
				                                                                     uvOffset, orientation, additive);
				const bool lastLayer = j == 2 || cell.TilesId[j + 1] == CPatchTileCell::NoTile;
				const bool addLayer = hasAdditive && lastLayer;

				for (uint tj = 0; tj < m; ++tj)
					for (uint ti = 0; ti < m; ++ti)
					{
						const CRGBA &d = diffuse.at(ti, tj);
						const CRGBA &l = tileLight[tj * lightmapWidth + ti];
						CRGBA &o = texels[tileStart + sint64(ti) * stepS + sint64(tj) * stepT];
						const uint lit[3] = {uint(d.R) * l.R / 256, uint(d.G) * l.G / 256, uint(d.B) * l.B / 256};
						uint8 *channels[3] = {&o.R, &o.G, &o.B};
						if (addLayer)
						{
							const CRGBA &a = additive.at(ti, tj);
							const uint add[3] = {a.R, a.G, a.B};
							for (uint c = 0; c < 3; ++c)
							{
								const uint sum = std::min(255u, add[c] + lit[c]);
								*channels[c] =
								    j == 0 ? uint8(sum) : uint8((d.A * sum + *channels[c] * (255u - d.A)) >> 8);
							}
						}
						else if (j == 0)
						{
							o.R = uint8((uint(d.R) * l.R) >> 8);
							o.G = uint8((uint(d.G) * l.G) >> 8);
							o.B = uint8((uint(d.B) * l.B) >> 8);
						}
						else
						{
							for (uint c = 0; c < 3; ++c)
								*channels[c] = uint8((lit[c] * d.A + *channels[c] * (255u - d.A)) >> 8);
						}
					}
			}
		}
}

void CTextureFar::insertInFarRing(CTextureFar *textNext)
{
	kvassert(textNext);
	if (!textNext)
		return;
	removeFromFarRing();
	_ULNext = textNext;
	_ULPrec = textNext->_ULPrec;
	_ULPrec->_ULNext = this;
	textNext->_ULPrec = this;
}

void CTextureFar::removeFromFarRing()
{
	_ULPrec->_ULNext = _ULNext;
	_ULNext->_ULPrec = _ULPrec;
	_ULPrec = this;
	_ULNext = this;
}

void CTextureFar::serialize(IStream &f)
{
	(void)f;
}

} // namespace KV3D
