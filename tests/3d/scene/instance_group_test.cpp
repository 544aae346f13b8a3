/*
 * Builds instance groups in memory or from hand-written bytes, sends them through serialize in
 * both directions and compares the fields, then places one in a scene and takes it out again.
 * Helpers at the top turn floats, strings and records into stored bytes, so a change of the format
 * has to be made there and in the expected bytes too. Links between cells and portals are pointers
 * into a group's own vectors, so they are compared as positions. Building comes before addToScene,
 * as it links the portals and renumbers the lights.
 */
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/instance_group.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/3d/scene/shape_store.h"
#include "kiv/3d/scene/transform_shape.h"
#include "kiv/misc/mem_stream.h"
#include "tests/3d/scene/scene_fixture.h"
#include "tests/misc/recording_displayer.h"
#include "tests/misc/stream_bytes.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace KV3D;
using KVTEST::chars;
using KVTEST::hex;
using KVTEST::operator+;

namespace
{

// Copies the float as it lies in memory. The counts spelled with hex are little-endian, 01000000
// being one, so the two agree only on a little-endian machine.
std::vector<uint8> f32(float value)
{
	std::vector<uint8> bytes(4);
	std::memcpy(bytes.data(), &value, 4);
	return bytes;
}

std::vector<uint8> str(const std::string &text)
{
	const sint32 length = sint32(text.size());
	std::vector<uint8> bytes(4);
	std::memcpy(bytes.data(), &length, 4);
	return bytes + chars(text);
}

/// The stored end of every instance record: shape name, position, rotation, scale, parent.
std::vector<uint8> instanceTail(const std::string &shape, float x)
{
	// After the name come ten floats: the position (x, 0, 0), the identity rotation (0, 0, 0, 1)
	// and the scale (1, 1, 1). The parent is -1, which means none, so a record for table.shape
	// ends in 4 + 11 + 40 + 4 = 59 bytes.
	return str(shape) + f32(x) + f32(0) + f32(0) + f32(0) + f32(0) + f32(0) + f32(1) + f32(1) + f32(1) + f32(1) +
	       hex("ffffffff");
}

// The group may already hold something, which the tests of older versions rely on. Exceptions from
// serialize pass through to the caller.
void read(CInstanceGroup &group, const std::vector<uint8> &bytes)
{
	CMemStream stream(true);
	KVTEST::fillReading(stream, bytes);
	group.serialize(stream);
}

/// An axis-aligned box cell, each face one triangle turning counter-clockwise seen from outside.
CCluster boxCluster(const CVector &min, const CVector &max, const std::string &name)
{
	CCluster cluster;
	cluster.Name = name;
	const CVector c = (min + max) / 2, h = (max - min) / 2;
	// Each row is the outward normal n and two directions u and v in the face, chosen so that the
	// cross product of u and v is n. Swapping u and v would turn that face inside out.
	const struct
	{
		CVector n, u, v;
	} faces[] = {
	    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
	    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
	};
	// Takes a corner of the cube from -1 to 1 to the matching corner of the box: with c at the
	// origin and h = (3, 1, 3), (1, -1, -1) goes to (3, -1, -3).
	const auto at = [&](const CVector &p) { return c + CVector(p.x * h.x, p.y * h.y, p.z * h.z); };
	// Three corners fix the plane of a face, so the fourth is left out. The path goes along u and
	// then along v, which makes the triangle's normal point along n.
	for (const auto &[n, u, v] : faces)
		cluster.makeVolume(at(n - u - v), at(n + u - v), at(n + u + v));
	return cluster;
}

/// A 2 by 2 square portal in the plane y = y0.
CPortal squarePortal(float y0)
{
	CPortal portal;
	portal.setPoly({{-1, y0, -1}, {1, y0, -1}, {1, y0, 1}, {-1, y0, 1}});
	return portal;
}

CNamedPointLight light(const std::string &group)
{
	CNamedPointLight l;
	l._Name = group;
	return l;
}

// Turns a cell's portal pointers into positions in _Portals, in the order the cell lists them. The
// subtraction is only valid when the cell belongs to the group passed with it.
std::vector<sint32> portalIndices(const CInstanceGroup &group, const CCluster &cluster)
{
	std::vector<sint32> indices;
	for (const CPortal *portal : cluster.getPortals())
		indices.push_back(sint32(portal - group._Portals.data()));
	return indices;
}

} // namespace

