/*
 * Lights a mesh per pixel from its strongest light: a vertex program turns that light's vector
 * into the tangent basis of each vertex, while the other lights are worked out per vertex.
 * compilePrograms has to run first, since beginRender refuses to start without programs.
 * beginRender loads the constants and notes the kind of light, which picks the program together
 * with the specular flag and the driver's normalization setting. The material methods then switch
 * that program on or off, and endRender switches it off; _Enabled holds the current state between
 * these calls.
 */
#include "kiv/3d/mesh/mesh_vp_per_pixel_light.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_program.h"
#include "kiv/3d/light/driver_light.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"

namespace KV3D
{

namespace
{

constexpr uint NumPrograms = 8;
constexpr uint LightConstantStart = 24;
// The bits add up to an index into Programs, and head() takes the same number: a point light with
// normalization is 1 + 4 = 5.
constexpr uint PointBit = 1, SpecularBit = 2, NormalizeBit = 4;

// Inputs: v[0] position, v[2] normal, v[8] texture coordinate 0, v[9] the tangent. The head leaves the normal N in
// R6 for the lighting, the tangent T in R5 and the binormal B = N x T in R4, and writes the strongest light's
// vector (c[4]: its position or direction in object space) in the T, B, N basis to TEX0, and with specular the
// half vector towards the eye (c[5]) to TEX2.
std::string head(uint bits)
{
	std::string text = "!!VP1.0\n";
	// With normalization the normal is brought to unit length first, because the next step
	// subtracts from the tangent its part along N, which is only right for a unit N. The tangent
	// is then rescaled, as the subtraction shortens it.
	if (bits & NormalizeBit)
		text += "DP3 R6.w, v[2], v[2];\n"
		        "RSQ R6.w, R6.w;\n"
		        "MUL R6, v[2], R6.w;\n"
		        "DP3 R0.w, v[9], R6;\n"
		        "MAD R5, -R0.w, R6, v[9];\n"
		        "DP3 R5.w, R5, R5;\n"
		        "RSQ R5.w, R5.w;\n"
		        "MUL R5, R5, R5.w;\n";
	else
		text += "MOV R6, v[2];\n"
		        "MOV R5, v[9];\n";
	// The swizzles spell out the cross product: N = (0, 0, 1) and T = (1, 0, 0) give B = (0, 1,
	// 0).
	text += "MUL R4, R6.zxyw, R5.yzxw;\n"
	        "MAD R4, R6.yzxw, R5.zxyw, -R4;\n";
	// A point light needs its own unit vector at each vertex. A directional one is the same
	// everywhere and arrives with unit length, so it is only negated to point towards the light.
	if (bits & PointBit)
		text += "ADD R3, c[4], -v[0];\n"
		        "DP3 R3.w, R3, R3;\n"
		        "RSQ R3.w, R3.w;\n"
		        "MUL R3.xyz, R3, R3.w;\n";
	else
		text += "MOV R3, -c[4];\n";
	text += "DP3 o[TEX0].x, R3, R5;\n"
	        "DP3 o[TEX0].y, R3, R4;\n"
	        "DP3 o[TEX0].z, R3, R6;\n";
	if (bits & SpecularBit)
	{
		text += "ADD R2, c[5], -v[0];\n"
		        "DP3 R2.w, R2, R2;\n"
		        "RSQ R2.w, R2.w;\n"
		        "MUL R2.xyz, R2, R2.w;\n";
		// Both vectors have unit length here, so their sum lies halfway between them; it still has
		// to be rescaled below.
		text += (bits & PointBit) ? "ADD R2, R2, R3;\n" : "ADD R2, R2, -c[4];\n";
		text += "DP3 R2.w, R2, R2;\n"
		        "RSQ R2.w, R2.w;\n"
		        "MUL R2.xyz, R2, R2.w;\n"
		        "DP3 o[TEX2].x, R2, R5;\n"
		        "DP3 o[TEX2].y, R2, R4;\n"
		        "DP3 o[TEX2].z, R2, R6;\n";
	}
	return text;
}

// The mesh's texture coordinates leave in TEX1, because the head has filled TEX0 with the light
// vector.
const char *const PerPixelTail = "DP4 o[HPOS].x, c[0], v[0];\n"
                                 "DP4 o[HPOS].y, c[1], v[0];\n"
                                 "DP4 o[HPOS].z, c[2], v[0];\n"
                                 "DP4 o[HPOS].w, c[3], v[0];\n"
                                 "MOV o[TEX1], v[8];\n"
                                 "END\n";

CCountedPtr<CVertexProgram> Programs[NumPrograms];

} // namespace

void CMeshVPPerPixelLight::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(_SpecularLighting);
}

