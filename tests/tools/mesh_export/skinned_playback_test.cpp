#include "export_fixture.h"

#include "kiv/3d/animation/anim_set.h"
#include "kiv/3d/animation/animation.h"
#include "kiv/3d/animation/channel_mixer.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/register_3d.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/3d/scene/skeleton_model.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/misc/mem_stream.h"
#include "platform/max/modifier.h"
#include "platform/max/scene_import.h"
#include "platform/max/skin.h"

#include <filesystem>
#include <memory>
#include <vector>

using namespace KV3D;
using namespace KVMISC;
using namespace KVTEST;

namespace
{

const std::string Models = "/usr/share/assimp/models/";

/// The object as the engine reads it back from its file.
template <class T>
T *throughStream(T &object)
{
	CMemStream out;
	object.serialize(out);
	CMemStream in(true);
	in.fill(out.getBuffer(), out.getLength());
	auto *copy = new T;
	copy->serialize(in);
	return copy;
}

IShape *shapeThroughStream(IShape *shape)
{
	CMemStream out;
	CShapeStream written(shape);
	written.serialize(out);
	CMemStream in(true);
	in.fill(out.getBuffer(), out.getLength());
	CShapeStream read;
	read.serialize(in);
	return read.getShape();
}

CVector toVector(const Point3 &p)
{
	return CVector(p.x, p.y, p.z);
}

/// The node's points in world space at t, as the host deforms them.
std::vector<CVector> hostPoints(INode *node, TimeValue t)
{
	const ObjectState state = node->EvalWorldState(t);
	const Matrix3 tm = node->GetObjectTM(t);
	std::vector<CVector> points;
	for (int i = 0; i < state.obj->NumPoints(); ++i)
		points.push_back(toVector(state.obj->GetPoint(i) * tm));
	return points;
}

} // namespace

