/// Moves a node's mesh build into world space by the placement its base build holds.
#pragma once

namespace KVMISC
{
class CVector;
}

namespace KV3D
{
struct CMeshBaseBuildData;
struct CMeshBuildData;
} // namespace KV3D

/// The node matrix of the base build's defaults (`makeNodeMatrix`), with offset then added to its translation, is
/// applied to the vertices, and its inverse transpose to the corner normals. The normals are left as that product
/// gives them: a scaled node gives normals that are no longer of unit length.
void transformMeshBuildToWorld(KV3D::CMeshBuildData &build, const KV3D::CMeshBaseBuildData &baseBuild,
                               const KVMISC::CVector &offset);
