/// Blend shapes of a mesh geometry and their application to its vertices before each draw.
///
/// A `CMorphTarget` lists the vertices it moves and their deltas at full weight. The morpher keeps the targets (the
/// only persistent part) and, bound anew before every application to the geometry's buffers, adds every target with
/// a positive factor (a percentage) to the drawn buffer after putting back what the previous call moved, then
/// uploads only the vertices that changed.
#pragma once

#include "kiv/misc/types.h"
#include "kiv/misc/vector.h"

#include <string>
#include <vector>

namespace KVMISC
{
class IStream;
}

namespace KV3D
{
using namespace KVMISC;

class CVertexBuffer;
class IVertexBufferHard;
class CAnimatedMorph;

struct CMorphUV
{
	float U = 0.f;
	float V = 0.f;

	void serialize(IStream &f);
};

/// Four float channels in 0..1 units.
struct CMorphColor
{
	float R = 0.f;
	float G = 0.f;
	float B = 0.f;
	float A = 0.f;

	void serialize(IStream &f);
};

class CMorphTarget
{
public:
	std::string Name;
	std::vector<CVector> PositionDeltas;
	std::vector<CVector> NormalDeltas;
	/// Added to the tangent held in texture set 1.
	std::vector<CVector> TangentDeltas;
	/// Added to texture set 0.
	std::vector<CMorphUV> UVDeltas;
	std::vector<CMorphColor> ColorDeltas;
	/// Entry j of every non-empty delta vector belongs to vertex VertexIndices[j].
	std::vector<uint32> VertexIndices;

	/// Version 1; a version 0 target has no tangent deltas.
	void serialize(IStream &f);
};

class CMeshMorpher
{
public:
	/// The texture set that holds tangents, as the tangent-space build and the vertex programs lay them out.
	static constexpr uint8 TangentSet = 1;

	CMeshMorpher() = default;

	[[nodiscard]] const std::vector<CMorphTarget> &getBlendShapes() const { return _Targets; }
	void setBlendShapes(const std::vector<CMorphTarget> &targets) { _Targets = targets; }
	[[nodiscard]] bool hasBlendShapes() const { return !_Targets.empty(); }

	/// Buffers of the plain path; the skinning arrays and the skin-render flag stay as they are.
	void bindBuffers(CVertexBuffer &source, CVertexBuffer &dest, IVertexBufferHard *driverBuffer, bool useTangentSpace);
	/// Buffers and skinning arrays of the skinned path (any array may be null).
	void bindBuffers(CVertexBuffer &source, CVertexBuffer &dest, IVertexBufferHard *driverBuffer, bool useTangentSpace,
	                 std::vector<CVector> *skinPositions, std::vector<CVector> *skinNormals,
	                 std::vector<CVector> *skinTangents, bool skinRenderPath);

	/// Factor i, in percent, drives target i.
	void applyTargets(const std::vector<CAnimatedMorph> &factors);
	/// Positions, normals and tangents go to the skinning arrays; texture set 0 and colours to the drawn buffer.
	void applyTargetsSkinned(const std::vector<CAnimatedMorph> &factors);

	/// Version 0, then the targets.
	void serialize(IStream &f);

private:
	/// Both paths; skinned sends positions, normals and tangents to the skinning arrays. Targets without a factor,
	/// with a vertex past the buffer or with a delta vector shorter than their vertex list are skipped.
	void apply(const std::vector<CAnimatedMorph> &factors, bool skinned);

	std::vector<CMorphTarget> _Targets;
	CVertexBuffer *_VBOri = nullptr;
	CVertexBuffer *_VBDst = nullptr;
	IVertexBufferHard *_VBDriver = nullptr;
	std::vector<CVector> *_SkinPositions = nullptr;
	std::vector<CVector> *_SkinNormals = nullptr;
	std::vector<CVector> *_SkinTangents = nullptr;
	bool _SkinRenderPath = false;
	bool _UseTangentSpace = false;
	/// 0 equal to the source and uploaded, 1 put back and still to upload, 2 moved in this call.
	std::vector<uint8> _VertexStates;
};

} // namespace KV3D
