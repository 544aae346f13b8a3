/*
 * Checks the scene graph and its file format: transforms, parenting, lookup, selection,
 * application data, references, user properties, and saving, loading and merging. The tests share
 * one global interface, so the fixture empties the scene before and after each of them and offers
 * helpers that build nodes and text chunks. The file tests follow one path: build nodes, save to a
 * temporary file, sometimes alter its bytes, load or merge it, then find the nodes again by name.
 * Failures are checked through both routes, the return value with the last error text and the
 * thrown MaxFileError.
 */
#include "platform/max/control.h"
#include "platform/max/host_class_desc.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/ioapi.h"
#include "platform/max/mtl.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace
{

// Compares each axis on its own, so a failure shows which component is off; eps is an absolute
// tolerance.
void expectNear(const Point3 &a, const Point3 &b, float eps = 1e-5f)
{
	EXPECT_NEAR(a.x, b.x, eps);
	EXPECT_NEAR(a.y, b.y, eps);
	EXPECT_NEAR(a.z, b.z, eps);
}

// A material whose older files kept its map in reference 0, where a newer one keeps something else.
class CMovedRefMtl : public Mtl
{
public:
	// References are released here because _Refs and the overrides that reach it no longer exist
	// once the base destructor runs.
	~CMovedRefMtl() override { DeleteAllRefsFromMe(); }
	Class_ID ClassID() override { return Class_ID(0x7E5701, 0x1); }
	int NumRefs() override { return 2; }
	RefTargetHandle GetReference(int i) override { return i == 0 || i == 1 ? _Refs[i] : nullptr; }
	// For an object marked older, the map saved at index 0 is placed at index 1. The answer
	// depends on _Older, which Load sets, so a loader has to run Load before it asks for the
	// index.
	int RemapRefOnLoad(int iref) override { return _Older ? iref + 1 : iref; }
	IOResult Save(ISave *save) override
	{
		if (_Older)
		{
			// An empty chunk is enough: its mere presence marks the object as older, and an object
			// without the mark writes nothing.
			save->BeginChunk(1);
			save->EndChunk();
		}
		return IO_OK;
	}
	IOResult Load(ILoad *load) override
	{
		while (load->OpenChunk() == IO_OK)
		{
			// The flag is only ever raised, so chunks with other ids after the mark do not clear
			// it. Each opened chunk is closed before the next is opened.
			_Older = _Older || load->CurChunkID() == 1;
			load->CloseChunk();
		}
		return IO_OK;
	}

	bool _Older = false;

protected:
	void SetReference(int i, RefTargetHandle target) override
	{
		if (i == 0 || i == 1)
			_Refs[i] = target;
	}

private:
	RefTargetHandle _Refs[2] = {};
};

// The superclass and class id given here have to agree with what the class itself reports, since
// ClassID() above returns the same pair.
HostClassDesc movedRefDesc("MovedRef", "MovedRef", MATERIAL_CLASS_ID, Class_ID(0x7E5701, 0x1),
                           []() -> void * { return new CMovedRefMtl; });

// The reset in TearDown also runs after a fatal assertion, so a failed test does not pass its
// nodes on to the next one.
class Scene : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ip = GetCOREInterface();
		ip->ResetScene();
	}
	void TearDown() override { ip->ResetScene(); }

	/// A node under parent (the root when null) with a PRS controller at the given local position.
	INode *node(const char *name, INode *parent = nullptr, Point3 position = Point3())
	{
		INode *n = new INode;
		n->SetName(name);
		// The controller has to be in place before the position is set through it below. Attaching
		// with FALSE does not preserve the world transform, so the position given is relative to
		// the parent.
		n->SetTMController(NewDefaultMatrix3Controller());
		(parent ? parent : ip->GetRootNode())->AttachChild(n, FALSE);
		n->GetTMController()->GetPositionController()->SetValue(0, &position);
		return n;
	}

	// Stores the text with its terminator, so "first" takes 6 bytes. The buffer comes from malloc
	// and is not freed here: it is handed over with the chunk, so callers keep no pointer to it.
	static void setAppText(Animatable *a, DWORD id, const char *text)
	{
		const size_t length = std::strlen(text) + 1;
		void *data = std::malloc(length);
		std::memcpy(data, text, length);
		a->AddAppDataChunk(Class_ID(0x04D64858, 0x16D1751D), UTILITY_CLASS_ID, id, DWORD(length), data);
	}

	static std::string appText(Animatable *a, DWORD id)
	{
		AppDataChunk *chunk = a->GetAppDataChunk(Class_ID(0x04D64858, 0x16D1751D), UTILITY_CLASS_ID, id);
		return chunk ? std::string(static_cast<const char *>(chunk->data), chunk->length - 1) : "<none>";
	}

	std::string path(const char *name) const
	{
		// Per process: several test programs may run at once.
		return (std::filesystem::temp_directory_path() / ("kivtest_scene_" + std::to_string(getpid()) + "_" + name))
		    .string();
	}

	Interface *ip = nullptr;
};

} // namespace

