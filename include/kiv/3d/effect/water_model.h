/// The scene models of the water shapes.
///
/// `CWaterModel` shows a `CWaterShape`: its render observer draws the surface as a grid fixed in screen space around
/// the viewer and projected onto the water plane, with heights and slopes from the pool's height map, shaded by one
/// of four vertex programs (or in a plain colour without them). The grid's vertex buffer, index lists and programs
/// are process-wide and built on first use. `CWaveMakerModel` disturbs its pool's height map every frame from its
/// animation-detail observer.
#pragma once

#include "kiv/3d/scene/transform_shape.h"
#include "kiv/misc/vector_xy.h"

namespace KV3D
{

/// What game code reads of a water surface.
class UWaterInstance
{
public:
	virtual ~UWaterInstance() = default;
	[[nodiscard]] virtual uint32 getWaterHeightMapID() const = 0;
	[[nodiscard]] virtual float getHeightFactor() const = 0;
	/// The surface height at a world position: the pool height times the height factor, plus the model's z.
	[[nodiscard]] virtual float getHeight(const CVectorXY &pos) = 0;
	/// As getHeight, faded out linearly up to half the pool's extent from the viewer.
	[[nodiscard]] virtual float getAttenuatedHeight(const CVectorXY &pos, const CVector &viewer) = 0;
};

class CWaterModel : public CTransformShape, public UWaterInstance
{
public:
	static void registerModelClass();
	static IModel *creator() { return new CWaterModel; }

	CWaterModel();

	/// Position, rotation quaternion and scale come from the shape's default tracks.
	ITrack *getDefaultTrack(uint32 valueId) override;

	[[nodiscard]] uint32 getWaterHeightMapID() const override;
	[[nodiscard]] float getHeightFactor() const override;
	[[nodiscard]] float getHeight(const CVectorXY &pos) override;
	[[nodiscard]] float getAttenuatedHeight(const CVectorXY &pos, const CVector &viewer) override;

	CScene *_Scene = nullptr;
};

class CWaterRenderObs : public CTransformShapeRenderObs
{
public:
	static IObs *creator() { return new CWaterRenderObs; }

	void traverse(IObs *caller) override;
};

class CWaveMakerModel : public CTransformShape
{
public:
	static void registerModelClass();
	static IModel *creator() { return new CWaveMakerModel; }

	CWaveMakerModel();

	/// The position comes from the shape's default track.
	ITrack *getDefaultTrack(uint32 valueId) override;

	/// Time accumulated since the last impulse, or since creation.
	float _Time = 0.f;
	CScene *_Scene = nullptr;
};

class CWaveMakerDetailObs : public CTransformAnimDetailObs
{
public:
	static IObs *creator() { return new CWaveMakerDetailObs; }

	void traverse(IObs *caller) override;
};

} // namespace KV3D
