/*
 * Checks the patch painting modifier as its host sees it: class description, plugin entry points,
 * saved chunks, evaluation, editing, rescaling and undo. A typical test puts the modifier on a
 * small terrain node and evaluates that node, which gives the modifier its local data, and then
 * reads or changes that data directly. The flag PaintDataHasData in the local data decides whether
 * an evaluation shows the input or the stored copy. Starting an edit fills the shared
 * PainterModule and gives the local data a cache, and ending it with editModifier(nullptr) clears
 * both, so pointers taken from the cache or the rollup serve only during that edit.
 */
#include "platform/max/chunk_io.h"
#include "platform/max/custom_controls.h"
#include "platform/max/ioapi.h"
#include "platform/max/plugin_entry.h"
#include "platform/windows/controls.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/module.h"
#include "platform/windows/rollup.h"
#include "tests/tools/kiv_patch_paint/paint_scene_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

using namespace KV3D;
using KVTEST::ChangeListener;
using KVTEST::hex;
using KVTEST::makePaintTerrain;
using KVTEST::tileOf;

namespace
{

// Gives 0xFFFF for a tile without layers, so an empty tile can't be mistaken for one painted with
// tile 0.
uint16 tileAt(CTiledPatchMesh &tpatch, sint tile)
{
	const CPatchTileDesc &desc = tpatch.tileDescAt(tile);
	return desc.LayerCount ? desc.Layers[0].Tile : uint16(0xFFFF);
}

/// The ids of the chunks of one level, with the 4-byte value of those that hold 4 bytes (else -1).
std::vector<std::pair<USHORT, long long>> chunksOf(ILoad &load)
{
	std::vector<std::pair<USHORT, long long>> chunks;
	// Any result but IO_OK ends the loop, so the end of the level and a damaged header look the
	// same here. Tests that care about the difference check the result of the load itself.
	while (load.OpenChunk() == IO_OK)
	{
		long long value = -1;
		if (load.CurChunkType() != NEW_CHUNK_CONTAINER && load.CurChunkLength() == 4)
		{
			uint32 word = 0;
			ULONG read = 0;
			load.Read(&word, 4, &read);
			value = word;
		}
		else if (load.CurChunkType() != NEW_CHUNK_CONTAINER && load.CurChunkLength() == 1)
		{
			// One-byte chunks are widened to the same number type, so -1 is left for containers
			// and for chunks of another length.
			uint8 byte = 0;
			ULONG read = 0;
			load.Read(&byte, 1, &read);
			value = byte;
		}
		chunks.push_back({load.CurChunkID(), value});
		// Closing moves past whatever was not read, so containers and long chunks are skipped
		// whole and the next OpenChunk finds their sibling.
		load.CloseChunk();
	}
	return chunks;
}

// The cast is unchecked, so Proc must match the exported function's real signature. A name the
// module doesn't export comes back as null, which the caller has to test before calling.
template <class Proc>
Proc entryPoint(HMODULE module, const char *name)
{
	return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

// Adds nothing to the scene fixture and only gives these tests a suite name of their own.
class PainterModifier : public KVTEST::PaintScene
{
};

} // namespace

TEST_F(PainterModifier, TheDescriptorAndTheModifierNameTheirClass)
{
	EditPatchClassDesc *desc = getPaintPatchDesc();
	EXPECT_EQ(desc->IsPublic(), 1);
	EXPECT_STREQ(desc->ClassName(), "Kiv Painter");
	EXPECT_STREQ(desc->Category(), "Kiv Tools");
	EXPECT_EQ(desc->SuperClassID(), SClass_ID(0x810));
	EXPECT_EQ(desc->ClassID(), Class_ID(0x0C49560F, 0x3C3D68E7));
	EXPECT_EQ(desc->InternalName(), nullptr);
	EXPECT_EQ(desc->NumParamBlockDescs(), 0);
	auto *mod = static_cast<PaintPatchMod *>(desc->Create(FALSE));
	MSTR name;
	mod->GetClassName(name);
	EXPECT_EQ(name, "KivPatchPaintMod");
	EXPECT_STREQ(mod->GetObjectName(), "Kiv Patch Painter");
	EXPECT_EQ(mod->InputType(), Class_ID(0x368C679F, 0x711C22EE));
	EXPECT_EQ(mod->ChannelsUsed(), ChannelMask(0x77));
	EXPECT_EQ(mod->ChannelsChanged(), ChannelMask(0x77));
	EXPECT_FALSE(mod->meshes);
	EXPECT_FALSE(mod->preloadTiles);
	// The modifier came from the descriptor's Create, so it is disposed of through its own
	// DeleteThis and not with a plain delete.
	mod->DeleteThis();
}

TEST_F(PainterModifier, TheModuleOffersOnePainterClassAndMayBeLoadedLate)
{
	const char *bin = std::getenv("KIV_BIN_DIR");
	// Has to stop the test here, because building a std::string from a null pointer in the next
	// step is undefined.
	ASSERT_NE(bin, nullptr);
	HMODULE module = LoadLibrary((std::string(bin) + "/kivpaintpatch.dlm").c_str());
	ASSERT_NE(module, nullptr);
	const auto description = entryPoint<LibDescriptionProc>(module, "LibDescription");
	const auto count = entryPoint<LibNumberClassesProc>(module, "LibNumberClasses");
	const auto classDesc = entryPoint<LibClassDescProc>(module, "LibClassDesc");
	const auto version = entryPoint<LibVersionProc>(module, "LibVersion");
	const auto defer = entryPoint<int (*)()>(module, "CanAutoDefer");
	// All five pointers are called below, so one missing export must end the test before a null
	// function is called.
	ASSERT_TRUE(description && count && classDesc && version && defer);
	EXPECT_STREQ(description(), "Kiv patch painter");
	EXPECT_EQ(count(), 1);
	ASSERT_NE(classDesc(0), nullptr);
	EXPECT_STREQ(classDesc(0)->ClassName(), "Kiv Painter");
	// The index just past the count of 1 must give null and not a stale or repeated descriptor.
	EXPECT_EQ(classDesc(1), nullptr);
	EXPECT_EQ(version(), ULONG(0x10680800));
	EXPECT_EQ(defer(), 1);
}

TEST_F(PainterModifier, TheTwoOptionsSaveAsTwoByteChunksAndLoadAsSaved)
{
	const struct
	{
		bool meshes, preload;
		const char *bytes;
	} cases[] = {
	    {true, true, "0220 07000000 01 0320 07000000 01"},
	    {true, false, "0220 07000000 01 0320 07000000 00"},
	    {false, true, "0220 07000000 00 0320 07000000 01"},
	};
	// The length in a chunk counts its own header: 2 bytes of id, 4 of length and 1 of data make
	// the 7 in each case. That is why the cut chunk further down, with a length of 6, has no room
	// for its byte.
	for (const auto &c : cases)
	{
		PaintPatchMod mod;
		mod.meshes = c.meshes;
		mod.preloadTiles = c.preload;
		ISave save;
		ASSERT_EQ(mod.Save(&save), IO_OK);
		EXPECT_EQ(save.bytes(), hex(c.bytes)) << c.bytes;

		PaintPatchMod loaded;
		ILoad load(save.bytes().data(), save.bytes().size());
		ASSERT_EQ(loaded.Load(&load), IO_OK);
		EXPECT_EQ(loaded.meshes, c.meshes);
		EXPECT_EQ(loaded.preloadTiles, c.preload);
	}
	// Without the chunks, and with one the modifier does not know, both stay off.
	const std::vector<uint8> other = hex("9999 07000000 01");
	PaintPatchMod loaded;
	ILoad load(other.data(), other.size());
	EXPECT_EQ(loaded.Load(&load), IO_OK);
	EXPECT_FALSE(loaded.meshes);
	EXPECT_FALSE(loaded.preloadTiles);
	// A chunk too short for its byte is an error.
	const std::vector<uint8> cut = hex("0220 06000000");
	ILoad cutLoad(cut.data(), cut.size());
	EXPECT_EQ(loaded.Load(&cutLoad), IO_ERROR);
	// So is a chunk header cut short after a whole chunk.
	const std::vector<uint8> cutHeader = hex("0220 07000000 01 0320");
	ILoad cutHeaderLoad(cutHeader.data(), cutHeader.size());
	EXPECT_EQ(PaintPatchMod().Load(&cutHeaderLoad), IO_ERROR);
}

TEST_F(PainterModifier, ACloneCopiesTheOptionsAndNothingOfTheLocalData)
{
	PaintPatchMod *mod = nullptr;
	INode *node = paintedNode(makePaintTerrain(1), mod);
	// Without this evaluation the context would have no local data, and the clone would have
	// nothing to leave behind.
	evaluated(node);
	ASSERT_NE(dataOf(node), nullptr);
	mod->meshes = true;
	RemapDir remap;
	auto *copy = static_cast<PaintPatchMod *>(mod->Clone(remap));
	EXPECT_TRUE(copy->meshes);
	EXPECT_FALSE(copy->preloadTiles);
	struct Count : ModContextEnumProc
	{
		BOOL proc(ModContext *) override
		{
			++contexts;
			// TRUE keeps the enumeration going, so that the count covers every context and doesn't
			// stop at the first.
			return TRUE;
		}
		int contexts = 0;
	} count;
	copy->EnumModContexts(&count);
	EXPECT_EQ(count.contexts, 0);
	copy->DeleteThis();
}

TEST_F(PainterModifier, TheFirstEvaluationTakesTheInputAndOncePaintedTheStoredCopyHidesLaterEditsBelow)
{
	PaintPatchMod *mod = nullptr;
	TPO *base = makePaintTerrain(1);
	base->tpatch->setTileDescAt(5, tileOf(7));
	INode *node = paintedNode(base, mod);

	EXPECT_EQ(tileAt(*evaluated(node)->tpatch, 5), 7);
	PaintPatchData *data = dataOf(node);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(data->flags, 0u);
	EXPECT_EQ(data->byteB, 0);
	EXPECT_EQ(tileAt(data->tpatch, 5), 7) << "the input is where painting starts";
	EXPECT_FALSE(mod->DependOnTopology(*static_cast<IDerivedObject *>(node->GetObjectRef())->GetModContext(0)));

	// Painted: the stored copy replaces the input, whatever happens below.
	data->tpatch.setTileDescAt(5, tileOf(9));
	data->mesh.verts[0].p.z = 4.f;
	// This flag makes the evaluation switch from the input to the stored copy. The edits to data
	// just above would not show in the result without it.
	data->flags |= PaintDataHasData;
	base->tpatch->setTileDescAt(5, tileOf(3));
	// Writing a tile straight into the base tells nobody, so the change is announced by hand.
	// Otherwise the 9 expected below could come from a result kept from before the edit, and would
	// prove nothing.
	base->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	TPO *result = evaluated(node);
	EXPECT_EQ(tileAt(*result->tpatch, 5), 9);
	EXPECT_EQ(result->patch.verts[0].p.z, 4.f);
	EXPECT_TRUE(mod->DependOnTopology(*static_cast<IDerivedObject *>(node->GetObjectRef())->GetModContext(0)));
	EXPECT_EQ(tileAt(*base->tpatch, 5), 3) << "the object below is never written";

	// Without the modifier the input shows again.
	static_cast<IDerivedObject *>(node->GetObjectRef())->DeleteModifier(0);
	EXPECT_EQ(tileAt(*evaluated(node)->tpatch, 5), 3);
}

TEST_F(PainterModifier, TheLocalDataSavesItsChunksInOrderAndLoadsThemInAnyOrder)
{
	PaintPatchMod *mod = nullptr;
	mod = nullptr;
	INode *node = paintedNode(makePaintTerrain(2), mod);
	// Must come before the first evaluation, because byteB takes the option's value at the moment
	// the local data is made.
	mod->preloadTiles = true;
	evaluated(node);
	PaintPatchData *data = dataOf(node);
	EXPECT_EQ(data->byteB, 1) << "the option when the data was made";
	data->flags = PaintDataHasData;
	// Tiles are numbered through all patches with 256 slots for each, in rows of 16. Index 256 +
	// 17 is therefore tile (1, 1) of the second patch, which shows that more than the first patch
	// is saved.
	data->tpatch.setTileDescAt(256 + 17, tileOf(12, 3));

	ISave save;
	ASSERT_EQ(mod->SaveLocalData(&save, data), IO_OK);
	ILoad outer(save.bytes().data(), save.bytes().size());
	// The local data sits inside one outer chunk, which has to be opened before chunksOf can list
	// the level within it.
	ASSERT_EQ(outer.OpenChunk(), IO_OK);
	EXPECT_EQ(outer.CurChunkID(), 0x1000);
	const auto chunks = chunksOf(outer);
	// The flags come first with PaintDataHasData as 4, and the last two are byteA with 0 and byteB
	// with 1. The two entries of -1 only have their place in the order checked here, and their
	// content is checked by the load that follows.
	const std::vector<std::pair<USHORT, long long>> expected = {
	    {0x1015, 4}, {0x1140, -1}, {0x4001, -1}, {0x4003, 0}, {0x4010, 1}};
	EXPECT_EQ(chunks, expected);

	LocalModData *read = nullptr;
	ILoad load(save.bytes().data(), save.bytes().size());
	ASSERT_EQ(mod->LoadLocalData(&load, &read), IO_OK);
	auto *loaded = static_cast<PaintPatchData *>(read);
	EXPECT_EQ(loaded->flags, PaintDataHasData);
	EXPECT_EQ(loaded->byteB, 1);
	EXPECT_EQ(loaded->mesh.getNumPatches(), 2);
	EXPECT_EQ(tileAt(loaded->tpatch, 256 + 17), 12);
	EXPECT_EQ(loaded->tpatch.tileDescAt(256 + 17).Layers[0].Rotate, 3);
	// LoadLocalData made this object and handed it over through the pointer, so the test owns it.
	delete loaded;

	// The older flags chunk, an unknown one and the bytes before the flags; byte A, and the flags in either chunk.
	const struct
	{
		const char *bytes;
		uint8 byteA, byteB;
		uint32 flags;
	} layouts[] = {
	    {"1040 07000000 01 7777 08000000 0000 0010 0A000000 04000000", 0, 1, 4},
	    {"0340 07000000 05 1510 0A000000 06010000", 5, 0, 0x106},
	};
	// These bytes go straight to load, without the outer chunk, so id 0x1000 means the older flags
	// here and not the container. In the first layout the unknown chunk has length 8, a header of
	// 6 and 2 bytes to skip, and the flags after it must still arrive as 4.
	for (const auto &layout : layouts)
	{
		PaintPatchData older;
		const std::vector<uint8> bytes = hex(layout.bytes);
		ILoad olderLoad(bytes.data(), bytes.size());
		EXPECT_EQ(older.load(&olderLoad), IO_OK) << layout.bytes;
		EXPECT_EQ(older.byteA, layout.byteA) << layout.bytes;
		EXPECT_EQ(older.byteB, layout.byteB) << layout.bytes;
		EXPECT_EQ(older.flags, layout.flags) << layout.bytes;
	}

	// Local data whose next chunk header is cut short is not whole.
	std::vector<uint8> cut = save.bytes();
	// Two bytes are an id without its length, so the whole chunk before them loads but the next
	// header can't be read.
	cut.insert(cut.end(), {0x00, 0x10});
	LocalModData *partial = nullptr;
	ILoad cutLoad(cut.data(), cut.size());
	EXPECT_EQ(mod->LoadLocalData(&cutLoad, &partial), IO_ERROR);
	// Deleting null does nothing, so this holds whether or not the failed load left an object
	// behind.
	delete partial;
}

TEST_F(PainterModifier, ASavedSceneKeepsThePaintAndAnUnpaintedOnePassesTheInputThrough)
{
	// The process id in the name keeps test runs at the same time from overwriting each other's
	// file.
	const std::string file =
	    (std::filesystem::temp_directory_path() / ("kiv-painted-scene-" + std::to_string(::getpid()) + ".max"))
	        .string();
	for (const bool painted : {true, false})
	{
		ip->ResetScene();
		PaintPatchMod *mod = nullptr;
		TPO *base = makePaintTerrain(1);
		base->tpatch->setTileDescAt(1, tileOf(2));
		INode *node = paintedNode(base, mod);
		node->SetName("Ground");
		evaluated(node);
		if (painted)
		{
			dataOf(node)->flags = PaintDataHasData;
			dataOf(node)->tpatch.setTileDescAt(1, tileOf(8));
		}
		ASSERT_TRUE(saveMaxFile(file.c_str()));
		// Empties the scene first, so that the node found by name below can only come from the
		// file.
		ip->ResetScene();
		loadMaxFile(file.c_str());
		INode *back = ip->GetINodeByName("Ground");
		ASSERT_NE(back, nullptr);
		// The base holds tile 2 and the stored copy tile 8 when painted, so the number tells which
		// of the two survived the file.
		EXPECT_EQ(tileAt(*evaluated(back)->tpatch, 1), painted ? 8 : 2) << painted;
		EXPECT_EQ(dataOf(back)->flags, painted ? PaintDataHasData : 0u);
	}
	std::filesystem::remove(file);
}

TEST_F(PainterModifier, AClonedLocalDataKeepsFlagsCopyAndByteBButNoCache)
{
	PaintPatchMod *mod = nullptr;
	INode *node = paintedNode(makePaintTerrain(1), mod);
	evaluated(node);
	ip->editModifier(mod);
	PaintPatchData *data = dataOf(node);
	// Makes sure the original has a cache, or the missing one in the copy would show nothing.
	ASSERT_NE(data->tempData(), nullptr);
	data->flags = PaintDataHasData;
	data->byteA = 1;
	data->byteB = 1;
	data->tpatch.setTileDescAt(2, tileOf(5));
	std::unique_ptr<PaintPatchData> copy(static_cast<PaintPatchData *>(data->Clone()));
	EXPECT_EQ(copy->flags, PaintDataHasData);
	// byteA was set to 1 above, so 0 shows that the clone starts it afresh while byteB is carried
	// over.
	EXPECT_EQ(copy->byteA, 0);
	EXPECT_EQ(copy->byteB, 1);
	EXPECT_EQ(tileAt(copy->tpatch, 2), 5);
	EXPECT_EQ(copy->mesh.getNumVerts(), 4);
	EXPECT_EQ(copy->tempData(), nullptr);
}

TEST_F(PainterModifier, EditingShowsTheRollupWithTheOptionsAndRemembersWhetherItWasClosed)
{
	PaintPatchMod *mod = nullptr;
	INode *node = paintedNode(makePaintTerrain(1), mod);
	evaluated(node);
	mod->preloadTiles = true;
	EXPECT_EQ(mod->LocalValidity(0), FOREVER);

	ip->editModifier(mod);
	HWND page = PainterModule.hParams;
	ASSERT_NE(page, nullptr);
	EXPECT_EQ(PainterModule.ip, ip);
	EXPECT_EQ(mod->ip, ip);
	ASSERT_NE(PainterModule.paintMode, nullptr);
	EXPECT_EQ(PainterModule.paintMode->ID(), 0x100D1);
	EXPECT_EQ(ip->commandPanel().pageTitle(page), "Geometry");
	EXPECT_EQ(IsDlgButtonChecked(page, PaintMeshesCheckId), UINT(BST_UNCHECKED));
	EXPECT_EQ(IsDlgButtonChecked(page, PaintPreloadCheckId), UINT(BST_CHECKED));
	EXPECT_EQ(mod->LocalValidity(0), NEVER) << "every evaluation goes through the edited modifier";
	EXPECT_NE(dataOf(node)->tempData(), nullptr) << "a cache for each context with data";

	// The user's clicks go into the options.
	KVWIN::CScriptedUser &user = KVWIN::CScriptedUser::instance();
	user.check(PaintMeshesCheckId, BST_CHECKED);
	user.check(PaintPreloadCheckId, BST_UNCHECKED);
	user.act();
	EXPECT_TRUE(mod->meshes);
	EXPECT_FALSE(mod->preloadTiles);

	// The painter's own mode is left for the move mode when the edit ends.
	ip->PushCommandMode(PainterModule.paintMode);
	// The page is closed while the edit still runs, because its state is taken over into
	// rollupOpen when the edit ends.
	ip->commandPanel().setPageOpen(page, false);
	ip->editModifier(nullptr);
	EXPECT_EQ(PainterModule.hParams, nullptr);
	EXPECT_EQ(PainterModule.paintMode, nullptr);
	EXPECT_EQ(PainterModule.ip, nullptr);
	EXPECT_EQ(ip->GetCommandMode()->ID(), CID_OBJMOVE);
	EXPECT_EQ(dataOf(node)->tempData(), nullptr);
	EXPECT_EQ(mod->LocalValidity(0), FOREVER);
	EXPECT_FALSE(PainterModule.rollupOpen);

	ip->editModifier(mod);
	EXPECT_FALSE(ip->commandPanel().isPageOpen(PainterModule.hParams)) << "closed as it was left";
	EXPECT_EQ(IsDlgButtonChecked(PainterModule.hParams, PaintMeshesCheckId), UINT(BST_CHECKED));
	ip->commandPanel().setPageOpen(PainterModule.hParams, true);
	ip->editModifier(nullptr);
	// rollupOpen lives in the module and outlasts the edit, so this also leaves it open for
	// whatever edits next.
	EXPECT_TRUE(PainterModule.rollupOpen);
}

TEST_F(PainterModifier, TheCommandModeShowsThePaintButtonAndAnAbortOrPropertyClickReturnsToMove)
{
	PaintPatchMod *mod = nullptr;
	paintedNode(makePaintTerrain(1), mod);
	ip->editModifier(mod);
	EPM_PaintCMode *mode = PainterModule.paintMode;
	ICustButton *button = GetICustButton(GetDlgItem(PainterModule.hParams, PaintButtonId));
	ASSERT_NE(button, nullptr);
	ip->PushCommandMode(mode);
	EXPECT_TRUE(button->IsChecked());
	int points = 0;
	EXPECT_EQ(mode->MouseProc(&points), &mode->eproc);
	EXPECT_EQ(points, 2);
	// Coming from the mode itself needs no foreground change, while coming from any other, here
	// null, does.
	EXPECT_FALSE(mode->ChangeFG(mode));
	EXPECT_TRUE(mode->ChangeFG(nullptr));
	mode->eproc.proc(nullptr, MOUSE_ABORT, 0, 0, IPoint2());
	EXPECT_EQ(ip->GetCommandMode()->ID(), CID_OBJMOVE);
	EXPECT_FALSE(button->IsChecked());
	// A right-button property click leaves the mode the same way.
	ip->PushCommandMode(mode);
	EXPECT_TRUE(button->IsChecked());
	mode->eproc.proc(nullptr, MOUSE_PROPCLICK, 0, 0, IPoint2());
	EXPECT_EQ(ip->GetCommandMode()->ID(), CID_OBJMOVE);
	EXPECT_FALSE(button->IsChecked());
	ReleaseICustButton(button);
}

TEST_F(PainterModifier, EditingTheForegroundAndRescalingTellTheDependentsTheirPartsAndMessages)
{
	auto *mod = new PaintPatchMod;
	ChangeListener listener(mod);
	// A time other than 0 and other than the 320 passed to the callback shows which of them each
	// message carries.
	ip->SetTime(160, FALSE);
	ip->editModifier(mod);
	PainterModule.paintMode->fgProc.callback(320, ip);
	ip->editModifier(nullptr);
	mod->RescaleWorldUnits(2.f);
	const Interval now(160, 160);
	// Every part is 0x800037FF; 0x90 and 0xF2 open the edit, 0x70 is the foreground change over its instant,
	// 0xA0 and 0xF3 close the edit, and the rescale changes the geometry (2) for ever (0x50).
	const std::vector<ChangeListener::Heard> expected = {
	    {now, 0x800037FF, 0x90}, {now, 0x800037FF, 0xF2}, {Interval(320, 320), 1, 0x70},
	    {now, 0x800037FF, 0xA0}, {now, 0x800037FF, 0xF3}, {FOREVER, 2, 0x50},
	};
	EXPECT_EQ(listener.heard, expected);
	EXPECT_TRUE(mod->TestAFlag(0x10000000)) << "the first work flag marks the modifier as rescaled";
	// The time belongs to the shared interface, so it goes back to 0 for the tests that follow.
	ip->SetTime(0, FALSE);
}

TEST_F(PainterModifier, RescalingScalesTheStoredMeshOfEveryContextAboutTheOrigin)
{
	PaintPatchMod *mod = nullptr;
	INode *node = paintedNode(makePaintTerrain(1), mod);
	evaluated(node);
	mod->RescaleWorldUnits(2.5f);
	// The corner lies at (10, 10, 0), and 10 * 2.5 gives 25. The vector's 10 / 3 becomes 25 / 3 in
	// the same way.
	EXPECT_EQ(dataOf(node)->mesh.verts[3].p, Point3(25.f, 25.f, 0.f));
	EXPECT_FLOAT_EQ(dataOf(node)->mesh.vecs[0].p.x, 25.f / 3.f);
	// The first call left its work flag set on the modifier and nothing has cleared it since, so
	// this factor is ignored. Applied again, it would move the corner to 50.
	mod->RescaleWorldUnits(2.f);
	EXPECT_EQ(dataOf(node)->mesh.verts[3].p, Point3(25.f, 25.f, 0.f)) << "once per walk over the scene";
}

TEST_F(PainterModifier, OneHeldStepTakesBackTheEvaluatedAndTheStoredCopyAndRedoesBoth)
{
	PaintPatchMod *mod = nullptr;
	INode *node = paintedNode(makePaintTerrain(1), mod);
	evaluated(node);
	ip->editModifier(mod);
	PaintPatchData *data = dataOf(node);
	PatchMesh *mesh = nullptr;
	CTiledPatchMesh *tpatch = nullptr;
	// Both pointers lead into the cache's own copies, so painting through them changes what the
	// next evaluation shows.
	data->cache(mod)->get(0, mesh, tpatch);
	ASSERT_TRUE(mesh && tpatch);

	// What a run does to one object: hold its copy, paint on it, store it.
	theHold.Begin();
	data->setHasData(0);
	// Has to be put before the first change, since it keeps the state that Undo brings back.
	theHold.Put(new PatchRestore(data, mod, mesh, tpatch, ""));
	tpatch->setTileDescAt(6, tileOf(11));
	mesh->verts[1].p.z = 2.f;
	// Carries the painted copies over into the local data. Without it the paint would be lost with
	// the cache when the edit ends.
	data->setFinal(*mesh, tpatch);
	data->invalidate(0xFF, true);
	theHold.Accept("Patch change");
	EXPECT_EQ(theHold.UndoName(), "Patch change");
	EXPECT_EQ(tileAt(*evaluated(node)->tpatch, 6), 11);

	ASSERT_TRUE(theHold.Undo());
	TPO *undone = evaluated(node);
	EXPECT_EQ(undone->tpatch->tileDescAt(6).LayerCount, 0);
	EXPECT_EQ(undone->patch.verts[1].p.z, 0.f);
	EXPECT_EQ(data->tpatch.tileDescAt(6).LayerCount, 0) << "the stored copy too";
	ASSERT_TRUE(theHold.Redo());
	EXPECT_EQ(tileAt(*evaluated(node)->tpatch, 6), 11);
	EXPECT_EQ(evaluated(node)->patch.verts[1].p.z, 2.f);

	// Once the edit has ended there is no evaluated copy left: the stored one carries the step.
	ip->editModifier(nullptr);
	// The mesh and tpatch pointers are stale from here on, so the checks go through a new
	// evaluation.
	ASSERT_TRUE(theHold.Undo());
	EXPECT_EQ(evaluated(node)->tpatch->tileDescAt(6).LayerCount, 0);
	ASSERT_TRUE(theHold.Redo());
	EXPECT_EQ(tileAt(*evaluated(node)->tpatch, 6), 11);
}

TEST_F(PainterModifier, AChangeBelowDropsTheCachedCopies)
{
	PaintPatchMod *mod = nullptr;
	TPO *base = makePaintTerrain(1);
	INode *node = paintedNode(base, mod);
	evaluated(node);
	ip->editModifier(mod);
	PatchMesh *mesh = nullptr;
	CTiledPatchMesh *tpatch = nullptr;
	PaintTempData *cache = dataOf(node)->cache(mod);
	cache->get(0, mesh, tpatch);
	ASSERT_TRUE(cache->isValid(0));
	base->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
	// The cache object itself stays and only its copies are dropped, so the same cache pointer can
	// be asked again, but a mesh fetched earlier must not be used.
	EXPECT_EQ(cache->mesh(), nullptr);
	EXPECT_FALSE(cache->isValid(0));
	cache->get(0, mesh, tpatch);
	EXPECT_NE(mesh, nullptr) << "asking again evaluates through the modifier";
	EXPECT_TRUE(cache->isValid(0));
}
