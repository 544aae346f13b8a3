#include "export_fixture.h"

#include "tools/3d/plugin_max/mesh_export/export_options.h"
#include "tools/3d/plugin_max/mesh_export/material_routing.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/mesh/mesh_vp_per_pixel_light.h"
#include "kiv/3d/mesh/mesh_vp_wind_tree.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/mem_stream.h"
#include "platform/max/modifier.h"
#include "platform/max/morpher.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"
#include "platform/max/skin.h"
#include "tests/support/assertion_check.h"

#include <memory>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

class MeshBuildTest : public ExportTest
{
protected:
	/// One triangle in the xy plane, with map channel 1 holding the given coordinates at its corners.
	INode *addTriangle(const char *name, const Point3 (&uvs)[3], DWORD smoothing = 1)
	{
		const Point3 corners[3] = {Point3(0.f, 0.f, 0.f), Point3(1.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f)};
		return addTriangleAt(name, corners, uvs, smoothing);
	}
	INode *addTriangleAt(const char *name, const Point3 (&corners)[3], const Point3 (&uvs)[3], DWORD smoothing)
	{
		TriObject *tri = CreateNewTriObject();
		Mesh &mesh = tri->GetMesh();
		mesh.setNumVerts(3);
		for (int i = 0; i < 3; ++i)
			mesh.setVert(i, corners[i]);
		mesh.setNumFaces(1);
		mesh.faces[0].setVerts(0, 1, 2);
		mesh.faces[0].setSmGroup(smoothing);
		mesh.setMapSupport(1);
		for (int i = 0; i < 3; ++i)
			mesh.setMapVert(1, i, uvs[i]);
		INode *node = ip->CreateObjectNode(tri);
		node->SetName(name);
		return node;
	}

	/// A box 4 wide, 2 long and 6 high, offset by 1 along x from its pivot, turned about z and moved to
	/// (10, 20, 30).
	INode *addPlacedBox(const char *name, float turn)
	{
		INode *node = addBox(name, 2.f, 4.f, 6.f);
		node->SetObjOffsetPos(Point3(1.f, 0.f, 0.f));
		Matrix3 world = RotateZMatrix(turn);
		world.Translate(Point3(10.f, 20.f, 30.f));
		node->SetNodeTM(0, world);
		return node;
	}

	/// The geometry build of the node's mesh with the given bone map and matrices; the node's materials follow
	/// those already in base.
	void buildWith(CMeshBuildData &mesh, INode *node, const TBoneIndexMap *bones, const CMatrix &pre,
	               const CMatrix &post, CMeshBaseBuildData &&base = CMeshBaseBuildData())
	{
		bool copy = false;
		TriObject *tri = GetTriObjectFromObject(node->EvalWorldState(0).obj, 0, copy);
		CMaxMeshBaseBuild routing;
		exporter->makeBaseMeshBuild(base, routing, node, 0, CMatrix());
		exporter->makeMeshBuild(*tri, mesh, base, routing, node, 0, bones, pre, post);
		if (copy)
			tri->DeleteThis();
	}

	/// The node's evaluated triangle mesh.
	static Mesh hostMesh(INode *node)
	{
		bool copy = false;
		TriObject *tri = GetTriObjectFromObject(node->EvalWorldState(0).obj, 0, copy);
		Mesh mesh = tri->GetMesh();
		if (copy)
			tri->DeleteThis();
		return mesh;
	}

	/// The node's build records, as the shape builder makes them.
	std::unique_ptr<CMeshBuildData> build(INode *node, std::unique_ptr<CMeshBaseBuildData> &base)
	{
		CMeshBaseBuildData *baseOut = nullptr;
		std::unique_ptr<CMeshBuildData> result(exporter->makeNodeMeshBuild(node, 0, baseOut, CMatrix()));
		base.reset(baseOut);
		return result;
	}
};

} // namespace

