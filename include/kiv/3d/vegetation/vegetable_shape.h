/// The vegetable shape: the small mesh of one kind of micro-vegetation (a tuft of grass, a bush) that the landscape
/// instantiates many times over its tiles. The exporter fills a build record from a host mesh, `build` turns it into
/// the shape, and the shape is written on its own as a `.veget` file.
///
/// The shape owns its vertex buffer and index vectors by value. Its second texture coordinate carries, in U, the
/// per-vertex bend weight with which the vegetable sways in the wind.
#pragma once

#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/mesh/primitive_block.h"

#include <vector>

namespace KVMISC
{
class IStream;
}

namespace KV3D
{

/// What the exporter gives the build: the vertices and triangles of a one-material mesh, and the artist's choices.
struct CVegetableShapeBuildData
{
	/// Must hold texture coordinates 0; normals make the vegetable lit, a primary colour gives the bend weights.
	CVertexBuffer VB;
	/// Only its triangles are read.
	CRenderPrimitiveBlock PB;
	bool Lighted = false;
	bool PrecomputeLighting = false;
	bool DoubleSided = false;
	bool AlphaBlend = false;
	/// Taken only with precomputed lighting.
	bool BestSidedLighting = false;
	/// The largest bend weight, given to the highest vertex (or to a red of 255).
	float BendFactor = 0.f;
	sint32 BendCenterMode = 0;
};

/// The name under which the landscape's documents know the build record.
using CVegetableBuildData = CVegetableShapeBuildData;

class CVegetableGeometry
{
public:
	/// Vertex formats of a built shape.
	static constexpr uint16 LightedFormat = CVertexBuffer::PositionFlag | CVertexBuffer::NormalFlag |
	                                        CVertexBuffer::TexCoord0Flag | CVertexBuffer::TexCoord1Flag;
	static constexpr uint16 UnlightedFormat =
	    CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag | CVertexBuffer::TexCoord1Flag;

	/// Fills the shape from the record, which is left as it is. A record without texture coordinates 0 is the
	/// caller's error: it is asserted and the coordinates are left at 0.
	void build(const CVegetableShapeBuildData &vbuild);

	/// The `.veget` form: version 1 after the check words "KIV__VEGETABLE__". Version 0 reads without the
	/// precomputed-lighting variant. Foreign check words, or a triangle naming a vertex the buffer lacks, throw
	/// EInvalidDataStream.
	void serialize(IStream &f);

	[[nodiscard]] bool isLighted() const { return _Lighted; }
	[[nodiscard]] bool isDoubleSided() const { return _DoubleSided; }
	[[nodiscard]] bool hasPrecomputedLighting() const { return _PrecomputedLighting; }
	[[nodiscard]] bool isAlphaBlended() const { return _AlphaBlend; }
	/// The second lighting choice of a precomputed-lit vegetable: light the best-lit side of each face.
	[[nodiscard]] bool hasPrecomputedLightingVariant() const { return _PrecomputedLightingVariant; }
	[[nodiscard]] sint32 getCenterMode() const { return _CenterMode; }
	[[nodiscard]] const std::vector<uint32> &getTriangleIndices() const { return _TriangleIndices; }
	/// One slot per vertex, 0 until the landscape's vegetable manager uses it while instancing.
	[[nodiscard]] std::vector<uint32> &getInstanceVertices() { return _InstanceVertices; }
	[[nodiscard]] const std::vector<uint32> &getInstanceVertices() const { return _InstanceVertices; }

	CVertexBuffer VB;

private:
	bool _Lighted = false;
	bool _DoubleSided = false;
	bool _PrecomputedLighting = false;
	bool _AlphaBlend = false;
	bool _PrecomputedLightingVariant = false;
	sint32 _CenterMode = 0;
	std::vector<uint32> _TriangleIndices;
	std::vector<uint32> _InstanceVertices;
};

} // namespace KV3D
