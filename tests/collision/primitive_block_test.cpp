/*
 * Checks that a primitive block keeps its values and their order in two forms: an XML document,
 * parsed here with libxml2 directly, and a binary stream compared byte for byte. The XML tests
 * write a block to a scratch file through xmlOf and walk the parsed tree with the small node
 * helpers. The binary tests spell the stream out in hex, read it back through the same serialize
 * that wrote it, and then alter parts of it to see which exception comes out.
 */
#include "kiv/collision/primitive_block.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/mem_stream.h"
#include "kiv/misc/o_xml.h"
#include "tests/misc/scratch_dir.h"
#include "tests/misc/stream_bytes.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <numbers>

using namespace KVCOLL;
using KVTEST::hex;

namespace
{

// The box has its values set by hand and the cylinder leaves most of them as constructed, so the
// XML test sees both kinds. The binary test reads over this block, which is why it has to hold
// more primitives than the one stored there.
CPrimitiveBlock sceneBlock()
{
	CPrimitiveBlock block;
	CPrimitiveSpec box;
	box.Length[0] = 2.f, box.Length[1] = 3.f;
	box.Height = 4.f;
	box.Attenuation = 0.5f;
	box.Reaction = CPrimitiveSpec::TReaction(32);
	box.Trigger = CPrimitiveSpec::TTrigger(CPrimitiveSpec::EnterTrigger | CPrimitiveSpec::OverlapTrigger);
	box.Obstacle = false;
	box.OcclusionMask = 5;
	box.CollisionMask = 6;
	box.Position = {1, 2, 3};
	// An unrotated box, as the exporter writes it.
	box.Orientation = 2 * std::numbers::pi_v<float>;
	// Length[1], attenuation, reaction, trigger, obstacle, the two masks and orientation stay at
	// their defaults. The XML test expects 0, 1, 0, 0, 1, 4294967295 twice and 0 for them, so a
	// changed default shows up there.
	CPrimitiveSpec cylinder;
	cylinder.Type = CPrimitiveSpec::Cylinder;
	cylinder.Length[0] = 0.75f;
	cylinder.Height = 1.5f;
	cylinder.Position = {-1, 0, 0};
	block.Primitives = {box, cylinder};
	return block;
}

// Every call writes the same scratch file, so a caller has to parse it before the next call
// replaces it.
std::string xmlOf(CPrimitiveBlock &block)
{
	const std::string path = KVTEST::scratchDir() + "block.xml";
	{
		// The inner scope ends the XML stream first and the file after it, in reverse order of
		// construction, so the file is closed before the caller opens the path.
		KVMISC::COFile file(path);
		KVMISC::COXml xml;
		EXPECT_TRUE(xml.attachOutput(file, "1.0"));
		block.serialize(xml);
		xml.writeDocument();
	}
	return path;
}

/// The element children of a node.
std::vector<xmlNode *> children(xmlNode *node)
{
	// Text nodes, such as the white space between tags, are skipped, so that the sizes and indices
	// in the tests count elements alone.
	std::vector<xmlNode *> all;
	for (xmlNode *c = node->children; c; c = c->next)
		if (c->type == XML_ELEMENT_NODE)
			all.push_back(c);
	return all;
}

std::string name(xmlNode *node)
{
	return reinterpret_cast<const char *>(node->name);
}

std::string text(xmlNode *node)
{
	// libxml2 hands out an allocated copy here: it goes into the string first and is then released
	// with xmlFree. Null content becomes an empty string.
	xmlChar *content = xmlNodeGetContent(node);
	std::string s = content ? reinterpret_cast<const char *>(content) : "";
	xmlFree(content);
	return s;
}

} // namespace

