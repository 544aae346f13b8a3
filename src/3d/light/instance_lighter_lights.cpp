// The static point lights of the instance lighter: their shadow grids, the choice of the two lights and the ambient
// of every instance and surface cell, their numbering, and the surface cells filled from their neighbours.
#include "kiv/3d/light/instance_lighter.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// The output group numbers its lights in a byte, and 255 means none.
constexpr uint32 MaxStaticLights = 255;
/// Cells per cube face side around a light, with and without casters.
constexpr uint32 ShadowCubeGridSize = 16;
constexpr uint32 EmptyCubeGridSize = 4;

// A null record gives NoLight. Any other record must already carry its IgIndex, which
// computeStaticLightInfluences assigns to every referenced record before it calls this.
uint8 lightNumber(const CInstanceLighter::CStaticLightRecord *record)
{
	return record ? uint8(record->IgIndex) : CSurfaceLightCell::NoLight;
}

} // namespace

void CInstanceLighter::addStaticPointLight(const CNamedPointLight &light)
{
	// computeStaticLightGrids stores the addresses of these records, so the lights must be added
	// before it runs.
	CStaticLightRecord &record = _StaticPointLights.emplace_back();
	record.Light = light;
	const float range = light.getAttenuationEnd() - light.getAttenuationBegin();
	// With begin 10 and end 30 this is 0.05, so chooseLights rates a point at distance 20 as (30 -
	// 20) * 0.05 = 0.5. When begin equals end, the huge value turns the influence into a step: a
	// point barely inside the sphere is already clamped to 1.
	record.InvAttenuationRange = range > 0 ? 1.f / range : 1e10f;
	record.SphereCenter = light.getPosition();
	record.SphereRadius = light.getAttenuationEnd();
	record.RefCount = 0;
}

// Shapes the output like the build data, with the same retriever keys, grid order and cell layout.
// The walk relies on this, because one set of indices addresses a cell on both sides. The total
// counted here is the divisor in cellProgress.
void CInstanceLighter::prepareOutputGrids()
{
	_IGRetrieverGridMap.clear();
	if (!_IGSurfaceLightBuild)
		return;
	_TotalCells = 0;
	for (const auto &[key, build] : _IGSurfaceLightBuild->RetrieverGridMap)
	{
		CRetrieverLightGrid &out = _IGRetrieverGridMap[key];
		out.Grids.resize(build.Grids.size());
		for (size_t g = 0; g < build.Grids.size(); ++g)
		{
			const CSurfaceGridBuild &surfSrc = build.Grids[g];
			CSurfaceLightGrid &surfDst = out.Grids[g];
			surfDst.Origin[0] = surfSrc.Origin[0];
			surfDst.Origin[1] = surfSrc.Origin[1];
			surfDst.Width = surfSrc.Width;
			surfDst.Height = surfSrc.Height;
			surfDst.Cells.assign(size_t(surfDst.Width) * surfDst.Height, CSurfaceLightCell{});
			kvassertAs(surfDst.Cells.size() == surfDst.Width * surfDst.Height,
			           "surfDst.Cells.size() == surfDst.Width*surfDst.Height");
			kvassertAs(surfDst.Width >= 2, "surfDst.Width>= 2");
			kvassertAs(surfDst.Height >= 2, "surfDst.Height>= 2");
			_TotalCells += uint32(surfDst.Cells.size());
		}
	}
}

// --- The walk over the surface cells.

CSurfaceLightGrid &CInstanceLighter::currentGrid()
{
	return _ItRetriever->second.Grids[_ItGrid];
}

CInstanceLighter::CSurfaceGridBuild &CInstanceLighter::currentGridBuild()
{
	// Valid while the walk is not at its end; _ItRetrieverInfo then stands on the same key as
	// _ItRetriever.
	return _ItRetrieverInfo->second.Grids[_ItGrid];
}

