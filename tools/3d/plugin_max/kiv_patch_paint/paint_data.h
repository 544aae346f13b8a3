/// What the painter keeps in the scene: per node that carries the painter modifier, a copy of the painted patch mesh
/// and its tiled-patch record (the local data, saved with the scene), and while the modifier is being edited a cached
/// evaluated copy that a paint run paints on directly. Two restore objects make a whole run one host undo step: one
/// for the evaluated copy, one for the stored copy.
///
/// The local data owns its stored copy and its cache; the cache owns its two copies. Once a node has been painted
/// its stored copy replaces the modifier's input at every evaluation, so later edits below the modifier stay hidden
/// until the modifier is removed: shipped scenes rely on it.
#pragma once

#include "kiv/misc/types.h"
#include "platform/max/hold.h"
#include "platform/max/interval.h"
#include "platform/max/max_types.h"
#include "platform/max/modifier.h"
#include "platform/max/patch_mesh.h"
#include "tools/3d/plugin_max/kiv_patch_lib/kiv_patch_mesh.h"

#include <memory>
#include <vector>

class ISave;
class ILoad;
class TPO;

namespace KV3D
{

class PaintPatchMod;
class PaintPatchData;

// Flags of `PaintPatchData::flags`.
/// Set on a node's data once a run has written it back; lives only during the run.
constexpr uint32 PaintDataDone = 1;
/// Asks the next evaluation to rebuild the cache; lives only during the evaluation `PaintTempData::get` forces.
constexpr uint32 PaintDataRebuildCache = 2;
/// The stored copy holds a painting and replaces the input.
constexpr uint32 PaintDataHasData = 4;

// Chunks of the local data.
constexpr USHORT PaintDataFlagsChunk = 0x1015;
constexpr USHORT PaintDataMeshChunk = 0x1140;
constexpr USHORT PaintDataRecordChunk = 0x4001;
constexpr USHORT PaintDataByteAChunk = 0x4003;
constexpr USHORT PaintDataByteBChunk = 0x4010;
/// An older layout: 4 bytes of flags.
constexpr USHORT PaintDataOldFlagsChunk = 0x1000;
/// A change record: 4 bytes read as the flags, then the chunks of one `PatchChangeRecord` as bytes. Only a table
/// that holds records writes it, and nothing in the painter adds one.
constexpr USHORT PaintDataChangeChunk = 0x2070;
/// A `PatchChangeRecord`'s patch index and value, 4 bytes each.
constexpr USHORT PatchChangeChunk = 0x1001;

/// An edit of a patch mesh kept with the local data, to be played again on the next evaluation.
class PModRecord
{
public:
	virtual ~PModRecord() = default;
	/// Plays the edit on the mesh and its record; FALSE when it does not fit them, and then nothing changed.
	/// reRecord says that the record may bring what it keeps up to date with the mesh.
	virtual BOOL Redo(PatchMesh *patch, CTiledPatchMesh *tpatch, int reRecord) = 0;
	virtual IOResult Save(ISave *save) = 0;
	virtual IOResult Load(ILoad *load) = 0;
};

/// Sets one value as the smoothing group of a patch, or of every selected patch when the index is negative, then
/// recomputes the interiors. The smoothing group is the patch's one whole word of its own: its flags pack the
/// material id and the automatic-interior bit, and its tracking slots belong to attach and weld.
class PatchChangeRecord : public PModRecord
{
public:
	PatchChangeRecord() = default;
	PatchChangeRecord(int index, DWORD value) : _Index(index), _Value(value) {}

	/// FALSE for an index past the mesh's patches.
	BOOL Redo(PatchMesh *patch, CTiledPatchMesh *tpatch, int reRecord) override;
	IOResult Save(ISave *save) override;
	/// IO_ERROR when the index and value chunk is missing or short.
	IOResult Load(ILoad *load) override;

private:
	int _Index = -1;
	DWORD _Value = 0;
};

/// The evaluated copy of one node's patch mesh and record, as the last evaluation through the modifier left it.
class PaintTempData
{
public:
	PaintTempData(PaintPatchMod *mod, PaintPatchData *data) : _Mod(mod), _Data(data) {}

