// Visual collision's shared side: the manager's pools and sun contribution table, and the patch parameters of a
// point on a patch triangle.
#include "kiv/3d/landscape/visual_collision.h"

#include "kiv/3d/landscape/terrain.h"

#include <algorithm>
#include <cmath>

namespace KV3D
{

// ---------------------------------------------------------------------------------------------------------------------
// Manager

CVisualCollisionManager::CVisualCollisionManager()
{
	bindLandscape(nullptr);
	buildSunContributionTable(0.5f, 0.5f);
}

CVisualCollisionManager::~CVisualCollisionManager()
{
	bindLandscape(nullptr);
}

// Only the pointer is kept; with null, findGroundTriangle reports no ground.
void CVisualCollisionManager::bindLandscape(CTerrain *landscape)
{
	_Landscape = landscape;
}

CTerrain *CVisualCollisionManager::getLandscape() const
{
	return _Landscape;
}

// The curve reaches full sun at maxThreshold of the byte range, and a power below 1 lifts the
// values under it. With 0.5 and 0.5, entry 64 is the root of about 0.502 times 255, floored to
// 180, and entries from 128 up are 255.
void CVisualCollisionManager::buildSunContributionTable(float power, float maxThreshold)
{
	power = std::clamp(power, 0.f, 1.f);
	const float r = 1.f / maxThreshold;
	const float oo255 = 0.003921569f;
	for (uint i = 0; i < 256; ++i)
	{
		const float v = std::floor(std::pow((float(i) * oo255) * r, power) * 255.f);
		// Entry 255 would come to about 360 with those values, more than a uint8 holds, hence the
		// clamp before the cast.
		_SunContributionTable[i] = uint8(std::clamp(v, 0.f, 255.f));
	}
}

CTileDescNode *CVisualCollisionManager::allocTileDescNode()
{
	return _TileDescNodeAllocator.allocate();
}

void CVisualCollisionManager::freeTileDescNode(CTileDescNode *node)
{
	if (node)
		_TileDescNodeAllocator.free(node);
}

CPatchVertexBlock *CVisualCollisionManager::allocPatchVertexBlock()
{
	return _PatchVertexBlockAllocator.allocate();
}

void CVisualCollisionManager::freePatchVertexBlock(CPatchVertexBlock *block)
{
	if (block)
		_PatchVertexBlockAllocator.free(block);
}

// ---------------------------------------------------------------------------------------------------------------------
// Patch triangles

void CPatchTriangle::uvAtPosition(const CVector &pos, CUV &uv) const
{
	// The parameters vary linearly, so a gradient and the offset from V0 suffice; at V0 the offset
	// is zero and Uv0 remains. The position need not lie on the triangle.
	CVector gradU, gradV;
	computeGradient(Uv0.U, Uv1.U, Uv2.U, gradU);
	computeGradient(Uv0.V, Uv1.V, Uv2.V, gradV);
	uv.U = Uv0.U + gradU * (pos - V0);
	uv.V = Uv0.V + gradV * (pos - V0);
}

} // namespace KV3D
