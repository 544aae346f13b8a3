// The tess blocks of a patch: bounds, clipping, the modified list and the index arrays of one block; and the
// patch's bookkeeping that files faces, vertices and tile materials into its blocks.
#include "kiv/3d/landscape/tess_block.h"

#include "kiv/3d/landscape/face_vector.h"
#include "kiv/3d/landscape/landscape_globals.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/vegetation/vegetation_manager.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

using G = CLandscapeGlobals;

// ---------------------------------------------------------------------------------------------------------------------
// CTessBlock

void CTessBlock::addPosition(const CVector &pos)
{
	// The first point replaces the box outright; extending the initial box instead would keep
	// whatever it covered before.
	if (BoxEmpty)
	{
		BoxEmpty = false;
		BlockBox = CAxisBox(pos, CVector(0.f, 0.f, 0.f));
	}
	else if (!BlockBox.include(pos))
		BlockBox.extend(pos);
}

// The sphere encloses the box, its radius being the half diagonal: half sizes 3, 4, 0 give 5. The
// clip and transition tests read only the sphere, so this must follow any growth of the box.
void CTessBlock::updateSphere()
{
	BlockSphere.Center = BlockBox.Center;
	BlockSphere.Radius = BlockBox.HalfSize.norm();
}

// The transition test only raises its flags, so they have to be lowered here before a block is
// tested again.
void CTessBlock::clearClipFlags()
{
	Clipped = false;
	BeyondFarTransition = false;
	InsideFarTransition = false;
}

void CTessBlock::clip()
{
	Clipped = false;
	for (const CPlane &plane : G::CurrentClipPlanes)
	{
		if (!BlockSphere.reachesBackSide(plane))
		{
			Clipped = true;
			break;
		}
	}
}

// With a distance of 50, a width of 10 and a radius of 5, the block is beyond past 55 and inside
// below 35. In between neither flag is raised, and the block may need both sides of the
// transition.
void CTessBlock::testFarTransition(const CVector &viewPos, float transitionDist, float transitionWidth)
{
	const float dist = (BlockSphere.Center - viewPos).norm();
	const float r = BlockSphere.Radius;
	if (dist - r > transitionDist)
		BeyondFarTransition = true;
	else if (transitionDist - transitionWidth > dist + r)
		InsideFarTransition = true;
}

void CTessBlock::releaseIndices(CTerrainFaceVectorManager &manager)
{
	// Taking the pointer by reference lets it be nulled here, so a second release cannot return
	// the same array twice.
	auto giveBack = [&](CTerrainFaceVector *&fv)
	{
		if (fv)
			manager.returnFaceVector(fv);
		fv = nullptr;
	};
	giveBack(Far0FaceVector);
	giveBack(Far1FaceVector);
	for (CTerrainTileMaterial *tm : TileMaterials)
		if (tm)
			for (CTerrainFaceVector *&fv : tm->PassFaceVectors)
				giveBack(fv);
}

// Inserts the block right behind the root and gives back its index arrays, which no longer match
// its content. A block already in the list keeps its place.
void CTessBlock::linkModified(CTessBlock *root, CTerrainFaceVectorManager &manager)
{
	if (isModified())
		return;
	ModifiedPrec = root;
	ModifiedNext = root->ModifiedNext;
	if (root->ModifiedNext)
		root->ModifiedNext->ModifiedPrec = this;
	root->ModifiedNext = this;
	releaseIndices(manager);
}

void CTessBlock::unlinkModified()
{
	if (!isModified())
		return;
	// The root stands in front of every linked block, so a predecessor always exists and only the
	// tail needs a test.
	ModifiedPrec->ModifiedNext = ModifiedNext;
	if (ModifiedNext)
		ModifiedNext->ModifiedPrec = ModifiedPrec;
	ModifiedPrec = nullptr;
	ModifiedNext = nullptr;
}

namespace
{

// Writes three indices per face with no bound check. The storage was requested for the face count
// at build time, so a face list that grows needs a new array first; marking the block modified
// returns the old one.
void writeFarIndices(const CTerrainNodeList<CTerrainFace> &faces, CTerrainFaceVector *fv, bool far1)
{
	uint32 *dst = fv->IndexStorage;
	for (const CTerrainFace *f = faces.Root; f; f = f->Next)
	{
		*dst++ = uint32(far1 ? f->FVBase->Index1 : f->FVBase->Index0);
		*dst++ = uint32(far1 ? f->FVLeft->Index1 : f->FVLeft->Index0);
		*dst++ = uint32(far1 ? f->FVRight->Index1 : f->FVRight->Index0);
	}
}

} // namespace

