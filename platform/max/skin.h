/// The Skin modifier: a mesh deformed by bone nodes, each point following the bones it is assigned to with their
/// weights (see `SkinBinding` for the deformation). Plug-ins read it through its skin interface (`I_SKIN`): the
/// bones, their bind transforms and, per node, the points' assignments. Importers and tools bind it through the
/// import interface (`I_SKINIMPORTDATA`).
#pragma once

#include "platform/max/skin_binding.h"

inline const Class_ID SKIN_CLASSID(0x95C723, 0x15666);

// Results of the bind transform queries.
constexpr int SKIN_OK = 0;
constexpr int SKIN_INVALID_NODE_PTR = 1;

class ISkin
{
public:
	virtual ~ISkin() = default;
	/// The bone's transform when it was bound: its node transform, or its object transform when isObjectTM.
	virtual int GetBoneInitTM(INode *node, Matrix3 &tm, bool isObjectTM = false) = 0;
	/// The skinned node's transform when it was bound.
	virtual int GetSkinInitTM(INode *node, Matrix3 &tm, bool isObjectTM = false) = 0;
	virtual int GetNumBones() = 0;
	virtual INode *GetBone(int idx) = 0;
	virtual const TCHAR *GetBoneName(int index) = 0;
	/// The assignments of the node's points, or null when the skin is not applied to that node.
	virtual ISkinContextData *GetContextInterface(INode *node) = 0;
};

class ISkinImportData
{
public:
	virtual ~ISkinImportData() = default;
	/// Binds a bone, with its present transforms as its bind pose.
	virtual BOOL AddBoneEx(INode *boneNode, int flags) = 0;
	virtual BOOL SetSkinTm(INode *skinNode, Matrix3 objectTm, Matrix3 nodeTm) = 0;
	virtual BOOL SetBoneTm(INode *boneNode, Matrix3 objectTm, Matrix3 nodeTm) = 0;
	/// Assigns the point vertexID of skinNode to the bones (added when not bound yet) with the weights, in place
	/// of its earlier assignment.
	virtual BOOL AddWeights(INode *skinNode, int vertexID, Tab<INode *> &boneNodeList, Tab<float> &weights) = 0;
};

class SkinMod : public SkinBinding, public ISkin, public ISkinImportData
{
public:
	SkinMod() = default;

	Class_ID ClassID() override { return SKIN_CLASSID; }
	void GetClassName(MSTR &s) override { s = "Skin"; }
	const TCHAR *GetObjectName() override { return "Skin"; }
	void *GetInterface(ULONG id) override;
	RefTargetHandle Clone(RemapDir &remap) override;

	int GetBoneInitTM(INode *node, Matrix3 &tm, bool isObjectTM = false) override;
	int GetSkinInitTM(INode *node, Matrix3 &tm, bool isObjectTM = false) override;
	int GetNumBones() override { return boneCount(); }
	INode *GetBone(int idx) override { return bone(idx); }
	const TCHAR *GetBoneName(int index) override;
	ISkinContextData *GetContextInterface(INode *node) override;

	BOOL AddBoneEx(INode *boneNode, int flags) override;
	BOOL SetSkinTm(INode *skinNode, Matrix3 objectTm, Matrix3 nodeTm) override;
	BOOL SetBoneTm(INode *boneNode, Matrix3 objectTm, Matrix3 nodeTm) override;
	BOOL AddWeights(INode *skinNode, int vertexID, Tab<INode *> &boneNodeList, Tab<float> &weights) override;
};
