// Skinned meshes: the skeleton a skin uses, the bind poses of its bones, and the bone influences of each vertex,
// from the Skin modifier or else the Physique modifier. A vertex keeps its four heaviest influences, scaled to sum
// to one, and refers to its bones by their index in the exported skeleton.

#include "scene_exporter.h"

#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/misc/debug.h"
#include "platform/max/biped.h"
#include "platform/max/inode.h"
#include "platform/max/modifier.h"
#include "platform/max/physique.h"
#include "platform/max/skin.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace KV3D;
using namespace KVMISC;

namespace
{

// Reads skinning data from a node's Skin modifier, or from Physique when there is no Skin, and
// hands it to the skeleton and mesh builds. The skeleton root and bind poses are found first; the
// skeleton build then fills the bone index map, which the vertex weights need. Small holder
// classes give the host interfaces back on every return path. The modifier can also be switched
// off and on here, and the scale rules that the skeleton code relies on are decided here.
constexpr size_t MaxInfluences = 4;
constexpr DWORD ScaleInheritanceBits = 0x1C0;
// A bone mapped to this index is treated as missing from the skeleton.
constexpr uint32 NoBone = 0xFFFFFFFF;

Modifier *skinModifier(INode *node)
{
	return CSceneExporter::getNodeModifier(node, SKIN_CLASSID.PartA(), SKIN_CLASSID.PartB());
}

Modifier *physiqueModifier(INode *node)
{
	return CSceneExporter::getNodeModifier(node, PHYSIQUE_CLASS_ID.PartA(), PHYSIQUE_CLASS_ID.PartB());
}

/// The Skin modifier's interface, handed back to the modifier when the holder dies.
class CSkinInterface
{
public:
	// A null modifier is accepted and gives a null interface, so callers test get() and not the
	// modifier.
	explicit CSkinInterface(Modifier *modifier)
	    : _Modifier(modifier), _Skin(modifier ? static_cast<ISkin *>(modifier->GetInterface(I_SKIN)) : nullptr)
	{
	}
	~CSkinInterface()
	{
		if (_Skin)
			_Modifier->ReleaseInterface(I_SKIN, _Skin);
	}
	// A copy would release the same interface twice.
	CSkinInterface(const CSkinInterface &) = delete;
	CSkinInterface &operator=(const CSkinInterface &) = delete;

	ISkin *get() const { return _Skin; }

private:
	Modifier *_Modifier;
	ISkin *_Skin;
};

/// The Physique export interface and the node's context, switched to rigid vertices with blending; both are handed
/// back when the holder dies.
class CPhysiqueContext
{
public:
	CPhysiqueContext(Modifier *modifier, INode *node) : _Modifier(modifier)
	{
		_Physique = modifier ? static_cast<IPhysiqueExport *>(modifier->GetInterface(I_PHYINTERFACE)) : nullptr;
		kvassertAs(_Physique, "physiqueInterface");
		_Context = _Physique ? _Physique->GetContextInterface(node) : nullptr;
		if (_Context)
		{
			// Both switches must be set before vertices are fetched, because physiqueInfluences
			// only understands rigid and blended rigid vertices.
			_Context->ConvertToRigid(TRUE);
			_Context->AllowBlending(TRUE);
		}
	}
	~CPhysiqueContext()
	{
		// The context came from the export interface, so it goes back first, while that interface
		// is still held.
		if (_Context)
			_Physique->ReleaseContextInterface(_Context);
		if (_Physique)
			_Modifier->ReleaseInterface(I_PHYINTERFACE, _Physique);
	}
	CPhysiqueContext(const CPhysiqueContext &) = delete;
	CPhysiqueContext &operator=(const CPhysiqueContext &) = delete;

