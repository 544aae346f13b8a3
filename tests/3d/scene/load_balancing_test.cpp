/*
 * Checks how the triangle counts of models are scaled to the budget of their group. Models are
 * handed to the traversal directly; traverse asks each shape for its count at a distance from the
 * camera, sums the counts per group, derives a ratio from wanted and asked, and leaves the scaled
 * count in the model. The camera stands at the origin, so the distance of a free model is the
 * length of its position.
 */
#include "kiv/3d/scene/load_balancing_obs.h"
#include "kiv/3d/scene/load_balancing_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/3d/scene/transform_shape.h"

#include <gtest/gtest.h>

using namespace KV3D;

namespace
{

// A shape that would draw a fixed number of triangles, fewer far away, and notes the distance it was asked at.
class CBudgetShape : public IShape
{
public:
	explicit CBudgetShape(float triangles) : _Triangles(triangles) {}
	std::string getClassName() override { return "CBudgetShape"; }
	void serialize(IStream &f) override { (void)f; }
	void render(IDriver *driver, CTransformShape *instance, bool opaquePass) override
	{
		(void)driver;
		(void)instance;
		(void)opaquePass;
	}
	void flushTextures(IDriver &driver) override { (void)driver; }
	// The count halves beyond 100, so 3000 triangles at a distance of 300 give 1500. LastDistance
	// stays -1 until the shape has been asked.
	float getNumTriangles(float distance) override
	{
		LastDistance = distance;
		return distance > 100 ? _Triangles / 2 : _Triangles;
	}

	float LastDistance = -1;

private:
	float _Triangles;
};

struct LoadBalancing : testing::Test
{
	static void SetUpTestSuite() { CScene::registerModelClasses(); }

	void SetUp() override
	{
		Scene.createDefaultTraversals();
		Scene.createDefaultRoots();
		Trav = Scene.getLoadBalancingTrav();
		Trav->setCamMatrix(CMatrix::Identity);
	}

	// Sets the world matrix and the visible list by hand, in place of the passes that would fill
	// them, so that the balancing can run alone.
	CTransformShape *instance(float triangles, const CVector &pos)
	{
		auto *model = static_cast<CTransformShape *>(Scene.createModel(TransformShapeId));
		model->Shape = new CBudgetShape(triangles);
		model->getHrcObs()->WorldMatrix.setTranslation(pos);
		Trav->appendVisibleObs(static_cast<IBaseLoadBalancingObs *>(model->getObs(LoadBalancingTravId)));
		return model;
	}

	CScene Scene;
	CLoadBalancingTrav *Trav = nullptr;
};

} // namespace

TEST(LoadBalancingGroup, DerivesItsRatioFromItsBudgetAndMode)
{
	const struct
	{
		uint32 Mode;
		float Asked;
		float Ratio;
	} cases[] = {
	    {CLoadBalancingGroup::PolygonBalancingOff, 40000, 1},
	    // One value of 0.5 smoothed alone is 0.5.
	    {CLoadBalancingGroup::PolygonBalancingOn, 40000, 0.5f},
	    {CLoadBalancingGroup::PolygonBalancingOn, 10000, 2},
	    {CLoadBalancingGroup::PolygonBalancingOn, 0, 1},
	    {CLoadBalancingGroup::PolygonBalancingClamp, 10000, 1},
	    {CLoadBalancingGroup::PolygonBalancingClamp, 80000, 0.25f},
	};
	// The ratio is wanted over asked with 20000 wanted: 40000 gives 0.5 and 10000 gives 2, which
	// the clamp mode cuts to 1. Nothing asked gives 1, not a division by zero.
	for (const auto &[mode, asked, ratio] : cases)
	{
		CLoadBalancingGroup group;
		EXPECT_EQ(group.NbFaceWanted, 20000u);
		EXPECT_EQ(group.FaceRatio, 1.f);
		group.NbFaceAsked = asked;
		group.updateFaceRatio(mode);
		EXPECT_FLOAT_EQ(group.FaceRatio, ratio) << mode << " " << asked;
	}

	// The ratio is smoothed over frames, and a new mode starts afresh.
	CLoadBalancingGroup group;
	group.NbFaceAsked = 40000;
	group.updateFaceRatio(CLoadBalancingGroup::PolygonBalancingOn);
	group.NbFaceAsked = 10000;
	group.updateFaceRatio(CLoadBalancingGroup::PolygonBalancingOn);
	// The average of the two frames, (0.5 + 2) / 2.
	EXPECT_FLOAT_EQ(group.FaceRatio, 1.25f);
	// The change of mode drops the earlier values; 20000 / 10000 = 2 is then clamped to 1.
	group.updateFaceRatio(CLoadBalancingGroup::PolygonBalancingClamp);
	EXPECT_FLOAT_EQ(group.FaceRatio, 1.f);
	EXPECT_EQ(group.PrevBalancingMode, uint32(CLoadBalancingGroup::PolygonBalancingClamp));

	CLoadBalancingGroup byDefault;
	// Another group asking 40000 would get 0.5; the default group keeps 1 whatever it asks.
	byDefault.DefaultGroup = true;
	byDefault.NbFaceAsked = 40000;
	byDefault.updateFaceRatio(CLoadBalancingGroup::PolygonBalancingOn);
	EXPECT_EQ(byDefault.FaceRatio, 1.f);
}

