/// Modules: shared objects opened at run time and the procedures they export.
#pragma once

#include "platform/windows/types.h"

/// An exported procedure, to be cast to its real type by the caller.
using FARPROC = std::intptr_t (*)();

/// A module handle is what LoadLibraryA or GetModuleHandleA answered, or the module's load address (the base that
/// dladdr reports); anything else is refused. FreeLibrary takes only what LoadLibraryA answered.
///
/// Opens the module. A bare file name is looked for beside the program first, then where the dynamic loader
/// looks. Opening a module twice gives the same handle and needs two FreeLibrary calls. Null on failure.
HMODULE LoadLibraryA(LPCSTR fileName);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

/// The handle of a module already loaded, by its file name; null names the program itself.
HMODULE GetModuleHandleA(LPCSTR moduleName);

/// The full path of the module (null: the program). Answers the length copied; a path that does not fit is cut
/// to size - 1 characters, ends with a zero, and size is answered with ERROR_INSUFFICIENT_BUFFER. 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

/// The same under the names without the character-set suffix.
inline HMODULE LoadLibrary(LPCSTR fileName)
{
	return LoadLibraryA(fileName);
}
inline HMODULE GetModuleHandle(LPCSTR moduleName)
{
	return GetModuleHandleA(moduleName);
}
inline DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size)
{
	return GetModuleFileNameA(module, fileName, size);
}
