/*
 * Gives scripts access to the host's scene: things such as nodes and materials become MAXWrapper
 * values, plug-in classes become MAXClass values and groups of nodes become ObjectSet values.
 * scene_path_value() and scene_global() turn names into these values. Property access then goes
 * from the wrapper to the node functions or the general ones, which search parameter blocks by
 * name. A wrapper holds its thing through a Watch, which notices when the thing is deleted.
 * Parameters and transforms are read and written at the host's current time.
 */
#include "platform/max/script_scene.h"

#include "platform/max/class_desc.h"
#include "platform/max/control.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/modifier.h"
#include "platform/max/mtl.h"
#include "platform/max/object.h"
#include "platform/max/param_block.h"
#include "platform/max/script_errors.h"
#include "platform/max/script_host_values.h"
#include "platform/max/script_listener.h"
#include "platform/max/script_primitive.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

ValueMetaClass MAXNode_class("node");
ValueMetaClass MAXObject_class("Object");
ValueMetaClass MAXModifier_class("Modifier");
ValueMetaClass MAXMaterial_class("Material");
ValueMetaClass MAXTexture_class("TextureMap");
ValueMetaClass MAXController_class("Controller");
ValueMetaClass MAXWrapper_class("MAXWrapper");
ValueMetaClass MAXClass_class("MAXClass");
ValueMetaClass ObjectSet_class("ObjectSet");

Interface *MAXScript_interface = GetCOREInterface();

