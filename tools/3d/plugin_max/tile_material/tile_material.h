/// What the tile utility's files share: the module handle, its texts and the two class descriptors it hands out.
#pragma once

#include "platform/windows/types.h"

class ClassDesc;

/// This module, as the system gave it at entry.
extern HINSTANCE hInstance;

/// Text id of the module's string table, or null when it has none; the text lives as long as the module.
const char *loadResourceString(int id);

/// The tile bank utility's descriptor.
ClassDesc *GetTessaryDesc();
/// The additive colour map's descriptor.
ClassDesc *GetRGBAddDesc();
