/// Shockwaves: every element drawn as a flat ring of quads lying in the element's plane basis, centred on it, with
/// the element's size as outer radius and an inner radius smaller by the ring width. The ring may turn in its plane
/// by the element's 2D angle, take a colour per element and a texture or a texture group, the texture repeating
/// along the ring.
///
/// The vertex buffers and quad lists are cached process-wide per segment count (and per colour-maker and texture-group
/// use) for the life of the program; a draw rewrites their positions, and their colours or group coordinates.
#pragma once

#include "kiv/3d/particle/ps_particle_basic.h"

namespace KV3D
{

class CRenderPrimitiveBlock;
class CVertexBuffer;

class CPSShockWave : public CPSParticle,
                     public CPSSizedParticle,
                     public CPSColoredParticle,
                     public CPSTexturedParticle,
                     public CPSRotated3DPlaneParticle,
                     public CPSRotated2DParticle,
                     public CPSMaterial
{
public:
	/// Rings drawn by one driver call at most.
	static constexpr uint32 MaxRingsPerBatch = 128;

	/// nbSeg from 3 to 64; the texture may be null.
	explicit CPSShockWave(uint32 nbSeg = 9, float ringWidth = 0.8f, ITexture *texture = nullptr);

	std::string getClassName() override { return "CPSShockWave"; }
	/// Version 2: the particle, colour, size, texture, plane-basis, angle and material parts, the segment count, the
	/// ring width, then (from 2) the texture repetition. init runs after the exchange.
	void serialize(IStream &f) override;

	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
	[[nodiscard]] bool drawsTransparent() const override { return blendMode() != BlendAlphaTest; }
	void draw(bool opaque) override;
	/// Two triangles per segment of every element of the located's capacity.
	[[nodiscard]] uint32 maxFaceCount() const override;

	/// Unlit, double-sided material; then the colour and texture are applied again.
	virtual void init();

	CPSLocated *sizeOwner() override { return _Owner; }
	CPSLocated *colorOwner() override { return _Owner; }
	CPSLocated *textureOwner() override { return _Owner; }
	CPSLocated *basisOwner() override { return _Owner; }
	CPSLocated *angleOwner() override { return _Owner; }
	/// Sizes the makers again for the located's capacity.
	void refreshForColorChange() override;
	/// Stage 0 takes the group, else the texture.
	void refreshForTextureChange() override;

	[[nodiscard]] uint32 getNbSegs() const { return _RingSegments; }
	void setRingWidth(float width) { _RingWidth = width; }
	[[nodiscard]] float getRingWidth() const { return _RingWidth; }
	/// Texture repetitions per segment along the ring.
	void setTexUScale(float scale) { _TexUScale = scale; }
	[[nodiscard]] float getTexUScale() const { return _TexUScale; }

	/// Rings that one buffer holds: at most 1024 vertices, at least one ring.
	[[nodiscard]] uint32 getMaxWavesPerBatch() const;

private:
	/// The cached buffer and quad list for the segment count and the attributes in use.
	void getShockWaveBatch(CVertexBuffer *&vb, CRenderPrimitiveBlock *&pb);
	void setupTextureMatrix();
	void updateColorsAndUVs(uint32 startIndex, uint32 count, uint32 sourceStep, CVertexBuffer &vb);

	uint32 _RingSegments = 9;
	float _RingWidth = 0.8f;
	float _TexUScale = 1.f;
};

} // namespace KV3D
