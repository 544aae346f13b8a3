/*
 * Checks how a collision mesh under construction links its faces and how it is stored as bytes.
 * The linking tests build small meshes with meshOf, run link for the surface faces or the exterior
 * ones, and compare the flattened neighbour table and the reported issues with fixed lists. The
 * storage tests pin the byte layout from both sides: a written file is compared with literal
 * bytes, and literal bytes are read into a mesh that already holds data. The last test closes the
 * loop with a round trip in memory, then feeds damaged forms of the same bytes to the reader.
 */
#include "kiv/collision/collision_mesh_build.h"
#include "kiv/misc/mem_stream.h"
#include "tests/misc/scratch_dir.h"
#include "tests/misc/stream_bytes.h"
#include "tests/support/damaged.h"

#include <gtest/gtest.h>

using namespace KVCOLL;
using KVTEST::hex;

namespace
{

// Face indices must stay within 0 to 5, the six vertices made here. These lie on the parabola y =
// x * x, so no three are in line and each has its own coordinates: vertex 2 is (2, 4, 0.5), which
// lets an issue text be traced back to its edge.
CCollisionMeshData meshOf(std::vector<std::array<uint32, 3>> faces, sint32 surface = 0)
{
	CCollisionMeshData mesh;
	for (uint32 i = 0; i < 6; ++i)
		mesh.Vertices.push_back({float(i), float(i * i), 0.5f});
	for (const auto &f : faces)
	{
		CCollisionFaceData face;
		face.V[0] = f[0], face.V[1] = f[1], face.V[2] = f[2];
		face.Surface = surface;
		mesh.Faces.push_back(face);
	}
	return mesh;
}

// Flattens the links to three values per face in face order, so edge e of face f stands at index 3
// * f + e.
std::vector<sint32> neighbours(const CCollisionMeshData &mesh)
{
	std::vector<sint32> all;
	for (const auto &f : mesh.Faces)
		all.insert(all.end(), f.Neighbour, f.Neighbour + 3);
	return all;
}

} // namespace

TEST(CollisionMeshLinking, FacesAcrossASharedEdgeNameEachOther)
{
	CCollisionMeshData mesh = meshOf({{0, 1, 2}, {2, 1, 3}});
	std::vector<std::string> errors;
	mesh.link(true, errors);
	EXPECT_TRUE(errors.empty());
	// Edge 1-2 is face 0's edge 0 (opposite vertex 0) and face 1's edge 2 (opposite its third vertex).
	EXPECT_EQ(neighbours(mesh), (std::vector<sint32>{1, -1, -1, -1, -1, 0}));
}

TEST(CollisionMeshLinking, EdgesThatDoNotPairCleanlyAreReported)
{
	// Two faces pair when they run along the shared edge in opposite directions. In the first case
	// both run from 1 to 2. In the second, face 2 runs from 2 to 1 just as face 1 does, after face
	// 1 has already been paired with face 0, and the issue names the edge in that direction.
	const struct
	{
		std::vector<std::array<uint32, 3>> faces;
		std::vector<sint32> links;
		std::string issue;
	} cases[] = {
	    // The same winding on the shared edge: no link, one issue.
	    {{{0, 1, 2}, {1, 2, 3}}, {-1, -1, -1, -1, -1, -1}, "Edge issue: (1.00,1.00,0.50)-(2.00,4.00,0.50)"},
	    // A third face on one edge: the first two are linked.
	    {{{0, 1, 2}, {2, 1, 3}, {2, 1, 4}},
	     {1, -1, -1, -1, -1, 0, -1, -1, -1},
	     "Edge issue: (2.00,4.00,0.50)-(1.00,1.00,0.50)"},
	};
	for (const auto &c : cases)
	{
		CCollisionMeshData mesh = meshOf(c.faces);
		std::vector<std::string> errors;
		mesh.link(true, errors);
		EXPECT_EQ(neighbours(mesh), c.links);
		// Comparing the whole list also fails when one edge is reported twice.
		EXPECT_EQ(errors, std::vector<std::string>{c.issue});
	}
}

