/*
 * Keeps a triangle mesh's arrays and the data derived from them in step. The vectors own the data,
 * and the public counts and pointers are copies taken by syncViews, so calls that resize an array
 * end by calling it. Normals and the bounding box are caches: geometry and topology changes clear
 * their valid flags, and the getters rebuild them on demand. Building normals goes from face
 * normals to corner normals filed by vertex, then to one summed normal per group of faces joined
 * by smoothing bits.
 */
#include "platform/max/mesh.h"

#include <algorithm>
#include <cmath>

void Face::setEdgeVis(int edge, int visibility)
{
	// Edge 2 gives the bit 1 << 2 = 4. A visibility other than EDGE_VIS clears the bit, and the
	// hidden flag and material id in the same word are left alone.
	const DWORD bit = EDGE_A << edge;
	flags = visibility == EDGE_VIS ? (flags | bit) : (flags & ~bit);
}

void Face::setEdgeVisFlags(int va, int vb, int vc)
{
	setEdgeVis(0, va);
	setEdgeVis(1, vb);
	setEdgeVis(2, vc);
}

Mesh::Mesh() : _Maps(MAX_MESHMAPS)
{
	// The channel vector is created at its full size and never resized, so channels 0 and 1 exist
	// whenever syncViews indexes them.
	syncViews();
}

Mesh::Mesh(const Mesh &other)
{
	*this = other;
}

// The view pointers are left out of the copying and derived again at the end. Copied as they are,
// they would point into the other mesh's vectors.
Mesh &Mesh::operator=(const Mesh &other)
{
	if (this == &other)
		return *this;
	_Verts = other._Verts;
	_Faces = other._Faces;
	_Maps = other._Maps;
	_NumMaps = other._NumMaps;
	_RVerts = other._RVerts;
	_FaceNormals = other._FaceNormals;
	_NormalsValid = other._NormalsValid;
	_Box = other._Box;
	_BoxValid = other._BoxValid;
	vertSel = other.vertSel;
	faceSel = other.faceSel;
	edgeSel = other.edgeSel;
	vertHide = other.vertHide;
	selLevel = other.selLevel;
	dispFlags = other.dispFlags;
	syncViews();
	return *this;
}

Mesh::~Mesh() = default;

// Must run after any change to the size of a vertex, face or channel 0 or 1 array, because a
// resize can move the storage and leave the old pointers dangling. An empty array gives a null
// pointer and a count of 0.
void Mesh::syncViews()
{
	numVerts = int(_Verts.size());
	numFaces = int(_Faces.size());
	verts = _Verts.empty() ? nullptr : _Verts.data();
	faces = _Faces.empty() ? nullptr : _Faces.data();
	MeshMap &uv = _Maps[1];
	MeshMap &colour = _Maps[0];
	numTVerts = int(uv.tv.size());
	numCVerts = int(colour.tv.size());
	tVerts = uv.tv.empty() ? nullptr : uv.tv.data();
	tvFace = uv.tf.empty() ? nullptr : uv.tf.data();
	vertCol = colour.tv.empty() ? nullptr : colour.tv.data();
	vcFace = colour.tf.empty() ? nullptr : colour.tf.data();
}

// A negative count is taken as 0. Added vertices start at the origin, and the per-vertex selection
// and hide bits are resized along with them.
BOOL Mesh::setNumVerts(int count, BOOL keep, BOOL)
{
	count = std::max(count, 0);
	if (!keep)
		_Verts.clear();
	_Verts.resize(size_t(count), Point3(0.0f, 0.0f, 0.0f));
	vertSel.SetSize(count, keep);
	vertHide.SetSize(count, keep);
	InvalidateGeomCache();
	syncViews();
	return TRUE;
}

BOOL Mesh::setNumFaces(int count, BOOL keep, BOOL)
{
	count = std::max(count, 0);
	if (!keep)
		_Faces.clear();
	_Faces.resize(size_t(count));
	faceSel.SetSize(count, keep);
	edgeSel.SetSize(count * 3, keep);
	// Channels in use follow the new face count even without keep, and their added faces index map
	// vertex 0. A count of 0 empties their face lists, which turns the channels off.
	for (MeshMap &map : _Maps)
		if (map.IsUsed())
			map.tf.resize(size_t(count));
	InvalidateTopologyCache();
	syncViews();
	return TRUE;
}

void Mesh::FreeAll()
{
	_Verts.clear();
	_Faces.clear();
	for (MeshMap &map : _Maps)
		map = MeshMap();
	vertSel.SetSize(0);
	faceSel.SetSize(0);
	edgeSel.SetSize(0);
	vertHide.SetSize(0);
	InvalidateTopologyCache();
	syncViews();
}

