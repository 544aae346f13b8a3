#include "tools/3d/plugin_max/kiv_patch_paint/paint_tile.h"

#include "platform/max/patch_mesh.h"
#include "tests/support/assertion_check.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>

namespace KVTEST
{
namespace
{

using namespace KV3D;

using TPoint = std::array<int, 2>;

/// Tile directions across edges 0..3 in a tile's own frame, in half tiles.
const TPoint Direction[4] = {{-2, 0}, {0, 2}, {2, 0}, {0, -2}};

TPoint turn(TPoint p, int quarters)
{
	for (int i = 0; i < (quarters & 3); ++i)
		p = {-p[1], p[0]};
	return p;
}

/// A patch laid in the plane: centres of tiles in half tiles, turned by quarters and mirrored in u when asked.
struct CLaidPatch
{
	int CountU = 4, CountV = 4;
	TPoint Centre = {0, 0};
	int Turn = 0;
	bool Mirror = false;

	TPoint local(TPoint d) const
	{
		if (Mirror)
			d[0] = -d[0];
		return turn(d, Turn);
	}
	TPoint at(int u, int v) const
	{
		const TPoint d = local({2 * u + 1 - CountU, 2 * v + 1 - CountV});
		return {Centre[0] + d[0], Centre[1] + d[1]};
	}
	/// The edge whose outward direction is the given world direction.
	int edgeFacing(TPoint world) const
	{
		for (int e = 0; e < 4; ++e)
			if (local(Direction[e]) == world)
				return e;
		return -1;
	}
};

CTiledPatchMesh recordOf(const std::vector<std::pair<int, int>> &exponents)
{
	CTiledPatchMesh record;
	record.setUIPatchCount(int(exponents.size()));
	for (size_t p = 0; p < exponents.size(); ++p)
	{
		record.getUIPatch(int(p)).NbTilesUExp = exponents[p].first;
		record.getUIPatch(int(p)).NbTilesVExp = exponents[p].second;
	}
	return record;
}

TEST(PaintTileGraph, TilesOutsideThePatchCountsStayEmpty)
{
	CTiledPatchMesh record = recordOf({{1, 2}, {0, 0}});
	TPaintTileTable tiles;
	initPaintTiles(tiles, record, 3);
	ASSERT_EQ(tiles.size(), 512u);
	int used = 0;
	for (const EPM_PaintTile &tile : tiles)
		used += tile.Mesh >= 0;
	EXPECT_EQ(used, 2 * 4 + 1);
	const EPM_PaintTile &tile = tiles[0 * 256 + 2 * 16 + 1];
	EXPECT_EQ(tile.Mesh, 3);
	EXPECT_EQ(tile.tileIndex, 2 * 16 + 1);
	EXPECT_EQ(tile.voisins[0], &tiles[2 * 16 + 0]);
	EXPECT_EQ(tile.voisins[1], &tiles[3 * 16 + 1]);
	EXPECT_EQ(tile.voisins[2], nullptr);
	EXPECT_EQ(tile.voisins[3], &tiles[1 * 16 + 1]);
	EXPECT_EQ(tiles[256].voisins[0], nullptr);
	EXPECT_EQ(tiles[2 * 16 + 2].Mesh, -1);

	flagPaintTiles(tiles, false, {false});
	EXPECT_EQ(tile.lockedEdges, 1 << 2);
	EXPECT_EQ(tiles[256].lockedEdges, 15);
	EXPECT_EQ(tiles[2 * 16 + 2].lockedEdges, 0);
}

/// Patch b laid across edge e of patch a, turned and mirrored in every way: each linked pair lies side by side in
/// the plane, and a direction of a's frame read through the link's rotation points the same way in b's.
TEST(PaintTileGraph, EqualEdgesLinkNeighbourTilesInEveryOrientation)
{
	for (int mirrorA = 0; mirrorA < 2; ++mirrorA)
	{
		for (int mirrorB = 0; mirrorB < 2; ++mirrorB)
		{
			for (int e = 0; e < 4; ++e)
			{
				for (int k = 0; k < 4; ++k)
				{
					CTiledPatchMesh record = recordOf({{2, 2}, {2, 2}});
					TPaintTileTable tilesA, tilesB;
					initPaintTiles(tilesA, record, 0);
					initPaintTiles(tilesB, record, 1);
					CLaidPatch a{4, 4, {0, 0}, 0, mirrorA != 0};
					const TPoint out = a.local(Direction[e]);
					CLaidPatch b{4, 4, {out[0] * 4, out[1] * 4}, k, mirrorB != 0};
					const int h = b.edgeFacing({-out[0], -out[1]});
					ASSERT_GE(h, 0);
					ASSERT_TRUE(
					    linkPaintEdge({&tilesA, &record, a.Mirror, 0, e}, {&tilesB, &record, b.Mirror, 1, h}, 0, 0));

					std::map<TPoint, const EPM_PaintTile *> placeB;
					for (int v = 0; v < 4; ++v)
						for (int u = 0; u < 4; ++u)
							placeB[b.at(u, v)] = &tilesB[size_t(256 + v * 16 + u)];
					int linked = 0;
					for (int v = 0; v < 4; ++v)
					{
						for (int u = 0; u < 4; ++u)
						{
							const EPM_PaintTile &tile = tilesA[size_t(v * 16 + u)];
							if (!tile.voisins[e] || tile.voisins[e]->Mesh != 1)
								continue;
							++linked;
							const TPoint c = a.at(u, v);
							SCOPED_TRACE(testing::Message() << "mirror " << mirrorA << mirrorB << " edge " << e
							                                << " turn " << k << " tile " << u << "," << v);
							EXPECT_EQ(tile.voisins[e], (placeB[{c[0] + out[0], c[1] + out[1]}]));
							EXPECT_EQ(tile.voisins[e]->voisins[h], &tile);
							if (!a.Mirror && !b.Mirror)
							{
								const uint8 r = tile.voisinRotation[e];
								EXPECT_EQ((r + tile.voisins[e]->voisinRotation[h]) & 3, 0);
								for (int x = 0; x < 4; ++x)
									EXPECT_EQ(b.local(Direction[(x + r) & 3]), a.local(Direction[x]));
								EXPECT_EQ((e + 2 + r) & 3, h);
							}
						}
					}
					EXPECT_EQ(linked, 4);
				}
			}
		}
	}
}

TEST(PaintTileGraph, BoundEdgeLinksOnePartOfTheBiggerEdge)
{
	// A 2-tile edge on quarters of an 8-tile one, and a 4-tile edge on halves of it.
	for (const auto &[shift, smallExp] : {std::pair{2, 1}, std::pair{1, 2}})
	{
		for (int part = 0; part < 4; part += shift == 2 ? 1 : 2)
		{
			CTiledPatchMesh record = recordOf({{smallExp, smallExp}, {3, 3}});
			TPaintTileTable small, big;
			initPaintTiles(small, record, 0);
			initPaintTiles(big, record, 1);
			ASSERT_TRUE(linkPaintEdge({&small, &record, false, 0, 2}, {&big, &record, false, 1, 0}, part, shift));
			const int length = 1 << smallExp;
			std::vector<int> rows;
			for (int v = 0; v < length; ++v)
			{
				const EPM_PaintTile *other = small[size_t(v * 16 + length - 1)].voisins[2];
				ASSERT_NE(other, nullptr);
				EXPECT_EQ(other->u, 0);
				rows.push_back(other->v);
				EXPECT_EQ(other->voisins[0], &small[size_t(v * 16 + length - 1)]);
			}
			// The run is contiguous, in the same order as the small edge, and starts on a part boundary.
			for (int i = 1; i < length; ++i)
				EXPECT_EQ(rows[size_t(i)], rows[0] + i);
			EXPECT_EQ(rows[0] % length, 0) << "part " << part;
			// Part H counts quarters back from the far end of the bigger edge's walk.
			EXPECT_EQ(rows[0], 8 - length - 2 * part) << "part " << part;
		}
	}
	// Counts that do not match link nothing.
	CTiledPatchMesh record = recordOf({{2, 2}, {3, 3}});
	TPaintTileTable small, big;
	initPaintTiles(small, record, 0);
	initPaintTiles(big, record, 1);
	EXPECT_FALSE(linkPaintEdge({&small, &record, false, 0, 2}, {&big, &record, false, 1, 0}, 0, 0));
	EXPECT_EQ(small[3].voisins[2], nullptr);
	EXPECT_EQ(big[0].voisins[0], nullptr);
}

TEST(PaintTileGraph, DiagonalsAndRotationsFollowTurnedLinks)
{
	// Patch b is turned by a quarter across edge 2 of patch a.
	CTiledPatchMesh record = recordOf({{2, 2}, {2, 2}});
	TPaintTileTable tilesA, tilesB;
	initPaintTiles(tilesA, record, 0);
	initPaintTiles(tilesB, record, 1);
	CLaidPatch a{4, 4, {0, 0}, 0, false};
	CLaidPatch b{4, 4, {8, 0}, 1, false};
	const int h = b.edgeFacing({-2, 0});
	ASSERT_TRUE(linkPaintEdge({&tilesA, &record, false, 0, 2}, {&tilesB, &record, false, 1, h}, 0, 0));
	std::map<TPoint, EPM_PaintTile *> place;
	for (int v = 0; v < 4; ++v)
	{
		for (int u = 0; u < 4; ++u)
		{
			place[a.at(u, v)] = &tilesA[size_t(v * 16 + u)];
			place[b.at(u, v)] = &tilesB[size_t(256 + v * 16 + u)];
		}
	}
	// Tile (3, 1) of a: its diagonals at each corner, one of them across the link.
	EPM_PaintTile &tile = tilesA[1 * 16 + 3];
	const TPoint c = a.at(3, 1);
	for (int corner = 0; corner < 4; ++corner)
	{
		const TPoint d1 = Direction[(corner + 1) & 3], d2 = Direction[(corner + 2) & 3];
		EPM_PaintTile *expected = place[{c[0] + d1[0] + d2[0], c[1] + d1[1] + d2[1]}];
		uint8 rotation = 9;
		EXPECT_EQ(tile.getBottomRight256(corner, rotation), expected) << corner;
		EXPECT_EQ(tile.getDiagonal256(corner, rotation), expected) << corner;
		EXPECT_TRUE(tile.isGroup256(corner)) << corner;
	}
	// On a's open border there is no group.
	EXPECT_FALSE(tilesA[0].isGroup256(0) && tilesA[0].isGroup256(1));
	EXPECT_FALSE(tilesA[0].isGroup256(2));

	const EPM_PaintTile *far = place[b.at(2, 2)];
	const uint8 r = tile.voisinRotation[2];
	EXPECT_NE(r, 0);
	EXPECT_EQ(EPM_PaintTile::relativeRotation(&tile, far, 8), r);
	EXPECT_EQ(EPM_PaintTile::relativeRotation(far, &tile, 8), (-r) & 3);
	EXPECT_EQ(EPM_PaintTile::relativeRotation(&tile, &tile, 0), 0);
	EXPECT_EQ(EPM_PaintTile::relativeRotation(&tilesA[0], &tilesA[1], 1), 0);
	// Tile (0, 0) of a is more than two links from that tile of b.
	EXPECT_EQ(EPM_PaintTile::relativeRotation(&tilesA[0], far, 2), 255);
	TPaintTileTable alone;
	initPaintTiles(alone, record, 2);
	EXPECT_EQ(EPM_PaintTile::relativeRotation(&tile, &alone[0], 8), 255);
}

/// Two quads side by side over six corners, the second one's corners listed from each of its four starts.
TEST(PaintTileGraph, PatchesSharingAMeshEdgeAreLinked)
{
	const std::vector<Point3> corners = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {20, 10, 0}, {20, 0, 0}};
	const std::array<int, 4> right = {3, 2, 4, 5};
	for (int start = 0; start < 4; ++start)
	{
		const std::array<int, 4> quads[2] = {{0, 1, 2, 3},
		                                     {right[size_t(start)], right[size_t((start + 1) & 3)],
		                                      right[size_t((start + 2) & 3)], right[size_t((start + 3) & 3)]}};
		PatchMesh mesh;
		mesh.setNumVerts(int(corners.size()));
		for (size_t i = 0; i < corners.size(); ++i)
			mesh.setVert(int(i), corners[i]);
		mesh.setNumVecs(24);
		mesh.setNumPatches(2);
		for (int p = 0; p < 2; ++p)
		{
			const auto &q = quads[p];
			const int base = p * 12;
			for (int k = 0; k < 4; ++k)
			{
				const Point3 a = corners[size_t(q[size_t(k)])], b = corners[size_t(q[size_t((k + 1) & 3)])];
				mesh.setVec(base + 2 * k, a + (b - a) / 3.f);
				mesh.setVec(base + 2 * k + 1, b + (a - b) / 3.f);
			}
			mesh.MakeQuadPatch(p, q[0], base + 0, base + 1, q[1], base + 2, base + 3, q[2], base + 4, base + 5, q[3],
			                   base + 6, base + 7, base + 8, base + 9, base + 10, base + 11, 1);
		}
		ASSERT_TRUE(mesh.buildLinkages());
		CTiledPatchMesh record = recordOf({{2, 2}, {2, 2}});
		TPaintTileTable tiles;
		initPaintTiles(tiles, record, 0);
		linkPatchesOfObject(tiles, record, mesh, false);

		// Tile centres from the corners: v[0] at tile corner (0, 0), v[1] at (0, nV), v[2] at (nU, nV), v[3] at
		// (nU, 0).
		auto centre = [&](const EPM_PaintTile &tile)
		{
			const auto &q = quads[tile.patch];
			const float s = (tile.u + 0.5f) / 4.f, t = (tile.v + 0.5f) / 4.f;
			const Point3 p = corners[size_t(q[0])] * ((1 - s) * (1 - t)) + corners[size_t(q[1])] * ((1 - s) * t) +
			                 corners[size_t(q[2])] * (s * t) + corners[size_t(q[3])] * (s * (1 - t));
			return p;
		};
		int across = 0;
		for (const EPM_PaintTile &tile : tiles)
		{
			if (tile.Mesh < 0)
				continue;
			for (int e = 0; e < 4; ++e)
			{
				const EPM_PaintTile *other = tile.voisins[e];
				if (!other)
					continue;
				const Point3 d = centre(*other) - centre(tile);
				EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 2.5f, 1e-4f) << "start " << start;
				if (other->patch != tile.patch)
				{
					++across;
					EXPECT_NEAR(std::abs(d.x), 2.5f, 1e-4f);
					EXPECT_EQ((e + 2 + tile.voisinRotation[e]) & 3, (tile.patch == 0 ? (-start) & 3 : 2))
					    << "start " << start;
				}
			}
		}
		EXPECT_EQ(across, 8) << "start " << start;
	}
}