TEST(InstanceGroup, WritesTheCurrentVersionFieldByField)
{
	CInstance inst;
	inst.ShapeName = "table.shape";
	inst.InstanceName = "t1";
	inst.Position = CVector(2, 0, 0);
	inst.Clusters = {0};
	inst.CastsNoShadow = true;
	CInstanceGroup group;
	group.build(CVector(0, 0, 0), {inst}, {}, {}, {});
	group._Instances[0].Clusters = {7}; // written as stored
	group.setRealTimeSunContribution(false);

	// Counts take four bytes, versions and flags one. In the instance, ff is the ambient light 255
	// for none; 00 01 00 00 is the static lighting flag, the shadow flag set above, the lit flag
	// and the sun contribution; ff ff are the two unused light numbers.
	const auto expected = chars("GRPT") + hex("05") + hex("00") +
	                      // surface lighting: version, cell size and its inverse, no grids
	                      hex("00") + f32(1) + f32(1) + hex("00000000") +
	                      // point lights: version, no light, no group
	                      hex("00") + hex("00000000") + hex("00000000") +
	                      // position, no cluster, no portal
	                      f32(0) + f32(0) + f32(0) + hex("00000000") + hex("00000000") +
	                      // one instance, version 4
	                      hex("01000000") + hex("04") + hex("ff") + hex("00 01 00 00") + hex("ff ff") + str("t1") +
	                      hex("00") + hex("01000000 07000000") + instanceTail("table.shape", 2);
	EXPECT_EQ(KVTEST::written([&](IStream &s) { group.serialize(s); }), expected);
}

TEST(InstanceGroup, StoresTheLinksOfEachClusterAsPositionsInThePortals)
{
	// Cells a and b, portals p and q; a lists q, b lists q then p. The sun flag is off, the group at (1, 2, 3).
	const auto noBox = hex("00") + f32(0) + f32(0) + f32(0) + f32(0) + f32(0) + f32(0);
	// Each entry of the link table is a count and then portal positions: 01000000 01000000 is one
	// link from a to portal 1, and 02000000 01000000 00000000 is two links from b to portals 1 and
	// 0.
	const auto bytes = chars("GRPT") + hex("05") + hex("00") + hex("00") + f32(1) + f32(1) + hex("00000000") +
	                   hex("00 00000000 00000000") + f32(1) + f32(2) + f32(3) +
	                   // clusters: version 1, name, no plane, the box, father visible, visible from father
	                   hex("02000000") + hex("01") + str("a") + hex("00000000") + noBox + hex("00 01") + hex("01") +
	                   str("b") + hex("00000000") + noBox + hex("01 00") +
	                   // portals: version 0, the points, the name
	                   hex("02000000") + hex("00 00000000") + str("p") + hex("00 01000000") + f32(4) + f32(5) + f32(6) +
	                   str("q") +
	                   // links, then no instance
	                   hex("01000000 01000000") + hex("02000000 01000000 00000000") + hex("00000000");
	CInstanceGroup group;
	read(group, bytes);
	EXPECT_FALSE(group.getRealTimeSunContribution());
	EXPECT_EQ(group.getGroupPosition(), CVector(1, 2, 3));
	ASSERT_EQ(group._Clusters.size(), 2u);
	ASSERT_EQ(group._Portals.size(), 2u);
	EXPECT_EQ(group._Clusters[1].Name, "b");
	EXPECT_TRUE(group._Clusters[0].VisibleFromFather && !group._Clusters[0].FatherVisible);
	EXPECT_EQ(group._Portals[1].getName(), "q");
	EXPECT_EQ(group._Portals[1].getPoly(), std::vector<CVector>{CVector(4, 5, 6)});
	EXPECT_EQ(portalIndices(group, group._Clusters[0]), (std::vector<sint32>{1}));
	EXPECT_EQ(portalIndices(group, group._Clusters[1]), (std::vector<sint32>{1, 0}));
	// Each portal takes its clusters in the order the table names them.
	EXPECT_EQ(group._Portals[1].getCluster(0), &group._Clusters[0]);
	EXPECT_EQ(group._Portals[1].getCluster(1), &group._Clusters[1]);
	EXPECT_EQ(group._Portals[0].getCluster(0), &group._Clusters[1]);
	EXPECT_EQ(group._Portals[0].getCluster(1), nullptr);

	EXPECT_EQ(KVTEST::written([&](IStream &s) { group.serialize(s); }), bytes);
}

