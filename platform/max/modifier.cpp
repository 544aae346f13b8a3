#include "platform/max/modifier.h"

#include "platform/max/chunk_io.h"
#include "platform/max/host_class_desc.h"
#include "platform/max/inode.h"

#include <algorithm>

namespace
{

// How many past results a derived object keeps alive. A caller that evaluates a node, keeps the object and then
// evaluates the same node again (at another time, or through a helper) still holds a live object.
constexpr size_t KeptResults = 8;

constexpr USHORT StackChunk = 0x0100;
constexpr USHORT LocalDataChunk = 0x0110;

HostClassDesc derivedObjectDesc("Derived Object", "DerivedObject", GEN_DERIVOB_CLASS_ID, derivObjClassID,
                                []() -> void * { return new IDerivedObject; });

} // namespace

ModContext::ModContext(const ModContext &other)
    : tm(other.tm ? new Matrix3(*other.tm) : nullptr), box(other.box ? new Box3(*other.box) : nullptr),
      localData(other.localData ? other.localData->Clone() : nullptr)
{
}

ModContext::~ModContext()
{
	delete tm;
	delete box;
	delete localData;
}

IDerivedObject::IDerivedObject(Object *base)
{
	if (base)
		ReferenceObject(base);
}

IDerivedObject::~IDerivedObject()
{
	DeleteAllRefsFromMe();
	for (Entry &entry : _Modifiers)
		delete entry.mc;
	flushCache();
	for (Object *result : _Results)
		result->DeleteThis();
}

void IDerivedObject::ReferenceObject(Object *object)
{
	ReplaceReference(0, object);
}

Object *IDerivedObject::FindBaseObject()
{
	return _Base ? _Base->FindBaseObject() : nullptr;
}

Modifier *IDerivedObject::GetModifier(int index)
{
	return index >= 0 && index < NumModifiers() ? _Modifiers[size_t(index)].mod : nullptr;
}

ModContext *IDerivedObject::GetModContext(int index)
{
	return index >= 0 && index < NumModifiers() ? _Modifiers[size_t(index)].mc : nullptr;
}