void CMeshVPPerPixelLight::compilePrograms(CMeshBaseInstance *instance)
{
	(void)instance;
	// The set is shared by all objects of this class and filled in one go, so the first entry
	// stands for the whole of it.
	if (Programs[0])
		return;
	for (uint i = 0; i < NumPrograms; ++i)
	{
		// The other lights are lit per vertex: three point lights at most besides the strongest.
		const std::string text =
		    head(i) + CRenderTrav::buildLightingProgramFragment(3, LightConstantStart, (i & SpecularBit) != 0, false) +
		    PerPixelTail;
		Programs[i] = new CVertexProgram(text.c_str());
	}
}

bool CMeshVPPerPixelLight::beginRender(IDriver *driver, CScene *scene, CMeshBaseInstance *instance,
                                       const CMatrix &inverseWorld, const CVector &eyePos)
{
	(void)instance;
	if (!driver || !driver->isVertexProgramSupported() || driver->hasEmulatedVertexPrograms() ||
	    !driver->supportsPerPixelLighting(_SpecularLighting))
		return false;
	CRenderTrav *renderTrav = scene ? scene->getRenderTrav() : nullptr;
	if (!renderTrav || !Programs[0])
		return false;
	renderTrav->setupVPLights(LightConstantStart, _SpecularLighting, inverseWorld);
	const sint32 strongest = renderTrav->getStrongestLightIndex();
	// Without a strongest light there is nothing to light per pixel, and the caller gets false
	// with no program switched on here.
	if (strongest < 0)
		return false;
	const CDriverLight &light = renderTrav->getDriverLight(strongest);
	switch (light.Mode)
	{
	case CDriverLight::PointMode:
		driver->setConstant(4, inverseWorld * light.Position);
		_IsPointLight = true;
		break;
	case CDriverLight::DirectionalMode:
		// Scale in the matrix would change the vector's length, and the program does not rescale a
		// directional light, so it is done here.
		driver->setConstant(4, inverseWorld.transformVector(light.Direction).normalized());
		_IsPointLight = false;
		break;
	default: return false;
	}
	if (_SpecularLighting)
		driver->setConstant(5, inverseWorld * eyePos);
	driver->setConstantMatrix(0, 2, 0);
	// This comes after the switch above because enable() reads _IsPointLight to pick the program.
	enable(true, driver);
	return true;
}

void CMeshVPPerPixelLight::enable(bool on, IDriver *driver)
{
	if (on == _Enabled)
		return;
	kvassert(driver);
	if (!driver)
		return;
	if (on)
	{
		// The index is worked out only on the change from off to on. A new kind of light therefore
		// takes effect only once the program has been switched off, which is why endRender has to
		// come between two beginRender calls.
		const uint index = (driver->isNormalizationForced() ? NormalizeBit : 0) +
		                   (_SpecularLighting ? SpecularBit : 0) + (_IsPointLight ? PointBit : 0);
		driver->activeVertexProgram(Programs[index]);
	}
	else
	{
		driver->activeVertexProgram(nullptr);
	}
	_Enabled = on;
}

void CMeshVPPerPixelLight::endRender(IDriver *driver)
{
	enable(false, driver);
}

bool CMeshVPPerPixelLight::setupForMaterial(CMaterial &material, IDriver *driver, CScene *scene)
{
	// The state before the switch is kept so that the result tells whether the program changed,
	// not whether it is on.
	const bool wasEnabled = _Enabled;
	const CMaterial::TShaderKind shader = material.getShaderType();
	CRenderTrav *renderTrav = scene ? scene->getRenderTrav() : nullptr;
	if ((shader == CMaterial::PixelLit || shader == CMaterial::PixelLitNoSpecular) && renderTrav)
	{
		renderTrav->setupVPLightMaterial(material, true);
		CRGBA diffuse, specular;
		renderTrav->getStrongestLightColors(diffuse, specular);
		driver->setPerPixelLight(diffuse, specular, material.getShininess());
		enable(true, driver);
	}
	else
	{
		enable(false, driver);
	}
	return _Enabled != wasEnabled;
}

void CMeshVPPerPixelLight::prepareMaterialHardVB(CMaterial &material, IDriver *driver, CScene *scene,
                                                 IVertexBufferHard *buffer)
{
	// The buffer is activated again only when the material switched the program on or off; between
	// two materials of the same kind it stays as it was.
	if (setupForMaterial(material, driver, scene) && driver)
		driver->activateVertexBufferHard(buffer);
}

void CMeshVPPerPixelLight::prepareMaterialVB(CMaterial &material, IDriver *driver, CScene *scene, CVertexBuffer &buffer)
{
	if (setupForMaterial(material, driver, scene) && driver)
		driver->activateVertexBuffer(buffer);
}

} // namespace KV3D
