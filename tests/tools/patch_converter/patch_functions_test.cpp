/*
 * Runs the module's script functions as script text against nodes in the host's scene, then
 * compares the printed results and the mesh and record behind them. PatchFunctions provides a
 * terrain node T of two patches and keeps a pointer to its mesh, so a test can prepare or inspect
 * data without going through script. AttachFunction adds a source node S whose contents show where
 * each tile, colour and binding ends up. Vertices, vectors, edges and patches are numbered from 1
 * in the script arguments checked here, while the mesh arrays count from 0.
 */
#include "tests/tools/patch_converter/converter_fixture.h"

#include "platform/max/decomp.h"
#include "platform/max/inode.h"
#include "platform/max/matrix3.h"
#include "platform/max/mtl.h"
#include "platform/max/patch_mesh.h"
#include "platform/max/patch_object.h"
#include "platform/max/script_primitive.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

#include "tests/support/flat_triangle_patch.h"

#include <string>
#include <vector>

namespace KVTEST
{
namespace
{

using KV3D::CUIPatch;
using namespace KVMISC;

class PatchFunctions : public ConverterTest
{
protected:
	void SetUp() override
	{
		// The base SetUp loads the module and empties the scene, so it has to run before the node
		// is made.
		ConverterTest::SetUp();
		terrain = makeGridNode("T", 2, 1);
		// T carries no modifier, so evaluating it gives the object that the node holds, and this
		// pointer sees the edits that scripts make.
		mesh = &terrainOf(terrain)->patch;
	}
	std::string printed(const std::string &text)
	{
		// Comparing the printed form checks the kind of result as well as its value: -1, false and
		// undefined stay distinct. None of the tables expects "<error>", so a script error cannot
		// pass for a result.
		Value *result = run(text);
		return result ? result->printed() : "<error>";
	}
	// Expected points go through the same printer as script results, so number formatting cannot
	// cause a mismatch.
	static std::string point(const Point3 &p) { return Point3Value(p).printed(); }

