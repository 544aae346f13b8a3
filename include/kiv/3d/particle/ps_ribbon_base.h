/// The base of the trail kinds (tail dots, ribbons, ribbon look-at particles): every element of the located gets a
/// short history of past positions, and once per drawn frame that history becomes a polyline of exactly
/// (LOD segment count + 1) points, written straight into the caller's vertex memory.
///
/// Each element slot owns a ring of (segment count + 2) positions; the newest ring position follows the element and
/// one sample is frozen every segment duration. Only the head index and the small date vector, shared by all
/// elements because they are sampled at the same instants, move when a sample is frozen: positions never do. Under
/// parametric motion no history is kept and the trail comes from the located's trajectory.
#pragma once

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/primitive_block.h"
#include "kiv/3d/particle/ps_particle_basic.h"
#include "kiv/misc/vector.h"

#include <vector>

namespace KV3D
{

/// A vertex buffer and its primitives, built once for one trail layout and shared by every trail of that layout for
/// the life of the program; drawing only rewrites positions and colours.
struct CPSTrailBatch
{
	CVertexBuffer VB;
	CRenderPrimitiveBlock PB;
};

class CPSRibbonBase : public CPSParticle, public CPSTailParticle
{
public:
	enum TInterpMode : sint32
	{
		Linear = 0,
		Hermite = 1,
		InterpModeLast = 2,
	};
	/// Stored without a range check: sampling treats every value but 0 as FixedLength.
	enum TLengthMode : sint32
	{
		/// The trail covers a span of time; its length follows the element's speed.
		VariableLength = 0,
		/// The trail covers a fixed distance along the path.
		FixedLength = 1,
	};

	/// The largest stored segment count: the rings of 65536 positions are the most the sizes are made for.
	static constexpr uint32 MaxSegmentCount = 65534;

	CPSRibbonBase();

	/// After the particle part: version 1, the two modes, the segment count and duration, the total length in
	/// FixedLength mode, then (from 1) the LOD minimum ratio. A segment count of 0 or above MaxSegmentCount throws
	/// EInvalidDataStream.
	void serialize(IStream &f) override;

	/// The motion pass takes the samples of a sampled trail; the render passes that the kind draws in give the
	/// elements kept by the LOD to renderTrails, with the system's global colour on the material.
	void step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime) override;
	void parametricMotionChanged(bool parametric) override;
	/// The new element's ring collapses on its position.
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	/// The last ring moves into the freed slot, as the located moves its last element.
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;

	/// Resets the head, resizes and refills the rings and clears the dates. The segment length is not recomputed.
	void setTrailSegments(uint32 nbSegs) override;
	[[nodiscard]] uint32 trailSegments() const override { return _SegmentCount; }

	void setInterpMode(TInterpMode mode);
	[[nodiscard]] TInterpMode getInterpMode() const { return _InterpMode; }
	void setSegmentDuration(float seconds) { _SegmentDuration = seconds; }
	[[nodiscard]] float getSegmentDuration() const { return _SegmentDuration; }
	void setRibbonMode(TLengthMode mode) { _LengthMode = mode; }
	[[nodiscard]] TLengthMode getRibbonMode() const { return _LengthMode; }
	/// The trail length in FixedLength mode; the segment length follows.
	void setRibbonLength(float length);
	[[nodiscard]] float getRibbonLength() const { return _TotalLength; }
	/// The share of the segments kept at and beyond the system's LOD distance (1: no reduction).
	void setLODDegradation(float ratio) { _LodMinRatio = ratio; }
	[[nodiscard]] float getLODDegradation() const { return _LodMinRatio; }

	/// The segments drawn this frame and what one of them covers, set by updateLod.
	[[nodiscard]] uint32 lodSegmentCount() const { return _LodSegmentCount; }
	[[nodiscard]] float lodSegmentDuration() const { return _LodSegmentDuration; }
	[[nodiscard]] float lodSegmentLength() const { return _LodSegmentLength; }

