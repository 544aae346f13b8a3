/// The values through which the landscape being refined or drawn tells its tessellation and vertex fill the current
/// settings, allocators and locked buffers. One set per process: every entry point of a landscape publishes them
/// again first (`CTerrain::publishFrameGlobals`), so two landscapes drawn in turn each see their own. The class owns
/// nothing but the shared index array that every pass appends its triangles to.
#pragma once

#include "kiv/3d/landscape/landscape_vb_allocator.h"
#include "kiv/misc/bsphere.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <vector>

namespace KV3D
{

using namespace KVMISC;

class IDriver;

class CLandscapeGlobals
{
public:
	/// The far levels: tile mode up to TileDistNear, level 1 up to 200, level 2 up to 400, level 3 beyond.
	static constexpr float FarLevel1Distance = 200.f;
	static constexpr float FarLevel2Distance = 400.f;
	/// How far the far distance lies beyond the tile near distance.
	static constexpr float TileDistFarOffset = 20.f;

	/// The width of the band over which Far1 fades in.
	static inline float FarTransitionDistance = 10.f;
	/// How many levels a face may split below its patch's TileLimitLevel.
	static inline sint32 TileSubdivisionLimit = 0;
	static inline float TileDistNear = 50.f;
	static inline float TileDistFar = 70.f;
	static inline float TileDistNearSqr = 2500.f;
	static inline float TileDistFarSqr = 4900.f;
	static inline float OOTileDistDeltaSqr = 1.f / (4900.f - 2500.f);
	static inline float TilePixelSize = 128.f;
	static inline float TileUvBias128 = 0.00390625f;
	static inline float TileUvScale128 = 0.9921875f;
	static inline float TileUvBias256 = 0.001953125f;
	static inline float TileUvScale256 = 0.99609375f;
	/// A face splits when its error metric exceeds the threshold.
	static inline float RefineThreshold = 0.001f;
	/// 1 / RefineThreshold, the largest float when the threshold is 0.
	static inline float RefineThresholdInverse = 1000.f;
	static inline CVector RefineCenter{0.f, 0.f, 0.f};
	static inline CBoundingSphere TileFarBounds;
	static inline CBoundingSphere TileNearBounds;
	/// Subtracted from every position written to the buffers; the driver's model matrix adds it back.
	static inline CVector PZBModelPosition{0.f, 0.f, 0.f};

	static inline CTerrainVBAllocator *CurrentFar0VBAllocator = nullptr;
	static inline CTerrainVBAllocator *CurrentFar1VBAllocator = nullptr;
	static inline CTerrainVBAllocator *CurrentTileVBAllocator = nullptr;
	/// Filled when the allocators lock their buffers.
	static inline CTerrainFarVBInfo Far0BufferInfo;
	static inline CTerrainFarVBInfo Far1BufferInfo;
	static inline CTerrainNearVBInfo TileBufferInfo;
	/// The geomorph and far fade run in the vertex programs; copied from the landscape when it locks its buffers.
	static inline bool VertexProgramEnabled = false;

	/// Counts refines: the date of the faces' error metrics and of the far vertex refills.
	static inline uint32 RefinePassDate = 0;
	/// Counts renders: staggers the refresh of clipped patches over 16 frames.
	static inline uint32 RefineDate = 0;

	static inline CPlane CurrentClipPlanes[4];

	/// The shared index array: every pass appends its triangles here, then draws them.
	static inline std::vector<uint32> PassTriangles;
	static inline uint32 PassTriangleCount = 0;
	static inline uint32 *PassTriangleCursor = nullptr;
	/// The driver during the passes of a render, null otherwise.
	static inline IDriver *CurrentDriver = nullptr;

	/// Appends the count triangles of indices (three ids each) at the cursor.
	static void appendTriangles(const uint32 *indices, uint32 count)
	{
		const uint32 n = count * 3;
		for (uint32 i = 0; i < n; ++i)
			PassTriangleCursor[i] = indices[i];
		PassTriangleCursor += n;
		PassTriangleCount += count;
	}
};

} // namespace KV3D
