// The binding of the tessellation across patch borders: linking the faces along a bound edge, splitting both sides
// until they match, and cutting every foreign link again when a patch unbinds.
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_face.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

namespace
{

bool isSentinel(const CTerrainFace *f)
{
	// Compared by address. Both are shared static faces, so code that writes links must leave them
	// out; null is not a sentinel.
	return f == &CTerrainFace::NoMergeFace || f == &CTerrainFace::MultiBindMarker;
}

/// The face of a multiple binding that stands for the smaller patches along an edge.
bool isBindFace(const CTerrainFace *f)
{
	return f && !f->Patch && !isSentinel(f);
}

bool sameEdge(CTerrainParamCoord a, CTerrainParamCoord b, const CUV &uv0, const CUV &uv1)
{
	// The edge matches in either direction, but by exact equality: uv0 and uv1 must be the very
	// values the coordinates yield, without rounding differences.
	const CUV pa(a.getS(), a.getT());
	const CUV pb(b.getS(), b.getT());
	auto eq = [](const CUV &x, const CUV &y) { return x.U == y.U && x.V == y.V; };
	return (eq(pa, uv0) && eq(pb, uv1)) || (eq(pa, uv1) && eq(pb, uv0));
}

/// Every slot of face (a smaller patch's face, or the next level's bind face) that holds the marker takes
/// replacement.
void replaceMarker(CTerrainFace *face, CTerrainFace *replacement)
{
	if (face && !isSentinel(face))
		face->replaceNeighbour(&CTerrainFace::MultiBindMarker, replacement);
}

/// The neighbour of a patch other than this face's: sentinels and bind faces count as foreign.
bool isForeign(const CTerrainFace *self, const CTerrainFace *other)
{
	return other && other->Patch != self->Patch;
}

void dropForeignLink(CTerrainFace *self, CTerrainFace *&slot)
{
	if (!isForeign(self, slot))
		return;
	// Both sides are cut: the neighbour's slots that name this face become null as well. Sentinels
	// and bind faces have no patch and aren't written to.
	if (slot->Patch)
		slot->replaceNeighbour(self, nullptr);
	slot = nullptr;
}

/// A copy of the shared vertex for this side; the original keeps the neighbour's sizes.
CTerrainVertex *duplicateVertex(CTerrainFace *self, CTerrainVertex *old, const CTerrainFace *oldNeighbour)
{
	CTerrainVertex *copy = self->Patch->getLandscape()->allocVertex();
	*copy = *old;
	copy->MaxSize = self->FaceSize;
	copy->MaxNearLimit = self->tileNearLimit();
	if (oldNeighbour && oldNeighbour->Patch)
	{
		// The shared sizes were the maximum of both sides, so each vertex returns to its own: with
		// sizes 8 here and 4 opposite, the copy has 8 and the old vertex drops from 8 to 4.
		old->MaxSize = oldNeighbour->FaceSize;
		old->MaxNearLimit = oldNeighbour->tileNearLimit();
	}
	return copy;
}

} // namespace

CTerrainFace *CTerrainFace::linkEdgeNeighbour(const CUV &uv0, const CUV &uv1, CTerrainFace *face)
{
	// Searches the sons for the leaf that has the whole edge, enters face in the matching slot and
	// returns the leaf so that the caller can link back. Half an edge doesn't match, and null
	// means that no leaf here has it.
	if (!isLeaf())
	{
		CTerrainFace *found = SonLeft->linkEdgeNeighbour(uv0, uv1, face);
		return found ? found : SonRight->linkEdgeNeighbour(uv0, uv1, face);
	}
	if (sameEdge(PcLeft, PcRight, uv0, uv1))
	{
		kvassertAs(FBase == NULL || !isLeaf(), "FBase==NULL || !isLeaf()");
		FBase = face;
		return this;
	}
	if (sameEdge(PcBase, PcLeft, uv0, uv1))
	{
		kvassertAs(FLeft == NULL || !isLeaf(), "FLeft==NULL || !isLeaf()");
		FLeft = face;
		return this;
	}
	if (sameEdge(PcBase, PcRight, uv0, uv1))
	{
		kvassertAs(FRight == NULL || !isLeaf(), "FRight==NULL || !isLeaf()");
		FRight = face;
		return this;
	}
	return nullptr;
}

