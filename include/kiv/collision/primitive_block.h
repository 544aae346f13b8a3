/// Collision primitive blocks: the boxes and cylinders that a level designer places as obstacles and triggers, and
/// their stream form (written by the exporter as an XML document). One serialize reads or writes.
#pragma once

#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <vector>

namespace KVMISC
{
class IStream;
}

namespace KVCOLL
{

using namespace KVMISC;

class CPrimitiveSpec
{
public:
	enum TType : uint32
	{
		Box = 0,
		Cylinder = 1,
	};
	/// The reaction of a mover that meets the primitive, in steps of 16.
	enum TReaction : uint32
	{
		NoReaction = 0,
	};
	/// Bit mask.
	enum TTrigger : uint32
	{
		NotATrigger = 0,
		EnterTrigger = 256,
		ExitTrigger = 512,
		OverlapTrigger = 1024,
	};

	/// Box: width and length; cylinder: radius and 0.
	float Length[2] = {0.f, 0.f};
	float Height = 0.f;
	float Attenuation = 1.f;
	TType Type = Box;
	TReaction Reaction = NoReaction;
	TTrigger Trigger = NotATrigger;
	bool Obstacle = true;
	uint32 OcclusionMask = 0xFFFFFFFF;
	uint32 CollisionMask = 0xFFFFFFFF;
	CVector Position;
	/// Box: the angle of its x axis about the vertical, in radians; kept as given, 2 pi included. Cylinder: 0.
	float Orientation = 0.f;

	void serialize(IStream &stream);
};

/// The interface of a primitive block, for those who only hold and delete one.
class UPrimitiveBlock
{
public:
	virtual ~UPrimitiveBlock() = default;
};

class CPrimitiveBlock : public UPrimitiveBlock
{
public:
	std::vector<CPrimitiveSpec> Primitives;

	/// "PRIMITIVE_BLOCK": the check word "PRBK", version 0, then "PRIMITIVES" holding the list.
	void serialize(IStream &stream);
};

} // namespace KVCOLL
