/*
 * Applies forces to particles by changing their speeds. On the motion pass, CPSForce::step calls
 * applyToTargets, where a force loops over the elements of its own located, _Owner, and over its
 * _Targets, and updates the speeds stored in those targets. A force is registered with its targets
 * as integrable or not, and that registration has to follow any change of intensity that alters
 * the kind. Gravity and the brownian force can also compute a position or speed at a given date
 * directly from an element's start record. The brownian tables are shared by the instances and are
 * filled by registerForceClasses, which must run before such a force is used.
 */
#include "kiv/3d/particle/ps_force.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/misc/class_registry.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

namespace KV3D
{

namespace
{

// The stride is in bytes, so positions or speeds can sit inside larger vertex records. The index
// is widened before the multiplication so that a large offset does not wrap at 32 bits.
CVector &at(CVector *base, uint32 k, uint32 stride)
{
	return *reinterpret_cast<CVector *>(reinterpret_cast<uint8 *>(base) + std::size_t(k) * stride);
}

/// trunc(x) & mask, with x clamped into the integers first.
uint32 wrappedIndex(float x, uint32 mask)
{
	// The bound is the largest float below 2^31. Converting a float outside the integer range is
	// undefined, so the clamp has to come before the cast.
	const float clamped = std::clamp(x, -2147483520.f, 2147483520.f);
	// The mask must be a power of two minus one. Negative values wrap from the end of the table:
	// with mask 8191, -1.5 truncates to -1 and gives index 8191.
	return uint32(sint32(clamped)) & mask;
}

// Sets dst[i] to the mean of a[i] and b[i], for first <= i <= last: in blocks of eight, which the compiler turns into
// vector instructions (the widest the processor has: the sums and halves are the same in every width), and then one
// by one.
__attribute__((target_clones("avx2", "default"))) void storeMeans(float *__restrict dst, const float *__restrict a,
                                                                  const float *__restrict b, sint32 first, sint32 last)
{
	// Both bounds are inclusive, and a range with first > last writes nothing, which the caller
	// relies on. For first = 1 and last = 10, one block covers 1 to 8 and the single loop does 9
	// and 10. The two inputs may overlap each other since they are only read, but dst must not
	// overlap either of them.
	sint32 i = first;
	for (; i + 7 <= last; i += 8)
		for (sint32 k = 0; k < 8; ++k)
			dst[i + k] = (a[i + k] + b[i + k]) / 2.f;
	for (; i <= last; ++i)
		dst[i] = (a[i] + b[i]) / 2.f;
}

// Runs the smoothing passes of one component of the brownian path: in each pass, entries 1 to Size - 2 in increasing
// order become the mean of their neighbours, the left one already updated. Entry e of pass p only needs entry e - 1
// of pass p and entry e + 1 of pass p - 1, so all (e, p) with e + 2p = t can be done together at step t. They all
// write entries of the parity of t and read the other parity: with the even and odd entries in separate arrays each
// step is one contiguous loop, and every entry gets the very sums of the pass-by-pass order.
template <uint32 Size>
void smoothPathComponent(CVector *path, float CVector::*component, uint32 passCount)
{
	// An even size gives two halves of equal length, and entries 0 and Size - 1 then fall in
	// different arrays: even[0] and odd[half - 1]. No step writes these two, so the ends of the
	// path stay fixed.
	static_assert(Size % 2 == 0 && Size >= 4);
	constexpr sint32 half = sint32(Size / 2);
	// A gap between the halves keeps even[i] and odd[i] apart in the store buffer's address bits.
	constexpr sint32 gap = 16;
	std::vector<float> buffer(2 * half + gap);
	// The gap also keeps odd - 1, which is passed below, a valid pointer into the buffer. It is
	// never read at index 0, because the even steps start at i = 1.
	float *const even = buffer.data(), *const odd = even + half + gap;
	for (sint32 i = 0; i < half; ++i)
	{
		even[i] = path[2 * i].*component;
		odd[i] = path[2 * i + 1].*component;
	}
	const sint32 lastPass = sint32(passCount) - 1;
	// The last entry, Size - 2, of the last pass sets the final step. With passCount = 0, lastPass
	// is -1 and the ranges below are empty at each step, so the path is copied back unchanged.
	const sint32 lastStep = sint32(Size) - 2 + 2 * lastPass;
	for (sint32 t = 1; t <= lastStep; ++t)
	{
		// Entry e = t - 2p of pass p, for 1 <= e <= Size - 2 and 0 <= p <= lastPass.
		const sint32 top = t / 2;
		// Here p = top - i, so the bounds on i come from 0 <= p <= lastPass and from the limits on
		// e. For Size = 8 and t = 5, top is 2 and i runs from 0 to 2: entry 1 of pass 2, entry 3
		// of pass 1 and entry 5 of pass 0, provided there are at least three passes.
		if (t % 2 == 0) // e = 2i, between odd entries i - 1 and i.
			storeMeans(even, odd - 1, odd, std::max<sint32>(1, top - lastPass), std::min<sint32>(half - 1, top));
		else // e = 2i + 1, between even entries i and i + 1.
			storeMeans(odd, even, even + 1, std::max<sint32>(0, top - lastPass), std::min<sint32>(half - 2, top));
	}
	for (sint32 i = 0; i < half; ++i)
	{
		path[2 * i].*component = even[i];
		path[2 * i + 1].*component = odd[i];
	}
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// CPSForce

void CPSForce::serialize(IStream &f)
{
	serializeForcePart(f);
}

// Reads or writes the two base parts in a fixed order that is part of the stream format. It does
// not register the force with the targets it reads: the derived serialize does that through
// registerWithTargets, once the intensity is known.
void CPSForce::serializeForcePart(IStream &f)
{
	f.serializeVersion(1);
	CPSTargetLocatedBindable::serialize(f);
	CPSLocatedBindable::serialize(f);
}

// Passes other than motion and tool rendering do nothing here. Motion uses ellapsedTime, and the
// real elapsed time has no effect on a force.
void CPSForce::step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime)
{
	(void)realEllapsedTime;
	if (pass == PassMotion)
		applyToTargets(ellapsedTime);
	else if (pass == PassToolRender)
		drawToolIcons();
}

// Only an integrable force passes the change on to its targets. A non-integrable one reads the
// basis conversion afresh each time it is applied, so it has nothing to announce.
void CPSForce::setSystemBasis(bool systemBasis)
{
	if (!isIntegrable())
		return;
	for (CPSLocated *target : _Targets)
		target->forceBasisChanged(systemBasis);
}

// The base class may leave the list as it was, so its size before and after tells whether the
// located was really added. Without this test, a located that was not added would still be
// registered, and its count of forces would no longer match the list.
void CPSForce::addTarget(CPSLocated *located)
{
	kvassert(_Owner);
	const std::size_t before = _Targets.size();
	CPSTargetLocatedBindable::addTarget(located);
	if (_Targets.size() == before)
		return;
	if (isIntegrable())
		located->addIntegrableForce(this);
	else
		located->addNonIntegrableForce();
}

// Undoes what addTarget registered, and picks the branch from the current kind. The kind must
// therefore still be the one the target knows, which is why a change of kind goes through
// reregisterWithTargets at once.
void CPSForce::releaseTargetResources(CPSLocated *located)
{
	if (isIntegrable())
		located->removeIntegrableForce(this);
	else
		located->dropNonIntegrableForce();
}

void CPSForce::registerWithTargets()
{
	// A damaged stream may name a target twice or not at all; the system's read refuses it afterwards, so each
	// located is only registered once here.
	for (std::size_t k = 0; k < _Targets.size(); ++k)
	{
		CPSLocated *target = _Targets[k];
		// The search covers only the entries before k, so the first occurrence is registered and
		// later ones are skipped. For targets A, B, A, the third entry finds A at position 0 and
		// is passed over.
		if (!target || std::find(_Targets.begin(), _Targets.begin() + std::ptrdiff_t(k), target) !=
		                   _Targets.begin() + std::ptrdiff_t(k))
			continue;
		if (isIntegrable())
			target->addIntegrableForce(this);
		else
			target->addNonIntegrableForce();
	}
}

// Call this after the intensity has changed, with the kind the force had before the change. It
// moves the registration from one kind to the other and must not be called when the kind is the
// same, since it would then remove a registration that is still right.
void CPSForce::reregisterWithTargets(bool wasIntegrable)
{
	kvassert(_Owner);
	// Every target, whatever its basis: each was registered as the kind the force was.
	for (CPSLocated *target : _Targets)
	{
		if (wasIntegrable)
		{
			target->removeIntegrableForce(this);
			target->addNonIntegrableForce();
		}
		else
		{
			target->addIntegrableForce(this);
			target->dropNonIntegrableForce();
		}
	}
}

// Default for forces without a closed form: reaching it is a programming error. A force that
// reports itself as integrable has to override this and integratePath.
void CPSForce::integrateClosedForm(float date, CPSLocated *src, uint32 startIndex, uint32 count, CVector *destPos,
                                   CVector *destSpeed, bool accumulate, uint32 posStride, uint32 speedStride)
{
	(void)date, (void)src, (void)startIndex, (void)count, (void)destPos, (void)destSpeed, (void)accumulate;
	(void)posStride, (void)speedStride;
	kvassert(0);
}

void CPSForce::integratePath(float startDate, float deltaT, uint32 numStep, CPSLocated *src, uint32 index,
                             CVector *destPos, bool accumulate, uint32 stride)
{
	(void)startDate, (void)deltaT, (void)numStep, (void)src, (void)index, (void)destPos, (void)accumulate;
	(void)stride;
	kvassert(0);
}

// ---------------------------------------------------------------------------------------------------------------------
// Intensity

CPSForceIntensity::~CPSForceIntensity()
{
	delete _IntensityMaker;
}

// A null _IntensityMaker is what marks the intensity as constant, so the maker is deleted and
// cleared before the value is stored.
void CPSForceIntensity::setIntensityValue(float value)
{
	delete _IntensityMaker;
	_IntensityMaker = nullptr;
	_Intensity = value;
}

// Takes ownership of the maker. Passing the one already held is allowed: it is not deleted, only
// resized again.
void CPSForceIntensity::setIntensityMaker(CPSAttribMaker<float> *scheme)
{
	kvassert(scheme);
	if (scheme != _IntensityMaker)
		delete _IntensityMaker;
	_IntensityMaker = scheme;
	CPSLocated *owner = getIntensityLocated();
	// A maker set after the located has elements must be brought to the same capacity and count at
	// once, because intensityAt indexes it by element. With no located yet, this sizing is
	// skipped.
	if (owner && scheme)
		makerCapacityChanged(scheme, owner->maxElementCount(), owner->elementCount());
}

void CPSForceIntensity::serializeForceIntensity(IStream &f)
{
	f.serializeVersion(1);
	// When writing, the flag records which of the two forms follows. When reading, the value from
	// the stream replaces it before it is used.
	bool constant = _IntensityMaker == nullptr;
	f.serialize(constant);
	if (f.isReading())
	{
		// The old maker goes before the new data is read. A constant intensity then really ends up
		// with no maker, and a read that throws leaves a null pointer rather than a dangling one.
		delete _IntensityMaker;
		_IntensityMaker = nullptr;
	}
	if (constant)
		f.serialize(_Intensity);
	else
		serializeAttribMaker(f, _IntensityMaker);
}

// The index is that of an element of the force's own located, not of a target. Forces with a maker
// can thus have a different strength for each of their elements.
float CPSForceIntensity::intensityAt(uint32 index) const
{
	return _IntensityMaker ? _IntensityMaker->valueFor(getIntensityLocated(), index) : _Intensity;
}

void CPSForceIntensity::intensityElementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	makerElementCreated(_IntensityMaker, emitterLocated, emitterIndex);
}

void CPSForceIntensity::intensityElementRemoved(uint32 index)
{
	makerElementRemoved(_IntensityMaker, index);
}

void CPSForceIntensity::intensityCapacityChanged(uint32 capacity)
{
	const CPSLocated *owner = getIntensityLocated();
	makerCapacityChanged(_IntensityMaker, capacity, owner ? owner->elementCount() : 0);
}

// ---------------------------------------------------------------------------------------------------------------------
// CPSForceIntensityHelper

void CPSForceIntensityHelper::serialize(IStream &f)
{
	f.serializeVersion(1);
	serializeForcePart(f);
	serializeForceIntensity(f);
	// Registration comes last because it asks isIntegrable, whose answer can depend on the
	// intensity just read. Registering before that could put the force in the wrong kind on its
	// targets.
	if (f.isReading())
		registerWithTargets();
}

void CPSForceIntensityHelper::setIntensityValue(float value)
{
	// The kind has to be sampled before the base call, which may delete the maker. Afterwards the
	// old kind could no longer be found, and the targets would keep a registration that does not
	// fit.
	const bool wasIntegrable = isIntegrable();
	CPSForceIntensity::setIntensityValue(value);
	if (wasIntegrable != isIntegrable())
		reregisterWithTargets(wasIntegrable);
}

void CPSForceIntensityHelper::setIntensityMaker(CPSAttribMaker<float> *maker)
{
	const bool wasIntegrable = isIntegrable();
	CPSForceIntensity::setIntensityMaker(maker);
	if (wasIntegrable != isIntegrable())
		reregisterWithTargets(wasIntegrable);
}

void CPSForceIntensityHelper::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	intensityElementCreated(emitterLocated, emitterIndex);
}

