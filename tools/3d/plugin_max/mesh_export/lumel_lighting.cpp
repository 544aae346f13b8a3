/*
 * Computes one light layer for the lumel planes of a smoothing group. `lightSmoothingGroup` works
 * on copies: `computeLumels` shades lumels whose centre lies in a face, `computeBorderLumels`
 * fills the remaining covered ones from nearby faces, and with oversampling both run again on a
 * finer grid around shadow edges. Both passes take their light from `shadeLumel`, which sums the
 * layer's lights. The mask carries the state between them: covered means still to do, while
 * interior, copied and border mean done, so interiors have to be finished on each plane before the
 * border pass starts.
 */
#include "lumel_lighting.h"

#include "rt_world.h"

#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/misc/plane.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

using namespace KV3D;
using namespace KVMISC;

namespace
{

constexpr int LightmapSet = 1;
constexpr float ByteToUnit = 0.003921569f;
constexpr float MaxLight = 2.f;

/// The affine function of (u, v) through a face's three corners, for positions, normals and colours. Outside the
/// triangle it extrapolates; a degenerate triangle gives nearly constant values.
class CFaceInterpolator
{
public:
	static constexpr int Count = 9; // position, normal, colour

	CFaceInterpolator(const CBuildFace &face, const CLumelLightingContext &context)
	{
		double q[3][Count];
		for (int c = 0; c < 3; ++c)
		{
			const CBuildCorner &corner = face.Corners[c];
			_U[c] = corner.TexCoords[LightmapSet].U;
			_V[c] = corner.TexCoords[LightmapSet].V;
			const CVector p = (*context.WorldVertices)[corner.VertexIndex];
			const CVector n = context.NormalMatrix.transformVector(corner.Normal);
			const double values[Count] = {
			    p.x, p.y, p.z, n.x, n.y, n.z, double(corner.Color.R), double(corner.Color.G), double(corner.Color.B)};
			std::copy(values, values + Count, q[c]);
		}
		const double du1 = _U[1] - _U[0], dv1 = _V[1] - _V[0], du2 = _U[2] - _U[0], dv2 = _V[2] - _V[0];
		// Solves the two corner differences for the slopes along u and v. Corners (0, 0), (2, 0),
		// (0, 2) with values 0, 10, 0 give det = -4, s = -0.25, a u slope of 5 and a v slope of 0.
		const double det = du2 * dv1 - du1 * dv2;
		// Multiplying by a tiny determinant in place of its inverse pushes the slopes towards 0
		// and avoids dividing by nearly zero.
		const double s = std::fabs(det) > 0.000001 ? 1.0 / det : det;
		for (int k = 0; k < Count; ++k)
		{
			_Q0[k] = q[0][k];
			const double d1 = q[1][k] - q[0][k], d2 = q[2][k] - q[0][k];
			_DU[k] = (d2 * dv1 - d1 * dv2) * s;
			_DV[k] = (d1 * du2 - d2 * du1) * s;
		}
	}

