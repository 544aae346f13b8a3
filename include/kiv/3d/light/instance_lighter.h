/// Lights an instance group offline. For every instance it finds how much sun reaches it (0..255), the two static
/// point lights that light it most and the ambient light around it; for every cell of the group's surface light
/// grids it finds the same four values. The result is a new group built from the input's content whose light list
/// holds exactly the static lights that something uses, renumbered.
///
/// Shadows are tested from sample points inside each instance's box against caster triangles that the caller
/// gathers (addTriangles): towards the sun through a grid aligned with the sun, towards each point light through a
/// cube grid around the light. One lighter serves one light() call; add the static lights first.
#pragma once

#include "kiv/3d/light/cube_grid.h"
#include "kiv/3d/light/ig_surface_light.h"
#include "kiv/3d/light/point_light.h"
#include "kiv/3d/scene/instance_group.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/quad_grid.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/triangle.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KV3D
{

class CTerrain;
class CVisualCollisionEntity;
struct CLightInfluenceEntry;
class IShape;

/// One caster triangle, world space, with the instance whose shape gave it.
struct CShadowTriangle
{
	CTriangle Triangle;
	sint32 InstanceId = -1;
	/// Filled by CInstanceLighter::light from the corners.
	CPlane Plane;
};

class CInstanceLighter
{
public:
	static constexpr uint32 MaxOverSamples = 16;

	/// The settings of one lighting.
	struct CLightDesc
	{
		/// Every lit instance and cell gets sun 0.
		bool DisableSunContribution = false;
		/// The direction in which the sun's light travels.
		CVector LightDirection = CVector(1, 1, -1);
		/// Cells per side of the shadow quad grids (a power of two, at most 32768) and their size.
		uint32 GridSize = 512;
		float GridCellSize = 4;
		bool Shadow = true;
		/// Sample points per instance: 0 (the box centre only), 2, 4, 8 or 16.
		uint32 OverSampling = 0;
		/// Shapes the caller already has, by shape name; the lighter never deletes them.
		std::map<std::string, IShape *> UserShapeMap;
	};

	/// One static light given to addStaticPointLight.
	struct CStaticLightRecord
	{
		CNamedPointLight Light;
		/// 1 / (end - begin), 1e10 when end - begin <= 0.
		float InvAttenuationRange = 0;
		CVector SphereCenter;
		/// The attenuation end.
		float SphereRadius = 0;
		/// Casters around the light.
		CCubeGrid<const CShadowTriangle *> FaceCubeGrid;
		/// Instances and cells that use the light, as one of their two lights or as their ambient.
		uint32 RefCount = 0;
		/// Its number in the output group, valid when RefCount > 0.
		uint32 IgIndex = 0;
	};

	/// One cell of the surface sampling.
	struct CCellCornerBuild
	{
		/// The cell's centre lies on a walkable surface.
		bool InSurface = false;
		/// Filled from its neighbours by the dilation.
		bool Dilated = false;
		uint8 SunContribution = 0;
		uint8 NumOverSamples = 0;
		CVector CenterPos = CVector::Null;
		CVector OverSamples[MaxOverSamples];
		const CStaticLightRecord *LightInfo[2] = {nullptr, nullptr};
		const CStaticLightRecord *LocalAmbientLight = nullptr;
	};
	struct CSurfaceGridBuild
	{
		float Origin[2] = {0, 0};
		uint32 Width = 0;
		uint32 Height = 0;
		/// Width x Height, row by row.
		std::vector<CCellCornerBuild> Cells;
	};
	struct CRetrieverGridBuild
	{
		/// One per surface of the retriever.
		std::vector<CSurfaceGridBuild> Grids;
	};
	/// The sampling of the walkable surfaces of a group's retrievers, by retriever identifier.
	struct CIGSurfaceLightBuild
	{
		float CellSize = 1;
		std::map<std::string, CRetrieverGridBuild> RetrieverGridMap;
	};

	CInstanceLighter();
	virtual ~CInstanceLighter();
	CInstanceLighter(const CInstanceLighter &) = delete;
	CInstanceLighter &operator=(const CInstanceLighter &) = delete;

	/// Adds a static light; all of them are added before light().
	void addStaticPointLight(const CNamedPointLight &light);

	/// Lights igIn into igOut. The obstacles get their planes; the build's cells get their values and pointers into
	/// this lighter's light records, valid while it lives. landscape: the ground under the instances, which gives
	/// their sun through the terrain's visual collision.
	/// Throws Exception when more than 254 static lights are used.
	void light(const CInstanceGroup &igIn, CInstanceGroup &igOut, const CLightDesc &lightDesc,
	           std::vector<CShadowTriangle> &obstacles, CTerrain *landscape = nullptr,
	           CIGSurfaceLightBuild *igSurfaceLightBuild = nullptr);

	/// Appends the shape's triangles, moved by instanceMatrix and tagged with instanceId: every pass of a mesh, of
	/// a multi-LOD mesh's first slot, of a progressive mesh's coarsest LOD (quads split in two). Other shapes add
	/// nothing.
	static void addTriangles(const IShape &shape, const CMatrix &instanceMatrix,
	                         std::vector<CShadowTriangle> &triangles, sint32 instanceId);

	/// The world matrix of instance i: the local placements (translation x rotation x scale) composed up the
	/// parent chain. A parent index out of range, or one already met on the way up, ends the chain.
	static CMatrix computeInstanceWorldMatrix(const std::vector<CInstance> &instances, uint32 i);

	/// Whether the light reaches point past the casters, those of excludeInstanceId aside (none when negative).
	bool isLightingPoint(const CStaticLightRecord &light, const CVector &point, sint32 excludeInstanceId);

	// The walk over every surface cell, key by key, grid by grid, cell by cell.
	void beginCell();
	[[nodiscard]] bool isEndCell() const { return _ItEnd; }
	void nextCell();
	CSurfaceLightCell &getCurrentCell();
	CCellCornerBuild &getCurrentCellBuild();
	bool isCurrentNeighborCellInSurface(sint32 xnb, sint32 ynb);
	CSurfaceLightCell &getCurrentNeighborCell(sint32 xnb, sint32 ynb);
	CCellCornerBuild &getCurrentNeighborCellBuild(sint32 xnb, sint32 ynb);

	[[nodiscard]] const std::deque<CStaticLightRecord> &getStaticLights() const { return _StaticPointLights; }

	/// Told how far the lighting is; nothing here. A view overrides it to drive a progress bar.
	virtual void progress(const char *message, float ratio);

private:
	struct CInstanceInfo
	{
		CVector CenterPos = CVector::Null;
		CVector OverSamples[MaxOverSamples];
		const CStaticLightRecord *LightInfo[2] = {nullptr, nullptr};
		const CStaticLightRecord *LocalAmbientLight = nullptr;
	};
	using TShapeCache = std::map<std::string, CCountedPtr<IShape>>;

	void setupInstance(uint32 i, const CLightDesc &lightDesc, TShapeCache &cache);
	void prepareOutputGrids();
	void computeSunContribution(const CLightDesc &lightDesc, std::vector<CShadowTriangle> &obstacles,
	                            CTerrain *landscape);
	/// The sun at a point of the landscape, when the landscape under it answers through visual collision.
	bool computeLandscapeSun(CVisualCollisionEntity *entity, const CVector &pos, uint8 &sun,
	                         std::vector<CLightInfluenceEntry> &scratch) const;
	void computeStaticLightGrids(uint32 gridSize, float gridCellSize, std::vector<CShadowTriangle> &obstacles,
	                             bool doShadow);
	void computeStaticLightInfluences(std::vector<CNamedPointLight> &pointLights);
	/// The two best lights and the local ambient at p; each chosen light counts one more use.
	void chooseLights(const CVector &p, sint32 excludeInstanceId, const CStaticLightRecord *lightInfo[2],
	                  const CStaticLightRecord *&localAmbient);
	void dilateLightingOnSurfaceCells();
	void cellProgress(const char *message);
	[[nodiscard]] CSurfaceLightGrid &currentGrid();
	[[nodiscard]] CSurfaceGridBuild &currentGridBuild();

	std::vector<CInstance> _Instances;
	std::vector<CInstanceInfo> _InstanceInfos;
	sint32 _CurrentInstanceId = -1;
	CIGSurfaceLightBuild *_IGSurfaceLightBuild = nullptr;
	CIGSurfaceLight::TRetrieverGridMap _IGRetrieverGridMap;
	/// A deque, so that the records the instances and cells point at never move.
	std::deque<CStaticLightRecord> _StaticPointLights;
	std::unique_ptr<CQuadGrid<CStaticLightRecord *>> _StaticPointLightQuadGrid;

	CIGSurfaceLight::TRetrieverGridMap::iterator _ItRetriever;
	std::map<std::string, CRetrieverGridBuild>::iterator _ItRetrieverInfo;
	uint32 _ItGrid = 0;
	uint32 _ItCell = 0;
	bool _ItEnd = true;

	uint32 _NCellsDone = 0;
	uint32 _TotalCells = 0;
	float _LastCellProgress = 0;
};

} // namespace KV3D