void CPSForceIntensityHelper::elementRemoved(uint32 index)
{
	intensityElementRemoved(index);
}

void CPSForceIntensityHelper::capacityChanged(uint32 capacity)
{
	intensityCapacityChanged(capacity);
}

// ---------------------------------------------------------------------------------------------------------------------
// Gravity

CPSGravity::CPSGravity(float intensity)
{
	setIntensityValue(intensity);
	_BindableName = "Gravity";
}

void CPSGravity::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSForceIntensityHelper::serialize(f);
}

// The speed change is the same for a whole target, so it is computed once per source element and
// target and then added in a plain loop. Inverse mass plays no part: heavy and light elements fall
// alike. With intensity 10 and a step of 0.1, an element loses 1 from its z speed in the force's
// basis.
void CPSGravity::applyToTargets(float ellapsedTime)
{
	const uint32 n = _Owner->elementCount();
	for (uint32 i = 0; i < n; ++i)
	{
		const float k = intensityAt(i);
		for (CPSLocated *target : _Targets)
		{
			// The vector is given in the force's basis and converted to the target's, where the
			// speeds are stored. transformVector is used because a speed change has a direction
			// but no position.
			const CVector delta =
			    CPSLocated::basisConversionMatrix(target, _Owner).transformVector(CVector(0.f, 0.f, -k * ellapsedTime));
			CVector *__restrict speed = target->getSpeeds().data();
			for (uint32 j = 0, m = target->elementCount(); j < m; ++j)
				speed[j] += delta;
		}
	}
}

