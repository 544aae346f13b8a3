// Flares, wave makers and water surfaces.

#include "export_fixture.h"
#include "keyed_controllers.h"

#include "tests/collision/log_capture.h"

#include "kiv/3d/effect/flare_shape.h"
#include "kiv/3d/effect/water_shape.h"
#include "kiv/3d/material/texture_blend.h"
#include "kiv/3d/material/texture_file.h"
#include "platform/max/matrix3.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"

#include <memory>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

// Scene builders and typed export for the special shapes. A test sets the parameters on the host
// object or material first and exports afterwards, because the exporter reads them during that
// call. The setters' fatal checks only leave the setter itself, so a test carries on after a
// misspelt parameter name, with the failure recorded.
class SpecialShapeExport : public ExportTest
{
protected:
	// The class name is the one the host's class directory knows. An unknown name records a
	// failure and yields a null object.
	INode *addHelper(const char *className, const char *name, const Point3 &at)
	{
		INode *node = ip->CreateObjectNode(makeHostObject<Object>(className));
		node->SetName(name);
		node->SetNodeTM(0, TransMatrix(at));
		return node;
	}
	static BitmapTex *bitmap(const char *file)
	{
		BitmapTex *map = NewDefaultBitmapTex();
		map->SetMapName(file);
		return map;
	}
	/// The system's water material, with bitmaps in the slots given.
	static Mtl *waterMaterial(std::initializer_list<std::pair<int, const char *>> slots)
	{
		// Slot 1 feeds environment map 0 and slot 2 is blended into it; slot 3 feeds environment
		// map 1 and slot 4 is blended into that. Slot 5 is the bump map, slot 6 the displacement
		// map and slot 7 the colour map.
		auto *mtl = makeHostObject<Mtl>("KivMaterial");
		setParam(mtl, "bWater", 1);
		for (const auto &[slot, file] : slots)
		{
			const std::string k = std::to_string(slot);
			// Slots given here are enabled as well as filled, unlike those that some tests fill
			// later through the texture parameter alone.
			setParam(mtl, ("bEnableSlot_" + k).c_str(), 1);
			// Each slot gets its own bitmap object, even when two slots name the same file. The
			// cast makes the setter's value type a Texmap pointer rather than a BitmapTex pointer.
			setParam(mtl, ("tTexture_" + k).c_str(), static_cast<Texmap *>(bitmap(file)));
		}
		return mtl;
	}
	/// A square of side 2 in the xy plane with a fifth vertex inside it, mapped u = x / 2, v = y / 2 through texture
	/// vertices that are numbered the other way round from the geometric ones.
	INode *addPond(const char *name)
	{
		TriObject *tri = CreateNewTriObject();
		Mesh &mesh = tri->GetMesh();
		const Point3 points[] = {Point3(0, 0, 0), Point3(2, 0, 0), Point3(2, 2, 0), Point3(0, 2, 0), Point3(1, 1, 0)};
		mesh.setNumVerts(5);
		for (int v = 0; v < 5; ++v)
			mesh.setVert(v, points[v]);
		// Four triangles fan around the centre vertex 4, all counter-clockwise seen from +z. Each
		// outer edge belongs to one face and each inner edge to two, which is what sets the
		// outline apart from the inside.
		const int faces[4][3] = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
		mesh.setNumFaces(4);
		for (int f = 0; f < 4; ++f)
		{
			mesh.faces[f].setVerts(faces[f][0], faces[f][1], faces[f][2]);
			mesh.faces[f].setSmGroup(1);
		}
		mesh.setMapSupport(1);
		mesh.setNumMapVerts(1, 5);
		mesh.setNumMapFaces(1, 4);
		// Map vertex 4 - v belongs to point v, so map vertex 0 holds the centre's (0.5, 0.5) and
		// map vertex 4 the origin's (0, 0). An exporter that used geometric indices on the map
		// vertices would read wrong coordinates.
		for (int v = 0; v < 5; ++v)
			mesh.setMapVert(1, 4 - v, Point3(points[v].x / 2, points[v].y / 2, 0.f));
		// The map faces undo the reversal: face {0, 1, 4} becomes {4, 3, 0}. Both loops must use
		// the same rule, or the mapping no longer matches the one described above.
		for (int f = 0; f < 4; ++f)
			mesh.mapFaces(1)[f] = TVFace(DWORD(4 - faces[f][0]), DWORD(4 - faces[f][1]), DWORD(4 - faces[f][2]));
		INode *node = ip->CreateObjectNode(tri);
		node->SetName(name);
		return node;
	}
	/// The material with a map of another class than a bitmap in each slot given.
	static Mtl *withMap(Mtl *mtl, std::initializer_list<int> slots)
	{
		// Only the texture is replaced; the slot's enable flag stays as it was. The material is
		// changed in place and handed back so that calls can be nested in a table.
		for (int slot : slots)
			setParam(mtl, ("tTexture_" + std::to_string(slot)).c_str(), makeHostObject<Texmap>("KivMultiBitmap"));
		return mtl;
	}
	template <class T>
	std::unique_ptr<T> make(INode *node)
	{
		// Exports at time 0; a test that needs another time calls the exporter itself.
		IShape *shape = exporter->makeShape(node, 0, nullptr, true);
		auto *typed = dynamic_cast<T *>(shape);
		// A null shape passes, so tests of refused nodes can use this helper too. A shape of
		// another class fails here and comes back as null.
		EXPECT_EQ(typed != nullptr, shape != nullptr);
		return std::unique_ptr<T>(typed);
	}
	static std::string fileOf(ITexture *texture)
	{
		auto *file = dynamic_cast<CTextureFile *>(texture);
		return file ? file->getFileName() : "<none>";
	}
};

