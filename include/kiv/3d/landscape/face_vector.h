/// The index arrays that the tess blocks and tile materials draw: `CTerrainFaceVector` holds the triangles of one
/// block and pass as vertex-id triples. The landscape's `CTerrainFaceVectorManager` hands them out by size class
/// (powers of two of the triangle count) and takes them back, so the constant re-tessellation reuses memory. The
/// manager owns every vector, in use or free; a user only borrows one until it gives it back.
#pragma once

#include "kiv/misc/types.h"

#include <vector>

namespace KV3D
{

using namespace KVMISC;

class CTerrainFaceVector
{
public:
	/// Room for 2^_BlockId triangles of three uint32 each (malloc'ed).
	uint32 *IndexStorage = nullptr;
	/// Triangles asked for by the current user.
	uint32 TrianglesAsked = 0;
	/// The size class while in use; -1 while free.
	sint32 _BlockId = -1;
	CTerrainFaceVector *NextFree = nullptr;

	[[nodiscard]] uint32 *indices() const { return IndexStorage; }
	[[nodiscard]] uint32 numTriangles() const { return TrianglesAsked; }
};

class CTerrainFaceVectorManager
{
public:
	/// The classes k = 0 .. 32.
	static constexpr uint NumClasses = 33;

	CTerrainFaceVectorManager() = default;
	~CTerrainFaceVectorManager() { releaseAll(); }
	CTerrainFaceVectorManager(const CTerrainFaceVectorManager &) = delete;
	CTerrainFaceVectorManager &operator=(const CTerrainFaceVectorManager &) = delete;

	/// A vector with room for at least numTris triangles; TrianglesAsked = numTris.
	[[nodiscard]] CTerrainFaceVector *takeFaceVector(uint32 numTris);
	/// fv keeps its storage for the next user of its class.
	void returnFaceVector(CTerrainFaceVector *fv);
	/// Frees every free vector.
	void releaseAll();

private:
	/// The head of the free list of each class.
	std::vector<CTerrainFaceVector *> _FreeLists = std::vector<CTerrainFaceVector *>(NumClasses, nullptr);
};

} // namespace KV3D
