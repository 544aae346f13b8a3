/*
 * Describes a water surface and a wave maker as shared shapes, and makes the scene models that
 * point back to them. Neither shape draws in its own render method; CWaterRenderObs::traverse
 * reads the water shape's outline, textures and factors instead. The outline determines a flat
 * local box, which clip tests against the view. A new height map only marks its normalization
 * factor dirty, so updateHeightMapNormalizationFactors must run before that factor is read. The
 * wave maker is culled by the extent of its pool's map, fetched from the pool manager by number.
 */
#include "kiv/3d/effect/water_shape.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/effect/water_height_map.h"
#include "kiv/3d/effect/water_model.h"
#include "kiv/3d/effect/water_pool_manager.h"
#include "kiv/3d/material/texture_blend.h"
#include "kiv/3d/material/texture_bump.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"

#include <algorithm>

namespace KV3D
{

namespace
{

// A null pointer also gives false, since dynamic_cast of null yields null, so empty environment
// slots need no test of their own.
bool isBlend(const ITexture *texture)
{
	return dynamic_cast<const CTextureBlend *>(texture) != nullptr;
}

} // namespace

CWaterShape::CWaterShape() = default;

CWaterShape::~CWaterShape()
{
	// Only a shape with a blend texture can be listed; the others leave the manager alone, also at process exit.
	if (isBlend(_EnvMaps[0]) || isBlend(_EnvMaps[1]))
		CWaterPoolManager::getPoolManager().removeWaterShape(this);
}

void CWaterShape::serialize(IStream &f)
{
	// The same calls read and write, so their order is the stream format: a new field needs a
	// higher version and a branch that sets a default when older data is read.
	const sint version = f.serializeVersion(2);
	_Poly.serialize(f);
	f.serialize(_WaterPoolId);
	ITexture::serializeTexturePointer(f, _EnvMaps[0]);
	ITexture::serializeTexturePointer(f, _EnvMaps[1]);
	ITexture::serializeTexturePointer(f, _HeightMaps[0]);
	ITexture::serializeTexturePointer(f, _HeightMaps[1]);
	ITexture::serializeTexturePointer(f, _ColorMap);
	if (f.isReading())
	{
		// The renderer uses the height maps as bump textures and sizes the box from the outline.
		for (const CCountedPtr<ITexture> &map : _HeightMaps)
			if (map && !dynamic_cast<CTextureBump *>(map.getPtr()))
				throw EInvalidDataStream(f);
		if (_Poly.Vertices.empty())
			throw EInvalidDataStream(f);
		computeBBox();
		// Factors computed before loading belong to the replaced bump textures, so both must be
		// worked out again.
		_HeightMapNormalizationDirty[0] = _HeightMapNormalizationDirty[1] = true;
	}
	for (CVectorXY &scale : _HeightMapScales)
		f.serialize(scale.x, scale.y);
	for (CVectorXY &speed : _HeightMapSpeeds)
		f.serialize(speed.x, speed.y);
	for (float &m : _ColorMapMat)
		f.serialize(m);
	_DefaultPos.serialize(f);
	_DefaultScale.serialize(f);
	_DefaultRotQuat.serialize(f);
	f.serialize(_TransitionRatio, _HeightFactor);
	if (version >= 1)
		f.serialize(_StreamedFlag);
	else if (f.isReading())
		_StreamedFlag = false;
	if (version >= 2)
	{
		// The distance is reached through accessors, so it passes through a local: writing sends
		// the current value, reading overwrites the local and hands it to the setter.
		float maxDistance = getMaxDistance();
		f.serialize(maxDistance);
		if (f.isReading())
			setMaxDistance(maxDistance);
	}
	else if (f.isReading())
		setMaxDistance(-1.f);
}

CTransformShape *CWaterShape::createInstance(CScene &scene)
{
	auto *model = static_cast<CWaterModel *>(scene.createModel(WaterModelId));
	if (!model)
		return nullptr;
	model->Shape = this;
	model->setPos(_DefaultPos.getDefaultValue());
	model->setScale(_DefaultScale.getDefaultValue());
	model->setRotQuat(_DefaultRotQuat.getDefaultValue());
	model->_Scene = &scene;
	return model;
}

// Rejects the box only when a single plane has no corner on its negative side. Corner values of 0
// and 3 reject it, while one corner at -0.1 passes that plane. The test is conservative: a box
// outside the pyramid but not wholly beyond one plane is kept.
bool CWaterShape::clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix)
{
	const CVector lo = _LocalBox.getMin();
	const CVector hi = _LocalBox.getMax();
	const CVector corners[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z},
	                            {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}};
	for (const CPlane &worldPlane : pyramid)
	{
		// Moving the plane into local space once saves transforming all eight corners to world
		// space for each plane.
		const CPlane plane = worldPlane * worldMatrix;
		if (std::none_of(std::begin(corners), std::end(corners), [&](const CVector &c) { return plane * c < 0.f; }))
			return false;
	}
	return true;
}

