// Script functions over the tiles of terrain patch objects, the converter's tile bank, and zone files: reading and
// setting tile numbers and displacement maps, loading the bank, and carrying patch objects to and from `.zone`.

#include "tools/3d/plugin_max/patch_converter/script_support.h"

#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/3d/landscape/zone_symmetrisation.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/file_stream.h"
#include "platform/max/modifier.h"
#include "platform/max/script_host_values.h"
#include "platform/max/script_primitive.h"
#include "platform/windows/message_box.h"
#include "tools/3d/plugin_max/mesh_export/node_app_data.h"
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include <cstdio>
#include <exception>

using namespace KVCONVERT;
using namespace KV3D;
using KVMISC::CIFile;
using KVMISC::COFile;

namespace
{

/// The values that the exporter's zone export gives the conversion.
constexpr float ZoneSnapCell = 160.f;
constexpr float ZoneWeldThreshold = 1.f;
// The highest layer number a script may name, counting from 1. A tile may use fewer, which its own
// LayerCount member tells.
constexpr int LayerCount = 3;

/// The converter's tile bank: empty until KivLoadBank fills it.
CTerrainTileBank &theBank()
{
	// Built on the first call, so it depends on no other static object being ready. KivLoadBank
	// writes this one instance and KivGetTileSet reads it.
	static CTerrainTileBank bank;
	return bank;
}

INode *nodeArgument(Value *value)
{
	// The script functions use the node without a null test of their own; this assertion is their
	// check.
	INode *node = value->to_node();
	kvassertAs(node, "node");
	return node;
}

template <typename T>
std::string formatted(const char *format, T value)
{
	// The first call only measures, the second writes. With "Error: %s\n" and the text "abc" the
	// size is 7 + 3 + 1 = 11, and the second call gets a limit of 12 because snprintf counts the
	// closing null, which lands on the string's own terminator. A negative result, meaning a
	// formatting error, gives an empty string.
	const int size = std::snprintf(nullptr, 0, format, value);
	std::string out(size_t(size > 0 ? size : 0), '\0');
	std::snprintf(out.data(), out.size() + 1, format, value);
	return out;
}

/// The tile of a 1-based patch and tile index, or null after the message that says which index is wrong.
CPatchTileDesc *tileAt(TPO &tpo, int patch, int tile)
{
	CTiledPatchMesh &record = *tpo.tpatch;
	// One unsigned comparison refuses both ends: patch 0 becomes the largest uint, and with 4
	// patches number 5 becomes 4, which is not below the count. The tile index gets the same test,
	// but only once the patch is known to exist.
	if (uint(patch - 1) >= record.getUIPatchSize())
	{
		printToListener("Error: patch index is invalid.\n");
		return nullptr;
	}
	CUIPatch &uiPatch = record.getUIPatch(patch - 1);
	if (uint(tile - 1) >= uint(uiPatch.getTileSize()))
	{
		printToListener("Error: tile index is invalid.\n");
		return nullptr;
	}
	// Points into the object's own record, not a copy: KivSetTileNoiseNumber changes the scene
	// object through it.
	return &uiPatch.getTile(tile - 1);
}

void reportImportMessage(const std::string &text, bool dialogError)
{
	// The box holds up the script until the user closes it; the listener text needs a line end of
	// its own.
	if (dialogError)
		MessageBox(MAXScript_interface->GetMAXHWnd(), text.c_str(), "Kiv import zone", MB_OK | MB_ICONWARNING);
	else
		printToListener(text + "\n");
}

/// A new node holding the zone's patches as a terrain patch object, or null when the host cannot make one.
INode *makeZoneNode(const CTerrainZone &zone)
{
	auto *tpo = static_cast<TPO *>(MAXScript_interface->CreateInstance(GEOMOBJECT_CLASS_ID, TPO_CLASS_ID));
	if (!tpo)
		return nullptr;
	// The record must exist before the import, which is called on it and is also handed the
	// object's patch mesh.
	tpo->tpatch = new CTiledPatchMesh;
	tpo->tpatch->_DisplaySubdivision = -5;
	sint zoneId = 0;
	tpo->tpatch->importZone(tpo->patch, zone, zoneId);
	INode *node = MAXScript_interface->CreateObjectNode(CreateDerivedObject(tpo));
	MAXScript_interface->RedrawViews(currentTime());
	return node;
}

} // namespace

