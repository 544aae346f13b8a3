/*
 * Tests the converter module through its exported entry points: the class descriptors, the
 * conversion made on each evaluation, the bindings made from hooks, and the panel with its
 * parameter block. converterModule loads the module once and runs its DllMain, and entry fetches
 * an export by name, so each test first asserts that the handle is not null. The classes are not
 * added to the host's directory here; the tests create the modifier directly from its descriptor.
 * The host's scene is shared by the process, so the test that adds a node resets it before and
 * after.
 */
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/modifier.h"
#include "platform/max/object.h"
#include "platform/max/param_block.h"
#include "platform/max/patch_object.h"
#include "platform/max/plugin_entry.h"
#include "platform/windows/module.h"
#include "platform/windows/rollup.h"
#include "platform/windows/window.h"
#include "tests/support/assertion_check.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

HMODULE converterModule()
{
	static HMODULE opened = []
	{
		const char *bin = std::getenv("KIV_BIN_DIR");
		const std::string path = std::string(bin ? bin : ".") + "/kivconvertpatch.dlm";
		HMODULE handle = LoadLibraryA(path.c_str());
		if (handle)
			if (auto entry = reinterpret_cast<DllMainProc>(reinterpret_cast<void *>(GetProcAddress(handle, "DllMain"))))
				entry(handle, DLL_PROCESS_ATTACH, nullptr);
		return handle;
	}();
	return opened;
}

// Proc must match the real signature of the export, since the casts remove all type checking.
template <typename Proc>
Proc entry(const char *name)
{
	return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(converterModule(), name)));
}

} // namespace

TEST(ConverterPlugin, ExportsTheModifierAndTheTerrainObject)
{
	ASSERT_NE(converterModule(), nullptr);
	EXPECT_STREQ(entry<LibDescriptionProc>("LibDescription")(), "Trelk patchmesh converter");
	EXPECT_EQ(entry<LibVersionProc>("LibVersion")(), 0x10680800u);
	EXPECT_EQ(entry<LibNumberClassesProc>("LibNumberClasses")(), 2);
	auto libClassDesc = entry<LibClassDescProc>("LibClassDesc");
	// The valid indices are 0 and 1; the first one past each end must give null.
	EXPECT_EQ(libClassDesc(2), nullptr);
	EXPECT_EQ(libClassDesc(-1), nullptr);
	ClassDesc *modifierDesc = libClassDesc(0);
	ASSERT_NE(modifierDesc, nullptr);
	EXPECT_STREQ(modifierDesc->ClassName(), "KivConvert");
	EXPECT_EQ(modifierDesc->SuperClassID(), OSM_CLASS_ID);
	EXPECT_EQ(modifierDesc->ClassID(), Class_ID(0x43bb65e6, 0x68935530));
	EXPECT_STREQ(modifierDesc->InternalName(), "PatchObject To KivPatchObject");
	ClassDesc *tpoDesc = libClassDesc(1);
	ASSERT_NE(tpoDesc, nullptr);
	EXPECT_EQ(tpoDesc->ClassID(), TPO_CLASS_ID);
	EXPECT_FALSE(tpoDesc->IsPublic());
}

TEST(ConverterPlugin, EachEvaluationConvertsAFreshObject)
{
	ASSERT_NE(converterModule(), nullptr);
	Interface *ip = GetCOREInterface();
	ip->ResetScene();
	PatchObject *source = CreateNewPatchObject();
	PatchMesh &mesh = source->patch;
	mesh.setNumVerts(4);
	const Point3 corners[4] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
	for (int i = 0; i < 4; ++i)
		mesh.setVert(i, corners[i]);
	mesh.setNumVecs(12);
	mesh.setNumPatches(1);
	// After the patch index come, for each corner, its vertex and the two vectors of the edge
	// leaving it, then the four interiors and the smoothing group. Edge 0 here runs from vertex 0
	// to vertex 1 through vectors 0 and 1.
	mesh.MakeQuadPatch(0, 0, 0, 1, 1, 2, 3, 2, 4, 5, 3, 6, 7, 8, 9, 10, 11, 1);
	ASSERT_TRUE(mesh.buildLinkages());
	INode *node = ip->CreateObjectNode(source);
	auto *modifier = static_cast<Modifier *>(entry<LibClassDescProc>("LibClassDesc")(0)->Create(FALSE));
	EXPECT_STREQ(modifier->GetObjectName(), "Trelk patchmesh converter");
	AddModifierToNode(node, modifier);

	ObjectState first = node->EvalWorldState(0);
	ASSERT_NE(first.obj, nullptr);
	ASSERT_EQ(first.obj->ClassID(), TPO_CLASS_ID);
	auto *converted = static_cast<TPO *>(first.obj);
	ASSERT_NE(converted->tpatch, nullptr);
	EXPECT_EQ(converted->tpatch->getUIPatchSize(), 1u);
	EXPECT_EQ(converted->tpatch->getUIPatch(0).getTileSize(), 256);
	converted->tpatch->getUIPatch(0).getTile(0).LayerCount = 2;

	// The layer count of 2 was written into the first result only. A second evaluation has to
	// build another object, whose tile 0 again has 0 layers.
	ObjectState second = node->EvalWorldState(1);
	ASSERT_EQ(second.obj->ClassID(), TPO_CLASS_ID);
	EXPECT_NE(second.obj, first.obj);
	EXPECT_EQ(static_cast<TPO *>(second.obj)->tpatch->getUIPatch(0).Tiles[0].LayerCount, 0);
	ip->ResetScene();
}