	[[nodiscard]] double at(int k, double u, double v) const
	{
		return _Q0[k] + (u - _U[0]) * _DU[k] + (v - _V[0]) * _DV[k];
	}
	[[nodiscard]] CVector position(double u, double v) const
	{
		return {float(at(0, u, v)), float(at(1, u, v)), float(at(2, u, v))};
	}
	[[nodiscard]] CVector normal(double u, double v) const
	{
		CVector n(float(at(3, u, v)), float(at(4, u, v)), float(at(5, u, v)));
		if (n.norm() != 0.f)
			n.normalize();
		return n;
	}
	[[nodiscard]] CRGBAFloat color(double u, double v) const
	{
		const auto channel = [&](int k) { return float(std::clamp(at(k, u, v), 0.0, 255.0)); };
		return {channel(6), channel(7), channel(8), 0.f};
	}
	[[nodiscard]] double u(int c) const { return _U[c]; }
	[[nodiscard]] double v(int c) const { return _V[c]; }

private:
	double _U[3]{}, _V[3]{};
	double _Q0[Count]{}, _DU[Count]{}, _DV[Count]{};
};

struct CFaceMaterial
{
	CRGBA Diffuse = CRGBA(255, 255, 255, 255);
	bool DoubleSided = false;
};

CFaceMaterial faceMaterial(const CBuildFace &face, const CLumelLightingContext &context)
{
	CFaceMaterial out;
	const sint32 id = face.MaterialId;
	if (id >= 0 && std::size_t(id) < context.Base->Materials.size())
	{
		const CMaterial &material = context.Base->Materials[std::size_t(id)];
		out.Diffuse = material.getDiffuse();
		out.DoubleSided = (material.getFlags() & IDRV_MAT_TWO_SIDED) != 0;
	}
	return out;
}

CRGBAFloat lumelColor(const CRGBA &material, const CRGBAFloat &vertexColor, const CRGBAFloat &light)
{
	return {float(material.R) * ByteToUnit * (vertexColor.R * ByteToUnit) * light.R,
	        float(material.G) * ByteToUnit * (vertexColor.G * ByteToUnit) * light.G,
	        float(material.B) * ByteToUnit * (vertexColor.B * ByteToUnit) * light.B, 1.f};
}

CRGBAFloat scaled(const CRGBA &c, float f)
{
	return {f * float(c.R) / 255.f, f * float(c.G) / 255.f, f * float(c.B) / 255.f, f * float(c.A) / 255.f};
}

/// 1 up to the start distance (also when start and end are equal), 0 beyond the end, linear between.
float distanceAttenuation(const CLightInfo &light, float d)
{
	// Testing the start first also settles start equal to end, so the last line cannot divide by
	// zero. With start 10 and end 30, a distance of 15 gives 0.75.
	if (d <= light.AttenuationStart)
		return 1.f;
	if (d > light.AttenuationEnd)
		return 0.f;
	return 1.f - (d - light.AttenuationStart) / (light.AttenuationEnd - light.AttenuationStart);
}

bool insideTriangle(const double u[3], const double v[3], double pu, double pv)
{
	double c[3];
	for (int e = 0; e < 3; ++e)
	{
		const int n = (e + 1) % 3;
		c[e] = (u[n] - u[e]) * (pv - v[e]) - (v[n] - v[e]) * (pu - u[e]);
	}
	// Either sign is accepted, so both windings work. Zero counts as inside, so a centre on an
	// edge shared by two faces belongs to both, and the first one processed takes it.
	return (c[0] <= 0 && c[1] <= 0 && c[2] <= 0) || (c[0] >= 0 && c[1] >= 0 && c[2] >= 0);
}

bool segmentsCross(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy)
{
	const double rx = bx - ax, ry = by - ay, sx = dx - cx, sy = dy - cy;
	const double det = rx * sy - ry * sx;
	if (det == 0.0)
		return false;
	const double ex = cx - ax, ey = cy - ay;
	const double t = (ex * sy - ey * sx) / det;
	const double w = (ex * ry - ey * rx) / det;
	return t > 0.0 && t < 1.0 && w > 0.0 && w < 1.0;
}

/// Lumel (row, column) in group coordinates, or -1 when the plane does not hold it.
sint64 lumelAt(const CLumelPlane &plane, sint64 row, sint64 column)
{
	const sint64 i = row - plane.Y, j = column - plane.X;
	if (i < 0 || j < 0 || i >= sint64(plane.Height) || j >= sint64(plane.Width))
		return -1;
	return i * plane.Width + j;
}

sint32 floorInt(double value)
{
	return sint32(std::floor(std::clamp(value, -1e9, 1e9)));
}

struct CTexBox
{
	sint32 RowMin, RowMax, ColumnMin, ColumnMax;
};

CTexBox texBox(const CFaceInterpolator &f)
{
	const double umin = std::min({f.u(0), f.u(1), f.u(2)}), umax = std::max({f.u(0), f.u(1), f.u(2)});
	const double vmin = std::min({f.v(0), f.v(1), f.v(2)}), vmax = std::max({f.v(0), f.v(1), f.v(2)});
	// Lumel i has its centre at i + 0.5. The half-lumel margins bring in the neighbours just
	// outside: v from 2.2 to 4.7 gives rows 1 to 5, though just the centres 2.5, 3.5 and 4.5 lie
	// in that range.
	return {floorInt(vmin - 0.5), floorInt(vmax + 0.5), floorInt(umin - 0.5), floorInt(umax + 0.5)};
}

/// Faces of a smoothing group by the vertex pairs of their edges, as (plane, face) positions.
class CGroupEdges
{
public:
	explicit CGroupEdges(const std::vector<CLumelPlane *> &planes)
	{
		for (uint32 p = 0; p < planes.size(); ++p)
			for (uint32 f = 0; f < planes[p]->Faces.size(); ++f)
				for (int e = 0; e < 3; ++e)
					_Edges[key(*planes[p]->Faces[f], e)].push_back({p, f});
	}

