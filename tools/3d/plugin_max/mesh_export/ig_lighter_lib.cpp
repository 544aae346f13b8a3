/*
 * Prepares the input of the instance lighter and runs it on one instance group. Shadow casters
 * become world-space triangles, and each indoor surface of the matching retrievers becomes a
 * regular grid of cells whose points are snapped to the ground. The triangles and the grids are
 * then passed to the lighter in a single call. The grids live in one build record that the
 * sampling fills, the lighter receives and the optional debug mesh reads, so these steps must keep
 * that order.
 */
#include "ig_lighter_lib.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/collision/global_retriever.h"
#include "kiv/collision/local_retriever.h"
#include "kiv/collision/retriever_instance.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/path.h"
#include "kiv/misc/smart_ptr.h"

#include <array>
#include <cmath>
#include <map>
#include <memory>

namespace KV3D
{

using KVCOLL::CGlobalRetriever;
using KVCOLL::CLocalRetriever;
using KVCOLL::CLocalSpot;
using KVCOLL::CRetrieverInstance;
using TBuild = CInstanceLighter::CIGSurfaceLightBuild;

namespace
{

/// The debug shape floats this far above the surface.
constexpr float DebugShapeLift = 0.1f;

// Appends the triangles of every instance that casts shadows and whose shape can be had. A shape
// file that cannot be opened costs a warning and that instance's shadow, not the whole run.
void gatherObstacles(CInstanceLighter &lighter, const CInstanceGroup &igIn, const CInstanceLighter::CLightDesc &desc,
                     std::vector<CShadowTriangle> &obstacles)
{
	// A shape used by several instances is read once; these die with the map.
	std::map<std::string, CCountedPtr<IShape>> loaded;
	const uint32 count = igIn.getNumInstance();
	for (uint32 i = 0; i < count; ++i)
	{
		lighter.progress("Loading Shapes obstacles", float(i) / float(count));
		const CInstance &inst = igIn.getInstance(i);
		if (inst.CastsNoShadow)
			continue;
		std::string name = inst.ShapeName;
		IShape *shape = nullptr;
		// Caller-supplied shapes are looked up by the name exactly as the instance holds it,
		// before an extension or path is added, and they take precedence over files.
		if (const auto user = desc.UserShapeMap.find(name); user != desc.UserShapeMap.end())
			shape = user->second;
		else
		{
			// "tree" becomes "tree.shape", while a name with a dot anywhere in it is left alone.
			if (name.find('.') == std::string::npos)
				name += ".shape";
			// When the lookup finds nothing the name stays, and the open below still tries it as
			// it is.
			if (const std::string found = CPath::lookup(name, false, false, true); !found.empty())
				name = found;
			if (const auto it = loaded.find(name); it != loaded.end())
				shape = it->second.getPtr();
			else
			{
				CIFile file;
				if (!file.open(name))
				{
					createDebugLoggers();
					WarningLog->displayLine("WARNING can't load shape %s", name.c_str());
					continue;
				}
				CShapeStream stream;
				stream.serialize(file);
				shape = stream.getShape();
				// Stored under the resolved name, so "tree" and "tree.shape" share one entry. The
				// counted pointer keeps the shape alive after the stream is gone.
				loaded[name] = shape;
			}
		}
		if (!shape)
			continue;
		// Casters are placed in the world, through the parents' placements like the lit instances.
		const CMatrix matrix = CInstanceLighter::computeInstanceWorldMatrix(igIn._Instances, i);
		CInstanceLighter::addTriangles(*shape, matrix, obstacles, sint32(i));
	}
}

/// The offsets, in cell sizes, of the samples of one cell.
std::vector<std::pair<float, float>> sampleOffsets(uint32 n)
{
	std::vector<std::pair<float, float>> out;
	// Cell centres of a 4 by 4 lattice over the unit square around the origin: j = 0 gives
	// (-0.375, -0.375), and j = 5, column 1 of row 1, gives (-0.125, -0.125).
	const auto lattice = [](uint32 j)
	{ return std::pair<float, float>(float(j % 4) / 4.f - 0.5f + 0.125f, float(j / 4) / 4.f - 0.5f + 0.125f); };
	switch (n)
	{
	case 2: out = {{-0.25f, -0.25f}, {0.25f, 0.25f}}; break;
	case 4: out = {{-0.25f, -0.25f}, {0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, 0.25f}}; break;
	case 8:
		// A checkerboard half of the lattice: columns 0 and 2 in even rows, 1 and 3 in odd rows.
		for (uint32 j : {0u, 2u, 5u, 7u, 8u, 10u, 13u, 15u})
			out.push_back(lattice(j));
		break;
	case 16:
		for (uint32 j = 0; j < 16; ++j)
			out.push_back(lattice(j));
		break;
	default: break;
	}
	return out;
}

// Fills the cell's samples by moving the already snapped centre sideways and snapping each moved
// point again. Points that miss the ground are dropped and the rest packed from index 0, so
// NumOverSamples can end below the request, even at 0.
void sampleCell(const CLocalRetriever &retriever, const CRetrieverInstance &instance, const CLocalSpot &centre,
                uint32 nSampleReq, float cellSize, float deltaZ, CInstanceLighter::CCellCornerBuild &cell)
{
	kvassertAs(nSampleReq == 2 || nSampleReq == 4 || nSampleReq == 8 || nSampleReq == 16,
	           "nSampleReq==2 || nSampleReq==4 || nSampleReq==8 || nSampleReq==16");
	kvassertAs(nSampleReq <= CInstanceLighter::MaxOverSamples, "nSampleReq<=CInstanceLighter::MaxOverSamples");
	cell.NumOverSamples = 0;
	for (const auto &[du, dv] : sampleOffsets(nSampleReq))
	{
		if (cell.NumOverSamples >= CInstanceLighter::MaxOverSamples)
			break;
		CLocalSpot spot = centre;
		// The offsets stay within 0.375 of a cell, so with a cell size of 2 no sample lies more
		// than 0.75 from the centre along either axis.
		spot.Position.x += du * cellSize;
		spot.Position.y += dv * cellSize;
		bool snapped = false;
		retriever.snapToIndoorGround(spot, snapped);
		if (snapped)
			cell.OverSamples[cell.NumOverSamples++] = instance.getGlobalPosition(spot.Position) + CVector(0, 0, deltaZ);
	}
}

// Lays a grid over the surface's box in the retriever's local frame and snaps every grid point to
// the ground. Cells are stored row by row, x fastest, and the debug mesh relies on that layout.
void sampleSurface(CInstanceLighter &lighter, const CInstanceLighter::CLightDesc &desc,
                   const CSurfaceLightingInput &surf, const CLocalRetriever &retriever,
                   const CRetrieverInstance &instance, sint32 surface, const CAxisBox &box,
                   CInstanceLighter::CSurfaceGridBuild &grid)
{
	const float z = surf.CellSize;
	const float inv = 1.f / z;
	const CVector lo = box.getMin(), hi = box.getMax();
	// Rounding down to a multiple of the cell size puts the grid points of all surfaces of a
	// retriever on one common lattice.
	grid.Origin[0] = std::floor(lo.x * inv) * z;
	grid.Origin[1] = std::floor(lo.y * inv) * z;
	// The origin snaps by the inverse, the size divides by the cell size: the two round differently, and the stored
	// grids follow both. Clamped before the cast; the +2 gives a margin of cells around the surface for the dilation.
	const auto cells = [z](float extent) { return uint32(std::clamp(std::floor(extent / z), 0.f, 65536.f)) + 2; };
	// With a cell size of 2 and a box from x = 3 to 7.5, the origin is 2 and the width floor(5.5 /
	// 2) + 2 = 4, giving points at 2, 4, 6 and 8.
	grid.Width = cells(hi.x - grid.Origin[0]);
	grid.Height = cells(hi.y - grid.Origin[1]);
	grid.Cells.assign(size_t(grid.Width) * grid.Height, CInstanceLighter::CCellCornerBuild{});

	for (uint32 y = 0; y < grid.Height; ++y)
		for (uint32 x = 0; x < grid.Width; ++x)
		{
			CInstanceLighter::CCellCornerBuild &cell = grid.Cells[size_t(y) * grid.Width + x];
			CLocalSpot spot;
			spot.SurfaceId = surface;
			spot.Position = CVector(grid.Origin[0] + float(x) * z, grid.Origin[1] + float(y) * z, box.Center.z);
			// Kept from before the snap, since a cell off the surface is still given a centre from
			// its plain grid position.
			const CVector estimation = spot.Position;
			bool snapped = false;
			retriever.snapToIndoorGround(spot, snapped);
			cell.InSurface = snapped;
			cell.Dilated = false;
			cell.SunContribution = 0;
			if (snapped)
			{
				cell.CenterPos = instance.getGlobalPosition(spot.Position) + CVector(0, 0, surf.DeltaZ);
				if (desc.OverSampling > 0)
					sampleCell(retriever, instance, spot, desc.OverSampling, z, surf.DeltaZ, cell);
				// Every cell on the surface leaves with at least one sample: the centre stands in
				// when oversampling is off or all moved points missed.
				if (desc.OverSampling == 0 || cell.NumOverSamples == 0)
				{
					cell.OverSamples[0] = cell.CenterPos;
					cell.NumOverSamples = 1;
				}
			}
			else
				cell.CenterPos = instance.getOrigin() + estimation + CVector(0, 0, surf.DeltaZ);
		}
	(void)lighter;
}

} // namespace

// Walks the placed instances rather than the bank, because the instance supplies the transform to
// world space. Exterior instances, ids outside the bank and identifiers without the filter text
// are passed over.
void sampleSurfaces(CInstanceLighter &lighter, const CInstanceLighter::CLightDesc &desc,
                    const CSurfaceLightingInput &surf, TBuild &build)
{
	build.CellSize = surf.CellSize;
	const std::string filter = surf.ColPrefix + surf.IgName + surf.ColSuffix;
	const CGlobalRetriever &world = *surf.GlobalRetriever;
	const std::vector<CLocalRetriever> &bank = *surf.RetrieverBank;
	for (const CRetrieverInstance &instance : world.getInstances())
	{
		if (instance.getType() != CRetrieverInstance::Interior)
			continue;
		const sint32 retrieverId = instance.getRetrieverId();
		if (retrieverId < 0 || size_t(retrieverId) >= bank.size())
			continue;
		const CLocalRetriever &retriever = bank[size_t(retrieverId)];
		const std::string &id = retriever.getIdentifier();
		if (id.find(filter) == std::string::npos)
			continue;
		// A retriever met twice is reported, and its entry sampled again.
		const auto itRgm = build.RetrieverGridMap.find(id);
		const TBuild *igSurfaceLightBuild = &build;
		kvassertAs(itRgm == igSurfaceLightBuild->RetrieverGridMap.end(),
		           "itRgm == igSurfaceLightBuild->RetrieverGridMap.end()");
		CInstanceLighter::CRetrieverGridBuild &entry = build.RetrieverGridMap[id];
		std::vector<CAxisBox> boxes;
		retriever.computeIndoorSurfaceBoxes(boxes);
		// A box's index doubles as the surface id given to the snap, so Grids[s] always belongs to
		// surface s. Assigning also discards the grids of an earlier visit.
		entry.Grids.assign(boxes.size(), CInstanceLighter::CSurfaceGridBuild{});
		const std::string message = formatToString("Sample surfaces of %s", id.c_str());
		for (size_t s = 0; s < boxes.size(); ++s)
		{
			lighter.progress(message.c_str(), float(s) / float(boxes.size()));
			sampleSurface(lighter, desc, surf, retriever, instance, sint32(s), boxes[s], entry.Grids[s]);
		}
	}
}

// Builds one mesh from all grids, so it has a single vertex list and a parallel colour list. Cells
// that are not covered get a vertex too, which keeps the index arithmetic regular.
void writeSurfaceDebugShape(const TBuild &build, float deltaZ, const std::string &path)
{
	CMeshBaseBuildData base;
	base.Materials.resize(1);
	base.Materials[0].resetToUnlit();
	base.Materials[0].setBlend(true);
	base.Materials[0].setBlendFunc(CMaterial::BlendSrcAlpha, CMaterial::BlendInvSrcAlpha);
	CMeshBuildData mesh;
	mesh.FormatFlags = CVertexBuffer::PositionFlag | CVertexBuffer::PrimaryColorFlag;
	std::vector<CRGBA> colours;

	for (const auto &[key, retriever] : build.RetrieverGridMap)
		for (const auto &grid : retriever.Grids)
		{
			// Index of this grid's first vertex in the shared list; cell (x, y) is then vertex
			// first + y * Width + x.
			const uint32 first = uint32(mesh.Vertices.size());
			for (const auto &cell : grid.Cells)
			{
				// CenterPos already contains deltaZ, so it is taken off again: with deltaZ 0.8 the
				// vertex moves by -0.7 and ends 0.1 above the ground.
				mesh.Vertices.push_back(cell.CenterPos + CVector(0, 0, DebugShapeLift - deltaZ));
				const uint8 s = cell.SunContribution;
				// A sun value of 200 gives (200, 200, 228) on the surface and (200, 128, 228) off
				// it, at half opacity. Blue peaks at 127 + 128 = 255, so it cannot wrap.
				colours.emplace_back(s, cell.InSurface ? s : uint8(128), uint8(s / 2 + 128), uint8(128));
			}
			const auto covered = [&grid](uint32 x, uint32 y)
			{
				const auto &c = grid.Cells[size_t(y) * grid.Width + x];
				return c.InSurface || c.Dilated;
			};
			for (uint32 y = 0; y + 1 < grid.Height; ++y)
				for (uint32 x = 0; x + 1 < grid.Width; ++x)
				{
					// One uncovered corner drops the whole square, so the mesh does not reach over
					// cells that are neither on the surface nor dilated.
					if (!covered(x, y) || !covered(x + 1, y) || !covered(x, y + 1) || !covered(x + 1, y + 1))
						continue;
					const uint32 v00 = first + y * grid.Width + x, v10 = v00 + 1;
					const uint32 v01 = v00 + grid.Width, v11 = v01 + 1;
					// Both triangles share the v10 to v01 diagonal and wind the same way. With
					// first = 10 and Width = 4, square (1, 0) uses vertices 11, 12, 15 and 16.
					for (const auto &tri : {std::array<uint32, 3>{v00, v10, v01}, std::array<uint32, 3>{v10, v11, v01}})
					{
						CBuildFace face;
						face.MaterialId = 0;
						for (uint32 k = 0; k < 3; ++k)
						{
							face.Corners[k].VertexIndex = tri[k];
							face.Corners[k].Color = colours[tri[k]];
						}
						mesh.Faces.push_back(face);
					}
				}
		}

	CCountedPtr<CMesh> shape = new CMesh;
	shape->build(base, mesh);
	COFile file;
	// Unlike an unreadable caster, a debug file that cannot be opened ends the call with an
	// exception, by which time the group is already lit.
	if (!file.open(path))
		throw EFileNotOpened(path);
	CShapeStream stream(shape.getPtr());
	stream.serialize(file);
	file.close();
}

// Writes into the caller's desc as well: DisableSunContribution is overwritten from the group's
// own setting.
void lightInstanceGroup(CInstanceLighter &lighter, CInstanceGroup &igIn, CInstanceGroup &igOut,
                        CInstanceLighter::CLightDesc &desc, const CSurfaceLightingInput &surf)
{
	desc.DisableSunContribution = !igIn.getRealTimeSunContribution();
	igOut.setRealTimeSunContribution(igIn.getRealTimeSunContribution());

	// Stays empty when shadows are off, and no shape file is opened then.
	std::vector<CShadowTriangle> obstacles;
	if (desc.Shadow)
		gatherObstacles(lighter, igIn, desc, obstacles);

	for (const CNamedPointLight &light : igIn.getPointLightArray().getPointLights())
		lighter.addStaticPointLight(light);

	// Remains null unless both retriever pointers are set, and the lighter then gets a null
	// surface build.
	std::unique_ptr<TBuild> build;
	if (surf.RetrieverBank && surf.GlobalRetriever)
	{
		build = std::make_unique<TBuild>();
		sampleSurfaces(lighter, desc, surf, *build);
	}

	lighter.light(igIn, igOut, desc, obstacles, nullptr, build.get());

	// Comes after the lighting because sampling leaves every SunContribution at 0; written
	// earlier, the shape would show no sun. When no retriever matched, no file is made.
	if (build && surf.BuildDebugShape && !build->RetrieverGridMap.empty())
		writeSurfaceDebugShape(*build, surf.DeltaZ, surf.DebugShapeFile);
}

} // namespace KV3D
