/// Tail dots: every element drawn as its trail polyline in connected line segments, one colour per element,
/// optionally fading from the element (full colour) to the oldest point (black and transparent). The lightest trail
/// kind: no width and no texture of its own.
///
/// Trails go to the driver in batches of at most 256 vertices through buffers cached for the whole program, one per
/// (colour maker present, fading, point count).
#pragma once

#include "kiv/3d/particle/ps_ribbon_base.h"

namespace KV3D
{

class CPSTailDot : public CPSRibbonBase, public CPSColoredParticle, public CPSMaterial
{
public:
	/// 8 segments, linear interpolation over time, 0.06 s per segment.
	CPSTailDot();

	std::string getClassName() override { return "CPSTailDot"; }
	/// Version 3: the ribbon part, the colour and material parts, the fading switch and a copy of the segment
	/// count that reading ignores. Versions 1 and 0 are still read.
	void serialize(IStream &f) override;

	/// The motion pass takes samples; the render passes draw.
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
	[[nodiscard]] bool drawsTransparent() const override { return blendMode() != BlendAlphaTest; }
	[[nodiscard]] uint32 maxFaceCount() const override;

	CPSLocated *colorOwner() override { return _Owner; }
	void refreshForColorChange() override { _NeedsRebuild = true; }

	void setTrailFading(bool on) override;
	[[nodiscard]] bool trailFading() const override { return _FadeAlongTrail; }
	void setTrailSegments(uint32 nbSegs) override { CPSRibbonBase::setTrailSegments(nbSegs); }
	[[nodiscard]] uint32 trailSegments() const override { return CPSRibbonBase::trailSegments(); }
	/// Trails are always sampled in the located's own basis.
	void setTrailInSystemBasis(bool on) override { (void)on; }
	[[nodiscard]] bool trailInSystemBasis() const override { return true; }

	/// At most 256 vertices a batch, but always one trail.
	[[nodiscard]] uint32 getTrailsPerBatch() const;

private:
	CPSTrailBatch &getTrailBatch();
	void setupTrailMaterial();
	void setupTrailColor();
	void renderTrails(uint32 count, uint32 sourceStep) override;

	bool _FadeAlongTrail = false;
	bool _NeedsRebuild = true;
	bool _HadGlobalColorMaker = false;
};

} // namespace KV3D