	/// Positions of faces that share an edge's vertices with face, in plane then face order, each once.
	void sharing(const CBuildFace &face, std::vector<std::pair<uint32, uint32>> &out) const
	{
		out.clear();
		for (int e = 0; e < 3; ++e)
			if (const auto it = _Edges.find(key(face, e)); it != _Edges.end())
				out.insert(out.end(), it->second.begin(), it->second.end());
		// The result includes the face itself when it belongs to the group, and a face found
		// through several edges would appear more than once without the sort and `unique`.
		std::sort(out.begin(), out.end());
		out.erase(std::unique(out.begin(), out.end()), out.end());
	}

private:
	static uint64 key(const CBuildFace &face, int e)
	{
		// The smaller index goes into the high half, so the edge's direction does not matter: 7 to
		// 3 and 3 to 7 share one key.
		const uint32 a = face.Corners[e].VertexIndex, b = face.Corners[(e + 1) % 3].VertexIndex;
		return (uint64(std::min(a, b)) << 32) | std::max(a, b);
	}
	std::unordered_map<uint64, std::vector<std::pair<uint32, uint32>>> _Edges;
};

/// The light of a lumel seen from face f, extrapolated to the lumel's centre; the shadow is taken at the nearest
/// point of the face's border, so that a lumel outside the face is not shadowed by its neighbour's geometry.
CRGBAFloat lightFromFace(const CFaceInterpolator &f, const CFaceMaterial &material, sint64 row, sint64 column,
                         uint8 &shadowState, const CLumelLightingContext &context)
{
	const double zu = double(column) + 0.5, zv = double(row) + 0.5;
	double bestU = 0, bestV = 0, best = 10000000.0;
	// Corners are tried first because the nearest edges may have no perpendicular foot. For
	// corners (0, 0), (3, 0), (0, 3) and the centre (4.5, 0.5), corner (3, 0) at distance 1.58
	// beats the single foot (0, 0.5) at 4.5.
	for (int c = 0; c < 3; ++c)
	{
		const double d = std::hypot(f.u(c) - zu, f.v(c) - zv);
		if (d < best)
		{
			best = d;
			bestU = f.u(c);
			bestV = f.v(c);
		}
	}
	for (int e = 0; e < 3; ++e)
	{
		const int n = (e + 1) % 3;
		const double eu = f.u(n) - f.u(e), ev = f.v(n) - f.v(e);
		const double len2 = eu * eu + ev * ev;
		if (len2 == 0.0)
			continue;
		const double t = ((zu - f.u(e)) * eu + (zv - f.v(e)) * ev) / len2;
		if (t < 0.0 || t > 1.0)
			continue;
		const double pu = f.u(e) + t * eu, pv = f.v(e) + t * ev;
		const double d = std::hypot(pu - zu, pv - zv);
		if (d < best)
		{
			best = d;
			bestU = pu;
			bestV = pv;
		}
	}
	const CRGBAFloat light = shadeLumel(shadowState, f.position(bestU, bestV), f.position(zu, zv), f.normal(zu, zv),
	                                    context, material.DoubleSided, context.Base->ReceiveShadows);
	return lumelColor(material.Diffuse, f.color(zu, zv), light);
}

void addSample(CRGBAFloat &target, const CRGBAFloat &sample)
{
	target.R += sample.R;
	target.G += sample.G;
	target.B += sample.B;
	// Alpha counts the samples, so it rises by 1 whatever the sample's own alpha is; the averaging
	// steps divide by it.
	target.A += 1.f;
}

} // namespace

