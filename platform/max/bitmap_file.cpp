// Reading the image of a bitmap map from its file: Targa images, uncompressed or run-length, in 8-bit grey or
// 24- and 32-bit colour. Stored names may carry backslashes and another case than the file on disk.
#include "platform/max/bitmap_file.h"

#include "platform/max/mtl.h"
#include "platform/max/stored_path.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr size_t HeaderSize = 18;
// Bigger than any picture an artist paints; a header that claims more is damage.
constexpr int MaxSide = 8192;

WORD wide(std::uint8_t v)
{
	return WORD(v * 257);
}

Bitmap *decodeTarga(const std::vector<std::uint8_t> &data)
{
	if (data.size() < HeaderSize)
		return nullptr;
	const size_t idLength = data[0];
	const int colourMapType = data[1];
	const int type = data[2];
	const int width = data[12] | (data[13] << 8);
	const int height = data[14] | (data[15] << 8);
	const int bits = data[16];
	const bool topDown = (data[17] & 0x20) != 0;
	const bool grey = type == 3 || type == 11;
	const bool colour = type == 2 || type == 10;
	const bool rle = type == 10 || type == 11;
	if (colourMapType != 0 || !(grey || colour) || width <= 0 || height <= 0 || width > MaxSide || height > MaxSide)
		return nullptr;
	if ((grey && bits != 8) || (colour && bits != 24 && bits != 32))
		return nullptr;
	const size_t bytesPerPixel = size_t(bits / 8);
	const size_t count = size_t(width) * size_t(height);

	// Pixels in file order, unpacked.
	std::vector<std::uint8_t> pixels;
	size_t at = HeaderSize + idLength;
	if (!rle)
	{
		if (data.size() < at || data.size() - at < count * bytesPerPixel)
			return nullptr;
		pixels.assign(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + count * bytesPerPixel));
	}
	else
		while (pixels.size() < count * bytesPerPixel)
		{
			if (at >= data.size())
				return nullptr;
			const std::uint8_t packet = data[at++];
			const size_t run = size_t(packet & 0x7F) + 1;
			const bool repeated = (packet & 0x80) != 0;
			const size_t stored = repeated ? bytesPerPixel : run * bytesPerPixel;
			if (data.size() - at < stored || pixels.size() + run * bytesPerPixel > count * bytesPerPixel)
				return nullptr;
			for (size_t i = 0; i < run; ++i)
				pixels.insert(pixels.end(), data.begin() + std::ptrdiff_t(at + (repeated ? 0 : i * bytesPerPixel)),
				              data.begin() + std::ptrdiff_t(at + (repeated ? 0 : i * bytesPerPixel) + bytesPerPixel));
			at += stored;
		}

	auto *bitmap = new Bitmap(width, height);
	std::vector<BMM_Color_64> row(static_cast<size_t>(width));
	for (int y = 0; y < height; ++y)
	{
		// Rows are stored bottom up unless the descriptor says otherwise; the bitmap's row 0 is the top.
		const size_t fileRow = size_t(topDown ? y : height - 1 - y);
		for (int x = 0; x < width; ++x)
		{
			const std::uint8_t *p = &pixels[(fileRow * size_t(width) + size_t(x)) * bytesPerPixel];
			BMM_Color_64 &c = row[size_t(x)];
			if (grey)
				c = {wide(p[0]), wide(p[0]), wide(p[0]), 0xFFFF};
			else
				c = {wide(p[2]), wide(p[1]), wide(p[0]), bytesPerPixel == 4 ? wide(p[3]) : WORD(0xFFFF)};
		}
		bitmap->PutPixels(0, y, width, row.data());
	}
	return bitmap;
}

} // namespace

Bitmap *LoadBitmapFile(const char *name)
{
	if (!name || !*name)
		return nullptr;
	const fs::path path = resolveStoredPath(name);
	if (path.empty())
		return nullptr;
	std::ifstream file(path, std::ios::binary);
	if (!file)
		return nullptr;
	const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	return decodeTarga(data);
}
