// A visual collision entity: the landscape triangle under a point, found in a small cache of patch blocks around
// the last query, and the static lighting the terrain has there.
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/visual_collision.h"
#include "kiv/3d/light/light_contribution.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/plane.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

namespace
{

/// The blocks within this of a refresh position are cached; the cache answers within the validity box.
const CVector GatherHalfSize(10.f, 10.f, 20.f);
const CVector ValidityHalfSize(10.f, 10.f, 10.f);
/// How far up and down the vertical through a query point reaches.
constexpr float VerticalReach = 100.f;
constexpr float NoHitDistance = 1000000.f;
/// The gathering radius plus a margin for the largest patches, so that every cached vertex is positive once offset.
constexpr float GridOffsetMargin = 266.f;

/// The 2D edge test of the vertical through p against the triangle: all three edge values of one sign.
bool verticalInside(const CTriangle &tri, const CVector &p, bool &front, bool &back)
{
	const CVector *v[3] = {&tri.V0, &tri.V1, &tri.V2};
	front = back = true;
	for (uint i = 0; i < 3; ++i)
	{
		const CVector &a = *v[i];
		const CVector &b = *v[(i + 1) % 3];
		const float ea = -(b.y - a.y);
		const float eb = b.x - a.x;
		const float ew = -(a.x * ea + a.y * eb);
		const float e = ea * p.x + eb * p.y + ew;
		if (e < 0.f)
			front = false;
		if (e > 0.f)
			back = false;
	}
	return front || back;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Entity

CVisualCollisionEntity *CVisualCollisionManager::newEntity()
{
	return new CVisualCollisionEntity(this);
}

void CVisualCollisionManager::releaseEntity(CVisualCollisionEntity *entity)
{
	delete entity;
}

CVisualCollisionEntity::CVisualCollisionEntity(CVisualCollisionManager *owner) : _Owner(owner), _CollisionGrid(owner)
{
	_PatchQuadBlocks.reserve(64);
}

CVisualCollisionEntity::~CVisualCollisionEntity()
{
	for (CPatchVertexBlock *block : _PatchQuadBlocks)
		_Owner->freePatchVertexBlock(block);
	_PatchQuadBlocks.clear();
	_CollisionGrid.emptyCells();
}

bool CVisualCollisionEntity::hitsTriangle(const CTriangle &tri, const CVector &p0, const CVector &p1,
                                          CVector &hit) const
{
	bool front = false, back = false;
	if (!verticalInside(tri, p0, front, back))
		return false;
	if (!((_HitFrontFaces && front) || (_HitBackFaces && back)))
		return false;
	CPlane plane;
	plane.makeFromPoints(tri.V0, tri.V1, tri.V2);
	hit = plane.intersectSegment(p0, p1);
	return p0.z <= hit.z && hit.z <= p1.z;
}

void CVisualCollisionEntity::refreshCache(CTerrain &landscape, const CVector &pos)
{
	if (!_ValidityBox.HalfSize.isNull() && _ValidityBox.include(pos))
		return;

	const CAxisBox gatherBox(pos, GatherHalfSize);
	_ValidityBox = CAxisBox(pos, ValidityHalfSize);

	// Shared by every entity: queries run on one thread.
	static std::vector<CPatchBlockKey> newKeys;
	static std::vector<CPatchVertexBlock *> oldBlocks;
	landscape.collectPatchBlocksInBox(gatherBox, newKeys);
	std::sort(newKeys.begin(), newKeys.end());

	// A sorted merge keeps every block still gathered and fills only the new ones.
	oldBlocks = _PatchQuadBlocks;
	_PatchQuadBlocks.assign(newKeys.size(), nullptr);
	size_t i = 0;
	size_t j = 0;
	while (j < newKeys.size())
	{
		if (i < oldBlocks.size() && !(newKeys[j] < oldBlocks[i]->PatchBlockId))
		{
			CPatchVertexBlock *old = oldBlocks[i++];
			if (newKeys[j] == old->PatchBlockId)
				_PatchQuadBlocks[j++] = old;
			else
				_Owner->freePatchVertexBlock(old);
			continue;
		}
		CPatchVertexBlock *block = _Owner->allocPatchVertexBlock();
		block->PatchBlockId = newKeys[j];
		landscape.fillPatchVertexBlock(*block);
		_PatchQuadBlocks[j++] = block;
	}
	for (; i < oldBlocks.size(); ++i)
		_Owner->freePatchVertexBlock(oldBlocks[i]);
	oldBlocks.clear();

	const CVector delta(std::floor(-pos.x) + GridOffsetMargin, std::floor(-pos.y) + GridOffsetMargin, 0.f);
	_CollisionGrid.fillFromBlocks(_PatchQuadBlocks, delta);
}

const CPatchTriangle *CVisualCollisionEntity::findGroundTriangle(const CVector &pos, CVector &res)
{
	CTerrain *landscape = _Owner->getLandscape();
	if (!landscape)
	{
		_LastQueryValid = false;
		return nullptr;
	}
	if (_LastQueryValid && (pos == _LastQueryInput || pos == _LastQueryOutput))
	{
		res = _LastQueryOutput;
		_LastQueryInput = pos;
		return &_LastQueryTriangle;
	}

	refreshCache(*landscape, pos);

	const CVector p0 = pos - CVector(0.f, 0.f, VerticalReach);
	const CVector p1 = pos + CVector(0.f, 0.f, VerticalReach);
	float best = NoHitDistance;
	CPatchTriangle found;
	CPatchTriangle candidates[2];
	for (const CTileDescNode *node = _CollisionGrid.cellAt(pos); node; node = node->Next)
	{
		const sint qbId = node->QuadBlockId;
		kvassertAs(qbId >= 0 && qbId < (sint)_PatchQuadBlocks.size(), "qbId>=0 && qbId<(sint)_PatchQuadBlocks.size()");
		if (qbId >= sint(_PatchQuadBlocks.size()))
			continue;
		_PatchQuadBlocks[size_t(qbId)]->buildQuadTriangles(node->QuadId, candidates);
		for (const CPatchTriangle &tri : candidates)
		{
			CVector hit;
			if (!hitsTriangle(tri, p0, p1, hit))
				continue;
			// Only a strictly nearer hit replaces the best, so the first of equal candidates wins.
			const float d = (hit - pos).sqrnorm();
			if (d < best)
			{
				best = d;
				res = hit;
				found = tri;
			}
		}
	}

	if (best < NoHitDistance)
	{
		_LastQueryValid = true;
		_LastQueryTriangle = found;
		_LastQueryInput = pos;
		_LastQueryOutput = res;
		return &_LastQueryTriangle;
	}
	_LastQueryValid = false;
	return nullptr;
}

bool CVisualCollisionEntity::queryStaticLight(const CVector &pos, std::vector<CLightInfluenceEntry> &pointLights,
                                              uint8 &sunContribution, CRGBA &localAmbient)
{
	localAmbient = CRGBA(0, 0, 0, 0);
	CVector hit;
	const CPatchTriangle *tri = findGroundTriangle(pos, hit);
	if (!tri)
	{
		sunContribution = 255;
		return false;
	}
	// The parameters at the query position itself, not at the point met.
	CUV uv;
	tri->uvAtPosition(pos, uv);
	CTerrain *landscape = _Owner->getLandscape();
	sunContribution = _Owner->sunContribution(landscape->sampleLumel(tri->PatchId, uv));
	landscape->collectTileLightInfluences(tri->PatchId, uv, pointLights);
	return true;
}

} // namespace KV3D
