/*
 * Turns triangles with lightmap coordinates into grids of lumels and packs those grids into one
 * growing lightmap. The splitting functions reorder an array of face pointers in place and return
 * run lengths, so a caller walks the array run by run and can build one plane from each piece. The
 * steps share the faces' lightmap coordinates, which scaling, collapsing, translating and
 * normalising rewrite in place. The order therefore matters: rasterising expects lumel units, so
 * scaling comes before it, and dividing by the lightmap size comes last. Planes meet in the
 * lightmap through their masks: a lumel is free while its mask is zero, so planes may interlock
 * where their rectangles overlap.
 */
#include "lumel_plane.h"

#include "exchange_sort.h"
#include "progress.h"

#include "kiv/3d/material/material.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>

using namespace KV3D;
using namespace KVMISC;

namespace
{

constexpr int LightmapSet = 1;
constexpr float NormalTolerance = 0.001f;
// An absolute difference in the units the coordinates have at the time of the call, so scaling the
// faces first changes what counts as equal.
constexpr float CoordinateTolerance = 0.001f;
constexpr float MinTotalArea = 0.000001f;
constexpr float MinGroupArea = 0.00001f;

struct CUv
{
	double u = 0.0;
	double v = 0.0;
};

CUv uvOf(const CBuildFace &face, int corner)
{
	const CTexCoord3 &t = face.Corners[corner].TexCoords[LightmapSet];
	return {t.U, t.V};
}

// Twice the signed area of the triangle a, b, p. The sign tells on which side of the line a-b the
// point lies, and the magnitude serves uvArea.
double cross(const CUv &a, const CUv &b, const CUv &p)
{
	return (b.u - a.u) * (p.v - a.v) - (b.v - a.v) * (p.u - a.u);
}

// The point is inside when it lies on the same side of all three edges. Both signs are accepted
// because lightmap triangles may be wound either way. With strict set, a point on an edge or
// corner does not count.
bool insideTriangle(const CUv t[3], const CUv &p, bool strict)
{
	const double c0 = cross(t[0], t[1], p), c1 = cross(t[1], t[2], p), c2 = cross(t[2], t[0], p);
	if (strict)
		return (c0 < 0 && c1 < 0 && c2 < 0) || (c0 > 0 && c1 > 0 && c2 > 0);
	return (c0 <= 0 && c1 <= 0 && c2 <= 0) || (c0 >= 0 && c1 >= 0 && c2 >= 0);
}

// Solves a0 + s * da = b0 + t * db and wants both parameters strictly between 0 and 1, so segments
// that merely touch at an end do not cross, and neither do parallel ones. For (0,0)-(2,0) and
// (1,-1)-(1,1), det is 4 and s and t are both 0.5.
bool segmentsCross(const CUv &a0, const CUv &a1, const CUv &b0, const CUv &b1)
{
	const double dax = a1.u - a0.u, day = a1.v - a0.v;
	const double dbx = b1.u - b0.u, dby = b1.v - b0.v;
	const double det = dax * dby - day * dbx;
	if (det == 0.0)
		return false;
	const double ex = b0.u - a0.u, ey = b0.v - a0.v;
	const double s = (ex * dby - ey * dbx) / det;
	const double t = (ex * day - ey * dax) / det;
	return s > 0.0 && s < 1.0 && t > 0.0 && t < 1.0;
}

void faceUvs(const CBuildFace &face, CUv out[3])
{
	for (int c = 0; c < 3; ++c)
		out[c] = uvOf(face, c);
}

double uvArea(const CBuildFace &face)
{
	CUv t[3];
	faceUvs(face, t);
	return std::fabs(cross(t[0], t[1], t[2])) * 0.5;
}

struct CUvBox
{
	// The limits start crossed, so the first corner replaces all four.
	double u0 = 1e30, v0 = 1e30, u1 = -1e30, v1 = -1e30;
};

CUvBox uvBox(const CBuildFace &face)
{
	CUvBox box;
	for (int c = 0; c < 3; ++c)
	{
		const CUv p = uvOf(face, c);
		box.u0 = std::min(box.u0, p.u);
		box.v0 = std::min(box.v0, p.v);
		box.u1 = std::max(box.u1, p.u);
		box.v1 = std::max(box.v1, p.v);
	}
	return box;
}

// Rounds towards minus infinity, so -0.25 gives -1 where a plain cast would give 0. The clamp
// comes first because converting a double outside the integer's range is undefined.
sint32 floorInt(double value)
{
	return sint32(std::floor(std::clamp(value, -1e9, 1e9)));
}

/// Faces by the unordered vertex-index pairs of their edges: only faces that share such a pair can be neighbours.
class CEdgeIndex
{
public:
	// Stores positions in the array as passed in. If the caller reorders that array, lookups must
	// go on using the original order.
	CEdgeIndex(CBuildFace *const *faces, uint32 count)
	{
		_Edges.reserve(std::size_t(count) * 3);
		for (uint32 f = 0; f < count; ++f)
			for (int e = 0; e < 3; ++e)
				_Edges[key(*faces[f], e)].push_back(f);
	}