// Requests one triangle per face, so 10 faces fill 30 indices. An empty block takes no array, and
// one already held is not replaced.
void CTessBlock::buildFar0Indices(CTerrainFaceVectorManager &manager)
{
	kvassertAs(Far0FaceVector == NULL, "Far0FaceVector==NULL");
	if (FaceList.empty() || Far0FaceVector)
		return;
	Far0FaceVector = manager.takeFaceVector(uint32(FaceList.size()));
	refreshFar0Indices();
}

void CTessBlock::buildFar1Indices(CTerrainFaceVectorManager &manager)
{
	kvassertAs(Far1FaceVector == NULL, "Far1FaceVector==NULL");
	if (FaceList.empty() || Far1FaceVector)
		return;
	Far1FaceVector = manager.takeFaceVector(uint32(FaceList.size()));
	refreshFar1Indices();
}

// Rewrites the indices in the array already held, which is enough when vertex indices change but
// the face list does not.
void CTessBlock::refreshFar0Indices()
{
	if (FaceList.empty())
		return;
	kvassertAs(Far0FaceVector != NULL, "Far0FaceVector!=NULL");
	if (Far0FaceVector)
		writeFarIndices(FaceList, Far0FaceVector, false);
}

void CTessBlock::refreshFar1Indices()
{
	if (FaceList.empty())
		return;
	kvassertAs(Far1FaceVector != NULL, "Far1FaceVector!=NULL");
	if (Far1FaceVector)
		writeFarIndices(FaceList, Far1FaceVector, true);
}

void CTessBlock::buildTileIndices(CTerrainFaceVectorManager &manager)
{
	for (CTerrainTileMaterial *tm : TileMaterials)
	{
		if (!tm)
			continue;
		// Only an active pass with faces and no array yet requests one; arrays already held are
		// simply rewritten by the refresh below.
		for (uint pass = 0; pass < KV3D_TILE_FACE_PASSES; ++pass)
			if (tm->Pass[pass].PatchRdrPass && !tm->PassFaceLists[pass].empty() && !tm->PassFaceVectors[pass])
				tm->PassFaceVectors[pass] = manager.takeFaceVector(uint32(tm->PassFaceLists[pass].size()));
	}
	refreshTileIndices();
}

void CTessBlock::refreshTileIndices()
{
	for (CTerrainTileMaterial *tm : TileMaterials)
	{
		if (!tm)
			continue;
		for (uint pass = 0; pass < KV3D_TILE_FACE_PASSES; ++pass)
		{
			if (!tm->Pass[pass].PatchRdrPass || tm->PassFaceLists[pass].empty())
				continue;
			CTerrainFaceVector *faceVector = tm->PassFaceVectors[pass];
			kvassertAs(faceVector != NULL, "faceVector!=NULL");
			if (!faceVector)
				continue;
			uint32 *dst = faceVector->IndexStorage;
			for (const CTerrainTileFace *tf = tm->PassFaceLists[pass].Root; tf; tf = tf->Next)
			{
				*dst++ = uint32(tf->V[0]->Index);
				*dst++ = uint32(tf->V[1]->Index);
				*dst++ = uint32(tf->V[2]->Index);
			}
		}
	}
}

void CTessBlock::copyTileIndices(CTerrainTileMaterial *tileMaterial, uint pass)
{
	// The lightmap pass draws the same triangles as the RGB0 pass, so it borrows that array, while
	// the activity test below still looks at the pass asked for.
	const uint source = pass == KV3D_TILE_PASS_LIGHTMAP ? KV3D_TILE_PASS_RGB0 : pass;
	if (pass >= KV3D_TILE_PASSES || !tileMaterial->Pass[pass].PatchRdrPass)
		return;
	const CTerrainFaceVector *fv = tileMaterial->PassFaceVectors[source];
	if (fv)
		G::appendTriangles(fv->IndexStorage, fv->TrianglesAsked);
}

// ---------------------------------------------------------------------------------------------------------------------
// The patch's bookkeeping

