// The split, merge and error metric of the landscape's faces, and the refine steps that the landscape's refine
// loop runs on them.
#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_face.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

using G = CLandscapeGlobals;

namespace
{

CVector middle(const CVector &a, const CVector &b)
{
	return (a + b) * 0.5f;
}

CTerrain &landscapeOf(const CTerrainFace *face)
{
	return *face->Patch->getLandscape();
}

/// A face that belongs to a patch: neither a sentinel nor a bind face of a multiple binding.
bool isPatchFace(const CTerrainFace *face)
{
	return face && face->Patch;
}

/// The smallest squared distance from the refine centre to the three corners.
float cornerSqrDistance(const CTerrainFace *face)
{
	return std::min({(face->VBase->EndPos - G::RefineCenter).sqrnorm(),
	                 (face->VLeft->EndPos - G::RefineCenter).sqrnorm(),
	                 (face->VRight->EndPos - G::RefineCenter).sqrnorm()});
}

float cornerDistance(const CTerrainFace *face)
{
	return std::sqrt(cornerSqrDistance(face));
}

/// Six halvings of [0, 8]: the lower bound of the bracket where keepLower(t) first holds.
template <class TPred>
float bisect(TPred movesUpperBound)
{
	// Six halvings leave a bracket of 8 / 64 = 0.125. If the predicate first holds at 3, the steps
	// give hi 4, lo 2, hi 3, lo 2.5, 2.75 and 2.875, and 2.875 is returned, just short of the
	// change. A predicate that doesn't hold at any tested value yields 7.875.
	float lo = 0.f;
	float hi = 8.f;
	for (int i = 0; i < 6; ++i)
	{
		const float t = (lo + hi) * 0.5f;
		if (movesUpperBound(t))
			hi = t;
		else
			lo = t;
	}
	return lo;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Queries

bool CTerrainFace::isRectLevel() const
{
	// Decides which edge a split halves: VBase-VLeft at these levels, VLeft-VRight at the others.
	// A face without a patch counts as not rectangular.
	return Patch && sint32(Level) < Patch->RectLimitLevel;
}

bool CTerrainFace::sameTile(const CTerrainFace *a, const CTerrainFace *b)
{
	return a->Patch == b->Patch && a->TileId == b->TileId;
}

// Yields 2^(TileLimitLevel - Level): level 3 with a tile limit of 5 gives 0.125 * 32 = 4, and the
// tile level itself gives 1. The cap at 20 keeps the shift from reaching zero.
float CTerrainFace::tileNearLimit() const
{
	kvassertAs(Level <= 20, "Level<=20");
	const uint level = std::min<uint>(Level, 20);
	return float((1u << 20) >> level) / float(1u << 20) * float(1u << Patch->TileLimitLevel);
}

void CTerrainFace::replaceNeighbour(CTerrainFace *oldFace, CTerrainFace *newFace)
{
	// The three slots are tested independently, because one face or marker may stand in several of
	// them. A null newFace cuts the link.
	if (FBase == oldFace)
		FBase = newFace;
	if (FLeft == oldFace)
		FLeft = newFace;
	if (FRight == oldFace)
		FRight = newFace;
}

// ---------------------------------------------------------------------------------------------------------------------
// Error metric

void CTerrainFace::refreshErrorMetric()
{
	// The metric is computed at most once per refine pass, so the split step, the merge step and
	// testMerge all judge a face by the same value.
	if (MetricDate >= G::RefinePassDate)
		return;
	const float d2 = (SplitCenter - G::RefineCenter).sqrnorm();
	ErrorMetric = FaceSize / d2;
	// A corner lies at most SplitRadius from SplitCenter, so beyond this reach no corner can be
	// inside the far distance. With a far distance of 50 and a radius of 10, a centre 61 away
	// leaves every corner at least 51 away, and the three corner distances needn't be computed.
	const float reach = G::TileDistFar + SplitRadius;
	if (sint32(Level) < Patch->TileLimitLevel && d2 < reach * reach)
		applyTileErrorMetric();
	MetricDate = G::RefinePassDate;
}

void CTerrainFace::applyTileErrorMetric()
{
	// The squared distance itself: a root squared again may land an ulp off, and across the far limit.
	const float m2 = cornerSqrDistance(this);
	if (m2 >= G::TileDistFarSqr)
		return;
	// The tile metric can raise the plain one but not lower it. Below the tile level
	// tileNearLimit() is at least 2, so a near face is driven to split until it reaches the tile
	// level.
	const float target = tileNearLimit() * G::RefineThreshold;
	if (target <= ErrorMetric)
		return;
	if (m2 < G::TileDistNearSqr)
		ErrorMetric = target;
	else
	{
		// Between the two limits the metric moves towards the target by the fourth power of f, so
		// most of the rise comes close to the near limit. With f = 0.5, a metric of 2 and a target
		// of 18, it gains 16 / 16 = 1 and becomes 3.
		float f = (G::TileDistFarSqr - m2) * G::OOTileDistDeltaSqr;
		f = f * f;
		// The fourth power is one factor: multiplying by its square twice rounds differently.
		const float f4 = f * f;
		ErrorMetric += (target - ErrorMetric) * f4;
	}
}

// Predicts the metric for assumed distances without touching the cached one, by the same formula
// as refreshErrorMetric and applyTileErrorMetric; a change there must be repeated here. The result
// is already scaled, so 1 is the border between split and merge. The level isn't tested: callers
// use it just for faces below the tile level.
float CTerrainFace::errorMetricAt(float dSplit, float dCorner, float target) const
{
	float e = FaceSize / (dSplit * dSplit);
	if (dCorner < G::TileDistFar && e < target)
	{
		if (dCorner < G::TileDistNear)
			e = target;
		else
		{
			float f = (G::TileDistFarSqr - dCorner * dCorner) * G::OOTileDistDeltaSqr;
			f = f * f;
			e += f * f * (target - e);
		}
	}
	return e * G::RefineThresholdInverse;
}

void CTerrainFace::updateSplitCenter()
{
	// The centre is the middle of the edge the next split will halve. It is built from EndPos, so
	// morphing doesn't move it, but it must be computed again whenever a corner gets another
	// vertex.
	SplitCenter = isRectLevel() ? middle(VBase->EndPos, VLeft->EndPos) : middle(VLeft->EndPos, VRight->EndPos);
	const float r2 = std::max({(VBase->EndPos - SplitCenter).sqrnorm(), (VLeft->EndPos - SplitCenter).sqrnorm(),
	                           (VRight->EndPos - SplitCenter).sqrnorm()});
	SplitRadius = std::sqrt(r2);
}

// Places the vertex between StartPos, on the unsplit edge, and EndPos, on the surface. The scaled
// metric runs from 1, where a face starts to split, to 2: at 1.25 the vertex has gone a quarter of
// the way. Distance is taken from StartPos, so the result doesn't depend on the previous Pos.
void CTerrainVertex::updateGeomorph()
{
	const float d2 = (StartPos - G::RefineCenter).sqrnorm();
	float em = MaxSize / d2 * G::RefineThresholdInverse;
	if (d2 < G::TileDistFarSqr && em < MaxNearLimit)
	{
		// Inside the near distance the quotient may exceed 1; the clamp then makes em exactly
		// MaxNearLimit instead of overshooting it.
		float f = std::clamp((G::TileDistFarSqr - d2) * G::OOTileDistDeltaSqr, 0.f, 1.f);
		f = f * f;
		f = f * f;
		em = em * (1.f - f) + f * MaxNearLimit;
	}
	if (em <= 1.f)
		Pos = StartPos;
	else if (em < 2.f)
		Pos = StartPos + (EndPos - StartPos) * (em - 1.f);
	else
		Pos = EndPos;
}

// ---------------------------------------------------------------------------------------------------------------------
// Split

namespace
{

/// The vertex in the middle of the edge a-b of face, shared with the split face across the edge when there is one.
CTerrainVertex *middleVertex(CTerrainFace *face, CTerrainFace *across, CTerrainVertex *a, CTerrainVertex *b,
                             CTerrainParamCoord pc)
{
	if (across && !across->isLeaf())
	{
		// In both kinds of split the left son's VBase is the middle of the halved edge, so it is
		// the vertex to share. Its sizes become the maximum of both sides, so one morph serves
		// both and the edge stays closed.
		CTerrainVertex *shared = across->SonLeft->VBase;
		shared->MaxSize = std::max(shared->MaxSize, face->FaceSize);
		shared->MaxNearLimit = std::max(shared->MaxNearLimit, face->tileNearLimit());
		return shared;
	}
	CTerrainVertex *v = landscapeOf(face).allocVertex();
	// Starting on the straight line between the edge's ends leaves the shape unchanged at the
	// moment of the split; updateGeomorph then moves the vertex towards the evaluated surface
	// point.
	v->StartPos = middle(a->EndPos, b->EndPos);
	v->Pos = v->StartPos;
	v->EndPos = face->Patch->evalPosition(pc.getS(), pc.getT());
	v->MaxSize = face->FaceSize;
	v->MaxNearLimit = face->tileNearLimit();
	return v;
}

// Far vertices belong to one patch: patches that meet at a vertex each have their own, all naming
// the same source. Source and coordinate are set before the patch creates and fills its copy.
CTerrainFarVertex *newFarVertex(CTerrainPatch *patch, CTerrainVertex *source, CTerrainParamCoord pc)
{
	CTerrainFarVertex *fv = patch->getLandscape()->allocFarVertex();
	fv->SourceVertex = source;
	fv->Pc = pc;
	patch->addFarVertexToBlock(fv);
	patch->createFarVertexIfVisible(fv);
	patch->fillFarVertexIfVisible(fv);
	return fv;
}

/// The shared far vertex of a split neighbour changed its source's sizes: the card's copy must follow.
void refillSharedFarVertex(CTerrainFace *across)
{
	if (G::VertexProgramEnabled && isPatchFace(across) && !across->isLeaf())
		across->Patch->fillFarVertexIfVisible(across->SonLeft->FVBase);
}

/// With vertex programs a tile corner carries its vertex's sizes: refill the apex corners of a split neighbour of
/// another patch, which share the vertex just raised.
void refillForeignTileCorners(const CTerrainFace *face, CTerrainFace *across)
{
	if (!G::VertexProgramEnabled || !isPatchFace(across) || across->isLeaf() || across->Patch == face->Patch)
		return;
	if (sint32(across->SonLeft->Level) >= across->Patch->TileLimitLevel)
	{
		across->SonLeft->refillTileCorner(CTerrainTileFace::IdUvBase);
		across->SonRight->refillTileCorner(CTerrainTileFace::IdUvBase);
	}
}

CTerrainFace *newSon(CTerrainFace *father)
{
	// A son weighs half its father's size in the error metric: a size of 64 at level 0 is 8 at
	// level 3. Corners, coordinates and neighbours are left for the caller to set.
	CTerrainFace *son = landscapeOf(father).allocFace();
	son->Patch = father->Patch;
	son->Father = father;
	son->Level = uint8(father->Level + 1);
	son->FaceSize = father->FaceSize * 0.5f;
	return son;
}

} // namespace

// Halves a leaf into two sons and links them to the faces around. With propagate the neighbour
// across the halved edge is split too; without it the caller must do that, as forceSplitOnBind
// does. A rectangular face may remain a leaf, so callers test isLeaf() afterwards.
void CTerrainFace::splitFace(bool propagate)
{
	if (!isLeaf())
		return;
	if (isRectLevel())
	{
		splitRectPair(propagate);
		return;
	}
	CTerrain &land = landscapeOf(this);
	CTerrainFace *sonLeft = newSon(this);
	CTerrainFace *sonRight = newSon(this);
	// The sons must be stored before the neighbour is split further down: its own split then finds
	// this face already divided and links to them instead of recursing back.
	SonLeft = sonLeft;
	SonRight = sonRight;

	// With the base at (0,0), left at (0,1) and right at (1,0), the middle is (0.5,0.5). The left
	// son gets base (0.5,0.5), left (0,0) and right (0,1), so its next split halves an outer edge
	// of the father.
	const CTerrainParamCoord mid = CTerrainParamCoord::middle(PcLeft, PcRight);
	sonLeft->FBase = FLeft;
	// The outer neighbour now points to the son. The father's own FLeft and FRight go stale while
	// it is split, and mergeFace takes them back from the sons' FBase.
	if (FLeft)
		FLeft->replaceNeighbour(this, sonLeft);
	sonLeft->FLeft = sonRight;
	sonLeft->VLeft = VBase;
	sonLeft->VRight = VLeft;
	sonLeft->FVLeft = FVBase;
	sonLeft->FVRight = FVLeft;
	sonLeft->PcBase = mid;
	sonLeft->PcLeft = PcBase;
	sonLeft->PcRight = PcLeft;

	sonRight->FBase = FRight;
	if (FRight)
		FRight->replaceNeighbour(this, sonRight);
	sonRight->FRight = sonLeft;
	sonRight->VLeft = VRight;
	sonRight->VRight = VBase;
	sonRight->FVLeft = FVRight;
	sonRight->FVRight = FVBase;
	sonRight->PcBase = mid;
	sonRight->PcLeft = PcRight;
	sonRight->PcRight = PcBase;

	CTerrainVertex *v = middleVertex(this, isPatchFace(FBase) ? FBase : nullptr, VLeft, VRight, mid);
	sonLeft->VBase = v;
	sonRight->VBase = v;

	// A far vertex can be shared with the base neighbour just within one patch. In another patch
	// the neighbour keeps its own, which is refilled because middleVertex may have raised the
	// sizes of the common source.
	const bool baseSplit = isPatchFace(FBase) && !FBase->isLeaf();
	CTerrainFarVertex *fv =
	    baseSplit && FBase->Patch == Patch ? FBase->SonLeft->FVBase : newFarVertex(Patch, v, sonLeft->PcBase);
	sonLeft->FVBase = fv;
	sonRight->FVBase = fv;
	if (baseSplit)
		refillSharedFarVertex(FBase);

	// Tiles begin at this level. With a limit of 4, splitting a level 3 face gives each son its
	// own tile, splitting a level 4 face passes the father's tile on, and higher faces have none.
	// mergeFace undoes the same three cases.
	if (sint32(sonLeft->Level) == Patch->TileLimitLevel)
	{
		sonLeft->buildTileMaterial();
		sonRight->buildTileMaterial();
	}
	else if (sint32(sonLeft->Level) > Patch->TileLimitLevel)
		inheritTileMaterial();

	if (baseSplit)
		refillForeignTileCorners(this, FBase);

	// Needs the new VBase, so it can't run before the middle vertex is set.
	sonRight->updateSplitCenter();
	sonLeft->updateSplitCenter();

	if (baseSplit)
	{
		// Two faces run along their common edge in opposite directions, so the left son meets the
		// neighbour's right son. A rectangular neighbour is halved on its VBase-VLeft edge
		// instead, which makes left meet left and moves both links to FLeft.
		CTerrainFace *b0 = FBase->SonLeft;
		CTerrainFace *b1 = FBase->SonRight;
		if (FBase->isRectLevel())
		{
			sonLeft->FRight = b0;
			sonRight->FLeft = b1;
			b0->FLeft = sonLeft;
			b1->FLeft = sonRight;
		}
		else
		{
			sonLeft->FRight = b1;
			sonRight->FLeft = b0;
			b0->FRight = sonRight;
			b1->FLeft = sonLeft;
		}
	}
	else if (propagate && isPatchFace(FBase))
	{
		// The neighbour's split links itself to these sons.
		while (isPatchFace(FBase) && FBase->isLeaf())
			FBase->splitFace(true);
		// A neighbour one level coarser takes two turns of the loop: its first split puts one of
		// its sons into FBase, and splitting that son links both sides.
		kvassertAs(SonLeft->isLeaf() && SonRight->isLeaf(), "SonLeft->isLeaf() && SonRight->isLeaf()");
	}

	Patch->addFaceToBlocks(sonLeft);
	Patch->addFaceToBlocks(sonRight);
	Patch->removeFaceFromBlocks(this);

	// This face can now be merged and is due for a look at once. Its father leaves the list, since
	// testMerge requires both sons to be leaves.
	land.getMergePriorityList().insert(0, 0.f, this);
	if (Father)
		Father->unlinkInPriorityList();
}

// Splits the two triangles of a rectangle together. With a (0,0), b (1,0), c (1,1), d (0,1) and
// diagonal b-d, edges a-b and c-d are halved at (0.5,0) and (0.5,1), leaving two narrower
// rectangles of two triangles each. The partner across FBase must be a leaf of the same patch;
// otherwise nothing is changed.
void CTerrainFace::splitRectPair(bool propagate)
{
	CTerrainFace *f0 = this;
	CTerrainFace *f1 = FBase;
	kvassert(FBase);
	if (!f1 || !f1->isLeaf())
		return;
	CTerrain &land = landscapeOf(this);
	CTerrainVertex *a = f0->VBase;
	CTerrainVertex *b = f0->VLeft;
	CTerrainVertex *c = f1->VBase;
	CTerrainVertex *d = f0->VRight;

	const CTerrainParamCoord p1 = CTerrainParamCoord::middle(f1->PcLeft, f1->PcBase);
	const CTerrainParamCoord p0 = CTerrainParamCoord::middle(f0->PcLeft, f0->PcBase);
	CTerrainVertex *m1 = middleVertex(f1, isPatchFace(f1->FLeft) ? f1->FLeft : nullptr, f1->VLeft, f1->VBase, p1);
	CTerrainVertex *m0 = middleVertex(f0, isPatchFace(f0->FLeft) ? f0->FLeft : nullptr, f0->VLeft, f0->VBase, p0);

	// Both far vertices are new even when the middle vertex is shared: at these levels a neighbour
	// across FLeft belongs to another patch, as mergeFace asserts.
	CTerrainFarVertex *fm1 = newFarVertex(Patch, m1, p1);
	CTerrainFarVertex *fm0 = newFarVertex(Patch, m0, p0);
	refillSharedFarVertex(f0->FLeft);
	refillSharedFarVertex(f1->FLeft);

	CTerrainFace *f0r = newSon(f0);
	CTerrainFace *f1l = newSon(f1);
	CTerrainFace *f0l = newSon(f0);
	CTerrainFace *f1r = newSon(f1);
	f0->SonLeft = f0l;
	f0->SonRight = f0r;
	f1->SonLeft = f1l;
	f1->SonRight = f1r;

	auto setFace = [](CTerrainFace *f, CTerrainVertex *vb, CTerrainVertex *vl, CTerrainVertex *vr,
	                  CTerrainFarVertex *fvb, CTerrainFarVertex *fvl, CTerrainFarVertex *fvr, CTerrainParamCoord pb,
	                  CTerrainParamCoord pl, CTerrainParamCoord pr, CTerrainFace *fBase)
	{
		f->VBase = vb;
		f->VLeft = vl;
		f->VRight = vr;
		f->FVBase = fvb;
		f->FVLeft = fvl;
		f->FVRight = fvr;
		f->PcBase = pb;
		f->PcLeft = pl;
		f->PcRight = pr;
		f->FBase = fBase;
	};
	// The diagonal's ends b and d are corners of both faces. Far vertices and coordinates for them
	// come from f1 for all four sons, so the sons agree on them.
	CTerrainFarVertex *fvB = f1->FVRight;
	CTerrainFarVertex *fvD = f1->FVLeft;
	// The last argument pairs each son with one of the other face across the new diagonal: f0r
	// with f1l, f0l with f1r. That pairing lets the sons be split the same way again.
	setFace(f0r, a, m0, d, f0->FVBase, fm0, fvD, f0->PcBase, p0, f1->PcLeft, f1l);
	setFace(f1l, m1, d, m0, fm1, fvD, fm0, p1, f1->PcLeft, p0, f0r);
	setFace(f0l, m0, b, m1, fm0, fvB, fm1, p0, f1->PcRight, p1, f1r);
	setFace(f1r, c, m1, b, f1->FVBase, fm1, fvB, f1->PcBase, p1, f1->PcRight, f0l);
	f0r->FRight = f0->FRight;
	if (f0->FRight)
		f0->FRight->replaceNeighbour(f0, f0r);
	f1l->FRight = f0l;
	f0l->FRight = f1l;
	f1r->FRight = f1->FRight;
	if (f1->FRight)
		f1->FRight->replaceNeighbour(f1, f1r);

	refillForeignTileCorners(f0, f0->FLeft);
	refillForeignTileCorners(f1, f1->FLeft);

	f0r->updateSplitCenter();
	f0l->updateSplitCenter();
	f1r->updateSplitCenter();
	f1l->updateSplitCenter();

	for (CTerrainFace *e : {f1, f0})
	{
		CTerrainFace *g = e->SonLeft;
		CTerrainFace *f = e->SonRight;
		CTerrainFace *h = e->FLeft;
		// Both faces are linked across their halved FLeft edge. Opposite a rectangular neighbour
		// left meets right, as the edge runs the other way there; opposite any other neighbour
		// left meets left, through that son's FRight.
		if (isPatchFace(h) && !h->isLeaf())
		{
			CTerrainFace *h0 = h->SonLeft;
			CTerrainFace *h1 = h->SonRight;
			if (h->isRectLevel())
			{
				g->FLeft = h1;
				f->FLeft = h0;
				h0->FLeft = f;
				h1->FLeft = g;
			}
			else
			{
				g->FLeft = h0;
				f->FLeft = h1;
				h0->FRight = g;
				h1->FLeft = f;
			}
		}
		else if (propagate && isPatchFace(h))
		{
			while (isPatchFace(e->FLeft) && e->FLeft->isLeaf())
				e->FLeft->splitFace(true);
			const CTerrainFace *fl = e->SonLeft;
			const CTerrainFace *fr = e->SonRight;
			kvassertAs(fl->isLeaf() && fr->isLeaf(), "fl->isLeaf() && fr->isLeaf()");
		}
	}

	Patch->addFaceToBlocks(f0r);
	Patch->addFaceToBlocks(f0l);
	Patch->addFaceToBlocks(f1r);
	Patch->addFaceToBlocks(f1l);
	Patch->removeFaceFromBlocks(f0);
	Patch->removeFaceFromBlocks(f1);

	// Both faces become candidates for merging, and both fathers stop being so, because the pair
	// was split as one.
	land.getMergePriorityList().insert(0, 0.f, f0);
	land.getMergePriorityList().insert(0, 0.f, f1);
	if (f0->Father)
		f0->Father->unlinkInPriorityList();
	if (f1->Father)
		f1->Father->unlinkInPriorityList();
}

// ---------------------------------------------------------------------------------------------------------------------
// Merge

bool CTerrainFace::testMerge(bool useErrorMetric)
{
	// Asks whether this face and all those that must merge with it can do so. NoMergeFace and
	// faces without a patch refuse, which blocks merging along a multiple binding; a null
	// neighbour agrees.
	if (this == &NoMergeFace || !Patch)
		return false;
	kvassert(!isLeaf());
	if (isLeaf() || !SonLeft->isLeaf() || !SonRight->isLeaf())
		return false;
	if (useErrorMetric)
	{
		refreshErrorMetric();
		if (ErrorMetric * G::RefineThresholdInverse >= 1.f)
			return false;
	}
	// The mark stops the recursion: when the neighbour asks back, a marked face counts as
	// agreeing. It is cleared on every way out, or later tests would take the face as agreeing
	// unasked.
	MergeMark = 1;
	CTerrainFace *neighbour = FBase;
	if (isRectLevel())
	{
		if (FBase && !FBase->MergeMark && !FBase->testMerge(useErrorMetric))
		{
			MergeMark = 0;
			return false;
		}
		neighbour = FLeft;
	}
	const bool ok = !neighbour || neighbour->MergeMark || neighbour->testMerge(useErrorMetric);
	MergeMark = 0;
	return ok;
}

bool CTerrainFace::tryMerge()
{
	// Tests the structure but not the error metric, so a forced merge works at any distance.
	if (!testMerge(false))
		return false;
	mergeFace();
	return true;
}

namespace
{

void releaseFarVertex(CTerrainPatch *patch, CTerrainFarVertex *fv)
{
	// Undoes newFarVertex, with the release last because the two calls before it still use the
	// vertex.
	patch->deleteFarVertexIfVisible(fv);
	patch->removeFarVertexFromBlock(fv);
	patch->getLandscape()->freeFarVertex(fv);
}

} // namespace

// Expects testMerge to have passed, as it doesn't ask the neighbours itself. Each face becomes a
// leaf before it merges its neighbours, so the recursion ends when it comes back round.
void CTerrainFace::mergeFace()
{
	kvassert(!isLeaf());
	if (isLeaf())
		return;
	CTerrain &land = landscapeOf(this);
	const bool baseSplit = FBase && !FBase->isLeaf();
	if (!isRectLevel())
	{
		// The first of a pair to merge frees what the pair shares.
		if (!FBase || baseSplit)
			land.freeVertex(SonLeft->VBase);
		// A base neighbour in another patch has a far vertex of its own, so this one is released
		// whichever side merges first.
		if (!FBase || baseSplit || FBase->Patch != Patch)
			releaseFarVertex(Patch, SonLeft->FVBase);

		Patch->addFaceToBlocks(this);
		Patch->removeFaceFromBlocks(SonLeft);
		Patch->removeFaceFromBlocks(SonRight);

		if (sint32(SonLeft->Level) == Patch->TileLimitLevel)
		{
			kvassertAs(!sameTile(SonLeft, SonRight), "!sameTile(SonLeft, SonRight)");
			SonLeft->dropTileMaterial();
			SonRight->dropTileMaterial();
		}
		else if (sint32(SonLeft->Level) > Patch->TileLimitLevel)
		{
			// Two faces of one tile share the corner at the halved edge, so it is deleted once, by
			// the first to merge; faces of different tiles each delete their own.
			if (!FBase || baseSplit || !sameTile(this, FBase))
				SonLeft->deleteTileCorner(CTerrainTileFace::IdUvBase);
			SonLeft->deleteTileFaces();
			SonRight->deleteTileFaces();
		}

		// The sons' base neighbours may have split or merged since the split, so they are read
		// from the sons before these are freed.
		FLeft = SonLeft->FBase;
		FRight = SonRight->FBase;
		if (FLeft)
			FLeft->replaceNeighbour(SonLeft, this);
		if (FRight)
			FRight->replaceNeighbour(SonRight, this);
		land.freeFace(SonLeft);
		land.freeFace(SonRight);
		SonLeft = nullptr;
		SonRight = nullptr;
		if (FBase && !FBase->isLeaf())
			FBase->mergeFace();
	}
	else
	{
		kvassertAs(SonLeft->Level < Patch->TileLimitLevel, "SonLeft->Level< Patch->TileLimitLevel");
		kvassert(FBase);
		kvassertAs(!FLeft || FLeft->Patch != Patch, "!FLeft || FLeft->Patch!=Patch");
		if (!FLeft || !FLeft->isLeaf())
			land.freeVertex(SonLeft->VBase);
		releaseFarVertex(Patch, SonLeft->FVBase);

		Patch->addFaceToBlocks(this);
		Patch->removeFaceFromBlocks(SonLeft);
		Patch->removeFaceFromBlocks(SonRight);
		// FRight alone went stale here: FBase and FLeft lie across the diagonal and the halved
		// edge, and kept their links.
		FRight = SonRight->FRight;
		if (FRight)
			FRight->replaceNeighbour(SonRight, this);
		land.freeFace(SonLeft);
		land.freeFace(SonRight);
		SonLeft = nullptr;
		SonRight = nullptr;
		if (FBase && !FBase->isLeaf())
			FBase->mergeFace();
		if (FLeft && !FLeft->isLeaf())
			FLeft->mergeFace();
	}

	// The face is a leaf again and may split. Its father becomes a candidate for merging once the
	// other son is a leaf too.
	land.getSplitPriorityList().insert(0, 0.f, this);
	if (Father)
	{
		kvassert(!Father->isLeaf());
		if (Father->SonLeft->isLeaf() && Father->SonRight->isLeaf())
			land.getMergePriorityList().insert(0, 0.f, Father);
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Refine steps

void CTerrainFace::refineSplitStep()
{
	refreshErrorMetric();
	const sint32 maxLevel = Patch->TileLimitLevel + G::TileSubdivisionLimit;
	if (ErrorMetric * G::RefineThresholdInverse > 1.f && sint32(Level) < maxLevel)
	{
		splitFace(true);
		// A split has already filed the face for merging. One that was refused leaves a leaf,
		// which still needs a new place in the split list.
		if (!isLeaf())
			return;
	}
	if (sint32(Level) >= maxLevel)
	{
		unlinkInPriorityList();
		return;
	}

	CTerrainFacePriorityList &splitList = landscapeOf(this).getSplitPriorityList();
	const CVector rel = SplitCenter - G::RefineCenter;
	const float dSplit = rel.norm();
	// The distance where the scaled plain metric is exactly 1: a size of 64 and an inverse
	// threshold of 0.25 give 4, and 64 / 16 * 0.25 = 1.
	const float dTarget = std::sqrt(G::RefineThresholdInverse * FaceSize);
	uint32 quadrant = 0;
	float distance = 0.f;
	if (sint32(Level) >= Patch->TileLimitLevel)
	{
		quadrant = splitList.selectQuadrant(rel);
		distance = dSplit - dTarget;
		if (quadrant != 0)
		{
			// Here the way to go is measured along the quadrant's direction. With less than 0.1
			// left, for example 10 - 9.95, the face falls back to quadrant 0 and its plain
			// distance.
			const float along = rel * splitList.getDirection(quadrant) - dTarget;
			if (along < 0.1f)
				quadrant = 0;
			else
				distance = along;
		}
	}
	else
	{
		const float dCorner = cornerDistance(this);
		if (dCorner > G::TileDistFar)
		{
			quadrant = splitList.selectQuadrant(rel);
			// Outside the far distance the tile metric is absent, so nothing changes until the
			// centre reaches dTarget or a corner comes within range. With dSplit 120, dTarget 40,
			// dCorner 110 and a far distance of 100, the wait is min(80, 10) = 10.
			distance = std::min(dSplit - dTarget, dCorner - G::TileDistFar);
			if (quadrant != 0)
			{
				const CVector &dir = splitList.getDirection(quadrant);
				const float along =
				    std::min({rel * dir - dTarget, (VBase->EndPos - G::RefineCenter) * dir - G::TileDistFar,
				              (VLeft->EndPos - G::RefineCenter) * dir - G::TileDistFar,
				              (VRight->EndPos - G::RefineCenter) * dir - G::TileDistFar});
				if (along < 0.1f)
					quadrant = 0;
				else
					distance = along;
			}
		}
		else if (dCorner > G::TileDistNear)
		{
			const float target = tileNearLimit() * G::RefineThreshold;
			// A move of t shortens either distance by at most t, so assuming both shrink by t
			// covers the worst case. The wait is also cut at the zone's borders, where another
			// formula takes over.
			const float found = bisect([&](float t) { return errorMetricAt(dSplit - t, dCorner - t, target) >= 1.f; });
			distance = std::min({found, G::TileDistFar - dCorner, dCorner - G::TileDistNear});
		}
	}
	splitList.insert(quadrant, distance, this);
}

void CTerrainFace::refineMergeStep()
{
	refreshErrorMetric();
	// Every face of the group must be below the threshold, not just this one, or a neighbour would
	// split the group again at once.
	if (ErrorMetric * G::RefineThresholdInverse < 1.f && testMerge(true))
	{
		tryMerge();
		if (isLeaf())
			return;
	}
	const float d = (SplitCenter - G::RefineCenter).norm();
	float a = 0.f;
	if (sint32(Level) < Patch->TileLimitLevel + G::TileSubdivisionLimit)
	{
		// How far the centre may still retreat before the plain metric falls to the threshold:
		// dTarget 40 at distance 30 leaves 10. It is negative when the face is already past it and
		// was held back by a neighbour or a split son.
		float u = std::sqrt(G::RefineThresholdInverse * FaceSize) - d;
		if (sint32(Level) < Patch->TileLimitLevel)
		{
			const float dCorner = cornerDistance(this);
			u = std::max(0.f, u);
			if (dCorner > G::TileDistFar)
				a = std::min(u, dCorner - G::TileDistFar);
			else if (dCorner > G::TileDistNear)
			{
				const float target = tileNearLimit() * G::RefineThreshold;
				// The mirror of the split step: both distances grow by t, and the search looks for
				// the move after which the metric no longer exceeds 1.
				const float found = bisect([&](float t) { return !(errorMetricAt(d + t, dCorner + t, target) > 1.f); });
				a = std::min({found, G::TileDistFar - dCorner, dCorner - G::TileDistNear});
			}
			else
				a = G::TileDistNear - dCorner;
		}
		else
			a = std::max(0.f, u);
	}
	// A margin of 2 units keeps a face from merging and splitting again at every small move.
	landscapeOf(this).getMergePriorityList().insert(0, a + 2.f, this);
}

} // namespace KV3D
