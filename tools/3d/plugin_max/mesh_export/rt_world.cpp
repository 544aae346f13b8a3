/*
 * Works out how much of a light reaches a point, by following the ray between them through the
 * scene's shadow casters. Either build or buildFromCasters runs first, once: it collects caster
 * meshes and moves them to world space, then fillAccelerators caches plane and edge data per face
 * and files the faces within a light's range in that light's accelerator. testShadow takes an
 * index into the same light list, walks the faces the accelerator selects, and multiplies
 * transparency factors or clips a light disc. Filed faces are held by pointer, so meshes and
 * cached data must not move afterwards.
 */
#include "rt_world.h"

#include "mesh_build_world.h"
#include "rt_light_accel.h"
#include "rt_soft_shadow_disc.h"
#include "scene_exporter.h"

#include "kiv/3d/material/material.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/triangle.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"

#include <algorithm>
#include <cmath>

using namespace KV3D;
using namespace KVMISC;

namespace
{

constexpr uint32 GridSize = 64;
// Point lights see their casters through cube faces of finer cells than directional lights: a point light sits
// among its casters, so each cell of a coarse face would hold every triangle along a wide cone of sight.
constexpr uint32 PointGridSize = 256;
// The disc is an octagon. testShadow divides the visible area by the area of the same octagon, so
// its being smaller than a true circle does not darken the result.
constexpr uint32 SoftShadowDiscSides = 8;

// Reads the build's current vertices, so the corners are in world space only once
// transformMeshBuildToWorld has run on that build.
void cornersOf(const CRTFaceRef &ref, CVector out[3])
{
	for (int c = 0; c < 3; ++c)
		out[c] = ref.MeshBuild->Vertices[ref.Face->Corners[c].VertexIndex];
}

/// The triangle's own segment test on its stored plane and edges, step for step, so that the answers agree.
inline bool crossesTriangle(const CRTFaceGeometry &g, const CVector &p0, const CVector &p1, CVector &hit)
{
	constexpr float Epsilon = 0.0001f;
	const CVector n = g.Plane.getNormal();
	const float r = n * (p1 - p0);
	if (r == 0.f)
		return false;
	// t runs backwards: 0 is p1 and 1 is p0. With the plane at z = 0, p0 at z = 10 and p1 at z =
	// -5, t is -5 / -15 = 1/3, and the hit height is 10/3 - 10/3 = 0.
	const float t = (n * p1 + g.Plane.d) / r;
	if (t < -Epsilon || t > 1.f + Epsilon)
		return false;
	hit = p0 * t + p1 * (1.f - t);
	const float e01 = (hit - g.V0) * g.Edge01;
	const float e20 = (hit - g.V2) * g.Edge20;
	const float e12 = (hit - g.V1) * g.Edge12;
	// All three edge products must agree in sign, but either sign will do, so a face blocks light
	// whichever way it is turned. The epsilon keeps hits lying on an edge.
	return (e01 < Epsilon && e20 < Epsilon && e12 < Epsilon) || (e01 > -Epsilon && e20 > -Epsilon && e12 > -Epsilon);
}

CAxisBox pointBox(const CVector &center, float halfSize)
{
	return CAxisBox(center, CVector(halfSize, halfSize, halfSize));
}

} // namespace

// ip is used only on the way through build; a world filled by buildFromCasters does not touch it.
CRTWorld::CRTWorld(bool errorsInMessageBox, bool viewMode, bool, Interface *ip, std::string errorCaption,
                   const ExportOptions *)
    : _Interface(ip), _ViewMode(viewMode), _ErrorsInMessageBox(errorsInMessageBox),
      _ErrorCaption(std::move(errorCaption))
{
}

// The world owns all three lists. Ambient lights have a null accelerator, which delete accepts.
CRTWorld::~CRTWorld()
{
	for (IRTLightAccel *accel : _Accels)
		delete accel;
	for (CMeshBuildData *build : _MeshBuilds)
		delete build;
	for (CMeshBaseBuildData *base : _BaseBuilds)
		delete base;
}

// Compares the sphere centre's distance to the axis with the sum of both radii. The cylinder has
// no ends, so spheres behind p pass too. d may have any length except zero, because the projection
// divides by d * d.
bool CRTWorld::intersectSphereCylinder(const CVector &c, float r, const CVector &p, const CVector &d, float radius)
{
	const float t = ((c - p) * d) / (d * d);
	const CVector q = p + d * t;
	return radius + r >= (c - q).norm();
}

