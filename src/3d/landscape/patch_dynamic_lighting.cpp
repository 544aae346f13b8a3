// A patch's share of the landscape's dynamic lighting: the reference-counted context that holds its dynamic
// lightmap, and the three steps of a lighting pass. A context holds one reference per near tile material of the
// patch and one per light of the current pass.
#include "kiv/3d/landscape/dlm_context.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/terrain_patch.h"
#include "kiv/3d/landscape/texture_dlm.h"
#include "kiv/misc/debug.h"

namespace KV3D
{

void CTerrainPatch::acquireLightContext()
{
	kvassert(Zone);
	CTerrain *land = getLandscape();
	if (!land)
		return;
	if (_DLMContextRefCount == 0)
	{
		kvassertAs(_DLMContext == NULL, "_DLMContext==NULL");
		delete _DLMContext;
		_DLMContext = new CTerrainDLMContext;
		_DLMContext->build(this, static_cast<CTextureDLM *>(land->_DynamicLightmapTexture.getPtr()),
		                   &land->_DynamicLightingContexts);
		// The far vertices address the new place.
		if (!RenderClipped)
			refillDlmUv();
	}
	++_DLMContextRefCount;
}

void CTerrainPatch::releaseLightContext(sint32 count)
{
	kvassert(Zone);
	kvassertAs(_DLMContextRefCount > 0, "_DLMContextRefCount>0");
	if (_DLMContextRefCount <= 0)
		return;
	_DLMContextRefCount -= count;
	kvassertAs(_DLMContextRefCount >= 0, "_DLMContextRefCount>=0");
	if (_DLMContextRefCount > 0)
		return;
	_DLMContextRefCount = 0;
	delete _DLMContext;
	_DLMContext = nullptr;
	if (!RenderClipped)
		refillDlmUv();
}

void CTerrainPatch::startDynamicLighting()
{
	kvassert(_DLMContext);
	if (!_DLMContext)
		return;
	_DLMContext->PreviousLightCount = _DLMContext->CurrentLightCount;
	_DLMContext->CurrentLightCount = 0;
	if (!RenderClipped)
		_DLMContext->clearLights();
}

void CTerrainPatch::addDynamicLight(const CTerrainDLMPointLight &light)
{
	acquireLightContext();
	if (!_DLMContext)
		return;
	++_DLMContext->CurrentLightCount;
	if (!RenderClipped)
		_DLMContext->addLight(light);
}

void CTerrainPatch::finishDynamicLighting()
{
	kvassert(_DLMContext);
	if (!_DLMContext)
		return;
	releaseLightContext(sint32(_DLMContext->PreviousLightCount));
}

} // namespace KV3D
