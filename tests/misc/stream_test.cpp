/*
 * Pins down the binary form of the stream classes byte by byte. A typical test writes values
 * through a lambda given to written, compares the result with a hex literal, then hands bytes to
 * readBack, which runs a second lambda on a reading stream. The same serialize calls serve both
 * directions, so a reader has to repeat the writer's order exactly. Pointer tests also depend on
 * the class registry, filled before the tests run, and on the number table each stream keeps.
 * Further tests feed wrong counts, classes and versions, and expect an exception instead of a
 * half-read value.
 */
#include "kiv/misc/class_registry.h"
#include "kiv/misc/mem_stream.h"
#include "kiv/misc/stream.h"
#include "kiv/misc/vector.h"
#include "stream_bytes.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <list>
#include <map>
#include <set>

using namespace KVMISC;
using KVTEST::chars;
using KVTEST::operator+;
using KVTEST::fillReading;
using KVTEST::hex;
using KVTEST::written;

namespace
{

// Plain value without a class name or version: two floats, eight bytes in a stream. The defaulted
// comparison is what lets whole vectors and maps of points be compared after reading.
struct CPoint
{
	float X = 0, Y = 0;
	void serialize(IStream &s) { s.serialize(X, Y); }
	bool operator==(const CPoint &) const = default;
};

/// A shape-like class written by name: a version, a label and an optional link to another shape.
class CTestShape : public IStreamable
{
public:
	std::string getClassName() override { return "CTestShape"; }
	void serialize(IStream &s) override
	{
		// The returned version is ignored because there is only one layout. In the expected bytes
		// this is the single 01 that follows the class name.
		s.serializeVersion(1);
		s.serialize(Label);
		// Next goes out as an object number, with name and body following only at the first
		// meeting. This is what lets shapes form chains and cycles.
		s.serializePolyPointer(Next);
	}
	std::string Label;
	CTestShape *Next = nullptr;
};

// The body is the four bytes of Size and nothing else, so in the expected bytes the number
// directly after the class name is Size.
class CTestTexture : public IStreamable
{
public:
	std::string getClassName() override { return "CTestTexture"; }
	void serialize(IStream &s) override { s.serialize(Size); }
	uint32 Size = 0;
};

/// Held by count, as textures and shapes are.
class CTestCounted : public IStreamable, public CRefCount
{
public:
	std::string getClassName() override { return "CTestCounted"; }
	void serialize(IStream &s) override { s.serialize(Size); }
	uint32 Size = 0;
};

/// Registered but not streamable.
class CTestClassable : public IClassable
{
public:
	std::string getClassName() override { return "CTestClassable"; }
};

// Reading a pointer by name needs a factory for that name, so the constructor registers one for
// each test class. The names have to match getClassName exactly, since that is the text the writer
// puts in the stream.
struct CRegistration
{
	CRegistration()
	{
		// Each factory converts to IClassable * while the full type is still known, so the pointer
		// is adjusted correctly even for a class with two bases such as CTestCounted.
		CClassRegistry::registerClass(
		    "CTestShape", [] { return static_cast<IClassable *>(new CTestShape); }, "S");
		CClassRegistry::registerClass(
		    "CTestTexture", [] { return static_cast<IClassable *>(new CTestTexture); }, "T");
		CClassRegistry::registerClass(
		    "CTestClassable", [] { return static_cast<IClassable *>(new CTestClassable); }, "C");
		CClassRegistry::registerClass(
		    "CTestCounted", [] { return static_cast<IClassable *>(new CTestCounted); }, "R");
	}
};
// Constructed during static initialisation, which puts the names in the registry before the first
// test body runs.
const CRegistration Registration;

// Each call builds its own stream, so the position starts at the first byte and the pointer table
// starts empty. Object numbers therefore never carry over from one readBack to the next.
template <class F>
void readBack(const std::vector<uint8> &bytes, F &&reader)
{
	CMemStream stream(true);
	fillReading(stream, bytes);
	reader(stream);
}

/// A stream that knows nothing but raw bytes: the base class's own forms.
class CBareStream : public IStream
{
public:
	// False makes this a writing stream; the reading streams in these tests are made with true.
	CBareStream() : IStream(false) {}
	// Every call appends, so Bytes holds the whole output in call order. Nothing here can supply
	// data, which makes the class fit for writing only.
	void serializeBuffer(uint8 *data, uint32 length) override { Bytes.insert(Bytes.end(), data, data + length); }
	void serializeBit(bool &bit) override { Bytes.push_back(bit ? 1 : 0); }
	std::vector<uint8> Bytes;
};

} // namespace

