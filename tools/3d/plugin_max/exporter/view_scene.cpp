// The scene view: the selection exported in memory and shown in the viewer, without writing files.

#include "tools/3d/plugin_max/exporter/kiv_export.h"
#include "tools/3d/plugin_max/exporter/max_instance_lighter.h"
#include "tools/3d/plugin_max/exporter/progress_bar.h"
#include "tools/3d/plugin_max/mesh_export/ig_lighter_lib.h"
#include "tools/3d/plugin_max/mesh_export/light_info.h"
#include "tools/3d/plugin_max/mesh_export/node_app_data.h"

#include "kiv/3d/animation/animation.h"
#include "kiv/3d/effect/water_pool_manager.h"
#include "kiv/3d/scene/instance_group.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/3d/scene/skeleton_shape.h"
#include "kiv/collision/global_retriever.h"
#include "kiv/collision/local_retriever.h"
#include "kiv/misc/debug.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/light.h"
#include "platform/viewer/prismo.h"
#include "platform/windows/message_box.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace KV3D;
using namespace KVMISC;

namespace
{

/// The name under which the view hands every node's own animation to the viewer.
constexpr const char *CurrentAnimationName = "3dsmax current animation";

/// A skeleton as given to the viewer: its id and the bone index map its export filled.
struct CViewSkeleton
{
	uint32 Id = 0;
	TBoneIndexMap BoneIndex;
};

/// The lightmap calculation reports into the progress dialog only while the exporter's options point to it; the
/// guard clears the pointer on every way out.
class CProgressLink
{
public:
	CProgressLink(CSceneExporter &exporter, IProgress &progress) : _Exporter(exporter)
	{
		_Exporter.setProgress(&progress);
	}
	~CProgressLink() { _Exporter.setProgress(nullptr); }
	CProgressLink(const CProgressLink &) = delete;
	CProgressLink &operator=(const CProgressLink &) = delete;

private:
	CSceneExporter &_Exporter;
};

std::string lowerCase(std::string text)
{
	std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
	return text;
}

/// The file name of the node's shape as an instance group names it, and the base name without extension. A name
/// with neither ".shape" nor ".ps" in it is the base name itself, to which ".shape" is added.
void instanceShapeNames(INode *node, std::string &fileName, std::string &baseName)
{
	fileName = CSceneExporter::getShapeName(node);
	if (fileName.find(".shape") == std::string::npos && fileName.find(".ps") == std::string::npos)
	{
		baseName = fileName;
		fileName += ".shape";
		return;
	}
	const std::string::size_type pos = fileName.find('.');
	kvassertAs(pos != std::string::npos, "pos != std::string::npos");
	baseName = fileName.substr(0, pos);
}

/// The instance lighter's oversampling: the option rounded up to a power of two, none for 1, at most the lighter's
/// largest count.
uint32 viewOverSampling(uint32 option)
{
	uint32 samples = 1;
	while (samples < option && samples < CInstanceLighter::MaxOverSamples)
		samples *= 2;
	return samples == 1 ? 0 : samples;
}

/// Lights the group with the instance lighter, its shadows cast by the shapes of the view, and, when the options
/// test the surface lighting, its walkable surfaces too, from the collision retrievers built for it (which the
/// caller deletes). Answers the lit group and deletes the unlit one.
CInstanceGroup *lightGroup(CSceneExporter &exporter, CInstanceGroup &unlit, const CVector &sunDirection,
                           const std::map<std::string, IShape *> &shapeMap, TimeValue time,
                           std::vector<KVCOLL::CLocalRetriever> *&retrieverBank,
                           KVCOLL::CGlobalRetriever *&globalRetriever)
{
	const ExportOptions &options = exporter.getOptions();
	auto lit = std::make_unique<CInstanceGroup>();
	CMaxInstanceLighter lighter;
	lighter.ProgressBar.open(CMaxInstanceLighter::ProgressTotal);
	CInstanceLighter::CLightDesc desc;
	desc.DisableSunContribution = !unlit.getRealTimeSunContribution();
	desc.LightDirection = sunDirection.normalized();
	desc.Shadow = options.Shadow;
	desc.OverSampling = viewOverSampling(options.OverSampling);
	desc.UserShapeMap = shapeMap;
	CSurfaceLightingInput surface;
	if (options.TestSurfaceLighting)
	{
		exporter.makeRetrieversForView(time, retrieverBank, globalRetriever, "col_", "_", surface.IgName);
		surface.RetrieverBank = retrieverBank;
		surface.GlobalRetriever = globalRetriever;
		surface.CellSize = std::clamp(options.SurfaceCellSize, 0.001f, 1000000.f);
		surface.DeltaZ = options.SurfaceDeltaZ;
		surface.ColPrefix = "col_";
		surface.ColSuffix = "_";
	}
	lightInstanceGroup(lighter, unlit, *lit, desc, surface);
	lighter.ProgressBar.close();
	delete &unlit;
	return lit.release();
}

} // namespace

