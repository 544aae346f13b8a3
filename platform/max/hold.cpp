/*
 * Collects restore objects in one list, whatever the nesting depth, and keeps finished steps on
 * two stacks. A step moves between the stacks together with its objects, so each object has one
 * owner throughout.
 */
#include "platform/max/hold.h"

Hold theHold;

void Hold::Begin()
{
	++_Depth;
}

void Hold::Put(RestoreObj *rob)
{
	// Owned from the start, so an object that is not taken is deleted on return.
	std::unique_ptr<RestoreObj> owned(rob);
	if (Holding() && owned)
		_Held.push_back(std::move(owned));
}

void Hold::Accept(const char *name)
{
	if (_Depth == 0 || --_Depth > 0)
		return;
	if (_Held.empty())
		return;
	// The depth is already 0 here, so a Put made from EndHold cannot grow the list being walked.
	for (auto &object : _Held)
		object->EndHold();
	_Redo.clear();
	_Undo.push_back(Step{TSTR(name ? name : ""), std::move(_Held)});
	_Held.clear();
}

void Hold::Cancel()
{
	// An inner Cancel only lowers the depth; its objects stay held until the outermost call
	// decides.
	if (_Depth == 0 || --_Depth > 0)
		return;
	for (auto object = _Held.rbegin(); object != _Held.rend(); ++object)
		(*object)->Restore(FALSE);
	_Held.clear();
}

void Hold::Restore()
{
	for (auto object = _Held.rbegin(); object != _Held.rend(); ++object)
		(*object)->Restore(FALSE);
}

void Hold::Release()
{
	_Held.clear();
}

bool Hold::Undo()
{
	if (_Depth > 0 || _Undo.empty())
		return false;
	Step step = std::move(_Undo.back());
	_Undo.pop_back();
	for (auto object = step.objects.rbegin(); object != step.objects.rend(); ++object)
		(*object)->Restore(TRUE);
	_Redo.push_back(std::move(step));
	return true;
}

bool Hold::Redo()
{
	if (_Depth > 0 || _Redo.empty())
		return false;
	Step step = std::move(_Redo.back());
	_Redo.pop_back();
	for (auto &object : step.objects)
		object->Redo();
	_Undo.push_back(std::move(step));
	return true;
}

TSTR Hold::UndoName() const
{
	return _Undo.empty() ? TSTR() : _Undo.back().name;
}

void Hold::ClearAll()
{
	_Undo.clear();
	_Redo.clear();
	_Held.clear();
}