TEST(InstanceGroup, ReadsEveryOlderVersion)
{
	// Version 0: the instances alone, each of instance version 0.
	CInstanceGroup v0;
	// Set to false first, so that true after the read shows that serialize put it back and not
	// that it was never touched.
	v0.setRealTimeSunContribution(false);
	read(v0, chars("GRPT") + hex("00") + hex("01000000") + hex("00") + instanceTail("a.shape", 3));
	ASSERT_EQ(v0.getNumInstance(), 1u);
	EXPECT_EQ(v0.getShapeName(0), "a.shape");
	EXPECT_EQ(v0.getInstancePos(0), CVector(3, 0, 0));
	EXPECT_EQ(v0.getInstance(0).LocalAmbientId, 255);
	EXPECT_FALSE(v0.getInstance(0).StaticLit);
	EXPECT_TRUE(v0.getRealTimeSunContribution());
	EXPECT_TRUE(v0._Clusters.empty());
	EXPECT_EQ(v0.getGroupPosition(), CVector::Null);

	// Version 4 with an instance of version 3: no sun flag, no ambient light.
	CInstanceGroup v4;
	v4.setRealTimeSunContribution(false);
	// The surface lighting holds the cell size 2 and its inverse 0.5. The six bytes after instance
	// version 3 are the three flags, the sun contribution 80, light 2, and ff, which ends the
	// light list.
	read(v4, chars("GRPT") + hex("04") + hex("00") + f32(2) + f32(0.5f) + hex("00000000") + hex("00") +
	             hex("00000000") + hex("00000000") + f32(1) + f32(2) + f32(3) + hex("00000000") + hex("00000000") +
	             hex("01000000") + hex("03") + hex("01 00 01 80 02 ff") + str("n") + hex("01") + hex("00000000") +
	             instanceTail("b.shape", 0));
	EXPECT_TRUE(v4.getRealTimeSunContribution());
	EXPECT_EQ(v4.getSurfaceLight().getCellSize(), 2.f);
	EXPECT_EQ(v4.getGroupPosition(), CVector(1, 2, 3));
	const CInstance &inst = v4.getInstance(0);
	EXPECT_TRUE(inst.NoStaticLighting);
	EXPECT_TRUE(inst.StaticLit);
	EXPECT_EQ(inst.SunContribution, 0x80);
	EXPECT_EQ(inst.Light[0], 2);
	EXPECT_EQ(inst.Light[1], 255);
	EXPECT_EQ(inst.LocalAmbientId, 255);
	EXPECT_EQ(inst.InstanceName, "n");
	EXPECT_TRUE(inst.ExcludedFromScene);
}

