/*
 * Draws each element as a flat ring, a closed band of quads between an outer circle of radius size
 * and an inner one narrower by the ring width, lying in the element's plane basis. draw sets up
 * the material, fetches a vertex buffer and quad list for the segment count, then goes through the
 * elements in batches: makers fill the attributes, positions are computed, the batch is rendered.
 * Buffers, quad lists and attribute tables are shared by the waves, so each batch must be rendered
 * before the next one is written. Texture coordinates stay as first written unless a texture group
 * is in use.
 */
#include "kiv/3d/particle/ps_shockwave.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_buffer.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/material/texture_grouped.h"
#include "kiv/3d/mesh/primitive_block.h"
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "kiv/3d/particle/ps_util.h"
#include "kiv/misc/debug.h"
#include "src/3d/particle/ps_kind_util.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace KV3D
{

namespace
{

/// The largest vertex of a ring buffer: position, colour and one pair of coordinates.
constexpr uint64 MaxRingVertexSize = 12 + 4 + 8;

// A ring takes 2 * segments + 2 vertices, and about 1024 go in a batch: 20 segments give 1024 / 42
// = 24 rings. The 64-bit type keeps a huge count read from a stream from wrapping before
// ringBuffersFit can judge it.
uint64 wavesPerBatch(uint64 segments)
{
	return std::max<uint64>(1, 1024 / (2 * segments + 2));
}

/// Whether the buffers of that many segments can be sized in 32 bits.
bool ringBuffersFit(uint32 segments)
{
	const uint64 w = wavesPerBatch(segments);
	const uint64 vertexBytes = 2 * w * (uint64(segments) + 1) * MaxRingVertexSize;
	const uint64 indexBytes = w * segments * 4 * sizeof(uint32);
	return vertexBytes <= 0xFFFFFFFFull && indexBytes <= 0xFFFFFFFFull;
}

using TRingBufferMap = std::unordered_map<uint32, CVertexBuffer>;

/// Buffers by segment count, one map per use of a colour maker (bit 0) and of a texture group (bit 1).
TRingBufferMap _VBMaps[4] = {TRingBufferMap(100), TRingBufferMap(100), TRingBufferMap(100), TRingBufferMap(100)};
/// Quad lists by segment count, shared by the four kinds of buffer.
std::unordered_map<uint32, CRenderPrimitiveBlock> _PBMap(100);

// Scratch for one batch of attributes, handed to the makers by draw and updateColorsAndUVs. Their
// fixed size is one of the two limits on the batch size in draw.
float SizeTab[CPSShockWave::MaxRingsPerBatch];
float AngleTab[CPSShockWave::MaxRingsPerBatch];
sint32 TextureIndexTab[CPSShockWave::MaxRingsPerBatch];
CPlaneBasis BasisTab[CPSShockWave::MaxRingsPerBatch];

} // namespace

CPSShockWave::CPSShockWave(uint32 nbSeg, float ringWidth, ITexture *texture)
    : _RingSegments(nbSeg), _RingWidth(ringWidth)
{
	kvassertAs(nbSeg > 2 && nbSeg <= 64, "nbSeg > 2 && nbSeg <= 64");
	setTexture(texture);
	init();
	_BindableName = "ShockWave";
}

void CPSShockWave::serialize(IStream &f)
{
	const uint32 version = f.serializeVersion(2);
	CPSParticle::serialize(f);
	serializeColorScheme(f);
	serializeSizeScheme(f);
	serializeTextureScheme(f);
	serializePlaneBasisScheme(f);
	serializeAngle2DScheme(f);
	serializeMaterial(f);
	// Read into a local first, so that a refused count leaves _RingSegments unchanged.
	uint32 segments = _RingSegments;
	f.serialize(segments);
	// The count divides the turn and sizes the shared buffers. Counts outside 3 to 64 still load.
	if (f.isReading() && (segments == 0 || !ringBuffersFit(segments)))
		throw EInvalidDataStream(f);
	_RingSegments = segments;
	f.serialize(_RingWidth);
	// Streams below version 2 hold no scale, and the present value stays.
	if (version >= 2)
		f.serialize(_TexUScale);
	// Comes last, since it resizes the makers and binds the texture that were read above.
	init();
}

void CPSShockWave::elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex)
{
	// Each attribute holds one entry per element under the same index, so an attribute added to
	// the class has to be handled here, in elementRemoved and in capacityChanged alike.
	newColorElement(emitterLocated, emitterIndex);
	newTextureIndexElement(emitterLocated, emitterIndex);
	newSizeElement(emitterLocated, emitterIndex);
	newAngle2DElement(emitterLocated, emitterIndex);
	newPlaneBasisElement(emitterLocated, emitterIndex);
}

