// The tile records of the tessellation: the tile material shared by the faces of one tile, the tile faces of each
// pass and the near vertices at their corners, created, shared, inherited and released by the split and merge
// paths.
#include "kiv/3d/landscape/dlm_context.h"
#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_face.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

using G = CLandscapeGlobals;

// Gives terrain faces their textured near geometry. A face at the tile limit level builds or
// shares a tile material, gets one tile face per active pass, and hangs a near vertex on each
// corner of each of them. When it splits, the sons take over the material and the corner vertices,
// and only the middle of the left-right edge is new, with uvs averaged from its two ends. Vertices
// are shared by plain pointer with no count, so the neighbour across the base edge decides who
// creates and who frees. Corners therefore go before tile faces, and tile faces before the
// material.
void CTerrainNearVertex::averageUv(const CTerrainNearVertex &a, const CTerrainNearVertex &b)
{
	TileUv = CUV((a.TileUv.U + b.TileUv.U) * 0.5f, (a.TileUv.V + b.TileUv.V) * 0.5f);
	LightmapUv = CUV((a.LightmapUv.U + b.LightmapUv.U) * 0.5f, (a.LightmapUv.V + b.LightmapUv.V) * 0.5f);
	DlmUv = CUV((a.DlmUv.U + b.DlmUv.U) * 0.5f, (a.DlmUv.V + b.DlmUv.V) * 0.5f);
}

void CTerrainTileMaterial::renderTilePass0()
{
	kvassert(Pass[KV3D_TILE_PASS_RGB0].PatchRdrPass);
	appendPassIndices(KV3D_TILE_PASS_RGB0);
}

void CTerrainTileMaterial::renderTileLightmap()
{
	kvassert(Pass[KV3D_TILE_PASS_LIGHTMAP].PatchRdrPass);
	appendPassIndices(KV3D_TILE_PASS_LIGHTMAP);
}

// A pass that is out of range, has no render pass or has no face vector adds no triangles.
void CTerrainTileMaterial::appendPassIndices(uint pass)
{
	if (pass >= KV3D_TILE_PASSES || !Pass[pass].PatchRdrPass)
		return;
	// The lightmap pass draws the RGB0 triangles again: the RGB0 near vertices carry the lightmap
	// uv as well, so it needs no index list of its own.
	const CTerrainFaceVector *fv = PassFaceVectors[pass == KV3D_TILE_PASS_LIGHTMAP ? KV3D_TILE_PASS_RGB0 : pass];
	if (fv)
		G::appendTriangles(fv->IndexStorage, fv->TrianglesAsked);
}

namespace
{

CTerrain &landscapeOf(const CTerrainFace *face)
{
	return *face->Patch->getLandscape();
}

// The corner methods use RGB0 as the sign that a face has tile faces at all, and do nothing
// without it.
bool hasRgb0(const CTerrainFace *face)
{
	kvassertAs(face->TileFaces[KV3D_TILE_PASS_RGB0], "TileFaces[KV3D_TILE_PASS_RGB0]");
	return face->TileFaces[KV3D_TILE_PASS_RGB0] != nullptr;
}

/// The corner's vertex, or null (with the report) for a corner index other than 0, 1, 2.
CTerrainVertex *cornerVertex(const CTerrainFace *face, uint corner)
{
	switch (corner)
	{
	case CTerrainTileFace::IdUvBase: return face->VBase;
	case CTerrainTileFace::IdUvLeft: return face->VLeft;
	case CTerrainTileFace::IdUvRight: return face->VRight;
	default: kvstop; return nullptr;
	}
}

// Unlike cornerVertex, an index that is neither base nor left silently gives the right corner.
CTerrainParamCoord cornerCoord(const CTerrainFace *face, uint corner)
{
	return corner == CTerrainTileFace::IdUvBase   ? face->PcBase
	       : corner == CTerrainTileFace::IdUvLeft ? face->PcLeft
	                                              : face->PcRight;
}

} // namespace