	INode *terrain = nullptr;
	PatchMesh *mesh = nullptr;
};

} // namespace

TEST_F(PatchFunctions, AllThirtyTwoAreRegistered)
{
	const char *names[] = {
	    "SetTrelkPatchSteps",   "SetTrelkTileSteps",     "GetTrelkTileCount",     "GetTrelkPatchCount",
	    "GetTrelkSelEdges",     "GetTrelkEdgesVert1",    "GetTrelkEdgesVert2",    "GetTrelkEdgesVect1",
	    "GetTrelkEdgesVect2",   "GetTrelkVertexPos",     "SetTrelkVertexPos",     "GetTrelkVectorPos",
	    "SetTrelkVectorPos",    "GetTrelkVectorCount",   "GetTrelkVertexCount",   "SetTrelkInteriorMode",
	    "TrelkComputeInterior", "SetTrelkTileMode",      "GetTrelkSelVertex",     "GetTrelkSelPatch",
	    "GetTrelkSelTile",      "KivGetPatchVertex",     "KivAttachPatchMesh",    "KivWeldPatchMesh",
	    "KivGetTileTileNumber", "KivGetTileNoiseNumber", "KivSetTileNoiseNumber", "KivLoadBank",
	    "KivGetTileSet",        "KivSetTileBank",        "ExportTrelkZone",       "KivImportZone"};
	// This guards the list itself, since a name dropped from it would otherwise go unnoticed.
	EXPECT_EQ(std::size(names), 32u);
	for (const char *name : names)
		EXPECT_NE(Primitive::find(name), nullptr) << name;
}

TEST_F(PatchFunctions, ArgumentCountsAreCheckedUnderTheirErrorNames)
{
	// The error name often differs from the function's own, and several functions share one:
	// GetTrelkSelEdges reports as set_tile_steps. The table therefore spells out each pair.
	const struct
	{
		const char *function, *errorName;
		int wanted;
	} cases[] = {
	    {"SetTrelkPatchSteps", "set_steps", 2},
	    {"SetTrelkTileSteps", "set_tile_steps", 2},
	    {"GetTrelkTileCount", "get_tile_count", 2},
	    {"GetTrelkPatchCount", "get_patch_count", 1},
	    {"GetTrelkSelEdges", "set_tile_steps", 1},
	    {"GetTrelkEdgesVert1", "get_edge_vert1", 2},
	    {"GetTrelkEdgesVert2", "get_edge_vert2", 2},
	    {"GetTrelkEdgesVect1", "get_edge_vect1", 2},
	    {"GetTrelkEdgesVect2", "get_edge_vect2", 2},
	    {"GetTrelkVertexPos", "get_vertex_pos", 2},
	    {"SetTrelkVertexPos", "set_vertex_pos", 3},
	    {"GetTrelkVectorPos", "get_vector_pos", 2},
	    {"SetTrelkVectorPos", "set_vector_pos", 3},
	    {"GetTrelkVectorCount", "set_vector_count", 1},
	    {"GetTrelkVertexCount", "set_vertex_count", 1},
	    {"SetTrelkInteriorMode", "set_interior_mode", 3},
	    {"TrelkComputeInterior", "set_compute_interior", 1},
	    {"SetTrelkTileMode", "set_interior_mode", 2},
	    {"GetTrelkSelVertex", "get_selected_vertex", 1},
	    {"GetTrelkSelPatch", "get_selected_patch", 1},
	    {"GetTrelkSelTile", "get_selected_tile", 1},
	    {"KivGetPatchVertex", "get_tile_count", 3},
	    {"KivAttachPatchMesh", "attach", 2},
	    {"KivWeldPatchMesh", "attach", 2},
	    {"KivGetTileTileNumber", "get_tile_count", 4},
	    {"KivGetTileNoiseNumber", "get_tile_count", 3},
	    {"KivSetTileNoiseNumber", "get_tile_count", 4},
	    {"KivLoadBank", "get_tile_count", 0},
	    {"KivGetTileSet", "get_tile_count", 1},
	    {"KivSetTileBank", "get_tile_count", 1},
	    {"ExportTrelkZone", "export_zone", 3},
	    {"KivImportZone", "export_zone", 2},
	};
	for (const auto &c : cases)
	{
		std::string call = c.function;
		// The <= passes one argument too many. KivLoadBank wants 0, so its call is "KivLoadBank
		// $T" and the message must end in "wanted 0, got 1". Every argument is $T even where a
		// number belongs, which also shows that the count is checked before the classes.
		for (int i = 0; i <= c.wanted; ++i)
			call += " $T";
		EXPECT_EQ(scriptError(call), "wrong number of arguments in call to " + std::string(c.errorName) + ": wanted " +
		                                 std::to_string(c.wanted) + ", got " + std::to_string(c.wanted + 1))
		    << c.function;
	}
	// Attach and weld were among the refused calls, and T must still have its two patches.
	EXPECT_EQ(mesh->getNumPatches(), 2);
}

TEST_F(PatchFunctions, ArgumentClassesAreCheckedWithTheUsageText)
{
	// The usage texts are matched letter for letter, including spellings such as SetTrelktileSteps
	// that differ from the function's name.
	const struct
	{
		const char *call, *usage;
	} cases[] = {
	    {"SetTrelkPatchSteps 1 2", "SetTrelkPatchSteps [Object]"},
	    {"SetTrelkTileSteps 1 2", "SetTrelktileSteps [Object]"},
	    {"GetTrelkSelEdges 1", "GetTrelkSelEdges [Object]"},
	    {"GetTrelkVertexPos \"T\" 1", "GetTrelkVertexPos [Object]"},
	    {"GetTrelkSelTile 1", "GetTrelkSeltile [Object]"},
	    {"SetTrelkInteriorMode 1 1 1", "SetTrelkInteriorMode [Object]"},
	    {"KivGetPatchVertex $T 1.0 1", "KivGetPatchVertex [KivPatchMesh] [PatchId] [VertexId]"},
	    {"KivGetPatchVertex $T 1 1.0", "KivGetPatchVertex [KivPatchMesh] [PatchId] [VertexId]"},
	    {"GetTrelkPatchCount 1", "GetTrelkPatchCount [Object]"},
	    {"GetTrelkEdgesVert1 1 1", "GetTrelkEdgesVert1 [Object]"},
	    {"GetTrelkEdgesVert2 1 1", "GetTrelkEdgesVert2 [Object]"},
	    {"GetTrelkEdgesVect1 1 1", "GetTrelkEdgesVect1 [Object]"},
	    {"GetTrelkEdgesVect2 1 1", "GetTrelkEdgesVect2 [Object]"},
	    {"SetTrelkVertexPos 1 1 [0, 0, 0]", "SetTrelkVertexPos [Object]"},
	    {"GetTrelkVectorPos 1 1", "GetTrelkVectorPos [Object]"},
	    {"SetTrelkVectorPos 1 1 [0, 0, 0]", "SetTrelkVectorPos [Object]"},
	    {"GetTrelkVectorCount 1", "GetTrelkVectorCount [Object]"},
	    {"GetTrelkVertexCount 1", "GetTrelkVertexCount [Object]"},
	    {"TrelkComputeInterior 1", "TrelkComputeInterior [Object]"},
	    {"SetTrelkTileMode 1 1", "SetTrelkTileMode [Object]"},
	    {"GetTrelkSelVertex 1", "GetTrelkSelVertex [Object]"},
	    {"GetTrelkSelPatch 1", "GetTrelkSelPatch [Object]"},
	    {"KivGetPatchVertex 1 1 1", "KivGetPatchVertex [KivPatchMesh] [PatchId] [VertexId]"},
	    {"KivAttachPatchMesh 1 $T", "KivAttachPatchMesh [TrelkPatchMeshSrc] [TrelkPatchMeshDest]"},
	    {"KivAttachPatchMesh $T 1", "KivAttachPatchMesh [TrelkPatchMeshSrc] [TrelkPatchMeshDest]"},
	    // The threshold must be a float: an integer is refused.
	    {"KivWeldPatchMesh $T 1", "KivWeldPatchMesh [TrelkPatchMeshSrc] [threshold]"},
	    {"GetTrelkTileCount 1 0", "GetTrelkTileCount [Zone] [PatchNumber]"},
	    {"KivGetTileTileNumber $T 1 1 1.0", "KivGetTileTileNumber [Zone] [PatchNumber] [TileNumber] [Layer]"},
	    {"KivGetTileNoiseNumber $T 1.0 1", "KivGetTileNoiseNumber [Zone] [PatchNumber] [TileNumber]"},
	    {"KivSetTileNoiseNumber 1 1 1 1", "KivSetTileNoiseNumber [Zone] [PatchNumber] [TileNumber] [noise]"},
	    {"KivGetTileSet 1.0", "KivGetTileSet [tileId]"},
	    {"KivSetTileBank 1", "KivSetTileBank [tile bank pathname]"},
	    {"ExportTrelkZone 1 \"a.zone\" 1", "ExportTrelkZone [Object]"},
	    {"KivImportZone \"a.zone\" 1", "KivImportZone filename dialogError"},
	};
	for (const auto &c : cases)
	{
		const std::string error = scriptError(c.call);
		// rfind with position 0 can match only at the start, so this is a prefix test; what
		// follows "needs " is not compared.
		EXPECT_EQ(error.rfind("type error: " + std::string(c.usage) + " needs ", 0), 0u) << c.call << ": " << error;
	}
	// Arguments without a class are converted, and refused when they cannot be.
	EXPECT_NE(scriptError("GetTrelkVertexPos $T \"one\""), "");
}

TEST_F(PatchFunctions, ObjectsThatAreNoTerrainGiveTheFailureResult)
{
	// A box is a valid node but no terrain object, so these calls pass the argument checks and
	// fail only when they look for the terrain.
	run("Box name:\"B\"");
	const struct
	{
		// The failure value follows the kind of result: false for actions, -1 for numbers,
		// undefined for points and lists.
		const char *call, *result;
	} cases[] = {
	    {"SetTrelkPatchSteps $B 3", "false"},
	    {"SetTrelkTileSteps $B 3", "false"},
	    {"GetTrelkTileCount $B 0", "-1"},
	    {"GetTrelkPatchCount $B", "-1"},
	    {"GetTrelkSelEdges $B", "undefined"},
	    {"GetTrelkEdgesVert1 $B 1", "-1"},
	    {"GetTrelkEdgesVect2 $B 1", "-1"},
	    {"GetTrelkVertexPos $B 1", "undefined"},
	    {"SetTrelkVertexPos $B 1 [0,0,0]", "false"},
	    {"GetTrelkVectorPos $B 1", "undefined"},
	    {"GetTrelkVectorCount $B", "-1"},
	    {"GetTrelkVertexCount $B", "-1"},
	    {"SetTrelkInteriorMode $B 1 1", "false"},
	    {"TrelkComputeInterior $B", "false"},
	    {"SetTrelkTileMode $B 1", "false"},
	    {"GetTrelkSelVertex $B", "undefined"},
	    {"GetTrelkSelPatch $B", "undefined"},
	    {"GetTrelkSelTile $B", "undefined"},
	    {"KivGetPatchVertex $B 1 1", "-1"},
	    {"KivAttachPatchMesh $B $T", "false"},
	    {"KivAttachPatchMesh $T $B", "false"},
	    {"KivWeldPatchMesh $B 1.0", "false"},
	    {"KivGetTileTileNumber $B 1 1 1", "-1"},
	    {"KivGetTileNoiseNumber $B 1 1", "-1"},
	    {"KivSetTileNoiseNumber $B 1 1 1", "false"},
	    {"ExportTrelkZone $B \"b.zone\" 1", "false"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(printed(c.call), c.result) << c.call;
	// A successful attach removes the source node, so both nodes must still be there after
	// attaching was refused in each direction.
	EXPECT_NE(host().GetINodeByName("T"), nullptr);
	EXPECT_NE(host().GetINodeByName("B"), nullptr);
}

TEST_F(PatchFunctions, CountsEdgesAndPositionsAreThoseOfTheMesh)
{
	EXPECT_EQ(printed("GetTrelkVertexCount $T"), std::to_string(mesh->getNumVerts()));
	EXPECT_EQ(printed("GetTrelkVectorCount $T"), std::to_string(mesh->getNumVecs()));
	EXPECT_EQ(printed("GetTrelkPatchCount $T"), "2");

	// The bounds come from the mesh, so the range checks follow the grid if it changes. For n
	// vertices, 1 and n are the outermost valid numbers, while 0 and n + 1 must be refused.
	const int vertices = mesh->getNumVerts(), vectors = mesh->getNumVecs(), edges = mesh->getNumEdges();
	EXPECT_EQ(printed("GetTrelkVertexPos $T 0"), "undefined");
	EXPECT_EQ(printed("GetTrelkVertexPos $T " + std::to_string(vertices + 1)), "undefined");
	EXPECT_EQ(printed("GetTrelkVertexPos $T 1"), point(mesh->verts[0].p));
	EXPECT_EQ(printed("GetTrelkVectorPos $T " + std::to_string(vectors)), point(mesh->vecs[vectors - 1].p));
	EXPECT_EQ(printed("GetTrelkVectorPos $T " + std::to_string(vectors + 1)), "undefined");

	// Edge results are the stored, 0-based indices.
	const PatchEdge &last = mesh->edges[edges - 1];
	// The last edge has script number edges but array index edges - 1. The string starts with a
	// space because it is appended to a function name.
	const std::string e = " $T " + std::to_string(edges);
	EXPECT_EQ(printed("GetTrelkEdgesVert1" + e), std::to_string(last.v1));
	EXPECT_EQ(printed("GetTrelkEdgesVert2" + e), std::to_string(last.v2));
	EXPECT_EQ(printed("GetTrelkEdgesVect1" + e), std::to_string(last.vec12));
	EXPECT_EQ(printed("GetTrelkEdgesVect2" + e), std::to_string(last.vec21));
	// An edge query returns a 0-based vertex index while a position query takes a 1-based number,
	// so a script has to add 1 between the two.
	EXPECT_EQ(printed("GetTrelkVertexPos $T ((GetTrelkEdgesVert1 $T 1) + 1)"), point(mesh->verts[mesh->edges[0].v1].p));
	for (int outside : {0, edges + 1})
		EXPECT_EQ(printed("GetTrelkEdgesVert1 $T " + std::to_string(outside)), "-1") << outside;

	EXPECT_EQ(printed("SetTrelkVertexPos $T 2 [1, 2, 3]"), "true");
	EXPECT_EQ(mesh->verts[1].p, Point3(1, 2, 3));
	EXPECT_EQ(printed("SetTrelkVectorPos $T 3 [4, 5, 6]"), "true");
	EXPECT_EQ(mesh->vecs[2].p, Point3(4, 5, 6));
	// Moving points has to mark the record's geometry as out of date, which is what NEVER stands
	// for here.
	EXPECT_EQ(terrainOf(terrain)->tpatch->_GeomValid, NEVER);
	EXPECT_EQ(printed("SetTrelkVertexPos $T 0 [1, 2, 3]"), "false");
	EXPECT_EQ(printed("SetTrelkVectorPos $T " + std::to_string(vectors + 1) + " [1, 2, 3]"), "false");
}

TEST_F(PatchFunctions, StepsAndModes)
{
	const struct
	{
		// The stored value is held between -5 and 5: 9 becomes 5 and -12 becomes -5, while 3 and
		// -5 pass unchanged. A value that had to be limited still answers true.
		int asked, stored;
	} tileSteps[] = {{9, 5}, {-12, -5}, {3, 3}, {-5, -5}};
	for (const auto &c : tileSteps)
	{
		EXPECT_EQ(printed("SetTrelkTileSteps $T " + std::to_string(c.asked)), "true");
		EXPECT_EQ(terrainOf(terrain)->tpatch->_DisplaySubdivision, c.stored) << c.asked;
	}
	EXPECT_EQ(printed("SetTrelkPatchSteps $T 7"), "true");
	EXPECT_EQ(mesh->GetMeshSteps(), 7);
	// A host patch object takes the steps as well.
	PatchObject *plain = CreateNewPatchObject();
	host().CreateObjectNode(plain)->SetName("P");
	// The node P holds the object, so plain remains usable for reading the steps back.
	EXPECT_EQ(printed("SetTrelkPatchSteps $P 2"), "true");
	EXPECT_EQ(plain->GetMeshSteps(), 2);

	EXPECT_EQ(printed("SetTrelkTileMode $T 0"), "true");
	EXPECT_FALSE(terrainOf(terrain)->tpatch->_TileDisplay);
	// Using 3 and not 1 shows that the mode is not simply compared with 1.
	EXPECT_EQ(printed("SetTrelkTileMode $T 3"), "true");
	EXPECT_TRUE(terrainOf(terrain)->tpatch->_TileDisplay);

	// Script patch 2 is patches[1], and the 0 makes its interior manual. The recompute check at
	// the end of this test relies on that state, with patch 0 still automatic.
	EXPECT_EQ(printed("SetTrelkInteriorMode $T 2 0"), "true");
	EXPECT_FALSE(mesh->patches[1].IsAuto());
	EXPECT_TRUE(mesh->patches[0].IsAuto());
	// A patch out of range changes nothing, and still answers true.
	EXPECT_EQ(printed("SetTrelkInteriorMode $T 3 0"), "true");
	EXPECT_TRUE(mesh->patches[0].IsAuto());

	// An automatic interior moved by hand comes back; the manual one stays where it was put.
	const int autoInterior = mesh->patches[0].interior[0], manualInterior = mesh->patches[1].interior[0];
	// The position is saved before the move. The edges of the patch do not change in between, so
	// recomputing the interior must give exactly this point again.
	const Point3 expected = mesh->vecs[autoInterior].p;
	mesh->vecs[autoInterior].p = Point3(0, 0, 50);
	mesh->vecs[manualInterior].p = Point3(0, 0, 60);
	EXPECT_EQ(printed("TrelkComputeInterior $T"), "true");
	EXPECT_EQ(mesh->vecs[autoInterior].p, expected);
	EXPECT_EQ(mesh->vecs[manualInterior].p, Point3(0, 0, 60));
}

TEST_F(PatchFunctions, SelectionsAreIncreasingOneBasedIndices)
{
	// The bits are set highest first, yet the results must come in increasing order, each one
	// above its bit: bits 3 and 0 print as #(1, 4).
	mesh->vertSel.Set(3);
	mesh->vertSel.Set(0);
	mesh->patchSel.Set(1);
	mesh->edgeSel.Set(5);
	mesh->edgeSel.Set(2);
	// One bit array on the record covers the tiles of the whole object, so bit 257 comes back as
	// the running number 258 and not as a patch with a tile.
	BitArray &tiles = terrainOf(terrain)->tpatch->_TileSelection;
	tiles.Set(257);
	tiles.Set(0);
	EXPECT_EQ(printed("GetTrelkSelVertex $T"), "#(1, 4)");
	EXPECT_EQ(printed("GetTrelkSelPatch $T"), "#(2)");
	EXPECT_EQ(printed("GetTrelkSelEdges $T"), "#(3, 6)");
	EXPECT_EQ(printed("GetTrelkSelTile $T"), "#(1, 258)");
	tiles.ClearAll();
	// Terrain with nothing selected gives an empty array, whereas a node that is no terrain gives
	// undefined.
	EXPECT_EQ(printed("GetTrelkSelTile $T"), "#()");
}

TEST_F(PatchFunctions, TheCountAndCornerQueriesRedrawOnlyWhenTheyFindTheirAnswer)
{
	run("Box name:\"B\"");
	// Whether a call redraws does not follow from whether it edits: GetTrelkPatchCount redraws and
	// GetTrelkVertexCount does not. A setter redraws only when its index is valid, as the two
	// SetTrelkVertexPos cases show.
	const struct
	{
		const char *call;
		int redraws;
	} cases[] = {
	    {"GetTrelkPatchCount $T", 1},
	    {"GetTrelkPatchCount $B", 0},
	    {"KivGetPatchVertex $T 1 1", 1},
	    {"KivGetPatchVertex $T 1 5", 0},
	    {"KivGetPatchVertex $T 3 1", 0},
	    {"KivGetPatchVertex $B 1 1", 0},
	    {"GetTrelkVertexCount $T", 0},
	    {"GetTrelkVertexPos $T 1", 0},
	    {"GetTrelkSelVertex $T", 0},
	    {"SetTrelkVertexPos $T 0 [0, 0, 0]", 0},
	    {"SetTrelkVertexPos $T 1 [0, 0, 0]", 1},
	};
	for (const auto &c : cases)
	{
		// The host's counter keeps growing, so each case measures its own difference and does not
		// depend on the calls before it.
		const int before = host().redrawCount();
		run(c.call);
		EXPECT_EQ(host().redrawCount() - before, c.redraws) << c.call;
	}
}

TEST_F(PatchFunctions, PatchCornersAreOneBasedVertices)
{
	// Here the arguments and the result all count from 1, unlike the edge queries, which return
	// the stored index. Script patch 2 with corner 1 is patches[1].v[0], plus 1.
	for (int corner = 1; corner <= 4; ++corner)
		EXPECT_EQ(printed("KivGetPatchVertex $T 2 " + std::to_string(corner)),
		          std::to_string(mesh->patches[1].v[corner - 1] + 1));
	for (const char *call : {"KivGetPatchVertex $T 1 5", "KivGetPatchVertex $T 1 0", "KivGetPatchVertex $T 3 1",
	                         "KivGetPatchVertex $T 0 1"})
		EXPECT_EQ(printed(call), "-1") << call;
}

TEST_F(PatchFunctions, WeldJoinsTouchingPatchesAndKeepsTheirTiles)
{
	// Two patches side by side, each with vertices of its own.
	makeTerrainNode("W",
	                {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}, {20, 10, 0}, {20, 0, 0}},
	                {{0, 1, 2, 3}, {4, 5, 6, 7}});
	TPO *object = terrainOf(host().GetINodeByName("W"));
	// Tile 3 of the second patch gets the number 42 as a mark. A weld that rebuilt the record from
	// nothing would lose it.
	object->tpatch->getUIPatch(1).getTile(3).LayerCount = 1;
	object->tpatch->getUIPatch(1).getTile(3).Layers[0].Tile = 42;
	// Corners 2 and 5 both lie at (10, 10, 0), and corners 3 and 4 at (10, 0, 0). Each pair
	// becomes one vertex, so 8 - 2 = 6 remain in both the mesh and the record. The other corners
	// are 10 or more apart, well beyond the threshold of 0.5.
	EXPECT_EQ(printed("KivWeldPatchMesh $W 0.5"), "true");
	EXPECT_EQ(object->patch.getNumVerts(), 6);
	EXPECT_EQ(object->tpatch->getUIVertexSize(), 6u);
	EXPECT_EQ(object->tpatch->getUIPatch(1).getTile(3).Layers[0].Tile, 42);
	// The two patches now share an edge.
	int shared = 0;
	// An edge that lists two patches is shared. Only the one along x = 10 can be; the outer edges
	// have one patch each.
	for (int e = 0; e < object->patch.getNumEdges(); ++e)
		shared += object->patch.edges[e].patches.Count() == 2;
	EXPECT_EQ(shared, 1);
	// Nothing left to merge: the record stays as it is.
	EXPECT_EQ(printed("KivWeldPatchMesh $W 0.5"), "true");
	EXPECT_EQ(object->tpatch->getUIPatch(1).getTile(3).Layers[0].Tile, 42);
	EXPECT_EQ(object->tpatch->getUIVertexSize(), 6u);
}

// T from PatchFunctions is always the destination in these tests. It has patches 0 and 1 already,
// so the single patch of a source arrives as patch 2.
class AttachFunction : public PatchFunctions
{
protected:
	/// A one-patch source S of side 10 with distinct tiles, colours and edge flags, and a binding on its edge 0.
	INode *makeSource()
	{
		INode *node = makeTerrainNode("S", {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}}, {{0, 1, 2, 3}});
		KV3D::CTiledPatchMesh &record = *terrainOf(node)->tpatch;
		CUIPatch &patch = record.getUIPatch(0);
		for (int i = 0; i < 4; ++i)
		{
			patch.getTile(i).LayerCount = 1;
			// Tile number and rotation carry the same index, so after a reordering the expected
			// rotation is the tile number less 100.
			patch.getTile(i).Layers[0] = {uint16(100 + i), uint8(i)};
		}
		for (int i = 0; i < 9; ++i)
			patch.setColor(i, uint32(i));
		patch.setEdgeFlag(0, true);
		// BIND_25 is a place that changes when the edge is reversed, so this binding shows whether
		// it was turned over together with its patch.
		record.bindVertex(2, 0, 0, 2, KV3D::BIND_25);
		return node;
	}
	// Crosses the edge from corner 0 to corner 1 with the one from corner 0 to corner 3; the tests
	// use only the sign of z. For S in its own space that is (0, 10, 0) x (10, 0, 0) = (0, 0,
	// -100), facing -z.
	static Point3 normal(const PatchMesh &m, int p)
	{
		const Patch &patch = m.patches[p];
		return CrossProd(m.verts[patch.v[1]].p - m.verts[patch.v[0]].p, m.verts[patch.v[3]].p - m.verts[patch.v[0]].p);
	}
};

TEST_F(AttachFunction, AttachingMovesTheSourceIntoTheDestination)
{
	INode *source = makeSource();
	// The node is moved by 30 so that the attach has to carry the node's transform into the
	// points: corner (0, 10, 0) must arrive at (30, 10, 0).
	source->SetNodeTM(0, TransMatrix(Point3(30, 0, 0)));
	source->SetMtl(NewDefaultMultiMtl());
	const std::vector<Point3> corners = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
	EXPECT_EQ(printed("KivAttachPatchMesh $S $T"), "true");
	// Success deletes the source node, so the source pointer must not be used from here on.
	EXPECT_EQ(host().GetINodeByName("S"), nullptr);
	ASSERT_EQ(mesh->getNumPatches(), 3);
	KV3D::CTiledPatchMesh &record = *terrainOf(terrain)->tpatch;
	ASSERT_EQ(record.getUIPatchSize(), 3u);
	for (int k = 0; k < 4; ++k)
		EXPECT_EQ(mesh->verts[mesh->patches[2].v[k]].p, corners[size_t(k)] + Point3(30, 0, 0)) << k;
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(record.getUIPatch(2).getTile(i).Layers[0].Tile, 100 + i);
	EXPECT_TRUE(record.getUIPatch(2).getEdgeFlag(0));
	// The four vertices of S are appended after those of T, so its vertex 2 is now the second from
	// the end. The binding's patch number rises from 0 to 2 in the same way, past the two patches
	// already there.
	const KV3D::CUIVertex::CBinding &binding = record.getUIVertex(mesh->getNumVerts() - 2).Binding;
	EXPECT_TRUE(binding.bBinded);
	EXPECT_EQ(binding.nPatch, 2);
	EXPECT_EQ(binding.nEdge, 0);
	EXPECT_EQ(binding.nType, KV3D::BIND_25);
	// The destination had no material: it takes the source's.
	EXPECT_NE(terrain->GetMtl(), nullptr);
}

TEST_F(AttachFunction, MirroredSourceIsTurnedOverWithItsTilesAndBindings)
{
	INode *source = makeSource();
	source->SetObjOffsetScale(ScaleValue(Point3(-1, 1, 1)));
	AffineParts parts;
	decomp_affine(source->GetObjectTM(0), &parts);
	// f is the sign of the transform's determinant. A negative sign means that it mirrors, the
	// case in which attaching has to reverse the corner order.
	ASSERT_LT(parts.f, 0.f);
	// The source faces -z.
	ASSERT_LT(normal(terrainOf(source)->patch, 0).z, 0.f);
	EXPECT_EQ(printed("KivAttachPatchMesh $S $T"), "true");
	ASSERT_EQ(mesh->getNumPatches(), 3);
	// Mirrored as it stands it would face +z: turned over, it still faces -z.
	EXPECT_LT(normal(*mesh, 2).z, 0.f);
	// Corner k is the old corner 3 - k, mirrored in x.
	const std::vector<Point3> corners = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
	for (int k = 0; k < 4; ++k)
	{
		const Point3 old = corners[size_t(3 - k)];
		EXPECT_EQ(mesh->verts[mesh->patches[2].v[k]].p, Point3(-old.x, old.y, old.z)) << k;
	}
	const CUIPatch &patch = terrainOf(terrain)->tpatch->getUIPatch(2);
	// Tile (u, v) is the old (1 - u, v), colour (s, t) the old (2 - s, t); rotations stay.
	const int tiles[4] = {101, 100, 103, 102};
	for (int i = 0; i < 4; ++i)
	{
		EXPECT_EQ(patch.Tiles[i].Layers[0].Tile, tiles[i]) << i;
		EXPECT_EQ(patch.Tiles[i].Layers[0].Rotate, tiles[i] - 100) << i;
	}
	const uint32 colors[9] = {2, 1, 0, 5, 4, 3, 8, 7, 6};
	for (int i = 0; i < 9; ++i)
		EXPECT_EQ(patch.getColor(i), colors[i]) << i;
	// New edge k joins the old corners 3 - k and 2 - k, which makes it old edge 2 - k. The flag of
	// old edge 0 therefore moves to edge 2.
	EXPECT_FALSE(patch.getEdgeFlag(0));
	EXPECT_TRUE(patch.getEdgeFlag(2));
	const KV3D::CUIVertex::CBinding &binding = terrainOf(terrain)->tpatch->getUIVertex(mesh->getNumVerts() - 2).Binding;
	// The binding follows old edge 0 to edge 2. That edge now runs the other way, so a quarter
	// from its old start is three quarters from its new one.
	EXPECT_EQ(binding.nEdge, 2);
	EXPECT_EQ(binding.nType, KV3D::BIND_75);
}

TEST_F(AttachFunction, MirroredTrianglePatchTakesItsAuxiliaryPointsInReverse)
{
	// A flat triangle with straight edges along thirds and its interiors at (1, 1, 3), kept as they are.
	auto *object = new TPO;
	PatchMesh &source = object->patch;
	ASSERT_TRUE(KVTEST::makeFlatTrianglePatch(source));
	// makeTerrainNode builds quads only, so the record for the triangle is made here by hand,
	// after the mesh is complete.
	object->tpatch = new KV3D::CTiledPatchMesh(&source);
	INode *node = host().CreateObjectNode(object);
	node->SetName("S");
	node->SetObjOffsetScale(ScaleValue(Point3(-1, 1, 1)));

	EXPECT_EQ(printed("KivAttachPatchMesh $S $T"), "true");
	ASSERT_EQ(mesh->getNumPatches(), 3);
	// Around corner k the source had (corner + 3 leaving) / 4, (2 centre + leaving + arriving) / 4 and
	// (corner + 3 arriving) / 4: (0.75, 0, 0), (0.75, 0.75, 1.5), (0, 0.75, 0), (2.25, 0.75, 0), (1.5, 0.75, 1.5),
	// (2.25, 0, 0), (0, 2.25, 0), (0.75, 1.5, 1.5), (0.75, 2.25, 0). Point k is now the old 8 - k, mirrored in x.
	const Point3 aux[9] = {{-0.75f, 2.25f, 0.f}, {-0.75f, 1.5f, 1.5f},  {0.f, 2.25f, 0.f},
	                       {-2.25f, 0.f, 0.f},   {-1.5f, 0.75f, 1.5f},  {-2.25f, 0.75f, 0.f},
	                       {0.f, 0.75f, 0.f},    {-0.75f, 0.75f, 1.5f}, {-0.75f, 0.f, 0.f}};
	// For example, old point 7 at (0.75, 1.5, 1.5) becomes point 1 at (-0.75, 1.5, 1.5).
	const Patch &attached = mesh->patches[2];
	ASSERT_EQ(attached.type, PATCH_TRI);
	for (int k = 0; k < 9; ++k)
		for (int axis = 0; axis < 3; ++axis)
			EXPECT_NEAR(attached.aux[k][axis], aux[k][axis], 1e-5f) << k;
	// They are the points of the turned-over patch itself.
	Patch renewed = attached;
	// The points are recomputed on a copy, so the attached patch keeps its own for the comparison.
	// Points that were mirrored but not reversed would disagree with the new corner order here.
	renewed.computeAux(mesh);
	for (int k = 0; k < 9; ++k)
		EXPECT_EQ(renewed.aux[k], attached.aux[k]) << k;
}

TEST_F(AttachFunction, TwoMaterialsBecomeOneWithTheSourceIdsRaised)
{
	// The destination shows two sub-materials; its patch 0 names id 3, which it does not have.
	MultiMtl *destination = NewDefaultMultiMtl();
	destination->SetNumSubMtls(2);
	Mtl *first = NewDefaultStdMat(), *second = NewDefaultStdMat();
	destination->SetSubMtl(0, first);
	destination->SetSubMtl(1, second);
	terrain->SetMtl(destination);
	mesh->setPatchMtlIndex(0, 3);
	mesh->setPatchMtlIndex(1, 1);
	// The source shows one material, whatever id its patch names.
	INode *source = makeSource();
	Mtl *sourceMaterial = NewDefaultStdMat();
	source->SetMtl(sourceMaterial);
	terrainOf(source)->patch.setPatchMtlIndex(0, 5);
	// The mesh and the record each keep a selection level. Both get a known value here, to be
	// compared after the attach.
	mesh->selLevel = PATCH_VERTEX;
	terrainOf(terrain)->tpatch->_SelLevel = 4;

	EXPECT_EQ(printed("KivAttachPatchMesh $S $T"), "true");
	ASSERT_EQ(mesh->getNumPatches(), 3);
	// Id 3 is brought into the range of the two sub-materials and comes out as 1, while the valid
	// id 1 stays.
	EXPECT_EQ(mesh->getPatchMtlIndex(0), 1);
	EXPECT_EQ(mesh->getPatchMtlIndex(1), 1);
	// A source with one material counts as id 0 whatever its patch says, so 5 is taken as 0 and
	// then raised by the destination's two sub-materials to 2.
	EXPECT_EQ(mesh->getPatchMtlIndex(2), 2);
	Mtl *combined = terrain->GetMtl();
	ASSERT_NE(combined, nullptr);
	ASSERT_EQ(combined->NumSubMtls(), 3);
	// These compare pointers: the combined material holds the very sub-materials of both nodes,
	// not copies of them.
	EXPECT_EQ(combined->GetSubMtl(0), first);
	EXPECT_EQ(combined->GetSubMtl(1), second);
	EXPECT_EQ(combined->GetSubMtl(2), sourceMaterial);
	// The levels that the assignment needed are given back.
	EXPECT_EQ(mesh->selLevel, PATCH_VERTEX);
	EXPECT_EQ(terrainOf(terrain)->tpatch->_SelLevel, 4);
}

TEST_F(AttachFunction, ANodeIsNotAttachedToItself)
{
	// Attaching ends with the removal of the source node, which here would be the destination too,
	// so the call must be refused before anything changes.
	const int patches = mesh->getNumPatches();
	EXPECT_EQ(printed("KivAttachPatchMesh $T $T"), "false");
	ASSERT_NE(host().GetINodeByName("T"), nullptr);
	EXPECT_EQ(mesh->getNumPatches(), patches);
}

} // namespace KVTEST