void CInstanceLighter::beginCell()
{
	_NCellsDone = 0;
	_LastCellProgress = 0;
	// Assume the end until a cell is found, so that the early returns and an exhausted map all
	// leave a finished walk.
	_ItEnd = true;
	if (!_IGSurfaceLightBuild)
		return;
	_ItRetriever = _IGRetrieverGridMap.begin();
	_ItGrid = 0;
	_ItCell = 0;
	// Skip retrievers without grids and grids without cells, so that the walk stands on a real cell.
	while (_ItRetriever != _IGRetrieverGridMap.end())
	{
		_ItRetrieverInfo = _IGSurfaceLightBuild->RetrieverGridMap.find(_ItRetriever->first);
		kvassertAs(_ItRetrieverInfo != _IGSurfaceLightBuild->RetrieverGridMap.end(),
		           "_ItRetrieverInfo != _IGSurfaceLightBuild->RetrieverGridMap.end()");
		if (_ItRetrieverInfo == _IGSurfaceLightBuild->RetrieverGridMap.end())
			return;
		while (_ItGrid < _ItRetriever->second.Grids.size() && _ItRetriever->second.Grids[_ItGrid].Cells.empty())
			++_ItGrid;
		if (_ItGrid < _ItRetriever->second.Grids.size())
		{
			_ItEnd = false;
			return;
		}
		++_ItRetriever;
		_ItGrid = 0;
	}
}

// Steps to the next cell, then to the next grid that has cells, then to the next retriever. With
// grids of 4, 0 and 6 cells, the step after cell 3 of the first grid lands on cell 0 of the third.
void CInstanceLighter::nextCell()
{
	kvassert(!isEndCell());
	if (isEndCell())
		return;
	++_NCellsDone;
	if (++_ItCell < currentGrid().Cells.size())
		return;
	_ItCell = 0;
	++_ItGrid;
	while (_ItRetriever != _IGRetrieverGridMap.end())
	{
		while (_ItGrid < _ItRetriever->second.Grids.size() && _ItRetriever->second.Grids[_ItGrid].Cells.empty())
			++_ItGrid;
		if (_ItGrid < _ItRetriever->second.Grids.size())
			return;
		++_ItRetriever;
		_ItGrid = 0;
		if (_ItRetriever == _IGRetrieverGridMap.end())
			break;
		// The build iterator must follow the output iterator to the same key, otherwise
		// getCurrentCell and getCurrentCellBuild would refer to different retrievers.
		_ItRetrieverInfo = _IGSurfaceLightBuild->RetrieverGridMap.find(_ItRetriever->first);
		kvassertAs(_ItRetrieverInfo != _IGSurfaceLightBuild->RetrieverGridMap.end(),
		           "_ItRetrieverInfo != _IGSurfaceLightBuild->RetrieverGridMap.end()");
		if (_ItRetrieverInfo == _IGSurfaceLightBuild->RetrieverGridMap.end())
			break;
	}
	_ItEnd = true;
}

CSurfaceLightCell &CInstanceLighter::getCurrentCell()
{
	kvassert(!isEndCell());
	return currentGrid().Cells[_ItCell];
}

CInstanceLighter::CCellCornerBuild &CInstanceLighter::getCurrentCellBuild()
{
	kvassert(!isEndCell());
	return currentGridBuild().Cells[_ItCell];
}

bool CInstanceLighter::isCurrentNeighborCellInSurface(sint32 xnb, sint32 ynb)
{
	kvassert(!isEndCell());
	const CSurfaceGridBuild &grid = currentGridBuild();
	// Signed 64-bit, so that a step left of column 0 gives -1 instead of wrapping. In a grid 5
	// wide, cell 7 is column 2, row 1, and its neighbour at (-1, 1) is column 1, row 2.
	const sint64 x = sint64(_ItCell % grid.Width) + xnb;
	const sint64 y = sint64(_ItCell / grid.Width) + ynb;
	if (x < 0 || y < 0 || x >= sint64(grid.Width) || y >= sint64(grid.Height))
		return false;
	return grid.Cells[size_t(y * grid.Width + x)].InSurface;
}

// The caller must first get true from isCurrentNeighborCellInSurface for the same offset: the
// index is not bounded here, and a step past the end of a row would land in another row. In a grid
// 5 wide, cell 7 with offset (-1, 1) gives 7 + 5 - 1 = 11.
CSurfaceLightCell &CInstanceLighter::getCurrentNeighborCell(sint32 xnb, sint32 ynb)
{
	kvassertAs(isCurrentNeighborCellInSurface(xnb, ynb), "isCurrentNeighborCellInSurface(xnb, ynb)");
	const uint32 w = currentGrid().Width;
	return currentGrid().Cells[size_t(sint64(_ItCell) + sint64(ynb) * w + xnb)];
}

