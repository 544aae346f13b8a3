// The example script that exports a whole model, run over a model whose node names are paths.

#include "exporter_fixture.h"

#include "kiv/3d/scene/instance_group.h"
#include "kiv/misc/file_stream.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace KVTEST
{
namespace
{

namespace fs = std::filesystem;

/// Makes the folder the current one for the guard's life.
class CCurrentFolder
{
public:
	explicit CCurrentFolder(const fs::path &folder) : _Before(fs::current_path()) { fs::current_path(folder); }
	~CCurrentFolder() { fs::current_path(_Before); }

private:
	fs::path _Before;
};

std::string fileText(const fs::path &path)
{
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Three triangles go up out of the current folder, to an absolute path and into a folder below it, a fourth has a
// name too long for a file: each is written into the current folder under a name of its own, nothing is written
// anywhere else, and the instance group names the shapes that were written.
TEST_F(ExporterTest, ExportingAModelWritesItsFilesInTheCurrentFolderWhateverItsNodesAreCalled)
{
	const fs::path run = _Folder / "deep" / "run";
	fs::create_directories(run);
	const std::string absolute = (_Folder / "b").string();
	std::ofstream(_Folder / "model.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
	                                     << "o ../../a\nf 1 2 3\no " << absolute << "\nf 1 2 3\no c/d\nf 1 2 3\n"
	                                     << "o " << std::string(300, 'L') << "\nf 1 2 3\n";
	ASSERT_NE(this->run("importFile \"" + (_Folder / "model.obj").string() + "\""), nullptr);

	std::string flattened = absolute;
	std::replace(flattened.begin(), flattened.end(), '/', '_');
	const std::set<std::string> shapes = {"___.._a", flattened, "c_d", std::string(240, 'L')};
	{
		const CCurrentFolder inRun(run);
		Value *result = this->run(fileText(fs::path(std::getenv("KIV_SOURCE_DIR")) / "examples/export_all.ms"));
		ASSERT_NE(result, nullptr);
		EXPECT_EQ(result->printed(), "true");
	}

	std::set<std::string> written;
	for (const fs::directory_entry &entry : fs::recursive_directory_iterator(_Folder))
		if (!entry.is_directory())
			written.insert(fs::relative(entry.path(), _Folder).string());
	std::set<std::string> expected = {"model.obj", "deep/run/scene.anim", "deep/run/scene.ig"};
	for (const std::string &shape : shapes)
		expected.insert("deep/run/" + shape + ".shape");
	EXPECT_EQ(written, expected);

	KV3D::CInstanceGroup group;
	KVMISC::CIFile file;
	ASSERT_TRUE(file.open((run / "scene.ig").string()));
	group.serialize(file);
	std::set<std::string> instances, named;
	for (KVMISC::uint32 i = 0; i < group.getNumInstance(); ++i)
	{
		instances.insert(group.getInstance(i).InstanceName);
		named.insert(group.getShapeName(i));
	}
	EXPECT_EQ(instances, shapes);
	EXPECT_EQ(named, shapes);
}

} // namespace
} // namespace KVTEST
