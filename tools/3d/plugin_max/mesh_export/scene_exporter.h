/// The scene exporter: the one object through which 3ds Max nodes become engine objects (shapes, skeletons,
/// animations, instance groups, vegetables, LOD characters).
///
/// It carries what a conversion needs besides the node: the host interface, three mode flags, the caption of its
/// error boxes and a private copy of the exporter options. The plug-in builds a fresh one for every command, so
/// nothing survives from one command to the next. Everything it builds is made with new and belongs to the
/// caller, who writes and deletes it. The class has one source file per concern (scene_exporter_*.cpp).
#pragma once

#include "export_options.h"
#include "node_app_data.h"

#include "kiv/misc/matrix.h"
#include "kiv/misc/quat.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/vector.h"
#include "platform/max/interval.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Animatable;
class Class_ID;
class Color;
class Control;
class IKeyControl;
class INode;
class LightObject;
class Interface;
class Matrix3;
class Mesh;
class Modifier;
class Mtl;
class Object;
class Point3;
class Texmap;
class TriObject;
class MSTR;

namespace KVMISC
{
class CAxisBox;
}

namespace KVCOLL
{
class CCollisionMeshData;
class CGlobalRetriever;
class CLocalRetriever;
class CPrimitiveBlock;
} // namespace KVCOLL

namespace KV3D
{
class CAnimation;
class CBoneBase;
class CInstanceGroup;
class CLodCharacterShapeBuildData;
class CMaterial;
class CMeshMRMParams;
class CMeshVPPerPixelLight;
class CSkeletonShape;
class CTrackKeyFramerConstBool;
class CVegetableGeometry;
class CWaterShape;
class IMeshGeom;
class IShape;
class ITexture;
class ITrack;
struct CDriverLight;
struct CMeshBaseBuildData;
struct CMeshBuildData;
} // namespace KV3D

struct CMaxMaterialInfo;
struct CMaxMeshBaseBuild;
struct CMaxRemapChannel;
struct CMeshInterfaceVertex;
class CMeshInterface;
class CAnimationBuildCtx;
struct CKeyValueFactor;

/// Whether the node holds the system's own patch object.
bool isTpoNode(INode *node, TimeValue time);

/// What `CSceneExporter::scriptEvaluate` converts the script's value to.
enum TScriptResultType
{
	scriptNoResult = 0,
	scriptFloat = 1,
	/// One byte.
	scriptBoolean = 2,
	/// An INode *.
	scriptNodeResult = 3,
};

/// The kind of value a track is asked of a controller.
enum TTrackValueKind
{
	trackFloat = 0,
	trackPosition = 1,
	trackScale = 2,
	trackRotation = 3,
	trackColor = 4,
};

enum TSkinningResult
{
	SkinningOk = 0,
	SkinningUnassignedVertex = 1,
	SkinningSkeletonMismatch = 2,
};

/// Host bone node to its index in the skeleton's bone vector.
using TBoneIndexMap = std::map<INode *, KVMISC::uint32>;
/// The collision mesh builds of a selection, one per instance group name, in the order the names were met.
using TCollisionMeshBuildList = std::vector<std::pair<std::string, KVCOLL::CCollisionMeshData *>>;

/// Host bone node to its bind transform; the first insertion of a node wins.
using TBindPoseMap = std::map<INode *, Matrix3>;

class CSceneExporter
{
public:
	/// Copies *options when given; the defaults of `ExportOptions` otherwise.
	CSceneExporter(bool errorsInMessageBox, bool viewMode, bool keepTexturePaths, Interface *ip,
	               std::string errorCaption, const ExportOptions *options);
	~CSceneExporter();
	CSceneExporter(const CSceneExporter &) = delete;
	CSceneExporter &operator=(const CSceneExporter &) = delete;

	Interface *getInterface() const { return _Interface; }
	const ExportOptions &getOptions() const { return _Options; }
	/// Where the lightmap calculation of this exporter reports; null for nowhere.
	void setProgress(IProgress *progress) { _Options.Progress = progress; }
	/// The host's scene root; every operation that takes an optional start node starts there when given null.
	INode *rootNode() const;

