/*
 * Checks how a multi-resolution mesh is deformed by a skeleton and drawn, alone or grouped with
 * other skins. Skinning writes into the geometry's own vertex buffer, which its LODs and instances
 * share, so much here concerns when the undeformed sources are put back. setUpSkin loads a small
 * description, binds an instance to a two-bone skeleton and computes the bone matrices; the tests
 * then call the skinning forms directly or go through the instance. A grouped draw takes two calls
 * in order: renderSkinGroupGeom picks the LOD and writes the vertices, then
 * renderSkinGroupPrimitives draws them from the active buffer with shifted indices.
 */
#include "kiv/3d/mesh/mesh_mrm_geom.h"

#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/3d/scene/mesh_skin_manager.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/misc/class_registry.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/quat.h"
#include "mrm_scene_fixture.h"
#include "tests/misc/recording_displayer.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace KV3D;
using namespace KVTEST;

namespace
{

// Fills the slots in the order given and leaves the rest at their defaults. The list must not be
// longer than the slots a CVertexSkinWeight has.
CVertexSkinWeight weightOf(std::vector<std::pair<uint32, float>> slots)
{
	CVertexSkinWeight w;
	for (size_t i = 0; i < slots.size(); ++i)
	{
		w.MatrixId[i] = slots[i].first;
		w.Weights[i] = slots[i].second;
	}
	return w;
}

/// A skinned quad in the 32-byte layout over bones "root" and "arm": slot 0 slides from vertex 1 to vertex 4 in
/// LOD 1. Vertex 1 follows the arm alone, with a stored weight of 0.5 that a one-bone vertex ignores; 2 the root;
/// 3 splits 0.25 / 0.75 between them; 4 puts 0.25 and 0.75 on the arm twice.
CGeomDesc skinnedQuad()
{
	CGeomDesc g;
	addVertices8(g, {{},
	                 {{0, 0, 0}, {0, 0, 1}, 0, 0},
	                 {{1, 0, 0}, {0, 0, 1}, 1, 0},
	                 {{0, 1, 0}, {0, 1, 0}, 0, 1},
	                 {{1, 1, 0}, {1, 0, 0}, 1, 1}});
	g.Skinned = true;
	g.Bones = {"root", "arm"};
	// One entry per vertex, the geomorph slot included. The numbers index Bones, so 0 is the root
	// and 1 the arm, until resolveBoneIds turns them into bones of a skeleton.
	g.Weights = {weightOf({{0, 1.f}}), weightOf({{1, 0.5f}}), weightOf({{0, 1.f}}), weightOf({{0, 0.25f}, {1, 0.75f}}),
	             weightOf({{1, 0.25f}, {1, 0.75f}})};
	g.CoarsestFaces = 1;
	g.FinestFaces = 2;
	CLodDesc coarse;
	coarse.NumVertices = 4;
	coarse.Passes = {{0, {1, 2, 3}}};
	coarse.Influences = {1, 0};
	// Vertices are listed by how many bones they use: Lists[0] holds those with one, Lists[1]
	// those with two. Slot 0 is in no list, as it is blended from vertices already skinned.
	coarse.Lists[0] = {1, 2};
	coarse.Lists[1] = {3};
	// A range is a first vertex and a count: vertices 1 to 3 here, 1 to 4 in the fine LOD. Both
	// leave out slot 0.
	coarse.Ranges = {{1, 3}};
	CLodDesc fine;
	fine.NumVertices = 5;
	fine.Geomorphs = {{4, 1}};
	fine.Passes = {{0, {1, 2, 3, 0, 3, 2}}};
	fine.Influences = {1, 0};
	fine.Lists[0] = {1, 2};
	fine.Lists[1] = {3, 4};
	fine.Ranges = {{1, 4}};
	g.Lods = {coarse, fine};
	return g;
}

struct CSkinnedVertex
{
	CVector Position;
	CVector Normal;
};

// Holds for the 32-byte layout only, with the normal at byte 12; the tangent tests use another
// vertex size and go through valueOf.
CSkinnedVertex vertexAt(const uint8 *vertices, uint32 v)
{
	CSkinnedVertex out;
	std::memcpy(&out.Position, vertices + 32 * v, 12);
	std::memcpy(&out.Normal, vertices + 32 * v + 12, 12);
	return out;
}

void expectNear(const CVector &a, const CVector &b, const char *what)
{
	EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
	EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
	EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

struct MeshMRMSkin : CMrmScene
{
	/// The shape, an instance bound as a skin of a root-and-arm skeleton whose arm is turned a quarter about z.
	void setUpSkin(const CGeomDesc &desc = skinnedQuad())
	{
		shape = shapeOf(geomStream(desc));
		mi = instanceOf(shape);
		skeleton = skeletonOf({"root", "arm"});
		// Has to come before animateBones, which computes the skin matrices from the pose. The
		// turn keeps the arm's matrix different from the root's, so a vertex that follows the
		// wrong bone shows.
		skeleton->Bones[1].setRotQuat(CQuat(CVector::K, 1.5707963f));
		// On failure this leaves setUpSkin only, not the test that called it.
		ASSERT_TRUE(skeleton->bindSkin(mi));
		skeleton->animateBones(0, 1);
	}
	[[nodiscard]] CMeshMRMGeom &geom() { return shape->getMRMGeom(); }
	// Points into the geometry's own buffer, where skinning leaves its result, so the bytes change
	// with the next skin or restore.
	[[nodiscard]] const uint8 *finalVertices() { return geom().getVertexBuffer().getVertexData(); }

	CCountedPtr<CMeshMRM> shape;
	CMeshMRMInstance *mi = nullptr;
	CSkeletonModel *skeleton = nullptr;
};

} // namespace

TEST_F(MeshMRMSkin, EveryFormSkinsByTheBoneMatrices)
{
	setUpSkin();
	const CMatrix &root = skeleton->getComputedBoneSkinMatrix(0);
	const CMatrix &arm = skeleton->getComputedBoneSkinMatrix(1);
	// If the arm left its points in place, vertices that were never skinned would pass as well.
	ASSERT_NE(arm.transformPoint(CVector(1, 1, 0)), CVector(1, 1, 0));
	// Expected from the matrices themselves; vertex 4 names the arm twice, which is the arm alone.
	const CSkinnedVertex expected[5] = {
	    {},
	    {arm.transformPoint({0, 0, 0}), arm.transformVector({0, 0, 1})},
	    {root.transformPoint({1, 0, 0}), root.transformVector({0, 0, 1})},
	    {root.transformPoint({0, 1, 0}) * 0.25f + arm.transformPoint({0, 1, 0}) * 0.75f,
	     root.transformVector({0, 1, 0}) * 0.25f + arm.transformVector({0, 1, 0}) * 0.75f},
	    {arm.transformPoint({1, 1, 0}), arm.transformVector({1, 0, 0})},
	};

	CMeshMRMGeom &g = geom();
	CMRMLod &lod = g.getLod(1);
	std::vector<std::vector<uint8>> results;
	const auto run = [&](auto &&skin)
	{
		// Each form starts from the undeformed vertices, so what one left behind cannot pass for
		// the work of the next. The result is copied out because the next run overwrites the
		// buffer.
		g.restoreSkinSources();
		skin();
		results.emplace_back(finalVertices(), finalVertices() + 5 * 32);
	};
	run([&] { g.applySkinWithNormal(lod, skeleton); });
	run([&] { g.applySkinWithNormalSSE(lod, skeleton); });
	// The raw forms read a cache kept on the instance, which must be filled for the same LOD, 1,
	// before they run.
	g.updateRawSkinNormal(true, mi, 1);
	ASSERT_NE(mi->getRawSkinCache(), nullptr);
	run([&] { g.applyRawSkinWithNormal(lod, *mi->getRawSkinCache(), skeleton); });
	run([&] { g.applyRawSkinWithNormalSSE(lod, *mi->getRawSkinCache(), skeleton); });
	// Starts at 1, since slot 0 is written by the geomorph blend and not by the skinning forms.
	for (uint32 v = 1; v < 5; ++v)
	{
		const CSkinnedVertex got = vertexAt(results[0].data(), v);
		expectNear(got.Position, expected[v].Position, "position");
		expectNear(got.Normal, expected[v].Normal, "normal");
	}
	// The packed and flattened forms give the plain form's floats.
	for (size_t r = 1; r < results.size(); ++r)
		EXPECT_EQ(results[r], results[0]) << r;

	// Positions only leave the normals as they were.
	g.restoreSkinSources();
	g.applySkin(lod, skeleton);
	expectNear(vertexAt(finalVertices(), 4).Position, expected[4].Position, "position only");
	// (1, 0, 0) is the source normal of vertex 4, which the arm's turn would have changed.
	EXPECT_EQ(vertexAt(finalVertices(), 4).Normal, CVector(1, 0, 0));
}

TEST_F(MeshMRMSkin, IdentityBonesGiveTheSourcesBack)
{
	setUpSkin();
	// Takes back the quarter turn of setUpSkin. With the position at zero too, the arm no longer
	// moves anything, as the assertion below confirms.
	skeleton->Bones[1].setRotQuat(CQuat(0, 0, 0, 1));
	skeleton->Bones[1].setPos(CVector::Null);
	skeleton->animateBones(0, 2);
	ASSERT_EQ(skeleton->getComputedBoneSkinMatrix(1).transformPoint(CVector(1, 1, 0)), CVector(1, 1, 0));
	const std::vector<uint8> before(finalVertices(), finalVertices() + 5 * 32);
	geom().applySkinWithNormalSSE(geom().getLod(1), skeleton);
	// Compares all 160 bytes exactly, so the skinning may neither round a position or normal nor
	// touch the texture coordinates.
	EXPECT_EQ(std::vector<uint8>(finalVertices(), finalVertices() + 5 * 32), before);
}

TEST_F(MeshMRMSkin, RestoringALodPutsBackItsVerticesAndCopiesItsRuns)
{
	setUpSkin();
	CMeshMRMGeom &g = geom();
	CMRMLod &lod = g.getLod(0);
	// Skinning the fine LOD also moves vertices 1 to 3, which LOD 0 draws, so LOD 0 loses its
	// restored mark as well.
	g.applySkinWithNormal(g.getLod(1), skeleton);
	EXPECT_FALSE(lod.SkinRestored);
	const CVector skinnedFine = vertexAt(finalVertices(), 4).Position;

	std::vector<uint8> copy(5 * 32, 0xAB);
	g.restoreLodSkinSources(lod, nullptr);
	EXPECT_TRUE(lod.SkinRestored);
	for (uint32 v = 1; v < 4; ++v)
		EXPECT_EQ(vertexAt(finalVertices(), v).Position, g.getSkinSourcePositions()[v]) << v;
	// Vertex 4 is not LOD 0's: it keeps its skinned place.
	EXPECT_EQ(vertexAt(finalVertices(), 4).Position, skinnedFine);

	// LOD 0 has the single range {1, 3}, which is three vertices of 32 bytes from byte 32 up to
	// 128. The slot before it and vertex 4 behind it keep the 0xAB fill.
	g.copySkinnedRanges(lod, copy.data());
	EXPECT_EQ(std::vector<uint8>(copy.begin(), copy.begin() + 32), std::vector<uint8>(32, 0xAB));
	EXPECT_EQ(std::vector<uint8>(copy.begin() + 32, copy.begin() + 128),
	          std::vector<uint8>(finalVertices() + 32, finalVertices() + 128));
	EXPECT_EQ(std::vector<uint8>(copy.begin() + 128, copy.end()), std::vector<uint8>(32, 0xAB));
}

TEST_F(MeshMRMSkin, SkinningOneLodMarksEveryLodDeformed)
{
	setUpSkin();
	CMeshMRMGeom &g = geom();
	// A plain draw restores the coarse LOD, then the skin deforms the fine one, which shares vertices 1 to 3.
	g.render(&driver, instanceOf(shape), 1.f, CMeshMRMGeom::DrawOpaqueMaterials, 1.f);
	EXPECT_TRUE(g.getLod(0).SkinRestored);
	g.renderSkinned(mi, 1.f);
	// LOD 0 was not the one skinned, but its vertices were. A mark left standing would let the
	// next plain draw skip the restore and show the skinned pose.
	EXPECT_FALSE(g.getLod(0).SkinRestored);
	EXPECT_FALSE(g.getLod(1).SkinRestored);

	// Another instance of the shape, not skinned, draws the coarse LOD with its undeformed vertices.
	g.render(&driver, instanceOf(shape), 1.f, CMeshMRMGeom::DrawOpaqueMaterials, 1.f);
	ASSERT_EQ(driver.Draws.size(), 3u);
	for (uint32 v = 1; v < 4; ++v)
		EXPECT_EQ(driver.Draws[2].position(v), g.getSkinSourcePositions()[v]) << v;
	// Unlike the unskinned geometry of the render tests, a skinned one is drawn from its own
	// buffer, although the driver offers hard buffers.
	EXPECT_FALSE(driver.Draws[2].FromHardBuffer);
	EXPECT_TRUE(driver.hardBuffers().empty());
}

TEST_F(MeshMRMSkin, TheSingleAndTheGroupedSkinGiveTheSameVertices)
{
	setUpSkin();
	CMeshMRMGeom &g = geom();
	ASSERT_TRUE(mi->supportSkinGrouping());
	// With two LODs, detail 0.5 is LOD 1 half blended, so the geomorph slot is exercised too.
	mi->renderSkin(0.5f);
	ASSERT_EQ(driver.Draws.size(), 1u);
	// A copy, because the next draw makes the list grow and could leave a reference dangling.
	const CRecordingDriver::CDraw single = driver.Draws[0];
	EXPECT_EQ(single.Triangles, (std::vector<uint32>{1, 2, 3, 0, 3, 2}));

	// The skin lands at vertex 7 of a shared array of position, normal and UV0.
	CVertexBuffer shared;
	shared.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag);
	shared.setNumVertices(20);
	uint8 *base = static_cast<uint8 *>(shared.getPositionPointer(7));
	// From vertex 7 of 20 there is room for 13. The return value is the number of vertices
	// written, all five of LOD 1.
	EXPECT_EQ(mi->renderSkinGroupGeom(0.5f, 13, base), 5);
	// renderSkinGroupPrimitives draws from the active buffer, so the shared one has to be
	// activated before it.
	driver.activateVertexBuffer(shared);
	mi->renderSkinGroupPrimitives(7);
	ASSERT_EQ(driver.Draws.size(), 2u);
	const CRecordingDriver::CDraw &grouped = driver.Draws[1];
	EXPECT_EQ(grouped.Kind, CRecordingDriver::DrawTriangles);
	// The LOD's indices 1, 2, 3, 0, 3, 2, each moved up by the base vertex 7.
	EXPECT_EQ(grouped.Triangles, (std::vector<uint32>{8, 9, 10, 7, 10, 9}));
	for (uint32 v = 0; v < 5; ++v)
	{
		EXPECT_EQ(grouped.position(v + 7), single.position(v)) << v;
		EXPECT_EQ(grouped.vector3(v + 7, CVertexBuffer::Normal), single.vector3(v, CVertexBuffer::Normal)) << v;
	}
	// Half way between the skinned vertices 1 and 4.
	const CVector halfway = (single.position(1) + single.position(4)) * 0.5f;
	expectNear(single.position(0), halfway, "geomorph");
	// The geometry remembers the LOD chosen while writing the vertices, and the later primitives
	// call has only the base vertex to go by.
	EXPECT_EQ(g.getSkinGroupLod(), 1u);
}

