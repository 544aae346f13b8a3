// Materials: render state, lighting, the four texture stages with their combiners, and the lightmap shader.
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/misc/matrix.h"
#include "platform/driver/driver_gl.h"
#include "platform/driver/gl_records.h"

#include "platform/driver/gl_api.h"

#include <algorithm>

namespace KVDRIVER
{

namespace
{

// Codes outside the list become GL_ONE, so glBlendFunc always gets a valid factor and the previous
// material's factors cannot stay in force through a refused call.
GLenum blendFactor(sint32 code)
{
	switch (code)
	{
	case CMaterial::BlendOne: return GL_ONE;
	case CMaterial::BlendZero: return GL_ZERO;
	case CMaterial::BlendSrcAlpha: return GL_SRC_ALPHA;
	case CMaterial::BlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
	case CMaterial::BlendSrcColor: return GL_SRC_COLOR;
	case 5: return GL_ONE_MINUS_SRC_COLOR;
	case 6: return GL_DST_COLOR;
	case 7: return GL_ONE_MINUS_DST_COLOR;
	case CMaterial::BlendConstantAlpha: return GL_CONSTANT_ALPHA;
	case CMaterial::BlendInvConstantAlpha: return GL_ONE_MINUS_CONSTANT_ALPHA;
	default: return GL_ONE;
	}
}

// The code is the index into the table, so the order of the entries must not change: 4 gives
// GL_LESS and 7 gives GL_GEQUAL. Anything outside 0 to 7 becomes GL_LEQUAL.
GLenum depthFunc(sint32 code)
{
	static constexpr GLenum Funcs[] = {GL_ALWAYS, GL_NEVER,  GL_EQUAL,   GL_NOTEQUAL,
	                                   GL_LESS,   GL_LEQUAL, GL_GREATER, GL_GEQUAL};
	return code >= 0 && code < 8 ? Funcs[code] : GL_LEQUAL;
}

void materialColor(GLenum which, const CRGBA &c)
{
	const GLfloat v[4] = {c.R / 255.f, c.G / 255.f, c.B / 255.f, c.A / 255.f};
	glMaterialfv(GL_FRONT_AND_BACK, which, v);
}

GLenum envSource(uint32 source)
{
	static constexpr GLenum Sources[] = {GL_TEXTURE, GL_PREVIOUS, GL_PRIMARY_COLOR, GL_CONSTANT};
	// The mask keeps the index within the four entries. On the first texture unit GL_PREVIOUS
	// means the primary colour, because no stage comes before it.
	return Sources[source & 3];
}

GLenum envOperand(uint32 operand)
{
	static constexpr GLenum Operands[] = {GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
	return Operands[operand & 3];
}

/// One half (colour or alpha) of a stage's environment word, as combiner state.
void applyCombiner(uint32 op, uint32 src0, uint32 oper0, uint32 src1, uint32 oper1, bool alpha)
{
	const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
	const GLenum source[3] = {GLenum(alpha ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB),
	                          GLenum(alpha ? GL_SOURCE1_ALPHA : GL_SOURCE1_RGB),
	                          GLenum(alpha ? GL_SOURCE2_ALPHA : GL_SOURCE2_RGB)};
	const GLenum operand[3] = {GLenum(alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB),
	                           GLenum(alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB),
	                           GLenum(alpha ? GL_OPERAND2_ALPHA : GL_OPERAND2_RGB)};
	// These calls act on the active texture unit, so the stage must have been selected before.
	// Both arguments are set for each operation, although GL_REPLACE reads argument 0 alone.
	glTexEnvi(GL_TEXTURE_ENV, source[0], GLint(envSource(src0)));
	glTexEnvi(GL_TEXTURE_ENV, operand[0], GLint(envOperand(oper0)));
	glTexEnvi(GL_TEXTURE_ENV, source[1], GLint(envSource(src1)));
	glTexEnvi(GL_TEXTURE_ENV, operand[1], GLint(envOperand(oper1)));
	switch (op)
	{
	case CMaterial::EnvReplace: glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE); break;
	case CMaterial::EnvModulate: glTexEnvi(GL_TEXTURE_ENV, combine, GL_MODULATE); break;
	case CMaterial::EnvAdd: glTexEnvi(GL_TEXTURE_ENV, combine, GL_ADD); break;
	case 3: glTexEnvi(GL_TEXTURE_ENV, combine, GL_ADD_SIGNED); break;
	default:
	{
		// Argument 0 and argument 1 mixed by the alpha of the texture, the previous stage, the lit colour or
		// the stage's constant.
		static constexpr uint32 By[4] = {0, 1, 2, 3};
		glTexEnvi(GL_TEXTURE_ENV, combine, GL_INTERPOLATE);
		// Codes from EnvLerpTexture upwards pick the weight: the first gives index 0, the texture,
		// and the next gives 1, the previous stage. The result is argument 0 times the weight plus
		// argument 1 times one minus the weight, so a weight of 0.25 takes a quarter of argument
		// 0.
		glTexEnvi(GL_TEXTURE_ENV, source[2], GLint(envSource(By[(op - CMaterial::EnvLerpTexture) & 3])));
		glTexEnvi(GL_TEXTURE_ENV, operand[2], GL_SRC_ALPHA);
		break;
	}
	}
}

void applyEnvWord(const CMaterial::CTexEnvStage &env)
{
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
	// Each half of the word takes eleven bits: three for the operation, then two each for source
	// 0, operand 0, source 1 and operand 1. The colour half begins at bit 0 and the alpha half
	// repeats the layout from bit 11.
	applyCombiner(env.field(0, 3), env.field(3, 2), env.field(5, 2), env.field(7, 2), env.field(9, 2), false);
	applyCombiner(env.field(11, 3), env.field(14, 2), env.field(16, 2), env.field(18, 2), env.field(20, 2), true);
	const CRGBA &c = env.ConstantColor;
	const GLfloat constant[4] = {c.R / 255.f, c.G / 255.f, c.B / 255.f, c.A / 255.f};
	glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
}

} // namespace

bool CDriverGL::setupMaterial(CMaterial &material)
{
	if (!contextReady())
		return false;
	// Textures go to OpenGL before the pass is set up, since bindStageTexture does not upload and
	// switches off a stage whose texture has no OpenGL object yet. Uploading also disturbs the
	// binding of the active unit, which setupPass then puts right.
	for (uint8 stage = 0; stage < IDRV_MAT_MAXTEXTURES; ++stage)
		if (ITexture *texture = material.getStageTexture(stage))
			setupTexture(*texture);
	if (material.getShaderType() == CMaterial::LightMap)
		for (const CMaterial::CLightmapEntry &lightmap : material.getLightMaps())
			if (lightmap.Texture)
				setupTexture(*lightmap.Texture);
	setupPass(material, 0);
	material.clearTouchedFlags();
	_HasMaterial = true;
	_MaterialLit = material.isLighted();
	_MaterialVertexColorLit = material.getLightedVertexColor();
	return true;
}

uint CDriverGL::passCount(const CMaterial &material) const
{
	if (material.getShaderType() != CMaterial::LightMap)
		return 1;
	// The diffuse texture takes the last stage of every pass; the others add one lightmap each.
	const uint perPass = std::max(1u, _StageCount - 1);
	const uint lightmaps = uint(material.getLightMaps().size());
	// Rounds up: with four stages a pass holds three lightmaps, so seven need (7 + 2) / 3 = 3
	// passes. No lightmaps gives 0, raised to 1 so that the diffuse texture is still drawn.
	return std::max(1u, (lightmaps + perPass - 1) / perPass);
}

void CDriverGL::setupPass(const CMaterial &material, uint pass)
{
	applyLights();
	applyRenderState(material, pass > 0);
	applyLighting(material);
	if (material.getShaderType() == CMaterial::LightMap)
	{
		const uint perPass = std::max(1u, _StageCount - 1);
		CPass lightmaps;
		// With three lightmaps per pass and seven in all, pass 2 starts at 6 and gets 7 - 6 = 1.
		// The inner minimum makes a pass beyond the end get 0 instead of an unsigned wrap to a
		// huge count.
		lightmaps.FirstLightmap = pass * perPass;
		lightmaps.NumLightmaps =
		    std::min<uint>(perPass, uint(material.getLightMaps().size()) -
		                                std::min<uint>(lightmaps.FirstLightmap, uint(material.getLightMaps().size())));
		applyLightmapStages(material, lightmaps);
	}
	else
		applyNormalStages(material);
	applyUserTexMatrices(material);
}

void CDriverGL::applyRenderState(const CMaterial &material, bool additivePass)
{
	const uint32 flags = material.getFlags();
	if (additivePass)
	{
		// Later lightmap passes add their light to what the first pass drew, on exactly its pixels.
		glEnable(GL_BLEND);
		glBlendFunc(GL_ONE, GL_ONE);
		glDepthMask(GL_FALSE);
		glDepthFunc(GL_EQUAL);
	}
	else
	{
		// OpenGL keeps its state between materials, so the switches are set both ways; without the
		// disabling branches the last material's blending, alpha test or offset would leak into
		// this one.
		if (flags & IDRV_MAT_BLENDING)
		{
			glEnable(GL_BLEND);
			glBlendFunc(blendFactor(material.getSrcBlend()), blendFactor(material.getDstBlend()));
		}
		else
			glDisable(GL_BLEND);
		glDepthMask(flags & IDRV_MAT_DEPTH_WRITE ? GL_TRUE : GL_FALSE);
		glDepthFunc(depthFunc(material.getZFunc()));
	}
	if (flags & IDRV_MAT_TWO_SIDED)
		glDisable(GL_CULL_FACE);
	else
		glEnable(GL_CULL_FACE);
	if (flags & IDRV_MAT_ALPHA_TESTING)
	{
		glEnable(GL_ALPHA_TEST);
		glAlphaFunc(GL_GREATER, material.getAlphaTestThreshold());
	}
	else
		glDisable(GL_ALPHA_TEST);
	if (material.getZBias() != 0.f)
	{
		// The bias is in units of the depth buffer's resolution; positive pushes away from the eye.
		glEnable(GL_POLYGON_OFFSET_FILL);
		// The zero first argument leaves out the slope-dependent part, so the shift does not grow
		// with the angle of the surface.
		glPolygonOffset(0.f, material.getZBias());
	}
	else
		glDisable(GL_POLYGON_OFFSET_FILL);
}

void CDriverGL::applyLighting(const CMaterial &material)
{
	if (!material.isLighted())
	{
		glDisable(GL_LIGHTING);
		glDisable(GL_COLOR_MATERIAL);
		const CRGBA c = material.getColor();
		glColor4ub(c.R, c.G, c.B, c.A);
		return;
	}
	glEnable(GL_LIGHTING);
	materialColor(GL_EMISSION, material.getEmissive());
	materialColor(GL_AMBIENT, material.getAmbient());
	materialColor(GL_DIFFUSE, material.getDiffuse());
	materialColor(GL_SPECULAR, material.getSpecular());
	// OpenGL refuses exponents outside 0 to 128 and would keep the old one, hence the clamp.
	glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(material.getShininess(), 0.f, 128.f));
	if (material.getLightedVertexColor())
	{
		// The tracked parameter is chosen before tracking is switched on: enabling copies the
		// current colour at once into whatever is tracked, which by default includes the ambient
		// colour set above.
		glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
		glEnable(GL_COLOR_MATERIAL);
	}
	else
		glDisable(GL_COLOR_MATERIAL);
}