void CKivExport::viewScene(TimeValue time)
{
	CSceneExporter &exporter = *_ExportKiv;
	const ExportOptions &options = exporter.getOptions();
	CScene::registerModelClasses();

	IPrismo *viewer = IPrismo::getInterface(IPrismo::InterfaceVersion);
	if (!viewer)
		return;
	if (viewer->isAlreadyRunning())
	{
		MessageBox(nullptr, "An instance of the viewer is currently running, please close it :)", "Kiv Export",
		           MB_OK | MB_ICONWARNING);
		IPrismo::releaseInterface(viewer);
		return;
	}
	viewer->shareWaterPools(CWaterPoolManager::getPoolManager());
	viewer->createUserInterface(nullptr);

	std::vector<INode *> selection;
	for (int i = 0; i < _Ip->GetSelNodeCount(); ++i)
		selection.push_back(_Ip->GetSelNode(i));
	// Terrain patches are zones, not meshes, even though they can be turned into one.
	const auto isMeshNode = [time](INode *node)
	{ return !isTpoNode(node, time) && CSceneExporter::canExportAsMesh(node, time, true); };
	auto sceneAnimation = std::make_unique<CAnimation>();

	// The bones that the selection's skins use, gathered by skeleton.
	std::map<INode *, TBindPoseMap> skeletonMap;
	for (INode *node : selection)
		if (isMeshNode(node) && CSceneExporter::hasSkinning(node))
			if (INode *root = CSceneExporter::findSkinSkeletonRoot(node))
				CSceneExporter::collectSkinBones(node, skeletonMap[root]);

	// One skeleton for each root, however many skins it drives, with the root's animation.
	std::map<INode *, CViewSkeleton> skeletonShapeMap;
	uint32 meshCount = 0;
	for (INode *node : selection)
	{
		if (!isMeshNode(node))
			continue;
		++meshCount;
		if (!CSceneExporter::hasSkinning(node))
			continue;
		INode *root = CSceneExporter::findSkinSkeletonRoot(node);
		if (!root || skeletonShapeMap.count(root))
			continue;
		auto *skeleton = new CSkeletonShape;
		CViewSkeleton &entry = skeletonShapeMap[root];
		exporter.makeSkeletonShape(*skeleton, root, &skeletonMap[root], entry.BoneIndex, time);
		entry.Id = viewer->addSkeletonShape(skeleton, root->GetName());
		auto *animation = new CAnimation;
		exporter.addNodeAnimation(*animation, root, "", true);
		viewer->addAnimationTo(animation, CurrentAnimationName, entry.Id);
	}

	// The scene's animated lights play by themselves.
	viewer->setAutomaticAnimation(nullptr);
	for (INode *node : selection)
		if (CSceneExporter::readAppDataInt(node, AppDataAnimatedDynamicLight, 0) != 0)
			exporter.addNodeAnimation(*sceneAnimation, node, (std::string(node->GetName()) + ".").c_str(), false);
	viewer->setAutomaticAnimation(sceneAnimation.release());

	std::map<std::string, IShape *> shapeMap;
	std::vector<INode *> groupNodes;
	std::map<INode *, std::unique_ptr<CAnimation>> nodeAnimations;
	CVector sunDirection(0, 1, -1);
	CRGBA sunColour(255, 255, 255, 255);
	{
		CProgressBar progress;
		progress.open(meshCount);
		const CProgressLink link(exporter, progress);
		uint32 meshesDone = 0;
		for (INode *node : selection)
		{
			progress.setLine(0, std::string("Object Name: ") + node->GetName());
			for (unsigned line = 1; line < 10; ++line)
				progress.setLine(line, "");
			progress.setLine(10, "Last Error");
			progress.update();
			if (isMeshNode(node))
			{
				++meshesDone;
				bool finished = false;
				INode *root = CSceneExporter::hasSkinning(node) ? CSceneExporter::findSkinSkeletonRoot(node) : nullptr;
				if (root)
				{
					const auto iteSkel = skeletonMap.find(root);
					kvassertAs(iteSkel != skeletonMap.end(), "iteSkel!=skeletonMap.end()");
					const auto iteSkelShape = skeletonShapeMap.find(root);
					kvassertAs(iteSkelShape != skeletonShapeMap.end(), "iteSkelShape!=mapSkeletonShape.end()");
					if (iteSkelShape != skeletonShapeMap.end())
						if (IShape *shape = exporter.makeShape(node, time, &iteSkelShape->second.BoneIndex, true))
						{
							const sint32 id = viewer->addShape(shape, node->GetName(), sint32(iteSkelShape->second.Id),
							                                   nullptr, true);
							auto *animation = new CAnimation;
							exporter.addNodeAnimation(*animation, node, "",
							                          node->GetParentNode() == exporter.rootNode());
							viewer->addAnimationTo(animation, CurrentAnimationName, uint32(id));
							finished = true;
						}
				}
				if (!finished)
				{
					if (IShape *shape = exporter.makeShape(node, time, nullptr, true))
					{
						std::string fileName, baseName;
						instanceShapeNames(node, fileName, baseName);
						// The viewer keeps a shape only under a name it does not hold yet: a second shape of the
						// same name dies with this reference, and the lighter must not meet it later.
						const CCountedPtr<IShape> alive = shape;
						viewer->addShape(shape, lowerCase(fileName), -1, nullptr, false);
						if (alive->getRefCount() > 1)
							shapeMap[baseName] = shape;
						groupNodes.push_back(node);
					}
					auto animation = std::make_unique<CAnimation>();
					exporter.addNodeAnimation(*animation, node, "", node->GetParentNode() == exporter.rootNode());
					nodeAnimations[node] = std::move(animation);
				}
			}
			progress.setProgress(meshesDone);
			if (progress.isInterrupted())
				break;
		}

		if (options.ExportLighting)
		{
			std::vector<INode *> objects;
			exporter.collectObjectNodes(objects, time);
			for (INode *node : objects)
			{
				if (!CSceneExporter::isLightNode(node, time))
					continue;
				auto *light = static_cast<GenLight *>(node->EvalWorldState(time).obj);
				if (!light->IsDir())
					groupNodes.push_back(node);
				else if (CSceneExporter::readAppDataInt(node, AppDataRealTimeSunLight, 0) == 1)
				{
					groupNodes.push_back(node);
					CLightInfo sun;
					sun.convertFromMaxLight(*node, time);
					sunDirection = sun.Direction;
					sunColour = sun.DiffuseColor;
				}
			}
		}
		progress.close();
	}

	std::vector<INode *> instanceNodes;
	CInstanceGroup *group = exporter.makeInstanceGroup(groupNodes, instanceNodes, time);

	std::vector<KVCOLL::CLocalRetriever> *retrieverBank = nullptr;
	KVCOLL::CGlobalRetriever *globalRetriever = nullptr;
	if (options.ExportLighting)
		group = lightGroup(exporter, *group, sunDirection, shapeMap, time, retrieverBank, globalRetriever);

	const uint32 firstInstance = viewer->addInstanceGroup(group);
	for (uint32 i = 0; i < uint32(instanceNodes.size()); ++i)
	{
		const auto animation = nodeAnimations.find(instanceNodes[i]);
		if (animation == nodeAnimations.end())
			continue;
		viewer->addAnimationTo(animation->second.release(), CurrentAnimationName, firstInstance + i);
		nodeAnimations.erase(animation);
	}
	nodeAnimations.clear();

	if (options.ExportBgColor)
		viewer->setBackgroundColor(exporter.sceneBackgroundColor(time));
	if (options.ExportLighting)
	{
		const CRGBA ambient = exporter.sceneAmbientColor(time);
		viewer->setLightingColor(CRGBA(0, 0, 0, 255));
		viewer->setupSceneLights(1, sunDirection, ambient, sunColour, sunColour);
		if (globalRetriever)
			viewer->setupCollisionData(globalRetriever, group);
	}

	viewer->runViewer();
	viewer->destroyUserInterface();
	viewer->releaseResources();
	IPrismo::releaseInterface(viewer);
	delete globalRetriever;
	delete retrieverBank;
}
