// Locating positions and sweeping cylinders in worlds of 10 and 100 rooms, the second ten times as large at the same
// density: each room is its own interior instance of 6 by 6 one-metre cells, 40 metres from the next, like the
// houses of a village, in rows of 5 and of 10. A query should cost about the same in both, and count no allocation.
#include "bench/allocation_count.h"
#include "kiv/collision/build_indoor.h"
#include "kiv/collision/collision_mesh_build.h"
#include "kiv/collision/global_retriever.h"
#include "kiv/collision/local_retriever.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

using namespace KVCOLL;

namespace
{

constexpr int RoomCells = 6;
constexpr float RoomStep = 40.f;

// Gives 7 x 7 vertices and 72 interior faces, followed by the same 72 faces as exterior ones with
// Surface set to -1.
CCollisionMeshData room()
{
	CCollisionMeshData mesh;
	for (int y = 0; y <= RoomCells; ++y)
		for (int x = 0; x <= RoomCells; ++x)
			mesh.Vertices.push_back({float(x), float(y), 0.f});
	// Rows hold one vertex more than cells, so v(0, 1) is 7, not 6.
	const auto v = [](int x, int y) { return uint32(y * (RoomCells + 1) + x); };
	for (int y = 0; y < RoomCells; ++y)
		for (int x = 0; x < RoomCells; ++x)
		{
			CCollisionFaceData a, b;
			a.V[0] = v(x, y), a.V[1] = v(x + 1, y), a.V[2] = v(x + 1, y + 1);
			b.V[0] = v(x, y), b.V[1] = v(x + 1, y + 1), b.V[2] = v(x, y + 1);
			// The middle 2 x 2 cells form surface 1 with 8 faces, inside surface 0 with the other
			// 64, so a room has an inner border to cross.
			a.Surface = b.Surface = x >= 2 && x < 4 && y >= 2 && y < 4 ? 1 : 0;
			mesh.Faces.push_back(a);
			mesh.Faces.push_back(b);
		}
	// The count is taken before the loop appends to the same vector; testing against the growing
	// size would never end.
	const size_t n = mesh.Faces.size();
	for (size_t i = 0; i < n; ++i)
	{
		CCollisionFaceData face = mesh.Faces[i];
		face.Surface = -1;
		mesh.Faces.push_back(face);
	}
	return mesh;
}

struct CRooms
{
	explicit CRooms(int count) : RoomsPerRow(count < 100 ? 5 : 10)
	{
		CCollisionMeshData mesh = room();
		CVector translation;
		std::string error;
		buildInteriorRetriever(mesh, Bank.emplace_back(), translation, error, true);
		World = std::make_unique<CGlobalRetriever>(&Bank);
		// Room 7 of 10 falls in column 2, row 1, at (80, 40). Taking off the translation returned
		// by the build puts the room's low corner there, which randomPoint counts on.
		for (int i = 0; i < count; ++i)
			World->placeInstance(
			    0, 0, CVector(float(i % RoomsPerRow) * RoomStep, float(i / RoomsPerRow) * RoomStep, 0) - translation);
		World->initInstanceGrid();
		World->linkAll();
		// Rounded up: 10 rooms give 2 rows of 5, 100 give 10 rows of 10.
		Rows = (count + RoomsPerRow - 1) / RoomsPerRow;
	}

	/// A point inside some room, away from its walls.
	CVector randomPoint(std::mt19937 &random) const
	{
		// Column and row are drawn independently, so the rows must be full. With 12 rooms there
		// would be 15 places, and some points would fall where no room stands.
		std::uniform_int_distribution<int> column(0, RoomsPerRow - 1), row(0, Rows - 1);
		std::uniform_real_distribution<float> inside(0.3f, RoomCells - 0.3f);
		return {float(column(random)) * RoomStep + inside(random), float(row(random)) * RoomStep + inside(random), 0.f};
	}

	int RoomsPerRow;
	// Declared before World, which is given its address, so that World is destroyed first.
	std::vector<CLocalRetriever> Bank;
	std::unique_ptr<CGlobalRetriever> World;
	int Rows = 1;
};

void BM_LocatePosition(benchmark::State &state)
{
	CRooms rooms(static_cast<int>(state.range(0)));
	std::mt19937 random(1);
	std::vector<CVector> points(1024);
	for (CVector &p : points)
		p = rooms.randomPoint(random);
	// An untimed pass over the same points, so that storage grown on first use stays out of the
	// allocation count.
	for (const CVector &p : points)
		rooms.World->locatePosition(p);
	size_t i = 0;
	const auto before = benchAllocationCount();
	for (auto _ : state)
		benchmark::DoNotOptimize(rooms.World->locatePosition(points[i++ & 1023]));
	// i is the number of queries made; the test keeps the division valid if the loop did not run.
	state.counters["allocations_per_query"] = double(benchAllocationCount() - before) / double(i ? i : 1);
}

void BM_SweepCylinder(benchmark::State &state)
{
	CRooms rooms(static_cast<int>(state.range(0)));
	std::mt19937 random(2);
	// A move is at most about 2.8 metres long, enough to leave a 6 metre room but not to cross the
	// 34 metre gap to the next.
	std::uniform_real_distribution<float> step(-2.f, 2.f);
	std::vector<std::pair<CGlobalPosition, CVector>> moves(1024);
	for (auto &[start, delta] : moves)
		start = rooms.World->locatePosition(rooms.randomPoint(random)), delta = CVector(step(random), step(random), 0);
	// Runs the same moves once with the workspace that the timed loop uses, for the same reason as
	// the pass in BM_LocatePosition.
	for (const auto &[start, delta] : moves)
		rooms.World->testMovingCylinder(start, delta, 0.3f, rooms.World->getWorkspace());
	size_t i = 0;
	const auto before = benchAllocationCount();
	for (auto _ : state)
	{
		// The mask wraps the index because there are 1024 moves, a power of two: 1024 & 1023 is 0.
		const auto &[start, delta] = moves[i++ & 1023];
		benchmark::DoNotOptimize(rooms.World->testMovingCylinder(start, delta, 0.3f, rooms.World->getWorkspace()));
	}
	state.counters["allocations_per_query"] = double(benchAllocationCount() - before) / double(i ? i : 1);
}

} // namespace

BENCHMARK(BM_LocatePosition)->Arg(10)->Arg(100);
BENCHMARK(BM_SweepCylinder)->Arg(10)->Arg(100);
