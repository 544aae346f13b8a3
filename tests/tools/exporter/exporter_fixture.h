/// The exporter module as the host has it: opened through its entry points, with an empty scene, a scratch folder
/// and the scripted user reset for every test.
#pragma once

#include "platform/max/interface.h"
#include "platform/max/script_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class ClassDesc;

namespace KVTEST
{

class ExporterTest : public testing::Test
{
public:
	/// The module, opened once for the whole program.
	static HMODULE module();
	static ClassDesc *descriptor();

protected:
	void SetUp() override;
	void TearDown() override;

	Interface &host() { return *GetCOREInterface(); }
	/// A path in the test's scratch folder.
	std::string at(const std::string &name) const { return (_Folder / name).string(); }
	/// Runs script text; a script error fails the test and gives null.
	Value *run(const std::string &text);
	/// The message of the script error that the text raises; empty when it raises none.
	std::string scriptError(const std::string &text);
	/// The options file of the plug-in configuration folder.
	std::string optionsPath();
	/// Every line the dialogs and message boxes printed since the test began, joined.
	std::string transcript() const;

	std::filesystem::path _Folder;
};

std::vector<std::uint8_t> fileBytes(const std::string &path);
void writeBytes(const std::string &path, const std::vector<std::uint8_t> &bytes);

} // namespace KVTEST