TEST_F(MeshBuildTest, VerticesAreInPivotSpaceAndNormalsFollowTheirFaces)
{
	INode *node = addPlacedBox("box", 0.5f);

	std::unique_ptr<CMeshBaseBuildData> base;
	const auto mesh = build(node, base);
	Mesh host = hostMesh(node);
	ASSERT_EQ(mesh->Vertices.size(), size_t(host.getNumVerts()));
	for (int i = 0; i < host.getNumVerts(); ++i)
	{
		const Point3 &p = host.getVert(i);
		EXPECT_NEAR(mesh->Vertices[size_t(i)].x, p.x + 1.f, 1e-5f);
		EXPECT_NEAR(mesh->Vertices[size_t(i)].y, p.y, 1e-5f);
		EXPECT_NEAR(mesh->Vertices[size_t(i)].z, p.z, 1e-5f);
	}
	// A box with a smoothing group per side: every corner has its face's normal, and the default transform is the
	// node's, rotation turned to the engine's way.
	ASSERT_EQ(mesh->Faces.size(), size_t(host.getNumFaces()));
	for (size_t f = 0; f < mesh->Faces.size(); ++f)
	{
		const Point3 n = host.FaceNormal(DWORD(f), TRUE);
		for (const CBuildCorner &corner : mesh->Faces[f].Corners)
		{
			EXPECT_NEAR(corner.Normal.x, n.x, 1e-5f) << f;
			EXPECT_NEAR(corner.Normal.y, n.y, 1e-5f) << f;
			EXPECT_NEAR(corner.Normal.z, n.z, 1e-5f) << f;
		}
	}
	EXPECT_NEAR(base->DefaultPosition.x, 10.f, 1e-5f);
	EXPECT_NEAR(base->DefaultPosition.z, 30.f, 1e-5f);
	EXPECT_NEAR(base->DefaultRotation.z, -std::sin(0.25f), 1e-5f);
	EXPECT_NEAR(base->DefaultRotation.w, -std::cos(0.25f), 1e-5f);
	EXPECT_EQ(mesh->FormatFlags, uint32(CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag));
	ASSERT_EQ(base->Materials.size(), 1u);
	EXPECT_TRUE(base->Materials[0].isLighted());
}

TEST_F(MeshBuildTest, SmoothingGroupZeroGivesTheFaceNormalEvenBesideSmoothedFaces)
{
	TriObject *tri = CreateNewTriObject();
	tri->GetMesh() = hostMesh(addBox("box"));
	Mesh &host = tri->GetMesh();
	for (int f = 0; f < host.getNumFaces(); ++f)
		host.faces[f].setSmGroup(f == 0 ? 0 : 1);
	INode *node = ip->CreateObjectNode(tri);
	std::unique_ptr<CMeshBaseBuildData> base;
	const auto mesh = build(node, base);
	const Point3 n = host.FaceNormal(0, TRUE);
	for (const CBuildCorner &corner : mesh->Faces[0].Corners)
		EXPECT_NEAR((corner.Normal - CVector(n.x, n.y, n.z)).norm(), 0.f, 1e-5f);
	// A smoothed corner is not any face's normal: it leans between the sides that meet there.
	const CVector smoothed = mesh->Faces[5].Corners[0].Normal;
	EXPECT_NEAR(smoothed.norm(), 1.f, 1e-5f);
	EXPECT_LT(std::max({std::abs(smoothed.x), std::abs(smoothed.y), std::abs(smoothed.z)}), 0.99f);
}

TEST_F(MeshBuildTest, CroppedBitmapsPlaceTheCoordinatesAndFlipV)
{
	const Point3 uvs[3] = {Point3(0.f, 0.f, 0.f), Point3(1.f, 0.f, 0.f), Point3(1.f, 1.f, 0.f)};
	INode *node = addTriangle("tri", uvs);
	auto *mtl = makeHostObject<Mtl>("KivMaterial");
	setParam(mtl, "iShaderType", 1);
	setParam(mtl, "bEnableSlot_1", 1);
	BitmapTex *map = NewDefaultBitmapTex();
	map->SetMapName("crop.tga");
	setParam(map, "apply", 1);
	setParam(map, "clipu", 0.5f);
	setParam(map, "clipw", 0.5f);
	setParam(map, "clipv", 0.25f);
	setParam(map, "cliph", 0.5f);
	setParam(mtl, "tTexture_1", static_cast<Texmap *>(map));
	node->SetMtl(mtl);

	std::unique_ptr<CMeshBaseBuildData> base;
	const auto mesh = build(node, base);
	EXPECT_EQ(mesh->FormatFlags & CVertexBuffer::TexCoord0Flag, uint32(CVertexBuffer::TexCoord0Flag));
	const CBuildCorner *corners = mesh->Faces[0].Corners;
	EXPECT_FLOAT_EQ(corners[0].TexCoords[0].U, 0.5f);
	EXPECT_FLOAT_EQ(corners[1].TexCoords[0].U, 1.f);
	EXPECT_FLOAT_EQ(corners[0].TexCoords[0].V, 0.75f);
	EXPECT_FLOAT_EQ(corners[2].TexCoords[0].V, 0.25f);
}

