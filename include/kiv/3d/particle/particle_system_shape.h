/// The shape of a particle effect: what a particle `.shape` file holds and what the shape store shares between
/// instances. The system itself is kept as a stored image, so that every instance is rebuilt from it; with
/// the default tracks of an instance's position, rotation, scale, user parameters and trigger, the switches that tell
/// the model when to drop or destroy its system, and an optional box.
#pragma once

#include "kiv/3d/animation/track_default.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/mem_stream.h"
#include "kiv/misc/smart_ptr.h"

namespace KV3D
{

class CParticleSystem;
class CScene;

class CParticleSystemShape : public IShape
{
public:
	CParticleSystemShape();

	std::string getClassName() override { return "CParticleSystemShape"; }
	/// Version 6: the system image as a sized block, the user parameter, position, scale and rotation tracks, the
	/// instance distance and the two release switches, the stored box, the sharing switch.
	void serialize(IStream &f) override;

	/// A particle system model of this shape, placed by the default tracks.
	CTransformShape *createInstance(CScene &scene) override;
	/// Steps the model's system in the render pass (and the tool pass when the model shows its marks).
	void render(IDriver *driver, CTransformShape *instance, bool opaquePass) override;
	void flushTextures(IDriver &driver) override { (void)driver; }
	/// The stored box, or the unit box at the origin.
	void getAABBox(CAxisBox &box) const override;
	float getNumTriangles(float distance) override
	{
		(void)distance;
		return 0.f;
	}

	/// A system read from the image; with sharing, the one that still lives. The caller takes its own reference.
	/// Throws the stream's exception when the image cannot be read.
	[[nodiscard]] CParticleSystem *createSystemInstance(CScene *scene);
	/// Stores the system's image; the system is not kept.
	void buildFromSystem(CParticleSystem &system);

	[[nodiscard]] float getMaxInstanceDist() const { return _MaxInstanceDist; }
	void setMaxInstanceDist(float distance) { _MaxInstanceDist = distance; }
	[[nodiscard]] bool getReleaseWhenOutOfFrustum() const { return _ReleaseWhenOutOfFrustum; }
	[[nodiscard]] bool getDestroyModelWhenReleased() const { return _DestroyModelWhenReleased; }
	void setReleaseSwitches(bool outOfFrustum, bool destroyModel)
	{
		_ReleaseWhenOutOfFrustum = outOfFrustum;
		_DestroyModelWhenReleased = destroyModel;
	}
	[[nodiscard]] bool getUseStoredBBox() const { return _UseStoredBBox; }
	void setStoredBBox(bool use, const CAxisBox &box = {})
	{
		_UseStoredBBox = use;
		_StoredBBox = box;
	}
	[[nodiscard]] bool isShared() const { return _Shared; }
	void setShared(bool shared) { _Shared = shared; }
	[[nodiscard]] const CMemStream &getSystemImage() const { return _SystemImage; }

	[[nodiscard]] CTrackDefaultFloat &getUserParamTrack(uint32 index) { return _UserParamTracks[index & 3]; }
	[[nodiscard]] CTrackDefaultVector &getPositionTrack() { return _PositionTrack; }
	[[nodiscard]] CTrackDefaultVector &getScaleTrack() { return _ScaleTrack; }
	[[nodiscard]] CTrackDefaultQuat &getRotationTrack() { return _RotationTrack; }
	[[nodiscard]] CTrackDefaultBool &getTriggerTrack() { return _TriggerTrack; }

private:
	/// What a file of that version does not hold takes a new shape's value.
	void resetFieldsNewerThan(uint32 version);

	CMemStream _SystemImage;
	float _MaxInstanceDist = 100.f;
	CAxisBox _StoredBBox;
	CTrackDefaultFloat _UserParamTracks[4];
	CTrackDefaultVector _PositionTrack;
	CTrackDefaultVector _ScaleTrack;
	CTrackDefaultQuat _RotationTrack;
	CTrackDefaultBool _TriggerTrack;
	CWeakRefPtr<CParticleSystem> _SharedInstance;
	bool _ReleaseWhenOutOfFrustum = false;
	bool _DestroyModelWhenReleased = false;
	bool _UseStoredBBox = false;
	bool _Shared = false;
};

} // namespace KV3D
