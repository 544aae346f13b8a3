/// The base of the forces: target bindables whose owner elements change the speeds of their targets' elements in the
/// motion pass. An integrable force can also give its targets' motion in closed form, so that they move
/// parametrically.
#pragma once

#include "kiv/3d/particle/ps_located_bindable.h"

namespace KV3D
{

class CPSForce : public CPSTargetLocatedBindable
{
public:
	[[nodiscard]] TPSBindableKind getKind() const override { return PSForceKind; }
	[[nodiscard]] uint32 getPriority() const override { return 4000; }

	/// Changes the speeds of the target elements.
	virtual void applyToTargets(float ellapsedTime) = 0;
	virtual void drawToolIcons() {}
	[[nodiscard]] virtual bool isIntegrable() const { return false; }
	/// The positions (and speeds) of count elements of src from startIndex at that date, from their parametric
	/// records; accumulate adds this force's term to what the destination holds. Null destinations are skipped.
	virtual void integrateClosedForm(float date, CPSLocated *src, uint32 startIndex, uint32 count, CVector *destPos,
	                                 CVector *destSpeed, bool accumulate, uint32 posStride, uint32 speedStride);
	/// The path of one element of src at numStep dates from startDate, deltaT apart.
	virtual void integratePath(float startDate, float deltaT, uint32 numStep, CPSLocated *src, uint32 index,
	                           CVector *destPos, bool accumulate, uint32 stride);
};

} // namespace KV3D
