/// What the mesh build needs to know of a node's materials: which host map channel feeds which texture
/// coordinate set, whether vertex colours and alphas are wanted, and the materials' names. Filled by
/// `CSceneExporter::makeMaterials`, read by `CSceneExporter::makeMeshBuild`.
#pragma once

#include "kiv/misc/types.h"
#include "platform/max/matrix3.h"

#include <string>
#include <vector>

/// One texture coordinate set of a material.
struct CMaxRemapChannel
{
	/// Channel value of a stage with generated coordinates: nothing is exported for it.
	static constexpr KVMISC::sint32 Generated = -2;
	static constexpr KVMISC::sint32 None = -1;

	/// Host map channel, or `None`, or `Generated`.
	KVMISC::sint32 Channel = None;
	/// Used when the mesh has no data for `Channel`.
	KVMISC::sint32 AltChannel = None;
	Matrix3 UVMatrix;
	/// The bitmap crop: offset, then size, in texture space.
	float ClipU = 0.f;
	float ClipV = 0.f;
	float ClipW = 1.f;
	float ClipH = 1.f;
};

/// One material's routing of host data.
struct CMaxMaterialInfo
{
	/// Entry k fills texture coordinate set k of every corner.
	std::vector<CMaxRemapChannel> RemapChannel;
	std::string MaterialName;
	bool AlphaVertex = false;
	/// Bit i: stage i reads texture coordinates from a map channel.
	KVMISC::uint32 MappingChannelMask = 0;
	bool ColorVertex = false;
	KVMISC::sint32 AlphaVertexChannel = 0;
	/// Texture transforms go to the material's user texture matrices, and the corner UVs stay untransformed.
	bool TextureMatrixEnabled = false;
};

/// The routing of all the materials of one node.
struct CMaxMeshBaseBuild
{
	/// Index of the node's first material in the base build's material list (earlier LOD slots come first).
	KVMISC::uint32 FirstMaterial = 0;
	KVMISC::uint32 NumMaterials = 0;
	KVMISC::uint32 MappingChannelMask = 0;
	bool NeedVertexColor = false;
	/// One per material; as many as `NumMaterials`.
	std::vector<CMaxMaterialInfo> MaterialInfo;
};
