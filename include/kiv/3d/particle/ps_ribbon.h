/// Ribbons: a small planar outline extruded along each element's trail. At every trail point a cross-section of the
/// outline, oriented along the trail and scaled by the element's size, tapers linearly to a point at the oldest end;
/// consecutive sections are joined by triangles, so a three-point outline gives a triangular tube. A ribbon may carry
/// a texture along (u) and around (v) the tube, per-element colours and sizes, and the tail dots' fading.
///
/// Trails go to the driver in batches of at most 512 vertices, through buffers cached for the whole program, one per
/// (texture, colour maker, fading, point count, section size).
#pragma once

#include "kiv/3d/particle/ps_ribbon_base.h"
#include "kiv/misc/smart_ptr.h"

#include <vector>

namespace KV3D
{

class ITexture;

class CPSRibbon : public CPSRibbonBase,
                  public CPSColoredParticle,
                  public CPSSizedParticle,
                  public CPSMaterial,
                  public CPSTexturedParticleNoAnim
{
public:
	/// A stored outline holds fewer points than this.
	static constexpr uint32 MaxShapePoints = 65535;

	/// A triangle outline, 8 segments, linear interpolation over time, 0.06 s per segment, fading, double-sided.
	CPSRibbon();

	std::string getClassName() override { return "CPSRibbon"; }
	/// Version 2: the ribbon part, the colour, size and material parts, the outline, the fading switch, a copy of
	/// the segment count that reading ignores, the texture and, with one, its two scales. Version 1 is still read.
	/// An outline without points, or of MaxShapePoints or more, throws EInvalidDataStream.
	void serialize(IStream &f) override;

	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
	[[nodiscard]] bool drawsTransparent() const override { return blendMode() != BlendAlphaTest; }
	[[nodiscard]] uint32 maxFaceCount() const override;

	CPSLocated *colorOwner() override { return _Owner; }
	CPSLocated *sizeOwner() override { return _Owner; }
	void refreshForColorChange() override { _NeedsRebuild = true; }

	void setTexture(ITexture *texture) override;
	[[nodiscard]] ITexture *getTexture() const override;

	void setTrailFading(bool on) override;
	[[nodiscard]] bool trailFading() const override { return _FadeAlongTrail; }
	void setTrailSegments(uint32 nbSegs) override { CPSRibbonBase::setTrailSegments(nbSegs); }
	[[nodiscard]] uint32 trailSegments() const override { return CPSRibbonBase::trailSegments(); }
	void setTrailInSystemBasis(bool on) override { (void)on; }
	[[nodiscard]] bool trailInSystemBasis() const override { return true; }

	/// The outline of a section in its own axes (x along I, y along J, z along the trail); at least 3 points.
	void setShapePoints(const CVector *points, uint32 nbPointsInShape);
	[[nodiscard]] const std::vector<CVector> &getShapePoints() const { return _ShapePoints; }
	void setTexUScale(float scale);
	[[nodiscard]] float getTexUScale() const { return _TexUScale; }
	void setTexVScale(float scale);
	[[nodiscard]] float getTexVScale() const { return _TexVScale; }

	/// At most 512 vertices a batch, but always one trail.
	[[nodiscard]] uint32 getTrailsPerBatch() const;

private:
	/// Vertices per section: the outline's points, plus a copy of the first when textured.
	[[nodiscard]] uint32 sectionSize() const;
	CPSTrailBatch &getTrailBatch();
	void setupTrailMaterial();
	void setupTrailColor();
	void setupTextureMatrix();
	void renderTrails(uint32 count, uint32 sourceStep) override;
	/// The outline at point p, oriented along p - next and scaled by size; answers the vertex after the last written.
	uint8 *buildSection(uint8 *dest, const CVector &p, const CVector &next, uint32 stride, float size) const;
	/// One trail's sections from its L + 1 points, tapering from size; answers the vertex after the last written.
	uint8 *buildSections(uint8 *dest, const CVector *points, uint32 stride, float size) const;
	/// The same with a copy of each section's first vertex, where the texture wraps round.
	uint8 *buildTexturedSections(uint8 *dest, const CVector *points, uint32 stride, float size) const;
	template <bool Textured>
	uint8 *buildTrailSections(uint8 *dest, const CVector *points, uint32 stride, float size) const;

	CCountedPtr<ITexture> _Texture;
	std::vector<CVector> _ShapePoints;
	float _TexUScale = 1.f;
	float _TexVScale = 1.f;
	bool _FadeAlongTrail = true;
	bool _NeedsRebuild = true;
	bool _HadGlobalColorMaker = false;
};

} // namespace KV3D
