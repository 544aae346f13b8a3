/*
 * Builds small scenes, meshes and matrices in the host's own types, passes them to the query and
 * conversion functions of CSceneExporter, and compares the answers with values worked out by hand.
 * Tests declared with TEST call static functions on local data and need no scene. Those declared
 * with TEST_F take the scene `ip` and the `exporter` from the fixture, add the nodes they need,
 * and write settings as app data on a node or its object before asking. Several tests change a
 * setting between two queries, so the order of their lines is part of what they check.
 */
#include "export_fixture.h"

#include "kiv/misc/matrix.h"
#include "platform/max/camera.h"
#include "platform/max/color.h"
#include "platform/max/control.h"
#include "platform/max/light.h"
#include "platform/max/matrix3.h"
#include "platform/max/mesh.h"
#include "platform/max/modifier.h"
#include "platform/max/mtl.h"
#include "platform/max/scripted_class.h"

#include <array>
#include <cmath>

using namespace KVMISC;
using namespace KVTEST;

namespace
{

// The tolerance is absolute and applies to each component by itself, so it suits the small
// coordinates used here; `what` names the failing check in the output.
void expectNear(const CVector &a, const CVector &b, const char *what)
{
	EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
	EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
	EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// Each face is three zero-based indices into `verts`, and their order gives the winding, which
// decides the normal's side. The counts are set first because they size the arrays that the loops
// then fill.
Mesh meshOf(std::initializer_list<Point3> verts, std::initializer_list<std::array<DWORD, 3>> faces)
{
	Mesh mesh;
	mesh.setNumVerts(int(verts.size()));
	int i = 0;
	for (const Point3 &v : verts)
		mesh.setVert(i++, v);
	mesh.setNumFaces(int(faces.size()));
	i = 0;
	for (const auto &f : faces)
		mesh.faces[i++].setVerts(f[0], f[1], f[2]);
	return mesh;
}

} // namespace

// Channels are scaled by 255, rounded to nearest and clamped: 0.5 gives 127.5 and so 128, where
// truncation would give 127; 0.001 gives 0.255 and so 0; 1.2 and -0.2 stop at 255 and 0. Alpha
// comes out as 255, since the host colour has none.
TEST(NodeQueries, ColoursRoundAndClampToBytes)
{
	CRGBA out;
	CSceneExporter::colorToRGBA(out, Color(1.2f, 0.5f, 0.001f));
	EXPECT_EQ(out, CRGBA(255, 128, 0, 255));
	CSceneExporter::colorToRGBA(out, Color(-0.2f, 1.f, 0.2f));
	EXPECT_EQ(out, CRGBA(0, 255, 51, 255));
}

TEST(NodeQueries, SplitMatrixRecomposesMirroredRotatedUnevenlyScaledMatrices)
{
	// Built in host order: scale, then rotation, then translation.
	// A mirror (negative determinant) turns every stretch factor negative; two flips are a rotation and leave
	// the factors positive.
	const struct
	{
		Point3 scale;
		float angle;
		// The scale the split should report, which differs from `scale` when axes are flipped. For
		// (-2, 3, 0.5) the determinant is -3, so all three come out negative and the rotation
		// takes up the remaining half turn about x.
		CVector split;
	} cases[] = {{Point3(1.f, 1.f, 1.f), 0.f, CVector(1, 1, 1)},
	             {Point3(2.f, 3.f, 0.5f), 0.7f, CVector(2, 3, 0.5f)},
	             {Point3(-2.f, 3.f, 0.5f), 1.2f, CVector(-2, -3, -0.5f)},
	             {Point3(1.f, -1.f, -4.f), -2.f, CVector(1, 1, 4)}};
	for (const auto &c : cases)
	{
		Matrix3 host = ScaleMatrix(c.scale);
		host.RotateZ(c.angle);
		host.RotateX(0.3f);
		host.Translate(Point3(5, -6, 7));

		// The translation was applied last, so neither scale nor rotation touches it and it must
		// come out unchanged.
		CVector scale, position;
		CQuat rotation;
		CSceneExporter::splitMatrix(scale, rotation, position, host);
		expectNear(position, CVector(5, -6, 7), "position");
		expectNear(scale, c.split, "scale");

		// The parts put back together give the matrix again, point for point.
		CMatrix composed, expected;
		// The rotation is checked only through this recomposition: it also holds the flips moved
		// out of the scale, and a quaternion and its negative are the same turn. The four points
		// below do not lie in one plane, so agreement on them settles the whole affine transform.
		CSceneExporter::composeTransform(composed, scale, rotation, position);
		CSceneExporter::maxToEngineMatrix(expected, host);
		for (const CVector &p : {CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1), CVector(0.3f, -2, 5)})
			expectNear(composed.transformPoint(p), expected.transformPoint(p), "point");
	}
}

