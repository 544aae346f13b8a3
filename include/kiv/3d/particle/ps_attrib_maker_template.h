/// The three templates of the maker family, written once for the five value types (float, uint32, sint32, CRGBA,
/// CPlaneBasis):
///
/// - CPSAttribMakerT<T, F>: reads one input per element (age, position or speed length, inverse mass, a random
///   number, a user parameter, a distance to the viewer), scales it by the cycle count, wraps or clamps it into
///   [0, 1] and hands it to the functor F. The kind, the source step and the rule are decided once per call.
/// - CPSAttribMakerMemory<T>: one value per element, computed by its scheme when the element is born and then kept.
/// - CPSAttribMakerBinOp<T>: one of two argument makers, or their product, sum or difference, in chunks of 1024
///   values on the stack.
///
/// The bodies live in the library, instantiated for the classes of the family; fills allocate nothing.
#pragma once

#include "kiv/3d/particle/ps_attrib_maker.h"
#include "kiv/3d/particle/ps_attrib_maker_functors.h"
#include "kiv/3d/particle/ps_instance_array.h"

namespace KV3D
{

template <class T, class F>
class CPSAttribMakerT : public CPSAttribMaker<T>
{
public:
	using TFunctor = F;

	explicit CPSAttribMakerT(float cycleCount) : CPSAttribMaker<T>(cycleCount) {}

	/// Version 2: the base part, the functor, the input kind (and the user-parameter index for InputUserParam), the
	/// clamp flag. Version 1 holds the kind alone. A stored index above 3 throws EInvalidDataStream.
	void serialize(IStream &f) override;

	T valueAt(float input) const override;
	T valueFor(const CPSLocated *loc, uint32 index) override;
	void *fill(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, bool mayReturnSource,
	           uint32 sourceStep) override;
	void fill4(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 sourceStep) override;
	void fillN(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 nbReplicate,
	           uint32 sourceStep) override;

	bool usesInput() const override { return true; }
	void assignInput(const CPSMakerInput &input) override { _Input = input; }
	CPSMakerInput currentInput() const override { return _Input; }
	bool clampingSupported() const override { return true; }
	void enableClamping(bool enable) override { _ClampInput = enable; }
	bool clampingEnabled() const override { return _ClampInput; }

	[[nodiscard]] F &getFunctor() { return _Functor; }
	[[nodiscard]] const F &getFunctor() const { return _Functor; }

protected:
	void fillCopies(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 copies,
	                uint32 sourceStep) const;

	F _Functor;
	CPSMakerInput _Input;
	bool _ClampInput = false;
};

/// A blend maker: the input-driven template over the blend functor, whose largest value is the larger end.
template <class T>
class CPSValueBlender : public CPSAttribMakerT<T, CPSValueBlendFunc<T>>
{
public:
	CPSValueBlender(const T &first, const T &last, float cycleCount)
	    : CPSAttribMakerT<T, CPSValueBlendFunc<T>>(cycleCount)
	{
		this->_Functor.setEndValues(first, last);
	}
	T maxValue() const override { return this->_Functor.maxValue(); }
};

/// The sampled blend maker.
template <class T, uint32 N>
class CPSValueBlenderSample : public CPSAttribMakerT<T, CPSValueBlendSampleFunc<T, N>>
{
public:
	CPSValueBlenderSample(const T &first, const T &last, float cycleCount)
	    : CPSAttribMakerT<T, CPSValueBlendSampleFunc<T, N>>(cycleCount)
	{
		this->_Functor.setEndValues(first, last);
	}
	T maxValue() const override { return this->_Functor.maxValue(); }
};

/// A gradient maker: the table of keys and stages.
template <class T>
class CPSValueGradient : public CPSAttribMakerT<T, CPSValueGradientFunc<T>>
{
public:
	CPSValueGradient(const T *values, uint32 numValues, uint32 nbStages, float cycleCount)
	    : CPSAttribMakerT<T, CPSValueGradientFunc<T>>(cycleCount)
	{
		this->_Functor.setValues(values, numValues, nbStages);
	}
	T maxValue() const override { return this->_Functor._MaxValue; }
};

/// One value per element of the owning located, in its element order, compacted as the located compacts.
template <class T>
class CPSAttribMakerMemory : public CPSAttribMaker<T>
{
public:
	CPSAttribMakerMemory();
	/// The copy owns a duplicate of the scheme (none when the source has none).
	CPSAttribMakerMemory(const CPSAttribMakerMemory &src);
	CPSAttribMakerMemory &operator=(const CPSAttribMakerMemory &) = delete;
	~CPSAttribMakerMemory() override;

