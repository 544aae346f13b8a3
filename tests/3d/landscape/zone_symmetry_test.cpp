#include "kiv/3d/landscape/patch_desc.h"
#include "kiv/3d/landscape/tile_bank.h"
#include "kiv/3d/landscape/zone_symmetrisation.h"
#include "kiv/misc/matrix.h"

#include "tests/3d/landscape/landscape_fixtures.h"
#include "tests/misc/recording_displayer.h"
#include "tests/support/assertion_check.h"
#include "tests/support/tile_bank_generator.h"

#include <gtest/gtest.h>

#include <random>

using namespace KV3D;
using KVTEST::CExampleBankLayout;
using KVTEST::flatPatch;

namespace
{

const CMatrix Identity;
constexpr float Snap = 160.f;
constexpr float Weld = 0.5f;

/// A description whose tiles all hold tile on layer 0 with that orientation.
CPatchDesc tiled(uint8 orderS, uint8 orderT, const CVector &origin, float tileSize, sint tile, uint8 orient = 0)
{
	CPatchDesc desc = flatPatch(orderS, orderT, origin, tileSize, uint16(tile));
	for (CPatchTileCell &cell : desc.Tiles)
		cell.setLayerOrientation(0, orient);
	return desc;
}

void bindSameSize(std::vector<CPatchDesc> &patches, uint a, uint edgeA, uint b, uint edgeB)
{
	patches[a].BindEdges[edgeA] = {CPatchEdgeBind::SameSize, 0, {uint16(b), 0, 0, 0}, {uint8(edgeB), 0, 0, 0}};
	patches[b].BindEdges[edgeB] = {CPatchEdgeBind::SameSize, 0, {uint16(a), 0, 0, 0}, {uint8(edgeA), 0, 0, 0}};
}

} // namespace

TEST(ZoneSymmetrisation, SnapsToTheNearestGridLineWithinTheThreshold)
{
	const struct
	{
		float value, cell, threshold;
		bool snapped;
		float result;
	} cases[] = {
	    {159.9f, 160.f, 0.5f, true, 160.f},
	    {80.f, 160.f, 0.5f, false, 80.f},
	    {160.4f, 160.f, 0.5f, true, 160.f},
	    // Half a cell away from both lines: the lower one.
	    {80.f, 160.f, 80.f, true, 0.f},
	    {-0.3f, 160.f, 0.5f, true, 0.f},
	    {-159.8f, 160.f, 0.5f, true, -160.f},
	};
	for (const auto &c : cases)
	{
		float value = c.value;
		EXPECT_EQ(CZoneSymmetrisation::snapToGrid(value, c.cell, c.threshold), c.snapped) << c.value;
		EXPECT_EQ(value, c.result) << c.value;
	}
}