// Versions 0 to 254 fit in one byte. The byte ff announces a four-byte little-endian number
// instead, so 255 itself must already use the long form: ff, then ff 00 00 00.
TEST(Stream, VersionsAbove254TakeFiveBytes)
{
	const struct
	{
		uint32 version;
		const char *bytes;
	} cases[] = {{0, "00"}, {254, "fe"}, {255, "ff ff000000"}, {256, "ff 00010000"}};
	for (const auto &[version, bytes] : cases)
	{
		EXPECT_EQ(written([&](IStream &s) { s.serializeVersion(version); }), hex(bytes)) << version;
		// The class asks for the same version that was stored, so neither the older nor the newer
		// case applies and the number comes back unchanged.
		readBack(hex(bytes), [&](IStream &s) { EXPECT_EQ(s.serializeVersion(version), version); });
	}
}

TEST(Stream, OlderVersionsReturnToTheClassNewerOnesThrow)
{
	// The class knows version 3 and the stream holds 0. The older number is returned, so that a
	// serialize method can branch on it and read the old layout.
	readBack(hex("00"), [](IStream &s) { EXPECT_EQ(s.serializeVersion(3), 0u); });
	// The long form is read whatever the value it holds.
	readBack(hex("ff 02000000 07"),
	         [](IStream &s)
	         {
		         EXPECT_EQ(s.serializeVersion(3), 2u);
		         // One marker byte and four number bytes have been used. The trailing 07 belongs
		         // to whatever comes next and must stay unread.
		         EXPECT_EQ(s.getPosition(), 5);
	         });
	// A refused version names its reason; the older one only while its switch is on.
	const struct
	{
		const char *bytes;
		bool throwOnOlder;
		const char *reason;
	} refused[] = {
	    {"02", true, "In Stream: : The version in stream is older than the class"},
	    {"04", false, "In Stream: : The version in stream is newer than the class"},
	};
	for (const auto &[bytes, throwOnOlder, reason] : refused)
	{
		// ThrowOnOlder is static and so shared by all streams. It is set for each row and cleared
		// after it, because a value left on would make later reads of older versions throw.
		IStream::ThrowOnOlder = throwOnOlder;
		readBack(hex(bytes),
		         [&](IStream &s)
		         {
			         try
			         {
				         s.serializeVersion(3);
				         ADD_FAILURE() << bytes << " was accepted";
			         }
			         catch (const EStream &e)
			         {
				         EXPECT_STREQ(e.what(), reason);
				         // Only the row for the older version turns the switch on, so throwOnOlder
				         // also says which exception type is expected: EOlderStream for 02, a
				         // different EStream for 04.
				         EXPECT_EQ(dynamic_cast<const EOlderStream *>(&e) != nullptr, throwOnOlder) << bytes;
			         }
		         });
		IStream::ThrowOnOlder = false;
	}
	// With the switch on, the current version itself still passes.
	IStream::ThrowOnOlder = true;
	readBack(hex("03"), [](IStream &s) { EXPECT_EQ(s.serializeVersion(3), 3u); });
	IStream::ThrowOnOlder = false;
}

// Signed values are stored in two's complement, so -2 becomes fe ff ff ff. Floating-point values
// keep their IEEE bits: 1.0f is 3f800000 and appears as 00 00 80 3f.
TEST(Stream, BasicValuesAreTheirLittleEndianBytes)
{
	uint16 u16 = 0x1234;
	sint32 s32 = -2;
	float f = 1.0f;
	double d = -2.0;
	uint64 u64 = 0x0102030405060708ull;
	bool b = true;
	char c = 'A';
	// One call with several arguments writes them in argument order without padding: 2 + 4 + 4 + 8
	// + 8 + 1 + 1 = 28 bytes.
	EXPECT_EQ(written([&](IStream &s) { s.serialize(u16, s32, f, d, u64, b, c); }),
	          hex("3412 feffffff 0000803f 00000000000000c0 0807060504030201 01 41"));
}