TEST_F(MeshMRMSkin, ASkeletonDrawsItsGroupedSkinFromTheSharedSkinBuffer)
{
	setUpSkin();
	mi->renderSkin(0.5f);
	ASSERT_EQ(driver.Draws.size(), 1u);
	const CRecordingDriver::CDraw single = driver.Draws[0];

	CMeshSkinManager skinBuffers;
	// The format is the skin's own 32-byte layout, and 100 vertices leave ample room for the five
	// it needs.
	skinBuffers.init(&driver, CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag,
	                 100);
	CRenderTrav renderTrav;
	renderTrav.setMeshSkinManager(&skinBuffers);
	// Drives both grouped steps through the skeleton, where the test above makes the two calls
	// itself.
	skeleton->renderSkinList({mi}, 0.5f, &renderTrav);
	ASSERT_EQ(driver.Draws.size(), 2u);
	const CRecordingDriver::CDraw &grouped = driver.Draws[1];
	EXPECT_TRUE(grouped.FromHardBuffer);
	EXPECT_EQ(grouped.Triangles, single.Triangles) << "the only skin of the batch starts at vertex 0";
	for (uint32 v = 0; v < 5; ++v)
		EXPECT_EQ(grouped.position(v), single.position(v)) << v;
	EXPECT_EQ(skinBuffers.getCurrentIndex(), 1u) << "the next batch goes into the other buffer";
}