	/// Version 1: the base part, the scheme, the stored values, the default value.
	void serialize(IStream &f) override;

	T valueFor(const CPSLocated *loc, uint32 index) override;
	/// Elements past the stored values give the default value. With mayReturnSource, a unit step and a stride of one
	/// value, the stored values themselves are handed out when they cover the run.
	void *fill(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, bool mayReturnSource,
	           uint32 sourceStep) override;
	void fill4(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 sourceStep) override;
	void fillN(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 nbReplicate,
	           uint32 sourceStep) override;

	/// A new element stores the scheme's value for its emitter's element, or the default value without an emitter.
	void onNewElement(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void onDeleteElement(uint32 index) override;
	void onResize(uint32 capacity, uint32 size) override;

	[[nodiscard]] CPSAttribMaker<T> *getScheme() const { return _Scheme; }
	[[nodiscard]] const T &getDefaultValue() const { return _DefaultValue; }
	[[nodiscard]] const CPSInstanceArray<T> &getValues() const { return _Values; }

protected:
	void fillCopies(uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 copies, uint32 sourceStep) const;

	CPSInstanceArray<T> _Values;
	T _DefaultValue = CPSMakerTraits<T>::memoryDefault();
	CPSAttribMaker<T> *_Scheme = nullptr;
};

/// The colour step of a combining operator: values0[i] op values1[i] for count packed colours, written once, 4 times
/// or nbReplicate times, destStride bytes apart. Modulation, saturated sum and saturated difference (first minus
/// second) act on all four channels; any other operator writes nothing.
void combineColorChunk(CRGBA *dest, const CRGBA *values0, const CRGBA *values1, uint32 destStride, uint32 count,
                       TBinOp op);
void combineColorChunk4(CRGBA *dest, const CRGBA *values0, const CRGBA *values1, uint32 destStride, uint32 count,
                        TBinOp op);
void combineColorChunkN(CRGBA *dest, const CRGBA *values0, const CRGBA *values1, uint32 destStride, uint32 count,
                        TBinOp op, uint32 nbReplicate);

/// Chunks of values a combining operator asks its arguments for.
inline constexpr uint32 BinOpChunkSize = 1024;

template <class T>
class CPSAttribMakerBinOp : public CPSAttribMaker<T>
{
public:
	CPSAttribMakerBinOp();
	/// The copy owns duplicates of both arguments, the first taken first.
	CPSAttribMakerBinOp(const CPSAttribMakerBinOp &src);
	CPSAttribMakerBinOp &operator=(const CPSAttribMakerBinOp &) = delete;
	~CPSAttribMakerBinOp() override { destroyArgs(); }

	/// Version 1: the operator, both arguments, the element count and the capacity; no base part.
	void serialize(IStream &f) override;

	/// A missing argument gives the type's zero value.
	T valueFor(const CPSLocated *loc, uint32 index) override;
	void *fill(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, bool mayReturnSource,
	           uint32 sourceStep) override;
	void fill4(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 sourceStep) override;
	void fillN(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 nbReplicate,
	           uint32 sourceStep) override;

	void onNewElement(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void onDeleteElement(uint32 index) override;
	void onResize(uint32 capacity, uint32 size) override;

	void setOperator(TBinOp op) { _Operator = op; }
	[[nodiscard]] TBinOp getOperator() const { return _Operator; }
	/// The operator takes the maker and deletes the previous argument.
	void setArg(uint32 index, CPSAttribMaker<T> *arg);
	[[nodiscard]] CPSAttribMaker<T> *getArg(uint32 index) const { return _Arg[index]; }
	[[nodiscard]] uint32 getSize() const { return _Size; }
	[[nodiscard]] uint32 getCapacity() const { return _Capacity; }

protected:
	/// Deletes both arguments and clears the pointers.
	void destroyArgs();
	void fillCopies(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 copies,
	                uint32 sourceStep);

	TBinOp _Operator = OpUseArg0;
	CPSAttribMaker<T> *_Arg[2] = {nullptr, nullptr};
	uint32 _Size = 0;
	uint32 _Capacity = 0;
};

} // namespace KV3D
