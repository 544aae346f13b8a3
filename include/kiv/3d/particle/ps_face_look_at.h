/// Face look-at particles: every element drawn as a quad that faces the viewer, centred on the element and spanned
/// by the viewer's right and up axes, optionally turned in the view plane, with separate width and height, or
/// stretched along its motion on the screen (motion blur).
///
/// Sizes, angles and second sizes are fetched for a whole batch of at most 800 quads with one maker call each; the
/// corners come from the 256-step rotation and cosine tables, never from trigonometry.
#pragma once

#include "kiv/3d/particle/ps_quad.h"

namespace KV3D
{

class CPSFaceLookAt : public CPSQuad, public CPSRotated2DParticle
{
public:
	/// The height of the quads when the width and height are separate. Its maker follows the particle's elements.
	class CSecondSize : public CPSSizedParticle
	{
	public:
		explicit CSecondSize(CPSFaceLookAt *owner) : _Particle(owner) {}
		CPSLocated *sizeOwner() override { return _Particle->getOwner(); }
		/// Version 1: bool (maker present), then the maker or the float.
		void serialize(IStream &f) { serializeSizeScheme(f); }
		void newElement(CPSLocated *emitterLocated, uint32 emitterIndex)
		{
			newSizeElement(emitterLocated, emitterIndex);
		}
		void deleteElement(uint32 index) { deleteSizeElement(index); }
		void resize(uint32 capacity) { resizeSizeMaker(capacity); }

	private:
		CPSFaceLookAt *_Particle;
	};

	/// The texture may be null.
	explicit CPSFaceLookAt(ITexture *texture = nullptr);

	std::string getClassName() override { return "CPSFaceLookAt"; }
	/// Version 2: the quad part, the angle part, the blur strength, the blur threshold when there is blur, then (from
	/// 2) whether the sizes are separate and, when they are, the second size. Reading ends with init.
	void serialize(IStream &f) override;

	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
	void draw(bool opaque) override;

	CPSLocated *angleOwner() override { return _Owner; }

	/// 0 turns motion blur off; otherwise the stretch of a moving quad. Blur ignores the angle and the second size.
	void setBlurStrength(float strength) { _BlurStrength = strength; }
	[[nodiscard]] float getBlurStrength() const { return _BlurStrength; }
	/// The longest motion on the screen that blur takes into account.
	void setBlurThreshold(float threshold) { _BlurThreshold = threshold; }
	[[nodiscard]] float getBlurThreshold() const { return _BlurThreshold; }
	/// When set, the size is the half width and the second size the half height.
	void setSeparateSecondSize(bool on) { _SeparateSecondSize = on; }
	[[nodiscard]] bool hasSeparateSecondSize() const { return _SeparateSecondSize; }
	[[nodiscard]] CSecondSize &getSecondSize() { return _SecondSizeHolder; }

private:
	/// Positions of n quads from vertex 0 of vb, for the elements of drawn quads first to first + n.
	void writeCorners(CVertexBuffer &vb, uint32 first, uint32 n, uint32 step, const float *sizes, const float *angles,
	                  const float *secondSizes);
	void writeBlurredCorners(CVertexBuffer &vb, uint32 first, uint32 n, uint32 step, const float *sizes);

	float _BlurStrength = 0.f;
	float _BlurThreshold = 0.5f;
	CSecondSize _SecondSizeHolder{this};
	bool _SeparateSecondSize = false;
};

} // namespace KV3D
