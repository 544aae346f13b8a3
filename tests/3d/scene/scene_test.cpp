/*
 * Checks how a scene builds its roots, observers and passes, and what each pass hands to the next.
 * A frame runs the passes by render order: the hierarchy computes world matrices, then the clip
 * pass walks from its roots and lists the visible models for later passes, with the models' own
 * flags deciding which lists they enter. Probe and journal observers and a witness pass record who
 * was visited and when, so tests can render and then read counters, lists or matrices. Tests that
 * lend the fixture's scene a local store or pass release the scene before that local dies.
 */
#include "kiv/3d/scene/anim_detail_trav.h"
#include "kiv/3d/scene/cluster.h"
#include "kiv/3d/scene/default_obs.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/instance_group.h"
#include "kiv/3d/scene/light_trav.h"
#include "kiv/3d/scene/load_balancing_obs.h"
#include "kiv/3d/scene/load_balancing_trav.h"
#include "kiv/3d/scene/render_trav.h"
#include "kiv/3d/scene/root_model.h"
#include "kiv/3d/scene/shape_store.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/transform_obs.h"
#include "kiv/3d/scene/transform_shape.h"
#include "tests/3d/scene/scene_fixture.h"
#include "tests/support/assertion_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace KV3D;
using KVTEST::SceneFixture;

namespace
{

// A pass of the frame that notes where the scene's own passes stood when its turn came.
class CWitnessPass : public ITravScene
{
public:
	CWitnessPass(CClassId id, sint32 order) : _Id(id), _Order(order) {}
	// Stands in for models that register no observer under this pass's id; the witness itself
	// walks no model.
	IObs *createDefaultObs() const override { return new CDefaultRenderObs; }
	CClassId getClassId() const override { return _Id; }
	sint32 getRenderOrder() const override { return _Order; }
	void traverse() override
	{
		// Read in frame order: hierarchy, clip, animation detail. A counter that is already raised
		// means that its pass ran earlier in this frame.
		Seen.push_back({Scene->getHrcTrav()->getPassCounter(), Scene->getClipTrav()->PassCounter,
		                Scene->getAnimDetailTrav()->getPassCounter()});
	}

	std::vector<std::vector<uint64>> Seen;

private:
	CClassId _Id;
	sint32 _Order;
};

} // namespace

TEST_F(SceneFixture, BuildsItsRootsWhereTheTraversalsNeedThem)
{
	CHrcTrav *hrc = Scene.getHrcTrav();
	CClipTrav *clip = Scene.getClipTrav();
	ASSERT_TRUE(Scene.getRoot() && Scene.getSkipModelRoot() && Scene.getSecondClipRoot() && Scene.getLightModelRoot());
	EXPECT_EQ(hrc->getRoot(), Scene.getRoot());
	EXPECT_EQ(clip->getRoot(), Scene.getRoot());
	EXPECT_EQ(hrc->getFirstFather(Scene.getSkipModelRoot()), Scene.getRoot());
	EXPECT_EQ(clip->getFirstFather(Scene.getSkipModelRoot()), Scene.getRoot());
	// Neither root has a father in either graph, so a walk from the main root does not come upon
	// them; the clip pass is given the second clip root separately.
	for (IModel *detached :
	     {static_cast<IModel *>(Scene.getSecondClipRoot()), static_cast<IModel *>(Scene.getLightModelRoot())})
		for (ITrav *trav : {static_cast<ITrav *>(hrc), static_cast<ITrav *>(clip)})
			EXPECT_EQ(trav->getNumFathers(detached), 0);
	EXPECT_EQ(clip->getSecondClipRoot(), Scene.getSecondClipRoot());

	CCluster *rootCluster = clip->getRootCluster();
	ASSERT_NE(rootCluster, nullptr);
	EXPECT_EQ(rootCluster->Name, "ClusterRoot");
	EXPECT_EQ(rootCluster->Group, Scene.getGlobalInstanceGroup());
	EXPECT_EQ(Scene.getGlobalInstanceGroup()->_ClusterInstances, std::vector<CCluster *>{rootCluster});
	EXPECT_EQ(clip->getNumFathers(rootCluster), 0);
}