CInstanceLighter::CCellCornerBuild &CInstanceLighter::getCurrentNeighborCellBuild(sint32 xnb, sint32 ynb)
{
	kvassertAs(isCurrentNeighborCellInSurface(xnb, ynb), "isCurrentNeighborCellInSurface(xnb, ynb)");
	const uint32 w = currentGridBuild().Width;
	return currentGridBuild().Cells[size_t(sint64(_ItCell) + sint64(ynb) * w + xnb)];
}

void CInstanceLighter::cellProgress(const char *message)
{
	const float ratio = _TotalCells ? float(_NCellsDone) / float(_TotalCells) : 0.f;
	// Report once per step of more than 5 percent, not once per cell. With 1000 cells the first
	// report comes just after the 50th is done.
	if (ratio > _LastCellProgress + 0.05f)
	{
		_LastCellProgress = ratio;
		progress(message, ratio);
	}
}

// --- Point lights.

void CInstanceLighter::computeStaticLightGrids(uint32 gridSize, float gridCellSize,
                                               std::vector<CShadowTriangle> &obstacles, bool doShadow)
{
	// This grid finds the lights near a point for chooseLights. It holds pointers to the records,
	// so the list of lights must not change from here until the influences are computed.
	_StaticPointLightQuadGrid->create(gridSize, gridCellSize);
	for (CStaticLightRecord &record : _StaticPointLights)
	{
		const CVector r(record.SphereRadius, record.SphereRadius, record.SphereRadius);
		_StaticPointLightQuadGrid->insert(record.SphereCenter - r, record.SphereCenter + r, &record);
	}

	const float count = float(std::max<size_t>(_StaticPointLights.size(), 1));
	if (!doShadow)
	{
		// Without shadows the cube grids stay empty but are still created and compiled, because
		// isLightingPoint queries them in either case; it then finds nothing in the way.
		for (size_t i = 0; i < _StaticPointLights.size(); ++i)
		{
			progress("Compute Influences of PointLights 1/2", float(i) / count);
			CStaticLightRecord &record = _StaticPointLights[i];
			record.FaceCubeGrid.create(record.SphereCenter, EmptyCubeGridSize);
			record.FaceCubeGrid.compile();
			record.RefCount = 0;
		}
		return;
	}

	// Sorts the casters by position first, so that each light looks at the triangles around it and
	// not at all of them. This grid is temporary, but the cube grids keep the same triangle
	// pointers, so obstacles must outlive computeStaticLightInfluences.
	CQuadGrid<const CShadowTriangle *> casters(16);
	casters.create(gridSize, gridCellSize);
	for (const CShadowTriangle &tri : obstacles)
	{
		// The box around the three corners is what the grid files the triangle under.
		CVector lo = tri.Triangle.V0, hi = tri.Triangle.V0;
		lo.setComponentMin(lo, tri.Triangle.V1);
		lo.setComponentMin(lo, tri.Triangle.V2);
		hi.setMaxOf(hi, tri.Triangle.V1);
		hi.setMaxOf(hi, tri.Triangle.V2);
		casters.insert(lo, hi, &tri);
	}
	for (size_t i = 0; i < _StaticPointLights.size(); ++i)
	{
		progress("Compute Influences of PointLights 1/2", float(i) / count);
		CStaticLightRecord &record = _StaticPointLights[i];
		record.FaceCubeGrid.create(record.SphereCenter, ShadowCubeGridSize);
		// Ambient lights are rejected by isLightingPoint before any shadow query, so collecting
		// casters for them would be wasted work.
		if (record.Light.getKind() != CPointLight::AmbientKind)
		{
			const CVector &pos = record.Light.getPosition();
			const float end = record.Light.getAttenuationEnd();
			const CVector r(end, end, end);
			casters.select(pos - r, pos + r);
			for (auto it = casters.begin(); it != casters.end(); ++it)
			{
				const CShadowTriangle *tri = *it;
				const CVector corners[3] = {tri->Triangle.V0, tri->Triangle.V1, tri->Triangle.V2};
				record.FaceCubeGrid.insert(corners, tri);
			}
		}
		record.FaceCubeGrid.compile();
		record.RefCount = 0;
	}
}

