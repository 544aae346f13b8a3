/*
 * Keeps vertices that are bound to a patch edge lying on that edge's Bezier curve. The work has
 * two stages, both started by validateBindings: the first finds the mesh edges that meet at a
 * bound vertex and stores the indices of their vectors in its binding; the second splits the curve
 * of the bound edge and writes vertex and handle positions into the patch mesh. The second stage
 * relies on the indices and found flags left by the first, so their order is fixed. A topology
 * change must expire both validity intervals, a plain move of points just the position one.
 */
#include "kiv/misc/debug.h"
#include "platform/max/patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"

namespace KV3D
{

namespace
{

/// For each vertex a pair (edge count, offset of its list), then the lists of edges. One table for the process, so
/// that binding info allocates nothing once it has grown.
std::vector<uint32> &vertexEdgeTable()
{
	// Capacity is reserved without giving the table a size; its contents describe the mesh last
	// passed to buildVertexEdgeTable.
	static std::vector<uint32> table = []
	{
		std::vector<uint32> reserved;
		reserved.reserve(7000);
		return reserved;
	}();
	return table;
}

// Passes over the edges twice: counts them per vertex, turns the counts into list offsets, then
// fills the lists. With 3 vertices and the edges 0-1 and 1-2 the counts are 1, 2, 1, the offsets
// 6, 7, 9 and the final size 10. Both passes must skip the same out-of-range ends, or a list would
// run into the next one.
void buildVertexEdgeTable(const PatchMesh &patchMesh)
{
	std::vector<uint32> &table = vertexEdgeTable();
	const sint vertexCount = patchMesh.numVerts;
	table.assign(size_t(vertexCount) * 2, 0);
	for (sint e = 0; e < patchMesh.numEdges; ++e)
		for (sint end : {patchMesh.edges[e].v1, patchMesh.edges[e].v2})
			if (end >= 0 && end < vertexCount)
				++table[size_t(end) * 2];
	uint32 offset = uint32(vertexCount) * 2;
	for (sint v = 0; v < vertexCount; ++v)
	{
		table[size_t(v) * 2 + 1] = offset;
		offset += table[size_t(v) * 2];
		// The count restarts at zero because the second pass uses it as the fill position and so
		// brings it back to its full value.
		table[size_t(v) * 2] = 0;
	}
	// Must come before the fill, which holds a reference into the table that a resize could leave
	// dangling.
	table.resize(offset);
	for (sint e = 0; e < patchMesh.numEdges; ++e)
		for (sint end : {patchMesh.edges[e].v1, patchMesh.edges[e].v2})
			if (end >= 0 && end < vertexCount)
			{
				uint32 &count = table[size_t(end) * 2];
				table[table[size_t(end) * 2 + 1] + count++] = uint32(e);
			}
}

/// The edge of the patch mesh that a binding names, or -1.
sint boundEdge(const PatchMesh &patchMesh, const CUIVertex::CBinding &binding)
{
	// nEdge is a slot of the patch, 0 to 3, not an index into the mesh's edges. The index found in
	// the slot is checked too, so a stale binding gives -1 rather than an index out of range.
	if (binding.nPatch >= patchMesh.numPatches || binding.nEdge > 3)
		return -1;
	const sint edge = patchMesh.patches[binding.nPatch].edge[binding.nEdge];
	return edge >= 0 && edge < patchMesh.numEdges ? edge : -1;
}

/// The edge's vector beside vertex, then the one beside its other end.
void edgeVectors(const PatchEdge &edge, sint vertex, uint16 &near, uint16 &far)
{
	// vertex must be one of the two ends, as anything other than v1 is taken for v2. On an edge
	// from 4 to 9, vertex 9 gets vec21 as near and vec12 as far.
	const bool first = edge.v1 == vertex;
	near = uint16(first ? edge.vec12 : edge.vec21);
	far = uint16(first ? edge.vec21 : edge.vec12);
}

} // namespace

bool edgeHasVertex(const PatchMesh &patchMesh, sint nVert, sint nSeg)
{
	return patchMesh.edges[nSeg].v1 == nVert || patchMesh.edges[nSeg].v2 == nVert;
}

sint edgeOtherEnd(const PatchMesh &patchMesh, sint nVert, sint nSeg)
{
	if (patchMesh.edges[nSeg].v1 == nVert)
		return patchMesh.edges[nSeg].v2;
	kvassertAs(patchMesh.edges[nSeg].v2 == nVert, "patch.edges[nSeg].v2==nVert");
	return patchMesh.edges[nSeg].v2 == nVert ? patchMesh.edges[nSeg].v1 : -1;
}

// Here edge is a slot within nPatch. An open edge has no neighbour and gives back nPatch itself,
// so a caller recognises a border by comparing the result with its argument.
sint patchAcrossEdge(const PatchMesh &patchMesh, sint nPatch, sint edge)
{
	const PatchEdge *pEdge = &patchMesh.edges[patchMesh.patches[nPatch].edge[edge]];
	kvassertAs((pEdge->patches[0] == nPatch) || (pEdge->patches.Count() > 1 && pEdge->patches[1] == nPatch),
	           "(pEdge->patches[0]==nPatch)||(pEdge->patches.Count()>1 && pEdge->patches[1]==nPatch)");
	if (pEdge->patches.Count() < 2)
		return nPatch;
	return pEdge->patches[0] == nPatch ? pEdge->patches[1] : pEdge->patches[0];
}

// De Casteljau's construction at one half. The first half of the curve has the control points p0,
// k, l, result, the second result, w, u, p3. In one dimension 0, 8, 16, 24 gives k 4, l 8, w 16, u
// 20 and the result 12. Output pointers may be null.
Point3 splitBezierHalf(const Point3 &p0, const Point3 &p1, const Point3 &p2, const Point3 &p3, Point3 *k, Point3 *l,
                       Point3 *w, Point3 *u)
{
	const Point3 kk = (p0 + p1) / 2.f, tt = (p1 + p2) / 2.f, uu = (p2 + p3) / 2.f;
	const Point3 ll = (kk + tt) / 2.f, ww = (tt + uu) / 2.f;
	if (k)
		*k = kk;
	if (l)
		*l = ll;
	if (w)
		*w = ww;
	if (u)
		*u = uu;
	return (ll + ww) / 2.f;
}

void CTiledPatchMesh::validateBindings(PatchMesh &patchMesh, TimeValue t)
{
	// The vector indices do not depend on time, so one lookup holds until an edit sets the
	// interval to NEVER.
	if (!ValidBindingInfo.InInterval(t))
	{
		ValidBindingInfo = FOREVER;
		updateBindingInfo(patchMesh);
	}
	if (!ValidBindingPos.InInterval(t))
	{
		ValidBindingPos = FOREVER;
		updateBindingPositions(patchMesh);
	}
}

// Sorts the edges at a bound vertex into three roles: vB leads along the bound edge toward its v1,
// vA toward its v2, and vT leaves it. Which neighbour is expected on either side depends on the
// type, the order along the edge being v1, BIND_25, BIND_50, BIND_75, v2, or v1, BIND_SINGLE, v2.
void CTiledPatchMesh::updateBindingInfo(PatchMesh &patchMesh)
{
	buildVertexEdgeTable(patchMesh);
	const std::vector<uint32> &table = vertexEdgeTable();
	const sint vertexCount = std::min(sint(getUIVertexSize()), patchMesh.numVerts);
	// Cleared for the whole record first, so a vertex skipped below keeps 0 and its vectors are
	// not moved.
	_BindingInfoFound.assign(getUIVertexSize(), 0);
	for (sint i = 0; i < vertexCount; ++i)
	{
		CUIVertex::CBinding &binding = getUIVertex(i).Binding;
		if (!binding.bBinded)
			continue;
		const sint bound = boundEdge(patchMesh, binding);
		kvassertMessage(bound != -1, "nEdge!=-1");
		if (bound < 0)
			continue;
		const sint v1 = patchMesh.edges[bound].v1;
		const sint v2 = patchMesh.edges[bound].v2;
		sint vB = -1, vA = -1, vT = -1;
		auto sortB = [&](sint e)
		{
			kvassertAs(vB == -1, "vB==-1");
			vB = e;
		};
		auto sortA = [&](sint e)
		{
			kvassertAs(vA == -1, "vA==-1");
			vA = e;
		};
		// The middle vertex does not touch the ends of the bound edge. Its neighbours are
		// recognised as quarter vertices whose nMidVert points back to it.
		auto boundAs = [&](sint n, uint8 type)
		{
			if (n < 0 || n >= sint(getUIVertexSize()))
				return false;
			const CUIVertex::CBinding &other = getUIVertex(n).Binding;
			return other.bBinded && other.nType == type && other.nMidVert == i;
		};
		const uint32 count = table[size_t(i) * 2], offset = table[size_t(i) * 2 + 1];
		for (uint32 j = 0; j < count; ++j)
		{
			const sint e = sint(table[offset + j]);
			switch (binding.nType)
			{
			case BIND_25:
				if (edgeHasVertex(patchMesh, v1, e))
					sortB(e);
				else if (edgeHasVertex(patchMesh, binding.nMidVert, e))
					sortA(e);
				else
					vT = e;
				break;
			case BIND_75:
				if (edgeHasVertex(patchMesh, binding.nMidVert, e))
					sortB(e);
				else if (edgeHasVertex(patchMesh, v2, e))
					sortA(e);
				else
					vT = e;
				break;
			case BIND_50:
			{
				const sint n = edgeOtherEnd(patchMesh, i, e);
				kvassertAs(n != -1, "nother!=-1");
				if (boundAs(n, BIND_25))
					sortB(e);
				else if (boundAs(n, BIND_75))
					sortA(e);
				else
					vT = e;
				break;
			}
			default:
			{
				[[maybe_unused]] const sint n = edgeOtherEnd(patchMesh, i, e);
				kvassertAs(n != -1, "nother!=-1");
				if (edgeHasVertex(patchMesh, v1, e))
					sortB(e);
				else if (edgeHasVertex(patchMesh, v2, e))
					sortA(e);
				else
					vT = e;
			}
			}
		}
		kvassertAs(vB != -1, "vB!=-1");
		kvassertAs(vA != -1, "vA!=-1");
		kvassertAs(vT != -1, "vT!=-1");
		// With a role missing the binding keeps its former indices, and the flag left at 0 stops
		// them from being used.
		if (vB == -1 || vA == -1 || vT == -1)
			continue;
		uint16 unused = 0;
		edgeVectors(patchMesh.edges[vB], i, binding.nVecB, binding.nVecBFar);
		edgeVectors(patchMesh.edges[vA], i, binding.nVecA, binding.nVecAFar);
		edgeVectors(patchMesh.edges[vT], i, binding.nVecT, unused);
		_BindingInfoFound[size_t(i)] = 1;
	}
}

void CTiledPatchMesh::updateBindingPositions(PatchMesh &patchMesh)
{
	const sint vertexCount = std::min(sint(getUIVertexSize()), patchMesh.numVerts);
	for (sint i = 0; i < vertexCount; ++i)
	{
		const CUIVertex::CBinding &binding = getUIVertex(i).Binding;
		if (!binding.bBinded)
			continue;
		const sint bound = boundEdge(patchMesh, binding);
		if (bound < 0)
			continue;
		const PatchEdge &edge = patchMesh.edges[bound];
		const Point3 c0 = patchMesh.verts[edge.v1].p, c1 = patchMesh.vecs[edge.vec12].p;
		const Point3 c2 = patchMesh.vecs[edge.vec21].p, c3 = patchMesh.verts[edge.v2].p;
		const Point3 old = patchMesh.verts[i].p;
		Point3 place = old;
		// Outer to inner toward the first end, then inner to outer toward the second.
		Point3 handles[4];
		bool moveHandles = true;
		Point3 k1, l1, w1, u1;
		const Point3 m1 = splitBezierHalf(c0, c1, c2, c3, &k1, &l1, &w1, &u1);
		switch (binding.nType)
		{
		case BIND_25:
			// With c0 to c3 at 0, 8, 16, 24 the first half is 0, 4, 8, 12. Splitting it again puts
			// the vertex at 6, a quarter of the way, and the handles at 2, 4, 8, 10.
			place = splitBezierHalf(c0, k1, l1, m1, &handles[0], &handles[1], &handles[2], &handles[3]);
			break;
		case BIND_75:
			place = splitBezierHalf(m1, w1, u1, c3, &handles[0], &handles[1], &handles[2], &handles[3]);
			break;
		case BIND_50:
			place = m1;
			// The edges on both sides of the middle vertex also belong to the quarter vertices,
			// which write their vectors.
			moveHandles = false;
			break;
		case BIND_SINGLE:
			place = m1;
			handles[0] = k1, handles[1] = l1, handles[2] = w1, handles[3] = u1;
			break;
		default: kvassert(0); continue;
		}
		patchMesh.verts[i].p = place;
		// Vectors whose indices could not be found stay where they are.
		const bool found = size_t(i) < _BindingInfoFound.size() && _BindingInfoFound[size_t(i)];
		if (!found)
			continue;
		auto moveVec = [&](uint16 index, const Point3 &p)
		{
			if (index < patchMesh.numVecs)
				patchMesh.vecs[index].p = p;
		};
		if (moveHandles)
		{
			moveVec(binding.nVecBFar, handles[0]);
			moveVec(binding.nVecB, handles[1]);
			moveVec(binding.nVecA, handles[2]);
			moveVec(binding.nVecAFar, handles[3]);
		}
		// Shifted by as much as the vertex, so the leaving edge keeps its tangent there.
		if (binding.nVecT < patchMesh.numVecs)
			patchMesh.vecs[binding.nVecT].p = patchMesh.vecs[binding.nVecT].p + (place - old);
	}
	// Done after the loop because interior points are derived from the edge vectors just moved.
	patchMesh.InvalidateGeomCache();
	patchMesh.computeInteriors();
}

} // namespace KV3D
