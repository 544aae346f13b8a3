/*
 * Draws the trail left by a moving line of corners, one CRibbon per corner. In the AnimDetail
 * traversal the observer checks for skipped frames, matches the model to its shape and samples the
 * corners in world space; renderRibbons writes the ribbons into the shape's shared vertex buffer
 * and draws them. _Started, _Stopping and _Restarted hold the life cycle, while _UnrollRatio grows
 * from 0 to 1 as the trail appears and shrinks back after stop, which ends the effect at 0.
 */
#include "kiv/3d/effect/seg_remanence.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/effect/seg_remanence_shape.h"
#include "kiv/3d/material/animated_material.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/primitive_block.h"
#include "kiv/3d/scene/anim_detail_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/misc/debug.h"

#include <algorithm>

namespace KV3D
{

void CSegRemanence::registerModelClass()
{
	CMOT::registerModel(SegRemanenceId, TransformShapeId, CSegRemanence::creator);
	CMOT::registerObs(AnimDetailTravId, SegRemanenceId, CSegRemanenceAnimDetailObs::creator);
}

CSegRemanence::CSegRemanence()
{
	// The transform's values, then the bit of the animated material.
	resizeTouchBits(OwnerBit + 1);
	// The corners are sampled every frame, whether or not an animation moves the model.
	setIsForceAnimDetail(true);
}

CSegRemanence::~CSegRemanence()
{
	_AnimatedMaterial.reset();
	// Detached here rather than by the transform, so that the skeleton never sees a half-destroyed remanence.
	if (CSkeletonModel *skeleton = getSkeletonModel())
	{
		skeleton->detachModel(this);
		kvassert(getSkeletonModel() == nullptr);
	}
}

void CSegRemanence::start()
{
	if (!_Started || _Stopping)
		restart();
}

void CSegRemanence::stop()
{
	_Stopping = true;
}

void CSegRemanence::stopImmediately()
{
	_Stopping = false;
	_Restarted = false;
	_Started = false;
}

void CSegRemanence::restart()
{
	const auto *shape = dynamic_cast<const CSegRemanenceShape *>(Shape.getPtr());
	// Without texture shifting the trail shows at full length at once. A restart while stopping
	// keeps the current ratio, so a half rolled-up trail unrolls again from there instead of
	// jumping to 0.
	if (shape && !shape->getTextureShifting())
		_UnrollRatio = 1.f;
	else if (!_Stopping)
		_UnrollRatio = 0.f;
	_Restarted = true;
	_Started = true;
	_Stopping = false;
}

void CSegRemanence::setAnimatedMaterial(CAnimatedMaterial *material)
{
	// The model owns the material, so resetting to the pointer already held would free the object
	// still in use.
	if (material == _AnimatedMaterial.get())
		return;
	_AnimatedMaterial.reset(material);
	if (material)
		material->setFather(this, OwnerBit);
}

void CSegRemanence::registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix)
{
	CTransformShape::registerToChannelMixer(chanMixer, prefix);
	if (_AnimatedMaterial)
		_AnimatedMaterial->registerToChannelMixer(chanMixer, prefix + _AnimatedMaterial->materialName() + ".");
}

void CSegRemanence::updateFromShape()
{
	auto *shape = dynamic_cast<CSegRemanenceShape *>(Shape.getPtr());
	if (!shape)
		return;
	if (shape->getNumCorners() != _NumCorners || shape->getNumSlices() != _NumSlices)
	{
		_Ribbons.resize(shape->getNumCorners());
		for (CRibbon &ribbon : _Ribbons)
			ribbon.setNumSlices(shape->getNumSlices());
		_NumCorners = shape->getNumCorners();
		_NumSlices = shape->getNumSlices();
	}
	const bool blend = shape->getMaterial().getBlend();
	// The flags must agree with the blend test in the shape's render, which skips the pass that
	// does not fit.
	setStateFlag(IsTransparent, blend);
	setStateFlag(IsOpaque, !blend);
}

