/*
 * Runs whole model files through the exporter. Each file is imported into an emptied host scene,
 * the nodes that can export as meshes are gathered, and each node is exported twice so that the
 * two byte streams can be compared. The first stream is then read back as an engine shape and
 * written again, so a field that the reader and writer treat differently shows up as changed
 * bytes.
 */
#include "export_fixture.h"

#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/mem_stream.h"
#include "platform/max/scene_import.h"

#include <filesystem>
#include <memory>
#include <vector>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

const std::string Models = "/usr/share/assimp/models/";

std::vector<uint8> written(IShape &shape)
{
	CMemStream out;
	CShapeStream stream(&shape);
	stream.serialize(out);
	// The bytes are copied out because the stream's buffer goes away with the stream on return.
	return std::vector<uint8>(out.getBuffer(), out.getBuffer() + out.getLength());
}

std::unique_ptr<IShape> readBack(const std::vector<uint8> &bytes)
{
	CMemStream in(true);
	in.fill(bytes.data(), uint32(bytes.size()));
	CShapeStream stream;
	stream.serialize(in);
	return std::unique_ptr<IShape>(stream.getShape());
}

// Depth first, a node before its children. A node that fails the test is still descended into, so
// meshes under helpers or groups are found.
void geometryNodes(INode *node, std::vector<INode *> &out)
{
	if (CSceneExporter::canExportAsMesh(node, 0, true))
		out.push_back(node);
	for (int i = 0; i < node->NumberOfChildren(); ++i)
		geometryNodes(node->GetChildNode(i), out);
}

} // namespace

// Every mesh of imported test scenes exports, reads back in the engine to the same bytes, and exports the same
// bytes a second time.
TEST_F(ExportTest, ImportedScenesExportMeshesThatLoadBackAndRepeat)
{
	register3dStreamableClasses();
	for (const char *file : {"Collada/duck.dae", "X/BCN_Epileptic.X", "ASE/MotionCaptureROM.ase",
	                         "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb"})
	{
		// packages.txt installs them, so their absence is a broken set-up, not a reason to pass.
		ASSERT_TRUE(std::filesystem::exists(Models + file)) << Models + file << " is not installed (assimp-testmodels)";
		// Without the reset, the nodes of the previous file would be gathered and exported again.
		ip->ResetScene();
		importFile((Models + file).c_str());
		std::vector<INode *> nodes;
		geometryNodes(ip->GetRootNode(), nodes);
		// With no nodes the loop below would check nothing and the file would pass.
		ASSERT_FALSE(nodes.empty()) << file;
		for (INode *node : nodes)
		{
			std::unique_ptr<IShape> first(exporter->makeShape(node, 0, nullptr, true));
			std::unique_ptr<IShape> second(exporter->makeShape(node, 0, nullptr, true));
			ASSERT_NE(first, nullptr) << file << " " << node->GetName();
			const std::vector<uint8> bytes = written(*first);
			EXPECT_EQ(bytes, written(*second)) << file << " " << node->GetName();
			const std::unique_ptr<IShape> back = readBack(bytes);
			auto *mesh = dynamic_cast<CMesh *>(back.get());
			ASSERT_NE(mesh, nullptr) << file << " " << node->GetName();
			EXPECT_GT(mesh->getGeomVertexBuffer().getNumVertices(), 0u) << file << " " << node->GetName();
			EXPECT_EQ(written(*back), bytes) << file << " " << node->GetName();
		}
	}
}
