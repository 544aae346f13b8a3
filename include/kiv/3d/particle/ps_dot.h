/// Dots: every element of a located drawn as one point, in a constant colour or in the colour of a colour maker.
///
/// Points go to the driver in batches of at most 1024 through one of two process-wide vertex buffers (positions, or
/// positions and colours), set up once by the particle class registration; drawing allocates nothing.
#pragma once

#include "kiv/3d/particle/ps_particle_basic.h"

namespace KV3D
{

class CPSDot : public CPSParticle, public CPSColoredParticle, public CPSMaterial
{
public:
	/// Points drawn by one driver call at most.
	static constexpr uint32 BatchSize = 1024;

	CPSDot();

	std::string getClassName() override { return "CPSDot"; }
	/// Version 1: the particle, colour and material parts; reading ends with init.
	void serialize(IStream &f) override;

	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
	[[nodiscard]] bool drawsTransparent() const override { return blendMode() != BlendAlphaTest; }
	void draw(bool opaque) override;
	/// One point per element of the located's capacity.
	[[nodiscard]] uint32 maxFaceCount() const override;

	CPSLocated *colorOwner() override { return _Owner; }
	void refreshForColorChange() override {}

	/// Unlit material with the depth test of the particles.
	void init();
	/// The two shared buffers; run once by the registration.
	static void createVertexBuffers();
};

} // namespace KV3D
