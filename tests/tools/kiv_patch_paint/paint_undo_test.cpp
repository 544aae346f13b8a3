/*
 * Checks the painter's undo stack by pushing numbered strokes and reading back which one an undo
 * or redo hands out. A record goes through the free function recordPaintChange to the living
 * stack, waits in Pending and becomes a step at pushStep. undoStep and redoStep leave the records
 * of the step they walk over in Work, or leave it empty when there is none to take.
 */
#include "tools/3d/plugin_max/kiv_patch_paint/paint_undo.h"

#include <gtest/gtest.h>

namespace KVTEST
{
namespace
{

using namespace KV3D;

/// A stroke of one record whose element numbers it.
void stroke(PaintUndoStack &stack, sint32 number)
{
	PaintChangeRecord record;
	record.Element = number;
	recordPaintChange(record);
	stack.pushStep();
}

sint32 workNumber(const PaintUndoStack &stack)
{
	// The tests number strokes from 1, so -1 marks a Work without exactly one record and cannot
	// pass for a stroke.
	return stack.Work.size() == 1 ? stack.Work[0].Element : -1;
}

TEST(PaintUndo, ElevenStrokesKeepOnlyTheLastTenToUndo)
{
	PaintUndoStack stack;
	for (sint32 i = 1; i <= 11; ++i)
		stroke(stack, i);
	EXPECT_EQ(stack.UndoCount, 10u);
	for (sint32 i = 11; i >= 2; --i)
	{
		stack.undoStep();
		EXPECT_EQ(workNumber(stack), i);
	}
	stack.undoStep();
	EXPECT_TRUE(stack.Work.empty());
	EXPECT_EQ(stack.UndoCount, 0u);
	EXPECT_EQ(stack.RedoCount, 10u);

	// Redo walks back up in stroke order.
	for (sint32 i = 2; i <= 11; ++i)
	{
		stack.redoStep();
		EXPECT_EQ(workNumber(stack), i);
	}
	stack.redoStep();
	EXPECT_TRUE(stack.Work.empty());
	EXPECT_EQ(stack.UndoCount, 10u);
}

TEST(PaintUndo, ANewStrokeAfterAnUndoForgetsTheRedoSteps)
{
	PaintUndoStack stack;
	stroke(stack, 1);
	stroke(stack, 2);
	stack.undoStep();
	EXPECT_EQ(stack.RedoCount, 1u);
	// Stroke 3 takes the place of the undone stroke 2, so the undos below give 3, then 1.
	stroke(stack, 3);
	EXPECT_EQ(stack.RedoCount, 0u);
	stack.redoStep();
	EXPECT_TRUE(stack.Work.empty());
	stack.undoStep();
	EXPECT_EQ(workNumber(stack), 3);
	stack.undoStep();
	EXPECT_EQ(workNumber(stack), 1);
}

TEST(PaintUndo, AnEmptyStrokeStillMakesAStep)
{
	PaintUndoStack stack;
	stroke(stack, 1);
	stack.pushStep();
	EXPECT_EQ(stack.UndoCount, 2u);
	stack.undoStep();
	EXPECT_TRUE(stack.Work.empty());
	stack.undoStep();
	EXPECT_EQ(workNumber(stack), 1);
}

TEST(PaintUndo, ChangesGoToTheLivingStackOnly)
{
	// Without a stack the record is dropped, not kept for the next one: Pending below counts 2,
	// not 3.
	recordPaintChange(PaintChangeRecord{});
	{
		PaintUndoStack stack;
		EXPECT_EQ(PaintUndoStack::current(), &stack);
		recordPaintChange(PaintChangeRecord{});
		recordPaintChange(PaintChangeRecord{});
		EXPECT_EQ(stack.Pending.size(), 2u);
		stack.pushStep();
		EXPECT_TRUE(stack.Pending.empty());
		EXPECT_EQ(stack.UndoSteps[0].size(), 2u);
	}
	EXPECT_EQ(PaintUndoStack::current(), nullptr);
	recordPaintChange(PaintChangeRecord{});
}

} // namespace
} // namespace KVTEST
