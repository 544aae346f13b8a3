/*
 * Holds a mesh of cubic quad and triangle patches: evaluates, links, welds, attaches and
 * triangulates them, and saves and loads them. Points, topology and map channels sit in three
 * blocks that shallow copies share; geometry(), topology() and maps() split off a private copy
 * before a resize, and syncViews then refreshes the raw pointers and counts that most loops read.
 * Edges and back links are derived data, which buildLinkages rebuilds from the patches after their
 * vertex or vector numbers change. Interiors and auxiliary points follow from the edge vectors in
 * the same way.
 */
#include "platform/max/patch_mesh.h"

#include "platform/max/chunk_io.h"

#include <algorithm>
#include <map>
#include <utility>

namespace
{

// The four weights add up to 1. At u = 0 only the first is left and at u = 1 only the last, so a
// patch passes through its corners; at u = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
float bernstein(int i, float u)
{
	const float w = 1.0f - u;
	switch (i)
	{
	case 0: return w * w * w;
	case 1: return 3.0f * u * w * w;
	case 2: return 3.0f * u * u * w;
	default: return u * u * u;
	}
}

bool inRange(int index, int count)
{
	return index >= 0 && index < count;
}

template <class T>
void appendOnce(Tab<T> &tab, T value)
{
	// The search is linear, which suits the short lists of patches and vectors around one point.
	if (std::find(tab.begin(), tab.end(), value) == tab.end())
		tab.Append(1, &value);
}

/// Whether the patch names only vertices and vectors that the mesh has.
bool sound(const Patch &p, int nv, int nvec)
{
	// A patch of another type, PATCH_UNDEF included, is not sound, so a single one makes
	// buildLinkages and Weld return FALSE.
	if (p.type != PATCH_QUAD && p.type != PATCH_TRI)
		return false;
	// Corner k brings its vertex, the two vectors of the edge that leaves it (slots 2k and 2k + 1)
	// and its interior.
	for (int k = 0; k < p.corners(); ++k)
		if (!inRange(p.v[k], nv) || !inRange(p.vec[2 * k], nvec) || !inRange(p.vec[2 * k + 1], nvec) ||
		    !inRange(p.interior[k], nvec))
			return false;
	return true;
}

} // namespace

// Evaluates the surface at u and v from 0 to 1, with u + v at most 1 for a triangle. The
// directions differ by type: on a quad u runs from corner 0 to corner 3 and v to corner 1, on a
// triangle u runs to corner 1 and v to corner 2. The indices are not checked here, so callers need
// a patch that passes sound().
Point3 Patch::interp(PatchMesh *pMesh, float u, float v) const
{
	auto vert = [&](int k) { return pMesh->verts[this->v[k]].p; };
	auto vector = [&](int k) { return pMesh->vecs[vec[k]].p; };
	auto inner = [&](int k) { return pMesh->vecs[interior[k]].p; };
	if (type == PATCH_TRI)
	{
		// The cubic triangle over barycentric weights (w0, w1, w2) of the corners; its centre point is the mean of
		// the three interiors.
		const float w0 = 1.0f - u - v, w1 = u, w2 = v;
		// The weights below are the terms of (w0 + w1 + w2) cubed and so add up to 1; the centre's
		// share is greatest where all three are a third, at 6/27.
		const Point3 centre = (inner(0) + inner(1) + inner(2)) * (1.0f / 3.0f);
		return vert(0) * (w0 * w0 * w0) + vert(1) * (w1 * w1 * w1) + vert(2) * (w2 * w2 * w2) +
		       vector(0) * (3.0f * w0 * w0 * w1) + vector(1) * (3.0f * w0 * w1 * w1) +
		       vector(2) * (3.0f * w1 * w1 * w2) + vector(3) * (3.0f * w1 * w2 * w2) +
		       vector(4) * (3.0f * w2 * w2 * w0) + vector(5) * (3.0f * w2 * w0 * w0) + centre * (6.0f * w0 * w1 * w2);
	}
	// The control net P[i][j], i along u and j along v.
	const Point3 net[4][4] = {
	    {vert(0), vector(0), vector(1), vert(1)},
	    {vector(7), inner(0), inner(1), vector(2)},
	    {vector(6), inner(3), inner(2), vector(3)},
	    {vert(3), vector(5), vector(4), vert(2)},
	};
	Point3 sum(0.0f, 0.0f, 0.0f);
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			sum += net[i][j] * (bernstein(i, u) * bernstein(j, v));
	return sum;
}

void Patch::computeInteriors(PatchMesh *pMesh)
{
	const int n = corners();
	for (int k = 0; k < n; ++k)
	{
		// The slot of the vector that arrives at corner k, the last one of the edge before it: for
		// a quad, corner 0 gives 7 and corner 1 gives 1.
		const int before = (2 * k + 2 * n - 1) % (2 * n);
		// Completes the parallelogram of the corner and its two vectors: with the corner at (0, 0)
		// and vectors at (1, 0) and (0, 1), the interior lands at (1, 1).
		pMesh->vecs[interior[k]].p = pMesh->vecs[vec[2 * k]].p + pMesh->vecs[vec[before]].p - pMesh->verts[v[k]].p;
	}
}

// Fills the nine auxiliary points of a triangle, three around each corner: beside the leaving
// edge, inside, and beside the arriving edge. It reads the interiors, so they must be in place
// first; a quad is left untouched.
void Patch::computeAux(PatchMesh *pMesh)
{
	if (type != PATCH_TRI)
		return;
	auto vector = [&](int k) { return pMesh->vecs[vec[k]].p; };
	const Point3 centre =
	    (pMesh->vecs[interior[0]].p + pMesh->vecs[interior[1]].p + pMesh->vecs[interior[2]].p) * (1.0f / 3.0f);
	for (int k = 0; k < 3; ++k)
	{
		// Raising the cubic net to degree four puts these points around corner k.
		const Point3 corner = pMesh->verts[v[k]].p, leaving = vector(2 * k), arriving = vector((2 * k + 5) % 6);
		aux[3 * k] = (corner + leaving * 3.0f) * 0.25f;
		aux[3 * k + 1] = (centre * 2.0f + leaving + arriving) * 0.25f;
		aux[3 * k + 2] = (corner + arriving * 3.0f) * 0.25f;
	}
}