namespace
{

/// Block of a parameter coordinate, and its kind: 0 on a block border in s and t, 2 in one of them, 1 inside.
uint blockOfCoord(const CTerrainPatch &patch, CTerrainParamCoord pc, uint &kind)
{
	// A block spans 0x8000 after scaling. With OrderS 8 there are 4 blocks: S = 0x3000 scales to
	// 0xC000, inside block 1, while S = 0x2000 scales to 0x8000, exactly on a border. At S =
	// 0x8000 the column is 4, past the last one, so the returned index is meant for kind 1 only.
	const uint hs = patch.OrderS / 2;
	const uint ht = patch.OrderT / 2;
	const uint32 ps = hs * pc.S;
	const uint32 pt = ht * pc.T;
	const bool borderS = (ps & 0x7FFF) == 0;
	const bool borderT = (pt & 0x7FFF) == 0;
	kind = (borderS && borderT) ? 0 : (borderS || borderT) ? 2 : 1;
	return (pt >> 15) * hs + (ps >> 15);
}

} // namespace

// Takes the middle of the left-right edge and then halfway to the base, a point inside the
// triangle, so a face touching a block border still lands on its own side. With OrderS 8, left
// 0x2000, right 0x4000 and base 0x2000 give s = 0x2800, which scales to 0xA000 and column 1.
uint CTerrainPatch::tessBlockOfFace(const CTerrainFace *face) const
{
	const uint32 s = ((uint32(face->PcLeft.S) + face->PcRight.S) / 2 + face->PcBase.S) / 2;
	const uint32 t = ((uint32(face->PcLeft.T) + face->PcRight.T) / 2 + face->PcBase.T) / 2;
	return ((t * (OrderT / 2)) >> 15) * (OrderS / 2) + (((OrderS / 2) * s) >> 15);
}

void CTerrainPatch::markBlockModified(CTessBlock *block)
{
	// A patch clipped from rendering never enters its blocks in the list, so callers cannot count
	// on the index arrays being returned here.
	if (RenderClipped || block->isModified())
		return;
	CTerrain *land = getLandscape();
	if (land)
		block->linkModified(&land->getTessBlockModificationRoot(), land->getFaceVectorManager());
}

// Counts one reference for each deep face, near tile, near vertex and far vertex inside a block;
// the first one creates the blocks.
void CTerrainPatch::acquireTessBlocks()
{
	++TessBlockRefCount;
	if (!TessBlocks.empty())
		return;
	const uint os = OrderS / 2;
	const uint ot = OrderT / 2;
	kvassertAs(os > 0, "os>0");
	kvassertAs(ot > 0, "ot>0");
	if (os == 0 || ot == 0)
		return;
	// Sized once and left alone until the last reference goes, because vertices and the modified
	// list keep raw pointers to the elements.
	TessBlocks.resize(size_t(os) * ot);
	for (CTessBlock &block : TessBlocks)
		block.Patch = this;
	// One clip block covers two by two tess blocks, rounded up: 8 by 1 tess blocks need 4. Entries
	// stay null without a vegetation manager.
	VegetationBlocks.assign(size_t((ot + 1) / 2) * ((os + 1) / 2), nullptr);
	if (CTerrain *land = getLandscape())
	{
		if (CVegetationManager *manager = land->getVegetationManager())
			for (CVegetationClipBlock *&clipBlock : VegetationBlocks)
				clipBlock = manager->newClipBlock();
		land->linkNearLightingPatch(this);
	}
}

// The last release destroys the blocks, so a caller must take its item out of the block first and
// not touch the block afterwards.
void CTerrainPatch::releaseTessBlocks()
{
	--TessBlockRefCount;
	kvassertAs(TessBlockRefCount >= 0, "TessBlockRefCount>=0");
	if (TessBlockRefCount <= 0)
		dropTessBlocks();
}

void CTerrainPatch::dropTessBlocks()
{
	if (CTerrain *land = getLandscape())
	{
		// The vegetation of every block, then the clip blocks, go back to the manager.
		releaseAllVegetationBlocks();
		VegetationBlocks.clear();
		land->unlinkNearLightingPatch(this);
		for (CTessBlock &block : TessBlocks)
		{
			// Both steps must precede the clear: the arrays belong to the manager, and the
			// modified list would otherwise point into freed blocks.
			block.releaseIndices(land->getFaceVectorManager());
			block.unlinkModified();
		}
	}
	TessBlockRefCount = 0;
	TessBlocks.clear();
}

void CTerrainPatch::emptyMasterBlock()
{
	kvassert(RenderClipped);
	MasterBlock.FarVertexList.forgetAll();
	MasterBlock.FaceList.forgetAll();
	NumRenderableFaces = 0;
	// Near vertices are filed only in tess blocks, so this list has to be empty.
	kvassertAs(MasterBlock.NearVertexList.size() == 0, "MasterBlock.NearVertexList.size()==0");
}

