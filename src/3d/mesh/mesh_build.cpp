/*
 * Defines the defaulted construction and copying of the mesh build record, and streams a vertex's
 * four matrix ids and weights in pairs.
 */
#include "kiv/3d/mesh/mesh_build.h"

#include "kiv/misc/stream.h"

namespace KV3D
{

CMeshBuildData::CMeshBuildData() = default;
CMeshBuildData::~CMeshBuildData() = default;
CMeshBuildData::CMeshBuildData(const CMeshBuildData &) = default;
CMeshBuildData &CMeshBuildData::operator=(const CMeshBuildData &) = default;

void CVertexSkinWeight::serialize(IStream &f)
{
	for (uint32 i = 0; i < 4; ++i)
		f.serialize(MatrixId[i], Weights[i]);
}

} // namespace KV3D
