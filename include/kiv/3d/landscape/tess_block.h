/// The render lists of a patch, grouped by area: one `CTessBlock` for every 2 by 2 tiles, plus the patch's master
/// block for the coarse faces and for the far vertices on block borders. A block carries a bounding sphere for
/// clipping, its faces, far and near vertices, the tile materials of its four tiles, the index arrays that the far
/// passes draw, its tile lightmap and its vegetation block. Blocks whose content changed are chained behind the
/// landscape's modification root, so that their index arrays are rebuilt once before the next draw.
///
/// The block owns its index arrays (given back to the landscape's face vector manager) and nothing else: the
/// records in its lists belong to the landscape's pools.
#pragma once

#include "kiv/3d/landscape/terrain_face.h"
#include "kiv/3d/landscape/terrain_vertex.h"
#include "kiv/3d/landscape/tess_list.h"
#include "kiv/3d/landscape/tile_material.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/bsphere.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/types.h"

namespace KV3D
{

using namespace KVMISC;

class CTerrainPatch;
class CTerrainFaceVector;
class CTerrainFaceVectorManager;
class CTerrainRenderPass;
class CTerrainVegetationBlock;

class CTessBlock
{
public:
	CTessBlock() = default;
	/// Copies every member, the links too.
	CTessBlock(const CTessBlock &) = default;
	CTessBlock &operator=(const CTessBlock &) = default;
	/// A block dies out of the modified list, and never while it holds a lightmap.
	~CTessBlock()
	{
		kvassertAs(LightMapRefCount == 0, "LightMapRefCount==0");
		if (ModifiedPrec && ModifiedPrec->ModifiedNext == this)
			unlinkModified();
	}

	/// The positions added so far.
	CAxisBox BlockBox;
	/// Centre of the box, radius the length of its half size; updated on demand.
	CBoundingSphere BlockSphere;
	bool BoxEmpty = true;
	/// Wholly outside one plane of the current clip pyramid.
	bool Clipped = true;
	/// Wholly beyond the far transition: the Far0 layer is hidden.
	bool BeyondFarTransition = false;
	/// Wholly inside the near side of the far transition: no Far1 layer.
	bool InsideFarTransition = false;
	CTerrainNodeList<CTerrainFarVertex> FarVertexList;
	CTerrainNodeList<CTerrainNearVertex> NearVertexList;
	CTerrainNodeList<CTerrainFace> FaceList;
	/// The tile materials of the 2 by 2 tiles, slot (tt & 1) * 2 + (ts & 1); null when none.
	CTerrainTileMaterial *TileMaterials[4] = {};
	/// Faces of FaceList plus tile materials present.
	sint32 ContentCount = 0;
	/// Tile materials present (the master block counts those of the whole patch).
	sint32 TileMaterialCount = 0;
	/// Index arrays of the two far passes, null when not built.
	CTerrainFaceVector *Far0FaceVector = nullptr;
	CTerrainFaceVector *Far1FaceVector = nullptr;
	/// Tiles of the block that use its lightmap; 0 = no lightmap allocated.
	sint32 LightMapRefCount = 0;
	/// The lightmap's slot in the landscape's near pages, and the near page's render pass that holds it.
	uint32 LightmapSlot = 0;
	CTerrainRenderPass *LightmapHolder = nullptr;
	/// The vegetation of the block's tiles, while it has one.
	CTerrainVegetationBlock *VegetationBlock = nullptr;
	CTerrainPatch *Patch = nullptr;
	/// Links behind the landscape's modification root; null when not in that list.
	CTessBlock *ModifiedPrec = nullptr;
	CTessBlock *ModifiedNext = nullptr;

	// Bounds and clipping.
	void addPosition(const CVector &pos);
	void updateSphere();
	void clearClipFlags();
	void markClipped() { Clipped = true; }
	/// Against the four planes of CLandscapeGlobals::CurrentClipPlanes.
	void clip();
	void testFarTransition(const CVector &viewPos, float transitionDist, float transitionWidth);
	/// Visible for the Far0 layer and the tile passes, and for the Far1 layer.
	[[nodiscard]] bool visibleFar0() const { return !Clipped && !BeyondFarTransition; }
	[[nodiscard]] bool visibleFar1() const { return !Clipped && !InsideFarTransition; }

	// The list of modified blocks; root is the landscape's modification root.
	/// Inserts the block right after root and gives its index arrays back to manager; nothing when linked.
	void linkModified(CTessBlock *root, CTerrainFaceVectorManager &manager);
	void unlinkModified();
	[[nodiscard]] bool isModified() const { return ModifiedPrec != nullptr; }
	[[nodiscard]] CTessBlock *getNextToModify() const { return ModifiedNext; }

	// Index arrays.
	void buildFar0Indices(CTerrainFaceVectorManager &manager);
	void buildFar1Indices(CTerrainFaceVectorManager &manager);
	void refreshFar0Indices();
	void refreshFar1Indices();
	void buildTileIndices(CTerrainFaceVectorManager &manager);
	void refreshTileIndices();
	/// Gives every index array of the block (far and tile) back to manager.
	void releaseIndices(CTerrainFaceVectorManager &manager);
	/// Appends the indices of one pass of one of the block's tile materials to the landscape's index cursor.
	static void copyTileIndices(CTerrainTileMaterial *tileMaterial, uint pass);
};

} // namespace KV3D