	/// Freezes a sample when a segment duration has passed, then moves every element's newest ring position to the
	/// element. The kinds call it in the motion pass when not parametric.
	void takeSamples();
	/// Fewer, longer segments as the system recedes; called at the start of every draw.
	void updateLod();
	/// (LOD segment count + 1) points of element index, stride bytes apart; point 0 is the element's position and
	/// the later ones are older.
	void sampleRibbon(uint32 index, CVector *dest, uint32 stride) const;
	/// The same count of points from the parametric trajectory, oldest first; the last is the element now.
	void sampleParametricRibbon(uint32 index, CVector *dest, uint32 stride) const;

protected:
	/// The kinds' own tail of the stream: version-1 and older streams stored the segment count in their own way.
	static void checkSegmentCount(IStream &f, uint32 count);
	/// Old streams hold linear trails and no ring: rebuilds the rings for the owner's capacity, collapsed on the
	/// elements, with the dates cleared.
	void restartTrailsAfterOldStream();
	/// The start of renderTrails: the LOD of the segments for this frame; false when fewer than two are left.
	[[nodiscard]] bool beginTrailDraw();
	/// The driver with the model matrix loaded and vb active, the count added to the drawn particles; null (and
	/// nothing done) without a driver.
	[[nodiscard]] IDriver *activateTrailBuffer(CVertexBuffer &vb, uint32 count);
	/// The drawn points of element index: the parametric trajectory or the sampled ring, as the motion mode asks.
	void sampleTrail(uint32 index, CVector *dest, uint32 stride) const;
	/// Draws count trails, taking the elements sourceStep (16.16) apart; the system has a driver.
	virtual void renderTrails(uint32 count, uint32 sourceStep) = 0;
	void resetRibbon(uint32 index, const CVector &position);
	void resetAllRibbons();
	void copyRibbon(uint32 dest, uint32 src);
	void resetSampleDates();
	/// Rings for that many element slots at least, within the capacity.
	void reserveRings(uint32 slots);
	[[nodiscard]] uint32 ringSize() const { return _SegmentCount + 2; }

	uint32 _SegmentCount = 8;
	float _SegmentDuration = 0.02f;
	bool _Parametric = false;
	uint32 _LodSegmentCount = 8;
	float _LodSegmentDuration = 0.02f;
	float _LodSegmentLength = 0.125f;
	/// The rings of the element slots in use, grown as elements are born, up to _RingSlots.
	std::vector<CVector> _Samples;
	uint32 _RingSlots = 0;
	std::vector<float> _SampleDates;
	uint32 _HeadIndex = 0;
	float _LastSampleDate = 0.f;
	TLengthMode _LengthMode = VariableLength;
	TInterpMode _InterpMode = Hermite;
	float _TotalLength = 1.f;
	float _SegmentLength = 0.125f;
	float _LodMinRatio = 1.f;

private:
	void sampleLinearByTime(uint32 index, CVector *dest, uint32 stride) const
	{
		sampleByTime<false>(index, dest, stride);
	}
	void sampleLinearByLength(uint32 index, CVector *dest, uint32 stride) const
	{
		sampleByLength<false>(index, dest, stride);
	}
	void sampleHermiteByTime(uint32 index, CVector *dest, uint32 stride) const
	{
		sampleByTime<true>(index, dest, stride);
	}
	void sampleHermiteByLength(uint32 index, CVector *dest, uint32 stride) const
	{
		sampleByLength<true>(index, dest, stride);
	}
	/// The walks of both curves share their code; only the point between two samples differs.
	template <bool HermiteCurve>
	void sampleByTime(uint32 index, CVector *dest, uint32 stride) const;
	template <bool HermiteCurve>
	void sampleByLength(uint32 index, CVector *dest, uint32 stride) const;
};

} // namespace KV3D
