/*
 * Checks how particle attribute makers are stored as bytes: records are built field by field, read
 * into makers created by class name, and compared with what the makers write back. One list of
 * sample records feeds both the round-trip test and the test of damaged data. Further tests feed
 * in counts that cannot be met, versions that are too new, older layouts and records cut short,
 * and the last one compares freshly made makers with their expected defaults. Creating a maker by
 * name registers the classes first, so those tests need no set-up of their own.
 */
#include "kiv/3d/particle/ps_attrib_makers.h"

#include "kiv/3d/register_3d.h"
#include "kiv/misc/class_registry.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace KV3D;
using namespace KVTEST;

namespace
{

// Appends four bytes in the order R, G, B, A and returns the same buffer, so nested calls write
// from the inside out: rgba(rgba(b, black), white) stores black, then white. The buffer must be a
// named object or the result of a chained call, because a bare temporary does not bind to the
// reference.
CBytes &rgba(CBytes &b, CRGBA c)
{
	return b.u8(c.R).u8(c.G).u8(c.B).u8(c.A);
}

// Appends 24 bytes, the three floats of X and then those of Y. It nests from the inside out like
// rgba.
CBytes &basis(CBytes &b, const CPlaneBasis &p)
{
	return b.f32(p.X.x).f32(p.X.y).f32(p.X.z).f32(p.Y.x).f32(p.Y.y).f32(p.Y.z);
}

/// The head of every input-driven maker: its version 2, the base part and the functor's version 1.
CBytes inputHead(float cycles = 1.f)
{
	CBytes b;
	// Seven bytes: 1 + 1 + 4 + 1. The functor's own values follow, then the input kind as 4 bytes,
	// a 4-byte index if that kind is the user parameter, and the clamp byte.
	b.u8(2).u8(1).f32(cycles).u8(1);
	return b;
}

// Runs the registration on each call, so that function has to bear being repeated. The caller owns
// the result, which is null if the object made is not an attribute maker.
std::unique_ptr<CPSAttribMakerBase> create(const std::string &name)
{
	register3dStreamableClasses();
	return std::unique_ptr<CPSAttribMakerBase>(dynamic_cast<CPSAttribMakerBase *>(CClassRegistry::createObject(name)));
}

/// The maker as a polymorphic pointer stores it: a first meeting, then its body.
std::vector<uint8> asPointer(const std::string &name, const std::vector<uint8> &body)
{
	// The id 100 must differ from the ids 1 and 2 used inside the bodies. An id that was met
	// before stands for the earlier object and carries no name or body, so a clash would make a
	// nested maker read as a reference to the outer one.
	return CBytes().u64(100).str(name).bytes(body).Data;
}

// Tries the value types one after another, since the question can only be put to the typed maker.
// The fold runs the lambda once for each type, a failed cast leaves the flag alone, and the answer
// stays false if no type matches.
template <class... T>
bool needsEventsAs(CPSAttribMakerBase &m)
{
	bool events = false;
	(
	    [&]
	    {
		    if (auto *typed = dynamic_cast<CPSAttribMaker<T> *>(&m))
			    events = typed->needsElementEvents();
	    }(),
	    ...);
	return events;
}

bool needsElementEvents(CPSAttribMakerBase &m)
{
	return needsEventsAs<float, sint32, uint32, CRGBA, CPlaneBasis>(m);
}

// One sample record with the class that reads it. The bytes are the body alone; asPointer adds the
// id and class name where a test reads through a pointer.
struct CStreamCase
{
	std::string Name;
	std::vector<uint8> Bytes;
	// Looks at the maker after reading. It may be empty, so test it before calling it.
	std::function<void(CPSAttribMakerBase &)> Check;
};

// Casts by reference, so a maker of another value type throws std::bad_cast and fails the test
// instead of giving a null pointer.
template <class T>
CPSAttribMaker<T> &as(CPSAttribMakerBase &m)
{
	return dynamic_cast<CPSAttribMaker<T> &>(m);
}

// Each record here must come back byte for byte when written, so older layouts belong in the test
// of older records. The list is built anew on each call, and a new entry joins both the round-trip
// and the damage test.
std::vector<CStreamCase> streamCases()
{
	const CRGBA black(0, 0, 0, 255), white(255, 255, 255, 255);
	const CPlaneBasis bi(CVector::I), bj(CVector::J);
	std::vector<CStreamCase> cases;
	// Halfway from 2 to -3 is 2 - 2.5 = -0.5. The input kind 5 is the user parameter, so the index
	// 2 follows it before the clamp byte.
	cases.push_back({"CPSFloatBlender", inputHead(2.5f).f32(2.f).f32(-3.f).u32(5).u32(2).u8(1).Data,
	                 [](CPSAttribMakerBase &m)
	                 {
		                 auto &f = as<float>(m);
		                 EXPECT_EQ(f.getCycleCount(), 2.5f);
		                 EXPECT_FLOAT_EQ(f.valueAt(0.5f), -0.5f);
		                 EXPECT_EQ(f.currentInput().Kind, InputUserParam);
		                 EXPECT_EQ(f.currentInput().UserParamIndex, 2u);
		                 EXPECT_TRUE(f.clampingEnabled());
	                 }});
	// The signed blender from 0 to 10 over the age: 20 bytes.
	cases.push_back({"CPSIntBlender", CBytes().u8(2).u8(1).u32(0x3F800000).u8(1).u32(0).u32(10).u32(0).u8(0).Data,
	                 [](CPSAttribMakerBase &m) { EXPECT_EQ(as<sint32>(m).valueAt(0.5f), 5); }});
	// 4000000000 lies above 2^31 - 1, so it would turn negative if handled as signed. The range
	// also falls, which puts the maximum at the first value.
	cases.push_back({"CPSUIntBlender", inputHead().u32(4000000000u).u32(1).u32(0).u8(0).Data,
	                 [](CPSAttribMakerBase &m) { EXPECT_EQ(as<uint32>(m).maxValue(), 4000000000u); }});
	{
		CBytes b = inputHead();
		rgba(rgba(b, black), white).u32(3).u8(0);
		cases.push_back({"CPSColorBlender", b.Data, [](CPSAttribMakerBase &m) {
			                 // Halfway between 0 and 255 is 127.5, and the fraction is dropped.
			                 // Alpha is 255 at both ends and stays there.
			                 EXPECT_EQ(as<CRGBA>(m).valueAt(0.5f), CRGBA(127, 127, 127, 255));
		                 }});
	}
	{
		CBytes b = inputHead();
		// A falling channel does reach its last value: at 255/256 of the way from 255 to 0 about
		// 0.996 is left, which is cut to 0.
		rgba(rgba(b, white), black).u32(0).u8(0);
		cases.push_back({"CPSColorBlenderExact", b.Data,
		                 [](CPSAttribMakerBase &m) { EXPECT_EQ(as<CRGBA>(m).valueAt(1.f), CRGBA(0, 0, 0, 255)); }});
	}
	{
		// The sampled blend keeps both stored colours exactly: its last sample is the last colour.
		CBytes b = inputHead();
		rgba(rgba(b, CRGBA(10, 20, 30, 40)), CRGBA(200, 100, 50, 0)).u32(0).u8(0);
		cases.push_back({"CPSColorBlender", b.Data,
		                 [](CPSAttribMakerBase &m)
		                 {
			                 EXPECT_EQ(as<CRGBA>(m).valueAt(0.f), CRGBA(10, 20, 30, 40));
			                 EXPECT_EQ(as<CRGBA>(m).valueAt(1.f), CRGBA(200, 100, 50, 0));
		                 }});
	}
	{
		// The exact blend stops at 255/256 of the way: a rising channel ends one below its last value.
		CBytes b = inputHead();
		rgba(rgba(b, black), white).u32(0).u8(0);
		cases.push_back({"CPSColorBlenderExact", b.Data, [](CPSAttribMakerBase &m) {
			                 // 255 * 255 / 256 is about 254.004, which is cut to 254. Alpha has
			                 // equal ends, so it keeps its 255.
			                 EXPECT_EQ(as<CRGBA>(m).valueAt(1.f), CRGBA(254, 254, 254, 255));
		                 }});
	}
	{
		CBytes b = inputHead();
		basis(basis(b, bi), bj).u32(0).u8(0);
		cases.push_back({"CPSPlaneBasisBlender", b.Data,
		                 [bj](CPSAttribMakerBase &m) { EXPECT_EQ(as<CPlaneBasis>(m).valueAt(1.f), bj); }});
	}
	// Gradients store the number of stages between two keys, then the number of keys, then the
	// keys. The middle of 16 stages from 0.1 to 1 is 0.1 + 0.9 / 2 = 0.55.
	cases.push_back({"CPSFloatGradient", inputHead().u32(16).u32(2).f32(0.1f).f32(1.f).u32(0).u8(0).Data,
	                 [](CPSAttribMakerBase &m) { EXPECT_FLOAT_EQ(as<float>(m).valueAt(0.5f), 0.55f); }});
	// Two stages between -3 and 0 give the table -3, -1, 0: the middle entry of -1.5 is cut
	// towards zero, not rounded down to -2.
	cases.push_back({"CPSIntGradient", inputHead().u32(2).u32(2).u32(uint32(-3)).u32(0).u32(1).u8(1).Data,
	                 [](CPSAttribMakerBase &m)
	                 {
		                 EXPECT_EQ(as<sint32>(m).valueAt(0.5f), -1);
		                 EXPECT_EQ(as<sint32>(m).currentInput().Kind, InputPosition);
	                 }});
	// 0.99 of ten stages is 9.9, which picks entry 9. The value comes from that entry without
	// blending towards 10.
	cases.push_back({"CPSUIntGradient", inputHead().u32(10).u32(2).u32(0).u32(10).u32(0).u8(0).Data,
	                 [](CPSAttribMakerBase &m) { EXPECT_EQ(as<uint32>(m).valueAt(0.99f), 9u); }});
	{
		CBytes b = inputHead();
		rgba(rgba(b.u32(64).u32(2), black), white).u32(0).u8(0);
		cases.push_back({"CPSColorGradient", b.Data, [](CPSAttribMakerBase &m) {
			                 EXPECT_EQ(as<CRGBA>(m).valueAt(0.5f), CRGBA(127, 127, 127, 255));
		                 }});
	}
	{
		// The default basis gradient: 68 bytes.
		CBytes b = inputHead();
		basis(basis(b.u32(16).u32(2), bi), bj).u32(0).u8(0);
		EXPECT_EQ(b.Data.size(), 68u);
		cases.push_back({"CPSPlaneBasisGradient", b.Data,
		                 [bj](CPSAttribMakerBase &m) { EXPECT_EQ(as<CPlaneBasis>(m).valueAt(1.f), bj); }});
	}
	// Both points of the curve have the value 0.5, so it is flat and can be compared exactly
	// between its points.
	cases.push_back({"CPSFloatCurve",
	                 inputHead().u32(128).u8(1).u32(2).f32(0).f32(0.5f).f32(1).f32(0.5f).u32(0).u8(0).Data,
	                 [](CPSAttribMakerBase &m) { EXPECT_EQ(as<float>(m).valueAt(0.7f), 0.5f); }});
	// The default spinner: 28 bytes.
	cases.push_back({"CPSBasisSpinner", inputHead().f32(0).f32(0).f32(1).u32(16).u32(0).u8(0).Data,
	                 [](CPSAttribMakerBase &m) { EXPECT_NEAR(as<CPlaneBasis>(m).valueAt(0.25f).X.y, 1.f, 1e-6f); }});
	{
		// A memory with its scheme, three stored values of a capacity of 100, and a default of 7.
		CBytes b;
		b.u8(1).u8(1).f32(1.f).u64(1).str("CPSUIntBlender").bytes(inputHead().u32(0).u32(10).u32(0).u8(0).Data);
		// After the version 3 come the capacity, the number of stored values, the capacity again,
		// the values and the default. Indices 0 to 2 give 4, 5 and 6; index 3 is past the stored
		// values and gives the default 7.
		b.u8(3).u32(100).u32(3).u32(100).u32(4).u32(5).u32(6).u32(7);
		cases.push_back({"CPSUIntMemory", b.Data,
		                 [](CPSAttribMakerBase &m)
		                 {
			                 auto &u = as<uint32>(m);
			                 EXPECT_EQ(u.valueFor(nullptr, 2), 6u);
			                 EXPECT_EQ(u.valueFor(nullptr, 3), 7u);
			                 EXPECT_TRUE(u.needsElementEvents());
		                 }});
	}
	{
		// A float memory of cycle count 0.5 over a blender from 1 to 2: the values 1.5 and -2 of a capacity of 10,
		// and a default of 0.25.
		CBytes b;
		// The memory and its scheme each hold a cycle count, 0.5 and 1 here, so that a mix-up of
		// the two would show.
		b.u8(1).u8(1).f32(0.5f).u64(1).str("CPSFloatBlender").bytes(inputHead().f32(1).f32(2).u32(0).u8(0).Data);
		b.u8(3).u32(10).u32(2).u32(10).f32(1.5f).f32(-2.f).f32(0.25f);
		cases.push_back({"CPSFloatMemory", b.Data,
		                 [](CPSAttribMakerBase &m)
		                 {
			                 auto &memory = dynamic_cast<CPSFloatMemory &>(m);
			                 EXPECT_EQ(memory.getCycleCount(), 0.5f);
			                 EXPECT_EQ(memory.valueFor(nullptr, 0), 1.5f);
			                 EXPECT_EQ(memory.valueFor(nullptr, 1), -2.f);
			                 EXPECT_EQ(memory.getDefaultValue(), 0.25f);
			                 // A failed assertion here leaves only this lambda, which keeps the
			                 // next line from using a null scheme.
			                 ASSERT_NE(memory.getScheme(), nullptr);
			                 EXPECT_EQ(memory.getScheme()->valueAt(1.f), 2.f);
		                 }});
	}
	{
		// A signed memory: the values -5 and 2^31 - 1, and a default of -7, as 4-byte integers.
		CBytes b;
		b.u8(1).u8(1).f32(1.f).u64(1).str("CPSIntBlender").bytes(inputHead().u32(0).u32(10).u32(0).u8(0).Data);
		// 2^31 - 1 has no exact float form, so this value would also reveal a detour through
		// floating point.
		b.u8(3).u32(4).u32(2).u32(4).u32(uint32(-5)).u32(0x7fffffff).u32(uint32(-7));
		cases.push_back({"CPSIntMemory", b.Data,
		                 [](CPSAttribMakerBase &m)
		                 {
			                 auto &memory = dynamic_cast<CPSIntMemory &>(m);
			                 EXPECT_EQ(memory.valueFor(nullptr, 0), -5);
			                 EXPECT_EQ(memory.valueFor(nullptr, 1), 0x7fffffff);
			                 EXPECT_EQ(memory.getDefaultValue(), -7);
		                 }});
	}
	{
		CBytes b;
		// The pointer id 0 is a null scheme, and no class name or body follows it.
		b.u8(1).u8(1).f32(1.f).u64(0).u8(3).u32(4).u32(2).u32(4);
		rgba(rgba(rgba(b, CRGBA(1, 2, 3, 4)), CRGBA(5, 6, 7, 8)), CRGBA(9, 9, 9, 9));
		cases.push_back({"CPSColorMemory", b.Data, [](CPSAttribMakerBase &m) {
			                 EXPECT_EQ(as<CRGBA>(m).valueFor(nullptr, 1), CRGBA(5, 6, 7, 8));
		                 }});
	}
	{
		CBytes b;
		b.u8(1).u8(1).f32(1.f).u64(0).u8(3).u32(1).u32(1).u32(1);
		// The stored value and the default differ, so reading them in the wrong order would fail
		// the check.
		basis(basis(b, bj), bi);
		cases.push_back({"CPSPlaneBasisMemory", b.Data,
		                 [bj](CPSAttribMakerBase &m) { EXPECT_EQ(as<CPlaneBasis>(m).valueFor(nullptr, 0), bj); }});
	}
	{
		CBytes b;
		// An operator record is its version, the operator, the two arguments as pointers, the size
		// and the capacity. The arguments need different ids, because a repeated id means the same
		// object. No cycle count is stored, so the 1 checked below does not come from the record.
		b.u8(1).u32(OpMultiply).u64(1).str("CPSFloatBlender").bytes(inputHead().f32(2).f32(2).u32(0).u8(0).Data);
		b.u64(2).str("CPSFloatBlender").bytes(inputHead().f32(3).f32(3).u32(0).u8(0).Data).u32(4).u32(8);
		cases.push_back({"CPSFloatBinOp", b.Data,
		                 [](CPSAttribMakerBase &m)
		                 {
			                 auto &op = dynamic_cast<CPSFloatBinOp &>(m);
			                 EXPECT_EQ(op.getSize(), 4u);
			                 EXPECT_EQ(op.getCapacity(), 8u);
			                 EXPECT_EQ(op.getCycleCount(), 1.f);
		                 }});
	}
	{
		CBytes b;
		// The body of this maker is its version byte alone, so each argument is just an id, a name
		// and a 1.
		b.u8(1).u32(OpUseArg1).u64(1).str("CPSPlaneBasisFollowSpeed").u8(1);
		b.u64(2).str("CPSPlaneBasisFollowSpeed").u8(1).u32(0).u32(0);
		cases.push_back({"CPSPlaneBasisBinOp", b.Data, [](CPSAttribMakerBase &m) {
			                 EXPECT_EQ(dynamic_cast<CPSPlaneBasisBinOp &>(m).getOperator(), OpUseArg1);
		                 }});
	}
	{
		CBytes b;
		// With both arguments null the record holds nothing that depends on the value type, so the
		// same bytes serve three classes.
		b.u8(1).u32(OpAdd).u64(0).u64(0).u32(0).u32(0);
		cases.push_back({"CPSIntBinOp", b.Data, nullptr});
		cases.push_back({"CPSUIntBinOp", b.Data, nullptr});
		cases.push_back({"CPSColorBinOp", b.Data, nullptr});
	}
	cases.push_back({"CPSPlaneBasisFollowSpeed", {1}, nullptr});
	return cases;
}

} // namespace

