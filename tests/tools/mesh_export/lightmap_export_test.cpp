// The lightmap calculation from a host scene to the written images: the shadow lands where the geometry puts it,
// light groups make their own images and map entries, and unusable settings or folders fail visibly.
#include "export_fixture.h"

#include "tools/3d/plugin_max/mesh_export/light_info.h"
#include "tools/3d/plugin_max/mesh_export/progress.h"

#include "kiv/3d/material/material.h"
#include "kiv/3d/material/texture_file.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/misc/bitmap.h"
#include "kiv/misc/file_stream.h"
#include "platform/max/light.h"
#include "platform/max/matrix3.h"
#include "platform/max/mtl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

constexpr float FloorHalf = 5.f;

/// A floor of FloorHalf around the origin at z = 0, two triangles, lightmap coordinates spanning [0, 1] once.
void makeFloor(CMeshBuildData &mesh, CMeshBaseBuildData &base)
{
	mesh.Vertices = {
	    {-FloorHalf, -FloorHalf, 0}, {FloorHalf, -FloorHalf, 0}, {FloorHalf, FloorHalf, 0}, {-FloorHalf, FloorHalf, 0}};
	const uint32 triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
	for (const auto &t : triangles)
	{
		CBuildFace face;
		for (int c = 0; c < 3; ++c)
		{
			CBuildCorner &corner = face.Corners[c];
			corner.VertexIndex = t[c];
			corner.Normal = CVector(0, 0, 1);
			corner.TexCoords[1].U = (mesh.Vertices[t[c]].x + FloorHalf) / (2 * FloorHalf);
			corner.TexCoords[1].V = (mesh.Vertices[t[c]].y + FloorHalf) / (2 * FloorHalf);
		}
		mesh.Faces.push_back(face);
	}
	CMaterial material;
	material.setShaderType(CMaterial::LightMap);
	material.setDiffuse(CRGBA(255, 255, 255, 255));
	base.Materials = {material};
	base.ReceiveShadows = true;
}

/// The floor's exported lightmap coordinates at a floor point, by its triangle's barycentric weights.
bool floorCoordinates(const CMeshBuildData &mesh, float x, float y, float &u, float &v)
{
	for (const CBuildFace &face : mesh.Faces)
	{
		const CVector &a = mesh.Vertices[face.Corners[0].VertexIndex];
		const CVector &b = mesh.Vertices[face.Corners[1].VertexIndex];
		const CVector &c = mesh.Vertices[face.Corners[2].VertexIndex];
		const float det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
		const float wb = ((x - a.x) * (c.y - a.y) - (c.x - a.x) * (y - a.y)) / det;
		const float wc = ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / det;
		const float wa = 1.f - wb - wc;
		if (wa < -1e-4f || wb < -1e-4f || wc < -1e-4f)
			continue;
		u = wa * face.Corners[0].TexCoords[1].U + wb * face.Corners[1].TexCoords[1].U +
		    wc * face.Corners[2].TexCoords[1].U;
		v = wa * face.Corners[0].TexCoords[1].V + wb * face.Corners[1].TexCoords[1].V +
		    wc * face.Corners[2].TexCoords[1].V;
		return true;
	}
	return false;
}

/// Bilinear filtering as the renderer does it: texel centres at (i + 0.5) / size, clamped at the borders.
CRGBAFloat sampleBilinear(const CBitmap &image, float u, float v)
{
	const sint32 w = sint32(image.getWidth()), h = sint32(image.getHeight());
	const float x = u * float(w) - 0.5f, y = v * float(h) - 0.5f;
	const sint32 x0 = sint32(std::floor(x)), y0 = sint32(std::floor(y));
	const float fx = x - float(x0), fy = y - float(y0);
	CRGBAFloat out(0, 0, 0, 0);
	for (int k = 0; k < 4; ++k)
	{
		const sint32 xi = std::clamp(x0 + (k & 1), 0, w - 1), yi = std::clamp(y0 + (k >> 1), 0, h - 1);
		const float weight = ((k & 1) ? fx : 1.f - fx) * ((k >> 1) ? fy : 1.f - fy);
		const CRGBA texel = image.getPixelColor(xi, yi);
		out += CRGBAFloat(float(texel.R), float(texel.G), float(texel.B), float(texel.A)) * weight;
	}
	return out;
}

