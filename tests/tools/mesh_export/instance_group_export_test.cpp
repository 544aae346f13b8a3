#include "export_fixture.h"

#include "keyed_controllers.h"
#include "tests/collision/log_capture.h"

#include "kiv/3d/scene/instance_group.h"
#include "kiv/misc/mem_stream.h"
#include "platform/max/color.h"
#include "platform/max/helper.h"
#include "platform/max/light.h"
#include "platform/max/matrix3.h"
#include "platform/max/object.h"

#include <array>
#include <memory>
#include <numbers>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

constexpr int Portal = 1;
constexpr int Cluster = 2;
constexpr int DynamicPortal = 16;
constexpr int Clusterize = 32;

class InstanceGroupExport : public ExportTest
{
protected:
	INode *place(INode *node, const Point3 &at)
	{
		node->SetNodeTM(0, TransMatrix(at));
		return node;
	}
	/// A cube of side size whose centre is at centre, with the accelerator setting.
	INode *addCell(const char *name, float size, const Point3 &centre, int accelerator = Cluster)
	{
		INode *node = place(addBox(name, size, size, size), centre - Point3(0.f, 0.f, size / 2));
		CSceneExporter::writeAppDataInt(node, AppDataAccelerator, accelerator);
		return node;
	}
	/// A mesh of the given triangles over the points, in world space at the origin.
	INode *addMesh(const char *name, std::initializer_list<Point3> points,
	               std::initializer_list<std::array<int, 3>> faces, int accelerator)
	{
		TriObject *tri = CreateNewTriObject();
		Mesh &mesh = tri->GetMesh();
		mesh.setNumVerts(int(points.size()));
		int i = 0;
		for (const Point3 &p : points)
			mesh.setVert(i++, p);
		mesh.setNumFaces(int(faces.size()));
		i = 0;
		for (const auto &f : faces)
		{
			mesh.faces[i].setVerts(f[0], f[1], f[2]);
			mesh.faces[i++].setSmGroup(1);
		}
		INode *node = ip->CreateObjectNode(tri);
		node->SetName(name);
		CSceneExporter::writeAppDataInt(node, AppDataAccelerator, accelerator);
		return node;
	}
	std::unique_ptr<CInstanceGroup> make(const std::vector<INode *> &nodes, std::vector<INode *> *out = nullptr)
	{
		std::vector<INode *> made;
		std::unique_ptr<CInstanceGroup> group(exporter->makeInstanceGroup(nodes, made, 0));
		if (out)
			*out = made;
		return group;
	}
	static bool near(const CVector &a, const CVector &b) { return (a - b).norm() < 1e-4f; }
};

TEST_F(InstanceGroupExport, InstancesNameTheirShapesAndParents)
{
	INode *table = place(addBox("table"), Point3(1, 2, 3));
	INode *cup = place(addBox("cup"), Point3(1, 2, 4));
	table->AttachChild(cup);
	INode *group = ip->CreateObjectNode(new DummyObject);
	group->SetName("group");
	place(group, Point3(10, 0, 0));
	INode *chair = place(addBox("chair"), Point3(12, 0, 0));
	group->AttachChild(chair);
	CSceneExporter::writeAppDataString(chair, AppDataInstanceName, "seat");
	CSceneExporter::writeAppDataInt(chair, AppDataDontAddToScene, 1);
	chair->SetCastShadows(FALSE);
	INode *cell = addCell("cell", 50, Point3(0, 0, 0));

	std::vector<INode *> made;
	const auto ig = make({cell, table, cup, chair}, &made);
	EXPECT_EQ(made, (std::vector<INode *>{table, cup, chair}));
	ASSERT_EQ(ig->getNumInstance(), 3u);
	const CInstance &t = ig->getInstance(0), &c = ig->getInstance(1), &s = ig->getInstance(2);
	EXPECT_EQ(t.ShapeName, CSceneExporter::getShapeName(table));
	EXPECT_EQ(t.InstanceName, "table");
	EXPECT_EQ(t.ParentIndex, -1);
	EXPECT_TRUE(near(t.Position, CVector(1, 2, 3)));
	EXPECT_EQ(c.ParentIndex, 0);
	EXPECT_TRUE(near(c.Position, CVector(0, 0, 1)));
	// The dummy is not in the list, yet the chair stays placed relative to it.
	EXPECT_EQ(s.ParentIndex, -1);
	EXPECT_TRUE(near(s.Position, CVector(2, 0, 0)));
	EXPECT_EQ(s.InstanceName, "seat");
	EXPECT_TRUE(s.ExcludedFromScene);
	EXPECT_TRUE(s.CastsNoShadow);
	EXPECT_FALSE(t.ExcludedFromScene || t.CastsNoShadow);
	EXPECT_EQ(ig->getGroupPosition(), CVector(0, 0, 0));

	// The file loads back whole.
	CMemStream out;
	ig->serialize(out);
	CMemStream in(true);
	in.fill(out.getBuffer(), out.getLength());
	CInstanceGroup back;
	back.serialize(in);
	ASSERT_EQ(back.getNumInstance(), 3u);
	EXPECT_EQ(back.getInstance(2).InstanceName, "seat");
	EXPECT_EQ(back.getInstance(1).ParentIndex, 0);
	EXPECT_EQ(back._Clusters.size(), 1u);
}

