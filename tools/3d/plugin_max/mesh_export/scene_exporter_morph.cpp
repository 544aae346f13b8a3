// The targets of a node's Morpher modifier. A plain mesh keeps, per target, what changes at each vertex-buffer vertex
// (position, normal, tangent, first texture set, colour); a progressive mesh takes the targets' whole builds and
// reduces them with its own. Either way there is one target per set channel, in channel order, so that the names
// in the base build and the animation's morph factors stay matched to them.

#include "scene_exporter.h"

#include "kiv/3d/mesh/mesh_base.h"
#include "kiv/3d/mesh/mesh_build.h"
#include "kiv/3d/mesh/mesh_morpher.h"
#include "kiv/misc/debug.h"
#include "platform/max/inode.h"
#include "platform/max/modifier.h"
#include "platform/max/morpher.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace KV3D;
using namespace KVMISC;

namespace
{

constexpr int MorpherFirstTargetRef = 101;
/// Lengths above this count as a difference of positions, normals and tangents.
constexpr float VectorThreshold = 0.001f;
/// Squared lengths above this count as a difference of texture coordinates and colours.
constexpr float SquaredThreshold = 0.0001f;
constexpr uint32 Unmarked = 0xFFFFFFFF;

INode *channelTarget(Modifier &morpher, int channel)
{
	return dynamic_cast<INode *>(morpher.GetReference(MorpherFirstTargetRef + channel));
}

/// Places a target's pivot-space vertices where the base mesh lies: in world space when it was built skinned.
CMatrix targetPlacement(INode *node, TimeValue time, bool skinned)
{
	CMatrix post;
	if (skinned)
		CSceneExporter::maxToEngineMatrix(post, node->GetNodeTM(time));
	return post;
}

std::string formatSlotError(const char *format, const std::string &target, int slot, const std::string &node)
{
	std::vector<char> text(std::string(format).size() + target.size() + node.size() + 16);
	std::snprintf(text.data(), text.size(), format, target.c_str(), slot, node.c_str());
	return text.data();
}

const char *const VertexCountError =
    "The morph target \"%s\" in slot %d has not the same vertex count than the original object \"%s\".";
const char *const FaceCountError =
    "The morph target \"%s\" in slot %d has not the same polygon count than the original object \"%s\".";

/// The first count error of the target against the base, or null.
const char *countError(const CMeshBuildData &target, const CMeshBuildData &base)
{
	if (target.Vertices.size() != base.Vertices.size())
		return VertexCountError;
	if (target.Faces.size() != base.Faces.size())
		return FaceCountError;
	return nullptr;
}

CVector texCoordVector(const CTexCoord3 &uv)
{
	return CVector(uv.U, uv.V, uv.W);
}

CMorphColor colorDelta(const CRGBA &target, const CRGBA &base)
{
	constexpr float ToUnit = 1.f / 255.f;
	return CMorphColor{(float(target.R) - float(base.R)) * ToUnit, (float(target.G) - float(base.G)) * ToUnit,
	                   (float(target.B) - float(base.B)) * ToUnit, (float(target.A) - float(base.A)) * ToUnit};
}

/// The differences of target to base at each vertex-buffer vertex, then only the vertices where one shows.
CMorphTarget compareToBase(const std::string &name, const CMeshBuildData &base, const CMeshBuildData &target,
                           bool tangents)
{
	uint32 n = 0;
	for (const CCornerLink &link : base.CornerLinks)
		n = std::max(n, link.VertexId + 1);

	CMorphTarget morph;
	morph.Name = name;
	morph.PositionDeltas.assign(n, CVector(0.f, 0.f, 0.f));
	morph.NormalDeltas.assign(n, CVector(0.f, 0.f, 0.f));
	morph.UVDeltas.assign(n, CMorphUV());
	morph.ColorDeltas.assign(n, CMorphColor());
	if (tangents)
		morph.TangentDeltas.assign(n, CVector(0.f, 0.f, 0.f));
	std::vector<uint32> marks(n, Unmarked);
	bool moved = false, turned = false, retextured = false, recoloured = false, tangentChanged = false;
	auto mark = [&marks](uint32 d, bool &changed)
	{
		marks[d] = d;
		changed = true;
	};

	for (const CCornerLink &link : base.CornerLinks)
	{
		if (link.FaceId >= base.Faces.size() || link.FaceId >= target.Faces.size() || link.CornerId >= 3)
			continue;
		const CBuildCorner &b = base.Faces[link.FaceId].Corners[link.CornerId];
		const CBuildCorner &t = target.Faces[link.FaceId].Corners[link.CornerId];
		if (b.VertexIndex >= base.Vertices.size() || t.VertexIndex >= target.Vertices.size())
			continue;
		const uint32 d = link.VertexId;

		const CVector position = target.Vertices[t.VertexIndex] - base.Vertices[b.VertexIndex];
		if (position.norm() > VectorThreshold)
		{
			morph.PositionDeltas[d] = position;
			mark(d, moved);
		}
		const CVector normal = t.Normal - b.Normal;
		if (normal.norm() > VectorThreshold)
		{
			morph.NormalDeltas[d] = normal;
			mark(d, turned);
		}
		if (tangents)
		{
			const CVector tangent = texCoordVector(t.TexCoords[CMeshMorpher::TangentSet]) -
			                        texCoordVector(b.TexCoords[CMeshMorpher::TangentSet]);
			if (tangent.norm() > VectorThreshold)
			{
				morph.TangentDeltas[d] = tangent;
				mark(d, tangentChanged);
			}
		}
		const CMorphUV uv{t.TexCoords[0].U - b.TexCoords[0].U, t.TexCoords[0].V - b.TexCoords[0].V};
		if (uv.U * uv.U + uv.V * uv.V > SquaredThreshold)
		{
			morph.UVDeltas[d] = uv;
			mark(d, retextured);
		}
		const CMorphColor color = colorDelta(t.Color, b.Color);
		if (color.R * color.R + color.G * color.G + color.B * color.B + color.A * color.A > SquaredThreshold)
		{
			morph.ColorDeltas[d] = color;
			mark(d, recoloured);
		}
	}

	// Keep the marked vertices, in order, in every array together.
	size_t kept = 0;
	for (uint32 d = 0; d < n; ++d)
	{
		if (marks[d] == Unmarked)
			continue;
		morph.VertexIndices.push_back(d);
		morph.PositionDeltas[kept] = morph.PositionDeltas[d];
		morph.NormalDeltas[kept] = morph.NormalDeltas[d];
		morph.UVDeltas[kept] = morph.UVDeltas[d];
		morph.ColorDeltas[kept] = morph.ColorDeltas[d];
		if (tangents)
			morph.TangentDeltas[kept] = morph.TangentDeltas[d];
		++kept;
	}
	auto keep = [kept](auto &deltas, bool changed) { deltas.resize(changed ? kept : 0); };
	keep(morph.PositionDeltas, moved);
	keep(morph.NormalDeltas, turned);
	keep(morph.UVDeltas, retextured);
	keep(morph.ColorDeltas, recoloured);
	keep(morph.TangentDeltas, tangentChanged);
	return morph;
}

} // namespace

