/*
 * Runs the two mesh vertex programs against a recording driver and checks the constants, program
 * text and activations they leave behind. The fixture puts that driver into a scene and creates
 * one mesh instance. Its tests compile programs for the instance, call beginRender and read back
 * what was recorded, with endRender where switching off matters. Lights reach a program through
 * the scene's render traversal, so a test that wants one sets it up before beginRender. The first
 * test needs neither scene nor driver and looks at serialisation alone.
 */
#include "kiv/3d/driver/vertex_program.h"
#include "kiv/3d/light/light_contribution.h"
#include "kiv/3d/light/point_light.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/mesh_instance.h"
#include "kiv/3d/mesh/mesh_vp_per_pixel_light.h"
#include "kiv/3d/mesh/mesh_vp_wind_tree.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/misc/matrix.h"
#include "tests/3d/mesh/mesh_fixtures.h"
#include "tests/3d/scene/scene_fixture.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

using namespace KV3D;
using namespace KVTEST;

namespace
{

class MeshVertexProgram : public SceneFixture
{
protected:
	void SetUp() override
	{
		SceneFixture::SetUp();
		Scene.setDriver(&Driver);
		// The cast is unchecked, so MeshInstanceId must create a model that derives from
		// CMeshBaseInstance.
		Instance = static_cast<CMeshBaseInstance *>(Scene.createModel(MeshInstanceId));
	}

	/// The sun as the one light of the render pass.
	void lightWithTheSun()
	{
		Scene.setLightingEnabled(true);
		Scene.getRenderTrav()->changeLightSetup(&Sun, false);
	}

	// Constants is a map: an index that was never set reads as zeros and is present from then on,
	// so count() has to be asked before this is called.
	std::array<float, 4> constant(uint index) { return Driver.Constants[index]; }

	CRecordingDriver Driver;
	CMeshBaseInstance *Instance = nullptr;
	// Left at its defaults. It is a member so that the address given to the render traversal stays
	// valid for the whole test.
	CModelLightContribution Sun;
};

// Takes turns instead of radians: 0.25 gives about 0 and 0.5 gives -1.
float cos2Pi(float x)
{
	return std::cos(2.f * 3.14159265358979f * x);
}

} // namespace

TEST(MeshVPWindTree, StreamsFiveSettingsPerLevelThenTheSpecularFlag)
{
	CMeshVPWindTree tree;
	for (uint k = 0; k < 3; ++k)
	{
		// Frequency and bias differ from level to level and the fields differ within a level, so a
		// stream written field by field instead of level by level would not match.
		tree._Frequency[k] = float(k + 1);
		tree._FrequencyWindFactor[k] = 0.5f;
		tree._PowerXY[k] = 2.f;
		tree._PowerZ[k] = -1.f;
		tree._Bias[k] = 0.25f * float(k);
	}
	tree._SpecularLighting = true;
	CBytes b;
	b.u8(0);
	for (uint k = 0; k < 3; ++k)
		b.f32(float(k + 1)).f32(0.5f).f32(2.f).f32(-1.f).f32(0.25f * float(k));
	b.u8(1);
	EXPECT_EQ(writtenBytes(tree), b.Data);
	CMeshVPWindTree read;
	readBytes(read, b.Data);
	// Writing the read object again compares every streamed field at once, without naming them.
	EXPECT_EQ(writtenBytes(read), b.Data);
	EXPECT_FALSE(read.requiresTangentSpace());

	CMeshVPPerPixelLight light;
	EXPECT_TRUE(light._SpecularLighting);
	EXPECT_TRUE(light.requiresTangentSpace());
	EXPECT_EQ(writtenBytes(light), CBytes().u8(0).u8(1).Data);
	readBytes(light, CBytes().u8(0).u8(0).Data);
	EXPECT_FALSE(light._SpecularLighting);

	// The first byte is the version. The rest of the stream stays valid, so only the version can
	// cause the exception.
	b.Data[0] = 1;
	EXPECT_THROW(readBytes(read, b.Data), ENewerStream);
	EXPECT_THROW(readBytes(light, CBytes().u8(1).u8(1).Data), ENewerStream);
}

