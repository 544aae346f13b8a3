#include "kiv/3d/particle/ps_attrib_makers.h"

#include "kiv/3d/particle/ps_located.h"
#include "kiv/misc/common.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/particle/ps_fixtures.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <string>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// A located of n elements at x = 0, 1, ... whose ages are set by the test.
struct CMakerFixture : CSystemFixture
{
	explicit CMakerFixture(uint32 n = 10, bool forever = false) : CSystemFixture(64)
	{
		fill(n);
		Located->setLastForever(forever);
	}
	void ages(const std::vector<float> &values)
	{
		for (uint32 i = 0; i < values.size(); ++i)
			Located->getAges()[i] = values[i];
	}
};

/// One element of a mortal located whose age, inverse mass, user parameter 0 and LOD distance d all equal a value,
/// each exactly: with the viewer at the origin looking along y and a LOD distance of 256, d is y / 256.
struct COneInputFixture : CMakerFixture
{
	explicit COneInputFixture(float value) : CMakerFixture(0, false)
	{
		System->setMaxViewDist(256.f);
		CVector l;
		float o = 1.f;
		Located->computeLodVector(l, o, false);
		EXPECT_EQ(l, CVector(0, 1.f / 256.f, 0));
		EXPECT_EQ(o, 0.f);
		Located->createElement(CVector(0, value * 256.f, 0), CVector::Null, nullptr, 0);
		ages({value});
		Located->getInverseMasses()[0] = value;
		System->setUserParamValue(0, value);
	}
};

/// The float blender from 0 to 1 gives back the input its functor was handed.
CPSFloatBlender identity(float cycleCount, bool clamp, TPSInputKind kind = InputAge, uint32 param = 0)
{
	CPSFloatBlender b(0.f, 1.f, cycleCount);
	b.enableClamping(clamp);
	b.assignInput({kind, param});
	return b;
}

template <class T>
std::vector<T> filled(CPSAttribMaker<T> &m, CPSLocated *loc, uint32 start, uint32 count, uint32 step = 0x10000)
{
	std::vector<T> out(count);
	m.fill(loc, start, out.data(), sizeof(T), count, false, step);
	return out;
}

/// Records the runs it is asked for and answers constant values.
template <class T>
class CProbeMaker : public CPSAttribMaker<T>
{
public:
	explicit CProbeMaker(T value) : Value(value) {}
	std::string getClassName() override { return "CProbeMaker"; }
	CPSAttribMakerBase *duplicate() const override { return new CProbeMaker(*this); }
	T valueFor(const CPSLocated *, uint32) override { return Value; }
	void *fill(CPSLocated *, uint32 start, void *dest, uint32 stride, uint32 count, bool, uint32) override
	{
		Runs.emplace_back(start, count);
		for (uint32 i = 0; i < count; ++i)
			std::memcpy(static_cast<uint8 *>(dest) + i * stride, &Value, sizeof(T));
		return dest;
	}
	void fill4(CPSLocated *, uint32 start, void *, uint32, uint32 count, uint32) override
	{
		Calls.push_back("fill4 " + std::to_string(start) + " " + std::to_string(count));
	}
	void fillN(CPSLocated *, uint32 start, void *, uint32, uint32 count, uint32 copies, uint32) override
	{
		Calls.push_back("fillN " + std::to_string(start) + " " + std::to_string(count) + " x" + std::to_string(copies));
	}

	T Value;
	std::vector<std::pair<uint32, uint32>> Runs;
	std::vector<std::string> Calls;
};

/// A float memory with no stored value, the default -1 and a copy of the scheme; put together from its parts.
void readMemoryOf(CPSFloatMemory &m, CPSAttribMaker<float> &scheme)
{
	CMemStream out(false);
	out.serializeVersion(1);
	out.serializeVersion(1);
	float cycles = 1.f, def = -1.f;
	out.serialize(cycles);
	CPSAttribMaker<float> *stored = &scheme;
	serializeAttribMaker(out, stored);
	CPSInstanceArray<float> none;
	none.serialize(out);
	out.serialize(def);
	CMemStream in(true);
	in.fill(out.getBuffer(), out.getLength());
	m.serialize(in);
}

/// The memory above whose scheme blends 0 to 10 over the emitter's distance to the origin.
void readMemoryOverPositions(CPSFloatMemory &m)
{
	CPSFloatBlender scheme(0.f, 10.f);
	scheme.assignInput({InputPosition, 0});
	readMemoryOf(m, scheme);
}

/// A kind whose size follows a maker, told of the located's element events.
class CSizedRecorder : public CRecorderParticle, public CPSSizedParticle
{
public:
	CPSLocated *sizeOwner() override { return _Owner; }
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override
	{
		CRecorderParticle::elementCreated(emitterLocated, emitterIndex);
		newSizeElement(emitterLocated, emitterIndex);
	}
	void elementRemoved(uint32 index) override
	{
		CRecorderParticle::elementRemoved(index);
		deleteSizeElement(index);
	}
	void capacityChanged(uint32 capacity) override
	{
		CRecorderParticle::capacityChanged(capacity);
		resizeSizeMaker(capacity);
	}
};

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Inputs

TEST(PSAttribMakerInput, CycleCountWrapsOrClampsWhereTheInputMayExceedOne)
{
	const struct
	{
		TPSInputKind Kind;
		float Cycles;
		bool Clamp, Forever;
		float Value; // the age, the inverse mass, the user parameter or the length of the position and the speed
		float Expected;
	} cases[] = {
	    {InputAge, 2.f, false, false, 0.75f, 0.5f},        // 1.5 wraps
	    {InputAge, 2.f, true, false, 0.75f, 1.f},          // 1.5 clamps
	    {InputAge, 0.5f, true, false, 0.8f, 0.4f},         // bounded input: the direct rule
	    {InputAge, 0.5f, true, true, 3.f, 1.f},            // ages of lasting elements may exceed 1
	    {InputAge, 0.5f, false, true, 3.f, 0.5f},          //
	    {InputInverseMass, 1.f, false, false, 2.5f, 0.5f}, //
	    {InputInverseMass, 1.f, true, false, 2.5f, 1.f},   //
	    {InputUserParam, 1.f, false, false, 0.3f, 0.3f},   //
	    {InputUserParam, 4.f, false, false, 0.3f, 0.2f},   // fractional part of 1.2f
	    {InputAge, 1.f, false, true, 1.f, 0.f},            // an exact 1 wraps to 0
	    {InputSpeed, 1.f, false, false, 2.5f, 0.5f},       // lengths may exceed 1
	    {InputPosition, 0.5f, true, false, 3.f, 1.f},      //
	    {InputPosition, 0.5f, false, false, 3.f, 0.5f},    //
	};
	for (const auto &c : cases)
	{
		CMakerFixture f(3, c.Forever);
		f.ages({c.Value, c.Value, c.Value});
		for (uint32 i = 0; i < 3; ++i)
		{
			f.Located->getInverseMasses()[i] = c.Value;
			f.Located->getPositions()[i] = CVector(0, 0, c.Value);
			f.Located->getSpeeds()[i] = CVector(0, -c.Value, 0);
		}
		f.System->setUserParamValue(1, c.Value);
		CPSFloatBlender b = identity(c.Cycles, c.Clamp, c.Kind, 1);
		const std::vector<float> values = filled<float>(b, f.Located, 0, 3);
		for (float v : values)
			EXPECT_NEAR(v, c.Expected, 1e-6f) << c.Kind << " " << c.Cycles << " " << c.Value;
		EXPECT_EQ(b.valueFor(f.Located, 1), values[1]);
	}
}

TEST(PSAttribMakerInput, ProductsOfTheInputAreRoundedDown)
{
	// Each input lands a hair below a step of the blend, where rounding to nearest would reach the step.
	const float third = 0.33333334f; // 11184811 / 2^25
	const struct
	{
		TPSInputKind Kind;
		float Cycles;
		bool Clamp;
		float Value; // the age, the inverse mass, the user parameter or the distance d
		sint32 Expected;
	} cases[] = {
	    {InputAge, 10.f, false, 0.7f, 9},             // 6.99999988 rounds down to 7 - 2^-21, whose fraction is near 1
	    {InputAge, 100.f, false, 0.01f, 9},           // 0.99999998 rounds down to 1 - 2^-24, not up to 1 (then 0)
	    {InputAge, 100.f, true, 0.01f, 9},            // the same held by the clamp, not 1 (then 10)
	    {InputAge, 0.9f, false, third, 2},            // the direct rule: 0.3000000010 down to 0.29999998
	    {InputUserParam, 0.9f, false, third, 2},      //
	    {InputInverseMass, -2.f, false, 1e-30f, 9},   // the fraction of -2e-30 is 1 - 2^-24, not 1
	    {InputLodSquare, 1.f, false, 0.31622776f, 0}, // d^2 = 0.0999999987 down to 0.09999999, not up to 0.1f
	    {InputLodSquareClamped, 1.f, false, 0.31622776f, 0},
	};
	for (const auto &c : cases)
	{
		COneInputFixture f(c.Value);
		CPSIntBlender b(0, 10, c.Cycles);
		b.enableClamping(c.Clamp);
		b.assignInput({c.Kind, 0});
		EXPECT_EQ(filled<sint32>(b, f.Located, 0, 1)[0], c.Expected) << c.Kind << " " << c.Cycles << " " << c.Value;
		EXPECT_EQ(b.valueFor(f.Located, 0), c.Expected) << c.Kind << " " << c.Cycles << " " << c.Value;
	}

	// From black to white a factor f gives the channels (255 f) >> 8; colours take their own single-element path.
	const struct
	{
		TPSInputKind Kind;
		float Cycles, Value;
		uint8 Expected;
	} colours[] = {
	    {InputAge, 10.f, 0.7f, 253},            // 1 - 2^-21: factor 254, not 0
	    {InputLodSquare, 1.f, 0.31931299f, 24}, // d^2 = 0.1019607854 down to 0.1019607782: factor 25, not 26
	};
	for (const auto &c : colours)
	{
		COneInputFixture f(c.Value);
		CPSColorBlenderExact up(CRGBA(0, 0, 0, 255), CRGBA(255, 255, 255, 255), c.Cycles);
		up.assignInput({c.Kind, 0});
		const CRGBA expected(c.Expected, c.Expected, c.Expected, 255);
		EXPECT_EQ(filled<CRGBA>(up, f.Located, 0, 1)[0], expected) << c.Kind;
		EXPECT_EQ(up.valueFor(f.Located, 0), expected) << c.Kind;
	}
}

