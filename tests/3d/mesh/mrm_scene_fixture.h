// A scene that holds progressive mesh instances and skeletons, drawn through a recording driver.
#pragma once

#include "kiv/3d/mesh/mesh_mrm.h"
#include "kiv/3d/mesh/mesh_mrm_instance.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/default_obs.h"
#include "kiv/3d/scene/load_balancing_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "mrm_fixtures.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KVTEST
{

struct CMrmPlainObs : IObs
{
	void traverse(IObs *) override {}
};

struct CMrmGraphTrav : ITrav
{
	explicit CMrmGraphTrav(CClassId id) : Id(id) {}
	IObs *createDefaultObs() const override { return new CMrmPlainObs; }
	CClassId getClassId() const override { return Id; }
	CClassId Id;
};

template <class TObs>
struct CMrmTypedTrav : CMrmGraphTrav
{
	using CMrmGraphTrav::CMrmGraphTrav;
	IObs *createDefaultObs() const override { return new TObs; }
};

class CMrmScene : public testing::Test
{
public:
	static void SetUpTestSuite()
	{
		CTransform::registerBasic();
		CTransformShape::registerBasic();
		CSkeletonModel::registerBasic();
		CMeshBaseInstance::registerBasic();
		CMeshMRMInstance::registerBasic();
	}

	CMrmScene()
	{
		scene.addTrav(&hrc);
		scene.addTrav(&clip);
		scene.addTrav(&render);
		scene.addTrav(&light);
		// A skeleton joins its load-balancing group when it is made.
		scene.addTrav(&balancing);
		hrc.setRoot(root = scene.createModel(TransformId));
		clip.setRoot(root);
		scene.setDriver(&driver);
	}
	~CMrmScene() override { scene.release(); }

	/// A new instance of the shape in the scene, with its own copies of the shape's materials.
	CMeshMRMInstance *instanceOf(CMeshMRM *shape)
	{
		return static_cast<CMeshMRMInstance *>(shape->createInstance(scene));
	}

	/// A shape around a geometry read from the bytes, with opaque materials and then transparent ones.
	CCountedPtr<CMeshMRM> shapeOf(const std::vector<uint8> &geometry, uint32 opaque = 1, uint32 transparent = 0)
	{
		CMeshBaseBuildData base;
		base.Materials.resize(opaque + transparent);
		for (uint32 i = opaque; i < opaque + transparent; ++i)
			base.Materials[i].setBlend(true);
		CCountedPtr<CMeshMRM> shape = new CMeshMRM;
		shape->buildFromBaseData(base);
		readGeom(shape->getMRMGeom(), geometry);
		return shape;
	}

	/// A chain of bones, each one unit along x from its father.
	CSkeletonModel *skeletonOf(const std::vector<std::string> &names)
	{
		std::vector<CBoneBase> bones(names.size());
		for (size_t i = 0; i < names.size(); ++i)
		{
			bones[i].Name = names[i];
			bones[i].FatherId = sint32(i) - 1;
			if (i > 0)
				bones[i].DefaultPos.setDefaultValue(CVector(1, 0, 0));
		}
		skeletonShape = new CSkeletonShape;
		skeletonShape->build(bones);
		return static_cast<CSkeletonModel *>(skeletonShape->createInstance(scene));
	}

	CRecordingDriver driver;
	CScene scene;
	CMrmGraphTrav hrc{HrcTravId};
	CMrmGraphTrav clip{ClipTravId};
	CMrmTypedTrav<CDefaultRenderObs> render{RenderTravId};
	CMrmTypedTrav<CDefaultLightObs> light{LightTravId};
	CLoadBalancingTrav balancing;
	IModel *root = nullptr;
	CCountedPtr<CSkeletonShape> skeletonShape;
};

} // namespace KVTEST
