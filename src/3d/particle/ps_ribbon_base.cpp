#include "kiv/3d/particle/ps_ribbon_base.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cstring>

namespace KV3D
{

namespace
{

void writeAt(uint8 *&out, uint32 stride, const CVector &p)
{
	*reinterpret_cast<CVector *>(out) = p;
	out += stride;
}

} // namespace

CPSRibbonBase::CPSRibbonBase()
{
	resetSampleDates();
}

void CPSRibbonBase::checkSegmentCount(IStream &f, uint32 count)
{
	if (count == 0 || count > MaxSegmentCount)
		throw EInvalidDataStream(f);
}

void CPSRibbonBase::restartTrailsAfterOldStream()
{
	setInterpMode(Linear);
	kvassert(_Owner);
	if (!_Owner)
		return;
	// The ring may have shrunk with the segment count read: a head left from earlier use would point past it.
	_HeadIndex = 0;
	CPSRibbonBase::capacityChanged(_Owner->maxElementCount());
	resetSampleDates();
	resetAllRibbons();
}

void CPSRibbonBase::step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime)
{
	(void)ellapsedTime;
	(void)realEllapsedTime;
	if (pass == PassMotion)
	{
		if (!_Parametric)
			takeSamples();
		return;
	}
	if ((pass == PassSolidRender && drawsOpaque()) || (pass == PassBlendRender && drawsTransparent()))
	{
		uint32 sourceStep = 0, count = 0;
		lodSourceStep(sourceStep, count);
		if (count == 0 || !_Owner || !_Owner->getOwner())
			return;
		renderTrails(count, sourceStep);
	}
}

bool CPSRibbonBase::beginTrailDraw()
{
	kvassert(_Owner);
	if (!_Owner || !_Owner->getOwner())
		return false;
	updateLod();
	return _LodSegmentCount >= 2;
}

IDriver *CPSRibbonBase::activateTrailBuffer(CVertexBuffer &vb, uint32 count)
{
	IDriver *driver = getDriver();
	if (!driver)
		return nullptr;
	applyModelMatrix();
	driver->activateVertexBuffer(vb);
	CPSLocated::addDrawnParticles(count);
	return driver;
}

void CPSRibbonBase::sampleTrail(uint32 index, CVector *dest, uint32 stride) const
{
	if (_Parametric)
		sampleParametricRibbon(index, dest, stride);
	else
		sampleRibbon(index, dest, stride);
}

void CPSRibbonBase::serialize(IStream &f)
{
	CPSParticle::serialize(f);
	const uint32 version = f.serializeVersion(1);
	sint32 lengthMode = _LengthMode;
	sint32 interpMode = _InterpMode;
	f.serialize(lengthMode, interpMode);
	uint32 segmentCount = _SegmentCount;
	f.serialize(segmentCount);
	if (f.isReading())
	{
		checkSegmentCount(f, segmentCount);
		_LengthMode = TLengthMode(lengthMode);
		_InterpMode = TInterpMode(interpMode);
		_SegmentCount = segmentCount;
	}
	f.serialize(_SegmentDuration);
	if (_LengthMode == FixedLength)
	{
		f.serialize(_TotalLength);
		if (f.isReading())
			_SegmentLength = _TotalLength / float(_SegmentCount);
	}
	if (f.isReading() && _Owner)
	{
		capacityChanged(_Owner->maxElementCount());
		resetSampleDates();
		resetAllRibbons();
	}
	if (version >= 1)
		f.serialize(_LodMinRatio);
}

void CPSRibbonBase::setInterpMode(TInterpMode mode)
{
	kvassertAs(mode < InterpModeLast, "mode < InterpModeLast");
	_InterpMode = mode;
}

void CPSRibbonBase::setRibbonLength(float length)
{
	_TotalLength = length;
	_SegmentLength = length / float(_SegmentCount);
}

void CPSRibbonBase::setTrailSegments(uint32 nbSegs)
{
	kvassertAs(nbSegs >= 1, "nbSegs >= 1");
	if (nbSegs < 1)
		return;
	_SegmentCount = nbSegs;
	_HeadIndex = 0;
	if (_Owner)
		capacityChanged(_Owner->maxElementCount());
	resetSampleDates();
}

void CPSRibbonBase::parametricMotionChanged(bool parametric)
{
	_Parametric = parametric;
	if (parametric)
	{
		std::vector<CVector>().swap(_Samples);
		return;
	}
	kvassert(_Owner);
	if (!_Owner)
		return;
	capacityChanged(_Owner->maxElementCount());
	resetSampleDates();
	resetAllRibbons();
}

void CPSRibbonBase::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	(void)emitterLocated;
	(void)emitterIndex;
	if (_Parametric || !_Owner)
		return;
	// The located has stored the new element's position at its present count.
	const uint32 index = _Owner->elementCount();
	reserveRings(index + 1);
	if (index < _Owner->getPositions().getSize())
		resetRibbon(index, _Owner->getPositions()[index]);
}