TEST_F(MeshVertexProgram, WindTreePhasesFollowSceneTimeAndDeltasFollowTheWind)
{
	CMeshVPWindTree tree;
	// The levels are kept apart on purpose: level 0 has a frequency but no power, level 1 bends
	// only in the horizontal plane and level 2 only along z.
	tree._Frequency[0] = 1.f;
	tree._Frequency[1] = 2.f;
	tree._Frequency[2] = 0.5f;
	tree._PowerXY[1] = 3.f;
	tree._PowerZ[2] = 4.f;
	tree._Bias[0] = 0.5f;
	tree.compilePrograms(Instance);
	EXPECT_GE(Instance->_WindTreePhase, 0.f);
	EXPECT_LE(Instance->_WindTreePhase, 1.f);
	// After compiling, the phase may be anything from 0 to 1; a fixed value makes the cosines
	// below predictable.
	Instance->_WindTreePhase = 0.125f;
	Scene.setGlobalWindPower(2.f);
	Scene.setGlobalWindDirection(CVector(0, 1, 0));

	// Not a frame yet: scene time 0, no update, nothing bends.
	CMatrix inverseWorld;
	ASSERT_TRUE(tree.beginRender(&Driver, &Scene, Instance, inverseWorld, CVector(0, 0, 0)));
	for (uint c = 15; c < 24; ++c)
		EXPECT_EQ(constant(c), (std::array<float, 4>{0, 0, 0, 0})) << c;

	frame();
	const double t1 = Scene.getCurrentTime();
	// The object is turned a quarter round z: object x points along world y.
	CMatrix world;
	world.setRotationQuat(CQuat(CVector(0, 0, 1), 3.14159265f / 2));
	inverseWorld = world.inverted();
	ASSERT_TRUE(tree.beginRender(&Driver, &Scene, Instance, inverseWorld, CVector(0, 0, 0)));
	// A phase is time times frequency, wrapped to [0, 1). At a time of 0.75 the three would be
	// 0.75, 0.5 and 0.375.
	const float expectedPhase[3] = {std::fmod(float(t1) * 1.f, 1.f), std::fmod(float(t1) * 2.f, 1.f),
	                                std::fmod(float(t1) * 0.5f, 1.f)};
	for (uint k = 0; k < 3; ++k)
	{
		EXPECT_NEAR(tree.getPhase(k), expectedPhase[k], 1e-4f) << k;
		EXPECT_GE(tree.getPhase(k), 0.f);
		EXPECT_LT(tree.getPhase(k), 1.f);
	}
	// Still in world space: power 3 times wind 2 along y gives 6, and for level 2, 4 times 2 along
	// z gives 8.
	EXPECT_EQ(tree.getMaxDelta(1), CVector(0, 6, 0));
	EXPECT_EQ(tree.getMaxDelta(2), CVector(0, 0, 8));
	// Level 0 has no power: c[15] is zero whatever its cosine.
	EXPECT_EQ(constant(15), (std::array<float, 4>{0, 0, 0, 0}));
	// Each level fills four constants a quarter turn apart, level 1 in c[16..19] and level 2 in
	// c[20..23]. Both have a bias of 0, so it is absent from the sums.
	for (uint j = 0; j < 4; ++j)
	{
		const float f1 = cos2Pi(0.125f + tree.getPhase(1) + 0.25f * float(j));
		const std::array<float, 4> c = constant(16 + j);
		// The inverse world matrix turns the 6 along world y onto object x. The z of level 2 is
		// untouched by a turn round z.
		EXPECT_NEAR(c[0], 6.f * f1, 1e-4f) << j;
		EXPECT_NEAR(c[1], 0.f, 1e-4f) << j;
		EXPECT_EQ(c[3], 0.f);
		const float f2 = cos2Pi(0.125f + tree.getPhase(2) + 0.25f * float(j));
		EXPECT_NEAR(constant(20 + j)[2], 8.f * f2, 1e-4f) << j;
	}
	EXPECT_EQ(constant(9), (std::array<float, 4>{3, 0, -1, -2}));
	// c[0..3] the projection of the model view, c[4..7] the model view.
	ASSERT_GE(Driver.ConstantMatrices.size(), 2u);
	// The earlier beginRender recorded matrices too, so only the last two entries belong to this
	// draw.
	EXPECT_EQ(Driver.ConstantMatrices[Driver.ConstantMatrices.size() - 2], (std::array<uint, 3>{0, 2, 0}));
	EXPECT_EQ(Driver.ConstantMatrices.back(), (std::array<uint, 3>{4, 0, 0}));

	// A second draw at the same time leaves the phases alone.
	const float phase0 = tree.getPhase(0);
	tree.beginRender(&Driver, &Scene, Instance, inverseWorld, CVector(0, 0, 0));
	EXPECT_EQ(tree.getPhase(0), phase0);
}

