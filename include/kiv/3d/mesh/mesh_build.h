/// The build record of a mesh geometry: what the scene export fills from a host mesh and `CMeshGeom::build` turns
/// into a vertex buffer, matrix blocks and render passes. The record belongs to its caller; the build only rewrites
/// `CornerLinks` (and the zero-weight matrix ids of `VertexWeights`).
///
/// Faces carry their corners whole: a corner names a position by index and brings its own normal, texture
/// coordinates and colours, so that the build can weld equal corners into one vertex.
#pragma once

#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/3d/mesh/mesh_vertex_program.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/vector.h"

#include <string>
#include <vector>

namespace KV3D
{
using namespace KVMISC;

/// Three texture coordinates; a set of two coordinates leaves W out of the vertex but still compares it.
struct CTexCoord3
{
	float U = 0.f;
	float V = 0.f;
	float W = 0.f;
};

struct CBuildCorner
{
	static constexpr uint MaxTexCoordSets = 8;

	/// Index into `CMeshBuildData::Vertices`.
	uint32 VertexIndex = 0;
	CVector Normal;
	CTexCoord3 TexCoords[MaxTexCoordSets];
	CRGBA Color = CRGBA(255, 255, 255, 255);
	CRGBA Specular = CRGBA(0, 0, 0, 0);
};

struct CBuildFace
{
	CBuildCorner Corners[3];
	/// Must be below the material count of the build.
	sint32 MaterialId = 0;
	/// The host face's smoothing groups; the build does not read them.
	uint32 SmoothingBits = 0;
};

/// Up to four bones per vertex. Weight 0 must be non-zero; an entry of weight 0 adds no matrix.
struct CVertexSkinWeight
{
	/// Indexes into `CMeshBuildData::BonesNames`.
	uint32 MatrixId[4] = {0, 0, 0, 0};
	float Weights[4] = {0.f, 0.f, 0.f, 0.f};

	/// The four pairs (MatrixId[i], Weights[i]) in turn; no version.
	void serialize(IStream &f);
};

/// Where corner CornerId of face FaceId went: the vertex-buffer index VertexId.
struct CCornerLink
{
	uint32 FaceId = 0;
	uint32 CornerId = 0;
	uint32 VertexId = 0;
};

struct CMeshBuildData
{
	CMeshBuildData();
	~CMeshBuildData();
	CMeshBuildData(const CMeshBuildData &);
	CMeshBuildData &operator=(const CMeshBuildData &);

	/// `CVertexBuffer` flags: positions, normal, texture sets 0..7, colours, weights, palette (both bits of 0x3000
	/// make the mesh skinned), fog.
	uint32 FormatFlags = 0;
	/// Coordinates per texture set: 2 or 3.
	uint8 CoordCounts[CBuildCorner::MaxTexCoordSets] = {2, 2, 2, 2, 2, 2, 2, 2};
	std::vector<CVector> Vertices;
	/// One per vertex when skinned.
	std::vector<CVertexSkinWeight> VertexWeights;
	/// The bone name of each matrix id that `VertexWeights` uses.
	std::vector<std::string> BonesNames;
	std::vector<CBuildFace> Faces;
	/// Blend shapes, handed to the geometry's morpher.
	std::vector<CMorphTarget> MorphTargets;
	/// Written by the build, for every corner of every face.
	std::vector<CCornerLink> CornerLinks;
	/// Null when the mesh has no vertex program.
	CCountedPtr<IMeshVertexProgram> VertexProgram;
};

} // namespace KV3D