TEST(ZoneSymmetrisation, MarksTheBordersOfPatchesOnTheGrid)
{
	const CTerrainTileBank bank = KVTEST::makeExampleTileBank();
	const sint grass = CExampleBankLayout::tile128(0, 0), cliff = CExampleBankLayout::tile128(2, 0);
	// From x = -160 to 0: with grid indices truncated toward zero both x lines would be line 0, and every edge
	// along x would count as lying on both grid lines.
	std::vector<CPatchDesc> patches = {tiled(2, 2, CVector(-160.f, 0.f, 0.f), 80.f, grass)};
	patches[0].Tiles[3].TilesId[0] = uint16(cliff);
	patches[0].Tiles[0].TilesId[1] = uint16(cliff);

	CZoneSymmetrisation symmetry;
	std::vector<std::string> errors;
	ASSERT_TRUE(symmetry.build(patches, Snap, Weld, bank, errors, Identity));
	EXPECT_TRUE(errors.empty());
	for (uint tile = 0; tile < 4; ++tile)
		EXPECT_EQ(symmetry.readTileState(0, tile, CZoneSymmetrisation::BorderSlot), CZoneSymmetrisation::StateStraight)
		    << tile;
	// The grass layers take the border state; the oriented cliff layers the state of their edge: tile 3 lies on
	// edges 1 (odd) and 2 (even), and is the corner between them.
	EXPECT_EQ(symmetry.readTileState(0, 1, 0), CZoneSymmetrisation::StateStraight);
	EXPECT_TRUE(symmetry.isOrientedCorner(0, 3));
	EXPECT_TRUE(symmetry.isOrientedCorner(0, 0));
	EXPECT_EQ(symmetry.readTileState(0, 3, CZoneSymmetrisation::OrientedBorderSlot),
	          CZoneSymmetrisation::StateStraight);
	// Tile 1 lies on edges 2 and 3: the later one, odd, sets it. So does edge 3 for tile 0's cliff layer.
	EXPECT_EQ(symmetry.readTileState(0, 1, CZoneSymmetrisation::OrientedBorderSlot), CZoneSymmetrisation::StateCrossed);
	EXPECT_EQ(symmetry.readTileState(0, 3, 0), CZoneSymmetrisation::StateStraight);
	EXPECT_EQ(symmetry.readTileState(0, 0, 1), CZoneSymmetrisation::StateCrossed);
	EXPECT_EQ(symmetry.readTileState(0, 2, CZoneSymmetrisation::OrientedBorderSlot), CZoneSymmetrisation::StateCrossed);

	// Off the grid nothing is marked, and the second pass starts every run straight.
	std::vector<CPatchDesc> off = {tiled(2, 2, CVector(13.f, 27.f, 0.f), 80.f, grass)};
	ASSERT_TRUE(symmetry.build(off, Snap, Weld, bank, errors, Identity));
	for (uint tile = 0; tile < 4; ++tile)
	{
		EXPECT_EQ(symmetry.readTileState(0, tile, CZoneSymmetrisation::BorderSlot), CZoneSymmetrisation::StateUnset);
		EXPECT_EQ(symmetry.readTileState(0, tile, 0), CZoneSymmetrisation::StateStraight);
		EXPECT_EQ(symmetry.readTileState(0, tile, 1), CZoneSymmetrisation::StateUnset);
	}
}

TEST(ZoneSymmetrisation, ReportsPatchesWithBothBorderClasses)
{
	const CTerrainTileBank bank = KVTEST::makeExampleTileBank();
	// Edge 0 lies on a line of constant x (state 1 for an even edge), so does edge 1 (state 2 for an odd one).
	std::vector<CPatchDesc> patches = {tiled(1, 1, CVector(0.f, 0.f, 0.f), 80.f, CExampleBankLayout::tile128(0, 0)),
	                                   tiled(1, 1, CVector(500.f, 0.f, 0.f), 80.f, CExampleBankLayout::tile128(0, 0))};
	patches[1].Patch.Vertices[0] = CVector(0.f, 0.f, 0.f);
	patches[1].Patch.Vertices[1] = CVector(0.f, 160.f, 0.f);
	patches[1].Patch.Vertices[2] = CVector(0.f, 320.f, 0.f);
	patches[1].Patch.Vertices[3] = CVector(37.f, 51.f, 0.f);
	CZoneSymmetrisation symmetry;
	std::vector<std::string> errors = {"old"};
	EXPECT_FALSE(symmetry.build(patches, Snap, Weld, bank, errors, Identity));
	EXPECT_EQ(errors, std::vector<std::string>{"Patch n\xB0"
	                                           "1 is invalid"});
}

TEST(ZoneSymmetrisation, ReportsAPatchOnceForEachMarkingItFails)
{
	const CTerrainTileBank bank = KVTEST::makeExampleTileBank();
	// Corners 0 and 1 are one grid point: edge 0 lies on a line of constant x and on one of constant y, which both
	// markings refuse.
	std::vector<CPatchDesc> patches = {tiled(1, 1, CVector(13.f, 27.f, 0.f), 80.f, CExampleBankLayout::tile128(0, 0)),
	                                   tiled(1, 1, CVector(13.f, 27.f, 0.f), 80.f, CExampleBankLayout::tile128(0, 0))};
	patches[1].Patch.Vertices[0] = patches[1].Patch.Vertices[1] = CVector(160.f, 320.f, 0.f);
	CZoneSymmetrisation symmetry;
	std::vector<std::string> errors;
	EXPECT_FALSE(symmetry.build(patches, Snap, Weld, bank, errors, Identity));
	EXPECT_EQ(errors, (std::vector<std::string>{"Patch n\xB0"
	                                            "1 is invalid",
	                                            "Patch n\xB0"
	                                            "1 is invalid"}));
}

