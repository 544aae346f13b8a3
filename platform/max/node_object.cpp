// What a node holds: its object and its material, with the evaluation of the object and the scene's materials.
#include "platform/max/control.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"

#include <algorithm>
#include <cstdio>
#include <functional>

Object *INode::GetObjectRef()
{
	return static_cast<Object *>(_ObjectRef);
}

// The change message goes out after the reference is replaced, so a dependent that reacts by
// evaluating the node already finds the new object.
void INode::SetObjectRef(Object *object)
{
	ReplaceReference(OBJ_REF, object);
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

Mtl *INode::GetMtl()
{
	return static_cast<Mtl *>(_MtlRef);
}

void INode::SetMtl(Mtl *material)
{
	ReplaceReference(MTL_REF, material);
}

// The result is at least 1: a node without a material and a material without sub-materials both
// count as one, while a material with three subs gives 3. Mtls sizes its array by this.
int INode::NumMtls()
{
	Mtl *material = GetMtl();
	return material && material->NumSubMtls() > 0 ? material->NumSubMtls() : 1;
}

// Rebuilds _ViewMtls on each call, so a pointer from an earlier call must not be kept. With no
// material the wire colour stands in; an empty sub-material slot keeps its default entry, so that
// indices still match the slots.
Material *INode::Mtls()
{
	Mtl *material = GetMtl();
	_ViewMtls.assign(size_t(NumMtls()), Material{});
	if (!material)
		_ViewMtls[0].Kd = Color(_WireColor);
	else if (material->NumSubMtls() == 0)
		_ViewMtls[0].Kd = material->GetDiffuse();
	else
		for (int i = 0; i < material->NumSubMtls(); ++i)
			if (Mtl *sub = material->GetSubMtl(i))
				_ViewMtls[size_t(i)].Kd = sub->GetDiffuse();
	return _ViewMtls.data();
}

// A node without an object gives a state whose obj is null and whose validity is forever, so
// callers must test obj.
ObjectState INode::EvalWorldState(TimeValue time, BOOL)
{
	Object *object = GetObjectRef();
	return object ? object->Eval(time) : ObjectState();
}

INode *Interface::CreateObjectNode(Object *object)
{
	INode *node = new INode;
	MSTR base;
	if (object)
		object->InitNodeName(base);
	if (base.isNull())
		base = "Object";
	// Tries numbers from 1 until the name is free: with "Box01" and "Box02" taken, the node
	// becomes "Box03". The two digits are a minimum, so 100 gives "Box100".
	for (int n = 1;; ++n)
	{
		char suffix[16];
		std::snprintf(suffix, sizeof(suffix), "%02d", n);
		const MSTR name = base + suffix;
		if (!GetINodeByName(name))
		{
			node->SetName(name);
			break;
		}
	}
	node->SetTMController(NewDefaultMatrix3Controller());
	node->SetObjectRef(object);
	_Root->AttachChild(node, FALSE);
	return node;
}

// Walks the tree parent first and lists each node material once, without descending into
// sub-materials. The list is a member that the next call empties and refills.
MtlBaseLib *Interface::GetSceneMtls()
{
	_SceneMtls.ZeroCount();
	const std::function<void(INode *)> gather = [&](INode *node)
	{
		if (MtlBase *material = node->GetMtl())
			if (std::find(_SceneMtls.begin(), _SceneMtls.end(), material) == _SceneMtls.end())
				_SceneMtls.Append(1, &material);
		for (int i = 0; i < node->NumberOfChildren(); ++i)
			gather(node->GetChildNode(i));
	};
	gather(_Root);
	return &_SceneMtls;
}
