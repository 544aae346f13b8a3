/// What the converter's script functions share: the node they work on, evaluated at the current time and seen as
/// a terrain patch object, the change notice that follows an edit, and the listener they print on.
#pragma once

#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/object.h"
#include "platform/max/script_listener.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"

#include <string>

namespace KVCONVERT
{

inline TimeValue currentTime()
{
	return MAXScript_interface->GetTime();
}

/// The node's object at the current time as a terrain patch object. A conversion that makes a new object makes a
/// temporary: edits to it do not reach the node, and it dies with this view.
class CScriptPatchObject
{
public:
	/// With requireConvertible, the object must first say that it can convert.
	explicit CScriptPatchObject(INode *node, bool requireConvertible = false);
	~CScriptPatchObject();
	CScriptPatchObject(const CScriptPatchObject &) = delete;
	CScriptPatchObject &operator=(const CScriptPatchObject &) = delete;

	/// The evaluated object, null when the node's state has none.
	[[nodiscard]] Object *evaluated() const { return _Evaluated; }
	/// The terrain patch object, null when there is none or it has no record.
	[[nodiscard]] TPO *tpo() const { return _Tpo; }
	[[nodiscard]] bool isTemporary() const { return _Tpo && _Tpo != _Evaluated; }

private:
	Object *_Evaluated = nullptr;
	TPO *_Tpo = nullptr;
};

/// Tells the node's dependents that all of it changed, over all time, and redraws the views.
void notifyAndRedraw(INode *node);
/// Prints on the script listener, as it stands.
void printToListener(const std::string &text);

} // namespace KVCONVERT