void buildMesh(PatchMesh &mesh, const std::vector<Point3> &corners, const std::vector<std::array<int, 4>> &quads)
{
	mesh.setNumVerts(int(corners.size()));
	for (size_t i = 0; i < corners.size(); ++i)
		mesh.setVert(int(i), corners[i]);
	mesh.setNumVecs(int(quads.size()) * 12);
	mesh.setNumPatches(int(quads.size()));
	for (size_t p = 0; p < quads.size(); ++p)
	{
		const auto &q = quads[p];
		const int base = int(p) * 12;
		for (int k = 0; k < 4; ++k)
		{
			const Point3 a = corners[size_t(q[size_t(k)])], b = corners[size_t(q[size_t((k + 1) & 3)])];
			mesh.setVec(base + 2 * k, a + (b - a) / 3.f);
			mesh.setVec(base + 2 * k + 1, b + (a - b) / 3.f);
		}
		mesh.MakeQuadPatch(int(p), q[0], base + 0, base + 1, q[1], base + 2, base + 3, q[2], base + 4, base + 5, q[3],
		                   base + 6, base + 7, base + 8, base + 9, base + 10, base + 11, 1);
	}
	ASSERT_TRUE(mesh.buildLinkages());
}

struct CBoundLayout
{
	const char *Name;
	int SmallExp;
	/// The y of each corner on the big edge, bottom to top, with its binding type (-1: a corner of the big patch).
	std::vector<std::pair<float, int>> OnEdge;
};