	/// Every other face that shares an edge's vertex pair with face f, each once, in increasing index.
	void neighbours(CBuildFace *const *faces, uint32 f, std::vector<uint32> &out) const
	{
		out.clear();
		// The at() call relies on f's edges having been indexed by the constructor, so the faces
		// and their vertex indices must be the same as then; an unknown key would throw.
		for (int e = 0; e < 3; ++e)
			for (uint32 g : _Edges.at(key(*faces[f], e)))
				if (g != f)
					out.push_back(g);
		// A face that shares two edges with f is collected twice, so duplicates are removed after
		// sorting.
		std::sort(out.begin(), out.end());
		out.erase(std::unique(out.begin(), out.end()), out.end());
	}

private:
	// The smaller index goes into the high half, so the edge 7-3 of one face and 3-7 of its
	// neighbour get the same key.
	static uint64 key(const CBuildFace &face, int e)
	{
		const uint32 a = face.Corners[e].VertexIndex, b = face.Corners[(e + 1) % 3].VertexIndex;
		return (uint64(std::min(a, b)) << 32) | std::max(a, b);
	}
	std::unordered_map<uint64, std::vector<uint32>> _Edges;
};

/// The lightmap triangles already in a piece, hashed by cells of their boxes, so that a newcomer is tested
/// against the triangles near it only.
class CPieceOverlapIndex
{
public:
	explicit CPieceOverlapIndex(double cellSize) : _InvCell(1.0 / cellSize) {}

	void clear() { _Cells.clear(); }

	// The face is entered in each cell its box touches, so two triangles whose boxes meet share at
	// least one cell. Pointers are stored, and the coordinates must not change while the index is
	// in use.
	void add(CBuildFace *face)
	{
		forCells(uvBox(*face), [&](uint64 cell) { _Cells[cell].push_back(face); });
	}

	[[nodiscard]] bool overlapsAny(const CBuildFace &face) const
	{
		bool found = false;
		forCells(uvBox(face),
		         [&](uint64 cell)
		         {
			         // Returning from the lambda ends the work for one cell, not the walk over the
			         // cells, so the flag makes the remaining visits cheap.
			         if (found)
				         return;
			         const auto it = _Cells.find(cell);
			         if (it != _Cells.end())
				         for (const CBuildFace *other : it->second)
					         if (uvTrianglesOverlap(face, *other))
					         {
						         found = true;
						         return;
					         }
		         });
		return found;
	}

private:
	template <class F>
	void forCells(const CUvBox &box, F &&visit) const
	{
		// Both ends are inclusive, so a box without extent still visits one cell.
		const sint32 x0 = floorInt(box.u0 * _InvCell), x1 = floorInt(box.u1 * _InvCell);
		const sint32 y0 = floorInt(box.v0 * _InvCell), y1 = floorInt(box.v1 * _InvCell);
		// The casts to uint32 keep a negative column from spreading its sign bits into the row's
		// half of the key.
		for (sint32 y = y0; y <= y1; ++y)
			for (sint32 x = x0; x <= x1; ++x)
				visit((uint64(uint32(y)) << 32) | uint32(x));
	}

	double _InvCell;
	std::unordered_map<uint64, std::vector<CBuildFace *>> _Cells;
};

} // namespace

// --- CLumelPlane ---------------------------------------------------------------------------------------------------

void CLumelPlane::addLayer()
{
	// Layers lie one after another, so appending at the end leaves the offsets of the existing
	// layers unchanged.
	Colors.resize(Colors.size() + lumelCount(), CRGBAFloat(0.f, 0.f, 0.f, 0.f));
	++LayerCount;
}

