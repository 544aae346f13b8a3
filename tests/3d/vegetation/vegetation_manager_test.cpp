/*
 * Checks the vegetation manager's bookkeeping by reading back what it stores: the pass chosen for
 * a shape, the block lists, vertex values and colours, allocator usage and the ring of lit groups.
 * Tests that write instances follow one path: count the instances into a reserve, allocate the
 * group's arrays from it, append, then read the vertices through the allocator of the pass.
 * CGroupSetup does the counting, allocating and freeing, so a test body only appends and checks.
 * Its manager must outlive it, because its destructor gives the group and any blocks it made back
 * to that manager. The lighting tests also set clock, rate and budget by hand, which makes the
 * relighting progress exact.
 */
#include "kiv/3d/vegetation/vegetation_manager.h"

#include "tests/3d/vegetation/vegetation_fixtures.h"

#include <gtest/gtest.h>

namespace KVTEST
{
namespace
{

/// A group of the manager with room for count instances of shape, in a sort block at the origin.
struct CGroupSetup
{
	// Without a sort block the setup creates its own clip and sort block; with one it joins that
	// block and takes the clip block from its parent. Counts for all shapes go into one reserve
	// before the single allocation, so the arrays have room for the whole mix. Later appends must
	// stay within these counts and land in the passes counted here.
	CGroupSetup(CVegetationManager &manager, const std::vector<std::pair<const CVegetableGeometry *, uint>> &shapes,
	            TVegetationWater water = AboveSurface, CVegetationSortBlock *sortBlock = nullptr)
	    : Manager(manager)
	{
		ClipBlock = sortBlock ? sortBlock->_Parent : manager.newClipBlock();
		SortBlock = sortBlock ? sortBlock : manager.newSortBlock(ClipBlock, CVector::Null, 1.f);
		Group = manager.newGroup(SortBlock);
		CVegetationGroupReserve reserve;
		for (const auto &[shape, count] : shapes)
			manager.countGroupInstances(reserve, *shape, water, count);
		manager.allocateGroupArrays(Group, reserve);
		// Only the setup that made the blocks frees them. A setup that borrows a sort block must
		// be declared after its owner, so that reverse destruction order removes its group first.
		OwnsBlocks = sortBlock == nullptr;
	}
	// Frees from the inside out: group, sort block, clip block. A test may already have called
	// freeGroup(); Group is then null, and the manager accepts freeing a null group.
	~CGroupSetup()
	{
		freeGroup();
		if (OwnsBlocks)
		{
			Manager.freeSortBlock(SortBlock);
			Manager.freeClipBlock(ClipBlock);
		}
	}
	CGroupSetup(const CGroupSetup &) = delete;
	CGroupSetup &operator=(const CGroupSetup &) = delete;

	void freeGroup()
	{
		Manager.freeGroup(Group);
		Group = nullptr;
	}