// Each block exists from the start, even when empty, because the accessors and syncViews use them
// without a null check.
PatchMesh::PatchMesh()
    : _Geometry(std::make_shared<Geometry>()), _Topology(std::make_shared<Topology>()), _Maps(std::make_shared<Maps>())
{
	syncViews();
}

PatchMesh::PatchMesh(const PatchMesh &from) : PatchMesh()
{
	*this = from;
}

PatchMesh &PatchMesh::operator=(const PatchMesh &from)
{
	// DeepCopy takes a pointer to non-const but only reads from it, so the cast changes nothing in
	// the source.
	if (this != &from)
		DeepCopy(const_cast<PatchMesh *>(&from), ALL_CHANNELS);
	return *this;
}

PatchMesh::~PatchMesh() = default;

// Gives the points for changing, after splitting them from any mesh that shares them. After a
// split, verts and vecs still point into the old block until syncViews runs, so a caller works
// through the returned reference and then syncs.
PatchMesh::Geometry &PatchMesh::geometry()
{
	// A count that changes on shared data would move it under the other mesh's views.
	if (_Geometry.use_count() > 1)
		_Geometry = std::make_shared<Geometry>(*_Geometry);
	return *_Geometry;
}

PatchMesh::Topology &PatchMesh::topology()
{
	if (_Topology.use_count() > 1)
		_Topology = std::make_shared<Topology>(*_Topology);
	return *_Topology;
}

PatchMesh::Maps &PatchMesh::maps()
{
	if (_Maps.use_count() > 1)
		_Maps = std::make_shared<Maps>(*_Maps);
	return *_Maps;
}

// Has to run after a block is replaced or one of its lists is resized, since either can leave the
// raw pointers dangling. It also fits the selections to the new counts and drops the cached box.
// Map channels have no raw views, so changes to them do not need it.
void PatchMesh::syncViews()
{
	numVerts = int(_Geometry->verts.size());
	numVecs = int(_Geometry->vecs.size());
	numPatches = int(_Topology->patches.size());
	numEdges = int(_Topology->edges.size());
	verts = _Geometry->verts.data();
	vecs = _Geometry->vecs.data();
	patches = _Topology->patches.data();
	edges = _Topology->edges.data();
	resizeSelections();
	_BoxValid = false;
}

void PatchMesh::resizeSelections()
{
	// TRUE keeps the bits that still fit, so growing a mesh does not lose its selection.
	vertSel.SetSize(numVerts, TRUE);
	vecSel.SetSize(numVecs, TRUE);
	edgeSel.SetSize(numEdges, TRUE);
	patchSel.SetSize(numPatches, TRUE);
}

BOOL PatchMesh::setNumVerts(int count, BOOL keep)
{
	auto &list = geometry().verts;
	if (!keep)
		list.clear();
	// A negative count is taken as 0. Without keep the list was emptied first, so every element
	// starts afresh.
	list.resize(size_t(std::max(count, 0)));
	syncViews();
	return TRUE;
}

BOOL PatchMesh::setNumVecs(int count, BOOL keep)
{
	auto &list = geometry().vecs;
	if (!keep)
		list.clear();
	list.resize(size_t(std::max(count, 0)));
	syncViews();
	return TRUE;
}

BOOL PatchMesh::setNumPatches(int count, BOOL keep)
{
	auto &list = topology().patches;
	if (!keep)
		list.clear();
	list.resize(size_t(std::max(count, 0)));
	// A channel in use holds one map patch per patch, so it follows the new count. A channel with
	// no map patches counts as unsupported and has to stay empty.
	for (PatchMap &map : maps().maps)
		if (!map.tp.empty())
			map.tp.resize(size_t(std::max(count, 0)));
	syncViews();
	return TRUE;
}

BOOL PatchMesh::setNumEdges(int count, BOOL keep)
{
	auto &list = topology().edges;
	if (!keep)
		list.clear();
	list.resize(size_t(std::max(count, 0)));
	syncViews();
	return TRUE;
}

// The arguments walk round the patch: a corner, the vector leaving it, the vector arriving at the
// next corner, and so on. The index must lie below numPatches, since it is not checked. Edge
// numbers are set to -1 until buildLinkages finds them, and the patch's flags stay as they were.
void PatchMesh::MakeQuadPatch(int index, int va, int vab, int vba, int vb, int vbc, int vcb, int vc, int vcd, int vdc,
                              int vd, int vda, int vad, int i1, int i2, int i3, int i4, DWORD sm)
{
	Patch &p = patches[index];
	p.type = PATCH_QUAD;
	const int corners[4] = {va, vb, vc, vd};
	const int vectors[8] = {vab, vba, vbc, vcb, vcd, vdc, vda, vad};
	const int inner[4] = {i1, i2, i3, i4};
	std::copy(std::begin(corners), std::end(corners), p.v);
	std::copy(std::begin(vectors), std::end(vectors), p.vec);
	std::copy(std::begin(inner), std::end(inner), p.interior);
	std::fill(std::begin(p.edge), std::end(p.edge), -1);
	p.smGroup = sm;
}

void PatchMesh::MakeTriPatch(int index, int va, int vab, int vba, int vb, int vbc, int vcb, int vc, int vca, int vac,
                             int i1, int i2, int i3, DWORD sm)
{
	Patch &p = patches[index];
	// Unlike the quad version this resets the whole patch, so the unused fourth corner and last
	// two vectors hold defaults and earlier flags are lost.
	p = Patch{};
	p.type = PATCH_TRI;
	const int corners[3] = {va, vb, vc};
	const int vectors[6] = {vab, vba, vbc, vcb, vca, vac};
	const int inner[3] = {i1, i2, i3};
	std::copy(std::begin(corners), std::end(corners), p.v);
	std::copy(std::begin(vectors), std::end(vectors), p.vec);
	std::copy(std::begin(inner), std::end(inner), p.interior);
	p.smGroup = sm;
}