TEST(ZoneSymmetrisation, LogsARunThatMeetsItselfInTheOtherState)
{
	const CTerrainTileBank bank = KVTEST::makeExampleTileBank();
	const sint grass = CExampleBankLayout::tile128(0, 1);
	// Both 1 by 1 patches have their edges 0 and 3 on the grid, which makes their tiles straight. Through a's edge 2
	// into b's edge 1 a run turns by one and flips to crossed, so each tile meets the other in the wrong state.
	std::vector<CPatchDesc> patches = {tiled(1, 1, CVector(0.f, 0.f, 0.f), 80.f, grass),
	                                   tiled(1, 1, CVector(160.f, 0.f, 0.f), 80.f, grass, 1)};
	bindSameSize(patches, 0, 2, 1, 1);
	KVTEST::CRecordingDisplayer &warnings = KVTEST::warningsShown();
	CZoneSymmetrisation symmetry;
	std::vector<std::string> errors;
	EXPECT_TRUE(symmetry.build(patches, Snap, Weld, bank, errors, Identity));
	const std::string conflict =
	    "CZoneSymmetrisation::propagateTileState: error, find same iso surfaces with different state.\n";
	EXPECT_EQ(warnings.texts(), (std::vector<std::string>{conflict, conflict}));
	EXPECT_EQ(symmetry.readTileState(0, 0, 0), CZoneSymmetrisation::StateStraight);
	EXPECT_EQ(symmetry.readTileState(1, 0, 0), CZoneSymmetrisation::StateStraight);
}

TEST(ZoneSymmetrisation, CarriesStatesAcrossBoundEdgesWithTheirTurn)
{
	const CTerrainTileBank bank = KVTEST::makeExampleTileBank();
	const sint grass = CExampleBankLayout::tile128(0, 1);
	const struct
	{
		uint8 neighbourEdge;
		uint8 neighbourOrient;
		CZoneSymmetrisation::TState state;
	} cases[] = {
	    // Out by edge 2 into an edge 1: the run turns by one and its state flips.
	    {1, 1, CZoneSymmetrisation::StateCrossed},
	    // Into an edge 0: same turn, same state.
	    {0, 0, CZoneSymmetrisation::StateStraight},
	    // A tile of the set with another orientation is not part of the run.
	    {0, 2, CZoneSymmetrisation::StateStraight},
	};
	for (const auto &c : cases)
	{
		std::vector<CPatchDesc> patches = {tiled(2, 1, CVector(13.f, 27.f, 0.f), 80.f, grass),
		                                   tiled(1, 1, CVector(413.f, 27.f, 0.f), 80.f, grass, c.neighbourOrient)};
		bindSameSize(patches, 0, 2, 1, c.neighbourEdge);
		CZoneSymmetrisation symmetry;
		std::vector<std::string> errors;
		ASSERT_TRUE(symmetry.build(patches, Snap, Weld, bank, errors, Identity));
		EXPECT_EQ(symmetry.readTileState(0, 0, 0), CZoneSymmetrisation::StateStraight);
		EXPECT_EQ(symmetry.readTileState(0, 1, 0), CZoneSymmetrisation::StateStraight);
		EXPECT_EQ(symmetry.readTileState(1, 0, 0), c.state) << int(c.neighbourEdge) << int(c.neighbourOrient);
	}
}

TEST(ZoneSymmetrisation, StopsOnTilesTheBankDoesNotHold)
{
	const CTerrainTileBank bank = KVTEST::makeExampleTileBank();
	for (const uint16 bad : {uint16(bank.getTileCount()), uint16(bank.getTileCount() + 40)})
	{
		std::vector<CPatchDesc> patches = {tiled(2, 2, CVector(-160.f, 0.f, 0.f), 80.f, bad)};
		CZoneSymmetrisation symmetry;
		std::vector<std::string> errors;
		EXPECT_FALSE(symmetry.build(patches, Snap, Weld, bank, errors, Identity));
		EXPECT_EQ(errors, std::vector<std::string>{"Error during propagation. Topology invalid."});
	}
	// A tile that no set lists is no better.
	CTerrainTileBank sparse = bank;
	sparse._TileSetVector[0]._Tile128[0] = 1;
	sparse.rebuildTileXRef();
	std::vector<CPatchDesc> patches = {tiled(2, 2, CVector(-160.f, 0.f, 0.f), 80.f, 0)};
	CZoneSymmetrisation symmetry;
	std::vector<std::string> errors;
	EXPECT_FALSE(symmetry.build(patches, Snap, Weld, sparse, errors, Identity));
}

