/// A square, toroidal grid of cells for elements that occupy an axis-aligned box: each cell lists the elements whose
/// box covers it, and selecting a box lists every element sharing a cell with it, each once. The grid wraps in both
/// directions, so a finite grid indexes an endless plane. Boxes are moved into grid space by the base matrix; its x
/// and y address the cells, z is ignored.
///
/// All storage comes from two block pools, so inserting and erasing touch no general heap once the pools have blocks.
/// The cost of an operation is the number of cells its box covers; a box as wide as the grid covers each column or
/// row once.
#pragma once

#include "kiv/misc/block_memory.h"
#include "kiv/misc/common.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

namespace KVMISC
{

template <class T>
class CQuadGrid
{
	struct CNode;
	struct CBaseNode
	{
		CBaseNode *Prev = nullptr;
		CNode *Next = nullptr;
		bool Selected = false;
	};
	struct CNode : CBaseNode
	{
		T Elt{};
		uint16 X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
	};
	using TCell = std::list<CNode *, CBlockPoolAllocator<CNode *>>;

public:
	/// A position in the selection; the end is null.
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
		CIterator operator++(int)
		{
			CIterator old = *this;
			_Node = _Node->Next;
			return old;
		}
		bool operator==(const CIterator &other) const = default;

	private:
		friend class CQuadGrid;
		CNode *_Node;
	};

	/// memoryBlockSize: elements (and cell-list nodes) per pool block. A new grid has 16 by 16 cells of size 1 and
	/// the identity as its base matrix.
	explicit CQuadGrid(uint32 memoryBlockSize = 16) : _NodePool(memoryBlockSize), _ListNodePool(memoryBlockSize)
	{
		create(16, 1.f);
	}
	CQuadGrid(const CQuadGrid &) = delete;
	CQuadGrid &operator=(const CQuadGrid &) = delete;
	~CQuadGrid()
	{
		clear();
		_Grid.clear();
	}

	/// Erases every element, then makes size x size empty cells of side eltSize. size is a power of two up to 32768.
	void create(uint32 size, float eltSize)
	{
		clear();
		kvassertAs(KVMISC::isPowerOf2(size), "KVMISC::isPowerOf2(size)");
		kvassertAs(size <= 32768, "size<=32768");
		size = std::clamp(size, 1u, 32768u);
		uint32 logSize = 0;
		while ((2u << logSize) <= size)
			++logSize;
		_LogSize = logSize;
		_Size = 1u << logSize;
		_Grid.clear();
		_Grid.resize(std::size_t(_Size) * _Size, TCell(CBlockPoolAllocator<CNode *>(&_ListNodePool)));
		kvassertAs(eltSize > 0, "eltSize>0");
		_EltSize = eltSize;
	}

	void setBaseMatrix(const CMatrix &m) { _BaseMatrix = m; }
	[[nodiscard]] const CMatrix &getBaseMatrix() const { return _BaseMatrix; }
	[[nodiscard]] uint32 getSize() const { return _Size; }
	[[nodiscard]] float getEltSize() const { return _EltSize; }

	/// Files a copy of elt under every cell its box covers; the element starts unselected.
	CIterator insert(const CVector &bMin, const CVector &bMax, const T &elt)
	{
		const CVector a = _BaseMatrix.transformPoint(bMin);
		const CVector b = _BaseMatrix.transformPoint(bMax);
		CNode *node = _NodePool.allocate();
		node->Elt = elt;
		linkFront(_Unselected, node, false);
		getCellRange(a, b, node->X0, node->X1, node->Y0, node->Y1);
		for (uint32 y = node->Y0; y < node->Y1; ++y)
			for (uint32 x = node->X0; x < node->X1; ++x)
				cell(x, y).push_back(node);
		return CIterator(node);
	}

	/// Takes the element out of its cells and the grid. Answers the next selected element when the erased one was
	/// selected, so that a selection can be erased while it is walked; else the end.
	CIterator erase(CIterator it)
	{
		CNode *node = it._Node;
		if (!node)
			return end();
		for (uint32 y = node->Y0; y < node->Y1; ++y)
			for (uint32 x = node->X0; x < node->X1; ++x)
			{
				TCell &list = cell(x, y);
				const auto found = std::find(list.begin(), list.end(), node);
				if (found != list.end())
					list.erase(found);
			}
		CNode *next = node->Next;
		const bool selected = node->Selected;
		unlink(node);
		_NodePool.free(node);
		return selected ? CIterator(next) : end();
	}

