// The entry of the progressive mesh builder and its chain of LODs: every level is reduced from the previous level's
// result towards a face count that grows linearly from the coarsest LOD to the full mesh.

#include "kiv/3d/mesh/mrm_builder.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// No LOD is reduced below this many faces.
constexpr sint32 MinLodFaces = 4;

} // namespace

void CMRMGenerator::generate(const CMeshBuildData &mesh, const std::vector<CMeshBuildData *> &blendShapes,
                             const CMeshMRMParams &params, CMeshMRMBuildResult &result, uint32 numMaxMaterial)
{
	kvassertAs(params.DistanceFinest >= 0, "params.DistanceFinest>=0");
	kvassertAs(params.DistanceMiddle > params.DistanceFinest, "params.DistanceMiddle > params.DistanceFinest");
	kvassertAs(params.DistanceCoarsest > params.DistanceMiddle, "params.DistanceCoarsest > params.DistanceMiddle");

	_SkinReduction = params.SkinReduction;
	const uint32 skinFlags = CVertexBuffer::WeightFlag | CVertexBuffer::PaletteSkinFlag;
	_Skinned = (mesh.FormatFlags & skinFlags) == skinFlags && mesh.VertexWeights.size() == mesh.Vertices.size();

	CMRMLevelMesh baseMesh;
	const uint32 flags = loadBaseMesh(baseMesh, mesh);
	loadBlendShapes(baseMesh, blendShapes, flags);
	if (_Skinned)
		normaliseBaseSkin(baseMesh);

	std::vector<CMRMLodSource> chain;
	makeLodChain(std::move(baseMesh), chain, params.NumLods, params.Divisor);

	CMRMFinalMesh finalMesh;
	makeFinalMesh(chain, finalMesh);
	chain.clear();
	emitGeometry(finalMesh, result, flags, numMaxMaterial, mesh);

	result.DistanceFinest = params.DistanceFinest;
	result.DistanceMiddle = params.DistanceMiddle;
	result.DistanceCoarsest = params.DistanceCoarsest;
}

void CMRMGenerator::makeLodChain(CMRMLevelMesh baseMesh, std::vector<CMRMLodSource> &chain, uint32 numLods,
                                 uint32 divisor)
{
	// Both come from node settings: no LOD would be left to hold the coarsest mesh, or the target divides by zero.
	if (numLods == 0)
		throw Exception("A progressive mesh needs at least one LOD");
	if (divisor == 0)
		throw Exception("The face divisor of a progressive mesh must be at least 1");

	const sint64 nBase = sint64(baseMesh.Faces.size());
	const sint64 nLimit = std::max<sint64>(MinLodFaces, nBase / divisor);
	const uint32 nWantedLods = numLods;
	kvassertAs(nWantedLods > 1, "nWantedLods>1");

	chain.clear();
	chain.resize(numLods);
	// The base mesh itself is the first level reduced: no copy of it is needed.
	CMRMLevelMesh src = std::move(baseMesh);
	const sint64 span = std::max<sint64>(0, nBase - nLimit);
	for (uint32 i = numLods - 1; i >= 1; --i)
	{
		const sint64 target = std::max<sint64>(MinLodFaces, nLimit + (sint64(i - 1) * span) / (numLods - 1));
		CMRMLevelMesh coarser;
		makeOneLod(std::move(src), chain[i], coarser, sint32(target));
		src = std::move(coarser);
	}
	// The coarsest LOD morphs onto itself: it keeps no map to a coarser one.
	static_cast<CMRMLevelMesh &>(chain[0]) = std::move(src);
}

} // namespace KV3D