TEST_F(MeshMRMSkin, ASkinThatDoesNotFitIsRefusedUntouched)
{
	setUpSkin();
	std::vector<uint8> room(4 * 32, 0x5A);
	// Detail 1 picks LOD 1, whose five vertices do not fit in a room of four. The room is checked
	// before anything is written or cached, as the lines below confirm; the instance reports the
	// same refusal as -1.
	EXPECT_EQ(geom().skinIntoGroup(mi, 1.f, 4, room.data()), CMeshMRMGeom::GroupRoomTooSmall);
	EXPECT_EQ(mi->renderSkinGroupGeom(1.f, 4, room.data()), -1);
	EXPECT_EQ(room, std::vector<uint8>(4 * 32, 0x5A));
	EXPECT_EQ(mi->getRawSkinCache(), nullptr);
	// The LOD choice is recorded even though the skin was refused, so after -1 this value does not
	// mean that vertices were written.
	EXPECT_EQ(geom().getSkinGroupLod(), 1u);
	// The coarse LOD fits.
	EXPECT_EQ(mi->renderSkinGroupGeom(0.f, 4, room.data()), 4);
	// LOD 0 has exactly four vertices, which shows that a room just large enough is accepted.
	EXPECT_EQ(geom().getSkinGroupLod(), 0u);
}