TEST(PatchSymmetry, MirrorsControlPointsColoursFlagsAndBindings)
{
	const CTerrainTileBank bank = KVTEST::makeExampleTileBank();
	std::vector<CPatchDesc> patches = {tiled(1, 1, CVector(13.f, 27.f, 0.f), 80.f, CExampleBankLayout::tile128(0, 0)),
	                                   tiled(2, 1, CVector(300.f, 27.f, 0.f), 80.f, CExampleBankLayout::tile128(0, 0))};
	CPatchDesc &one = patches[0];
	one.TileColors = {1, 2, 3, 4};
	one.Flags = 0b0001;
	one.BaseVertices[0] = 10, one.BaseVertices[1] = 11, one.BaseVertices[2] = 12, one.BaseVertices[3] = 13;
	one.BindEdges[0] = {CPatchEdgeBind::SameSize, 4, {7, 0, 0, 0}, {2, 0, 0, 0}};
	one.BindEdges[1] = {CPatchEdgeBind::FourSmaller, 4, {20, 21, 22, 23}, {0, 1, 2, 3}};
	one.BindEdges[3] = {CPatchEdgeBind::PartOfBigger, 4, {5, 0, 0, 0}, {0, 2, 2, 2}};
	patches[1].Flags = 0b1010;
	patches[1].TileColors = {1, 2, 3, 4, 5, 6};
	const CCubicPatch before = one.Patch;

	CZoneSymmetrisation symmetry;
	ASSERT_TRUE(CPatchDesc::applySymmetryRotation(patches, symmetry, bank, true, 0, Snap, Weld, Identity));

	EXPECT_EQ(one.Patch.Vertices[0], before.Vertices[3]);
	EXPECT_EQ(one.Patch.Vertices[1], before.Vertices[2]);
	EXPECT_EQ(one.Patch.Tangents[0], before.Tangents[5]);
	EXPECT_EQ(one.Patch.Tangents[6], before.Tangents[7]);
	EXPECT_EQ(one.Patch.Interiors[1], before.Interiors[2]);
	EXPECT_EQ(one.TileColors, (std::vector<uint16>{2, 1, 4, 3}));
	EXPECT_EQ(patches[1].TileColors, (std::vector<uint16>{3, 2, 1, 6, 5, 4}));
	EXPECT_EQ(one.Flags, 0b0100);
	EXPECT_EQ(patches[1].Flags, 0b1010);
	EXPECT_EQ(one.BaseVertices[0], 13);
	EXPECT_EQ(one.BaseVertices[2], 11);

	// Edges 0 and 2 change places, and so do the neighbour edges 0 and 2 they name.
	EXPECT_EQ(one.BindEdges[0].NPatchs, 0);
	EXPECT_EQ(one.BindEdges[2].Next[0], 7);
	EXPECT_EQ(one.BindEdges[2].Edge[0], 0);
	const CPatchEdgeBind &four = one.BindEdges[1];
	EXPECT_EQ(std::vector<uint16>(four.Next, four.Next + 4), (std::vector<uint16>{23, 22, 21, 20}));
	EXPECT_EQ(std::vector<uint8>(four.Edge, four.Edge + 4), (std::vector<uint8>{3, 0, 1, 2}));
	// Kind 5 uses its first slot only; the others keep whatever they held.
	EXPECT_EQ(std::vector<uint8>(one.BindEdges[3].Edge, one.BindEdges[3].Edge + 4), (std::vector<uint8>{2, 2, 2, 2}));
}

TEST(PatchSymmetry, LeavesDescriptionsAloneWithoutMirrorOrTurn)
{
	const CTerrainTileBank bank = KVTEST::makeExampleTileBank();
	std::vector<CPatchDesc> patches = {
	    tiled(2, 2, CVector(0.f, 0.f, 0.f), 80.f, CExampleBankLayout::transition(0, 5), 3)};
	patches[0].TileColors[1] = 77;
	patches[0].Tiles[2].setLargeTileInfo(true, 1);
	const std::vector<CPatchTileCell> tiles = patches[0].Tiles;
	CZoneSymmetrisation symmetry;
	ASSERT_TRUE(CPatchDesc::applySymmetryRotation(patches, symmetry, bank, false, 0, Snap, Weld, Identity));
	for (size_t i = 0; i < tiles.size(); ++i)
	{
		EXPECT_EQ(patches[0].Tiles[i].Flags, tiles[i].Flags);
		EXPECT_EQ(patches[0].Tiles[i].TilesId[0], tiles[i].TilesId[0]);
	}
	EXPECT_EQ(patches[0].TileColors[1], 77);
}