TEST(PSAttribMakerInput, DistancesAndLengthsAreRoundedDown)
{
	// The viewer at y = -128 looking along y with a LOD distance of 256: L = (0, 1/256, 0) and o = 0.5. An element at
	// y = 3 x 2^-17 lies at d = 0.5 + 1.5 x 2^-24, half way between two floats: rounded down 0.5 + 2^-24, where the
	// nearest even is 0.5 + 2^-23. A length of the square root of 5 lies between 0x1.1e3778p+1 and 0x1.1e377ap+1:
	// rounded down, its fraction is 0x1.e3778p-3.
	CMakerFixture f(0, false);
	f.System->setMaxViewDist(256.f);
	CMatrix view;
	view.setTranslation(CVector(0, 128.f, 0));
	f.System->setViewMatrix(view);
	CVector l;
	float o = 0.f;
	f.Located->computeLodVector(l, o, false);
	ASSERT_EQ(l, CVector(0, 1.f / 256.f, 0));
	ASSERT_EQ(o, 0.5f);
	f.Located->createElement(CVector(0, 0x3p-17f, 0), CVector::Null, nullptr, 0);
	f.Located->createElement(CVector(0, 1.f, 2.f), CVector(0, 2.f, 1.f), nullptr, 0);
	f.Located->getAges()[0] = f.Located->getAges()[1] = 0.f;
	const struct
	{
		TPSInputKind Kind;
		uint32 Element;
		float Expected;
	} cases[] = {
	    {InputLod, 0, 0x1.000002p-1f},
	    {InputLodClamped, 0, 0x1.000002p-1f},
	    {InputPosition, 1, 0x1.e3778p-3f},
	    {InputSpeed, 1, 0x1.e3778p-3f},
	};
	for (const auto &c : cases)
	{
		CPSFloatBlender b = identity(1.f, false, c.Kind);
		EXPECT_EQ(filled<float>(b, f.Located, c.Element, 1)[0], c.Expected) << c.Kind;
		EXPECT_EQ(filled<float>(b, f.Located, c.Element, 1, 0x10001)[0], c.Expected) << c.Kind;
		EXPECT_EQ(b.valueFor(f.Located, c.Element), c.Expected) << c.Kind;
	}
}

TEST(PSAttribMakerInput, ValuesStoredAsFloatsAreRoundedDown)
{
	// 0.5 x 0.1f + 0.5 = 0.55000000075 lies between the floats 0x3f0ccccc and 0x3f0ccccd.
	CMakerFixture f(1, false);
	f.ages({0.5f});
	CPSFloatBlender b(0.1f, 1.f);
	for (float v : {b.valueAt(0.5f), b.valueFor(f.Located, 0), filled<float>(b, f.Located, 0, 1)[0]})
		EXPECT_EQ(std::bit_cast<uint32>(v), 0x3f0cccccu);
	// 0.5 x 1 + 0.5 x -2^-100 = 0.5 - 2^-101: its nearest double is 0.5, the float below it 0.5 - 2^-25.
	CPSFloatBlender hair(1.f, -0x1p-100f);
	for (float v : {hair.valueAt(0.5f), hair.valueFor(f.Located, 0), filled<float>(hair, f.Located, 0, 1)[0]})
		EXPECT_EQ(v, 0x1.fffffep-2f);
	// Rounding down, 1 - 1 and 0.5 x 2 - 0.5 x 2 are -0; -0 + 0 is -0 too. The input 1 comes from a clamped age.
	CMakerFixture old(1, true);
	old.ages({3.f});
	CPSFloatBlender fading(1.f, 0.f), even(2.f, -2.f);
	fading.enableClamping(true);
	for (float v : {fading.valueAt(1.f), fading.valueFor(old.Located, 0), filled<float>(fading, old.Located, 0, 1)[0],
	                even.valueAt(0.5f), even.valueFor(f.Located, 0), filled<float>(even, f.Located, 0, 1)[0]})
		EXPECT_EQ(std::bit_cast<uint32>(v), 0x80000000u);

	// The draws 41 and 18467, the first two from seed 1, times the double 1 / 32767: 0.00125125889 is a float;
	// 0.563585314 lies between 0x1.208e40p-1 and 0x1.208e42p-1.
	CPSFloatBlender random = identity(1.f, false, InputRandom);
	kvsrand(1);
	EXPECT_EQ(filled<float>(random, f.Located, 0, 2), (std::vector<float>{0x1.480290p-10f, 0x1.208e40p-1f}));
}

TEST(PSAttribMakerInput, LodInputsMeasureTheDistanceAlongTheView)
{
	// The viewer at the origin looking along y; elements at y = d times the LOD distance.
	CMakerFixture f(0, true);
	CVector l;
	float o = 0.f;
	f.System->computeLodVector(l, o);
	const float ds[] = {0.5f, -0.5f, 2.f, -2.f};
	for (float d : ds)
		f.Located->createElement((d - o) / (l * l) * l, CVector::Null, nullptr, 0);
	const struct
	{
		TPSInputKind Kind;
		float Expected[4];
	} cases[] = {
	    {InputLod, {0.5f, 0.5f, 1.f, 1.f}},
	    {InputLodSquare, {0.25f, 0.25f, 1.f, 1.f}},
	    {InputLodClamped, {0.5f, 1.f, 1.f, 1.f}},
	    {InputLodSquareClamped, {0.25f, 1.f, 1.f, 1.f}},
	};
	for (const auto &c : cases)
	{
		CPSFloatBlender b = identity(1.f, false, c.Kind);
		const std::vector<float> v = filled<float>(b, f.Located, 0, 4);
		for (uint32 i = 0; i < 4; ++i)
		{
			EXPECT_NEAR(v[i], c.Expected[i], 1e-5f) << c.Kind << " " << i;
			EXPECT_NEAR(b.valueFor(f.Located, i), c.Expected[i], 1e-5f) << c.Kind << " " << i;
		}
		// Every other element, through the stepping iterators.
		const std::vector<float> stepped = filled<float>(b, f.Located, 0, 2, 0x20000);
		EXPECT_EQ(stepped[0], v[0]) << c.Kind;
		EXPECT_EQ(stepped[1], v[2]) << c.Kind;
	}
}

TEST(PSAttribMakerInput, SourceStepsSampleTheElements)
{
	CMakerFixture f(20, true);
	std::vector<float> ages;
	for (uint32 i = 0; i < 20; ++i)
		ages.push_back(float(i) / 32.f);
	f.ages(ages);
	CPSFloatBlender b = identity(1.f, false);
	const struct
	{
		uint32 Start, Step;
		std::vector<uint32> Elements;
	} cases[] = {
	    {3, 0x20000, {6, 8, 10, 12}},
	    {0, 0x18000, {0, 1, 3, 4, 6}},
	    {3, 0x8000, {1, 2, 2, 3, 3, 4}},
	    {2, 0x10000, {2, 3, 4}},
	};
	for (const auto &c : cases)
	{
		const std::vector<float> v = filled<float>(b, f.Located, c.Start, uint32(c.Elements.size()), c.Step);
		for (uint32 k = 0; k < v.size(); ++k)
			EXPECT_EQ(v[k], ages[c.Elements[k]]) << c.Step << " " << k;
	}
}

TEST(PSAttribMakerInput, ReplicasLandAtTheirStridesAndAnUnknownKindWritesNothing)
{
	CMakerFixture f(3, true);
	f.ages({0.25f, 0.5f, 0.75f});
	CPSFloatBlender b = identity(1.f, false);
	std::vector<float> four(2 * 4 * 2, -1.f); // stride of two floats
	b.fill4(f.Located, 0, four.data(), 8, 2, 0x10000);
	EXPECT_EQ(four, (std::vector<float>{.25f, -1, .25f, -1, .25f, -1, .25f, -1, .5f, -1, .5f, -1, .5f, -1, .5f, -1}));
	std::vector<float> three(7, -1.f);
	b.fillN(f.Located, 1, three.data(), 4, 2, 3, 0x10000);
	EXPECT_EQ(three, (std::vector<float>{.5f, .5f, .5f, .75f, .75f, .75f, -1}));

	KVTEST::expectAssertions(1); // "nbReplicate > 1"
	b.fillN(f.Located, 1, three.data(), 4, 1, 1, 0x10000);

	b.assignInput({TPSInputKind(12), 0});
	std::vector<float> none(3, -1.f);
	EXPECT_EQ(b.fill(f.Located, 0, none.data(), 4, 3, false, 0x10000), none.data());
	EXPECT_EQ(none, std::vector<float>(3, -1.f));
	EXPECT_EQ(b.valueFor(f.Located, 0), 0.f);
}

