/// The exporter's rollup page in the utility panel: eleven command buttons and the module's version, and the
/// file dialogs its commands ask the user with.
#pragma once

#include "platform/windows/types.h"

#include <vector>

class INode;

INT_PTR exportPanelDlgProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
/// The nodes selected in the host, in the order they were selected.
void collectSelectedNodes(std::vector<INode *> &out);
/// The save dialog; path is the proposed name and receives the chosen one (at least 260 characters).
bool selectFileForSave(HWND owner, const char *title, const char *filter, char *path);
/// The part of path up to and including its last backslash; empty when it has none.
void filePathDirectory(const char *path, char *out);
/// The part of path after its last backslash; the whole path when it has none.
void filePathName(const char *path, char *out);