TEST(PatchSymmetry, TurnsTilesAndLargeTileQuarters)
{
	const CTerrainTileBank bank = KVTEST::makeExampleTileBank();
	const sint grass256 = CExampleBankLayout::tile256(0, 0), cliff = CExampleBankLayout::tile128(2, 1);
	const sint cliffTransition = CExampleBankLayout::transition(2, 3);
	std::vector<CPatchDesc> patches = {tiled(2, 1, CVector(13.f, 27.f, 0.f), 80.f, grass256, 1)};
	patches[0].Tiles[0].setLargeTileInfo(true, 1);
	patches[0].Tiles[1].TilesId[0] = uint16(cliff);
	patches[0].Tiles[1].TilesId[1] = uint16(cliffTransition);
	patches[0].Tiles[1].setLayerOrientation(1, 2);

	CZoneSymmetrisation symmetry;
	ASSERT_TRUE(CPatchDesc::applySymmetryRotation(patches, symmetry, bank, false, 1, Snap, Weld, Identity));
	// Turned by (-1) & 3 = 3: orientation 1 + 3 = 0, and quarter (1 - 3) & 3 = 2.
	bool is256;
	uint8 quarter;
	patches[0].Tiles[0].getLargeTileInfo(is256, quarter);
	EXPECT_TRUE(is256);
	EXPECT_EQ(quarter, 2);
	EXPECT_EQ(patches[0].Tiles[0].getLayerOrientation(0), 0);
	EXPECT_EQ(patches[0].Tiles[0].TilesId[0], grass256);
	// The oriented set's tiles keep their ids and orientations under a turn.
	EXPECT_EQ(patches[0].Tiles[1].TilesId[0], cliff);
	EXPECT_EQ(patches[0].Tiles[1].TilesId[1], cliffTransition);
	EXPECT_EQ(patches[0].Tiles[1].getLayerOrientation(1), 2);

	// Mirrored, the oriented transition still takes the mirrored borders: transition 3 is not its own mirror image.
	std::vector<CPatchDesc> mirrored = {tiled(1, 1, CVector(13.f, 27.f, 0.f), 80.f, cliffTransition)};
	ASSERT_TRUE(CPatchDesc::applySymmetryRotation(mirrored, symmetry, bank, true, 0, Snap, Weld, Identity));
	EXPECT_NE(mirrored[0].Tiles[0].TilesId[0], cliffTransition);
}

TEST(PatchSymmetry, MirrorsAndTurnsTransitionsByTheirBordersAndQuartersByTheirClass)
{
	const CTerrainTileBank bank = KVTEST::makeExampleTileBank();
	// Transition 3 has the borders 2 2 0 5; in turning order its sides are k2, k1 and the inverses of k3 and k0:
	// 0 2 5 1. A large tile is at quarter 1.
	const struct
	{
		bool crossed, mirror;
		uint rotate;
		uint8 orient;
		sint transition;
		uint8 newOrient, quarter;
	} cases[] = {
	    // Mirrored straight at orientation 0, sides 0 and 2 change places: 5 2 0 1, inverted 5 1 0 2, which are the
	    // borders 1 1 5 0 of transition 27. The quarter becomes 3 - 1.
	    {false, true, 0, 0, 27, 0, 2},
	    // At orientation 1 sides 1 and 3 change places: 0 1 5 2, inverted 0 2 5 1, transition 3 again; the quarter
	    // takes a half turn more.
	    {false, true, 0, 1, 3, 1, 0},
	    // A crossed tile at orientation 0 does the same, and turns by a half turn.
	    {true, true, 0, 0, 3, 2, 0},
	    // Turned once, by (-1) & 3 = 3: the borders 5 0 1 1 of transition 0, quarter (1 - 3) & 3.
	    {false, false, 1, 0, 0, 3, 2},
	    // Mirrored, then turned by 3: 5 1 0 2 read from side 3 gives the borders 0 5 2 2 of transition 24.
	    {false, true, 1, 0, 24, 3, 3},
	};
	for (const auto &c : cases)
	{
		std::vector<CPatchDesc> patches = {
		    tiled(1, 1, CVector(13.f, 27.f, 0.f), 80.f, CExampleBankLayout::transition(0, 3), c.orient)};
		CPatchDesc &desc = patches[0];
		desc.Tiles[0].setLargeTileInfo(true, 1);
		if (c.crossed)
		{
			// s along y: edge 0 lies on the line y = 0 and edge 3 on x = 0, both of the crossed class.
			desc.Patch.Vertices[0] = CVector(0.f, 0.f, 0.f);
			desc.Patch.Vertices[1] = CVector(80.f, 0.f, 0.f);
			desc.Patch.Vertices[2] = CVector(80.f, 80.f, 0.f);
			desc.Patch.Vertices[3] = CVector(0.f, 80.f, 0.f);
		}
		CZoneSymmetrisation symmetry;
		ASSERT_TRUE(
		    CPatchDesc::applySymmetryRotation(patches, symmetry, bank, c.mirror, c.rotate, Snap, Weld, Identity));
		const int row = int(&c - cases);
		EXPECT_EQ(symmetry.readTileState(0, 0, 0),
		          c.crossed ? CZoneSymmetrisation::StateCrossed : CZoneSymmetrisation::StateStraight)
		    << row;
		EXPECT_EQ(desc.Tiles[0].TilesId[0], CExampleBankLayout::transition(0, c.transition)) << row;
		EXPECT_EQ(desc.Tiles[0].getLayerOrientation(0), c.newOrient) << row;
		bool is256 = false;
		uint8 quarter = 0;
		desc.Tiles[0].getLargeTileInfo(is256, quarter);
		EXPECT_TRUE(is256) << row;
		EXPECT_EQ(quarter, c.quarter) << row;
	}
}

