/*
 * Drives a terrain patch object through saving, loading, channel sharing, cloning, mouse creation
 * and UVW mapping. The object carries two parts that must agree in size: `patch` holds the
 * geometry and `tpatch` points to the tile record, which may be null or shared with another
 * object. A helper builds a one-quad object, and two more pass it through a byte buffer so that
 * tests can inspect or alter the saved form. Some tests compare the allocator's patch count before
 * and after, so their objects must be destroyed before the last check. The mouse test works on the
 * global interface and resets its scene at both ends.
 */
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

#include "platform/max/command_mode.h"
#include "platform/max/control.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/ioapi.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/shared/patch_allocator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace KV3D;

namespace
{

constexpr USHORT ObjectChunk = 0x4000;

/// A terrain patch object of one flat quad patch, with a record sized to it.
TPO *makeQuadObject()
{
	// The caller owns the returned object; the tests put it straight into a unique_ptr.
	auto *object = new TPO;
	PatchMesh &mesh = object->patch;
	mesh.setNumVerts(4);
	mesh.setNumVecs(12);
	const Point3 corners[4] = {{0, 0, 0}, {0, 3, 0}, {3, 3, 0}, {3, 0, 0}};
	for (int i = 0; i < 4; ++i)
		mesh.setVert(i, corners[i]);
	mesh.setNumPatches(1);
	// Going round the quad, each corner is followed by the two vectors of the edge that leaves it:
	// corner 0 with vectors 0 and 1, corner 1 with 2 and 3. Vectors 8 to 11 are the interior ones,
	// and the last argument is the smoothing group.
	mesh.MakeQuadPatch(0, 0, 0, 1, 1, 2, 3, 2, 4, 5, 3, 6, 7, 8, 9, 10, 11, 1);
	mesh.buildLinkages();
	object->tpatch = new CTiledPatchMesh;
	object->tpatch->setUIPatchCount(1);
	object->tpatch->setUIVertexCount(4);
	return object;
}

std::vector<uint8> savedObject(TPO &object)
{
	ISave save;
	// Save writes several sibling chunks, so they need a parent. Its six-byte header is why the
	// layout test starts reading at offset 6.
	save.BeginChunk(ObjectChunk);
	EXPECT_EQ(object.Save(&save), IO_OK);
	save.EndChunk();
	return save.bytes();
}

IOResult loadObject(const std::vector<uint8> &bytes, TPO &object)
{
	// Opening the outer chunk first puts Load where Save began. The result is returned, not
	// asserted, because one test expects IO_ERROR.
	ILoad load(bytes.data(), bytes.size());
	EXPECT_EQ(load.OpenChunk(), IO_OK);
	const IOResult result = object.Load(&load);
	load.CloseChunk();
	return result;
}

} // namespace

TEST(TerrainPatchObject, SurvivesSavingAndLoading)
{
	// Taken before the inner scope, so that the comparison after it sees the pool once both the
	// original and the loaded object are gone. A record left behind by either would raise the
	// count.
	const sint32 before = GetAllocator()._UIPatchPool.allocated();
	{
		std::unique_ptr<TPO> object(makeQuadObject());
		object->tpatch->getUIPatch(0).setTileSize(1, 2);
		object->tpatch->getUIPatch(0).setColor(3, 0x102030);
		object->tpatch->_ViewLayer = 2;
		TPO loaded;
		ASSERT_EQ(loadObject(savedObject(*object), loaded), IO_OK);
		// Stops the test here, since the checks below dereference the record.
		ASSERT_NE(loaded.tpatch, nullptr);
		EXPECT_EQ(loaded.patch.getNumPatches(), 1);
		EXPECT_EQ(loaded.patch.getNumVerts(), 4);
		EXPECT_EQ(loaded.tpatch->getUIPatch(0).NbTilesVExp, 2);
		EXPECT_EQ(loaded.tpatch->getUIPatch(0).Colors[3], 0x102030u);
		EXPECT_EQ(loaded.tpatch->_ViewLayer, 2);
	}
	EXPECT_EQ(GetAllocator()._UIPatchPool.allocated(), before);
}

