/*
 * Stores a terrain patch as sixteen packed control points with its tiles and colours, streams it
 * in several format versions and answers questions about its geometry and neighbours. The points
 * are 16-bit steps that become positions only through the bias and scale of the owning zone.
 * evalPosition goes through unpackToCache, which keeps the last unpacked patch in one entry shared
 * by all patches. Loading refuses orders that do not fit the tiles and colours, and resets light
 * lists that are too short, because later code indexes them by the orders.
 */
#include "kiv/3d/landscape/terrain_patch.h"

#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KV3D
{

namespace
{

/// The last patch unpacked, kept with the packed points, bias and scale it was unpacked from: a patch whose points
/// or zone packing changed since, or another patch at the same address, is never served stale points.
struct CUnpackCache
{
	const CTerrainPatch *Patch = nullptr;
	CPackedVector Packed[16];
	CVector Bias;
	float Scale = 0.f;
	CCubicPatch Value;
};
// A single entry, so repeated evaluations of one patch are cheap, while switching between two
// patches unpacks at each switch.
CUnpackCache UnpackCache;

bool samePacked(const CPackedVector &a, const CPackedVector &b)
{
	return a.x == b.x && a.y == b.y && a.z == b.z;
}

/// One old colour record: the colour with a light vector that is no longer used.
struct COldTileColor
{
	uint16 Color565 = 0;
	uint8 LightVector[3] = {};

	void serialize(IStream &f)
	{
		f.xmlPushNode("COLOR");
		f.serialize(Color565);
		f.xmlPop();
		f.xmlPushNode("LIGHT_VECTOR");
		f.serialize(LightVector[0], LightVector[1], LightVector[2]);
		f.xmlPop();
	}
};

/// A colour in its own "COLOR" node, for the XML form.
struct CTileColor
{
	uint16 Color565 = 0;

	void serialize(IStream &f)
	{
		f.xmlPushNode("COLOR");
		f.serialize(Color565);
		f.xmlPop();
	}
};

// Keeps the push and the pop of an XML node paired around the body.
template <class F>
void node(IStream &f, const char *name, F &&body)
{
	f.xmlPushNode(name);
	body();
	f.xmlPop();
}

} // namespace

// Stores each coordinate as a whole number of scale steps from the bias, so scale must not be
// zero. With bias 10 and scale 0.5, a value of 13 gives 6.
void CPackedVector::pack(const CVector &v, const CVector &bias, float scale)
{
	const float invScale = 1.f / scale;
	const auto packOne = [invScale](float value, float biasValue)
	{
		const float scaled = (value - biasValue) * invScale;
		// Only NaN differs from itself. It is stored as 0, because clamp would let it through and
		// its conversion to an integer is undefined.
		if (scaled != scaled)
			return sint16(0);
		// Clamped before the cast, as converting a float outside the range of sint16 is undefined.
		// The cast cuts towards zero, so 2.9 becomes 2.
		return static_cast<sint16>(std::clamp(scaled, -32768.f, 32767.f));
	};
	x = packOne(v.x, bias.x);
	y = packOne(v.y, bias.y);
	z = packOne(v.z, bias.z);
}

// Reverses pack up to the lost fraction of a step: 6 * 0.5 + 10 = 13.
CVector CPackedVector::unpack(const CVector &bias, float scale) const
{
	return {float(x) * scale + bias.x, float(y) * scale + bias.y, float(z) * scale + bias.z};
}

void CPackedVector::serialize(IStream &f)
{
	f.serialize(x, y, z);
}

// ---------------------------------------------------------------------------------------------------------------------

CTerrainPatch::CTerrainPatch() = default;
CTerrainPatch::CTerrainPatch(const CTerrainPatch &other) = default;
CTerrainPatch &CTerrainPatch::operator=(const CTerrainPatch &other) = default;

CTerrainPatch::~CTerrainPatch()
{
	// Drops the shared entry if it refers to this patch, so that no address of a destroyed patch
	// stays behind.
	if (UnpackCache.Patch == this)
		UnpackCache.Patch = nullptr;
}

// The order of the nodes is the stream format and must not change. Fields added by later versions
// are read only when the stream has them and get defaults otherwise.
void CTerrainPatch::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(7);
	if (f.isReading() && version < 2)
		throw EOlderStream(f);
	// Older layouts can only be read; writing uses the current version.
	if (version < 7)
		kvassert(f.isReading());

	node(f, "VERTICIES",
	     [&]
	     {
		     for (CPackedVector &v : Vertices)
			     v.serialize(f);
	     });
	node(f, "TANGENTS",
	     [&]
	     {
		     for (CPackedVector &v : Tangents)
			     v.serialize(f);
	     });
	node(f, "INTERIORS",
	     [&]
	     {
		     for (CPackedVector &v : Interiors)
			     v.serialize(f);
	     });
	node(f, "TILES", [&] { f.serialize(Tiles); });
	node(f, "TILE_COLORS",
	     [&]
	     {
		     // Streams before version 7 hold a light vector beside each colour; only the colour is
		     // kept.
		     if (version < 7)
		     {
			     std::vector<COldTileColor> old;
			     f.serialize(old);
			     TileColors.resize(old.size());
			     for (size_t i = 0; i < old.size(); ++i)
				     TileColors[i] = old[i].Color565;
		     }
		     else if (f.isXML())
		     {
			     std::vector<CTileColor> colors(TileColors.size());
			     for (size_t i = 0; i < colors.size(); ++i)
				     colors[i].Color565 = TileColors[i];
			     f.serialize(colors);
		     }
		     else
			     f.serialize(TileColors);
	     });
	node(f, "ORDER_S", [&] { f.serialize(OrderS); });
	node(f, "ORDER_T", [&] { f.serialize(OrderT); });
	if (f.isReading())
	{
		// Everything that indexes tiles and colours trusts the orders; a record that does not hold what its orders
		// need is refused here rather than overrun later.
		const uint tiles = uint(OrderS) * OrderT;
		// Colours sit on the corners of the tiles, hence one more per direction: a patch of 4 by 4
		// has 16 tiles and 25 colours.
		const uint colors = (uint(OrderS) + 1) * (uint(OrderT) + 1);
		if (OrderS == 0 || OrderT == 0 || OrderS > MaxOrder || OrderT > MaxOrder || Tiles.size() < tiles ||
		    TileColors.size() < colors)
			throw EInvalidDataStream(f);
	}
	node(f, "COMPRESSED_LUMELS", [&] { f.serialize(CompressedLumels); });

	if (version >= 3)
	{
		node(f, "NOISE_ROTATION", [&] { f.serialize(NoiseRotation); });
		node(f, "CORNER_SMOOTH_FLAG", [&] { f.serialize(CornerSmoothFlags); });
	}
	else
		NoiseRotation = 0, CornerSmoothFlags = 0;

	if (version >= 4)
		node(f, "FLAGS", [&] { f.serialize(Flags); });
	else
		Flags = SmoothEdgeMask;

	if (version >= 5)
		node(f, "TILE_LIGHT_INFLUENCES", [&] { f.serialize(TileLightInfluences); });

	// What follows repairs loaded data and must not touch a patch that is being written.
	if (!f.isReading())
		return;
	if (version < 5)
		clearLightInfluences();
	if (version < 6)
		for (CPatchTileCell &cell : Tiles)
			cell.setVegetState(0);
	// Short lists are reset to their defaults, as the zone build does.
	if (CompressedLumels.size() < size_t(OrderS) * OrderT * 8)
		clearLumels();
	// One influence per two tiles in each direction plus one at the end: orders of 4 by 4 need 3 *
	// 3 = 9.
	if (TileLightInfluences.size() < size_t(OrderS / 2 + 1) * (OrderT / 2 + 1))
		clearLightInfluences();
}