// The skeleton, skin and animation of a skinned model, read back and played in the engine, put every vertex where
// the host's own deformation puts it, at several times.
TEST_F(ExportTest, AnExportedSkinPlaysWhereTheHostDeformsIt)
{
	const std::string file = Models + "X/Testwuson.X";
	ASSERT_TRUE(std::filesystem::exists(file)) << file << " is not installed (assimp-testmodels)";
	register3dStreamableClasses();
	CScene::registerModelClasses();
	importFile(file.c_str());

	std::vector<INode *> skinned;
	std::vector<INode *> all;
	exporter->collectObjectNodes(all, 0);
	for (INode *node : all)
		if (CSceneExporter::canExportAsMesh(node, 0, true) && CSceneExporter::hasSkinning(node))
			skinned.push_back(node);
	ASSERT_FALSE(skinned.empty());

	for (INode *node : skinned)
	{
		SCOPED_TRACE(node->GetName());
		// As the export commands do: the skeleton of the skin's root with its bind poses, the mesh, the animation.
		INode *root = CSceneExporter::findSkinSkeletonRoot(node);
		ASSERT_NE(root, nullptr);
		TBindPoseMap poses;
		CSceneExporter::collectSkinBones(node, poses);
		CCountedPtr<CSkeletonShape> exportedSkeleton = new CSkeletonShape;
		TBoneIndexMap index;
		exporter->makeSkeletonShape(*exportedSkeleton, root, &poses, index, 0);
		CCountedPtr<IShape> exportedMesh = exporter->makeShape(node, 0, &index, true);
		ASSERT_NE(exportedMesh, nullptr);
		CAnimation exportedAnimation;
		exporter->addNodeAnimation(exportedAnimation, root, "", root->GetParentNode() == ip->GetRootNode());
		ASSERT_GT(exportedAnimation.getNumTrack(), 0u);
		const float end = exportedAnimation.getEndTime();
		ASSERT_GT(end, 0.f);

		// What the engine loads.
		CCountedPtr<IShape> skeletonShape = shapeThroughStream(exportedSkeleton);
		CCountedPtr<IShape> meshShape = shapeThroughStream(exportedMesh);
		auto *mesh = dynamic_cast<CMesh *>(meshShape.getPtr());
		ASSERT_NE(mesh, nullptr);
		ASSERT_TRUE(mesh->getGeometry().isSkinned());
		CAnimSet set;
		const uint32 animationId = set.addAnimation("walk", throughStream(exportedAnimation));

		CScene scene;
		scene.createDefaultTraversals();
		scene.createDefaultRoots();
		auto *skeleton = static_cast<CSkeletonModel *>(skeletonShape->createInstance(scene));
		ASSERT_NE(skeleton, nullptr);
		skeleton->setTransformMode(ITransformable::RotQuat);
		CChanMixer mixer;
		mixer.useAnimationSet(&set);
		skeleton->registerToChannelMixer(&mixer, "");
		mixer.playInSlot(0, animationId);
		mixer.setSlotWeight(0, 1.f);
		for (uint32 b = 0; b < uint32(skeleton->Bones.size()); ++b)
			skeleton->incrementBoneUsage(b, CSkeletonModel::UsageForced);
		CMeshGeom &geometry = mesh->getGeometry();
		geometry.bindBonesToSkeleton(skeleton);

		// Each engine vertex is a host point: the one at its place in the bind pose, where the skin was bound.
		Modifier *skin = CSceneExporter::getNodeModifier(node, SKIN_CLASSID.PartA(), SKIN_CLASSID.PartB());
		ASSERT_NE(skin, nullptr);
		Matrix3 bindTM;
		ASSERT_EQ(static_cast<ISkin *>(skin->GetInterface(I_SKIN))->GetSkinInitTM(node, bindTM, true), SKIN_OK);
		std::vector<CVector> bound;
		skin->DisableMod();
		const ObjectState undeformed = node->EvalWorldState(0);
		for (int i = 0; i < undeformed.obj->NumPoints(); ++i)
			bound.push_back(toVector(undeformed.obj->GetPoint(i) * bindTM));
		skin->EnableMod();
		CVertexBuffer &vb = geometry.getVertexBuffer();
		std::vector<size_t> hostOf(vb.getNumVertices());
		for (uint32 v = 0; v < vb.getNumVertices(); ++v)
		{
			const CVector p = *static_cast<const CVector *>(vb.getPositionPointer(v));
			size_t best = 0;
			for (size_t i = 1; i < bound.size(); ++i)
				if ((bound[i] - p).sqrnorm() < (bound[best] - p).sqrnorm())
					best = i;
			ASSERT_LT((bound[best] - p).norm(), 1e-3f) << v;
			hostOf[v] = best;
		}

		float largest = 0.f;
		uint64 date = 1;
		for (const float fraction : {0.f, 0.2f, 0.45f, 0.7f, 1.f})
		{
			const float seconds = end * fraction;
			SCOPED_TRACE(seconds);
			mixer.setSlotTime(0, seconds);
			mixer.eval(false, date);
			scene.updateModelList();
			scene.getHrcTrav()->traverse();
			skeleton->animateBones(0.f, date);
			geometry.skinVertices(skeleton);
			++date;

			const std::vector<CVector> host = hostPoints(node, TimeValue(seconds * 4800.f + 0.5f));
			// Skinned vertices are in the skeleton's space; the skeleton's world matrix draws them.
			const CMatrix &skeletonWorld = skeleton->getWorldMatrix();
			float worst = 0.f;
			for (uint32 v = 0; v < vb.getNumVertices(); ++v)
			{
				const CVector p = skeletonWorld * *static_cast<const CVector *>(vb.getPositionPointer(v));
				worst = std::max(worst, (p - host[hostOf[v]]).norm());
				largest = std::max(largest, (host[hostOf[v]] - bound[hostOf[v]]).norm());
			}
			EXPECT_LT(worst, 1e-2f);
		}
		// The animation does move the mesh, so that the comparison means something.
		EXPECT_GT(largest, 0.1f);
		scene.release();
	}
}
