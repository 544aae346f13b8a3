/// The converter module as the host has it: opened through its entry points, its classes known to the host, with
/// an empty scene, no tile bank path, a scratch folder and the listener's output caught for every test.
#pragma once

#include "platform/max/interface.h"
#include "platform/max/point3.h"
#include "platform/max/script_stream.h"
#include "platform/max/script_value.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

class ClassDesc;
class INode;
class TPO;

namespace KV3D
{
class CTerrainZone;
}

namespace KVTEST
{

class ConverterTest : public testing::Test
{
public:
	/// The module, opened once for the whole program.
	static HMODULE module();
	/// LibClassDesc of the module.
	static ClassDesc *classDesc(int i);

protected:
	void SetUp() override;
	void TearDown() override;

	Interface &host() { return *GetCOREInterface(); }
	std::string at(const std::string &name) const { return (_Folder / name).string(); }
	/// Runs script text; a script error fails the test and gives null.
	Value *run(const std::string &text);
	/// The message of the script error that the text raises; empty when it raises none.
	std::string scriptError(const std::string &text);
	/// What the listener received since the test began, or since the last call.
	std::string takeOutput();

	/// A flat terrain patch object node named name: quad patches over the corners, each with its own edge vectors
	/// at thirds and automatic interiors, linked, with 2 by 2 tiles per patch.
	INode *makeTerrainNode(const std::string &name, const std::vector<Point3> &corners,
	                       const std::vector<std::array<int, 4>> &quads);
	/// A terrain patch object node of segsX by segsY patches of 10 by 10 over the grid's corners.
	INode *makeGridNode(const std::string &name, int segsX, int segsY);
	static TPO *terrainOf(INode *node);
	/// The zone file read back; fails the test when it does not read.
	static void readZone(const std::string &path, KV3D::CTerrainZone &zone);
	/// A version-2 bank as the first tile editor wrote it: eight tiles, of which one version-2 set "old" lists
	/// tiles 0 to 3 as 128 tiles; tiles 4 to 7 are in no set.
	static void writeVersion2Bank(const std::string &path);

	std::filesystem::path _Folder;

private:
	StringStream _Output;
	CharStream *_SavedOutput = nullptr;
};

} // namespace KVTEST