TEST_F(SpecialShapeExport, FlaresTakeTheirObjectsParameters)
{
	INode *node = addHelper("KivFlare", "Sun", Point3(0, 0, 100));
	Object *flare = node->GetObjectRef();
	setParam(flare, "ColorParam", Point3(1.f, 0.5f, 0.f));
	setParam(flare, "Attenuable", 1);
	setParam(flare, "AttenuationRange", 2.f);
	setParam(flare, "HasDazzle", 1);
	setParam(flare, "DazzleColor", Point3(0.f, 0.f, 1.f));
	// The number at the end of a parameter's name is the index the shape's getters take, here 2.
	setParam(flare, "size2", 4.f);
	setParam(flare, "pos2", 0.75f);
	setParam(flare, "texFileName0", "c:\\maps\\glow.tga");
	// Flare 3 has a file name but is switched off, so its texture must come out null.
	setParam(flare, "flareUsed3", 0);
	setParam(flare, "texFileName3", "ring.tga");
	setParam(flare, "PersistenceParam", 0.5f);
	setParam(flare, "Spacing", 2.f);
	setParam(flare, "FirstFlareKeepSize", 1);
	setParam(flare, "DazzleAttenuationRange", 3.f);
	setParam(flare, "MaxViewDist", 500.f);
	setParam(flare, "MaxViewDistRatio", 0.5f);
	const auto shape = make<CFlareShape>(node);
	ASSERT_NE(shape, nullptr);
	// Half of 255 is cut to 127, not rounded to 128.
	EXPECT_EQ(shape->getColor(), CRGBA(255, 127, 0, 255));
	EXPECT_TRUE(shape->getAttenuable());
	EXPECT_EQ(shape->getAttenuationRange(), 2.f);
	EXPECT_TRUE(shape->hasDazzle());
	EXPECT_EQ(shape->getDazzleColor(), CRGBA(0, 0, 255, 255));
	EXPECT_EQ(shape->getPersistence(), 0.5f);
	EXPECT_EQ(shape->getFlareSpacing(), 2.f);
	EXPECT_TRUE(shape->getFirstFlareKeepSize());
	EXPECT_EQ(shape->getDazzleAttenuationRange(), 3.f);
	EXPECT_EQ(shape->getMaxViewDist(), 500.f);
	EXPECT_EQ(shape->getMaxViewDistRatio(), 0.5f);
	EXPECT_EQ(shape->getSize(2), 4.f);
	EXPECT_EQ(shape->getRelativePos(2), 0.75f);
	// Without kept paths a texture keeps its name and extension.
	EXPECT_EQ(fileOf(shape->getTexture(0)), "glow.tga");
	EXPECT_EQ(shape->getTexture(3), nullptr);
	EXPECT_EQ(shape->getDefaultPos().getDefaultValue(), CVector(0, 0, 100));
}

