/// The ray-trace world of one lightmap calculation: the scene's shadow casters in world space, and one light
/// accelerator per light, answering how much of a light reaches a point.
///
/// The answer is a colour factor: 1 where nothing is in the way, 0 behind an opaque caster, partial behind
/// alpha-blended or alpha-tested faces (tinted by stained glass), and with soft shadows from a directional light the
/// visible fraction of a light disc. The world owns its builds and accelerators and lives for one calculation.
#pragma once

#include "light_info.h"
#include "rt_light_accel.h"

#include "kiv/misc/rgba.h"
#include "kiv/misc/vector.h"

#include <set>
#include <string>
#include <vector>

struct ExportOptions;

struct CRTLight
{
	/// 0 ambient, 1 point (spots too), 2 directional.
	KVMISC::uint32 Type = 0;
	KVMISC::CVector Position;
	KVMISC::CVector Direction;
	float SoftShadowRadius = 0.f;
	float SoftShadowConeLength = 0.f;
	float DirectionalRadius = 0.f;
	float AttenuationEnd = 0.f;
};

class CRTWorld
{
public:
	/// keepTexturePaths and options are accepted for the exporter's signature and not used.
	CRTWorld(bool errorsInMessageBox, bool viewMode, bool keepTexturePaths, Interface *ip, std::string errorCaption,
	         const ExportOptions *options);
	~CRTWorld();
	CRTWorld(const CRTWorld &) = delete;
	CRTWorld &operator=(const CRTWorld &) = delete;

	/// Gathers the casters among the scene's nodes (the selection and forcedNodes when excludeNonSelected),
	/// leaving out excludedNodes, and files their triangles for each light.
	void build(const TLightList &lights, const KVMISC::CVector &offset, bool excludeNonSelected,
	           const std::set<INode *> &excludedNodes, const std::set<INode *> &forcedNodes);
	/// The same from caster builds made elsewhere, which the world takes over (vertices still in object space).
	void buildFromCasters(const TLightList &lights, const KVMISC::CVector &offset,
	                      std::vector<KV3D::CMeshBuildData *> meshBuilds,
	                      std::vector<KV3D::CMeshBaseBuildData *> baseBuilds);

	/// The light factor of light lightIndex at pos. hitCounter counts opaque occluders (up to 255) and becomes 255
	/// at a translucent one.
	void testShadow(KVMISC::CRGBAFloat &result, const KVMISC::CVector &pos, KVMISC::uint32 lightIndex,
	                KVMISC::uint8 &hitCounter, bool softShadow);

	[[nodiscard]] std::size_t casterCount() const { return _MeshBuilds.size(); }
	[[nodiscard]] const std::vector<KV3D::CMeshBuildData *> &meshBuilds() const { return _MeshBuilds; }
	[[nodiscard]] const std::vector<KV3D::CMeshBaseBuildData *> &baseBuilds() const { return _BaseBuilds; }

	/// Both sides of the filters, exposed for their tests.
	static bool intersectSphereCylinder(const KVMISC::CVector &c, float r, const KVMISC::CVector &p,
	                                    const KVMISC::CVector &d, float radius);
	static bool intersectTriangleSphere(const KVMISC::CVector &v0, const KVMISC::CVector &v1, const KVMISC::CVector &v2,
	                                    const KVMISC::CVector &c, float radius);
	/// The exact segment test of one caster face, with its material's transparency.
	static void testFace(KVMISC::CRGBAFloat &result, const CRTFaceRef &ref, const KVMISC::CVector &start,
	                     const KVMISC::CVector &end, KVMISC::uint8 &hitCounter);

private:
	void addNode(INode *node, TimeValue time, const TLightList &lights, const std::set<INode *> &excludedNodes);
	bool isMeshInLightRange(const CLightInfo &light, const KV3D::CMeshBuildData &mesh,
	                        const KV3D::CMeshBaseBuildData &base) const;
	void fillAccelerators(const TLightList &lights);

	std::vector<KV3D::CMeshBuildData *> _MeshBuilds;
	std::vector<KV3D::CMeshBaseBuildData *> _BaseBuilds;
	std::vector<IRTLightAccel *> _Accels;
	/// The segment-test data of every caster face, in caster then face order.
	std::vector<CRTFaceGeometry> _FaceGeometry;
	std::vector<CRTLight> _Lights;
	KVMISC::CVector _Offset;
	Interface *_Interface = nullptr;
	bool _ViewMode = false;
	bool _ErrorsInMessageBox = false;
	std::string _ErrorCaption;
};
