/// The geometry of a progressive mesh: one vertex buffer shared by a chain of levels of detail, coarsest first. LOD
/// n draws the first `NumVertices` vertices of the buffer with its own index lists; the first vertices of the buffer
/// are geomorph slots that a LOD rewrites before each draw, blending each between the place its vertex has in the
/// coarser LOD and its own place, so that switching LOD shows no jump.
///
/// Filled once by `build` (the builder's result) or by reading a stream; afterwards the vertex contents change at
/// every draw (geomorphs, skinning, blend shapes), with the driver copy and the one-way bone resolution. A skinned
/// geometry keeps its undeformed vertices in the skin sources and puts them back before it is written.
///
/// Drawing mutates the shared geometry and the skinning uses tables shared by the whole program: instances are drawn
/// one after the other on one thread.
#pragma once

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/level_detail.h"
#include "kiv/3d/mesh/mesh_build.h"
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

class CMeshMorpher;
class CMeshMRMInstance;
class CMeshMRMParams;
class CSkeletonModel;
class IVertexBufferHard;
struct CRawSkinNormalCache;

/// Geomorph slot k of a LOD is vertex k of the buffer: a x FineVertex + (1 - a) x CoarseVertex for a blend a.
struct CMRMGeomorph
{
	uint32 FineVertex = 0;
	uint32 CoarseVertex = 0;

	void serialize(IStream &f) { f.serialize(FineVertex, CoarseVertex); }
	bool operator==(const CMRMGeomorph &) const = default;
};

/// The faces of one material in one LOD.
struct CMRMRenderPass
{
	/// Index into the materials of the shape and of its instances.
	uint32 MaterialId = 0;
	CRenderPrimitiveBlock Primitives;

	/// Version 0, the material id, the primitives.
	void serialize(IStream &f);
};

/// A run of consecutive vertex indices.
struct CMRMVertexRange
{
	uint32 First = 0;
	uint32 Count = 0;

	void serialize(IStream &f) { f.serialize(First, Count); }
	bool operator==(const CMRMVertexRange &) const = default;
};

/// The vertices a LOD adds to the one before it, [FirstVertex, EndVertex), and where its data start in a stream.
struct CLodStreamEntry
{
	uint32 FirstVertex = 0;
	uint32 EndVertex = 0;
	/// Absolute stream position of the LOD's chunk; set by reading, never written.
	sint32 StreamPos = 0;

	/// Version 0, the first and the end vertex.
	void serialize(IStream &f);
};

/// One level of detail. The builder fills NumVertices, Geomorphs, RenderPasses, VerticesByMatrixCount and
/// MatrixInfluences; the geometry derives the rest.
class CMRMLod
{
public:
	/// The LOD draws vertices 0 .. NumVertices - 1; never fewer for a finer LOD.
	uint32 NumVertices = 0;
	std::vector<CMRMGeomorph> Geomorphs;
	/// One per material the LOD uses.
	std::vector<CMRMRenderPass> RenderPasses;
	/// The LOD's skinned vertices by the number of bone matrices (1, 2, 3, 4) their weight uses.
	std::vector<uint32> VerticesByMatrixCount[4];
	/// The bones any vertex of the LOD uses.
	std::vector<uint32> MatrixInfluences;
	/// The LOD's skinned vertices hold their undeformed values; not streamed.
	bool SkinRestored = false;
	/// The maximal runs of indices named by the four lists, ascending.
	std::vector<CMRMVertexRange> SkinnedRanges;

	/// Version 2; answers the version read, which tells the geometry what to derive (ranges before 1, triangle
	/// order before 2).
	uint32 serialize(IStream &f);
	/// Triangles + 2 x quads + lines over every pass.
	[[nodiscard]] uint32 getFaceCount() const;
};

class CMeshMRMGeom : public IMeshGeom
{
public:
	/// Render flags of render().
	enum : uint32
	{
		DrawOpaqueMaterials = 0x1,
		DrawTransparentMaterials = 0x2,
		OpaquePass = 0x4,
		UseGlobalAlpha = 0x8,
		/// With UseGlobalAlpha, no depth writes while drawing.
		GlobalAlphaNoZWrite = 0x10,
	};
	/// What skinIntoGroup answers for a LOD that does not fit the free room.
	static constexpr uint32 GroupRoomTooSmall = 0xFFFFFFFF;
	/// The post-transform vertex cache the triangle order is made for.
	static constexpr uint32 TriangleCacheSize = 10;