TEST_F(SpecialShapeExport, WaveMakersDisturbTheirPool)
{
	INode *node = addHelper("KivWaveMaker", "Stone", Point3(3, 4, 0));
	Object *maker = node->GetObjectRef();
	setParam(maker, "radius", 5.f);
	setParam(maker, "period", 0.5f);
	setParam(maker, "poolID", 7);
	setParam(maker, "impulsionMode", 1);
	const auto shape = make<CWaveMakerShape>(node);
	ASSERT_NE(shape, nullptr);
	EXPECT_EQ(shape->getRadius(), 5.f);
	EXPECT_EQ(shape->getPeriod(), 0.5f);
	// The test sets no intensity, so 1 is what an untouched wave maker exports.
	EXPECT_EQ(shape->getIntensity(), 1.f);
	EXPECT_EQ(shape->getWaterPoolId(), 7u);
	EXPECT_TRUE(shape->getImpulsionMode());
	EXPECT_EQ(shape->getDefaultPos().getDefaultValue(), CVector(3, 4, 0));
}

TEST_F(SpecialShapeExport, WaterReadsItsParametersAtTheStartAndAWaveMakerAtTheExportTime)
{
	// Both parameters go from 1 at tick 0 to 3 at tick 4800 (a new controller takes over the parameter's value at
	// tick 0, hence the value set first); the export is at tick 4800.
	INode *pond = addPond("Pond");
	Mtl *mtl = waterMaterial({{1, "sky.tga"}, {5, "bump.tga"}, {6, "waves.tga"}});
	// Set before the controller goes in, so that the parameter is already 1 when the controller
	// takes it over.
	setParam(mtl, "fBumpUScale", 1.f);
	IParamBlock2 *block = mtl->GetParamBlock(0);
	block->SetController(block->GetParamIDByName("fBumpUScale"), 0, linearFloats({{0, 1.f}, {4800, 3.f}}));
	pond->SetMtl(mtl);
	// Called directly because the typed helper always exports at time 0. The pointer owns the
	// shape from here on.
	std::unique_ptr<IShape> water(exporter->makeShape(pond, 4800, nullptr, true));
	// This check must come before the static_cast below, which relies on the shape's class.
	ASSERT_NE(dynamic_cast<CWaterShape *>(water.get()), nullptr);
	// The value at tick 0; read at the export time it would be 3.
	EXPECT_FLOAT_EQ(static_cast<CWaterShape *>(water.get())->getHeightMapScale(1).x, 1.f);

	INode *stone = addHelper("KivWaveMaker", "Stone", Point3(3, 4, 0));
	setParam(stone->GetObjectRef(), "radius", 1.f);
	IParamBlock2 *makerBlock = stone->GetObjectRef()->GetParamBlock(0);
	makerBlock->SetController(makerBlock->GetParamIDByName("radius"), 0, linearFloats({{0, 1.f}, {4800, 3.f}}));
	std::unique_ptr<IShape> maker(exporter->makeShape(stone, 4800, nullptr, true));
	ASSERT_NE(dynamic_cast<CWaveMakerShape *>(maker.get()), nullptr);
	// The same keys as the water's scale, but here the value at tick 4800 counts: 3, not 1.
	EXPECT_FLOAT_EQ(static_cast<CWaveMakerShape *>(maker.get())->getRadius(), 3.f);
}