	IPhysiqueExport *physique() const { return _Physique; }
	IPhyContextExport *context() const { return _Context; }

private:
	Modifier *_Modifier;
	IPhysiqueExport *_Physique = nullptr;
	IPhyContextExport *_Context = nullptr;
};

struct CInfluence
{
	float Weight = 0.f;
	INode *Bone = nullptr;
};

/// The bones of one Physique vertex: one for a rigid vertex, one per link for a blended one. The vertex interface
/// is handed back before returning.
std::vector<CInfluence> physiqueInfluences(IPhyContextExport &context, int vertex)
{
	// An empty list means that the vertex gave no interface or no usable bone data;
	// makeSkinWeights reports it as an unassigned vertex.
	std::vector<CInfluence> influences;
	IPhyVertexExport *exported = context.GetVertexInterface(vertex);
	if (!exported)
		return influences;
	if (exported->GetVertexType() == RIGID_TYPE)
	{
		if (auto *rigid = dynamic_cast<IPhyRigidVertex *>(exported))
			influences.push_back({1.f, rigid->GetNode()});
	}
	else
	{
		kvassertAs(exported->GetVertexType() == RIGID_BLENDED_TYPE, "type==RIGID_BLENDED_TYPE");
		if (auto *blended = dynamic_cast<IPhyBlendedRigidVertex *>(exported))
			for (int i = 0; i < blended->GetNumberNodes(); ++i)
				influences.push_back({blended->GetWeight(i), blended->GetNode(i)});
	}
	// The nodes and weights have been copied out by now, so the list stays usable after the
	// release.
	context.ReleaseVertexInterface(exported);
	return influences;
}

/// Keeps the four heaviest influences (of equal weights, the one met first goes first), and writes them heaviest
/// first, scaled to sum to one. False when a bone is not in the skeleton; the slots before it stay written.
bool writeInfluences(std::vector<CInfluence> influences, const TBoneIndexMap &boneIndex, CVertexSkinWeight &weight)
{
	// The order is ascending, so the lightest are cut from the front and the rest is read from the
	// back. Weights 0.1, 0.3, 0.2, 0.3, 0.1 lose the first 0.1; the other four sum to 0.9 and are
	// written as about 0.33, 0.33, 0.22 and 0.11.
	std::stable_sort(influences.begin(), influences.end(),
	                 [](const CInfluence &a, const CInfluence &b) { return a.Weight < b.Weight; });
	if (influences.size() > MaxInfluences)
		influences.erase(influences.begin(), influences.end() - MaxInfluences);
	float sum = 0.f;
	for (const CInfluence &influence : influences)
		sum += influence.Weight;

	// Slots beyond the number of influences keep their default values.
	weight = CVertexSkinWeight();
	for (size_t k = 0; k < influences.size(); ++k)
	{
		const CInfluence &influence = influences[influences.size() - 1 - k];
		const auto found = boneIndex.find(influence.Bone);
		if (found == boneIndex.end() || found->second == NoBone)
			return false;
		weight.MatrixId[k] = found->second;
		// Weights that sum to nothing share the vertex equally.
		weight.Weights[k] = sum != 0.f ? influence.Weight / sum : 1.f / float(influences.size());
	}
	return true;
}

/// Every bone index gets the name its bone has in the skeleton, renamed as the skeleton renames a repeated name.
void nameBones(std::vector<std::string> &names, const TBoneIndexMap &boneIndex)
{
	// The indices are expected to run from 0 to the size of the map less one; an index outside
	// that range gets no name.
	names.assign(boneIndex.size(), std::string());
	std::vector<std::pair<uint32, INode *>> byIndex;
	for (const auto &[node, index] : boneIndex)
	{
		kvassertAs(index < names.size(), "(uint)ite->second<buildMesh.BonesNames.size()");
		if (index < names.size())
			byIndex.emplace_back(index, node);
	}
	// Renaming depends on the order in which names are met, so bones are visited by index, the
	// order in which makeBones names them. Two bones called Arm at indices 2 and 5 become Arm and
	// Arm_Second in both places.
	std::sort(byIndex.begin(), byIndex.end());
	std::set<std::string> used;
	for (const auto &[index, node] : byIndex)
		names[index] = CSceneExporter::uniqueBoneName(used, CSceneExporter::nodeNameString(node));
}

} // namespace

bool CSceneExporter::hasSkinning(INode *node)
{
	if (Modifier *skin = skinModifier(node))
	{
		const CSkinInterface skinInterface(skin);
		// A Skin modifier without data for this node does not settle the matter: Physique is still
		// tried.
		if (skinInterface.get() && skinInterface.get()->GetContextInterface(node))
			return true;
	}
	if (Modifier *physique = physiqueModifier(node))
		if (auto *exported = static_cast<IPhysiqueExport *>(physique->GetInterface(I_PHYINTERFACE)))
		{
			// The interface is fetched only to see that it exists, so it goes back at once.
			physique->ReleaseInterface(I_PHYINTERFACE, exported);
			return true;
		}
	return false;
}

