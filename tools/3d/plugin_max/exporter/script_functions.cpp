// The exporter's script functions: the panel's commands for batch scripts, with file names as arguments and
// failure answered as false.

#include "kiv_export.h"
#include "node_properties.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/mtl.h"
#include "platform/max/notify.h"
#include "platform/max/script_host_values.h"
#include "platform/max/script_listener.h"
#include "platform/max/script_primitive.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace KVMISC;

namespace
{

/// The nodes of an array argument, each checked to be a node.
std::vector<INode *> nodeArray(Value *array, const char *usage)
{
	std::vector<Value *> items;
	array->elements(items);
	std::vector<INode *> nodes;
	nodes.reserve(items.size());
	for (Value *item : items)
	{
		// A wrong element raises a script error that leaves the function, so the conversion on the
		// next line only meets nodes.
		type_check(item, MAXNode, usage);
		nodes.push_back(item->to_node());
	}
	return nodes;
}

// The loggers are created first because WarningLog is used right after, and a script may get here
// before anything else has logged.
void logError(const KVMISC::Exception &e)
{
	createDebugLoggers();
	WarningLog->displayLine("ERROR %s", e.what());
}

// The time of the host's slider: a script that wants another frame has to move the slider before
// it calls an export.
TimeValue currentTime()
{
	return MAXScript_interface->GetTime();
}

/// Whether a shape export of the node is to be skipped: it is marked not to be exported, or it is a collision mesh.
bool skipShape(INode *node)
{
	// The two marks are tested differently: any value but 0 keeps a node from being exported,
	// while only exactly 1 makes it a collision mesh here.
	return CSceneExporter::readAppDataInt(node, AppDataDontExport, 0) != 0 ||
	       CSceneExporter::readAppDataInt(node, AppDataCollision, 0) == 1;
}

// Shared by both shape commands, which call init before it. A skipped node answers false, so a
// script can't tell it from a failed export by the result alone.
bool exportShape(INode *node, const char *path)
{
	if (skipShape(node))
		return false;
	// Has to come before the export, which may write new lightmaps for the same node.
	theCKivExport.exporter()->removeOldLightmaps(node);
	return theCKivExport.writeShapeFile(path, node, currentTime());
}

// The overload with an error code is used so that a file whose time can't be read gives false
// instead of an exception.
bool lastWriteTime(const char *path, std::filesystem::file_time_type &time)
{
	std::error_code error;
	time = std::filesystem::last_write_time(path, error);
	return !error;
}

} // namespace

// Each of these lines makes a function known to scripts under the quoted name and ties it to the
// C++ function of the same name with "_cf" added, defined below. A new command needs both.
def_visible_primitive(KivExportShape, "KivExportShape");
def_visible_primitive(KivExportShapeEx, "KivExportShapeEx");
def_visible_primitive(KivExportSkeleton, "KivExportSkeleton");
def_visible_primitive(KivExportAnimation, "KivExportAnimation");
def_visible_primitive(KivExportInstanceGroup, "KivExportInstanceGroup");
def_visible_primitive(KivExportSkeletonWeight, "KivExportSkeletonWeight");
def_visible_primitive(KivViewShape, "KivViewShape");
def_visible_primitive(KivTestFileDate, "KivTestFileDate");
def_visible_primitive(KivExportVegetable, "KivExportVegetable");
def_visible_primitive(KivReloadTexture, "KivReloadTexture");
def_visible_primitive(KivExportCollision, "KivExportCollision");
def_visible_primitive(KivExportCollisionPrimitives, "KivExportCollisionPrimitives");
def_visible_primitive(KivExportLodCharacter, "KivExportLodCharacter");
def_visible_primitive(KivNodeProperties, "KivNodeProperties");

Value *KivExportShape_cf(Value **arg_list, int count)
{
	// The usage text is handed to every type check, so that a script error shows the expected
	// call.
	const char *usage = "KivExportShape [Object] [Filename.shape]";
	// Stops with a script error on a wrong count, so the arguments below can be indexed. The first
	// word is just the label of that error, which is why it differs from the command's name.
	check_arg_count(export_shape, 2, count);
	type_check(arg_list[0], MAXNode, usage);
	type_check(arg_list[1], String, usage);
	INode *node = arg_list[0]->to_node();
	kvassert(node);
	// The second argument of init says whether errors may open dialogs; commands that let the
	// script choose pass their "dialog error" argument there. It is false here so that a batch run
	// is not held up.
	theCKivExport.init(false, false, MAXScript_interface);
	return bool_result(exportShape(node, arg_list[1]->to_string()));
}