namespace KVTEST
{

TEST_F(PatchFunctions, EditsLastOnceTheConverterIsCollapsed)
{
	// One segment by two gives two patches. The variable g stays known to the later script runs,
	// which use it in place of $Q.
	run("g = QuadPatch name:\"Q\" length:20 width:20 lengthsegs:1 widthsegs:2\naddModifier g (KivConvert())");
	// Under the modifier every evaluation converts again, so an edit does not last.
	EXPECT_EQ(printed("SetTrelkTileSteps g 2"), "true");
	// The call answered true because it did reach a terrain object, but that object was the result
	// of an evaluation. terrainOf evaluates again and finds a new record with its subdivision at
	// 0.
	EXPECT_EQ(terrainOf(host().GetINodeByName("Q"))->tpatch->_DisplaySubdivision, 0);
	// Collapsing makes the converted terrain the node's own object, so later evaluations return
	// the same object that the edits went into.
	run("collapseStack g");
	INode *node = host().GetINodeByName("Q");
	ASSERT_EQ(node->GetObjectRef()->ClassID(), TPO_CLASS_ID);
	EXPECT_EQ(printed("GetTrelkPatchCount g"), "2");
	EXPECT_EQ(printed("SetTrelkTileSteps g 2"), "true");
	EXPECT_EQ(terrainOf(node)->tpatch->_DisplaySubdivision, 2);
}

} // namespace KVTEST

namespace KVTEST
{

TEST_F(PatchFunctions, TheConverterKeepsItsBlockInSavedScenes)
{
	// 7.5 is not the block's default of 0.1, so a modifier that came back with a fresh block would
	// not match.
	run("g = QuadPatch name:\"Q\" lengthsegs:1 widthsegs:1\nm = KivConvert()\nm.spin = 7.5\naddModifier g m");
	run("saveMaxFile \"" + at("converter.max") + "\"\nloadMaxFile \"" + at("converter.max") + "\"");
	// The node is looked up by name because loading replaces the scene, while g and m were bound
	// to objects of the one before.
	EXPECT_EQ(printed("$Q.modifiers[1].spin"), "7.5");
	// The reloaded modifier must still convert: a plain patch object would answer -1 or fail, not
	// 1.
	EXPECT_EQ(printed("GetTrelkPatchCount $Q"), "1");
}

} // namespace KVTEST
