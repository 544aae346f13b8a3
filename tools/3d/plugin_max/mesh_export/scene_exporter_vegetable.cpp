// A node marked as a vegetable becomes the small one-material mesh that the landscape scatters over its tiles.

#include "material_routing.h"
#include "node_guards.h"
#include "scene_exporter.h"

#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/vegetation/vegetable_shape.h"
#include "platform/max/inode.h"

using namespace KV3D;
using namespace KVMISC;

namespace
{

// Stored values of the lighting choice with alpha blend off.
constexpr int AlphaBlendOffPrecomputed = 1;
constexpr int AlphaBlendOffUnlighted = 2;

/// The artist's choices of the node, as the vegetable build takes them.
void readVegetableSettings(CVegetableShapeBuildData &vbuild, INode *node)
{
	vbuild.AlphaBlend = CSceneExporter::readAppDataInt(node, AppDataVegetableAlphaBlend, 0) == 0;
	if (vbuild.AlphaBlend)
	{
		vbuild.PrecomputeLighting = true;
		vbuild.DoubleSided = true;
		vbuild.Lighted = CSceneExporter::readAppDataInt(node, AppDataVegetableAlphaBlendOnLighted, 0) == 0;
	}
	else
	{
		const int lighting = CSceneExporter::readAppDataInt(node, AppDataVegetableAlphaBlendOffLighted, 0);
		vbuild.PrecomputeLighting = lighting == AlphaBlendOffPrecomputed;
		vbuild.DoubleSided = CSceneExporter::readAppDataInt(node, AppDataVegetableDoubleSided, 0) != 0;
		// Only this choice can make a vegetable without alpha blend unlit.
		vbuild.Lighted = lighting != AlphaBlendOffUnlighted;
	}
	vbuild.BestSidedLighting =
	    vbuild.PrecomputeLighting && CSceneExporter::readAppDataInt(node, AppDataVegetableForceBestSidedLighting, 0);
	vbuild.BendFactor = CSceneExporter::readAppDataFloat(node, AppDataVegetableBendFactor, 1.f);
	vbuild.BendCenterMode = CSceneExporter::readAppDataInt(node, AppDataVegetableBendCenter, 0);
}

} // namespace

bool CSceneExporter::makeVegetable(CVegetableGeometry &shape, INode *node, TimeValue time)
{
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
	makeMeshBuild(*tri.get(), buildMesh, baseBuild, maxBaseBuild, node, time, nullptr, CMatrix(), CMatrix());

	// Texture coordinates 0 exist only where a material stage reads a map channel.
	if (!(buildMesh.FormatFlags & CVertexBuffer::TexCoord0Flag))
	{
		reportError("Can't build vegetable mesh: need UV1 coordinates");
		return false;
	}

	CMesh mesh;
	mesh.build(baseBuild, buildMesh);
	if (mesh.getNbMatrixBlock() != 1)
	{
		reportError("The object can't be skinned");
		return false;
	}
	if (mesh.getNumRenderPasses(0) != 1)
	{
		reportError("The object must have less than one material!");
		return false;
	}

	CVegetableShapeBuildData vbuild;
	vbuild.VB = mesh.getGeomVertexBuffer();
	vbuild.PB = mesh.getRenderPassPrimitives(0, 0);
	readVegetableSettings(vbuild, node);
	shape.build(vbuild);
	return true;
}
