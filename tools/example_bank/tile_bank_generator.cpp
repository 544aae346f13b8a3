/*
 * Builds a small tile bank in memory and writes it out as TGA pictures and a serialized bank file.
 * makeExampleTileBank fills tiles, sets and lands from the Sets table without touching the disk;
 * writeExampleTileBank calls it, draws a picture for the names it finds there and saves the bank
 * last. Both take their masks from transitionAlphaSamples, so the border pixels stored in the bank
 * match the edges of the alpha pictures. Nothing is random and no changing state is shared, so
 * each run yields the same content. A failure stops the writing and leaves the files made so far
 * in place.
 */
#include "tools/example_bank/tile_bank_generator.h"

#include "kiv/misc/bitmap.h"
#include "kiv/misc/file_stream.h"

#include <algorithm>
#include <cmath>

using namespace KVMISC;
using namespace KV3D;

namespace KVEXAMPLE
{

namespace
{

struct CSetDesc
{
	const char *Name;
	bool Oriented;
	CRGBA Color;
	// Even displacement slots of the set take the first value, odd ones the second.
	uint32 Displacement[2];
};

// A row's position is the set number in CExampleBankLayout, so reordering rows renumbers the
// tiles. With 48 transitions a set has 4 + 2 + 48 = 54 tiles, so "rock" starts at tile 54. The
// lands refer to these names as text and have to follow a renaming.
const CSetDesc Sets[CExampleBankLayout::SetCount] = {
    {"grass", false, CRGBA(70, 140, 50), {1, 2}},
    {"rock", false, CRGBA(120, 118, 110), {2, 2}},
    {"cliff", true, CRGBA(150, 110, 80), {0, 1}},
};

const char *const NoiseMapNames[2] = {"noise_soft.tga", "noise_ridge.tga"};

// The kind brings its own last underscore: "grass", "128_" and 0 give "grass_128_0.tga".
std::string tileName(const char *set, const char *kind, sint i)
{
	return std::string(set) + "_" + kind + std::to_string(i) + ".tga";
}

/// Which side a border pixel lies on, the pixels of each side in its reading direction.
std::vector<CBGRA> alphaBorder(const TAlphaSamples &samples, uint side, uint size)
{
	std::vector<CBGRA> pixels(size);
	for (uint p = 0; p < size; ++p)
	{
		// Spreads four samples over the side: at size 128 each covers 32 pixels, so pixel 31 reads
		// sample 0 and pixel 32 sample 1. The side numbers follow the transition table: top,
		// bottom, left, right.
		const uint k = p * 4 / size;
		const uint8 v = side == 0   ? samples[0][k]
		                : side == 1 ? samples[3][k]
		                : side == 2 ? samples[k][0]
		                            : samples[k][3];
		const uint8 a = v ? 255 : 0;
		pixels[p] = CBGRA(a, a, a, a);
	}
	return pixels;
}

bool writeTga(CBitmap &bitmap, const std::string &path, uint32 bits)
{
	COFile file;
	if (!file.open(path))
		return false;
	try
	{
		if (!bitmap.writeTga(file, bits))
			return false;
		// Closed inside the try, so that an EStream thrown while closing also counts as a failed
		// write.
		file.close();
	}
	catch (const EStream &)
	{
		return false;
	}
	return true;
}

/// A ground picture: the set's colour with a soft checker, so that turned and mirrored tiles can be told apart.
CBitmap groundPicture(CRGBA color, uint size, sint variant)
{
	CBitmap bitmap;
	bitmap.resizeBuffer(size, size, CBitmap::RGBA);
	std::vector<uint8> &pixels = bitmap.getPixels();
	for (uint y = 0; y < size; ++y)
		for (uint x = 0; x < size; ++x)
		{
			// Squares of 16 pixels, swapped by an odd variant. Variants of equal parity, such as 0
			// and 2, therefore give the same picture.
			const sint shade = (((x / 16) + (y / 16) + uint(variant)) & 1) ? 12 : -12;
			// A notch in the top left corner marks the picture's orientation.
			const sint mark = (x < size / 8 && y < size / 16) ? 60 : 0;
			uint8 *p = &pixels[(y * size + x) * 4];
			// The sum is signed and clamped before it is narrowed, so it can't wrap. The mark is
			// added to red only: the top left pixel of "grass", variant 0, has red 70 - 12 + 60 =
			// 118 and green 140 - 12 = 128.
			p[0] = uint8(std::clamp(sint(color.R) + shade + mark, 0, 255));
			p[1] = uint8(std::clamp(sint(color.G) + shade, 0, 255));
			p[2] = uint8(std::clamp(sint(color.B) + shade, 0, 255));
			p[3] = 255;
		}
	return bitmap;
}

CBitmap alphaPicture(const TAlphaSamples &samples, uint size)
{
	CBitmap bitmap;
	bitmap.resizeBuffer(size, size, CBitmap::Alpha);
	std::vector<uint8> &pixels = bitmap.getPixels();
	// Uses the same scaling as alphaBorder, so the outer rows and columns equal the stored border
	// pixels.
	for (uint y = 0; y < size; ++y)
		for (uint x = 0; x < size; ++x)
			pixels[y * size + x] = samples[y * 4 / size][x * 4 / size] ? 255 : 0;
	return bitmap;
}

CBitmap noisePicture(sint which)
{
	constexpr uint n = CTileDisplacementMap::Size;
	CBitmap bitmap;
	bitmap.setGreyAsAlpha(false);
	bitmap.resizeBuffer(n, n, CBitmap::Alpha);
	std::vector<uint8> &pixels = bitmap.getPixels();
	for (uint y = 0; y < n; ++y)
		for (uint x = 0; x < n; ++x)
		{
			// Both angles run through one full turn over the map without repeating the end point,
			// so copies laid side by side join without a seam.
			const float a = 2.f * 3.14159265f * float(x) / float(n), b = 2.f * 3.14159265f * float(y) / float(n);
			// Both formulas stay within -1 to 1, which the next step maps to 28 to 228. Pixel (0,
			// 0) gives 0.5 and 178 in the first map, -1 and 28 in the second.
			const float v = which == 0 ? 0.5f * (std::sin(a) + std::cos(b)) : std::fabs(std::sin(a + b)) * 2.f - 1.f;
			pixels[y * n + x] = uint8(std::clamp(128.f + 100.f * v, 0.f, 255.f));
		}
	return bitmap;
}

} // namespace

std::array<uint8, 4> borderKindSamples(sint kind)
{
	switch (kind)
	{
	case 0: return {1, 1, 1, 1};
	case CTileSet::_0111: return {0, 1, 1, 1};
	case CTileSet::_1110: return {1, 1, 1, 0};
	case CTileSet::_0001: return {0, 0, 0, 1};
	case CTileSet::_1000: return {1, 0, 0, 0};
	// Any kind not listed gives a side without the set's own ground.
	default: return {0, 0, 0, 0};
	}
}

TAlphaSamples transitionAlphaSamples(sint transition)
{
	// The index isn't checked; it has to lie between 0 and CTileSet::count - 1.
	const CTileSet::TBorder *kinds = CTileSet::TransitionBorders[transition];
	const auto top = borderKindSamples(kinds[0]), bottom = borderKindSamples(kinds[1]);
	const auto left = borderKindSamples(kinds[2]), right = borderKindSamples(kinds[3]);
	TAlphaSamples s{};
	// Each corner belongs to two sides and is written twice, the later write winning: the top
	// right one takes right[0] at k = 0, then top[3] at k = 3. The result fits both sides only if
	// the table's kinds agree at the corners.
	for (uint k = 0; k < 4; ++k)
	{
		s[0][k] = top[k];
		s[3][k] = bottom[k];
		s[k][0] = left[k];
		s[k][3] = right[k];
	}
	// Filled in place, so a cell sees the inner cells before it as computed and those after it as
	// the initial 0. With full top and left sides s[1][1] counts 1 + 0 + 1 + 0 = 2 and becomes 1.
	for (uint y = 1; y < 3; ++y)
		for (uint x = 1; x < 3; ++x)
			s[y][x] = (s[y - 1][x] + s[y + 1][x] + s[y][x - 1] + s[y][x + 1]) >= 2 ? 1 : 0;
	return s;
}

CTerrainTileBank makeExampleTileBank()
{
	using L = CExampleBankLayout;
	CTerrainTileBank bank;
	// Sized once up front, so the layout's tile numbers are valid indices and the references taken
	// below stay valid.
	bank._TileVector.resize(size_t(L::SetCount * L::TilesPerSet));
	for (sint i = 0; i < 2; ++i)
	{
		CTileDisplacementMap map;
		map._FileName = NoiseMapNames[i];
		bank._DisplacementMap.push_back(map);
	}
	for (sint set = 0; set < L::SetCount; ++set)
	{
		const CSetDesc &desc = Sets[set];
		CTileSet tileSet;
		tileSet._Name = desc.Name;
		tileSet._NoRotation = desc.Oriented;
		for (uint i = 0; i < CTileSet::CountDisplace; ++i)
			tileSet._DisplacementBitmap[i] = desc.Displacement[i & 1];
		for (sint i = 0; i < L::Tile128PerSet; ++i)
		{
			const sint tile = L::tile128(set, i);
			tileSet._Tile128.push_back(tile);
			CBankTile &bankTile = bank._TileVector[size_t(tile)];
			// Two groups of variants: bits 4 and 5.
			bankTile._Flags = 1u << (4 + (i & 1));
			bankTile._BitmapName[CBankTile::Diffuse] = tileName(desc.Name, "128_", i);
			bankTile._BitmapName[CBankTile::Additive] = i == 0 ? tileName(desc.Name, "128_add_", i) : "";
		}
		for (sint i = 0; i < L::Tile256PerSet; ++i)
		{
			const sint tile = L::tile256(set, i);
			tileSet._Tile256.push_back(tile);
			CBankTile &bankTile = bank._TileVector[size_t(tile)];
			bankTile._Flags = 1u << 4;
			bankTile._BitmapName[CBankTile::Diffuse] = tileName(desc.Name, "256_", i);
		}
		for (sint t = 0; t < CTileSet::count; ++t)
		{
			const sint tile = L::transition(set, t);
			tileSet._TileTransition[t]._Tile = tile;
			CBankTile &bankTile = bank._TileVector[size_t(tile)];
			bankTile._Flags = 0;
			// A transition shows the set's first ground picture through its mask.
			bankTile._BitmapName[CBankTile::Diffuse] = tileName(desc.Name, "128_", 0);
			bankTile._BitmapName[CBankTile::Alpha] = tileName(desc.Name, "trans_", t);
			const TAlphaSamples samples = transitionAlphaSamples(t);
			CTileBorderPixels &border = tileSet._BorderTransition[t][CBankTile::Alpha];
			border._Set = true;
			border._Width = border._Height = 128;
			for (uint side = 0; side < 4; ++side)
				border._Borders[side] = alphaBorder(samples, side, 128);
		}
		bank._TileSetVector.push_back(tileSet);
	}
	CBankLand temperate, mountain;
	temperate._Name = "temperate";
	temperate._TileSets = {"grass", "rock"};
	mountain._Name = "mountain";
	mountain._TileSets = {"rock", "cliff"};
	bank._LandVector = {temperate, mountain};
	// Runs after the sets have received their tile numbers.
	bank.rebuildTileXRef();
	return bank;
}

bool writeExampleTileBank(const std::string &folder)
{
	using L = CExampleBankLayout;
	// An empty folder stays empty, so the names remain relative; adding the slash would point them
	// at the root.
	const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
	CTerrainTileBank bank = makeExampleTileBank();
	bank._AbsPath = dir;
	for (sint set = 0; set < L::SetCount; ++set)
	{
		const CSetDesc &desc = Sets[set];
		for (sint i = 0; i < L::Tile128PerSet + L::Tile256PerSet; ++i)
		{
			const CBankTile &tile = bank._TileVector[size_t(set * L::TilesPerSet + i)];
			// The 128 tiles come first in a set's range and the 256 tiles follow directly, so i =
			// 4 and 5 are the large ones.
			const uint size = i < L::Tile128PerSet ? 128 : 256;
			CBitmap picture = groundPicture(desc.Color, size, i);
			if (!writeTga(picture, dir + tile._BitmapName[CBankTile::Diffuse], 24))
				return false;
			if (!tile._BitmapName[CBankTile::Additive].empty())
			{
				// With i + 1 the checker is the reverse of the ground picture's: light squares lie
				// over dark ones.
				CBitmap additive = groundPicture(CRGBA(20, 20, 20), size, i + 1);
				if (!writeTga(additive, dir + tile._BitmapName[CBankTile::Additive], 24))
					return false;
			}
		}
		for (sint t = 0; t < CTileSet::count; ++t)
		{
			// Only the mask is written here, since the loop above has already written the ground
			// picture that the transitions name.
			CBitmap alpha = alphaPicture(transitionAlphaSamples(t), 128);
			if (!writeTga(alpha, dir + bank._TileVector[size_t(L::transition(set, t))]._BitmapName[CBankTile::Alpha],
			              8))
				return false;
		}
	}
	for (sint i = 0; i < 2; ++i)
	{
		CBitmap noise = noisePicture(i);
		if (!writeTga(noise, dir + NoiseMapNames[i], 8))
			return false;
	}
	COFile file;
	if (!file.open(dir + "example.bank"))
		return false;
	try
	{
		bank.serialize(file);
		file.close();
	}
	catch (const EStream &)
	{
		return false;
	}
	return true;
}

} // namespace KVEXAMPLE