void CTerrainFace::buildTileMaterial()
{
	// The middle of the left-right diagonal lies inside the tile, so it names the tile without the
	// ambiguity of a corner, which touches several tiles.
	const CTerrainParamCoord centre = CTerrainParamCoord::middle(PcLeft, PcRight);
	// Patch coordinates have 15 fractional bits. With OrderS 4 and S 20480 the product is 81920,
	// and the shift gives column 2.
	const uint ts = (uint32(centre.S) * Patch->OrderS) >> 15;
	const uint tt = (uint32(centre.T) * Patch->OrderT) >> 15;
	TileId = uint8(tt * Patch->OrderS + ts);
	kvassertAs(!FBase || FBase->Patch != Patch || FBase->Level <= Patch->TileLimitLevel,
	           "!FBase || FBase->Patch!=Patch || FBase->Level<=Patch->TileLimitLevel");

	// The other half of the tile counts only if it is in the same patch, at exactly the limit
	// level, and already has its material. Whichever half is built first allocates, the second one
	// reuses.
	const bool shared =
	    FBase && FBase->Patch == Patch && sint32(FBase->Level) == Patch->TileLimitLevel && FBase->TileMaterial;
	if (shared)
	{
		kvassertAs(FBase->TileId == TileId, "FBase->TileId== TileId");
		TileMaterial = FBase->TileMaterial;
	}
	else
	{
		CTerrainTileMaterial *tm = landscapeOf(this).allocTileMaterial();
		tm->TileColumn = uint8(ts);
		tm->TileRow = uint8(tt);
		TileMaterial = tm;
		Patch->addTileMaterialToBlock(tm);
		tm->Pass[KV3D_TILE_PASS_LIGHTMAP].PatchRdrPass = Patch->acquireBlockLightmap(ts, tt);
		for (uint p = 0; p < KV3D_TILE_FACE_PASSES; ++p)
			tm->Pass[p].PatchRdrPass = Patch->tileRenderPass(TileId, p);
	}

	// Needs TileMaterial set above, since its render passes decide which tile faces exist.
	createTileFaces();
	const uint corners[3] = {CTerrainTileFace::IdUvBase, CTerrainTileFace::IdUvLeft, CTerrainTileFace::IdUvRight};
	for (const uint corner : corners)
	{
		// Base comes first in the array, so a sharing face creates just that corner and leaves the
		// diagonal to the sharing step below.
		if (shared && corner != CTerrainTileFace::IdUvBase)
			break;
		createTileCorner(corner);
		if (!TileFaces[KV3D_TILE_PASS_RGB0])
			return;
		const CTerrainParamCoord pc = cornerCoord(this, corner);
		// RGB0 alone gets the real lightmap and dynamic lightmap uvs.
		CTerrainNearVertex *rgb0 = TileFaces[KV3D_TILE_PASS_RGB0]->V[corner];
		rgb0->LightmapUv = computeLightmapUv(pc, centre);
		rgb0->DlmUv = computeDlmUv(pc);
		for (uint i = 0; i < KV3D_TILE_FACE_PASSES; ++i)
		{
			if (!TileFaces[i])
				continue;
			TileFaces[i]->V[corner]->TileUv = computeTileUv(i, 0, pc, centre);
			// Passes from 1 up have no use for a lightmap uv here, so that slot carries the uv of
			// their alpha stage.
			if (i >= 1)
				TileFaces[i]->V[corner]->LightmapUv = computeTileUv(i, 1, pc, centre);
		}
		// The uvs must be complete before this step hands the vertices to the patch.
		fillTileCorner(corner);
	}
	if (shared)
	{
		// The diagonal's two corners belong to the other half of the tile too.
		shareTileCorner(CTerrainTileFace::IdUvLeft, FBase, CTerrainTileFace::IdUvRight);
		// The two halves face each other, so left and right swap: this face's right corner is the
		// other half's left one.
		shareTileCorner(CTerrainTileFace::IdUvRight, FBase, CTerrainTileFace::IdUvLeft);
	}
}