TEST(CollisionMeshLinking, EachPassTakesItsOwnFaces)
{
	CCollisionMeshData mesh = meshOf({{0, 1, 2}, {2, 1, 3}});
	// These two faces would link if both had a surface, as the first linking test shows; the
	// negative surface alone puts them in different passes.
	mesh.Faces[1].Surface = -1;
	// 9 is neither a face of this mesh nor the -1 of an open edge, so a value that is still 9
	// shows that the pass did not touch the face.
	for (auto &f : mesh.Faces)
		f.Neighbour[0] = f.Neighbour[1] = f.Neighbour[2] = 9;
	std::vector<std::string> errors;
	// The exterior pass leaves the surface face alone, and finds nothing to pair the exterior face with.
	mesh.link(false, errors);
	EXPECT_EQ(neighbours(mesh), (std::vector<sint32>{9, 9, 9, -1, -1, -1}));
	mesh.link(true, errors);
	EXPECT_EQ(neighbours(mesh), (std::vector<sint32>{-1, -1, -1, -1, -1, -1}));
	EXPECT_TRUE(errors.empty());
}

TEST(CollisionMeshBuildFile, HoldsTheVerticesThenTheFaces)
{
	CCollisionMeshData mesh;
	mesh.Vertices = {{1, 0, 0}, {0, 2, 0}, {0, 0, -1}};
	CCollisionFaceData face;
	face.V[0] = 0, face.V[1] = 1, face.V[2] = 2;
	face.Visibility[1] = false;
	face.Surface = -1;
	// 665 is 0x299, stored low byte first as 99 02 00 00, so the expected bytes also fix the byte
	// order.
	face.Material = 665;
	face.Neighbour[0] = 4; // work fields are not stored
	mesh.Faces = {face};

	const std::string path = KVTEST::scratchDir() + "group.cmb";
	ASSERT_TRUE(writeCollisionMeshBuildFile(path, mesh));
	const auto bytes = KVTEST::readFile(path);
	// 4 bytes of vertex count, 3 * 12 of vertices, 4 of face count and 23 for the face: three
	// indices (12), three one-byte flags (3), surface and material (8).
	EXPECT_EQ(bytes.size(), 67u);
	EXPECT_EQ(std::vector<uint8>(bytes.begin(), bytes.end()),
	          hex("03000000 0000803f 00000000 00000000  00000000 00000040 00000000  00000000 00000000 000080bf"
	              "01000000 00000000 01000000 02000000 01 00 01 ffffffff 99020000"));

	CCollisionMeshData empty;
	empty.Vertices = mesh.Vertices;
	ASSERT_TRUE(writeCollisionMeshBuildFile(path, empty));
	const auto emptyBytes = KVTEST::readFile(path);
	// The same vertices, then a face count of 0.
	EXPECT_EQ(std::vector<uint8>(emptyBytes.begin(), emptyBytes.end()),
	          hex("03000000 0000803f 00000000 00000000  00000000 00000040 00000000  00000000 00000000 000080bf"
	              "00000000"));
}