// Splits each light of the layer into an ambient part, which shadows leave alone, and a diffuse
// part, which the shadow factor scales. `lightingPoint` sets distances and angles while
// `shadowPoint` goes to the shadow test, so a border lumel can be lit at its centre but shadowed
// at the face's border. The running sum is capped at `MaxLight` after each light.
CRGBAFloat shadeLumel(uint8 &shadowState, const CVector &shadowPoint, const CVector &lightingPoint,
                      const CVector &normal, const CLumelLightingContext &context, bool doubleSided,
                      bool receiveShadows)
{
	CRGBAFloat sum(0.f, 0.f, 0.f, 0.f);
	for (const uint32 index : *context.LayerLights)
	{
		const CLightInfo &light = (*context.Lights)[index];
		CRGBAFloat ambient(0.f, 0.f, 0.f, 0.f), diffuse(0.f, 0.f, 0.f, 0.f);
		float gate = 0.f;
		bool decide = false;
		switch (light.Kind)
		{
		case KindAmbient:
			ambient = scaled(light.AmbientColor, 1.f);
			decide = true;
			break;
		case KindPoint:
		{
			CVector t = light.Position - lightingPoint;
			const float e = distanceAttenuation(light, t.norm()) * light.Multiplier;
			t.normalize();
			// On a double-sided face a light behind the surface is mirrored to the front, so the
			// back is lit like the front; on other faces the `max` below gives 0.
			if (doubleSided && t * normal < 0.f)
				t = -t;
			const float k = std::max(normal * t, 0.f);
			ambient = scaled(light.AmbientColor, e);
			diffuse = scaled(light.DiffuseColor, e * k);
			gate = e * k;
			decide = true;
			break;
		}
		case KindDirectional:
		{
			CVector t = -light.Direction;
			t.normalize();
			if (doubleSided && t * normal < 0.f)
				t = -t;
			const float k = std::max(normal * t, 0.f);
			ambient = scaled(light.AmbientColor, light.Multiplier);
			diffuse = scaled(light.DiffuseColor, k);
			gate = k;
			decide = true;
			break;
		}
		case KindSpot:
		{
			CVector t = light.Position - lightingPoint;
			const float a = distanceAttenuation(light, t.norm());
			t.normalize();
			// Rounding can take the cosine just past 1, where the angle is not a number.
			const float angle = std::acos(std::clamp((-light.Direction) * t, -1.f, 1.f));
			// The last branch is reached just for angles past the hotspot and within the falloff,
			// so its divisor is positive. Hotspot 0.4, falloff 0.6 and angle 0.5 give half of `a`.
			float w;
			if (angle > light.FalloffAngle)
				w = 0.f;
			else if (angle <= light.HotspotAngle)
				w = a;
			else
				w = a * (1.f - (angle - light.HotspotAngle) / (light.FalloffAngle - light.HotspotAngle));
			w *= light.Multiplier;
			// The cone test above needs the true direction to the light, so the flip has to come
			// after it.
			if (doubleSided && t * normal < 0.f)
				t = -t;
			const float k = std::max(normal * t, 0.f);
			const float g = w * k;
			ambient = scaled(light.AmbientColor, w);
			diffuse = scaled(light.DiffuseColor, g);
			gate = g;
			if (light.ProjectorBitmap.getHeight(0) != 0 && g > 0.f)
			{
				const CVector axisI = light.ProjectorMatrix.getAxisI();
				const CVector axisJ = light.ProjectorMatrix.getAxisJ();
				const CVector axisK = light.ProjectorMatrix.getAxisK();
				const CVector p0 = light.Position + axisK;
				CPlane plane;
				plane.make(axisK, p0);
				const CVector h = plane.intersectSegment(light.Position, lightingPoint);
				// On a plane one unit from the light the cone's edge lies tan(falloff) from the
				// axis, so the cotangent scales offsets to -1..1, and the lines below map them to
				// 0..1: the axis gives 0.5, the cone's edge 0 or 1.
				const float ct = 1.f / std::tan(light.FalloffAngle);
				const float x = std::clamp((ct * ((p0 - h) * axisI) + 1.f) * 0.5f, 0.f, 1.f);
				const float y = std::clamp((ct * ((h - p0) * axisJ) + 1.f) * 0.5f, 0.f, 1.f);
				const CRGBAFloat tint = light.ProjectorBitmap.getColor(x, y);
				diffuse.R *= tint.R / 255.f;
				diffuse.G *= tint.G / 255.f;
				diffuse.B *= tint.B / 255.f;
				diffuse.A *= tint.A / 255.f;
			}
			decide = true;
			break;
		}
		default: break;
		}
		if (!decide)
			continue;

		CRGBAFloat factor(1.f, 1.f, 1.f, 1.f);
		// The gate carries the diffuse strength, so a lumel that faces away or lies out of range
		// skips the shadow test and its shadow state is left as it was.
		if (light.Kind != KindAmbient && gate <= 0.f)
			factor = CRGBAFloat(0.f, 0.f, 0.f, 0.f);
		else if (receiveShadows && light.CastShadows && context.Shadow && context.World)
			context.World->testShadow(factor, shadowPoint, index, shadowState, context.SoftShadow);

		sum.R = std::min(sum.R + factor.R * diffuse.R + ambient.R, MaxLight);
		sum.G = std::min(sum.G + factor.G * diffuse.G + ambient.G, MaxLight);
		sum.B = std::min(sum.B + factor.B * diffuse.B + ambient.B, MaxLight);
		sum.A = std::min(sum.A + factor.A * diffuse.A + ambient.A, MaxLight);
	}
	return sum;
}