void CTerrainFace::dropTileMaterial()
{
	if (!TileMaterial)
		return;
	// The base corner belongs to this half alone and can go in either case. It must go while
	// TileFaces and TileMaterial are still set, because deleteTileCorner reads both.
	deleteTileCorner(CTerrainTileFace::IdUvBase);
	kvassertAs(!FBase || FBase->Level <= Patch->TileLimitLevel, "!FBase || FBase->Level<=Patch->TileLimitLevel");
	// While the other half still holds the material, it also uses the diagonal's vertices, so only
	// the tile face records are freed. The last half to leave frees the diagonal, the block
	// lightmap and the material.
	if (FBase && FBase->Patch == Patch && sint32(FBase->Level) == Patch->TileLimitLevel && FBase->TileMaterial)
		deleteTileFaces();
	else
	{
		deleteTileCorner(CTerrainTileFace::IdUvLeft);
		deleteTileCorner(CTerrainTileFace::IdUvRight);
		deleteTileFaces();
		CTerrainTileMaterial *tm = TileMaterial;
		// The column and row are read from the material, so the lightmap is released before the
		// material is freed.
		Patch->releaseBlockLightmap(tm->TileColumn, tm->TileRow);
		Patch->removeTileMaterialFromBlock(tm);
		landscapeOf(this).freeTileMaterial(tm);
	}
	TileMaterial = nullptr;
}

// Both sons must exist. Each gets its own tile face records, but points at the father's material
// and near vertices.
void CTerrainFace::inheritTileMaterial()
{
	for (CTerrainFace *son : {SonLeft, SonRight})
	{
		son->TileMaterial = TileMaterial;
		son->TileId = TileId;
		son->createTileFaces();
	}
	// The father's base becomes the left son's left corner and the right son's right corner. The
	// father's left and right corners fill the two places that remain.
	SonLeft->shareTileCorner(CTerrainTileFace::IdUvLeft, this, CTerrainTileFace::IdUvBase);
	SonLeft->shareTileCorner(CTerrainTileFace::IdUvRight, this, CTerrainTileFace::IdUvLeft);
	SonRight->shareTileCorner(CTerrainTileFace::IdUvLeft, this, CTerrainTileFace::IdUvRight);
	SonRight->shareTileCorner(CTerrainTileFace::IdUvRight, this, CTerrainTileFace::IdUvBase);

	// The sons' base is the middle of the father's left-right edge. If the face across that edge
	// has already split within the same tile, its sons own a vertex there, and a second one would
	// duplicate it.
	CTerrainFace *across = FBase ? FBase->SonLeft : nullptr;
	if (across && across->TileMaterial && FBase->Patch == Patch && FBase->TileId == TileId)
	{
		SonLeft->shareTileCorner(CTerrainTileFace::IdUvBase, across, CTerrainTileFace::IdUvBase);
		SonRight->shareTileCorner(CTerrainTileFace::IdUvBase, across, CTerrainTileFace::IdUvBase);
		return;
	}
	SonLeft->createTileCorner(CTerrainTileFace::IdUvBase);
	// Sharing before the uvs are set is fine: both sons point at the same vertex, so what is
	// written through the left son shows in the right one.
	SonRight->shareTileCorner(CTerrainTileFace::IdUvBase, SonLeft, CTerrainTileFace::IdUvBase);
	SonLeft->inheritTileCornerUv(this);
	SonLeft->fillTileCorner(CTerrainTileFace::IdUvBase);
}

void CTerrainFace::createTileFaces()
{
	kvassert(TileMaterial);
	if (!TileMaterial)
		return;
	for (uint i = 0; i < KV3D_TILE_FACE_PASSES; ++i)
	{
		kvassertAs(TileFaces[i] == NULL, "TileFaces[i]==NULL");
		// A pass without a render pass keeps a null tile face, which the loops over TileFaces
		// skip.
		if (TileMaterial->Pass[i].PatchRdrPass && !TileFaces[i])
			TileFaces[i] = landscapeOf(this).allocTileFace();
	}
}

