// Loading the base level of the progressive mesh builder: positions per vertex, every other corner value per channel
// as wedges shared by the corners of one vertex that agree on it, and the blend shapes on the same wedges.

#include "kiv/3d/mesh/mrm_builder.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/exception.h"

#include <bit>

namespace KV3D
{

namespace
{

/// The channel flags in channel order; a flag that is absent takes no channel number.
constexpr uint32 ChannelFlags[] = {
    CVertexBuffer::NormalFlag,         CVertexBuffer::PrimaryColorFlag,   CVertexBuffer::SecondaryColorFlag,
    CVertexBuffer::TexCoord0Flag << 0, CVertexBuffer::TexCoord0Flag << 1, CVertexBuffer::TexCoord0Flag << 2,
    CVertexBuffer::TexCoord0Flag << 3, CVertexBuffer::TexCoord0Flag << 4, CVertexBuffer::TexCoord0Flag << 5,
    CVertexBuffer::TexCoord0Flag << 6, CVertexBuffer::TexCoord0Flag << 7,
};

CMRMAttribute colorValue(const CRGBA &c)
{
	return {float(c.R), float(c.G), float(c.B), float(c.A)};
}

/// The value of one channel flag at one corner.
CMRMAttribute cornerValue(const CBuildCorner &corner, uint32 flag)
{
	switch (flag)
	{
	case CVertexBuffer::NormalFlag: return {corner.Normal.x, corner.Normal.y, corner.Normal.z, 0.f};
	case CVertexBuffer::PrimaryColorFlag: return colorValue(corner.Color);
	case CVertexBuffer::SecondaryColorFlag: return colorValue(corner.Specular);
	default:
	{
		const CTexCoord3 &uvw = corner.TexCoords[std::countr_zero(flag >> 2)];
		return {uvw.U, uvw.V, uvw.W, 0.f};
	}
	}
}

/// The flags of the channels present, in channel order.
uint32 presentChannels(uint32 vertexFlags, uint32 (&flags)[KV3D_MRM_MAX_ATTRIB])
{
	uint32 n = 0;
	for (uint32 flag : ChannelFlags)
		if (vertexFlags & flag)
			flags[n++] = flag;
	return n;
}

} // namespace

sint32 CMRMGenerator::addAttribute(CMRMLevelMesh &baseMesh, uint32 channel, sint32 vertex, const CMRMAttribute &value)
{
	std::vector<CMRMAttribute> &values = baseMesh.AttributeValues[channel];
	CWedgeLists &lists = _AttributeMaps[channel];
	if (size_t(vertex) >= lists.First.size())
		lists.First.resize(size_t(vertex) + 1, -1);
	for (sint32 w = lists.First[vertex]; w >= 0; w = lists.Next[w])
		if (values[w] == value)
			return w;
	const sint32 w = sint32(values.size());
	values.push_back(value);
	lists.Next.push_back(lists.First[vertex]);
	lists.First[vertex] = w;
	return w;
}

uint32 CMRMGenerator::loadBaseMesh(CMRMLevelMesh &baseMesh, const CMeshBuildData &mesh)
{
	baseMesh = CMRMLevelMesh();
	for (CWedgeLists &lists : _AttributeMaps)
	{
		lists.First.assign(mesh.Vertices.size(), -1);
		lists.Next.clear();
	}

	uint32 channelFlags[KV3D_MRM_MAX_ATTRIB] = {};
	baseMesh.NumAttributes = presentChannels(mesh.FormatFlags, channelFlags);
	uint32 flags = CVertexBuffer::PositionFlag;
	for (uint32 c = 0; c < baseMesh.NumAttributes; ++c)
		flags |= channelFlags[c];
	kvassertAs(baseMesh.NumAttributes <= KV3D_MRM_MAX_ATTRIB, "baseMesh.NumAttributes<=KV3D_MRM_MAX_ATTRIB");

	baseMesh.Vertices = mesh.Vertices;
	if (_Skinned)
		baseMesh.SkinWeights = mesh.VertexWeights;

	baseMesh.Faces.resize(mesh.Faces.size());
	for (size_t f = 0; f < mesh.Faces.size(); ++f)
	{
		baseMesh.Faces[f].MaterialId = mesh.Faces[f].MaterialId;
		for (uint32 k = 0; k < 3; ++k)
			baseMesh.Faces[f].Corner[k].Vertex = sint32(mesh.Faces[f].Corners[k].VertexIndex);
	}

	for (size_t f = 0; f < mesh.Faces.size(); ++f)
		for (uint32 k = 0; k < 3; ++k)
		{
			const CBuildCorner &corner = mesh.Faces[f].Corners[k];
			CMRMLevelCorner &dst = baseMesh.Faces[f].Corner[k];
			for (uint32 c = 0; c < baseMesh.NumAttributes; ++c)
				dst.Attributes[c] = addAttribute(baseMesh, c, dst.Vertex, cornerValue(corner, channelFlags[c]));
		}
	return flags;
}

void CMRMGenerator::loadBlendShapes(CMRMLevelMesh &baseMesh, const std::vector<CMeshBuildData *> &bsList, uint32 flags)
{
	uint32 channelFlags[KV3D_MRM_MAX_ATTRIB] = {};
	const uint32 numChannels = presentChannels(flags, channelFlags);

	baseMesh.BlendShapes.resize(bsList.size());
	for (size_t i = 0; i < bsList.size(); ++i)
	{
		const CMeshBuildData &record = *bsList[i];
		// The record is read by the mesh's own vertex and face indices.
		if (record.Vertices.size() < baseMesh.Vertices.size())
			throw Exception("Blend shape %u has %u vertices where its mesh has %u", uint32(i),
			                uint32(record.Vertices.size()), uint32(baseMesh.Vertices.size()));
		if (record.Faces.size() < baseMesh.Faces.size())
			throw Exception("Blend shape %u has %u faces where its mesh has %u", uint32(i), uint32(record.Faces.size()),
			                uint32(baseMesh.Faces.size()));
		kvassertAs(baseMesh.Vertices.size() == bsList[i]->Vertices.size(),
		           "baseMesh.Vertices.size() == bsList[i]->Vertices.size()");

		CMRMLevelBlendShape &shape = baseMesh.BlendShapes[i];
		shape.Vertices = record.Vertices;
		shape.NumAttributes = baseMesh.NumAttributes;
		for (uint32 c = 0; c < baseMesh.NumAttributes; ++c)
			shape.AttributeValues[c].resize(baseMesh.AttributeValues[c].size());

		// Corners that share a wedge each write it: the last one in face and corner order stays.
		for (size_t f = 0; f < baseMesh.Faces.size(); ++f)
			for (uint32 k = 0; k < 3; ++k)
			{
				const CBuildCorner &corner = record.Faces[f].Corners[k];
				const CMRMLevelCorner &base = baseMesh.Faces[f].Corner[k];
				for (uint32 c = 0; c < numChannels; ++c)
					shape.AttributeValues[c][base.Attributes[c]] = cornerValue(corner, channelFlags[c]);
			}
	}
}

} // namespace KV3D