void computeLumels(CLumelPlane &plane, const CLumelLightingContext &context, uint32 layer)
{
	// Resets the states left by an earlier run, so that a plane can be shaded again; empty lumels
	// stay empty.
	for (uint8 &m : plane.Mask)
		if (m != 0)
			m = CLumelPlane::MaskCovered;
	for (const CBuildFace *face : plane.Faces)
	{
		const CFaceMaterial material = faceMaterial(*face, context);
		const CFaceInterpolator f(*face, context);
		const double us[3] = {f.u(0), f.u(1), f.u(2)}, vs[3] = {f.v(0), f.v(1), f.v(2)};
		const CTexBox box = texBox(f);
		for (sint32 i = box.RowMin; i <= box.RowMax; ++i)
			for (sint32 j = box.ColumnMin; j <= box.ColumnMax; ++j)
			{
				const sint64 l = lumelAt(plane, i, j);
				if (l < 0 || plane.Mask[std::size_t(l)] != CLumelPlane::MaskCovered)
					continue;
				const double cu = j + 0.5, cv = i + 0.5;
				if (!insideTriangle(us, vs, cu, cv))
					continue;
				const CVector p = f.position(cu, cv);
				const CRGBAFloat light = shadeLumel(plane.ShadowState[std::size_t(l)], p, p, f.normal(cu, cv), context,
				                                    material.DoubleSided, context.Base->ReceiveShadows);
				plane.color(layer, std::size_t(l)) = lumelColor(material.Diffuse, f.color(cu, cv), light);
				plane.Mask[std::size_t(l)] = CLumelPlane::MaskInterior;
			}
	}
}