TEST(PatchSymmetry, FailsOnTilesWithoutACounterpart)
{
	CTerrainTileBank bank = KVTEST::makeExampleTileBank();
	// Transition 3 mirrored is some other transition; with that slot emptied there is nothing to put in its place.
	std::vector<CPatchDesc> probe = {tiled(1, 1, CVector(13.f, 27.f, 0.f), 80.f, CExampleBankLayout::transition(0, 3))};
	CZoneSymmetrisation symmetry;
	ASSERT_TRUE(CPatchDesc::applySymmetryRotation(probe, symmetry, bank, true, 0, Snap, Weld, Identity));
	const sint counterpart = bank._TileXRef[probe[0].Tiles[0].TilesId[0]].Number;
	bank._TileSetVector[0]._TileTransition[counterpart]._Tile = -1;
	bank.rebuildTileXRef();

	std::vector<CPatchDesc> patches = {
	    tiled(1, 1, CVector(13.f, 27.f, 0.f), 80.f, CExampleBankLayout::transition(0, 3))};
	EXPECT_FALSE(CPatchDesc::applySymmetryRotation(patches, symmetry, bank, true, 0, Snap, Weld, Identity));
}

// ---------------------------------------------------------------------------------------------------------------------
// Borders of transitions after mirroring and turning

