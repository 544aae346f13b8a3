// Collision meshes put together for the tests: floors of unit cells, doors and exterior copies.
#pragma once

#include "kiv/collision/collision_mesh_build.h"

#include <functional>

namespace KVTEST
{

/// Leaves a cell out of a grid mesh.
constexpr KVMISC::sint32 NoCell = -1000;

/// A floor of unit cells over [0, w] x [0, h] at the given height, two counter-clockwise triangles per cell (seen from
/// above), over shared vertices: vertex (x, y) is y * (w + 1) + x. surfaceAt gives a cell's surface value, or NoCell.
inline KVCOLL::CCollisionMeshData gridMesh(int w, int h, const std::function<KVMISC::sint32(int, int)> &surfaceAt,
                                           const std::function<float(float, float)> &height = nullptr)
{
	KVCOLL::CCollisionMeshData mesh;
	for (int y = 0; y <= h; ++y)
		for (int x = 0; x <= w; ++x)
			mesh.Vertices.push_back({float(x), float(y), height ? height(float(x), float(y)) : 0.f});
	const auto v = [w](int x, int y) { return KVMISC::uint32(y * (w + 1) + x); };
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x)
		{
			const KVMISC::sint32 surface = surfaceAt(x, y);
			if (surface == NoCell)
				continue;
			KVCOLL::CCollisionFaceData a, b;
			a.V[0] = v(x, y), a.V[1] = v(x + 1, y), a.V[2] = v(x + 1, y + 1);
			b.V[0] = v(x, y), b.V[1] = v(x + 1, y + 1), b.V[2] = v(x, y + 1);
			a.Surface = b.Surface = surface;
			a.Material = b.Material = surface + 5;
			mesh.Faces.push_back(a);
			mesh.Faces.push_back(b);
		}
	return mesh;
}

/// Makes the edge between two vertices invisible in every face that has it.
inline void hideEdge(KVCOLL::CCollisionMeshData &mesh, KVMISC::uint32 a, KVMISC::uint32 b)
{
	for (auto &face : mesh.Faces)
		for (int j = 0; j < 3; ++j)
		{
			const KVMISC::uint32 p = face.V[(j + 1) % 3], q = face.V[(j + 2) % 3];
			if ((p == a && q == b) || (p == b && q == a))
				face.Visibility[j] = false;
		}
}

/// Appends a copy of every face as an exterior face (surface -1) over the same vertices.
inline void addExteriorCopy(KVCOLL::CCollisionMeshData &mesh)
{
	const size_t n = mesh.Faces.size();
	for (size_t i = 0; i < n; ++i)
	{
		KVCOLL::CCollisionFaceData copy = mesh.Faces[i];
		copy.Surface = -1;
		mesh.Faces.push_back(copy);
	}
}

/// A 6 m square room: a floor (surface 0) around a 2 m island (surface 1) at [2, 4] squared, with a door from
/// (2, 0) to (3, 0), and its exterior faces over the same outline.
inline KVCOLL::CCollisionMeshData roomWithIslandAndDoor()
{
	auto mesh = gridMesh(6, 6, [](int x, int y) { return x >= 2 && x < 4 && y >= 2 && y < 4 ? 1 : 0; });
	hideEdge(mesh, 2, 3);
	addExteriorCopy(mesh);
	return mesh;
}

} // namespace KVTEST
