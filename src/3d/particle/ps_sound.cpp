/*
 * Gives each element of the owning located one slot that holds a playing sound or null, and keeps
 * slots and elements under the same index. Creating an element rolls against the emit probability
 * to decide whether its slot gets a sound. The motion pass then sends position, speed, gain and
 * pitch to the sounds that exist, taking gain and pitch from a maker or, without one, from a
 * constant. Removing an element releases its sound.
 */
#include "kiv/3d/particle/ps_sound.h"

#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// Gains and pitches are computed in blocks of this many elements, into stack buffers.
constexpr uint32 SoundBlock = 1024;

/// A bool, then the maker or the constant.
void serializeMakerOrConstant(IStream &f, CPSAttribMaker<float> *&maker, float &constant)
{
	// When reading, the flag is overwritten from the stream and so picks the branch; with a stored
	// maker the constant keeps its former value.
	bool hasMaker = maker != nullptr;
	f.serialize(hasMaker);
	if (hasMaker)
		serializeAttribMaker(f, maker);
	else
		f.serialize(constant);
}

} // namespace

CPSSound::CPSSound()
{
	_BindableName = "sound";
}

CPSSound::~CPSSound()
{
	// Has to come before the deletes, because elementRemoved also reaches both makers.
	removeAllSounds();
	delete _GainMaker;
	delete _PitchMaker;
}

void CPSSound::setGain(float gain)
{
	delete _GainMaker;
	_GainMaker = nullptr;
	_ConstantGain = gain;
}

void CPSSound::setGainScheme(CPSAttribMaker<float> *maker)
{
	// Setting the maker that is already held must not free it, since the same pointer is stored
	// again just below.
	if (maker != _GainMaker)
		delete _GainMaker;
	_GainMaker = maker;
	if (_Owner)
		makerCapacityChanged(maker, _Owner->maxElementCount(), _Owner->elementCount());
}

void CPSSound::setPitch(float pitch)
{
	delete _PitchMaker;
	_PitchMaker = nullptr;
	_ConstantPitch = pitch;
}

void CPSSound::setPitchScheme(CPSAttribMaker<float> *maker)
{
	if (maker != _PitchMaker)
		delete _PitchMaker;
	_PitchMaker = maker;
	if (_Owner)
		makerCapacityChanged(maker, _Owner->maxElementCount(), _Owner->elementCount());
}

CVector CPSSound::worldPosition(uint32 index) const
{
	const CVector &p = _Owner->getPositions()[index];
	return _Owner->systemBasisFlag() ? _Owner->getOwner()->getSysMat().transformPoint(p) : p;
}

void CPSSound::appendSoundSlot()
{
	IParticleSoundInstance *sound = nullptr;
	if (SoundServer)
	{
		// The roll is at most 0.98, so a probability of 1 accepts each one; the comparison is
		// strict, so a probability of 0 refuses a roll of 0.
		const sint32 r = kvrand() % 99;
		if (float(r) * 0.01f < _EmitProbability)
			sound = SoundServer->createSound(_SoundId, _SpawnedSounds);
	}
	// A null is inserted too: skipping it would shift later sounds away from their elements.
	const sint32 slot = _SoundInstances.insert(sound);
	if (!sound)
		return;
	if (slot < 0 || uint32(slot) >= _Owner->getPositions().getSize())
	{
		// No element to place it at: the sound is given back at once.
		if (slot < 0)
			sound->release();
		return;
	}
	CVector position = worldPosition(uint32(slot));
	CVector velocity = _Owner->getSpeeds()[uint32(slot)];
	// The sound starts at gain 0 and stays silent until the next motion pass gives it its real
	// gain and pitch.
	sound->setParams(0.f, &position, &velocity, 1.f);
	sound->play();
}

void CPSSound::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	kvassert(_Owner);
	makerElementCreated(_GainMaker, emitterLocated, emitterIndex);
	makerElementCreated(_PitchMaker, emitterLocated, emitterIndex);
	appendSoundSlot();
}