	// Reporting (scene_exporter.cpp). The text is shown, printed and logged as it stands, never as a format.
	/// A message box when the exporter was built for one, a line in the script listener, and two log lines.
	void reportError(const char *text) const;
	void reportWarning(const char *text) const;
	/// reportError of format with its one "%s" replaced by the node's name.
	void reportNodeError(INode *node, const char *format) const;

	// Numbers as text, always with a decimal point (scene_exporter_text.cpp). The locale pair does not nest.
	static void setEnglishNumericLocale();
	static void restoreNumericLocale();
	/// A decimal comma is accepted: the first comma reads as a point.
	static bool parseFloatText(const char *text, float *value);
	/// 0 when the text does not parse.
	static float textToFloat(const char *text);
	static std::string floatToText(float value);
	static std::string intToText(int value);

	/// Compiles and runs the script. True when it ran; result then receives the value converted by type, and is
	/// left untouched on failure.
	static bool scriptEvaluate(const char *script, void *result, TScriptResultType type);

	// Node classification (scene_exporter_nodes.cpp).
	static bool canExportAsMesh(INode *node, TimeValue time, bool excludeCollision);
	static bool hasVegetableFlag(INode *node, TimeValue time);
	static bool hasLodCharacterFlag(INode *node, TimeValue time);

	// Node export settings (scene_exporter_app_data.cpp); node is anything that carries app data.
	static int readAppDataInt(Animatable *node, KVMISC::uint32 id, int defaultValue);
	static float readAppDataFloat(Animatable *node, KVMISC::uint32 id, float defaultValue);
	static std::string readAppDataString(Animatable *node, KVMISC::uint32 id, const std::string &defaultValue);
	static void writeAppDataInt(Animatable *node, KVMISC::uint32 id, int value);
	static void writeAppDataFloat(Animatable *node, KVMISC::uint32 id, float value);
	static void writeAppDataString(Animatable *node, KVMISC::uint32 id, const std::string &text);
	static void readWindTreeAppData(Animatable *node, CWindTreeAppData &record);
	static void writeWindTreeAppData(Animatable *node, const CWindTreeAppData &record);

	// Modifiers, controllers and parameters (scene_exporter_params.cpp).
	static Modifier *getNodeModifier(INode *node, KVMISC::uint32 classIdA, KVMISC::uint32 classIdB);
	static Control *findNamedController(Animatable *animatable, const char *name);
	/// type is a host parameter type code: 0 and 6 float, 1 and 4 int, 2 and 3 Point3, 8 std::string,
	/// 15 Texmap *, 2052 std::vector<bool>, 2056 std::vector<std::string>. value is untouched when not found.
	static bool getParamByName(Animatable *animatable, const char *name, int type, void *value, TimeValue time);
	static bool getParamByNameBool(Animatable *animatable, const char *name, int type, void *value, TimeValue time);
	static bool isClassIdCompatible(Animatable *animatable, const Class_ID &id);

	// Names and conversions (scene_exporter_transforms.cpp).
	static std::string nodeNameString(INode *node);
	/// The name under which the node's shape is exported and instanced.
	static std::string getShapeName(INode *node);
	static std::string toStdString(const MSTR &text);
	/// World transform relative to the parent's, in host order.
	static void nodeLocalMatrix(Matrix3 &out, INode *node, TimeValue time);
	static void maxToEngineMatrix(KVMISC::CMatrix &out, const Matrix3 &in);
	static void engineToMaxMatrix(Matrix3 &out, const KVMISC::CMatrix &in);
	/// Polar decomposition; the rotation in the engine's convention, the scale signed by the mirror sign.
	static void splitMatrix(KVMISC::CVector &scale, KVMISC::CQuat &rotation, KVMISC::CVector &position,
	                        const Matrix3 &in);
	static void textureMatrixToEngine(const Matrix3 &in, KVMISC::CMatrix &out);
	static void pointToVector(KVMISC::CVector &out, const Point3 &in);
	static void colorToRGBA(KVMISC::CRGBA &out, const Color &in);
	/// result = T * R * S: a point is scaled, rotated, then moved.
	static void composeTransform(KVMISC::CMatrix &result, const KVMISC::CVector &scale, const KVMISC::CQuat &rotation,
	                             const KVMISC::CVector &position);