// Rebuilds the edge list, each patch's edge numbers and the links from vertices and vectors back
// to patches. All patches are checked before the first link is made; if one is unsound the result
// is FALSE, with no edges and the back links cleared.
BOOL PatchMesh::buildLinkages()
{
	Topology &topo = topology();
	Geometry &geom = geometry();
	topo.edges.clear();
	for (PatchVert &vert : geom.verts)
	{
		vert.vectors.ZeroCount();
		vert.patches.ZeroCount();
	}
	for (PatchVec &vec : geom.vecs)
	{
		vec.vert = -1;
		vec.patches.ZeroCount();
	}
	const int nv = int(geom.verts.size()), nvec = int(geom.vecs.size());
	for (const Patch &p : topo.patches)
		if (!sound(p, nv, nvec))
		{
			// The edge list has been emptied, so numEdges and edges must follow even on failure.
			syncViews();
			return FALSE;
		}
	std::map<std::pair<int, int>, int> byEnds;
	for (int pi = 0; pi < int(topo.patches.size()); ++pi)
	{
		Patch &p = topo.patches[size_t(pi)];
		const int n = p.corners();
		for (int k = 0; k < 4; ++k)
			p.edge[k] = -1;
		for (int k = 0; k < n; ++k)
		{
			const int a = p.v[k], b = p.v[(k + 1) % n];
			// Edges 5 -> 2 and 2 -> 5 get the same key (2, 5), so neighbours that walk their
			// common side in opposite directions meet in one edge. minmax returns references, so a
			// and b have to remain named variables.
			const auto key = std::minmax(a, b);
			auto found = byEnds.find(key);
			// The first patch to reach an edge decides its direction and its vectors. Later ones
			// only add themselves to its patch list, which may grow beyond two.
			if (found == byEnds.end())
			{
				PatchEdge edge;
				edge.v1 = a;
				edge.vec12 = p.vec[2 * k];
				edge.vec21 = p.vec[2 * k + 1];
				edge.v2 = b;
				found = byEnds.emplace(key, int(topo.edges.size())).first;
				topo.edges.push_back(edge);
			}
			topo.edges[size_t(found->second)].patches.Append(1, &pi);
			p.edge[k] = found->second;
			// Only the starting vertex is linked here, because going round the patch makes every
			// corner the start of one edge.
			appendOnce(geom.verts[size_t(a)].patches, pi);
			const int near = p.vec[2 * k], far = p.vec[2 * k + 1];
			// Edge vectors learn the vertex they belong to, while interiors are only flagged and
			// linked to their patch.
			geom.vecs[size_t(near)].vert = a;
			geom.vecs[size_t(far)].vert = b;
			appendOnce(geom.verts[size_t(a)].vectors, near);
			appendOnce(geom.verts[size_t(b)].vectors, far);
			appendOnce(geom.vecs[size_t(near)].patches, pi);
			appendOnce(geom.vecs[size_t(far)].patches, pi);
			PatchVec &inner = geom.vecs[size_t(p.interior[k])];
			inner.flags |= PVEC_INTERIOR;
			appendOnce(inner.patches, pi);
		}
	}
	syncViews();
	return TRUE;
}

void PatchMesh::computeInteriors()
{
	// Only automatic patches are touched, so interiors placed by hand survive. The auxiliary
	// points come second because they are worked out from the new interiors.
	for (int i = 0; i < numPatches; ++i)
		if (patches[i].IsAuto() && sound(patches[i], numVerts, numVecs))
		{
			patches[i].computeInteriors(this);
			patches[i].computeAux(this);
		}
	InvalidateGeomCache();
}

void PatchMesh::computeAux()
{
	// Unlike computeInteriors this also covers patches whose interiors are set by hand.
	for (int i = 0; i < numPatches; ++i)
		if (sound(patches[i], numVerts, numVecs))
			patches[i].computeAux(this);
}

void PatchMesh::ApplyConstraints(BOOL) {}

void PatchMesh::InvalidateGeomCache()
{
	_BoxValid = false;
}

// The box takes in the vectors as well as the vertices. A patch lies within the hull of its
// control points, so the box contains the surface but may be larger. Only the box without a matrix
// is cached, since the other depends on tm.
Box3 PatchMesh::getBoundingBox(Matrix3 *tm)
{
	if (!tm && _BoxValid)
		return _Box;
	Box3 box;
	for (int i = 0; i < numVerts; ++i)
		box += tm ? verts[i].p * *tm : verts[i].p;
	for (int i = 0; i < numVecs; ++i)
		box += tm ? vecs[i].p * *tm : vecs[i].p;
	if (!tm)
	{
		_Box = box;
		_BoxValid = true;
	}
	return box;
}

