// The painter's local data, its cache of the evaluated copy, and the two restore objects of a paint run.
#include "tools/3d/plugin_max/kiv_patch_paint/paint_data.h"

#include "kiv/misc/clock.h"
#include "kiv/misc/debug.h"
#include "platform/max/chunk_io.h"
#include "platform/max/interface.h"
#include "platform/max/ioapi.h"
#include "tools/3d/plugin_max/kiv_patch_lib/tpo.h"
#include "tools/3d/plugin_max/kiv_patch_paint/paint_modifier.h"

namespace KV3D
{

namespace
{

/// What the modifier's dependents hear when the evaluated copy went back or forward: topology, geometry and
/// selection.
constexpr PartID RestoredParts = 0x13;
/// Geometry, topology, texture map, selection, sub-selection type and display: what the painter changes.
constexpr ChannelMask PaintedChannels = 0x77;
/// What `get` has the host evaluate again.
constexpr PartID EvaluatedParts = 0x73;

std::unique_ptr<CTiledPatchMesh> copyOf(const CTiledPatchMesh *tpatch)
{
	// A null record gives a null copy, so callers can pass on an optional record without testing
	// it first.
	return tpatch ? std::make_unique<CTiledPatchMesh>(*tpatch) : nullptr;
}

/// Copies the mesh, keeping the target's selection level and display flags.
void assignKeepingDisplay(PatchMesh &target, const PatchMesh &source)
{
	// The assignment below overwrites the whole mesh, so these two are saved first. Otherwise an
	// undo would also switch the selection level and display the user has now.
	const DWORD selLevel = target.selLevel;
	const DWORD dispFlags = target.dispFlags;
	target = source;
	target.selLevel = selLevel;
	target.dispFlags = dispFlags;
	// The cached geometry was derived from the points just replaced.
	target.InvalidateGeomCache();
}

template <class T>
IOResult writeChunk(ISave *save, USHORT id, const T &value)
{
	// The chunk is closed even when the write fails, which keeps the chunk nesting balanced; the
	// caller still gets the write's error.
	save->BeginChunk(id);
	const IOResult result = writeValue(save, value);
	save->EndChunk();
	return result;
}

/// Clears the tracking slots that attach and weld leave in the vertices, vectors and patches, so that a record
/// played next finds none of an earlier edit's.
void clearScratchTags(PatchMesh &mesh)
{
	for (int i = 0; i < mesh.numVerts; ++i)
		mesh.verts[i].aux1 = mesh.verts[i].aux2 = -1;
	for (int i = 0; i < mesh.numVecs; ++i)
		mesh.vecs[i].aux1 = mesh.vecs[i].aux2 = -1;
	for (int i = 0; i < mesh.numPatches; ++i)
		mesh.patches[i].aux1 = mesh.patches[i].aux2 = -1;
}

} // namespace

// The change records.

BOOL PatchChangeRecord::Redo(PatchMesh *patch, CTiledPatchMesh *, int)
{
	// Only the upper bound is tested, because a negative index means the selected patches. The
	// test comes before the first write, so FALSE leaves the mesh as it was.
	if (!patch || _Index >= patch->getNumPatches())
		return FALSE;
	// The loop for a negative index is bounded by the selection's size as well as the patch count,
	// since the two may differ.
	if (_Index >= 0)
		patch->patches[_Index].smGroup = _Value;
	else
		for (int i = 0; i < patch->getNumPatches() && i < patch->patchSel.GetSize(); ++i)
			if (patch->patchSel[i])
				patch->patches[i].smGroup = _Value;
	patch->computeInteriors();
	return TRUE;
}

IOResult PatchChangeRecord::Save(ISave *save)
{
	save->BeginChunk(PatchChangeChunk);
	// Both values are written whatever happens, and the first error is the one returned.
	IOResult result = writeValue(save, _Index);
	if (const IOResult value = writeValue(save, _Value); result == IO_OK)
		result = value;
	save->EndChunk();
	return result;
}

IOResult PatchChangeRecord::Load(ILoad *load)
{
	bool found = false;
	IOResult opened = IO_OK;
	while ((opened = load->OpenChunk()) == IO_OK)
	{
		// A short chunk is remembered here and reported only after CloseChunk, so that the reader
		// is never left inside an open chunk. Chunks with other ids are passed over.
		bool sound = true;
		if (load->CurChunkID() == PatchChangeChunk)
			found = sound = readValue(load, _Index) && readValue(load, _Value);
		load->CloseChunk();
		if (!sound)
			return IO_ERROR;
	}
	// The loop ends on anything but IO_OK: IO_ERROR is a broken stream, other results are the
	// normal end. A normal end still fails if the index and value never turned up.
	return opened == IO_ERROR || !found ? IO_ERROR : IO_OK;
}

// The cache.

void PaintTempData::invalidate(PartID parts, bool keepCopies)
{
	// The interval is left alone here; dropping the mesh is enough, because isValid also asks for
	// a mesh.
	if (!keepCopies)
	{
		_Mesh.reset();
		_TPatch.reset();
	}
	if (!_TPatch)
		return;
	// The topology mask 0x17 already contains the geometry bit 0x2 and the selection bit 0x10, so
	// the two calls after it matter when topology is not among the parts.
	if (parts & TOPO_CHANNEL)
		_TPatch->invalidateChannels(0x17);
	if (parts & GEOM_CHANNEL)
		_TPatch->invalidateChannels(0x2);
	if (parts & SELECT_CHANNEL)
		_TPatch->invalidateChannels(0x10);
}

bool PaintTempData::isValid(TimeValue t) const
{
	return _Validity.InInterval(t) && _Mesh;
}

void PaintTempData::get(TimeValue t, PatchMesh *&mesh, CTiledPatchMesh *&tpatch)
{
	if (!isValid(t))
	{
		// The evaluation this forces goes through ModifyObject, which rebuilds the cache on seeing the flag.
		_Data->flags |= PaintDataRebuildCache;
		_Mod->NotifyDependents(Interval(t, t), EvaluatedParts, REFMSG_MOD_EVAL);
		// The apply that rebuilds the cache clears this flag itself. Clearing it again covers a
		// notification that led to no evaluation; a flag left set would make a later ordinary
		// evaluation bypass the cache.
		_Data->flags &= ~PaintDataRebuildCache;
	}
	// The cache keeps ownership. A later rebuild, or an invalidate without keepCopies, deletes
	// what these pointers refer to.
	mesh = _Mesh.get();
	tpatch = _TPatch.get();
}

void PaintTempData::rebuild(TimeValue t, TPO &object)
{
	_Mesh = std::make_unique<PatchMesh>(object.patch);
	_TPatch = copyOf(object.tpatch);
	// Starts unlimited and is narrowed by each channel. With channels valid over 0..100 and
	// 50..200, the copies hold for 50..100.
	_Validity = FOREVER;
	for (const int channel :
	     {GEOM_CHAN_NUM, TOPO_CHAN_NUM, SELECT_CHAN_NUM, SUBSEL_TYPE_CHAN_NUM, DISP_ATTRIB_CHAN_NUM, TEXMAP_CHAN_NUM})
		_Validity &= object.ChannelValidity(t, channel);
}

// The local data.

PaintPatchData::PaintPatchData(PaintPatchMod *mod) : byteB(mod && mod->preloadTiles ? 1 : 0) {}

PaintPatchData::~PaintPatchData() = default;

LocalModData *PaintPatchData::Clone()
{
	auto *copy = new PaintPatchData;
	copy->flags = flags;
	copy->mesh = mesh;
	copy->tpatch = tpatch;
	copy->byteB = byteB;
	return copy;
}

PaintTempData *PaintPatchData::cache(PaintPatchMod *mod)
{
	// The modifier is used only when the cache is made; later calls return the same cache whatever
	// modifier they pass.
	if (!_Cache)
	{
		kvassertAs(mod->ip, "mod->ip");
		_Cache = std::make_unique<PaintTempData>(mod, this);
	}
	return _Cache.get();
}

void PaintPatchData::freeCache()
{
	_Cache.reset();
}

void PaintPatchData::setHasData(TimeValue)
{
	kvassertAs(_Cache, "tempData");
	flags |= PaintDataHasData;
}

void PaintPatchData::setFinal(PatchMesh &newMesh, CTiledPatchMesh *newTPatch)
{
	// The restore object copies the stored mesh and record in its constructor, so it has to be
	// made before they are overwritten below. Without a new record it gets null and leaves the
	// stored record out of the undo.
	if (theHold.Holding())
		theHold.Put(new FinalPatchRestore(&mesh, newTPatch ? &tpatch : nullptr));
	// The caller may pass the stored copy itself, in which case there is nothing to copy but the
	// restore object is still registered.
	if (&newMesh != &mesh)
		mesh = newMesh;
	if (newTPatch && newTPatch != &tpatch)
		tpatch = *newTPatch;
}

void PaintPatchData::invalidate(PartID parts, bool keepCopies)
{
	if (_Cache)
		_Cache->invalidate(parts, keepCopies);
}

// Picks the base state from three sources in order: a valid cache, the stored copy, the input.
// Change records are then played on that base, and a requested cache rebuild comes last so that it
// includes them.
void PaintPatchData::apply(TimeValue t, TPO &object)
{
	const uint64 start = CClock::getPerformanceTicks();
	// Everything below dereferences the record, so an object that arrives without one gets one
	// built from its mesh.
	if (!object.tpatch)
		object.tpatch = new CTiledPatchMesh(&object.patch);
	// While a rebuild is asked for, the cache is the thing to be replaced and must not serve as
	// the source, even if it is still valid.
	if (!(flags & PaintDataRebuildCache) && _Cache && _Cache->isValid(t))
	{
		// The copy a run paints on is the freshest state there is.
		object.patch.DeepCopy(_Cache->mesh(), PaintedChannels);
		if (_Cache->tpatch())
			*object.tpatch = *_Cache->tpatch();
		// The record was replaced as a whole, so all its channels are marked, not just those of
		// one edit.
		object.tpatch->invalidateChannels(0xFF);
	}
	else if (flags & PaintDataHasData)
	{
		object.patch = mesh;
		*object.tpatch = tpatch;
		object.tpatch->invalidateChannels(0xFF);
		object.patch.InvalidateGeomCache();
		// The stored copy does not vary with time, so these channels no longer take their validity
		// from the input.
		for (const int channel :
		     {GEOM_CHAN_NUM, TOPO_CHAN_NUM, SELECT_CHAN_NUM, SUBSEL_TYPE_CHAN_NUM, DISP_ATTRIB_CHAN_NUM})
			object.SetChannelValidity(channel, FOREVER);
	}
	else
	{
		// Nothing painted yet: the input is where painting starts.
		mesh = object.patch;
		// PaintDataHasData is not set here, so the next evaluation takes the input afresh until
		// setHasData is called.
		tpatch = *object.tpatch;
	}
	if (!changes.empty())
		replayChanges(object);
	if (flags & PaintDataRebuildCache)
	{
		kvassertAs(_Cache, "tempData");
		if (_Cache)
			_Cache->rebuild(t, object);
		flags &= ~PaintDataRebuildCache;
	}
	kvdebug("%f", CClock::ticksToSeconds(CClock::getPerformanceTicks() - start));
}

void PaintPatchData::replayChanges(TPO &object)
{
	for (const std::unique_ptr<PModRecord> &record : changes)
	{
		clearScratchTags(object.patch);
		if (!record->Redo(&object.patch, object.tpatch, TRUE))
			break;
		// Storing after each record means that when a later one fails, the stored copy still holds
		// the edits before it.
		setFinal(object.patch, object.tpatch);
	}
	// Also drops the records after a failed one, so they are not tried again at the next
	// evaluation.
	changes.clear();
}

IOResult PaintPatchData::saveChange(ISave *save, PModRecord &record)
{
	// The chunk holds bytes, the flags first, so the record's chunks go into it as bytes.
	ISave body;
	// The record writes its own chunks into this separate buffer, which is then copied as plain
	// bytes behind the flags.
	IOResult result = record.Save(&body);
	save->BeginChunk(PaintDataChangeChunk);
	if (const IOResult written = writeValue(save, flags); result == IO_OK)
		result = written;
	ULONG count = 0;
	if (const IOResult written = save->Write(body.bytes().data(), ULONG(body.bytes().size()), &count); result == IO_OK)
		result = written;
	save->EndChunk();
	return result;
}

IOResult PaintPatchData::loadChange(ILoad *load)
{
	if (!readValue(load, flags))
		return IO_ERROR;
	// A chunk of the flags alone carries no record.
	const ULONG length = load->CurChunkLength() - ULONG(sizeof(flags));
	// The flags were read before the unsigned subtraction above, which would wrap for a chunk
	// under 4 bytes. A chunk of exactly 4 bytes gives 0 here.
	if (length == 0)
		return IO_OK;
	std::vector<uint8> body(length);
	ULONG read = 0;
	if (load->Read(body.data(), length, &read) != IO_OK)
		return IO_ERROR;
	// Reads the bytes as a chunk stream of their own, the reverse of saveChange. The buffer has to
	// stay alive until the record is loaded.
	ILoad bodyLoad(body.data(), body.size());
	auto record = std::make_unique<PatchChangeRecord>();
	if (const IOResult result = record->Load(&bodyLoad); result != IO_OK)
		return result;
	// Appending keeps the order of the chunks, which is the order in which replayChanges plays
	// them.
	changes.push_back(std::move(record));
	return IO_OK;
}

IOResult PaintPatchData::save(ISave *save)
{
	// A failed write does not stop the later chunks; the result keeps the first error recorded.
	IOResult result = writeChunk(save, PaintDataFlagsChunk, flags);
	save->BeginChunk(PaintDataMeshChunk);
	if (const IOResult meshResult = mesh.Save(save); result == IO_OK)
		result = meshResult;
	save->EndChunk();
	save->BeginChunk(PaintDataRecordChunk);
	tpatch.save(save);
	save->EndChunk();
	if (const IOResult a = writeChunk(save, PaintDataByteAChunk, byteA); result == IO_OK)
		result = a;
	if (const IOResult b = writeChunk(save, PaintDataByteBChunk, byteB); result == IO_OK)
		result = b;
	// Each record gets a chunk of its own, so a table without records writes none.
	for (const std::unique_ptr<PModRecord> &record : changes)
		if (const IOResult change = saveChange(save, *record); result == IO_OK)
			result = change;
	return result;
}

IOResult PaintPatchData::load(ILoad *load)
{
	IOResult result = IO_OK;
	IOResult opened = IO_OK;
	// Chunks are accepted in whatever order they come. A failure ends the loop, but only after the
	// current chunk has been closed.
	while (result == IO_OK && (opened = load->OpenChunk()) == IO_OK)
	{
		switch (load->CurChunkID())
		{
		case PaintDataFlagsChunk:
		case PaintDataOldFlagsChunk:
			if (!readValue(load, flags))
				result = IO_ERROR;
			break;
		case PaintDataChangeChunk: result = loadChange(load); break;
		case PaintDataMeshChunk: result = mesh.Load(load); break;
		case PaintDataRecordChunk: result = tpatch.load(load); break;
		case PaintDataByteAChunk:
			if (!readValue(load, byteA))
				result = IO_ERROR;
			break;
		case PaintDataByteBChunk:
			if (!readValue(load, byteB))
				result = IO_ERROR;
			break;
		// Unknown chunks are not an error: closing them moves on to the next.
		default: break;
		}
		load->CloseChunk();
	}
	// A chunk header cut short is the chunk reader's error.
	return result == IO_OK && opened == IO_ERROR ? IO_ERROR : result;
}

// The restore of the evaluated copy.

PatchRestore::PatchRestore(PaintPatchData *data, PaintPatchMod *mod, PatchMesh *mesh, CTiledPatchMesh *tpatch,
                           const TCHAR *name)
    : _OldPatch(*mesh), _OldTPatch(copyOf(tpatch)), _Time(GetCOREInterface()->GetTime()), _Data(data), _Mod(mod),
      _Name(name ? name : "")
{
}

void PatchRestore::Restore(int isUndo)
{
	PaintTempData *cache = _Data->tempData();
	// The state belongs to the time recorded at construction, so it is put back only into a cache
	// that holds at that time.
	if (cache && cache->isValid(_Time))
	{
		// The painted state is captured once, at the first real undo and before it is overwritten
		// below. A cancelled hold passes 0 and needs no redo copy.
		if (isUndo && !_RedoCaptured)
		{
			_RedoPatch = *cache->mesh();
			_RedoTPatch = copyOf(cache->tpatch());
			_RedoCaptured = true;
		}
		assignKeepingDisplay(*cache->mesh(), _OldPatch);
		if (_OldTPatch && cache->tpatch())
			*cache->tpatch() = *_OldTPatch;
		// The copies were just written and must stay; only the record's channels are marked. A
		// cache that does not hold at that time loses its copies instead, so the next get
		// evaluates again.
		cache->invalidate(RestoredParts, true);
	}
	else if (cache)
		cache->invalidate(RestoredParts, false);
	_Mod->NotifyDependents(FOREVER, RestoredParts, REFMSG_CHANGE);
}

void PatchRestore::Redo()
{
	PaintTempData *cache = _Data->tempData();
	if (cache && cache->isValid(_Time))
	{
		kvassertAs(_RedoTPatch, "rnewPatch");
		if (_RedoCaptured)
		{
			assignKeepingDisplay(*cache->mesh(), _RedoPatch);
			if (_RedoTPatch && cache->tpatch())
				*cache->tpatch() = *_RedoTPatch;
		}
		cache->invalidate(RestoredParts, true);
	}
	else if (cache)
		cache->invalidate(RestoredParts, false);
	_Mod->NotifyDependents(FOREVER, RestoredParts, REFMSG_CHANGE);
}

void PatchRestore::EndHold()
{
	// Clearing the flag when the hold ends lets the next one register a restore object of its own.
	_Mod->ClearAFlag(A_HELD);
}

TSTR PatchRestore::Description()
{
	TSTR text;
	text.printf("Generic patch restore [%s]", _Name.data());
	return text;
}

// The restore of the stored copy.

FinalPatchRestore::FinalPatchRestore(PatchMesh *mesh, CTiledPatchMesh *tpatch)
    : _OldPatch(*mesh), _OldTPatch(copyOf(tpatch)), _TPatch(tpatch), _Mesh(mesh)
{
}

void FinalPatchRestore::Restore(int)
{
	// Unlike PatchRestore, this captures the redo state on a cancel too. The pointers refer to the
	// node's stored copy, which must outlive this object.
	if (!_RedoCaptured)
	{
		_RedoPatch = *_Mesh;
		_RedoTPatch = copyOf(_TPatch);
		_RedoCaptured = true;
	}
	*_Mesh = _OldPatch;
	if (_TPatch && _OldTPatch)
		*_TPatch = *_OldTPatch;
}

void FinalPatchRestore::Redo()
{
	// Without an earlier Restore there is no painted state to bring back, and the assignment would
	// store an empty mesh.
	if (!_RedoCaptured)
		return;
	*_Mesh = _RedoPatch;
	if (_TPatch && _RedoTPatch)
		*_TPatch = *_RedoTPatch;
}

} // namespace KV3D
