// The emitter base: when and how many elements an owner element emits, and how each new element is handed to the
// emitted located.
#include "kiv/3d/particle/ps_emitter.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace KV3D
{

namespace
{

// Periods are fetched from the scheme in blocks of this size, so that they fit a fixed array on
// the stack; 1200 elements go as 512, 512 and 176.
constexpr uint32 EmissionChunk = 512;

/// The positions of one time-accurate burst, shared by every emitter.
std::vector<CVector> &emissionPositions()
{
	static std::vector<CVector> positions;
	return positions;
}

/// floor(x) as a count, with x clamped first; at most the largest element count of a located matters.
uint32 floorCount(float x)
{
	return uint32(std::clamp(std::floor(x), 0.f, 16777216.f));
}

} // namespace

CPSEmitter::~CPSEmitter()
{
	delete _PeriodMaker;
	_PeriodMaker = nullptr;
	delete _GenerationCountMaker;
	_GenerationCountMaker = nullptr;
	// Without this the located could later notify an emitter that no longer exists.
	if (_EmittedType)
		_EmittedType->removeDestructionObserver(this);
	_EmittedType = nullptr;
}

// Moves the observer registration along with the pointer, so that the emitter hears of the
// located's destruction through targetRemoved. Setting the same located again does nothing, which
// keeps it from being registered twice. Null detaches.
void CPSEmitter::attachEmittedType(CPSLocated *located)
{
	if (located == _EmittedType)
		return;
	if (_EmittedType)
		_EmittedType->removeDestructionObserver(this);
	if (located)
		located->addDestructionObserver(this);
	_EmittedType = located;
}

void CPSEmitter::targetRemoved(CPSLocated *located)
{
	[[maybe_unused]] CPSLocated *ptr = located;
	kvassertAs(ptr == _EmittedType && _EmittedType, "ptr == _EmittedType && _EmittedType");
	if (located == _EmittedType)
		attachEmittedType(nullptr);
}

void CPSEmitter::dropReferencesTo(CParticleSystemProcess *process)
{
	if (_EmittedType && process == static_cast<CParticleSystemProcess *>(_EmittedType))
		attachEmittedType(nullptr);
}

void CPSEmitter::releaseAllRefs()
{
	attachEmittedType(nullptr);
}

bool CPSEmitter::ownerHasElements() const
{
	kvassert(_Owner);
	return _Owner && _Owner->elementCount() > 0;
}

// ---------------------------------------------------------------------------------------------------------------------
// Settings

void CPSEmitter::setPeriod(float period)
{
	delete _PeriodMaker;
	_PeriodMaker = nullptr;
	_EmissionPeriod = period;
}

// Takes ownership of the maker. Setting the present one again must not delete it, hence the
// comparison. With an owner the maker is sized at once; without one that is left to
// capacityChanged.
void CPSEmitter::setPeriodScheme(CPSAttribMaker<float> *maker)
{
	if (maker != _PeriodMaker)
		delete _PeriodMaker;
	_PeriodMaker = maker;
	if (_Owner)
		makerCapacityChanged(maker, _Owner->maxElementCount(), _Owner->elementCount());
}

void CPSEmitter::setGenNb(uint32 count)
{
	delete _GenerationCountMaker;
	_GenerationCountMaker = nullptr;
	_GenerationCount = count;
}

void CPSEmitter::setGenNbScheme(CPSAttribMaker<uint32> *maker)
{
	if (maker != _GenerationCountMaker)
		delete _GenerationCountMaker;
	_GenerationCountMaker = maker;
	if (_Owner)
		makerCapacityChanged(maker, _Owner->maxElementCount(), _Owner->elementCount());
}

// A count of 0 means no limit. Any other limit needs the owner to size the counters, so without
// one it is only stored. With an owner, setting a limit restarts the count of each element.
void CPSEmitter::setMaxEmissionCount(uint8 count)
{
	_EmissionLimit = count;
	if (_Owner || count == 0)
		updateEmissionCounts();
}

void CPSEmitter::updateEmissionCounts()
{
	if (_EmissionLimit == 0)
	{
		_EmissionCounts.clear();
		_EmissionCounts.resize(0);
		return;
	}
	kvassert(_Owner);
	if (!_Owner)
		return;
	_EmissionCounts.resize(_Owner->maxElementCount());
	_EmissionCounts.clear();
	for (uint32 i = 0; i < _Owner->elementCount(); ++i)
		_EmissionCounts.insert(0);
}

uint32 CPSEmitter::generationCount(uint32 index) const
{
	return _GenerationCountMaker ? _GenerationCountMaker->valueFor(_Owner, index) : _GenerationCount;
}

// ---------------------------------------------------------------------------------------------------------------------
// Owner element events

void CPSEmitter::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	// _Phase runs parallel to the owner's elements, as do the counters when there is a limit. The
	// phase starts at 0: a regular emitter then waits its delay plus a period, and EmitOnce sees
	// that the element has not emitted yet.
	kvassertAs(_Phase.getSize() != _Phase.getMaxSize(), "_Phase.getSize() != _Phase.getMaxSize()");
	_Phase.insert(0.f);
	if (_EmissionLimit != 0)
		_EmissionCounts.insert(0);
	makerElementCreated(_PeriodMaker, emitterLocated, emitterIndex);
	makerElementCreated(_GenerationCountMaker, emitterLocated, emitterIndex);
}