// Merges selected vertices that lie within thresh of each other, then the vectors of edges that
// come to join the same two vertices. New lists are built beside the old ones and moved in at the
// end. FALSE means that nothing merged or a patch was unsound, and the mesh is unchanged.
BOOL PatchMesh::Weld(float thresh, BOOL, int startVert)
{
	const int nv = numVerts;
	for (int i = 0; i < numPatches; ++i)
		if (!sound(patches[i], numVerts, numVecs))
			return FALSE;
	std::vector<int> rep(static_cast<size_t>(nv));
	for (int i = 0; i < nv; ++i)
		rep[size_t(i)] = i;
	bool merged = false;
	for (int i = std::max(startVert, 0); i < nv; ++i)
	{
		if (!vertSel[i] || rep[size_t(i)] != i)
			continue;
		// Distance is measured to the surviving vertex, not along a chain. With thresh 1 and
		// vertices at x = 0, 0.8 and 1.6, the first takes the second, and the third stays alone
		// although it lies only 0.8 from the second.
		for (int j = i + 1; j < nv; ++j)
			if (vertSel[j] && rep[size_t(j)] == j && Length(verts[j].p - verts[i].p) <= thresh)
			{
				rep[size_t(j)] = i;
				merged = true;
			}
	}
	if (!merged)
		return FALSE;

	// Vertices: the survivors in their order, each at the mean of what merged into it.
	std::vector<int> newVert(size_t(nv), -1);
	std::vector<PatchVert> vertsOut;
	std::vector<int> members;
	std::vector<Point3> sums;
	for (int i = 0; i < nv; ++i)
		if (rep[size_t(i)] == i)
		{
			newVert[size_t(i)] = int(vertsOut.size());
			PatchVert kept = verts[i];
			// Each kept vertex remembers its old index in aux2; vectors and patches do the same
			// below.
			kept.aux2 = i;
			vertsOut.push_back(kept);
			members.push_back(0);
			sums.emplace_back(0.0f, 0.0f, 0.0f);
		}
	for (int i = 0; i < nv; ++i)
	{
		// A survivor represents itself and has a lower index than those merged into it, so newVert
		// can be completed in place.
		const int to = newVert[size_t(rep[size_t(i)])];
		newVert[size_t(i)] = to;
		sums[size_t(to)] += verts[i].p;
		++members[size_t(to)];
	}
	for (size_t i = 0; i < vertsOut.size(); ++i)
		vertsOut[i].p = sums[i] * (1.0f / float(members[i]));

	// Edge vectors: edges that now join the same two vertices share the vectors of the first.
	std::vector<Patch> patchesOut(patches, patches + numPatches);
	std::vector<int> vecRep(static_cast<size_t>(numVecs));
	for (int i = 0; i < numVecs; ++i)
		vecRep[size_t(i)] = i;
	std::map<std::pair<int, int>, std::pair<int, int>> firstVectors; // by (from, to): (beside from, beside to)
	for (int pi = 0; pi < int(patchesOut.size()); ++pi)
	{
		Patch &p = patchesOut[size_t(pi)];
		p.aux2 = pi;
		if (p.type == PATCH_UNDEF)
			continue;
		const int n = p.corners();
		// All corners are renumbered before the edges are compared, because only the new numbers
		// show which edges now coincide.
		for (int k = 0; k < n; ++k)
			p.v[k] = newVert[size_t(p.v[k])];
		for (int k = 0; k < n; ++k)
		{
			const int a = p.v[k], b = p.v[(k + 1) % n];
			const int nearA = p.vec[2 * k], nearB = p.vec[2 * k + 1];
			const auto found = firstVectors.find({b, a});
			const auto same = firstVectors.find({a, b});
			// A neighbour walks the edge the other way, so its vectors are matched crosswise. If 1
			// -> 2 came first with vectors 10 and 11, then 2 -> 1 with vectors 20 and 21 maps 20
			// to 11 and 21 to 10.
			if (found != firstVectors.end())
			{
				vecRep[size_t(nearA)] = found->second.second;
				vecRep[size_t(nearB)] = found->second.first;
			}
			else if (same != firstVectors.end())
			{
				vecRep[size_t(nearA)] = same->second.first;
				vecRep[size_t(nearB)] = same->second.second;
			}
			else
				firstVectors[{a, b}] = {nearA, nearB};
		}
	}
	std::vector<int> used(size_t(numVecs), 0);
	for (Patch &p : patchesOut)
	{
		if (p.type == PATCH_UNDEF)
			continue;
		// Replaces the vectors by their representatives and marks those still named. Vectors that
		// lost their last patch stay unmarked and are dropped.
		for (int k = 0; k < 2 * p.corners(); ++k)
			used[size_t(p.vec[k] = vecRep[size_t(p.vec[k])])] = 1;
		for (int k = 0; k < p.corners(); ++k)
			used[size_t(p.interior[k])] = 1;
	}
	std::vector<int> newVec(size_t(numVecs), -1);
	std::vector<PatchVec> vecsOut;
	std::vector<Point3> vecSums;
	std::vector<int> vecMembers;
	for (int i = 0; i < numVecs; ++i)
		if (used[size_t(i)])
		{
			newVec[size_t(i)] = int(vecsOut.size());
			PatchVec kept = vecs[i];
			kept.aux2 = i;
			vecsOut.push_back(kept);
			vecSums.emplace_back(0.0f, 0.0f, 0.0f);
			vecMembers.push_back(0);
		}
	for (int i = 0; i < numVecs; ++i)
	{
		// A merged vector adds its position to its representative, so a joined edge gets the mean
		// of both sides. Dropped vectors have no new number and are skipped.
		const int to = newVec[size_t(vecRep[size_t(i)])];
		if (to < 0)
			continue;
		vecSums[size_t(to)] += vecs[i].p;
		++vecMembers[size_t(to)];
	}
	for (size_t i = 0; i < vecsOut.size(); ++i)
		vecsOut[i].p = vecSums[i] * (1.0f / float(vecMembers[i]));
	for (Patch &p : patchesOut)
	{
		if (p.type == PATCH_UNDEF)
			continue;
		for (int k = 0; k < 2 * p.corners(); ++k)
			p.vec[k] = newVec[size_t(p.vec[k])];
		for (int k = 0; k < p.corners(); ++k)
			p.interior[k] = newVec[size_t(p.interior[k])];
	}

	// Copied before syncViews cuts the selection to the smaller vertex count; the old indices are
	// still needed to carry it over.
	BitArray oldSel = vertSel;
	Geometry &geom = geometry();
	geom.verts = std::move(vertsOut);
	geom.vecs = std::move(vecsOut);
	// The count and order of the patches do not change, so the map channels still fit them.
	topology().patches = std::move(patchesOut);
	for (HookPoint &hook : hooks)
		if (inRange(hook.hookPoint, nv))
			hook.hookPoint = newVert[size_t(hook.hookPoint)];
	syncViews();
	vertSel.ClearAll();
	// A merged vertex is selected if any vertex that went into it was. The vector selection is
	// dropped instead of being carried over.
	for (int i = 0; i < nv; ++i)
		if (oldSel[i])
			vertSel.Set(newVert[size_t(i)]);
	vecSel.ClearAll();
	// The vertex and vector numbers have changed, so the links are rebuilt, and automatic
	// interiors then follow the averaged edge vectors.
	buildLinkages();
	computeInteriors();
	return TRUE;
}

