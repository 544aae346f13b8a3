/*
 * Stores a lens flare description as MaxFlareNum slots of texture, size and relative position,
 * plus colour, attenuation, fading and dazzle settings, and moves them to and from a stream.
 * createInstance makes a scene model that points back to this shape, so models made from one shape
 * share its settings. render is empty here, so nothing is drawn through it. The slot accessors
 * take an index below MaxFlareNum.
 */
#include "kiv/3d/effect/flare_shape.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/effect/flare_model.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"

#include <algorithm>

namespace KV3D
{

CFlareShape::CFlareShape()
{
	for (uint i = 0; i < MaxFlareNum; ++i)
	{
		_Size[i] = 1.f;
		_Pos[i] = 0.1f * float(i);
	}
}

void CFlareShape::serialize(IStream &f)
{
	const sint version = f.serializeVersion(2);
	f.serialize(_Color, _Persistence, _Spacing, _Attenuable);
	// Optional values follow their flag in the stream. When the flag says they are absent, a
	// reader restores the defaults, so that loading over a used shape leaves no old range behind.
	if (_Attenuable)
		f.serialize(_AttenuationRange);
	else if (f.isReading())
		_AttenuationRange = DefaultAttenuationRange;
	f.serialize(_FirstFlareKeepSize);
	for (uint i = 0; i < MaxFlareNum; ++i)
	{
		ITexture::serializeTexturePointer(f, _Tex[i]);
		f.serialize(_Size[i], _Pos[i]);
	}
	f.serialize(_NoDistanceFade);
	if (!_NoDistanceFade)
		f.serialize(_MaxViewDist, _MaxViewDistRatio);
	else if (f.isReading())
	{
		_MaxViewDist = DefaultMaxViewDist;
		_MaxViewDistRatio = DefaultMaxViewDistRatio;
	}
	f.serialize(_DazzleEnabled);
	if (_DazzleEnabled)
		f.serialize(_DazzleColor, _DazzleAttenuationRange);
	else if (f.isReading())
	{
		_DazzleColor = DefaultDazzleColor;
		_DazzleAttenuationRange = DefaultDazzleAttenuationRange;
	}
	// Stored files hold the flag a second time; the second value is the one kept.
	f.serialize(_NoDistanceFade);
	if (version >= 2)
	{
		// The distance goes through a local because it is reached by getter and setter; streams
		// before version 2 lack it and get -1.
		float maxDistance = getMaxDistance();
		f.serialize(maxDistance);
		if (f.isReading())
			setMaxDistance(maxDistance);
	}
	else if (f.isReading())
		setMaxDistance(-1.f);
}

CTransformShape *CFlareShape::createInstance(CScene &scene)
{
	auto *model = static_cast<CFlareModel *>(scene.createModel(FlareModelId));
	if (!model)
		return nullptr;
	model->Shape = this;
	model->_Scene = &scene;
	model->setPos(_DefaultPos.getDefaultValue());
	return model;
}

bool CFlareShape::clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix)
{
	const CVector pos = worldMatrix.getPos();
	// Only the model's origin is tested, not the extent of the flares; a point exactly on a plane
	// still counts as inside, and an empty pyramid rejects nothing.
	return std::none_of(pyramid.begin(), pyramid.end(), [&](const CPlane &p) { return p * pos > 0.f; });
}

void CFlareShape::render(IDriver *driver, CTransformShape *instance, bool opaquePass)
{
	(void)driver;
	(void)instance;
	(void)opaquePass;
}

void CFlareShape::flushTextures(IDriver &driver)
{
	for (CCountedPtr<ITexture> &texture : _Tex)
		if (texture)
			driver.setupTexture(*texture);
}

float CFlareShape::getNumTriangles(float distance)
{
	(void)distance;
	// Each textured slot counts as a quad: three textures give 6 triangles at whatever distance.
	return float(2 * std::count_if(std::begin(_Tex), std::end(_Tex), [](const auto &t) { return t != nullptr; }));
}

void CFlareShape::setTexture(uint index, ITexture *texture)
{
	kvassertAs(index < MaxFlareNum, "index < MaxFlareNum");
	if (index < MaxFlareNum)
		_Tex[index] = texture;
}

ITexture *CFlareShape::getTexture(uint index) const
{
	kvassertAs(index < MaxFlareNum, "index < MaxFlareNum");
	return index < MaxFlareNum ? _Tex[index].getPtr() : nullptr;
}

void CFlareShape::setSize(uint index, float size)
{
	kvassertAs(index < MaxFlareNum, "index < MaxFlareNum");
	if (index < MaxFlareNum)
		_Size[index] = size;
}

float CFlareShape::getSize(uint index) const
{
	kvassertAs(index < MaxFlareNum, "index < MaxFlareNum");
	return index < MaxFlareNum ? _Size[index] : 0.f;
}

void CFlareShape::setRelativePos(uint index, float pos)
{
	kvassertAs(index < MaxFlareNum, "index < MaxFlareNum");
	if (index < MaxFlareNum)
		_Pos[index] = pos;
}

float CFlareShape::getRelativePos(uint index) const
{
	kvassertAs(index < MaxFlareNum, "index < MaxFlareNum");
	return index < MaxFlareNum ? _Pos[index] : 0.f;
}

} // namespace KV3D