TEST_F(SpecialShapeExport, WaterHasTheOutlineAndMapsOfItsMaterial)
{
	INode *node = addPond("Pond");
	Mtl *mtl = waterMaterial({{1, "sky.tga"}, {5, "bump.tga"}, {6, "waves.tga"}});
	setParam(mtl, "fBumpUScale", 0.25f);
	node->SetMtl(mtl);
	const auto water = make<CWaterShape>(node);
	ASSERT_NE(water, nullptr);
	// The inner vertex is not part of the outline.
	EXPECT_EQ(water->getShape().Vertices.size(), 4u);
	EXPECT_EQ(fileOf(water->getEnvMap(0)), "sky.tga");
	// Slot 3 is empty, so there is no environment map 1; with slot 7 empty there is no colour map
	// either.
	EXPECT_EQ(water->getEnvMap(1), nullptr);
	EXPECT_EQ(water->getColorMap(), nullptr);
	// The height maps run against the slot order: map 0 comes from slot 6 and map 1 from slot 5.
	EXPECT_EQ(fileOf(water->getHeightMap(0)), "waves.tga");
	EXPECT_EQ(fileOf(water->getHeightMap(1)), "bump.tga");
	EXPECT_EQ(water->getHeightMapScale(1).x, 0.25f);

	// A refraction map blends into environment map 0 whether its slot is enabled or not.
	setParam(mtl, "tTexture_2", static_cast<Texmap *>(bitmap("under.tga")));
	// The same node and material are exported a second time with only slot 2 changed, so the blend
	// can only come from that slot.
	const auto blended = make<CWaterShape>(node);
	ASSERT_NE(blended, nullptr);
	EXPECT_NE(dynamic_cast<CTextureBlend *>(blended->getEnvMap(0)), nullptr);
}

TEST_F(SpecialShapeExport, WaterEnvironmentMapsBlendTheirSlotPairs)
{
	// Slots 1 and 2 make environment map 0, slots 3 and 4 map 1; the second of a pair is blended in as source 1.
	const struct
	{
		// Slots added on top of the three that every case has. They are filled but not enabled.
		std::initializer_list<std::pair<int, const char *>> extra;
		// The files expected as source 0 and source 1. A null second entry means a plain texture
		// without a blend, a null first entry no map at all.
		const char *env0[2];
		const char *env1[2];
	} cases[] = {
	    {{}, {"sky.tga", nullptr}, {nullptr, nullptr}},
	    {{{2, "under.tga"}}, {"sky.tga", "under.tga"}, {nullptr, nullptr}},
	    {{{3, "spec.tga"}}, {"sky.tga", nullptr}, {"spec.tga", nullptr}},
	    {{{3, "spec.tga"}, {4, "alpha.tga"}}, {"sky.tga", nullptr}, {"spec.tga", "alpha.tga"}},
	    // An opacity map without a specular map makes no environment map 1.
	    {{{4, "alpha.tga"}}, {"sky.tga", nullptr}, {nullptr, nullptr}},
	};
	const auto expectEnv = [&](ITexture *env, const char *const(&files)[2])
	{
		// The order of the tests matters: the second name is looked at only once the first is
		// known to exist, and the blend's sources only once the cast has succeeded.
		if (!files[0])
			EXPECT_EQ(env, nullptr);
		else if (!files[1])
			EXPECT_EQ(fileOf(env), files[0]);
		else if (auto *blend = dynamic_cast<CTextureBlend *>(env); !blend)
			ADD_FAILURE() << "no blend of " << files[0] << " and " << files[1];
		else
		{
			EXPECT_EQ(fileOf(blend->getSource(0)), files[0]);
			EXPECT_EQ(fileOf(blend->getSource(1)), files[1]);
		}
	};
	for (const auto &c : cases)
	{
		INode *node = addPond("Pond");
		Mtl *mtl = waterMaterial({{1, "sky.tga"}, {5, "bump.tga"}, {6, "waves.tga"}});
		for (const auto &[slot, file] : c.extra)
			setParam(mtl, ("tTexture_" + std::to_string(slot)).c_str(), static_cast<Texmap *>(bitmap(file)));
		node->SetMtl(mtl);
		const auto water = make<CWaterShape>(node);
		ASSERT_NE(water, nullptr);
		expectEnv(water->getEnvMap(0), c.env0);
		expectEnv(water->getEnvMap(1), c.env1);
		// Each case builds its own pond, so the previous one is removed before the next has the
		// same name.
		ip->DeleteNode(node);
	}
}

