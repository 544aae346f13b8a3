/// Finding the tile under the mouse: a loose quad tree of elements with axis boxes, queried with plane sets, and the
/// ray pick over the painted objects' tiles.
///
/// The tree divides the x and z axes of its base space into quarters down to maxDepth levels; y is never divided, but
/// each cell's y range grows to enclose what is inserted into it or below it. An element goes to the deepest level
/// whose cells are larger than it and is linked into every cell of that level it overlaps, at most 2 x 2 cells, which
/// have four different places among their parents' children: each element node carries one link pair per place. The
/// tree owns its nodes and cells; an element is a value (the painter keeps tile pointers). Cells are allocated when a
/// leaf is split, nodes one by one at insertion; a selection costs the cells its planes do not reject.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"
#include "platform/max/interval.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace KV3D
{

using namespace KVMISC;

struct CViewportRect;
class CCamera;
struct EPM_PaintTile;
struct PaintedObject;

template <class T>
class CQuadTree
{
	struct CNode;
	struct CCell;

public:
	/// Walks the selection, newest first.
	class CIterator
	{
	public:
		CIterator() = default;
		[[nodiscard]] T &operator*() const { return _Node->Element; }
		CIterator &operator++()
		{
			_Node = _Node->Next;
			return *this;
		}
		bool operator==(const CIterator &other) const = default;

	private:
		friend class CQuadTree;
		explicit CIterator(CNode *node) : _Node(node) {}
		CNode *_Node = nullptr;
	};

	CQuadTree()
	{
		_Root.Min = CVector(-0.5f, 0.f, -0.5f);
		_Root.Max = CVector(0.5f, 0.f, 0.5f);
	}
	~CQuadTree() { clear(); }
	CQuadTree(const CQuadTree &) = delete;
	CQuadTree &operator=(const CQuadTree &) = delete;

	/// The rotation that takes world points into the tree's space; elements already inserted keep their place.
	void changeBase(const CMatrix &base) { _Base = base; }
	[[nodiscard]] const CMatrix &getBase() const { return _Base; }

	/// Empties the tree; the root spans centre +- size / 2 in x and z of the tree's space, and y = centre.y.
	void create(sint maxDepth, const CVector &centre, float size)
	{
		clear();
		const CVector c = _Base * centre;
		_Root.Min = CVector(c.x - size / 2.f, c.y, c.z - size / 2.f);
		_Root.Max = CVector(c.x + size / 2.f, c.y, c.z + size / 2.f);
		_MaxDepth = maxDepth;
		_Size = size;
	}

	/// Inserts an element with the box spanned by two world points; the iterator is the element's node, out of the
	/// selection.
	CIterator insert(const CVector &boxMin, const CVector &boxMax, const T &element)
	{
		const CVector a = _Base * boxMin, b = _Base * boxMax;
		const CVector myboxmin(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
		const CVector myboxmax(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
		kvassertAs(myboxmax.x >= myboxmin.x, "myboxmax.x>=myboxmin.x");
		kvassertAs(myboxmax.y >= myboxmin.y, "myboxmax.y>=myboxmin.y");
		kvassertAs(myboxmax.z >= myboxmin.z, "myboxmax.z>=myboxmin.z");

		// The deepest level whose cells are larger than the element.
		const float g = 1.01f * std::max(myboxmax.x - myboxmin.x, myboxmax.z - myboxmin.z);
		sint level = 0;
		float h = _Size / 2.f;
		while (level < _MaxDepth && g < h)
		{
			level++;
			h /= 2.f;
		}

		_Nodes.push_back(std::make_unique<CNode>());
		CNode *node = _Nodes.back().get();
		node->Element = element;
		const bool inside = _Root.Min.x <= myboxmin.x && _Root.Min.z <= myboxmin.z && _Root.Max.x >= myboxmax.x &&
		                    _Root.Max.z >= myboxmax.z;
		if (!inside)
		{
			_Root.growY(myboxmin, myboxmax);
			_Root.link(node);
		}
		else
			insertInto(_Root, level, myboxmin, myboxmax, node);
		return CIterator(node);
	}

	/// Deletes every element and every cell below the root, and empties the selection.
	void clear()
	{
		clearSelection();
		for (const std::unique_ptr<CNode> &node : _Nodes)
			node->unlink();
		_Nodes.clear();
		for (std::unique_ptr<CCell> &child : _Root.Children)
			child.reset();
		_Root.YUnset = true;
		for (CNode *&head : _Root.Heads)
			head = nullptr;
	}

	void clearSelection()
	{
		CNode *node = _Selection.Next;
		while (node)
		{
			CNode *next = node->Next;
			node->Prev = node->Next = nullptr;
			node = next;
		}
		_Selection.Next = nullptr;
	}

	/// Selects every element linked to a cell that none of the world planes has wholly on its positive side.
	void select(const std::vector<CPlane> &planes)
	{
		clearSelection();
		const CMatrix toWorld = _Base.inverted();
		std::vector<CPlane> local;
		local.reserve(planes.size());
		for (const CPlane &plane : planes)
			local.push_back(plane * toWorld);
		selectIn(_Root, local);
	}

	/// Selects the cells around the line of the ray.
	void selectRay(const CVector &origin, const CVector &direction)
	{
		CVector dir = direction.normalized();
		CVector axis(1.f, 0.f, 0.f);
		if ((dir ^ axis).isNull())
			axis = CVector(0.f, 1.f, 0.f);
		const CVector i = (dir ^ axis).normalized();
		const CVector k = (i ^ dir).normalized();
		std::vector<CPlane> planes(4);
		planes[0].make(i, origin);
		planes[1].make(k, origin);
		planes[2].make(-i, origin);
		planes[3].make(-k, origin);
		select(planes);
	}

	[[nodiscard]] CIterator begin() const { return CIterator(_Selection.Next); }
	[[nodiscard]] CIterator end() const { return CIterator(); }

	[[nodiscard]] sint getMaxDepth() const { return _MaxDepth; }
	[[nodiscard]] float getSize() const { return _Size; }
	/// The level of the cells whose lists hold the element's node; -1 for no node.
	[[nodiscard]] sint levelOf(CIterator it) const { return it._Node ? it._Node->Level : -1; }

private:
	struct CNode
	{
		CNode *Prev = nullptr;
		CNode *Next = nullptr;
		CNode *QuadPrevs[4] = {nullptr, nullptr, nullptr, nullptr};
		CNode *QuadNexts[4] = {nullptr, nullptr, nullptr, nullptr};
		/// One head per list index of the cells it is linked into, to unlink it from the front of a list.
		CCell *Owners[4] = {nullptr, nullptr, nullptr, nullptr};
		sint Level = -1;
		T Element{};

		void unlink()
		{
			if (Prev)
			{
				Prev->Next = Next;
				if (Next)
					Next->Prev = Prev;
				Prev = Next = nullptr;
			}
			for (sint i = 0; i < 4; i++)
			{
				if (QuadPrevs[i])
				{
					kvassertAs(QuadPrevs[i]->QuadNexts[i] == this, "QuadPrevs[i]->QuadNexts[i]==this");
					QuadPrevs[i]->QuadNexts[i] = QuadNexts[i];
				}
				else if (Owners[i])
					Owners[i]->Heads[i] = QuadNexts[i];
				if (QuadNexts[i])
				{
					kvassertAs(QuadNexts[i]->QuadPrevs[i] == this, "QuadNexts[i]->QuadPrevs[i]==this");
					QuadNexts[i]->QuadPrevs[i] = QuadPrevs[i];
				}
				QuadPrevs[i] = QuadNexts[i] = nullptr;
				Owners[i] = nullptr;
			}
		}
	};

	struct CCell
	{
		sint Level = 0;
		sint ListIndex = 0;
		CVector Min, Max;
		bool YUnset = true;
		std::unique_ptr<CCell> Children[4];
		CNode *Heads[4] = {nullptr, nullptr, nullptr, nullptr};

		[[nodiscard]] bool isLeaf() const { return !Children[0]; }

		void growY(const CVector &boxMin, const CVector &boxMax)
		{
			if (YUnset)
			{
				Min.y = boxMin.y;
				Max.y = boxMax.y;
				YUnset = false;
			}
			else
			{
				Min.y = std::min(Min.y, boxMin.y);
				Max.y = std::max(Max.y, boxMax.y);
			}
		}

		void link(CNode *node)
		{
			const sint i = ListIndex;
			kvassertAs(node->QuadNexts[i] == nullptr, "newNode->QuadNexts[ListIndex]==NULL");
			node->QuadNexts[i] = Heads[i];
			node->QuadPrevs[i] = nullptr;
			if (Heads[i])
				Heads[i]->QuadPrevs[i] = node;
			Heads[i] = node;
			node->Owners[i] = this;
			node->Level = Level;
		}

		void split()
		{
			kvassertAs(isLeaf(), "isLeaf()");
			const CVector mid = (Min + Max) / 2.f;
			for (sint c = 0; c < 4; c++)
			{
				auto child = std::make_unique<CCell>();
				child->Level = Level + 1;
				child->ListIndex = c;
				child->Min = CVector((c & 1) ? mid.x : Min.x, 0.f, (c & 2) ? mid.z : Min.z);
				child->Max = CVector((c & 1) ? Max.x : mid.x, 0.f, (c & 2) ? Max.z : mid.z);
				Children[c] = std::move(child);
			}
		}
	};

	void insertInto(CCell &cell, sint level, const CVector &boxMin, const CVector &boxMax, CNode *node)
	{
		if (boxMin.x > cell.Max.x || boxMin.z > cell.Max.z || cell.Min.x >= boxMax.x || cell.Min.z >= boxMax.z)
			return;
		cell.growY(boxMin, boxMax);
		if (cell.Level == level)
		{
			cell.link(node);
			return;
		}
		if (cell.isLeaf())
			cell.split();
		for (std::unique_ptr<CCell> &child : cell.Children)
			insertInto(*child, level, boxMin, boxMax, node);
	}

	static bool rejects(const CCell &cell, const std::vector<CPlane> &planes)
	{
		for (const CPlane &plane : planes)
		{
			bool allOutside = true;
			for (sint c = 0; c < 8 && allOutside; c++)
			{
				const CVector corner((c & 1) ? cell.Max.x : cell.Min.x, (c & 2) ? cell.Max.y : cell.Min.y,
				                     (c & 4) ? cell.Max.z : cell.Min.z);
				allOutside = plane.a * corner.x + plane.b * corner.y + plane.c * corner.z + plane.d > 0.f;
			}
			if (allOutside)
				return true;
		}
		return false;
	}

	void selectIn(CCell &cell, const std::vector<CPlane> &planes)
	{
		if (rejects(cell, planes))
			return;
		for (CNode *node = cell.Heads[cell.ListIndex]; node; node = node->QuadNexts[cell.ListIndex])
		{
			if (node->Prev)
				continue;
			node->Prev = &_Selection;
			node->Next = _Selection.Next;
			if (_Selection.Next)
				_Selection.Next->Prev = node;
			_Selection.Next = node;
		}
		if (!cell.isLeaf())
			for (std::unique_ptr<CCell> &child : cell.Children)
				selectIn(*child, planes);
	}

	CCell _Root;
	/// Heads the selection: its Next is the newest selected node.
	CNode _Selection;
	std::vector<std::unique_ptr<CNode>> _Nodes;
	sint _MaxDepth = 0;
	float _Size = 1.f;
	CMatrix _Base;
};

using CPaintQuadTree = CQuadTree<EPM_PaintTile *>;

/// The rotation that lays the host's horizontal axes x and y on the tree's divided axes: (x, y, z) goes to (x, z, -y).
CMatrix paintQuadTreeBase();

/// The first point where the ray meets the tile's two triangles, and the tile's normal; false when it misses.
bool intersect(const EPM_PaintTile &tile, const CVector &origin, const CVector &direction,
               const std::vector<PaintedObject> &objects, TimeValue t, CVector &hit, CVector &normal);

/// The tile under the window point (x, y in 0..1, y from the bottom) nearest to the camera, of all selected along
/// its ray; false when the ray meets none.
bool pickTile(const CViewportRect &viewport, float mouseX, float mouseY, CCamera &camera,
              const std::vector<PaintedObject> &objects, TimeValue t, CPaintQuadTree &quadTree, sint &tileIndex,
              sint &objectIndex, CVector &hit, CVector &normal);

} // namespace KV3D