TEST_F(Scene, TransformsComposeThroughTheHierarchyAtAnyTime)
{
	INode *parent = node("parent", nullptr, Point3(10.0f, 0.0f, 0.0f));
	Quat quarter(RotateZMatrix(HALFPI));
	parent->GetTMController()->GetRotationController()->SetValue(0, &quarter);
	INode *child = node("child", parent, Point3(1.0f, 0.0f, 0.0f));

	// The child's origin: (1, 0, 0) turned onto the Y axis, then moved by the parent.
	expectNear(Point3(0.0f, 0.0f, 0.0f) * child->GetNodeTM(0), Point3(10.0f, 1.0f, 0.0f));
	expectNear(child->GetParentTM(0).GetTrans(), Point3(10.0f, 0.0f, 0.0f));

	// The object offset applies in the node's frame, before the node transform.
	child->SetObjOffsetPos(Point3(0.0f, 0.0f, 2.0f));
	child->SetObjOffsetScale(ScaleValue(Point3(3.0f, 1.0f, 1.0f)));
	// The point is stretched to (3, 0, 0) and raised to (3, 0, 2), the child's position makes it
	// (4, 0, 2), the parent's quarter turn (0, 4, 2), and its move (10, 4, 2). With no world space
	// modifier on the node, the two calls below give the same.
	expectNear(Point3(1.0f, 0.0f, 0.0f) * child->GetObjectTM(0), Point3(10.0f, 4.0f, 2.0f));
	expectNear(Point3(1.0f, 0.0f, 0.0f) * child->GetObjTMAfterWSM(0), Point3(10.0f, 4.0f, 2.0f));
	expectNear(Point3(1.0f, 0.0f, 0.0f) * child->GetObjTMBeforeWSM(0), Point3(10.0f, 4.0f, 2.0f));

	// Keys move the child over time; its validity narrows to the instant.
	Control *position = child->GetTMController()->GetPositionController();
	IKeyControl *keys = GetKeyControlInterface(position);
	IBezPoint3Key k0, k1;
	k0.val = Point3(0.0f, 0.0f, 0.0f);
	k1.time = 4800;
	k1.val = Point3(2.0f, 0.0f, 0.0f);
	for (IBezPoint3Key *k : {&k0, &k1})
	{
		// Linear tangents on both sides of both keys make the value proportional to time between
		// them.
		SetInTanType(k->flags, BEZKEY_LINEAR);
		SetOutTanType(k->flags, BEZKEY_LINEAR);
		keys->AppendKey(k);
	}
	keys->SortKeys();
	Interval valid = FOREVER;
	// Time 2400 is half of 4800, so the local position is (1, 0, 0), which the parent turns to (0,
	// 1, 0) and moves to (10, 1, 0). The interval starts as FOREVER because evaluation narrows
	// what it is given.
	expectNear(child->GetNodeTM(2400, &valid).GetTrans(), Point3(10.0f, 1.0f, 0.0f));
	EXPECT_EQ(valid, Interval(2400, 2400));
	expectNear(child->GetNodeTM(4800).GetTrans(), Point3(10.0f, 2.0f, 0.0f));
}