// Computes the state at a date from the start record, with no stepping. It reads _Intensity
// directly, applies one term and converts no basis, so it agrees with applyToTargets only for a
// constant intensity, a single force element and a shared basis. Either destination may be null,
// and each has its own stride.
void CPSGravity::integrateClosedForm(float date, CPSLocated *src, uint32 startIndex, uint32 count, CVector *destPos,
                                     CVector *destSpeed, bool accumulate, uint32 posStride, uint32 speedStride)
{
	if (!destPos && !destSpeed)
		return;
	const float k = _Intensity;
	const CPSParametricRecord *records = src->getParametricInfos().data() + startIndex;
	for (uint32 j = 0; j < count; ++j)
	{
		const CPSParametricRecord &r = records[j];
		const float tau = date - r.Date;
		// For k = 10 and tau = 2 the fall is 20. An element that started at z = 100 with no speed
		// is then at z = 80 with a z speed of -20.
		const float fall = 0.5f * k * tau * tau;
		if (destPos)
		{
			CVector &p = at(destPos, j, posStride);
			// In accumulate mode the destination already holds the free motion of the element, so
			// only the term of this force is added. Writing the start position and speed again
			// would count them twice.
			if (accumulate)
				p.z -= fall;
			else
				p = CVector(r.Pos.x + tau * r.Speed.x, r.Pos.y + tau * r.Speed.y, r.Pos.z + tau * r.Speed.z - fall);
		}
		if (destSpeed)
		{
			CVector &v = at(destSpeed, j, speedStride);
			if (accumulate)
				v.z -= k * tau;
			else
				v = CVector(r.Speed.x, r.Speed.y, r.Speed.z - k * tau);
		}
	}
}