void CPSRibbonBase::elementRemoved(uint32 index)
{
	if (_Parametric || !_Owner)
		return;
	const uint32 last = _Owner->elementCount() - 1;
	if (index != last)
		copyRibbon(index, last);
}

void CPSRibbonBase::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	if (_Parametric)
		return;
	// The rings of the elements present; reserveRings adds the others as elements are born. A stored capacity and
	// segment count then cost nothing until elements need them.
	_RingSlots = size;
	_Samples.clear();
	reserveRings(_Owner ? _Owner->getPositions().getSize() : 0);
	resetAllRibbons();
}

void CPSRibbonBase::reserveRings(uint32 slots)
{
	slots = std::min(slots, _RingSlots);
	const size_t needed = size_t(slots) * ringSize();
	if (_Samples.size() >= needed)
		return;
	// Doubling, so that a filling located grows its rings a few times only.
	const size_t most = size_t(_RingSlots) * ringSize();
	_Samples.resize(std::max(needed, std::min(most, 2 * _Samples.size())));
}

void CPSRibbonBase::resetRibbon(uint32 index, const CVector &position)
{
	kvassert(!_Parametric);
	const size_t first = size_t(index) * ringSize();
	if (first + ringSize() > _Samples.size())
		return;
	std::fill_n(_Samples.begin() + std::ptrdiff_t(first), ringSize(), position);
}

void CPSRibbonBase::resetAllRibbons()
{
	kvassert(!_Parametric);
	if (!_Owner)
		return;
	const CPSInstanceArray<CVector> &positions = _Owner->getPositions();
	for (uint32 i = 0; i < positions.getSize(); ++i)
		resetRibbon(i, positions[i]);
}

void CPSRibbonBase::copyRibbon(uint32 dest, uint32 src)
{
	kvassert(!_Parametric);
	kvassert(_Owner);
	const uint32 size = _Owner ? _Owner->elementCount() : 0;
	kvassertAs(dest < size && src < size, "dest < size && src < size");
	const size_t n = ringSize();
	if (dest >= size || src >= size || (size_t(std::max(dest, src)) + 1) * n > _Samples.size())
		return;
	std::copy_n(_Samples.begin() + std::ptrdiff_t(src * n), n, _Samples.begin() + std::ptrdiff_t(dest * n));
}

void CPSRibbonBase::resetSampleDates()
{
	_SampleDates.assign(ringSize(), 0.f);
}

void CPSRibbonBase::takeSamples()
{
	kvassert(!_Parametric);
	kvassert(_Owner);
	if (_Parametric || !_Owner || !_Owner->getOwner() || _Owner->elementCount() == 0)
		return;
	const float now = _Owner->getOwner()->systemTime();
	if (now - _LastSampleDate >= _SegmentDuration)
	{
		// The newest sample stays behind: the head steps back and the dates move one place older.
		_HeadIndex = _HeadIndex == 0 ? _SegmentCount + 1 : _HeadIndex - 1;
		std::memmove(_SampleDates.data() + 1, _SampleDates.data(), sizeof(float) * (_SegmentCount + 1));
		_LastSampleDate = now;
	}
	_SampleDates[0] = now;
	const CPSInstanceArray<CVector> &positions = _Owner->getPositions();
	const uint32 n = std::min<uint32>(_Owner->elementCount(), uint32(_Samples.size() / ringSize()));
	for (uint32 i = 0; i < n; ++i)
		_Samples[size_t(i) * ringSize() + _HeadIndex] = positions[i];
}

void CPSRibbonBase::updateLod()
{
	kvassert(_Owner);
	const float r = (_Owner && _Owner->getOwner()) ? _Owner->getOwner()->oneMinusLodRatio() : 1.f;
	const float r2 = r * r;
	const float ratio = _LodMinRatio + (1.f - _LodMinRatio) * (r2 * r2 * r2);
	// Held within 0 to the segment count before the cast: a stored degradation above 1 keeps every segment.
	const float segments = float(_SegmentCount) * ratio;
	_LodSegmentCount =
	    !(segments > 0.f) ? 0 : std::min(uint32(std::min(segments, float(_SegmentCount))), _SegmentCount);
	const float divisor = std::max(0.001f, ratio);
	_LodSegmentDuration = _SegmentDuration / divisor;
	_LodSegmentLength = _SegmentLength / divisor;
}

void CPSRibbonBase::sampleRibbon(uint32 index, CVector *dest, uint32 stride) const
{
	kvassert(!_Parametric);
	if (_Parametric || (size_t(index) + 1) * ringSize() > _Samples.size())
		return;
	const bool byLength = _LengthMode != VariableLength;
	switch (_InterpMode)
	{
	case Linear: byLength ? sampleLinearByLength(index, dest, stride) : sampleLinearByTime(index, dest, stride); break;
	case Hermite:
		byLength ? sampleHermiteByLength(index, dest, stride) : sampleHermiteByTime(index, dest, stride);
		break;
	default: kvassert(0); break;
	}
}