	/// Selects every element that shares a cell with the box, each once, and nothing else. The selection lists them
	/// in the reverse order of their first meeting in a scan of the cells row by row.
	void select(const CVector &bMin, const CVector &bMax)
	{
		const CVector a = _BaseMatrix.transformPoint(bMin);
		const CVector b = _BaseMatrix.transformPoint(bMax);
		unselectAll();
		uint16 x0, x1, y0, y1;
		getCellRange(a, b, x0, x1, y0, y1);
		for (uint32 y = y0; y < y1; ++y)
			for (uint32 x = x0; x < x1; ++x)
				for (CNode *node : cell(x, y))
					if (!node->Selected)
					{
						unlink(node);
						linkFront(_Selected, node, true);
					}
	}

	void selectAll() { moveAll(_Unselected, _Selected, true); }
	void unselectAll() { moveAll(_Selected, _Unselected, false); }

	[[nodiscard]] CIterator begin() const { return CIterator(_Selected.Next); }
	[[nodiscard]] CIterator end() const { return CIterator(nullptr); }

	/// Erases every element.
	void clear()
	{
		selectAll();
		for (CIterator it = begin(); it != end();)
			it = erase(it);
	}

private:
	TCell &cell(uint32 x, uint32 y) { return _Grid[((y & (_Size - 1)) << _LogSize) + (x & (_Size - 1))]; }

	static void linkFront(CBaseNode &head, CNode *node, bool selected)
	{
		node->Prev = &head;
		node->Next = head.Next;
		if (head.Next)
			head.Next->Prev = node;
		head.Next = node;
		node->Selected = selected;
	}

	static void unlink(CNode *node)
	{
		node->Prev->Next = node->Next;
		if (node->Next)
			node->Next->Prev = node->Prev;
		node->Prev = nullptr;
		node->Next = nullptr;
	}

	static void moveAll(CBaseNode &from, CBaseNode &to, bool selected)
	{
		while (CNode *node = from.Next)
		{
			unlink(node);
			linkFront(to, node, selected);
		}
	}

	/// Cells covered by the box of two grid-space points, per axis [lo, hi) before wrapping: at least one cell, the
	/// whole axis at most.
	void getCellRange(const CVector &a, const CVector &b, uint16 &x0, uint16 &x1, uint16 &y0, uint16 &y1) const
	{
		const float inv = 1.f / _EltSize;
		axisRange(std::min(a.x, b.x) * inv, std::max(a.x, b.x) * inv, x0, x1);
		axisRange(std::min(a.y, b.y) * inv, std::max(a.y, b.y) * inv, y0, y1);
	}

	void axisRange(float lo, float hi, uint16 &first, uint16 &last) const
	{
		// Clamped before the cast: a box far out on the plane must not overflow the integer.
		constexpr float Limit = 1073741824.f;
		sint32 i0 = sint32(std::clamp(std::floor(lo), -Limit, Limit));
		sint32 i1 = sint32(std::clamp(std::ceil(hi), -Limit, Limit));
		if (i1 == i0)
			i1 = i0 + 1;
		// In 64 bits: the two clamped ends of a box far out both ways are 2^31 apart.
		if (sint64(i1) - i0 < sint64(_Size))
		{
			i0 &= _Size - 1;
			i1 &= _Size - 1;
			if (i0 >= i1)
				i1 += _Size;
		}
		else
		{
			i0 = 0;
			i1 = _Size;
		}
		first = uint16(i0);
		last = uint16(i1);
	}

	CBlockPool<CNode> _NodePool;
	CBlockPoolBase _ListNodePool;
	std::vector<TCell> _Grid;
	uint32 _Size = 0;
	uint32 _LogSize = 0;
	float _EltSize = 1.f;
	CMatrix _BaseMatrix;
	CBaseNode _Selected;
	CBaseNode _Unselected;
};

} // namespace KVMISC
