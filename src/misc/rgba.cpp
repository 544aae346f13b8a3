#include "kiv/misc/rgba.h"

#include "kiv/misc/stream.h"

namespace KVMISC
{

namespace
{

// The MMX path of these loops computed the same bytes as the plain one, lane by lane (16-bit products shifted by 8
// and packed with saturation, saturating byte sums and differences), so one loop serves both; the compiler
// vectorises it where it can. The dup 1 and dup 4 cases are the ones the particle vertices use.
template <typename Op>
void applyColorArrays(CRGBA *dest, const CRGBA *src0, const CRGBA *src1, uint32 count, uint32 srcStride,
                      uint32 destStride, uint32 dup, Op op)
{
	auto *d = reinterpret_cast<uint8 *>(dest);
	const auto *s0 = reinterpret_cast<const uint8 *>(src0);
	const auto *s1 = reinterpret_cast<const uint8 *>(src1);
	const auto at = [](uint8 *p) { return reinterpret_cast<CRGBA *>(p); };
	const auto from = [](const uint8 *p) { return *reinterpret_cast<const CRGBA *>(p); };
	const size_t step = size_t(dup) * destStride;
	for (uint32 i = 0; i < count; ++i, s0 += srcStride, s1 += srcStride, d += step)
	{
		CRGBA c;
		op(c, from(s0), from(s1));
		if (dup == 1)
			*at(d) = c;
		else if (dup == 4)
		{
			*at(d) = c;
			*at(d + destStride) = c;
			*at(d + 2 * size_t(destStride)) = c;
			*at(d + 3 * size_t(destStride)) = c;
		}
		else
			for (uint32 k = 0; k < dup; ++k)
				*at(d + k * size_t(destStride)) = c;
	}
}

} // namespace

void CRGBA::multiplyColorArrays(CRGBA *dest, const CRGBA *src0, const CRGBA *src1, uint32 count, uint32 srcStride,
                                uint32 destStride, uint32 dup)
{
	applyColorArrays(dest, src0, src1, count, srcStride, destStride, dup,
	                 [](CRGBA &r, CRGBA c0, CRGBA c1) { r.setModulated(c0, c1); });
}

void CRGBA::addColorArrays(CRGBA *dest, const CRGBA *src0, const CRGBA *src1, uint32 count, uint32 srcStride,
                           uint32 destStride, uint32 dup)
{
	applyColorArrays(dest, src0, src1, count, srcStride, destStride, dup,
	                 [](CRGBA &r, CRGBA c0, CRGBA c1) { r.setSumClamped(c0, c1); });
}

void CRGBA::subtractColorArrays(CRGBA *dest, const CRGBA *src0, const CRGBA *src1, uint32 count, uint32 srcStride,
                                uint32 destStride, uint32 dup)
{
	applyColorArrays(dest, src0, src1, count, srcStride, destStride, dup,
	                 [](CRGBA &r, CRGBA c0, CRGBA c1) { r.setDifferenceClamped(c0, c1); });
}

void CRGBA::serialize(IStream &f)
{
	f.serialize(R, G, B, A);
}

// The same four bytes as CRGBA, red first, whatever the memory order.
void CBGRA::serialize(IStream &f)
{
	f.serialize(R, G, B, A);
}

void CRGBAFloat::serialize(IStream &f)
{
	f.serialize(R, G, B, A);
}

} // namespace KVMISC
