/// The vertices of the landscape's tessellation. A `CTerrainVertex` is one point of a patch surface shared by every
/// face that touches it (across patch and zone borders too); it morphs from where its split created it to the exact
/// surface point. Far and near vertices are the render-side records of a vertex: one slot in a far vertex buffer
/// (per patch), or one corner of a tile face in the tile buffer (per tile pass). All of them come from the
/// landscape's pools (`CTerrain::allocVertex` and its twins) and are linked into the tess blocks of their patch.
#pragma once

#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/types.h"
#include "kiv/misc/uv.h"
#include "kiv/misc/vector.h"

namespace KV3D
{

using namespace KVMISC;

class CTessBlock;

/// A point of the parameter square of a patch, 32768 standing for 1.0 on each axis.
struct CTerrainParamCoord
{
	uint16 S = 0;
	uint16 T = 0;

	CTerrainParamCoord() = default;
	CTerrainParamCoord(uint16 s, uint16 t) : S(s), T(t) {}

	/// The middle of a and b, per component on the integers.
	[[nodiscard]] static CTerrainParamCoord middle(CTerrainParamCoord a, CTerrainParamCoord b)
	{
		return {uint16((uint32(a.S) + b.S) >> 1), uint16((uint32(a.T) + b.T) >> 1)};
	}
	[[nodiscard]] float getS() const { return S / 32768.f; }
	[[nodiscard]] float getT() const { return T / 32768.f; }
	friend bool operator==(const CTerrainParamCoord &a, const CTerrainParamCoord &b) = default;
};

class CTerrainVertex
{
public:
	/// Drawn when the geomorph runs on the processor.
	CVector Pos;
	/// Where the vertex was created: the middle of the split edge.
	CVector StartPos;
	/// The exact surface point.
	CVector EndPos;
	/// The largest FaceSize of the faces whose split created or reuses the vertex.
	float MaxSize = 0.f;
	/// The largest tile near limit of those faces.
	float MaxNearLimit = 0.f;

	/// Pos between StartPos and EndPos from the distance to the refine centre of CLandscapeGlobals.
	void updateGeomorph();
};

/// A corner vertex of a zone, shared by every patch that meets there, in this zone and across its borders. Zones
/// hold their corners through counted pointers, so a corner shared with a neighbour zone lives as long as either.
class CTerrainBaseVertex : public CRefCount
{
public:
	CTerrainVertex Vertex;
};

/// A vertex of the far passes of one patch: a slot in the Far0 and in the Far1 vertex buffer while the patch draws
/// those layers. Never shared between patches.
class CTerrainFarVertex
{
public:
	CTerrainFarVertex *Prec = nullptr;
	CTerrainFarVertex *Next = nullptr;
	/// The tess block (or master block) whose far vertex list holds it.
	CTessBlock *OwnerBlock = nullptr;
	/// Slots from the Far0 and Far1 allocators, -1 when none.
	sint32 Index0 = -1;
	sint32 Index1 = -1;
	CTerrainVertex *SourceVertex = nullptr;
	CTerrainParamCoord Pc;
};

/// A corner of a tile face: a slot in the Tile vertex buffer with the uvs of one tile pass.
class CTerrainNearVertex
{
public:
	CTerrainNearVertex *Prec = nullptr;
	CTerrainNearVertex *Next = nullptr;
	CTessBlock *OwnerBlock = nullptr;
	/// Slot from the Tile allocator, -1 when none.
	sint32 Index = -1;
	CTerrainVertex *SourceVertex = nullptr;
	/// The tile texture of the face's pass.
	CUV TileUv;
	/// RGB0: the tile lightmap; RGB1, RGB2 and ADD: the pass's alpha texture.
	CUV LightmapUv;
	/// The patch's dynamic lightmap.
	CUV DlmUv;

	/// Each of the three uvs becomes the mean of a's and b's.
	void averageUv(const CTerrainNearVertex &a, const CTerrainNearVertex &b);
};

} // namespace KV3D
