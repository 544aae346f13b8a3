/*
 * Finds which side of a patch a mesh edge is, fetches a tile set number from the user's registry,
 * and fills the level-design settings from a configuration file.
 */
#include "tools/3d/plugin_max/kiv_patch_paint/paint_utilities.h"

#include "kiv/misc/config_file.h"
#include "kiv/misc/debug.h"
#include "platform/max/patch_mesh.h"
#include "platform/windows/registry.h"

namespace KV3D
{

sint getEdgeIndexInPatch(sint patch, sint edge, const PatchMesh &patchMesh)
{
	for (sint i = 0; i < 4; i++)
	{
		if (patchMesh.patches[patch].edge[i] == edge)
			return i;
	}
	// Reached only when none of the four sides matches; callers must still handle the -1 before
	// using it as an index.
	kvassert(0);
	return -1;
}

sint readTilesetSet()
{
	HKEY key = nullptr;
	if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Sorvik\\Obrim\\Mosaiq", 0, KEY_READ, &key) != ERROR_SUCCESS)
		return -1;
	sint32 value = 0;
	DWORD type = 0;
	DWORD size = sizeof(value);
	// size goes in as the buffer's capacity and comes back as the stored length, so a two-byte
	// value ends as -1.
	const LSTATUS status = RegQueryValueEx(key, "Tileset Set", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
	RegCloseKey(key);
	// Anything that is not four bytes of data does not hold a tile set number.
	if (status != ERROR_SUCCESS || size != sizeof(value))
		return -1;
	return value;
}

void CZorovividaConfig::load(const std::string &fileName)
{
	KVMISC::CConfigFile config;
	config.load(fileName);
	CellSize = config.getVar("cell_size").asFloat();
	Snap = config.getVar("snap").asFloat();
	ZoneSnapshotRes = config.getVar("zone_snapeshot_res").asInt();
}

} // namespace KV3D