/// Small patches along edge 2 of an 8 by 8 patch, bound to halves or quarters of it: every tile of a small patch
/// links to the big tile beside it, both ways.
TEST(PaintTileGraph, BoundPatchesLinkTheTilesBesideThem)
{
	const CBoundLayout layouts[] = {
	    {"halves", 2, {{0.f, -1}, {5.f, BIND_SINGLE}, {10.f, -1}}},
	    {"quarters", 1, {{0.f, -1}, {2.5f, BIND_75}, {5.f, BIND_50}, {7.5f, BIND_25}, {10.f, -1}}},
	};
	for (const CBoundLayout &layout : layouts)
	{
		SCOPED_TRACE(layout.Name);
		// Big patch: v[0] (0, 0), v[1] (0, 10), v[2] (10, 10), v[3] (10, 0); its edge 2 runs down x = 10.
		std::vector<Point3> corners = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
		std::vector<std::array<int, 4>> quads = {{0, 1, 2, 3}};
		std::vector<int> edgeVertex;
		for (const auto &[y, type] : layout.OnEdge)
		{
			if (y == 0.f)
				edgeVertex.push_back(3);
			else if (y == 10.f)
				edgeVertex.push_back(2);
			else
			{
				edgeVertex.push_back(int(corners.size()));
				corners.push_back(Point3(10.f, y, 0.f));
			}
		}
		std::vector<int> farVertex;
		for (const auto &[y, type] : layout.OnEdge)
		{
			farVertex.push_back(int(corners.size()));
			corners.push_back(Point3(20.f, y, 0.f));
		}
		for (size_t i = 0; i + 1 < edgeVertex.size(); ++i)
			quads.push_back({edgeVertex[i], edgeVertex[i + 1], farVertex[i + 1], farVertex[i]});
		PatchMesh mesh;
		buildMesh(mesh, corners, quads);

		std::vector<std::pair<int, int>> exponents = {{3, 3}};
		for (size_t i = 1; i < quads.size(); ++i)
			exponents.push_back({layout.SmallExp, layout.SmallExp});
		CTiledPatchMesh record = recordOf(exponents);
		record.setUIVertexCount(int(corners.size()));
		for (size_t i = 0; i < layout.OnEdge.size(); ++i)
		{
			if (layout.OnEdge[i].second < 0)
				continue;
			CUIVertex::CBinding &binding = record.getUIVertex(edgeVertex[i]).Binding;
			binding.bBinded = 1;
			binding.nType = uint8(layout.OnEdge[i].second);
			binding.nPatch = 0;
			binding.nEdge = 2;
		}
		TPaintTileTable tiles;
		initPaintTiles(tiles, record, 0);
		linkPatchesOfObject(tiles, record, mesh, false);

		auto centre = [&](const EPM_PaintTile &tile)
		{
			const auto &q = quads[size_t(tile.patch)];
			const float nU = float(1 << exponents[size_t(tile.patch)].first);
			const float nV = float(1 << exponents[size_t(tile.patch)].second);
			const float s = (tile.u + 0.5f) / nU, t = (tile.v + 0.5f) / nV;
			return corners[size_t(q[0])] * ((1 - s) * (1 - t)) + corners[size_t(q[1])] * ((1 - s) * t) +
			       corners[size_t(q[2])] * (s * t) + corners[size_t(q[3])] * (s * (1 - t));
		};
		for (size_t p = 1; p < quads.size(); ++p)
		{
			const int length = 1 << layout.SmallExp;
			for (int v = 0; v < length; ++v)
			{
				const EPM_PaintTile &tile = tiles[p * 256 + size_t(v) * 16];
				const EPM_PaintTile *other = tile.voisins[0];
				ASSERT_NE(other, nullptr) << "patch " << p << " tile " << v;
				EXPECT_EQ(other->patch, 0);
				const Point3 a = centre(tile), b = centre(*other);
				EXPECT_NEAR(b.x, 9.375f, 1e-4f) << "patch " << p << " tile " << v;
				EXPECT_NEAR(a.y, b.y, 1e-4f) << "patch " << p << " tile " << v;
				EXPECT_EQ(other->voisins[2], &tile);
			}
		}
	}
}