namespace
{

using KVTEST::TAlphaSamples;

/// The alpha samples of a layer as the landscape shows them in patch space: column along s, row along t, the
/// transition's picture turned by its orientation.
TAlphaSamples shown(const CTerrainTileBank &bank, const CPatchTileCell &cell)
{
	const CTileXRef &ref = bank._TileXRef[cell.TilesId[0]];
	EXPECT_EQ(ref.Kind, CTileXRef::Transition);
	const TAlphaSamples src = KVTEST::transitionAlphaSamples(ref.Number);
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

/// A grid of transition tiles, world column x, row y, whose neighbours agree along every shared side.
std::vector<std::vector<CPatchTileCell>> matchingGrid(const CTerrainTileBank &bank, uint width, uint height, uint seed)
{
	std::mt19937 random(seed);
	std::vector<std::vector<CPatchTileCell>> grid(height, std::vector<CPatchTileCell>(width));
	for (uint y = 0; y < height; ++y)
		for (uint x = 0; x < width; ++x)
		{
			std::vector<CPatchTileCell> candidates;
			for (sint set : {0, 2})
				for (sint t = 0; t < CTileSet::count; ++t)
					for (uint8 o = 0; o < 4; ++o)
					{
						CPatchTileCell cell;
						cell.TilesId[0] = uint16(CExampleBankLayout::transition(set, t));
						cell.setLayerOrientation(0, o);
						const TAlphaSamples s = shown(bank, cell);
						bool fits = true;
						if (x > 0)
						{
							const TAlphaSamples left = shown(bank, grid[y][x - 1]);
							for (uint k = 0; k < 4; ++k)
								fits = fits && left[k][3] == s[k][0];
						}
						if (y > 0)
						{
							const TAlphaSamples up = shown(bank, grid[y - 1][x]);
							for (uint k = 0; k < 4; ++k)
								fits = fits && up[3][k] == s[0][k];
						}
						if (fits)
							candidates.push_back(cell);
					}
			EXPECT_FALSE(candidates.empty());
			if (!candidates.empty())
				grid[y][x] = candidates[random() % candidates.size()];
		}
	return grid;
}

void expectBordersMatch(const CTerrainTileBank &bank, const std::vector<std::vector<CPatchTileCell>> &grid,
                        const std::string &what)
{
	for (uint y = 0; y < grid.size(); ++y)
		for (uint x = 0; x < grid[y].size(); ++x)
		{
			const TAlphaSamples s = shown(bank, grid[y][x]);
			for (uint k = 0; k < 4; ++k)
			{
				if (x > 0)
				{
					EXPECT_EQ(shown(bank, grid[y][x - 1])[k][3], s[k][0]) << what << " at " << x << "," << y;
				}
				if (y > 0)
				{
					EXPECT_EQ(shown(bank, grid[y - 1][x])[3][k], s[0][k]) << what << " at " << x << "," << y;
				}
			}
		}
}

} // namespace

TEST(PatchSymmetry, TransitionBordersStillMatchAfterEveryMirrorAndTurn)
{
	const CTerrainTileBank bank = KVTEST::makeExampleTileBank();
	// Two 2 by 2 patches side by side on the zone grid, a's edge 2 bound to b's edge 0; world column x of tile row
	// t is a's tile (x, t) for x < 2 and b's tile (x - 2, t) after.
	for (const uint seed : {1u, 2u, 3u})
	{
		const auto grid = matchingGrid(bank, 4, 2, seed);
		for (const bool mirror : {false, true})
			for (uint rotate = 0; rotate < 4; ++rotate)
			{
				std::vector<CPatchDesc> patches = {tiled(2, 2, CVector(0.f, 0.f, 0.f), 80.f, 0),
				                                   tiled(2, 2, CVector(160.f, 0.f, 0.f), 80.f, 0)};
				for (uint t = 0; t < 2; ++t)
					for (uint s = 0; s < 2; ++s)
					{
						patches[0].Tiles[s + 2 * t] = grid[t][s];
						patches[1].Tiles[s + 2 * t] = grid[t][2 + s];
					}
				bindSameSize(patches, 0, 2, 1, 0);
				CZoneSymmetrisation symmetry;
				const std::string what =
				    "seed " + std::to_string(seed) + (mirror ? " mirrored" : "") + " turned " + std::to_string(rotate);
				ASSERT_TRUE(
				    CPatchDesc::applySymmetryRotation(patches, symmetry, bank, mirror, rotate, Snap, Weld, Identity))
				    << what;

				// Mirrored, s runs the other way in each patch and b now lies left of a.
				std::vector<std::vector<CPatchTileCell>> after(2, std::vector<CPatchTileCell>(4));
				for (uint t = 0; t < 2; ++t)
					for (uint s = 0; s < 2; ++s)
					{
						after[t][mirror ? 2 + s : s] = patches[0].Tiles[s + 2 * t];
						after[t][mirror ? s : 2 + s] = patches[1].Tiles[s + 2 * t];
					}
				expectBordersMatch(bank, after, what);
				// Each tile shows the borders it showed, mirrored when the zone is.
				for (uint t = 0; t < 2; ++t)
					for (uint x = 0; x < 4; ++x)
					{
						const TAlphaSamples was = shown(bank, grid[t][mirror ? 3 - x : x]);
						const TAlphaSamples is = shown(bank, after[t][x]);
						for (uint k = 0; k < 4; ++k)
						{
							EXPECT_EQ(is[0][k], was[0][mirror ? 3 - k : k]) << what;
							EXPECT_EQ(is[3][k], was[3][mirror ? 3 - k : k]) << what;
							EXPECT_EQ(is[k][0], was[k][mirror ? 3 : 0]) << what;
							EXPECT_EQ(is[k][3], was[k][mirror ? 0 : 3]) << what;
						}
					}
			}
	}
}

TEST(PatchDescEdges, FindsTheTileThatTouchesAcrossEveryBindKind)
{
	// A (4 by 4 at the origin) has two smaller neighbours B0, B1 on its edge 2, four smaller C0..C3 on its edge 1 and
	// one of its size, D, on its edge 3. Tiles are one unit, so a tile's centre tells where it is.
	std::vector<CPatchDesc> p = {flatPatch(4, 4, CVector(0.f, 0.f, 0.f)), flatPatch(2, 2, CVector(4.f, 2.f, 0.f)),
	                             flatPatch(2, 2, CVector(4.f, 0.f, 0.f)), flatPatch(1, 1, CVector(0.f, 4.f, 0.f)),
	                             flatPatch(1, 1, CVector(1.f, 4.f, 0.f)), flatPatch(1, 1, CVector(2.f, 4.f, 0.f)),
	                             flatPatch(1, 1, CVector(3.f, 4.f, 0.f)), flatPatch(4, 4, CVector(0.f, -4.f, 0.f))};
	// Edge 2 runs down from t = 4, so its first half meets B0; edge 1 runs along +s.
	p[0].BindEdges[2] = {CPatchEdgeBind::TwoSmaller, 0, {1, 2, 0, 0}, {0, 0, 0, 0}};
	p[1].BindEdges[0] = p[2].BindEdges[0] = {CPatchEdgeBind::PartOfBigger, 0, {0, 0, 0, 0}, {2, 0, 0, 0}};
	p[0].BindEdges[1] = {CPatchEdgeBind::FourSmaller, 0, {3, 4, 5, 6}, {3, 3, 3, 3}};
	for (uint c = 3; c <= 6; ++c)
		p[c].BindEdges[3] = {CPatchEdgeBind::PartOfBigger, 0, {0, 0, 0, 0}, {1, 0, 0, 0}};
	bindSameSize(p, 0, 3, 7, 1);

	const auto centre = [&p](uint patch, sint s, sint t)
	{
		return CVector(p[patch].Patch.Vertices[0].x + float(s) + 0.5f, p[patch].Patch.Vertices[0].y + float(t) + 0.5f,
		               0.f);
	};
	// The tile of an edge at a position, counted from the edge's first corner.
	const auto edgeTile = [&p, &centre](uint patch, uint edge, sint pos)
	{
		const sint os = p[patch].OrderS, ot = p[patch].OrderT;
		switch (edge)
		{
		case 0: return centre(patch, 0, pos);
		case 1: return centre(patch, pos, ot - 1);
		case 2: return centre(patch, os - 1, ot - 1 - pos);
		default: return centre(patch, os - 1 - pos, 0);
		}
	};
	const struct
	{
		uint patch, edge;
		sint length;
	} edges[] = {{0, 2, 4}, {1, 0, 2}, {2, 0, 2}, {0, 1, 4}, {3, 3, 1}, {6, 3, 1}, {0, 3, 4}, {7, 1, 4}};
	for (const auto &e : edges)
		for (sint pos = 0; pos < e.length; ++pos)
		{
			uint out = 99;
			sint s = -1, t = -1;
			ASSERT_TRUE(CPatchDesc::tileAcrossEdge(e.patch, e.edge, pos, out, s, t, p)) << e.patch << e.edge << pos;
			// The two tiles are side by side: one unit apart, across the edge.
			const CVector here = edgeTile(e.patch, e.edge, pos), there = centre(out, s, t);
			EXPECT_FLOAT_EQ((there - here).norm(), 1.f) << e.patch << " edge " << e.edge << " at " << pos;
			const CVector outward = e.edge == 0   ? CVector(-1, 0, 0)
			                        : e.edge == 1 ? CVector(0, 1, 0)
			                        : e.edge == 2 ? CVector(1, 0, 0)
			                                      : CVector(0, -1, 0);
			EXPECT_FLOAT_EQ((there - here) * outward, 1.f) << e.patch << " edge " << e.edge << " at " << pos;
		}

	// Borders and neighbours of another length lead nowhere.
	uint out;
	sint s, t;
	EXPECT_FALSE(CPatchDesc::tileAcrossEdge(0, 0, 0, out, s, t, p));
	p[7].OrderS = 2;
	EXPECT_FALSE(CPatchDesc::tileAcrossEdge(0, 3, 0, out, s, t, p));
}