TEST(TerrainPatchObject, SavesTheRecordChunkThenThePatchMeshThenTheDisplayMesh)
{
	std::unique_ptr<TPO> object(makeQuadObject());
	const std::vector<uint8> bytes = savedObject(*object);
	// Each chunk: a 16-bit id, then a 32-bit length of the whole chunk with the top bit set for one of chunks.
	auto chunkAt = [&](size_t at, uint16 &id) -> size_t
	{
		// Low byte first: the bytes FD 08 give 0x08FD, which is 2301.
		id = uint16(bytes[at] | bytes[at + 1] << 8);
		// The mask 0x7F drops the top bit, so the bytes 10 00 00 80 give a length of 16 and not a
		// huge number.
		return (bytes[at + 2] | bytes[at + 3] << 8 | bytes[at + 4] << 16 | size_t(bytes[at + 5] & 0x7F) << 24);
	};
	uint16 id = 0;
	// Inside the object's chunk: chunk 2301 (0x08FD), holding the integer 0 and the record from its version 9.
	const size_t record = chunkAt(6, id);
	EXPECT_EQ(id, 0x08FD);
	// Two headers of six bytes precede the contents, hence offset 12. The eight bytes are two
	// 32-bit integers, low byte first: 0, then 9.
	EXPECT_EQ(std::vector<uint8>(bytes.begin() + 12, bytes.begin() + 20), (std::vector<uint8>{0, 0, 0, 0, 9, 0, 0, 0}));
	// A length counts its own header, so adding it to the start of a chunk gives the start of the
	// next one.
	const size_t patchMesh = chunkAt(6 + record, id);
	EXPECT_EQ(id, 0x2500);
	const size_t displayMesh = chunkAt(6 + record + patchMesh, id);
	EXPECT_EQ(id, 0x0FA0);
	// The outer header and the three chunks account for the whole buffer, so nothing follows the
	// display mesh.
	EXPECT_EQ(6 + record + patchMesh + displayMesh, bytes.size());
}

TEST(TerrainPatchObject, LoadWithoutRecordGivesDefaultTilesAndRefusedRecordFails)
{
	std::unique_ptr<TPO> object(makeQuadObject());
	ISave save;
	save.BeginChunk(ObjectChunk);
	// An empty chunk with another id stands where the record would be. Load must pass over it,
	// still read the two meshes and make a record sized to the patch mesh: one patch, four
	// vertices.
	save.BeginChunk(1234);
	save.EndChunk();
	object->patch.Save(&save);
	Mesh().Save(&save);
	save.EndChunk();
	TPO loaded;
	ASSERT_EQ(loadObject(save.bytes(), loaded), IO_OK);
	EXPECT_EQ(loaded.tpatch->getUIPatchSize(), 1u);
	EXPECT_EQ(loaded.tpatch->getUIVertexSize(), 4u);
	EXPECT_EQ(loaded.tpatch->getUIPatch(0).getTileSize(), 256);

	// A record of version 10 is refused, and the object says so.
	std::vector<uint8> bytes = savedObject(*object);
	bool patched = false;
	// Looks for a zero byte with the 32-bit value 9 four bytes further on. In the layout checked
	// above the first match is i = 12, so byte 16 is the one changed. The bound i + 8 keeps the
	// read of bytes[i + 7] inside the buffer.
	for (size_t i = 0; i + 8 <= bytes.size() && !patched; ++i)
		if (bytes[i] == 0 && bytes[i + 4] == 9 && bytes[i + 5] == 0 && bytes[i + 6] == 0 && bytes[i + 7] == 0)
		{
			// Changing one byte in place leaves all chunk lengths right, so the version is the
			// sole reason for the load to fail.
			bytes[i + 4] = 10;
			patched = true;
		}
	ASSERT_TRUE(patched);
	TPO refused;
	EXPECT_EQ(loadObject(bytes, refused), IO_ERROR);
	// The patch mesh comes after the record in the stream, so a refused record does not keep the
	// geometry from being read.
	EXPECT_EQ(refused.patch.getNumPatches(), 1);
}