TEST_F(Scene, ReparentingKeepsTheWorldTransformWhenAsked)
{
	INode *a = node("a", nullptr, Point3(5.0f, 0.0f, 0.0f));
	INode *b = node("b", nullptr, Point3(0.0f, 3.0f, 0.0f));
	// Keeping the world position (0, 3, 0) under a parent at (5, 0, 0) makes the local position
	// (-5, 3, 0). The detach below does not preserve the world transform, so that local value then
	// becomes the world position under the root.
	a->AttachChild(b, TRUE);
	EXPECT_EQ(b->GetParentNode(), a);
	expectNear(b->GetNodeTM(0).GetTrans(), Point3(0.0f, 3.0f, 0.0f));
	b->Detach(0, FALSE);
	EXPECT_EQ(b->GetParentNode(), ip->GetRootNode());
	expectNear(b->GetNodeTM(0).GetTrans(), Point3(-5.0f, 3.0f, 0.0f));
	// A node never goes under its own child.
	b->AttachChild(a, TRUE);
	// Here a is already under b, so this request would close a loop. It is ignored, and b stays
	// under the root.
	a->AttachChild(b, TRUE);
	EXPECT_EQ(b->GetParentNode(), ip->GetRootNode());

	const Matrix3 wanted = RotateXMatrix(0.5f) * TransMatrix(Point3(1.0f, 2.0f, 3.0f));
	INode *c = node("c", a);
	// SetNodeTM takes a world transform, so the node has to work out its local one from the parent
	// at (5, 0, 0).
	c->SetNodeTM(0, wanted);
	EXPECT_TRUE(c->GetNodeTM(0).Equals(wanted, 1e-5f));
	// The parent goes from (5, 0, 0) to (0, 0, 9), a shift of (-5, 0, 9), and the child follows by
	// the same amount because its local transform is untouched.
	a->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 9.0f)));
	expectNear(c->GetNodeTM(0).GetTrans(), Point3(1.0f, 2.0f, 3.0f) + Point3(-5.0f, 0.0f, 9.0f));
}

TEST_F(Scene, NodesAreFoundByNameSelectedAndDeleted)
{
	INode *a = node("Bone01");
	INode *b = node("Bone02", a);
	INode *c = node("Tip", b);
	EXPECT_EQ(ip->GetINodeByName("Bone02"), b);
	// The node is called "Tip": lookup ignores case.
	EXPECT_EQ(ip->GetINodeByName("tip"), c);
	EXPECT_EQ(ip->GetINodeByName("nothing"), nullptr);

	ip->SelectNode(b);
	// The zero keeps the current selection, so c joins b instead of replacing it.
	ip->SelectNode(c, 0);
	ASSERT_EQ(ip->GetSelNodeCount(), 2);
	EXPECT_EQ(ip->GetSelNode(0), b);
	EXPECT_TRUE(c->Selected());

	// Deleting a node hands its children to its parent and drops it from the selection.
	ip->DeleteNode(b);
	EXPECT_EQ(c->GetParentNode(), a);
	ASSERT_EQ(ip->GetSelNodeCount(), 1);
	EXPECT_EQ(ip->GetSelNode(0), c);
	EXPECT_EQ(ip->GetINodeByName("Bone02"), nullptr);
}

TEST_F(Scene, AppDataIsOneChunkPerIdentity)
{
	INode *n = node("n");
	EXPECT_EQ(n->GetAppDataChunk(Class_ID(0x04D64858, 0x16D1751D), UTILITY_CLASS_ID, 7), nullptr);
	setAppText(n, 7, "first");
	setAppText(n, 8, "other");
	// The same class, superclass and id as the first chunk, so it replaces "first" instead of
	// adding a third; the count below stays at 2.
	setAppText(n, 7, "second");
	EXPECT_EQ(appText(n, 7), "second");
	EXPECT_EQ(appText(n, 8), "other");
	EXPECT_EQ(n->NumAppDataChunks(), 2);
	// The superclass is part of the identity.
	EXPECT_EQ(n->GetAppDataChunk(Class_ID(0x04D64858, 0x16D1751D), GEOMOBJECT_CLASS_ID, 7), nullptr);
	EXPECT_TRUE(n->RemoveAppDataChunk(Class_ID(0x04D64858, 0x16D1751D), UTILITY_CLASS_ID, 7));
	EXPECT_FALSE(n->RemoveAppDataChunk(Class_ID(0x04D64858, 0x16D1751D), UTILITY_CLASS_ID, 7));
	EXPECT_EQ(appText(n, 7), "<none>");
}

