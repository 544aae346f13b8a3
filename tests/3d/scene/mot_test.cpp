#include "kiv/3d/scene/mot.h"

#include "tests/misc/recording_displayer.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KV3D;

namespace
{

// Ids of our own, so that the test does not depend on which engine classes are registered.
constexpr CClassId TravAId{0x1000, 0xA};
constexpr CClassId TravBId{0x2000, 0xB};
constexpr CClassId BaseModelId{0x11, 0x1};
constexpr CClassId DerivedModelId{0x22, 0x2};
constexpr CClassId LoneModelId{0x33, 0x3};
constexpr CClassId UnknownModelId{0x44, 0x4};

// Every observer says who made it and which events reached it.
std::vector<std::string> journal;

struct CNamedObs : IObs
{
	explicit CNamedObs(std::string name) : Name(std::move(name)) {}
	void traverse(IObs *) override { journal.push_back("traverse " + Name); }
	void update() override { journal.push_back("update " + Name); }
	std::string Name;
};

template <class T>
T *as(IObs *obs)
{
	return dynamic_cast<T *>(obs);
}

struct CTestTrav : ITrav
{
	explicit CTestTrav(CClassId id) : Id(id) {}
	IObs *createDefaultObs() const override { return new CNamedObs("default"); }
	CClassId getClassId() const override { return Id; }
	CClassId Id;
};

struct CTestModel : IModel
{
	void update() override { journal.push_back("model update"); }
};

constexpr CClassId ReplacedModelId{0x55, 0x5};
constexpr CClassId InitModelId{0x66, 0x6};
constexpr CClassId NullCreatorModelId{0x77, 0x7};
constexpr CClassId OrphanModelId{0x88, 0x8};

/// Notes its initialisation, and whether its model already holds its observers in both test traversals.
struct CInitObs : CNamedObs
{
	using CNamedObs::CNamedObs;
	void init() override
	{
		const bool both = Model->getObs(TravAId) && Model->getObs(TravBId);
		journal.push_back("init " + Name + (both ? " sees both" : ""));
	}
};

/// A model that names itself in its update.
struct CNamedModel : IModel
{
	explicit CNamedModel(std::string name) : Name(std::move(name)) {}
	void update() override { journal.push_back(Name); }
	std::string Name;
};

struct Registry : testing::Test
{
	static void SetUpTestSuite()
	{
		CMOT::registerModel(BaseModelId, CClassId::Null, [] { return static_cast<IModel *>(new CTestModel); });
		CMOT::registerModel(DerivedModelId, BaseModelId, [] { return static_cast<IModel *>(new CTestModel); });
		CMOT::registerModel(LoneModelId, CClassId::Null, [] { return static_cast<IModel *>(new CTestModel); });
		CMOT::registerObs(TravAId, BaseModelId, [] { return static_cast<IObs *>(new CNamedObs("first")); });
		// A second registration of the same pair replaces the first.
		CMOT::registerObs(TravAId, BaseModelId, [] { return static_cast<IObs *>(new CNamedObs("base A")); });
		// So does a second registration of a model: its base too.
		CMOT::registerModel(ReplacedModelId, CClassId::Null,
		                    [] { return static_cast<IModel *>(new CNamedModel("x")); });
		CMOT::registerModel(ReplacedModelId, BaseModelId, [] { return static_cast<IModel *>(new CTestModel); });
		CMOT::registerModel(InitModelId, CClassId::Null, [] { return static_cast<IModel *>(new CTestModel); });
		CMOT::registerObs(TravAId, InitModelId, [] { return static_cast<IObs *>(new CInitObs("A")); });
		CMOT::registerObs(TravBId, InitModelId, [] { return static_cast<IObs *>(new CInitObs("B")); });
		CMOT::registerModel(NullCreatorModelId, CClassId::Null, [] { return static_cast<IModel *>(nullptr); });
		// Its base was never registered.
		CMOT::registerModel(OrphanModelId, UnknownModelId, [] { return static_cast<IModel *>(new CTestModel); });
	}

	void SetUp() override
	{
		journal.clear();
		mot.addTrav(&travA);
		mot.addTrav(&travB);
	}

	CTestTrav travA{TravAId};
	CTestTrav travB{TravBId};
	CMOT mot;
};

} // namespace

TEST_F(Registry, ObserversComeFromTheNearestRegisteredAncestorElseTheDefault)
{
	const struct
	{
		CClassId model;
		const char *inA;
		const char *inB;
	} cases[] = {
	    {BaseModelId, "base A", "default"},
	    {DerivedModelId, "base A", "default"},
	    {LoneModelId, "default", "default"},
	};
	for (const auto &[id, inA, inB] : cases)
	{
		IModel *model = mot.createModel(id);
		ASSERT_NE(model, nullptr);
		EXPECT_EQ(as<CNamedObs>(model->getObs(TravAId))->Name, inA);
		EXPECT_EQ(as<CNamedObs>(model->getObs(TravBId))->Name, inB);
		EXPECT_EQ(model->getObs(TravAId)->Model, model);
		EXPECT_EQ(model->getObs(TravAId)->Trav, &travA);
		EXPECT_EQ(model->getObs(CClassId(0x99, 0x99)), nullptr);
	}
	EXPECT_EQ(mot.getNumModels(), 3u);
}