TEST(PSAttribMakerInput, ColourAndBasisMakersFollowTheirSingleElementRule)
{
	// Behind the viewer the clamped distance gives the value at 1 at once; fill applies the cycle count to it.
	CMakerFixture f(0, true);
	CVector l;
	float o = 0.f;
	f.System->computeLodVector(l, o);
	f.Located->createElement((-0.5f - o) / (l * l) * l, CVector::Null, nullptr, 0);
	CPSColorBlender c(CRGBA(0, 0, 0, 255), CRGBA(255, 255, 255, 255), 2.f);
	c.assignInput({InputLodClamped, 0});
	EXPECT_EQ(c.valueFor(f.Located, 0), CRGBA(255, 255, 255, 255));
	EXPECT_EQ(filled<CRGBA>(c, f.Located, 0, 1)[0], CRGBA(0, 0, 0, 255)); // 2 x 1 wraps to 0

	// A user parameter scaled past 1 wraps in valueFor too.
	f.System->setUserParamValue(0, 0.75f);
	c.assignInput({InputUserParam, 0});
	EXPECT_EQ(c.valueFor(f.Located, 0), c.valueAt(0.5f));

	// The distance with two cycles, from black to white: the inputs 0.6, 0.5, 0 and 1 take the factors 153, 127, 0
	// and 255, so the channels (255 f) >> 8 are 152, 126, 0 and 254.
	const struct
	{
		float D;
		bool Clamp;
		uint8 Expected;
	} distances[] = {
	    {-0.3f, false, 152}, {-0.3f, true, 152}, {0.75f, false, 126},
	    {0.75f, true, 254},  {3.f, false, 0},    {3.f, true, 254},
	};
	for (const auto &d : distances)
	{
		COneInputFixture one(d.D);
		CPSColorBlenderExact exact(CRGBA(0, 0, 0, 255), CRGBA(255, 255, 255, 255), 2.f);
		exact.assignInput({InputLod, 0});
		exact.enableClamping(d.Clamp);
		EXPECT_EQ(exact.valueFor(one.Located, 0), CRGBA(d.Expected, d.Expected, d.Expected, 255)) << d.D << d.Clamp;
	}

	// The draw 32767 (the first after this seed) is the input 1: fill wraps it to 0, a colour's valueFor keeps it.
	const uint32 seedBefore32767 = 4028364353u;
	CPSColorBlenderExact random(CRGBA(0, 0, 0, 255), CRGBA(255, 255, 255, 255));
	random.assignInput({InputRandom, 0});
	kvsrand(seedBefore32767);
	EXPECT_EQ(filled<CRGBA>(random, f.Located, 0, 1)[0], CRGBA(0, 0, 0, 255));
	kvsrand(seedBefore32767);
	EXPECT_EQ(random.valueFor(f.Located, 0), CRGBA(254, 254, 254, 255));
	CPSIntBlender count(0, 10);
	count.assignInput({InputRandom, 0});
	kvsrand(seedBefore32767);
	EXPECT_EQ(count.valueFor(f.Located, 0), 0); // one element of fill

	// The square distance of a basis maker: a run caps d * d at 1, the single element only caps d above 1, so
	// behind the viewer at d = -1.5 it gets 2.25, which wraps to 0.25. With 16 samples a spinner shows entry 16 (the
	// full turn) or entry 4 (the quarter turn); at d = 0.5 both give 0.25. Beyond the LOD distance the single element
	// gets 1, which wraps to entry 0, while a run keeps 1.
	const struct
	{
		float D;
		uint32 FillEntry, ValueForEntry;
	} squares[] = {{-1.5f, 16, 4}, {0.5f, 4, 4}, {-0.5f, 4, 4}, {3.f, 16, 0}};
	for (const auto &s : squares)
	{
		COneInputFixture one(s.D);
		CPSBasisSpinner spinner;
		spinner.assignInput({InputLodSquare, 0});
		const std::vector<CPlaneBasis> &table = spinner.getFunctor()._Samples;
		EXPECT_EQ(filled<CPlaneBasis>(spinner, one.Located, 0, 1)[0], table[s.FillEntry]) << s.D;
		EXPECT_EQ(spinner.valueFor(one.Located, 0), table[s.ValueForEntry]) << s.D;
	}
}

