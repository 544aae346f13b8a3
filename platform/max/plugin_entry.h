#pragma once
// The entry points that a plug-in module exports for the host, and the version word the host expects.
//
//     KIV_PLUGIN_EXPORT const TCHAR *LibDescription();
//     KIV_PLUGIN_EXPORT int LibNumberClasses();
//     KIV_PLUGIN_EXPORT ClassDesc *LibClassDesc(int i);
//     KIV_PLUGIN_EXPORT ULONG LibVersion();
//     KIV_PLUGIN_EXPORT void LibInit();          (optional)

#include "platform/max/max_types.h"

class ClassDesc;

/// What LibVersion answers: the version of the host interface the module was built against.
constexpr ULONG VERSION_3DSMAX = 0x10680800;

#define KIV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

using LibDescriptionProc = const TCHAR *(*)();
using LibNumberClassesProc = int (*)();
using LibClassDescProc = ClassDesc *(*)(int);
using LibVersionProc = ULONG (*)();
using LibInitProc = void (*)();
