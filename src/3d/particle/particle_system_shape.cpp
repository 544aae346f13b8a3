/*
 * Stores a particle system as a serialized image and reads a new system from it for each model, or
 * hands out one live system when sharing is on. buildFromSystem or serialize fills the image,
 * createInstance makes the scene model, and createSystemInstance runs later, when that model needs
 * its system. The image stream is turned from writing to reading on first use and rewound
 * afterwards. Drawing is a step of the model's system with a render pass.
 */
#include "kiv/3d/particle/particle_system_shape.h"

#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/particle_system_model.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/hierarchical_timer.h"

#include <vector>

namespace KV3D
{

namespace
{

CHierarchicalTimer TimerParticlesRender("KV3D_Particles_Render");

} // namespace

CParticleSystemShape::CParticleSystemShape()
    : _SystemImage(false), _ScaleTrack(CVector(1.f, 1.f, 1.f)), _TriggerTrack(true)
{
}

void CParticleSystemShape::serialize(IStream &f)
{
	// Fields follow in the order of the versions that added them, so the blocks below must not be
	// reordered. A new field needs a higher version here and a default in resetFieldsNewerThan.
	const uint32 version = f.serializeVersion(6);
	std::vector<uint8> image;
	if (!f.isReading())
		image.assign(_SystemImage.getBuffer(), _SystemImage.getBuffer() + _SystemImage.getLength());
	f.serialize(image);
	if (f.isReading())
	{
		_SystemImage = CMemStream(false);
		if (!image.empty())
			_SystemImage.fill(image.data(), uint32(image.size()));
		// The live system came from the previous image and must not be handed out for the new one.
		_SharedInstance = nullptr;
	}
	if (f.isReading() && version < 6)
		resetFieldsNewerThan(version);
	if (version > 1)
	{
		for (CTrackDefaultFloat &track : _UserParamTracks)
			f.serialize(track);
	}
	if (version > 2)
		f.serialize(_PositionTrack, _ScaleTrack, _RotationTrack);
	if (version > 3)
		f.serialize(_MaxInstanceDist, _ReleaseWhenOutOfFrustum, _DestroyModelWhenReleased);
	if (version > 4)
	{
		f.serialize(_UseStoredBBox);
		if (_UseStoredBBox)
			f.serialize(_StoredBBox);
		else if (f.isReading())
			_StoredBBox = CAxisBox();
	}
	if (version > 5)
		f.serialize(_Shared);
}

// The tests add up: for version 3 the tracks are kept for reading, while the distance, both
// release flags, the stored box and the sharing flag get defaults. Without this, a shape that is
// read into again would keep old values for fields the stream lacks.
void CParticleSystemShape::resetFieldsNewerThan(uint32 version)
{
	if (version <= 1)
		for (CTrackDefaultFloat &track : _UserParamTracks)
			track = CTrackDefaultFloat();
	if (version <= 2)
	{
		_PositionTrack = CTrackDefaultVector();
		_ScaleTrack = CTrackDefaultVector(CVector(1.f, 1.f, 1.f));
		_RotationTrack = CTrackDefaultQuat();
	}
	if (version <= 3)
	{
		_MaxInstanceDist = 100.f;
		_ReleaseWhenOutOfFrustum = _DestroyModelWhenReleased = false;
	}
	if (version <= 4)
	{
		_UseStoredBBox = false;
		_StoredBBox = CAxisBox();
	}
	_Shared = false;
}

CTransformShape *CParticleSystemShape::createInstance(CScene &scene)
{
	auto *model = dynamic_cast<CParticleSystemModel *>(scene.createModel(ParticleSystemModelId));
	if (!model)
		return nullptr;
	model->Shape = this;
	model->setScene(&scene);
	model->setPos(_PositionTrack.getDefaultValue());
	model->setRotQuat(_RotationTrack.getDefaultValue());
	model->setScale(_ScaleTrack.getDefaultValue());
	model->setLoadBalancingGroup("Global");
	return model;
}

CParticleSystem *CParticleSystemShape::createSystemInstance(CScene *scene)
{
	if (_Shared)
	{
		if (CParticleSystem *live = _SharedInstance)
			return live;
	}
	// Every instance is read from the start of the image, with a pointer table of its own.
	if (!_SystemImage.isReading())
		_SystemImage.reverseDirection();
	else
		_SystemImage.seek(0, IStream::begin);
	_SystemImage.resetPointerTable();
	CParticleSystem *system = nullptr;
	try
	{
		_SystemImage.serializePtr(system);
		if (!system)
			throw EInvalidDataStream(_SystemImage);
	}
	catch (...)
	{
		// The table is cleared on failure too, so that the next attempt does not find entries for
		// the system deleted here.
		_SystemImage.resetPointerTable();
		delete system;
		throw;
	}
	_SystemImage.resetPointerTable();
	system->setScene(scene);
	if (_Shared)
		_SharedInstance = system;
	return system;
}

void CParticleSystemShape::buildFromSystem(CParticleSystem &system)
{
	_SystemImage = CMemStream(false);
	CParticleSystem *stored = &system;
	_SystemImage.serializePtr(stored);
	// Models that already hold a system keep it; the next shared request reads the new image.
	_SharedInstance = nullptr;
}

void CParticleSystemShape::render(IDriver *drv, CTransformShape *instance, bool opaquePass)
{
	kvassert(drv);
	CHierarchicalTimerGuard guard(TimerParticlesRender);
	auto *model = dynamic_cast<CParticleSystemModel *>(instance);
	if (!drv || !model || model->isInvalid() || !model->getPS())
		return;
	CParticleSystem *ps = model->getPS();
	kvassert(ps->getScene());
	// One shared system is drawn at the place of each of its models.
	if (ps->isShared())
		ps->setSystemMatrix(model->getWorldMatrix());
	// The driver, and for a shared system the matrix, must be in place before the step, since the
	// step does the drawing.
	ps->setDriver(drv);
	ps->step(opaquePass ? SystemPassSolidRender : SystemPassBlendRender, model->getStepTime());
	if (model->hasToolMarks())
		ps->step(SystemPassToolRender, model->getStepTime());
}

void CParticleSystemShape::getAABBox(CAxisBox &box) const
{
	// Without a stored box this is a fixed default that says nothing about the real extent, so the
	// clip observer checks getUseStoredBBox before relying on it.
	box = _UseStoredBBox ? _StoredBBox : CAxisBox(CVector::Null, CVector(1.f, 1.f, 1.f));
}

} // namespace KV3D
