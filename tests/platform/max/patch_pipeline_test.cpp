/*
 * Checks how a node turns a patch object into its evaluated result: bare, with controllers on its
 * points, and under stacked modifiers. The stack tests put a small grid on a node, evaluate it and
 * compare pointers, heights and run counts, which tells a cached result from a fresh one. Their
 * probe is a modifier that raises each vertex by one unit per run and counts its runs in its
 * context. The channel tests work on patch objects without a node, covering shared arrays,
 * validity and conversion to triangles. The save and load tests use the global scene and reset it
 * first and last.
 */
#include "platform/max/control.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/modifier.h"
#include "platform/max/patch_grid.h"
#include "platform/max/patch_object.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace
{

struct Runs : LocalModData
{
	LocalModData *Clone() override { return new Runs(*this); }
	int count = 0;
};

// Lifts every vertex of a patch object and counts its runs in its context's local data.
class LiftModifier : public Modifier
{
public:
	// FOREVER lets one run serve all times, while NEVER leaves nothing to cache and forces a run
	// at each evaluation.
	explicit LiftModifier(Interval validity = FOREVER) : _Validity(validity) {}
	Class_ID ClassID() override { return Class_ID(0x4C1F7, 0x1); }
	Class_ID InputType() override { return Class_ID(PATCHOBJ_CLASS_ID, 0); }
	ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
	Interval LocalValidity(TimeValue) override { return _Validity; }
	void ModifyObject(TimeValue, ModContext &mc, ObjectState *os, INode *) override
	{
		// The context starts without local data, so the first run creates the counter and later
		// runs in the same context add to it.
		if (!mc.localData)
			mc.localData = new Runs;
		++static_cast<Runs *>(mc.localData)->count;
		auto *object = static_cast<PatchObject *>(os->obj);
		seen = object;
		for (int i = 0; i < object->patch.getNumVerts(); ++i)
			object->patch.verts[i].p.z += 1.0f;
	}
	void NotifyInputChanged(Interval, PartID, RefMessage, ModContext *) override { ++inputChanges; }
	RefTargetHandle Clone(RemapDir &remap) override
	{
		auto *copy = new LiftModifier(_Validity);
		remap.AddEntry(this, copy);
		return copy;
	}

	PatchObject *seen = nullptr;
	int inputChanges = 0;

private:
	Interval _Validity;
};

// Reads the counter of the first modifier in the stack. The stack must have run at least once, as
// the local data is null until then.
int runs(IDerivedObject *derived)
{
	return static_cast<Runs *>(derived->GetModContext(0)->localData)->count;
}

// Four patches spanning 10 by 10 around the origin. Vertex 0 lies at (-5, -5, 0) and vertex 4 at
// height 0, so a height of 1 after one lift is the modifier's work alone.
PatchObject *grid()
{
	PatchObject *object = CreateNewPatchObject();
	BuildPatchGrid(object->patch, 10.0f, 10.0f, 2, 2);
	return object;
}

TEST(PatchPipeline, ABareObjectEvaluatesToItself)
{
	INode node;
	PatchObject *object = grid();
	node.SetObjectRef(object);
	EXPECT_EQ(node.EvalWorldState(0).obj, object);
	EXPECT_EQ(node.EvalWorldState(50).obj, object);
}

namespace
{

/// A point that rises with time: (1, 2, t).
class RisingPoint : public Control
{
public:
	SClass_ID SuperClassID() override { return CTRL_POINT3_CLASS_ID; }
	void GetValue(TimeValue t, void *val, Interval &valid, GetSetMethod) override
	{
		*static_cast<Point3 *>(val) = Point3(1.f, 2.f, float(t));
		// The value holds for this instant only. Intersecting with the caller's interval, rather
		// than assigning it, keeps limits that were already set.
		valid &= Interval(t, t);
	}
	void SetValue(TimeValue, void *, int, GetSetMethod) override {}
};

} // namespace

TEST(PatchPipeline, AnimatedPointsFollowTheirControllersWhichAreTheObjectsReferences)
{
	INode node;
	PatchObject *object = grid();
	node.SetObjectRef(object);
	// A 2 by 2 grid: 9 vertices and 12 edges with 2 vectors each, 4 patches with 4 interiors each.
	ASSERT_EQ(object->patch.getNumVerts(), 9);
	ASSERT_EQ(object->patch.getNumVecs(), 40);
	EXPECT_EQ(object->NumRefs(), 1);
	auto *vertex = new RisingPoint, *vector = new RisingPoint;
	object->AssignController(vertex, 4);
	// Vector 0 is an edge's: the interiors of the grid's automatic patches follow the edges.
	ASSERT_GE(object->patch.vecs[0].vert, 0);
	// AssignController counts points from 0, vertices first and then vectors, while the references
	// begin with the master slot. Vector 0 is therefore point 9 here and reference 10 below.
	object->AssignController(vector, 9 + 0);
	// The master slot, a controller or none for each vertex, then for each vector.
	EXPECT_EQ(object->NumRefs(), 1 + 9 + 40);
	EXPECT_EQ(object->GetReference(0), nullptr);
	EXPECT_EQ(object->GetReference(1 + 4), vertex);
	EXPECT_EQ(object->GetReference(1 + 9 + 0), vector);
	EXPECT_EQ(object->vertCont[4], vertex);
	EXPECT_EQ(object->vecCont[0], vector);
	EXPECT_EQ(object->vertCont[3], nullptr);

	// The returned state is not needed: evaluation writes the controllers' values into the
	// object's own patch, which is read directly.
	node.EvalWorldState(7);
	EXPECT_EQ(object->patch.verts[4].p, Point3(1, 2, 7));
	EXPECT_EQ(object->patch.vecs[0].p, Point3(1, 2, 7));
	// An index past the points is no point of the object.
	RisingPoint stray;
	// The 49 points are numbered 0 to 48, so 49 is the first index outside. The controller lives
	// on the stack and must not be kept.
	object->AssignController(&stray, 49);
	EXPECT_EQ(object->NumRefs(), 50);
	object->AssignController(nullptr, 4);
	EXPECT_EQ(object->vertCont[4], nullptr);
}

TEST(PatchPipeline, AnimatedPointsKeepTheirControllersInSavedScenes)
{
	Interface *ip = GetCOREInterface();
	ip->ResetScene();
	PatchObject *object = grid();
	ip->CreateObjectNode(object)->SetName("Animated");
	Control *controller = NewDefaultPoint3Controller();
	object->AssignController(controller, 9 + 2);
	const std::string file = (std::filesystem::temp_directory_path() /
	                          ("kivtest_patch_controllers_" + std::to_string(getpid()) + ".kivscene"))
	                             .string();
	ASSERT_TRUE(saveMaxFile(file.c_str()));
	ip->ResetScene();
	loadMaxFile(file.c_str());
	// Removed before the assertions, since a failing ASSERT leaves the test at once.
	std::filesystem::remove(file);
	INode *node = ip->GetINodeByName("Animated");
	ASSERT_NE(node, nullptr);
	auto *loaded = static_cast<PatchObject *>(node->GetObjectRef());
	ASSERT_EQ(loaded->NumRefs(), 1 + 9 + 40);
	ASSERT_NE(loaded->vecCont[2], nullptr);
	EXPECT_EQ(loaded->vecCont[2]->SuperClassID(), CTRL_POINT3_CLASS_ID);
	EXPECT_EQ(loaded->GetReference(1 + 9 + 2), loaded->vecCont[2]);
	EXPECT_EQ(loaded->vertCont[2], nullptr);
	ip->ResetScene();
}

TEST(PatchPipeline, TheStackChangesACopyAndCachesItUntilSomethingChanges)
{
	INode node;
	PatchObject *base = grid();
	node.SetObjectRef(base);
	auto *lift = new LiftModifier;
	AddModifierToNode(&node, lift);
	// Adding the modifier has put a derived object between node and base, so this must be fetched
	// after AddModifierToNode.
	auto *derived = static_cast<IDerivedObject *>(node.GetObjectRef());

	Object *result = node.EvalWorldState(0).obj;
	ASSERT_NE(result, base);
	EXPECT_EQ(static_cast<PatchObject *>(result)->patch.verts[4].p.z, 1.0f);
	EXPECT_EQ(base->patch.verts[4].p.z, 0.0f) << "the object below keeps its own data";
	EXPECT_EQ(runs(derived), 1);
	// The same result at any time of its validity, without running the modifier again.
	EXPECT_EQ(node.EvalWorldState(0).obj, result);
	EXPECT_EQ(node.EvalWorldState(300).obj, result);
	EXPECT_EQ(runs(derived), 1);

	// A change below reaches the modifier as a change of its input, and the stack runs again.
	base->patch.verts[4].p.z = 5.0f;
	// The write above goes straight into the array, which notifies nobody; this message is what
	// makes the stack drop its cached result.
	base->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
	EXPECT_EQ(lift->inputChanges, 1);
	Object *again = node.EvalWorldState(0).obj;
	// 5 + 1: the new run starts from the base's data, not from the previous result, which would
	// have given 2.
	EXPECT_EQ(static_cast<PatchObject *>(again)->patch.verts[4].p.z, 6.0f);
	EXPECT_EQ(runs(derived), 2);
	// The earlier result is still alive for whoever held it.
	EXPECT_EQ(static_cast<PatchObject *>(result)->patch.verts[4].p.z, 1.0f);
}

TEST(PatchPipeline, AModifierValidNowhereRunsAtEveryEvaluation)
{
	INode node;
	node.SetObjectRef(grid());
	AddModifierToNode(&node, new LiftModifier(NEVER));
	auto *derived = static_cast<IDerivedObject *>(node.GetObjectRef());
	node.EvalWorldState(0);
	node.EvalWorldState(0);
	// Both evaluations are at time 0, so only the empty validity can cause the second run.
	EXPECT_EQ(runs(derived), 2);
}

TEST(PatchPipeline, AModifierAskingForEvaluationIsRunAtOnce)
{
	INode node;
	node.SetObjectRef(grid());
	auto *lift = new LiftModifier;
	AddModifierToNode(&node, lift);
	auto *derived = static_cast<IDerivedObject *>(node.GetObjectRef());
	node.EvalWorldState(0);
	ASSERT_EQ(runs(derived), 1);
	// The message itself triggers the run, although its interval covers only time 40 and the last
	// evaluation was at 0.
	lift->NotifyDependents(Interval(40, 40), PART_ALL, REFMSG_MOD_EVAL);
	EXPECT_EQ(runs(derived), 2) << "nobody evaluated the node, the stack did";
	lift->NotifyDependents(FOREVER, PART_ALL, REFMSG_FLAGDEPENDENTS);
	EXPECT_EQ(runs(derived), 2);
}

TEST(PatchPipeline, ConvertsTheObjectBelowToTheModifiersInputType)
{
	INode node;
	auto *quad = new QuadPatchObject;
	IParamBlock2 *pb = quad->GetParamBlock(0);
	pb->SetValue(pb->GetParamIDByName("widthsegs"), 0, 3);
	node.SetObjectRef(quad);
	auto *lift = new LiftModifier;
	AddModifierToNode(&node, lift);
	Object *result = node.EvalWorldState(0).obj;
	ASSERT_EQ(result->ClassID(), Class_ID(PATCHOBJ_CLASS_ID, 0));
	EXPECT_EQ(static_cast<PatchObject *>(result)->patch.getNumPatches(), 3);
	// The modifier worked on the converted object, and that same object is the result.
	// LiftModifier casts its input unchecked, so it relies on this conversion.
	EXPECT_EQ(lift->seen, result);
}

TEST(PatchPipeline, CollapsingTheStackLeavesTheResultAsTheNodesObject)
{
	INode node;
	node.SetObjectRef(grid());
	AddModifierToNode(&node, new LiftModifier);
	ASSERT_TRUE(collapseStack(&node, 0));
	Object *object = node.GetObjectRef();
	ASSERT_EQ(object->ClassID(), Class_ID(PATCHOBJ_CLASS_ID, 0));
	// The lift is now part of the object's own data, and evaluating returns that object instead of
	// lifting a copy again.
	EXPECT_EQ(static_cast<PatchObject *>(object)->patch.verts[0].p.z, 1.0f);
	EXPECT_EQ(node.EvalWorldState(0).obj, object);
	EXPECT_FALSE(collapseStack(&node, 0)) << "no stack left";
}

TEST(PatchObjectChannels, ShallowCopiesEditedAndFreedInEitherOrderAreClean)
{
	// Both orders of deletion are tried, because whichever object goes first must leave the shared
	// arrays usable for the other.
	for (bool baseFirst : {true, false})
	{
		PatchObject *base = grid();
		auto *copy = static_cast<PatchObject *>(base->MakeShallowCopy(ALL_CHANNELS));
		copy->LockChannels(ALL_CHANNELS);
		EXPECT_EQ(copy->patch.verts, base->patch.verts) << "one array for both";
		// Gives the copy a vertex array of its own before the edit below; writing through the
		// shared one would move the base's vertex too.
		copy->NewAndCopyChannels(GEOM_CHANNEL);
		copy->UnlockChannels(GEOM_CHANNEL);
		copy->patch.verts[0].p = Point3(3.0f, 3.0f, 3.0f);
		EXPECT_EQ(base->patch.verts[0].p, Point3(-5.0f, -5.0f, 0.0f));
		// Freeing the copy's channels frees only what it owns; the shared topology stays with the base.
		copy->FreeChannels(ALL_CHANNELS);
		EXPECT_EQ(copy->patch.getNumVerts(), 0);
		EXPECT_EQ(copy->patch.getNumPatches(), 4);
		EXPECT_EQ(base->patch.getNumPatches(), 4);
		if (baseFirst)
		{
			base->DeleteThis();
			// Writes to the shared patches after the base is gone, which works only if deleting
			// the base left that array alive.
			copy->patch.patches[0].smGroup = 2;
			copy->DeleteThis();
		}
		else
		{
			copy->DeleteThis();
			base->patch.patches[0].smGroup = 2;
			base->DeleteThis();
		}
	}
}

TEST(PatchObjectChannels, ValidityIsKeptPerChannel)
{
	PatchObject *object = grid();
	EXPECT_EQ(object->ChannelValidity(0, MTL_CHAN_NUM), FOREVER);
	object->SetChannelValidity(GEOM_CHAN_NUM, Interval(0, 100));
	// The object's validity is the intersection of its channels' validities. The others stand at
	// FOREVER, so geometry's 0 to 100 is what remains.
	EXPECT_EQ(object->ObjectValidity(50), Interval(0, 100));
	object->InvalidateChannels(MTL_CHANNEL | TOPO_CHANNEL);
	EXPECT_EQ(object->ChannelValidity(0, MTL_CHAN_NUM), NEVER);
	EXPECT_EQ(object->ChannelValidity(0, TOPO_CHAN_NUM), NEVER);
	EXPECT_EQ(object->ChannelValidity(0, SELECT_CHAN_NUM), FOREVER);
	object->InvalidateChannels(DISP_ATTRIB_CHANNEL);
	EXPECT_TRUE(object->ObjectValidity(0).Empty());
	// A shallow copy takes over the validity of the channels it shares.
	auto *copy = static_cast<PatchObject *>(object->MakeShallowCopy(GEOM_CHANNEL | MTL_CHANNEL));
	EXPECT_EQ(copy->ChannelValidity(0, GEOM_CHAN_NUM), Interval(0, 100));
	EXPECT_EQ(copy->ChannelValidity(0, MTL_CHAN_NUM), NEVER);
	// Topology was not among the shared channels, so the copy has FOREVER here although the
	// source's topology is at NEVER.
	EXPECT_EQ(copy->ChannelValidity(0, TOPO_CHAN_NUM), FOREVER);
	copy->DeleteThis();
	object->DeleteThis();
}

TEST(PatchObjectChannels, ConvertsToATriangleMeshOfItsPatches)
{
	PatchObject *object = grid();
	object->SetMeshSteps(1);
	EXPECT_TRUE(object->CanConvertToType(triObjectClassID));
	// Asking for the type it already has returns the object itself, with no second object to
	// delete; the triangle object below is separate and gets its own DeleteThis.
	EXPECT_EQ(object->ConvertToType(0, Class_ID(PATCHOBJ_CLASS_ID, 0)), object);
	Object *tri = object->ConvertToType(0, triObjectClassID);
	ASSERT_NE(tri, object);
	// One step splits each patch into 2 by 2 quads, which is 8 triangles, so 4 patches give 32.
	EXPECT_EQ(static_cast<TriObject *>(tri)->GetMesh().getNumFaces(), 4 * 8);
	tri->DeleteThis();
	object->DeleteThis();
}

TEST(PatchPipeline, APatchGridSurvivesSavingAndLoadingTheScene)
{
	Interface *ip = GetCOREInterface();
	ip->ResetScene();
	PatchObject *object = grid();
	object->patch.verts[4].p = Point3(0.0f, 0.0f, 3.0f);
	object->patch.patchSel.Set(2);
	object->patch.setPatchMtlIndex(3, 5);
	INode *node = ip->CreateObjectNode(object);
	node->SetName("Terrain");
	// A copy by value, so that the comparison does not need the original object after the scene is
	// reset.
	const PatchMesh saved = object->patch;
	ASSERT_EQ(ip->SaveToFile("patch_grid.max"), 1);
	ip->ResetScene();
	ASSERT_EQ(ip->LoadFromFile("patch_grid.max"), 1);
	INode *loaded = ip->GetINodeByName("Terrain");
	ASSERT_NE(loaded, nullptr);
	Object *back = loaded->EvalWorldState(0).obj;
	ASSERT_EQ(back->ClassID(), Class_ID(PATCHOBJ_CLASS_ID, 0));
	PatchMesh &mesh = static_cast<PatchObject *>(back)->patch;
	ASSERT_EQ(mesh.getNumPatches(), saved.getNumPatches());
	ASSERT_EQ(mesh.getNumEdges(), saved.getNumEdges());
	ASSERT_EQ(mesh.getNumVecs(), saved.getNumVecs());
	for (int p = 0; p < mesh.getNumPatches(); ++p)
	{
		for (int k = 0; k < 4; ++k)
		{
			EXPECT_EQ(mesh.patches[p].v[k], saved.patches[p].v[k]);
			EXPECT_EQ(mesh.patches[p].edge[k], saved.patches[p].edge[k]);
		}
		// With unequal parameters, a patch whose two directions were swapped lands on a different
		// point. The const_cast is there because interp takes a non-const mesh.
		EXPECT_EQ(mesh.patches[p].interp(&mesh, 0.3f, 0.6f),
		          saved.patches[p].interp(const_cast<PatchMesh *>(&saved), 0.3f, 0.6f));
	}
	EXPECT_EQ(mesh.patchSel, saved.patchSel);
	EXPECT_EQ(mesh.getPatchMtlIndex(3), 5);
	ip->ResetScene();
}

} // namespace
