/// A mesh interface: the border of a mesh kept in another scene file, onto which the border vertices of
/// separately exported meshes are welded so that they meet exactly.
#pragma once

#include "kiv/misc/aabbox.h"
#include "kiv/misc/vector.h"
#include "platform/max/interval.h"

#include <vector>

class INode;

struct CMeshInterfaceVertex
{
	/// World space.
	KVMISC::CVector Pos;
	/// World space, unit length: the outward direction of the border at this vertex.
	KVMISC::CVector Normal;
};

class CMeshInterface
{
public:
	/// Takes the first border loop of the node's triangle mesh. False when the node has no object or it cannot
	/// become a triangle mesh; an empty loop is a success.
	bool buildFromMaxMesh(INode *node, TimeValue time);
	/// The box of the positions; the interface must not be empty.
	KVMISC::CAxisBox getBBox() const;

	/// In the order of the border loop.
	std::vector<CMeshInterfaceVertex> Verts;
};