TEST(PSAttribMakerStream, HandBuiltRecordsOfEveryTemplateAndTypeReadAndWriteBack)
{
	for (const CStreamCase &c : streamCases())
	{
		std::unique_ptr<CPSAttribMakerBase> m = create(c.Name);
		ASSERT_TRUE(m) << c.Name;
		// The record is read over a maker that already has its defaults, so a field the reader
		// skipped would show up in the comparison as a default value.
		readBytes(*m, c.Bytes);
		EXPECT_EQ(writtenBytes(*m), c.Bytes) << c.Name;
		if (c.Check)
			c.Check(*m);
		// The copy is made after the check has run, so a check must not change anything that is
		// stored.
		std::unique_ptr<CPSAttribMakerBase> copy(m->duplicate());
		EXPECT_EQ(writtenBytes(*copy), c.Bytes) << c.Name;
	}
	// The two memories stored without a scheme report their copy.
	KVTEST::expectAssertions(2);
}

TEST(PSAttribMakerStream, DamagedRecordsEndInTheirErrors)
{
	for (const CStreamCase &c : streamCases())
	{
		SCOPED_TRACE(c.Name);
		// Goes through a pointer instead of a ready-made maker, so that the id and the class name
		// can be damaged as well as the body.
		expectDamagedDataFails(asPointer(c.Name, c.Bytes),
		                       [](IStream &s)
		                       {
			                       // A maker whose body fails is already the caller's.
			                       IStreamable *p = nullptr;
			                       try
			                       {
				                       s.serializePolyPointer(p);
			                       }
			                       catch (...)
			                       {
				                       delete p;
				                       // The error has to travel on to the caller, which expects
				                       // it. A null p, as when reading fails before an object is
				                       // made, is harmless to delete.
				                       throw;
			                       }
			                       delete p;
			                       return true;
		                       });
	}
}

