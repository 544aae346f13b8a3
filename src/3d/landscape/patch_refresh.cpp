// The whole-tree walks that bring a compiled patch up to date after the painter changed it: refine every face around
// the refine centre, move every vertex onto the changed surface, and rebuild every tile material after a tile or
// colour change. Each walk recurses on the left son and loops on the right one, so its depth is the tree's.
#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

namespace
{

/// Puts the leaf's tile faces on (or takes them off) the per-pass lists of its tile material, and marks its tess
/// block for an index rebuild.
void linkLeafTileFaces(CTerrainFace *face, bool add)
{
	CTerrainTileMaterial *tm = face->TileMaterial;
	CTerrainPatch *patch = face->Patch;
	for (uint i = 0; i < KV3D_TILE_FACE_PASSES; ++i)
	{
		if (!tm->Pass[i].PatchRdrPass || !face->TileFaces[i])
			continue;
		if (add)
			tm->PassFaceLists[i].insertFront(face->TileFaces[i]);
		else
			tm->PassFaceLists[i].remove(face->TileFaces[i]);
	}
	const uint block = patch->tessBlockOfFace(face);
	if (block < patch->TessBlocks.size())
		patch->markBlockModified(&patch->TessBlocks[block]);
}

CVector surfacePoint(const CTerrainPatch &patch, CTerrainParamCoord pc)
{
	return patch.evalPosition(pc.getS(), pc.getT());
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Faces

void CTerrainFace::refineAllTree()
{
	for (CTerrainFace *face = this; face;)
	{
		face->refreshErrorMetric();
		const float v = face->ErrorMetric * CLandscapeGlobals::RefineThresholdInverse;
		const sint32 maxLevel = face->Patch->TileLimitLevel + CLandscapeGlobals::TileSubdivisionLimit;
		if (face->isLeaf())
		{
			if (v > 1.f && sint32(face->Level) < maxLevel)
				face->splitFace(true);
		}
		else if (v < 1.f && face->testMerge(true))
			face->tryMerge();

		if (!face->SonLeft)
			break;
		face->SonLeft->refineAllTree();
		face = face->SonRight;
	}
}

void CTerrainFace::refreshGeometryTree()
{
	for (CTerrainFace *face = this; face;)
	{
		face->Patch->extendBlockBox(face);
		CTerrainFace *son = face->SonLeft;
		if (!son)
			break;
		// The split vertex keeps where its morph started; only its end moves onto the new surface.
		son->VBase->EndPos = surfacePoint(*son->Patch, son->PcBase);
		son->VBase->Pos = son->VBase->EndPos;
		son->refreshGeometryTree();
		face = face->SonRight;
	}
}

void CTerrainFace::deleteTileMaterialTree()
{
	if (isLeaf())
	{
		if (TileMaterial)
			linkLeafTileFaces(this, false);
		return;
	}

	SonLeft->deleteTileMaterialTree();
	SonRight->deleteTileMaterialTree();

	const sint32 tileLimit = Patch->TileLimitLevel;
	if (sint32(SonLeft->Level) == tileLimit)
	{
		kvassertAs(!sameTile(SonLeft, SonRight), "!sameTile(SonLeft, SonRight)");
		SonLeft->dropTileMaterial();
		SonRight->dropTileMaterial();
	}
	else if (sint32(SonLeft->Level) > tileLimit)
	{
		kvassertAs(!FBase || !FBase->isLeaf(), "!FBase || !FBase->isLeaf()");
		// The two sons' base corner is the split vertex, shared with the sons of FBase in the same tile: whoever
		// is released first gives it back.
		const bool doneByBase = FBase && FBase->SonLeft && FBase->SonLeft->hasNoTileFaces() && sameTile(this, FBase);
		if (!doneByBase)
			SonLeft->deleteTileCorner(CTerrainTileFace::IdUvBase);
		SonLeft->deleteTileFaces();
		SonRight->deleteTileFaces();
		SonLeft->TileMaterial = nullptr;
		SonRight->TileMaterial = nullptr;
	}
}

void CTerrainFace::recreateTileMaterialTree()
{
	for (CTerrainFace *face = this; face;)
	{
		if (!face->SonLeft)
		{
			if (face->TileMaterial)
				linkLeafTileFaces(face, true);
			break;
		}
		const sint32 tileLimit = face->Patch->TileLimitLevel;
		if (sint32(face->SonLeft->Level) == tileLimit)
		{
			face->SonLeft->buildTileMaterial();
			face->SonRight->buildTileMaterial();
		}
		else if (sint32(face->SonLeft->Level) > tileLimit)
			face->inheritTileMaterial();
		face->SonLeft->recreateTileMaterialTree();
		face = face->SonRight;
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Patches

void CTerrainPatch::refineAllFaces()
{
	kvassert(Son0);
	kvassert(Son1);
	if (!Son0 || !Son1)
		return;
	Son0->refineAllTree();
	Son1->refineAllTree();
}

void CTerrainPatch::refreshGeometry()
{
	kvassert(Son0);
	kvassert(Son1);
	if (!Son0 || !Son1)
		return;
	static const float CornerST[4][2] = {{0.f, 0.f}, {0.f, 1.f}, {1.f, 1.f}, {1.f, 0.f}};
	for (uint i = 0; i < 4; ++i)
	{
		CTerrainVertex *v = CornerVertices[i];
		v->Pos = v->StartPos = v->EndPos = evalPosition(CornerST[i][0], CornerST[i][1]);
	}
	Son0->refreshGeometryTree();
	Son1->refreshGeometryTree();
}

void CTerrainPatch::deleteTileMaterials()
{
	if (!Son0 || !Son1)
		return;
	Son0->deleteTileMaterialTree();
	Son1->deleteTileMaterialTree();
}

void CTerrainPatch::recreateTileMaterials()
{
	if (!Son0 || !Son1)
		return;
	// Unlinked one by one, so that an element left behind can be linked again by the walk.
	for (CTessBlock &block : TessBlocks)
	{
		while (!block.NearVertexList.empty())
			block.NearVertexList.remove(block.NearVertexList.Root);
		for (CTerrainTileMaterial *tm : block.TileMaterials)
			if (tm)
				for (CTerrainNodeList<CTerrainTileFace> &list : tm->PassFaceLists)
					while (!list.empty())
						list.remove(list.Root);
	}
	Son0->recreateTileMaterialTree();
	Son1->recreateTileMaterialTree();
}

} // namespace KV3D
