/// The interface of the attribute makers: objects that compute one attribute (a size, a colour, a mass, a plane basis
/// ...) for the elements of a located, so that a particle kind or an emitter stores a maker instead of one value per
/// element.
///
/// A maker writes a run of values straight into its caller's buffer at the caller's stride, through fill, fill4 or
/// fillN, or gives one value with valueFor. Makers that keep data per element (memories, binary operators) answer
/// true to needsElementEvents; their owner then tells them of every creation, removal and capacity change of its
/// located. The owner deletes the maker through the virtual destructor.
///
/// Stored makers are read through serializeAttribMaker, never through a bare polymorphic pointer: a stream could
/// otherwise hand an owner a maker of another value type, or one maker to two owners.
#pragma once

#include "kiv/3d/particle/ps_plane_basis.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/stream.h"
#include "kiv/misc/types.h"

#include <type_traits>

namespace KV3D
{

using namespace KVMISC;

class CPSLocated;

/// What an input-driven maker reads of an element.
enum TPSInputKind : sint32
{
	InputAge = 0,
	InputPosition = 1,
	InputInverseMass = 2,
	InputSpeed = 3,
	InputRandom = 4,
	InputUserParam = 5,
	InputLod = 6,
	InputLodSquare = 7,
	InputLodClamped = 8,
	InputLodSquareClamped = 9,
};

struct CPSMakerInput
{
	TPSInputKind Kind = InputAge;
	/// Which user parameter of the system is read for InputUserParam.
	uint32 UserParamIndex = 0;
};

/// The root of every maker, whatever its value type.
class CPSAttribMakerBase : public IStreamable
{
public:
	/// "float", "int32" (uint32), "UNKNOWN" (sint32), "CRGBA" or "CPlaneBasis".
	[[nodiscard]] virtual const char *valueTypeName() const = 0;
	/// A new memberwise copy; makers held by the maker are copied deeply.
	[[nodiscard]] virtual CPSAttribMakerBase *duplicate() const = 0;
};

template <class T>
constexpr const char *attribMakerValueTypeName()
{
	if constexpr (std::is_same_v<T, float>)
		return "float";
	else if constexpr (std::is_same_v<T, uint32>)
		return "int32";
	else if constexpr (std::is_same_v<T, CRGBA>)
		return "CRGBA";
	else if constexpr (std::is_same_v<T, CPlaneBasis>)
		return "CPlaneBasis";
	else
		return "UNKNOWN";
}

/// The typed interface. `sourceStep` is a 16.16 fixed-point step through the located's elements: 0x10000 takes
/// every element, a larger step samples them (the automatic level of detail). Strides are in bytes.
template <class T>
class CPSAttribMaker : public CPSAttribMakerBase
{
public:
	using TValue = T;

	explicit CPSAttribMaker(float cycleCount = 1.f) : _CycleCount(cycleCount) {}
	~CPSAttribMaker() override = default;

	/// The part every maker writes after its own version: version 1, then the cycle count.
	void serialize(IStream &f) override
	{
		f.serializeVersion(1);
		f.serialize(_CycleCount);
	}
	[[nodiscard]] const char *valueTypeName() const override { return attribMakerValueTypeName<T>(); }

	/// The value for an input in [0, 1], without a located. Only the input-driven makers can answer.
	[[nodiscard]] virtual T valueAt(float input) const
	{
		(void)input;
		kvassert(0);
		return T();
	}
	/// The value for element index of loc.
	[[nodiscard]] virtual T valueFor(const CPSLocated *loc, uint32 index) = 0;
	/// Values for count elements from startIndex, written stride bytes apart from dest. The answer is where they can
	/// be read: dest, or, when mayReturnSource is set, storage the maker already holds.
	virtual void *fill(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count,
	                   bool mayReturnSource, uint32 sourceStep) = 0;
	/// As fill, each value written 4 times at consecutive strides (the corners of a quad).
	virtual void fill4(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count,
	                   uint32 sourceStep) = 0;
	/// As fill, each value written nbReplicate times at consecutive strides.
	virtual void fillN(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 nbReplicate,
	                   uint32 sourceStep) = 0;
	/// The largest value the maker can give, or zero when it cannot tell.
	[[nodiscard]] virtual T maxValue() const { return T(); }

	[[nodiscard]] virtual bool usesInput() const { return false; }
	virtual void assignInput(const CPSMakerInput &input) { (void)input; }
	[[nodiscard]] virtual CPSMakerInput currentInput() const { return {}; }
	[[nodiscard]] virtual bool clampingSupported() const { return false; }
	virtual void enableClamping(bool enable) { (void)enable; }
	[[nodiscard]] virtual bool clampingEnabled() const { return false; }

	/// Element events, sent only to a maker that answers true to needsElementEvents.
	virtual void onDeleteElement(uint32 index)
	{
		(void)index;
		kvassert(false);
	}
	virtual void onNewElement(CPSLocated *emitterLocated, uint32 emitterIndex)
	{
		(void)emitterLocated;
		(void)emitterIndex;
		kvassert(false);
	}
	virtual void onResize(uint32 capacity, uint32 size)
	{
		(void)capacity;
		(void)size;
		kvassert(false);
	}

	[[nodiscard]] bool needsElementEvents() const { return _ElementEvents; }
	[[nodiscard]] float getCycleCount() const { return _CycleCount; }
	void setCycleCount(float cycleCount) { _CycleCount = cycleCount; }

protected:
	/// Input-driven makers multiply their input by it; the others only store it.
	float _CycleCount = 1.f;
	/// Set by the constructors of the makers that keep data per element; never stored.
	bool _ElementEvents = false;
};

/// The one way an owner stores a maker it owns (null allowed). Reading throws EInvalidDataStream, and leaves the
/// pointer null, when the stored object is not a maker of this value type or was met before in the stream: a second
/// owner of one maker, or a maker inside itself. The caller deletes its previous maker before reading.
template <class T>
void serializeAttribMaker(IStream &f, CPSAttribMaker<T> *&maker)
{
	f.serializeOwnedPolyPointer(maker);
}

/// Forwards an element event to a maker that keeps data per element; a null maker or one without memory hears
/// nothing.
template <class T>
void makerElementCreated(CPSAttribMaker<T> *maker, CPSLocated *emitterLocated, uint32 emitterIndex)
{
	if (maker && maker->needsElementEvents())
		maker->onNewElement(emitterLocated, emitterIndex);
}
template <class T>
void makerElementRemoved(CPSAttribMaker<T> *maker, uint32 index)
{
	if (maker && maker->needsElementEvents())
		maker->onDeleteElement(index);
}
template <class T>
void makerCapacityChanged(CPSAttribMaker<T> *maker, uint32 capacity, uint32 size)
{
	if (maker && maker->needsElementEvents())
		maker->onResize(capacity, size);
}

} // namespace KV3D