namespace
{

// Files or unfiles the face's tile faces in the material's list for each active pass. A face
// without a tile material has none and is left alone.
void linkTileFaces(CTerrainPatch *patch, CTerrainFace *face, bool add)
{
	CTerrainTileMaterial *tm = face->TileMaterial;
	if (!tm)
		return;
	for (uint i = 0; i < KV3D_TILE_FACE_PASSES; ++i)
	{
		if (!tm->Pass[i].PatchRdrPass)
			continue;
		kvassertAs(face->TileFaces[i], "face->TileFaces[i]");
		if (!face->TileFaces[i])
			continue;
		if (add)
			tm->PassFaceLists[i].insertFront(face->TileFaces[i]);
		else
			tm->PassFaceLists[i].remove(face->TileFaces[i]);
	}
	patch->markBlockModified(&patch->TessBlocks[patch->tessBlockOfFace(face)]);
}

} // namespace

void CTerrainPatch::addFaceToBlocks(CTerrainFace *face)
{
	++NumRenderableFaces;
	// Coarse faces go to the master block and take no reference on the tess blocks. Removal
	// repeats this test, so a face's level must not change while it is filed.
	if (sint32(face->Level) < BlockLevelLimit)
	{
		MasterBlock.FaceList.insertFront(face);
		++MasterBlock.ContentCount;
		markBlockModified(&MasterBlock);
		return;
	}
	acquireTessBlocks();
	if (TessBlocks.empty())
		return;
	CTessBlock &block = TessBlocks[tessBlockOfFace(face)];
	block.FaceList.insertFront(face);
	++block.ContentCount;
	markBlockModified(&block);
	// A face still morphing covers both ends of its morph.
	for (const CTerrainVertex *v : {face->VBase, face->VLeft, face->VRight})
		block.addPosition(v->EndPos);
	for (const CTerrainVertex *v : {face->VBase, face->VLeft, face->VRight})
		block.addPosition(v->StartPos);
	block.updateSphere();
	linkTileFaces(this, face, true);
}

// Widens the bounds for a face already filed, using its end positions only; the lists and counts
// stay as they are.
void CTerrainPatch::extendBlockBox(CTerrainFace *face)
{
	// Coarse faces live in the master block, and a patch that holds none deeper has no tess blocks at all.
	if (sint32(face->Level) < BlockLevelLimit || TessBlocks.empty())
		return;
	CTessBlock &block = TessBlocks[tessBlockOfFace(face)];
	for (const CTerrainVertex *v : {face->VBase, face->VLeft, face->VRight})
		block.addPosition(v->EndPos);
	block.updateSphere();
}

// Undoes the filing but leaves the block's box and sphere as they were, so the bounds may be
// larger than the remaining faces need.
void CTerrainPatch::removeFaceFromBlocks(CTerrainFace *face)
{
	--NumRenderableFaces;
	kvassertAs(NumRenderableFaces >= 0, "NumRenderableFaces>=0");
	if (sint32(face->Level) < BlockLevelLimit)
	{
		MasterBlock.FaceList.remove(face);
		--MasterBlock.ContentCount;
		markBlockModified(&MasterBlock);
		return;
	}
	if (TessBlocks.empty())
		return;
	CTessBlock &block = TessBlocks[tessBlockOfFace(face)];
	block.FaceList.remove(face);
	--block.ContentCount;
	markBlockModified(&block);
	linkTileFaces(this, face, false);
	// Comes last, since this may be the reference that keeps the block alive.
	releaseTessBlocks();
}

void CTerrainPatch::addTileMaterialToBlock(CTerrainTileMaterial *tileMaterial)
{
	kvassertAs(tileMaterial, "tm");
	if (!tileMaterial)
		return;
	acquireTessBlocks();
	if (TessBlocks.empty())
		return;
	CTessBlock &block = TessBlocks[tessBlockOfTile(tileMaterial->TileColumn, tileMaterial->TileRow)];
	block.TileMaterials[tileSlotInBlock(tileMaterial->TileColumn, tileMaterial->TileRow)] = tileMaterial;
	// ContentCount mixes faces and near tiles, TileMaterialCount holds the tiles alone, and the
	// master block's TileMaterialCount totals them over the patch.
	++block.ContentCount;
	++block.TileMaterialCount;
	++MasterBlock.TileMaterialCount;
	markBlockModified(&block);
	// Each near tile holds a reference on the patch's dynamic lightmap, which its near vertices address.
	acquireLightContext();
	// The block's first near tile brings its vegetation.
	if (block.TileMaterialCount == 1)
		if (CTerrain *land = getLandscape(); land && land->isVegetationActive())
			createVegetationBlock(tessBlockOfTile(tileMaterial->TileColumn, tileMaterial->TileRow),
			                      tileMaterial->TileColumn, tileMaterial->TileRow);
}

