// A list of nodes becomes an instance group: ordinary nodes are placed instances of their shape files, nodes flagged
// as clusters and portals become the convex cells of the group and the openings between them.

#include "light_info.h"
#include "mesh_build_world.h"
#include "scene_exporter.h"

#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/scene/instance_group.h"
#include "kiv/misc/debug.h"
#include "platform/max/color.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/object.h"

#include <algorithm>
#include <memory>

using namespace KV3D;
using namespace KVMISC;

/// The class of the system's own patch object: terrain zones are never part of a group, nor cast lightmap shadows.
static const Class_ID TpoClassId(0x368C679F, 0x711C22EE);

bool isTpoNode(INode *node, TimeValue time)
{
	Object *object = node->EvalWorldState(time).obj;
	return object && object->CanConvertToType(TpoClassId);
}

namespace
{

// The accelerator setting: its kind in bits 0 and 1, then four switches.
constexpr int AcceleratorKindMask = 3;
constexpr int NotAnAccelerator = 0;
constexpr int PortalKind = 1;
constexpr int ClusterKind = 2;
constexpr int FatherVisibleBit = 4;
constexpr int VisibleFromFatherBit = 8;
constexpr int DynamicPortalBit = 16;
constexpr int ClusterizeBit = 32;
constexpr int DefaultAccelerator = 32;

int acceleratorOf(INode *node)
{
	return CSceneExporter::readAppDataInt(node, AppDataAccelerator, DefaultAccelerator);
}

/// An accelerator of that kind that has a mesh to make its volume of.
bool isAcceleratorNode(INode *node, TimeValue time, int kind)
{
	return (acceleratorOf(node) & AcceleratorKindMask) == kind && !isTpoNode(node, time) &&
	       CSceneExporter::canExportAsMesh(node, time, true);
}

bool isInstanceNode(INode *node, TimeValue time)
{
	if ((acceleratorOf(node) & AcceleratorKindMask) != NotAnAccelerator || isTpoNode(node, time))
		return false;
	return CSceneExporter::canExportAsMesh(node, time, true) || CSceneExporter::isDummyObjectNode(node, time);
}

/// The node's mesh in world space; empty for a node without a mesh.
std::unique_ptr<CMeshBuildData> worldMesh(CSceneExporter &exporter, INode *node, TimeValue time)
{
	CMeshBaseBuildData *baseBuild = nullptr;
	std::unique_ptr<CMeshBuildData> build(exporter.makeNodeMeshBuild(node, time, baseBuild, CMatrix()));
	const std::unique_ptr<CMeshBaseBuildData> base(baseBuild);
	transformMeshBuildToWorld(*build, *base, CVector(0.f, 0.f, 0.f));
	return build;
}

/// The outline of a flat mesh: starting from face 0, every face that shares an edge with the outline so far puts
/// its third vertex between that edge's two ends. Faces that never touch the outline are left out.
std::vector<CVector> portalPolygon(const CMeshBuildData &mesh)
{
	std::vector<CVector> polygon;
	if (mesh.Faces.empty())
		return polygon;
	const auto vertexOf = [&](size_t face, int corner) { return mesh.Faces[face].Corners[corner].VertexIndex; };
	std::vector<uint32> outline = {vertexOf(0, 0), vertexOf(0, 1), vertexOf(0, 2)};
	std::vector<bool> used(mesh.Faces.size(), false);
	used[0] = true;

	bool grown = true;
	while (grown)
	{
		grown = false;
		for (size_t face = 0; face < mesh.Faces.size() && !grown; ++face)
		{
			if (used[face])
				continue;
			for (int edge = 0; edge < 3 && !grown; ++edge)
			{
				const uint32 a = vertexOf(face, edge), b = vertexOf(face, (edge + 1) % 3);
				const uint32 third = vertexOf(face, (edge + 2) % 3);
				for (size_t i = 0; i < outline.size(); ++i)
				{
					const uint32 first = outline[i], second = outline[(i + 1) % outline.size()];
					if ((first == a && second == b) || (first == b && second == a))
					{
						outline.insert(outline.begin() + std::ptrdiff_t(i) + 1, third);
						used[face] = true;
						grown = true;
						break;
					}
				}
			}
		}
	}
	for (const uint32 vertex : outline)
		polygon.push_back(mesh.Vertices[vertex]);
	return polygon;
}

/// A host colour channel, 0 to 1, as a byte.
uint8 channelByte(float value)
{
	return uint8(std::clamp(value * 255.f, 0.f, 255.f));
}

CRGBA toRGBA(const Color &colour)
{
	return CRGBA(channelByte(colour.r), channelByte(colour.g), channelByte(colour.b), 255);
}

/// A real-time light node becomes a static point light of the group, and a directional one may switch the group's
/// real-time sun on.
void addGroupLight(INode *node, TimeValue time, std::vector<CNamedPointLight> &pointLights, bool &realTimeSun)
{
	if (CSceneExporter::readAppDataInt(node, AppDataRealTimeLight, 1) != 1)
		return;
	CLightInfo info;
	info.convertFromMaxLight(*node, time);
	if (info.Kind == KindDirectional)
	{
		if (CSceneExporter::readAppDataInt(node, AppDataRealTimeSunLight, 0) == 1)
			realTimeSun = true;
		return;
	}

	CNamedPointLight light;
	light.setPosition(info.Position);
	light.setAttenuation(info.AttenuationStart, info.AttenuationEnd);
	CRGBA ambient = info.AmbientColor;
	ambient.A = 255;
	light.setAmbient(ambient);
	light.setDiffuse(info.DiffuseColor);
	light.setSpecular(info.SpecularColor);
	light._DefaultAmbient = ambient;
	light._DefaultDiffuse = info.DiffuseColor;
	light._DefaultSpecular = info.SpecularColor;
	light._Name = info.Group;
	if (info.AmbientOnly || info.Kind == KindAmbient)
		light.setType(CPointLight::AmbientKind);
	else if (info.Kind == KindPoint)
		light.setType(CPointLight::PointKind);
	else if (info.Kind == KindSpot)
	{
		light.setType(CPointLight::SpotKind);
		light.setSpotDirection(info.Direction);
		light.setSpotAngle(info.HotspotAngle, info.FalloffAngle);
	}
	else
	{
		kvstop;
		return;
	}
	pointLights.push_back(light);
}

} // namespace

