/*
 * Evaluates a node at the current time and holds its object as a terrain patch object while the
 * view lives. Any step that fails leaves the terrain pointer null, which callers must test. The
 * destructor deletes only what a conversion newly made. Notices to dependents go out before the
 * views are redrawn.
 */
#include "tools/3d/plugin_max/patch_converter/script_support.h"

#include "platform/max/animatable.h"
#include "platform/max/interval.h"
#include "platform/max/script_stream.h"

namespace KVCONVERT
{

CScriptPatchObject::CScriptPatchObject(INode *node, bool requireConvertible)
{
	const TimeValue t = currentTime();
	_Evaluated = node->EvalWorldState(t).obj;
	if (!_Evaluated)
		return;
	if (requireConvertible && !_Evaluated->CanConvertToType(TPO_CLASS_ID))
		return;
	Object *converted = _Evaluated->ConvertToType(t, TPO_CLASS_ID);
	if (!converted)
		return;
	// Only an object of the terrain class carries the record that the functions read.
	if (converted->ClassID() != TPO_CLASS_ID || !static_cast<TPO *>(converted)->tpatch)
	{
		if (converted != _Evaluated)
			converted->DeleteThis();
		return;
	}
	_Tpo = static_cast<TPO *>(converted);
}

CScriptPatchObject::~CScriptPatchObject()
{
	if (isTemporary())
		_Tpo->DeleteThis();
}

void notifyAndRedraw(INode *node)
{
	node->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	MAXScript_interface->RedrawViews(currentTime());
}

void printToListener(const std::string &text)
{
	// The thread's locals must exist before its current output stream is looked up.
	init_thread_locals();
	if (CharStream *out = thread_locals()->current_stdout)
		out->puts(text.c_str());
}

} // namespace KVCONVERT