TEST(NodeQueries, EngineMatricesTakeTheHostRowsAsAxes)
{
	// With rows as axes, (1, 1, 1) goes to the sum of all four rows: x is 0 - 1 + 0 + 4 = 3, y is
	// 2 + 0 + 0 + 5 = 7, z is 0 + 0 + 3 + 6 = 9. Reading the columns as axes would give another
	// point.
	const Matrix3 host(Point3(0, 2, 0), Point3(-1, 0, 0), Point3(0, 0, 3), Point3(4, 5, 6));
	CMatrix engine;
	CSceneExporter::maxToEngineMatrix(engine, host);
	expectNear(engine.transformPoint(CVector(1, 1, 1)), CVector(3, 7, 9), "p * M");
	Matrix3 back;
	CSceneExporter::engineToMaxMatrix(back, engine);
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 3; ++c)
			EXPECT_EQ(back[r][c], host[r][c]) << r << c;
	// Host matrices carry flags that let operations skip parts known to be identity. If the
	// position flag stayed set, the translation (4, 5, 6) could be ignored although the row holds
	// it.
	EXPECT_EQ(back.GetIdentFlags() & POS_IDENT, 0u);

	// The engine's w turns the other way: +90 degrees about z.
	CVector scale, position;
	CQuat rotation;
	Matrix3 turn;
	// Using the host quaternion without turning its w round would rotate by -90 degrees and send x
	// to (0, -1, 0).
	turn.SetRotateZ(float(M_PI / 2));
	CSceneExporter::splitMatrix(scale, rotation, position, turn);
	CMatrix turned;
	CSceneExporter::composeTransform(turned, scale, rotation, position);
	expectNear(turned.transformPoint(CVector(1, 0, 0)), CVector(0, 1, 0), "x goes to y");
}

// A border edge belongs to one face only. The loop starts at the first such edge and follows the
// winding, so the corner order is fixed and can be compared by index.
TEST(NodeQueries, BorderLoopsFollowTheFirstBorderEdge)
{
	Mesh triangle = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
	std::vector<CVector> border;
	CVector mean;
	CSceneExporter::buildMeshBorder(triangle, border, &mean);
	ASSERT_EQ(border.size(), 3u);
	expectNear(border[0], CVector(0, 0, 0), "0");
	expectNear(border[1], CVector(1, 0, 0), "1");
	expectNear(border[2], CVector(0, 1, 0), "2");
	// The winding 0, 1, 2 is counter-clockwise seen from +z, hence the normal (0, 0, 1).
	expectNear(mean, CVector(0, 0, 1), "mean normal");

	// A quad of two triangles: its four corners in loop order.
	Mesh quad = meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
	// The diagonal from 0 to 2 is shared by both faces and drops out, leaving four edges. `border`
	// still holds the triangle's three points, so a size of 4 also shows that the call replaces
	// the contents; the mean normal is optional.
	CSceneExporter::buildMeshBorder(quad, border, nullptr);
	ASSERT_EQ(border.size(), 4u);
	expectNear(border[1], CVector(1, 0, 0), "1");
	expectNear(border[2], CVector(1, 1, 0), "2");
	expectNear(border[3], CVector(0, 1, 0), "3");

	// A closed box has no border.
	BoxObject box;
	Mesh closed;
	box.BuildMesh(0, closed);
	CSceneExporter::buildMeshBorder(closed, border, nullptr);
	EXPECT_TRUE(border.empty());
}