// Appends the other mesh's vertices, vectors, patches, hooks, map channels and selections after
// this mesh's own, shifting their indices by the old counts. Nothing is welded. Afterwards aux1
// tells the origin: the old index for this mesh's elements, -1 for the attached ones.
void PatchMesh::Attach(PatchMesh *attPatch, int mtlOffset)
{
	const int a = numVerts, b = numVecs, c = numPatches;
	// Read before anything here changes, in case the mesh attaches a shallow copy of itself.
	const std::vector<PatchVert> otherVerts(attPatch->verts, attPatch->verts + attPatch->numVerts);
	const std::vector<PatchVec> otherVecs(attPatch->vecs, attPatch->vecs + attPatch->numVecs);
	const std::vector<Patch> otherPatches(attPatch->patches, attPatch->patches + attPatch->numPatches);
	const Maps otherMaps = *attPatch->_Maps;
	const Tab<HookPoint> otherHooks = attPatch->hooks;
	const BitArray otherSels[3] = {attPatch->vertSel, attPatch->vecSel, attPatch->patchSel};

	Geometry &geom = geometry();
	Topology &topo = topology();
	for (int i = 0; i < a; ++i)
		geom.verts[size_t(i)].aux1 = i;
	for (int i = 0; i < b; ++i)
		geom.vecs[size_t(i)].aux1 = i;
	for (int i = 0; i < c; ++i)
		topo.patches[size_t(i)].aux1 = i;
	for (PatchVert vert : otherVerts)
	{
		vert.aux1 = -1;
		geom.verts.push_back(vert);
	}
	for (PatchVec vec : otherVecs)
	{
		vec.aux1 = -1;
		// An interior may carry -1 here, which must not be shifted into a valid vertex number.
		if (vec.vert >= 0)
			vec.vert += a;
		geom.vecs.push_back(vec);
	}
	for (Patch p : otherPatches)
	{
		p.aux1 = -1;
		// Only the slots a patch uses are shifted; the fourth corner of a triangle keeps its
		// value.
		for (int k = 0; k < p.corners() && p.type != PATCH_UNDEF; ++k)
		{
			p.v[k] += a;
			p.interior[k] += b;
			p.vec[2 * k] += b;
			p.vec[2 * k + 1] += b;
		}
		p.setMatID(MtlID(p.getMatID() + mtlOffset));
		topo.patches.push_back(p);
	}
	for (HookPoint hook : otherHooks)
	{
		hook.hookPoint += a;
		hook.hookPatch += c;
		hooks.Append(1, &hook);
	}
	Maps &own = maps();
	if (own.maps.size() < otherMaps.maps.size())
		own.maps.resize(otherMaps.maps.size());
	for (size_t ch = 0; ch < own.maps.size(); ++ch)
	{
		PatchMap &map = own.maps[ch];
		const PatchMap *other =
		    ch < otherMaps.maps.size() && !otherMaps.maps[ch].tp.empty() ? &otherMaps.maps[ch] : nullptr;
		if (map.tp.empty() && !other)
			continue;
		// A side without the channel maps every corner onto one map vertex at the origin.
		if (map.tp.empty())
		{
			map.tv.assign(1, UVVert(0.0f, 0.0f, 0.0f));
			map.tp.assign(size_t(c), TVPatch{});
		}
		// The other mesh's map vertices start here. If this mesh lacked the channel, it has just
		// received one vertex, so base is 1 and the other's index 0 becomes 1.
		const DWORD base = DWORD(map.tv.size());
		if (other)
		{
			map.tv.insert(map.tv.end(), other->tv.begin(), other->tv.end());
			for (TVPatch tp : other->tp)
			{
				for (DWORD &index : tp.tv)
					index += base;
				map.tp.push_back(tp);
			}
		}
		else
		{
			// The mesh without the channel adds a single vertex, at index base, and all corners of
			// its patches point to it.
			map.tv.emplace_back(0.0f, 0.0f, 0.0f);
			TVPatch tp;
			tp.setTVerts(base, base, base, base);
			map.tp.insert(map.tp.end(), otherPatches.size(), tp);
		}
	}
	// Enlarges the selections first, so that the bits set below for the attached elements have
	// room.
	syncViews();
	for (int i = 0; i < int(otherVerts.size()); ++i)
		vertSel.Set(a + i, otherSels[0][i]);
	for (int i = 0; i < int(otherVecs.size()); ++i)
		vecSel.Set(b + i, otherSels[1][i]);
	for (int i = 0; i < int(otherPatches.size()); ++i)
		patchSel.Set(c + i, otherSels[2][i]);
	buildLinkages();
}

void PatchMesh::Transform(Matrix3 &tm)
{
	for (int i = 0; i < numVerts; ++i)
		verts[i].p = verts[i].p * tm;
	for (int i = 0; i < numVecs; ++i)
		vecs[i].p = vecs[i].p * tm;
	// The auxiliary points are weighted means of the control points, so moving them by the same
	// matrix gives the same result as computing them again.
	for (int i = 0; i < numPatches; ++i)
		if (patches[i].type == PATCH_TRI)
			for (Point3 &point : patches[i].aux)
				point = point * tm;
	InvalidateGeomCache();
}

// Shares the chosen blocks with the source instead of copying them, so both meshes see the same
// points until one of them splits off. Hooks travel with the topology. Selections and settings are
// plain members and are copied at once.
void PatchMesh::ShallowCopy(PatchMesh *from, ChannelMask channels)
{
	if (from == this)
		return;
	if (channels & TOPO_CHANNEL)
	{
		_Topology = from->_Topology;
		hooks = from->hooks;
	}
	if (channels & GEOM_CHANNEL)
		_Geometry = from->_Geometry;
	if (channels & TEXMAP_CHANNEL)
		_Maps = from->_Maps;
	if (channels & SELECT_CHANNEL)
	{
		vertSel = from->vertSel;
		vecSel = from->vecSel;
		edgeSel = from->edgeSel;
		patchSel = from->patchSel;
	}
	if (channels & SUBSEL_TYPE_CHANNEL)
		selLevel = from->selLevel;
	if (channels & DISP_ATTRIB_CHANNEL)
	{
		dispFlags = from->dispFlags;
		_ShowInterior = from->_ShowInterior;
		_MeshSteps = from->_MeshSteps;
	}
	// The views must move to the shared blocks. The selections are also fitted to the resulting
	// counts, which matters when they came without the matching geometry or topology.
	syncViews();
}