TEST_F(SpecialShapeExport, WaterTakesItsParametersAndPlacement)
{
	INode *node = addPond("Pond");
	Mtl *mtl = waterMaterial({{1, "sky.tga"}, {5, "bump.tga"}, {6, "waves.tga"}});
	// The numbers all differ, so a mix-up of the two maps, of u and v, or of scale and speed would
	// show.
	setParam(mtl, "fDisplaceMapUScale", 2.f);
	setParam(mtl, "fDisplaceMapVScale", 3.f);
	setParam(mtl, "fBumpVScale", 5.f);
	setParam(mtl, "fDisplaceMapUSpeed", 0.5f);
	setParam(mtl, "fBumpUSpeed", 0.125f);
	setParam(mtl, "fBumpVSpeed", 0.75f);
	setParam(mtl, "iWaterPoolID", 9);
	node->SetMtl(mtl);
	// The translation is set after the scale and is not multiplied by it, so the exported position
	// stays (1, 2, 3).
	Matrix3 tm = ScaleMatrix(Point3(2, 2, 2));
	tm.SetTrans(Point3(1, 2, 3));
	node->SetNodeTM(0, tm);
	const auto water = make<CWaterShape>(node);
	ASSERT_NE(water, nullptr);
	// Map 0 is the displacement map, map 1 the bump map.
	EXPECT_EQ(water->getHeightMapScale(0).x, 2.f);
	EXPECT_EQ(water->getHeightMapScale(0).y, 3.f);
	EXPECT_EQ(water->getHeightMapScale(1).y, 5.f);
	EXPECT_EQ(water->getHeightMapSpeed(0).x, 0.5f);
	EXPECT_EQ(water->getHeightMapSpeed(1).x, 0.125f);
	EXPECT_EQ(water->getHeightMapSpeed(1).y, 0.75f);
	EXPECT_EQ(water->getWaterPoolId(), 9u);
	// Without the parameter the height factor is 1.
	EXPECT_EQ(water->getHeightFactor(), 1.f);
	EXPECT_EQ(water->getDefaultPos().getDefaultValue(), CVector(1, 2, 3));
	EXPECT_EQ(water->getDefaultScale().getDefaultValue(), CVector(2, 2, 2));
	// The outline stays in the node's pivot space: the square of side 2 from the origin.
	const CPolygonXY &outline = water->getShape();
	ASSERT_EQ(outline.Vertices.size(), 4u);
	// With the node's transform baked in, x would be 1 or 5 and y 2 or 6. Neither the starting
	// corner nor the winding is checked.
	for (const CVectorXY &p : outline.Vertices)
	{
		EXPECT_TRUE(p.x == 0.f || p.x == 2.f) << p.x;
		EXPECT_TRUE(p.y == 0.f || p.y == 2.f) << p.y;
	}
}

TEST_F(SpecialShapeExport, WaterColourMapFollowsTheTextureFaces)
{
	// u = x / 2 and 1 - v = 1 - y / 2 over the pond's own points; the map takes world (x, y), so a pond moved by
	// (10, 20) has u = (x - 10) / 2 and 1 - v = 11 - y / 2.
	const struct
	{
		// The second pond is moved so that a mapping taken from local instead of world coordinates
		// shows up in the offset.
		Point3 At;
		float Offset[2];
	} cases[] = {{Point3(0, 0, 0), {0.f, 1.f}}, {Point3(10, 20, 0), {-5.f, 11.f}}};
	for (const auto &[at, expected] : cases)
	{
		INode *node = addPond("Pond");
		node->SetNodeTM(0, TransMatrix(at));
		node->SetMtl(waterMaterial({{1, "sky.tga"}, {5, "bump.tga"}, {6, "waves.tga"}, {7, "sand.tga"}}));
		const auto water = make<CWaterShape>(node);
		ASSERT_NE(water, nullptr);
		EXPECT_EQ(fileOf(water->getColorMap()), "sand.tga");
		CVectorXY column0, column1, offset;
		// The result reads u = column0.x * x + column1.x * y + offset.x, and the same with the y
		// parts for 1 - v. The moved pond's corner (10, 20) gives 5 - 5 = 0 and -10 + 11 = 1, the
		// same as the unmoved pond's origin.
		water->getColorMapMat(column0, column1, offset);
		EXPECT_NEAR(column0.x, 0.5f, 1e-5f);
		EXPECT_NEAR(column0.y, 0.f, 1e-5f);
		EXPECT_NEAR(column1.x, 0.f, 1e-5f);
		EXPECT_NEAR(column1.y, -0.5f, 1e-5f);
		// Moving the pond changes only the offset; the two columns above are the same for both
		// cases.
		EXPECT_NEAR(offset.x, expected[0], 1e-4f) << at.x;
		EXPECT_NEAR(offset.y, expected[1], 1e-4f) << at.y;
		ip->DeleteNode(node);
	}
}

