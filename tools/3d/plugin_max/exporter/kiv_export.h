/// The exporter utility: the object 3ds Max opens in its utility panel, and the export commands that the panel and
/// the script functions run. It owns the scene exporter of the command in progress; every command rebuilds it
/// (`init`), after reloading the options file, so that nothing of one command survives into the next.
///
/// The export commands build an engine object with the exporter, write it into a file that they open, truncate
/// and close themselves, delete what they built and answer true or false. They ask the user nothing; dialogs and
/// failure boxes are their callers' business.
#pragma once

#include "tools/3d/plugin_max/mesh_export/export_options.h"
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include "platform/max/utility.h"
#include "platform/windows/types.h"

#include <string>
#include <vector>

class CKivExport : public UtilityObj
{
public:
	CKivExport();
	/// The static object dies at unload; a remaining exporter is left to the process's end.
	~CKivExport() override = default;

	void BeginEditParams(Interface *ip, IUtil *iu) override;
	void EndEditParams(Interface *ip, IUtil *iu) override;
	void SelectionSetChanged(Interface *, IUtil *) override {}
	/// The object is static.
	void DeleteThis() override {}

	/// Replaces the exporter with a new one built from the options file as it is now on disk.
	void init(bool view, bool errorsInDialog, Interface *ip);
	/// Gives the current exporter the options record as it now stands, without reading the options file.
	void applyOptions(const ExportOptions &options);
	CSceneExporter *exporter() const { return _ExportKiv; }
	Interface *interface() const { return _Ip; }

	// Model export commands.
	bool writeShapeFile(const char *path, INode *node, TimeValue time);
	bool writeVegetableFile(const char *path, INode *node, TimeValue time);
	bool writeLodCharacterFile(const char *path, INode *node, TimeValue time);
	bool writeZoneFile(const char *path, INode *node, TimeValue time);

	// Scene data export commands.
	bool writeSkeletonFile(const char *path, INode *root, TimeValue time);
	/// scene: every node's tracks are prefixed with its instance name (or its name) and a point.
	bool writeAnimationFile(const char *path, const std::vector<INode *> &nodes, TimeValue time, bool scene);
	bool writeInstanceGroupFile(const std::string &path, const std::vector<INode *> &nodes);
	/// One ".cmb" per collision group into folder.
	bool writeCollisionFiles(const char *folder, const std::vector<INode *> &nodes, TimeValue time);
	bool writePrimitiveFile(const char *path, const std::vector<INode *> &nodes, TimeValue time);
	bool writeSkeletonWeightFile(const char *path, const std::vector<INode *> &nodes);

	/// Shows the selection in the viewer, exported in memory, until the viewer's window closes; the current exporter
	/// must be in view mode.
	void viewScene(TimeValue time);

private:
	/// The bone index map of a skinned node's skeleton; false when the node is not skinned.
	bool makeSkinBoneMap(INode *node, TimeValue time, TBoneIndexMap &boneMap);

	CSceneExporter *_ExportKiv = nullptr;
	Interface *_Ip = nullptr;
	bool _View = false;
	bool _ErrorsInDialog = false;
};

/// The one utility object; the class descriptor hands out its address.
extern CKivExport theCKivExport;
/// The options of the plug-in, as last loaded from the options file or edited.
extern ExportOptions theExportOptions;

// Module-wide values.
/// This module, as the system gave it at entry.
extern HINSTANCE hInstance;
/// The host interface given to the utility panel when it opened.
extern Interface *theIP;
/// The utility's rollup page; null while the panel is closed.
extern HWND thePanelWindow;

/// A text of the module's string table, in one static buffer that the next call overwrites; null when there is
/// no such text.
const char *loadResourceString(int id);

/// The caption of the plug-in's failure boxes.
inline constexpr const char *ExportCaption = "Kiv export";