// Takes the link in slot one level down towards the leaf across the edge. False means that it
// moved and must be called again; true means that it is finished. If the neighbour has halved this
// very edge, no single son faces it, and splitWanted asks this face to split as well.
bool CTerrainFace::descendBindEdge(CTerrainFace *&slot, bool &splitWanted)
{
	CTerrainFace *r = slot;
	if (!r || r->isLeaf())
		return true;
	if (!r->Patch && r->FBase == this)
	{
		splitWanted = true;
		return true;
	}
	if (r->isRectLevel())
	{
		if (r->FLeft == this || r->FBase == this)
		{
			splitWanted = true;
			return true;
		}
		if (r->FRight == this)
		{
			// This edge is not halved by the neighbour's split, so one son has it whole. That son
			// is linked back first, then becomes the new neighbour.
			r->SonRight->FRight = this;
			slot = r->SonRight;
			return false;
		}
	}
	else
	{
		if (r->FBase == this)
		{
			splitWanted = true;
			return true;
		}
		if (r->FLeft == this)
		{
			// Outside the rectangular levels an outer edge of the father is the base edge of its
			// son, so the link back goes into FBase.
			r->SonLeft->FBase = this;
			slot = r->SonLeft;
			return false;
		}
		if (r->FRight == this)
		{
			r->SonRight->FBase = this;
			slot = r->SonRight;
			return false;
		}
	}
	// The neighbour has no slot that names this face; returning true ends the caller's loop.
	kvstop;
	return true;
}

void CTerrainFace::splitBoundLeaves()
{
	if (!isLeaf())
	{
		SonLeft->splitBoundLeaves();
		SonRight->splitBoundLeaves();
		return;
	}
	// Each loop follows one slot down until it holds a leaf, null or a neighbour halved on this
	// edge. One such neighbour is enough to split the face.
	bool splitWanted = false;
	while (!descendBindEdge(FBase, splitWanted))
		;
	while (!descendBindEdge(FLeft, splitWanted))
		;
	while (!descendBindEdge(FRight, splitWanted))
		;
	if (!splitWanted)
		return;
	forceSplitOnBind();
	// The new sons may face the next level of a four-patch binding.
	if (!isLeaf())
	{
		SonLeft->splitBoundLeaves();
		SonRight->splitBoundLeaves();
	}
}

