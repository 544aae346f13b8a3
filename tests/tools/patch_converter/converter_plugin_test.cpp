#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/modifier.h"
#include "platform/max/param_block.h"
#include "platform/max/patch_object.h"
#include "platform/max/plugin_entry.h"
#include "platform/windows/module.h"
#include "platform/windows/rollup.h"
#include "platform/windows/window.h"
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

	ObjectState second = node->EvalWorldState(1);
	ASSERT_EQ(second.obj->ClassID(), TPO_CLASS_ID);
	EXPECT_NE(second.obj, first.obj);
	EXPECT_EQ(static_cast<TPO *>(second.obj)->tpatch->getUIPatch(0).Tiles[0].LayerCount, 0);
	ip->ResetScene();
}

TEST(ConverterPlugin, PanelShowsTheModuleVersionAndTheBlockIsKept)
{
	ASSERT_NE(converterModule(), nullptr);
	Interface *ip = GetCOREInterface();
	auto *modifier = static_cast<Modifier *>(entry<LibClassDescProc>("LibClassDesc")(0)->Create(FALSE));
	ASSERT_EQ(modifier->NumRefs(), 1);
	auto *block = static_cast<IParamBlock2 *>(modifier->GetReference(0));
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(modifier->GetParamBlockByID(0), block);
	EXPECT_EQ(modifier->GetParamBlockByID(1), nullptr);
	EXPECT_EQ(modifier->SubAnim(0), block);
	EXPECT_EQ(std::string(modifier->SubAnimName(0)), "Parameters");
	EXPECT_FLOAT_EQ(block->GetFloat(0, 0), 0.1f);

	KVWIN::CRollupWindow &panel = ip->commandPanel();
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
