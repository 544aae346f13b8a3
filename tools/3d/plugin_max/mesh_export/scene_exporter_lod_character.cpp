// A skinned node becomes the build record of a LOD character: its mesh in the bind pose, with the skin weights and
// the bones they name.

#include "material_routing.h"
#include "node_guards.h"
#include "scene_exporter.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/lod_character_build.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "platform/max/inode.h"

using namespace KV3D;
using namespace KVMISC;

bool CSceneExporter::makeLodCharacter(CLodCharacterShapeBuildData &build, INode *node, TimeValue time,
                                      const TBoneIndexMap *boneMap)
{
	if (!boneMap)
		return false;
	// The mesh is read in its bind pose.
	const CSkinOffGuard skinOff(node, true);

	Object *object = node->EvalWorldState(time).obj;
	if (!object || !object->CanConvertToType(triObjectClassID))
		return false;
	const CTriMeshOf tri(object, time);
	if (!tri.get())
		return false;

	Matrix3 hostLocal;
	nodeLocalMatrix(hostLocal, node, time);
	CMatrix local;
	maxToEngineMatrix(local, hostLocal);
	CMeshBaseBuildData baseBuild;
	CMaxMeshBaseBuild maxBaseBuild;
	CMeshBuildData buildMesh;
	makeBaseMeshBuild(baseBuild, maxBaseBuild, node, time, local);
	makeMeshBuild(*tri.get(), buildMesh, baseBuild, maxBaseBuild, node, time, boneMap, CMatrix(), CMatrix());

	// A skin build that failed has shown why, and may leave a full list of partly empty weights behind: only a
	// build that came out skinned gives a character.
	const bool skinned = (buildMesh.FormatFlags & CVertexBuffer::PaletteSkinFlag) == CVertexBuffer::PaletteSkinFlag;
	if (!skinned || buildMesh.Vertices.size() != buildMesh.VertexWeights.size())
		return false;

	build.Vertices = buildMesh.Vertices;
	build.SkinWeights = buildMesh.VertexWeights;
	build.BoneNames = buildMesh.BonesNames;
	build.Triangles.clear();
	build.Triangles.reserve(buildMesh.Faces.size() * 3);
	for (const CBuildFace &face : buildMesh.Faces)
		for (const CBuildCorner &corner : face.Corners)
			build.Triangles.push_back(corner.VertexIndex);
	return true;
}