void PatchMesh::DeepCopy(PatchMesh *from, ChannelMask channels)
{
	if (from == this)
		return;
	// Shares first and then splits the same channels, so channels outside the mask are neither
	// taken over nor duplicated.
	ShallowCopy(from, channels);
	NewAndCopyChannels(channels);
}

// Gives the chosen channels blocks of their own, copying them even if nobody shares them.
void PatchMesh::NewAndCopyChannels(ChannelMask channels)
{
	if (channels & TOPO_CHANNEL)
		_Topology = std::make_shared<Topology>(*_Topology);
	if (channels & GEOM_CHANNEL)
		_Geometry = std::make_shared<Geometry>(*_Geometry);
	if (channels & TEXMAP_CHANNEL)
		_Maps = std::make_shared<Maps>(*_Maps);
	syncViews();
}

void PatchMesh::FreeChannels(ChannelMask channels, int)
{
	if (channels & TOPO_CHANNEL)
	{
		// A new empty block is put in place rather than clearing the old one, which another mesh
		// may still share. The hooks go too, since they name parts of the topology.
		_Topology = std::make_shared<Topology>();
		hooks.ZeroCount();
	}
	if (channels & GEOM_CHANNEL)
		_Geometry = std::make_shared<Geometry>();
	if (channels & TEXMAP_CHANNEL)
		_Maps = std::make_shared<Maps>();
	if (channels & SELECT_CHANNEL)
	{
		vertSel.ClearAll();
		vecSel.ClearAll();
		edgeSel.ClearAll();
		patchSel.ClearAll();
	}
	syncViews();
}

void PatchMesh::setNumMaps(int count, BOOL keep)
{
	auto &list = maps().maps;
	if (!keep)
		list.clear();
	// A negative count becomes 0, and channels past MAX_MESHMAPS are never made.
	list.resize(size_t(std::clamp(count, 0, MAX_MESHMAPS)));
}

int PatchMesh::getNumMaps() const
{
	return int(_Maps->maps.size());
}

BOOL PatchMesh::getMapSupport(int channel) const
{
	// A channel counts as supported once it has map patches, so a mesh without patches supports
	// none.
	return inRange(channel, getNumMaps()) && !_Maps->maps[size_t(channel)].tp.empty() ? TRUE : FALSE;
}

void PatchMesh::setMapSupport(int channel, BOOL support)
{
	if (!inRange(channel, MAX_MESHMAPS))
		return;
	auto &list = maps().maps;
	if (int(list.size()) <= channel)
		list.resize(size_t(channel + 1));
	PatchMap &map = list[size_t(channel)];
	if (!support)
	{
		// Clears the channel but leaves its slot, so the numbers of the other channels do not
		// shift.
		map = PatchMap{};
		return;
	}
	// Asking again for a supported channel keeps its coordinates.
	if (!map.tp.empty() || numPatches == 0)
		return;
	// A fresh channel maps each corner onto a map vertex at its vertex's position.
	map.tv.resize(size_t(numVerts));
	for (int i = 0; i < numVerts; ++i)
		map.tv[size_t(i)] = verts[i].p;
	map.tp.resize(size_t(numPatches));
	// All four slots are filled, also for a triangle; a negative corner becomes 0 because it would
	// turn into a huge index as a DWORD.
	for (int i = 0; i < numPatches; ++i)
		for (int k = 0; k < 4; ++k)
			map.tp[size_t(i)].tv[k] = DWORD(std::max(patches[i].v[k], 0));
}

void PatchMesh::setNumMapVerts(int channel, int count, BOOL keep)
{
	if (!inRange(channel, MAX_MESHMAPS))
		return;
	auto &list = maps().maps;
	if (int(list.size()) <= channel)
		list.resize(size_t(channel + 1));
	PatchMap &map = list[size_t(channel)];
	if (!keep)
		map.tv.clear();
	map.tv.resize(size_t(std::max(count, 0)));
	// Sizing the map patches here as well makes the channel supported whenever the mesh has
	// patches, so the patch count should be settled first.
	map.tp.resize(size_t(numPatches));
}

int PatchMesh::getNumMapVerts(int channel) const
{
	return getMapSupport(channel) ? int(_Maps->maps[size_t(channel)].tv.size()) : 0;
}

UVVert *PatchMesh::mapVerts(int channel)
{
	return getMapSupport(channel) ? _Maps->maps[size_t(channel)].tv.data() : nullptr;
}

TVPatch *PatchMesh::mapPatches(int channel)
{
	return getMapSupport(channel) ? _Maps->maps[size_t(channel)].tp.data() : nullptr;
}