// A count of zero is the entire form: no terminator, padding or element follows it, whatever the
// element type.
TEST(Stream, EmptyTextsAndVectorsAreFourZeroBytes)
{
	std::string text;
	ucstring wide;
	std::vector<uint8> bytes;
	std::vector<bool> bits;
	std::vector<float> floats;
	EXPECT_EQ(written([&](IStream &s) { s.serialize(text); }), hex("00000000"));
	EXPECT_EQ(written([&](IStream &s) { s.serialize(wide); }), hex("00000000"));
	EXPECT_EQ(written([&](IStream &s) { s.serialize(bytes); }), hex("00000000"));
	EXPECT_EQ(written([&](IStream &s) { s.serialize(bits); }), hex("00000000"));
	EXPECT_EQ(written([&](IStream &s) { s.serializeVector(floats); }), hex("00000000"));
}

// The length counts characters, not bytes. The wide text has length 2 but occupies four bytes
// after it, two for each character, low byte first.
TEST(Stream, StringsAreALengthAndTheirCharacters)
{
	std::string text = "ab";
	ucstring wide = u"a\u00e9";
	EXPECT_EQ(written([&](IStream &s) { s.serialize(text); }), hex("02000000 6162"));
	EXPECT_EQ(written([&](IStream &s) { s.serialize(wide); }), hex("02000000 6100 e900"));
	// The base class, which moves each character alone, gives the same bytes.
	CBareStream bare;
	bare.serialize(text);
	bare.serialize(wide);
	EXPECT_EQ(bare.Bytes, hex("02000000 6162 02000000 6100 e900"));

	readBack(hex("03000000 78797a"),
	         [](IStream &s)
	         {
		         // The old text shows that reading replaces the string and does not append to it.
		         std::string read = "old";
		         s.serialize(read);
		         EXPECT_EQ(read, "xyz");
	         });
}

TEST(Stream, BoolVectorsPackEightToAByteFromBitZero)
{
	// The count is in bits, here 9. Elements 0 and 7 give 01 + 80 = 81 in the first byte, and
	// element 8 becomes bit 0 of the second byte, 01.
	std::vector<bool> bits = {true, false, false, false, false, false, false, true, true};
	const auto bytes = hex("09000000 81 01");
	EXPECT_EQ(written([&](IStream &s) { s.serialize(bits); }), bytes);
	// Unused high bits are ignored on reading.
	readBack(hex("09000000 81 ff"),
	         [&](IStream &s)
	         {
		         std::vector<bool> read;
		         s.serialize(read);
		         EXPECT_EQ(read, bits);
	         });
}

// The layout is a count and then the elements back to back, which for floats equals their memory
// image on a little-endian machine. Moving them in one block must not change what is stored.
TEST(Stream, VectorsOfPlainValuesMoveAsOneBlockWithTheElementBytes)
{
	std::vector<float> floats = {1.0f, -2.0f, 0.5f};
	const auto expected = hex("03000000 0000803f 000000c0 0000003f");
	EXPECT_EQ(written([&](IStream &s) { s.serializeVector(floats); }), expected);
	// The bare stream uses the base class's own vector form. Equal bytes here mean that data
	// written by either kind of stream can be read by the other.
	CBareStream bare;
	bare.serializeVector(floats);
	EXPECT_EQ(bare.Bytes, expected);
	readBack(expected,
	         [&](IStream &s)
	         {
		         // Starts with one element while three are stored, so the read has to resize the
		         // vector as well as overwrite it.
		         std::vector<float> read = {9.0f};
		         s.serializeVector(read);
		         EXPECT_EQ(read, floats);
	         });
}