TEST(InstanceGroup, ReadsEveryOlderInstanceVersionOverAFilledRecord)
{
	// Stored fields after the version byte, newest first: ambient (4), lighting (3), name and exclusion (2),
	// clusters (1), then the tail that every version holds.
	const auto bytesOf = [](uint8 version)
	{
		// Each version adds its block in front of what the older ones hold, so version 2 gives 02,
		// the name n, 00, the cluster list {5} and the tail.
		std::vector<uint8> bytes = {version};
		if (version >= 4)
			bytes = bytes + hex("07");
		if (version >= 3)
			bytes = bytes + hex("01 00 01 80 02 03");
		if (version >= 2)
			bytes = bytes + str("n") + hex("00");
		if (version >= 1)
			bytes = bytes + hex("01000000 05000000");
		return bytes + instanceTail("s.shape", 4);
	};
	const struct
	{
		uint8 version;
		uint8 ambient;
		bool noStaticLighting, castsNoShadow, staticLit;
		uint8 sun, light0, light1;
		const char *name;
		bool excluded;
		std::vector<sint32> clusters;
	} cases[] = {
	    // What an older version lacks: the ambient reads 255, the three flags false, the rest stays.
	    {0, 255, false, false, false, 0x11, 4, 5, "old", true, {8}},
	    {1, 255, false, false, false, 0x11, 4, 5, "old", true, {5}},
	    {2, 255, false, false, false, 0x11, 4, 5, "n", false, {5}},
	    {3, 255, true, false, true, 0x80, 2, 3, "n", false, {5}},
	    {4, 7, true, false, true, 0x80, 2, 3, "n", false, {5}},
	};
	for (const auto &c : cases)
	{
		// The record is filled first to tell a field that was reset from one left alone: the
		// ambient 9 becomes 255 before version 4, while the sun 0x11 stays until version 3 reads
		// 0x80 over it.
		CInstance inst;
		inst.LocalAmbientId = 9;
		inst.NoStaticLighting = inst.CastsNoShadow = inst.StaticLit = true;
		inst.SunContribution = 0x11;
		inst.Light[0] = 4;
		inst.Light[1] = 5;
		inst.InstanceName = "old";
		inst.ExcludedFromScene = true;
		inst.Clusters = {8};
		CMemStream stream(true);
		KVTEST::fillReading(stream, bytesOf(c.version));
		inst.serialize(stream);
		// Widened to int because a uint8 would be printed as a character in the failure message.
		const int v = c.version;
		EXPECT_EQ(inst.LocalAmbientId, c.ambient) << v;
		EXPECT_EQ(inst.NoStaticLighting, c.noStaticLighting) << v;
		EXPECT_EQ(inst.CastsNoShadow, c.castsNoShadow) << v;
		EXPECT_EQ(inst.StaticLit, c.staticLit) << v;
		EXPECT_EQ(inst.SunContribution, c.sun) << v;
		EXPECT_EQ(inst.Light[0], c.light0) << v;
		EXPECT_EQ(inst.Light[1], c.light1) << v;
		EXPECT_EQ(inst.InstanceName, c.name) << v;
		EXPECT_EQ(inst.ExcludedFromScene, c.excluded) << v;
		EXPECT_EQ(inst.Clusters, c.clusters) << v;
		EXPECT_EQ(inst.ShapeName, "s.shape") << v;
		EXPECT_EQ(inst.Position, CVector(4, 0, 0)) << v;
		EXPECT_EQ(inst.ParentIndex, -1) << v;
	}
}

TEST(InstanceGroup, OlderGroupVersionsClearWhatTheyLack)
{
	// Version 3 holds the lights and the position, 2 the position only, 1 neither, so that the group placed at
	// (1, 2, 3) before the read is at a new group's origin after it; none holds the sun flag or the surface lighting.
	// No cluster, no portal, no instance.
	const auto bytesOf = [](uint8 version)
	{
		std::vector<uint8> bytes = chars("GRPT") + std::vector<uint8>{version};
		if (version >= 3)
			bytes = bytes + hex("00 00000000 00000000");
		if (version >= 2)
			bytes = bytes + f32(7) + f32(8) + f32(9);
		return bytes + hex("00000000 00000000") + hex("00000000");
	};
	const struct
	{
		uint8 version;
		CVector position;
	} cases[] = {{1, {0, 0, 0}}, {2, {7, 8, 9}}, {3, {7, 8, 9}}};
	for (const auto &[version, position] : cases)
	{
		CInstanceGroup group;
		// The map is empty because only the cell size matters here: it gives the group a size of
		// 2, which the read must bring back to 1.
		const CIGSurfaceLight::TRetrieverGridMap noGrid;
		group.build(CVector(1, 2, 3), {}, {}, {}, {light("a")}, &noGrid, 2.f);
		group.setRealTimeSunContribution(false);
		ASSERT_EQ(group.getSurfaceLight().getCellSize(), 2.f);
		read(group, bytesOf(version));
		EXPECT_TRUE(group.getRealTimeSunContribution()) << int(version);
		EXPECT_EQ(group.getSurfaceLight().getCellSize(), 1.f) << int(version);
		EXPECT_TRUE(group.getPointLightArray().getPointLights().empty()) << int(version);
		EXPECT_EQ(group.getGroupPosition(), position) << int(version);
	}
}

