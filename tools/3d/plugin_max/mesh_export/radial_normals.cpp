// Radial normals of chosen smoothing groups.

#include "radial_normals.h"

#include "scene_exporter.h"

#include "kiv/misc/debug.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/mesh.h"

#include <cstdio>
#include <vector>

using namespace KVMISC;

void CRadialVertices::clear()
{
	*this = CRadialVertices();
}

void CRadialVertices::init(INode *node, Mesh *mesh, TimeValue time, Interface *ip, const CSceneExporter &exporter)
{
	_Node = node;
	_Mesh = mesh;
	_SmoothingGroupMask = 0;
	// Pivots are brought into object space because getRadialNormal subtracts them from raw mesh
	// vertices, which are in that space.
	CMatrix toObject;
	CSceneExporter::maxToEngineMatrix(toObject, node->GetObjectTM(time));
	toObject.invert();
	for (int k = 0; k < GroupCount; ++k)
	{
		const std::string name = CSceneExporter::readAppDataString(node, AppDataRadialNormals + k, "");
		if (name.empty())
			continue;
		// The bit is set before the pivot lookup, so a group whose pivot node isn't found still
		// counts as radial.
		_SmoothingGroupMask |= 1u << (FirstGroup + k);
		if (INode *pivot = ip ? ip->GetINodeByName(name.c_str()) : nullptr)
		{
			const Point3 p = pivot->GetNodeTM(time).GetTrans();
			_Pivots[k] = toObject.transformPoint(CVector(p.x, p.y, p.z));
		}
		else
		{
			std::vector<char> text(name.size() + 64);
			std::snprintf(text.data(), text.size(), "Can't find pivot node named %s", name.c_str());
			exporter.reportError(text.data());
		}
	}
}

bool CRadialVertices::isRadialFace(int face) const
{
	if (!_Mesh)
	{
		kvwarning("CRadialVertices not initialized");
		return false;
	}
	// One shared bit is enough: a face in groups 3 and 28 is radial if group 28 has a pivot name.
	return (_Mesh->faces[face].smGroup & _SmoothingGroupMask) != 0;
}

Point3 CRadialVertices::getRadialNormal(int vertex, int face) const
{
	if (!_Mesh)
	{
		kvwarning("CRadialVertices not initialized");
		return Point3(0.f, 0.f, 0.f);
	}
	const Point3 &v = _Mesh->getVert(vertex);
	const CVector position(v.x, v.y, v.z);
	const uint32 groups = _Mesh->faces[face].smGroup & _SmoothingGroupMask;
	// Each direction is normalised before it is added, so a distant pivot weighs no more than a
	// near one.
	CVector sum(0.f, 0.f, 0.f);
	for (int k = 0; k < GroupCount; ++k)
		if (groups & (1u << (FirstGroup + k)))
			sum += (position - _Pivots[k]).normalized();
	// Directions that cancel, as midway between two pivots, leave nothing to normalise; the caller
	// gets a zero vector, as it does before init.
	if (sum.norm() == 0.f)
	{
		kvwarning("No radial normal found for this vertex");
		return Point3(0.f, 0.f, 0.f);
	}
	sum.normalize();
	return Point3(sum.x, sum.y, sum.z);
}
