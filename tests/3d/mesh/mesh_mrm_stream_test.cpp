/*
 * Checks how CMeshMRMGeom reads and writes its stream. The fixtures describe small geometries as
 * CGeomDesc values, geomStream turns a description into bytes, and readGeom loads those bytes, so
 * a test can compare the loaded geometry with its description or write it out again and compare
 * bytes. The refusal tests change one thing in a good description or in its bytes and expect an
 * exception. Others stop after the header or the first LOD chunk, or read twice into one object,
 * to pin down what each stage of loading leaves behind.
 */
#include "kiv/3d/mesh/mesh_mrm_geom.h"

#include "kiv/3d/mesh/triangle_order.h"
#include "mrm_fixtures.h"
#include "tests/support/assertion_check.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

#include <functional>

using namespace KV3D;
using namespace KVTEST;

namespace
{

/// Two LODs over five vertices: a triangle, then a quad whose fourth corner (slot 0) slides out of corner 3.
CGeomDesc twoLods(bool skinned)
{
	CGeomDesc g;
	addPositions(g, {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
	g.BoxCenter = {0.5f, 0.5f, 0};
	g.BoxHalf = {0.5f, 0.5f, 0};
	g.FinestFaces = 2;
	g.CoarsestFaces = 1;
	CLodDesc coarse;
	coarse.NumVertices = 4;
	// Slot 0 is left out of the coarse triangle because it is the geomorph's output; the real
	// vertices start at 1.
	coarse.Passes = {{0, {1, 2, 3}}};
	CLodDesc fine;
	fine.NumVertices = 5;
	// Fine vertex 4 at (1, 1, 0) morphs from coarse vertex 3 at (0, 1, 0). The triangles below
	// name slot 0 for that corner and not vertex 4, which is reached through this pair alone.
	fine.Geomorphs = {{4, 3}};
	fine.Passes = {{0, {1, 2, 3, 2, 0, 3}}};
	if (skinned)
	{
		g.Skinned = true;
		g.Bones = {"root", "arm"};
		CVertexSkinWeight one, two;
		one.MatrixId[0] = 1;
		one.Weights[0] = 1.f;
		two.MatrixId[0] = 0;
		two.MatrixId[1] = 1;
		two.Weights[0] = 0.25f;
		two.Weights[1] = 0.75f;
		// Weights go by buffer index: vertices 0 to 2 follow bone 1 entirely, 3 and 4 blend bones
		// 0 and 1. The lists below must agree with this, since Lists[0] holds the vertices with
		// one influence and Lists[1] those with two.
		g.Weights = {one, one, one, two, two};
		coarse.Influences = {1, 0};
		coarse.Lists[0] = {1, 2};
		coarse.Lists[1] = {3};
		// A range is a start and a count: {1, 3} covers vertices 1, 2 and 3, the union of the two
		// lists. The fine LOD adds vertex 4, so its count becomes 4.
		coarse.Ranges = {{1, 3}};
		fine.Influences = {1, 0};
		fine.Lists[0] = {1, 2};
		fine.Lists[1] = {3, 4};
		fine.Ranges = {{1, 4}};
	}
	g.Lods = {coarse, fine};
	return g;
}

/// One LOD of six vertices whose lists {0, 1, 2} and {5} make the skinned runs (0, 3) and (5, 1).
CGeomDesc sixVertices(uint8 version, uint8 recordVersion, uint8 dataVersion)
{
	CGeomDesc g;
	g.Version = version;
	g.Skinned = true;
	g.Bones = {"a", "b", "c"};
	addPositions(g, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}});
	CVertexSkinWeight one, two, none;
	one.MatrixId[0] = 1;
	one.Weights[0] = 1.f;
	two.MatrixId[0] = 0;
	two.MatrixId[1] = 2;
	two.Weights[0] = 0.5f;
	two.Weights[1] = 0.5f;
	// Vertices 3 and 4 carry no weight and appear in no skin list, though a triangle uses them.
	// They are the gap that splits the skinned vertices into two runs instead of one.
	g.Weights = {one, one, one, none, none, two};
	CLodDesc lod;
	lod.NumVertices = 6;
	lod.RecordVersion = recordVersion;
	lod.DataVersion = dataVersion;
	// Out of cache order: the last triangle shares an edge with the first.
	lod.Passes = {{0, {0, 1, 2, 3, 4, 5, 2, 1, 5}}};
	lod.Influences = {1, 0, 2};
	lod.Lists[0] = {0, 1, 2};
	lod.Lists[1] = {5};
	lod.Ranges = {{0, 3}, {5, 1}};
	g.Lods = {lod};
	return g;
}

std::vector<uint32> trianglesOf(const CRenderPrimitiveBlock &p)
{
	// A triangle is three consecutive indices, so the copy ends at three times the triangle count.
	return std::vector<uint32>(p.getTriangleData(), p.getTriangleData() + 3 * p.getNumTriangles());
}

} // namespace

