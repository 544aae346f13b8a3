/*
 * Connects scene models to the shared water height maps. CWaterModel finds its pool through its
 * shape and turns map heights into world heights above its own z; CWaveMakerModel carries a clock
 * that its observer advances during traversal to disturb the map of the pool its shape names.
 * Models whose shapes name the same pool id therefore see and stir the same water.
 */
#include "kiv/3d/effect/water_model.h"

#include "kiv/3d/effect/water_height_map.h"
#include "kiv/3d/effect/water_pool_manager.h"
#include "kiv/3d/effect/water_shape.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace KV3D
{

void CWaterModel::registerModelClass()
{
	CMOT::registerModel(WaterModelId, TransformShapeId, CWaterModel::creator);
	CMOT::registerObs(RenderTravId, WaterModelId, CWaterRenderObs::creator);
}

CWaterModel::CWaterModel()
{
	setStateFlag(IsOpaque, false);
	setStateFlag(IsTransparent, true);
	setOrderingLayer(1);
}

ITrack *CWaterModel::getDefaultTrack(uint32 valueId)
{
	kvassert(Shape);
	auto *shape = dynamic_cast<CWaterShape *>(Shape.getPtr());
	if (shape)
	{
		switch (valueId)
		{
		case PosValue: return &shape->getDefaultPos();
		case RotQuatValue: return &shape->getDefaultRotQuat();
		case ScaleValue: return &shape->getDefaultScale();
		default: break;
		}
	}
	return CTransformShape::getDefaultTrack(valueId);
}

uint32 CWaterModel::getWaterHeightMapID() const
{
	const auto *shape = dynamic_cast<const CWaterShape *>(Shape.getPtr());
	return shape ? shape->getWaterPoolId() : 0;
}

float CWaterModel::getHeightFactor() const
{
	const auto *shape = dynamic_cast<const CWaterShape *>(Shape.getPtr());
	// Without a water shape the factor is 0 and the pool id falls back to 0, so getHeight comes
	// out as the model's own z.
	return shape ? shape->getHeightFactor() : 0.f;
}

float CWaterModel::getHeight(const CVectorXY &pos)
{
	const CWaterHeightMap &map = CWaterPoolManager::getPoolManager().getPool(getWaterHeightMapID());
	return map.getHeight(pos) * getHeightFactor() + getPos().z;
}

float CWaterModel::getAttenuatedHeight(const CVectorXY &pos, const CVector &viewer)
{
	const CWaterHeightMap &map = CWaterPoolManager::getPoolManager().getPool(getWaterHeightMapID());
	const float z = getPos().z;
	// Waves fade with the viewer's distance and vanish at half the map's width. With 64 cells of
	// size 1 the radius is 32, so at distance 8 the height keeps 0.75 of its value.
	const float r = map.getUnitSize() * float(map.getSize() / 2);
	const float d = (CVector(pos.x, pos.y, z) - viewer).norm();
	if (d > r)
		return z;
	return (1.f - d / r) * getHeightFactor() * map.getHeight(pos) + z;
}

void CWaveMakerModel::registerModelClass()
{
	CMOT::registerModel(WaveMakerModelId, TransformShapeId, CWaveMakerModel::creator);
	CMOT::registerObs(AnimDetailTravId, WaveMakerModelId, CWaveMakerDetailObs::creator);
}

CWaveMakerModel::CWaveMakerModel()
{
	// The clock advances only in this traversal, so models without animation must be visited too.
	setIsForceAnimDetail(true);
}

ITrack *CWaveMakerModel::getDefaultTrack(uint32 valueId)
{
	kvassert(Shape);
	auto *shape = dynamic_cast<CWaveMakerShape *>(Shape.getPtr());
	if (shape && valueId == PosValue)
		return &shape->getDefaultPos();
	return CTransformShape::getDefaultTrack(valueId);
}

void CWaveMakerDetailObs::traverse(IObs *caller)
{
	CTransformAnimDetailObs::traverse(caller);
	auto *wmm = static_cast<CWaveMakerModel *>(Model);
	kvassert(wmm->_Scene);
	CWaveMakerModel *model = wmm;
	const auto *shape = dynamic_cast<const CWaveMakerShape *>(model->Shape.getPtr());
	if (!model->_Scene || !shape)
		return;
	CWaterHeightMap &map = CWaterPoolManager::getPoolManager().getPool(shape->getWaterPoolId());
	// At most one propagation step per frame, like the map itself.
	model->_Time += std::min(map.getPropagationTime(), float(model->_Scene->getEllapsedTime()));
	const CVector world = model->getWorldMatrix().getPos();
	const CVectorXY pos(world.x, world.y);
	if (shape->getImpulsionMode())
	{
		if (model->_Time > shape->getPeriod())
		{
			// One period is taken off rather than the clock set to 0, so the excess counts toward
			// the next impulse: 1.25 with a period of 1 leaves 0.25.
			model->_Time -= shape->getPeriod();
			map.perturbate(pos, shape->getIntensity(), shape->getRadius());
		}
	}
	else
	{
		// The source swings with the clock: full intensity at 0, none at a quarter period, and the
		// negative at half.
		const float phase = 2.f * std::numbers::pi_v<float> * model->_Time / shape->getPeriod();
		map.perturbate(pos, shape->getIntensity() * std::cos(phase), shape->getRadius());
	}
}

} // namespace KV3D