TEST(PSAttribMakerStream, StoredCountsThatCannotBeHonouredAreRefused)
{
	// Each record is well formed up to the one value or pointer named beside it, so the error can
	// be traced to that entry.
	const struct
	{
		const char *Name;
		std::vector<uint8> Bytes;
	} cases[] = {
	    {"CPSFloatBlender", inputHead().f32(0).f32(1).u32(5).u32(4).u8(0).Data},         // a fifth user parameter
	    {"CPSFloatGradient", inputHead().u32(16).u32(0).u32(0).u8(0).Data},              // no key
	    {"CPSFloatGradient", inputHead().u32(0).u32(2).f32(0).f32(1).u32(0).u8(0).Data}, // no stage
	    {"CPSColorGradient",
	     inputHead().u32(0x80000000u).u32(3).u32(0).u32(0).u32(0).u32(0).u8(0).Data},             // 2^32 entries
	    {"CPSBasisSpinner", inputHead().f32(0).f32(0).f32(1).u32(0).u32(0).u8(0).Data},           // no step
	    {"CPSBasisSpinner", inputHead().f32(0).f32(0).f32(1).u32(0xFFFFFFFFu).u32(0).u8(0).Data}, // no table
	    {"CPSFloatCurve", inputHead().u32(128).u8(1).u32(0xFFFFFFFFu).u32(0).u8(0).Data},         // -1 points
	    {"CPSFloatCurve", inputHead().u32(0xFFFFFFFFu).u8(1).u32(0).u32(0).u8(0).Data},           // no table
	    // A colour maker where a float memory keeps its scheme.
	    {"CPSFloatMemory", CBytes()
	                           .u8(1)
	                           .u8(1)
	                           .f32(1)
	                           .u64(1)
	                           .str("CPSColorBlender")
	                           .bytes(inputHead().u32(0).u32(0).u32(0).u8(0).Data)
	                           .u8(3)
	                           .u32(1)
	                           .u32(0)
	                           .u32(1)
	                           .f32(0)
	                           .Data},
	    // One argument twice: two owners.
	    {"CPSUIntBinOp", CBytes()
	                         .u8(1)
	                         .u32(2)
	                         .u64(1)
	                         .str("CPSUIntBlender")
	                         .bytes(inputHead().u32(0).u32(1).u32(0).u8(0).Data)
	                         .u64(1)
	                         .u32(0)
	                         .u32(0)
	                         .Data},
	};
	for (const auto &c : cases)
	{
		std::unique_ptr<CPSAttribMakerBase> m = create(c.Name);
		EXPECT_THROW(readBytes(*m, c.Bytes), EInvalidDataStream) << c.Name;
	}
}