/// A stored binding onto a patch the mesh does not have (a record out of step with its mesh) links nothing and
/// leaves the edges beside the bound vertex open.
TEST(PaintTileGraph, BindingOntoAPatchTheMeshLacksLeavesItsEdgesOpen)
{
	// Patch 1 stands beside the lower half of patch 0's edge 2, sharing only the corner (10, 0).
	const std::vector<Point3> corners = {{0, 0, 0},  {0, 10, 0}, {10, 10, 0}, {10, 0, 0},
	                                     {10, 5, 0}, {20, 5, 0}, {20, 0, 0}};
	const std::vector<std::array<int, 4>> quads = {{0, 1, 2, 3}, {3, 4, 5, 6}};
	PatchMesh mesh;
	buildMesh(mesh, corners, quads);
	CTiledPatchMesh record = recordOf({{3, 3}, {2, 2}});
	record.setUIVertexCount(int(corners.size()));
	CUIVertex::CBinding &binding = record.getUIVertex(4).Binding;
	binding.bBinded = 1;
	binding.nType = BIND_SINGLE;
	binding.nPatch = 5;
	binding.nEdge = 2;
	TPaintTileTable tiles;
	initPaintTiles(tiles, record, 0);
	linkPatchesOfObject(tiles, record, mesh, false);
	for (const EPM_PaintTile &tile : tiles)
		for (const EPM_PaintTile *other : tile.voisins)
			EXPECT_FALSE(tile.Mesh >= 0 && other && other->patch != tile.patch) << tile.tileIndex;
	for (int e = 0; e < 4; ++e)
		EXPECT_TRUE(record._OpenEdges[mesh.patches[1].edge[e]]) << e;
}

} // namespace
} // namespace KVTEST
