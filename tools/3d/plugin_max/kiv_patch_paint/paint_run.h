/// The paint run: one visit of the user to the painter's engine window. The entry (`EPM_PaintCMode::paint`) works
/// on the host side: it holds the host's undo, gathers the painted objects, builds the tile graph, loads the bank
/// and the settings, calls the painter and writes the result back into the modifier's local data. The painter
/// (`runPainter`) works on the engine side: it opens an 800 x 600 window with one terrain zone per painted object
/// and runs the frame loop until Escape or the window is closed. Everything runs on the host's interface thread.
///
/// The bank, the tile-set list and the level-design values below are the module's; the bank survives from one run
/// to the next, the tile-set list is rebuilt at every run.
#pragma once

#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"
#include "platform/max/interval.h"
#include "platform/max/max_types.h"

#include <string>
#include <vector>

class Interface;
class PatchMesh;

namespace KV3D
{

class EPM_PaintMouseProc;
class PaintPatchMod;
class CTiledPatchMesh;
class CTerrain;
class IDriver;
struct PaintedObject;

/// What the entry hands to the painter; the painter deletes it.
struct EPM_PaintParams
{
	EPM_PaintMouseProc *eproc = nullptr;
	PaintPatchMod *mod = nullptr;
	/// The centre of the box of every painted tile, world space.
	CVector pivot;
	TimeValue time = 0;
	/// Indexed by object number, which is also the engine zone id.
	std::vector<PaintedObject> *meshes = nullptr;
};

/// The painter's bank, read again at every run from the "Bank Path" of the tile tools.
extern CTerrainTileBank PaintBank;
/// The tile sets the overlay offers, as indices into the bank.
extern std::vector<sint> PaintTileSets;

/// The level-design values of "zorovivida.cfg".
struct CPaintLevelDesign
{
	float cellSize = 100.f;
	float snap = 1.f;
	sint32 zoneSnapshotRes = 128;
};
extern CPaintLevelDesign PaintLevelDesign;

/// Reads "zorovivida.cfg" beside the module into values; false, with the error logged, when the module's folder
/// cannot be found or the file cannot be read.
bool loadZorovividaConfig(CPaintLevelDesign &values, Interface *ip);

/// Reads the bank at path into bank: the bank is emptied first and its cross reference rebuilt after. A damaged
/// file shows its message and leaves the bank empty. Nothing changes for an empty path, nor for a file that cannot
/// be opened, which is reported.
void loadPaintBank(CTerrainTileBank &bank, const std::string &path);

/// Loads into the landscape, and hands to the driver when there is one, every tile of the offered tile sets: both
/// tile lists and the transitions that hold a tile.
void preloadPaintTiles(CTerrain &landscape, IDriver *driver);

/// The painter: opens the engine window, runs the frame loop, closes the window. Takes ownership of params; 0.
sint runPainter(EPM_PaintParams *params);

/// The folder of the painter module, with its separator; empty when the module or its path cannot be found.
std::string painterFolder();

} // namespace KV3D