class LightmapExportTest : public ExportTest
{
protected:
	void SetUp() override
	{
		ExportTest::SetUp();
		dir = std::filesystem::current_path() / "lightmaps";
		std::filesystem::remove_all(dir);
		std::filesystem::create_directories(dir);
		options.ExportLighting = true;
		options.Shadow = true;
		options.LumelSize = 0.25f;
		options.LightmapDir = dir.string();
		ip->SetAmbient(0, Color(0.1f, 0.1f, 0.1f));
		// The images are named after the scene file.
		ASSERT_EQ(ip->SaveToFile((std::filesystem::current_path() / "Room.max").string().c_str()), 1);
	}

	void remakeExporter()
	{
		exporter = std::make_unique<CSceneExporter>(false, false, false, ip, "Kiv Export", &options);
	}

	INode *addLight(int type, const CVector &at, const char *group = nullptr)
	{
		GenLight *light = NewDefaultLight(type);
		light->SetUseAtten(TRUE);
		light->SetAtten(0, 2, 20.f);
		light->SetAtten(0, 3, 30.f);
		light->SetShadow(1);
		INode *node = ip->CreateObjectNode(light);
		Matrix3 tm;
		tm.SetTrans(Point3(at.x, at.y, at.z));
		node->SetNodeTM(0, tm);
		if (group)
			CSceneExporter::writeAppDataString(node, AppDataLightGroupName, group);
		return node;
	}

	/// The node whose lightmaps are computed; it casts no shadow of its own, the floor build stands for it.
	INode *litNode(const char *name = "Floor")
	{
		INode *node = addBox(name, 0.1f, 0.1f, 0.1f);
		node->SetCastShadows(FALSE);
		return node;
	}

	CBitmap readImage(const std::string &name)
	{
		CBitmap image;
		CIFile file;
		EXPECT_TRUE(file.open((dir / name).string())) << name;
		image.loadImage(file);
		return image;
	}

	std::filesystem::path dir;
	ExportOptions options;
};

TEST_F(LightmapExportTest, TheBoxShadowFallsWhereTheRaysMeetItAndTheMapHasNoBlackSeams)
{
	addBox("Box", 2.f, 2.f, 2.f); // x and y in [-1, 1], z in [0, 2]
	addLight(OMNI_LIGHT, CVector(4.f, 0.f, 4.f));
	INode *node = litNode();
	remakeExporter();

	CMeshBuildData mesh;
	CMeshBaseBuildData base;
	makeFloor(mesh, base);
	ASSERT_TRUE(exporter->computeLightmaps(mesh, base, node, 0, 0));
	ASSERT_EQ(base.Materials[0].getLightMaps().size(), 1u);
	EXPECT_EQ(base.Materials[0].getLightMaps()[0].Texture->getWidth(0) > 0, true);
	EXPECT_FALSE(base.Materials[0].isLighted());
	EXPECT_NE(mesh.FormatFlags & 8u, 0u);

	const CBitmap image = readImage("room_floor_0.tga");
	// The box's top corners (1, +-1, 2) and (-1, +-1, 2) throw their shadows to (-2, +-2, 0) and (-6, +-2, 0): beyond
	// the box the shadow spans |y| < 2 up to the floor's far edge.
	const struct
	{
		float x, y;
		bool shadowed;
	} points[] = {{-1.6f, 0.f, true}, {-3.f, 1.f, true}, {-4.5f, 0.f, true}, {-3.f, 1.8f, true},  {-3.f, 2.3f, false},
	              {-3.f, 3.f, false}, {3.f, 3.f, false}, {1.5f, 0.f, false}, {4.5f, -4.5f, false}};
	for (const auto &p : points)
	{
		float u = 0, v = 0;
		ASSERT_TRUE(floorCoordinates(mesh, p.x, p.y, u, v));
		const CRGBAFloat c = sampleBilinear(image, u, v);
		if (p.shadowed)
			EXPECT_LT(c.R, 60.f) << p.x << " " << p.y;
		else
			EXPECT_GT(c.R, 100.f) << p.x << " " << p.y;
		EXPECT_GT(c.A, 250.f) << "the sample reads uncovered lumels at " << p.x << " " << p.y;
	}
	// No black seam: along the diagonal where the two triangles meet and along the floor's edges every sample reads
	// covered lumels only, and the edges outside the shadow are lit.
	for (float t = -4.95f; t <= 4.95f; t += 0.1f)
	{
		const float edges[][2] = {{t, t}, {t, 4.95f}, {4.95f, t}, {t, -4.95f}};
		for (const auto &e : edges)
		{
			float u = 0, v = 0;
			ASSERT_TRUE(floorCoordinates(mesh, e[0], e[1], u, v));
			const CRGBAFloat c = sampleBilinear(image, u, v);
			EXPECT_GT(c.A, 250.f) << e[0] << " " << e[1];
			if (std::fabs(e[1]) > 4.f || e[0] > 1.2f)
			{
				EXPECT_GT(c.R, 60.f) << e[0] << " " << e[1];
			}
		}
	}
	EXPECT_EQ(lightmapOrigin(), CVector(0.f, 0.f, 0.f));
}