void CTerrainPatch::removeTileMaterialFromBlock(CTerrainTileMaterial *tileMaterial)
{
	kvassertAs(tileMaterial, "tm");
	if (!tileMaterial || TessBlocks.empty())
		return;
	CTessBlock &block = TessBlocks[tessBlockOfTile(tileMaterial->TileColumn, tileMaterial->TileRow)];
	// Its index arrays go back with the block's, before the material leaves the block.
	markBlockModified(&block);
	// The marking above returns nothing when the patch is clipped from rendering or the block is
	// already listed, so arrays still held are returned here.
	if (CTerrain *land = getLandscape())
		for (CTerrainFaceVector *&fv : tileMaterial->PassFaceVectors)
			if (fv)
			{
				land->getFaceVectorManager().returnFaceVector(fv);
				fv = nullptr;
			}
	block.TileMaterials[tileSlotInBlock(tileMaterial->TileColumn, tileMaterial->TileRow)] = nullptr;
	--block.ContentCount;
	--block.TileMaterialCount;
	--MasterBlock.TileMaterialCount;
	// The block's last near tile takes the vegetation with it, before the release below can drop
	// the vegetation blocks altogether.
	if (block.TileMaterialCount == 0)
		releaseVegetationBlock(tessBlockOfTile(tileMaterial->TileColumn, tileMaterial->TileRow));
	releaseTessBlocks();
	releaseLightContext(1);
}

// Only a vertex strictly inside a block is filed there. One on a block border can serve faces of
// several blocks, so it goes to the master block and holds no reference.
void CTerrainPatch::addFarVertexToBlock(CTerrainFarVertex *farVertex)
{
	uint kind = 0;
	const uint numtb = blockOfCoord(*this, farVertex->Pc, kind);
	if (kind == 1)
	{
		acquireTessBlocks();
		if (numtb < TessBlocks.size())
		{
			farVertex->OwnerBlock = &TessBlocks[numtb];
			TessBlocks[numtb].FarVertexList.insertFront(farVertex);
			return;
		}
	}
	farVertex->OwnerBlock = &MasterBlock;
	MasterBlock.FarVertexList.insertFront(farVertex);
}

// Finds the block again from the vertex's coordinates, which therefore must not change while it is
// filed.
void CTerrainPatch::removeFarVertexFromBlock(CTerrainFarVertex *farVertex)
{
	uint kind = 0;
	const uint numtb = blockOfCoord(*this, farVertex->Pc, kind);
	if (kind == 1 && numtb < TessBlocks.size())
	{
		TessBlocks[numtb].FarVertexList.remove(farVertex);
		farVertex->OwnerBlock = nullptr;
		releaseTessBlocks();
		return;
	}
	MasterBlock.FarVertexList.remove(farVertex);
	farVertex->OwnerBlock = nullptr;
}

// Files the vertex under its tile's block, even on a block border. It takes a reference but
// neither adds to the content count nor marks the block modified.
void CTerrainPatch::addNearVertexToBlock(CTerrainTileMaterial *tileMaterial, CTerrainNearVertex *nearVertex)
{
	kvassertAs(tileMaterial, "tileMat");
	if (!tileMaterial)
		return;
	acquireTessBlocks();
	if (TessBlocks.empty())
		return;
	CTessBlock &block = TessBlocks[tessBlockOfTile(tileMaterial->TileColumn, tileMaterial->TileRow)];
	nearVertex->OwnerBlock = &block;
	block.NearVertexList.insertFront(nearVertex);
}

// Needs the same material as the filing did, since the tile's position selects the list to remove
// from.
void CTerrainPatch::removeNearVertexFromBlock(CTerrainTileMaterial *tileMaterial, CTerrainNearVertex *nearVertex)
{
	kvassertAs(tileMaterial, "tileMat");
	if (!tileMaterial || TessBlocks.empty())
		return;
	CTessBlock &block = TessBlocks[tessBlockOfTile(tileMaterial->TileColumn, tileMaterial->TileRow)];
	block.NearVertexList.remove(nearVertex);
	nearVertex->OwnerBlock = nullptr;
	releaseTessBlocks();
}

} // namespace KV3D
