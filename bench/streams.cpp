// Moving 10 MB of float vectors through the file streams, beside fwrite and fread of the same bytes.
#include "kiv/misc/file_stream.h"
#include "kiv/misc/mem_stream.h"
#include "kiv/misc/vector.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <vector>

using namespace KVMISC;

namespace
{

// Every row writes its data and reads it back within one iteration, which is why the byte totals
// are doubled. The rows that use a file share one path, so they must not run at the same time, and
// the file stays in the temporary directory afterwards. The size is 10 * 2^20 bytes divided by 4,
// or 2,621,440 floats.
constexpr size_t FloatCount = 10u << 20 >> 2; // 10 MB

std::string benchPath()
{
	return (std::filesystem::temp_directory_path() / "kivbench_streams.bin").string();
}

std::vector<float> sampleFloats()
{
	// Each index is below 2^24 and the factor is a power of two, so every value is exact as a
	// float.
	std::vector<float> floats(FloatCount);
	for (size_t i = 0; i < floats.size(); ++i)
		floats[i] = static_cast<float>(i) * 0.25f;
	return floats;
}

void BM_FwriteFreadFloats10MB(benchmark::State &state)
{
	const std::vector<float> floats = sampleFloats();
	// This buffer is allocated once, outside the timed loop, whereas the stream rows start each
	// read with an empty vector.
	std::vector<float> read(floats.size());
	const std::string path = benchPath();
	for (auto _ : state)
	{
		std::FILE *out = std::fopen(path.c_str(), "wb");
		// A 32-bit count goes ahead of the floats, and the read takes its length from it, so it
		// must not exceed the size of the read buffer.
		sint32 count = static_cast<sint32>(floats.size());
		std::fwrite(&count, sizeof(count), 1, out);
		std::fwrite(floats.data(), sizeof(float), floats.size(), out);
		std::fclose(out);
		std::FILE *in = std::fopen(path.c_str(), "rb");
		std::fread(&count, sizeof(count), 1, in);
		std::fread(read.data(), sizeof(float), static_cast<size_t>(count), in);
		std::fclose(in);
		benchmark::DoNotOptimize(read.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FloatCount * sizeof(float)) * 2);
}
BENCHMARK(BM_FwriteFreadFloats10MB)->Unit(benchmark::kMillisecond);

void BM_FileStreamFloats10MB(benchmark::State &state)
{
	std::vector<float> floats = sampleFloats();
	const std::string path = benchPath();
	for (auto _ : state)
	{
		{
			COFile out(path);
			out.serializeVector(floats);
			// The output is closed before the input stream opens the same path, so the read finds
			// the complete data.
			out.close();
		}
		CIFile in(path);
		std::vector<float> read;
		in.serializeVector(read);
		benchmark::DoNotOptimize(read.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FloatCount * sizeof(float)) * 2);
}
BENCHMARK(BM_FileStreamFloats10MB)->Unit(benchmark::kMillisecond);

void BM_FileStreamCVectors10MB(benchmark::State &state)
{
	// The division rounds down to 873,813 vectors, or 10,485,756 bytes at 12 each, 4 short of the
	// float rows. The byte total below therefore uses the vector count.
	std::vector<CVector> vectors(FloatCount / 3);
	for (size_t i = 0; i < vectors.size(); ++i)
		vectors[i] = CVector(float(i), float(i) * 0.5f, -float(i));
	const std::string path = benchPath();
	for (auto _ : state)
	{
		{
			COFile out(path);
			out.serializeVector(vectors);
			out.close();
		}
		CIFile in(path);
		std::vector<CVector> read;
		in.serializeVector(read);
		benchmark::DoNotOptimize(read.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(vectors.size() * 12) * 2);
}
BENCHMARK(BM_FileStreamCVectors10MB)->Unit(benchmark::kMillisecond);

void BM_MemStreamFloats10MB(benchmark::State &state)
{
	std::vector<float> floats = sampleFloats();
	for (auto _ : state)
	{
		CMemStream stream;
		stream.serializeVector(floats);
		// The same serializeVector call writes or reads depending on the stream's direction, so
		// the turn must come between the two calls for the second to fill the empty vector.
		stream.reverseDirection();
		std::vector<float> read;
		stream.serializeVector(read);
		benchmark::DoNotOptimize(read.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FloatCount * sizeof(float)) * 2);
}
BENCHMARK(BM_MemStreamFloats10MB)->Unit(benchmark::kMillisecond);

} // namespace
