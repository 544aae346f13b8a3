/*
 * Puts the two skin interfaces on top of SkinBinding, which holds the bones, the contexts and the
 * deformation. Queries look things up without creating them, whereas SetSkinTm and AddWeights
 * create the node's context on first use. For that the modifier must already be on the node's
 * stack, and SetBoneTm needs its bone bound beforehand.
 */
#include "platform/max/skin.h"

#include "platform/max/host_class_desc.h"
#include "platform/max/inode.h"

namespace
{

HostClassDesc skinDesc("Skin", "Skin", OSM_CLASS_ID, SKIN_CLASSID, []() -> void * { return new SkinMod; });

} // namespace

void *SkinMod::GetInterface(ULONG id)
{
	// The casts select the base subobject: with several bases, a void pointer to the SkinMod
	// itself could not be used as an ISkin or ISkinImportData.
	if (id == I_SKIN)
		return static_cast<ISkin *>(this);
	if (id == I_SKINIMPORTDATA)
		return static_cast<ISkinImportData *>(this);
	return SkinBinding::GetInterface(id);
}

RefTargetHandle SkinMod::Clone(RemapDir &remap)
{
	auto *copy = new SkinMod;
	cloneInto(copy, remap);
	return copy;
}

int SkinMod::GetBoneInitTM(INode *node, Matrix3 &tm, bool isObjectTM)
{
	const int index = findBone(node);
	if (index < 0)
		return SKIN_INVALID_NODE_PTR;
	tm = boneInitTM(index, isObjectTM);
	return SKIN_OK;
}

int SkinMod::GetSkinInitTM(INode *node, Matrix3 &tm, bool isObjectTM)
{
	Context *data = context(node, false);
	if (!data)
		return SKIN_INVALID_NODE_PTR;
	tm = isObjectTM ? data->initObjectTM : data->initNodeTM;
	return SKIN_OK;
}

const TCHAR *SkinMod::GetBoneName(int index)
{
	INode *node = bone(index);
	return node ? node->GetName() : nullptr;
}

ISkinContextData *SkinMod::GetContextInterface(INode *node)
{
	return context(node, false);
}

BOOL SkinMod::AddBoneEx(INode *boneNode, int)
{
	// Also true for a bone that was bound before, whose bind pose then stays as it was.
	return addBone(boneNode) >= 0;
}

BOOL SkinMod::SetSkinTm(INode *skinNode, Matrix3 objectTm, Matrix3 nodeTm)
{
	Context *data = context(skinNode, true);
	if (!data)
		return FALSE;
	data->initObjectTM = objectTm;
	data->initNodeTM = nodeTm;
	return TRUE;
}

BOOL SkinMod::SetBoneTm(INode *boneNode, Matrix3 objectTm, Matrix3 nodeTm)
{
	const int index = findBone(boneNode);
	if (index < 0)
		return FALSE;
	setBoneInitTM(index, objectTm, nodeTm);
	return TRUE;
}

BOOL SkinMod::AddWeights(INode *skinNode, int vertexID, Tab<INode *> &boneNodeList, Tab<float> &weights)
{
	Context *data = context(skinNode, true);
	if (!data || vertexID < 0 || boneNodeList.Count() != weights.Count())
		return FALSE;
	if (size_t(vertexID) >= data->points.size())
		data->points.resize(size_t(vertexID) + 1);
	std::vector<Influence> &point = data->points[size_t(vertexID)];
	point.clear();
	// Bones that addBone refuses are left out without failing the call. Weights are kept as given,
	// since ModifyObject divides by their sum.
	for (int i = 0; i < boneNodeList.Count(); ++i)
		if (const int bone = addBone(boneNodeList[i]); bone >= 0)
			point.push_back(Influence{bone, weights[i]});
	return TRUE;
}
