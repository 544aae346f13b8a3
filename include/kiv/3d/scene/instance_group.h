/// An instance group: a placed set of shape instances (which shape file where, under which parent), the portal
/// clusters and portals around them, the static point lights that light them and the precomputed lighting of the
/// ground under them. The exporter builds one and writes it as a `.ig` file; the instance lighter reads one back
/// and builds a lit copy.
///
/// The group owns its records, clusters and portals by value. A cluster points at the portals that touch it and a
/// portal at its two clusters, all inside the group's own vectors: `build` and reading make those links, `retrieve`
/// hands out copies without them. Placed in a scene (`addToScene`), the group's clusters become cluster models of
/// that scene, listed in `_ClusterInstances` in the group's order, and its portals link those models instead.
#pragma once

#include "kiv/3d/light/ig_surface_light.h"
#include "kiv/3d/light/named_point_light_array.h"
#include "kiv/3d/scene/cluster.h"
#include "kiv/3d/scene/portal.h"
#include "kiv/misc/quat.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/vector.h"

#include <string>
#include <vector>

namespace KVMISC
{
class IStream;
}

namespace KV3D
{

class CScene;
class CTransform;

/// One placed shape of a group.
struct CInstance
{
	static constexpr uint8 NoLight = 255;

	/// The shape file, "table.shape" for example.
	std::string ShapeName;
	/// Index of the parent instance in the group, -1 for none.
	sint32 ParentIndex = -1;
	/// Indices into the group's clusters.
	std::vector<sint32> Clusters;
	// Relative to the parent.
	CQuat Rotation = CQuat::Identity;
	CVector Position = CVector::Null;
	CVector Scale = CVector(1, 1, 1);
	std::string InstanceName;
	/// Not to be put into a scene.
	bool ExcludedFromScene = false;
	/// Casts no shadow in the instance lighter.
	bool CastsNoShadow = false;
	/// The instance lighter leaves it unlit.
	bool NoStaticLighting = false;
	/// SunContribution, Light and LocalAmbientId hold the instance lighter's results.
	bool StaticLit = false;
	uint8 SunContribution = 0;
	/// The at most two point lights of the group that light it most; NoLight ends the list.
	uint8 Light[2] = {NoLight, NoLight};
	uint8 LocalAmbientId = NoLight;

	/// Version 4; older versions read as their fields allow.
	void serialize(IStream &f);
};

class CInstanceGroup
{
public:
	/// Empty, with the real-time sun contribution on, and the surface lighting bound to this group.
	CInstanceGroup();
	~CInstanceGroup();
	/// The clusters and portals link into the group's own vectors, so a group is not copied; use retrieve and
	/// build.
	CInstanceGroup(const CInstanceGroup &) = delete;
	CInstanceGroup &operator=(const CInstanceGroup &) = delete;

	/// Fills the group: the records, clusters and portals are copied and linked, the lights sorted by group name
	/// with every light number of the records (and of surfaceLight's cells) renumbered to match. Without
	/// surfaceLight the group has no surface lighting.
	void build(const CVector &groupPosition, const std::vector<CInstance> &instances,
	           const std::vector<CCluster> &clusters, const std::vector<CPortal> &portals,
	           const std::vector<CNamedPointLight> &pointLights,
	           const CIGSurfaceLight::TRetrieverGridMap *surfaceLight = nullptr, float cellSize = 0);
	/// Copies everything out again, without the links between clusters and portals, and with the sorted lights.
	void retrieve(CVector &groupPosition, std::vector<CInstance> &instances, std::vector<CCluster> &clusters,
	              std::vector<CPortal> &portals, std::vector<CNamedPointLight> &pointLights) const;

	/// The `.ig` form: "GRPT", version 5. Older versions read; a newer one, a foreign check word or a portal
	/// number past the portals throws.
	void serialize(IStream &f);

	[[nodiscard]] uint32 getNumInstance() const { return uint32(_Instances.size()); }
	[[nodiscard]] const CInstance &getInstance(uint32 instanceNb) const { return _Instances[instanceNb]; }
	[[nodiscard]] CInstance &getInstance(uint32 instanceNb) { return _Instances[instanceNb]; }
	[[nodiscard]] const CVector &getInstancePos(uint32 instanceNb) const { return _Instances[instanceNb].Position; }
	[[nodiscard]] const CQuat &getInstanceRot(uint32 instanceNb) const { return _Instances[instanceNb].Rotation; }
	[[nodiscard]] const CVector &getInstanceScale(uint32 instanceNb) const { return _Instances[instanceNb].Scale; }
	[[nodiscard]] const std::string &getShapeName(uint32 instanceNb) const { return _Instances[instanceNb].ShapeName; }
	[[nodiscard]] const CVector &getGroupPosition() const { return _GroupPosition; }
	[[nodiscard]] const CNamedPointLightArray &getPointLightArray() const { return _PointLightArray; }
	[[nodiscard]] const CIGSurfaceLight &getSurfaceLight() const { return _SurfaceLight; }
	[[nodiscard]] bool getRealTimeSunContribution() const { return _RealTimeSunContribution; }
	void setRealTimeSunContribution(bool enable) { _RealTimeSunContribution = enable; }

	/// Puts the group into a scene: a cluster model for each cluster, under the scene's root cluster, linked by the
	/// group's portals, and an instance model for each record not excluded from scenes, placed relative to its
	/// parent and given its clusters. A shape the scene cannot find leaves its record without a model. False, and
	/// nothing done, when the group is in a scene already.
	bool addToScene(CScene &scene);
	/// Deletes the models addToScene made and puts the portals back on the group's own clusters.
	void removeFromScene(CScene &scene);
	/// The model of record i while the group is in a scene; null for a record that has none.
	[[nodiscard]] CTransform *getTransform(uint32 instanceNb) const
	{
		return instanceNb < _Transforms.size() ? _Transforms[instanceNb] : nullptr;
	}

	std::vector<CInstance> _Instances;
	std::vector<CPortal> _Portals;
	std::vector<CCluster> _Clusters;
	/// The cluster models of the group in a scene, in the group's order; the clip pass searches them in that order.
	/// The scene's own group holds the root cluster here.
	std::vector<CCluster *> _ClusterInstances;

private:
	/// Links every portal to the clusters of clusterSet that hold all its points.
	void linkPortals(const std::vector<CCluster *> &clusterSet);
	/// Whether following parents up from record i comes back to it.
	[[nodiscard]] bool parentChainLoops(size_t i) const;
	/// Gives the portals the clusters that the clusters' portal lists name.
	void relinkPortalsFrom(const std::vector<CCluster *> &clusterSet);

	CVector _GroupPosition = CVector::Null;
	bool _RealTimeSunContribution = true;
	CNamedPointLightArray _PointLightArray;
	CIGSurfaceLight _SurfaceLight;
	/// The instance models while the group is in a scene, one per record (null where none was made).
	std::vector<CTransform *> _Transforms;
	/// Every model made by addToScene; the scene may delete them first, and these tell which still live.
	std::vector<CWeakRefPtr<IModel>> _SceneModels;
	CScene *_Scene = nullptr;
};

} // namespace KV3D
