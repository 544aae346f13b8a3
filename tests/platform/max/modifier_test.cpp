/*
 * Runs modifier stacks on nodes and checks what evaluation yields: the order of application, the
 * untouched base object, conversion to a triangle mesh and the data kept per application. A small
 * modifier that scales and shifts points makes each step visible in a vertex position. Ownership
 * runs through the tests: a node takes its object and modifiers with it, while a converted copy
 * belongs to the caller. The last tests cover modifier contexts and how their local data is saved
 * and loaded.
 */
#include "platform/max/chunk_io.h"
#include "platform/max/class_desc.h"
#include "platform/max/inode.h"
#include "platform/max/mesh.h"
#include "platform/max/modifier.h"
#include "platform/max/primitives.h"

#include <gtest/gtest.h>

namespace
{

// Moves every point by a fixed offset, or scales it: two modifiers whose order
// shows in the result.
class PointModifier : public Modifier
{
public:
	PointModifier(Point3 offset, float scale) : _Offset(offset), _Scale(scale) {}

	Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
	void ModifyObject(TimeValue, ModContext &, ObjectState *os, INode *node) override
	{
		lastNode = node;
		// The scale comes before the offset, so a point p becomes p * scale + offset.
		for (int i = 0; i < os->obj->NumPoints(); ++i)
			os->obj->SetPoint(i, os->obj->GetPoint(i) * _Scale + _Offset);
		// Needed after SetPoint so that the object can drop what it derived from the old points.
		os->obj->PointsWereChanged();
	}
	RefTargetHandle Clone(RemapDir &remap) override
	{
		auto *copy = new PointModifier(_Offset, _Scale);
		// Records the pair so that references to the original can be redirected to the copy.
		remap.AddEntry(this, copy);
		return copy;
	}

	INode *lastNode = nullptr;

private:
	Point3 _Offset;
	float _Scale;
};

// The caller must pass the result to a node or delete it.
TriObject *triangle()
{
	TriObject *tri = CreateNewTriObject();
	Mesh &mesh = tri->GetMesh();
	mesh.setNumVerts(3);
	mesh.setVert(0, 0.0f, 0.0f, 0.0f);
	mesh.setVert(1, 1.0f, 0.0f, 0.0f);
	mesh.setVert(2, 0.0f, 1.0f, 0.0f);
	mesh.setNumFaces(1);
	mesh.faces[0].setVerts(0, 1, 2);
	return tri;
}

// Evaluates at time 0 and reads one vertex. The mesh belongs to the evaluation, so nothing is
// deleted here, and the copy flag must stay false.
Point3 evaluatedVertex(INode &node, int i)
{
	ObjectState os = node.EvalWorldState(0);
	EXPECT_NE(os.obj, nullptr);
	bool copy = false;
	TriObject *tri = GetTriObjectFromObject(os.obj, 0, copy);
	EXPECT_FALSE(copy) << "the stack's result is a triangle mesh already";
	return tri->GetMesh().getVert(i);
}

} // namespace

TEST(ModifierStack, AModifierChangesTheEvaluatedMeshAndASwitchedOffOneDoesNot)
{
	INode node;
	// The raw pointer stays usable while the node holds the object, so the base can be checked
	// after evaluation.
	TriObject *base = triangle();
	node.SetObjectRef(base);
	auto *mod = new PointModifier(Point3(0.0f, 0.0f, 5.0f), 1.0f);
	AddModifierToNode(&node, mod);

	EXPECT_EQ(evaluatedVertex(node, 1), Point3(1.0f, 0.0f, 5.0f));
	EXPECT_EQ(mod->lastNode, &node);
	EXPECT_EQ(base->GetMesh().getVert(1), Point3(1.0f, 0.0f, 0.0f)) << "the base object is never modified";

	// Toggling must take effect on the next evaluation, so a result kept from the earlier state
	// would fail here.
	mod->DisableMod();
	EXPECT_EQ(evaluatedVertex(node, 1), Point3(1.0f, 0.0f, 0.0f));
	mod->EnableMod();
	EXPECT_EQ(evaluatedVertex(node, 1), Point3(1.0f, 0.0f, 5.0f));
}