TEST_F(LoadBalancing, APolygonBudgetLowersTheCountsOfItsGroupOnly)
{
	EXPECT_TRUE(Trav->getGroup("Default")->DefaultGroup);
	EXPECT_FALSE(Trav->getGroup("Global")->DefaultGroup);

	CTransformShape *near = instance(3000, CVector(0, 10, 0));
	CTransformShape *far = instance(2000, CVector(0, 300, 0));
	CTransformShape *other = instance(1000, CVector(0, 20, 0));
	near->setLoadBalancingGroup("crowd");
	far->setLoadBalancingGroup("crowd");
	Trav->getGroup("crowd")->NbFaceWanted = 2000;
	EXPECT_EQ(Trav->getGroup("crowd")->Name, "crowd");

	// Off: every model keeps what it asked.
	Trav->traverse();
	EXPECT_EQ(near->_NumTrianglesAfterLoadBalancing, 3000.f);
	EXPECT_EQ(far->_NumTrianglesAfterLoadBalancing, 1000.f);
	EXPECT_FLOAT_EQ(static_cast<CBudgetShape *>(static_cast<IShape *>(far->Shape))->LastDistance, 300.f);
	// The sum of 3000 for near, 2000 halved to 1000 for far, and 1000 for other.
	EXPECT_EQ(Trav->getNbFaceAsked(), 5000.f);

	// On: the group asks 4000 and wants 2000; the default group is left alone.
	Trav->PolygonBalancingMode = CLoadBalancingGroup::PolygonBalancingOn;
	// The ratio is 2000 / 4000 = 0.5 at once, because the frame before ran in another mode and is
	// not averaged in.
	Trav->traverse();
	EXPECT_FLOAT_EQ(near->_NumTrianglesAfterLoadBalancing, 1500.f);
	EXPECT_FLOAT_EQ(far->_NumTrianglesAfterLoadBalancing, 500.f);
	EXPECT_EQ(other->_NumTrianglesAfterLoadBalancing, 1000.f);
}

TEST_F(LoadBalancing, AStuckObjectIsAskedAtTheDistanceOfItsSkeletonsFirstBone)
{
	auto *skeletonShape = new CSkeletonShape;
	CBoneBase root;
	root.Name = "root";
	skeletonShape->build({root});
	CCountedPtr<IShape> keep = skeletonShape;
	auto *skeleton = static_cast<CSkeletonModel *>(skeletonShape->createInstance(Scene));
	CTransformShape *hat = instance(3000, CVector(0, 300, 0));
	CTransformShape *alone = instance(3000, CVector(0, 300, 0));
	// The hat's own matrix still says 300, so a distance of 0 and the full 3000 triangles can only
	// come from the bone. The model alone, with the same matrix, shows the usual result.
	skeleton->stickObject(hat, 0);

	// No pass has moved the bone yet: it stands at the origin, where the camera is.
	ASSERT_EQ(skeleton->getBoneWorldMatrix(0).getPos(), CVector(0, 0, 0));
	Trav->traverse();
	EXPECT_EQ(static_cast<CBudgetShape *>(static_cast<IShape *>(hat->Shape))->LastDistance, 0.f);
	EXPECT_EQ(hat->_NumTrianglesAfterLoadBalancing, 3000.f);
	EXPECT_EQ(static_cast<CBudgetShape *>(static_cast<IShape *>(alone->Shape))->LastDistance, 300.f);
	EXPECT_EQ(alone->_NumTrianglesAfterLoadBalancing, 1500.f);
}
