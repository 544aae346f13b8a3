#include "kiv/3d/driver/vertex_program.h"
#include "kiv/3d/scene/obs_bases.h"
#include "kiv/3d/vegetation/vegetable_blend_layer_model.h"
#include "kiv/3d/vegetation/vegetation_manager.h"

#include "tests/3d/landscape/vertex_program_runner.h"
#include "tests/3d/scene/scene_fixture.h"
#include "tests/3d/vegetation/vegetation_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>

namespace KVTEST
{
namespace
{

const CRGBAFloat White(1.f, 1.f, 1.f, 1.f);

/// Vegetation in its own clip block and sort block at `at`: count instances of shape, each one translated by the
/// next of offsets.
struct CPlacedGroup
{
	CPlacedGroup(CVegetationManager &manager, const CVegetableGeometry &shape, const CVector &at,
	             const std::vector<CVector> &offsets, TVegetationWater water = AboveSurface, float bendWeight = 0.f,
	             float bendPhase = 0.f)
	    : Manager(manager)
	{
		ClipBlock = manager.newClipBlock();
		SortBlock = manager.newSortBlock(ClipBlock, at, 1.f);
		Group = manager.newGroup(SortBlock);
		CVegetationGroupReserve reserve;
		manager.countGroupInstances(reserve, shape, water, uint(offsets.size()));
		manager.allocateGroupArrays(Group, reserve);
		for (const CVector &offset : offsets)
		{
			CMatrix m;
			m.setTranslation(at + offset);
			manager.appendInstance(Group, const_cast<CVegetableGeometry *>(&shape), m, White, White, bendWeight,
			                       bendPhase, 1.f, 10.f, water, {});
		}
		SortBlock->rebuildOrder(manager);
	}
	~CPlacedGroup()
	{
		Manager.freeGroup(Group);
		Manager.freeSortBlock(SortBlock);
		Manager.freeClipBlock(ClipBlock);
	}
	CPlacedGroup(const CPlacedGroup &) = delete;
	CPlacedGroup &operator=(const CPlacedGroup &) = delete;

	CVegetationManager &Manager;
	CVegetationClipBlock *ClipBlock = nullptr;
	CVegetationSortBlock *SortBlock = nullptr;
	CVegetationGroup *Group = nullptr;
};

/// What the card computes for vertex id of a recorded draw: the draw's program run on the vertex as the driver
/// would feed it (colours as 0..1, missing components (0, 0, 0, 1)) with the draw's constants, the projection taken
/// as the identity so that the clip position is the position relative to the eye.
CVertexProgramRunner runOnVertex(const CRecordingDriver::CDraw &draw, uint32 id)
{
	// The lit layout has three-float positions and bend values; the unlit one four.
	const uint n = (draw.VertexFormat & CVertexBuffer::NormalFlag) ? 3 : 4;
	const auto value = [&](uint8 v, uint count)
	{
		CVertexProgramRunner::Vec4 r{0.f, 0.f, 0.f, 1.f};
		std::memcpy(r.data(), draw.Vertices.data() + size_t(id) * draw.VertexSize + draw.ValueOffsets[v],
		            count * sizeof(float));
		return r;
	};
	const auto colour = [&](uint8 v)
	{
		const CRGBA col = draw.color(id, v);
		return CVertexProgramRunner::Vec4{col.R / 255.f, col.G / 255.f, col.B / 255.f, col.A / 255.f};
	};
	CVertexProgramRunner vp;
	vp.Inputs[0] = value(CVertexBuffer::Position, n);
	if (n == 3)
		vp.Inputs[2] = value(CVertexBuffer::Normal, 3);
	vp.Inputs[3] = colour(CVertexBuffer::PrimaryColor);
	vp.Inputs[4] = colour(CVertexBuffer::SecondaryColor);
	vp.Inputs[8] = value(CVertexBuffer::TexCoord0, 2);
	vp.Inputs[9] = value(CVertexBuffer::TexCoord1, n);
	vp.Inputs[10] = value(CVertexBuffer::TexCoord2, 3);
	for (const auto &[index, constant] : draw.Constants)
		vp.Constants[int(index)] = constant;
	for (int i = 0; i < 4; ++i)
	{
		vp.Constants[i] = {0.f, 0.f, 0.f, 0.f};
		vp.Constants[i][size_t(i)] = 1.f;
	}
	EXPECT_TRUE(draw.Program && vp.run(draw.Program->getProgram())) << vp.Error;
	return vp;
}

class VegetationRender : public SceneFixture
{
protected:
	/// The scene keeps buffers of its own on its driver until it is released, after the test's body.
	CRecordingDriver SceneDriver;