// An object without patch data and an index out of range both return -1, without the message that
// tileAt would print. With 4 patches the valid indices are 0 to 3.
Value *GetTrelkTileCount_cf(Value **arg_list, int count)
{
	const char *usage = "GetTrelkTileCount [Zone] [PatchNumber]";
	check_arg_count(get_tile_count, 2, count);
	type_check(arg_list[0], MAXNode, usage);
	const int patch = arg_list[1]->to_int();
	INode *node = nodeArgument(arg_list[0]);
	const CScriptPatchObject object(node);
	if (!object.tpo())
		return Integer::intern(-1);
	CTiledPatchMesh &record = *object.tpo()->tpatch;
	// This one index counts from 0.
	if (patch < 0 || patch >= sint(record.getUIPatchSize()))
		return Integer::intern(-1);
	const int tiles = record.getUIPatch(patch).getTileSize();
	notifyAndRedraw(node);
	return Integer::intern(tiles);
}

// Returns a tile number from 1 up, 0 for a layer that the tile does not use, or -1 when the layer,
// patch or tile is not valid.
Value *KivGetTileTileNumber_cf(Value **arg_list, int count)
{
	const char *usage = "KivGetTileTileNumber [Zone] [PatchNumber] [TileNumber] [Layer]";
	check_arg_count(get_tile_count, 4, count);
	type_check(arg_list[0], MAXNode, usage);
	type_check(arg_list[1], Integer, usage);
	type_check(arg_list[2], Integer, usage);
	type_check(arg_list[3], Integer, usage);
	INode *node = nodeArgument(arg_list[0]);
	const int patch = arg_list[1]->to_int(), tile = arg_list[2]->to_int(), layer = arg_list[3]->to_int();
	// Layer 0 wraps to the largest uint and is refused together with 4 and above.
	if (uint(layer - 1) >= uint(LayerCount))
	{
		printToListener("Error: layer must be 1, 2, or 3\n");
		return Integer::intern(-1);
	}
	const CScriptPatchObject object(node);
	if (!object.tpo())
		return Integer::intern(-1);
	const CPatchTileDesc *desc = tileAt(*object.tpo(), patch, tile);
	if (!desc)
		return Integer::intern(-1);
	// LayerCount here is the tile's own member, not the constant. For a tile with one layer whose
	// Tile is 41, layer 1 gives 42 and layer 2 gives 0.
	if (layer - 1 < desc->LayerCount)
		return Integer::intern(desc->Layers[layer - 1].Tile + 1);
	return Integer::intern(0);
}

// Returns the stored index plus 1, the numbering that KivSetTileNoiseNumber takes, so a value read
// here can be written back as it is. Failure gives -1.
Value *KivGetTileNoiseNumber_cf(Value **arg_list, int count)
{
	const char *usage = "KivGetTileNoiseNumber [Zone] [PatchNumber] [TileNumber]";
	check_arg_count(get_tile_count, 3, count);
	type_check(arg_list[0], MAXNode, usage);
	type_check(arg_list[1], Integer, usage);
	type_check(arg_list[2], Integer, usage);
	INode *node = nodeArgument(arg_list[0]);
	const int patch = arg_list[1]->to_int(), tile = arg_list[2]->to_int();
	const CScriptPatchObject object(node);
	if (!object.tpo())
		return Integer::intern(-1);
	const CPatchTileDesc *desc = tileAt(*object.tpo(), patch, tile);
	if (!desc)
		return Integer::intern(-1);
	return Integer::intern(desc->getDisplaceIndex() + 1);
}

Value *KivSetTileNoiseNumber_cf(Value **arg_list, int count)
{
	const char *usage = "KivSetTileNoiseNumber [Zone] [PatchNumber] [TileNumber] [noise]";
	check_arg_count(get_tile_count, 4, count);
	type_check(arg_list[0], MAXNode, usage);
	type_check(arg_list[1], Integer, usage);
	type_check(arg_list[2], Integer, usage);
	type_check(arg_list[3], Integer, usage);
	INode *node = nodeArgument(arg_list[0]);
	const int patch = arg_list[1]->to_int(), tile = arg_list[2]->to_int(), noise = arg_list[3]->to_int();
	// Scripts count from 1 and the tile from 0, so noise 5 is stored as 4. The range is tested
	// before the object is fetched, so a bad value changes nothing.
	if (uint(noise - 1) >= uint(DISPLACE_COUNT))
	{
		printToListener("Error: noise value must be 1~16\n");
		return false_value;
	}
	const CScriptPatchObject object(node);
	if (!object.tpo())
		return false_value;
	CPatchTileDesc *desc = tileAt(*object.tpo(), patch, tile);
	if (!desc)
		return false_value;
	desc->setDisplaceIndex(noise - 1);
	return true_value;
}