	// Node sets and node tests (scene_exporter_nodes.cpp).
	/// Every node that some LOD root of the subtree names.
	void collectLodNodes(std::set<INode *> &out, INode *start = nullptr) const;
	/// The LOD roots of the subtree whose list names target.
	void collectLodOwners(INode *target, std::set<INode *> &out, INode *start = nullptr) const;
	/// Depth-first pre-order, nodes with an object at time only.
	void collectObjectNodes(std::vector<INode *> &out, TimeValue time, INode *start = nullptr) const;
	static bool isDummyObjectNode(INode *node, TimeValue time);
	static bool needsLightmap(INode *node, TimeValue time);
	static std::string resolveLightGroup(INode *node);
	static bool isLightNode(INode *node, TimeValue time);

	// Driver lights of the painter's live view (scene_exporter_driver_lights.cpp).
	/// The driver light of one evaluated light object at time: its mode, colours, placement, cone and attenuation.
	/// False, and the record untouched, when the light state does not evaluate or the type is not a known one.
	static bool buildDriverLight(LightObject *light, KV3D::CDriverLight &out, INode *node, TimeValue time);
	/// Appends the driver light of every light node below start (the scene root when null), depth first, a node
	/// before its children; lights that do not build are skipped.
	void collectDriverLights(std::vector<KV3D::CDriverLight> &lights, TimeValue time, INode *start = nullptr) const;

	// Geometry helpers (scene_exporter_geometry.cpp).
	static void meshFaceNormal(int face, KVMISC::CVector &out, Mesh &mesh);
	/// The first border loop of the mesh, in object space, and optionally the normalised sum of face normals.
	static void buildMeshBorder(Mesh &mesh, std::vector<KVMISC::CVector> &border, KVMISC::CVector *meanNormal);
	static KVMISC::CVector triangleNormal(const KVMISC::CVector &p0, const KVMISC::CVector &p1,
	                                      const KVMISC::CVector &p2);
	static float triangleArea(const KVMISC::CVector &p0, const KVMISC::CVector &p1, const KVMISC::CVector &p2);
	/// transform takes position (the caller's space) into the record's space.
	static bool matchTransformedVertex(const CMeshInterfaceVertex &record, KVMISC::CVector &position,
	                                   KVMISC::CVector &normal, const KVMISC::CMatrix &transform, float distance);
	static bool findTransformedVertex(const std::vector<CMeshInterfaceVertex> &records, KVMISC::CVector &position,
	                                  KVMISC::CVector &normal, const KVMISC::CMatrix &transform, float distance);
	static bool isNearVertex(const std::vector<CMeshInterfaceVertex> &records, const KVMISC::CVector &point,
	                         float distance);

	// Mesh interfaces (scene_exporter_interfaces.cpp).
	static bool loadMeshInterfaces(const std::string &fileName, std::vector<CMeshInterface> &out,
	                               CSceneExporter &exporter, TimeValue time);
	/// Selects in the node's mesh the vertices that an interface would catch.
	bool SelectInterfaceVertices(INode *node, TimeValue time);
	/// toWorld takes the build's vertices to world space.
	void applyMeshInterfaces(INode *node, KV3D::CMeshBuildData &buildMesh, const KVMISC::CMatrix &toWorld,
	                         TimeValue time);

	// Shapes (scene_exporter_shape.cpp). boneMap is given only for a skinned node.
	KV3D::IShape *makeShape(INode *node, TimeValue time, const TBoneIndexMap *boneMap, bool buildLods);
	KV3D::IMeshGeom *makeLodGeom(INode *node, TimeValue time, const TBoneIndexMap *boneMap,
	                             KV3D::CMeshBaseBuildData &baseBuild, std::vector<std::string> &materialNames,
	                             bool &hasTransparent, bool &hasOpaque, const KVMISC::CMatrix &slotMatrix);
	static void readMrmParams(INode *node, KV3D::CMeshMRMParams &params);