namespace
{

constexpr float DegreesPerRadian = 57.29577951308232f;

// Property names of the host ignore case, and a space in a parameter name is written as an underscore.
std::string propertyKey(const std::string &name)
{
	// "Cast Shadows" and "cast_shadows" both give the key "cast_shadows".
	std::string key = lower_case(name);
	for (char &c : key)
		if (c == ' ')
			c = '_';
	return key;
}

bool sameName(const std::string &a, const std::string &b)
{
	return propertyKey(a) == propertyKey(b);
}

TimeValue now()
{
	return MAXScript_interface->GetTime();
}

// The tag chosen here later decides which casts the wrapper makes, so a super class listed under
// the wrong tag would lead to a cast to the wrong type.
ValueMetaClass *tagOf(ReferenceTarget *thing)
{
	const SClass_ID sc = thing->SuperClassID();
	switch (sc)
	{
	case BASENODE_CLASS_ID: return &MAXNode_class;
	case MATERIAL_CLASS_ID: return &MAXMaterial_class;
	case TEXMAP_CLASS_ID: return &MAXTexture_class;
	case OSM_CLASS_ID:
	case WSM_CLASS_ID: return &MAXModifier_class;
	case GEOMOBJECT_CLASS_ID:
	case SHAPE_CLASS_ID:
	case LIGHT_CLASS_ID:
	case CAMERA_CLASS_ID:
	case HELPER_CLASS_ID:
	case GEN_DERIVOB_CLASS_ID: return &MAXObject_class;
	// The mask keeps one hexadecimal digit, which controller super classes have in common: 0x9003
	// & 0xF000 is 0x9000.
	default: return (sc & 0xF000) == 0x9000 ? &MAXController_class : &MAXWrapper_class;
	}
}

// Walks depth first and puts a parent before its children, leaving out the node it starts from.
// This order sets the indices of an ObjectSet and decides which caseless match findNode() meets
// first.
void collectNodes(INode *node, std::vector<INode *> &out)
{
	for (int i = 0; i < node->NumberOfChildren(); ++i)
	{
		INode *child = node->GetChildNode(i);
		out.push_back(child);
		collectNodes(child, out);
	}
}

std::vector<INode *> sceneNodes()
{
	std::vector<INode *> nodes;
	collectNodes(MAXScript_interface->GetRootNode(), nodes);
	return nodes;
}

/// The node of that name: an exact match first, else one that differs only in case.
INode *findNode(const std::string &name)
{
	// Held back until the whole list is searched, because an exact match further on wins: with
	// "box" before "Box" in the scene, "Box" finds the second.
	INode *caseless = nullptr;
	for (INode *node : sceneNodes())
	{
		if (name == node->GetName())
			return node;
		if (!caseless && lower_case(name) == lower_case(node->GetName()))
			caseless = node;
	}
	return caseless;
}

std::string className(Animatable *thing)
{
	MSTR name;
	thing->GetClassName(name);
	return name.str();
}

// Parameter blocks: a property of a thing may be a parameter of one of its blocks. Scripts see angles in degrees
// and fractions as percentages; the blocks hold radians and fractions.

Value *readParam(IParamBlock2 *pb, ParamID id, int tabIndex)
{
	// The table flag is taken off first, so the same switch serves single values and the entries
	// of a table.
	const ParamType2 type = base_type(pb->GetParameterType(id));
	Interval valid = FOREVER;
	const TimeValue t = now();
	switch (type)
	{
	case TYPE_INT:
	case TYPE_BOOL:
	{
		int v = 0;
		pb->GetValue(id, t, v, valid, tabIndex);
		return type == TYPE_BOOL ? bool_result(v != 0) : Integer::intern(v);
	}
	case TYPE_POINT3: return new Point3Value(pb->GetPoint3(id, t, tabIndex));
	case TYPE_RGBA:
	{
		const Color c = pb->GetColor(id, t, tabIndex);
		return new Point3Value(Point3(c.r, c.g, c.b));
	}
	case TYPE_STRING:
	case TYPE_FILENAME:
	{
		const MCHAR *s = pb->GetStr(id, t, tabIndex);
		// A string that was not set reads as an empty string, so scripts need no test for
		// undefined.
		return new String(s ? s : "");
	}
	case TYPE_TEXMAP: return MAXWrapper::wrap(pb->GetTexmap(id, t, tabIndex));
	// A stored angle of 1.5708 reads as about 90, and in the next case a stored fraction of 0.25
	// reads as 25.
	case TYPE_ANGLE: return new Float(pb->GetFloat(id, t, tabIndex) * DegreesPerRadian);
	case TYPE_PCNT_FRAC: return new Float(pb->GetFloat(id, t, tabIndex) * 100.0f);
	default: return new Float(pb->GetFloat(id, t, tabIndex));
	}
}

// A table parameter is copied into a new Array, one entry at a time, so replacing or appending
// entries in that array leaves the block as it was.
Value *readParam(IParamBlock2 *pb, ParamID id)
{
	if (!is_tab(pb->GetParameterType(id)))
		return readParam(pb, id, 0);
	auto *array = new Array();
	for (int i = 0; i < pb->Count(id); ++i)
		array->append(readParam(pb, id, i));
	return array;
}

void writeParam(IParamBlock2 *pb, ParamID id, Value *value)
{
	const ParamType2 type = pb->GetParameterType(id);
	if (is_tab(type))
		throw RuntimeError("cannot set a whole table parameter: " + pb->GetParamDef(id).int_name);
	const TimeValue t = now();
	BOOL done = FALSE;
	switch (base_type(type))
	{
	case TYPE_INT: done = pb->SetValue(id, t, value->to_int()); break;
	case TYPE_BOOL:
		// An Integer keeps its number, so a script may write 1 or 0 for a switch; other values go
		// through to_bool().
		done = pb->SetValue(id, t, value->is_kind_of(class_tag(Integer)) ? value->to_int() : int(value->to_bool()));
		break;
	case TYPE_POINT3: done = pb->SetValue(id, t, value->to_point3()); break;
	case TYPE_RGBA:
	{
		const Point3 p = value->to_point3();
		done = pb->SetValue(id, t, Color(p.x, p.y, p.z));
		break;
	}
	case TYPE_STRING:
	case TYPE_FILENAME: done = pb->SetValue(id, t, value->to_string()); break;
	// Setting undefined clears the map, matching readParam(), where an empty slot reads as
	// undefined.
	case TYPE_TEXMAP: done = pb->SetValue(id, t, value == undefined ? nullptr : value->to_texmap()); break;
	// Inverse of the scaling in readParam(): 90 is stored as about 1.5708 and, in the next case,
	// 25 as 0.25. The two functions have to change together.
	case TYPE_ANGLE: done = pb->SetValue(id, t, value->to_float() / DegreesPerRadian); break;
	case TYPE_PCNT_FRAC: done = pb->SetValue(id, t, value->to_float() / 100.0f); break;
	default: done = pb->SetValue(id, t, value->to_float()); break;
	}
	// A value that the block refuses becomes a script error; otherwise the assignment would seem
	// to have worked.
	if (!done)
		throw RuntimeError("cannot set the parameter " + pb->GetParamDef(id).int_name + " to", value);
}

// Answers the ID and not the position, as the two can differ and the block's read and write calls
// take IDs. The result is -1 when no parameter has the name.
ParamID findParam(IParamBlock2 *pb, const std::string &name)
{
	for (int i = 0; i < pb->NumParams(); ++i)
		if (sameName(pb->GetParamDefByIndex(i).int_name, name))
			return pb->IndextoID(i);
	return -1;
}

// A parameter block that is itself the thing counts as its own first block. That makes
// "thing.block.parameter" work: thingProperty() answers the block in a wrapper, and the next step
// arrives here with that block as the thing.
std::vector<IParamBlock2 *> paramBlocks(Animatable *thing)
{
	std::vector<IParamBlock2 *> blocks;
	if (thing->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID)
		blocks.push_back(static_cast<IParamBlock2 *>(thing));
	for (int i = 0; i < thing->NumParamBlocks(); ++i)
		if (IParamBlock2 *pb = thing->GetParamBlock(i))
			blocks.push_back(pb);
	return blocks;
}

// The properties every thing has: its parameters, its parameter blocks by name, its sub-anims by name.
Value *thingProperty(Animatable *thing, const std::string &name)
{
	// Parameters are searched over all blocks before anything else, so a parameter hides a block
	// or sub-anim of the same name.
	for (IParamBlock2 *pb : paramBlocks(thing))
	{
		const ParamID id = findParam(pb, name);
		if (id >= 0)
			return readParam(pb, id);
	}
	// A block that is the thing itself is passed over, so it does not answer to its own name.
	for (IParamBlock2 *pb : paramBlocks(thing))
		if (pb != thing && sameName(pb->GetLocalName().str(), name))
			return MAXWrapper::wrap(pb);
	// A wrapper can hold only a reference target, so a sub-anim of another kind is skipped and the
	// search goes on.
	for (int i = 0; i < thing->NumSubs(); ++i)
		if (sameName(thing->SubAnimName(i).str(), name))
			if (auto *sub = dynamic_cast<ReferenceTarget *>(thing->SubAnim(i)))
				return MAXWrapper::wrap(sub);
	// nullptr says that there is no such property, while undefined is a value that a property can
	// have.
	return nullptr;
}

// Only parameters can be set by name. The names of blocks and sub-anims, which thingProperty() can
// read, give false here.
bool setThingProperty(Animatable *thing, const std::string &name, Value *value)
{
	for (IParamBlock2 *pb : paramBlocks(thing))
	{
		const ParamID id = findParam(pb, name);
		if (id >= 0)
		{
			writeParam(pb, id, value);
			return true;
		}
	}
	return false;
}

// Nodes: their own properties, then those of their object and modifiers, as if they were the node's.

Value *nodeProperty(INode *node, const std::string &name)
{
	// The node's own names come first and hide parameters of the same name. They are compared
	// exactly, so they must arrive in lower case, while the parameter and modifier names further
	// down ignore case.
	if (name == "name")
		return new String(node->GetName());
	if (name == "pos" || name == "position")
		return new Point3Value(node->GetNodeTM(now()).GetTrans());
	if (name == "material")
		return node->GetMtl() ? MAXWrapper::wrap(node->GetMtl()) : undefined;
	// Nodes at the top of the scene hang from the host's root node, which scripts do not see as a
	// parent: for them the result is undefined.
	if (name == "parent")
		return node->GetParentNode() && !node->GetParentNode()->IsRootNode() ? MAXWrapper::wrap(node->GetParentNode())
		                                                                     : undefined;
	if (name == "children")
	{
		auto *array = new Array();
		for (int i = 0; i < node->NumberOfChildren(); ++i)
			array->append(MAXWrapper::wrap(node->GetChildNode(i)));
		return array;
	}
	if (name == "controller")
		return node->GetTMController() ? MAXWrapper::wrap(node->GetTMController()) : undefined;
	Object *object = node->GetObjectRef();
	if (name == "baseobject")
		return object ? MAXWrapper::wrap(object->FindBaseObject()) : undefined;
	// Modifiers hang on a derived object. For a plain object the pointer stays null, and the
	// "derived &&" tests below make the loops do nothing.
	auto *derived = object && object->ClassID() == derivObjClassID ? static_cast<IDerivedObject *>(object) : nullptr;
	if (name == "modifiers")
	{
		auto *array = new Array();
		for (int i = 0; derived && i < derived->NumModifiers(); ++i)
			array->append(MAXWrapper::wrap(derived->GetModifier(i)));
		return array;
	}
	if (!object)
		return nullptr;
	// The base object's parameters go before the modifiers, so a parameter hides a modifier whose
	// class has the same name. Among modifiers of one class, the first in the list is answered.
	if (Value *v = thingProperty(object->FindBaseObject(), name))
		return v;
	for (int i = 0; derived && i < derived->NumModifiers(); ++i)
	{
		Modifier *mod = derived->GetModifier(i);
		if (sameName(className(mod), name))
			return MAXWrapper::wrap(mod);
	}
	return nullptr;
}

bool setNodeProperty(INode *node, const std::string &name, Value *value)
{
	if (name == "name")
	{
		node->SetName(value->to_string());
		return true;
	}
	if (name == "pos" || name == "position")
	{
		// The whole matrix is read and only its translation is replaced, so that rotation and
		// scale stay as they are.
		Matrix3 tm = node->GetNodeTM(now());
		tm.SetTrans(value->to_point3());
		node->SetNodeTM(now(), tm);
		return true;
	}
	if (name == "material")
	{
		node->SetMtl(value == undefined ? nullptr : value->to_mtl());
		return true;
	}
	if (name == "parent")
	{
		// undefined moves the node to the top of the scene, the counterpart of how nodeProperty()
		// reads the parent.
		INode *parent = value == undefined ? MAXScript_interface->GetRootNode() : value->to_node();
		// Walks from the new parent up to the root and refuses if it meets the node, as the link
		// would close a loop. With A above B above C, making C the parent of A visits C, B and A
		// and then throws. Starting at the parent itself also refuses a node as its own parent.
		for (INode *up = parent; up; up = up->GetParentNode())
			if (up == node)
				throw RuntimeError("a node cannot become its own descendant's child", value);
		// The 1 asks the host to keep the node where it stands in the world, though its parent
		// changes.
		parent->AttachChild(node, 1);
		return true;
	}
	Object *object = node->GetObjectRef();
	// Modifier parameters are not searched here. A script sets them through the modifier's own
	// wrapper, which nodeProperty() answers by class name, as in "node.bend.angle = 45".
	return object && setThingProperty(object->FindBaseObject(), name, value);
}

// Names of new nodes: the class name and the first free three-digit number, as "Box001".
std::string newNodeName(const std::string &base)
{
	// Three digits are a minimum, so "Box1000" follows "Box999". As findNode() also accepts a name
	// that differs in case, an existing "box001" makes "Box001" count as taken. Each attempt
	// searches the whole scene.
	for (int i = 1;; ++i)
	{
		char suffix[16];
		std::snprintf(suffix, sizeof suffix, "%03d", i);
		if (!findNode(base + suffix))
			return base + suffix;
	}
}

} // namespace

