/// The root of the host's object model. An `Animatable` has sub-anims (the tree shown in the track view),
/// interfaces asked for by id, app data chunks that plug-ins attach to it, and note tracks. A `ReferenceMaker`
/// holds numbered references to `ReferenceTarget`s, which know who refers to them and hear of changes; a target
/// that loses its last reference deletes itself, so the graph of references is the graph of ownership.
#pragma once

#include "platform/max/class_id.h"
#include "platform/max/interval.h"
#include "platform/max/max_types.h"
#include "platform/max/tab.h"

#include <memory>
#include <vector>

class ISave;
class ILoad;
class IParamBlock;
class IParamBlock2;
class ReferenceTarget;
class Control;
class RemapDir;

enum IOResult
{
	IO_OK = 0,
	IO_END = 1,
	IO_ERROR = 2,
};

// Interface ids that `GetInterface` answers.
constexpr ULONG I_CONTROL = 0x1001;
constexpr ULONG I_MASTER = 0x1002;
constexpr ULONG I_EASELIST = 0x1003;
constexpr ULONG I_MULTLIST = 0x1004;
constexpr ULONG I_BASEOBJECT = 0x1005;
constexpr ULONG I_PARTICLEOBJ = 0x1006;
constexpr ULONG I_LINKINFOCONTROL = 0x1007;
constexpr ULONG I_KEYCONTROL = 0x1060;
constexpr ULONG I_KEYCONTROL2 = 0x1061;
constexpr ULONG I_SKIN = 0x00010000;
constexpr ULONG I_SKINIMPORTDATA = 0x00010001;

// Animatable flags of `SetAFlag`.
/// A modifier that the user switched off: the stack passes over it.
constexpr DWORD A_MOD_DISABLED = 1 << 5;
/// A modifier whose parameters the modify panel shows.
constexpr DWORD A_MOD_BEING_EDITED = 1 << 6;
/// An animatable that has put a restore object on the hold of the current step.
constexpr DWORD A_HELD = 1 << 12;
/// Free for a plug-in's own walks over its references, cleared by the plug-in.
constexpr DWORD A_WORK1 = 1 << 28;

// Time-range flags of `GetTimeRange`.
constexpr DWORD TIMERANGE_SELONLY = 1 << 0;
constexpr DWORD TIMERANGE_ALL = 1 << 1;
constexpr DWORD TIMERANGE_CHILDNODES = 1 << 2;
constexpr DWORD TIMERANGE_CHILDANIMS = 1 << 3;

/// A block of bytes a plug-in attached to an animatable under (class, superclass, sub id). The host owns `data`,
/// allocated with malloc by whoever added it, and frees it with the chunk.
class AppDataChunk
{
public:
	AppDataChunk(Class_ID cid, SClass_ID sid, DWORD sbid, DWORD len, void *data);
	AppDataChunk(const AppDataChunk &) = delete;
	AppDataChunk &operator=(const AppDataChunk &) = delete;
	~AppDataChunk();

	Class_ID classID;
	SClass_ID superClassID;
	DWORD subID;
	DWORD length;
	void *data;
};

/// A timed text on a note track.
class NoteKey
{
public:
	NoteKey(TimeValue t, const MSTR &text, DWORD flags = 0) : time(t), note(text), flags(flags) {}

	TimeValue time;
	MSTR note;
	DWORD flags;
};

using NoteKeyTab = Tab<NoteKey *>;

class Animatable
{
public:
	Animatable() = default;
	Animatable(const Animatable &) = delete;
	Animatable &operator=(const Animatable &) = delete;
	virtual ~Animatable();

	/// Destroys the object the way it was made; the default deletes it.
	virtual void DeleteThis();
	virtual Class_ID ClassID() { return Class_ID(0, 0); }
	virtual SClass_ID SuperClassID() = 0;
	virtual void GetClassName(MSTR &s) { s = ""; }

	virtual int NumSubs() { return 0; }
	virtual Animatable *SubAnim(int) { return nullptr; }
	virtual MSTR SubAnimName(int) { return MSTR(); }

