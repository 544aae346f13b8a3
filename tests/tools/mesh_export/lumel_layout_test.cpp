// Lumel planes: rasterisation against what bilinear filtering reads, packing, and the fast grouping and sorting
// against the plain pairwise procedures whose order the layout keeps.
#include "tools/3d/plugin_max/mesh_export/exchange_sort.h"
#include "tools/3d/plugin_max/mesh_export/light_info.h"
#include "tools/3d/plugin_max/mesh_export/lumel_lighting.h"
#include "tools/3d/plugin_max/mesh_export/lumel_plane.h"
#include "tools/3d/plugin_max/mesh_export/rt_world.h"

#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

using namespace KV3D;
using namespace KVMISC;

namespace
{

CBuildFace uvFace(std::initializer_list<std::pair<float, float>> uvs,
                  std::initializer_list<uint32> vertices = {0, 1, 2})
{
	CBuildFace face;
	int c = 0;
	for (const auto &[u, v] : uvs)
	{
		face.Corners[c].TexCoords[1].U = u;
		face.Corners[c].TexCoords[1].V = v;
		face.Corners[c].Normal = CVector(0, 0, 1);
		++c;
	}
	c = 0;
	for (uint32 vertex : vertices)
		face.Corners[c++].VertexIndex = vertex;
	return face;
}

void paintCorners(CBuildFace &face, CRGBA colour)
{
	for (CBuildCorner &corner : face.Corners)
		corner.Color = colour;
}

TEST(LumelPlane, AFaceCoversEveryLumelThatFilteringReadsWithOneLumelOfMargin)
{
	CBuildFace face = uvFace({{0.2f, 0.2f}, {3.2f, 0.2f}, {0.2f, 2.2f}});
	CBuildFace *faces[] = {&face};
	CLumelPlane plane;
	plane.createFromFaces(faces, 1);
	EXPECT_EQ(plane.X, -1);
	EXPECT_EQ(plane.Y, -1);
	EXPECT_EQ(plane.Width, 5u);
	EXPECT_EQ(plane.Height, 4u);
	// Every point of the triangle blends the four lumels around it, and each of them must belong to the plane.
	for (float s = 0.f; s <= 1.f; s += 0.02f)
		for (float t = 0.f; s + t <= 1.f; t += 0.02f)
		{
			const float u = 0.2f + 3.f * s, v = 0.2f + 2.f * t;
			const int c = int(std::floor(u - 0.5f)) - plane.X, r = int(std::floor(v - 0.5f)) - plane.Y;
			for (int k = 0; k < 4; ++k)
				EXPECT_EQ(plane.Mask[plane.index(uint32(r + k / 2), uint32(c + k % 2))], 1) << u << " " << v;
		}
	EXPECT_EQ(plane.Mask[plane.index(3, 4)], 0) << "the corner far from the hypotenuse is not read";
	// In plane coordinates the corners are (1.2, 1.2), (4.2, 1.2) and (1.2, 3.2): the squares between lumel centres
	// that the face touches cover rows 0 to 2 whole, and row 3 up to column 2; the square of (2, 2) lies beyond
	// the hypotenuse.
	const std::vector<uint8> mask = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
	EXPECT_EQ(plane.Mask, mask);
}

TEST(LumelPlane, TheLightmapGrowsByDoublingAndNeverPastItsLimit)
{
	CLumelPlane lightmap;
	CLumelPlane plane;
	plane.resize(3, 3);
	std::fill(plane.Mask.begin(), plane.Mask.end(), uint8(1));
	ASSERT_TRUE(placeInLightmap(lightmap, plane));
	EXPECT_EQ(lightmap.Width, 4u);
	EXPECT_EQ(lightmap.Height, 4u);
	EXPECT_EQ(plane.X, 0);
	EXPECT_EQ(plane.Y, 0);

	// Beside the 3 by 3 block only column 3 and row 3 are free, and a plane never goes against those edges: a single
	// lumel makes the map 4 by 8 and goes below the block.
	CLumelPlane dot;
	dot.Mask = {1};
	ASSERT_TRUE(placeInLightmap(lightmap, dot));
	EXPECT_EQ(lightmap.Width, 4u);
	EXPECT_EQ(lightmap.Height, 8u);
	EXPECT_EQ(dot.X, 0);
	EXPECT_EQ(dot.Y, 3);

	CLumelPlane wide;
	wide.resize(MaxLightmapSize, 1);
	std::fill(wide.Mask.begin(), wide.Mask.end(), uint8(1));
	EXPECT_FALSE(placeInLightmap(lightmap, wide));
	EXPECT_EQ(lightmap.Width, MaxLightmapSize);
	EXPECT_EQ(lightmap.Height, MaxLightmapSize);
}

TEST(LumelLayout, CoordinatesAreCheckedAndScaledToTheLumelSize)
{
	// World legs 2 and 2 (area 2) over lightmap legs 1 and 1 (area 0.5): with lumels of 0.5 the factor is
	// (1 / 0.5) * sqrt (2 / 0.5) = 4.
	const std::vector<CVector> world = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
	CBuildFace face = uvFace({{0, 0}, {1, 0}, {0.25f, 1}});
	CBuildFace *faces[] = {&face};
	ASSERT_TRUE(scaleToLumelSize(0.5f, world, faces, 1));
	EXPECT_FLOAT_EQ(face.Corners[1].TexCoords[1].U, 4.f);
	EXPECT_FLOAT_EQ(face.Corners[2].TexCoords[1].U, 1.f);
	EXPECT_FLOAT_EQ(face.Corners[2].TexCoords[1].V, 4.f);

	// A group of lightmap area 0.000005 is under 0.00001 and is left as it was.
	CBuildFace tiny = uvFace({{0, 0}, {0.001f, 0}, {0, 0.01f}});
	CBuildFace *tinyFaces[] = {&tiny};
	EXPECT_FALSE(scaleToLumelSize(0.5f, world, tinyFaces, 1));
	EXPECT_FLOAT_EQ(tiny.Corners[2].TexCoords[1].V, 0.01f);

	const struct
	{
		CBuildFace Face;
		bool Usable;
	} cases[] = {
	    {uvFace({{0, 0}, {64, 0}, {0, -64}}), true},
	    {uvFace({{0, 0}, {64.5f, 0}, {0, 1}}), false},
	    {uvFace({{0, -64.5f}, {1, 0}, {0, 1}}), false},
	    {uvFace({{0, 0}, {0.002f, 0}, {0, 0.002f}}), true},  // area 0.000002
	    {uvFace({{0, 0}, {0.001f, 0}, {0, 0.001f}}), false}, // area 0.0000005
	};
	for (const auto &[f, usable] : cases)
	{
		CBuildFace copy = f;
		EXPECT_EQ(checkLightmapCoordinates({&copy}), usable) << f.Corners[1].TexCoords[1].U;
	}
}

TEST(LumelLayout, FacesShareAnEdgeByVertexIndicesWithinTheTolerances)
{
	const CBuildFace a = uvFace({{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2});
	const auto across = [](float du, const CVector &normal, std::initializer_list<uint32> vertices)
	{
		CBuildFace b = uvFace({{1 + du, 0}, {0, 0}, {1, 1}}, vertices);
		b.Corners[0].Normal = normal;
		return b;
	};
	const CVector tilted = CVector(0.07f, 0, 1).normalized(); // 1 - cos = 0.00244
	const struct
	{
		CBuildFace B;
		bool SameCoordinates, SameNormals, Shared;
	} cases[] = {
	    {across(0, {0, 0, 1}, {1, 0, 3}), true, true, true},
	    {across(0.0005f, {0, 0, 1}, {1, 0, 3}), true, true, true},
	    {across(0.002f, {0, 0, 1}, {1, 0, 3}), true, true, false},
	    {across(0.002f, {0, 0, 1}, {1, 0, 3}), false, true, true},
	    {across(0, tilted, {1, 0, 3}), true, true, false},
	    {across(0, tilted, {1, 0, 3}), true, false, true},
	    {across(0, {0, 0, 1}, {4, 5, 3}), false, false, false}, // the same places under other indices
	};
	for (const auto &[b, sameCoordinates, sameNormals, shared] : cases)
		EXPECT_EQ(facesShareEdge(a, b, sameCoordinates, sameNormals), shared)
		    << b.Corners[0].TexCoords[1].U << " " << b.Corners[0].VertexIndex << sameCoordinates << sameNormals;
}

TEST(LumelPlane, ChannelsBecomeBytesClampedAtBothEnds)
{
	CLumelPlane plane;
	plane.resize(3, 1);
	plane.Mask = {1, 1, 0};
	plane.Colors = {{-0.5f, 0.5f, 2.f, 1.f}, {1.f, 0.1f, 0.f, 1.f}, {0.3f, 0.3f, 0.3f, 1.f}};
	CTextureMem texture;
	plane.copyToTexture(texture, 0);
	const std::vector<uint8> expected = {0, 127, 255, 255, 255, 25, 0, 255, 76, 76, 76, 0};
	EXPECT_EQ(texture.getPixels(0), expected);
}

TEST(LumelPlane, AUniformPlaneShrinksToFourLumelsItsFacesStillAddress)
{
	CBuildFace face = uvFace({{0.5f, 0.5f}, {6.5f, 0.5f}, {0.5f, 4.5f}});
	CBuildFace *faces[] = {&face};
	CLumelPlane plane;
	plane.createFromFaces(faces, 1);
	for (std::size_t l = 0; l < plane.lumelCount(); ++l)
		plane.Colors[l] = CRGBAFloat(0.5f, 0.25f, 0.125f, 1.f);
	collapseUniformPlane(plane);
	EXPECT_EQ(plane.Width, 2u);
	EXPECT_EQ(plane.Height, 2u);
	for (const CBuildCorner &corner : face.Corners)
	{
		EXPECT_GE(corner.TexCoords[1].U, plane.X + 0.5f);
		EXPECT_LE(corner.TexCoords[1].U, plane.X + 1.5f);
		EXPECT_GE(corner.TexCoords[1].V, plane.Y + 0.5f);
		EXPECT_LE(corner.TexCoords[1].V, plane.Y + 1.5f);
	}
}

TEST(LumelPlane, IdenticalTrianglesSharingAnEdgeJoinAndFoldedOnesDoNot)
{
	// Two faces over the same lightmap triangle, joined on the edge 0-1: not an overlap.
	std::vector<CBuildFace> same = {uvFace({{0, 0}, {4, 0}, {0, 4}}, {0, 1, 2}),
	                                uvFace({{4, 0}, {0, 0}, {0, 4}}, {1, 0, 3})};
	// Folded: the second face's far corner lies strictly inside the first.
	std::vector<CBuildFace> folded = {uvFace({{0, 0}, {4, 0}, {0, 4}}, {0, 1, 2}),
	                                  uvFace({{4, 0}, {0, 0}, {1, 1}}, {1, 0, 3})};
	for (auto *faces : {&same, &folded})
	{
		TFaceList list = {&(*faces)[0], &(*faces)[1]};
		const std::vector<uint32> sizes = splitPieces(list.data(), 2);
		const std::vector<uint32> expected = faces == &same ? std::vector<uint32>{2} : std::vector<uint32>{1, 1};
		EXPECT_EQ(sizes, expected);
	}
}

/// The first position of a plain row-by-row search over the whole mask, growing as the layout grows: what the
/// packing must find, however fast it searches.
struct CNaiveLightmap
{
	uint32 Width = 1, Height = 1;
	std::vector<uint8> Mask = std::vector<uint8>(1, 0);

	bool fits(const CLumelPlane &plane, uint32 x, uint32 y) const
	{
		for (uint32 i = 0; i < plane.Height; ++i)
			for (uint32 j = 0; j < plane.Width; ++j)
				if (plane.Mask[plane.index(i, j)] != 0 && Mask[(y + i) * Width + x + j] != 0)
					return false;
		return true;
	}
	void grow(uint32 width, uint32 height)
	{
		std::vector<uint8> mask(std::size_t(width) * height, 0);
		for (uint32 i = 0; i < Height; ++i)
			for (uint32 j = 0; j < Width; ++j)
				mask[i * width + j] = Mask[i * Width + j];
		Width = width;
		Height = height;
		Mask = std::move(mask);
	}
	bool place(const CLumelPlane &plane, sint32 &x, sint32 &y)
	{
		while (true)
		{
			if (plane.Width <= Width && plane.Height <= Height)
				for (uint32 py = 0; py < Height - plane.Height; ++py)
					for (uint32 px = 0; px < Width - plane.Width; ++px)
						if (fits(plane, px, py))
						{
							for (uint32 i = 0; i < plane.Height; ++i)
								for (uint32 j = 0; j < plane.Width; ++j)
									if (plane.Mask[plane.index(i, j)] != 0)
										Mask[(py + i) * Width + px + j] = plane.Mask[plane.index(i, j)];
							x = sint32(px);
							y = sint32(py);
							return true;
						}
			if (Width >= MaxLightmapSize && Height >= MaxLightmapSize)
				return false;
			if (Width < Height)
				grow(Width * 2, Height);
			else
				grow(Width, Height * 2);
		}
	}
};

TEST(LumelPlane, PlanesGoWhereAPlainRowByRowSearchPutsThem)
{
	// Ragged planes with holes and every mask value, so that the search jumps over runs of every length.
	std::mt19937 random(5);
	std::uniform_int_distribution<int> side(1, 7), value(0, 5);
	CLumelPlane lightmap;
	CNaiveLightmap naive;
	for (int p = 0; p < 60; ++p)
	{
		CLumelPlane plane;
		plane.resize(uint32(side(random)), uint32(side(random)));
		for (uint8 &m : plane.Mask)
			m = uint8(std::max(0, value(random) - 1));
		plane.Mask[0] = 1;
		plane.Colors.assign(plane.lumelCount(), CRGBAFloat(float(p), 0, 0, 1));
		sint32 x = -1, y = -1;
		ASSERT_TRUE(naive.place(plane, x, y));
		ASSERT_TRUE(placeInLightmap(lightmap, plane)) << p;
		ASSERT_EQ(lightmap.Width, naive.Width) << p;
		ASSERT_EQ(lightmap.Height, naive.Height) << p;
		EXPECT_EQ(plane.X, x) << p;
		EXPECT_EQ(plane.Y, y) << p;
		ASSERT_EQ(lightmap.Mask, naive.Mask) << p;
		EXPECT_EQ(lightmap.color(0, lightmap.index(uint32(y), uint32(x))).R, float(p)) << p;
	}
	EXPECT_GE(lightmap.Width, 16u);

	// Where nothing fits, the plane keeps the last position tried: the far end of the last row. A plane as wide as
	// the lightmap is tried nowhere and keeps its own.
	CLumelPlane full;
	full.resize(4, 4);
	std::fill(full.Mask.begin(), full.Mask.end(), uint8(1));
	CLumelPlane dot;
	dot.Mask = {1};
	EXPECT_FALSE(dot.findPlace(full));
	EXPECT_EQ(dot.X, 2);
	EXPECT_EQ(dot.Y, 2);
	CLumelPlane wide;
	wide.resize(4, 1);
	wide.Mask[0] = 1;
	wide.X = -7;
	wide.Y = 9;
	EXPECT_FALSE(wide.findPlace(full));
	EXPECT_EQ(wide.X, -7);
	EXPECT_EQ(wide.Y, 9);
}

TEST(LumelPlane, OnlyPlanesUniformInEveryLayerWithinATolerance1In256Collapse)
{
	// Plane 8 by 6 at (0, 0): a corner at u = 6.5 goes to 0.5 + 6 / 8 = 1.25, one at v = 4.5 to 0.5 + 4 / 6.
	const struct
	{
		float DeltaR, DeltaA;
		bool Collapses;
	} cases[] = {
	    {0.f, 0.f, true},
	    {0.003f, 0.f, true}, // within 1/256 of the average
	    {0.005f, 0.f, false},
	    {0.f, 0.5f, true}, // alpha is not compared
	};
	for (const auto &[deltaR, deltaA, collapses] : cases)
	{
		CBuildFace face = uvFace({{0.5f, 0.5f}, {6.5f, 0.5f}, {0.5f, 4.5f}});
		CBuildFace *faces[] = {&face};
		CLumelPlane plane;
		plane.createFromFaces(faces, 1);
		plane.addLayer();
		ASSERT_EQ(plane.Width, 8u);
		ASSERT_EQ(plane.Height, 6u);
		const std::size_t uncovered = plane.index(5, 7), covered = plane.index(1, 1);
		ASSERT_EQ(plane.Mask[uncovered], 0);
		for (std::size_t l = 0; l < plane.lumelCount(); ++l)
		{
			plane.color(0, l) = CRGBAFloat(0.5f, 0.25f, 0.125f, 1.f);
			plane.color(1, l) = CRGBAFloat(0.f, 0.75f, 0.f, 1.f);
		}
		// An uncovered lumel is neither averaged nor compared.
		plane.color(1, uncovered) = CRGBAFloat(1.f, 0.f, 1.f, 1.f);
		plane.color(1, covered).R += deltaR;
		plane.color(1, covered).A += deltaA;
		const float coveredCount =
		    float(std::count_if(plane.Mask.begin(), plane.Mask.end(), [](uint8 m) { return m != 0; }));
		collapseUniformPlane(plane);
		if (!collapses)
		{
			EXPECT_EQ(plane.Width, 8u) << deltaR;
			EXPECT_EQ(face.Corners[1].TexCoords[1].U, 6.5f) << deltaR;
			continue;
		}
		ASSERT_EQ(plane.Width, 2u) << deltaR;
		ASSERT_EQ(plane.Height, 2u) << deltaR;
		EXPECT_EQ(plane.X, 0);
		EXPECT_EQ(plane.Y, 0);
		EXPECT_EQ(plane.Mask, (std::vector<uint8>{1, 1, 1, 1}));
		for (std::size_t l = 0; l < 4; ++l)
		{
			EXPECT_NEAR(plane.color(0, l).R, 0.5f, 1e-6f) << deltaR;
			EXPECT_NEAR(plane.color(0, l).B, 0.125f, 1e-6f) << deltaR;
			EXPECT_NEAR(plane.color(1, l).R, deltaR / coveredCount, 1e-6f) << deltaR;
			EXPECT_NEAR(plane.color(1, l).G, 0.75f, 1e-6f) << deltaR;
			EXPECT_NEAR(plane.color(1, l).A, 1.f + deltaA / coveredCount, 1e-6f) << deltaR;
		}
		const float expected[3][2] = {{0.5f, 0.5f}, {1.25f, 0.5f}, {0.5f, 0.5f + 4.f / 6.f}};
		for (int c = 0; c < 3; ++c)
		{
			EXPECT_FLOAT_EQ(face.Corners[c].TexCoords[1].U, expected[c][0]) << c;
			EXPECT_FLOAT_EQ(face.Corners[c].TexCoords[1].V, expected[c][1]) << c;
		}
	}
}

TEST(LumelPlane, ALayerIsDarkWhenNoLumelAtAllRisesAbove006)
{
	const struct
	{
		CRGBAFloat Covered, Uncovered;
		bool Black;
	} cases[] = {
	    {{0.06f, 0.06f, 0.06f, 1.f}, {0.f, 0.f, 0.f, 0.f}, true},
	    {{0.f, 0.061f, 0.f, 1.f}, {0.f, 0.f, 0.f, 0.f}, false},
	    {{0.f, 0.f, 0.f, 1.f}, {0.f, 0.f, 0.07f, 0.f}, false}, // the mask is not consulted
	    {{0.f, 0.f, 0.f, 0.9f}, {0.f, 0.f, 0.f, 0.9f}, true},  // nor is alpha
	};
	for (const auto &[covered, uncovered, black] : cases)
	{
		CLumelPlane plane;
		plane.resize(2, 1);
		plane.addLayer();
		plane.Mask = {1, 0};
		plane.Colors = {{1.f, 1.f, 1.f, 1.f}, {1.f, 1.f, 1.f, 1.f}, covered, uncovered};
		EXPECT_FALSE(plane.isAllBlack(0));
		EXPECT_EQ(plane.isAllBlack(1), black) << covered.G << " " << uncovered.B;
	}
}

// --- The plain procedures the fast ones must agree with. -----------------------------------------------------------

template <class T, class K>
void naiveExchangeSort(std::vector<T> &items, K key)
{
	for (std::size_t p = 0; p + 1 < items.size(); ++p)
		for (std::size_t q = p + 1; q < items.size(); ++q)
			if (key(items[p]) < key(items[q]))
				std::swap(items[p], items[q]);
}

std::vector<uint32> naiveSmoothingGroups(TFaceList &faces)
{
	const uint32 n = uint32(faces.size());
	std::vector<std::vector<uint32>> neighbours(n);
	for (uint32 k = 0; k < n; ++k)
		for (uint32 m = k + 1; m < n; ++m)
			if (facesShareEdge(*faces[m], *faces[k], false, true))
			{
				neighbours[k].push_back(m);
				neighbours[m].push_back(k);
			}
	std::vector<bool> visited(n);
	std::vector<uint32> order, sizes;
	for (uint32 s = 0; s < n; ++s)
	{
		if (visited[s])
			continue;
		const std::size_t first = order.size();
		visited[s] = true;
		order.push_back(s);
		for (std::size_t q = first; q < order.size(); ++q)
			for (uint32 m : neighbours[order[q]])
				if (!visited[m])
				{
					visited[m] = true;
					order.push_back(m);
				}
		sizes.push_back(uint32(order.size() - first));
	}
	const TFaceList copy = faces;
	for (uint32 i = 0; i < n; ++i)
		faces[i] = copy[order[i]];
	return sizes;
}

std::vector<uint32> naivePieces(TFaceList &faces)
{
	std::vector<uint32> sizes;
	uint32 start = 0;
	const uint32 n = uint32(faces.size());
	while (start < n)
	{
		uint32 last = start;
		std::vector<CBuildFace *> queue{faces[start]};
		for (std::size_t q = 0; q < queue.size(); ++q)
		{
			CBuildFace *f = queue[q];
			for (uint32 g = last + 1; g < n; ++g)
			{
				if (!facesShareEdge(*f, *faces[g], true, true))
					continue;
				bool overlap = false;
				for (uint32 p = start; p <= last && !overlap; ++p)
					overlap = uvTrianglesOverlap(*faces[g], *faces[p]);
				if (overlap)
					continue;
				std::swap(faces[g], faces[last + 1]);
				++last;
				queue.push_back(faces[last]);
			}
		}
		sizes.push_back(last - start + 1);
		start = last + 1;
	}
	return sizes;
}

/// A grid of quads whose lightmap coordinates are folded now and then and whose normals break along some rows, so
/// that groups and pieces both have several members and several boundaries.
std::vector<CBuildFace> makeRandomSheet(std::mt19937 &random, uint32 side)
{
	std::uniform_int_distribution<int> pick(0, 9);
	std::vector<CBuildFace> faces;
	const auto vertex = [side](uint32 x, uint32 y) { return y * (side + 1) + x; };
	for (uint32 y = 0; y < side; ++y)
		for (uint32 x = 0; x < side; ++x)
		{
			const bool folded = pick(random) == 0;
			const CVector normal = (y % 3 == 2) ? CVector(0, 1, 0) : CVector(0, 0, 1);
			const float u0 = float(x), v0 = float(y), du = folded ? -0.6f : 1.f;
			CBuildFace a = uvFace({{u0, v0}, {u0 + du, v0}, {u0 + du, v0 + 1}},
			                      {vertex(x, y), vertex(x + 1, y), vertex(x + 1, y + 1)});
			CBuildFace b = uvFace({{u0, v0}, {u0 + du, v0 + 1}, {u0, v0 + 1}},
			                      {vertex(x, y), vertex(x + 1, y + 1), vertex(x, y + 1)});
			for (CBuildFace *f : {&a, &b})
				for (CBuildCorner &c : f->Corners)
					c.Normal = normal;
			faces.push_back(a);
			faces.push_back(b);
		}
	std::shuffle(faces.begin(), faces.end(), random);
	for (CBuildFace &f : faces)
		f.MaterialId = pick(random) % 3;
	return faces;
}

TEST(LumelLayout, FastGroupingAndSortingGiveThePairwiseOrder)
{
	std::mt19937 random(3);
	for (uint32 side : {4u, 9u, 16u})
	{
		std::vector<CBuildFace> faces = makeRandomSheet(random, side);
		TFaceList fast, plain;
		for (CBuildFace &f : faces)
			fast.push_back(&f);
		plain = fast;

		sortFacesByMaterial(fast);
		naiveExchangeSort(plain, [](const CBuildFace *f) { return f->MaterialId; });
		ASSERT_EQ(fast, plain) << side;

		const std::vector<uint32> groups = splitSmoothingGroups(fast.data(), uint32(fast.size()));
		ASSERT_EQ(groups, naiveSmoothingGroups(plain)) << side;
		ASSERT_EQ(fast, plain) << side;
		EXPECT_GT(groups.size(), 1u);

		const std::vector<uint32> pieces = splitPieces(fast.data(), uint32(fast.size()));
		ASSERT_EQ(pieces, naivePieces(plain)) << side;
		ASSERT_EQ(fast, plain) << side;
		EXPECT_GT(pieces.size(), groups.size());
	}

	// Plane sizes with many ties, where the exchange order of equal keys shows.
	std::vector<std::pair<int, int>> keyed, reference;
	std::uniform_int_distribution<int> size(1, 6);
	for (int i = 0; i < 500; ++i)
		keyed.push_back({size(random), i});
	reference = keyed;
	exchangeSortDescending(keyed, [](const std::pair<int, int> &p) { return p.first; });
	naiveExchangeSort(reference, [](const std::pair<int, int> &p) { return p.first; });
	EXPECT_EQ(keyed, reference);
}

// --- Shading ------------------------------------------------------------------------------------------------------

TEST(LumelShading, AttenuationAndConesGiveNumbersAtTheirLimits)
{
	CLightInfo spot;
	spot.Kind = KindSpot;
	spot.Position = CVector(0.3f, 0.7f, 9.f);
	spot.Direction = (CVector(0.f, 0.f, 0.f) - spot.Position).normalized();
	spot.HotspotAngle = 0.2f;
	spot.FalloffAngle = 0.4f;
	spot.AttenuationStart = spot.AttenuationEnd = spot.Position.norm();
	spot.DiffuseColor = CRGBA(255, 255, 255, 255);
	CLightInfo point = spot;
	point.Kind = KindPoint;
	point.Position = CVector(0.f, 0.f, 10.f);
	point.AttenuationStart = point.AttenuationEnd = 10.f;
	CLightInfo far = point;
	far.AttenuationStart = 2.f;
	far.AttenuationEnd = 4.f;
	far.AmbientColor = CRGBA(255, 255, 255, 255);

	const TLightList lights = {spot, point, far};
	const struct
	{
		uint32 light;
		float expected;
	} cases[] = {
	    {0, 1.f}, // straight down the cone at exactly the attenuation distance
	    {1, 1.f}, // equal start and end, at that distance
	    {2, 0.f}, // beyond the end: not even the ambient part
	};
	for (const auto &c : cases)
	{
		const std::vector<uint32> layer = {c.light};
		CLumelLightingContext context;
		context.LayerLights = &layer;
		context.Lights = &lights;
		uint8 shadow = 0;
		const CRGBAFloat light =
		    shadeLumel(shadow, CVector(0, 0, 0), CVector(0, 0, 0), CVector(0, 0, 1), context, false, false);
		EXPECT_FALSE(std::isnan(light.R)) << c.light;
		const float cosine = c.light == 0 ? spot.Position.normalized().z : 1.f;
		EXPECT_NEAR(light.R, c.expected * cosine, 1e-4f) << c.light;
	}
}

} // namespace

namespace
{

CLightInfo shadingLight(TLightInfoKind kind, const CVector &pos, float start, float end, CRGBA diffuse,
                        CRGBA ambient = CRGBA(0, 0, 0, 0), float multiplier = 1.f)
{
	CLightInfo light;
	light.Kind = kind;
	light.Position = pos;
	light.AttenuationStart = start;
	light.AttenuationEnd = end;
	light.DiffuseColor = diffuse;
	light.AmbientColor = ambient;
	light.Multiplier = multiplier;
	return light;
}

/// Faces lit by one ambient light of 128 through a material of the given diffuse colour, with the given world
/// vertices. The context points into the scene, which therefore stays where it was made.
struct CAmbientScene
{
	CAmbientScene(CRGBA diffuse, std::vector<CVector> world) : World(std::move(world))
	{
		Base.Materials.resize(1);
		Base.Materials[0].setDiffuse(diffuse);
		Context.Mesh = &Mesh;
		Context.Base = &Base;
		Context.WorldVertices = &World;
		Context.Lights = &Lights;
		Context.LayerLights = &Layer;
	}
	CAmbientScene(const CAmbientScene &) = delete;

