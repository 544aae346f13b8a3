// Set-up, casters and the sun of the instance lighter; the point lights and the surface cells are in
// instance_lighter_lights.cpp.
#include "kiv/3d/light/instance_lighter.h"

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/landscape/visual_collision.h"
#include "kiv/3d/light/light_influence_manager.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/mesh/mesh_mrm.h"
#include "kiv/3d/mesh/mesh_mrm_geom.h"
#include "kiv/3d/mesh/mesh_multi_lod.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/path.h"
#include "kiv/misc/smart_ptr.h"

#include <algorithm>

#include <cmath>

namespace KV3D
{

namespace
{

/// The ray towards the sun is this long: a caster farther up does not shadow.
constexpr float SunRayLength = 1000.f;

// index must be below the vertex count; addBlockTriangles tests that before it calls.
CVector vertexPosition(const CVertexBuffer &vb, uint32 index)
{
	return *static_cast<const CVector *>(vb.getPositionPointer(index));
}

void appendTriangle(const CMatrix &m, const CVector &a, const CVector &b, const CVector &c, sint32 instanceId,
                    std::vector<CShadowTriangle> &out)
{
	// Plane is not set here; light computes it for the obstacles before rays are tested against
	// them.
	CShadowTriangle tri;
	tri.Triangle = CTriangle(m * a, m * b, m * c);
	tri.InstanceId = instanceId;
	out.push_back(tri);
}

void addBlockTriangles(const CRenderPrimitiveBlock &block, const CVertexBuffer &vb, const CMatrix &m, sint32 instanceId,
                       std::vector<CShadowTriangle> &out)
{
	const uint32 nVerts = vb.getNumVertices();
	// A triangle or quad with an index past the vertex buffer is left out whole.
	const auto valid = [nVerts](const uint32 *idx, uint32 n)
	{
		for (uint32 k = 0; k < n; ++k)
			if (idx[k] >= nVerts)
				return false;
		return true;
	};
	const uint32 *tri = block.getTriangleData();
	for (uint32 t = 0; t < block.getNumTriangles(); ++t, tri += 3)
		if (valid(tri, 3))
			appendTriangle(m, vertexPosition(vb, tri[0]), vertexPosition(vb, tri[1]), vertexPosition(vb, tri[2]),
			               instanceId, out);
	const uint32 *quad = block.getQuadData();
	for (uint32 q = 0; q < block.getNumQuads(); ++q, quad += 4)
		if (valid(quad, 4))
		{
			const CVector a = vertexPosition(vb, quad[0]), b = vertexPosition(vb, quad[1]);
			const CVector c = vertexPosition(vb, quad[2]), d = vertexPosition(vb, quad[3]);
			// The quad is cut along its a-c diagonal, and both halves keep its winding.
			appendTriangle(m, a, b, c, instanceId, out);
			appendTriangle(m, a, c, d, instanceId, out);
		}
}

void addMeshGeomTriangles(const CMeshGeom &geom, const CMatrix &m, sint32 instanceId, std::vector<CShadowTriangle> &out)
{
	for (uint32 block = 0; block < geom.getNbMatrixBlock(); ++block)
		for (uint32 pass = 0; pass < geom.getNbRenderPass(block); ++pass)
			addBlockTriangles(geom.getRenderPassPrimitiveBlock(block, pass), geom.getVertexBuffer(), m, instanceId,
			                  out);
}

/// Progressive meshes cast their shadows from their coarsest LOD, the first of the list.
void addMRMGeomTriangles(const CMeshMRMGeom &geom, const CMatrix &m, sint32 instanceId,
                         std::vector<CShadowTriangle> &out)
{
	if (geom.getNbLod() == 0)
		return;
	for (const CMRMRenderPass &pass : geom.getLod(0).RenderPasses)
		addBlockTriangles(pass.Primitives, geom.getVertexBuffer(), m, instanceId, out);
}

CMatrix localMatrix(const CInstance &inst)
{
	CMatrix m;
	m.setTranslation(inst.Position);
	m.setRotationQuat(inst.Rotation);
	m.scaleAxes(inst.Scale);
	return m;
}

/// The local sample points of a box centre m and quarter size q.
uint32 makeLocalSamples(uint32 overSampling, const CVector &m, const CVector &q, CVector out[])
{
	switch (overSampling)
	{
	case 2:
		out[0] = m + CVector(0, 0, q.z);
		out[1] = m - CVector(0, 0, q.z);
		return 2;
	case 4:
		// Four alternate corners of the inner box, so that few samples still differ on the three
		// axes.
		out[0] = m + CVector(-q.x, -q.y, -q.z);
		out[1] = m + CVector(q.x, -q.y, q.z);
		out[2] = m + CVector(-q.x, q.y, q.z);
		out[3] = m + CVector(q.x, q.y, -q.z);
		return 4;
	case 8:
	case 16:
		// The bits of k choose the signs on x, y and z: k = 5 gives +x, -y, +z.
		for (uint32 k = 0; k < 8; ++k)
			out[k] = m + CVector((k & 1) ? q.x : -q.x, (k & 2) ? q.y : -q.y, (k & 4) ? q.z : -q.z);
		if (overSampling == 16)
			for (uint32 k = 0; k < 8; ++k)
			{
				// Splits each sample in two along q. The outer assignment must come first, since
				// the next one overwrites out[k]. The corner m + q becomes m + 1.5q and m + 0.5q;
				// the box reaches to 2q, so both stay inside it.
				out[k + 8] = out[k] + q * 0.5f;
				out[k] = out[k] - q * 0.5f;
			}
		return overSampling;
	default: out[0] = m; return 1;
	}
}

} // namespace

CInstanceLighter::CInstanceLighter() : _StaticPointLightQuadGrid(std::make_unique<CQuadGrid<CStaticLightRecord *>>(16))
{
}

CInstanceLighter::~CInstanceLighter() = default;

void CInstanceLighter::progress(const char * /*message*/, float /*ratio*/) {}

// Plain, multi-LOD and progressive meshes cast shadows; other shapes add nothing. instanceId goes
// onto each triangle so that the sun pass can leave out an instance's own geometry.
void CInstanceLighter::addTriangles(const IShape &shape, const CMatrix &instanceMatrix,
                                    std::vector<CShadowTriangle> &triangles, sint32 instanceId)
{
	if (const auto *mesh = dynamic_cast<const CMesh *>(&shape))
		addMeshGeomTriangles(mesh->getGeometry(), instanceMatrix, instanceId, triangles);
	else if (const auto *multi = dynamic_cast<const CMeshMultiLod *>(&shape))
	{
		if (multi->getNumSlotMesh() == 0)
			return;
		// Slot 0 stands for the whole shape. A null pointer or another kind of geometry fails both
		// casts and adds nothing.
		const IMeshGeom *geom = multi->getSlotMesh(0);
		if (const auto *meshGeom = dynamic_cast<const CMeshGeom *>(geom))
			addMeshGeomTriangles(*meshGeom, instanceMatrix, instanceId, triangles);
		else if (const auto *mrmGeom = dynamic_cast<const CMeshMRMGeom *>(geom))
			addMRMGeomTriangles(*mrmGeom, instanceMatrix, instanceId, triangles);
	}
	else if (const auto *mrm = dynamic_cast<const CMeshMRM *>(&shape))
		addMRMGeomTriangles(mrm->getMRMGeom(), instanceMatrix, instanceId, triangles);
}

CMatrix CInstanceLighter::computeInstanceWorldMatrix(const std::vector<CInstance> &instances, uint32 i)
{
	const auto inRange = [&instances](sint64 index) { return index >= 0 && index < sint64(instances.size()); };
	// An instance whose parents lead back to it is a root, as a scene places it.
	const auto loops = [&](uint32 start)
	{
		// The step limit lets the search visit each instance once, so it also ends, with false,
		// when the parents run into a loop that does not contain start.
		sint64 at = instances[start].ParentIndex;
		for (size_t steps = 0; steps <= instances.size() && inRange(at); ++steps)
		{
			if (at == start)
				return true;
			at = instances[size_t(at)].ParentIndex;
		}
		return false;
	};
	// Placements are relative to the parent: walk up, then compose from the top down.
	std::vector<uint32> chain;
	// A parent index out of range, such as -1, ends the walk. If 0 has parent 1, 1 has parent 2
	// and 2 has parent 1, a walk from 0 collects 0 and 1 and stops there, because 1 leads back to
	// itself. The result is local(1) * local(0).
	for (sint64 cur = i; inRange(cur);)
	{
		chain.push_back(uint32(cur));
		if (loops(uint32(cur)))
			break;
		cur = instances[size_t(cur)].ParentIndex;
	}
	CMatrix world;
	for (auto it = chain.rbegin(); it != chain.rend(); ++it)
		world = world * localMatrix(instances[*it]);
	return world;
}

// Decides whether one instance is lit, finds its shape and places its centre and sample points in
// the world. The flags set here reach the output group, because light hands _Instances on to its
// build.
void CInstanceLighter::setupInstance(uint32 i, const CLightDesc &lightDesc, TShapeCache &cache)
{
	CInstance &inst = _Instances[i];
	CInstanceInfo &info = _InstanceInfos[i];
	if (inst.NoStaticLighting)
	{
		inst.StaticLit = false;
		return;
	}
	inst.StaticLit = true;

	IShape *shape = nullptr;
	std::string name = inst.ShapeName;
	// The caller's shapes come first and are found by the name as written, before an extension or
	// path is added.
	if (const auto user = lightDesc.UserShapeMap.find(name); user != lightDesc.UserShapeMap.end())
		shape = user->second;
	else
	{
		if (name.find('.') == std::string::npos)
			name += ".shape";
		// The path found becomes the cache key, so names that lead to the same file share one
		// shape. If the lookup finds nothing, the name itself is tried.
		if (const std::string found = CPath::lookup(name, false, false, true); !found.empty())
			name = found;
		if (const auto cached = cache.find(name); cached != cache.end())
			shape = cached->second.getPtr();
		else
		{
			CIFile file;
			if (!name.empty() && file.open(name))
			{
				CShapeStream stream;
				stream.serialize(file);
				shape = stream.getShape();
				// The cache entry keeps the shape alive, so the raw pointer holds until light
				// clears the cache. A file that does not open gets no entry and is tried again for
				// the next instance that names it.
				cache[name] = shape;
			}
			else
			{
				createDebugLoggers();
				WarningLog->displayLine("WARNING can't load shape %s", name.c_str());
			}
		}
	}

	if (const auto *meshBase = dynamic_cast<const CMeshBase *>(shape); meshBase && !meshBase->isLightable())
	{
		inst.NoStaticLighting = true;
		inst.StaticLit = false;
		return;
	}

	// Without a shape the box stays a single point at the local origin, so the instance is still
	// lit, with its samples at its own position.
	CAxisBox box(CVector::Null, CVector::Null);
	if (shape)
		shape->getAABBox(box);
	CVector local[MaxOverSamples];
	const uint32 n = makeLocalSamples(lightDesc.OverSampling, box.Center, box.HalfSize * 0.5f, local);
	const CMatrix world = computeInstanceWorldMatrix(_Instances, i);
	info.CenterPos = world * box.Center;
	for (uint32 k = 0; k < n; ++k)
		info.OverSamples[k] = world * local[k];
}

// Lights a copy of the input group's instances and builds igOut from it. The order matters: set-up
// supplies the sample points, the planes come before the rays, and the sun and point lights come
// before the cells are dilated.
void CInstanceLighter::light(const CInstanceGroup &igIn, CInstanceGroup &igOut, const CLightDesc &lightDesc,
                             std::vector<CShadowTriangle> &obstacles, CTerrain *landscape,
                             CIGSurfaceLightBuild *igSurfaceLightBuild)
{
	kvassertAs(lightDesc.OverSampling == 0 || lightDesc.OverSampling == 2 || lightDesc.OverSampling == 4 ||
	               lightDesc.OverSampling == 8 || lightDesc.OverSampling == 16,
	           "lightDesc.OverSampling==0 || lightDesc.OverSampling==2 || lightDesc.OverSampling==4 || "
	           "lightDesc.OverSampling==8 || lightDesc.OverSampling==16");

	_IGSurfaceLightBuild = igSurfaceLightBuild;
	prepareOutputGrids();

	CVector groupPosition;
	std::vector<CCluster> clusters;
	std::vector<CPortal> portals;
	std::vector<CNamedPointLight> pointLights;
	igIn.retrieve(groupPosition, _Instances, clusters, portals, pointLights);
	// One entry per instance at the same index; setupInstance and the sun pass rely on that
	// pairing.
	_InstanceInfos.assign(_Instances.size(), CInstanceInfo{});

	TShapeCache cache;
	for (uint32 i = 0; i < _Instances.size(); ++i)
		setupInstance(i, lightDesc, cache);
	// The shapes loaded here die with the cache; the caller's stay.
	cache.clear();

	// appendTriangle leaves Plane unset and the ray test takes it as input, so it is computed here
	// for each caster, replacing any earlier value.
	for (CShadowTriangle &tri : obstacles)
		tri.Plane.makeFromPoints(tri.Triangle.V0, tri.Triangle.V1, tri.Triangle.V2);

	computeSunContribution(lightDesc, obstacles, landscape);
	computeStaticLightGrids(lightDesc.GridSize, lightDesc.GridCellSize, obstacles, lightDesc.Shadow);
	// The input group's own lights are not carried over: computeStaticLightInfluences starts from
	// an empty list.
	pointLights.clear();
	computeStaticLightInfluences(pointLights);
	if (_IGSurfaceLightBuild)
		dilateLightingOnSurfaceCells();

	if (_IGSurfaceLightBuild)
		igOut.build(groupPosition, _Instances, clusters, portals, pointLights, &_IGRetrieverGridMap,
		            _IGSurfaceLightBuild->CellSize);
	else
		igOut.build(groupPosition, _Instances, clusters, portals, pointLights, nullptr, 0);
}

// Asks the landscape for its sun strength at pos. False means that there is no entity or that the
// query gave no answer, and the caller then uses its own value. scratch is passed in to reuse its
// memory; the lights and the ambient colour found are dropped.
bool CInstanceLighter::computeLandscapeSun(CVisualCollisionEntity *entity, const CVector &pos, uint8 &sun,
                                           std::vector<CLightInfluenceEntry> &scratch) const
{
	if (!entity)
		return false;
	scratch.clear();
	CRGBA localAmbient;
	return entity->queryStaticLight(pos, scratch, sun, localAmbient);
}

// Sets the sun strength, 0 to 255, of static lit instances and of cells inside a surface. A
// disabled sun gives 0, a sun without shadows 255, and with shadows rays decide. In the last two
// cases an answer from the landscape takes precedence for instances; cells do not ask it.
void CInstanceLighter::computeSunContribution(const CLightDesc &lightDesc, std::vector<CShadowTriangle> &obstacles,
                                              CTerrain *landscape)
{
	const float instanceCount = float(std::max<size_t>(_Instances.size(), 1));
	// The landscape answers through its visual collision, for this pass only.
	std::unique_ptr<CVisualCollisionManager> collisionManager;
	CVisualCollisionEntity *entity = nullptr;
	std::vector<CLightInfluenceEntry> scratch;
	if (landscape)
	{
		collisionManager = std::make_unique<CVisualCollisionManager>();
		collisionManager->bindLandscape(landscape);
		entity = collisionManager->newEntity();
		scratch.reserve(1024);
	}
	struct CEntityGuard
	{
		CVisualCollisionManager *Manager;
		CVisualCollisionEntity *Entity;
		// Releases the entity on each way out of the function. The guard is declared after the
		// manager, so it is destroyed first, while the manager still exists.
		~CEntityGuard()
		{
			if (Manager)
				Manager->releaseEntity(Entity);
		}
	} entityGuard{collisionManager.get(), entity};

	if (lightDesc.DisableSunContribution)
	{
		for (CInstance &inst : _Instances)
			if (inst.StaticLit)
				inst.SunContribution = 0;
		for (beginCell(); !isEndCell(); nextCell())
			if (getCurrentCellBuild().InSurface)
			{
				// The value goes into the output cell and its build record, here and in the other
				// cases, so that the two agree.
				getCurrentCell().SunContribution = 0;
				getCurrentCellBuild().SunContribution = 0;
			}
		return;
	}

	if (!lightDesc.Shadow)
	{
		for (uint32 i = 0; i < _Instances.size(); ++i)
		{
			progress("Compute SunContribution on Instances", float(i) / instanceCount);
			CInstance &inst = _Instances[i];
			if (!inst.StaticLit)
				continue;
			inst.SunContribution = 255;
			uint8 sun = 0;
			if (computeLandscapeSun(entity, _InstanceInfos[i].CenterPos, sun, scratch))
				inst.SunContribution = sun;
		}
		for (beginCell(); !isEndCell(); nextCell())
		{
			cellProgress("Compute SunContribution on Surfaces");
			if (getCurrentCellBuild().InSurface)
			{
				getCurrentCell().SunContribution = 255;
				getCurrentCellBuild().SunContribution = 255;
			}
		}
		return;
	}

	// The casters go into a grid whose cells are squares of the plane across the sun: a vertical shadow map.
	const CVector d = lightDesc.LightDirection.normalized();
	// d runs from the sun to the scene, so k points at the sun. hint must not be parallel to k, or
	// the cross product would vanish; a sun close to the x axis therefore uses y. For d = (0, 0,
	// -1) this gives j = (0, 1, 0) and i = (1, 0, 0).
	const CVector k = -d;
	const CVector hint = std::fabs(d.x) > 0.99f ? CVector(0, 1, 0) : CVector(1, 0, 0);
	const CVector j = (k ^ hint).normalized();
	const CVector i = (j ^ k).normalized();
	CMatrix sunBasis;
	sunBasis.setRotationAxes(i, j, k, true);
	const CMatrix toSun = sunBasis.inverted();

	// The grid holds pointers into obstacles, so that vector must not be resized while the grid is
	// in use.
	CQuadGrid<CShadowTriangle *> sunGrid(16);
	sunGrid.create(lightDesc.GridSize, lightDesc.GridCellSize);
	sunGrid.setBaseMatrix(toSun);
	for (CShadowTriangle &tri : obstacles)
	{
		const CVector a = toSun * tri.Triangle.V0, b = toSun * tri.Triangle.V1, c = toSun * tri.Triangle.V2;
		// The bounds are taken along the sun's axes, which the grid's cells follow, and then
		// turned back into world space, the space in which select is given its points too.
		CVector lo = a, hi = a;
		lo.setComponentMin(lo, b);
		lo.setComponentMin(lo, c);
		hi.setMaxOf(hi, b);
		hi.setMaxOf(hi, c);
		sunGrid.insert(sunBasis * lo, sunBasis * hi, &tri);
	}

	// Averages the samples, each worth 255 when free and 0 when blocked: one blocked out of four
	// leaves 765 / 4 = 191. n must not be 0. Triangles whose InstanceId equals exclude cast no
	// shadow here.
	const auto sunAt = [&](const CVector *samples, uint32 n, sint32 exclude)
	{
		uint32 total = 255 * n;
		for (uint32 s = 0; s < n; ++s)
		{
			// start lies straight towards the sun from the sample, so both fall on the same point
			// of the plane across the sun, and selecting at start is enough to find the casters
			// between them.
			const CVector start = samples[s] - d * SunRayLength;
			sunGrid.select(start, start);
			for (auto it = sunGrid.begin(); it != sunGrid.end(); ++it)
			{
				const CShadowTriangle &tri = **it;
				CVector hit;
				if (tri.InstanceId != exclude && tri.Triangle.intersectSegment(start, samples[s], hit, tri.Plane))
				{
					total -= 255;
					// One caster blocks the sample; going on could subtract 255 for it again.
					break;
				}
			}
		}
		return uint8(total / n);
	};

	for (uint32 idx = 0; idx < _Instances.size(); ++idx)
	{
		progress("Compute SunContribution on Instances", float(idx) / instanceCount);
		CInstance &inst = _Instances[idx];
		if (!inst.StaticLit)
			continue;
		const CInstanceInfo &info = _InstanceInfos[idx];
		uint8 sun = 0;
		if (computeLandscapeSun(entity, info.CenterPos, sun, scratch))
		{
			inst.SunContribution = sun;
			continue;
		}
		// The count must match what makeLocalSamples filled in, where 0 stands for one sample at
		// the centre. The index is compared with InstanceId, so casters must carry their
		// instance's index in this group, or the instance would shadow itself.
		inst.SunContribution = sunAt(info.OverSamples, std::max(lightDesc.OverSampling, 1u), sint32(idx));
	}

	_CurrentInstanceId = -1;
	for (beginCell(); !isEndCell(); nextCell())
	{
		cellProgress("Compute SunContribution on Surfaces");
		CCellCornerBuild &build = getCurrentCellBuild();
		if (!build.InSurface)
			continue;
		const uint32 nSamples = std::min<uint32>(build.NumOverSamples, MaxOverSamples);
		kvassertAs(nSamples >= 1, "nSamples>=1");
		// sunAt would divide by zero without samples, so such a cell keeps the value it had.
		if (nSamples == 0)
			continue;
		// No caster is the cell's own: every triangle counts.
		const uint8 sun = sunAt(build.OverSamples, nSamples, -1);
		getCurrentCell().SunContribution = sun;
		build.SunContribution = sun;
	}
}

} // namespace KV3D