namespace
{

/// The path of one element at numStep dates: before its start date the set mode holds its start position and the
/// accumulate mode adds nothing; from it on each date's entry gets that date's term.
template <class TSet, class TAdd>
void integrateElementPath(const CPSParametricRecord &r, float date, float deltaT, uint32 numStep, CVector *dest,
                          bool accumulate, uint32 stride, TSet &&setTerm, TAdd &&addTerm)
{
	uint8 *out = reinterpret_cast<uint8 *>(dest);
	if (accumulate)
	{
		// The output pointer, the date and the step count move on together, so the loop starts at
		// the first date that is not before the start. With dates 0, 1, 2, 3 and a start at 2.5,
		// three entries are skipped and the loop begins at date 3 with currDate = 0.5.
		const uint32 before = numStepsBefore(date, deltaT, r.Date, numStep);
		out += std::size_t(before) * stride;
		date += deltaT * float(before);
		numStep -= before;
	}
	else
	{
		out = fillSteps(r.Pos, r.Date, date, deltaT, numStep, out, stride);
	}
	float currDate = date - r.Date;
	// Checked only if steps remain: when all the dates come before the start, there is no entry
	// left to compute and currDate may well be negative.
	if (numStep != 0)
		kvassertAs(currDate >= 0, "currDate >= 0");
	for (uint32 k = 0; k < numStep; ++k, currDate += deltaT, out += stride)
	{
		CVector &p = *reinterpret_cast<CVector *>(out);
		if (accumulate)
			p += addTerm(currDate);
		else
			p = setTerm(currDate);
	}
}

} // namespace

void CPSGravity::integratePath(float startDate, float deltaT, uint32 numStep, CPSLocated *src, uint32 index,
                               CVector *destPos, bool accumulate, uint32 stride)
{
	kvassert(src->isParametricMotionEnabled());
	kvassertAs(deltaT > 0, "deltaT > 0");
	kvassertAs(numStep > 0, "numStep > 0");
	// An index past the records returns without touching destPos, so the caller's buffer keeps
	// what it held.
	if (index >= src->getParametricInfos().getSize())
		return;
	const CPSParametricRecord &r = src->getParametricInfos()[index];
	const float k = _Intensity;
	// The first function gives the whole position, for set mode. The second gives just the
	// displacement due to gravity, for accumulate mode. Both take the time since the element's
	// start date, not an absolute date.
	integrateElementPath(
	    r, startDate, deltaT, numStep, destPos, accumulate, stride,
	    [&](float tau) { return r.Pos + tau * r.Speed - CVector(0.f, 0.f, 0.5f * k * tau * tau); },
	    [&](float tau) { return CVector(0.f, 0.f, -0.5f * k * tau * tau); });
}

void CPSGravity::drawToolIcons()
{
	const uint32 n = _Owner->elementCount();
	if (n == 0)
		return;
	IDriver &driver = *getDriver();
	kvassertAs(getFontGenerator() && getFontGenerator(), "getFontGenerator() && getFontGenerator()");
	const CVector i = _Owner->computeViewI();
	const CVector points[6] = {
	    -0.2f * i, 0.2f * i, CVector::Null, CVector(0.f, 0.f, -1.2f), -0.2f * i - CVector::K, 0.2f * i - CVector::K};
	const CVector lines[8] = {points[0], points[1], points[2], points[3], points[4], points[3], points[3], points[5]};
	static CMaterial material;
	material.resetToUnlit();
	for (uint32 e = 0; e < n; ++e)
	{
		CMatrix model = localToWorldMatrix();
		CMatrix translation;
		translation.setTranslation(_Owner->getPositions()[e]);
		model *= translation;
		// Set again for each element, since the text drawn at the end of the previous turn changes
		// the driver's matrix.
		driver.setModelMatrix(model);
		material.setColor(psMarkColor(*this, e));
		CPSToolkit::drawLines(lines, 4, material, driver);
		CPSToolkit::print3DText(driver, "G", getFontGenerator(), getFontManager(),
		                        _Owner->getPositions()[e] + CVector(0.3f, 0.f, -0.24f), 16.f);
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Central gravity and spring

CPSCentralGravity::CPSCentralGravity(float intensity)
{
	setIntensityValue(intensity);
	_BindableName = "CentralGravity";
}

void CPSCentralGravity::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSForceIntensityHelper::serialize(f);
}

void CPSCentralGravity::applyToTargets(float ellapsedTime)
{
	const uint32 n = _Owner->elementCount();
	for (uint32 i = 0; i < n; ++i)
	{
		const float k = intensityAt(i) * ellapsedTime;
		for (CPSLocated *target : _Targets)
		{
			const CVector c =
			    CPSLocated::basisConversionMatrix(target, _Owner).transformPoint(_Owner->getPositions()[i]);
			const CVector *pos = target->getPositions().data();
			CVector *speed = target->getSpeeds().data();
			const float *invMass = target->getInverseMasses().data();
			for (uint32 j = 0, m = target->elementCount(); j < m; ++j)
			{
				// The vector points from the element to the centre, so a positive intensity
				// attracts. It has length r and is divided by r squared, so the pull falls off as
				// 1 / r: at distance 2 with k * invMass = 1, the speed gains 0.5.
				const CVector d = c - pos[j];
				const float r2 = d.sqrnorm();
				// Elements almost on the centre are left alone, at a squared distance of 0.00001
				// or less. This avoids a division by zero and the huge speeds that would come just
				// before it.
				if (r2 > 0.00001f)
					speed[j] += d * (k * invMass[j] / r2);
			}
		}
	}
}

void CPSCentralGravity::drawToolIcons()
{
	// Six segments given as pairs: the four sides of the square, then its two diagonals.
	static const CVector square[12] = {{-1, -1, 0}, {1, -1, 0},  {1, -1, 0},  {1, 1, 0}, {1, 1, 0},  {-1, 1, 0},
	                                   {-1, 1, 0},  {-1, -1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}};
	drawElementIcons(square, 6, 0.08f);
}

CPSSpring::CPSSpring(float intensity)
{
	setIntensityValue(intensity);
	_BindableName = "Spring";
}

void CPSSpring::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSForceIntensityHelper::serialize(f);
}

