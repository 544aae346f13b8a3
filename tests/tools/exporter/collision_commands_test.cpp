/*
 * Exports small collision scenes through script commands and checks what lands on disk. Mesh
 * groups are compared with bytes assembled by hand or by file size, so a change of the binary
 * layout shows up here; primitives are parsed back from XML into numbers by field name. Each test
 * also mixes good nodes with bad ones or bad paths, to pin down when the answer turns false and
 * which files may exist afterwards.
 */
#include "exporter_fixture.h"

#include "platform/max/inode.h"
#include "platform/max/mesh.h"
#include "platform/max/object.h"
#include "tests/misc/recording_displayer.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <filesystem>
#include <sstream>

namespace KVTEST
{
namespace
{

namespace fs = std::filesystem;

/// Little-endian bytes put together by hand.
struct CBytes
{
	std::vector<std::uint8_t> Data;
	// Shifting an unsigned copy gives the low byte first whatever the host's byte order, and keeps
	// negative values well defined.
	CBytes &i32(std::int32_t v)
	{
		for (int k = 0; k < 4; ++k)
			Data.push_back(std::uint8_t(std::uint32_t(v) >> (8 * k)));
		return *this;
	}
	CBytes &f32(float v)
	{
		std::uint32_t bits;
		std::memcpy(&bits, &v, 4);
		return i32(std::int32_t(bits));
	}
	CBytes &vertex(float x, float y, float z) { return f32(x).f32(y).f32(z); }
	// Takes 23 bytes: three indices (12), three single bytes, then surface and material (8).
	CBytes &face(int a, int b, int c, int surface, int material)
	{
		i32(a).i32(b).i32(c);
		Data.insert(Data.end(), {1, 1, 1});
		return i32(surface).i32(material);
	}
};

class CollisionCommands : public ExporterTest
{
protected:
	/// A node of one triangle, named, with material 0.
	void addTriangle(const char *name, const Point3 &a, const Point3 &b, const Point3 &c)
	{
		TriObject *tri = CreateNewTriObject();
		Mesh &mesh = tri->GetMesh();
		mesh.setNumVerts(3);
		mesh.setVert(0, a);
		mesh.setVert(1, b);
		mesh.setVert(2, c);
		mesh.setNumFaces(1);
		mesh.faces[0].setVerts(0, 1, 2);
		host().CreateObjectNode(tri)->SetName(name);
	}
	/// Marks the node as a collision mesh of the group.
	void collide(const std::string &node, const std::string &group)
	{
		run("setAppData $" + node + " 0x54D23655 \"1\"\nsetAppData $" + node + " 0x54D23624 \"" + group + "\"");
	}
	std::string value(const std::string &text)
	{
		Value *result = run(text);
		return result ? result->printed() : "<error>";
	}
	std::string quoted(const std::string &name) const { return "\"" + at(name) + "\""; }
};

} // namespace

TEST_F(CollisionCommands, TwoNodesThatNearlyMeetAreWeldedIntoOneFileOfTheseBytes)
{
	addTriangle("A", Point3(0.f, 0.f, 0.f), Point3(1.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f));
	// B's first corner lies 0.003 from A's second and its last 0.002 from A's third, so both take
	// A's index and exact coordinates. Only (1, 1, 0) is new and becomes vertex 3, which makes B's
	// face 1, 3, 2.
	addTriangle("B", Point3(1.003f, 0.f, 0.f), Point3(1.f, 1.f, 0.f), Point3(0.f, 1.002f, 0.f));
	collide("A", "hall");
	collide("B", "hall");
	EXPECT_EQ(value("KivExportCollision #($A, $B) " + quoted("")), "true");

	// B's first and last corners weld onto A's; its surfaces follow A's one material.
	const CBytes expected = CBytes()
	                            .i32(4)
	                            .vertex(0, 0, 0)
	                            .vertex(1, 0, 0)
	                            .vertex(0, 1, 0)
	                            .vertex(1, 1, 0)
	                            .i32(2)
	                            .face(0, 1, 2, 0, 0)
	                            .face(1, 3, 2, 1, 0);
	EXPECT_EQ(fileBytes(at("hall.cmb")), expected.Data);
	// Guards the hand-built bytes themselves: two counts of 4, four vertices of 12 and two faces
	// of 23, 102 in all.
	EXPECT_EQ(expected.Data.size(), 4u + 48 + 4 + 46);
}

TEST_F(CollisionCommands, EveryGroupIsWrittenAndAnyFailureMakesTheAnswerFalse)
{
	addTriangle("A", Point3(0.f, 0.f, 0.f), Point3(1.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f));
	addTriangle("B", Point3(5.f, 0.f, 0.f), Point3(6.f, 0.f, 0.f), Point3(5.f, 1.f, 0.f));
	addTriangle("C", Point3(9.f, 0.f, 0.f), Point3(10.f, 0.f, 0.f), Point3(9.f, 1.f, 0.f));
	collide("A", "hall");
	collide("B", "missing/cellar");
	collide("C", "../escape");
	// The folder gets its separator; the second group's folder does not exist; the third would leave the folder.
	EXPECT_EQ(value("KivExportCollision #($A, $B, $C) " + quoted("out")), "false");
	EXPECT_EQ(fileBytes(at("outhall.cmb")).size(), 0u) << "no separator was added before the name";
	EXPECT_EQ(fileBytes(at("out/hall.cmb")).size(), 0u);
	fs::create_directories(at("out"));
	// With the folder in place the same call still answers false because of the other two groups,
	// but the good group is written all the same: one failure does not stop or undo the rest.
	EXPECT_EQ(value("KivExportCollision #($A, $B, $C) " + quoted("out")), "false");
	// One triangle: 3 vertices of 12 bytes and 1 face of 23, each list behind its 4-byte count.
	EXPECT_EQ(fileBytes(at("out/hall.cmb")).size(), 4u + 36 + 4 + 23);
	// This is where "../escape" would land when resolved from "out".
	EXPECT_FALSE(fs::exists(at("escape.cmb")));

	// Only the good group: true. No collision mesh at all: false, and nothing is written.
	EXPECT_EQ(value("KivExportCollision #($A) " + quoted("out/")), "true");
	run("Box name:\"Crate\"");
	EXPECT_EQ(value("KivExportCollision #($Crate) " + quoted("crate")), "false");
	// The single entry is hall.cmb: exporting again replaced it, and no "missing" subfolder was
	// created for the cellar group.
	EXPECT_EQ(std::distance(fs::directory_iterator(at("out")), fs::directory_iterator()), 1);
}

TEST_F(CollisionCommands, ThePrimitiveBlockIsAnXmlDocumentHoldingTheSceneSizes)
{
	run("w = KivCollisionBox name:\"Wall\" Reaction:2\nw.box.width = 2\nw.box.length = 3\nw.box.height = 4\n"
	    "w.pos = [1, 2, 3]\np = KivCollisionCylinder name:\"Post\"\np.cylinder.radius = 0.75\n"
	    "p.cylinder.height = 1.5");
	EXPECT_EQ(value("KivExportCollisionPrimitives #($Wall, $Post) " + quoted("block.xml")), "true");

	xmlDoc *doc = xmlReadFile(at("block.xml").c_str(), nullptr, 0);
	ASSERT_NE(doc, nullptr);
	// Each field of an element, as numbers read from its text, by node name.
	std::vector<std::map<std::string, std::vector<float>>> elements;
	// The lambda receives itself as an argument because it has no name to call inside its own
	// body, and the recursion needs the return type spelled out. It descends through other
	// elements until it meets an ELM, so the depth of grouping does not matter, but it does not
	// look for further ELMs inside one.
	const auto walk = [&](auto &self, xmlNode *node) -> void
	{
		for (xmlNode *c = node->children; c; c = c->next)
		{
			if (c->type != XML_ELEMENT_NODE)
				continue;
			if (std::strcmp(reinterpret_cast<const char *>(c->name), "ELM") == 0)
			{
				auto &fields = elements.emplace_back();
				for (xmlNode *f = c->children; f; f = f->next)
				{
					if (f->type != XML_ELEMENT_NODE)
						continue;
					// The returned string belongs to the caller. The stream works on its own copy,
					// so freeing after the loop is enough.
					xmlChar *content = xmlNodeGetContent(f);
					std::istringstream in(reinterpret_cast<const char *>(content));
					// Values are appended, so a field gives the same list whether its numbers
					// share one element or are spread over several of the same name.
					for (float v; in >> v;)
						fields[reinterpret_cast<const char *>(f->name)].push_back(v);
					xmlFree(content);
				}
			}
			else
				self(self, c);
		}
	};
	walk(walk, xmlDocGetRootElement(doc));
	// Everything needed has been copied into elements, and freeing before the assertion means that
	// an early return leaks nothing.
	xmlFreeDoc(doc);
	ASSERT_EQ(elements.size(), 2u);
	// Width comes first, then length. A field absent from the file would give an empty list here
	// and fail the comparison.
	EXPECT_EQ(elements[0]["LENGTH"], (std::vector<float>{2, 3}));
	EXPECT_EQ(elements[0]["HEIGHT"], (std::vector<float>{4}));
	EXPECT_EQ(elements[0]["POSITION"], (std::vector<float>{1, 2, 3}));
	// The scene's Reaction 2 is stored as 16, so the file does not hold the parameter as it was
	// typed.
	EXPECT_EQ(elements[0]["REACTION"], (std::vector<float>{16}));
	// A cylinder puts its radius in the first place and 0 in the second.
	EXPECT_EQ(elements[1]["LENGTH"], (std::vector<float>{0.75f, 0}));
	EXPECT_EQ(elements[1]["HEIGHT"], (std::vector<float>{1.5f}));
	EXPECT_EQ(elements[1]["TYPE"], (std::vector<float>{1}));

	// A node that is no primitive writes nothing; neither does a file that cannot be made.
	run("Box name:\"Crate\"");
	// The valid wall does not save the export: one unsuitable node means no file, unlike the mesh
	// groups, which are written independently.
	EXPECT_EQ(value("KivExportCollisionPrimitives #($Wall, $Crate) " + quoted("bad.xml")), "false");
	EXPECT_FALSE(fs::exists(at("bad.xml")));
	CRecordingDisplayer &warnings = linesShown(KVMISC::WarningLog);
	// Drops whatever earlier commands logged, so that the exact comparison below sees this
	// export's single warning.
	warnings.Lines.clear();
	EXPECT_EQ(value("KivExportCollisionPrimitives #($Wall) " + quoted("missing/block.xml")), "false");
	EXPECT_EQ(warnings.texts(),
	          (std::vector<std::string>{"Can't open the file " + at("missing/block.xml") + " for writing\n"}));
}

} // namespace KVTEST
