/// What every mesh shape shares, whatever its geometry: the materials, the records that let material values be
/// animated, the lightmaps the materials show, the default transform values of new instances, the blend-shape
/// channels and three behaviour flags. The plain, multi-LOD and progressive meshes derive from it; the scene export
/// fills a `CMeshBaseBuildData` that the shape copies.
///
/// The shape outlives its instances (each holds a counted reference to it): instances keep pointers to the
/// animation records and the morph channels.
#pragma once

#include "kiv/3d/animation/track_default.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/mesh/morph_base.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/quat.h"
#include "kiv/misc/vector.h"

#include <list>
#include <map>
#include <string>
#include <vector>

namespace KV3D
{

class CMaterialBase;
class CMeshBaseInstance;
class CScene;

/// One place where a lightmap is shown: material MaterialIndex, its lightmap LightmapIndex.
struct CLightmapSlot
{
	uint8 MaterialIndex = 0;
	uint8 LightmapIndex = 0;

	void serialize(IStream &f) { f.serialize(MaterialIndex, LightmapIndex); }
	bool operator==(const CLightmapSlot &) const = default;
};

using TLightmapUses = std::map<std::string, std::list<CLightmapSlot>>;

/// The build record of the material part, filled by the scene export and owned by its caller.
struct CMeshBaseBuildData
{
	CMeshBaseBuildData();
	~CMeshBaseBuildData();
	CMeshBaseBuildData(const CMeshBaseBuildData &);
	CMeshBaseBuildData &operator=(const CMeshBaseBuildData &);

	/// Filled from the host node's properties; nothing of the engine reads or keeps them.
	bool CastShadows = false;
	bool ReceiveShadows = false;
	bool UseLocalAttenuation = false;
	CVector DefaultPosition;
	CVector DefaultPivotPoint;
	CVector DefaultEulerRotation;
	CQuat DefaultRotation;
	CVector DefaultScaling = CVector(1.f, 1.f, 1.f);
	std::vector<CMaterial> Materials;
	TLightmapUses LightmapUses;
	/// One per blend-shape channel, filled together with MorphNames.
	std::vector<float> DefaultMorphFactors;
	std::vector<std::string> MorphNames;
};

class CMeshBase : public IShape
{
public:
	CMeshBase();
	~CMeshBase() override;

	/// Fills this part from a build record; derived builds call it before building their geometry.
	void buildFromBaseData(const CMeshBaseBuildData &baseData);
	/// Prepares a new instance; derived createInstance operations call it once the model has its shape.
	void setupInstance(CMeshBaseInstance *instance, CScene *scene);
	/// Reads or writes this part (version 6); derived serialize operations call it first.
	void serializeMeshBase(IStream &f);

	/// Declares the material of that index animated under matName; an index out of range does nothing.
	void setMaterialAnimation(uint32 materialIndex, const std::string &matName);
	/// Lightable as soon as one material is not a lightmap material.
	void updateLightable();

	void flushTextures(IDriver &driver) override;
	[[nodiscard]] bool getInstanceFlag() const override { return _LocalAttenuation; }

	[[nodiscard]] uint32 getNbMaterial() const { return uint32(_MaterialList.size()); }
	[[nodiscard]] const CMaterial &getMaterial(uint32 index) const { return _MaterialList[index]; }
	[[nodiscard]] CMaterial &getMaterial(uint32 index) { return _MaterialList[index]; }
	[[nodiscard]] const TLightmapUses &getLightmapUses() const { return _LightmapUses; }
	[[nodiscard]] const std::map<uint32, CMaterialBase> &getMaterialAnimations() const { return _MaterialAnimations; }
	[[nodiscard]] const std::vector<CMorphBase> &getMorphChannels() const { return _MorphChannels; }
	[[nodiscard]] bool isLightable() const { return _Lightable; }
	[[nodiscard]] bool isSelfAnimated() const { return _SelfAnimated; }
	void setSelfAnimated(bool on) { _SelfAnimated = on; }

	/// The defaults of an instance's transform values: position, Euler rotation, rotation, scale, pivot.
	CTrackDefaultVector _DefaultPosition;
	CTrackDefaultVector _DefaultPivotPoint;
	CTrackDefaultVector _DefaultEulerRotation;
	CTrackDefaultQuat _DefaultRotation;
	CTrackDefaultVector _DefaultScaling;

protected:
	std::vector<CMaterial> _MaterialList;
	TLightmapUses _LightmapUses;
	std::map<uint32, CMaterialBase> _MaterialAnimations;
	std::vector<CMorphBase> _MorphChannels;
	bool _Lightable = false;
	bool _LocalAttenuation = false;
	bool _SelfAnimated = false;
};

} // namespace KV3D