// ---------------------------------------------------------------------------------------------------------------------
// Geometry

void CTerrainPatch::unpack(CCubicPatch &out) const
{
	kvassert(Zone);
	const CVector bias = Zone ? Zone->PatchBias : CVector(0.f, 0.f, 0.f);
	const float scale = Zone ? Zone->PatchScale : 1.f;
	for (uint i = 0; i < 4; ++i)
		out.Vertices[i] = Vertices[i].unpack(bias, scale);
	for (uint i = 0; i < 8; ++i)
		out.Tangents[i] = Tangents[i].unpack(bias, scale);
	for (uint i = 0; i < 4; ++i)
		out.Interiors[i] = Interiors[i].unpack(bias, scale);
}

// The reference points into the shared entry, so it holds only until this is called for another
// patch. Copy the value to keep it longer.
const CCubicPatch &CTerrainPatch::unpackToCache() const
{
	CUnpackCache &cache = UnpackCache;
	const CVector bias = Zone ? Zone->PatchBias : CVector(0.f, 0.f, 0.f);
	const float scale = Zone ? Zone->PatchScale : 1.f;
	const CPackedVector *packed[16];
	// The sixteen points are compared in a fixed order: vertices at 0 to 3, tangents at 4 to 11,
	// interiors at 12 to 15.
	for (uint i = 0; i < 4; ++i)
		packed[i] = &Vertices[i], packed[12 + i] = &Interiors[i];
	for (uint i = 0; i < 8; ++i)
		packed[4 + i] = &Tangents[i];

	// The zone's bias and scale count too, since the same packed points give other positions once
	// these change.
	bool hit = cache.Patch == this && cache.Bias == bias && cache.Scale == scale;
	for (uint i = 0; i < 16 && hit; ++i)
		hit = samePacked(cache.Packed[i], *packed[i]);
	if (!hit)
	{
		unpack(cache.Value);
		cache.Patch = this;
		cache.Bias = bias;
		cache.Scale = scale;
		for (uint i = 0; i < 16; ++i)
			cache.Packed[i] = *packed[i];
	}
	return cache.Value;
}