TEST_F(MeshBuildTest, ALightmapSetWithoutItsChannelFallsBackOnTheTexturesChannel)
{
	ExportOptions options;
	options.ExportLighting = true;
	exporter = std::make_unique<CSceneExporter>(false, false, false, ip, "Kiv Export", &options);
	// Channel 1 gives (u, 1 - v) at the corners: (0, 1), (1, 1), (1, 0); channel 2, when there, (0.5, 0.5).
	const Point3 uvs[3] = {Point3(0.f, 0.f, 0.f), Point3(1.f, 0.f, 0.f), Point3(1.f, 1.f, 0.f)};
	const CVector fromChannel1[3] = {CVector(0, 1, 0), CVector(1, 1, 0), CVector(1, 0, 0)};
	for (const bool withChannel2 : {false, true})
	{
		INode *node = addTriangle("floor", uvs);
		if (withChannel2)
		{
			Mesh &host = static_cast<TriObject *>(node->GetObjectRef())->GetMesh();
			host.setMapSupport(2);
			for (int i = 0; i < 3; ++i)
				host.setMapVert(2, i, Point3(0.5f, 0.5f, 0.f));
		}
		auto *mtl = makeHostObject<Mtl>("KivMaterial");
		setParam(mtl, "iShaderType", 4);
		setParam(mtl, "iLightMapChannel", 2);
		setParam(mtl, "bEnableSlot_1", 1);
		BitmapTex *map = NewDefaultBitmapTex();
		map->SetMapName("floor.tga");
		setParam(mtl, "tTexture_1", static_cast<Texmap *>(map));
		node->SetMtl(mtl);

		std::unique_ptr<CMeshBaseBuildData> base;
		const auto mesh = build(node, base);
		for (int c = 0; c < 3; ++c)
		{
			const CTexCoord3 &set1 = mesh->Faces[0].Corners[c].TexCoords[1];
			const CVector expected = withChannel2 ? CVector(0.5f, 0.5f, 0) : fromChannel1[c];
			EXPECT_EQ(CVector(set1.U, set1.V, 0), expected) << c << withChannel2;
		}
	}
}

TEST_F(MeshBuildTest, ExportedTextureMatricesLeaveTheCoordinatesUntransformed)
{
	const Point3 uvs[3] = {Point3(0.f, 0.f, 0.f), Point3(1.f, 0.f, 0.f), Point3(1.f, 1.f, 0.f)};
	for (const bool exportMatrix : {false, true})
	{
		INode *node = addTriangle("tri", uvs);
		auto *mtl = makeHostObject<Mtl>("KivMaterial");
		setParam(mtl, "iShaderType", 1);
		setParam(mtl, "bEnableSlot_1", 1);
		setParam(mtl, "bExportTextureMatrix", int(exportMatrix));
		BitmapTex *map = NewDefaultBitmapTex();
		map->SetMapName("moved.tga");
		map->GetUVGen()->SetUOffs(0.25f, 0);
		map->GetUVGen()->SetVScl(2.f, 0);
		setParam(mtl, "tTexture_1", static_cast<Texmap *>(map));
		node->SetMtl(mtl);
		Matrix3 uvMatrix;
		map->GetUVTransform(uvMatrix);

		std::unique_ptr<CMeshBaseBuildData> base;
		const auto mesh = build(node, base);
		ASSERT_EQ(base->Materials.size(), 1u);
		EXPECT_EQ(base->Materials[0].isUserTexMatEnabled(0), exportMatrix);
		// The stage's matrix is the host's, row for axis, with no flip of V.
		const CMatrix &stage = base->Materials[0].getUserTexMatrix(0);
		const auto row = [&](int i) { return exportMatrix ? uvMatrix.GetRow(i) : Matrix3().GetRow(i); };
		const CVector axes[4] = {stage.getAxisI(), stage.getAxisJ(), stage.getAxisK(), stage.getPos()};
		for (int i = 0; i < 4; ++i)
			EXPECT_EQ(axes[i], CVector(row(i).x, row(i).y, row(i).z)) << i << exportMatrix;
		for (int c = 0; c < 3; ++c)
		{
			// The host's own transform of the corner's coordinates, unless the material carries it.
			const Point3 p = exportMatrix ? uvs[c] : uvs[c] * uvMatrix;
			const CTexCoord3 &set0 = mesh->Faces[0].Corners[c].TexCoords[0];
			EXPECT_FLOAT_EQ(set0.U, p.x) << c << exportMatrix;
			EXPECT_FLOAT_EQ(set0.V, 1.f - p.y) << c << exportMatrix;
		}
	}
}

TEST_F(MeshBuildTest, LitColoursAreMultipliedAndShiftedNotCopied)
{
	const Point3 uvs[3] = {};
	INode *node = addTriangle("tri", uvs);
	StdMat2 *paint = NewDefaultStdMat();
	paint->SetDiffuse(Color(128.f / 255.f, 128.f / 255.f, 128.f / 255.f), 0);
	node->SetMtl(paint);
	std::unique_ptr<CMeshBaseBuildData> base;
	const auto mesh = build(node, base);
	for (const CBuildCorner &corner : mesh->Faces[0].Corners)
		EXPECT_EQ(corner.Color, CRGBA(127, 127, 127, 254));
}