bool Mesh::checkFaces()
{
	const DWORD n = DWORD(_Verts.size());
	std::vector<Face> kept;
	std::vector<size_t> keptIndex;
	for (size_t f = 0; f < _Faces.size(); ++f)
	{
		const Face &face = _Faces[f];
		// Indices are unsigned, so a negative number stored in one becomes very large and fails
		// this test too.
		const bool inside = face.v[0] < n && face.v[1] < n && face.v[2] < n;
		const bool distinct = face.v[0] != face.v[1] && face.v[1] != face.v[2] && face.v[2] != face.v[0];
		if (inside && distinct)
		{
			kept.push_back(face);
			keptIndex.push_back(f);
		}
	}
	if (kept.size() == _Faces.size())
		return true;
	// Map faces pair with mesh faces by position, so the same positions must be dropped from each
	// used channel. If face 1 of 3 is bad, faces 0 and 2 are kept here as well.
	for (MeshMap &map : _Maps)
	{
		if (!map.IsUsed())
			continue;
		std::vector<TVFace> faces;
		for (size_t f : keptIndex)
			faces.push_back(map.tf[f]);
		map.tf = std::move(faces);
	}
	_Faces = std::move(kept);
	faceSel.SetSize(int(_Faces.size()));
	edgeSel.SetSize(int(_Faces.size()) * 3);
	InvalidateTopologyCache();
	syncViews();
	return false;
}

// Channels from count upwards are emptied whatever keep says; keep only decides whether those
// below it retain their contents.
void Mesh::setNumMaps(int count, BOOL keep)
{
	count = std::clamp(count, 0, MAX_MESHMAPS);
	for (int ch = count; ch < MAX_MESHMAPS; ++ch)
		_Maps[size_t(ch)] = MeshMap();
	if (!keep)
		for (int ch = 0; ch < count; ++ch)
			_Maps[size_t(ch)] = MeshMap();
	_NumMaps = count;
	syncViews();
}

BOOL Mesh::mapSupport(int channel) const
{
	if (channel < 0 || channel >= MAX_MESHMAPS)
		return FALSE;
	return _Maps[size_t(channel)].IsUsed() ? TRUE : FALSE;
}

void Mesh::setMapSupport(int channel, BOOL support)
{
	if (channel < 0 || channel >= MAX_MESHMAPS)
		return;
	MeshMap &map = _Maps[size_t(channel)];
	if (!support)
	{
		map = MeshMap();
		syncViews();
		return;
	}
	// Switching on a channel beyond the current number raises that number: channel 4 makes it at
	// least 5. Switching one off does not lower it.
	if (channel >= _NumMaps)
		_NumMaps = channel + 1;
	// A channel already in use keeps its data. A mesh without faces has nothing to build from,
	// since only map faces make a channel count as used.
	if (map.IsUsed() || _Faces.empty())
	{
		syncViews();
		return;
	}
	if (channel == 0)
		map.tv.assign(_Verts.size(), UVVert(1.0f, 1.0f, 1.0f));
	else
		map.tv = _Verts;
	map.tf.resize(_Faces.size());
	for (size_t f = 0; f < _Faces.size(); ++f)
		map.tf[f].setTVerts(_Faces[f].v[0], _Faces[f].v[1], _Faces[f].v[2]);
	syncViews();
}

void Mesh::setNumMapVerts(int channel, int count, BOOL keep)
{
	if (channel < 0 || channel >= MAX_MESHMAPS)
		return;
	MeshMap &map = _Maps[size_t(channel)];
	if (!keep)
		map.tv.clear();
	map.tv.resize(size_t(std::max(count, 0)), UVVert(0.0f, 0.0f, 0.0f));
	if (channel >= _NumMaps)
		_NumMaps = channel + 1;
	syncViews();
}

int Mesh::getNumMapVerts(int channel) const
{
	if (channel < 0 || channel >= MAX_MESHMAPS)
		return 0;
	return _Maps[size_t(channel)].getNumVerts();
}

// The count is taken as given and not compared with the mesh's face count. A count above 0 makes
// the channel supported.
void Mesh::setNumMapFaces(int channel, int count, BOOL keep)
{
	if (channel < 0 || channel >= MAX_MESHMAPS)
		return;
	MeshMap &map = _Maps[size_t(channel)];
	if (!keep)
		map.tf.clear();
	map.tf.resize(size_t(std::max(count, 0)));
	if (channel >= _NumMaps)
		_NumMaps = channel + 1;
	syncViews();
}

UVVert *Mesh::mapVerts(int channel)
{
	if (channel < 0 || channel >= MAX_MESHMAPS || _Maps[size_t(channel)].tv.empty())
		return nullptr;
	return _Maps[size_t(channel)].tv.data();
}

TVFace *Mesh::mapFaces(int channel)
{
	if (channel < 0 || channel >= MAX_MESHMAPS || _Maps[size_t(channel)].tf.empty())
		return nullptr;
	return _Maps[size_t(channel)].tf.data();
}

