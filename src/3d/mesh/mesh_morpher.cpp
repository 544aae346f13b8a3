/*
 * Morphs a mesh by adding weighted target deltas to a working vertex buffer, starting at each call
 * from a source copy that holds the unmorphed vertices. Buffers have to be bound before targets
 * are applied, since apply returns at once without a source and a destination. A state per vertex
 * outlives the call, so that just the vertices moved now or last time are rewritten and copied to
 * the driver buffer. In a skinned morph positions, normals and tangents go to separate skin
 * arrays, while UVs and colours still go to the vertex buffer.
 */
#include "kiv/3d/mesh/mesh_morpher.h"

#include "kiv/3d/animation/animated_morph.h"
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/stream.h"

#include <cstring>

namespace KV3D
{

void CMorphUV::serialize(IStream &f)
{
	f.serialize(U, V);
}

void CMorphColor::serialize(IStream &f)
{
	f.serialize(R, G, B, A);
}

void CMorphTarget::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	f.serialize(Name);
	f.serializeVector(PositionDeltas);
	f.serializeVector(NormalDeltas);
	f.serializeVector(UVDeltas);
	f.serializeVector(ColorDeltas);
	// Streams of version 0 hold no tangent deltas. Clearing the array on reading keeps a reused
	// target from retaining old ones, which fits would then compare with the new index list.
	if (version >= 1)
		f.serializeVector(TangentDeltas);
	else if (f.isReading())
		TangentDeltas.clear();
	f.serializeVector(VertexIndices);
}

// Leaves the skin pointers as an earlier call set them. That does not matter to applyTargets,
// which ignores them.
void CMeshMorpher::bindBuffers(CVertexBuffer &source, CVertexBuffer &dest, IVertexBufferHard *driverBuffer,
                               bool useTangentSpace)
{
	_VBOri = &source;
	_VBDst = &dest;
	_VBDriver = driverBuffer;
	_UseTangentSpace = useTangentSpace;
}

void CMeshMorpher::bindBuffers(CVertexBuffer &source, CVertexBuffer &dest, IVertexBufferHard *driverBuffer,
                               bool useTangentSpace, std::vector<CVector> *skinPositions,
                               std::vector<CVector> *skinNormals, std::vector<CVector> *skinTangents,
                               bool skinRenderPath)
{
	bindBuffers(source, dest, driverBuffer, useTangentSpace);
	_SkinPositions = skinPositions;
	_SkinNormals = skinNormals;
	_SkinTangents = skinTangents;
	_SkinRenderPath = skinRenderPath;
}

void CMeshMorpher::serialize(IStream &f)
{
	f.serializeVersion(0);
	f.serializeVector(_Targets);
}

} // namespace KV3D

// ---------------------------------------------------------------------------------------------------------------------
// Application