void CTerrainFace::forceSplitOnBind()
{
	// The links are brought down before the split, so that splitFace finds the real neighbours.
	// The flag is needed for the calls but not read here, since the split is already decided.
	bool splitWanted = false;
	while (!descendBindEdge(FBase, splitWanted))
		;
	while (!descendBindEdge(FLeft, splitWanted))
		;
	while (!descendBindEdge(FRight, splitWanted))
		;
	const bool rect = isRectLevel();
	CTerrainFace *f0 = this;
	CTerrainFace *f1 = nullptr;
	if (rect)
	{
		f1 = FBase;
		kvassert(FBase);
		if (!f1)
			return;
		kvassert(FBase->isLeaf());
		// The partner is split along with this face, so its outer links must be brought down too.
		while (!f1->descendBindEdge(f1->FLeft, splitWanted))
			;
		while (!f1->descendBindEdge(f1->FRight, splitWanted))
			;
	}

	// The bind faces across the edges to split are taken out of the way for the split, and linked after it.
	CTerrainFace *bind0 = nullptr;
	CTerrainFace *bind1 = nullptr;
	if (rect)
	{
		if (isBindFace(f0->FLeft))
		{
			bind0 = f0->FLeft;
			f0->FLeft = nullptr;
		}
		if (isBindFace(f1->FLeft))
		{
			bind1 = f1->FLeft;
			f1->FLeft = nullptr;
		}
	}
	else if (isBindFace(FBase))
	{
		bind0 = FBase;
		FBase = nullptr;
	}

	// Not propagated: the neighbours must go through forceSplitOnBind, which also handles their
	// bound edges. The loops below do that.
	splitFace(false);
	if (isLeaf())
		return;

	if (rect)
	{
		for (CTerrainFace *f : {f0, f1})
		{
			while (f->FLeft && f->FLeft->Patch && f->FLeft->isLeaf())
				f->FLeft->forceSplitOnBind();
			if (f == f0)
				kvassertAs(f->SonLeft->isLeaf() && f->SonRight->isLeaf(),
				           "f0->SonLeft->isLeaf() && f0->SonRight->isLeaf()");
			else
				kvassertAs(f->SonLeft->isLeaf() && f->SonRight->isLeaf(),
				           "f1->SonLeft->isLeaf() && f1->SonRight->isLeaf()");
		}
	}
	else
	{
		while (FBase && FBase->Patch && FBase->isLeaf())
			FBase->forceSplitOnBind();
		kvassertAs(SonLeft->isLeaf() && SonRight->isLeaf(), "SonLeft->isLeaf() && SonRight->isLeaf()");
	}

	if (!bind0 && !bind1)
		return;
	CTerrain *land = Patch->getLandscape();
	if (rect)
	{
		const std::pair<CTerrainFace *, CTerrainFace *> remembered[2] = {{f0, bind0}, {f1, bind1}};
		for (const auto &[f, x] : remembered)
		{
			if (!x)
				continue;
			// The bind face acts as a neighbour halved on its base edge, so left meets left here,
			// while in the other branch below left meets right.
			f->SonLeft->FLeft = x->SonLeft;
			f->SonRight->FLeft = x->SonRight;
			replaceMarker(x->SonLeft, f->SonLeft);
			replaceMarker(x->SonRight, f->SonRight);
			// The middle of the bound edge is the smaller patches' corner: it does not morph.
			CTerrainVertex *created = f->SonLeft->VBase;
			// The smaller patches' vertex takes over the surface point, then replaces the new
			// vertex in all three sons that hold it, the third being the partner's left son. The
			// position must be read before the new vertex is freed.
			x->VBase->EndPos = created->EndPos;
			x->VBase->StartPos = created->EndPos;
			x->VBase->Pos = created->EndPos;
			land->freeVertex(created);
			f->SonLeft->VBase = x->VBase;
			f->SonRight->VLeft = x->VBase;
			f->FBase->SonLeft->VRight = x->VBase;
			// testMerge refuses at this face, so the halves can't merge while the smaller patches
			// are bound to them.
			f->FLeft = &NoMergeFace;
		}
		for (CTerrainFace *f : {f0, f1})
		{
			f->SonRight->updateSplitCenter();
			f->SonLeft->updateSplitCenter();
			kvassertAs(f->SonLeft->isLeaf() && f->SonRight->isLeaf(), "f->SonLeft->isLeaf() && f->SonRight->isLeaf()");
			// The far and tile vertices still name the freed vertex until this call, so it must
			// follow the replacement. Both faces need it because the partner's son was changed
			// too.
			f->SonLeft->refreshVertexSources();
			f->SonRight->refreshVertexSources();
		}
		return;
	}
	CTerrainFace *x = bind0;
	SonLeft->FRight = x->SonRight;
	SonRight->FLeft = x->SonLeft;
	replaceMarker(x->SonRight, SonLeft);
	replaceMarker(x->SonLeft, SonRight);
	CTerrainVertex *created = SonLeft->VBase;
	x->VBase->EndPos = created->EndPos;
	x->VBase->StartPos = created->EndPos;
	x->VBase->Pos = created->EndPos;
	land->freeVertex(created);
	SonLeft->VBase = x->VBase;
	SonRight->VBase = x->VBase;
	FBase = &NoMergeFace;
	SonRight->updateSplitCenter();
	SonLeft->updateSplitCenter();
	kvassertAs(SonLeft->isLeaf() && SonRight->isLeaf(), "SonLeft->isLeaf() && SonRight->isLeaf()");
	SonLeft->refreshVertexSources();
	SonRight->refreshVertexSources();
}

