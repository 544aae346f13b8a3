/*
 * Keeps the links of the object graph from both ends, along with the app data and note tracks that
 * hang on each object. A maker's slots name its targets, and a target's list of makers holds one
 * entry per slot that refers to it. ReplaceReference changes both together and refuses loops; when
 * the last entry goes, the target may delete itself. NotifyDependents carries changes from a
 * target up through its makers. RemapDir serves cloning, and DefNoteTrack saves and loads its keys
 * as one chunk.
 */
#include "platform/max/animatable.h"

#include "platform/max/ioapi.h"

#include <algorithm>
#include <cstdlib>

AppDataChunk::AppDataChunk(Class_ID cid, SClass_ID sid, DWORD sbid, DWORD len, void *data_)
    : classID(cid), superClassID(sid), subID(sbid), length(len), data(data_)
{
}

AppDataChunk::~AppDataChunk()
{
	std::free(data);
}

Animatable::~Animatable()
{
	for (NoteTrack *track : _NoteTracks)
		track->DeleteThis();
}

void Animatable::DeleteThis()
{
	delete this;
}

void *Animatable::GetInterface(ULONG)
{
	return nullptr;
}

Interval Animatable::GetTimeRange(DWORD)
{
	// The flags go unread here: the range covers this object's own keys and takes in no sub-anims.
	const int count = NumKeys();
	if (count == 0)
		return NEVER;
	Interval range;
	for (int i = 0; i < count; ++i)
		range += GetKeyTime(i);
	return range;
}

void Animatable::AddAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sbid, DWORD len, void *data)
{
	// Removing the old chunk frees its bytes, so the data passed in must be a new block, not the
	// one already stored under this identity.
	RemoveAppDataChunk(cid, sid, sbid);
	_AppData.push_back(std::make_unique<AppDataChunk>(cid, sid, sbid, len, data));
}

AppDataChunk *Animatable::GetAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sbid)
{
	for (const auto &chunk : _AppData)
		if (chunk->classID == cid && chunk->superClassID == sid && chunk->subID == sbid)
			return chunk.get();
	return nullptr;
}

BOOL Animatable::RemoveAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sbid)
{
	const auto it = std::find_if(
	    _AppData.begin(), _AppData.end(),
	    [&](const auto &chunk) { return chunk->classID == cid && chunk->superClassID == sid && chunk->subID == sbid; });
	if (it == _AppData.end())
		return FALSE;
	_AppData.erase(it);
	return TRUE;
}

void Animatable::ClearAllAppData()
{
	_AppData.clear();
}

NoteTrack *Animatable::GetNoteTrack(int i)
{
	return i >= 0 && i < NumNoteTracks() ? _NoteTracks[size_t(i)] : nullptr;
}

void Animatable::AddNoteTrack(NoteTrack *track)
{
	// A track listed twice would be deleted twice by the destructor, so a repeat is ignored.
	if (track && std::find(_NoteTracks.begin(), _NoteTracks.end(), track) == _NoteTracks.end())
		_NoteTracks.push_back(track);
}

void Animatable::DeleteNoteTrack(NoteTrack *track, BOOL del)
{
	const auto it = std::find(_NoteTracks.begin(), _NoteTracks.end(), track);
	// A track that is not on this object is left alone, even when del is set.
	if (it == _NoteTracks.end())
		return;
	_NoteTracks.erase(it);
	if (del)
		track->DeleteThis();
}

DefNoteTrack::~DefNoteTrack()
{
	for (NoteKey *key : keys)
		delete key;
}

void DefNoteTrack::AddNote(TimeValue t, const MSTR &text)
{
	// The new key goes after those of the same time: with keys at 0, 10, 10 and 20, a note at 10
	// gets index 3. Empty slots are stepped over.
	int at = 0;
	while (at < keys.Count() && (!keys[at] || keys[at]->time <= t))
		++at;
	NoteKey *key = new NoteKey(t, text);
	keys.Insert(at, 1, &key);
}

// References. The maker's base keeps which target each slot holds, so that its destructor, run when the derived
// members are already gone, can still unlink it from its targets.

ReferenceMaker::~ReferenceMaker()
{
	DeleteAllRefsFromMe();
}

namespace
{

// Goes up at the start of each ReplaceReference, even one that fails or changes nothing, and at
// each NotifyDependents. A higher count therefore does not prove that something changed.
unsigned long long changes = 0;

} // namespace

RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle target, BOOL delOld)
{
	++changes;
	if (which < 0)
		return REF_FAIL;
	// Slots appear on demand: setting reference 3 of a maker without slots makes four, with 0 to 2
	// null.
	if (size_t(which) >= _RefSlots.size())
		_RefSlots.resize(size_t(which) + 1, nullptr);
	ReferenceTarget *old = _RefSlots[size_t(which)];
	if (old == target)
	{
		// The maker's member is set again, but no second maker entry is added, since the slot
		// already has one.
		SetReference(which, target);
		return REF_SUCCEED;
	}
	// If A refers to B, pointing B at A is refused, as the walk from A reaches B. A maker cannot
	// refer to itself either, because the walk starts at the target.
	if (target && target->dependsOn(this))
		return REF_FAIL;
	// The new link is made before the old one is dropped. The old target may be the only other
	// holder of the new one, and its deletion would otherwise take the new one with it.
	if (target)
		target->addMaker(this);
	_RefSlots[size_t(which)] = target;
	SetReference(which, target);
	// The unlinking happens whatever delOld says. A target held in slots 0 and 1 has two entries,
	// so clearing slot 0 leaves one and the target lives.
	if (old && old->removeMaker(this) && delOld)
		old->MaybeAutoDelete();
	return REF_SUCCEED;
}

bool ReferenceMaker::dependsOn(const ReferenceMaker *maker) const
{
	// Reference graphs are shallow (node, controller, object, modifiers, their bones), so a plain walk will do;
	// the visited list keeps shared targets from being walked twice.
	std::vector<const ReferenceMaker *> pending{this}, visited;
	while (!pending.empty())
	{
		const ReferenceMaker *current = pending.back();
		pending.pop_back();
		if (current == maker)
			return true;
		if (std::find(visited.begin(), visited.end(), current) != visited.end())
			continue;
		visited.push_back(current);
		for (const ReferenceTarget *target : current->_RefSlots)
			if (target)
				pending.push_back(target);
	}
	return false;
}

RefResult ReferenceMaker::DeleteReference(int which)
{
	return ReplaceReference(which, nullptr);
}

RefResult ReferenceMaker::DeleteAllRefsFromMe()
{
	// The slots are emptied before any target is released, so a call that comes back to this maker
	// meanwhile finds no references. SetReference is not called here.
	std::vector<ReferenceTarget *> targets = std::move(_RefSlots);
	_RefSlots.clear();
	for (ReferenceTarget *target : targets)
		if (target && target->removeMaker(this))
			target->MaybeAutoDelete();
	return REF_SUCCEED;
}

RefTargetHandle ReferenceMaker::GetReference(int i)
{
	return i >= 0 && size_t(i) < _RefSlots.size() ? _RefSlots[size_t(i)] : nullptr;
}

RefResult ReferenceMaker::NotifyRefChanged(Interval, RefTargetHandle, PartID &, RefMessage)
{
	return REF_SUCCEED;
}

ReferenceTarget::~ReferenceTarget()
{
	// Makers that still refer to this target lose the reference, and hear why.
	while (!_Makers.empty())
	{
		ReferenceMaker *maker = _Makers.back();
		_Makers.pop_back();
		{
			// The derived parts of this target are already destroyed, so makers hearing this
			// message may compare the pointer but must not use it as its former type.
			auto &slots = maker->_RefSlots;
			for (size_t i = 0; i < slots.size(); ++i)
			{
				if (slots[i] == this)
				{
					slots[i] = nullptr;
					maker->SetReference(int(i), nullptr);
					PartID part = PART_ALL;
					maker->NotifyRefChanged(FOREVER, this, part, REFMSG_TARGET_DELETED);
				}
			}
		}
		// The loop above cleared every slot of this maker that held the target, so its remaining
		// entries go too; a maker with two slots is not visited again.
		_Makers.erase(std::remove(_Makers.begin(), _Makers.end(), maker), _Makers.end());
	}
}

unsigned long long ReferenceTarget::changeCount()
{
	return changes;
}

