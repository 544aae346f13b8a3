/// The one asynchronous file loader of the process: a task manager created on first use. Nothing in the system
/// asks for loads through it, so it exists only once someone calls getInstance; `terminate` is safe either way.
#pragma once

#include "kiv/misc/task_manager.h"

namespace KV3D
{

class CAsyncFileManager : public KVMISC::CTaskManager
{
public:
	/// Creates the loader, and starts its worker, on the first call.
	static CAsyncFileManager *getInstance();
	/// Stops and deletes the loader when there is one.
	static void terminate();
	[[nodiscard]] static bool exists() { return _Instance != nullptr; }

private:
	CAsyncFileManager() = default;

	static inline CAsyncFileManager *_Instance = nullptr;
};

} // namespace KV3D