TEST(ModifierStack, ModifiersApplyFromTheBottomOfTheStackUp)
{
	INode node;
	node.SetObjectRef(triangle());
	IDerivedObject *derived = GetOrCreateDerivedObject(&node);
	auto *move = new PointModifier(Point3(1.0f, 0.0f, 0.0f), 1.0f);
	auto *scale = new PointModifier(Point3(), 10.0f);
	derived->AddModifier(move);
	derived->AddModifier(scale); // on top: applied last
	ASSERT_EQ(derived->NumModifiers(), 2);
	// Index 0 is the top of the stack, so the modifier added last comes first.
	EXPECT_EQ(derived->GetModifier(0), scale);
	// (1 + 1) * 10, not 1 * 10 + 1.
	EXPECT_EQ(evaluatedVertex(node, 1), Point3(20.0f, 0.0f, 0.0f));

	// With the scale gone only the move is left: 1 + 1 = 2.
	derived->DeleteModifier(0);
	EXPECT_EQ(evaluatedVertex(node, 1), Point3(2.0f, 0.0f, 0.0f));
}

TEST(ModifierStack, AnObjectHeldFromOneEvaluationOutlivesTheNext)
{
	INode node;
	node.SetObjectRef(triangle());
	AddModifierToNode(&node, new PointModifier(Point3(0.0f, 0.0f, 1.0f), 1.0f));
	// The later evaluations, one at the same time and one at another, must not free or overwrite
	// this object.
	Object *first = node.EvalWorldState(0).obj;
	node.EvalWorldState(0);
	node.EvalWorldState(100);
	EXPECT_EQ(first->NumPoints(), 3);
	// Vertex 2 starts at (0, 1, 0) and is raised by 1.
	EXPECT_EQ(first->GetPoint(2), Point3(0.0f, 1.0f, 1.0f));
}

TEST(ModifierStack, AParametricObjectIsConvertedBeforeItIsDeformed)
{
	INode node;
	auto *box = new BoxObject;
	node.SetObjectRef(box);
	AddModifierToNode(&node, new PointModifier(Point3(0.0f, 0.0f, 3.0f), 1.0f));
	ObjectState os = node.EvalWorldState(0);
	ASSERT_EQ(os.obj->ClassID(), triObjectClassID);
	const Box3 bounds = static_cast<TriObject *>(os.obj)->GetMesh().getBoundingBox();
	// The default box reaches from z = 0 to 25, and the offset of 3 moves both ends.
	EXPECT_FLOAT_EQ(bounds.pmin.z, 3.0f);
	EXPECT_FLOAT_EQ(bounds.pmax.z, 28.0f);
}

TEST(Conversion, AnObjectOfTheClassConvertsAsItselfAndAnyOtherAsACopy)
{
	TriObject *tri = triangle();
	EXPECT_EQ(tri->ConvertToType(0, triObjectClassID), tri);
	// No node ever took this triangle, so the test deletes it.
	tri->DeleteThis();

	BoxObject box;
	ASSERT_TRUE(box.CanConvertToType(triObjectClassID));
	bool copy = false;
	TriObject *mesh = GetTriObjectFromObject(&box, 0, copy);
	ASSERT_NE(mesh, nullptr);
	// True means that the mesh was made for this call and that the caller has to delete it.
	EXPECT_TRUE(copy);
	EXPECT_EQ(mesh->GetMesh().getNumFaces(), 12);
	mesh->DeleteThis();
	// For a class it cannot become, the object reports false and the conversion yields null
	// instead of failing harder.
	EXPECT_FALSE(box.CanConvertToType(Class_ID(0x4444, 0)));
	EXPECT_EQ(box.ConvertToType(0, Class_ID(0x4444, 0)), nullptr);
}

TEST(Conversion, ADerivedObjectConvertsToACopyThatTheCallerDeletes)
{
	INode node;
	node.SetObjectRef(triangle());
	AddModifierToNode(&node, new PointModifier(Point3(0.0f, 2.0f, 0.0f), 1.0f));
	Object *derived = node.GetObjectRef();
	Object *converted = derived->ConvertToType(0, triObjectClassID);
	ASSERT_NE(converted, nullptr);
	EXPECT_NE(converted, derived);
	// The copy must also differ from the node's own evaluated object, otherwise the deletion below
	// would pull that object away from the node.
	EXPECT_NE(converted, node.EvalWorldState(0).obj);
	EXPECT_EQ(converted->GetPoint(0), Point3(0.0f, 2.0f, 0.0f));
	converted->DeleteThis();
}