// Climbs until the parent is the scene root, which is itself never returned. A node directly under
// the scene root is its own top ancestor; null and the scene root give null.
INode *CSceneExporter::findTopAncestor(INode *node)
{
	if (!node || node->IsRootNode())
		return nullptr;
	for (INode *parent = node->GetParentNode(); parent && !parent->IsRootNode(); parent = node->GetParentNode())
		node = parent;
	return node;
}

// The first bone of the first vertex that has one stands for the whole skin, so the bones are
// taken to share one hierarchy. A Skin modifier without usable data gives null, and Physique is
// not tried.
INode *CSceneExporter::findSkinSkeletonRoot(INode *node)
{
	if (Modifier *skin = skinModifier(node))
	{
		const CSkinInterface skinInterface(skin);
		ISkin *skinData = skinInterface.get();
		ISkinContextData *context = skinData ? skinData->GetContextInterface(node) : nullptr;
		if (!context)
			return nullptr;
		for (int v = 0; v < context->GetNumPoints(); ++v)
			if (context->GetNumAssignedBones(v) > 0)
				return findTopAncestor(skinData->GetBone(context->GetAssignedBone(v, 0)));
		return nullptr;
	}
	if (Modifier *physique = physiqueModifier(node))
	{
		const CPhysiqueContext holder(physique, node);
		if (!holder.context())
			return nullptr;
		for (int v = 0; v < holder.context()->GetNumberVertices(); ++v)
		{
			const std::vector<CInfluence> influences = physiqueInfluences(*holder.context(), v);
			if (!influences.empty())
				return findTopAncestor(influences.front().Bone);
		}
	}
	return nullptr;
}

// Adds to the map without clearing it. A bone already present keeps its first pose, so several
// skins can be collected into one map, and the order of the calls decides which pose a shared bone
// gets.
void CSceneExporter::collectSkinBones(INode *node, TBindPoseMap &bindPoses)
{
	if (Modifier *skin = skinModifier(node))
	{
		const CSkinInterface skinInterface(skin);
		ISkin *skinData = skinInterface.get();
		kvassertAs(skinData, "comSkinInterface");
		ISkinContextData *context = skinData ? skinData->GetContextInterface(node) : nullptr;
		kvassertAs(context, "localData");
		if (!context)
			return;
		for (int v = 0; v < context->GetNumPoints(); ++v)
			for (int b = 0; b < context->GetNumAssignedBones(v); ++b)
			{
				INode *bone = skinData->GetBone(context->GetAssignedBone(v, b));
				if (!bone || bindPoses.count(bone))
					continue;
				Matrix3 tm;
				// The false asks for the bone's node matrix without its object offset, in line
				// with the node matrices that makeBones uses for bones without an entry.
				skinData->GetBoneInitTM(bone, tm, false);
				bindPoses.emplace(bone, tm);
			}
		return;
	}

	Modifier *physique = physiqueModifier(node);
	kvassertAs(physique, "skin");
	if (!physique)
		return;
	const CPhysiqueContext holder(physique, node);
	kvassertAs(holder.context(), "localData");
	if (!holder.context())
		return;
	for (int v = 0; v < holder.context()->GetNumberVertices(); ++v)
		for (const CInfluence &influence : physiqueInfluences(*holder.context(), v))
		{
			if (!influence.Bone || bindPoses.count(influence.Bone))
				continue;
			Matrix3 tm;
			const int res = holder.physique()->GetInitNodeTM(influence.Bone, tm);
			kvassertAs(res == MATRIX_RETURNED, "res==MATRIX_RETURNED");
			// A bone without an initial matrix is left out, and makeBones then takes its pose from
			// the scene at the export time.
			if (res == MATRIX_RETURNED)
				bindPoses.emplace(influence.Bone, tm);
		}
}

