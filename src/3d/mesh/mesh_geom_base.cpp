/*
 * Supplies the default answers of a mesh geometry, never clipped and never placed in a heap, and
 * gives back its heap space on destruction.
 */
#include "kiv/3d/mesh/mesh_geom_base.h"

#include "kiv/3d/mesh/mesh_block_manager.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

IMeshGeom::~IMeshGeom()
{
	if (_MeshVBHeapId != 0)
	{
		kvassert(_MeshBlockManager);
		if (_MeshBlockManager)
			_MeshBlockManager->releaseHeapSpace(this);
	}
}

bool IMeshGeom::clip(const std::vector<CPlane> &, const CMatrix &)
{
	return true;
}

bool IMeshGeom::getHeapInfo(uint32 &, uint32 &)
{
	return false;
}

void IMeshGeom::fillHeapVertices(uint8 *, uint32) {}

} // namespace KV3D