void CPSEmitter::elementRemoved(uint32 index)
{
	// Must come before the removals below: the emission still reads the generation count and, in
	// the emitter kinds, the speed and shape stored at this index.
	if (_EmissionMode == EmitAtDeath && _EmittedType)
		createFromElement(index, generationCount(index));
	makerElementRemoved(_PeriodMaker, index);
	makerElementRemoved(_GenerationCountMaker, index);
	_Phase.remove(index);
	if (_EmissionLimit != 0 && index < _EmissionCounts.getSize())
		_EmissionCounts.remove(index);
}

void CPSEmitter::capacityChanged(uint32 size)
{
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	const uint32 present = _Owner ? _Owner->elementCount() : 0;
	makerCapacityChanged(_PeriodMaker, size, present);
	makerCapacityChanged(_GenerationCountMaker, size, present);
	_Phase.resize(size);
	if (_EmissionLimit != 0)
		_EmissionCounts.resize(size);
}

void CPSEmitter::elementBounced(uint32 index)
{
	if (_EmissionMode == EmitAtBounce && _EmittedType)
		createFromElement(index, generationCount(index));
}

void CPSEmitter::emitNow(uint32 index, uint32 quantity)
{
	if (!_EmittedType)
		return;
	const uint32 g = _GenerationCountMaker ? _GenerationCountMaker->valueFor(_Owner, 0) : _GenerationCount;
	createFromElement(index, quantity * g);
}

// ---------------------------------------------------------------------------------------------------------------------
// The emit pass

void CPSEmitter::step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime)
{
	if (pass == PassToolRender)
	{
		drawMarks();
		return;
	}
	// The zero test also guards the division by ellapsedTime below. Death and bounce emissions do
	// not pass here; elementRemoved and elementBounced trigger them.
	if (pass != PassEmit || !_EmittedType || !ownerHasElements() || ellapsedTime == 0.f)
		return;
	switch (_EmissionMode)
	{
	case EmitRegular:
		if (_TimeAccurateEmission)
			runRegularEmissionTimeAccurate(ellapsedTime, realEllapsedTime / ellapsedTime);
		else
			runRegularEmission(ellapsedTime);
		break;
	case EmitOnce:
	{
		// Elements emitted into the owner itself join after this loop's end.
		const uint32 size = _Owner->elementCount();
		for (uint32 i = 0; i < size; ++i)
		{
			if (_Phase[i] == 0.f)
			{
				createFromElement(i, generationCount(i));
				_Phase[i] = 1.f;
			}
		}
		break;
	}
	default: break;
	}
}

