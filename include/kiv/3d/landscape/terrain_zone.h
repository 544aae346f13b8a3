/// A terrain zone: one square piece of landscape made of bicubic patches, written to and read from `.zone` files.
/// Every zone has a 16-bit id; neighbour zones refer to each other's patches and corner vertices by zone id and
/// index, so that a landscape can load and drop zones one at a time.
///
/// The zone owns its patches. Control points are stored as three sint16 against one bias and scale per zone, which
/// fit every control point inside the zone's box. A zone is built from patch descriptions (`build`) or read from a
/// file, both only while it is not attached to a landscape.
#pragma once

#include "kiv/3d/landscape/patch_desc.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/zone_links.h"
#include "kiv/3d/light/named_point_light_array.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/smart_ptr.h"

#include <map>
#include <vector>

namespace KV3D
{

class CTerrain;
class CTerrainZone;

/// The zones a landscape has loaded, by id.
using TZoneMap = std::map<uint16, CTerrainZone *>;

/// What a zone is built from.
struct CZoneBuildRecord
{
	uint16 ZoneId = 0;
	std::vector<CPatchDesc> Patchs;
	std::vector<CZoneBorderVertex> BorderVertices;
	std::vector<CNamedPointLight> PointLights;
};

class CTerrainZone
{
public:
	/// 1/32760 as a float: a control point inside the box packs to at most 32760 in magnitude.
	static constexpr float PackScaleFactor = 3.052503234357573e-05f;

	enum TClipResult
	{
		ClipInside = 0,
		ClipOutside = 1,
		ClipPartial = 2
	};

	CTerrainZone();
	/// The zone must be detached.
	~CTerrainZone();
	CTerrainZone(const CTerrainZone &) = delete;
	CTerrainZone &operator=(const CTerrainZone &) = delete;

	/// The landscape the zone is attached to, null while detached.
	CTerrain *Landscape = nullptr;
	uint16 ZoneId = 0;
	/// True while attached to a landscape.
	bool Compiled = false;
	/// All control points, the half size grown by 1 on each axis.
	CAxisBoxExt BoundingBox;
	CVector PatchBias;
	float PatchScale = 0.f;
	/// The corner vertex indices of PatchLinks are below it.
	sint32 NumVertices = 0;
	std::vector<CZoneBorderVertex> BorderVertices;
	std::vector<CTerrainPatch> Patchs;
	/// One per patch, same index.
	std::vector<CPatchLinks> PatchLinks;
	TClipResult ClipResult = ClipOutside;
	/// One shared corner vertex per zone vertex index while the zone is attached; empty otherwise. A corner shared
	/// with a neighbour zone is the same object in both.
	std::vector<CCountedPtr<CTerrainBaseVertex>> SharedVertices;

	/// Builds from descriptions, with no point lights.
	void build(uint16 zoneId, const std::vector<CPatchDesc> &patchs,
	           const std::vector<CZoneBorderVertex> &borderVertices, uint32 numVertices = 0);
	void buildFromRecord(const CZoneBuildRecord &record, uint32 numVertices = 0);

	/// The inverse of the build: one description per patch, with the control points unpacked, the shadow map
	/// decompressed and the links copied; and the border vertices.
	void retrieve(std::vector<CPatchDesc> &patchs, std::vector<CZoneBorderVertex> &borderVertices) const;

	/// The whole `.zone` file, version 4. Reading throws EOlderStream below version 3, EInvalidDataStream for a
	/// wrong check word, a link count other than the patch count, a NumVertices outside 0 to 65536, or a corner or
	/// border vertex index at or above NumVertices. A failed read leaves whatever it had read.
	void serialize(IStream &f);

	/// Bounding box, bias and scale for control points inside box.
	void computeBiasScale(const CAxisBox &box);

	[[nodiscard]] CTerrainPatch *patchAt(sint32 patch);
	[[nodiscard]] const CTerrainPatch *patchAt(sint32 patch) const;
	[[nodiscard]] CPatchLinks *patchLinksAt(sint32 patch);
	[[nodiscard]] const CPatchLinks *patchLinksAt(sint32 patch) const;
	[[nodiscard]] uint getNumPatchs() const { return static_cast<uint>(Patchs.size()); }
	/// Null when the zone is not loaded.
	[[nodiscard]] static CTerrainPatch *findLoadedPatch(const TZoneMap &loadedZones, uint16 zoneId, uint16 patchId);

	[[nodiscard]] const CNamedPointLightArray &getPointLightArray() const { return _PointLightArray; }
	[[nodiscard]] CNamedPointLightArray &getPointLightArray() { return _PointLightArray; }
	[[nodiscard]] const std::vector<CNamedPointLight> &getPointLights() const
	{
		return _PointLightArray.getPointLights();
	}

	/// Resolves edge `edge` of patch patchId against neighborZone. A stored binding that names a patch or an edge
	/// the neighbour does not have, or a kind that does not exist, is reported and resolves as unbound.
	void resolveEdgeBind(uint patchId, uint edge, CTerrainZone *neighborZone, CEdgeBindInfo &out) const;
	/// True when an edge of links is bound into another zone.
	[[nodiscard]] bool touchesOtherZone(const CPatchLinks &links) const;

	// Attachment to a landscape.
	/// This zone becomes a copy of source (which must be detached).
	void assignFrom(const CTerrainZone &source);
	/// Shifts the control points by the landscape's height field.
	void addTerrainHeightField(const CTerrain &terrain);
	/// Shares the border vertices with the loaded zones, compiles and binds every patch.
	void compileInto(CTerrain *terrain, TZoneMap &loadedZones);
	/// Resolves the four edges of one patch against the loaded zones, then unbinds and binds the patch again.
	static void rebindPatchEdges(TZoneMap &loadedZones, CTerrainPatch &patch, CPatchLinks &links, bool rebind);
	/// rebindPatchEdges for every patch bound into another zone.
	void rebindZoneBorder(TZoneMap &loadedZones);
	/// Releases the zone from its landscape; nothing when not compiled.
	void detachFromTerrain(TZoneMap &loadedZones);

	// Per frame.
	void clip(const std::vector<CPlane> &pyramid);
	/// The per-render pass over the patches: far levels and render state.
	void refine();

	// After the painter changed the zone.
	void refineAllFaces();
	void resetPatchFarRender();
	void refreshPatchGeometry(sint numPatch);
	[[nodiscard]] const std::vector<CPatchTileCell> *patchTiles(sint numPatch) const;
	[[nodiscard]] const std::vector<uint16> *patchTileColors(sint numPatch) const;
	void changePatchTilesAndColors(sint numPatch, const std::vector<CPatchTileCell> *tiles,
	                               const std::vector<uint16> *colors);

private:
	CNamedPointLightArray _PointLightArray;
};

} // namespace KV3D
