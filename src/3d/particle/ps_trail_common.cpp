/*
 * Splits the look of an untextured trail into a stage layout, which depends on the colour maker,
 * the global-colour maker and fading, and the colours, which are set apart from it. Both functions
 * must be given the same flags, because the layout decides which colour is read. The change test
 * tells a caller when the layout has to be redone.
 */
#include "src/3d/particle/ps_trail_common.h"

#include "kiv/3d/material/texture_mem.h"
#include "kiv/3d/particle/particle_system.h"
#include "src/3d/particle/ps_kind_util.h"

namespace KV3D
{

void serializeCountedTexture(IStream &f, CCountedPtr<ITexture> &texture)
{
	serializeCounted(f, texture);
}

bool globalColorMakerChanged(const CParticleSystem &system, bool &had)
{
	const bool has = system.globalColorMaker() != nullptr;
	if (has == had)
		return false;
	// Each caller needs a had of its own; with a shared one only the first to ask would learn of
	// the change.
	had = has;
	return true;
}

ITexture *makeTrailGradientTexture()
{
	static uint8 texels[8] = {0, 0, 0, 0, 255, 255, 255, 255};
	auto *texture = new CTextureMem(texels, 8, false, false, 2, 1, CBitmap::RGBA);
	texture->setWrapS(ITexture::WrapClamp);
	texture->setShareName("#GradBW");
	return texture;
}

void setupUntexturedTrailStages(CPSMaterial &psMat, ITexture *gradient, bool colorMaker, bool globalColorMaker,
                                bool fade)
{
	CMaterial &mat = psMat.getMaterial();
	if (colorMaker && globalColorMaker)
	{
		if (fade)
		{
			mat.setStageTexture(0, gradient);
			// Stage 0 multiplies the gradient by the global colour and stage 1 multiplies that by
			// the maker's vertex colour.
			psMat.forceTextureStages(2);
			setModulateStage(mat, 0, CMaterial::Texture, CMaterial::StageConstant);
			setModulateStage(mat, 1, CMaterial::PrevStage, CMaterial::LitDiffuse);
		}
		else
		{
			psMat.forceTextureStages(1);
			setModulateStage(mat, 0, CMaterial::LitDiffuse, CMaterial::StageConstant);
		}
	}
	else if (colorMaker)
	{
		if (fade)
		{
			mat.setStageTexture(0, gradient);
			psMat.forceTextureStages(1);
			setModulateStage(mat, 0, CMaterial::Texture, CMaterial::LitDiffuse);
		}
		else
		{
			psMat.forceTextureStages(0);
		}
	}
	else if (fade)
	{
		psMat.forceTextureStages(1);
		setModulateStage(mat, 0, CMaterial::LitDiffuse, CMaterial::StageConstant);
	}
	else
	{
		psMat.forceTextureStages(0);
	}
}

void setupUntexturedTrailColor(CMaterial &mat, bool colorMaker, const CParticleSystem &system, CRGBA constant,
                               bool fade)
{
	if (colorMaker)
	{
		mat.setStageConstantColor(0, system.globalColor());
		return;
	}
	CRGBA color = constant;
	if (system.globalColorMaker())
		color.setModulated(system.globalColor(), constant);
	// Fading reads the constant on stage 0; without it no stage is active, so the colour goes into
	// the material.
	if (fade)
		mat.setStageConstantColor(0, color);
	else
		mat.setColor(color);
}

} // namespace KV3D