TEST_F(MeshMRMSkin, TheCachesAreBuiltOncePerLodAndPlace)
{
	setUpSkin();
	// The vertices land here while the primitives draw from shared, whose contents do not matter:
	// the test looks at the caches alone.
	std::vector<uint8> room(10 * 32);
	CVertexBuffer shared;
	shared.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag);
	shared.setNumVertices(10);
	driver.activateVertexBuffer(shared);

	mi->renderSkinGroupGeom(1.f, 10, room.data());
	const CRawSkinNormalCache *raw = mi->getRawSkinCache();
	ASSERT_NE(raw, nullptr);
	EXPECT_EQ(raw->LodId, 1);
	// Vertices2 holds the vertices with two influences, here 3 and 4. Vertex 4 counts although
	// both its slots name the arm.
	EXPECT_EQ(raw->Vertices2.size(), 2u);
	mi->renderSkinGroupPrimitives(2);
	const CShiftedTriangleCache *shifted = mi->getShiftedTriangleCache();
	ASSERT_NE(shifted, nullptr);

	// The same LOD and the same base vertex as before: both caches still hold and must be kept.
	mi->renderSkinGroupGeom(1.f, 10, room.data());
	mi->renderSkinGroupPrimitives(2);
	EXPECT_EQ(mi->getRawSkinCache(), raw);
	EXPECT_EQ(mi->getShiftedTriangleCache(), shifted);
	EXPECT_EQ(mi->getShiftedTriangleCache()->BaseVertex, 2u);

	// A new base vertex makes the shifted indices stale, while the change of LOD below does the
	// same to the raw skin cache.
	mi->renderSkinGroupPrimitives(3);
	EXPECT_EQ(mi->getShiftedTriangleCache()->BaseVertex, 3u);
	mi->renderSkinGroupGeom(0.f, 10, room.data());
	EXPECT_EQ(mi->getRawSkinCache()->LodId, 0);

	// Removing the skin drops both.
	skeleton->detachModel(mi);
	EXPECT_EQ(mi->getRawSkinCache(), nullptr);
	EXPECT_EQ(mi->getShiftedTriangleCache(), nullptr);
}