/// Writes a one-row 32-bit Targa image of the colours, from left to right, and answers its path.
std::string writeStrip(const std::filesystem::path &path, const std::vector<CRGBA> &colours)
{
	CBitmap image;
	image.resizeBuffer(uint32(colours.size()), 1, CBitmap::RGBA);
	for (uint32 x = 0; x < colours.size(); ++x)
		std::memcpy(&image.getPixels(0)[x * 4], &colours[x], 4);
	COFile file;
	EXPECT_TRUE(file.open(path.string()));
	image.writeTga(file, 32);
	file.close();
	return path.string();
}

/// The floor's lightmap at a floor point.
CRGBAFloat floorLight(const CMeshBuildData &mesh, const CBitmap &image, float x, float y)
{
	float u = 0, v = 0;
	EXPECT_TRUE(floorCoordinates(mesh, x, y, u, v)) << x << " " << y;
	return sampleBilinear(image, u, v);
}

// A spot's projector colours the light it throws: straight down from 6 above the floor, through a picture that is
// red on its left half and blue on its right, the floor is red left of the spot and blue right of it.
TEST_F(LightmapExportTest, AProjectorColoursTheLightOfItsSpot)
{
	INode *spotNode = addLight(FSPOT_LIGHT, CVector(0.f, 0.f, 6.f));
	auto *spot = static_cast<GenLight *>(spotNode->GetObjectRef());
	spot->SetHotspot(0, 60.f);
	spot->SetFallsize(0, 70.f);
	BitmapTex *picture = NewDefaultBitmapTex();
	picture->SetMapName(
	    writeStrip(std::filesystem::current_path() / "slide.tga",
	               {CRGBA(255, 0, 0, 255), CRGBA(255, 0, 0, 255), CRGBA(0, 0, 255, 255), CRGBA(0, 0, 255, 255)})
	        .c_str());
	spot->SetProjector(TRUE);
	spot->SetProjMap(picture);
	INode *node = litNode();
	remakeExporter();
	CMeshBuildData mesh;
	CMeshBaseBuildData base;
	makeFloor(mesh, base);
	ASSERT_TRUE(exporter->computeLightmaps(mesh, base, node, 0, 0));
	const CBitmap image = readImage("room_floor_0.tga");
	const CRGBAFloat left = floorLight(mesh, image, -2.f, 0.f), right = floorLight(mesh, image, 2.f, 0.f);
	EXPECT_GT(left.R, 100.f);
	EXPECT_LT(left.B, 40.f);
	EXPECT_GT(right.B, 100.f);
	EXPECT_LT(right.R, 40.f);
	EXPECT_LT(left.G + right.G, 60.f) << "no green in the picture";
}