TEST_F(Scene, ATargetWithoutReferencesDeletesItselfButANodeDoesNot)
{
	INode *n = node("n");
	Control *prs = n->GetTMController();
	Control *rotation = prs->GetRotationController();
	ASSERT_EQ(rotation->NumberOfReferences(), 1);
	EXPECT_EQ(rotation->GetReferringMakers().front(), prs);

	// Replacing the rotation controller drops the old one, which goes (the sanitizer build sees a leak if not).
	EXPECT_TRUE(prs->SetRotationController(NewDefaultRotationController()));
	EXPECT_NE(prs->GetRotationController(), rotation);
	// A float controller cannot serve as a rotation. The refused controller is not taken over, so
	// the test still owns it and must delete it.
	Control *wrongKind = NewDefaultFloatController();
	EXPECT_FALSE(prs->SetRotationController(wrongKind));
	wrongKind->DeleteThis();

	// A light aiming at a node forgets it when the node is deleted; the target survives losing the reference.
	INode *light = node("light");
	INode *target = node("light.Target");
	light->SetTarget(target);
	EXPECT_EQ(light->GetTarget(), target);
	// Clearing the target only drops the reference; the node stays in the scene and is found by
	// name below.
	light->SetTarget(nullptr);
	EXPECT_EQ(ip->GetINodeByName("light.Target"), target);
	light->SetTarget(target);
	ip->DeleteNode(target);
	EXPECT_EQ(light->GetTarget(), nullptr);
}

TEST_F(Scene, UserPropertiesAreKeyValueLines)
{
	INode *n = node("n");
	n->SetUserPropBuffer("lod = 2\r\nName = Box\r\n");
	int lod = 0;
	EXPECT_TRUE(n->GetUserPropInt("LOD", lod));
	EXPECT_EQ(lod, 2);
	n->SetUserPropFloat("scale", 1.5f);
	// Keys ignore case, so this overwrites the "Name = Box" line, and reading "Name" gives
	// "Crate".
	n->SetUserPropString("name", "Crate");
	MSTR text;
	EXPECT_TRUE(n->GetUserPropString("Name", text));
	EXPECT_EQ(text, "Crate");
	float scale = 0.0f;
	EXPECT_TRUE(n->GetUserPropFloat("scale", scale));
	EXPECT_FLOAT_EQ(scale, 1.5f);
	EXPECT_FALSE(n->UserPropExists("missing"));
}

