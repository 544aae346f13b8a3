/// The collision library's grid of elements filed by their boxes: a square, wrapping grid of cells, each listing the
/// elements whose box covers it. Selecting a box gathers the elements of the covered cells, each once, into an
/// intrusive list that needs no storage of its own. The grid wraps, so positions size * eltSize apart share a cell:
/// callers test each selected element's own box.
///
/// Element nodes and cell lists come from the general heap; the grid owns them. Inserting and selecting cost the
/// number of covered cells.
#pragma once

#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

namespace KVCOLL
{

using namespace KVMISC;

template <class T>
class CQuadGrid
{
	struct CNode;
	struct CLink
	{
		/// Null when not selected; the first selected node's previous is the grid's sentinel.
		CLink *Prev = nullptr;
		CNode *Next = nullptr;
	};
	struct CNode : CLink
	{
		T Elt{};
		uint16 X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
	};

public:
	class CIterator
	{
	public:
		CIterator(CNode *node = nullptr) : _Node(node) {}
		T &operator*() const { return _Node->Elt; }
		T *operator->() const { return &_Node->Elt; }
		CIterator &operator++()
		{
			_Node = _Node->Next;
			return *this;
		}
		bool operator==(const CIterator &other) const = default;

	private:
		friend class CQuadGrid;
		CNode *_Node;
	};

	/// 16 by 16 cells of size 1, with the identity as base matrix.
	CQuadGrid() { _Cells.resize(_Size * _Size); }
	CQuadGrid(const CQuadGrid &) = delete;
	CQuadGrid &operator=(const CQuadGrid &) = delete;
	~CQuadGrid() { clear(); }

	/// Empties the grid and sets its cells; size is a power of two up to 32768, eltSize above 0.
	void create(uint32 size, float eltSize)
	{
		clear();
		kvassertAs(isPowerOf2(size), "isPowerOf2(size)");
		kvassertAs(size <= 32768, "size<=32768");
		_SizePower = ceilLog2(size);
		_Size = 1u << _SizePower;
		_Cells.resize(size_t(_Size) * _Size);
		kvassertAs(eltSize > 0, "eltSize>0");
		_EltSize = eltSize;
	}

	void changeBase(const CMatrix &base) { _ChangeBasis = base; }
	uint32 getSize() const { return _Size; }
	float getEltSize() const { return _EltSize; }

	/// Files the element under every cell its box covers in x and y, at the end of each cell's list.
	CIterator insert(const CVector &a, const CVector &b, const T &elt)
	{
		CNode *node = new CNode;
		node->Elt = elt;
		const CRange r = cellRange(_ChangeBasis * a, _ChangeBasis * b);
		node->X0 = static_cast<uint16>(r.X0), node->X1 = static_cast<uint16>(r.X1);
		node->Y0 = static_cast<uint16>(r.Y0), node->Y1 = static_cast<uint16>(r.Y1);
		forEachCell(r, [node](std::list<CNode *> &cell) { cell.push_back(node); });
		return CIterator(node);
	}

	/// Replaces the selection by the elements of the cells the box covers, rows outer, each once.
	void select(const CVector &a, const CVector &b)
	{
		clearSelection();
		const CRange r = cellRange(_ChangeBasis * a, _ChangeBasis * b);
		forEachCell(r,
		            [this](std::list<CNode *> &cell)
		            {
			            for (CNode *node : cell)
				            pushSelected(node);
		            });
	}

	void selectAll()
	{
		clearSelection();
		for (auto &cell : _Cells)
			for (CNode *node : cell)
				pushSelected(node);
	}

	void clearSelection()
	{
		CNode *node = _Selection.Next;
		while (node)
		{
			CNode *next = node->Next;
			node->Prev = nullptr;
			node->Next = nullptr;
			node = next;
		}
		_Selection.Next = nullptr;
	}

	/// From the element selected last.
	CIterator begin() const { return CIterator(_Selection.Next); }
	CIterator end() const { return CIterator(); }

	/// Removes the element from its cells and frees it; answers the next selected element, or end() when the
	/// element was not selected.
	CIterator erase(CIterator it)
	{
		CNode *node = it._Node;
		if (!node)
			return CIterator();
		const CRange r{node->X0, node->Y0, node->X1, node->Y1};
		forEachCell(r,
		            [node](std::list<CNode *> &cell)
		            {
			            const auto found = std::find(cell.begin(), cell.end(), node);
			            if (found != cell.end())
				            cell.erase(found);
		            });
		CNode *next = nullptr;
		if (node->Prev)
		{
			next = node->Next;
			node->Prev->Next = next;
			if (next)
				next->Prev = node->Prev;
		}
		delete node;
		return CIterator(next);
	}

	/// Erases every element.
	void clear()
	{
		selectAll();
		CIterator it = begin();
		while (it != end())
			it = erase(it);
		_Selection.Next = nullptr;
	}

private:
	struct CRange
	{
		sint32 X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
	};

	void pushSelected(CNode *node)
	{
		if (node->Prev)
			return;
		node->Prev = &_Selection;
		node->Next = _Selection.Next;
		if (_Selection.Next)
			_Selection.Next->Prev = node;
		_Selection.Next = node;
	}

	/// Cells covered by a box in grid space; an empty range covers one cell, one as wide as the grid covers it once.
	CRange cellRange(const CVector &a, const CVector &b) const
	{
		const float scale = 1.f / _EltSize;
		const float minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
		const float minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
		CRange r;
		axisRange(minX * scale, maxX * scale, r.X0, r.X1);
		axisRange(minY * scale, maxY * scale, r.Y0, r.Y1);
		return r;
	}

	void axisRange(float lo, float hi, sint32 &first, sint32 &last) const
	{
		const sint32 size = static_cast<sint32>(_Size);
		// Clamped before the cast; a box that far out covers the whole grid anyway.
		constexpr float Limit = 1e9f;
		first = static_cast<sint32>(std::floor(std::clamp(lo, -Limit, Limit)));
		last = static_cast<sint32>(std::ceil(std::clamp(hi, -Limit, Limit)));
		if (last == first)
			last = first + 1;
		if (last - first < size)
		{
			first &= size - 1;
			last &= size - 1;
			if (first >= last)
				last += size;
		}
		else
		{
			first = 0;
			last = size;
		}
	}

	template <class F>
	void forEachCell(const CRange &r, F &&visit)
	{
		const sint32 mask = static_cast<sint32>(_Size) - 1;
		for (sint32 y = r.Y0; y < r.Y1; ++y)
			for (sint32 x = r.X0; x < r.X1; ++x)
				visit(_Cells[(static_cast<size_t>(y & mask) << _SizePower) + static_cast<size_t>(x & mask)]);
	}

	std::vector<std::list<CNode *>> _Cells;
	uint32 _Size = 16;
	uint32 _SizePower = 4;
	float _EltSize = 1.f;
	CMatrix _ChangeBasis;
	CLink _Selection;
};

} // namespace KVCOLL
