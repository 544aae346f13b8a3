/// Finding the rendering driver module by name, checking the interface version it was built for and creating its
/// driver. Every failure is one of the EDru exceptions, whose text the caller shows to the user.
#pragma once

#include "kiv/misc/exception.h"

#include <string>

namespace KV3D
{
using namespace KVMISC;

class IDriver;

/// The driver interface version; a module that states another is refused.
constexpr uint32 DriverInterfaceVersion = 65;

class EDru : public Exception
{
public:
	EDru() = default;
	EDru(const EDru &) = default;
	~EDru() override;

protected:
	explicit EDru(const char *reason) { _Reason = reason; }
};

class EDruOpenglDriverNotFound : public EDru
{
public:
	EDruOpenglDriverNotFound();
	EDruOpenglDriverNotFound(const EDruOpenglDriverNotFound &) = default;
	~EDruOpenglDriverNotFound() override;
};

class EDruOpenglDriverCorrupted : public EDru
{
public:
	EDruOpenglDriverCorrupted();
	EDruOpenglDriverCorrupted(const EDruOpenglDriverCorrupted &) = default;
	~EDruOpenglDriverCorrupted() override;
};

class EDruOpenglDriverOldVersion : public EDru
{
public:
	EDruOpenglDriverOldVersion();
	EDruOpenglDriverOldVersion(const EDruOpenglDriverOldVersion &) = default;
	~EDruOpenglDriverOldVersion() override;
};

class EDruOpenglDriverUnknownVersion : public EDru
{
public:
	EDruOpenglDriverUnknownVersion();
	EDruOpenglDriverUnknownVersion(const EDruOpenglDriverUnknownVersion &) = default;
	~EDruOpenglDriverUnknownVersion() override;
};

class EDruOpenglDriverCantCreateDriver : public EDru
{
public:
	EDruOpenglDriverCantCreateDriver();
	EDruOpenglDriverCantCreateDriver(const EDruOpenglDriverCantCreateDriver &) = default;
	~EDruOpenglDriverCantCreateDriver() override;
};

/// Loads "kvdriver_opengl_r.dll" from the library search path and creates its driver; never null. The caller owns
/// the driver (release, then delete). The module stays loaded for the life of the process.
IDriver *createOpenGlDriver();
/// The same from the module file given, with the same checks and the same exceptions.
IDriver *createDriverFromModule(const std::string &fileName);

} // namespace KV3D
