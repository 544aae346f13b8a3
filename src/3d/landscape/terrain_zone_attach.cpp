// A zone's life inside a landscape: copied in, shifted by the height field, compiled with its corners shared with
// the loaded zones, bound to its neighbours, clipped and refreshed every frame, and detached again.
#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/zone_links.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

// Attaches a zone to the map of loaded zones and takes it out again, keeping the patch bindings on
// both sides of a border in step with that map. Attaching enters the zone in the map first, then
// settles corners, compiles and binds patches and has the neighbours rebind; detaching erases the
// entry first and runs the same rebind, so one lookup routine serves both directions. While
// attached, clip leaves a zone result and patch flags that refine then reads.
void CTerrainZone::compileInto(CTerrain *terrain, TZoneMap &loadedZones)
{
	kvassert(!Compiled);
	Landscape = terrain;

	kvassertAs(loadedZones.find(ZoneId) == loadedZones.end(), "loadedZones.find(ZoneId)==loadedZones.end()");
	loadedZones[ZoneId] = this;

	SharedVertices.clear();
	SharedVertices.resize(size_t(std::max(NumVertices, sint32(0))));

	// The corners on the border are the very objects of the loaded neighbours; a neighbour loaded later shares
	// this zone's corners the same way.
	TZoneMap neighborZones;
	for (const CZoneBorderVertex &bv : BorderVertices)
	{
		const sint32 cur = bv.CurrentVertex;
		kvassertAs(cur < NumVertices, "cur<NumVertices");
		const auto it = loadedZones.find(bv.NeighborZoneId);
		if (it == loadedZones.end())
			continue;
		CTerrainZone *zone = it->second;
		kvassertAs(zone != this, "zone!=this");
		if (zone == this || cur >= NumVertices)
			continue;
		neighborZones[zone->ZoneId] = zone;
		// An index beyond the neighbour's corners leaves the slot null, and the next loop fills it
		// with a new corner.
		if (bv.NeighborVertex < zone->SharedVertices.size())
			SharedVertices[size_t(cur)] = zone->SharedVertices[bv.NeighborVertex];
	}

	for (CCountedPtr<CTerrainBaseVertex> &vertex : SharedVertices)
	{
		if (vertex)
			continue;
		vertex = new CTerrainBaseVertex;
		vertex->Vertex.MaxSize = 0.f;
		vertex->Vertex.MaxNearLimit = 0.f;
	}

	for (uint i = 0; i < Patchs.size(); ++i)
	{
		CTerrainPatch &pa = Patchs[i];
		const CPatchLinks &links = PatchLinks[i];
		CTerrainVertex *corners[4];
		for (uint c = 0; c < 4; ++c)
			corners[c] = &SharedVertices[links.BaseVertices[c]]->Vertex;
		pa.compileInZone(this, i, pa.OrderS, pa.OrderT, corners, links.ErrorSize);
	}

	// Binding waits for a second pass because an edge can name a patch of this same zone with a
	// higher index.
	for (uint i = 0; i < Patchs.size(); ++i)
		rebindPatchEdges(loadedZones, Patchs[i], PatchLinks[i], false);

	for (auto &[id, zone] : neighborZones)
		zone->rebindZoneBorder(loadedZones);

	Compiled = true;
}

// Resolves the stored zone and patch ids through the map, and turns an edge whose neighbour is not
// loaded into a border. All four edges are resolved before the patch drops its old bindings.
void CTerrainZone::rebindPatchEdges(TZoneMap &loadedZones, CTerrainPatch &patch, CPatchLinks &links, bool rebind)
{
	CEdgeBindInfo edges[4];
	for (uint e = 0; e < 4; ++e)
	{
		const CPatchEdgeBind &b = links.BindEdges[e];
		CEdgeBindInfo &x = edges[e];
		x.NPatchs = b.NPatchs;
		x.Zone = nullptr;
		if (b.NPatchs != CPatchEdgeBind::Unbound)
		{
			const auto it = loadedZones.find(b.ZoneId);
			x.Zone = it == loadedZones.end() ? nullptr : it->second;
		}

		if (b.NPatchs == CPatchEdgeBind::PartOfBigger)
		{
			x.Edge[0] = b.Edge[0];
			x.Next[0] = findLoadedPatch(loadedZones, b.ZoneId, b.Next[0]);
			if (x.Next[0])
			{
				// The bigger patch must itself report a zone on that edge; otherwise this side
				// becomes a border too.
				CEdgeBindInfo bigger;
				x.Next[0]->getEdgeBindInfo(b.Edge[0] & 3, bigger);
				if (bigger.Zone)
					continue;
			}
			x.Zone = nullptr;
			x.NPatchs = 0;
			continue;
		}

		const uint used = b.usedSlots();
		for (uint k = 0; k < used; ++k)
		{
			x.Edge[k] = b.Edge[k];
			x.Next[k] = findLoadedPatch(loadedZones, b.ZoneId, b.Next[k]);
			// One missing patch voids the whole edge: with two slots used and only the first
			// loaded, Next[0] is set but NPatchs ends at 0.
			if (!x.Next[k])
				x.NPatchs = 0;
		}
		// A kind that does not exist binds nothing.
		if (!CPatchEdgeBind::isKnownKind(b.NPatchs))
			x.NPatchs = 0;
	}

	patch.unbind();
	patch.bind(edges, rebind);
}

