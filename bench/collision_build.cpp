// Building an interior retriever from collision meshes of 25,000 and 50,000 faces: rooms of 8 by 8 one-metre cells,
// each its own surface, in a building whose outline has a door in every room along its south wall.
#include "kiv/collision/build_indoor.h"
#include "kiv/collision/collision_mesh_build.h"
#include "kiv/collision/local_retriever.h"

#include <benchmark/benchmark.h>

using namespace KVCOLL;

namespace
{

constexpr int RoomCells = 8;
constexpr int Width = 125;

/// Width by height cells centred on the origin, two faces a cell, and the same faces again as exterior faces.
CCollisionMeshData building(int faces)
{
	const int height = faces / 4 / Width;
	CCollisionMeshData mesh;
	for (int y = 0; y <= height; ++y)
		for (int x = 0; x <= Width; ++x)
			mesh.Vertices.push_back({float(x - Width / 2), float(y - height / 2), 0.01f * float(x + y)});
	const auto v = [](int x, int y) { return uint32(y * (Width + 1) + x); };
	std::vector<CCollisionFaceData> interior;
	for (int y = 0; y < height; ++y)
		for (int x = 0; x < Width; ++x)
		{
			CCollisionFaceData a, b;
			a.V[0] = v(x, y), a.V[1] = v(x + 1, y), a.V[2] = v(x + 1, y + 1);
			b.V[0] = v(x, y), b.V[1] = v(x + 1, y + 1), b.V[2] = v(x, y + 1);
			a.Surface = b.Surface = x / RoomCells + (y / RoomCells) * (Width / RoomCells + 1);
			// One door a room on the south wall: the edge opposite vertex 2 of face a.
			if (y == 0 && x % RoomCells == RoomCells / 2)
				a.Visibility[2] = false;
			interior.push_back(a);
			interior.push_back(b);
		}
	mesh.Faces = interior;
	for (CCollisionFaceData face : interior)
	{
		face.Surface = -1;
		mesh.Faces.push_back(face);
	}
	return mesh;
}

void BM_BuildInteriorRetriever(benchmark::State &state)
{
	const CCollisionMeshData mesh = building(static_cast<int>(state.range(0)));
	for (auto _ : state)
	{
		state.PauseTiming();
		CCollisionMeshData input = mesh;
		CLocalRetriever retriever;
		CVector translation;
		std::string error;
		state.ResumeTiming();
		const bool built = buildInteriorRetriever(input, retriever, translation, error, true);
		benchmark::DoNotOptimize(built);
		if (!built)
			state.SkipWithError(error.c_str());
	}
	state.counters["faces"] = static_cast<double>(mesh.Faces.size());
}

} // namespace

BENCHMARK(BM_BuildInteriorRetriever)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);