// The same export as KivExportShape, with eight export options taken from the arguments in place
// of the stored ones.
Value *KivExportShapeEx_cf(Value **arg_list, int count)
{
	const char *usage = "KivExportShapeEx [Object] [Filename.shape] [bShadow] [bExportLighting] [sLightmapPath] "
	                    "[nLightingLimit] [fLumelSize] [nOverSampling] [bExcludeNonSelected] [bShowLumel]";
	check_arg_count(export_shape, 10, count);
	type_check(arg_list[0], MAXNode, usage);
	type_check(arg_list[1], String, usage);
	type_check(arg_list[2], Boolean, usage);
	type_check(arg_list[3], Boolean, usage);
	type_check(arg_list[4], String, usage);
	type_check(arg_list[5], Integer, usage);
	type_check(arg_list[6], Float, usage);
	type_check(arg_list[7], Integer, usage);
	type_check(arg_list[8], Boolean, usage);
	type_check(arg_list[9], Boolean, usage);
	INode *node = arg_list[0]->to_node();
	kvassert(node);
	// Must come before the assignments below: init reads the options file into the record and
	// would overwrite the script's values.
	theCKivExport.init(false, false, MAXScript_interface);

	// The values stay in the record until the options file is read again, at the next command.
	theExportOptions.Shadow = arg_list[2]->to_bool();
	theExportOptions.ExportLighting = arg_list[3]->to_bool();
	theExportOptions.LightmapDir = arg_list[4]->to_string();
	// Scripts have to pass 0 or more here and for the oversampling: the cast to unsigned would
	// turn -1 into 4294967295.
	theExportOptions.LightMethod = uint32(arg_list[5]->to_int());
	theExportOptions.LumelSize = arg_list[6]->to_float();
	theExportOptions.OverSampling = uint32(arg_list[7]->to_int());
	theExportOptions.ExcludeNonSelected = arg_list[8]->to_bool();
	theExportOptions.ShowLumel = arg_list[9]->to_bool();
	// Filling the record is not enough; this call hands it to the exporter, so it has to follow
	// the last assignment and precede the export.
	theCKivExport.applyOptions(theExportOptions);
	try
	{
		return bool_result(exportShape(node, arg_list[1]->to_string()));
	}
	catch (const KVMISC::Exception &e)
	{
		logError(e);
		return false_value;
	}
}

// The writer catches exceptions only while it writes the file. Those thrown while the skeleton is
// built arrive at the handler here, are logged and become false.
Value *KivExportSkeleton_cf(Value **arg_list, int count)
{
	const char *usage = "KivExportSkeleton [root node] [Filename]";
	check_arg_count(export_shape, 2, count);
	type_check(arg_list[0], MAXNode, usage);
	type_check(arg_list[1], String, usage);
	INode *root = arg_list[0]->to_node();
	kvassert(root);
	theCKivExport.init(false, false, MAXScript_interface);
	try
	{
		return bool_result(theCKivExport.writeSkeletonFile(arg_list[1]->to_string(), root, currentTime()));
	}
	catch (const KVMISC::Exception &e)
	{
		logError(e);
		return false_value;
	}
}

Value *KivExportAnimation_cf(Value **arg_list, int count)
{
	const char *usage = "KivExportAnimation [node array] [Filename.anim] [bool_scene_animation]";
	check_arg_count(export_shape, 3, count);
	type_check(arg_list[0], Array, usage);
	type_check(arg_list[1], String, usage);
	type_check(arg_list[2], Boolean, usage);
	// Converted before init, so an array with a wrong element ends in a script error before the
	// exporter is set up.
	const std::vector<INode *> nodes = nodeArray(arg_list[0], usage);
	theCKivExport.init(false, false, MAXScript_interface);
	const TimeValue time = currentTime();
	// An empty array is answered with false before any file is opened.
	if (nodes.empty())
		return false_value;
	const char *path = arg_list[1]->to_string();
	try
	{
		if (theCKivExport.writeAnimationFile(path, nodes, time, arg_list[2]->to_bool()))
			return true_value;
		// The names go in as text: mprintf would read a '%' in them as a format.
		std::string text = "Error exporting animation %s in the file\n%s\n";
		// The first mark is searched from the front and the second from the back. With a node
		// named "a%s", the text then holds two marks, and the search from the back still finds the
		// one meant for the path. The path goes in last, so marks inside it are not searched. Only
		// the first node is named, even when the array holds more.
		text.replace(text.find("%s"), 2, nodes.front()->GetName());
		text.replace(text.rfind("%s"), 2, path);
		// The thread's script state has to be set up before it is read. Without an output stream
		// the message is dropped and the command still answers false.
		init_thread_locals();
		if (CharStream *out = thread_locals()->current_stdout)
			out->puts(text.c_str());
	}
	catch (const KVMISC::Exception &e)
	{
		logError(e);
	}
	// Reached both when the writer answered false and after a logged exception.
	return false_value;
}