// A caster whose texture has a hole lets the light through it: under a plate that the lamp above lights, the
// floor below the plate's transparent middle is lit, and below its opaque rim in shadow.
TEST_F(LightmapExportTest, LightPassesThroughAHoleInACastersTexture)
{
	INode *plate = addBox("Plate", 4.f, 4.f, 0.1f); // x and y in [-2, 2], z in [0, 0.1]
	Matrix3 raised;
	raised.SetTrans(Point3(0.f, 0.f, 2.f));
	plate->SetNodeTM(0, raised);
	auto *mtl = makeHostObject<Mtl>("KivMaterial");
	setParam(mtl, "bAlphaTest", 1);
	setParam(mtl, "bEnableSlot_1", 1);
	// Opaque but for the two middle texels of eight: a hole across the plate's middle quarter, whichever way a face
	// runs its coordinates.
	std::vector<CRGBA> texels(8, CRGBA(255, 255, 255, 255));
	texels[3].A = texels[4].A = 0;
	BitmapTex *map = NewDefaultBitmapTex();
	map->SetMapName(writeStrip(std::filesystem::current_path() / "hole.tga", texels).c_str());
	setParam(mtl, "tTexture_1", static_cast<Texmap *>(map));
	plate->SetMtl(mtl);
	addLight(OMNI_LIGHT, CVector(0.f, 0.f, 8.f));
	INode *node = litNode();
	remakeExporter();
	CMeshBuildData mesh;
	CMeshBaseBuildData base;
	makeFloor(mesh, base);
	ASSERT_TRUE(exporter->computeLightmaps(mesh, base, node, 0, 0));
	const CBitmap image = readImage("room_floor_0.tga");
	// From (x, 0) the ray to the lamp crosses the plate at x * 5.9 / 8: the middle for x = 0, the rim for x = 2,
	// and past the plate for x = 4.
	EXPECT_GT(floorLight(mesh, image, 0.f, 0.f).R, 100.f) << "through the hole";
	EXPECT_LT(floorLight(mesh, image, 2.f, 0.f).R, 60.f) << "under the rim";
	EXPECT_GT(floorLight(mesh, image, 4.f, 0.f).R, 60.f) << "beside the plate";
}

// A light under the floor lights none of it: its layer gets no image and no number, and the layer after it takes
// the next number.
TEST_F(LightmapExportTest, TwoLitGroupsGiveTwoImagesAndTwoMapEntriesAndADarkGroupNone)
{
	addLight(OMNI_LIGHT, CVector(4.f, 0.f, 4.f));
	addLight(OMNI_LIGHT, CVector(0.f, 0.f, -4.f), "Cellar");
	addLight(OMNI_LIGHT, CVector(-4.f, 0.f, 4.f), "Street");
	INode *node = litNode("My Box");
	remakeExporter();
	CMeshBuildData mesh;
	CMeshBaseBuildData base;
	makeFloor(mesh, base);
	ASSERT_TRUE(exporter->computeLightmaps(mesh, base, node, 0, 0));
	EXPECT_TRUE(std::filesystem::exists(dir / "room_my_box_0.tga"));
	EXPECT_TRUE(std::filesystem::exists(dir / "room_my_box_1.tga"));
	EXPECT_FALSE(std::filesystem::exists(dir / "room_my_box_2.tga"));
	ASSERT_EQ(base.LightmapUses.size(), 2u);
	EXPECT_EQ(base.LightmapUses["GlobalLight"], (std::list<CLightmapSlot>{{0, 0}}));
	EXPECT_EQ(base.LightmapUses["Street"], (std::list<CLightmapSlot>{{0, 1}}));
	EXPECT_EQ(base.Materials[0].getLightMaps().size(), 2u);

	// Each image is named without its folder, sent in format 5, filtered (1, 3) and never reduced; showing the
	// lumels turns filtering off.
	for (const bool showLumel : {false, true})
	{
		options.ShowLumel = showLumel;
		remakeExporter();
		makeFloor(mesh, base);
		ASSERT_TRUE(exporter->computeLightmaps(mesh, base, node, 0, 0));
		const auto *texture = dynamic_cast<const CTextureFile *>(base.Materials[0].getLightMap(1));
		ASSERT_NE(texture, nullptr);
		EXPECT_EQ(texture->getFileName(), "room_my_box_1.tga");
		EXPECT_EQ(texture->getTransferFormat(), 5);
		EXPECT_EQ(texture->getMagFilter(), showLumel ? 0 : 1);
		EXPECT_EQ(texture->getMinFilter(), showLumel ? 0 : 3);
		EXPECT_FALSE(texture->allowsSizeReduction());
	}
}

