/// The abstract base of the particle kinds that draw one textured quad per element (face look-at particles, faces).
///
/// A quad gathers the attributes every quad kind has (colour, size, one texture or a group, an optional second
/// texture stage, the material) and the routines that the kinds call around their own corner computation: choose a
/// vertex buffer, set the material up, and fill the colours and texture coordinates of a batch. The kinds write the
/// four corner positions of each quad.
///
/// Drawing goes through 14 process-wide vertex buffers of 800 quads each, one per combination of per-vertex colour,
/// stage 0 and stage 1 coordinates, static or written per frame. They are set up once by the particle class
/// registration; static corner coordinates are written then and never again.
#pragma once

#include "kiv/3d/particle/ps_particle_basic.h"

namespace KV3D
{

class CVertexBuffer;

class CPSQuad : public CPSParticle,
                public CPSColoredParticle,
                public CPSTexturedParticle,
                public CPSMultiTexturedParticle,
                public CPSSizedParticle,
                public CPSMaterial
{
public:
	/// Quads drawn by one driver call at most.
	static constexpr uint32 BatchSize = 800;

	/// Key bits of the vertex-buffer table.
	enum TBufferKey : uint32
	{
		KeyColor = 0x01,
		KeyStage0 = 0x02,
		KeyStage0PerFrame = 0x04,
		KeyStage1 = 0x08,
		KeyStage1PerFrame = 0x10,
	};

	/// The texture may be null.
	explicit CPSQuad(ITexture *texture = nullptr);

	/// Version 2: the particle, size, colour, texture and material parts, then (from 2) the second stage. The kinds
	/// call init after reading.
	void serialize(IStream &f) override;

	/// Grows the half size by the largest size on each axis.
	bool extendBBox(CAxisBox &box) override;
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
	[[nodiscard]] bool drawsTransparent() const override { return blendMode() != BlendAlphaTest; }
	/// Two triangles per element of the located's capacity.
	[[nodiscard]] uint32 maxFaceCount() const override;

	/// Unlit, double-sided, without z-write of its own; then the colour and texture are applied again.
	virtual void init();

	CPSLocated *colorOwner() override { return _Owner; }
	CPSLocated *sizeOwner() override { return _Owner; }
	CPSLocated *textureOwner() override { return _Owner; }
	void refreshForColorChange() override {}
	/// With multitexturing the set-up is redone before the next draw; otherwise stage 0 takes the group or texture.
	void refreshForTextureChange() override;

	/// Formats and sizes of the shared buffers, and their static coordinates. Run once by the registration.
	static void createVertexBuffers();
	/// The corners (0, 0), (1, 0), (1, 1), (0, 1) on every quad of vb, for stage texCoordSet (0 or 1).
	static void writeStaticUVs(CVertexBuffer &vb, uint32 texCoordSet);

	/// The table key of the current attributes.
	[[nodiscard]] uint32 vertexBufferKey() const;
	/// The shared buffer of the current attributes; null only before the registration made the buffers.
	[[nodiscard]] CVertexBuffer *selectVertexBuffer() const;

protected:
	/// The material's textures and colour before a draw.
	void prepareMaterial(IDriver *driver);
	/// The start of a draw: the elements kept by the automatic LOD (numToProcess, taken sourceStep apart), the
	/// material prepared, the shared buffer active on the driver and the model matrix loaded. Null, with nothing
	/// changed on the driver, when there is nothing to draw.
	[[nodiscard]] CVertexBuffer *beginQuadDraw(uint32 &sourceStep, uint32 &numToProcess, IDriver *&driver);
	/// Colours and per-frame coordinates of numQuads quads from vertex 0 of vb. startIndex counts the quads already
	/// drawn by this draw; sourceStep is the 16.16 step of the automatic LOD.
	void writeColorsAndUVs(CVertexBuffer &vb, uint32 startIndex, uint32 numQuads, uint32 sourceStep);

	static inline CVertexBuffer *_VbTab[32] = {};
};

} // namespace KV3D