void CSceneExporter::makeBlendShapes(std::vector<CMeshBuildData *> &out, INode *node, TimeValue time, bool skinned)
{
	Modifier *morpher = getNodeModifier(node, MORPHER_CLASS_ID.PartA(), MORPHER_CLASS_ID.PartB());
	if (!morpher)
		return;
	std::vector<std::pair<int, INode *>> targets;
	for (int channel = 0; channel < MORPHER_CHANNELS; ++channel)
		if (INode *target = channelTarget(*morpher, channel))
			targets.emplace_back(channel, target);
	out.resize(targets.size());

	const CMatrix post = targetPlacement(node, time, skinned);
	// The node's own build, in the targets' placement, stands in for a target that does not match it.
	CMeshBaseBuildData *ownBase = nullptr;
	const std::unique_ptr<CMeshBuildData> own(makeNodeMeshBuild(node, time, ownBase, post));
	delete ownBase;

	for (size_t i = 0; i < targets.size(); ++i)
	{
		const auto &[channel, target] = targets[i];
		CMeshBaseBuildData *base = nullptr;
		std::unique_ptr<CMeshBuildData> build(makeNodeMeshBuild(target, time, base, post));
		delete base;
		if (const char *error = countError(*build, *own))
		{
			reportError(formatSlotError(error, nodeNameString(target), channel + 1, nodeNameString(node)).c_str());
			build = std::make_unique<CMeshBuildData>(*own);
		}
		out[i] = build.release();
	}
}

void CSceneExporter::makeMorphTargets(CMeshBuildData &buildMesh, INode *node, TimeValue time, bool skinned)
{
	Modifier *morpher = getNodeModifier(node, MORPHER_CLASS_ID.PartA(), MORPHER_CLASS_ID.PartB());
	if (!morpher)
		return;
	const bool tangents = buildMesh.VertexProgram && buildMesh.VertexProgram->requiresTangentSpace();
	if (tangents)
		kvassertAs(buildMesh.CoordCounts[CMeshMorpher::TangentSet] == 3,
		           "buildMesh.NumCoords[tangentSpaceTexCoord] == 3");

	const CMatrix post = targetPlacement(node, time, skinned);
	for (int channel = 0; channel < MORPHER_CHANNELS; ++channel)
	{
		INode *target = channelTarget(*morpher, channel);
		if (!target)
			continue;
		CMeshBaseBuildData *base = nullptr;
		const std::unique_ptr<CMeshBuildData> build(makeNodeMeshBuild(target, time, base, post));
		delete base;
		if (const char *error = countError(*build, buildMesh))
		{
			reportError(formatSlotError(error, nodeNameString(target), channel + 1, nodeNameString(node)).c_str());
			// An empty target keeps the channel's place, so the later targets keep their names and factors.
			CMorphTarget empty;
			empty.Name = nodeNameString(target);
			buildMesh.MorphTargets.push_back(empty);
			continue;
		}
		buildMesh.MorphTargets.push_back(compareToBase(nodeNameString(target), buildMesh, *build, tangents));
	}
}