	CMeshMRMGeom();
	/// Gives the driver copy back first.
	~CMeshMRMGeom() override;

	// Building.
	/// Runs the builder on the mesh and its blend shapes and takes its result. numMaxMaterial is the shape's material
	/// count. An empty mesh gives a geometry without LOD. Throws Exception for what the builder refuses and for a skin
	/// weight on a bone the mesh has no name for; the geometry is then to be thrown away. Building one object twice
	/// is not supported.
	void build(CMeshBuildData &mesh, const std::vector<CMeshBuildData *> &blendShapes, uint32 numMaxMaterial,
	           const CMeshMRMParams &params);
	/// Keeps the distances only when 0 <= finest < middle < coarsest.
	void setDistanceSetup(float finest, float middle, float coarsest);
	/// The maximal runs of the LOD's skinned vertices.
	void buildSkinnedRanges(CMRMLod &lod);
	/// Reorders every pass of the LOD for the vertex cache.
	void optimizeLodTriangles(CMRMLod &lod);
	/// Box clipping for large meshes, and whether the skin may be drawn grouped.
	void computeRuntimeFlags();
	/// The box of the points, started at the first and extended by each; an empty list is refused by assertion.
	static CAxisBoxExt makeBoundingBox(const std::vector<CVector> &vertices);

	// Streams.
	std::string getClassName() override { return "CMeshMRMGeom"; }
	void serialize(IStream &f) override;
	/// Writes the form above; a skinned geometry bound to a skeleton is refused with EStream before anything is
	/// written.
	void save(IStream &f);
	/// Everything up to the table of LOD offsets; the LODs are left empty. Answers the version read.
	uint32 loadHeader(IStream &f);
	void load(IStream &f);
	/// The vertices [firstVertex, endVertex) in both directions; reading also takes them as skin sources.
	void serializeLodVertexData(IStream &f, uint32 firstVertex, uint32 endVertex);

	// Bones.
	/// Binds the local bone names to the skeleton's bones, once, and lists the bones the skin needs.
	void resolveBoneIds(CSkeletonModel *skeleton);
	/// Counts the skin's bones up or down on the skeleton.
	void changeSkeletonUsage(CSkeletonModel *skeleton, bool increment);

