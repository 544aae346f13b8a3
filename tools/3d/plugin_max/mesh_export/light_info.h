/// One host light prepared for lightmapping, and the light lists of a lightmap calculation.
///
/// A `CLightInfo` is a plain record: kind, placement, colours, attenuation, spot cone, shadow switch, projector image
/// and light group. Its coordinates are relative to the lightmap origin, a process-wide point that the lightmap
/// calculation moves near the lit mesh while it runs and sets back to (0, 0, 0) when it ends. Lights are referred to
/// everywhere else by their index in a light list; a layer list groups those indices by light group, one lightmap
/// image per layer.
#pragma once

#include "kiv/misc/bitmap.h"
#include "kiv/misc/matrix.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"
#include "platform/max/interval.h"

#include <string>
#include <vector>

class INode;
class Interface;
struct ExportOptions;

namespace KVMISC
{
class CAxisBox;
}

namespace KV3D
{
struct CMeshBaseBuildData;
struct CMeshBuildData;
} // namespace KV3D

enum TLightInfoKind : KVMISC::uint32
{
	KindAmbient = 0,
	KindPoint = 1,
	KindDirectional = 2,
	KindSpot = 3,
};

class CLightInfo
{
public:
	CLightInfo();

	/// The node evaluates to a light whose light state evaluates.
	static bool isLightNode(INode &node, TimeValue t);
	/// Fills the record from the node; changes nothing when the node is not such a light.
	void convertFromMaxLight(INode &node, TimeValue t);

	std::string Group = "GlobalLight";
	TLightInfoKind Kind = KindPoint;
	KVMISC::CVector Position;
	/// The unit vector in which the light shines.
	KVMISC::CVector Direction = KVMISC::CVector(1.f, 0.f, 0.f);
	float AttenuationStart = 1.f;
	float AttenuationEnd = 2.f;
	/// Half-angles in radians.
	float HotspotAngle = 0.f;
	float FalloffAngle = 0.f;
	KVMISC::CRGBA AmbientColor = KVMISC::CRGBA(0, 0, 0, 0);
	KVMISC::CRGBA DiffuseColor = KVMISC::CRGBA(0, 0, 0, 0);
	/// Kept; the lightmap shading does not use it.
	KVMISC::CRGBA SpecularColor = KVMISC::CRGBA(0, 0, 0, 0);
	bool CastShadows = false;
	bool AmbientOnly = false;
	float Multiplier = 1.f;
	/// Empty unless a spot projects an image; an empty image switches projection off.
	KVMISC::CBitmap ProjectorBitmap;
	/// The light node's transform, whose axes orient the projection.
	KVMISC::CMatrix ProjectorMatrix;
	/// Directional lights: the radius of the lit mesh's box, set by the reach test.
	float DirectionalRadius = 0.f;
	float SoftShadowRadius = 0.f;
	float SoftShadowConeLength = 0.f;
};

using TLightList = std::vector<CLightInfo>;
/// One list of light indices per light group, in the order the groups first appear.
using TLightLayers = std::vector<std::vector<KVMISC::uint32>>;

/// The origin of every light and lumel coordinate; (0, 0, 0) outside a lightmap calculation.
KVMISC::CVector &lightmapOrigin();

/// The exporter options of the running lightmap calculation, copied at its start.
ExportOptions &lightmapOptions();

/// Depth first, parent before children: every light node that takes part in lightmaps.
void collectLightNodes(std::vector<INode *> &out, TimeValue t, Interface &ip, INode *from = nullptr);
/// The scene's lightmap lights, then one ambient light of the scene's ambient colour.
void buildLightList(TLightList &lights, TimeValue t, Interface &ip);

/// T(position + pivot) R S T(-pivot) of the base build's defaults.
KVMISC::CMatrix makeNodeMatrix(const KV3D::CMeshBuildData &mesh, const KV3D::CMeshBaseBuildData &base);
/// The box of the build's vertices, moved by the node matrix less the lightmap origin when inLightmapSpace.
KVMISC::CAxisBox meshBoundingBox(const KV3D::CMeshBuildData &mesh, const KV3D::CMeshBaseBuildData &base,
                                 bool inLightmapSpace);
/// Whether the light can light the mesh at all; a directional light is centred on the mesh and given its radius.
bool lightReachesMesh(CLightInfo &light, const KV3D::CMeshBuildData &mesh, const KV3D::CMeshBaseBuildData &base);
/// Keeps, in order, the lights that reach the mesh.
void removeUnreachableLights(TLightList &lights, const KV3D::CMeshBuildData &mesh,
                             const KV3D::CMeshBaseBuildData &base);
void groupLightsByName(const KV3D::CMeshBuildData &mesh, const KV3D::CMeshBaseBuildData &base, TLightList &lights,
                       TLightLayers &layers);