// Tries the corners first, then works in the triangle's plane: the centre is projected onto it and
// compared with three planes that stand upright on the edges.
bool CRTWorld::intersectTriangleSphere(const CVector &v0, const CVector &v1, const CVector &v2, const CVector &c,
                                       float radius)
{
	if ((v0 - c).norm() < radius || (v1 - c).norm() < radius || (v2 - c).norm() < radius)
		return true;
	CPlane plane;
	plane.makeFromPoints(v0, v1, v2);
	plane.normalize();
	const float d = plane * c;
	const CVector projected = c - plane.getNormal() * d;
	// The radius of the circle where the sphere cuts the triangle's plane.
	const float w = std::sqrt(std::max(0.f, radius * radius - d * d));

	const CVector corners[3] = {v0, v1, v2};
	float k[3];
	for (int e = 0; e < 3; ++e)
	{
		// The third point lies off the triangle along its normal, which makes this plane
		// perpendicular to the triangle. k[e] is then the signed distance from the projected
		// centre to the line through edge e.
		CPlane edge;
		edge.makeFromPoints(corners[e], corners[(e + 1) % 3], corners[e] + plane.getNormal());
		edge.normalize();
		k[e] = edge * projected;
	}
	if ((k[0] <= 0 && k[1] <= 0 && k[2] <= 0) || (k[0] >= 0 && k[1] >= 0 && k[2] >= 0))
		return true;
	// The centre projects outside the triangle here, so the cut circle has to reach across an edge
	// line. The whole line counts, not just the edge, so a triangle slightly out of reach near a
	// corner may be kept; the later segment test decides.
	return w > std::fabs(k[0]) || w > std::fabs(k[1]) || w > std::fabs(k[2]);
}

// Coarse test that spares a whole mesh from being kept. It runs while the vertices are still in
// object space, so it applies the node matrix and _Offset itself; _Offset must be set beforehand.
bool CRTWorld::isMeshInLightRange(const CLightInfo &light, const CMeshBuildData &mesh,
                                  const CMeshBaseBuildData &base) const
{
	if (light.Kind == KindAmbient || mesh.Vertices.empty())
		return false;
	CMatrix toWorld = makeNodeMatrix(mesh, base);
	toWorld.addTranslation(_Offset);
	// Starts as a box of no size on the first vertex, so that the world origin is not drawn into
	// the bounds.
	CAxisBox box(toWorld.transformPoint(mesh.Vertices.front()), CVector(0.f, 0.f, 0.f));
	for (const CVector &v : mesh.Vertices)
		box.extend(toWorld.transformPoint(v));
	if (light.Kind == KindDirectional)
		return intersectSphereCylinder(box.Center, box.HalfSize.norm(), light.Position, light.Direction,
		                               light.DirectionalRadius);
	return box.intersect(pointBox(light.Position, light.AttenuationEnd));
}

// Builds the node's mesh and keeps it if it casts shadows, is not excluded and is in range of at
// least one light. With an empty light list nothing is kept.
void CRTWorld::addNode(INode *node, TimeValue time, const TLightList &lights, const std::set<INode *> &excludedNodes)
{
	if (isTpoNode(node, time) || !CSceneExporter::canExportAsMesh(node, time, true))
		return;
	CSceneExporter exporter(_ErrorsInMessageBox, _ViewMode, true, _Interface, _ErrorCaption, nullptr);
	CMeshBaseBuildData *base = nullptr;
	CMeshBuildData *mesh = exporter.makeNodeMeshBuild(node, time, base, CMatrix());
	bool caster = base->CastShadows && !excludedNodes.contains(node);
	if (caster)
		caster = std::any_of(lights.begin(), lights.end(),
		                     [&](const CLightInfo &light) { return isMeshInLightRange(light, *mesh, *base); });
	if (caster)
	{
		// Both lists grow together: entry i of one belongs to entry i of the other, and the world
		// now owns the pair.
		_MeshBuilds.push_back(mesh);
		_BaseBuilds.push_back(base);
	}
	else
	{
		delete mesh;
		delete base;
	}
}