void CWaterShape::render(IDriver *driver, CTransformShape *instance, bool opaquePass)
{
	(void)driver;
	(void)instance;
	(void)opaquePass;
}

void CWaterShape::flushTextures(IDriver &driver)
{
	for (uint k = 0; k < 2; ++k)
	{
		// Empty slots are skipped because setupTexture receives a reference, and a null pointer
		// must not be dereferenced.
		if (_HeightMaps[k])
			driver.setupTexture(*_HeightMaps[k]);
		if (_EnvMaps[k])
			driver.setupTexture(*_EnvMaps[k]);
	}
	if (_ColorMap)
		driver.setupTexture(*_ColorMap);
}

float CWaterShape::getNumTriangles(float distance)
{
	(void)distance;
	return 0.f;
}

void CWaterShape::setShape(const CPolygonXY &poly)
{
	kvassertAs(poly.Vertices.size() != 0, "poly.Vertices.size() != 0");
	_Poly = poly;
	computeBBox();
}

void CWaterShape::computeBBox()
{
	kvassertAs(_Poly.Vertices.size() != 0, "_Poly.Vertices.size() != 0");
	if (_Poly.Vertices.empty())
		return;
	// Both corners start at the first vertex, not at zero, so the origin is not drawn into the
	// box. Vertices (2,1), (5,4) and (3,-1) give (2,-1,0) to (5,4,0); z stays 0 because the
	// outline lies in the local plane.
	CVectorXY lo = _Poly.Vertices.front();
	CVectorXY hi = lo;
	for (const CVectorXY &v : _Poly.Vertices)
	{
		lo.x = std::min(lo.x, v.x);
		lo.y = std::min(lo.y, v.y);
		hi.x = std::max(hi.x, v.x);
		hi.y = std::max(hi.y, v.y);
	}
	_LocalBox.setCorners(CVector(lo.x, lo.y, 0), CVector(hi.x, hi.y, 0));
}

// If execution continues past the assertion, an index above 1 is ignored here, and the indexed
// getters return a fallback instead of reading beyond the two slots.
void CWaterShape::setEnvMap(uint32 index, ITexture *texture)
{
	kvassertAs(index < 2, "index < 2");
	if (index < 2)
		_EnvMaps[index] = texture;
}

ITexture *CWaterShape::getEnvMap(uint32 index) const
{
	kvassertAs(index < 2, "index < 2");
	return index < 2 ? _EnvMaps[index].getPtr() : nullptr;
}

// The slot stores a bump texture wrapped around the height map, not the map itself. The wrapper is
// made once and later calls only exchange its source; getHeightMap unwraps it again.
void CWaterShape::setHeightMap(uint32 k, ITexture *heightMap)
{
	kvassertAs(k < 2, "k < 2");
	if (k >= 2)
		return;
	if (!_HeightMaps[k])
		_HeightMaps[k] = new CTextureBump;
	auto *bump = static_cast<CTextureBump *>(_HeightMaps[k].getPtr());
	bump->setForceNormalize(true);
	bump->setHeightSource(heightMap);
	_HeightMapNormalizationDirty[k] = true;
}

ITexture *CWaterShape::getHeightMap(uint32 k) const
{
	const CTextureBump *bump = getBumpTexture(k);
	return bump ? bump->getHeightSource() : nullptr;
}

CTextureBump *CWaterShape::getBumpTexture(uint32 k) const
{
	kvassertAs(k < 2, "k < 2");
	// The unchecked cast relies on each height map slot being empty or holding a CTextureBump:
	// setHeightMap creates nothing else, and serialize refuses other types on loading.
	return k < 2 ? static_cast<CTextureBump *>(_HeightMaps[k].getPtr()) : nullptr;
}

void CWaterShape::setHeightMapScale(uint32 k, const CVectorXY &scale)
{
	kvassertAs(k < 2, "k < 2");
	if (k < 2)
		_HeightMapScales[k] = scale;
}

CVectorXY CWaterShape::getHeightMapScale(uint32 k) const
{
	kvassertAs(k < 2, "k < 2");
	return k < 2 ? _HeightMapScales[k] : CVectorXY();
}

void CWaterShape::setHeightMapSpeed(uint32 k, const CVectorXY &speed)
{
	kvassertAs(k < 2, "k < 2");
	if (k < 2)
		_HeightMapSpeeds[k] = speed;
}