TEST_F(Scene, ASavedSceneLoadsTheSame)
{
	INode *parent = node("Parent", nullptr, Point3(1.0f, 2.0f, 3.0f));
	INode *child = node("Child", parent, Point3(0.0f, 0.0f, 4.0f));
	node("Second child", parent);
	Control *position = child->GetTMController()->GetPositionController();
	Point3 later(0.0f, 5.0f, 4.0f);
	ip->SetAnimateButtonState(TRUE);
	// With animation on, setting a value at a time other than 0 makes two keys: one at 4800 and
	// one at 0 that holds the earlier position. The button is switched off at once so that later
	// edits do not make keys.
	position->SetValue(4800, &later);
	ip->SetAnimateButtonState(FALSE);
	ASSERT_EQ(GetKeyControlInterface(position)->GetNumKeys(), 2);
	position->SetORT(ORT_LOOP, ORT_AFTER);
	child->SetWireColor(RGB(10, 20, 30));
	child->SetCastShadows(FALSE);
	parent->SetRcvShadows(FALSE);
	child->SetObjOffsetPos(Point3(0.5f, 0.0f, 0.0f));
	child->SetUserPropBuffer("kind = crate\r\n");
	setAppText(child, 0x54D23625, "1");
	setAppText(ip->GetRootNode(), 0x027B999E, "root data");
	auto *notes = new DefNoteTrack;
	// Added out of time order on purpose: the track is expected back sorted, with the note at 0
	// first.
	notes->AddNote(4800, "second");
	notes->AddNote(0, "first");
	child->AddNoteTrack(notes);
	ip->SetAnimRange(Interval(0, 9600));
	ip->SelectNode(child);

	const std::string file = path("round.kivscene");
	ASSERT_TRUE(saveMaxFile(file.c_str()));
	ip->ResetScene();
	// Proves that the reset emptied the scene, so that the nodes found below can only come from
	// the file.
	ASSERT_EQ(ip->GetINodeByName("Child"), nullptr);
	loadMaxFile(file.c_str());

	EXPECT_EQ(ip->GetAnimRange(), Interval(0, 9600));
	EXPECT_EQ(appText(ip->GetRootNode(), 0x027B999E), "root data");
	INode *p = ip->GetINodeByName("Parent");
	INode *c = ip->GetINodeByName("Child");
	ASSERT_TRUE(p && c);
	EXPECT_EQ(c->GetParentNode(), p);
	ASSERT_EQ(p->NumberOfChildren(), 2);
	EXPECT_EQ(p->GetChildNode(1)->GetName(), std::string("Second child"));
	EXPECT_EQ(c->GetWireColor(), DWORD(RGB(10, 20, 30)));
	// The child has only casting off and the parent only receiving off, so a mix-up of the two
	// flags or the two nodes would show.
	EXPECT_FALSE(c->CastShadows());
	EXPECT_TRUE(c->RcvShadows());
	EXPECT_TRUE(p->CastShadows());
	EXPECT_FALSE(p->RcvShadows());
	EXPECT_EQ(appText(c, 0x54D23625), "1");
	MSTR kind;
	EXPECT_TRUE(c->GetUserPropString("kind", kind));
	EXPECT_EQ(kind, "crate");
	// The parent's (1, 2, 3) plus the child's (0, 0, 4) at time 0, and plus (0, 5, 4) at 4800. The
	// object offset adds 0.5 on X for the object transform alone.
	expectNear(c->GetNodeTM(0).GetTrans(), Point3(1.0f, 2.0f, 7.0f));
	expectNear(c->GetNodeTM(4800).GetTrans(), Point3(1.0f, 7.0f, 7.0f));
	expectNear(c->GetObjectTM(0).GetTrans(), Point3(1.5f, 2.0f, 7.0f));
	EXPECT_EQ(c->GetTMController()->GetPositionController()->GetORT(ORT_AFTER), ORT_LOOP);
	ASSERT_EQ(c->NumNoteTracks(), 1);
	auto *track = static_cast<DefNoteTrack *>(c->GetNoteTrack(0));
	EXPECT_EQ(track->ClassID(), Class_ID(NOTETRACK_CLASS_ID, 0));
	ASSERT_EQ(track->keys.Count(), 2);
	EXPECT_EQ(track->keys[0]->time, 0);
	EXPECT_EQ(track->keys[0]->note, "first");
	EXPECT_EQ(track->keys[1]->note, "second");
	std::filesystem::remove(file);
}

TEST_F(Scene, AnObjectPlacesTheReferencesOfItsOlderFiles)
{
	// The unmarked pass is the control: it shows that the map moves because of the mark and not on
	// every load.
	for (bool older : {true, false})
	{
		auto *material = new CMovedRefMtl;
		material->_Older = older;
		BitmapTex *map = NewDefaultBitmapTex();
		map->SetMapName("old.tga");
		material->ReplaceReference(0, map);
		node("Holder")->SetMtl(material);

		const std::string file = path("moved.kivscene");
		ASSERT_TRUE(saveMaxFile(file.c_str()));
		ip->ResetScene();
		loadMaxFile(file.c_str());
		std::filesystem::remove(file);
		INode *holder = ip->GetINodeByName("Holder");
		ASSERT_NE(holder, nullptr);
		Mtl *loaded = holder->GetMtl();
		ASSERT_NE(loaded, nullptr);
		// Marked objects have the map at 1 and unmarked ones at 0; the other slot must be empty,
		// so the map is moved and not copied.
		ReferenceTarget *placed = loaded->GetReference(older ? 1 : 0);
		ASSERT_NE(placed, nullptr) << older;
		EXPECT_STREQ(static_cast<BitmapTex *>(placed)->GetMapName(), "old.tga");
		EXPECT_EQ(loaded->GetReference(older ? 0 : 1), nullptr);
		ip->ResetScene();
	}
}