/// The progress lines as last set.
class CRecordedProgress : public IProgress
{
public:
	void setLine(unsigned index, const std::string &text) override { Lines[index] = text; }
	void update() override {}
	std::map<unsigned, std::string> Lines;
};

// The node's lumel size multiplier scales its own calculation only, the settings line tells what was used, writing
// the first image removes the older numbered images of the mesh, and only the mesh's own lightmap materials are
// switched to unlit white.
TEST_F(LightmapExportTest, ANodesSettingsShapeItsOwnCalculationOnly)
{
	addLight(OMNI_LIGHT, CVector(4.f, 0.f, 4.f));
	INode *doubled = litNode("Floor");
	CSceneExporter::writeAppDataString(doubled, AppDataLumelSizeMul, "2");
	INode *plain = litNode("Other");
	CRecordedProgress progress;
	options.Shadow = false;
	options.OverSampling = 4;
	options.Progress = &progress;
	remakeExporter();
	for (const char *stale : {"room_floor_9.tga", "room_floor_255.tga", "room_floor_256.tga"})
		std::fclose(std::fopen((dir / stale).string().c_str(), "wb"));

	CMeshBuildData mesh;
	CMeshBaseBuildData base;
	makeFloor(mesh, base);
	// Material 0 belongs to another mesh of the same build.
	base.Materials.push_back(base.Materials[0]);
	const CMaterial before = base.Materials[0];
	ASSERT_TRUE(exporter->computeLightmaps(mesh, base, doubled, 0, 1));
	EXPECT_EQ(progress.Lines[1], "LumelSize = 0.5,Shadow Off,OverSampling = 16");
	// Ten units of 0.5 with a lumel of margin on each side go into 32 lumels.
	EXPECT_EQ(readImage("room_floor_0.tga").getWidth(), 32u);
	EXPECT_FALSE(std::filesystem::exists(dir / "room_floor_9.tga"));
	EXPECT_FALSE(std::filesystem::exists(dir / "room_floor_255.tga"));
	EXPECT_TRUE(std::filesystem::exists(dir / "room_floor_256.tga"));

	EXPECT_EQ(base.Materials[0].getFlags(), before.getFlags());
	EXPECT_EQ(base.Materials[0].getDiffuse(), before.getDiffuse());
	EXPECT_TRUE(base.Materials[0].getLightMaps().empty());
	const CMaterial &lit = base.Materials[1];
	EXPECT_FALSE(lit.getFlags() & IDRV_MAT_LIT);
	EXPECT_EQ(lit.getDiffuse(), CRGBA(0, 0, 0, 255));
	EXPECT_EQ(lit.getColor(), CRGBA(255, 255, 255, 255));
	EXPECT_EQ(lit.getLightMaps().size(), 1u);

	CMeshBuildData otherMesh;
	CMeshBaseBuildData otherBase;
	makeFloor(otherMesh, otherBase);
	ASSERT_TRUE(exporter->computeLightmaps(otherMesh, otherBase, plain, 0, 0));
	EXPECT_EQ(progress.Lines[1], "LumelSize = 0.25,Shadow Off,OverSampling = 16");
	EXPECT_EQ(readImage("room_other_0.tga").getWidth(), 64u);
}

TEST_F(LightmapExportTest, UnusableSettingsFailBeforeAnythingChanges)
{
	addLight(OMNI_LIGHT, CVector(4.f, 0.f, 4.f));
	INode *node = litNode();
	const struct
	{
		float lumelSize;
		uint32 overSampling;
	} cases[] = {{0.f, 1}, {0.25f, uint32(-2)}};
	for (const auto &c : cases)
	{
		options.LumelSize = c.lumelSize;
		options.OverSampling = c.overSampling;
		remakeExporter();
		CMeshBuildData mesh;
		CMeshBaseBuildData base;
		makeFloor(mesh, base);
		const std::vector<CBuildFace> facesBefore = mesh.Faces;
		CListenerCapture listener;
		EXPECT_FALSE(exporter->computeLightmaps(mesh, base, node, 0, 0));
		EXPECT_TRUE(exporter->lightmapsFailed());
		EXPECT_NE(listener.text().find("Floor"), std::string::npos) << listener.text();
		EXPECT_EQ(mesh.Faces[0].Corners[1].TexCoords[1].U, facesBefore[0].Corners[1].TexCoords[1].U);
		EXPECT_TRUE(base.Materials[0].getLightMaps().empty());
		EXPECT_TRUE(std::filesystem::is_empty(dir));
	}
}