TEST(Stream, ContainersNestAndMapsFollowKeyOrder)
{
	std::vector<CPoint> points = {{1, 2}};
	// Every inner vector carries its own count, so the empty one in the middle still takes four
	// zero bytes.
	std::vector<std::vector<uint16>> nested = {{1}, {}, {2, 3}};
	// The list is deliberately unsorted: b must stay before a, whereas the set below is written as
	// 1, 3.
	std::list<std::string> names = {"b", "a"};
	std::set<uint8> keys = {3, 1};
	std::map<std::string, uint8> map;
	// Inserted in reverse to show that the bytes follow the map's key order: aa with 2 is written
	// before zz with 1.
	map["zz"] = 1;
	map["aa"] = 2;
	const auto bytes = written(
	    [&](IStream &s)
	    {
		    s.serializeVector(points);
		    s.serializeVector(nested);
		    s.serializeCont(names);
		    s.serializeCont(keys);
		    s.serializeMap(map);
	    });
	EXPECT_EQ(bytes, hex("01000000 0000803f 00000040") + hex("03000000 01000000 0100 00000000 02000000 0200 0300") +
	                     hex("02000000 01000000 62 01000000 61") + hex("02000000 01 03") +
	                     hex("02000000 02000000 6161 02 02000000 7a7a 01"));

	readBack(bytes,
	         [&](IStream &s)
	         {
		         std::vector<CPoint> p;
		         std::vector<std::vector<uint16>> n;
		         // The stale entries in this list, the set and the map must be gone afterwards; a
		         // read that only inserted would leave them next to the stored ones.
		         std::list<std::string> l = {"stale"};
		         std::set<uint8> k = {9};
		         std::map<std::string, uint8> m = {{"stale", 0}};
		         s.serializeVector(p);
		         s.serializeVector(n);
		         s.serializeCont(l);
		         s.serializeCont(k);
		         s.serializeMap(m);
		         EXPECT_EQ(p, points);
		         EXPECT_EQ(n, nested);
		         EXPECT_EQ(l, names);
		         EXPECT_EQ(k, keys);
		         EXPECT_EQ(m, map);
	         });
}

// An enumeration takes four bytes whatever its declared values. The two check forms differ: a
// number is written as four bare bytes, a text as an ordinary string with its length in front.
TEST(Stream, EnumerationsAreSint32AndTagsAreTheirCharacters)
{
	enum TKind
	{
		First,
		Second = 7
	} kind = Second;
	EXPECT_EQ(written([&](IStream &s) { s.serializeEnum(kind); }), hex("07000000"));
	// S sits in the lowest byte, so little-endian order puts the letters into the stream in
	// reading order, SHAP.
	const uint32 shap = 'S' | 'H' << 8 | 'A' << 16 | uint32('P') << 24;
	EXPECT_EQ(written([&](IStream &s) { s.serializeCheck(shap); }), chars("SHAP"));
	EXPECT_EQ(written([](IStream &s) { s.serializeCheck("BANK"); }), hex("04000000") + chars("BANK"));
}

TEST(Stream, ADifferentCheckThrowsAfterItsOwnBytes)
{
	const uint32 shap = 'S' | 'H' << 8 | 'A' << 16 | uint32('P') << 24;
	CMemStream stream(true);
	// The extra 01 makes the position check meaningful: the stream stops after the four tag bytes,
	// not merely at the end of its data.
	fillReading(stream, chars("SHAQ") + hex("01"));
	EXPECT_THROW(stream.serializeCheck(shap), EInvalidDataStream);
	EXPECT_EQ(stream.getPosition(), 4);

	readBack(hex("04000000") + chars("BANK"), [](IStream &s) { EXPECT_NO_THROW(s.serializeCheck("BANK")); });
	readBack(hex("04000000") + chars("BANC"),
	         [](IStream &s) { EXPECT_THROW(s.serializeCheck("BANK"), EInvalidDataStream); });
	// A shorter text that agrees in every character it has is refused too; the comparison covers
	// the length.
	readBack(hex("03000000") + chars("BAN"),
	         [](IStream &s) { EXPECT_THROW(s.serializeCheck("BANK"), EInvalidDataStream); });
}