// For each square of four lumel centres that a face's outline touches, adds the face's
// extrapolated light to the covered lumels there. Where a face continues in another plane, lumels
// held by both planes are copied or sampled on both sides, which keeps the seam between them
// consistent. `computeLumels` must have run on each of the planes first, since copied lumels come
// from a neighbour's interior.
void computeBorderLumels(std::vector<CLumelPlane *> &planes, const CLumelLightingContext &context, uint32 layer)
{
	const CGroupEdges edges(planes);
	std::vector<std::pair<uint32, uint32>> sharing;
	for (uint32 p = 0; p < planes.size(); ++p)
	{
		CLumelPlane &plane = *planes[p];
		for (uint32 fi = 0; fi < plane.Faces.size(); ++fi)
		{
			const CBuildFace &face = *plane.Faces[fi];
			// A face joined to its own piece on all three edges has no free edge to extrapolate across.
			edges.sharing(face, sharing);
			uint32 ownNeighbours = 0;
			std::vector<std::pair<uint32, uint32>> others;
			for (const auto &[q, g] : sharing)
			{
				if (!facesShareEdge(face, *planes[q]->Faces[g], true, true))
					continue;
				if (q == p && g != fi)
					++ownNeighbours;
				else if (q != p)
					others.push_back({q, g});
			}
			if (ownNeighbours >= 3)
				continue;

			const CFaceMaterial material = faceMaterial(face, context);
			const CFaceInterpolator f(face, context);
			const CTexBox box = texBox(f);
			// The upper bounds are excluded because each step also uses row i + 1 and column j +
			// 1.
			for (sint32 i = box.RowMin; i < box.RowMax; ++i)
				for (sint32 j = box.ColumnMin; j < box.ColumnMax; ++j)
				{
					const sint64 rows[4] = {i, i + 1, i, i + 1}, columns[4] = {j, j, j + 1, j + 1};
					bool considered = false;
					for (int k = 0; k < 4 && !considered; ++k)
					{
						const sint64 l = lumelAt(plane, rows[k], columns[k]);
						considered = l >= 0 && plane.Mask[std::size_t(l)] == CLumelPlane::MaskCovered;
					}
					if (!considered)
						continue;

					const double su[4] = {j + 0.5, j + 1.5, j + 1.5, j + 0.5};
					const double sv[4] = {i + 0.5, i + 0.5, i + 1.5, i + 1.5};
					bool touches = false;
					for (int s = 0; s < 4 && !touches; ++s)
						for (int e = 0; e < 3 && !touches; ++e)
							touches = segmentsCross(su[s], sv[s], su[(s + 1) % 4], sv[(s + 1) % 4], f.u(e), f.v(e),
							                        f.u((e + 1) % 3), f.v((e + 1) % 3));
					// A small triangle can lie within the square without crossing its sides, so a
					// corner close to the centre of lumel (i, j) counts as touching too.
					for (int c = 0; c < 3 && !touches; ++c)
						touches = std::fabs(f.u(c) - (j + 0.5)) < 1.0 && std::fabs(f.v(c) - (i + 0.5)) < 1.0;
					if (!touches)
						continue;

					for (const auto &[q, g] : others)
					{
						CLumelPlane &neighbour = *planes[q];
						(void)g;
						for (int k = 0; k < 4; ++k)
						{
							const sint64 l = lumelAt(plane, rows[k], columns[k]);
							const sint64 nl = lumelAt(neighbour, rows[k], columns[k]);
							if (l < 0 || nl < 0 || plane.Mask[std::size_t(l)] != CLumelPlane::MaskCovered)
								continue;
							const uint8 theirs = neighbour.Mask[std::size_t(nl)];
							// An interior lumel of the neighbour was shaded inside a face, so its
							// colour replaces whatever was gathered here, and the copied state
							// takes this lumel out of further sampling.
							if (theirs == CLumelPlane::MaskInterior)
							{
								plane.color(layer, std::size_t(l)) = neighbour.color(layer, std::size_t(nl));
								plane.ShadowState[std::size_t(l)] = neighbour.ShadowState[std::size_t(nl)];
								plane.Mask[std::size_t(l)] = CLumelPlane::MaskCopied;
							}
							else if (theirs == CLumelPlane::MaskCovered)
								addSample(neighbour.color(layer, std::size_t(nl)),
								          lightFromFace(f, material, rows[k], columns[k],
								                        neighbour.ShadowState[std::size_t(nl)], context));
						}
					}
					// A lumel is a corner of up to four squares, so one face can add several
					// samples to it; the face's weight in the average grows with the number of
					// squares its outline touches.
					for (int k = 0; k < 4; ++k)
					{
						const sint64 l = lumelAt(plane, rows[k], columns[k]);
						if (l >= 0 && plane.Mask[std::size_t(l)] == CLumelPlane::MaskCovered)
							addSample(plane.color(layer, std::size_t(l)),
							          lightFromFace(f, material, rows[k], columns[k], plane.ShadowState[std::size_t(l)],
							                        context));
					}
				}
		}
	}
	for (CLumelPlane *plane : planes)
		for (std::size_t l = 0; l < plane->lumelCount(); ++l)
		{
			if (plane->Mask[l] != CLumelPlane::MaskCovered)
				continue;
			CRGBAFloat &c = plane->color(layer, l);
			// Alpha has held the sample count until now. A lumel without samples keeps its colour
			// and is marked as border just the same, so no covered lumel remains after this loop.
			const sint32 samples = sint32(c.A);
			if (samples != 0)
			{
				c.R /= float(samples);
				c.G /= float(samples);
				c.B /= float(samples);
			}
			c.A = 1.f;
			plane->Mask[l] = CLumelPlane::MaskBorder;
		}
}