TEST_F(SpecialShapeExport, WaterRefusesIncompleteMaterials)
{
	// Every material has one reason for refusal or several at once; with several, the text shows
	// which check runs first. The opacity case shows that a wrong map in slot 4 refuses the export
	// even without a specular map.
	const struct
	{
		Mtl *material;
		// The text must match what the exporter logs, spelling included.
		const char *text;
	} cases[] = {
	    {waterMaterial({{1, "sky.tga"}, {5, "bump.tga"}}),
	     "ERROR : BuildWaterShape : didn't found all required map when exporting water node Pond , see material.txt "
	     "for help"},
	    {waterMaterial({{1, "sky.tga"}, {5, "same.tga"}, {6, "same.tga"}}),
	     "Water shape : bump map and displacement map should not be the same"},
	    // The displacement map is checked before the bump map, the bump map before the environment map.
	    {withMap(waterMaterial({{1, "sky.tga"}, {5, "bump.tga"}, {6, "waves.tga"}}), {1, 5, 6}),
	     "ERROR : BuildWaterShape : displace map is not a valid bitmap (when exporting water node : Pond)"},
	    {withMap(waterMaterial({{1, "sky.tga"}, {5, "bump.tga"}, {6, "waves.tga"}}), {1, 5}),
	     "ERROR : BuildWaterShape : bump map is not a valid bitmap (when exporting water node : Pond)"},
	    {withMap(waterMaterial({{1, "sky.tga"}, {5, "bump.tga"}, {6, "waves.tga"}}), {1}),
	     "ERROR : BuildWaterShape : env map is not a valid bitmap (when exporting water node : Pond)"},
	    // Among the optional slots, the diffuse map comes first, then refraction, specular and opacity.
	    {withMap(waterMaterial(
	                 {{1, "sky.tga"}, {2, "a.tga"}, {4, "b.tga"}, {5, "bump.tga"}, {6, "waves.tga"}, {7, "c.tga"}}),
	             {2, 4, 7}),
	     "ERROR : BuildWaterShape : diffuse map is not a valid bitmap (when exporting water node : Pond)"},
	    {withMap(waterMaterial({{1, "sky.tga"}, {3, "a.tga"}, {4, "b.tga"}, {5, "bump.tga"}, {6, "waves.tga"}}),
	             {3, 4}),
	     "ERROR : BuildWaterShape : spcular map is not a valid bitmap (when exporting water node : Pond)"},
	    {withMap(waterMaterial({{1, "sky.tga"}, {4, "b.tga"}, {5, "bump.tga"}, {6, "waves.tga"}}), {4}),
	     "ERROR : BuildWaterShape : opacity map is not a valid bitmap (when exporting water node : Pond)"},
	};
	for (const auto &c : cases)
	{
		// Created anew for each case and before the export, so the message found belongs to this
		// case.
		CLogCapture log;
		// The name is part of most of the expected messages, so it cannot be changed alone.
		INode *node = addPond("Pond");
		node->SetMtl(c.material);
		// Refusal means no shape at all, not a partly filled one.
		EXPECT_EQ(make<CWaterShape>(node), nullptr);
		EXPECT_TRUE(CLogCapture::holds(log.infos(), c.text)) << c.text;
		ip->DeleteNode(node);
	}
}

} // namespace
