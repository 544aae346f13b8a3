/// The geometry of a plain mesh: one vertex buffer, matrix blocks each holding one render pass per material used, and
/// for a skinned mesh the names of the bones its matrices stand for.
///
/// Built once from a `CMeshBuildData` (export) or read once from a stream; afterwards only the vertex contents change
/// (skinning and blend shapes), with the hard buffer and the bone binding. A skinned geometry keeps its rest pose in
/// three arrays, deforms `_VBuffer` from them on a skinned draw and restores them before a plain draw or a write.
///
/// The build and the software skinning share working buffers across the program: they are not re-entrant and run on
/// one thread.
#pragma once

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/mesh_geom_base.h"
#include "kiv/3d/mesh/mesh_vertex_program.h"
#include "kiv/3d/mesh/primitive_block.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/vector.h"

#include <memory>
#include <string>
#include <vector>

namespace KV3D
{

class CMaterial;
class CMeshMorpher;
class CMorphTarget;
class CSkeletonModel;
class IVertexBufferHard;
struct CMeshBuildData;

/// The draws of one material inside a matrix block.
struct CRenderPass
{
	/// Index into the shape's (and its instances') materials.
	uint32 MaterialId = 0;
	CRenderPrimitiveBlock Primitives;
	/// The same lists shifted by the geometry's first vertex in a vertex heap; not streamed.
	CRenderPrimitiveBlock HeapPrimitives;

	/// Version 0, the material id, the primitives.
	void serialize(IStream &f);
};

/// The faces that share one palette of at most 15 bone matrices. A vertex's palette holds slots into MatrixId.
struct CMeshMatrixBlock
{
	static constexpr uint32 MaxMatrices = 16;

	/// Indexes into the bone names, or skeleton bone ids once bound.
	uint32 MatrixId[MaxMatrices] = {};
	uint32 MatrixCount = 0;
	std::vector<CRenderPass> RenderPasses;

	/// Version 0, the 16 ids, the count, the passes.
	void serialize(IStream &f);
};

class CMeshGeom : public IMeshGeom
{
public:
	/// Render flags of render().
	enum : uint32
	{
		DrawOpaqueMaterials = 0x1,
		DrawTransparentMaterials = 0x2,
		/// Set by the shape in the opaque pass; not read here.
		OpaquePass = 0x4,
		UseGlobalAlpha = 0x8,
		/// With UseGlobalAlpha, no z writing while drawing.
		GlobalAlphaNoZWrite = 0x10,
	};
	/// The post-transform vertex cache the triangle order is made for.
	static constexpr uint32 TriangleCacheSize = 10;

	CMeshGeom();
	~CMeshGeom() override;

	// Building.
	/// Welds the corners into vertices, groups the faces per material and, when skinned, into matrix blocks of at most
	/// 15 bones, and orders every pass for the vertex cache. Rewrites the record's CornerLinks. numMaxMaterial is the
	/// owning shape's material count.
	void build(CMeshBuildData &meshBuild, uint32 numMaxMaterial);
	/// The box of the points, extended point by point from the first, with its radii.
	static CAxisBoxExt computeBounds(const std::vector<CVector> &vertices);
	/// Reorders every pass's triangles for the vertex cache.
	void reorderTriangles();
	/// The derived state: rest pose, box clipping, block rendering. Run after a build and after a read.
	void compileRuntimeFlags();

	// The stream form inside a mesh shape.
	std::string getClassName() override { return "CMeshGeom"; }
	void serialize(IStream &f) override;

	// IMeshGeom.
	void prepareInstance(CMeshBaseInstance *instance) override;
	bool clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix) override;
	void render(IDriver *driver, CTransformShape *instance, float polygonCount, uint32 renderFlags,
	            float globalAlpha) override;
	void renderSkinned(CTransformShape *instance, float alpha) override;
	/// Triangles + 2 x quads + lines over every pass.
	float getNumTriangles(float distance) override;
	[[nodiscard]] const CAxisBoxExt &getBoundingBox() const override { return _Bounds; }
	[[nodiscard]] bool canRenderInMeshBlock() const override { return _BlockRenderable; }
	[[nodiscard]] bool isSortedPerMaterial() const override { return true; }
	[[nodiscard]] uint32 getBlockPassCount() const override;
	void beginBlock(CMeshBlockRenderContext &context) override;
	void activateBlockInstance(CMeshBlockRenderContext &context, CMeshBaseInstance *instance,
	                           float polygonCount) override;
	void renderBlockPass(CMeshBlockRenderContext &context, CMeshBaseInstance *instance, float polygonCount,
	                     uint32 pass) override;
	void endBlock(CMeshBlockRenderContext &) override {}
	bool getHeapInfo(uint32 &vertexFormat, uint32 &numVertices) override;
	void fillHeapVertices(uint8 *dst, uint32 firstVertex) override;

	// Drawing helpers.
	/// Draws every pass with one material from _VBuffer (never the hard buffer); the coarse slots of multi-LOD
	/// meshes use it.
	void renderWithMaterial(IDriver *driver, const CMatrix &worldMatrix, CMaterial &material);
	/// Makes or refills the driver copy of _VBuffer when it is stale; a skinned geometry never keeps one.
	void refreshHardBuffer(IDriver *driver);
	/// Switches a material to draw with a global alpha, saving what restoreGlobalAlpha puts back.
	static void setupGlobalAlpha(CMaterial &material, IDriver *driver, float globalAlpha, uint8 alphaByte,
	                             bool noZWrite);
	static void restoreGlobalAlpha(CMaterial &material, IDriver *driver, bool noZWrite);

