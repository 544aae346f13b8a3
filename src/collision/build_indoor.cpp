// The interior build: from a linked collision mesh to surfaces, borders, chains, the exterior outline with its
// doors, the indoor faces and the retriever's box.
#include "kiv/collision/build_indoor.h"

#include "kiv/collision/collision_mesh_build.h"
#include "kiv/collision/local_retriever.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace KVCOLL
{

namespace
{

constexpr float HeightQuadThickness = 4.f;
constexpr uint8 HeightQuadLevels = 6;
constexpr uint16 FaceGridWidth = 64;
constexpr float FaceGridCellSize = 4.f;
/// A door matches a border chain when the ends of both lie this close, summed.
constexpr float DoorMatchDistance = 0.1f;
constexpr float BoxHalfDepth = 10000.f;
/// Right side given to a border through an invisible edge, before it gets its exterior link id.
constexpr sint32 DoorSide = -2;
constexpr sint32 WallSide = -1;

struct CInteriorSurfaceBuild
{
	std::vector<uint32> Faces;
	sint32 Id = 0;
	CVector MassCentre;
	sint32 Material = 0;
};

struct CInteriorBorderBuild
{
	std::vector<CVector> Vertices;
	sint32 Left = 0;
	sint32 Right = WallSide;
};

/// The build of one mesh: its faces and what the walks over them share.
class CInteriorBuilder
{
public:
	explicit CInteriorBuilder(CCollisionMeshData &mesh) : _Mesh(mesh) {}

	/// The first outline of the exterior faces, walked with the faces on its left, closed by a copy of its start.
	std::vector<CExteriorEdge> buildExteriorEdgeList();
	/// Floods the surface faces into surfaces, walks their borders and adds both to the retriever.
	void buildSurfacesAndChains(CLocalRetriever &retriever);

private:
	void buildInteriorSurfaces();
	void generateBorders(const CInteriorSurfaceBuild &surface);
	CVector computeMassCentre(const CInteriorSurfaceBuild &surface) const;
	CSurfaceQuad buildHeightQuad(const CInteriorSurfaceBuild &surface) const;

	CCollisionFaceData &face(sint32 f) { return _Mesh.Faces[static_cast<size_t>(f)]; }
	const CVector &vertex(sint32 f, uint corner) const
	{
		return _Mesh.Vertices[_Mesh.Faces[static_cast<size_t>(f)].V[corner]];
	}
	/// The surface across an edge: the neighbour's internal surface, or a wall or a door where there is none.
	sint32 across(sint32 f, uint edge)
	{
		const CCollisionFaceData &data = face(f);
		if (data.Neighbour[edge] >= 0)
			return face(data.Neighbour[edge]).InternalSurface;
		return data.Visibility[edge] ? WallSide : DoorSide;
	}
	/// The edge of the neighbour across edge of f that leads back to f; 3 when there is none.
	uint backEdge(sint32 f, uint edge)
	{
		const CCollisionFaceData &next = face(face(f).Neighbour[edge]);
		uint o = 0;
		while (o < 3 && next.Neighbour[o] != f)
			++o;
		return o;
	}
	/// Walks a border from a face's edge, forward (direction 1) or backward (2), appending its points; true when
	/// the walk came back to its start edge, false at an open end.
	bool followBorder(sint32 f, uint edge, uint direction, sint32 opposite, std::vector<CVector> &out);

	CCollisionMeshData &_Mesh;
	std::vector<CInteriorSurfaceBuild> _Surfaces;
	std::vector<CInteriorBorderBuild> _Borders;
};

std::vector<CExteriorEdge> CInteriorBuilder::buildExteriorEdgeList()
{
	std::vector<CExteriorEdge> edges;
	_Mesh.clearEdgeFlags();

	sint32 f = -1;
	uint e = 0;
	for (size_t i = 0; i < _Mesh.Faces.size() && f < 0; ++i)
	{
		const CCollisionFaceData &data = _Mesh.Faces[i];
		if (data.Surface != -1)
			continue;
		for (uint j = 0; j < 3; ++j)
			if (data.Neighbour[j] < 0)
			{
				f = static_cast<sint32>(i), e = j;
				break;
			}
	}
	if (f < 0)
		return edges;

	// Around one vertex the walk crosses at most every face once before it reaches the next border edge.
	sint32 door = 0;
	size_t turns = 0;
	while (!face(f).EdgeFlags[e])
	{
		CCollisionFaceData &data = face(f);
		if (data.Neighbour[e] < 0)
		{
			data.EdgeFlags[e] = true;
			const sint32 link = data.Visibility[e] ? -1 : door++;
			const uint32 start = data.V[(e + 1) % 3];
			const CVector &p = _Mesh.Vertices[start];
			edges.push_back({p, link});
			kvdebug("border: vertex=%d (%.2f,%.2f,%.2f) link=%d", static_cast<sint32>(start), p.x, p.y, p.z, link);
			e = (e + 1) % 3;
			turns = 0;
			continue;
		}
		const uint oedge = backEdge(f, e);
		kvassertAs(oedge != 3, "oedge != 3");
		if (oedge == 3 || ++turns > _Mesh.Faces.size())
			break;
		f = data.Neighbour[e];
		e = (oedge + 1) % 3;
	}
	if (!edges.empty())
		edges.push_back({edges.front().Start, -1});
	return edges;
}

void CInteriorBuilder::buildInteriorSurfaces()
{
	for (CCollisionFaceData &data : _Mesh.Faces)
		data.InternalSurface = -1;
	for (size_t i = 0; i < _Mesh.Faces.size(); ++i)
	{
		if (_Mesh.Faces[i].Surface == -1 || _Mesh.Faces[i].InternalSurface != -1)
			continue;
		CInteriorSurfaceBuild &surface = _Surfaces.emplace_back();
		surface.Id = static_cast<sint32>(_Surfaces.size() - 1);
		surface.Material = _Mesh.Faces[i].Material;
		std::vector<sint32> stack = {static_cast<sint32>(i)};
		_Mesh.Faces[i].InternalSurface = surface.Id;
		while (!stack.empty())
		{
			const sint32 f = stack.back();
			stack.pop_back();
			surface.Faces.push_back(static_cast<uint32>(f));
			for (uint j = 0; j < 3; ++j)
			{
				const sint32 n = face(f).Neighbour[j];
				if (n < 0 || face(n).InternalSurface != -1 || face(n).Surface != face(f).Surface)
					continue;
				face(n).InternalSurface = surface.Id;
				stack.push_back(n);
			}
		}
	}
}

bool CInteriorBuilder::followBorder(sint32 f, uint edge, uint d, sint32 opposite, std::vector<CVector> &out)
{
	const sint32 currentSurfId = face(f).InternalSurface;
	const sint32 startFace = f;
	const uint startEdge = edge;
	uint corner = (d + edge) % 3;
	face(f).EdgeFlags[edge] = true;
	out.push_back(vertex(f, corner));
	bool startMayComeBack = true;
	bool allowThis = true;
	size_t turns = 0;

	for (;;)
	{
		const sint32 nextSurface = across(f, edge);
		if (nextSurface != currentSurfId && nextSurface != opposite)
			return false;
		if (face(f).EdgeFlags[edge])
		{
			if (f == startFace && edge == startEdge && startMayComeBack)
				startMayComeBack = false;
			else
				return true;
		}
		if (nextSurface == opposite)
		{
			face(f).EdgeFlags[edge] = true;
			if (opposite >= 0)
			{
				const uint oedge = backEdge(f, edge);
				kvassertAs(oedge != 3, "oedge != 3");
				if (oedge != 3)
				{
					CCollisionFaceData *next = &face(face(f).Neighbour[edge]);
					kvassertAs(allowThis || !next->EdgeFlags[oedge], "allowThis || !next->EdgeFlags[oedge]");
					next->EdgeFlags[oedge] = true;
				}
			}
			corner = (corner + d) % 3;
			edge = (edge + d) % 3;
			out.push_back(vertex(f, corner));
			turns = 0;
		}
		else
		{
			const sint32 n = face(f).Neighbour[edge];
			const CCollisionFaceData *next = &face(n);
			kvassertAs(next->InternalSurface == currentSurfId, "next->InternalSurface == currentSurfId");
			const uint oedge = backEdge(f, edge);
			kvassertAs(oedge != 3, "oedge != 3");
			// A walk that turns around one vertex for longer than there are faces has lost its way.
			if (oedge == 3 || ++turns > _Mesh.Faces.size())
				return false;
			f = n;
			corner = (oedge + 3 - d) % 3;
			edge = (oedge + d) % 3;
		}
		allowThis = false;
	}
}

void CInteriorBuilder::generateBorders(const CInteriorSurfaceBuild &surface)
{
	for (uint32 f : surface.Faces)
		for (uint j = 0; j < 3; ++j)
		{
			const CCollisionFaceData &data = _Mesh.Faces[f];
			const sint32 n = data.Neighbour[j];
			if (data.EdgeFlags[j] || (n >= 0 && face(n).InternalSurface == surface.Id))
				continue;
			CInteriorBorderBuild &border = _Borders.emplace_back();
			border.Left = surface.Id;
			border.Right = across(static_cast<sint32>(f), j);
			kvdebug("generate border %d (%d-%d)", static_cast<sint32>(_Borders.size() - 1), border.Left, border.Right);

			std::vector<CVector> backward;
			const bool closed = followBorder(static_cast<sint32>(f), j, 2, border.Right, backward);
			border.Vertices.assign(backward.rbegin(), backward.rend());
			if (closed)
				border.Vertices.push_back(border.Vertices.front());
			else
			{
				// Both walks begin with the start edge's two points: the forward one puts them back.
				border.Vertices.resize(border.Vertices.size() - std::min<size_t>(2, border.Vertices.size()));
				followBorder(static_cast<sint32>(f), j, 1, border.Right, border.Vertices);
			}
		}
}

CVector CInteriorBuilder::computeMassCentre(const CInteriorSurfaceBuild &surface) const
{
	CVector weighted, plain;
	float total = 0.f;
	for (uint32 f : surface.Faces)
	{
		const CVector &a = vertex(static_cast<sint32>(f), 0), &b = vertex(static_cast<sint32>(f), 1),
		              &c = vertex(static_cast<sint32>(f), 2);
		const float w = ((b - a) ^ (c - a)).norm();
		weighted += (a + b + c) * w / 3.f;
		plain += (a + b + c) / 3.f;
		total += w;
	}
	// Faces of no area weigh nothing: their plain centre stands in rather than a division by zero.
	if (total > 0.f)
		return weighted / total;
	return surface.Faces.empty() ? CVector() : plain / static_cast<float>(surface.Faces.size());
}

CSurfaceQuad CInteriorBuilder::buildHeightQuad(const CInteriorSurfaceBuild &surface) const
{
	CSurfaceQuad quad;
	if (surface.Faces.empty())
		return quad;
	CAxisBox box(vertex(static_cast<sint32>(surface.Faces.front()), 0), CVector());
	for (uint32 f : surface.Faces)
		for (uint k = 0; k < 3; ++k)
			box.extend(vertex(static_cast<sint32>(f), k));
	quad.setup(HeightQuadThickness, HeightQuadLevels, box.Center, std::max(box.HalfSize.x, box.HalfSize.y));
	for (uint32 f : surface.Faces)
		for (uint k = 0; k < 3; ++k)
			quad.addPoint(vertex(static_cast<sint32>(f), k));
	quad.reduce();
	return quad;
}

void CInteriorBuilder::buildSurfacesAndChains(CLocalRetriever &retriever)
{
	buildInteriorSurfaces();
	_Mesh.clearEdgeFlags();
	for (CInteriorSurfaceBuild &surface : _Surfaces)
	{
		generateBorders(surface);
		surface.MassCentre = computeMassCentre(surface);
		retriever.addSurface(0, 0, static_cast<uint8>(surface.Material & 0xFF), 0, 0, false, 0.f, surface.MassCentre,
		                     buildHeightQuad(surface));
	}

	const sint32 surfaceCount = static_cast<sint32>(_Surfaces.size());
	sint32 nextExteriorLink = -CLocalRetriever::OutsideBase;
	for (CInteriorBorderBuild &border : _Borders)
	{
		if (border.Right == DoorSide)
			border.Right = nextExteriorLink--;
		if (border.Left < 0 || border.Left >= surfaceCount || border.Right > surfaceCount)
			kvstop;
		retriever.addChain(border.Vertices, border.Left, border.Right);
	}
}

// ---------------------------------------------------------------------------------------------------------------------

/// The faces filed per cell while the face grid is built.
struct CIndoorFaceGridBuilder
{
	uint16 Width = 0;
	float CellSize = 0.f;
	std::vector<std::vector<uint32>> Grid;

	CIndoorFaceGridBuilder(uint16 width, float cellSize) : Width(width), CellSize(cellSize)
	{
		kvassertAs(KVMISC::isPowerOf2(width), "KVMISC::isPowerOf2(width)");
		Grid.resize(size_t(width) * width);
	}

	/// Cells [first, last] of one axis; a range as wide as the grid covers it once.
	std::pair<sint32, sint32> axisRange(float lo, float hi) const
	{
		// Cell coordinates are clamped before the cast, so that a face reaching past the integers still spans the
		// whole width; the limit leaves room for last - first.
		static constexpr float Limit = 1e9f;
		const auto cell = [this](float v)
		{
			const float t = std::trunc(v / CellSize);
			return t != t ? 0 : static_cast<sint32>(std::clamp(t, -Limit, Limit));
		};
		sint32 first = cell(lo);
		sint32 last = cell(hi);
		if (last - first >= Width)
			return {0, Width - 1};
		first &= Width - 1;
		last &= Width - 1;
		if (last < first)
			last += Width;
		return {first, last};
	}

	void add(uint32 face, const CVector &lo, const CVector &hi)
	{
		const auto [x0, x1] = axisRange(lo.x, hi.x);
		const auto [y0, y1] = axisRange(lo.y, hi.y);
		const sint32 mask = Width - 1;
		for (sint32 y = y0; y <= y1; ++y)
			for (sint32 x = x0; x <= x1; ++x)
				Grid[size_t((y & mask) * Width + (x & mask))].push_back(face);
	}
};

CIndoorFaceGrid buildIndoorFaceGrid(const std::vector<CVector> &vertices, const std::vector<CIndoorFace> &faces)
{
	CIndoorFaceGridBuilder fgb(FaceGridWidth, FaceGridCellSize);
	for (size_t i = 0; i < faces.size(); ++i)
	{
		CAxisBox box(vertices[faces[i].V[0]], CVector());
		box.extend(vertices[faces[i].V[1]]);
		box.extend(vertices[faces[i].V[2]]);
		fgb.add(static_cast<uint32>(i), box.getMin(), box.getMax());
	}
	kvassertAs(fgb.Grid.size() == fgb.Width * fgb.Width, "fgb.Grid.size() == fgb.Width*fgb.Width");
	kvassertAs(fgb.Width < 32768, "fgb.Width < 32768");

	CIndoorFaceGrid grid;
	grid.Width = fgb.Width;
	grid.WidthLog2 = static_cast<uint16>(KVMISC::ceilLog2(fgb.Width));
	grid.CellSize = fgb.CellSize;
	for (const auto &cell : fgb.Grid)
	{
		grid.Grid.push_back(static_cast<uint32>(grid.Faces.size()));
		grid.Faces.insert(grid.Faces.end(), cell.begin(), cell.end());
	}
	return grid;
}

/// Refuses what the walks cannot take: no face at all, a face naming a missing vertex or one vertex twice.
void checkMesh(const CCollisionMeshData &mesh, std::vector<std::string> &errors)
{
	if (mesh.Faces.empty())
		errors.push_back("The collision mesh has no face");
	char text[128];
	for (size_t f = 0; f < mesh.Faces.size(); ++f)
	{
		const uint32 *v = mesh.Faces[f].V;
		for (uint k = 0; k < 3; ++k)
			if (v[k] >= mesh.Vertices.size())
			{
				std::snprintf(text, sizeof(text), "Face %d uses the vertex %u of %d", static_cast<sint32>(f), v[k],
				              static_cast<sint32>(mesh.Vertices.size()));
				errors.push_back(text);
			}
		if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0])
		{
			std::snprintf(text, sizeof(text), "Face %d is degenerate: it uses a vertex twice", static_cast<sint32>(f));
			errors.push_back(text);
		}
	}
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------

namespace
{

void linkInteriorToExterior(CLocalRetriever &retriever, CExteriorEdgeMesh &mesh, const std::vector<uint16> &borders,
                            const std::vector<CChain> &chains)
{
	const std::vector<CExteriorEdge> edges = mesh._OutlineEdges;
	std::vector<CDoorLink> links;

	for (uint16 chainId : borders)
	{
		std::string line;
		char item[64];
		std::snprintf(item, sizeof(item), "chain=%d ", chainId);
		line += item;
		for (uint16 sub : chains[chainId]._SubChainIds)
		{
			std::snprintf(item, sizeof(item), "subchain=%d", sub);
			line += item;
			for (const CVector &p : retriever.getFullSubChains()[sub]._Points)
			{
				std::snprintf(item, sizeof(item), " (%.2f,%.2f)", p.x, p.y);
				line += item;
			}
		}
		kvinfo("%s", line.c_str());
	}

	for (size_t k = 0; k + 1 < edges.size(); ++k)
	{
		const sint32 door = edges[k].Link;
		if (door == -1)
			continue;
		const CVector &a = edges[k].Start, &b = edges[k + 1].Start;
		CDoorLink link;
		bool found = false;
		for (size_t i = 0; i < borders.size() && !found; ++i)
		{
			const sint32 chainId = borders[i];
			const CVector &s = retriever.getStartPoint(chainId), &t = retriever.getStopPoint(chainId);
			if ((a - s).norm() + (b - t).norm() < DoorMatchDistance)
			{
				link = {static_cast<uint16>(i), static_cast<uint16>(chainId),
				        static_cast<uint16>(chains[static_cast<size_t>(chainId)]._LeftSurface)};
				found = true;
			}
		}
		if (!found)
		{
			kvwarning("in linkInteriorToExterior():");
			kvwarning("couldn't find any link to the exterior edge %d!!", static_cast<sint32>(k));
		}
		if (door < 0)
			continue;
		if (links.size() < static_cast<size_t>(door) + 1)
			links.resize(static_cast<size_t>(door) + 1);
		if (!links[static_cast<size_t>(door)].isUnset())
		{
			kvwarning("in linkInteriorToExterior():");
			kvwarning("link %d already set!!", door);
		}
		links[static_cast<size_t>(door)] = link;
	}

	mesh.assignEdges(edges);
	mesh._DoorLinks = std::move(links);
}

} // namespace

bool buildInteriorRetriever(CCollisionMeshData &mesh, CLocalRetriever &retriever, CVector &translation,
                            std::string &error, bool useTrivialTranslation)
{
	retriever._Kind = CLocalRetriever::Interior;

	if (useTrivialTranslation)
	{
		translation = mesh.computeTrivialTranslation();
		translation.x = std::ceil(translation.x);
		translation.y = std::ceil(translation.y);
		translation.z = 0.f;
	}

	std::vector<std::string> errors;
	checkMesh(mesh, errors);
	if (errors.empty())
	{
		mesh.link(false, errors);
		mesh.link(true, errors);
	}
	if (!errors.empty())
	{
		kvwarning("Edge issues reported !!");
		error.clear();
		for (const std::string &e : errors)
			error += e + "\n";
		return false;
	}

	mesh.translate(translation);

	CInteriorBuilder builder(mesh);
	retriever._ExteriorMesh.assignEdges(builder.buildExteriorEdgeList());
	retriever._ExteriorMesh._DoorLinks.clear();
	builder.buildSurfacesAndChains(retriever);

	retriever._IndoorVertices = mesh.Vertices;
	retriever._IndoorFaces.clear();
	for (const CCollisionFaceData &data : mesh.Faces)
		retriever._IndoorFaces.push_back({{data.V[0], data.V[1], data.V[2]}, data.InternalSurface});
	retriever._IndoorFaceGrid = buildIndoorFaceGrid(retriever._IndoorVertices, retriever._IndoorFaces);

	retriever.computeLoopsAndTips();
	retriever.listBorderChains();
	retriever.updateEdgesOnSurfaces();
	retriever.computeTopologies();
	retriever.snapChainsToTips();
	retriever.buildChainGrid();
	linkInteriorToExterior(retriever, retriever._ExteriorMesh, retriever._BorderChainIds, retriever._ChainTable);

	// The box spans the outline and the chains; a mesh with neither starts it at the origin.
	const auto &outline = retriever._ExteriorMesh._OutlineEdges;
	CVector first;
	if (!outline.empty())
		first = outline.front().Start;
	else
	{
		for (const CSubChain &sub : retriever._SubChains)
			if (!sub._Points.empty())
			{
				first = sub._Points.front().unpack();
				break;
			}
	}
	CAxisBox box(first, CVector());
	for (const CExteriorEdge &edge : outline)
		box.extend(edge.Start);
	for (const CSubChain &sub : retriever._SubChains)
		for (const CPackedPoint &p : sub._Points)
			box.extend(p.unpack());
	box.HalfSize.z = BoxHalfDepth;
	retriever._Bounds = box;
	return true;
}

} // namespace KVCOLL