void CRTWorld::build(const TLightList &lights, const CVector &offset, bool excludeNonSelected,
                     const std::set<INode *> &excludedNodes, const std::set<INode *> &forcedNodes)
{
	// Must come before the addNode calls, whose range test reads _Offset.
	_Offset = offset;
	const TimeValue time = _Interface->GetTime();
	std::vector<INode *> candidates;
	if (excludeNonSelected)
	{
		// Forced nodes are skipped here because they are all appended below; a node that is both
		// selected and forced would otherwise cast twice.
		for (int i = 0; i < _Interface->GetSelNodeCount(); ++i)
			if (INode *node = _Interface->GetSelNode(i); !forcedNodes.contains(node))
				candidates.push_back(node);
		candidates.insert(candidates.end(), forcedNodes.begin(), forcedNodes.end());
	}
	else
	{
		std::vector<INode *> stack{_Interface->GetRootNode()};
		while (!stack.empty())
		{
			INode *node = stack.back();
			stack.pop_back();
			candidates.push_back(node);
			// Children are pushed last to first, so they are popped in their own order and a
			// parent comes before its children.
			for (int i = node->NumberOfChildren() - 1; i >= 0; --i)
				stack.push_back(node->GetChildNode(i));
		}
	}
	for (INode *node : candidates)
		addNode(node, time, lights, excludedNodes);
	// Waits until the candidates are gathered, because the range test in addNode expects
	// object-space vertices.
	for (std::size_t i = 0; i < _MeshBuilds.size(); ++i)
		transformMeshBuildToWorld(*_MeshBuilds[i], *_BaseBuilds[i], _Offset);
	fillAccelerators(lights);
}

// Both lists must have the same order and length, as base i supplies the transform of mesh i. No
// whole mesh is dropped by range here; fillAccelerators still filters triangle by triangle.
void CRTWorld::buildFromCasters(const TLightList &lights, const CVector &offset,
                                std::vector<CMeshBuildData *> meshBuilds, std::vector<CMeshBaseBuildData *> baseBuilds)
{
	_Offset = offset;
	_MeshBuilds = std::move(meshBuilds);
	_BaseBuilds = std::move(baseBuilds);
	for (std::size_t i = 0; i < _MeshBuilds.size(); ++i)
		transformMeshBuildToWorld(*_MeshBuilds[i], *_BaseBuilds[i], _Offset);
	fillAccelerators(lights);
}

void CRTWorld::fillAccelerators(const TLightList &lights)
{
	std::size_t faceCount = 0;
	for (const CMeshBuildData *mesh : _MeshBuilds)
		faceCount += mesh->Faces.size();
	_FaceGeometry.clear();
	// Room for every face is reserved up front, and the list is complete before the light loops
	// store pointers into it. Growing it later would leave those pointers dangling.
	_FaceGeometry.reserve(faceCount);
	for (const CMeshBuildData *mesh : _MeshBuilds)
		for (const CBuildFace &face : mesh->Faces)
		{
			CRTFaceGeometry g;
			g.V0 = mesh->Vertices[face.Corners[0].VertexIndex];
			g.V1 = mesh->Vertices[face.Corners[1].VertexIndex];
			g.V2 = mesh->Vertices[face.Corners[2].VertexIndex];
			g.Plane.makeFromPoints(g.V0, g.V1, g.V2);
			const CVector n = g.Plane.getNormal();
			g.Edge01 = (g.V1 - g.V0) ^ n;
			g.Edge20 = (g.V0 - g.V2) ^ n;
			g.Edge12 = (g.V2 - g.V1) ^ n;
			_FaceGeometry.push_back(g);
		}

	// Both lists run parallel to lights, so testShadow can use the caller's light index directly.
	_Lights.assign(lights.size(), CRTLight());
	_Accels.assign(lights.size(), nullptr);
	for (std::size_t l = 0; l < lights.size(); ++l)
	{
		const CLightInfo &info = lights[l];
		CRTLight &light = _Lights[l];
		light.Position = info.Position;
		light.Direction = info.Direction;
		light.SoftShadowRadius = info.SoftShadowRadius;
		light.SoftShadowConeLength = info.SoftShadowConeLength;
		light.DirectionalRadius = info.DirectionalRadius;
		light.AttenuationEnd = info.AttenuationEnd;
		switch (info.Kind)
		{
		case KindDirectional:
		{
			light.Type = KindDirectional;
			auto *accel = new CRTLightAccelDir;
			_Accels[l] = accel;
			// A mesh of no extent still needs cells of some size: they are then 1 wide.
			const float cellSizeHalf = info.DirectionalRadius > 0.f ? info.DirectionalRadius / float(GridSize) : 0.5f;
			// The grid spans the cylinder's diameter: a radius of 320 gives a half size of 5, and
			// 64 cells of 10 cover 640.
			accel->init(GridSize, cellSizeHalf, info.Direction);
			const float d2 = info.Direction * info.Direction;
			std::size_t geometry = 0;
			for (std::size_t m = 0; m < _MeshBuilds.size(); ++m)
				for (const CBuildFace &face : _MeshBuilds[m]->Faces)
				{
					// geometry advances for every face, including those rejected below, which
					// keeps it in step with the caster-then-face order of _FaceGeometry.
					const CRTFaceRef ref{&face, _MeshBuilds[m], _BaseBuilds[m], &_FaceGeometry[geometry++]};
					CVector corners[3];
					cornersOf(ref, corners);
					const CVector c = (corners[0] + corners[1] + corners[2]) / 3.f;
					const float r =
					    std::max({(corners[0] - c).norm(), (corners[1] - c).norm(), (corners[2] - c).norm()});
					if (!intersectSphereCylinder(c, r, info.Position, info.Direction, info.DirectionalRadius))
						continue;
					// Position along Direction of the centre of the triangle's bounding sphere.
					// With a unit Direction it is a world distance, like r, and the lowest depth -
					// r becomes the plane where testShadow starts its rays.
					const float depth = ((c - info.Position) * info.Direction) / d2;
					accel->_ZMin = std::min(accel->_ZMin, depth - r);
					accel->_ZMax = std::max(accel->_ZMax, depth + r);
					accel->insert(corners, ref);
				}
			break;
		}
		case KindPoint:
		case KindSpot:
		{
			// Spots are treated as point lights; their cone plays no part in the shadow test.
			light.Type = KindPoint;
			auto *accel = new CRTLightAccelPoint;
			_Accels[l] = accel;
			accel->init(PointGridSize);
			const CVector origin(0.f, 0.f, 0.f);
			std::size_t geometry = 0;
			for (std::size_t m = 0; m < _MeshBuilds.size(); ++m)
				for (const CBuildFace &face : _MeshBuilds[m]->Faces)
				{
					const CRTFaceRef ref{&face, _MeshBuilds[m], _BaseBuilds[m], &_FaceGeometry[geometry++]};
					CVector corners[3];
					cornersOf(ref, corners);
					// The faces are filed relative to the light, which is why the range test uses
					// the origin and testShadow subtracts the light position from its query.
					for (CVector &corner : corners)
						corner -= info.Position;
					if (intersectTriangleSphere(corners[0], corners[1], corners[2], origin, info.AttenuationEnd))
						accel->insert(corners, ref);
				}
			break;
		}
		default: light.Type = KindAmbient; break;
		}
	}
}