// An object gets its number before its body is written. The body of 1 therefore contains the whole
// of object 2, whose Next finds 1 already numbered and writes only the number. The later pointer
// to second is again just 2, and null is 0. Numbers take eight bytes.
TEST(Stream, PolymorphicPointersAreNumberedFromOneAndWrittenOnce)
{
	CTestShape second;
	second.Label = "b";
	CTestShape first;
	first.Label = "a";
	first.Next = &second;
	second.Next = &first; // a cycle: met again while its own body is written
	CTestShape *root = &first;
	CTestShape *again = &second;
	CTestShape *null = nullptr;
	const auto bytes = written(
	    [&](IStream &s)
	    {
		    s.serializePolyPointer(root);
		    s.serializePolyPointer(again);
		    s.serializePolyPointer(null);
	    });
	const auto name = hex("0a000000") + chars("CTestShape");
	EXPECT_EQ(bytes, hex("0100000000000000") + name + hex("01 01000000 61") + hex("0200000000000000") + name +
	                     hex("01 01000000 62") + hex("0100000000000000") + hex("0200000000000000") +
	                     hex("0000000000000000"));

	readBack(bytes,
	         [](IStream &s)
	         {
		         // n starts as a non-null value so that the last check shows the stored 0 being
		         // written into it. It is never dereferenced.
		         CTestShape *a = nullptr, *b = nullptr, *n = reinterpret_cast<CTestShape *>(1);
		         s.serializePolyPointer(a);
		         s.serializePolyPointer(b);
		         s.serializePolyPointer(n);
		         ASSERT_NE(a, nullptr);
		         EXPECT_EQ(a->Label, "a");
		         // While b is read, its Next names object 1, whose own body is not finished yet.
		         // This works only if an object enters the table before its body is read.
		         EXPECT_EQ(a->Next, b);
		         ASSERT_NE(b, nullptr);
		         EXPECT_EQ(b->Next, a);
		         EXPECT_EQ(n, nullptr);
		         // The caller owns what was read. CTestShape does not delete Next, so both objects
		         // of the cycle are deleted here, once each.
		         delete a;
		         delete b;
	         });
}

// The writer counts from one, but to a reader the number is only a key: the first occurrence
// brings a name and body, and a repeat gives the same object. Here the key is deadbeef, stored low
// byte first.
TEST(Stream, ReadersAcceptAnyObjectNumber)
{
	const auto bytes =
	    hex("efbeadde00000000 0c000000") + chars("CTestTexture") + hex("05000000") + hex("efbeadde00000000");
	readBack(bytes,
	         [](IStream &s)
	         {
		         CTestTexture *a = nullptr, *b = nullptr;
		         s.serializePolyPointer(a);
		         s.serializePolyPointer(b);
		         ASSERT_NE(a, nullptr);
		         EXPECT_EQ(a->Size, 5u);
		         EXPECT_EQ(a, b);
		         delete a;
	         });
}

// The name in the stream chooses the class to create, so it can disagree with the type of the
// pointer being read. The pointer must then end as null and not keep its earlier value or a
// texture seen as a shape.
TEST(Stream, APolymorphicObjectOfTheWrongClassLeavesTheMemberNull)
{
	const auto texture = hex("0100000000000000 0c000000") + chars("CTestTexture") + hex("05000000");
	readBack(texture,
	         [](IStream &s)
	         {
		         CTestShape *shape = reinterpret_cast<CTestShape *>(1);
		         EXPECT_THROW(s.serializePolyPointer(shape), EInvalidDataStream);
		         EXPECT_EQ(shape, nullptr);
	         });

	// The same number met again, this time where a shape is expected.
	readBack(texture + hex("0100000000000000"),
	         [](IStream &s)
	         {
		         CTestTexture *first = nullptr;
		         s.serializePolyPointer(first);
		         CTestShape *shape = reinterpret_cast<CTestShape *>(1);
		         // No name follows a repeated number, so the class check has to be made on the
		         // object found in the table.
		         EXPECT_THROW(s.serializePolyPointer(shape), EInvalidDataStream);
		         EXPECT_EQ(shape, nullptr);
		         // The failed second read does not affect the first pointer, which still owns the
		         // texture.
		         delete first;
	         });
}

// The plain form writes no class name. Here it adds just the number 1, because the form by name
// has already put the object in the table; with separate tables the body would appear twice.
TEST(Stream, BothPointerFormsShareOneTable)
{
	CTestTexture texture;
	texture.Size = 9;
	CTestTexture *byName = &texture, *plain = &texture;
	const auto bytes = written(
	    [&](IStream &s)
	    {
		    s.serializePolyPointer(byName);
		    s.serializePtr(plain);
	    });
	EXPECT_EQ(bytes, hex("0100000000000000 0c000000") + chars("CTestTexture") + hex("09000000 0100000000000000"));
	readBack(bytes,
	         [](IStream &s)
	         {
		         CTestTexture *a = nullptr, *b = nullptr;
		         s.serializePolyPointer(a);
		         s.serializePtr(b);
		         ASSERT_NE(a, nullptr);
		         EXPECT_EQ(a, b);
		         EXPECT_EQ(a->Size, 9u);
		         delete a;
	         });
}

