/// The options record's file "KivExportScene.cfg" in the host's plug-in configuration folder and
/// the Options dialog that edits `theExportOptions`.
#pragma once

#include "tools/3d/plugin_max/mesh_export/export_options.h"

#include "platform/windows/types.h"

/// The options file's full name.
std::string exportOptionsPath();
/// Reloads `theExportOptions`; a missing file keeps the record, a damaged one is reported and read as far as it goes.
void loadExportOptions();
/// Writes `theExportOptions`; a failure is reported in a message box and leaves the record as it is.
bool saveExportOptions();
/// False for an empty path; otherwise whether the file opens for reading.
bool fileExists(const char *path);
INT_PTR optionsDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
/// The folder browser; path (at least 260 characters) receives the chosen folder.
bool selectFolder(HWND owner, const char *title, char *path);
