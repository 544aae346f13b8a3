/// The attribute maker classes that streams store by name: each is one of the family's templates over a value type,
/// and adds only its class name and its defaults.
///
/// | value type  | blend                                         | gradient                | memory                |
/// operator             | other                                    |
/// |-------------|-----------------------------------------------|-------------------------|-----------------------|----------------------|------------------------------------------|
/// | float       | CPSFloatBlender                               | CPSFloatGradient        | CPSFloatMemory        |
/// CPSFloatBinOp        | CPSFloatCurve                            | | sint32      | CPSIntBlender | CPSIntGradient |
/// CPSIntMemory          | CPSIntBinOp          |                                          | | uint32      |
/// CPSUIntBlender                                | CPSUIntGradient         | CPSUIntMemory         | CPSUIntBinOp | |
/// | CRGBA       | CPSColorBlender (sampled), CPSColorBlenderExact | CPSColorGradient      | CPSColorMemory        |
/// CPSColorBinOp        |                                          | | CPlaneBasis | CPSPlaneBasisBlender |
/// CPSPlaneBasisGradient   | CPSPlaneBasisMemory   | CPSPlaneBasisBinOp   | CPSPlaneBasisFollowSpeed, CPSBasisSpinner |
#pragma once

#include "kiv/3d/particle/ps_attrib_maker_template.h"

#include <string>