void CPSSound::elementRemoved(uint32 index)
{
	makerElementRemoved(_GainMaker, index);
	makerElementRemoved(_PitchMaker, index);
	if (index >= _SoundInstances.getSize())
		return;
	if (IParticleSoundInstance *sound = _SoundInstances[index])
		sound->release();
	_SoundInstances.remove(index);
}

void CPSSound::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	const uint32 present = _Owner ? _Owner->elementCount() : 0;
	makerCapacityChanged(_GainMaker, size, present);
	makerCapacityChanged(_PitchMaker, size, present);
	_SoundInstances.resize(size);
}

void CPSSound::removeAllSounds()
{
	// Going from the end takes the last slot each time, so no index still to be visited changes.
	for (uint32 i = _SoundInstances.getSize(); i > 0; --i)
		elementRemoved(i - 1);
}

void CPSSound::step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime)
{
	(void)ellapsedTime;
	(void)realEllapsedTime;
	if (pass != PassMotion)
		return;
	kvassert(_Owner);
	const uint32 size = std::min(_Owner->elementCount(), _SoundInstances.getSize());
	float gains[SoundBlock], pitches[SoundBlock];
	for (uint32 first = 0; first < size; first += SoundBlock)
	{
		// With 2500 elements the blocks hold 1024, 1024 and 452.
		const uint32 n = std::min(SoundBlock, size - first);
		const float *gain = nullptr, *pitch = nullptr;
		// The values are read through the pointer that fill returns, not straight from the buffer;
		// a null pointer selects the constant further down.
		if (_GainMaker)
			gain = static_cast<const float *>(_GainMaker->fill(_Owner, first, gains, sizeof(float), n, true, 0x10000));
		if (_PitchMaker)
			pitch =
			    static_cast<const float *>(_PitchMaker->fill(_Owner, first, pitches, sizeof(float), n, true, 0x10000));
		for (uint32 k = 0; k < n; ++k)
		{
			IParticleSoundInstance *sound = _SoundInstances[first + k];
			if (!sound)
				continue;
			CVector position = worldPosition(first + k);
			CVector velocity = _Owner->getSpeeds()[first + k];
			sound->setParams(gain ? gain[k] : _ConstantGain, &position, &velocity, pitch ? pitch[k] : _ConstantPitch);
		}
	}
}

void CPSSound::serialize(IStream &f)
{
	CPSLocatedBindable::serialize(f);
	const uint32 version = f.serializeVersion(2);
	if (f.isReading() && (version < 1 || version > 2))
		throw EInvalidDataStream(f);
	f.serialize(_SoundId);
	sint32 count = sint32(_SoundInstances.getSize());
	f.serialize(count);
	if (f.isReading())
	{
		// One slot per stored element: fewer would be read past by the steps.
		if (count < 0 || uint32(count) >= PSMaxElementCount || (_Owner && uint32(count) < _Owner->elementCount()))
			throw EInvalidDataStream(f);
		removeAllSounds();
		if (_Owner)
			_SoundInstances.resize(_Owner->maxElementCount());
		delete _GainMaker;
		_GainMaker = nullptr;
		delete _PitchMaker;
		_PitchMaker = nullptr;
	}
	serializeMakerOrConstant(f, _GainMaker, _ConstantGain);
	serializeMakerOrConstant(f, _PitchMaker, _ConstantPitch);
	// Read before the slots are rebuilt, since appendSoundSlot uses both values. A version 1
	// stream leaves them as they are.
	if (version >= 2)
		f.serialize(_EmitProbability, _SpawnedSounds);
	if (f.isReading() && _Owner)
	{
		// Sounds are never stored. The makers already hold their stored values, so only the slots are rebuilt.
		for (sint32 k = 0; k < count; ++k)
			appendSoundSlot();
	}
}

} // namespace KV3D
