/*
 * Keeps one landscape zone in packed form, converts it from and to plain patch descriptions,
 * streams it, and works out which neighbours an edge of a patch joins. Patchs and PatchLinks run
 * in parallel: the same index gives a patch's surface in one and its error size, base vertices and
 * edge bindings in the other. Building takes the bounding box first, since packing needs its bias
 * and scale, and renumbers light influences last, once the lights are sorted. Reading rejects
 * vertex indices out of range, while bindings to a neighbour are checked only when they are
 * resolved. A zone must not be compiled when it is built or destroyed.
 */
#include "kiv/3d/landscape/terrain_zone.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// The bytes "ZONE" in file order.
constexpr uint32 ZoneCheckWord = 0x454E4F5A;
/// Corner indices are 16 bits wide.
constexpr sint32 MaxZoneVertices = 0x10000;

// Runs body inside a named element, so the same code keeps push and pop paired for both reading
// and writing.
template <class F>
void node(IStream &f, const char *name, F &&body)
{
	f.xmlPushNode(name);
	body();
	f.xmlPop();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Link records

void CZoneBorderVertex::serialize(IStream &f)
{
	f.serializeVersion(0);
	node(f, "CURRENT_VERTEX", [&] { f.serialize(CurrentVertex); });
	node(f, "NEIGHTBOR_ZONE_ID", [&] { f.serialize(NeighborZoneId); });
	node(f, "NEIGHTBOR_VERTEX", [&] { f.serialize(NeighborVertex); });
}

// Number of entries of Next and Edge that carry meaning. A part of a bigger edge has one neighbour
// and so one slot; an unknown kind gives 0, which keeps loops inside the four entries.
uint CPatchEdgeBind::usedSlots() const
{
	if (NPatchs == PartOfBigger)
		return 1;
	return isKnownKind(NPatchs) ? NPatchs : 0;
}

void CPatchEdgeBind::serialize(IStream &f)
{
	f.serializeVersion(0);
	node(f, "NPATCH", [&] { f.serialize(NPatchs); });
	// clang-format off
	if (f.isReading())
		kvassertAs((NPatchs==0) | (NPatchs==1) | (NPatchs==2) | (NPatchs==4) | (NPatchs==5), "(NPatchs==0) | (NPatchs==1) | (NPatchs==2) | (NPatchs==4) | (NPatchs==5)");
	// clang-format on
	node(f, "ZONE_ID", [&] { f.serialize(ZoneId); });
	// All four slots are streamed whatever NPatchs says, so the record's layout does not depend on
	// the kind.
	node(f, "NEXT_PATCH", [&] { f.serialize(Next[0], Next[1], Next[2], Next[3]); });
	node(f, "NEXT_EDGE", [&] { f.serialize(Edge[0], Edge[1], Edge[2], Edge[3]); });
}

void CPatchLinks::serialize(IStream &f)
{
	// Version 0 stored the two orders ahead of the error size. They must still be read to keep the
	// stream in step; writing uses version 1 and leaves them out.
	const uint32 version = f.serializeVersion(1);
	if (version == 0)
		f.serialize(LegacyOrderS, LegacyOrderT);
	f.serialize(ErrorSize);
	node(f, "BASE_VERTICES", [&] { f.serialize(BaseVertices[0], BaseVertices[1], BaseVertices[2], BaseVertices[3]); });
	node(f, "BIND_EDGES", [&] { f.serialize(BindEdges[0], BindEdges[1], BindEdges[2], BindEdges[3]); });
}

// ---------------------------------------------------------------------------------------------------------------------
// Zone

CTerrainZone::CTerrainZone() = default;

CTerrainZone::~CTerrainZone()
{
	// A compiled zone has to be taken out of the landscape before it is destroyed.
	kvassert(!Compiled);
}

void CTerrainZone::computeBiasScale(const CAxisBox &box)
{
	BoundingBox = box;
	// The margin of 1 keeps the scale above zero even when all points coincide. The radii derive
	// from HalfSize and are updated after it.
	BoundingBox.HalfSize += CVector(1.f, 1.f, 1.f);
	BoundingBox.updateRadii();
	const CVector &half = BoundingBox.HalfSize;
	// One scale serves all three axes and comes from the longest. Half sizes of 80, 80 and 20
	// become 81, 81 and 21, and the scale is 81 * PackScaleFactor.
	PatchScale = std::max({half.x, half.y, half.z}) * PackScaleFactor;
	PatchBias = BoundingBox.Center;
}

void CTerrainZone::build(uint16 zoneId, const std::vector<CPatchDesc> &patchs,
                         const std::vector<CZoneBorderVertex> &borderVertices, uint32 numVertices)
{
	// Only ids, patches and borders are filled in; a zone that needs point lights goes through
	// buildFromRecord.
	CZoneBuildRecord record;
	record.ZoneId = zoneId;
	record.Patchs = patchs;
	record.BorderVertices = borderVertices;
	buildFromRecord(record, numVertices);
}

void CTerrainZone::buildFromRecord(const CZoneBuildRecord &record, uint32 numVertices)
{
	kvassert(!Compiled);
	ZoneId = record.ZoneId;
	BorderVertices = record.BorderVertices;

	CAxisBox box;
	// The box starts as a point on the first vertex, so it does not stretch to include a default
	// centre that no patch touches.
	if (!record.Patchs.empty())
		box = CAxisBox(record.Patchs[0].Patch.Vertices[0], CVector(0.f, 0.f, 0.f));
	for (const CPatchDesc &desc : record.Patchs)
	{
		for (const CVector &v : desc.Patch.Vertices)
			box.extend(v);
		// Tangents and interiors count too, because they are packed with the same bias and scale
		// as the corners and must fit their range.
		for (const CVector &v : desc.Patch.Tangents)
			box.extend(v);
		for (const CVector &v : desc.Patch.Interiors)
			box.extend(v);
	}
	computeBiasScale(box);

	// Clearing before resizing gives freshly constructed patches, so nothing of an earlier build
	// remains in them.
	Patchs.clear();
	Patchs.resize(record.Patchs.size());
	PatchLinks.clear();
	PatchLinks.resize(record.Patchs.size());
	uint32 maxVertex = 0;
	bool anyVertex = false;
	for (size_t i = 0; i < record.Patchs.size(); ++i)
	{
		const CPatchDesc &pi = record.Patchs[i];
		CTerrainPatch &pa = Patchs[i];
		CPatchLinks &links = PatchLinks[i];

		// The four edge bits move into the smooth edge field; the other flags of the patch are
		// kept.
		pa.Flags = static_cast<uint8>((pa.Flags & ~CTerrainPatch::SmoothEdgeMask) |
		                              ((pi.Flags & 0xF) << CTerrainPatch::SmoothEdgeShift));
		pa.NoiseRotation = pi.NoiseRotation;
		for (uint corner = 0; corner < 4; ++corner)
			pa.setCornerSmoothed(corner, pi.cornerSmoothFlag(corner));
		pa.OrderS = pi.OrderS;
		pa.OrderT = pi.OrderT;
		for (uint k = 0; k < 4; ++k)
			pa.Vertices[k].pack(pi.Patch.Vertices[k], PatchBias, PatchScale);
		for (uint k = 0; k < 8; ++k)
			pa.Tangents[k].pack(pi.Patch.Tangents[k], PatchBias, PatchScale);
		for (uint k = 0; k < 4; ++k)
			pa.Interiors[k].pack(pi.Patch.Interiors[k], PatchBias, PatchScale);
		pa.Tiles = pi.Tiles;
		pa.TileColors = pi.TileColors;

		// Influences sit on a grid of every second tile corner: a patch of 16 by 8 tiles needs 9 *
		// 5 = 45. Any other count is treated as no data and cleared.
		const size_t influences = size_t(pi.OrderS / 2 + 1) * (pi.OrderT / 2 + 1);
		if (pi.TileLightInfluences.size() == influences)
			pa.TileLightInfluences = pi.TileLightInfluences;
		else
			pa.clearLightInfluences();
		// Sixteen lumels per tile, so 16 by 8 tiles need 2048. The exact match matters because
		// compressLumels gets a bare pointer without a size.
		if (pi.Lumels.size() == size_t(pi.OrderS) * pi.OrderT * 16)
			pa.compressLumels(pi.Lumels.data());
		else
			pa.clearLumels();

		kvassertAs(pa.Tiles.size() == (uint)pi.OrderS * pi.OrderT, "pa.Tiles.size()== (uint)pi.OrderS*pi.OrderT");
		kvassertAs(pa.TileColors.size() == (uint)(pi.OrderS + 1) * (pi.OrderT + 1),
		           "pa.TileColors.size()== (uint)(pi.OrderS+1)*(pi.OrderT+1)");

		links.ErrorSize = pi.ErrorSize;
		for (uint k = 0; k < 4; ++k)
		{
			links.BaseVertices[k] = pi.BaseVertices[k];
			links.BindEdges[k] = pi.BindEdges[k];
			maxVertex = std::max<uint32>(maxVertex, pi.BaseVertices[k]);
		}
		anyVertex = true;
	}
	// The highest index used sets a minimum that numVertices can only raise: index 41 with
	// numVertices 30 gives 42. A zone without patches takes numVertices alone.
	NumVertices = sint32(std::max(anyVertex ? maxVertex + 1 : 0, numVertices));

	// The lights are sorted by group; the influences must name them by their new place.
	std::vector<uint32> remap;
	// Fills remap with the new place of each light, so it must run before the loop below. With a
	// remap of 2, 0, 1, an influence naming light 0 is changed to 2.
	_PointLightArray.build(record.PointLights, remap);
	const size_t lightCount = _PointLightArray.getPointLights().size();
	for (CTerrainPatch &pa : Patchs)
		for (CLightInfluenceCell &tli : pa.TileLightInfluences)
			for (uint l = 0; l < 2; ++l)
			{
				// The first empty slot ends the cell, so a single light has to be in slot 0.
				if (tli.LightIds[l] == CLightInfluenceCell::NoLight)
					break;
				if (tli.LightIds[l] < remap.size())
					tli.LightIds[l] = static_cast<uint8>(remap[tli.LightIds[l]]);
				kvassertAs(tli.LightIds[l] < lightCount, "tli.Light[l] < _PointLightArray.getPointLights().size()");
			}
}

// The reverse of building, except that the point lights are not returned and light ids keep the
// sorted numbering, not that of the original record.
void CTerrainZone::retrieve(std::vector<CPatchDesc> &patchs, std::vector<CZoneBorderVertex> &borderVertices) const
{
	patchs.clear();
	patchs.resize(Patchs.size());
	for (size_t i = 0; i < Patchs.size(); ++i)
	{
		const CTerrainPatch &pa = Patchs[i];
		CPatchDesc &pi = patchs[i];
		pi.Flags = static_cast<uint8>((pa.Flags & CTerrainPatch::SmoothEdgeMask) >> CTerrainPatch::SmoothEdgeShift);
		pi.NoiseRotation = pa.NoiseRotation;
		for (uint corner = 0; corner < 4; ++corner)
			pi.setCornerSmoothFlag(corner, pa.isCornerSmoothed(corner));
		// Positions come back at packed precision, so they can differ slightly from those given to
		// build.
		for (uint k = 0; k < 4; ++k)
			pi.Patch.Vertices[k] = pa.Vertices[k].unpack(PatchBias, PatchScale);
		for (uint k = 0; k < 8; ++k)
			pi.Patch.Tangents[k] = pa.Tangents[k].unpack(PatchBias, PatchScale);
		for (uint k = 0; k < 4; ++k)
			pi.Patch.Interiors[k] = pa.Interiors[k].unpack(PatchBias, PatchScale);
		pi.Tiles = pa.Tiles;
		pi.TileColors = pa.TileColors;
		pi.TileLightInfluences = pa.TileLightInfluences;
		pi.OrderS = pa.OrderS;
		pi.OrderT = pa.OrderT;
		// The full size is set even when the compressed data is too short to expand; such a patch
		// returns zero lumels. For 16 by 8 tiles, 1024 compressed entries expand to 2048 lumels.
		pi.Lumels.resize(size_t(pa.OrderS) * pa.OrderT * 16);
		// A patch read from a file holds whole lumel blocks; one built here always does.
		if (pa.CompressedLumels.size() >= size_t(pa.OrderS) * pa.OrderT * 8)
			pa.decompressLumels(pi.Lumels.data());
		if (i < PatchLinks.size())
		{
			const CPatchLinks &links = PatchLinks[i];
			pi.ErrorSize = links.ErrorSize;
			for (uint k = 0; k < 4; ++k)
			{
				pi.BaseVertices[k] = links.BaseVertices[k];
				pi.BindEdges[k] = links.BindEdges[k];
			}
		}
	}
	borderVertices = BorderVertices;
}

void CTerrainZone::serialize(IStream &f)
{
	// Version 3 is the oldest that can be read; it lacks the point lights added by version 4.
	const uint32 version = f.serializeVersion(4);
	if (f.isReading() && version < 3)
		throw EOlderStream(f);
	f.serializeCheck(ZoneCheckWord);

	node(f, "ZONE_ID", [&] { f.serialize(ZoneId); });
	node(f, "BB", [&] { BoundingBox.serialize(f); });
	node(f, "PATCH_BIAS", [&] { f.serializeCVector(PatchBias); });
	node(f, "PATCH_SCALE", [&] { f.serialize(PatchScale); });
	node(f, "NUM_VERTICES", [&] { f.serialize(NumVertices); });
	node(f, "BORDER_VERTICES", [&] { f.serialize(BorderVertices); });
	node(f, "PATCHES", [&] { f.serialize(Patchs); });
	node(f, "PATCH_CONNECTS", [&] { f.serialize(PatchLinks); });
	// NumVertices is a count, so valid indices lie strictly below it: 42 allows 0 to 41. The limit
	// of 65536 still lets every 16-bit index be used.
	if (f.isReading())
	{
		// Binding and attaching index patches through the links and shared vertices through these indices.
		const auto outside = [this](uint16 vertex) { return sint32(vertex) >= NumVertices; };
		// Vertex indices are 16 bits wide; attaching allocates one shared vertex per index.
		bool bad = PatchLinks.size() != Patchs.size() || NumVertices < 0 || NumVertices > MaxZoneVertices;
		for (const CPatchLinks &links : PatchLinks)
			bad = bad || std::any_of(std::begin(links.BaseVertices), std::end(links.BaseVertices), outside);
		for (const CZoneBorderVertex &border : BorderVertices)
			bad = bad || outside(border.CurrentVertex);
		// By now the members already hold the rejected data, so a zone whose reading threw must be
		// discarded.
		if (bad)
			throw EInvalidDataStream(f);
	}
	if (version >= 4)
		node(f, "POINT_LIGHTS", [&] { _PointLightArray.serialize(f); });
	else if (f.isReading())
		_PointLightArray.clear();
}

CTerrainPatch *CTerrainZone::patchAt(sint32 patch)
{
	// Casting const away is valid here because this object is not const; the range check is kept
	// in the const overload alone.
	return const_cast<CTerrainPatch *>(static_cast<const CTerrainZone *>(this)->patchAt(patch));
}

const CTerrainPatch *CTerrainZone::patchAt(sint32 patch) const
{
	kvassertAs(patch >= 0 && patch < (sint)Patchs.size(), "patch>=0 && patch<(sint)Patchs.size()");
	// An index out of range yields null after the assertion, so callers working with stored
	// indices must test the result.
	return patch >= 0 && patch < sint(Patchs.size()) ? &Patchs[size_t(patch)] : nullptr;
}

CPatchLinks *CTerrainZone::patchLinksAt(sint32 patch)
{
	return const_cast<CPatchLinks *>(static_cast<const CTerrainZone *>(this)->patchLinksAt(patch));
}

const CPatchLinks *CTerrainZone::patchLinksAt(sint32 patch) const
{
	kvassertAs(patch >= 0 && patch < (sint)Patchs.size(), "patch>=0 && patch<(sint)Patchs.size()");
	// The bound is the size of PatchLinks itself, the array being indexed, while the assertion
	// goes by Patchs.
	return patch >= 0 && patch < sint(PatchLinks.size()) ? &PatchLinks[size_t(patch)] : nullptr;
}

CTerrainPatch *CTerrainZone::findLoadedPatch(const TZoneMap &loadedZones, uint16 zoneId, uint16 patchId)
{
	// Null stands for two cases: the zone is not loaded, or it has no patch of that number.
	const auto it = loadedZones.find(zoneId);
	return it == loadedZones.end() ? nullptr : it->second->patchAt(patchId);
}

bool CTerrainZone::touchesOtherZone(const CPatchLinks &links) const
{
	// NPatchs is tested first because the zone id of an unbound edge says nothing about a
	// neighbour.
	return std::any_of(std::begin(links.BindEdges), std::end(links.BindEdges),
	                   [this](const CPatchEdgeBind &bind) { return bind.NPatchs != 0 && bind.ZoneId != ZoneId; });
}

void CTerrainZone::resolveEdgeBind(uint patchId, uint edge, CTerrainZone *neighborZone, CEdgeBindInfo &out) const
{
	kvassertAs(patchId < Patchs.size(), "patchId < Patchs.size()");
	kvassert(neighborZone);
	// Cleared before any check, so each early return describes a plain border with no neighbour.
	out.Zone = nullptr;
	out.NPatchs = 0;
	out.MultipleBindCount = 0;
	out.MultipleBindId = 0;
	if (patchId >= PatchLinks.size() || edge >= 4 || !neighborZone)
		return;
	// The caller must pass the zone that bind.ZoneId names; patch and edge numbers are checked
	// against the zone given, not its id.
	const CPatchEdgeBind &bind = PatchLinks[patchId].BindEdges[edge];
	kvassertAs(bind.NPatchs == 0 || bind.NPatchs == 1 || bind.NPatchs == 2 || bind.NPatchs == 4 || bind.NPatchs == 5,
	           "bind.NPatchs==0 || bind.NPatchs==1 || bind.NPatchs==2 || bind.NPatchs==4 || bind.NPatchs==5");

	// A stored binding may name what the neighbour does not have; such an edge is reported and left a border.
	const uint used = bind.usedSlots();
	bool valid = CPatchEdgeBind::isKnownKind(bind.NPatchs);
	// Testing valid in the loop condition stops at the first bad slot. These checks must precede
	// the lookups below, which use the stored numbers as indices.
	for (uint i = 0; i < used && valid; ++i)
		valid = bind.Edge[i] <= 3 && bind.Next[i] < neighborZone->Patchs.size();
	if (!valid)
	{
		kvwarning("Zone %u, patch %u, edge %u: binding to zone %u refers to a patch or edge it does not have",
		          uint(ZoneId), patchId, edge, uint(bind.ZoneId));
		return;
	}

	out.Zone = neighborZone;
	// The neighbours are one equal patch or several smaller ones, copied slot by slot. With
	// NPatchs at 0 the loop does nothing and the edge has no neighbours.
	if (bind.NPatchs != CPatchEdgeBind::PartOfBigger)
	{
		out.NPatchs = bind.NPatchs;
		for (uint i = 0; i < used; ++i)
		{
			out.Next[i] = neighborZone->patchAt(bind.Next[i]);
			out.Edge[i] = bind.Edge[i];
		}
		return;
	}

	// This patch shares the edge of a bigger one with others. It is reported as a single
	// neighbour, with the multiple bind fields telling which part of that edge it covers.
	out.NPatchs = 1;
	out.Next[0] = neighborZone->patchAt(bind.Next[0]);
	out.Edge[0] = bind.Edge[0];
	// The bigger patch's own binding lists those sharing the edge. The direct dereference relies
	// on PatchLinks being as long as Patchs, which building and reading both ensure.
	const CPatchEdgeBind &pcBindNeighbor = neighborZone->patchLinksAt(bind.Next[0])->BindEdges[bind.Edge[0]];
	kvassertAs(pcBindNeighbor.NPatchs == 2 || pcBindNeighbor.NPatchs == 4,
	           "pcBindNeighbor.NPatchs == 2 || pcBindNeighbor.NPatchs == 4");
	out.MultipleBindCount = pcBindNeighbor.NPatchs;
	uint8 found = 255;
	// The position in that list is the part's number: if the bigger edge lists patches 7, 8, 9 and
	// 10, patch 9 gets id 2 of 4. The cap of 4 keeps j inside the array.
	for (uint j = 0; j < std::min<uint>(pcBindNeighbor.NPatchs, 4); ++j)
		if (pcBindNeighbor.Next[j] == patchId)
			found = static_cast<uint8>(j);
	// 255 means the bigger patch does not list this one, so its binding and ours disagree.
	out.MultipleBindId = found;
	CEdgeBindInfo &paBind = out;
	kvassertAs(paBind.MultipleBindId != 255, "paBind.MultipleBindId!= 255");
}

} // namespace KV3D
