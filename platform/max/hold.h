/// Undo and redo. While the hold is on (between `Begin` and `Accept` or `Cancel`), an operation that changes data
/// puts a restore object on it that can put the data back (`Restore`) and forward again (`Redo`). `Accept` makes
/// the held objects one undo step under a name; `Undo` restores the last step, newest object first, and `Redo`
/// replays it, oldest first. A new step drops whatever could be redone. The hold owns every object put on it.
#pragma once

#include "platform/max/max_types.h"

#include <memory>
#include <vector>

class RestoreObj
{
public:
	virtual ~RestoreObj() = default;
	/// Puts the data back as it was before the change; isUndo is FALSE when a cancelled hold restores it.
	virtual void Restore(int isUndo) = 0;
	virtual void Redo() = 0;
	/// Called when the step that holds the object is accepted.
	virtual void EndHold() {}
	virtual int Size() { return 1; }
	virtual TSTR Description() { return TSTR("---"); }
};

class Hold
{
public:
	/// Begins holding; begins nest, and only the outermost Accept or Cancel ends the hold.
	void Begin();
	/// Whether restore objects are taken now.
	int Holding() const { return _Depth > 0 && _Suspended == 0 ? 1 : 0; }
	/// Takes the object when holding, else deletes it.
	void Put(RestoreObj *rob);
	/// Ends the outermost begin: the held objects become one step named name (none when nothing was held).
	void Accept(const char *name);
	/// Ends the outermost begin by restoring the held objects, newest first, and dropping them.
	void Cancel();
	/// Restores what is held so far without ending the hold.
	void Restore();
	/// Drops what is held so far without restoring it.
	void Release();
	void Suspend() { ++_Suspended; }
	void Resume()
	{
		if (_Suspended > 0)
			--_Suspended;
	}
	int IsSuspended() const { return _Suspended > 0 ? 1 : 0; }

	/// Restores the last step; false when there is none or a hold is on.
	bool Undo();
	/// Replays the last undone step; false when there is none or a hold is on.
	bool Redo();
	int UndoCount() const { return int(_Undo.size()); }
	int RedoCount() const { return int(_Redo.size()); }
	/// The name of the step that Undo would restore; empty when there is none.
	TSTR UndoName() const;
	/// Drops every step.
	void ClearAll();

private:
	struct Step
	{
		TSTR name;
		std::vector<std::unique_ptr<RestoreObj>> objects;
	};

	int _Depth = 0;
	int _Suspended = 0;
	std::vector<std::unique_ptr<RestoreObj>> _Held;
	std::vector<Step> _Undo;
	std::vector<Step> _Redo;
};

/// The host's one hold.
extern Hold theHold;
