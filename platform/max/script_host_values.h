#pragma once
// Script values that stand for things of the host: scene nodes, objects, modifiers, materials, texture maps,
// controllers and parameter blocks (one wrapper class, told apart by its class tag), the classes that make them,
// and the node sets objects, geometry, lights and selection.

#include "platform/max/class_id.h"
#include "platform/max/script_value.h"

#include <memory>

class ClassDesc;
class ReferenceTarget;

extern ValueMetaClass MAXNode_class;
extern ValueMetaClass MAXObject_class;
extern ValueMetaClass MAXModifier_class;
extern ValueMetaClass MAXMaterial_class;
extern ValueMetaClass MAXTexture_class;
extern ValueMetaClass MAXController_class;
extern ValueMetaClass MAXWrapper_class;
extern ValueMetaClass MAXClass_class;
extern ValueMetaClass ObjectSet_class;

/// The app data chunk that getAppData and setAppData read and write: this class id and superclass, the script's
/// id as sub id, the text with its terminating zero as data. The exporter reads its node settings from the same
/// chunks, so a script can set them.
inline const Class_ID ScriptAppDataClassID(0x04D64858, 0x16D1751D);
constexpr SClass_ID ScriptAppDataSuperClassID = 0x1020;

/// A thing of the host. The wrapper refers to it through the reference protocol, so that a thing that is deleted
/// while a script still holds it turns the value into a clean error instead of a dangling pointer.
class MAXWrapper : public Value
{
public:
	~MAXWrapper() override;

	/// The wrapper of the right kind for a thing (a node, a material…); undefined for null.
	static Value *wrap(ReferenceTarget *thing);
	static Value *wrap(INode *node);

	ValueMetaClass *tag() const override { return _Tag; }
	INode *to_node() override;
	Texmap *to_texmap() override;
	Mtl *to_mtl() override;
	Modifier *to_modifier() override;
	void sprin1(std::string &out) override;
	bool equals(Value *other) override;
	Value *get_property(const char *name) override;
	bool set_property(const char *name, Value *value) override;

	/// The thing; a RuntimeError when it was deleted.
	ReferenceTarget *thing();

private:
	class Watch;
	MAXWrapper(ReferenceTarget *thing, ValueMetaClass *tag);

	ValueMetaClass *_Tag;
	std::unique_ptr<Watch> _Watch;
};

/// A class of the host, called to make one of its objects: Box(), Bend(), StandardMaterial name:"Red"…
/// Geometry, shapes, lights, cameras and helpers come with a new node; keyword arguments set properties.
class MAXClass : public Value
{
public:
	static Value *find(const std::string &name);

	ValueMetaClass *tag() const override { return &MAXClass_class; }
	Value *apply(Value **args, int count) override;
	void sprin1(std::string &out) override;

	ClassDesc *desc() const { return _Desc; }

private:
	explicit MAXClass(ClassDesc *desc) : _Desc(desc) {}
	ClassDesc *_Desc;
};

/// objects, geometry, lights or selection: the nodes that pass the set's test now, in scene order.
class ObjectSet : public Value
{
public:
	enum Kind
	{
		AllObjects,
		Geometry,
		Lights,
		Selection
	};
	static Value *get(Kind kind);

	ValueMetaClass *tag() const override { return &ObjectSet_class; }
	void sprin1(std::string &out) override;
	Value *get_property(const char *name) override;
	Value *get_index(Value *index) override;
	void elements(std::vector<Value *> &out) override;

private:
	explicit ObjectSet(Kind kind) : _Kind(kind) {}
	std::vector<INode *> nodes();
	Kind _Kind;
};