TEST(TerrainPatchObject, RecordFollowsTheTopologyChannel)
{
	const sint32 before = GetAllocator()._UIPatchPool.allocated();
	{
		std::unique_ptr<TPO> object(makeQuadObject());
		std::unique_ptr<TPO> copy(static_cast<TPO *>(object->MakeShallowCopy(TOPO_CHANNEL | GEOM_CHANNEL)));
		// A shallow copy takes the pointer, so both objects now use one record and just one of
		// them may free it.
		EXPECT_EQ(copy->tpatch, object->tpatch);
		// The copy's topology is locked: another object holds the record, which outlives the copy.
		copy->LockChannels(TOPO_CHANNEL);
		copy->FreeChannels(TOPO_CHANNEL);
		EXPECT_EQ(copy->tpatch, object->tpatch);
		// Runs the copy's destructor while the channel is locked. The next line reads the record
		// through the original, which would fail had the copy deleted it.
		copy.reset();
		EXPECT_EQ(object->tpatch->getUIPatchSize(), 1u);

		std::unique_ptr<TPO> own(static_cast<TPO *>(object->MakeShallowCopy(TOPO_CHANNEL)));
		// Replaces the shared pointer by a record of the copy's own. This has to come before
		// FreeChannels below, which deletes the record of an unlocked channel.
		own->NewAndCopyChannels(TOPO_CHANNEL);
		EXPECT_NE(own->tpatch, object->tpatch);
		own->tpatch->getUIPatch(0).getTile(0).LayerCount = 2;
		EXPECT_EQ(object->tpatch->getUIPatch(0).Tiles[0].LayerCount, 0);
		own->FreeChannels(TOPO_CHANNEL);
		EXPECT_EQ(own->tpatch, nullptr);
		// Each record here has one patch, so the one still counted is the original's; the copy's
		// went back to the pool at once.
		EXPECT_EQ(GetAllocator()._UIPatchPool.allocated(), before + 1);
	}
	EXPECT_EQ(GetAllocator()._UIPatchPool.allocated(), before);
}

TEST(TerrainPatchObject, ShallowCopyTakesOverTheValidityOfTheCopiedChannelsOnly)
{
	std::unique_ptr<TPO> from(makeQuadObject());
	// Every channel gets a different interval or NEVER, so a value copied into the wrong channel
	// shows up.
	from->SetChannelValidity(GEOM_CHAN_NUM, Interval(0, 10));
	from->SetChannelValidity(TOPO_CHAN_NUM, Interval(5, 20));
	from->SetChannelValidity(TEXMAP_CHAN_NUM, Interval(1, 2));
	from->SetChannelValidity(SELECT_CHAN_NUM, Interval(3, 4));
	from->SetChannelValidity(MTL_CHAN_NUM, NEVER);
	from->SetChannelValidity(VERT_COLOR_CHAN_NUM, NEVER);
	const struct
	{
		// A channel outside the mask keeps the FOREVER of the fresh target object. For the last
		// two fields true means still infinite, and false means the NEVER of the source was taken
		// over.
		ChannelMask channels;
		Interval geom, topo, texmap, select;
		bool material, vertexColour;
	} cases[] = {
	    {GEOM_CHANNEL, {0, 10}, FOREVER, FOREVER, FOREVER, true, true},
	    {TOPO_CHANNEL | MTL_CHANNEL, FOREVER, {5, 20}, FOREVER, FOREVER, false, true},
	    {TEXMAP_CHANNEL | SELECT_CHANNEL | VERTCOLOR_CHANNEL, FOREVER, FOREVER, {1, 2}, {3, 4}, true, false},
	};
	for (const auto &c : cases)
	{
		// A new target for each case, so that no validity is left from the case before.
		std::unique_ptr<TPO> to(makeQuadObject());
		to->ShallowCopy(from.get(), c.channels);
		EXPECT_EQ(to->ChannelValidity(0, GEOM_CHAN_NUM), c.geom) << c.channels;
		EXPECT_EQ(to->ChannelValidity(0, TOPO_CHAN_NUM), c.topo) << c.channels;
		EXPECT_EQ(to->ChannelValidity(0, TEXMAP_CHAN_NUM), c.texmap) << c.channels;
		EXPECT_EQ(to->ChannelValidity(0, SELECT_CHAN_NUM), c.select) << c.channels;
		EXPECT_EQ(to->ChannelValidity(0, MTL_CHAN_NUM).IsInfinite(), c.material) << c.channels;
		EXPECT_EQ(to->ChannelValidity(0, VERT_COLOR_CHAN_NUM).IsInfinite(), c.vertexColour) << c.channels;
		// A copy that shares the record leaves it to its owner.
		if (c.channels & TOPO_CHANNEL)
			to->LockChannels(TOPO_CHANNEL);
	}
}