void CLumelPlane::resize(uint32 width, uint32 height)
{
	const std::size_t newCount = std::size_t(width) * height;
	std::vector<uint8> mask(newCount, 0), shadow(newCount, 0);
	std::vector<CRGBAFloat> colors(newCount * LayerCount, CRGBAFloat(0.f, 0.f, 0.f, 0.f));
	const uint32 w = std::min(width, Width), h = std::min(height, Height);
	for (uint32 i = 0; i < h; ++i)
		for (uint32 j = 0; j < w; ++j)
		{
			// Both the row stride and the layer stride depend on the size, so lumels are moved one
			// by one. index() and lumelCount() must still see the old size here, which is why
			// Width and Height are assigned after the loop.
			const std::size_t from = index(i, j), to = std::size_t(i) * width + j;
			mask[to] = Mask[from];
			shadow[to] = ShadowState[from];
			for (uint32 k = 0; k < LayerCount; ++k)
				colors[k * newCount + to] = Colors[k * lumelCount() + from];
		}
	Width = width;
	Height = height;
	Mask = std::move(mask);
	ShadowState = std::move(shadow);
	Colors = std::move(colors);
	// An empty table no longer matches the lumel count, which makes findPlace build it again.
	_NextFree.clear();
}

// Sizes the plane to the lumels that filtering can reach, then marks them. An empty list leaves
// the limits crossed and yields a 1 x 1 plane with an empty mask.
void CLumelPlane::createFromFaces(CBuildFace *const *faces, uint32 count)
{
	Faces.assign(faces, faces + count);
	double umin = 1000000, umax = -1000000, vmin = 1000000, vmax = -1000000;
	for (const CBuildFace *face : Faces)
	{
		const CUvBox box = uvBox(*face);
		umin = std::min(umin, box.u0);
		umax = std::max(umax, box.u1);
		vmin = std::min(vmin, box.v0);
		vmax = std::max(vmax, box.v1);
	}
	// Filtering at u blends columns floor(u - 0.5) and the one after it, hence the half-lumel
	// margins. For u from 2.3 to 5.1, X is floor(1.8) = 1 and the last column is floor(5.6) = 5,
	// so the width is 5.
	X = floorInt(umin - 0.5);
	Y = floorInt(vmin - 0.5);
	const sint32 width = floorInt(umax + 0.5) - X + 1;
	const sint32 height = floorInt(vmax + 0.5) - Y + 1;
	resize(uint32(std::max(width, 1)), uint32(std::max(height, 1)));
	// resize keeps the overlapping part of the old mask, which would otherwise leave marks from
	// earlier faces.
	std::fill(Mask.begin(), Mask.end(), uint8(0));
	for (const CBuildFace *face : Faces)
		rasterizeFace(*face);
}

// Walks the squares between neighbouring lumel centres and marks the four lumels around each
// square that the triangle touches. The mask is only added to, so several faces can be rasterised
// into one plane.
void CLumelPlane::rasterizeFace(const CBuildFace &face)
{
	CUv t[3];
	faceUvs(face, t);
	for (CUv &p : t)
		p = {p.u - X, p.v - Y};
	const auto mark = [&](sint32 row, sint32 column)
	{
		// A block can reach past the plane's edge, so lumels outside it are dropped here rather
		// than by each caller.
		if (row >= 0 && column >= 0 && uint32(row) < Height && uint32(column) < Width)
			Mask[index(uint32(row), uint32(column))] = MaskCovered;
	};
	const auto markBlock = [&](sint32 row, sint32 column)
	{
		mark(row, column);
		mark(row, column + 1);
		mark(row + 1, column);
		mark(row + 1, column + 1);
	};
	const double umin = std::min({t[0].u, t[1].u, t[2].u}), umax = std::max({t[0].u, t[1].u, t[2].u});
	const double vmin = std::min({t[0].v, t[1].v, t[2].v}), vmax = std::max({t[0].v, t[1].v, t[2].v});
	for (sint32 i = floorInt(vmin - 0.5); i < floorInt(vmax + 0.5); ++i)
		for (sint32 j = floorInt(umin - 0.5); j < floorInt(umax + 0.5); ++j)
		{
			// The square between the centres of the four lumels that filtering blends there.
			const CUv q[4] = {{j + 0.5, i + 0.5}, {j + 1.5, i + 0.5}, {j + 1.5, i + 1.5}, {j + 0.5, i + 1.5}};
			bool touched = false;
			// A square is touched when one of its corners lies in the triangle, border included,
			// or when one of its sides crosses an edge of the triangle.
			for (int c = 0; c < 4 && !touched; ++c)
				touched = insideTriangle(t, q[c], false);
			for (int s = 0; s < 4 && !touched; ++s)
				for (int e = 0; e < 3 && !touched; ++e)
					touched = segmentsCross(q[s], q[(s + 1) % 4], t[e], t[(e + 1) % 3]);
			if (touched)
				markBlock(i, j);
		}
	// A triangle that lies wholly within one square contains none of the square's corners and
	// crosses none of its sides, so the loop above misses it. Marking the block around each corner
	// covers that case.
	for (const CUv &p : t)
		markBlock(floorInt(p.v - 0.5), floorInt(p.u - 0.5));
}