TEST(PSAttribMakerStream, NewerVersionsOfEveryPartAreRefused)
{
	// Each record raises a single version byte to one above the newest that is read and leaves the
	// other versions valid, so each check is tested by itself. What names the raised part in the
	// failure message.
	const struct
	{
		const char *Name, *What;
		std::vector<uint8> Bytes;
	} cases[] = {
	    {"CPSFloatBlender", "maker template 3", CBytes().u8(3).u8(1).f32(1).u8(1).f32(0).f32(1).u32(0).u8(0).Data},
	    {"CPSFloatBlender", "base part 2", CBytes().u8(2).u8(2).f32(1).u8(1).f32(0).f32(1).u32(0).u8(0).Data},
	    {"CPSFloatBlender", "blend functor 2", CBytes().u8(2).u8(1).f32(1).u8(2).f32(0).f32(1).u32(0).u8(0).Data},
	    {"CPSUIntGradient", "gradient functor 2",
	     CBytes().u8(2).u8(1).f32(1).u8(2).u32(1).u32(2).u32(0).u32(1).u32(0).u8(0).Data},
	    {"CPSPlaneBasisGradient", "maker template 3", CBytes().u8(3).u8(1).f32(1).u8(1).u32(1).u32(0).Data},
	    {"CPSFloatMemory", "memory 2", CBytes().u8(2).u8(1).f32(1).u64(0).u8(3).u32(1).u32(0).u32(1).f32(0).Data},
	    {"CPSIntMemory", "values 4", CBytes().u8(1).u8(1).f32(1).u64(0).u8(4).u32(1).u32(0).u32(1).u32(0).Data},
	    {"CPSFloatBinOp", "binary operator 2", CBytes().u8(2).u32(0).u64(0).u64(0).u32(0).u32(0).Data},
	};
	for (const auto &c : cases)
	{
		std::unique_ptr<CPSAttribMakerBase> m = create(c.Name);
		EXPECT_THROW(readBytes(*m, c.Bytes), ENewerStream) << c.Name << ", " << c.What;
	}
}

