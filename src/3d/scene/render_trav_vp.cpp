// The lighting of meshes drawn with vertex programs: the program text that lights a vertex, and its constants.
//
// Without specular the constants from the first one (CTS) are:
//   CTS+0 global ambient x material ambient + emissive, CTS+1 sun diffuse x material diffuse,
//   CTS+2..4 point light 0..2 diffuse x material diffuse, CTS+5 the sun's direction (negated, object space),
//   CTS+6..8 point light 0..2 position (object space), CTS+9 (0, 0, 1, material alpha).
// With specular:
//   CTS+0 to CTS+4 as above, CTS+5 sun specular x material specular (w = shininess), CTS+6..8 the same for point
//   lights 0..2, CTS+9 the sun's direction, CTS+10 (0, 0, 1, material alpha), CTS+11 the eye (object space),
//   CTS+12 to CTS+14 point light 0..2 position.
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cstdio>

namespace KV3D
{

namespace
{

// The "normalize normal" fragment: the normal of register R6 made unit.
const char *const NormalizeFragment = "DP3 R6.w, R6, R6;\n"
                                      "RSQ R6.w, R6.w;\n"
                                      "MUL R6, R6, R6.w;\n";

// R2 = global ambient + the sun's diffuse term.
const char *const DiffuseStartFragment = "MOV R2, c[CTS+0];\n"
                                         "DP3 R0.x, R6, c[CTS+5];\n"
                                         "LIT R1, R0;\n"
                                         "MAD R2, R1.y, c[CTS+1], R2;\n";

// Diffuse term of one point light; POSITION and DIFFUSE are its constants.
const char *const DiffusePointLightFragment = "ADD R0, c[POSITION], -v[0];\n"
                                              "DP3 R0.w, R0, R0;\n"
                                              "RSQ R0.w, R0.w;\n"
                                              "MUL R0, R0, R0.w;\n"
                                              "DP3 R0.x, R6, R0;\n"
                                              "LIT R1, R0;\n"
                                              "MAD R2, R1.y, c[DIFFUSE], R2;\n";

const char *const DiffuseEndFragment = "MOV o[COL0].xyz, R2;\n"
                                       "MOV o[COL0].w, c[CTS+9].w;\n";

// R2 = global ambient + the sun's diffuse term, R3 = the sun's specular term by the half-angle vector; the
// exponent stays in R0.w, the unit vertex-to-eye vector in R4.
const char *const SpecularStartFragment = "MOV R2, c[CTS+0];\n"
                                          "MOV R3, c[CTS+10].xxxx;\n"
                                          "MOV R0.w, c[CTS+5].w;\n"
                                          "ADD R4, c[CTS+11], -v[0];\n"
                                          "DP3 R4.w, R4, R4;\n"
                                          "RSQ R4.w, R4.w;\n"
                                          "MUL R4, R4, R4.w;\n"
                                          "ADD R5, c[CTS+9], R4;\n"
                                          "DP3 R5.w, R5, R5;\n"
                                          "RSQ R5.w, R5.w;\n"
                                          "MUL R5, R5, R5.w;\n"
                                          "DP3 R0.x, R6, c[CTS+9];\n"
                                          "DP3 R0.y, R6, R5;\n"
                                          "LIT R1, R0;\n"
                                          "MAD R2, R1.y, c[CTS+1], R2;\n"
                                          "MAD R3, R1.z, c[CTS+5], R3;\n";

const char *const SpecularPointLightFragment = "ADD R1, c[POSITION], -v[0];\n"
                                               "DP3 R1.w, R1, R1;\n"
                                               "RSQ R1.w, R1.w;\n"
                                               "MUL R1, R1, R1.w;\n"
                                               "ADD R5, R1, R4;\n"
                                               "DP3 R5.w, R5, R5;\n"
                                               "RSQ R5.w, R5.w;\n"
                                               "MUL R5, R5, R5.w;\n"
                                               "DP3 R0.x, R6, R1;\n"
                                               "DP3 R0.y, R6, R5;\n"
                                               "LIT R1, R0;\n"
                                               "MAD R2, R1.y, c[DIFFUSE], R2;\n"
                                               "MAD R3, R1.z, c[SPECULAR], R3;\n";

const char *const SpecularEndFragment = "MOV o[COL0].xyz, R2;\n"
                                        "MOV o[COL0].w, c[CTS+10].w;\n"
                                        "MOV o[COL1], R3;\n";

std::string constantName(uint offset)
{
	return "CTS+" + std::to_string(offset);
}

std::string pointLightFragment(const char *fragment, uint light, bool specular)
{
	std::string text = fragment;
	CRenderTrav::replaceAll(text, "POSITION", constantName((specular ? 12 : 6) + light));
	CRenderTrav::replaceAll(text, "DIFFUSE", constantName(2 + light));
	CRenderTrav::replaceAll(text, "SPECULAR", constantName(6 + light));
	return text;
}

void setColorConstant(IDriver *driver, uint index, float r, float g, float b, float a)
{
	driver->setConstant(index, r, g, b, a);
}

} // namespace

void CRenderTrav::replaceAll(std::string &text, const std::string &what, const std::string &by)
{
	if (what.empty())
		return;
	for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + by.size()))
		text.replace(pos, what.size(), by);
}

