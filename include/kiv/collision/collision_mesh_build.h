/// A collision mesh build: the triangles collected from the collision nodes of one instance group, as a soup of
/// faces over shared vertices. The exporter writes it to a ".cmb" file; the interior build links its edges and turns
/// it into a local retriever.
///
/// The stored form is the two vectors and nothing else: the vertex count and the vertices (three floats each), then
/// the face count and the faces (three uint32 vertex indices, three one-byte visibility flags, the surface and the
/// material as sint32: 23 bytes). Neighbours, internal surfaces and edge flags are work fields and are not stored.
#pragma once

#include "kiv/misc/stream.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <string>
#include <vector>

namespace KVCOLL
{

using namespace KVMISC;

/// One face. Edge j of every per-edge array is the edge opposite vertex j, from V[(j+1)%3] to V[(j+2)%3].
struct CCollisionFaceData
{
	uint32 V[3] = {0, 0, 0};
	/// False marks a door where the edge lies on the border of the exterior faces or of a surface.
	bool Visibility[3] = {true, true, true};
	/// The surface given by the exporter; -1 for an exterior face.
	sint32 Surface = -1;
	sint32 Material = 0;
	/// The face across each edge, -1 for none; filled by CCollisionMeshData::link.
	sint32 Neighbour[3] = {-1, -1, -1};
	/// The interior surface the face ends up in, -1 for none; filled by the interior build.
	sint32 InternalSurface = -1;
	bool EdgeFlags[3] = {false, false, false};

	void serialize(IStream &stream);
};

class CCollisionMeshData
{
public:
	std::vector<CVector> Vertices;
	std::vector<CCollisionFaceData> Faces;

	/// Links the faces across their shared edges. interior false takes the exterior faces (negative surface), true
	/// those with a surface; faces outside the pass keep their neighbours. Every edge used twice in one direction or
	/// by a third face appends "Edge issue: (x,y,z)-(x,y,z)" to errors; the other links are still made.
	void link(bool interior, std::vector<std::string> &errors);

	/// Minus the centre of the box of the vertices; zero without vertices.
	CVector computeTrivialTranslation() const;
	void translate(const CVector &v);
	void clearEdgeFlags();

	/// The stored form. Reading checks each count against the data left before anything is allocated.
	void serialize(IStream &stream);
};

/// Writes the build into a ".cmb" file at path. True only once the file is complete, flushed and closed; a failure
/// to open or write leaves false, and no exception leaves the call.
bool writeCollisionMeshBuildFile(const std::string &path, CCollisionMeshData &build);

} // namespace KVCOLL

/// A stored face takes 23 bytes, which bounds the face count a reader accepts.
template <>
struct KVMISC::TStreamedMinSize<KVCOLL::CCollisionFaceData> : std::integral_constant<KVMISC::uint32, 23>
{
};