TEST(ConverterPlugin, TheModifierConvertsOnlyPatchObjectsAndBindsTheirHooks)
{
	ASSERT_NE(converterModule(), nullptr);
	auto *modifier = static_cast<Modifier *>(entry<LibClassDescProc>("LibClassDesc")(0)->Create(FALSE));
	EXPECT_EQ(modifier->InputType(), Class_ID(0x1030, 0));
	EXPECT_EQ(modifier->ChannelsUsed(), ChannelMask(0x77));
	EXPECT_EQ(modifier->ChannelsChanged(), ChannelMask(0x77));
	// An empty interval leaves no time at which an earlier result could still count as valid, in
	// keeping with a conversion on every evaluation.
	EXPECT_TRUE(modifier->LocalValidity(0).Empty());
	ModContext context;

	// Another class fails the assertion and stays in the state.
	TriObject mesh;
	ObjectState other(&mesh);
	KVTEST::expectAssertions(1);
	modifier->ModifyObject(0, context, &other, nullptr);
	EXPECT_EQ(other.obj, &mesh);

	// A big patch 0 whose edge 1 runs from vertex 1 at (0, 0) to vertex 2 at (4, 0) through vectors at 1 and 3, and two
	// small patches below it that meet at vertex 4, hooked on that edge: the new record binds vertex 4 there, and
	// bringing the binding up to date puts it at the middle of the edge's curve, (0 + 3 + 9 + 4) / 8 = 2.
	PatchObject source;
	PatchMesh &patch = source.patch;
	const Point3 corners[] = {{0.f, 4.f, 0.f},    {0.f, 0.f, 0.f},  {4.f, 0.f, 0.f},   {4.f, 4.f, 0.f},
	                          {1.5f, -0.1f, 0.f}, {0.f, -4.f, 0.f}, {1.5f, -4.f, 0.f}, {4.f, -4.f, 0.f}};
	patch.setNumVerts(8);
	for (int i = 0; i < 8; ++i)
		patch.setVert(i, corners[i]);
	patch.setNumVecs(36);
	// All vectors start at y = 10, away from the edge under test. If one of the two middle vectors
	// in the sum were a wrong one, y would come out as 3 * 10 / 8 = 3.75 and not 0.
	for (int i = 0; i < 36; ++i)
		patch.setVec(i, Point3(float(i), 10.f, 0.f));
	patch.setNumPatches(3);
	patch.MakeQuadPatch(0, 0, 0, 1, 1, 2, 3, 2, 4, 5, 3, 6, 7, 8, 9, 10, 11, 1);
	// Patches 1 and 2 touch patch 0 only at its vertices 1 and 2. Their common vertex 4 falls
	// along the edge between, where patch 0 has no corner, and that is the junction the hook
	// describes.
	patch.MakeQuadPatch(1, 1, 12, 13, 5, 14, 15, 6, 16, 17, 4, 18, 19, 20, 21, 22, 23, 1);
	patch.MakeQuadPatch(2, 4, 24, 25, 6, 26, 27, 7, 28, 29, 2, 30, 31, 32, 33, 34, 35, 1);
	ASSERT_TRUE(patch.buildLinkages());
	patch.setVec(2, Point3(1.f, 0.f, 0.f));
	patch.setVec(3, Point3(3.f, 0.f, 0.f));
	HookPoint hook;
	hook.hookPoint = 4;
	// The hook names the edge by its index in the whole mesh, which is known only after
	// buildLinkages. The binding checked below names the same edge by its place in the patch, 1.
	hook.hookEdge = patch.patches[0].edge[1];
	hook.hookPatch = 0;
	patch.hooks.Append(1, &hook);
	ObjectState state(&source);
	modifier->ModifyObject(3, context, &state, nullptr);
	ASSERT_NE(state.obj, &source);
	ASSERT_EQ(state.obj->ClassID(), TPO_CLASS_ID);
	auto *converted = static_cast<TPO *>(state.obj);
	ASSERT_EQ(converted->patch.getNumVerts(), 8);
	EXPECT_NEAR(converted->patch.verts[4].p.x, 2.f, 1e-5f);
	EXPECT_NEAR(converted->patch.verts[4].p.y, 0.f, 1e-5f);
	// The conversion works on an object of its own: the source keeps vertex 4 at x = 1.5.
	EXPECT_NEAR(source.patch.verts[4].p.x, 1.5f, 1e-5f);
	const KV3D::CUIVertex::CBinding &binding = converted->tpatch->getUIVertex(4).Binding;
	EXPECT_TRUE(binding.bBinded);
	EXPECT_EQ(binding.nPatch, 0);
	EXPECT_EQ(binding.nEdge, 1);
	EXPECT_EQ(binding.nType, KV3D::BIND_SINGLE);
	// The hook left both binding intervals never; the update at time 3 makes them valid again.
	EXPECT_TRUE(converted->tpatch->ValidBindingInfo.InInterval(3));
	EXPECT_TRUE(converted->tpatch->ValidBindingPos.InInterval(3));
	// No node holds the converted object, so the test deletes it along with the modifier; mesh and
	// source live on the stack.
	converted->DeleteThis();
	modifier->DeleteThis();
}

