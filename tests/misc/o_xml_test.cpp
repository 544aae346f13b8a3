/*
 * Checks the XML text that COXml makes from the same serialize calls other streams take. A stream
 * is attached to an output file, nodes are opened and closed with the xmlPush and xmlPop hooks,
 * values turn into text or child elements, and writeDocument saves the result. The helper document
 * runs that sequence and returns the file as a string to compare. Other tests call the hooks out
 * of order, or make the save fail, and look at return values, warnings and assertions.
 */
#include "kiv/misc/file_stream.h"
#include "kiv/misc/o_xml.h"
#include "recording_displayer.h"
#include "scratch_dir.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>
#include <list>
#include <map>

using namespace KVMISC;
using KVTEST::readFile;
using KVTEST::scratchDir;

namespace
{

/// The document a serialiser makes, as text.
template <class F>
std::string document(F &&serialiser)
{
	// Calls share this one path, so the text must be read back before the next call replaces it.
	const std::string path = scratchDir() + "out.xml";
	{
		// The inner scope destroys the XML stream and then the file before the text is read. The
		// file is declared first because the stream writes into it and must go first.
		COFile file(path);
		COXml xml;
		EXPECT_TRUE(xml.attachOutput(file, "1.0"));
		serialiser(xml);
		xml.writeDocument();
	}
	const auto bytes = readFile(path);
	return std::string(bytes.begin(), bytes.end());
}

/// Stands for the collision primitive block: tag, version, then a list in a node of its own.
struct CBlock
{
	std::list<uint32> Primitives = {1, 2};
	std::vector<float> Sizes = {1.5f};
	void serialize(IStream &s)
	{
		s.xmlPushNode("PRIMITIVE_BLOCK");
		// The check value appears in decimal in the document: 0x4B425250 is 1262637648.
		s.serializeCheck(0x4B425250u);
		s.serializeVersion(0);
		// serializeCont opens a CONTAINER element of its own inside this node. The pop after it
		// closes PRIMITIVES, so that the VECTOR of sizes becomes its sibling and not its child.
		s.xmlPushNode("PRIMITIVES");
		s.serializeCont(Primitives);
		s.xmlPop();
		s.serializeVector(Sizes);
		s.xmlPop();
	}
};

class CXmlTexture : public IStreamable
{
public:
	// Polymorphic pointers write this name as the class attribute of the POLYPTR element.
	std::string getClassName() override { return "CXmlTexture"; }
	void serialize(IStream &s) override { s.serialize(Size); }
	uint32 Size = 5;
};

// Not an IStreamable, so it goes through serializePtr, whose PTR element has an id but no class.
struct CXmlLeaf
{
	uint8 Value = 7;
	void serialize(IStream &s) { s.serialize(Value); }
};

} // namespace

TEST(OXml, PointersAndMapsNameTheirParts)
{
	EXPECT_EQ(document(
	              [](IStream &s)
	              {
		              CXmlTexture texture;
		              // Both pointers hold one address. The first gets id 1 and the object's
		              // content, the second only repeats the id, and null is id 0.
		              IStreamable *first = &texture, *again = &texture, *none = nullptr;
		              CXmlLeaf leaf;
		              CXmlLeaf *plain = &leaf;
		              std::map<uint8, sint16> map = {{2, -1}};
		              s.xmlPushNode("R");
		              s.serializePolyPointer(first);
		              s.serializePolyPointer(again);
		              s.serializePolyPointer(none);
		              s.serializePtr(plain);
		              s.serializeMap(map);
		              // Texture is still alive, so this object has another address and gets a new
		              // id. It is 3 because plain and polymorphic pointers draw from one numbering
		              // and the leaf took 2.
		              CXmlTexture other;
		              std::vector<CXmlTexture *> textures = {&other, nullptr};
		              s.serializePolyPointerVector(textures);
		              s.xmlPop();
	              }),
	          R"(<?xml version="1.0"?>
<R>
  <POLYPTR id="1" class="CXmlTexture">5</POLYPTR>
  <POLYPTR id="1"/>
  <POLYPTR id="0"/>
  <PTR id="2">7</PTR>
  <MAP size="1">
    <KEY>2</KEY>
    <ELM>-1</ELM>
  </MAP>
  <VECTOR size="2">
    <POLYPTR id="3" class="CXmlTexture">5</POLYPTR>
    <POLYPTR id="0"/>
  </VECTOR>
</R>
)");
}

TEST(OXml, TheHelperFormsBecomeNestedElements)
{
	EXPECT_EQ(document([](IStream &s) { CBlock().serialize(s); }), R"(<?xml version="1.0"?>
<PRIMITIVE_BLOCK>
  <CHECK>1262637648</CHECK>
  <VERSION>0</VERSION>
  <PRIMITIVES>
    <CONTAINER size="2">
      <ELM>1</ELM>
      <ELM>2</ELM>
    </CONTAINER>
  </PRIMITIVES>
  <VECTOR size="1">
    <ELM>1.500000</ELM>
  </VECTOR>
</PRIMITIVE_BLOCK>
)");
}