TEST_F(Scene, ACutOrDamagedSceneFileFailsCleanlyAndLeavesTheScene)
{
	INode *a = node("Kept", nullptr, Point3(1.0f, 0.0f, 0.0f));
	setAppText(a, 3, "some text to cut through");
	node("Child", a);
	const std::string file = path("cut.kivscene");
	ASSERT_TRUE(saveMaxFile(file.c_str()));
	std::ifstream in(file, std::ios::binary);
	const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
	in.close();

	const std::string cut = path("cut_short.kivscene");
	// Tries each proper prefix of the file, from no bytes up to one byte short. The pointer
	// comparison shows that a failed load keeps the very same node, not a rebuilt one with the
	// same name.
	for (size_t length = 0; length < bytes.size(); ++length)
	{
		std::ofstream(cut, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(length));
		EXPECT_EQ(ip->LoadFromFile(cut.c_str()), 0) << length;
		EXPECT_FALSE(ip->lastFileError().empty());
		ASSERT_EQ(ip->GetINodeByName("Kept"), a) << length;
	}
	// The last pass of the loop left this file one byte short of complete, and the throwing calls
	// here rely on that.
	EXPECT_THROW(loadMaxFile(cut.c_str()), MaxFileError);
	try
	{
		loadMaxFile(cut.c_str());
	}
	catch (const MaxFileError &e)
	{
		EXPECT_NE(std::string(e.what()).find(cut), std::string::npos) << e.what();
	}

	// Changed bytes either load or are refused; nothing crashes.
	for (size_t at = 0; at < bytes.size(); ++at)
	{
		std::vector<char> damaged = bytes;
		// XOR with a nonzero value changes the byte whatever it was, so each pass has exactly one
		// damaged byte.
		damaged[at] = char(damaged[at] ^ 0xA5);
		std::ofstream(cut, std::ios::binary | std::ios::trunc).write(damaged.data(), std::streamsize(damaged.size()));
		// A load that succeeds may have replaced the scene, so saving it checks that the result
		// can still be walked. That save may overwrite the original file, which does no harm: each
		// pass starts from the bytes held in memory.
		if (ip->LoadFromFile(cut.c_str()) == 0)
			EXPECT_FALSE(ip->lastFileError().empty());
		else
			ASSERT_TRUE(saveMaxFile(file.c_str()));
	}
	std::filesystem::remove(cut);
	std::filesystem::remove(file);
}

TEST_F(Scene, ANodeWhoseFileHoldsNoHandleTakesTheNextAfterTheFilesOwn)
{
	// Made first, so that its handle is below the other node's.
	INode *bare = node("Bare");
	INode *kept = node("Kept");
	const ULONG keptHandle = kept->GetHandle();
	// The highest handle that remains in the file once that of "Bare" is hidden. If "Bare" had the
	// highest one itself, its old handle could equal the expected last + 1 and the test would
	// prove nothing.
	const ULONG last = std::max(ip->GetRootNode()->GetHandle(), keptHandle);
	ASSERT_LT(bare->GetHandle(), last);
	const std::string file = path("handles.kivscene");
	ASSERT_TRUE(saveMaxFile(file.c_str()));
	std::ifstream in(file, std::ios::binary);
	std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
	in.close();
	// The handle chunk of "Bare" (id 0x0240, 10 bytes, then the handle) becomes one that nodes skip.
	const ULONG handle = bare->GetHandle();
	// Little-endian: two bytes of id, four of length, four of handle. The length of 10 counts the
	// six header bytes too. Including the handle in the search singles out this node's chunk.
	const char chunk[10] = {
	    0x40, 0x02, 10, 0, 0, 0, char(handle), char(handle >> 8), char(handle >> 16), char(handle >> 24)};
	const auto at = std::search(bytes.begin(), bytes.end(), chunk, chunk + 10);
	ASSERT_NE(at, bytes.end());
	// Turns the id into 0x0241. The size is unchanged, so the chunks around it still line up.
	at[0] = 0x41;
	std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));

	// The same whatever the process made before each load.
	for (int load = 0; load < 2; ++load)
	{
		// Extra nodes use up handles in the process before the load, so a handle taken from a
		// running counter would differ from last + 1.
		for (int i = 0; i < 3; ++i)
			node("Made before");
		loadMaxFile(file.c_str());
		ASSERT_NE(ip->GetINodeByName("Bare"), nullptr);
		EXPECT_EQ(ip->GetINodeByName("Bare")->GetHandle(), last + 1) << load;
		EXPECT_EQ(ip->GetINodeByName("Kept")->GetHandle(), keptHandle) << load;
		EXPECT_GT(node("Made after")->GetHandle(), last + 1) << load;
	}
	std::filesystem::remove(file);
}

