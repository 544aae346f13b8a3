// A flare object becomes a lens flare: up to ten textured sprites along the line from the light through the centre
// of the screen.

#include "scene_exporter.h"

#include "kiv/3d/effect/flare_shape.h"
#include "kiv/3d/material/texture_file.h"
#include "platform/max/inode.h"
#include "platform/max/matrix3.h"
#include "platform/max/param_block.h"

#include <algorithm>
#include <memory>
#include <string>

using namespace KV3D;
using namespace KVMISC;

namespace
{

// The flare object's parameters are read as they stand at the start of the animation.
constexpr TimeValue ParameterTime = 0;

float floatParam(INode *node, const char *name, float fallback)
{
	float value = fallback;
	CSceneExporter::getParamByName(node, name, TYPE_FLOAT, &value, ParameterTime);
	return value;
}

bool boolParam(INode *node, const char *name)
{
	int value = 0;
	CSceneExporter::getParamByNameBool(node, name, TYPE_BOOL, &value, ParameterTime);
	return value != 0;
}

/// A colour parameter, each channel of 0 to 1 truncated to a byte, opaque.
CRGBA colorParam(INode *node, const char *name)
{
	float rgb[3] = {1.f, 1.f, 1.f};
	CSceneExporter::getParamByName(node, name, TYPE_RGBA, rgb, ParameterTime);
	const auto channel = [](float value) { return uint8(std::clamp(value * 255.f, 0.f, 255.f)); };
	return CRGBA(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]), 255);
}

CVector localTranslation(INode *node, TimeValue time)
{
	Matrix3 local;
	CSceneExporter::nodeLocalMatrix(local, node, time);
	CVector position;
	CSceneExporter::pointToVector(position, local.GetTrans());
	return position;
}

} // namespace

IShape *CSceneExporter::makeFlareShape(INode *node, TimeValue time)
{
	auto flare = std::make_unique<CFlareShape>();
	flare->setColor(colorParam(node, "ColorParam"));
	flare->setPersistence(floatParam(node, "PersistenceParam", flare->getPersistence()));
	flare->setFlareSpacing(floatParam(node, "Spacing", flare->getFlareSpacing()));
	if (boolParam(node, "Attenuable"))
	{
		flare->setAttenuable(true);
		flare->setAttenuationRange(floatParam(node, "AttenuationRange", flare->getAttenuationRange()));
	}
	flare->setFirstFlareKeepSize(boolParam(node, "FirstFlareKeepSize"));
	if (boolParam(node, "HasDazzle"))
	{
		flare->enableDazzle(true);
		flare->setDazzleColor(colorParam(node, "DazzleColor"));
		flare->setDazzleAttenuationRange(floatParam(node, "DazzleAttenuationRange", 1.f));
	}
	flare->setMaxViewDist(floatParam(node, "MaxViewDist", 1000.f));
	flare->setMaxViewDistRatio(floatParam(node, "MaxViewDistRatio", 0.9f));

	for (uint i = 0; i < CFlareShape::MaxFlareNum; ++i)
	{
		const std::string k = std::to_string(i);
		flare->setSize(i, floatParam(node, ("size" + k).c_str(), flare->getSize(i)));
		flare->setRelativePos(i, floatParam(node, ("pos" + k).c_str(), flare->getRelativePos(i)));
		if (!boolParam(node, ("flareUsed" + k).c_str()))
		{
			flare->setTexture(i, nullptr);
			continue;
		}
		std::string path;
		getParamByName(node, ("texFileName" + k).c_str(), TYPE_STRING, &path, ParameterTime);
		// Without kept paths the name keeps its extension, or the engine could not find the file.
		std::string file;
		convertTexturePath(file, path.c_str(), _KeepTexturePaths);
		flare->setTexture(i, new CTextureFile(file));
	}
	flare->getDefaultPos().setDefaultValue(localTranslation(node, time));
	return flare.release();
}
