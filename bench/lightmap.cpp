// Rows for the lightmap calculation.
//
// Shadow rays: a million hard shadow rays from a point light towards the points of a 50,000-triangle height field,
// through the shadow world, beside the same segments through Embree's occlusion query on one thread.
//
// Layout: grouping a mesh's lightmapped faces into smoothing groups and pieces, sorting the planes and packing them,
// for a sheet of 20,000 and of 40,000 faces; the pairwise procedures they replace would cost four times as much for
// twice the faces.
#include "tools/3d/plugin_max/mesh_export/light_info.h"
#include "tools/3d/plugin_max/mesh_export/lumel_plane.h"
#include "tools/3d/plugin_max/mesh_export/rt_world.h"

#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"

#include <benchmark/benchmark.h>

#ifdef KIV_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

#include <cmath>
#include <memory>
#include <random>

using namespace KV3D;
using namespace KVMISC;

namespace
{

constexpr uint32 FieldWidth = 125;
constexpr uint32 FieldHeight = 200; // 2 x 125 x 200 = 50,000 triangles
constexpr uint32 RayCount = 1000000;

// Depends on nothing but the grid indices, so the mesh and the ray targets agree on the height of
// a vertex. The last term adds a roughness of 0 to 0.2 in steps of 0.05, and the sum stays at or
// below 2.2, well under the light at 12.
float fieldHeight(uint32 x, uint32 y)
{
	return 2.f * std::sin(float(x) * 0.21f) * std::cos(float(y) * 0.17f) + float((x * 7 + y * 13) % 5) * 0.05f;
}

// Builds 126 x 201 vertices half a unit apart, a field of 62.5 by 100 units. The result comes from
// new, and the caller receives a plain pointer.
CMeshBuildData *makeHeightField()
{
	auto *mesh = new CMeshBuildData;
	for (uint32 y = 0; y <= FieldHeight; ++y)
		for (uint32 x = 0; x <= FieldWidth; ++x)
			mesh->Vertices.push_back(CVector(float(x) * 0.5f, float(y) * 0.5f, fieldHeight(x, y)));
	const auto vertex = [](uint32 x, uint32 y) { return y * (FieldWidth + 1) + x; };
	for (uint32 y = 0; y < FieldHeight; ++y)
		for (uint32 x = 0; x < FieldWidth; ++x)
		{
			// Both triangles share the diagonal from (x, y) to (x + 1, y + 1) and turn the same
			// way.
			const uint32 quads[2][3] = {{vertex(x, y), vertex(x + 1, y), vertex(x + 1, y + 1)},
			                            {vertex(x, y), vertex(x + 1, y + 1), vertex(x, y + 1)}};
			for (const auto &q : quads)
			{
				CBuildFace face;
				for (int c = 0; c < 3; ++c)
					face.Corners[c].VertexIndex = q[c];
				mesh->Faces.push_back(face);
			}
		}
	return mesh;
}

const CVector LightPosition(31.f, 50.f, 12.f);

/// The ray targets: points just above random places of the field, the same for both rows.
std::vector<CVector> rayTargets()
{
	std::mt19937 random(5);
	// The bounds are inclusive, so border vertices are drawn as well. There are 25,326 vertices
	// for a million rays, which makes a vertex come up about 39 times on average.
	std::uniform_int_distribution<uint32> px(0, FieldWidth), py(0, FieldHeight);
	std::vector<CVector> targets(RayCount);
	for (CVector &t : targets)
	{
		const uint32 x = px(random), y = py(random);
		// The small lift keeps the target off the triangles that meet at its vertex.
		t = CVector(float(x) * 0.5f, float(y) * 0.5f, fieldHeight(x, y) + 0.02f);
	}
	return targets;
}

void BM_LightmapShadowRays(benchmark::State &state)
{
	CLightInfo light;
	light.Kind = KindPoint;
	light.Position = LightPosition;
	// The farthest corner of the field is about 61 units from the light, short of where
	// attenuation starts, so distance does not darken a target and a zero result can be read as
	// shadow.
	light.AttenuationStart = 100.f;
	light.AttenuationEnd = 200.f;
	light.CastShadows = true;
	auto *base = new CMeshBaseBuildData;
	base->Materials.resize(1);
	CRTWorld world(false, false, false, nullptr, "", nullptr);
	world.buildFromCasters({light}, CVector(0, 0, 0), {makeHeightField()}, {base});
	const std::vector<CVector> targets = rayTargets();
	uint32 shadowed = 0;
	for (auto _ : state)
	{
		// Reset per pass, so the reported counter is the number for one pass over the targets and
		// can be compared between the two rows.
		shadowed = 0;
		for (const CVector &target : targets)
		{
			CRGBAFloat result;
			uint8 hits = 0;
			world.testShadow(result, target, 0, hits, false);
			shadowed += result.R == 0.f ? 1 : 0;
		}
		benchmark::DoNotOptimize(shadowed);
	}
	state.counters["shadowed"] = double(shadowed);
	state.SetItemsProcessed(state.iterations() * RayCount);
}
BENCHMARK(BM_LightmapShadowRays)->Unit(benchmark::kMillisecond);

#ifdef KIV_HAVE_EMBREE
void BM_EmbreeOccluded1(benchmark::State &state)
{
	const std::unique_ptr<CMeshBuildData> field(makeHeightField());
	// One thread, to match the plain loop over the shadow world.
	RTCDevice device = rtcNewDevice("threads=1");
	RTCScene scene = rtcNewScene(device);
	RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
	// Embree allocates this buffer and the geometry owns it; it has to be filled before the
	// geometry is committed.
	auto *vertices = static_cast<float *>(rtcSetNewGeometryBuffer(
	    geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), field->Vertices.size()));
	for (std::size_t i = 0; i < field->Vertices.size(); ++i)
	{
		vertices[3 * i] = field->Vertices[i].x;
		vertices[3 * i + 1] = field->Vertices[i].y;
		vertices[3 * i + 2] = field->Vertices[i].z;
	}
	auto *indices = static_cast<unsigned *>(rtcSetNewGeometryBuffer(
	    geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), field->Faces.size()));
	for (std::size_t f = 0; f < field->Faces.size(); ++f)
		for (int c = 0; c < 3; ++c)
			indices[3 * f + c] = field->Faces[f].Corners[c].VertexIndex;
	// The geometry is committed before the scene, whose commit builds the acceleration structure.
	// Once attached, the scene holds its own reference, so the local one can be released.
	rtcCommitGeometry(geometry);
	rtcAttachGeometry(scene, geometry);
	rtcReleaseGeometry(geometry);
	rtcCommitScene(scene);

	const std::vector<CVector> targets = rayTargets();
	uint32 shadowed = 0;
	RTCIntersectContext context;
	rtcInitIntersectContext(&context);
	for (auto _ : state)
	{
		shadowed = 0;
		for (const CVector &target : targets)
		{
			// The same segment as the shadow world's: from the light, stopping short of the target.
			const CVector e = target - LightPosition;
			// Cannot be zero, since targets lie more than 9 units below the light. The unit
			// direction makes tnear and tfar plain distances.
			const float length = e.norm();
			const CVector d = e / length;
			// A fresh zeroed ray is needed per query, because the occlusion call overwrites tfar.
			RTCRay ray{};
			ray.org_x = LightPosition.x;
			ray.org_y = LightPosition.y;
			ray.org_z = LightPosition.z;
			ray.dir_x = d.x;
			ray.dir_y = d.y;
			ray.dir_z = d.z;
			ray.tnear = 0.f;
			// For a length of 40 the ray ends at 39.97, so the surface just under the target is
			// not taken for an occluder.
			ray.tfar = length - (0.0005f * length + 0.01f);
			ray.mask = 0xFFFFFFFF;
			rtcOccluded1(scene, &context, &ray);
			// Embree sets tfar to minus infinity on a hit and leaves it alone otherwise.
			shadowed += ray.tfar < 0.f ? 1 : 0;
		}
		benchmark::DoNotOptimize(shadowed);
	}
	state.counters["shadowed"] = double(shadowed);
	state.SetItemsProcessed(state.iterations() * RayCount);
	rtcReleaseScene(scene);
	rtcReleaseDevice(device);
}
BENCHMARK(BM_EmbreeOccluded1)->Unit(benchmark::kMillisecond);
#endif

