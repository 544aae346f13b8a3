/// The three levels in which the vegetation manager groups its instances: a clip block (4 x 4 tiles of a patch, the
/// unit of view culling), a sort block (one tile, the unit of back-to-front sorting of blended vegetation) and a
/// group (the instances of one tile for one distance ring, the unit of creation and release). All three come from
/// the manager's pools; a group owns its per-pass arrays of vertex ids and triangles, whose vertices live in the
/// manager's allocators.
#pragma once

#include "kiv/3d/landscape/patch_tile_cell.h"
#include "kiv/3d/landscape/tess_list.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/pod_array.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <vector>

namespace KV3D
{

using namespace KVMISC;

class CPointLight;
class CVegetationManager;
class CVegetableGeometry;
class CVegetationSortBlock;
class CVegetationGroup;

#define KV3D_VEGETABLE_NRDRPASS 5
#define KV3D_VEGETABLE_NUM_QUADRANT 8

/// One texel of a patch's dynamic lightmap, for a whole group.
struct CVegetationDlmUV
{
	uint8 U = 0;
	uint8 V = 0;
};

/// The two strongest static point lights of a group.
struct CVegetationPointLights
{
	uint32 LightCount = 0;
	CPointLight *Lights[2] = {};
	CVector LightDirections[2];
	/// 0..256.
	uint32 LightWeights[2] = {};
	CRGBA LightColors[2];

	void computeColors();
};

struct CVegetationLitInstance
{
	CVegetableGeometry *Shape = nullptr;
	CMatrix Matrix;
	CRGBA Ambient;
	CRGBA Diffuse;
	CVegetationDlmUV DlmUV;
	/// Index of its first vertex in the pass's Vertices.
	uint32 FirstVertex = 0;
};

/// One render pass of a group. The arrays are sized to the capacity reserved for the group.
struct CVegetationPass
{
	bool UsesHardBuffer = true;
	CPodArray<uint32> Vertices;
	CPodArray<uint32> TriangleIndices;
	CPodArray<uint32> TriangleLocalIndices;
	CPodArray<CVegetationLitInstance> LightedInstances;
	uint32 TriangleCount = 0;
	uint32 NVertices = 0;
	uint32 LightedInstanceCount = 0;
};

/// What a group will hold, counted before its arrays are sized.
struct CVegetationGroupReserve
{
	struct CPassReserve
	{
		uint32 TriangleCount = 0;
		uint32 VertexCount = 0;
		uint32 LitInstanceCount = 0;
	};
	CPassReserve Passes[KV3D_VEGETABLE_NRDRPASS];
};

class CVegetationClipBlock
{
public:
	CVegetationClipBlock *Prec = nullptr;
	CVegetationClipBlock *Next = nullptr;
	bool _BoxEmpty = true;
	CAxisBox _Box;
	CVector _SphereCenter;
	float _SphereRadius = 0.f;
	CTerrainNodeList<CVegetationSortBlock> _SortBlockList;
	uint32 _GroupCount = 0;
	/// Link of the per-render list of visible clip blocks.
	CVegetationClipBlock *_VisibleNext = nullptr;

	/// Grows the box only; the first point sets it.
	void extendBox(const CVector &pos);
	/// Grows the box and sets the sphere around it.
	void extendBoxAndSphere(const CVector &pos);
	/// Centre of the box, radius the length of its half size.
	void updateSphere();
	/// Not empty, and for every plane the sphere reaches its back side.
	[[nodiscard]] bool isVisible(const std::vector<CPlane> &pyramid) const;
};

class CVegetationSortBlock
{
public:
	CVegetationSortBlock *Prec = nullptr;
	CVegetationSortBlock *Next = nullptr;
	CVegetationClipBlock *_Parent = nullptr;
	bool _NeedsRebuild = false;
	bool _Submerged = false;
	CVector _CenterPos;
	float _BoundRadius = 0.f;
	/// Written by each render.
	float _EyeDistance = 0.f;
	uint32 _ViewQuadrant = 0;
	CPodArray<uint32> _OrderedTriangles;
	/// One back-to-front triangle list per quadrant, inside _OrderedTriangles.
	uint32 *_QuadrantTriangles[KV3D_VEGETABLE_NUM_QUADRANT] = {};
	uint32 _NTriangles = 0;
	uint32 _IndexCount = 0;
	CTerrainNodeList<CVegetationGroup> _InstanceGroupList;
	/// The z-sorted vertices of all its groups are in the hard allocator.
	bool ZSortHardMode = true;

	/// Rebuilds the per-quadrant triangle orders when _NeedsRebuild is set.
	void rebuildOrder(CVegetationManager &manager);
};

class CVegetationGroup
{
public:
	CVegetationGroup *Prec = nullptr;
	CVegetationGroup *Next = nullptr;
	CVegetationPointLights PointLights;
	CVegetationClipBlock *_ClipHolder = nullptr;
	CVegetationSortBlock *_SortOwner = nullptr;
	CVegetationPass Passes[KV3D_VEGETABLE_NRDRPASS];
	CPodArray<float> _TriangleQuadrantOrderArray;
	uint32 _TriangleQuadrantOrderNumTriangles = 0;
	float *_QuadrantOrderStart[KV3D_VEGETABLE_NUM_QUADRANT] = {};
	bool _HasZSortedInstances = false;
	/// Lighting ring links; a lone group links to itself.
	CVegetationGroup *_ULPrec = this;
	CVegetationGroup *_ULNext = this;
	uint32 _ULVertexCount = 0;

	/// No pass holds a vertex or a triangle.
	[[nodiscard]] bool isEmpty() const;
	/// Leaves its ring and enters the one of igNext, just before it.
	void linkBeforeInRing(CVegetationGroup *igNext);
	void unlinkFromRing();
};

} // namespace KV3D
