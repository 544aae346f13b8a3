/*
 * Projects texture coordinates onto the corners of every patch, for one map channel per call.
 * Corners are taken into the gizmo's space by tm, and the map type turns each into a uv; planar
 * and box maps add 0.5, so the unit box around the origin covers 0 to 1. Seams are closed before
 * flips and tiling, which would change the spread that closeSeam looks for. Each patch gets map
 * vertices of its own, so neighbours may differ along a seam or a box edge.
 */
#include "platform/max/patch_mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

constexpr float Pi = std::numbers::pi_v<float>;

/// The normal of a patch from its corners in the gizmo's space.
Point3 patchNormal(const Patch &patch, const Point3 *q)
{
	if (patch.type == PATCH_TRI)
		return (q[1] - q[0]) ^ (q[2] - q[1]);
	// The cross product of the diagonals also serves a quad that is not flat. Its length is left
	// as it is, since only the largest axis and the signs are used.
	return (q[2] - q[0]) ^ (q[3] - q[1]);
}

/// 0, 1 or 2: the axis the normal lies closest to.
int mainAxis(const Point3 &n)
{
	const float x = std::fabs(n.x), y = std::fabs(n.y), z = std::fabs(n.z);
	if (z >= x && z >= y)
		return 2;
	return x >= y ? 0 : 1;
}

UVVert planar(const Point3 &q)
{
	return UVVert(q.x + 0.5f, q.y + 0.5f, 0.0f);
}

float aroundZ(const Point3 &q)
{
	return std::atan2(q.y, q.x) / (2.0f * Pi) + 0.5f;
}

UVVert boxSide(const Point3 &q, const Point3 &n)
{
	switch (mainAxis(n))
	{
	case 0: return n.x >= 0.0f ? UVVert(q.y + 0.5f, q.z + 0.5f, 0.0f) : UVVert(-q.y + 0.5f, q.z + 0.5f, 0.0f);
	case 1: return n.y >= 0.0f ? UVVert(-q.x + 0.5f, q.z + 0.5f, 0.0f) : UVVert(q.x + 0.5f, q.z + 0.5f, 0.0f);
	default: return n.z >= 0.0f ? UVVert(q.x + 0.5f, q.y + 0.5f, 0.0f) : UVVert(-q.x + 0.5f, q.y + 0.5f, 0.0f);
	}
}

/// The corners of a patch that lie on both sides of the seam at u = 0 are brought to the same side.
void closeSeam(UVVert *uv, int corners)
{
	float low = uv[0].x, high = uv[0].x;
	for (int k = 1; k < corners; ++k)
	{
		low = std::min(low, uv[k].x);
		high = std::max(high, uv[k].x);
	}
	// Corners at 0.95 and 0.05 spread over 0.9, so the second becomes 1.05 and the patch spans 0.1
	// across the seam rather than running back round the gizmo.
	if (high - low <= 0.5f)
		return;
	for (int k = 0; k < corners; ++k)
		if (uv[k].x < 0.5f)
			uv[k].x += 1.0f;
}

} // namespace

void PatchMesh::ApplyUVWMap(int type, float utile, float vtile, float wtile, int uflip, int vflip, int wflip, int cap,
                            const Matrix3 &tm, int channel)
{
	if (channel < 0 || channel >= MAX_MESHMAPS)
		return;
	int mapVertCount = 0;
	for (int p = 0; p < numPatches; ++p)
		mapVertCount += patches[p].corners();
	if (getNumMaps() <= channel)
		setNumMaps(channel + 1, TRUE);
	setNumMapVerts(channel, mapVertCount);
	// Taken only after the channel has its final size, because resizing can move the arrays.
	UVVert *uvs = maps().maps[size_t(channel)].tv.data();
	TVPatch *tvPatches = maps().maps[size_t(channel)].tp.data();
	const float tiles[3] = {utile, vtile, wtile};
	const bool flips[3] = {uflip != 0, vflip != 0, wflip != 0};
	// The parameters of a quad's corners, and a triangle's.
	const UVVert quadFace[4] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
	// Both tables match Patch::interp, where u runs to corner 3 of a quad but to corner 1 of a
	// triangle.
	const UVVert triFace[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

	int next = 0;
	for (int p = 0; p < numPatches; ++p)
	{
		const Patch &patch = patches[p];
		const int corners = patch.corners();
		Point3 q[4];
		for (int k = 0; k < corners; ++k)
			q[k] = verts[patch.v[k]].p * tm;
		const Point3 normal = patchNormal(patch, q);
		UVVert uv[4];
		for (int k = 0; k < corners; ++k)
		{
			const float length = q[k].Length();
			switch (type)
			{
			case MAP_CYLINDRICAL:
				uv[k] = cap && mainAxis(normal) == 2 ? planar(q[k]) : UVVert(aroundZ(q[k]), q[k].z + 0.5f, 0.0f);
				break;
			case MAP_SPHERICAL:
			{
				const float latitude = length > 0.0f ? std::asin(std::clamp(q[k].z / length, -1.0f, 1.0f)) : 0.0f;
				uv[k] = UVVert(aroundZ(q[k]), latitude / Pi + 0.5f, 0.0f);
				break;
			}
			case MAP_BALL:
			{
				// The +z pole lands in the middle of the map, the equator on a circle of radius
				// 0.25 and the -z pole on one of radius 0.5.
				const float a = length > 0.0f ? std::acos(std::clamp(q[k].z / length, -1.0f, 1.0f)) / Pi : 0.0f;
				const float b = std::atan2(q[k].y, q[k].x);
				uv[k] = UVVert(0.5f + 0.5f * a * std::cos(b), 0.5f + 0.5f * a * std::sin(b), 0.0f);
				break;
			}
			case MAP_BOX: uv[k] = boxSide(q[k], normal); break;
			case MAP_FACE: uv[k] = patch.type == PATCH_TRI ? triFace[k] : quadFace[k]; break;
			default: uv[k] = planar(q[k]);
			}
		}
		const bool aroundTheAxis =
		    type == MAP_SPHERICAL || (type == MAP_CYLINDRICAL && !(cap && mainAxis(normal) == 2));
		if (aroundTheAxis)
			closeSeam(uv, corners);
		for (int k = 0; k < corners; ++k)
		{
			for (int c = 0; c < 3; ++c)
				uv[k][c] = (flips[c] ? 1.0f - uv[k][c] : uv[k][c]) * tiles[c];
			uvs[next + k] = uv[k];
		}
		tvPatches[p].setTVerts(DWORD(next), DWORD(next + 1), DWORD(next + 2), corners == 4 ? DWORD(next + 3) : 0);
		next += corners;
	}
}