/// A sheet of quads whose lightmap coordinates fold every few quads, with a crease every few rows: many smoothing
/// groups and many pieces, as a detailed scene gives them.
std::vector<CBuildFace> makeSheet(uint32 faceCount)
{
	// Rounded down to a whole square: 20,000 faces give a side of 100, while 40,000 give 141 and
	// thus 39,762 faces.
	const uint32 side = uint32(std::sqrt(double(faceCount) / 2.0));
	std::vector<CBuildFace> faces;
	const auto vertex = [side](uint32 x, uint32 y) { return y * (side + 1) + x; };
	for (uint32 y = 0; y < side; ++y)
		for (uint32 x = 0; x < side; ++x)
		{
			// Reduces to x + y being a multiple of 7, so the folds run in diagonals. A folded quad
			// spans U from x back to x - 0.6, mirrored over its left neighbour and parted from its
			// right one.
			const bool folded = (x * 31 + y * 17) % 7 == 0;
			// Rows 11, 23 and so on have another normal, so the corners they share with adjacent
			// rows disagree and form the crease.
			const CVector normal = (y % 12 == 11) ? CVector(0, 1, 0) : CVector(0, 0, 1);
			const float u0 = float(x), v0 = float(y), du = folded ? -0.6f : 1.f;
			const uint32 corners[2][3] = {{vertex(x, y), vertex(x + 1, y), vertex(x + 1, y + 1)},
			                              {vertex(x, y), vertex(x + 1, y + 1), vertex(x, y + 1)}};
			const float uvs[2][3][2] = {{{u0, v0}, {u0 + du, v0}, {u0 + du, v0 + 1}},
			                            {{u0, v0}, {u0 + du, v0 + 1}, {u0, v0 + 1}}};
			for (int t = 0; t < 2; ++t)
			{
				CBuildFace face;
				for (int c = 0; c < 3; ++c)
				{
					face.Corners[c].VertexIndex = corners[t][c];
					face.Corners[c].Normal = normal;
					face.Corners[c].TexCoords[1].U = uvs[t][c][0] * 0.5f;
					face.Corners[c].TexCoords[1].V = uvs[t][c][1] * 0.5f;
				}
				// Blocks of 16 x 16 quads cycle through three materials, so the faces do not
				// arrive in material order.
				face.MaterialId = sint32((x / 16 + y / 16) % 3);
				faces.push_back(face);
			}
		}
	return faces;
}

