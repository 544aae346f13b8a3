// Pictures written to disk for the texture tests, and a guard that runs a test inside its scratch folder (the path
// lookup and the user-colour companion search the working directory).
#pragma once

#include "kiv/misc/bitmap.h"
#include "kiv/misc/file_stream.h"
#include "tests/misc/scratch_dir.h"

#include <filesystem>
#include <functional>
#include <string>

namespace KVTEST
{

/// A w x h picture whose pixel (x, y) is colour(x, y) as four bytes R, G, B, A.
inline KVMISC::CBitmap
makePicture(KVMISC::uint32 w, KVMISC::uint32 h,
            const std::function<std::array<KVMISC::uint8, 4>(KVMISC::uint32, KVMISC::uint32)> &colour)
{
	KVMISC::CBitmap picture;
	picture.resizeBuffer(w, h, KVMISC::CBitmap::RGBA);
	auto &pixels = picture.getPixels(0);
	for (KVMISC::uint32 y = 0; y < h; ++y)
		for (KVMISC::uint32 x = 0; x < w; ++x)
		{
			const auto c = colour(x, y);
			std::copy(c.begin(), c.end(), pixels.begin() + (size_t(y) * w + x) * 4);
		}
	return picture;
}

/// Writes the picture as a TGA file: 32 bits for RGBA, 8 for Alpha.
inline void writePicture(const std::string &path, KVMISC::CBitmap picture)
{
	KVMISC::COFile file(path);
	ASSERT_TRUE(picture.writeTga(file, picture.getPixelFormat() == KVMISC::CBitmap::Alpha ? 8 : 32, true));
	file.close();
}

/// The test's scratch folder as the working directory, for as long as the guard lives.
struct CInScratchDir
{
	CInScratchDir() : Previous(std::filesystem::current_path()) { std::filesystem::current_path(scratchDir()); }
	~CInScratchDir() { std::filesystem::current_path(Previous); }
	std::filesystem::path Previous;
};

} // namespace KVTEST