// The wrapper's link to its thing: one reference, dropped when the thing is deleted. A thing that nothing else
// refers to when its last script value goes (a material never assigned, say) is deleted with it, as the reference
// protocol deletes any target that loses its last maker; nodes belong to the scene tree and are never deleted so.
class MAXWrapper::Watch : public ReferenceMaker
{
public:
	explicit Watch(ReferenceTarget *thing) { ReplaceReference(0, thing, FALSE); }
	~Watch() override
	{
		// Has to be asked before the reference is dropped, because afterwards _Thing is null. It
		// is also null when the thing was deleted earlier.
		const bool isNode = _Thing && _Thing->SuperClassID() == BASENODE_CLASS_ID;
		ReplaceReference(0, nullptr, isNode ? FALSE : TRUE);
	}

	ReferenceTarget *thing() const { return _Thing; }

	int NumRefs() override { return 1; }
	RefTargetHandle GetReference(int i) override { return i == 0 ? _Thing : nullptr; }
	RefResult NotifyRefChanged(Interval, RefTargetHandle target, PartID &, RefMessage message) override
	{
		// From here on thing() answers null, so the wrapper can outlive its thing without using a
		// dead pointer.
		if (message == REFMSG_TARGET_DELETED && target == _Thing)
			_Thing = nullptr;
		return REF_SUCCEED;
	}

protected:
	// ReplaceReference() stores the pointer through this method, so the constructor and destructor
	// do not assign _Thing themselves.
	void SetReference(int i, RefTargetHandle target) override
	{
		if (i == 0)
			_Thing = target;
	}

private:
	ReferenceTarget *_Thing = nullptr;
};

