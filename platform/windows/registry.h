/// The registry of the current user, kept in the text file "registry" of the user's configuration folder (see
/// userConfigDirectory), so that it survives a restart. Key and value names are matched without regard to case
/// and keep the case they were made with. Every change is written through at once (to a new file that then
/// replaces the old one), so a crash never leaves half a file. Only HKEY_CURRENT_USER (and HKEY_LOCAL_MACHINE,
/// kept in the same file under its own name) exist.
#pragma once

#include <string>

#include "platform/windows/types.h"

#define HKEY_CLASSES_ROOT ((HKEY)(std::uintptr_t)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(std::uintptr_t)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(std::uintptr_t)0x80000002)

using REGSAM = DWORD;
using LSTATUS = LONG;
using PHKEY = HKEY *;

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_WRITE_FAULT 29L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_KEY_DELETED 1018L

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0xF003F

/// Opens subKey below key (backslash-separated), making every missing key; disposition tells which happened.
LSTATUS RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                       void *security, PHKEY result, LPDWORD disposition);
/// ERROR_FILE_NOT_FOUND when subKey does not exist. A key opened without KEY_SET_VALUE refuses changes.
LSTATUS RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegCloseKey(HKEY key);
/// Stores a value of the given type (REG_SZ data includes its terminating zero); a null or empty name is the key's
/// default value.
LSTATUS RegSetValueEx(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD size);
/// Reads a value: type and *size receive its type and length; with data null only those are given; a buffer
/// smaller than the value gives ERROR_MORE_DATA and the length needed.
LSTATUS RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LSTATUS RegDeleteValue(HKEY key, LPCSTR name);
/// Deletes a key that has no subkeys.
LSTATUS RegDeleteKey(HKEY key, LPCSTR subKey);
LSTATUS RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type, LPBYTE data,
                     LPDWORD size);
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                     LPDWORD classSize, void *lastWrite);

namespace KVWIN
{

/// The folder of this user's settings: $XDG_CONFIG_HOME/kiv, else ~/.config/kiv. The registry file lies there, and
/// so does the host's plug-in configuration folder ("plugcfg").
std::string userConfigDirectory();

/// Forgets what the registry holds in memory and reads its file again, as a new process would.
void reloadRegistry();

} // namespace KVWIN