TEST(TerrainPatchObject, ChannelValidityAndCollapseTypes)
{
	std::unique_ptr<TPO> object(makeQuadObject());
	EXPECT_TRUE(object->ChannelValidity(0, MTL_CHAN_NUM).IsInfinite());
	object->tpatch->_TopoValid = FOREVER;
	object->InvalidateChannels(MTL_CHANNEL | TOPO_CHANNEL);
	EXPECT_TRUE(object->ChannelValidity(0, MTL_CHAN_NUM).Empty());
	EXPECT_TRUE(object->ChannelValidity(0, TOPO_CHAN_NUM).Empty());
	// Invalidating the topology also reaches into the record, whose own interval was set to
	// FOREVER just above.
	EXPECT_TRUE(object->tpatch->_TopoValid.Empty());
	EXPECT_TRUE(object->ChannelValidity(0, GEOM_CHAN_NUM).IsInfinite());
	object->SetChannelValidity(GEOM_CHAN_NUM, Interval(0, 100));
	object->SetChannelValidity(TOPO_CHAN_NUM, Interval(50, 200));
	// The result is the overlap of [0, 100] and [50, 200]. The material channel is still empty
	// from the call above and does not narrow it, whereas the display attribute channel below
	// empties it.
	EXPECT_EQ(object->ObjectValidity(60), Interval(50, 100));
	object->SetChannelValidity(DISP_ATTRIB_CHAN_NUM, NEVER);
	EXPECT_TRUE(object->ObjectValidity(60).Empty());

	Tab<Class_ID> ids;
	Tab<TSTR *> names;
	object->GetCollapseTypes(ids, names);
	ASSERT_EQ(ids.Count(), 2);
	EXPECT_EQ(ids[0], triObjectClassID);
	EXPECT_EQ(ids[1], TPO_CLASS_ID);
	EXPECT_EQ(std::string(names[1]->data()), "Trelk Patch Mesh");
	// The table holds plain pointers to strings made for the caller, who must delete them.
	for (int i = 0; i < names.Count(); ++i)
		delete names[i];
	EXPECT_TRUE(object->CanConvertToType(triObjectClassID));
	EXPECT_FALSE(object->CanConvertToType(Class_ID(PATCHOBJ_CLASS_ID, 0)));
	EXPECT_EQ(GetTPODesc()->ClassID(), TPO_CLASS_ID);
	EXPECT_EQ(std::string(GetTPODesc()->ClassName()), "TrePatch");
}

TEST(TerrainPatchObject, CloneHasItsOwnRecordAtObjectLevel)
{
	std::unique_ptr<TPO> object(makeQuadObject());
	object->tpatch->_SelLevel = 3;
	object->tpatch->getUIPatch(0).setColor(0, 0x111111);
	// Both intervals start out full, so finding them empty in the clone shows that cloning cleared
	// them.
	object->tpatch->_TopoValid = object->tpatch->_DisplayValid = FOREVER;
	RemapDir remap;
	std::unique_ptr<TPO> clone(static_cast<TPO *>(object->Clone(remap)));
	ASSERT_NE(clone->tpatch, object->tpatch);
	EXPECT_EQ(clone->tpatch->_SelLevel, 0);
	EXPECT_EQ(clone->tpatch->getUIPatch(0).Colors[0], 0x111111u);
	EXPECT_EQ(clone->patch.getNumPatches(), 1);
	// Cloning enters the pair in the directory, where others that refer to the original can find
	// its clone.
	EXPECT_EQ(remap.FindMapping(object.get()), clone.get());
	// The clone's display is built again, and it shows the interior as the original does.
	EXPECT_TRUE(clone->tpatch->_TopoValid.Empty());
	EXPECT_TRUE(clone->tpatch->_DisplayValid.Empty());
	// Both values are tried, because one of them equals the default and would pass even if it were
	// not copied.
	for (BOOL show : {TRUE, FALSE})
	{
		object->patch.SetShowInterior(show);
		RemapDir again;
		std::unique_ptr<TPO> copy(static_cast<TPO *>(object->Clone(again)));
		EXPECT_EQ(copy->patch.GetShowInterior(), show);
	}
}