CInstanceGroup *CSceneExporter::makeInstanceGroup(const std::vector<INode *> &nodes, std::vector<INode *> &out,
                                                  TimeValue time)
{
	// Misshapen cells and openings are warned about, and the group is built all the same.
	createDebugLoggers();

	// Instance indices are ranks among the instance nodes of the list.
	std::vector<INode *> instanceNodes;
	for (INode *node : nodes)
		if (isInstanceNode(node, time))
			instanceNodes.push_back(node);
	const auto instanceIndex = [&](INode *node) -> sint32
	{
		const auto found = std::find(instanceNodes.begin(), instanceNodes.end(), node);
		return found == instanceNodes.end() ? -1 : sint32(found - instanceNodes.begin());
	};

	std::vector<CInstance> instances(instanceNodes.size());
	out = instanceNodes;
	for (size_t k = 0; k < instanceNodes.size(); ++k)
	{
		INode *node = instanceNodes[k];
		CInstance &instance = instances[k];
		instance.ExcludedFromScene = readAppDataInt(node, AppDataDontAddToScene, 0) != 0;
		instance.InstanceName = readAppDataString(node, AppDataInstanceName, "");
		if (instance.InstanceName.empty())
			instance.InstanceName = nodeNameString(node);
		instance.CastsNoShadow = !node->CastShadows();
		INode *parent = node->GetParentNode();
		instance.ParentIndex = !parent || parent->IsRootNode() ? -1 : instanceIndex(parent);

		// Groups are placed as they stand at the start of the animation, relative to the parent node whether or
		// not it is part of the group.
		instance.ShapeName = getShapeName(node);
		Matrix3 local = node->GetNodeTM(0);
		if (parent)
			local = local * Inverse(parent->GetNodeTM(0));
		splitMatrix(instance.Scale, instance.Rotation, instance.Position, local);
	}

	std::vector<CCluster> clusters;
	for (INode *node : nodes)
	{
		if (!isAcceleratorNode(node, time, ClusterKind))
			continue;
		const int accelerator = acceleratorOf(node);
		const std::unique_ptr<CMeshBuildData> mesh = worldMesh(*this, node, time);
		CCluster cluster;
		for (const CBuildFace &face : mesh->Faces)
			if (!cluster.makeVolume(mesh->Vertices[face.Corners[0].VertexIndex],
			                        mesh->Vertices[face.Corners[1].VertexIndex],
			                        mesh->Vertices[face.Corners[2].VertexIndex]))
				WarningLog->displayLine("The cluster %s is not convex.", nodeNameString(node).c_str());
		cluster.FatherVisible = (accelerator & FatherVisibleBit) != 0;
		cluster.VisibleFromFather = (accelerator & VisibleFromFatherBit) != 0;
		cluster.Name = nodeNameString(node);
		clusters.push_back(std::move(cluster));
	}

	std::vector<CPortal> portals;
	for (INode *node : nodes)
	{
		if (!isAcceleratorNode(node, time, PortalKind))
			continue;
		const std::string name = nodeNameString(node);
		const std::unique_ptr<CMeshBuildData> mesh = worldMesh(*this, node, time);
		const std::vector<CVector> polygon = portalPolygon(*mesh);
		CPortal portal;
		if (!portal.setPoly(polygon))
			WarningLog->displayLine("The portal %s is not convex.", name.c_str());
		if (acceleratorOf(node) & DynamicPortalBit)
			portal.setName(name);
		const auto holdsPolygon = [&](const CCluster &cluster) {
			return std::all_of(polygon.begin(), polygon.end(),
			                   [&](const CVector &p) { return cluster.containsPoint(p); });
		};
		if (std::count_if(clusters.begin(), clusters.end(), holdsPolygon) != 2)
			WarningLog->displayLine("The portal %s has not 2 clusters.", name.c_str());
		portals.push_back(std::move(portal));
	}

	// Without clusters there is nothing to attach instances to, and their meshes need not be built.
	for (size_t k = 0; k < instanceNodes.size() && !clusters.empty(); ++k)
	{
		INode *node = instanceNodes[k];
		if (!(acceleratorOf(node) & ClusterizeBit))
			continue;
		const std::unique_ptr<CMeshBuildData> mesh = worldMesh(*this, node, time);
		for (size_t c = 0; c < clusters.size(); ++c)
		{
			const CCluster &cluster = clusters[c];
			if (std::any_of(mesh->Vertices.begin(), mesh->Vertices.end(),
			                [&](const CVector &p) { return cluster.containsPoint(p); }))
				instances[k].Clusters.push_back(sint32(c));
		}
		if (instances[k].Clusters.empty())
			WarningLog->displayLine("ERROR: Object %s is not attached to any cluster\nbut his flag clusterize is set",
			                        nodeNameString(node).c_str());
	}

	std::vector<CNamedPointLight> pointLights;
	bool realTimeSun = false;
	for (INode *node : nodes)
		if (isLightNode(node, time))
			addGroupLight(node, time, pointLights, realTimeSun);

	auto group = std::make_unique<CInstanceGroup>();
	group->build(CVector(0.f, 0.f, 0.f), instances, clusters, portals, pointLights);
	group->setRealTimeSunContribution(realTimeSun);
	return group.release();
}

CRGBA CSceneExporter::sceneAmbientColor(TimeValue time) const
{
	Interval valid = FOREVER;
	return toRGBA(_Interface->GetAmbient(time, valid));
}

CRGBA CSceneExporter::sceneBackgroundColor(TimeValue time) const
{
	Interval valid = FOREVER;
	return toRGBA(_Interface->GetBackGround(time, valid));
}
