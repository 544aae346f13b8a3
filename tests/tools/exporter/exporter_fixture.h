/// The exporter module as the host has it: opened through its entry points, with an empty scene, a scratch folder
/// and the scripted user reset for every test.
#pragma once

#include "kiv/3d/scene/shape.h"
#include "kiv/misc/smart_ptr.h"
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
/// The shape of a shape file, read back as the engine reads it; the engine's classes are registered first.
KVMISC::CCountedPtr<KV3D::IShape> readShapeFile(const std::string &path);

} // namespace KVTEST