CVectorXY CWaterShape::getHeightMapSpeed(uint32 k) const
{
	kvassertAs(k < 2, "k < 2");
	return k < 2 ? _HeightMapSpeeds[k] : CVectorXY();
}

void CWaterShape::setColorMap(ITexture *texture)
{
	_ColorMap = texture;
}

// Stored column by column, so the renderer computes u = m[0]*x + m[2]*y + m[4] and v = m[1]*x +
// m[3]*y + m[5] from the world position. Columns (0.5,0) and (0,0.25) with pos (0.1,0.2) take the
// point (2,4) to (1.1,1.2).
void CWaterShape::setColorMapMat(const CVectorXY &column0, const CVectorXY &column1, const CVectorXY &pos)
{
	_ColorMapMat = {column0.x, column0.y, column1.x, column1.y, pos.x, pos.y};
}

void CWaterShape::getColorMapMat(CVectorXY &column0, CVectorXY &column1, CVectorXY &pos) const
{
	column0 = {_ColorMapMat[0], _ColorMapMat[1]};
	column1 = {_ColorMapMat[2], _ColorMapMat[3]};
	pos = {_ColorMapMat[4], _ColorMapMat[5]};
}

void CWaterShape::updateHeightMapNormalizationFactors()
{
	for (uint k = 0; k < 2; ++k)
	{
		// The renderer calls this for every four-stage draw, so a clean slot must not have its
		// picture built again.
		if (!_HeightMapNormalizationDirty[k])
			continue;
		if (CTextureBump *bump = getBumpTexture(k))
		{
			// The factor is a result of building the picture: build it if need be, and drop it again when the
			// texture may let it go.
			if (!bump->isPictureReady())
				bump->ensurePicture();
			_HeightMapNormalizationFactors[k] = bump->getStretchFactor();
			if (bump->getReleasable())
				bump->releasePicture();
		}
		else
		{
			// A slot without a bump texture gets the neutral factor 1, and its flag is cleared as
			// well.
			_HeightMapNormalizationFactors[k] = 1.f;
		}
		_HeightMapNormalizationDirty[k] = false;
	}
}

float CWaterShape::getHeightMapNormalizationFactor(uint32 k) const
{
	kvassertAs(k < 2, "k < 2");
	return k < 2 ? _HeightMapNormalizationFactors[k] : 1.f;
}

// Brings the manager's list into line with the current environment maps: the shape is listed while
// either one is a blend texture. Checking membership first keeps repeated draws from adding it
// twice, which addWaterShape asserts against.
void CWaterShape::envMapUpdate()
{
	CWaterPoolManager &pools = CWaterPoolManager::getPoolManager();
	const bool listed = pools.hasWaterShape(this);
	if (isBlend(_EnvMaps[0]) || isBlend(_EnvMaps[1]))
	{
		if (!listed)
			pools.addWaterShape(this);
	}
	else if (listed)
	{
		pools.removeWaterShape(this);
	}
}

void CWaveMakerShape::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serialize(_Period, _Radius, _Intensity, _WaterPoolId, _ImpulsionMode);
}

CTransformShape *CWaveMakerShape::createInstance(CScene &scene)
{
	auto *model = static_cast<CWaveMakerModel *>(scene.createModel(WaveMakerModelId));
	if (!model)
		return nullptr;
	model->Shape = this;
	model->setPos(_DefaultPos.getDefaultValue());
	model->_Scene = &scene;
	return model;
}

// Treats the wave maker as a sphere whose radius is half the side of its pool's map: 128 cells of
// 0.5 units give 32. It is dropped only when its position lies more than that beyond some plane,
// which assumes planes with unit normals. Asking for the pool creates it with defaults if it does
// not exist yet.
bool CWaveMakerShape::clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix)
{
	const CWaterHeightMap &map = CWaterPoolManager::getPoolManager().getPool(_WaterPoolId);
	const float r = map.getUnitSize() * float(map.getSize()) * 0.5f;
	const CVector pos = worldMatrix.getPos();
	return std::none_of(pyramid.begin(), pyramid.end(), [&](const CPlane &p) { return p * pos > r; });
}

void CWaveMakerShape::render(IDriver *driver, CTransformShape *instance, bool opaquePass)
{
	(void)driver;
	(void)instance;
	(void)opaquePass;
}

void CWaveMakerShape::flushTextures(IDriver &driver)
{
	(void)driver;
}

float CWaveMakerShape::getNumTriangles(float distance)
{
	(void)distance;
	return 0.f;
}

} // namespace KV3D