TEST(NodeQueries, TransformedVerticesMatchStrictlyInsideTheDistance)
{
	// The records lie in the space that `moveByTen` leads to. The caller's (0, 0.5, 0) becomes
	// (10, 0.5, 0), exactly 0.5 from both records, so a limit of 0.5 matches neither and 0.51
	// matches both; on this tie the first one wins.
	const std::vector<CMeshInterfaceVertex> records = {{CVector(10, 0, 0), CVector(0, 1, 0)},
	                                                   {CVector(10, 1, 0), CVector(1, 0, 0)}};
	CMatrix moveByTen;
	moveByTen.setTranslation(CVector(10, 0, 0));
	CVector position(0.f, 0.5f, 0.f), normal;
	EXPECT_FALSE(CSceneExporter::findTransformedVertex(records, position, normal, moveByTen, 0.5f));
	expectNear(position, CVector(0, 0.5f, 0), "untouched");
	EXPECT_TRUE(CSceneExporter::findTransformedVertex(records, position, normal, moveByTen, 0.51f));
	expectNear(position, CVector(0, 0, 0), "first record, in the caller's space");
	expectNear(normal, CVector(0, 1, 0), "its normal");
	// This query takes a point already in the records' space. From (10, 1, 0) the distances are
	// 0.4, which is inside, and exactly 0.5, which is not.
	EXPECT_TRUE(CSceneExporter::isNearVertex(records, CVector(10, 1.4f, 0), 0.5f));
	EXPECT_FALSE(CSceneExporter::isNearVertex(records, CVector(10, 1.5f, 0), 0.5f));
}

TEST_F(ExportTest, ModifiersAreFoundFromTheTopOfTheStackOfGeometryOnly)
{
	INode *crate = addBox("crate");
	auto *lower = makeHostObject<Modifier>("KivLight");
	auto *upper = makeHostObject<Modifier>("KivLight");
	AddModifierToNode(crate, lower);
	AddModifierToNode(crate, upper);
	// Both modifiers have the same class, so the result tells the search direction: the one added
	// last is on top and is found first. Both halves of the class ID must match, as the next query
	// shows.
	EXPECT_EQ(CSceneExporter::getNodeModifier(crate, 0x36E3181F, 0x3AC24049), upper);
	EXPECT_EQ(CSceneExporter::getNodeModifier(crate, 0x36E3181F, 0x1), nullptr);

	INode *camera = ip->CreateObjectNode(new GenCamera(FREE_CAMERA));
	// The modifier is really on the camera's stack; the answer is null because the camera is not
	// geometry.
	AddModifierToNode(camera, makeHostObject<Modifier>("KivLight"));
	EXPECT_EQ(CSceneExporter::getNodeModifier(camera, 0x36E3181F, 0x3AC24049), nullptr);

	GenLight *omni = NewDefaultLight(OMNI_LIGHT);
	EXPECT_TRUE(CSceneExporter::isClassIdCompatible(omni, Class_ID(48, 0)));
	EXPECT_FALSE(CSceneExporter::isClassIdCompatible(omni, Class_ID(48, 1)));
	EXPECT_TRUE(CSceneExporter::isClassIdCompatible(omni, omni->ClassID()));
	ip->CreateObjectNode(omni);
}

TEST_F(ExportTest, ControllersAreFoundByParameterOrSubAnimName)
{
	// The field of view is a parameter of the camera object, not of the node, so the search has to
	// go down from the node to its object.
	auto *camera = new GenCamera(FREE_CAMERA);
	INode *node = ip->CreateObjectNode(camera);
	// A parameter of that name ends the search, animated or not.
	EXPECT_EQ(CSceneExporter::findNamedController(node, "FOV"), nullptr);
	Control *fov = NewDefaultFloatController();
	IParamBlock2 *block = camera->GetParamBlock(0);
	block->SetController(block->GetParamIDByName("FOV"), 0, fov);
	EXPECT_EQ(CSceneExporter::findNamedController(node, "FOV"), fov);
	// Names are compared with case, and a name that is found nowhere gives null.
	EXPECT_EQ(CSceneExporter::findNamedController(node, "fov"), nullptr);
	EXPECT_EQ(CSceneExporter::findNamedController(node, "Transform"), node->GetTMController());
	EXPECT_EQ(CSceneExporter::findNamedController(node, "nothing"), nullptr);
}

