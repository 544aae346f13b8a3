/// The objects a paint run paints and the tile model over them. One `PaintedObject` per painted scene node; the
/// instances of one patch object share its patch mesh and tiled patch record. Each object may carry a zone rotation
/// and a zone symmetry: descriptors are kept in the object's own frame in the record and handed to the painting
/// operations in one common frame, the painting frame, in which the objects' tile graphs are linked.
///
/// The run owns the object list, the tile tables and the picking tree; nothing here outlives a run, and every
/// lasting change goes through `setTile` into the tiled patch records.
#pragma once

#include "kiv/3d/landscape/zone_symmetrisation.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"
#include "platform/max/bit_array.h"
#include "platform/max/interval.h"
#include "tools/3d/plugin_max/kiv_patch_lib/ui_patch.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_tile.h"

#include <span>
#include <vector>

class INode;
class ModContext;
class PatchMesh;

namespace KV3D
{

class CTerrain;
class CTerrainTileBank;
class CTiledPatchMesh;
class ModifiedPatchSet;
class PaintPatchData;
template <class T>
class CQuadTree;

/// Node app data (class id (0x4D64858, 0x16D1751D), super class 0x1020) holding, as decimal text, the quarter turns
/// and the mirror the zone of a patch object is exported with.
constexpr uint32 AppDataPaintZoneRotate = 0x4B805E6A;
constexpr uint32 AppDataPaintZoneSymmetry = 0x4B805E6B;

struct PaintedObject
{
	/// The patch mesh of the node's evaluated patch object.
	PatchMesh *mesh = nullptr;
	CTiledPatchMesh *tpatch = nullptr;
	INode *node = nullptr;
	/// The modifier context through which the record was found.
	ModContext *modContext = nullptr;
	/// 0..3 quarter turns; 0 when the app data is missing or does not read as a number.
	sint32 zoneRotation = 0;
	bool zoneSymmetry = false;
	/// The node owns modContext; false for the other instances.
	bool isSourceNode = false;
	/// 0, 1, 2 ... in order of creation.
	sint32 instanceIndex = 0;
	PaintPatchData *paintData = nullptr;
	/// The tile states that the zone conversion of this object fills (the run hands it to `makeZone`); the
	/// conversions of descriptors between the frames read them.
	CZoneSymmetrisation symmetrisation;
};

/// One modifier context the run paints, with what its local data yields at the run's time.
struct PaintContext
{
	ModContext *modContext = nullptr;
	/// The node that owns the context.
	INode *node = nullptr;
	PaintPatchData *paintData = nullptr;
	PatchMesh *mesh = nullptr;
	CTiledPatchMesh *tpatch = nullptr;
};

/// The zone rotation and symmetry of a node from its app data.
void readPaintZoneSettings(INode *node, sint32 &zoneRotation, bool &zoneSymmetry);

/// For every context in order, one record per node of the scene below root (depth first, children in order) whose
/// object reference is that of the context's node and which is not hidden.
std::vector<PaintedObject> collectPaintedObjects(std::span<const PaintContext> contexts, INode *root);

/// Builds the tile table of every object (one per object, in object order), links the tiles inside each object and
/// to the open edges of the other objects that touch them, marks in each record the mesh edges left open, sets the
/// frozen and locked-edge flags, creates the picking tree over all tiles, marks each record as being painted and
/// saves each mesh's patch selection. Returns the centre of the box of every tile corner, the run's pivot. Objects
/// without a mesh or record get an empty table.
CVector buildPaintTiles(std::vector<PaintedObject> &objects, TimeValue t, std::vector<TPaintTileTable> &tables,
                        CQuadTree<EPM_PaintTile *> &quadTree, std::vector<BitArray> &savedSelections);

/// One tile as it was before a put wrote it, painting frame.
struct PaintTileRollback
{
	CPatchTileDesc desc;
	sint32 objectIndex = 0;
	sint32 tileIndex = 0;
};
using TPaintRollbackList = std::vector<PaintTileRollback>;

/// Transforms a descriptor of tile tileIndex of an object by a symmetry and then a rotation in quarter turns, as the
/// bank's tile sets allow; a tile that cannot be transformed keeps its layer.
void convertTileDesc(CPatchTileDesc &desc, bool symmetry, sint rotation, sint objectIndex, sint tileIndex,
                     const std::vector<PaintedObject> &objects, const CTerrainTileBank &bank);

/// The descriptor of a tile in the painting frame. With no landscape desc stays as the caller set it.
void getTileDesc(sint objectIndex, sint tileIndex, CPatchTileDesc &desc, const std::vector<PaintedObject> &objects,
                 CTerrain *landscape);

/// Writes a descriptor given in the painting frame into the object's record, and, with a landscape, into the
/// preview zone of every instance through changeSet. The tile's old descriptor goes to rollbackList when one is
/// given and, with recordUndo, one undo record is kept for the writing object. Without replaceDisplacement the tile
/// keeps its displacement.
void setTile(sint objectIndex, sint tileIndex, const CPatchTileDesc &desc, std::vector<PaintedObject> &objects,
             CTerrain *landscape, ModifiedPatchSet *changeSet, TPaintRollbackList *rollbackList, bool recordUndo,
             bool replaceDisplacement);

/// The zone symmetrisation state of layer 0 of a tile; 0 for an object neither turned nor mirrored, or a tile its
/// symmetrisation does not hold.
sint getTileState(sint objectIndex, sint tileIndex, const std::vector<PaintedObject> &objects);

/// Borders are locked and one of the edges of mask is.
bool isEdgeLocked(const EPM_PaintTile &tile, uint8 mask);
/// Borders are locked and the tile, or for a quarter of a large tile any of its group, has a locked edge.
bool isTileLocked(const EPM_PaintTile &tile, const std::vector<PaintedObject> &objects);
/// The large-tile group of the tile has a locked edge, whatever the tile holds.
bool isGroupLocked(const EPM_PaintTile &tile);

} // namespace KV3D
