/*
 * Keeps a set of placed shapes, cells, portals and lights as data, and turns it into models of a
 * scene on demand. build() or serialize() fills the records and links cells and portals;
 * addToScene() makes a model for each cell and for each usable instance, and removeFromScene()
 * deletes them again. The group's own cells remain as templates, while its portals are shared:
 * they point to the cell models while the group is in a scene and to the templates otherwise.
 * Cells and portals hold raw pointers into _Clusters and _Portals, so neither vector may be
 * resized once linked.
 */
#include "kiv/3d/scene/instance_group.h"

#include "kiv/3d/scene/clip_trav.h"
#include "kiv/3d/scene/hrc_trav.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/scene/transform_shape.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/mem_stream.h"
#include "kiv/misc/stream.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// "GRPT" as one little-endian word.
constexpr uint32 GroupCheckWord = 0x54505247;
constexpr uint32 GroupVersion = 5;
constexpr uint32 InstanceVersion = 4;

/// Renumbers one light number through the light array's remap table; out-of-range numbers are left alone.
void remapLight(uint8 &light, const std::vector<uint32> &remap)
{
	// With remap[3] equal to 0, light 3 becomes light 0.
	if (light < remap.size())
		light = uint8(remap[light]);
}

/// The local volume, box, name and visibility flags of one cluster, given to another.
void copyClusterData(CCluster &from, CCluster &to)
{
	// Going through the stream copies just what CCluster::serialize() stores. The target keeps its
	// own portals, father and grid entry, which a plain assignment could overwrite with those of
	// the source.
	CMemStream stream(false);
	from.serialize(stream);
	stream.reverseDirection();
	to.serialize(stream);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// CInstance

void CInstance::serialize(IStream &f)
{
	// Fields follow the newest version first, and the order must stay the same for reading and
	// writing. Where an older stream lacks a field, a default replaces what the object held
	// before.
	const uint32 version = f.serializeVersion(InstanceVersion);
	if (version >= 4)
		f.serialize(LocalAmbientId);
	else if (f.isReading())
		LocalAmbientId = NoLight;

	if (version >= 3)
		f.serialize(NoStaticLighting, CastsNoShadow, StaticLit, SunContribution, Light[0], Light[1]);
	else if (f.isReading())
		NoStaticLighting = CastsNoShadow = StaticLit = false;

	if (version >= 2)
		f.serialize(InstanceName, ExcludedFromScene);
	if (version >= 1)
		f.serialize(Clusters);

	f.serialize(ShapeName);
	f.serialize(Position, Rotation, Scale);
	f.serialize(ParentIndex);
}

// ---------------------------------------------------------------------------------------------------------------------
// CInstanceGroup

CInstanceGroup::CInstanceGroup()
{
	_SurfaceLight.setOwner(this);
}

CInstanceGroup::~CInstanceGroup()
{
	if (_Scene)
		removeFromScene(*_Scene);
}

void CInstanceGroup::linkPortals(const std::vector<CCluster *> &clusterSet)
{
	for (CPortal &portal : _Portals)
	{
		const std::vector<CVector> &poly = portal.getWorldPoly();
		for (CCluster *cluster : clusterSet)
		{
			// Each corner must lie in the cell, within the tolerance of containsPoint(). A portal
			// on the wall between two cells therefore passes for both.
			const bool inside =
			    std::all_of(poly.begin(), poly.end(), [&](const CVector &p) { return cluster->containsPoint(p); });
			if (!inside)
				continue;
			// A portal joins two clusters; a third that holds it still lists it.
			portal.setCluster(cluster);
			cluster->linkPortal(&portal);
		}
	}
}

void CInstanceGroup::build(const CVector &groupPosition, const std::vector<CInstance> &instances,
                           const std::vector<CCluster> &clusters, const std::vector<CPortal> &portals,
                           const std::vector<CNamedPointLight> &pointLights,
                           const CIGSurfaceLight::TRetrieverGridMap *surfaceLight, float cellSize)
{
	_GroupPosition = groupPosition;
	_Instances = instances;
	_Portals = portals;
	_Clusters = clusters;

	// The copies may still point into the caller's vectors: they are linked anew here.
	for (CPortal &portal : _Portals)
		portal.resetClusterLinks();
	std::vector<CCluster *> clusterSet;
	clusterSet.reserve(_Clusters.size());
	for (CCluster &cluster : _Clusters)
	{
		cluster.resetPortalLinks();
		clusterSet.push_back(&cluster);
	}
	// Needs the final addresses of the cells and portals, so it runs after both vectors have been
	// copied.
	linkPortals(clusterSet);

	std::vector<uint32> remap;
	// The array may reorder the lights; remap gives the new number for each old one. The instances
	// and the surface light grid still use the caller's numbers, so both are translated below.
	_PointLightArray.build(pointLights, remap);
	for (CInstance &inst : _Instances)
	{
		if (!inst.StaticLit)
			continue;
		// The first empty slot ends the list: a light in slot 1 behind an empty slot 0 is not
		// renumbered.
		for (uint l = 0; l < 2 && inst.Light[l] != CInstance::NoLight; ++l)
		{
			kvassertAs(inst.Light[l] < _PointLightArray.getPointLights().size(),
			           "inst.Light[l] < _PointLightArray.getPointLights().size()");
			remapLight(inst.Light[l], remap);
		}
		if (inst.LocalAmbientId != CInstance::NoLight)
		{
			kvassertAs(inst.LocalAmbientId < _PointLightArray.getPointLights().size(),
			           "inst.LocalAmbientId < _PointLightArray.getPointLights().size()");
			remapLight(inst.LocalAmbientId, remap);
		}
	}

	// Cleared even when no grid is given, so that a second build() does not keep the old one.
	_SurfaceLight.clear();
	if (surfaceLight)
		_SurfaceLight.build(*surfaceLight, cellSize, remap);
}

void CInstanceGroup::retrieve(CVector &groupPosition, std::vector<CInstance> &instances,
                              std::vector<CCluster> &clusters, std::vector<CPortal> &portals,
                              std::vector<CNamedPointLight> &pointLights) const
{
	groupPosition = _GroupPosition;
	instances = _Instances;
	portals = _Portals;
	clusters = _Clusters;
	// The copies still point to this group's cells and portals, which the caller must not reach
	// through them. build() links them anew.
	for (CPortal &portal : portals)
		portal.resetClusterLinks();
	for (CCluster &cluster : clusters)
		cluster.resetPortalLinks();
	// These come in the array's order, which the light numbers in the returned instances already
	// follow.
	pointLights = _PointLightArray.getPointLights();
}

void CInstanceGroup::serialize(IStream &f)
{
	f.serializeCheck(GroupCheckWord);
	const uint32 version = f.serializeVersion(GroupVersion);

	if (version >= 5)
		f.serialize(_RealTimeSunContribution);
	else if (f.isReading())
		_RealTimeSunContribution = true;

	if (version >= 4)
		_SurfaceLight.serialize(f);
	else if (f.isReading())
		_SurfaceLight.clear();

	if (version >= 3)
		_PointLightArray.serialize(f);
	else if (f.isReading())
		_PointLightArray.clear();

	if (version >= 2)
		f.serialize(_GroupPosition);
	else if (f.isReading())
		_GroupPosition = CVector(0, 0, 0);

	if (version >= 1)
	{
		// Both vectors are complete before the links are read, because the links are addresses of
		// their elements.
		f.serialize(_Clusters);
		f.serialize(_Portals);
		// Which portals each cluster lists, as positions in _Portals.
		for (CCluster &cluster : _Clusters)
		{
			uint32 numPortals = uint32(cluster.getPortals().size());
			f.serialize(numPortals);
			if (f.isReading())
			{
				cluster.resetPortalLinks();
				// Read one by one: a damaged count runs into the end of the stream, not into a giant allocation.
				for (uint32 j = 0; j < numPortals; ++j)
				{
					sint32 index = 0;
					f.serialize(index);
					// Checked before use, since the number comes from the stream. The throw leaves
					// the group partly read.
					if (index < 0 || size_t(index) >= _Portals.size())
						throw EInvalidDataStream(f);
					CPortal &portal = _Portals[size_t(index)];
					cluster.linkPortal(&portal);
					portal.setCluster(&cluster);
				}
			}
			else
			{
				for (CPortal *portal : cluster.getPortals())
				{
					// The position follows from the address, so the third portal is written as 2.
					// This holds only while the listed portals are elements of _Portals.
					sint32 index = sint32(portal - _Portals.data());
					f.serialize(index);
				}
			}
		}
	}
	else if (f.isReading())
	{
		_Clusters.clear();
		_Portals.clear();
	}

	f.serialize(_Instances);
}

// ---------------------------------------------------------------------------------------------------------------------
// In a scene

void CInstanceGroup::relinkPortalsFrom(const std::vector<CCluster *> &clusterSet)
{
	// Points the portals at the given cells, which must be in the order of _Clusters. The
	// templates' own portal lists are never cleared here, so they serve as the record of which
	// cell has which portal.
	for (CPortal &portal : _Portals)
		portal.resetClusterLinks();
	for (size_t i = 0; i < _Clusters.size() && i < clusterSet.size(); ++i)
		for (CPortal *portal : _Clusters[i].getPortals())
		{
			// The templates already list their portals; adding to that list here would double the
			// entries and change it while it is being walked.
			if (clusterSet[i] != &_Clusters[i])
				clusterSet[i]->linkPortal(portal);
			portal->setCluster(clusterSet[i]);
		}
}

bool CInstanceGroup::parentChainLoops(size_t i) const
{
	sint32 at = _Instances[i].ParentIndex;
	// The walk must be bounded, because a loop that does not contain i never comes back to it.
	// With parents 0 to 1, 1 to 2 and 2 to 1, instance 0 walks 1, 2, 1, 2 and gives up after four
	// steps, while instance 1 meets itself on the second.
	for (size_t steps = 0; steps <= _Instances.size(); ++steps)
	{
		if (at < 0 || size_t(at) >= _Instances.size())
			return false;
		if (size_t(at) == i)
			return true;
		at = _Instances[size_t(at)].ParentIndex;
	}
	return true; // a loop above i
}

bool CInstanceGroup::addToScene(CScene &scene)
{
	// A group is in one scene at a time. Both early returns leave the group and the scene
	// unchanged.
	if (_Scene)
		return false;
	CClipTrav *clipTrav = scene.getClipTrav();
	CHrcTrav *hrcTrav = scene.getHrcTrav();
	if (!clipTrav || !hrcTrav)
		return false;
	_Scene = &scene;

	// The cells, as models under the scene's root cluster. They are reached through the root cluster, not
	// through the clip pass's root.
	CCluster *rootCluster = clipTrav->getRootCluster();
	_ClusterInstances.clear();
	for (CCluster &cluster : _Clusters)
	{
		auto *model = static_cast<CCluster *>(scene.createModel(ClusterId));
		clipTrav->unlink(nullptr, model);
		copyClusterData(cluster, *model);
		model->Group = this;
		model->setPos(_GroupPosition);
		if (rootCluster)
			model->setFatherCluster(rootCluster);
		_ClusterInstances.push_back(model);
		_SceneModels.emplace_back(model);
	}
	// From here the clip pass goes through the portals to the models and not to the templates.
	relinkPortalsFrom(_ClusterInstances);

	// The instances: a record's place is relative to its parent's, a top record's to the group's.
	_Transforms.assign(_Instances.size(), nullptr);
	// All instances are created before any is linked, since a parent may come later in the list
	// than its child. Skipped ones keep a null entry, so that the indices still match _Instances.
	for (size_t i = 0; i < _Instances.size(); ++i)
	{
		const CInstance &inst = _Instances[i];
		if (inst.ExcludedFromScene)
			continue;
		CTransform *model = scene.createInstance(inst.ShapeName);
		if (!model)
		{
			kvwarning("Shape %s of an instance group not found", inst.ShapeName.c_str());
			continue;
		}
		_Transforms[i] = model;
		_SceneModels.emplace_back(model);
		model->setRotQuat(inst.Rotation);
		model->setScale(inst.Scale);
		model->setClusterSystem(this);

		bool inCluster = false;
		for (const sint32 c : inst.Clusters)
			if (c >= 0 && size_t(c) < _ClusterInstances.size())
			{
				// An instance that spans several cells is linked under each of them, so that it is
				// found through whichever is visible.
				clipTrav->link(_ClusterInstances[size_t(c)], model);
				inCluster = true;
			}
		// Otherwise the instance would also be reached from the clip root, whether or not its
		// cells are seen. One without a valid cell stays there.
		if (inCluster)
			clipTrav->unlink(nullptr, model);
	}
	for (size_t i = 0; i < _Instances.size(); ++i)
	{
		CTransform *model = _Transforms[i];
		if (!model)
			continue;
		// A parent that is out of range, was not created or is part of a loop counts as none, and
		// the instance is placed as a top record. With the group at x = 100, a top record at x = 5
		// stands at 105.
		const sint32 parent = _Instances[i].ParentIndex;
		const bool hasParent =
		    parent >= 0 && size_t(parent) < _Transforms.size() && _Transforms[size_t(parent)] && !parentChainLoops(i);
		if (hasParent)
		{
			hrcTrav->link(_Transforms[size_t(parent)], model);
			model->setPos(_Instances[i].Position);
		}
		else
			model->setPos(_Instances[i].Position + _GroupPosition);
	}
	return true;
}

void CInstanceGroup::removeFromScene(CScene &scene)
{
	if (_Scene != &scene)
		return;
	// The scene may have deleted its models already; the weak references tell which still live.
	for (CWeakRefPtr<IModel> &model : _SceneModels)
		if (IModel *alive = model.get())
		{
			if (auto *shape = dynamic_cast<CTransformShape *>(alive))
				scene.deleteShapeInstance(shape);
			else
				scene.deleteModel(alive);
		}
	_SceneModels.clear();
	_ClusterInstances.clear();
	_Transforms.clear();
	std::vector<CCluster *> own;
	// The models are gone, so the portals go back to the templates; otherwise they would keep
	// pointers to deleted cells.
	for (CCluster &cluster : _Clusters)
		own.push_back(&cluster);
	relinkPortalsFrom(own);
	_Scene = nullptr;
}

} // namespace KV3D