TEST_F(MeshMRMSkin, ReadingTheGeometryAgainRebuildsBothCachesOnTheSameLod)
{
	setUpSkin();
	CMeshMRMGeom &g = geom();
	g.updateRawSkinNormal(true, mi, 1);
	g.refreshShiftedTriangleCache(mi, 1, 2);
	const uint32 before = g.getDataStamp();
	// The caches carry the stamp of the data they were made from. LOD 1 and base vertex 2 stay the
	// same after the second read, so the stamp alone tells that they are out of date.
	ASSERT_EQ(mi->getRawSkinCache()->DataStamp, before);

	readGeom(g, geomStream(skinnedQuad()));
	ASSERT_NE(g.getDataStamp(), before);
	g.updateRawSkinNormal(true, mi, 1);
	g.refreshShiftedTriangleCache(mi, 1, 2);
	EXPECT_EQ(mi->getRawSkinCache()->DataStamp, g.getDataStamp());
	EXPECT_EQ(mi->getRawSkinCache()->LodId, 1);
	EXPECT_EQ(mi->getShiftedTriangleCache()->DataStamp, g.getDataStamp());
}

TEST_F(MeshMRMSkin, LinesAndQuadsOfAGroupedSkinDrawInEveryPass)
{
	CGeomDesc desc = skinnedQuad();
	// Gives LOD 1 a second pass next to its quad, so there is one pass with quads and one without.
	desc.Lods[1].Passes.push_back({0, {0, 3, 2}});
	desc.Lods[1].Quads = {1, 2, 4, 3};
	setUpSkin(desc);
	CVertexBuffer shared;
	shared.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag);
	shared.setNumVertices(10);
	// The five vertices go to places 3 to 7 of the shared buffer, so every index drawn below is
	// raised by 3.
	ASSERT_EQ(mi->renderSkinGroupGeom(1.f, 8, static_cast<uint8 *>(shared.getPositionPointer(3))), 5);
	driver.activateVertexBuffer(shared);
	mi->renderSkinGroupPrimitives(3);
	// Two passes, two draws each: first the primitive blocks of both passes, then their triangles.
	// One quad in the LOD is enough for the second pass to draw its block too, though that one is
	// empty.
	ASSERT_EQ(driver.Draws.size(), 4u);
	EXPECT_EQ(driver.Draws[0].Kind, CRecordingDriver::DrawPrimitives);
	// The quad 1, 2, 4, 3 raised by 3.
	EXPECT_EQ(driver.Draws[0].Quads, (std::vector<uint32>{4, 5, 7, 6}));
	EXPECT_TRUE(driver.Draws[0].Triangles.empty());
	EXPECT_EQ(driver.Draws[1].Kind, CRecordingDriver::DrawPrimitives);
	EXPECT_TRUE(driver.Draws[1].Quads.empty());
	EXPECT_EQ(driver.Draws[2].Triangles.size(), 6u);
	EXPECT_EQ(driver.Draws[3].Triangles, (std::vector<uint32>{3, 6, 5}));

	// Without lines or quads the block is never drawn.
	driver.Draws.clear();
	CCountedPtr<CMeshMRM> plain = shapeOf(geomStream(skinnedQuad()));
	CMeshMRMInstance *other = instanceOf(plain);
	ASSERT_TRUE(skeleton->bindSkin(other));
	other->renderSkinGroupGeom(1.f, 8, static_cast<uint8 *>(shared.getPositionPointer(3)));
	other->renderSkinGroupPrimitives(3);
	ASSERT_EQ(driver.Draws.size(), 1u);
	EXPECT_EQ(driver.Draws[0].Kind, CRecordingDriver::DrawTriangles);
}