// Fills the bank that KivGetTileSet answers from. An empty path or a file that does not open
// returns false before the bank is touched, so tiles loaded earlier stay; an exception while
// reading empties it.
Value *KivLoadBank_cf(Value **, int count)
{
	check_arg_count(get_tile_count, 0, count);
	const std::string path = readTileBankPath();
	if (path.empty())
		return false_value;
	try
	{
		CIFile file;
		if (!file.open(path))
		{
			printToListener(formatted("Error: can't open bank file %s\n", path.c_str()));
			return false_value;
		}
		// The cross reference is rebuilt from the tiles just read, so this order matters;
		// KivGetTileSet looks tiles up through it.
		theBank().serialize(file);
		theBank().rebuildTileXRef();
		return true_value;
	}
	catch (const KVMISC::Exception &e)
	{
		// A half-read bank would answer from a cross reference that no longer matches its tiles.
		theBank() = CTerrainTileBank();
		printToListener(formatted("Error: %s\n", e.what()));
		return false_value;
	}
}

Value *KivGetTileSet_cf(Value **arg_list, int count)
{
	const char *usage = "KivGetTileSet [tileId]";
	check_arg_count(get_tile_count, 1, count);
	type_check(arg_list[0], Integer, usage);
	const int tile = arg_list[0]->to_int();
	const CTerrainTileBank &bank = theBank();
	// While the bank is empty the count is 0, so every number is refused and the message gives the
	// range as 1 ~ 0.
	if (uint(tile - 1) < uint(bank.getTileCount()))
	{
		// Only the tile set of the three results is used. Set index 2 is returned as 3, and if the
		// lookup leaves the -1 in place the script gets 0.
		sint tileSet = -1, number = 0;
		CTileXRef::TKind kind{};
		bank.lookupTileXRef(tile - 1, tileSet, number, kind);
		return Integer::intern(tileSet + 1);
	}
	printToListener(formatted("Error: tile number is wrong. (1 ~ %d)\n", int(bank.getTileCount())));
	return Integer::intern(-1);
}

// Only stores the path. The bank in memory stays as it is until a script calls KivLoadBank.
Value *KivSetTileBank_cf(Value **arg_list, int count)
{
	const char *usage = "KivSetTileBank [tile bank pathname]";
	check_arg_count(get_tile_count, 1, count);
	type_check(arg_list[0], String, usage);
	writeTileBankPath(arg_list[0]->to_string());
	return true_value;
}

// Takes the node, the output path and the zone number, in that order. Once the arguments are read,
// a refusal or failure returns false without a message.
Value *ExportTrelkZone_cf(Value **arg_list, int count)
{
	const char *usage = "ExportTrelkZone [Object]";
	check_arg_count(export_zone, 3, count);
	type_check(arg_list[0], MAXNode, usage);
	const std::string path = arg_list[1]->to_string();
	const int zoneId = arg_list[2]->to_int();
	INode *node = nodeArgument(arg_list[0]);
	if (CSceneExporter::readAppDataInt(node, AppDataDontExport, 0) != 0)
		return false_value;
	const CScriptPatchObject object(node);
	if (!object.tpo())
		return false_value;
	try
	{
		CTerrainZone zone;
		CZoneSymmetrisation symmetry;
		if (!object.tpo()->tpatch->makeZone(node, object.tpo()->patch, zone, symmetry, zoneId, ZoneSnapCell,
		                                    ZoneWeldThreshold))
			return false_value;
		// Opened only after makeZone has succeeded, so a zone that cannot be built leaves a file
		// already at that path as it was.
		COFile file;
		if (!file.open(path))
			return false_value;
		zone.serialize(file);
		// Closed here rather than by the destructor, so that the file is finished before true is
		// returned.
		file.close();
		return true_value;
	}
	catch (const std::exception &)
	{
		return false_value;
	}
}

Value *KivImportZone_cf(Value **arg_list, int count)
{
	const char *usage = "KivImportZone filename dialogError";
	check_arg_count(export_zone, 2, count);
	type_check(arg_list[0], String, usage);
	type_check(arg_list[1], Boolean, usage);
	const std::string name = arg_list[0]->to_string();
	const bool dialogError = arg_list[1]->to_bool();
	// Stays undefined unless a node is made, so a script can test the result for it.
	Value *result = undefined;
	CIFile file;
	if (!file.open(name))
	{
		reportImportMessage("Can't open the file " + name + " for reading.", dialogError);
		return result;
	}
	try
	{
		// The whole zone is read before a node is created, so a file that fails midway adds
		// nothing to the scene.
		CTerrainZone zone;
		zone.serialize(file);
		if (INode *node = makeZoneNode(zone))
			result = MAXWrapper::wrap(node);
	}
	catch (const KVMISC::Exception &e)
	{
		reportImportMessage("Error when loading file " + name + ": " + e.what(), dialogError);
	}
	return result;
}