TEST(InstanceGroup, RefusesDamagedAndNewerFiles)
{
	const auto onePortal = [](const std::string &linkIndex)
	{
		// One cell around one portal gives a link table of 01000000 00000000, so position 0 is the
		// sole valid link and 1 is already one past the end.
		CInstanceGroup source;
		source.build(CVector::Null, {}, {boxCluster({-1, -1, -1}, {1, 1, 1}, "c")}, {squarePortal(0)}, {});
		auto bytes = KVTEST::written([&](IStream &s) { source.serialize(s); });
		// The link table's one index sits just before the empty instance list.
		const auto index = hex(linkIndex);
		// The last four bytes are the instance count and the four before them the index, which is
		// why the copy starts 8 bytes from the end. The replacement must be four bytes long as
		// well.
		std::copy(index.begin(), index.end(), bytes.end() - 8);
		return bytes;
	};
	const struct
	{
		const char *what;
		std::vector<uint8> bytes;
		bool newer;
	} cases[] = {
	    {"check word", chars("GRPX") + hex("05"), false},
	    {"group version", chars("GRPT") + hex("06"), true},
	    {"instance version", chars("GRPT") + hex("00") + hex("01000000") + hex("05"), true},
	    {"portal past the portals", onePortal("01000000"), false},
	    {"negative portal", onePortal("ffffffff"), false},
	    {"cut short", chars("GRPT") + hex("00") + hex("01000000"), false},
	};
	for (const auto &[what, bytes, newer] : cases)
	{
		CInstanceGroup group;
		if (newer)
			EXPECT_THROW(read(group, bytes), ENewerStream) << what;
		else
			EXPECT_THROW(read(group, bytes), EStream) << what;
	}
	// The same splice with the valid position 0 reads without an exception, so the two portal
	// cases above fail for their index and not for the way the bytes were put together.
	CInstanceGroup sound;
	EXPECT_NO_THROW(read(sound, onePortal("00000000")));

	// A group that holds something of every part, cut and changed.
	CInstance inst;
	inst.ShapeName = "a.shape";
	inst.Clusters = {0};
	inst.StaticLit = true;
	inst.Light[0] = 0;
	CIGSurfaceLight::TRetrieverGridMap surface;
	CSurfaceLightGrid grid;
	grid.Width = grid.Height = 1;
	grid.Cells.resize(1);
	surface["r"].Grids = {grid};
	CInstanceGroup full;
	full.build(CVector(1, 2, 3), {inst}, {boxCluster({-1, -1, -1}, {1, 1, 1}, "c")}, {squarePortal(0)}, {light("l")},
	           &surface, 2.f);
	// The reader makes a new group on every call, so what a failed read leaves behind cannot reach
	// the next one.
	KVTEST::expectDamagedDataFails(KVTEST::written([&](IStream &s) { full.serialize(s); }),
	                               [](IStream &s)
	                               {
		                               CInstanceGroup group;
		                               group.serialize(s);
		                               return true;
	                               });
}

