/// What the patch painter reads beside its patch objects: an edge's place in a patch, the tile set last chosen in
/// the tile editor, and the level-design settings.
#pragma once

#include "kiv/misc/types.h"

#include <string>

class PatchMesh;

namespace KV3D
{

using namespace KVMISC;

/// The first i in 0..3 whose patch edge i is the mesh edge; -1, reported as "0", when none is.
sint getEdgeIndexInPatch(sint patch, sint edge, const PatchMesh &patchMesh);

/// The tile set that the tile editor stored last; -1 when the key or a 4-byte value cannot be read.
sint readTilesetSet();

/// The level-design settings of the painter's "zorovivida.cfg".
struct CZorovividaConfig
{
	float CellSize = 0.f;
	float Snap = 0.f;
	sint32 ZoneSnapshotRes = 0;

	/// Reads "cell_size", "snap" and "zone_snapeshot_res" in that order; throws the configuration-file exception
	/// on a missing file, a parse error or a missing variable, with the fields read before it changed.
	void load(const std::string &fileName);
};

} // namespace KV3D