BOOL Mesh::setNumTVerts(int count, BOOL keep)
{
	setNumMapVerts(1, count, keep);
	return TRUE;
}

BOOL Mesh::setNumTVFaces(int count, BOOL keep, int)
{
	setNumMapFaces(1, count, keep);
	return TRUE;
}

BOOL Mesh::setNumVertCol(int count, BOOL keep)
{
	setNumMapVerts(0, count, keep);
	return TRUE;
}

BOOL Mesh::setNumVCFaces(int count, BOOL keep, int)
{
	setNumMapFaces(0, count, keep);
	return TRUE;
}

// The indices are not checked here, so buildNormals tests them first. Without normalize the length
// is twice the face's area: (0,0,0), (1,0,0), (0,1,0) gives (1,0,0) x (-1,1,0) = (0,0,1), for an
// area of 0.5.
Point3 Mesh::FaceNormal(DWORD face, BOOL normalize) const
{
	const Face &f = _Faces[face];
	const Point3 &v0 = _Verts[f.v[0]];
	const Point3 &v1 = _Verts[f.v[1]];
	const Point3 &v2 = _Verts[f.v[2]];
	const Point3 n = CrossProd(v1 - v0, v2 - v1);
	return normalize ? Normalize(n) : n;
}

namespace
{

// The normals that meet at one vertex, merged by smoothing group.
struct SmoothingSet
{
	DWORD groups = 0;
	Point3 sum = Point3(0.0f, 0.0f, 0.0f);
	// The material of the first face filed in the set; later faces and merged sets do not change
	// it.
	MtlID mtl = 0;
};

// Adds to the first set that shares a bit and widens that set's groups. This can leave two sets
// overlapping: after groups 1 and 2, a face with groups 3 joins the first set, which then shares
// bit 2 with the second. mergeSets resolves that.
void addToSets(std::vector<SmoothingSet> &sets, DWORD groups, const Point3 &normal, MtlID mtl)
{
	for (SmoothingSet &set : sets)
		if (set.groups & groups)
		{
			set.groups |= groups;
			set.sum = set.sum + normal;
			return;
		}
	sets.push_back({groups, normal, mtl});
}

// A face whose groups bridge two sets joins them: repeat until no two sets share a bit.
void mergeSets(std::vector<SmoothingSet> &sets)
{
	for (bool merged = true; merged;)
	{
		merged = false;
		for (size_t a = 0; a < sets.size() && !merged; ++a)
			for (size_t b = a + 1; b < sets.size(); ++b)
				if (sets[a].groups & sets[b].groups)
				{
					sets[a].groups |= sets[b].groups;
					sets[a].sum = sets[a].sum + sets[b].sum;
					// Erasing shifts the later sets, and the widened set may now overlap one
					// already passed, so the search starts again from the beginning.
					sets.erase(sets.begin() + std::ptrdiff_t(b));
					merged = true;
					break;
				}
	}
}

// A degenerate face or edge has length 0 and stays zero here, which avoids a division that would
// give NaN.
inline Point3 unitOrZero(const Point3 &v)
{
	const float length = Length(v);
	return length > 0.0f ? v / length : v;
}

} // namespace