void CLumelPlane::initFrom(const CLumelPlane &other)
{
	resize(other.Width, other.Height);
	X = other.X;
	Y = other.Y;
	Mask = other.Mask;
	Faces = other.Faces;
}

void CLumelPlane::copyLayerTo(CLumelPlane &destination, uint32 layer) const
{
	if (destination.Width != Width || destination.Height != Height)
		destination.resize(Width, Height);
	// Layers added on the way to the wanted one stay zero until they are filled. The sizes already
	// agree here, so the layer can be copied as one run.
	while (destination.LayerCount <= layer)
		destination.addLayer();
	std::copy(Colors.begin(), Colors.begin() + std::ptrdiff_t(lumelCount()),
	          destination.Colors.begin() + std::ptrdiff_t(layer * lumelCount()));
}

// X and Y must already place the whole plane inside the lightmap, since the rows are indexed
// without a range check. Only a lumel occupied in both masks is a collision.
bool CLumelPlane::fitsAt(const CLumelPlane &lightmap) const
{
	for (uint32 i = 0; i < Height; ++i)
	{
		const std::size_t row = std::size_t(sint64(Y) + i) * lightmap.Width + std::size_t(X);
		for (uint32 j = 0; j < Width; ++j)
			if (Mask[index(i, j)] != 0 && lightmap.Mask[row + j] != 0)
				return false;
	}
	return true;
}

// Each row is scanned from the right, carrying the nearest free column along. A row with mask 1 1
// 0 1 gives 2 2 2 4, where 4, the width, means that nothing is free from there on. Rows outside
// the given range keep their entries.
void CLumelPlane::updateNextFree(uint32 firstRow, uint32 endRow) const
{
	_NextFree.resize(lumelCount());
	for (uint32 i = firstRow; i < endRow; ++i)
	{
		uint32 next = Width;
		for (uint32 j = Width; j-- > 0;)
		{
			if (Mask[index(i, j)] == 0)
				next = j;
			_NextFree[index(i, j)] = next;
		}
	}
}

// On success X and Y become the position in the lightmap and replace the plane's place among the
// face coordinates. A caller that has to move the faces by the difference must keep the old values
// first.
bool CLumelPlane::findPlace(const CLumelPlane &lightmap)
{
	// Also keeps the unsigned subtractions below from wrapping.
	if (Width > lightmap.Width || Height > lightmap.Height)
		return false;
	if (lightmap._NextFree.size() != lightmap.lumelCount())
		lightmap.updateNextFree(0, lightmap.Height);
	// The covered lumels are gathered once, because they are tested again at each position tried.
	std::vector<std::pair<uint32, uint32>> covered;
	for (uint32 i = 0; i < Height; ++i)
		for (uint32 j = 0; j < Width; ++j)
			if (Mask[index(i, j)] != 0)
				covered.push_back({i, j});
	// Positions are tried row by row, left to right; a position whose lumel (i, j) lands on an occupied run cannot
	// fit before that run ends, so the search jumps there directly and finds the same first fit.
	const sint32 rows = sint32(lightmap.Height - Height), columns = sint32(lightmap.Width - Width);
	for (sint32 y = 0; y < rows; ++y)
		for (sint32 x = 0; x < columns;)
		{
			sint32 next = x;
			for (const auto &[i, j] : covered)
			{
				const std::size_t at = lightmap.index(uint32(y) + i, uint32(x) + j);
				if (lightmap.Mask[at] != 0)
				{
					// If lumel column j = 2 at x = 3 hits a run whose next free column is 9, the
					// search goes on at x = 7. When the run reaches the right edge, the result
					// lies beyond the last column tried and ends the row. The lower bound x + 1
					// guarantees progress.
					next = std::max(x + 1, sint32(lightmap._NextFree[at]) - sint32(j));
					break;
				}
			}
			// No covered lumel collided. A plane with an empty mask gets here at the first
			// position tried.
			if (next == x)
			{
				X = x;
				Y = y;
				return true;
			}
			x = next;
		}
	// Where the search stopped: the far end of the last row tried.
	if (rows > 0 && columns > 0)
	{
		X = columns - 1;
		Y = rows - 1;
	}
	return false;
}