void CTerrainZone::rebindZoneBorder(TZoneMap &loadedZones)
{
	for (uint i = 0; i < Patchs.size(); ++i)
		if (touchesOtherZone(PatchLinks[i]))
			rebindPatchEdges(loadedZones, Patchs[i], PatchLinks[i], true);
}

// Does nothing on a zone that is not compiled, so a repeated call is harmless.
void CTerrainZone::detachFromTerrain(TZoneMap &loadedZones)
{
	if (!Compiled)
		return;

	kvassertAs(loadedZones.find(ZoneId) != loadedZones.end(), "loadedZones.find(ZoneId)!=loadedZones.end()");
	loadedZones.erase(ZoneId);

	for (CTerrainPatch &pa : Patchs)
		pa.unbind();

	TZoneMap neighborZones;
	for (const CZoneBorderVertex &bv : BorderVertices)
	{
		const sint32 cur = bv.CurrentVertex;
		kvassertAs(cur < NumVertices, "cur<NumVertices");
		const auto it = loadedZones.find(bv.NeighborZoneId);
		if (it == loadedZones.end())
			continue;
		CTerrainZone *zone = it->second;
		kvassertAs(zone != this, "zone!=this");
		if (zone != this)
			neighborZones[zone->ZoneId] = zone;
	}
	// This zone is out of the map already, so every edge of theirs that pointed into it binds as a border now.
	for (auto &[id, zone] : neighborZones)
		zone->rebindZoneBorder(loadedZones);

	for (CTerrainPatch &pa : Patchs)
		pa.release();

	// The patches were compiled with pointers into these corners, so the references go only after
	// the patches are released. Corners shared with a neighbour live on through its own
	// references.
	SharedVertices.clear();
	Compiled = false;
	Landscape = nullptr;
	ClipResult = ClipOutside;
}

void CTerrainZone::clip(const std::vector<CPlane> &pyramid)
{
	kvassert(Compiled);
	const TClipResult oldResult = ClipResult;
	ClipResult = ClipInside;
	for (const CPlane &plane : pyramid)
	{
		// One plane with the box wholly in front settles the matter, even if an earlier plane had
		// made the result partial. An empty pyramid leaves the zone inside.
		if (!BoundingBox.clipBack(plane))
		{
			ClipResult = ClipOutside;
			break;
		}
		if (BoundingBox.clipFront(plane))
			ClipResult = ClipPartial;
	}
	if (Patchs.empty())
	{
		ClipResult = ClipOutside;
		return;
	}

	switch (ClipResult)
	{
	case ClipOutside:
		for (CTerrainPatch &pa : Patchs)
			pa.Clipped = pa.RenderClipped = true;
		break;
	case ClipInside:
		for (CTerrainPatch &pa : Patchs)
			pa.Clipped = pa.RenderClipped = false;
		break;
	default:
		for (CTerrainPatch &pa : Patchs)
			pa.clip(pyramid);
		break;
	}

	// An unchanged inside or outside result means the same flags on every patch, but under a
	// partial result single patches may have changed.
	if (ClipResult == oldResult && ClipResult != ClipPartial)
		return;
	for (CTerrainPatch &pa : Patchs)
		pa.updateClipped();
}

void CTerrainZone::refine()
{
	kvassert(Compiled);
	if (Patchs.empty())
		return;
	// Invisible zones and patches are refreshed once every 16 renders, spread over the renders by zone and place.
	const uint32 d = CLandscapeGlobals::RefineDate & 15;
	switch (ClipResult)
	{
	case ClipOutside:
		if (d == (ZoneId & 15u))
			for (CTerrainPatch &pa : Patchs)
				pa.resetFarWhenClipped();
		break;
	case ClipPartial:
	{
		// The count drops for visible patches too, so a patch's turn depends on its place alone.
		// In zone 5 with 20 patches, the first has turn (5 + 20) & 15 = 9 and the second 8.
		uint32 n = uint32(Patchs.size());
		for (CTerrainPatch &pa : Patchs)
		{
			if (!pa.RenderClipped)
				pa.preRender();
			else if (d == ((ZoneId + n) & 15u))
				pa.resetFarWhenClipped();
			--n;
		}
		break;
	}
	default:
		for (CTerrainPatch &pa : Patchs)
			pa.preRender();
		break;
	}
}

} // namespace KV3D
