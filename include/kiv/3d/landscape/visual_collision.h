/// Visual collision: which landscape triangle lies vertically under (or over) a point, where the vertical meets it,
/// and the static lighting there (sun from the patch lumels, the static point lights that reach the spot). The
/// manager owns the shared pools and the sun contribution table and refers to its landscape weakly; an entity,
/// owned by its caller, caches the patch blocks around its last query in a collision grid.
#pragma once

#include "kiv/3d/landscape/collision_grid.h"
#include "kiv/3d/landscape/patch_block.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/block_memory.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <vector>

namespace KV3D
{

using namespace KVMISC;

class CTerrain;
class CVisualCollisionEntity;
struct CLightInfluenceEntry;

class CVisualCollisionManager
{
public:
	CVisualCollisionManager();
	~CVisualCollisionManager();
	CVisualCollisionManager(const CVisualCollisionManager &) = delete;
	CVisualCollisionManager &operator=(const CVisualCollisionManager &) = delete;

	void bindLandscape(CTerrain *landscape);
	[[nodiscard]] CTerrain *getLandscape() const;
	/// The entity belongs to the caller; give it back with releaseEntity.
	[[nodiscard]] CVisualCollisionEntity *newEntity();
	void releaseEntity(CVisualCollisionEntity *entity);
	void buildSunContributionTable(float power, float maxThreshold);
	[[nodiscard]] uint8 sunContribution(uint8 lumel) const { return _SunContributionTable[lumel]; }

	[[nodiscard]] CTileDescNode *allocTileDescNode();
	void freeTileDescNode(CTileDescNode *node);
	[[nodiscard]] CPatchVertexBlock *allocPatchVertexBlock();
	void freePatchVertexBlock(CPatchVertexBlock *block);

private:
	CWeakRefPtr<CTerrain> _Landscape;
	CBlockPool<CTileDescNode> _TileDescNodeAllocator{40000};
	CBlockPool<CPatchVertexBlock> _PatchVertexBlockAllocator{160};
	uint8 _SunContributionTable[256] = {};
};

class CVisualCollisionEntity
{
public:
	explicit CVisualCollisionEntity(CVisualCollisionManager *owner);
	~CVisualCollisionEntity();
	CVisualCollisionEntity(const CVisualCollisionEntity &) = delete;
	CVisualCollisionEntity &operator=(const CVisualCollisionEntity &) = delete;

	/// The nearest triangle met by the vertical through pos within 100 units up or down, res the point met; null
	/// (res unchanged) when none.
	const CPatchTriangle *findGroundTriangle(const CVector &pos, CVector &res);
	bool queryStaticLight(const CVector &pos, std::vector<CLightInfluenceEntry> &pointLights, uint8 &sunContribution,
	                      CRGBA &localAmbient);

	void setHitFaces(bool backFaces, bool frontFaces)
	{
		_HitBackFaces = backFaces;
		_HitFrontFaces = frontFaces;
	}

	/// The vertical segment p0-p1 against one triangle, for the faces the entity may hit; hit is where it meets it.
	[[nodiscard]] bool hitsTriangle(const CTriangle &tri, const CVector &p0, const CVector &p1, CVector &hit) const;

private:
	/// Recomputes the cached blocks around pos unless pos lies in the validity box.
	void refreshCache(CTerrain &landscape, const CVector &pos);

	CVisualCollisionManager *_Owner = nullptr;
	bool _HitBackFaces = false;
	bool _HitFrontFaces = true;
	std::vector<CPatchVertexBlock *> _PatchQuadBlocks;
	CTerrainCollisionGrid _CollisionGrid;
	CAxisBox _ValidityBox;
	bool _LastQueryValid = false;
	CVector _LastQueryInput;
	CVector _LastQueryOutput;
	CPatchTriangle _LastQueryTriangle;
};

} // namespace KV3D
