// The landscape's pools of tessellation records. A new face joins the list of new faces, which the refine tests in
// the same pass; a released face first leaves whatever priority ring holds it.
#include "kiv/3d/landscape/terrain.h"

namespace KV3D
{

CTerrainFace *CTerrain::allocFace()
{
	CTerrainFace *face = _FaceAllocator.allocate();
	face->linkAfter(&_NewLeavesRoot);
	return face;
}

void CTerrain::freeFace(CTerrainFace *face)
{
	if (!face)
		return;
	face->unlinkInPriorityList();
	_FaceAllocator.free(face);
}

CTerrainVertex *CTerrain::allocVertex()
{
	return _VertexAllocator.allocate();
}

void CTerrain::freeVertex(CTerrainVertex *vertex)
{
	_VertexAllocator.free(vertex);
}

CTerrainNearVertex *CTerrain::allocNearVertex()
{
	return _NearVertexAllocator.allocate();
}

void CTerrain::freeNearVertex(CTerrainNearVertex *vertex)
{
	_NearVertexAllocator.free(vertex);
}

CTerrainFarVertex *CTerrain::allocFarVertex()
{
	return _FarVertexAllocator.allocate();
}

void CTerrain::freeFarVertex(CTerrainFarVertex *vertex)
{
	_FarVertexAllocator.free(vertex);
}

CTerrainTileMaterial *CTerrain::allocTileMaterial()
{
	return _TileMaterialAllocator.allocate();
}

void CTerrain::freeTileMaterial(CTerrainTileMaterial *tileMaterial)
{
	_TileMaterialAllocator.free(tileMaterial);
}

CTerrainTileFace *CTerrain::allocTileFace()
{
	return _TileFaceAllocator.allocate();
}

void CTerrain::freeTileFace(CTerrainTileFace *tileFace)
{
	_TileFaceAllocator.free(tileFace);
}

} // namespace KV3D
