/*
 * Checks what the host interface does for a modifier being edited and for command modes.
 * CountingModifier and LoggingMode note the calls they get in a counter and in strings, which the
 * tests compare with the expected order. The interface is one object shared by the tests, so
 * HostPanels ends any edit, restores the standard mode and empties the scene after each of them.
 */
#include "platform/max/command_mode.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/mesh.h"
#include "platform/max/modifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

/// Counts its evaluations and its edits; valid for ever, so that a cached result is reused.
class CountingModifier : public Modifier
{
public:
	Class_ID ClassID() override { return Class_ID(0x7001, 0x7002); }
	void ModifyObject(TimeValue, ModContext &, ObjectState *, INode *) override { ++evaluations; }
	void BeginEditParams(IObjParam *, ULONG, Animatable *) override { log += "begin "; }
	void EndEditParams(IObjParam *, ULONG, Animatable *) override { log += "end "; }

	int evaluations = 0;
	std::string log;
};

class LoggingMode : public CommandMode
{
public:
	LoggingMode(int id, std::string &log) : _Id(id), _Log(log) {}
	int Class() override { return MODIFY_COMMAND; }
	int ID() override { return _Id; }
	MouseCallBack *MouseProc(int *) override { return nullptr; }
	ChangeForegroundCallback *ChangeFGProc() override { return nullptr; }
	BOOL ChangeFG(CommandMode *) override { return TRUE; }
	void EnterMode() override { _Log += "enter" + std::to_string(_Id) + " "; }
	void ExitMode() override { _Log += "exit" + std::to_string(_Id) + " "; }

private:
	int _Id;
	// Belongs to the test and must outlive the mode. Two modes write to the same string, so the
	// order of calls between them shows as well.
	std::string &_Log;
};

// The smallest mesh with a face. The counts come first, because faces[0] exists only once
// setNumFaces() has made room for it.
TriObject *triangle()
{
	TriObject *tri = CreateNewTriObject();
	Mesh &mesh = tri->GetMesh();
	mesh.setNumVerts(3);
	mesh.setNumFaces(1);
	mesh.faces[0].setVerts(0, 1, 2);
	return tri;
}

class HostPanels : public testing::Test
{
protected:
	void SetUp() override { ip->ResetScene(); }
	void TearDown() override
	{
		// A failed ASSERT can leave an edit open. It is ended before the scene is reset, so that
		// EndEditParams() still reaches a modifier that exists.
		ip->editModifier(nullptr);
		ip->SetStdCommandMode(CID_OBJMOVE);
		ip->ResetScene();
	}
	Interface *ip = GetCOREInterface();
};

} // namespace

TEST_F(HostPanels, TheEditedModifierListsEachContextOfTheSelectionOnce)
{
	auto *mod = new CountingModifier;
	INode *first = ip->CreateObjectNode(triangle());
	AddModifierToNode(first, mod);
	// An instance shares the first node's stack, and so its context.
	INode *instance = ip->CreateObjectNode(triangle());
	// Drops the node's own triangle for the derived object that AddModifierToNode() put on the
	// first node.
	instance->SetObjectRef(first->GetObjectRef());
	INode *other = ip->CreateObjectNode(triangle());
	AddModifierToNode(other, mod);
	INode *plain = ip->CreateObjectNode(triangle());

	ModContextList contexts;
	INodeTab nodes;
	// Without a second argument SelectNode() replaces the selection; with 0 it adds to it. The
	// instance is selected before the first node, which decides the node reported for their shared
	// context.
	ip->SelectNode(instance);
	ip->SelectNode(first, 0);
	ip->SelectNode(other, 0);
	ip->SelectNode(plain, 0);
	ip->GetModContexts(contexts, nodes);
	EXPECT_EQ(contexts.Count(), 0) << "no modifier is being edited";

	ip->editModifier(mod);
	EXPECT_EQ(mod->log, "begin ");
	ip->GetModContexts(contexts, nodes);
	// The cast holds because adding a modifier wraps the node's object in a derived object. The
	// modifier is the only one on that stack, hence index 0.
	auto *shared = static_cast<IDerivedObject *>(first->GetObjectRef());
	auto *own = static_cast<IDerivedObject *>(other->GetObjectRef());
	// Four selected nodes give two entries: two share a context, one has its own, and the plain
	// one has none. Entry i of both tables belongs together.
	ASSERT_EQ(contexts.Count(), 2);
	ASSERT_EQ(nodes.Count(), 2);
	EXPECT_EQ(contexts[0], shared->GetModContext(0));
	EXPECT_EQ(nodes[0], instance) << "the first selected node that reaches the context";
	EXPECT_EQ(contexts[1], own->GetModContext(0));
	EXPECT_EQ(nodes[1], other);

	ip->editModifier(nullptr);
	EXPECT_EQ(mod->log, "begin end ");
	EXPECT_EQ(ip->editedModifier(), nullptr);
}