TEST_F(MeshBuildTest, VertexColoursAndAlphaRoundToBytesBeforeTheLitProduct)
{
	// Channel 0 holds (1, 0.5, 0.2): bytes 255, 128 and 51 (51.5 truncated). Lit by a material colour of 128 they
	// halve, truncated, and alpha 255 becomes 254. An unlit alpha-vertex material takes alpha from the mean of
	// channel 2's rounded bytes: (255.5 + 128 + 0.5) / 3 = 128. A lit one keeps its white colour, so the bytes
	// become 254, 127 and 50, and that alpha is scaled by its diffuse alpha, opacity 0.5 rounded to 128: 64.
	const struct
	{
		bool lit, alphaVertex;
		CRGBA expected;
	} cases[] = {{true, false, CRGBA(127, 64, 25, 254)},
	             {false, true, CRGBA(255, 128, 51, 128)},
	             {true, true, CRGBA(254, 127, 50, 64)}};
	for (const auto &c : cases)
	{
		const int row = int(&c - cases);
		const Point3 uvs[3] = {};
		INode *node = addTriangle(c.lit ? "lit" : "unlit", uvs);
		Mesh &host = static_cast<TriObject *>(node->GetObjectRef())->GetMesh();
		host.setMapSupport(0);
		host.setMapSupport(2);
		for (int i = 0; i < 3; ++i)
		{
			host.setMapVert(0, i, Point3(1.f, 0.5f, 0.2f));
			host.setMapVert(2, i, Point3(1.f, 0.5f, 0.f));
		}
		if (!c.alphaVertex)
		{
			StdMat2 *paint = NewDefaultStdMat();
			paint->SetDiffuse(Color(128.f / 255.f, 128.f / 255.f, 128.f / 255.f), 0);
			node->SetMtl(paint);
			// The wind-tree program asks for vertex colours.
			CSceneExporter::writeAppDataInt(node, AppDataVertexProgram, 1);
		}
		else
		{
			auto *own = makeHostObject<Mtl>("KivMaterial");
			setParam(own, "iShaderType", 1);
			setParam(own, "bUnlighted", int(!c.lit));
			setParam(own, "opacity", 0.5f);
			setParam(own, "bAlphaBlend", 1);
			setParam(own, "bAlphaVertex", 1);
			setParam(own, "iAlphaVertexChannel", 2);
			node->SetMtl(own);
		}
		std::unique_ptr<CMeshBaseBuildData> base;
		const auto mesh = build(node, base);
		EXPECT_NE(mesh->FormatFlags & CVertexBuffer::PrimaryColorFlag, 0u) << row;
		for (const CBuildCorner &corner : mesh->Faces[0].Corners)
			EXPECT_EQ(corner.Color, c.expected) << row;
	}
}

TEST_F(MeshBuildTest, FaceMaterialIdsWrapAroundTheNodesMaterials)
{
	const Point3 uvs[3] = {};
	INode *node = addTriangle("tri", uvs);
	static_cast<TriObject *>(node->GetObjectRef())->GetMesh().faces[0].setMatID(5);
	auto *multi = new MultiMtl;
	multi->SetNumSubMtls(3);
	for (int i = 0; i < 3; ++i)
		multi->SetSubMtl(i, makeHostObject<Mtl>("KivMaterial"));
	node->SetMtl(multi);
	std::unique_ptr<CMeshBaseBuildData> base;
	const auto mesh = build(node, base);
	EXPECT_EQ(mesh->Faces[0].MaterialId, 2);
}

TEST_F(MeshBuildTest, AnUnknownVertexProgramAssertsAndLeavesNone)
{
	INode *node = addBox("box");
	CSceneExporter::writeAppDataInt(node, AppDataVertexProgram, 2);
	std::unique_ptr<CMeshBaseBuildData> base;
	const auto mesh = build(node, base);
	EXPECT_EQ(mesh->VertexProgram, nullptr);
	expectAssertions(1);
}

TEST_F(MeshBuildTest, TheWindTreeProgramScalesTheSliders)
{
	INode *node = addBox("tree");
	CSceneExporter::writeAppDataInt(node, AppDataVertexProgram, 1);
	CSceneExporter::writeAppDataFloat(node, AppDataWindTreeFreqScale, 3.f);
	CSceneExporter::writeAppDataInt(node, AppDataWindTreeFrequency + 1, 40);
	CSceneExporter::writeAppDataInt(node, AppDataWindTreeFreqWindDep + 2, 20);
	CSceneExporter::writeAppDataInt(node, AppDataWindTreeDistZ + 1, 25);
	CSceneExporter::writeAppDataInt(node, AppDataWindTreeBias + 2, 75);
	CSceneExporter::writeAppDataInt(node, AppDataWindTreeSpecularLighting, 1);
	std::unique_ptr<CMeshBaseBuildData> base;
	const auto mesh = build(node, base);
	const auto *wind = dynamic_cast<const CMeshVPWindTree *>(mesh->VertexProgram.getPtr());
	ASSERT_NE(wind, nullptr);
	// Sliders are hundredths of the scale (distance scale 2 unless set); a bias of 50 is none.
	const float frequency[] = {0.3f, 1.2f, 0.f}, windFactor[] = {0.f, 0.f, 0.6f}, powerXY[] = {1.f, 0.f, 0.f},
	            powerZ[] = {0.f, 0.5f, 0.f}, bias[] = {0.f, 0.f, 1.f};
	for (int level = 0; level < 3; ++level)
	{
		EXPECT_FLOAT_EQ(wind->_Frequency[level], frequency[level]) << level;
		EXPECT_FLOAT_EQ(wind->_FrequencyWindFactor[level], windFactor[level]) << level;
		EXPECT_FLOAT_EQ(wind->_PowerXY[level], powerXY[level]) << level;
		EXPECT_FLOAT_EQ(wind->_PowerZ[level], powerZ[level]) << level;
		EXPECT_NEAR(wind->_Bias[level], bias[level], 1e-6f) << level;
	}
	EXPECT_TRUE(wind->_SpecularLighting);
}

