// A scene of terrain patch objects under the painter modifier, for the tests of the modifier, its local data and the
// paint run.
#pragma once

#include "platform/max/class_desc.h"
#include "platform/max/custom_controls.h"
#include "platform/max/hold.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/modifier.h"
#include "platform/max/patch_mesh.h"
#include "platform/windows/controls.h"
#include "platform/windows/scripted_user.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_data.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_modifier.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace KVTEST
{

using namespace KV3D;

/// The bytes of a text of hexadecimal pairs, spaces between them skipped: "0220 07000000 01".
inline std::vector<uint8> hex(const std::string &text)
{
	std::vector<uint8> bytes;
	for (size_t i = 0; i + 1 < text.size();)
	{
		if (text[i] == ' ')
		{
			++i;
			continue;
		}
		bytes.push_back(uint8(std::stoi(text.substr(i, 2), nullptr, 16)));
		i += 2;
	}
	return bytes;
}

/// Depends on one target and writes down what it hears.
class ChangeListener : public ReferenceMaker
{
public:
	struct Heard
	{
		Interval when;
		PartID parts;
		RefMessage message;
		bool operator==(const Heard &) const = default;
	};

	explicit ChangeListener(ReferenceTarget *target) { ReplaceReference(0, target, FALSE); }
	~ChangeListener() override { DeleteAllRefsFromMe(); }
	int NumRefs() override { return 1; }
	RefResult NotifyRefChanged(Interval when, RefTargetHandle, PartID &parts, RefMessage message) override
	{
		heard.push_back({when, parts, message});
		return REF_SUCCEED;
	}

	std::vector<Heard> heard;
};

/// A row of count flat quad patches of size 10 along x at height z, each with 2^exponent tiles a side, every tile
/// empty.
inline TPO *makePaintTerrain(int count, float z = 0.f, int exponent = 2)
{
	auto *object = new TPO;
	PatchMesh &mesh = object->patch;
	mesh.setNumVerts(2 * (count + 1));
	for (int i = 0; i <= count; ++i)
	{
		mesh.setVert(2 * i, Point3(10.f * float(i), 0.f, z));
		mesh.setVert(2 * i + 1, Point3(10.f * float(i), 10.f, z));
	}
	mesh.setNumVecs(count * 12);
	mesh.setNumPatches(count);
	for (int p = 0; p < count; ++p)
	{
		// Counter-clockwise seen from above, so that the patch faces +z.
		const std::array<int, 4> q = {2 * p, 2 * p + 2, 2 * p + 3, 2 * p + 1};
		const int base = p * 12;
		for (int k = 0; k < 4; ++k)
		{
			const Point3 a = mesh.verts[q[size_t(k)]].p, b = mesh.verts[q[size_t((k + 1) & 3)]].p;
			mesh.setVec(base + 2 * k, a + (b - a) / 3.f);
			mesh.setVec(base + 2 * k + 1, b + (a - b) / 3.f);
			mesh.setVec(base + 8 + k, a);
		}
		mesh.MakeQuadPatch(p, q[0], base + 0, base + 1, q[1], base + 2, base + 3, q[2], base + 4, base + 5, q[3],
		                   base + 6, base + 7, base + 8, base + 9, base + 10, base + 11, 1);
	}
	EXPECT_TRUE(mesh.buildLinkages());
	object->tpatch = new CTiledPatchMesh;
	object->tpatch->setUIPatchCount(count);
	object->tpatch->setUIVertexCount(mesh.getNumVerts());
	for (int p = 0; p < count; ++p)
		object->tpatch->getUIPatch(p).setTileSize(exponent, exponent);
	return object;
}

/// A descriptor of one layer.
inline CPatchTileDesc tileOf(uint16 tile, uint8 rotation = 0)
{
	CPatchTileDesc desc;
	desc.LayerCount = 1;
	desc.Layers[0].Tile = tile;
	desc.Layers[0].Rotate = rotation;
	return desc;
}

/// The host with an empty scene and no hold, where the painter's class is known; the scene and the panel are
/// emptied again after each test.
class PaintScene : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ip = static_cast<IObjParam *>(GetCOREInterface());
		ip->ResetScene();
		theHold.ClearAll();
		ClassDirectory::instance().AddClass(getPaintPatchDesc());
		ClassDirectory::instance().AddClass(GetTPODesc());
		KVWIN::CScriptedUser::instance().reset();
		// What the module's entry does when the host loads it.
		InitCustomControls(painterInstance());
		InitCommonControls();
	}
	void TearDown() override
	{
		ip->editModifier(nullptr);
		ip->ResetScene();
		theHold.ClearAll();
		KVWIN::CScriptedUser::instance().reset();
	}

	/// A node of the terrain under a new painter modifier.
	INode *paintedNode(TPO *object, PaintPatchMod *&mod)
	{
		INode *node = ip->CreateObjectNode(object);
		mod = new PaintPatchMod;
		AddModifierToNode(node, mod);
		return node;
	}

	static TPO *evaluated(INode *node, TimeValue t = 0)
	{
		Object *object = node->EvalWorldState(t).obj;
		EXPECT_NE(object, nullptr);
		EXPECT_EQ(object->ClassID(), TPO_CLASS_ID);
		return static_cast<TPO *>(object);
	}

	static PaintPatchData *dataOf(INode *node, int stackIndex = 0)
	{
		auto *derived = static_cast<IDerivedObject *>(node->GetObjectRef());
		return static_cast<PaintPatchData *>(derived->GetModContext(stackIndex)->localData);
	}

	IObjParam *ip = nullptr;
};

} // namespace KVTEST
