// Geometry helpers: face normals, the border loop of a mesh, and matching points against interface vertices.

#include "mesh_interface.h"
#include "scene_exporter.h"

#include "platform/max/mesh.h"

#include <algorithm>
#include <map>
#include <utility>

using namespace KVMISC;

namespace
{

// Provides the geometry used when meshes are matched along their shared borders. One part computes
// normals and areas of triangles and walks the open edges of a mesh into an ordered list of
// points. The other compares points with stored interface vertices by distance and, on a match
// through a transform, replaces position and normal with the stored ones. Nothing is kept between
// calls.
CVector toVector(const Point3 &p)
{
	return CVector(p.x, p.y, p.z);
}

// A zero vector is returned unchanged, which avoids a division by zero for triangles without area.
CVector normalised(const CVector &v)
{
	const float length = v.norm();
	return length != 0.f ? v / length : v;
}

} // namespace

void CSceneExporter::meshFaceNormal(int face, CVector &out, Mesh &mesh)
{
	const Face &f = mesh.faces[face];
	const CVector v0 = toVector(mesh.getVert(int(f.v[0])));
	const CVector v1 = toVector(mesh.getVert(int(f.v[1])));
	const CVector v2 = toVector(mesh.getVert(int(f.v[2])));
	out = normalised((v1 - v0) ^ (v2 - v1));
}

// Follows one border only, starting from the open edge with the lowest vertex pair; edges of
// separate borders are not visited. The mean normal counts every face equally, whatever its area.
void CSceneExporter::buildMeshBorder(Mesh &mesh, std::vector<CVector> &border, CVector *meanNormal)
{
	if (meanNormal)
	{
		*meanNormal = CVector(0.f, 0.f, 0.f);
		for (int f = 0; f < mesh.getNumFaces(); ++f)
		{
			CVector n;
			meshFaceNormal(f, n, mesh);
			*meanNormal += n;
		}
		*meanNormal = normalised(*meanNormal);
	}

	// Edges are keyed as unordered pairs; each keeps the direction in which it was first met.
	struct CEdgeUse
	{
		DWORD From = 0;
		DWORD To = 0;
		int Count = 0;
	};
	std::map<std::pair<DWORD, DWORD>, CEdgeUse> edges;
	for (int f = 0; f < mesh.getNumFaces(); ++f)
	{
		const Face &face = mesh.faces[f];
		for (int e = 0; e < 3; ++e)
		{
			const DWORD a = face.v[e], b = face.v[(e + 1) % 3];
			CEdgeUse &use = edges[{std::min(a, b), std::max(a, b)}];
			if (use.Count++ == 0)
				use.From = a, use.To = b;
		}
	}
	// An edge used by exactly one face lies on the border. For faces 0 1 2 and 0 2 3, edge 0-2 is
	// used twice and drops out, and the walk below yields 0, 1, 2, 3.
	std::vector<std::pair<DWORD, DWORD>> open;
	for (const auto &[key, use] : edges)
		if (use.Count == 1)
			open.emplace_back(use.From, use.To);

	border.clear();
	if (open.empty())
		return;
	border.push_back(toVector(mesh.getVert(int(open.front().first))));
	DWORD current = open.front().second;
	open.erase(open.begin());
	for (;;)
	{
		// Either end may match, since neighbouring faces can be wound in opposite directions.
		const auto next =
		    std::find_if(open.begin(), open.end(),
		                 [&](const auto &edge) { return edge.first == current || edge.second == current; });
		if (next == open.end())
			break;
		border.push_back(toVector(mesh.getVert(int(current))));
		// The far end is read before the erase, which invalidates next. Removing each edge as it
		// is used makes the walk end.
		current = next->first == current ? next->second : next->first;
		open.erase(next);
	}
}

CVector CSceneExporter::triangleNormal(const CVector &p0, const CVector &p1, const CVector &p2)
{
	return normalised((p1 - p0) ^ (p2 - p1));
}

// The cross product's length is the area of the parallelogram, twice that of the triangle.
float CSceneExporter::triangleArea(const CVector &p0, const CVector &p1, const CVector &p2)
{
	return 0.5f * ((p1 - p0) ^ (p2 - p0)).norm();
}

// The distance is measured in the space of the records, after transform. On a match the record is
// brought back through the inverse, so position and normal stay in the caller's space; without one
// they are unchanged.
bool CSceneExporter::matchTransformedVertex(const CMeshInterfaceVertex &record, CVector &position, CVector &normal,
                                            const CMatrix &transform, float distance)
{
	const CVector moved = transform.transformPoint(position);
	if (!((moved - record.Pos).norm() < distance))
		return false;
	const CMatrix inverse = transform.inverted();
	position = inverse.transformPoint(record.Pos);
	normal = inverse.transformVector(record.Normal);
	return true;
}

// Takes the first record within the distance, not the nearest, so the order of the records
// matters.
bool CSceneExporter::findTransformedVertex(const std::vector<CMeshInterfaceVertex> &records, CVector &position,
                                           CVector &normal, const CMatrix &transform, float distance)
{
	for (const CMeshInterfaceVertex &record : records)
		if (matchTransformedVertex(record, position, normal, transform, distance))
			return true;
	return false;
}

// Point and records must already be in the same space. An empty list gives false.
bool CSceneExporter::isNearVertex(const std::vector<CMeshInterfaceVertex> &records, const CVector &point,
                                  float distance)
{
	return std::any_of(records.begin(), records.end(),
	                   [&](const CMeshInterfaceVertex &record) { return (record.Pos - point).norm() < distance; });
}