TEST_F(MeshBuildTest, PerPixelLitMaterialsGetTangentsInTheSecondSet)
{
	const Point3 uvs[3] = {Point3(0.f, 0.f, 0.f), Point3(1.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f)};
	const struct
	{
		int shaderType;
		bool textured, program, specular;
	} cases[] = {{7, true, true, true}, {8, true, true, false}, {7, false, false, false}};
	for (const auto &c : cases)
	{
		INode *node = addTriangle("bumped", uvs);
		auto *mtl = makeHostObject<Mtl>("KivMaterial");
		setParam(mtl, "iShaderType", c.shaderType);
		if (c.textured)
		{
			setParam(mtl, "bEnableSlot_1", 1);
			BitmapTex *map = NewDefaultBitmapTex();
			map->SetMapName("bump.tga");
			setParam(mtl, "tTexture_1", static_cast<Texmap *>(map));
		}
		node->SetMtl(mtl);
		// The wind tree asked for as well gives way to the material's program.
		CSceneExporter::writeAppDataInt(node, AppDataVertexProgram, 1);

		std::unique_ptr<CMeshBaseBuildData> base;
		const auto mesh = build(node, base);
		const auto *program = dynamic_cast<const CMeshVPPerPixelLight *>(mesh->VertexProgram.getPtr());
		EXPECT_EQ(mesh->VertexProgram.getPtr() != nullptr, c.program) << c.shaderType;
		const bool tangents = (mesh->FormatFlags & (CVertexBuffer::TexCoord0Flag << 1)) != 0;
		EXPECT_EQ(tangents, c.program) << c.shaderType;
		if (!program)
			continue;
		EXPECT_EQ(program->_SpecularLighting, c.specular) << c.shaderType;
		// U grows along x: every corner's tangent points that way.
		for (const CBuildCorner &corner : mesh->Faces[0].Corners)
		{
			EXPECT_GT(corner.TexCoords[1].U, 0.f);
			EXPECT_NEAR(corner.TexCoords[1].V, 0.f, 1e-6f);
			EXPECT_NEAR(corner.TexCoords[1].W, 0.f, 1e-6f);
		}
	}
}

TEST_F(MeshBuildTest, APlainMeshShapeStreamsAndReadsBack)
{
	register3dStreamableClasses();
	INode *node = addBox("box");
	std::unique_ptr<IShape> shape(exporter->makeShape(node, 0, nullptr, true));
	ASSERT_NE(dynamic_cast<CMesh *>(shape.get()), nullptr);
	EXPECT_EQ(shape->getMaxDistance(), 1000.f);

	CMemStream out;
	CShapeStream writer(shape.get());
	writer.serialize(out);
	CMemStream in(true);
	in.fill(out.getBuffer(), out.getLength());
	CShapeStream reader;
	reader.serialize(in);
	std::unique_ptr<IShape> back(reader.getShape());
	auto *mesh = dynamic_cast<CMesh *>(back.get());
	ASSERT_NE(mesh, nullptr);
	// Six sides of four corners each: corners of one side share a vertex, sides share none.
	EXPECT_EQ(mesh->getGeomVertexBuffer().getNumVertices(), 24u);
	EXPECT_EQ(mesh->getNbMaterial(), 1u);
	EXPECT_EQ(back->getMaxDistance(), 1000.f);
}

TEST_F(MeshBuildTest, TheSkinIsPutBackAsTheUserLeftIt)
{
	for (const bool enabled : {false, true})
	{
		INode *node = addBox("skinned");
		auto *skin = makeHostObject<Modifier>("Skin");
		AddModifierToNode(node, skin);
		skin->SetEnabled(enabled);
		// Bound to the node, with no bone for any point yet.
		static_cast<SkinBinding *>(skin)->context(node, true);
		const TBoneIndexMap bones;
		std::unique_ptr<IShape> shape(exporter->makeShape(node, 0, &bones, true));
		EXPECT_EQ(skin->IsEnabled() != FALSE, enabled);
	}
}