TEST(PrimitiveBlock, WritesAnXmlDocumentThatHoldsTheSceneSizes)
{
	CPrimitiveBlock block = sceneBlock();
	const std::string path = xmlOf(block);
	xmlDoc *doc = xmlReadFile(path.c_str(), nullptr, 0);
	ASSERT_NE(doc, nullptr);
	xmlNode *root = xmlDocGetRootElement(doc);
	EXPECT_EQ(name(root), "PRIMITIVE_BLOCK");
	const auto top = children(root);
	ASSERT_EQ(top.size(), 3u);
	EXPECT_EQ(name(top[0]), "CHECK");
	EXPECT_EQ(name(top[1]), "VERSION");
	EXPECT_EQ(name(top[2]), "PRIMITIVES");
	// at() throws when PRIMITIVES has no child, which fails the test instead of reading past the
	// end.
	xmlNode *vector = children(top[2]).at(0);
	EXPECT_EQ(name(vector), "VECTOR");
	xmlChar *size = xmlGetProp(vector, reinterpret_cast<const xmlChar *>("size"));
	EXPECT_STREQ(reinterpret_cast<const char *>(size), "2");
	xmlFree(size);

	const auto elements = children(vector);
	ASSERT_EQ(elements.size(), 2u);
	// Compared as whole lists below, so a missing, added or swapped field fails as well as a
	// renamed one.
	const std::vector<std::string> fields = {"VERSION",        "LENGTH",         "HEIGHT",   "ATTENUATION",
	                                         "TYPE",           "REACTION",       "TRIGGER",  "OBSTACLE",
	                                         "OCCLUSION_MASK", "COLLISION_MASK", "POSITION", "ORIENTATION"};
	for (xmlNode *element : elements)
	{
		EXPECT_EQ(name(element), "ELM");
		std::vector<std::string> names;
		for (xmlNode *field : children(element))
			names.push_back(name(field));
		EXPECT_EQ(names, fields);
	}
	// Every value, read back as numbers from the text.
	const auto numbers = [](xmlNode *node)
	{
		// Extraction splits at white space, so a POSITION element gives three values and a LENGTH
		// element two. It stops at the first piece that is not a number, and the size check
		// further down then catches the shorter list.
		std::vector<double> values;
		std::istringstream in(text(node));
		for (double v; in >> v;)
			values.push_back(v);
		return values;
	};
	EXPECT_EQ(numbers(top[0]), (std::vector<double>{1262637648})); // "PRBK" as a little-endian uint32
	EXPECT_EQ(numbers(top[1]), (std::vector<double>{0}));
	// One row per primitive, in the order of the fields list. The box's 1280 is its enter and
	// overlap flags combined, and 4294967295 is a mask with its 32 bits set, which a double holds
	// exactly.
	const std::vector<std::vector<double>> expected[] = {
	    {{0}, {2, 3}, {4}, {0.5}, {0}, {32}, {1280}, {0}, {5}, {6}, {1, 2, 3}, {6.283185}},
	    {{0}, {0.75, 0}, {1.5}, {1}, {1}, {0}, {0}, {1}, {4294967295.0}, {4294967295.0}, {-1, 0, 0}, {0}},
	};
	for (size_t e = 0; e < 2; ++e)
	{
		const auto values = children(elements[e]);
		// The sizes are asserted before the loops because the index into one list is also used on
		// the other.
		ASSERT_EQ(values.size(), expected[e].size());
		for (size_t f = 0; f < values.size(); ++f)
		{
			const auto got = numbers(values[f]);
			ASSERT_EQ(got.size(), expected[e][f].size()) << e << " " << fields[f];
			// The tolerance covers the rounding of the decimal text: the float nearest to two pi
			// is about 6.2831855, against the 6.283185 expected.
			for (size_t k = 0; k < got.size(); ++k)
				EXPECT_NEAR(got[k], expected[e][f][k], 1e-6) << e << " " << fields[f];
		}
	}
	xmlFreeDoc(doc);
}

TEST(PrimitiveBlock, AnEmptyBlockWritesAVectorOfSizeZero)
{
	CPrimitiveBlock block;
	const std::string path = xmlOf(block);
	xmlDoc *doc = xmlReadFile(path.c_str(), nullptr, 0);
	ASSERT_NE(doc, nullptr);
	// Index 2 is PRIMITIVES, after CHECK and VERSION. Its VECTOR element is written even with
	// nothing to hold.
	xmlNode *vector = children(children(xmlDocGetRootElement(doc)).at(2)).at(0);
	xmlChar *size = xmlGetProp(vector, reinterpret_cast<const xmlChar *>("size"));
	EXPECT_STREQ(reinterpret_cast<const char *>(size), "0");
	xmlFree(size);
	EXPECT_TRUE(children(vector).empty());
	xmlFreeDoc(doc);
}

