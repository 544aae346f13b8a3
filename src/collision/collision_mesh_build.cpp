/*
 * Prepares a collision mesh at build time: it can be centred, have its faces linked across shared
 * edges, and be written to a file. Linking reports bad edges in a list of messages and carries on
 * with the rest.
 */
#include "kiv/collision/collision_mesh_build.h"

#include "kiv/misc/aabbox.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/stream.h"

#include <cstdio>
#include <map>

namespace KVCOLL
{

// The order of these calls is the stream layout. Neighbour and EdgeFlags are left out of it.
void CCollisionFaceData::serialize(IStream &stream)
{
	stream.serialize(V[0], V[1], V[2]);
	stream.serialize(Visibility[0], Visibility[1], Visibility[2]);
	stream.serialize(Surface, Material);
}

void CCollisionMeshData::serialize(IStream &stream)
{
	stream.serializeVector(Vertices);
	stream.serializeVector(Faces);
}

// Adding the result to the vertices centres their box on the origin: x from 2 to 6 gives -4.
CVector CCollisionMeshData::computeTrivialTranslation() const
{
	if (Vertices.empty())
		return CVector();
	CAxisBox box(Vertices.front(), CVector());
	for (const CVector &v : Vertices)
		box.extend(v);
	return -box.Center;
}

void CCollisionMeshData::translate(const CVector &v)
{
	for (CVector &vertex : Vertices)
		vertex += v;
}

void CCollisionMeshData::clearEdgeFlags()
{
	for (CCollisionFaceData &face : Faces)
		face.EdgeFlags[0] = face.EdgeFlags[1] = face.EdgeFlags[2] = false;
}

void CCollisionMeshData::link(bool interior, std::vector<std::string> &errors)
{
	struct CEdgeFaces
	{
		sint32 Face1 = -1, Edge1 = -1, Face2 = -1, Edge2 = -1;
	};
	// Keyed by the directed edge as its first face runs along it; a neighbour with the same
	// winding runs it the other way.
	std::map<std::pair<uint32, uint32>, CEdgeFaces> edges;

	const auto issue = [&](uint32 a, uint32 b)
	{
		const CVector pa = a < Vertices.size() ? Vertices[a] : CVector();
		const CVector pb = b < Vertices.size() ? Vertices[b] : CVector();
		char text[160];
		std::snprintf(text, sizeof(text), "Edge issue: (%.2f,%.2f,%.2f)-(%.2f,%.2f,%.2f)", pa.x, pa.y, pa.z, pb.x, pb.y,
		              pb.z);
		errors.push_back(text);
	};

	for (size_t f = 0; f < Faces.size(); ++f)
	{
		CCollisionFaceData &face = Faces[f];
		// Faces that take no part keep their old Neighbour values.
		const bool takesPart = interior ? face.Surface != -1 : face.Surface < 0;
		if (!takesPart)
			continue;
		for (uint k = 0; k < 3; ++k)
		{
			face.Neighbour[k] = -1;
			const uint32 a = face.V[k], b = face.V[(k + 1) % 3];
			// An edge is numbered after the vertex opposite to it: V[0]-V[1] is edge 2.
			const sint32 e = static_cast<sint32>((k + 2) % 3);
			// Two faces running an edge in the same direction cannot be neighbours, so the later
			// one is reported and left unlinked there.
			if (edges.count({a, b}))
			{
				issue(a, b);
				continue;
			}
			const auto reverse = edges.find({b, a});
			if (reverse == edges.end())
				edges[{a, b}] = {static_cast<sint32>(f), e, -1, -1};
			else if (reverse->second.Face2 == -1)
				reverse->second.Face2 = static_cast<sint32>(f), reverse->second.Edge2 = e;
			else
				issue(a, b);
		}
	}

	// An edge met by one face has Face2 at -1, which marks a border.
	for (const auto &[key, link] : edges)
	{
		if (link.Face1 != -1)
			Faces[static_cast<size_t>(link.Face1)].Neighbour[link.Edge1] = link.Face2;
		if (link.Face2 != -1)
			Faces[static_cast<size_t>(link.Face2)].Neighbour[link.Edge2] = link.Face1;
	}
}

bool writeCollisionMeshBuildFile(const std::string &path, CCollisionMeshData &build)
{
	try
	{
		COFile file;
		if (!file.open(path))
			return false;
		build.serialize(file);
		file.close();
		return true;
	}
	catch (const Exception &e)
	{
		// A failed open returns false without this warning.
		kvwarning("Can't write the collision mesh build %s: %s", path.c_str(), e.what());
		return false;
	}
}

} // namespace KVCOLL
