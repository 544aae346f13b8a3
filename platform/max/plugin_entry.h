#pragma once
// The entry points that a plug-in module exports for the host, and the version word the host expects.
//
//     KIV_PLUGIN_EXPORT const TCHAR *LibDescription();
//     KIV_PLUGIN_EXPORT int LibNumberClasses();
//     KIV_PLUGIN_EXPORT ClassDesc *LibClassDesc(int i);
//     KIV_PLUGIN_EXPORT ULONG LibVersion();
//     KIV_PLUGIN_EXPORT void LibInit();          (optional)
//     KIV_PLUGIN_EXPORT BOOL DllMain(HINSTANCE module, ULONG reason, void *reserved);   (optional)
//
// DllMain, the module entry, hears DLL_PROCESS_ATTACH when the host opens the module, before any other entry
// point is called, and DLL_PROCESS_DETACH when the host closes it again; a FALSE answer to the attach refuses
// the load. Plug-ins that load stay loaded until the process ends, so the detach is heard only by a module that
// the host gives up on.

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
using DllMainProc = BOOL (*)(HINSTANCE, ULONG, void *);

/// The reasons DllMain is called for.
constexpr ULONG DLL_PROCESS_DETACH = 0;
constexpr ULONG DLL_PROCESS_ATTACH = 1;