namespace KV3D
{

namespace
{

// A vertex becomes Moved when a target touches it, PutBack when the next call restores it from the
// source, and Uploaded once the restored bytes have also reached the driver buffer. Only Uploaded
// vertices can be skipped by the copy.
enum : uint8
{
	Uploaded = 0,
	PutBack = 1,
	Moved = 2,
};

// A delta array is either empty, so that the target leaves that value alone, or has an entry for
// each listed vertex. Together with the index check this lets apply index deltas and vertices
// without further tests.
bool fits(const CMorphTarget &target, uint32 numVertices)
{
	const size_t n = target.VertexIndices.size();
	const auto covers = [n](size_t size) { return size == 0 || size >= n; };
	if (!covers(target.PositionDeltas.size()) || !covers(target.NormalDeltas.size()) ||
	    !covers(target.TangentDeltas.size()) || !covers(target.UVDeltas.size()) || !covers(target.ColorDeltas.size()))
		return false;
	for (uint32 v : target.VertexIndices)
		if (v >= numVertices)
			return false;
	return true;
}

/// The value is present and holds at least that many floats.
bool holds(const CVertexBuffer &vb, uint8 value, uint32 floats)
{
	if (!(vb.getVertexFormat() & (1u << value)))
		return false;
	switch (vb.getValueType(value))
	{
	case CVertexBuffer::Float2: return floats <= 2;
	case CVertexBuffer::Float3: return floats <= 3;
	// Enough for the callers here, which ask for three floats at most.
	case CVertexBuffer::Float4: return true;
	default: return false;
	}
}

void addTo(uint8 *value, const CVector &delta, float f)
{
	float xyz[3];
	// The floats pass through a local array because a byte pointer into a vertex promises no float
	// alignment.
	std::memcpy(xyz, value, sizeof(xyz));
	xyz[0] += f * delta.x;
	xyz[1] += f * delta.y;
	xyz[2] += f * delta.z;
	std::memcpy(value, xyz, sizeof(xyz));
}

uint8 morphChannel(uint8 channel, float delta, float f)
{
	float value = float(channel) * (1.f / 255.f) + f * delta;
	value = value < 0.f ? 0.f : (value > 1.f ? 1.f : value);
	return uint8(value * 255.f);
}

} // namespace

void CMeshMorpher::apply(const std::vector<CAnimatedMorph> &factors, bool skinned)
{
	if (!_VBOri || !_VBDst || _Targets.empty())
		return;
	// A different vertex count means that the source does not belong to this destination. What the
	// destination holds at this moment becomes the unmorphed shape, so it must not be morphed yet.
	if (_VBOri->getNumVertices() != _VBDst->getNumVertices())
		*_VBOri = *_VBDst;
	const uint32 numVertices = _VBOri->getNumVertices();
	// Starting with every vertex as Moved makes this call restore them all, which also fills the
	// skin arrays and marks the whole buffer for upload.
	if (_VertexStates.size() != numVertices)
		_VertexStates.assign(numVertices, Moved);
	kvassertAs(_VBOri->getVertexFormat() == _VBDst->getVertexFormat(),
	           "_VBOri->getVertexFormat() == _VBDst->getVertexFormat()");
	if (_VBOri->getVertexFormat() != _VBDst->getVertexFormat() || _VBOri->getVertexSize() != _VBDst->getVertexSize())
		return;

	const uint32 size = _VBDst->getVertexSize();
	const uint8 *src = _VBOri->getVertexData();
	uint8 *dst = static_cast<uint8 *>(_VBDst->getPositionPointer(0));
	const uint8 tangentValue = uint8(CVertexBuffer::TexCoord0 + TangentSet);
	// A stored layout may give a value fewer bytes than the morph writes into it: such a value is not morphed.
	const bool positions = holds(*_VBDst, CVertexBuffer::Position, 3);
	const bool normals = holds(*_VBDst, CVertexBuffer::Normal, 3);
	const bool tangents = _UseTangentSpace && holds(*_VBDst, tangentValue, 3);
	const bool uvs = holds(*_VBDst, CVertexBuffer::TexCoord0, 2);
	const bool colors = (_VBDst->getVertexFormat() & CVertexBuffer::PrimaryColorFlag) &&
	                    _VBDst->getValueType(CVertexBuffer::PrimaryColor) == CVertexBuffer::UChar4;
	const auto arrayFits = [numVertices](const std::vector<CVector> *a) { return a && a->size() >= numVertices; };
	// A null array in a skinned morph leaves that value unmorphed; it does not fall back to the
	// vertex buffer.
	std::vector<CVector> *skinPositions = skinned && positions && arrayFits(_SkinPositions) ? _SkinPositions : nullptr;
	std::vector<CVector> *skinNormals = skinned && normals && arrayFits(_SkinNormals) ? _SkinNormals : nullptr;
	std::vector<CVector> *skinTangents = skinned && tangents && arrayFits(_SkinTangents) ? _SkinTangents : nullptr;
	const uint32 positionAt = _VBDst->getValueOffset(CVertexBuffer::Position);
	const uint32 normalAt = normals ? _VBDst->getNormalOffset() : 0;
	const uint32 tangentAt = tangents ? _VBDst->getValueOffset(tangentValue) : 0;
	const uint32 uvAt = uvs ? _VBDst->getUVOffset(0) : 0;
	const uint32 colorAt = colors ? _VBDst->getPrimaryColorOffset() : 0;

	// Put back what the previous call moved.
	for (uint32 v = 0; v < numVertices; ++v)
		if (_VertexStates[v] == Moved)
		{
			// The whole vertex is copied, UVs and colours included. The deltas below are added to
			// what is already there, so without this step a morph would pile up from call to call.
			std::memcpy(dst + size_t(v) * size, src + size_t(v) * size, size);
			_VertexStates[v] = PutBack;
			const uint8 *vertex = src + size_t(v) * size;
			if (skinPositions)
				std::memcpy(&(*skinPositions)[v], vertex + positionAt, sizeof(CVector));
			if (skinNormals)
				std::memcpy(&(*skinNormals)[v], vertex + normalAt, sizeof(CVector));
			if (skinTangents)
				std::memcpy(&(*skinTangents)[v], vertex + tangentAt, sizeof(CVector));
		}

	for (size_t i = 0; i < _Targets.size() && i < factors.size(); ++i)
	{
		const CMorphTarget &target = _Targets[i];
		// Factors are percentages: 50 gives an f of 0.5.
		const float f = factors[i].getFactor() * 0.01f;
		// Written as a negation so that a NaN factor is skipped along with zero and negative ones.
		if (!(f > 0.f) || !fits(target, numVertices))
			continue;
		for (size_t j = 0; j < target.VertexIndices.size(); ++j)
		{
			const uint32 v = target.VertexIndices[j];
			uint8 *vertex = dst + size_t(v) * size;
			if (!target.PositionDeltas.empty() && positions)
			{
				if (skinned)
				{
					if (skinPositions)
						(*skinPositions)[v] += target.PositionDeltas[j] * f;
				}
				else
					addTo(vertex + positionAt, target.PositionDeltas[j], f);
			}
			if (!target.NormalDeltas.empty() && normals)
			{
				if (skinned)
				{
					if (skinNormals)
						(*skinNormals)[v] += target.NormalDeltas[j] * f;
				}
				else
					addTo(vertex + normalAt, target.NormalDeltas[j], f);
			}
			if (!target.TangentDeltas.empty() && tangents)
			{
				if (skinned)
				{
					if (skinTangents)
						(*skinTangents)[v] += target.TangentDeltas[j] * f;
				}
				else
					addTo(vertex + tangentAt, target.TangentDeltas[j], f);
			}
			if (!target.UVDeltas.empty() && uvs)
			{
				float uv[2];
				uint8 *at = vertex + uvAt;
				std::memcpy(uv, at, sizeof(uv));
				uv[0] += f * target.UVDeltas[j].U;
				uv[1] += f * target.UVDeltas[j].V;
				std::memcpy(at, uv, sizeof(uv));
			}
			if (!target.ColorDeltas.empty() && colors)
			{
				uint8 *color = vertex + colorAt;
				const CMorphColor &d = target.ColorDeltas[j];
				color[0] = morphChannel(color[0], d.R, f);
				color[1] = morphChannel(color[1], d.G, f);
				color[2] = morphChannel(color[2], d.B, f);
				color[3] = morphChannel(color[3], d.A, f);
			}
			// Set even if no value was written, which costs no more than a needless restore at the
			// next call.
			_VertexStates[v] = Moved;
		}
	}

	if (!_VBDriver)
		return;
	uint8 *driverVertices = static_cast<uint8 *>(_VBDriver->lock());
	// A skinned morph is copied to the driver only when _SkinRenderPath is off. The size and count
	// tests keep the copy inside the locked buffer.
	const bool upload = driverVertices && (!skinned || (!_SkinRenderPath && !_VertexStates.empty())) &&
	                    _VBDriver->getVertexSize() == size && _VBDriver->getNumVertices() >= numVertices;
	if (upload)
		for (uint32 v = 0; v < numVertices; ++v)
			if (_VertexStates[v] != Uploaded)
			{
				std::memcpy(driverVertices + size_t(v) * size, dst + size_t(v) * size, size);
				// Moved vertices keep their state after the copy, because the next call still has
				// to put them back.
				if (_VertexStates[v] == PutBack)
					_VertexStates[v] = Uploaded;
			}
	_VBDriver->unlock();
}

void CMeshMorpher::applyTargets(const std::vector<CAnimatedMorph> &factors)
{
	apply(factors, false);
}

void CMeshMorpher::applyTargetsSkinned(const std::vector<CAnimatedMorph> &factors)
{
	apply(factors, true);
}

} // namespace KV3D
