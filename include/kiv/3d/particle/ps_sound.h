/// The sound bindable: one sound per element of its located, asked of an outside sound server when the element is
/// created, and given the element's place, speed, gain and pitch in every motion pass. Nothing in this system sets
/// a server, so without one every element's slot stays empty and the bindable only keeps its settings with the
/// system.
///
/// The bindable owns its gain and pitch makers and releases the sound instances it holds through the instances.
#pragma once

#include "kiv/3d/particle/ps_attrib_maker.h"
#include "kiv/3d/particle/ps_instance_array.h"
#include "kiv/3d/particle/ps_located_bindable.h"

#include <string>

namespace KV3D
{

/// A playing sound, owned by the server that made it.
class IParticleSoundInstance
{
public:
	virtual void setParams(float gain, CVector *position, CVector *velocity, float pitch) = 0;
	virtual void play() = 0;
	/// The bindable forgets the instance after this.
	virtual void release() = 0;

protected:
	virtual ~IParticleSoundInstance() = default;
};

class IParticleSoundServer
{
public:
	virtual ~IParticleSoundServer() = default;
	/// Null when the sound cannot be made.
	virtual IParticleSoundInstance *createSound(const std::string &soundName, bool spawned) = 0;
};

class CPSSound : public CPSLocatedBindable
{
public:
	CPSSound();
	/// Releases every sound, then deletes the makers.
	~CPSSound() override;

	std::string getClassName() override { return "CPSSound"; }
	/// Version 2: the bindable part, the sound name, the element count, gain, pitch, emission share, spawned flag.
	void serialize(IStream &f) override;
	[[nodiscard]] TPSBindableKind getKind() const override { return PSSoundKind; }
	[[nodiscard]] uint32 getPriority() const override { return 500; }
	void step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime) override;
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;

	void removeAllSounds();
	void setSoundName(const std::string &name) { _SoundId = name; }
	[[nodiscard]] const std::string &getSoundName() const { return _SoundId; }
	void setGain(float gain);
	[[nodiscard]] float getGain() const { return _ConstantGain; }
	/// Takes the maker and deletes the previous one.
	void setGainScheme(CPSAttribMaker<float> *maker);
	[[nodiscard]] CPSAttribMaker<float> *getGainScheme() const { return _GainMaker; }
	void setPitch(float pitch);
	[[nodiscard]] float getPitch() const { return _ConstantPitch; }
	void setPitchScheme(CPSAttribMaker<float> *maker);
	[[nodiscard]] CPSAttribMaker<float> *getPitchScheme() const { return _PitchMaker; }
	/// The share of the created elements that get a sound.
	void setEmissionPercent(float share) { _EmitProbability = share; }
	[[nodiscard]] float getEmissionPercent() const { return _EmitProbability; }
	void setSpawn(bool spawned) { _SpawnedSounds = spawned; }
	[[nodiscard]] bool getSpawn() const { return _SpawnedSounds; }
	[[nodiscard]] const CPSInstanceArray<IParticleSoundInstance *> &getSoundInstances() const
	{
		return _SoundInstances;
	}

	/// The outside server; null here unless a program provides one.
	static inline IParticleSoundServer *SoundServer = nullptr;

private:
	/// Appends the slot of a new element: a sound when the server gives one, else null.
	void appendSoundSlot();
	/// The element's position in world space.
	[[nodiscard]] CVector worldPosition(uint32 index) const;

	CPSInstanceArray<IParticleSoundInstance *> _SoundInstances;
	std::string _SoundId;
	float _ConstantGain = 1.f;
	CPSAttribMaker<float> *_GainMaker = nullptr;
	float _ConstantPitch = 1.f;
	CPSAttribMaker<float> *_PitchMaker = nullptr;
	float _EmitProbability = 1.f;
	bool _SpawnedSounds = false;
};

} // namespace KV3D