TEST(PSAttribMakerStream, OlderAndPartialRecords)
{
	// Version 1 holds the kind alone: the index starts at 0 and the clamp flag follows.
	CPSFloatBlender b;
	// The index starts at 3 so that the 0 expected after reading proves it was reset and not
	// merely left alone.
	b.assignInput({InputUserParam, 3});
	readBytes(b, CBytes().u8(1).u8(1).f32(1).u8(1).f32(0).f32(1).u32(5).u8(1).Data);
	EXPECT_EQ(b.currentInput().Kind, InputUserParam);
	EXPECT_EQ(b.currentInput().UserParamIndex, 0u);
	EXPECT_TRUE(b.clampingEnabled());

	// Any other version holds no input: the kind and index stay, and the clamp flag follows the colours.
	CPSColorBlenderExact exact;
	// Here the input is set beforehand for the opposite reason: it must survive the reading
	// unchanged.
	exact.assignInput({InputUserParam, 2});
	CBytes old = CBytes().u8(0).u8(1).f32(2.f).u8(1);
	rgba(rgba(old, CRGBA(1, 2, 3, 4)), CRGBA(5, 6, 7, 8)).u8(1);
	readBytes(exact, old.Data);
	EXPECT_EQ(exact.currentInput().Kind, InputUserParam);
	EXPECT_EQ(exact.currentInput().UserParamIndex, 2u);
	EXPECT_TRUE(exact.clampingEnabled());
	EXPECT_EQ(exact.valueAt(0.f), CRGBA(1, 2, 3, 4));

	// A plane-basis gradient of version 1: the user-parameter kind without an index, then the clamp flag.
	CPSPlaneBasisGradient bases;
	bases.assignInput({InputUserParam, 3});
	CBytes one = CBytes().u8(1).u8(1).f32(1.f).u8(1).u32(2).u32(2);
	basis(basis(one, CPlaneBasis(CVector::K)), CPlaneBasis(CVector::I)).u32(5).u8(1);
	readBytes(bases, one.Data);
	EXPECT_EQ(bases.currentInput().Kind, InputUserParam);
	EXPECT_EQ(bases.currentInput().UserParamIndex, 0u);
	EXPECT_TRUE(bases.clampingEnabled());
	EXPECT_EQ(bases.valueAt(0.f), CPlaneBasis(CVector::K));
	EXPECT_EQ(bases.valueAt(1.f), CPlaneBasis(CVector::I));

	// A gradient cut inside its keys keeps the table it had.
	CPSFloatGradient g;
	// The record promises three keys and ends after the first. The table must still be the default
	// one of 16 stages between two keys, which has 16 * 1 + 1 = 17 entries and ends in 1.
	EXPECT_THROW(readBytes(g, inputHead().u32(4).u32(3).f32(5).Data), EStream);
	EXPECT_EQ(g.getFunctor()._ValueTab.size(), 17u);
	EXPECT_FLOAT_EQ(g.valueAt(1.f), 1.f);

	// One key is reported, and makes a table of that key alone, written back as it was read.
	CPSFloatGradient single;
	// The table size is (keys - 1) * stages + 1, so one key gives a single entry whatever the 16
	// stages say. They are still stored and must be written back.
	const std::vector<uint8> oneKey = inputHead().u32(16).u32(1).f32(0.5f).u32(0).u8(0).Data;
	readBytes(single, oneKey);
	KVTEST::expectAssertions(1);
	EXPECT_EQ(single.valueAt(0.f), 0.5f);
	EXPECT_EQ(single.valueAt(0.7f), 0.5f);
	EXPECT_EQ(single.maxValue(), 0.5f);
	EXPECT_EQ(writtenBytes(single), oneKey);

	// 300 keys read like 3.
	CBytes many = inputHead();
	// With one stage between keys the table has 299 * 1 + 1 = 300 entries. It is compared with
	// that of a gradient constructed from the same keys, and g, whose last reading failed, is used
	// again on purpose to show that it can still read.
	many.u32(1).u32(300);
	std::vector<float> keys;
	for (uint32 i = 0; i < 300; ++i)
		keys.push_back(float(i)), many.f32(float(i));
	many.u32(0).u8(0);
	readBytes(g, many.Data);
	EXPECT_EQ(g.getFunctor()._ValueTab, CPSFloatGradient(keys.data(), 300, 1).getFunctor()._ValueTab);
}