TEST_F(InstanceGroupExport, PortalsJoinClustersThatHoldThem)
{
	CLogCapture log;
	INode *left = addCell("left", 12, Point3(0, 0, 5), Cluster | 4);
	INode *right = addCell("right", 12, Point3(10, 0, 5), Cluster | 8);
	// A square in the plane x = 5, two triangles sharing the diagonal 0-2.
	INode *door = addMesh("door", {Point3(5, -2, 2), Point3(5, 2, 2), Point3(5, 2, 6), Point3(5, -2, 6)},
	                      {{0, 1, 2}, {0, 2, 3}}, Portal | DynamicPortal);
	INode *between = place(addBox("between", 1, 1, 1), Point3(5, 0, 5));
	CSceneExporter::writeAppDataInt(between, AppDataAccelerator, Clusterize);
	INode *far = place(addBox("far", 1, 1, 1), Point3(100, 0, 5));
	CSceneExporter::writeAppDataInt(far, AppDataAccelerator, Clusterize);

	const auto ig = make({left, door, right, between, far});
	ASSERT_EQ(ig->_Clusters.size(), 2u);
	EXPECT_EQ(ig->_Clusters[0].Name, "left");
	EXPECT_TRUE(ig->_Clusters[0].FatherVisible && !ig->_Clusters[0].VisibleFromFather);
	EXPECT_TRUE(!ig->_Clusters[1].FatherVisible && ig->_Clusters[1].VisibleFromFather);
	ASSERT_EQ(ig->_Portals.size(), 1u);
	EXPECT_EQ(ig->_Portals[0].getName(), "door");
	const std::vector<CVector> poly = ig->_Portals[0].getPoly();
	ASSERT_EQ(poly.size(), 4u);
	EXPECT_TRUE(near(poly[0], CVector(5, -2, 2)) && near(poly[1], CVector(5, 2, 2)) &&
	            near(poly[2], CVector(5, 2, 6)) && near(poly[3], CVector(5, -2, 6)));
	EXPECT_EQ(ig->getInstance(0).Clusters, (std::vector<sint32>{0, 1}));
	EXPECT_TRUE(ig->getInstance(1).Clusters.empty());
	EXPECT_FALSE(CLogCapture::holds(log.warnings(), "has not 2 clusters"));
	EXPECT_TRUE(CLogCapture::holds(log.warnings(),
	                               "ERROR: Object far is not attached to any cluster\nbut his flag clusterize is set"));
	EXPECT_FALSE(CLogCapture::holds(log.warnings(), "Object between"));
}