// Frees the records only. Near vertices still hanging on them are not freed, so the caller must
// have deleted them or left them to another face.
void CTerrainFace::deleteTileFaces()
{
	for (uint i = 0; i < KV3D_TILE_FACE_PASSES; ++i)
	{
		if (!TileFaces[i])
			continue;
		landscapeOf(this).freeTileFace(TileFaces[i]);
		TileFaces[i] = nullptr;
	}
}

// Allocates one vertex per existing pass, since uvs differ between passes while the source vertex
// is the same. A previous pointer in the corner is overwritten, and the uvs are left for the
// caller to set.
void CTerrainFace::createTileCorner(uint corner)
{
	if (!hasRgb0(this))
		return;
	CTerrainVertex *source = cornerVertex(this, corner);
	if (!source)
		return;
	for (CTerrainTileFace *tf : TileFaces)
	{
		if (!tf)
			continue;
		CTerrainNearVertex *nv = landscapeOf(this).allocNearVertex();
		nv->SourceVertex = source;
		tf->V[corner] = nv;
		Patch->addNearVertexToBlock(TileMaterial, nv);
	}
}

void CTerrainFace::fillTileCorner(uint corner)
{
	if (!hasRgb0(this) || corner > 2)
		return;
	for (CTerrainTileFace *tf : TileFaces)
	{
		if (!tf)
			continue;
		// Creation comes first, as the fill that follows works on the created vertex.
		Patch->createNearVertexIfVisible(tf->V[corner]);
		Patch->fillNearVertexIfVisible(tf->V[corner]);
	}
}

// For vertices that already went through fillTileCorner: repeats the fill without the creation.
void CTerrainFace::refillTileCorner(uint corner)
{
	if (!hasRgb0(this) || corner > 2)
		return;
	for (CTerrainTileFace *tf : TileFaces)
		if (tf)
			Patch->fillNearVertexIfVisible(tf->V[corner]);
}

// Clears the pointer in this face only. Other faces sharing the vertex keep theirs, so call it
// once none of them will use it again.
void CTerrainFace::deleteTileCorner(uint corner)
{
	if (!hasRgb0(this))
		return;
	if (corner > 2)
	{
		kvstop;
		return;
	}
	for (CTerrainTileFace *tf : TileFaces)
	{
		if (!tf || !tf->V[corner])
			continue;
		CTerrainNearVertex *nv = tf->V[corner];
		tf->V[corner] = nullptr;
		Patch->deleteNearVertexIfVisible(nv);
		Patch->removeNearVertexFromBlock(TileMaterial, nv);
		landscapeOf(this).freeNearVertex(nv);
	}
}

void CTerrainFace::shareTileCorner(uint corner, CTerrainFace *srcFace, uint srcCorner)
{
	if (!hasRgb0(this) || corner > 2 || srcCorner > 2)
		return;
	// Passes are matched one to one. If the source lacks a pass, this face's corner stays as it
	// was.
	for (uint i = 0; i < KV3D_TILE_FACE_PASSES; ++i)
	{
		if (!TileFaces[i])
			continue;
		kvassertAs(srcFace->TileFaces[i], "srcFace->TileFaces[i]");
		if (srcFace->TileFaces[i])
			TileFaces[i]->V[corner] = srcFace->TileFaces[i]->V[srcCorner];
	}
}

