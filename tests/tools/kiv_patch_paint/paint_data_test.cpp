// The change records of the painter's local data: their replay on evaluation and their chunks.
#include "platform/max/chunk_io.h"
#include "platform/max/ioapi.h"
#include "tests/tools/kiv_patch_paint/paint_scene_fixture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace KV3D;
using KVTEST::hex;
using KVTEST::makePaintTerrain;

namespace
{

std::vector<DWORD> smoothingGroups(const PatchMesh &mesh)
{
	std::vector<DWORD> groups;
	for (int i = 0; i < mesh.numPatches; ++i)
		groups.push_back(mesh.patches[i].smGroup);
	return groups;
}

/// A record that runs a probe when it is played and answers as told; it counts the records alive.
class ProbeRecord : public PModRecord
{
public:
	ProbeRecord(BOOL answer, std::function<void(PatchMesh &)> probe) : _Answer(answer), _Probe(std::move(probe))
	{
		++alive;
	}
	~ProbeRecord() override { --alive; }
	BOOL Redo(PatchMesh *patch, CTiledPatchMesh *, int) override
	{
		_Probe(*patch);
		return _Answer;
	}
	IOResult Save(ISave *) override { return IO_OK; }
	IOResult Load(ILoad *) override { return IO_OK; }

	static inline int alive = 0;

private:
	BOOL _Answer;
	std::function<void(PatchMesh &)> _Probe;
};

class PaintChangeRecords : public KVTEST::PaintScene
{
protected:
	void SetUp() override
	{
		PaintScene::SetUp();
		ProbeRecord::alive = 0;
	}

