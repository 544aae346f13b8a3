/// Guards for what an export must undo on every way out: a skin switched off while the mesh is read, and a
/// triangle mesh converted from a node's object.
#pragma once

#include "scene_exporter.h"

#include "platform/max/object.h"

/// Switches a skinned node's deformation off for the life of the guard, and puts back the state it found on
/// every way out, so that a user's switched-off skin stays off.
class CSkinOffGuard
{
public:
	CSkinOffGuard(INode *node, bool active) : _Node(active ? node : nullptr)
	{
		if (!_Node)
			return;
		_WasEnabled = CSceneExporter::isSkinModifierEnabled(_Node);
		CSceneExporter::setSkinModifierEnabled(_Node, false);
	}
	~CSkinOffGuard()
	{
		if (_Node)
			CSceneExporter::setSkinModifierEnabled(_Node, _WasEnabled);
	}
	CSkinOffGuard(const CSkinOffGuard &) = delete;
	CSkinOffGuard &operator=(const CSkinOffGuard &) = delete;

private:
	INode *_Node = nullptr;
	bool _WasEnabled = true;
};

/// The node's object as a triangle mesh; a converted copy is deleted with the holder.
class CTriMeshOf
{
public:
	CTriMeshOf(Object *object, TimeValue time) { _Tri = GetTriObjectFromObject(object, time, _Copy); }
	~CTriMeshOf()
	{
		if (_Tri && _Copy)
			_Tri->DeleteThis();
	}
	CTriMeshOf(const CTriMeshOf &) = delete;
	CTriMeshOf &operator=(const CTriMeshOf &) = delete;

	TriObject *get() const { return _Tri; }

private:
	TriObject *_Tri = nullptr;
	bool _Copy = false;
};