// The vertices of the build must be filled in first, as the weights are matched to them by index.
// A node without usable skin data gives SkinningOk and leaves the weights untouched. On a failure
// midway, the weights written so far stay in the build.
TSkinningResult CSceneExporter::makeSkinWeights(CMeshBuildData &build, const TBoneIndexMap &boneIndex, INode *node)
{
	nameBones(build.BonesNames, boneIndex);

	if (Modifier *skin = skinModifier(node))
	{
		const CSkinInterface skinInterface(skin);
		ISkin *skinData = skinInterface.get();
		kvassertAs(skinData, "comSkinInterface");
		ISkinContextData *context = skinData ? skinData->GetContextInterface(node) : nullptr;
		kvassertAs(context, "localData");
		if (!context)
			return SkinningOk;
		const int points = context->GetNumPoints();
		// Weights go by vertex number, so 100 skinned points against 98 mesh vertices cannot be
		// paired up.
		if (size_t(points) != build.Vertices.size())
			return SkinningSkeletonMismatch;
		build.VertexWeights.assign(size_t(points), CVertexSkinWeight());
		for (int v = 0; v < points; ++v)
		{
			const int count = context->GetNumAssignedBones(v);
			// One vertex without bones stops the whole mesh, since it would have nothing to
			// follow.
			if (count <= 0)
				return SkinningUnassignedVertex;
			std::vector<CInfluence> influences;
			for (int b = 0; b < count; ++b)
				influences.push_back({context->GetBoneWeight(v, b), skinData->GetBone(context->GetAssignedBone(v, b))});
			if (!writeInfluences(std::move(influences), boneIndex, build.VertexWeights[size_t(v)]))
				return SkinningSkeletonMismatch;
		}
		return SkinningOk;
	}

	Modifier *physique = physiqueModifier(node);
	kvassertAs(physique, "skin");
	if (!physique)
		return SkinningOk;
	const CPhysiqueContext holder(physique, node);
	kvassertAs(holder.context(), "localData");
	if (!holder.context())
		return SkinningOk;
	const int vertices = holder.context()->GetNumberVertices();
	if (size_t(vertices) != build.Vertices.size())
		return SkinningSkeletonMismatch;
	build.VertexWeights.assign(size_t(vertices), CVertexSkinWeight());
	for (int v = 0; v < vertices; ++v)
	{
		std::vector<CInfluence> influences = physiqueInfluences(*holder.context(), v);
		if (influences.empty())
			return SkinningUnassignedVertex;
		// The assert only warns; a null bone is then refused by writeInfluences, because makeBones
		// puts no null node in the map.
		for (const CInfluence &influence : influences)
			kvassertAs(influence.Bone, "node");
		if (!writeInfluences(std::move(influences), boneIndex, build.VertexWeights[size_t(v)]))
			return SkinningSkeletonMismatch;
	}
	return SkinningOk;
}

Matrix3 CSceneExporter::getSkinBindMatrix(INode *node, TimeValue time)
{
	if (Modifier *skin = skinModifier(node))
	{
		const CSkinInterface skinInterface(skin);
		Matrix3 bound;
		// The true includes the object offset, so the result is the same kind of matrix as the
		// fallback below.
		if (skinInterface.get() && skinInterface.get()->GetSkinInitTM(node, bound, true) == SKIN_OK)
			return bound;
	}
	// Physique nodes also end here and use their current object matrix at the given time.
	return node->GetObjectTM(time);
}

bool CSceneExporter::isSkinModifierEnabled(INode *node)
{
	// Skin is preferred over Physique, as in setSkinModifierEnabled, so both act on the same
	// modifier.
	Modifier *modifier = skinModifier(node);
	if (!modifier)
		modifier = physiqueModifier(node);
	return modifier && modifier->IsEnabled();
}

void CSceneExporter::setSkinModifierEnabled(INode *node, bool enabled)
{
	Modifier *modifier = skinModifier(node);
	if (!modifier)
		modifier = physiqueModifier(node);
	if (!modifier)
		return;
	// The host flag says disabled, so enabling clears it.
	if (enabled)
		modifier->ClearAFlag(A_MOD_DISABLED);
	else
		modifier->SetAFlag(A_MOD_DISABLED);
	// Changing the flag alone does not tell the host that the object is out of date; the message
	// makes dependents evaluate it again.
	modifier->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

bool CSceneExporter::isBipedController(INode *node)
{
	Control *transform = node ? node->GetTMController() : nullptr;
	return transform &&
	       (transform->ClassID() == BIPSLAVE_CONTROL_CLASSID || transform->ClassID() == BIPBODY_CONTROL_CLASSID);
}

bool CSceneExporter::isScaleUninherited(INode *node)
{
	if (!node)
		return false;
	// Under a biped parent the scale counts as not inherited, whatever the node's own flags say. A
	// null parent is handled by isBipedController.
	if (isBipedController(node->GetParentNode()))
		return true;
	Control *transform = node->GetTMController();
	// One of the masked bits is enough: flags of 0x080 give true, 0x03F gives false.
	return transform && (transform->GetInheritanceFlags() & ScaleInheritanceBits) != 0;
}
