/// The intrusive doubly linked list that the landscape keeps its tessellation records in: faces, far and near
/// vertices and tile faces in their tess blocks, dynamic-lightmap contexts, vegetation blocks. Every element carries
/// `Prec` and `Next` pointers of its own, so linking and unlinking never allocate. The list owns nothing.
#pragma once

#include "kiv/misc/debug.h"
#include "kiv/misc/types.h"

namespace KV3D
{

using namespace KVMISC;

/// T has public members `T *Prec` and `T *Next`, null while the element is in no list.
template <class T>
class CTerrainNodeList
{
public:
	/// First element, null when empty.
	T *Root = nullptr;
	sint32 Size = 0;

	[[nodiscard]] sint32 size() const { return Size; }
	[[nodiscard]] bool empty() const { return Root == nullptr; }

	/// Puts node first. It must not be in a list.
	void insertFront(T *node)
	{
		kvassert(node);
		kvassertAs(node->Prec == NULL && Root != node, "node->Prec==NULL && Root!=node");
		// Linking a node twice would close a loop in the list; refuse it and keep the count true.
		if (!node || node->Prec || Root == node)
			return;
		++Size;
		node->Next = Root;
		if (Root)
			Root->Prec = node;
		node->Prec = nullptr;
		Root = node;
	}

	/// Unlinks node, which must be in this list, and clears its links.
	void remove(T *node)
	{
		kvassert(node);
		kvassertAs(node->Prec != NULL || Root == node, "node->Prec!=NULL || Root==node");
		if (!node || (!node->Prec && Root != node))
			return;
		--Size;
		kvassertAs(Size >= 0, "Size>=0");
		if (node->Prec)
			node->Prec->Next = node->Next;
		else
		{
			kvassertAs(Root == node, "Root==node");
			Root = node->Next;
		}
		if (node->Next)
			node->Next->Prec = node->Prec;
		node->Prec = nullptr;
		node->Next = nullptr;
	}

	/// Forgets every element without touching it: used only where the elements die together with the list.
	void forgetAll()
	{
		Root = nullptr;
		Size = 0;
	}
};

} // namespace KV3D