TEST(Stream, ACountedObjectLetGoDuringTheReadIsNotReachedAgain)
{
	// Number 1 is met, then named again by either pointer form: once while it is held, once after its only holder
	// let it go.
	const auto bytes = hex("0100000000000000 0c000000") + chars("CTestCounted") + hex("09000000 0100000000000000");
	// Both pointer forms look numbers up in the same table, so each has to notice that the object
	// is gone.
	const std::function<void(IStream &, CTestCounted *&)> again[] = {
	    [](IStream &s, CTestCounted *&p) { s.serializePolyPointer(p); },
	    [](IStream &s, CTestCounted *&p) { s.serializePtr(p); },
	};
	for (const auto &read : again)
	{
		readBack(bytes,
		         [&](IStream &s)
		         {
			         CTestCounted *first = nullptr;
			         s.serializePolyPointer(first);
			         // The holder keeps the count above zero until the end of the lambda, so the
			         // second read finds a living object. It also frees the object, which is why
			         // no delete follows.
			         CCountedPtr<CTestCounted> holder = first;
			         CTestCounted *second = nullptr;
			         read(s, second);
			         EXPECT_EQ(second, first);
		         });
		readBack(bytes,
		         [&](IStream &s)
		         {
			         CTestCounted *first = nullptr;
			         s.serializePolyPointer(first);
			         {
				         // The count rises to one and falls back to zero at the closing brace,
				         // which destroys the object while its number has already been met in the
				         // stream. From here on first must not be used.
				         CCountedPtr<CTestCounted> holder = first;
			         }
			         CTestCounted *second = reinterpret_cast<CTestCounted *>(1);
			         // Returning the old address would hand out a dangling pointer, so the
			         // repeated number is refused and second is set to null.
			         EXPECT_THROW(read(s, second), EInvalidDataStream);
			         EXPECT_EQ(second, nullptr);
		         });
	}
}

// The first name differs from a registered one only in the case of one letter. The second is
// registered, but its object is no IStreamable and has no body to read. Both end in the same
// exception.
TEST(Stream, AnUnknownOrUnstreamableClassIsUnregistered)
{
	for (const char *name : {"CTestshape", "CTestClassable"})
	{
		const std::string text = name;
		// The length is built by hand as one byte and three zeros, which is right for names
		// shorter than 256 characters; these have 10 and 14.
		readBack(hex("0100000000000000") + std::vector<uint8>{uint8(text.size()), 0, 0, 0} + chars(text),
		         [&](IStream &s)
		         {
			         IStreamable *object = reinterpret_cast<IStreamable *>(1);
			         EXPECT_THROW(s.serializePolyPointer(object), EUnregisteredClass) << name;
			         EXPECT_EQ(object, nullptr);
		         });
	}
}

// The plain form needs no registry because the pointer's type says what to create, so even a class
// local to the test can be read.
TEST(Stream, PlainPointersShareOneObjectAndCheckItsClass)
{
	struct CNode
	{
		uint8 Value = 0;
		CNode *Next = nullptr;
		void serialize(IStream &s)
		{
			s.serialize(Value);
			s.serializePtr(Next);
		}
	};
	CNode tail{2, nullptr};
	CNode head{1, &tail};
	CNode *a = &head, *b = &tail;
	const auto bytes = written(
	    [&](IStream &s)
	    {
		    s.serializePtr(a);
		    s.serializePtr(b);
	    });
	// The head is number 1 with value 01; its Next brings in the tail as number 2 with value 02
	// and a null Next. The second pointer then adds only the number 2.
	EXPECT_EQ(bytes, hex("0100000000000000 01 0200000000000000 02 0000000000000000 0200000000000000"));
	readBack(bytes,
	         [](IStream &s)
	         {
		         CNode *x = nullptr, *y = nullptr;
		         s.serializePtr(x);
		         s.serializePtr(y);
		         ASSERT_NE(x, nullptr);
		         EXPECT_EQ(x->Next, y);
		         EXPECT_EQ(y->Value, 2);
		         // CNode does not delete Next, so head and tail are freed separately even though
		         // one points to the other.
		         delete x;
		         delete y;
	         });

	// A damaged image that names the node's number where a point is expected.
	readBack(hex("0700000000000000 01 0000000000000000 0700000000000000"),
	         [](IStream &s)
	         {
		         CNode *node = nullptr;
		         s.serializePtr(node);
		         CPoint *point = reinterpret_cast<CPoint *>(1);
		         // Number 7 was entered as a CNode. The stream carries no class name for plain
		         // pointers, so only the type remembered in the table can reveal the mismatch.
		         EXPECT_THROW(s.serializePtr(point), EInvalidDataStream);
		         EXPECT_EQ(point, nullptr);
		         delete node;
	         });
}