TEST_F(LightmapExportTest, AnImageThatCannotBeWrittenIsReportedAndFails)
{
	addLight(OMNI_LIGHT, CVector(4.f, 0.f, 4.f));
	INode *node = litNode();
	options.LightmapDir = (dir / "missing" / "deeper").string();
	remakeExporter();
	CMeshBuildData mesh;
	CMeshBaseBuildData base;
	makeFloor(mesh, base);
	CListenerCapture listener;
	EXPECT_FALSE(exporter->computeLightmaps(mesh, base, node, 0, 0));
	EXPECT_TRUE(exporter->lightmapsFailed());
	EXPECT_NE(listener.text().find("Can't write the file"), std::string::npos) << listener.text();
	// The texture is still configured and assigned.
	EXPECT_EQ(base.Materials[0].getLightMaps().size(), 1u);
	EXPECT_EQ(lightmapOrigin(), CVector(0.f, 0.f, 0.f));

	// The failure stays recorded for the export, but a later mesh whose images are written answers true.
	std::filesystem::create_directories(dir / "missing" / "deeper");
	makeFloor(mesh, base);
	EXPECT_TRUE(exporter->computeLightmaps(mesh, base, node, 0, 0));
	EXPECT_TRUE(exporter->lightmapsFailed());
	EXPECT_TRUE(std::filesystem::exists(dir / "missing" / "deeper" / "room_floor_0.tga"));
}

