/// Turns a collision mesh build into the local retriever of an interior.
#pragma once

#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <string>

namespace KVCOLL
{

using namespace KVMISC;

class CCollisionMeshData;
class CLocalRetriever;

/// Builds retriever (an empty one) from mesh: surfaces as connected faces of one surface value, chains along their
/// borders, loops, tips, topologies, the exterior outline with its doors linked to the border chains, the indoor
/// faces and their grid, and the box.
///
/// With useTrivialTranslation, translation becomes minus the centre of the mesh, rounded up to whole metres in x
/// and y, and 0 in z; otherwise the caller's translation is used. The mesh is consumed: it ends translated, linked
/// and flagged. False, with error holding one problem per line, when the mesh has no face, a face that names a
/// missing vertex or the same vertex twice, or edges that do not pair up cleanly; the retriever is then not to be
/// used.
bool buildInteriorRetriever(CCollisionMeshData &mesh, CLocalRetriever &retriever, CVector &translation,
                            std::string &error, bool useTrivialTranslation);

} // namespace KVCOLL