std::string CRenderTrav::buildLightingProgramFragment(uint numActivePointLights, uint ctStart, bool supportSpecular,
                                                      bool normalize)
{
	kvassertAs(numActivePointLights <= MaxVPLight - 1, "numActivePointLights<=MaxVPLight-1");
	numActivePointLights = std::min(numActivePointLights, MaxVPLight - 1);

	std::string ret;
	if (normalize)
		ret += NormalizeFragment;
	if (!supportSpecular)
	{
		ret += DiffuseStartFragment;
		for (uint i = 0; i < numActivePointLights; ++i)
			ret += pointLightFragment(DiffusePointLightFragment, i, false);
		ret += DiffuseEndFragment;
	}
	else
	{
		ret += SpecularStartFragment;
		for (uint i = 0; i < numActivePointLights; ++i)
			ret += pointLightFragment(SpecularPointLightFragment, i, true);
		ret += SpecularEndFragment;
	}

	// Downward, so that CTS+1 is never taken for the start of CTS+14.
	for (sint k = 14; k >= 0; --k)
	{
		char what[16], by[16];
		std::snprintf(what, sizeof(what), "CTS+%d", k);
		std::snprintf(by, sizeof(by), "%d", sint(ctStart) + k);
		replaceAll(ret, what, by);
	}
	using std::string;
	kvassertAs(ret.find("CTS+") == string::npos, "ret.find(\"CTS+\")==string::npos");
	return ret;
}

void CRenderTrav::setupVPLights(uint ctStart, bool supportSpecular, const CMatrix &invObjectMatrix)
{
	_VPNumLights = std::min(_NumLightEnabled, MaxVPLight);
	_VPCurrentCtStart = ctStart;
	_VPSupportSpecular = supportSpecular;
	if (!_Driver)
		return;

	_VPFinalAmbient = CFloatColor{0, 0, 0, 0};
	for (uint i = 0; i < _VPNumLights; ++i)
	{
		const CDriverLight &light = _DriverLight[i];
		_VPFinalAmbient.R += light.Ambient.R / 255.f;
		_VPFinalAmbient.G += light.Ambient.G / 255.f;
		_VPFinalAmbient.B += light.Ambient.B / 255.f;
		_VPFinalAmbient.A += light.Ambient.A / 255.f;
	}

	auto toFloat = [](CRGBA c) { return CFloatColor{c.R / 255.f, c.G / 255.f, c.B / 255.f, c.A / 255.f}; };
	for (uint i = 0; i < MaxVPLight; ++i)
	{
		if (i < _VPNumLights)
		{
			_VPLightDiffuse[i] = toFloat(_DriverLight[i].Diffuse);
			_VPLightSpecular[i] = toFloat(_DriverLight[i].Specular);
			continue;
		}
		_VPLightDiffuse[i] = CFloatColor{0, 0, 0, 1};
		_VPLightSpecular[i] = CFloatColor{0, 0, 0, 1};
		setColorConstant(_Driver, ctStart + 1 + i, 0, 0, 0, 0);
		if (supportSpecular)
			setColorConstant(_Driver, ctStart + 5 + i, 0, 0, 0, 0);
	}

	// Lights shine along their direction; the program wants the way towards the light.
	CVector sunDir = invObjectMatrix.transformVector(_DriverLight[0].Direction);
	sunDir.normalize();
	_Driver->setConstant(ctStart + (supportSpecular ? 9 : 5), -sunDir);

	if (supportSpecular)
		_Driver->setConstant(ctStart + 11, invObjectMatrix * CamPos);

	const uint firstPosition = ctStart + (supportSpecular ? 12 : 6);
	for (uint i = 1; i < _VPNumLights; ++i)
		_Driver->setConstant(firstPosition + i - 1, invObjectMatrix * _DriverLight[i].Position);

	_VPMaterialCacheDirty = true;
}