void CTerrainFace::inheritTileCornerUv(CTerrainFace *father)
{
	if (!hasRgb0(this))
		return;
	// The father's left and right corners must be set in each pass, as both are dereferenced.
	for (uint i = 0; i < KV3D_TILE_FACE_PASSES; ++i)
	{
		if (!TileFaces[i])
			continue;
		kvassertAs(father->TileFaces[i], "baseFace->TileFaces[i]");
		kvassertAs(TileFaces[i]->V[CTerrainTileFace::IdUvBase], "TileFaces[i]->V[IdUvBase]");
		const CTerrainTileFace *src = father->TileFaces[i];
		if (src && TileFaces[i]->V[CTerrainTileFace::IdUvBase])
			TileFaces[i]->V[CTerrainTileFace::IdUvBase]->averageUv(*src->V[CTerrainTileFace::IdUvLeft],
			                                                       *src->V[CTerrainTileFace::IdUvRight]);
	}
}

CUV CTerrainFace::computeTileUv(uint pass, uint alphaStage, CTerrainParamCoord pc, CTerrainParamCoord centre) const
{
	// Turns a tile corner into 0 or 1 on each axis by its side of the tile's centre, so it holds
	// only for corners of the whole tile. Smaller faces get averaged uvs instead.
	float u = centre.S < pc.S ? 1.f : 0.f;
	float v = centre.T < pc.T ? 1.f : 0.f;
	uint8 orient = 0;
	CVector scaleBias(0.f, 0.f, 1.f);
	bool is256 = false;
	uint8 uvOff = 0;
	Patch->tileUvInfo(TileId, pass, alphaStage != 0, orient, scaleBias, is256, uvOff);
	float tu = u;
	float tv = v;
	// Quarter turns within the unit square: orientation 1 sends (0, 0) to (1, 0), and orientation
	// 3 sends it to (0, 1).
	switch (orient & 3)
	{
	case 1: tu = 1.f - v, tv = u; break;
	case 2: tu = 1.f - u, tv = 1.f - v; break;
	case 3: tu = v, tv = 1.f - u; break;
	default: break;
	}
	u = tu;
	v = tv;
	float halfBias = G::TileUvBias128;
	float halfScale = G::TileUvScale128;
	if (is256)
	{
		// A 256 picture holds four tiles, so the uv shrinks to one quadrant after the turn. With
		// uvOff 2, the corner (1, 0) becomes (0.5, 0), then (1, 0.5).
		u *= 0.5f;
		v *= 0.5f;
		if (uvOff == 2 || uvOff == 3)
			u += 0.5f;
		if (uvOff == 1 || uvOff == 2)
			v += 0.5f;
		halfBias = G::TileUvBias256;
		halfScale = G::TileUvScale256;
	}
	return CUV(scaleBias.z * u * halfScale + scaleBias.x + halfBias,
	           scaleBias.z * v * halfScale + scaleBias.y + halfBias);
}

CUV CTerrainFace::computeLightmapUv(CTerrainParamCoord pc, CTerrainParamCoord centre) const
{
	const float u = centre.S < pc.S ? 1.f : 0.f;
	const float v = centre.T < pc.T ? 1.f : 0.f;
	CVector scaleBias;
	// Reads the tile's column and row from the material, which must already be set.
	Patch->blockLightmapUV(TileMaterial->TileColumn, TileMaterial->TileRow, scaleBias);
	return CUV(scaleBias.z * u + scaleBias.x, scaleBias.z * v + scaleBias.y);
}

CUV CTerrainFace::computeDlmUv(CTerrainParamCoord pc) const
{
	// The tile material holds a reference on the context. Without one the uv addresses nothing, as on the far
	// vertices.
	const CTerrainDLMContext *dlmCtx = Patch->_DLMContext;
	kvassert(dlmCtx);
	if (!dlmCtx)
		return CUV(1.f, 1.f);
	// Linear over the whole patch, so unlike the tile uv it needs no tile centre.
	return CUV(dlmCtx->UVScaleU * pc.getS() + dlmCtx->UVBiasU, dlmCtx->UVScaleV * pc.getT() + dlmCtx->UVBiasV);
}

bool CTerrainFace::hasNoTileFaces() const
{
	for (const CTerrainTileFace *tf : TileFaces)
		if (tf)
			return false;
	return true;
}

} // namespace KV3D