TEST(PSAttribMakerInput, TheSampledColourBlendWrapsItsOneElementQueryButNotItsBoundedRuns)
{
	// From black to white in 65 samples, one cycle: sample 0 is 0, sample 16 is (255 x 64) >> 8 = 63, sample 32 is
	// 127, sample 48 is (255 x 191) >> 8 = 190 and sample 64 is 255. Every input of the fixture's element is the value.
	const struct
	{
		TPSInputKind Kind;
		float Value;
		bool Clamp;
		uint8 One, Run;
	} cases[] = {
	    // An age of 1 wraps to 0 in the query; a run over a mortal located keeps it.
	    {InputAge, 1.f, false, 0, 255},
	    {InputAge, 1.f, true, 255, 255},
	    {InputAge, 0.75f, false, 190, 190},
	    // A user parameter with one cycle is taken as it is, in both.
	    {InputUserParam, 1.f, false, 255, 255},
	    // d = -1.5: the query squares it to 2.25 and wraps to 0.25 or clamps; the run holds the square at 1.
	    {InputLodSquare, -1.5f, false, 63, 255},
	    {InputLodSquare, -1.5f, true, 255, 255},
	    {InputLod, 0.5f, false, 127, 127},
	};
	for (const auto &c : cases)
	{
		COneInputFixture f(c.Value);
		CPSColorBlender blender(CRGBA(0, 0, 0, 255), CRGBA(255, 255, 255, 255));
		blender.assignInput({c.Kind, 0});
		blender.enableClamping(c.Clamp);
		EXPECT_EQ(blender.valueFor(f.Located, 0), CRGBA(c.One, c.One, c.One, 255)) << c.Kind << " " << c.Value;
		EXPECT_EQ(filled<CRGBA>(blender, f.Located, 0, 1)[0], CRGBA(c.Run, c.Run, c.Run, 255))
		    << c.Kind << " " << c.Value;
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Blends

TEST(PSAttribMakerBlend, IntegerBlendsTruncateTowardZero)
{
	const struct
	{
		sint32 First, Last;
		float Input;
		sint32 Expected;
	} cases[] = {
	    {-10, 10, 0.25f, -5},
	    {0, 3, 0.5f, 1},
	    {-3, 0, 0.5f, -1},
	    {0, 10, 0.7f, 6},
	    {-10, 10, 0.3f, -3},
	    {-10, 0, 0.25f, -7},
	    {0, 3, 0.99999994f, 2},
	    {2147483647, -2147483647 - 1, 0.5f, 0},
	    {10, 0, 0.95f, 0}, // 0.50000012
	    {0, -10, 0.25f, -2},
	    // 11184811 / 2^24 x 2147483645 = 1431655808 - 33554433 / 2^24 = 1431655805.99999994, whose nearest double is
	    // the integer above.
	    {0, 2147483645, 0x1.555556p-1f, 1431655805},
	};
	for (const auto &c : cases)
		EXPECT_EQ(CPSIntBlender(c.First, c.Last).valueAt(c.Input), c.Expected) << c.First << " " << c.Input;

	// Over a mortal life the blend 0 to 3 never reaches 3; clamped ages of lasting elements past 1 give it.
	CMakerFixture mortal(4, false), lasting(2, true);
	mortal.ages({0.f, 0.34f, 0.67f, 0.99f});
	lasting.ages({0.5f, 1.5f});
	CPSIntBlender three(0, 3);
	EXPECT_EQ(filled<sint32>(three, mortal.Located, 0, 4), (std::vector<sint32>{0, 1, 2, 2}));
	three.enableClamping(true);
	EXPECT_EQ(filled<sint32>(three, lasting.Located, 0, 2), (std::vector<sint32>{1, 3}));

	EXPECT_EQ(CPSUIntBlender(4000000000u, 0).valueAt(0.f), 4000000000u);
	EXPECT_EQ(CPSUIntBlender(4000000000u, 1).maxValue(), 4000000000u);
	EXPECT_EQ(CPSUIntBlender(4294967295u, 0).valueAt(1.f), 0u);
	EXPECT_EQ(CPSIntBlender(-1, 0).maxValue(), 0);
	EXPECT_EQ(CPSIntBlender(10, -5).maxValue(), 10);
	EXPECT_EQ(CPSUIntBlender().valueAt(0.99f), 9u);
	EXPECT_FLOAT_EQ(CPSFloatBlender(2.f, -3.f).valueAt(0.5f), -0.5f);
	EXPECT_EQ(CPSFloatBlender(2.f, -3.f).maxValue(), 2.f);
	// The end values are read outside an evaluation, where 1 - 1 is +0: an end value of 0 reads back as +0.
	CPSFloatBlender toZero(5.f, 0.f);
	float first = 1.f, last = 1.f;
	toZero.getFunctor().getEndValues(first, last);
	EXPECT_EQ(std::bit_cast<uint32>(last), 0u);
	EXPECT_EQ(std::bit_cast<uint32>(CPSFloatBlender(0.f, -3.f).maxValue()), 0u);

	// An input past 1 is reported; dismissed, the line goes on.
	KVTEST::expectAssertions(1);
	EXPECT_EQ(CPSFloatBlender(0.f, 1.f).valueAt(1.5f), 1.5f);
}

/// Random blend inputs, weighted to the hard ones: inputs near 0, near 1 and at the edges of the range where a float
/// blend rounds only once; ends of opposite signs, equal or cancelling ends, huge and tiny magnitudes, zeros, NaNs
/// and infinities; blends that land on a float or an integer.
struct CBlendInputs
{
	std::mt19937_64 Random{20240611};

	uint32 below(uint32 n) { return uint32(Random() % n); }
	float anyFloat() { return std::bit_cast<float>(uint32(Random())); }
	float magnitude(int lowExponent, int highExponent)
	{
		const float m = std::ldexp(1.f + float(below(1u << 23)) * 0x1p-23f,
		                           lowExponent + int(below(uint32(highExponent - lowExponent + 1))));
		return below(2) ? -m : m;
	}
	float input()
	{
		switch (below(9))
		{
		case 0: return float(below(1u << 24)) * 0x1p-24f;
		case 1: return std::nextafter(float(below(2)), float(below(3)) - 0.5f); // either side of 0 and 1
		case 2: return 1.f - float(below(64)) * 0x1p-24f;
		case 3: return std::fabs(magnitude(-149, -1));
		case 4: // at the edges of the range of one rounding
		{
			const float edge = below(2) ? 0x1p-5f : 0x1p24f;
			return below(3) == 0 ? edge : std::nextafter(edge, below(2) ? 0.f : 1e30f);
		}
		case 5: return magnitude(-10, 30);
		case 6: return float(below(17)) / 16.f;
		case 7: return anyFloat();
		default: return std::fabs(magnitude(-20, 0));
		}
	}
	float end()
	{
		switch (below(7))
		{
		case 0: return magnitude(-149, 127);
		case 1: return float(sint32(below(41)) - 20);
		case 2: return below(2) ? 0.f : -0.f;
		case 3: return anyFloat();
		case 4: return magnitude(-2, 2);
		default: return magnitude(-30, 30);
		}
	}
	sint32 integer()
	{
		switch (below(4))
		{
		case 0: return sint32(uint32(Random()));
		case 1: return sint32(below(2) ? 0x7fffffffu - below(4) : 0x80000000u + below(4)); // near +-2^31
		case 2: return sint32(below(21)) - 10;
		default: return sint32(below(2000001)) - 1000000;
		}
	}
};

TEST(PSAttribMakerBlend, BlendsGiveTheResultOfRoundingEveryStepDown)
{
	using PSMakerDetail::blendDown;
	CBlendInputs in;
	for (int i = 0; i < 300000; ++i)
	{
		const float x = in.input();
		float first = in.end(), last = in.end();
		switch (in.below(4))
		{
		case 0: last = -first; break; // cancelling
		case 1: last = first; break;  // a blend that stays at first
		default: break;
		}
		const float expected = floatDown(blendDown(first, last, x));
		const float got = CPSMakerTraits<float>::blend(first, last, x);
		ASSERT_EQ(std::bit_cast<uint32>(got), std::bit_cast<uint32>(expected))
		    << std::hexfloat << first << " " << last << " " << x << ": " << got << " for " << expected;
	}
	for (int i = 0; i < 300000; ++i)
	{
		const float x = in.input();
		sint32 first = in.integer(), last = in.integer();
		if (in.below(4) == 0)
			last = in.below(2) ? first : sint32(uint32(first) + 1);
		const uint32 expected = PSMakerDetail::truncateLow32(blendDown(first, last, x));
		ASSERT_EQ(uint32(CPSMakerTraits<sint32>::blend(first, last, x)), expected)
		    << first << " " << last << " " << std::hexfloat << x;
		const uint32 uFirst = uint32(first), uLast = uint32(last);
		ASSERT_EQ(CPSMakerTraits<uint32>::blend(uFirst, uLast, x),
		          PSMakerDetail::truncateLow32(blendDown(uFirst, uLast, x)))
		    << uFirst << " " << uLast << " " << std::hexfloat << x;
	}
}

TEST(PSAttribMakerBlend, ExactColourBlendFloorsItsFactorAndHoldsItInRange)
{
	const CRGBA black(0, 0, 0, 255), white(255, 255, 255, 255);
	CPSColorBlenderExact up(black, white);
	EXPECT_EQ(up.valueAt(0.f), black);
	EXPECT_EQ(up.valueAt(0.5f), CRGBA(126, 126, 126, 255)); // factor 127
	EXPECT_EQ(up.valueAt(1.f), CRGBA(254, 254, 254, 255));
	EXPECT_EQ(up.valueAt(0.1f), CRGBA(24, 24, 24, 255)); // 25.5 floors to 25
	EXPECT_EQ(CPSColorBlenderExact(white, black).valueAt(1.f), black);
	CRGBA first, last;
	up.getFunctor().getEndValues(first, last);
	EXPECT_EQ(last, CRGBA(254, 254, 254, 255));

	// An input outside [0, 1] keeps the factor at 255; the sampled blend reads its nearest end.
	KVTEST::expectAssertions(2);
	EXPECT_EQ(up.valueAt(1.5f), CRGBA(254, 254, 254, 255));
	EXPECT_EQ(CPSColorBlender(black, white).valueAt(-3.f), black);
}

TEST(PSAttribMakerBlend, SampledColourBlendMatchesTheClosedForm)
{
	const CRGBA a(10, 200, 0, 255), b(250, 0, 128, 0);
	CPSColorBlender m(a, b);
	for (uint32 i = 0; i <= 64; ++i)
	{
		// Factor 255 i / 64 to nearest, ties to even (i = 32 gives 128); sample 64 is the last colour.
		uint32 f = (255 * i) / 64;
		const uint32 rest = (255 * i) % 64;
		if (rest > 32 || (rest == 32 && f % 2 == 1))
			++f;
		CRGBA expected = b;
		if (i < 64)
			expected.blend(a, b, f);
		EXPECT_EQ(m.valueAt(float(i) / 64.f), expected) << i;
	}
	EXPECT_EQ(CPSColorBlender(CRGBA(0, 0, 0, 255), CRGBA(255, 255, 255, 255)).valueAt(0.999f),
	          CRGBA(250, 250, 250, 255));
	EXPECT_EQ(CPSColorBlender(CRGBA(255, 0, 0, 255), CRGBA(0, 255, 255, 255)).maxValue(), CRGBA(255, 0, 0, 255));
}

TEST(PSAttribMakerBlend, PlaneBasesBlendTheirUnnormalisedNormals)
{
	const CPlaneBasis a(CVector(2, 0, 0), CVector(0, 2, 0)); // normal (0, 0, 4)
	const CPlaneBasis b(CVector(0, 1, 0), CVector(0, 0, 1)); // normal (1, 0, 0)
	CPSPlaneBasisBlender m(a, b, 3.f);
	const CPlaneBasis mid = m.valueAt(0.5f);
	const CVector n = (mid.X ^ mid.Y), expected = CVector(0.5f, 0.f, 2.f).normalized();
	EXPECT_NEAR((n - expected).norm(), 0.f, 1e-6f);
	EXPECT_NEAR(mid.X * mid.Y, 0.f, 1e-6f);
	EXPECT_EQ(m.valueAt(0.f), CPlaneBasis(CVector(0, 0, 4)));
	// Opposite normals of equal length meet at a null normal.
	CPSPlaneBasisBlender opposite(CPlaneBasis(CVector::K), CPlaneBasis(-CVector::K));
	EXPECT_EQ(opposite.valueAt(0.5f), CPlaneBasis(CVector::Null));
}

// ---------------------------------------------------------------------------------------------------------------------
// Tables

TEST(PSAttribMakerGradient, TablesHoldTheirStagesAndLookupsGiveSteps)
{
	const CPSFloatGradient def;
	const float defaults[] = {0.1f,     0.15625f, 0.2125f,  0.26875f, 0.325f,   0.38125f, 0.4375f,  0.49375f, 0.55f,
	                          0.60625f, 0.6625f,  0.71875f, 0.775f,   0.83125f, 0.8875f,  0.94375f, 1.f};
	ASSERT_EQ(def.getFunctor()._ValueTab.size(), 17u);
	for (uint32 i = 0; i < 17; ++i)
		EXPECT_FLOAT_EQ(def.getFunctor()._ValueTab[i], defaults[i]) << i;
	EXPECT_FLOAT_EQ(def.valueAt(0.0624f), 0.1f);
	EXPECT_FLOAT_EQ(def.valueAt(0.0625f), 0.15625f);
	EXPECT_FLOAT_EQ(def.valueAt(0.99f), 0.94375f);

	// Four stages between 0 and 1: the value stays on each step until the next one.
	const float keys[] = {0.f, 1.f};
	const CPSFloatGradient four(keys, 2, 4);
	const float inputs[] = {0.f, 0.2f, 0.26f, 0.49f, 0.5f, 0.74f, 0.76f, 0.999f, 1.f};
	const float steps[] = {0.f, 0.f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1.f};
	for (uint32 i = 0; i < std::size(inputs); ++i)
		EXPECT_EQ(four.valueAt(inputs[i]), steps[i]) << inputs[i];
}

TEST(PSAttribMakerGradient, IntegerTablesTruncateAndTheirMaximumCountsTheLastKey)
{
	const struct
	{
		std::vector<sint32> Keys;
		uint32 Stages;
		std::vector<sint32> Table;
		sint32 Max;
	} cases[] = {
	    {{0, 10}, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10},
	    {{10, 0}, 10, {10, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0}, 10},
	    {{100, 0}, 10, {100, 89, 79, 69, 59, 49, 39, 29, 19, 9, 0}, 100},
	    {{2, 7}, 4, {2, 3, 4, 5, 7}, 7},
	    {{-3, 0}, 2, {-3, -1, 0}, 0},
	    {{-2, 1, 0}, 1, {-2, 1, 0}, 1},
	    {{0, 3, 5}, 1, {0, 3, 5}, 5},
	};
	for (const auto &c : cases)
	{
		const CPSIntGradient g(c.Keys.data(), uint32(c.Keys.size()), c.Stages);
		EXPECT_EQ(g.getFunctor()._ValueTab, c.Table) << c.Keys[0];
		EXPECT_EQ(g.maxValue(), c.Max) << c.Keys[0];
	}
	const uint32 big[] = {0xFFFFFFFEu, 0};
	EXPECT_EQ(CPSUIntGradient(big, 2, 2).getFunctor()._ValueTab, (std::vector<uint32>{0xFFFFFFFEu, 0x7FFFFFFFu, 0}));
	EXPECT_EQ(CPSUIntGradient().maxValue(), 10u);
	const uint32 zeroOne[] = {0, 1}, top[] = {0xFFFFFFFFu, 1};
	EXPECT_EQ(CPSUIntGradient(zeroOne, 2, 2).getFunctor()._ValueTab, (std::vector<uint32>{0, 0, 1})); // 0.5 truncated
	EXPECT_EQ(CPSUIntGradient(top, 2, 1).maxValue(), 0xFFFFFFFFu); // compared unsigned
	EXPECT_EQ(CPSUIntGradient().valueAt(0.7f), 6u);                // 10 x 0.7f is just below 7
}

TEST(PSAttribMakerGradient, ASingleKeyIsReportedAndHeldEverywhere)
{
	const float key = 2.5f;
	KVTEST::expectAssertions(1); // "numValues > 1"
	CPSFloatGradient g(&key, 1, 4);
	EXPECT_EQ(g.getFunctor()._ValueTab, std::vector<float>{2.5f});
	EXPECT_EQ(g.valueAt(0.f), 2.5f);
	EXPECT_EQ(g.valueAt(1.f), 2.5f);
	EXPECT_EQ(g.maxValue(), 2.5f);
	// Version 2, the base part, then the gradient: version 1, four stages, one key.
	CBytes one;
	one.u8(2).u8(1).f32(1.f).u8(1).u32(4).u32(1).f32(2.5f).u32(0).u8(0);
	EXPECT_EQ(writtenBytes(g), one.Data);
}

TEST(PSAttribMakerGradient, ColourTablesRoundTheirFactorsToNearestEven)
{
	const CPSColorGradient def;
	const std::vector<CRGBA> &t = def.getFunctor()._ValueTab;
	ASSERT_EQ(t.size(), 65u);
	EXPECT_EQ(t[0], CRGBA(0, 0, 0, 255));
	EXPECT_EQ(t[32], CRGBA(127, 127, 127, 255)); // 127.5 gives 128
	EXPECT_EQ(t[63], CRGBA(250, 250, 250, 255));
	EXPECT_EQ(t[64], CRGBA(255, 255, 255, 255));
	EXPECT_EQ(def.maxValue(), CRGBA(255, 255, 255, 255));
	const CRGBA blueRed[] = {CRGBA(0, 0, 255, 255), CRGBA(255, 0, 0, 255)};
	EXPECT_EQ(CPSColorGradient(blueRed, 2, 8).maxValue(), CRGBA(255, 0, 0, 255));

	// Ten stages: the stage step 0.1f is summed in single precision and each factor alpha x 255 is rounded to a float
	// before it is rounded to an integer. Stage 3: 0.3f x 255 = 76.500003 is the float 76.5, a tie that gives 76.
	// Stage 7: the sum 0.70000005 x 255 = 178.500012 is the float 178.500015, which gives 179 (0.7f would give 178).
	// Each segment starts again from its own key.
	const CRGBA keys[] = {CRGBA(0, 0, 0, 255), CRGBA(255, 255, 255, 255), CRGBA(0, 0, 0, 255)};
	const CPSColorGradient ten(keys, 3, 10);
	const std::vector<CRGBA> &u = ten.getFunctor()._ValueTab;
	ASSERT_EQ(u.size(), 21u);
	const struct
	{
		uint32 Entry;
		uint8 Channel;
	} entries[] = {{3, 75}, {5, 127}, {7, 178}, {10, 255}, {13, 179}, {17, 76}, {20, 0}};
	for (const auto &e : entries)
		EXPECT_EQ(u[e.Entry], CRGBA(e.Channel, e.Channel, e.Channel, 255)) << e.Entry;
}

TEST(PSAttribMakerGradient, LookupsStayInTheTableForAnyInput)
{
	CMakerFixture f(2, false);
	f.ages({0.5f, 0.9f});
	const float keys[] = {3.f, 7.f};
	CPSFloatGradient g(keys, 2, 4, -2.f); // a negative cycle count reaches the functor unchanged
	const std::vector<float> v = filled<float>(g, f.Located, 0, 2);
	EXPECT_EQ(v, (std::vector<float>{3.f, 3.f}));
	KVTEST::expectAssertions(1);
	EXPECT_EQ(g.valueAt(3.f), 7.f);
}

TEST(PSAttribMakerGradient, PlaneBasisTablesRebuildEveryKeyButTheLast)
{
	const CPSPlaneBasisGradient def;
	const std::vector<CPlaneBasis> &t = def.getFunctor()._ValueTab;
	ASSERT_EQ(t.size(), 17u);
	for (uint32 k = 0; k < 16; ++k)
	{
		const CPlaneBasis expected(CVector(1.f - float(k) / 16.f, float(k) / 16.f, 0.f));
		EXPECT_NEAR((t[k].X - expected.X).norm() + (t[k].Y - expected.Y).norm(), 0.f, 1e-5f) << k;
	}
	EXPECT_EQ(t[16], CPlaneBasis(CVector::J));
	EXPECT_EQ(def.valueAt(1.f), CPlaneBasis(CVector::J));
	EXPECT_EQ(def.maxValue(), CPlaneBasis(CVector::I)); // X = (0, 0, 1) orders after (0, 0, -1)

	// The last key takes part in the maximum too, as the other gradients' do: the larger last key (X = (0, 0, 1)
	// after (0, 0, -1)) is the largest, as given.
	const CPlaneBasis keys[] = {CPlaneBasis(CVector(0, 0, -1), CVector(1, 0, 0)), CPlaneBasis(CVector::I)};
	const CPSPlaneBasisGradient lastLargest(keys, 2, 4);
	EXPECT_EQ(lastLargest.maxValue(), keys[1]);
}

TEST(PSAttribMakerSpinner, SamplesTurnTheStartBasisAboutTheAxis)
{
	const struct
	{
		CVector Axis;
		uint32 Samples;
	} cases[] = {{CVector::K, 16}, {CVector(0, 0, 5), 16}, {CVector(0, 0, -1), 16}, {CVector(1, 2, 2), 3}};
	for (const auto &c : cases)
	{
		CBytes b;
		b.u8(2).u8(1).f32(1.f).u8(1).f32(c.Axis.x).f32(c.Axis.y).f32(c.Axis.z).u32(c.Samples).u32(0).u8(0);
		CPSBasisSpinner s;
		readBytes(s, b.Data);
		const std::vector<CPlaneBasis> &t = s.getFunctor()._Samples;
		ASSERT_EQ(t.size(), c.Samples + 1);
		const double len = std::sqrt(double(c.Axis * c.Axis));
		const double u[3] = {c.Axis.x / len, c.Axis.y / len, c.Axis.z / len};
		for (uint32 k = 0; k <= c.Samples; ++k)
		{
			// Rodrigues' formula for the first two columns of the rotation by k 2 pi / n.
			const double a = 2.0 * 3.141592653589793 * k / c.Samples, co = std::cos(a), si = std::sin(a);
			auto column = [&](int j)
			{
				double r[3];
				for (int i = 0; i < 3; ++i)
				{
					const double cross = i == 0   ? (j == 1   ? -u[2]
					                                 : j == 2 ? u[1]
					                                          : 0)
					                     : i == 1 ? (j == 0   ? u[2]
					                                 : j == 2 ? -u[0]
					                                          : 0)
					                              : (j == 0   ? -u[1]
					                                 : j == 1 ? u[0]
					                                          : 0);
					r[i] = (i == j ? co : 0.0) + si * cross + (1 - co) * u[i] * u[j];
				}
				return CVector(float(r[0]), float(r[1]), float(r[2]));
			};
			EXPECT_NEAR((t[k].X - column(0)).norm(), 0.f, 2e-6f) << k;
			EXPECT_NEAR((t[k].Y - column(1)).norm(), 0.f, 2e-6f) << k;
		}
	}
	CPSBasisSpinner def;
	EXPECT_EQ(def.valueAt(0.25f).X, def.getFunctor()._Samples[4].X);
	EXPECT_EQ(def.valueAt(0.2499f).X, def.getFunctor()._Samples[3].X);
	EXPECT_EQ(def.valueAt(1.f).X, def.getFunctor()._Samples[16].X);
}

TEST(PSAttribMakerCurve, SamplesFollowTheLinesOrTheHermiteCurve)
{
	auto curve = [](uint32 samples, bool smooth, const std::vector<std::pair<float, float>> &points)
	{
		CBytes b;
		b.u8(2).u8(1).f32(1.f).u8(1).u32(samples).u8(smooth).u32(uint32(points.size()));
		for (auto [d, v] : points)
			b.f32(d).f32(v);
		b.u32(0).u8(0);
		auto c = std::make_unique<CPSFloatCurve>();
		readBytes(*c, b.Data);
		return c;
	};
	EXPECT_FLOAT_EQ(CPSFloatCurve().valueAt(0.3f), 0.5f);
	// Three points: Hermite segments with chord tangents, at the accumulated dates of 8 samples.
	const auto h = curve(8, true, {{0.f, 0.f}, {0.5f, 1.f}, {1.f, 0.f}});
	const float slopes[3] = {2.f, 0.f, -2.f};
	float x = 0.f;
	for (uint32 i = 0; i <= 8; ++i, x += 0.125f)
	{
		const uint32 seg = x < 0.5f ? 0 : 1;
		const double t = (x - 0.5 * seg) / 0.5, p0 = seg == 0 ? 0 : 1, p1 = seg == 0 ? 1 : 0;
		const double expected = (2 * t * t * t - 3 * t * t + 1) * p0 + (t * t * t - 2 * t * t + t) * 0.5 * slopes[seg] +
		                        (3 * t * t - 2 * t * t * t) * p1 + (t * t * t - t * t) * 0.5 * slopes[seg + 1];
		EXPECT_NEAR(h->getFunctor()._SampleTable[i], expected, 1e-6) << i;
	}
	EXPECT_NEAR(curve(4, false, {{0.f, 1.f}, {1.f, 3.f}})->valueAt(0.5f), 2.f, 1e-6f);
	// A step at one date, no points, and a single sample.
	const auto step = curve(4, false, {{0.f, 0.f}, {0.5f, 0.f}, {0.5f, 1.f}, {1.f, 1.f}});
	EXPECT_EQ(step->valueAt(0.5f), 1.f);
	EXPECT_EQ(step->valueAt(0.49f), 0.f);
	EXPECT_EQ(curve(4, true, {})->valueAt(0.7f), 0.f);
	EXPECT_EQ(curve(0, true, {{0.f, 2.f}, {1.f, 4.f}})->valueAt(1.f), 2.f);
	// Points out of date order are taken as held. At date 0.5 the segment runs from the first point to the second;
	// the second point's chord spans two equal dates, so its slope is 1000000: 0.125 + 0.5 - 0.125 x 1000000. From
	// date 1 on no point lies later, and the last point's value holds.
	const auto unsorted = curve(2, true, {{0.f, 0.f}, {1.f, 1.f}, {0.f, 2.f}});
	EXPECT_EQ(unsorted->getFunctor()._SampleTable, (std::vector<float>{0.f, -124999.375f, 2.f}));

	// Ten samples of the line from (0, 0) to (1, 1) hold the dates 0.1f summed in single precision: the seventh is
	// 0x3f333334, above 0.7f, and the tenth, 1 + 2^-23, is held at 1.
	const auto line = curve(10, false, {{0.f, 0.f}, {1.f, 1.f}});
	const std::vector<uint32> dates = {0,          0x3dcccccd, 0x3e4ccccd, 0x3e99999a, 0x3ecccccd, 0x3f000000,
	                                   0x3f19999a, 0x3f333334, 0x3f4cccce, 0x3f666668, 0x3f800000};
	ASSERT_EQ(line->getFunctor()._SampleTable.size(), dates.size());
	for (uint32 i = 0; i < dates.size(); ++i)
		EXPECT_EQ(std::bit_cast<uint32>(line->getFunctor()._SampleTable[i]), dates[i]) << i;
	// 10 x 0.7f = 6.99999988 rounds down and reads sample 6.
	EXPECT_EQ(std::bit_cast<uint32>(line->valueAt(0.7f)), 0x3f19999au);
}

// ---------------------------------------------------------------------------------------------------------------------
// Memories

TEST(PSAttribMakerMemory, MemoriesAndOperatorsTakeNoInputAndKnowNoLargestValue)
{
	std::vector<std::unique_ptr<CPSAttribMaker<float>>> floats;
	floats.emplace_back(new CPSFloatMemory);
	floats.emplace_back(new CPSFloatBinOp);
	std::vector<std::unique_ptr<CPSAttribMaker<sint32>>> ints;
	ints.emplace_back(new CPSIntMemory);
	ints.emplace_back(new CPSIntBinOp);
	std::vector<std::unique_ptr<CPSAttribMaker<uint32>>> uints;
	uints.emplace_back(new CPSUIntMemory);
	uints.emplace_back(new CPSUIntBinOp);
	auto check = [](auto &makers)
	{
		for (auto &m : makers)
		{
			m->assignInput({InputLod, 2});
			m->enableClamping(true);
			EXPECT_EQ(m->currentInput().Kind, InputAge) << m->getClassName();
			EXPECT_FALSE(m->clampingEnabled()) << m->getClassName();
			EXPECT_FALSE(m->usesInput()) << m->getClassName();
			EXPECT_FALSE(m->clampingSupported()) << m->getClassName();
			EXPECT_EQ(m->maxValue(), 0) << m->getClassName();
			EXPECT_EQ(m->valueAt(0.5f), 0) << m->getClassName();
		}
	};
	KVTEST::expectAssertions(6); // valueAt of each: "0"
	check(floats);
	check(ints);
	check(uints);
	// A curve takes an input but knows no largest value either.
	CPSFloatCurve curve;
	EXPECT_TRUE(curve.usesInput());
	EXPECT_EQ(curve.maxValue(), 0.f);
}

TEST(PSAttribMakerMemory, ValuesFollowTheElementsWhenAMiddleOneDies)
{
	// A size memory whose scheme reads its emitter's position: each element keeps what its emitter had.
	CMakerFixture emitter(5, true);
	for (uint32 i = 0; i < 5; ++i)
		emitter.Located->getPositions()[i] = CVector(0.1f * float(i), 0, 0);
	CPSFloatMemory m;
	readMemoryOverPositions(m);
	m.onResize(8, 0);
	for (uint32 i = 0; i < 5; ++i)
		m.onNewElement(emitter.Located, i);
	m.onNewElement(nullptr, 0);
	m.onDeleteElement(2);
	const std::vector<float> expected = {0.f, 1.f, -1.f, 3.f, 4.f};
	ASSERT_EQ(m.getValues().getSize(), 5u);
	for (uint32 i = 0; i < 5; ++i)
		EXPECT_NEAR(m.getValues()[i], expected[i], 1e-5f) << i;
	// Past the stored values a run gives the default; the table is handed out only when it covers the run.
	std::vector<float> out(7, 9.f);
	EXPECT_EQ(m.fill(nullptr, 3, out.data(), 4, 2, true, 0x10000), m.getValues().data() + 3);
	EXPECT_EQ(m.fill(nullptr, 3, out.data(), 4, 4, true, 0x10000), out.data());
	EXPECT_NEAR(out[1], 4.f, 1e-5f);
	EXPECT_EQ(out[2], -1.f);
	EXPECT_EQ(out[3], -1.f);
	m.fill(nullptr, 3, out.data(), 4, 6, false, 0x8000); // elements 1, 2, 2, 3, 3, 4
	EXPECT_NEAR(out[0], 1.f, 1e-5f);
	EXPECT_EQ(out[1], -1.f);
	EXPECT_NEAR(out[5], 4.f, 1e-5f);

	std::unique_ptr<CPSAttribMakerBase> copy(m.duplicate());
	EXPECT_NE(static_cast<CPSFloatMemory *>(copy.get())->getScheme(), m.getScheme());
	m.onResize(8, 2);
	EXPECT_EQ(m.getValues().getSize(), 2u);
}

TEST(PSAttribMakerMemory, SurvivorsOfALocatedKeepTheirSizesWhenAMiddleElementDies)
{
	CMakerFixture f(0, true);
	auto *emitter = new CPSLocated;
	f.System->attach(emitter);
	emitter->setCapacity(8);
	for (uint32 i = 0; i < 5; ++i)
		emitter->createElement(CVector(0.1f * float(i), 0, 0), CVector::Null, nullptr, 0);
	auto *kind = new CSizedRecorder;
	auto *memory = new CPSFloatMemory;
	readMemoryOverPositions(*memory);
	kind->setSizeScheme(memory);
	f.Located->bind(kind);
	for (uint32 i = 0; i < 5; ++i)
		f.Located->createElement(CVector(float(i), 5, 5), CVector::Null, emitter, i);
	f.Located->removeElement(2);
	// The last element took the place of the removed one, and its size came along.
	std::vector<float> sizes(4);
	memory->fill(f.Located, 0, sizes.data(), 4, 4, false, 0x10000);
	const float expected[] = {0.f, 1.f, 4.f, 3.f};
	for (uint32 i = 0; i < 4; ++i)
	{
		EXPECT_NEAR(sizes[i], expected[i], 1e-5f) << i;
		EXPECT_NEAR(sizes[i], f.Located->getPositions()[i].x, 1e-5f) << i; // each element came from its own emitter
	}
}

TEST(PSAttribMakerMemory, AMemoryWithoutSchemeStoresItsDefault)
{
	CPSColorMemory m;
	KVTEST::expectAssertions(5); // two creations, a removal past the values (twice) and a copy without scheme
	m.onResize(4, 1);
	m.onNewElement(nullptr, 0);
	m.onNewElement(nullptr, 0);
	EXPECT_EQ(m.getValues().getSize(), 3u);
	EXPECT_EQ(m.valueFor(nullptr, 2), CRGBA::White);
	m.onDeleteElement(9);
	EXPECT_EQ(m.getValues().getSize(), 3u);
	std::unique_ptr<CPSAttribMakerBase> copy(m.duplicate());
	EXPECT_EQ(static_cast<CPSColorMemory *>(copy.get())->getScheme(), nullptr);
	EXPECT_EQ(CPSPlaneBasisMemory().valueFor(nullptr, 0), CPlaneBasis(CVector(0, 1, 0), CVector(-1, 0, 0)));
}

TEST(PSAttribMakerMemory, ASchemeThatKeepsElementsHearsOfABirthBeforeItIsAsked)
{
	CMakerFixture emitter(1, true);
	emitter.Located->getPositions()[0] = CVector(0.4f, 0, 0);
	CPSFloatMemory inner;
	readMemoryOverPositions(inner);
	CPSFloatMemory outer;
	readMemoryOf(outer, inner);
	auto *scheme = static_cast<CPSFloatMemory *>(outer.getScheme());
	outer.onResize(4, 0);
	EXPECT_EQ(scheme->getValues().getMaxSize(), 4u);
	// The inner memory stores 4 for emitter 0 first, so the outer one reads 4 there, not the inner default -1.
	outer.onNewElement(emitter.Located, 0);
	outer.onNewElement(emitter.Located, 0);
	ASSERT_EQ(outer.getValues().getSize(), 2u);
	for (uint32 i = 0; i < 2; ++i)
	{
		EXPECT_NEAR(outer.getValues()[i], 4.f, 1e-5f) << i;
		EXPECT_NEAR(scheme->getValues()[i], 4.f, 1e-5f) << i;
	}
	// A death past the stored values is reported by both tables and removes nothing.
	KVTEST::expectAssertions(2);
	outer.onDeleteElement(5);
	EXPECT_EQ(outer.getValues().getSize(), 2u);
	EXPECT_EQ(scheme->getValues().getSize(), 2u);
	outer.onDeleteElement(0);
	EXPECT_EQ(outer.getValues().getSize(), 1u);
	EXPECT_EQ(scheme->getValues().getSize(), 1u);
}

// ---------------------------------------------------------------------------------------------------------------------
// Operators

TEST(PSAttribMakerBinOp, CombiningOperatorsWorkInChunksAndPassTheStepOn)
{
	CPSFloatBinOp op;
	auto *a = new CProbeMaker<float>(2.f);
	auto *b = new CProbeMaker<float>(5.f);
	op.setArg(0, a);
	op.setArg(1, b);
	op.setOperator(OpSubtract);
	std::vector<float> out(2500);
	EXPECT_EQ(op.fill(nullptr, 7, out.data(), 4, 2500, false, 0x10000), out.data());
	EXPECT_EQ(a->Runs, (std::vector<std::pair<uint32, uint32>>{{7, 1024}, {1031, 1024}, {2055, 452}}));
	EXPECT_EQ(out, std::vector<float>(2500, -3.f));
	EXPECT_EQ(op.valueFor(nullptr, 0), -3.f);

	const struct
	{
		TBinOp Op;
		uint32 X, Y, Expected;
	} ints[] = {{OpMultiply, 65536, 65536, 0}, {OpSubtract, 3, 5, 4294967294u}, {OpAdd, 0xFFFFFFFFu, 2, 1}};
	for (const auto &c : ints)
	{
		CPSUIntBinOp u;
		u.setArg(0, new CProbeMaker<uint32>(c.X));
		u.setArg(1, new CProbeMaker<uint32>(c.Y));
		u.setOperator(c.Op);
		EXPECT_EQ(u.valueFor(nullptr, 0), c.Expected);
		std::vector<uint32> v(4 * 3);
		u.fill4(nullptr, 0, v.data(), 4, 3, 0x10000);
		EXPECT_EQ(v, std::vector<uint32>(12, c.Expected));
	}

	// Colours under automatic LOD: fillN asks its arguments with the caller's step.
	CMakerFixture f(8, true);
	f.ages({0.f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f});
	CPSColorBinOp c;
	c.setArg(0, new CPSColorBlenderExact(CRGBA(0, 0, 0, 255), CRGBA(255, 255, 255, 255)));
	c.setArg(1, new CPSColorBlenderExact(CRGBA(255, 255, 255, 255), CRGBA(255, 255, 255, 255)));
	c.setOperator(OpMultiply);
	std::vector<CRGBA> colours(6);
	c.fillN(f.Located, 0, colours.data(), 4, 3, 2, 0x20000);
	for (uint32 k = 0; k < 3; ++k)
	{
		CRGBA expected;
		expected.setModulated(c.getArg(0)->valueFor(f.Located, 2 * k), CRGBA(255, 255, 255, 255));
		EXPECT_EQ(colours[2 * k], expected) << k;
		EXPECT_EQ(colours[2 * k + 1], expected) << k;
	}
}

TEST(PSAttribMakerBinOp, ColourAndBasisOperatorsCombineAsTheirTypesDo)
{
	const struct
	{
		TBinOp Op;
		CRGBA X, Y, Expected;
	} colours[] = {
	    {OpMultiply, CRGBA(255, 128, 0, 255), CRGBA(128, 128, 255, 255), CRGBA(127, 64, 0, 254)},
	    {OpAdd, CRGBA(200, 100, 0, 255), CRGBA(100, 100, 10, 255), CRGBA(255, 200, 10, 255)},
	    {OpSubtract, CRGBA(100, 50, 0, 255), CRGBA(150, 25, 0, 255), CRGBA(0, 25, 0, 0)},
	};
	for (const auto &c : colours)
	{
		CPSColorBinOp op;
		op.setArg(0, new CProbeMaker<CRGBA>(c.X));
		op.setArg(1, new CProbeMaker<CRGBA>(c.Y));
		op.setOperator(c.Op);
		EXPECT_EQ(op.valueFor(nullptr, 0), c.Expected);
		std::vector<CRGBA> v(2);
		op.fill(nullptr, 0, v.data(), 4, 2, true, 0x10000);
		EXPECT_EQ(v[1], c.Expected);
	}

	const CPlaneBasis turned(CVector(0, 1, 0), CVector(-1, 0, 0)), identityBasis(CVector::I, CVector::J);
	CPSPlaneBasisBinOp p;
	p.setArg(0, new CProbeMaker<CPlaneBasis>(turned));
	p.setArg(1, new CProbeMaker<CPlaneBasis>(identityBasis));
	p.setOperator(OpMultiply);
	EXPECT_EQ(p.valueFor(nullptr, 0), turned);
	p.setArg(1, new CProbeMaker<CPlaneBasis>(turned));
	EXPECT_EQ(p.valueFor(nullptr, 0), CPlaneBasis(CVector(-1, 0, 0), CVector(0, -1, 0)));
	// The sum, then every combined value of a run of three, is reported and null.
	KVTEST::expectAssertions(4);
	p.setOperator(OpAdd);
	EXPECT_EQ(p.valueFor(nullptr, 0), CPlaneBasis(CVector::Null, CVector::Null));
	p.setOperator(OpSubtract);
	std::vector<CPlaneBasis> bases(3, turned);
	p.fill(nullptr, 0, bases.data(), sizeof(CPlaneBasis), 3, false, 0x10000);
	EXPECT_EQ(bases, std::vector<CPlaneBasis>(3, CPlaneBasis(CVector::Null, CVector::Null)));
}

/// A colour maker that keeps per-element state, writing every query and element event into a shared log; element
/// i's colour is (10 i, 0, 0, 255).
class CEventLogMaker : public CProbeMaker<CRGBA>
{
public:
	CEventLogMaker(std::string name, std::vector<std::string> &log)
	    : CProbeMaker<CRGBA>(CRGBA::Black), Name(std::move(name)), Log(&log)
	{
		this->_ElementEvents = true;
	}
	CRGBA valueFor(const CPSLocated *, uint32 index) override
	{
		say("valueFor " + std::to_string(index));
		return CRGBA(uint8(10 * index), 0, 0, 255);
	}
	void onNewElement(CPSLocated *, uint32 emitterIndex) override { say("new " + std::to_string(emitterIndex)); }
	void onDeleteElement(uint32 index) override { say("delete " + std::to_string(index)); }
	void onResize(uint32 capacity, uint32 size) override
	{
		say("resize " + std::to_string(capacity) + " " + std::to_string(size));
	}
	void say(const std::string &what) { Log->push_back(Name + " " + what); }

	std::string Name;
	std::vector<std::string> *Log;
};

TEST(PSAttribMakerBinOp, ColourOperatorsPassEventsToBothArgumentsInOrder)
{
	std::vector<std::string> log;
	CPSColorBinOp op;
	op.setArg(0, new CEventLogMaker("first", log));
	op.setArg(1, new CEventLogMaker("second", log));
	op.setOperator(OpAdd);
	// The second argument is asked first; (30, 0, 0, 255) + (30, 0, 0, 255).
	EXPECT_EQ(op.valueFor(nullptr, 3), CRGBA(60, 0, 0, 255));
	op.onResize(3, 1);
	op.onNewElement(nullptr, 7);
	op.onNewElement(nullptr, 8);
	op.onNewElement(nullptr, 9); // at the capacity: passed on, not counted
	EXPECT_EQ(op.getSize(), 3u);
	op.onDeleteElement(2);
	EXPECT_EQ(op.getSize(), 2u);
	EXPECT_EQ(op.getCapacity(), 3u);
	EXPECT_EQ(
	    log, (std::vector<std::string>{"second valueFor 3", "first valueFor 3", "first resize 3 1", "second resize 3 1",
	                                   "first new 7", "second new 7", "first new 8", "second new 8", "first new 9",
	                                   "second new 9", "first delete 2", "second delete 2"}));

	KVTEST::expectAssertions(1); // "capacity < (1 << 16)": reported, and the capacity stored as it is
	op.onResize(65536, 0);
	EXPECT_EQ(op.getCapacity(), 65536u);
	EXPECT_EQ(op.getSize(), 0u);
}

TEST(PSAttribMakerMemory, ColourMemoriesStoreTheirSchemesColourAfterTheSchemesOwnEvent)
{
	std::vector<std::string> log;
	CMakerFixture f(4, false);
	struct CSchemedMemory : CPSColorMemory
	{
		explicit CSchemedMemory(CPSAttribMaker<CRGBA> *scheme) { _Scheme = scheme; }
	} m(new CEventLogMaker("scheme", log));
	m.onResize(100, 3);
	EXPECT_EQ(m.getValues().getMaxSize(), 100u);
	EXPECT_EQ(std::vector<CRGBA>(m.getValues().begin(), m.getValues().end()), std::vector<CRGBA>(3, CRGBA::White));
	m.onResize(100, 1);
	EXPECT_EQ(m.getValues().getSize(), 1u);
	m.onNewElement(f.Located, 2);
	m.onNewElement(nullptr, 3);
	const CRGBA red(20, 0, 0, 255);
	EXPECT_EQ(std::vector<CRGBA>(m.getValues().begin(), m.getValues().end()),
	          (std::vector<CRGBA>{CRGBA::White, red, CRGBA::White}));
	// The last colour moves into the place of the first.
	m.onDeleteElement(0);
	EXPECT_EQ(std::vector<CRGBA>(m.getValues().begin(), m.getValues().end()), (std::vector<CRGBA>{CRGBA::White, red}));
	EXPECT_EQ(m.valueFor(nullptr, 1), red);
	EXPECT_EQ(m.valueFor(nullptr, 2), CRGBA::White);
	EXPECT_EQ(log, (std::vector<std::string>{"scheme resize 100 3", "scheme resize 100 1", "scheme new 2",
	                                         "scheme valueFor 2", "scheme new 3", "scheme delete 0"}));
}

TEST(PSAttribMakerBinOp, SelectingOperatorsHandEachFillOnUnchanged)
{
	CPSPlaneBasisBinOp op;
	auto *first = new CProbeMaker<CPlaneBasis>(CPlaneBasis(CVector::K));
	auto *second = new CProbeMaker<CPlaneBasis>(CPlaneBasis(CVector::K));
	op.setArg(0, first);
	op.setArg(1, second);
	op.setOperator(OpUseArg1);
	CPlaneBasis out[8];
	op.fill4(nullptr, 3, out, sizeof(CPlaneBasis), 2, 0x10000);
	op.fillN(nullptr, 5, out, sizeof(CPlaneBasis), 2, 4, 0x10000);
	op.fillN(nullptr, 7, out, sizeof(CPlaneBasis), 1, 3, 0x10000);
	EXPECT_EQ(second->Calls, (std::vector<std::string>{"fill4 3 2", "fillN 5 2 x4", "fillN 7 1 x3"}));
	EXPECT_TRUE(first->Calls.empty());
	EXPECT_TRUE(first->Runs.empty());
}

TEST(PSAttribMakerBinOp, CopiesAreIndependentAndMissingArgumentsGiveZero)
{
	auto *inner = new CPSIntBinOp;
	inner->setArg(0, new CPSIntBlender(4, 4));
	inner->setArg(1, new CPSIntBlender(3, 3));
	inner->setOperator(OpMultiply);
	auto source = std::make_unique<CPSIntBinOp>();
	source->setArg(0, new CPSIntBlender(1, 1));
	source->setArg(1, inner);
	source->setOperator(OpAdd);
	std::unique_ptr<CPSAttribMakerBase> copy(source->duplicate());
	source.reset();
	CMakerFixture f(2, true);
	EXPECT_EQ(static_cast<CPSIntBinOp *>(copy.get())->valueFor(f.Located, 0), 13);

	CPSFloatBinOp empty;
	empty.setOperator(OpAdd);
	EXPECT_EQ(empty.valueFor(nullptr, 0), 0.f);
	KVTEST::expectAssertions(1);
	std::vector<float> v(3, 9.f);
	empty.fill(nullptr, 0, v.data(), 4, 3, false, 0x10000);
	EXPECT_EQ(v, std::vector<float>(3, 0.f));
}

TEST(PSAttribMakerBinOp, ArgumentsAreAskedInTheirOrderAndAnUnknownOperatorWritesNothing)
{
	// The draws 41 and 18467, the first two from seed 1: valueFor asks the second argument first, fill the first.
	const float first = 0x1.480290p-10f, second = 0x1.208e40p-1f;
	CMakerFixture f(1, true);
	CPSFloatBinOp op;
	op.setArg(0, new CPSFloatBlender(identity(1.f, false, InputRandom)));
	op.setArg(1, new CPSFloatBlender(identity(1.f, false, InputRandom)));
	op.setOperator(OpSubtract);
	kvsrand(1);
	EXPECT_EQ(op.valueFor(f.Located, 0), second - first);
	kvsrand(1);
	EXPECT_EQ(filled<float>(op, f.Located, 0, 1)[0], first - second);

	CPSUIntBinOp unknown;
	auto *a = new CProbeMaker<uint32>(2);
	auto *b = new CProbeMaker<uint32>(3);
	unknown.setArg(0, a);
	unknown.setArg(1, b);
	unknown.setOperator(TBinOp(7));
	std::vector<uint32> out(8, 9);
	EXPECT_EQ(unknown.fill(nullptr, 4, out.data(), 4, 2, false, 0x10000), out.data());
	unknown.fill4(nullptr, 4, out.data(), 4, 2, 0x10000);
	EXPECT_EQ(out, std::vector<uint32>(8, 9u));
	const std::vector<std::pair<uint32, uint32>> runs = {{4, 2}, {4, 2}};
	EXPECT_EQ(a->Runs, runs);
	EXPECT_EQ(b->Runs, runs);
	KVTEST::expectAssertions(1); // "STOP"
	EXPECT_EQ(unknown.valueFor(nullptr, 0), 0u);
}

TEST(PSAttribMakerBinOp, ElementEventsReachOnlyTheArgumentsThatKeepElements)
{
	// The blender would report any event it is sent.
	CPSFloatBinOp op;
	auto *memory = new CPSFloatMemory;
	readMemoryOverPositions(*memory);
	op.setArg(0, new CPSFloatBlender(0.f, 1.f));
	op.setArg(1, memory);
	op.onResize(100, 40);
	EXPECT_EQ(op.getCapacity(), 100u);
	EXPECT_EQ(op.getSize(), 40u);
	EXPECT_EQ(memory->getValues().getSize(), 40u);
	EXPECT_EQ(memory->getValues().getMaxSize(), 100u);
	op.onResize(2, 1);
	op.onNewElement(nullptr, 0);
	EXPECT_EQ(op.getSize(), 2u);
	op.onNewElement(nullptr, 0); // the size has reached the capacity
	EXPECT_EQ(op.getSize(), 2u);
	EXPECT_EQ(memory->getValues().getSize(), 2u);
	op.onDeleteElement(1);
	op.onDeleteElement(0);
	EXPECT_EQ(op.getSize(), 0u);
	EXPECT_EQ(memory->getValues().getSize(), 0u);
	KVTEST::expectAssertions(2); // "_Size != 0", and the memory's table has no element 0
	op.onDeleteElement(0);
	EXPECT_EQ(op.getSize(), 0u);
}

TEST(PSAttribMakerFollowSpeed, BasesFaceTheSpeed)
{
	CMakerFixture f(6, true);
	for (uint32 i = 0; i < 6; ++i)
		f.Located->getSpeeds()[i] = CVector(0, 0, float(i));
	CPSPlaneBasisFollowSpeed m;
	EXPECT_EQ(m.valueFor(f.Located, 5), CPlaneBasis(CVector(0, 1, 0), CVector(-1, 0, 0)));
	EXPECT_EQ(m.valueFor(f.Located, 0), CPlaneBasis(CVector::Null, CVector::Null));
	std::vector<CPlaneBasis> v(5);
	m.fill(f.Located, 4, v.data(), sizeof(CPlaneBasis), 5, false, 0x8000); // elements 2, 2, 3, 3, 4
	EXPECT_EQ(v[0], m.valueFor(f.Located, 2));
	EXPECT_EQ(v[1], m.valueFor(f.Located, 2));
	EXPECT_EQ(v[4], m.valueFor(f.Located, 4));
}
