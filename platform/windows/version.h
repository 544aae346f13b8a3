/// Version information of module files, as their version resource holds it (resources.h). Only loaded modules are
/// known: a file is looked up by its path among the modules of the process.
#pragma once

#include "platform/windows/types.h"

#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#define VOS_NT_WINDOWS32 0x00040004L
#define VFT_DLL 0x00000002L

struct VS_FIXEDFILEINFO
{
	DWORD dwSignature = VS_FFI_SIGNATURE;
	DWORD dwStrucVersion = VS_FFI_STRUCVERSION;
	DWORD dwFileVersionMS = 0;
	DWORD dwFileVersionLS = 0;
	DWORD dwProductVersionMS = 0;
	DWORD dwProductVersionLS = 0;
	DWORD dwFileFlagsMask = 0;
	DWORD dwFileFlags = 0;
	DWORD dwFileOS = VOS_NT_WINDOWS32;
	DWORD dwFileType = VFT_DLL;
	DWORD dwFileSubtype = 0;
	DWORD dwFileDateMS = 0;
	DWORD dwFileDateLS = 0;
};

/// The size of the version block of the file, 0 when it has none (or is no loaded module); handle is set to 0.
DWORD GetFileVersionInfoSize(LPCSTR fileName, LPDWORD handle);
/// Copies the version block into data (size bytes at most); FALSE when there is none or it does not fit.
BOOL GetFileVersionInfo(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
/// Finds a value in a version block: "\\" is the VS_FIXEDFILEINFO, "\\StringFileInfo\\040904b0\\FileDescription"
/// a text (any language code matches). The pointer points into block; length is in bytes for the fixed info and in
/// characters (with the zero) for a text.
BOOL VerQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID *buffer, UINT *length);
