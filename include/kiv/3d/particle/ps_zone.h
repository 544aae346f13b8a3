/// The base of the collision zones: target bindables whose owner elements are zone instances. In the collision pass
/// each zone offers its targets the collisions their elements' paths make with it; the response decides what the
/// target does with a colliding element.
#pragma once

#include "kiv/3d/particle/ps_located_bindable.h"

namespace KV3D
{

class CPSZone : public CPSTargetLocatedBindable
{
public:
	enum TCollisionResponse : sint32
	{
		/// The element takes the new position and speed.
		ResponseBounce = 0,
		/// The element is removed after its bindables heard of the bounce.
		ResponseDestroy = 1,
	};

	[[nodiscard]] TPSBindableKind getKind() const override { return PSZoneKind; }
	[[nodiscard]] uint32 getPriority() const override { return 3500; }

	virtual void computeCollisions(float ellapsedTime) = 0;
	virtual void drawMarks(float ellapsedTime) = 0;

	void setCollisionResponse(TCollisionResponse response) { _OnCollision = response; }
	/// As stored; a value that is neither bounce nor destroy is treated as bounce by the targets.
	[[nodiscard]] TCollisionResponse getCollisionResponse() const { return _OnCollision; }
	void setBounceFactor(float factor) { _BounceScale = factor; }
	[[nodiscard]] float getBounceFactor() const { return _BounceScale; }

protected:
	float _BounceScale = 1.f;
	TCollisionResponse _OnCollision = ResponseBounce;
};

} // namespace KV3D
