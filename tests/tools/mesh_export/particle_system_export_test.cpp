/*
 * Writes shape files to a temporary folder, names them in the app data of particle-system objects,
 * and checks what `makeShape` gives back: the stored shape placed at the node, or null with a
 * message in the listener. A last test marks nodes of three classes for remanence to fix the order
 * in which `makeShape` tries its cases.
 */
#include "export_fixture.h"

#include "kiv/3d/effect/water_shape.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/particle/particle_system_shape.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/file_stream.h"
#include "platform/max/matrix3.h"
#include "platform/max/object.h"
#include "tools/3d/plugin_max/mesh_export/node_app_data.h"

#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

class ParticleSystemExport : public ExportTest
{
protected:
	void SetUp() override
	{
		ExportTest::SetUp();
		// Reading a shape back creates it from the class named in the file, so the classes must be
		// registered before the first load.
		register3dStreamableClasses();
		// The process ID keeps test runs going on at the same time out of each other's files.
		// Tests within one process share the name, so TearDown empties the place for the next.
		_Folder = std::filesystem::temp_directory_path() / ("kiv-particles-" + std::to_string(::getpid()));
		std::filesystem::create_directories(_Folder);
	}
	void TearDown() override
	{
		std::filesystem::remove_all(_Folder);
		ExportTest::TearDown();
	}
	std::string at(const char *name) const { return (_Folder / name).string(); }
	// Returns void because ASSERT_TRUE needs that; a failed open ends only this helper, not the
	// calling test. The file is closed before anyone reads it.
	static void writeShapeFile(const std::string &path, IShape *shape)
	{
		COFile file;
		ASSERT_TRUE(file.open(path));
		CShapeStream stream(shape);
		stream.serialize(file);
		file.close();
	}
	/// A particle-system object at (1, 2, 3), naming its shape file when given one.
	INode *addSystem(const std::string &file)
	{
		// The file name is stored on the object, not on the node, and an empty name writes no
		// chunk at all.
		auto *object = makeHostObject<Object>("KivParticleSystem");
		if (!file.empty())
			CSceneExporter::writeAppDataString(object, 1970, file);
		INode *node = ip->CreateObjectNode(object);
		node->SetName("smoke");
		node->SetNodeTM(0, TransMatrix(Point3(1, 2, 3)));
		return node;
	}

	std::filesystem::path _Folder;
};

TEST_F(ParticleSystemExport, ReadsTheNamedShapeAndPlacesItAtTheNode)
{
	CCountedPtr<CParticleSystemShape> stored = new CParticleSystemShape;
	// The value 42 has to return from the file, which shows that the shape was loaded and not just
	// created.
	stored->setMaxInstanceDist(42.f);
	writeShapeFile(at("smoke.shape"), stored);

	std::unique_ptr<IShape> shape(exporter->makeShape(addSystem(at("smoke.shape")), 0, nullptr, true));
	auto *system = dynamic_cast<CParticleSystemShape *>(shape.get());
	ASSERT_NE(system, nullptr);
	EXPECT_EQ(system->getMaxInstanceDist(), 42.f);
	// The node's matrix is a pure translation by (1, 2, 3), so it ends up in the position track
	// and the scale stays at one.
	EXPECT_EQ(system->getPositionTrack().getDefaultValue(), CVector(1, 2, 3));
	EXPECT_EQ(system->getScaleTrack().getDefaultValue(), CVector(1, 1, 1));
}

TEST_F(ParticleSystemExport, MissingOrForeignFilesGiveNoShape)
{
	CCountedPtr<CMesh> mesh = new CMesh;
	CMeshBaseBuildData base;
	CMeshBuildData build;
	// Built from empty data: the file only has to hold a readable shape of another class.
	mesh->build(base, build);
	writeShapeFile(at("mesh.shape"), mesh);

	const struct
	{
		std::string file;
		std::string printed;
	} cases[] = {
	    {"", ""},
	    {at("missing.shape"), "Error : Can't find " + at("missing.shape") + " while exporting a particle system \n"},
	    {at("mesh.shape"), "The file " + at("mesh.shape") + " of the particle system smoke holds no particle system\n"},
	};
	for (const auto &c : cases)
	{
		// Made anew for each case, so the text holds that case's output alone. A system that names
		// no file gives null without a message.
		CListenerCapture listener;
		EXPECT_EQ(exporter->makeShape(addSystem(c.file), 0, nullptr, true), nullptr) << c.file;
		EXPECT_EQ(listener.text(), c.printed);
	}
}

TEST_F(ParticleSystemExport, ParticleAndWaveClassesComeBeforeTheRemanenceSwitchAndFlaresAfterIt)
{
	CCountedPtr<CParticleSystemShape> stored = new CParticleSystemShape;
	writeShapeFile(at("smoke.shape"), stored);
	INode *system = addSystem(at("smoke.shape"));
	INode *maker = ip->CreateObjectNode(makeHostObject<Object>("KivWaveMaker"));
	INode *flare = ip->CreateObjectNode(makeHostObject<Object>("KivFlare"));
	flare->SetName("Sun");
	// All three carry the same mark, so any difference in the results comes from their classes.
	for (INode *node : {system, maker, flare})
		CSceneExporter::writeAppDataInt(node, AppDataUseRemanence, 1);

	std::unique_ptr<IShape> shape(exporter->makeShape(system, 0, nullptr, true));
	EXPECT_NE(dynamic_cast<CParticleSystemShape *>(shape.get()), nullptr);
	shape.reset(exporter->makeShape(maker, 0, nullptr, true));
	EXPECT_NE(dynamic_cast<CWaveMakerShape *>(shape.get()), nullptr);
	// A flare marked for remanence is taken for a ribbon, which it cannot give.
	CListenerCapture listener;
	EXPECT_EQ(exporter->makeShape(flare, 0, nullptr, true), nullptr);
	EXPECT_EQ(listener.text(), "Can't get curves from Sun\n");
}

} // namespace
