// Rows for the mesh geometry build and the triangle order, each beside meshoptimizer's vertex remap and vertex-cache
// order of the same grid where that library is installed. The grids have normals and one UV set, 200,000 and
// 400,000 triangles, plain and skinned on 40 bones.
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/mesh_geom.h"
#include "kiv/3d/mesh/primitive_block.h"
#include "kiv/3d/mesh/triangle_order.h"

#include <benchmark/benchmark.h>

#if KIV_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

#include <vector>

using namespace KV3D;

namespace
{

constexpr uint32 GridWidth = 400;

/// 2 x width x height triangles, corners carrying a normal and a UV.
CMeshBuildData grid(uint32 height, bool skinned)
{
	const uint32 w = GridWidth;
	CMeshBuildData build;
	build.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag | CVertexBuffer::TexCoord0Flag;
	if (skinned)
		build.FormatFlags |= CVertexBuffer::PaletteSkinFlag;
	for (uint32 y = 0; y <= height; ++y)
		for (uint32 x = 0; x <= w; ++x)
		{
			build.Vertices.emplace_back(float(x), float(y), 0.f);
			if (skinned)
			{
				// Bands of bones across the grid, four per vertex, as a limb's skin has.
				CVertexSkinWeight sw;
				// Integer division maps x from 0 to 400 onto bands 0 to 39: x = 400 gives 16000 /
				// 401 = 39. Dividing by w instead would yield 40 at the last column.
				const uint32 band = (x * 40) / (w + 1);
				for (uint32 k = 0; k < 4; ++k)
					sw.MatrixId[k] = (band + k) % 40;
				sw.Weights[0] = 0.4f;
				sw.Weights[1] = 0.3f;
				sw.Weights[2] = 0.2f;
				sw.Weights[3] = 0.1f;
				build.VertexWeights.push_back(sw);
			}
		}
	// As many names as there are values of MatrixId. The plain grid gets them too, but without
	// weights or the skin flag.
	for (uint32 b = 0; b < 40; ++b)
		build.BonesNames.push_back("bone" + std::to_string(b));
	// Corners at the same grid point come out identical in index, normal and UV, whichever face
	// asks. A weld can therefore reduce them to one vertex per grid point.
	const auto corner = [&](uint32 x, uint32 y)
	{
		CBuildCorner c;
		c.VertexIndex = y * (w + 1) + x;
		c.Normal = CVector::K;
		c.TexCoords[0] = {float(x) / float(w), float(y) / float(height), 0.f};
		return c;
	};
	for (uint32 y = 0; y < height; ++y)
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

uint32 heightFor(const benchmark::State &state)
{
	// 200,000 triangles give 250 rows and 400,000 give 500. Arguments should be multiples of 800,
	// or the division drops the remainder and the items reported no longer match the triangles
	// built.
	return uint32(state.range(0)) / (2 * GridWidth);
}

void MeshGeomBuild(benchmark::State &state)
{
	CMeshBuildData build = grid(heightFor(state), state.range(1) != 0);
	for (auto _ : state)
	{
		// A new geometry per iteration, so its construction and destruction are part of the time.
		// The input grid is made once, outside the loop.
		CMeshGeom geom;
		geom.build(build, 1);
		benchmark::DoNotOptimize(geom.getVertexBuffer().getNumVertices());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MeshGeomBuild)
    ->Args({200000, 0})
    ->Args({400000, 0})
    ->Args({200000, 1})
    ->Args({400000, 1})
    ->Unit(benchmark::kMillisecond);

/// The grid's triangles as the build leaves them before ordering: row by row.
CRenderPrimitiveBlock gridTriangles(uint32 height)
{
	CRenderPrimitiveBlock block;
	const uint32 w = GridWidth;
	block.reserveTriangles(2 * w * height);
	for (uint32 y = 0; y < height; ++y)
		for (uint32 x = 0; x < w; ++x)
		{
			// The first cell has a = 0, b = 1, c = 401 and d = 402, giving triangles 0, 1, 402 and
			// 0, 402, 401: the same diagonal and winding as in grid().
			const uint32 a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
			block.addTriangle(a, b, d);
			block.addTriangle(a, d, c);
		}
	return block;
}

void OptimizeTriangleOrder(benchmark::State &state)
{
	// Kept const and separate from dst, so that an iteration orders the row-by-row triangles again
	// instead of an already ordered result.
	const CRenderPrimitiveBlock src = gridTriangles(heightFor(state));
	CRenderPrimitiveBlock dst;
	for (auto _ : state)
	{
		optimizeTriangleOrder(src, dst, CMeshGeom::TriangleCacheSize);
		benchmark::DoNotOptimize(dst.getTriangleData());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(OptimizeTriangleOrder)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

#if KIV_HAVE_MESHOPTIMIZER

/// The corners as one unindexed stream of position, normal and UV, which is what the weld starts from.
struct CCornerVertex
{
	// The remap compares vertices byte by byte. Eight floats leave no padding, whose stray
	// contents could make equal vertices differ.
	float Position[3];
	float Normal[3];
	float UV[2];
};

std::vector<CCornerVertex> cornerStream(const CMeshBuildData &build)
{
	std::vector<CCornerVertex> corners;
	// Three corners per face, so 200,000 triangles become 600,000 entries.
	corners.reserve(build.Faces.size() * 3);
	for (const CBuildFace &f : build.Faces)
		for (const CBuildCorner &c : f.Corners)
		{
			const CVector &p = build.Vertices[c.VertexIndex];
			corners.push_back(
			    {{p.x, p.y, p.z}, {c.Normal.x, c.Normal.y, c.Normal.z}, {c.TexCoords[0].U, c.TexCoords[0].V}});
		}
	return corners;
}

void MeshoptRemapAndVertexCache(benchmark::State &state)
{
	// Uses the plain grid; skin weights have no place in CCornerVertex.
	const std::vector<CCornerVertex> corners = cornerStream(grid(heightFor(state), false));
	std::vector<unsigned int> remap(corners.size()), indices(corners.size()), ordered(corners.size());
	for (auto _ : state)
	{
		// A null index buffer means the corners are unindexed. The return value is the number of
		// distinct vertices, 401 x 251 = 100,651 for 250 rows.
		const size_t vertices = meshopt_generateVertexRemap(remap.data(), nullptr, corners.size(), corners.data(),
		                                                    corners.size(), sizeof(CCornerVertex));
		// Null again stands for the sequence 0, 1, 2 and so on, so this writes the welded index of
		// each corner, which the ordering then takes as input.
		meshopt_remapIndexBuffer(indices.data(), nullptr, corners.size(), remap.data());
		meshopt_optimizeVertexCache(ordered.data(), indices.data(), indices.size(), vertices);
		benchmark::DoNotOptimize(ordered.data());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MeshoptRemapAndVertexCache)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

void MeshoptVertexCache(benchmark::State &state)
{
	const CRenderPrimitiveBlock src = gridTriangles(heightFor(state));
	// Copies three indices per triangle into the type meshoptimizer is called with, before timing
	// starts. This row thus measures ordering alone, without the weld.
	const std::vector<unsigned int> indices(src.getTriangleData(), src.getTriangleData() + 3 * src.getNumTriangles());
	std::vector<unsigned int> ordered(indices.size());
	// Worked out from the grid, as no remap supplies it here. It must exceed the largest index,
	// which the far corner of the grid reaches at exactly one less.
	const size_t vertices = size_t(GridWidth + 1) * (heightFor(state) + 1);
	for (auto _ : state)
	{
		meshopt_optimizeVertexCache(ordered.data(), indices.data(), indices.size(), vertices);
		benchmark::DoNotOptimize(ordered.data());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MeshoptVertexCache)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

#endif

} // namespace