// Enlarging lets each target read one source lumel; shrinking pushes each source into its target
// and averages. Factor 0.5 on width 4 sends columns 0 and 1 to column 0, and 2 and 3 to column 1.
// A negative factor counts as 0 and leaves an empty plane.
void CLumelPlane::stretch(double factor)
{
	factor = std::max(factor, 0.0);
	const uint32 width = uint32(double(Width) * factor), height = uint32(double(Height) * factor);
	const std::size_t newCount = std::size_t(width) * height;
	std::vector<uint8> mask(newCount, 0), shadow(newCount, 0);
	std::vector<CRGBAFloat> colors(newCount * LayerCount, CRGBAFloat(0.f, 0.f, 0.f, 0.f));
	const auto take = [&](std::size_t to, std::size_t from)
	{
		if (Mask[from] != 0)
			mask[to] = MaskCovered;
		shadow[to] = ShadowState[from];
		for (uint32 k = 0; k < LayerCount; ++k)
			addSample(colors[k * newCount + to], Colors[k * lumelCount() + from]);
	};
	if (factor > 1.0)
	{
		const double step = 1.0 / factor;
		for (uint32 i = 0; i < height; ++i)
			for (uint32 j = 0; j < width; ++j)
				take(std::size_t(i) * width + j, index(uint32(std::floor(i * step)), uint32(std::floor(j * step))));
	}
	else if (newCount != 0)
		for (uint32 i = 0; i < Height; ++i)
			for (uint32 j = 0; j < Width; ++j)
			{
				// The new size is truncated, so the last source can fall past its end: width 5 at
				// factor 0.5 gives 2, and column 4 maps to 2, which is pulled back to 1.
				const uint32 ti = std::min(uint32(std::floor(i * factor)), height - 1);
				const uint32 tj = std::min(uint32(std::floor(j * factor)), width - 1);
				take(std::size_t(ti) * width + tj, index(i, j));
			}
	for (CRGBAFloat &c : colors)
		if (c.A > 1.f)
		{
			c.R /= c.A;
			c.G /= c.A;
			c.B /= c.A;
			c.A = 1.f;
		}
	Width = width;
	Height = height;
	Mask = std::move(mask);
	ShadowState = std::move(shadow);
	Colors = std::move(colors);
	X = sint32(double(X) * factor);
	Y = sint32(double(Y) * factor);
}