TEST(OXml, ValuesInOneNodeAreSeparatedByBlanksOrLineBreaks)
{
	EXPECT_EQ(document(
	              [](IStream &s)
	              {
		              uint32 a = 1, b = 2, c = 3;
		              sint8 d = -4;
		              bool e = true;
		              s.xmlPushNode("ROOT");
		              s.serialize(a, b);
		              // The line break takes the place of the blank between 2 and 3; the values
		              // after it are separated by blanks again.
		              s.xmlNBreakLine();
		              s.serialize(c, d, e);
		              s.xmlPop();
	              }),
	          "<?xml version=\"1.0\"?>\n<ROOT>1 2\n3 -4 1</ROOT>\n");
}

TEST(OXml, StringsAreElementsOrAttributeValues)
{
	EXPECT_EQ(document(
	              [](IStream &s)
	              {
		              std::string name = "rock", kind = "box", dropped = "lost";
		              s.xmlPushBegin("SHAPE");
		              // Names an attribute and leaves it pending; the next string becomes its
		              // value and uses it up. After xmlPushEnd a string becomes an S element
		              // instead.
		              s.xmlSetAttrib("kind");
		              s.serialize(kind);
		              s.serialize(dropped); // no attribute is pending any more: dropped with an error
		              s.xmlPushEnd();
		              s.serialize(name);
		              s.xmlPop();
	              }),
	          "<?xml version=\"1.0\"?>\n<SHAPE kind=\"box\">\n  <S>rock</S>\n</SHAPE>\n");
}

TEST(OXml, MisusedHooksAnswerFalse)
{
	COXml unattached;
	EXPECT_FALSE(unattached.xmlPushBegin("A"));

	const std::string path = scratchDir() + "hooks.xml";
	COFile file(path);
	COXml xml;
	ASSERT_TRUE(xml.attachOutput(file, "1.0"));
	// With no node begun, these three hooks have nothing to act on and answer false.
	EXPECT_FALSE(xml.xmlPushEnd());
	EXPECT_FALSE(xml.xmlSetAttrib("a"));
	EXPECT_FALSE(xml.xmlCommentInternal("no node"));
	EXPECT_TRUE(xml.xmlPushBegin("A"));
	// While the start of A is still open, a second begin, a pop and a line break are refused. They
	// change nothing: the final text has A alone, and A can still be ended and popped.
	EXPECT_FALSE(xml.xmlPushBegin("B"));
	EXPECT_FALSE(xml.xmlPop());
	EXPECT_FALSE(xml.xmlNBreakLine());
	EXPECT_TRUE(xml.xmlPushEnd());
	EXPECT_TRUE(xml.xmlCommentInternal("note"));
	EXPECT_TRUE(xml.xmlPop());
	xml.writeDocument();
	// Closed by hand because the file object is still in scope when its content is read.
	file.close();
	const auto bytes = readFile(path);
	EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "<?xml version=\"1.0\"?>\n<A>\n  <!--note-->\n</A>\n");
}

TEST(OXml, NothingIsWrittenWithoutANodeAndNoReadingStreamIsAccepted)
{
	const std::string path = scratchDir() + "empty.xml";
	{
		// Opening creates the file, but a document without a node is not saved when the stream is
		// destroyed, so not even the XML header appears.
		COFile file(path);
		COXml xml;
		EXPECT_TRUE(xml.attachOutput(file, "1.0"));
	}
	EXPECT_TRUE(readFile(path).empty());

	CIFile input(path);
	COXml xml;
	EXPECT_FALSE(xml.attachOutput(input, "1.0"));
}

TEST(OXml, AFailedSaveIsAWriteErrorFromWriteDocumentOnly)
{
	COFile closed; // every write to it fails
	{
		COXml xml;
		// Attaching succeeds although the file was never opened; the failure shows only when the
		// document is saved.
		ASSERT_TRUE(xml.attachOutput(closed, "1.0"));
		// The document needs a node here, or there would be nothing to save and so no write to
		// fail.
		xml.xmlPushNode("ROOT");
		xml.xmlPop();
		EXPECT_THROW(xml.writeDocument(), EWriteError);
	}
	// The destructor writes an unwritten document and keeps its failure to itself.
	EXPECT_NO_THROW({
		COXml xml;
		xml.attachOutput(closed, "1.0");
		xml.xmlPushNode("ROOT");
		xml.xmlPop();
	});
}

