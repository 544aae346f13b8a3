// Worlds put together for the tests: interiors built from collision meshes, placed where their meshes lie.
#pragma once

#include "kiv/collision/build_indoor.h"
#include "kiv/collision/collision_mesh_build.h"
#include "kiv/collision/global_retriever.h"
#include "kiv/collision/local_retriever.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace KVTEST
{

/// A bank of interiors and a world that places each at minus the translation of its build, unturned, so that world
/// coordinates are those of the meshes as given.
struct CTestWorld
{
	std::vector<KVCOLL::CLocalRetriever> Bank;
	std::vector<KVMISC::CVector> Origins;
	std::unique_ptr<KVCOLL::CGlobalRetriever> World;

	/// Builds an interior; answers its bank index.
	KVMISC::sint32 add(KVCOLL::CCollisionMeshData mesh, const std::string &name = "")
	{
		KVCOLL::CLocalRetriever &retriever = Bank.emplace_back();
		KVMISC::CVector translation;
		std::string error;
		EXPECT_TRUE(KVCOLL::buildInteriorRetriever(mesh, retriever, translation, error, true)) << error;
		retriever.setIdentifier(name);
		Origins.push_back(-translation);
		return static_cast<KVMISC::sint32>(Bank.size() - 1);
	}

	/// Places every interior of the bank once, in bank order, then files and links them.
	KVCOLL::CGlobalRetriever &place()
	{
		World = std::make_unique<KVCOLL::CGlobalRetriever>();
		World->setRetrieverBank(&Bank);
		for (size_t i = 0; i < Bank.size(); ++i)
			World->placeInstance(static_cast<KVMISC::sint32>(i), 0, Origins[i]);
		World->initInstanceGrid();
		World->linkAll();
		return *World;
	}
};

/// A plain room of w by h metres over [x0, x0 + w] x [y0, y0 + h], with its exterior copy and door edges given as
/// vertex pairs of the grid (vertex (x, y) is y * (w + 1) + x before the shift).
inline KVCOLL::CCollisionMeshData shiftedRoom(int w, int h, float x0, float y0,
                                              const std::vector<std::pair<int, int>> &doors)
{
	auto mesh = gridMesh(w, h, [](int, int) { return 0; });
	for (const auto &[a, b] : doors)
		hideEdge(mesh, static_cast<KVMISC::uint32>(a), static_cast<KVMISC::uint32>(b));
	addExteriorCopy(mesh);
	for (auto &v : mesh.Vertices)
		v.x += x0, v.y += y0;
	return mesh;
}

} // namespace KVTEST