TEST(Stream, BadCountsAndLengthsAreInvalidData)
{
	const char *cases[] = {
	    "ffffffff",      // a negative length
	    "40420f00",      // 1000000 characters
	    "ffffff7f 61",   // far more than the data holds
	    "11000000 6162", // a few more
	};
	// Each count goes through every form that starts with one. A count that cannot be met must
	// give EInvalidDataStream, not a huge allocation or another kind of exception.
	for (const char *bytes : cases)
	{
		readBack(hex(bytes),
		         [&](IStream &s)
		         {
			         std::string t;
			         EXPECT_THROW(s.serialize(t), EInvalidDataStream) << bytes;
		         });
		readBack(hex(bytes),
		         [&](IStream &s)
		         {
			         ucstring t;
			         EXPECT_THROW(s.serialize(t), EInvalidDataStream) << bytes;
		         });
		readBack(hex(bytes),
		         [&](IStream &s)
		         {
			         std::vector<uint8> v;
			         EXPECT_THROW(s.serialize(v), EInvalidDataStream) << bytes;
		         });
		readBack(hex(bytes),
		         [&](IStream &s)
		         {
			         std::vector<bool> v;
			         // Bits are counted one by one, so 17 is the smallest count that fails with
			         // two bytes of data: 16 bits would fit, the 17th needs a third byte.
			         EXPECT_THROW(s.serialize(v), EInvalidDataStream) << bytes;
		         });
		readBack(hex(bytes),
		         [&](IStream &s)
		         {
			         std::vector<uint64> v;
			         EXPECT_THROW(s.serializeVector(v), EInvalidDataStream) << bytes;
		         });
		readBack(hex(bytes),
		         [&](IStream &s)
		         {
			         std::vector<std::string> v;
			         // The size of a string is not known beforehand, but each takes at least the
			         // four bytes of its own length, so 17 of them cannot come from two bytes.
			         EXPECT_THROW(s.serializeVector(v), EInvalidDataStream) << bytes;
		         });
		readBack(hex(bytes),
		         [&](IStream &s)
		         {
			         std::vector<CTestShape *> v;
			         EXPECT_THROW(s.serializePolyPointerVector(v), EInvalidDataStream) << bytes;
		         });
		readBack(hex(bytes),
		         [&](IStream &s)
		         {
			         std::map<uint32, CPoint> m;
			         EXPECT_THROW(s.serializeMap(m), EInvalidDataStream) << bytes;
		         });
	}
	// 999999 characters are still a string.
	std::string longest(999999, 'x');
	// Here all the characters really follow the count, so the read succeeds and shows the largest
	// accepted length from the valid side.
	readBack(written([&](IStream &s) { s.serialize(longest); }),
	         [&](IStream &s)
	         {
		         std::string read;
		         s.serialize(read);
		         EXPECT_EQ(read, longest);
	         });
}

TEST(Stream, ASizedBufferLongerThanTheCallersIsRefused)
{
	uint8 data[4] = {1, 2, 3, 4};
	EXPECT_EQ(written([&](IStream &s) { s.serializeSizedBuffer(data, 4); }), hex("04000000 01020304"));
	readBack(hex("03000000 090807"),
	         [](IStream &s)
	         {
		         uint8 room[4] = {0, 0, 0, 0xaa};
		         // The 4 is the room available, not the length expected. Three stored bytes are
		         // accepted, and the last byte keeps its aa because nothing beyond the stored
		         // length is written.
		         s.serializeSizedBuffer(room, 4);
		         EXPECT_EQ(room[2], 7);
		         EXPECT_EQ(room[3], 0xaa);
	         });
	readBack(hex("05000000 0102030405"),
	         [](IStream &s)
	         {
		         // The array is larger than the room of 4 that is announced, so a fifth byte
		         // written by mistake would land in guard[4], where the check sees it, and not
		         // outside the array.
		         uint8 guard[8] = {};
		         EXPECT_THROW(s.serializeSizedBuffer(guard, 4), EInvalidDataStream);
		         EXPECT_EQ(guard[4], 0);
	         });
}