TEST_F(MeshBuildTest, RadialNormalsPointAwayFromTheirPivot)
{
	const Point3 uvs[3] = {};
	INode *pivot = addBox("pivot");
	pivot->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, 4.f)));
	// Radial group k is smoothing group 29 + k, counted from 1: bit 28 + k.
	INode *node = nullptr;
	for (const uint32 k : {0u, 1u, 3u})
	{
		node = addTriangle("leaves", uvs, 1u << (28 + k));
		Matrix3 world;
		world.SetTranslate(Point3(0.f, 0.f, 5.f));
		node->SetNodeTM(0, world);
		CSceneExporter::writeAppDataString(node, AppDataRadialNormals + k, "pivot");

		std::unique_ptr<CMeshBaseBuildData> base;
		const auto mesh = build(node, base);
		// In the node's space the pivot is at (0, 0, -1).
		const CVector vertices[3] = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0)};
		for (int c = 0; c < 3; ++c)
		{
			const CVector expected = (vertices[c] - CVector(0, 0, -1)).normalized();
			EXPECT_NEAR((mesh->Faces[0].Corners[c].Normal - expected).norm(), 0.f, 1e-5f) << c << " " << k;
		}
	}
	// A pivot name that finds no node is reported, and the normal is taken from the origin.
	std::unique_ptr<CMeshBaseBuildData> base;
	CSceneExporter::writeAppDataString(node, AppDataRadialNormals + 3, "nobody");
	const auto lost = build(node, base);
	EXPECT_NEAR((lost->Faces[0].Corners[1].Normal - CVector(1, 0, 0)).norm(), 0.f, 1e-5f);
}

TEST_F(MeshBuildTest, BlendShapeNamesFollowTheMorpherChannelsThatHaveTargets)
{
	INode *node = addBox("face");
	INode *smile = addBox("smile");
	INode *frown = addBox("frown");
	auto *morpher = new MorpherMod;
	AddModifierToNode(node, morpher);
	morpher->SetTarget(4, frown);
	morpher->SetTarget(1, smile);
	// The last of the hundred channels counts too.
	morpher->SetTarget(99, addBox("blink"));
	std::unique_ptr<CMeshBaseBuildData> base;
	build(node, base);
	EXPECT_EQ(base->MorphNames, (std::vector<std::string>{"smile", "frown", "blink"}));
	EXPECT_EQ(base->DefaultMorphFactors, (std::vector<float>{0.f, 0.f, 0.f}));
}

TEST_F(MeshBuildTest, NormalsFollowAStretchedMeshByTheInverseTranspose)
{
	// The triangle (1, 0, 0), (0, 1, 0), (0, 0, 1) faces (1, 1, 1). Stretched twice along x by the object offset
	// its edges are (-2, 1, 0) and (-2, 0, 1), whose cross product (1, 2, 2) is the new normal: the stretched normal
	// (2, 1, 1) would be wrong.
	const Point3 corners[3] = {Point3(1.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f), Point3(0.f, 0.f, 1.f)};
	const Point3 uvs[3] = {};
	INode *node = addTriangleAt("slope", corners, uvs, 0);
	node->SetObjOffsetScale(ScaleValue(Point3(2.f, 1.f, 1.f)));
	std::unique_ptr<CMeshBaseBuildData> base;
	const auto mesh = build(node, base);
	EXPECT_LT((mesh->Vertices[0] - CVector(2, 0, 0)).norm(), 1e-5f);
	for (const CBuildCorner &corner : mesh->Faces[0].Corners)
		EXPECT_LT((corner.Normal - CVector(1.f / 3, 2.f / 3, 2.f / 3)).norm(), 1e-5f);
}

TEST_F(MeshBuildTest, ShadowsAndLocalAttenuationComeFromTheNode)
{
	// Local attenuation is asked with 1, and never for a per-pixel lit material (type 7).
	const struct
	{
		bool cast, receive;
		int attenuation, shaderType;
		bool local;
	} cases[] = {{true, false, 1, 1, true}, {false, true, 1, 7, false}, {true, true, 2, 1, false}};
	for (const auto &c : cases)
	{
		const int row = int(&c - cases);
		INode *node = addBox("lamp");
		node->SetCastShadows(c.cast);
		node->SetRcvShadows(c.receive);
		CSceneExporter::writeAppDataInt(node, AppDataVertexLightAttenuation, c.attenuation);
		auto *mtl = makeHostObject<Mtl>("KivMaterial");
		setParam(mtl, "iShaderType", c.shaderType);
		node->SetMtl(mtl);
		std::unique_ptr<CMeshBaseBuildData> base;
		build(node, base);
		EXPECT_EQ(base->CastShadows, c.cast) << row;
		EXPECT_EQ(base->ReceiveShadows, c.receive) << row;
		EXPECT_EQ(base->UseLocalAttenuation, c.local) << row;
	}
}