TEST(PrimitiveBlock, BinaryFormIsTheValuesInOrder)
{
	// Every field away from its default, so that a field left unread shows.
	CPrimitiveBlock block;
	block.Primitives.resize(1);
	CPrimitiveSpec &p = block.Primitives[0];
	p.Length[0] = 1.f, p.Length[1] = 2.f;
	p.Height = 0.5f;
	p.Attenuation = 0.25f;
	p.Type = CPrimitiveSpec::Cylinder;
	p.Reaction = CPrimitiveSpec::TReaction(16);
	p.Trigger = CPrimitiveSpec::TTrigger(CPrimitiveSpec::EnterTrigger | CPrimitiveSpec::ExitTrigger);
	p.Obstacle = false;
	p.OcclusionMask = 3;
	// Just the top bit is set, so the value needs the full unsigned 32 bits. In the little-endian
	// stream it ends up in the last byte, as 00000080.
	p.CollisionMask = 0x80000000;
	p.Position = {0, -1, 1};
	p.Orientation = 1.5f;
	KVMISC::CMemStream out;
	block.serialize(out);
	const std::vector<uint8> bytes(out.getBuffer(), out.getBuffer() + out.getLength());
	// The header takes 9 bytes and the primitive 54, of which its own version and the obstacle
	// flag take one byte each. The trigger bytes 00030000 read as 0x300, the 768 expected after
	// reading.
	EXPECT_EQ(bytes, hex("5052424b 00 01000000"                            // check word, version, count
	                     "00 0000803f 00000040 0000003f 0000803e"          // version, length, height, attenuation
	                     "01000000 10000000 00030000 00 03000000 00000080" // type, reaction, trigger, obstacle, masks
	                     "00000000 000080bf 0000803f 0000c03f"));          // position, orientation

	// Read over a block that holds two other primitives: only the stored one is left.
	KVMISC::CMemStream in(true);
	KVTEST::fillReading(in, bytes);
	CPrimitiveBlock read = sceneBlock();
	read.serialize(in);
	ASSERT_EQ(read.Primitives.size(), 1u);
	const CPrimitiveSpec &r = read.Primitives[0];
	EXPECT_EQ(r.Length[0], 1.f);
	EXPECT_EQ(r.Length[1], 2.f);
	EXPECT_EQ(r.Height, 0.5f);
	EXPECT_EQ(r.Attenuation, 0.25f);
	EXPECT_EQ(r.Type, CPrimitiveSpec::Cylinder);
	EXPECT_EQ(uint32(r.Reaction), 16u);
	EXPECT_EQ(uint32(r.Trigger), 768u);
	EXPECT_FALSE(r.Obstacle);
	EXPECT_EQ(r.OcclusionMask, 3u);
	EXPECT_EQ(r.CollisionMask, 0x80000000u);
	EXPECT_EQ(r.Position, CVector(0, -1, 1));
	EXPECT_EQ(r.Orientation, 1.5f);

	// The callback reaches its return only when serialize got through the data without throwing.
	// It reads into a new block each time, so no attempt sees values left by another.
	KVTEST::expectDamagedDataFails(bytes,
	                               [](KVMISC::IStream &s)
	                               {
		                               CPrimitiveBlock b;
		                               b.serialize(s);
		                               return true;
	                               });
}

TEST(PrimitiveBlock, AWrongCheckWordOrANewerVersionIsRefused)
{
	// One primitive in the binary layout of the test above, 54 bytes from its version to its
	// orientation. Its version comes first, so that one case below can swap it by cutting off the
	// first two hex digits.
	const std::string primitive =
	    "00 00000000 00000000 00000000 0000803f 00000000 00000000 00000000 01 ffffffff ffffffff "
	    "00000000 00000000 00000000 00000000";
	const auto read = [](const std::vector<uint8> &bytes)
	{
		KVMISC::CMemStream in(true);
		KVTEST::fillReading(in, bytes);
		CPrimitiveBlock block;
		block.serialize(in);
	};
	// The unaltered bytes have to pass, which ties each exception below to the one part changed
	// there.
	EXPECT_NO_THROW(read(hex("5052424b 00 01000000" + primitive)));
	// The last byte of the check word is 4c in place of 4b.
	EXPECT_THROW(read(hex("5052424c 00 01000000" + primitive)), KVMISC::EInvalidDataStream);
	// Block and primitive carry separate versions, and each is checked: first the block's is
	// raised to 1, then the primitive's.
	EXPECT_THROW(read(hex("5052424b 01 01000000" + primitive)), KVMISC::ENewerStream);
	EXPECT_THROW(read(hex("5052424b 00 01000000 01" + primitive.substr(2))), KVMISC::ENewerStream);
	// A negative count, and a count of two over the bytes of one.
	EXPECT_THROW(read(hex("5052424b 00 ffffffff" + primitive)), KVMISC::EInvalidDataStream);
	// The count itself is plausible here, so the failure comes from the stream running out while
	// the second primitive is read.
	EXPECT_THROW(read(hex("5052424b 00 02000000" + primitive)), KVMISC::EStream);
}