	// Mesh builds (scene_exporter_mesh.cpp).
	void makeBaseMeshBuild(KV3D::CMeshBaseBuildData &baseBuild, CMaxMeshBaseBuild &maxBaseBuild, INode *node,
	                       TimeValue time, const KVMISC::CMatrix &nodeMatrix);
	/// pre and post frame the vertex matrix of an unskinned mesh (post applies first).
	void makeMeshBuild(TriObject &tri, KV3D::CMeshBuildData &buildMesh, KV3D::CMeshBaseBuildData &baseBuild,
	                   const CMaxMeshBaseBuild &maxBaseBuild, INode *node, TimeValue time, const TBoneIndexMap *boneMap,
	                   const KVMISC::CMatrix &pre, const KVMISC::CMatrix &post);
	static Point3 getCornerNormal(int face, int corner, Mesh &mesh);
	/// Both records are new and belong to the caller; empty when the node cannot become a triangle mesh.
	KV3D::CMeshBuildData *makeNodeMeshBuild(INode *node, TimeValue time, KV3D::CMeshBaseBuildData *&baseBuildOut,
	                                        const KVMISC::CMatrix &post);
	static bool getNodeMeshBox(INode *node, KVMISC::CAxisBox &box, TimeValue time);
	/// Null unless shader is a per-pixel lighting shader and the tangent space could be added.
	static KV3D::CMeshVPPerPixelLight *makePerPixelLightProgram(int shader, KV3D::CMeshBuildData &buildMesh);

	// Materials and textures (scene_exporter_material.cpp).
	void makeMaterials(std::vector<KV3D::CMaterial> &materials, CMaxMeshBaseBuild &maxBaseBuild, INode *node,
	                   TimeValue time);
	void makeMaterial(KV3D::CMaterial &material, CMaxMaterialInfo &info, Mtl &mtl, TimeValue time);
	/// New and reference counted; null for a map class that has no engine texture.
	KV3D::ITexture *makeTexture(Texmap &map, CMaxRemapChannel &remap, TimeValue time, bool cube);
	static bool isWaterNode(INode *node, TimeValue time);
	static bool getPerPixelShader(Mtl &mtl, TimeValue time, int &shader);
	static bool hasPerPixelLightingMaterial(INode *node, TimeValue time, int &shader);
	static int getTexmapUVChannel(Texmap &map, Matrix3 &uvMatrix, TimeValue time);
	static void convertTexturePath(std::string &out, const char *path, bool keepPath);

	// Lightmaps (scene_exporter_lightmap.cpp).
	/// Lights the mesh's lightmapped faces, writes one image per light group and rewrites the build's texture set 1
	/// and lightmap materials. Materials below firstMaterial are never changed. False when the mesh has no usable
	/// lightmapped face, when the settings are unusable, or when an image could not be written.
	bool computeLightmaps(KV3D::CMeshBuildData &buildMesh, KV3D::CMeshBaseBuildData &baseBuild, INode *node,
	                      TimeValue time, KVMISC::uint32 firstMaterial);
	void removeOldLightmaps(INode *node);
	/// Some lightmap calculation of this exporter failed to produce its images.
	bool lightmapsFailed() const { return _LightmapsFailed; }

	// Special shapes.
	bool makeVegetable(KV3D::CVegetableGeometry &shape, INode *node, TimeValue time);
	bool makeLodCharacter(KV3D::CLodCharacterShapeBuildData &build, INode *node, TimeValue time,
	                      const TBoneIndexMap *boneMap);
	KV3D::IShape *makeFlareShape(INode *node, TimeValue time);
	KV3D::IShape *makeRemanenceShape(INode *node, TimeValue time);
	KV3D::IShape *makeParticleSystemShape(INode *node, TimeValue time);
	/// A CWaterShape.
	KV3D::IShape *makeWaterShape(INode *node, TimeValue time);
	KV3D::IShape *makeWaveMakerShape(INode *node, TimeValue time);