CVector CTerrainPatch::evalPosition(float s, float t) const
{
	// Noise is added after the smooth surface is evaluated, and only if the patch belongs to a
	// landscape that has it enabled.
	const CVector p = unpackToCache().eval(s, t);
	const CTerrain *land = getLandscape();
	return land && land->isNoiseEnabled() ? p + noiseDisplacement(s, t) : p;
}

CAxisBox CTerrainPatch::computeBBox(const CCubicPatch &patch)
{
	// Starts from the first vertex with no size; starting from the origin would stretch the box to
	// include it.
	CAxisBox box(patch.Vertices[0], CVector(0.f, 0.f, 0.f));
	for (const CVector &v : patch.Vertices)
		box.extend(v);
	for (const CVector &v : patch.Tangents)
		box.extend(v);
	for (const CVector &v : patch.Interiors)
		box.extend(v);
	// Widens the box by one unit on each side: 0 to 10 becomes -1 to 11.
	box.setCorners(box.getMin() - CVector(1.f, 1.f, 1.f), box.getMax() + CVector(1.f, 1.f, 1.f));
	return box;
}

CTerrain *CTerrainPatch::getLandscape() const
{
	return Zone ? Zone->Landscape : nullptr;
}

void CTerrainPatch::getEdgeBindInfo(uint edge, CEdgeBindInfo &out) const
{
	kvassertAs(edge < 4, "edge<4");
	// Without a neighbour or a zone the result is cleared, so the caller reads zero patches and
	// not leftovers.
	if (edge >= 4 || !EdgeNeighborZones[edge] || !Zone)
	{
		out.Zone = nullptr;
		out.NPatchs = 0;
		out.MultipleBindCount = 0;
		return;
	}
	Zone->resolveEdgeBind(PatchId, edge, EdgeNeighborZones[edge], out);
}

void CTerrainPatch::setCornerSmoothed(uint corner, bool smooth)
{
	kvassertAs(corner <= 3, "corner<=3");
	// The mask keeps the shift within the four corner bits even for a corner above 3. Corner 2
	// gives the bit value 4.
	const uint8 bit = static_cast<uint8>(1u << (corner & 3));
	CornerSmoothFlags = smooth ? (CornerSmoothFlags | bit) : (CornerSmoothFlags & ~bit);
}

bool CTerrainPatch::isCornerSmoothed(uint corner) const
{
	kvassertAs(corner <= 3, "corner<=3");
	return (CornerSmoothFlags >> (corner & 3)) & 1;
}

} // namespace KV3D
