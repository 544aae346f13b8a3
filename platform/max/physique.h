/// The Physique modifier: a mesh whose points are linked to bone nodes, rigidly to one or blended over several
/// (see `SkinBinding` for the deformation). Exporters read it through its export interface (`I_PHYINTERFACE`):
/// per node a context whose vertices tell their links, and the bones' transforms at binding.
#pragma once

#include "platform/max/skin_binding.h"

#include <utility>

inline const Class_ID PHYSIQUE_CLASS_ID(0x00100, 0x00000);
constexpr ULONG I_PHYINTERFACE = 0x00100100;

// Vertex types.
constexpr int RIGID_TYPE = 1;
constexpr int DEFORMABLE_TYPE = 2;
constexpr int BLENDED_TYPE = 4;
constexpr int FLOATING_TYPE = 8;
constexpr int RIGID_BLENDED_TYPE = RIGID_TYPE | BLENDED_TYPE;

// Results of `GetInitNodeTM`.
constexpr int MATRIX_RETURNED = 0;
constexpr int NODE_NOT_FOUND = 1;
constexpr int NO_MATRIX_SAVED = 2;
constexpr int INVALID_MOD_POINTER = 3;

class IPhyVertexExport
{
public:
	virtual ~IPhyVertexExport() = default;
	virtual int GetVertexType() = 0;
};

/// A vertex linked to one bone.
class IPhyRigidVertex : public IPhyVertexExport
{
public:
	virtual INode *GetNode() = 0;
};

/// A vertex shared by several bones with weights.
class IPhyBlendedRigidVertex : public IPhyVertexExport
{
public:
	virtual int GetNumberNodes() = 0;
	virtual INode *GetNode(int i) = 0;
	virtual float GetWeight(int i) = 0;
};

/// The vertices of one node. Vertex interfaces are the caller's until `ReleaseVertexInterface`.
class IPhyContextExport
{
public:
	virtual ~IPhyContextExport() = default;
	virtual int GetNumberVertices() = 0;
	virtual IPhyVertexExport *GetVertexInterface(int i) = 0;
	virtual void ReleaseVertexInterface(IPhyVertexExport *vertex) = 0;
	/// Deformable vertices are read as rigid ones; all vertices here are rigid.
	virtual void ConvertToRigid(BOOL flag = TRUE) = 0;
	/// Without blending, a vertex of several links reads as rigid to its heaviest one.
	virtual void AllowBlending(BOOL flag = TRUE) = 0;
};

class IPhysiqueExport
{
public:
	virtual ~IPhysiqueExport() = default;
	virtual int Version() = 0;
	/// The context of the node, or null; the caller's until `ReleaseContextInterface`.
	virtual IPhyContextExport *GetContextInterface(INode *node) = 0;
	virtual void ReleaseContextInterface(IPhyContextExport *context) = 0;
	/// The bone's node transform at binding: MATRIX_RETURNED, or NODE_NOT_FOUND for a node that is no bone.
	virtual int GetInitNodeTM(INode *node, Matrix3 &initNodeTM) = 0;
};

class PhysiqueMod : public SkinBinding, public IPhysiqueExport
{
public:
	Class_ID ClassID() override { return PHYSIQUE_CLASS_ID; }
	void GetClassName(MSTR &s) override { s = "Physique"; }
	const TCHAR *GetObjectName() override { return "Physique"; }
	void *GetInterface(ULONG id) override;
	RefTargetHandle Clone(RemapDir &remap) override;

	int Version() override { return 30; }
	IPhyContextExport *GetContextInterface(INode *node) override;
	void ReleaseContextInterface(IPhyContextExport *context) override;
	int GetInitNodeTM(INode *node, Matrix3 &initNodeTM) override;

	// Binding, for the tools that set a Physique up.
	/// Links the node's vertex to the bones with the weights (bones are added with their present transforms as
	/// their bind pose); false when the modifier is not on the node's stack.
	bool linkVertex(INode *skinNode, int vertex, const std::vector<std::pair<INode *, float>> &links);
	/// Sets a bone's bind transform (node and object alike).
	void setInitNodeTM(INode *bone, const Matrix3 &tm);
	/// Sets the skinned node's object transform at binding.
	bool setInitSkinTM(INode *skinNode, const Matrix3 &objectTM);
};