void Mesh::buildNormals()
{
	_FaceNormals.resize(_Faces.size());
	// Each smoothed face adds, at each of its corners, its normal weighted by its angle there, so that splitting a
	// face in two does not tilt the vertex normal towards it. The corners are filed by vertex, in face order, so
	// that every vertex sums its normals in the order of its faces.
	struct CornerNormal
	{
		Point3 normal;
		DWORD groups;
		MtlID mtl;
	};
	const size_t vertexCount = _Verts.size();
	// Counts are stored one place up so that the running sum turns them into start offsets. Faces
	// (0,1,2) and (0,2,3) on four vertices give 0,2,1,2,1, then 0,2,3,5,6: vertex 2 owns corners 3
	// and 4.
	std::vector<std::uint32_t> first(vertexCount + 1, 0);
	for (size_t f = 0; f < _Faces.size(); ++f)
	{
		const Face &face = _Faces[f];
		const bool valid = face.v[0] < vertexCount && face.v[1] < vertexCount && face.v[2] < vertexCount;
		_FaceNormals[f] = valid ? unitOrZero(FaceNormal(DWORD(f))) : Point3(0.0f, 0.0f, 0.0f);
		if (valid && face.smGroup != 0)
			for (int c = 0; c < 3; ++c)
				++first[face.v[c] + 1];
	}
	for (size_t v = 0; v < vertexCount; ++v)
		first[v + 1] += first[v];
	std::vector<CornerNormal> corners(first[vertexCount]);
	{
		// A moving copy of the offsets marks the next free slot of each vertex, while first stays
		// intact for the summing loop. This pass must skip exactly the faces that the counting
		// pass skipped, or the slots would not match.
		std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
		for (size_t f = 0; f < _Faces.size(); ++f)
		{
			const Face &face = _Faces[f];
			if (face.smGroup == 0 || face.v[0] >= vertexCount || face.v[1] >= vertexCount || face.v[2] >= vertexCount)
				continue;
			// The unit edges from each corner to the next: the edge back from a corner is the previous one turned
			// round, and negating a difference or a quotient is exact.
			Point3 edges[3];
			for (int c = 0; c < 3; ++c)
				edges[c] = unitOrZero(_Verts[face.v[(c + 1) % 3]] - _Verts[face.v[c]]);
			for (int c = 0; c < 3; ++c)
			{
				const Point3 &a = edges[c];
				const Point3 b = -edges[(c + 2) % 3];
				// Rounding can push the dot product of two unit vectors just past 1, where acos
				// returns NaN, hence the clamp.
				const float angle = std::acos(std::clamp(DotProd(a, b), -1.0f, 1.0f));
				corners[next[face.v[c]]++] = {_FaceNormals[f] * angle, face.smGroup, face.getMatID()};
			}
		}
	}

	// Every vertex starts afresh, so normals set by hand are lost in a rebuild. A vertex with no
	// smoothed face keeps a zero normal and a count of 0.
	_RVerts.assign(vertexCount, RVertex());
	std::vector<SmoothingSet> sets;
	for (size_t v = 0; v < vertexCount; ++v)
	{
		sets.clear();
		for (std::uint32_t k = first[v]; k < first[v + 1]; ++k)
			addToSets(sets, corners[k].groups, corners[k].normal, corners[k].mtl);
		mergeSets(sets);
		RVertex &rv = _RVerts[v];
		// Merged sets share no bits of the 32-bit group word, so there are at most 32 and the
		// count fits the mask.
		rv.rFlags = DWORD(sets.size()) & NORCT_MASK;
		if (sets.size() == 1)
		{
			rv.rn.normal = unitOrZero(sets[0].sum);
			rv.rn.smGroup = sets[0].groups;
			rv.rn.mtlIndex = sets[0].mtl;
		}
		else
			for (const SmoothingSet &set : sets)
			{
				RNormal normal;
				normal.normal = unitOrZero(set.sum);
				normal.smGroup = set.groups;
				normal.mtlIndex = set.mtl;
				rv.ern.push_back(normal);
			}
	}
	_NormalsValid = true;
}

void Mesh::ensureNormals()
{
	// The size comparison also forces a rebuild when the cached arrays no longer match the mesh.
	if (!_NormalsValid || _RVerts.size() != _Verts.size() || _FaceNormals.size() != _Faces.size())
		buildNormals();
}

void Mesh::checkNormals(BOOL)
{
	ensureNormals();
}

// The reference points into the cache and lasts only until the normals are next rebuilt or
// cleared.
RVertex &Mesh::getRVert(int vertex)
{
	ensureNormals();
	return _RVerts[size_t(vertex)];
}

Point3 &Mesh::getNormal(int vertex)
{
	RVertex &rv = getRVert(vertex);
	return rv.ern.empty() ? rv.rn.normal : rv.ern.front().normal;
}

void Mesh::setNormal(int vertex, const Point3 &n)
{
	RVertex &rv = getRVert(vertex);
	rv.rn.normal = n;
	rv.rFlags |= SPECIFIED_NORMAL;
}

Point3 &Mesh::getFaceNormal(int face)
{
	ensureNormals();
	return _FaceNormals[size_t(face)];
}

void Mesh::setFaceNormal(int face, const Point3 &n)
{
	ensureNormals();
	_FaceNormals[size_t(face)] = n;
}

void Mesh::buildBoundingBox()
{
	_Box.Init();
	for (const Point3 &p : _Verts)
		_Box += p;
	_BoxValid = true;
}

Box3 Mesh::getBoundingBox(Matrix3 *tm)
{
	if (tm)
	{
		// Transforming each vertex gives a tighter box under rotation than transforming the cached
		// box would. The result is not cached, as it depends on tm.
		Box3 box;
		box.Init();
		for (const Point3 &p : _Verts)
			box += p * *tm;
		return box;
	}
	if (!_BoxValid)
		buildBoundingBox();
	return _Box;
}

// Writing through setVert, getVert or the verts pointer does not reach this, so whoever moves
// vertices that way must call it afterwards.
void Mesh::InvalidateGeomCache()
{
	_NormalsValid = false;
	_BoxValid = false;
}

void Mesh::InvalidateTopologyCache()
{
	InvalidateGeomCache();
	_RVerts.clear();
	_FaceNormals.clear();
}
