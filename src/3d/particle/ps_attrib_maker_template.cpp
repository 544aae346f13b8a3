/*
 * Computes particle attribute values and writes them to strided buffers, one or several copies per
 * value. One kind of maker evaluates a functor on an input such as age, speed or viewer distance;
 * a second returns values stored when elements were created; a third combines two other makers.
 * For the first, a fill picks the input iterator and the range rule once, then runs a single loop
 * of read, prepare, evaluate and store. The other two own their sub-makers and forward element
 * creation, removal and resizing to them, so those calls must follow the element array for indices
 * to match.
 */
#include "kiv/3d/particle/ps_attrib_maker_template.h"

#include "kiv/3d/particle/ps_located.h"
#include "kiv/misc/common.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace KV3D
{

namespace
{

// ---------------------------------------------------------------------------------------------------------------------
// Input iterators: each yields the raw input of the next element and moves on. The fixed-step forms walk a 16.16
// index, so value k reads element (startIndex * step + k * step) >> 16.

struct CPSFloatInputIterator
{
	// There is no end pointer: the count of the fill loop is what stops the walk.
	const float *P;
	float next() { return *P++; }
};

// With Step 0x8000, half an element, and Index starting at 0x18000, successive calls read elements
// 1, 2 and 2: the low 16 bits carry the fraction from one call to the next.
struct CPSFloatInputFixedStepIterator
{
	const float *Base;
	uint32 Index, Step;
	float next()
	{
		const float v = Base[Index >> 16];
		Index += Step;
		return v;
	}
};

// The processor rounds down in double precision during an evaluation: a product of two floats is exact there, each
// sum and the square root lose their excess downward, and so does the float that holds the result.

inline double dotDown(const CVector &a, const CVector &b)
{
	// The order of the sums is part of the result. Each one is rounded down, so adding z before y
	// could change the last bit.
	return sumDown(sumDown(double(a.x) * b.x, double(a.y) * b.y), double(a.z) * b.z);
}

/// The length of v, rounded down.
inline float normDown(const CVector &v)
{
	const double squared = dotDown(v, v);
	// std::sqrt may round up. The fused operation computes r * r - squared with a single rounding,
	// so its positive sign reveals a root that is too large, and r then steps to the double below.
	// A zero vector gives 0 and skips the step.
	double r = std::sqrt(squared);
	if (std::fma(r, r, -squared) > 0.0)
		r = std::nextafter(r, 0.0);
	return floatDown(r);
}

/// L . p + o, rounded down.
inline float lodDistance(const CVector &lodVector, const CVector &position, float lodOffset)
{
	return floatDown(sumDown(dotDown(lodVector, position), lodOffset));
}

struct CPSVectorNormIterator
{
	const CVector *P;
	float next() { return normDown(*P++); }
};

struct CPSVectorNormFixedStepIterator
{
	const CVector *Base;
	uint32 Index, Step;
	float next()
	{
		const float v = normDown(Base[Index >> 16]);
		Index += Step;
		return v;
	}
};

/// rand () / 32767, a new draw for every value: the double product, stored as a float rounded down.
struct CPSRandomInputIterator
{
	float next() { return floatDown(double(kvrand()) * (1.0 / 32767.0)); }
};

/// A user parameter, read once per call.
struct CPSConstantInputIterator
{
	float Value;
	float next() const { return Value; }
};

// The four distances to the viewer, d being L . p + o: 0 in the viewer's plane, 1 at the LOD distance.
enum TLodForm
{
	LodAbs,
	LodSquare,
	LodClamped,
	LodSquareClamped
};

// Maps the signed distance d to an input from 0 to 1. For d = -0.5 the four forms give 0.5, 0.25,
// 1 and 1: the first two treat both sides of the viewer's plane alike, the clamped ones treat a
// point behind it as being at full distance.
template <TLodForm Form>
float lodInput(float d)
{
	if constexpr (Form == LodAbs)
	{
		const float a = std::fabs(d);
		return a > 1.f ? 1.f : a;
	}
	else if constexpr (Form == LodSquare)
	{
		const float s = PSMakerDetail::productDown(d, d);
		return s > 1.f ? 1.f : s;
	}
	else if constexpr (Form == LodClamped)
		return d < 0.f || d > 1.f ? 1.f : d;
	else
	{
		const float s = PSMakerDetail::productDown(d, d);
		// The sign is tested on d itself because the square has lost it: d = -0.5 would otherwise
		// pass as 0.25.
		return d < 0.f || s > 1.f ? 1.f : s;
	}
}

// The vector and offset are copied into the iterator, so they are computed once for a run and stay
// the same for its elements.
template <TLodForm Form>
struct CPSLodInputIterator
{
	const CVector *_Position;
	CVector _LodVector;
	float _LodOffset;
	float next() { return lodInput<Form>(lodDistance(_LodVector, *_Position++, _LodOffset)); }
};

template <TLodForm Form>
struct CPSLodInputFixedStepIterator
{
	const CVector *_Base;
	uint32 _Index, _Step;
	CVector _LodVector;
	float _LodOffset;
	float next()
	{
		const float v = lodInput<Form>(lodDistance(_LodVector, _Base[_Index >> 16], _LodOffset));
		_Index += _Step;
		return v;
	}
};

using CPSLodIterator = CPSLodInputIterator<LodAbs>;
using CPSLodFixedStepIterator = CPSLodInputFixedStepIterator<LodAbs>;
using CPSLodSquareIterator = CPSLodInputIterator<LodSquare>;
using CPSLodSquareFixedStepIterator = CPSLodInputFixedStepIterator<LodSquare>;
using CPSLodClampedIterator = CPSLodInputIterator<LodClamped>;
using CPSLodClampedFixedStepIterator = CPSLodInputFixedStepIterator<LodClamped>;
using CPSLodSquareClampedIterator = CPSLodInputIterator<LodSquareClamped>;
using CPSLodSquareClampedFixedStepIterator = CPSLodInputFixedStepIterator<LodSquareClamped>;

// ---------------------------------------------------------------------------------------------------------------------
// Preparing an input: the direct rule hands n u on; the clamping rule holds it at 1; the wrapping rule keeps its
// fractional part, so an exact 1 becomes 0. The product n u is rounded down to a float, as the processor's mode
// during an evaluation rounds it: 10 x 0.7f is 6.9999995, whose fractional part is near 1, not 0.

enum TInputRule
{
	RuleDirect,
	RuleClamp,
	RuleWrap
};

/// The largest float below 1.
constexpr float OneMinusUlp = 0x1.fffffep-1f;

/// x - floor (x) for a float x, rounded down; 0 for a value too large to hold a fraction, or not a number.
inline float fractionalPart(float x)
{
	// From 2^23 upward a float has no fractional bits. Writing the test as a negation also catches
	// NaN, and it keeps the conversion to sint32 below within range.
	if (!(std::fabs(x) < 8388608.f))
		return 0.f;
	// The conversion truncates toward zero, so a negative value with a fraction needs one more
	// step down to reach its floor. For x = -0.25, i goes from 0 to -1 and the result is 0.75; for
	// x = -2, i is already the floor and the result is 0.
	float i = float(sint32(x));
	if (x < i)
		i -= 1.f;
	// x - i is exact in double but for a negative x above -2^-30, where 1 + x is just below 1 and only the double
	// sum reaches 1: rounded down, the fraction is then the float below 1.
	const float r = floatDown(double(x) - double(i));
	return r < 1.f ? r : OneMinusUlp;
}

// Scales the raw input u by the cycle count n, then applies the rule. With u = 0.5 and n = 3 the
// product is 1.5, which the clamping rule turns into 1 and the wrapping rule into 0.5. The
// clamping rule sets no lower limit, so a negative product passes through it.
template <TInputRule Rule>
inline float prepareInput(float u, float n)
{
	// Multiplying by a cycle count of exactly 1 changes nothing, so the product is always taken.
	const float x = PSMakerDetail::productDown(n, u);
	if constexpr (Rule == RuleClamp)
		return x > 1.f ? 1.f : x;
	else if constexpr (Rule == RuleWrap)
		return fractionalPart(x);
	else
		return x;
}

// Copies bytes rather than assigning through a T pointer, because a caller's stride may place the
// value at an address not aligned for T. T must be trivially copyable.
template <class T>
inline void store(uint8 *dest, const T &value)
{
	std::memcpy(dest, &value, sizeof(T));
}

/// The loop of every run: one evaluation per value, its bytes copied to each of its copies.
template <TInputRule Rule, uint32 FixedCopies, class T, class F, class TIterator>
void fillFromIterator(TIterator it, const F &functor, float n, uint8 *dest, uint32 stride, uint32 count, uint32 copies)
{
	// FixedCopies is 1 for the plain fill, which drops the inner loop at compile time, and 0 when
	// the number is known only at run time through copies.
	if constexpr (FixedCopies == 1)
	{
		(void)copies;
		for (uint32 k = 0; k < count; ++k, dest += stride)
			store(dest, T(functor.evaluate(prepareInput<Rule>(it.next(), n))));
	}
	else
	{
		for (uint32 k = 0; k < count; ++k)
		{
			// Evaluated once before the copying loop, so the copies are identical and a random
			// input uses one draw per value, not one per copy. The stride separates copies as well
			// as values: with 4 copies and a stride of 8, value 2 starts at byte 2 * 4 * 8 = 64.
			const T v = functor.evaluate(prepareInput<Rule>(it.next(), n));
			for (uint32 j = 0; j < copies; ++j, dest += stride)
				store(dest, v);
		}
	}
}

/// Everything a run decides once: the kind, its iterator for the source step, and the rule.
template <class T, class F, uint32 FixedCopies>
void runFill(const F &functor, const CPSMakerInput &input, bool clampInput, float n, const CPSLocated &loc,
             uint32 startIndex, void *destination, uint32 stride, uint32 count, uint32 copies, uint32 sourceStep)
{
	uint8 *dest = static_cast<uint8 *>(destination);
	// Chooses the rule before the loop, so no test is made per value. With n at most 1 and an
	// input that stays within 1, the product cannot pass 1 and goes on unchanged; an input of
	// exactly 1 then remains 1 instead of wrapping to 0.
	auto run = [&](auto it, bool mayExceedOne)
	{
		if (!(n > 1.f) && !mayExceedOne)
			fillFromIterator<RuleDirect, FixedCopies, T>(it, functor, n, dest, stride, count, copies);
		else if (clampInput)
			fillFromIterator<RuleClamp, FixedCopies, T>(it, functor, n, dest, stride, count, copies);
		else
			fillFromIterator<RuleWrap, FixedCopies, T>(it, functor, n, dest, stride, count, copies);
	};
	// 0x10000 is 1.0 in 16.16, one source element per value, which allows a plain pointer walk.
	const bool unitStep = sourceStep == 0x10000;
	// startIndex counts output values, not source elements: with a step of 0x8000, startIndex 6
	// begins at element 3. The product is a uint32, so source indices have to stay below 65536 or
	// it wraps around.
	const uint32 first = startIndex * sourceStep;
	auto floats = [&](const CPSInstanceArray<float> &a, bool mayExceedOne)
	{
		if (unitStep)
			run(CPSFloatInputIterator{a.data() + startIndex}, mayExceedOne);
		else
			run(CPSFloatInputFixedStepIterator{a.data(), first, sourceStep}, mayExceedOne);
	};
	auto norms = [&](const CPSInstanceArray<CVector> &a)
	{
		if (unitStep)
			run(CPSVectorNormIterator{a.data() + startIndex}, true);
		else
			run(CPSVectorNormFixedStepIterator{a.data(), first, sourceStep}, true);
	};
	// The LOD vector and offset are fetched once per run, expressed for the basis flag of the
	// located. The form is a template argument, so the lambda has to be called through its
	// explicit template operator().
	auto lod = [&]<TLodForm Form>()
	{
		CVector l;
		float o = 0.f;
		loc.computeLodVector(l, o, loc.systemBasisFlag());
		const CVector *positions = loc.getPositions().data();
		if (unitStep)
			run(CPSLodInputIterator<Form>{positions + startIndex, l, o}, false);
		else
			run(CPSLodInputFixedStepIterator<Form>{positions, first, sourceStep, l, o}, false);
	};
	// The flag handed over with each kind says whether its raw input may pass 1. kindMayExceedOne
	// repeats these choices for single elements, so the two must be changed together. Ages count
	// as bounded unless elements last forever.
	switch (input.Kind)
	{
	case InputAge: floats(loc.getAges(), loc.elementsLastForever()); break;
	case InputPosition: norms(loc.getPositions()); break;
	case InputInverseMass: floats(loc.getInverseMasses(), true); break;
	case InputSpeed: norms(loc.getSpeeds()); break;
	case InputRandom: run(CPSRandomInputIterator{}, true); break;
	case InputUserParam: run(CPSConstantInputIterator{loc.getUserParamValue(input.UserParamIndex)}, false); break;
	case InputLod: lod.template operator()<LodAbs>(); break;
	case InputLodSquare: lod.template operator()<LodSquare>(); break;
	case InputLodClamped: lod.template operator()<LodClamped>(); break;
	case InputLodSquareClamped: lod.template operator()<LodSquareClamped>(); break;
	default: break; // not an input: nothing is written
	}
}

/// The raw input of one element, or false when the element is not there.
bool elementInput(const CPSLocated &loc, TPSInputKind kind, uint32 index, float &u)
{
	auto at = [&](const auto &array, auto read)
	{
		if (index >= array.getSize())
		{
			kvassertAs(index < array.getSize(), "index < _Tab.size()");
			return false;
		}
		u = read(array[index]);
		return true;
	};
	const auto value = [](float v) { return v; };
	const auto norm = [](const CVector &v) { return normDown(v); };
	switch (kind)
	{
	case InputAge: return at(loc.getAges(), value);
	case InputPosition: return at(loc.getPositions(), norm);
	case InputInverseMass: return at(loc.getInverseMasses(), value);
	case InputSpeed: return at(loc.getSpeeds(), norm);
	// A draw needs no element, so the index is not checked, and calling this advances the random
	// sequence.
	case InputRandom: u = CPSRandomInputIterator{}.next(); return true;
	case InputUserParam: return true; // read by the caller, with its index
	// Reached by the LOD kinds; valueFor has already turned away values beyond the last of them.
	default:
	{
		CVector l;
		float o = 0.f;
		loc.computeLodVector(l, o, loc.systemBasisFlag());
		return at(loc.getPositions(), [&](const CVector &p) { return lodDistance(l, p, o); });
	}
	}
}

bool kindMayExceedOne(const CPSLocated &loc, TPSInputKind kind)
{
	switch (kind)
	{
	case InputAge: return loc.elementsLastForever();
	case InputPosition:
	case InputInverseMass:
	case InputSpeed:
	case InputRandom: return true;
	default: return false;
	}
}

// The run-time counterpart of the choice made in runFill. The caller decides what unbounded means,
// which is how valueFor can force wrapping or clamping even when n is 1.
float applyRule(float u, float n, bool unbounded, bool clamp)
{
	if (!unbounded)
		return prepareInput<RuleDirect>(u, n);
	return clamp ? prepareInput<RuleClamp>(u, n) : prepareInput<RuleWrap>(u, n);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// CPSAttribMakerT

template <class T, class F>
void CPSAttribMakerT<T, F>::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(2);
	CPSAttribMaker<T>::serialize(f);
	_Functor.serialize(f);
	if (version == 1)
	{
		f.serializeEnum(_Input.Kind);
		// A version 1 stream carries no index, so a reused object must not keep its previous one.
		if (f.isReading())
			_Input.UserParamIndex = 0;
	}
	else if (version == 2)
	{
		f.serializeEnum(_Input.Kind);
		if (_Input.Kind == InputUserParam)
		{
			f.serialize(_Input.UserParamIndex);
			// A system has four user parameters.
			if (f.isReading() && _Input.UserParamIndex > 3)
				throw EInvalidDataStream(f);
		}
	}
	f.serialize(_ClampInput);
}

// Evaluates the functor directly: neither the cycle count nor the clamp or wrap rule is applied,
// so the caller passes an input already between 0 and 1.
template <class T, class F>
T CPSAttribMakerT<T, F>::valueAt(float input) const
{
	kvassertAs(input >= 0.f && input <= 1.f, "input >= 0.f && input <= 1.f");
	return T(_Functor.evaluate(input));
}

template <class T, class F>
T CPSAttribMakerT<T, F>::valueFor(const CPSLocated *loc, uint32 index)
{
	kvassert(loc);
	const TPSInputKind kind = _Input.Kind;
	// Relies on InputLodSquareClamped being the last kind. The cast to unsigned also sends a
	// negative value to the zero result.
	if (!loc || uint32(kind) > uint32(InputLodSquareClamped))
		return CPSMakerTraits<T>::zero();
	const float n = this->_CycleCount;
	float u = 0.f;
	if (!elementInput(*loc, kind, index, u))
		return CPSMakerTraits<T>::zero();
	// elementInput leaves u untouched for this kind, since it does not receive the parameter
	// index.
	if (kind == InputUserParam)
		u = loc->getUserParamValue(_Input.UserParamIndex);
	// The trait selects at compile time whether a single value agrees with fill or follows the
	// separate rule below.
	if constexpr (CPSMakerTraits<T>::ValueForFollowsFill)
	{
		// One element of fill.
		if (kind >= InputLod)
		{
			const float d = u;
			u = kind == InputLod          ? lodInput<LodAbs>(d)
			    : kind == InputLodSquare  ? lodInput<LodSquare>(d)
			    : kind == InputLodClamped ? lodInput<LodClamped>(d)
			                              : lodInput<LodSquareClamped>(d);
		}
		return T(_Functor.evaluate(applyRule(u, n, n > 1.f || kindMayExceedOne(*loc, kind), _ClampInput)));
	}
	else
	{
		// The single-element rule of colours and bases: element inputs always wrap or clamp, a random draw is taken
		// as it is, and an element behind the viewer takes the value at 1 under the clamped distances.
		switch (kind)
		{
		case InputRandom: return T(_Functor.evaluate(u));
		case InputUserParam: return T(_Functor.evaluate(applyRule(u, n, n > 1.f, _ClampInput)));
		case InputLod: u = lodInput<LodAbs>(u); break;
		case InputLodSquare: u = u > 1.f ? 1.f : PSMakerDetail::productDown(u, u); break;
		case InputLodClamped:
			// Returns before the cycle count is applied. With d = -0.5, n = 3 and wrapping, this
			// gives the value at 1, whereas fill would turn the input 1 into 3 and wrap it to 0.
			if (u < 0.f)
				return T(_Functor.evaluate(1.f));
			u = u > 1.f ? 1.f : u;
			break;
		case InputLodSquareClamped:
			if (u < 0.f)
				return T(_Functor.evaluate(1.f));
			u = u > 1.f ? 1.f : PSMakerDetail::productDown(u, u);
			break;
		default: break;
		}
		// Passing true forces the rule even for n = 1. An input of exactly 1 therefore wraps to 0
		// here unless clamping is on, while fill would hand a bounded input of 1 on as it is.
		return T(_Functor.evaluate(applyRule(u, n, true, _ClampInput)));
	}
}

template <class T, class F>
void CPSAttribMakerT<T, F>::fillCopies(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count,
                                       uint32 copies, uint32 sourceStep) const
{
	kvassert(loc);
	// An empty request returns before runFill does any work, so no LOD vector is computed for it.
	if (!loc || count == 0 || copies == 0)
		return;
	if (copies == 1)
		runFill<T, F, 1>(_Functor, _Input, _ClampInput, this->_CycleCount, *loc, startIndex, dest, stride, count, 1,
		                 sourceStep);
	else
		runFill<T, F, 0>(_Functor, _Input, _ClampInput, this->_CycleCount, *loc, startIndex, dest, stride, count,
		                 copies, sourceStep);
}

// The values are computed, so there is no stored array to hand back: the result is dest whatever
// mayReturnSource says.
template <class T, class F>
void *CPSAttribMakerT<T, F>::fill(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count,
                                  bool mayReturnSource, uint32 sourceStep)
{
	(void)mayReturnSource;
	fillCopies(loc, startIndex, dest, stride, count, 1, sourceStep);
	return dest;
}

template <class T, class F>
void CPSAttribMakerT<T, F>::fill4(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count,
                                  uint32 sourceStep)
{
	fillCopies(loc, startIndex, dest, stride, count, 4, sourceStep);
}

template <class T, class F>
void CPSAttribMakerT<T, F>::fillN(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count,
                                  uint32 nbReplicate, uint32 sourceStep)
{
	kvassertAs(nbReplicate > 1, "nbReplicate > 1");
	fillCopies(loc, startIndex, dest, stride, count, nbReplicate, sourceStep);
}

// ---------------------------------------------------------------------------------------------------------------------
// CPSAttribMakerMemory

template <class T>
CPSAttribMakerMemory<T>::CPSAttribMakerMemory()
{
	// The stored values run parallel to the element array, so this maker depends on being told of
	// creation, removal and resizing.
	this->_ElementEvents = true;
}

// The scheme is duplicated because the destructor deletes it: two makers sharing one pointer would
// free it twice.
template <class T>
CPSAttribMakerMemory<T>::CPSAttribMakerMemory(const CPSAttribMakerMemory &src)
    : CPSAttribMaker<T>(src), _Values(src._Values), _DefaultValue(src._DefaultValue)
{
	kvassert(src._Scheme);
	if (src._Scheme)
		_Scheme = static_cast<CPSAttribMaker<T> *>(src._Scheme->duplicate());
}

template <class T>
CPSAttribMakerMemory<T>::~CPSAttribMakerMemory()
{
	delete _Scheme;
}

template <class T>
void CPSAttribMakerMemory<T>::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSAttribMaker<T>::serialize(f);
	if (f.isReading())
	{
		// The old scheme is released before the new one is read. Clearing the pointer at once
		// keeps the destructor from deleting it again should the reading throw.
		delete _Scheme;
		_Scheme = nullptr;
	}
	serializeAttribMaker(f, _Scheme);
	_Values.serialize(f);
	f.serialize(_DefaultValue);
}

// Reads the stored value and does not consult the scheme, so repeated calls agree even when the
// scheme is random. An index past the stored values gives the default.
template <class T>
T CPSAttribMakerMemory<T>::valueFor(const CPSLocated *loc, uint32 index)
{
	(void)loc;
	return index < _Values.getSize() ? _Values[index] : _DefaultValue;
}

template <class T>
void CPSAttribMakerMemory<T>::fillCopies(uint32 startIndex, void *destination, uint32 stride, uint32 count,
                                         uint32 copies, uint32 sourceStep) const
{
	uint8 *dest = static_cast<uint8 *>(destination);
	const T *values = _Values.data();
	const uint32 size = _Values.getSize();
	// Returns a reference, so no value is copied before it is stored. Indices beyond the stored
	// values resolve to the default, which lets a run extend past the end.
	auto at = [&](uint32 i) -> const T & { return i < size ? values[i] : _DefaultValue; };
	auto put = [&](const T &v)
	{
		for (uint32 j = 0; j < copies; ++j, dest += stride)
			store(dest, v);
	};
	if (sourceStep == 0x10000)
	{
		for (uint32 k = 0; k < count; ++k)
			put(at(startIndex + k));
	}
	else
	{
		// For startIndex 1 and a step of 0x18000, one and a half elements, i runs 0x18000,
		// 0x30000, 0x48000 and picks values 1, 3 and 4.
		uint32 i = startIndex * sourceStep;
		for (uint32 k = 0; k < count; ++k, i += sourceStep)
			put(at(i >> 16));
	}
}

template <class T>
void *CPSAttribMakerMemory<T>::fill(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count,
                                    bool mayReturnSource, uint32 sourceStep)
{
	(void)loc;
	if (count == 0)
		return dest;
	// Hands out the stored values without copying when they already have the requested layout: one
	// element per value, tightly packed, and the whole run present so that no default is needed.
	// The caller must read through the returned pointer, since dest is then left unwritten, and
	// must not modify or free that memory.
	if (mayReturnSource && sourceStep == 0x10000 && stride == sizeof(T) && startIndex + count <= _Values.getSize())
		return const_cast<T *>(_Values.data() + startIndex);
	fillCopies(startIndex, dest, stride, count, 1, sourceStep);
	return dest;
}

template <class T>
void CPSAttribMakerMemory<T>::fill4(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count,
                                    uint32 sourceStep)
{
	(void)loc;
	fillCopies(startIndex, dest, stride, count, 4, sourceStep);
}

template <class T>
void CPSAttribMakerMemory<T>::fillN(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count,
                                    uint32 nbReplicate, uint32 sourceStep)
{
	(void)loc;
	fillCopies(startIndex, dest, stride, count, nbReplicate, sourceStep);
}

template <class T>
void CPSAttribMakerMemory<T>::onNewElement(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	kvassert(_Scheme);
	// The scheme hears of the new element before it is asked for a value, so a scheme that stores
	// values itself is already up to date.
	makerElementCreated(_Scheme, emitterLocated, emitterIndex);
	// The scheme is asked for the emitting element, not for the new one.
	_Values.insert(emitterLocated && _Scheme ? _Scheme->valueFor(emitterLocated, emitterIndex) : _DefaultValue);
}

template <class T>
void CPSAttribMakerMemory<T>::onDeleteElement(uint32 index)
{
	kvassert(_Scheme);
	// The same index goes to the values and to the scheme, which keeps both aligned with the
	// element array.
	_Values.remove(index);
	makerElementRemoved(_Scheme, index);
}

template <class T>
void CPSAttribMakerMemory<T>::onResize(uint32 capacity, uint32 size)
{
	kvassertAs(capacity < (1 << 16), "capacity < (1 << 16)");
	_Values.resize(capacity);
	// Brings the number of values to size after the capacity has changed. If 3 are held and size
	// is 5, two defaults are added; if 7 are held, numbers 6 and 5 are removed from the end. A
	// negative result from insert ends the first loop, which could otherwise spin without
	// progress.
	while (_Values.getSize() < size && _Values.insert(_DefaultValue) >= 0)
	{
	}
	while (_Values.getSize() > size)
		_Values.remove(_Values.getSize() - 1);
	makerCapacityChanged(_Scheme, capacity, size);
}

// ---------------------------------------------------------------------------------------------------------------------
// CPSAttribMakerBinOp

namespace
{

/// The combined values of one chunk, each written to its copies.
template <class T>
void combineChunk(TBinOp op, const T *xs, const T *ys, uint8 *dest, uint32 stride, uint32 count, uint32 copies)
{
	for (uint32 i = 0; i < count; ++i)
	{
		const T v = CPSMakerTraits<T>::combine(op, xs[i], ys[i]);
		for (uint32 j = 0; j < copies; ++j, dest += stride)
			store(dest, v);
	}
}

} // namespace

/// The colour combinations of a chunk, through the colour array operations of the base library.
void combineColorChunkN(CRGBA *dest, const CRGBA *values0, const CRGBA *values1, uint32 destStride, uint32 count,
                        TBinOp op, uint32 nbReplicate)
{
	// An operator other than these three leaves dest untouched.
	switch (op)
	{
	case OpMultiply: CRGBA::multiplyColorArrays(dest, values0, values1, count, 4, destStride, nbReplicate); break;
	case OpAdd: CRGBA::addColorArrays(dest, values0, values1, count, 4, destStride, nbReplicate); break;
	case OpSubtract: CRGBA::subtractColorArrays(dest, values0, values1, count, 4, destStride, nbReplicate); break;
	default: break;
	}
}
void combineColorChunk(CRGBA *dest, const CRGBA *values0, const CRGBA *values1, uint32 destStride, uint32 count,
                       TBinOp op)
{
	combineColorChunkN(dest, values0, values1, destStride, count, op, 1);
}
void combineColorChunk4(CRGBA *dest, const CRGBA *values0, const CRGBA *values1, uint32 destStride, uint32 count,
                        TBinOp op)
{
	combineColorChunkN(dest, values0, values1, destStride, count, op, 4);
}

namespace
{

// Colours are combined a chunk at a time by array operations instead of value by value through the
// traits. The specialisation has to be declared before the colour version of fillCopies is
// instantiated, or the program is ill-formed.
template <>
void combineChunk<CRGBA>(TBinOp op, const CRGBA *xs, const CRGBA *ys, uint8 *dest, uint32 stride, uint32 count,
                         uint32 copies)
{
	CRGBA *d = reinterpret_cast<CRGBA *>(dest);
	if (copies == 1)
		combineColorChunk(d, xs, ys, stride, count, op);
	else if (copies == 4)
		combineColorChunk4(d, xs, ys, stride, count, op);
	else
		combineColorChunkN(d, xs, ys, stride, count, op, copies);
}

} // namespace

template <class T>
CPSAttribMakerBinOp<T>::CPSAttribMakerBinOp()
{
	// Either argument may store values per element, so the events are needed here in order to be
	// passed on.
	this->_ElementEvents = true;
}

template <class T>
CPSAttribMakerBinOp<T>::CPSAttribMakerBinOp(const CPSAttribMakerBinOp &src)
    : CPSAttribMaker<T>(src), _Operator(src._Operator), _Size(src._Size), _Capacity(src._Capacity)
{
	// The first copy is released if the second one throws.
	std::unique_ptr<CPSAttribMaker<T>> first(src._Arg[0] ? static_cast<CPSAttribMaker<T> *>(src._Arg[0]->duplicate())
	                                                     : nullptr);
	_Arg[1] = src._Arg[1] ? static_cast<CPSAttribMaker<T> *>(src._Arg[1]->duplicate()) : nullptr;
	_Arg[0] = first.release();
}

template <class T>
void CPSAttribMakerBinOp<T>::destroyArgs()
{
	delete _Arg[0];
	delete _Arg[1];
	_Arg[0] = _Arg[1] = nullptr;
}

// Takes ownership of arg and deletes the argument it replaces. Setting the same pointer again does
// nothing, because deleting first would leave a dangling pointer in place. Null is accepted and
// later counts as zeros.
template <class T>
void CPSAttribMakerBinOp<T>::setArg(uint32 index, CPSAttribMaker<T> *arg)
{
	kvassertAs(index < 2, "index < 2");
	if (index >= 2 || _Arg[index] == arg)
		return;
	delete _Arg[index];
	_Arg[index] = arg;
}

template <class T>
void CPSAttribMakerBinOp<T>::serialize(IStream &f)
{
	// Present arguments are freed and nulled before the stream fills both slots, so reading into a
	// used object does not leak them.
	if (f.isReading())
		destroyArgs();
	f.serializeVersion(1);
	f.serializeEnum(_Operator);
	serializeAttribMaker(f, _Arg[0]);
	serializeAttribMaker(f, _Arg[1]);
	f.serialize(_Size, _Capacity);
}

template <class T>
T CPSAttribMakerBinOp<T>::valueFor(const CPSLocated *loc, uint32 index)
{
	// A missing argument stands for zero. The two selecting operators evaluate just their own
	// argument, so the other one makes no random draws.
	auto valueOf = [&](uint32 arg) { return _Arg[arg] ? _Arg[arg]->valueFor(loc, index) : CPSMakerTraits<T>::zero(); };
	switch (_Operator)
	{
	case OpUseArg0: return valueOf(0);
	case OpUseArg1: return valueOf(1);
	case OpMultiply:
	case OpAdd:
	case OpSubtract:
	{
		// The second argument first: the order of random draws depends on it.
		const T y = valueOf(1);
		const T x = valueOf(0);
		return CPSMakerTraits<T>::combine(_Operator, x, y);
	}
	default: kvstop; return CPSMakerTraits<T>::zero();
	}
}

// Works in chunks so that the intermediate values fit in fixed arrays on the stack. A nested
// combination gets at most one chunk per call and adds its own pair of arrays, so stack use grows
// with the depth of nesting.
template <class T>
void CPSAttribMakerBinOp<T>::fillCopies(CPSLocated *loc, uint32 startIndex, void *destination, uint32 stride,
                                        uint32 count, uint32 copies, uint32 sourceStep)
{
	uint8 *dest = static_cast<uint8 *>(destination);
	T scratch[2][BinOpChunkSize];
	for (uint32 done = 0; done < count;)
	{
		const uint32 chunk = std::min(count - done, BinOpChunkSize);
		const T *values[2];
		for (uint32 a = 0; a < 2; ++a)
		{
			if (_Arg[a])
				values[a] = static_cast<const T *>(
				    _Arg[a]->fill(loc, startIndex + done, scratch[a], sizeof(T), chunk, true, sourceStep));
			else
			{
				std::fill_n(scratch[a], chunk, CPSMakerTraits<T>::zero());
				values[a] = scratch[a];
			}
		}
		if (_Operator == OpMultiply || _Operator == OpAdd || _Operator == OpSubtract)
			combineChunk(_Operator, values[0], values[1], dest, stride, chunk, copies);
		// Widened to size_t before multiplying, so the byte offset is not cut to 32 bits where
		// size_t is wider.
		dest += size_t(chunk) * copies * stride;
		done += chunk;
	}
}

template <class T>
void *CPSAttribMakerBinOp<T>::fill(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count,
                                   bool mayReturnSource, uint32 sourceStep)
{
	kvassertAs(_Arg[0] && _Arg[1], "_Arg[0] && _Arg[1]");
	if (_Operator == OpUseArg0 || _Operator == OpUseArg1)
	{
		// The operator doubles as the array index, which requires OpUseArg0 to be 0 and OpUseArg1
		// to be 1. Passing the call straight on avoids the scratch arrays and lets the argument
		// return its own storage.
		if (CPSAttribMaker<T> *arg = _Arg[_Operator])
			return arg->fill(loc, startIndex, dest, stride, count, mayReturnSource, sourceStep);
		for (uint32 k = 0; k < count; ++k)
			store(static_cast<uint8 *>(dest) + size_t(k) * stride, CPSMakerTraits<T>::zero());
		return dest;
	}
	fillCopies(loc, startIndex, dest, stride, count, 1, sourceStep);
	return dest;
}

template <class T>
void CPSAttribMakerBinOp<T>::fill4(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count,
                                   uint32 sourceStep)
{
	kvassertAs(_Arg[0] && _Arg[1], "_Arg[0] && _Arg[1]");
	if (_Operator == OpUseArg0 || _Operator == OpUseArg1)
	{
		if (CPSAttribMaker<T> *arg = _Arg[_Operator])
		{
			arg->fill4(loc, startIndex, dest, stride, count, sourceStep);
			return;
		}
		// The zeros cover the copies too: 3 values make 12 writes, each one stride after the last.
		for (uint32 k = 0; k < count * 4; ++k)
			store(static_cast<uint8 *>(dest) + size_t(k) * stride, CPSMakerTraits<T>::zero());
		return;
	}
	fillCopies(loc, startIndex, dest, stride, count, 4, sourceStep);
}

template <class T>
void CPSAttribMakerBinOp<T>::fillN(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count,
                                   uint32 nbReplicate, uint32 sourceStep)
{
	kvassertAs(_Arg[0] && _Arg[1], "_Arg[0] && _Arg[1]");
	if (_Operator == OpUseArg0 || _Operator == OpUseArg1)
	{
		if (CPSAttribMaker<T> *arg = _Arg[_Operator])
		{
			arg->fillN(loc, startIndex, dest, stride, count, nbReplicate, sourceStep);
			return;
		}
		for (uint32 k = 0; k < count * nbReplicate; ++k)
			store(static_cast<uint8 *>(dest) + size_t(k) * stride, CPSMakerTraits<T>::zero());
		return;
	}
	fillCopies(loc, startIndex, dest, stride, count, nbReplicate, sourceStep);
}

template <class T>
void CPSAttribMakerBinOp<T>::onNewElement(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	makerElementCreated(_Arg[0], emitterLocated, emitterIndex);
	makerElementCreated(_Arg[1], emitterLocated, emitterIndex);
	// The count stops at the capacity, so a creation beyond it does not push _Size past _Capacity.
	if (_Size != _Capacity)
		++_Size;
}

template <class T>
void CPSAttribMakerBinOp<T>::onDeleteElement(uint32 index)
{
	makerElementRemoved(_Arg[0], index);
	makerElementRemoved(_Arg[1], index);
	kvassertAs(_Size != 0, "_Size != 0");
	// _Size is unsigned: decrementing it at 0 would wrap to the largest value.
	if (_Size != 0)
		--_Size;
}

template <class T>
void CPSAttribMakerBinOp<T>::onResize(uint32 capacity, uint32 size)
{
	kvassertAs(capacity < (1 << 16), "capacity < (1 << 16)");
	// Both numbers are simply replaced; the arguments receive the same pair and adjust any values
	// they store.
	_Capacity = capacity;
	_Size = size;
	makerCapacityChanged(_Arg[0], capacity, size);
	makerCapacityChanged(_Arg[1], capacity, size);
}

// ---------------------------------------------------------------------------------------------------------------------
// The family's instances

template class CPSAttribMakerT<float, CPSValueBlendFunc<float>>;
template class CPSAttribMakerT<float, CPSValueGradientFunc<float>>;
template class CPSAttribMakerT<float, CPSFloatCurveFunctor>;
template class CPSAttribMakerT<sint32, CPSValueBlendFunc<sint32>>;
template class CPSAttribMakerT<sint32, CPSValueGradientFunc<sint32>>;
template class CPSAttribMakerT<uint32, CPSValueBlendFunc<uint32>>;
template class CPSAttribMakerT<uint32, CPSValueGradientFunc<uint32>>;
template class CPSAttribMakerT<CRGBA, CPSValueBlendFunc<CRGBA>>;
template class CPSAttribMakerT<CRGBA, CPSValueBlendSampleFunc<CRGBA, 64>>;
template class CPSAttribMakerT<CRGBA, CPSValueGradientFunc<CRGBA>>;
template class CPSAttribMakerT<CPlaneBasis, CPSValueBlendFunc<CPlaneBasis>>;
template class CPSAttribMakerT<CPlaneBasis, CPSValueGradientFunc<CPlaneBasis>>;
template class CPSAttribMakerT<CPlaneBasis, CSpinnerFunctor>;

// The member definitions sit in this source file rather than in a header, so a maker for another
// value type needs its own instance line here to link elsewhere.
template class CPSAttribMakerMemory<float>;
template class CPSAttribMakerMemory<sint32>;
template class CPSAttribMakerMemory<uint32>;
template class CPSAttribMakerMemory<CRGBA>;
template class CPSAttribMakerMemory<CPlaneBasis>;

template class CPSAttribMakerBinOp<float>;
template class CPSAttribMakerBinOp<sint32>;
template class CPSAttribMakerBinOp<uint32>;
template class CPSAttribMakerBinOp<CRGBA>;
template class CPSAttribMakerBinOp<CPlaneBasis>;

} // namespace KV3D
