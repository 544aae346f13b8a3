/*
 * Holds what the trail models of one shape share: corners, slice count and time, material, and the
 * vertex and index buffers. Changes that make the buffers or the material stale raise _GeomTouched
 * or _MatTouched; render then refreshes them through buildGeometry and prepareMaterial before it
 * lets the model fill in positions and draw. The buffers carry texture coordinates and triangles
 * that depend on the counts alone, so one set serves models with different paths.
 */
#include "kiv/3d/effect/seg_remanence_shape.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/effect/seg_remanence.h"
#include "kiv/3d/material/animated_material.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/transform_shape.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/stream.h"

#include <limits>

namespace KV3D
{

CSegRemanenceShape::CSegRemanenceShape() : _Corners(2, CVector(0, 0, 0)) {}

CSegRemanenceShape::~CSegRemanenceShape() = default;

void CSegRemanenceShape::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	f.serialize(_NumSlices);
	f.serialize(_SliceTime);
	f.serializeVector(_Corners);
	f.serialize(_Mat);
	f.serialize(_BBox);
	f.serialize(_TextureShifting);
	// Null when reading, so that the catch block stores either nothing or the object that was
	// really created.
	CMaterialBase *animated = f.isReading() ? nullptr : _AnimatedMat.getPtr();
	try
	{
		f.serializePtr(animated);
	}
	catch (...)
	{
		// A material created before the damage is found is still ours to free.
		if (f.isReading())
			_AnimatedMat = animated;
		throw;
	}
	if (f.isReading())
		_AnimatedMat = animated;
	if (version >= 1)
		f.serialize(_RollupRatio);
	if (f.isReading())
	{
		if (version < 1)
			_RollupRatio = 1.f;
		// The geometry is sized from these counts: (ns + 1) x nc vertices addressed by 32-bit indices.
		const uint64 vertices = (uint64(_NumSlices) + 1) * _Corners.size();
		// The product is taken in 64 bits so that it cannot wrap: 65535 slices with 65536 corners
		// make 2^32 vertices, one past the limit. A single corner would also make buildGeometry
		// divide by zero.
		if (_NumSlices < 2 || _Corners.size() < 2 || vertices > std::numeric_limits<uint32>::max())
			throw EInvalidDataStream(f);
		_GeomTouched = true;
		_MatTouched = true;
	}
}

CTransformShape *CSegRemanenceShape::createInstance(CScene &scene)
{
	auto *model = static_cast<CSegRemanence *>(scene.createModel(SegRemanenceId));
	if (!model)
		return nullptr;
	model->Shape = this;
	model->_Scene = &scene;
	if (_AnimatedMat)
	{
		// Every model of the shape writes into the shape's one material.
		auto *animated = new CAnimatedMaterial(_AnimatedMat);
		animated->bindMaterial(&_Mat);
		model->setAnimatedMaterial(animated);
	}
	// Needs Shape to be set, since the ribbon counts are read through it.
	model->updateFromShape();
	model->setLoadBalancingGroup("Global");
	return model;
}

void CSegRemanenceShape::render(IDriver *driver, CTransformShape *instance, bool opaquePass)
{
	auto *model = dynamic_cast<CSegRemanence *>(instance);
	// A blended material is drawn in the transparent pass only, an unblended one in the opaque
	// pass only.
	if (opaquePass == _Mat.getBlend() || driver == nullptr || model == nullptr || !model->isStarted())
		return;
	buildGeometry();
	prepareMaterial();
	// The ribbon's vertices are in world space.
	driver->setModelMatrix(CMatrix::Identity);
	model->renderRibbons(*driver, _VB, _PB, _Mat);
}

void CSegRemanenceShape::flushTextures(IDriver &driver)
{
	_Mat.flushTextures(driver);
}

float CSegRemanenceShape::getNumTriangles(float distance)
{
	(void)distance;
	return float(2 * _NumSlices);
}