void BM_LightmapLayout(benchmark::State &state)
{
	const std::vector<CBuildFace> source = makeSheet(uint32(state.range(0)));
	std::size_t planeCount = 0;
	for (auto _ : state)
	{
		// The list points into faces, which therefore must not grow after this. Both are rebuilt
		// untimed so that a pass starts from the unsorted sheet.
		state.PauseTiming();
		std::vector<CBuildFace> faces = source;
		TFaceList list;
		for (CBuildFace &f : faces)
			list.push_back(&f);
		state.ResumeTiming();

		sortFacesByMaterial(list);
		std::vector<std::unique_ptr<CLumelPlane>> planes;
		// The result holds sizes of consecutive runs in the list, not faces. Groups of 5 and 3
		// start at 0 and 5; if the first splits into pieces of 2 and 3, its planes start at 0 and
		// 2.
		const std::vector<uint32> groups = splitSmoothingGroups(list.data(), uint32(list.size()));
		uint32 start = 0;
		for (const uint32 groupSize : groups)
		{
			const std::vector<uint32> pieces = splitPieces(list.data() + start, groupSize);
			uint32 pieceStart = start;
			for (const uint32 size : pieces)
			{
				planes.push_back(std::make_unique<CLumelPlane>());
				planes.back()->createFromFaces(list.data() + pieceStart, size);
				pieceStart += size;
			}
			start += groupSize;
		}
		// Plain pointers for sorting; planes keeps the ownership and must outlive them.
		std::vector<CLumelPlane *> order;
		for (auto &plane : planes)
			order.push_back(plane.get());
		sortPlanesBySize(order);
		CLumelPlane lightmap;
		for (CLumelPlane *plane : order)
			placeInLightmap(lightmap, *plane);
		// Copied out because planes is destroyed at the end of the pass.
		planeCount = planes.size();
		benchmark::DoNotOptimize(lightmap.Mask.data());
	}
	state.counters["planes"] = double(planeCount);
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LightmapLayout)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace
