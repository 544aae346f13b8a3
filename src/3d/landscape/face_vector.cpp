#include "kiv/3d/landscape/face_vector.h"

#include "kiv/misc/debug.h"

#include <cstdlib>
#include <new>

namespace KV3D
{

namespace
{

/// The smallest k with 2^k >= numTris; 0 for 0 and 1.
uint32 sizeClass(uint32 numTris)
{
	uint32 k = 0;
	while (k < 32 && (uint64(1) << k) < numTris)
		++k;
	return k;
}

} // namespace

CTerrainFaceVector *CTerrainFaceVectorManager::takeFaceVector(uint32 numTris)
{
	const uint32 k = sizeClass(numTris);
	CTerrainFaceVector *fv = _FreeLists[k];
	if (fv)
		_FreeLists[k] = fv->NextFree;
	else
	{
		uint32 *storage = static_cast<uint32 *>(std::malloc(size_t(3) * sizeof(uint32) << k));
		// Nothing half made is kept: the caller gets the allocator's failure.
		if (!storage)
			throw std::bad_alloc();
		fv = new CTerrainFaceVector;
		fv->IndexStorage = storage;
	}
	fv->_BlockId = sint32(k);
	fv->TrianglesAsked = numTris;
	fv->NextFree = nullptr;
	return fv;
}

void CTerrainFaceVectorManager::returnFaceVector(CTerrainFaceVector *fv)
{
	if (!fv)
		return;
	kvassertAs(fv->_BlockId >= 0, "fv->_BlockId>=0");
	// A vector given back twice would sit twice in its free list.
	if (fv->_BlockId < 0)
		return;
	fv->NextFree = _FreeLists[uint32(fv->_BlockId)];
	_FreeLists[uint32(fv->_BlockId)] = fv;
	fv->_BlockId = -1;
}

void CTerrainFaceVectorManager::releaseAll()
{
	for (CTerrainFaceVector *&head : _FreeLists)
	{
		while (head)
		{
			CTerrainFaceVector *next = head->NextFree;
			std::free(head->IndexStorage);
			delete head;
			head = next;
		}
	}
}

} // namespace KV3D