// Applies one face to the running result: a miss leaves it alone, an opaque hit makes it zero, and
// a translucent hit scales it down, so successive faces multiply.
void CRTWorld::testFace(CRGBAFloat &result, const CRTFaceRef &ref, const CVector &start, const CVector &end,
                        uint8 &hitCounter)
{
	CVector corners[3];
	CVector hit;
	if (const CRTFaceGeometry *g = ref.Geometry)
	{
		if (!crossesTriangle(*g, start, end, hit))
			return;
		corners[0] = g->V0;
		corners[1] = g->V1;
		corners[2] = g->V2;
	}
	else
	{
		cornersOf(ref, corners);
		CPlane plane;
		plane.makeFromPoints(corners[0], corners[1], corners[2]);
		if (!CTriangle(corners[0], corners[1], corners[2]).intersectSegment(start, end, hit, plane))
			return;
	}
	const CTriangle triangle(corners[0], corners[1], corners[2]);

	const auto &materials = ref.BaseBuild->Materials;
	const sint32 id = ref.Face->MaterialId;
	if (id < 0 || std::size_t(id) >= materials.size())
	{
		// A face without a material is opaque.
		hitCounter = hitCounter == 255 ? 255 : uint8(hitCounter + 1);
		result = CRGBAFloat(0.f, 0.f, 0.f, 0.f);
		return;
	}
	const CMaterial &material = materials[std::size_t(id)];
	if ((material.getFlags() & (IDRV_MAT_BLENDING | IDRV_MAT_ALPHA_TESTING)) == 0)
	{
		hitCounter = hitCounter == 255 ? 255 : uint8(hitCounter + 1);
		result = CRGBAFloat(0.f, 0.f, 0.f, 0.f);
		return;
	}

	const CRGBA diffuse = material.getDiffuse();
	// Alpha 0 stands for no texture: h below becomes 0 and l becomes 1, so the diffuse alpha is
	// applied just once, in the else branch. A diffuse alpha of 102 lets 0.6 through.
	CRGBAFloat tex(1.f, 1.f, 1.f, 0.f);
	if (ITexture *texture = material.getStageTexture(0))
	{
		const CBuildCorner *c = ref.Face->Corners;
		CVector gradU, gradV;
		triangle.computeGradient(c[0].TexCoords[0].U, c[1].TexCoords[0].U, c[2].TexCoords[0].U, gradU);
		triangle.computeGradient(c[0].TexCoords[0].V, c[1].TexCoords[0].V, c[2].TexCoords[0].V, gradV);
		float u = std::fmod((hit - corners[0]) * gradU + c[0].TexCoords[0].U, 1.f);
		float v = std::fmod((hit - corners[0]) * gradV + c[0].TexCoords[0].V, 1.f);
		// fmod keeps the sign of its argument, so -1.25 gives -0.25 and is wrapped to 0.75.
		if (u < 0.f)
			u += 1.f;
		if (v < 0.f)
			v += 1.f;
		if (texture->getWidth(0) == 0 && !texture->isPictureReady())
			texture->ensurePicture();
		const CRGBAFloat sample = texture->getColor(u, v);
		tex = CRGBAFloat(sample.R / 255.f, sample.G / 255.f, sample.B / 255.f, sample.A / 255.f);
	}
	else
		result *= 1.f - float(diffuse.A) / 255.f;

	// h is the share the surface stops and l the share it lets through.
	const float h = tex.A * float(diffuse.A) / 255.f;
	const float l = 1.f - h;
	if (material.getStainedGlassWindow())
	{
		const float cr = float(diffuse.R) * tex.R / 255.f;
		const float cg = float(diffuse.G) * tex.G / 255.f;
		const float cb = float(diffuse.B) * tex.B / 255.f;
		// The factor is l * (l + h * cr). For h = 0.5 a full red tint passes 0.5 of the red and a
		// tint without red passes 0.25; at h = 1 nothing passes.
		result.R = l * (l * result.R + h * cr * result.R);
		result.G = l * (l * result.G + h * cg * result.G);
		result.B = l * (l * result.B + h * cb * result.B);
		result.A = l * (l * result.A + h * h * result.A);
	}
	else
		result *= l;
	hitCounter = 255;
}

