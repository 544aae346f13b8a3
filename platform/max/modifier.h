/// Modifiers and the derived object that stacks them on an object.
///
/// A node whose object carries modifiers refers to an `IDerivedObject`: it refers to the object below (the base
/// object, or another derived object) and to its modifiers, index 0 on top. Evaluating it evaluates the object
/// below, then applies the enabled modifiers from the bottom of the stack to the top, each on a private copy of
/// the state converted to the modifier's input type; a switched-off modifier is passed over. The result belongs to
/// the derived object; results of earlier evaluations are kept for a while, so that a caller holding the object
/// of one evaluation may safely evaluate the node again.
#pragma once

#include "platform/max/object.h"

#include <cstdint>
#include <deque>
#include <vector>

class LocalModData
{
public:
	virtual ~LocalModData() = default;
	virtual LocalModData *Clone() = 0;
};

/// What a modifier knows of the object it is applied to: the object's box and the modifier's frame, and the data
/// the modifier keeps per application. The derived object owns its contexts.
class ModContext
{
public:
	ModContext() = default;
	ModContext(const ModContext &other);
	ModContext &operator=(const ModContext &) = delete;
	~ModContext();

	Matrix3 *tm = nullptr;
	Box3 *box = nullptr;
	LocalModData *localData = nullptr;
};

/// Visits the contexts of a modifier; returning FALSE stops the walk.
class ModContextEnumProc
{
public:
	virtual ~ModContextEnumProc() = default;
	virtual BOOL proc(ModContext *mc) = 0;
};

using ModContextList = Tab<ModContext *>;

class Modifier : public BaseObject
{
public:
	SClass_ID SuperClassID() override { return OSM_CLASS_ID; }

	/// The class the object state is converted to before ModifyObject sees it.
	virtual Class_ID InputType() { return defObjectClassID; }
	virtual ChannelMask ChannelsUsed() { return GEOM_CHANNEL | TOPO_CHANNEL; }
	virtual ChannelMask ChannelsChanged() { return GEOM_CHANNEL; }
	virtual Interval LocalValidity(TimeValue) { return FOREVER; }
	/// Heard when something below the modifier in a stack changed; mc is the context of that stack.
	virtual void NotifyInputChanged(Interval, PartID, RefMessage, ModContext *) {}
	/// Changes the object in os (a private copy), or replaces it by another object that it makes.
	virtual void ModifyObject(TimeValue t, ModContext &mc, ObjectState *os, INode *node) = 0;

	/// The modifier's data of one application, kept in its context and saved with the stack.
	virtual IOResult SaveLocalData(ISave *, LocalModData *) { return IO_OK; }
	virtual IOResult LoadLocalData(ILoad *, LocalModData **) { return IO_OK; }

	/// Calls proc for the context of every stack that holds this modifier (one per node it is applied to), in the
	/// order the stacks took it.
	void EnumModContexts(ModContextEnumProc *proc);

	/// Switched on or off through the animatable flag `A_MOD_DISABLED`.
	void EnableMod() { ClearAFlag(A_MOD_DISABLED); }
	void DisableMod() { SetAFlag(A_MOD_DISABLED); }
	BOOL IsEnabled() const { return !TestAFlag(A_MOD_DISABLED); }
	void SetEnabled(bool enabled) { enabled ? EnableMod() : DisableMod(); }
};

/// A modifier that moves the points of deformable objects.
class OSModifier : public Modifier
{
};

class IDerivedObject : public Object
{
public:
	explicit IDerivedObject(Object *base = nullptr);
	~IDerivedObject() override;

	Class_ID ClassID() override { return derivObjClassID; }
	SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
	void GetClassName(MSTR &s) override { s = "Derived Object"; }

	/// The object below the stack.
	Object *GetObjRef() { return _Base; }
	void ReferenceObject(Object *object);
	Object *FindBaseObject() override;

	int NumModifiers() const { return int(_Modifiers.size()); }
	Modifier *GetModifier(int index);
	ModContext *GetModContext(int index);
	/// Puts the modifier at index before (0 is the top); the derived object owns mc (a new one when null).
	void AddModifier(Modifier *mod, ModContext *mc = nullptr, int before = 0);
	void DeleteModifier(int index = 0);
	/// The stack index of the modifier, or -1.
	int FindModifier(Modifier *mod) const;

	/// The result of the stack at t: cached until the time leaves its validity or something in the stack changes.
	ObjectState Eval(TimeValue t) override;
	/// The result at t as an object of the caller's, that shares nothing with the stack.
	Object *CollapseResult(TimeValue t);
	RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle target, PartID &partID, RefMessage message) override;
	int CanConvertToType(Class_ID obtype) override;
	Object *ConvertToType(TimeValue t, Class_ID obtype) override;

	int NumRefs() override { return 1 + NumModifiers(); }
	RefTargetHandle GetReference(int i) override;
	int NumSubs() override { return 1 + NumModifiers(); }
	Animatable *SubAnim(int i) override;
	MSTR SubAnimName(int i) override;
	RefTargetHandle Clone(RemapDir &remap) override;
	/// The stack's length and which modifiers are switched off; the modifiers are references.
	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;

protected:
	void SetReference(int i, RefTargetHandle target) override;

private:
	struct Entry
	{
		Modifier *mod = nullptr;
		ModContext *mc = nullptr;
		bool enabled = true; // as loaded, until the modifier is linked
		// The modifier's local data as the file holds it, read by the modifier once it is linked.
		std::vector<std::uint8_t> localData;
	};

	void retire(Object *result);
	void flushCache();
	unsigned enabledMask() const;
	/// Deletes an object that the stack made on the way up.
	static void discard(Object *object);
	/// Puts every modifier back in the reference slot of its stack index, after the stack changed shape.
	void relink();
	/// The node that refers to this object (or to a derived object above it), handed to the modifiers.
	INode *findNode();

	Object *_Base = nullptr;
	std::vector<Entry> _Modifiers;
	// The current result, locked, and when it holds.
	Object *_Cache = nullptr;
	Interval _CacheValidity = NEVER;
	unsigned long long _CacheChanges = 0;
	unsigned _CacheEnabled = 0;
	// Results of past evaluations that this object made, kept alive for callers that still hold them; newest last.
	std::deque<Object *> _Results;
};

IDerivedObject *CreateDerivedObject(Object *base = nullptr);
/// The derived object of the node, made and put between the node and its object when there is none.
IDerivedObject *GetOrCreateDerivedObject(INode *node);
/// Puts mod on top of the node's stack.
void AddModifierToNode(INode *node, Modifier *mod);
/// Replaces the node's stack by its result at t; false when the node has no stack.
bool collapseStack(INode *node, TimeValue t);