TEST_F(MeshVertexProgram, WindTreePicksItsProgramAndFallsBackWithoutRealVertexPrograms)
{
	CMeshVPWindTree tree;
	tree._SpecularLighting = true;
	tree.compilePrograms(Instance);
	lightWithTheSun();
	ASSERT_TRUE(tree.beginRender(&Driver, &Scene, Instance, CMatrix(), CVector(0, 0, 0)));
	CVertexProgram *specular = Driver.currentProgram();
	ASSERT_NE(specular, nullptr);
	// Searching backwards from position 0 can match only at the start, so this tests a prefix.
	EXPECT_EQ(specular->getProgram().rfind("!!VP1.0\n", 0), 0u);
	// One light (the sun): no point light, specular, not normalised: program 2, lit from c[24] on.
	EXPECT_EQ(specular->getProgram(),
	          std::string(specular->getProgram().substr(0, specular->getProgram().find("MOV R6, v[2];\n") + 14)) +
	              CRenderTrav::buildLightingProgramFragment(0, 24, true, false) +
	              specular->getProgram().substr(specular->getProgram().find("DP4 o[HPOS].x, c[0], R7;")));
	tree.endRender(&Driver);
	EXPECT_EQ(Driver.currentProgram(), nullptr);

	Driver.forceNormalize(true);
	tree.beginRender(&Driver, &Scene, Instance, CMatrix(), CVector(0, 0, 0));
	EXPECT_NE(Driver.currentProgram(), specular);
	EXPECT_NE(Driver.currentProgram()->getProgram().find("RSQ R6.w, R6.w;"), std::string::npos);

	Driver.Caps.EmulatedVertexPrograms = true;
	EXPECT_FALSE(tree.beginRender(&Driver, &Scene, Instance, CMatrix(), CVector(0, 0, 0)));
	// Restored so that the next refusal comes from the missing vertex programs alone.
	Driver.Caps.EmulatedVertexPrograms = false;
	Driver.Caps.VertexPrograms = false;
	EXPECT_FALSE(tree.beginRender(&Driver, &Scene, Instance, CMatrix(), CVector(0, 0, 0)));
}

TEST_F(MeshVertexProgram, PerPixelLightNeedsALightAndSwitchesOnceForItsMaterials)
{
	CMeshVPPerPixelLight light;
	light.compilePrograms(Instance);
	// No light enabled: the fixed pipeline.
	EXPECT_FALSE(light.beginRender(&Driver, &Scene, Instance, CMatrix(), CVector(0, 0, 0)));

	lightWithTheSun();
	ASSERT_TRUE(light.beginRender(&Driver, &Scene, Instance, CMatrix(), CVector(1, 2, 3)));
	EXPECT_TRUE(light.isEnabled());
	EXPECT_FALSE(light.isPointLight());
	// The sun's direction in object space, and the eye.
	const CVector sun = Scene.getRenderTrav()->getDriverLight(0).Direction.normalized();
	EXPECT_NEAR(constant(4)[0], sun.x, 1e-6f);
	EXPECT_NEAR(constant(4)[2], sun.z, 1e-6f);
	// The inverse world matrix is the identity, so the eye (1, 2, 3) arrives unchanged.
	EXPECT_EQ(constant(5)[1], 2.f);
	// Directional, specular, not normalised: the head of program 2 computes a half vector.
	EXPECT_NE(Driver.currentProgram()->getProgram().find("ADD R2, R2, -c[4];"), std::string::npos);

	CMaterial plain;
	CMaterial bumped;
	bumped.setShaderType(CMaterial::PixelLit);
	const size_t activations = Driver.ActivatedPrograms.size();
	// The result tells whether the call switched. Plain switches off, the first bumped switches on
	// and the second bumped finds it on already, hence two activations for three calls.
	EXPECT_TRUE(light.setupForMaterial(plain, &Driver, &Scene));
	EXPECT_FALSE(light.isEnabled());
	EXPECT_TRUE(light.setupForMaterial(bumped, &Driver, &Scene));
	EXPECT_FALSE(light.setupForMaterial(bumped, &Driver, &Scene));
	EXPECT_TRUE(light.isEnabled());
	EXPECT_EQ(Driver.ActivatedPrograms.size(), activations + 2);

	light.endRender(&Driver);
	EXPECT_EQ(Driver.currentProgram(), nullptr);
	// The light still asks for specular, which is on by default.
	Driver.Caps.PerPixelLightingSpecular = false;
	EXPECT_FALSE(light.beginRender(&Driver, &Scene, Instance, CMatrix(), CVector(0, 0, 0)));
}

