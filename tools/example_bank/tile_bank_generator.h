/// A small tile bank for the examples and the tests, since nothing in the system authors one: three tile sets ("grass",
/// "rock" and the oriented "cliff"), each with four 128 tiles, two 256 tiles and all 48 transitions, two lands, tile
/// groups and two displacement maps. Each transition shows its set's first ground picture through a true alpha mask
/// whose sides follow the transition table's border kinds, read on a 4 by 4 grid of samples.
#pragma once

#include "kiv/3d/landscape/tile_bank.h"

#include <array>
#include <string>

namespace KVEXAMPLE
{

using TAlphaSamples = std::array<std::array<KVMISC::uint8, 4>, 4>;

/// The four samples of a border kind along its side: top and bottom read from left to right, left and right from
/// top to bottom; 1 where the set's own ground shows.
std::array<KVMISC::uint8, 4> borderKindSamples(KVMISC::sint kind);

/// The alpha samples [row][column] of a transition: its sides 0 (top), 1 (bottom), 2 (left) and 3 (right) follow
/// the transition table, the four inner samples the majority of their neighbours.
TAlphaSamples transitionAlphaSamples(KVMISC::sint transition);

/// Tile numbers of the sets' tiles in the generated bank.
struct CExampleBankLayout
{
	static constexpr KVMISC::sint SetCount = 3;
	static constexpr KVMISC::sint Tile128PerSet = 4;
	static constexpr KVMISC::sint Tile256PerSet = 2;
	static constexpr KVMISC::sint TilesPerSet = Tile128PerSet + Tile256PerSet + KV3D::CTileSet::count;

	static KVMISC::sint tile128(KVMISC::sint set, KVMISC::sint i) { return set * TilesPerSet + i; }
	static KVMISC::sint tile256(KVMISC::sint set, KVMISC::sint i) { return set * TilesPerSet + Tile128PerSet + i; }
	static KVMISC::sint transition(KVMISC::sint set, KVMISC::sint t)
	{
		return set * TilesPerSet + Tile128PerSet + Tile256PerSet + t;
	}
};

/// The bank in memory, its cross reference built. Bitmap names are relative to the bank's folder.
KV3D::CTerrainTileBank makeExampleTileBank();

/// Writes "example.bank" and every bitmap and displacement map it names into folder (which must exist), with the
/// bank's path set to the folder. False when a file could not be written.
bool writeExampleTileBank(const std::string &folder);

} // namespace KVEXAMPLE