TEST_F(MeshMRMSkin, BlendShapesTakeTheListPathWithoutAFlattenedCache)
{
	setUpSkin();
	mi->renderSkin(1.f);
	EXPECT_NE(mi->getRawSkinCache(), nullptr);
	CMorphTarget target;
	// One target that moves vertex 2 along z is enough to turn the geometry into one with blend
	// shapes.
	target.VertexIndices = {2};
	target.PositionDeltas = {CVector(0, 0, 1)};
	geom().getMorpher().setBlendShapes({target});
	mi->renderSkin(1.f);
	// The cache left by the first draw has to be dropped, not merely passed over.
	EXPECT_EQ(mi->getRawSkinCache(), nullptr);
}

TEST_F(MeshMRMSkin, BonesResolveOnceByNameWithTheirAncestors)
{
	shape = shapeOf(geomStream(skinnedQuad()));
	// Only the name differs, so vertex 1 now follows "hand" with the same weights.
	CGeomDesc renamed = skinnedQuad();
	renamed.Bones = {"root", "hand"};
	CCountedPtr<CMeshMRM> missing = shapeOf(geomStream(renamed));
	// Root and arm sit at 1 and 2 here but at 0 and 1 in the geometry, so an index that was not
	// translated shows up.
	skeleton = skeletonOf({"pelvis", "root", "arm", "hand"});

	CMeshMRMGeom &g = shape->getMRMGeom();
	g.resolveBoneIds(skeleton);
	// One entry per name of the geometry, in its own order. The used bones also take in the
	// pelvis, which no weight names, because it is the parent of the root.
	EXPECT_EQ(g.getSkinBoneIds(), (std::vector<sint32>{1, 2}));
	EXPECT_EQ(g.getUsedBoneIds(), (std::vector<uint32>{0, 1, 2}));
	EXPECT_EQ(g.getSkinWeights()[1].MatrixId[0], 2u);
	EXPECT_EQ(g.getSkinWeights()[3].MatrixId[0], 1u);
	EXPECT_EQ(g.getSkinWeights()[3].MatrixId[1], 2u);
	// The influences were {1, 0} in the geometry's numbering and are rewritten together with the
	// weights.
	EXPECT_EQ(g.getLod(1).MatrixInfluences, (std::vector<uint32>{2, 1}));
	// Weights of zero keep their slot as it was.
	EXPECT_EQ(g.getSkinWeights()[2].MatrixId[1], 0u);

	// Once is enough: a second skeleton changes nothing.
	CSkeletonModel *other = skeletonOf({"arm", "root"});
	// In this skeleton the arm is bone 0, so resolving again would change the 2 checked below.
	g.resolveBoneIds(other);
	EXPECT_EQ(g.getSkinWeights()[1].MatrixId[0], 2u);

	// A name the skeleton lacks stays -1, adds no bone, and its weights go to bone 0.
	CSkeletonModel *short_ = skeletonOf({"pelvis", "root", "arm"});
	// The warning is raised during resolution, so the recording has to be in place before it.
	CRecordingDisplayer &warnings = linesShown(WarningLog);
	missing->getMRMGeom().resolveBoneIds(short_);
	missing->getMRMGeom().resolveBoneIds(short_);
	// One warning, from the first resolution only.
	EXPECT_EQ(warnings.texts(), (std::vector<std::string>{"Bone hand not found in the skeleton.\n"}));
	EXPECT_EQ(missing->getMRMGeom().getSkinBoneIds(), (std::vector<sint32>{1, -1}));
	// Bone 2, the arm, is missing from the list because this geometry names "hand" in its place.
	EXPECT_EQ(missing->getMRMGeom().getUsedBoneIds(), (std::vector<uint32>{0, 1}));
	EXPECT_EQ(missing->getMRMGeom().getSkinWeights()[1].MatrixId[0], 0u);
}

