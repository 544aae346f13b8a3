/// The functors of the input-driven makers: each maps a prepared input in [0, 1] to a value. The blend computes per
/// value; the gradient, the 65-sample colour blend, the float curve and the basis spinner precompute a table when
/// their parameters are set and do one lookup per value. A lookup keeps its index inside the table whatever the
/// input, so an input outside [0, 1] reads the nearest end.
///
/// Index products are taken in double and floored, as a product rounded toward minus infinity would be: 10 x 0.7f
/// selects entry 6.
#pragma once

#include "kiv/3d/particle/ps_attrib_maker_traits.h"
#include "kiv/misc/stream.h"
#include "kiv/misc/vector.h"

#include <cmath>
#include <vector>

namespace KV3D
{

namespace PSMakerDetail
{

/// floor (x * last), held within 0 to last.
inline uint32 tableIndex(float x, uint32 last)
{
	const double p = std::floor(double(x) * double(last));
	if (!(p > 0.0))
		return 0;
	return p >= double(last) ? last : uint32(p);
}

/// Stored tables are refused above this size: authored systems hold far smaller ones, and a damaged count must not
/// turn into a giant allocation.
inline constexpr uint64 MaxTableBytes = uint64(1) << 24;

} // namespace PSMakerDetail

/// The first and last values of a blend, read and set the same way whether the blend is exact or sampled.
template <class T>
class CPSValueBlendFuncBase
{
public:
	virtual ~CPSValueBlendFuncBase() = default;
	/// The functor's values at inputs 0 and 1.
	virtual void getEndValues(T &first, T &last) const = 0;
	virtual void setEndValues(const T &first, const T &last) = 0;
};

/// The straight line from a first to a last value, evaluated for every value.
template <class T>
class CPSValueBlendFunc : public CPSValueBlendFuncBase<T>
{
public:
	T evaluate(float x) const { return CPSMakerTraits<T>::blend(_FirstValue, _LastValue, x); }
	void getEndValues(T &first, T &last) const override
	{
		first = endValue(0.f);
		last = endValue(1.f);
	}
	void setEndValues(const T &first, const T &last) override
	{
		_FirstValue = first;
		_LastValue = last;
	}
	/// The larger of the values at 0 and 1; the one at 0 when neither is larger.
	T maxValue() const
	{
		const T a = endValue(0.f), b = endValue(1.f);
		return CPSMakerTraits<T>::less(a, b) ? b : a;
	}
	/// Version 1, the first value, the last value.
	void serialize(IStream &f)
	{
		f.serializeVersion(1);
		f.serialize(_FirstValue);
		f.serialize(_LastValue);
	}

	T _FirstValue{};
	T _LastValue{};

private:
	/// The value at an end, asked outside an evaluation: a type whose blend rounds down inside one blends to nearest.
	T endValue(float x) const
	{
		if constexpr (requires { CPSMakerTraits<T>::blendNearest(_FirstValue, _LastValue, x); })
			return CPSMakerTraits<T>::blendNearest(_FirstValue, _LastValue, x);
		else
			return evaluate(x);
	}
};

/// A colour blend precomputed as 64 samples and the last colour: sample floor (64 x) for x in [0, 1].
template <class T, uint32 N>
class CPSValueBlendSampleFunc : public CPSValueBlendFuncBase<T>
{
public:
	CPSValueBlendSampleFunc() { setEndValues(T(), T()); }
	T evaluate(float x) const { return _Samples[PSMakerDetail::tableIndex(x, N)]; }
	void getEndValues(T &first, T &last) const override
	{
		first = _Samples[0];
		last = _Samples[N];
	}
	/// Sample i blends at the factor 255 i / N rounded to nearest, ties to even; the last sample is last itself.
	void setEndValues(const T &first, const T &last) override
	{
		float t = 0.f;
		for (uint32 i = 0; i < N; ++i, t += 1.f / float(N))
			_Samples[i] = CPSMakerTraits<T>::gradientEntry(first, last, t);
		_Samples[N] = last;
	}
	T maxValue() const { return CPSMakerTraits<T>::less(_Samples[0], _Samples[N]) ? _Samples[N] : _Samples[0]; }
	/// Version 1, the first and the last colour; the samples are rebuilt when reading.
	void serialize(IStream &f)
	{
		f.serializeVersion(1);
		T first = _Samples[0], last = _Samples[N];
		f.serialize(first);
		f.serialize(last);
		if (f.isReading())
			setEndValues(first, last);
	}

	T _Samples[N + 1];
};

/// A table built once from key values: _NbStages entries between two consecutive keys, the last entry the last key.
/// Looking up is one read, never a blend.
template <class T>
class CPSValueGradientFunc
{
public:
	virtual ~CPSValueGradientFunc() = default;

	/// Rebuilds the table and the largest key. Asserts at least two keys and one stage; one key gives a table of that
	/// key alone.
	void setValues(const T *values, uint32 numValues, uint32 nbStages);
	T evaluate(float x) const { return _ValueTab[PSMakerDetail::tableIndex(x, _NbSteps)]; }
	/// Version 1, the stage count, the key count, the keys. Reading refuses no key, no stage or a table too large,
	/// and replaces the table only once every key is read.
	virtual void serialize(IStream &f);

	[[nodiscard]] uint32 getNumValues() const { return _NbSteps / _NbStages + 1; }

	std::vector<T> _ValueTab{T()};
	uint32 _NbStages = 1;
	uint32 _NbSteps = 0;
	/// The largest key, the last one included.
	T _MaxValue{};
};

/// A curve through control points, joined by straight lines or by a cubic Hermite curve, sampled into a table.
class CPSFloatCurveFunctor
{
public:
	struct CControlPoint
	{
		CControlPoint() = default;
		CControlPoint(float date, float value);
		void serialize(IStream &f);

		float Date = 0.f;
		float Value = 0.f;
	};

	/// The constant 0.5: points (0, 0.5) and (1, 0.5), 128 samples, smooth.
	CPSFloatCurveFunctor();

	float evaluate(float x) const { return _SampleTable[PSMakerDetail::tableIndex(x, _SampleCount)]; }
	/// The curve at a date, clamped to [0, 1]; 0 for a curve without points.
	[[nodiscard]] float curveValue(float date) const;
	/// The tangent slope at point index (two points or more).
	[[nodiscard]] float slopeAt(uint32 index) const;
	void buildSamples();
	/// Version 1, sample count, smoothing, the points as a counted vector; the table is rebuilt when reading.
	void serialize(IStream &f);

	std::vector<CControlPoint> _Points;
	uint32 _SampleCount = 128;
	std::vector<float> _SampleTable;
	bool _Smooth = true;
};

/// The basis X = (1, 0, 0), Y = (0, 1, 0) turned about an axis in _SampleCount equal steps over one turn, entry
/// _SampleCount being the full turn.
class CSpinnerFunctor
{
public:
	CSpinnerFunctor() { computeSamples(); }

	CPlaneBasis evaluate(float x) const { return _Samples[PSMakerDetail::tableIndex(x, _SampleCount)]; }
	void computeSamples();
	/// Version 1, the axis, the sample count; reading refuses a count of 0 or a table too large.
	void serialize(IStream &f);

	std::vector<CPlaneBasis> _Samples;
	uint32 _SampleCount = 16;
	CVector _SpinAxis = CVector::K;
};

} // namespace KV3D