TEST_F(ExportTest, ParametersAreFoundByNameAndTypeThroughSubAnims)
{
	auto *own = makeHostObject<Mtl>("KivMaterial");
	BitmapTex *wood = NewDefaultBitmapTex();
	// The offset belongs to the UV generator of the texture in the material's slot, so the search
	// must pass through two levels below the material.
	wood->GetUVGen()->SetUOffs(0.25f, 0);
	setParam(own, "tTexture_2", static_cast<Texmap *>(wood));
	addBox("crate")->SetMtl(own);
	float offset = -1.f;
	EXPECT_TRUE(CSceneExporter::getParamByName(own, "U Offset", 0, &offset, 0));
	EXPECT_EQ(offset, 0.25f);
	EXPECT_FALSE(CSceneExporter::getParamByName(own, "u offset", 0, &offset, 0));

	StdMat2 *paint = NewDefaultStdMat();
	addBox("box")->SetMtl(paint);

	// The type given must be the parameter's own: opacity answers to 6 but not to 1. A failed
	// query leaves the caller's buffer alone, so 7 survives.
	int wrongType = 7;
	EXPECT_FALSE(CSceneExporter::getParamByName(paint, "opacity", 1, &wrongType, 0));
	EXPECT_EQ(wrongType, 7);
	float opacity = 0.f;
	EXPECT_TRUE(CSceneExporter::getParamByName(paint, "opacity", 6, &opacity, 0));
	EXPECT_EQ(opacity, 1.f);
	// The buffer's form follows the type: a table fills a vector, which is empty here and gets one
	// entry per map, while a colour writes three floats and needs room for them.
	std::vector<bool> enables;
	EXPECT_TRUE(CSceneExporter::getParamByName(paint, "mapEnables", 2052, &enables, 0));
	EXPECT_EQ(enables.size(), size_t(STD_NUM_MAPS));
	float diffuse[3] = {};
	EXPECT_TRUE(CSceneExporter::getParamByName(paint, "diffuse", 2, diffuse, 0));
	EXPECT_NEAR(diffuse[0], 0.588f, 1e-6f);
}

TEST_F(ExportTest, ShapeNamesComeFromTheNodeThenFromItsObject)
{
	INode *plain = addBox("plain");
	EXPECT_EQ(CSceneExporter::getShapeName(plain), "plain");
	INode *named = addBox("named");
	CSceneExporter::writeAppDataString(named, AppDataInstanceShape, "rock.shape");
	EXPECT_EQ(CSceneExporter::getShapeName(named), "rock.shape");
	INode *empty = addBox("empty");
	// An empty setting counts as none, so the node's own name is used.
	CSceneExporter::writeAppDataString(empty, AppDataInstanceShape, "");
	EXPECT_EQ(CSceneExporter::getShapeName(empty), "empty");
	INode *fromObject = addBox("fromObject");
	// The object is shared by all instances of a node, so a name stored there serves each of them.
	// Folders are cut off the path, leaving the file name.
	CSceneExporter::writeAppDataString(fromObject->GetObjectRef(), AppDataInstanceShape, "C:\\shapes\\tree.shape");
	EXPECT_EQ(CSceneExporter::getShapeName(fromObject), "tree.shape");
}

TEST_F(ExportTest, LocalMatricesAreRelativeToTheParent)
{
	INode *parent = addBox("parent");
	INode *child = addBox("child");
	parent->SetNodeTM(0, TransMatrix(Point3(1, 2, 3)));
	parent->AttachChild(child, 0);
	Matrix3 childWorld = RotateZMatrix(0.5f);
	childWorld.Translate(Point3(4, 4, 4));
	// Set after attaching, so the child's world matrix is exactly `childWorld` whatever the
	// attachment did to it.
	child->SetNodeTM(0, childWorld);

	Matrix3 local;
	CSceneExporter::nodeLocalMatrix(local, parent, 0);
	EXPECT_EQ(local.GetTrans(), Point3(1, 2, 3));
	CSceneExporter::nodeLocalMatrix(local, child, 0);
	// Host points are row vectors and matrices apply from left to right: first the local matrix,
	// then the parent's, which must equal the child's world matrix.
	const Point3 p = Point3(1, 0, 0) * local * TransMatrix(Point3(1, 2, 3));
	const Point3 q = Point3(1, 0, 0) * childWorld;
	EXPECT_NEAR(p.x, q.x, 1e-5f);
	EXPECT_NEAR(p.y, q.y, 1e-5f);
	EXPECT_NEAR(p.z, q.z, 1e-5f);
}

