#include "mesh_build_world.h"

#include "light_info.h"

#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/misc/matrix.h"

using namespace KV3D;
using namespace KVMISC;

void transformMeshBuildToWorld(CMeshBuildData &build, const CMeshBaseBuildData &baseBuild, const CVector &offset)
{
	// The offset goes on last, after the pivot has been taken back out, so that the shadow world places a caster
	// with the same floats as the range test that admitted it.
	CMatrix toWorld = makeNodeMatrix(build, baseBuild);
	toWorld.addTranslation(offset);

	// Normals stay perpendicular to their faces under uneven scales only through the inverse transpose.
	CMatrix normalMatrix = toWorld.inverted();
	normalMatrix.transpose3x3();
	for (CVector &vertex : build.Vertices)
		vertex = toWorld.transformPoint(vertex);
	for (CBuildFace &face : build.Faces)
		for (CBuildCorner &corner : face.Corners)
			corner.Normal = normalMatrix.transformVector(corner.Normal);
}