MAXWrapper::MAXWrapper(ReferenceTarget *thing, ValueMetaClass *tag) : _Tag(tag), _Watch(std::make_unique<Watch>(thing))
{
}

MAXWrapper::~MAXWrapper() = default;

// Makes a new wrapper on each call, so one thing can have several at a time, each with its own
// reference. A null pointer becomes undefined, which spares callers the test.
Value *MAXWrapper::wrap(ReferenceTarget *thing)
{
	if (!thing)
		return undefined;
	return new MAXWrapper(thing, tagOf(thing));
}

Value *MAXWrapper::wrap(INode *node)
{
	return wrap(static_cast<ReferenceTarget *>(node));
}

// Access that needs a living thing goes through here and raises a script error after a deletion.
// sprin1() and equals() ask the Watch directly, so that a deleted thing can still be printed and
// compared.
ReferenceTarget *MAXWrapper::thing()
{
	if (!_Watch->thing())
		throw RuntimeError(std::string("the ") + _Tag->name() + " was deleted");
	return _Watch->thing();
}

// The tag came from the thing's super class, so the test makes the static_cast valid; with another
// tag the general conversion of Value decides. The three conversions below follow the same
// pattern.
INode *MAXWrapper::to_node()
{
	if (_Tag != &MAXNode_class)
		return Value::to_node();
	return static_cast<INode *>(thing());
}