void CPSRibbonBase::sampleParametricRibbon(uint32 index, CVector *dest, uint32 stride) const
{
	if (!_Owner || !_Owner->getOwner())
		return;
	// The dates of a sampled trail, one drawn segment apart back from the present, but walked forwards in time: the
	// first point is the oldest and the last is the element itself. The order is the reverse of a sampled trail's,
	// and is kept so.
	const uint32 n = _LodSegmentCount + 1;
	const float d = _LodSegmentDuration;
	const float oldest = _Owner->getOwner()->systemTime() - float(n - 1) * d;
	_Owner->sampleElementPath(oldest, d, n, index, dest, stride);
}

// The walk starts at the newest sample. lambda runs along the current segment (curr -> next) in steps of one drawn
// segment; the overshoot past a sample is carried into the next segment, re-expressed in its own step.
template <bool HermiteCurve>
void CPSRibbonBase::sampleByTime(uint32 index, CVector *dest, uint32 stride) const
{
	const uint32 size = ringSize();
	const CVector *ring = _Samples.data() + size_t(index) * size;
	const auto wrap = [size](uint32 i) { return i + 1 == size ? 0 : i + 1; };
	const uint32 wanted = _LodSegmentCount + 1;
	uint8 *out = reinterpret_cast<uint8 *>(dest);
	uint32 written = 0;
	uint32 curr = _HeadIndex, next = wrap(curr), after = wrap(next);
	CVector t0, t1;
	if constexpr (HermiteCurve)
	{
		t0 = ring[next] - ring[curr];
		t1 = (ring[after] - ring[curr]) * 0.5f;
	}
	float lambda = 0.f, previousStep = 1.f;
	// Segment k runs between the dates k and k + 1; the walk ends at the last date of the ring.
	for (uint32 k = 0; k + 1 < size; ++k)
	{
		const float duration = _SampleDates[k] - _SampleDates[k + 1];
		if (duration < 0.00001f)
			break;
		const float step = _LodSegmentDuration / duration;
		lambda = lambda * step / previousStep;
		previousStep = step;
		float oneMinusLambda = 1.f - lambda;
		while (lambda < 1.f)
		{
			if constexpr (HermiteCurve)
				writeAt(out, stride, hermiteBlendVector(ring[curr], ring[next], t0, t1, lambda));
			else
				writeAt(out, stride, ring[curr] * oneMinusLambda + ring[next] * lambda);
			if (++written == wanted)
				return;
			lambda += step;
			oneMinusLambda -= step;
		}
		lambda -= 1.f;
		curr = next;
		next = after;
		after = wrap(after);
		if constexpr (HermiteCurve)
		{
			t0 = t1;
			t1 = (ring[after] - ring[curr]) * 0.5f;
		}
	}
	for (; written < wanted; ++written)
		writeAt(out, stride, ring[curr]);
}

template <bool HermiteCurve>
void CPSRibbonBase::sampleByLength(uint32 index, CVector *dest, uint32 stride) const
{
	const uint32 size = ringSize();
	const CVector *ring = _Samples.data() + size_t(index) * size;
	const auto wrap = [size](uint32 i) { return i + 1 == size ? 0 : i + 1; };
	const uint32 wanted = _LodSegmentCount + 1;
	uint8 *out = reinterpret_cast<uint8 *>(dest);
	uint32 written = 0;
	uint32 curr = _HeadIndex, next = wrap(curr), after = wrap(next);
	CVector t0, t1;
	if constexpr (HermiteCurve)
	{
		t0 = ring[next] - ring[curr];
		t1 = (ring[after] - ring[curr]) * 0.5f;
	}
	float lambda = 0.f, previousStep = 1.f;
	for (;;)
	{
		const float length = (ring[next] - ring[curr]).norm();
		// A segment without length is skipped whole: lambda and the step carry over it unchanged.
		if (length > 0.00001f)
		{
			const float step = _LodSegmentLength / length;
			lambda = lambda * step / previousStep;
			previousStep = step;
			float oneMinusLambda = 1.f - lambda;
			while (lambda < 1.f)
			{
				if constexpr (HermiteCurve)
					writeAt(out, stride, hermiteBlendVector(ring[curr], ring[next], t0, t1, lambda));
				else
					writeAt(out, stride, ring[curr] * oneMinusLambda + ring[next] * lambda);
				if (++written == wanted)
					return;
				lambda += step;
				oneMinusLambda -= step;
			}
			lambda -= 1.f;
		}
		curr = next;
		next = after;
		after = wrap(after);
		if constexpr (HermiteCurve)
		{
			t0 = t1;
			t1 = (ring[after] - ring[curr]) * 0.5f;
		}
		// Every segment of the ring has been walked: next is the oldest sample.
		if (after == _HeadIndex)
			break;
	}
	for (; written < wanted; ++written)
		writeAt(out, stride, ring[next]);
}

} // namespace KV3D
