/*
 * Sends each import through one replaceable function pointer, which starts as importSceneFile;
 * with null installed, importing throws MaxFileError instead.
 */
#include "platform/max/scene_import.h"

#include "platform/max/assimp_import.h"
#include "platform/max/interface.h"

#include <string>

namespace
{

SceneImporter g_Importer = importSceneFile;

} // namespace

void SetSceneImporter(SceneImporter importer)
{
	g_Importer = importer;
}

void importFile(const char *path)
{
	if (!g_Importer)
		throw MaxFileError(std::string("cannot import ") + path + ": this host reads only its own scene files");
	g_Importer(path);
}
