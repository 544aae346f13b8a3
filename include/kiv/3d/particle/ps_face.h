/// Faces: every element drawn as a quad lying in a plane of its own, oriented by a plane basis rather than facing
/// the viewer (flat debris, leaves, sparks that turn in space).
///
/// The orientation comes from a constant basis, from a plane-basis maker, or, with shared rotations, from a few
/// orientations that spin at random speeds and that every element shares: each element is bound at birth to one of
/// them at random, and only the shared orientations turn at each step. The shared orientations are not stored:
/// reading draws new ones.
#pragma once

#include "kiv/3d/particle/ps_quad.h"

#include <vector>

namespace KV3D
{

class CPSFace : public CPSQuad, public CPSRotated3DPlaneParticle, public CPSHintParticleRotateTheSame
{
public:
	/// One shared orientation and how it spins.
	struct CPlaneBasisPair
	{
		CPlaneBasis Orientation;
		/// A unit axis.
		CVector SpinAxis = CVector::K;
		/// Radians per second.
		float SpinSpeed = 0.f;
	};

	/// The texture may be null.
	explicit CPSFace(ITexture *texture = nullptr);

	std::string getClassName() override { return "CPSFace"; }
	/// Version 1: the quad part, the plane-basis part, the number of shared orientations and, when there are some,
	/// the two speed bounds. Reading draws new orientations, then runs init.
	void serialize(IStream &f) override;

	/// The motion pass turns the shared orientations; the render passes draw.
	void step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime) override;
	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;

	CPSLocated *basisOwner() override { return _Owner; }

	/// nbConfiguration orientations spinning at speeds drawn in [min, max); 0 turns the sharing off.
	void setSharedRotations(uint32 nbConfiguration, float minAngularVelocity, float maxAngularVelocity) override;
	uint32 querySharedRotations(float &minAngularVelocity, float &maxAngularVelocity) const override;

	[[nodiscard]] const std::vector<CPlaneBasisPair> &getConfigurations() const { return _Configurations; }
	/// The shared orientation of each element of the located.
	[[nodiscard]] const std::vector<uint32> &getConfigurationIndices() const { return _ConfigurationIndices; }

private:
	void drawFaces();

	float _SpinSpeedMin = 0.f;
	float _SpinSpeedMax = 0.f;
	std::vector<CPlaneBasisPair> _Configurations;
	std::vector<uint32> _ConfigurationIndices;
};

} // namespace KV3D
