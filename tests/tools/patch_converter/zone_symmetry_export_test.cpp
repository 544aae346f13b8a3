#include "tests/tools/patch_converter/converter_fixture.h"

#include "kiv/3d/landscape/patch_desc.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "platform/max/inode.h"
#include "tests/support/tile_bank_generator.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

#include <functional>
#include <random>

namespace KVTEST
{
namespace
{

using namespace KV3D;
using namespace KVMISC;

constexpr sint Order = 2;

/// The alpha samples of layer 0 as the landscape shows the tile: column along s, row along t, the transition's
/// picture turned by its orientation.
TAlphaSamples shown(const CTerrainTileBank &bank, const CPatchTileCell &cell)
{
	sint set = 0, number = 0;
	CTileXRef::TKind kind{};
	bank.lookupTileXRef(cell.TilesId[0], set, number, kind);
	EXPECT_EQ(kind, CTileXRef::Transition);
	const TAlphaSamples src = transitionAlphaSamples(number);
	const uint o = cell.getLayerOrientation(0);
	TAlphaSamples out{};
	for (uint j = 0; j < 4; ++j)
		for (uint i = 0; i < 4; ++i)
		{
			const uint si = o == 0 ? i : o == 1 ? 3 - j : o == 2 ? 3 - i : j;
			const uint sj = o == 0 ? j : o == 1 ? i : o == 2 ? 3 - j : 3 - i;
			out[j][i] = src[sj][si];
		}
	return out;
}

/// The samples of a tile's side on edge e of its patch, in the direction the edge runs: edge 0 along t at s = 0,
/// edge 1 along s at the last t, edge 2 back along t at the last s, edge 3 back along s at t = 0.
std::array<uint8, 4> side(const TAlphaSamples &s, sint e)
{
	std::array<uint8, 4> out{};
	for (uint k = 0; k < 4; ++k)
		out[k] = e == 0 ? s[k][0] : e == 1 ? s[3][k] : e == 2 ? s[3 - k][3] : s[0][3 - k];
	return out;
}

/// The tile at position p along edge e of an Order by Order patch, counted from the edge's first corner.
sint tileOnEdge(sint e, sint p)
{
	const sint last = Order - 1;
	const sint s = e == 0 ? 0 : e == 1 ? p : e == 2 ? last : last - p;
	const sint t = e == 0 ? p : e == 1 ? last : e == 2 ? last - p : 0;
	return s + t * Order;
}

using TCellAt = std::function<const CPatchTileCell *(sint patch, sint tile)>;

/// Whether every pair of tiles that touch, inside a patch or across a bound edge, shows the same samples where
/// they touch. Tiles not yet given (null) agree with everything.
bool bordersAgree(const CTerrainTileBank &bank, const std::vector<CPatchDesc> &descs, const TCellAt &cell)
{
	for (sint p = 0; p < sint(descs.size()); ++p)
		for (sint t = 0; t < Order; ++t)
			for (sint s = 0; s < Order; ++s)
			{
				const CPatchTileCell *a = cell(p, s + t * Order);
				if (!a)
					continue;
				const TAlphaSamples sa = shown(bank, *a);
				if (const CPatchTileCell *b = s + 1 < Order ? cell(p, s + 1 + t * Order) : nullptr)
					for (uint k = 0; k < 4; ++k)
						if (sa[k][3] != shown(bank, *b)[k][0])
							return false;
				if (const CPatchTileCell *b = t + 1 < Order ? cell(p, s + (t + 1) * Order) : nullptr)
					for (uint k = 0; k < 4; ++k)
						if (sa[3][k] != shown(bank, *b)[0][k])
							return false;
			}
	for (sint p = 0; p < sint(descs.size()); ++p)
		for (sint e = 0; e < 4; ++e)
		{
			const CPatchEdgeBind &bind = descs[size_t(p)].BindEdges[e];
			if (bind.NPatchs != CPatchEdgeBind::SameSize)
				continue;
			// The neighbour's edge runs the other way.
			for (sint pos = 0; pos < Order; ++pos)
			{
				const CPatchTileCell *a = cell(p, tileOnEdge(e, pos));
				const CPatchTileCell *b = cell(bind.Next[0], tileOnEdge(bind.Edge[0], Order - 1 - pos));
				if (!a || !b)
					continue;
				const auto mine = side(shown(bank, *a), e), theirs = side(shown(bank, *b), bind.Edge[0]);
				for (uint k = 0; k < 4; ++k)
					if (mine[k] != theirs[3 - k])
						return false;
			}
		}
	return true;
}

class ZoneSymmetryExport : public ConverterTest
{
protected:
	std::vector<CPatchDesc> exported(const std::string &name)
	{
		Value *written = run("ExportTrelkZone $G \"" + at(name) + "\" 4");
		EXPECT_TRUE(written && written->to_bool()) << name << ": " << takeOutput();
		CTerrainZone zone;
		readZone(at(name), zone);
		std::vector<CPatchDesc> descs;
		std::vector<CZoneBorderVertex> border;
		zone.retrieve(descs, border);
		return descs;
	}
};

} // namespace

TEST_F(ZoneSymmetryExport, TransitionBordersStillMatchAfterEveryMirrorAndTurn)
{
	ASSERT_TRUE(writeExampleTileBank(_Folder.string()));
	run("KivSetTileBank \"" + at("example.bank") + "\"");
	const CTerrainTileBank bank = makeExampleTileBank();
	// Two 2 by 2 patches of 80 units side by side on the 160 unit zone grid.
	INode *node = makeTerrainNode("G", {{0, 0, 0}, {0, 160, 0}, {160, 160, 0}, {160, 0, 0}, {0, 320, 0}, {160, 320, 0}},
	                              {{0, 1, 2, 3}, {1, 4, 5, 2}});
	CTiledPatchMesh &record = *terrainOf(node)->tpatch;
	const std::vector<CPatchDesc> plain = exported("plain.zone");
	ASSERT_EQ(plain.size(), 2u);
	ASSERT_EQ(plain[0].BindEdges[1].NPatchs, CPatchEdgeBind::SameSize);

	// Transitions of the grass set, laid one by one so that each agrees with those laid before it.
	std::vector<std::vector<CPatchTileCell>> laid(2, std::vector<CPatchTileCell>(Order * Order));
	std::vector<std::vector<bool>> given(2, std::vector<bool>(Order * Order, false));
	const TCellAt laidCell = [&](sint p, sint i)
	{ return given[size_t(p)][size_t(i)] ? &laid[size_t(p)][size_t(i)] : nullptr; };
	std::mt19937 random(7);
	for (sint p = 0; p < 2; ++p)
		for (sint i = 0; i < Order * Order; ++i)
		{
			std::vector<CPatchTileCell> fitting;
			for (sint t = 0; t < CTileSet::count; ++t)
				for (uint8 o = 0; o < 4; ++o)
				{
					CPatchTileCell &candidate = laid[size_t(p)][size_t(i)];
					candidate = CPatchTileCell();
					candidate.TilesId[0] = uint16(CExampleBankLayout::transition(0, t));
					candidate.setLayerOrientation(0, o);
					given[size_t(p)][size_t(i)] = true;
					if (bordersAgree(bank, plain, laidCell))
						fitting.push_back(candidate);
				}
			ASSERT_FALSE(fitting.empty()) << p << " " << i;
			laid[size_t(p)][size_t(i)] = fitting[random() % fitting.size()];
			CPatchTileDesc &tile = record.getUIPatch(p).getTile(i);
			tile.LayerCount = 1;
			tile.Layers[0] = {laid[size_t(p)][size_t(i)].TilesId[0], laid[size_t(p)][size_t(i)].getLayerOrientation(0)};
		}

	for (const bool mirror : {false, true})
		for (int rotate = 0; rotate < 4; ++rotate)
		{
			run("setAppData $G 0x4B805E6B \"" + std::string(mirror ? "1" : "0") + "\"\nsetAppData $G 0x4B805E6A \"" +
			    std::to_string(rotate) + "\"");
			const std::string what = std::string(mirror ? "mirrored" : "plain") + " turned " + std::to_string(rotate);
			const std::vector<CPatchDesc> descs = exported("turned.zone");
			ASSERT_EQ(descs.size(), 2u) << what;
			const TCellAt zoneCell = [&](sint p, sint i) { return &descs[size_t(p)].Tiles[size_t(i)]; };
			EXPECT_TRUE(bordersAgree(bank, descs, zoneCell)) << what;
			// The tiles did change: a turn or a mirror shows each transition differently.
			if (mirror || rotate != 0)
			{
				bool changed = false;
				for (sint p = 0; p < 2; ++p)
					for (sint i = 0; i < Order * Order; ++i)
						changed =
						    changed ||
						    descs[size_t(p)].Tiles[size_t(i)].TilesId[0] != laid[size_t(p)][size_t(i)].TilesId[0] ||
						    descs[size_t(p)].Tiles[size_t(i)].getLayerOrientation(0) !=
						        laid[size_t(p)][size_t(i)].getLayerOrientation(0);
				EXPECT_TRUE(changed) << what;
			}
		}
}

TEST_F(ZoneSymmetryExport, AnOldBankReadAfterAnotherTurnsTheTilesAsItSays)
{
	INode *node = makeTerrainNode("G", {{0, 0, 0}, {0, 160, 0}, {160, 160, 0}, {160, 0, 0}, {0, 320, 0}, {160, 320, 0}},
	                              {{0, 1, 2, 3}, {1, 4, 5, 2}});
	CTiledPatchMesh &record = *terrainOf(node)->tpatch;
	// Tile 1 is a 128 tile of a set that turns in both banks.
	for (sint p = 0; p < 2; ++p)
		for (sint i = 0; i < Order * Order; ++i)
		{
			CPatchTileDesc &tile = record.getUIPatch(p).getTile(i);
			tile.LayerCount = 1;
			tile.Layers[0] = {1, 0};
		}
	run("setAppData $G 0x4B805E6A \"1\"");
	ASSERT_TRUE(writeExampleTileBank(_Folder.string()));
	writeVersion2Bank(at("old.bank"));
	// The example bank's transitions, read first, are tiles that no set of the old bank lists.
	for (const char *bank : {"example.bank", "old.bank"})
	{
		run("KivSetTileBank \"" + at(bank) + "\"");
		const std::vector<CPatchDesc> descs = exported("turned.zone");
		ASSERT_EQ(descs.size(), 2u) << bank;
		// A quarter turn of the zone turns each tile's picture back by a quarter: orientation 0 becomes 3.
		for (const CPatchDesc &desc : descs)
			for (const CPatchTileCell &cell : desc.Tiles)
			{
				EXPECT_EQ(cell.TilesId[0], 1) << bank;
				EXPECT_EQ(cell.getLayerOrientation(0), 3) << bank;
			}
	}
}

} // namespace KVTEST