// Cuts each patch into steps + 1 segments a side, with vertices of its own even along shared
// edges. With steps 2, n is 3: a quad gives 16 vertices and 18 faces, a triangle 10 vertices and 9
// faces. Patches of any other type are left out.
void PatchMesh::BuildMesh(Mesh &mesh, int steps) const
{
	auto *self = const_cast<PatchMesh *>(this);
	const int n = std::max(steps, 0) + 1;
	int vertCount = 0, faceCount = 0;
	for (int i = 0; i < numPatches; ++i)
	{
		if (patches[i].type == PATCH_QUAD)
		{
			vertCount += (n + 1) * (n + 1);
			faceCount += 2 * n * n;
		}
		else if (patches[i].type == PATCH_TRI)
		{
			vertCount += (n + 1) * (n + 2) / 2;
			faceCount += n * n;
		}
	}
	// Both lists need their full size now, as the loops below write by index.
	mesh.setNumVerts(vertCount);
	mesh.setNumFaces(faceCount);
	int vBase = 0, f = 0;
	auto face = [&](int a, int b, int c, const Patch &p)
	{
		Face &out = mesh.faces[f++];
		out.setVerts(DWORD(a), DWORD(b), DWORD(c));
		out.setSmGroup(p.smGroup);
		out.setMatID(p.getMatID());
		out.SetHide(p.IsHidden());
	};
	for (int i = 0; i < numPatches; ++i)
	{
		const Patch &p = patches[i];
		if (p.type == PATCH_QUAD)
		{
			for (int r = 0; r <= n; ++r)
				for (int q = 0; q <= n; ++q)
					mesh.setVert(vBase + r * (n + 1) + q, p.interp(self, float(q) / float(n), float(r) / float(n)));
			for (int r = 0; r < n; ++r)
				for (int q = 0; q < n; ++q)
				{
					const int at = vBase + r * (n + 1) + q;
					// On a quad the next row lies toward corner 1 and the next column toward
					// corner 3, so this order winds the faces the same way as the patch's corners.
					face(at, at + n + 1, at + 1, p);
					face(at + n + 1, at + n + 2, at + 1, p);
				}
			vBase += (n + 1) * (n + 1);
		}
		else if (p.type == PATCH_TRI)
		{
			// Row r holds n + 1 - r points, from v[0] along the edge toward v[1]; rows climb toward v[2].
			auto index = [&](int r, int q) { return vBase + r * (n + 1) - r * (r - 1) / 2 + q; };
			// With n = 3 the rows hold 4, 3, 2 and 1 points and start at 0, 4, 7 and 9 past vBase.
			for (int r = 0; r <= n; ++r)
				for (int q = 0; q <= n - r; ++q)
					mesh.setVert(index(r, q), p.interp(self, float(q) / float(n), float(r) / float(n)));
			for (int r = 0; r < n; ++r)
				for (int q = 0; q < n - r; ++q)
				{
					face(index(r, q), index(r, q + 1), index(r + 1, q), p);
					// The last cell of a row has no second triangle. For n = 3 the rows give 5, 3
					// and 1 faces, which makes the 9 counted above.
					if (q + 1 < n - r)
						face(index(r, q + 1), index(r + 1, q + 1), index(r + 1, q), p);
				}
			vBase += (n + 1) * (n + 2) / 2;
		}
	}
	mesh.InvalidateGeomCache();
}

// The patch mesh in a scene file: one container chunk holding the vertices, vectors, patches, map channels,
// selections, settings and hooks. Edges are not stored: they follow from the patches.
namespace
{

// These numbers are part of the file format: saved scenes hold them, and the loader passes over
// ids it does not know.
constexpr USHORT PatchMeshChunk = 0x2500;
constexpr USHORT VertsChunk = 0x2510;
constexpr USHORT VecsChunk = 0x2520;
constexpr USHORT PatchesChunk = 0x2530;
constexpr USHORT MapChunk = 0x2540;
constexpr USHORT SelectionChunk = 0x2550;
constexpr USHORT SettingsChunk = 0x2560;
constexpr USHORT HooksChunk = 0x2570;

struct StoredPoint
{
	Point3 p;
	DWORD flags;
};

// Leaves out the edge numbers and auxiliary points, which loadBody works out again. An added or
// reordered field would change the file format.
struct StoredPatch
{
	int type;
	int v[4];
	int vec[8];
	int interior[4];
	DWORD smGroup;
	DWORD flags;
};

// Thrown by require to leave the nested loops of loadBody at once; Load catches it.
struct BadChunk
{
};

void require(bool ok)
{
	if (!ok)
		throw BadChunk{};
}

void writeBits(ISave *save, const BitArray &bits)
{
	// The count comes first, then a whole byte for each bit, as loadBody reads them.
	writeValue(save, bits.GetSize());
	for (int i = 0; i < bits.GetSize(); ++i)
		writeValue(save, std::uint8_t(bits[i]));
}

} // namespace

// Writes the pieces in an order that loading depends on: patches come before the map channels,
// because a map chunk does not state its number of map patches and the reader takes it from
// numPatches.
IOResult PatchMesh::Save(ISave *save)
{
	save->BeginChunk(PatchMeshChunk);
	save->BeginChunk(VertsChunk);
	writeValue(save, numVerts);
	for (int i = 0; i < numVerts; ++i)
		writeValue(save, StoredPoint{verts[i].p, verts[i].flags});
	save->EndChunk();
	save->BeginChunk(VecsChunk);
	writeValue(save, numVecs);
	for (int i = 0; i < numVecs; ++i)
		writeValue(save, StoredPoint{vecs[i].p, vecs[i].flags});
	save->EndChunk();
	save->BeginChunk(PatchesChunk);
	writeValue(save, numPatches);
	for (int i = 0; i < numPatches; ++i)
	{
		const Patch &p = patches[i];
		StoredPatch stored{p.type, {}, {}, {}, p.smGroup, p.flags};
		std::copy(std::begin(p.v), std::end(p.v), stored.v);
		std::copy(std::begin(p.vec), std::end(p.vec), stored.vec);
		std::copy(std::begin(p.interior), std::end(p.interior), stored.interior);
		writeValue(save, stored);
	}
	save->EndChunk();
	for (int ch = 0; ch < getNumMaps(); ++ch)
	{
		if (!getMapSupport(ch))
			continue;
		const PatchMap &map = _Maps->maps[size_t(ch)];
		save->BeginChunk(MapChunk);
		// Unsupported channels are skipped, so each chunk names its channel.
		writeValue(save, ch);
		writeValue(save, int(map.tv.size()));
		for (const UVVert &uv : map.tv)
			writeValue(save, uv);
		for (const TVPatch &tp : map.tp)
			writeValue(save, tp);
		save->EndChunk();
	}
	save->BeginChunk(SelectionChunk);
	writeBits(save, vertSel);
	writeBits(save, vecSel);
	writeBits(save, edgeSel);
	writeBits(save, patchSel);
	save->EndChunk();
	save->BeginChunk(SettingsChunk);
	writeValue(save, selLevel);
	writeValue(save, dispFlags);
	writeValue(save, _ShowInterior);
	writeValue(save, _MeshSteps);
	save->EndChunk();
	save->BeginChunk(HooksChunk);
	writeValue(save, hooks.Count());
	for (const HookPoint &hook : hooks)
		writeValue(save, hook);
	save->EndChunk();
	save->EndChunk();
	return IO_OK;
}