void CRenderTrav::setupVPLightMaterial(const CMaterial &material, bool excludeStrongest)
{
	if (!_Driver)
		return;
	const bool specular = _VPSupportSpecular;
	const bool same =
	    material.getEmissive() == _VPMaterialCacheEmissive && material.getAmbient() == _VPMaterialCacheAmbient &&
	    material.getDiffuse() == _VPMaterialCacheDiffuse &&
	    (!specular ||
	     (material.getSpecular() == _VPMaterialCacheSpecular && material.getShininess() == _VPMaterialCacheShininess));
	if (!_VPMaterialCacheDirty && same)
		return;
	_VPMaterialCacheDirty = false;
	_VPMaterialCacheEmissive = material.getEmissive();
	_VPMaterialCacheAmbient = material.getAmbient();
	_VPMaterialCacheDiffuse = material.getDiffuse();
	_VPMaterialCacheSpecular = material.getSpecular();
	_VPMaterialCacheShininess = material.getShininess();

	const uint cts = _VPCurrentCtStart;
	const CRGBA emissive = material.getEmissive(), ambient = material.getAmbient();
	const CRGBA diffuse = material.getDiffuse(), matSpecular = material.getSpecular();
	_Driver->setConstant(cts + 0, ambient.R / 255.f * _VPFinalAmbient.R + emissive.R / 255.f,
	                     ambient.G / 255.f * _VPFinalAmbient.G + emissive.G / 255.f,
	                     ambient.B / 255.f * _VPFinalAmbient.B + emissive.B / 255.f,
	                     ambient.A / 255.f * _VPFinalAmbient.A + emissive.A / 255.f);

	const sint32 strongest = excludeStrongest ? getStrongestLightIndex() : -1;
	auto product = [](CRGBA m, const CFloatColor &l) {
		return CFloatColor{m.R / 255.f * l.R, m.G / 255.f * l.G, m.B / 255.f * l.B, m.A / 255.f * l.A};
	};
	auto toRGBA = [](const CFloatColor &c)
	{
		// Times 255 and truncated, as every float colour goes back to bytes; clamped first for the cast.
		auto byte = [](float v) { return uint8(std::clamp(v * 255.f, 0.f, 255.f)); };
		return CRGBA(byte(c.R), byte(c.G), byte(c.B), byte(c.A));
	};
	for (uint i = 0; i < _VPNumLights; ++i)
	{
		const CFloatColor d = product(diffuse, _VPLightDiffuse[i]);
		CFloatColor s = product(matSpecular, _VPLightSpecular[i]);
		s.A = material.getShininess();
		if (sint32(i) == strongest)
		{
			_StrongestLightDiffuse = toRGBA(d);
			_Driver->setConstant(cts + 1 + i, 0, 0, 0, 0);
			if (specular)
			{
				_StrongestLightSpecular = toRGBA(product(matSpecular, _VPLightSpecular[i]));
				_Driver->setConstant(cts + 5 + i, 0, 0, 0, 0);
			}
			continue;
		}
		_Driver->setConstant(cts + 1 + i, d.R, d.G, d.B, d.A);
		if (specular)
			_Driver->setConstant(cts + 5 + i, s.R, s.G, s.B, s.A);
	}

	_Driver->setConstant(cts + (specular ? 10 : 9), 0, 0, 1, diffuse.A / 255.f);
}

sint32 CRenderTrav::getStrongestLightIndex() const
{
	const uint n = std::min(_NumLightEnabled, MaxVPLight);
	if (n == 0)
		return -1;
	if (n == 1)
		return 0;
	auto strength = [this](uint i)
	{
		const CFloatColor &d = _VPLightDiffuse[i], &s = _VPLightSpecular[i];
		return d.R + d.G + d.B + d.A + s.R + s.G + s.B + s.A;
	};
	return strength(1) >= strength(0) ? 1 : 0;
}

void CRenderTrav::getStrongestLightColors(CRGBA &diffuse, CRGBA &specular) const
{
	if (getStrongestLightIndex() < 0)
	{
		diffuse = CRGBA::Black;
		specular = CRGBA::Black;
		return;
	}
	diffuse = _StrongestLightDiffuse;
	specular = _StrongestLightSpecular;
}

} // namespace KV3D
