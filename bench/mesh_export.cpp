// Rows for the scene exporter's mesh build: a host grid of 100,000 and 200,000 triangles, smoothed, with one
// textured material, becomes the engine's build records. The time per triangle stays flat: every matrix and
// parameter is looked up once per build or per material, never per corner.
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "platform/max/class_desc.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"
#include "platform/max/param_block.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr int GridWidth = 250;

void setParam(Animatable *owner, const char *name, int value)
{
	IParamBlock2 *block = owner->GetParamBlock(0);
	block->SetValue(block->GetParamIDByName(name), 0, value);
}

/// A node holding a grid of 2 x width x height triangles in one smoothing group, mapped on channel 1.
INode *gridNode(Interface &ip, int height)
{
	TriObject *tri = CreateNewTriObject();
	Mesh &mesh = tri->GetMesh();
	const int w = GridWidth;
	mesh.setNumVerts((w + 1) * (height + 1));
	for (int y = 0; y <= height; ++y)
		for (int x = 0; x <= w; ++x)
			mesh.setVert(y * (w + 1) + x, Point3(float(x), float(y), float((x * y) % 7) * 0.1f));
	mesh.setNumFaces(2 * w * height);
	int f = 0;
	for (int y = 0; y < height; ++y)
		for (int x = 0; x < w; ++x)
		{
			const DWORD a = DWORD(y * (w + 1) + x), b = a + 1, c = a + DWORD(w + 1), d = c + 1;
			mesh.faces[f].setVerts(a, b, d);
			mesh.faces[f++].setSmGroup(1);
			mesh.faces[f].setVerts(a, d, c);
			mesh.faces[f++].setSmGroup(1);
		}
	mesh.setMapSupport(1);

	auto *material = static_cast<Mtl *>(ClassDirectory::instance().FindClassByName("KivMaterial")->Create());
	setParam(material, "iShaderType", 1);
	setParam(material, "bEnableSlot_1", 1);
	BitmapTex *map = NewDefaultBitmapTex();
	map->SetMapName("grid.tga");
	IParamBlock2 *block = material->GetParamBlock(0);
	block->SetValue(block->GetParamIDByName("tTexture_1"), 0, static_cast<Texmap *>(map));
	INode *node = ip.CreateObjectNode(tri);
	node->SetMtl(material);
	return node;
}

void BM_ExportMeshBuild(benchmark::State &state)
{
	Interface *ip = GetCOREInterface();
	ip->ResetScene();
	INode *node = gridNode(*ip, int(state.range(0)));
	CSceneExporter exporter(false, false, false, ip, "Kiv Export", nullptr);
	for (auto _ : state)
	{
		KV3D::CMeshBaseBuildData *base = nullptr;
		std::unique_ptr<KV3D::CMeshBuildData> build(exporter.makeNodeMeshBuild(node, 0, base, KVMISC::CMatrix()));
		delete base;
		benchmark::DoNotOptimize(build->Faces.data());
	}
	state.SetItemsProcessed(state.iterations() * 2 * GridWidth * state.range(0));
	ip->ResetScene();
}
BENCHMARK(BM_ExportMeshBuild)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

} // namespace