TEST_F(HostPanels, EditingAModifierEvaluatesTheSelectedStacksThatHoldIt)
{
	auto *mod = new CountingModifier;
	INode *first = ip->CreateObjectNode(triangle());
	AddModifierToNode(first, mod);
	INode *second = ip->CreateObjectNode(triangle());
	AddModifierToNode(second, mod);
	INode *unselected = ip->CreateObjectNode(triangle());
	AddModifierToNode(unselected, mod);
	INode *without = ip->CreateObjectNode(triangle());
	ip->SelectNode(first);
	ip->SelectNode(second, 0);
	ip->SelectNode(without, 0);

	ip->editModifier(mod);
	EXPECT_EQ(mod->evaluations, 2) << "the two selected stacks that hold it";
	EXPECT_EQ(mod->log, "begin ");
	// Selected stacks were evaluated when the edit began, but this one still has no cached result,
	// so the count goes from 2 to 3.
	unselected->EvalWorldState(0);
	EXPECT_EQ(mod->evaluations, 3) << "the unselected stack was not evaluated before";
	ip->editModifier(nullptr);
	EXPECT_EQ(mod->evaluations, 3) << "ending the edit evaluates nothing";
}

TEST_F(HostPanels, AModifierThatAsksToBeEvaluatedIsEvaluatedAtOnceEvenWhenCached)
{
	auto *mod = new CountingModifier;
	INode *node = ip->CreateObjectNode(triangle());
	AddModifierToNode(node, mod);
	node->EvalWorldState(0);
	node->EvalWorldState(0);
	EXPECT_EQ(mod->evaluations, 1) << "the result is cached while it holds";

	// The count rises without a call to EvalWorldState(): the message itself makes the stack
	// evaluate, past a cache that is still valid.
	mod->NotifyDependents(Interval(0, 0), PART_ALL, REFMSG_MOD_EVAL);
	EXPECT_EQ(mod->evaluations, 2);
	mod->NotifyDependents(Interval(0, 0), PART_ALL, REFMSG_CHANGE);
	EXPECT_EQ(mod->evaluations, 2) << "another change waits for the next evaluation";
}

TEST_F(HostPanels, CommandModesStackOverTheStandardMode)
{
	std::string log;
	// The log writes ids in decimal, so 0x100D1 appears there as 65745.
	LoggingMode paint(0x100D1, log), other(42, log);
	EXPECT_EQ(ip->GetCommandMode()->ID(), CID_OBJMOVE);

	ip->PushCommandMode(&paint);
	ip->PushCommandMode(&other);
	EXPECT_EQ(ip->GetCommandMode(), &other);
	ip->DeleteMode(&paint);
	EXPECT_EQ(log, "enter65745 enter42 ") << "a mode under the top is taken out without exiting";
	// Replaces the top mode instead of stacking on it: 42 exits first, then the new mode enters.
	ip->SetCommandMode(&paint);
	EXPECT_EQ(ip->GetCommandMode(), &paint);
	// The two modes are locals and are gone before TearDown() sets a mode again, so a standard
	// mode has to be current when the body ends.
	ip->SetStdCommandMode(CID_OBJSELECT);
	EXPECT_EQ(log, "enter65745 enter42 exit42 enter65745 exit65745 ");
	EXPECT_EQ(ip->GetCommandMode()->ID(), CID_OBJSELECT);
	// Taking out a mode that is no longer on the stack must change nothing.
	ip->DeleteMode(&paint);
	EXPECT_EQ(ip->GetCommandMode()->ID(), CID_OBJSELECT);
}