TEST_F(LightmapExportTest, SeparatorsInTheNodeNameStayInTheFileName)
{
	addLight(OMNI_LIGHT, CVector(4.f, 0.f, 4.f));
	INode *node = litNode("a/b\\c");
	remakeExporter();
	CMeshBuildData mesh;
	CMeshBaseBuildData base;
	makeFloor(mesh, base);
	ASSERT_TRUE(exporter->computeLightmaps(mesh, base, node, 0, 0));
	EXPECT_TRUE(std::filesystem::exists(dir / "room_a_b_c_0.tga"));
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

// Under the scene's ambient light alone the floor's one piece is uniform. Its 10 by 10 units at lumels of 0.25 scale
// the coordinates by 4 * sqrt (100 / 1) = 40 into a plane of 42 by 42 lumels from (-1, -1); the collapse sends
// u = 0 to -0.5 + 0.5 / 42 and u = 40 to -0.5 + 40.5 / 42 over 2 by 2 lumels, which first fit at (0, 0) of a
// 4 by 4 lightmap: after the move by (1, 1) and the division by 4, 0.51190476 / 4 and 1.46428571 / 4.
TEST_F(LightmapExportTest, AUniformPieceIsPackedAsFourLumelsThatItsCoordinatesAddress)
{
	INode *node = litNode();
	remakeExporter();
	CMeshBuildData mesh;
	CMeshBaseBuildData base;
	makeFloor(mesh, base);
	ASSERT_TRUE(exporter->computeLightmaps(mesh, base, node, 0, 0));
	const float low = 0.51190476f / 4, high = 1.46428571f / 4;
	for (const CBuildFace &face : mesh.Faces)
		for (const CBuildCorner &corner : face.Corners)
		{
			const CVector &p = mesh.Vertices[corner.VertexIndex];
			EXPECT_NEAR(corner.TexCoords[1].U, p.x < 0 ? low : high, 1e-6f) << p.x << " " << p.y;
			EXPECT_NEAR(corner.TexCoords[1].V, p.y < 0 ? low : high, 1e-6f) << p.x << " " << p.y;
		}
	const CBitmap image = readImage("room_floor_0.tga");
	ASSERT_EQ(image.getWidth(), 4u);
	ASSERT_EQ(image.getHeight(), 4u);
	for (uint32 y = 0; y < 4; ++y)
		for (uint32 x = 0; x < 4; ++x)
		{
			const CRGBA texel = image.getPixelColor(sint32(x), sint32(y));
			const bool placed = x < 2 && y < 2;
			EXPECT_EQ(texel.A, placed ? 255 : 0) << x << " " << y;
			// The ambient 0.1 is stored as 25 of 255.
			EXPECT_NEAR(texel.R, placed ? 25 : 0, 1) << x << " " << y;
		}
}

// A strip 10 by 0.01 mapped onto [0, 1] by [0, 0.001] at lumels of 0.005 scales by (1 / 0.005) * sqrt (0.1 / 0.001)
// = 2000: a piece 2003 lumels wide, wider than the largest lightmap. It is tried nowhere and left out, its faces
// keep their own place (u up to 2000 / 1024 in the full-size lightmap), and the listener is told.
TEST_F(LightmapExportTest, APieceWiderThanTheLargestLightmapKeepsItsPlaceAndIsReported)
{
	addLight(OMNI_LIGHT, CVector(0.f, 0.f, 4.f));
	INode *node = litNode();
	options.LumelSize = 0.005f;
	remakeExporter();
	CMeshBuildData mesh;
	CMeshBaseBuildData base;
	makeFloor(mesh, base);
	mesh.Vertices = {{-5, 0, 0}, {5, 0, 0}, {5, 0.01f, 0}, {-5, 0.01f, 0}};
	for (CBuildFace &face : mesh.Faces)
		for (CBuildCorner &corner : face.Corners)
		{
			corner.TexCoords[1].U = mesh.Vertices[corner.VertexIndex].x > 0 ? 1.f : 0.f;
			corner.TexCoords[1].V = mesh.Vertices[corner.VertexIndex].y > 0 ? 0.001f : 0.f;
		}
	CListenerCapture listener;
	ASSERT_TRUE(exporter->computeLightmaps(mesh, base, node, 0, 0));
	EXPECT_EQ(listener.text(), "Warning : a lightmap piece of Floor does not fit into 1024 by 1024 lumels\n");
	for (const CBuildFace &face : mesh.Faces)
		for (const CBuildCorner &corner : face.Corners)
		{
			const CVector &p = mesh.Vertices[corner.VertexIndex];
			EXPECT_NEAR(corner.TexCoords[1].U, p.x > 0 ? 2000.f / 1024 : 0.f, 1e-4f) << p.x << " " << p.y;
			EXPECT_NEAR(corner.TexCoords[1].V, p.y > 0 ? 2.f / 1024 : 0.f, 1e-6f) << p.x << " " << p.y;
		}
	const CBitmap image = readImage("room_floor_0.tga");
	EXPECT_EQ(image.getWidth(), 1024u);
	EXPECT_EQ(image.getHeight(), 1024u);
	EXPECT_EQ(image.getPixelColor(0, 0).A, 0);
}

TEST_F(LightmapExportTest, AMeshWithoutLightmappedFacesOrCoordinatesIsLeftAlone)
{
	INode *node = litNode();
	remakeExporter();
	CMeshBuildData mesh;
	CMeshBaseBuildData base;
	makeFloor(mesh, base);
	base.Materials[0].setShaderType(CMaterial::Normal);
	EXPECT_FALSE(exporter->computeLightmaps(mesh, base, node, 0, 0));

	makeFloor(mesh, base);
	mesh.Faces[0].Corners[0].TexCoords[1].U = 64.5f;
	EXPECT_FALSE(exporter->computeLightmaps(mesh, base, node, 0, 0));
	EXPECT_FALSE(exporter->lightmapsFailed());
	EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(LightmapExportTest, OldImagesNumberedUpToSevenAreDeletedAndNothingElse)
{
	INode *node = litNode("Wall");
	for (const char *name : {"Wall0.tga", "WALL3.TGA", "Wall7.tga", "Wall8.tga", "Other0.tga", "Wall0.png"})
		std::ofstream(dir / name) << "x";
	remakeExporter();
	exporter->removeOldLightmaps(node);
	std::vector<std::string> left;
	for (const auto &entry : std::filesystem::directory_iterator(dir))
		left.push_back(entry.path().filename().string());
	std::sort(left.begin(), left.end());
	EXPECT_EQ(left, (std::vector<std::string>{"Other0.tga", "Wall0.png", "Wall8.tga"}));
}

} // namespace