void CPSShockWave::elementRemoved(uint32 index)
{
	deleteColorElement(index);
	deleteTextureIndexElement(index);
	deleteSizeElement(index);
	deleteAngle2DElement(index);
	deletePlaneBasisElement(index);
}

void CPSShockWave::capacityChanged(uint32 aSize)
{
	kvassertAs(aSize < (1 << 16), "aSize < (1 << 16)");
	resizeColorMaker(aSize);
	resizeTextureIndexMaker(aSize);
	resizeSizeMaker(aSize);
	resizeAngleMaker(aSize);
	resizeBasisMaker(aSize);
}

uint32 CPSShockWave::maxFaceCount() const
{
	kvassert(_Owner);
	// Two triangles per quad: 100 elements of 20 segments give 4000. The 2ull makes the first
	// product 64 bits wide.
	return _Owner ? saturatedProduct(2ull * _Owner->maxElementCount(), _RingSegments) : 0;
}

void CPSShockWave::init()
{
	const CRGBA black(0, 0, 0, 255);
	_Material.setLighting(false, black, black, black, black, 10.f);
	_Material.setZFunc(4);
	// A ring is a flat band that can be seen from either side, so neither face may be culled.
	_Material.setDoubleSided(true);
	refreshForColorChange();
	refreshForTextureChange();
}

void CPSShockWave::refreshForColorChange()
{
	// Runs the full resize, so a colour maker that has just been set gets room for the owner's
	// elements.
	if (_Owner)
		capacityChanged(_Owner->maxElementCount());
}

void CPSShockWave::refreshForTextureChange()
{
	// A texture group takes precedence over the single texture.
	_Material.setStageTexture(0, _TextureGroup ? static_cast<ITexture *>(_TextureGroup) : _Texture.getPtr());
}

uint32 CPSShockWave::getMaxWavesPerBatch() const
{
	return uint32(std::min<uint64>(wavesPerBatch(_RingSegments), 0xFFFFFFFFull));
}

void CPSShockWave::getShockWaveBatch(CVertexBuffer *&vb, CRenderPrimitiveBlock *&pb)
{
	// Colours change the vertex format. Groups need their own buffers because updateColorsAndUVs
	// overwrites the coordinates, which a plain ring with the same segment count would then pick
	// up.
	TRingBufferMap &map = _VBMaps[(_ColorScheme ? 1 : 0) | (_TextureGroup ? 2 : 0)];
	const auto vbIt = map.find(_RingSegments);
	if (vbIt != map.end())
	{
		const auto pbIt = _PBMap.find(_RingSegments);
		kvassertAs(pbIt != _PBMap.end(), "pbIt != _PBMap.end()");
		if (pbIt != _PBMap.end())
		{
			vb = &vbIt->second;
			pb = &pbIt->second;
			return;
		}
	}

	const uint32 n = _RingSegments;
	const uint32 w = getMaxWavesPerBatch();
	// Reached as well when a buffer exists without its quad list; try_emplace then returns the
	// existing buffer, which is filled again. References into the map stay valid as it grows, so
	// the pointers handed out do too.
	CVertexBuffer &buffer = map.try_emplace(n).first->second;
	buffer.setVertexFormat(CVertexBuffer::PositionFlag | CVertexBuffer::TexCoord0Flag |
	                       (_ColorScheme ? CVertexBuffer::PrimaryColorFlag : 0));
	buffer.setNumVertices(2 * w * (n + 1));
	for (uint32 r = 0; r < w; ++r)
	{
		for (uint32 j = 0; j <= n; ++j)
		{
			// Each ring has n + 1 pairs, outer vertex first. The last pair lies where the first
			// does but has u = n, so the texture runs on through the closing quad instead of back
			// to 0.
			const uint32 a = 2 * (r * (n + 1) + j);
			buffer.setUV(a, 0, float(j), 0.f);
			buffer.setUV(a + 1, 0, float(j), 1.f);
		}
	}
	const auto [pbIt, created] = _PBMap.try_emplace(n);
	if (created)
	{
		CRenderPrimitiveBlock &block = pbIt->second;
		block.reserveQuads(w * n);
		for (uint32 r = 0; r < w; ++r)
		{
			for (uint32 j = 0; j < n; ++j)
			{
				// Outer, next outer, next inner, inner. With 20 segments, ring 1 starts at vertex
				// 42 and its first quad is 42, 44, 45, 43.
				const uint32 a = 2 * (r * (n + 1) + j);
				block.addQuad(a, a + 2, a + 3, a + 1);
			}
		}
	}
	vb = &buffer;
	pb = &pbIt->second;
}

