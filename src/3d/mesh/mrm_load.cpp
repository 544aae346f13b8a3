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

/// Bits of a float that equal floats share: -0 hashes as 0.
uint32 floatKey(float f)
{
	return std::bit_cast<uint32>(f + 0.f);
}

} // namespace

size_t CMRMAttributeKeyHash::operator()(const CMRMAttributeKey &key) const
{
	uint64 h = uint64(uint32(key.Vertex)) * 0x9E3779B97F4A7C15ull;
	for (float f : {key.Value.x, key.Value.y, key.Value.z, key.Value.w})
		h = (h ^ floatKey(f)) * 0xFF51AFD7ED558CCDull;
	return size_t(h ^ (h >> 32));
}

sint32 CMRMGenerator::addAttribute(CMRMLevelMesh &baseMesh, uint32 channel, sint32 vertex, const CMRMAttribute &value)
{
	std::vector<CMRMAttribute> &values = baseMesh.AttributeValues[channel];
	const auto [it, added] =
	    _AttributeMaps[channel].try_emplace(CMRMAttributeKey{vertex, value}, sint32(values.size()));
	if (added)
		values.push_back(value);
	return it->second;
}

uint32 CMRMGenerator::loadBaseMesh(CMRMLevelMesh &baseMesh, const CMeshBuildData &mesh)
{
	baseMesh = CMRMLevelMesh();
	for (auto &map : _AttributeMaps)
		map.clear();

	uint32 channelFlags[KV3D_MRM_MAX_ATTRIB] = {};
	baseMesh.NumAttributes = presentChannels(mesh.FormatFlags, channelFlags);
	uint32 flags = CVertexBuffer::PositionFlag;
	for (uint32 c = 0; c < baseMesh.NumAttributes; ++c)
		flags |= channelFlags[c];
	kvassert(baseMesh.NumAttributes <= KV3D_MRM_MAX_ATTRIB);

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

	for (uint32 c = 0; c < baseMesh.NumAttributes; ++c)
		_AttributeMaps[c].reserve(mesh.Vertices.size() * 2);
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

void CMRMGenerator::loadBlendShapes(CMRMLevelMesh &baseMesh, const std::vector<CMeshBuildData *> &blendShapes,
                                    uint32 flags)
{
	uint32 channelFlags[KV3D_MRM_MAX_ATTRIB] = {};
	const uint32 numChannels = presentChannels(flags, channelFlags);

	baseMesh.BlendShapes.resize(blendShapes.size());
	for (size_t i = 0; i < blendShapes.size(); ++i)
	{
		const CMeshBuildData &record = *blendShapes[i];
		// The record is read by the mesh's own vertex and face indices.
		if (record.Vertices.size() < baseMesh.Vertices.size())
			throw Exception("Blend shape %u has %u vertices where its mesh has %u", uint32(i),
			                uint32(record.Vertices.size()), uint32(baseMesh.Vertices.size()));
		if (record.Faces.size() < baseMesh.Faces.size())
			throw Exception("Blend shape %u has %u faces where its mesh has %u", uint32(i), uint32(record.Faces.size()),
			                uint32(baseMesh.Faces.size()));
		kvassert(baseMesh.Vertices.size() == record.Vertices.size());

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
