#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/driver_loader.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/log.h"
#include "kiv/misc/module.h"
#include "platform/windows/module.h"
#include "tests/misc/recording_displayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace KV3D;

std::string fixture(const std::string &variant)
{
	const char *bin = std::getenv("KIV_BIN_DIR");
	return std::string(bin ? bin : ".") + "/../testplugins/drivers/" + variant + "/kvdriver_opengl_r.dll";
}

/// The exception's class and text, or "none".
template <class TException>
std::string failure(const std::function<void()> &load)
{
	try
	{
		load();
	}
	catch (const TException &e)
	{
		return e.what();
	}
	catch (const std::exception &e)
	{
		return std::string("another exception: ") + e.what();
	}
	return "none";
}

TEST(DriverLoading, EachWrongModuleGivesItsException)
{
	// Only the module's loading is logged; the exceptions are built without a line of their own.
	const KVTEST::CRecordingDisplayer &warnings = KVTEST::warningsShown();
	const KVTEST::CRecordingDisplayer &errors = KVTEST::linesShown(KVMISC::ErrorLog);
	EXPECT_EQ(failure<EDruOpenglDriverNotFound>([] { createDriverFromModule(fixture("absent")); }),
	          "kvdriver_opengl_r.dll not found");
	EXPECT_EQ(failure<EDruOpenglDriverOldVersion>([] { createDriverFromModule(fixture("old")); }),
	          "kvdriver_opengl_r.dll is a too old version. Ask for a more recent file");
	EXPECT_EQ(failure<EDruOpenglDriverUnknownVersion>([] { createDriverFromModule(fixture("new")); }),
	          "kvdriver_opengl_r.dll is more recent than the application");
	// The versions are compared unsigned: the highest one is not below 65.
	EXPECT_EQ(failure<EDruOpenglDriverUnknownVersion>([] { createDriverFromModule(fixture("highest")); }),
	          "kvdriver_opengl_r.dll is more recent than the application");
	// The creation function is looked for before the version, which is right here.
	EXPECT_EQ(failure<EDruOpenglDriverCorrupted>([] { createDriverFromModule(fixture("corrupted")); }),
	          "Can't get KV3D_createIDriverInstance from kvdriver_opengl_r.dll (Bad dll?)");
	EXPECT_EQ(failure<EDruOpenglDriverCantCreateDriver>([] { createDriverFromModule(fixture("nodriver")); }),
	          "kvdriver_opengl_r.dll can't create driver");
	// No version stated: no version check, so the module gets as far as creating its driver.
	EXPECT_EQ(failure<EDruOpenglDriverCantCreateDriver>([] { createDriverFromModule(fixture("noversion")); }),
	          "kvdriver_opengl_r.dll can't create driver");
	// All of them are caught as the family.
	EXPECT_NE(failure<EDru>([] { createDriverFromModule(fixture("old")); }), "none");
	EXPECT_EQ(warnings.texts(), std::vector<std::string>());
	EXPECT_EQ(errors.texts(), std::vector<std::string>());
}

TEST(DriverLoading, TheRealModuleIsFoundByNameAndGivesADriver)
{
	std::unique_ptr<IDriver> driver(createOpenGlDriver());
	ASSERT_NE(driver, nullptr);
	EXPECT_EQ(driver->getMaxLightCount(), 8u);
}

TEST(Module, LogsWhereItLooksAndWhyItFails)
{
	// Loggers keep their displayers for good.
	static KVTEST::CRecordingDisplayer displayer;
	static const bool attached = (KVMISC::InfoLog->addDisplayer(&displayer), true);
	(void)attached;
	displayer.Lines.clear();
	CModule missing("kvdriver_absent_module.dll");
	EXPECT_FALSE(missing.load());
	ASSERT_EQ(displayer.Lines.size(), 2u);
	EXPECT_EQ(displayer.Lines[0].Text, "Module: loading 'kvdriver_absent_module.dll' from folder '?'\n");
	EXPECT_EQ(displayer.Lines[1].Text, "Module: error: The specified module could not be found.\r\n\n");
	EXPECT_EQ(missing.getProcAddress("KV3D_interfaceVersion"), nullptr);
	EXPECT_FALSE(missing.free());
}

TEST(Module, LoadsOnceAndFreesOnce)
{
	CModule module(fixture("old"));
	EXPECT_TRUE(module.load());
	EXPECT_FALSE(module.load());
	using TVersion = uint32 (*)();
	auto version = reinterpret_cast<TVersion>(module.getProcAddress("KV3D_interfaceVersion"));
	ASSERT_NE(version, nullptr);
	EXPECT_EQ(version(), 64u);
	EXPECT_EQ(module.getProcAddress("KV3D_noSuchExport"), nullptr);
	EXPECT_TRUE(module.free());
	// The handle is released once only, and a freed module is not loaded again.
	EXPECT_FALSE(module.free());
	EXPECT_FALSE(module.load());
}

TEST(Module, GivesTheLibraryBackWhenFreedOrDestroyed)
{
	const std::string path = fixture("unshared");
	{
		CModule module(path);
		ASSERT_TRUE(module.load());
		EXPECT_NE(GetModuleHandleA(path.c_str()), nullptr);
	}
	EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
	CModule module(path);
	ASSERT_TRUE(module.load());
	EXPECT_TRUE(module.free());
	EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
}

} // namespace