	// IMeshGeom.
	void prepareInstance(CMeshBaseInstance *instance) override;
	bool clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix) override;
	/// Draws an instance that is not skinned on a skeleton, at the LOD the polygon count chooses.
	void render(IDriver *driver, CTransformShape *instance, float polygonCount, uint32 renderFlags,
	            float globalAlpha) override;
	/// Skins and draws one LOD of an instance bound to a skeleton; detail is the 0..1 detail value.
	void renderSkinned(CTransformShape *instance, float detail) override;
	/// The polygons the geometry wants at that distance.
	float getNumTriangles(float distance) override;
	[[nodiscard]] const CAxisBoxExt &getBoundingBox() const override { return _BoundingBox; }
	[[nodiscard]] const CAxisBoxExt &getBox() const { return _BoundingBox; }
	// A progressive geometry is never drawn in mesh blocks.
	[[nodiscard]] bool canRenderInMeshBlock() const override { return false; }
	[[nodiscard]] bool isSortedPerMaterial() const override { return false; }
	[[nodiscard]] uint32 getBlockPassCount() const override { return 0; }
	void beginBlock(CMeshBlockRenderContext &) override {}
	void activateBlockInstance(CMeshBlockRenderContext &, CMeshBaseInstance *, float) override {}
	void renderBlockPass(CMeshBlockRenderContext &, CMeshBaseInstance *, float, uint32) override {}
	void endBlock(CMeshBlockRenderContext &) override {}
	bool getHeapInfo(uint32 &, uint32 &) override { return false; }
	void fillHeapVertices(uint8 *, uint32) override {}

	// Level of detail.
	/// The LOD for a 0..1 detail value, and the blend toward it from the LOD before.
	[[nodiscard]] uint32 selectLod(float detail, float &blend) const;
	/// Writes the geomorph slots for a blend; a null destination blends in place in the final buffer.
	void blendGeomorphs(const std::vector<CMRMGeomorph> &geomorphs, float blend, uint8 *dest);
	/// The 32-byte position + normal + UV0 layout, every float blended.
	static void blendGeomorphsPosNormalUV0(const std::vector<CMRMGeomorph> &geomorphs, const uint8 *source, uint8 *dest,
	                                       uint32 vertexSize, float blend, float blendInverse);
	/// Blends into the driver copy when there is one, else in place.
	void blendGeomorphsToHardware(const std::vector<CMRMGeomorph> &geomorphs, float blend,
	                              IVertexBufferHard *hardBuffer);
	/// Makes the driver copy when missing, stale or smaller than numVertices; a skinned geometry never keeps one.
	void refreshHardwareBuffer(IDriver *driver, uint32 numVertices);
	void releaseHardwareBuffer();

	// Skinning.
	/// The vertices [firstVertex, endVertex) become the skin sources, which are sized to the buffer.
	void backupSkinSources(uint32 firstVertex, uint32 endVertex);
	/// The whole buffer gets its undeformed vertices back.
	void restoreSkinSources();
	/// The LOD's skinned vertices get their undeformed positions and normals back, in the driver copy too when given.
	void restoreLodSkinSources(CMRMLod &lod, IVertexBufferHard *hardBuffer);
	/// The LOD's skinned ranges from the final buffer to the same places in dest.
	void copySkinnedRanges(const CMRMLod &lod, uint8 *dest) const;
	void applySkin(CMRMLod &lod, const CSkeletonModel *skeleton);
	void applySkinWithNormal(CMRMLod &lod, const CSkeletonModel *skeleton);
	void applySkinWithNormalSSE(CMRMLod &lod, const CSkeletonModel *skeleton);
	/// Tangents are in texture set tangentSet, three floats.
	void applySkinWithTangentSpace(CMRMLod &lod, const CSkeletonModel *skeleton, uint32 tangentSet);
	void applySkinWithTangentSpaceSSE(CMRMLod &lod, const CSkeletonModel *skeleton, uint32 tangentSet);
	/// From the instance's flattened records of the LOD.
	void applyRawSkinWithNormal(CMRMLod &lod, CRawSkinNormalCache &cache, const CSkeletonModel *skeleton);
	void applyRawSkinWithNormalSSE(CMRMLod &lod, CRawSkinNormalCache &cache, const CSkeletonModel *skeleton);
	/// Keeps the instance's flattened records of the LOD, or deletes them when not enabled.
	void updateRawSkinNormal(bool enabled, CMeshMRMInstance *instance, sint32 lodIndex);

	// Grouped skins.
	[[nodiscard]] bool isSkinGroupable() const { return _SkinGroupable; }
	/// Skins the chosen LOD into dest: its vertex count, 0 when it draws nothing, GroupRoomTooSmall when it does not
	/// fit in freeVertices.
	uint32 skinIntoGroup(CMeshMRMInstance *instance, float detail, uint32 freeVertices, uint8 *dest);
	/// Draws the LOD of the last skinIntoGroup with its indices shifted by baseVertex.
	void renderGroupPrimitives(CMeshMRMInstance *instance, uint32 baseVertex);
	void refreshShiftedTriangleCache(CMeshMRMInstance *instance, uint32 lodIndex, uint32 baseVertex);

	// Access.
	[[nodiscard]] bool isSkinned() const { return _Skinned; }
	[[nodiscard]] const CLevelDetail &getLevelDetail() const { return _LevelDetail; }
	[[nodiscard]] const std::vector<sint32> &getSkinBoneIds() const { return _SkeletonBoneIds; }
	[[nodiscard]] const std::vector<uint32> &getUsedBoneIds() const { return _UsedBoneIds; }
	[[nodiscard]] const std::vector<std::string> &getBonesName() const { return _BonesName; }
	[[nodiscard]] const std::vector<CVertexSkinWeight> &getSkinWeights() const { return _SkinWeights; }
	[[nodiscard]] const std::vector<CVector> &getSkinSourcePositions() const { return _SkinSourcePositions; }
	[[nodiscard]] const std::vector<CVector> &getSkinSourceNormals() const { return _SkinSourceNormals; }
	[[nodiscard]] const std::vector<CVector> &getOriginalTangents() const { return _OriginalTGSpace; }
	[[nodiscard]] uint32 getNbLod() const { return uint32(_Lods.size()); }
	[[nodiscard]] const CMRMLod &getLod(uint32 lod) const { return _Lods[lod]; }
	[[nodiscard]] CMRMLod &getLod(uint32 lod) { return _Lods[lod]; }
	[[nodiscard]] uint32 getNbLodLoaded() const { return _NumLodsLoaded; }
	[[nodiscard]] const std::vector<CLodStreamEntry> &getLodStreamInfo() const { return _LodStreamInfo; }
	[[nodiscard]] const CVertexBuffer &getVertexBuffer() const { return _VBufferFinal; }
	[[nodiscard]] CVertexBuffer &getVertexBuffer() { return _VBufferFinal; }
	[[nodiscard]] IVertexBufferHard *getVertexBufferHard() const { return _VBHard; }
	[[nodiscard]] const CMeshMorpher &getMorpher() const { return *_Morpher; }
	[[nodiscard]] CMeshMorpher &getMorpher() { return *_Morpher; }
	[[nodiscard]] IMeshVertexProgram *getVertexProgram() const { return _VertexProgram; }
	[[nodiscard]] bool isBoneIdComputed() const { return _BoneIdComputed; }
	[[nodiscard]] bool clipsAgainstBox() const { return _UseBoxClip; }
	[[nodiscard]] uint32 getDataStamp() const { return _DataStamp; }
	[[nodiscard]] uint8 getSkinGroupLod() const { return _SkinGroupLod; }