Texmap *MAXWrapper::to_texmap()
{
	if (_Tag != &MAXTexture_class)
		return Value::to_texmap();
	return static_cast<Texmap *>(thing());
}

Mtl *MAXWrapper::to_mtl()
{
	if (_Tag != &MAXMaterial_class)
		return Value::to_mtl();
	return static_cast<Mtl *>(thing());
}

Modifier *MAXWrapper::to_modifier()
{
	if (_Tag != &MAXModifier_class)
		return Value::to_modifier();
	return static_cast<Modifier *>(thing());
}

void MAXWrapper::sprin1(std::string &out)
{
	ReferenceTarget *t = _Watch->thing();
	if (!t)
	{
		out += std::string("<deleted ") + _Tag->name() + ">";
		return;
	}
	if (_Tag == &MAXNode_class)
	{
		auto *node = static_cast<INode *>(t);
		Object *object = node->GetObjectRef();
		const Point3 p = node->GetNodeTM(now()).GetTrans();
		// A box named Box001 prints as "$Box:Box001 @ [x,y,z]", with its position at the current
		// time. A node without an object prints "Node" in place of the class.
		out += "$" + (object ? className(object->FindBaseObject()) : std::string("Node")) + ":" + node->GetName() +
		       " @ [" + float_text(p.x) + "," + float_text(p.y) + "," + float_text(p.z) + "]";
		return;
	}
	out += className(t);
	if (_Tag == &MAXMaterial_class || _Tag == &MAXTexture_class)
		out += std::string(":") + static_cast<MtlBase *>(t)->GetName().data();
}