	/// The interface of the given id, or null. Controllers answer `I_CONTROL`, keyed ones `I_KEYCONTROL`.
	virtual void *GetInterface(ULONG id);
	/// Hands back an interface that `GetInterface` gave out; the interfaces here live with their object.
	virtual void ReleaseInterface(ULONG, void *) {}

	// Flags of the animatable (`A_MOD_DISABLED`, ...).
	void SetAFlag(DWORD mask) { _AFlags |= mask; }
	void ClearAFlag(DWORD mask) { _AFlags &= ~mask; }
	BOOL TestAFlag(DWORD mask) const { return (_AFlags & mask) != 0 ? TRUE : FALSE; }

	virtual int NumParamBlocks() { return 0; }
	virtual IParamBlock2 *GetParamBlock(int) { return nullptr; }
	virtual IParamBlock2 *GetParamBlockByID(short) { return nullptr; }

	/// Keys of this animatable itself (controllers), and the range they span.
	virtual int NumKeys() { return 0; }
	virtual TimeValue GetKeyTime(int) { return 0; }
	virtual Interval GetTimeRange(DWORD flags);
	virtual bool IsAnimated() { return NumKeys() > 0; }

	/// Writes and reads this object's own data inside the chunk that the scene file opened for it.
	virtual IOResult Save(ISave *) { return IO_OK; }
	virtual IOResult Load(ILoad *) { return IO_OK; }

	// App data: at most one chunk per identity; adding a second of the same identity replaces the first.
	void AddAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sbid, DWORD len, void *data);
	AppDataChunk *GetAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sbid);
	BOOL RemoveAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sbid);
	void ClearAllAppData();
	int NumAppDataChunks() const { return int(_AppData.size()); }
	/// Chunk i in the order added, for the scene file.
	AppDataChunk *GetAppDataChunkByIndex(int i) { return _AppData[size_t(i)].get(); }

	// Note tracks, owned by the animatable.
	int HasNoteTracks() { return !_NoteTracks.empty(); }
	int NumNoteTracks() { return int(_NoteTracks.size()); }
	class NoteTrack *GetNoteTrack(int i);
	void AddNoteTrack(class NoteTrack *track);
	/// Removes the track; deletes it too when asked.
	void DeleteNoteTrack(class NoteTrack *track, BOOL del = TRUE);

private:
	DWORD _AFlags = 0;
	std::vector<std::unique_ptr<AppDataChunk>> _AppData;
	std::vector<class NoteTrack *> _NoteTracks;
};

/// A track of notes; the default kind (`DefNoteTrack`) holds timed texts.
class NoteTrack : public Animatable
{
public:
	SClass_ID SuperClassID() override { return NOTETRACK_CLASS_ID; }
};

class DefNoteTrack : public NoteTrack
{
public:
	~DefNoteTrack() override;

	Class_ID ClassID() override { return Class_ID(NOTETRACK_CLASS_ID, 0); }
	int NumKeys() override { return keys.Count(); }
	TimeValue GetKeyTime(int i) override { return keys[i] ? keys[i]->time : 0; }
	/// Adds a key in time order; the track owns it.
	void AddNote(TimeValue t, const MSTR &text);
	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;

	/// In time order; a slot may be empty (null).
	NoteKeyTab keys;
};

// Messages and results of the reference protocol.
using RefMessage = unsigned int;
using PartID = ULONG;
using RefTargetHandle = ReferenceTarget *;

enum RefResult
{
	REF_FAIL = 0,
	REF_SUCCEED = 1,
	REF_DONTCARE = 2,
	REF_STOP = 3,
	REF_INVALID = 4,
};