// X and Y must hold a valid position in the lightmap, as findPlace leaves them on success.
void CLumelPlane::putIn(CLumelPlane &lightmap, bool maskOnly) const
{
	while (lightmap.LayerCount < LayerCount)
		lightmap.addLayer();
	for (uint32 i = 0; i < Height; ++i)
		for (uint32 j = 0; j < Width; ++j)
		{
			const std::size_t from = index(i, j);
			// Empty lumels are skipped because they may belong to another plane that interlocks
			// with this one.
			if (Mask[from] == 0)
				continue;
			const std::size_t to = lightmap.index(uint32(Y + sint32(i)), uint32(X + sint32(j)));
			lightmap.Mask[to] = Mask[from];
			if (!maskOnly)
				for (uint32 k = 0; k < LayerCount; ++k)
					lightmap.Colors[k * lightmap.lumelCount() + to] = Colors[k * lumelCount() + from];
		}
	// Only the rows just written can have changed. If the table has not been built for this size,
	// findPlace builds it in full later.
	if (lightmap._NextFree.size() == lightmap.lumelCount())
		lightmap.updateNextFree(uint32(Y), uint32(Y) + Height);
}

CRGBAFloat CLumelPlane::averageColor(uint32 layer) const
{
	CRGBAFloat sum(0.f, 0.f, 0.f, 0.f);
	uint32 count = 0;
	for (std::size_t l = 0; l < lumelCount(); ++l)
		if (Mask[l] != 0)
		{
			sum += Colors[layer * lumelCount() + l];
			++count;
		}
	// A plane without covered lumels gives zero instead of dividing by zero.
	return count ? sum * (1.f / float(count)) : sum;
}

// Compares red, green and blue over the covered lumels and ignores alpha. A plane with an empty
// mask counts as uniform.
bool CLumelPlane::isUniform(uint32 layer, const CRGBAFloat &color, float tolerance) const
{
	for (std::size_t l = 0; l < lumelCount(); ++l)
	{
		if (Mask[l] == 0)
			continue;
		const CRGBAFloat &c = Colors[layer * lumelCount() + l];
		if (std::fabs(c.R - color.R) > tolerance || std::fabs(c.G - color.G) > tolerance ||
		    std::fabs(c.B - color.B) > tolerance)
			return false;
	}
	return true;
}

// Unlike isUniform, this also reads lumels outside the mask, so a bright colour left there makes
// the answer false.
bool CLumelPlane::isAllBlack(uint32 layer) const
{
	for (std::size_t l = 0; l < lumelCount(); ++l)
	{
		const CRGBAFloat &c = Colors[layer * lumelCount() + l];
		if (c.R > DarknessThreshold || c.G > DarknessThreshold || c.B > DarknessThreshold)
			return false;
	}
	return true;
}

void CLumelPlane::copyToTexture(ITexture &texture, uint32 layer) const
{
	if (layer >= LayerCount)
		return;
	// A texture that already has this size keeps its buffer, which must then hold four bytes per
	// lumel for the writes below.
	if (texture.getWidth(0) != Width || texture.getHeight(0) != Height)
		texture.resizeBuffer(Width, Height, CBitmap::RGBA);
	std::vector<uint8> &pixels = texture.getPixels(0);
	// A light of negative multiplier can leave a channel below 0: that is black, not a wrapped byte.
	const auto toByte = [](float channel)
	{
		// The fraction is cut off, so 0.5 becomes 127, and channels above 1 saturate at 255.
		const float scaled = channel * 255.f;
		return scaled > 255.f ? uint8(255) : scaled <= 0.f ? uint8(0) : uint8(scaled);
	};
	for (std::size_t l = 0; l < lumelCount(); ++l)
	{
		const CRGBAFloat &c = Colors[layer * lumelCount() + l];
		pixels[l * 4 + 0] = toByte(c.R);
		pixels[l * 4 + 1] = toByte(c.G);
		pixels[l * 4 + 2] = toByte(c.B);
		pixels[l * 4 + 3] = Mask[l] != 0 ? 255 : 0;
	}
}

// --- Face lists ----------------------------------------------------------------------------------------------------

void keepLightmappedFaces(const CMeshBuildData &, const CMeshBaseBuildData &base, TFaceList &faces)
{
	std::erase_if(faces,
	              [&](const CBuildFace *face)
	              {
		              const sint32 id = face->MaterialId;
		              // The range is tested before the material is looked up, so a face with an
		              // unassigned or stale id is dropped. The remaining faces keep their order.
		              return id < 0 || std::size_t(id) >= base.Materials.size() ||
		                     base.Materials[std::size_t(id)].getShaderType() != CMaterial::LightMap;
	              });
}

void sortFacesByMaterial(TFaceList &faces)
{
	exchangeSortDescending(faces, [](const CBuildFace *face) { return face->MaterialId; });
}