TEST(OXml, EightBitAndWideTextReachTheDocument)
{
	// A wide text keeps the low byte of each code unit; 8-bit text that is not UTF-8 is Windows text.
	EXPECT_EQ(document(
	              [](IStream &s)
	              {
		              ucstring wide = u"\u00e9a";
		              // The single byte E9 and the UTF-8 pair C3 A9 mean the same letter, and so
		              // does the wide unit 00E9. All three come out as the reference &#xE9;.
		              std::string windows = "caf\xe9", utf8 = "caf\xc3\xa9";
		              s.xmlPushNode("R");
		              s.serialize(wide, windows, utf8);
		              s.xmlPop();
	              }),
	          "<?xml version=\"1.0\"?>\n<R>\n  <S>&#xE9;a</S>\n  <S>caf&#xE9;</S>\n  <S>caf&#xE9;</S>\n</R>\n");
}

TEST(OXml, CommentsGoInAtOnceAndBytesBecomeABufferOfElements)
{
	EXPECT_EQ(document(
	              [](IStream &s)
	              {
		              uint32 a = 1, b = 2;
		              s.xmlPushNode("A");
		              s.serialize(a);
		              // The text before the comment is still pending: it follows the comment.
		              static_cast<COXml &>(s).xmlCommentInternal("c");
		              s.serialize(b);
		              s.xmlPop();
	              }),
	          "<?xml version=\"1.0\"?>\n<A><!--c-->1 2</A>\n");
	EXPECT_EQ(document(
	              [](IStream &s)
	              {
		              std::vector<uint8> bytes = {7, 8};
		              // A byte vector is not a VECTOR element: its count is written as text, and a
		              // BUFFER element with one ELM per byte follows.
		              s.xmlPushNode("R");
		              s.serialize(bytes);
		              s.xmlPop();
	              }),
	          "<?xml version=\"1.0\"?>\n<R>2<BUFFER><ELM>7</ELM><ELM>8</ELM></BUFFER></R>\n");
}

TEST(OXml, EachWideCodeUnitAbove126IsWarnedOf)
{
	KVTEST::CRecordingDisplayer &warnings = KVTEST::warningsShown();
	document(
	    [](IStream &s)
	    {
		    // Two of the four units are above 126, namely 127 and 233, so two warnings are
		    // expected; 126 itself and the letter a (97) give none.
		    ucstring wide = {126, 127, u'a', 233};
		    s.xmlPushNode("R");
		    s.serialize(wide);
		    s.xmlPop();
	    });
	std::vector<std::string> expected(2, "handle ucstring to utf-8\n");
	EXPECT_EQ(warnings.texts(), expected);
}

TEST(OXml, MisusedHooksAreWarnedOfInTheirOwnWords)
{
	KVTEST::CRecordingDisplayer &warnings = KVTEST::warningsShown();
	COXml unattached;
	unattached.xmlPop();
	COFile file(scratchDir() + "misuse.xml");
	COXml xml;
	ASSERT_TRUE(xml.attachOutput(file, "1.0"));
	xml.xmlCommentInternal("c");
	xml.xmlPushEnd();
	xml.xmlSetAttrib("a");
	// The one correct call in this sequence, so it adds no warning. It leaves A begun but not
	// ended, the state that the next three calls misuse.
	xml.xmlPushBegin("A");
	xml.xmlPushBegin("B");
	xml.xmlPop();
	xml.xmlNBreakLine();
	EXPECT_EQ(warnings.texts(),
	          (std::vector<std::string>{
	              "Output stream has not been setuped.\n",
	              "You must call xmlCommentInternal between xmlPushBegin and xmlPushEnd.\n",
	              "You must call xmlPushBegin before calling xmlPushEnd.\n",
	              "You must call xmlSetAttrib between xmlPushBegin and xmlPushEnd calls.\n",
	              "You must close your xmlPushBegin - xmlPushEnd before calling a new xmlPushBegin.\n",
	              "You must call xmlPop after xmlPushEnd.\n",
	              "You must call xmlNBreakLine after xmlPushEnd.\n",
	          }));
}

TEST(OXml, AReadingStreamFailsItsAssertionInItsOwnWords)
{
	KVTEST::CRecordingDisplayer &asserts = KVTEST::linesShown(AssertLog);
	COFile file(scratchDir() + "reading.xml");
	COXml xml;
	ASSERT_TRUE(xml.attachOutput(file, "1.0"));
	xml.xmlPushNode("A");
	// Switched only after the node is open, so that serialize and xmlPop each run into the
	// direction check: two assertions, two identical lines.
	xml.setReading(true);
	uint32 value = 1;
	xml.serialize(value);
	xml.xmlPop();
	// Back to writing before the stream is destroyed.
	xml.setReading(false);
	KVTEST::expectAssertions(2);
	EXPECT_EQ(asserts.texts(), (std::vector<std::string>{"\"! isReading()\" \n", "\"! isReading()\" \n"}));
}
