// Meshes of imported scenes: a node's meshes become one host mesh, welded by position, with their map channels,
// material ids and the smoothing groups that reproduce their normals.
#include "platform/max/assimp_import.h"

#include "platform/max/object.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

namespace assimp_import
{

namespace
{

// Corner normals that differ by less than about half a degree count as one.
constexpr float SameNormal = 0.99995f;

struct PositionKey
{
	std::uint32_t bits[3];
	bool operator==(const PositionKey &o) const { return std::memcmp(bits, o.bits, sizeof(bits)) == 0; }
};

struct PositionHash
{
	size_t operator()(const PositionKey &k) const
	{
		std::uint64_t h = k.bits[0] * 0x9E3779B97F4A7C15ull;
		h = (h ^ k.bits[1]) * 0xC2B2AE3D27D4EB4Full;
		h = (h ^ k.bits[2]) * 0x165667B19E3779F9ull;
		return size_t(h ^ (h >> 29));
	}
};

PositionKey keyOf(const aiVector3D &p)
{
	PositionKey key{};
	// +0 and -0 weld together.
	const float coords[3] = {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
	std::memcpy(key.bits, coords, sizeof(coords));
	return key;
}

/// Positions met so far, each with its index in order of arrival: open addressing over a table sized up front for
/// every position that can come, so that nothing is allocated per position.
class PositionWeld
{
public:
	explicit PositionWeld(size_t count)
	{
		size_t size = 16;
		while (size < count * 2)
			size *= 2;
		_Slots.assign(size, -1);
		_Keys.reserve(count);
	}

	/// The index of the position of key, and whether it is new (it then takes the next index).
	std::pair<int, bool> find(const PositionKey &key)
	{
		const size_t mask = _Slots.size() - 1;
		for (size_t at = PositionHash()(key) & mask;; at = (at + 1) & mask)
		{
			const int index = _Slots[at];
			if (index < 0)
			{
				_Slots[at] = int(_Keys.size());
				_Keys.push_back(key);
				return {_Slots[at], true};
			}
			if (_Keys[size_t(index)] == key)
				return {index, false};
		}
	}

private:
	std::vector<int> _Slots;
	std::vector<PositionKey> _Keys;
};

class DisjointSets
{
public:
	explicit DisjointSets(size_t n) : _Parent(n) { std::iota(_Parent.begin(), _Parent.end(), size_t(0)); }
	size_t find(size_t i)
	{
		while (_Parent[i] != i)
			i = _Parent[i] = _Parent[_Parent[i]];
		return i;
	}
	void join(size_t a, size_t b) { _Parent[find(a)] = find(b); }

private:
	std::vector<size_t> _Parent;
};

} // namespace

std::vector<unsigned> smoothingGroups(const std::vector<std::array<int, 3>> &faces,
                                      const std::vector<std::array<Point3, 3>> &normals, int vertexCount)
{
	const size_t n = faces.size();
	const size_t vertices = size_t(std::max(vertexCount, 0));
	// Faces across each edge: every corner files the edge that it starts under the edge's lower vertex, so that
	// the faces of one edge meet in a short bucket, in face order.
	struct EdgeUse
	{
		int other;
		std::uint32_t face;
	};
	std::vector<std::uint32_t> bucket(vertices + 1, 0);
	for (const std::array<int, 3> &face : faces)
		for (size_t c = 0; c < 3; ++c)
			++bucket[size_t(std::min(face[c], face[(c + 1) % 3])) + 1];
	for (size_t v = 0; v < vertices; ++v)
		bucket[v + 1] += bucket[v];
	std::vector<EdgeUse> uses(n * 3);
	{
		std::vector<std::uint32_t> next(bucket.begin(), bucket.end() - 1);
		for (size_t f = 0; f < n; ++f)
			for (size_t c = 0; c < 3; ++c)
			{
				const int a = faces[f][c], b = faces[f][(c + 1) % 3];
				uses[next[size_t(std::min(a, b))]++] = {std::max(a, b), std::uint32_t(f)};
			}
	}
	// Buckets hold a handful of corners: an insertion sort keeps their face order and allocates nothing.
	for (size_t v = 0; v < vertices; ++v)
		for (size_t i = bucket[v] + 1; i < bucket[v + 1]; ++i)
			for (size_t j = i; j > bucket[v] && uses[j - 1].other > uses[j].other; --j)
				std::swap(uses[j - 1], uses[j]);

	std::vector<std::array<Point3, 3>> unit(n);
	for (size_t f = 0; f < n; ++f)
		for (size_t c = 0; c < 3; ++c)
			unit[f][c] = normals[f][c].Normalize();
	auto normalAt = [&](size_t face, int vertex)
	{
		for (size_t c = 0; c < 3; ++c)
			if (faces[face][c] == vertex)
				return unit[face][c];
		return Point3();
	};

	DisjointSets sets(n);
	std::vector<char> smooth(n, 0);
	for (size_t v = 0; v < vertices; ++v)
		for (size_t i = bucket[v]; i < bucket[v + 1];)
		{
			size_t end = i + 1;
			while (end < bucket[v + 1] && uses[end].other == uses[i].other)
				++end;
			if (end - i == 2)
			{
				const size_t f = uses[i].face, g = uses[i + 1].face;
				const int first = int(v), second = uses[i].other;
				if (normalAt(f, first) % normalAt(g, first) >= SameNormal &&
				    normalAt(f, second) % normalAt(g, second) >= SameNormal)
				{
					sets.join(f, g);
					smooth[f] = smooth[g] = 1;
				}
			}
			i = end;
		}

	// Number the smooth regions, then give each a group bit that no region touching it at a vertex has.
	std::vector<int> region(n, -1);
	int regions = 0;
	std::vector<int> regionOfRoot(n, -1);
	for (size_t f = 0; f < n; ++f)
		if (smooth[f])
		{
			int &root = regionOfRoot[sets.find(f)];
			if (root < 0)
				root = regions++;
			region[f] = root;
		}
	// The regions at each vertex, then each region's neighbours: the regions that share a vertex with it.
	std::vector<std::uint32_t> atStart(vertices + 1, 0);
	for (size_t f = 0; f < n; ++f)
		if (region[f] >= 0)
			for (int v : faces[f])
				++atStart[size_t(v) + 1];
	for (size_t v = 0; v < vertices; ++v)
		atStart[v + 1] += atStart[v];
	std::vector<int> regionsAt(atStart[vertices]);
	{
		std::vector<std::uint32_t> next(atStart.begin(), atStart.end() - 1);
		for (size_t f = 0; f < n; ++f)
			if (region[f] >= 0)
				for (int v : faces[f])
					regionsAt[next[size_t(v)]++] = region[f];
	}
	// Each vertex's distinct regions, then every pair of them, filed by region; a region's neighbours may repeat.
	std::vector<std::uint32_t> distinct(vertices, 0);
	std::vector<std::uint32_t> neighbourStart(static_cast<size_t>(regions) + 1, 0);
	for (size_t v = 0; v < vertices; ++v)
	{
		const auto first = regionsAt.begin() + atStart[v], last = regionsAt.begin() + atStart[v + 1];
		std::sort(first, last);
		distinct[v] = std::uint32_t(std::unique(first, last) - first);
		for (auto a = first; a != first + distinct[v]; ++a)
			neighbourStart[size_t(*a) + 1] += distinct[v] - 1;
	}
	for (size_t r = 0; r < size_t(regions); ++r)
		neighbourStart[r + 1] += neighbourStart[r];
	std::vector<int> neighbours(neighbourStart[size_t(regions)]);
	{
		std::vector<std::uint32_t> next(neighbourStart.begin(), neighbourStart.end() - 1);
		for (size_t v = 0; v < vertices; ++v)
		{
			const auto first = regionsAt.begin() + atStart[v], end = first + distinct[v];
			for (auto a = first; a != end; ++a)
				for (auto b = first; b != end; ++b)
					if (a != b)
						neighbours[next[size_t(*a)]++] = *b;
		}
	}
	std::vector<unsigned> bit(static_cast<size_t>(regions), 0u);
	for (int r = 0; r < regions; ++r)
	{
		unsigned taken = 0;
		for (std::uint32_t k = neighbourStart[size_t(r)]; k < neighbourStart[size_t(r) + 1]; ++k)
			taken |= bit[size_t(neighbours[k])];
		int chosen = 0;
		while (chosen < 32 && (taken & (1u << chosen)))
			++chosen;
		// More than 32 touching regions: some share a group and smooth together at their common vertices.
		bit[size_t(r)] = 1u << (chosen < 32 ? chosen : r % 32);
	}

	std::vector<unsigned> groups(n, 0);
	for (size_t f = 0; f < n; ++f)
		if (region[f] >= 0)
			groups[f] = bit[size_t(region[f])];
	return groups;
}

MergedMesh mergeMeshes(const aiScene &scene, const std::vector<unsigned> &meshIndices)
{
	MergedMesh merged;
	size_t vertexCount = 0;
	for (unsigned index : meshIndices)
		if (index < scene.mNumMeshes && scene.mMeshes[index])
			vertexCount += scene.mMeshes[index]->mNumVertices;
	PositionWeld welded(vertexCount);
	std::vector<Point3> positions;
	std::vector<std::array<int, 3>> faces;
	std::vector<std::array<Point3, 3>> normals;
	// Per face: its source mesh (in merge order) and its source vertices.
	std::vector<std::pair<int, std::array<unsigned, 3>>> sources;
	std::vector<unsigned> firstSource; // per merged mesh, its first vertex in the channels' map vertices
	unsigned sourceVertices = 0;
	unsigned uvChannels = 0;
	bool colours = false;

	for (unsigned index : meshIndices)
	{
		if (index >= scene.mNumMeshes || !scene.mMeshes[index])
			continue;
		const aiMesh &mesh = *scene.mMeshes[index];
		if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
			continue;
		const int m = int(merged.meshes.size());
		merged.meshes.push_back(&mesh);
		std::vector<int> &weld = merged.weld.emplace_back(mesh.mNumVertices);
		for (unsigned v = 0; v < mesh.mNumVertices; ++v)
		{
			const auto [at, added] = welded.find(keyOf(mesh.mVertices[v]));
			if (added)
				positions.emplace_back(mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z);
			weld[v] = at;
		}
		for (unsigned f = 0; f < mesh.mNumFaces; ++f)
		{
			const aiFace &face = mesh.mFaces[f];
			if (face.mNumIndices != 3)
				continue;
			const std::array<unsigned, 3> src = {face.mIndices[0], face.mIndices[1], face.mIndices[2]};
			const std::array<int, 3> corners = {weld[src[0]], weld[src[1]], weld[src[2]]};
			// Welding can fold a sliver into a line; such a face has no area and no place in the mesh.
			if (corners[0] == corners[1] || corners[1] == corners[2] || corners[2] == corners[0])
				continue;
			std::array<Point3, 3> n;
			const Point3 &a = positions[size_t(corners[0])], &b = positions[size_t(corners[1])],
			             &c = positions[size_t(corners[2])];
			const Point3 flat = ((b - a) ^ (c - b)).Normalize();
			for (int k = 0; k < 3; ++k)
				n[size_t(k)] = mesh.mNormals ? Point3(mesh.mNormals[src[size_t(k)]].x, mesh.mNormals[src[size_t(k)]].y,
				                                      mesh.mNormals[src[size_t(k)]].z)
				                             : flat;
			faces.push_back(corners);
			normals.push_back(n);
			sources.emplace_back(m, src);
		}
		firstSource.push_back(sourceVertices);
		sourceVertices += mesh.mNumVertices;
		uvChannels = std::max(uvChannels, std::min(mesh.GetNumUVChannels(), unsigned(MAX_MESHMAPS - 1)));
		colours = colours || mesh.HasVertexColors(0);
	}
	if (faces.empty())
		return merged;

	TriObject *object = CreateNewTriObject();
	Mesh &out = object->GetMesh();
	out.setNumVerts(int(positions.size()));
	for (size_t v = 0; v < positions.size(); ++v)
		out.setVert(int(v), positions[v]);
	out.setNumFaces(int(faces.size()));
	const std::vector<unsigned> groups = smoothingGroups(faces, normals, int(positions.size()));
	for (size_t f = 0; f < faces.size(); ++f)
	{
		Face &face = out.faces[f];
		face.setVerts(faces[f][0], faces[f][1], faces[f][2]);
		face.setSmGroup(groups[f]);
		face.setMatID(MtlID(merged.meshes.size() > 1 ? sources[f].first : 0));
		face.flags |= EDGE_ALL;
	}

	// Map channels hold every source vertex, so that seams keep their own coordinates and colours.
	out.setNumMaps(std::max(int(uvChannels) + 1, 2));
	auto fillChannel = [&](int channel, auto &&valueOf)
	{
		out.setMapSupport(channel, TRUE);
		out.setNumMapVerts(channel, int(sourceVertices));
		UVVert *verts = out.mapVerts(channel);
		for (size_t m = 0; m < merged.meshes.size(); ++m)
			for (unsigned v = 0; v < merged.meshes[m]->mNumVertices; ++v)
				verts[firstSource[m] + v] = valueOf(*merged.meshes[m], v);
		out.setNumMapFaces(channel, int(faces.size()));
		TVFace *tv = out.mapFaces(channel);
		for (size_t f = 0; f < faces.size(); ++f)
		{
			const unsigned base = firstSource[size_t(sources[f].first)];
			const auto &src = sources[f].second;
			tv[f].setTVerts(base + src[0], base + src[1], base + src[2]);
		}
	};
	for (unsigned c = 0; c < uvChannels; ++c)
		fillChannel(int(c) + 1,
		            [c](const aiMesh &mesh, unsigned v)
		            {
			            if (!mesh.HasTextureCoords(c))
				            return UVVert(0.0f, 0.0f, 0.0f);
			            const aiVector3D &uv = mesh.mTextureCoords[c][v];
			            return UVVert(uv.x, uv.y, uv.z);
		            });
	if (colours)
		fillChannel(0,
		            [](const aiMesh &mesh, unsigned v)
		            {
			            if (!mesh.HasVertexColors(0))
				            return UVVert(1.0f, 1.0f, 1.0f);
			            const aiColor4D &c = mesh.mColors[0][v];
			            return UVVert(c.r, c.g, c.b);
		            });
	out.InvalidateGeomCache();
	out.InvalidateTopologyCache();
	merged.object = object;
	return merged;
}

} // namespace assimp_import