TEST_F(SceneFixture, ModelsTakeTheObserversOfTheirNearestRegisteringAncestor)
{
	// A camera registers nothing: its observers are its transform's. A cluster has no base, so the traversals it
	// registers nothing in give their default observer. A skeleton has its own clip observer, its base's
	// load-balancing observer and its base's base's hierarchy observer.
	IModel *camera = Scene.createModel(CameraId);
	IModel *cluster = Scene.createModel(ClusterId);
	IModel *skeleton = Scene.createModel(SkeletonModelId);
	ASSERT_TRUE(camera && cluster && skeleton);
	// Compares the exact dynamic type, so a class derived from the expected one fails too. The
	// null pointer is never read; it only lets TObs be deduced.
	const auto is = []<class TObs>(IObs *obs, TObs *) { return typeid(*obs) == typeid(TObs); };
	EXPECT_TRUE(is(camera->getObs(HrcTravId), (CTransformHrcObs *)nullptr));
	EXPECT_TRUE(is(camera->getObs(LoadBalancingTravId), (CDefaultLoadBalancingObs *)nullptr));
	EXPECT_TRUE(is(cluster->getObs(HrcTravId), (CClusterHrcObs *)nullptr));
	EXPECT_TRUE(is(cluster->getObs(LoadBalancingTravId), (CDefaultLoadBalancingObs *)nullptr));
	EXPECT_TRUE(is(cluster->getObs(AnimDetailTravId), (CDefaultAnimDetailObs *)nullptr));
	EXPECT_TRUE(is(skeleton->getObs(HrcTravId), (CTransformHrcObs *)nullptr));
	EXPECT_TRUE(is(skeleton->getObs(ClipTravId), (CSkeletonModelClipObs *)nullptr));
	EXPECT_TRUE(is(skeleton->getObs(LoadBalancingTravId), (CTransformShapeLoadBalancingObs *)nullptr));
}

TEST_F(SceneFixture, TheClipPassHandsVisibleModelsOnByTheirFlags)
{
	// A transform's clip test passes, so a shown one is visible wherever it stands; its flags then say which
	// passes receive it.
	auto *animated = static_cast<CTransform *>(Scene.createModel(TransformId));
	auto *lit = static_cast<CTransform *>(Scene.createModel(TransformId));
	auto *plain = static_cast<CTransform *>(Scene.createModel(TransformId));
	auto *hidden = static_cast<CTransform *>(Scene.createModel(TransformId));
	animated->setIsForceAnimDetail(true);
	lit->setIsLightable(true);
	// Both flags are set, so its absence from both lists must come from being hidden.
	hidden->setIsForceAnimDetail(true);
	hidden->setIsLightable(true);
	hidden->hide();
	frame();

	const auto &animList = Scene.getAnimDetailTrav()->getVisibleList();
	const auto &lightList = Scene.getLightTrav()->getVisibleList();
	// Counts, so an observer listed twice shows as 2 and fails.
	const auto listed = [](const auto &list, IModel *model, const CClassId &trav)
	{ return std::count(list.begin(), list.end(), model->getObs(trav)); };
	EXPECT_EQ(listed(animList, animated, AnimDetailTravId), 1);
	EXPECT_EQ(listed(lightList, animated, LightTravId), 0);
	EXPECT_EQ(listed(animList, lit, AnimDetailTravId), 0);
	EXPECT_EQ(listed(lightList, lit, LightTravId), 1);
	for (IModel *model : {static_cast<IModel *>(plain), static_cast<IModel *>(hidden)})
	{
		EXPECT_EQ(listed(animList, model, AnimDetailTravId), 0);
		EXPECT_EQ(listed(lightList, model, LightTravId), 0);
	}
	// Visible yet in neither list: visibility alone does not hand a model on.
	EXPECT_TRUE(static_cast<IBaseClipObs *>(plain->getObs(ClipTravId))->Visible);
	EXPECT_FALSE(static_cast<IBaseClipObs *>(hidden->getObs(ClipTravId))->Visible);
}