TEST(MeshMRMStream, ReadsTheHandBuiltFormAndWritesItBack)
{
	for (bool skinned : {false, true})
	{
		const CGeomDesc desc = twoLods(skinned);
		const std::vector<uint8> bytes = geomStream(desc);
		CMeshMRMGeom geom;
		readGeom(geom, bytes);

		ASSERT_EQ(geom.getNbLod(), 2u);
		EXPECT_EQ(geom.getNbLodLoaded(), 2u);
		EXPECT_EQ(geom.getLod(1).NumVertices, 5u);
		EXPECT_EQ(geom.getLod(1).Geomorphs, (std::vector<CMRMGeomorph>{{4, 3}}));
		EXPECT_EQ(trianglesOf(geom.getLod(1).RenderPasses[0].Primitives), (std::vector<uint32>{1, 2, 3, 2, 0, 3}));
		EXPECT_EQ(positionOf(geom.getVertexBuffer(), 4), CVector(1, 1, 0));
		EXPECT_EQ(geom.getLevelDetail().MaxTriangles, 2u);
		EXPECT_EQ(geom.getLevelDetail().MinTriangles, 1u);
		EXPECT_EQ(geom.isSkinned(), skinned);
		EXPECT_FALSE(geom.isBoneIdComputed());

		// Each chunk starts where the table says: the first right after the table of two entries.
		const size_t chunk0 = lodRecord(desc.Lods[0]).size() + 2 + 4 * 12;
		const size_t chunk1 = lodRecord(desc.Lods[1]).size() + 2 + 1 * 12;
		// The chunks end the stream, so the table is found by counting back from the end: both
		// chunks, then two offsets of 4 bytes each.
		const sint32 tableStart = sint32(bytes.size() - chunk0 - chunk1 - 8);
		EXPECT_EQ(geom.getLodStreamInfo()[0].StreamPos, tableStart + 8);
		EXPECT_EQ(geom.getLodStreamInfo()[1].StreamPos, sint32(tableStart + 8 + chunk0));
		if (skinned)
		{
			EXPECT_EQ(geom.getSkinWeights()[3].MatrixId[1], 1u);
			EXPECT_EQ(geom.getSkinSourcePositions()[4], CVector(1, 1, 0));
			EXPECT_EQ(geom.getLod(1).SkinnedRanges, (std::vector<CMRMVertexRange>{{1, 4}}));
		}

		// Comparing whole streams also covers the fields that have no check of their own above.
		const std::vector<uint8> written = writtenBytes(geom);
		EXPECT_EQ(written, bytes) << skinned << ": " << firstDifference(written, bytes);
	}
}

TEST(MeshMRMStream, AGeometryWithoutLodWritesEmptyTables)
{
	CGeomDesc desc;
	const std::vector<uint8> bytes = geomStream(desc);
	CMeshMRMGeom geom;
	readGeom(geom, bytes);
	EXPECT_EQ(geom.getNbLod(), 0u);
	EXPECT_EQ(geom.getNbLodLoaded(), 0u);
	EXPECT_EQ(writtenBytes(geom), bytes);

	// A new geometry ends on the empty weight list: no offset table, no chunk.
	CMeshMRMGeom empty;
	const std::vector<uint8> written = writtenBytes(empty);
	// Guards the iterator arithmetic below, which needs at least four bytes.
	ASSERT_GE(written.size(), 4u);
	EXPECT_EQ(std::vector<uint8>(written.end() - 4, written.end()), std::vector<uint8>(4, 0));
	CMeshMRMGeom back;
	readGeom(back, written);
	EXPECT_EQ(back.getNbLod(), 0u);
}