bool checkLightmapCoordinates(const TFaceList &faces)
{
	double area = 0.0;
	for (const CBuildFace *face : faces)
	{
		for (int c = 0; c < 3; ++c)
		{
			const CUv p = uvOf(*face, c);
			// Written so that a coordinate that is not a number fails too.
			if (!(std::fabs(p.u) <= MaxLightmapCoordinate) || !(std::fabs(p.v) <= MaxLightmapCoordinate))
				return false;
		}
		area += uvArea(*face);
	}
	// The limit applies to the sum, so single faces without area pass as long as the others make
	// up for them. An empty list fails.
	return area >= MinTotalArea;
}

// Looks for a common vertex pair, then compares the corners at both of its ends. Without the two
// flags, sharing the vertices is enough.
bool facesShareEdge(const CBuildFace &a, const CBuildFace &b, bool sameCoordinates, bool sameNormals)
{
	int a0 = -1, a1 = -1, b0 = -1, b1 = -1;
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
		{
			const uint32 ai = a.Corners[i].VertexIndex, ai1 = a.Corners[(i + 1) % 3].VertexIndex;
			const uint32 bj = b.Corners[j].VertexIndex, bj1 = b.Corners[(j + 1) % 3].VertexIndex;
			// The edge may run the same way in both faces or, as between neighbours of equal
			// winding, the opposite way. In each case a0 is paired with b0 and a1 with b1 so that
			// they name the same vertex. If several edges match, the last one found is compared.
			if (ai == bj && ai1 == bj1)
			{
				a0 = i, a1 = (i + 1) % 3, b0 = j, b1 = (j + 1) % 3;
			}
			else if (ai == bj1 && ai1 == bj)
			{
				a0 = i, a1 = (i + 1) % 3, b0 = (j + 1) % 3, b1 = j;
			}
		}
	if (a0 < 0)
		return false;
	const CBuildCorner *pairs[2][2] = {{&a.Corners[a0], &b.Corners[b0]}, {&a.Corners[a1], &b.Corners[b1]}};
	for (const auto &pair : pairs)
	{
		if (sameNormals && 1.f - pair[0]->Normal * pair[1]->Normal > NormalTolerance)
			return false;
		if (sameCoordinates)
		{
			const CTexCoord3 &ta = pair[0]->TexCoords[LightmapSet], &tb = pair[1]->TexCoords[LightmapSet];
			if (std::fabs(ta.U - tb.U) > CoordinateTolerance || std::fabs(ta.V - tb.V) > CoordinateTolerance)
				return false;
		}
	}
	return true;
}

// Looks for crossing edges first, then for a corner of one triangle inside the other, which finds
// a triangle that is wholly contained. Both tests are strict, so neighbours that meet along an
// edge are not reported.
bool uvTrianglesOverlap(const CBuildFace &a, const CBuildFace &b)
{
	CUv ta[3], tb[3];
	faceUvs(a, ta);
	faceUvs(b, tb);
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			if (segmentsCross(ta[i], ta[(i + 1) % 3], tb[j], tb[(j + 1) % 3]))
				return true;
	for (int i = 0; i < 3; ++i)
		if (insideTriangle(tb, ta[i], true) || insideTriangle(ta, tb[i], true))
			return true;
	return false;
}

// Membership is transitive: if A agrees with B and B with C, all three form one group even when A
// and C differ. Lightmap coordinates are not compared, so a seam does not split a group. The
// returned sizes add up to count, and each group starts where the previous one ends.
std::vector<uint32> splitSmoothingGroups(CBuildFace **faces, uint32 count, IProgress *progress)
{
	if (progress)
	{
		progress->setLine(4, "Grouping (1/2)");
		progress->update();
	}
	// The neighbour lists come out in increasing face index, as a scan of every pair k < n gives them.
	const CEdgeIndex edges(faces, count);
	std::vector<std::vector<uint32>> neighbours(count);
	std::vector<uint32> candidates;
	for (uint32 k = 0; k < count; ++k)
	{
		edges.neighbours(faces, k, candidates);
		// Each pair is tested once, from its lower index, and recorded for both faces.
		for (uint32 n : candidates)
			if (n > k && facesShareEdge(*faces[n], *faces[k], false, true))
			{
				neighbours[k].push_back(n);
				neighbours[n].push_back(k);
			}
	}
	for (auto &list : neighbours)
		std::sort(list.begin(), list.end());
	if (progress)
	{
		progress->setLine(4, "Grouping (2/2)");
		progress->update();
	}

	std::vector<uint32> sizes, order;
	std::vector<bool> visited(count, false);
	order.reserve(count);
	for (uint32 start = 0; start < count; ++start)
	{
		if (visited[start])
			continue;
		const std::size_t first = order.size();
		visited[start] = true;
		order.push_back(start);
		// The tail of order is the queue of the breadth-first walk and, at the same time, the
		// finished sequence of the group.
		for (std::size_t q = first; q < order.size(); ++q)
			for (uint32 n : neighbours[order[q]])
				if (!visited[n])
				{
					visited[n] = true;
					order.push_back(n);
				}
		sizes.push_back(uint32(order.size() - first));
	}
	// The pointers are read from a copy, because writing into faces would overwrite entries still
	// to be read.
	const TFaceList copy(faces, faces + count);
	for (uint32 i = 0; i < count; ++i)
		faces[i] = copy[order[i]];
	return sizes;
}

