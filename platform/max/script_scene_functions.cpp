// Global functions of the script language over the scene: selection, app data, modifiers, node names and scene
// files.

#include "platform/max/animatable.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/modifier.h"
#include "platform/max/node_names.h"
#include "platform/max/object.h"
#include "platform/max/scene_import.h"
#include "platform/max/script_host_values.h"
#include "platform/max/script_listener.h"
#include "platform/max/script_primitive.h"
#include "platform/max/shape.h"
#include "platform/windows/scripted_user.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace
{

// Scene file failures of the host become script errors.
template <typename F>
void hostFileCall(F &&call)
{
	try
	{
		call();
	}
	catch (const MaxFileError &e)
	{
		throw RuntimeError(e.what());
	}
}

/// Names compare without regard to case.
bool sameName(const char *a, const char *b)
{
	for (; *a && *b; ++a, ++b)
		if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
			return false;
	return *a == *b;
}

/// The editable spline of a shape node.
SplineShape *splineShapeOf(Value *value, const char *where)
{
	type_check(value, MAXNode, where);
	Object *object = value->to_node()->GetObjectRef();
	Object *base = object ? object->FindBaseObject() : nullptr;
	if (!base || base->ClassID() != splineShapeClassID)
		throw RuntimeError("the node is not an editable spline", value);
	return static_cast<SplineShape *>(base);
}

} // namespace

def_visible_primitive(select, "select");
def_visible_primitive(getAppData, "getAppData");
def_visible_primitive(setAppData, "setAppData");
def_visible_primitive(addModifier, "addModifier");
def_visible_primitive(collapseStack, "collapseStack");
def_visible_primitive(makeNameFileSafe, "makeNameFileSafe");
def_visible_primitive(importFile, "importFile");
def_visible_primitive(loadMaxFile, "loadMaxFile");
def_visible_primitive(saveMaxFile, "saveMaxFile");
def_visible_primitive(mergeMAXFile, "mergeMAXFile");
def_visible_primitive(addNewSpline, "addNewSpline");
def_visible_primitive(addKnot, "addKnot");
def_visible_primitive(updateShape, "updateShape");
def_visible_primitive(UtilityPanel_OpenUtility, "UtilityPanel.OpenUtility");
def_visible_primitive(modPanel_setCurrentObject, "modPanel.setCurrentObject");
def_visible_primitive(windows_processPostedMessages, "windows.processPostedMessages");

/// select node, select array, select set: makes exactly those nodes the selection.
Value *select_cf(Value **arg_list, int count)
{
	check_arg_count(select, 1, count);
	std::vector<Value *> items;
	if (arg_list[0]->is_kind_of(class_tag(MAXNode)))
		items.push_back(arg_list[0]);
	else
		arg_list[0]->elements(items);
	std::vector<INode *> nodes;
	for (Value *item : items)
		nodes.push_back(item->to_node());
	MAXScript_interface->ClearNodeSelection(FALSE);
	for (INode *node : nodes)
		MAXScript_interface->SelectNode(node, 0);
	return ok;
}

namespace
{

/// What carries the app data: a node, or any other thing of the host (an object, a material…).
Animatable *appDataOwner(Value *value)
{
	if (auto *wrapper = dynamic_cast<MAXWrapper *>(value))
		return wrapper->thing();
	return value->to_node();
}

} // namespace

/// getAppData thing id: the text stored under id on a node or another thing of the host, or undefined.
Value *getAppData_cf(Value **arg_list, int count)
{
	check_arg_count(getAppData, 2, count);
	Animatable *owner = appDataOwner(arg_list[0]);
	AppDataChunk *chunk =
	    owner->GetAppDataChunk(ScriptAppDataClassID, ScriptAppDataSuperClassID, DWORD(arg_list[1]->to_int()));
	if (!chunk)
		return undefined;
	// The text ends at its zero or at the end of the chunk, whichever comes first.
	const char *data = static_cast<const char *>(chunk->data);
	return new String(data ? std::string(data, strnlen(data, chunk->length)) : std::string());
}

