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

/// Looks for a file in the folders that modules are opened from: given a path (folders joined by ';' or ':'), in
/// those alone; else beside the program, in the current folder, then in the folders of LD_LIBRARY_PATH. The
/// extension is added when the name has none. Answers the length of the full path copied into buffer and points
/// filePart at its file name; when buffer is too small, the size it needs (with the zero) and nothing is copied;
/// 0, with ERROR_FILE_NOT_FOUND, when there is no such file.
DWORD SearchPathA(LPCSTR path, LPCSTR fileName, LPCSTR extension, DWORD bufferLength, LPSTR buffer, LPSTR *filePart);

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
inline DWORD SearchPath(LPCSTR path, LPCSTR fileName, LPCSTR extension, DWORD bufferLength, LPSTR buffer,
                        LPSTR *filePart)
{
	return SearchPathA(path, fileName, extension, bufferLength, buffer, filePart);
}
inline HMODULE GetModuleHandle(LPCSTR moduleName)
{
	return GetModuleHandleA(moduleName);
}
inline DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size)
{
	return GetModuleFileNameA(module, fileName, size);
}