void CLumelPlane::markShadowEdges()
{
	// The marks go to a separate vector because each lumel is compared with its neighbours'
	// original states. They then replace `ShadowState`, which holds 0 or 1 from here on; `stretch`
	// carries them to the finer grid and `keepMarkedLumels` reads them there.
	std::vector<uint8> marks(lumelCount(), 0);
	for (uint32 i = 0; i < Height; ++i)
		for (uint32 j = 0; j < Width; ++j)
		{
			const uint8 s = ShadowState[index(i, j)];
			bool edge = s == 255;
			edge = edge || (j > 0 && ShadowState[index(i, j - 1)] != s);
			edge = edge || (j + 1 < Width && ShadowState[index(i, j + 1)] != s);
			edge = edge || (i > 0 && ShadowState[index(i - 1, j)] != s);
			edge = edge || (i + 1 < Height && ShadowState[index(i + 1, j)] != s);
			marks[index(i, j)] = edge ? 1 : 0;
		}
	ShadowState = std::move(marks);
}

// Empties the unmarked lumels, so the next shading passes skip them and they keep their stretched
// colours.
void CLumelPlane::keepMarkedLumels()
{
	for (std::size_t l = 0; l < lumelCount(); ++l)
		if (ShadowState[l] == 0)
			Mask[l] = MaskEmpty;
}

void stretchPlaneAndFaces(CLumelPlane &plane, double factor, bool rasterize)
{
	plane.stretch(factor);
	// The faces are held by pointer, so this scales the faces themselves; a stretch by n has to be
	// followed by one by 1/n to bring the coordinates back.
	for (CBuildFace *face : plane.Faces)
		for (CBuildCorner &corner : face->Corners)
		{
			corner.TexCoords[LightmapSet].U = float(corner.TexCoords[LightmapSet].U * factor);
			corner.TexCoords[LightmapSet].V = float(corner.TexCoords[LightmapSet].V * factor);
		}
	if (rasterize)
	{
		// After enlarging, the mask is made of blocks of repeated coarse lumels; rasterizing the
		// scaled faces anew gives the outline at the finer resolution.
		std::fill(plane.Mask.begin(), plane.Mask.end(), uint8(0));
		for (const CBuildFace *face : plane.Faces)
			plane.rasterizeFace(*face);
	}
}

void lightSmoothingGroup(std::vector<CLumelPlane *> &pieces, const CLumelLightingContext &context, uint32 layer,
                         sint32 overSampling)
{
	std::vector<std::unique_ptr<CLumelPlane>> owned;
	std::vector<CLumelPlane *> work;
	for (CLumelPlane *piece : pieces)
	{
		owned.push_back(std::make_unique<CLumelPlane>());
		owned.back()->initFrom(*piece);
		work.push_back(owned.back().get());
	}
	for (CLumelPlane *w : work)
		computeLumels(*w, context, 0);
	computeBorderLumels(work, context, 0);

	if (overSampling > 1)
	{
		const double n = double(overSampling);
		for (CLumelPlane *w : work)
		{
			// The marks need the first pass's shadow states at the coarse size, so they are taken
			// before the stretch. They are applied last because rasterizing rebuilds the mask and
			// would undo them.
			w->markShadowEdges();
			stretchPlaneAndFaces(*w, n, true);
			w->keepMarkedLumels();
		}
		// The border pass compares lumel positions between planes, so it needs them at one scale;
		// that is why the stretching has its own loop before any shading.
		for (CLumelPlane *w : work)
			computeLumels(*w, context, 0);
		computeBorderLumels(work, context, 0);
		// With n = 4, 16 fine lumels average back into one. An unmarked lumel averages 16 copies
		// of its own first-pass colour and so keeps it.
		for (CLumelPlane *w : work)
			stretchPlaneAndFaces(*w, 1.0 / n, false);
	}
	for (std::size_t i = 0; i < work.size(); ++i)
		work[i]->copyLayerTo(*pieces[i], layer);
}