void CPSSpring::applyToTargets(float ellapsedTime)
{
	const uint32 n = _Owner->elementCount();
	for (uint32 i = 0; i < n; ++i)
	{
		const float k = intensityAt(i) * ellapsedTime;
		for (CPSLocated *target : _Targets)
		{
			const CVector c =
			    CPSLocated::basisConversionMatrix(target, _Owner).transformPoint(_Owner->getPositions()[i]);
			const CVector *pos = target->getPositions().data();
			CVector *speed = target->getSpeeds().data();
			const float *invMass = target->getInverseMasses().data();
			// The pull grows with distance and the rest length is zero. At distance 2 with k *
			// invMass = 1, the speed gains 2. Nothing is divided by the distance, so an element
			// right on the centre needs no special case: it gains nothing.
			for (uint32 j = 0, m = target->elementCount(); j < m; ++j)
				speed[j] += (c - pos[j]) * (k * invMass[j]);
		}
	}
}

void CPSSpring::drawToolIcons()
{
	// The zigzag (-1, 2) (1, 2) (-1, 1) (1, 1) ... (1, -2), as nine segments.
	static const CVector zigzag[18] = {{-1, 2, 0},  {1, 2, 0},  {1, 2, 0},  {-1, 1, 0},  {-1, 1, 0},  {1, 1, 0},
	                                   {1, 1, 0},   {-1, 0, 0}, {-1, 0, 0}, {1, 0, 0},   {1, 0, 0},   {-1, -1, 0},
	                                   {-1, -1, 0}, {1, -1, 0}, {1, -1, 0}, {-1, -2, 0}, {-1, -2, 0}, {1, -2, 0}};
	drawElementIcons(zigzag, 9, 0.08f);
}

// ---------------------------------------------------------------------------------------------------------------------
// Directional and magnetic forces

CPSDirectionnalForce::CPSDirectionnalForce(float intensity)
{
	setIntensityValue(intensity);
	_BindableName = "DirectionnalForce";
}

void CPSDirectionnalForce::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSForceIntensityHelper::serialize(f);
	// The direction follows the intensity part, and the magnetic force reads it through this
	// method too. Moving it would break streams of both classes.
	f.serializeCVector(_Direction);
}

void CPSDirectionnalForce::applyToTargets(float ellapsedTime)
{
	const uint32 n = _Owner->elementCount();
	for (uint32 i = 0; i < n; ++i)
	{
		const float k = intensityAt(i) * ellapsedTime;
		for (CPSLocated *target : _Targets)
		{
			// _Direction is used as it is, without being normalized, so its length scales the
			// force along with the intensity. The conversion is the same for a whole target and
			// stays outside the inner loop.
			const CVector d = CPSLocated::basisConversionMatrix(target, _Owner).transformVector(_Direction);
			CVector *speed = target->getSpeeds().data();
			const float *invMass = target->getInverseMasses().data();
			for (uint32 j = 0, m = target->elementCount(); j < m; ++j)
				speed[j] += d * (k * invMass[j]);
		}
	}
}

void CPSDirectionnalForce::drawToolIcons()
{
	const uint32 n = _Owner->elementCount();
	if (n == 0)
		return;
	IDriver &driver = *getDriver();
	applyModelMatrix();
	for (uint32 e = 0; e < n; ++e)
		CPSToolkit::drawArrow(driver, _Owner->getPositions()[e], _Direction, 1.f, psMarkColor(*this, e),
		                      CRGBA(80, 80, 0, 255));
}

CPSMagneticForce::CPSMagneticForce(float intensity) : CPSDirectionnalForce(intensity)
{
	// The base constructor has already set its own name, which this replaces.
	_BindableName = "MagneticForce";
}

void CPSMagneticForce::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSDirectionnalForce::serialize(f);
}