// Tells whether a point or spot light reaches the point unobstructed. The cheap tests come first,
// the walk over the triangles last. Ambient lights give false here because chooseLights picks them
// by a rule of its own.
bool CInstanceLighter::isLightingPoint(const CStaticLightRecord &light, const CVector &point, sint32 excludeInstanceId)
{
	// Squared lengths avoid a square root; a point exactly on the sphere still passes.
	if ((point - light.SphereCenter).sqrnorm() > light.SphereRadius * light.SphereRadius)
		return false;
	if (light.Light.getKind() == CPointLight::AmbientKind)
		return false;
	if (light.Light.getKind() == CPointLight::SpotKind && light.Light.computeAttenuation(point) == 0)
		return false;
	// The grid is only queried here; its selection state is the one thing that changes.
	auto &grid = const_cast<CCubeGrid<const CShadowTriangle *> &>(light.FaceCubeGrid);
	for (grid.select(point); !grid.isEndSel(); grid.nextSel())
	{
		const CShadowTriangle *tri = grid.getSel();
		CVector hit;
		// An instance must not be shadowed by its own triangles. A negative id, as passed for
		// surface cells, excludes nothing.
		if ((excludeInstanceId < 0 || tri->InstanceId != excludeInstanceId) &&
		    tri->Triangle.intersectSegment(light.SphereCenter, point, hit, tri->Plane))
			return false;
	}
	return true;
}

void CInstanceLighter::chooseLights(const CVector &p, sint32 excludeInstanceId, const CStaticLightRecord *lightInfo[2],
                                    const CStaticLightRecord *&localAmbient)
{
	std::vector<const CStaticLightRecord *> candidates;
	candidates.reserve(64);
	localAmbient = nullptr;
	float best = 0;
	_StaticPointLightQuadGrid->select(p, p);
	for (auto it = _StaticPointLightQuadGrid->begin(); it != _StaticPointLightQuadGrid->end(); ++it)
	{
		const CStaticLightRecord *record = *it;
		if (isLightingPoint(*record, p, excludeInstanceId))
			candidates.push_back(record);
		if (record->Light.getKind() == CPointLight::AmbientKind)
		{
			// The ambient light whose sphere holds the point deepest wins, with no shadow test. A
			// radius of 30 at distance 10 gives depth 20 and beats a radius of 12 at distance 2,
			// which gives 10. Since best starts at 0, a point on or outside the sphere does not
			// select it.
			const float depth = record->SphereRadius - (record->SphereCenter - p).norm();
			if (depth > best)
			{
				best = depth;
				localAmbient = record;
			}
		}
	}
	// The count marks the record as used; computeStaticLightInfluences leaves out the records that
	// still have 0.
	if (localAmbient)
		++const_cast<CStaticLightRecord *>(localAmbient)->RefCount;

	// Most influence first; the nearer of two equal ones.
	const auto influence = [&p](const CStaticLightRecord *r, float &distance)
	{
		distance = (r->SphereCenter - p).norm();
		// Inside the attenuation begin the unclamped value exceeds 1, so several close lights can
		// tie at 1 and the distance then decides between them.
		return std::clamp((r->SphereRadius - distance) * r->InvAttenuationRange, 0.f, 1.f);
	};
	std::stable_sort(candidates.begin(), candidates.end(),
	                 [&](const CStaticLightRecord *a, const CStaticLightRecord *b)
	                 {
		                 float da, db;
		                 const float ia = influence(a, da), ib = influence(b, db);
		                 return ia > ib || (ia == ib && da < db);
	                 });
	for (uint32 k = 0; k < 2; ++k)
	{
		// Both slots are written even when fewer than two lights qualify, so no choice from an
		// earlier run survives.
		lightInfo[k] = k < candidates.size() ? candidates[k] : nullptr;
		if (lightInfo[k])
			++const_cast<CStaticLightRecord *>(lightInfo[k])->RefCount;
	}
}