TEST(MeshMRMStream, ReadsEveryOlderVersion)
{
	// Weights come from the header from version 4 on, and before that from LOD vertex data of
	// version 0. The row {3, 2, 1} has neither source, so its weights stay zero; {4, 2, 1} has the
	// same vertex data but keeps them through the header.
	const struct
	{
		uint8 Version, Record, Data;
		bool WeightsKept;
	} cases[] = {
	    {0, 0, 0, true}, {1, 0, 0, true}, {2, 1, 0, true}, {3, 1, 0, true}, {3, 2, 1, false}, {4, 2, 1, true},
	};
	for (const auto &c : cases)
	{
		const CGeomDesc desc = sixVertices(c.Version, c.Record, c.Data);
		CMeshMRMGeom geom;
		readGeom(geom, geomStream(desc));
		ASSERT_EQ(geom.getNbLod(), 1u) << int(c.Version);
		const CMRMLod &lod = geom.getLod(0);

		// Before version 3 the weights hold skeleton bones: the used list is every bone they name, ascending.
		EXPECT_EQ(geom.isBoneIdComputed(), c.Version < 3);
		if (c.Version < 3)
			EXPECT_EQ(geom.getSkinBoneIds(), (std::vector<sint32>{0, 1, 2}));
		else
			EXPECT_EQ(geom.getBonesName(), desc.Bones);

		ASSERT_EQ(geom.getSkinWeights().size(), 6u);
		// Vertex 5 is the one blended between bones 0 and 2, so its second slot tells a weight
		// that was read from a zeroed one.
		EXPECT_EQ(geom.getSkinWeights()[5].MatrixId[1], c.WeightsKept ? 2u : 0u);
		// The header alone already holds one weight per vertex, zeroed when the chunks bring them.
		CMeshMRMGeom header;
		CMemStream in(true);
		const std::vector<uint8> bytes = geomStream(desc);
		in.fill(bytes.data(), uint32(bytes.size()));
		// Loading stops before the chunks here, which separates what the header supplies from what
		// the LOD data adds later. The return value is the version found in the stream.
		EXPECT_EQ(header.loadHeader(in), c.Version);
		ASSERT_EQ(header.getSkinWeights().size(), 6u) << int(c.Version);
		EXPECT_EQ(header.getSkinWeights()[5].Weights[1], c.Version >= 4 ? 0.5f : 0.f) << int(c.Version);
		EXPECT_EQ(geom.getSkinWeights()[5].Weights[1], c.WeightsKept ? 0.5f : 0.f);

		EXPECT_EQ(lod.SkinnedRanges, (std::vector<CMRMVertexRange>{{0, 3}, {5, 1}}));

		// Records before version 2 stored their triangles out of cache order.
		const std::vector<uint32> stored = desc.Lods[0].Passes[0].second;
		CRenderPrimitiveBlock expected;
		for (size_t i = 0; i < stored.size(); i += 3)
			expected.addTriangle(stored[i], stored[i + 1], stored[i + 2]);
		// The expected order comes from the same optimiser, run in place with the same size, so
		// this checks that the reader applies it to old records and leaves records of version 2 as
		// stored.
		if (c.Record < 2)
			optimizeTriangleOrder(expected, expected, 10);
		EXPECT_EQ(trianglesOf(lod.RenderPasses[0].Primitives), trianglesOf(expected)) << int(c.Version);
	}
	// The reordering is not the stored order, or the case above would prove nothing.
	CRenderPrimitiveBlock block;
	block.addTriangle(0, 1, 2);
	block.addTriangle(3, 4, 5);
	block.addTriangle(2, 1, 5);
	optimizeTriangleOrder(block, block, 10);
	EXPECT_NE(trianglesOf(block), (std::vector<uint32>{0, 1, 2, 3, 4, 5, 2, 1, 5}));
}

TEST(MeshMRMStream, DamagedStreamsEndInStreamErrors)
{
	const auto read = [](IStream &s)
	{
		// A new geometry for every attempt keeps a failed read from influencing the next one.
		CMeshMRMGeom geom;
		geom.serialize(s);
		return true;
	};
	expectDamagedDataFails(geomStream(twoLods(true)), read);
	// The second stream takes the oldest path, where the weights arrive with the LOD chunks and
	// the triangles are reordered after reading.
	expectDamagedDataFails(geomStream(sixVertices(0, 0, 0)), read);
}