TEST_F(InstanceGroupExport, APortalOutlineGrowsFaceByFaceFromTheFirst)
{
	// Face 1 touches the outline only once face 3 has joined it; face 2 goes between the ends of the edge 1-2 and
	// face 3 on the edge from the last point back to the first. Worked by hand: 012, 0142, 01423, 014253.
	INode *door = addMesh(
	    "door", {Point3(0, 0, 0), Point3(4, 0, 0), Point3(4, 4, 0), Point3(0, 4, 0), Point3(5, 2, 0), Point3(2, 5, 0)},
	    {{0, 1, 2}, {3, 5, 2}, {1, 4, 2}, {0, 2, 3}}, Portal);
	const auto ig = make({door});
	ASSERT_EQ(ig->_Portals.size(), 1u);
	const std::vector<CVector> poly = ig->_Portals[0].getPoly();
	const CVector expected[] = {CVector(0, 0, 0), CVector(4, 0, 0), CVector(5, 2, 0),
	                            CVector(4, 4, 0), CVector(2, 5, 0), CVector(0, 4, 0)};
	ASSERT_EQ(poly.size(), 6u);
	for (size_t i = 0; i < 6; ++i)
		EXPECT_TRUE(near(poly[i], expected[i])) << i;
}

TEST_F(InstanceGroupExport, NodesWithoutSettingsAreClusterizedInstances)
{
	CLogCapture log;
	INode *room = addCell("room", 10, Point3(0, 0, 5));
	// Without the setting a node is an instance that joins the clusters it touches.
	INode *plain = place(addBox("plain", 1, 1, 1), Point3(1, 0, 4));
	// A cluster that asks to be clusterized stays a cluster; a dummy helper is an instance but has no mesh.
	INode *both = addCell("both", 4, Point3(20, 0, 5), Cluster | Clusterize);
	INode *dummy = ip->CreateObjectNode(new DummyObject);
	dummy->SetName("dummy");
	std::vector<INode *> made;
	const auto ig = make({room, plain, both, dummy}, &made);
	EXPECT_EQ(made, (std::vector<INode *>{plain, dummy}));
	EXPECT_EQ(ig->_Clusters.size(), 2u);
	EXPECT_EQ(ig->getInstance(0).Clusters, (std::vector<sint32>{0}));
	EXPECT_TRUE(ig->getInstance(1).Clusters.empty());
	EXPECT_TRUE(CLogCapture::holds(
	    log.warnings(), "ERROR: Object dummy is not attached to any cluster\nbut his flag clusterize is set"));
	EXPECT_FALSE(CLogCapture::holds(log.warnings(), "Object plain"));
}

TEST_F(InstanceGroupExport, MisshapenCellsAndOpeningsAreWarnedAbout)
{
	CLogCapture log;
	// Two parallel faces looking the same way: the second lies wholly in front of the first.
	INode *stairs =
	    addMesh("stairs",
	            {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(1, 0, 1), Point3(0, 1, 1)},
	            {{0, 1, 2}, {3, 4, 5}}, Cluster);
	// Two triangles that share no edge: only the first one's points stay.
	INode *apart = addMesh(
	    "apart", {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(5, 5, 0), Point3(6, 5, 0), Point3(5, 6, 0)},
	    {{0, 1, 2}, {3, 4, 5}}, Portal);
	INode *lone = place(addBox("lone", 1, 1, 1), Point3(50, 0, 0));
	CSceneExporter::writeAppDataInt(lone, AppDataAccelerator, Clusterize);
	const auto ig = make({stairs, apart, lone});
	EXPECT_TRUE(CLogCapture::holds(log.warnings(), "The cluster stairs is not convex."));
	EXPECT_TRUE(CLogCapture::holds(log.warnings(), "The portal apart has not 2 clusters."));
	ASSERT_EQ(ig->_Portals.size(), 1u);
	EXPECT_EQ(ig->_Portals[0].getPoly().size(), 3u);
	EXPECT_EQ(ig->_Portals[0].getName(), "");

	// Without clusters every portal misses its two, and no instance needs one.
	CLogCapture none;
	make({apart, lone});
	EXPECT_TRUE(CLogCapture::holds(none.warnings(), "The portal apart has not 2 clusters."));
	EXPECT_FALSE(CLogCapture::holds(none.warnings(), "is not attached"));
}

TEST_F(InstanceGroupExport, AnimatedNodesArePlacedAsTheyStandAtTimeZero)
{
	INode *cart = addBox("cart");
	cart->GetTMController()->SetPositionController(linearPositions({{0, Point3(1, 0, 0)}, {4800, Point3(9, 0, 0)}}));
	std::vector<INode *> made;
	const std::unique_ptr<CInstanceGroup> ig(exporter->makeInstanceGroup({cart}, made, 4800));
	ASSERT_EQ(ig->getNumInstance(), 1u);
	EXPECT_TRUE(near(ig->getInstance(0).Position, CVector(1, 0, 0)));
}

