/// Ribbon look-at particles: each element's trail drawn as a flat strip that faces the camera. At every trail point
/// two vertices lie on either side of the trail, across its direction as seen on screen, at the element's size. The
/// strip carries a texture along and across it and a colour per element, and is clipped against a near depth so
/// that trails passing behind the camera stay bounded.
///
/// Strips go to the driver in batches of at most 256 trail points, through buffers cached for the whole program, one
/// per (colour maker present, point count).
#pragma once

#include "kiv/3d/particle/ps_ribbon_base.h"
#include "kiv/misc/smart_ptr.h"

namespace KV3D
{

class ITexture;

class CPSRibbonLookAt : public CPSRibbonBase,
                        public CPSSizedParticle,
                        public CPSColoredParticle,
                        public CPSMaterial,
                        public CPSTexturedParticleNoAnim
{
public:
	/// A trail point and where it falls on screen.
	struct CPointRecord
	{
		/// In the located's basis.
		CVector Position;
		/// x: horizontal screen coordinate, y: depth, z: vertical screen coordinate.
		CVector Projected;
	};

	/// The ribbon base's defaults: 8 segments, Hermite interpolation over time, 0.02 s per segment.
	CPSRibbonLookAt() = default;

	std::string getClassName() override { return "CPSRibbonLookAt"; }
	/// Version 4: the ribbon part, the colour, size and material parts, the parametric flag, the texture. Versions
	/// 1 to 3 are still read.
	void serialize(IStream &f) override;

	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
	[[nodiscard]] bool drawsTransparent() const override { return blendMode() != BlendAlphaTest; }
	[[nodiscard]] uint32 maxFaceCount() const override;

	CPSLocated *sizeOwner() override { return _Owner; }
	CPSLocated *colorOwner() override { return _Owner; }
	/// The texture goes to stage 0 of the material.
	void refreshForColorChange() override;

	/// The texture also goes to stage 0 of the material.
	void setTexture(ITexture *texture) override;
	[[nodiscard]] ITexture *getTexture() const override;

	/// No fading for this kind.
	void setTrailFading(bool on) override { (void)on; }
	[[nodiscard]] bool trailFading() const override { return false; }
	void setTrailSegments(uint32 nbSegs) override { CPSRibbonBase::setTrailSegments(nbSegs); }
	[[nodiscard]] uint32 trailSegments() const override { return CPSRibbonBase::trailSegments(); }
	void setTrailInSystemBasis(bool on) override { (void)on; }
	[[nodiscard]] bool trailInSystemBasis() const override { return true; }

	/// The tail dots' rule: at most 256 trail points a batch, always one trail.
	[[nodiscard]] uint32 getTrailsPerBatch() const;

	/// (x / y, y, z / y); out is left as it is for a point at depth 0.
	static void projectPoint(const CVector &p, CVector &out);
	/// The two vertices of current, offset by size across the trail's screen direction from prev to next.
	static void buildStripPair(const CPointRecord &next, const CPointRecord &current, const CPointRecord &prev,
	                           uint8 *dest, uint32 stride, const CVector &axisI, const CVector &axisK, float size,
	                           const CMatrix &view);

private:
	CPSTrailBatch &getTrailBatch();
	void renderTrails(uint32 count, uint32 sourceStep) override;

	CCountedPtr<ITexture> _Texture;
};

} // namespace KV3D