private:
	/// One LOD's record and the vertices it adds.
	void writeLodChunk(IStream &f, uint32 lod);
	/// The value types that geomorphs and skinning write.
	void checkLayout(IStream &f) const;
	/// The stored counts and indices that would reach past the buffer or the bone list.
	void checkLod(IStream &f, const CMRMLod &lod, uint32 lodIndex) const;
	/// Numbers the built skin's bones locally in order of first use and names them; throws Exception for a weight
	/// whose bone has no name in the build.
	void renumberBones(const CMeshBuildData &mesh);
	/// The skeleton bone list of files whose weights already hold skeleton ids.
	void buildBoneUsageVer2();
	[[nodiscard]] bool usesTangentSpace() const;
	[[nodiscard]] uint32 tangentSet() const;
	/// Clears SkinRestored on every LOD: the LODs share their vertices.
	void markSkinned();
	void bindMorpherSkinned(bool tangents, bool skinRenderPath);

	bool _Skinned = false;
	std::vector<CVector> _SkinSourcePositions;
	std::vector<CVector> _SkinSourceNormals;
	std::vector<CVector> _OriginalTGSpace;
	CVertexBuffer _VBufferMorphSource;
	CVertexBuffer _VBufferFinal;
	std::vector<CVertexSkinWeight> _SkinWeights;
	bool _BoneIdComputed = false;
	bool _UsedBoneIdsComputed = false;
	bool _SkinGroupable = false;
	uint8 _SkinGroupLod = 0;
	std::vector<std::string> _BonesName;
	std::vector<sint32> _SkeletonBoneIds;
	std::vector<uint32> _UsedBoneIds;
	std::vector<CMRMLod> _Lods;
	CAxisBoxExt _BoundingBox;
	std::vector<CLodStreamEntry> _LodStreamInfo;
	uint32 _NumLodsLoaded = 0;
	CLevelDetail _LevelDetail;
	IVertexBufferHard *_VBHard = nullptr;
	IDriver *_Driver = nullptr;
	bool _VBHardDirty = true;
	bool _UseBoxClip = false;
	std::unique_ptr<CMeshMorpher> _Morpher;
	CCountedPtr<IMeshVertexProgram> _VertexProgram;
	uint32 _DataStamp = 0;
};

} // namespace KV3D