void CPSMagneticForce::applyToTargets(float ellapsedTime)
{
	const uint32 n = _Owner->elementCount();
	for (uint32 i = 0; i < n; ++i)
	{
		const float k = intensityAt(i) * ellapsedTime;
		for (CPSLocated *target : _Targets)
		{
			const CVector d = CPSLocated::basisConversionMatrix(target, _Owner).transformVector(_Direction);
			CVector *speed = target->getSpeeds().data();
			const float *invMass = target->getInverseMasses().data();
			// The change is the cross product of the speed and the direction, so it is
			// perpendicular to both and bends the path. For speed (1, 0, 0) and direction (0, 0,
			// 1), it points along (0, -1, 0). An element at rest, or one moving along the
			// direction, is not affected.
			for (uint32 j = 0, m = target->elementCount(); j < m; ++j)
				speed[j] += (speed[j] ^ d) * (k * invMass[j]);
		}
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Cylindric vortex

CPSCylindricVortex::CPSCylindricVortex(float intensity)
{
	setIntensityValue(intensity);
	_BindableName = "Cylindric Vortex";
}

void CPSCylindricVortex::serialize(IStream &f)
{
	f.serializeVersion(1);
	CPSForceIntensityHelper::serialize(f);
	f.serialize(_Normal);
	f.serialize(_Radii);
	f.serialize(_RadialDamping, _TangentialDamping);
	// applyToTargets indexes both arrays by element without checking, so a stream that brings
	// fewer normals or radii than the located has elements is refused here. The test needs the
	// owner and is skipped without one.
	if (f.isReading() && _Owner &&
	    (_Normal.getSize() < _Owner->elementCount() || _Radii.getSize() < _Owner->elementCount()))
		throw EInvalidDataStream(f);
}

void CPSCylindricVortex::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	CPSForceIntensityHelper::elementCreated(emitterLocated, emitterIndex);
	// New vortices start upright with radius 1. _Normal and _Radii run parallel to the elements of
	// _Owner, so creation, removal and capacity changes must reach both arrays as well as the
	// intensity.
	_Normal.insert(CVector::K);
	_Radii.insert(1.f);
}

void CPSCylindricVortex::elementRemoved(uint32 index)
{
	CPSForceIntensityHelper::elementRemoved(index);
	_Normal.remove(index);
	_Radii.remove(index);
}

void CPSCylindricVortex::capacityChanged(uint32 size)
{
	// The capacity has to fit in 16 bits: 65535 passes and 65536 does not.
	kvassertAs(size < (1 << 16), "size < (1 << 16)");
	CPSForceIntensityHelper::capacityChanged(size);
	_Normal.resize(size);
	_Radii.resize(size);
}

void CPSCylindricVortex::applyToTargets(float ellapsedTime)
{
	const uint32 n = _Owner->elementCount();
	for (uint32 i = 0; i < n; ++i)
	{
		const float k = intensityAt(i);
		const float radius = _Radii[i];
		const float radius2 = radius * radius;
		for (CPSLocated *target : _Targets)
		{
			const CMatrix &m = CPSLocated::basisConversionMatrix(target, _Owner);
			const CVector c = m.transformPoint(_Owner->getPositions()[i]);
			const CVector axis = m.transformVector(_Normal[i]);
			const CVector *pos = target->getPositions().data();
			CVector *speed = target->getSpeeds().data();
			for (uint32 j = 0, count = target->elementCount(); j < count; ++j)
			{
				CVector d = pos[j] - c;
				// Removes the part along the axis, which leaves the offset from the axis itself.
				// There is no division by the squared length, so this is right only for an axis of
				// unit length.
				d -= (d * axis) * axis;
				const float rr = d.sqrnorm();
				// Only elements inside the cylinder are affected, and those nearly on the axis are
				// left out because they have no usable radial direction. Written as a negated
				// test, it also skips elements whose distance is NaN, for which both comparisons
				// are false.
				if (!(rr < radius2 && rr > 0.00001f))
					continue;
				const float dist = std::sqrt(rr);
				const CVector u = d / dist;
				const CVector before = speed[j];
				// Damps motion toward or away from the axis. The intensity has no part in this
				// term; it only scales the tangential one.
				speed[j] -= u * ((speed[j] * u) * ellapsedTime * _RadialDamping);
				const CVector tangent = axis ^ u;
				// Pulls the tangential speed toward 1 - dist / radius, which is near 1 at the axis
				// and 0 at the rim. With radius 2 and dist 0.5 the goal is 0.75: for a tangential
				// speed of 0.25 and a product of step, intensity and damping of 0.1, the speed
				// gains 0.05. The inverse mass is not used.
				speed[j] -=
				    tangent * (((before * tangent) - (1.f - dist / radius)) * ellapsedTime * k * _TangentialDamping);
			}
		}
	}
}

CVector CPSCylindricVortex::getInstanceScale(uint32 index) const
{
	const float r = _Radii[index];
	return CVector(r, r, r);
}

// Takes the normal from the K axis and the position from the matrix; the radius is left as it is.
// The K axis should have unit length, as applyToTargets depends on that and nothing normalizes it
// here.
void CPSCylindricVortex::setInstanceMatrix(uint32 index, const CMatrix &m)
{
	kvassertAs(index < _Normal.getSize(), "index < _Normal.getSize()");
	if (index >= _Normal.getSize())
		return;
	_Normal[index] = m.getAxisK();
	_Owner->getPositions()[index] = m.getPos();
}

CMatrix CPSCylindricVortex::getInstanceMatrix(uint32 index) const
{
	CMatrix m;
	CPSToolkit::buildBasis(_Normal[index], m);
	m.setTranslation(_Owner->getPositions()[index]);
	return m;
}

void CPSCylindricVortex::drawToolIcons()
{
	kvassertAs(getFontGenerator() && getFontGenerator(), "getFontGenerator() && getFontGenerator()");
	const uint32 n = _Owner->elementCount();
	if (n == 0)
		return;
	IDriver &driver = *getDriver();
	for (uint32 e = 0; e < n; ++e)
	{
		// The text of the previous element left its own matrix on the driver.
		applyModelMatrix();
		const CRGBA color = psMarkColor(*this, e);
		const CVector &p = _Owner->getPositions()[e];
		CMatrix basis;
		CPSToolkit::buildBasis(_Normal[e], basis);
		CPSToolkit::drawDisc(driver, _Radii[e], p, basis, 32, color);
		CPSToolkit::drawArrow(driver, p, _Normal[e], 1.f, color, CRGBA(200, 0, 200, 255));
		CPSToolkit::print3DText(driver, "v", getFontGenerator(), getFontManager(), p, 80.f);
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Brownian force

CPSBrownianForce::CPSBrownianForce(float intensity)
{
	setIntensityValue(intensity);
	_BindableName = "BrownianForce";
}

void CPSBrownianForce::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(3);
	if (version <= 2)
	{
		// The first forms carry a byte before each of their first two parts.
		uint8 ignored = 0;
		f.serialize(ignored);
		serializeForcePart(f);
		f.serialize(ignored);
		serializeForceIntensity(f);
		// Version 1 ends here and has no path factor, so _PathFactor keeps the value it had. The
		// helper's serialize is not reached in this case, which is why the targets are registered
		// here.
		if (version == 1)
		{
			registerWithTargets();
			return;
		}
	}
	// Version 2 repeats the force and intensity parts here; the targets are registered once, after the last.
	CPSForceIntensityHelper::serialize(f);
	f.serialize(_PathFactor);
}

void CPSBrownianForce::applyToTargets(float ellapsedTime)
{
	const uint32 n = _Owner->elementCount();
	for (uint32 i = 0; i < n; ++i)
	{
		const float k = intensityAt(i);
		for (CPSLocated *target : _Targets)
		{
			const uint32 count = target->elementCount();
			// Leaving before the random draw means an empty target does not use up a random
			// number.
			if (count == 0)
				continue;
			// One random start is drawn per source element and target, and neighbouring elements
			// then take neighbouring table entries, which costs far less than a draw for each. The
			// mask wraps the index and needs a table size that is a power of two. The impulses are
			// applied in the target's own basis, without conversion.
			const uint32 start = uint32(kvrand()) & (ImpulseTableSize - 1);
			CVector *speed = target->getSpeeds().data();
			const float *invMass = target->getInverseMasses().data();
			// The factor is w K t in that order, as its rounding is part of the result.
			for (uint32 j = 0; j < count; ++j)
				speed[j] +=
				    (invMass[j] * k * ellapsedTime) * BrownianImpulseTable[(start + j) & (ImpulseTableSize - 1)];
		}
	}
}

void CPSBrownianForce::integrateClosedForm(float date, CPSLocated *src, uint32 startIndex, uint32 count,
                                           CVector *destPos, CVector *destSpeed, bool accumulate, uint32 posStride,
                                           uint32 speedStride)
{
	if (!destPos && !destSpeed)
		return;
	const float k = _Intensity;
	const float fk = _PathFactor * k;
	// One unit of factor times time walks the whole table. With a factor of 1 and 8192 entries,
	// tau = 0.25 gives entry 2048, and tau = 1 wraps round to entry 0.
	const float scale = _PathFactor * float(PathTableSize);
	const CPSParametricRecord *records = src->getParametricInfos().data() + startIndex;
	for (uint32 j = 0; j < count; ++j)
	{
		const CPSParametricRecord &r = records[j];
		const float tau = date - r.Date;
		const uint32 e = wrappedIndex(scale * tau, PathTableSize - 1);
		if (destPos)
		{
			CVector &p = at(destPos, j, posStride);
			// The table holds an offset from the straight path, so set mode adds the start
			// position and the free motion, and accumulate mode adds the offset alone.
			p = accumulate ? p + k * BrownianPathTable[e] : k * BrownianPathTable[e] + tau * r.Speed + r.Pos;
		}
		if (destSpeed)
		{
			CVector &v = at(destSpeed, j, speedStride);
			v = accumulate ? v + fk * BrownianSpeedTable[e] : fk * BrownianSpeedTable[e] + r.Speed;
		}
	}
}

void CPSBrownianForce::integratePath(float startDate, float deltaT, uint32 numStep, CPSLocated *src, uint32 index,
                                     CVector *destPos, bool accumulate, uint32 stride)
{
	kvassert(src->isParametricMotionEnabled());
	kvassertAs(deltaT > 0, "deltaT > 0");
	kvassertAs(numStep > 0, "numStep > 0");
	if (index >= src->getParametricInfos().getSize())
		return;
	const CPSParametricRecord &r = src->getParametricInfos()[index];
	const float k = _Intensity;
	// The path walks 256 entries per unit of factor and time here, not the table's 8192 of the closed form.
	const float scale = _PathFactor * 256.f;
	integrateElementPath(
	    r, startDate, deltaT, numStep, destPos, accumulate, stride,
	    [&](float tau)
	    { return k * BrownianPathTable[wrappedIndex(scale * tau, PathTableSize - 1)] + tau * r.Speed + r.Pos; },
	    [&](float tau) { return k * BrownianPathTable[wrappedIndex(scale * tau, PathTableSize - 1)]; });
}

// Fills the shared path, speed and impulse tables from kvrand. The order matters: the path is
// built and smoothed first, because the speeds are differences of its final entries.
void CPSBrownianForce::initBrownianTables()
{
	constexpr uint32 keyCount = 32, keyStep = PathTableSize / keyCount;
	CVector keys[keyCount];
	const auto random = [] { return (float(kvrand()) / 32767.f - 0.5f) * 2.f; };
	for (uint32 k = 0; k + 1 < keyCount; ++k)
	{
		// The three draws have their own statements because C++ does not fix the order in which
		// function arguments are evaluated. This way x, y and z take the random numbers in the
		// same order with any compiler.
		const float x = random();
		const float y = random();
		const float z = random();
		keys[k] = CVector(x, y, z);
	}
	// The path starts at zero, and this last key brings it back there, so there is no visible jump
	// when the index wraps from the end of the table to its start.
	keys[keyCount - 1] = CVector::Null;
	for (uint32 k = 0; k < keyCount; ++k)
	{
		const CVector previous = k == 0 ? CVector::Null : keys[k - 1];
		for (uint32 s = 0; s < keyStep; ++s)
		{
			const float lambda = float(s) / float(keyStep);
			// Goes in a straight line from the previous key to key k. With 256 entries per key, k
			// = 1 and s = 64 give entry 320 as 0.25 * keys[1] + 0.75 * keys[0].
			BrownianPathTable[keyStep * k + s] = lambda * keys[k] + (1.f - lambda) * previous;
		}
	}
	// Each pass reads the entry it has just updated, so the smoothing runs along the table.
	for (float CVector::*component : {&CVector::x, &CVector::y, &CVector::z})
		smoothPathComponent<PathTableSize>(BrownianPathTable, component, 1024);
	// The two ends lack a neighbour on one side, so the central difference used for the other
	// entries cannot be formed there.
	BrownianSpeedTable[0] = CVector::Null;
	BrownianSpeedTable[PathTableSize - 1] = CVector::Null;
	for (uint32 e = 1; e + 1 < PathTableSize; ++e)
		BrownianSpeedTable[e] = (BrownianPathTable[e + 1] - BrownianPathTable[e - 1]) / 2.f;
	const auto impulse = [] { return float(kvrand()) * 2.f / 32767.f - 1.f; };
	for (CVector &v : BrownianImpulseTable)
	{
		const float x = impulse();
		const float y = impulse();
		const float z = impulse();
		v = CVector(x, y, z);
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Isotropic forces: fluid friction and turbulence

template <class TFunctor>
void CIsotropicForceT<TFunctor>::applyToTargets(float ellapsedTime)
{
	const uint32 n = _Owner->elementCount();
	for (uint32 i = 0; i < n; ++i)
	{
		// The functor gets its settings for source element i before the targets are visited, so
		// its call operator needs only the arrays of the target. It must stay inside this loop, as
		// the settings can differ between elements.
		prepareFunctor(i);
		for (CPSLocated *target : _Targets)
			_F(target->getPositions().data(), target->getSpeeds().data(), target->getInverseMasses().data(),
			   target->elementCount(), ellapsedTime);
	}
}

// Leaves out both the intensity and the registration: the concrete force reads its intensity next
// and then registers with its targets.
template <class TFunctor>
void CIsotropicForceT<TFunctor>::serializeIsotropic(IStream &f)
{
	f.serializeVersion(1);
	serializeForcePart(f);
	_F.serialize(f);
}

// The template bodies are in this source file, so other sources can only link to the
// instantiations named here. A new functor needs its own line.
template class CIsotropicForceT<CPSFluidFrictionFunctor>;
template class CIsotropicForceT<CPSTurbulForceFunc>;

void CPSFluidFrictionFunctor::serialize(IStream &f)
{
	f.serializeVersion(1);
}

// Scales the speed by 1 - w K t, whatever the position. With an inverse mass of 1, an intensity of
// 2 and a step of 0.1, an element keeps 0.8 of its speed. The product has to stay below 1 for the
// element to slow down without changing direction.
void CPSFluidFrictionFunctor::operator()(const CVector *pos, CVector *speed, const float *invMass, uint32 count,
                                         float ellapsedTime) const
{
	(void)pos;
	const float k = _FunctorIntensity;
	CVector *__restrict v = speed;
	const float *__restrict w = invMass;
	// The factor is w K t in that order, as its rounding is part of the result.
	for (uint32 j = 0; j < count; ++j)
		v[j] -= v[j] * (w[j] * k * ellapsedTime);
}

void CPSTurbulForceFunc::serialize(IStream &f)
{
	f.serializeVersion(1);
	f.serialize(_Scale, _OctaveCount);
}

void CPSTurbulForceFunc::operator()(const CVector *pos, CVector *speed, const float *invMass, uint32 count,
                                    float ellapsedTime) const
{
	(void)pos, (void)speed, (void)invMass, (void)count, (void)ellapsedTime;
}

CPSFluidFriction::CPSFluidFriction(float intensity)
{
	setIntensityValue(intensity);
	_BindableName = "FluidFriction";
}

void CPSFluidFriction::serialize(IStream &f)
{
	f.serializeVersion(1);
	serializeIsotropic(f);
	serializeForceIntensity(f);
	// The intensity is read just before this, so isIntegrable already gives its final answer when
	// the targets are told.
	if (f.isReading())
		registerWithTargets();
}

void CPSFluidFriction::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	intensityElementCreated(emitterLocated, emitterIndex);
}

void CPSFluidFriction::elementRemoved(uint32 index)
{
	intensityElementRemoved(index);
}

void CPSFluidFriction::capacityChanged(uint32 capacity)
{
	intensityCapacityChanged(capacity);
}

CPSTurbul::CPSTurbul(float scale, uint32 numOctaves)
{
	kvassertAs(numOctaves > 0, "numOctaves > 0");
	_F._Scale = scale;
	_F._OctaveCount = numOctaves;
	// The intensity is stored with the force, so it starts defined.
	_Intensity = 1.f;
	_BindableName = "Turbulence";
}

void CPSTurbul::serialize(IStream &f)
{
	f.serializeVersion(1);
	serializeIsotropic(f);
	serializeForceIntensity(f);
	if (f.isReading())
		registerWithTargets();
}

void CPSTurbul::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	intensityElementCreated(emitterLocated, emitterIndex);
}

void CPSTurbul::elementRemoved(uint32 index)
{
	intensityElementRemoved(index);
}

void CPSTurbul::capacityChanged(uint32 capacity)
{
	intensityCapacityChanged(capacity);
}

// ---------------------------------------------------------------------------------------------------------------------
// Registration

namespace
{

// The registry gets a factory that creates a T with its default arguments, so a force class must
// be constructible without any. The name is the one under which the class is looked up.
template <class T>
void registerForce(const char *name)
{
	CClassRegistry::registerClass(
	    name, []() -> IClassable * { return new T; }, typeid(T).name());
}

} // namespace

void registerForceClasses()
{
	registerForce<CPSSpring>("CPSSpring");
	registerForce<CPSDirectionnalForce>("CPSDirectionnalForce");
	registerForce<CPSGravity>("CPSGravity");
	registerForce<CPSBrownianForce>("CPSBrownianForce");
	registerForce<CPSCentralGravity>("CPSCentralGravity");
	registerForce<CPSFluidFriction>("CPSFluidFriction");
	registerForce<CPSTurbul>("CPSTurbul");
	registerForce<CPSCylindricVortex>("CPSCylindricVortex");
	registerForce<CPSMagneticForce>("CPSMagneticForce");
	// Done at registration so that the tables are ready before a brownian force is applied.
	// Calling registerForceClasses again would draw new random tables, which changes the paths of
	// existing forces.
	CPSBrownianForce::initBrownianTables();
}

} // namespace KV3D
