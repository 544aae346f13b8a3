/*
 * Loads the exporter module as its host would and gives each test a clean start in it. The module
 * stays open for the whole process, so what it keeps in memory can carry over between tests;
 * set-up and tear-down reset the scene, the panel, the scripted user and the files around it.
 * Tests feed in script text and judge the returned value, the transcript or the files written.
 */
#include "exporter_fixture.h"

#include "kiv/3d/register_3d.h"
#include "kiv/misc/file_stream.h"
#include "platform/max/plugin_entry.h"
#include "platform/max/script_errors.h"
#include "platform/max/script_listener.h"
#include "platform/windows/module.h"
#include "platform/windows/scripted_user.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace KVTEST
{

HMODULE ExporterTest::module()
{
	// The initialiser runs on the first call only, so a failed load is kept as null too and is not
	// tried again.
	static HMODULE opened = []
	{
		const char *bin = std::getenv("KIV_BIN_DIR");
		const std::string path = std::string(bin ? bin : ".") + "/kivexport.dlu";
		HMODULE handle = LoadLibraryA(path.c_str());
		// As the host's loader does: the module entry hears of the attach before anything else is asked.
		if (handle)
			if (auto entry = reinterpret_cast<DllMainProc>(reinterpret_cast<void *>(GetProcAddress(handle, "DllMain"))))
				entry(handle, DLL_PROCESS_ATTACH, nullptr);
		return handle;
	}();
	return opened;
}

ClassDesc *ExporterTest::descriptor()
{
	auto libClassDesc =
	    reinterpret_cast<LibClassDescProc>(reinterpret_cast<void *>(GetProcAddress(module(), "LibClassDesc")));
	return libClassDesc ? libClassDesc(0) : nullptr;
}

void ExporterTest::SetUp()
{
	ASSERT_NE(module(), nullptr) << "kivexport.dlu did not load";
	KVWIN::CScriptedUser::instance().reset();
	host().closeUtility();
	host().ResetScene();
	// The process id keeps test programs running at once apart, the test name the tests of one
	// program.
	_Folder = std::filesystem::temp_directory_path() / ("kiv-exporter-" + std::to_string(::getpid()) + "-" +
	                                                    testing::UnitTest::GetInstance()->current_test_info()->name());
	std::filesystem::remove_all(_Folder);
	std::filesystem::create_directories(_Folder);
	// A test may have put a folder at this path, which remove_all deletes with its contents; a
	// missing path is no error.
	std::filesystem::remove_all(optionsPath());
}

void ExporterTest::TearDown()
{
	host().closeUtility();
	std::filesystem::remove_all(_Folder);
	std::filesystem::remove_all(optionsPath());
	KVWIN::CScriptedUser::instance().reset();
}

Value *ExporterTest::run(const std::string &text)
{
	try
	{
		return execute_script_text(text, "test");
	}
	catch (const MAXScriptException &e)
	{
		// ADD_FAILURE does not leave the test, so the caller goes on with the null.
		ADD_FAILURE() << e.full_message();
		return nullptr;
	}
}

std::string ExporterTest::scriptError(const std::string &text)
{
	try
	{
		execute_script_text(text, "test");
	}
	catch (const MAXScriptException &e)
	{
		return e.message();
	}
	return {};
}

std::string ExporterTest::optionsPath()
{
	return std::string(host().GetDir(APP_PLUGCFG_DIR)) + "/KivExportScene.cfg";
}

std::string ExporterTest::transcript() const
{
	std::string all;
	for (const std::string &line : KVWIN::CScriptedUser::instance().transcript())
		all += line + "\n";
	return all;
}

std::vector<std::uint8_t> fileBytes(const std::string &path)
{
	// A file that can't be opened gives an empty vector, just as an empty file does.
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
	std::ofstream file(path, std::ios::binary | std::ios::trunc);
	file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

KVMISC::CCountedPtr<KV3D::IShape> readShapeFile(const std::string &path)
{
	KV3D::register3dStreamableClasses();
	KVMISC::CIFile file(path);
	KV3D::CShapeStream stream;
	stream.serialize(file);
	return stream.getShape();
}

} // namespace KVTEST