	/// Without keepCopies the copies go; the record's channels follow the parts (topology 1, geometry 2,
	/// selection 0x10).
	void invalidate(PartID parts, bool keepCopies);
	[[nodiscard]] bool isValid(TimeValue t) const;
	/// The copies at t, evaluating the modifier first when they do not hold at t. Either may be null when the
	/// evaluation did not rebuild them.
	void get(TimeValue t, PatchMesh *&mesh, CTiledPatchMesh *&tpatch);
	/// Replaces both copies by copies of the object's; valid as long as its channels are at t.
	void rebuild(TimeValue t, TPO &object);

	[[nodiscard]] PatchMesh *mesh() const { return _Mesh.get(); }
	[[nodiscard]] CTiledPatchMesh *tpatch() const { return _TPatch.get(); }
	[[nodiscard]] const Interval &validity() const { return _Validity; }

private:
	std::unique_ptr<PatchMesh> _Mesh;
	std::unique_ptr<CTiledPatchMesh> _TPatch;
	Interval _Validity = NEVER;
	PaintPatchMod *_Mod = nullptr;
	PaintPatchData *_Data = nullptr;
};

class PaintPatchData : public LocalModData
{
public:
	explicit PaintPatchData(PaintPatchMod *mod = nullptr);
	~PaintPatchData() override;
	PaintPatchData(const PaintPatchData &) = delete;
	PaintPatchData &operator=(const PaintPatchData &) = delete;

	/// Copies the flags, the stored copy and byte B; no cache.
	LocalModData *Clone() override;

	/// The cache, made when there is none; caches are made only while the modifier is being edited.
	PaintTempData *cache(PaintPatchMod *mod);
	[[nodiscard]] PaintTempData *tempData() const { return _Cache.get(); }
	/// Deletes the cache.
	void freeCache();
	void setHasData(TimeValue t);
	/// Stores copies of the mesh, and of the record when one is given, with a restore object on the hold.
	void setFinal(PatchMesh &mesh, CTiledPatchMesh *tpatch);
	void invalidate(PartID parts, bool keepCopies);
	/// Puts the stored copy in place of the object's mesh and record, or takes them as the stored copy; then plays
	/// the change records on the object, storing the result after each, and empties their table.
	void apply(TimeValue t, TPO &object);

	IOResult save(ISave *save);
	IOResult load(ILoad *load);

	uint8 byteA = 0;
	uint8 byteB = 0;
	uint32 flags = 0;
	/// Owned; played and dropped by the next `apply`, not copied by Clone.
	std::vector<std::unique_ptr<PModRecord>> changes;
	PatchMesh mesh;
	CTiledPatchMesh tpatch;

private:
	/// Plays the records in order until one fails; that one and those after it are dropped with the rest.
	void replayChanges(TPO &object);
	IOResult saveChange(ISave *save, PModRecord &record);
	IOResult loadChange(ILoad *load);

	std::unique_ptr<PaintTempData> _Cache;
};

/// Takes the evaluated copy back to the state of a paint run's start, and forward again.
class PatchRestore : public RestoreObj
{
public:
	PatchRestore(PaintPatchData *data, PaintPatchMod *mod, PatchMesh *mesh, CTiledPatchMesh *tpatch, const TCHAR *name);

	void Restore(int isUndo) override;
	void Redo() override;
	void EndHold() override;
	int Size() override { return -1; }
	TSTR Description() override;

private:
	PatchMesh _OldPatch;
	PatchMesh _RedoPatch;
	std::unique_ptr<CTiledPatchMesh> _OldTPatch;
	std::unique_ptr<CTiledPatchMesh> _RedoTPatch;
	TimeValue _Time = 0;
	PaintPatchData *_Data = nullptr;
	PaintPatchMod *_Mod = nullptr;
	TSTR _Name;
	bool _RedoCaptured = false;
};

/// Takes the stored copy of a node back to what it was before a paint run wrote it, and forward again.
class FinalPatchRestore : public RestoreObj
{
public:
	FinalPatchRestore(PatchMesh *mesh, CTiledPatchMesh *tpatch);

	void Restore(int isUndo) override;
	void Redo() override;
	TSTR Description() override { return TSTR("FinalPatchRestore"); }

private:
	PatchMesh _OldPatch;
	PatchMesh _RedoPatch;
	std::unique_ptr<CTiledPatchMesh> _OldTPatch;
	std::unique_ptr<CTiledPatchMesh> _RedoTPatch;
	CTiledPatchMesh *_TPatch = nullptr;
	PatchMesh *_Mesh = nullptr;
	bool _RedoCaptured = false;
};

} // namespace KV3D