/// setAppData thing id "text": stores the text under id, replacing what was there.
Value *setAppData_cf(Value **arg_list, int count)
{
	check_arg_count(setAppData, 3, count);
	Animatable *owner = appDataOwner(arg_list[0]);
	const DWORD id = DWORD(arg_list[1]->to_int());
	const char *text = arg_list[2]->to_string();
	const size_t length = std::strlen(text) + 1;
	// The chunk takes the buffer over and frees it with the C library.
	void *data = std::malloc(length);
	if (!data)
		throw RuntimeError("out of memory for app data");
	std::memcpy(data, text, length);
	owner->RemoveAppDataChunk(ScriptAppDataClassID, ScriptAppDataSuperClassID, id);
	owner->AddAppDataChunk(ScriptAppDataClassID, ScriptAppDataSuperClassID, id, DWORD(length), data);
	return ok;
}

/// addModifier node modifier: puts the modifier on top of the node's stack.
Value *addModifier_cf(Value **arg_list, int count)
{
	check_arg_count(addModifier, 2, count);
	INode *node = arg_list[0]->to_node();
	Modifier *mod = arg_list[1]->to_modifier();
	Object *object = node->GetObjectRef();
	if (!object)
		throw RuntimeError("cannot add a modifier to a node without an object", arg_list[0]);
	// The first modifier puts a derived object between the node and its object.
	auto *derived = object->ClassID() == derivObjClassID ? static_cast<IDerivedObject *>(object) : nullptr;
	if (!derived)
	{
		derived = CreateDerivedObject(object);
		node->SetObjectRef(derived);
	}
	derived->AddModifier(mod);
	return ok;
}

/// collapseStack node: the result of the node's stack at the current time takes the stack's place.
Value *collapseStack_cf(Value **arg_list, int count)
{
	check_arg_count(collapseStack, 1, count);
	INode *node = arg_list[0]->to_node();
	collapseStack(node, MAXScript_interface->GetTime());
	return ok;
}

/// makeNameFileSafe node: a node whose name cannot stand as a file name, or that another node bears too (without
/// regard to case), is renamed to the file-name form of its name, made unique as the importer makes its names; the
/// others keep theirs. Answers the node's name.
Value *makeNameFileSafe_cf(Value **arg_list, int count)
{
	check_arg_count(makeNameFileSafe, 1, count);
	type_check(arg_list[0], MAXNode, "makeNameFileSafe [node]");
	INode *node = arg_list[0]->to_node();
	INode *root = MAXScript_interface->GetRootNode();
	// Most names are safe and unique already: a script that passes every node of a large scene looks at each of the
	// others once, and gathers their names only for a node that must be renamed.
	const std::string form = fileNameForm(node->GetName());
	if (!form.empty() && form == node->GetName() && !anotherNodeBears(root, node, form))
		return new String(form);
	const std::string name = NodeNames(root, node).take(form, FileNameFormMaxLength);
	if (name != node->GetName())
		node->SetName(name.c_str());
	return new String(name);
}

/// importFile "file" [#noPrompt]: reads a scene of another format into the open scene.
Value *importFile_cf(Value **arg_list, int count)
{
	const int positional = positional_count(arg_list, count);
	if (positional < 1)
		throw ArgCountError("importFile", 1, positional);
	hostFileCall([&] { importFile(arg_list[0]->to_string()); });
	return true_value;
}

/// loadMaxFile "file": replaces the scene by the file's.
Value *loadMaxFile_cf(Value **arg_list, int count)
{
	const int positional = positional_count(arg_list, count);
	if (positional < 1)
		throw ArgCountError("loadMaxFile", 1, positional);
	hostFileCall([&] { loadMaxFile(arg_list[0]->to_string()); });
	return true_value;
}

/// saveMaxFile "file": writes the scene.
Value *saveMaxFile_cf(Value **arg_list, int count)
{
	const int positional = positional_count(arg_list, count);
	if (positional < 1)
		throw ArgCountError("saveMaxFile", 1, positional);
	const char *path = arg_list[0]->to_string();
	if (!saveMaxFile(path))
		throw RuntimeError(std::string("cannot write the scene file ") + path);
	return true_value;
}