TEST_F(MeshBuildTest, AFailedSkinIsReportedWithTheNodesNameAndBuildsUnskinned)
{
	// A skin of no points does not match the box's eight vertices; one whose first point has no bone leaves a
	// vertex unassigned.
	const struct
	{
		bool bindLast;
		const char *reason;
	} cases[] = {{false, "The skin doesn't use the same skeleton."},
	             {true, "Some vertices of the skin are not assigned."}};
	for (const auto &c : cases)
	{
		INode *node = addBox("body");
		auto *skin = new SkinMod;
		AddModifierToNode(node, skin);
		skin->context(node, true);
		if (c.bindLast)
		{
			Tab<INode *> bone;
			bone.SetCount(1);
			bone[0] = addBox("bone");
			Tab<float> weight;
			weight.SetCount(1);
			weight[0] = 1.f;
			skin->AddWeights(node, 7, bone, weight);
		}
		const TBoneIndexMap bones;
		CMeshBuildData mesh;
		testing::internal::CaptureStdout();
		buildWith(mesh, node, &bones, CMatrix(), CMatrix());
		const std::string printed = testing::internal::GetCapturedStdout();
		EXPECT_NE(printed.find(std::string("message box \"Kiv export\" (warning): body skin: ") + c.reason + " [OK]\n"),
		          std::string::npos)
		    << printed;
		EXPECT_EQ(mesh.FormatFlags, uint32(CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag)) << c.reason;
		ip->DeleteNode(node);
	}
}

TEST_F(MeshBuildTest, TheMeshBoxIsTheBoxOfTheVerticesWhereTheObjectIs)
{
	// The box runs from -2 to 2 in x, -1 to 1 in y, 0 to 6 in z; offset by 1 in x, turned a quarter about z (x goes to
	// y, y to -x) and moved to (10, 20, 30): x from 9 to 11, y from 19 to 23, z from 30 to 36.
	INode *node = addPlacedBox("crate", 1.5707964f);
	CAxisBox box;
	ASSERT_TRUE(CSceneExporter::getNodeMeshBox(node, box, 0));
	EXPECT_LT((box.getMin() - CVector(9, 19, 30)).norm(), 1e-4f);
	EXPECT_LT((box.getMax() - CVector(11, 23, 36)).norm(), 1e-4f);
	EXPECT_FALSE(CSceneExporter::getNodeMeshBox(ip->CreateObjectNode(nullptr), box, 0));
}

TEST_F(MeshBuildTest, AFaceInTwoRadialGroupsSumsTheDirectionsFromBothPivots)
{
	// The node stands at (0, 0, 5): pivot "up" is at (0, 0, -1) in its space, "side" at (-1, 0, 0) and "inside"
	// on its first vertex.
	addBox("up")->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, 4.f)));
	addBox("side")->SetNodeTM(0, TransMatrix(Point3(-1.f, 0.f, 5.f)));
	addBox("inside")->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, 5.f)));
	const Point3 uvs[3] = {};
	const float h = std::sqrt(0.5f);
	const struct
	{
		DWORD groups;
		CVector normals[3];
	} cases[] = {
	    // (0, 0, 1) + (1, 0, 0); (1, 0, 1) / sqrt 2 + (1, 0, 0); (0, 1, 1) / sqrt 2 + (1, 1, 0) / sqrt 2.
	    {(1u << 28) | (1u << 29), {CVector(h, 0, h), CVector(h + 1, 0, h).normalized(), CVector(1, 2, 1).normalized()}},
	    // A vertex on its pivot has no direction: its normal is null.
	    {1u << 30, {CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0)}},
	};
	for (const auto &c : cases)
	{
		INode *node = addTriangle("leaves", uvs, c.groups);
		node->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, 5.f)));
		CSceneExporter::writeAppDataString(node, AppDataRadialNormals + 0, "up");
		CSceneExporter::writeAppDataString(node, AppDataRadialNormals + 1, "side");
		CSceneExporter::writeAppDataString(node, AppDataRadialNormals + 2, "inside");
		std::unique_ptr<CMeshBaseBuildData> base;
		const auto mesh = build(node, base);
		for (int k = 0; k < 3; ++k)
			EXPECT_LT((mesh->Faces[0].Corners[k].Normal - c.normals[k]).norm(), 1e-5f) << c.groups << " " << k;
	}
}

TEST_F(MeshBuildTest, ThePostMatrixAppliesBeforeThePreMatrix)
{
	// post doubles, pre moves 10 along x: the corner (1, 0, 0) lands on 2 + 10, not on (1 + 10) x 2. The normal
	// (0, 0, 1) stays.
	const Point3 uvs[3] = {};
	INode *node = addTriangle("slot", uvs);
	CMatrix pre, post;
	pre.translate(CVector(10.f, 0.f, 0.f));
	post.scaleUniform(2.f);
	CMeshBuildData mesh;
	buildWith(mesh, node, nullptr, pre, post);
	const CVector expected[3] = {CVector(10, 0, 0), CVector(12, 0, 0), CVector(10, 2, 0)};
	for (int v = 0; v < 3; ++v)
		EXPECT_LT((mesh.Vertices[size_t(v)] - expected[v]).norm(), 1e-5f) << v;
	EXPECT_LT((mesh.Faces[0].Corners[0].Normal - CVector(0, 0, 1)).norm(), 1e-5f);
}

