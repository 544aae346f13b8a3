/// What editing tools need of the bindables whose instances they move: the mover interface of the zones and of the
/// spherical and rectangle emitters, and the direction of the directional forces and emitters.
///
/// An instance's matrix is in its owner located's basis, with the owner element's position as translation.
#pragma once

#include "kiv/misc/matrix.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

namespace KV3D
{

using namespace KVMISC;

class IPSMover
{
public:
	virtual ~IPSMover() = default;

	[[nodiscard]] virtual bool allowsUniformScale() const { return false; }
	[[nodiscard]] virtual bool allowsNonUniformScale() const { return false; }
	virtual void setInstanceScale3(uint32 index, const CVector &scale)
	{
		(void)index;
		(void)scale;
	}
	virtual void setInstanceScale(uint32 index, float scale)
	{
		(void)index;
		(void)scale;
	}
	[[nodiscard]] virtual CVector getInstanceScale(uint32 index) const
	{
		(void)index;
		return CVector(1.f, 1.f, 1.f);
	}
	/// True when only the K axis of the instance matrix matters: the shape keeps a normal, not a basis.
	[[nodiscard]] virtual bool isNormalOnly() const { return false; }
	[[nodiscard]] virtual CVector getInstanceNormal(uint32 index) const
	{
		(void)index;
		return CVector::Null;
	}
	virtual void setInstanceNormal(uint32 index, const CVector &normal)
	{
		(void)index;
		(void)normal;
	}
	virtual void setInstanceMatrix(uint32 index, const CMatrix &m) = 0;
	[[nodiscard]] virtual CMatrix getInstanceMatrix(uint32 index) const = 0;
};

/// A direction kept as given, not normalised: its length scales what it drives.
class CPSDirection
{
public:
	virtual ~CPSDirection() = default;
	virtual void setDirection(const CVector &direction) = 0;
	[[nodiscard]] virtual CVector getDirection() const = 0;
};

} // namespace KV3D

namespace KV3D
{

class CPSLocatedBindable;

/// The colour of the tool marks of owner element index: red when the system highlights that element (for this
/// bindable or for none in particular), grey otherwise.
[[nodiscard]] CRGBA psMarkColor(const CPSLocatedBindable &bindable, uint32 index);

} // namespace KV3D