TEST(InstanceGroup, LinksPortalsToTheClustersHoldingThemAndKeepsTheLinksThroughAFile)
{
	// Three cells that all hold the portal at y = 0, and one far away.
	const std::vector<CCluster> clusters = {
	    boxCluster({-2, -2, -2}, {2, 2, 2}, "a"),
	    boxCluster({-3, -1, -3}, {3, 1, 3}, "b"),
	    boxCluster({-4, -4, -4}, {4, 4, 4}, "c"),
	    boxCluster({10, 10, 10}, {12, 12, 12}, "far"),
	};
	// The last portal has no polygon, so every cell holds all of it.
	const std::vector<CPortal> portals = {squarePortal(0), squarePortal(11), CPortal()};
	CInstanceGroup group;
	// The square at y = 0 reaches from -1 to 1 in x and z, so a, b and c each hold it whole. The
	// square at y = 11 lies within the height of far but outside its x and z from 10 to 12, so no
	// cell holds it.
	group.build(CVector::Null, {}, clusters, portals, {});
	EXPECT_EQ(group._Portals[2].getCluster(0), &group._Clusters[0]);
	EXPECT_EQ(group._Portals[2].getCluster(1), &group._Clusters[1]);
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(portalIndices(group, group._Clusters[i]).back(), 2) << i;

	const CPortal &portal = group._Portals[0];
	// A portal has room for two cells and takes the first two that hold it, so c is left out here,
	// although c itself still lists the portal.
	EXPECT_EQ(portal.getCluster(0), &group._Clusters[0]);
	EXPECT_EQ(portal.getCluster(1), &group._Clusters[1]);
	EXPECT_EQ(group._Portals[1].getCluster(0), nullptr) << "no cell holds the whole of it";
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(portalIndices(group, group._Clusters[i]), (std::vector<sint32>{0, 2})) << i;
	EXPECT_EQ(portalIndices(group, group._Clusters[3]), (std::vector<sint32>{2}));

	CInstanceGroup copy;
	read(copy, KVTEST::written([&](IStream &s) { group.serialize(s); }));
	ASSERT_EQ(copy._Clusters.size(), 4u);
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(portalIndices(copy, copy._Clusters[i]), portalIndices(group, group._Clusters[i])) << i;
	EXPECT_EQ(copy._Portals[0].getCluster(0), &copy._Clusters[0]);
	EXPECT_EQ(copy._Portals[0].getCluster(1), &copy._Clusters[1]);
	EXPECT_EQ(copy._Clusters[2].Name, "c");

	CVector position;
	std::vector<CInstance> instances;
	std::vector<CCluster> outClusters;
	std::vector<CPortal> outPortals;
	std::vector<CNamedPointLight> lights;
	// What retrieve hands out carries no links, since they would be pointers into the group's
	// vectors and not into these.
	copy.retrieve(position, instances, outClusters, outPortals, lights);
	ASSERT_EQ(outClusters.size(), 4u);
	ASSERT_EQ(outPortals.size(), 3u);
	EXPECT_TRUE(outClusters[0].getPortals().empty());
	EXPECT_EQ(outPortals[0].getCluster(0), nullptr);
}

