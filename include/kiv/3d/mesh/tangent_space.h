/// Adds per-corner tangents to a mesh build record, for the per-pixel lighting program, which reads them from
/// texture set 1 and builds its tangent frame from them and the normal.
#pragma once

namespace KV3D
{

struct CMeshBuildData;

/// outMeshBuild becomes a copy of inMeshBuild whose texture set 1 holds, at every corner, the tangent: the
/// area-weighted gradient of set 0's U over the faces around the corner's vertex that share its normal and set-0
/// coordinates, made orthogonal to the normal. False when the input has no texture set 0 (the copy is then of no
/// use). Corners that share a vertex, a normal and set-0 coordinates get the same tangent, so they still weld.
bool addTangentSpaceChannel(CMeshBuildData &outMeshBuild, const CMeshBuildData &inMeshBuild);

} // namespace KV3D
