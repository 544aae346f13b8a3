/// The build record of a LOD character, the content of a `.clod` file: a skinned mesh in the skeleton's bind pose,
/// its skin weights and the bones they name, and its triangles. The exporter fills it from a skinned node; a separate
/// tool turns it into the packed, pre-animated `CLodCharacterShape` that the scene draws.
#pragma once

#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/misc/vector.h"

#include <string>
#include <vector>

namespace KV3D
{

struct CLodCharacterShapeBuildData
{
	std::vector<CVector> Vertices;
	/// One per vertex; their bone ids index BoneNames.
	std::vector<CVertexSkinWeight> SkinWeights;
	std::vector<std::string> BoneNames;
	/// Three vertex indices per triangle.
	std::vector<uint32> Triangles;

	/// The check words "KIV_", "CLOD", "BULD", version 0, then the four vectors. Reading refuses other check words
	/// and newer versions with the stream's exceptions, before anything is read into the record.
	void serialize(IStream &f);
};

} // namespace KV3D