void CSegRemanence::samplePos(float date)
{
	if (!_Started)
		return;
	auto *shape = dynamic_cast<CSegRemanenceShape *>(Shape.getPtr());
	if (!shape)
		return;
	const CMatrix &world = getWorldMatrix();
	const uint corners = std::min<uint>(shape->getNumCorners(), uint(_Ribbons.size()));
	for (uint i = 0; i < corners; ++i)
		_Ribbons[i].samplePos(world * shape->getCorner(i), date, shape->getSliceTime());
	if (_Restarted)
	{
		// Copying the first sample over the whole ribbon collapses the trail to a point, so old
		// positions are not drawn.
		for (CRibbon &ribbon : _Ribbons)
			ribbon.duplicateFirst();
		_Restarted = false;
	}
}

void CSegRemanence::renderRibbons(IDriver &driver, CVertexBuffer &vb, CRenderPrimitiveBlock &pb, CMaterial &material)
{
	const auto *shape = dynamic_cast<const CSegRemanenceShape *>(Shape.getPtr());
	if (!shape)
		return;
	const uint32 ns = shape->getNumSlices();
	const uint32 stride = vb.getVertexSize();
	// The shape's buffer is shared by all its models: each fills the positions just before it draws.
	const uint corners = std::min<uint>(uint(_Ribbons.size()), vb.getNumVertices() / (ns + 1));
	for (uint i = 0; i < corners; ++i)
		_Ribbons[i].fillVertices(static_cast<uint8 *>(vb.getPositionPointer(i * (ns + 1))), stride, ns,
		                         shape->getSliceTime());

	if (material.isUserTexMatEnabled(0))
	{
		CMatrix texMat;
		// At ratio 0.25 the texture is shifted by 0.75, so only the first quarter of the trail
		// reaches into it; the clamp set by the shape holds the last texel beyond.
		texMat.setTranslation(CVector(1.f - _UnrollRatio, 0, 0));
		material.setUserTexMatrix(0, texMat);
	}
	driver.activateVertexBuffer(vb);
	driver.renderPrimitives(pb, material);

	const float dt = _Scene ? float(_Scene->getEllapsedTime()) : 0.f;
	// Full length in seconds: 20 slices of 0.05 last 1, so a frame of 0.1 adds 0.1 to the ratio,
	// or takes off 0.2 when stopping with a rollup ratio of 2. The change shows in the next draw.
	const float length = shape->getSliceTime() * float(ns);
	if (!_Stopping)
	{
		if (_UnrollRatio != 1.f)
			_UnrollRatio = std::min(1.f, _UnrollRatio + dt / length);
	}
	else
	{
		_UnrollRatio = std::max(0.f, _UnrollRatio - dt * shape->getRollupRatio() / length);
		if (_UnrollRatio <= 0.f)
		{
			_Stopping = false;
			_Started = false;
		}
	}
}

void CSegRemanenceAnimDetailObs::traverse(IObs *caller)
{
	CTransformAnimDetailObs::traverse(caller);
	auto *model = static_cast<CSegRemanence *>(Model);
	if (!model->isStarted())
		return;
	CScene *scene = static_cast<CAnimDetailTrav *>(Trav)->Scene;
	// Without a scene the number is made to follow on, so no gap is seen.
	const uint64 frame = scene ? scene->getNumRender() : LastFrameNumber + 1;
	// A model that missed a frame would draw a trail across the gap.
	if (frame != LastFrameNumber + 1)
	{
		if (model->isStopping())
			model->stopImmediately();
		else
			model->restart();
	}
	LastFrameNumber = frame;
	model->updateFromShape();
	model->samplePos(scene ? float(scene->getCurrentTime()) : 0.f);
	if (CAnimatedMaterial *material = model->getAnimatedMaterial();
	    material && model->isTouched(CSegRemanence::OwnerBit))
	{
		material->applyToMaterial();
		model->clearFlag(CSegRemanence::OwnerBit);
	}
}

} // namespace KV3D
