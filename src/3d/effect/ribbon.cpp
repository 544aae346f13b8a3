/*
 * Records a moving point as a queue of dated positions, newest first, and turns it into a smooth
 * row of vertices evenly spaced in time. samplePos feeds the queue, fillVertices reads it, and
 * setNumSlices must have run before either has samples to work on.
 */
#include "kiv/3d/effect/ribbon.h"

#include "kiv/misc/debug.h"

#include <algorithm>
#include <cstring>

namespace KV3D
{

void CRibbon::setNumSlices(uint32 n)
{
	_Ribbon.resize(size_t(n) + 3);
}

void CRibbon::samplePos(const CVector &position, float date, float sliceTime)
{
	kvassertAs(_Ribbon.size() != 0, "_Ribbon.size() != 0");
	if (_Ribbon.empty())
		return;
	if (date - _LastSampleDate > sliceTime)
	{
		_Ribbon.pop_back();
		_Ribbon.push_front({position, date});
		_LastSampleDate = date;
	}
	else
	{
		_Ribbon.front() = {position, date};
	}
}

void CRibbon::duplicateFirst()
{
	if (!_Ribbon.empty())
		std::fill(_Ribbon.begin() + 1, _Ribbon.end(), _Ribbon.front());
}

void CRibbon::fillVertices(uint8 *dest, uint32 stride, uint32 numSlices, float sliceTime) const
{
	const uint32 total = numSlices + 1;
	uint32 written = 0;
	auto write = [&](const CVector &p)
	{
		std::memcpy(dest + size_t(written) * stride, &p, sizeof(CVector));
		++written;
	};
	if (_Ribbon.empty())
		return;
	const size_t last = _Ribbon.size() - 1;
	auto pos = [&](size_t i) { return _Ribbon[std::min(i, last)].Pos; };

	size_t i = 0;
	CVector t0 = pos(1) - pos(0);
	CVector t1 = (pos(2) - pos(0)) * 0.5f;
	float t = 0.f;
	float previousStep = 0.f;
	while (i < last)
	{
		const float d = _Ribbon[i].Date - _Ribbon[i + 1].Date;
		// Equal dates, as duplicateFirst leaves them, would divide by almost zero; the rest of the
		// row then repeats this position.
		if (d < 0.00001f)
			break;
		const float step = sliceTime / d;
		// The overshoot is rescaled to the new interval's length: 0.2 left with steps going from
		// 0.5 to 0.25 becomes 0.1.
		t = previousStep > 0.f ? t * step / previousStep : 0.f;
		previousStep = step;
		while (t < 1.f)
		{
			write(hermiteBlendVector(pos(i), pos(i + 1), t0, t1, t));
			if (written == total)
				return;
			t += step;
		}
		t0 = t1;
		t1 = (pos(i + 3) - pos(i + 1)) * 0.5f;
		t -= 1.f;
		++i;
	}
	const CVector rest = pos(i);
	while (written < total)
		write(rest);
}

} // namespace KV3D
