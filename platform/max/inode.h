/// A node of the scene: a name, a place in the hierarchy, a transform controller, an object, a material, and the
/// object offset (the pivot) between the node's transform and its object's. The scene's root node has no object
/// and an identity transform. A node owns its children; it refers to its controller, object and material.
///
/// Transforms (row vectors): node TM = local (from the controller) * parent's node TM; object TM = offset * node
/// TM, where offset = scale * rotation * translation of the object offset. The scene holds no space warps, so
/// the object transform before and after them is the object TM.
#pragma once

#include "platform/max/animatable.h"
#include "platform/max/graphics_window.h"
#include "platform/max/maths.h"

#include <map>
#include <string>

class Object;
class ObjectState;
class Mtl;
class Interface;

class INode : public ReferenceTarget
{
public:
	enum Ref
	{
		TM_REF = 0,
		OBJ_REF = 1,
		MTL_REF = 2,
		TARGET_REF = 3,
		NUM_REFS = 4,
	};

	INode();
	~INode() override;

	SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
	Class_ID ClassID() override { return Class_ID(BASENODE_CLASS_ID, 0); }
	void GetClassName(MSTR &s) override { s = "Node"; }

	const TCHAR *GetName() { return _Name.c_str(); }
	void SetName(const TCHAR *name) { _Name = name ? name : ""; }
	/// A handle unique in the process, kept across saving and loading.
	ULONG GetHandle() const { return _Handle; }

	// Hierarchy.
	BOOL IsRootNode() { return _IsRoot; }
	INode *GetParentNode() { return _Parent; }
	int NumberOfChildren() { return int(_Children.size()); }
	INode *GetChildNode(int i) { return i >= 0 && i < NumberOfChildren() ? _Children[size_t(i)] : nullptr; }
	/// Moves node under this one. With keepTM its world transform stays; without, its local transform does.
	void AttachChild(INode *node, int keepTM = 1);
	/// Moves this node under the root; keepTM as for `AttachChild`.
	void Detach(TimeValue t, int keepTM = 1);

	// References.
	Control *GetTMController() { return _TM; }
	BOOL SetTMController(Control *control);
	/// The object the node refers to: the base object, or the derived object that carries its modifiers.
	Object *GetObjectRef();
	Object *GetObjOrWSMRef() { return GetObjectRef(); }
	void SetObjectRef(Object *object);
	Mtl *GetMtl();
	void SetMtl(Mtl *material);
	/// The viewport materials of the node, `NumMtls` of them: one per sub-material of a multi-material, else one,
	/// each with the diffuse colour of its material (the wire colour without one). Valid until the next call.
	Material *Mtls();
	int NumMtls();

	/// The object as it is at t, at the top of its modifier stack.
	ObjectState EvalWorldState(TimeValue time, BOOL evalHidden = TRUE);