// Building sorts the lights by name, so light numbers given in the order of the input have to be
// translated. Lights of the same name keep their order, which settles which b becomes 1 and which
// 2.
TEST(InstanceGroup, RenumbersTheLightsOfLitInstancesToTheSortedArray)
{
	CInstance lit;
	lit.StaticLit = true;
	lit.Light[0] = 0;
	lit.Light[1] = 1;
	lit.LocalAmbientId = 2;
	CInstance unlit = lit;
	unlit.StaticLit = false;
	CInstance oneLight = lit;
	oneLight.Light[0] = 2;
	oneLight.Light[1] = 255;
	oneLight.LocalAmbientId = 255;
	// The list ends at the first 255: what follows it is not a light number.
	CInstance afterTheEnd = oneLight;
	afterTheEnd.Light[0] = 255;
	afterTheEnd.Light[1] = 1;

	// The cells of the surface lighting are renumbered the same way.
	CIGSurfaceLight::TRetrieverGridMap surface;
	CSurfaceLightGrid grid;
	grid.Width = 2;
	grid.Height = 1;
	grid.Cells.resize(2);
	grid.Cells[0].Light[0] = 0;
	grid.Cells[0].Light[1] = 1;
	grid.Cells[0].LocalAmbientId = 0;
	// Light[0] stays at its default 255, so this 0 comes after the end of the list and must not
	// become 1.
	grid.Cells[1].Light[1] = 0;
	surface["r"].Grids = {grid};

	CInstanceGroup group;
	group.build(CVector::Null, {lit, unlit, oneLight, afterTheEnd}, {}, {}, {light("b"), light("a"), light("b")},
	            &surface, 4.f);
	const auto &sorted = group.getPointLightArray().getPointLights();
	ASSERT_EQ(sorted.size(), 3u);
	EXPECT_EQ(sorted[0]._Name, "a");
	// b, a, b becomes a, b, b: old 0 -> 1, old 1 -> 0, old 2 -> 2.
	const struct
	{
		uint32 instance;
		uint8 light0, light1, ambient;
	} expected[] = {{0, 1, 0, 2}, {1, 0, 1, 2}, {2, 2, 255, 255}, {3, 255, 1, 255}};
	// Instance 0 goes from lights 0, 1 to 1, 0 while its ambient 2 stays 2. Instance 1 is not lit
	// and keeps 0, 1. Instance 3 keeps the 1 behind its 255, where translating it would give 0.
	for (const auto &[i, l0, l1, ambient] : expected)
	{
		EXPECT_EQ(group.getInstance(i).Light[0], l0) << i;
		EXPECT_EQ(group.getInstance(i).Light[1], l1) << i;
		EXPECT_EQ(group.getInstance(i).LocalAmbientId, ambient) << i;
	}

	EXPECT_EQ(group.getSurfaceLight().getCellSize(), 4.f);
	const auto &cells = group.getSurfaceLight().getRetrieverGridMap().at("r").Grids.at(0).Cells;
	ASSERT_EQ(cells.size(), 2u);
	EXPECT_EQ(cells[0].Light[0], 1);
	EXPECT_EQ(cells[0].Light[1], 0);
	EXPECT_EQ(cells[0].LocalAmbientId, 1);
	EXPECT_EQ(cells[1].Light[0], 255);
	EXPECT_EQ(cells[1].Light[1], 0);
	EXPECT_EQ(cells[1].LocalAmbientId, 255);

	// A build without surface lighting clears what the group had.
	group.build(CVector::Null, {}, {}, {}, {});
	EXPECT_TRUE(group.getSurfaceLight().getRetrieverGridMap().empty());
	EXPECT_EQ(group.getSurfaceLight().getCellSize(), 1.f);
}

TEST(InstanceGroup, ReportsALightNumberPastTheLightsAndLeavesItAsItIs)
{
	CInstance lit;
	lit.StaticLit = true;
	// With one light only number 0 is valid: 3 is well past the end, and the ambient 1 is just
	// past it, which tests the edge of the comparison.
	lit.Light[0] = 3;
	lit.LocalAmbientId = 1;
	KVTEST::CRecordingDisplayer &asserts = KVTEST::linesShown(KVMISC::AssertLog);
	CInstanceGroup group;
	group.build(CVector::Null, {lit}, {}, {}, {light("a")});
	// The recorded texts are the conditions as written in the source, so renaming a variable there
	// changes what is expected here. The light list is checked before the ambient light.
	EXPECT_EQ(asserts.texts(),
	          (std::vector<std::string>{"\"inst.Light[l] < _PointLightArray.getPointLights().size()\" \n",
	                                    "\"inst.LocalAmbientId < _PointLightArray.getPointLights().size()\" \n"}));
	EXPECT_EQ(group.getInstance(0).Light[0], 3);
	EXPECT_EQ(group.getInstance(0).Light[1], 255);
	EXPECT_EQ(group.getInstance(0).LocalAmbientId, 1);
	KVTEST::expectAssertions(2);
}

