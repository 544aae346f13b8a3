// Rows for the maths and colour types: the state word's shortcuts against the full 4x4 work, the colour streams of
// the particles, the bulk copy beside memcpy, and the vegetation noise.
#include "kiv/misc/fast_copy.h"
#include "kiv/misc/fast_floor.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/noise.h"
#include "kiv/misc/rgba.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace KVMISC;

namespace
{

CMatrix rigid()
{
	CMatrix m;
	m.rotateAroundZ(0.3f);
	m.rotateAroundX(1.1f);
	m.setTranslation({1.f, 2.f, 3.f});
	return m;
}

CMatrix projective()
{
	float raw[16];
	for (int i = 0; i < 16; ++i)
		raw[i] = 0.1f * float(i + 1) + (i % 5 == 0 ? 1.f : 0.f);
	CMatrix m;
	m.setCoefficients(raw);
	return m;
}

void matrixProduct(benchmark::State &state, CMatrix a, CMatrix b)
{
	CMatrix r;
	for (auto _ : state)
	{
		r.setProduct(a, b);
		benchmark::DoNotOptimize(r);
		benchmark::ClobberMemory();
	}
}
BENCHMARK_CAPTURE(
    matrixProduct, translations,
    []
    {
	    CMatrix m;
	    m.setTranslation({1.f, 2.f, 3.f});
	    return m;
    }(),
    []
    {
	    CMatrix m;
	    m.setTranslation({4.f, 5.f, 6.f});
	    return m;
    }());
BENCHMARK_CAPTURE(matrixProduct, rigid, rigid(), rigid());
BENCHMARK_CAPTURE(matrixProduct, projective, projective(), projective());

void matrixInverse(benchmark::State &state, CMatrix m)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(m.inverted());
}
BENCHMARK_CAPTURE(matrixInverse, rigid, rigid());
BENCHMARK_CAPTURE(matrixInverse, projective, projective());

void transformPoints(benchmark::State &state)
{
	const CMatrix m = rigid();
	std::vector<CVector> points(4096, CVector(1.f, 2.f, 3.f));
	for (auto _ : state)
	{
		for (CVector &p : points)
			p = m.transformPoint(p);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(transformPoints);

// Packed sources into interleaved vertices of 32 bytes, each colour on the 4 corners of a particle.
void modulateColorStream(benchmark::State &state)
{
	const uint32 count = 4096, vertexSize = 32;
	std::vector<CRGBA> a(count, CRGBA(200, 100, 50, 255)), b(count, CRGBA(128, 255, 10, 200));
	std::vector<uint8> vertices(count * 4 * vertexSize);
	for (auto _ : state)
	{
		CRGBA::multiplyColorArrays(reinterpret_cast<CRGBA *>(vertices.data()), a.data(), b.data(), count, 4, vertexSize,
		                           4);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(modulateColorStream);

/// The source and destination of the copies of one size, on page boundaries, shared by the two rows. memcpy's speed
/// depends on where its buffers lie: on this machine it is 25 times slower at 4 KiB when they are 16 bytes apart
/// modulo 64, and a 1 MiB copy takes 28 or 36 us depending on the pages it is given. Rows that each allocated their
/// own buffers would compare placements, not copies.
struct CCopyBuffers
{
	std::unique_ptr<uint8[], void (*)(void *)> Src{nullptr, &std::free}, Dest{nullptr, &std::free};

	static CCopyBuffers &of(size_t size)
	{
		static std::map<size_t, CCopyBuffers> bySize;
		CCopyBuffers &buffers = bySize[size];
		if (!buffers.Src)
		{
			buffers.Src = pageAligned(size, 7);
			buffers.Dest = pageAligned(size, 0);
		}
		return buffers;
	}

private:
	static std::unique_ptr<uint8[], void (*)(void *)> pageAligned(size_t size, uint8 fill)
	{
		constexpr size_t Page = 4096;
		auto *p = static_cast<uint8 *>(std::aligned_alloc(Page, (size + Page - 1) / Page * Page));
		std::memset(p, fill, size);
		return {p, &std::free};
	}
};

void bulkCopy(benchmark::State &state, bool fast)
{
	const size_t size = size_t(state.range(0));
	CCopyBuffers &buffers = CCopyBuffers::of(size);
	uint8 *const dest = buffers.Dest.get();
	const uint8 *const src = buffers.Src.get();
	for (auto _ : state)
	{
		if (fast)
			CFastCopy::copySSE(dest, src, uint32(size));
		else
			std::memcpy(dest, src, size);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * int64_t(size));
}
// From inside the first-level cache to twice the last-level one, where the copy streams past the cache.
BENCHMARK_CAPTURE(bulkCopy, copySSE, true)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Arg(64 << 20);
BENCHMARK_CAPTURE(bulkCopy, memcpy, false)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Arg(64 << 20);

void noiseOctaves(benchmark::State &state)
{
	fastFloorBegin();
	float x = 0.f;
	for (auto _ : state)
	{
		benchmark::DoNotOptimize(CLatticeNoise::sampleOctaves({x, 2.f * x, 0.5f}));
		x += 0.37f;
	}
	fastFloorEnd();
}
BENCHMARK(noiseOctaves);

} // namespace
