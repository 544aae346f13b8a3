// Reducing one level of the progressive mesh builder by edge collapses: the working records of the level, the cost of
// an edge, the queue that orders the collapses and what one collapse changes.
//
// The queue is a four-way heap whose entries stay where they were written; a face keeps the positions of its edges'
// entries, and removing one only marks it. The face normals and the per-vertex tests that every cost needs (bend and
// seams) are cached, and a collapse forgets only what it can change: the normals of the faces around it, the bend of
// their corners, and whether the kept vertex lies on a seam.

#include "kiv/3d/mesh/mrm_builder.h"
#include "kiv/misc/debug.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// The heap holds erased entries until they reach the top; past this many per live entry it is rebuilt without them.
constexpr size_t HeapSlack = 2;

bool contains(const std::vector<sint32> &list, sint32 value)
{
	return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// The edge queue: a four-way heap, which has half the levels of a binary one for the same few compares.

void CMRMEdgeQueue::clear()
{
	_Entries.clear();
	_Queued.clear();
	_Heap.clear();
	_Live = 0;
	_Bulk = false;
}

void CMRMEdgeQueue::reserve(size_t n)
{
	_Entries.reserve(n);
	_Queued.reserve(n);
	_Heap.reserve(n);
	_Bulk = true;
}

void CMRMEdgeQueue::siftUp(size_t i)
{
	const CHeapItem item = _Heap[i];
	while (i > 0)
	{
		const size_t parent = (i - 1) / HeapArity;
		if (!before(item, _Heap[parent]))
			break;
		_Heap[i] = _Heap[parent];
		i = parent;
	}
	_Heap[i] = item;
}

void CMRMEdgeQueue::siftDown(size_t i)
{
	const CHeapItem item = _Heap[i];
	const size_t n = _Heap.size();
	for (;;)
	{
		const size_t first = HeapArity * i + 1;
		if (first >= n)
			break;
		size_t best = first;
		for (size_t c = first + 1; c < std::min(first + HeapArity, n); ++c)
			if (before(_Heap[c], _Heap[best]))
				best = c;
		if (!before(_Heap[best], item))
			break;
		_Heap[i] = _Heap[best];
		i = best;
	}
	_Heap[i] = item;
}

void CMRMEdgeQueue::popTop()
{
	// The hole at the top goes down the cheaper children to the bottom and the last item rises from there: an item
	// taken from the bottom mostly belongs near it, so this saves comparing it on the way down.
	const CHeapItem last = _Heap.back();
	_Heap.pop_back();
	const size_t n = _Heap.size();
	if (n == 0)
		return;
	size_t i = 0;
	for (;;)
	{
		const size_t first = HeapArity * i + 1;
		if (first >= n)
			break;
		size_t best = first;
		for (size_t c = first + 1; c < std::min(first + HeapArity, n); ++c)
			if (before(_Heap[c], _Heap[best]))
				best = c;
		_Heap[i] = _Heap[best];
		i = best;
	}
	_Heap[i] = last;
	siftUp(i);
}

void CMRMEdgeQueue::makeHeap()
{
	// The heap's order is total, so making it at once orders the entries as inserting them one by one would.
	for (size_t i = _Heap.size() / HeapArity + 1; i-- > 0;)
		if (i < _Heap.size())
			siftDown(i);
}

void CMRMEdgeQueue::finishBulk()
{
	makeHeap();
	_Bulk = false;
}

uint32 CMRMEdgeQueue::insert(float cost, const CMRMEdgeEntry &entry)
{
	const uint32 position = uint32(_Entries.size());
	_Entries.push_back(entry);
	_Queued.push_back(1);
	_Heap.push_back({cost, position});
	if (!_Bulk)
		siftUp(_Heap.size() - 1);
	++_Live;
	return position;
}

void CMRMEdgeQueue::erase(uint32 position)
{
	kvassert(_Queued[position]);
	_Queued[position] = 0;
	--_Live;
	if (_Heap.size() > HeapSlack * _Live + 1024)
	{
		std::erase_if(_Heap, [this](const CHeapItem &item) { return !_Queued[item.second]; });
		makeHeap();
	}
}

const std::pair<float, uint32> &CMRMEdgeQueue::top()
{
	while (!_Queued[_Heap.front().second])
		popTop();
	return _Heap.front();
}

// Face bookkeeping.

bool CMRMTmpFace::validEdgeIt(uint32 entry) const
{
	for (uint32 k = 0; k < 3; ++k)
		if (EdgeEntry[k] == entry)
			return EdgeValid[k];
	kvstop;
	return false;
}

void CMRMTmpFace::invalidateEdge(uint32 entry)
{
	for (uint32 k = 0; k < 3; ++k)
		if (EdgeEntry[k] == entry)
		{
			EdgeEntry[k] = KV3D_MRM_NO_EDGE;
			EdgeValid[k] = false;
			return;
		}
	kvstop;
}

// Working records.

void CMRMGenerator::prepareLevel(const CMRMLevelMesh &level)
{
	// The records keep their lists' room from level to level; only their contents are rebuilt.
	const size_t numBlend = level.BlendShapes.size();
	_NumBlendShapes = uint32(numBlend);
	NumAttributes = level.NumAttributes;
	EdgeQueue.clear();

	TmpVertices.resize(level.Vertices.size());
	for (size_t v = 0; v < level.Vertices.size(); ++v)
	{
		CMRMTmpVertex &tv = TmpVertices[v];
		tv.Current = level.Vertices[v];
		tv.BlendCurrent.resize(numBlend);
		for (size_t b = 0; b < numBlend; ++b)
			tv.BlendCurrent[b] = level.BlendShapes[b].Vertices[v];
		tv.CurrentSkin = _Skinned ? level.SkinWeights[v] : CVertexSkinWeight();
		tv.FaceList.clear();
		tv.CollapseTarget = -1;
		tv.LevelIndex = -1;
	}
	_Positions.assign(level.Vertices.begin(), level.Vertices.end());
	_VertexCache.assign(level.Vertices.size(), CVertexCache());

	for (uint32 c = 0; c < KV3D_MRM_MAX_ATTRIB; ++c)
	{
		const size_t n = c < NumAttributes ? level.AttributeValues[c].size() : 0;
		std::vector<CMRMTmpAttribute> &wedges = TmpAttributes[c];
		wedges.resize(n);
		for (size_t w = 0; w < n; ++w)
		{
			CMRMTmpAttribute &tw = wedges[w];
			tw.Current = level.AttributeValues[c][w];
			tw.BlendCurrent.resize(numBlend);
			for (size_t b = 0; b < numBlend; ++b)
				tw.BlendCurrent[b] = level.BlendShapes[b].AttributeValues[c][w];
			tw.CollapseTarget = -1;
			tw.LevelIndex = -1;
			tw.SourceFace = -1;
			tw.SurvivingFaces = 0;
			tw.Touched = false;
		}
	}

	TmpFaces.resize(level.Faces.size());
	for (size_t f = 0; f < level.Faces.size(); ++f)
	{
		CMRMTmpFace &tf = TmpFaces[f];
		static_cast<CMRMLevelFace &>(tf) = level.Faces[f];
		tf.BlendInterpolated.resize(numBlend);
		tf.Deleted = false;
		for (uint32 k = 0; k < 3; ++k)
		{
			tf.EdgeEntry[k] = KV3D_MRM_NO_EDGE;
			tf.EdgeValid[k] = true;
		}
	}
	_FaceVertices.resize(TmpFaces.size());
	_FaceStamps.assign(TmpFaces.size(), 0u);
	_CollapseStamp = 0;
	for (size_t f = 0; f < TmpFaces.size(); ++f)
	{
		for (uint32 k = 0; k < 3; ++k)
			_FaceVertices[f].V[k] = TmpFaces[f].Corner[k].Vertex;
		_FaceVertices[f].Deleted = false;
		_FaceVertices[f].NormalKnown = false;
		_FaceVertices[f].MaterialId = TmpFaces[f].MaterialId;
	}
	for (size_t f = 0; f < TmpFaces.size(); ++f)
		for (uint32 k = 0; k < 3; ++k)
			TmpVertices[_FaceVertices[f].V[k]].FaceList.push_back(sint32(f));
	computeVertexTests();
	EdgeQueue.reserve(3 * TmpFaces.size());
	for (size_t f = 0; f < TmpFaces.size(); ++f)
		queueFaceEdges(sint32(f));
	EdgeQueue.finishBulk();
}

sint32 CMRMGenerator::cornerOf(sint32 face, sint32 v) const
{
	const sint32 *corners = _FaceVertices[face].V;
	return corners[0] == v ? 0 : corners[1] == v ? 1 : corners[2] == v ? 2 : -1;
}

// Vertex and edge tests.

void CMRMGenerator::computeVertexTests()
{
	// Right after preparation every face list runs in face and corner order, so one walk over the faces in that
	// order meets each vertex's faces in the order of its list, and sums its bend in the same order.
	const size_t numVertices = TmpVertices.size();
	_FirstNormal.resize(numVertices);
	_FirstWedges.resize(numVertices * NumAttributes);
	_FirstMaterial.resize(numVertices);
	std::vector<uint32> seen(numVertices, 0);
	std::vector<float> bendSum(numVertices, 0.f);
	std::vector<uint8> seamless(numVertices, 1);
	for (size_t f = 0; f < TmpFaces.size(); ++f)
	{
		const CVector n = faceNormal(sint32(f));
		const CFaceVertices &fv = _FaceVertices[f];
		for (uint32 k = 0; k < 3; ++k)
		{
			const sint32 v = fv.V[k];
			if (seen[v]++ == 0)
			{
				_FirstNormal[v] = n;
				_FirstMaterial[v] = fv.MaterialId;
				std::copy_n(TmpFaces[f].Corner[k].Attributes, NumAttributes,
				            _FirstWedges.data() + size_t(v) * NumAttributes);
				continue;
			}
			bendSum[v] += 1.f - _FirstNormal[v] * n;
			// A face lists a vertex once per corner on it, and its seam test reads the first of those corners.
			const uint32 first = uint32(cornerOf(sint32(f), v));
			if (fv.MaterialId != _FirstMaterial[v])
				seamless[v] = 0;
			for (uint32 c = 0; c < NumAttributes && seamless[v]; ++c)
				if (TmpFaces[f].Corner[first].Attributes[c] != _FirstWedges[size_t(v) * NumAttributes + c])
					seamless[v] = 0;
		}
	}
	for (size_t v = 0; v < numVertices; ++v)
	{
		CVertexCache &cache = _VertexCache[v];
		cache.Bend = seen[v] < 2 ? 0.f : bendSum[v] / float(seen[v] - 1);
		cache.BendKnown = true;
		cache.Seamless = seamless[v] != 0;
		cache.SeamlessKnown = true;
	}
}

const CVector &CMRMGenerator::faceNormal(sint32 face)
{
	CFaceVertices &cache = _FaceVertices[face];
	if (!cache.NormalKnown)
	{
		const sint32 *corners = cache.V;
		const CVector &p0 = _Positions[corners[0]];
		const CVector &p1 = _Positions[corners[1]];
		const CVector &p2 = _Positions[corners[2]];
		// A face with two corners on one vertex has no direction.
		CVector n = (p1 - p0) ^ (p2 - p0);
		const float len = n.norm();
		if (len != 0.f)
			n = n / len;
		cache.Normal = n;
		cache.NormalKnown = true;
	}
	return cache.Normal;
}

float CMRMGenerator::vertexBend(sint32 v)
{
	CVertexCache &cache = _VertexCache[v];
	if (cache.BendKnown)
		return cache.Bend;
	const std::vector<sint32> &faces = TmpVertices[v].FaceList;
	float bend = 0.f;
	if (faces.size() >= 2)
	{
		// Most normals are known already: they are read in place, and only the others are worked out.
		const auto normal = [this](sint32 face) -> const CVector &
		{
			const CFaceVertices &known = _FaceVertices[face];
			return known.NormalKnown ? known.Normal : faceNormal(face);
		};
		const CVector n0 = normal(faces[0]);
		for (size_t i = 1; i < faces.size(); ++i)
			bend += 1.f - n0 * normal(faces[i]);
		bend /= float(faces.size() - 1);
	}
	cache.Bend = bend;
	cache.BendKnown = true;
	return bend;
}

bool CMRMGenerator::vertexIsSeamless(sint32 v)
{
	CVertexCache &cache = _VertexCache[v];
	if (cache.SeamlessKnown)
		return cache.Seamless;
	const std::vector<sint32> &faces = TmpVertices[v].FaceList;
	bool seamless = true;
	if (!faces.empty())
	{
		const CMRMTmpFace &first = TmpFaces[faces[0]];
		const CMRMLevelCorner &c0 = first.Corner[cornerOf(faces[0], v)];
		for (size_t i = 1; i < faces.size() && seamless; ++i)
		{
			const CMRMTmpFace &face = TmpFaces[faces[i]];
			if (_FaceVertices[faces[i]].MaterialId != _FaceVertices[faces[0]].MaterialId)
				seamless = false;
			const CMRMLevelCorner &ci = face.Corner[cornerOf(faces[i], v)];
			for (uint32 c = 0; c < NumAttributes && seamless; ++c)
				seamless = ci.Attributes[c] == c0.Attributes[c];
		}
	}
	cache.Seamless = seamless;
	cache.SeamlessKnown = true;
	return seamless;
}

bool CMRMGenerator::edgeIsSeamless(sint32 k, sint32 r) const
{
	const CMRMTmpFace *first = nullptr;
	sint32 firstK = 0, firstR = 0, firstMaterial = 0;
	for (sint32 f : TmpVertices[k].FaceList)
	{
		const sint32 cr = cornerOf(f, r);
		if (cr < 0)
			continue;
		const CMRMTmpFace &face = TmpFaces[f];
		const sint32 ck = cornerOf(f, k);
		if (!first)
		{
			first = &face;
			firstK = ck;
			firstR = cr;
			firstMaterial = _FaceVertices[f].MaterialId;
			continue;
		}
		if (_FaceVertices[f].MaterialId != firstMaterial)
			return false;
		for (uint32 c = 0; c < NumAttributes; ++c)
			if (face.Corner[ck].Attributes[c] != first->Corner[firstK].Attributes[c] ||
			    face.Corner[cr].Attributes[c] != first->Corner[firstR].Attributes[c])
				return false;
	}
	return true;
}

bool CMRMGenerator::edgeTouchesIsland(sint32 k, sint32 r) const
{
	for (sint32 f : TmpVertices[k].FaceList)
	{
		if (cornerOf(f, r) < 0)
			continue;
		const sint32 *corners = _FaceVertices[f].V;
		bool anySeamless = false;
		for (uint32 e = 0; e < 3 && !anySeamless; ++e)
			anySeamless = edgeIsSeamless(corners[e], corners[(e + 1) % 3]);
		if (!anySeamless)
			return true;
	}
	return false;
}

bool CMRMGenerator::vertexIsInner(sint32 v) const
{
	// The edges of v that a face holds run to its other corners: for (v, a, b) those are a and b, for (v, v, a) the
	// edge of v onto itself and a. Each face counts an edge once, and an edge that fewer than two faces hold lies on
	// an open border. A face with two corners on v stands twice in its face list but still counts once.
	_InnerFaces.assign(TmpVertices[v].FaceList.begin(), TmpVertices[v].FaceList.end());
	std::sort(_InnerFaces.begin(), _InnerFaces.end());
	_InnerFaces.erase(std::unique(_InnerFaces.begin(), _InnerFaces.end()), _InnerFaces.end());
	_EdgeEnds.clear();
	for (sint32 f : _InnerFaces)
	{
		sint32 others[2];
		uint32 n = 0;
		bool skipped = false;
		for (sint32 corner : _FaceVertices[f].V)
			if (corner == v && !skipped)
				skipped = true;
			else if (n < 2)
				others[n++] = corner;
		_EdgeEnds.push_back(others[0]);
		if (others[1] != others[0])
			_EdgeEnds.push_back(others[1]);
	}
	std::sort(_EdgeEnds.begin(), _EdgeEnds.end());
	for (size_t i = 0; i < _EdgeEnds.size();)
	{
		size_t j = i + 1;
		while (j < _EdgeEnds.size() && _EdgeEnds[j] == _EdgeEnds[i])
			++j;
		if (j - i < 2)
			return false;
		i = j;
	}
	return true;
}

bool CMRMGenerator::wedgesMerge(sint32 face, uint32 channel, sint32 k, sint32 r) const
{
	const CMRMTmpFace &f = TmpFaces[face];
	const CMRMTmpAttribute &wk = TmpAttributes[channel][f.Corner[cornerOf(face, k)].Attributes[channel]];
	const CMRMTmpAttribute &wr = TmpAttributes[channel][f.Corner[cornerOf(face, r)].Attributes[channel]];
	return wk.Touched && wk.SurvivingFaces > 0 && wr.Touched && wr.SurvivingFaces > 0;
}

// Costs and the queue.

float CMRMGenerator::edgeCost(sint32 k, sint32 r)
{
	const float length = (_Positions[k] - _Positions[r]).norm();
	float cost = length * std::max(0.01f, vertexBend(k) + vertexBend(r));
	// Cutting from one seam across to another, or eating a patch bounded by seams, costs more than sliding along one.
	if (!vertexIsSeamless(k) && !vertexIsSeamless(r) && (edgeIsSeamless(k, r) || edgeTouchesIsland(k, r)))
		cost *= 4.f;
	return cost;
}

void CMRMGenerator::queueFaceEdges(sint32 face)
{
	for (uint32 e = 0; e < 3; ++e)
	{
		CMRMTmpFace &f = TmpFaces[face];
		if (!f.EdgeValid[e])
			continue;
		const sint32 k = _FaceVertices[face].V[e];
		const sint32 r = _FaceVertices[face].V[(e + 1) % 3];
		const float cost = edgeCost(k, r);
		TmpFaces[face].EdgeEntry[e] = EdgeQueue.insert(cost, {k, r, face, uint8(e)});
	}
}

void CMRMGenerator::unqueueFaceEdges(sint32 face)
{
	CMRMTmpFace &f = TmpFaces[face];
	for (uint32 e = 0; e < 3; ++e)
		if (f.EdgeValid[e] && f.EdgeEntry[e] != KV3D_MRM_NO_EDGE)
		{
			EdgeQueue.erase(f.EdgeEntry[e]);
			f.EdgeEntry[e] = KV3D_MRM_NO_EDGE;
		}
}

void CMRMGenerator::reduceToTarget(sint32 target)
{
	sint32 count = sint32(TmpFaces.size());
	while (target < count && !EdgeQueue.empty())
	{
		const std::pair<float, uint32> *EdgeIt = &EdgeQueue.top();
		const uint32 position = EdgeIt->second;
		const CMRMEdgeEntry entry = EdgeQueue.entry(position);
		if (TmpVertices[entry.K].CollapseTarget < 0 && TmpVertices[entry.R].CollapseTarget < 0 && entry.K != entry.R)
		{
			count -= collapse(entry.K, entry.R);
			// The entry's face held the edge, so the collapse deleted it and took its entries out of the queue.
			kvassert(!EdgeQueue.queued(position));
			if (EdgeQueue.queued(position))
				EdgeQueue.erase(position);
			for (sint32 f : TmpVertices[entry.K].FaceList)
			{
				unqueueFaceEdges(f);
				queueFaceEdges(f);
			}
		}
		else
		{
			// A vertex of the edge is gone already, or the face is degenerate: the edge has nothing to collapse.
			CMRMTmpFace &f = TmpFaces[entry.Face];
			kvassertAs(f.validEdgeIt(EdgeIt->second), "f.validEdgeIt(EdgeIt->second)");
			f.invalidateEdge(position);
			EdgeQueue.erase(position);
		}
	}
}

// One collapse.

void CMRMGenerator::removeDeletedFaces(std::vector<sint32> &faceList) const
{
	std::erase_if(faceList, [this](sint32 f) { return _FaceVertices[f].Deleted; });
}

void CMRMGenerator::forgetVertexTests(sint32 face)
{
	_FaceVertices[face].NormalKnown = false;
	for (sint32 v : _FaceVertices[face].V)
		_VertexCache[v].BendKnown = false;
}

sint32 CMRMGenerator::collapse(sint32 k, sint32 r)
{
	CMRMTmpVertex &vk = TmpVertices[k];
	CMRMTmpVertex &vr = TmpVertices[r];

	// The kept vertex moves onto an open border before a seam, and onto a seam before the middle of the edge.
	float d = 0.5f;
	const bool innerK = vertexIsInner(k), innerR = vertexIsInner(r);
	if (innerK && !innerR)
		d = 1.f;
	else if (innerR && !innerK)
		d = 0.f;
	else
	{
		const bool seamK = vertexIsSeamless(k), seamR = vertexIsSeamless(r);
		if (seamK && !seamR)
			d = 1.f;
		else if (seamR && !seamK)
			d = 0.f;
	}

	vk.Current = vk.Current * (1.f - d) + vr.Current * d;
	_Positions[k] = vk.Current;
	for (uint32 b = 0; b < _NumBlendShapes; ++b)
		vk.BlendCurrent[b] = vk.BlendCurrent[b] * (1.f - d) + vr.BlendCurrent[b] * d;
	vr.CollapseTarget = k;
	if (_Skinned)
		vk.CurrentSkin = mergeSkin(vk.CurrentSkin, vr.CurrentSkin, d);

	removeDeletedFaces(vk.FaceList);
	removeDeletedFaces(vr.FaceList);

	// Faces are marked with the number of this collapse, so that a face of both lists is listed once.
	if (++_CollapseStamp == 0)
	{
		std::fill(_FaceStamps.begin(), _FaceStamps.end(), 0u);
		_CollapseStamp = 1;
	}
	_Neighbours.assign(vk.FaceList.begin(), vk.FaceList.end());
	for (sint32 f : vk.FaceList)
		_FaceStamps[f] = _CollapseStamp;
	for (sint32 f : vr.FaceList)
		if (_FaceStamps[f] != _CollapseStamp)
			_Neighbours.push_back(f);
	_DeletedFaces.clear();
	for (sint32 numFace : vk.FaceList)
		if (cornerOf(numFace, r) >= 0)
		{
			kvassert(!TmpFaces[numFace].Deleted);
			_DeletedFaces.push_back(numFace);
		}

	for (uint32 c = 0; c < NumAttributes; ++c)
	{
		std::vector<CMRMTmpAttribute> &wedges = TmpAttributes[c];
		for (sint32 f : _DeletedFaces)
		{
			CMRMTmpFace &face = TmpFaces[f];
			const CMRMTmpAttribute &wk = wedges[face.Corner[cornerOf(f, k)].Attributes[c]];
			const CMRMTmpAttribute &wr = wedges[face.Corner[cornerOf(f, r)].Attributes[c]];
			face.InterpolatedValue = wk.Current * (1.f - d) + wr.Current * d;
			for (uint32 b = 0; b < _NumBlendShapes; ++b)
				face.BlendInterpolated[b] = wk.BlendCurrent[b] * (1.f - d) + wr.BlendCurrent[b] * d;
		}

		_Wedges.clear();
		for (sint32 f : _Neighbours)
			for (sint32 v : {k, r})
			{
				const sint32 corner = cornerOf(f, v);
				if (corner < 0)
					continue;
				const sint32 w = TmpFaces[f].Corner[corner].Attributes[c];
				if (!contains(_Wedges, w))
					_Wedges.push_back(w);
			}

		const auto uses = [c](const CMRMTmpFace &face, sint32 w) {
			return face.Corner[0].Attributes[c] == w || face.Corner[1].Attributes[c] == w ||
			       face.Corner[2].Attributes[c] == w;
		};
		for (sint32 w : _Wedges)
		{
			CMRMTmpAttribute &tw = wedges[w];
			tw.SurvivingFaces = 0;
			tw.Touched = false;
			tw.SourceFace = -1;
			for (sint32 f : _Neighbours)
				if (uses(TmpFaces[f], w))
					++tw.SurvivingFaces;
			for (sint32 f : _DeletedFaces)
				if (uses(TmpFaces[f], w))
				{
					--tw.SurvivingFaces;
					tw.Touched = true;
					tw.SourceFace = f;
				}
		}

		// Where both wedges beside a removed face survive, they meet at the interpolated value and the R side joins
		// the K side; a wedge left without faces keeps its last value, since coarser faces may still map onto it.
		for (sint32 w : _Wedges)
		{
			CMRMTmpAttribute &tw = wedges[w];
			if (!tw.Touched)
				continue;
			if (tw.SurvivingFaces > 0)
			{
				const CMRMTmpFace &source = TmpFaces[tw.SourceFace];
				tw.Current = source.InterpolatedValue;
				for (uint32 b = 0; b < _NumBlendShapes; ++b)
					tw.BlendCurrent[b] = source.BlendInterpolated[b];
				if (source.Corner[cornerOf(tw.SourceFace, r)].Attributes[c] == w && wedgesMerge(tw.SourceFace, c, k, r))
					tw.CollapseTarget = source.Corner[cornerOf(tw.SourceFace, k)].Attributes[c];
			}
			else
				tw.CollapseTarget = -2;
		}
	}

	for (sint32 f : _DeletedFaces)
	{
		CMRMTmpFace &face = TmpFaces[f];
		face.Deleted = true;
		_FaceVertices[f].Deleted = true;
		unqueueFaceEdges(f);
		for (uint32 e = 0; e < 3; ++e)
		{
			face.EdgeValid[e] = false;
			face.EdgeEntry[e] = KV3D_MRM_NO_EDGE;
		}
	}
	removeDeletedFaces(vk.FaceList);
	removeDeletedFaces(vr.FaceList);

	for (sint32 f : _Neighbours)
	{
		CMRMTmpFace &face = TmpFaces[f];
		for (sint32 &v : _FaceVertices[f].V)
			if (v == r)
				v = k;
		// Only the wedges of K and R can have merged, so only their corners can name a merged wedge.
		for (CMRMLevelCorner &corner : face.Corner)
		{
			if (corner.Vertex != r && corner.Vertex != k)
				continue;
			corner.Vertex = k;
			for (uint32 c = 0; c < NumAttributes; ++c)
			{
				const sint32 target = TmpAttributes[c][corner.Attributes[c]].CollapseTarget;
				if (target >= 0)
					corner.Attributes[c] = target;
			}
		}
		forgetVertexTests(f);
	}
	// Only the kept vertex changes its faces and wedges; around it the faces move, which changes the bend of their
	// corners, but every other vertex keeps its faces and its wedges, and so whether it lies on a seam.
	_VertexCache[k].SeamlessKnown = false;
	_VertexCache[r] = CVertexCache();

	vk.FaceList.insert(vk.FaceList.end(), vr.FaceList.begin(), vr.FaceList.end());
	vr.FaceList.clear();
	return sint32(_DeletedFaces.size());
}

} // namespace KV3D
