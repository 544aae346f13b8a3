/// What one patch needs to be lit by dynamic point lights: its place in the landscape's dynamic lightmap and the uv
/// that address it, one surface sample per tile corner, a tree of bounding spheres over the samples to skip quickly
/// what a light cannot reach, the lightmap being accumulated and a colour per texel for modulation.
///
/// A context is created and deleted by its patch (`CTerrainPatch::acquireLightContext`, `releaseLightContext`) and
/// linked into the landscape's list of contexts; it owns its arrays and its place in the texture.
#pragma once

#include "kiv/3d/landscape/tess_list.h"
#include "kiv/misc/pod_array.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

namespace KV3D
{

using namespace KVMISC;

class CTerrainPatch;
class CTextureDLM;
class CPointLight;

struct CTerrainDLMSample
{
	CVector Pos;
	CVector Normal;
};

/// A node of the flattened sphere tree. A leaf (SkipCount 0) covers the samples of columns 2X..2X+2, rows 2Y..2Y+2.
struct CTerrainDLMCluster
{
	CVector Center;
	float Radius = 0.f;
	/// The clusters below an inner node.
	uint32 SkipCount = 0;
	uint16 X = 0;
	uint16 Y = 0;
};

/// A point light prepared once per lighting pass.
class CTerrainDLMPointLight
{
public:
	float Red = 0.f;
	float Green = 0.f;
	float Blue = 0.f;
	bool Spot = false;
	CVector Position;
	CVector Direction;
	/// -1 and -2 for a light that is not a spot.
	float CosBegin = -1.f;
	float CosEnd = -2.f;
	float InvCosRange = 0.f;
	float RangeEnd = 0.f;
	float RangeBegin = 0.f;
	float InvRangeDelta = 0.f;
	CVector BoundSphereCenter;
	float BoundSphereRadius = 0.f;
	CVector BoundBoxCenter;
	CVector BoundBoxHalfSize;

	void prepare(const CPointLight &light, CRGBA factor, float maxRange);
};

class CTerrainDLMContext
{
public:
	CTerrainDLMContext() = default;
	/// Gives its place back to the texture and leaves the list.
	~CTerrainDLMContext();
	CTerrainDLMContext(const CTerrainDLMContext &) = delete;
	CTerrainDLMContext &operator=(const CTerrainDLMContext &) = delete;

	CTerrainDLMContext *Prec = nullptr;
	CTerrainDLMContext *Next = nullptr;
	uint32 PlaceX = 0;
	uint32 PlaceY = 0;
	/// OrderS + 1 and OrderT + 1.
	uint32 VertexColumns = 0;
	uint32 VertexRows = 0;
	/// Patch (s, t) in 0..1 maps to (s * UVScaleU + UVBiasU, t * UVScaleV + UVBiasV).
	float UVScaleU = 0.f;
	float UVScaleV = 0.f;
	float UVBiasU = 0.f;
	float UVBiasV = 0.f;
	/// The place's range in 1/255 units, for the vegetation.
	uint8 ByteUMin = 0;
	uint8 ByteUMax = 0;
	uint8 ByteVMin = 0;
	uint8 ByteVMax = 0;
	uint32 PreviousLightCount = 0;
	uint32 CurrentLightCount = 0;
	CTerrainPatch *LitPatch = nullptr;
	/// Null when the texture had no place.
	CTextureDLM *PlaceTexture = nullptr;
	CTerrainNodeList<CTerrainDLMContext> *OwnerList = nullptr;
	CPodArray<CTerrainDLMSample> Samples;
	CPodArray<CTerrainDLMCluster> _Clusters;
	CPodArray<CRGBA> _LightMap;
	bool LightsCleared = false;
	bool TextureCleared = false;
	CPodArray<CRGBA> MeanTileColors;

	bool build(CTerrainPatch *patch, CTextureDLM *texture, CTerrainNodeList<CTerrainDLMContext> *list);
	/// MeanTileColors from the far bank's pictures of the patch's tiles and its tile colours.
	void computeMeanTileColors();
	void clearLights();
	void addLight(const CTerrainDLMPointLight &light);
	/// compileType 0: modulated by the tile colours, 1: by the far texture, 2: by modulateColour.
	void uploadLights(uint compileType, CRGBA modulateColour);
};

} // namespace KV3D
