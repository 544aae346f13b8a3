/// A spatial index of elements as seen from one point (the position of a static point light): the six faces of a
/// cube around that point, each a grid of n x n cells. An element is filed in every cell through which the centre
/// sees it, so a query with a point gives the elements of the one cell through which the centre sees that point: a
/// shadow test from the light to the point meets only the casters that can lie on the segment between them.
///
/// Filled once (create, insert), compiled into flat per-cell arrays (compile), then queried (select and the
/// iteration). A query is one face test, one plane intersection and one cell lookup.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/quad_grid.h"
#include "kiv/misc/vector.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace KV3D
{
using namespace KVMISC;

/// The compiled form of a quad grid: every cell's elements side by side in one array, in the filling grid's
/// selection order. Unlike the filling grid it is a plain value.
template <class T>
class CStaticQuadGrid
{
public:
	/// Takes size, cell size and base matrix from the grid and copies out what each cell centre selects. The
	/// grid's selection is empty afterwards.
	void build(CQuadGrid<T> &grid)
	{
		_Size = grid.getSize();
		_SizeLog2 = 0;
		while ((1u << _SizeLog2) < _Size)
			++_SizeLog2;
		_EltSize = grid.getEltSize();
		_ChangeBase = grid.getBaseMatrix();
		const CMatrix toWorld = _ChangeBase.inverted();
		_Cells.assign(std::size_t(_Size) * _Size, CCell{});
		// Two passes, so that the element array is allocated once at its final size.
		uint32 total = 0;
		for (uint32 y = 0; y < _Size; ++y)
			for (uint32 x = 0; x < _Size; ++x)
			{
				selectCell(grid, toWorld, x, y);
				uint32 count = 0;
				for (auto it = grid.begin(); it != grid.end(); ++it)
					++count;
				_Cells[y * _Size + x].Count = count;
				total += count;
			}
		_Elements.clear();
		_Elements.reserve(total);
		for (uint32 y = 0; y < _Size; ++y)
			for (uint32 x = 0; x < _Size; ++x)
			{
				selectCell(grid, toWorld, x, y);
				_Cells[y * _Size + x].First = uint32(_Elements.size());
				for (auto it = grid.begin(); it != grid.end(); ++it)
					_Elements.push_back(*it);
			}
		grid.unselectAll();
	}

	/// The cell under p: its first element (null for an empty grid) and its count.
	const T *select(const CVector &p, uint32 &count) const
	{
		const CVector q = _ChangeBase.transformPoint(p);
		const float inv = 1.f / _EltSize;
		const uint32 x = uint32(cellIndex(q.x * inv)) & (_Size - 1);
		const uint32 y = uint32(cellIndex(q.y * inv)) & (_Size - 1);
		const CCell &cell = _Cells[y * _Size + x];
		count = cell.Count;
		return count ? &_Elements[cell.First] : nullptr;
	}

	[[nodiscard]] uint32 getSize() const { return _Size; }
	[[nodiscard]] float getEltSize() const { return _EltSize; }

private:
	struct CCell
	{
		uint32 First = 0;
		uint32 Count = 0;
	};

	void selectCell(CQuadGrid<T> &grid, const CMatrix &toWorld, uint32 x, uint32 y) const
	{
		const CVector centre =
		    toWorld.transformPoint(CVector((float(x) + 0.5f) * _EltSize, (float(y) + 0.5f) * _EltSize, 0));
		grid.select(centre, centre);
	}

	static sint32 cellIndex(float v)
	{
		// Clamped before the cast; only the low bits count after the mask.
		constexpr float Limit = 1073741824.f;
		return sint32(std::clamp(std::floor(v), -Limit, Limit));
	}

	uint32 _Size = 16;
	uint32 _SizeLog2 = 4;
	float _EltSize = 1.f;
	CMatrix _ChangeBase;
	std::vector<CCell> _Cells = std::vector<CCell>(16 * 16);
	std::vector<T> _Elements;
};

template <class T>
class CCubeGrid
{
public:
	static constexpr uint32 NumFaces = 6;
	/// How far, in face units, the box of a triangle's part on a face reaches past it.
	static constexpr float BorderMargin = 1.f / 65536.f;

	CCubeGrid()
	{
		for (auto &grid : _Grids)
			grid = std::make_unique<CQuadGrid<T>>();
	}

	/// The faces around center, each of n x n cells of side 1 / n on the projection square.
	void create(const CVector &center, uint32 n)
	{
		kvassert(!_Compiled);
		_Center = center;
		for (uint32 f = 0; f < NumFaces; ++f)
		{
			_Grids[f]->create(n, 1.f / float(n));
			_Grids[f]->setBaseMatrix(face(f).ToFace);
		}
	}

	/// Files elt in every cell of every face through which the centre sees the triangle.
	void insert(const CVector corners[3], const T &elt)
	{
		kvassert(!_Compiled);
		// A triangle clipped by four planes has at most 7 corners; each clip needs one more.
		CVector polyA[8], polyB[8];
		for (uint32 f = 0; f < NumFaces; ++f)
		{
			const CFace &fc = face(f);
			for (uint32 k = 0; k < 3; ++k)
				polyA[k] = corners[k] - _Center;
			sint count = 3;
			CVector *in = polyA, *out = polyB;
			for (const CPlane &side : fc.Sides)
			{
				count = side.clipPolygonFront(in, out, count);
				std::swap(in, out);
				if (count == 0)
					break;
			}
			if (count < 3)
				continue;
			CVector bMin(1, 1, 1), bMax(-1, -1, -1);
			for (sint k = 0; k < count; ++k)
			{
				const CVector p = fc.Projection.intersectSegment(CVector::Null, in[k]);
				bMin.setComponentMin(bMin, p);
				bMax.setMaxOf(bMax, p);
			}
			// A part clipped at the face's border ends exactly on it, where a segment along the border looks up the
			// cell beyond: the box reaches a little further so that it covers that cell too.
			const CVector margin(BorderMargin, BorderMargin, BorderMargin);
			_Grids[f]->insert(bMin - margin, bMax + margin, elt);
		}
	}

	/// Freezes the faces into flat arrays and frees the filling grids' content.
	void compile()
	{
		kvassert(!_Compiled);
		for (uint32 f = 0; f < NumFaces; ++f)
		{
			_StaticGrids[f].build(*_Grids[f]);
			_Grids[f]->clear();
		}
		_Compiled = true;
		_Sel = nullptr;
		_SelIndex = 0;
		_SelCount = 0;
	}

	/// Selects the cell through which the centre sees p.
	void select(const CVector &p)
	{
		kvassert(_Compiled);
		const CVector d = p - _Center;
		const sint32 nSelGrid = faceOf(d);
		kvassertAs(nSelGrid != -1, "nSelGrid!=-1");
		_SelIndex = 0;
		_SelCount = 0;
		_Sel = nullptr;
		if (nSelGrid < 0)
			return;
		const CVector q = face(uint32(nSelGrid)).Projection.intersectSegment(CVector::Null, d);
		_Sel = _StaticGrids[nSelGrid].select(q, _SelCount);
	}

	const T &getSel() const
	{
		kvassert(_Compiled);
		return _Sel[_SelIndex];
	}
	void nextSel()
	{
		kvassert(_Compiled);
		++_SelIndex;
	}
	[[nodiscard]] bool isEndSel() const
	{
		kvassert(_Compiled);
		return _SelIndex >= _SelCount;
	}

	/// The face through which the centre sees the direction d: the last of the faces, in index order, whose pyramid
	/// holds it (edges and corners belong to the later face); -1 for none (a component that is not a number).
	static sint32 faceOf(const CVector &d)
	{
		sint32 sel = -1;
		if (-d.z <= d.x && d.x <= d.z && -d.z <= d.y && d.y <= d.z && d.z >= 0)
			sel = 0;
		if (d.z <= d.x && d.x <= -d.z && d.z <= d.y && d.y <= -d.z && d.z <= 0)
			sel = 1;
		if (d.x <= 0 && d.x <= d.y && d.y <= -d.x && d.x <= d.z && d.z <= -d.x)
			sel = 2;
		if (d.x >= 0 && -d.x <= d.y && d.y <= d.x && -d.x <= d.z && d.z <= d.x)
			sel = 3;
		if (d.y <= 0 && d.y <= d.x && d.x <= -d.y && d.y <= d.z && d.z <= -d.y)
			sel = 4;
		if (d.y >= 0 && -d.y <= d.x && d.x <= d.y && -d.y <= d.z && d.z <= d.y)
			sel = 5;
		return sel;
	}

private:
	struct CFace
	{
		/// World (relative to the centre) to face space, whose x and y are the face's (u, v).
		CMatrix ToFace;
		/// K . p = 0.5.
		CPlane Projection;
		/// The pyramid |u| <= k, |v| <= k, each plane positive inside.
		std::array<CPlane, 4> Sides;
	};

	static const CFace &face(uint32 f)
	{
		static const std::array<CFace, NumFaces> faces = []
		{
			// The face rotations' columns I, J, K.
			const CVector axes[NumFaces][3] = {
			    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
			    {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
			    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
			};
			std::array<CFace, NumFaces> out;
			for (uint32 f = 0; f < NumFaces; ++f)
			{
				const CVector &i = axes[f][0], &j = axes[f][1], &k = axes[f][2];
				CMatrix rot;
				rot.setRotationAxes(i, j, k, true);
				out[f].ToFace = rot.inverted();
				out[f].Projection = CPlane(k.x, k.y, k.z, -0.5f);
				const CVector normals[4] = {k - i, k + i, k - j, k + j};
				for (uint32 s = 0; s < 4; ++s)
					out[f].Sides[s].make(normals[s], CVector::Null);
			}
			return out;
		}();
		return faces[f];
	}

	CVector _Center = CVector::Null;
	/// Held by pointer: a quad grid's nodes point at their grid, which must not move.
	std::array<std::unique_ptr<CQuadGrid<T>>, NumFaces> _Grids;
	std::array<CStaticQuadGrid<T>, NumFaces> _StaticGrids;
	bool _Compiled = false;
	const T *_Sel = nullptr;
	uint32 _SelIndex = 0;
	uint32 _SelCount = 0;
};

} // namespace KV3D
