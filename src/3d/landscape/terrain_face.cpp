/*
 * Gives the two shared static faces of CTerrainFace their storage.
 */
#include "kiv/3d/landscape/terrain_face.h"

namespace KV3D
{

CTerrainFace CTerrainFace::NoMergeFace;
CTerrainFace CTerrainFace::MultiBindMarker;

} // namespace KV3D
