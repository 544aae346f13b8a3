#include "kiv/3d/vegetation/vegetation_species.h"

#include "kiv/misc/fast_floor.h"
#include "tests/3d/vegetation/vegetation_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace KVTEST
{
namespace
{

/// The random value of the scattering at a place, from the noise itself: one cell, no smoothing, its lattice cell
/// found by flooring as during the landscape's update.
float randomAt(const CVector &p)
{
	fastFloorBegin();
	const float r = CNoisyValue(0.f, 1.f, 7.68f).evalNearestCell(p);
	fastFloorEnd();
	return r;
}

/// Counts as the landscape's update converts them: toward minus infinity.
std::vector<CUV> scatter(const CVegetationSpecies &species, float n, const CVector &pos, const CVector &normal,
                         uint32 seed)
{
	std::vector<CUV> out;
	fastFloorBegin();
	species.scatterGroup(n, pos, normal, seed, out);
	fastFloorEnd();
	return out;
}

TEST(VegetationSpecies, TheSlopeWindowScalesTheCount)
{
	CVegetationSpecies species;
	// Accepted between cosines 0.6 and 1, best at 0.8.
	species._SlopeCosMid = 0.8f;
	species._SlopeCosInvHalf = 5.f;
	const CVector pos(3.f, 4.f, 5.f);
	const float r = randomAt(pos);
	const struct
	{
		float normalZ;
		float n;
		float slope;
	} cases[] = {{0.8f, 10.f, 1.f}, {0.9f, 10.f, 0.75f}, {1.f, 10.f, 0.f}, {0.5f, 10.f, 0.f}, {0.8f, 0.f, 1.f}};
	for (const auto &c : cases)
	{
		const CVector normal(0.f, std::sqrt(1.f - c.normalZ * c.normalZ), c.normalZ);
		const size_t expected = size_t(std::floor(c.n * c.slope + 0.99f * r));
		EXPECT_EQ(scatter(species, c.n, pos, normal, 0).size(), expected) << c.normalZ << " " << c.n;
	}
}

TEST(VegetationSpecies, PositionsAreRepeatableAndDifferBySeed)
{
	CVegetationSpecies species;
	const CVector pos(10.f, 20.f, 0.f);
	const std::vector<CUV> a = scatter(species, 6.f, pos, CVector::K, 3);
	const std::vector<CUV> again = scatter(species, 6.f, pos, CVector::K, 3);
	const std::vector<CUV> next = scatter(species, 6.f, pos, CVector::K, 4);
	ASSERT_EQ(a.size(), 6u);
	ASSERT_EQ(next.size(), 6u);
	bool differs = false;
	for (size_t i = 0; i < a.size(); ++i)
	{
		EXPECT_EQ(a[i].U, again[i].U);
		EXPECT_EQ(a[i].V, again[i].V);
		EXPECT_GE(a[i].U, 0.f);
		EXPECT_LE(a[i].U, 1.f);
		differs = differs || a[i].U != next[i].U || a[i].V != next[i].V;
	}
	EXPECT_TRUE(differs);
	// The first instance samples the column raised by 0.723 per seed.
	EXPECT_EQ(a[0].U, randomAt(pos + CVector(0.f, 0.f, 3.f * 0.723f)));
}

TEST(VegetationSpecies, TheDensityOfTheTileEdgesIsCappedOnlyByANonNegativeCap)
{
	const CVector edges[4] = {CVector(0.f, 1.f, 0.f), CVector(2.f, 1.f, 0.f), CVector(1.f, 0.f, 0.f),
	                          CVector(1.f, 2.f, 0.f)};
	const CVector centre(1.f, 1.f, 0.f);
	const float r = randomAt(centre);
	// Density, cap, expected count before the random rounding.
	const struct
	{
		float density, cap, count;
	} cases[] = {{5.f, -1.f, 20.f}, {5.f, 1.f, 4.f}, {5.f, 0.f, 0.f}, {0.f, -1.f, 0.f}, {-3.f, -1.f, 0.f}};
	for (const auto &c : cases)
	{
		CVegetationSpecies species;
		species.DensityNoise = CNoisyValue(c.density, 0.f, 1.f);
		species.DensityCap = c.cap;
		std::vector<CUV> out;
		fastFloorBegin();
		species.scatterGroupBilinear(centre, edges, CVector::K, 4.f, 0, out);
		fastFloorEnd();
		EXPECT_EQ(out.size(), size_t(std::floor(c.count + 0.99f * r))) << c.density << " " << c.cap;
	}
}

TEST(VegetationSpecies, DrawsSparseInstancesTowardTheCentreAndDenseOnesTowardTheDenserSide)
{
	const CVector edges[4] = {CVector(10.f, 11.f, 0.f), CVector(12.f, 11.f, 0.f), CVector(11.f, 10.f, 0.f),
	                          CVector(11.f, 12.f, 0.f)};
	const CVector centre(11.f, 11.f, 0.f);
	const auto g = [](float a) { return 2.f * a - (3.f * a * a - 2.f * a * a * a); };
	for (const bool dense : {false, true})
	{
		CVegetationSpecies species;
		// At most one instance per side (1 per tile edge) is smoothed toward the middle; a density that varies
		// across the tile moves instances to its denser side.
		species.DensityNoise = dense ? CNoisyValue(3.f, 6.f, 0.37f) : CNoisyValue(0.25f, 0.f, 1.f);
		species._SlopeCosMid = 1.f;
		species._SlopeCosInvHalf = 1.f;
		// The densities at the edge midpoints, read as during the landscape's update.
		float d[4];
		fastFloorBegin();
		for (uint k = 0; k < 4; ++k)
			d[k] = std::max(species.DensityNoise.eval(edges[k]) * 4.f, 0.f);
		fastFloorEnd();
		const float du = (d[0] + d[1]) / 2, dv = (d[2] + d[3]) / 2;
		ASSERT_EQ(du > 1.f && dv > 1.f, dense);
		std::vector<CUV> out;
		fastFloorBegin();
		species.scatterGroupBilinear(centre, edges, CVector::K, 4.f, 2, out);
		fastFloorEnd();
		const std::vector<CUV> raw = scatter(species, (du + dv) / 2, centre, CVector::K, 2);
		ASSERT_EQ(out.size(), raw.size());
		ASSERT_FALSE(out.empty());
		uint moved = 0;
		for (size_t i = 0; i < out.size(); ++i)
		{
			const float u = raw[i].U, v = raw[i].V;
			if (!dense)
			{
				EXPECT_FLOAT_EQ(out[i].U, g(g(u))) << i;
				EXPECT_FLOAT_EQ(out[i].V, g(g(v))) << i;
				continue;
			}
			// Both sides read the random value at (12.25 u, 12.25 v, 0) of the positions before the move.
			const float r = randomAt(CVector(12.25f * u, 12.25f * v, 0.f));
			const float lu = (1 - u) * d[0] + u * d[1], lv = (1 - v) * d[2] + v * d[3];
			const bool flipU = lu < du && r + lu / du < 1.f, flipV = lv < dv && r + lv / dv < 1.f;
			EXPECT_EQ(out[i].U, flipU ? 1 - u : u) << i;
			EXPECT_EQ(out[i].V, flipV ? 1 - v : v) << i;
			moved += flipU + flipV;
		}
		EXPECT_TRUE(!dense || moved > 0) << out.size();
	}
}

TEST(VegetationSpecies, AnInstanceKeepsTheShapesSizeUnlessAScaleIsGiven)
{
	CBoundManager bound;
	CVegetationManager &manager = bound.Manager;
	const auto shape = makeShape({});
	const CRGBAFloat white(1.f, 1.f, 1.f, 1.f);
	// (ScaleXY, ScaleZ) and the height of the shape's top vertex.
	const struct
	{
		float xy, z, top;
	} cases[] = {{0.f, 0.f, 2.f}, {1.f, 2.f, 4.f}, {0.5f, 1.f, 2.f}};
	for (const auto &c : cases)
	{
		CVegetationSpecies species;
		species._Manager = &manager;
		species._Shape = shape.get();
		species.ScaleXYNoise = CNoisyValue(c.xy, 0.f, 1.f);
		species.ScaleZNoise = CNoisyValue(c.z, 0.f, 1.f);
		CVegetationClipBlock *clipBlock = manager.newClipBlock();
		CVegetationSortBlock *sortBlock = manager.newSortBlock(clipBlock, CVector::Null, 1.f);
		CVegetationGroup *group = manager.newGroup(sortBlock);
		CVegetationGroupReserve reserve;
		species.countInstances(reserve, AboveSurface, 1);
		manager.allocateGroupArrays(group, reserve);
		CMatrix at;
		at.setTranslation(CVector(5.f, 6.f, 7.f));
		species.createInstance(group, at, white, white, 10.f, AboveSurface, {});
		const CVegetationPass &pass = group->Passes[2];
		ASSERT_EQ(pass.NVertices, 3u);
		CVegetationVBAllocator &allocator = manager.selectAllocator(2, true);
		EXPECT_FLOAT_EQ(vertexValue<float>(allocator, pass.Vertices[2], CVertexBuffer::Position, 2), c.top) << c.z;
		EXPECT_FLOAT_EQ(vertexValue<float>(allocator, pass.Vertices[1], CVertexBuffer::Position, 0),
		                c.xy == 0.f ? 1.f : c.xy)
		    << c.xy;
		// A gradient without keys leaves the colour white.
		EXPECT_EQ(vertexColor(allocator, pass.Vertices[0], CVertexBuffer::PrimaryColor), CRGBA(212, 212, 212, 0));
		manager.freeGroup(group);
		manager.freeSortBlock(sortBlock);
		manager.freeClipBlock(clipBlock);
	}
}

} // namespace
} // namespace KVTEST
