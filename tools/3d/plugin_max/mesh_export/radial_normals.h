/// Radial normals: on the faces of smoothing groups 28 to 31 (counted from 0) that a node names a pivot for, the
/// normal of a vertex points away from that pivot node, as on a tree's crown or a bush.
#pragma once

#include "kiv/misc/vector.h"
#include "platform/max/interval.h"
#include "platform/max/point3.h"

class CSceneExporter;
class INode;
class Interface;
class Mesh;

class CRadialVertices
{
public:
	static constexpr int FirstGroup = 28;
	static constexpr int GroupCount = 4;

	void clear();
	/// Reads the node's pivot names; a name that finds no node is reported and leaves its pivot at the origin.
	void init(INode *node, Mesh *mesh, TimeValue time, Interface *ip, const CSceneExporter &exporter);
	[[nodiscard]] bool isRadialFace(int face) const;
	/// The normalised sum of the directions from the face's pivots to the vertex, in the node's object space.
	[[nodiscard]] Point3 getRadialNormal(int vertex, int face) const;

private:
	KVMISC::uint32 _SmoothingGroupMask = 0;
	KVMISC::CVector _Pivots[GroupCount];
	INode *_Node = nullptr;
	Mesh *_Mesh = nullptr;
};
