/// Patch objects in the host scene for the tile model's tests: quad patches over corner points, with straight edge
/// vectors at thirds raised by a height, so that a patch bulges upwards in its middle.
#pragma once

#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_objects.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace KVTEST
{

struct CPaintPatches
{
	std::vector<Point3> Corners;
	std::vector<std::array<int, 4>> Quads;
	/// Tile-count exponents along u and v of every patch.
	int ExpU = 1, ExpV = 1;
	/// Added to the z of every vector: the bulge of each patch.
	float Bulge = 0.f;
};

/// A terrain patch object over the patches, its record sized for them.
inline TPO *makePaintTerrain(const CPaintPatches &patches)
{
	auto *object = new TPO;
	PatchMesh &mesh = object->patch;
	mesh.setNumVerts(int(patches.Corners.size()));
	for (size_t i = 0; i < patches.Corners.size(); ++i)
		mesh.setVert(int(i), patches.Corners[i]);
	mesh.setNumVecs(int(patches.Quads.size()) * 12);
	mesh.setNumPatches(int(patches.Quads.size()));
	const Point3 up(0.f, 0.f, patches.Bulge);
	for (size_t p = 0; p < patches.Quads.size(); ++p)
	{
		const auto &q = patches.Quads[p];
		const int base = int(p) * 12;
		Point3 centre(0.f, 0.f, 0.f);
		for (int k = 0; k < 4; ++k)
			centre += patches.Corners[size_t(q[size_t(k)])] * 0.25f;
		for (int k = 0; k < 4; ++k)
		{
			const Point3 a = patches.Corners[size_t(q[size_t(k)])], b = patches.Corners[size_t(q[size_t((k + 1) & 3)])];
			mesh.setVec(base + 2 * k, a + (b - a) / 3.f + up);
			mesh.setVec(base + 2 * k + 1, b + (a - b) / 3.f + up);
			mesh.setVec(base + 8 + k, a + (centre - a) * (2.f / 3.f) + up * 1.5f);
		}
		mesh.MakeQuadPatch(int(p), q[0], base + 0, base + 1, q[1], base + 2, base + 3, q[2], base + 4, base + 5, q[3],
		                   base + 6, base + 7, base + 8, base + 9, base + 10, base + 11, 1);
	}
	EXPECT_TRUE(mesh.buildLinkages());
	object->tpatch = new KV3D::CTiledPatchMesh;
	object->tpatch->setUIPatchCount(int(patches.Quads.size()));
	object->tpatch->setUIVertexCount(int(patches.Corners.size()));
	for (size_t p = 0; p < patches.Quads.size(); ++p)
		object->tpatch->getUIPatch(int(p)).setTileSize(patches.ExpU, patches.ExpV);
	return object;
}

/// One square patch of side size at (x, y, z), its corners counter-clockwise seen from above so that it faces up.
inline CPaintPatches squarePatch(float x, float y, float z, float size, int exponent, float bulge = 0.f)
{
	CPaintPatches patches;
	patches.Corners = {{x, y, z}, {x + size, y, z}, {x + size, y + size, z}, {x, y + size, z}};
	patches.Quads = {{0, 1, 2, 3}};
	patches.ExpU = patches.ExpV = exponent;
	patches.Bulge = bulge;
	return patches;
}

/// The host scene, emptied before and after each test.
class CPaintSceneTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ip = GetCOREInterface();
		ip->ResetScene();
	}
	void TearDown() override { ip->ResetScene(); }

	/// A node of the object placed at translation.
	INode *place(TPO *object, const Point3 &translation = Point3(0.f, 0.f, 0.f))
	{
		INode *node = ip->CreateObjectNode(object);
		Matrix3 tm(1);
		tm.SetTrans(translation);
		node->SetNodeTM(0, tm);
		return node;
	}

	/// The painting context of a node of a terrain object.
	static KV3D::PaintContext contextOf(INode *node)
	{
		auto *object = static_cast<TPO *>(node->GetObjectRef());
		return {nullptr, node, nullptr, &object->patch, object->tpatch};
	}

	Interface *ip = nullptr;
};

} // namespace KVTEST
