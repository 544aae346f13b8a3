// The two entry points by which the engine finds this driver.
#include "kiv/3d/driver/driver_loader.h"
#include "platform/driver/driver_gl.h"

extern "C" __attribute__((visibility("default"))) KV3D::IDriver *KV3D_createIDriverInstance()
{
	return new KVDRIVER::CDriverGL;
}

extern "C" __attribute__((visibility("default"))) KV3D::uint32 KV3D_interfaceVersion()
{
	return KV3D::DriverInterfaceVersion;
}