TEST_F(Scene, MergingAddsTheFileNodesAndAMissingFileThrows)
{
	node("Interface", nullptr, Point3(0.0f, 0.0f, 1.0f));
	const std::string file = path("merge.kivscene");
	ASSERT_TRUE(saveMaxFile(file.c_str()));
	ip->ResetScene();
	node("Existing");
	mergeMAXFile(file.c_str());
	mergeMAXFile(file.c_str());
	INode *root = ip->GetRootNode();
	// The existing node at index 0 and one "Interface" from each merge: merging keeps what is
	// there and does not rename or drop duplicates.
	ASSERT_EQ(root->NumberOfChildren(), 3);
	EXPECT_EQ(root->GetChildNode(1)->GetName(), std::string("Interface"));
	EXPECT_EQ(root->GetChildNode(2)->GetName(), std::string("Interface"));
	expectNear(root->GetChildNode(2)->GetNodeTM(0).GetTrans(), Point3(0.0f, 0.0f, 1.0f));
	EXPECT_THROW(mergeMAXFile(path("missing.kivscene").c_str()), MaxFileError);
	EXPECT_EQ(root->NumberOfChildren(), 3);

	// Names stored on Windows reach the file whatever their separators and case.
	std::string stored = path("MERGE.KivScene");
	// The stored name now differs from the file on disk in both separators and case, yet the merge
	// must still find it.
	std::replace(stored.begin(), stored.end(), '/', '\\');
	mergeMAXFile(stored.c_str());
	EXPECT_EQ(root->NumberOfChildren(), 4);
	std::filesystem::remove(file);
	std::string saved = path("saved.kivscene");
	std::replace(saved.begin(), saved.end(), '/', '\\');
	ASSERT_TRUE(saveMaxFile(saved.c_str()));
	EXPECT_TRUE(std::filesystem::exists(path("saved.kivscene")));
	std::filesystem::remove(path("saved.kivscene"));
}

TEST_F(Scene, AMissingSceneFileIsToldApartFromOneThatHoldsNoScene)
{
	const std::string empty = path("empty.kivscene");
	std::ofstream(empty, std::ios::binary | std::ios::trunc).close();
	const struct
	{
		std::string file;
		const char *reason;
	} cases[] = {
	    {path("missing.kivscene"), ": the scene file cannot be opened"},
	    {path("no_folder/missing.kivscene"), ": the scene file cannot be opened"},
	    {empty, ": not a scene file"},
	};
	for (const auto &[file, reason] : cases)
	{
		EXPECT_EQ(ip->LoadFromFile(file.c_str()), 0) << file;
		// The message starts with the path exactly as it was passed in, followed by the reason; a
		// missing folder reads the same as a missing file.
		EXPECT_EQ(ip->lastFileError(), file + reason);
		try
		{
			mergeMAXFile(file.c_str());
			// Reached only if the merge did not throw, which would otherwise pass unnoticed.
			ADD_FAILURE() << file << " merged";
		}
		catch (const MaxFileError &e)
		{
			EXPECT_EQ(std::string(e.what()), file + reason);
		}
	}
	std::filesystem::remove(empty);
}

TEST_F(Scene, ThePlugInConfigurationFolderIsUnderTheUsersConfiguration)
{
	const char *xdg = std::getenv("XDG_CONFIG_HOME");
	const std::string dir = ip->GetDir(APP_PLUGCFG_DIR);
	EXPECT_TRUE(std::filesystem::is_directory(dir));
	// An unset or empty variable leaves the location open, and only the existence of the folder is
	// checked.
	if (xdg && *xdg)
	{
		EXPECT_EQ(dir, (std::filesystem::path(xdg) / "kiv" / "plugcfg").string());
	}
}