TEST(Stream, StreamsThatCannotSeekSaySo)
{
	CBareStream bare;
	EXPECT_THROW(bare.seek(0, IStream::begin), ESeekNotSupported);
	EXPECT_THROW(bare.getPosition(), ESeekNotSupported);
	EXPECT_EQ(bare.getName(), "");
	// The XML node call answers true on a stream without XML and, as the next check shows, writes
	// nothing.
	EXPECT_TRUE(bare.xmlPushNode("ANY"));
	EXPECT_TRUE(bare.Bytes.empty());
}

// Without the reset the second write would be the eight bytes of number 1 alone. After it the
// object counts as new and is written again with number, name and body.
TEST(Stream, ResettingThePointerTableRestartsTheNumbers)
{
	CTestTexture texture;
	CTestTexture *p = &texture;
	const auto bytes = written(
	    [&](IStream &s)
	    {
		    s.serializePolyPointer(p);
		    s.resetPointerTable();
		    s.serializePolyPointer(p);
	    });
	const auto once = hex("0100000000000000 0c000000") + chars("CTestTexture") + hex("00000000");
	EXPECT_EQ(bytes, once + once);
}

TEST(Stream, DamagedStreamsOfEveryFormEndInAStreamException)
{
	CTestShape last;
	last.Label = "tail";
	CTestShape first;
	first.Label = "head";
	first.Next = &last;
	// The second shape is reached twice, through Next of the first and directly, and a null
	// follows. One vector thus covers a new object, a repeated one and no object.
	std::vector<CTestShape *> shapes = {&first, &last, nullptr};
	std::vector<float> floats = {1, 2, 3};
	std::map<std::string, std::vector<CPoint>> tracks = {{"pos", {{1, 2}, {3, 4}}}, {"rot", {}}};
	std::vector<bool> bits = {true, false, true};
	ucstring wide = u"w";
	const auto bytes = written(
	    [&](IStream &s)
	    {
		    s.serializeCheck("HEAD");
		    // 300 is above 254, so the five-byte version form is among the data that gets damaged.
		    s.serializeVersion(300);
		    s.serializePolyPointerVector(shapes);
		    s.serializeVector(floats);
		    s.serializeMap(tracks);
		    s.serialize(bits, wide);
	    });
	KVTEST::expectDamagedDataFails(bytes,
	                               [](IStream &s)
	                               {
		                               std::vector<CTestShape *> readShapes;
		                               std::vector<float> readFloats;
		                               std::map<std::string, std::vector<CPoint>> readTracks;
		                               std::vector<bool> readBits;
		                               ucstring readWide;
		                               struct COwned
		                               {
			                               // A reference to the vector being read, so the
			                               // destructor sees whatever was read before an
			                               // exception. The guard is declared after readShapes and
			                               // is therefore destroyed before it.
			                               std::vector<CTestShape *> &Shapes;
			                               ~COwned()
			                               {
				                               // Objects read belong to the pointers they were read into, shared ones
				                               // once.
				                               std::set<CTestShape *> all;
				                               // Follows each chain until it ends or reaches a
				                               // shape already in the set. That stop also ends the
				                               // walk when damaged numbers have linked the shapes
				                               // into a cycle.
				                               for (CTestShape *shape : Shapes)
					                               for (CTestShape *at = shape; at && all.insert(at).second;
					                                    at = at->Next)
					                               {
					                               }
				                               // Deletion waits until all the shapes are collected,
				                               // since the walk above reads Next from shapes that
				                               // would otherwise already be freed.
				                               for (CTestShape *shape : all)
					                               delete shape;
			                               }
		                               } owned{readShapes};
		                               s.serializeCheck("HEAD");
		                               // A damaged version may be a smaller number, which is
		                               // returned without an exception. The reader then reports
		                               // false and stops, as a class that does not know that
		                               // layout would.
		                               if (s.serializeVersion(300) != 300)
			                               return false;
		                               // From here the calls repeat the writer's order. Reaching
		                               // the end means that every value was accepted, which is
		                               // reported as true.
		                               s.serializePolyPointerVector(readShapes);
		                               s.serializeVector(readFloats);
		                               s.serializeMap(readTracks);
		                               s.serialize(readBits, readWide);
		                               return true;
	                               });
}