TEST_F(Registry, AnUnregisteredModelIsNotCreated)
{
	EXPECT_EQ(mot.createModel(UnknownModelId), nullptr);
	EXPECT_EQ(mot.getNumModels(), 0u);
	KVTEST::expectAssertions(1);

	// A creator that gives nothing stops the creation before any observer exists.
	EXPECT_EQ(mot.createModel(NullCreatorModelId), nullptr);
	EXPECT_EQ(mot.getNumModels(), 0u);
}

TEST_F(Registry, AssertionsNameTheirConditionsAsWritten)
{
	KVTEST::CRecordingDisplayer &asserts = KVTEST::linesShown(KVMISC::AssertLog);
	EXPECT_EQ(mot.createModel(CClassId::Null), nullptr);
	// A base chain that runs into an unregistered class gives no observer, in each of the two traversals.
	IModel *orphan = mot.createModel(OrphanModelId);
	ASSERT_NE(orphan, nullptr);
	EXPECT_EQ(orphan->getObs(TravAId), nullptr);
	EXPECT_EQ(asserts.texts(),
	          (std::vector<std::string>{"\"idModel!=CClassId::Null\" \n", "STOP\n", "\"it!=RegModels.end()\" \n",
	                                    "\"obs\" \n", "\"it!=RegModels.end()\" \n", "\"obs\" \n"}));
	KVTEST::expectAssertions(6);

	// A traversal without a class id, and no traversal at all.
	KVTEST::CRecordingDisplayer &more = KVTEST::linesShown(KVMISC::AssertLog);
	CTestTrav nameless{CClassId::Null};
	CMOT other;
	other.addTrav(&nameless);
	other.addTrav(nullptr);
	EXPECT_EQ(more.texts(), (std::vector<std::string>{"\"idTrav!=CClassId::Null\" \n", "\"v\" \n"}));
	KVTEST::expectAssertions(8);
}

TEST_F(Registry, ARegisteredAgainModelTakesItsNewBaseAndCreator)
{
	IModel *model = mot.createModel(ReplacedModelId);
	ASSERT_NE(dynamic_cast<CTestModel *>(model), nullptr);
	EXPECT_EQ(as<CNamedObs>(model->getObs(TravAId))->Name, "base A");
}

TEST_F(Registry, ObserversInitialiseInTraversalIdOrderOnceAllExist)
{
	// Traversals added B first: initialisation still follows the ids (A's second word sorts first).
	CTestTrav b{TravBId}, a{TravAId};
	CMOT reversed;
	reversed.addTrav(&b);
	reversed.addTrav(&a);
	reversed.createModel(InitModelId);
	EXPECT_EQ(journal, (std::vector<std::string>{"init A sees both", "init B sees both"}));
}

TEST_F(Registry, TheUpdateListRunsFromTheLastListedModel)
{
	const auto updates = [&]
	{
		journal.clear();
		mot.updateModelList();
		return journal;
	};
	// Model classes of their own, each naming its models 1, 2 or 3. Each new model becomes the head of the list.
	CMOT::registerModel(CClassId(0x100, 0x100), CClassId::Null,
	                    [] { return static_cast<IModel *>(new CNamedModel("1")); });
	CMOT::registerModel(CClassId(0x101, 0x100), CClassId::Null,
	                    [] { return static_cast<IModel *>(new CNamedModel("2")); });
	CMOT::registerModel(CClassId(0x102, 0x100), CClassId::Null,
	                    [] { return static_cast<IModel *>(new CNamedModel("3")); });
	IModel *models[3];
	for (uint32 i = 0; i < 3; ++i)
		models[i] = mot.createModel(CClassId(0x100 + i, 0x100));
	EXPECT_EQ(updates(), (std::vector<std::string>{"3", "2", "1"}));

	// Out of the middle, back in at the head; linking a listed model again changes nothing.
	models[1]->unlinkFromUpdateList();
	models[1]->unlinkFromUpdateList();
	EXPECT_EQ(updates(), (std::vector<std::string>{"3", "1"}));
	models[1]->linkToUpdateList();
	models[2]->linkToUpdateList();
	models[0]->linkToUpdateList();
	EXPECT_EQ(updates(), (std::vector<std::string>{"2", "3", "1"}));

	// Deleting the head unlinks it.
	mot.deleteModel(models[1]);
	EXPECT_EQ(updates(), (std::vector<std::string>{"3", "1"}));
}

