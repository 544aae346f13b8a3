/// Lumel lighting: the colours of the lumel planes of one smoothing group, one light group at a time.
///
/// Interior lumels (centre inside a face) are lit at their centre. Border lumels, which faces only touch, are
/// extrapolated from the faces with a free edge and shared with neighbouring pieces: a lumel that a neighbour lights
/// from inside is copied from it. With oversampling N, the lumels at shadow boundaries are lit again at N times the
/// resolution and averaged back. The light at a point sums the layer's lights with distance and cone attenuation,
/// a cosine term and the shadow world's factor, times the material's diffuse colour and the vertex colour.
#pragma once

#include "light_info.h"
#include "lumel_plane.h"

#include "kiv/misc/matrix.h"
#include "kiv/misc/rgba.h"

#include <vector>

class CRTWorld;

/// What every lighting step of one calculation reads.
struct CLumelLightingContext
{
	const KV3D::CMeshBuildData *Mesh = nullptr;
	const KV3D::CMeshBaseBuildData *Base = nullptr;
	const std::vector<KVMISC::CVector> *WorldVertices = nullptr;
	KVMISC::CMatrix NormalMatrix;
	const std::vector<KVMISC::uint32> *LayerLights = nullptr;
	const TLightList *Lights = nullptr;
	CRTWorld *World = nullptr;
	/// The lightmap options' switches.
	bool Shadow = false;
	bool SoftShadow = false;
};

/// The light at a point, each channel clamped to 2.
KVMISC::CRGBAFloat shadeLumel(KVMISC::uint8 &shadowState, const KVMISC::CVector &shadowPoint,
                              const KVMISC::CVector &lightingPoint, const KVMISC::CVector &normal,
                              const CLumelLightingContext &context, bool doubleSided, bool receiveShadows);
/// Lights the lumels whose centre lies inside a face, into colour layer `layer`.
void computeLumels(CLumelPlane &plane, const CLumelLightingContext &context, KVMISC::uint32 layer);
/// Lights the border lumels of all pieces of one smoothing group together.
void computeBorderLumels(std::vector<CLumelPlane *> &planes, const CLumelLightingContext &context,
                         KVMISC::uint32 layer);
void stretchPlaneAndFaces(CLumelPlane &plane, double factor, bool rasterize);
/// Lights every piece plane of a smoothing group into its colour layer `layer`, oversampling by overSampling.
void lightSmoothingGroup(std::vector<CLumelPlane *> &pieces, const CLumelLightingContext &context, KVMISC::uint32 layer,
                         KVMISC::sint32 overSampling);