	static CVector layerPosition(const CVegetableBlendLayerModel *model)
	{
		return model->_HrcObserver->WorldMatrix.getPos();
	}
};

TEST_F(VegetationRender, DrawsTheOpaquePassesOfVisibleClipBlocksWithTheWindOfTheClock)
{
	CBoundManager bound(16000, 16000, 1, 50.f);
	CVegetationManager &manager = bound.Manager;
	manager.createBlendLayerModels(&Scene);
	const auto unlit = makeShape({});
	const auto lit = makeShape({.Lit = true});
	CPlacedGroup ahead(manager, *unlit, CVector(0.f, 10.f, 0.f), {CVector::Null});
	CPlacedGroup aheadLit(manager, *lit, CVector(2.f, 10.f, 0.f), {CVector::Null, CVector(1.f, 0.f, 0.f)});
	CPlacedGroup behind(manager, *unlit, CVector(0.f, -10.f, 0.f), {CVector::Null});
	manager.unlockAllocators();

	CRecordingDriver &driver = bound.Driver;
	driver.setFogOn(true);
	manager.setWindClock(20.5);
	// Only what lies at y > 0 (plus the radius) is in view.
	const std::vector<CPlane> pyramid = {CPlane(0.f, -1.f, 0.f, 0.f)};
	manager.renderVegetation(CVector(0.f, 0.f, 1.f), CVector(0.f, 1.f, 0.f), pyramid, nullptr, &driver);

	// The lit pass first, then the unlit one; the block behind the eye is culled.
	ASSERT_EQ(driver.Draws.size(), 2u);
	EXPECT_EQ(driver.Draws[0].Program, manager.getVertexProgram(0));
	EXPECT_EQ(driver.Draws[0].Triangles.size(), 6u);
	EXPECT_EQ(driver.Draws[1].Program, manager.getVertexProgram(2));
	const CVegetationPass &pass = ahead.Group->Passes[2];
	EXPECT_EQ(driver.Draws[1].Triangles,
	          std::vector<uint32>(pass.TriangleIndices.begin(), pass.TriangleIndices.begin() + 3));
	EXPECT_TRUE(driver.Draws[1].FromHardBuffer);
	EXPECT_EQ(manager.getRenderedFaceCount(), 3u);
	EXPECT_TRUE(driver.isFogOn());

	const CMaterial &material = driver.Draws[1].Material;
	EXPECT_FALSE(material.getFlags() & IDRV_MAT_BLENDING);
	EXPECT_TRUE(material.getFlags() & IDRV_MAT_DEPTH_WRITE);
	EXPECT_FALSE(material.getFlags() & IDRV_MAT_TWO_SIDED);
	EXPECT_EQ(material.getAlphaTestThreshold(), 0.5f);

	// The phase wraps every 16 seconds at rate 1; the table is a raised cosine along the wind (1, 0, 0).
	const auto &c = driver.Constants;
	EXPECT_EQ(c.at(17), (std::array<float, 4>{4.5f, 1.f, 0.5f, 0.f}));
	EXPECT_EQ(c.at(10), (std::array<float, 4>{0.f, 0.f, 1.f, 0.f}));
	EXPECT_EQ(c.at(16), (std::array<float, 4>{0.f, 1.f, 0.f, 1.f}));
	for (uint i = 0; i < 64; ++i)
	{
		const auto bend = [](uint k)
		{ return float(std::cos(2.0 * std::numbers::pi * double((k + 32) % 64) / 64.0)) + 1.f; };
		EXPECT_NEAR(c.at(32 + i)[0], bend(i), 1e-6f) << i;
		EXPECT_EQ(c.at(32 + i)[1], 0.f) << i;
		EXPECT_NEAR(c.at(32 + i)[2], bend((i + 1) % 64) - bend(i), 1e-6f) << i;
	}
	manager.lockAllocators();
}

TEST_F(VegetationRender, BlendedSortBlocksGoBackToFrontIntoTheLayerOfTheirDistance)
{
	CBoundManager bound(16000, 16000, 2, 20.f);
	CVegetationManager &manager = bound.Manager;
	manager.createBlendLayerModels(&Scene);
	const auto blended = makeShape({.TwoSided = true, .Alpha = true});
	CPlacedGroup near(manager, *blended, CVector(0.f, 5.f, 0.f), {CVector::Null});
	CPlacedGroup far(manager, *blended, CVector(0.f, 15.f, 0.f), {CVector::Null});
	CPlacedGroup behind(manager, *blended, CVector(-3.f, -5.f, 0.f), {CVector::Null});
	CPlacedGroup wet(manager, *blended, CVector(0.f, 8.f, 0.f), {CVector::Null}, BelowSurface);
	manager.unlockAllocators();

	CRecordingDriver &driver = bound.Driver;
	manager.renderVegetation(CVector::Null, CVector(0.f, 1.f, 0.f), {}, nullptr, &driver);
	EXPECT_TRUE(driver.Draws.empty());
	CVegetableBlendLayerModel *layer0 = manager.getBlendLayerModel(0, false);
	CVegetableBlendLayerModel *layer1 = manager.getBlendLayerModel(1, false);
	CVegetableBlendLayerModel *wet0 = manager.getBlendLayerModel(0, true);
	EXPECT_EQ(layer0->_ZSortBlocks, (std::vector<CVegetationSortBlock *>{near.SortBlock, behind.SortBlock}));
	EXPECT_EQ(layer1->_ZSortBlocks, (std::vector<CVegetationSortBlock *>{far.SortBlock}));
	EXPECT_EQ(wet0->_ZSortBlocks, (std::vector<CVegetationSortBlock *>{wet.SortBlock}));
	EXPECT_TRUE(manager.getBlendLayerModel(1, true)->_ZSortBlocks.empty());
	EXPECT_EQ(wet0->getOrderingLayer(), 2);
	EXPECT_EQ(layerPosition(layer1), CVector(0.f, 10.f, 0.f));
	EXPECT_EQ(layerPosition(wet0), CVector::Null);
	// Behind the eye the distance is negative and the view picks the quadrant: the front (0, 1, 0) is quadrant 0.
	EXPECT_LT(behind.SortBlock->_EyeDistance, 0.f);
	EXPECT_EQ(behind.SortBlock->_ViewQuadrant, 0u);
	EXPECT_EQ(manager.getRenderedFaceCount(), 0u);

	const CMaterial &material = manager.getMaterial();
	EXPECT_TRUE(material.getFlags() & IDRV_MAT_BLENDING);
	EXPECT_FALSE(material.getFlags() & IDRV_MAT_DEPTH_WRITE);
	EXPECT_TRUE(material.getFlags() & IDRV_MAT_TWO_SIDED);
	EXPECT_EQ(material.getAlphaTestThreshold(), 0.1f);

	layer0->render(&driver);
	ASSERT_EQ(driver.Draws.size(), 2u);
	EXPECT_EQ(driver.Draws[0].Program, manager.getVertexProgram(4));
	const auto drawn = [](const CVegetationSortBlock *block)
	{
		return std::vector<uint32>(block->_QuadrantTriangles[block->_ViewQuadrant],
		                           block->_QuadrantTriangles[block->_ViewQuadrant] + 3);
	};
	EXPECT_EQ(driver.Draws[0].Triangles, drawn(near.SortBlock));
	EXPECT_EQ(driver.Draws[1].Triangles, drawn(behind.SortBlock));
	EXPECT_EQ(manager.getRenderedFaceCount(), 2u);
	// The list was emptied: a second render in the frame draws nothing, and a layer given no block sets nothing up.
	const size_t setups = driver.MaterialSetups.size();
	layer0->render(&driver);
	manager.getBlendLayerModel(1, true)->render(&driver);
	EXPECT_EQ(driver.Draws.size(), 2u);
	EXPECT_EQ(driver.MaterialSetups.size(), setups);
	EXPECT_EQ(manager.getRenderedFaceCount(), 2u);
	manager.lockAllocators();
}

TEST_F(VegetationRender, ASortBlockLayerIsItsDistanceOverTheLayerDistanceTimesTheCountTimes256)
{
	// Two layers over 14 m. At 0x1.bf1ffep+2 m the quotient, left to right in floats, is 0.49902341, then 0.99804682,
	// then 255.499985, which rounds to 255: layer 0. Scaled by 512 / 14 = 36.5714302 instead it would be 255.5 and
	// round to 256. At 7 m it is exactly 256: layer 1.
	CBoundManager bound(16000, 16000, 2, 14.f);
	CVegetationManager &manager = bound.Manager;
	manager.createBlendLayerModels(&Scene);
	const auto blended = makeShape({.TwoSided = true, .Alpha = true});
	CPlacedGroup below(manager, *blended, CVector(0.f, 0x1.bf1ffep+2f, 0.f), {CVector::Null});
	CPlacedGroup at(manager, *blended, CVector(0.f, 7.f, 0.f), {CVector::Null});
	manager.unlockAllocators();
	manager.renderVegetation(CVector::Null, CVector(0.f, 1.f, 0.f), {}, nullptr, &bound.Driver);
	ASSERT_EQ(below.SortBlock->_EyeDistance, 0x1.bf1ffep+2f);
	EXPECT_EQ(manager.getBlendLayerModel(0, false)->_ZSortBlocks,
	          (std::vector<CVegetationSortBlock *>{below.SortBlock}));
	EXPECT_EQ(manager.getBlendLayerModel(1, false)->_ZSortBlocks, (std::vector<CVegetationSortBlock *>{at.SortBlock}));
	manager.lockAllocators();
}

TEST_F(VegetationRender, TheSceneDrawsTheFartherLayerFirst)
{
	CVegetationManager manager(16000, 16000, 2, 20.f);
	manager.bindDriver(&SceneDriver);
	manager.lockAllocators();
	manager.createBlendLayerModels(&Scene);
	const auto blended = makeShape({.TwoSided = true, .Alpha = true});
	CPlacedGroup near(manager, *blended, CVector(0.f, 5.f, 0.f), {CVector::Null});
	CPlacedGroup far(manager, *blended, CVector(0.f, 15.f, 0.f), {CVector::Null});
	manager.unlockAllocators();
	Scene.setDriver(&SceneDriver);
	manager.renderVegetation(CVector::Null, CVector(0.f, 1.f, 0.f), {}, nullptr, &SceneDriver);
	frame();
	const auto drawn = [](const CVegetationSortBlock *block)
	{ return std::vector<uint32>(block->_QuadrantTriangles[0], block->_QuadrantTriangles[0] + 3); };
	ASSERT_EQ(SceneDriver.Draws.size(), 2u);
	EXPECT_EQ(SceneDriver.Draws[0].Triangles, drawn(far.SortBlock));
	EXPECT_EQ(SceneDriver.Draws[1].Triangles, drawn(near.SortBlock));
	// Drawn once: the next frame has no block until the manager hands some out again.
	frame();
	EXPECT_EQ(SceneDriver.Draws.size(), 2u);
	manager.lockAllocators();
}

TEST_F(VegetationRender, ABlendLayerSwitchesBuffersOnlyWhereTheBlocksChangeMemory)
{
	// Room for one instance in the hard buffer: the second and third sort blocks go to the software one.
	CBoundManager bound(4, 16000, 1, 100.f);
	CVegetationManager &manager = bound.Manager;
	manager.createBlendLayerModels(&Scene);
	const auto blended = makeShape({.TwoSided = true, .Alpha = true});
	CPlacedGroup middle(manager, *blended, CVector(0.f, 20.f, 0.f), {CVector::Null});
	CPlacedGroup farthest(manager, *blended, CVector(0.f, 30.f, 0.f), {CVector::Null});
	CPlacedGroup nearest(manager, *blended, CVector(0.f, 10.f, 0.f), {CVector::Null});
	ASSERT_TRUE(middle.SortBlock->ZSortHardMode);
	ASSERT_FALSE(farthest.SortBlock->ZSortHardMode);
	manager.unlockAllocators();

	CRecordingDriver &driver = bound.Driver;
	manager.renderVegetation(CVector::Null, CVector(0.f, 1.f, 0.f), {}, nullptr, &driver);
	const uint32 activationsBefore = driver.ActivateVertexBufferCount;
	manager.getBlendLayerModel(0, false)->render(&driver);
	ASSERT_EQ(driver.Draws.size(), 3u);
	EXPECT_FALSE(driver.Draws[0].FromHardBuffer);
	EXPECT_TRUE(driver.Draws[1].FromHardBuffer);
	EXPECT_FALSE(driver.Draws[2].FromHardBuffer);
	EXPECT_EQ(driver.ActivateVertexBufferCount - activationsBefore, 2u);
	manager.lockAllocators();
}

TEST_F(VegetationRender, EveryQuadrantOrderDrawsTheFarthestTrianglesFirst)
{
	CBoundManager bound;
	CVegetationManager &manager = bound.Manager;
	const auto blended = makeShape({.TwoSided = true, .Alpha = true});
	const std::vector<CVector> offsets = {CVector(-1.5f, 0.5f, 0.f), CVector(0.7f, -1.2f, 0.f),
	                                      CVector(1.1f, 1.3f, 0.f), CVector(-0.4f, -0.9f, 0.f),
	                                      CVector(0.2f, 0.1f, 0.f)};
	CPlacedGroup tile(manager, *blended, CVector(50.f, 50.f, 0.f), offsets);
	ASSERT_EQ(tile.SortBlock->_NTriangles, 5u);
	EXPECT_FALSE(tile.SortBlock->_NeedsRebuild);
	CVegetationVBAllocator &allocator = manager.selectAllocator(4, true);
	// The bend centre of a vertex is its instance's place.
	const auto placeOf = [&](uint32 id)
	{
		return CVector(vertexValue<float>(allocator, id, CVertexBuffer::TexCoord2, 0),
		               vertexValue<float>(allocator, id, CVertexBuffer::TexCoord2, 1), 0.f);
	};
	for (uint q = 0; q < KV3D_VEGETABLE_NUM_QUADRANT; ++q)
	{
		const CVector direction = CVegetationManager::QuadrantDirections[q];
		std::map<uint32, int> seen;
		float previous = 1e30f;
		for (uint32 t = 0; t < 5; ++t)
		{
			const uint32 *triangle = tile.SortBlock->_QuadrantTriangles[q] + t * 3;
			++seen[triangle[0]];
			const float along = placeOf(triangle[0]) * direction;
			EXPECT_LE(along, previous) << q << " " << t;
			previous = along;
		}
		EXPECT_EQ(seen.size(), 5u) << q;
	}
}

TEST_F(VegetationRender, TheBlendedProgramBendsWithTheWindTableAndFadesOverTheLastTenMetres)
{
	// One blended instance at (0, 5, 0) with bend weight 1, bend phase 0.5 and blend distance 10, the eye at the
	// origin. With the wind at rest (phase 0, strength 1, floor 0, along x) the phase 0.5 reads entry 32 of the
	// table, cos 0 + 1 = 2 along x, with nothing to lerp.
	CBoundManager bound(16000, 16000, 1, 20.f);
	CVegetationManager &manager = bound.Manager;
	manager.createBlendLayerModels(&Scene);
	const auto blended = makeShape({.TwoSided = true, .Alpha = true});
	CPlacedGroup placed(manager, *blended, CVector(0.f, 5.f, 0.f), {CVector::Null}, AboveSurface, 1.f, 0.5f);
	const CVegetationGroup *group = placed.Group;
	manager.unlockAllocators();

	CRecordingDriver &driver = bound.Driver;
	manager.renderVegetation(CVector::Null, CVector(0.f, 1.f, 0.f), {}, nullptr, &driver);
	manager.getBlendLayerModel(0, false)->render(&driver);
	ASSERT_EQ(driver.Draws.size(), 1u);
	const CRecordingDriver::CDraw &draw = driver.Draws[0];

	// The bottom corners do not bend (no length above the centre, bend weight 0 at the foot); the top one,
	// (0, 0, 2) moved by 2 x its bend amount 2 along x, is brought back to its length 2: (4, 0, 2) x 2 / sqrt 20.
	const float k = 2.f / std::sqrt(20.f);
	const struct
	{
		uint32 vertex;
		CVector position;
	} cases[] = {{0, CVector(0.f, 5.f, 0.f)}, {1, CVector(1.f, 5.f, 0.f)}, {2, CVector(4.f * k, 5.f, 2.f * k)}};
	for (const auto &c : cases)
	{
		CVertexProgramRunner vp = runOnVertex(draw, group->Passes[4].Vertices[c.vertex]);
		const CVertexProgramRunner::Vec4 &hpos = vp.Outputs["HPOS"];
		EXPECT_NEAR(hpos[0], c.position.x, 1e-5f) << c.vertex;
		EXPECT_NEAR(hpos[1], c.position.y, 1e-5f) << c.vertex;
		EXPECT_NEAR(hpos[2], c.position.z, 1e-5f) << c.vertex;
		EXPECT_NEAR(hpos[3], 1.f, 1e-6f) << c.vertex;
		// Alpha (blend distance - distance) / 10 on both faces.
		const float alpha = (10.f - c.position.norm()) / 10.f;
		EXPECT_NEAR(vp.Outputs["COL0"][3], alpha, 1e-5f) << c.vertex;
		EXPECT_NEAR(vp.Outputs["BFC0"][3], alpha, 1e-5f) << c.vertex;
		EXPECT_EQ(vp.Outputs["TEX1"][0], float(c.vertex)) << c.vertex;
	}

	manager.lockAllocators();
}

TEST_F(VegetationRender, TheLitProgramsLightTheFrontByTheSunAndTheBackByAmbientAlone)
{
	// Lit shapes at (0, 5, 0), one-sided (pass 0) and two-sided (pass 1), without bend. Their normal (0, -1, 0)
	// meets the default sun (0, 1, -1) / sqrt 2 at -1 / sqrt 2: front = 149 / 255 / sqrt 2 + 63 / 255, back 63 / 255
	// (white instances times the default diffuse 150 and ambient 64).
	CBoundManager bound(16000, 16000, 1, 20.f);
	CVegetationManager &manager = bound.Manager;
	manager.createBlendLayerModels(&Scene);
	const auto oneSided = makeShape({.Lit = true});
	const auto twoSided = makeShape({.Lit = true, .TwoSided = true});
	CPlacedGroup a(manager, *oneSided, CVector(0.f, 5.f, 0.f), {CVector::Null});
	CPlacedGroup b(manager, *twoSided, CVector(0.f, 5.f, 0.f), {CVector::Null});
	manager.unlockAllocators();
	CRecordingDriver &driver = bound.Driver;
	manager.renderVegetation(CVector::Null, CVector(0.f, 1.f, 0.f), {}, nullptr, &driver);
	ASSERT_EQ(driver.Draws.size(), 2u);
	const float front = 149.f / 255.f / std::sqrt(2.f) + 63.f / 255.f, back = 63.f / 255.f;
	const CVector corners[3] = {CVector(0.f, 5.f, 0.f), CVector(1.f, 5.f, 0.f), CVector(0.f, 5.f, 2.f)};
	for (uint pass = 0; pass < 2; ++pass)
	{
		EXPECT_EQ(driver.Draws[pass].Program, manager.getVertexProgram(pass));
		const CVegetationGroup *group = pass == 0 ? a.Group : b.Group;
		for (uint32 i = 0; i < 3; ++i)
		{
			CVertexProgramRunner vp = runOnVertex(driver.Draws[pass], group->Passes[pass].Vertices[i]);
			EXPECT_NEAR(vp.Outputs["HPOS"][0], corners[i].x, 1e-5f) << pass << " " << i;
			EXPECT_NEAR(vp.Outputs["HPOS"][1], corners[i].y, 1e-5f) << pass << " " << i;
			EXPECT_NEAR(vp.Outputs["HPOS"][2], corners[i].z, 1e-5f) << pass << " " << i;
			for (uint c = 0; c < 3; ++c)
			{
				EXPECT_NEAR(vp.Outputs["COL0"][c], front, 1e-5f) << pass << " " << i;
				if (pass == 1)
				{
					EXPECT_NEAR(vp.Outputs["BFC0"][c], back, 1e-5f) << pass << " " << i;
				}
			}
		}
	}
	manager.lockAllocators();
}

} // namespace
} // namespace KVTEST
