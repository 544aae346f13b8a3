/*
 * Loads a Windows DLL by name and looks up symbols through the handle that load stores. The
 * destructor calls free, so pointers from getProcAddress must not be used once the object is gone.
 */
#include "kiv/misc/module.h"

#include "kiv/misc/debug.h"
#include "platform/windows/error_text.h"
#include "platform/windows/module.h"
#include "platform/windows/thread.h"

namespace KVMISC
{

namespace
{

// The platform answers paths and error texts into buffers of this size.
constexpr DWORD BufferSize = 1024;

} // namespace

CModule::CModule(const std::string &name) : _Name(name) {}

CModule::~CModule()
{
	free();
}

bool CModule::load()
{
	if (_Handle)
		return false;

	char buffer[BufferSize];
	char *filePart = nullptr;
	const DWORD found = SearchPathA(nullptr, _Name.c_str(), nullptr, BufferSize, buffer, &filePart);
	// SearchPathA returns 0 when it finds nothing and the needed size when the buffer is too
	// small, so the buffer holds a path only in between.
	const bool located = found > 0 && found < BufferSize;
	// Cutting at the file name leaves the folder: "C:\lib\a.dll" is logged as "C:\lib\".
	if (located && filePart)
		*filePart = 0;
	kvinfo("Module: loading '%s' from folder '%s'", _Name.c_str(), located ? buffer : "?");

	HMODULE handle = LoadLibraryA(_Name.c_str());
	if (handle)
	{
		_Handle = handle;
		return true;
	}
	buffer[0] = 0;
	FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(),
	               MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, BufferSize, nullptr);
	kvinfo("Module: error: %s", buffer);
	return false;
}

bool CModule::free()
{
	if (!_Handle || _Freed)
		return false;
	// Makes the destructor's call return early after an explicit free.
	_Freed = true;
	return FreeLibrary(static_cast<HMODULE>(_Handle)) != FALSE;
}

void *CModule::getProcAddress(const std::string &symbol) const
{
	if (!_Handle)
		return nullptr;
	return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(_Handle), symbol.c_str()));
}

} // namespace KVMISC