void CPSShockWave::setupTextureMatrix()
{
	// The scale is applied by the matrix, so waves with different scales can share a buffer: at
	// 0.5, u from 0 to 20 becomes 0 to 10. The matrix is switched off explicitly because an
	// earlier draw may have enabled it.
	if (_TexUScale == 1.f)
	{
		_Material.setUserTexMatEnabled(0, false);
		return;
	}
	_Material.setUserTexMatEnabled(0, true);
	CMatrix scale;
	scale.setRotationAxes(CVector(_TexUScale, 0, 0), CVector::J, CVector::K);
	_Material.setUserTexMatrix(0, scale);
}

void CPSShockWave::updateColorsAndUVs(uint32 startIndex, uint32 count, uint32 sourceStep, CVertexBuffer &vb)
{
	const uint32 n = _RingSegments;
	// One colour per element, repeated over the 2 * n + 2 vertices of its ring.
	if (_ColorScheme)
		_ColorScheme->fillN(_Owner, startIndex, vb.getPrimaryColorPointer(0), vb.getVertexSize(), count, 2 * n + 2,
		                    sourceStep);
	if (!_TextureGroup)
		return;

	const sint32 *indices = TextureIndexTab;
	if (_TextureIndexMaker)
		indices = static_cast<const sint32 *>(
		    _TextureIndexMaker->fill(_Owner, startIndex, TextureIndexTab, sizeof(sint32), count, true, sourceStep));
	else
		std::fill_n(TextureIndexTab, count, _ConstantTextureIndex);
	const auto &rects = _TextureGroup->getSubTexRects();
	const uint32 nbTextures = uint32(rects.size());
	for (uint32 r = 0; r < count; ++r)
	{
		// A group without sub-textures spans the whole picture rather than dividing by its empty count.
		CUV uv0(0, 0), uv3(0, 1);
		if (nbTextures != 0)
		{
			// The unsigned remainder brings any index into the list: with 4 textures, 5 picks 1
			// and -1 picks 3.
			const auto &rect = rects[uint32(indices[r]) % nbTextures];
			uv0 = rect.uv0;
			uv3 = rect.uv3;
		}
		for (uint32 j = 0; j <= n; ++j)
		{
			const uint32 a = 2 * (r * (n + 1) + j);
			const float du = float(j) * _TexUScale;
			vb.setUV(a, 0, uv0.U + du, uv0.V);
			vb.setUV(a + 1, 0, uv3.U + du, uv3.V);
		}
	}
}