bool MAXWrapper::equals(Value *other)
{
	auto *o = dynamic_cast<MAXWrapper *>(other);
	// Compares the things and not the wrappers, because wrap() gives two wrappers for two lookups
	// of the same node.
	return o && o->_Watch->thing() == _Watch->thing();
}

Value *MAXWrapper::get_property(const char *name)
{
	ReferenceTarget *t = thing();
	if (_Tag == &MAXNode_class)
		return nodeProperty(static_cast<INode *>(t), name);
	// The name of a material or map is a member of MtlBase and not a parameter, so thingProperty()
	// would not find it.
	if ((_Tag == &MAXMaterial_class || _Tag == &MAXTexture_class) && std::strcmp(name, "name") == 0)
		return new String(static_cast<MtlBase *>(t)->GetName().data());
	return thingProperty(t, name);
}

bool MAXWrapper::set_property(const char *name, Value *value)
{
	ReferenceTarget *t = thing();
	if (_Tag == &MAXNode_class)
		return setNodeProperty(static_cast<INode *>(t), name, value);
	if ((_Tag == &MAXMaterial_class || _Tag == &MAXTexture_class) && std::strcmp(name, "name") == 0)
	{
		static_cast<MtlBase *>(t)->SetName(value->to_string());
		return true;
	}
	return setThingProperty(t, name, value);
}

// MAXClass

Value *MAXClass::find(const std::string &name)
{
	ClassDesc *desc = ClassDirectory::instance().FindClassByName(name.c_str());
	if (!desc)
		return nullptr;
	// Keeps one value for each class descriptor, so that looking up a class again gives the same
	// value. The map owns these values, hence make_permanent().
	static std::map<ClassDesc *, std::unique_ptr<MAXClass>> classes;
	std::unique_ptr<MAXClass> &cls = classes[desc];
	if (!cls)
	{
		cls.reset(new MAXClass(desc));
		cls->make_permanent();
	}
	return cls.get();
}

// Calling a class makes an object of it, and the keyword arguments are then set as properties, one
// after the other in the order written.
Value *MAXClass::apply(Value **args, int count)
{
	const int positional = positional_count(args, count);
	if (positional != 0)
		throw RuntimeError(std::string("a class takes only keyword arguments: ") + _Desc->ClassName() + "()");
	// Only classes whose objects are scene things can be made here: utilities, importers and the like are the
	// host's to make, and are not even reference targets.
	const SClass_ID superClass = _Desc->SuperClassID();
	// These kinds appear in the scene only through a node, so the call makes one and answers it.
	// Materials, maps, modifiers and controllers are wrapped as they are.
	const bool needsNode = superClass == GEOMOBJECT_CLASS_ID || superClass == SHAPE_CLASS_ID ||
	                       superClass == LIGHT_CLASS_ID || superClass == CAMERA_CLASS_ID ||
	                       superClass == HELPER_CLASS_ID;
	const bool makeable = needsNode || superClass == MATERIAL_CLASS_ID || superClass == TEXMAP_CLASS_ID ||
	                      superClass == OSM_CLASS_ID || superClass == WSM_CLASS_ID || (superClass & 0xF000) == 0x9000;
	if (!makeable)
		throw RuntimeError(std::string("a script cannot make objects of the class ") + _Desc->ClassName());
	void *made = _Desc->Create(FALSE);
	if (!made)
		throw RuntimeError(std::string("cannot make an object of the class ") + _Desc->ClassName());
	Value *result = nullptr;
	if (needsNode)
	{
		INode *node = MAXScript_interface->CreateObjectNode(static_cast<Object *>(made));
		node->SetName(newNodeName(_Desc->ClassName()).c_str());
		result = MAXWrapper::wrap(node);
	}
	else
		result = MAXWrapper::wrap(static_cast<ReferenceTarget *>(made));
	// No positional arguments are left at this point, so the marker is at 0 and the names start at
	// 1: for "Box height:5 width:3" i is 1 and then 3. With no arguments at all the loop does not
	// run.
	for (int i = positional + 1; i + 1 < count; i += 2)
		if (!result->set_property(propertyKey(args[i]->to_string()).c_str(), args[i + 1]))
			throw AccessorError(result, args[i]->to_string());
	return result;
}

