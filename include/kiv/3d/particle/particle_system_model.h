/// The scene object of one particle effect. It holds at most one system, made from its shape when the effect must
/// run and dropped when it is triggered off, out of range, out of the frustum (when the shape asks) or dead. It
/// exposes the animated values "PSParam0" to "PSParam3" and "PSTrigger", and each frame gives its system the view,
/// its world matrix, the granted face count, the user parameters and the elapsed time.
///
/// Its clip observer decides visibility and kills dead systems, its animation-detail observer animates the system,
/// and its render observer draws it through the shape.
#pragma once

#include "kiv/3d/animation/animated_value.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/particle_system_manager.h"
#include "kiv/3d/scene/anim_detail_trav.h"
#include "kiv/3d/scene/transform_shape.h"

#include <string>
#include <vector>

namespace KV3D
{

class CParticleSystemShape;
class CParticleSystemModel;

/// Told when a model dies for good.
class IPSModelObserver
{
public:
	virtual ~IPSModelObserver() = default;
	virtual void invalidPS(CParticleSystemModel *model) = 0;
};

class CParticleSystemModel : public CTransformShape
{
public:
	enum TAnimValues : uint32
	{
		PSOwnerBit = ITransformable::AnimValueLast,
		PSParam0,
		PSParam1,
		PSParam2,
		PSParam3,
		PSTrigger,
		AnimValueLast,
	};

	static void registerModelClass();
	static IModel *creator() { return new CParticleSystemModel; }
	/// "PSParam0" to "PSParam3" for the value ids PSParam0 to PSParam3.
	static const char *getPSParamName(uint32 valueId);

	CParticleSystemModel();
	~CParticleSystemModel() override;
	/// A model made by the scene's registry takes the scene that owns it.
	void initModel() override;

	IAnimatedValue *getValue(uint32 valueId) override;
	std::string getValueName(uint32 valueId) const override;
	ITrack *getDefaultTrack(uint32 valueId) override;
	void registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix) override;

	/// The system's box when it exists, else the shape's.
	void getAABBox(CAxisBox &box) const override;
	float getNumTriangles(float distance) override;

	[[nodiscard]] CParticleSystem *getPS() const { return _ParticleSystem; }
	[[nodiscard]] CParticleSystemShape *getPSShape() const;
	/// Builds the system from the shape and enters the scene's manager.
	void createSystem();
	/// Drops the system; the model may make a new one later.
	void releaseSystem();
	/// Drops the system for good and tells the observers.
	void invalidate();
	[[nodiscard]] bool isInvalid() const { return _SystemInvalid; }

	/// Whether the system's box has a corner inside every plane (planes in world space, pointing out).
	[[nodiscard]] bool testAgainstPyramid(const std::vector<CPlane> &pyramid) const;
	/// The scene's periodic test: releases the system when the model is beyond the shape's distance, or outside the
	/// frustum when the shape asks. True when the system was released.
	bool checkDestroyCondition(const std::vector<CPlane> &pyramid, const CVector &viewerPos);
	/// Whether the system may be destroyed now: its end condition holds, past its test delay.
	[[nodiscard]] bool testEndCondition() const;

	/// Advances the system by the step time: the scene's elapsed time times the time scale when the model follows
	/// the scene's time, else the time set.
	void stepSystem();

	void updateOpacityFlags();
	void touchOpacityFlags() { _OpacityFlagsDirty = true; }
	void setEditingMode(bool on) { _EditingMode = on; }
	[[nodiscard]] bool isEditingMode() const { return _EditingMode; }
	void enableToolMarks(bool on)
	{
		_ShowToolMarks = on;
		_OpacityFlagsDirty = true;
	}
	[[nodiscard]] bool hasToolMarks() const { return _ShowToolMarks; }
	void setTimeScale(float scale) { _TimeScale = scale; }
	[[nodiscard]] float getTimeScale() const { return _TimeScale; }
	void setUseSceneTime(bool on) { _UseSceneTime = on; }
	void setStepTime(float seconds) { _StepTime = seconds; }
	[[nodiscard]] float getStepTime() const { return _StepTime; }
	void setScene(CScene *scene) { _Scene = scene; }
	[[nodiscard]] bool isInsideFrustum() const { return _InsideFrustum; }

	void addObserver(IPSModelObserver *observer) { _Observers.push_back(observer); }
	void removeObserver(IPSModelObserver *observer);

private:
	friend class CParticleSystemClipObs;
	friend class CParticleSystemDetailObs;
	friend class CParticleSystemManager;

	void leaveManager();
	void dropSystem();

	TPSModelHandle _ManagerHandle;
	TPSModelHandle _PermanentHandle;
	bool _UseSceneTime = true;
	CCountedPtr<CParticleSystem> _ParticleSystem;
	CScene *_Scene = nullptr;
	float _StepTime = 0.01f;
	float _TimeScale = 1.f;
	bool _ShowToolMarks = false;
	bool _OpacityFlagsDirty = true;
	bool _EditingMode = false;
	bool _SystemInvalid = false;
	bool _ClipDateReset = false;
	bool _InsideFrustum = false;
	std::vector<IPSModelObserver *> _Observers;
	CAnimatedValueNotBlendable<bool> _TriggerValue;
	CAnimatedValueBlendable<float> _UserParamValue[4];
};

class CParticleSystemClipObs : public CTransformShapeClipObs
{
public:
	static IObs *creator() { return new CParticleSystemClipObs; }

	void traverse(IObs *caller) override;

	/// The clip pass date of the last frame this observer saw.
	uint64 _LastClipDate = 0;

private:
	void enlist(bool insideFrustum);
};

class CParticleSystemDetailObs : public CTransformAnimDetailObs
{
public:
	static IObs *creator() { return new CParticleSystemDetailObs; }

	void traverse(IObs *caller) override;
};

class CParticleSystemRenderObs : public CTransformShapeRenderObs
{
public:
	static IObs *creator() { return new CParticleSystemRenderObs; }
};

} // namespace KV3D