void IDerivedObject::AddModifier(Modifier *mod, ModContext *mc, int before)
{
	before = std::clamp(before, 0, NumModifiers());
	_Modifiers.insert(_Modifiers.begin() + before, Entry{nullptr, mc ? mc : new ModContext, true, {}});
	relink();
	ReplaceReference(1 + before, mod);
	NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

void IDerivedObject::DeleteModifier(int index)
{
	if (index < 0 || index >= NumModifiers())
		return;
	ReplaceReference(1 + index, nullptr);
	delete _Modifiers[size_t(index)].mc;
	_Modifiers.erase(_Modifiers.begin() + index);
	relink();
	ReplaceReference(1 + NumModifiers(), nullptr, FALSE);
	NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

void IDerivedObject::relink()
{
	// Every modifier stays referenced throughout (old targets are not deleted), so the order does not matter.
	for (int i = 0; i < NumModifiers(); ++i)
		ReplaceReference(1 + i, _Modifiers[size_t(i)].mod, FALSE);
}

int IDerivedObject::FindModifier(Modifier *mod) const
{
	for (size_t i = 0; i < _Modifiers.size(); ++i)
		if (_Modifiers[i].mod == mod)
			return int(i);
	return -1;
}

RefTargetHandle IDerivedObject::GetReference(int i)
{
	if (i == 0)
		return _Base;
	return GetModifier(i - 1);
}

void IDerivedObject::SetReference(int i, RefTargetHandle target)
{
	if (i == 0)
		_Base = static_cast<Object *>(target);
	else if (i - 1 < NumModifiers())
	{
		Entry &entry = _Modifiers[size_t(i - 1)];
		entry.mod = static_cast<Modifier *>(target);
		if (entry.mod && !entry.enabled)
		{
			entry.mod->DisableMod();
			entry.enabled = true;
		}
		if (entry.mod && !entry.localData.empty())
		{
			ILoad load(entry.localData.data(), entry.localData.size());
			LocalModData *data = nullptr;
			if (entry.mod->LoadLocalData(&load, &data) == IO_OK && data)
			{
				delete entry.mc->localData;
				entry.mc->localData = data;
			}
			entry.localData.clear();
		}
	}
}

IOResult IDerivedObject::Save(ISave *save)
{
	save->BeginChunk(StackChunk);
	writeValue(save, NumModifiers());
	for (const Entry &entry : _Modifiers)
		writeValue(save, int(entry.mod && entry.mod->IsEnabled() ? 1 : 0));
	save->EndChunk();
	for (int i = 0; i < NumModifiers(); ++i)
	{
		const Entry &entry = _Modifiers[size_t(i)];
		if (!entry.mod || !entry.mc->localData)
			continue;
		ISave local;
		entry.mod->SaveLocalData(&local, entry.mc->localData);
		save->BeginChunk(LocalDataChunk);
		writeValue(save, i);
		ULONG written = 0;
		save->Write(local.bytes().data(), ULONG(local.bytes().size()), &written);
		save->EndChunk();
	}
	return IO_OK;
}

IOResult IDerivedObject::Load(ILoad *load)
{
	IOResult result;
	while ((result = load->OpenChunk()) == IO_OK)
	{
		if (load->CurChunkID() == StackChunk)
		{
			int count = 0;
			if (!readCount(load, 0, sizeof(int), count) || !_Modifiers.empty())
			{
				load->CloseChunk();
				return IO_ERROR;
			}
			for (int i = 0; i < count; ++i)
			{
				int enabled = 1;
				if (!readValue(load, enabled))
				{
					load->CloseChunk();
					return IO_ERROR;
				}
				_Modifiers.push_back(Entry{nullptr, new ModContext, enabled != 0, {}});
			}
		}
		else if (load->CurChunkID() == LocalDataChunk)
		{
			int index = -1;
			if (!readValue(load, index) || index < 0 || index >= NumModifiers())
			{
				load->CloseChunk();
				return IO_ERROR;
			}
			std::vector<std::uint8_t> &bytes = _Modifiers[size_t(index)].localData;
			bytes.resize(load->CurChunkLength() - sizeof(int));
			ULONG read = 0;
			if (!bytes.empty() && load->Read(bytes.data(), ULONG(bytes.size()), &read) != IO_OK)
			{
				load->CloseChunk();
				return IO_ERROR;
			}
		}
		load->CloseChunk();
	}
	return result == IO_ERROR ? IO_ERROR : IO_OK;
}

Animatable *IDerivedObject::SubAnim(int i)
{
	return GetReference(i);
}

MSTR IDerivedObject::SubAnimName(int i)
{
	if (i == 0)
		return MSTR("Object");
	MSTR name;
	if (Modifier *mod = GetModifier(i - 1))
		mod->GetClassName(name);
	return name;
}

INode *IDerivedObject::findNode()
{
	std::vector<ReferenceTarget *> level{this};
	// A derived object may sit below another one; walk up the makers until a node appears.
	for (int depth = 0; depth < 16 && !level.empty(); ++depth)
	{
		std::vector<ReferenceTarget *> next;
		for (ReferenceTarget *target : level)
			for (ReferenceMaker *maker : target->GetReferringMakers())
			{
				if (maker->SuperClassID() == BASENODE_CLASS_ID)
					return static_cast<INode *>(maker);
				if (maker->SuperClassID() == GEN_DERIVOB_CLASS_ID)
					next.push_back(static_cast<ReferenceTarget *>(maker));
			}
		level = std::move(next);
	}
	return nullptr;
}

void IDerivedObject::retire(Object *result)
{
	_Results.push_back(result);
	while (_Results.size() > KeptResults)
	{
		_Results.front()->DeleteThis();
		_Results.pop_front();
	}
}

void IDerivedObject::discard(Object *object)
{
	// What it shares with the objects below stays theirs; what it owns goes.
	object->FreeChannels(ALL_CHANNELS);
	object->DeleteThis();
}

void IDerivedObject::flushCache()
{
	if (_Cache)
	{
		_Cache->UnlockObject();
		retire(_Cache);
	}
	_Cache = nullptr;
	_CacheValidity = NEVER;
}

unsigned IDerivedObject::enabledMask() const
{
	unsigned mask = 0;
	for (size_t i = 0; i < _Modifiers.size() && i < 32; ++i)
		if (_Modifiers[i].mod && _Modifiers[i].mod->IsEnabled())
			mask |= 1u << i;
	return mask;
}

ObjectState IDerivedObject::Eval(TimeValue t)
{
	if (!_Base)
		return ObjectState();
	// The result holds while its time does and nothing in the scene has changed since it was made.
	if (_Cache && _CacheValidity.InInterval(t) && _CacheChanges == ReferenceTarget::changeCount() &&
	    _CacheEnabled == enabledMask())
	{
		ObjectState cached(_Cache);
		cached.validity = _CacheValidity;
		return cached;
	}
	flushCache();
	ObjectState os = _Base->Eval(t);
	if (!os.obj)
		return os;
	INode *node = findNode();
	// The object below stays its owner's: the stack works on a shallow copy whose channels all belong to the object
	// below, made when the first modifier needs to change one.
	Object *below = os.obj;
	for (int i = NumModifiers() - 1; i >= 0; --i)
	{
		Modifier *mod = _Modifiers[size_t(i)].mod;
		if (!mod || !mod->IsEnabled() || !os.obj)
			continue;
		const Class_ID input = mod->InputType();
		if (os.obj->ClassID() != input && os.obj->CanConvertToType(input))
		{
			Object *converted = os.obj->ConvertToType(t, input);
			if (converted && converted != os.obj)
			{
				if (os.obj != below)
					discard(os.obj);
				os.obj = converted;
			}
		}
		const ChannelMask changed = mod->ChannelsChanged() & ALL_CHANNELS;
		if (changed && os.obj == below)
		{
			os.obj = below->MakeShallowCopy(ALL_CHANNELS);
			if (!os.obj)
				return ObjectState();
			os.obj->LockChannels(ALL_CHANNELS);
		}
		// Copy the channels that the modifier changes and that are still shared.
		if (const ChannelMask shared = changed & os.obj->GetChannelLocks())
		{
			os.obj->NewAndCopyChannels(shared);
			os.obj->UnlockChannels(shared);
		}
		Object *given = os.obj;
		mod->ModifyObject(t, *_Modifiers[size_t(i)].mc, &os, node);
		os.validity &= mod->LocalValidity(t);
		// A modifier may put an object of its own in the state; the one it was given goes.
		if (os.obj != given && given != below)
			discard(given);
	}
	if (!os.obj || os.obj == below)
		return os;
	os.validity &= os.obj->ObjectValidity(t);
	// The result keeps nothing of the object below, which may change or go while the result is still held.
	if (const ChannelMask shared = os.obj->GetChannelLocks() & ALL_CHANNELS)
	{
		os.obj->NewAndCopyChannels(shared);
		os.obj->UnlockChannels(shared);
	}
	os.obj->LockObject();
	_Cache = os.obj;
	// A modifier that is valid nowhere (one that wants to run at every evaluation) leaves nothing to reuse.
	_CacheValidity = os.validity.InInterval(t) ? os.validity : NEVER;
	_CacheChanges = ReferenceTarget::changeCount();
	_CacheEnabled = enabledMask();
	return os;
}

RefResult IDerivedObject::NotifyRefChanged(Interval changeInt, RefTargetHandle target, PartID &partID,
                                           RefMessage message)
{
	// A change below a modifier reaches it as a change of its input; any change makes the cached result stale. Stack
	// index 0 is the top: the modifiers above stack index k are 0 to k - 1, and the base is below them all.
	const int above = target == _Base ? NumModifiers() : FindModifier(static_cast<Modifier *>(target));
	for (int i = 0; i < above; ++i)
		if (Modifier *mod = GetModifier(i))
			mod->NotifyInputChanged(changeInt, partID, message, GetModContext(i));
	flushCache();
	if (message == REFMSG_MOD_EVAL && !changeInt.Empty())
		Eval(changeInt.Start());
	return Object::NotifyRefChanged(changeInt, target, partID, message);
}

Object *IDerivedObject::CollapseResult(TimeValue t)
{
	ObjectState os = Eval(t);
	if (!os.obj)
		return nullptr;
	if (os.obj != _Cache)
	{
		RemapDir remap;
		return static_cast<Object *>(os.obj->Clone(remap));
	}
	_Cache->UnlockObject();
	Object *result = _Cache;
	_Cache = nullptr;
	_CacheValidity = NEVER;
	return result;
}

int IDerivedObject::CanConvertToType(Class_ID obtype)
{
	ObjectState os = Eval(0);
	return os.obj && os.obj->CanConvertToType(obtype);
}

Object *IDerivedObject::ConvertToType(TimeValue t, Class_ID obtype)
{
	ObjectState os = Eval(t);
	if (!os.obj)
		return nullptr;
	Object *converted = os.obj->ConvertToType(t, obtype);
	// The evaluated object belongs to this derived object: the caller gets its own copy.
	if (converted == os.obj && converted != this)
	{
		RemapDir remap;
		return static_cast<Object *>(converted->Clone(remap));
	}
	return converted;
}

RefTargetHandle IDerivedObject::Clone(RemapDir &remap)
{
	auto *copy = new IDerivedObject(_Base ? static_cast<Object *>(remap.CloneRef(_Base)) : nullptr);
	for (int i = NumModifiers() - 1; i >= 0; --i)
		copy->AddModifier(static_cast<Modifier *>(remap.CloneRef(_Modifiers[size_t(i)].mod)),
		                  new ModContext(*_Modifiers[size_t(i)].mc));
	remap.AddEntry(this, copy);
	return copy;
}

void Modifier::EnumModContexts(ModContextEnumProc *proc)
{
	// Copied: a visit may change who refers to the modifier.
	const std::vector<ReferenceMaker *> makers = GetReferringMakers();
	for (ReferenceMaker *maker : makers)
	{
		if (maker->SuperClassID() != GEN_DERIVOB_CLASS_ID)
			continue;
		auto *derived = static_cast<IDerivedObject *>(maker);
		for (int i = 0; i < derived->NumModifiers(); ++i)
			if (derived->GetModifier(i) == this && !proc->proc(derived->GetModContext(i)))
				return;
	}
}

IDerivedObject *CreateDerivedObject(Object *base)
{
	return new IDerivedObject(base);
}

IDerivedObject *GetOrCreateDerivedObject(INode *node)
{
	Object *object = node->GetObjectRef();
	if (object && object->SuperClassID() == GEN_DERIVOB_CLASS_ID)
		return static_cast<IDerivedObject *>(object);
	IDerivedObject *derived = CreateDerivedObject(object);
	node->SetObjectRef(derived);
	return derived;
}

void AddModifierToNode(INode *node, Modifier *mod)
{
	GetOrCreateDerivedObject(node)->AddModifier(mod);
}

bool collapseStack(INode *node, TimeValue t)
{
	Object *object = node ? node->GetObjectRef() : nullptr;
	if (!object || object->SuperClassID() != GEN_DERIVOB_CLASS_ID)
		return false;
	Object *result = static_cast<IDerivedObject *>(object)->CollapseResult(t);
	if (!result)
		return false;
	node->SetObjectRef(result);
	return true;
}