// Starts from full light and lowers it. hitCounter is not reset here, so the caller sets its
// starting value.
void CRTWorld::testShadow(CRGBAFloat &result, const CVector &pos, uint32 lightIndex, uint8 &hitCounter, bool softShadow)
{
	result = CRGBAFloat(1.f, 1.f, 1.f, 1.f);
	const CRTLight &light = _Lights[lightIndex];
	IRTLightAccel *accel = _Accels[lightIndex];
	if (light.Type == KindAmbient || !accel)
		return;

	// The ray stops short of the lumel, so that the lumel's own face does not shadow it.
	CVector start, end, query;
	if (light.Type == KindDirectional)
	{
		// Measures from the lowest caster depth to pos. With a unit Direction, a lumel at depth
		// 100 and _ZMin of -20 give 120, so the ray starts before the first filed caster.
		const float depth = ((pos - light.Position) * light.Direction) / light.Direction.norm() -
		                    static_cast<CRTLightAccelDir *>(accel)->_ZMin;
		start = pos - light.Direction * depth;
		end = pos - light.Direction * (0.0005f * depth + 0.01f);
		query = end;
	}
	else
	{
		const CVector e = pos - light.Position;
		const float a = e.norm();
		// The gap grows with distance, as rounding errors do: a distance of 10 leaves 0.015 and
		// 1000 leaves 0.51.
		const float len = a - (0.0005f * a + 0.01f);
		start = light.Position;
		end = light.Position + e.normalized() * len;
		query = end - light.Position;
	}

	// Materials are not consulted on this path: every selected triangle cuts the disc as if
	// opaque, and hitCounter stays as it was.
	if (softShadow && light.Type == KindDirectional)
	{
		CRTSoftShadowDisc disc;
		disc.init(SoftShadowDiscSides, light.SoftShadowRadius, pos, start, light.SoftShadowConeLength);
		const float area0 = disc.getArea();
		accel->selectAround(end, light.SoftShadowRadius);
		for (; !accel->isEnd(); accel->next())
		{
			CVector corners[3];
			cornersOf(accel->get(), corners);
			disc.subtractTriangle(corners);
			if (disc.isCovered())
			{
				result = CRGBAFloat(0.f, 0.f, 0.f, 0.f);
				return;
			}
		}
		// Visible share of the disc, such as 30 / 40 = 0.75. A disc without area, as with a zero
		// radius, counts as lit and avoids a division by zero.
		const float f = area0 > 0.f ? disc.getArea() / area0 : 1.f;
		result = CRGBAFloat(f, f, f, 255.f);
		return;
	}

	for (accel->select(query); !accel->isEnd(); accel->next())
	{
		testFace(result, accel->get(), start, end, hitCounter);
		// Later faces can only multiply, so black is final. An opaque hit ends the walk, and one
		// call therefore adds at most one to hitCounter.
		if (result.R == 0.f && result.G == 0.f && result.B == 0.f)
			break;
	}
}