// Emits at most once per element and step, however many periods have passed; the time-accurate
// variant catches up instead. The element count is taken once, so elements emitted into the owner
// itself wait for the next step.
void CPSEmitter::runRegularEmission(float ellapsedTime)
{
	kvassert(_Owner);
	const uint32 size = _Owner->elementCount();
	float periods[EmissionChunk];
	for (uint32 first = 0; first < size; first += EmissionChunk)
	{
		const uint32 chunk = std::min(EmissionChunk, size - first);
		const float *period = nullptr;
		if (_PeriodMaker)
			period = static_cast<const float *>(
			    _PeriodMaker->fill(_Owner, first, periods, sizeof(float), chunk, true, 0x10000));
		for (uint32 k = 0; k < chunk; ++k)
		{
			const uint32 i = first + k;
			const float p = period ? period[k] : _EmissionPeriod;
			if (_EmissionLimit != 0 && _EmissionCounts[i] >= _EmissionLimit)
				continue;
			float &phase = _Phase[i];
			phase += ellapsedTime;
			const float d = _EmissionDelay;
			if (d == 0.f ? phase >= p : d + p <= phase)
			{
				// Takes off the whole periods but leaves the delay in the phase, so the delay is
				// waited for only once. With a delay of 1 and a period of 2, a phase of 3.5 drops
				// to 1.5 and is due again at 3. A period of 0 must not divide.
				if (p != 0.f)
					phase -= std::floor((phase - d) / p) * p;
				createFromElement(i, generationCount(i));
				if (_EmissionLimit != 0)
					++_EmissionCounts[i];
			}
		}
	}
}

// Emits the bursts that fell due during the step, each from where the source was at that moment,
// then advances the new elements by the time since. ratio turns ellapsed time into real time for
// ages and parametric dates. With no delay, a period of 2 and a step of 5, a phase of 0.5 grows to
// 5.5: two bursts are due, 1.5 and 3.5 in the past, and a phase of 1.5 remains.
void CPSEmitter::runRegularEmissionTimeAccurate(float ellapsedTime, float ratio)
{
	kvassert(_Owner);
	const uint32 size = _Owner->elementCount();
	float periods[EmissionChunk];
	for (uint32 first = 0; first < size; first += EmissionChunk)
	{
		const uint32 chunk = std::min(EmissionChunk, size - first);
		const float *period = nullptr;
		if (_PeriodMaker)
			period = static_cast<const float *>(
			    _PeriodMaker->fill(_Owner, first, periods, sizeof(float), chunk, true, 0x10000));
		for (uint32 k = 0; k < chunk; ++k)
		{
			const uint32 i = first + k;
			const float p = period ? period[k] : _EmissionPeriod;
			const float d = _EmissionDelay;
			if (_EmissionLimit != 0 && _EmissionCounts[i] >= _EmissionLimit)
				continue;
			_Phase[i] += ellapsedTime;
			if (_Phase[i] < d + p)
				continue;
			// A period of 0 would divide by zero below, so it gives one plain emission per step.
			if (p == 0.f)
			{
				createFromElement(i, generationCount(i));
				if (_EmissionLimit != 0)
					++_EmissionCounts[i];
				continue;
			}
			// At most one period more than the step is caught up.
			_Phase[i] = std::min(_Phase[i], ellapsedTime + d + p);
			// The cap above keeps the oldest burst no further back than the step itself. At least
			// one is taken, since rounding could bring the quotient below 1 for a phase that has
			// just reached d + p.
			const uint32 caughtUp = std::max(floorCount((_Phase[i] - d) / p), 1u);
			uint32 n = caughtUp;
			if (_EmissionLimit != 0)
			{
				// Summed wide, so that a burst cannot wrap the counter past the limit.
				const uint32 total = uint32(_EmissionCounts[i]) + n;
				// The counter is below the limit here, so n stays at least 1: with a limit of 10,
				// a count of 8 and 5 due, total is 13 and n becomes 2.
				if (total > _EmissionLimit)
				{
					n -= total - _EmissionLimit;
					_EmissionCounts[i] = _EmissionLimit;
				}
				else
				{
					_EmissionCounts[i] = uint8(total);
				}
			}
			// All the periods caught up are taken off, even those the limit cut from n; what
			// remains past the delay is the time since the newest burst.
			_Phase[i] -= float(caughtUp) * p;
			const float t0 = std::max(_Phase[i] - d, 0.f);
			const uint32 m = computeEmissionPositions(i, n, t0, p);
			const uint32 g = generationCount(i);
			const std::vector<CVector> &positions = emissionPositions();
			for (uint32 e = 0; e < m; ++e)
			{
				// Copied: an emission into the owner itself may take the next burst's buffer.
				const CVector source = positions[m - 1 - e];
				// Positions are stored oldest first but emitted newest first, so burst e happened
				// t0 + e * p ago.
				createFromPastPosition(source, i, g, t0 + float(e) * p, ellapsedTime, ratio);
			}
		}
	}
}

