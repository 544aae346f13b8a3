/// The world of the collision library as its users see it: where a world position lies (instance, surface, local
/// position), what lies there, and the instances of named local retrievers. CGlobalRetriever implements it; an owner
/// deletes it through this interface.
///
/// Position queries work in one scratch workspace of the object: calls must not overlap.
#pragma once

#include "kiv/collision/global_position.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <string>
#include <utility>
#include <vector>

namespace KVCOLL
{

using namespace KVMISC;

class UGlobalRetriever
{
public:
	/// A piece of a chain in world coordinates: start, end.
	using TSegment = std::pair<CVector, CVector>;

	virtual ~UGlobalRetriever() = default;

	/// A test this world does not offer: always false.
	virtual bool unsupportedTest(const void *first, const void *second) const = 0;
	virtual const CAxisBox &worldBBox() const = 0;
	/// The ground height at the position; its own height when it lies on no surface.
	virtual float heightAtPosition(const CGlobalPosition &position) const = 0;
	virtual const std::string &retrieverIdentifierOf(const CGlobalPosition &position) const = 0;
	/// The bank index of the retriever with that identifier, -1 when none.
	virtual sint32 retrieverIndexOf(const std::string &identifier) const = 0;
	/// Places the named retriever at the position, unturned, and links it; instanceId is -1 when that fails.
	virtual bool instantiateRetriever(const std::string &identifier, const CDoubleVector &position,
	                                  sint32 &instanceId) = 0;
	/// Unlinks the instance from its neighbours; its slot stays taken.
	virtual void removeInstance(sint32 instanceId) = 0;
	/// The material of the surface at the position, -1 when none.
	virtual sint32 surfaceAttributeAt(const CGlobalPosition &position) const = 0;
	/// The instance, surface and local position under a world position; InstanceIndex -1 when it is on no surface.
	/// The threshold is accepted and not used.
	virtual CGlobalPosition locatePosition(const CDoubleVector &position, double threshold) = 0;
	virtual CGlobalPosition locatePosition(const CVector &position, float threshold) = 0;
	virtual CGlobalPosition locatePosition(const CDoubleVector &position) = 0;
	virtual CGlobalPosition locatePosition(const CVector &position) = 0;
	virtual bool isInteriorInstance(const CGlobalPosition &position) const = 0;
	virtual bool isUnderWater(const CGlobalPosition &position, float &waterHeight) const = 0;
	virtual float distanceToBorder(const CGlobalPosition &position) const = 0;
	/// The chain pieces within 15 m of the position, in world coordinates (moved by the instance's origin only).
	virtual void collectChainsInBox(const CGlobalPosition &position, std::vector<TSegment> &segments) = 0;
	virtual CVector worldPosition(const CGlobalPosition &position) const = 0;
	virtual CDoubleVector doubleWorldPosition(const CGlobalPosition &position) const = 0;
};

} // namespace KVCOLL