TEST_F(Registry, NewModelsBecomeSonsOfTheRootOfTraversalsThatHaveOne)
{
	IModel *root = mot.createModel(BaseModelId);
	travA.setRoot(root);
	IModel *model = mot.createModel(DerivedModelId);

	EXPECT_EQ(travA.getFirstFather(model), root);
	EXPECT_EQ(travA.getNumFathers(model), 1);
	EXPECT_TRUE(root->getObs(TravAId)->hasSon(model->getObs(TravAId)));
	// The other traversal has no root: linking to it does nothing.
	EXPECT_EQ(travB.getNumFathers(model), 0);
	travB.link(nullptr, model);
	EXPECT_EQ(travB.getNumFathers(model), 0);
}

TEST_F(Registry, LinkingATreeNodeUnderASecondFatherMovesIt)
{
	IModel *a = mot.createModel(BaseModelId);
	IModel *b = mot.createModel(BaseModelId);
	IModel *child = mot.createModel(BaseModelId);

	travA.link(a, child);
	travA.link(a, child);
	EXPECT_EQ(a->getObs(TravAId)->getNumSons(), 1);

	travA.link(b, child);
	EXPECT_EQ(travA.getNumFathers(child), 1);
	EXPECT_EQ(travA.getFirstFather(child), b);
	EXPECT_FALSE(a->getObs(TravAId)->hasSon(child->getObs(TravAId)));
	EXPECT_EQ(a->getObs(TravAId)->getNumSons(), 0);

	// Removing what is not linked changes nothing.
	travA.unlink(a, child);
	EXPECT_EQ(travA.getFirstFather(child), b);
	travA.unlink(b, child);
	EXPECT_EQ(travA.getNumFathers(child), 0);
}

TEST_F(Registry, DeletedModelsLeaveNoObserverBehindInAnyGraph)
{
	IModel *father = mot.createModel(BaseModelId);
	IModel *child = mot.createModel(BaseModelId);
	travA.link(father, child);
	travB.link(father, child);

	mot.deleteModel(father);
	EXPECT_EQ(travA.getNumFathers(child), 0);
	EXPECT_EQ(travB.getNumFathers(child), 0);

	CMOT other;
	other.deleteModel(child);
	EXPECT_EQ(mot.getNumModels(), 1u);
}

TEST_F(Registry, TheRootReferenceReadsNullOnceItsModelIsGone)
{
	IModel *root = mot.createModel(BaseModelId);
	travA.setRoot(root);
	EXPECT_EQ(travA.getRoot(), root);
	mot.deleteModel(root);
	EXPECT_EQ(travA.getRoot(), nullptr);
}

TEST_F(Registry, TouchedModelsUpdateTheirObserversInTraversalOrderAndAreCleaned)
{
	IModel *model = mot.createModel(BaseModelId);
	mot.updateModelList();
	EXPECT_EQ(journal, std::vector<std::string>{"model update"});

	journal.clear();
	model->TouchObs.set(0, true);
	mot.updateModelList();
	// TravAId's second word (0xA) sorts before TravBId's (0xB).
	EXPECT_EQ(journal, (std::vector<std::string>{"model update", "update base A", "update default"}));
	EXPECT_FALSE(model->TouchObs.get(0));

	journal.clear();
	model->unlinkFromUpdateList();
	mot.updateModelList();
	EXPECT_TRUE(journal.empty());
}

TEST_F(Registry, FindsATraversalByBothWordsOfItsClassId)
{
	EXPECT_EQ(mot.getTrav(TravAId), &travA);
	EXPECT_EQ(mot.getTrav(TravBId), &travB);
	// Each word alone matches a traversal.
	EXPECT_EQ(mot.getTrav(CClassId(0x1000, 0xB)), nullptr);
	EXPECT_EQ(mot.getTrav(CClassId(0x2000, 0xA)), nullptr);
}

TEST_F(Registry, ReleaseDeletesEveryModelAndForgetsTheTraversals)
{
	mot.createModel(BaseModelId);
	mot.createModel(LoneModelId);
	mot.release();
	EXPECT_EQ(mot.getNumModels(), 0u);
	EXPECT_EQ(mot.getNumTrav(), 0u);
	mot.release();
	EXPECT_EQ(mot.getNumModels(), 0u);
}

TEST(ClassId, OrdersBySecondWordFirst)
{
	EXPECT_LT(CClassId(0xFFFFFFFF, 1), CClassId(0, 2));
	EXPECT_LT(CClassId(1, 5), CClassId(2, 5));
	EXPECT_EQ(CClassId(3, 4), CClassId(3, 4));
	EXPECT_NE(CClassId(3, 4), CClassId::Null);
}
