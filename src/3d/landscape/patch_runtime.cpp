// The run-time side of a terrain patch while its zone is attached: compilation into the zone, the root faces and
// their binding to the neighbour patches, clipping, seamless evaluation and release.
#include "kiv/3d/landscape/dlm_context.h"
#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/patch_uv_locator.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/terrain_zone.h"
#include "kiv/3d/landscape/zone_links.h"
#include "kiv/misc/debug.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

namespace
{

/// Parameters of corners 0..3.
const CTerrainParamCoord CornerCoords[4] = {{0, 0}, {0, 0x8000}, {0x8000, 0x8000}, {0x8000, 0}};
const float CornerST[4][2] = {{0.f, 0.f}, {0.f, 1.f}, {1.f, 1.f}, {1.f, 0.f}};

// Gives the smallest l for which 1 << l reaches v: 16 gives 4, 5 gives 3, and both 0 and 1 give 0.
// v must not exceed 1 << 31, or no shift would reach it.
uint ceilLog2(uint v)
{
	uint l = 0;
	while ((1u << l) < v)
		++l;
	return l;
}

/// The multiple-bind faces that stand, during a bind, for the two or four smaller patches along an edge: one per
/// edge number, and two more per edge for the second level of a four-patch binding.
CTerrainFace MultiBindFaces[4];
// Like MultiBindFaces, these are shared by all patches and refilled by the next bind that needs
// the same edge number, so two binds must not run at once.
CTerrainFace MultiBindFaces4[4][2];

void setupBindFace(CTerrainFace &face)
{
	// The static faces are reused, so sons and neighbours left by an earlier bind have to be wiped
	// first.
	face = CTerrainFace();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Compilation

CAxisBox CTerrainPatch::controlPointBox() const
{
	const CCubicPatch &cp = unpackToCache();
	// Starting from a real control point instead of from zero keeps the origin out of the box when
	// the patch lies far from it.
	CVector lo = cp.Vertices[0];
	CVector hi = cp.Vertices[0];
	auto grow = [&](const CVector &p)
	{
		lo = CVector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
		hi = CVector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
	};
	for (const CVector &p : cp.Vertices)
		grow(p);
	for (const CVector &p : cp.Tangents)
		grow(p);
	for (const CVector &p : cp.Interiors)
		grow(p);
	CAxisBox box;
	box.setCorners(lo, hi);
	return box;
}

// The length of the cross product of diagonal 0-2 and side 0-1, which is twice the area of
// triangle 0-1-2. A flat 16 by 16 square gives 256, its own area.
float CTerrainPatch::defaultErrorSize() const
{
	const CCubicPatch &cp = unpackToCache();
	return ((cp.Vertices[2] - cp.Vertices[0]) ^ (cp.Vertices[1] - cp.Vertices[0])).norm();
}

// Attaches the patch to its zone. OrderS and OrderT must already hold the values passed in, since
// they are only checked here. The four base vertices are kept by pointer and their positions are
// overwritten by buildRootFaces. An errorSize of 0 asks for the default computed from the corners.
void CTerrainPatch::compileInZone(CTerrainZone *zone, uint patchId, uint8 orderS, uint8 orderT,
                                  CTerrainVertex *baseVertices[4], float errorSize)
{
	kvassertAs(zone, "z");
	kvassertAs(patchId < 0x10000, "patchId<0x10000");
	kvassertAs(orderS == 2 || orderS == 4 || orderS == 8 || orderS == 16,
	           "orderS==2 || orderS==4 || orderS==8 || orderS==16");
	kvassertAs(orderT == 2 || orderT == 4 || orderT == 8 || orderT == 16,
	           "orderT==2 || orderT==4 || orderT==8 || orderT==16");
	kvassertAs(OrderS == orderS, "OrderS==orderS");
	kvassertAs(OrderT == orderT, "OrderT==orderT");
	Zone = zone;
	MasterBlock.Patch = this;
	PatchId = uint16(patchId);
	ErrorSize = errorSize != 0.f ? errorSize : defaultErrorSize();
	const sint32 ls = sint32(ceilLog2(orderS));
	const sint32 lt = sint32(ceilLog2(orderT));
	// The limits come from the base-two logarithms of the orders: 16 by 8 gives ls 4 and lt 3,
	// hence limits of 7, 5 and 1. A square patch has a RectLimitLevel of 0, and 2 by 2 brings
	// BlockLevelLimit down to 0.
	TileLimitLevel = ls + lt;
	BlockLevelLimit = ls + lt - 2;
	RectLimitLevel = std::max(ls, lt) - std::min(ls, lt);
	const CAxisBox box = controlPointBox();
	// The half diagonal of the box as radius makes the sphere enclose every control point.
	BoundingSphere = CBoundingSphere(box.Center, box.HalfSize.norm());
	for (uint i = 0; i < 4; ++i)
		CornerVertices[i] = baseVertices[i];
	buildRootFaces();
}

// Places the corners and creates the two root triangles that cover the patch. It must start with
// no roots and with RenderClipped set, the state that release leaves behind, and CornerVertices
// must already be filled.
void CTerrainPatch::buildRootFaces()
{
	CTerrainVertex **v = CornerVertices;
	for (uint i = 0; i < 4; ++i)
	{
		const CVector p = evalPosition(CornerST[i][0], CornerST[i][1]);
		// All three positions start equal, so the corner has no movement pending between a start
		// and an end.
		v[i]->Pos = v[i]->StartPos = v[i]->EndPos = p;
		CornerFarVertices[i] = CTerrainFarVertex();
		CornerFarVertices[i].SourceVertex = v[i];
		CornerFarVertices[i].Pc = CornerCoords[i];
	}
	kvassertAs(RenderClipped == true, "RenderClipped==true");
	kvassertAs(Son0 == NULL, "Son0==NULL");
	kvassertAs(Son1 == NULL, "Son1==NULL");
	CTerrain *land = getLandscape();
	Son0 = land->allocFace();
	Son1 = land->allocFace();
	CTerrainFarVertex *fv = CornerFarVertices;
	auto setRoot = [&](CTerrainFace *f, uint b, uint l, uint r)
	{
		f->Patch = this;
		f->Level = 0;
		f->VBase = v[b];
		f->VLeft = v[l];
		f->VRight = v[r];
		f->PcBase = CornerCoords[b];
		f->PcLeft = CornerCoords[l];
		f->PcRight = CornerCoords[r];
		f->FVBase = &fv[b];
		f->FVLeft = &fv[l];
		f->FVRight = &fv[r];
		// The two roots share the patch's error size equally.
		f->FaceSize = ErrorSize * 0.5f;
	};
	// The diagonal depends on the orders. With OrderS < OrderT it joins corners 1 and 3 and the
	// roots are based at 0 and 2; otherwise it joins 0 and 2 and the bases are 1 and 3.
	// rootFaceOfEdge, rootVertexOfEdge and setEdgeNeighbor repeat this choice and must change
	// together with it.
	if (OrderS < OrderT)
	{
		setRoot(Son0, 0, 1, 3);
		setRoot(Son1, 2, 3, 1);
	}
	else
	{
		setRoot(Son0, 1, 2, 0);
		setRoot(Son1, 3, 0, 2);
	}
	// The roots meet along the diagonal, so each is the other's base neighbour; the left and right
	// sides are left for bind.
	Son0->FBase = Son1;
	Son1->FBase = Son0;
	Son0->updateSplitCenter();
	Son1->updateSplitCenter();

	// The blocks are reset before the corners and roots are filed in them; doing it afterwards
	// would undo the filing.
	dropTessBlocks();
	emptyMasterBlock();
	for (uint i = 0; i < 4; ++i)
		addFarVertexToBlock(&fv[i]);
	addFaceToBlocks(Son0);
	addFaceToBlocks(Son1);
	for (uint i = 0; i < 4; ++i)
	{
		v[i]->MaxSize = 1.f;
		v[i]->MaxNearLimit = 1.f;
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Root faces and binding

CTerrainFace *CTerrainPatch::rootFaceOfEdge(uint edge) const
{
	// Edge e runs from corner e to corner (e + 1) & 3, and each root owns the two edges that meet
	// at its base corner.
	kvassertAs(edge <= 3, "edge>=0 && edge<=3");
	if (OrderS < OrderT)
		return (edge == 0 || edge == 3) ? Son0 : Son1;
	return (edge == 0 || edge == 1) ? Son0 : Son1;
}

// Returns the corner where the edge starts, which is the corner with the same number as the edge,
// whichever diagonal was chosen.
CTerrainVertex *CTerrainPatch::rootVertexOfEdge(uint edge) const
{
	kvassertAs(edge <= 3, "edge>=0 && edge<=3");
	if (OrderS < OrderT)
	{
		switch (edge)
		{
		case 0: return Son0->VBase;
		case 1: return Son0->VLeft;
		case 2: return Son1->VBase;
		default: return Son0->VRight;
		}
	}
	switch (edge)
	{
	case 0: return Son0->VRight;
	case 1: return Son0->VBase;
	case 2: return Son0->VLeft;
	default: return Son1->VBase;
	}
}

// Sets the outer neighbour of the root that owns the edge. FLeft is the side from base to left
// corner and FRight the side from base to right corner: with OrderS < OrderT, edge 0 joins corners
// 0 and 1, the base and left of Son0. FBase is never touched, as it holds the other root.
void CTerrainPatch::setEdgeNeighbor(uint edge, CTerrainFace *face)
{
	kvassertAs(edge <= 3, "edge>=0 && edge<=3");
	if (OrderS < OrderT)
	{
		switch (edge)
		{
		case 0: Son0->FLeft = face; break;
		case 1: Son1->FRight = face; break;
		case 2: Son1->FLeft = face; break;
		default: Son0->FRight = face; break;
		}
		return;
	}
	switch (edge)
	{
	case 0: Son0->FRight = face; break;
	case 1: Son0->FLeft = face; break;
	case 2: Son1->FRight = face; break;
	default: Son1->FLeft = face; break;
	}
}

// Offers the edge piece between uv0 and uv1 to both roots in turn, asking Son1 only when Son0
// returns null. The coordinates are fractions of this patch, from 0 to 1, not tiles. The result is
// null when neither root takes the face.
CTerrainFace *CTerrainPatch::linkFaceOnEdge(const CUV &uv0, const CUV &uv1, CTerrainFace *face)
{
	kvassertAs(Son0 && Son1, "Son0 && Son1");
	if (!Son0 || !Son1)
		return nullptr;
	CTerrainFace *found = Son0->linkEdgeNeighbour(uv0, uv1, face);
	return found ? found : Son1->linkEdgeNeighbour(uv0, uv1, face);
}

namespace
{

/// The state both root faces are in between an unbind and a bind.
bool rootsUnbound(const CTerrainPatch &p)
{
	const CTerrainFace *Son0 = p.Son0;
	const CTerrainFace *Son1 = p.Son1;
	// clang-format off
	kvassertAs(Son0 && Son1, "Son0 && Son1");
	// Only missing roots make the result false; split roots or leftover neighbours are merely
	// asserted.
	if (!Son0 || !Son1)
		return false;
	kvassertAs(Son0->isLeaf() && Son1->isLeaf(), "Son0->isLeaf() && Son1->isLeaf()");
	kvassertAs(Son0->FLeft == NULL, "Son0->FLeft == NULL");
	kvassertAs(Son0->FRight == NULL, "Son0->FRight == NULL");
	kvassertAs(Son1->FLeft == NULL, "Son1->FLeft == NULL");
	kvassertAs(Son1->FRight == NULL, "Son1->FRight == NULL");
	// clang-format on
	return true;
}

} // namespace

// Takes both roots back to single leaves without outer neighbours, the state that bind and release
// check for through rootsUnbound.
void CTerrainPatch::unbind()
{
	kvassertAs(Son0 && Son1, "Son0 && Son1");
	if (!Son0 || !Son1)
		return;
	// Both roots let go of the other patches before either one is merged.
	Son0->unbindForeignPatches();
	Son1->unbindForeignPatches();
	Son0->forceMergeAll();
	Son1->forceMergeAll();
	rootsUnbound(*this);
	for (CTerrainZone *&z : EdgeNeighborZones)
		z = nullptr;
}

// Connects the roots to the patches across the four edges, then splits as the links demand. The
// patch must be unbound first. With rebind the corners keep their positions; without it they are
// evaluated again.
void CTerrainPatch::bind(CEdgeBindInfo edges[4], bool rebind)
{
	if (!rootsUnbound(*this))
		return;
	for (uint e = 0; e < 4; ++e)
		EdgeNeighborZones[e] = edges[e].Zone;

	if (rebind)
	{
		// Son0 holds three of the corners and the base of Son1 is the fourth, so these calls cover
		// each corner once.
		fillFarVertexIfVisible(Son0->FVBase);
		fillFarVertexIfVisible(Son0->FVLeft);
		fillFarVertexIfVisible(Son0->FVRight);
		fillFarVertexIfVisible(Son1->FVBase);
	}
	else
	{
		for (uint i = 0; i < 4; ++i)
		{
			const CVector p = evalPosition(CornerST[i][0], CornerST[i][1]);
			CornerVertices[i]->Pos = CornerVertices[i]->StartPos = CornerVertices[i]->EndPos = p;
		}
		// The split centres are updated after the corners have been moved, not before.
		Son0->updateSplitCenter();
		Son1->updateSplitCenter();
	}

	for (uint e = 0; e < 4; ++e)
	{
		const CEdgeBindInfo &bind = edges[e];
		kvassertAs(bind.NPatchs == 0 || bind.NPatchs == 1 || bind.NPatchs == 2 || bind.NPatchs == 4 ||
		               bind.NPatchs == 5,
		           "bind.NPatchs==0 || bind.NPatchs==1 || bind.NPatchs==2 || bind.NPatchs==4 || bind.NPatchs==5");
		if (!bind.Zone || bind.NPatchs == 0)
			continue;
		// A stored kind 5 reaches here as 5, or resolved as one patch of a multiple binding.
		const bool partOfBigger = bind.NPatchs == 5 || (bind.NPatchs == 1 && bind.MultipleBindCount != 0);
		if (bind.NPatchs == 1 && !partOfBigger)
		{
			// With one patch on each side the link is made both ways, so the neighbour needs no
			// bind of its own to see this patch.
			CTerrainPatch *next = bind.Next[0];
			setEdgeNeighbor(e, next->rootFaceOfEdge(uint(bind.Edge[0])));
			next->setEdgeNeighbor(uint(bind.Edge[0]), rootFaceOfEdge(e));
		}
		else if (bind.NPatchs == 2 || bind.NPatchs == 4)
		{
			CTerrainFace &m = MultiBindFaces[e];
			setupBindFace(m);
			m.FBase = rootFaceOfEdge(e);
			if (bind.NPatchs == 2)
			{
				m.SonRight = bind.Next[0]->rootFaceOfEdge(uint(bind.Edge[0]));
				m.SonLeft = bind.Next[1]->rootFaceOfEdge(uint(bind.Edge[1]));
				// The neighbour's edge runs opposite to this one, so the start of the first
				// patch's edge is where the two smaller patches meet, halfway along.
				m.VBase = bind.Next[0]->rootVertexOfEdge(uint(bind.Edge[0]));
			}
			else
			{
				CTerrainFace &m0 = MultiBindFaces4[e][0];
				CTerrainFace &m1 = MultiBindFaces4[e][1];
				setupBindFace(m0);
				setupBindFace(m1);
				m.SonRight = &m0;
				m.SonLeft = &m1;
				// With four patches the middle of the edge is the start of the second one's edge.
				// The second level splits the halves again, m0 at one quarter through Next[0] and
				// m1 at three quarters through Next[2].
				m.VBase = bind.Next[1]->rootVertexOfEdge(uint(bind.Edge[1]));
				m0.FBase = &CTerrainFace::MultiBindMarker;
				m0.SonRight = bind.Next[0]->rootFaceOfEdge(uint(bind.Edge[0]));
				m0.SonLeft = bind.Next[1]->rootFaceOfEdge(uint(bind.Edge[1]));
				m0.VBase = bind.Next[0]->rootVertexOfEdge(uint(bind.Edge[0]));
				m1.FBase = &CTerrainFace::MultiBindMarker;
				m1.SonRight = bind.Next[2]->rootFaceOfEdge(uint(bind.Edge[2]));
				m1.SonLeft = bind.Next[3]->rootFaceOfEdge(uint(bind.Edge[3]));
				m1.VBase = bind.Next[2]->rootVertexOfEdge(uint(bind.Edge[2]));
			}
			setEdgeNeighbor(e, &m);
			for (sint i = 0; i < bind.NPatchs; ++i)
				bind.Next[i]->setEdgeNeighbor(uint(bind.Edge[i]), &CTerrainFace::MultiBindMarker);
		}
		else if (partOfBigger)
		{
			// This patch is one of the smaller ones along the bigger neighbour's edge.
			const float os = OrderS;
			const float ot = OrderT;
			// Both ends of each edge in tile units, in the direction from corner e to the next
			// corner.
			const CUV ends[4][2] = {
			    {{0.f, 0.f}, {0.f, ot}}, {{0.f, ot}, {os, ot}}, {{os, ot}, {os, 0.f}}, {{os, 0.f}, {0.f, 0.f}}};
			// The binding is looked up again so that the locator gets the bigger patch as a single
			// neighbour with its share of the edge; any other answer leaves this edge unlinked.
			CEdgeBindInfo bindInfo;
			getEdgeBindInfo(e, bindInfo);
			kvassertAs(bindInfo.Zone != NULL && bindInfo.NPatchs == 1, "bindInfo.Zone!=NULL && bindInfo.NPatchs==1");
			if (!bindInfo.Zone || bindInfo.NPatchs != 1)
				continue;
			CTerrainUVLocator locator;
			locator.build(this, e, bindInfo);
			CUV uv[2];
			const CTerrainPatch *patchNeighbor = nullptr;
			for (uint k = 0; k < 2; ++k)
			{
				locator.locateUV(ends[e][k], locator.selectPatch(ends[e][k]), patchNeighbor, uv[k]);
				kvassertAs(patchNeighbor == bindInfo.Next[0], "patchNeighbor == bindInfo.Next[0]");
				// The locator answers in the neighbour's tiles, but linkFaceOnEdge expects
				// fractions: 8 on an order of 16 becomes 0.5.
				uv[k].U /= float(bindInfo.Next[0]->OrderS);
				uv[k].V /= float(bindInfo.Next[0]->OrderT);
			}
			CTerrainFace *faceNeighbor = bindInfo.Next[0]->linkFaceOnEdge(uv[0], uv[1], rootFaceOfEdge(e));
			kvassert(faceNeighbor);
			if (faceNeighbor)
				setEdgeNeighbor(e, faceNeighbor);
		}
	}

	// Splitting waits until all four edges are set, so that it never starts from a half-bound
	// root.
	Son0->splitBoundLeaves();
	Son1->splitBoundLeaves();
}

// ---------------------------------------------------------------------------------------------------------------------
// Clipping, evaluation, release

void CTerrainPatch::clip(const std::vector<CPlane> &pyramid)
{
	// The patch is clipped as soon as its sphere lies entirely on the front side of one plane. A
	// sphere that reaches behind every plane is kept even if it is outside near a corner of the
	// pyramid, and an empty pyramid clips nothing.
	Clipped = false;
	for (const CPlane &plane : pyramid)
	{
		if (!BoundingSphere.reachesBackSide(plane))
		{
			Clipped = true;
			break;
		}
	}
	RenderClipped = Clipped;
}

// At an exact corner this returns the end position of the shared vertex instead of evaluating the
// surface, so patches that share the vertex agree. onCorner is also true when the vertex is
// missing and the surface is evaluated after all.
CVector CTerrainPatch::evalCornerAware(float s, float t, bool &onCorner) const
{
	kvassert(Zone);
	onCorner = (s == 0.f || s == 1.f) && (t == 0.f || t == 1.f);
	if (!onCorner)
		return evalPosition(s, t);
	const uint corner = s == 0.f ? (t == 0.f ? 0 : 1) : (t == 0.f ? 3 : 2);
	if (!CornerVertices[corner])
		return evalPosition(s, t);
	return CornerVertices[corner]->EndPos;
}

// Evaluates a point so that patches on both sides of a border get the same result: interior points
// come from this patch alone, corners from the shared vertex, and edge points are averaged with
// the neighbour's.
CVector CTerrainPatch::evalSeamlessPosition(float s, float t) const
{
	kvassert(Zone);
	const bool sBorder = s == 0.f || s == 1.f;
	const bool tBorder = t == 0.f || t == 1.f;
	if (sBorder && tBorder)
	{
		bool onCorner = false;
		return evalCornerAware(s, t, onCorner);
	}
	if (!sBorder && !tBorder)
		return evalPosition(s, t);
	const uint edge = s == 0.f ? 0 : s == 1.f ? 2 : t == 0.f ? 3 : 1;
	const CVector p = evalPosition(s, t);
	CEdgeBindInfo info;
	getEdgeBindInfo(edge, info);
	if (!info.Zone)
		return p;
	CTerrainUVLocator locator;
	locator.build(this, edge, info);
	// The locator works in tiles: s of 0.5 on an order of 16 becomes 8.
	const CUV tileUv(s * OrderS, t * OrderT);
	const CTerrainPatch *neighbor = nullptr;
	CUV out;
	locator.locateUV(tileUv, locator.selectPatch(tileUv), neighbor, out);
	if (!neighbor)
		return p;
	bool onCorner = false;
	const CVector q = neighbor->evalCornerAware(out.U / neighbor->OrderS, out.V / neighbor->OrderT, onCorner);
	// When the point falls on a corner of the neighbour, as in the middle of an edge facing two
	// smaller patches, that corner wins unaveraged, because the smaller patch itself returns its
	// corner vertex there.
	return onCorner ? q : (p + q) * 0.5f;
}

void CTerrainPatch::fillBlockVertices(CPatchVertexBlock &block) const
{
	const CPatchBlockKey &pbId = block.PatchBlockId;
	// The lengths are signed so that an end before its start comes out negative and is refused
	// below instead of wrapping round.
	const sint lenS = sint(pbId.S1) - sint(pbId.S0);
	const sint lenT = sint(pbId.T1) - sint(pbId.T0);
	kvassertAs(pbId.OrderS == OrderS, "pbId.OrderS==OrderS");
	kvassertAs(pbId.OrderT == OrderT, "pbId.OrderT==OrderT");
	kvassertAs(pbId.S1 <= OrderS, "pbId.S1<=OrderS");
	kvassertAs(pbId.T1 <= OrderT, "pbId.T1<=OrderT");
	kvassertAs(pbId.S0 < pbId.S1, "pbId.S0<pbId.S1");
	kvassertAs(pbId.T0 < pbId.T1, "pbId.T0<pbId.T1");
	kvassertAs(lenS <= KV_PATCH_BLOCK_MAX_QUAD, "lenS<=KV_PATCH_BLOCK_MAX_QUAD");
	kvassertAs(lenT <= KV_PATCH_BLOCK_MAX_QUAD, "lenT<=KV_PATCH_BLOCK_MAX_QUAD");
	// A key that does not fit the patch leaves the block's vertices unwritten.
	if (pbId.OrderS != OrderS || pbId.OrderT != OrderT || pbId.S1 > OrderS || pbId.T1 > OrderT || lenS <= 0 ||
	    lenT <= 0 || lenS > KV_PATCH_BLOCK_MAX_QUAD || lenT > KV_PATCH_BLOCK_MAX_QUAD)
		return;
	// Orders are powers of two, so these steps add up exactly: from 4 of 8, four steps give 0.5 +
	// 0.5 = 1. The border tests in evalSeamlessPosition compare with 0 and 1 exactly and rely on
	// this.
	const float ds = 1.f / float(OrderS);
	const float dt = 1.f / float(OrderT);
	const float s0 = float(pbId.S0) / float(OrderS);
	const float t0 = float(pbId.T0) / float(OrderT);
	// A run of n quads has n + 1 vertices, hence the inclusive bounds; rows follow T and columns
	// follow S.
	for (uint r = 0; r <= uint(lenT); ++r)
		for (uint k = 0; k <= uint(lenS); ++k)
			block.Vertices[r * CPatchVertexBlock::Stride + k] =
			    evalSeamlessPosition(s0 + float(k) * ds, t0 + float(r) * dt);
}

// Detaches the patch and returns it to the empty state that buildRootFaces expects. unbind must
// have run before, as the roots are freed here without being merged. The orders become 0, so they
// must be set again before the next compileInZone.
void CTerrainPatch::release()
{
	if (Zone)
	{
		if (!RenderClipped)
		{
			deleteRenderData();
			RenderClipped = true;
		}
		if (Son0 && Son1)
		{
			rootsUnbound(*this);
			CTerrain *land = getLandscape();
			// The roots leave their blocks before they are freed, or the blocks would keep
			// pointers to freed faces.
			removeFaceFromBlocks(Son0);
			removeFaceFromBlocks(Son1);
			land->freeFace(Son0);
			land->freeFace(Son1);
		}
		releaseFarRenderPasses();
	}
	Pass0 = CTerrainPatchFarPass();
	Pass1 = CTerrainPatchFarPass();
	OrderS = 0;
	OrderT = 0;
	Son0 = nullptr;
	Son1 = nullptr;

	dropTessBlocks();
	// The block leaves the modified list before it is overwritten, since the assignment would lose
	// its links while the list still pointed here.
	MasterBlock.unlinkModified();
	MasterBlock = CTessBlock();
	MasterBlock.Patch = this;
	NumRenderableFaces = 0;

	Clipped = false;
	RenderClipped = true;
	PreviousRenderClipped = true;
	Zone = nullptr;
	if (_ULNearPrec)
	{
		// A patch still linked must be alone in its ring; otherwise its ring neighbours would go
		// on pointing at it.
		kvassertAs(_ULNearPrec == this && _ULNearNext == this, "_ULNearPrec==this && _ULNearNext==this");
	}
	_ULNearPrec = nullptr;
	_ULNearNext = nullptr;
	// The context also leaves the landscape's list, which would otherwise point at this patch.
	delete _DLMContext;
	_DLMContext = nullptr;
	_DLMContextRefCount = 0;
}

// ---------------------------------------------------------------------------------------------------------------------
// The near lighting ring

void CTerrainPatch::insertInLightingRing(CTerrainPatch *patchNext)
{
	kvassert(patchNext);
	if (!patchNext)
		return;
	// Leaving the old ring comes before reading patchNext's predecessor, which could otherwise be
	// this very patch.
	removeFromLightingRing();
	CTerrainPatch *prev = patchNext->_ULNearPrec ? patchNext->_ULNearPrec : patchNext;
	_ULNearNext = patchNext;
	_ULNearPrec = prev;
	prev->_ULNearNext = this;
	patchNext->_ULNearPrec = this;
}

void CTerrainPatch::removeFromLightingRing()
{
	if (_ULNearPrec && _ULNearNext)
	{
		_ULNearPrec->_ULNearNext = _ULNearNext;
		_ULNearNext->_ULNearPrec = _ULNearPrec;
	}
	// The patch ends as a ring of one, not with null links; unlinkNearLightingPatch clears them
	// itself.
	_ULNearPrec = this;
	_ULNearNext = this;
}

void CTerrain::linkNearLightingPatch(CTerrainPatch *patch)
{
	// The first patch becomes the root of a ring of one; later ones go in just before the root, at
	// the end of the round.
	if (!_ULNearRootPatch)
	{
		patch->removeFromLightingRing();
		_ULNearRootPatch = patch;
	}
	else
		patch->insertInLightingRing(_ULNearRootPatch);
}

void CTerrain::unlinkNearLightingPatch(CTerrainPatch *patch)
{
	if (_ULNearRootPatch == patch)
	{
		// The root moves on while the patch's links are still intact, and becomes null if the
		// patch was the only one.
		_ULNearRootPatch = patch->_ULNearNext == patch ? nullptr : patch->_ULNearNext;
		_ULNearBlockIndex = 0;
	}
	patch->removeFromLightingRing();
	patch->_ULNearPrec = nullptr;
	patch->_ULNearNext = nullptr;
}

} // namespace KV3D