TEST_F(ExportTest, LodListsNameTheirNodesAndOwners)
{
	INode *root = addBox("root");
	INode *lod1 = addBox("lod1");
	INode *lod2 = addBox("lod2");
	CSceneExporter::writeAppDataInt(root, AppDataLodNameCount, 4);
	// Of the four entries, 1 names no node and 2 is never written; both are passed over without
	// ending the list, so entry 3 is still found.
	CSceneExporter::writeAppDataString(root, AppDataLodName + 0, "lod1");
	CSceneExporter::writeAppDataString(root, AppDataLodName + 1, "nobody");
	CSceneExporter::writeAppDataString(root, AppDataLodName + 3, "lod2");

	std::set<INode *> nodes;
	exporter->collectLodNodes(nodes);
	EXPECT_EQ(nodes, (std::set<INode *>{lod1, lod2}));
	std::set<INode *> owners;
	exporter->collectLodOwners(lod2, owners);
	EXPECT_EQ(owners, std::set<INode *>{root});
	// `owners` still holds root from the call before; it is cleared so that the empty result comes
	// from this query alone.
	owners.clear();
	exporter->collectLodOwners(root, owners);
	EXPECT_TRUE(owners.empty());

	std::vector<INode *> objects;
	exporter->collectObjectNodes(objects, 0);
	EXPECT_EQ(objects, (std::vector<INode *>{root, lod1, lod2}));

	// The count is not capped at the dialog's ten: an eleventh name is the chunk after the ten name chunks.
	CSceneExporter::writeAppDataInt(root, AppDataLodNameCount, 11);
	// Entry 10 names root itself, so the owner now appears among its own LOD nodes. Entries 2 and
	// 4 to 9 have no text and add nothing.
	CSceneExporter::writeAppDataString(root, 0x54D23614, "root");
	nodes.clear();
	exporter->collectLodNodes(nodes);
	EXPECT_EQ(nodes, (std::set<INode *>{root, lod1, lod2}));
}

TEST_F(ExportTest, LightGroupsComeFromTheSettingOrTheLightModifier)
{
	INode *street = ip->CreateObjectNode(NewDefaultLight(OMNI_LIGHT));
	CSceneExporter::writeAppDataString(street, AppDataLightGroupName, "Street");
	EXPECT_EQ(CSceneExporter::resolveLightGroup(street), "Street");

	INode *plain = ip->CreateObjectNode(NewDefaultLight(OMNI_LIGHT));
	EXPECT_EQ(CSceneExporter::resolveLightGroup(plain), "GlobalLight");

	INode *dynamic = ip->CreateObjectNode(NewDefaultLight(OMNI_LIGHT));
	auto *modifier = makeHostObject<Modifier>("KivLight");
	// A group name on the modifier is not enough: until `bDynamic` is set the light stays in the
	// default group.
	setParam(modifier, "sGroup", "Lamps");
	AddModifierToNode(dynamic, modifier);
	EXPECT_EQ(CSceneExporter::resolveLightGroup(dynamic), "GlobalLight");
	setParam(modifier, "bDynamic", 1);
	EXPECT_EQ(CSceneExporter::resolveLightGroup(dynamic), "Lamps");
	EXPECT_TRUE(CSceneExporter::isLightNode(dynamic, 0));
	EXPECT_FALSE(CSceneExporter::isLightNode(addBox("box"), 0));
}

TEST_F(ExportTest, LightmapsAreWantedByMaterialsThatAskAndEmptySlotsAreSkipped)
{
	INode *node = addBox("lit");
	// A node without a material wants no lightmap.
	EXPECT_FALSE(CSceneExporter::needsLightmap(node, 0));
	auto *multi = new MultiMtl;
	multi->SetNumSubMtls(3);
	auto *plain = makeHostObject<Mtl>("KivMaterial");
	auto *lightmapped = makeHostObject<Mtl>("KivMaterial");
	setParam(lightmapped, "bLightMap", 1);
	multi->SetSubMtl(0, plain);
	// Slot 1 is given no material, so the search has to step over it to reach the one in slot 2
	// that asks.
	multi->SetSubMtl(2, lightmapped);
	node->SetMtl(multi);
	EXPECT_TRUE(CSceneExporter::needsLightmap(node, 0));
	// The collision setting outweighs the materials, which still ask for a lightmap.
	CSceneExporter::writeAppDataInt(node, AppDataCollision, 1);
	EXPECT_FALSE(CSceneExporter::needsLightmap(node, 0));
}