// Fills the shared buffer with the source's past positions, oldest first and one period apart, and
// returns how many. The count is held to what the emitted located can contain, and the newest ones
// are kept.
uint32 CPSEmitter::computeEmissionPositions(uint32 index, uint32 n, float t0, float period)
{
	const uint32 m = std::max(std::min(n, _EmittedType->maxElementCount()), 1u);
	std::vector<CVector> &positions = emissionPositions();
	positions.resize(m);
	if (_Owner->isParametricMotionEnabled())
	{
		// The newest position is the one of t0 ago, as below: m dates, the last of them at date - t0.
		const float date = _Owner->getOwner()->systemTime();
		_Owner->sampleElementPath(date - t0 - float(m - 1) * period, period, m, index, positions.data(),
		                          sizeof(CVector));
		return m;
	}
	// Without a parametric path the past is estimated by going straight back along the present
	// speed.
	const CVector &speed = _Owner->getSpeeds()[index];
	positions[m - 1] = _Owner->getPositions()[index] - t0 * speed;
	for (uint32 j = m - 1; j > 0; --j)
		positions[j - 1] = positions[j] - period * speed;
	return m;
}

// ---------------------------------------------------------------------------------------------------------------------
// Creating the elements

sint32 CPSEmitter::emitOne(const CVector &pos, CVector speed, uint32 index)
{
	// Returns what createElement returns; createFromPastPosition takes a negative value as a
	// refusal. Whenever the owner's speed shapes the result the last argument is true and
	// _DirectionInOwnerBasis has no say.
	const CVector &ownerSpeed = _Owner->getSpeeds()[index];
	const float k = _SpeedInheritance;
	if (_EmitInOwnerSpeedBasis)
	{
		CMatrix basis;
		CPSToolkit::buildBasis(ownerSpeed, basis);
		speed = basis.transformVector(speed);
		if (k != 0.f)
			speed += k * ownerSpeed;
		return _EmittedType->createElement(pos, speed, _Owner, index, true);
	}
	if (k != 0.f)
		return _EmittedType->createElement(pos, speed + k * ownerSpeed, _Owner, index, true);
	return _EmittedType->createElement(pos, speed, _Owner, index, _DirectionInOwnerBasis);
}

void CPSEmitter::createFromElement(uint32 index, uint32 count)
{
	for (uint32 c = 0; c < count && _EmittedType; ++c)
	{
		CVector pos, speed;
		computeEmission(_Owner->getPositions()[index], index, pos, speed);
		// A full located refuses the creation; the remaining calls are made all the same.
		(void)emitOne(pos, speed, index);
	}
}

void CPSEmitter::createFromPastPosition(const CVector &sourcePos, uint32 index, uint32 count, float dt,
                                        float ellapsedTime, float ratio)
{
	for (uint32 c = 0; c < count; ++c)
	{
		CVector pos, speed;
		computeEmission(sourcePos, index, pos, speed);
		const sint32 created = emitOne(pos, speed, index);
		if (created < 0)
			return;
		advanceEmittedElement(uint32(created), dt, ellapsedTime, ratio);
	}
}

// Brings a new element, emitted dt ago, up to the present: first its age, then its motion. The
// element may be removed here, after which its index must not be used for it.
void CPSEmitter::advanceEmittedElement(uint32 index, float dt, float ellapsedTime, float ratio)
{
	CPSLocated &e = *_EmittedType;
	const float aged = dt * ratio;
	if (e.elementsLastForever())
	{
		e.getAges()[index] += aged;
	}
	else
	{
		// A limited life is stored as a fraction that ends at 1: a life of 4, a dt of 1 and a
		// ratio of 1 give 0.25. With neither a scheme nor an initial life the age stays as
		// created.
		float &age = e.getAges()[index];
		if (e.getLifeScheme())
			age = dt * e.getAgeRates()[index] * ratio;
		else if (e.getInitialLife() != 0.f)
			age = dt / e.getInitialLife() * ratio;
		if (age >= 1.f)
		{
			e.removeElement(index);
			return;
		}
	}
	if (e.isParametricMotionEnabled())
	{
		e.getParametricInfos()[index].Date -= aged;
		return;
	}
	// With collision records the position is left alone and the record gets dt as a share of the
	// step, such as 0.25 for a dt of 1 in a step of 4.
	if (CPSInstanceArray<CPSCollisionRecord> *records = e.getCollisionInfo())
		(*records)[index].TimeFactor = dt / ellapsedTime;
	else
		e.getPositions()[index] += dt * e.getSpeeds()[index];
}