TEST(ModifierStack, AModifierThatChangesNothingLeavesTheBaseObjectToItsOwner)
{
	auto *base = new BoxObject;
	{
		// The inner scope destroys the node while the test is still running, and the stack and box
		// go with it.
		INode node;
		node.SetObjectRef(base);
		AddModifierToNode(&node,
		                  static_cast<Modifier *>(ClassDirectory::instance().FindClassByName("KivLight")->Create()));
		EXPECT_EQ(node.EvalWorldState(0).obj, base) << "nothing to copy for a modifier that changes no channel";
		EXPECT_EQ(node.EvalWorldState(5).obj, base);
	}
	// The node took the stack and the box with it, each once; the sanitizer build sees a second deletion.
}

namespace
{

// Local data holding one number, enough to tell whether a context's data survived.
struct Counter : LocalModData
{
	explicit Counter(int v) : value(v) {}
	LocalModData *Clone() override { return new Counter(value); }
	int value;
};

// Keeps one number per application in its context's local data.
class CountingModifier : public PointModifier
{
public:
	// A zero offset and a scale of 1 leave the points where they were.
	CountingModifier() : PointModifier(Point3(), 1.0f) {}
	IOResult SaveLocalData(ISave *save, LocalModData *data) override
	{
		// LoadLocalData opens one chunk and reads one int, so both methods must change together.
		save->BeginChunk(0x1000);
		writeValue(save, static_cast<Counter *>(data)->value);
		save->EndChunk();
		return IO_OK;
	}
	IOResult LoadLocalData(ILoad *load, LocalModData **data) override
	{
		int value = 0;
		if (load->OpenChunk() != IO_OK || !readValue(load, value))
			return IO_ERROR;
		// Leaves the loader where it was before the call, outside this chunk, so that the stack
		// can go on reading.
		load->CloseChunk();
		*data = new Counter(value);
		return IO_OK;
	}
};

struct CollectContexts : ModContextEnumProc
{
	BOOL proc(ModContext *mc) override
	{
		contexts.push_back(mc);
		// TRUE asks for the next context; the test needs both.
		return TRUE;
	}
	std::vector<ModContext *> contexts;
};

} // namespace

TEST(ModifierStack, AModifierSharedByTwoNodesHasOneContextOnEach)
{
	INode a, b;
	a.SetObjectRef(triangle());
	b.SetObjectRef(triangle());
	auto *shared = new CountingModifier;
	AddModifierToNode(&a, shared);
	AddModifierToNode(&b, shared);
	CollectContexts collect;
	shared->EnumModContexts(&collect);
	ASSERT_EQ(collect.contexts.size(), 2u);
	// Contexts come in the order in which the modifier was added to the nodes.
	EXPECT_EQ(collect.contexts[0], static_cast<IDerivedObject *>(a.GetObjectRef())->GetModContext(0));
	EXPECT_EQ(collect.contexts[1], static_cast<IDerivedObject *>(b.GetObjectRef())->GetModContext(0));
}

TEST(ModifierStack, LocalDataIsSavedWithTheStackAndReadByTheModifier)
{
	IDerivedObject stack;
	auto *mod = new CountingModifier;
	auto *mc = new ModContext;
	mc->localData = new Counter(42);
	// Passes a ready context, so the stack starts out with local data that can be saved.
	stack.AddModifier(mod, mc);
	ISave save;
	stack.Save(&save);

	IDerivedObject back;
	ILoad load(save.bytes().data(), save.bytes().size());
	ASSERT_EQ(back.Load(&load), IO_OK);
	// The fresh stack has no modifier while loading, and only the modifier can turn the stored
	// bytes into a Counter. The data can therefore be expected only after reference 1 is set.
	back.ReplaceReference(1, new CountingModifier);
	auto *data = static_cast<Counter *>(back.GetModContext(0)->localData);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(data->value, 42);
}