namespace KV3D
{

/// Gives a leaf its class name and its copy.
template <class TLeaf, class TBase>
class CPSMakerLeaf : public TBase
{
public:
	using TBase::TBase;
	std::string getClassName() override { return TLeaf::ClassName; }
	CPSAttribMakerBase *duplicate() const override { return new TLeaf(static_cast<const TLeaf &>(*this)); }
};

// ---------------------------------------------------------------------------------------------------------------------
// float

class CPSFloatBlender : public CPSMakerLeaf<CPSFloatBlender, CPSValueBlender<float>>
{
public:
	static constexpr const char *ClassName = "CPSFloatBlender";
	explicit CPSFloatBlender(float first = 0.1f, float last = 1.f, float cycleCount = 1.f)
	    : CPSMakerLeaf(first, last, cycleCount)
	{
	}
};

class CPSFloatGradient : public CPSMakerLeaf<CPSFloatGradient, CPSValueGradient<float>>
{
public:
	static constexpr const char *ClassName = "CPSFloatGradient";
	/// Keys 0.1 and 1, 16 stages.
	CPSFloatGradient();
	CPSFloatGradient(const float *values, uint32 numValues, uint32 nbStages, float cycleCount = 1.f)
	    : CPSMakerLeaf(values, numValues, nbStages, cycleCount)
	{
	}
};

class CPSFloatMemory : public CPSMakerLeaf<CPSFloatMemory, CPSAttribMakerMemory<float>>
{
public:
	static constexpr const char *ClassName = "CPSFloatMemory";
};

class CPSFloatBinOp : public CPSMakerLeaf<CPSFloatBinOp, CPSAttribMakerBinOp<float>>
{
public:
	static constexpr const char *ClassName = "CPSFloatBinOp";
};

/// Values read off a curve through control points; a new one is the constant 0.5.
class CPSFloatCurve : public CPSMakerLeaf<CPSFloatCurve, CPSAttribMakerT<float, CPSFloatCurveFunctor>>
{
public:
	static constexpr const char *ClassName = "CPSFloatCurve";
	CPSFloatCurve() : CPSMakerLeaf(1.f) {}
};

// ---------------------------------------------------------------------------------------------------------------------
// sint32 and uint32

class CPSIntBlender : public CPSMakerLeaf<CPSIntBlender, CPSValueBlender<sint32>>
{
public:
	static constexpr const char *ClassName = "CPSIntBlender";
	explicit CPSIntBlender(sint32 first = 0, sint32 last = 10, float cycleCount = 1.f)
	    : CPSMakerLeaf(first, last, cycleCount)
	{
	}
};

class CPSIntGradient : public CPSMakerLeaf<CPSIntGradient, CPSValueGradient<sint32>>
{
public:
	static constexpr const char *ClassName = "CPSIntGradient";
	/// Keys 0 and 10, 10 stages.
	CPSIntGradient();
	CPSIntGradient(const sint32 *values, uint32 numValues, uint32 nbStages, float cycleCount = 1.f)
	    : CPSMakerLeaf(values, numValues, nbStages, cycleCount)
	{
	}
};

class CPSIntMemory : public CPSMakerLeaf<CPSIntMemory, CPSAttribMakerMemory<sint32>>
{
public:
	static constexpr const char *ClassName = "CPSIntMemory";
};

class CPSIntBinOp : public CPSMakerLeaf<CPSIntBinOp, CPSAttribMakerBinOp<sint32>>
{
public:
	static constexpr const char *ClassName = "CPSIntBinOp";
};

class CPSUIntBlender : public CPSMakerLeaf<CPSUIntBlender, CPSValueBlender<uint32>>
{
public:
	static constexpr const char *ClassName = "CPSUIntBlender";
	explicit CPSUIntBlender(uint32 first = 0, uint32 last = 10, float cycleCount = 1.f)
	    : CPSMakerLeaf(first, last, cycleCount)
	{
	}
};

class CPSUIntGradient : public CPSMakerLeaf<CPSUIntGradient, CPSValueGradient<uint32>>
{
public:
	static constexpr const char *ClassName = "CPSUIntGradient";
	/// Keys 0 and 10, 10 stages.
	CPSUIntGradient();
	CPSUIntGradient(const uint32 *values, uint32 numValues, uint32 nbStages, float cycleCount = 1.f)
	    : CPSMakerLeaf(values, numValues, nbStages, cycleCount)
	{
	}
};

class CPSUIntMemory : public CPSMakerLeaf<CPSUIntMemory, CPSAttribMakerMemory<uint32>>
{
public:
	static constexpr const char *ClassName = "CPSUIntMemory";
};

class CPSUIntBinOp : public CPSMakerLeaf<CPSUIntBinOp, CPSAttribMakerBinOp<uint32>>
{
public:
	static constexpr const char *ClassName = "CPSUIntBinOp";
};

// ---------------------------------------------------------------------------------------------------------------------
// CRGBA

/// The blend of two colours read from 65 samples.
class CPSColorBlender : public CPSMakerLeaf<CPSColorBlender, CPSValueBlenderSample<CRGBA, 64>>
{
public:
	static constexpr const char *ClassName = "CPSColorBlender";
	explicit CPSColorBlender(CRGBA first = CRGBA::White, CRGBA last = CRGBA::Black, float cycleCount = 1.f)
	    : CPSMakerLeaf(first, last, cycleCount)
	{
	}
};

/// The blend of two colours computed for every value.
class CPSColorBlenderExact : public CPSMakerLeaf<CPSColorBlenderExact, CPSValueBlender<CRGBA>>
{
public:
	static constexpr const char *ClassName = "CPSColorBlenderExact";
	explicit CPSColorBlenderExact(CRGBA first = CRGBA::White, CRGBA last = CRGBA::Black, float cycleCount = 1.f)
	    : CPSMakerLeaf(first, last, cycleCount)
	{
	}
};

class CPSColorGradient : public CPSMakerLeaf<CPSColorGradient, CPSValueGradient<CRGBA>>
{
public:
	static constexpr const char *ClassName = "CPSColorGradient";
	/// Opaque black then opaque white, 64 stages.
	CPSColorGradient();
	CPSColorGradient(const CRGBA *values, uint32 numValues, uint32 nbStages, float cycleCount = 1.f)
	    : CPSMakerLeaf(values, numValues, nbStages, cycleCount)
	{
	}
};

class CPSColorMemory : public CPSMakerLeaf<CPSColorMemory, CPSAttribMakerMemory<CRGBA>>
{
public:
	static constexpr const char *ClassName = "CPSColorMemory";
};

class CPSColorBinOp : public CPSMakerLeaf<CPSColorBinOp, CPSAttribMakerBinOp<CRGBA>>
{
public:
	static constexpr const char *ClassName = "CPSColorBinOp";
};

// ---------------------------------------------------------------------------------------------------------------------
// CPlaneBasis

class CPSPlaneBasisBlender : public CPSMakerLeaf<CPSPlaneBasisBlender, CPSValueBlender<CPlaneBasis>>
{
public:
	static constexpr const char *ClassName = "CPSPlaneBasisBlender";
	/// The bases of the normals I and J.
	CPSPlaneBasisBlender();
	CPSPlaneBasisBlender(const CPlaneBasis &first, const CPlaneBasis &last, float cycleCount = 1.f)
	    : CPSMakerLeaf(first, last, cycleCount)
	{
	}
};

class CPSPlaneBasisGradient : public CPSMakerLeaf<CPSPlaneBasisGradient, CPSValueGradient<CPlaneBasis>>
{
public:
	static constexpr const char *ClassName = "CPSPlaneBasisGradient";
	/// The bases of the normals I and J, 16 stages.
	CPSPlaneBasisGradient();
	CPSPlaneBasisGradient(const CPlaneBasis *values, uint32 numValues, uint32 nbStages, float cycleCount = 1.f)
	    : CPSMakerLeaf(values, numValues, nbStages, cycleCount)
	{
	}
};

class CPSPlaneBasisMemory : public CPSMakerLeaf<CPSPlaneBasisMemory, CPSAttribMakerMemory<CPlaneBasis>>
{
public:
	static constexpr const char *ClassName = "CPSPlaneBasisMemory";
};

class CPSPlaneBasisBinOp : public CPSMakerLeaf<CPSPlaneBasisBinOp, CPSAttribMakerBinOp<CPlaneBasis>>
{
public:
	static constexpr const char *ClassName = "CPSPlaneBasisBinOp";
};

/// Turns each element about a fixed axis, by a table of 16 steps per turn unless a stream says otherwise.
class CPSBasisSpinner : public CPSMakerLeaf<CPSBasisSpinner, CPSAttribMakerT<CPlaneBasis, CSpinnerFunctor>>
{
public:
	static constexpr const char *ClassName = "CPSBasisSpinner";
	explicit CPSBasisSpinner(float cycleCount = 1.f) : CPSMakerLeaf(cycleCount) {}
};

/// The basis whose normal is each element's speed: a particle faces its direction of travel. No input, no setting.
class CPSPlaneBasisFollowSpeed : public CPSAttribMaker<CPlaneBasis>
{
public:
	std::string getClassName() override { return "CPSPlaneBasisFollowSpeed"; }
	CPSAttribMakerBase *duplicate() const override { return new CPSPlaneBasisFollowSpeed(*this); }
	/// Version 1 alone.
	void serialize(IStream &f) override { f.serializeVersion(1); }

	CPlaneBasis valueFor(const CPSLocated *loc, uint32 index) override;
	void *fill(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, bool mayReturnSource,
	           uint32 sourceStep) override;
	void fill4(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 sourceStep) override;
	void fillN(CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 nbReplicate,
	           uint32 sourceStep) override;

private:
	void fillCopies(const CPSLocated *loc, uint32 startIndex, void *dest, uint32 stride, uint32 count, uint32 copies,
	                uint32 sourceStep) const;
};

// ---------------------------------------------------------------------------------------------------------------------
// Registration, once at start-up, in this order: the integer, float, colour and plane-basis makers.

void registerIntMakers();
void registerFloatMakers();
void registerColorMakers();
void registerPlaneBasisMakers();
void registerPSAttribMakers();

} // namespace KV3D
