// The landscape's lighting over time: the progressive relighting of far textures and near lightmaps, the dynamic
// lightmaps of point lights, and the light and clocks handed on to the vegetation.
#include "kiv/3d/landscape/dlm_context.h"
#include "kiv/3d/landscape/terrain.h"
#include "kiv/3d/landscape/texture_far.h"
#include "kiv/3d/light/point_light.h"
#include "kiv/3d/vegetation/vegetation_manager.h"

#include <algorithm>

namespace KV3D
{

// Turns the time passed since the last call into a share of all pixels to relight. The first call
// only sets the clock and so counts as no time passed.
void CTerrain::updateLighting(double time)
{
	_ULTime = time;
	if (!_ULPreviousTimeValid)
	{
		_ULPreviousTime = time;
		_ULPreviousTimeValid = true;
	}
	// Subtracted as doubles and narrowed afterwards; a large clock value would lose its small
	// steps as a float.
	const float dt = float(time - _ULPreviousTime);
	_ULPreviousTime = time;
	// Tested after the clock has moved on, so that turning the lighting on later does not count
	// the idle time.
	if (_ULFrequency == 0.f)
		return;
	// A step of 0.05 seconds at a frequency of 0.2 asks for 0.01 of all pixels.
	const float ratio = dt * _ULFrequency;
	updateFarLighting(ratio);
	updateNearLighting(ratio);
}

void CTerrain::updateFarLighting(float ratio)
{
	// One call relights each far texture at most once, however long the pause was.
	_ULFarPixelsToUpdate = std::min(_ULFarPixelsToUpdate + ratio * float(_ULTotalFarPixels), float(_ULTotalFarPixels));
	// Slots are relit whole, so the budget may end below zero and the debt is carried over: 100
	// pixels left and a slot of 256 leave -156, which later calls pay off first.
	while (_ULFarPixelsToUpdate > 0.f && _ULFarRootTexture)
	{
		_ULFarPixelsToUpdate -= float(_ULFarRootTexture->markSlotDirty(uint(_ULFarSlotIndex)));
		if (++_ULFarSlotIndex >= sint32(KV_NUM_FAR_PATCHES_BY_TEXTURE))
		{
			_ULFarRootTexture = _ULFarRootTexture->getNextInRing();
			_ULFarSlotIndex = 0;
		}
	}
}

// Works as updateFarLighting does, but steps through the tessellation blocks of each patch and
// then on to the next patch.
void CTerrain::updateNearLighting(float ratio)
{
	_ULNearPixelsToUpdate =
	    std::min(_ULNearPixelsToUpdate + ratio * float(_ULTotalNearPixels), float(_ULTotalNearPixels));
	while (_ULNearPixelsToUpdate > 0.f && _ULNearRootPatch)
	{
		_ULNearPixelsToUpdate -= float(_ULNearRootPatch->refreshBlockLightmap(uint(_ULNearBlockIndex)));
		if (++_ULNearBlockIndex >= sint32(_ULNearRootPatch->getNumTessBlocks()))
		{
			_ULNearRootPatch = _ULNearRootPatch->_ULNearNext;
			_ULNearBlockIndex = 0;
		}
	}
}

void CTerrain::computeDynamicLighting(const std::vector<CPointLight *> &lights)
{
	// Locks the vertex buffers; the unlock at the end of this method is its counterpart.
	publishFrameGlobals(CVector::Null);

	for (CTerrainDLMContext *ctx = _DynamicLightingContexts.Root; ctx; ctx = ctx->Next)
		if (ctx->LitPatch)
			ctx->LitPatch->startDynamicLighting();

	// Kept between calls, so that a steady frame allocates nothing.
	static std::vector<CTerrainDLMPointLight> records;
	records.resize(lights.size());
	for (size_t i = 0; i < lights.size(); ++i)
		records[i].prepare(*lights[i], _DynamicLightDiffuseMaterial, _DynamicLightMaxAttenuationEnd);

	for (const CTerrainDLMPointLight &record : records)
	{
		// The grid gives a coarse choice by box; the sphere test below drops patches the light
		// does not reach.
		_PatchGrid.select(record.BoundBoxCenter - record.BoundBoxHalfSize,
		                  record.BoundBoxCenter + record.BoundBoxHalfSize);
		const CBoundingSphere reach(record.BoundSphereCenter, record.BoundSphereRadius);
		for (auto entry = _PatchGrid.begin(); entry != _PatchGrid.end(); ++entry)
			if (entry->Patch->BoundingSphere.intersects(reach))
				entry->Patch->addDynamicLight(record);
	}

	// Finishing may delete a context; its successor is read first.
	for (CTerrainDLMContext *ctx = _DynamicLightingContexts.Root; ctx;)
	{
		CTerrainDLMContext *next = ctx->Next;
		if (ctx->LitPatch)
			ctx->LitPatch->finishDynamicLighting();
		ctx = next;
	}

	unlockVertexBuffers();
}

// ---------------------------------------------------------------------------------------------------------------------
// Vegetation

void CTerrain::setVegetableTime(double time)
{
	if (_VegetationManager)
		_VegetationManager->setWindClock(time);
}

void CTerrain::setVegetableLightingTime(double time)
{
	if (_VegetationManager)
		_VegetationManager->setLightingClock(time);
}

void CTerrain::setVegetableLight(CRGBA ambient, CRGBA diffuse, const CVector &direction)
{
	if (!_VegetationManager)
		return;
	const float length = direction.norm();
	// A zero direction is passed on as it is, since dividing by its length would give NaN. (0, 3,
	// 4) becomes (0, 0.6, 0.8).
	_VegetationManager->setSunLight(ambient, diffuse, length != 0.f ? direction / length : direction);
}

void CTerrain::createVegetableLayerModels(CScene *scene)
{
	if (_VegetationManager)
		_VegetationManager->createBlendLayerModels(scene);
}

} // namespace KV3D