constexpr RefMessage REFMSG_CHANGE = 0x00000050;
/// Asks the makers to note that a dependent changed, without passing a change on.
constexpr RefMessage REFMSG_FLAGDEPENDENTS = 0x00000070;
constexpr RefMessage REFMSG_BEGIN_EDIT = 0x00000090;
constexpr RefMessage REFMSG_END_EDIT = 0x000000A0;
constexpr RefMessage REFMSG_MOD_DISPLAY_ON = 0x000000F2;
constexpr RefMessage REFMSG_MOD_DISPLAY_OFF = 0x000000F3;
/// Sent by a modifier that wants its stack evaluated now, at the start of the interval.
constexpr RefMessage REFMSG_MOD_EVAL = 0x000000F4;
constexpr RefMessage REFMSG_TARGET_DELETED = 0x00000100;
constexpr RefMessage REFMSG_SUBANIM_STRUCTURE_CHANGED = 0x00000260;
constexpr RefMessage REFMSG_CONTROLREF_CHANGE = 0x00000140;
constexpr PartID PART_ALL = 0xFFFFFFFF;
constexpr PartID PART_GEOM = 1 << 1;
constexpr PartID PART_TM = 1 << 9;

class ReferenceMaker : public Animatable
{
public:
	~ReferenceMaker() override;

	SClass_ID SuperClassID() override { return REF_MAKER_CLASS_ID; }

	/// The numbered references. The base remembers them; a maker may also keep them in its own members through
	/// `SetReference`.
	virtual int NumRefs() { return 0; }
	virtual RefTargetHandle GetReference(int i);

	/// Points reference `which` at target (or null), dropping the old target's link; an old target left without
	/// makers deletes itself when delOld is set. REF_FAIL, with nothing changed, when the target already depends on
	/// this maker through its own references: the loop would pass every change message round for ever.
	RefResult ReplaceReference(int which, RefTargetHandle target, BOOL delOld = TRUE);
	RefResult MakeRefByID(Interval, int which, RefTargetHandle target) { return ReplaceReference(which, target); }
	RefResult DeleteReference(int which);
	/// Drops every reference; called by the destructor of makers whose references outlive them.
	RefResult DeleteAllRefsFromMe();

	/// Hears of a change to one of its targets. The default passes it on.
	virtual RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle target, PartID &partID, RefMessage message);
	virtual BOOL IsRefTarget() { return FALSE; }
	/// The reference that the file's reference iref goes into once the scene is read: a maker whose older files
	/// numbered their references otherwise moves them here. Asked after the maker's own `Load`.
	virtual int RemapRefOnLoad(int iref) { return iref; }

protected:
	/// Stores the reference in the maker's member; called only by the reference protocol.
	virtual void SetReference(int, RefTargetHandle) {}

private:
	friend class ReferenceTarget;
	/// Whether maker is this one or is reached from it through the references.
	bool dependsOn(const ReferenceMaker *maker) const;

	std::vector<ReferenceTarget *> _RefSlots;
};

class ReferenceTarget : public ReferenceMaker
{
public:
	~ReferenceTarget() override;

	SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
	BOOL IsRefTarget() override { return TRUE; }

	/// Tells every maker that refers to this target, once each.
	RefResult NotifyDependents(Interval changeInt, PartID partID, RefMessage message);
	/// Counts every change message and every change of a reference in the process: a result computed at one count
	/// may be reused while the count stays.
	static unsigned long long changeCount();
	/// The makers that refer to this target, in the order they did.
	const std::vector<ReferenceMaker *> &GetReferringMakers() const { return _Makers; }
	int NumberOfReferences() const { return int(_Makers.size()); }
	/// Called when the last reference to the target goes: the target deletes itself. Objects that something
	/// else owns (nodes belong to the scene) keep living.
	virtual RefResult MaybeAutoDelete();

	/// A copy of this target; the remap tells which copies stand for which originals.
	virtual RefTargetHandle Clone(RemapDir &remap);

private:
	friend class ReferenceMaker;
	void addMaker(ReferenceMaker *maker);
	/// Returns true when the maker was the last one.
	bool removeMaker(ReferenceMaker *maker);

	std::vector<ReferenceMaker *> _Makers;
};

/// The copies made while cloning a group of targets, so that shared targets are copied once.
class RemapDir
{
public:
	/// The copy of target, made on first asking.
	RefTargetHandle CloneRef(RefTargetHandle target);
	RefTargetHandle FindMapping(RefTargetHandle original);
	void AddEntry(RefTargetHandle original, RefTargetHandle copy);

private:
	std::vector<std::pair<RefTargetHandle, RefTargetHandle>> _Map;
};