void CTerrainFace::unbindForeignPatches()
{
	// Walks the whole tree, by recursion for left sons and by the loop for right ones. At each
	// level foreign links are cut and a middle vertex shared across a foreign edge is duplicated,
	// before the sons are visited.
	for (CTerrainFace *f = this; f;)
	{
		if (f->isRectLevel())
		{
			if (isForeign(f, f->FLeft))
			{
				// Kept because the slot is cleared next, while duplicateVertex still needs the
				// neighbour's sizes.
				CTerrainFace *old = f->FLeft;
				dropForeignLink(f, f->FLeft);
				if (!f->isLeaf())
				{
					{
						const CTerrainFace *FBase = f->FBase;
						kvassertAs(FBase && FBase->SonLeft, "FBase && FBase->SonLeft");
					}
					CTerrainVertex *copy = duplicateVertex(f, f->SonLeft->VBase, old);
					f->SonLeft->VBase = copy;
					f->SonRight->VLeft = copy;
					if (f->FBase && f->FBase->SonLeft)
						f->FBase->SonLeft->VRight = copy;
				}
			}
			if (f->isLeaf())
				dropForeignLink(f, f->FRight);
		}
		else
		{
			if (f->isLeaf())
			{
				dropForeignLink(f, f->FLeft);
				dropForeignLink(f, f->FRight);
			}
			if (isForeign(f, f->FBase))
			{
				CTerrainFace *old = f->FBase;
				dropForeignLink(f, f->FBase);
				if (!f->isLeaf())
				{
					CTerrainVertex *copy = duplicateVertex(f, f->SonLeft->VBase, old);
					f->SonLeft->VBase = copy;
					f->SonRight->VBase = copy;
				}
			}
		}
		if (f->isLeaf())
			break;
		if (f->isRectLevel())
		{
			// A corner may have been duplicated further up, so the father's corners are handed
			// down before the sons are visited; otherwise they would keep the other patch's
			// vertex.
			f->SonLeft->VLeft = f->VLeft;
			f->SonRight->VBase = f->VBase;
			f->SonRight->VRight = f->VRight;
		}
		else
		{
			f->SonLeft->VLeft = f->VBase;
			f->SonLeft->VRight = f->VLeft;
			f->SonRight->VLeft = f->VRight;
			f->SonRight->VRight = f->VBase;
		}
		f->SonLeft->refreshVertexSources();
		f->SonRight->refreshVertexSources();
		if (f->isRectLevel())
		{
			{
				const CTerrainFace *FBase = f->FBase;
				kvassertAs(FBase && FBase->SonLeft && FBase->SonRight, "FBase && FBase->SonLeft && FBase->SonRight");
			}
			if (f->FBase && f->FBase->SonLeft && f->FBase->SonRight)
			{
				// The partner's left son may have received the copied middle vertex, so its far
				// and tile vertices must follow.
				f->FBase->SonLeft->refreshVertexSources();
				f->FBase->SonRight->refreshVertexSources();
			}
		}
		f->SonLeft->unbindForeignPatches();
		f = f->SonRight;
	}
}

// Merges from the bottom up: first the sons, then the neighbours that have to merge with this
// face, then the face itself. The mark keeps two neighbours from calling each other without end.
void CTerrainFace::forceMergeAll()
{
	if (this == &NoMergeFace || isLeaf() || !Patch)
		return;
	SonLeft->forceMergeAll();
	SonRight->forceMergeAll();
	ForceMergeMark = 1;
	if (isRectLevel())
	{
		if (FBase && !FBase->ForceMergeMark)
			FBase->forceMergeAll();
		if (FLeft && !FLeft->ForceMergeMark)
			FLeft->forceMergeAll();
	}
	else if (FBase && !FBase->ForceMergeMark)
		FBase->forceMergeAll();
	ForceMergeMark = 0;
	// A neighbour's merge may have merged this face already. tryMerge can still refuse, for
	// example at NoMergeFace, and the face then stays split.
	if (!isLeaf())
		tryMerge();
}

void CTerrainFace::refreshVertexSources()
{
	// Must run after a corner gets another vertex: far vertices and tile corners hold their own
	// pointers to the source and would otherwise keep the old one.
	kvassertAs(VBase && FVBase, "VBase && FVBase");
	kvassertAs(VLeft && FVLeft, "VLeft && FVLeft");
	kvassertAs(VRight && FVRight, "VRight && FVRight");
	if (!FVBase || !FVLeft || !FVRight)
		return;
	FVBase->SourceVertex = VBase;
	FVLeft->SourceVertex = VLeft;
	FVRight->SourceVertex = VRight;
	FVBase->Pc = PcBase;
	FVLeft->Pc = PcLeft;
	FVRight->Pc = PcRight;
	Patch->fillFarVertexIfVisible(FVBase);
	Patch->fillFarVertexIfVisible(FVLeft);
	Patch->fillFarVertexIfVisible(FVRight);
	for (CTerrainTileFace *tf : TileFaces)
	{
		if (!tf)
			continue;
		// The order matches the tile face's corners: base, left, right. Empty tile faces and
		// corners are skipped.
		CTerrainVertex *sources[3] = {VBase, VLeft, VRight};
		for (uint i = 0; i < 3; ++i)
		{
			if (!tf->V[i])
				continue;
			tf->V[i]->SourceVertex = sources[i];
			Patch->fillNearVertexIfVisible(tf->V[i]);
		}
	}
}

} // namespace KV3D