void CSegRemanenceShape::setNumCorners(uint numCorners)
{
	kvassertAs(numCorners >= 2, "numCorners >= 2");
	// Old corner values are lost, so setCorner has to follow.
	_Corners.assign(numCorners, CVector(0, 0, 0));
	_GeomTouched = true;
}

void CSegRemanenceShape::setCorner(uint corner, const CVector &value)
{
	kvassertAs(corner < _Corners.size(), "corner < _Corners.size()");
	// No flag is raised: corners are not in the buffer but are read by each model when it samples.
	if (corner < _Corners.size())
		_Corners[corner] = value;
}

CVector CSegRemanenceShape::getCorner(uint corner) const
{
	kvassertAs(corner < _Corners.size(), "corner < _Corners.size()");
	return corner < _Corners.size() ? _Corners[corner] : CVector(0, 0, 0);
}

void CSegRemanenceShape::setNumSlices(uint numSlices)
{
	kvassertAs(numSlices >= 2, "numSlices >= 2");
	_NumSlices = numSlices;
	_GeomTouched = true;
}

void CSegRemanenceShape::setSliceTime(float sliceTime)
{
	kvassertAs(sliceTime > 0, "sliceTime > 0");
	_SliceTime = sliceTime;
}

void CSegRemanenceShape::setRollupRatio(float ratio)
{
	kvassertAs(ratio > 0, "ratio > 0");
	_RollupRatio = ratio;
}

void CSegRemanenceShape::setMaterial(const CMaterial &material)
{
	_Mat = material;
	_MatTouched = true;
}

void CSegRemanenceShape::setTextureShifting(bool on)
{
	_TextureShifting = on;
	_MatTouched = true;
}

void CSegRemanenceShape::setAnimatedMaterial(const std::string &name)
{
	kvassert(!name.empty());
	kvassertAs(_AnimatedMat == NULL, "_AnimatedMat == NULL");
	// The name can be given once; later calls change nothing.
	if (name.empty() || _AnimatedMat != nullptr)
		return;
	_AnimatedMat = new CMaterialBase;
	_AnimatedMat->MaterialName = name;
}

void CSegRemanenceShape::buildGeometry()
{
	if (!_GeomTouched)
		return;
	const uint32 ns = _NumSlices;
	const uint32 nc = uint32(_Corners.size());
	// Vertices lie in one row of ns + 1 per corner. With 3 slices and 2 corners row is 4, and the
	// first quad has a = 0, b = 1, m = 4, q = 5, split into triangles 0 5 4 and 0 1 5.
	const uint32 row = ns + 1;
	_VB.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag);
	_VB.setNumVertices(row * nc);
	for (uint32 k = 0; k < nc; ++k)
		for (uint32 j = 0; j <= ns; ++j)
			_VB.setUV(k * row + j, 0, float(j) / float(ns), float(k) / float(nc - 1));

	_PB.setNumTriangles(0);
	_PB.reserveTriangles((nc - 1) * ns * 2);
	for (uint32 k = 0; k + 1 < nc; ++k)
		for (uint32 j = 0; j < ns; ++j)
		{
			const uint32 a = k * row + j;
			const uint32 b = a + 1;
			const uint32 m = a + row;
			const uint32 q = m + 1;
			_PB.addTriangle(a, q, m);
			_PB.addTriangle(a, b, q);
		}
	_GeomTouched = false;
}

void CSegRemanenceShape::prepareMaterial()
{
	if (!_MatTouched)
		return;
	_Mat.setUserTexMatEnabled(0, true);
	// renderRibbons moves the texture along U by up to a full width; with wrapping, its other end
	// would appear on the part not yet unrolled.
	if (ITexture *texture = _Mat.getStageTexture(0))
		texture->setWrapS(ITexture::WrapClamp);
	_Mat.setDoubleSided(true);
	const CRGBA black(0, 0, 0, 255);
	_Mat.setLighting(false, black, black, black, black, 10.f);
	_MatTouched = false;
}

} // namespace KV3D