TEST(MeshMRMStream, RefusesCountsAndIndicesBeyondTheBuffer)
{
	const std::vector<std::pair<const char *, std::function<void(CGeomDesc &)>>> cases = {
	    {"triangle index", [](CGeomDesc &g) { g.Lods[1].Passes[0].second[5] = 5; }},
	    {"quad index",
	     [](CGeomDesc &g) {
		     // Vertex 4 exists in the buffer but not among the four of LOD 0. Indices are held to
		     // the vertex count of their own LOD, because later vertices may not be loaded yet.
		     g.Lods[0].Quads = {0, 1, 2, 4};
	     }},
	    {"geomorph fine vertex", [](CGeomDesc &g) { g.Lods[1].Geomorphs[0].FineVertex = 5; }},
	    {"geomorph coarse vertex", [](CGeomDesc &g) { g.Lods[1].Geomorphs[0].CoarseVertex = 99; }},
	    {"more geomorphs than vertices",
	     [](CGeomDesc &g) {
		     // The pair {1, 2} is valid in itself; only the number of pairs, five against four
		     // vertices, is out of range.
		     g.Lods[0].Geomorphs.assign(5, {1, 2});
	     }},
	    {"skin list vertex", [](CGeomDesc &g) { g.Lods[0].Lists[2] = {4}; }},
	    {"skinned range",
	     [](CGeomDesc &g) {
		     // Start 4 is a valid vertex, but a count of 2 reaches vertex 5, one past the end.
		     g.Lods[1].Ranges = {{4, 2}};
	     }},
	    {"vertex count beyond the LODs", [](CGeomDesc &g) { g.VertexCountOverride = 6; }},
	    {"vertex count short of the LODs", [](CGeomDesc &g) { g.VertexCountOverride = 4; }},
	    {"skin weight count", [](CGeomDesc &g) { g.Weights.pop_back(); }},
	    {"weight bone beyond the names", [](CGeomDesc &g) { g.Weights[2].MatrixId[0] = 2; }},
	    {"second weight bone beyond the names", [](CGeomDesc &g) { g.Weights[4].MatrixId[1] = 7; }},
	    {"influence beyond the names", [](CGeomDesc &g) { g.Lods[1].Influences.push_back(2); }},
	    {"texture coordinates of one float",
	     [](CGeomDesc &g)
	     {
		     g.Format |= CVertexBuffer::TexCoord0Flag;
		     g.Types[CVertexBuffer::TexCoord0] = CVertexBuffer::Float1;
		     // The size is consistent, 12 bytes of position plus one float of 4, and the data is
		     // resized to match. That leaves the coordinate type as the reason for refusal.
		     g.VertexSize = 16;
		     g.Vertices.clear();
		     g.Vertices.resize(5 * 16);
	     }},
	};
	for (const auto &[name, damage] : cases)
	{
		// Every case starts from an undamaged description, so the damages never add up.
		CGeomDesc desc = twoLods(true);
		damage(desc);
		CMeshMRMGeom geom;
		EXPECT_THROW(readGeom(geom, geomStream(desc)), EInvalidDataStream) << name;
	}

	// A bone past the names in a weight of zero is never used, and reads.
	CGeomDesc unused = twoLods(true);
	unused.Weights[2].MatrixId[3] = 9;
	CMeshMRMGeom geom;
	EXPECT_NO_THROW(readGeom(geom, geomStream(unused)));
}

TEST(MeshMRMStream, RefusesVersionsNewerThanItKnows)
{
	// The geometry knows 4, its LOD record 2 and the LOD vertex data 1.
	const std::vector<std::pair<const char *, std::function<std::vector<uint8>()>>> cases = {
	    {"geometry 5",
	     []
	     {
		     std::vector<uint8> bytes = geomStream(twoLods(false));
		     // The geometry version is the first byte of the stream.
		     bytes[0] = 5;
		     return bytes;
	     }},
	    {"LOD record 3",
	     []
	     {
		     CGeomDesc desc = twoLods(false);
		     desc.Lods[1].RecordVersion = 3;
		     return geomStream(desc);
	     }},
	    {"LOD vertex data 2",
	     []
	     {
		     CGeomDesc desc = twoLods(false);
		     desc.Lods[0].DataVersion = 2;
		     return geomStream(desc);
	     }},
	};
	for (const auto &[name, bytes] : cases)
	{
		CMeshMRMGeom geom;
		EXPECT_THROW(readGeom(geom, bytes()), ENewerStream) << name;
	}
}