TEST_F(MeshMRMSkin, ASkinIsWrittenUndeformedAndRefusedOnceBound)
{
	// Deformed without being bound: the file still gets the sources.
	const std::vector<uint8> bytes = geomStream(skinnedQuad());
	CMeshMRMGeom loose;
	readGeom(loose, bytes);
	// Root and arm come in the geometry's own order, so its weights name the right bones without
	// being resolved first.
	skeleton = skeletonOf({"root", "arm"});
	skeleton->Bones[1].setRotQuat(CQuat(CVector::K, 1.f));
	// With no instance bound, the test itself marks both bones as used before animateBones
	// computes their matrices.
	skeleton->incrementBoneUsage(0, CSkeletonModel::UsageNormal);
	skeleton->incrementBoneUsage(1, CSkeletonModel::UsageNormal);
	skeleton->animateBones(0, 1);
	loose.applySkinWithNormal(loose.getLod(1), skeleton);
	// Makes sure the buffer really is deformed; otherwise equal bytes below would prove nothing.
	ASSERT_NE(positionOf(loose.getVertexBuffer(), 4), CVector(1, 1, 0));
	EXPECT_EQ(writtenBytes(loose), bytes);

	// Bound to a skeleton, the weights name its bones: the write is refused before any byte.
	setUpSkin();
	expectAssertions(1);
	CMemStream out(false);
	EXPECT_THROW(geom().serialize(out), EStream);
	// The check comes ahead of the first write, so a refused save leaves no partial data in the
	// stream.
	EXPECT_EQ(out.getLength(), 0u);

	// An unskinned geometry of an old file has its bones resolved from the start, and saves.
	CGeomDesc old;
	old.Version = 2;
	addPositions(old, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
	CLodDesc lod;
	lod.NumVertices = 3;
	lod.Passes = {{0, {0, 1, 2}}};
	old.Lods = {lod};
	CMeshMRMGeom plain;
	readGeom(plain, geomStream(old));
	EXPECT_TRUE(plain.isBoneIdComputed());
	CMeshMRMGeom back;
	EXPECT_NO_THROW(readGeom(back, writtenBytes(plain)));
	EXPECT_EQ(back.getNbLod(), 1u);
}

namespace
{

/// A program that asks for tangents and is never used for drawing.
struct CTangentProgram : IMeshVertexProgram
{
	// The same name is registered and stored in the stream by tangentTriangle; the three have to
	// agree for the program to be created on reading.
	std::string getClassName() override { return "CMrmTestTangentProgram"; }
	void serialize(IStream &) override {}
	void compilePrograms(CMeshBaseInstance *) override {}
	bool beginRender(IDriver *, CScene *, CMeshBaseInstance *, const CMatrix &, const CVector &) override
	{
		// Refuses to begin, so nothing can be drawn with this program.
		return false;
	}
	void endRender(IDriver *) override {}
	void prepareMaterialHardVB(CMaterial &, IDriver *, CScene *, IVertexBufferHard *) override {}
	void prepareMaterialVB(CMaterial &, IDriver *, CScene *, CVertexBuffer &) override {}
	// The one answer that matters here: it makes the geometry treat set 1 as tangents, keep their
	// originals and turn them with the skin.
	bool requiresTangentSpace() const override { return true; }
};

/// Three vertices on the arm with position, normal, UV0, tangents in set 1 and a later set 2.
CGeomDesc tangentTriangle()
{
	// Two tests call this function in one process, and the flag keeps the class from being
	// registered a second time. The registration has to come before the stream is read, since
	// reading creates the program by name.
	static bool registered = false;
	if (!registered)
		CClassRegistry::registerClass(
		    "CMrmTestTangentProgram", [] { return static_cast<IClassable *>(new CTangentProgram); }, "CTangentProgram");
	registered = true;

	CGeomDesc g;
	g.ProgramClass = "CMrmTestTangentProgram";
	g.Skinned = true;
	g.Bones = {"root", "arm"};
	g.Format = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag |
	           CVertexBuffer::TexCoord1Flag | CVertexBuffer::TexCoord2Flag;
	g.Types[CVertexBuffer::TexCoord1] = CVertexBuffer::Float3;
	// Position 12, normal 12, UV0 8, tangent 12 and set 2 with 8 bytes, which matches the 13
	// floats written per vertex.
	g.VertexSize = 52;
	for (const CVector &p : {CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0)})
	{
		CBytes b;
		b.f32(p.x).f32(p.y).f32(p.z).f32(0).f32(0).f32(1).f32(0).f32(0);
		b.f32(1).f32(0).f32(0).f32(0.75f).f32(0.25f);
		g.Vertices.insert(g.Vertices.end(), b.Data.begin(), b.Data.end());
		g.Weights.push_back(weightOf({{1, 1.f}}));
	}
	CLodDesc lod;
	lod.NumVertices = 3;
	lod.Passes = {{0, {0, 1, 2}}};
	lod.Influences = {1};
	// There is no geomorph slot, so the skinned vertices start at 0, and the range {0, 3} covers
	// them all.
	lod.Lists[0] = {0, 1, 2};
	lod.Ranges = {{0, 3}};
	g.Lods = {lod};
	return g;
}

} // namespace