RefResult ReferenceTarget::NotifyDependents(Interval changeInt, PartID partID, RefMessage message)
{
	++changes;
	// Walks a copy, since a maker may change its references while it is being told, which would
	// alter _Makers under the loop. Makers in the copy must stay alive until their turn.
	std::vector<ReferenceMaker *> makers;
	for (ReferenceMaker *maker : _Makers)
		if (std::find(makers.begin(), makers.end(), maker) == makers.end())
			makers.push_back(maker);
	for (ReferenceMaker *maker : makers)
	{
		// Each maker gets a fresh copy, which it may narrow. If one cuts PART_ALL down to
		// PART_GEOM, its own dependents hear PART_GEOM, while the next maker here still gets
		// PART_ALL.
		PartID part = partID;
		const RefResult result = maker->NotifyRefChanged(changeInt, this, part, message);
		// A change passes on up the graph unless the maker stops it.
		if (result != REF_STOP && maker->IsRefTarget() && message == REFMSG_CHANGE)
			static_cast<ReferenceTarget *>(maker)->NotifyDependents(changeInt, part, message);
	}
	return REF_SUCCEED;
}

RefResult ReferenceTarget::MaybeAutoDelete()
{
	if (!_Makers.empty())
		return REF_FAIL;
	// The object may be gone after this call, so no member may be touched below it.
	DeleteThis();
	return REF_SUCCEED;
}

RefTargetHandle ReferenceTarget::Clone(RemapDir &)
{
	return nullptr;
}

void ReferenceTarget::addMaker(ReferenceMaker *maker)
{
	_Makers.push_back(maker);
}

bool ReferenceTarget::removeMaker(ReferenceMaker *maker)
{
	const auto it = std::find(_Makers.begin(), _Makers.end(), maker);
	if (it != _Makers.end())
		_Makers.erase(it);
	return _Makers.empty();
}

RefTargetHandle RemapDir::CloneRef(RefTargetHandle target)
{
	if (!target)
		return nullptr;
	if (RefTargetHandle copy = FindMapping(target))
		return copy;
	RefTargetHandle copy = target->Clone(*this);
	// A null copy is not recorded, so such a target is asked to clone itself again at the next
	// reference to it.
	if (copy)
		AddEntry(target, copy);
	return copy;
}

RefTargetHandle RemapDir::FindMapping(RefTargetHandle original)
{
	// The first match wins; a later entry for the same original is never found.
	for (const auto &[from, to] : _Map)
		if (from == original)
			return to;
	return nullptr;
}

void RemapDir::AddEntry(RefTargetHandle original, RefTargetHandle copy)
{
	_Map.emplace_back(original, copy);
}

// A note track is a count, then per key its time, flags and text.
IOResult DefNoteTrack::Save(ISave *save)
{
	ULONG written = 0;
	save->BeginChunk(0x0100);
	// Empty slots are not written, so they must not be counted: three slots with one empty store a
	// count of 2.
	int count = 0;
	for (NoteKey *key : keys)
		count += key ? 1 : 0;
	save->Write(&count, sizeof(count), &written);
	for (NoteKey *key : keys)
	{
		if (!key)
			continue;
		save->Write(&key->time, sizeof(key->time), &written);
		save->Write(&key->flags, sizeof(key->flags), &written);
		save->WriteCString(key->note);
	}
	save->EndChunk();
	return IO_OK;
}

IOResult DefNoteTrack::Load(ILoad *load)
{
	IOResult result;
	while ((result = load->OpenChunk()) == IO_OK)
	{
		// Chunks with another id are closed unread, which lets the track pass over data it does
		// not know.
		if (load->CurChunkID() == 0x0100)
		{
			ULONG read = 0;
			int count = 0;
			// Each key takes at least nine bytes, which bounds the count by the chunk.
			if (load->Read(&count, sizeof(count), &read) != IO_OK || count < 0 ||
			    ULONG(count) > load->CurChunkLength() / 9)
				return IO_ERROR;
			// Keys are appended as they come, without sorting, so their time order rests on the
			// order they were saved in. Keys read before an error stay in the track.
			for (int i = 0; i < count; ++i)
			{
				TimeValue time = 0;
				DWORD flags = 0;
				std::string text;
				if (load->Read(&time, sizeof(time), &read) != IO_OK ||
				    load->Read(&flags, sizeof(flags), &read) != IO_OK || load->ReadCString(text) != IO_OK)
					return IO_ERROR;
				NoteKey *key = new NoteKey(time, MSTR(text), flags);
				keys.Append(1, &key);
			}
		}
		if (load->CloseChunk() != IO_OK)
			return IO_ERROR;
	}
	// IO_END is the normal way out of the loop; any other result means the chunks could not be
	// read to their end.
	return result == IO_END ? IO_OK : IO_ERROR;
}