TEST(ConverterPlugin, PanelShowsTheModuleVersionAndTheBlockIsKept)
{
	ASSERT_NE(converterModule(), nullptr);
	Interface *ip = GetCOREInterface();
	auto *modifier = static_cast<Modifier *>(entry<LibClassDescProc>("LibClassDesc")(0)->Create(FALSE));
	ASSERT_EQ(modifier->NumRefs(), 1);
	auto *block = static_cast<IParamBlock2 *>(modifier->GetReference(0));
	ASSERT_NE(block, nullptr);
	// Reference 0, block id 0 and sub-animation 0 must all lead to the same block.
	EXPECT_EQ(modifier->GetParamBlockByID(0), block);
	EXPECT_EQ(modifier->GetParamBlockByID(1), nullptr);
	EXPECT_EQ(modifier->SubAnim(0), block);
	EXPECT_EQ(std::string(modifier->SubAnimName(0)), "Parameters");
	EXPECT_FLOAT_EQ(block->GetFloat(0, 0), 0.1f);

	KVWIN::CRollupWindow &panel = ip->commandPanel();
	// Pages count from 0, so the count before editing is also the index of the page that
	// BeginEditParams adds.
	const int pages = panel.pageCount();
	modifier->BeginEditParams(static_cast<IObjParam *>(ip), 0, nullptr);
	ASSERT_EQ(panel.pageCount(), pages + 1);
	HWND page = panel.page(pages);
	EXPECT_EQ(panel.pageTitle(page), "PO2TPO");
	char text[64] = {};
	GetWindowText(GetDlgItem(page, 1003), text, sizeof(text));
	// The module's version resource says 1.0.0.52.
	EXPECT_STREQ(text, "Version 1.0.0.52");
	// The spinner of the block is not on the page.
	EXPECT_EQ(GetDlgItem(page, 1490), nullptr);
	EXPECT_EQ(GetDlgItem(page, 1496), nullptr);
	modifier->EndEditParams(static_cast<IObjParam *>(ip), 0, nullptr);
	EXPECT_EQ(panel.pageCount(), pages);
	EXPECT_FALSE(IsWindow(page));

	// 4.5 differs from the default of 0.1, so a clone that merely made a fresh block would fail
	// the comparison.
	block->SetValue(0, 0, 4.5f);
	RemapDir remap;
	auto *copy = static_cast<Modifier *>(modifier->Clone(remap));
	auto *copied = static_cast<IParamBlock2 *>(copy->GetReference(0));
	ASSERT_NE(copied, nullptr);
	EXPECT_NE(copied, block);
	EXPECT_FLOAT_EQ(copied->GetFloat(0, 0), 4.5f);
	copy->DeleteThis();
	modifier->DeleteThis();
}