TEST(PSAttribMakerStream, EveryClassIsRegisteredWithItsDefaults)
{
	const struct
	{
		const char *Name;
		// The exact text the maker reports. The unsigned makers say int32 and the signed ones
		// UNKNOWN, so do not swap them to suit the class names.
		const char *Type;
		// True for the memories and the binary operators, false for the other makers.
		bool Events;
	} classes[] = {
	    {"CPSFloatBlender", "float", false},
	    {"CPSFloatGradient", "float", false},
	    {"CPSFloatMemory", "float", true},
	    {"CPSFloatBinOp", "float", true},
	    {"CPSFloatCurve", "float", false},
	    {"CPSIntBlender", "UNKNOWN", false},
	    {"CPSIntMemory", "UNKNOWN", true},
	    {"CPSIntBinOp", "UNKNOWN", true},
	    {"CPSIntGradient", "UNKNOWN", false},
	    {"CPSUIntBlender", "int32", false},
	    {"CPSUIntMemory", "int32", true},
	    {"CPSUIntBinOp", "int32", true},
	    {"CPSUIntGradient", "int32", false},
	    {"CPSColorBlender", "CRGBA", false},
	    {"CPSColorMemory", "CRGBA", true},
	    {"CPSColorBinOp", "CRGBA", true},
	    {"CPSColorBlenderExact", "CRGBA", false},
	    {"CPSColorGradient", "CRGBA", false},
	    {"CPSPlaneBasisBlender", "CPlaneBasis", false},
	    {"CPSPlaneBasisGradient", "CPlaneBasis", false},
	    {"CPSPlaneBasisMemory", "CPlaneBasis", true},
	    {"CPSPlaneBasisBinOp", "CPlaneBasis", true},
	    {"CPSPlaneBasisFollowSpeed", "CPlaneBasis", false},
	    {"CPSBasisSpinner", "CPlaneBasis", false},
	};
	for (const auto &c : classes)
	{
		std::unique_ptr<CPSAttribMakerBase> m = create(c.Name);
		ASSERT_TRUE(m) << c.Name;
		EXPECT_EQ(m->getClassName(), c.Name);
		EXPECT_STREQ(m->valueTypeName(), c.Type) << c.Name;
		EXPECT_EQ(needsElementEvents(*m), c.Events) << c.Name;
	}
	// The defaults that the stored forms above do not show.
	CBytes blender = inputHead();
	EXPECT_EQ(writtenBytes(*create("CPSIntBlender")), blender.u32(0).u32(10).u32(0).u8(0).Data);
	EXPECT_EQ(writtenBytes(*create("CPSFloatGradient")),
	          inputHead().u32(16).u32(2).f32(0.1f).f32(1.f).u32(0).u8(0).Data);
	CBytes color = inputHead();
	rgba(rgba(color, CRGBA::White), CRGBA::Black).u32(0).u8(0);
	EXPECT_EQ(writtenBytes(*create("CPSColorBlender")), color.Data);
	// The other colour makers: the exact blend from white to black, the gradient from black to white in 64 stages,
	// an empty memory of maximum size 1 whose default is white, and an operator that selects a missing first argument.
	CBytes exact = inputHead();
	rgba(rgba(exact, CRGBA::White), CRGBA::Black).u32(0).u8(0);
	EXPECT_EQ(writtenBytes(*create("CPSColorBlenderExact")), exact.Data);
	CBytes gradient = inputHead().u32(64).u32(2);
	rgba(rgba(gradient, CRGBA(0, 0, 0, 255)), CRGBA(255, 255, 255, 255)).u32(0).u8(0);
	EXPECT_EQ(writtenBytes(*create("CPSColorGradient")), gradient.Data);
	CBytes memory;
	memory.u8(1).u8(1).f32(1.f).u64(0).u8(3).u32(1).u32(0).u32(1);
	rgba(memory, CRGBA(255, 255, 255, 255));
	EXPECT_EQ(writtenBytes(*create("CPSColorMemory")), memory.Data);
	// Both ids are 0, so the default operator is written without arguments, with size and capacity
	// 0.
	EXPECT_EQ(writtenBytes(*create("CPSColorBinOp")), CBytes().u8(1).u32(OpUseArg0).u64(0).u64(0).u32(0).u32(0).Data);
	EXPECT_EQ(writtenBytes(*create("CPSBasisSpinner")), inputHead().f32(0).f32(0).f32(1).u32(16).u32(0).u8(0).Data);
	KVTEST::expectAssertions(1);
	// The calls to create above have already registered these classes. Registering them directly
	// once more must throw, unlike the repeated calls that create makes.
	EXPECT_THROW(registerPlaneBasisMakers(), ERegisteredClass);
}