// The writer reports errors during writing in a message box itself; the handler here logs those
// thrown earlier, while the group is being built.
Value *KivExportInstanceGroup_cf(Value **arg_list, int count)
{
	const char *usage = "KivExportInstanceGroup [Object array] [Filename]";
	check_arg_count(export_shape, 2, count);
	type_check(arg_list[0], Array, usage);
	type_check(arg_list[1], String, usage);
	const std::vector<INode *> nodes = nodeArray(arg_list[0], usage);
	theCKivExport.init(false, false, MAXScript_interface);
	if (nodes.empty())
		return false_value;
	try
	{
		return bool_result(theCKivExport.writeInstanceGroupFile(arg_list[1]->to_string(), nodes));
	}
	catch (const KVMISC::Exception &e)
	{
		logError(e);
		return false_value;
	}
}

// Also answers false when no node of the array is enabled for skeleton weights.
Value *KivExportSkeletonWeight_cf(Value **arg_list, int count)
{
	const char *usage = "KivExportSkeletonWeight [Object array] [Filename]";
	check_arg_count(export_shape, 2, count);
	type_check(arg_list[0], Array, usage);
	type_check(arg_list[1], String, usage);
	const std::vector<INode *> nodes = nodeArray(arg_list[0], usage);
	theCKivExport.init(false, false, MAXScript_interface);
	if (nodes.empty())
		return false_value;
	try
	{
		return bool_result(theCKivExport.writeSkeletonWeightFile(arg_list[1]->to_string(), nodes));
	}
	catch (const KVMISC::Exception &e)
	{
		logError(e);
		return false_value;
	}
}

Value *KivViewShape_cf(Value **, int count)
{
	check_arg_count(view_shape, 0, count);
	// The one command that sets the first argument of init; error dialogs are allowed too, since
	// the viewer needs a user at the screen anyway.
	theCKivExport.init(true, true, MAXScript_interface);
	theCKivExport.viewScene(MAXScript_interface->GetTime());
	// Says only that the command ran: viewScene gives no result, and returns early when, for
	// example, a viewer is already running.
	return true_value;
}

// Tells a batch script whether the destination has to be made again: true when it is missing or
// not newer than the source, false when it is newer, undefined when the source can't be opened or
// a time can't be read.
Value *KivTestFileDate_cf(Value **arg_list, int count)
{
	const char *usage = "KivTestFileDate [DestFilename] [SrcFilename]";
	check_arg_count(view_shape, 2, count);
	type_check(arg_list[0], String, usage);
	type_check(arg_list[1], String, usage);
	theCKivExport.init(false, false, MAXScript_interface);
	const char *destination = arg_list[0]->to_string();
	const char *source = arg_list[1]->to_string();
	// Tested before the source, so when both files are missing the answer is true, not undefined.
	if (!std::ifstream(destination, std::ios::binary))
		return true_value;
	if (!std::ifstream(source, std::ios::binary))
		return undefined;
	std::filesystem::file_time_type destinationTime, sourceTime;
	if (!lastWriteTime(destination, destinationTime) || !lastWriteTime(source, sourceTime))
		return undefined;
	// Equal times count as out of date: with both at 10:00 the answer is true, with the
	// destination at 10:05 and the source at 10:00 it is false.
	return bool_result(destinationTime <= sourceTime);
}