void CDriverGL::applyNormalStages(const CMaterial &material)
{
	for (uint stage = 0; stage < _StageCount; ++stage)
	{
		bindStageTexture(stage, material.getStageTexture(uint8(stage)));
		_PassUVSource[stage] = _StageUVSource[stage];
		// Past this point getStageTexture cannot be null, because _StageEnabled is set only when
		// bindStageTexture found an OpenGL texture for it.
		if (!_StageEnabled[stage])
			continue;
		applyEnvWord(material.getStageEnv(stage));
		const bool generate = material.getTexCoordGen(stage);
		const bool cube = material.getStageTexture(uint8(stage))->isCubeMap();
		const GLenum coords[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
		for (uint i = 0; i < 3; ++i)
		{
			// A sphere map yields just S and T, while a cube map is looked up by a three-part
			// direction and needs R too.
			if (generate && (i < 2 || cube))
			{
				glTexGeni(GL_S + i, GL_TEXTURE_GEN_MODE, cube ? GL_REFLECTION_MAP : GL_SPHERE_MAP);
				glEnable(coords[i]);
			}
			else
				glDisable(coords[i]);
		}
	}
}

void CDriverGL::applyLightmapStages(const CMaterial &material, const CPass &pass)
{
	// Stage k: lightmap k times its factor, plus the stages before it; the last stage: times the diffuse texture.
	const std::vector<CMaterial::CLightmapEntry> &lightmaps = material.getLightMaps();
	uint stage = 0;
	for (uint i = 0; i < pass.NumLightmaps && stage + 1 < _StageCount; ++i)
	{
		const CMaterial::CLightmapEntry &lightmap = lightmaps[pass.FirstLightmap + i];
		bindStageTexture(stage, lightmap.Texture.getPtr());
		_PassUVSource[stage] = 1;
		// A lightmap without a usable texture does not advance stage, so the next one takes the
		// same unit and no gap opens in the chain.
		if (!_StageEnabled[stage])
			continue;
		const CRGBA &f = lightmap.Factor;
		const GLfloat factor[4] = {f.R / 255.f, f.G / 255.f, f.B / 255.f, 1.f};
		glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
		glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
		const bool first = stage == 0;
		if (first || !_HasCombine3)
		{
			// The first lightmap has no light before it, and GL_PREVIOUS on unit 0 would bring in
			// the primary colour, so the result is just texture times factor.
			glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_CONSTANT);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
		}
		else
		{
			// Argument 0 times argument 2, plus argument 1.
			glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE_ADD_ATI);
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
			// For one channel, a lightmap of 0.5 with a factor of 0.8 on top of 0.3 from the
			// earlier stages gives 0.5 * 0.8 + 0.3 = 0.7.
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_CONSTANT);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_COLOR);
		}
		// Alpha takes no part in the light sum: each lightmap stage hands on the primary alpha,
		// which the diffuse stage then multiplies by its texture's alpha.
		glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
		for (GLenum coord : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R})
			glDisable(coord);
		++stage;
	}
	// A material whose lightmaps are all missing is lit by nothing but its diffuse texture.
	const bool anyLight = stage > 0;
	bindStageTexture(stage, material.getStageTexture(0));
	_PassUVSource[stage] = 0;
	if (_StageEnabled[stage])
	{
		glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
		// With no lightmap placed this is unit 0, where GL_PREVIOUS would be the primary colour;
		// GL_REPLACE keeps that out of the colour result.
		glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, anyLight ? GL_MODULATE : GL_REPLACE);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
		glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
		for (GLenum coord : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R})
			glDisable(coord);
	}
	// Without a diffuse texture the light alone is drawn: the disabled stage passes it through.
	disableStagesFrom(stage + 1);
}