TEST(MeshMRMStream, RuntimeFlagsFollowTheBoxTheLayoutAndTheSize)
{
	// Box clipping from a half size whose norm is at least 5: 3-4-0 is exactly 5.
	const struct
	{
		CVector HalfSize;
		bool BoxClip;
	} boxes[] = {{{3, 4, 0}, true}, {{3, 3.99f, 0}, false}, {{0, 0, 5}, true}};
	// The second size falls just short: 9 + 15.92 is 24.92, whose root is about 4.99. The third
	// shows that one long axis is enough.
	for (const auto &c : boxes)
	{
		CGeomDesc desc;
		desc.BoxHalf = c.HalfSize;
		CMeshMRMGeom geom;
		readGeom(geom, geomStream(desc));
		EXPECT_EQ(geom.clipsAgainstBox(), c.BoxClip) << c.HalfSize.y;
	}

	// Grouped skins: skinned, at least one LOD, exactly position + normal + UV0, fewer than 10000 vertices.
	const struct
	{
		const char *Name;
		bool Skinned;
		uint32 Vertices;
		bool WithColour;
		bool Groupable;
	} skins[] = {
	    {"small skin", true, 3, false, true},          {"9999 vertices", true, 9999, false, true},
	    {"10000 vertices", true, 10000, false, false}, {"not skinned", false, 3, false, false},
	    {"with a colour", true, 3, true, false},       {"no LOD", true, 0, false, false},
	};
	for (const auto &c : skins)
	{
		CGeomDesc desc;
		desc.Skinned = c.Skinned;
		desc.Bones = {"a"};
		addVertices8(desc, std::vector<CVertex8>(c.Vertices));
		if (c.WithColour)
		{
			// Position, normal and UV0 take 12 + 12 + 8 = 32 bytes, and the colour adds 4. The
			// stride changes, so the vertex data is rebuilt at 36 bytes per vertex.
			desc.Format |= CVertexBuffer::PrimaryColorFlag;
			desc.VertexSize = 36;
			desc.Vertices.assign(size_t(c.Vertices) * 36, 0);
		}
		if (c.Skinned)
		{
			CVertexSkinWeight w;
			w.Weights[0] = 1.f;
			// The weight count must equal the vertex count, or the read would throw before the
			// flag could be checked.
			desc.Weights.assign(c.Vertices, w);
		}
		// With no vertices the LOD list stays empty, which makes the "no LOD" case.
		if (c.Vertices)
		{
			CLodDesc lod;
			lod.NumVertices = c.Vertices;
			desc.Lods = {lod};
		}
		CMeshMRMGeom geom;
		readGeom(geom, geomStream(desc));
		EXPECT_EQ(geom.isSkinGroupable(), c.Groupable) << c.Name;
	}
}

TEST(MeshMRMStream, TheFirstChunkAloneGivesSkinSourcesForTheWholeBuffer)
{
	const std::vector<uint8> bytes = geomStream(twoLods(true));
	CMemStream in(true);
	in.fill(bytes.data(), uint32(bytes.size()));
	CMeshMRMGeom geom;
	// The order follows the stream: the header with its offset table, then the record of LOD 0,
	// then its four vertices. No seek is needed because chunk 0 directly follows the table.
	geom.loadHeader(in);
	geom.getLod(0).serialize(in);
	geom.serializeLodVertexData(in, 0, 4);
	// Sized to the buffer's five vertices, of which the first four hold what was read.
	ASSERT_EQ(geom.getSkinSourcePositions().size(), 5u);
	EXPECT_EQ(geom.getSkinSourcePositions()[2], CVector(1, 0, 0));
	EXPECT_EQ(geom.getSkinSourcePositions()[3], CVector(0, 1, 0));
}

TEST(MeshMRMStream, ASecondReadKeepsNothingOfTheFirst)
{
	// First an old skinned file, whose weights name skeleton bones, then a plain current one into the same object.
	CMeshMRMGeom geom;
	readGeom(geom, geomStream(sixVertices(2, 1, 0)));
	ASSERT_TRUE(geom.isBoneIdComputed());
	ASSERT_FALSE(geom.getSkinBoneIds().empty());
	// Taken after the first read, so the last check counts the second read alone: it must raise
	// the stamp exactly once.
	const uint32 stamp = geom.getDataStamp();

	readGeom(geom, geomStream(twoLods(false)));
	EXPECT_FALSE(geom.isSkinned());
	EXPECT_FALSE(geom.isBoneIdComputed());
	EXPECT_TRUE(geom.getSkinBoneIds().empty());
	EXPECT_TRUE(geom.getBonesName().empty());
	EXPECT_TRUE(geom.getSkinWeights().empty());
	EXPECT_TRUE(geom.getSkinSourcePositions().empty());
	EXPECT_EQ(geom.getNbLod(), 2u);
	EXPECT_EQ(geom.getVertexBuffer().getNumVertices(), 5u);
	EXPECT_TRUE(geom.getLod(0).SkinnedRanges.empty());
	EXPECT_EQ(geom.getDataStamp(), stamp + 1);
}