	// Transforms; valid, when given, is narrowed to the interval over which the result holds.
	Matrix3 GetNodeTM(TimeValue t, Interval *valid = nullptr);
	/// Sets the controller's local transform so that the node TM becomes tm; the children follow.
	void SetNodeTM(TimeValue t, const Matrix3 &tm);
	Matrix3 GetParentTM(TimeValue t);
	Matrix3 GetObjectTM(TimeValue t, Interval *valid = nullptr);
	Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval *valid = nullptr);
	Matrix3 GetObjTMAfterWSM(TimeValue t, Interval *valid = nullptr);
	/// The object offset as a matrix: scale * rotation * translation.
	Matrix3 GetObjectOffsetTM() const;

	Point3 GetObjOffsetPos() const { return _OffsetPos; }
	void SetObjOffsetPos(const Point3 &p) { _OffsetPos = p; }
	Quat GetObjOffsetRot() const { return _OffsetRot; }
	void SetObjOffsetRot(const Quat &q) { _OffsetRot = q; }
	ScaleValue GetObjOffsetScale() const { return _OffsetScale; }
	void SetObjOffsetScale(const ScaleValue &s) { _OffsetScale = s; }

	// Display state.
	DWORD GetWireColor() const { return _WireColor; }
	void SetWireColor(DWORD rgb) { _WireColor = rgb; }
	int IsHidden(DWORD = 0, BOOL = FALSE) { return _Hidden; }
	void Hide(BOOL onOff) { _Hidden = onOff ? 1 : 0; }
	int IsFrozen() { return _Frozen; }
	void Freeze(BOOL onOff) { _Frozen = onOff ? 1 : 0; }
	/// Selection lives in the scene's list; this asks it.
	int Selected();
	/// Whether the node takes part in rendering.
	int Renderable() { return _Renderable; }
	void SetRenderable(BOOL onOff) { _Renderable = onOff ? 1 : 0; }
	/// Render properties: whether the node casts and receives shadows; both are on for a new node.
	int CastShadows() { return _CastShadows; }
	void SetCastShadows(BOOL onOff) { _CastShadows = onOff ? 1 : 0; }
	int RcvShadows() { return _RcvShadows; }
	void SetRcvShadows(BOOL onOff) { _RcvShadows = onOff ? 1 : 0; }
	/// Target nodes: a camera or light may aim at one. The node refers to its target, so a deleted target is
	/// forgotten.
	INode *GetTarget() { return _Target; }
	void SetTarget(INode *target) { ReplaceReference(TARGET_REF, target); }
	INode *GetLookatNode() { return _Target; }
	int IsTarget() { return _IsTarget; }
	void SetIsTarget(BOOL onOff) { _IsTarget = onOff ? 1 : 0; }

	// User properties: the buffer holds "key = value" lines; keys compare without regard to case.
	void GetUserPropBuffer(MSTR &buffer) { buffer = _UserProps; }
	void SetUserPropBuffer(const MSTR &buffer) { _UserProps = buffer.str(); }
	BOOL GetUserPropString(const MSTR &key, MSTR &value);
	BOOL GetUserPropInt(const MSTR &key, int &value);
	BOOL GetUserPropFloat(const MSTR &key, float &value);
	BOOL GetUserPropBool(const MSTR &key, BOOL &value);
	void SetUserPropString(const MSTR &key, const MSTR &value);
	void SetUserPropInt(const MSTR &key, int value);
	void SetUserPropFloat(const MSTR &key, float value);
	void SetUserPropBool(const MSTR &key, BOOL value);
	BOOL UserPropExists(const MSTR &key);

	int NumSubs() override;
	Animatable *SubAnim(int i) override;
	MSTR SubAnimName(int i) override;
	int NumRefs() override { return NUM_REFS; }
	RefTargetHandle GetReference(int i) override;
	/// Nodes belong to the scene, not to whatever refers to them.
	RefResult MaybeAutoDelete() override { return REF_FAIL; }
	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;

	/// The scene root: made by the scene, one per `Interface`.
	static INode *CreateRoot();
	/// Restores a handle that a scene file gives the node; nodes made later take handles above it.
	void SetHandle(ULONG handle);

protected:
	void SetReference(int i, RefTargetHandle target) override;

private:
	void unlinkFromParent();

	std::string _Name;
	ULONG _Handle = 0;
	bool _IsRoot = false;
	INode *_Parent = nullptr;
	std::vector<INode *> _Children;
	Control *_TM = nullptr;
	// Kept as references: the object and material classes convert them where they are known.
	ReferenceTarget *_ObjectRef = nullptr;
	ReferenceTarget *_MtlRef = nullptr;
	INode *_Target = nullptr;
	Point3 _OffsetPos;
	Quat _OffsetRot;
	ScaleValue _OffsetScale;
	DWORD _WireColor = 0x00808080;
	int _Hidden = 0;
	int _Frozen = 0;
	int _Renderable = 1;
	int _CastShadows = 1;
	int _RcvShadows = 1;
	int _IsTarget = 0;
	std::string _UserProps;
	std::vector<Material> _ViewMtls;
};

using INodeTab = Tab<INode *>;