TEST_F(MeshBuildTest, ACornerTakesTheFirstRenderNormalThatSharesASmoothingGroup)
{
	// The triangle faces (0, 0, 1); its first vertex is given render normals by hand.
	const Point3 a(1.f, 0.f, 0.f), b(0.f, 1.f, 0.f), face(0.f, 0.f, 1.f);
	const struct
	{
		DWORD faceGroups, flags;
		std::vector<std::pair<Point3, DWORD>> normals;
		Point3 expected;
	} cases[] = {
	    {3, 2, {{a, 2}, {b, 1}}, a}, {3, 2, {{a, 4}, {b, 1}}, b},        {3, 2, {{a, 4}, {b, 8}}, face},
	    {3, 1, {{a, 4}}, a},         {3, SPECIFIED_NORMAL, {{b, 0}}, b}, {3, 0, {}, face},
	    {0, 1, {{a, 1}}, face},
	};
	for (const auto &c : cases)
	{
		const int row = int(&c - cases);
		const Point3 uvs[3] = {};
		Mesh mesh = hostMesh(addTriangle("tri", uvs, c.faceGroups));
		mesh.buildRenderNormals();
		RVertex &rv = mesh.getRVert(0);
		rv.rFlags = c.flags;
		rv.ern.clear();
		if (c.normals.size() == 1)
			rv.rn.setNormal(c.normals[0].first);
		else
			for (const auto &[n, groups] : c.normals)
			{
				RNormal &added = rv.ern.emplace_back();
				added.setNormal(n);
				added.setSmGroup(groups);
			}
		const Point3 n = CSceneExporter::getCornerNormal(0, 0, mesh);
		EXPECT_EQ(CVector(n.x, n.y, n.z), CVector(c.expected.x, c.expected.y, c.expected.z)) << row;
	}
}

TEST_F(MeshBuildTest, FacesOfALaterSlotTakeTheirMaterialsAfterTheEarlierOnes)
{
	// One material of an earlier slot comes first. Face 0 (id 0) takes the lit grey paint, material 1; face 1
	// (id 3, modulo 2) the unlit mapped material, material 2, with the coordinates of channel 1 as (u, 1 - v).
	TriObject *tri = CreateNewTriObject();
	Mesh &host = tri->GetMesh();
	host.setNumVerts(4);
	for (int i = 0; i < 4; ++i)
		host.setVert(i, Point3(float(i & 1), float(i >> 1), 0.f));
	host.setNumFaces(2);
	host.faces[0].setVerts(0, 1, 2);
	host.faces[1].setVerts(1, 3, 2);
	host.faces[1].setMatID(3);
	host.setMapSupport(1);
	for (int i = 0; i < 4; ++i)
		host.setMapVert(1, i, Point3(float(i & 1), float(i >> 1), 0.f));
	INode *node = ip->CreateObjectNode(tri);
	StdMat2 *paint = NewDefaultStdMat();
	paint->SetDiffuse(Color(128.f / 255.f, 128.f / 255.f, 128.f / 255.f), 0);
	auto *decal = makeHostObject<Mtl>("KivMaterial");
	setParam(decal, "bUnlighted", 1);
	setParam(decal, "bEnableSlot_1", 1);
	BitmapTex *map = NewDefaultBitmapTex();
	map->SetMapName("decal.tga");
	setParam(decal, "tTexture_1", static_cast<Texmap *>(map));
	auto *multi = new MultiMtl;
	multi->SetNumSubMtls(2);
	multi->SetSubMtl(0, paint);
	multi->SetSubMtl(1, decal);
	node->SetMtl(multi);

	CMeshBaseBuildData earlier;
	earlier.Materials.resize(1);
	CMeshBuildData mesh;
	buildWith(mesh, node, nullptr, CMatrix(), CMatrix(), std::move(earlier));
	EXPECT_EQ(mesh.FormatFlags,
	          uint32(CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag));
	ASSERT_EQ(mesh.Faces.size(), 2u);
	EXPECT_EQ(mesh.Faces[0].MaterialId, 1);
	EXPECT_EQ(mesh.Faces[1].MaterialId, 2);
	const CVector uvs[2][3] = {{CVector(0, 0, 0), CVector(0, 0, 0), CVector(0, 0, 0)},
	                           {CVector(1, 1, 0), CVector(1, 0, 0), CVector(0, 0, 0)}};
	const CRGBA colors[2] = {CRGBA(127, 127, 127, 254), CRGBA(255, 255, 255, 255)};
	for (int f = 0; f < 2; ++f)
		for (int c = 0; c < 3; ++c)
		{
			const CBuildCorner &corner = mesh.Faces[size_t(f)].Corners[c];
			EXPECT_EQ(CVector(corner.TexCoords[0].U, corner.TexCoords[0].V, corner.TexCoords[0].W), uvs[f][c])
			    << f << " " << c;
			EXPECT_EQ(corner.Color, colors[f]) << f << " " << c;
		}
}
