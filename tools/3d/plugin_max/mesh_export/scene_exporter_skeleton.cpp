// A hierarchy of host nodes becomes the engine's skeleton: one bone per node, in depth-first pre-order so that a
// father always comes before its sons, each with its local transform as default values and the inverse of its
// bind pose. Biped parts follow their own scale rules: their size lives in the object offset, not in the transform.

#include "scene_exporter.h"

#include "kiv/3d/scene/bone.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/matrix3.h"

#include <cmath>

using namespace KV3D;
using namespace KVMISC;

namespace
{

CVector toVector(const Point3 &p)
{
	return CVector(p.x, p.y, p.z);
}

CVector divided(const CVector &a, const CVector &b)
{
	return CVector(a.x / b.x, a.y / b.y, a.z / b.z);
}

} // namespace

std::string CSceneExporter::uniqueBoneName(std::set<std::string> &used, const std::string &name)
{
	std::string unique = name;
	while (!used.insert(unique).second)
		unique += "_Second";
	return unique;
}

INode *CSceneExporter::getSkeletonNode(INode *node)
{
	if (readAppDataInt(node, AppDataBoneScale, 0) != 1)
		return nullptr;
	const std::string extension = readAppDataString(node, AppDataBoneScaleNameExt, "");
	if (extension.empty())
		return nullptr;
	return GetCOREInterface()->GetINodeByName((nodeNameString(node) + extension).c_str());
}

CVector CSceneExporter::getBoneScale(INode *node, TimeValue time)
{
	Matrix3 local;
	nodeLocalMatrix(local, node, time);
	CVector scale, position;
	CQuat rotation;
	splitMatrix(scale, rotation, position, local);
	if (!isBipedController(node))
	{
		if (isScaleUninherited(node))
		{
			CVector worldScale;
			splitMatrix(worldScale, rotation, position, node->GetNodeTM(time));
			return worldScale;
		}
		return scale;
	}
	// A biped part carries its size in its object offset; the reference node carries the size it was built with.
	if (INode *reference = getSkeletonNode(node))
		return divided(toVector(node->GetObjOffsetScale().s), toVector(reference->GetObjOffsetScale().s));
	return CVector(1.f, 1.f, 1.f);
}

void CSceneExporter::getBoneLocalTransform(INode *node, TimeValue time, CVector &scale, CQuat &rotation,
                                           CVector &position)
{
	Matrix3 local;
	nodeLocalMatrix(local, node, time);
	CVector splitScale;
	splitMatrix(splitScale, rotation, position, local);
	rotation.normalize();
	scale = getBoneScale(node, time);
	INode *parent = node->GetParentNode();
	if (parent && isBipedController(parent))
		position = divided(position, getBoneScale(parent, time));
}

void CSceneExporter::makeBones(std::vector<CBoneBase> &bones, INode *node, const TBindPoseMap *bindPoses,
                               TBoneIndexMap &boneIndex, std::set<std::string> &names, TimeValue time, uint32 &counter,
                               sint32 fatherId)
{
	const uint32 index = counter;
	CBoneBase bone;
	bone.Name = uniqueBoneName(names, nodeNameString(node));
	bone.FatherId = fatherId;
	boneIndex[node] = index;
	bone.UnheritScale = isScaleUninherited(node);

	CVector scale, position;
	CQuat rotation;
	getBoneLocalTransform(node, time, scale, rotation, position);
	// The skeleton model places the root itself: the root bone stays at the origin.
	bone.DefaultPos.setDefaultValue(index == 0 ? CVector(0.f, 0.f, 0.f) : position);
	bone.DefaultRotQuat.setDefaultValue(index == 0 ? CQuat(0.f, 0.f, 0.f, 1.f) : rotation);
	bone.DefaultRotEuler.setDefaultValue(CVector(0.f, 0.f, 0.f));
	bone.DefaultScale.setDefaultValue(scale);

	Matrix3 bindPose;
	const auto given = bindPoses ? bindPoses->find(node) : TBindPoseMap::const_iterator();
	if (bindPoses && given != bindPoses->end())
		bindPose = given->second;
	else if (INode *reference = getSkeletonNode(node))
		bindPose = reference->GetNodeTM(time);
	else
		bindPose = node->GetNodeTM(time);
	CMatrix engineBindPose;
	maxToEngineMatrix(engineBindPose, bindPose);
	bone.InvBindPos = engineBindPose.inverted();

	const float lodDistance = readAppDataFloat(node, AppDataBoneLodDistance, 0.f);
	bone.LodDisableDistance = lodDistance > 0.f ? lodDistance : 0.f;
	bones.push_back(bone);

	for (int i = 0; i < node->NumberOfChildren(); ++i)
		if (INode *child = node->GetChildNode(i))
		{
			++counter;
			makeBones(bones, child, bindPoses, boneIndex, names, time, counter, sint32(index));
		}
}

void CSceneExporter::makeSkeletonShape(CSkeletonShape &shape, INode *root, const TBindPoseMap *bindPoses,
                                       TBoneIndexMap &boneIndex, TimeValue time)
{
	std::vector<CBoneBase> bones;
	std::set<std::string> names;
	uint32 counter = 0;
	if (root)
		makeBones(bones, root, bindPoses, boneIndex, names, time, counter, -1);
	shape.build(bones);
}
