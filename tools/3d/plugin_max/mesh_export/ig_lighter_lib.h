/// Lights an instance group before the scene view shows it: gathers the shadow casters of its instances from their
/// shape files, hands the group's point lights to the instance lighter, samples the walkable surfaces of the
/// collision retrievers built for the group into a grid of cells, and runs the lighter. Everything it loads or
/// builds is freed before it returns.
#pragma once

#include "kiv/3d/light/instance_lighter.h"

#include <string>
#include <vector>

namespace KVCOLL
{
class CGlobalRetriever;
class CLocalRetriever;
} // namespace KVCOLL

namespace KV3D
{

/// What the caller gives for the surface lighting; it is done when both retriever pointers are set.
struct CSurfaceLightingInput
{
	/// The local retrievers, by retriever id.
	const std::vector<KVCOLL::CLocalRetriever> *RetrieverBank = nullptr;
	/// Its instances place the local retrievers in the world.
	const KVCOLL::CGlobalRetriever *GlobalRetriever = nullptr;
	/// Side of a surface cell, metres.
	float CellSize = 1;
	/// Height added to every sample point above the surface.
	float DeltaZ = 0;
	/// Only retrievers whose identifier holds ColPrefix + IgName + ColSuffix are sampled.
	std::string IgName;
	std::string ColPrefix;
	std::string ColSuffix;
	/// Also write a shape that shows the sampled cells, into DebugShapeFile.
	bool BuildDebugShape = false;
	std::string DebugShapeFile;
};

/// Lights igIn into igOut with the lighter, whose progress the caller shows. Stream and file errors while reading a
/// shape or writing the debug shape propagate.
void lightInstanceGroup(CInstanceLighter &lighter, CInstanceGroup &igIn, CInstanceGroup &igOut,
                        CInstanceLighter::CLightDesc &desc, const CSurfaceLightingInput &surf);

/// The surface sampling of lightInstanceGroup, on its own: one grid per surface of every matching interior retriever.
void sampleSurfaces(CInstanceLighter &lighter, const CInstanceLighter::CLightDesc &desc,
                    const CSurfaceLightingInput &surf, CInstanceLighter::CIGSurfaceLightBuild &build);

/// Writes a mesh of the sampled cells to check the sampling by eye: a vertex per cell 0.1 above its surface, grey by
/// its sun and without green outside the surfaces, and two faces for each square of covered cells.
void writeSurfaceDebugShape(const CInstanceLighter::CIGSurfaceLightBuild &build, float deltaZ, const std::string &path);

} // namespace KV3D