TEST_F(SceneFixture, RunsItsPassesByRenderOrderAndKeepsTheFirstOfAnOrder)
{
	// This order falls after the clip pass and before animation detail, as the counters noted
	// below show.
	CWitnessPass between({0x7E57, 1}, 2100);
	CWitnessPass sameAsClip({0x7E57, 2}, CClipTrav::RenderOrder);
	Scene.addTrav(&between);
	Scene.addTrav(&sameAsClip);
	EXPECT_EQ(Scene.getNumTrav(), 8u) << "both stay in the container";

	frame();
	frame();
	// Hierarchy (date 1, then 2) and clip have run when the pass at 2100 comes; animation detail has not.
	const std::vector<std::vector<uint64>> expected = {{2, 1, 0}, {3, 2, 1}};
	EXPECT_EQ(between.Seen, expected);
	EXPECT_TRUE(sameAsClip.Seen.empty());
	EXPECT_EQ(Scene.getNumRender(), 2u);
	// The passes are locals that the fixture's scene would outlive, so it must let go of them
	// here.
	Scene.release();
}

TEST_F(SceneFixture, WithoutTheHierarchyPassTheCameraStaysWhereItLastWas)
{
	CMatrix moved;
	moved.setTranslation({1, 2, 3});
	// Written straight into the observer: with the hierarchy walk skipped, nothing computes it
	// anew from the camera's own position.
	Camera->getHrcObs()->WorldMatrix = moved;
	CViewportRect viewport;
	viewport.X = 0.5f;
	Scene.setViewport(viewport);

	// The matrix is copied at the hierarchy's turn, run or not, so the clip pass after it sees it.
	frame(false);
	EXPECT_EQ(Scene.getHrcTrav()->getPassCounter(), 1u) << "the hierarchy was not walked";
	EXPECT_EQ(Scene.getClipTrav()->PassCounter, 1u);
	EXPECT_EQ(Scene.getClipTrav()->CamPos, CVector(1, 2, 3));
	EXPECT_EQ(Scene.getClipTrav()->CamMatrix.getPos(), CVector(1, 2, 3));
	EXPECT_EQ(Scene.getRenderTrav()->CamMatrix.getPos(), CVector(1, 2, 3));
	EXPECT_EQ(Scene.getLoadBalancingTrav()->CamMatrix.getPos(), CVector(1, 2, 3));
	EXPECT_EQ(Scene.getRenderTrav()->getViewport().X, 0.5f);
}

TEST_F(SceneFixture, ReleaseLeavesNothingAndCanRunAgain)
{
	frame();
	// Releasing removes the passes as well as the models, so getHrcTrav has nothing to give until
	// they are created again; the fixture's Camera pointer is stale until SetUp sets it.
	Scene.release();
	EXPECT_EQ(Scene.getNumModels(), 0u);
	EXPECT_EQ(Scene.getNumTrav(), 0u);
	EXPECT_EQ(Scene.getHrcTrav(), nullptr);
	EXPECT_EQ(Scene.getRoot(), nullptr);
	EXPECT_EQ(Scene.getCam(), nullptr);
	Scene.release();
	EXPECT_EQ(Scene.getNumModels(), 0u);

	// Built and rendered again from scratch.
	SetUp();
	frame();
	// A count of 1, not 2, shows a new clip traversal rather than the old one taken up again.
	EXPECT_EQ(Scene.getClipTrav()->PassCounter, 1u);
}

TEST(SceneTraversal, BelongsToOneSceneOnly)
{
	CMOT plain;
	CHrcTrav trav;
	plain.addTrav(&trav);
	EXPECT_EQ(trav.Scene, nullptr);
	CScene scene;
	scene.addTrav(&trav);
	EXPECT_EQ(trav.Scene, &scene);
	CScene other;
	other.addTrav(&trav);
	// The pointer follows the latest scene, though assertions were raised on the way.
	EXPECT_EQ(trav.Scene, &other);
	KVTEST::expectAssertions(2);
}