// Binding null switches off both texture targets and clears _StageEnabled, so units left on by the
// previous material cannot affect this one. A start at or beyond _StageCount does nothing.
void CDriverGL::disableStagesFrom(uint stage)
{
	for (; stage < _StageCount; ++stage)
		bindStageTexture(stage, nullptr);
}

void CDriverGL::applyUserTexMatrices(const CMaterial &material)
{
	glMatrixMode(GL_TEXTURE);
	for (uint stage = 0; stage < _StageCount; ++stage)
	{
		// The texture matrix belongs to the active unit and stays until it is replaced, which is
		// why stages without a user matrix load the identity.
		glActiveTexture(GL_TEXTURE0 + stage);
		if (material.isUserTexMatEnabled(stage))
			glLoadMatrixf(material.getUserTexMatrix(stage).getCoefficients());
		else
			glLoadIdentity();
	}
	glMatrixMode(GL_MODELVIEW);
}

void CDriverGL::setStageUVSource(uint stage, uint uvSet)
{
	// Out of range requests are ignored. The choice takes effect when applyNormalStages next
	// copies it into _PassUVSource; lightmap passes use set 1 for lightmaps and set 0 for the
	// diffuse texture instead.
	if (stage < StageCount && uvSet < CVertexBuffer::MaxStage)
		_StageUVSource[stage] = uvSet;
}

} // namespace KVDRIVER
