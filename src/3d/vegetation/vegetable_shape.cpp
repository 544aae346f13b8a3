#include "kiv/3d/vegetation/vegetable_shape.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/stream.h"
#include "kiv/misc/vector.h"

#include <algorithm>
#include <cstring>

namespace KV3D
{

namespace
{

/// The 16 characters "KIV__VEGETABLE__" as four little-endian words.
constexpr uint32 CheckWords[4] = {0x5F56494B, 0x4745565F, 0x42415445, 0x5F5F454C};

/// Reads the value valueId of vertex i as floats: as many as its type holds, at most count.
void readFloats(const CVertexBuffer &vb, uint8 valueId, uint32 i, float *out, uint count)
{
	const uint8 type = vb.getValueType(valueId);
	const uint held = type == CVertexBuffer::Float1   ? 1
	                  : type == CVertexBuffer::Float2 ? 2
	                  : type == CVertexBuffer::Float3 ? 3
	                                                  : 4;
	kvassert(type == CVertexBuffer::Float1 || type == CVertexBuffer::Float2 || type == CVertexBuffer::Float3 ||
	         type == CVertexBuffer::Float4);
	const uint8 *at = vb.getVertexData() + size_t(i) * vb.getVertexSize() + vb.getValueOffset(valueId);
	std::memcpy(out, at, sizeof(float) * std::min(held, count));
}

CVector readVector(const CVertexBuffer &vb, uint8 valueId, uint32 i)
{
	float xyz[3] = {0.f, 0.f, 0.f};
	readFloats(vb, valueId, i, xyz, 3);
	return CVector(xyz[0], xyz[1], xyz[2]);
}

CRGBA readColor(const CVertexBuffer &vb, uint32 i)
{
	CRGBA color;
	const uint8 *at = vb.getVertexData() + size_t(i) * vb.getVertexSize() + vb.getPrimaryColorOffset();
	std::memcpy(&color, at, sizeof(color));
	return color;
}

} // namespace

void CVegetableGeometry::build(const CVegetableShapeBuildData &vbuild)
{
	const uint16 inFormat = vbuild.VB.getVertexFormat();
	const bool hasUV = (inFormat & CVertexBuffer::TexCoord0Flag) != 0;
	kvassertAs(hasUV, "vbuild.VB.getVertexFormat() & CVertexBuffer::TexCoord0Flag");

	_Lighted = vbuild.Lighted && (inFormat & CVertexBuffer::NormalFlag);
	_DoubleSided = vbuild.DoubleSided;
	_PrecomputedLighting = _Lighted && vbuild.PrecomputeLighting;
	// A blended vegetable is drawn unsorted: only both faces at once, and only with lighting that does not depend
	// on the view, look right.
	_AlphaBlend = vbuild.AlphaBlend && _DoubleSided && (!_Lighted || _PrecomputedLighting);
	_PrecomputedLightingVariant = _PrecomputedLighting && vbuild.BestSidedLighting;
	_CenterMode = vbuild.BendCenterMode;

	VB.setVertexFormat(_Lighted ? LightedFormat : UnlightedFormat);

	const CPrimitiveList<3> &triangles = vbuild.PB.triangles();
	_TriangleIndices.assign(vbuild.PB.getTriangleData(), vbuild.PB.getTriangleData() + size_t(triangles.getNum()) * 3);

	const CVertexBuffer &in = vbuild.VB;
	const uint32 count = in.getNumVertices();
	const bool colored = (inFormat & CVertexBuffer::PrimaryColorFlag) != 0;
	// Without colours the weight grows with the height, the top of the plant bending most.
	float maxZ = 0.f;
	if (!colored)
	{
		for (uint32 i = 0; i < count; ++i)
			maxZ = std::max(maxZ, readVector(in, CVertexBuffer::Position, i).z);
		if (maxZ == 0.f)
			maxZ = 1.f;
	}

	VB.setNumVertices(count);
	for (uint32 i = 0; i < count; ++i)
	{
		const CVector position = readVector(in, CVertexBuffer::Position, i);
		VB.setPosition(i, position);
		if (_Lighted)
			VB.setNormal(i, readVector(in, CVertexBuffer::Normal, i));
		float uv[2] = {0.f, 0.f};
		if (hasUV)
			readFloats(in, CVertexBuffer::TexCoord0, i, uv, 2);
		VB.setUV(i, 0, uv[0], uv[1]);

		float bend = colored ? readColor(in, i).R / 255.f : std::max(position.z / maxZ, 0.f);
		bend *= vbuild.BendFactor;
		VB.setUV(i, 1, bend, 0.f);
	}

	_InstanceVertices.assign(count, 0);
}

void CVegetableGeometry::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(1);
	for (const uint32 word : CheckWords)
		f.serializeCheck(word);

	f.serialize(_Lighted, _DoubleSided, _PrecomputedLighting, _AlphaBlend);
	f.serialize(_CenterMode);
	f.serialize(VB);
	f.serialize(_TriangleIndices);
	if (version >= 1)
		f.serialize(_PrecomputedLightingVariant);
	else
		_PrecomputedLightingVariant = false;

	if (f.isReading())
	{
		// The landscape indexes the vertices with these as they stand.
		const uint32 count = VB.getNumVertices();
		for (const uint32 index : _TriangleIndices)
			if (index >= count)
				throw EInvalidDataStream(f);
		_InstanceVertices.assign(count, 0);
	}
}

} // namespace KV3D