void PatchMesh::loadBody(ILoad *load)
{
	// Selections wait here until the links are built, because the number of edges is not known
	// before then.
	struct Bits
	{
		std::vector<std::uint8_t> vert, vec, edge, patch;
	} bits;
	IOResult result;
	while ((result = load->OpenChunk()) == IO_OK)
	{
		int count = 0;
		switch (load->CurChunkID())
		{
		case VertsChunk:
			require(readCount(load, 0, sizeof(StoredPoint), count));
			setNumVerts(count);
			for (int i = 0; i < count; ++i)
			{
				StoredPoint stored{};
				require(readValue(load, stored));
				verts[i].p = stored.p;
				verts[i].flags = stored.flags;
			}
			break;
		case VecsChunk:
			require(readCount(load, 0, sizeof(StoredPoint), count));
			setNumVecs(count);
			for (int i = 0; i < count; ++i)
			{
				StoredPoint stored{};
				require(readValue(load, stored));
				vecs[i].p = stored.p;
				vecs[i].flags = stored.flags;
			}
			break;
		case PatchesChunk:
			require(readCount(load, 0, sizeof(StoredPatch), count));
			setNumPatches(count);
			for (int i = 0; i < count; ++i)
			{
				StoredPatch stored{};
				require(readValue(load, stored));
				// Checked before the type is stored, so later code meets only quads and triangles.
				require(stored.type == PATCH_QUAD || stored.type == PATCH_TRI);
				Patch &p = patches[i];
				p.type = stored.type;
				std::copy(std::begin(stored.v), std::end(stored.v), p.v);
				std::copy(std::begin(stored.vec), std::end(stored.vec), p.vec);
				std::copy(std::begin(stored.interior), std::end(stored.interior), p.interior);
				p.smGroup = stored.smGroup;
				p.flags = stored.flags;
			}
			break;
		case MapChunk:
		{
			int ch = -1;
			require(readValue(load, ch) && inRange(ch, MAX_MESHMAPS));
			require(readCount(load, sizeof(int), sizeof(UVVert), count));
			// The chunk must hold the channel and count, all map vertices and one map patch per
			// patch before any memory is sized by the count. This is why the patches must already
			// have been read.
			require(size_t(load->CurChunkLength()) >=
			        2 * sizeof(int) + size_t(count) * sizeof(UVVert) + size_t(numPatches) * sizeof(TVPatch));
			setNumMapVerts(ch, count);
			PatchMap &map = maps().maps[size_t(ch)];
			for (UVVert &uv : map.tv)
				require(readValue(load, uv));
			for (TVPatch &tp : map.tp)
			{
				require(readValue(load, tp));
				// All four indices are checked, also on a triangle. A channel with patches but no
				// map vertices therefore fails, as no index is below 0.
				for (DWORD index : tp.tv)
					require(index < DWORD(count));
			}
			break;
		}
		case SelectionChunk:
			// The order has to match the writeBits calls in Save.
			for (auto *list : {&bits.vert, &bits.vec, &bits.edge, &bits.patch})
			{
				require(readCount(load, 0, 1, count));
				list->resize(size_t(count));
				ULONG read = 0;
				require(count == 0 || (load->Read(list->data(), ULONG(count), &read) == IO_OK && read == ULONG(count)));
			}
			break;
		case SettingsChunk:
			require(readValue(load, selLevel) && readValue(load, dispFlags) && readValue(load, _ShowInterior) &&
			        readValue(load, _MeshSteps));
			break;
		case HooksChunk:
			require(readCount(load, 0, sizeof(HookPoint), count));
			hooks.SetCount(count);
			for (HookPoint &hook : hooks)
				require(readValue(load, hook));
			break;
		default: break;
		}
		load->CloseChunk();
	}
	// The loop stops at any result other than IO_OK, but only a proper end of the container counts
	// as success.
	require(result == IO_END);
	// Rejects patches that name points the file did not supply. It must come before the hook check
	// and the edge selection, which both need numEdges.
	require(buildLinkages() == TRUE);
	// The auxiliary points follow from the net, so the file does not hold them.
	computeAux();
	for (const HookPoint &hook : hooks)
		require(inRange(hook.hookPoint, numVerts) && inRange(hook.hookEdge, numEdges));
	const auto apply = [](BitArray &sel, const std::vector<std::uint8_t> &stored)
	{
		// The shorter of the two lengths decides, so a list that does not match the mesh fills
		// only the bits that exist.
		for (int i = 0; i < sel.GetSize() && i < int(stored.size()); ++i)
			sel.Set(i, stored[size_t(i)]);
	};
	apply(vertSel, bits.vert);
	apply(vecSel, bits.vec);
	apply(edgeSel, bits.edge);
	apply(patchSel, bits.patch);
}

IOResult PatchMesh::Load(ILoad *load)
{
	*this = PatchMesh();
	// Without a chunk to open, the mesh stays empty, since its old content has already been
	// dropped.
	if (load->OpenChunk() != IO_OK)
		return IO_ERROR;
	bool ok = load->CurChunkID() == PatchMeshChunk;
	// Taken with the container open, so that after a failure only the chunks nested inside it are
	// closed in the loop below; the container has its own CloseChunk on either path.
	const int depth = load->depth();
	if (ok)
	{
		try
		{
			loadBody(load);
		}
		catch (const BadChunk &)
		{
			ok = false;
			while (load->depth() > depth)
				load->CloseChunk();
		}
	}
	load->CloseChunk();
	// A failed load leaves an empty mesh, not the part that was read.
	if (!ok)
		*this = PatchMesh();
	return ok ? IO_OK : IO_ERROR;
}
