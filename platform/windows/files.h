/// The file calls of Windows that the system makes outside its own file streams.
#pragma once

#include "platform/windows/types.h"

/// Removes the file. A stored name may use backslashes; where no file has the exact name, one whose name differs
/// only in case is taken. FALSE, with GetLastError giving ERROR_FILE_NOT_FOUND, when there is no such file;
/// FALSE with ERROR_ACCESS_DENIED when it is a folder or cannot be removed.
BOOL DeleteFileA(LPCSTR fileName);
inline BOOL DeleteFile(LPCSTR fileName)
{
	return DeleteFileA(fileName);
}
