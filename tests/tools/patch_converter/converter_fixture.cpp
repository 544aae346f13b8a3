/*
 * Loads the converter module once per process, passes its classes to the host's directory, and
 * gives every test an empty scene, a scratch folder and a captured listener stream. SetUp and
 * TearDown both reset the scene, the scripted user and the tile bank path, because these outlive a
 * single test. Script text goes through run, where an error fails the test, or scriptError, where
 * the error is the result. The node builders put terrain objects straight into the scene, and the
 * bank writer lays out raw bytes on disk.
 */
#include "tests/tools/patch_converter/converter_fixture.h"

#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/file_stream.h"
#include "platform/max/class_desc.h"
#include "platform/max/inode.h"
#include "platform/max/patch_grid.h"
#include "platform/max/plugin_entry.h"
#include "platform/max/script_errors.h"
#include "platform/max/script_listener.h"
#include "platform/windows/module.h"
#include "platform/windows/scripted_user.h"
#include "tests/3d/landscape/landscape_bytes.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace KVTEST
{

using KV3D::CTileSet;

HMODULE ConverterTest::module()
{
	// The initializer runs on the first call only, so a failed load is remembered as null and not
	// tried again.
	static HMODULE opened = []
	{
		const char *bin = std::getenv("KIV_BIN_DIR");
		const std::string path = std::string(bin ? bin : ".") + "/kivconvertpatch.dlm";
		HMODULE handle = LoadLibraryA(path.c_str());
		if (!handle)
			return handle;
		// As the host's loader does: the entry hears of the attach, then the classes join the host's directory.
		if (auto entry = reinterpret_cast<DllMainProc>(reinterpret_cast<void *>(GetProcAddress(handle, "DllMain"))))
			entry(handle, DLL_PROCESS_ATTACH, nullptr);
		auto count = reinterpret_cast<LibNumberClassesProc>(
		    reinterpret_cast<void *>(GetProcAddress(handle, "LibNumberClasses")));
		auto desc =
		    reinterpret_cast<LibClassDescProc>(reinterpret_cast<void *>(GetProcAddress(handle, "LibClassDesc")));
		// If either export is missing, the loop registers nothing and the handle is still
		// returned.
		for (int i = 0; count && desc && i < count(); ++i)
			ClassDirectory::instance().AddClass(desc(i));
		return handle;
	}();
	return opened;
}

ClassDesc *ConverterTest::classDesc(int i)
{
	auto desc = reinterpret_cast<LibClassDescProc>(reinterpret_cast<void *>(GetProcAddress(module(), "LibClassDesc")));
	return desc ? desc(i) : nullptr;
}

void ConverterTest::SetUp()
{
	ASSERT_NE(module(), nullptr) << "kivconvertpatch.dlm did not load";
	KVWIN::CScriptedUser::instance().reset();
	host().ResetScene();
	KV3D::writeTileBankPath("");
	// The process id and the test name keep folders of programs running side by side apart;
	// remove_all clears what an earlier process with the same id may have left.
	_Folder = std::filesystem::temp_directory_path() / ("kiv-converter-" + std::to_string(::getpid()) + "-" +
	                                                    testing::UnitTest::GetInstance()->current_test_info()->name());
	std::filesystem::remove_all(_Folder);
	std::filesystem::create_directories(_Folder);
	init_thread_locals();
	_SavedOutput = thread_locals()->current_stdout;
	thread_locals()->current_stdout = &_Output;
}

void ConverterTest::TearDown()
{
	// The saved stream has to be back before the fixture object is destroyed, because
	// current_stdout points at its member _Output.
	thread_locals()->current_stdout = _SavedOutput;
	host().ResetScene();
	KV3D::writeTileBankPath("");
	std::filesystem::remove_all(_Folder);
	KVWIN::CScriptedUser::instance().reset();
}

Value *ConverterTest::run(const std::string &text)
{
	try
	{
		return execute_script_text(text, "test");
	}
	catch (const MAXScriptException &e)
	{
		ADD_FAILURE() << e.full_message();
		return nullptr;
	}
}

std::string ConverterTest::scriptError(const std::string &text)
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

std::string ConverterTest::takeOutput()
{
	std::string text = _Output.text();
	_Output.clear();
	return text;
}

INode *ConverterTest::makeTerrainNode(const std::string &name, const std::vector<Point3> &corners,
                                      const std::vector<std::array<int, 4>> &quads)
{
	auto *object = new TPO;
	PatchMesh &mesh = object->patch;
	mesh.setNumVerts(int(corners.size()));
	for (size_t i = 0; i < corners.size(); ++i)
		mesh.setVert(int(i), corners[i]);
	// Each quad owns twelve vectors, eight along its edges and then four interiors, so quad p
	// starts at 12 * p. Neighbours share no vectors even where they share corners.
	mesh.setNumVecs(int(quads.size()) * 12);
	mesh.setNumPatches(int(quads.size()));
	for (size_t p = 0; p < quads.size(); ++p)
	{
		const auto &q = quads[p];
		const int base = int(p) * 12;
		for (int k = 0; k < 4; ++k)
		{
			// The & 3 wraps the last edge back to corner 0. An edge from (0, 0, 0) to (0, 9, 0)
			// gets its vectors at (0, 3, 0) and (0, 6, 0).
			const Point3 a = corners[size_t(q[size_t(k)])], b = corners[size_t(q[size_t((k + 1) & 3)])];
			mesh.setVec(base + 2 * k, a + (b - a) / 3.f);
			mesh.setVec(base + 2 * k + 1, b + (a - b) / 3.f);
		}
		mesh.MakeQuadPatch(int(p), q[0], base + 0, base + 1, q[1], base + 2, base + 3, q[2], base + 4, base + 5, q[3],
		                   base + 6, base + 7, base + 8, base + 9, base + 10, base + 11, 1);
	}
	EXPECT_TRUE(mesh.buildLinkages());
	// The loop placed only the eight edge vectors of each patch; the interiors get their positions
	// here, before the record is built from the mesh.
	mesh.computeInteriors();
	object->tpatch = new KV3D::CTiledPatchMesh(&mesh);
	for (size_t p = 0; p < quads.size(); ++p)
		object->tpatch->getUIPatch(int(p)).setTileSize(1, 1);
	INode *node = host().CreateObjectNode(object);
	node->SetName(name.c_str());
	return node;
}

INode *ConverterTest::makeGridNode(const std::string &name, int segsX, int segsY)
{
	PatchObject grid;
	BuildPatchGrid(grid.patch, 10.f * float(segsX), 10.f * float(segsY), segsX, segsY);
	auto *object = new TPO(grid);
	INode *node = host().CreateObjectNode(object);
	node->SetName(name.c_str());
	return node;
}

TPO *ConverterTest::terrainOf(INode *node)
{
	// This evaluates the node, so under a modifier the result is the modifier's output and not the
	// node's own object. The class check is what makes the cast valid.
	Object *object = node->EvalWorldState(0).obj;
	return object && object->ClassID() == TPO_CLASS_ID ? static_cast<TPO *>(object) : nullptr;
}

void ConverterTest::readZone(const std::string &path, KV3D::CTerrainZone &zone)
{
	KVMISC::CIFile file;
	// A failed open leaves only this function; the caller goes on with the zone as it was.
	ASSERT_TRUE(file.open(path)) << path;
	try
	{
		zone.serialize(file);
	}
	catch (const KVMISC::Exception &e)
	{
		ADD_FAILURE() << e.what();
	}
}

void ConverterTest::writeVersion2Bank(const std::string &path)
{
	// Counts are written by hand ahead of their items, such as the 4 before tiles 0 to 3 and the 8
	// before the tile records, so a longer list needs its count changed too.
	CBytes b;
	b.str("BANK").u8(2).s32(0).s32(1);
	b.u8(2).repeat(16, [](CBytes &x, int) { x.u32(0); });
	b.str("old").s32(4).s32(0).s32(1).s32(2).s32(3).s32(0);
	b.repeat(CTileSet::count, [](CBytes &x, int) { x.u8(1).s32(-1); });
	b.s32(0);
	// Four set borders and three for each transition, all unset and empty.
	b.repeat(4 + 3 * CTileSet::count,
	         [](CBytes &x, int) { x.u8(0).u8(0).s32(0).s32(0).repeat(4, [](CBytes &y, int) { y.s32(0); }); });
	// Version-2 tiles keep the free flag in bit 8.
	b.s32(8).repeat(8, [](CBytes &x, int i)
	                { x.u8(2).u32(i < 4 ? 0 : 0x100).str("old" + std::to_string(i)).str("").str(""); });
	std::ofstream file(path, std::ios::binary | std::ios::trunc);
	file.write(reinterpret_cast<const char *>(b.Data.data()), std::streamsize(b.Data.size()));
	ASSERT_TRUE(file.good()) << path;
}

} // namespace KVTEST