	CMeshBuildData Mesh;
	CMeshBaseBuildData Base;
	std::vector<CVector> World;
	TLightList Lights = {shadingLight(KindAmbient, {}, 0, 0, CRGBA(0, 0, 0, 0), CRGBA(128, 128, 128, 255))};
	std::vector<uint32> Layer = {0};
	CLumelLightingContext Context;
};

} // namespace

TEST(LumelShading, EachKindOfLightGivesItsWorkedValue)
{
	const CRGBA white(255, 255, 255, 255), red51(51, 0, 0, 0);
	// At 5 from a light that fades from 2 to 10: 1 - 3 / 8 = 0.625, ambient 0.625 * 0.2.
	const CLightInfo above = shadingLight(KindPoint, {0, 0, 5}, 2, 10, CRGBA(255, 128, 0, 255), red51);
	const CLightInfo below = shadingLight(KindPoint, {0, 0, -5}, 2, 10, CRGBA(255, 128, 0, 255), red51);
	// A sun at cosine 0.8 and multiplier 2: only its ambient part doubles.
	CLightInfo sun = shadingLight(KindDirectional, {}, 0, 0, white, red51, 2.f);
	sun.Direction = CVector(0, -0.6f, -0.8f);
	// A spot seen 0.4 off its axis, halfway between hotspot 0.2 and falloff 0.6, at cosine cos 0.4 = 0.921061.
	CLightInfo spot = shadingLight(KindSpot, {0, 0, 4}, 10, 20, white);
	spot.Direction = CVector(0, 0, -1);
	spot.HotspotAngle = 0.2f;
	spot.FalloffAngle = 0.6f;
	const CVector offAxis(4 * std::tan(0.4f), 0, 0);
	const CLightInfo near = shadingLight(KindPoint, {0, 0, 1}, 10, 20, white);
	const CLightInfo negative = shadingLight(KindPoint, {0, 0, 1}, 10, 20, white, red51, -1.f);
	// The same sun shining up from below the surface.
	CLightInfo under = sun;
	under.Direction = CVector(0, 0.6f, 0.8f);
	// A spot with an ambient part, seen 0.1 off its axis (inside the hotspot, cosine 0.995004), 0.7 off it (outside
	// the falloff, where it gives nothing at all) and just inside the falloff.
	CLightInfo tinted = spot;
	tinted.AmbientColor = red51;
	// The scene's ambient light ignores its multiplier.
	const CLightInfo ambient = shadingLight(KindAmbient, {}, 0, 0, white, CRGBA(51, 102, 0, 255), 3.f);
	const TLightList lights = {above, below, sun, spot, near, negative, under, tinted, ambient};

	const struct
	{
		std::vector<uint32> Layer;
		CVector Point;
		bool DoubleSided;
		float R, G, B;
	} cases[] = {
	    {{0}, {0, 0, 0}, false, 0.75f, 0.313725f, 0},
	    {{1}, {0, 0, 0}, false, 0.125f, 0, 0}, // from behind: the ambient part only
	    {{1}, {0, 0, 0}, true, 0.75f, 0.313725f, 0},
	    {{2}, {0, 0, 0}, false, 1.2f, 0.8f, 0.8f},
	    {{3}, offAxis, false, 0.460530f, 0.460530f, 0.460530f},
	    {{4, 4, 4}, {0, 0, 0}, false, 2, 2, 2}, // saturates at 2
	    {{5}, {0, 0, 0}, false, -0.2f, 0, 0},   // a negative light only takes its ambient part away
	    // Each light saturates the sum as it is added, so the order counts: 2 - 0.2, and -0.2 + 3 kept at 2.
	    {{4, 4, 4, 5}, {0, 0, 0}, false, 1.8f, 2, 2},
	    {{5, 4, 4, 4}, {0, 0, 0}, false, 2, 2, 2},
	    {{6}, {0, 0, 0}, false, 0.4f, 0, 0}, // from behind: the doubled ambient part
	    {{6}, {0, 0, 0}, true, 1.2f, 0.8f, 0.8f},
	    {{7}, {4 * std::tan(0.1f), 0, 0}, false, 1.195004f, 0.995004f, 0.995004f},
	    {{7}, {4 * std::tan(0.7f), 0, 0}, false, 0, 0, 0},
	    // 0.59 off the axis the cone leaves 1 - 0.39 / 0.4 = 0.025 of both parts; cos 0.59 = 0.830941.
	    {{7}, {4 * std::tan(0.59f), 0, 0}, false, 0.0257735f, 0.0207735f, 0.0207735f},
	    {{8}, {0, 0, 0}, false, 0.2f, 0.4f, 0},
	};
	for (const auto &[layer, point, doubleSided, r, g, b] : cases)
	{
		CLumelLightingContext context;
		context.LayerLights = &layer;
		context.Lights = &lights;
		uint8 shadow = 0;
		const CRGBAFloat light = shadeLumel(shadow, point, point, CVector(0, 0, 1), context, doubleSided, true);
		EXPECT_NEAR(light.R, r, 1e-5f) << layer[0] << doubleSided;
		EXPECT_NEAR(light.G, g, 1e-5f) << layer[0] << doubleSided;
		EXPECT_NEAR(light.B, b, 1e-5f) << layer[0] << doubleSided;
		EXPECT_EQ(shadow, 0);
	}
}

TEST(LumelShading, InteriorAndBorderLumelsTakeTheFacesColourAtTheirCentres)
{
	// One face over lightmap (0, 0), (4, 0), (0, 4) and the same world places; its red vertex colour runs from 0 at
	// u = 0 to 255 at u = 4, so 255 u / 4. An ambient light of 128 and a material of green 128.
	const CAmbientScene scene(CRGBA(255, 128, 255, 255), {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
	const CLumelLightingContext &context = scene.Context;
	CBuildFace face = uvFace({{0, 0}, {4, 0}, {0, 4}});
	face.Corners[0].Color = CRGBA(0, 255, 255, 255);
	face.Corners[1].Color = CRGBA(255, 255, 255, 255);
	face.Corners[2].Color = CRGBA(0, 255, 255, 255);

	CBuildFace *faces[] = {&face};
	CLumelPlane plane;
	plane.createFromFaces(faces, 1);
	ASSERT_EQ(plane.X, -1);
	ASSERT_EQ(plane.Y, -1);
	computeLumels(plane, context, 0);
	const float light = 128.f / 255.f;
	const struct
	{
		sint32 Row, Column;
		uint8 Mask;
		float R;
	} interior[] = {
	    {0, 1, 2, 1.5f / 4 * light}, // centre (1.5, 0.5)
	    {0, 3, 2, 3.5f / 4 * light}, // centre (3.5, 0.5), on the long edge
	    {1, 3, 1, 0},                // centre (3.5, 1.5), outside
	    {-1, 1, 1, 0},               // centre (1.5, -0.5), outside
	};
	for (const auto &[row, column, mask, r] : interior)
	{
		const std::size_t l = plane.index(uint32(row - plane.Y), uint32(column - plane.X));
		EXPECT_EQ(plane.Mask[l], mask) << row << " " << column;
		EXPECT_NEAR(plane.color(0, l).R, r, 1e-5f) << row << " " << column;
		if (mask == 2)
		{
			EXPECT_NEAR(plane.color(0, l).G, light * light, 1e-5f) << row << " " << column;
		}
	}

	// Below the face, (1.5, -0.5) is reached from the blocks that cross its bottom edge and takes the face's colour
	// extrapolated there; (3.5, 1.5) from the block beside the corner (4, 0) only.
	std::vector<CLumelPlane *> planes = {&plane};
	computeBorderLumels(planes, context, 0);
	const struct
	{
		sint32 Row, Column;
		float R;
	} border[] = {{-1, 1, 1.5f / 4 * light}, {1, 3, 3.5f / 4 * light}};
	for (const auto &[row, column, r] : border)
	{
		const std::size_t l = plane.index(uint32(row - plane.Y), uint32(column - plane.X));
		EXPECT_EQ(plane.Mask[l], 4) << row << " " << column;
		EXPECT_NEAR(plane.color(0, l).R, r, 1e-5f) << row << " " << column;
		EXPECT_NEAR(plane.color(0, l).G, light * light, 1e-5f) << row << " " << column;
		EXPECT_EQ(plane.color(0, l).A, 1.f) << row << " " << column;
	}
}

TEST(LumelShading, StretchingCopiesLumelsUpAndAveragesThemBack)
{
	CLumelPlane plane;
	plane.resize(2, 1);
	plane.X = -3;
	plane.Y = 1;
	plane.Mask = {1, 0};
	plane.ShadowState = {3, 7};
	plane.Colors = {{0.2f, 0, 0, 1}, {0.6f, 0, 0, 1}};
	plane.stretch(2);
	ASSERT_EQ(plane.Width, 4u);
	ASSERT_EQ(plane.Height, 2u);
	EXPECT_EQ(plane.X, -6);
	EXPECT_EQ(plane.Y, 2);
	EXPECT_EQ(plane.Mask, (std::vector<uint8>{1, 1, 0, 0, 1, 1, 0, 0}));
	EXPECT_EQ(plane.ShadowState, (std::vector<uint8>{3, 3, 7, 7, 3, 3, 7, 7}));
	EXPECT_FLOAT_EQ(plane.Colors[6].R, 0.6f);
	EXPECT_EQ(plane.Colors[6].A, 1.f);

	// One fine lumel computed again: its coarse lumel averages the four, (1 + 0.2 * 3) / 4 = 0.4.
	plane.Colors[0].R = 1.f;
	plane.stretch(0.5);
	ASSERT_EQ(plane.Width, 2u);
	ASSERT_EQ(plane.Height, 1u);
	EXPECT_EQ(plane.X, -3);
	EXPECT_EQ(plane.Y, 1);
	EXPECT_EQ(plane.Mask, (std::vector<uint8>{1, 0}));
	EXPECT_EQ(plane.ShadowState, (std::vector<uint8>{3, 7}));
	EXPECT_FLOAT_EQ(plane.Colors[0].R, 0.4f);
	EXPECT_FLOAT_EQ(plane.Colors[1].R, 0.6f);
	EXPECT_EQ(plane.Colors[0].A, 1.f);

	// Shadow edges: a state that differs from a neighbour's, or a translucent 255.
	CLumelPlane edges;
	edges.resize(4, 1);
	edges.ShadowState = {0, 0, 5, 255};
	edges.Mask = {1, 1, 1, 1};
	edges.markShadowEdges();
	EXPECT_EQ(edges.ShadowState, (std::vector<uint8>{0, 1, 1, 1}));
	edges.keepMarkedLumels();
	EXPECT_EQ(edges.Mask, (std::vector<uint8>{0, 1, 1, 1}));
	CLumelPlane lone;
	lone.ShadowState = {255};
	lone.markShadowEdges();
	EXPECT_EQ(lone.ShadowState, (std::vector<uint8>{1}));
}
TEST(LumelShading, ABorderLumelInsideTheNeighbouringPieceIsCopiedFromIt)
{
	// Two pieces joined along the long edge u + v = 4.2: f over (0, 0), (4.2, 0), (0, 4.2), red rising with u, and
	// g over (4.2, 0), (0, 4.2), (4.2, 4.2), white. The lumel centred on (2.5, 2.5) lies outside f, inside g: f's
	// piece copies g's 128 / 255 instead of its own extrapolation, 2.5 / 4.2 of that.
	const CAmbientScene scene(CRGBA(255, 255, 255, 255), {{0, 0, 0}, {4.2f, 0, 0}, {0, 4.2f, 0}, {4.2f, 4.2f, 0}});
	const CLumelLightingContext &context = scene.Context;
	CBuildFace f = uvFace({{0, 0}, {4.2f, 0}, {0, 4.2f}}, {0, 1, 2});
	f.Corners[0].Color = CRGBA(0, 255, 255, 255);
	f.Corners[2].Color = CRGBA(0, 255, 255, 255);
	CBuildFace g = uvFace({{4.2f, 0}, {0, 4.2f}, {4.2f, 4.2f}}, {1, 2, 3});

	CBuildFace *fFaces[] = {&f}, *gFaces[] = {&g};
	CLumelPlane p, q;
	p.createFromFaces(fFaces, 1);
	q.createFromFaces(gFaces, 1);
	computeLumels(p, context, 0);
	computeLumels(q, context, 0);
	const std::size_t inP = p.index(uint32(2 - p.Y), uint32(2 - p.X)), inQ = q.index(uint32(2 - q.Y), uint32(2 - q.X));
	ASSERT_EQ(p.Mask[inP], 1);
	ASSERT_EQ(q.Mask[inQ], 2);
	std::vector<CLumelPlane *> planes = {&p, &q};
	computeBorderLumels(planes, context, 0);
	EXPECT_EQ(p.Mask[inP], 3);
	EXPECT_NEAR(p.color(0, inP).R, 128.f / 255.f, 1e-5f);
	EXPECT_NEAR(p.color(0, inP).R, q.color(0, inQ).R, 1e-6f);
}

TEST(LumelShading, AProjectorTintsTheDiffusePartOfItsSpotByTheBilinearPixelAtThePoint)
{
	// A spot 10 above (2, 1, 0) looking down, cone a quarter turn wide (1 / tan = 1). Its node turned a quarter turn
	// about z: I = (0, 1, 0), J = (-1, 0, 0), K = (0, 0, 1). The line from the light through the point meets the
	// plane z = 11 at h = (-0.2, -0.1, 11), so x = ((p0 - h) . I + 1) / 2 = 0.55 and y = ((h - p0) . J + 1) / 2 = 0.6.
	// The 2 by 2 picture red, green / blue, white gives there (130.05, 140.25, 153). The cosine is 10 / sqrt 105.
	CLightInfo spot = shadingLight(KindSpot, {0, 0, 10}, 100, 200, CRGBA(255, 255, 255, 255), CRGBA(51, 51, 51, 255));
	spot.Direction = CVector(0, 0, -1);
	spot.HotspotAngle = 0.5f;
	spot.FalloffAngle = float(M_PI / 4);
	spot.ProjectorMatrix.setRotationAxes(CVector(0, 1, 0), CVector(-1, 0, 0), CVector(0, 0, 1));
	spot.ProjectorBitmap.resizeBuffer(2, 2, CBitmap::RGBA);
	const uint8 pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
	std::copy(pixels, pixels + 16, spot.ProjectorBitmap.getPixels(0).begin());
	const TLightList lights = {spot};
	const std::vector<uint32> layer = {0};
	CLumelLightingContext context;
	context.LayerLights = &layer;
	context.Lights = &lights;
	uint8 shadow = 0;
	const CVector point(2, 1, 0);
	const CRGBAFloat light = shadeLumel(shadow, point, point, CVector(0, 0, 1), context, false, false);
	// The ambient part, 0.2, is not tinted.
	const float cosine = 10.f / std::sqrt(105.f);
	EXPECT_NEAR(light.R, 0.2f + cosine * 130.05f / 255.f, 1e-4f);
	EXPECT_NEAR(light.G, 0.2f + cosine * 140.25f / 255.f, 1e-4f);
	EXPECT_NEAR(light.B, 0.2f + cosine * 153.f / 255.f, 1e-4f);
}

TEST(LumelShading, ABorderLumelOutsideBothPiecesAveragesTheSamplesOfBoth)
{
	// The pieces of the copying test with green 0 on f and 255 on g. The lumel centred on (4.5, -0.5) lies outside
	// both; each piece's block (-1, 3) reaches it once, and each lights it in its own piece and in the other, so
	// both end with half of g's green.
	const CAmbientScene scene(CRGBA(255, 255, 255, 255), {{0, 0, 0}, {4.2f, 0, 0}, {0, 4.2f, 0}, {4.2f, 4.2f, 0}});
	CBuildFace f = uvFace({{0, 0}, {4.2f, 0}, {0, 4.2f}}, {0, 1, 2});
	CBuildFace g = uvFace({{4.2f, 0}, {0, 4.2f}, {4.2f, 4.2f}}, {1, 2, 3});
	paintCorners(f, CRGBA(0, 0, 0, 255));
	paintCorners(g, CRGBA(0, 255, 0, 255));
	CBuildFace *fFaces[] = {&f}, *gFaces[] = {&g};
	CLumelPlane p, q;
	p.createFromFaces(fFaces, 1);
	q.createFromFaces(gFaces, 1);
	computeLumels(p, scene.Context, 0);
	computeLumels(q, scene.Context, 0);
	std::vector<CLumelPlane *> planes = {&p, &q};
	computeBorderLumels(planes, scene.Context, 0);
	for (const CLumelPlane *plane : {&p, &q})
	{
		const std::size_t l = plane->index(uint32(-1 - plane->Y), uint32(4 - plane->X));
		EXPECT_EQ(plane->Mask[l], 4);
		EXPECT_NEAR(plane->Colors[l].G, 0.5f * 128.f / 255.f, 1e-5f) << (plane == &p ? "f" : "g");
		EXPECT_EQ(plane->Colors[l].R, 0.f);
	}
}

TEST(LumelShading, AFaceJoinedOnAllThreeEdgesLightsNoBorderLumel)
{
	// Face c over (0, 0), (4, 0), (0, 4), green 0, with a thin neighbour of green 255 on each edge, all one piece.
	// The lumel centred on (1.5, -0.5) lies outside every face; c's blocks touch it, but c has no free edge, so only
	// the sliver below, of constant green 255, lights it.
	const CAmbientScene scene(CRGBA(255, 255, 255, 255),
	                          {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {2, -0.2f, 0}, {2.2f, 2.2f, 0}, {-0.2f, 2, 0}});
	std::vector<CBuildFace> faces = {
	    uvFace({{0, 0}, {4, 0}, {0, 4}}, {0, 1, 2}),
	    uvFace({{4, 0}, {0, 0}, {2, -0.2f}}, {1, 0, 3}),
	    uvFace({{0, 4}, {4, 0}, {2.2f, 2.2f}}, {2, 1, 4}),
	    uvFace({{0, 0}, {0, 4}, {-0.2f, 2}}, {0, 2, 5}),
	};
	for (std::size_t f = 0; f < faces.size(); ++f)
		paintCorners(faces[f], CRGBA(0, f == 0 ? 0 : 255, 0, 255));
	TFaceList list = {&faces[0], &faces[1], &faces[2], &faces[3]};
	CLumelPlane plane;
	plane.createFromFaces(list.data(), 4);
	computeLumels(plane, scene.Context, 0);
	std::vector<CLumelPlane *> planes = {&plane};
	computeBorderLumels(planes, scene.Context, 0);
	const std::size_t l = plane.index(uint32(-1 - plane.Y), uint32(1 - plane.X));
	EXPECT_EQ(plane.Mask[l], 4);
	EXPECT_NEAR(plane.Colors[l].G, 128.f / 255.f, 1e-5f);
}

TEST(LumelShading, APointLightAtAKnownDistanceGivesTheLumelBytes)
{
	// Face (0, 0), (4, 0), (0, 4) in the lightmap over (0, 0, 0), (8, 0, 0), (0, 8, 0): a lumel centre (u, v) lies at
	// (2u, 2v, 0). The light at (3, 1, 4) fades from 2 to 12; material (255, 255, 128), light (255, 128, 64).
	// Lumel (0, 1) at (3, 1, 0): distance 4, attenuation 0.8, cosine 1: bytes 204, 102 and
	// 255 * (128 / 255) * (64 / 255) * 0.8 = 25.7. Lumel (1, 1) at (3, 3, 0): distance sqrt 20, attenuation
	// 0.7527864 and cosine 0.8944272 make 0.6733126: bytes 171.7, 86.2 and 21.6.
	CAmbientScene scene(CRGBA(255, 255, 128, 255), {{0, 0, 0}, {8, 0, 0}, {0, 8, 0}});
	scene.Lights = {shadingLight(KindPoint, {3, 1, 4}, 2, 12, CRGBA(255, 128, 64, 255))};
	CBuildFace face = uvFace({{0, 0}, {4, 0}, {0, 4}});
	CBuildFace *faces[] = {&face};
	CLumelPlane plane;
	plane.createFromFaces(faces, 1);
	computeLumels(plane, scene.Context, 0);
	CTextureMem texture;
	plane.copyToTexture(texture, 0);
	const struct
	{
		uint32 Row, Column;
		uint8 Bytes[4];
	} cases[] = {{0, 1, {204, 102, 25, 255}}, {1, 1, {171, 86, 21, 255}}};
	for (const auto &[row, column, bytes] : cases)
	{
		const std::size_t l = plane.index(row - uint32(plane.Y), column - uint32(plane.X));
		for (int k = 0; k < 4; ++k)
			EXPECT_EQ(texture.getPixels(0)[l * 4 + k], bytes[k]) << row << " " << column << " " << k;
	}
}

TEST(LumelShading, ALumelCentreOnTwoFacesTakesTheFirstFace)
{
	// f over (0, 0), (4, 0), (0, 4) in green 0 and g over (4, 0), (4, 4), (0, 4) in green 255 share the edge
	// u + v = 4, on which the centre (1.5, 2.5) lies: inside both.
	const CAmbientScene scene(CRGBA(255, 255, 255, 255), {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {4, 4, 0}});
	CBuildFace f = uvFace({{0, 0}, {4, 0}, {0, 4}}, {0, 1, 2});
	CBuildFace g = uvFace({{4, 0}, {4, 4}, {0, 4}}, {1, 3, 2});
	paintCorners(f, CRGBA(0, 0, 0, 255));
	paintCorners(g, CRGBA(0, 255, 0, 255));
	for (const bool fFirst : {true, false})
	{
		CBuildFace *faces[] = {fFirst ? &f : &g, fFirst ? &g : &f};
		CLumelPlane plane;
		plane.createFromFaces(faces, 2);
		computeLumels(plane, scene.Context, 0);
		const std::size_t l = plane.index(uint32(2 - plane.Y), uint32(1 - plane.X));
		EXPECT_EQ(plane.Mask[l], 2);
		EXPECT_NEAR(plane.Colors[l].G, fFirst ? 0.f : 128.f / 255.f, 1e-5f) << fFirst;
	}
}

namespace
{

/// Lumels on the plane z = 0 under a white point light 10000 above with an ambient part of 0.2 in red, shadowed by a
/// few horizontal rectangles (x0, x1, y0, y1) at z = 50. The light is so far that its cosine on the plane is 1 to
/// within 1e-6, and it fades only beyond 20000.
struct CShadowScene
{
	CShadowScene(const CVector &lightPosition, std::vector<std::array<float, 4>> rectangles, std::vector<CVector> world)
	    : World(std::move(world)), Shadows(false, false, false, nullptr, "", nullptr)
	{
		Base.Materials.resize(1);
		Base.Materials[0].setDiffuse(CRGBA(255, 255, 255, 255));
		Base.ReceiveShadows = true;
		// Light 0 reaches no caster: a query made with the wrong index finds no shadow.
		Lights.push_back(shadingLight(KindPoint, lightPosition, 10, 20, CRGBA(255, 255, 255, 255)));
		Lights.push_back(
		    shadingLight(KindPoint, lightPosition, 20000, 30000, CRGBA(255, 255, 255, 255), CRGBA(51, 0, 0, 0)));
		Lights[1].CastShadows = true;
		Lights.push_back(Lights[1]);
		Lights[2].CastShadows = false;

		auto *caster = new CMeshBuildData;
		auto *casterBase = new CMeshBaseBuildData;
		casterBase->Materials.resize(1);
		for (const auto &[x0, x1, y0, y1] : rectangles)
		{
			const uint32 first = uint32(caster->Vertices.size());
			caster->Vertices.insert(caster->Vertices.end(), {{x0, y0, 50}, {x1, y0, 50}, {x1, y1, 50}, {x0, y1, 50}});
			const uint32 corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
			for (const auto &face : corners)
			{
				caster->Faces.emplace_back();
				for (int c = 0; c < 3; ++c)
					caster->Faces.back().Corners[c].VertexIndex = first + face[c];
			}
		}
		Shadows.buildFromCasters(Lights, CVector(0, 0, 0), {caster}, {casterBase});

		Context.Mesh = &Mesh;
		Context.Base = &Base;
		Context.WorldVertices = &World;
		Context.Lights = &Lights;
		Context.LayerLights = &Layer;
		Context.World = &Shadows;
		Context.Shadow = true;
	}
	CShadowScene(const CShadowScene &) = delete;

	CMeshBuildData Mesh;
	CMeshBaseBuildData Base;
	std::vector<CVector> World;
	TLightList Lights;
	std::vector<uint32> Layer = {1};
	CRTWorld Shadows;
	CLumelLightingContext Context;
};

} // namespace

TEST(LumelShading, OnlyALitShadowCastingLightOverAReceiverAsksTheShadowWorld)
{
	// The rectangle covers the point below the light: shadowed, the light keeps its ambient 0.2 of red.
	const CShadowScene scene({0, 0, 10000}, {{-1, 1, -1, 1}}, {});
	const struct
	{
		uint32 Light;
		CVector Point, Normal;
		bool Receives, ShadowOption;
		float R, G;
		uint8 State;
	} cases[] = {
	    {1, {0, 0, 0}, {0, 0, 1}, true, true, 0.2f, 0, 1},
	    {1, {0, 0, 0}, {0, 0, -1}, true, true, 0.2f, 0, 0}, // facing away: no diffuse part, no query
	    {2, {0, 0, 0}, {0, 0, 1}, true, true, 1.2f, 1, 0},  // the light casts no shadows
	    {1, {0, 0, 0}, {0, 0, 1}, false, true, 1.2f, 1, 0}, // the mesh receives none
	    {1, {0, 0, 0}, {0, 0, 1}, true, false, 1.2f, 1, 0}, // shadows are off
	    {1, {5, 0, 0}, {0, 0, 1}, true, true, 1.2f, 1, 0},  // beside the caster's shadow
	};
	for (const auto &[light, point, normal, receives, shadowOption, r, g, state] : cases)
	{
		const std::vector<uint32> layer = {light};
		CLumelLightingContext context = scene.Context;
		context.LayerLights = &layer;
		context.Shadow = shadowOption;
		uint8 shadow = 0;
		const CRGBAFloat lit = shadeLumel(shadow, point, point, normal, context, false, receives);
		EXPECT_NEAR(lit.R, r, 1e-5f) << light << " " << point.x << " " << normal.z << receives << shadowOption;
		EXPECT_NEAR(lit.G, g, 1e-5f) << light << " " << point.x << " " << normal.z << receives << shadowOption;
		EXPECT_EQ(shadow, state) << light << " " << point.x << " " << normal.z << receives << shadowOption;
	}
}

TEST(LumelShading, ABorderLumelTakesItsShadowAtTheNearestPointOfTheFace)
{
	// Face (0, 0), (4, 0), (0, 4) in lightmap and world alike. The border lumel centred on (1.5, -0.5) lies outside
	// it; the nearest point of the face is (1.5, 0) on its bottom edge. The light stands above the lumel centre, at
	// (1.5, -0.5, 10000): the ray to (1.5, 0, 0) crosses z = 50 at y = -0.0025, the ray to the centre at y = -0.5.
	// Two blocks reach the lumel, (-1, 0) and (-1, 1), so it is lit twice from the face and averaged.
	const struct
	{
		float Y0, Y1;
		float R;
		uint8 State;
	} cases[] = {
	    {-1.f, -0.2f, 1.f, 0}, // over the lumel centre only: lit
	    {-0.1f, 0.3f, 0.f, 2}, // over the edge only: shadowed, once for each block
	};
	for (const auto &[y0, y1, r, state] : cases)
	{
		const CShadowScene scene({1.5f, -0.5f, 10000}, {{1, 2, y0, y1}}, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
		CBuildFace face = uvFace({{0, 0}, {4, 0}, {0, 4}});
		CBuildFace *faces[] = {&face};
		CLumelPlane plane;
		plane.createFromFaces(faces, 1);
		computeLumels(plane, scene.Context, 0);
		std::vector<CLumelPlane *> planes = {&plane};
		computeBorderLumels(planes, scene.Context, 0);
		const std::size_t l = plane.index(uint32(-1 - plane.Y), uint32(1 - plane.X));
		EXPECT_EQ(plane.Mask[l], 4) << y0;
		EXPECT_NEAR(plane.color(0, l).R, 0.2f + r, 1e-5f) << y0;
		EXPECT_NEAR(plane.color(0, l).G, r, 1e-5f) << y0;
		EXPECT_EQ(plane.color(0, l).A, 1.f) << y0;
		EXPECT_EQ(plane.ShadowState[l], state) << y0;
	}
}

TEST(LumelShading, OversamplingAveragesTheFineLumelsOfTheLumelsAtAShadowEdge)
{
	// Face (0, 0), (8, 0), (0, 8) in lightmap and world alike, under a light at (2.3, 2, 10000) with a caster over
	// x < 2.3, so that its shadow ends at x = 2.3, three tenths into the lumel of column 2. In row 1, column 1 is in
	// the shadow, column 3 in the light, and column 2, at the shadow edge, is lit at its centre 2.5. Oversampled N
	// times, column 2 averages the fine centres 2 + (m + 0.5) / N, shadowed below 2.3: one of 2, one of 4. A strip
	// over 4.05 < x < 4.2 shadows the fine centre 4.125 of N = 4 but no lumel centre: column 4 is at no shadow edge
	// and is not computed again.
	const struct
	{
		sint32 N;
		float Columns[4];
	} cases[] = {{1, {0.f, 1.f, 1.f, 1.f}}, {2, {0.f, 0.5f, 1.f, 1.f}}, {4, {0.f, 0.75f, 1.f, 1.f}}};
	for (const auto &[n, expected] : cases)
	{
		const CShadowScene scene({2.3f, 2, 10000}, {{-20, 2.3f, -20, 20}, {4.05f, 4.2f, -20, 20}},
		                         {{0, 0, 0}, {8, 0, 0}, {0, 8, 0}});
		const std::vector<uint32> layer = {1};
		CLumelLightingContext context = scene.Context;
		context.LayerLights = &layer;
		CBuildFace face = uvFace({{0, 0}, {8, 0}, {0, 8}});
		CBuildFace *faces[] = {&face};
		CLumelPlane plane;
		plane.createFromFaces(faces, 1);
		plane.addLayer();
		const std::vector<uint8> mask = plane.Mask;
		std::vector<CLumelPlane *> pieces = {&plane};
		lightSmoothingGroup(pieces, context, 1, n);

		for (uint32 column = 1; column <= 4; ++column)
		{
			const std::size_t l = plane.index(uint32(1 - plane.Y), column - uint32(plane.X));
			EXPECT_NEAR(plane.color(1, l).G, expected[column - 1], 1e-5f) << n << " " << column;
			EXPECT_NEAR(plane.color(1, l).R, 0.2f + expected[column - 1], 1e-5f) << n << " " << column;
			EXPECT_EQ(plane.color(0, l).R, 0.f) << n << " " << column;
		}
		// The piece keeps its own mask; the faces end where they started.
		EXPECT_EQ(plane.Mask, mask) << n;
		EXPECT_EQ(plane.Width, 10u) << n;
		EXPECT_EQ(plane.X, -1) << n;
		EXPECT_EQ(face.Corners[1].TexCoords[1].U, 8.f) << n;
		EXPECT_EQ(face.Corners[2].TexCoords[1].V, 8.f) << n;
	}
}
