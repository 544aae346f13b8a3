#include "kiv/3d/mesh/tangent_space.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/triangle.h"

#include <vector>

namespace KV3D
{

namespace
{

constexpr uint32 TangentSet = CMeshMorpher::TangentSet;

bool sameSide(const CBuildCorner &a, const CBuildCorner &b)
{
	const CTexCoord3 &p = a.TexCoords[0], &q = b.TexCoords[0];
	return a.Normal == b.Normal && p.U == q.U && p.V == q.V && p.W == q.W;
}

const CTexCoord3 &tangentOf(const CBuildCorner &corner)
{
	return corner.TexCoords[TangentSet];
}

bool isComputed(const CBuildCorner &corner)
{
	const CTexCoord3 &t = tangentOf(corner);
	return t.U != 0.f || t.V != 0.f || t.W != 0.f;
}

/// Twice the face's area times the gradient of set 0's U over it.
CVector weightedUGradient(const CMeshBuildData &build, const CBuildFace &face)
{
	const CVector &v0 = build.Vertices[face.Corners[0].VertexIndex];
	const CVector &v1 = build.Vertices[face.Corners[1].VertexIndex];
	const CVector &v2 = build.Vertices[face.Corners[2].VertexIndex];
	CVector gradient;
	CTriangle(v0, v1, v2)
	    .computeGradient(face.Corners[0].TexCoords[0].U, face.Corners[1].TexCoords[0].U, face.Corners[2].TexCoords[0].U,
	                     gradient);
	return gradient * ((v2 - v0) ^ (v1 - v0)).norm();
}

} // namespace

bool addTangentSpaceChannel(CMeshBuildData &outMeshBuild, const CMeshBuildData &inMeshBuild)
{
	kvassertAs(&outMeshBuild != &inMeshBuild, "&outMeshBuild != &inMeshBuild");
	if (&outMeshBuild == &inMeshBuild)
		return false;
	outMeshBuild = inMeshBuild;
	// The tangents take the set after set 0; without a set 0 that is set 0 itself, and the build gives up.
	const bool hasSet0 = (inMeshBuild.FormatFlags & CVertexBuffer::TexCoord0Flag) != 0;
	const uint32 declared = hasSet0 ? TangentSet : 0;
	outMeshBuild.FormatFlags |= uint32(CVertexBuffer::TexCoord0Flag) << declared;
	outMeshBuild.CoordCounts[declared] = 3;
	if (!hasSet0)
		return false;

	// Every corner starts "not computed", and lists its face under its vertex.
	std::vector<std::vector<uint32>> facesOfVertex(outMeshBuild.Vertices.size());
	for (uint32 f = 0; f < outMeshBuild.Faces.size(); ++f)
		for (CBuildCorner &corner : outMeshBuild.Faces[f].Corners)
		{
			corner.TexCoords[TangentSet] = CTexCoord3{};
			if (corner.VertexIndex < facesOfVertex.size())
				facesOfVertex[corner.VertexIndex].push_back(f);
		}

	for (CBuildFace &face : outMeshBuild.Faces)
		for (CBuildCorner &corner : face.Corners)
		{
			if (corner.VertexIndex >= facesOfVertex.size())
				continue;
			const std::vector<uint32> &around = facesOfVertex[corner.VertexIndex];

			// A corner already done on the same side of the vertex gives its tangent.
			const CBuildCorner *done = nullptr;
			for (uint32 f : around)
			{
				for (const CBuildCorner &other : outMeshBuild.Faces[f].Corners)
					if (other.VertexIndex == corner.VertexIndex && isComputed(other) && sameSide(other, corner))
					{
						done = &other;
						break;
					}
				if (done)
					break;
			}
			if (done)
			{
				corner.TexCoords[TangentSet] = tangentOf(*done);
				continue;
			}

			// Otherwise the faces on this side of a hard edge or seam contribute, weighted by their area.
			CVector tangent = CVector::Null;
			for (uint32 f : around)
			{
				const CBuildFace &other = outMeshBuild.Faces[f];
				bool contributes = true;
				for (const CBuildCorner &c : other.Corners)
					if (c.VertexIndex == corner.VertexIndex && !sameSide(c, corner))
						contributes = false;
				if (contributes)
					tangent += weightedUGradient(outMeshBuild, other);
			}
			tangent.normalize();
			CVector orthogonal = tangent - corner.Normal * (tangent * corner.Normal);
			orthogonal.normalize();
			corner.TexCoords[TangentSet] = CTexCoord3{orthogonal.x, orthogonal.y, orthogonal.z};
		}
	return true;
}

} // namespace KV3D
