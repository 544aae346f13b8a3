/// The timed history of one corner of a segment remanence, newest sample first.
///
/// The front sample follows the corner continuously; every slice time a sample is frozen behind it. The ribbon is
/// drawn through these samples as a cubic Hermite curve, one vertex every slice time back in time.
#pragma once

#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <deque>

namespace KV3D
{
using namespace KVMISC;

class CRibbon
{
public:
	struct CSample
	{
		CVector Pos;
		float Date = 0.f;
	};

	/// Holds n + 3 samples; new ones are at the origin, dated 0.
	void setNumSlices(uint32 n);
	/// Freezes a new front sample when more than the slice time has passed since the last one, else moves the front.
	void samplePos(const CVector &position, float date, float sliceTime);
	/// Every sample becomes a copy of the front one: the ribbon collapses onto its corner.
	void duplicateFirst();
	/// Writes numSlices + 1 positions, one every slice time back from the front, stride bytes apart.
	void fillVertices(uint8 *dest, uint32 stride, uint32 numSlices, float sliceTime) const;

	[[nodiscard]] const std::deque<CSample> &samples() const { return _Ribbon; }
	[[nodiscard]] float getLastSampleDate() const { return _LastSampleDate; }

private:
	std::deque<CSample> _Ribbon;
	float _LastSampleDate = 0.f;
};

} // namespace KV3D