TEST_F(InstanceGroupExport, SceneColoursBecomeBytes)
{
	ip->SetAmbient(0, Color(1.f, 0.5f, 2.f));
	ip->SetBackGround(0, Color(-1.f, 0.25f, 0.999f));
	EXPECT_EQ(exporter->sceneAmbientColor(0), CRGBA(255, 127, 255, 255));
	EXPECT_EQ(exporter->sceneBackgroundColor(0), CRGBA(0, 63, 254, 255));
}

} // namespace

TEST_F(InstanceGroupExport, RealTimeLightsBecomePointLightsAndADirectionalOneTheSun)
{
	const auto light = [&](int type, const Point3 &at, const char *group)
	{
		GenLight *object = NewDefaultLight(type);
		object->SetUseAtten(TRUE);
		object->SetAtten(0, 2, 2.f);
		object->SetAtten(0, 3, 8.f);
		INode *node = place(ip->CreateObjectNode(object), at);
		CSceneExporter::writeAppDataString(node, AppDataLightGroupName, group);
		return node;
	};
	INode *omni = light(OMNI_LIGHT, Point3(1, 2, 3), "b_hall");
	INode *spot = light(FSPOT_LIGHT, Point3(4, 0, 0), "a_door");
	INode *off = light(OMNI_LIGHT, Point3(9, 9, 9), "c_off");
	CSceneExporter::writeAppDataInt(off, AppDataRealTimeLight, 0);
	INode *sun = light(DIR_LIGHT, Point3(0, 0, 50), "sun");
	// The host gives the spot's cone angles whole, in degrees; the group's light takes half of each, in radians.
	auto *cone = static_cast<GenLight *>(spot->GetObjectRef());
	cone->SetHotspot(0, 30.f);
	cone->SetFallsize(0, 60.f);
	INode *glow = light(OMNI_LIGHT, Point3(0, 0, 0), "d_glow");
	static_cast<GenLight *>(glow->GetObjectRef())->SetAmbientOnly(TRUE);

	auto group = make({omni, spot, off, sun, glow});
	const auto &lights = group->getPointLightArray().getPointLights();
	ASSERT_EQ(lights.size(), 3u);
	// Sorted by group name.
	EXPECT_EQ(lights[0]._Name, "a_door");
	EXPECT_EQ(lights[0].getKind(), CPointLight::SpotKind);
	EXPECT_TRUE(near(lights[0].getPosition(), CVector(4, 0, 0)));
	EXPECT_NEAR(lights[0].getSpotAngleBegin(), std::numbers::pi_v<float> / 12, 1e-6f);
	EXPECT_NEAR(lights[0].getSpotAngleEnd(), std::numbers::pi_v<float> / 6, 1e-6f);
	// An unturned spot shines down its node's -z.
	EXPECT_TRUE(near(lights[0].getSpotDirection(), CVector(0, 0, -1)));
	// An ambient-only point light is an ambient light.
	EXPECT_EQ(lights[2]._Name, "d_glow");
	EXPECT_EQ(lights[2].getKind(), CPointLight::AmbientKind);
	EXPECT_EQ(lights[1]._Name, "b_hall");
	EXPECT_EQ(lights[1].getKind(), CPointLight::PointKind);
	EXPECT_TRUE(near(lights[1].getPosition(), CVector(1, 2, 3)));
	EXPECT_EQ(lights[1].getAttenuationBegin(), 2.f);
	EXPECT_EQ(lights[1].getAttenuationEnd(), 8.f);
	EXPECT_EQ(lights[1].getAmbient().A, 255);
	EXPECT_EQ(lights[1]._DefaultDiffuse, lights[1].getDiffuse());
	// The directional light adds no point light and turns the sun on only when asked.
	EXPECT_FALSE(group->getRealTimeSunContribution());
	CSceneExporter::writeAppDataInt(sun, AppDataRealTimeSunLight, 1);
	EXPECT_TRUE(make({omni, sun})->getRealTimeSunContribution());
}