TEST(CollisionMeshBuildFile, ReadingTheStoredBytesReplacesEveryField)
{
	// Two vertices, then two faces; the second face has every flag down and negative ids.
	const auto bytes = hex("02000000 0000803f 00000040 00004040  000000c0 00000000 0000003f"
	                       "02000000 00000000 01000000 01000000 01 01 01 07000000 0a000000"
	                       "          01000000 00000000 00000000 00 00 00 feffffff ffffffff");
	// Each call reads from a new stream but into the caller's mesh, so whatever the mesh held
	// before must be replaced by the read itself.
	const auto read = [](const std::vector<uint8> &stored, CCollisionMeshData &mesh)
	{
		KVMISC::CMemStream in(true);
		KVTEST::fillReading(in, stored);
		mesh.serialize(in);
	};

	// A build that already holds more vertices and faces, with its work fields set.
	CCollisionMeshData mesh = meshOf({{0, 1, 2}, {2, 1, 3}, {3, 4, 5}}, 9);
	// The mesh shrinks from three faces to two, so a reader that merely resized the vector would
	// keep these values in the faces that remain; the checks below would then find 5, 6 and true.
	for (auto &f : mesh.Faces)
	{
		f.Neighbour[0] = f.Neighbour[1] = f.Neighbour[2] = 5;
		f.InternalSurface = 6;
		f.EdgeFlags[0] = f.EdgeFlags[1] = f.EdgeFlags[2] = true;
	}
	read(bytes, mesh);
	EXPECT_EQ(mesh.Vertices, (std::vector<CVector>{{1, 2, 3}, {-2, 0, 0.5f}}));
	const struct
	{
		uint32 v[3];
		bool visible[3];
		sint32 surface, material;
	} faces[] = {{{0, 1, 1}, {true, true, true}, 7, 10}, {{1, 0, 0}, {false, false, false}, -2, -1}};
	ASSERT_EQ(mesh.Faces.size(), 2u);
	for (size_t i = 0; i < 2; ++i)
	{
		const CCollisionFaceData &f = mesh.Faces[i];
		EXPECT_EQ(std::vector<uint32>(f.V, f.V + 3), std::vector<uint32>(faces[i].v, faces[i].v + 3)) << i;
		EXPECT_EQ(std::vector<bool>(f.Visibility, f.Visibility + 3),
		          std::vector<bool>(faces[i].visible, faces[i].visible + 3))
		    << i;
		EXPECT_EQ(f.Surface, faces[i].surface) << i;
		EXPECT_EQ(f.Material, faces[i].material) << i;
		// The fields that are not stored start afresh.
		EXPECT_EQ(std::vector<sint32>(f.Neighbour, f.Neighbour + 3), (std::vector<sint32>{-1, -1, -1})) << i;
		EXPECT_EQ(f.InternalSurface, -1) << i;
		EXPECT_EQ(std::vector<bool>(f.EdgeFlags, f.EdgeFlags + 3), (std::vector<bool>{false, false, false})) << i;
	}

	// No vertex and no face empties both vectors.
	read(hex("00000000 00000000"), mesh);
	EXPECT_TRUE(mesh.Vertices.empty());
	EXPECT_TRUE(mesh.Faces.empty());

	// A negative count is refused before anything is sized from it.
	CCollisionMeshData refused;
	EXPECT_THROW(read(hex("ffffffff"), refused), KVMISC::EInvalidDataStream);
	// The vertex count of 0 lets the read get as far as the face count, here -2, so both counts
	// are covered.
	EXPECT_THROW(read(hex("00000000 feffffff"), refused), KVMISC::EInvalidDataStream);
}

TEST(CollisionMeshBuildFile, AFileThatCannotBeOpenedIsNotWritten)
{
	CCollisionMeshData mesh;
	// The failure has to come back as false; an exception would fail the test too.
	EXPECT_FALSE(writeCollisionMeshBuildFile(KVTEST::scratchDir() + "missing/folder/group.cmb", mesh));
}

TEST(CollisionMeshBuildFile, ReadsBackWhatItWroteAndRefusesDamage)
{
	CCollisionMeshData mesh = meshOf({{0, 1, 2}, {2, 1, 3}}, 4);
	// One lowered flag in the last face tells stored flags from the raised ones a new face starts
	// with.
	mesh.Faces[1].Visibility[2] = false;
	KVMISC::CMemStream out;
	mesh.serialize(out);
	const std::vector<uint8> bytes(out.getBuffer(), out.getBuffer() + out.getLength());

	KVMISC::CMemStream in(true);
	KVTEST::fillReading(in, bytes);
	CCollisionMeshData read;
	read.serialize(in);
	EXPECT_EQ(read.Vertices, mesh.Vertices);
	ASSERT_EQ(read.Faces.size(), 2u);
	EXPECT_FALSE(read.Faces[1].Visibility[2]);
	EXPECT_EQ(read.Faces[1].V[2], 3u);
	EXPECT_EQ(read.Faces[0].Surface, 4);

	KVTEST::expectDamagedDataFails(bytes,
	                               [](KVMISC::IStream &s)
	                               {
		                               // A new mesh for each attempt keeps what one failed read
		                               // left behind out of the next; true is returned only if
		                               // serialize did not throw.
		                               CCollisionMeshData m;
		                               m.serialize(s);
		                               return true;
	                               });
}