/// mergeMAXFile "file" [#noRedraw] [#mergeDups]…: adds the file's nodes to the scene. The flags only tune what
/// the host would show or ask, and nobody is asked here.
Value *mergeMAXFile_cf(Value **arg_list, int count)
{
	const int positional = positional_count(arg_list, count);
	if (positional < 1)
		throw ArgCountError("mergeMAXFile", 1, positional);
	for (int i = 1; i < positional; ++i)
		if (!arg_list[i]->is_kind_of(class_tag(Name)))
			throw TypeError("mergeMAXFile \"file\" [#flag]...", arg_list[i], class_tag(Name));
	hostFileCall([&] { mergeMAXFile(arg_list[0]->to_string()); });
	return true_value;
}

/// addNewSpline shape: adds an empty curve to the shape; answers its index, from 1.
Value *addNewSpline_cf(Value **arg_list, int count)
{
	check_arg_count(addNewSpline, 1, count);
	SplineShape *shape = splineShapeOf(arg_list[0], "addNewSpline");
	shape->NewSpline();
	return Integer::intern(shape->SplineCount());
}

/// addKnot shape spline (#corner | #smooth | #bezier | #bezierCorner) (#line | #curve) point: appends a knot whose
/// handles lie on it.
Value *addKnot_cf(Value **arg_list, int count)
{
	check_arg_count(addKnot, 5, count);
	SplineShape *shape = splineShapeOf(arg_list[0], "addKnot");
	Spline3D *spline = shape->GetSpline(arg_list[1]->to_int() - 1);
	if (!spline)
		throw RuntimeError("no curve of that index", arg_list[1]);
	type_check(arg_list[2], Name, "addKnot");
	type_check(arg_list[3], Name, "addKnot");
	const std::string kind = arg_list[2]->to_string();
	int type = KTYPE_CORNER;
	if (sameName(kind.c_str(), "bezier"))
		type = KTYPE_BEZIER;
	else if (sameName(kind.c_str(), "bezierCorner"))
		type = KTYPE_BEZIER_CORNER;
	else if (!sameName(kind.c_str(), "corner") && !sameName(kind.c_str(), "smooth"))
		throw RuntimeError("unknown knot type", arg_list[2]);
	const int line = sameName(arg_list[3]->to_string(), "line") ? 1 : 0;
	const Point3 point = arg_list[4]->to_point3();
	spline->AddKnot(SplineKnot(type, line, point, point, point));
	return ok;
}

/// updateShape shape: the host recomputes a shape from its curves when it is evaluated, so nothing is left to do.
Value *updateShape_cf(Value **arg_list, int count)
{
	check_arg_count(updateShape, 1, count);
	splineShapeOf(arg_list[0], "updateShape");
	return ok;
}

/// UtilityPanel.OpenUtility class: opens the utility of that class in the utility panel, closing the one open
/// there; false when the class makes no utility.
Value *UtilityPanel_OpenUtility_cf(Value **arg_list, int count)
{
	check_arg_count(UtilityPanel.OpenUtility, 1, count);
	type_check(arg_list[0], MAXClass, "UtilityPanel.OpenUtility [utility class]");
	return bool_result(MAXScript_interface->openUtility(static_cast<MAXClass *>(arg_list[0])->desc()));
}

/// modPanel.setCurrentObject modifier: edits that modifier in the modify panel, ending the edit of the one shown
/// there, so that its rollup opens.
Value *modPanel_setCurrentObject_cf(Value **arg_list, int count)
{
	check_arg_count(modPanel.setCurrentObject, 1, count);
	MAXScript_interface->editModifier(arg_list[0]->to_modifier());
	return true_value;
}

/// windows.processPostedMessages(): lets the open windows take the input waiting for them, as the host's message
/// loop would between two scripts; here that input is what the scripted user has queued for them.
Value *windows_processPostedMessages_cf(Value **, int count)
{
	check_arg_count(windows.processPostedMessages, 0, count);
	KVWIN::CScriptedUser::instance().act();
	return ok;
}