TEST_F(MeshMRMSkin, TangentsOfSetOneTurnWithTheSkinAndLaterSetsStay)
{
	setUpSkin(tangentTriangle());
	CMeshMRMGeom &g = geom();
	ASSERT_EQ(g.getOriginalTangents().size(), 3u);
	// The arm's quarter turn about z takes the tangent from the x axis to the y axis.
	const CVector turned = skeleton->getComputedBoneSkinMatrix(1).transformVector(CVector(1, 0, 0));
	ASSERT_NEAR(turned.y, 1.f, 1e-6f);

	mi->renderSkin(1.f);
	const CVertexBuffer &vb = g.getVertexBuffer();
	const std::vector<uint8> packed(vb.getVertexData(), vb.getVertexData() + 3 * 52);
	for (uint32 v = 0; v < 3; ++v)
	{
		CVector tangent;
		std::memcpy(&tangent, valueOf(vb, v, CVertexBuffer::TexCoord1), sizeof(tangent));
		expectNear(tangent, turned, "tangent");
		// Set 2 begins right behind the 12 bytes of the tangent, so a tangent written too wide
		// would change it.
		float later[2];
		std::memcpy(later, valueOf(vb, v, CVertexBuffer::TexCoord2), sizeof(later));
		EXPECT_EQ(later[0], 0.75f);
		EXPECT_EQ(later[1], 0.25f);
	}
	g.restoreSkinSources();
	// The 1 names the texture coordinate set with the tangents. This direct call has to give the
	// same bytes as renderSkin above.
	g.applySkinWithTangentSpace(g.getLod(0), skeleton, 1);
	EXPECT_EQ(std::vector<uint8>(vb.getVertexData(), vb.getVertexData() + 3 * 52), packed);

	// Restoring the LOD puts positions and normals back but leaves the tangents as skinned.
	g.restoreLodSkinSources(g.getLod(0), nullptr);
	CVector tangent;
	std::memcpy(&tangent, valueOf(vb, 1, CVertexBuffer::TexCoord1), sizeof(tangent));
	expectNear(tangent, turned, "tangent after restore");
	EXPECT_EQ(positionOf(vb, 1), CVector(1, 0, 0));
}

TEST(MeshMRMTangents, AProgramThatWantsTangentsNeedsThreeFloatsInSetOne)
{
	CGeomDesc desc = tangentTriangle();
	// Takes four bytes from each vertex, 52 down to 48, and the data is cut to match. The stream
	// stays consistent in size, and the missing third float is what gets refused.
	desc.Types[CVertexBuffer::TexCoord1] = CVertexBuffer::Float2;
	desc.VertexSize = 48;
	desc.Vertices.resize(3 * 48);
	CMeshMRMGeom geom;
	EXPECT_THROW(readGeom(geom, geomStream(desc)), EInvalidDataStream);
}