void CPSShockWave::draw(bool opaque)
{
	(void)opaque;
	if (!_Owner || _Owner->elementCount() == 0)
		return;
	uint32 step = 0, count = 0;
	lodSourceStep(step, count);
	if (count == 0 || !_Owner->getOwner())
		return;

	const CParticleSystem &system = *_Owner->getOwner();
	if (_ColorScheme && system.globalColorMaker())
	{
		useConstantColorModulation(true, system.globalColor());
	}
	else
	{
		useConstantColorModulation(false, system.globalColor());
		_Material.setColor(globallyModulated(system, _ConstantColor));
	}
	setupTextureMatrix();

	const CPSShockWave &s = *this;
	kvassert(s._Owner);
	CVertexBuffer *vb = nullptr;
	CRenderPrimitiveBlock *pb = nullptr;
	getShockWaveBatch(vb, pb);
	IDriver *driver = getDriver();
	if (!driver)
		return;
	CPSLocated::addDrawnParticles(count);
	applyModelMatrix();
	driver->activateVertexBuffer(*vb);

	const uint32 n = _RingSegments;
	// A batch must fit both the vertex buffer and the scratch tables.
	const uint32 perBatch = std::min(getMaxWavesPerBatch(), MaxRingsPerBatch);
	// A full turn is 256 units, so 20 segments step by 12.8 and the closing pair lies exactly one
	// turn after the first.
	const float angleStep = 256.f / float(n);
	const CVector *positions = _Owner->getPositions().data();
	auto *out = static_cast<uint8 *>(vb->getPositionPointer(0));
	const uint32 stride = vb->getVertexSize();

	uint32 leftToDo = count;
	while (leftToDo != 0)
	{
		const uint32 b = std::min(perBatch, leftToDo);
		// Counts drawn elements, not element numbers; with 24 per batch, 30 rings start at 0 and
		// then 24. The makers get the step as well, to pick their source elements.
		const uint32 start = count - leftToDo;
		const float *sizes = nullptr;
		if (_SizeMaker)
			sizes = static_cast<const float *>(_SizeMaker->fill(_Owner, start, SizeTab, sizeof(float), b, true, step));
		const CPlaneBasis *bases = nullptr;
		if (_BasisMaker)
			bases = static_cast<const CPlaneBasis *>(
			    _BasisMaker->fill(_Owner, start, BasisTab, sizeof(CPlaneBasis), b, true, step));
		const float *angles = nullptr;
		if (_AngleMaker)
			angles =
			    static_cast<const float *>(_AngleMaker->fill(_Owner, start, AngleTab, sizeof(float), b, true, step));
		updateColorsAndUVs(start, b, step, *vb);

		for (uint32 r = 0; r < b; ++r)
		{
			// Has to select the same element as the makers did for entry r, or a ring would be
			// drawn with another element's size, angle or colour.
			const CVector &center = positions[steppedElement(start + r, step)];
			const float size = sizes ? sizes[r] : _ConstantSize;
			const CPlaneBasis &basis = bases ? bases[r] : _ConstantBasis;
			// Inner radius as a share of the outer: size 2 and width 0.5 give 0.75, an inner
			// radius of 1.5. For a size near 0 the division is avoided and the inner circle
			// shrinks to the centre.
			const float ratio = std::fabs(size) > 0.00001f ? (size - _RingWidth) / size : 0.f;
			float angle = angles ? angles[r] : _ConstantAngle;
			uint8 *pair = out + size_t(2 * r * (n + 1)) * stride;
			for (uint32 j = 0; j <= n; ++j, angle += angleStep, pair += 2 * size_t(stride))
			{
				// Only the table index is truncated; angle keeps its fraction, so rounding does
				// not add up round the ring: steps of 12.8 from 0 give 0, 12, 25, 38.
				const uint32 k = uint32(truncToInt(angle));
				const CVector offset = (CPSToolkit::tableCos(k) * basis.X + CPSToolkit::tableSin(k) * basis.Y) * size;
				*reinterpret_cast<CVector *>(pair) = center + offset;
				*reinterpret_cast<CVector *>(pair + stride) = center + offset * ratio;
			}
		}
		// Limits the shared quad list to the rings written in this batch, since a short last batch
		// leaves older positions behind it.
		pb->setNumQuads(b * n);
		driver->renderPrimitives(*pb, _Material);
		leftToDo -= b;
	}
}

} // namespace KV3D