TEST(SceneTraversal, CameraMatrixGivesPositionLookAndView)
{
	CClipTrav trav;
	CMatrix camera;
	camera.setTranslation({1, 2, 3});
	trav.setCamMatrix(camera);
	trav.update();
	EXPECT_EQ(trav.CamPos, CVector(1, 2, 3));
	EXPECT_EQ(trav.CamLook, CVector(0, 1, 0));
	EXPECT_EQ(trav.ViewMatrix * CVector(1, 2, 3), CVector(0, 0, 0));
	EXPECT_EQ(trav.ViewMatrix.getPos(), CVector(-1, -2, -3));

	// A quarter turn about z: the camera's forward J axis now points along -x.
	CMatrix turned;
	turned.setRotationAxes({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
	trav.setCamMatrix(turned);
	trav.update();
	EXPECT_EQ(trav.CamLook, CVector(-1, 0, 0));
}

TEST(HrcTrav, CountsItsPassesWithOrWithoutARoot)
{
	CHrcTrav trav;
	EXPECT_EQ(trav.getPassCounter(), 1u);
	// A null entry will do, as the pass empties the list and there is no root to walk.
	trav.addMovingModel(nullptr);
	trav.traverse();
	EXPECT_EQ(trav.getPassCounter(), 2u);
	EXPECT_TRUE(trav.getMovingModels().empty()) << "each pass starts a new list";
	CAnimDetailTrav detail;
	EXPECT_EQ(detail.getPassCounter(), 0u);
	detail.traverse();
	EXPECT_EQ(detail.getPassCounter(), 1u);
}

namespace
{

constexpr CClassId JournalTransformId{0x7E570002, 0x0000C11F};
// Shared by all journal observers, which are made by a factory that knows no test, so it must be
// cleared before each walk.
std::vector<std::string> animJournal;

struct CJournalTransform : CTransform
{
	std::string Name;
};

struct CJournalAnimDetailObs : IBaseAnimDetailObs
{
	// Does not pass the visit on to its sons: names from further down get here only if the pass
	// itself walks the hierarchy.
	void traverse(IObs *) override { animJournal.push_back(static_cast<CJournalTransform *>(Model)->Name); }
};

} // namespace

class AnimDetailWalk : public SceneFixture
{
protected:
	static void SetUpTestSuite()
	{
		// This function hides the base's, which the test framework then does not call, so the
		// probe and scene classes are registered from here.
		SceneFixture::SetUpTestSuite();
		CMOT::registerModel(JournalTransformId, TransformId,
		                    [] { return static_cast<IModel *>(new CJournalTransform); });
		CMOT::registerObs(AnimDetailTravId, JournalTransformId,
		                  [] { return static_cast<IObs *>(new CJournalAnimDetailObs); });
	}
	CJournalTransform *create(const char *name, CJournalTransform *father = nullptr)
	{
		auto *model = static_cast<CJournalTransform *>(Scene.createModel(JournalTransformId));
		model->Name = name;
		if (father)
			Scene.getHrcTrav()->link(father, model);
		return model;
	}
	void show(CTransform *model)
	{
		// Puts the observer in the list directly, in place of a clip pass.
		Scene.getAnimDetailTrav()->appendVisibleObs(static_cast<IBaseAnimDetailObs *>(model->getObs(AnimDetailTravId)));
	}
};

TEST_F(AnimDetailWalk, ASkeletonIsWalkedBeforeTheModelsBelowIt)
{
	CJournalTransform *skeleton = create("skeleton");
	skeleton->setIsSkeleton(true);
	CJournalTransform *stuck = create("stuck", skeleton);
	create("below stuck", stuck);
	CJournalTransform *plain = create("plain");
	create("below plain", plain);

	// The stuck model is also listed by the clip pass; its skeleton's walk handles it.
	auto *bones = static_cast<CSkeletonModel *>(Scene.createModel(SkeletonModelId));
	// Set by hand because no frame runs the hierarchy here. The skeleton named is not the model's
	// father; having one noted is enough for the pass to skip the model at its own turn.
	static_cast<CTransformHrcObs *>(stuck->getHrcObs())->_AncestorSkeletonModel = bones;
	for (CTransform *model :
	     {static_cast<CTransform *>(stuck), static_cast<CTransform *>(plain), static_cast<CTransform *>(skeleton)})
		show(model);

	animJournal.clear();
	Scene.getAnimDetailTrav()->traverse();
	// "stuck" comes first in the list but is passed over. "plain" is visited alone, without its
	// son; "skeleton" then takes its whole subtree with it, father before son.
	EXPECT_EQ(animJournal, (std::vector<std::string>{"plain", "skeleton", "stuck", "below stuck"}));
}

TEST_F(SceneFixture, TheSkipRootHidesItsSonsAndTheSecondClipRootShowsThem)
{
	auto *hidden = static_cast<CTransform *>(Scene.createModel(TransformId));
	hidden->setPos({1, 2, 3});
	Scene.getHrcTrav()->link(Scene.getSkipModelRoot(), hidden);
	KVTEST::CProbeModel *probe = createProbe();
	CClipTrav *clip = Scene.getClipTrav();
	// Null stands for the graph's root. After this the second clip root is the probe's only
	// father, so each visit comes through it.
	clip->unlink(nullptr, probe);
	clip->link(Scene.getSecondClipRoot(), probe);

	frame();
	EXPECT_EQ(hidden->getWorldMatrix().getPos(), CVector(0, 0, 0)) << "the hierarchy never reached it";
	EXPECT_EQ(probe->clipObs()->Visits, 1u);
	Scene.getHrcTrav()->link(nullptr, hidden);
	frame();
	EXPECT_EQ(hidden->getWorldMatrix().getPos(), CVector(1, 2, 3));
	EXPECT_EQ(probe->clipObs()->Visits, 2u);
}

namespace
{

struct CStoredShape : IShape
{
	std::string getClassName() override { return "CStoredShape"; }
	void serialize(IStream &) override {}
	void render(IDriver *, CTransformShape *, bool) override {}
	void flushTextures(IDriver &) override {}
	float getNumTriangles(float) override { return 0; }
};

} // namespace

TEST_F(SceneFixture, CreatesInstancesOfStoredShapesByName)
{
	CShapeStore store;
	auto *shape = new CStoredShape;
	store.add("box.shape", shape);
	// With room for one, the shape is kept when its last user lets it go, so the shape pointer can
	// still be read below.
	store.setShapeCacheSize("default", 1);
	Scene.setShapeStore(&store);

	const size_t before = Scene.getNumModels();
	auto *instance = dynamic_cast<CTransformShape *>(Scene.createInstance("box.shape"));
	ASSERT_NE(instance, nullptr);
	EXPECT_EQ(instance->Shape.getPtr(), static_cast<IShape *>(shape));
	EXPECT_EQ(Scene.getNumModels(), before + 1);
	EXPECT_EQ(Scene.createInstance("nowhere.shape"), nullptr);
	EXPECT_EQ(Scene.getNumModels(), before + 1) << "an unknown name leaves no model";

	// One reference held by the store, one by the instance.
	EXPECT_EQ(shape->getRefCount(), 2);
	Scene.deleteShapeInstance(instance);
	Scene.deleteShapeInstance(nullptr);
	EXPECT_EQ(Scene.getNumModels(), before);
	EXPECT_EQ(shape->getRefCount(), 1) << "the store keeps its own reference";
	EXPECT_EQ(store.getCache("default")->Elements.size(), 1u) << "its last user let it go";
	// The store is a local and dies before the scene, so the scene is released while the store
	// still exists.
	Scene.release();
}

TEST_F(SceneFixture, BoundsTheFrameTimeThatSetsTheUploadBudget)
{
	CShapeStore store;
	Scene.setShapeStore(&store);
	// The first frame comes long after time 0, so its time is cut to the upper bound. However long the next one
	// takes, its budget stays within the bounds.
	frame();
	EXPECT_EQ(store.getUploadBudget(), 655360u);
	frame();
	EXPECT_GE(store.getUploadBudget(), 65536u);
	EXPECT_LE(store.getUploadBudget(), 655360u);
	Scene.release();
}
