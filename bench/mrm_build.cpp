// Rows for the progressive mesh builder: 11 LODs down to a twentieth of a height field of 50,000 and 100,000
// triangles with normals and one UV set, beside the same chain of face targets through meshoptimizer's simplifier
// where that library is installed, each level reduced from the one before.
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/mesh/mrm_builder.h"

#include <benchmark/benchmark.h>

#if KIV_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

using namespace KV3D;

namespace
{

constexpr uint32 FieldWidth = 125;

float heightAt(uint32 x, uint32 y)
{
	return 3.f * std::sin(float(x) * 0.11f) * std::cos(float(y) * 0.07f) + std::sin(float(x + 2 * y) * 0.31f);
}

/// 2 x width x height triangles over rolling hills, with the hills' normals and a UV from the position.
CMeshBuildData heightField(uint32 triangles)
{
	const uint32 w = FieldWidth, h = triangles / (2 * FieldWidth);
	CMeshBuildData build;
	build.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag;
	for (uint32 y = 0; y <= h; ++y)
		for (uint32 x = 0; x <= w; ++x)
			build.Vertices.emplace_back(float(x), float(y), heightAt(x, y));
	const auto corner = [&](uint32 x, uint32 y)
	{
		CBuildCorner c;
		c.VertexIndex = y * (w + 1) + x;
		const float dx = heightAt(x + 1, y) - heightAt(x > 0 ? x - 1 : 0, y);
		const float dy = heightAt(x, y + 1) - heightAt(x, y > 0 ? y - 1 : 0);
		c.Normal = CVector(-dx, -dy, 2.f).normalized();
		c.TexCoords[0] = {float(x) / float(w), float(y) / float(h), 0.f};
		return c;
	};
	for (uint32 y = 0; y < h; ++y)
		for (uint32 x = 0; x < w; ++x)
		{
			CBuildFace a, b;
			a.Corners[0] = corner(x, y);
			a.Corners[1] = corner(x + 1, y);
			a.Corners[2] = corner(x + 1, y + 1);
			b.Corners[0] = corner(x, y);
			b.Corners[1] = corner(x + 1, y + 1);
			b.Corners[2] = corner(x, y + 1);
			build.Faces.push_back(a);
			build.Faces.push_back(b);
		}
	return build;
}

void MRMBuild(benchmark::State &state)
{
	const CMeshBuildData build = heightField(uint32(state.range(0)));
	const CMeshMRMParams params;
	for (auto _ : state)
	{
		CMeshMRMBuildResult result;
		CMRMGenerator().generate(build, {}, params, result, 1);
		benchmark::DoNotOptimize(result.VBuffer.getNumVertices());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MRMBuild)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

#if KIV_HAVE_MESHOPTIMIZER

void MeshoptSimplifyChain(benchmark::State &state)
{
	const CMeshBuildData build = heightField(uint32(state.range(0)));
	std::vector<unsigned int> base;
	for (const CBuildFace &f : build.Faces)
		for (const CBuildCorner &c : f.Corners)
			base.push_back(c.VertexIndex);
	const CMeshMRMParams params;
	const size_t nBase = build.Faces.size();
	const size_t nLimit = std::max<size_t>(4, nBase / params.Divisor);
	for (auto _ : state)
	{
		std::vector<unsigned int> src = base, dst(base.size());
		for (uint32 i = params.NumLods - 1; i >= 1; --i)
		{
			const size_t target = std::max<size_t>(4, nLimit + (i - 1) * (nBase - nLimit) / (params.NumLods - 1));
			const size_t n = meshopt_simplify(dst.data(), src.data(), src.size(), &build.Vertices[0].x,
			                                  build.Vertices.size(), sizeof(CVector), 3 * target, FLT_MAX, 0, nullptr);
			src.assign(dst.begin(), dst.begin() + n);
		}
		benchmark::DoNotOptimize(src.data());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MeshoptSimplifyChain)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

#endif

} // namespace