// A point light at (5, 6, 7) outshines the sun (given no weight). Seen through an inverse world matrix that turns x
// onto y and moves by (-1, -2, -3), it sits at (-6, 5, 7) + (-1, -2, -3) = (-7, 3, 4); the eye (1, 2, 3) at (-3, -1,
// 0).
TEST_F(MeshVertexProgram, PerPixelLightTakesAPointLightInObjectSpaceWithItsOwnProgram)
{
	CPointLight lamp;
	lamp.setPosition(CVector(5, 6, 7));
	lamp.setDiffuse(CRGBA(255, 255, 255, 255));
	lamp.setSpecular(CRGBA(255, 255, 255, 255));
	CModelLightContribution contribution;
	contribution.PointLight[0] = &lamp;
	// Full weight for the lamp and none for the sun, so the lamp is the light that gets chosen.
	contribution.AttFactor[0] = contribution.Factor[0] = 255;
	contribution.SunContribution = 0;
	Scene.setLightingEnabled(true);
	Scene.getRenderTrav()->changeLightSetup(&contribution, false);

	CMatrix inverseWorld;
	inverseWorld.setRotationAxes(CVector(0, 1, 0), CVector(-1, 0, 0), CVector(0, 0, 1));
	inverseWorld.setTranslation(CVector(-1, -2, -3));
	// Compiled through a temporary: the objects in the loop never compile anything themselves, so
	// this relies on the programs being shared between objects of the class.
	CMeshVPPerPixelLight().compilePrograms(Instance);

	// The program is 4 x normalisation + 2 x specular + point light; its head shows each of the three bits.
	const struct
	{
		// With the point light bit set throughout, the four cases select programs 1, 3, 5 and 7.
		bool Specular;
		bool Normalize;
	} cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
	for (const auto &[specular, normalize] : cases)
	{
		SCOPED_TRACE(testing::Message() << "specular " << specular << ", normalised " << normalize);
		CMeshVPPerPixelLight vp;
		vp._SpecularLighting = specular;
		Driver.forceNormalize(normalize);
		// Removes what an earlier specular case wrote; otherwise the third case, without specular,
		// would still find c[5] present.
		Driver.Constants.erase(5);
		ASSERT_TRUE(vp.beginRender(&Driver, &Scene, Instance, inverseWorld, CVector(1, 2, 3)));
		EXPECT_TRUE(vp.isPointLight());
		EXPECT_NEAR(constant(4)[0], -7.f, 1e-5f);
		EXPECT_NEAR(constant(4)[1], 3.f, 1e-5f);
		EXPECT_NEAR(constant(4)[2], 4.f, 1e-5f);
		EXPECT_EQ(Driver.Constants.count(5), specular ? 1u : 0u);
		if (specular)
		{
			EXPECT_NEAR(constant(5)[0], -3.f, 1e-5f);
			EXPECT_NEAR(constant(5)[1], -1.f, 1e-5f);
			EXPECT_NEAR(constant(5)[2], 0.f, 1e-5f);
		}
		ASSERT_NE(Driver.currentProgram(), nullptr);
		const std::string &text = Driver.currentProgram()->getProgram();
		EXPECT_NE(text.find("ADD R3, c[4], -v[0];"), std::string::npos) << "towards the light's position";
		EXPECT_EQ(text.find("o[TEX2]") != std::string::npos, specular);
		EXPECT_EQ(text.find("RSQ R6.w") != std::string::npos, normalize);

		// Already on: a second draw switches nothing; the end switches it off once.
		const size_t activations = Driver.ActivatedPrograms.size();
		EXPECT_TRUE(vp.beginRender(&Driver, &Scene, Instance, inverseWorld, CVector(1, 2, 3)));
		EXPECT_EQ(Driver.ActivatedPrograms.size(), activations);
		vp.endRender(&Driver);
		vp.endRender(&Driver);
		// Two calls of endRender add one activation, since the second finds the program already
		// off.
		EXPECT_EQ(Driver.ActivatedPrograms.size(), activations + 1);
		EXPECT_EQ(Driver.currentProgram(), nullptr);
	}

	// A spot light is neither kind: the fixed pipeline.
	lamp.setType(CPointLight::SpotKind);
	Scene.getRenderTrav()->changeLightSetup(&contribution, true);
	// A new object, so the disabled state checked below is not left over from the loop.
	CMeshVPPerPixelLight spot;
	EXPECT_FALSE(spot.beginRender(&Driver, &Scene, Instance, inverseWorld, CVector(1, 2, 3)));
	EXPECT_FALSE(spot.isEnabled());
}