// Scales the group so that its lightmap area equals its world area divided by lumelSize squared.
// One factor serves all the faces, which keeps their layout but not an equal density on each face.
// lumelSize must be above zero.
bool scaleToLumelSize(float lumelSize, const std::vector<CVector> &worldVertices, CBuildFace **faces, uint32 count)
{
	double worldArea = 0.0, uvTotal = 0.0;
	for (uint32 f = 0; f < count; ++f)
	{
		const CBuildFace &face = *faces[f];
		const CVector &p0 = worldVertices[face.Corners[0].VertexIndex];
		const CVector &p1 = worldVertices[face.Corners[1].VertexIndex];
		const CVector &p2 = worldVertices[face.Corners[2].VertexIndex];
		worldArea += ((p1 - p0) ^ (p2 - p0)).norm() * 0.5;
		uvTotal += uvArea(face);
	}
	// Returns before any coordinate is changed and avoids dividing by an area near zero.
	if (uvTotal < MinGroupArea)
		return false;
	// With world area 400, lightmap area 0.25 and lumel size 2, the factor is 0.5 * sqrt(1600) =
	// 20. The area becomes 0.25 * 400 = 100 lumels, which is 400 / 4.
	const double factor = (1.0 / lumelSize) * std::sqrt(worldArea / uvTotal);
	for (uint32 f = 0; f < count; ++f)
		for (CBuildCorner &corner : faces[f]->Corners)
		{
			corner.TexCoords[LightmapSet].U = float(corner.TexCoords[LightmapSet].U * factor);
			corner.TexCoords[LightmapSet].V = float(corner.TexCoords[LightmapSet].V * factor);
		}
	return true;
}

// Grows each piece breadth-first from the first face not yet taken, over edges where both
// coordinates and normals agree. The pieces fill the positions from the front, and faces is
// rewritten only at the end.
std::vector<uint32> splitPieces(CBuildFace **faces, uint32 count)
{
	std::vector<uint32> sizes;
	if (count == 0)
		return sizes;
	// Positions move as faces join pieces; the edge index works on the original indices.
	const CEdgeIndex edges(faces, count);
	// The two tables are inverses of each other, and each swap below must update both.
	std::vector<uint32> positionOf(count), faceAt(count);
	for (uint32 i = 0; i < count; ++i)
		positionOf[i] = faceAt[i] = i;
	const TFaceList original(faces, faces + count);

	double extent = 0.0;
	for (uint32 i = 0; i < count; ++i)
	{
		const CUvBox box = uvBox(*faces[i]);
		extent += std::max(box.u1 - box.u0, box.v1 - box.v0);
	}
	// The cells are twice the average longest side: 10 faces whose sides sum to 40 give cells of
	// 8. The lower bound keeps the size above zero when the faces have no extent.
	CPieceOverlapIndex inPiece(std::max(extent / count * 2.0, 1e-3));

	std::vector<uint32> candidates;
	uint32 pieceStart = 0;
	while (pieceStart < count)
	{
		uint32 pieceEnd = pieceStart; // last position in the piece
		inPiece.clear();
		inPiece.add(original[faceAt[pieceStart]]);
		std::deque<uint32> queue{faceAt[pieceStart]};
		while (!queue.empty())
		{
			const uint32 f = queue.front();
			queue.pop_front();
			// Only faces sharing an edge's vertices can join, examined in the order of their positions now.
			edges.neighbours(original.data(), f, candidates);
			// Positions up to pieceEnd belong to this piece or to an earlier one, so those faces
			// are taken.
			std::erase_if(candidates, [&](uint32 g) { return positionOf[g] <= pieceEnd; });
			std::sort(candidates.begin(), candidates.end(),
			          [&](uint32 a, uint32 b) { return positionOf[a] < positionOf[b]; });
			for (uint32 g : candidates)
			{
				// A face refused for overlapping stays behind pieceEnd. It can be tried again from
				// another neighbour or end up in a later piece.
				if (!facesShareEdge(*original[f], *original[g], true, true) || inPiece.overlapsAny(*original[g]))
					continue;
				// Swaps g with the face just behind the piece. The position of g is read only now,
				// because an earlier swap in this loop may have moved it. When g is already in
				// place, the swap changes nothing.
				const uint32 to = pieceEnd + 1, from = positionOf[g];
				const uint32 displaced = faceAt[to];
				faceAt[to] = g;
				positionOf[g] = to;
				faceAt[from] = displaced;
				positionOf[displaced] = from;
				pieceEnd = to;
				inPiece.add(original[g]);
				queue.push_back(g);
			}
		}
		sizes.push_back(pieceEnd - pieceStart + 1);
		pieceStart = pieceEnd + 1;
	}
	for (uint32 i = 0; i < count; ++i)
		faces[i] = original[faceAt[i]];
	return sizes;
}