	/// A terrain of three patches, all in smoothing group 1.
	std::unique_ptr<TPO> object{makePaintTerrain(3)};
	PaintPatchData data;
};

TEST_F(PaintChangeRecords, ApplyPlaysTheRecordsInOrderOnClearedTagsStoringEachResultThenEmptiesTheTable)
{
	std::vector<std::string> seen;
	data.changes.push_back(std::make_unique<ProbeRecord>(
	    TRUE,
	    [&](PatchMesh &mesh)
	    {
		    seen.push_back("first " + std::to_string(mesh.verts[0].aux1) + " " + std::to_string(mesh.patches[2].aux2));
		    mesh.verts[0].aux1 = 7;
		    mesh.patches[2].aux2 = 7;
	    }));
	data.changes.push_back(std::make_unique<PatchChangeRecord>(0, 0x20));
	data.changes.push_back(std::make_unique<ProbeRecord>(
	    TRUE,
	    [&](PatchMesh &mesh)
	    {
		    // What the record before left, in the object and already in the stored copy; the probe's tags are gone.
		    seen.push_back("second " + std::to_string(mesh.patches[0].smGroup) + " " +
		                   std::to_string(data.mesh.patches[0].smGroup) + " " + std::to_string(mesh.verts[0].aux1) +
		                   " " + std::to_string(mesh.patches[2].aux2));
	    }));
	data.changes.push_back(std::make_unique<PatchChangeRecord>(2, 0x40));
	object->patch.verts[0].aux1 = 3;
	object->patch.patches[2].aux2 = 3;

	theHold.Begin();
	data.apply(0, *object);
	theHold.Accept("Replay");

	EXPECT_EQ(seen, (std::vector<std::string>{"first -1 -1", "second 32 32 -1 -1"}));
	EXPECT_EQ(smoothingGroups(object->patch), (std::vector<DWORD>{0x20, 1, 0x40}));
	EXPECT_EQ(smoothingGroups(data.mesh), (std::vector<DWORD>{0x20, 1, 0x40})) << "the last result is stored";
	EXPECT_TRUE(data.changes.empty());
	EXPECT_EQ(ProbeRecord::alive, 0);

	// Each stored result was held: one undo puts back the stored copy of before the replay.
	ASSERT_TRUE(theHold.Undo());
	EXPECT_EQ(smoothingGroups(data.mesh), (std::vector<DWORD>{1, 1, 1}));
}

TEST_F(PaintChangeRecords, AFailingRecordDropsItselfAndThoseAfterIt)
{
	// Each case: the records (index and value, or a probe that fails), then a probe that counts 10; the groups the
	// stored copy ends with and the count of the probes that ran.
	constexpr int Failing = 100;
	const struct
	{
		std::vector<std::pair<int, DWORD>> records;
		std::vector<DWORD> stored;
		int probesRun;
	} cases[] = {
	    {{{0, 0x20}, {3, 0x40}, {1, 0x80}}, {0x20, 1, 1}, 0},
	    {{{0, 0x20}, {Failing, 0}, {1, 0x80}}, {0x20, 1, 1}, 1},
	    {{{5, 0x20}, {1, 0x80}}, {1, 1, 1}, 0},
	    {{{0, 0x20}, {1, 0x80}, {2, 0x100}}, {0x20, 0x80, 0x100}, 10},
	};
	for (const auto &[records, stored, expectedProbes] : cases)
	{
		PaintPatchData painted;
		std::unique_ptr<TPO> input(makePaintTerrain(3));
		int probesRun = 0;
		for (const auto &[index, value] : records)
			if (index == Failing)
				painted.changes.push_back(std::make_unique<ProbeRecord>(FALSE, [&](PatchMesh &) { ++probesRun; }));
			else
				painted.changes.push_back(std::make_unique<PatchChangeRecord>(index, value));
		painted.changes.push_back(std::make_unique<ProbeRecord>(TRUE, [&](PatchMesh &) { probesRun += 10; }));

		painted.apply(0, *input);
		EXPECT_EQ(smoothingGroups(painted.mesh), stored) << records.size();
		EXPECT_EQ(probesRun, expectedProbes) << records.size();
		EXPECT_TRUE(painted.changes.empty());
		EXPECT_EQ(ProbeRecord::alive, 0);
	}
}

TEST_F(PaintChangeRecords, APatchChangeSetsOnePatchOrEverySelectedOneAndRecomputesTheInteriors)
{
	const struct
	{
		int index;
		std::vector<int> selected;
		BOOL result;
		std::vector<DWORD> groups;
	} cases[] = {
	    {1, {0, 2}, TRUE, {1, 0x8000, 1}}, {-1, {0, 2}, TRUE, {0x8000, 1, 0x8000}}, {-3, {}, TRUE, {1, 1, 1}},
	    {2, {}, TRUE, {1, 1, 0x8000}},     {3, {0, 1, 2}, FALSE, {1, 1, 1}},
	};
	for (const auto &[index, selected, result, groups] : cases)
	{
		std::unique_ptr<TPO> input(makePaintTerrain(3));
		PatchMesh &mesh = input->patch;
		for (const int p : selected)
			mesh.patchSel.Set(p);
		EXPECT_EQ(PatchChangeRecord(index, 0x8000).Redo(&mesh, input->tpatch, TRUE), result) << index;
		EXPECT_EQ(smoothingGroups(mesh), groups) << index;
		// The terrain's interiors start at their corners; recomputed, each lies a third of the side in from its
		// corner of the flat square.
		for (int p = 0; p < 3; ++p)
		{
			const Point3 interior = mesh.vecs[mesh.patches[p].interior[0]].p;
			const Point3 corner = mesh.verts[mesh.patches[p].v[0]].p;
			const Point3 expected = result ? corner + Point3(10.f / 3.f, 10.f / 3.f, 0.f) : corner;
			EXPECT_NEAR(interior.x, expected.x, 1e-4f) << index << " " << p;
			EXPECT_NEAR(interior.y, expected.y, 1e-4f) << index << " " << p;
		}
	}
}

TEST_F(PaintChangeRecords, SaveAndLoadKeepTheRecordsEachInAChangeChunkAfterTheFlags)
{
	// The record alone: its index and value in one chunk.
	const std::vector<uint8> record = hex("0110 0E000000 FEFFFFFF 00800000");
	ISave recordSave;
	ASSERT_EQ(PatchChangeRecord(-2, 0x8000).Save(&recordSave), IO_OK);
	EXPECT_EQ(recordSave.bytes(), record);

	data.flags = PaintDataHasData;
	data.changes.push_back(std::make_unique<PatchChangeRecord>(-2, 0x8000));
	data.changes.push_back(std::make_unique<PatchChangeRecord>(1, 0x10));
	ISave save;
	ASSERT_EQ(data.save(&save), IO_OK);
	const std::vector<uint8> &bytes = save.bytes();
	const std::vector<uint8> tail = hex("7020 18000000 04000000 0110 0E000000 FEFFFFFF 00800000"
	                                    "7020 18000000 04000000 0110 0E000000 01000000 10000000");
	ASSERT_GE(bytes.size(), tail.size());
	EXPECT_EQ(std::vector<uint8>(bytes.end() - std::ptrdiff_t(tail.size()), bytes.end()), tail);

	// Hand-built: the two records, an unknown chunk beside the index and value, and a change chunk of the flags
	// alone, as older data holds it.
	const std::vector<uint8> file = hex("7020 1E000000 04000000 7777 06000000 0110 0E000000 FFFFFFFF 00800000"
	                                    "7020 0A000000 04000000"
	                                    "7020 18000000 04000000 0110 0E000000 01000000 10000000");
	PaintPatchData loaded;
	ILoad load(file.data(), file.size());
	ASSERT_EQ(loaded.load(&load), IO_OK);
	EXPECT_EQ(loaded.flags, PaintDataHasData);
	ASSERT_EQ(loaded.changes.size(), 2u);

	// Played on a stored copy with patch 2 selected: the negative index reaches it, then patch 1 gets its own.
	loaded.mesh = object->patch;
	loaded.mesh.patchSel.Set(2);
	loaded.tpatch = *object->tpatch;
	loaded.apply(0, *object);
	EXPECT_EQ(smoothingGroups(object->patch), (std::vector<DWORD>{1, 0x10, 0x8000}));

	const std::unique_ptr<LocalModData> copy(data.Clone());
	EXPECT_TRUE(static_cast<PaintPatchData *>(copy.get())->changes.empty()) << "a clone takes no records";
}

TEST_F(PaintChangeRecords, DamagedChangeChunksFailToLoad)
{
	for (const char *text : {
	         "7020 08000000 0400",                            // flags cut short
	         "7020 0C000000 04000000 0110",                   // a record header cut short
	         "7020 14000000 04000000 0110 0A000000 01000000", // index without value
	         "7020 12000000 04000000 7777 08000000 0000",     // no index and value chunk
	         "1510 0A000000 04000000 7020",                   // the next chunk's header cut short
	     })
	{
		const std::vector<uint8> file = hex(text);
		PaintPatchData loaded;
		ILoad load(file.data(), file.size());
		EXPECT_EQ(loaded.load(&load), IO_ERROR) << text;
		EXPECT_TRUE(loaded.changes.empty()) << text;
	}
}

} // namespace