TEST(TerrainPatchObject, MouseCreationPlacesTheObjectAtTheSnappedPoint)
{
	Interface *ip = GetCOREInterface();
	ip->ResetScene();
	// Looking down on the construction plane over 40 units of a 400 by 300 window, on a grid of 2.
	ViewExp *view = ip->GetActiveViewport();
	view->SetAffineTM(Matrix3());
	// 40 units over 400 pixels make 0.1 unit a pixel, with the origin at pixel (200, 150) and y
	// upwards: (233 - 200) / 10 = 3.3 and (150 - 118) / 10 = 3.2.
	view->setProjection(400, 300, FALSE, 40.0f);
	view->setSnap(TRUE, 2.0f);
	ip->beginCreation(GetTPODesc());
	MouseCallBack *mouse = ip->GetCommandMode()->MouseProc(nullptr);
	ASSERT_NE(mouse, nullptr);
	INode *root = ip->GetRootNode();

	// (233, 118) is (3.3, 3.2), which snaps to (4, 4); (255, 95) is (5.5, 5.5), which snaps to (6, 6).
	const struct
	{
		int msg, point;
		IPoint2 at;
		Point3 placed;
	} events[] = {
	    {MOUSE_POINT, 0, {233, 118}, {4.f, 4.f, 0.f}},
	    {MOUSE_MOVE, 0, {255, 95}, {6.f, 6.f, 0.f}},
	    // Later points leave it where it is.
	    {MOUSE_MOVE, 1, {10, 10}, {6.f, 6.f, 0.f}},
	    {MOUSE_POINT, 1, {10, 10}, {6.f, 6.f, 0.f}},
	};
	for (const auto &e : events)
	{
		mouse->proc(view->GetHWnd(), e.msg, e.point, 0, e.at);
		// The first click makes the node, and the later events must go on using it.
		ASSERT_EQ(root->NumberOfChildren(), 1);
		INode *node = root->GetChildNode(0);
		EXPECT_EQ(node->GetNodeTM(0).GetTrans(), e.placed) << e.msg << " " << e.point;
	}
	INode *node = root->GetChildNode(0);
	Object *object = node->GetObjectRef();
	ASSERT_EQ(object->ClassID(), TPO_CLASS_ID);
	EXPECT_EQ(node->GetName(), std::string("Trelk Patch Object01"));
	// The callback holds the object, the last first point as clicked and where it landed.
	auto *callback = static_cast<TPOCreateCallBack *>(object->GetCreateMouseCallBack());
	EXPECT_EQ(callback->ob, object);
	// The move to (255, 95) still belonged to point 0 and replaced the first click; the events at
	// (10, 10) belonged to point 1 and did not.
	EXPECT_EQ(callback->sp0.x, 255);
	EXPECT_EQ(callback->sp0.y, 95);
	EXPECT_EQ(callback->p0, Point3(6, 6, 0));
	// The object has no record yet; it saves one of its own that loads back.
	EXPECT_EQ(static_cast<TPO *>(object)->tpatch, nullptr);
	TPO loaded;
	EXPECT_EQ(loadObject(savedObject(*static_cast<TPO *>(object)), loaded), IO_OK);
	EXPECT_NE(loaded.tpatch, nullptr);
	RemapDir remap;
	std::unique_ptr<TPO> clone(static_cast<TPO *>(object->Clone(remap)));
	EXPECT_EQ(clone->tpatch, nullptr);

	// An abort takes the object away with its node.
	mouse->proc(view->GetHWnd(), MOUSE_ABORT, 2, 0, IPoint2{10, 10});
	EXPECT_EQ(root->NumberOfChildren(), 0);
	// Leaves creation mode before the scene is cleared, so later tests find a standard mode.
	ip->SetStdCommandMode(CID_OBJMOVE);
	ip->ResetScene();
}

TEST(TerrainPatchObject, MapsThroughItsPatchMeshAndCountsItsControllersAsReferences)
{
	std::unique_ptr<TPO> object(makeQuadObject());
	// The corners (0, 0), (0, 3), (3, 3), (3, 0) a third the size: planar coordinates are q + 0.5.
	Object *asObject = object.get();
	asObject->ApplyUVWMap(MAP_PLANAR, 1, 1, 1, 0, 0, 0, 0, ScaleMatrix(Point3(1 / 3.f, 1 / 3.f, 1 / 3.f)), 2);
	ASSERT_TRUE(object->patch.getMapSupport(2));
	const UVVert expected[4] = {{0.5f, 0.5f, 0.f}, {0.5f, 1.5f, 0.f}, {1.5f, 1.5f, 0.f}, {1.5f, 0.5f, 0.f}};
	for (int k = 0; k < 4; ++k)
	{
		// The lookup takes two steps: the mapping patch gives the index for corner k, and that
		// index selects the mapping vertex.
		const UVVert uv = object->patch.mapVerts(2)[object->patch.mapPatches(2)[0].tv[k]];
		EXPECT_NEAR(uv.x, expected[k].x, 1e-6f) << k;
		EXPECT_NEAR(uv.y, expected[k].y, 1e-6f) << k;
	}
	EXPECT_FALSE(object->patch.getMapSupport(1));

	EXPECT_EQ(object->NumRefs(), 1);
	Control *controller = NewDefaultPoint3Controller();
	object->AssignController(controller, 4 + 2);
	// One slot besides a controller or none for each of the 4 vertices and 12 vectors.
	EXPECT_EQ(object->NumRefs(), 1 + 4 + 12);
	// Reference 0 is not a controller, so controller 6, which is vector 2 behind the four
	// vertices, is reference 7.
	EXPECT_EQ(object->GetReference(1 + 4 + 2), controller);
}