	// Morph targets and blend shapes. skinned: the base mesh was built skinned, in world space.
	void makeBlendShapes(std::vector<KV3D::CMeshBuildData *> &out, INode *node, TimeValue time, bool skinned);
	void makeMorphTargets(KV3D::CMeshBuildData &buildMesh, INode *node, TimeValue time, bool skinned);

	// Animation. Track times are seconds: ticks / (ticks per frame x frame rate).
	static float convertTime(TimeValue ticks);
	/// The track of a keyed controller's keys, by its class and the kind of value; null for a class that is not
	/// keyed or a kind that its class does not serve.
	static KV3D::ITrack *buildKeyedTrack(Control &control, IKeyControl &keys, TTrackValueKind kind,
	                                     const CKeyValueFactor &factor);
	void addNodeAnimation(KV3D::CAnimation &animation, INode *node, const char *prefix, bool rootChild);
	KV3D::ITrack *buildTrack(Control &control, TTrackValueKind kind, INode *node, const CKeyValueFactor &factor,
	                         CAnimationBuildCtx *ctx, bool bipedBody);
	void addPRSTracks(KV3D::CAnimation &animation, INode &node, const char *prefix, CAnimationBuildCtx *ctx,
	                  bool bipedBody);
	void addBoneTracks(KV3D::CAnimation &animation, INode &node, const char *prefix, CAnimationBuildCtx *ctx,
	                   bool rootChild);
	void addNodeTransformTracks(KV3D::CAnimation &animation, INode &node, const char *prefix, CAnimationBuildCtx *ctx,
	                            bool rootChild);
	void addCameraTracks(KV3D::CAnimation &animation, Object &object, const char *prefix);
	void addMaterialTracks(KV3D::CAnimation &animation, Mtl &material, const char *prefix);
	void addTextureMatrixTracks(KV3D::CAnimation &animation, Texmap &map, int stage, const char *prefix);
	void addLightmapTracks(KV3D::CAnimation &animation, INode &node);
	void addParticleParamTracks(KV3D::CAnimation &animation, INode &node, const char *prefix);
	void addMorphTracks(KV3D::CAnimation &animation, INode &node, const char *prefix);
	void addNoteTrack(KV3D::CAnimation &animation, INode &node);
	KV3D::CTrackKeyFramerConstBool *buildTriggerTrack(Control &control);
	// Biped figures: their parts' local transforms are sampled, and their tracks made from the samples.
	void collectBipedNodes(CAnimationBuildCtx &ctx, INode *node);
	void sampleBipedNodes(CAnimationBuildCtx &ctx, int rate);
	/// Fills *rotation and *position, each when given, with the node's sampled tracks (null without samples).
	void makeBipedTracks(Control &control, KV3D::ITrack **rotation, KV3D::ITrack **position, INode *node,
	                     CAnimationBuildCtx *ctx);
	static bool getControllerFlag(const char *nodeName, const char *property, bool &value);
	static bool setControllerFlag(const char *nodeName, const char *property, bool value);

	// Skins.
	static bool hasSkinning(INode *node);
	static INode *findTopAncestor(INode *node);
	static INode *findSkinSkeletonRoot(INode *node);
	static void collectSkinBones(INode *node, TBindPoseMap &bindPoses);
	TSkinningResult makeSkinWeights(KV3D::CMeshBuildData &build, const TBoneIndexMap &boneIndex, INode *node);
	/// The object transform the node had when its Skin was bound; its object transform at time for a Physique,
	/// whose interface does not tell it.
	static Matrix3 getSkinBindMatrix(INode *node, TimeValue time);
	/// Switches the node's Skin modifier, else its Physique modifier; nothing when it has neither.
	static void setSkinModifierEnabled(INode *node, bool enabled);
	/// Whether the Skin (else Physique) modifier is on; false when the node has neither.
	static bool isSkinModifierEnabled(INode *node);
	static bool isBipedController(INode *node);
	static bool isScaleUninherited(INode *node);

