/// The micro-vegetation of a landscape: grass, flowers and stones instanced by the thousand on the tiles near the
/// viewer. The manager owns the vertex buffers, the clip blocks, sort blocks and groups (from its pools), the five
/// vertex programs and the material, the wind and the lighting state, and creates the blend-layer models that draw
/// the alpha-blended vegetation among the scene's transparent models. The landscape creates one in its constructor,
/// deletes it in its destructor and forwards to it the driver, the buffer locking, the clocks and the sun.
#pragma once

#include "kiv/3d/landscape/tess_list.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/vegetation/vegetation_blocks.h"
#include "kiv/3d/vegetation/vegetation_vb_allocator.h"
#include "kiv/misc/block_memory.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/plane.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KV3D
{

using namespace KVMISC;

class CScene;
class CVertexProgram;
class CVegetableGeometry;
class CVegetableBlendLayerModel;
class ITexture;
class IDriver;

class CVegetationManager
{
public:
	/// The horizontal directions of the sort quadrants: (-sin(k pi/4), cos(k pi/4), 0).
	static CVector QuadrantDirections[KV3D_VEGETABLE_NUM_QUADRANT];

	CVegetationManager(uint32 maxHardUnlit, uint32 maxHardLit, uint32 blendLayerCount, float blendLayerDistance);
	~CVegetationManager();
	CVegetationManager(const CVegetationManager &) = delete;
	CVegetationManager &operator=(const CVegetationManager &) = delete;

	// Passes.
	[[nodiscard]] static bool isTwoSidedPass(uint pass);
	/// The pass of an instance of shape in a group of that water state, and the flags that decide it.
	static uint passForShape(const CVegetableGeometry &shape, TVegetationWater water, bool &lit, bool &twoSided,
	                         bool &zSorted, bool &destLit, bool &precomputeLighting);

	// Blocks and groups.
	[[nodiscard]] CVegetationClipBlock *newClipBlock();
	void freeClipBlock(CVegetationClipBlock *clipBlock);
	[[nodiscard]] CVegetationSortBlock *newSortBlock(CVegetationClipBlock *clipBlock, const CVector &center,
	                                                 float radius);
	void freeSortBlock(CVegetationSortBlock *sortBlock);
	[[nodiscard]] CVegetationGroup *newGroup(CVegetationSortBlock *sortBlock);
	void freeGroup(CVegetationGroup *group);
	void countGroupInstances(CVegetationGroupReserve &reserve, const CVegetableGeometry &shape, TVegetationWater water,
	                         uint count);
	void allocateGroupArrays(CVegetationGroup *group, const CVegetationGroupReserve &reserve);
	void appendInstance(CVegetationGroup *group, CVegetableGeometry *shape, const CMatrix &matrix,
	                    const CRGBAFloat &ambient, const CRGBAFloat &diffuse, float bendWeight, float bendPhase,
	                    float bendRate, float blendDistance, TVegetationWater water, CVegetationDlmUV dlmUV);
	void moveGroupPass(CVegetationGroup *group, uint pass);
	[[nodiscard]] CVegetationVBAllocator &selectAllocator(uint pass, bool hard);

	// Driver, buffers, clocks, light.
	void bindDriver(IDriver *driver);
	void lockAllocators();
	void unlockAllocators();
	void setWindClock(double time) { _WindClock = time; }
	void setLightingClock(double time) { _ULClock = time; }
	void setSunLight(CRGBA ambient, CRGBA diffuse, const CVector &direction);
	void resetRenderedFaceCount() { _RenderedFaces = 0; }
	[[nodiscard]] uint32 getRenderedFaceCount() const { return _RenderedFaces; }
	void addRenderedFaces(uint32 n) { _RenderedFaces += n; }

	// Rendering.
	void createBlendLayerModels(CScene *scene);
	void renderVegetation(const CVector &eyePos, const CVector &front, const std::vector<CPlane> &pyramid,
	                      ITexture *dynamicLightmap, IDriver *driver);
	void beginBlendLayerRender(IDriver *driver);
	void endBlendLayerRender(IDriver *driver);
	void loadProgramConstants(IDriver *driver);
	void buildVertexProgram(uint pass);
	/// The "!!VP1.0" text of a pass's program.
	[[nodiscard]] static std::string vertexProgramText(uint pass);
	[[nodiscard]] CVertexProgram *getVertexProgram(uint pass) const { return _VertexProgram[pass].get(); }
	[[nodiscard]] const CMaterial &getMaterial() const { return _Material; }
	[[nodiscard]] const CVector &getEyePosition() const { return _EyePosition; }
	[[nodiscard]] uint32 getBlendLayerCount() const { return _BlendLayerCount; }
	[[nodiscard]] CVegetableBlendLayerModel *getBlendLayerModel(uint layer, bool underWater) const
	{
		return underWater ? _ZSortModelLayersUW[layer] : _ZSortModelLayers[layer];
	}
	[[nodiscard]] const CTerrainNodeList<CVegetationClipBlock> &getActiveClipBlocks() const
	{
		return _ActiveClipBlocks;
	}
	[[nodiscard]] const CTerrainNodeList<CVegetationClipBlock> &getIdleClipBlocks() const { return _IdleClipBlocks; }

	// Lighting.
	void refreshLighting();
	uint32 relightInstance(CVegetationGroup *group, uint pass, uint32 litInstance);
	[[nodiscard]] uint32 getLitVertexCount() const { return _ULTotalVertices; }
	/// The colours of a vertex lit on the processor: front into primary, back into secondary when two-sided.
	/// diffuse and ambient carry the dynamic-lightmap U and V in their alphas.
	static void lightVertex(const CVector &normal, bool twoSided, const CVector &lightDir, CRGBA diffuse, CRGBA ambient,
	                        const CVegetationPointLights &lights, const CRGBA pointLightColors[2], CRGBA &primary,
	                        CRGBA &secondary);
	/// The same, lighting both faces by the better lit side.
	static void lightVertexBestSide(const CVector &normal, bool twoSided, const CVector &lightDir, CRGBA diffuse,
	                                CRGBA ambient, const CVegetationPointLights &lights,
	                                const CRGBA pointLightColors[2], CRGBA &primary, CRGBA &secondary);

	// Sun and wind, set by the landscape.
	CVector _LightDirection;
	CRGBA _AmbientColor;
	CRGBA _DiffuseColor;
	CVector _WindDir{1.f, 0.f, 0.f};
	float _WindRate = 0.f;
	float _WindStrength = 0.f;
	float _WindBendFloor = 0.f;

private:
	/// Lets the tests reach the clocks and rates that no operation sets.
	friend struct CVegetationManagerProbe;

	void updateWind();
	void setupOpaqueMaterial(ITexture *dynamicLightmap);
	void sortBlendedBlocks(CVegetationClipBlock *visible, const CVector &eyePos, const CVector &nFront);
	/// Relights the current group of the ring from where the last step stopped; true when the group is done.
	bool updateLightingIGPart();

	CBlockPool<CVegetationClipBlock> _ClipBlockPool{16};
	CBlockPool<CVegetationSortBlock> _SortBlockPool{64};
	CBlockPool<CVegetationGroup> _GroupPool{128};
	CTerrainNodeList<CVegetationClipBlock> _ActiveClipBlocks;
	CTerrainNodeList<CVegetationClipBlock> _IdleClipBlocks;
	std::map<std::string, CVegetableGeometry *> _ShapesByName;
	CVegetationVBAllocator _HardAllocator[2];
	CVegetationVBAllocator _SoftAllocator[2];
	std::unique_ptr<CVertexProgram> _VertexProgram[KV3D_VEGETABLE_NRDRPASS];
	CMaterial _Material;
	uint32 _RenderedFaces = 0;
	double _WindClock = 0.0;
	double _WindLastClock = 0.0;
	double _WindPhase = 0.0;
	float _CosineTable[64] = {};
	float _WindCurve[64][2] = {};
	float _WindCurveDelta[64][2] = {};
	CVector _BendAxis;
	CVector _EyePosition;
	bool _SavedFog = false;
	CMatrix _EyeMatrix;
	uint32 _BlendLayerCount = 1;
	float _BlendLayerDistance = 0.f;
	CScene *_Scene = nullptr;
	std::vector<CVegetableBlendLayerModel *> _ZSortModelLayers;
	std::vector<CVegetableBlendLayerModel *> _ZSortModelLayersUW;
	double _ULLastClock = 0.0;
	bool _ULLastClockSet = false;
	double _ULClock = 0.0;
	float _ULRate = 0.f;
	float _ULBudget = 0.f;
	uint32 _ULTotalVertices = 0;
	CVegetationGroup *_ULRootIg = nullptr;
	uint32 _ULPass = 0;
	uint32 _ULInstance = 0;
};

} // namespace KV3D
