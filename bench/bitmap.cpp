// Loading a 2048 x 2048 picture from a TGA file, beside the same file read by an independent decoder.

#include "kiv/misc/bitmap.h"
#include "kiv/misc/file_stream.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#if KIV_HAVE_STB
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop
#endif

using namespace KVMISC;

namespace
{

constexpr uint32 Side = 2048;

/// A bottom-up TGA of Side x Side pixels at the given depth, written once per run into the temporary folder.
const std::string &pictureFile(uint32 depth)
{
	// Indexed directly by depth, so 32 is the largest usable value. An empty entry means that
	// depth has not been written in this run. The array is static because the benchmark library
	// may call a function several times while it settles its iteration count, and both decoders
	// ask for the same file.
	static std::string paths[33];
	std::string &path = paths[depth];
	if (!path.empty())
		return path;
	path = (std::filesystem::temp_directory_path() / ("kivbench_" + std::to_string(depth) + ".tga")).string();
	// Type 2 is uncompressed true colour. The size follows low byte first, 2048 giving 0 then 8,
	// and the depth and descriptor bring the header to 18 bytes.
	std::vector<uint8> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
	for (uint32 v : {Side, Side})
	{
		bytes.push_back(uint8(v));
		bytes.push_back(uint8(v >> 8));
	}
	bytes.push_back(uint8(depth));
	bytes.push_back(0);
	const uint32 bytesPerPixel = depth / 8;
	bytes.reserve(bytes.size() + std::size_t(Side) * Side * bytesPerPixel);
	uint32 seed = 12345;
	for (std::size_t i = 0; i < std::size_t(Side) * Side * bytesPerPixel; ++i)
	{
		// Unsigned overflow wraps, so the noise is repeatable. The byte comes from bits 16 to 23,
		// as the low bits of such a generator repeat quickly.
		seed = seed * 1103515245u + 12345u;
		bytes.push_back(uint8(seed >> 16));
	}
	std::FILE *f = std::fopen(path.c_str(), "wb");
	std::fwrite(bytes.data(), 1, bytes.size(), f);
	std::fclose(f);
	return path;
}

void BM_BitmapLoadTga(benchmark::State &state)
{
	const std::string &path = pictureFile(uint32(state.range(0)));
	for (auto _ : state)
	{
		// Stream and bitmap are made afresh per iteration, so opening, allocation and destruction
		// are timed too.
		CIFile f(path);
		CBitmap bm;
		benchmark::DoNotOptimize(bm.loadImage(f));
		benchmark::DoNotOptimize(bm.getPixels().data());
	}
	// Counted at 4 bytes a pixel for both depths, 16,777,216 an iteration, although the 24-bit
	// file stores 3.
	state.SetBytesProcessed(int64_t(state.iterations()) * Side * Side * 4);
}
BENCHMARK(BM_BitmapLoadTga)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

#if KIV_HAVE_STB
void BM_BitmapLoadTgaStbImage(benchmark::State &state)
{
	const std::string &path = pictureFile(uint32(state.range(0)));
	stbi_set_flip_vertically_on_load(0);
	for (auto _ : state)
	{
		int w = 0, h = 0, n = 0;
		// The final 4 asks for four channels whatever the file holds; n receives the file's own
		// count.
		stbi_uc *pixels = stbi_load(path.c_str(), &w, &h, &n, 4);
		benchmark::DoNotOptimize(pixels);
		stbi_image_free(pixels);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * Side * Side * 4);
}
BENCHMARK(BM_BitmapLoadTgaStbImage)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
#endif

} // namespace