// ---------------------------------------------------------------------------------------------------------------------
// Marks

void CPSEmitter::drawMarks()
{
	kvassert(_Owner);
	const uint32 n = _Owner->elementCount();
	if (n == 0)
		return;
	IDriver &driver = *getDriver();
	applyModelMatrix();
	const CVector i = _Owner->computeViewI();
	const CVector k = _Owner->computeViewK();
	const CVector axes[4] = {i, k, i + k, i - k};
	static CMaterial material;
	material.resetToUnlit();
	material.setLighting(false, CRGBA(0, 0, 0, 255), CRGBA(0, 0, 0, 255), CRGBA(0, 0, 0, 255), CRGBA(0, 0, 0, 255),
	                     10.f);
	// The marks blend over the scene and leave the depth buffer alone.
	material.setZWrite(false);
	material.setBlend(true);
	CVector lines[8];
	for (uint32 e = 0; e < n; ++e)
	{
		const CVector &p = _Owner->getPositions()[e];
		for (uint32 a = 0; a < 4; ++a)
		{
			// Each axis gives one line through the element, and the four together form a star.
			lines[2 * a] = p - 0.1f * axes[a];
			lines[2 * a + 1] = p + 0.1f * axes[a];
		}
		material.setColor(psMarkColor(*this, e));
		CPSToolkit::drawLines(lines, 4, material, driver);
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Stored form

void CPSEmitter::checkStoredArray(IStream &f, uint32 size) const
{
	// A shorter array would be read past its end for the last elements; a longer one is accepted.
	// Without an owner there is nothing to compare with.
	if (_Owner && size < _Owner->elementCount())
		throw EInvalidDataStream(f);
}

void CPSEmitter::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(4);
	if (f.isReading() && (version < 1 || version > 4))
		throw EInvalidDataStream(f);
	CPSLocatedBindable::serialize(f);
	f.serializePolyPointer(_EmittedType);
	f.serialize(_Phase);
	if (f.isReading())
		checkStoredArray(f, _Phase.getSize());
	f.serialize(_SpeedInheritance);
	f.serialize(_EmitInOwnerSpeedBasis);
	f.serializeEnum(_EmissionMode);
	// The period, delay and limit are stored only in this mode, so the mode has to be read before
	// them.
	if (_EmissionMode == EmitRegular)
	{
		bool hasMaker = _PeriodMaker != nullptr;
		f.serialize(hasMaker);
		if (f.isReading())
		{
			delete _PeriodMaker;
			_PeriodMaker = nullptr;
		}
		if (hasMaker)
			serializeAttribMaker(f, _PeriodMaker);
		else
			f.serialize(_EmissionPeriod);
		if (version >= 3)
		{
			f.serialize(_EmissionDelay);
			f.serialize(_EmissionLimit);
			if (f.isReading())
			{
				// The counters are not stored; they restart at zero and need the owner for their
				// size.
				if (_EmissionLimit != 0 && !_Owner)
					throw EInvalidDataStream(f);
				updateEmissionCounts();
			}
		}
	}
	bool hasMaker = _GenerationCountMaker != nullptr;
	f.serialize(hasMaker);
	if (f.isReading())
	{
		delete _GenerationCountMaker;
		_GenerationCountMaker = nullptr;
	}
	if (hasMaker)
		serializeAttribMaker(f, _GenerationCountMaker);
	else
		f.serialize(_GenerationCount);
	if (version >= 2)
		f.serialize(_DirectionInOwnerBasis);
	if (version >= 4)
		f.serialize(_TimeAccurateEmission);
}

} // namespace KV3D
