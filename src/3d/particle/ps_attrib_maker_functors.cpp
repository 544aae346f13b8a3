#include "kiv/3d/particle/ps_attrib_maker_functors.h"

#include <array>
#include <cmath>
#include <type_traits>

namespace KV3D
{

namespace PSMakerDetail
{

// Out of line, so that the fast path of the blenders stays small enough to inline into the fills.

float blendToFloatDownStepwise(float first, float last, float x)
{
	return floatDown(blendDown(first, last, x));
}

uint32 blendTruncatedStepwise(double first, double last, float x)
{
	return truncateLow32(blendDown(first, last, x));
}

} // namespace PSMakerDetail

CPlaneBasis blendPlaneBasis(const CPlaneBasis &first, const CPlaneBasis &last, float w)
{
	const CVector nFirst = first.X ^ first.Y;
	const CVector nLast = last.X ^ last.Y;
	const float v = 1.f - w;
	return CPlaneBasis(v * nFirst + w * nLast);
}

namespace
{

/// Refuses a stored table of entries values of entrySize bytes that could not be allocated sensibly.
void checkStoredTable(IStream &f, uint64 entries, uint64 entrySize)
{
	if (entries * entrySize > PSMakerDetail::MaxTableBytes)
		throw EInvalidDataStream(f);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Gradient

template <class T>
void CPSValueGradientFunc<T>::setValues(const T *values, uint32 numValues, uint32 nbStages)
{
	kvassertAs(numValues > 1, "numValues > 1");
	kvassertAs(nbStages > 0, "nbStages > 0");
	if (numValues == 0)
	{
		// Nothing to build from: one neutral entry, so that lookups and writing stay defined.
		_ValueTab.assign(1, T());
		_NbStages = 1;
		_NbSteps = 0;
		_MaxValue = T();
		return;
	}
	if (nbStages == 0)
		nbStages = 1;
	using TTraits = CPSMakerTraits<T>;
	using TAlpha = std::conditional_t<TTraits::GradientAlphaInDouble, double, float>;
	_NbStages = nbStages;
	_NbSteps = (numValues - 1) * nbStages;
	_ValueTab.resize(size_t(_NbSteps) + 1);
	// The stage step is the single-precision 1 / nbStages, accumulated: entry l of an interval blends at l * s.
	const float s = 1.f / float(nbStages);
	T *entry = _ValueTab.data();
	for (uint32 k = 0; k + 1 < numValues; ++k)
	{
		TAlpha alpha = 0;
		for (uint32 l = 0; l < nbStages; ++l)
		{
			*entry++ = TTraits::gradientEntry(values[k], values[k + 1], alpha);
			alpha = TAlpha(alpha + TAlpha(s));
		}
	}
	*entry = values[numValues - 1];
	_MaxValue = values[0];
	for (uint32 k = 0; k < numValues; ++k)
		if (!TTraits::less(values[k], _MaxValue))
			_MaxValue = values[k];
}

template <class T>
void CPSValueGradientFunc<T>::serialize(IStream &f)
{
	f.serializeVersion(1);
	if (!f.isReading())
	{
		uint32 numValues = getNumValues();
		f.serialize(_NbStages, numValues);
		for (uint32 i = 0; i < numValues; ++i)
			f.serialize(_ValueTab[size_t(i) * _NbStages]);
		return;
	}
	uint32 nbStages = 0, numValues = 0;
	f.serialize(nbStages, numValues);
	if (nbStages == 0 || numValues == 0)
		throw EInvalidDataStream(f);
	checkStoredTable(f, uint64(numValues - 1) * nbStages + 1, sizeof(T));
	// Few keys go to a fixed scratch; more grow as they are read, so a short stream ends before a large allocation.
	std::array<T, 256> fixed;
	std::vector<T> many;
	T *keys = fixed.data();
	if (numValues >= fixed.size())
	{
		for (uint32 i = 0; i < numValues; ++i)
		{
			T key{};
			f.serialize(key);
			many.push_back(key);
		}
		keys = many.data();
	}
	else
	{
		for (uint32 i = 0; i < numValues; ++i)
			f.serialize(fixed[i]);
	}
	setValues(keys, numValues, nbStages);
}

template class CPSValueGradientFunc<float>;
template class CPSValueGradientFunc<sint32>;
template class CPSValueGradientFunc<uint32>;
template class CPSValueGradientFunc<CRGBA>;
template class CPSValueGradientFunc<CPlaneBasis>;

// ---------------------------------------------------------------------------------------------------------------------
// Float curve

CPSFloatCurveFunctor::CControlPoint::CControlPoint(float date, float value) : Date(date), Value(value)
{
	kvassertAs(Date >= 0 && Date <= 1, "Date >= 0 && Date <= 1");
}

void CPSFloatCurveFunctor::CControlPoint::serialize(IStream &f)
{
	f.serialize(Date, Value);
}

CPSFloatCurveFunctor::CPSFloatCurveFunctor()
{
	_Points.emplace_back(0.f, 0.5f);
	_Points.emplace_back(1.f, 0.5f);
	buildSamples();
}

float CPSFloatCurveFunctor::slopeAt(uint32 index) const
{
	const uint32 n = uint32(_Points.size());
	kvassert(n >= 2 && index < n);
	if (n < 2 || index >= n)
		return 0.f;
	const uint32 a = index == 0 ? 0 : (index == n - 1 ? n - 2 : index - 1);
	const uint32 b = index == 0 ? 1 : (index == n - 1 ? n - 1 : index + 1);
	const float dd = _Points[b].Date - _Points[a].Date;
	if (dd == 0.f)
		return 1000000.f;
	return (_Points[b].Value - _Points[a].Value) / dd;
}

float CPSFloatCurveFunctor::curveValue(float date) const
{
	if (_Points.empty())
		return 0.f;
	if (date < 0.f)
		date = 0.f;
	else if (date > 1.f)
		date = 1.f;
	// The first point after the date starts the segment; among points at the date itself, the last one.
	uint32 b = 0;
	while (b < _Points.size() && !(_Points[b].Date > date))
		++b;
	if (b == 0)
		return _Points.front().Value;
	if (b == _Points.size())
		return _Points.back().Value;
	const CControlPoint &pa = _Points[b - 1], &pb = _Points[b];
	const float delta = pb.Date - pa.Date;
	const float t = (date - pa.Date) / delta;
	if (!_Smooth)
		return (1.f - t) * pa.Value + t * pb.Value;
	const float mA = slopeAt(b - 1), mB = slopeAt(b);
	const float t2 = t * t, t3 = t2 * t;
	const float t3x2 = 2.f * t3, t2x3 = 3.f * t2;
	return (t3x2 - t2x3 + 1.f) * pa.Value + (t3 - 2.f * t2 + t) * delta * mA + (t2x3 - t3x2) * pb.Value +
	       (t3 - t2) * delta * mB;
}

void CPSFloatCurveFunctor::buildSamples()
{
	// The dates are accumulated step by step, not taken as i / count.
	const float step = 1.f / float(_SampleCount);
	_SampleTable.resize(size_t(_SampleCount) + 1);
	float x = 0.f;
	for (uint32 i = 0; i <= _SampleCount; ++i, x += step)
		_SampleTable[i] = curveValue(x);
}

void CPSFloatCurveFunctor::serialize(IStream &f)
{
	f.serializeVersion(1);
	if (!f.isReading())
	{
		f.serialize(_SampleCount, _Smooth);
		f.serializeVector(_Points);
		return;
	}
	uint32 sampleCount = 0;
	bool smooth = true;
	f.serialize(sampleCount, smooth);
	checkStoredTable(f, uint64(sampleCount) + 1, sizeof(float));
	std::vector<CControlPoint> points;
	f.serializeVector(points);
	_SampleCount = sampleCount;
	_Smooth = smooth;
	_Points = std::move(points);
	buildSamples();
}

// ---------------------------------------------------------------------------------------------------------------------
// Basis spinner

void CSpinnerFunctor::computeSamples()
{
	const float step = float(2.0 * 3.141592653589793 / double(_SampleCount));
	const float length = _SpinAxis.norm();
	const CVector axis = length != 0.f ? _SpinAxis / length : _SpinAxis;
	_Samples.resize(size_t(_SampleCount) + 1);
	for (uint32 k = 0; k <= _SampleCount; ++k)
	{
		// The unit quaternion of the turn, then the first two columns of its rotation.
		const float angle = float(double(k) * double(step));
		const float s = std::sin(angle / 2.f);
		const CVector v = axis * s;
		const float x = v.x, y = v.y, z = v.z, w = std::cos(angle / 2.f);
		_Samples[k].X = CVector(1.f - 2.f * (y * y + z * z), 2.f * (x * y + z * w), 2.f * (x * z - y * w));
		_Samples[k].Y = CVector(2.f * (x * y - z * w), 1.f - 2.f * (x * x + z * z), 2.f * (y * z + x * w));
	}
}

void CSpinnerFunctor::serialize(IStream &f)
{
	f.serializeVersion(1);
	if (!f.isReading())
	{
		f.serializeCVector(_SpinAxis);
		f.serialize(_SampleCount);
		return;
	}
	CVector axis;
	uint32 sampleCount = 0;
	f.serializeCVector(axis);
	f.serialize(sampleCount);
	// No step for a count of 0, and no table for a huge one.
	if (sampleCount == 0)
		throw EInvalidDataStream(f);
	checkStoredTable(f, uint64(sampleCount) + 1, sizeof(CPlaneBasis));
	_SpinAxis = axis;
	_SampleCount = sampleCount;
	computeSamples();
}

} // namespace KV3D