	// Skeletons.
	/// name, or name with "_Second" appended until it is not in used; the result is added to used.
	static std::string uniqueBoneName(std::set<std::string> &used, const std::string &name);
	static INode *getSkeletonNode(INode *node);
	static KVMISC::CVector getBoneScale(INode *node, TimeValue time);
	static void getBoneLocalTransform(INode *node, TimeValue time, KVMISC::CVector &scale, KVMISC::CQuat &rotation,
	                                  KVMISC::CVector &position);
	void makeBones(std::vector<KV3D::CBoneBase> &bones, INode *node, const TBindPoseMap *bindPoses,
	               TBoneIndexMap &boneIndex, std::set<std::string> &names, TimeValue time, KVMISC::uint32 &counter,
	               KVMISC::sint32 fatherId);
	void makeSkeletonShape(KV3D::CSkeletonShape &shape, INode *root, const TBindPoseMap *bindPoses,
	                       TBoneIndexMap &boneIndex, TimeValue time);

	// Instance groups.
	/// out[i] is the node instance i was made from.
	KV3D::CInstanceGroup *makeInstanceGroup(const std::vector<INode *> &nodes, std::vector<INode *> &out,
	                                        TimeValue time);
	KVMISC::CRGBA sceneAmbientColor(TimeValue time) const;
	KVMISC::CRGBA sceneBackgroundColor(TimeValue time) const;

	// Collision (scene_exporter_collision.cpp).
	/// One record per node, in order; true when every node is a collision box or cylinder with all its parameters.
	/// Otherwise each bad node is warned about, the block is emptied and the answer is false.
	bool makePrimitiveBlock(TimeValue time, std::vector<INode *> nodes, KVCOLL::CPrimitiveBlock &block);
	/// Appends to meshBuildList (empty) one build per instance group of the collision meshes among the nodes; the
	/// caller owns them. True when at least one was made; groupFailed, when given, tells whether a group gave none.
	bool makeCollisionMeshBuilds(const std::vector<INode *> &nodes, TimeValue time,
	                             TCollisionMeshBuildList &meshBuildList, bool *groupFailed = nullptr);
	/// The triangles of the nodes in world space, welded across nodes and linked; null, after a report, when their
	/// edges do not pair up.
	KVCOLL::CCollisionMeshData *makeCollisionMeshBuild(const std::vector<INode *> &nodes, TimeValue time);
	/// The interiors of the scene's collision meshes and a world holding one instance of each; both null when the
	/// scene has none. The caller owns both and deletes the world first. instanceGroup receives the text between
	/// prefix and suffix in the name of the last group that holds both.
	void makeRetrieversForView(TimeValue time, std::vector<KVCOLL::CLocalRetriever> *&bank,
	                           KVCOLL::CGlobalRetriever *&world, const std::string &prefix, const std::string &suffix,
	                           std::string &instanceGroup);

private:
	KV3D::IShape *makeSingleMesh(TriObject &tri, INode *node, TimeValue time, const TBoneIndexMap *boneMap,
	                             const KVMISC::CMatrix &local);
	/// The node's own geometry and one per LOD node that its list names and the scene holds.
	KV3D::IShape *makeMultiLodMesh(INode *node, TimeValue time, const TBoneIndexMap *boneMap,
	                               const KVMISC::CMatrix &local, int lodCount);
	void chooseVertexProgram(KV3D::CMeshBuildData &buildMesh, INode *node, TimeValue time) const;

	Interface *_Interface = nullptr;
	/// Texture file names keep their folder; otherwise only name and extension.
	bool _KeepTexturePaths = false;
	/// The export feeds the scene view: coarse LOD meshes are left out.
	bool _ViewMode = false;
	bool _ErrorsInMessageBox = false;
	std::string _ErrorCaption;
	ExportOptions _Options;
	bool _LightmapsFailed = false;
};