// Works in three passes: choose the lights of each instance and cell, number the records that were
// chosen, then write those numbers out. The numbers have to wait for the first pass, since only
// then is it known which lights are used. computeStaticLightGrids must have run before, as it
// fills the grids and zeroes the counts.
void CInstanceLighter::computeStaticLightInfluences(std::vector<CNamedPointLight> &pointLights)
{
	pointLights.clear();
	const float instanceCount = float(std::max<size_t>(_Instances.size(), 1));
	for (uint32 i = 0; i < _Instances.size(); ++i)
	{
		if (!_Instances[i].StaticLit)
			continue;
		_CurrentInstanceId = sint32(i);
		progress("Compute Influences of PointLights 2/2", float(i) / instanceCount);
		CInstanceInfo &info = _InstanceInfos[i];
		chooseLights(info.CenterPos, sint32(i), info.LightInfo, info.LocalAmbientLight);
	}

	if (_IGSurfaceLightBuild)
	{
		// Surface cells belong to no instance.
		_CurrentInstanceId = -1;
		for (beginCell(); !isEndCell(); nextCell())
		{
			cellProgress("Compute PointLights on Surfaces");
			CCellCornerBuild &build = getCurrentCellBuild();
			if (build.InSurface)
				chooseLights(build.CenterPos, -1, build.LightInfo, build.LocalAmbientLight);
		}
	}

	for (CStaticLightRecord &record : _StaticPointLights)
	{
		if (record.RefCount == 0)
			continue;
		// Numbers are packed over the used lights: reference counts of 3, 0 and 1 give the first
		// record 0 and the third 1, which are also their positions in pointLights.
		record.IgIndex = uint32(pointLights.size());
		pointLights.push_back(record.Light);
		// Tested after the push, so the 255th used light throws and no light number can collide
		// with the 255 that means none.
		if (pointLights.size() >= MaxStaticLights)
			throw Exception("Too many Static Point Lights influence the IG!!");
	}

	for (uint32 i = 0; i < _Instances.size(); ++i)
	{
		CInstance &inst = _Instances[i];
		if (!inst.StaticLit)
			continue;
		const CInstanceInfo &info = _InstanceInfos[i];
		inst.Light[0] = lightNumber(info.LightInfo[0]);
		inst.Light[1] = lightNumber(info.LightInfo[1]);
		inst.LocalAmbientId = lightNumber(info.LocalAmbientLight);
	}

	if (_IGSurfaceLightBuild)
		for (beginCell(); !isEndCell(); nextCell())
		{
			const CCellCornerBuild &build = getCurrentCellBuild();
			// Cells out of the surface had no lights chosen; dilateLightingOnSurfaceCells can fill
			// them afterwards.
			if (!build.InSurface)
				continue;
			CSurfaceLightCell &cell = getCurrentCell();
			cell.Light[0] = lightNumber(build.LightInfo[0]);
			cell.Light[1] = lightNumber(build.LightInfo[1]);
			cell.LocalAmbientId = lightNumber(build.LocalAmbientLight);
		}
}

// Gives each cell out of the surface the lighting of its neighbours in the surface. It reads their
// finished light numbers and sun contributions, so it must run after those are written.
void CInstanceLighter::dilateLightingOnSurfaceCells()
{
	for (beginCell(); !isEndCell(); nextCell())
	{
		cellProgress("Dilate Surfaces grids");
		CCellCornerBuild &build = getCurrentCellBuild();
		if (build.InSurface)
			continue;
		CSurfaceLightCell &cell = getCurrentCell();
		uint32 sum = 0, count = 0;
		// The last neighbour in this order gives the light numbers; dilated cells stay out of surface, so they do
		// not feed the cells after them.
		for (sint32 ynb = -1; ynb <= 1; ++ynb)
			for (sint32 xnb = -1; xnb <= 1; ++xnb)
			{
				if ((xnb == 0 && ynb == 0) || !isCurrentNeighborCellInSurface(xnb, ynb))
					continue;
				const CSurfaceLightCell &nb = getCurrentNeighborCell(xnb, ynb);
				cell.Light[0] = nb.Light[0];
				cell.Light[1] = nb.Light[1];
				cell.LocalAmbientId = nb.LocalAmbientId;
				build.CenterPos.z = getCurrentNeighborCellBuild(xnb, ynb).CenterPos.z;
				sum += nb.SunContribution;
				++count;
			}
		// A cell with no neighbour in the surface keeps its values and is not marked. Otherwise
		// the sun is the truncated mean: 200, 100 and 101 sum to 401 and give 133.
		if (count)
		{
			cell.SunContribution = uint8(sum / count);
			build.SunContribution = cell.SunContribution;
			build.Dilated = true;
		}
	}
}

} // namespace KV3D
