#include "kiv/3d/driver/driver_loader.h"

#include "kiv/misc/module.h"

#include <vector>

namespace KV3D
{

EDru::~EDru() = default;

EDruOpenglDriverNotFound::EDruOpenglDriverNotFound() : EDru("kvdriver_opengl_r.dll not found") {}
EDruOpenglDriverNotFound::~EDruOpenglDriverNotFound() = default;

EDruOpenglDriverCorrupted::EDruOpenglDriverCorrupted()
    : EDru("Can't get KV3D_createIDriverInstance from kvdriver_opengl_r.dll (Bad dll?)")
{
}
EDruOpenglDriverCorrupted::~EDruOpenglDriverCorrupted() = default;

EDruOpenglDriverOldVersion::EDruOpenglDriverOldVersion()
    : EDru("kvdriver_opengl_r.dll is a too old version. Ask for a more recent file")
{
}
EDruOpenglDriverOldVersion::~EDruOpenglDriverOldVersion() = default;

EDruOpenglDriverUnknownVersion::EDruOpenglDriverUnknownVersion()
    : EDru("kvdriver_opengl_r.dll is more recent than the application")
{
}
EDruOpenglDriverUnknownVersion::~EDruOpenglDriverUnknownVersion() = default;

EDruOpenglDriverCantCreateDriver::EDruOpenglDriverCantCreateDriver() : EDru("kvdriver_opengl_r.dll can't create driver")
{
}
EDruOpenglDriverCantCreateDriver::~EDruOpenglDriverCantCreateDriver() = default;

IDriver *createDriverFromModule(const std::string &fileName)
{
	using TCreate = IDriver *(*)();
	using TVersion = uint32 (*)();

	// Never deleted: the code of a driver module must stay mapped while anything it made lives, also objects
	// destroyed at exit that hold its records. Kept in a list that is never destroyed either, so that they stay
	// reachable.
	static auto *loaded = new std::vector<CModule *>;
	auto *module = loaded->emplace_back(new CModule(fileName));
	if (!module->load())
		throw EDruOpenglDriverNotFound();

	auto create = reinterpret_cast<TCreate>(module->getProcAddress("KV3D_createIDriverInstance"));
	if (!create)
		throw EDruOpenglDriverCorrupted();

	// A module that states no version is taken as it is.
	if (auto version = reinterpret_cast<TVersion>(module->getProcAddress("KV3D_interfaceVersion")))
	{
		if (version() < DriverInterfaceVersion)
			throw EDruOpenglDriverOldVersion();
		if (version() > DriverInterfaceVersion)
			throw EDruOpenglDriverUnknownVersion();
	}

	IDriver *driver = create();
	if (!driver)
		throw EDruOpenglDriverCantCreateDriver();
	return driver;
}

IDriver *createOpenGlDriver()
{
	return createDriverFromModule("kvdriver_opengl_r.dll");
}

} // namespace KV3D
