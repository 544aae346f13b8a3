/*
 * Makes the shared manager on first request; after terminate deletes it, the next request makes
 * another.
 */
#include "kiv/3d/scene/async_file_manager.h"

namespace KV3D
{

CAsyncFileManager *CAsyncFileManager::getInstance()
{
	if (!_Instance)
		_Instance = new CAsyncFileManager;
	return _Instance;
}

void CAsyncFileManager::terminate()
{
	if (!_Instance)
		return;
	delete _Instance;
	_Instance = nullptr;
}

} // namespace KV3D