namespace
{

struct CSceneShape : IShape
{
	std::string getClassName() override { return "CSceneShape"; }
	void serialize(IStream &) override {}
	void render(IDriver *, CTransformShape *, bool) override {}
	void flushTextures(IDriver &) override {}
	float getNumTriangles(float) override { return 0; }
};

// A scene with two cells side by side and four instance records, of which two can become models.
// The box hall reaches from y = -5 to 0 and room from 0 to 5, so the portal in the plane y = 0
// lies on the border of both and links them.
class GroupInScene : public KVTEST::SceneFixture
{
protected:
	void SetUp() override
	{
		SceneFixture::SetUp();
		Store.add("table.shape", new CSceneShape);
		Scene.setShapeStore(&Store);

		CInstance table;
		table.ShapeName = "table.shape";
		table.Position = CVector(1, 0, 0);
		table.Clusters = {1};
		CInstance cup = table;
		// Record 0 is the table, so the cup's position (0, 0, 2) is relative to it and ends up at
		// (1, 0, 2) in the world.
		cup.ParentIndex = 0;
		cup.Position = CVector(0, 0, 2);
		CInstance hidden = table;
		hidden.ExcludedFromScene = true;
		CInstance missing = table;
		missing.ShapeName = "missing.shape";
		Group.build(CVector::Null, {table, cup, hidden, missing},
		            {boxCluster({-5, -5, -5}, {5, 0, 5}, "hall"), boxCluster({-5, 0, -5}, {5, 5, 5}, "room")},
		            {squarePortal(0)}, {});
	}

	CShapeStore Store;
	CInstanceGroup Group;
};

} // namespace

// While the group is in the scene its portals point to the cells in _ClusterInstances, and after
// removeFromScene they point to those in _Clusters again. Both sides of that switch are checked.
TEST_F(GroupInScene, PlacesItsCellsAndInstancesAndTakesThemAwayAgain)
{
	const size_t modelsBefore = Scene.getNumModels();
	ASSERT_TRUE(Group.addToScene(Scene));
	EXPECT_FALSE(Group.addToScene(Scene));
	// Two cells and two instances: the excluded record and the missing shape have no model.
	EXPECT_EQ(Scene.getNumModels(), modelsBefore + 4);
	ASSERT_EQ(Group._ClusterInstances.size(), 2u);
	CCluster *hall = Group._ClusterInstances[0];
	CCluster *room = Group._ClusterInstances[1];
	EXPECT_EQ(room->Name, "room");
	EXPECT_EQ(room->Group, &Group);
	EXPECT_EQ(room->Father, Scene.getClipTrav()->getRootCluster());
	EXPECT_TRUE(room->containsPoint({0, 2, 0}));
	EXPECT_EQ(Group._Portals[0].getCluster(0), hall);
	EXPECT_EQ(Group._Portals[0].getCluster(1), room);
	EXPECT_EQ(room->getPortals().size(), 1u);

	CTransform *table = Group.getTransform(0);
	CTransform *cup = Group.getTransform(1);
	ASSERT_TRUE(table && cup);
	// A record without a model still keeps its number, so the indices of getTransform match those
	// of the records passed to build.
	EXPECT_EQ(Group.getTransform(2), nullptr);
	EXPECT_EQ(Group.getTransform(3), nullptr);
	EXPECT_EQ(Scene.getHrcTrav()->getFirstFather(cup), table);
	EXPECT_EQ(Scene.getClipTrav()->getFirstFather(table), room);
	EXPECT_EQ(table->getClusterSystem(), &Group);

	frame();
	EXPECT_EQ(cup->getWorldMatrix().getPos(), CVector(1, 0, 2));

	// The frame made the quad-grid cells; the group takes away its own four models only.
	const size_t modelsInFrame = Scene.getNumModels();
	Group.removeFromScene(Scene);
	EXPECT_EQ(Scene.getNumModels(), modelsInFrame - 4);
	EXPECT_TRUE(Group._ClusterInstances.empty());
	EXPECT_EQ(Group._Portals[0].getCluster(0), &Group._Clusters[0]);
	// The table's shape went back to the store's cache, which keeps nothing by default.
	EXPECT_EQ(Store.getPresentState("table.shape"), CShapeStore::NotPresent);
}

// Releasing the scene destroys the models before the group is told to remove them, so
// removeFromScene has to manage without them and still point the portals back to the group's own
// cells.
TEST_F(GroupInScene, OutlivesTheModelsTheSceneDeletesFirst)
{
	ASSERT_TRUE(Group.addToScene(Scene));
	Scene.release();
	Group.removeFromScene(Scene);
	EXPECT_EQ(Group._Portals[0].getCluster(0), &Group._Clusters[0]);
}