	CVegetationManager &Manager;
	bool OwnsBlocks = true;
	CVegetationClipBlock *ClipBlock = nullptr;
	CVegetationSortBlock *SortBlock = nullptr;
	CVegetationGroup *Group = nullptr;
};

CMatrix translation(const CVector &at)
{
	CMatrix m;
	m.setTranslation(at);
	return m;
}

// With white instances only the integer product dims the sun's colours: 255 x 150 >> 8 = 149 for
// the diffuse 150 and 255 x 64 >> 8 = 63 for the ambient 64.
const CRGBAFloat White(1.f, 1.f, 1.f, 1.f);

TEST(VegetationManager, SendsEachShapeToOnePass)
{
	// Passes 0 and 1 take shapes lit by the vertex program, 2 and 3 unlit or processor-lit ones,
	// the odd number being the two-sided variant; 4 is the blended, sorted pass. The water
	// position matters only for shapes that could go to pass 4.
	const struct
	{
		CShapeKind kind;
		TVegetationWater water;
		uint pass;
	} cases[] = {
	    {{.Lit = true}, AboveSurface, 0},
	    {{.Lit = true, .TwoSided = true}, CrossingSurface, 1},
	    {{}, AboveSurface, 2},
	    {{.TwoSided = true}, AboveSurface, 3},
	    // Blended, two-sided and unlit: sorted above and under water, not across it.
	    {{.TwoSided = true, .Alpha = true}, AboveSurface, 4},
	    {{.TwoSided = true, .Alpha = true}, BelowSurface, 4},
	    {{.TwoSided = true, .Alpha = true}, CrossingSurface, 3},
	    // A one-sided shape is never blended.
	    {{.Alpha = true}, AboveSurface, 2},
	    // Lit on the processor: the unlit passes.
	    {{.Lit = true, .Precomputed = true}, AboveSurface, 2},
	    {{.Lit = true, .TwoSided = true, .Precomputed = true}, CrossingSurface, 3},
	    {{.Lit = true, .TwoSided = true, .Precomputed = true, .Alpha = true}, BelowSurface, 4},
	};
	CVegetationManager manager(1000, 1000, 1, 50.f);
	for (const auto &c : cases)
	{
		const auto shape = makeShape(c.kind);
		bool lit, twoSided, zSorted, destLit, precomputed;
		// The row index is printed on failure, since the rows have no names.
		EXPECT_EQ(CVegetationManager::passForShape(*shape, c.water, lit, twoSided, zSorted, destLit, precomputed),
		          c.pass)
		    << &c - cases;
		EXPECT_EQ(CVegetationManager::isTwoSidedPass(c.pass), c.kind.TwoSided) << &c - cases;
		CVegetationGroupReserve reserve;
		// The test shape is one triangle with three vertices of its own, so 5 instances reserve 5
		// x 3 = 15 vertices and 5 triangles.
		manager.countGroupInstances(reserve, *shape, c.water, 5);
		EXPECT_EQ(reserve.Passes[c.pass].VertexCount, 15u) << &c - cases;
		EXPECT_EQ(reserve.Passes[c.pass].TriangleCount, 5u) << &c - cases;
		// Every lit instance is recorded for relighting, also when lit on the processor.
		EXPECT_EQ(reserve.Passes[c.pass].LitInstanceCount, c.kind.Lit ? 5u : 0u) << &c - cases;
	}
}

TEST(VegetationManager, ClipBlocksAreActiveOnlyWhileTheyHoldGroups)
{
	CVegetationManager manager(1000, 1000, 0, 50.f);
	// Asking for zero blend layers still gives one.
	EXPECT_EQ(manager.getBlendLayerCount(), 1u);
	// Freeing null is allowed for all three kinds; CGroupSetup's destructor depends on it for
	// groups.
	manager.freeClipBlock(nullptr);
	manager.freeSortBlock(nullptr);
	manager.freeGroup(nullptr);

	CVegetationClipBlock *clipBlock = manager.newClipBlock();
	CVegetationSortBlock *a = manager.newSortBlock(clipBlock, CVector::Null, 1.f);
	CVegetationSortBlock *b = manager.newSortBlock(clipBlock, CVector::Null, 1.f);
	// Sort blocks alone do not activate a clip block: it stays in the idle list until a group is
	// created in one of them.
	EXPECT_EQ(manager.getIdleClipBlocks().Root, clipBlock);
	EXPECT_TRUE(manager.getActiveClipBlocks().empty());
	CVegetationGroup *ga = manager.newGroup(a);
	CVegetationGroup *gb = manager.newGroup(b);
	EXPECT_EQ(manager.getActiveClipBlocks().Root, clipBlock);
	EXPECT_TRUE(manager.getIdleClipBlocks().empty());
	// The count covers the groups of both sort blocks, so freeing ga leaves one and the clip block
	// must stay active. Only freeing gb brings it to zero and moves the block back to the idle
	// list.
	EXPECT_EQ(clipBlock->_GroupCount, 2u);
	manager.freeGroup(ga);
	EXPECT_EQ(manager.getActiveClipBlocks().Root, clipBlock);
	manager.freeGroup(gb);
	EXPECT_TRUE(manager.getActiveClipBlocks().empty());
	EXPECT_EQ(manager.getIdleClipBlocks().Root, clipBlock);
	manager.freeSortBlock(a);
	manager.freeSortBlock(b);
	manager.freeClipBlock(clipBlock);
	EXPECT_TRUE(manager.getIdleClipBlocks().empty());
}

TEST(VegetationManager, WritesAnUnlitInstanceRelativeToItsBendCentre)
{
	CBoundManager bound;
	CVegetationManager &manager = bound.Manager;
	const auto shape = makeShape({});
	CGroupSetup setup(manager, {{shape.get(), 2}});
	CVegetationGroup *group = setup.Group;
	// The four floats after the colours are bend weight, bend phase, bend rate and blend distance.
	// The pair {7, 9} supplies the alpha of the primary and the secondary colour.
	manager.appendInstance(group, shape.get(), translation(CVector(10.f, 20.f, 0.f)), White, White, 0.5f, 0.25f, 0.55f,
	                       30.f, AboveSurface, {7, 9});
	manager.appendInstance(group, shape.get(), translation(CVector(12.f, 20.f, 0.f)), White, White, 0.5f, 0.f, 0.53f,
	                       30.f, AboveSurface, {7, 9});

	const CVegetationPass &pass = group->Passes[2];
	ASSERT_EQ(pass.NVertices, 6u);
	ASSERT_EQ(pass.TriangleCount, 2u);
	// The second argument picks the hard allocator (true) or the software one (false) of the pass.
	// Vertex ids have meaning only within the allocator that holds the pass.
	CVegetationVBAllocator &allocator = manager.selectAllocator(2, true);
	for (uint32 k = 0; k < 6; ++k)
		EXPECT_EQ(pass.TriangleIndices[k], pass.Vertices[pass.TriangleLocalIndices[k]]);

	// Vertex 2 of the first instance: (0, 0, 2) with bend weight 1 x 0.5.
	const uint32 top = pass.Vertices[2];
	// Positions are stored relative to the instance's place; the place itself, (10, 20), is found
	// in TexCoord2 as the bend centre.
	const float position[4] = {vertexValue<float>(allocator, top, CVertexBuffer::Position, 0),
	                           vertexValue<float>(allocator, top, CVertexBuffer::Position, 1),
	                           vertexValue<float>(allocator, top, CVertexBuffer::Position, 2),
	                           vertexValue<float>(allocator, top, CVertexBuffer::Position, 3)};
	EXPECT_EQ(CVector(position[0], position[1], position[2]), CVector(0.f, 0.f, 2.f));
	// The fourth component agrees with shape weight 1 x instance weight 0.5 x length 2 = 1.
	EXPECT_EQ(position[3], 1.f);
	EXPECT_EQ(vertexValue<float>(allocator, top, CVertexBuffer::TexCoord1, 0), 2.f);
	EXPECT_EQ(vertexValue<float>(allocator, top, CVertexBuffer::TexCoord1, 1), 0.25f);
	// Bend rates go to whole sixteenths.
	EXPECT_EQ(vertexValue<float>(allocator, top, CVertexBuffer::TexCoord1, 2), 0.5625f);
	// Vertex 5 is the top of the second instance (3 + 2). Its rate 0.53 x 16 = 8.48 goes to 8 / 16
	// = 0.5, while the first one's 0.55 x 16 = 8.8 goes to 9 / 16 = 0.5625.
	EXPECT_EQ(vertexValue<float>(allocator, pass.Vertices[5], CVertexBuffer::TexCoord1, 2), 0.5f);
	EXPECT_EQ(vertexValue<float>(allocator, top, CVertexBuffer::TexCoord2, 0), 10.f);
	EXPECT_EQ(vertexValue<float>(allocator, top, CVertexBuffer::TexCoord2, 1), 20.f);

	// Unlit: diffuse and ambient of the sun add up, 255 x 150 >> 8 + 255 x 64 >> 8; the back colour stays unwritten.
	EXPECT_EQ(vertexColor(allocator, top, CVertexBuffer::PrimaryColor), CRGBA(212, 212, 212, 7));
	EXPECT_EQ(vertexColor(allocator, top, CVertexBuffer::SecondaryColor), CRGBA(0, 0, 0, 0));

	// The clip block bounds every vertex.
	EXPECT_FALSE(setup.ClipBlock->_BoxEmpty);
	// The box is in world space: the shape spans x 0 to 1 and z 0 to 2, so instances at x = 10 and
	// x = 12 cover x 10 to 13, with y flat at 20.
	EXPECT_EQ(setup.ClipBlock->_Box.getMin(), CVector(10.f, 20.f, 0.f));
	EXPECT_EQ(setup.ClipBlock->_Box.getMax(), CVector(13.f, 20.f, 2.f));
	// The sphere's radius is half the diagonal of the box: (3, 0, 2) / 2 = (1.5, 0, 1), about
	// 1.80.
	EXPECT_FLOAT_EQ(setup.ClipBlock->_SphereRadius, CVector(1.5f, 0.f, 1.f).norm());

	// Freed here and not left to the destructor, so that the allocator's count can be checked
	// while the manager still exists.
	setup.freeGroup();
	EXPECT_EQ(allocator.usedVertexCount(), 0u);
}

TEST(VegetationManager, AFullHardAllocatorSendsThePassToTheSoftwareOne)
{
	// The hard allocator has room for 4 vertices: the first instance takes 3, and the second one
	// no longer fits in the 1 that is left.
	CBoundManager bound(4);
	CVegetationManager &manager = bound.Manager;
	const auto shape = makeShape({});
	CGroupSetup setup(manager, {{shape.get(), 2}});
	manager.appendInstance(setup.Group, shape.get(), translation(CVector(1.f, 0.f, 0.f)), White, White, 0.f, 0.f, 1.f,
	                       10.f, AboveSurface, {});
	EXPECT_TRUE(setup.Group->Passes[2].UsesHardBuffer);
	manager.appendInstance(setup.Group, shape.get(), translation(CVector(2.f, 0.f, 0.f)), White, White, 0.f, 0.f, 1.f,
	                       10.f, AboveSurface, {});
	const CVegetationPass &pass = setup.Group->Passes[2];
	EXPECT_FALSE(pass.UsesHardBuffer);
	// A pass is never split between the two memories here: the first instance's 3 vertices moved
	// too, which leaves the hard allocator empty and 3 + 3 = 6 vertices in the software one.
	EXPECT_EQ(manager.selectAllocator(2, true).usedVertexCount(), 0u);
	CVegetationVBAllocator &soft = manager.selectAllocator(2, false);
	EXPECT_EQ(soft.usedVertexCount(), 6u);
	// The moved instance kept its vertices, and the triangles name the new ids.
	for (uint32 k = 0; k < 6; ++k)
		EXPECT_EQ(pass.TriangleIndices[k], pass.Vertices[pass.TriangleLocalIndices[k]]);
	// The bend centre's x tells the instances apart: 1 for the moved one, whose vertices stay at 0
	// to 2, and 2 for the one that caused the move, at 3 to 5.
	EXPECT_EQ(vertexValue<float>(soft, pass.Vertices[0], CVertexBuffer::TexCoord2, 0), 1.f);
	EXPECT_EQ(vertexValue<float>(soft, pass.Vertices[3], CVertexBuffer::TexCoord2, 0), 2.f);
	setup.freeGroup();
	EXPECT_EQ(soft.usedVertexCount(), 0u);
}

TEST(VegetationManager, AFullHardAllocatorMovesTheBlendedPassOfTheWholeSortBlock)
{
	CBoundManager bound(4);
	CVegetationManager &manager = bound.Manager;
	const auto shape = makeShape({.TwoSided = true, .Alpha = true});
	CGroupSetup first(manager, {{shape.get(), 1}});
	// Shares first's sort block. The reserve counts the shape above water while the append below
	// places it under water; both map to pass 4, so the reserved room still matches.
	CGroupSetup second(manager, {{shape.get(), 1}}, AboveSurface, first.SortBlock);
	manager.appendInstance(first.Group, shape.get(), CMatrix(), White, White, 0.f, 0.f, 1.f, 10.f, AboveSurface, {});
	manager.appendInstance(second.Group, shape.get(), CMatrix(), White, White, 0.f, 0.f, 1.f, 10.f, BelowSurface, {});
	EXPECT_FALSE(first.SortBlock->ZSortHardMode);
	// The overflow came from the second group, yet the first group's pass moved as well: the
	// blended triangles of a sort block are drawn together, so they must share one vertex buffer.
	EXPECT_FALSE(first.Group->Passes[4].UsesHardBuffer);
	EXPECT_FALSE(second.Group->Passes[4].UsesHardBuffer);
	EXPECT_EQ(manager.selectAllocator(4, false).usedVertexCount(), 6u);
	// One instance under water marks the whole sort block, even though the other group lies above
	// the surface.
	EXPECT_TRUE(first.SortBlock->_Submerged);
	// Appending blended triangles leaves the block's sorted order out of date until it is rebuilt.
	EXPECT_TRUE(first.SortBlock->_NeedsRebuild);
	// Each triangle's key is its centre along each quadrant direction: (1/3, 0, 2/3) from the sort block's centre.
	for (uint q = 0; q < KV3D_VEGETABLE_NUM_QUADRANT; ++q)
		EXPECT_FLOAT_EQ(first.Group->_QuadrantOrderStart[q][0],
		                CVector(1.f / 3.f, 0.f, 2.f / 3.f) * CVegetationManager::QuadrantDirections[q]);
	first.freeGroup();
	second.freeGroup();
}

TEST(VegetationManager, LightsProcessorLitVerticesAndRelightsThemWhenTheSunTurns)
{
	CBoundManager bound;
	CVegetationManager &manager = bound.Manager;
	// The shape's normals point along -y; a sun travelling along +y lights their front.
	manager.setSunLight(CRGBA(64, 64, 64, 255), CRGBA(150, 150, 150, 255), CVector(0.f, 1.f, 0.f));
	// Both shapes are lit on the processor, so they go to the unlit passes: the two-sided one to
	// 3, the one-sided one to 2.
	const auto twoSided = makeShape({.Lit = true, .TwoSided = true, .Precomputed = true});
	const auto oneSided = makeShape({.Lit = true, .Precomputed = true});
	CGroupSetup setup(manager, {{twoSided.get(), 1}, {oneSided.get(), 1}});
	manager.appendInstance(setup.Group, twoSided.get(), CMatrix(), White, White, 0.f, 0.f, 1.f, 10.f, AboveSurface,
	                       {3, 4});
	manager.appendInstance(setup.Group, oneSided.get(), CMatrix(), White, White, 0.f, 0.f, 1.f, 10.f, AboveSurface,
	                       {3, 4});
	CVegetationVBAllocator &allocator = manager.selectAllocator(3, true);
	const uint32 v3 = setup.Group->Passes[3].Vertices[0];
	const uint32 v2 = setup.Group->Passes[2].Vertices[0];
	// Front: 149 (diffuse) + 63 (ambient); back: ambient only.
	EXPECT_EQ(vertexColor(allocator, v3, CVertexBuffer::PrimaryColor), CRGBA(212, 212, 212, 3));
	// Lighting replaces only red, green and blue; the alpha 4 given at the append is kept, here
	// and after the relighting below.
	EXPECT_EQ(vertexColor(allocator, v3, CVertexBuffer::SecondaryColor), CRGBA(63, 63, 63, 4));
	EXPECT_EQ(vertexColor(allocator, v2, CVertexBuffer::PrimaryColor), CRGBA(212, 212, 212, 3));
	// A one-sided shape has no back colour to write, so this stays zero after the refresh too.
	EXPECT_EQ(vertexColor(allocator, v2, CVertexBuffer::SecondaryColor), CRGBA(0, 0, 0, 0));
	EXPECT_EQ(manager.getLitVertexCount(), 6u);

	// The sun turns round: one full refresh of the ring swaps the faces.
	manager.setSunLight(CRGBA(64, 64, 64, 255), CRGBA(150, 150, 150, 255), CVector(0.f, -1.f, 0.f));
	// At rate 1 the budget gains the full count of lit vertices per second.
	CVegetationManagerProbe::lightingRate(manager) = 1.f;
	// The first refresh only has a starting time and no elapsed time, so it earns no budget and
	// the colours still show the old sun. One second later the budget is 1 x 6 = 6 vertices,
	// enough for both instances.
	manager.setLightingClock(5.0);
	manager.refreshLighting();
	EXPECT_EQ(vertexColor(allocator, v3, CVertexBuffer::PrimaryColor), CRGBA(212, 212, 212, 3));
	manager.setLightingClock(6.0);
	manager.refreshLighting();
	EXPECT_EQ(vertexColor(allocator, v3, CVertexBuffer::PrimaryColor), CRGBA(63, 63, 63, 3));
	EXPECT_EQ(vertexColor(allocator, v3, CVertexBuffer::SecondaryColor), CRGBA(212, 212, 212, 4));
	EXPECT_EQ(vertexColor(allocator, v2, CVertexBuffer::PrimaryColor), CRGBA(63, 63, 63, 3));
	EXPECT_EQ(vertexColor(allocator, v2, CVertexBuffer::SecondaryColor), CRGBA(0, 0, 0, 0));
	EXPECT_LE(CVegetationManagerProbe::lightingBudget(manager), 0.f);

	setup.freeGroup();
	EXPECT_EQ(manager.getLitVertexCount(), 0u);
	EXPECT_EQ(CVegetationManagerProbe::ringRoot(manager), nullptr);
}

TEST(VegetationManager, AFreedGroupLeavesTheLightingRingAndTheRefreshGoesOnFromItsSuccessor)
{
	CBoundManager bound;
	CVegetationManager &manager = bound.Manager;
	const auto shape = makeShape({.Lit = true});
	// Each later group is linked just before the first: the ring runs a, b, c.
	CGroupSetup a(manager, {{shape.get(), 1}}), b(manager, {{shape.get(), 1}}), c(manager, {{shape.get(), 1}});
	for (CGroupSetup *setup : {&a, &b, &c})
		manager.appendInstance(setup->Group, shape.get(), CMatrix(), White, White, 0.f, 0.f, 1.f, 10.f, AboveSurface,
		                       {0, 0});
	ASSERT_EQ(CVegetationManagerProbe::ringRoot(manager), a.Group);
	// The links form a closed circle, so a refresh can go round without a special case for the
	// last group.
	EXPECT_EQ(a.Group->_ULNext, b.Group);
	EXPECT_EQ(b.Group->_ULNext, c.Group);
	EXPECT_EQ(c.Group->_ULNext, a.Group);
	EXPECT_EQ(manager.getLitVertexCount(), 9u);

	// A budget of one vertex relights a's instance (3 vertices) and stops inside a, after its first instance.
	manager.setLightingClock(1.0);
	// Set directly, since this first refresh earns nothing from the clock. An instance is relit as
	// a whole, so a budget of 1 still pays for 3 vertices.
	CVegetationManagerProbe::lightingBudget(manager) = 1.f;
	manager.refreshLighting();
	// The ring stays at a although its only instance is done; going on to b is left to a later
	// refresh.
	EXPECT_EQ(CVegetationManagerProbe::ringRoot(manager), a.Group);
	EXPECT_EQ(CVegetationManagerProbe::ringPosition(manager), (std::pair<uint32, uint32>{0, 1}));

	// Freeing the current group hands the refresh to its successor from the start.
	a.freeGroup();
	// The ring must not keep pointing at freed memory, and the position is reset because it
	// counted within a, not b. The lit count drops by a's 3 vertices, and c now links to b to
	// close the circle.
	EXPECT_EQ(CVegetationManagerProbe::ringRoot(manager), b.Group);
	EXPECT_EQ(CVegetationManagerProbe::ringPosition(manager), (std::pair<uint32, uint32>{0, 0}));
	EXPECT_EQ(manager.getLitVertexCount(), 6u);
	EXPECT_EQ(c.Group->_ULNext, b.Group);
	c.freeGroup();
	EXPECT_EQ(CVegetationManagerProbe::ringRoot(manager), b.Group);
	// The last group left links to itself; freeing it must clear the root.
	EXPECT_EQ(b.Group->_ULNext, b.Group);
	b.freeGroup();
	EXPECT_EQ(CVegetationManagerProbe::ringRoot(manager), nullptr);
	EXPECT_EQ(manager.getLitVertexCount(), 0u);
}

TEST(VegetationManager, TheLightingBudgetGrowsWithTimeUpToEveryLitVertex)
{
	CVegetationManager manager(1000, 1000, 1, 50.f);
	// The count is set without any group, so nothing is relit and nothing spends the budget: the
	// values show only its growth.
	CVegetationManagerProbe::litVertices(manager) = 1000;
	CVegetationManagerProbe::lightingRate(manager) = 0.5f;
	// Each second adds 0.5 x 1000 = 500: nothing at the first refresh, then 500, then 1000. The
	// cap at the lit vertex count holds it there, so a long pause cannot save up more than one
	// full round.
	const float expected[] = {0.f, 500.f, 1000.f, 1000.f};
	for (uint i = 0; i < 4; ++i)
	{
		manager.setLightingClock(double(i));
		manager.refreshLighting();
		EXPECT_EQ(CVegetationManagerProbe::lightingBudget(manager), expected[i]) << i;
	}
	// Puts the count back to match a manager without groups before it is destroyed.
	CVegetationManagerProbe::litVertices(manager) = 0;
}

TEST(VegetationManager, PointLightsAddTheirColourOnTheSideTheyLight)
{
	CVegetationPointLights lights;
	lights.LightCount = 1;
	lights.LightDirections[0] = CVector(0.f, 1.f, 0.f);
	// Point light colours are passed beside the lights, by the same index; LightCount is 1, so the
	// second entry stays at its default.
	const CRGBA pointColors[2] = {CRGBA(100, 50, 0, 255), CRGBA()};
	CRGBA primary, secondary;
	// The normal faces the light (along -y): the front gets the light and the sun at 45 degrees.
	const CVector sun = CVector(0.f, 1.f, -1.f).normalized();
	// The diffuse alpha 11 goes to the primary colour and the ambient alpha 22 to the secondary
	// one; the light sums leave both alone.
	CVegetationManager::lightVertex(CVector(0.f, -1.f, 0.f), true, sun, CRGBA(200, 200, 200, 11), CRGBA(10, 20, 30, 22),
	                                lights, pointColors, primary, secondary);
	// int(0.7071 x 256) = 181 when rounded to nearest: 200 x 181 >> 8 = 141.
	EXPECT_EQ(primary, CRGBA(141 + 10 + 100, 141 + 20 + 50, 141 + 30 + 0, 11));
	// Sun and point light both reach the front, so the back is left with the ambient colour.
	EXPECT_EQ(secondary, CRGBA(10, 20, 30, 22));
	// The normal is turned round, so the lights now reach the back. The best-side variant gives
	// both faces the colour of the better lit side, 141 + 10 + 100 = 251 in red, while each keeps
	// its own alpha.
	CVegetationManager::lightVertexBestSide(CVector(0.f, 1.f, 0.f), true, sun, CRGBA(200, 200, 200, 11),
	                                        CRGBA(10, 20, 30, 22), lights, pointColors, primary, secondary);
	EXPECT_EQ(primary, CRGBA(251, 211, 171, 11));
	EXPECT_EQ(secondary, CRGBA(251, 211, 171, 22));
}

} // namespace
} // namespace KVTEST