Value *KivExportVegetable_cf(Value **arg_list, int count)
{
	const char *usage = "KivExportVegetable [node] [filename] [dialog error]";
	check_arg_count(export_shape, 3, count);
	type_check(arg_list[0], MAXNode, usage);
	type_check(arg_list[1], String, usage);
	type_check(arg_list[2], Boolean, usage);
	INode *node = arg_list[0]->to_node();
	kvassert(node);
	// The script's third argument decides whether errors may open dialogs; a batch run without a
	// user passes false.
	theCKivExport.init(false, arg_list[2]->to_bool(), MAXScript_interface);
	return bool_result(theCKivExport.writeVegetableFile(arg_list[1]->to_string(), node, currentTime()));
}

Value *KivReloadTexture_cf(Value **arg_list, int count)
{
	check_arg_count(reload_texture, 1, count);
	// No type check comes first; a value that can't be turned into a texture map raises the script
	// error in this conversion.
	Texmap *map = arg_list[0]->to_texmap();
	theCKivExport.init(false, false, MAXScript_interface);
	// The cast below relies on this test: only the host's standard bitmap texture has this class,
	// and other maps answer false.
	if (!map || map->ClassID() != Class_ID(BMTEX_CLASS_ID, 0))
		return false_value;
	BitmapTex *bitmap = static_cast<BitmapTex *>(map);
	bitmap->ReloadBitmapAndUpdate();
	// Tells the host's other listeners that the bitmap changed, with its file name as the
	// parameter. The cast is needed because the call takes a pointer to non-constant data.
	BroadcastNotification(NOTIFY_BITMAP_CHANGED, const_cast<MCHAR *>(bitmap->GetMapName()));
	return true_value;
}

// The second argument is a folder, not a file: each collision group gets its own file there, named
// after the group. An empty array is not refused here but passed on to the writer.
Value *KivExportCollision_cf(Value **arg_list, int count)
{
	const char *usage = "KivExportCollision [node array] [output directory]";
	check_arg_count(export_shape, 2, count);
	type_check(arg_list[0], Array, usage);
	type_check(arg_list[1], String, usage);
	const std::vector<INode *> nodes = nodeArray(arg_list[0], usage);
	theCKivExport.init(false, false, MAXScript_interface);
	try
	{
		return bool_result(theCKivExport.writeCollisionFiles(arg_list[1]->to_string(), nodes, currentTime()));
	}
	catch (const KVMISC::Exception &e)
	{
		logError(e);
		return false_value;
	}
}

// Unlike KivExportCollision, this takes a file name and puts the primitives of all the nodes into
// that one file.
Value *KivExportCollisionPrimitives_cf(Value **arg_list, int count)
{
	const char *usage = "KivExportCollisionPrimitves [node array] [output filename]";
	check_arg_count(export_shape, 2, count);
	type_check(arg_list[0], Array, usage);
	type_check(arg_list[1], String, usage);
	const std::vector<INode *> nodes = nodeArray(arg_list[0], usage);
	theCKivExport.init(false, false, MAXScript_interface);
	try
	{
		return bool_result(theCKivExport.writePrimitiveFile(arg_list[1]->to_string(), nodes, currentTime()));
	}
	catch (const KVMISC::Exception &e)
	{
		logError(e);
		return false_value;
	}
}

// Takes a single node and, like KivExportVegetable, lets the script choose whether errors may open
// dialogs.
Value *KivExportLodCharacter_cf(Value **arg_list, int count)
{
	const char *usage = "KivExportLodCharacter [node] [filename] [dialog error]";
	check_arg_count(export_lod_character, 3, count);
	type_check(arg_list[0], MAXNode, usage);
	type_check(arg_list[1], String, usage);
	type_check(arg_list[2], Boolean, usage);
	INode *node = arg_list[0]->to_node();
	kvassert(node);
	theCKivExport.init(false, arg_list[2]->to_bool(), MAXScript_interface);
	return bool_result(theCKivExport.writeLodCharacterFile(arg_list[1]->to_string(), node, currentTime()));
}

Value *KivNodeProperties_cf(Value **arg_list, int count)
{
	const char *usage = "KivNodeProperties [node_array] [dialog error]";
	check_arg_count(export_lod_character, 2, count);
	type_check(arg_list[0], Array, usage);
	type_check(arg_list[1], Boolean, usage);
	const std::vector<INode *> nodes = nodeArray(arg_list[0], usage);
	theCKivExport.init(false, arg_list[1]->to_bool(), MAXScript_interface);
	// The set drops nodes that the array holds twice and loses the array's order. True is answered
	// whatever happens in the editing.
	editNodeProperties(std::set<INode *>(nodes.begin(), nodes.end()));
	return true_value;
}