void MAXClass::sprin1(std::string &out)
{
	out += _Desc->ClassName();
}

// ObjectSet

Value *ObjectSet::get(Kind kind)
{
	// The entries must stand in the order of Kind, whose value is the index; the names in sprin1()
	// depend on the same order. A set stores only its kind, so one shared object of each is
	// enough.
	static ObjectSet sets[] = {ObjectSet(AllObjects), ObjectSet(Geometry), ObjectSet(Lights), ObjectSet(Selection)};
	return &sets[kind];
}

// The list is built afresh on each call, so a set follows the scene, and an index may mean another
// node once nodes or the selection change.
std::vector<INode *> ObjectSet::nodes()
{
	std::vector<INode *> out;
	if (_Kind == Selection)
	{
		for (int i = 0; i < MAXScript_interface->GetSelNodeCount(); ++i)
			out.push_back(MAXScript_interface->GetSelNode(i));
		return out;
	}
	for (INode *node : sceneNodes())
	{
		if (_Kind == AllObjects)
		{
			out.push_back(node);
			continue;
		}
		// Geometry and lights are judged by the evaluated object, the result after the modifiers,
		// so a shape that a modifier turns into a mesh counts as geometry. Nodes that are only
		// targets are left out here, though AllObjects includes them.
		const ObjectState os = node->EvalWorldState(now());
		if (!os.obj || node->IsTarget())
			continue;
		const SClass_ID wanted = _Kind == Geometry ? GEOMOBJECT_CLASS_ID : LIGHT_CLASS_ID;
		if (os.obj->SuperClassID() == wanted)
			out.push_back(node);
	}
	return out;
}

void ObjectSet::sprin1(std::string &out)
{
	static const char *const names[] = {"$objects", "$geometry", "$lights", "$selection"};
	out += names[_Kind];
}

Value *ObjectSet::get_property(const char *name)
{
	if (std::strcmp(name, "count") == 0)
		return Integer::intern(int(nodes().size()));
	return nullptr;
}

Value *ObjectSet::get_index(Value *index)
{
	const std::vector<INode *> all = nodes();
	const int i = index->to_int();
	// Indices start at 1. With three nodes, 3 gives the last one, 4 gives undefined and 0 raises
	// the error.
	if (i < 1)
		throw RuntimeError("index out of range", index);
	return i <= int(all.size()) ? MAXWrapper::wrap(all[size_t(i - 1)]) : undefined;
}

void ObjectSet::elements(std::vector<Value *> &out)
{
	// The node list is complete before the first wrapper is made, so later changes to the scene do
	// not alter out; a node deleted in the meantime raises an error when its wrapper is used.
	for (INode *node : nodes())
		out.push_back(MAXWrapper::wrap(node));
}

// The scene's part of the language.

Value *scene_path_value(const std::string &name)
{
	// For "$" alone the result depends on the selection: undefined for none, the node itself for
	// one, so that its properties can be used directly, and the live selection set for more.
	if (name.empty())
	{
		const int selected = MAXScript_interface->GetSelNodeCount();
		if (selected == 0)
			return undefined;
		if (selected == 1)
			return MAXWrapper::wrap(MAXScript_interface->GetSelNode(0));
		return ObjectSet::get(ObjectSet::Selection);
	}
	INode *node = findNode(name);
	return node ? MAXWrapper::wrap(node) : undefined;
}

// Expects a name already in lower case, as get_global() passes it. The four set names hide classes
// of the same name, and nullptr for an unknown name lets get_global() go on to the primitives.
Value *scene_global(const std::string &lowerName)
{
	if (lowerName == "objects")
		return ObjectSet::get(ObjectSet::AllObjects);
	if (lowerName == "geometry")
		return ObjectSet::get(ObjectSet::Geometry);
	if (lowerName == "lights")
		return ObjectSet::get(ObjectSet::Lights);
	if (lowerName == "selection")
		return ObjectSet::get(ObjectSet::Selection);
	return MAXClass::find(lowerName);
}