void sortPlanesBySize(std::vector<CLumelPlane *> &planes)
{
	// The product is formed in 64 bits, so large planes cannot overflow it.
	exchangeSortDescending(planes, [](const CLumelPlane *plane) { return sint64(plane->Width) * plane->Height; });
}

// Planes placed earlier stay valid while the lightmap grows, because resize keeps the contents at
// the same rows and columns. On failure the lightmap keeps the size it has reached.
bool placeInLightmap(CLumelPlane &lightmap, CLumelPlane &plane)
{
	while (true)
	{
		if (plane.findPlace(lightmap))
		{
			plane.putIn(lightmap, false);
			return true;
		}
		if (lightmap.Width >= MaxLightmapSize && lightmap.Height >= MaxLightmapSize)
			return false;
		// Doubles the shorter side, or the height when both are equal: 64 x 64 becomes 64 x 128,
		// then 128 x 128.
		if (lightmap.Width < lightmap.Height)
			lightmap.resize(lightmap.Width * 2, lightmap.Height);
		else
			lightmap.resize(lightmap.Width, lightmap.Height * 2);
	}
}

void translateLightmapCoordinates(const TFaceList &faces, float dx, float dy)
{
	for (CBuildFace *face : faces)
		for (CBuildCorner &corner : face->Corners)
		{
			corner.TexCoords[LightmapSet].U += dx;
			corner.TexCoords[LightmapSet].V += dy;
		}
}

// Must wait until the lightmap has its final size, since later growth would make the fractions
// wrong. At width 128, a U of 96 becomes 0.75.
void normalizeLightmapCoordinates(const TFaceList &faces, uint32 width, uint32 height)
{
	const float su = 1.f / float(width), sv = 1.f / float(height);
	for (CBuildFace *face : faces)
		for (CBuildCorner &corner : face->Corners)
		{
			corner.TexCoords[LightmapSet].U *= su;
			corner.TexCoords[LightmapSet].V *= sv;
		}
}

void collapseUniformPlane(CLumelPlane &plane)
{
	// All layers are checked before anything is changed, so a plane with one uneven layer is left
	// as it was. The averages are kept here because the resize below discards most lumels.
	std::vector<CRGBAFloat> averages(plane.LayerCount);
	for (uint32 k = 0; k < plane.LayerCount; ++k)
	{
		averages[k] = plane.averageColor(k);
		if (!plane.isUniform(k, averages[k], ColorTolerance))
			return;
	}
	// Runs before the resize because it needs the old width and height, and X and Y must still
	// match the face coordinates. With X = 10, Width = 20 and U = 20.5, the result is 10.5 + 10 /
	// 20 = 11, midway between the centres of the two new columns.
	for (CBuildFace *face : plane.Faces)
		for (CBuildCorner &corner : face->Corners)
		{
			CTexCoord3 &t = corner.TexCoords[LightmapSet];
			t.U = float(plane.X) + 0.5f + std::clamp((t.U - float(plane.X) - 0.5f) / float(plane.Width), 0.f, 1.f);
			t.V = float(plane.Y) + 0.5f + std::clamp((t.V - float(plane.Y) - 0.5f) / float(plane.Height), 0.f, 1.f);
		}
	plane.resize(2, 2);
	for (uint32 k = 0; k < plane.LayerCount; ++k)
		for (std::size_t l = 0; l < 4; ++l)
			plane.color(k, l) = averages[k];
	// Filtering between the centres blends all four lumels, so each must be occupied, even those
	// that were empty before.
	std::fill(plane.Mask.begin(), plane.Mask.end(), uint8(1));
}
