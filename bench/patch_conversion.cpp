// Rows for the patch converter: a host grid of 20 by 20 and 40 by 40 patches becomes a terrain patch object, whose
// zone is built and written to a file. Four times the patches should cost at most five times the time.
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/zone_symmetrisation.h"
#include "kiv/misc/file_stream.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/patch_grid.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace
{

void BM_ConvertAndExportPatches(benchmark::State &state)
{
	Interface *ip = GetCOREInterface();
	ip->ResetScene();
	const int side = int(state.range(0));
	auto *grid = new PatchObject;
	BuildPatchGrid(grid->patch, 10.f * float(side), 10.f * float(side), side, side);
	INode *node = ip->CreateObjectNode(grid);
	const std::string path = (std::filesystem::temp_directory_path() / "kivbench_patches.zone").string();
	for (auto _ : state)
	{
		TPO converted(*grid);
		converted.tpatch->validateBindings(converted.patch, 0);
		KV3D::CTerrainZone zone;
		KV3D::CZoneSymmetrisation symmetry;
		const bool built = converted.tpatch->makeZone(node, converted.patch, zone, symmetry, 1, 160.f, 1.f);
		KVMISC::COFile file;
		if (!file.open(path))
		{
			state.SkipWithError("the zone file cannot be written");
			break;
		}
		zone.serialize(file);
		file.close();
		benchmark::DoNotOptimize(built);
	}
	state.SetItemsProcessed(state.iterations() * side * side);
	std::filesystem::remove(path);
	ip->ResetScene();
}
BENCHMARK(BM_ConvertAndExportPatches)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

} // namespace
