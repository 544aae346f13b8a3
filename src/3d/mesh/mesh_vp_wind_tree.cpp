/*
 * Bends trees in the wind within a vertex program, using three levels of sway weighted by the
 * vertex colour, and lights them per vertex. compilePrograms builds the shared programs and gives
 * each instance its own phase; beginRender needs both. beginRender advances the sway when the
 * scene time has changed, turns the displacements into the instance's object space, loads them as
 * constants and picks the program for the current lights. Materials then only load their light
 * constants, and endRender switches the program off.
 */
#include "kiv/3d/mesh/mesh_vp_wind_tree.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_program.h"
#include "kiv/3d/mesh/mesh_base_instance.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace KV3D
{

namespace
{

constexpr uint NumPrograms = 16;
// The lights begin right behind the wind, whose displacements take c[15] for level 1, c[16] to
// c[19] for level 2 and c[20] to c[23] for level 3.
constexpr uint LightConstantStart = 24;

// Inputs: v[0] position, v[2] normal, v[3] colour, v[8] and v[9] texture coordinates. The red channel gives the
// weights of the three levels, clamp(3r), clamp(3r - 1) and clamp(3r - 2), with c[9] = (3, 0, -1, -2) and
// c[8] = (0, 1, 0.5, 2); green and blue times c[10].x = 3.99 pick the phase constants of levels 2 and 3. The bent
// position is kept in R7, out of the registers the lighting uses; the normal goes to it in R6.
const char *const WindTreeHead = "!!VP1.0\n"
                                 "MAD R0, v[3].x, c[9].x, c[9].yzww;\n"
                                 "MAX R0, R0, c[8].x;\n"
                                 "MIN R0, R0, c[8].y;\n"
                                 "MAD R7, c[15], R0.x, v[0];\n"
                                 "MUL R1, v[3], c[10].x;\n"
                                 "ARL A0.x, R1.y;\n"
                                 "MAD R7, c[A0.x + 16], R0.y, R7;\n"
                                 "ARL A0.x, R1.z;\n"
                                 "MAD R7, c[A0.x + 20], R0.z, R7;\n"
                                 "MOV R6, v[2];\n";

// Position and fog both use the bent position in R7, so the fog follows the swaying vertex.
const char *const WindTreeTail = "DP4 o[HPOS].x, c[0], R7;\n"
                                 "DP4 o[HPOS].y, c[1], R7;\n"
                                 "DP4 o[HPOS].z, c[2], R7;\n"
                                 "DP4 o[HPOS].w, c[3], R7;\n"
                                 "MOV o[TEX0], v[8];\n"
                                 "MOV o[TEX1], v[9];\n"
                                 "DP4 o[FOGC].x, -c[6], R7;\n"
                                 "END\n";

CCountedPtr<CVertexProgram> Programs[NumPrograms];

float cos2Pi(float x)
{
	return std::cos(2.f * std::numbers::pi_v<float> * x);
}

void setDelta(IDriver &driver, uint index, const CVector &delta, float factor)
{
	// w stays 0: the displacement must not move the vertex's w.
	driver.setConstant(index, delta.x * factor, delta.y * factor, delta.z * factor, 0.f);
}

} // namespace

void CMeshVPWindTree::serialize(IStream &f)
{
	// The five values of a level are stored together, level after level, with the flag last;
	// another order would misread existing streams.
	f.serializeVersion(0);
	for (uint k = 0; k < NumLevels; ++k)
		f.serialize(_Frequency[k], _FrequencyWindFactor[k], _PowerXY[k], _PowerZ[k], _Bias[k]);
	f.serialize(_SpecularLighting);
}

void CMeshVPWindTree::compilePrograms(CMeshBaseInstance *instance)
{
	if (!Programs[0])
		for (uint i = 0; i < NumPrograms; ++i)
		{
			// The index holds the number of point lights above two flag bits: 13 means 3 point
			// lights, no specular, and normalization. beginRender has to compose it the same way.
			const std::string text =
			    std::string(WindTreeHead) +
			    CRenderTrav::buildLightingProgramFragment(i >> 2, LightConstantStart, (i & 2) != 0, (i & 1) != 0) +
			    WindTreeTail;
			Programs[i] = new CVertexProgram(text.c_str());
		}
	// This runs for each instance, even when the programs exist already, so that trees do not sway
	// in step.
	if (instance)
		instance->_WindTreePhase = float(kvrand()) / 32767.f;
}

bool CMeshVPWindTree::beginRender(IDriver *driver, CScene *scene, CMeshBaseInstance *instance,
                                  const CMatrix &inverseWorld, const CVector &eyePos)
{
	(void)eyePos;
	if (!driver || !driver->isVertexProgramSupported() || driver->hasEmulatedVertexPrograms())
		return false;
	kvassertAs(scene != NULL, "scene != NULL");
	if (!scene || !instance || !Programs[0])
		return false;

	const double time = scene->getCurrentTime();
	// The phases belong to this object and not to the instance, so several instances drawn at the
	// same scene time advance them only once.
	if (time != _LastTime)
	{
		const float dt = float(time - _LastTime);
		_LastTime = time;
		const float power = scene->getGlobalWindPower();
		const CVector &direction = scene->getGlobalWindDirection();
		for (uint k = 0; k < NumLevels; ++k)
		{
			// Phases count in cycles, so dropping whole ones causes no jump in the cosine and
			// keeps the number small: 0.9 + 0.5 * 0.4 = 1.1 becomes 0.1 without wind.
			_Phases[k] = std::fmod(_Phases[k] + dt * (_Frequency[k] + power * _FrequencyWindFactor[k]), 1.f);
			// The wind's direction steers only the horizontal sway; the vertical part depends on
			// its power alone.
			_MaxDeltas[k] =
			    CVector(power * _PowerXY[k] * direction.x, power * _PowerXY[k] * direction.y, power * _PowerZ[k]);
		}
	}
	CVector deltas[NumLevels];
	// The displacements are in world space, but the program adds them to object space positions,
	// so each instance turns them by its own matrix.
	for (uint k = 0; k < NumLevels; ++k)
		deltas[k] = inverseWorld.transformVector(_MaxDeltas[k]);

	CRenderTrav *renderTrav = scene->getRenderTrav();
	if (renderTrav)
		renderTrav->setupVPLights(LightConstantStart, _SpecularLighting, inverseWorld);

	driver->setConstantMatrix(0, 2, 0);
	driver->setConstantMatrix(4, 0, 0);
	driver->setConstant(8, 0.f, 1.f, 0.5f, 2.f);
	// A red of 0.5 gives 1.5, 0.5 and -0.5, clamped to the weights 1, 0.5 and 0: the higher levels
	// join in only as red grows.
	driver->setConstant(9, 3.f, 0.f, -1.f, -2.f);
	// Just under 4, so that a full green or blue still rounds down to 3; with 4 a green of 1 would
	// read c[20], which belongs to level 3.
	driver->setConstant(10, 3.99f, 0.f, 0.f, 0.f);
	const float phase = instance->_WindTreePhase;
	// The bias shifts the middle of the swing: with a bias of 1 the factor runs from 0 to 2
	// instead of -1 to 1.
	setDelta(*driver, 15, deltas[0], cos2Pi(phase + _Phases[0]) + _Bias[0]);
	// The four constants of a level lie a quarter cycle apart, so parts with different green or
	// blue move at different times.
	for (uint j = 0; j < 4; ++j)
	{
		setDelta(*driver, 16 + j, deltas[1], cos2Pi(phase + _Phases[1] + float(j) / 4.f) + _Bias[1]);
		setDelta(*driver, 20 + j, deltas[2], cos2Pi(phase + _Phases[2] + float(j) / 4.f) + _Bias[2]);
	}

	const uint lights = renderTrav ? renderTrav->getNumVPLights() : 1;
	// One light is not counted as a point light. The signed type matters with no lights at all: 0
	// - 1 is clamped to 0 instead of wrapping round. Three lights with specular and no
	// normalization give 4 * 2 + 2 = 10.
	const uint pointLights = uint(std::clamp(sint(lights) - 1, 0, 3));
	const uint index = 4 * pointLights + (_SpecularLighting ? 2 : 0) + (driver->isNormalizationForced() ? 1 : 0);
	driver->activeVertexProgram(Programs[index]);
	return true;
}

void CMeshVPWindTree::endRender(IDriver *driver)
{
	if (driver)
		driver->activeVertexProgram(nullptr);
}

void CMeshVPWindTree::prepareMaterialHardVB(CMaterial &material, IDriver *driver, CScene *scene,
                                            IVertexBufferHard *buffer)
{
	(void)driver;
	(void)buffer;
	if (CRenderTrav *renderTrav = scene ? scene->getRenderTrav() : nullptr)
		renderTrav->setupVPLightMaterial(material, false);
}

void CMeshVPWindTree::prepareMaterialVB(CMaterial &material, IDriver *driver, CScene *scene, CVertexBuffer &buffer)
{
	(void)buffer;
	// The buffer is not needed, since materials never switch the program here, so null can be
	// passed on.
	prepareMaterialHardVB(material, driver, scene, nullptr);
}

} // namespace KV3D
