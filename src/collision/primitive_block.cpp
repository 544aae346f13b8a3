/*
 * Defines the stream layout of a collision primitive and of the block that holds a vector of them.
 * The block puts a check value and a version ahead of the vector, and a primitive has a version of
 * its own, so the two layouts can change separately.
 */
#include "kiv/collision/primitive_block.h"

#include "kiv/misc/stream.h"

namespace KVCOLL
{

namespace
{

/// "PRBK" in file order.
constexpr uint32 PrimitiveBlockCheck = 0x4B425250;

/// Streams the values inside a node of their own; on a binary stream only the values.
template <class... T>
void node(IStream &stream, const char *name, T &...values)
{
	stream.xmlPushNode(name);
	stream.serialize(values...);
	stream.xmlPop();
}

template <class E>
void enumNode(IStream &stream, const char *name, E &value)
{
	stream.xmlPushNode(name);
	stream.serializeEnum(value);
	stream.xmlPop();
}

} // namespace

void CPrimitiveSpec::serialize(IStream &stream)
{
	// The order of the calls below is the binary layout, where no names mark the values: moving,
	// adding or dropping one shifts all that follow it.
	stream.serializeVersion(0);
	node(stream, "LENGTH", Length[0], Length[1]);
	node(stream, "HEIGHT", Height);
	node(stream, "ATTENUATION", Attenuation);
	enumNode(stream, "TYPE", Type);
	enumNode(stream, "REACTION", Reaction);
	enumNode(stream, "TRIGGER", Trigger);
	node(stream, "OBSTACLE", Obstacle);
	node(stream, "OCCLUSION_MASK", OcclusionMask);
	node(stream, "COLLISION_MASK", CollisionMask);
	node(stream, "POSITION", Position.x, Position.y, Position.z);
	node(stream, "ORIENTATION", Orientation);
}

void CPrimitiveBlock::serialize(IStream &stream)
{
	stream.xmlPushNode("PRIMITIVE_BLOCK");
	stream.serializeCheck(PrimitiveBlockCheck);
	stream.serializeVersion(0);
	stream.xmlPushNode("PRIMITIVES");
	stream.serializeVector(Primitives);
	stream.xmlPop();
	stream.xmlPop();
}

} // namespace KVCOLL
