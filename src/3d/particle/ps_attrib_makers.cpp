/*
 * Supplies default keys for the gradient and blender makers, computes plane bases from particle
 * speeds, and enters the makers in the class registry. The three fill methods of the follow-speed
 * maker go through fillCopies(), which reads the located's speed array directly and stores nothing
 * in the maker. registerPSAttribMakers() runs the four group functions; each hands the registry a
 * stored name, a create() factory and the type's runtime name.
 */
#include "kiv/3d/particle/ps_attrib_makers.h"

#include "kiv/3d/particle/ps_located.h"
#include "kiv/misc/class_registry.h"

#include <cstring>
#include <new>
#include <typeinfo>

namespace KV3D
{

namespace
{

const float FloatGradientKeys[] = {0.1f, 1.f};
const sint32 IntGradientKeys[] = {0, 10};
const uint32 UIntGradientKeys[] = {0, 10};
const CRGBA ColorGradientKeys[] = {CRGBA(0, 0, 0, 255), CRGBA(255, 255, 255, 255)};
const CPlaneBasis PlaneBasisKeys[] = {CPlaneBasis(CVector::I), CPlaneBasis(CVector::J)};

/// A new default maker, or null when it cannot be allocated.
template <class T>
IClassable *create()
{
	try
	{
		// The nothrow form covers the maker's own block; the catch covers a bad_alloc thrown by
		// its constructor while it allocates its keys or tables.
		return new (std::nothrow) T;
	}
	catch (const std::bad_alloc &)
	{
		return nullptr;
	}
}

// The fold expression makes one registerClass() call per type, in the order listed, so a type
// passed here must have a ClassName and a default constructor.
template <class... TMakers>
void registerMakers()
{
	(CClassRegistry::registerClass(TMakers::ClassName, &create<TMakers>, typeid(TMakers).name()), ...);
}

} // namespace

CPSFloatGradient::CPSFloatGradient() : CPSFloatGradient(FloatGradientKeys, 2, 16) {}
CPSIntGradient::CPSIntGradient() : CPSIntGradient(IntGradientKeys, 2, 10) {}
CPSUIntGradient::CPSUIntGradient() : CPSUIntGradient(UIntGradientKeys, 2, 10) {}
CPSColorGradient::CPSColorGradient() : CPSColorGradient(ColorGradientKeys, 2, 64) {}
CPSPlaneBasisBlender::CPSPlaneBasisBlender() : CPSPlaneBasisBlender(PlaneBasisKeys[0], PlaneBasisKeys[1]) {}
CPSPlaneBasisGradient::CPSPlaneBasisGradient() : CPSPlaneBasisGradient(PlaneBasisKeys, 2, 16) {}

// ---------------------------------------------------------------------------------------------------------------------
// Follow speed

CPlaneBasis CPSPlaneBasisFollowSpeed::valueFor(const CPSLocated *loc, uint32 index)
{
	kvassert(loc);
	// An index past the end of the speeds gives the zero basis, so a caller may ask for an element
	// that does not exist.
	if (!loc || index >= loc->getSpeeds().getSize())
		return CPSMakerTraits<CPlaneBasis>::zero();
	return CPlaneBasis(loc->getSpeeds()[index]);
}

// Walks the source with a 16.16 fixed-point index and writes each basis copies times, stride bytes
// apart. With sourceStep 0x20000 and startIndex 1, the index starts at 0x20000 and reads speeds 2,
// 4, 6. There is no bounds check here: the caller keeps the range inside the speed array.
void CPSPlaneBasisFollowSpeed::fillCopies(const CPSLocated *loc, uint32 startIndex, void *destination, uint32 stride,
                                          uint32 numAttrib, uint32 copies, uint32 sourceStep) const
{
	kvassert(loc);
	if (!loc)
		return;
	uint8 *dest = static_cast<uint8 *>(destination);
	const CVector *speeds = loc->getSpeeds().data();
	uint32 index = startIndex * sourceStep;
	for (uint32 k = 0; k < numAttrib; ++k)
	{
		// At step 0x10000 the element number is taken directly, because startIndex * 0x10000 would
		// wrap in 32 bits from element 65536 on.
		const CPlaneBasis basis(speeds[sourceStep == 0x10000 ? startIndex + k : index >> 16]);
		index += sourceStep;
		for (uint32 j = 0; j < copies; ++j, dest += stride)
			std::memcpy(dest, &basis, sizeof(basis));
	}
}

// The bases are computed, not stored, so there is no source array to return and the result is dest
// whatever mayReturnSource says.
void *CPSPlaneBasisFollowSpeed::fill(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 numAttrib,
                                     bool mayReturnSource, uint32 sourceStep)
{
	(void)mayReturnSource;
	kvassert(numAttrib);
	fillCopies(loc, startIndex, dest, stride, numAttrib, 1, sourceStep);
	return dest;
}

void CPSPlaneBasisFollowSpeed::fill4(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 numAttrib,
                                     uint32 sourceStep)
{
	kvassert(numAttrib);
	fillCopies(loc, startIndex, dest, stride, numAttrib, 4, sourceStep);
}

void CPSPlaneBasisFollowSpeed::fillN(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 numAttrib,
                                     uint32 nbReplicate, uint32 sourceStep)
{
	kvassert(numAttrib);
	kvassertAs(nbReplicate > 1, "nbReplicate > 1");
	fillCopies(loc, startIndex, dest, stride, numAttrib, nbReplicate, sourceStep);
}

// ---------------------------------------------------------------------------------------------------------------------
// Registration. The names are the ones streams store.

void registerIntMakers()
{
	registerMakers<CPSIntBlender, CPSIntMemory, CPSIntBinOp, CPSIntGradient, CPSUIntBlender, CPSUIntMemory,
	               CPSUIntBinOp, CPSUIntGradient>();
}

void registerFloatMakers()
{
	registerMakers<CPSFloatBlender, CPSFloatGradient, CPSFloatMemory, CPSFloatBinOp, CPSFloatCurve>();
}

void registerColorMakers()
{
	registerMakers<CPSColorBlender, CPSColorMemory, CPSColorBinOp, CPSColorBlenderExact, CPSColorGradient>();
}

void registerPlaneBasisMakers()
{
	registerMakers<CPSPlaneBasisBlender, CPSPlaneBasisGradient, CPSPlaneBasisMemory, CPSPlaneBasisBinOp>();
	CClassRegistry::registerClass("CPSPlaneBasisFollowSpeed", &create<CPSPlaneBasisFollowSpeed>,
	                              typeid(CPSPlaneBasisFollowSpeed).name());
	registerMakers<CPSBasisSpinner>();
}

void registerPSAttribMakers()
{
	registerIntMakers();
	registerFloatMakers();
	registerColorMakers();
	registerPlaneBasisMakers();
}

} // namespace KV3D
