/*
 * Checks the undo system behind theHold and the order of callbacks after loading. SetNumber makes
 * its change when it is built and can then take it back or repeat it, writing a letter to a log
 * for each call. theHold is global, so the fixture clears it around each test. Recorder logs the
 * callbacks in the same way.
 */
#include "platform/max/hold.h"
#include "platform/max/ioapi.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Sets a number and remembers both values; the log shows the order of the calls.
class SetNumber : public RestoreObj
{
public:
	// The initialisers read the old value before the body overwrites the target, so the object has
	// to be created at the moment of the change. The optional flag tells the test when the hold
	// has deleted it.
	SetNumber(int &target, int value, std::string &log, bool *deleted = nullptr)
	    : _Target(target), _Old(target), _New(value), _Log(log), _Deleted(deleted)
	{
		target = value;
	}
	~SetNumber() override
	{
		if (_Deleted)
			*_Deleted = true;
	}
	// The log gets u for an undo and r for the restore of a cancelled hold; Redo() adds d and
	// EndHold() e, each but the last with the new value.
	void Restore(int isUndo) override
	{
		_Target = _Old;
		_Log += (isUndo ? "u" : "r") + std::to_string(_New);
	}
	void Redo() override
	{
		_Target = _New;
		_Log += "d" + std::to_string(_New);
	}
	void EndHold() override { _Log += "e"; }

private:
	int &_Target;
	int _Old, _New;
	std::string &_Log;
	bool *_Deleted;
};

class Undo : public testing::Test
{
protected:
	void SetUp() override { theHold.ClearAll(); }
	// Steps left over refer to value and log, so they are dropped while those members still exist.
	void TearDown() override { theHold.ClearAll(); }
	int value = 0;
	std::string log;
};

TEST_F(Undo, AStepUndoesNewestFirstAndRedoesOldestFirst)
{
	theHold.Begin();
	theHold.Put(new SetNumber(value, 1, log));
	theHold.Begin(); // nested: only the outer accept makes the step
	theHold.Put(new SetNumber(value, 2, log));
	theHold.Accept("inner");
	EXPECT_EQ(theHold.UndoCount(), 0);
	theHold.Accept("Patch change");
	EXPECT_EQ(log, "ee");
	EXPECT_EQ(theHold.UndoName(), "Patch change");

	ASSERT_TRUE(theHold.Undo());
	EXPECT_EQ(value, 0);
	ASSERT_TRUE(theHold.Redo());
	EXPECT_EQ(value, 2);
	// One e for each held object, then undo runs 2 before 1 and redo 1 before 2. The other way
	// round, undo would end with 1 and redo with 1.
	EXPECT_EQ(log, "eeu2u1d1d2");
	// Round trips leave the same state each time.
	for (int i = 0; i < 3; ++i)
	{
		theHold.Undo();
		EXPECT_EQ(value, 0);
		theHold.Redo();
		EXPECT_EQ(value, 2);
	}
	EXPECT_FALSE(theHold.Redo());
}

TEST_F(Undo, ANewStepDropsWhatCouldBeRedone)
{
	for (int v : {1, 2})
	{
		theHold.Begin();
		theHold.Put(new SetNumber(value, v, log));
		theHold.Accept("set");
	}
	theHold.Undo();
	EXPECT_EQ(theHold.RedoCount(), 1);
	bool deleted = false;
	theHold.Begin();
	theHold.Put(new SetNumber(value, 3, log, &deleted));
	theHold.Accept("set");
	EXPECT_EQ(theHold.RedoCount(), 0);
	// The steps that set 1 and 3; the undone step that set 2 is gone.
	EXPECT_EQ(theHold.UndoCount(), 2);
	theHold.Undo();
	theHold.Undo();
	EXPECT_EQ(value, 0);
	EXPECT_FALSE(deleted) << "an undone step is kept for redo";
}

TEST_F(Undo, CancelRestoresAndNothingIsHeldOutsideAHold)
{
	theHold.Begin();
	theHold.Put(new SetNumber(value, 4, log));
	theHold.Cancel();
	EXPECT_EQ(value, 0);
	EXPECT_EQ(log, "r4");
	EXPECT_EQ(theHold.UndoCount(), 0);

	bool deleted = false;
	EXPECT_FALSE(theHold.Holding());
	// Put() takes ownership in any case, so with no hold open it deletes the object at once.
	theHold.Put(new SetNumber(value, 5, log, &deleted));
	EXPECT_TRUE(deleted);
	theHold.Begin();
	theHold.Suspend();
	deleted = false;
	theHold.Put(new SetNumber(value, 6, log, &deleted));
	EXPECT_TRUE(deleted) << "a suspended hold takes nothing";
	theHold.Resume();
	theHold.Accept("empty");
	// Accepting a hold that took nothing makes no step, so there is nothing to undo.
	EXPECT_EQ(theHold.UndoCount(), 0);
	EXPECT_FALSE(theHold.Undo());
}

struct Recorder : PostLoadCallback
{
	Recorder(std::string &log, const char *name, int priority) : log(log), name(name), priority(priority) {}
	void proc(ILoad *) override { log += name; }
	int Priority() override { return priority; }
	std::string &log;
	const char *name;
	int priority;
};

TEST(PostLoad, CallbacksRunOnceByPriorityThenInTheOrderTheyCame)
{
	std::string log;
	Recorder late(log, "c", 7), first(log, "a", 5), second(log, "b", 5), early(log, "0", 1);
	ILoad load(nullptr, 0);
	for (Recorder *r : {&late, &first, &second, &early})
		load.RegisterPostLoadCallback(r);
	load.runPostLoadCallbacks();
	// The callbacks are dropped once they have run, so a second call adds nothing to the log.
	load.runPostLoadCallbacks();
	EXPECT_EQ(log, "0abc");
}

} // namespace