	// Skinning.
	/// Deforms _VBuffer from the rest pose with the skeleton's bone matrices; each vertex by the first block that
	/// uses it.
	void skinVertices(CSkeletonModel *skeleton);
	void saveRestPose();
	void restoreRestPose();
	/// Replaces the matrix ids by the skeleton's bone ids, once: the first skeleton decides.
	void bindBonesToSkeleton(CSkeletonModel *skeleton);
	void updateSkeletonBoneUsage(CSkeletonModel *skeleton, bool increment);

	// Access.
	[[nodiscard]] const CVertexBuffer &getVertexBuffer() const { return _VBuffer; }
	[[nodiscard]] CVertexBuffer &getVertexBuffer() { return _VBuffer; }
	[[nodiscard]] uint32 getNbMatrixBlock() const { return uint32(_MatrixBlocks.size()); }
	[[nodiscard]] const CMeshMatrixBlock &getMatrixBlock(uint32 block) const { return _MatrixBlocks[block]; }
	[[nodiscard]] uint32 getNbRenderPass(uint32 block) const
	{
		return uint32(_MatrixBlocks[block].RenderPasses.size());
	}
	[[nodiscard]] const CRenderPrimitiveBlock &getRenderPassPrimitiveBlock(uint32 block, uint32 pass) const
	{
		return _MatrixBlocks[block].RenderPasses[pass].Primitives;
	}
	[[nodiscard]] uint32 getRenderPassMaterial(uint32 block, uint32 pass) const
	{
		return _MatrixBlocks[block].RenderPasses[pass].MaterialId;
	}
	[[nodiscard]] bool isSkinned() const { return _Skinned; }
	[[nodiscard]] const std::vector<std::string> &getBonesName() const { return _BonesName; }
	/// Skeleton bone id per bone name, -1 for a name the skeleton lacks.
	[[nodiscard]] const std::vector<sint32> &getSkinBoneIds() const { return _SkeletonBoneIds; }
	[[nodiscard]] const std::vector<uint32> &getUsedSkeletonBones() const { return _UsedSkeletonBones; }
	[[nodiscard]] CMeshMorpher &getMorpher() { return *_Morpher; }
	[[nodiscard]] const CMeshMorpher &getMorpher() const { return *_Morpher; }
	[[nodiscard]] IMeshVertexProgram *getVertexProgram() const { return _VertexProgram; }
	[[nodiscard]] bool isRestPoseInBuffer() const { return _RestPoseInBuffer; }
	[[nodiscard]] bool isBoneIdComputed() const { return _BoneIdComputed; }
	[[nodiscard]] bool clipsAgainstBox() const { return _ClipAgainstBox; }
	[[nodiscard]] IVertexBufferHard *getVertexBufferHard() const { return _VertexBufferHard; }
	/// Hands blend shapes to the morpher after the build, and recomputes whether blocks may draw the geometry.
	void setBlendShapes(const std::vector<CMorphTarget> &targets);

private:
	struct CWeldCorner;
	struct CWeldFace;
	class CWeldTable;

	void findOrAddVertex(CWeldTable &table, CWeldCorner &corner, uint32 cornerIndex, uint32 hash);
	/// From the faces to the matrix blocks and the vertex buffer, with the corner links.
	void buildBlocksAndVertices(CMeshBuildData &meshBuild, std::vector<CWeldFace> &faces, uint32 flags);
	void buildMatrixBlocks(CMeshBuildData &meshBuild, std::vector<CWeldFace> &faces);
	void declareVertexFormat(uint32 flags, const uint8 coordCounts[8]);
	void writeVertices(const CMeshBuildData &meshBuild, const CWeldTable &table, uint32 flags);
	void updateBlockRenderable();
	void collectBoneNames(const CMeshBuildData &meshBuild);
	/// Every matrix id a block uses, each once, ascending: the used-bone list of files whose ids are bone ids.
	void listUsedMatrixIds();
	/// The checks that make stored counts and indices safe to use.
	void checkReadData(IStream &f, uint32 version) const;
	void applyMorphTargets(CMeshBaseInstance &instance, bool skinnedPath);
	void drawPasses(IDriver *driver, CMeshBaseInstance &instance, IMeshVertexProgram *program, uint32 renderFlags,
	                float globalAlpha);
	void deleteHardBuffer();
	/// The rest pose keeps tangents when the vertex program reads them.
	[[nodiscard]] bool restPoseHasTangents() const;

	std::vector<CVector> _RestPositions;
	std::vector<CVector> _RestNormals;
	std::vector<CVector> _OriginalTGSpace;
	CVertexBuffer _VBuffer;
	CVertexBuffer _VBufferUnmorphed;
	std::vector<CMeshMatrixBlock> _MatrixBlocks;
	CAxisBoxExt _Bounds;
	bool _Skinned = false;
	bool _RestPoseInBuffer = true;
	bool _BoneIdComputed = false;
	bool _UsedBonesComputed = false;
	std::vector<std::string> _BonesName;
	std::vector<sint32> _SkeletonBoneIds;
	std::vector<uint32> _UsedSkeletonBones;
	IVertexBufferHard *_VertexBufferHard = nullptr;
	IDriver *_Driver = nullptr;
	bool _HardBufferStale = true;
	bool _BlockRenderable = false;
	bool _ClipAgainstBox = false;
	std::unique_ptr<CMeshMorpher> _Morpher;
	CCountedPtr<IMeshVertexProgram> _VertexProgram;
};

} // namespace KV3D
